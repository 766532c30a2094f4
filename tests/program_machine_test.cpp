// The whole program's answering machine as callers meet it: callers who hang
// up as the machine answers raise no alarm, so a real fault later in the run
// is still told; without the spoken prompts' snippets the remote query still
// plays the messages to the caller.
#include "programfixture.h"

#include "app/common/testing/dbftable.h"
#include "app/common/testing/needtool.h"
#include "app/common/testing/wavfile.h"
#include "app/common/testing/xvfbserver.h"
#include "app/calls/tests/snippets.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QThread>

namespace mirla::testing {
namespace {

class ProgramMachine : public ProgramFixture {
protected:
    void SetUp() override
    {
        ProgramFixture::SetUp();
        // Two seconds each, in tones of their own, so that what the caller
        // hears tells which file it came from.
        ASSERT_TRUE(writeTone("ansage.wav", 350));
        ASSERT_TRUE(writeTone("voice.wav", 700));
    }

    bool writeTone(const char* name, double hz) const
    {
        QFile f(path(name));
        return f.open(QIODevice::WriteOnly) && f.write(WavBytes(TonePcm(16000, hz, 9000))) > 0;
    }

    QStringList messages() const
    {
        return QDir(path("sound")).entryList({QStringLiteral("Msg*.wav")}, QDir::Files, QDir::Name);
    }
};

// The program on an X server with a window manager, where the windows it
// shows can be counted from outside.
class ProgramMachineOnX : public ProgramMachine {
protected:
    static void SetUpTestSuite() { xserver.start(); }
    static void TearDownTestSuite() { xserver.stop(); }
    void SetUp() override
    {
        if (!HaveTool("xdotool"))
            MIRLA_NEED_TOOL_OR_SKIP("xdotool missing (scripts/deps.sh installs it)");
        if (!xserver.managed())
            MIRLA_NEED_TOOL_OR_SKIP("no X server with openbox (scripts/deps.sh installs them)");
        ProgramMachine::SetUp();
    }

    static QString xdotool(const QStringList& arguments) { return xserver.run("xdotool", arguments).trimmed(); }
    // The program's windows on the screen.
    static QStringList shown()
    {
        return xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--classname"),
                        QStringLiteral("^mirla$")})
            .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }
    // The windows shown beside `main` once there are `count` of them (up to
    // ms); those shown at the end otherwise.
    static QStringList notices(const QStringList& main, qsizetype count, int ms)
    {
        QStringList others;
        QElapsedTimer t;
        t.start();
        do {
            QThread::msleep(100);
            others.clear();
            for (const QString& w : shown())
                if (!main.contains(w))
                    others << w;
        } while (others.size() != count && t.elapsed() < ms);
        return others;
    }

    static inline SuiteDisplay xserver;
};

