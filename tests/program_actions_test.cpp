// The whole program's event actions against another program that takes their
// commands and never answers: the machine answers and records as if there
// were no actions, DDE into the program answers, and the program's end does
// not wait for the peer.
#include "programfixture.h"

#include "countingvoice.h"

#include "app/calls/testing/hungpeer.h"
#include "app/calls/tests/snippets.h"
#include "app/common/testing/dbftable.h"
#include "app/common/testing/wavfile.h"

#include <QElapsedTimer>
#include <QFile>
#include <QThread>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

namespace mirla::testing {
namespace {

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
    // MSN 5551 rings at the PC; no machine answers it.
    void writeRingingMsn() const
    {
        QFile konf(path("KonfMirla"));
        ASSERT_TRUE(konf.open(QIODevice::WriteOnly));
        konf.write("[MSN]\r\nstrMSN1=5551\r\n");
    }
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
    QThread::msleep(kVoiceSeconds * 1000 + 300);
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
    EXPECT_EQ(secondHeard(sound.right(8000)), kVoiceSeconds - 1);
    EXPECT_GT(seconds(message), kVoiceSeconds - 3.5) << message.toStdString();

    // The end while the idle state's commands after the call still wait:
    // the first talks to the peer, the others have not started.
    QElapsedTimer talking;
    talking.start();
    auto idleAgain = [&] {
        const auto got = peer.lines();
        return std::count(got.begin(), got.end(), std::string("[Idle1]")) == 2;
    };
    while (!idleAgain() && talking.elapsed() < 20000)
        QThread::msleep(50);
    QElapsedTimer ending;
    ending.start();
    EXPECT_EQ(stop(), 0);
    EXPECT_LT(ending.elapsed(), 5000) << "the end waited for the peer";

    // Each command is logged as what became of it. The start's three go
    // out one after the other, each in time counted from the end of the one
    // before it in the table; the machine's two went out or were dropped, by
    // how long the start's commands still held the peer when the call came.
    // What went out reached the peer in order.
    const QByteArray log = actionLog();
    const QList<QByteArray> lines = log.split('\n');
    ASSERT_EQ(lines.size(), 9) << log.constData(); // three idle commands twice, two of the machine
    const QByteArray noAnswer = "DDE: no answer in time\r";
    const QByteArray late = "Not run: not started within 5 s, earlier commands to the program had not ended\r";
    const struct {
        const char* command;
        const char* peerGets;
        std::vector<QByteArray> ends;
    } expected[] = {
        {"[Idle1] - ", "[Idle1]", {noAnswer}},
        {"[Idle2] - ", "[Idle2]", {noAnswer}},
        {"[Idle3] - ", "[Idle3]", {noAnswer}},
        {"Caller - 0301234567", "POKE\tCaller\t0301234567", {noAnswer, late}},
        {"[Machine 5551] - ", "[Machine 5551]", {noAnswer, late}},
        {"[Idle1] - ", "[Idle1]", {"DDE: the program ended before the answer\r"}},
        {"[Idle2] - ", "[Idle2]", {"Not run: the program ended\r"}},
        {"[Idle3] - ", "[Idle3]", {"Not run: the program ended\r"}},
    };
    std::vector<std::string> sent;
    for (int i = 0; i < 8; ++i) {
        const QByteArray head = "\t'Hung|Peer - " + QByteArray(expected[i].command) + "'\t";
        bool matched = false;
        for (const QByteArray& end : expected[i].ends)
            matched = matched || lines[i].endsWith(head + end);
        EXPECT_TRUE(matched) << i << ": " << lines[i].constData();
        if (!lines[i].contains("\tNot run: "))
            sent.push_back(expected[i].peerGets);
    }
    EXPECT_EQ(peer.lines(), sent);
}

// Calls every three seconds while another program takes every command and
// never answers: the program each ring starts is started at once, not behind
// the commands to the hung program, whether they come before or after it in
// the table; those commands go out in order, and one that could not start
// within a few seconds is dropped and logged, so nothing runs long after its
// call.
TEST_F(ProgramActions, RingsStartTheirProgramsAtOnceBehindAHungPeer)
{
    const char* const start = "Typ=0\r\nAction%1 Command=touch ring_%N\r\n";
    const char* const execute = "Typ=4\r\nAction%1 Command=Hung|Peer\r\nAction%1 Command2=[Ring %N]\r\n";
    const char* const poke =
        "Typ=3\r\nAction%1 Command=Hung|Peer\r\nAction%1 Command2=Caller\r\nAction%1 Command3=%N\r\n";
    const struct {
        const char* order;
        std::vector<const char*> table;
    } cases[] = {{"the start first", {start, execute, poke}}, {"the start after the commands", {execute, poke, start}}};
    writeRingingMsn();
    calls::testing::HungPeer peer(dir, "Hung.Peer");
    ASSERT_TRUE(peer.ok());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.order);
        QFile::remove(path("Action.log"));
        const size_t earlier = peer.lines().size();
        QString ini = QStringLiteral("[Setup]\r\nErrorLog=1\r\n[Actions]\r\nAnzahl=3\r\n");
        for (int i = 1; i <= 3; ++i) {
            const QString n = QString::number(i);
            ini += QStringLiteral("Action%1 Status=3\r\nAction%1 ").arg(n) +
                QString::fromLatin1(c.table[static_cast<size_t>(i - 1)]).replace(QStringLiteral("%1"), n);
        }
        std::ofstream(dir + "/Mirla.ini") << ini.toStdString();
        ASSERT_TRUE(this->start());
        constexpr int kCalls = 6;
        for (int i = 0; i < kCalls; ++i) {
            SCOPED_TRACE(i);
            QElapsedTimer cycle;
            cycle.start();
            const std::string caller = "03010000" + std::to_string(i);
            const std::string call = callWhenListening(caller, "5551");
            ASSERT_EQ(call.rfind("OK ", 0), 0u) << call;
            ASSERT_EQ(sim.Command("wait last alerting 15000").rfind("OK", 0), 0u);
            QElapsedTimer rung;
            rung.start();
            const QString started = path("ring_") + QString::fromStdString(caller);
            while (!QFile::exists(started) && rung.elapsed() < 10000)
                QThread::msleep(20);
            EXPECT_TRUE(QFile::exists(started));
            EXPECT_LT(rung.elapsed(), 2000) << "the program was started late";
            QThread::msleep(static_cast<unsigned long>(std::max<qint64>(0, 1500 - cycle.elapsed())));
            ASSERT_EQ(sim.Command("hangup last"), "OK");
            QThread::msleep(static_cast<unsigned long>(std::max<qint64>(0, 3000 - cycle.elapsed())));
        }
        // Every command has ended: answered, given up or dropped.
        QThread::msleep(9000);
        EXPECT_EQ(stop(), 0);

