#include "calljournal.h"

#include "clscti.h"
#include "currentcall.h"
#include "modcti.h"
#include "modduosound.h"

#include "common/formatservice.h"
#include "common/language.h"
#include "common/log.h"
#include "common/prompt.h"
#include "common/services.h"
#include "common/settings.h"
#include "common/wholefile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstring>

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
    double start = 0; // the current phase's start, day number
    qint64 pid = 0;
    // The call log's record count right before the record was appended.
    std::int32_t logged = kNotLogged;
};

// g_entry: what was last written (or tried) for the call in progress, while
// g_active; g_written: the file holds it.
bool g_active = false;
bool g_written = false;
Entry g_entry;
qint64 g_touchedMs = 0;
bool g_failureNoted = false;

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
        line("Pid", QByteArray::number(e.pid));
    if (e.logged != kNotLogged)
        out += line("Logged", QByteArray::number(e.logged));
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
        } else if (key == "Logged") {
            const std::int32_t n = value.toInt(&ok);
            if (ok && n >= -1)
                e.logged = n;
        }
    }
    return state && e.call.state != 0 && start;
}

void failed(const QString& what)
{
    if (g_failureNoted)
        return;
    g_failureNoted = true;
    log(QStringLiteral("Call journal: ") + what + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(errno)));
}

// Puts `bytes` in the file's place in one step, on the disk before the old
// content goes: whatever moment the power fails, the file holds the old
// content or the new, whole.
bool writeWhole(const QByteArray& bytes)
{
    const QByteArray target = QFile::encodeName(FilePath());
    const QByteArray temp = target + ".new";
    ::unlink(temp.constData());
    const int fd = ::open(temp.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        failed(QStringLiteral("cannot create ") + QFile::decodeName(temp));
        return false;
    }
    const bool synced = mirla::WriteAll(fd, bytes) && ::fsync(fd) == 0;
    if (::close(fd) != 0 || !synced || ::rename(temp.constData(), target.constData()) != 0) {
        failed(QStringLiteral("cannot write ") + QFile::decodeName(target));
        ::unlink(temp.constData());
        return false;
    }
    // The rename itself reaches the disk.
    (void)mirla::SyncFolderOf(target);
    return true;
}

void write(const Entry& e)
{
    g_written = writeWhole(encode(e));
    g_active = true;
    g_entry = e;
    g_touchedMs = monotonicClock().millis();
}

void removeFile()
{
    ::unlink(QFile::encodeName(FilePath()).constData());
    g_written = false;
    g_active = false;
    g_entry = Entry{};
}

// The entry for the call as it is now: the phase's start is kept while the
// state stays.
Entry entryFor(const Call& call)
{
    Entry e;
    e.call = call;
    e.start = g_active && g_entry.call.state == call.state ? g_entry.start : CurrentCall().StartTime;
    e.pid = ::getpid();
    return e;
}

bool keeping() { return Settings().LogEnable != 0; }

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

bool read(Entry& e, QDateTime& changed)
{
    const QFileInfo info(FilePath());
    if (info.isSymLink() || !info.isFile() || info.size() > kLargest)
        return false;
    QFile f(info.filePath());
    if (!f.open(QIODevice::ReadOnly))
        return false;
    changed = info.lastModified();
    return decode(f.read(kLargest), e);
}

// States in which the call was connected: its duration runs from the phase's
// start; a call that rang or was being set up is logged without one.
bool connected(std::int16_t state) { return state == 16 || state == 144 || state == 135; }

} // namespace

QString FilePath() { return QDir::current().filePath(QStringLiteral("Log/MirlaLog.jrn")); }

void Note()
{
    const Call call = current();
    if (call.state == 0 || !keeping()) {
        if (g_active)
            removeFile();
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
    const Call call = current();
    if (call.state == 0 || !keeping())
        return;
    Entry e = entryFor(call);
    auto* callLog = Services().callLog;
    e.logged = callLog ? callLog->recordCount() : -1;
    write(e);
}

bool TakeUpLastRun()
{
    Entry e;
    QDateTime changed;
    const QFileInfo info(FilePath());
    if (!info.exists() && !info.isSymLink())
        return false;
    if (!read(e, changed)) {
        log(QStringLiteral("Call journal: ") + info.filePath() + QStringLiteral(" is not readable; removed"));
        removeFile();
        return false;
    }
    if (ownerRuns(e.pid))
        return false;
    auto* callLog = Services().callLog;
    const std::int32_t count = callLog ? callLog->recordCount() : -1;
    if (count < 0)
        return false; // the call log is not open: a later start writes the call
    if (!keeping() || (e.logged != kNotLogged && count > e.logged)) {
        removeFile();
        return false;
    }

    // The run was last alive when the file last changed.
    const double now = DaysFromDateTime(clock().now());
    const double end = std::max(e.start, std::min(now, DaysFromDateTime(changed)));
    const qint64 seconds = connected(e.call.state) ? std::llround((end - e.start) * 86400.0) : 0;
    const bool message = !e.call.file.isEmpty() && QFileInfo(e.call.path).isFile();

    CurrentCallRecord& call = CurrentCall();
    call.Number = e.call.number;
    call.MSN = e.call.msn;
    call.CallState = e.call.state;
    call.Direction = e.call.direction;
    call.Charge = e.call.charge;
    call.Duration = Zadad30::DurationText(seconds);
    call.RecordingFile = message ? e.call.file : QString();
    // The record about to be appended is marked first, so that a run ended
    // right after it does not write it again.
    e.logged = count;
    write(e);
    callLog->saveEntryEndedAt(end);
    Zadad30::ResetCallInfo();
    call.RecordingFile.clear();
    if (callLog->recordCount() <= count) {
        // The table took no record (its write was refused and told): the
        // file stays for the next start.
        g_active = false;
        return false;
    }
    removeFile();
    const QString shown =
        formats().generalDate(end - seconds / 86400.0) + QStringLiteral("  ") + e.call.number.trimmed();

    log(QStringLiteral("Call journal: the last run ended during a call; its record was written (state ") +
        QString::number(e.call.state) + (message ? QStringLiteral(", with its message)") : QStringLiteral(")")));
    prompt().showMessageWindow(modLanguage::GetLangString(kEndedDuringACall) + QStringLiteral("\r\n") + shown);
    return true;
}

} // namespace mirla::calls::journal
