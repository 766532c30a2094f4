// The whole program against local peers it must not trust: DDE clients that
// hold, drop or flood connections, a socket folder planted by another user,
// logs that are no files. None of them may hang the program, grow it without
// bound, keep it busy or cost a call or a message. Descriptors, memory and
// CPU time are read from /proc, with generous margins.
#include "programfixture.h"

#include "app/common/testing/asuser.h"
#include "app/common/testing/dbftable.h"
#include "app/common/testing/fifowatch.h"
#include "app/common/testing/wavfile.h"
#include "registry.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QThread>

#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <thread>
#include <vector>

namespace mirla::testing {
namespace {

class ProgramPeers : public ProgramFixture {
protected:
    void SetUp() override
    {
        ProgramFixture::SetUp();
        ASSERT_TRUE(WriteToneWav(path("ansage.wav")));
        ASSERT_TRUE(WriteToneWav(path("voice.wav")));
        // The machine answers at once, plays the announcement and records up
        // to 86 s (16-bit PCM, 16000 bytes a second).
        writeMachine(0, 100);
    }

    pid_t pid() const { return static_cast<pid_t>(program.processId()); }

    int descriptors() const
    {
        std::error_code ec;
        int n = 0;
        for (std::filesystem::directory_iterator it("/proc/" + std::to_string(pid()) + "/fd", ec), end;
             !ec && it != end; it.increment(ec))
            ++n;
        return n;
    }

    long residentKb() const
    {
        const QByteArray status = readFileBytes(QStringLiteral("/proc/%1/status").arg(pid()));
        for (const QByteArray& line : status.split('\n'))
            if (line.startsWith("VmRSS:"))
                return line.mid(6).trimmed().split(' ').first().toLong();
        return -1;
    }

    // CPU time the program used so far, user and system, in ms.
    long cpuMs() const
    {
        const QByteArray stat = readFileBytes(QStringLiteral("/proc/%1/stat").arg(pid()));
        // The fields after the command's closing parenthesis; utime and
        // stime are the 12th and 13th of them.
        const QList<QByteArray> f = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
        if (f.size() < 13)
            return -1;
        return (f[11].toLong() + f[12].toLong()) * 1000 / ::sysconf(_SC_CLK_TCK);
    }

    // CPU time the program uses over the next ms.
    long cpuOver(int ms) const
    {
        const long before = cpuMs();
        QThread::msleep(static_cast<unsigned long>(ms));
        return cpuMs() - before;
    }

public:
    // A connection to the program's DDE socket that sends nothing; -1 when
    // none could be made within 5 s. Non-blocking. Any thread.
    int connectOnly() const
    {
        const std::string socket = socketFolder() + "/Mirla.DDE";
        sockaddr_un sa{};
        sa.sun_family = AF_UNIX;
        std::memcpy(sa.sun_path, socket.data(), socket.size());
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < 5000) {
            const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
            if (fd < 0)
                return -1;
            if (::connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0)
                return fd;
            ::close(fd);
            QThread::msleep(10); // the listen queue is full for a moment
        }
        return -1;
    }

protected:
    // True once the program has closed the connection.
    static bool closedByProgram(int fd)
    {
        char buf[256];
        for (;;) {
            const ssize_t n = ::read(fd, buf, sizeof buf);
            if (n == 0 || (n < 0 && errno == ECONNRESET))
                return true;
            if (n < 0)
                return false;
        }
    }

