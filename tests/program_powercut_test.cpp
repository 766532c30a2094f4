// The whole program ended abruptly during a call (a power cut, kill -9) and
// started again: the call is in the call log once, with its message, and the
// user is told. And the whole program started before the exchange is up: it
// runs, and takes calls once the exchange answers.
#include "programfixture.h"

#include "app/common/testing/dbftable.h"
#include "app/common/testing/needtool.h"
#include "app/common/testing/wavfile.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QThread>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <functional>
#include <thread>
#include <ostream>

namespace mirla::testing {
namespace {

// The disk images are mounted, which no user but root may do, and only on a
// machine with loop devices and mount namespaces; elsewhere their cases run
// on the preloaded libraries alone.
constexpr const char* kMountsTakeRoot = "mounting a disk image takes root";
constexpr const char* kNoMounts = "no loop devices or mount namespaces here";

class ProgramPowerCut : public ProgramFixture {
protected:
    void SetUp() override
    {
        ProgramFixture::SetUp();
        ASSERT_TRUE(WriteToneWav(path("ansage.wav")));
        ASSERT_TRUE(WriteToneWav(path("voice.wav")));
    }

    void killProgram()
    {
        ::kill(static_cast<pid_t>(program.processId()), SIGKILL);
        ASSERT_TRUE(program.waitForFinished(10000));
    }

    // The call log refuses its writes: the first `times` from now on (0:
    // every one), as a disk that is full refuses them.
    void refuseCallLogWrites(int times)
    {
        programEnvironment.insert(QStringLiteral("LD_PRELOAD"), QStringLiteral(FAULTS_DIR "/faultshim.so"));
        programEnvironment.insert(QStringLiteral("MIRLA_FAULT_MATCH"), QStringLiteral("MirlaLog.dbf"));
        programEnvironment.insert(QStringLiteral("MIRLA_FAULT_OP"), QStringLiteral("write"));
        programEnvironment.insert(QStringLiteral("MIRLA_FAULT_AT"), QStringLiteral("1"));
        programEnvironment.insert(QStringLiteral("MIRLA_FAULT_TIMES"), QString::number(times));
        programEnvironment.insert(QStringLiteral("MIRLA_FAULT_ERRNO"), QString::number(ENOSPC));
        programEnvironment.insert(QStringLiteral("MIRLA_FAULT_REPORT"), path("faults.txt"));
    }

    // `caller` leaves a message on the machine and hangs up; the message's
    // file (empty when none came within 30 s) in the sound folder `sound`.
    QString messageFrom(const std::string& caller, const QString& sound = {})
    {
        const QString folder = sound.isEmpty() ? path("sound") : sound;
        const QStringList before = QDir(folder).entryList({QStringLiteral("Msg*.wav")}, QDir::Files);
        if (callWhenListening(caller, "5551").rfind("OK ", 0) != 0 ||
            sim.Command("wait last b3 15000").rfind("OK", 0) != 0 ||
            sim.Command("play last " + path("voice.wav").toStdString()).rfind("OK", 0) != 0)
            return {};
        QString message;
        QElapsedTimer timer;
        timer.start();
        while (message.isEmpty() && timer.elapsed() < 30000) {
            QThread::msleep(100);
            for (const QFileInfo& f : QDir(folder).entryInfoList({QStringLiteral("Msg*.wav")}, QDir::Files, QDir::Name))
                if (!before.contains(f.fileName()) && f.size() >= 46 + 16000)
                    message = f.filePath();
        }
        if (sim.Command("hangup last") != "OK")
            return {};
        return message;
    }

    // True once the call log's refused records left `count` calls waiting.
    bool waiting(int count) const
    {
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < 15000) {
            if (QDir(path("Log")).entryList({QStringLiteral("MirlaLog.*.jrn")}, QDir::Files).size() == count)
                return true;
            QThread::msleep(100);
        }
        return false;
    }

    // Each record in order: the caller and the message linked, whose sound
    // plays (its header is whole).
    void expectCalls(const DbfTable& t, const QStringList& callers, const QStringList& messages)
    {
        ASSERT_TRUE(t.error.isEmpty()) << t.error.toStdString();
        ASSERT_EQ(t.records.size(), callers.size());
        for (int i = 0; i < callers.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(t.field(i, "STATE"), QStringLiteral("135"));
            EXPECT_EQ(t.field(i, "RUFNUMMER").trimmed(), callers[i]);
            EXPECT_EQ(t.field(i, "FILE").trimmed(), QFileInfo(messages[i]).fileName());
            EXPECT_GT(seconds(messages[i]), 0.9);
            if (i > 0) {
                EXPECT_LT(t.field(i - 1, "DT").toDouble(), t.field(i, "DT").toDouble());
            }
        }
    }

