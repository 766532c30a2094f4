// The whole program when its desktop fails it. The X server ends under it
// during a machine call (a crash, a logout without a session manager, a
// remote display dropped): the program ends in order, as on SIGHUP, with
// the call logged. The session bus holds the accessibility service and the
// notification area's host, both never answering (a start at login meets
// this): the program still registers and answers calls within its first
// seconds. The accessibility service and the global menu's registrar in
// each way they fail, at the start or later: the start is not held, and no
// window freezes as it is shown or hidden; the main window keeps its menu
// bar.
#include "programfixture.h"
#include "testbus.h"

#include "app/common/testing/dbftable.h"
#include "app/common/testing/needtool.h"
#include "app/common/testing/wavfile.h"
#include "app/common/testing/xvfbserver.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QThread>

#include <csignal>

namespace mirla::testing {
namespace {

class ProgramDesktop : public ProgramFixture {
protected:
    void SetUp() override
    {
        if (!HaveTool("Xvfb") || !HaveTool("openbox"))
            MIRLA_NEED_TOOL_OR_SKIP("Xvfb or openbox missing (scripts/deps.sh installs them)");
        ProgramFixture::SetUp();
        ASSERT_TRUE(WriteToneWav(path("ansage.wav")));
        ASSERT_TRUE(WriteToneWav(path("voice.wav")));
        // The machine answers at once, plays the announcement and records up
        // to 86 s.
        writeMachine(0, 100);
        ASSERT_FALSE(xserver.start().isEmpty());
        ASSERT_TRUE(xserver.startOpenbox());
    }
    XvfbServer xserver;
    TestBus bus;
};

class ProgramDisplayEnd : public ProgramDesktop, public ::testing::WithParamInterface<bool> { };

// The X server ends during a machine call, also while a box waits in a loop
// of its own (a DDE command's): the program ends with 0 as on SIGHUP, the
// call and its message logged, its registration released, the end
// recorded, and no thread left to abort the process.
TEST_P(ProgramDisplayEnd, TheDisplayEndingDuringAMachineCallEndsInOrder)
{
    launch(program, xserver.display(), true);
    ASSERT_TRUE(program.waitForStarted(10000));
    ASSERT_EQ(sim.Command("waitapps 1 20000"), "OK");
    const QString message = recordingOf(46 + 24000);
    ASSERT_FALSE(message.isEmpty());
    int boxCommand = -1;
    if (GetParam()) {
        // The telephone link is closed: the command's box waits for a click.
        QElapsedTimer ready;
        ready.start();
        while (dde("") != "OK" && ready.elapsed() < 10000)
            QThread::msleep(50);
        boxCommand = ddeSend("ATS0=135");
        ASSERT_GE(boxCommand, 0);
        QElapsedTimer t;
        t.start();
        while (xserver.programWindows().size() < 2 && t.elapsed() < 10000)
            QThread::msleep(100);
        ASSERT_GE(xserver.programWindows().size(), 2) << "no box opened";
    }

    ASSERT_TRUE(xserver.crash());
    ASSERT_TRUE(program.waitForFinished(20000)) << "still running after the display ended";
    const QByteArray errors = program.readAllStandardError();
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit) << errors.constData();
    EXPECT_EQ(program.exitCode(), 0) << errors.constData();
    EXPECT_FALSE(errors.contains("terminate called")) << errors.constData();
    EXPECT_TRUE(released());

