// The whole program on a sound system that never answers (the default ALSA
// device a pipe nobody reads, or a sound server that accepts and never
// replies), through every path of a call that reaches a sound device: the
// MSN row's ring sound before the machine's answer, listen-in set for the
// row, a call placed and connected (the PC's microphone and speaker), the
// busy tone of a dialled call, a call answered at the PC and one taken over
// from the machine (hotkey 1, on an X server of the test's own), and the end
// during a call. Whatever hangs there, the machine answers the next caller
// within its rings, records the message whole and logs it, DDE answers, and
// SIGTERM ends the program in order with the call's row written.
#include "app/common/testing/needtool.h"
#include "app/common/testing/wavfile.h"
#include "app/common/testing/xvfbserver.h"
#include "hungsound.h"
#include "programfixture.h"

#include <QStandardPaths>

#include <memory>
#include <optional>

namespace mirla::testing {
namespace {

enum class Path { RingSound, ListenInRow, PlacedCall, BusyTone, AnsweredAtPc, TakenOver, EndDuringCall };

struct Case {
    HungDevice device;
    Path path;
};

const char* pathName(Path p)
{
    switch (p) {
    case Path::RingSound:
        return "RingSound";
    case Path::ListenInRow:
        return "ListenInRow";
    case Path::PlacedCall:
        return "PlacedCall";
    case Path::BusyTone:
        return "BusyTone";
    case Path::AnsweredAtPc:
        return "AnsweredAtPc";
    case Path::TakenOver:
        return "TakenOver";
    case Path::EndDuringCall:
        return "EndDuringCall";
    }
    return "";
}

bool needsWindows(Path p) { return p == Path::AnsweredAtPc || p == Path::TakenOver; }

// The machine answers after one ring (1.728 s; three where the user answers
// at the PC first). A loaded machine may take a while longer, but far less
// than the 20-30 s a sound server's own timeout would hold the answer.
int rings(Path p) { return p == Path::AnsweredAtPc ? 3 : 1; }
int answerBoundMs(Path p) { return rings(p) * 1728 + 6000; }
// Three units of 0.864 s: the machine clears at 2.59 s of message.
constexpr int kUnits = 3;
constexpr double kWholeMessage = 2.2;

class ProgramHungSound : public ProgramFixture, public ::testing::WithParamInterface<Case> {
protected:
    void SetUp() override
    {
        if (needsWindows(GetParam().path)) {
            if (!HaveTool("xdotool"))
                MIRLA_NEED_TOOL_OR_SKIP("xdotool missing (scripts/deps.sh installs it)");
            server = std::make_unique<XvfbServer>();
            if (server->start().isEmpty())
                MIRLA_NEED_TOOL_OR_SKIP("no X server available");
        }
        ProgramFixture::SetUp();
        hung.emplace(GetParam().device, dir + "/hung");
        ASSERT_TRUE(hung->ok());
        std::ofstream(dir + "/.asoundrc") << hung->AsoundrcText();
        // The caller talks for eight seconds: longer than any message here.
        ASSERT_TRUE(WriteWav(path("voice.wav"), TonePcm(8 * 8000, 600, 9000)));
        ASSERT_TRUE(WriteToneWav(path("ansage.wav")));
        ASSERT_TRUE(WriteToneWav(path("tone.wav")));
    }
    void TearDown() override
    {
        ProgramFixture::TearDown();
        hung.reset();
        server.reset();
    }

    // The program's settings: hotkey 1 on Ctrl+Shift+F9, and the ringback
    // and busy tones a file that plays (on the hung device).
    void writeSettings() const
    {
        std::ofstream(dir + "/Mirla.ini")
            << "[Setup]\r\nErrorLog=1\r\nHotkeyVkey=120\r\nHotkeyUseCtrl=1\r\n"
               "HotkeyUseShift=1\r\n[Sound]\r\nFreizeichenPath="
            << path("tone.wav").toStdString() << "\r\nBesetztPath=" << path("tone.wav").toStdString() << "\r\n";
    }

