// Every place the program writes what the user keeps, under refused file
// operations: for each writer, as a table, the first, a middle and the last
// write refused (full disk, file-size limit), the fsync, close and rename
// refused, and the process killed before each of those. After every case the
// writer's files hold their old content byte for byte or the whole new one,
// nothing half-written is left beside them, and a refused operation is never
// reported as success (the user is told where the program tells).
//
// faultwriters runs one writer as the program runs it; faultshim.so, preloaded
// into it, counts the operations on the writer's files and refuses the one
// asked for. A run without a fault gives the counts and the new content.
#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <atomic>
#include <functional>
#include <thread>
#include <vector>

namespace {

const QString kBin = QStringLiteral(FAULTS_DIR "/faultwriters");
const QString kShim = QStringLiteral(FAULTS_DIR "/faultshim.so");

using Snapshot = QMap<QString, QByteArray>;

// Every file under the folder by its path below it ("Log/MirlaLog.dbf").
Snapshot snapshot(const QString& folder)
{
    Snapshot s;
    const QDir base(folder);
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile f(path);
        s.insert(base.relativeFilePath(path), f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>"));
    }
    return s;
}

void put(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    ASSERT_EQ(f.write(bytes), bytes.size());
}

struct WriterRun {
    int exitCode = -1;
    bool killed = false;
    bool fired = false;
    QString out;
    QMap<QString, int> counts;
};

struct Fault {
    QString op; // empty: only count
    int at = 0;
    int error = 0;
    bool kill = false;
    int times = 1; // how many operations fail from `at` on; 0 every one
};

WriterRun runWriter(const QString& command, const QString& folder, const QString& match, const Fault& fault,
                    const QString& home, const QStringList& extra = {})
{
    const QString report = folder + QStringLiteral("/../report");
    QFile::remove(report);
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("LD_PRELOAD"), kShim);
    env.insert(QStringLiteral("MIRLA_FAULT_MATCH"), match);
    env.insert(QStringLiteral("MIRLA_FAULT_REPORT"), report);
    env.insert(QStringLiteral("HOME"), home);
    env.insert(QStringLiteral("MIRLA_REGISTRY"), folder + QStringLiteral("/Mirla.reg"));
    if (!fault.op.isEmpty()) {
        env.insert(QStringLiteral("MIRLA_FAULT_OP"), fault.op);
        env.insert(QStringLiteral("MIRLA_FAULT_AT"), QString::number(fault.at));
        env.insert(QStringLiteral("MIRLA_FAULT_ERRNO"), QString::number(fault.error));
        env.insert(QStringLiteral("MIRLA_FAULT_KILL"), fault.kill ? QStringLiteral("1") : QStringLiteral("0"));
        env.insert(QStringLiteral("MIRLA_FAULT_TIMES"), QString::number(fault.times));
    }
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(kBin, QStringList{command, folder} + extra);
    WriterRun r;
    if (!p.waitForFinished(60000)) {
        p.kill();
        p.waitForFinished();
        r.out = QStringLiteral("<hung>");
        return r;
    }
    r.out = QString::fromUtf8(p.readAll());
    r.killed = p.exitStatus() == QProcess::CrashExit;
    r.exitCode = r.killed ? -1 : p.exitCode();
    QFile rep(report);
    if (rep.open(QIODevice::ReadOnly))
        for (const QByteArray& line : rep.readAll().split('\n')) {
            if (line == "fired")
                r.fired = true;
            const QList<QByteArray> parts = line.split(' ');
            if (parts.size() == 2)
                r.counts.insert(QString::fromLatin1(parts[0]), parts[1].toInt());
        }
    return r;
}

// A writer of the program: what it is given before (the old content), how
// its files are matched, and whether its content after a case is acceptable.
struct Writer {
    const char* command;
    const char* match;
    QStringList extra; // further arguments (rows)
    std::function<void(const QString& folder)> prepare;
    // Whether the files now hold the whole new content (given the clean run's
    // folder); the old content is checked byte for byte by the table itself.
    std::function<bool(const QString& folder, const Snapshot& clean)> wholeNew;
    bool tellsUser; // a failure reaches the user as a message (else the caller's result)
    // Every refused operation is a failure of the writer. The tables' index
    // files are rebuilt from the table when they were not written whole, so
    // a refused index write costs nothing and the record counts as stored.
    bool everyRefusalFails = true;
    // Whether the files hold the old content; unset: byte for byte as before.
    std::function<bool(const QString& folder, const Snapshot& old)> wholeOld = {};
    // The writer puts its file on the disk itself before it reports success
    // (another file names it right after: a power cut must not lose it).
    bool syncs = false;
    // Operations whose refusal is a failure of the writer even where not
    // every refusal is one (a close after the sync, say, is not).
    QStringList failingOps = {};
};

bool sameAsClean(const QString& folder, const Snapshot& clean) { return snapshot(folder) == clean; }

