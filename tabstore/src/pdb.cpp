// The exported table store: a handle table over dBASE tables, the two fixed
// schemas, record exchange with the caller's records, navigation and searches.
#include "tabstore.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <utility>
#include <string>
#include <sys/stat.h>
#include <unordered_map>
#include <unistd.h>
#include <vector>

#include "dbf.h"
#include "fileio.h"
#include "ndx.h"
#include "notices.h"
#include "numberlist.h"

namespace {

using namespace tabstore;

constexpr int kSlots = 100;
constexpr int kFirstHandle = 1;
constexpr int kLastHandle = 98;
constexpr int kMaxLogical = 50;

// Library-own result codes.
constexpr int32_t kNoHandle = -1;
constexpr int32_t kBadRange = -2;
constexpr int32_t kIndexedRowLost = -3;
constexpr int32_t kMissingField = -4;
constexpr int32_t kBadType = -10;
constexpr int32_t kNoNumberLookup = -11;

const std::vector<FieldDef> kSchemaPhb = {
    {"INDEX", 'N', 9, 0},    {"NAME", 'C', 51, 0},     {"ADRESSE", 'C', 51, 0},  {"PLZ", 'C', 11, 0},
    {"ORT", 'C', 51, 0},     {"DESC", 'C', 127, 0},    {"NUMMER1", 'C', 36, 0},  {"NUMMER2", 'C', 36, 0},
    {"NUMMER3", 'C', 36, 0}, {"NUMMERI1", 'C', 36, 0}, {"NUMMERI2", 'C', 36, 0}, {"NUMMERI3", 'C', 36, 0},
    {"ANSAGE", 'C', 127, 0}, {"EMAIL", 'C', 101, 0},   {"CHANGED", 'C', 3, 0},
};

const std::vector<FieldDef> kSchemaEzg = {
    {"INDEX", 'N', 9, 0},  {"DT", 'N', 20, 5}, {"DATE", 'D', 8, 0},      {"TIME", 'C', 8, 0},
    {"NBST", 'N', 9, 0},   {"AMT", 'N', 9, 0}, {"PROVIDER", 'C', 20, 0}, {"RUFNUMMER", 'C', 35, 0},
    {"MSN", 'C', 30, 0},   {"DUR", 'N', 9, 0}, {"TAX", 'N', 9, 2},       {"SAVING", 'N', 9, 2},
    {"FILE", 'C', 127, 0}, {"NEW", 'N', 9, 0}, {"ORGINAT", 'N', 9, 0},   {"STATE", 'N', 9, 0},
};

struct IndexRef {
    NdxIndex* index;
    int field; // file field number of the key
};

struct TableSlot {
    bool engine = false; // entry in use
    std::unique_ptr<DbfFile> table;
    std::unique_ptr<NdxIndex> primaryIndex;
    std::unique_ptr<NdxIndex> dateIndex;
    std::unique_ptr<NdxIndex> numberIndex[3];
    std::unique_ptr<NumberList> numberList;
    int32_t type = 0;
    int32_t isOpen = 0;
    int16_t fieldMap[kMaxLogical] = {};
    double lastIndex = 0.0;
    int32_t findPosition = 0;
    int32_t isExtern = 0;

