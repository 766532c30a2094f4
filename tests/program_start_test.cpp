// The whole program's start and end around its calls. The X server stops
// (SIGSTOP: a hung compositor or remote display) before the program's
// launch, a moment after it, or as soon as its DDE socket listens: the calls
// still come first - the registration, DDE answers, a caller answered by
// the machine and logged with the message - the windows come once the
// display goes on, and SIGTERM meanwhile ends the program within its bound
// with the registration released. A display that refuses the program, or
// goes away while the program waits for it with a call up, ends the calls
// in order: the call's row written, no journal left, the registration
// released, status 1 and a plain line on standard error. The windows'
// thread held while many event actions ask it about windows during a
// machine call, then SIGTERM: the end still writes the call's row before it
// closes the call log.
#include "bookfiles.h"
#include "programfixture.h"
#include "testbus.h"

#include "app/calls/tests/snippets.h"
#include "app/common/testing/dbftable.h"
#include "app/common/testing/needtool.h"
#include "app/common/testing/wavfile.h"
#include "app/common/testing/xvfbserver.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <algorithm>
#include <csignal>
#include <fstream>
#include <string>

namespace mirla::testing {
namespace {

// The machine answers after two rings and records up to five units.
constexpr int kRings = 2;
constexpr int kUnits = 5;
// The answer comes after the rings, with a margin for a loaded machine.
constexpr int kAnswerBoundMs = kRings * 1728 + 2500;
// From the signal to the process's end when the windows cannot end (10 s),
// with a margin for a loaded machine.
constexpr int kEndBoundMs = 13000;
// A DDE answer while the display is stopped.
constexpr int kDdeBoundMs = 1000;

enum class Stop {
    AtLaunch,    // before the program is launched
    AfterLaunch, // `afterMs` after its launch
    AtDdeSocket, // once its DDE socket listens
};

struct StopCase {
    const char* name;
    Stop stop;
    int afterMs = 0;
};

void PrintTo(const StopCase& c, std::ostream* os) { *os << c.name; }

class ProgramStartDisplay : public ProgramFixture {
protected:
    void SetUp() override
    {
        for (const char* tool : {"Xvfb", "openbox", "soxi"})
            if (!HaveTool(tool))
                MIRLA_NEED_TOOL_OR_SKIP(tool << " missing (scripts/deps.sh installs it)");
        ProgramFixture::SetUp();
        ASSERT_TRUE(WriteWav(path("ansage.wav"), TonePcm(8000, 350, 9000)));
        ASSERT_TRUE(WriteWav(path("voice.wav"), TonePcm(80000, 700, 9000)));
        writeMachine(kRings, kUnits);
        ASSERT_FALSE(xserver.start().isEmpty());
        ASSERT_TRUE(xserver.startOpenbox());
        // A session bus of the test's own, so that no desktop service of the
        // machine running the tests is met.
        const QString address = bus.start(QString::fromStdString(dir));
        if (address.isEmpty())
            MIRLA_NEED_TOOL_OR_SKIP("no private session bus (scripts/deps.sh installs dbus-daemon)");
        programEnvironment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), address);
    }
    void TearDown() override
    {
        xserver.hold(false);
        ProgramFixture::TearDown();
    }

    // Launches the program and stops the display at the case's moment;
    // false when the moment did not come.
    bool launchAndStop(const StopCase& c)
    {
        if (c.stop == Stop::AtLaunch) {
            if (!xserver.hold(true))
                return false;
            launch(program, xserver.display(), captureErrors);
            return program.waitForStarted(10000);
        }
        launch(program, xserver.display(), captureErrors);
        if (!program.waitForStarted(10000))
            return false;
        if (c.stop == Stop::AfterLaunch) {
            QThread::msleep(static_cast<unsigned long>(c.afterMs));
            return xserver.hold(true);
        }
        const QString socket = QString::fromStdString(socketFolder()) + QStringLiteral("/Mirla.DDE");
        QElapsedTimer t;
        t.start();
        while (!QFileInfo::exists(socket)) {
            if (t.elapsed() > 20000 || program.state() == QProcess::NotRunning)
                return false;
            QThread::usleep(500);
        }
        return xserver.hold(true);
    }

