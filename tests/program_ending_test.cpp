// The whole program ended by a termination signal (as at logout) while a box
// would wait for a click nobody gives: one the shutdown itself opens (the
// registry that cannot be written), or the notice of start-up still open
// when the signal comes. Offscreen and on an X server with a window manager: the
// program ends in order within seconds, the books and the call log closed,
// the end recorded, what the box had to tell in the log.
#include "app/common/testing/needtool.h"
#include "app/common/testing/xvfbserver.h"
#include "programfixture.h"

#include <QElapsedTimer>
#include <QFile>
#include <QStandardPaths>
#include <QThread>

#include <csignal>
#include <fstream>

namespace mirla::testing {
namespace {

enum class Fault {
    RegistryUnwritable, // the shutdown's settings save cannot create the key
    RegistryDamaged,    // the same with a registry file that cannot be read
    StartUpNotice,      // start-up's notice of a damaged call log is open
};

struct Case {
    const char* name;
    Fault fault;
    bool onX;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class ProgramEnding : public ProgramFixture, public ::testing::WithParamInterface<Case> {
protected:
    static void SetUpTestSuite() { xserver.start(); }
    static void TearDownTestSuite() { xserver.stop(); }
    void SetUp() override
    {
        if (GetParam().onX && !xserver.managed())
            MIRLA_NEED_TOOL_OR_SKIP("no X server with openbox (scripts/deps.sh installs them)");
        ProgramFixture::SetUp();
    }
    QByteArray display() const { return GetParam().onX ? xserver.display() : QByteArray(); }

    // True once the debug log holds `line` (up to 30 s).
    bool logged(const char* line) const
    {
        QElapsedTimer t;
        t.start();
        while (!readFileBytes(path("debug.txt")).contains(line)) {
            if (t.elapsed() > 30000 || program.state() == QProcess::NotRunning)
                return false;
            QThread::msleep(100);
        }
        return true;
    }

    static inline SuiteDisplay xserver;
};

TEST_P(ProgramEnding, ATerminationSignalEndsInOrderWithoutWaitingForABox)
{
    const Fault fault = GetParam().fault;
    if (fault == Fault::RegistryUnwritable) {
        // A folder where the registry file belongs: nothing, not even root,
        // writes the file there.
        ASSERT_TRUE(QDir().mkpath(path("Mirla.reg")));
    } else if (fault == Fault::RegistryDamaged) {
        QFile reg(path("Mirla.reg"));
        ASSERT_TRUE(reg.open(QIODevice::WriteOnly));
        reg.write(QByteArray("[HKEY_LOCAL_MACHINE\\Software\\QUARN\\Mirla]\nLanguage=dword:9\n") + '\0' +
                  QByteArray("\xff damaged\n"));
    } else {
        ASSERT_TRUE(QDir().mkpath(path("Log")));
        std::ofstream(dir + "/Log/MirlaLog.dbf", std::ios::binary) << "no table at all";
    }

    if (fault == Fault::StartUpNotice) {
        launch(program, display());
        ASSERT_TRUE(program.waitForStarted(10000));
        // The signal comes while the notice of start-up is open.
        ASSERT_TRUE(logged("a new table started"));
        QThread::msleep(500);
    } else {
        ASSERT_TRUE(start(display()));
    }
    QElapsedTimer ending;
    ending.start();
    ::kill(static_cast<pid_t>(program.processId()), SIGTERM);
    ASSERT_TRUE(program.waitForFinished(20000)) << "still running after the termination signal";
    EXPECT_LT(ending.elapsed(), 20000);
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0);
    EXPECT_TRUE(released());

    const QByteArray log = readFileBytes(path("debug.txt"));
    qsizetype at = 0;
    for (const char* line : {"Main Form_QueryUnload: Zadad_Cfg_save", "Main Form_QueryUnload: Phonebooks_destroy",
                             "Main Form_QueryUnload: SEZGDB_Exit", "Main Form_QueryUnload: End ."}) {
        const qsizetype found = log.indexOf(line, at);
        ASSERT_GE(found, 0) << line << "\n" << log.constData();
        at = found + 1;
    }
    if (fault != Fault::StartUpNotice) {
        EXPECT_TRUE(log.contains("Message: Kann Registry Key nicht anlegen!")) << log.constData();
    }
    EXPECT_TRUE(readFileBytes(path("Mirla.ini")).contains("IncorrectTerminate=0"));
}

INSTANTIATE_TEST_SUITE_P(Faults, ProgramEnding,
                         ::testing::Values(Case{"RegistryUnwritableOffscreen", Fault::RegistryUnwritable, false},
                                           Case{"RegistryDamagedOffscreen", Fault::RegistryDamaged, false},
                                           Case{"StartUpNoticeOffscreen", Fault::StartUpNotice, false},
                                           Case{"RegistryUnwritableOnX", Fault::RegistryUnwritable, true},
                                           Case{"RegistryDamagedOnX", Fault::RegistryDamaged, true},
                                           Case{"StartUpNoticeOnX", Fault::StartUpNotice, true}),
                         [](const ::testing::TestParamInfo<Case>& p) { return std::string(p.param.name); });

} // namespace
} // namespace mirla::testing