    // Current record and its buffer.
    std::vector<char> buf;
    uint32_t cur = 0;
    bool dirty = false;
    std::vector<IndexRef> indexes;
    // Per number index (type 3): the first key in index order for each digit
    // string, valid while the index's version is unchanged.
    struct DigitMap {
        uint64_t version = UINT64_MAX;
        std::unordered_map<std::string, NdxEntry> first;
    } digitMaps[3];
    // Position of the date-range walk in the DT index.
    bool walkValid = false;
    NdxEntry walkAt;
    // The table file's state that the indexes, the number list and the
    // call log's date index answer for: as opened, rebuilt, or left by this
    // handle's own writes. Any other state is another program's change.
    FileState known;
    // Whether the file may have changed since it was last found in the
    // state `known`, told without a system call.
    FileWatch watch;
    // The count of this process's table writes at that look.
    uint64_t lookedAtWrites = 0;
    // The record a number lookup last landed on, as read then: a caller who
    // calls again is named without a read of the file, while the file gave
    // no notice since (the same mark of the watch) and this process wrote no
    // table.
    struct Landed {
        uint32_t rec = 0;
        uint64_t mark = 0;
        uint64_t writes = 0;
        std::vector<char> bytes;
    } landed;
    // Each side file (index files, number list) with its state as it was
    // before it was read, while the indexes and the list hold exactly what
    // was read from them at the open: emptied by any change of them.
    std::vector<std::pair<std::string, FileState>> sidesRead;
};

TableSlot g_slots[kSlots];

// The indexes and number list of tables whose last handle closed them as
// they were read, for the next open of the same table: a book opened for one
// lookup and closed again is not read and parsed anew each time. They are
// taken only while the table is in the very state they answer for and each
// side file is as it was read (any write to a file changes its state), so
// an open that takes them loads what reading the files would give.
struct KeptSides {
    std::string table; // the name it was opened by
    int32_t type = 0;
    FileState state;
    std::vector<std::pair<std::string, FileState>> sidesRead;
    std::unique_ptr<NdxIndex> primaryIndex;
    std::unique_ptr<NdxIndex> dateIndex;
    std::unique_ptr<NdxIndex> numberIndex[3];
    std::unique_ptr<NumberList> numberList;
    uint32_t records = 0;
};

// Bounds of what is kept for tables no longer open: the ones closed last.
constexpr size_t kKeptTables = 8;
constexpr uint64_t kKeptRecords = 250000;
std::vector<KeptSides> g_kept;

void keepSides(TableSlot& s, const FileState& state)
{
    KeptSides k;
    k.table = s.table->path();
    k.type = s.type;
    k.state = state;
    k.records = s.table->count();
    k.sidesRead = std::move(s.sidesRead);
    k.primaryIndex = std::move(s.primaryIndex);
    k.dateIndex = std::move(s.dateIndex);
    for (int i = 0; i < 3; ++i)
        k.numberIndex[i] = std::move(s.numberIndex[i]);
    k.numberList = std::move(s.numberList);
    std::erase_if(g_kept, [&](const KeptSides& o) { return o.table == k.table; });
    g_kept.push_back(std::move(k));
    uint64_t records = 0;
    for (const KeptSides& o : g_kept)
        records += o.records;
    while (!g_kept.empty() && (g_kept.size() > kKeptTables || records > kKeptRecords)) {
        records -= g_kept.front().records;
        g_kept.erase(g_kept.begin());
    }
}

// What was kept for the table opened as `table` in the state `state`, when
// every side file is still as it was read; whatever was kept for it is
// given up either way.
std::optional<KeptSides> takeKept(const std::string& table, int32_t type, const FileState& state)
{
    auto it = std::find_if(g_kept.begin(), g_kept.end(), [&](const KeptSides& k) { return k.table == table; });
    if (it == g_kept.end())
        return std::nullopt;
    std::optional<KeptSides> k(std::move(*it));
    g_kept.erase(it);
    if (k->type != type || !(k->state == state))
        return std::nullopt;
    for (const auto& [path, read] : k->sidesRead) {
        FileState now;
        if (stateOfPath(path, now) != kOk || !(now == read))
            return std::nullopt;
    }
    return k;
}

TableSlot* openSlot(int32_t h)
{
    if (h < kFirstHandle || h > kLastHandle)
        return nullptr;
    TableSlot& s = g_slots[h];
    return s.engine && s.isOpen && s.table ? &s : nullptr;
}

const Field* fieldOf(const TableSlot& s, int32_t logical)
{
    if (logical < 0 || logical >= kMaxLogical)
        return nullptr;
    const int m = s.fieldMap[logical];
    if (m < 0 || size_t(m) >= s.table->fields().size())
        return nullptr;
    return &s.table->fields()[size_t(m)];
}

std::string baseOf(const std::string& name)
{
    return name.size() >= 4 ? name.substr(0, name.size() - 4) : std::string();
}

std::string slotText(const char* slot, size_t width)
{
    size_t n = 0;
    while (n < width && slot[n] != '\0')
        ++n;
    return std::string(slot, n);
}

// Windows-1252 lower-casing.
unsigned char ansiLower(unsigned char c)
{
    if (c >= 'A' && c <= 'Z')
        return c + 32;
    if (c >= 0xC0 && c <= 0xDE && c != 0xD7)
        return c + 32;
    switch (c) {
    case 0x8A:
        return 0x9A;
    case 0x8C:
        return 0x9C;
    case 0x8E:
        return 0x9E;
    case 0x9F:
        return 0xFF;
    default:
        return c;
    }
}

bool isNumberText(const std::string& t)
{
    size_t i = 0;
    if (i < t.size() && (t[i] == '+' || t[i] == '-'))
        ++i;
    bool digits = false;
    while (i < t.size() && t[i] >= '0' && t[i] <= '9') {
        ++i;
        digits = true;
    }
    if (i < t.size() && t[i] == '.') {
        ++i;
        while (i < t.size() && t[i] >= '0' && t[i] <= '9') {
            ++i;
            digits = true;
        }
    }
    return digits && i == t.size();
}

std::string trimmed(const char* p, size_t len)
{
    size_t a = 0, b = len;
    while (a < b && p[a] == ' ')
        ++a;
    while (b > a && p[b - 1] == ' ')
        --b;
    return std::string(p + a, b - a);
}

// Sets a field of the record buffer from text, as the field's type allows.
int32_t setFieldText(TableSlot& s, const Field& f, const char* text, size_t len)
{
    char* dst = s.buf.data() + f.offset;
    switch (f.type) {
    case 'N':
    case 'F': {
        const std::string t = trimmed(text, len);
        if (t.empty()) {
            std::memset(dst, ' ', f.length);
            return kOk;
        }
        double v = 0.0;
        if (!isNumberText(t) || !readNumber(t.data(), t.size(), v))
            return kInvalidData;
        return formatNumber(v, f.length, f.decimals, dst) ? kOk : kInvalidData;
    }
    case 'D': {
        const std::string t = trimmed(text, len);
        int64_t day;
        if (t.empty()) {
            std::memset(dst, ' ', f.length);
            return kOk;
        }
        if (t.size() != 8 || !parseDate8(t.data(), t.size(), day))
            return kInvalidData;
        std::memset(dst, ' ', f.length);
        std::memcpy(dst, t.data(), std::min<size_t>(8, f.length));
        return kOk;
    }
    case 'L': {
        const char c = len > 0 ? text[0] : ' ';
        if (!std::strchr("TtFfYyNn? ", c) || c == '\0')
            return kInvalidData;
        std::memset(dst, ' ', f.length);
        dst[0] = c;
        return kOk;
    }
    default: {
        const size_t n = std::min<size_t>(len, f.length);
        std::memcpy(dst, text, n);
        std::memset(dst + n, ' ', f.length - n);
        return kOk;
    }
    }
}

int32_t setFieldDouble(TableSlot& s, const Field& f, double v)
{
    if (f.type == 'N' || f.type == 'F') {
        return formatNumber(v, f.length, f.decimals, s.buf.data() + f.offset) ? kOk : kInvalidData;
    }
    if (!std::isfinite(v))
        return kInvalidData;
    // Written with '.' whatever the locale, as the numeric fields are.
    char tmp[1100];
    const auto res =
        std::to_chars(tmp, tmp + sizeof tmp, v, std::chars_format::fixed, int(std::min<uint32_t>(f.decimals, 30)));
    if (res.ec != std::errc())
        return kInvalidData;
    return setFieldText(s, f, tmp, size_t(res.ptr - tmp));
}

// Field writes of the typed record calls: a value the field cannot take (a
// number wider than the field, a text in a field another program made
// numeric) is the call's refusal, 125, and the record is not written; a row
// stored without one of its values would be a row other than the caller's.
int32_t putText(TableSlot& s, int32_t logical, const char* slot, size_t width)
{
    const Field* f = fieldOf(s, logical);
    if (!f)
        return kOk;
    const std::string t = slotText(slot, width);
    return setFieldText(s, *f, t.data(), t.size());
}

int32_t putDouble(TableSlot& s, int32_t logical, double v)
{
    const Field* f = fieldOf(s, logical);
    return f ? setFieldDouble(s, *f, v) : kOk;
}

double getDouble(const TableSlot& s, int32_t logical)
{
    const Field* f = fieldOf(s, logical);
    return f ? parseNumber(s.buf.data() + f->offset, f->length) : 0.0;
}

void getText(const TableSlot& s, int32_t logical, char* slot, size_t width)
{
    const Field* f = fieldOf(s, logical);
    if (!f) {
        slot[0] = '\0';
        return;
    }
    const size_t n = std::min<size_t>(width, f->length);
    std::memcpy(slot, s.buf.data() + f->offset, n);
    if (width > f->length)
        slot[f->length] = '\0';
}

// The fields of a row that are held in its record as they are stored, each
// handed to `f` as f(field, member): writing and reading a row walk the same
// list. A phonebook row's key and a call's date are handled apart.
template <typename Record, typename F> void phbTexts(Record& r, F&& f)
{
    f(PDB_PHB_NAME, r.NAME);
    f(PDB_PHB_ADRESSE, r.ADRESSE);
    f(PDB_PHB_PLZ, r.PLZ);
    f(PDB_PHB_ORT, r.ORT);
    f(PDB_PHB_DESC, r.DESC);
    f(PDB_PHB_NUMMER1, r.NUMMER1);
    f(PDB_PHB_NUMMER2, r.NUMMER2);
    f(PDB_PHB_NUMMER3, r.NUMMER3);
    f(PDB_PHB_ANSAGE, r.ANSAGE);
    f(PDB_PHB_EMAIL, r.EMAIL);
    f(PDB_PHB_CHANGED, r.CHANGED);
}

template <typename Record, typename F> void ezgFields(Record& r, F&& f)
{
    f(PDB_EZG_DT, r.DT);
    f(PDB_EZG_TIME, r.TIME);
    f(PDB_EZG_NBST, r.NBST);
    f(PDB_EZG_AMT, r.AMT);
    f(PDB_EZG_PROVIDER, r.PROVIDER);
    f(PDB_EZG_RUFNUMMER, r.RUFNUMMER);
    f(PDB_EZG_MSN, r.MSN);
    f(PDB_EZG_DUR, r.DUR);
    f(PDB_EZG_TAX, r.TAX);
    f(PDB_EZG_SAVING, r.SAVING);
    f(PDB_EZG_FILE, r.FILE);
    f(PDB_EZG_NEW, r.NEW);
    f(PDB_EZG_ORGINAT, r.ORGINAT);
    f(PDB_EZG_STATE, r.STATE);
}

// Stores each member it is handed in the record buffer; `code` keeps the
// first refusal.
struct PutFields {
    TableSlot& s;
    int32_t code = kOk;
    void operator()(int32_t field, double v) { keep(putDouble(s, field, v)); }
    template <size_t N> void operator()(int32_t field, const char (&slot)[N]) { keep(putText(s, field, slot, N)); }
    void keep(int32_t rc)
    {
        if (code == kOk)
            code = rc;
    }
};

// Fills each member it is handed from the record buffer.
struct GetFields {
    const TableSlot& s;
    void operator()(int32_t field, double& v) const { v = getDouble(s, field); }
    template <size_t N> void operator()(int32_t field, char (&slot)[N]) const { getText(s, field, slot, N); }
};

// Before the first table write after an open, the index files and the
// number list are marked as changed on disk: whatever point a crash comes
// at, the next open finds them marked and rebuilds them. A mark that cannot
// be written refuses the table write.
int32_t markSideFiles(TableSlot& s)
{
    s.sidesRead.clear();
    for (const IndexRef& r : s.indexes) {
        const int32_t rc = r.index->markStale();
        if (rc != kOk)
            return rc;
    }
    return s.numberList ? s.numberList->markStale() : kOk;
}

// Writes `data` as record n and keeps the open indexes in step. A key that a
// unique index already holds for another record refuses the write (118).
std::vector<std::string> numbersOf(const TableSlot& s, const char* rec);
int32_t followDateTable(TableSlot& s, bool locked);

// Records that another handle on the table appended since this one last
// looked (two books on one file, another copy of the program in the same
// folder) join this handle's indexes and number list, and the next INDEX
// follows theirs. Runs under the table's lock, before each write.
int32_t takeUpAppended(TableSlot& s)
{
    DbfFile& t = *s.table;
    const uint32_t before = t.takeAppended();
    if (t.count() <= before)
        return kOk;
    const Field* key = s.isExtern ? nullptr : fieldOf(s, 0); // INDEX in both schemas
    std::vector<char> rec(t.recordLength());
    for (uint32_t n = before + 1; n <= t.count(); ++n) {
        const int32_t rc = t.read(n, rec.data());
        if (rc != kOk)
            return rc;
        for (const IndexRef& r : s.indexes)
            (void)r.index->insert(r.index->makeKey(rec.data(), t.fields()[size_t(r.field)], n));
        if (s.numberList && rec[0] != '*')
            s.numberList->update(int32_t(n), numbersOf(s, rec.data()));
        if (key)
            s.lastIndex = std::max(s.lastIndex, parseNumber(rec.data() + key->offset, key->length));
    }
    return kOk;
}

// One write's hold on the table: its lock, with the rows that other handles
// appended taken up first. code() is 0 when the write may go ahead.
class WriteTurn {
public:
    explicit WriteTurn(TableSlot& s)
        : lock_(*s.table), code_(lock_.code() == kOk ? takeUpAppended(s) : lock_.code()) { }
    int32_t code() const { return code_; }
    // After this handle's write: where the lock found the file as the
    // indexes and the list know it, they know it with the write too. Where
    // another program changed it meanwhile, they stay known stale and are
    // rebuilt by the next lookup.
    void wrote(TableSlot& s) const
    {
        const bool known = s.table->lookedState() == s.known;
        FileState left;
        if (s.table->noteLeft(left) == kOk && known) {
            s.known = left;
            // Under the lock no other handle wrote this file since its
            // look: the writes counted since are this one's or other
            // files', none of which this handle needs to look at.
            s.lookedAtWrites = DbfFile::writesInProcess();
        }
    }

private:
    DbfFile::Lock lock_;
    int32_t code_;
};

int32_t writeRecord(TableSlot& s, uint32_t n, const char* data)
{
    DbfFile& t = *s.table;
    const WriteTurn turn(s);
    if (turn.code() != kOk)
        return turn.code();
    if (const int32_t changed = followDateTable(s, true); changed != kOk)
        return changed;
    if (n == 0 || n > t.count())
        return kInvalidRecord;
    std::vector<char> old(t.recordLength());
    int32_t rc = t.read(n, old.data());
    if (rc != kOk)
        return rc;
    struct Change {
        NdxIndex* index;
        NdxEntry oldKey, newKey;
    };
    std::vector<Change> changes;
    for (const IndexRef& r : s.indexes) {
        const Field& f = t.fields()[size_t(r.field)];
        NdxEntry ok = r.index->makeKey(old.data(), f, n);
        NdxEntry nk = r.index->makeKey(data, f, n);
        if (r.index->sameKey(ok, nk))
            continue;
        if (r.index->unique() && r.index->conflicts(nk))
            return kKeyNotUnique;
        changes.push_back({r.index, std::move(ok), std::move(nk)});
    }
    rc = markSideFiles(s);
    if (rc != kOk)
        return rc;
    rc = t.write(n, data);
    if (rc != kOk)
        return rc;
    turn.wrote(s);
    for (auto& c : changes) {
        c.index->remove(c.oldKey);
        (void)c.index->insert(c.newKey);
    }
    if (data != s.buf.data())
        std::memcpy(s.buf.data(), data, t.recordLength());
    s.cur = n;
    s.dirty = false;
    return kOk;
}

// The lowest whole key from 1 up that no record holds, for a table whose
// next key would not fit its INDEX field. The keys held are those of the
// unique key index where there is one (a record marked deleted keeps its key
// until a pack), else those the records hold: one walk, as long as the table.
// False when a record cannot be read.
bool lowestFreeKey(TableSlot& s, double& key)
{
    std::vector<double> held;
    if (s.primaryIndex) {
        held.reserve(s.primaryIndex->size());
        for (const NdxEntry& e : s.primaryIndex->entries())
            held.push_back(s.primaryIndex->numeric() ? e.num : parseNumber(e.str.data(), e.str.size()));
    } else if (const Field* f = fieldOf(s, 0)) {
        DbfFile& t = *s.table;
        std::vector<char> rec(t.recordLength());
        held.reserve(std::min<size_t>(t.count(), size_t(1) << 16));
        for (uint32_t n = 1; n <= t.count(); ++n) {
            if (t.read(n, rec.data()) != kOk)
                return false;
            held.push_back(parseNumber(rec.data() + f->offset, f->length));
        }
    }
    std::sort(held.begin(), held.end());
    key = 1.0;
    for (double h : held) {
        if (h > key)
            break;
        if (h == key)
            key += 1.0;
    }
    return true;
}

// Appends the record in the buffer under the next INDEX, which `given`
// receives once the record is written, and keeps the open indexes in step.
// The place and the INDEX are taken under the table's lock from what the file
// holds.
int32_t appendRecord(TableSlot& s, double& given)
{
    DbfFile& t = *s.table;
    const WriteTurn turn(s);
    if (turn.code() != kOk)
        return turn.code();
    if (const int32_t changed = followDateTable(s, true); changed != kOk)
        return changed;
    // The next INDEX lies above every key a record holds, wherever that
    // record stands in the file (rows put out of key order by another
    // program), and an INDEX once handed out is not handed out again.
    double highest = 0.0;
    if (s.primaryIndex && s.primaryIndex->highest(highest))
        s.lastIndex = std::max(s.lastIndex, highest);
    const char* data = s.buf.data();
    const uint32_t n = t.count() + 1;
    std::vector<NdxEntry> keys;
    keys.reserve(s.indexes.size());
    // Whether `key`, written into the record, fits its field and is free
    // in every unique index; the record's keys are then in `keys`.
    const auto takes = [&](double key) {
        if (putDouble(s, 0, key) != kOk)
            return false;
        keys.clear();
        bool taken = false;
        for (const IndexRef& r : s.indexes) {
            keys.push_back(r.index->makeKey(data, t.fields()[size_t(r.field)], n));
            taken = taken || (r.index->unique() && r.index->conflicts(keys.back()));
        }
        return !taken;
    };
    // One above the highest, as a key is normally given. Where a key at the
    // top of the field (another program's, or "inf") leaves no room above it,
    // or a key stored as text hides the highest, the lowest free key instead:
    // a new row is never refused for the keys of the others while the field
    // has room for one, and no key is built twice.
    double index = s.lastIndex + 1.0;
    if (!takes(index) && !(lowestFreeKey(s, index) && takes(index)))
        return kKeyNotUnique;
    s.lastIndex = index;
    int32_t rc = markSideFiles(s);
    if (rc != kOk)
        return rc;
    rc = t.append(data);
    if (rc != kOk)
        return rc;
    turn.wrote(s);
    for (size_t i = 0; i < s.indexes.size(); ++i)
        (void)s.indexes[i].index->insert(keys[i]);
    s.cur = t.count();
    s.dirty = false;
    given = index;
    return kOk;
}

void reloadCurrent(TableSlot& s);

// A changed buffer is written to its record before the current record moves.
// A change that cannot be written (refused key, write error) is dropped: the
// buffer goes back to what the file holds, so that neither a read nor a later
// write (a delete, say) works on a record that is not in the file.
int32_t flush(TableSlot& s)
{
    if (!s.dirty)
        return kOk;
    s.dirty = false;
    if (s.cur == 0)
        return kOk;
    const int32_t rc = writeRecord(s, s.cur, s.buf.data());
    if (rc != kOk)
        reloadCurrent(s);
    return rc;
}

int32_t gotoRecord(TableSlot& s, uint32_t n, bool fresh = false)
{
    int32_t rc = flush(s);
    if (rc != kOk)
        return rc;
    if (n == 0 || n > s.table->count())
        return kInvalidRecord;
    rc = fresh ? s.table->readFresh(n, s.buf.data()) : s.table->read(n, s.buf.data());
    if (rc != kOk)
        return rc;
    s.cur = n;
    return kOk;
}

// Restores the buffer to the current record after a failed append.
void reloadCurrent(TableSlot& s)
{
    if (s.cur > 0 && s.table->read(s.cur, s.buf.data()) == kOk)
        return;
    s.table->blank(s.buf.data());
}

bool deleted(const TableSlot& s) { return s.cur > 0 && s.buf[0] == '*'; }

// gotoRecord for the record a number lookup lands on (see Landed).
int32_t gotoLanded(TableSlot& s, uint32_t n)
{
    TableSlot::Landed& l = s.landed;
    const bool kept = l.rec == n && !s.dirty && s.watch.quiet() && l.mark == s.watch.markSeen() &&
        l.writes == DbfFile::writesInProcess() && l.bytes.size() == s.buf.size();
    if (kept) {
        std::memcpy(s.buf.data(), l.bytes.data(), s.buf.size());
        s.cur = n;
        return kOk;
    }
    l.rec = 0;
    // Read while the watch answers: a notice during the read drops it again.
    const bool quiet = s.watch.quiet();
    const uint64_t mark = s.watch.markSeen();
    const uint64_t writes = DbfFile::writesInProcess();
    const int32_t rc = gotoRecord(s, n);
    if (rc == kOk && quiet) {
        l.bytes.assign(s.buf.begin(), s.buf.end());
        l.rec = n;
        l.mark = mark;
        l.writes = writes;
    }
    return rc;
}

// Goes to the first live record from n on, forwards or backwards: kEof past
// the last record, kBof before the first, or what a move failed with.
int32_t gotoLive(TableSlot& s, uint32_t n, bool forward)
{
    const uint32_t count = s.table->count();
    for (;; forward ? ++n : --n) {
        if (forward && n > count)
            return kEof;
        if (!forward && n == 0)
            return kBof;
        const int32_t rc = gotoRecord(s, n);
        if (rc != kOk)
            return rc;
        if (!deleted(s))
            return kOk;
    }
}

std::vector<std::string> numbersOf(const TableSlot& s, const char* rec)
{
    std::vector<std::string> out;
    for (int logical = PDB_PHB_NUMMER1; logical <= PDB_PHB_NUMMER3; ++logical) {
        const Field* f = fieldOf(s, logical);
        if (f)
            out.push_back(keepDigits(rec + f->offset, f->length));
    }
    return out;
}

// Rebuilds the given indexes (every record, deleted ones included) and, when
// asked, the number list (live records) in one pass over the table.
int32_t rebuildFromTable(TableSlot& s, const std::vector<IndexRef>& stale, bool list)
{
    s.sidesRead.clear();
    DbfFile& t = *s.table;
    // Room grows with what is read: the count comes from the file, and a
    // damaged one may claim far more records than it holds.
    const size_t expect = std::min<size_t>(t.count(), size_t(1) << 16);
    std::vector<std::vector<NdxEntry>> keys(stale.size());
    for (auto& k : keys)
        k.reserve(expect);
    if (list) {
        s.numberList->clear();
        s.numberList->reserve(expect * 2, expect);
    }
    std::vector<char> rec(t.recordLength());
    for (uint32_t n = 1; n <= t.count(); ++n) {
        const int32_t rc = t.read(n, rec.data());
        if (rc != kOk)
            return rc;
        for (size_t i = 0; i < stale.size(); ++i)
            keys[i].push_back(stale[i].index->makeKey(rec.data(), t.fields()[size_t(stale[i].field)], n));
        if (list && rec[0] != '*')
            s.numberList->update(int32_t(n), numbersOf(s, rec.data()));
    }
    for (size_t i = 0; i < stale.size(); ++i) {
        NdxIndex& index = *stale[i].index;
        std::vector<NdxEntry>& entries = keys[i];
        if (index.unique()) {
            // A table written elsewhere may hold a key twice; the index then
            // keeps only the first record of that key, as an index built key
            // by key does.
            NdxLess less{index.numeric()};
            std::stable_sort(entries.begin(), entries.end(), less);
            std::vector<NdxEntry> kept;
            kept.reserve(entries.size());
            for (auto& e : entries)
                if (kept.empty() || less.compareKeys(kept.back(), e) != 0)
                    kept.push_back(std::move(e));
            entries.swap(kept);
        }
        const int32_t rc = index.rebuild(std::move(entries));
        if (rc != kOk)
            return rc;
    }
    return kOk;
}

// The call log's date index answers only for the file it was built from
// (`known`): a change that no write of this handle made (a copy written over
// it in place, records another program appended or swapped) has the index
// rebuilt from the file before it answers or changes.
int32_t rebuildDateIndex(TableSlot& s)
{
    const int f = s.fieldMap[PDB_EZG_DT];
    if (f < 0)
        return kOk;
    s.table->forgetReads();
    return rebuildFromTable(s, {IndexRef{s.dateIndex.get(), f}}, false);
}

// Whether the table file is still in the state `known`: without a system
// call while its watch tells of no change, else by one status of the file.
bool stillKnown(TableSlot& s)
{
    // Another handle of this process (a second book on the file) that wrote
    // is followed at once, not only once its notice is read.
    const uint64_t writes = DbfFile::writesInProcess();
    if (s.watch.quiet() && s.lookedAtWrites == writes)
        return true;
    // Marked before the look: a change made during it is noticed again.
    s.watch.mark();
    s.lookedAtWrites = writes;
    FileState now;
    if (s.table->state(now) == kOk && now == s.known)
        return true;
    s.watch.forget();
    return false;
}

// locked: the caller holds the table's write turn (records appended
// elsewhere are then counted already, and the turn looked at the file);
// otherwise it is taken here.
int32_t followDateTable(TableSlot& s, bool locked)
{
    if (!s.dateIndex)
        return kOk;
    if (locked ? s.table->lookedState() == s.known : stillKnown(s))
        return kOk;
    std::optional<WriteTurn> turn;
    if (!locked) {
        turn.emplace(s);
        if (turn->code() != kOk)
            return turn->code();
    }
    // Noted before the file is read: a change made while it is read is
    // found by the next look.
    s.known = s.table->lookedState();
    return rebuildDateIndex(s);
}

// A saved date index was written after the last change of its table (a
// change of the file's contents or of the file in its place sets its
// change time), or it answers for another table.
bool savedAfterTable(const TableSlot& s, const std::string& indexFile)
{
    struct stat st;
    if (::stat(indexFile.c_str(), &st) != 0)
        return false;
    const int64_t indexNs = int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    return s.known.ctimeNs != 0 && s.known.ctimeNs <= indexNs;
}

// Every index and the number list anew from the table, for the file's state
// `now`, which the files they are saved to will name.
int32_t rebuildAll(TableSlot& s, const FileState& now)
{
    const uint64_t stamp = now.stamp();
    for (const IndexRef& r : s.indexes)
        r.index->setStamp(stamp);
    if (s.numberList)
        s.numberList->setStamp(stamp);
    // Read from the file, not from what the read window kept of it.
    s.table->forgetReads();
    s.landed = {};
    const int32_t rc = rebuildFromTable(s, s.indexes, s.numberList != nullptr);
    if (rc == kOk)
        s.known = now;
    return rc;
}

// Phonebooks follow their file (the call log's date walk reads the file as
// it is on its own).
bool followsTable(const TableSlot& s) { return !s.isExtern && s.type != PDB_TYPE_EZG; }

// The indexes and the number list answer only for the table file they were
// built from. One status of the file (taken by follow() once the file's
// watch tells of a change) tells whether it is still the one they know (as
// opened, rebuilt, or left by this handle's writes); a file changed by
// another program is read again as an open reads it (header, records it
// holds) and they are rebuilt from it before anything is looked up. 105: the
// file is no longer in its place (removed, or another put there by mv): the
// caller opens the one there now. -5: the file no longer holds the table this
// handle opened (other fields, cut short, records past its count): the
// caller opens it again as a start does.
int32_t followTable(TableSlot& s)
{
    FileState now;
    if (s.table->state(now) != kOk)
        return kReadError;
    if (now == s.known)
        return kOk;
    if (now.links == 0)
        return kWriteError;
    struct stat there;
    if (::stat(s.table->path().c_str(), &there) != 0 || there.st_dev != now.dev || there.st_ino != now.ino)
        return kWriteError;
    // A change of this handle's own buffer belongs to a record of the table
    // as it was: it is not written into another record.
    s.dirty = false;
    s.walkValid = false;
    // Read under the table's lock: another program's append in progress
    // (its record written, its count not yet) is over before the file is
    // read. The handle the lock is taken on lives until the lock is let go.
    std::unique_ptr<DbfFile> left;
    std::optional<DbfFile::Lock> hold;
    hold.emplace(*s.table);
    if (hold->code() == kLockFailed)
        return kLockFailed;
    auto fresh = std::make_unique<DbfFile>();
    if (fresh->open(s.table->path()) != kOk)
        return kTableChanged;
    // As an open reads a book (PDB_Open).
    if (fresh->pastCount() >= 2)
        fresh->keepToHeaderCount();
    FileState opened;
    const std::vector<uint8_t>& was = s.table->openedHeader();
    const std::vector<uint8_t>& is = fresh->openedHeader();
    const bool sameLayout = was.size() == is.size() && !was.empty() && was[0] == is[0] &&
        std::equal(was.begin() + 8, was.end(), is.begin() + 8);
    // A count above the records the file holds is a table cut short; one
    // below them is a header that lies: the caller keeps a copy and tells.
    // Fewer records than this handle counts is another table (a shorter
    // copy): the caller opens it again as it opens any.
    if (fresh->state(opened) != kOk || opened.ino != now.ino || opened.dev != now.dev || !sameLayout ||
        fresh->header().recordCount != fresh->count() || fresh->count() < s.table->count())
        return kTableChanged;
    left = std::exchange(s.table, std::move(fresh));
    s.watch.start(s.table->fd());
    const int32_t rc = rebuildAll(s, opened);
    if (rc != kOk)
        return rc;
    // INDEX values go on from the file's last record, never handing out one
    // again.
    std::vector<char> last(s.table->recordLength());
    if (const Field* key = fieldOf(s, PDB_PHB_INDEX);
        key && s.table->count() > 0 && s.table->read(s.table->count(), last.data()) == kOk)
        s.lastIndex = std::max(s.lastIndex, parseNumber(last.data() + key->offset, key->length));
    s.cur = 0;
    s.table->blank(s.buf.data());
    return kOk;
}

// followTable where the table follows its file, and its watch tells of a
// change (or cannot tell).
int32_t follow(TableSlot& s)
{
    if (!followsTable(s) || stillKnown(s))
        return kOk;
    const int32_t rc = followTable(s);
    if (rc != kOk)
        s.watch.forget();
    return rc;
}

// A lookup's hit that its record does not confirm: the indexes and the list
// are rebuilt from the file as it is now (read again first where it
// changed).
int32_t rebuildNow(TableSlot& s)
{
    FileState now;
    int32_t rc = s.table->state(now);
    if (rc == kOk && now != s.known)
        return followTable(s);
    return rc == kOk ? rebuildAll(s, now) : rc;
}

// Makes the record of INDEX `key` current: 0, or 114 when the primary index
// holds no such key. The record found must hold the key; one that does not
// is an index that does not match its table: it is rebuilt and asked again.
int32_t gotoKey(TableSlot& s, double key)
{
    // A pending change is written (or refused) before the record moves.
    if (const int32_t rc = flush(s); rc != kOk)
        return rc;
    NdxEntry k, at;
    k.num = key;
    for (int round = 0;; ++round) {
        if (!s.primaryIndex->seek(k, at) || !s.primaryIndex->sameKey(k, at))
            return kNotFound;
        int32_t rc = gotoRecord(s, at.rec);
        if (rc == kOk && getDouble(s, PDB_PHB_INDEX) == key)
            return kOk;
        if (round > 0)
            return rc == kOk ? kNotFound : rc;
        rc = rebuildNow(s);
        if (rc != kOk)
            return rc;
    }
}

void closeSlot(TableSlot& s) noexcept
{
    if (s.table && s.table->isOpen() && s.isOpen) {
        // Under the table's lock the rows other handles appended join the
        // files saved here, so the last handle to close leaves index files
        // and a number list that cover the whole table. A handle whose table
        // was replaced meanwhile, or emptied or written over in place, leaves
        // the new table's files alone.
        std::optional<WriteTurn> turn;
        try {
            turn.emplace(s);
        } catch (...) { }
        const bool replaced = turn && (turn->code() == kWriteError || turn->code() == kTableChanged);
        // Each file is written on its own: one that cannot be (no memory for
        // its image, say) stays marked as changed and is rebuilt at the next
        // open, and the entry is freed all the same.
        try {
            if (!replaced)
                (void)flush(s);
        } catch (...) { }
        // Side files are saved only for the table as it is now, naming its
        // state: ones that another program's change left stale are rebuilt
        // first (still under the lock), and where that cannot be done none
        // is written, so the next open rebuilds them from the table.
        FileState now;
        bool current = false;
        try {
            current = !replaced && s.table->state(now) == kOk && (now == s.known || rebuildAll(s, now) == kOk);
        } catch (...) { }
        for (const IndexRef& r : s.indexes) {
            try {
                if (current) {
                    r.index->setStamp(now.stamp());
                    (void)r.index->save();
                }
            } catch (...) { }
        }
        // A list already in its file for this state of the table is not
        // written again: that could only put back an older state over
        // another handle's save.
        try {
            if (current && s.numberList) {
                s.numberList->setStamp(now.stamp());
                if (s.numberList->stale())
                    (void)s.numberList->save();
            }
        } catch (...) { }
        // Side files this handle read and left as they were are kept for
        // the table's next open; any write to them since the read (a save
        // just now included) leaves them out.
        try {
            bool asRead =
                current && now == s.known && !s.sidesRead.empty() && (!s.numberList || !s.numberList->stale());
            for (const IndexRef& r : s.indexes)
                asRead = asRead && r.index->inFile();
            if (asRead)
                keepSides(s, now);
        } catch (...) { }
    }
    s.indexes.clear();
    s.sidesRead.clear();
    s.numberList.reset();
    for (auto& ix : s.numberIndex)
        ix.reset();
    s.dateIndex.reset();
    s.primaryIndex.reset();
    s.watch.stop();
    s.table.reset();
    s.buf.clear();
    s.cur = 0;
    s.dirty = false;
    s.walkValid = false;
    s.engine = false;
    s.isOpen = 0;
}

int freeSlot()
{
    for (int h = kFirstHandle; h <= kLastHandle; ++h)
        if (!g_slots[h].engine)
            return h;
    return -1;
}

bool openElsewhere(const std::string& name)
{
    struct stat st;
    if (::stat(name.c_str(), &st) != 0)
        return false;
    for (int h = 0; h < kSlots; ++h) {
        const TableSlot& s = g_slots[h];
        if (s.engine && s.table && s.table->isOpen() && s.table->device() == st.st_dev && s.table->inode() == st.st_ino)
            return true;
    }
    return false;
}

// After opening, the last physical record is current; INDEX values go on
// from that record's.
void finishOpen(TableSlot& s)
{
    s.buf.assign(s.table->recordLength(), ' ');
    s.cur = 0;
    s.dirty = false;
    s.lastIndex = 1.0;
    const uint32_t n = s.table->count();
    if (n > 0 && s.table->read(n, s.buf.data()) == kOk) {
        s.cur = n;
        s.lastIndex = getDouble(s, 0);
    }
    s.isOpen = 1;
}

std::string digitsOf(const std::string& key, size_t n)
{
    std::string d;
    for (size_t i = 0; i < std::min(n, key.size()); ++i)
        if (key[i] >= '0' && key[i] <= '9')
            d.push_back(key[i]);
    return d;
}

// First entry in index order whose key has the same digits (separators and
// blanks do not count), or null.
const NdxEntry* firstByDigits(TableSlot::DigitMap& map, const NdxIndex& ix, const std::string& key)
{
    if (map.version != ix.version()) {
        map.first.clear();
        for (const NdxEntry& e : ix.entries())
            map.first.try_emplace(digitsOf(e.str, ix.keyLength()), e);
        map.version = ix.version();
    }
    auto it = map.first.find(digitsOf(key, ix.keyLength()));
    return it == map.first.end() ? nullptr : &it->second;
}

int32_t findNumberIndexed(TableSlot& s, const char* number)
{
    std::string num = number ? std::string(number, strnlen(number, 34)) : std::string();
    // A number without digits names no one (blank numbers would all match).
    if (keepDigits(num.data(), num.size()).empty())
        return kNotFound;
    std::string key = "$$" + num;
    if (num.size() < 32 && key.size() < 34)
        key.resize(34, ' ');
    const std::string part = key.substr(2);
    int32_t last = kNotFound;
    for (int k = 0; k < 3; ++k) {
        NdxIndex* ix = s.numberIndex[k].get();
        last = kNotFound;
        if (!ix)
            continue;
        // The index is ordered by text; a digits-only match can stand anywhere.
        const NdxEntry* hit = firstByDigits(s.digitMaps[k], *ix, key);
        if (!hit)
            continue;
        NdxEntry at = *hit;
        int32_t rc = gotoRecord(s, at.rec);
        while (rc == kOk && deleted(s)) {
            NdxEntry nx;
            if (!ix->next(at, nx)) {
                rc = kEof;
                break;
            }
            at = nx;
            rc = gotoRecord(s, at.rec);
        }
        if (rc != kOk) {
            last = rc;
            continue;
        }
        const Field* fi = fieldOf(s, PDB_PHB_NUMMERI1 + k);
        if (!fi)
            continue;
        std::string have(s.buf.data() + fi->offset, std::min<size_t>(fi->length, part.size()));
        if (have == part)
            return kOk;
    }
    return last;
}

// Walks the DT index from `from` (first) or on from the last entry given.
// Each record is confirmed against its key: one that holds another DT, or
// is no longer there, means the index answers for another table, which is
// rebuilt once and the step taken again.
int32_t dateWalk(TableSlot& s, double from, double to, bool first)
{
    NdxIndex* ix = s.dateIndex.get();
    bool rebuilt = false;
    for (;;) {
        NdxEntry at;
        if (first) {
            NdxEntry k;
            k.num = from;
            s.walkValid = false;
            if (!ix->seek(k, at))
                return kEof;
        } else if (!s.walkValid || !ix->next(s.walkAt, at)) {
            return kEof;
        }
        const int32_t rc = gotoRecord(s, at.rec);
        const bool holds = rc == kOk && getDouble(s, PDB_EZG_DT) == at.num;
        if (!holds && !rebuilt && (rc == kOk || rc == kInvalidRecord)) {
            rebuilt = true;
            if (const int32_t r = rebuildDateIndex(s); r != kOk)
                return r;
            continue;
        }
        if (rc != kOk)
            return rc;
        s.walkAt = at;
        s.walkValid = true;
        first = false;
        // Changed again since the rebuild: passed over, found by the next walk.
        if (!holds || deleted(s))
            continue;
        if (at.num > to)
            return kNoHandle;
        if (at.num >= from)
            return kOk;
    }
}

const char* codeName(int32_t code)
{
    static const struct {
        int32_t code;
        const char* name;
    } names[] = {
        {0, "DBNO_ERROR"},           {100, "XBASE_EOF"},
        {102, "NO_MEMORY"},          {103, "FILE_EXISTS"},
        {104, "OPEN_ERROR"},         {105, "WRITE_ERROR"},
        {106, "UNKNOWN_FIELD_TYPE"}, {107, "ALREADY_OPEN"},
        {108, "NOT_XBASE"},          {109, "INVALID_RECORD"},
        {110, "INVALID_OPTION"},     {111, "NOT_OPEN"},
        {112, "SEEK_ERROR"},         {113, "READ_ERROR"},
        {114, "NOT_FOUND"},          {115, "FOUND"},
        {116, "INVALID_KEY"},        {117, "INVALID_NODELINK"},
        {118, "KEY_NOT_UNIQUE"},     {119, "INVALID_KEY_EXPRESSION"},
        {120, "DBF_FILE_NOT_OPEN"},  {121, "INVALID_KEY_TYPE"},
        {122, "INVALID_NODE_NO"},    {123, "NODE_FULL"},
        {124, "INVALID_FIELDNO"},    {125, "INVALID_DATA"},
        {126, "NOT_LEAFNODE"},       {127, "LOCK_FAILED"},
        {128, "CLOSE_ERROR"},        {129, "INVALID_SCHEMA"},
        {130, "INVALID_NAME"},       {131, "INVALID_BLOCK_SIZE"},
        {132, "INVALID_BLOCK_NO"},   {133, "NOT_MEMO_FIELD"},
        {134, "NO_MEMO_DATA"},       {135, "EXP_SYNTAX_ERROR"},
        {136, "PARSE_ERROR"},        {137, "DBNO_DATA"},
        {138, "UNKNOWN_TOKEN_TYPE"}, {140, "INVALID_FIELD"},
    };
    for (const auto& n : names)
        if (n.code == code)
            return n.name;
    return nullptr;
}

// No exception may leave the library: its callers are C code. What the
// library's own code can throw is an allocation failure (a table too big for
// the memory there is), so a call that fails that way reports 102.
template <typename R, typename F> R guard(R onFailure, F&& body) noexcept
{
    try {
        return body();
    } catch (...) {
        return onFailure;
    }
}

// As guard, for calls on an open table: a call cut short leaves the record
// buffer as the file holds it, with no change pending.
template <typename R, typename F> R guardOn(int32_t handle, R onFailure, F&& body) noexcept
{
    try {
        return body();
    } catch (...) {
        try {
            if (TableSlot* s = openSlot(handle)) {
                s->dirty = false;
                reloadCurrent(*s);
            }
        } catch (...) { }
        return onFailure;
    }
}

// As guardOn, for calls that need the table open: kNoHandle when the handle
// names no open table, else what `body` returns for it.
template <typename F> int32_t onTable(int32_t handle, F&& body) noexcept
{
    return guardOn<int32_t>(handle, kNoMemory, [&]() -> int32_t {
        TableSlot* s = openSlot(handle);
        return s ? body(*s) : kNoHandle;
    });
}

// As guard, for the opens: an open cut short frees the entry it took.
template <typename F> int32_t guardOpen(int32_t* handle, F&& body) noexcept
{
    try {
        return body();
    } catch (...) {
        if (handle && *handle >= kFirstHandle && *handle <= kLastHandle) {
            TableSlot& s = g_slots[*handle];
            if (s.engine && !s.isOpen)
                closeSlot(s);
        }
        return kNoMemory;
    }
}

// Rough bytes an open table keeps in memory per record: each index holds a
// key in a tree node (and a second copy while it is rebuilt); the number list
// holds up to three entries.
constexpr uint64_t kBytesPerNumericKey = 2 * sizeof(NdxEntry) + 48;
constexpr uint64_t kBytesPerTextKey = kBytesPerNumericKey + 2 * 64;
constexpr uint64_t kBytesPerListRecord = 3 * 96;

// A table is opened only when its indexes and number list fit in half the
// machine's memory. A file that claims more records than that (a damaged or
// hostile one) gives 102 at once, rather than an open that reads it for
// minutes and then runs out of memory with the rest of the desktop.
bool fitsInMemory(uint64_t records, uint64_t bytesPerRecord)
{
    const long pages = ::sysconf(_SC_PHYS_PAGES);
    const long pageSize = ::sysconf(_SC_PAGESIZE);
    if (pages <= 0 || pageSize <= 0 || bytesPerRecord == 0)
        return true;
    const uint64_t budget = uint64_t(pages) * uint64_t(pageSize) / 2;
    return records <= budget / bytesPerRecord;
}

} // namespace