    bool key(const char* combination)
    {
        QProcess xdotool;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), QString::fromLatin1(server->display()));
        xdotool.setProcessEnvironment(env);
        xdotool.start(QStandardPaths::findExecutable(QStringLiteral("xdotool")),
                      {QStringLiteral("key"), QString::fromLatin1(combination)});
        return xdotool.waitForFinished(10000) && xdotool.exitCode() == 0;
    }

    // The simulator's state of the newest call reached within ms.
    bool waitLast(const char* what, int ms)
    {
        return sim.Command(std::string("wait last ") + what + " " + std::to_string(ms)).rfind("OK", 0) == 0;
    }

    // DDE answers at once.
    void ddeAnswers(const char* when)
    {
        QElapsedTimer t;
        t.start();
        EXPECT_EQ(dde("", 5000), "OK") << when;
        EXPECT_LT(t.elapsed(), 2000) << when;
    }

    // A caller the machine takes: answered within its rings, the caller
    // talks; the newest message file, or "" when none was recorded.
    QString machineCall()
    {
        const QStringList before = messages();
        QElapsedTimer t;
        t.start();
        if (callWhenListening("0301234567", "5551").rfind("OK ", 0) != 0) {
            ADD_FAILURE() << "the call was not offered";
            return {};
        }
        const int bound = answerBoundMs(GetParam().path);
        EXPECT_TRUE(waitLast("b3", bound)) << "the machine did not answer within its rings";
        EXPECT_LT(t.elapsed(), bound + 2000);
        EXPECT_EQ(sim.Command("play last " + path("voice.wav").toStdString()).rfind("OK", 0), 0u);
        ddeAnswers("while the machine records");
        t.restart();
        do {
            for (const QString& m : messages())
                if (!before.contains(m))
                    return path("sound") + QLatin1Char('/') + m;
            QThread::msleep(100);
        } while (t.elapsed() < 10000);
        return {};
    }

    QStringList messages() const { return QDir(path("sound")).entryList({QStringLiteral("Msg*.wav")}, QDir::Files); }

    // The path's first call, which reaches a sound device that never answers.
    void firstCall(Path p)
    {
        switch (p) {
        case Path::RingSound:
        case Path::ListenInRow: {
            // The machine's own call: the ring sound or listen-in opens the
            // device; the message and the log must not notice.
            const QString message = machineCall();
            EXPECT_TRUE(waitLast("cleared", 20000)) << "the machine did not clear at its maximum";
            EXPECT_GE(seconds(message), kWholeMessage) << message.toStdString();
            return;
        }
        case Path::PlacedCall:
        case Path::BusyTone:
            ASSERT_EQ(sim.Command(p == Path::BusyTone ? "outgoing * busy" : "outgoing * answer 500"), "OK");
            ASSERT_EQ(dde("DIAL0302222", 5000), "OK");
            if (p == Path::PlacedCall) {
                ASSERT_TRUE(waitLast("b3", 15000)) << sim.Command("info last");
                ddeAnswers("during the placed call");
                QThread::msleep(1000);
                ASSERT_EQ(sim.Command("hangup last"), "OK");
            }
            ASSERT_TRUE(waitLast("cleared", 15000)) << sim.Command("info last");
            ddeAnswers("after the placed call");
            return;
        case Path::AnsweredAtPc:
        case Path::TakenOver: {
            ASSERT_EQ(callWhenListening("0407654321", "5551").rfind("OK ", 0), 0u);
            ASSERT_TRUE(waitLast(p == Path::AnsweredAtPc ? "alerting" : "b3", 15000)) << sim.Command("info last");
            QThread::msleep(1000); // the window has the call
            ASSERT_TRUE(key("ctrl+shift+F9"));
            if (p == Path::AnsweredAtPc) {
                ASSERT_TRUE(waitLast("b3", 10000)) << sim.Command("info last");
            } else {
                QThread::msleep(1500); // the take-over reaches the engine
            }
            ddeAnswers("during the user's call");
            ASSERT_EQ(sim.Command("hangup last"), "OK");
            ASSERT_TRUE(waitLast("cleared", 10000));
            return;
        }
        case Path::EndDuringCall:
            return;
        }
    }