// The table opens, every record reads, and it holds one of the counts.
bool tableHolds(const char* check, const QString& folder, const QList<int>& counts, QString* why = nullptr)
{
    QProcess p;
    p.start(kBin, {QString::fromLatin1(check), folder});
    p.waitForFinished(60000);
    const QString out = QString::fromUtf8(p.readAll());
    if (why)
        *why = out;
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return false;
    for (int n : counts)
        if (out.contains(QStringLiteral("RECORDS: %1\n").arg(n)))
            return true;
    return false;
}

// A RIFF WAVE file a player reads: its format and data chunks are there and
// the data chunk claims no more than the file holds. A whole recording also
// has audio and a RIFF size that agrees with the file's length; a message cut
// short may hold more audio than its header tells yet.
bool waveReads(const QString& path, bool whole)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    const QByteArray b = f.readAll();
    auto le32 = [&](qint64 at) {
        return quint32(quint8(b[at])) | quint32(quint8(b[at + 1])) << 8 | quint32(quint8(b[at + 2])) << 16 |
            quint32(quint8(b[at + 3])) << 24;
    };
    if (b.size() < 44 || !b.startsWith("RIFF") || b.mid(8, 4) != "WAVE" || b.mid(12, 4) != "fmt " ||
        (whole && le32(4) + 8 != quint32(b.size())))
        return false;
    for (qint64 at = 12; at + 8 <= b.size();) {
        const quint32 len = le32(at + 4);
        if (b.mid(at, 4) == "data")
            return (len > 0 || !whole) && at + 8 + qint64(len) <= b.size();
        at += 8 + qint64(len) + (len & 1);
    }
    return false;
}
bool wholeWave(const QString& path) { return waveReads(path, true); }
bool playableWave(const QString& path) { return waveReads(path, false); }

QList<QString> names(const Snapshot& s) { return s.keys(); }

class FaultInjection : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(QFile::exists(kShim));
        ASSERT_TRUE(dir_.isValid());
        home_ = dir_.path() + QStringLiteral("/home");
        QDir().mkpath(home_);
        // ALSA's default device records from a file: a second of a tone.
        put(home_ + QStringLiteral("/.asoundrc"),
            QByteArray("pcm.!default {\n type asym\n playback.pcm { type file slave.pcm \"null\" file \"/dev/null\" "
                       "format \"raw\" }\n capture.pcm { type file slave.pcm \"null\" file \"/dev/null\" infile \"") +
                QFile::encodeName(home_) + "/in.raw\" format \"raw\" }\n}\n");
        QByteArray tone;
        for (int i = 0; i < 8000 * 4; ++i) {
            const qint16 v = qint16((i % 16) < 8 ? 8000 : -8000);
            tone.append(char(v & 0xFF)).append(char((v >> 8) & 0xFF));
        }
        put(home_ + QStringLiteral("/in.raw"), tone);
    }

    // Runs every case of the table on one writer; returns the failures seen.
    void exercise(const Writer& w)
    {
        SCOPED_TRACE(w.command);
        auto fresh = [&] {
            const QString folder = dir_.path() + QStringLiteral("/%1-%2").arg(QLatin1String(w.command)).arg(++folders_);
            QDir().mkpath(folder);
            w.prepare(folder);
            return folder;
        };
        const QString match = QString::fromLatin1(w.match);
        const QString cleanFolder = fresh();
        const Snapshot old = snapshot(cleanFolder);
        const WriterRun clean = runWriter(QString::fromLatin1(w.command), cleanFolder, match, {}, home_, w.extra);
        ASSERT_EQ(clean.exitCode, 0) << clean.out.toStdString();
        const Snapshot cleanSnap = snapshot(cleanFolder);
        ASSERT_NE(cleanSnap, old) << "the writer changed nothing";
        ASSERT_GT(clean.counts.value(QStringLiteral("write")), 0);
        if (w.syncs) {
            EXPECT_GT(clean.counts.value(QStringLiteral("fsync")), 0) << "the file is not put on the disk";
        }

        std::vector<Fault> cases;
        for (const char* op : {"write", "fsync", "close", "rename"}) {
            const int count = clean.counts.value(QString::fromLatin1(op));
            QList<int> at;
            for (int k : {1, (count + 1) / 2, count})
                if (k >= 1 && k <= count && !at.contains(k))
                    at << k;
            for (int k : at) {
                if (QLatin1String(op) == QLatin1String("write")) {
                    cases.push_back({QString::fromLatin1(op), k, ENOSPC, false});
                    cases.push_back({QString::fromLatin1(op), k, EFBIG, false});
                } else {
                    cases.push_back({QString::fromLatin1(op), k, EIO, false});
                }
                cases.push_back({QString::fromLatin1(op), k, 0, true});
            }
        }
        for (const Fault& f : cases) {
            const QString what =
                QStringLiteral("%1 #%2 %3")
                    .arg(f.op)
                    .arg(f.at)
                    .arg(f.kill ? QStringLiteral("killed") : QString::fromLatin1(std::strerror(f.error)));
            SCOPED_TRACE(what.toStdString());
            const QString folder = fresh();
            const WriterRun r = runWriter(QString::fromLatin1(w.command), folder, match, f, home_, w.extra);
            ASSERT_TRUE(r.fired) << "the fault was not reached: " << r.out.toStdString();
            // A process killed while it wrote leaves its new file beside
            // the old one under a name of its own; the user's file is whole.
            if (f.kill)
                for (const QString& name : names(snapshot(folder)))
                    if (!old.contains(name) && !cleanSnap.contains(name) &&
                        name.startsWith(QString::fromLatin1(w.match).chopped(1) + QLatin1Char('.')))
                        QFile::remove(folder + QLatin1Char('/') + name);
            const Snapshot now = snapshot(folder);
            const bool asOld = w.wholeOld ? w.wholeOld(folder, old) : now == old;
            const bool asNew = w.wholeNew(folder, cleanSnap);
            EXPECT_TRUE(asOld || asNew) << "neither the old nor the whole new content; files now: "
                                        << QStringList(names(now)).join(QLatin1Char(' ')).toStdString() << "\n"
                                        << r.out.toStdString();
            if (f.kill) {
                EXPECT_TRUE(r.killed) << r.out.toStdString();
                continue;
            }
            if (w.everyRefusalFails || !asNew || w.failingOps.contains(f.op)) {
                EXPECT_EQ(r.exitCode, 1) << "a refused " << f.op.toStdString() << " was reported as success\n"
                                         << r.out.toStdString();
            }
            if (r.exitCode == 0)
                continue;
            if (w.tellsUser) {
                EXPECT_TRUE(r.out.contains(QStringLiteral("TOLD: "))) << r.out.toStdString();
            }
        }
    }

    QTemporaryDir dir_;
    QString home_;
    int folders_ = 0;
};

