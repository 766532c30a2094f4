#include "ezgdb.h"

#include "ezgtable.h"
#include "common/formatservice.h"
#include "oldcallrecord.h"

#include "common/appendfile.h"
#include "common/bookviews.h"
#include "common/codec.h"
#include "common/inifile.h"
#include "common/keptcopy.h"
#include "common/language.h"
#include "common/log.h"
#include "common/numbers.h"
#include "common/oldimport.h"
#include "common/paths.h"
#include "common/prompt.h"
#include "common/services.h"
#include "common/settings.h"
#include "common/uithread.h"
#include "common/wholefile.h"
#include "common/writenotice.h"
#include "config/configview.h"
#include "regularfile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>

#include <algorithm>
#include <array>
#include <atomic>
#include <charconv>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <optional>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

using namespace mirla::calllog;

namespace modEZGDB {
namespace {

const QString kDebug = QStringLiteral("debug.txt");
// The call log could not be read and was started anew beside a copy.
constexpr int kStartedAnew = 1341;
// How long a call log changed by another program must stand still before
// the program writes it again or judges it: another program writing it over
// in place (cp, a restore from a slow share, a sync tool) empties or cuts it
// first and writes the copy in pieces, and whatever the program wrote or
// put in its place meanwhile would be written over or lose the copy. A
// start and the first write that meets it wait for it (at most that long);
// a call's record meeting a file still written then waits in the call
// journal.
constexpr int kStillMs = mirla::kTableStillMs;
// How long a file another program is writing is waited for where it is met
// first while the program runs.
constexpr int kFirstMeetingMs = 300;
// The call log is cut short: calls at its end are missing; a copy is kept.
constexpr int kCutShort = 1304;
// The call log's header counted fewer calls than it holds; a copy is kept.
constexpr int kCountedShort = 1380;
// The file of the earlier product's calls could not be read to its end
// (text 601, the file, then text 603 and how many of its calls are in).
constexpr int kCannotRead = 601;
constexpr int kCallsTakenSoFar = 603;
const QString kOldFile = QStringLiteral("Lumafon_nw.dat");
// A row of a list no longer names the call it shows: nothing was done.
constexpr int kRowsGone = 1386;

std::int32_t g_handle = 0;
// The file the handle has open: another one put in its place while the
// program runs is opened instead by the next write.
mirla::files::FileId g_opened;
// The file in the table's place changed and another program still writes
// it: the handle only reads until it stood still and is opened again.
bool g_writing = false;
// The file as this program's own open or last write left it
// (mirla::FileStamp): any other stamp is another program's change.
QByteArray g_seen;
// Its header as opened: the count, the header's and the record's length.
struct Layout {
    qint64 count = -1;
    qint64 header = 0;
    qint64 record = 0;
} g_layout;
QString g_logFolder;
std::array<QString, 10> g_stateTexts;
Environment g_env;

// The call engine writes and counts records while a window fills a list
// from the same handle: the table's cursor and the state above are shared.
// Every public function takes this lock for its table work; what a window
// or a box does with the result waits until the lock is given back, so the
// engine never waits for a window.
std::recursive_mutex g_lock;
thread_local int t_depth = 0;
// What the thread does once it gives the lock back: a box to show, the
// main window's list to refresh.
thread_local std::vector<std::function<void()>> t_afterRelease;

class Locked {
public:
    Locked()
    {
        g_lock.lock();
        ++t_depth;
    }
    ~Locked()
    {
        if (--t_depth > 0) {
            g_lock.unlock();
            return;
        }
        std::vector<std::function<void()>> after = std::exchange(t_afterRelease, {});
        g_lock.unlock();
        for (auto& work : after)
            work();
    }
    Locked(const Locked&) = delete;
    Locked& operator=(const Locked&) = delete;
};

void afterRelease(std::function<void()> work)
{
    if (t_depth > 0)
        t_afterRelease.push_back(std::move(work));
    else
        work();
}

// A box shown once the lock is given back, as the caller would have shown
// it now (a caller that asks nothing still asks nothing then).
void tellUser(const QString& text, mirla::PromptButtons buttons, mirla::PromptIcon icon = mirla::PromptIcon::None)
{
    afterRelease([text, buttons, icon, quiet = mirla::NoticesOnlyActive()] {
        std::optional<mirla::NoticesOnly> notices;
        if (quiet)
            notices.emplace();
        mirla::prompt().message(text, buttons, icon);
    });
}

void log(const QString& text) { Log_Modul::WriteLog(kDebug, text); }

CurrentCallInfo currentCall() { return g_env.currentCall ? g_env.currentCall() : CurrentCallInfo{}; }

QString msnName(const QString& msn)
{
    if (g_env.msnName)
        return g_env.msnName(msn);
    // Configuration 1 as the calls read it: a record is written on the engine.
    if (const auto first = mirla::config::Config1()) {
        QString shown = msn;
        return mirla::config::msnName(first.get(), shown, false);
    }
    return msn.trimmed().isEmpty() ? modLanguage::GetLangString(5160) : msn.trimmed();
}

QString nameForNumber(const QString& number)
{
    if (g_env.nameForNumber)
        return g_env.nameForNumber(number);
    if (mirla::Services().phonebooks)
        return Num_module::NameForNumber(number);
    return Num_module::AddAreaCode(number.trimmed());
}

QString stripProvider(const QString& number, QString& provider)
{
    if (g_env.stripProvider)
        return g_env.stripProvider(number, provider);
    // Records are written by the call engine: it reads the carriers as the
    // books last published them, never a book or a window.
    return mirla::bookviews::StripCarrier(number, provider);
}

QString soundPath(const QString& name)
{
    if (g_env.soundPath)
        return g_env.soundPath(name);
    if (auto* calls = mirla::Services().callHandling)
        return calls->getSoundPath(name);
    if (QDir::isAbsolutePath(name))
        return name;
    return QDir::current().filePath(QStringLiteral("sound/") + name);
}

// The length of the first n bytes of a text slot without the blanks that
// pad it to its field's width. Most of a long field (a message file's) is
// padding, passed a word at a time.
std::size_t unpadded(const char* text, std::size_t n)
{
    constexpr std::uint64_t kBlanks = 0x2020202020202020ULL;
    for (std::uint64_t word = 0; n >= sizeof word; n -= sizeof word) {
        std::memcpy(&word, text + n - sizeof word, sizeof word);
        if (word != kBlanks)
            break;
    }
    while (n > 0 && text[n - 1] == ' ')
        --n;
    return n;
}

// An ASCII character a text's trimming cuts (a blank or a control from tab
// to carriage return): the same in every code page.
bool asciiBlank(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// A text slot of a record: cut at its first NUL (or its width), trimmed.
QString readSlot(const char* slot, std::size_t size)
{
    std::size_t n = unpadded(slot, ::strnlen(slot, size));
    // The file pads a text to its field's width: the ASCII blanks around it
    // are cut from the bytes, before a text is made of them (they are the
    // same characters in the code page, whose trimming would cut them too).
    std::size_t from = 0;
    while (n > from && asciiBlank(slot[n - 1]))
        --n;
    while (from < n && asciiBlank(slot[from]))
        ++from;
    const QByteArrayView bytes(slot + from, static_cast<qsizetype>(n - from));
    bool ascii = true;
    for (const char c : bytes)
        ascii = ascii && static_cast<unsigned char>(c) < 0x80;
    // Plain ASCII (numbers, most file names) reads the same in every code
    // page and has no blank left at its ends; other texts may end in a
    // character that trims as a blank too (a no-break space).
    return ascii ? QString::fromLatin1(bytes) : mirla::codec::fromAnsi(bytes).trimmed();
}

// Whether the slot reads as "" (readSlot), told from its bytes where they are
// blanks or ASCII, without making its text.
bool slotEmpty(const char* slot, std::size_t size)
{
    const std::size_t n = unpadded(slot, ::strnlen(slot, size));
    for (std::size_t i = 0; i < n; ++i) {
        const char c = slot[i];
        if (asciiBlank(c))
            continue;
        return static_cast<unsigned char>(c) < 0x80 ? false : readSlot(slot, size).isEmpty();
    }
    return true;
}

// Writes the text trimmed and NUL-ended into a slot, cut to the slot.
void writeSlot(char* slot, std::size_t size, const QString& text)
{
    const QByteArray bytes = mirla::codec::toAnsi(text.trimmed());
    std::memset(slot, 0, size);
    std::memcpy(slot, bytes.constData(), std::min<std::size_t>(size, static_cast<std::size_t>(bytes.size())));
}

// Reads h:mm:ss with hours 0-23 and minutes and seconds 0-59; -1 otherwise.
int readTimeOfDay(const QString& text)
{
    const QStringList parts = text.split(QLatin1Char(':'));
    if (parts.size() != 3)
        return -1;
    int v[3];
    for (int i = 0; i < 3; ++i) {
        const QString& p = parts.at(i);
        if (p.isEmpty() || p.size() > 2)
            return -1;
        for (QChar c : p)
            if (c < QLatin1Char('0') || c > QLatin1Char('9'))
                return -1;
        v[i] = p.toInt();
    }
    if (v[0] > 23 || v[1] > 59 || v[2] > 59)
        return -1;
    return v[0] * 3600 + v[1] * 60 + v[2];
}

// The leading number of a text with "." as decimal separator (blanks before
// it skipped); 0 when it has none.
double leadingValue(const QString& text)
{
    qsizetype i = 0;
    while (i < text.size() && text.at(i).isSpace())
        ++i;
    QString digits;
    if (i < text.size() && (text.at(i) == QLatin1Char('-') || text.at(i) == QLatin1Char('+')))
        digits += text.at(i++);
    bool point = false;
    for (; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
            digits += c;
        else if (c == QLatin1Char('.') && !point) {
            point = true;
            digits += c;
        } else
            break;
    }
    bool ok = false;
    const double v = digits.toDouble(&ok);
    return ok && std::isfinite(v) ? v : 0.0;
}

// Walks the live records of the whole days from..to (plus the first moment
// of the day after to) in DT order. The table store's code of the range's
// first look: -5 when the file changed in place so that the handle cannot
// read it (emptied, cut short, another header).
template <typename Fn> std::int32_t forRange(double from, double to, Fn&& fn)
{
    const double lo = std::floor(from);
    const double hi = std::floor(to) + 1.0;
    EZG_RECORD rec;
    const std::int32_t first = table::FindDateEZG(g_handle, lo, hi);
    for (std::int32_t rc = first; rc == 0; rc = table::FindNextDateEZG(g_handle, lo, hi)) {
        std::memset(&rec, 0, sizeof rec);
        const std::int32_t n = table::GetCurRecNo(g_handle);
        if (table::GetRecordEZG(g_handle, &rec) != 0)
            continue;
        fn(n, rec);
    }
    return first;
}

constexpr std::int32_t kTableChanged = -5;
void reopen(const QString& why);
// A write refused because another program still writes the file.
constexpr std::int32_t kBeingWritten = -6;
bool reopenWhenStill(const QString& why);

bool followReplaced();

// A list fill's records of the days from..to, read under the lock: the
// names, texts and the list itself are made after it is given back.
std::vector<std::pair<std::int32_t, EZG_RECORD>> recordsOf(double from, double to, bool& open)
{
    std::vector<std::pair<std::int32_t, EZG_RECORD>> records;
    const Locked locked;
    // Room for as many as the last fill took, up to a busy month's calls
    // (a megabyte): the view asked again does not grow it step by step.
    static std::size_t lastCount = 0; // under the lock
    records.reserve(std::min<std::size_t>(lastCount, 4096));
    // The list shows the file as it is now, as a write would find it.
    followReplaced();
    open = g_handle != 0;
    const auto take = [&](std::int32_t n, const EZG_RECORD& rec) { records.emplace_back(n, rec); };
    if (open && forRange(from, to, take) == kTableChanged &&
        reopenWhenStill(
            QStringLiteral(" was emptied, cut short or written over while the program ran; opened again"))) {
        // Changed in place between that look and the walk.
        open = g_handle != 0;
        if (open)
            forRange(from, to, take);
    }
    lastCount = records.size();
    return records;
}

bool readRecord(std::int32_t n, EZG_RECORD& rec)
{
    std::memset(&rec, 0, sizeof rec);
    return table::GetRecord(g_handle, n) == 0 && table::GetRecordEZG(g_handle, &rec) == 0;
}

// What a list row keeps of its call to know it again: the number, the
// start (day, moment and time text), the message file, the MSN and the
// direction. Another call put at the same record number differs in them.
QByteArray callOf(const EZG_RECORD& rec)
{
    // Made for every row of a fill: written into one buffer that holds the
    // longest, numbers as the shortest text that reads back as the same
    // value (no locale, no temporaries), which tells any two values apart.
    constexpr char kEnd = '\x1f';
    constexpr std::size_t kNumber = 32;
    char text[sizeof rec.RUFNUMMER + sizeof rec.TIME + sizeof rec.FILE + sizeof rec.MSN + 3 * kNumber + 6];
    char* at = text;
    // As the file stores the text: the blanks that pad it to its field's
    // width are no part of it (a slot emptied here reads back as blanks).
    const auto slot = [&](const char* field, std::size_t size) {
        const std::size_t n = unpadded(field, ::strnlen(field, size));
        std::memcpy(at, field, n);
        at += n;
        *at++ = kEnd;
    };
    const auto number = [&](auto value) { at = std::to_chars(at, at + kNumber, value).ptr; };
    slot(rec.RUFNUMMER, sizeof rec.RUFNUMMER);
    number(rec.DATE);
    *at++ = kEnd;
    number(rec.DT);
    *at++ = kEnd;
    slot(rec.TIME, sizeof rec.TIME);
    slot(rec.FILE, sizeof rec.FILE);
    slot(rec.MSN, sizeof rec.MSN);
    number(rec.ORGINAT);
    return QByteArray(text, at - text);
}

QString numberForDisplay(const EZG_RECORD& rec)
{
    QString number = readSlot(rec.RUFNUMMER, sizeof rec.RUFNUMMER);
    if (number.isEmpty())
        number = QStringLiteral("extern");
    return Num_module::AddAreaCode(number);
}

QString settingsFile()
{
    const QString f = CallSettings()->SettingsFile;
    return f.isEmpty() ? QDir::current().filePath(QStringLiteral("Mirla.ini")) : f;
}

mirla::oldimport::Mark importMark() { return {settingsFile(), QStringLiteral("EZG"), QStringLiteral("AltImportDone")}; }

// While an import runs, the number of records the table held before it: a
// start after an import that was cut off (a kill, a failed append) knows
// which records that import already wrote and resumes behind them.
const QString kImportBase = QStringLiteral("AltImportBase");
// How many of the file's records an import stopped by a refused append had
// written; calls logged later in that run make the table's count no guide.
const QString kImportCount = QStringLiteral("AltImportCount");

QString tableFile() { return g_logFolder + QStringLiteral("MirlaLog.dbf"); }

// The import to come or under way (under the lock): the table's count
// before it and how many of its records the table holds now (of this run
// and of one cut off earlier). -1: no import is followed.
std::int32_t g_importBase = -1;
std::int32_t g_importHeld = 0;
bool g_importRunning = false;
// The import's own thread, and its stop (the program's end).
std::mutex g_importThreadLock;
std::thread g_importThread;
std::atomic<bool> g_importStop{false};

// Under the lock: a record the import did not write (a call's, another
// program's) moves the import's base on at once, in the settings, so that
// a start after a kill does not take it for one of the import's and pass
// over one of the file's calls.
void followImportMark()
{
    if (g_importBase < 0 || g_handle == 0)
        return;
    const std::int32_t now = table::GetNumRecords(g_handle, 1);
    if (now < 0 || now == g_importBase + g_importHeld)
        return;
    g_importBase = now - g_importHeld;
    if (g_importBase < 0 || !mirla::ini::writeInt(settingsFile(), importMark().section, kImportBase, g_importBase))
        log(QStringLiteral("SEZGDB_ImportAlt: cannot keep how far the import came in ") + settingsFile());
}

// Under the lock, the table open: the mark of an import to come or cut off
// earlier taken up, so that every record written before the import goes
// on (the calls the start takes up, the first calls) moves it. A count
// left by a stopped import is turned into a mark counted from the table as
// it is now, so a kill from here on goes on from the same place. False
// when the mark cannot be written: then no import may start, since a kill
// would later double it.
bool takeUpImportMark()
{
    if (g_importBase >= 0)
        return true;
    const QString ini = settingsFile();
    const QString section = importMark().section;
    const std::int32_t records = table::GetNumRecords(g_handle, 1);
    std::int32_t base = mirla::ini::readInt(ini, section, kImportBase, -1);
    const std::int32_t imported = mirla::ini::readInt(ini, section, kImportCount, -1);
    const bool counted = imported >= 0 && imported <= records;
    if (counted || base < 0 || base > records) {
        base = counted ? records - imported : records;
        if (records < 0 || !mirla::ini::writeInt(ini, section, kImportBase, base))
            return false;
        if (counted)
            mirla::ini::deleteKey(ini, section, kImportCount);
    }
    g_importBase = base;
    g_importHeld = records - base;
    return true;
}

void stopImport()
{
    const std::lock_guard<std::mutex> l(g_importThreadLock);
    if (!g_importThread.joinable())
        return;
    g_importStop = true;
    g_importThread.join();
    g_importStop = false;
}

void appendFailed(const QString& who, std::int32_t code)
{
    mirla::writenotice::WriteFailed(tableFile(),
                                    who + QStringLiteral(": append failed: ") + mirla::pdb::ErrorText(code));
}

// After this program's own write of the table (`code` the store's answer):
// the file as it left it, also where a failed write was taken back. A write
// the store refused because the file changed meanwhile wrote nothing.
void wroteHere(std::int32_t code)
{
    if (code != kTableChanged && code != kBeingWritten)
        g_seen = mirla::FileStamp(tableFile());
}

// Rewrites record n in place; a rewrite the table refuses is logged and told
// as a refused append is, and false is returned.
bool rewritten(const QString& who, const EZG_RECORD& rec, std::int32_t n)
{
    const std::int32_t code = table::UpdateRecordEZG(g_handle, &rec, n);
    wroteHere(code);
    if (code != 0)
        mirla::writenotice::WriteFailed(tableFile(),
                                        who + QStringLiteral(": record ") + QString::number(n) +
                                            QStringLiteral(" not rewritten: ") + mirla::pdb::ErrorText(code));
    return code == 0;
}

// The calls whose message this program deleted, by record number and the
// call as the rows read it before, with the call as the record holds it
// since. A row read before the deletion (the other window's, the remote
// query's) still names that call; a change another program made is not
// among them.
QHash<QByteArray, QByteArray> g_messageDeletedHere;

QByteArray deletedHereKey(std::int32_t n, const QByteArray& call) { return QByteArray::number(n) + '\x1e' + call; }

// Whether record n, holding `now`, is the call a row read as `was`: the
// same, or that call with the message this program deleted.
bool sameCall(std::int32_t n, const QByteArray& was, const QByteArray& now)
{
    if (was == now)
        return true;
    const auto it = g_messageDeletedHere.constFind(deletedHereKey(n, was));
    return it != g_messageDeletedHere.cend() && *it == now;
}

// Empties record n's link to its message, then removes the file (a regular
// file only). The link goes first: a record that keeps naming a file
// removed would offer a message that is gone, while a file kept behind a
// refused rewrite is still the call's message. False when the rewrite was
// refused (logged and told).
bool deleteMessage(const QString& who, EZG_RECORD& rec, std::int32_t n)
{
    const QString file = readSlot(rec.FILE, sizeof rec.FILE);
    if (file.isEmpty())
        return true;
    const QByteArray was = callOf(rec);
    std::memset(rec.FILE, 0, sizeof rec.FILE);
    if (!rewritten(who, rec, n))
        return false;
    g_messageDeletedHere.insert(deletedHereKey(n, was), callOf(rec));
    const QString path = soundPath(file);
    // A FILE naming a folder must never remove one.
    if (QFileInfo(path).isFile())
        QFile::remove(path);
    return true;
}

mirla::files::FileId idOf(const QString& file) { return mirla::files::IdOf(QFile::encodeName(file).constData()); }

// Opens the table and reads the record count its header holds (-1 when it
// cannot be read), under a shared lock on the file, so that an append of
// another copy of the program (which holds the lock) does not fall between
// the two. Notes which file the handle has open.
std::int32_t openCounted(std::int32_t& handle, const QString& file, qint64& headerCount)
{
    headerCount = -1;
    g_layout = {};
    const int fd = mirla::files::OpenRegular(QFile::encodeName(file).constData(), O_RDONLY | O_NONBLOCK);
    g_opened = fd >= 0 ? mirla::files::IdOf(fd) : idOf(file);
    if (fd >= 0) {
        // An append holds the lock for a moment; one held longer is not
        // waited for.
        for (int tries = 0; tries < 200 && ::flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK; ++tries)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    const std::int32_t rc = table::Open(handle, file, PDB_TYPE_EZG);
    if (const mirla::TableHead head = mirla::ReadTableHead(fd);
        rc == 0 && head.state == mirla::TableHead::State::Read) {
        headerCount = head.count;
        g_layout = {head.count, head.header, head.record};
    }
    if (fd >= 0)
        ::close(fd); // lets go of the lock
    return rc;
}

enum class Count {
    Agrees,
    // One record past the count, which a journal of the call log says was
    // being appended when its run ended: the table store counts it, and the
    // journal finds its call written.
    KilledAppend,
    // Records past the count that no append of the program left: the header
    // lies. The table store counts them, so nothing is written over them.
    Short,
    // The header counts more records than the file holds: calls at its end
    // are missing.
    Cut,
};

Count countOf(std::int32_t handle, qint64 headerCount)
{
    const qint64 held = table::GetNumRecords(handle, 1);
    if (headerCount < 0 || held < 0 || held == headerCount)
        return Count::Agrees;
    if (held < headerCount)
        return Count::Cut;
    const bool noted =
        held == headerCount + 1 && g_env.appendUnderWay && g_env.appendUnderWay(static_cast<std::int32_t>(headerCount));
    return noted ? Count::KilledAppend : Count::Short;
}

// The record an append of the last run left past the header's count goes
// into the header's count on the disk before anything relies on it: the
// call's journal goes once the call log holds the call, and a start after
// that, with no journal to explain the record, would take the file for one
// whose header lies. Written back as it is, the record has the store write
// the count. False (logged and told as a refused write) when the disk
// refuses: the table is not used, so the journal stays for a later try.
bool countTakenUp(std::int32_t handle, const QString& file)
{
    const std::int32_t n = table::GetNumRecords(handle, 1);
    std::int32_t rc = table::GetRecord(handle, n);
    if (rc == 0)
        rc = table::PutRecord(handle, n);
    if (rc == 0 && mirla::SyncFile(QFile::encodeName(file)))
        return true;
    mirla::writenotice::WriteFailed(
        file,
        QStringLiteral("SEZGDB_Open: ") + file +
            QStringLiteral(": the record an interrupted append left is not counted: ") +
            (rc != 0 ? mirla::pdb::ErrorText(rc) : QString::fromLocal8Bit(std::strerror(errno))));
    table::Close(handle);
    return false;
}

// The table's new record reaches the disk before anything that relies on
// it (the note of the call in progress goes after it).
void syncToDisk()
{
    if (!mirla::SyncFile(QFile::encodeName(tableFile())))
        mirla::writenotice::WriteFailed(tableFile(),
                                        QStringLiteral("SEZGED_SaveEZGEintrag: ") + tableFile() +
                                            QStringLiteral(" not put on the disk: ") +
                                            QString::fromLocal8Bit(std::strerror(errno)));
}

// A copy of the table as it is, kept beside it (common/keptcopy.h).
using mirla::Kept;
Kept keepCopy(const QString& file, QString& copy) { return mirla::KeepCopy(file, copy); }

// The table store's answer for a file that is no call log it can read (no
// dBASE header, a header it cannot make sense of, fields missing): what
// the file holds cannot be used, whatever happens to it. Every other
// failure (no right to read it, a read error of the disk, too little
// memory) may pass and leaves the file as it is.
bool isDamaged(std::int32_t code)
{
    constexpr std::int32_t kNotATable = 108;
    constexpr std::int32_t kFieldMissing = -4;
    return code == kNotATable || code == kFieldMissing;
}

} // namespace

} // namespace modEZGDB

namespace mirla::calllog {
void SetEnvironment(const Environment& env)
{
    const modEZGDB::Locked locked;
    modEZGDB::g_env = env;
}
} // namespace mirla::calllog

namespace modEZGDB {

bool IsOpen()
{
    const Locked locked;
    return g_handle != 0;
}

QString UnusableTableText(const QString& file)
{
    return modLanguage::GetLangString(1302) + QStringLiteral("\r\n") + QDir::toNativeSeparators(file) +
        QStringLiteral("\r\n") + modLanguage::GetLangString(1340);
}

double Today() { return std::floor(mirla::DaysFromDateTime(mirla::clock().now())); }

namespace {

// Opens the table as a start does: creates the folder and the table where
// missing, keeps a table that cannot be read aside and starts anew, keeps a
// copy of one whose header's count disagrees with its records before
// anything is written, and tells the user. True when the table is open.
bool openTable()
{
    QString folder = QDir::currentPath();
    if (!folder.endsWith(QLatin1Char('/')))
        folder += QLatin1Char('/');
    folder += QStringLiteral("Log/");
    g_logFolder = folder;
    if (!QFileInfo(folder).isDir())
        Zadad30::CreateDirectory(folder);

    const QString file = folder + QStringLiteral("MirlaLog.dbf");
    std::int32_t handle = 0;
    // The run goes on without a call log; the file stays as it is.
    auto unusable = [&](const QString& why) {
        if (handle != 0)
            table::Close(handle);
        log(QStringLiteral("SEZGDB_Open: Open Database Failed ! ") + why);
        tellUser(UnusableTableText(file), mirla::PromptButtons::Ok, mirla::PromptIcon::Exclamation);
        g_handle = 0;
        return false;
    };
    qint64 headerCount = -1;
    // Another program writing the call log over in place (cp of a backup)
    // empties it first and writes it a moment later: what is found in
    // between would be kept aside as damaged and replaced by a new table,
    // and the copy written into the file no longer in its place.
    mirla::WaitWhileWritten(file, kStillMs);
    // Still written after that wait (or whole, but changed by another
    // program a moment ago): read as it is, judged (kept aside, replaced, its
    // count put right) and written only once it stood still.
    g_writing = mirla::BeingWritten(mirla::StandingOf(file, kStillMs));
    std::int32_t rc = openCounted(handle, file, headerCount);
    if (g_writing) {
        log(QStringLiteral("SEZGDB_Open: ") + file +
            QStringLiteral(" is being written by another program; its calls wait until it stands still"));
        g_seen = mirla::FileStamp(file);
        if (rc != 0) {
            g_handle = 0;
            return false;
        }
        g_handle = handle;
        return true;
    }
    QString replaced;
    if (rc != 0) {
        const bool present = QFileInfo::exists(file) || QFileInfo(file).isSymLink();
        const bool replaceable =
            isDamaged(rc) && QFileInfo(file).isFile() && ::access(QFile::encodeName(file).constData(), W_OK) == 0;
        if (present && !replaceable) {
            // A table we cannot read now is never replaced: it may hold
            // years of calls and be readable again at the next start.
            handle = 0;
            return unusable(QStringLiteral("Code: %1").arg(rc));
        }
        if (present) {
            // A file that is no table we can read would keep every later
            // call and message out of the call log for good: it goes aside
            // as it is, and a new table takes its place.
            const Kept kept = keepCopy(file, replaced);
            if (kept == Kept::Failed) {
                handle = 0;
                return unusable(QStringLiteral("Code: %1, no copy kept of ").arg(rc) + file);
            }
        }
        if (table::Create(file, present ? 1 : 0, PDB_TYPE_EZG) != 0) {
            tellUser(QStringLiteral("Create Database Failed !"), mirla::PromptButtons::Ok);
            g_handle = 0;
            return false;
        }
        handle = 0;
        if (openCounted(handle, file, headerCount) != 0) {
            tellUser(QStringLiteral("Open after Create Database Failed !"), mirla::PromptButtons::Ok);
            g_handle = 0;
            return false;
        }
        if (!replaced.isEmpty()) {
            log(QStringLiteral("SEZGDB_Open: ") + file +
                QStringLiteral(" could not be read (code %1); copy kept as ").arg(rc) + replaced +
                QStringLiteral(", a new table started"));
            tellUser(modLanguage::GetLangString(kStartedAnew) + QStringLiteral("\r\n") +
                         QDir::toNativeSeparators(replaced),
                     mirla::PromptButtons::Ok, mirla::PromptIcon::Exclamation);
        }
    }
    // A table the store could open only for reading would drop every call
    // of the run without a word.
    if (::access(QFile::encodeName(file).constData(), W_OK) != 0)
        return unusable(QStringLiteral("cannot write ") + file);
    const Count count = countOf(handle, headerCount);
    if (count == Count::Agrees && g_layout.record > 0) {
        // Records behind the end mark that ends the counted ones (a shorter
        // copy written over a longer call log without cutting it): no
        // reader of the format reads them, and the next call goes over
        // them. The file as it is stays aside first.
        const mirla::TableHead head = mirla::ReadTableHead(file);
        QString copy;
        if (head.state == mirla::TableHead::State::Read && head.record == g_layout.record &&
            (head.size - head.header) / head.record > table::GetNumRecords(handle, 1)) {
            if (keepCopy(file, copy) == Kept::Failed)
                log(QStringLiteral("SEZGDB_Open: ") + file +
                    QStringLiteral(" holds records behind its end mark; read as its header counts it, no copy kept"));
            else
                log(QStringLiteral("SEZGDB_Open: ") + file +
                    QStringLiteral(" holds records behind its end mark; read as its header counts it, copy kept as ") +
                    copy);
        }
    }
    if (count == Count::KilledAppend) {
        log(QStringLiteral("SEZGDB_Open: ") + file +
            QStringLiteral(" holds the record of an append its run did not finish; it is counted"));
        if (!countTakenUp(handle, file)) {
            g_handle = 0;
            return false;
        }
    }
    if (count == Count::Cut || count == Count::Short) {
        // The next call fixes the header's count (and writes over what is
        // left of a cut record), so the file as it is stays beside it first;
        // without that copy the table is not written.
        const bool cut = count == Count::Cut;
        QString copy;
        const Kept kept = keepCopy(file, copy);
        if (kept == Kept::Failed)
            return unusable((cut ? QStringLiteral("cut short") : QStringLiteral("header counts too few records")) +
                            QStringLiteral(", no copy kept of ") + file);
        // A file that stood still cut short may still be held open by the
        // program that cut it: the calls go on in a new file of its whole
        // records, never into that one.
        if (cut) {
            table::Close(handle);
            handle = 0;
            if (!mirla::ReplacedByWholeRecords(file))
                log(QStringLiteral("SEZGDB_Open: ") + file +
                    QStringLiteral(" is cut short and could not be replaced by a new file; written where it is"));
            if (openCounted(handle, file, headerCount) != 0) {
                handle = 0;
                return unusable(QStringLiteral("cannot open ") + file + QStringLiteral(" again"));
            }
        }
        if (kept == Kept::Copied) {
            log(QStringLiteral("SEZGDB_Open: ") + file +
                (cut ? QStringLiteral(" is cut short") : QStringLiteral("'s header counts too few records")) +
                QStringLiteral("; copy kept as ") + copy);
            tellUser(modLanguage::GetLangString(cut ? kCutShort : kCountedShort) + QStringLiteral("\r\n") +
                         QDir::toNativeSeparators(copy),
                     mirla::PromptButtons::Ok, mirla::PromptIcon::Exclamation);
        }
    }
    g_handle = handle;
    g_seen = mirla::FileStamp(file);
    return true;
}

// While the table is open: when another file now stands in its place (a
// restore by mv or rsync) or none does, the handle's file is one nobody
// reads any more and the store refuses to write it; the file in place is
// opened as a start opens it (created where none is). True when that
// happened: record numbers from before name records of another file.
// The file the handle opened, still in its place, no longer holds the header
// and the calls the handle counts: emptied ("> MirlaLog.dbf", truncate), cut
// short, or a shorter copy written over it (cp). The store refuses to write
// such a file; it is opened again as one put in its place is.
bool changedInPlace()
{
    if (g_layout.header == 0)
        return false; // its header was not read at the open: nothing to hold it to
    const mirla::TableHead head = mirla::ReadTableHead(tableFile());
    if (head.state == mirla::TableHead::State::NoFile)
        return false; // not there, or no file: not the one opened
    if (head.state == mirla::TableHead::State::Unreadable)
        return true;
    const qint64 held = table::GetNumRecords(g_handle, 1);
    // Appends only raise the header's count, and write their record first;
    // a count as opened may be a cut file's, which holds only what the
    // handle counts.
    const qint64 holds = head.count == g_layout.count ? held : std::max(head.count, held);
    return head.header != g_layout.header || head.record != g_layout.record ||
        head.count < std::min(g_layout.count, held) || head.size < head.header + holds * head.record;
}

// Opens the table again as a start opens it, after its file changed.
void reopen(const QString& why)
{
    log(QStringLiteral("SEZGDB: ") + tableFile() + why);
    table::Close(g_handle);
    g_handle = 0;
    // What this program deleted was in the file it had open.
    g_messageDeletedHere.clear();
    g_opened = {};
    {
        // Reached while a call is written: what there is to tell goes to the
        // message window, and no box holds the call.
        const mirla::NoticesOnly notices;
        openTable();
    }
    // The list shows the file now in place; refreshed once the lock is
    // given back, on the user-interface thread.
    afterRelease([] {
        mirla::ui::PostView([] {
            if (auto* main = mirla::Services().mainWindow)
                main->refreshCallList();
        });
    });
}

// Opens the table again once the file in its place stood still; while
// another program still writes it, the handle only reads (and notes so
// once). True when it was opened again.
bool reopenWhenStill(const QString& why)
{
    // Met first not whole, the other program is waited for briefly (cp
    // writes right after it empties the file); met again while it still
    // writes, not at all. Briefly: the windows' thread (a list's fill) and
    // the engine (a call's record) come here under the call log's lock, and
    // a slower writer costs nothing but a call that waits in the journal. A
    // whole file is read as it is now (its records wait until it stood
    // still: openTable).
    if (!g_writing && mirla::StandingOf(tableFile(), kStillMs) == mirla::Standing::Writing)
        (void)mirla::files::WaitUntilStill(QFile::encodeName(tableFile()).constData(), kStillMs, kFirstMeetingMs);
    if (mirla::StandingOf(tableFile(), kStillMs) == mirla::Standing::Writing) {
        if (!g_writing)
            log(QStringLiteral("SEZGDB: ") + tableFile() +
                QStringLiteral(" is being written by another program; its calls wait until it stands still"));
        g_writing = true;
        return false;
    }
    reopen(why);
    return true;
}

bool followReplaced()
{
    if (g_handle == 0 || !g_opened.known)
        return false;
    const QByteArray now = mirla::FileStamp(tableFile());
    if (!g_writing && now == g_seen)
        return false;
    const bool replaced = idOf(tableFile()) != g_opened;
    // The file the handle reads, whole, changed by another program a moment
    // ago: it may still write it (a shorter copy written over it without
    // truncating looks whole throughout). The handle reads it as it is; the
    // calls wait until it stood still, and it is judged then.
    if (!replaced && mirla::StandingOf(tableFile(), kStillMs) == mirla::Standing::Changed) {
        if (!g_writing)
            log(QStringLiteral("SEZGDB: ") + tableFile() +
                QStringLiteral(" is being written by another program; its calls wait until it stands still"));
        g_writing = true;
        g_seen = now;
        return false;
    }
    // Changed by another program, and still whole as this handle counts
    // it (a longer copy, another copy of the program's append): taken as
    // it is, as appends of another handle.
    if (!g_writing && !replaced && !changedInPlace()) {
        g_seen = now;
        return false;
    }
    return reopenWhenStill(replaced ? QStringLiteral(" was replaced while the program ran; opened again")
                                    : QStringLiteral(" was emptied, cut short or written over while the program "
                                                     "ran; opened again"));
}

// An in-place write named a record of the table that was replaced, or of
// one another program still writes: refused, logged and told as a refused
// write.
void refusedAfterReplace(const QString& who, std::int32_t n)
{
    mirla::writenotice::WriteFailed(tableFile(),
                                    who + QStringLiteral(": record ") + QString::number(n) +
                                        (g_writing ? QStringLiteral(" not written: another program writes the call log")
                                                   : QStringLiteral(" not written: the call log was replaced")));
}

} // namespace

void SEZGDB_Open()
{
    const Locked locked;
    if (g_handle != 0)
        return;
    SEZGDB_OpenTable();
    if (g_handle != 0)
        SEZGDB_ImportAlt();
}

void SEZGDB_OpenTable()
{
    const Locked locked;
    if (g_handle != 0)
        return;
    g_messageDeletedHere.clear();
    SEZGLoadStatusTexte();
    // An import to come follows the calls written before it from here on.
    if (openTable() && basCommon::FileExists(kOldFile) && !mirla::oldimport::Done(importMark()))
        (void)takeUpImportMark();
}

void SEZGDB_ImportAltLater()
{
    const std::lock_guard<std::mutex> l(g_importThreadLock);
    if (g_importThread.joinable())
        return;
    g_importThread = std::thread([] {
        try {
            SEZGDB_ImportAlt();
        } catch (...) {
            log(QStringLiteral("SEZGDB_ImportAlt: ended by an error; the next start goes on from here"));
        }
    });
}

bool SEZGDB_OpenAgain()
{
    const Locked locked;
    if (g_handle != 0)
        return true;
    // Only a run whose start tried the table knows where it lies.
    if (g_logFolder.isEmpty() || CallSettings()->LogEnable == 0)
        return false;
    if (!QFileInfo(g_logFolder).isDir() && !mirla::files::MakeFolders(QFile::encodeName(g_logFolder).toStdString()))
        return false;
    const QString file = tableFile();
    // A start that met the file while another program wrote it opens it as
    // a start does once it stood still.
    if (g_writing) {
        if (mirla::BeingWritten(mirla::StandingOf(file, kStillMs)))
            return false;
        const mirla::NoticesOnly notices;
        return openTable() && !g_writing;
    }
    const bool present = QFileInfo::exists(file) || QFileInfo(file).isSymLink();
    // A failed create leaves no table behind: the next try starts afresh.
    if (!present && table::Create(file, 0, PDB_TYPE_EZG) != 0)
        return false;
    std::int32_t handle = 0;
    qint64 headerCount = -1;
    if (openCounted(handle, file, headerCount) != 0)
        return false;
    const Count count = countOf(handle, headerCount);
    if (::access(QFile::encodeName(file).constData(), W_OK) != 0 ||
        (count != Count::Agrees && count != Count::KilledAppend)) {
        table::Close(handle);
        return false;
    }
    if (count == Count::KilledAppend && !countTakenUp(handle, file))
        return false;
    g_handle = handle;
    g_seen = mirla::FileStamp(file);
    log(QStringLiteral("SEZGDB_OpenAgain: ") + file +
        (present ? QStringLiteral(" opened") : QStringLiteral(" created")));
    return true;
}

bool SEZGDB_BeingWritten()
{
    const Locked locked;
    // Opened again here once the file stood still (a table the start met
    // while it was written opens at the next try).
    followReplaced();
    return g_writing;
}

void SEZGDB_Exit()
{
    // The import takes the lock slice by slice: it is stopped before the
    // lock is taken here.
    stopImport();
    const Locked locked;
    if (g_handle != 0)
        table::Close(g_handle);
    g_handle = 0;
    g_importBase = -1;
    g_importHeld = 0;
    g_writing = false;
    if (!g_logFolder.isEmpty())
        mirla::ForgetOwnChanges(tableFile());
}

std::int32_t SEZGED_SaveEZGEintrag() { return SEZGED_SaveEZGEintrag(mirla::DaysFromDateTime(mirla::clock().now())); }

namespace {

// The start of a record: its day, its moment and its time text.
void stampStart(EZG_RECORD& rec, double start)
{
    rec.DATE = static_cast<std::int32_t>(std::floor(start));
    rec.DT = start;
    const QByteArray time = mirla::formats().longTime(mirla::DateTimeFromDays(start).time()).toLatin1();
    std::memset(rec.TIME, 0, sizeof rec.TIME);
    std::memcpy(rec.TIME, time.constData(), std::min<std::size_t>(sizeof rec.TIME - 1, time.size()));
}

// A number the call log's field cannot hold (a charge the network or the
// earlier program's call file gives beyond the field's width, a value that is
// no number) would have the table refuse the call's record again at every try,
// and the call would never be logged: it is stored as the nearest value the
// field holds, and the change is logged.
void fitNumbers(EZG_RECORD& rec)
{
    struct Field {
        const char* name;
        double EZG_RECORD::*member;
        int width, decimals; // as the call log's table has them
    };
    static const Field fields[] = {
        {"DT", &EZG_RECORD::DT, 20, 5},  {"NBST", &EZG_RECORD::NBST, 9, 0},       {"AMT", &EZG_RECORD::AMT, 9, 0},
        {"DUR", &EZG_RECORD::DUR, 9, 0}, {"TAX", &EZG_RECORD::TAX, 9, 2},         {"SAVING", &EZG_RECORD::SAVING, 9, 2},
        {"NEW", &EZG_RECORD::NEW, 9, 0}, {"ORGINAT", &EZG_RECORD::ORGINAT, 9, 0}, {"STATE", &EZG_RECORD::STATE, 9, 0},
    };
    for (const Field& f : fields) {
        double& v = rec.*f.member;
        const double step = std::pow(10.0, -f.decimals);
        const int whole = f.width - (f.decimals > 0 ? f.decimals + 1 : 0);
        const double top = std::pow(10.0, whole) - step;
        const double bottom = -(std::pow(10.0, whole - 1) - step); // the sign takes a place
        const double fitted = std::isfinite(v) ? std::clamp(v, bottom, top) : 0.0;
        if (fitted == v)
            continue;
        log(QStringLiteral("SEZGDBSave_EZG_Eintrag: ") + QLatin1String(f.name) + QStringLiteral(" ") +
            QString::number(v, 'g', 17) + QStringLiteral(" does not fit the call log; stored as ") +
            QString::number(fitted, 'f', f.decimals));
        v = fitted;
    }
}

// The record of the current call that ended at `end`, and its start.
EZG_RECORD currentCallRecord(double end, double& start)
{
    const CurrentCallInfo call = currentCall();

    EZG_RECORD rec;
    std::memset(&rec, 0, sizeof rec);

    QString provider;
    const QString rest = stripProvider(call.number, provider);
    const qsizetype cut = std::max<qsizetype>(0, call.number.size() - rest.size());
    writeSlot(rec.RUFNUMMER, sizeof rec.RUFNUMMER, rest);
    writeSlot(rec.PROVIDER, sizeof rec.PROVIDER, call.number.left(cut));

    rec.STATE = call.callState;
    rec.ORGINAT = call.direction;

    const QString durationText = (QStringLiteral("00:") + call.duration.trimmed()).right(8);
    const int seconds = readTimeOfDay(durationText);
    start = end;
    if (seconds >= 0) {
        rec.DUR = seconds;
        start = end - seconds / 86400.0;
    }

    if (call.charge.size() > 2)
        rec.TAX = leadingValue(call.charge);

    writeSlot(rec.MSN, sizeof rec.MSN, call.msn);
    writeSlot(rec.FILE, sizeof rec.FILE, call.recordingFile);
    rec.NEW = 1;
    return rec;
}

// What a record holds of its call but its start (which the table keeps to
// five decimals of a day, and whose texts follow the settings of the run).
QByteArray entryOf(EZG_RECORD rec)
{
    rec.DT = 0;
    rec.DATE = 0;
    std::memset(rec.TIME, 0, sizeof rec.TIME);
    return callOf(rec) + '\x1f' + QByteArray::number(rec.STATE) + '\x1f' +
        QByteArrayView(rec.PROVIDER, static_cast<qsizetype>(::strnlen(rec.PROVIDER, sizeof rec.PROVIDER)))
            .trimmed()
            .toByteArray();
}

} // namespace

std::int32_t SEZGED_SaveEZGEintrag(double end)
{
    const Locked locked;
    if (CallSettings()->LogEnable == 0)
        return 0;
    log(QStringLiteral("SEZGED_SaveEZGEintrag: Begin"));
    double start = end;
    EZG_RECORD rec = currentCallRecord(end, start);
    const std::int32_t rc = SEZGDBSave_EZG_Eintrag(start, rec);
    if (rc == kBeingWritten)
        log(QStringLiteral("SEZGED_SaveEZGEintrag: the call log is being written by another program; the call waits"));
    else if (rc != 0 && g_handle != 0)
        appendFailed(QStringLiteral("SEZGED_SaveEZGEintrag"), rc);
    else if (rc == 0)
        syncToDisk();
    followImportMark();
    return 0;
}

bool SEZGDB_HoldsEntry(double end)
{
    const Locked locked;
    followReplaced();
    if (g_handle == 0)
        return false;
    double start = end;
    const QByteArray entry = entryOf(currentCallRecord(end, start));
    // The table's precision, and a little more.
    constexpr double kSameMoment = 2e-5;
    bool open = false;
    const auto records = recordsOf(start - kSameMoment, start + kSameMoment, open);
    return std::any_of(records.begin(), records.end(), [&](const auto& r) {
        return std::abs(r.second.DT - start) < kSameMoment && entryOf(r.second) == entry;
    });
}

QString TableFile()
{
    const Locked locked;
    return g_logFolder.isEmpty() ? QString() : tableFile();
}

std::int32_t RecordCount()
{
    const Locked locked;
    // Counted in the file the next record goes to.
    followReplaced();
    return g_handle != 0 ? table::GetNumRecords(g_handle, 1) : -1;
}

std::int32_t SEZGDBSave_EZG_Eintrag(double start, EZG_RECORD& rec)
{
    const Locked locked;
    followReplaced();
    if (g_handle == 0)
        return -1;
    // Written beside another program's copy, the record would be written
    // over by it: the call waits (in the call journal) until the file stood
    // still.
    if (g_writing)
        return kBeingWritten;
    log(QStringLiteral("SEZGDBSave_EZG_Eintrag: Begin"));
    stampStart(rec, start);
    fitNumbers(rec);
    writeSlot(rec.PROVIDER, sizeof rec.PROVIDER, readSlot(rec.PROVIDER, sizeof rec.PROVIDER));
    writeSlot(rec.RUFNUMMER, sizeof rec.RUFNUMMER, readSlot(rec.RUFNUMMER, sizeof rec.RUFNUMMER));
    writeSlot(rec.MSN, sizeof rec.MSN, readSlot(rec.MSN, sizeof rec.MSN));
    writeSlot(rec.FILE, sizeof rec.FILE, readSlot(rec.FILE, sizeof rec.FILE));
    std::int32_t rc = table::PutRecordEZG(g_handle, &rec);
    // The file changed in place since the look above: the store wrote
    // nothing, and the call goes into the file as it is now.
    if (rc == kTableChanged) {
        if (!reopenWhenStill(QStringLiteral(" changed while a call was written; opened again")))
            return kBeingWritten;
        rc = g_handle != 0 && !g_writing ? table::PutRecordEZG(g_handle, &rec) : kBeingWritten;
    }
    wroteHere(rc);
    return rc;
}

std::int32_t SEZGDB_DeleteEintrag(std::int32_t record)
{
    const Locked locked;
    if (g_handle == 0)
        return 0;
    if (followReplaced() || g_writing) {
        constexpr std::int32_t kWriteError = 105;
        refusedAfterReplace(QStringLiteral("SEZGDB_DeleteEintrag"), record);
        return kWriteError;
    }
    const std::int32_t rc = table::GetRecord(g_handle, record);
    if (rc != 0)
        return rc;
    const std::int32_t deleted = table::DeleteRecord(g_handle);
    wroteHere(deleted);
    return deleted;
}

bool SEZGDB_SetGelesen(std::int32_t record)
{
    const Locked locked;
    if (g_handle == 0)
        return true;
    if (followReplaced() || g_writing) {
        refusedAfterReplace(QStringLiteral("SEZGDB_SetGelesen"), record);
        return false;
    }
    EZG_RECORD rec;
    if (!readRecord(record, rec))
        return true;
    rec.NEW = 0;
    return rewritten(QStringLiteral("SEZGDB_SetGelesen"), rec, record);
}

void SEZGDisplayInList(double from, double to, std::uint8_t flags, EZGListFilter& filter, CallListView& list)
{
    const mirla::FormatService& fmt = mirla::formats();
    log(QStringLiteral("SEZGDisplayInList: Begin"));
    log(QStringLiteral("Datum_von:") + fmt.generalDate(from));
    log(QStringLiteral("Datum_bis:") + fmt.generalDate(to));
    log(QStringLiteral("XListView:") + list.name());
    SEZGLoadStatusTexte();

    bool open = false;
    const auto records = recordsOf(from, to, open);
    list.clear();
    filter.TotalDuration = 0;
    filter.TotalAmount = 0;
    filter.TotalSaving = 0;
    if (!open)
        return;

    QHash<QString, QString> names, msnNames;
    const QString partnerFilter = filter.Partner.toLower();
    const QString msnFilter = filter.MSN.toLower();
    for (const auto& [n, rec] : records) {
        const bool in = (flags & kListIncoming) && rec.ORGINAT == 1;
        const bool out = (flags & kListOutgoing) && rec.ORGINAT == 2;
        if (!in && !out)
            continue;
        QString partner = readSlot(rec.RUFNUMMER, sizeof rec.RUFNUMMER);
        QString msn = readSlot(rec.MSN, sizeof rec.MSN);
        if (flags & kListNames) {
            // One lookup per number and fill: the books do not change meanwhile.
            auto known = names.constFind(partner);
            if (known == names.constEnd())
                known = names.insert(partner, nameForNumber(partner));
            partner = *known;
        }
        auto shown = msnNames.constFind(msn);
        if (shown == msnNames.constEnd())
            shown = msnNames.insert(msn, msnName(msn));
        msn = *shown;
        if (flags & kListFilter) {
            if (partner.left(partnerFilter.size()).toLower() != partnerFilter)
                continue;
            if (msn.left(msnFilter.size()).toLower() != msnFilter)
                continue;
        }
        const long long dur = std::llround(rec.DUR);
        CallListRow row;
        row.text = fmt.generalDate(rec.DT);
        row.tag = n;
        row.call = callOf(rec);
        row.subItems = {msn,
                        readSlot(rec.PROVIDER, sizeof rec.PROVIDER),
                        partner,
                        fmt.longTime(mirla::DateTimeFromDays(rec.DUR / 86400.0).time()),
                        fmt.currency(rec.TAX),
                        SEZGStatusText(static_cast<std::int16_t>(rec.STATE))};
        // The rows share the four keys' texts rather than each making its own.
        static const QString keys[2][2] = {{QStringLiteral("SOUT"), QStringLiteral("SIN")},
                                           {QStringLiteral("NSOUT"), QStringLiteral("NSIN")}};
        row.iconKey = keys[slotEmpty(rec.FILE, sizeof rec.FILE) ? 1 : 0][rec.ORGINAT == 1 ? 1 : 0];
        row.amount = rec.TAX;
        row.duration = dur / 86400.0;
        list.insertTop(std::move(row));
        filter.TotalDuration += rec.DUR / 86400.0;
        filter.TotalAmount += rec.TAX;
        filter.TotalSaving += rec.SAVING;
    }
    log(QStringLiteral("SEZGDisplayInList: End"));
    if (list.rowCount() > 0)
        list.select(0);
}

void SEZGDisplayNeueAnrufe(double from, double to, CallListView& list)
{
    bool open = false;
    const auto records = recordsOf(from, to, open);
    list.clear();
    if (!open)
        return;
    const mirla::FormatService& fmt = mirla::formats();
    for (const auto& [n, rec] : records) {
        if (rec.NEW != 1 || rec.ORGINAT != 1)
            continue;
        const bool recorded = !slotEmpty(rec.FILE, sizeof rec.FILE);
        if (!recorded && rec.STATE != 134)
            continue;
        const QString number = numberForDisplay(rec);
        CallListRow row;
        row.text = fmt.generalDate(rec.DT);
        row.tag = n;
        row.call = callOf(rec);
        row.subItems = {msnName(readSlot(rec.MSN, sizeof rec.MSN)), nameForNumber(number), number};
        row.iconKey = QStringLiteral("S") + (recorded ? QLatin1Char('1') : QLatin1Char('0')) +
            (rec.NEW == 0 ? QLatin1Char('1') : QLatin1Char('0'));
        row.amount = rec.TAX;
        row.duration = rec.DUR / 86400.0;
        list.insertTop(std::move(row));
    }
    if (list.rowCount() > 0)
        list.select(0);
}

void SEZGDB_NummerGelesen(const QString& number, CallListView& list)
{
    // The record's number is compared with the area code added, so the given
    // one gets it too: a local number must match its own calls.
    const QString wanted = Num_module::AddAreaCode(number);
    int marked = 0;
    bool gone = false;
    // The rows are taken first: following a replaced call log refills them.
    QList<CallListRow> rows;
    for (int i = 0; i < list.rowCount(); ++i)
        rows << list.row(i);
    for (const CallListRow& row : rows) {
        QString msn, num;
        if (!SEZGDB_GetNummer(row, msn, num)) {
            gone = true;
            continue;
        }
        if (num == wanted) {
            SEZGDB_SetGelesen(row);
            ++marked;
        }
    }
    if (marked > 0 || gone) {
        const double today = Today();
        SEZGDisplayNeueAnrufe(today - 7, today, list);
    }
}

void SEZGDB_GetNeueAufnahmen(QVector<std::int32_t>& records, double from, double to)
{
    const Locked locked;
    followReplaced();
    if (g_handle == 0)
        return;
    forRange(from, to, [&](std::int32_t n, const EZG_RECORD& rec) {
        if (rec.NEW == 1 && rec.ORGINAT == 1 && !slotEmpty(rec.FILE, sizeof rec.FILE))
            records.append(n);
    });
}

QString SEZGDB_GetAufnahme(std::int32_t record)
{
    const Locked locked;
    if (g_handle == 0)
        return {};
    EZG_RECORD rec;
    if (!readRecord(record, rec))
        return {};
    return readSlot(rec.FILE, sizeof rec.FILE);
}

bool SEZGDB_DeleteAufnahme(std::int32_t record)
{
    const Locked locked;
    if (g_handle == 0)
        return true;
    if (followReplaced() || g_writing) {
        refusedAfterReplace(QStringLiteral("SEZGDB_DeleteAufnahme"), record);
        return false;
    }
    EZG_RECORD rec;
    if (!readRecord(record, rec))
        return true;
    return deleteMessage(QStringLiteral("SEZGDB_DeleteAufnahme"), rec, record);
}

void SEZGDB_GetNummer(std::int32_t record, QString& msn, QString& number)
{
    const Locked locked;
    if (g_handle == 0)
        return;
    EZG_RECORD rec;
    if (!readRecord(record, rec))
        return;
    number = numberForDisplay(rec);
    msn = readSlot(rec.MSN, sizeof rec.MSN);
}

bool SEZGDB_HasNummer(std::int32_t record)
{
    const Locked locked;
    if (g_handle == 0)
        return false;
    EZG_RECORD rec;
    if (!readRecord(record, rec))
        return false;
    return !readSlot(rec.RUFNUMMER, sizeof rec.RUFNUMMER).isEmpty();
}

namespace {

// The record a row was read from, read in the file there now (one put in
// the table's place meanwhile is opened first): false when it holds no
// longer the call the row shows, or none, or is marked deleted.
bool rowRecord(const CallListRow& row, EZG_RECORD& rec)
{
    followReplaced();
    // While another program writes the file, no record of it is sure to
    // stay the call the row shows.
    if (g_handle == 0 || g_writing || row.tag <= 0 || row.call.isEmpty())
        return false;
    if (!readRecord(row.tag, rec) || table::RecordDeleted(g_handle) == 1)
        return false;
    return sameCall(row.tag, row.call, callOf(rec));
}

QString rowLine(const QString& who, const CallListRow& row)
{
    return who + QStringLiteral(": record ") + QString::number(row.tag);
}

} // namespace

bool SEZGDB_HoldsRow(const CallListRow& row)
{
    const Locked locked;
    EZG_RECORD rec;
    return rowRecord(row, rec);
}

RowResult SEZGDB_ForEveryRowOrNone(QList<CallListRow>& rows, const std::function<RowResult(CallListRow&)>& each)
{
    const Locked locked;
    EZG_RECORD rec;
    for (const CallListRow& row : rows)
        if (!rowRecord(row, rec))
            return RowResult::NotTheCall;
    RowResult result = RowResult::Done;
    for (CallListRow& row : rows)
        if (each(row) != RowResult::Done)
            result = RowResult::Refused;
    return result;
}

RowResult SEZGDB_DeleteEintrag(const CallListRow& row)
{
    const Locked locked;
    EZG_RECORD rec;
    if (!rowRecord(row, rec))
        return RowResult::NotTheCall;
    const std::int32_t code = table::DeleteRecord(g_handle);
    wroteHere(code);
    if (code != 0) {
        mirla::writenotice::WriteFailed(tableFile(),
                                        rowLine(QStringLiteral("SEZGDB_DeleteEintrag"), row) +
                                            QStringLiteral(" not deleted: ") + mirla::pdb::ErrorText(code));
        return RowResult::Refused;
    }
    return RowResult::Done;
}

RowResult SEZGDB_SetGelesen(const CallListRow& row)
{
    const Locked locked;
    EZG_RECORD rec;
    if (!rowRecord(row, rec))
        return RowResult::NotTheCall;
    rec.NEW = 0;
    return rewritten(QStringLiteral("SEZGDB_SetGelesen"), rec, row.tag) ? RowResult::Done : RowResult::Refused;
}

RowResult SEZGDB_DeleteAufnahme(CallListRow& row)
{
    const Locked locked;
    EZG_RECORD rec;
    if (!rowRecord(row, rec))
        return RowResult::NotTheCall;
    if (!deleteMessage(QStringLiteral("SEZGDB_DeleteAufnahme"), rec, row.tag))
        return RowResult::Refused;
    row.call = callOf(rec);
    return RowResult::Done;
}

QString SEZGDB_GetAufnahme(const CallListRow& row)
{
    const Locked locked;
    EZG_RECORD rec;
    return rowRecord(row, rec) ? readSlot(rec.FILE, sizeof rec.FILE) : QString();
}

bool SEZGDB_GetNummer(const CallListRow& row, QString& msn, QString& number)
{
    const Locked locked;
    EZG_RECORD rec;
    if (!rowRecord(row, rec))
        return false;
    number = numberForDisplay(rec);
    msn = readSlot(rec.MSN, sizeof rec.MSN);
    return true;
}

bool SEZGDB_HasNummer(const CallListRow& row)
{
    const Locked locked;
    EZG_RECORD rec;
    return rowRecord(row, rec) && !readSlot(rec.RUFNUMMER, sizeof rec.RUFNUMMER).isEmpty();
}

void SEZGDB_TellRowsGone(QObject* owner)
{
    mirla::prompt().message(modLanguage::GetLangString(kRowsGone), mirla::PromptButtons::Ok,
                            mirla::PromptIcon::Exclamation, {}, owner);
}

void SEZGSetColumns(CallListView& list)
{
    struct Col {
        int text; // 0: "Provider"
        const char* key;
        int width;
    };
    static const Col cols[] = {{500, "S_1", 800}, {502, "S_2", 900}, {0, "S_3", 900},  {504, "S_4", 900},
                               {505, "S_5", 900}, {506, "S_6", 400}, {507, "S_7", 900}};
    list.clearColumns();
    const QString ini = settingsFile();
    for (const Col& c : cols) {
        const QString title = c.text ? modLanguage::GetLangString(c.text) : QStringLiteral("Provider");
        const int width = mirla::ini::readInt(ini, QStringLiteral("EZG"), QString::fromLatin1(c.key), c.width);
        list.addColumn({title, width, c.width});
    }
}

void SEZGLoadStatusTexte()
{
    const Locked locked;
    static const int ids[10] = {620, 621, 622, 623, 624, 625, 626, 627, 628, 631};
    for (int i = 0; i < 10; ++i)
        g_stateTexts[i] = modLanguage::GetLangString(ids[i]);
}

QString SEZGStatusText(std::int16_t state)
{
    const Locked locked;
    switch (state) {
    case 0:
        return g_stateTexts[0];
    case 4:
    case 132:
        return g_stateTexts[1];
    case 5:
    case 133:
        return g_stateTexts[2];
    case 6:
        return g_stateTexts[3];
    case 16:
    case 144:
        return g_stateTexts[4];
    case 17:
    case 145:
        return g_stateTexts[5];
    case 134:
        return g_stateTexts[6];
    case 18:
    case 146:
        return g_stateTexts[7];
    case 24:
    case 152:
        return g_stateTexts[8];
    case 135:
        return g_stateTexts[9];
    default:
        return QStringLiteral("nicht def. 0x") + QString::number(static_cast<std::uint16_t>(state), 16).toUpper();
    }
}

void SEZGDB_ImportAlt()
{
    {
        const Locked locked;
        if (g_handle == 0)
            return;
        if (!basCommon::FileExists(kOldFile)) {
            // An import that moved the file aside but was cut off before it
            // cleared its mark: the mark must not shift a later file's import.
            for (const QString& key : {kImportBase, kImportCount})
                if (mirla::ini::hasKey(settingsFile(), importMark().section, key))
                    mirla::ini::deleteKey(settingsFile(), importMark().section, key);
            return;
        }
        // A file whose move failed once stays where it is; importing it again
        // would double every call in it.
        if (mirla::oldimport::Done(importMark()))
            return;
    }
    SEZGDB_ImportAltDatei(kOldFile);
}

void SEZGDB_ImportAltDatei(const QString& fileName)
{
    // Only a regular file is read, and the open never waits: a named pipe
    // of the old name would otherwise hold the start before any call.
    QFile file;
    if (!mirla::OpenForReading(file, QDir::current().filePath(fileName)))
        return;

    // The records of the file are appended in file order, each append
    // counted in the table's header as it returns. An import cut off earlier
    // left its starting count in the settings: the records since then are
    // the first ones of the file, so those are passed over now. Without that
    // mark written no import starts, since a kill would later double it.
    const QString ini = settingsFile();
    const QString section = importMark().section;
    std::int32_t done = 0;
    {
        const Locked locked;
        if (g_handle == 0 || g_importRunning)
            return;
        if (!takeUpImportMark()) {
            log(QStringLiteral("SEZGDB_ImportAlt: cannot write the import mark to ") + ini + QStringLiteral("; ") +
                fileName + QStringLiteral(" is not imported"));
            return;
        }
        done = g_importHeld;
        g_importRunning = true;
    }
    // The import's end, however it ends: no call's record moves the mark
    // any more (a stopped import left its count).
    struct Ended {
        ~Ended()
        {
            const Locked locked;
            g_importRunning = false;
            g_importBase = -1;
            g_importHeld = 0;
        }
    } ended;
    // A stop (or a refused append) leaves the mark as the count of the
    // import's records, for the next start to go on behind them.
    const auto keepHowFar = [&] {
        if (!mirla::ini::writeInt(ini, section, kImportCount, g_importHeld))
            log(QStringLiteral("SEZGDB_ImportAlt: cannot keep how far the import came in ") + ini);
    };

    // The file is read outside the table's lock; the records go in slices,
    // each under the lock for a short while, so a call's record waits for
    // one slice at most.
    constexpr std::size_t kSliceRecords = 256;
    constexpr auto kSliceTime = std::chrono::milliseconds(20);
    std::vector<OldCallRecord> pending;
    pending.reserve(kSliceRecords);
    unsigned char buf[kOldCallRecordSize];
    const auto readRecord = [&] {
        return file.read(reinterpret_cast<char*>(buf), kOldCallRecordSize) == static_cast<qint64>(kOldCallRecordSize);
    };
    // Written beside another program's copy, the records would be written
    // over by it: the next start goes on from here.
    const auto leaveToTheOtherWriter = [&] {
        keepHowFar();
        log(QStringLiteral("SEZGDB_ImportAlt: another program writes the call log; the next start goes on from here"));
    };
    // The file's first record is its header.
    bool atEnd = !readRecord();
    while (!atEnd || !pending.empty()) {
        while (!atEnd && pending.size() < kSliceRecords) {
            if (!readRecord()) {
                atEnd = true;
                break;
            }
            OldCallRecord old;
            if (DecodeOldCallRecord(buf, sizeof buf, old) && !old.deleted)
                pending.push_back(std::move(old));
        }
        const Locked locked;
        if (g_importStop.load()) {
            keepHowFar();
            return;
        }
        // A call's record (or another program's) since the last slice.
        followImportMark();
        if (g_writing) {
            leaveToTheOtherWriter();
            return;
        }
        const auto sliceStart = std::chrono::steady_clock::now();
        std::size_t taken = 0;
        while (taken < pending.size() && std::chrono::steady_clock::now() - sliceStart < kSliceTime) {
            const OldCallRecord& old = pending[taken++];
            EZG_RECORD rec;
            std::memset(&rec, 0, sizeof rec);
            const QString number = mirla::codec::fromAnsi(old.number);
            const std::string dateText = OldCallDateText(old);
            if (dateText.empty())
                continue;
            const std::int32_t day = table::GETJulianDays(g_handle, dateText.c_str());
            if (day <= 100)
                continue;
            if (done > 0) {
                --done; // appended by the import that was cut off
                continue;
            }
            QString provider;
            const QString rest = stripProvider(number, provider);
            writeSlot(rec.RUFNUMMER, sizeof rec.RUFNUMMER, rest);
            writeSlot(rec.PROVIDER, sizeof rec.PROVIDER, provider);
            rec.INDEX = 0;
            rec.DUR = old.durationSeconds;
            rec.TAX = old.chargeHundredths / 100.0;
            rec.ORGINAT = old.direction;
            rec.STATE = old.state;
            writeSlot(rec.MSN, sizeof rec.MSN, mirla::codec::fromAnsi(old.msn));
            const double start = day + (old.second + old.minute * 60.0 + old.hour * 3600.0) / 86400.0;
            const std::int32_t rc = SEZGDBSave_EZG_Eintrag(start, rec);
            if (rc == kBeingWritten) {
                // Another program began to write the call log during the
                // slice: no refused write.
                leaveToTheOtherWriter();
                return;
            }
            if (rc != 0) {
                // Skipping the record would lose it and shift the resume; the
                // file stays, and the next start goes on from here.
                appendFailed(QStringLiteral("SEZGDB_ImportAlt"), rc);
                keepHowFar();
                return;
            }
            ++g_importHeld;
        }
        pending.erase(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(taken));
    }
    if (file.error() != QFileDevice::NoError) {
        // A short read is the file's end only when the file says no error:
        // the calls after a failed read are still in it, so it stays, and
        // the next start goes on from here.
        const QString why = file.errorString();
        file.close();
        const Locked locked;
        keepHowFar();
        log(QStringLiteral("SEZGDB_ImportAlt: cannot read ") + fileName + QStringLiteral(": ") + why +
            QStringLiteral("; the next start goes on from here"));
        const QString text = modLanguage::GetLangString(kCannotRead) + QStringLiteral("\r\n") +
            QDir::toNativeSeparators(QDir::current().filePath(fileName)) + QStringLiteral("\r\n") +
            modLanguage::GetLangString(kCallsTakenSoFar) + QStringLiteral(" ") + QString::number(g_importHeld);
        // On the import's own thread this is a notice in the message window.
        tellUser(text, mirla::PromptButtons::Ok, mirla::PromptIcon::Exclamation);
        return;
    }
    file.close();

    const Locked locked;
    mirla::oldimport::MoveAside(fileName, importMark(), QStringLiteral("SEZGDB_ImportAlt: "));
    mirla::ini::deleteKey(ini, section, kImportBase);
    mirla::ini::deleteKey(ini, section, kImportCount);
}

} // namespace modEZGDB
