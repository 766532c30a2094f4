// The whole program when its desktop fails it. The X server ends under it
// during a machine call (a crash, a logout without a session manager, a
// remote display dropped): the program ends in order, as on SIGHUP, with
// the call logged. The session bus holds the accessibility service and the
// notification area's host, both never answering (a start at login meets
// this): the program still registers and answers calls within its first
// seconds.
#include "programfixture.h"
#include "testbus.h"

#include "app/common/testing/dbftable.h"
#include "app/common/testing/needtool.h"
#include "app/common/testing/wavfile.h"
#include "app/common/testing/xvfbserver.h"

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

} // namespace
} // namespace mirla::testing