        const QList<QByteArray> lines = actionLog().split('\n');
        int started = 0, timedOut = 0, dropped = 0;
        for (const QByteArray& line : lines) {
            if (line.contains("'touch ring_"))
                ++started;
            else if (line.endsWith("\tDDE: no answer in time\r"))
                ++timedOut;
            else if (line.endsWith("\tNot run: not started within 5 s, earlier commands to the program had not "
                                   "ended\r"))
                ++dropped;
            else if (!line.isEmpty())
                ADD_FAILURE() << line.constData();
        }
        EXPECT_EQ(started, kCalls);
        EXPECT_EQ(timedOut + dropped, 2 * kCalls) << actionLog().constData();
        EXPECT_GT(dropped, 0);
        std::vector<std::string> reached = peer.lines();
        reached.erase(reached.begin(), reached.begin() + static_cast<std::ptrdiff_t>(earlier));
        EXPECT_EQ(reached.size(), static_cast<size_t>(timedOut));
        // What reached the program came in the order of the calls.
        char previous = '0';
        for (const std::string& line : reached) {
            const char call = line.back() == ']' ? line[line.size() - 2] : line.back();
            EXPECT_GE(call, previous) << line;
            previous = call;
        }
        for (int i = 0; i < kCalls; ++i)
            QFile::remove(path("ring_03010000") + QString::number(i));
    }
}