    // Runs a helper program to its successful end.
    static bool run(const QString& program, const QStringList& args)
    {
        QProcess p;
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.start(program, args);
        return p.waitForFinished(30000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    }

    // unshare's arguments that run the shell command `then` with the ext4
    // image `image` mounted on `disk` in a mount namespace of its own (gone
    // with its last process).
    static QStringList mounted(const QString& image, const QString& disk, const QString& then)
    {
        return {QStringLiteral("-m"),      QStringLiteral("--propagation"),
                QStringLiteral("private"), QStringLiteral("sh"),
                QStringLiteral("-c"),      QStringLiteral("mount -o loop \"%1\" \"%2\" && %3").arg(image, disk, then)};
    }

    // A new ext4 image of `size` (as truncate takes it), made with the
    // further options `mkfs`; false where loop devices or mount namespaces
    // are missing.
    static bool newImage(const QString& image, const QString& size, const QString& disk, const QStringList& mkfs = {})
    {
        return run(QStringLiteral("truncate"), {QStringLiteral("-s"), size, image}) &&
            run(QStringLiteral("mkfs.ext4"),
                QStringList{QStringLiteral("-q"), QStringLiteral("-F")} << mkfs << image) &&
            run(QStringLiteral("unshare"), mounted(image, disk, QStringLiteral("true")));
    }

    // The call log `dbf` once it holds a record (up to 15 s); the last
    // reading otherwise.
    static DbfTable oncePut(const QString& dbf)
    {
        DbfTable t;
        QElapsedTimer waited;
        waited.start();
        do {
            QThread::msleep(100);
            t = readDbfTable(dbf);
        } while (t.records.isEmpty() && waited.elapsed() < 15000);
        return t;
    }

    // MSN 5551 rings at the PC only.
    void writeRingOnly() const
    {
        QFile konf(path("KonfMirla"));
        ASSERT_TRUE(konf.open(QIODevice::WriteOnly | QIODevice::Truncate));
        konf.write("[MSN]\r\nstrMSN1=5551\r\n");
    }
};

// Killed at chosen moments of a call and started again: each call is in the
// call log once (the record of one killed just after the clear may have been
// written before the kill), a message recorded is linked and plays, and the
// start after a call cut short says so in "debug.txt" (the user is told in
// the message window).
TEST_F(ProgramPowerCut, CallCutByAKillIsLoggedOnceAtTheNextStart)
{
    struct Case {
        const char* name;
        bool machine;
        // Brings the call to the moment of the kill; the message's file, if any.
        std::function<QString()> reach;
        const char* state;
        const char* number;
        bool told; // the start after the kill certainly took the call up
    };
    const auto machineMessage = [this] { return recordingOf(46 + 16000); };
    const auto afterClear = [this, machineMessage](int ms) {
        return [this, machineMessage, ms] {
            const QString message = machineMessage();
            EXPECT_EQ(sim.Command("hangup last"), "OK");
            QThread::msleep(static_cast<unsigned long>(ms));
            return message;
        };
    };
    const Case cases[] = {
        {"ringing", false,
         [this] {
             EXPECT_TRUE(ring());
             // Until the window has taken the call (or 5 s).
             QElapsedTimer noted;
             noted.start();
             while (!QFile::exists(path("Log/MirlaLog.jrn")) && noted.elapsed() < 5000)
                 QThread::msleep(50);
             QThread::msleep(300);
             return QString();
         },
         "134", "0301234567", true},
        {"connected at the PC", false,
         [this] {
             EXPECT_EQ(sim.Command("outgoing 0123 answer 100"), "OK");
             EXPECT_EQ(dde("DIAL 0123"), "OK");
             EXPECT_EQ(sim.Command("wait last b3 10000").rfind("OK", 0), 0u);
             QThread::msleep(2500);
             return QString();
         },
         "16", "0123", true},
        {"the machine's message", true, machineMessage, "135", "0301234567", true},
        {"just after the clear", true, afterClear(0), "135", "0301234567", false},
        {"150 ms after the clear", true, afterClear(150), "135", "0301234567", false},
    };
    int logged = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.machine)
            writeMachine(0, 100);
        else
            writeRingOnly();
        for (const QFileInfo& old : QDir(path("sound")).entryInfoList({QStringLiteral("Msg*")}, QDir::Files))
            QFile::remove(old.filePath());
        ASSERT_TRUE(start());
        const QString message = c.reach();
        ASSERT_EQ(c.machine, !message.isEmpty());
        killProgram();
        const QDateTime killed = QDateTime::currentDateTime();
        QFile::remove(path("debug.txt"));
        // The next start comes a while later: the call still ends when the
        // run ended.
        QThread::msleep(3000);

        ASSERT_TRUE(start());
        ++logged;
        const DbfTable t = tableOnce(
            "Log/MirlaLog.dbf", [logged](const DbfTable& read) { return read.records.size() >= logged; }, 10000);
        ASSERT_TRUE(t.error.isEmpty()) << t.error.toStdString();
        ASSERT_EQ(t.records.size(), logged);
        const int last = logged - 1;
        EXPECT_EQ(t.field(last, "STATE"), QLatin1String(c.state));
        EXPECT_EQ(t.field(last, "RUFNUMMER").trimmed(), QLatin1String(c.number));
        EXPECT_EQ(t.field(last, "ORGINAT"), QLatin1String(c.machine || c.state == QLatin1String("134") ? "1" : "2"));
        if (c.state == QLatin1String("16")) {
            EXPECT_GE(t.field(last, "DUR").toDouble(), 1);
        }
        // The record's start and duration end about when the run ended.
        const double end = t.field(last, "DT").toDouble() + t.field(last, "DUR").toDouble() / 86400;
        const double killedDays =
            QDate(1899, 12, 30).daysTo(killed.date()) + killed.time().msecsSinceStartOfDay() / 86400000.0;
        EXPECT_NEAR(end, killedDays, 2.0 / 86400) << t.field(last, "TIME").toStdString();
        EXPECT_EQ(t.field(last, "FILE").trimmed(), message.isEmpty() ? QString() : QFileInfo(message).fileName());
        if (!message.isEmpty()) {
            EXPECT_GT(seconds(message), 0.9);
        }
        if (c.told) {
            EXPECT_TRUE(debugLog().contains("the last run ended during a call")) << debugLog().constData();
        }
        EXPECT_EQ(stop(), 0);
    }
    // Started once more: nothing is logged a second time.
    ASSERT_TRUE(start());
    EXPECT_EQ(stop(), 0);
    const DbfTable t = readDbfTable(path("Log/MirlaLog.dbf"));
    EXPECT_EQ(t.records.size(), logged);
}

