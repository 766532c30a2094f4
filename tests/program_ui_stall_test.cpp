// The whole program while its user-interface thread is held, in each way a
// desktop holds it: the X server stopped (a hung compositor), a window's
// handler that sleeps, and the desktop services Qt waits on from that thread
// when they hold their names and do not answer: the global menu's registrar,
// the accessibility service's registry (or the service itself answering
// late), a print server that accepts and never answers with Print… chosen,
// and one that tells its printers but hangs at the printer's details.
// While it is held, a caller is answered by the machine within its rings,
// the message is cut at the row's maximum and logged with the call's own
// time (the call log read from outside), DDE answers; SIGTERM while it is
// held still ends the program in order; once the hold ends, the windows
// answer again. Meanwhile event actions look for windows by their titles
// (one that is there, ones that are not) and close windows that are not
// there, and DDE clients send telephone commands ("AT") in a loop: neither
// holds the call, the message, DDE or the end.
#include "programfixture.h"

#include "countingvoice.h"
#include "testbus.h"

#include "app/calls/tests/snippets.h"
#include "app/common/testing/dbftable.h"
#include "app/common/testing/ippstub.h"
#include "app/common/testing/needtool.h"
#include "app/common/testing/silentserver.h"
#include "app/common/testing/wavfile.h"
#include "app/common/testing/xvfbserver.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QThread>
#include <QTime>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstring>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace mirla::testing {
namespace {

enum class Hold {
    XServerStopped,
    HandlerSleeps,
    GlobalMenuSilent,
    AccessibilityRegistrySilent,
    AccessibilityServiceLate,
    PrintServerSilent,
    PrintServerHangsAtDetails,
    PrintServerSilentAfterTheLook,
};

struct HoldCase {
    const char* name;
    Hold hold;
    // The user-interface thread itself is held: only calls decided on a
    // thread of their own get through.
    bool holdsUiThread;
    // What the debug log tells of the service; "" nothing.
    const char* told;
};

// The windows' thread did not take the telephone command within its bound:
// it was answered "ERROR" and is never sent.
constexpr char kAtUnanswered[] =
    "Windows' thread: the question to send a telephone command was not answered within 3000 ms";

const HoldCase kHolds[] = {
    {"XServerStopped", Hold::XServerStopped, true, kAtUnanswered},
    {"HandlerSleeps", Hold::HandlerSleeps, true, kAtUnanswered},
    {"GlobalMenuSilent", Hold::GlobalMenuSilent, false, "menus stay in their windows"},
    {"AccessibilityRegistrySilent", Hold::AccessibilityRegistrySilent, false, "accessibility stays off for this run"},
    {"AccessibilityServiceLate", Hold::AccessibilityServiceLate, false, "accessibility stays off for this run"},
    {"PrintServerSilent", Hold::PrintServerSilent, false, "Print: the print system (127.0.0.1:"},
    {"PrintServerHangsAtDetails", Hold::PrintServerHangsAtDetails, false, "Print: the print system (127.0.0.1:"},
    // The job's failure is told once its bound passed (release()).
    {"PrintServerSilentAfterTheLook", Hold::PrintServerSilentAfterTheLook, false, ""},
};

// The machine answers after two rings and records up to five units.
constexpr int kRings = 2;
constexpr int kUnits = 5;
constexpr double kMaxMessageSeconds = kUnits * 0.864;
// The answer comes after the rings, with a margin for a loaded machine.
constexpr int kAnswerBoundMs = kRings * 1728 + 2500;
// What the program may take from its launch to its registration and first
// DDE answer with a desktop service that does not answer (Qt's own wait for
// such a service is 25 s).
constexpr int kStartBoundMs = 8000;
// What a DDE question or a window may take while the thread is held.
constexpr int kAnswerMs = 3000;
// What the end may take after SIGTERM while the thread is held.
constexpr int kEndBoundMs = 12000;
// What another DDE command may take while telephone commands wait.
constexpr int kDdeBoundMs = 1000;
// What a telephone command's answer may take: the windows' bound (3 s) and
// a margin.
constexpr int kAtAnswerMs = 3000 + 2000;
// The machine's announcement (one second) and the message that follows.
constexpr int kAnnouncementSeconds = 1;

// The event actions: six when a call rings (windows looked for by a title
// that is there and by titles that are not, windows closed that are not
// there), three when the machine takes the call (windows closed that are not
// there), one when the line is idle. A window that is there is never closed.
const char kActions[] = "[Setup]\r\nErrorLog=1\r\n[Actions]\r\nAnzahl=10\r\n"
                        "Action1 Status=3\r\nAction1 Typ=0\r\nAction1 Command=/bin/true\r\nAction1 Command2=Mirla\r\n"
                        "Action2 Status=3\r\nAction2 Typ=0\r\nAction2 Command=/bin/true\r\n"
                        "Action2 Command2=No window 1\r\n"
                        "Action3 Status=3\r\nAction3 Typ=2\r\nAction3 Command=No window 2\r\n"
                        "Action4 Status=3\r\nAction4 Typ=1\r\nAction4 Command=/bin/true\r\n"
                        "Action4 Command2=No window 3\r\n"
                        "Action5 Status=3\r\nAction5 Typ=0\r\nAction5 Command=/bin/true\r\nAction5 Command2=Mirla\r\n"
                        "Action6 Status=3\r\nAction6 Typ=2\r\nAction6 Command=No window 4\r\n"
                        "Action7 Status=5\r\nAction7 Typ=2\r\nAction7 Command=No window 5\r\n"
                        "Action8 Status=5\r\nAction8 Typ=2\r\nAction8 Command=No window 6\r\n"
                        "Action9 Status=5\r\nAction9 Typ=2\r\nAction9 Command=No window 7\r\n"
                        "Action10 Status=0\r\nAction10 Typ=0\r\nAction10 Command=/bin/true\r\n"
                        "Action10 Command2=Mirla\r\n";

// DDE clients, each on a connection of its own, sending a telephone command
// again a moment after the last one was answered, until stopped; the longest an
// answer took, and the commands left without an answer.
class AtClients {
public:
    ~AtClients() { stop(); }
    void start(const std::string& socket, int clients)
    {
        for (int i = 0; i < clients; ++i)
            threads_.emplace_back([this, socket] { client(socket); });
    }
    void stop()
    {
        stop_ = true;
        for (auto& t : threads_)
            t.join();
        threads_.clear();
    }
    int answered() const { return answered_.load(); }
    int unanswered() const { return unanswered_.load(); }
    qint64 longestMs() const { return longest_.load(); }
    bool allErrors() const { return !otherAnswer_.load(); }

private:
    void client(const std::string& socket)
    {
        sockaddr_un sa{};
        sa.sun_family = AF_UNIX;
        if (socket.size() >= sizeof sa.sun_path)
            return;
        std::memcpy(sa.sun_path, socket.data(), socket.size());
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
            ++unanswered_;
            if (fd >= 0)
                ::close(fd);
            return;
        }
        static const char line[] = "ATS0=1\n";
        while (!stop_.load()) {
            if (::send(fd, line, sizeof line - 1, MSG_NOSIGNAL) != static_cast<ssize_t>(sizeof line - 1))
                break;
            QElapsedTimer t;
            t.start();
            std::string answer;
            while (answer.find('\n') == std::string::npos && t.elapsed() < 20000) {
                pollfd p{fd, POLLIN, 0};
                if (::poll(&p, 1, 100) <= 0)
                    continue;
                char buf[64];
                const ssize_t n = ::read(fd, buf, sizeof buf);
                if (n <= 0)
                    break;
                answer.append(buf, static_cast<size_t>(n));
            }
            if (answer.find('\n') == std::string::npos) {
                ++unanswered_;
                break;
            }
            if (answer != "ERROR command failed\n")
                otherAnswer_ = true;
            ++answered_;
            const qint64 took = t.elapsed();
            qint64 seen = longest_.load();
            while (took > seen && !longest_.compare_exchange_weak(seen, took)) { }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        ::close(fd);
    }

