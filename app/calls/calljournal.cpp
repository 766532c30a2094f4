#include "calljournal.h"

#include "clscti.h"
#include "currentcall.h"
#include "messagefile.h"
#include "modcti.h"
#include "modduosound.h"

#include "common/appendfile.h"
#include "common/formatservice.h"
#include "common/language.h"
#include "platform/regularfile/regularfile.h"
#include "common/log.h"
#include "common/prompt.h"
#include "common/services.h"
#include "common/settings.h"
#include "common/wholefile.h"
#include "common/uithread.h"
#include "common/writenotice.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QRegularExpression>
#include <QUuid>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <utility>

namespace mirla::calls::journal {
namespace {

const QString kDebug = QStringLiteral("debug.txt");
// The user is told that the last run ended during a call.
constexpr int kEndedDuringACall = 1320;
// A journal is a few hundred bytes; anything larger is not ours.
constexpr qint64 kLargest = 16 * 1024;
constexpr qint64 kTouchMs = 1000;
// The record has not been appended yet.
constexpr std::int32_t kNotLogged = -2;

// What the call's record needs.
struct Call {
    std::int16_t state = 0;
    std::int16_t direction = 0;
    QString number, msn, charge;
    QString file; // the message as the record names it
    QString path; // where that message lies
    bool operator==(const Call&) const = default;
};

struct Entry {
    Call call;
    // Names the call in every file that holds it, so that one whose record
    // reached the call log by another road is known and removed.
    QString id;
    double start = 0; // the current phase's start, day number
    qint64 pid = 0;
    // The call log's record count right before the record was appended.
    std::int32_t logged = kNotLogged;
    // A call that is over: its record's duration and when it ended (day
    // number). A call whose run ended abruptly has no end: it ended when
    // its file last changed.
    QString duration;
    double end = 0;
    // The call was in progress when its run ended: the user is told once
    // its record is written.
    bool cut = false;
};

// A call whose record the call log has not taken yet, and where it lies on
// the disk ("" when it could not be put there: this run still writes it).
struct Kept {
    Entry entry;
    QString file;
};

// g_entry: what was last written (or tried) for the call in progress, while
// g_active; g_written: the file holds it.
bool g_active = false;
bool g_written = false;
Entry g_entry;
qint64 g_touchedMs = 0;
bool g_failureNoted = false;
// Oldest first: records go into the call log in the order the calls ended.
QList<Kept> g_kept;
qint64 g_triedMs = 0;
// When calls held only in memory were last tried on the disk.
qint64 g_diskTriedMs = 0;
// Records written of calls cut by the end of their run.
int g_cutsWritten = 0;
// While calls wait, the call log is tried again this often with no call in
// progress.
constexpr qint64 kRetryMs = 60 * 1000;
// The call log refused the last try because another program writes it: it
// takes the records once that stood still, so the calls are tried again
// this often meanwhile (a call after a copy put in place lands in a second
// or two, not a minute later).
bool g_otherWriter = false;
constexpr qint64 kOtherWriterRetryMs = 500;

// Whether the call log's last refusal was another program's write.
bool otherWriterWrites()
{
    auto* callLog = Services().callLog;
    return callLog && callLog->beingWritten();
}

void log(const QString& text) { Log_Modul::WriteLog(kDebug, text); }

Call current()
{
    const CurrentCallRecord& c = CurrentCall();
    Call call;
    call.state = c.CallState.load();
    call.direction = c.Direction;
    call.number = c.Number;
    call.msn = c.MSN;
    call.charge = c.Charge;
    if (const clsCti* ch = Channel0()) {
        call.file = ch->CallMessage();
        if (!call.file.isEmpty())
            call.path = modDuoSound::GetSoundPath(ch->ABLastFilePath);
    }
    return call;
}

QByteArray encode(const Entry& e)
{
    auto line = [](const char* key, const QByteArray& value) { return QByteArray(key) + '=' + value + '\n'; };
    auto text = [](const QString& s) { return s.toUtf8().toPercentEncoding(); };
    QByteArray out = line("State", QByteArray::number(e.call.state)) +
        line("Direction", QByteArray::number(e.call.direction)) + line("Number", text(e.call.number)) +
        line("MSN", text(e.call.msn)) + line("Charge", text(e.call.charge)) + line("File", text(e.call.file)) +
        line("Path", text(e.call.path)) + line("Start", QByteArray::number(e.start, 'g', 17)) +
        line("Pid", QByteArray::number(e.pid)) + line("Call", text(e.id));
    if (e.logged != kNotLogged)
        out += line("Logged", QByteArray::number(e.logged));
    if (e.end > 0)
        out += line("Duration", text(e.duration)) + line("End", QByteArray::number(e.end, 'g', 17));
    if (e.cut)
        out += line("Cut", "1");
    return out;
}

bool decode(const QByteArray& bytes, Entry& e)
{
    bool state = false, start = false;
    for (const QByteArray& raw : bytes.split('\n')) {
        const qsizetype eq = raw.indexOf('=');
        if (eq <= 0)
            continue;
        const QByteArray key = raw.left(eq);
        const QByteArray value = raw.mid(eq + 1);
        const QString text = QString::fromUtf8(QByteArray::fromPercentEncoding(value));
        bool ok = false;
        if (key == "State") {
            e.call.state = value.toShort(&state);
        } else if (key == "Direction") {
            e.call.direction = value.toShort(&ok);
        } else if (key == "Number") {
            e.call.number = text;
        } else if (key == "MSN") {
            e.call.msn = text;
        } else if (key == "Charge") {
            e.call.charge = text;
        } else if (key == "File") {
            e.call.file = text;
        } else if (key == "Path") {
            e.call.path = text;
        } else if (key == "Start") {
            e.start = value.toDouble(&start);
            start = start && std::isfinite(e.start) && e.start > 0;
        } else if (key == "Pid") {
            e.pid = value.toLongLong(&ok);
        } else if (key == "Call") {
            e.id = text;
        } else if (key == "Logged") {
            const std::int32_t n = value.toInt(&ok);
            if (ok && n >= -1)
                e.logged = n;
        } else if (key == "Duration") {
            e.duration = text;
        } else if (key == "Cut") {
            e.cut = value == "1";
        } else if (key == "End") {
            e.end = value.toDouble(&ok);
            if (!ok || !std::isfinite(e.end) || e.end <= 0)
                e.end = 0;
        }
    }
    // A call in progress has a state; one that is over may have none (a
    // record of the telephone link's).
    return state && (e.call.state != 0 || e.end > 0) && start;
}

// The notes of unknown callers fail apart from the journal (told once per
// run each).
std::atomic<bool> g_noteFailureNoted{false};

void failed(const QString& what, bool note = false)
{
    if (note ? g_noteFailureNoted.exchange(true) : g_failureNoted)
        return;
    if (!note)
        g_failureNoted = true;
    log(QStringLiteral("Call journal: ") + what + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(errno)));
}

enum class Put { Done, Exists, Failed };

// Puts `bytes` in the place of `path` in one step, on the disk before the
// old content goes: whatever moment the power fails, the file holds the old
// content or the new, whole. With keepOther a file already there is left
// alone (Exists).
Put writeWhole(const QString& path, const QByteArray& bytes, bool keepOther = false, bool note = false)
{
    const QByteArray target = QFile::encodeName(path);
    const QByteArray temp = target + ".new";
    ::unlink(temp.constData());
    const int fd = ::open(temp.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        failed(QStringLiteral("cannot create ") + QFile::decodeName(temp), note);
        return Put::Failed;
    }
    const bool synced = mirla::WriteAll(fd, bytes) && ::fsync(fd) == 0;
    const bool closed = ::close(fd) == 0;
    const int moved = !closed || !synced ? -1
        : keepOther ? ::renameat2(AT_FDCWD, temp.constData(), AT_FDCWD, target.constData(), RENAME_NOREPLACE)
                    : ::rename(temp.constData(), target.constData());
    if (moved != 0) {
        const bool exists = moved == -1 && closed && synced && errno == EEXIST;
        if (!exists)
            failed(QStringLiteral("cannot write ") + path, note);
        ::unlink(temp.constData());
        return exists ? Put::Exists : Put::Failed;
    }
    // The rename itself reaches the disk. Where the folder refuses that, the
    // file is in place for this run; only a power cut could take its name.
    if (!mirla::SyncFolderOf(target))
        failed(QStringLiteral("cannot put the name of ") + path + QStringLiteral(" on the disk"), note);
    return Put::Done;
}

void moveKeptOutOfTheJournal();

void write(const Entry& e)
{
    moveKeptOutOfTheJournal();
    g_written = writeWhole(FilePath(), encode(e)) == Put::Done;
    g_active = true;
    g_entry = e;
    g_touchedMs = monotonicClock().millis();
}

// This run's note of its call in progress is gone.
void forget()
{
    g_written = false;
    g_active = false;
    g_entry = Entry{};
}

void removeFile()
{
    ::unlink(QFile::encodeName(FilePath()).constData());
    forget();
}

QString newCallId() { return QUuid::createUuid().toString(QUuid::WithoutBraces); }

// The entry for the call as it is now: the phase's start is kept while the
// state stays, the call's name while it lasts.
Entry entryFor(const Call& call)
{
    Entry e;
    e.call = call;
    e.start = g_active && g_entry.call.state == call.state ? g_entry.start : CurrentCall().StartTime;
    e.pid = ::getpid();
    e.id = g_active && !g_entry.id.isEmpty() ? g_entry.id : newCallId();
    return e;
}

// The call in progress as its record is written now: its message as the
// record names it, its duration, its end.
Entry recordEntry()
{
    const CurrentCallRecord& c = CurrentCall();
    Entry e = entryFor(current());
    e.call.file = c.RecordingFile;
    e.call.path = e.call.file.isEmpty() ? QString() : modDuoSound::GetSoundPath(e.call.file);
    e.duration = c.Duration;
    e.end = DaysFromDateTime(clock().now());
    return e;
}

bool keeping() { return CallSettings()->LogEnable != 0; }

// A running instance of this program in this folder keeps the file of its
// own call in progress.
bool ownerRuns(qint64 pid)
{
    if (pid <= 0 || pid == ::getpid() || ::kill(static_cast<pid_t>(pid), 0) != 0)
        return false;
    const QString proc = QStringLiteral("/proc/") + QString::number(pid);
    const QString exe = QFileInfo(proc + QStringLiteral("/exe")).symLinkTarget();
    const QString cwd = QFileInfo(proc + QStringLiteral("/cwd")).symLinkTarget();
    return !exe.isEmpty() && exe == QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget() &&
        cwd == QFileInfo(QStringLiteral("/proc/self/cwd")).symLinkTarget();
}

enum class Got { Call, NoCall, ReadFailed };

// The call the file holds. ReadFailed: the file is there but its read failed
// (an I/O error): what it holds is not known, so it is neither decoded in
// part nor removed.
Got readCall(const QString& path, Entry& e, QDateTime& changed)
{
    const QFileInfo info(path);
    if (info.isSymLink() || !info.isFile() || info.size() > kLargest)
        return Got::NoCall;
    QFile f;
    if (!mirla::OpenForReading(f, info.filePath()))
        return info.exists() ? Got::ReadFailed : Got::NoCall;
    changed = info.lastModified();
    const QByteArray bytes = f.read(kLargest);
    if (f.error() != QFileDevice::NoError || !f.atEnd())
        return Got::ReadFailed;
    return decode(bytes, e) ? Got::Call : Got::NoCall;
}

bool read(const QString& path, Entry& e, QDateTime& changed) { return readCall(path, e, changed) == Got::Call; }

// The file `path` holds a copy of the call `id`.
bool holds(const QString& path, const QString& id)
{
    Entry e;
    QDateTime changed;
    return !id.isEmpty() && read(path, e, changed) && e.id == id;
}

// The call `id` is safe elsewhere (a kept file of its own holds it, or its
// record is in the call log): the journal, should it still hold a copy of
// it, goes, so that no start takes the call up a second time.
void dropJournalOf(const QString& id)
{
    if (!holds(FilePath(), id))
        return;
    ::unlink(QFile::encodeName(FilePath()).constData());
    if (g_active && g_entry.id == id)
        g_written = false;
}

// States in which the call was connected: its duration runs from the phase's
// start; a call that rang or was being set up is logged without one.
bool connected(std::int16_t state) { return state == 16 || state == 144 || state == 135; }

// A call in progress whose run ended abruptly ends when its file last
// changed (the run renewed it while it was alive).
void endAt(Entry& e, const QDateTime& changed)
{
    const double now = DaysFromDateTime(clock().now());
    e.end = std::max(e.start, std::min(now, DaysFromDateTime(changed)));
    const qint64 seconds = connected(e.call.state) ? std::llround((e.end - e.start) * 86400.0) : 0;
    e.duration = Zadad30::DurationText(seconds);
}

// Calls kept for the call log lie beside the journal as "MirlaLog.<n>.jrn",
// numbered in the order the calls ended.
QString keptPath(int n) { return QDir::current().filePath(QStringLiteral("Log/MirlaLog.%1.jrn").arg(n)); }

int keptNumber(const QString& name)
{
    static const QRegularExpression kName(QStringLiteral("^MirlaLog\\.([1-9][0-9]{0,8})\\.jrn$"));
    const QRegularExpressionMatch m = kName.match(name);
    return m.hasMatch() ? m.captured(1).toInt() : -1;
}

// The kept files on the disk, by number.
QMap<int, QString> keptOnDisk()
{
    QMap<int, QString> files;
    const QDir folder(QDir::current().filePath(QStringLiteral("Log")));
    for (const QString& name : folder.entryList({QStringLiteral("MirlaLog.*.jrn")}, QDir::Files | QDir::System)) {
        const int n = keptNumber(name);
        if (n > 0)
            files.insert(n, folder.filePath(name));
    }
    return files;
}

// Puts the call into a kept file of its own, after every other: a new
// file, or where none can be written (a full disk) the journal, when it
// holds this call, renamed. "" when neither worked.
QString keepOnDisk(const Entry& e, bool journalHoldsIt)
{
    // A first start on a full disk may not have made the folder yet.
    (void)mirla::files::MakeFolders("Log");
    const QMap<int, QString> onDisk = keptOnDisk();
    int n = onDisk.isEmpty() ? 1 : onDisk.lastKey() + 1;
    for (const Kept& k : std::as_const(g_kept))
        n = std::max(n, keptNumber(QFileInfo(k.file).fileName()) + 1);
    const QByteArray bytes = encode(e);
    for (int tries = 0; tries < 100; ++tries, ++n) {
        const Put put = writeWhole(keptPath(n), bytes, true);
        if (put == Put::Done)
            return keptPath(n);
        if (put == Put::Failed)
            break;
    }
    if (!journalHoldsIt)
        return {};
    const QByteArray journal = QFile::encodeName(FilePath());
    for (int tries = 0; tries < 100; ++tries, ++n) {
        const QByteArray target = QFile::encodeName(keptPath(n));
        if (::renameat2(AT_FDCWD, journal.constData(), AT_FDCWD, target.constData(), RENAME_NOREPLACE) == 0) {
            if (!mirla::SyncFolderOf(target))
                failed(QStringLiteral("cannot put the name of ") + keptPath(n) + QStringLiteral(" on the disk"));
            return keptPath(n);
        }
        if (errno != EEXIST)
            break;
    }
    return {};
}

QString callLogFile() { return QDir::current().filePath(QStringLiteral("Log/MirlaLog.dbf")); }

// Logged each time; the user is told once per run.
void tellKept(const QString& what)
{
    mirla::writenotice::CallsKept(callLogFile(), QStringLiteral("Call journal: ") + what);
}

// The call log did not take the call's record: the call waits, on the disk
// where it can, and the user is told once per run.
void keep(Entry e)
{
    // A kept file is marked only right before its record is appended.
    e.logged = kNotLogged;
    const QString file = keepOnDisk(e, g_active && g_written);
    // This run's next call starts a journal of its own. Where the call could
    // not be put on the disk at all, the journal stays: the next start
    // takes it up should this run not write the call.
    if (!file.isEmpty())
        dropJournalOf(e.id);
    forget();
    g_kept.append(Kept{e, file});
    g_triedMs = g_diskTriedMs = monotonicClock().millis();
    g_otherWriter = otherWriterWrites();
    tellKept(QStringLiteral("the call log did not take the record of a call (state ") + QString::number(e.call.state) +
             QStringLiteral("); it is kept ") +
             (file.isEmpty() ? QStringLiteral("until this run can write it") : QStringLiteral("in ") + file));
}

// Writes the kept call `e` over its file `path`, the journal only while that
// still holds this call (this run may have begun a call of its own there).
bool mark(const QString& path, const Entry& e)
{
    if (path == FilePath() && !e.id.isEmpty() && !holds(path, e.id))
        return false;
    return writeWhole(path, encode(e)) == Put::Done;
}

// A call of the last run that could not be moved out of the journal at
// start goes before a call of this run takes the journal's place; where it
// still cannot, this run holds it and puts it on the disk at the next chance.
void moveKeptOutOfTheJournal()
{
    for (Kept& k : g_kept)
        if (k.file == FilePath())
            k.file = keepOnDisk(k.entry, true);
}

// The call's record links its message: the call has one, and its file still
// holds sound (a run cut during the message may have left none, or a header
// that lags the sound, which is set right first).
bool hasMessage(const Entry& e) { return !e.call.file.isEmpty() && TakeUpMessage(e.call.path); }

// Runs `fn` with the kept call's record, linking the message `file`, as
// the call log's current call; the call in progress stays as it is.
template <typename Fn> auto asRecorded(const Entry& e, const QString& file, Fn&& fn)
{
    CallRecordData call;
    call.number = e.call.number;
    call.msn = e.call.msn;
    call.state = e.call.state;
    call.direction = e.call.direction;
    call.charge = e.call.charge;
    call.duration = e.duration;
    call.recordingFile = file;
    const RecordOf of(call);
    return fn();
}

// Appends the kept call's record (with its message, where that file still
// exists).
void saveKept(const Entry& e)
{
    asRecorded(e, hasMessage(e) ? e.call.file : QString(), [&] { Services().callLog->saveEntryEndedAt(e.end); });
}

// Whether the call log holds the kept call's record: that call, with its
// message or (where its file held no sound when it was written) without,
// not merely more records than the journal noted: a copy of the call log
// put in place meanwhile may hold more records and not this one.
bool inTheCallLog(const Entry& e)
{
    const auto holds = [&](const QString& file) {
        return asRecorded(e, file, [&] { return Services().callLog->holdsEntryEndedAt(e.end); });
    };
    return holds(e.call.file) || (!e.call.file.isEmpty() && holds(QString()));
}

// Writes the kept calls in order until the call log refuses one; true when
// none is left. A call whose record reached the table before the last run
// ended is not written again.
bool writeKeptOnce()
{
    g_triedMs = monotonicClock().millis();
    auto* callLog = Services().callLog;
    while (!g_kept.isEmpty()) {
        Kept& k = g_kept.first();
        if (!callLog || !keeping())
            return false;
        // A call log that could not be opened or created at start (a full
        // disk, a passing fault) is tried again: the user was promised that
        // the calls are entered.
        const std::int32_t count = callLog->recordCount() >= 0 || callLog->openAgain() ? callLog->recordCount() : -1;
        if (count < 0)
            return false; // the call log is still not open: a later try or start writes the calls
        // Judged by the call's record, never by the count: a shorter copy of
        // the call log written over it in place may hold the call with fewer
        // records than were noted, or more records without it.
        if (!inTheCallLog(k.entry)) {
            // The record about to be appended is marked first, so that a run
            // ended right after it does not write it again.
            k.entry.logged = count;
            // Every file that holds the call is marked: a call held in
            // memory may have left an older copy in the journal.
            const QString marked = !k.file.isEmpty() ? k.file : holds(FilePath(), k.entry.id) ? FilePath() : QString();
            const bool markedOnDisk = !marked.isEmpty() && mark(marked, k.entry);
            saveKept(k.entry);
            if (!inTheCallLog(k.entry)) {
                // Refused (and told by the call log): the call waits for the
                // next chance, unmarked.
                k.entry.logged = kNotLogged;
                if (markedOnDisk)
                    (void)mark(marked, k.entry);
                tellKept(QString::number(g_kept.size()) + QStringLiteral(" call(s) still wait for the call log"));
                return false;
            }
            log(QStringLiteral("Call journal: the record of a kept call was written (state ") +
                QString::number(k.entry.call.state) + QStringLiteral(", ended ") + formats().generalDate(k.entry.end) +
                QStringLiteral(")"));
            if (k.entry.cut) {
                ++g_cutsWritten;
                const bool message = hasMessage(k.entry);
                const double start = connected(k.entry.call.state) ? k.entry.start : k.entry.end;
                log(QStringLiteral("Call journal: the last run ended during a call; its record was written (state ") +
                    QString::number(k.entry.call.state) +
                    (message ? QStringLiteral(", with its message)") : QStringLiteral(")")));
                prompt().showMessageWindow(modLanguage::GetLangString(kEndedDuringACall) + QStringLiteral("\r\n") +
                                           formats().generalDate(start) + QStringLiteral("  ") +
                                           k.entry.call.number.trimmed());
            }
            if (k.entry.call.direction == 1)
                ui::PostView([] {
                    if (auto* mw = Services().mainWindow)
                        mw->refreshCallList();
                });
        }
        if (!k.file.isEmpty() && (k.file != FilePath() || k.entry.id.isEmpty()))
            ::unlink(QFile::encodeName(k.file).constData());
        // Also where the mark did not reach the disk: the record is in.
        dropJournalOf(k.entry.id);
        g_kept.removeFirst();
    }
    return true;
}

bool writeKept()
{
    // Whatever runs while a record is written (the list's refresh) does not
    // start the same write again.
    static bool writing = false;
    if (writing)
        return false;
    struct Writing {
        Writing() { writing = true; }
        ~Writing() { writing = false; }
    } const during;
    const bool written = writeKeptOnce();
    g_otherWriter = !written && otherWriterWrites();
    return written;
}

// Calls this run holds only in memory are put on the disk, in order, as far
// as it takes them; true when one got there.
bool putOnDisk()
{
    g_diskTriedMs = monotonicClock().millis();
    bool put = false;
    for (Kept& k : g_kept) {
        if (!k.file.isEmpty())
            continue;
        k.file = keepOnDisk(k.entry, false);
        if (k.file.isEmpty())
            break;
        // The copy the journal may still hold is older.
        dropJournalOf(k.entry.id);
        put = true;
        log(QStringLiteral("Call journal: a call held in memory is kept in ") + k.file);
    }
    return put;
}

bool inMemory()
{
    return std::any_of(g_kept.cbegin(), g_kept.cend(), [](const Kept& k) { return k.file.isEmpty(); });
}

// The kept files of earlier runs, after those this run holds already.
void loadKept()
{
    const QMap<int, QString> onDisk = keptOnDisk();
    for (const QString& path : onDisk) {
        if (std::any_of(g_kept.cbegin(), g_kept.cend(), [&path](const Kept& k) { return k.file == path; }))
            continue;
        Entry e;
        QDateTime changed;
        const Got got = readCall(path, e, changed);
        if (got == Got::ReadFailed) {
            log(QStringLiteral("Call journal: ") + path +
                QStringLiteral(" cannot be read now; left for the next start"));
            continue;
        }
        if (got != Got::Call) {
            log(QStringLiteral("Call journal: ") + path + QStringLiteral(" is not readable; removed"));
            ::unlink(QFile::encodeName(path).constData());
            continue;
        }
        if (ownerRuns(e.pid))
            continue;
        if (e.end <= 0)
            endAt(e, changed);
        g_kept.append(Kept{e, path});
    }
}

// The call `e`'s record is about to be appended: the file notes the call
// log's record count first.
void noteBefore(Entry e)
{
    auto* callLog = Services().callLog;
    e.logged = callLog ? callLog->recordCount() : -1;
    write(e);
}

// ---- Unknown callers on their way to "New entries" ----------------------

// A caller noted for "New entries" and not yet held by a book on the disk:
// his number and the note's file.
struct NotedCaller {
    QString number;
    QString file;
    // A book that refused him (closed, a full disk) is asked again this
    // late (monotonic clock), as the call log is for kept calls.
    qint64 notBeforeMs = 0;
};

// The notes this run settles; the calls add to them, the windows settle
// them. Held only for the copy of a list or an entry's change, never for a
// file's write or a book's.
std::mutex g_notedLock;
QList<NotedCaller> g_noted;
std::uint64_t g_lastNotedCall = 0;
QString g_lastNotedNumber;
// A settle handed to the windows and not run yet: no second one piles up
// behind a held windows' thread.
std::atomic<bool> g_settleHanded{false};
// When the calls last handed one over (their own thread).
qint64 g_settleHandedMs = 0;

const QString kNotedGlob = QStringLiteral("MirlaNew.*.jrn");

QString notedPath()
{
    return QDir::current().filePath(QStringLiteral("Log/MirlaNew.") +
                                    QUuid::createUuid().toString(QUuid::WithoutBraces) + QStringLiteral(".jrn"));
}

QByteArray encodeNoted(const QString& number)
{
    return QByteArray("Number=") + number.toUtf8().toPercentEncoding() + "\nPid=" + QByteArray::number(::getpid()) +
        "\nNoted=" + QByteArray::number(DaysFromDateTime(clock().now()), 'g', 17) + '\n';
}

// The number and the run of a note; false when it names no number, or
// one longer than any line hands over (not the calls' note).
bool decodeNoted(const QByteArray& bytes, QString& number, qint64& pid)
{
    constexpr qsizetype kLongestNumber = 64;
    for (const QByteArray& raw : bytes.split('\n')) {
        const qsizetype eq = raw.indexOf('=');
        if (eq <= 0)
            continue;
        const QByteArray key = raw.left(eq);
        const QByteArray value = raw.mid(eq + 1);
        if (key == "Number")
            number = QString::fromUtf8(QByteArray::fromPercentEncoding(value)).trimmed();
        else if (key == "Pid")
            pid = value.toLongLong();
    }
    return !number.isEmpty() && number.size() <= kLongestNumber;
}

void handSettle()
{
    if (g_settleHanded.exchange(true))
        return;
    if (!ui::PostView([] { SettleNewCallers(); }))
        g_settleHanded = false;
}

bool notedWaiting()
{
    std::lock_guard<std::mutex> l(g_notedLock);
    return !g_noted.isEmpty();
}

void dropNoted(const QString& file)
{
    std::lock_guard<std::mutex> l(g_notedLock);
    g_noted.removeIf([&file](const NotedCaller& c) { return c.file == file; });
}

} // namespace

