// The X11 hotkey backend against its own X server (Xvfb): a key press sent
// through the XTEST extension reaches the hotkey's window procedure, a
// combination another client holds is reported as taken, a key the keymap
// lacks is silently off, auto-repeat does not count, and another client's
// PRIMARY selection is fetched.
#include "modhotkey.h"
#include "testing/fakehotkeybackend.h"
#include "common/testing/needtool.h"
#include "common/testing/xvfbserver.h"
#include "x11hotkeybackend.h"

#include "common/inifile.h"
#include "common/language.h"
#include "common/prompt.h"
#include "common/settings.h"
#include "testing/programfolder.h"
#include "testing/scriptedprompt.h"

#include <QDeadlineTimer>
#include <QGuiApplication>
#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>
#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>

#include <cstdlib>

namespace {

using mirla::mainwindow::X11HotkeyBackend;
using mirla::mainwindow::testing::FakeHotkeyCalls;

QByteArray g_display; // ":N" of the test's own server, empty without one

template <typename Done> bool spinUntil(Done done, int ms = 5000)
{
    QDeadlineTimer deadline(ms);
    while (!done() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return done();
}

// The first key code the server's keymap gives the key symbol, 0 for none.
xcb_keycode_t keycodeOf(xcb_connection_t* c, xcb_keysym_t symbol)
{
    xcb_key_symbols_t* syms = xcb_key_symbols_alloc(c);
    xcb_keycode_t* codes = xcb_key_symbols_get_keycode(syms, symbol);
    const xcb_keycode_t code = codes ? codes[0] : 0;
    std::free(codes);
    xcb_key_symbols_free(syms);
    return code;
}

bool run(const QString& program, const QStringList& args)
{
    const QString path = QStandardPaths::findExecutable(program);
    if (path.isEmpty())
        return false;
    return QProcess::execute(path, args) == 0;
}

class X11Hotkeys : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (g_display.isEmpty() || QGuiApplication::platformName() != QLatin1String("xcb"))
            MIRLA_NEED_TOOL_OR_SKIP("no X server available");
        if (!mirla::testing::HaveTool("xdotool") || !mirla::testing::HaveTool("xclip"))
            MIRLA_NEED_TOOL_OR_SKIP("xdotool or xclip missing (scripts/deps.sh installs them)");
        ASSERT_TRUE(folder.enter());
        modLanguage::SetLibraryFolder(QStringLiteral(MIRLA_BIN_DIR));
        mirla::setPrompt(&prompt);
        modHotKey::Reset();
        backend = X11HotkeyBackend::create(nullptr);
        ASSERT_NE(backend, nullptr);
        modHotKey::SetBackend(backend);
        modHotKey::SetCalls(&calls);
        // Hotkey 1 on Ctrl+Shift+F9, hotkey 2 on Ctrl+Alt+A. (The X server
        // keeps Ctrl+Alt+F1..F12 for switching consoles: it never reports
        // them to any client, so they cannot serve as a test's hotkey.)
        for (auto [key, value] : {std::pair{"HotkeyVkey", "120"},
                                  {"HotkeyUseCtrl", "1"},
                                  {"HotkeyUseShift", "1"},
                                  {"HotkeyVkey2", "65"},
                                  {"HotkeyUseCtrl2", "1"},
                                  {"HotkeyUseAlt2", "1"}})
            mirla::ini::writeString(Settings().SettingsFile, QStringLiteral("Setup"), QString::fromLatin1(key),
                                    QString::fromLatin1(value));
        modHotKey::Init();
    }
    void TearDown() override
    {
        modHotKey::Reset();
        delete backend;
        mirla::setPrompt(nullptr);
        folder.leave();
    }

    mirla::testing::TempProgramFolder folder;
    mirla::testing::ScriptedPrompt prompt;
    FakeHotkeyCalls calls;
    X11HotkeyBackend* backend = nullptr;
};

TEST_F(X11Hotkeys, ASentKeyPressReachesTheHotkeysWindowProcedure)
{
    ASSERT_NE(modHotKey::Hotkeys()[1].Window, 0);
    calls.state = 134;
    ASSERT_TRUE(run(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("ctrl+shift+F9")}));
    EXPECT_TRUE(spinUntil([&] { return !calls.log.isEmpty(); })) << "no hotkey arrived";
    EXPECT_EQ(calls.log, (QStringList{"answer"}));

    // With NumLock on the combination still works; hotkey 2 hangs up.
    ASSERT_TRUE(run(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("Num_Lock")}));
    ASSERT_TRUE(run(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("ctrl+alt+a")}));
    EXPECT_TRUE(spinUntil([&] { return calls.log.size() == 2; }));
    EXPECT_EQ(calls.log, (QStringList{"answer", "hangup"}));
    run(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("Num_Lock")});

    // Released hotkeys no longer arrive.
    modHotKey::Exit();
    calls.log.clear();
    run(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("ctrl+shift+F9")});
    EXPECT_FALSE(spinUntil([&] { return !calls.log.isEmpty(); }, 500));
}