    std::vector<std::thread> threads_;
    std::atomic<bool> stop_{false};
    std::atomic<int> answered_{0};
    std::atomic<int> unanswered_{0};
    std::atomic<qint64> longest_{0};
    std::atomic<bool> otherAnswer_{false};
};

class ProgramUiHeld : public ProgramFixture, public ::testing::WithParamInterface<HoldCase> {
protected:
    void SetUp() override
    {
        for (const char* tool : {"Xvfb", "openbox", "xdotool", "xprop", "soxi"})
            if (!HaveTool(tool))
                MIRLA_NEED_TOOL_OR_SKIP(tool << " missing (scripts/deps.sh installs it)");
        ProgramFixture::SetUp();
        ASSERT_TRUE(WriteWav(path("ansage.wav"), TonePcm(8000, 350, 9000)));
        // Ten seconds: longer than the machine records.
        ASSERT_TRUE(WriteWav(path("voice.wav"), countingVoice()));
        std::ofstream(dir + "/Mirla.ini") << kActions;
        writeMachine(kRings, kUnits);
        ASSERT_FALSE(xserver.start().isEmpty());
        ASSERT_TRUE(xserver.startOpenbox());
        prepare();
    }
    void TearDown() override
    {
        // Whatever a case left held goes on, so the program can end.
        xserver.hold(false);
        QFile::remove(path("hold.flag"));
        ProgramFixture::TearDown();
        printServer.reset();
        ippServer.reset();
    }