// The exports: a few hundred bytes (a day's calls) and tens of kilobytes.
TEST_F(FaultInjection, Exports)
{
    for (const char* rows : {"8", "2000"}) {
        SCOPED_TRACE(rows);
        exercise({"export-book",
                  "book.txt*",
                  {QString::fromLatin1(rows)},
                  [](const QString& f) { put(f + QStringLiteral("/book.txt"), "the book of last year\r\n"); },
                  sameAsClean,
                  true});
        exercise({"export-calls",
                  "calls.txt*",
                  {QString::fromLatin1(rows)},
                  [](const QString& f) { put(f + QStringLiteral("/calls.txt"), "the calls of last year\r\n"); },
                  sameAsClean,
                  true});
    }
}

// The call list printed to a PDF file, new and over an earlier one: the file
// is the printer here, and the new PDF counts as whole when a PDF reader
// reads from it the same text and pages as from the clean run's.
TEST_F(FaultInjection, PrintToAPdfFile)
{
    auto read = [](const QString& pdf) {
        QProcess info;
        info.start(QStringLiteral("pdfinfo"), {pdf});
        info.waitForFinished(60000);
        QProcess text;
        text.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
        text.waitForFinished(60000);
        if (info.exitStatus() != QProcess::NormalExit || info.exitCode() != 0 || text.exitCode() != 0)
            return QByteArray();
        QByteArray pages;
        for (const QByteArray& line : info.readAll().split('\n'))
            if (line.startsWith("Pages:"))
                pages = line;
        return pages + '\n' + text.readAll();
    };
    // A run without a fault gives what a whole PDF reads as.
    const QString reference = dir_.path() + QStringLiteral("/print-reference");
    QDir().mkpath(reference);
    const WriterRun clean = runWriter(QStringLiteral("print-calls"), reference, QStringLiteral("calls.pdf*"), {}, home_,
                                      {QStringLiteral("150")});
    ASSERT_EQ(clean.exitCode, 0) << clean.out.toStdString();
    const QByteArray whole = read(reference + QStringLiteral("/calls.pdf"));
    ASSERT_TRUE(whole.contains("Pages:") && whole.contains("Gesamt:") && whole.contains("0301234150"))
        << whole.toStdString();
    const auto wholeNew = [read, whole](const QString& f, const Snapshot& cleanRun) {
        return names(snapshot(f)) == names(cleanRun) && read(f + QStringLiteral("/calls.pdf")) == whole;
    };
    for (const bool earlier : {false, true}) {
        SCOPED_TRACE(earlier ? "over an earlier PDF" : "a new PDF");
        exercise({"print-calls",
                  "calls.pdf*",
                  {QStringLiteral("150")},
                  [earlier](const QString& f) {
                      if (earlier)
                          put(f + QStringLiteral("/calls.pdf"), "%PDF-1.4\n% the calls of last month\n%%EOF\n");
                  },
                  wholeNew,
                  true});
    }
}