QString FilePath() { return QDir::current().filePath(QStringLiteral("Log/MirlaLog.jrn")); }

void NoteNewCaller(std::uint64_t callId, const QString& number)
{
    const QString n = number.trimmed();
    if (n.isEmpty())
        return;
    {
        std::lock_guard<std::mutex> l(g_notedLock);
        if (callId == g_lastNotedCall && n == g_lastNotedNumber)
            return;
        g_lastNotedCall = callId;
        g_lastNotedNumber = n;
    }
    (void)mirla::files::MakeFolders("Log");
    const QString file = notedPath();
    // A note that cannot be written (a full disk) leaves the caller to the
    // windows' thread alone, as the call's view hands him to it anyway.
    if (writeWhole(file, encodeNoted(n), false, true) != Put::Done)
        return;
    {
        std::lock_guard<std::mutex> l(g_notedLock);
        g_noted.append(NotedCaller{n, file, 0});
    }
    handSettle();
}

void SettleNewCallers()
{
    g_settleHanded = false;
    auto* books = Services().phonebooks;
    if (!books)
        return;
    QList<NotedCaller> noted;
    {
        std::lock_guard<std::mutex> l(g_notedLock);
        noted = g_noted;
    }
    const qint64 now = monotonicClock().millis();
    for (const NotedCaller& c : std::as_const(noted)) {
        if (now < c.notBeforeMs)
            continue;
        NewCaller got = NewCaller::Refused;
        try {
            got = books->addNewCaller(c.number);
        } catch (...) { }
        if (got == NewCaller::Waits)
            continue;
        if (got == NewCaller::Refused) {
            // Told by the book; the note stays for a later try and the next
            // start.
            if (c.notBeforeMs == 0)
                log(QStringLiteral("Call journal: \"New entries\" did not take the caller ") + c.number +
                    QStringLiteral("; he is tried again"));
            std::lock_guard<std::mutex> l(g_notedLock);
            for (NotedCaller& n : g_noted)
                if (n.file == c.file)
                    n.notBeforeMs = now + kRetryMs;
            continue;
        }
        // A book holds him on the disk. A removal the disk never saw leaves
        // a note that the next start finds held: it adds nothing twice.
        ::unlink(QFile::encodeName(c.file).constData());
        dropNoted(c.file);
    }
}

