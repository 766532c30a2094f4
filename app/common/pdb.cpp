/*
 * Binds the table store's PDB_ exports once, on first use, into a cached table of function
 * pointers, and runs every wrapper under one process-wide recursive lock. Plain calls go through
 * `locked`, which returns a per-call fallback code when binding failed. Writes on an open handle
 * go through `written`, which uses the file name recorded by Open to refuse a write while the
 * file's standing says it is being written, and to note the write as the program's own afterwards.
 * Init, Start and Exit share g_started, so that Start calls PDB_Init only once between exits.
 * ForgetBinding empties the cache, and the next call binds again.
 */
#include "pdb.h"

#include "common/auxiliary.h"
#include "common/keptcopy.h"
#include "platform/regularfile/regularfile.h"
#include "common/libload.h"

#include <QHash>

#include <memory>
#include <mutex>

namespace mirla::pdb {
namespace {

// ok is true only when every lookup below succeeded; otherwise every pointer is null, so callers
// test ok and never an individual pointer.
struct Exports {
    decltype(&PDB_Init) init = nullptr;
    decltype(&PDB_Exit) exit = nullptr;
    decltype(&PDB_Create) create = nullptr;
    decltype(&PDB_Open) open = nullptr;
    decltype(&PDB_Close) close = nullptr;
    decltype(&PDB_PackDatabase) pack = nullptr;
    decltype(&PDB_GetFirstRecord) first = nullptr;
    decltype(&PDB_GetNextRecord) next = nullptr;
    decltype(&PDB_GetLastRecord) last = nullptr;
    decltype(&PDB_GetRecord) getRecord = nullptr;
    decltype(&PDB_GetCurRecNo) curRecNo = nullptr;
    decltype(&PDB_RecordDeleted) recordDeleted = nullptr;
    decltype(&PDB_GetNumRecords) numRecords = nullptr;
    decltype(&PDB_GetRecordPHB) getPhb = nullptr;
    decltype(&PDB_PutRecordPHB) putPhb = nullptr;
    decltype(&PDB_PutField) putField = nullptr;
    decltype(&PDB_PutRecord) putRecord = nullptr;
    decltype(&PDB_DeleteRecord) deleteRecord = nullptr;
    decltype(&PDB_FindIndexPHB) findIndex = nullptr;
    decltype(&PDB_FindNumberPHB) findNumber = nullptr;
    decltype(&PDB_Find) find = nullptr;
    decltype(&PDB_TranslateError) translate = nullptr;
    decltype(&PDB_PutRecordEZG) putEzg = nullptr;
    decltype(&PDB_GetRecordEZG) getEzg = nullptr;
    decltype(&PDB_UpdateRecordEZG) updateEzg = nullptr;
    decltype(&PDB_FindDateEZG) findDate = nullptr;
    decltype(&PDB_FindNextDateEZG) findNextDate = nullptr;
    decltype(&PDB_GETJulianDays) julian = nullptr;
    decltype(&PDB_FollowChanges) followChanges = nullptr;
    bool ok = false;
};

// The cached exports plus whether a bind was attempted; kept in a function-local static so it
// exists before any first call.
struct Binding {
    Exports fns;
    bool tried = false;
};

Binding& binding()
{
    static Binding b;
    return b;
}

// Must run under storeLock, because tried and fns are read and written without a lock of their
// own. Every lookup is by exact export name.
const Exports& fns()
{
    Binding& b = binding();
    if (b.tried)
        return b.fns;
    // Set before binding, so a failed attempt is not repeated on every call; only ForgetBinding
    // allows another try.
    b.tried = true;
    Exports e;
    try {
        BoundLibrary& l = modTabstore::Library();
        e.init = l.function<decltype(e.init)>("PDB_Init");
        e.exit = l.function<decltype(e.exit)>("PDB_Exit");
        e.create = l.function<decltype(e.create)>("PDB_Create");
        e.open = l.function<decltype(e.open)>("PDB_Open");
        e.close = l.function<decltype(e.close)>("PDB_Close");
        e.pack = l.function<decltype(e.pack)>("PDB_PackDatabase");
        e.first = l.function<decltype(e.first)>("PDB_GetFirstRecord");
        e.next = l.function<decltype(e.next)>("PDB_GetNextRecord");
        e.last = l.function<decltype(e.last)>("PDB_GetLastRecord");
        e.getRecord = l.function<decltype(e.getRecord)>("PDB_GetRecord");
        e.curRecNo = l.function<decltype(e.curRecNo)>("PDB_GetCurRecNo");
        e.recordDeleted = l.function<decltype(e.recordDeleted)>("PDB_RecordDeleted");
        e.numRecords = l.function<decltype(e.numRecords)>("PDB_GetNumRecords");
        e.getPhb = l.function<decltype(e.getPhb)>("PDB_GetRecordPHB");
        e.putPhb = l.function<decltype(e.putPhb)>("PDB_PutRecordPHB");
        e.putField = l.function<decltype(e.putField)>("PDB_PutField");
        e.putRecord = l.function<decltype(e.putRecord)>("PDB_PutRecord");
        e.deleteRecord = l.function<decltype(e.deleteRecord)>("PDB_DeleteRecord");
        e.findIndex = l.function<decltype(e.findIndex)>("PDB_FindIndexPHB");
        e.findNumber = l.function<decltype(e.findNumber)>("PDB_FindNumberPHB");
        e.find = l.function<decltype(e.find)>("PDB_Find");
        e.translate = l.function<decltype(e.translate)>("PDB_TranslateError");
        e.putEzg = l.function<decltype(e.putEzg)>("PDB_PutRecordEZG");
        e.getEzg = l.function<decltype(e.getEzg)>("PDB_GetRecordEZG");
        e.updateEzg = l.function<decltype(e.updateEzg)>("PDB_UpdateRecordEZG");
        e.findDate = l.function<decltype(e.findDate)>("PDB_FindDateEZG");
        e.findNextDate = l.function<decltype(e.findNextDate)>("PDB_FindNextDateEZG");
        e.julian = l.function<decltype(e.julian)>("PDB_GETJulianDays");
        e.followChanges = l.function<decltype(e.followChanges)>("PDB_FollowChanges");
        e.ok = true;
    } catch (const LibraryError&) {
        // Drops the pointers bound before the failing lookup, so a partial binding never leaves
        // some exports usable and ok false.
        e = Exports{};
    }
    b.fns = e;
    return b.fns;
}

// File names reach the store as UTF-8 bytes.
QByteArray fileName(const QString& file) { return file.toUtf8(); }

// The table store keeps state for all its handles and no lock of its own;
// the call engine writes the call log while the windows read and write
// tables. Each call into it runs alone; none waits on anything but the
// table work of another.
std::recursive_mutex& storeLock()
{
    // Recursive because Create, Close, PackDatabase and the others take the lock and then call
    // `locked`, which takes it again on the same thread.
    static std::recursive_mutex lock;
    return lock;
}
using Held = std::lock_guard<std::recursive_mutex>;

// One call into the store, alone; `fail` while the library is missing.
template <auto Member, typename... Args> std::int32_t locked(std::int32_t fail, Args... args)
{
    const Held held(storeLock());
    const Exports& f = fns();
    // Each wrapper chooses its own fallback: -1 for most calls, 0 for RecordDeleted and
    // GETJulianDays, -10 for Find.
    return f.ok ? (f.*Member)(args...) : fail;
}

// The file each open handle reads, as its opener named it (under the
// store's lock).
QHash<std::int32_t, QString>& openFiles()
{
    static QHash<std::int32_t, QString> files;
    return files;
}

// The table store code for a write that found the file changed and wrote
// nothing.
constexpr std::int32_t kTableChanged = -5;

// One write into an open table, alone: refused as a changed file while
// another program writes the file (its caller follows the file and the
// write waits, as for a file the store finds changed), and the file as the
// write left it noted as the program's own, also where the store took a
// refused write back. A file the store found changed or put in another's
// place was not written.
template <auto Member, typename... Args> std::int32_t written(std::int32_t h, Args... args)
{
    const Held held(storeLock());
    const Exports& f = fns();
    if (!f.ok)
        return -1;
    // An unknown handle gives an empty name, which skips both the refusal check and the note
    // below.
    const QString file = openFiles().value(h);
    // Refused before the store is called, with the same code the store gives for a changed file,
    // so callers handle both cases on one path.
    if (!file.isEmpty() && BeingWritten(StandingOf(file, kTableStillMs)))
        return kTableChanged;
    // The file's identity before the write; if the file is put in another's place during the
    // write, the identities differ and nothing is noted.
    const files::FileId before = files::IdOf(fileName(file).constData());
    const std::int32_t rc = (f.*Member)(h, args...);
    // Any result other than kTableChanged is noted, including other error codes, provided the
    // identity was known and is unchanged.
    if (rc != kTableChanged && !file.isEmpty() && before.known && files::IdOf(fileName(file).constData()) == before)
        NoteOwnChange(file);
    return rc;
}

} // namespace

void SetLibraryFolder(const QString& folder) { modTabstore::SetLibraryFolder(folder); }

// Only the cached pointers are reset; g_started keeps its value.
void ForgetBinding()
{
    const Held held(storeLock());
    Binding& b = binding();
    b.fns = Exports{};
    b.tried = false;
}

bool Available()
{
    const Held held(storeLock());
    return fns().ok;
}

namespace {
// Under the store's lock.
bool g_started = false;
} // namespace

std::int32_t Init()
{
    const Held held(storeLock());
    const Exports& f = fns();
    if (!f.ok)
        throw LibraryError("tabstore.so: library or export missing");
    g_started = true;
    return f.init();
}

// The lock is released before Init, which takes it again. For example, the call log's Start calls
// PDB_Init, and a phonebook's later Start returns 0 without calling it.
std::int32_t Start()
{
    {
        const Held held(storeLock());
        if (g_started && fns().ok)
            return 0;
    }
    return Init();
}

// g_started is cleared even when the library is missing (-1), so the next Start always goes
// through Init.
std::int32_t Exit()
{
    const Held held(storeLock());
    g_started = false;
    const Exports& f = fns();
    return f.ok ? f.exit() : -1;
}

std::int32_t Create(const QString& file, std::int32_t overwrite, std::int32_t type)
{
    const Held held(storeLock());
    const std::int32_t rc = locked<&Exports::create>(-1, fileName(file).constData(), overwrite, type);
    if (rc == 0)
        NoteOwnChange(file);
    return rc;
}

// On success the handle's file is recorded for the checks in `written`; a failed open records
// nothing.
std::int32_t Open(std::int32_t& handle, const QString& file, std::int32_t type)
{
    const Held held(storeLock());
    if (!fns().ok) {
        handle = 0;
        return -1;
    }
    const std::int32_t rc = fns().open(&handle, fileName(file).constData(), type);
    if (rc == 0) {
        openFiles().insert(handle, file);
        NoteOpened(file, kTableStillMs);
    }
    return rc;
}

// The mapping is removed before the store call, so it is dropped even when PDB_Close fails.
std::int32_t Close(std::int32_t h)
{
    const Held held(storeLock());
    openFiles().remove(h);
    return locked<&Exports::close>(-1, h);
}
std::int32_t FollowChanges() { return locked<&Exports::followChanges>(-1); }
std::int32_t PackDatabase(const QString& file)
{
    const Held held(storeLock());
    const std::int32_t rc = locked<&Exports::pack>(-1, fileName(file).constData());
    if (rc == 0)
        NoteOwnChange(file);
    return rc;
}
std::int32_t GetFirstRecord(std::int32_t h) { return locked<&Exports::first>(-1, h); }
std::int32_t GetNextRecord(std::int32_t h) { return locked<&Exports::next>(-1, h); }
std::int32_t GetLastRecord(std::int32_t h) { return locked<&Exports::last>(-1, h); }
std::int32_t GetRecord(std::int32_t h, std::int32_t n) { return locked<&Exports::getRecord>(-1, h, n); }
std::int32_t GetCurRecNo(std::int32_t h) { return locked<&Exports::curRecNo>(-1, h); }
std::int32_t RecordDeleted(std::int32_t h) { return locked<&Exports::recordDeleted>(0, h); }
std::int32_t GetNumRecords(std::int32_t h, std::int32_t all) { return locked<&Exports::numRecords>(-1, h, all); }
std::int32_t GetRecordPHB(std::int32_t h, PHB_RECORD* r) { return locked<&Exports::getPhb>(-1, h, r); }
std::int32_t PutRecordPHB(std::int32_t h, PHB_RECORD* r) { return written<&Exports::putPhb>(h, r); }
// A plain locked call: no check of the file's standing and no note of an own change.
std::int32_t PutField(std::int32_t h, std::int32_t field, const char* text)
{
    return locked<&Exports::putField>(-1, h, field, text);
}
std::int32_t PutRecord(std::int32_t h, std::int32_t n) { return written<&Exports::putRecord>(h, n); }
std::int32_t DeleteRecord(std::int32_t h) { return written<&Exports::deleteRecord>(h); }
std::int32_t FindIndexPHB(std::int32_t h, double key) { return locked<&Exports::findIndex>(-1, h, key); }
std::int32_t FindNumberPHB(std::int32_t h, const char* number) { return locked<&Exports::findNumber>(-1, h, number); }
// -10 is returned when the library is missing; text may be changed in place by the store.
std::int32_t Find(std::int32_t h, char* text, std::int32_t field, std::int32_t flags)
{
    return locked<&Exports::find>(-10, h, text, field, flags);
}

std::int32_t PutRecordEZG(std::int32_t h, EZG_RECORD* r) { return written<&Exports::putEzg>(h, r); }
std::int32_t GetRecordEZG(std::int32_t h, EZG_RECORD* r) { return locked<&Exports::getEzg>(-1, h, r); }
std::int32_t UpdateRecordEZG(std::int32_t h, const EZG_RECORD* r, std::int32_t n)
{
    return written<&Exports::updateEzg>(h, r, n);
}
std::int32_t FindDateEZG(std::int32_t h, double from, double to) { return locked<&Exports::findDate>(-1, h, from, to); }
std::int32_t FindNextDateEZG(std::int32_t h, double from, double to)
{
    return locked<&Exports::findNextDate>(-1, h, from, to);
}
std::int32_t GETJulianDays(std::int32_t h, const char* date) { return locked<&Exports::julian>(0, h, date); }

// Always returns text: a missing library gives "Error: n", for example "Error: -5".
QString ErrorText(std::int32_t code)
{
    const Held held(storeLock());
    if (!fns().ok)
        return QStringLiteral("Error: ") + QString::number(code);
    // The buffer is zero-filled and its last byte forced to 0, so a translation that fills all 200
    // bytes still ends within the buffer; the text is read as Latin-1.
    char buffer[200] = {};
    fns().translate(code, buffer);
    buffer[sizeof buffer - 1] = 0;
    return QString::fromLatin1(buffer);
}

} // namespace mirla::pdb