// The settings file, the configuration files, the registry file and the PIN
// key: each rewritten whole by the save routine the program uses.
TEST_F(FaultInjection, SettingsConfigurationsRegistryAndPinKey)
{
    exercise({"ini",
              "Mirla.ini*",
              {},
              [](const QString& f) { put(f + QStringLiteral("/Mirla.ini"), "[Setup]\r\nPrefix=9\r\nErrorLog=1\r\n"); },
              sameAsClean,
              false});
    for (const char* cmd : {"konfmirla", "konfig2"}) {
        const QString file = QLatin1String(cmd) == QLatin1String("konfmirla") ? QStringLiteral("KonfMirla")
                                                                              : QStringLiteral("Konfig2.txt");
        const QByteArray match = (file + QLatin1Char('*')).toLatin1();
        exercise({cmd,
                  match.constData(),
                  {},
                  [file](const QString& f) {
                      put(f + QLatin1Char('/') + file, "[MSN]\r\nstrMSN1=111\r\nstrMSNText1=Alt\r\n");
                      // The PIN's key already exists: the save writes only its own file.
                      put(f + QStringLiteral("/Mirla.pinkey"), QByteArray(32, '\x5a'));
                  },
                  sameAsClean,
                  false});
    }
    exercise({"registry",
              "Mirla.reg*",
              {},
              [](const QString& f) {
                  put(f + QStringLiteral("/Mirla.reg"),
                      "[HKEY_LOCAL_MACHINE\\Software\\QUARN\\Mirla]\nNBST=dword:1\nNBSTAKZ=sz:0999\n");
              },
              sameAsClean,
              false});
    // The PIN key made at the first protected PIN, and a key file too short
    // to have sealed a PIN replaced by a new key.
    const auto newKey = [](const QString& f, const Snapshot& clean) {
        const Snapshot now = snapshot(f);
        return names(now) == names(clean) && now.value(QStringLiteral("Mirla.pinkey")).size() == 32;
    };
    exercise({"pinkey", "Mirla.pinkey*", {}, [](const QString&) {}, newKey, false});
    exercise({"pinkey",
              "Mirla.pinkey*",
              {},
              [](const QString& f) { put(f + QStringLiteral("/Mirla.pinkey"), "short"); },
              newKey,
              false});
}

// The call log and a phonebook: a record added, a book packed.
TEST_F(FaultInjection, CallLogAndPhonebookTables)
{
    auto make = [](const char* what) {
        return [what](const QString& f) {
            QProcess p;
            p.start(kBin, {QString::fromLatin1(what), f});
            ASSERT_TRUE(p.waitForFinished(60000));
            ASSERT_EQ(p.exitCode(), 0) << p.readAll().toStdString();
        };
    };
    auto holds = [](const char* check, QList<int> counts) {
        return [check, counts](const QString& f, const Snapshot& clean) {
            // Nothing is left beside the table's own files.
            for (const QString& name : names(snapshot(f)))
                if (!clean.contains(name))
                    return false;
            return tableHolds(check, f, counts);
        };
    };
    // The old tables are judged by their records: a refused write may leave
    // an index marked for rebuilding, which changes its bytes and no record.
    exercise({"add-call",
              "ezg*",
              {},
              make("make-calls"),
              holds("check-calls", {4}),
              false,
              false,
              holds("check-calls", {3})});
    exercise({"add-entry",
              "book*",
              {},
              make("make-book"),
              holds("check-book", {3}),
              false,
              false,
              holds("check-book", {2})});
    exercise(
        {"pack", "book*", {}, make("make-book"), holds("check-book", {2}), false, false, holds("check-book", {2})});
}

// A finished call stored as call handling stores it: the record appended
// and the table put on the disk. A refused write or sync is told, also when
// the record is in the table: a sync the disk refused may not keep it.
TEST_F(FaultInjection, CallRecordAndItsSync)
{
    auto run = [](const char* what) {
        return [what](const QString& f) {
            QProcess p;
            p.start(kBin, {QString::fromLatin1(what), f});
            ASSERT_TRUE(p.waitForFinished(60000));
            ASSERT_EQ(p.exitCode(), 0) << p.readAll().toStdString();
        };
    };
    auto holds = [](QList<int> counts) {
        return [counts](const QString& f, const Snapshot&) { return tableHolds("check-log-count", f, counts); };
    };
    // The table's close at the run's end comes after its sync and the store
    // does not report it.
    exercise({"save-call",
              "MirlaLog.dbf",
              {},
              run("make-log"),
              holds({4}),
              true,
              false,
              holds({3}),
              true,
              {QStringLiteral("write"), QStringLiteral("fsync")}});
}