    // The value `ready` returns once it holds, polled every 100 ms for up to
    // ms; the last value otherwise.
    template <typename Value, typename Ready> static auto within(int ms, Value value, Ready ready)
    {
        QElapsedTimer t;
        t.start();
        auto v = value();
        while (!ready(v) && t.elapsed() < ms) {
            QThread::msleep(100);
            v = value();
        }
        return v;
    }
};

// Clients that flood the socket with empty lines, one connection after the
// other, until told to stop: each is cut off with "ERROR".
class Flood {
public:
    explicit Flood(const ProgramPeers& test) : test_(test), thread_([this] { run(); }) { }
    ~Flood() { stop(); }
    void stop()
    {
        stop_ = true;
        if (thread_.joinable())
            thread_.join();
    }
    long long sent() const { return sent_; }
    int refused() const { return refused_; }

private:
    void run()
    {
        const QByteArray newlines(64 * 1024, '\n');
        while (!stop_) {
            const int fd = test_.connectOnly();
            if (fd < 0)
                continue;
            QByteArray answer;
            for (int rounds = 0; !stop_ && rounds < 256; ++rounds) {
                const ssize_t n = ::send(fd, newlines.constData(), static_cast<size_t>(newlines.size()), MSG_NOSIGNAL);
                if (n > 0) {
                    sent_ += n;
                    continue;
                }
                if (n < 0 && errno != EAGAIN)
                    break;
                pollfd p{fd, POLLOUT | POLLIN, 0};
                ::poll(&p, 1, 50);
            }
            char buf[64];
            ssize_t n;
            while ((n = ::read(fd, buf, sizeof buf)) > 0)
                answer.append(buf, static_cast<int>(n));
            if (answer == "ERROR\n")
                ++refused_;
            ::close(fd);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }

    const ProgramPeers& test_;
    std::atomic<bool> stop_{false};
    std::atomic<long long> sent_{0};
    std::atomic<int> refused_{0};
    std::thread thread_;
};

// More clients than the bound: those over it are closed at once and the
// program's descriptors stay bounded; with no descriptor left for a new
// connection it does not spin, and once descriptors are free again it serves.
TEST_F(ProgramPeers, ClientsOverTheBoundAndWithoutDescriptorsCostNothing)
{
    ASSERT_TRUE(start());
    const int base = descriptors();
    std::vector<int> clients;
    for (int i = 0; i < 100; ++i) {
        const int fd = connectOnly();
        ASSERT_GE(fd, 0) << i;
        clients.push_back(fd);
    }
    QThread::msleep(1000);
    EXPECT_LE(descriptors(), base + 40);
    int closed = 0;
    for (int fd : clients)
        closed += closedByProgram(fd) ? 1 : 0;
    EXPECT_GE(closed, 100 - 40);
    EXPECT_LT(cpuOver(2000), 1000);
    for (int fd : clients)
        ::close(fd);
    clients.clear();
    EXPECT_LE(within(
                  5000, [&] { return descriptors(); }, [&](int n) { return n <= base + 1; }),
              base + 1);
    EXPECT_EQ(dde(""), "OK");

    // A few descriptors left: the connections beyond them wait in the
    // listen queue while the program has none to take them with.
    rlimit old{};
    ASSERT_EQ(::prlimit(pid(), RLIMIT_NOFILE, nullptr, &old), 0);
    rlimit low = old;
    low.rlim_cur = static_cast<rlim_t>(descriptors() + 4);
    ASSERT_EQ(::prlimit(pid(), RLIMIT_NOFILE, &low, nullptr), 0);
    for (int i = 0; i < 7; ++i) {
        const int fd = connectOnly();
        ASSERT_GE(fd, 0) << i;
        clients.push_back(fd);
    }
    QThread::msleep(500);
    EXPECT_LT(cpuOver(3000), 1500) << "the program spins on connections it cannot take";
    for (int fd : clients)
        ::close(fd);
    ASSERT_EQ(::prlimit(pid(), RLIMIT_NOFILE, &old, nullptr), 0);
    EXPECT_EQ(dde(""), "OK");
    EXPECT_EQ(program.state(), QProcess::Running);
    EXPECT_EQ(stop(), 0);
    EXPECT_TRUE(released());
}

// Clients that go while a command's notice is open (the closed telephone
// link's) give their descriptors back at once; the notice's command was
// answered as failed at once, and the program ends in order.
TEST_F(ProgramPeers, ClientsThatCloseWhileANoticeIsOpenAreReleasedAtOnce)
{
    ASSERT_TRUE(start());
    const int boxed = ddeSend("ATS0=135");
    ASSERT_GE(boxed, 0);
    EXPECT_EQ(ddeAnswer(boxed, 2000), "ERROR command failed");
    const int base = descriptors();
    for (int i = 0; i < 50; ++i) {
        const int fd = i % 2 == 0 ? ddeSend("NOTHING") : connectOnly();
        ASSERT_GE(fd, 0) << i;
        QThread::msleep(10);
        ::close(fd);
    }
    EXPECT_LE(within(
                  5000, [&] { return descriptors(); }, [&](int n) { return n <= base; }),
              base);
    EXPECT_EQ(dde("SHOW", 2000), "OK");
    ::kill(pid(), SIGTERM);
    ::close(boxed);
    ASSERT_TRUE(program.waitForFinished(20000));
    EXPECT_EQ(program.exitCode(), 0);
    EXPECT_TRUE(released());
}

// A flood of empty lines without a notice and with one open: every flooding
// client is answered "ERROR" and cut off; memory stays flat, descriptors
// come back, the program is idle once the flood ends, and a caller the
// machine answers during the flood leaves a message that is logged.
TEST_F(ProgramPeers, FloodWithAndWithoutANoticeKeepsTheProgramFlatAndTheMachineRecording)
{
    ASSERT_TRUE(start());
    const int base = descriptors();
    const long rssBase = residentKb();
    ASSERT_GT(rssBase, 0);
    {
        Flood flood(*this);
        const QString message = recordingOf(46 + 24000);
        EXPECT_FALSE(message.isEmpty());
        EXPECT_EQ(sim.Command("hangup last"), "OK");
        const DbfTable t = tableOnce(
            "Log/MirlaLog.dbf", [](const DbfTable& table) { return !table.records.isEmpty(); }, 20000);
        ASSERT_EQ(t.records.size(), 1) << t.error.toStdString();
        EXPECT_EQ(t.field(0, "FILE").trimmed(), QFileInfo(message).fileName());
        flood.stop();
        EXPECT_GT(flood.refused(), 0);
        EXPECT_GT(flood.sent(), 1024 * 1024);
    }
    EXPECT_LT(residentKb() - rssBase, 64 * 1024);
    EXPECT_LE(within(
                  5000, [&] { return descriptors(); }, [&](int n) { return n <= base + 1; }),
              base + 1);
    EXPECT_LT(cpuOver(2000), 1000);
    EXPECT_EQ(dde(""), "OK");

    const int boxed = ddeSend("ATS0=135");
    ASSERT_GE(boxed, 0);
    EXPECT_EQ(ddeAnswer(boxed, 2000), "ERROR command failed");
    {
        Flood flood(*this);
        QThread::msleep(4000);
        flood.stop();
        EXPECT_GT(flood.refused(), 0);
        EXPECT_GT(flood.sent(), 1024 * 1024);
    }
    EXPECT_LT(residentKb() - rssBase, 64 * 1024);
    EXPECT_LE(within(
                  5000, [&] { return descriptors(); }, [&](int n) { return n <= base + 2; }),
              base + 2);
    EXPECT_LT(cpuOver(2000), 1000);
    EXPECT_EQ(dde("SHOW", 2000), "OK");
    ::kill(pid(), SIGTERM);
    ::close(boxed);
    ASSERT_TRUE(program.waitForFinished(20000));
    EXPECT_EQ(program.exitCode(), 0);
    EXPECT_TRUE(released());
    EXPECT_TRUE(readFileBytes(path("debug.txt")).contains("Main Form_QueryUnload: End ."));
}

// Without a runtime folder the program keeps its socket and lock in its own
// folder of the home's cache folder, and a second start ends there. When
// another user made that folder first, no start runs beside another: with
// the check on the start is refused and says why, having written nothing;
// with multiple instances allowed it runs.
TEST_F(ProgramPeers, PlantedSocketFolderNeverLetsASecondInstanceRun)
{
    runtimeFolder = false;
    ASSERT_TRUE(start());
    struct stat st { };
    ASSERT_EQ(::lstat(socketFolder().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    {
        QProcess second;
        launch(second);
        ASSERT_TRUE(second.waitForFinished(15000));
        EXPECT_EQ(second.exitCode(), 0);
    }
    EXPECT_EQ(program.state(), QProcess::Running);
    EXPECT_EQ(stop(), 0);
    ASSERT_TRUE(released());

    std::filesystem::remove_all(socketFolder());
    ASSERT_EQ(::mkdir(socketFolder().c_str(), 0777), 0);
    ASSERT_EQ(::chmod(socketFolder().c_str(), 0777), 0);
    ASSERT_TRUE(giveToUser(socketFolder()));
    const QByteArray ini = readFileBytes(path("Mirla.ini"));
    QProcess refused;
    launch(refused, {}, true);
    ASSERT_TRUE(refused.waitForStarted(10000));
    refused.setReadChannel(QProcess::StandardError);
    // It tells why, registers nowhere and writes nothing; its box waits for
    // the user.
    QByteArray said;
    said = within(
        15000,
        [&] {
            refused.waitForReadyRead(100);
            said += refused.readAllStandardError();
            return said;
        },
        [](const QByteArray& text) { return text.contains("does not start"); });
    EXPECT_TRUE(said.contains("does not start")) << said.constData();
    EXPECT_TRUE(said.contains(QByteArray::fromStdString(socketFolder()))) << said.constData();
    EXPECT_NE(sim.Command("waitapps 1 2000"), "OK");
    EXPECT_EQ(readFileBytes(path("Mirla.ini")), ini);
    EXPECT_FALSE(QFile::exists(QString::fromStdString(socketFolder() + "/Mirla.lock")));
    refused.kill();
    refused.waitForFinished(10000);

    {
        QByteArray allowing = ini;
        allowing.replace("[Setup]\r\n", "[Setup]\r\nAllowMultipleInstance=1\r\n");
        QFile f(path("Mirla.ini"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(allowing);
    }
    launch(program);
    ASSERT_TRUE(program.waitForStarted(10000));
    EXPECT_EQ(sim.Command("waitapps 1 20000"), "OK");
    EXPECT_EQ(stop(), 0);
    EXPECT_TRUE(released());
}

// A second start while the first one is stopped (its window cannot be
// shown): the second ends and says so in the user's language, before the
// settings that would set it are read.
TEST_F(ProgramPeers, ASecondStartTellsInTheUsersLanguageThatTheFirstDidNotAnswer)
{
    struct Case {
        std::uint32_t language;
        const char* told; // the part of the text the terminal shows in any locale
    };
    for (const Case& c : {Case{7, "hat aber nicht geantwortet"}, Case{19, "maar heeft niet geantwoord"}}) {
        SCOPED_TRACE(c.language);
        using namespace mirla::registry;
        const Store store(path("Mirla.reg").toStdString());
        ASSERT_EQ(
            store.setValue(Root::LocalMachine, "Software\\QUARN\\Mirla", "Language", Value{kDword, {}, c.language}),
            kSuccess);
        ASSERT_TRUE(start());
        ASSERT_EQ(::kill(pid(), SIGSTOP), 0);
        QProcess second;
        launch(second, {}, true);
        ASSERT_TRUE(second.waitForStarted(10000));
        QByteArray said;
        said = within(
            30000,
            [&] {
                second.waitForReadyRead(100);
                said += second.readAllStandardError();
                return said;
            },
            [](const QByteArray& text) { return text.contains("Mirla: "); });
        second.kill();
        second.waitForFinished(10000);
        ::kill(pid(), SIGCONT);
        EXPECT_TRUE(said.contains(c.told)) << said.constData();
        EXPECT_FALSE(said.contains("is running already")) << said.constData();
        EXPECT_EQ(stop(), 0);
        ASSERT_TRUE(released());
    }
}

class ProgramLogs : public ProgramFixture { };

// "debug.txt" and "Ctilog.txt" as FIFOs, with nobody reading them and with a
// reader: the program starts, takes a call and ends as ever, and writes
// nothing into them.
TEST_F(ProgramLogs, LogsThatAreFifosAreSkipped)
{
    for (const char* name : {"debug.txt", "Ctilog.txt"})
        ASSERT_EQ(::mkfifo(path(name).toLocal8Bit().constData(), 0600), 0) << name;
    for (const bool reading : {false, true}) {
        SCOPED_TRACE(reading ? "with readers" : "without readers");
        std::vector<int> readers;
        if (reading)
            for (const char* name : {"debug.txt", "Ctilog.txt"})
                readers.push_back(::open(path(name).toLocal8Bit().constData(), O_RDONLY | O_NONBLOCK));
        ASSERT_TRUE(start());
        ASSERT_TRUE(ring());
        EXPECT_EQ(sim.Command("hangup last"), "OK");
        const DbfTable t = tableOnce(
            "Log/MirlaLog.dbf", [reading](const DbfTable& table) { return table.records.size() >= (reading ? 2 : 1); },
            20000);
        EXPECT_EQ(t.records.size(), reading ? 2 : 1) << t.error.toStdString();
        EXPECT_EQ(stop(), 0);
        EXPECT_TRUE(released());
        for (int fd : readers) {
            char buf[64];
            EXPECT_LE(::read(fd, buf, sizeof buf), 0);
            ::close(fd);
        }
    }
}

// Another program's dial text is data: the call display shows it as written,
// so a picture it names (percent-encoded, to outlive the upper case and the
// "/" the dial text loses) is never read, and the window stays responsive.
using ProgramDialText = ProgramFixture;

TEST_F(ProgramDialText, MarkupInADialledTextNamesNoFileAndHoldsNothingUp)
{
    FifoWatch fifo;
    ASSERT_TRUE(fifo.ok());
    ASSERT_EQ(sim.Command("outgoing * noanswer"), "OK");
    ASSERT_TRUE(start());
    for (const std::string& text : {"<IMG SRC=FILE:" + fifo.encodedPath() + ">", std::string("<b>Big</b>0301")}) {
        SCOPED_TRACE(text);
        // A text longer than the line takes is refused, and the notice that
        // tells it shows the text as written too.
        if (text.size() > 20) {
            EXPECT_EQ(dde("DIAL " + text), "ERROR command failed");
            QThread::msleep(300);
            EXPECT_EQ(dde("", 3000), "OK");
            EXPECT_FALSE(fifo.wasRead());
            continue;
        }
        ASSERT_EQ(dde("DIAL " + text), "OK");
        // The dialled text is on the window once the exchange has the call.
        EXPECT_EQ(sim.Command("wait last alerting 10000").rfind("OK", 0), 0u);
        QThread::msleep(300);
        EXPECT_EQ(dde("", 3000), "OK");
        EXPECT_FALSE(fifo.wasRead());
        EXPECT_EQ(sim.Command("hangup last"), "OK");
        EXPECT_EQ(sim.Command("wait last cleared 10000").rfind("OK", 0), 0u);
        QThread::msleep(300);
    }
    EXPECT_EQ(stop(), 0);
    EXPECT_FALSE(fifo.wasRead());
    EXPECT_FALSE(fifo.watchFailed());
}

} // namespace
} // namespace mirla::testing