    bool printCase() const
    {
        return GetParam().hold == Hold::PrintServerSilent || GetParam().hold == Hold::PrintServerHangsAtDetails ||
            GetParam().hold == Hold::PrintServerSilentAfterTheLook;
    }

    // What the program meets from its start.
    void prepare()
    {
        // A session bus of the test's own in every case, so that none meets
        // the services of the desktop running the tests.
        const QString address = bus.start(QString::fromStdString(dir));
        if (address.isEmpty())
            MIRLA_NEED_TOOL_OR_SKIP("no private session bus (scripts/deps.sh installs dbus-daemon)");
        programEnvironment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), address);
        switch (GetParam().hold) {
        case Hold::XServerStopped:
            break;
        case Hold::HandlerSleeps:
            programEnvironment.insert(QStringLiteral("LD_PRELOAD"), QStringLiteral(FAULTS_DIR "/stallshim.so"));
            programEnvironment.insert(QStringLiteral("MIRLA_STALL_FLAG"), path("hold.flag"));
            break;
        case Hold::GlobalMenuSilent:
            ASSERT_TRUE(bus.holdSilently({QStringLiteral("com.canonical.AppMenu.Registrar")}));
            break;
        case Hold::AccessibilityRegistrySilent:
        case Hold::AccessibilityServiceLate: {
            // The accessibility bus answers; its registry holds its name
            // and does not.
            QDir().mkpath(path("a11y"));
            const QString a11yAddress = a11yBus.start(path("a11y"));
            ASSERT_FALSE(a11yAddress.isEmpty());
            ASSERT_TRUE(a11yBus.holdSilently({QStringLiteral("org.a11y.atspi.Registry")}));
            ASSERT_TRUE(
                bus.serveAccessibility(a11yAddress, GetParam().hold == Hold::AccessibilityServiceLate ? 3000 : 0));
            break;
        }
        case Hold::PrintServerSilent: {
            // Connections are taken (the kernel accepts them into the
            // backlog) and nothing is ever read or answered.
            printServer.emplace();
            ASSERT_TRUE(printServer->bound());
            ASSERT_TRUE(printServer->listen(64));
            programEnvironment.insert(QStringLiteral("CUPS_SERVER"),
                                      QStringLiteral("127.0.0.1:%1").arg(printServer->port()));
            break;
        }
        case Hold::PrintServerHangsAtDetails:
        case Hold::PrintServerSilentAfterTheLook:
            // The printers and the default are told, the printer's own
            // attributes never; or the look before the print dialog is
            // answered whole and nothing after it.
            ippServer.emplace(GetParam().hold == Hold::PrintServerHangsAtDetails
                                  ? IppStub::Hang::Attributes
                                  : IppStub::Hang::AfterTheFirstConnection);
            ASSERT_TRUE(ippServer->running());
            programEnvironment.insert(QStringLiteral("CUPS_SERVER"), ippServer->server());
            break;
        }
    }

    // Starts the program and waits for its registration and its first DDE
    // answer; how long that took from the launch, -1 when it did not within
    // 40 s.
    qint64 startTimed()
    {
        QElapsedTimer sinceLaunch;
        sinceLaunch.start();
        launch(program, xserver.display());
        if (!program.waitForStarted(10000))
            return -1;
        while (dde("", 1000) != "OK") {
            if (sinceLaunch.elapsed() > 40000 || program.state() == QProcess::NotRunning)
                return -1;
            QThread::msleep(50);
        }
        if (sim.Command("waitapps 1 20000") != "OK")
            return -1;
        return sinceLaunch.elapsed();
    }

    QString mainWindow() const { return xserver.mainWindow(); }

    // A window shown by the keys typed into `into`; "" when none came
    // within kAnswerMs.
    QString keysOpen(const QString& into, const QStringList& keys)
    {
        const QStringList before = xserver.programWindows();
        xserver.typeKeys(into, keys);
        QElapsedTimer t;
        t.start();
        do {
            for (const QString& id : xserver.programWindows())
                if (!before.contains(id) && xserver.managedNormal(id))
                    return id;
            QThread::msleep(50);
        } while (t.elapsed() < kAnswerMs);
        return {};
    }

    // Holds the user-interface thread as the case does. For the desktop
    // services the user opens a window with a menu bar (the call log), and
    // for the print server chooses Print… in it: the program tells at once
    // that the print server does not answer.
    void hold()
    {
        switch (GetParam().hold) {
        case Hold::XServerStopped:
            ASSERT_TRUE(xserver.hold(true));
            return;
        case Hold::HandlerSleeps: {
            QFile flag(path("hold.flag"));
            ASSERT_TRUE(flag.open(QIODevice::WriteOnly));
            return;
        }
        default:
            break;
        }
        const QString main = mainWindow();
        ASSERT_FALSE(main.isEmpty());
        callLogWindow = keysOpen(main, {QStringLiteral("ctrl+p")});
        ASSERT_FALSE(callLogWindow.isEmpty()) << "the call log window did not open";
        if (printCase()) {
            QElapsedTimer t;
            t.start();
            printBox = keysOpen(
                callLogWindow,
                {QStringLiteral("alt"), QStringLiteral("Down"), QStringLiteral("Down"), QStringLiteral("Return")});
            ASSERT_FALSE(printBox.isEmpty()) << "Print… told nothing";
            if (GetParam().hold == Hold::PrintServerSilentAfterTheLook) {
                // That was the print dialog: Enter prints on the default
                // printer, and the job waits for a server that no longer
                // answers.
                xserver.typeKeys(printBox, {QStringLiteral("Return")});
                printBox.clear();
                windowsBeforeJob = xserver.programWindows();
                return;
            }
            EXPECT_TRUE(debugLog().contains("Print: the print system (127.0.0.1:")) << debugLog().constData();
        }
    }

    // The job's failure, logged and then told in a box, once its bound
    // passed. The box is the window that was not there before the line was
    // logged (the windows of the program's start may still come and go).
    void expectJobRefusedTold()
    {
        constexpr char line[] = "Print: the printer 'Buero' did not take the printout";
        QStringList before = windowsBeforeJob;
        QElapsedTimer t;
        t.start();
        for (;;) {
            const QStringList now = xserver.programWindows();
            if (debugLog().contains(line) || t.elapsed() > 25000)
                break;
            before = now;
            QThread::msleep(100);
        }
        ASSERT_TRUE(debugLog().contains(line)) << debugLog().constData();
        t.restart();
        while (printBox.isEmpty() && t.elapsed() < kAnswerMs) {
            for (const QString& id : xserver.programWindows())
                if (!before.contains(id) && xserver.managedNormal(id))
                    printBox = id;
            if (printBox.isEmpty())
                QThread::msleep(50);
        }
        EXPECT_FALSE(printBox.isEmpty()) << "the job that never reached the printer was not told";
    }

    // The hold ends.
    void release()
    {
        switch (GetParam().hold) {
        case Hold::XServerStopped:
            xserver.hold(false);
            break;
        case Hold::HandlerSleeps:
            QFile::remove(path("hold.flag"));
            break;
        case Hold::PrintServerSilentAfterTheLook:
            if (program.state() != QProcess::Running)
                break;
            expectJobRefusedTold();
            [[fallthrough]];
        case Hold::PrintServerSilent:
        case Hold::PrintServerHangsAtDetails:
            if (!printBox.isEmpty())
                xserver.typeKeys(printBox, {QStringLiteral("Escape")});
            break;
        default:
            bus.letAnswer();
            a11yBus.letAnswer();
            break;
        }
    }

    // The windows answer again: DDE, the X tools, and a window opened by
    // its keys.
    void expectRecovered()
    {
        QElapsedTimer t;
        t.start();
        std::string answer;
        while ((answer = dde("SHOW", 1000)) != "OK" && t.elapsed() < 30000)
            QThread::msleep(100);
        EXPECT_EQ(answer, "OK") << "DDE does not answer after the hold ended";
        const QString main = mainWindow();
        ASSERT_FALSE(main.isEmpty()) << "the main window is not shown after the hold ended";
        if (printCase()) {
            EXPECT_FALSE(xserver.programWindows().contains(printBox)) << "Escape did not close the box";
            // The second Print… while the server still hangs is told too.
            const QString again = keysOpen(
                callLogWindow,
                {QStringLiteral("alt"), QStringLiteral("Down"), QStringLiteral("Down"), QStringLiteral("Return")});
            EXPECT_FALSE(again.isEmpty()) << "the second Print… told nothing";
            if (!again.isEmpty())
                xserver.typeKeys(again, {QStringLiteral("Return")});
        }
    }

    // A caller rings while the thread is held: the machine answers within
    // its rings, records the caller until the row's maximum and clears; the
    // record is in the call log with the call's own time. DDE answers
    // meanwhile.
    void expectCallTaken()
    {
        // Eight clients send telephone commands all along.
        AtClients at;
        at.start(socketFolder() + "/Mirla.DDE", 8);
        const QDateTime rang = QDateTime::currentDateTime();
        QElapsedTimer sinceRing;
        sinceRing.start();
        ASSERT_EQ(callWhenListening("0301234567", "5551").rfind("OK ", 0), 0u);
        ASSERT_EQ(sim.Command("wait last b3 " + std::to_string(kAnswerBoundMs)).rfind("OK", 0), 0u)
            << "not answered within its rings";
        EXPECT_LT(sinceRing.elapsed(), kAnswerBoundMs);
        ASSERT_EQ(sim.Command("play last " + path("voice.wav").toStdString()).rfind("OK", 0), 0u);
        QElapsedTimer asked;
        asked.start();
        EXPECT_EQ(dde("", kAnswerMs), "OK") << "DDE does not answer during the call";
        EXPECT_LT(asked.elapsed(), kDdeBoundMs) << "DDE answered late during the call";
        ASSERT_EQ(sim.Command("wait last cleared 20000").rfind("OK", 0), 0u) << "the machine did not end the call";
        at.stop();
        EXPECT_GT(at.answered(), 0);
        EXPECT_EQ(at.unanswered(), 0);
        EXPECT_TRUE(at.allErrors()) << "a telephone command on the closed link was answered OK";
        EXPECT_LT(at.longestMs(), kAtAnswerMs);
        const DbfTable log = callLog(1);
        ASSERT_EQ(log.records.size(), 1) << log.error.toStdString();
        EXPECT_EQ(log.field(0, "STATE"), QStringLiteral("135"));
        const QString file = log.field(0, "FILE").trimmed();
        ASSERT_TRUE(file.startsWith(QStringLiteral("Msg"))) << file.toStdString();
        const double seconds = ProgramFixture::seconds(path("sound") + QLatin1Char('/') + file);
        EXPECT_GT(seconds, 2.0);
        EXPECT_LE(seconds, kMaxMessageSeconds + 0.6) << "the message was not cut at the row's maximum";
        // The message begins as the announcement ends, within a second of
        // the answer, and holds the caller's words up to its maximum.
        const QByteArray sound = calls::testing::DataChunk(path("sound") + QLatin1Char('/') + file);
        ASSERT_GT(sound.size(), 8000);
        const int first = secondHeard(sound.left(8000));
        EXPECT_GE(first, kAnnouncementSeconds - 1) << "the message begins at the caller's second " << first;
        EXPECT_LE(first, kAnnouncementSeconds + 1) << "the message begins at the caller's second " << first;
        const int last = secondHeard(sound.right(8000));
        EXPECT_GE(last, first + 3) << "the message ends at the caller's second " << last;
        EXPECT_LE(last, first + 5) << "the message ends at the caller's second " << last;
        // The call's own time: when it rang or was answered, not when a
        // held thread went on.
        const QTime logged = QTime::fromString(log.field(0, "TIME"), QStringLiteral("HH:mm:ss"));
        ASSERT_TRUE(logged.isValid()) << log.field(0, "TIME").toStdString();
        const qint64 offset = rang.time().secsTo(logged);
        EXPECT_GE(offset, -1) << log.field(0, "TIME").toStdString();
        EXPECT_LE(offset, kAnswerBoundMs / 1000 + 2) << log.field(0, "TIME").toStdString();
        EXPECT_FALSE(QFile::exists(path("Log/MirlaLog.jrn")));
    }

    XvfbServer xserver;
    TestBus bus;
    TestBus a11yBus;
    std::optional<mirla::testing::SilentServer> printServer;
    std::optional<IppStub> ippServer;
    QString callLogWindow;
    QString printBox;
    QStringList windowsBeforeJob;
};