// What changes a record in place: a phonebook entry changed (the entry
// dialog, a save's change in the telephone's mirror) or removed by name (a
// save's deletion), and a call marked seen or its message deleted. Each is
// the old record or the new one, and a refusal is reported.
TEST_F(FaultInjection, InPlaceChangesOfBooksAndTheCallLog)
{
    auto make = [](const char* what) {
        return [what](const QString& f) {
            QProcess p;
            p.start(kBin, {QString::fromLatin1(what), f});
            ASSERT_TRUE(p.waitForFinished(60000));
            ASSERT_EQ(p.exitCode(), 0) << p.readAll().toStdString();
        };
    };
    // The book opens, every record reads, and it holds exactly these names.
    auto names = [](QStringList expected) {
        return [expected](const QString& f, const Snapshot&) {
            QString out;
            if (!tableHolds("check-book", f, {int(expected.size())}, &out))
                return false;
            for (const QString& name : expected)
                if (!out.contains(QStringLiteral("NAME: ") + name + QLatin1Char('\n')))
                    return false;
            return true;
        };
    };
    exercise({"change-entry",
              "book*",
              {},
              make("make-book"),
              names({QStringLiteral("Neuer Name"), QStringLiteral("Alt 3")}),
              false,
              false,
              names({QStringLiteral("Alt 1"), QStringLiteral("Alt 3")})});
    exercise({"remove-entry",
              "book*",
              {},
              make("make-book"),
              names({QStringLiteral("Alt 1")}),
              false,
              false,
              names({QStringLiteral("Alt 1"), QStringLiteral("Alt 3")})});

    // The call log as check-log prints it, and which messages are on disk.
    auto log = [](const char* second, bool messageKept) {
        return [second, messageKept](const QString& f, const Snapshot&) {
            QProcess p;
            p.start(kBin, {QStringLiteral("check-log"), f});
            p.waitForFinished(60000);
            const QString out = QString::fromUtf8(p.readAll());
            return p.exitCode() == 0 &&
                out ==
                QStringLiteral("CALL 1 NEW 1 FILE Msg1.wav\nCALL 2 %1\nCALL 3 NEW 1 FILE Msg3.wav\n")
                    .arg(QLatin1String(second)) &&
                QFile::exists(f + QStringLiteral("/sound/Msg1.wav")) &&
                QFile::exists(f + QStringLiteral("/sound/Msg2.wav")) == messageKept &&
                QFile::exists(f + QStringLiteral("/sound/Msg3.wav"));
        };
    };
    const auto logged = log("NEW 1 FILE Msg2.wav", true);
    exercise({"mark-read", "MirlaLog*", {}, make("make-log"), log("NEW 0 FILE Msg2.wav", true), true, false, logged});
    exercise({"delete-recording", "MirlaLog*", {}, make("make-log"), log("NEW 0 FILE ", false), true, false, logged});
}

// A recording in the play window over an existing announcement.
TEST_F(FaultInjection, PlayWindowRecording)
{
    exercise({"record",
              "ansage.wav*",
              {},
              [](const QString& f) { put(f + QStringLiteral("/ansage.wav"), QByteArray(5000, '\x55')); },
              [](const QString& f, const Snapshot& clean) {
                  return names(snapshot(f)) == names(clean) && wholeWave(f + QStringLiteral("/ansage.wav"));
              },
              true});
}

// An export into a named pipe. A reader that reads slowly but steadily
// gets the whole export, byte for byte what a file gets, and the program's
// timers run meanwhile; one nobody reads fails at once; one whose reader
// takes nothing fails after the bound, or at once when the program's end
// comes. None holds the program, and none that fails is reported as made.
struct PipeEnv {
    int endAfterMs = 0;
    int stallMs = 0;       // the reader wait (0: the program's)
    int cancelAfterMs = 0; // the wait's Cancel pressed that long after its box opened
};

class PipeExport : public FaultInjection {
protected:
    struct Run {
        bool ended = false;
        int exitCode = -1;
        QString out;
        qint64 ms = 0;
        QByteArray read;
    };
    enum class Reader { None, Idle, Steady, Slow, Block, Byte };
    using Env = PipeEnv;

    QString pipeFor(const char* command)
    {
        const QString folder = dir_.path() + QStringLiteral("/pipe-%1").arg(++folders_);
        QDir().mkpath(folder);
        return folder +
            (QLatin1String(command) == QLatin1String("export-book") ? QStringLiteral("/book.txt")
                                                                    : QStringLiteral("/calls.txt"));
    }

    Run run(const char* command, const QString& target, const QString& rows, Reader reader, Env e = {})
    {
        Run r;
        const QByteArray name = QFile::encodeName(target);
        int fd = -1;
        if (reader != Reader::None) {
            EXPECT_EQ(::mkfifo(name.constData(), 0600), 0);
            fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK);
        }
        // Steady: 4 KiB every 20 ms (about 200 KiB a second) until the writer
        // is gone. While the writer runs, Slow takes 512 bytes every 0.8 s,
        // slower than the pipe frees a page; Block a block of 4 KiB every
        // 6 s, as a C or Python reader's buffered reads take it; Byte one
        // byte every 0.5 s. Once the writer is gone, the rest at once.
        std::atomic<bool> stop{false};
        std::atomic<bool> writerGone{false};
        std::thread steady;
        if (reader != Reader::None && reader != Reader::Idle)
            steady = std::thread([&] {
                char buf[4096];
                for (int i = 0; i < 3000 && !stop; ++i) {
                    const bool slowNow = reader != Reader::Steady && !writerGone;
                    const useconds_t pause = !slowNow ? 20000
                        : reader == Reader::Slow      ? 800000
                        : reader == Reader::Block     ? 6000000
                                                      : 500000;
                    const size_t take = !slowNow  ? sizeof buf
                        : reader == Reader::Slow  ? 512
                        : reader == Reader::Block ? sizeof buf
                                                  : 1;
                    for (useconds_t slept = 0; slept < pause && !writerGone; slept += 20000)
                        ::usleep(20000);
                    const ssize_t n = ::read(fd, buf, take);
                    if (n > 0)
                        r.read.append(buf, n);
                    else if (n == 0 && !r.read.isEmpty())
                        break;
                }
            });
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), home_);
        if (e.endAfterMs > 0)
            env.insert(QStringLiteral("MIRLA_FAULT_END_AFTER_MS"), QString::number(e.endAfterMs));
        if (e.stallMs > 0)
            env.insert(QStringLiteral("MIRLA_FAULT_STALL_MS"), QString::number(e.stallMs));
        if (e.cancelAfterMs > 0)
            env.insert(QStringLiteral("MIRLA_FAULT_CANCEL_AFTER_MS"), QString::number(e.cancelAfterMs));
        p.setProcessEnvironment(env);
        p.setProcessChannelMode(QProcess::MergedChannels);
        QElapsedTimer t;
        t.start();
        p.start(kBin, {QString::fromLatin1(command), QFileInfo(target).path(), rows});
        r.ended = p.waitForFinished(30000);
        r.ms = t.elapsed();
        if (!r.ended) {
            p.kill();
            p.waitForFinished();
        }
        // The reader drains what the pipe still holds, unless the writer hung.
        writerGone = true;
        stop = !r.ended;
        if (steady.joinable())
            steady.join();
        if (fd >= 0)
            ::close(fd);
        r.out = QString::fromUtf8(p.readAll());
        r.exitCode = p.exitCode();
        return r;
    }

    static int ticks(const QString& out)
    {
        const qsizetype at = out.indexOf(QStringLiteral("TICKS: "));
        return at < 0 ? -1 : out.mid(at + 7).section(QLatin1Char('\n'), 0, 0).toInt();
    }
};