void TakeUpNewCallers()
{
    const QDir folder(QDir::current().filePath(QStringLiteral("Log")));
    // A note whose write a run's end cut short never named its caller: the
    // call's view was handed to that run's windows as well.
    for (const QString& name : folder.entryList({kNotedGlob + QStringLiteral(".new")}, QDir::Files | QDir::System))
        ::unlink(QFile::encodeName(folder.filePath(name)).constData());
    for (const QString& name : folder.entryList({kNotedGlob}, QDir::Files | QDir::System)) {
        const QString path = folder.filePath(name);
        const QFileInfo info(path);
        QFile f;
        if (info.isSymLink() || !info.isFile() || info.size() > kLargest || !mirla::OpenForReading(f, path)) {
            log(QStringLiteral("Call journal: ") + path +
                QStringLiteral(" cannot be read now; left for the next start"));
            continue;
        }
        const QByteArray bytes = f.read(kLargest);
        const bool read = f.error() == QFileDevice::NoError && f.atEnd();
        f.close();
        if (!read) {
            log(QStringLiteral("Call journal: ") + path +
                QStringLiteral(" cannot be read now; left for the next start"));
            continue;
        }
        QString number;
        qint64 pid = 0;
        if (!decodeNoted(bytes, number, pid)) {
            log(QStringLiteral("Call journal: ") + path + QStringLiteral(" is not readable; removed"));
            ::unlink(QFile::encodeName(path).constData());
            continue;
        }
        if (ownerRuns(pid))
            continue;
        log(QStringLiteral("Call journal: the caller ") + number +
            QStringLiteral(" of an earlier run goes into \"New entries\" where no book holds him"));
        std::lock_guard<std::mutex> l(g_notedLock);
        g_noted.append(NotedCaller{number, path, 0});
    }
    SettleNewCallers();
}

