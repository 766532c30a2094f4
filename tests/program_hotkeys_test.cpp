// The whole program on an X server of its own: the hotkeys read from
// "Mirla.ini" are grabbed from start-up, hotkey 1 answers a ringing call,
// hotkey 2 hangs up, and shutdown writes the hotkey settings back, also
// while hotkey 1 waits for a number to be selected; neither the hotkey's
// read of the selection nor a paste into the number box waits for a program
// that hangs.
#include "app/common/testing/needtool.h"
#include "app/common/testing/xvfbserver.h"
#include "programfixture.h"

#include <QProcessEnvironment>
#include <QStandardPaths>

#include <csignal>
#include <optional>

namespace {

class ProgramHotkeys : public mirla::testing::ProgramFixture {
protected:
    static void SetUpTestSuite()
    {
        server = new mirla::testing::XvfbServer;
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
            MIRLA_NEED_TOOL_OR_SKIP("no X server available");
        if (!mirla::testing::HaveTool("xdotool"))
            MIRLA_NEED_TOOL_OR_SKIP("xdotool missing (scripts/deps.sh installs it)");
        ProgramFixture::SetUp();
    }

    // xdotool's output, nullopt when it failed.
    std::optional<QString> xdotool(const QStringList& arguments)
    {
        QProcess xdotool;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), QString::fromLatin1(server->display()));
        xdotool.setProcessEnvironment(env);
        xdotool.start(QStandardPaths::findExecutable(QStringLiteral("xdotool")), arguments);
        if (!xdotool.waitForFinished(10000) || xdotool.exitCode() != 0)
            return std::nullopt;
        return QString::fromUtf8(xdotool.readAllStandardOutput()).trimmed();
    }
    bool key(const char* combination)
    {
        return xdotool({QStringLiteral("key"), QString::fromLatin1(combination)}).has_value();
    }
    // A click on the main window's answer button, the third of the big
    // buttons while a call rings (phonebook, call log, answer, hang up).
    bool clickAnswer()
    {
        const std::optional<QString> main = xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                                     QStringLiteral("--name"), QStringLiteral("^Mirla$")});
        if (!main || main->isEmpty())
            return false;
        return xdotool({QStringLiteral("mousemove"), QStringLiteral("--window"),
                        main->split(QLatin1Char('\n')).value(0), QString::number(kAnswerX), QString::number(kAnswerY),
                        QStringLiteral("click"), QStringLiteral("1")})
            .has_value();
    }
    QProcessEnvironment displayEnvironment() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), QString::fromLatin1(server->display()));
        return env;
    }
    // What xclip reads from the selection ("primary" or "clipboard").
    QByteArray selectionText(const char* selection) const
    {
        QProcess out;
        out.setProcessEnvironment(displayEnvironment());
        out.start(QStandardPaths::findExecutable(QStringLiteral("xclip")),
                  {QStringLiteral("-o"), QStringLiteral("-selection"), QString::fromLatin1(selection)});
        out.waitForFinished(2000);
        return out.readAllStandardOutput();
    }
    // xclip made the owner of the selection with the text: true once it
    // gives the text back.
    bool own(QProcess& owner, const char* selection, const QByteArray& text) const
    {
        owner.setProcessEnvironment(displayEnvironment());
        owner.start(QStandardPaths::findExecutable(QStringLiteral("xclip")),
                    {QStringLiteral("-quiet"), QStringLiteral("-selection"), QString::fromLatin1(selection)});
        if (!owner.waitForStarted())
            return false;
        owner.write(text);
        owner.waitForBytesWritten(5000);
        owner.closeWriteChannel();
        QElapsedTimer t;
        t.start();
        while (selectionText(selection) != text && t.elapsed() < 5000)
            QThread::msleep(20);
        return selectionText(selection) == text;
    }
    // The text of the focused box, copied out of it (Ctrl+A, Ctrl+C) and
    // read back: once it is `expected`, or what the clipboard held after 5 s.
    QByteArray copiedOutOfTheBox(const QByteArray& expected)
    {
        if (!key("ctrl+a") || !key("ctrl+c"))
            return {};
        QElapsedTimer t;
        t.start();
        QByteArray copied;
        while (copied != expected && t.elapsed() < 5000)
            copied = selectionText("clipboard");
        return copied;
    }
    static void endOwner(QProcess& owner)
    {
        ::kill(pid_t(owner.processId()), SIGCONT);
        owner.kill();
        owner.waitForFinished(5000);
    }
    // The keyboard's focus given to the main window (no window manager runs
    // here to activate it).
    bool activateMain()
    {
        const std::optional<QString> main =
            xdotool({QStringLiteral("search"), QStringLiteral("--sync"), QStringLiteral("--onlyvisible"),
                     QStringLiteral("--name"), QStringLiteral("^Mirla$")});
        if (!main || main->isEmpty())
            return false;
        return xdotool(
                   {QStringLiteral("windowfocus"), QStringLiteral("--sync"), main->split(QLatin1Char('\n')).value(0)})
            .has_value();
    }
    // The ringing call's event action: it tells when the window has taken
    // the ring (windowTookTheRing). The exchange's alerting comes from the
    // CAPI worker before that, and a hotkey pressed in between fetches a
    // number.
    static constexpr const char* kTouchRinging =
        "[Actions]\r\nAnzahl=1\r\nAction1 Status=3\r\nAction1 Typ=0\r\nAction1 Command=touch ringing\r\n";
    static constexpr int kAnswerX = 99;
    static constexpr int kAnswerY = 47;

    // Whether the ringing call's event action ("touch ringing") ran within
    // 10 s, which tells that the window has taken the ring.
    bool windowTookTheRing() const
    {
        QElapsedTimer waited;
        waited.start();
        while (!QFile::exists(path("ringing")) && waited.elapsed() < 10000)
            QThread::msleep(20);
        return QFile::exists(path("ringing"));
    }

    // A call offered now is shown (its event action runs), and DDE answers
    // at once.
    void callShownAndDdeAnswers()
    {
        ASSERT_TRUE(ring());
        EXPECT_TRUE(windowTookTheRing()) << "the offered call was not shown";
        QElapsedTimer t;
        t.start();
        EXPECT_EQ(dde("", 3000), "OK");
        EXPECT_LT(t.elapsed(), 3000);
    }

    static inline mirla::testing::XvfbServer* server = nullptr;
};

