// The whole program on an X server of its own: the hotkeys read from
// "Mirla.ini" are grabbed from start-up, hotkey 1 answers a ringing call,
// hotkey 2 hangs up, and shutdown writes the hotkey settings back.
#include "app/mainwindow/testing/xvfbserver.h"
#include "programfixture.h"

#include <QProcessEnvironment>
#include <QStandardPaths>

namespace {

class ProgramHotkeys : public mirla::testing::ProgramFixture {
protected:
    static void SetUpTestSuite()
    {
        server = new mirla::mainwindow::testing::XvfbServer;
        server->start();
    }
    static void TearDownTestSuite()
    {
        delete server;
        server = nullptr;
    }
    void SetUp() override
    {
        if (server->display().isEmpty())
            GTEST_SKIP() << "no X server available";
        if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
            GTEST_SKIP() << "xdotool missing (scripts/deps.sh installs it)";
        ProgramFixture::SetUp();
    }

    // Starts the program on the test's X server and waits until it is ready.
    bool startOnX()
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        env.insert(QStringLiteral("DISPLAY"), QString::fromLatin1(server->display()));
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        env.insert(QStringLiteral("HOME"), QString::fromStdString(dir));
        env.insert(QStringLiteral("MIRLA_REGISTRY"), path("Mirla.reg"));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), path("config"));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), QString::fromStdString(dir));
        program.setProcessEnvironment(env);
        program.setWorkingDirectory(QString::fromStdString(dir));
        program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        program.start(QStringLiteral(MIRLA_BIN_DIR "/mirla"), {});
        if (!program.waitForStarted(10000))
            return false;
        QElapsedTimer t;
        t.start();
        while (dde("") != "OK") {
            if (t.elapsed() > 20000 || program.state() == QProcess::NotRunning)
                return false;
            QThread::msleep(50);
        }
        return sim.Command("waitapps 1 15000") == "OK";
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

    static inline mirla::mainwindow::testing::XvfbServer* server = nullptr;
};

TEST_F(ProgramHotkeys, HotkeysAnswerAndHangUpFromStartUp)
{
    // Hotkey 1 on Ctrl+Shift+F9, hotkey 2 on Ctrl+Alt+A.
    std::ofstream(dir + "/Mirla.ini")
        << "[Setup]\r\nErrorLog=1\r\nHotkeyVkey=120\r\nHotkeyUseCtrl=1\r\n"
           "HotkeyUseShift=1\r\nHotkeyVkey2=65\r\nHotkeyUseCtrl2=1\r\nHotkeyUseAlt2=1\r\n";
    ASSERT_TRUE(startOnX());
    const std::string call = sim.Command("call 0301234567 5551");
    ASSERT_EQ(call.rfind("OK ", 0), 0u) << call;
    ASSERT_EQ(sim.Command("wait last alerting 15000").rfind("OK", 0), 0u);

    ASSERT_TRUE(key("ctrl+shift+F9"));
    EXPECT_EQ(sim.Command("wait last connected 10000").rfind("OK", 0), 0u);
    ASSERT_TRUE(key("ctrl+alt+a"));
    EXPECT_EQ(sim.Command("wait last cleared 10000").rfind("OK", 0), 0u);

    EXPECT_EQ(stop(), 0);
    EXPECT_TRUE(released());
    QFile ini(path("Mirla.ini"));
    ASSERT_TRUE(ini.open(QIODevice::ReadOnly));
    const QByteArray text = ini.readAll();
    EXPECT_TRUE(text.contains("HotkeyVkey=120\r\n")) << text.constData();
    EXPECT_TRUE(text.contains("HotkeyVkey2=65\r\n")) << text.constData();
    EXPECT_TRUE(text.contains("HotWaitTime=15\r\n")) << text.constData();
}

} // namespace