bool AppendUnderWay(std::int32_t count)
{
    QStringList files = keptOnDisk().values();
    files.prepend(FilePath());
    return std::any_of(files.cbegin(), files.cend(), [count](const QString& path) {
        Entry e;
        QDateTime changed;
        return read(path, e, changed) && e.logged == count && !ownerRuns(e.pid);
    });
}

void Reset()
{
    {
        std::lock_guard<std::mutex> l(g_notedLock);
        g_noted.clear();
        g_lastNotedCall = 0;
        g_lastNotedNumber.clear();
    }
    g_settleHanded = false;
    g_noteFailureNoted = false;
    forget();
    g_kept.clear();
    g_triedMs = 0;
    g_diskTriedMs = 0;
    g_failureNoted = false;
    g_otherWriter = false;
}

void Note()
{
    // Callers noted for "New entries" are looked at again about once a
    // second while the windows have not settled them (held, or the book
    // written by another program).
    if (const qint64 now = monotonicClock().millis(); now - g_settleHandedMs >= kTouchMs && notedWaiting()) {
        g_settleHandedMs = now;
        handSettle();
    }
    // A call held only in memory is lost with the run: it goes on the disk
    // at the first chance, and the call log is tried as soon as it did.
    if (inMemory() && monotonicClock().millis() - g_diskTriedMs >= kTouchMs && putOnDisk())
        g_triedMs = 0;
    const Call call = current();
    if (call.state == 0 || !keeping()) {
        if (g_active)
            removeFile();
        // Calls whose record the call log refused are tried again now and
        // then while no call is in progress.
        if (!g_kept.isEmpty() &&
            monotonicClock().millis() - g_triedMs >= (g_otherWriter ? kOtherWriterRetryMs : kRetryMs))
            writeKept();
        return;
    }
    // A file that could not be written is tried again when the call changes.
    if (g_active && call == g_entry.call) {
        // The time of the last change tells the next start when this run
        // was last alive.
        const qint64 now = monotonicClock().millis();
        if (g_written && now - g_touchedMs >= kTouchMs) {
            g_touchedMs = now;
            ::utimensat(AT_FDCWD, QFile::encodeName(FilePath()).constData(), nullptr, 0);
        }
        return;
    }
    write(entryFor(call));
}