TEST_F(ProgramHotkeys, HotkeysAnswerAndHangUpFromStartUp)
{
    // Hotkey 1 on Ctrl+Shift+F9, hotkey 2 on Ctrl+Alt+A.
    std::ofstream(dir + "/Mirla.ini") << "[Setup]\r\nErrorLog=1\r\nHotkeyVkey=120\r\nHotkeyUseCtrl=1\r\n"
                                         "HotkeyUseShift=1\r\nHotkeyVkey2=65\r\nHotkeyUseCtrl2=1\r\nHotkeyUseAlt2=1\r\n"
                                      << kTouchRinging;
    ASSERT_TRUE(start(server->display()));
    ASSERT_TRUE(ring());
    ASSERT_TRUE(windowTookTheRing());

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

// Both hotkeys given one combination: the program cannot tell them apart,
// so the second is refused as a combination another program holds is (text
// 3236, told in the message window at start, switched off and saved so),
// and the key answers a ringing call, as hotkey 1 does.
TEST_F(ProgramHotkeys, OneCombinationForBothHotkeysIsRefusedToTheSecond)
{
    std::ofstream(dir + "/Mirla.ini")
        << "[Setup]\r\nErrorLog=1\r\nHotkeyVkey=120\r\nHotkeyUseCtrl=1\r\nHotkeyUseShift=1\r\n"
           "HotkeyVkey2=120\r\nHotkeyUseCtrl2=1\r\nHotkeyUseShift2=1\r\n"
        << kTouchRinging;
    ASSERT_TRUE(start(server->display()));
    const QByteArray refused = "Message: The chosen key combination could not be registered.";
    EXPECT_EQ(mirla::testing::readFileBytes(path("debug.txt")).count(refused), 1);
    for (int call = 0; call < 3; ++call) {
        SCOPED_TRACE(call);
        QFile::remove(path("ringing"));
        ASSERT_TRUE(ring());
        ASSERT_TRUE(windowTookTheRing());
        ASSERT_TRUE(key("ctrl+shift+F9"));
        EXPECT_EQ(sim.Command("wait last connected 10000").rfind("OK", 0), 0u) << sim.Command("info last");
        EXPECT_EQ(sim.Command("hangup last"), "OK");
        EXPECT_EQ(sim.Command("wait last cleared 10000").rfind("OK", 0), 0u);
        QThread::msleep(500); // the window takes the call's end
    }
    EXPECT_EQ(stop(), 0);
    const QByteArray text = mirla::testing::readFileBytes(path("Mirla.ini"));
    EXPECT_TRUE(text.contains("HotkeyVkey=120\r\n")) << text.constData();
    EXPECT_TRUE(text.contains("HotkeyVkey2=0\r\n")) << text.constData();
}

// A user who takes a ringing call after ten seconds is connected.
TEST_F(ProgramHotkeys, CallAnsweredAfterTenSecondsConnects)
{
    std::ofstream(dir + "/Mirla.ini")
        << "[Setup]\r\nErrorLog=1\r\nHotkeyVkey=120\r\nHotkeyUseCtrl=1\r\nHotkeyUseShift=1\r\n"
        << kTouchRinging;
    ASSERT_TRUE(start(server->display()));
    ASSERT_TRUE(ring());
    ASSERT_TRUE(windowTookTheRing());
    QThread::msleep(10000);
    EXPECT_EQ(sim.Command("wait last alerting 0").rfind("OK", 0), 0u) << sim.Command("info last");

    ASSERT_TRUE(key("ctrl+shift+F9"));
    EXPECT_EQ(sim.Command("wait last connected 10000").rfind("OK", 0), 0u) << sim.Command("info last");
    EXPECT_EQ(sim.Command("hangup last"), "OK");
    EXPECT_EQ(sim.Command("wait last cleared 10000").rfind("OK", 0), 0u);
    EXPECT_EQ(stop(), 0);
    EXPECT_EQ(sim.Command("violations"), "OK 0");
}

// Hotkey 1 pressed with nothing selected before a call rings, in the moment
// it rings, and after the window shows it: the fetch that waits for a
// selection ends when the call comes, and the first press while it rings
// answers it.
TEST_F(ProgramHotkeys, TheFirstPressWhileACallRingsAnswersItWhateverCameBefore)
{
    std::ofstream(dir + "/Mirla.ini") << "[Setup]\r\nErrorLog=1\r\nHotkeyVkey=120\r\nHotkeyUseCtrl=1\r\n"
                                         "HotkeyUseShift=1\r\n"
                                      << kTouchRinging;
    ASSERT_TRUE(start(server->display()));
    enum class Press { Before, AsItRings, After };
    const std::pair<const char*, Press> cases[] = {
        {"pressed before it rings", Press::Before},
        {"pressed as it rings", Press::AsItRings},
        {"pressed after it rang", Press::After},
    };
    for (const auto& [name, when] : cases) {
        SCOPED_TRACE(name);
        QFile::remove(path("ringing"));
        if (when == Press::Before) {
            ASSERT_TRUE(key("ctrl+shift+F9"));
            QThread::msleep(1000); // the press reaches the program, which waits for a selection
        }
        const std::string call = callWhenListening("0301234567", "5551");
        ASSERT_EQ(call.rfind("OK ", 0), 0u) << call;
        if (when == Press::AsItRings) {
            ASSERT_TRUE(key("ctrl+shift+F9"));
        }
        ASSERT_TRUE(windowTookTheRing());
        // A press in the moment it rang may have come before the window took
        // the ring: the fetch it began has ended, and the first press now
        // answers.
        if (when != Press::AsItRings || sim.Command("wait last connected 1500").rfind("OK", 0) != 0) {
            ASSERT_TRUE(key("ctrl+shift+F9"));
        }
        EXPECT_EQ(sim.Command("wait last connected 5000").rfind("OK", 0), 0u) << sim.Command("info last");
        EXPECT_EQ(sim.Command("hangup last"), "OK");
        EXPECT_EQ(sim.Command("wait last cleared 10000").rfind("OK", 0), 0u);
        QThread::msleep(500); // the window takes the call's end
    }
    EXPECT_EQ(stop(), 0);
}

// Hotkey 1 with nothing selected waits for a selection, as long as the
// stored wait time allows (here about seven hours); a termination signal
// (the session's logout) ends the wait and the program at once.
TEST_F(ProgramHotkeys, TerminationDuringTheWaitForASelectionEndsTheProgram)
{
    std::ofstream(dir + "/Mirla.ini") << "[Setup]\r\nErrorLog=1\r\nHotkeyVkey=120\r\nHotkeyUseCtrl=1\r\n"
                                         "HotkeyUseShift=1\r\nHotWaitTime=30000\r\n";
    ASSERT_TRUE(start(server->display()));
    ASSERT_TRUE(key("ctrl+shift+F9"));
    QThread::msleep(2000); // the press reaches the program, which waits
    EXPECT_EQ(stop(), 0);
    EXPECT_TRUE(released());
    QFile ini(path("Mirla.ini"));
    ASSERT_TRUE(ini.open(QIODevice::ReadOnly));
    const QByteArray text = ini.readAll();
    EXPECT_TRUE(text.contains("HotWaitTime=30000\r\n")) << text.constData();
    EXPECT_TRUE(text.contains("IncorrectTerminate=0")) << text.constData();
}

// Hotkey 1 while the program that owns the selection hangs (stopped): the
// fetch asks it and waits, and meanwhile a call is offered: the window shows
// it, DDE answers, and a click on the answer button takes it; the program's
// end during the fetch ends it in order.
TEST_F(ProgramHotkeys, AHungSelectionOwnerHoldsNeitherCallsNorClicksNorDde)
{
    if (!mirla::testing::HaveTool("xclip"))
        MIRLA_NEED_TOOL_OR_SKIP("xclip missing (scripts/deps.sh installs it)");
    std::ofstream(dir + "/Mirla.ini")
        << "[Setup]\r\nErrorLog=1\r\nHotkeyVkey=120\r\nHotkeyUseCtrl=1\r\nHotkeyUseShift=1\r\nHotWaitTime=100\r\n"
        << kTouchRinging;
    ASSERT_TRUE(start(server->display()));

    QProcess owner;
    ASSERT_TRUE(own(owner, "primary", "089 1234"));
    ASSERT_EQ(::kill(pid_t(owner.processId()), SIGSTOP), 0);

    ASSERT_TRUE(key("ctrl+shift+F9"));
    QThread::msleep(1000); // the press reaches the program, which asks the owner
    callShownAndDdeAnswers();
    ASSERT_TRUE(clickAnswer());
    EXPECT_EQ(sim.Command("wait last connected 10000").rfind("OK", 0), 0u) << sim.Command("info last");
    EXPECT_EQ(sim.Command("hangup last"), "OK");
    EXPECT_EQ(sim.Command("wait last cleared 10000").rfind("OK", 0), 0u);

    // The fetch still waits for the owner: the program ends in order.
    EXPECT_EQ(stop(), 0);
    EXPECT_TRUE(released());
    EXPECT_TRUE(mirla::testing::readFileBytes(path("Mirla.ini")).contains("IncorrectTerminate=0"));
    endOwner(owner);
}

// Ctrl+V in the number box while the program that owns the clipboard hangs
// (stopped): the paste asks it and returns, so a call offered meanwhile is
// shown and DDE answers at once; with an owner that answers, the number box
// takes its text (copied back out of the box to be read).
TEST_F(ProgramHotkeys, AHungClipboardOwnerHoldsNeitherCallsNorDde)
{
    if (!mirla::testing::HaveTool("xclip"))
        MIRLA_NEED_TOOL_OR_SKIP("xclip missing (scripts/deps.sh installs it)");
    std::ofstream(dir + "/Mirla.ini") << "[Setup]\r\nErrorLog=1\r\n" << kTouchRinging;
    ASSERT_TRUE(start(server->display()));

    QProcess hung;
    ASSERT_TRUE(own(hung, "clipboard", "089 1234"));
    ASSERT_EQ(::kill(pid_t(hung.processId()), SIGSTOP), 0);
    // The number box has the focus of the main window.
    ASSERT_TRUE(activateMain());
    ASSERT_TRUE(key("ctrl+v"));
    QThread::msleep(500); // the press reaches the program, which asks the owner
    callShownAndDdeAnswers();
    EXPECT_EQ(sim.Command("hangup last"), "OK");
    EXPECT_EQ(sim.Command("wait last cleared 10000").rfind("OK", 0), 0u);

    // An owner that answers: its text replaces what the box shows (the
    // caller's number).
    QProcess live;
    ASSERT_TRUE(own(live, "clipboard", "089 5678"));
    QThread::msleep(1000); // the box is enabled again once the call is over
    ASSERT_TRUE(activateMain());
    ASSERT_TRUE(key("ctrl+a"));
    ASSERT_TRUE(key("ctrl+v"));
    QThread::msleep(1000);
    EXPECT_EQ(copiedOutOfTheBox("089 5678"), "089 5678");

    // The program's end while a paste waits for a stopped owner: in order.
    ASSERT_EQ(::kill(pid_t(live.processId()), SIGSTOP), 0);
    ASSERT_TRUE(key("ctrl+v"));
    QThread::msleep(300);
    EXPECT_EQ(stop(), 0);
    EXPECT_TRUE(released());
    EXPECT_TRUE(mirla::testing::readFileBytes(path("Mirla.ini")).contains("IncorrectTerminate=0"));
    endOwner(hung);
    endOwner(live);
}

// Two hotkeys on one key with different modifiers (Ctrl+F9 answers,
// Ctrl+Shift+F9 hangs up), pressed in turn over several calls: every press
// acts.
TEST_F(ProgramHotkeys, TwoHotkeysOnOneKeyActAtEveryPress)
{
    std::ofstream(dir + "/Mirla.ini") << "[Setup]\r\nErrorLog=1\r\nHotkeyVkey=120\r\nHotkeyUseCtrl=1\r\n"
                                         "HotkeyVkey2=120\r\nHotkeyUseCtrl2=1\r\nHotkeyUseShift2=1\r\n"
                                      << kTouchRinging;
    ASSERT_TRUE(start(server->display()));
    for (int call = 0; call < 4; ++call) {
        SCOPED_TRACE(call);
        QFile::remove(path("ringing"));
        ASSERT_TRUE(ring());
        ASSERT_TRUE(windowTookTheRing());
        ASSERT_TRUE(key("ctrl+F9"));
        EXPECT_EQ(sim.Command("wait last connected 10000").rfind("OK", 0), 0u) << sim.Command("info last");
        QThread::msleep(500); // the window takes the connection
        ASSERT_TRUE(key("ctrl+shift+F9"));
        EXPECT_EQ(sim.Command("wait last cleared 10000").rfind("OK", 0), 0u) << sim.Command("info last");
        QThread::msleep(500); // the window takes the call's end
    }
    EXPECT_EQ(stop(), 0);
    EXPECT_EQ(mirla::testing::readFileBytes(path("debug.txt"))
                  .count("Message: The chosen key combination could not be registered."),
              0);
}

// A paste into the number box whose clipboard owner answers late, within
// its bound, while a call rings: the caller's number stays as the call wrote
// it, also when the box already held that very number from the last call.
TEST_F(ProgramHotkeys, ALatePasteLeavesTheCallersNumberAsTheCallWroteIt)
{
    if (!mirla::testing::HaveTool("xclip"))
        MIRLA_NEED_TOOL_OR_SKIP("xclip missing (scripts/deps.sh installs it)");
    std::ofstream(dir + "/Mirla.ini") << "[Setup]\r\nErrorLog=1\r\n" << kTouchRinging;
    ASSERT_TRUE(start(server->display()));
    for (int call = 0; call < 2; ++call) {
        SCOPED_TRACE(call);
        QFile::remove(path("ringing"));
        QProcess owner;
        ASSERT_TRUE(own(owner, "clipboard", "4242"));
        ASSERT_EQ(::kill(pid_t(owner.processId()), SIGSTOP), 0);
        ASSERT_TRUE(activateMain());
        ASSERT_TRUE(key("End"));
        ASSERT_TRUE(key("ctrl+v"));
        ASSERT_TRUE(ring());
        ASSERT_TRUE(windowTookTheRing());
        QThread::msleep(300); // the call's number reaches the box
        // The owner answers, still within the paste's bound.
        ::kill(pid_t(owner.processId()), SIGCONT);
        QThread::msleep(500);
        EXPECT_EQ(copiedOutOfTheBox("0301234567"), "0301234567");
        EXPECT_EQ(sim.Command("hangup last"), "OK");
        EXPECT_EQ(sim.Command("wait last cleared 10000").rfind("OK", 0), 0u);
        QThread::msleep(500); // the window takes the call's end
        endOwner(owner);
    }
    // The late answers came and were not used.
    EXPECT_EQ(mirla::testing::readFileBytes(path("debug.txt")).count("Paste: the box changed while"), 2);
    EXPECT_EQ(stop(), 0);
}

} // namespace
