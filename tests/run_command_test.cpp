// The run command's start (scripts/start.sh, which scripts/run.sh calls after
// installing and building) on a machine without CAPI: the program runs with
// the user's own home against a simulator of the script's, which goes when
// the program ends; what the user saved in the home stays. A second start
// while the program runs hands over to it and starts no simulator.
#include "app/common/testing/needtool.h"
#include "app/common/testing/xvfbserver.h"
#include "cti/tests/simharness.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QThread>

#include <gtest/gtest.h>

#include <signal.h>

#include <fstream>
#include <sstream>

namespace {

const QString kScript = QStringLiteral(MIRLA_SOURCE_DIR "/scripts/start.sh");

QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The first child of `parent` whose command name is `name`; 0 when there is
// none.
pid_t childNamed(pid_t parent, const std::string& name)
{
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool number = false;
        const pid_t pid = entry.toInt(&number);
        if (!number)
            continue;
        std::ifstream stat("/proc/" + entry.toStdString() + "/stat");
        std::string line;
        std::getline(stat, line);
        // pid (comm) state ppid ...
        const auto open = line.find('('), close = line.rfind(')');
        if (open == std::string::npos || close == std::string::npos)
            continue;
        std::istringstream rest(line.substr(close + 1));
        std::string state;
        pid_t ppid = 0;
        rest >> state >> ppid;
        if (ppid == parent && line.substr(open + 1, close - open - 1) == name)
            return pid;
    }
    return 0;
}

// A variable of a running process's environment ("" when it has none).
std::string environmentOf(pid_t pid, const std::string& name)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/environ", std::ios::binary);
    std::string entry;
    while (std::getline(in, entry, '\0'))
        if (entry.rfind(name + "=", 0) == 0)
            return entry.substr(name.size() + 1);
    return {};
}

template <typename Check> bool within(int ms, Check check)
{
    QElapsedTimer t;
    t.start();
    while (!check()) {
        if (t.elapsed() > ms)
            return false;
        QThread::msleep(50);
    }
    return true;
}

class RunCommand : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (QFile::exists(QStringLiteral("/etc/capi20.conf")) || QFile::exists(QStringLiteral("/dev/capi20")))
            MIRLA_MACHINE_LACKS_SKIP("this machine has a CAPI of its own: the run command starts no simulator");
        dir = QString::fromStdString(ctitest::MakeTempDir("run"));
        ASSERT_FALSE(dir.isEmpty());
        for (const char* sub : {"home", "run", "tmp", "program"})
            ASSERT_TRUE(QDir(dir).mkdir(QLatin1String(sub)));
        QFile::setPermissions(dir + QStringLiteral("/run"),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        home = dir + QStringLiteral("/home");
        // The user's own sound set-up: the default device is a file.
        std::ofstream rc((home + QStringLiteral("/.asoundrc")).toStdString());
        rc << "pcm.!default {\n type asym\n"
           << " playback.pcm { type file slave.pcm \"null\" file \"/dev/null\" format \"raw\" }\n"
           << " capture.pcm { type file slave.pcm \"null\" file \"/dev/null\" infile \"/dev/zero\" format \"raw\" }\n"
           << "}\n";
        rc.close();
        std::ofstream((home + QStringLiteral("/letter.txt")).toStdString()) << "kept\n";
        std::ofstream((dir + QStringLiteral("/program/Mirla.ini")).toStdString()) << "[Setup]\r\nErrorLog=1\r\n";
    }
    void TearDown() override
    {
        for (QProcess* p : {&first, &second})
            if (p->state() != QProcess::NotRunning) {
                ::kill(static_cast<pid_t>(p->processId()), SIGTERM);
                if (!p->waitForFinished(20000)) {
                    p->kill();
                    p->waitForFinished(5000);
                }
            }
        // A program the script left behind ends as well.
        if (program > 0 && ::kill(program, 0) == 0) {
            ::kill(program, SIGTERM);
            within(20000, [&] { return ::kill(program, 0) != 0; });
        }
        if (!dir.isEmpty())
            QDir(dir).removeRecursively();
    }

    // The start script as the user runs it, without a display unless one is
    // given.
    void start(QProcess& p, const QByteArray& display = {})
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME",
                                 "MIRLA_REGISTRY", "MIRLA_CAPI_CONFIG", "QT_QPA_PLATFORM"})
            env.remove(QLatin1String(name));
        if (!display.isEmpty())
            env.insert(QStringLiteral("DISPLAY"), QString::fromLatin1(display));
        env.insert(QStringLiteral("HOME"), home);
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), dir + QStringLiteral("/run"));
        env.insert(QStringLiteral("TMPDIR"), dir + QStringLiteral("/tmp"));
        env.insert(QStringLiteral("MIRLA_PROGRAM_DIR"), dir + QStringLiteral("/program"));
        p.setProcessEnvironment(env);
        p.setProcessChannelMode(QProcess::SeparateChannels);
        p.start(QStringLiteral("bash"), {kScript, QStringLiteral(MIRLA_BIN_DIR)});
    }

    // The simulator's control socket as the script tells it; "" when it told
    // none within 20 s.
    std::string controlSocket() { return controlSocketOf(first); }
    std::string controlSocketOf(QProcess& p)
    {
        QByteArray said;
        const bool told = within(20000, [&] {
            p.waitForReadyRead(50);
            said += p.readAllStandardOutput();
            return said.contains("--help)") || p.state() == QProcess::NotRunning;
        });
        const int at = said.indexOf("--control ");
        if (!told || at < 0)
            return {};
        const int from = at + 10;
        return said.mid(from, said.indexOf(' ', from) - from).toStdString();
    }

    QString dir, home;
    QProcess first, second;
    pid_t program = 0;
};