// The start's actions, a program started unless its window is there and
// then a command to another program: the command reaches the other program
// only once the start was decided and logged, although the windows answer
// whether the window is there only after the start-up's own work.
TEST_F(ProgramActions, ACommandWaitsForTheWindowActionBeforeIt)
{
    std::mutex lock;
    std::vector<QByteArray> logAtCommand;
    calls::testing::HungPeer peer(dir, "Hung.Peer", [&](const std::string&) {
        const QByteArray log = actionLog();
        std::lock_guard<std::mutex> l(lock);
        logAtCommand.push_back(log);
    });
    ASSERT_TRUE(peer.ok());
    std::ofstream(dir + "/Mirla.ini") << "[Setup]\r\nErrorLog=1\r\n[Actions]\r\nAnzahl=2\r\n"
                                         "Action1 Status=0\r\nAction1 Typ=0\r\nAction1 Command=touch started\r\n"
                                         "Action1 Command2=No such window\r\n"
                                         "Action2 Status=0\r\nAction2 Typ=4\r\nAction2 Command=Hung|Peer\r\n"
                                         "Action2 Command2=[After start]\r\n";
    ASSERT_TRUE(start());
    QElapsedTimer t;
    t.start();
    while (peer.lines().empty() && t.elapsed() < 10000)
        QThread::msleep(20);
    ASSERT_EQ(peer.lines(), std::vector<std::string>{"[After start]"});
    {
        std::lock_guard<std::mutex> l(lock);
        ASSERT_EQ(logAtCommand.size(), 1u);
        EXPECT_TRUE(logAtCommand[0].contains("\t'touch started'\t'No such window'\t\r\n"))
            << "the command overtook the window action before it: " << logAtCommand[0].constData();
    }
    // The program started runs on its own: it has made its file soon.
    t.restart();
    while (!QFile::exists(path("started")) && t.elapsed() < 5000)
        QThread::msleep(20);
    EXPECT_TRUE(QFile::exists(path("started")));
    EXPECT_EQ(stop(), 0);
    const QList<QByteArray> lines = actionLog().split('\n');
    ASSERT_GE(lines.size(), 2) << actionLog().constData();
    EXPECT_TRUE(lines[0].contains("\t'touch started'\t")) << lines[0].constData();
    EXPECT_TRUE(lines[1].contains("\t'Hung|Peer - [After start] - '\t")) << lines[1].constData();
}

// Commands to the program's own DDE service that it refuses (a dial while a
// call rings, a telephone command with the link closed) are logged with the
// refusal, as a client of the socket is told; one it carries out is logged
// without error.
TEST_F(ProgramActions, CommandsToTheProgramItselfAreLoggedWithItsAnswer)
{
    std::ofstream(dir + "/Mirla.ini") << "[Setup]\r\nErrorLog=1\r\n[Actions]\r\nAnzahl=4\r\n"
                                         "Action4 Status=0\r\nAction4 Typ=4\r\nAction4 Command=Mirla|DDE\r\n"
                                         "Action4 Command2=SHOW\r\n"
                                         "Action1 Status=3\r\nAction1 Typ=4\r\nAction1 Command=Mirla|DDE\r\n"
                                         "Action1 Command2=DIAL0302222\r\n"
                                         "Action2 Status=3\r\nAction2 Typ=4\r\nAction2 Command=Mirla|DDE\r\n"
                                         "Action2 Command2=ATS0=1\r\n"
                                         "Action3 Status=3\r\nAction3 Typ=4\r\nAction3 Command=Mirla|DDE\r\n"
                                         "Action3 Command2=SHOW\r\n";
    writeRingingMsn();
    ASSERT_TRUE(start());
    ASSERT_TRUE(ring());
    QElapsedTimer t;
    t.start();
    while (actionLog().count('\n') < 4 && t.elapsed() < 10000)
        QThread::msleep(50);
    EXPECT_EQ(sim.Command("hangup last"), "OK");
    EXPECT_EQ(stop(), 0);
    const QList<QByteArray> lines = actionLog().split('\n');
    ASSERT_GE(lines.size(), 5) << actionLog().constData();
    // The start's command waited for the end of the start and was answered.
    EXPECT_TRUE(lines[0].endsWith("\t'Mirla|DDE - SHOW - '\t\r")) << lines[0].constData();
    EXPECT_TRUE(lines[1].endsWith("\t'Mirla|DDE - DIAL0302222 - '\tERROR command failed\r")) << lines[1].constData();
    EXPECT_TRUE(lines[2].endsWith("\t'Mirla|DDE - ATS0=1 - '\tERROR command failed\r")) << lines[2].constData();
    EXPECT_TRUE(lines[3].endsWith("\t'Mirla|DDE - SHOW - '\t\r")) << lines[3].constData();
    // The refused dial placed nothing: the caller's is the only call.
    const std::string calls = sim.Command("calls");
    EXPECT_EQ(std::count(calls.begin(), calls.end(), ':'), 1) << calls;
}

} // namespace
} // namespace mirla::testing