void BeforeRecord()
{
    if (CurrentCall().CallState.load() == 0 || !keeping())
        return;
    noteBefore(recordEntry());
}

std::int32_t Record()
{
    auto* callLog = Services().callLog;
    if (!callLog)
        return 0;
    if (!keeping())
        return callLog->saveEntryEndedAt(Zadad30::Now());
    const Entry e = recordEntry();
    // Records go into the call log in the order the calls ended: while an
    // earlier call still waits, this one waits behind it.
    if (!writeKept()) {
        keep(e);
        return 0;
    }
    const bool inProgress = CurrentCall().CallState.load() != 0;
    if (inProgress)
        noteBefore(e);
    const double end = Zadad30::Now();
    const std::int32_t r = callLog->saveEntryEndedAt(end);
    // Taken when the call log holds this call, whatever its count says (a
    // copy written over it in place meanwhile changes the count).
    if (!callLog->holdsEntryEndedAt(end)) {
        keep(e);
    } else if (inProgress) {
        // A journal the mark did not reach holds the call unmarked: it goes
        // now, not at the next tick. What the call goes on with (a call taken
        // over) is a record of its own.
        if (!g_written)
            dropJournalOf(e.id);
        g_entry.id = newCallId();
    }
    return r;
}

int AtEnd()
{
    if (g_kept.isEmpty())
        return 0;
    writeKept();
    putOnDisk();
    QStringList lost;
    for (const Kept& k : std::as_const(g_kept))
        if (k.file.isEmpty())
            lost << formats().generalDate(k.entry.end) + QStringLiteral(" ") + k.entry.call.number.trimmed() +
                    QStringLiteral(" (state ") + QString::number(k.entry.call.state) +
                    (!k.entry.call.file.isEmpty() ? QStringLiteral(", message ") + k.entry.call.path : QString()) +
                    QStringLiteral(")");
    if (lost.isEmpty())
        return 0;
    // Nothing could be written: the log may not take this either, so the
    // calls are named on standard error as well.
    const QString text = QStringLiteral("Call journal: the program ends and ") + QString::number(lost.size()) +
        QStringLiteral(" call(s) could be written neither to the call log nor to a journal file; they are lost: ") +
        lost.join(QStringLiteral("; "));
    log(text);
    std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
    return static_cast<int>(lost.size());
}