// Started while the exchange is away (at login, before the network): the
// program starts and runs, registers as soon as the exchange is up, and then
// answers and logs calls.
TEST_F(ProgramPowerCut, StartWithTheExchangeAwayRegistersOnceItIsUp)
{
    writeMachine(0, 100);
    const int port = sim.port();
    sim.Stop();
    // Start-up runs to its end: the DDE socket answers only then.
    const auto started = [this] {
        launch(program);
        if (!program.waitForStarted(10000))
            return false;
        QElapsedTimer up;
        up.start();
        while (dde("") != "OK") {
            if (up.elapsed() > 20000 || program.waitForFinished(50))
                return false;
        }
        return true;
    };
    ASSERT_TRUE(started()) << debugLog().constData();
    EXPECT_TRUE(debugLog().contains("CtiRegister: Failed Channel 0 Err:")) << debugLog().constData();
    // Told to end while it waits for the exchange, it ends at once and in
    // order.
    QElapsedTimer ending;
    ending.start();
    EXPECT_EQ(stop(), 0);
    EXPECT_LT(ending.elapsed(), 5000);
    EXPECT_TRUE(debugLog().contains("End .")) << debugLog().constData();

    ASSERT_TRUE(started()) << debugLog().constData();

    QFile::remove(path("sim.port")); // the start waits for the new one
    ASSERT_TRUE(sim.Start(dir, {"--port", std::to_string(port)}));
    ASSERT_EQ(sim.Command("waitapps 1 45000"), "OK") << debugLog().constData();
    ASSERT_EQ(program.state(), QProcess::Running);
    const QString message = recordingOf(46 + 8000);
    ASSERT_FALSE(message.isEmpty()) << debugLog().constData();
    EXPECT_EQ(sim.Command("hangup last"), "OK");
    const DbfTable t = tableOnce(
        "Log/MirlaLog.dbf", [](const DbfTable& read) { return read.records.size() >= 1; }, 15000);
    ASSERT_EQ(t.records.size(), 1) << t.error.toStdString();
    EXPECT_EQ(t.field(0, "STATE"), QStringLiteral("135"));
    EXPECT_EQ(t.field(0, "RUFNUMMER").trimmed(), QStringLiteral("0301234567"));
    EXPECT_EQ(t.field(0, "FILE").trimmed(), QFileInfo(message).fileName());
    EXPECT_EQ(stop(), 0);
    EXPECT_TRUE(released());
}

// The call log refuses a call's record (a full disk): the call and its
// message are kept, and the next call's record, which it takes, comes after
// it: both in the call log once, in the order of the calls.
TEST_F(ProgramPowerCut, ARefusedRecordComesBeforeTheNextCallsRecord)
{
    writeMachine(0, 100);
    // The call log is made before its writes are refused.
    ASSERT_TRUE(start());
    EXPECT_EQ(stop(), 0);
    refuseCallLogWrites(1);
    ASSERT_TRUE(start());
    const QString first = messageFrom("0301111111");
    ASSERT_FALSE(first.isEmpty());
    ASSERT_TRUE(waiting(1)) << debugLog().constData();
    EXPECT_TRUE(readFileBytes(path("faults.txt")).contains("fired"));
    EXPECT_TRUE(readDbfTable(path("Log/MirlaLog.dbf")).records.isEmpty());
    const QString second = messageFrom("0302222222");
    ASSERT_FALSE(second.isEmpty());
    expectCalls(callLog(2), {QStringLiteral("0301111111"), QStringLiteral("0302222222")}, {first, second});
    EXPECT_TRUE(waiting(0));
    EXPECT_EQ(stop(), 0);

    programEnvironment.clear();
    ASSERT_TRUE(start());
    EXPECT_EQ(stop(), 0);
    expectCalls(readDbfTable(path("Log/MirlaLog.dbf")), {QStringLiteral("0301111111"), QStringLiteral("0302222222")},
                {first, second});
}

// The call log refuses every record until the program ends: the calls wait,
// and the next start writes them, each once, in order, with its message.
TEST_F(ProgramPowerCut, RefusedRecordsAreWrittenByTheNextStart)
{
    writeMachine(0, 100);
    ASSERT_TRUE(start());
    EXPECT_EQ(stop(), 0);
    refuseCallLogWrites(0);
    ASSERT_TRUE(start());
    const QString first = messageFrom("0301111111");
    ASSERT_FALSE(first.isEmpty());
    ASSERT_TRUE(waiting(1)) << debugLog().constData();
    const QString second = messageFrom("0302222222");
    ASSERT_FALSE(second.isEmpty());
    ASSERT_TRUE(waiting(2)) << debugLog().constData();
    EXPECT_EQ(stop(), 0);
    EXPECT_TRUE(readDbfTable(path("Log/MirlaLog.dbf")).records.isEmpty());

    programEnvironment.clear();
    ASSERT_TRUE(start());
    expectCalls(callLog(2), {QStringLiteral("0301111111"), QStringLiteral("0302222222")}, {first, second});
    EXPECT_TRUE(waiting(0));
    EXPECT_EQ(stop(), 0);
    ASSERT_TRUE(start());
    EXPECT_EQ(stop(), 0);
    EXPECT_EQ(readDbfTable(path("Log/MirlaLog.dbf")).records.size(), 2);
}

