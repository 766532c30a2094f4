// The program takes, logs and clears a call from the exchange simulator and
// ends cleanly on SIGTERM, so its next start registers again.
#include "programfixture.h"

#include "app/common/testing/dbftable.h"

#include <QElapsedTimer>
#include <QFile>
#include <QThread>

#include <fstream>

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

TEST_F(Program, EventActionsRunAtStartAndWhenACallRings)
{
    std::ofstream(dir + "/Mirla.ini") << "[Setup]\r\nErrorLog=1\r\n[Actions]\r\nAnzahl=2\r\n"
                                         "Action1 Status=3\r\nAction1 Typ=0\r\nAction1 Command=touch x_%N\r\n"
                                         "Action2 Status=0\r\nAction2 Typ=1\r\nAction2 Command=touch idle\r\n";
    ASSERT_TRUE(start());
    const std::string call = sim.Command("call 0301234567 5551");
    ASSERT_EQ(call.rfind("OK ", 0), 0u) << call;
    EXPECT_EQ(sim.Command("wait last alerting 5000").rfind("OK", 0), 0u);
    QElapsedTimer timer;
    timer.start();
    while (!QFile::exists(path("x_0301234567")) && timer.elapsed() < 10000)
        QThread::msleep(50);
    EXPECT_TRUE(QFile::exists(path("x_0301234567")));
    EXPECT_TRUE(QFile::exists(path("idle"))); // the idle state's entry runs at start
    EXPECT_EQ(sim.Command("hangup last"), "OK");
    EXPECT_EQ(stop(), 0);

    const QByteArray log = [&] {
        QFile f(path("Action.log"));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }();
    EXPECT_TRUE(log.contains("\t'touch x_0301234567'\t''\t\r\n")) << log.constData();
    const QByteArray ini = [&] {
        QFile f(path("Mirla.ini"));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }();
    EXPECT_TRUE(ini.contains("Action1 Command=touch x_%N")) << ini.constData();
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

} // namespace
} // namespace mirla::testing
