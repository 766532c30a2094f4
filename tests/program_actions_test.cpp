// The whole program's event actions against another program that takes their
// commands and never answers: the machine answers and records as if there
// were no actions, DDE into the program answers, and the program's end does
// not wait for the peer.
#include "programfixture.h"

#include "app/calls/testing/hungpeer.h"
#include "app/calls/tests/snippets.h"
#include "app/common/testing/dbftable.h"
#include "app/common/testing/wavfile.h"

#include <QElapsedTimer>
#include <QFile>
#include <QThread>

#include <cmath>
#include <fstream>
#include <string>
#include <vector>

namespace mirla::testing {
namespace {

// The caller's words: ten seconds, each second a tone of its own, so that
// what a message holds tells from which second of the call it came.
constexpr int kSeconds = 10;
double secondTone(int second) { return 450.0 + 150.0 * second; }

QByteArray countingVoice()
{
    QByteArray pcm;
    for (int s = 0; s < kSeconds; ++s)
        pcm += TonePcm(8000, secondTone(s), 9000);
    return pcm;
}

// The second of countingVoice whose tone is strongest in 16-bit samples.
int secondHeard(const QByteArray& pcm16)
{
    const auto* samples = reinterpret_cast<const std::int16_t*>(pcm16.constData());
    const qsizetype n = pcm16.size() / 2;
    int best = -1;
    double bestPower = 0;
    for (int s = 0; s < kSeconds; ++s) {
        // Goertzel's filter at the second's tone.
        const double w = 2 * 3.14159265358979 * secondTone(s) / 8000;
        double a = 0, b = 0;
        for (qsizetype i = 0; i < n; ++i) {
            const double c = samples[i] + 2 * std::cos(w) * a - b;
            b = a;
            a = c;
        }
        const double power = a * a + b * b - 2 * std::cos(w) * a * b;
        if (power > bestPower) {
            bestPower = power;
            best = s;
        }
    }
    return best;
}

class ProgramActions : public ProgramFixture {
protected:
    void SetUp() override
    {
        ProgramFixture::SetUp();
        QFile voice(path("voice.wav"));
        ASSERT_TRUE(voice.open(QIODevice::WriteOnly));
        voice.write(WavBytes(countingVoice()));
        voice.close();
        ASSERT_TRUE(WriteToneWav(path("ansage.wav"))); // two seconds
    }