// What the disk tests below run on.
enum class Disk {
    // An ext4 image mounted in a mount namespace of the program's: the file
    // system's own full disk, and its shutdown without flushing its log.
    Image,
    // The program's own folder with a preloaded library: the fault library
    // refusing writes in the folder while it is full, the power-cut library
    // throwing away, at the cut, whatever the program did not sync.
    Shim,
};

std::string diskName(const ::testing::TestParamInfo<Disk>& info)
{
    return info.param == Disk::Image ? "DiskImage" : "Shim";
}

void PrintTo(Disk disk, std::ostream* os) { *os << (disk == Disk::Image ? "a disk image" : "the libraries"); }

// The same cases on a disk image where this machine can mount one, and on
// the libraries everywhere: a machine without loop devices (a container, a
// chroot) cuts its power too.
class ProgramPowerCutOnDisk : public ProgramPowerCut, public ::testing::WithParamInterface<Disk> {
protected:
    void SetUp() override
    {
        ProgramPowerCut::SetUp();
        if (HasFatalFailure() || !onImage())
            return;
        if (!HaveTool("mkfs.ext4") || !HaveTool("unshare"))
            MIRLA_NEED_TOOL_OR_SKIP("mkfs.ext4 or unshare missing (scripts/deps.sh installs them)");
        if (::geteuid() != 0)
            MIRLA_MACHINE_LACKS_SKIP(kMountsTakeRoot);
        QDir().mkpath(path("probe"));
        if (!newImage(path("probe.img"), QStringLiteral("4M"), path("probe")))
            MIRLA_MACHINE_LACKS_SKIP(kNoMounts);
    }

    bool onImage() const { return GetParam() == Disk::Image; }

    // A new empty disk of `size` on the folder `folder` (ext4 made with the
    // further options `mkfs`): the folder emptied for the libraries.
    bool newDisk(const QString& folder, const QString& size, const QStringList& mkfs = {})
    {
        disk = folder;
        QDir(folder).removeRecursively();
        QDir().mkpath(folder);
        QDir(path("shadow")).removeRecursively();
        QDir().mkpath(path("shadow"));
        if (!onImage())
            return true;
        image = folder + QStringLiteral(".img");
        QFile::remove(image);
        return newImage(image, size, folder, mkfs);
    }

    // A new disk of 64M holding the program's settings, keeping only what
    // the program synced, and the program's next start in the folder on it;
    // its folders outside stay as the fixture made them. What the disk holds
    // at the start is on it.
    void onNewDisk()
    {
        ASSERT_TRUE(newDisk(path("disk"), QStringLiteral("64M")));
        if (!onImage()) {
            ASSERT_TRUE(QFile::copy(path("Mirla.ini"), disk + QStringLiteral("/Mirla.ini")));
            ASSERT_TRUE(QFile::copy(path("KonfMirla"), disk + QStringLiteral("/KonfMirla")));
        }
        keepWhatIsSynced();
        onDisk(onImage() ? QStringLiteral("cp \"%1\" \"%2\" \"%3\" && cd \"%3\" && sync && exec \"$0\"")
                               .arg(path("Mirla.ini"), path("KonfMirla"), disk)
                         : QStringLiteral("cd \"%1\" && exec \"$0\"").arg(disk));
    }

    // The program started by the shell command `then` (which execs "$0")
    // with the disk in place.
    void onDisk(const QString& then)
    {
        programWrapper = onImage() ? QStringList{QStringLiteral("unshare")} + mounted(image, disk, then)
                                   : QStringList{QStringLiteral("sh"), QStringLiteral("-c"), then};
    }

    // The disk's folder as the running program sees it.
    QString seen() const
    {
        return onImage() ? QStringLiteral("/proc/%1/root%2").arg(program.processId()).arg(disk) : disk;
    }

    // Every write the program makes on the disk is refused from now on (the
    // running program's, on the image), until room is made.
    void fill()
    {
        if (!onImage()) {
            QFile full(path("full"));
            ASSERT_TRUE(full.open(QIODevice::WriteOnly));
            return;
        }
        // Every block taken (by 1 KiB writes, so that none is left over);
        // ext4 gives back what it held for writes in flight once they are on
        // the disk, so it is filled again.
        ASSERT_TRUE(run(QStringLiteral("sh"),
                        {QStringLiteral("-c"),
                         QStringLiteral("for i in 1 2 3 4; do dd if=/dev/zero of=\"%1/fill$i\" bs=1k 2>/dev/null; "
                                        "sync; done; true")
                             .arg(seen())}));
    }

    // The library that refuses writes on the disk while it is full, in the
    // program's next start.
    void refuseWhileFull()
    {
        programEnvironment.insert(QStringLiteral("LD_PRELOAD"), QStringLiteral(FAULTS_DIR "/faultshim.so"));
        programEnvironment.insert(QStringLiteral("MIRLA_FAULT_UNDER"), disk);
        programEnvironment.insert(QStringLiteral("MIRLA_FAULT_OP"), QStringLiteral("write"));
        programEnvironment.insert(QStringLiteral("MIRLA_FAULT_WHILE"), path("full"));
        programEnvironment.insert(QStringLiteral("MIRLA_FAULT_ERRNO"), QString::number(ENOSPC));
        programEnvironment.insert(QStringLiteral("MIRLA_FAULT_REPORT"), path("faults.txt"));
    }

    void makeRoom()
    {
        if (!onImage()) {
            ASSERT_TRUE(QFile::remove(path("full")));
            return;
        }
        for (int i = 1; i <= 4; ++i)
            ASSERT_TRUE(QFile::remove(seen() + QStringLiteral("/fill%1").arg(i)));
    }