    QByteArray ringSound() const { return "strMSNRufartFile1=" + path("tone.wav").toUtf8() + "\r\n"; }

    std::unique_ptr<XvfbServer> server;
    std::optional<HungSound> hung;
};

TEST_P(ProgramHungSound, TheCallsNeverWaitForTheSoundDevice)
{
    const Case c = GetParam();
    writeSettings();
    // Listen-in alone where it is the path; the ring sound everywhere else.
    QByteArray row = c.path == Path::ListenInRow ? QByteArray() : ringSound();
    if (c.path == Path::ListenInRow || c.path == Path::EndDuringCall)
        row += "intCAPIABMith\xf6ren1=1\r\n"; // the file is Windows-1252
    writeMachine(rings(c.path), kUnits, row);
    ASSERT_TRUE(start(server ? server->display() : QByteArray()));
    int rows = 0;

    firstCall(c.path);
    if (HasFatalFailure())
        return;
    // A line device of the library (listen-in, the PC's microphone and
    // speaker) that does not answer is given up and logged.
    if (c.path == Path::ListenInRow || c.path == Path::PlacedCall || c.path == Path::AnsweredAtPc ||
        c.path == Path::TakenOver) {
        QElapsedTimer t;
        t.start();
        while (!debugLog().contains("device does not answer; the call goes on without it") && t.elapsed() < 15000)
            QThread::msleep(100);
        EXPECT_TRUE(debugLog().contains("device does not answer; the call goes on without it")) << [this] {
            std::string errors;
            for (const QByteArray& l : readFileBytes(path("Ctilog.txt")).split('\n'))
                if (l.contains("Error") || l.contains("device"))
                    errors += l.toStdString() + "\n";
            return errors;
        }();
    }
    if (c.path != Path::EndDuringCall) {
        QThread::msleep(1000); // a call taken over is logged twice: as the machine's and as the user's
        rows = callLog(1).records.size();
    }

    // The next caller: the machine answers within its rings, records the
    // message whole and logs it, while the device still hangs.
    const QString message = machineCall();
    ASSERT_FALSE(message.isEmpty()) << "no message recorded";
    QElapsedTimer ending;
    if (c.path == Path::EndDuringCall) {
        QThread::msleep(1000);
        ending.start();
        EXPECT_EQ(stop(), 0) << "ended in order during the call";
        EXPECT_LT(ending.elapsed(), 12000);
    } else {
        EXPECT_TRUE(waitLast("cleared", 20000)) << "the machine did not clear at its maximum";
        EXPECT_GE(seconds(message), kWholeMessage) << message.toStdString();
        ddeAnswers("after the machine's call");
        ending.start();
        EXPECT_EQ(stop(), 0);
        EXPECT_LT(ending.elapsed(), 12000);
    }
    EXPECT_TRUE(released());
    EXPECT_FALSE(QFile::exists(path("Log/MirlaLog.jrn"))) << "the end left calls in the journal";
    const DbfTable log = callLog(rows + 1);
    ASSERT_EQ(log.records.size(), rows + 1) << log.error.toStdString();
    EXPECT_EQ(log.field(rows, "STATE"), QStringLiteral("135"));
    EXPECT_EQ(QFileInfo(log.field(rows, "FILE").trimmed()).fileName(), QFileInfo(message).fileName());
    EXPECT_TRUE(readFileBytes(path("Mirla.ini")).contains("IncorrectTerminate=0"));
}

std::vector<Case> allCases()
{
    std::vector<Case> cases;
    for (HungDevice d : {HungDevice::Fifo, HungDevice::SilentServer})
        for (Path p : {Path::RingSound, Path::ListenInRow, Path::PlacedCall, Path::BusyTone, Path::AnsweredAtPc,
                       Path::TakenOver, Path::EndDuringCall})
            cases.push_back({d, p});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(DeviceAndPath, ProgramHungSound, ::testing::ValuesIn(allCases()),
                         [](const ::testing::TestParamInfo<Case>& param) {
                             return std::string(HungDeviceName(param.param.device)) + "_" + pathName(param.param.path);
                         });

} // namespace
} // namespace mirla::testing