    QByteArray actionLog() const { return readFileBytes(path("Action.log")); }
};

// Three commands when the line is idle (at start and after the call) and two
// when the machine takes the call, all to the hung peer: each would take its
// three seconds.
TEST_F(ProgramActions, AHungPeerHoldsNeitherTheMachineNorDdeNorTheEnd)
{
    calls::testing::HungPeer peer(dir, "Hung.Peer");
    ASSERT_TRUE(peer.ok());
    std::ofstream(dir + "/Mirla.ini") << "[Setup]\r\nErrorLog=1\r\n[Actions]\r\nAnzahl=5\r\n"
                                         "Action1 Status=0\r\nAction1 Typ=4\r\nAction1 Command=Hung|Peer\r\n"
                                         "Action1 Command2=[Idle1]\r\n"
                                         "Action2 Status=0\r\nAction2 Typ=4\r\nAction2 Command=Hung|Peer\r\n"
                                         "Action2 Command2=[Idle2]\r\n"
                                         "Action3 Status=5\r\nAction3 Typ=3\r\nAction3 Command=Hung|Peer\r\n"
                                         "Action3 Command2=Caller\r\nAction3 Command3=%N\r\n"
                                         "Action4 Status=0\r\nAction4 Typ=4\r\nAction4 Command=Hung|Peer\r\n"
                                         "Action4 Command2=[Idle3]\r\n"
                                         "Action5 Status=5\r\nAction5 Typ=4\r\nAction5 Command=Hung|Peer\r\n"
                                         "Action5 Command2=[Machine %M]\r\n";
    writeMachine(0, 100);

    // The idle state's commands run as the start ends, just after the
    // program registered: a caller then is answered at once.
    launch(program);
    ASSERT_TRUE(program.waitForStarted(10000));
    ASSERT_EQ(sim.Command("waitapps 1 15000"), "OK");
    QElapsedTimer answered;
    answered.start();
    const std::string call = callWhenListening("0301234567", "5551");
    ASSERT_EQ(call.rfind("OK ", 0), 0u) << call;
    ASSERT_EQ(sim.Command("wait last b3 15000").rfind("OK", 0), 0u);
    EXPECT_LT(answered.elapsed(), 2500) << "the machine took the call late";
    ASSERT_EQ(sim.Command("play last " + path("voice.wav").toStdString()).rfind("OK", 0), 0u);

    // DDE into the program answers at once while the commands wait.
    QElapsedTimer asked;
    asked.start();
    EXPECT_EQ(dde(""), "OK");
    EXPECT_LT(asked.elapsed(), 1000);

    // The caller speaks to the end and hangs up.
    QThread::msleep(kSeconds * 1000 + 300);
    ASSERT_EQ(sim.Command("hangup last"), "OK");
    const DbfTable t = callLog(1);
    ASSERT_EQ(t.records.size(), 1) << t.error.toStdString();
    EXPECT_EQ(t.field(0, "STATE"), QStringLiteral("135"));
    const QString message = path("sound") + QLatin1Char('/') + t.field(0, "FILE").trimmed();
    // The message begins where the two seconds of announcement end, and
    // holds the rest of the caller's words.
    const QByteArray sound = calls::testing::DataChunk(message);
    ASSERT_GT(sound.size(), 8000) << message.toStdString();
    const int first = secondHeard(sound.left(8000));
    EXPECT_TRUE(first == 2 || first == 3) << "the message begins at the caller's second " << first;
    EXPECT_EQ(secondHeard(sound.right(8000)), kSeconds - 1);
    EXPECT_GT(seconds(message), kSeconds - 3.5) << message.toStdString();

    // The end while the idle state's commands after the call still wait:
    // the first talks to the peer, the others have not started.
    QElapsedTimer talking;
    talking.start();
    while (peer.lines().size() < 6 && talking.elapsed() < 20000)
        QThread::msleep(50);
    QElapsedTimer ending;
    ending.start();
    EXPECT_EQ(stop(), 0);
    EXPECT_LT(ending.elapsed(), 5000) << "the end waited for the peer";

    // Every command reached the peer in order, and each is logged as what
    // became of it.
    EXPECT_EQ(peer.lines(),
              (std::vector<std::string>{"[Idle1]", "[Idle2]", "[Idle3]", "POKE\tCaller\t0301234567", "[Machine 5551]",
                                        "[Idle1]"}));
    const QByteArray log = actionLog();
    const QList<QByteArray> lines = log.split('\n');
    ASSERT_EQ(lines.size(), 9) << log.constData(); // three idle commands twice, two of the machine
    const char* ends[] = {
        "\t'Hung|Peer - [Idle1] - '\tDDE: no answer in time\r",
        "\t'Hung|Peer - [Idle2] - '\tDDE: no answer in time\r",
        "\t'Hung|Peer - [Idle3] - '\tDDE: no answer in time\r",
        "\t'Hung|Peer - Caller - 0301234567'\tDDE: no answer in time\r",
        "\t'Hung|Peer - [Machine 5551] - '\tDDE: no answer in time\r",
        "\t'Hung|Peer - [Idle1] - '\tDDE: the program ended before the answer\r",
        "\t'Hung|Peer - [Idle2] - '\tNot run: the program ended\r",
        "\t'Hung|Peer - [Idle3] - '\tNot run: the program ended\r",
    };
    for (int i = 0; i < 8; ++i)
        EXPECT_TRUE(lines[i].endsWith(ends[i])) << i << ": " << lines[i].constData();
}

} // namespace
} // namespace mirla::testing