    // SIGTERM; true when the registration was released and the process
    // ended normally within the bound, the display still stopped.
    void expectEndsInBound()
    {
        QElapsedTimer t;
        t.start();
        ::kill(static_cast<pid_t>(program.processId()), SIGTERM);
        const bool ended = program.waitForFinished(kEndBoundMs);
        const qint64 took = t.elapsed();
        xserver.hold(false);
        if (!ended)
            program.waitForFinished(20000);
        EXPECT_TRUE(ended) << "still running " << took << " ms after SIGTERM with the display stopped";
        EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(program.exitCode(), 0);
        EXPECT_TRUE(released()) << sim.Command("status");
    }

    // The calls while the display is stopped: registered, DDE answered at
    // once, a caller answered by the machine within its rings and logged
    // with the message.
    void expectCallsWithoutTheDisplay()
    {
        ASSERT_EQ(sim.Command("waitapps 1 10000"), "OK") << "not registered while the display is stopped";
        QElapsedTimer asked;
        asked.start();
        EXPECT_EQ(dde("", 3000), "OK");
        EXPECT_LT(asked.elapsed(), kDdeBoundMs) << "DDE held by the stopped display";
        ASSERT_EQ(callWhenListening("0301234567", "5551").rfind("OK ", 0), 0u);
        ASSERT_EQ(sim.Command("wait last b3 " + std::to_string(kAnswerBoundMs)).rfind("OK", 0), 0u)
            << "not answered within its rings";
        ASSERT_EQ(sim.Command("play last " + path("voice.wav").toStdString()).rfind("OK", 0), 0u);
        ASSERT_EQ(sim.Command("wait last cleared 20000").rfind("OK", 0), 0u) << "the machine did not end the call";
        const DbfTable log = callLog(1);
        ASSERT_EQ(log.records.size(), 1) << log.error.toStdString();
        EXPECT_EQ(log.field(0, "STATE"), QStringLiteral("135"));
        const QString message = log.field(0, "FILE").trimmed();
        EXPECT_TRUE(message.startsWith(QStringLiteral("Msg"))) << message.toStdString();
        EXPECT_GT(seconds(path("sound") + QLatin1Char('/') + message), 0.5) << message.toStdString();
    }

    XvfbServer xserver;
    TestBus bus;
    bool captureErrors = false;
};

class ProgramStartHeldDisplay : public ProgramStartDisplay, public ::testing::WithParamInterface<StopCase> { };

// SIGTERM while the start is held by the display: the calls registered
// meanwhile, and the process ends in order within its bound - what the
// calls began (the registration) released.
TEST_P(ProgramStartHeldDisplay, SigtermEndsTheStartWithinItsBound)
{
    ASSERT_TRUE(launchAndStop(GetParam())) << "the moment to stop the display did not come";
    EXPECT_EQ(sim.Command("waitapps 1 10000"), "OK") << "not registered while the display is stopped";
    expectEndsInBound();
}

// A caller right after the start, while the display is stopped: the
// machine answers within its rings, DDE answers, the call is logged with
// its message; once the display goes on the main window comes and the
// program ends as usual.
TEST_P(ProgramStartHeldDisplay, CallsComeBeforeTheWindows)
{
    ASSERT_TRUE(launchAndStop(GetParam())) << "the moment to stop the display did not come";
    expectCallsWithoutTheDisplay();
    xserver.hold(false);
    EXPECT_FALSE(xserver.mainWindow().isEmpty()) << "no main window once the display went on";
    EXPECT_TRUE(windowsStarted()) << debugLog().constData();
    EXPECT_EQ(stop(), 0);
    EXPECT_TRUE(released());
}

INSTANTIATE_TEST_SUITE_P(, ProgramStartHeldDisplay,
                         ::testing::Values(StopCase{"AtLaunch", Stop::AtLaunch},
                                           StopCase{"After100ms", Stop::AfterLaunch, 100},
                                           StopCase{"After350ms", Stop::AfterLaunch, 350},
                                           StopCase{"After600ms", Stop::AfterLaunch, 600},
                                           StopCase{"AtDdeSocket", Stop::AtDdeSocket}),
                         [](const ::testing::TestParamInfo<StopCase>& p) { return std::string(p.param.name); });