// The program starts, registers and answers DDE within a short bound; the
// windows the user opens while a service does not answer are shown at once,
// and DDE answers meanwhile; the windows answer after the hold ends.
TEST_P(ProgramUiHeld, WindowsAnswerWhileHeld)
{
    const qint64 started = startTimed();
    ASSERT_GE(started, 0) << "the program did not start";
    EXPECT_LT(started, kStartBoundMs);
    hold();
    QElapsedTimer t;
    t.start();
    EXPECT_EQ(dde("", kAnswerMs), "OK");
    EXPECT_LT(t.elapsed(), kAnswerMs);
    // A telephone command is answered from the windows' answer, or "ERROR"
    // at its bound when they do not take it (the link is closed: it is not
    // sent either way).
    t.restart();
    EXPECT_EQ(dde("ATS0=1", kAtAnswerMs + 2000), "ERROR command failed");
    EXPECT_LT(t.elapsed(), kAtAnswerMs);
    EXPECT_TRUE(debugLog().contains(GetParam().told)) << debugLog().constData();
    // Another program dials: the windows choose the carrier, or, held, do
    // not answer within the carrier's bound and the number goes as it was
    // given; either way the dial reaches the exchange while they are held.
    t.restart();
    EXPECT_EQ(dde("DIAL0302222", kAtAnswerMs + 2000), "OK");
    EXPECT_LT(t.elapsed(), kAtAnswerMs);
    const std::string dialled = waitForDialled("0302222");
    EXPECT_NE(dialled.find("to=0302222 "), std::string::npos) << dialled;
    EXPECT_EQ(debugLog().contains("Dial: the windows did not answer, dialled without a carrier"),
              GetParam().holdsUiThread)
        << debugLog().constData();
    sim.Command("hangup last");
    release();
    expectRecovered();
    EXPECT_EQ(stop(), 0);
    EXPECT_TRUE(released());
}