TEST_F(PipeExport, ASteadyReaderGetsTheWholeExport)
{
    for (const char* command : {"export-book", "export-calls"}) {
        SCOPED_TRACE(command);
        // The same export into a file: what the reader must get.
        const QString file = pipeFor(command);
        const Run toFile = run(command, file, QStringLiteral("10000"), Reader::None);
        ASSERT_EQ(toFile.exitCode, 0) << toFile.out.toStdString();
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        const QByteArray whole = f.readAll();
        ASSERT_GT(whole.size(), 200 * 1024);

        const Run r = run(command, pipeFor(command), QStringLiteral("10000"), Reader::Steady);
        ASSERT_TRUE(r.ended) << "the export waits on the pipe for good";
        EXPECT_EQ(r.exitCode, 0) << r.out.toStdString();
        EXPECT_FALSE(r.out.contains(QStringLiteral("TOLD: "))) << r.out.toStdString();
        EXPECT_EQ(r.read.size(), whole.size());
        EXPECT_TRUE(r.read == whole) << "the reader got other bytes than the file";
        // The reader needs over a second: the timers ran all along.
        EXPECT_GE(ticks(r.out), int(r.ms / 100) / 2) << r.out.toStdString() << " in " << r.ms << " ms";
    }
}

// A reader that takes a little at a long interval frees no room in the pipe
// for longer than the old five seconds; one that takes a block at a time,
// as a C or Python reader's buffered reads do, with pauses longer than that.
// Both read: the export waits for them, shows the user that it waits, and
// they get every byte.
TEST_F(PipeExport, AReaderTooSlowToFreeRoomWithinTheWaitGetsTheWholeExport)
{
    for (const Reader reader : {Reader::Slow, Reader::Block}) {
        for (const char* command : {"export-book", "export-calls"}) {
            SCOPED_TRACE(std::string(command) + (reader == Reader::Slow ? ": 512 bytes" : ": a block"));
            // Just over what the pipe holds (64 KiB): the last pages go in
            // only as the slow reader empties whole pages.
            const QString rows = QLatin1String(command) == QLatin1String("export-book") ? QStringLiteral("1950")
                                                                                        : QStringLiteral("2250");
            const QString file = pipeFor(command);
            const Run toFile = run(command, file, rows, Reader::None);
            ASSERT_EQ(toFile.exitCode, 0) << toFile.out.toStdString();
            QFile f(file);
            ASSERT_TRUE(f.open(QIODevice::ReadOnly));
            const QByteArray whole = f.readAll();
            ASSERT_GT(whole.size(), 64 * 1024 + 512);
            ASSERT_LT(whole.size(), 64 * 1024 + 4096);

            const QString pipe = pipeFor(command);
            const Run r = run(command, pipe, rows, reader);
            ASSERT_TRUE(r.ended) << "the export waits on the pipe for good";
            EXPECT_EQ(r.exitCode, 0) << r.out.toStdString();
            EXPECT_FALSE(r.out.contains(QStringLiteral("TOLD: "))) << r.out.toStdString();
            EXPECT_TRUE(r.out.contains(QStringLiteral("BOX: ")) && r.out.contains(pipe)) << r.out.toStdString();
            EXPECT_GT(r.ms, 5500) << "the reader freed room faster than the export waits";
            EXPECT_TRUE(r.read == whole) << "the reader got " << r.read.size() << " of " << whole.size() << " bytes";
        }
    }
}