// The display stopped at the launch: what the calls need of the books is
// there before it answers. A caller with his own announcement hears his
// own, not the row's, and every unknown caller goes into "New entries"
// once, there when the display has gone on.
TEST_F(ProgramStartDisplay, TheCallsHaveTheirBooksBeforeTheDisplay)
{
    constexpr double kRowTone = 350; // "ansage.wav", as SetUp writes it
    constexpr double kOwnTone = 500;
    ASSERT_TRUE(QDir().mkpath(path("sound")));
    ASSERT_TRUE(WriteWav(path("sound/own.wav"), TonePcm(16000, kOwnTone, 9000)));
    // A first start makes the book list and book 1; then the book is
    // written over with the caller's entry.
    ASSERT_TRUE(start());
    EXPECT_EQ(stop(), 0);
    WriteBook(path("own.dbf"), {{"Anna", "0301234567", "own.wav"}});
    ASSERT_TRUE(QFile::remove(path("Data/Phb1.dbf")));
    ASSERT_TRUE(QFile::copy(path("own.dbf"), path("Data/Phb1.dbf")));

    ASSERT_TRUE(launchAndStop(StopCase{"AtLaunch", Stop::AtLaunch}));
    ASSERT_EQ(sim.Command("waitapps 1 10000"), "OK") << "not registered while the display is stopped";
    const QString heard = heardFile("0301234567");
    ASSERT_FALSE(heard.isEmpty()) << "the caller was not answered";
    EXPECT_EQ(StrongestTone(calls::testing::DataChunk(heard), {kRowTone, kOwnTone}), kOwnTone)
        << debugLog().constData();
    const QStringList unknown = {QStringLiteral("0409999991"), QStringLiteral("0409999992")};
    for (const QString& caller : unknown) {
        ASSERT_EQ(callWhenListening(caller.toStdString(), "5551").rfind("OK ", 0), 0u);
        ASSERT_EQ(sim.Command("wait last b3 " + std::to_string(kAnswerBoundMs)).rfind("OK", 0), 0u);
        EXPECT_EQ(sim.Command("hangup last"), "OK");
    }
    ASSERT_EQ(callLog(3).records.size(), 3);

    xserver.hold(false);
    EXPECT_TRUE(windowsStarted()) << debugLog().constData();
    const auto numbers = [](const DbfTable& book) {
        QStringList found;
        for (int i = 0; i < book.records.size(); ++i)
            found << book.field(i, "NUMMER1").trimmed();
        return found;
    };
    const DbfTable book = tableOnce(
        "Data/PhbNew.dbf",
        [&](const DbfTable& t) {
            const QStringList found = numbers(t);
            return std::all_of(unknown.cbegin(), unknown.cend(), [&](const QString& n) { return found.contains(n); });
        },
        15000);
    EXPECT_EQ(stop(), 0);
    const QStringList found = numbers(book);
    for (const QString& caller : unknown)
        EXPECT_EQ(found.count(caller), 1) << caller.toStdString() << ": " << found.join(' ').toStdString();
    EXPECT_FALSE(found.contains(QStringLiteral("0301234567")));
}

// The display refuses the program: no server behind the display's name.
// The calls had started; they end in order before the process leaves with
// status 1 and a plain line.
TEST_F(ProgramStartDisplay, DisplayThatRefusesEndsTheCallsInOrder)
{
    // A display number nobody serves: neither its socket nor its lock.
    int free = 400;
    while (free < 500 &&
           (QFileInfo::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(free)) ||
            QFileInfo::exists(QStringLiteral("/tmp/.X%1-lock").arg(free))))
        ++free;
    launch(program, ":" + QByteArray::number(free), true);
    ASSERT_TRUE(program.waitForStarted(10000));
    ASSERT_TRUE(program.waitForFinished(kEndBoundMs)) << "still running on a display that refuses";
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 1);
    const QByteArray errors = program.readAllStandardError();
    EXPECT_TRUE(errors.contains("Mirla: the windows could not start")) << errors.constData();
    EXPECT_TRUE(released()) << sim.Command("status");
    EXPECT_FALSE(QFile::exists(path("Log/MirlaLog.jrn")));
}