bool TakeUpLastRun()
{
    loadKept();
    const QFileInfo info(FilePath());
    if (info.exists() || info.isSymLink()) {
        Entry e;
        QDateTime changed;
        if (!read(FilePath(), e, changed)) {
            log(QStringLiteral("Call journal: ") + info.filePath() + QStringLiteral(" is not readable; removed"));
            removeFile();
        } else if (!ownerRuns(e.pid)) {
            const bool keptAlready = !e.id.isEmpty() &&
                std::any_of(g_kept.cbegin(), g_kept.cend(), [&e](const Kept& k) { return k.entry.id == e.id; });
            if (!keeping() || keptAlready) {
                // A kept file holds the call as it was later: the journal's
                // copy is older.
                removeFile();
            } else {
                // A journal that noted its record's end was about to append
                // that record: the record carries that end, and only by it is
                // the record found in the call log. The file's time may be
                // far from it (a power cut that brought back a journal whose
                // removal never reached the disk).
                if (e.end <= 0)
                    endAt(e, changed);
                e.cut = true;
                // Behind the calls kept before it, and out of the way of
                // this run's own journal; where it cannot be moved it stays.
                QString file = keepOnDisk(e, true);
                if (file.isEmpty())
                    file = FilePath();
                else
                    ::unlink(QFile::encodeName(FilePath()).constData());
                forget();
                g_kept.append(Kept{e, file});
            }
        }
    }
    const int cutsBefore = g_cutsWritten;
    writeKept();
    return g_cutsWritten > cutsBefore;
}

} // namespace mirla::calls::journal
