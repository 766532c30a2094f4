// The whole program while a message is being recorded and the world around
// it fails: the exchange goes away and comes back, the program is told to end,
// the program is killed. No call record and no recorded message is lost.
#include "programfixture.h"

#include "app/common/testing/dbftable.h"
#include "app/common/testing/wavfile.h"
#include "cti/tests/hostileexchange.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QThread>

#include <csignal>

namespace mirla::testing {
namespace {

class ProgramFaults : public ProgramFixture {
protected:
    void SetUp() override
    {
        ProgramFixture::SetUp();
        ASSERT_TRUE(WriteToneWav(path("ansage.wav")));
        ASSERT_TRUE(WriteToneWav(path("voice.wav")));
        // The machine answers at once, plays the announcement and records up
        // to 86 s (16-bit PCM, 16000 bytes a second).
        QFile konf(path("KonfMirla"));
        ASSERT_TRUE(konf.open(QIODevice::WriteOnly));
        konf.write("[MSN]\r\nstrMSN1=5551\r\nintCAPIABOn1=1\r\nintCAPIABRufanzahl1=0\r\n"
                   "intCAPIABAufnahmezeit1=100\r\nstrCAPIABFile1=" +
                   path("ansage.wav").toUtf8() + "\r\n");
    }

    // A caller leaves a message; the message's file once it holds `bytes`
    // (empty when it does not within 20 s).
    QString recordingOf(qint64 bytes)
    {
        if (sim.Command("call 0301234567 5551").rfind("OK ", 0) != 0 ||
            sim.Command("wait last b3 10000").rfind("OK", 0) != 0 ||
            sim.Command("play last " + path("voice.wav").toStdString()).rfind("OK", 0) != 0)
            return {};
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < 20000) {
            const QFileInfoList files =
                QDir(path("sound")).entryInfoList({QStringLiteral("Msg*.wav")}, QDir::Files, QDir::Name);
            if (files.size() == 1 && files.first().size() >= bytes)
                return files.first().filePath();
            QThread::msleep(100);
        }
        return {};
    }

    // How long players play the file, by its header.
    static double seconds(const QString& file)
    {
        QProcess soxi;
        soxi.start(QStringLiteral("soxi"), {QStringLiteral("-D"), file});
        soxi.waitForFinished(10000);
        return QString::fromUtf8(soxi.readAllStandardOutput()).trimmed().toDouble();
    }

    DbfTable callLog(int records) const
    {
        return tableOnce(
            "Log/MirlaLog.dbf", [records](const DbfTable& t) { return t.records.size() >= records; }, 15000);
    }