TEST_P(ProgramUiHeld, MachineCallWhileHeld)
{
    ASSERT_GE(startTimed(), 0) << "the program did not start";
    hold();
    expectCallTaken();
    release();
    expectRecovered();
    EXPECT_EQ(stop(), 0);
    EXPECT_TRUE(released());
}

// SIGTERM during a machine call while the thread is still held: the call
// and its message are logged and the registration released within a bound.
TEST_P(ProgramUiHeld, SigtermWhileHeld)
{
    ASSERT_GE(startTimed(), 0) << "the program did not start";
    hold();
    AtClients at;
    at.start(socketFolder() + "/Mirla.DDE", 8);
    ASSERT_EQ(callWhenListening("0301234567", "5551").rfind("OK ", 0), 0u);
    ASSERT_EQ(sim.Command("wait last b3 " + std::to_string(kAnswerBoundMs)).rfind("OK", 0), 0u);
    ASSERT_EQ(sim.Command("play last " + path("voice.wav").toStdString()).rfind("OK", 0), 0u);
    // The announcement is over and the message runs.
    QThread::msleep(2500);
    QElapsedTimer t;
    t.start();
    ::kill(static_cast<pid_t>(program.processId()), SIGTERM);
    bool registrationGone = false;
    while (!(registrationGone = sim.Command("registrations") == "OK") && t.elapsed() < kEndBoundMs)
        QThread::msleep(50);
    const bool ended = program.waitForFinished(static_cast<int>(std::max<qint64>(0, kEndBoundMs - t.elapsed())) + 3000);
    const qint64 endedMs = t.elapsed();
    at.stop();
    release();
    ASSERT_TRUE(ended || registrationGone) << "neither ended nor released within " << kEndBoundMs << " ms";
    EXPECT_TRUE(registrationGone) << sim.Command("registrations");
    const DbfTable log = callLog(1);
    ASSERT_EQ(log.records.size(), 1) << log.error.toStdString();
    EXPECT_EQ(log.field(0, "STATE"), QStringLiteral("135"));
    const QString file = log.field(0, "FILE").trimmed();
    ASSERT_TRUE(file.startsWith(QStringLiteral("Msg"))) << file.toStdString();
    EXPECT_GT(ProgramFixture::seconds(path("sound") + QLatin1Char('/') + file), 0.5);
    if (!ended)
        program.waitForFinished(20000);
    // The process itself is gone within 10 s of the signal, whatever holds
    // its windows.
    EXPECT_TRUE(ended && endedMs < 10000) << "ended after " << endedMs << " ms";
    EXPECT_EQ(program.state(), QProcess::NotRunning);
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
}