TEST_F(RunCommand, TheProgramKeepsTheUsersHomeAndTheSimulatorGoesWithIt)
{
    start(first);
    ASSERT_TRUE(first.waitForStarted(10000));
    const std::string control = controlSocket();
    ASSERT_FALSE(control.empty()) << "no simulator was started";
    EXPECT_FALSE(QString::fromStdString(control).startsWith(home)) << control;
    // The program registered at the script's simulator.
    ASSERT_EQ(ctitest::SimProcess::CommandAt(control, "waitapps 1 30000"), "OK");
    const pid_t script = static_cast<pid_t>(first.processId());
    program = childNamed(script, "mirla");
    const pid_t simulator = childNamed(script, "isdnsim");
    ASSERT_NE(program, 0);
    ASSERT_NE(simulator, 0);

    // The print dialog proposes "print.pdf" in the program's home: that is
    // the user's, and so is what ALSA and the X server's cookie are read from.
    const QString programHome = QString::fromStdString(environmentOf(program, "HOME"));
    EXPECT_EQ(programHome.toStdString(), home.toStdString());
    const QString saved = programHome + QStringLiteral("/print.pdf");
    std::ofstream(saved.toStdString()) << "%PDF-1.4 the call log\n";
    const QByteArray sound = readAll(home + QStringLiteral("/.asoundrc"));

    // A second start while the program runs hands over to it and ends; it
    // starts no simulator and names no control socket.
    start(second);
    ASSERT_TRUE(second.waitForFinished(30000));
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0);
    const QByteArray told = second.readAllStandardOutput();
    EXPECT_FALSE(told.contains("simulator")) << told.constData();
    EXPECT_FALSE(told.contains("--control")) << told.constData();
    EXPECT_EQ(QDir(dir + QStringLiteral("/tmp")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).size(), 1);
    EXPECT_EQ(ctitest::SimProcess::CommandAt(control, "waitapps 1 1000"), "OK");
    EXPECT_EQ(childNamed(script, "mirla"), program);

    // A termination signal to the script ends the program as its close
    // request does, and the simulator after it.
    ::kill(script, SIGTERM);
    ASSERT_TRUE(first.waitForFinished(30000));
    EXPECT_EQ(first.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(first.exitCode(), 0);
    EXPECT_NE(::kill(program, 0), 0);
    EXPECT_NE(::kill(simulator, 0), 0);
    EXPECT_EQ(readAll(saved), QByteArray("%PDF-1.4 the call log\n"));
    EXPECT_EQ(readAll(home + QStringLiteral("/letter.txt")), QByteArray("kept\n"));
    EXPECT_EQ(readAll(home + QStringLiteral("/.asoundrc")), sound);
    EXPECT_FALSE(QFile::exists(QString::fromStdString(control)));
    EXPECT_TRUE(QDir(dir + QStringLiteral("/tmp")).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden));
}

// The first start on a display (no program folder, no stored settings)
// opens the setup wizard before the program, which starts once the wizard
// is closed; a later start opens no wizard.
TEST_F(RunCommand, TheFirstStartOpensTheSetupWizardBeforeTheProgram)
{
    if (!mirla::testing::HaveTool("Xvfb"))
        MIRLA_NEED_TOOL_OR_SKIP("Xvfb is missing");
    mirla::testing::XvfbServer x;
    const QByteArray display = x.start();
    ASSERT_FALSE(display.isEmpty()) << "Xvfb did not start";
    ASSERT_TRUE(QDir(dir + QStringLiteral("/program")).removeRecursively());

    start(first, display);
    ASSERT_TRUE(first.waitForStarted(10000));
    const pid_t script = static_cast<pid_t>(first.processId());
    pid_t wizard = 0;
    ASSERT_TRUE(within(20000, [&] { return (wizard = childNamed(script, "mirlainst")) != 0; }))
        << first.readAllStandardOutput().constData();
    EXPECT_EQ(childNamed(script, "mirla"), 0) << "the program waits for the wizard";
    EXPECT_EQ(childNamed(script, "isdnsim"), 0);
    // The user closes the wizard: the program starts.
    ::kill(wizard, SIGTERM);
    const std::string control = controlSocket();
    ASSERT_FALSE(control.empty()) << "the program did not start after the wizard";
    ASSERT_EQ(ctitest::SimProcess::CommandAt(control, "waitapps 1 30000"), "OK");
    program = childNamed(script, "mirla");
    ::kill(script, SIGTERM);
    ASSERT_TRUE(first.waitForFinished(30000));

    // The next start: no wizard.
    start(second, display);
    ASSERT_TRUE(second.waitForStarted(10000));
    const std::string again = controlSocketOf(second);
    ASSERT_FALSE(again.empty());
    EXPECT_EQ(childNamed(static_cast<pid_t>(second.processId()), "mirlainst"), 0);
    ASSERT_EQ(ctitest::SimProcess::CommandAt(again, "waitapps 1 30000"), "OK");
    program = childNamed(static_cast<pid_t>(second.processId()), "mirla");
    ::kill(static_cast<pid_t>(second.processId()), SIGTERM);
    ASSERT_TRUE(second.waitForFinished(30000));
    EXPECT_EQ(second.exitCode(), 0);
}

} // namespace
