// The whole program and the programs it starts, and its registration's bounds:
// a program started by an event action gets nothing of it but standard input,
// output and error, and the program's end releases the registration while
// that program still runs; an exchange that answers slowly holds the
// registration, and with it the program's end, for a few seconds at most.
#include "programfixture.h"

#include "cti/tests/hostileexchange.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QThread>

#include <csignal>
#include <cstdint>

namespace mirla::testing {
namespace {

class ProgramChildren : public ProgramFixture {
protected:
    void TearDown() override
    {
        if (childPid > 0)
            ::kill(childPid, SIGKILL);
        ProgramFixture::TearDown();
    }

    // The process id the started program wrote into `file`, once it runs
    // "sleep" (up to 15 s); 0 otherwise.
    pid_t waitForSleepingChild(const QString& file) const
    {
        QElapsedTimer t;
        t.start();
        do {
            QThread::msleep(100);
            const pid_t pid = static_cast<pid_t>(readFileBytes(file).trimmed().toInt());
            if (pid > 0 &&
                QFile::symLinkTarget(QStringLiteral("/proc/%1/exe").arg(pid)).endsWith(QStringLiteral("sleep")))
                return pid;
        } while (t.elapsed() < 15000);
        return 0;
    }

    pid_t childPid = -1;
};

// An action on a ringing call starts a program that stays. It holds
// standard input, output and error only, and no signal is ignored or
// blocked in it. Ended by SIGTERM meanwhile, the program leaves no
// registration at the exchange while the started program still runs.
TEST_F(ProgramChildren, StartedProgramGetsNothingOfTheProgramAndItsEndReleasesTheRegistration)
{
    {
        QFile konf(path("KonfMirla"));
        ASSERT_TRUE(konf.open(QIODevice::WriteOnly));
        konf.write("[MSN]\r\nstrMSN1=5551\r\n");
    }
    std::ofstream(dir + "/Mirla.ini") << "[Setup]\r\nErrorLog=1\r\n[Actions]\r\nAnzahl=1\r\nAction1 Status=3\r\n"
                                         "Action1 Typ=0\r\nAction1 Command=/bin/sh -c \"echo $$ >pid.txt; exec sleep "
                                         "30\"\r\n";
    ASSERT_TRUE(start());
    ASSERT_TRUE(ring());
    childPid = waitForSleepingChild(path("pid.txt"));
    ASSERT_GT(childPid, 0) << readFileBytes(path("pid.txt")).constData();

    const QString proc = QStringLiteral("/proc/%1/").arg(childPid);
    const QStringList fds = QDir(proc + QStringLiteral("fd")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    QString held;
    for (const QString& fd : fds)
        held +=
            fd + QStringLiteral(" -> ") + QFile::symLinkTarget(proc + QStringLiteral("fd/") + fd) + QLatin1Char('\n');
    EXPECT_EQ(fds, (QStringList{QStringLiteral("0"), QStringLiteral("1"), QStringLiteral("2")})) << held.toStdString();
    const QByteArray status = readFileBytes(proc + QStringLiteral("status"));
    EXPECT_TRUE(status.contains("SigIgn:\t0000000000000000")) << status.constData();
    EXPECT_TRUE(status.contains("SigBlk:\t0000000000000000")) << status.constData();

    EXPECT_EQ(sim.Command("hangup last"), "OK");
    EXPECT_EQ(stop(), 0);
    ASSERT_EQ(::kill(childPid, 0), 0) << "the started program ended with the program";
    EXPECT_TRUE(released()) << sim.Command("status");
}

// An exchange that answers every question just in time and claims 127
// controllers would hold the registration for minutes; a termination signal
// meanwhile ends the program within a few seconds.
TEST_F(ProgramChildren, TerminationDuringASlowRegistrationEndsTheProgramSoon)
{
    ctitest::HostileExchange peer;
    ASSERT_TRUE(peer.Start(sim.port()));
    peer.ClaimControllers(127);
    peer.DelayAnswers(300);
    std::ofstream(dir + "/.capi20rc", std::ios::trunc) << "REMOTE rcapi 127.0.0.1 " << peer.port() << "\n";
    launch(program);
    ASSERT_TRUE(program.waitForStarted(10000));
    QElapsedTimer t;
    t.start();
    while (peer.ProfileQuestions() == 0 && t.elapsed() < 30000)
        QThread::msleep(20);
    ASSERT_GT(peer.ProfileQuestions(), 0) << "the program never asked for the controllers' profiles";
    QElapsedTimer ending;
    ending.start();
    ::kill(static_cast<pid_t>(program.processId()), SIGTERM);
    EXPECT_TRUE(program.waitForFinished(40000));
    // Six seconds for the registration at most, then the rest of the start
    // and the program's end (on a loaded machine too); the 127 answers alone
    // would take 38 s.
    EXPECT_LT(ending.elapsed(), 20000);
    peer.DelayAnswers(0);
}

} // namespace
} // namespace mirla::testing