INSTANTIATE_TEST_SUITE_P(, ProgramUiHeld, ::testing::ValuesIn(kHolds),
                         [](const ::testing::TestParamInfo<HoldCase>& p) { return std::string(p.param.name); });

// The holds of the user-interface thread itself.
const HoldCase kThreadHolds[] = {kHolds[0], kHolds[1]};

class ProgramUiThreadHeld : public ProgramUiHeld {
protected:
    // The numbers "New entries" holds, each as often as it holds it.
    QStringList newEntries() const
    {
        const DbfTable book = readDbfTable(path("Data/PhbNew.dbf"));
        QStringList numbers;
        for (int i = 0; i < book.records.size(); ++i)
            numbers << book.field(i, "NUMMER1").trimmed();
        return numbers;
    }
};

// Unknown callers ring while the user-interface thread is held, one of them
// twice: the machine takes each and logs it, and the program is killed
// before the windows ever showed them. The next start puts each caller into
// "New entries", once.
TEST_P(ProgramUiThreadHeld, UnknownCallersWhileHeldReachNewEntriesOnceAfterAKill)
{
    ASSERT_GE(startTimed(), 0) << "the program did not start";
    hold();
    const QStringList callers = {QStringLiteral("0301111111"), QStringLiteral("0302222222"),
                                 QStringLiteral("0301111111")};
    for (int i = 0; i < callers.size(); ++i) {
        ASSERT_EQ(callWhenListening(callers[i].toStdString(), "5551").rfind("OK ", 0), 0u);
        ASSERT_EQ(sim.Command("wait last b3 " + std::to_string(kAnswerBoundMs)).rfind("OK", 0), 0u);
        EXPECT_EQ(sim.Command("hangup last"), "OK");
        ASSERT_EQ(callLog(static_cast<int>(i + 1)).records.size(), i + 1);
    }
    // Held all along: the windows added none of them.
    const QStringList held = newEntries();
    for (const QString& caller : callers)
        EXPECT_FALSE(held.contains(caller)) << caller.toStdString();
    ::kill(static_cast<pid_t>(program.processId()), SIGKILL);
    ASSERT_TRUE(program.waitForFinished(10000));
    release();

    ASSERT_GE(startTimed(), 0) << "the program did not start again";
    QElapsedTimer added;
    added.start();
    while (!(newEntries().contains(callers[0]) && newEntries().contains(callers[1])) && added.elapsed() < 15000)
        QThread::msleep(100);
    QThread::msleep(1000); // an entry added twice would follow the first by now
    const QStringList numbers = newEntries();
    EXPECT_EQ(stop(), 0);
    for (const QString& caller : {callers[0], callers[1]})
        EXPECT_EQ(numbers.count(caller), 1) << caller.toStdString() << ": " << numbers.join(' ').toStdString();
    EXPECT_TRUE(QDir(path("Log")).entryList({QStringLiteral("MirlaNew.*")}, QDir::Files).isEmpty());
}