    // The library that keeps what the disk is sure to hold, in the
    // program's next start.
    void keepWhatIsSynced()
    {
        if (onImage())
            return;
        programEnvironment.insert(QStringLiteral("LD_PRELOAD"), QStringLiteral(FAULTS_DIR "/cutshim.so"));
        programEnvironment.insert(QStringLiteral("MIRLA_CUT_ROOT"), disk);
        programEnvironment.insert(QStringLiteral("MIRLA_CUT_SHADOW"), path("shadow"));
    }

    // The power goes: the program dies and the disk keeps what it is sure
    // to hold.
    void cutPower()
    {
        if (onImage()) {
            const int fd = ::open(QFile::encodeName(seen()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            ASSERT_GE(fd, 0);
            std::uint32_t noLogFlush = 2; // EXT4_GOING_FLAGS_NOLOGFLUSH
            EXPECT_EQ(::ioctl(fd, _IOR('X', 125, std::uint32_t), &noLogFlush), 0) << std::strerror(errno);
            ::close(fd);
            killProgram();
            return;
        }
        killProgram();
        ASSERT_TRUE(run(QStringLiteral(FAULTS_DIR "/cutpower"), {disk, path("shadow")}));
    }

    QString disk;  // the disk's folder
    QString image; // its image, on a disk image
};

INSTANTIATE_TEST_SUITE_P(OnEachDisk, ProgramPowerCutOnDisk, ::testing::Values(Disk::Image, Disk::Shim), diskName);

// The call log's folder lies on a small disk of its own that is full from
// before a machine call until after it: neither the call log nor a journal
// file takes the call, which the program holds in memory (the first start on
// the full disk could not even make the call log). Room is made, and the
// program ends, after a while or at once: the next start lists the call
// once, with its message.
TEST_P(ProgramPowerCutOnDisk, ACallHeldInMemoryReachesTheCallLogWhenRoomComesBack)
{
    writeMachine(0, 100);
    std::ofstream(dir + "/Mirla.ini") << "[Setup]\r\nErrorLog=1\r\n";
    // How long after room was made the program is ended.
    for (const int msBeforeTheEnd : {5000, 0}) {
        SCOPED_TRACE(msBeforeTheEnd);
        QFile::remove(path("debug.txt"));
        for (const QString& wav : QDir(path("sound")).entryList({QStringLiteral("Msg*.wav")}, QDir::Files))
            QFile::remove(path("sound/") + wav);
        ASSERT_TRUE(newDisk(path("Log"), QStringLiteral("4M"), {QStringLiteral("-m"), QStringLiteral("0")}));
        onDisk(QStringLiteral("exec \"$0\""));
        if (onImage()) {
            // Filled by a process of its own before the program mounts it.
            ASSERT_TRUE(run(QStringLiteral("unshare"),
                            mounted(image, disk,
                                    QStringLiteral("for i in 1 2 3 4; do dd if=/dev/zero of=\"%1/fill$i\" bs=1k "
                                                   "2>/dev/null; sync; done; true")
                                        .arg(disk))));
        } else {
            refuseWhileFull();
            fill();
        }

        ASSERT_TRUE(start()) << debugLog().constData();
        const QString message = messageFrom("0301111111");
        ASSERT_FALSE(message.isEmpty());
        QElapsedTimer waited;
        waited.start();
        while (!debugLog().contains("until this run can write it") && waited.elapsed() < 15000)
            QThread::msleep(100);
        ASSERT_TRUE(debugLog().contains("until this run can write it")) << debugLog().constData();
        EXPECT_TRUE(readDbfTable(seen() + QStringLiteral("/MirlaLog.dbf")).records.isEmpty());
        makeRoom();
        QThread::msleep(static_cast<unsigned long>(msBeforeTheEnd));
        EXPECT_EQ(stop(), 0);
        EXPECT_FALSE(debugLog().contains("they are lost")) << debugLog().constData();

        programEnvironment.clear();
        ASSERT_TRUE(start()) << debugLog().constData();
        (void)oncePut(seen() + QStringLiteral("/MirlaLog.dbf"));
        QThread::msleep(500); // a second record would follow the first at once
        const DbfTable t = readDbfTable(seen() + QStringLiteral("/MirlaLog.dbf"));
        EXPECT_TRUE(QDir(seen()).entryList({QStringLiteral("MirlaLog.*.jrn")}, QDir::Files).isEmpty());
        EXPECT_EQ(stop(), 0);
        expectCalls(t, {QStringLiteral("0301111111")}, {message});
        programWrapper.clear();
    }
}

// The disk fills during a machine call whose journal was written while it
// rang and recorded: the message is cut by the full disk, the journal cannot
// follow the call any more and the call log refuses its record (as the full
// disk refuses it), so the call is held in memory. Room is made and the call
// reaches the call log; the program ends (SIGTERM, or kill -9) and the next
// start lists the call exactly once, with its message.
TEST_P(ProgramPowerCutOnDisk, ACallTheDiskFilledDuringIsEnteredOnce)
{
    writeMachine(0, 100);
    std::ofstream(dir + "/Mirla.ini") << "[Setup]\r\nErrorLog=1\r\n";
    for (const bool killed : {false, true}) {
        SCOPED_TRACE(killed ? "kill -9" : "SIGTERM");
        ASSERT_TRUE(newDisk(path("disk"), QStringLiteral("8M"), {QStringLiteral("-m"), QStringLiteral("0")}));
        // The first run makes the call log while there is room.
        programEnvironment.clear();
        onDisk(QStringLiteral("cp \"%1\" \"%2\" \"%3\" && cd \"%3\" && exec \"$0\"")
                   .arg(path("Mirla.ini"), path("KonfMirla"), disk));
        ASSERT_TRUE(start());
        EXPECT_EQ(stop(), 0);

        onDisk(QStringLiteral("cd \"%1\" && exec \"$0\"").arg(disk));
        if (onImage()) {
            // A full disk may still take a write into a block the file has:
            // the call log's first write is refused as the full disk
            // refuses it.
            refuseCallLogWrites(1);
        } else {
            refuseWhileFull();
        }
        ASSERT_TRUE(start());
        QString seen = this->seen();
        if (onImage()) {
            // Every block taken but a few seconds of a message.
            ASSERT_TRUE(run(QStringLiteral("sh"),
                            {QStringLiteral("-c"),
                             QStringLiteral("dd if=/dev/zero of=\"%1/reserve\" bs=1k count=200 2>/dev/null; sync; "
                                            "for i in 1 2 3 4; do dd if=/dev/zero of=\"%1/fill$i\" bs=1k "
                                            "2>/dev/null; sync; done; rm \"%1/reserve\"; sync; true")
                                 .arg(seen)}));
        }
        ASSERT_EQ(callWhenListening("0301234567", "5551").rfind("OK ", 0), 0u);
        ASSERT_EQ(sim.Command("wait last b3 15000").rfind("OK", 0), 0u);
        ASSERT_EQ(sim.Command("play last " + path("voice.wav").toStdString()).rfind("OK", 0), 0u);
        if (!onImage()) {
            // Full once the message holds a few seconds.
            QElapsedTimer recorded;
            recorded.start();
            bool longEnough = false;
            while (!longEnough && recorded.elapsed() < 30000) {
                QThread::msleep(50);
                for (const QFileInfo& f :
                     QDir(seen + QStringLiteral("/sound")).entryInfoList({QStringLiteral("Msg*.wav")}, QDir::Files))
                    longEnough = longEnough || f.size() >= 46 + 3 * 16000;
            }
            ASSERT_TRUE(longEnough);
            fill();
        }
        // The machine ends the call once the message can grow no more.
        ASSERT_EQ(sim.Command("wait last cleared 60000").rfind("OK", 0), 0u);
        QThread::msleep(1500);
        EXPECT_TRUE(readFileBytes(path("faults.txt")).contains("fired"));
        EXPECT_TRUE(readDbfTable(seen + QStringLiteral("/Log/MirlaLog.dbf")).records.isEmpty());
        EXPECT_TRUE(QFile::exists(seen + QStringLiteral("/Log/MirlaLog.jrn"))); // the call as it rang or recorded

        makeRoom();
        DbfTable t = oncePut(seen + QStringLiteral("/Log/MirlaLog.dbf"));
        ASSERT_EQ(t.records.size(), 1) << t.error.toStdString();
        const QString message = seen + QStringLiteral("/sound/") + t.field(0, "FILE").trimmed();
        ASSERT_TRUE(t.field(0, "FILE").trimmed().startsWith(QStringLiteral("Msg"))) << message.toStdString();
        if (killed)
            killProgram();
        else
            EXPECT_EQ(stop(), 0);

        programEnvironment.clear();
        ASSERT_TRUE(start());
        seen = this->seen();
        QThread::msleep(1000); // a second record would follow the start at once
        t = readDbfTable(seen + QStringLiteral("/Log/MirlaLog.dbf"));
        EXPECT_TRUE(
            QDir(seen + QStringLiteral("/Log")).entryList({QStringLiteral("MirlaLog*.jrn")}, QDir::Files).isEmpty());
        const double played = seconds(seen + QStringLiteral("/sound/") + QFileInfo(message).fileName());
        EXPECT_EQ(stop(), 0);
        ASSERT_EQ(t.records.size(), 1) << t.error.toStdString();
        EXPECT_EQ(t.field(0, "STATE"), QStringLiteral("135"));
        EXPECT_EQ(t.field(0, "RUFNUMMER").trimmed(), QStringLiteral("0301234567"));
        EXPECT_EQ(t.field(0, "FILE").trimmed(), QFileInfo(message).fileName());
        EXPECT_GT(played, 1.0);
        programWrapper.clear();
        QFile::remove(path("faults.txt"));
    }
}

// A power cut during the machine's message or right after its call: the
// program folder lies on a disk of its own that, at the cut, keeps only what
// the program synced (an ext4 image shut down without flushing its log, as a
// power cut leaves the disk; or the folder put back to what was synced).
// The next start lists the call once, and its message holds the caller's
// sound up to about the last second before the cut (a cut after the call's
// record: the whole message).
TEST_P(ProgramPowerCutOnDisk, AMessageOutlivesAPowerCutDuringItAndAfterTheCall)
{
    // The caller speaks for longer than any case lasts.
    QFile speech(path("speech.wav"));
    ASSERT_TRUE(speech.open(QIODevice::WriteOnly));
    ASSERT_GT(speech.write(WavBytes(TonePcm(8000 * 60, 600, 9000))), 0);
    speech.close();
    // The RMS amplitude sox measures of the file.
    const auto rms = [](const QString& file) {
        QProcess sox;
        sox.start(QStringLiteral("sox"), {file, QStringLiteral("-n"), QStringLiteral("stat")});
        sox.waitForFinished(30000);
        const QString out = QString::fromUtf8(sox.readAllStandardError());
        const qsizetype at = out.indexOf(QStringLiteral("RMS     amplitude:"));
        return at < 0 ? -1.0 : out.mid(at + 18).section(QLatin1Char('\n'), 0, 0).trimmed().toDouble();
    };
    writeMachine(0, 100);
    std::ofstream(dir + "/Mirla.ini") << "[Setup]\r\nErrorLog=1\r\n";

    struct Case {
        const char* name;
        int cutAfterMs; // into the message; -1: once the call's record is in the call log
    };
    const Case cases[] = {{"4 s into the message", 4000}, {"20 s into the message", 20000}, {"after the call", -1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(onNewDisk());
        ASSERT_TRUE(start()) << debugLog().constData();
        QString seen = this->seen();
        ASSERT_EQ(callWhenListening("0301234567", "5551").rfind("OK ", 0), 0u);
        ASSERT_EQ(sim.Command("wait last b3 15000").rfind("OK", 0), 0u);
        ASSERT_EQ(sim.Command("play last " + path("speech.wav").toStdString()).rfind("OK", 0), 0u);
        // The message, once it holds a second of sound.
        QString message;
        QElapsedTimer timer;
        timer.start();
        while (message.isEmpty() && timer.elapsed() < 30000) {
            QThread::msleep(20);
            for (const QFileInfo& f :
                 QDir(seen + QStringLiteral("/sound")).entryInfoList({QStringLiteral("Msg*.wav")}, QDir::Files))
                if (f.size() >= 46 + 16000)
                    message = f.fileName();
        }
        ASSERT_FALSE(message.isEmpty());
        if (c.cutAfterMs >= 0) {
            QThread::msleep(static_cast<unsigned long>(c.cutAfterMs));
        } else {
            QThread::msleep(2000);
            ASSERT_EQ(sim.Command("hangup last"), "OK");
            QElapsedTimer waited;
            waited.start();
            while (readDbfTable(seen + QStringLiteral("/Log/MirlaLog.dbf")).records.size() < 1 &&
                   waited.elapsed() < 15000)
                QThread::msleep(20);
        }
        cutPower();
        sim.Command("hangup last"); // the caller's side, where the exchange still holds it

        // The next start, on the disk as the cut left it.
        programEnvironment.clear();
        onDisk(QStringLiteral("cd \"%1\" && exec \"$0\"").arg(disk));
        ASSERT_TRUE(start()) << debugLog().constData();
        seen = this->seen();
        const DbfTable t = oncePut(seen + QStringLiteral("/Log/MirlaLog.dbf"));
        ASSERT_TRUE(t.error.isEmpty()) << t.error.toStdString();
        ASSERT_EQ(t.records.size(), 1);
        EXPECT_EQ(t.field(0, "STATE"), QStringLiteral("135"));
        EXPECT_EQ(t.field(0, "RUFNUMMER").trimmed(), QStringLiteral("0301234567"));
        EXPECT_EQ(t.field(0, "FILE").trimmed(), message);
        const QString file = seen + QStringLiteral("/sound/") + message;
        // The sound up to the last second before the cut (the message had a
        // second when it was found); a tone, not a hole in the disk.
        const double expected = c.cutAfterMs >= 0 ? c.cutAfterMs / 1000.0 : 3.0;
        EXPECT_GE(seconds(file), expected - 1) << readFileBytes(seen + QStringLiteral("/debug.txt")).constData();
        EXPECT_LE(seconds(file), expected + 3);
        EXPECT_NEAR(rms(file), 9000.0 / 32768 / std::sqrt(2.0), 0.02);
        EXPECT_EQ(stop(), 0);
        programWrapper.clear();
    }
}

// Unknown callers ring and go into "New entries"; then the power goes (the
// program folder on a disk of its own that keeps only what the program
// synced). The next start finds each caller in the book once, as in the
// call log.
TEST_P(ProgramPowerCutOnDisk, UnknownCallersOutliveAPowerCutInNewEntries)
{
    writeMachine(0, 100);
    std::ofstream(dir + "/Mirla.ini") << "[Setup]\r\nErrorLog=1\r\n";
    ASSERT_NO_FATAL_FAILURE(onNewDisk());
    ASSERT_TRUE(start()) << debugLog().constData();
    QString seen = this->seen();
    // The numbers "New entries" holds, each as often as it holds it.
    const auto newEntries = [&seen] {
        const DbfTable book = readDbfTable(seen + QStringLiteral("/Data/PhbNew.dbf"));
        QStringList numbers;
        for (int i = 0; i < book.records.size(); ++i)
            numbers << book.field(i, "NUMMER1").trimmed();
        return numbers;
    };
    const QStringList callers = {QStringLiteral("0301111111"), QStringLiteral("0302222222")};
    for (const QString& caller : callers) {
        ASSERT_EQ(callWhenListening(caller.toStdString(), "5551").rfind("OK ", 0), 0u);
        ASSERT_EQ(sim.Command("wait last b3 15000").rfind("OK", 0), 0u);
        EXPECT_EQ(sim.Command("hangup last"), "OK");
        QElapsedTimer added;
        added.start();
        while (!newEntries().contains(caller) && added.elapsed() < 15000)
            QThread::msleep(50);
        ASSERT_TRUE(newEntries().contains(caller)) << debugLog().constData();
    }
    QElapsedTimer logged;
    logged.start();
    while (readDbfTable(seen + QStringLiteral("/Log/MirlaLog.dbf")).records.size() < callers.size() &&
           logged.elapsed() < 15000)
        QThread::msleep(50);
    cutPower();

    programEnvironment.clear();
    onDisk(QStringLiteral("cd \"%1\" && exec \"$0\"").arg(disk));
    ASSERT_TRUE(start()) << debugLog().constData();
    seen = this->seen();
    const DbfTable log = oncePut(seen + QStringLiteral("/Log/MirlaLog.dbf"));
    QThread::msleep(1000); // an entry added at the start would come by now
    const QStringList numbers = newEntries();
    EXPECT_EQ(stop(), 0);
    EXPECT_EQ(log.records.size(), callers.size()) << log.error.toStdString();
    for (const QString& caller : callers)
        EXPECT_EQ(numbers.count(caller), 1) << caller.toStdString() << ": " << numbers.join(' ').toStdString();
    programWrapper.clear();
}

// An unknown caller rings twice while another program writes "New entries"
// over slowly (emptied, then its copy written in pieces over seconds): his
// entry waits for the copy's end. The copy ends while the program runs, or
// the run ends first (kill -9, or the power goes while the copy is still
// written, and the next start finds the copy the other program finished):
// the caller is in "New entries" once.
TEST_P(ProgramPowerCutOnDisk, AnUnknownCallerWaitingForAnotherProgramsWriteIsAddedOnceWhateverEndsFirst)
{
    writeMachine(0, 100);
    std::ofstream(dir + "/Mirla.ini") << "[Setup]\r\nErrorLog=1\r\n";
    const QString caller = QStringLiteral("0303333333");
    enum class End { None, Kill, PowerCut };
    struct Case {
        const char* name;
        End end;
    };
    const Case cases[] = {{"the copy ends first", End::None}, {"kill -9", End::Kill}, {"power cut", End::PowerCut}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(newDisk(path("disk"), QStringLiteral("64M")));
        if (!onImage()) {
            ASSERT_TRUE(QFile::copy(path("Mirla.ini"), disk + QStringLiteral("/Mirla.ini")));
            ASSERT_TRUE(QFile::copy(path("KonfMirla"), disk + QStringLiteral("/KonfMirla")));
        }
        programEnvironment.clear();
        keepWhatIsSynced();
        onDisk(onImage() ? QStringLiteral("cp \"%1\" \"%2\" \"%3\" && cd \"%3\" && sync && exec \"$0\"")
                               .arg(path("Mirla.ini"), path("KonfMirla"), disk)
                         : QStringLiteral("cd \"%1\" && exec \"$0\"").arg(disk));
        ASSERT_TRUE(start()) << debugLog().constData();
        QString seen = this->seen();
        const QString book = seen + QStringLiteral("/Data/PhbNew.dbf");
        const QByteArray copy = readFileBytes(book);
        ASSERT_FALSE(copy.isEmpty());
        const int fd = ::open(QFile::encodeName(book).constData(), O_WRONLY | O_TRUNC | O_CLOEXEC);
        ASSERT_GE(fd, 0) << std::strerror(errno);
        // The other program: its copy in pieces, half a second apart (its
        // writes fail once the power went from under it).
        std::thread writer([fd, copy] {
            constexpr int kPieces = 24;
            const qsizetype piece = (copy.size() + kPieces - 1) / kPieces;
            for (qsizetype at = 0; at < copy.size(); at += piece) {
                QThread::msleep(500);
                if (::write(fd, copy.constData() + at, static_cast<size_t>(std::min(piece, copy.size() - at))) < 0)
                    break;
            }
            ::close(fd);
        });
        const auto told = [&seen] {
            return readFileBytes(seen + QStringLiteral("/debug.txt"))
                .contains("a new entry waits until it stands still");
        };
        const auto ring = [this] {
            const bool answered = callWhenListening("0303333333", "5551").rfind("OK ", 0) == 0 &&
                sim.Command("wait last b3 15000").rfind("OK", 0) == 0;
            sim.Command("hangup last");
            return answered;
        };
        bool rang = ring();
        QElapsedTimer waited;
        waited.start();
        while (rang && !told() && waited.elapsed() < 10000)
            QThread::msleep(50);
        rang = rang && ring();
        QThread::msleep(500); // the second call shown
        const bool waits = told();
        if (c.end == End::PowerCut)
            cutPower();
        else if (c.end == End::Kill)
            killProgram();
        writer.join();
        ASSERT_TRUE(rang);
        ASSERT_TRUE(waits) << readFileBytes(seen + QStringLiteral("/debug.txt")).constData();

        if (c.end != End::None) {
            programEnvironment.clear();
            onDisk(QStringLiteral("cd \"%1\" && exec \"$0\"").arg(disk));
            ASSERT_TRUE(start()) << debugLog().constData();
            seen = this->seen();
        }
        const auto newEntries = [&seen] {
            const DbfTable t = readDbfTable(seen + QStringLiteral("/Data/PhbNew.dbf"));
            QStringList numbers;
            for (int i = 0; i < t.records.size(); ++i)
                numbers << t.field(i, "NUMMER1").trimmed();
            return numbers;
        };
        QElapsedTimer added;
        added.start();
        while (!newEntries().contains(caller) && added.elapsed() < 15000)
            QThread::msleep(100);
        QThread::msleep(1500); // an entry added twice would follow the first by now
        const QStringList numbers = newEntries();
        const QStringList notes =
            QDir(seen + QStringLiteral("/Log")).entryList({QStringLiteral("MirlaNew.*")}, QDir::Files);
        EXPECT_EQ(stop(), 0);
        EXPECT_EQ(numbers.count(caller), 1) << numbers.join(' ').toStdString();
        EXPECT_TRUE(notes.isEmpty()) << notes.join(' ').toStdString();
        programWrapper.clear();
    }
}

} // namespace
} // namespace mirla::testing