// A reader that takes a byte at a time keeps taking: the export is not cut
// while it does, the timers run, and the user ends the wait with the box's
// Cancel, which is no failure to tell.
TEST_F(PipeExport, AReaderThatTakesSingleBytesWaitsUntilTheUserCancels)
{
    for (const char* command : {"export-book", "export-calls"}) {
        SCOPED_TRACE(command);
        const QString pipe = pipeFor(command);
        const Run r = run(command, pipe, QStringLiteral("5000"), Reader::Byte, {0, 0, 6000});
        ASSERT_TRUE(r.ended) << "the export waits on the pipe for good";
        EXPECT_TRUE(r.out.contains(QStringLiteral("BOX: ")) && r.out.contains(pipe)) << r.out.toStdString();
        EXPECT_TRUE(r.out.contains(QStringLiteral("CANCELLED"))) << r.out.toStdString();
        EXPECT_FALSE(r.out.contains(QStringLiteral("TOLD: "))) << r.out.toStdString();
        EXPECT_GE(r.ms, 6500) << "the wait ended before the user cancelled it";
        EXPECT_LE(r.ms, 15000);
        EXPECT_GE(ticks(r.out), int(r.ms / 100) / 2) << r.out.toStdString() << " in " << r.ms << " ms";
        EXPECT_FALSE(QFileInfo(pipe).isFile());
    }
}

TEST_F(PipeExport, APipeNobodyReadsOrWhoseReaderTakesNothingFailsAndIsTold)
{
    for (const char* command : {"export-book", "export-calls"}) {
        struct {
            const char* what;
            Reader reader;
            int endAfterMs;
            qint64 atLeastMs, atMostMs;
        } cases[] = {
            {"nobody reads", Reader::None, 0, 0, 3000},
            {"the reader takes nothing", Reader::Idle, 0, 5000, 12000},
            {"the program's end comes", Reader::Idle, 500, 0, 3000},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(command) + ": " + c.what);
            const QString pipe = pipeFor(command);
            if (c.reader == Reader::None) {
                ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
            }
            // A reader wait of 5 s stands for the program's, which is longer.
            const Run r = run(command, pipe, QStringLiteral("5000"), c.reader, {c.endAfterMs, 5000, 0});
            ASSERT_TRUE(r.ended) << "the export waits on the pipe for good";
            EXPECT_EQ(r.exitCode, 1) << r.out.toStdString();
            EXPECT_TRUE(r.out.contains(QStringLiteral("TOLD: ")) && r.out.contains(pipe)) << r.out.toStdString();
            EXPECT_GE(r.ms, c.atLeastMs);
            EXPECT_LE(r.ms, c.atMostMs);
            EXPECT_FALSE(QFileInfo(pipe).isFile());
        }
    }
}

// A caller's message recorded from the line: a new file, so there is no old
// content to keep; a message cut short is kept as far as it reached the disk
// (its header renewed every second of audio), and a player must read it. The
// call's record names it right after the stop, so the stop puts it on the
// disk.
TEST_F(FaultInjection, MachineMessage)
{
    // A process killed before the header leaves an empty file, which no
    // call record names yet: as good as none.
    exercise({"message",
              "Msg1.wav*",
              {},
              [](const QString&) {},
              [](const QString& f, const Snapshot&) { return playableWave(f + QStringLiteral("/Msg1.wav")); },
              false,
              true,
              [](const QString& f, const Snapshot& old) {
                  const Snapshot now = snapshot(f);
                  return now == old ||
                      (now.size() == 1 && now.value(QStringLiteral("Msg1.wav"), QByteArray("x")).isEmpty());
              },
              true});
}

} // namespace

namespace {

// What a run of a reader printed: its entries ("ENTRY: name|number") and
// the table's record count ("RECORDS: n").
QStringList entriesOf(const QString& out)
{
    QStringList entries;
    for (const QString& line : out.split(QLatin1Char('\n')))
        if (line.startsWith(QStringLiteral("ENTRY: ")))
            entries << line.mid(7);
    return entries;
}

int printedNumber(const QString& out, const QString& key)
{
    const qsizetype at = out.indexOf(key + QStringLiteral(": "));
    return at < 0 ? -1 : out.mid(at + key.size() + 2).section(QLatin1Char('\n'), 0, 0).toInt();
}

// The entries of a book that took the first n lines of the import files below.
QStringList firstEntries(int n)
{
    QStringList entries;
    for (int i = 1; i <= n; ++i)
        entries << QStringLiteral("Name %1|0301234%1").arg(i, 4, 10, QLatin1Char('0'));
    return entries;
}

// One call of the earlier product's call file (88 bytes, little-endian).
QByteArray oldCall(int i)
{
    QByteArray b(88, '\0');
    auto put16 = [&b](int at, int v) {
        b[at] = char(v & 0xff);
        b[at + 1] = char((v >> 8) & 0xff);
    };
    put16(8, 8); // 1998
    put16(10, 5);
    put16(12, 1 + i % 28);
    put16(14, 10);
    put16(16, i % 60);
    put16(18, 0);
    put16(24, 144);
    put16(26, 1);
    b.replace(30, 4, "5551");
    const QByteArray number = "0301234" + QByteArray::number(i).rightJustified(4, '0');
    b.replace(46, number.size(), number);
    return b;
}

} // namespace