    // The call is in the call log before any new start.
    const DbfTable t = readDbfTable(path("Log/MirlaLog.dbf"));
    ASSERT_EQ(t.records.size(), 1) << t.error.toStdString();
    EXPECT_EQ(t.field(0, "STATE"), QStringLiteral("135"));
    EXPECT_EQ(t.field(0, "FILE").trimmed(), QFileInfo(message).fileName());
    EXPECT_GT(seconds(message), 1.4);
    const QByteArray log = debugLog();
    EXPECT_TRUE(log.contains("Main Form_QueryUnload: Zadad_Cfg_save")) << log.constData();
    EXPECT_TRUE(log.contains("Main Form_QueryUnload: End .")) << log.constData();
    EXPECT_TRUE(readFileBytes(path("Mirla.ini")).contains("IncorrectTerminate=0"));
    EXPECT_FALSE(QFile::exists(path("Log/MirlaLog.jrn")));
    if (boxCommand >= 0)
        ::close(boxCommand);
}

INSTANTIATE_TEST_SUITE_P(Display, ProgramDisplayEnd, ::testing::Bool(), [](const ::testing::TestParamInfo<bool>& p) {
    return std::string(p.param ? "WhileABoxWaits" : "WhileTheMainWindowIsShown");
});

// The accessibility service and the notification area's host hold their
// names and never answer: the program registers and its machine answers a
// call well before the first of their waits would end (25 s each); the
// bound leaves room for a start on a loaded machine. The tray icon is left
// for later and follows once the host answers.
TEST_F(ProgramDesktop, SilentDesktopServicesHoldNeitherTheStartNorTheCalls)
{
    const QString address = bus.start(QString::fromStdString(dir));
    if (address.isEmpty())
        MIRLA_NEED_TOOL_OR_SKIP("no private session bus (scripts/deps.sh installs dbus-daemon)");
    ASSERT_TRUE(bus.holdSilently({QStringLiteral("org.a11y.Bus"), QStringLiteral("org.kde.StatusNotifierWatcher")}));
    programEnvironment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), address);

    QElapsedTimer sinceStart;
    sinceStart.start();
    launch(program, xserver.display());
    ASSERT_TRUE(program.waitForStarted(10000));
    ASSERT_EQ(sim.Command("waitapps 1 20000"), "OK");
    const qint64 registered = sinceStart.elapsed();
    ASSERT_EQ(callWhenListening("0301234567", "5551").rfind("OK ", 0), 0u);
    ASSERT_EQ(sim.Command("wait last b3 20000").rfind("OK", 0), 0u);
    const qint64 answered = sinceStart.elapsed();
    EXPECT_LT(registered, 10000);
    EXPECT_LT(answered, 10000);
    ASSERT_EQ(sim.Command("hangup last"), "OK");
    EXPECT_EQ(callLog(1).records.size(), 1);

    // The window answers meanwhile, and the icon waits for the host.
    EXPECT_EQ(dde(""), "OK");
    // The desktop's part of the start, after the calls', logs what it found.
    QElapsedTimer logged;
    logged.start();
    while (!debugLog().contains("the accessibility service (org.a11y.Bus)") && logged.elapsed() < 10000)
        QThread::msleep(100);
    QByteArray log = debugLog();
    EXPECT_TRUE(log.contains("Tray: the notification area's host (org.kde.StatusNotifierWatcher)")) << log.constData();
    EXPECT_TRUE(log.contains("the accessibility service (org.a11y.Bus)")) << log.constData();

    // The host answers: the icon follows.
    bus.letAnswer();
    QElapsedTimer t;
    t.start();
    while (!debugLog().contains("the icon is added") && t.elapsed() < 40000)
        QThread::msleep(100);
    EXPECT_TRUE(debugLog().contains("the icon is added")) << debugLog().constData();

    EXPECT_EQ(stop(), 0);
    EXPECT_TRUE(released());
}

enum class Service {
    // The accessibility service answers that accessibility is on, and its
    // bus's address takes connections and never answers.
    A11yBusNeverAnswers,
    // The same with the accessibility bus's daemon stopped.
    A11yBusDaemonStopped,
    // No accessibility service at the start; one appears later that holds
    // its name and never answers.
    A11yServiceAppearsSilent,
    // No accessibility service at the start; one appears later that answers,
    // on a bus whose registry never answers.
    A11yAppearsWithSilentRegistry,
    // Accessibility is on and everything answers at the start; later the
    // service and its bus hang.
    A11yAnswersThenHangs,
    // The accessibility service answers errors at the start, and hangs later.
    A11yAnswersErrorsThenHangs,
    // The global menu's registrar answers errors at the start, and hangs
    // later.
    MenuRegistrarAnswersErrorsThenHangs,
};

struct ServiceCase {
    const char* name;
    Service service;
    // What the debug log tells; nullptr nothing in particular.
    const char* told;
};

const ServiceCase kServiceCases[] = {
    {"A11yBusNeverAnswers", Service::A11yBusNeverAnswers, "accessibility stays off for this run"},
    {"A11yBusDaemonStopped", Service::A11yBusDaemonStopped, "accessibility stays off for this run"},
    {"A11yServiceAppearsSilent", Service::A11yServiceAppearsSilent, nullptr},
    {"A11yAppearsWithSilentRegistry", Service::A11yAppearsWithSilentRegistry, nullptr},
    {"A11yAnswersThenHangs", Service::A11yAnswersThenHangs, "accessibility is on for this run"},
    {"A11yAnswersErrorsThenHangs", Service::A11yAnswersErrorsThenHangs, nullptr},
    {"MenuRegistrarAnswersErrorsThenHangs", Service::MenuRegistrarAnswersErrorsThenHangs,
     "menus stay in their windows for the run"},
};