extern "C" {

int32_t PDB_Init(void)
{
    return guard(0, [&]() -> int32_t {
        // Tables still open are abandoned: nothing more of them is written.
        for (auto& s : g_slots)
            s = TableSlot();
        g_kept.clear();
        return 0;
    });
}

int32_t PDB_Exit(void)
{
    return guard(0, [&]() -> int32_t {
        for (int h = 0; h <= kLastHandle; ++h)
            if (g_slots[h].engine)
                closeSlot(g_slots[h]);
        g_kept.clear();
        FileWatch::endAll();
        return 0;
    });
}

int32_t PDB_FollowChanges(void)
{
    FileWatch::takeNow();
    return 0;
}

int32_t PDB_Create(const char* name, int32_t overwrite, int32_t type)
{
    return guard<int32_t>(kNoMemory, [&]() -> int32_t {
        if (type < PDB_TYPE_PHB || type > PDB_TYPE_PHB_LIST)
            return kBadType;
        if (!name || !*name)
            return kOpenError;
        const std::string file(name);
        // Replacing a table that a handle has open would pull it from under it.
        if (overwrite && openElsewhere(file))
            return kAlreadyOpen;
        struct stat st;
        const bool present = ::lstat(file.c_str(), &st) == 0;
        if (present && !overwrite)
            return kFileExists;
        // A link to a table is kept: the table it leads to is replaced.
        std::string target = file;
        if (present && S_ISLNK(st.st_mode)) {
            if (char* real = ::realpath(file.c_str(), nullptr)) {
                target = real;
                std::free(real);
            }
        }
        const bool replacing = present && ::stat(target.c_str(), &st) == 0;
        if (replacing && !S_ISREG(st.st_mode))
            return kOpenError; // a folder or a FIFO is never replaced by a table

        // Everything is written under temporary names first and put in place
        // by renames, the table last: a crash leaves either no table or a
        // whole one, never a cut one that every later open and create refuses.
        // The temporary names end in no table extension, so nothing takes
        // a leftover for a table.
        static unsigned serial = 0;
        const std::string suffix = ".new-" + std::to_string(::getpid()) + "-" + std::to_string(++serial);
        const std::string tmpTable = target + suffix;
        int32_t rc = DbfFile::create(tmpTable, type == PDB_TYPE_EZG ? kSchemaEzg : kSchemaPhb, false);
        if (rc == kFileExists)
            rc = kOpenError;
        if (rc != kOk) {
            (void)::unlink(tmpTable.c_str());
            return rc;
        }
        if (replacing)
            (void)::chmod(tmpTable.c_str(), st.st_mode & 07777);
        if (!syncFile(tmpTable)) {
            (void)::unlink(tmpTable.c_str());
            return kWriteError;
        }

        const std::string base = baseOf(file);
        int32_t last = kOk;
        auto makeIndex = [&](const std::string& path, const char* expr, bool numeric, uint32_t len, bool unique) {
            const std::string tmp = path + suffix;
            NdxIndex ix(tmp, expr, numeric, len, unique);
            int32_t r = ix.rebuild({});
            if (r == kOk && !syncFile(tmp))
                r = kWriteError;
            if (r == kOk) {
                beforeFileChange();
                if (::rename(tmp.c_str(), path.c_str()) != 0)
                    r = kWriteError;
            }
            if (r != kOk) {
                // Without its index file the table gets a new one at open.
                (void)::unlink(tmp.c_str());
                beforeFileChange();
                (void)::unlink(path.c_str());
                last = r;
            }
        };
        if (type == PDB_TYPE_EZG) {
            makeIndex(base + "i0.ndx", "DT", true, 8, false);
        } else {
            makeIndex(base + "i0.ndx", "INDEX", true, 8, true);
            if (type == PDB_TYPE_PHB_NDX) {
                makeIndex(base + "i1.ndx", "NUMMER1", false, 36, false);
                makeIndex(base + "i2.ndx", "NUMMER2", false, 36, false);
                makeIndex(base + "i3.ndx", "NUMMER3", false, 36, false);
            }
        }
        // A number list left by an earlier table of this name would name records
        // of the old table; without it the list is rebuilt from the new one.
        if (type == PDB_TYPE_PHB_LIST) {
            beforeFileChange();
            (void)::unlink((base + "i1.nde").c_str());
        }

        beforeFileChange();
        if (overwrite) {
            rc = ::rename(tmpTable.c_str(), target.c_str()) == 0 ? kOk : kWriteError;
        } else {
            // Put in place only where no table appeared meanwhile. File
            // systems without hard links (FAT, some network shares) get a
            // rename after a last look.
            if (::link(tmpTable.c_str(), target.c_str()) == 0)
                rc = kOk;
            else if (errno == EEXIST || ::lstat(target.c_str(), &st) == 0)
                rc = kFileExists;
            else
                rc = ::rename(tmpTable.c_str(), target.c_str()) == 0 ? kOk : kWriteError;
            beforeFileChange();
            (void)::unlink(tmpTable.c_str());
        }
        if (rc != kOk) {
            (void)::unlink(tmpTable.c_str());
            return rc;
        }
        // The table is in place, but a power cut could still take its name
        // back: a create the disk did not confirm has failed.
        if (!syncFolderOf(target))
            return kWriteError;
        return last;
    });
}

int32_t PDB_Open(int32_t* handle, const char* name, int32_t type)
{
    return guardOpen(handle, [&]() -> int32_t {
        if (type < PDB_TYPE_PHB || type > PDB_TYPE_PHB_LIST)
            return kBadType;
        const int h = freeSlot();
        if (h < 0 || !handle)
            return kNoHandle;
        *handle = h;
        TableSlot& s = g_slots[h];
        const int32_t findPosition = s.findPosition; // a search position outlives the table
        s = TableSlot();
        s.findPosition = findPosition;
        s.engine = true;
        s.type = type;
        s.isExtern = 0;
        s.table = std::make_unique<DbfFile>();
        if (!name) {
            closeSlot(s);
            return kOpenError;
        }
        const std::string file(name);
        int32_t rc = s.table->open(file);
        if (rc != kOk) {
            closeSlot(s);
            return rc;
        }
        s.watch.start(s.table->fd());
        // A header whose lengths disagree with its fields (a field list cut
        // short, a record length of other fields) would have every row read
        // and written in the wrong place.
        if (!layoutWhole(s.table->header())) {
            closeSlot(s);
            return kNotXbase;
        }
        // One record past the header's count is what an append killed
        // before its count leaves; more are a count that lies, or a shorter
        // copy written over a longer book without cutting it (dd
        // conv=notrunc): a phonebook is read as its header counts it, as
        // other readers of the format read it (its caller keeps the file as
        // it is aside before anything is written over what lies past the
        // count). The call log opens with every record it holds, and its
        // caller, which knows whether it left one itself, keeps a copy aside
        // and tells.
        if (type != PDB_TYPE_EZG && s.table->pastCount() >= 2)
            s.table->keepToHeaderCount();
        // Field map by name: the file's fields may stand in any order, but
        // every field of the schema is there; a table without one would take
        // rows that lose it.
        const auto& schema = type == PDB_TYPE_EZG ? kSchemaEzg : kSchemaPhb;
        for (auto& m : s.fieldMap)
            m = -1;
        for (size_t i = 0; i < schema.size(); ++i) {
            const int f = s.table->fieldIndex(schema[i].name);
            if (f < 0) {
                closeSlot(s);
                return kMissingField;
            }
            s.fieldMap[i] = int16_t(f);
        }
        s.buf.assign(s.table->recordLength(), ' ');

        uint64_t perRecord = kBytesPerNumericKey;
        if (type == PDB_TYPE_PHB_NDX)
            perRecord += 3 * kBytesPerTextKey;
        if (type == PDB_TYPE_PHB_LIST)
            perRecord += kBytesPerListRecord;
        if (!fitsInMemory(s.table->count(), perRecord)) {
            closeSlot(s);
            return kNoMemory;
        }

        const std::string base = baseOf(file);
        // Index files and the number list are loaded where they were written
        // for the table as it is now (its stamp); whatever is missing,
        // damaged or stale is rebuilt from the table.
        rc = s.table->state(s.known);
        if (rc != kOk) {
            closeSlot(s);
            return rc;
        }
        const uint64_t stamp = s.known.stamp();
        std::vector<IndexRef> stale;
        // What an earlier handle kept of this table is taken whole or not at
        // all.
        std::optional<KeptSides> kept = takeKept(file, type, s.known);
        if (kept) {
            const auto holds = [&](const std::unique_ptr<NdxIndex>& ix, const std::string& path) {
                return ix && ix->path() == path;
            };
            bool whole = type == PDB_TYPE_EZG ? holds(kept->dateIndex, base + "i0.ndx")
                                              : holds(kept->primaryIndex, base + "i0.ndx");
            for (int k = 0; k < 3 && type == PDB_TYPE_PHB_NDX; ++k)
                whole = whole && holds(kept->numberIndex[k], base + "i" + std::to_string(k + 1) + ".ndx");
            if (type == PDB_TYPE_PHB_LIST)
                whole = whole && kept->numberList && kept->numberList->fileName() == base + "i1.nde";
            if (!whole)
                kept.reset();
        }
        // Otherwise the state of each side file is taken before it is read:
        // a write to it from then on changes that state, so what is kept at
        // the close is never taken for a file written after it was read.
        bool sidesUnknown = false;
        const auto noteRead = [&](const std::string& path) {
            FileState before;
            if (stateOfPath(path, before) == kOk)
                s.sidesRead.emplace_back(path, before);
            else
                sidesUnknown = true;
        };
        auto addIndex = [&](std::unique_ptr<NdxIndex>& slot, std::unique_ptr<NdxIndex>* keptOne,
                            const std::string& path, const char* expr, int logical, bool unique) {
            const int f = logical < kMaxLogical ? s.fieldMap[logical] : -1;
            if (f < 0)
                return;
            if (keptOne) {
                slot = std::move(*keptOne);
                s.indexes.push_back({slot.get(), f});
                return;
            }
            const Field& fd = s.table->fields()[size_t(f)];
            const bool numeric = fd.type == 'N' || fd.type == 'F';
            slot = std::make_unique<NdxIndex>(path, expr, numeric, fd.length, unique);
            s.indexes.push_back({slot.get(), f});
            noteRead(path);
            if (slot->load(s.table->count(), stamp) != kOk)
                stale.push_back(s.indexes.back());
        };
        if (type == PDB_TYPE_EZG) {
            addIndex(s.dateIndex, kept ? &kept->dateIndex : nullptr, base + "i0.ndx", "DT", PDB_EZG_DT, false);
            // One that holds as many keys as the table has records may still
            // be another table's, or older than what was written over it.
            if (s.dateIndex && stale.empty() && !savedAfterTable(s, base + "i0.ndx"))
                stale.push_back(s.indexes.back());
        } else {
            addIndex(s.primaryIndex, kept ? &kept->primaryIndex : nullptr, base + "i0.ndx", "INDEX", PDB_PHB_INDEX,
                     true);
            if (type == PDB_TYPE_PHB_NDX) {
                static const char* exprs[] = {"NUMMER1", "NUMMER2", "NUMMER3"};
                for (int k = 0; k < 3; ++k)
                    addIndex(s.numberIndex[k], kept ? &kept->numberIndex[k] : nullptr,
                             base + "i" + std::to_string(k + 1) + ".ndx", exprs[k], PDB_PHB_NUMMER1 + k, false);
            }
        }
        bool listStale = false;
        if (type == PDB_TYPE_PHB_LIST) {
            if (kept) {
                s.numberList = std::move(kept->numberList);
            } else {
                s.numberList = std::make_unique<NumberList>();
                s.numberList->setFileName(base + "i1.nde");
                noteRead(base + "i1.nde");
                listStale = s.numberList->load(s.table->count(), stamp) != kOk;
            }
        }
        if (kept)
            s.sidesRead = std::move(kept->sidesRead);
        if (sidesUnknown)
            s.sidesRead.clear();
        if (!stale.empty() || listStale) {
            rc = rebuildFromTable(s, stale, listStale);
            if (rc != kOk) {
                closeSlot(s);
                return rc;
            }
        }
        finishOpen(s);
        return kOk;
    });
}

int32_t PDB_OpenExtern(int32_t* handle, const char* name)
{
    return guardOpen(handle, [&]() -> int32_t {
        const int h = freeSlot();
        if (h < 0 || !handle)
            return kNoHandle;
        *handle = h;
        TableSlot& s = g_slots[h];
        const int32_t findPosition = s.findPosition;
        s = TableSlot();
        s.findPosition = findPosition;
        s.engine = true;
        s.isExtern = 1;
        s.type = 0;
        s.table = std::make_unique<DbfFile>();
        int32_t rc = name ? s.table->open(name) : kOpenError;
        if (rc != kOk) {
            closeSlot(s);
            return rc;
        }
        for (int i = 0; i < kMaxLogical; ++i)
            s.fieldMap[i] = int16_t(i);
        finishOpen(s);
        return kOk;
    });
}

int32_t PDB_Close(int32_t handle)
{
    return guard(0, [&]() -> int32_t {
        if (handle < 0 || handle > kLastHandle)
            return 0;
        if (g_slots[handle].engine)
            closeSlot(g_slots[handle]);
        return 0;
    });
}

int32_t PDB_PackDatabase(const char* name)
{
    return guard<int32_t>(kNoMemory, [&]() -> int32_t {
        if (!name || !*name)
            return kOpenError;
        if (openElsewhere(name))
            return kAlreadyOpen;
        return DbfFile::pack(name);
    });
}

int32_t PDB_DumpHeader(int32_t handle)
{
    return onTable(handle, [&](TableSlot& s) -> int32_t {
        const DbfHeader& h = s.table->header();
        std::fprintf(stderr, "Table: %s\n", s.table->path().c_str());
        std::fprintf(stderr, "Version: %u\n", unsigned(h.version));
        std::fprintf(stderr, "Last update: %04u-%02u-%02u\n", 1900u + h.year, unsigned(h.month), unsigned(h.day));
        std::fprintf(stderr, "Header length: %u\n", unsigned(h.headerLength));
        std::fprintf(stderr, "Record length: %u\n", unsigned(h.recordLength));
        std::fprintf(stderr, "Records: %u\n", s.table->count());
        for (const Field& f : h.fields)
            std::fprintf(stderr, "Field: %s %c %u %u\n", f.name.c_str(), f.type, f.length, f.decimals);
        return 0;
    });
}

int32_t PDB_TranslateError(int32_t code, char* buffer)
{
    return guard(0, [&]() -> int32_t {
        if (!buffer)
            return 0;
        // The caller's buffer holds at least 23 bytes.
        if (const char* n = codeName(code))
            std::snprintf(buffer, 23, "%s", n);
        else
            std::snprintf(buffer, 23, "Error: %d", int(code));
        return 0;
    });
}

// ---- Record exchange and navigation ----------------------------------------

namespace {
// A blank record in the buffer, for an append, after a pending change is
// written; the append gives it its INDEX.
int32_t startNewRecord(TableSlot& s)
{
    const int32_t rc = flush(s);
    if (rc != kOk)
        return rc;
    s.table->blank(s.buf.data());
    return kOk;
}
} // namespace

int32_t PDB_PutRecordPHB(int32_t handle, PHB_RECORD* record)
{
    return onTable(handle, [&](TableSlot& s) -> int32_t {
        if (!record)
            return kNoHandle;
        if (s.isExtern || s.type == PDB_TYPE_EZG)
            return kBadType;
        bool update = false;
        if (const int32_t rc = follow(s); rc != kOk)
            return rc;
        if (record->INDEX != 0 && std::isfinite(record->INDEX) && s.primaryIndex) {
            // Two records of one key (another program wrote them so): the
            // key index reaches only the first, and the caller that made
            // the other current (read by its number) means that one.
            const bool current =
                s.cur > 0 && gotoRecord(s, s.cur, true) == kOk && getDouble(s, PDB_PHB_INDEX) == record->INDEX;
            const int32_t rc = current ? kOk : gotoKey(s, record->INDEX);
            if (rc != kOk && rc != kNotFound)
                return kIndexedRowLost;
            update = rc == kOk;
        }
        if (!update) {
            const int32_t rc = startNewRecord(s);
            if (rc != kOk)
                return rc;
        }
        // An append gives the row its own INDEX.
        PutFields put{s, update ? putDouble(s, PDB_PHB_INDEX, record->INDEX) : kOk};
        phbTexts(*record, put);
        if (put.code != kOk) {
            reloadCurrent(s);
            return put.code;
        }
        const int32_t rc = update ? writeRecord(s, s.cur, s.buf.data()) : appendRecord(s, record->INDEX);
        if (rc != kOk) {
            reloadCurrent(s);
            return rc;
        }
        if (s.type == PDB_TYPE_PHB_LIST && s.numberList) {
            s.numberList->update(int32_t(s.cur),
                                 {keepDigits(record->NUMMER1, sizeof record->NUMMER1),
                                  keepDigits(record->NUMMER2, sizeof record->NUMMER2),
                                  keepDigits(record->NUMMER3, sizeof record->NUMMER3)});
        }
        return kOk;
    });
}

int32_t PDB_GetRecordPHB(int32_t handle, PHB_RECORD* record)
{
    return onTable(handle, [&](TableSlot& s) -> int32_t {
        if (!record)
            return kNoHandle;
        if (s.isExtern || s.type == PDB_TYPE_EZG)
            return kBadType;
        record->INDEX = getDouble(s, PDB_PHB_INDEX);
        phbTexts(*record, GetFields{s});
        return kOk;
    });
}

namespace {
// The record's fields into the buffer: 0, or the first refusal.
int32_t putEzgFields(TableSlot& s, const EZG_RECORD& r)
{
    PutFields put{s};
    if (const Field* f = fieldOf(s, PDB_EZG_DATE)) {
        const std::string d = formatDate8(r.DATE);
        put.keep(setFieldText(s, *f, d.data(), d.size()));
    }
    ezgFields(r, put);
    return put.code;
}
} // namespace

int32_t PDB_PutRecordEZG(int32_t handle, EZG_RECORD* record)
{
    return onTable(handle, [&](TableSlot& s) -> int32_t {
        if (!record)
            return kNoHandle;
        if (s.isExtern || s.type != PDB_TYPE_EZG)
            return kBadType;
        if (record->INDEX != 0)
            return kBadRange;
        int32_t rc = startNewRecord(s);
        if (rc != kOk)
            return rc;
        rc = putEzgFields(s, *record);
        if (rc == kOk)
            rc = appendRecord(s, record->INDEX);
        if (rc != kOk)
            reloadCurrent(s);
        return rc;
    });
}

int32_t PDB_UpdateRecordEZG(int32_t handle, const EZG_RECORD* record, int32_t n)
{
    return onTable(handle, [&](TableSlot& s) -> int32_t {
        if (!record)
            return kNoHandle;
        if (s.isExtern || s.type != PDB_TYPE_EZG)
            return kBadType;
        if (n < 0 || uint32_t(n) > s.table->count())
            return kBadRange;
        // Only a record that could be read is rewritten: writing the buffer of
        // another record over record n would lose it.
        int32_t rc = gotoRecord(s, uint32_t(n));
        if (rc != kOk)
            return rc;
        rc = putEzgFields(s, *record);
        if (rc == kOk)
            rc = writeRecord(s, uint32_t(n), s.buf.data());
        if (rc != kOk)
            reloadCurrent(s);
        return rc;
    });
}

int32_t PDB_GetRecordEZG(int32_t handle, EZG_RECORD* record)
{
    return onTable(handle, [&](TableSlot& s) -> int32_t {
        if (!record)
            return kNoHandle;
        if (s.isExtern || s.type != PDB_TYPE_EZG)
            return kBadType;
        const Field* df = fieldOf(s, PDB_EZG_DATE);
        if (!df)
            return kNoHandle;
        int64_t day = 1;
        if (!parseDate8(s.buf.data() + df->offset, df->length, day) || day < 2)
            day = 1;
        record->INDEX = getDouble(s, PDB_EZG_INDEX);
        record->DATE = int32_t(day);
        ezgFields(*record, GetFields{s});
        return kOk;
    });
}

int32_t PDB_DeleteRecord(int32_t handle)
{
    return onTable(handle, [&](TableSlot& s) -> int32_t {
        if (s.cur == 0)
            return kInvalidRecord;
        const char mark = s.buf[0];
        s.buf[0] = '*';
        const int32_t rc = writeRecord(s, s.cur, s.buf.data());
        if (rc != kOk) {
            // The record stays as it is on disk, and so do its numbers.
            s.buf[0] = mark;
            s.dirty = false;
            reloadCurrent(s);
            return rc;
        }
        // The list changes only once the record is marked on disk.
        if (s.type == PDB_TYPE_PHB_LIST && s.numberList)
            s.numberList->update(int32_t(s.cur), {});
        return kOk;
    });
}

int32_t PDB_GetRecord(int32_t handle, int32_t n)
{
    return onTable(handle, [&](TableSlot& s) -> int32_t {
        if (n < 1)
            return kInvalidRecord;
        if (const int32_t rc = follow(s); rc != kOk)
            return rc;
        // A record asked for by its number is read as the file holds it now:
        // its caller checks that it still holds what it read before.
        return gotoRecord(s, uint32_t(n), true);
    });
}

int32_t PDB_PutRecord(int32_t handle, int32_t n)
{
    return onTable(handle, [&](TableSlot& s) -> int32_t {
        if (n < 1 || uint32_t(n) > s.table->count())
            return kInvalidRecord;
        const int32_t rc = writeRecord(s, uint32_t(n), s.buf.data());
        if (rc != kOk) {
            // The refused change is dropped, not written later by a move.
            s.dirty = false;
            reloadCurrent(s);
        }
        return rc;
    });
}

int32_t PDB_GetFirstRecord(int32_t handle)
{
    return onTable(handle, [&](TableSlot& s) -> int32_t {
        // A walk from the start reads the file as it is now.
        if (const int32_t rc = follow(s); rc != kOk)
            return rc;
        if (s.table->count() == 0)
            return kInvalidRecord;
        s.table->forgetReads();
        return gotoLive(s, 1, true);
    });
}

int32_t PDB_GetLastRecord(int32_t handle)
{
    return onTable(handle, [&](TableSlot& s) -> int32_t {
        if (const int32_t rc = follow(s); rc != kOk)
            return rc;
        const uint32_t count = s.table->count();
        if (count == 0)
            return kInvalidRecord;
        return gotoLive(s, count, false);
    });
}

int32_t PDB_GetNextRecord(int32_t handle)
{
    return onTable(handle, [&](TableSlot& s) -> int32_t {
        if (s.table->count() == 0)
            return kInvalidRecord;
        return gotoLive(s, s.cur + 1, true);
    });
}

int32_t PDB_GetPrevRecord(int32_t handle)
{
    return onTable(handle, [&](TableSlot& s) -> int32_t {
        if (s.table->count() == 0)
            return kInvalidRecord;
        if (s.cur <= 1)
            return kBof;
        return gotoLive(s, s.cur - 1, false);
    });
}

int32_t PDB_GetNumRecords(int32_t handle, int32_t all)
{
    return onTable(handle, [&](TableSlot& s) -> int32_t {
        // Counted in the file as it is now; one no longer in its place or
        // holding another table is counted as this handle has it (the
        // caller's next lookup or write opens the file there).
        (void)follow(s);
        const uint32_t count = s.table->count();
        if (all)
            return int32_t(std::min<uint32_t>(count, INT32_MAX));
        uint32_t live = 0;
        for (uint32_t n = 1; n <= count; ++n) {
            if (gotoRecord(s, n) != kOk)
                break;
            if (!deleted(s))
                ++live;
        }
        return int32_t(std::min<uint32_t>(live, INT32_MAX));
    });
}

int32_t PDB_GetCurRecNo(int32_t handle)
{
    return guardOn<int32_t>(handle, kNoMemory, [&]() -> int32_t {
        TableSlot* s = openSlot(handle);
        return s ? int32_t(s->cur) : kNoHandle;
    });
}

int32_t PDB_RecordDeleted(int32_t handle)
{
    return onTable(handle, [&](TableSlot& s) -> int32_t { return deleted(s) ? 1 : 0; });
}

int32_t PDB_FieldCount(int32_t handle)
{
    return guardOn<int32_t>(handle, kNoMemory, [&]() -> int32_t {
        TableSlot* s = openSlot(handle);
        return s ? int32_t(s->table->fields().size()) : kNoHandle;
    });
}

int32_t PDB_GetField(int32_t handle, int32_t field, char* buffer)
{
    return onTable(handle, [&](TableSlot& s) -> int32_t {
        const Field* f = fieldOf(s, field);
        if (!f) {
            if (buffer)
                buffer[0] = '\0';
            return 0;
        }
        if (buffer) {
            std::memcpy(buffer, s.buf.data() + f->offset, f->length);
            buffer[f->length] = '\0';
        }
        return int32_t(f->length);
    });
}

double PDB_GetDoubleField(int32_t handle, int32_t field)
{
    return guardOn(handle, 0.0, [&]() -> double {
        TableSlot* s = openSlot(handle);
        if (!s)
            return -1.0;
        return getDouble(*s, field);
    });
}

int32_t PDB_GetFieldLen(int32_t handle, int32_t field)
{
    return onTable(handle, [&](TableSlot& s) -> int32_t {
        const Field* f = fieldOf(s, field);
        return f ? int32_t(f->length) : 0;
    });
}

int32_t PDB_GetFieldName(int32_t handle, int32_t field, char* buffer)
{
    return onTable(handle, [&](TableSlot& s) -> int32_t {
        const Field* f = fieldOf(s, field);
        if (!f) {
            if (buffer)
                buffer[0] = '\0';
            return kInvalidFieldNo;
        }
        if (buffer)
            std::snprintf(buffer, 11, "%s", f->name.c_str());
        return 0;
    });
}

int32_t PDB_GetFieldType(int32_t handle, int32_t field)
{
    return onTable(handle, [&](TableSlot& s) -> int32_t {
        const Field* f = fieldOf(s, field);
        return f ? int32_t(static_cast<unsigned char>(f->type)) : 0;
    });
}

int32_t PDB_PutField(int32_t handle, int32_t field, const char* text)
{
    return onTable(handle, [&](TableSlot& s) -> int32_t {
        const Field* f = fieldOf(s, field);
        if (!f)
            return kInvalidFieldNo;
        const char* t = text ? text : "";
        const int32_t rc = setFieldText(s, *f, t, std::strlen(t));
        if (rc == kOk)
            s.dirty = true;
        return rc;
    });
}

int32_t PDB_PutDoubleField(int32_t handle, int32_t field, double value)
{
    return onTable(handle, [&](TableSlot& s) -> int32_t {
        const Field* f = fieldOf(s, field);
        if (!f)
            return kInvalidFieldNo;
        const int32_t rc = setFieldDouble(s, *f, value);
        if (rc == kOk)
            s.dirty = true;
        return rc;
    });
}

int32_t PDB_GETJulianDays(int32_t handle, const char* date)
{
    return guard(0, [&]() -> int32_t {
        if (!openSlot(handle) || !date)
            return 0;
        int64_t day;
        if (!parseDate8(date, strnlen(date, 8), day))
            return 0;
        return int32_t(day);
    });
}

// ---- Searches ----------------------------------------------------------------

int32_t PDB_Find(int32_t handle, char* text, int32_t field, int32_t flags)
{
    return guardOn<int32_t>(handle, kNoMemory, [&]() -> int32_t {
        TableSlot* s = openSlot(handle);
        if (!s)
            return kBadType;
        if (!text)
            return kNoHandle;
        // A search from the start reads the file as it is now.
        if (flags & PDB_FIND_FROM_START)
            if (const int32_t rc = follow(*s); rc != kOk)
                return rc;
        const uint32_t count = s->table->count();
        if (flags & PDB_FIND_FROM_START)
            s->findPosition = 1;
        if (s->findPosition > 0 && uint32_t(s->findPosition) > count)
            return kNoHandle;
        // Position 0 (no search started with flag 1 yet) names no record: -2.
        if (s->findPosition < 1)
            return kBadRange;
        if (gotoRecord(*s, uint32_t(s->findPosition)) != kOk)
            return kBadRange;
        const bool exact = flags & PDB_FIND_CASE;
        if (!exact)
            for (char* p = text; *p; ++p)
                *p = char(ansiLower(static_cast<unsigned char>(*p)));
        const size_t k = std::strlen(text);
        std::vector<const Field*> examined;
        if (flags & PDB_FIND_ALL) {
            // Every character field, the name among them.
            for (const Field& f : s->table->fields())
                if (f.type == 'C')
                    examined.push_back(&f);
        } else if (const Field* f = fieldOf(*s, field)) {
            if (f->type == 'C')
                examined.push_back(f);
        }
        char hay[255];
        for (;;) {
            if (!deleted(*s)) {
                for (const Field* f : examined) {
                    const size_t len = std::min<size_t>(f->length, 254);
                    std::memcpy(hay, s->buf.data() + f->offset, len);
                    if (!exact)
                        for (size_t i = 0; i < len; ++i)
                            hay[i] = char(ansiLower(static_cast<unsigned char>(hay[i])));
                    const bool match = (flags & PDB_FIND_PREFIX)
                        ? (k <= len && std::memcmp(hay, text, k) == 0)
                        : (k == 0 || (k <= len && memmem(hay, len, text, k) != nullptr));
                    if (match)
                        return kOk;
                }
            }
            ++s->findPosition;
            if (uint32_t(s->findPosition) > count)
                return kNoHandle;
            if (gotoRecord(*s, uint32_t(s->findPosition)) != kOk)
                return kNoHandle;
        }
    });
}

namespace {
// The digits of the number last asked for on this thread: a caller names a
// number by asking each book in turn, and its digits are taken once.
const std::string& digitsAsked(const char* number)
{
    thread_local std::string text, digits;
    const size_t len = std::strlen(number);
    if (text.size() != len || std::memcmp(text.data(), number, len) != 0) {
        digits = keepDigits(number, len);
        text.assign(number, len);
    }
    return digits;
}
} // namespace

int32_t PDB_FindNumberPHB(int32_t handle, const char* number)
{
    return onTable(handle, [&](TableSlot& s) -> int32_t {
        if (s.isExtern)
            return kBadType;
        if (s.type != PDB_TYPE_PHB_LIST && s.type != PDB_TYPE_PHB_NDX)
            return kNoNumberLookup;
        if (const int32_t rc = follow(s); rc != kOk)
            return rc;
        if (s.type == PDB_TYPE_PHB_LIST) {
            if (!s.numberList || !number)
                return kNotFound;
            if (const int32_t rc = flush(s); rc != kOk)
                return rc;
            const std::string& digits = digitsAsked(number);
            // A hit counts once the record it names holds the number, live.
            // One that does not is a list that does not match its table: it
            // is rebuilt, and asked once more.
            struct Asking {
                TableSlot& s;
                const std::string& digits;
                bool mismatch = false;
            } asking{s, digits};
            // One reference captured: the check is made without an allocation.
            const auto accept = [&asking](int32_t rec) {
                TableSlot& t = asking.s;
                if (rec < 1 || gotoLanded(t, uint32_t(rec)) != kOk || deleted(t)) {
                    asking.mismatch = true;
                    return false;
                }
                for (const std::string& n : numbersOf(t, t.buf.data()))
                    if (n == asking.digits)
                        return true;
                asking.mismatch = true;
                return false;
            };
            bool found = s.numberList->find(digits, accept);
            if (asking.mismatch) {
                if (const int32_t rc = rebuildNow(s); rc != kOk)
                    return rc;
                found = s.numberList->find(digits, accept);
            }
            return found ? kOk : kNotFound;
        }
        if (s.type == PDB_TYPE_PHB_NDX)
            return findNumberIndexed(s, number);
        return kNoNumberLookup;
    });
}

int32_t PDB_FindIndexPHB(int32_t handle, double key)
{
    return onTable(handle, [&](TableSlot& s) -> int32_t {
        if (s.isExtern)
            return kBadType;
        if (!s.primaryIndex || !std::isfinite(key))
            return kNotFound;
        if (const int32_t rc = follow(s); rc != kOk)
            return rc;
        return gotoKey(s, key);
    });
}

int32_t PDB_FindIndexE(int32_t handle, double key)
{
    return onTable(handle, [&](TableSlot& s) -> int32_t {
        const uint32_t count = s.table->count();
        if (count == 0)
            return kInvalidRecord;
        const Field& first = s.table->fields().front();
        for (uint32_t n = 1; n <= count; ++n) {
            const int32_t rc = gotoRecord(s, n);
            if (rc != kOk)
                return rc;
            if (parseNumber(s.buf.data() + first.offset, first.length) == key)
                return kOk;
        }
        return kEof;
    });
}

int32_t PDB_FindDateEZG(int32_t handle, double from, double to)
{
    return onTable(handle, [&](TableSlot& s) -> int32_t {
        if (s.isExtern)
            return kBadType;
        // A walk of a range reads the file as it is now.
        s.table->forgetReads();
        if (const int32_t rc = followDateTable(s, false); rc != kOk)
            return rc;
        if (s.table->count() == 0)
            return kBadRange;
        if (!s.dateIndex)
            return kNotFound;
        return dateWalk(s, from, to, true);
    });
}

int32_t PDB_FindNextDateEZG(int32_t handle, double from, double to)
{
    return onTable(handle, [&](TableSlot& s) -> int32_t {
        if (s.isExtern)
            return kBadType;
        if (!s.dateIndex)
            return kNotFound;
        return dateWalk(s, from, to, false);
    });
}

} // extern "C"