// The files the program takes over (the wizard's import, an old text
// phonebook, the earlier product's call file), read while the disk fails
// part-way through: the failure is told, naming the file and what was taken
// so far; the line a failed read cut becomes no entry; a file not read to its
// end is not moved aside, and the next start takes it whole, each entry once.
TEST_F(FaultInjection, ImportsWhoseReadFailsPartWay)
{
    QByteArray lines, oldText, calls(88, '\x7f'); // the call file's first record is never read
    for (int i = 1; i <= 1000; ++i) {
        const QByteArray n = QByteArray::number(i).rightJustified(4, '0');
        lines += "Name " + n + "\t0301234" + n + "\r\n";
        oldText += "0301234" + n + "\tName " + n + "\r\n";
        if (i <= 300)
            calls += oldCall(i);
    }
    ASSERT_GT(lines.size(), 16384);
    ASSERT_GT(calls.size(), 16384);

    enum class Reader { Import, OldText, Calls };
    struct Case {
        const char* what;
        Reader reader;
        Fault fault;
        bool whole; // the file is read to its end
    } cases[] = {
        {"import, every read fine", Reader::Import, {}, true},
        {"import, the second read and every later one fail", Reader::Import, {"read", 2, EIO, false, 0}, false},
        {"import, the first read and every later one fail", Reader::Import, {"read", 1, EIO, false, 0}, false},
        {"import, one read fails, the next one goes on", Reader::Import, {"read", 2, EIO, false, 1}, true},
        {"old text phonebook, every read fine", Reader::OldText, {}, true},
        {"old text phonebook, every read fails", Reader::OldText, {"read", 1, EIO, false, 0}, false},
        {"call file, every read fine", Reader::Calls, {}, true},
        {"call file, the second read and every later one fail", Reader::Calls, {"read", 2, EIO, false, 0}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString folder = dir_.path() + QStringLiteral("/reader-%1").arg(++folders_);
        ASSERT_TRUE(QDir().mkpath(folder));
        const char* command = c.reader == Reader::Import ? "import-book"
            : c.reader == Reader::OldText                ? "old-text-book"
                                                         : "import-calls";
        const QString file = c.reader == Reader::Import ? QStringLiteral("import.txt")
            : c.reader == Reader::OldText               ? QStringLiteral("Phb.txt")
                                                        : QStringLiteral("Lumafon_nw.dat");
        const QString path = folder + QLatin1Char('/') + file;
        put(path, c.reader == Reader::Import ? lines : c.reader == Reader::OldText ? oldText : calls);
        const WriterRun r = runWriter(QString::fromLatin1(command), folder, file, c.fault, home_);
        if (!c.fault.op.isEmpty()) {
            ASSERT_TRUE(r.fired) << "the fault was not reached: " << r.out.toStdString();
        }
        const QString told = r.out.section(QStringLiteral("TOLD: "), 1);
        if (c.whole) {
            EXPECT_EQ(r.exitCode, 0) << r.out.toStdString();
        } else {
            EXPECT_EQ(r.exitCode, 1) << "a failed read was reported as success\n" << r.out.toStdString();
            EXPECT_TRUE(told.contains(path)) << "the file is not named\n" << r.out.toStdString();
        }
        switch (c.reader) {
        case Reader::Import: {
            const int count = printedNumber(r.out, QStringLiteral("COUNT"));
            // Only whole lines, the first ones of the file, each once.
            EXPECT_TRUE(entriesOf(r.out) == firstEntries(count)) << "not the whole first lines, each once\n"
                                                                 << r.out.toStdString();
            if (c.whole) {
                EXPECT_EQ(count, 1000);
            } else {
                EXPECT_LT(count, 1000);
                EXPECT_TRUE(told.contains(QStringLiteral(" %1").arg(count))) << "the count is not told\n"
                                                                             << r.out.toStdString();
            }
            break;
        }
        case Reader::OldText:
        case Reader::Calls: {
            EXPECT_EQ(QFileInfo::exists(path), !c.whole) << "a file not read to its end was moved aside";
            EXPECT_EQ(QFileInfo::exists(path + QStringLiteral(".old")), c.whole);
            if (c.reader == Reader::OldText) {
                EXPECT_TRUE(entriesOf(r.out) == (c.whole ? firstEntries(1000) : QStringList{}))
                    << "a file not read to its end gave entries\n"
                    << r.out.toStdString();
            }
            if (c.whole)
                break;
            // The next start, with the disk well again, takes the file whole.
            const WriterRun again = runWriter(QString::fromLatin1(command), folder, file, {}, home_);
            EXPECT_EQ(again.exitCode, 0) << again.out.toStdString();
            EXPECT_FALSE(QFileInfo::exists(path));
            EXPECT_TRUE(QFileInfo::exists(path + QStringLiteral(".old")));
            if (c.reader == Reader::OldText) {
                EXPECT_TRUE(entriesOf(again.out) == firstEntries(1000)) << "not every entry once";
            }
            break;
        }
        }
        if (c.reader == Reader::Calls) {
            QProcess check;
            check.start(kBin, {QStringLiteral("check-log-count"), folder});
            check.waitForFinished(60000);
            EXPECT_EQ(printedNumber(QString::fromUtf8(check.readAll()), QStringLiteral("RECORDS")), 300)
                << "every call of the file once in the call log";
        }
    }
}