// The start, to the registration and the first DDE answer, with a service
// that does not answer (Qt's own wait for one is 25 s); a loaded machine
// included.
constexpr int kStartBoundMs = 8000;
// What a window may take to be shown or hidden, and a call to be answered
// by a machine that answers at once.
constexpr int kAnswerMs = 3000;

class ProgramDesktopServices : public ProgramDesktop, public ::testing::WithParamInterface<ServiceCase> {
protected:
    void SetUp() override
    {
        for (const char* tool : {"xdotool", "xprop"})
            if (!HaveTool(tool))
                MIRLA_NEED_TOOL_OR_SKIP(tool << " missing (scripts/deps.sh installs it)");
        ProgramDesktop::SetUp();
        if (HasFatalFailure() || IsSkipped())
            return;
        const QString address = bus.start(QString::fromStdString(dir));
        if (address.isEmpty())
            MIRLA_NEED_TOOL_OR_SKIP("no private session bus (scripts/deps.sh installs dbus-daemon)");
        programEnvironment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), address);
        ASSERT_TRUE(QDir().mkpath(path("a11y")));
    }

    // What the program meets from its start.
    void atStart()
    {
        switch (GetParam().service) {
        case Service::A11yBusNeverAnswers:
            silentSocket = std::make_unique<SilentBusSocket>(path("a11y") + QStringLiteral("/silent"));
            ASSERT_FALSE(silentSocket->address().isEmpty());
            ASSERT_TRUE(bus.serveAccessibility(silentSocket->address(), 0));
            break;
        case Service::A11yBusDaemonStopped:
            ASSERT_FALSE(a11yBus.start(path("a11y")).isEmpty());
            ASSERT_TRUE(a11yBus.stopDaemon());
            ASSERT_TRUE(bus.serveAccessibility(a11yBus.address(), 0));
            break;
        case Service::A11yAnswersThenHangs:
            // No registry on the accessibility bus: the bridge's question to
            // it fails at once, which is an answer.
            ASSERT_FALSE(a11yBus.start(path("a11y")).isEmpty());
            ASSERT_TRUE(bus.serveAccessibility(a11yBus.address(), 0));
            break;
        case Service::A11yAnswersErrorsThenHangs:
            ASSERT_TRUE(bus.holdSilently({QStringLiteral("org.a11y.Bus")}));
            bus.letAnswer();
            break;
        case Service::MenuRegistrarAnswersErrorsThenHangs:
            ASSERT_TRUE(bus.holdSilently({QStringLiteral("com.canonical.AppMenu.Registrar")}));
            bus.letAnswer();
            break;
        case Service::A11yServiceAppearsSilent:
        case Service::A11yAppearsWithSilentRegistry:
            break;
        }
    }

    // What changes once the program runs.
    void later()
    {
        switch (GetParam().service) {
        case Service::A11yServiceAppearsSilent:
            ASSERT_TRUE(bus.holdSilently({QStringLiteral("org.a11y.Bus")}));
            break;
        case Service::A11yAppearsWithSilentRegistry:
            ASSERT_FALSE(a11yBus.start(path("a11y")).isEmpty());
            ASSERT_TRUE(a11yBus.holdSilently({QStringLiteral("org.a11y.atspi.Registry")}));
            ASSERT_TRUE(bus.serveAccessibility(a11yBus.address(), 0));
            break;
        case Service::A11yAnswersThenHangs:
            bus.silence();
            ASSERT_TRUE(a11yBus.stopDaemon());
            break;
        case Service::A11yAnswersErrorsThenHangs:
        case Service::MenuRegistrarAnswersErrorsThenHangs:
            bus.silence();
            break;
        case Service::A11yBusNeverAnswers:
        case Service::A11yBusDaemonStopped:
            break;
        }
        // What the program does when a service appears has begun.
        QThread::msleep(500);
    }

    QString mainWindow() const { return xserver.mainWindow(); }

    // The windows of the program that came up within kAnswerMs after
    // `keys` were typed into `into`.
    QStringList keysOpen(const QString& into, const QStringList& keys)
    {
        const QStringList before = xserver.programWindows();
        xserver.typeKeys(into, keys);
        QElapsedTimer t;
        t.start();
        QStringList opened;
        do {
            for (const QString& id : xserver.programWindows())
                if (!before.contains(id))
                    opened << id;
            if (!opened.isEmpty())
                return opened;
            QThread::msleep(50);
        } while (t.elapsed() < kAnswerMs);
        return {};
    }

    // Whether `id` is gone within kAnswerMs.
    bool gone(const QString& id)
    {
        QElapsedTimer t;
        t.start();
        do {
            if (!xserver.programWindows().contains(id))
                return true;
            QThread::msleep(50);
        } while (t.elapsed() < kAnswerMs);
        return false;
    }

    TestBus a11yBus;
    std::unique_ptr<SilentBusSocket> silentSocket;
};