// Callers who hang up just as the machine answered, before its announcement
// starts, are logged as they ended, and the user is told nothing. When the
// announcement is damaged later in the run, the user is told that.
TEST_F(ProgramMachineOnX, CallersGoneAsTheMachineAnswersRaiseNoAlarmAndALaterFaultIsTold)
{
    writeMachine(0, 100);
    ASSERT_TRUE(start(xserver.display()));
    QStringList main;
    QElapsedTimer up;
    up.start();
    while (main.isEmpty() && up.elapsed() < 10000) {
        QThread::msleep(100);
        main = shown();
    }
    ASSERT_EQ(main.size(), 1);

    constexpr int kGone = 3;
    for (int i = 0; i < kGone; ++i) {
        SCOPED_TRACE(i);
        const std::string answer = callWhenListening("0301234567", "5551");
        ASSERT_EQ(answer.rfind("OK ", 0), 0u) << answer;
        // The program takes one record of the exchange per timer step: the
        // caller is gone before it takes "Connected".
        ASSERT_EQ(sim.Command("wait last b3 10000").rfind("OK", 0), 0u);
        ASSERT_EQ(sim.Command("hangup last"), "OK");
        const DbfTable t = callLog(i + 1);
        ASSERT_EQ(t.records.size(), i + 1) << t.error.toStdString();
        EXPECT_EQ(t.field(i, "STATE"), QStringLiteral("135"));
        EXPECT_TRUE(t.field(i, "FILE").trimmed().isEmpty()) << t.field(i, "FILE").toStdString();
    }
    const QStringList falseAlarms = notices(main, 0, 2000);
    EXPECT_TRUE(falseAlarms.isEmpty()) << "the user was sent after a fault that does not exist";
    EXPECT_FALSE(debugLog().contains("could not be")) << debugLog().constData();
    EXPECT_TRUE(messages().isEmpty());
    // Closed as a user would, so that what follows shows anew.
    for (const QString& w : falseAlarms)
        xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), w, QStringLiteral("key"),
                 QStringLiteral("alt+F4")});
    ASSERT_TRUE(notices(main, 0, 5000).isEmpty());

    {
        QFile f(path("ansage.wav"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(DamagedWavs().front().bytes);
    }
    const std::string answer = callWhenListening("0301234567", "5551");
    ASSERT_EQ(answer.rfind("OK ", 0), 0u) << answer;
    ASSERT_EQ(sim.Command("wait last b3 10000").rfind("OK", 0), 0u);
    EXPECT_EQ(notices(main, 1, 10000).size(), 1) << "the damaged announcement was not told";
    EXPECT_EQ(debugLog().count("ansage.wav could not be played"), 1) << debugLog().constData();
    ASSERT_EQ(sim.Command("hangup last"), "OK");
    const DbfTable t = callLog(kGone + 1);
    ASSERT_EQ(t.records.size(), kGone + 1) << t.error.toStdString();
    EXPECT_TRUE(t.field(kGone, "FILE").trimmed().startsWith(QStringLiteral("Msg")))
        << t.field(kGone, "FILE").toStdString();
    EXPECT_EQ(stop(), 0);
}

// An empty "Ansage" folder: no prompt can be built. A caller leaves a
// message; the next caller types the PIN and "4" and hears that message.
TEST_F(ProgramMachine, RemoteQueryWithoutSnippetsPlaysTheMessage)
{
    writeMachine(0, 3, "strCAPIPIN=1234\r\n");
    ASSERT_TRUE(QDir().mkpath(path("Ansage")));
    ASSERT_TRUE(start());

    std::string answer = callWhenListening("0301234567", "5551");
    ASSERT_EQ(answer.rfind("OK ", 0), 0u) << answer;
    ASSERT_EQ(sim.Command("wait last b3 10000").rfind("OK", 0), 0u);
    // The caller speaks once the machine records (after the 2 s announcement).
    QElapsedTimer waited;
    waited.start();
    while (messages().isEmpty() && waited.elapsed() < 10000)
        QThread::msleep(50);
    ASSERT_EQ(messages().size(), 1);
    ASSERT_EQ(sim.Command("play last " + path("voice.wav").toStdString()).rfind("OK", 0), 0u);
    // The machine's maximum time (3 units, 2.6 s) ends the call.
    ASSERT_EQ(sim.Command("wait last cleared 15000").rfind("OK", 0), 0u);
    const DbfTable t = callLog(1);
    ASSERT_EQ(t.records.size(), 1) << t.error.toStdString();
    const QString message = path("sound") + QLatin1Char('/') + t.field(0, "FILE").trimmed();
    const QByteArray sound = calls::testing::DataChunk(message);
    ASSERT_GT(sound.size(), 32000) << message.toStdString();

    answer = callWhenListening("0407654321", "5551");
    ASSERT_EQ(answer.rfind("OK ", 0), 0u) << answer;
    ASSERT_EQ(sim.Command("wait last b3 10000").rfind("OK", 0), 0u);
    const QString heard = path("heard.wav");
    ASSERT_EQ(sim.Command("record last " + heard.toStdString()), "OK");
    ASSERT_EQ(sim.Command("dtmf last 1234#").rfind("OK", 0), 0u);
    QThread::msleep(1500);
    ASSERT_EQ(sim.Command("dtmf last 4").rfind("OK", 0), 0u);
    // The message lasts 2.6 s.
    QThread::msleep(6000);
    ASSERT_EQ(sim.Command("hangup last"), "OK");
    QElapsedTimer written;
    written.start();
    while (!QFileInfo::exists(heard) && written.elapsed() < 5000)
        QThread::msleep(50);

    // The message's sound, as it was recorded, reached the caller.
    const QByteArray line = calls::testing::DataChunk(heard);
    const QByteArray middle = sound.mid(sound.size() / 4, 8000);
    EXPECT_GE(line.indexOf(middle), 0) << "the caller did not hear the message";
    EXPECT_EQ(stop(), 0);
}

} // namespace
} // namespace mirla::testing