    QByteArray debugLog() const
    {
        QFile f(path("debug.txt"));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
};

// The exchange ends (its connections close) while the machine records: the
// call is logged with its message at once; while the exchange is away the
// program keeps trying, and once it is back on its port the program
// registers again and takes calls.
TEST_F(ProgramFaults, LostExchangeEndsTheCallWithItsMessageAndTheProgramRegistersAgain)
{
    ASSERT_TRUE(start());
    const QString message = recordingOf(46 + 24000);
    ASSERT_FALSE(message.isEmpty());
    const int port = sim.port();
    sim.Stop();

    const DbfTable t = callLog(1);
    ASSERT_EQ(t.records.size(), 1) << t.error.toStdString();
    EXPECT_EQ(t.field(0, "STATE"), QStringLiteral("135"));
    EXPECT_EQ(t.field(0, "FILE").trimmed(), QFileInfo(message).fileName());
    EXPECT_GT(seconds(message), 1.4);
    EXPECT_TRUE(debugLog().contains("connection to the exchange lost")) << debugLog().constData();

    // Attempts fail while nobody listens on the port.
    QThread::msleep(2500);
    QFile::remove(path("sim.port")); // the start waits for the new one
    ASSERT_TRUE(sim.Start(dir, {"--port", std::to_string(port)}));
    ASSERT_EQ(sim.Command("waitapps 1 45000"), "OK");
    QElapsedTimer noted;
    noted.start();
    while (!debugLog().contains("registered again") && noted.elapsed() < 10000)
        QThread::msleep(100);
    EXPECT_TRUE(debugLog().contains("registered again")) << debugLog().constData();
    // The pause between failed attempts grows.
    EXPECT_TRUE(debugLog().contains("next attempt in 1 s")) << debugLog().constData();
    EXPECT_TRUE(debugLog().contains("next attempt in 2 s")) << debugLog().constData();
    ASSERT_EQ(sim.Command("call 0407654321 5551").rfind("OK ", 0), 0u);
    ASSERT_EQ(sim.Command("wait last b3 10000").rfind("OK", 0), 0u);
    EXPECT_EQ(sim.Command("hangup last"), "OK");
    const DbfTable after = callLog(2);
    ASSERT_EQ(after.records.size(), 2) << after.error.toStdString();
    EXPECT_EQ(after.field(1, "RUFNUMMER").trimmed(), QStringLiteral("0407654321"));
    EXPECT_EQ(stop(), 0);
    EXPECT_TRUE(released());
}

// An exchange peer that sends what libcapi20 cannot take, a 60 KB frame on the
// registration's connection and then a 3000-byte answer to the next
// registration's first question, is a lost exchange: the program lives, tells
// the loss, and registers again once the exchange answers soundly.
TEST_F(ProgramFaults, HostileExchangeIsALostExchangeAndTheProgramRegistersAgain)
{
    ctitest::HostileExchange peer;
    ASSERT_TRUE(peer.Start(sim.port()));
    std::ofstream(dir + "/.capi20rc", std::ios::trunc) << "REMOTE rcapi 127.0.0.1 " << peer.port() << "\n";
    ASSERT_TRUE(start());
    peer.SpoilNextAnswer(0xE0, 3000);
    ASSERT_EQ(peer.SendToRegistrations(ctitest::HostileExchange::Frame(60000)), 1);

    QElapsedTimer noted;
    noted.start();
    while (!debugLog().contains("registered again") && noted.elapsed() < 30000 && program.state() == QProcess::Running)
        QThread::msleep(100);
    ASSERT_EQ(program.state(), QProcess::Running);
    const QByteArray log = debugLog();
    EXPECT_TRUE(log.contains("connection to the exchange lost")) << log.constData();
    EXPECT_TRUE(log.contains("registering again failed")) << log.constData();
    EXPECT_TRUE(log.contains("registered again")) << log.constData();
    EXPECT_TRUE(peer.Spoiled());

    ASSERT_EQ(sim.Command("waitapps 1 15000"), "OK");
    ASSERT_EQ(sim.Command("call 0407654321 5551").rfind("OK ", 0), 0u);
    ASSERT_EQ(sim.Command("wait last b3 10000").rfind("OK", 0), 0u);
    EXPECT_EQ(sim.Command("hangup last"), "OK");
    const DbfTable t = callLog(1);
    ASSERT_EQ(t.records.size(), 1) << t.error.toStdString();
    EXPECT_EQ(t.field(0, "RUFNUMMER").trimmed(), QStringLiteral("0407654321"));
    EXPECT_EQ(stop(), 0);
    EXPECT_TRUE(released());
}

// Told to end (as at logout) while the machine records: the call's record
// links the message, whose header tells its whole length.
TEST_F(ProgramFaults, EndingDuringAMessageLogsTheCallWithIt)
{
    ASSERT_TRUE(start());
    const QString message = recordingOf(46 + 24000);
    ASSERT_FALSE(message.isEmpty());
    EXPECT_EQ(stop(), 0);
    EXPECT_TRUE(released());

    const DbfTable t = callLog(1);
    ASSERT_EQ(t.records.size(), 1) << t.error.toStdString();
    EXPECT_EQ(t.field(0, "STATE"), QStringLiteral("135"));
    EXPECT_EQ(t.field(0, "FILE").trimmed(), QFileInfo(message).fileName());
    EXPECT_NEAR(seconds(message), (QFileInfo(message).size() - 46) / 16000.0, 0.01);
    EXPECT_GT(seconds(message), 1.4);
}

// Killed while the machine records: the message plays up to about where it
// was cut.
TEST_F(ProgramFaults, MessageCutByAKillStillPlays)
{
    ASSERT_TRUE(start());
    const QString message = recordingOf(46 + 40000);
    ASSERT_FALSE(message.isEmpty());
    ::kill(static_cast<pid_t>(program.processId()), SIGKILL);
    ASSERT_TRUE(program.waitForFinished(10000));
    const double cut = (QFileInfo(message).size() - 46) / 16000.0;
    EXPECT_GT(seconds(message), 2.0);
    EXPECT_GT(seconds(message), cut - 1.1);
}

// Calls in quick succession, faster than the window takes their records: the
// offers refused meanwhile (while a call is still shown, or its records would
// find no room) never cost a call that rang its record; every call that rang
// is logged once, in the order they came.
TEST_F(ProgramFaults, CallsInQuickSuccessionAreEachLoggedOnce)
{
    {
        QFile konf(path("KonfMirla"));
        ASSERT_TRUE(konf.open(QIODevice::WriteOnly | QIODevice::Truncate));
        konf.write("[MSN]\r\nstrMSN1=5551\r\n");
    }
    ASSERT_TRUE(start());
    QStringList rang;
    for (int i = 0; i < 60; ++i) {
        const QString caller = QStringLiteral("03020%1").arg(i, 2, 10, QLatin1Char('0'));
        const std::string answer = sim.Command("call " + caller.toStdString() + " 5551");
        ASSERT_EQ(answer.rfind("OK ", 0), 0u) << answer;
        const std::string id = answer.substr(3);
        const std::string state = sim.SettledState(id);
        ASSERT_TRUE(state == "alerting" || state == "cleared") << sim.Command("info " + id);
        if (state == "alerting") {
            rang << caller;
            ASSERT_EQ(sim.Command("hangup " + id), "OK");
        }
    }
    ASSERT_GE(rang.size(), 2);
    callLog(static_cast<int>(rang.size()));
    // Time for a record too many to show.
    QThread::msleep(1000);
    const DbfTable after = callLog(static_cast<int>(rang.size()));
    ASSERT_TRUE(after.error.isEmpty()) << after.error.toStdString();
    QStringList logged;
    for (int r = 0; r < after.records.size(); ++r)
        logged << after.field(r, "RUFNUMMER").trimmed();
    EXPECT_EQ(logged.join(QLatin1Char(' ')).toStdString(), rang.join(QLatin1Char(' ')).toStdString());
    EXPECT_EQ(stop(), 0);
}

} // namespace
} // namespace mirla::testing
