// The program takes, logs and clears a call from the exchange simulator and
// ends cleanly on SIGTERM, so its next start registers again.
#include "programfixture.h"

#include "app/common/testing/dbftable.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QThread>

#include <cmath>

namespace mirla::testing {
namespace {

class Program : public ProgramFixture { };

TEST_F(Program, CallIsRungLoggedAndTheProgramEndsCleanly)
{
    ASSERT_TRUE(start());
    const std::string call = sim.Command("call 0301234567 5551");
    ASSERT_EQ(call.rfind("OK ", 0), 0u) << call;
    EXPECT_EQ(sim.Command("wait last alerting 5000").rfind("OK", 0), 0u);
    EXPECT_EQ(sim.Command("hangup last"), "OK");

    // The record is on disk while the program runs.
    DbfTable t;
    QElapsedTimer timer;
    timer.start();
    do {
        QThread::msleep(100);
        t = readDbfTable(path("Log/MirlaLog.dbf"));
    } while (t.records.isEmpty() && timer.elapsed() < 10000);
    ASSERT_EQ(t.records.size(), 1) << t.error.toStdString();
    EXPECT_EQ(t.field(0, "STATE"), QStringLiteral("134"));
    EXPECT_EQ(t.field(0, "ORGINAT"), QStringLiteral("1"));
    EXPECT_EQ(t.field(0, "RUFNUMMER").trimmed(), QStringLiteral("0301234567"));
    EXPECT_EQ(t.field(0, "MSN").trimmed(), QStringLiteral("5551"));

    EXPECT_EQ(stop(), 0);
    EXPECT_TRUE(released());
    EXPECT_EQ(sim.Command("violations"), "OK 0");
    const QByteArray log = [&] {
        QFile f(path("debug.txt"));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }();
    EXPECT_TRUE(log.contains("Main Form_QueryUnload: CTIExit")) << log.constData();
    EXPECT_TRUE(log.contains("Main Form_QueryUnload: End .")) << log.constData();

    // The id was given back: a second start registers.
    ASSERT_TRUE(start());
    EXPECT_EQ(stop(), 0);
    EXPECT_TRUE(released());
}

// As delivered the TAPI transport is never available: the 500 ms pump finds
// nothing and the shutdown has no line to close, so neither writes a trace.
TEST_F(Program, DeliveredProgramLeavesTapiAlone)
{
    ASSERT_TRUE(start());
    QThread::msleep(1500);
    EXPECT_EQ(stop(), 0);
    const QByteArray log = [&] {
        QFile f(path("debug.txt"));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }();
    EXPECT_TRUE(log.contains("Main Form_QueryUnload: End .")) << log.constData();
    for (const char* tapiText : {"LINE_", "TAPI", "AppLogOut", "lineDeallocateCall", "UnKNOWN"})
        EXPECT_FALSE(log.contains(tapiText)) << tapiText << "\n" << log.constData();
}

// ---- Answering machine ----------------------------------------------------

// Two seconds of a tone, 8000 Hz 16-bit mono.
void writeTone(const QString& path)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    const std::uint32_t samples = 16000, bytes = samples * 2;
    QByteArray b;
    auto u32 = [&](std::uint32_t v) { b.append(reinterpret_cast<const char*>(&v), 4); };
    auto u16 = [&](std::uint16_t v) { b.append(reinterpret_cast<const char*>(&v), 2); };
    b.append("RIFF");
    u32(36 + bytes);
    b.append("WAVEfmt ");
    u32(16);
    u16(1);
    u16(1);
    u32(8000);
    u32(16000);
    u16(2);
    u16(16);
    b.append("data");
    u32(bytes);
    for (std::uint32_t i = 0; i < samples; ++i)
        u16(static_cast<std::uint16_t>(static_cast<std::int16_t>(9000 * std::sin(i * 2 * 3.14159265 * 600 / 8000))));
    f.write(b);
}

TEST_F(Program, AnsweringMachineTakesTheCallAfterTheRingsAndRecordsAMessage)
{
    writeTone(path("ansage.wav"));
    writeTone(path("voice.wav"));
    {
        QFile konf(path("KonfMirla"));
        ASSERT_TRUE(konf.open(QIODevice::WriteOnly));
        konf.write("[MSN]\r\nstrMSN1=5551\r\nintCAPIABOn1=1\r\nintCAPIABRufanzahl1=1\r\n"
                   "intCAPIABAufnahmezeit1=3\r\nstrCAPIABFile1=" +
                   path("ansage.wav").toUtf8() + "\r\nstrCAPIPIN=1234\r\n");
    }
    ASSERT_TRUE(start());
    QElapsedTimer rings;
    rings.start();
    ASSERT_EQ(sim.Command("call 0301234567 5551").rfind("OK ", 0), 0u);
    ASSERT_EQ(sim.Command("wait last b3 10000").rfind("OK", 0), 0u);
    // One ring is 1.728 s.
    EXPECT_GE(rings.elapsed(), 1600);
    EXPECT_EQ(sim.Command("play last " + path("voice.wav").toStdString()).rfind("OK", 0), 0u);
    // The machine clears the call at its maximum time; the record links the
    // message.
    EXPECT_EQ(sim.Command("wait last cleared 20000").rfind("OK", 0), 0u);
    DbfTable t;
    QElapsedTimer timer;
    timer.start();
    do {
        QThread::msleep(100);
        t = readDbfTable(path("Log/MirlaLog.dbf"));
    } while (t.records.isEmpty() && timer.elapsed() < 10000);
    ASSERT_EQ(t.records.size(), 1) << t.error.toStdString();
    EXPECT_EQ(t.field(0, "STATE"), QStringLiteral("135"));
    const QString file = t.field(0, "FILE").trimmed();
    EXPECT_TRUE(file.startsWith(QStringLiteral("Msg"))) << file.toStdString();
    QFileInfo recorded(QString::fromStdString(dir) + QStringLiteral("/sound/") + file);
    EXPECT_TRUE(recorded.exists()) << recorded.filePath().toStdString();
    EXPECT_GT(recorded.size(), 8000);

    // The owner calls in and types the PIN: the welcome prompt with the count
    // is joined from the snippets in the announcement folder.
    QDir().mkpath(path("Ansage"));
    for (const char* snippet : {"willkommen.wav", "Siehaben.wav", "1e.wav", "neueNt.wav", "04help.wav"})
        writeTone(path("Ansage/") + QLatin1String(snippet));
    QThread::msleep(500);
    ASSERT_EQ(sim.Command("call 0301234567 5551").rfind("OK ", 0), 0u);
    ASSERT_EQ(sim.Command("wait last b3 10000").rfind("OK", 0), 0u);
    EXPECT_EQ(sim.Command("dtmf last 1234#").rfind("OK", 0), 0u);
    const QString welcome = QString::fromStdString(dir) + QStringLiteral("/sound/tmpttscount.wav");
    timer.restart();
    while (!QFileInfo::exists(welcome) && timer.elapsed() < 10000)
        QThread::msleep(100);
    EXPECT_TRUE(QFileInfo::exists(welcome));
    EXPECT_GT(QFileInfo(welcome).size(), 5 * 32000);
    EXPECT_EQ(sim.Command("hangup last"), "OK");
    EXPECT_EQ(stop(), 0);
    EXPECT_TRUE(released());
}

} // namespace
} // namespace mirla::testing