INSTANTIATE_TEST_SUITE_P(, ProgramUiThreadHeld, ::testing::ValuesIn(kThreadHolds),
                         [](const ::testing::TestParamInfo<HoldCase>& p) { return std::string(p.param.name); });

// A printout sent to a print server that no longer answers, and the program
// ended (SIGTERM) while the job still waits for the server: the end names
// the printout in the log, which the user reads to know it may not be
// printed.
class ProgramPrintAtTheEnd : public ProgramUiHeld { };

TEST_P(ProgramPrintAtTheEnd, APrintoutStillOnItsWayIsLogged)
{
    ASSERT_GE(startTimed(), 0) << "the program did not start";
    hold();
    ASSERT_FALSE(windowsBeforeJob.isEmpty()) << "nothing was printed";
    ::kill(static_cast<pid_t>(program.processId()), SIGTERM);
    EXPECT_TRUE(program.waitForFinished(kEndBoundMs + 3000));
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_FALSE(debugLog().contains("Print: the printer 'Buero' did not take the printout"))
        << "the job ended before the program: " << debugLog().constData();
    EXPECT_TRUE(debugLog().contains("Print: a printout for the printer 'Buero' was still on its way to the print "
                                    "server (127.0.0.1:"))
        << debugLog().constData();
}

INSTANTIATE_TEST_SUITE_P(, ProgramPrintAtTheEnd,
                         ::testing::Values(HoldCase{"PrintServerSilentAfterTheLook",
                                                    Hold::PrintServerSilentAfterTheLook, false, ""}),
                         [](const ::testing::TestParamInfo<HoldCase>& p) { return std::string(p.param.name); });

} // namespace
} // namespace mirla::testing