// The program registers, answers DDE and a call within a short bound; the
// main window's menu opens from its menu bar; after the service changed,
// a window with a menu bar is shown and hidden at once, twice, and the main
// window's menu still opens.
TEST_P(ProgramDesktopServices, NeitherTheStartNorAWindowWaitsForTheService)
{
    atStart();
    QElapsedTimer sinceLaunch;
    sinceLaunch.start();
    launch(program, xserver.display());
    ASSERT_TRUE(program.waitForStarted(10000));
    while (dde("", 1000) != "OK") {
        ASSERT_LT(sinceLaunch.elapsed(), 40000) << "DDE does not answer";
        ASSERT_EQ(program.state(), QProcess::Running);
        QThread::msleep(50);
    }
    ASSERT_EQ(sim.Command("waitapps 1 20000"), "OK");
    EXPECT_LT(sinceLaunch.elapsed(), kStartBoundMs) << "the start was held";
    QElapsedTimer sinceRing;
    sinceRing.start();
    ASSERT_EQ(callWhenListening("0301234567", "5551").rfind("OK ", 0), 0u);
    ASSERT_EQ(sim.Command("wait last b3 20000").rfind("OK", 0), 0u);
    EXPECT_LT(sinceRing.elapsed(), kAnswerMs) << "the call was not answered at once";
    ASSERT_EQ(sim.Command("hangup last"), "OK");
    if (GetParam().told) {
        // The desktop's part of the start comes after the calls' and is
        // logged once it is done.
        QElapsedTimer logged;
        logged.start();
        while (!debugLog().contains(GetParam().told) && logged.elapsed() < 10000)
            QThread::msleep(100);
        EXPECT_TRUE(debugLog().contains(GetParam().told)) << debugLog().constData();
    }

    const QString main = mainWindow();
    ASSERT_FALSE(main.isEmpty());
    // The menu bar's first menu, by the keyboard as a user opens it.
    auto menuOpens = [&] {
        const QStringList menu = keysOpen(main, {QStringLiteral("alt"), QStringLiteral("Down")});
        xserver.typeKeys(main, {QStringLiteral("Escape"), QStringLiteral("Escape")});
        return !menu.isEmpty();
    };
    EXPECT_TRUE(menuOpens()) << "the main window has no menu bar";

    later();
    for (int round = 1; round <= 2; ++round) {
        QElapsedTimer t;
        t.start();
        const QStringList opened = keysOpen(main, {QStringLiteral("ctrl+p")});
        ASSERT_FALSE(opened.isEmpty()) << "round " << round << ": the call log window was not shown";
        const QString callLogWindow = opened.constFirst();
        xserver.typeKeys(callLogWindow, {QStringLiteral("alt+F4")});
        EXPECT_TRUE(gone(callLogWindow)) << "round " << round << ": the call log window was not hidden";
        EXPECT_LT(t.elapsed(), 2 * kAnswerMs) << "round " << round;
        EXPECT_EQ(dde("", kAnswerMs), "OK");
    }
    EXPECT_TRUE(menuOpens()) << "the main window has no menu bar";
    EXPECT_EQ(stop(), 0);
    EXPECT_TRUE(released());
}

INSTANTIATE_TEST_SUITE_P(, ProgramDesktopServices, ::testing::ValuesIn(kServiceCases),
                         [](const ::testing::TestParamInfo<ServiceCase>& p) { return std::string(p.param.name); });

} // namespace
} // namespace mirla::testing