TEST_F(X11Hotkeys, ACombinationAnotherClientHoldsIsTaken)
{
    xcb_connection_t* other = xcb_connect(g_display.constData(), nullptr);
    ASSERT_FALSE(xcb_connection_has_error(other));
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(other)).data->root;
    const xcb_keycode_t f8 = keycodeOf(other, 0xffc5); // F8
    ASSERT_NE(f8, 0);
    xcb_generic_error_t* e =
        xcb_request_check(other,
                          xcb_grab_key_checked(other, 1, root, XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1, f8,
                                               XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
    ASSERT_EQ(e, nullptr);

    modHotKey::UnregisterHotkey(1);
    modHotKey::Hotkeys()[1].Vkey = 119;
    EXPECT_FALSE(modHotKey::RegisterHotkey(1, 119, 1, 1, 0));
    EXPECT_EQ(modHotKey::Hotkeys()[1].Vkey, 0);
    ASSERT_EQ(prompt.calls.size(), 1);
    EXPECT_EQ(prompt.calls[0].text, modLanguage::GetLangString(3236));
    // Nothing of the refused combination stays grabbed: Shift+F8 is free.
    EXPECT_TRUE(modHotKey::RegisterHotkey(1, 119, 0, 0, 1));
    xcb_disconnect(other);
}

TEST_F(X11Hotkeys, AKeyTheKeymapLacksIsSilentlyOff)
{
    // The server's US keymap has no dead circumflex.
    modHotKey::UnregisterHotkey(1);
    modHotKey::Hotkeys()[1].Vkey = 220;
    EXPECT_FALSE(modHotKey::RegisterHotkey(1, 220, 1, 1, 0));
    EXPECT_EQ(modHotKey::Hotkeys()[1].Vkey, 220);
    EXPECT_TRUE(prompt.calls.isEmpty());
}

TEST_F(X11Hotkeys, AutoRepeatIsNotAPress)
{
    xcb_connection_t* c = xcb_connect(g_display.constData(), nullptr);
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    const xcb_keycode_t f9 = keycodeOf(c, 0xffc6); // F9
    xcb_disconnect(c);
    ASSERT_NE(f9, 0);

    int presses = 0;
    QObject::connect(backend, &X11HotkeyBackend::activated, backend, [&](int id) { presses += id == 1 ? 1 : 0; });
    auto event = [&](std::uint8_t type, std::uint32_t time) {
        xcb_key_press_event_t ev{};
        ev.response_type = type;
        ev.detail = f9;
        ev.root = root;
        ev.time = time;
        ev.state = XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_SHIFT | XCB_MOD_MASK_2;
        EXPECT_TRUE(backend->handleEvent(&ev));
    };
    event(XCB_KEY_PRESS, 10);
    event(XCB_KEY_PRESS, 40); // detectable auto-repeat: presses only
    event(XCB_KEY_RELEASE, 70);
    event(XCB_KEY_PRESS, 70); // plain auto-repeat: release and press at once
    event(XCB_KEY_RELEASE, 100);
    event(XCB_KEY_PRESS, 500); // a new press
    EXPECT_EQ(presses, 2);
}

TEST_F(X11Hotkeys, AnotherClientsSelectionIsFetched)
{
    QProcess xclip;
    xclip.start(QStandardPaths::findExecutable(QStringLiteral("xclip")),
                {QStringLiteral("-quiet"), QStringLiteral("-selection"), QStringLiteral("primary")});
    ASSERT_TRUE(xclip.waitForStarted());
    xclip.write("Tel.: +49 (89) 1234-5678\n");
    xclip.closeWriteChannel();
    EXPECT_TRUE(spinUntil([&] { return !backend->selectionText().isEmpty(); }));
    EXPECT_EQ(backend->selectionText(), QStringLiteral("Tel.: +49 (89) 1234-5678\n"));

    ASSERT_TRUE(run(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("ctrl+shift+F9")}));
    EXPECT_TRUE(spinUntil([&] { return !calls.log.isEmpty(); }));
    EXPECT_EQ(calls.log, (QStringList{"number 08912345678"}));
    xclip.kill();
    xclip.waitForFinished();
}

} // namespace

int main(int argc, char** argv)
{
    mirla::testing::XvfbServer server;
    g_display = server.start();
    if (!g_display.isEmpty()) {
        qputenv("DISPLAY", g_display);
        qputenv("QT_QPA_PLATFORM", "xcb");
    } else {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    int rc = 0;
    {
        QGuiApplication app(argc, argv);
        ::testing::InitGoogleTest(&argc, argv);
        rc = RUN_ALL_TESTS();
    }
    return rc;
}