// The display goes away while the program waits for it (stopped at the
// launch, then crashed) with the machine's call up: the call ends with the
// program, its row and message written, no journal left behind, the
// registration released, status 1 and a plain line.
TEST_F(ProgramStartDisplay, DisplayGoneWhileWaitedForEndsTheCallInOrder)
{
    writeMachine(kRings, 20);
    captureErrors = true;
    ASSERT_TRUE(launchAndStop(StopCase{"AtLaunch", Stop::AtLaunch}));
    ASSERT_EQ(sim.Command("waitapps 1 10000"), "OK") << "not registered while the display is stopped";
    ASSERT_EQ(callWhenListening("0301234567", "5551").rfind("OK ", 0), 0u);
    ASSERT_EQ(sim.Command("wait last b3 " + std::to_string(kAnswerBoundMs)).rfind("OK", 0), 0u);
    ASSERT_EQ(sim.Command("play last " + path("voice.wav").toStdString()).rfind("OK", 0), 0u);
    // Some of the message is in its file.
    QThread::msleep(2500);
    ASSERT_TRUE(xserver.crash());
    ASSERT_TRUE(program.waitForFinished(kEndBoundMs)) << "still running after the display went away";
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 1);
    const QByteArray errors = program.readAllStandardError();
    EXPECT_TRUE(errors.contains("Mirla: the windows could not start")) << errors.constData();
    EXPECT_TRUE(released()) << sim.Command("status");
    const DbfTable log = readDbfTable(path("Log/MirlaLog.dbf"));
    ASSERT_EQ(log.records.size(), 1) << log.error.toStdString() << "\n" << debugLog().constData();
    EXPECT_EQ(log.field(0, "RUFNUMMER").trimmed(), QStringLiteral("0301234567"));
    const QString message = log.field(0, "FILE").trimmed();
    EXPECT_TRUE(message.startsWith(QStringLiteral("Msg"))) << message.toStdString();
    EXPECT_GT(seconds(path("sound") + QLatin1Char('/') + message), 1.0) << message.toStdString();
    EXPECT_FALSE(QFile::exists(path("Log/MirlaLog.jrn")));
}

// Event actions that ask the windows whether a window exists, run as the
// machine takes a call, while the windows' thread is held: each question
// holds the engine up to its bound. SIGTERM comes, then the thread goes on
// and ends the program: its end answers the questions while it waits, so
// the engine ends the call and writes its row before the call log closes,
// all within the signal's bound.
class ProgramEndPendingActions : public ProgramFixture { };

TEST_F(ProgramEndPendingActions, TheEndWritesTheCallsRowWhileActionsAskTheWindows)
{
    constexpr int kActions = 20;
    std::string ini = "[Setup]\r\nErrorLog=1\r\n[Actions]\r\nAnzahl=" + std::to_string(kActions) + "\r\n";
    for (int i = 1; i <= kActions; ++i) {
        const std::string a = "Action" + std::to_string(i);
        ini += a + " Status=5\r\n" + a + " Typ=0\r\n" + a + " Command=/bin/true\r\n" + a +
            " Command2=No window of that title " + std::to_string(i) + "\r\n";
    }
    std::ofstream(dir + "/Mirla.ini") << ini;
    QFile voice(path("voice.wav"));
    ASSERT_TRUE(voice.open(QIODevice::WriteOnly));
    voice.write(WavBytes(TonePcm(80000, 700, 9000)));
    voice.close();
    ASSERT_TRUE(WriteToneWav(path("ansage.wav")));
    writeMachine(0, 100);
    programEnvironment.insert(QStringLiteral("LD_PRELOAD"), QStringLiteral(FAULTS_DIR "/stallshim.so"));
    programEnvironment.insert(QStringLiteral("MIRLA_STALL_FLAG"), path("hold.flag"));
    ASSERT_TRUE(start());

    QFile flag(path("hold.flag"));
    ASSERT_TRUE(flag.open(QIODevice::WriteOnly));
    flag.close();
    ASSERT_EQ(callWhenListening("0301234567", "5551").rfind("OK ", 0), 0u);
    ASSERT_EQ(sim.Command("wait last b3 15000").rfind("OK", 0), 0u);
    ASSERT_EQ(sim.Command("play last " + path("voice.wav").toStdString()).rfind("OK", 0), 0u);
    // The actions' questions wait for the held thread.
    QThread::msleep(1500);
    QElapsedTimer t;
    t.start();
    ::kill(static_cast<pid_t>(program.processId()), SIGTERM);
    QThread::msleep(500);
    QFile::remove(path("hold.flag"));
    const bool ended = program.waitForFinished(kEndBoundMs);
    EXPECT_TRUE(ended) << "still running " << t.elapsed() << " ms after SIGTERM";
    if (!ended)
        program.waitForFinished(40000);
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_TRUE(released());
    // The row is in the call log now, not left to the next start's journal.
    const DbfTable log = readDbfTable(path("Log/MirlaLog.dbf"));
    ASSERT_EQ(log.records.size(), 1) << log.error.toStdString() << "\n" << debugLog().constData();
    EXPECT_EQ(log.field(0, "RUFNUMMER").trimmed(), QStringLiteral("0301234567"));
    EXPECT_FALSE(QFile::exists(path("Log/MirlaLog.jrn")));
    EXPECT_TRUE(readFileBytes(path("Mirla.ini")).contains("IncorrectTerminate=0")) << debugLog().constData();
}

} // namespace
} // namespace mirla::testing
