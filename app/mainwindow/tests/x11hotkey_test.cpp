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
#include "widgets/x11selectionreader.h"

#include "common/inifile.h"
#include "common/language.h"
#include "common/prompt.h"
#include "common/settings.h"
#include "testing/programfolder.h"
#include "testing/scriptedprompt.h"

#include <QClipboard>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QProcess>
#include <QStandardPaths>
#include <QTimer>

#include <gtest/gtest.h>
#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>

#include <csignal>
#include <cstdlib>
#include <cstring>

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

// The combination one hotkey holds is refused to the other, at start and
// when the options dialog registers them again (hotkey 1 first, then 2):
// text 3236, the refused hotkey off, and the key still does what the hotkey
// that holds it does.
TEST_F(X11Hotkeys, ACombinationTheOtherHotkeyHoldsIsTaken)
{
    for (const bool atStart : {true, false}) {
        SCOPED_TRACE(atStart ? "at start" : "registered again");
        if (atStart) {
            modHotKey::Reset();
            modHotKey::SetBackend(backend);
            modHotKey::SetCalls(&calls);
            for (auto [key, value] :
                 {std::pair{"HotkeyVkey2", "120"}, {"HotkeyUseAlt2", "0"}, {"HotkeyUseShift2", "1"}})
                mirla::ini::writeString(Settings().SettingsFile, QStringLiteral("Setup"), QString::fromLatin1(key),
                                        QString::fromLatin1(value));
            modHotKey::Init();
        } else {
            modHotKey::UnregisterHotkey(1);
            EXPECT_TRUE(modHotKey::RegisterHotkey(1, 120, 1, 0, 1));
            modHotKey::UnregisterHotkey(2);
            modHotKey::Hotkeys()[2].Vkey = 120;
            EXPECT_FALSE(modHotKey::RegisterHotkey(2, 120, 1, 0, 1));
        }
        ASSERT_EQ(prompt.calls.size(), 1);
        EXPECT_EQ(prompt.calls[0].text, modLanguage::GetLangString(3236));
        EXPECT_EQ(modHotKey::Hotkeys()[1].Vkey, 120);
        EXPECT_EQ(modHotKey::Hotkeys()[2].Vkey, 0);
        prompt.calls.clear();

        calls.state = 134;
        calls.log.clear();
        ASSERT_TRUE(run(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("ctrl+shift+F9")}));
        EXPECT_TRUE(spinUntil([&] { return !calls.log.isEmpty(); })) << "no hotkey arrived";
        QCoreApplication::processEvents(QEventLoop::AllEvents, 300);
        EXPECT_EQ(calls.log, (QStringList{"answer"}));
    }
    // The same key with other modifiers is another combination.
    modHotKey::UnregisterHotkey(2);
    EXPECT_TRUE(modHotKey::RegisterHotkey(2, 120, 1, 1, 0));
    EXPECT_TRUE(prompt.calls.isEmpty());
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

// Two hotkeys on one key with different modifiers, pressed in turn as a
// user does: every press acts, whichever of the two was pressed before.
TEST_F(X11Hotkeys, TwoHotkeysOnOneKeyEachActAtEveryPress)
{
    modHotKey::UnregisterHotkey(2);
    modHotKey::Hotkeys()[2].Vkey = 120;
    ASSERT_TRUE(modHotKey::RegisterHotkey(2, 120, 1, 0, 0)); // Ctrl+F9; hotkey 1 is Ctrl+Shift+F9
    calls.state = 134;
    QStringList expected;
    for (const char* press : {"ctrl+F9", "ctrl+shift+F9", "ctrl+shift+F9", "ctrl+F9", "ctrl+F9", "ctrl+shift+F9"}) {
        SCOPED_TRACE(press);
        ASSERT_TRUE(run(QStringLiteral("xdotool"), {QStringLiteral("key"), QString::fromLatin1(press)}));
        expected << (std::strcmp(press, "ctrl+F9") == 0 ? QStringLiteral("hangup") : QStringLiteral("answer"));
        EXPECT_TRUE(spinUntil([&] { return calls.log.size() == expected.size(); }, 3000));
    }
    EXPECT_EQ(calls.log, expected);
}

// A hotkey on a key that is itself a modifier (Ctrl+Shift: the Shift key
// with Ctrl held) beside one on Ctrl+F9, pressed in turn: every press acts.
TEST_F(X11Hotkeys, AHotkeyOnAModifierKeyActsBesideAnotherAtEveryPress)
{
    modHotKey::UnregisterHotkey(1);
    modHotKey::UnregisterHotkey(2);
    modHotKey::Hotkeys()[1].Vkey = 16;
    modHotKey::Hotkeys()[2].Vkey = 120;
    ASSERT_TRUE(modHotKey::RegisterHotkey(1, 16, 1, 0, 0));  // the Shift key with Ctrl
    ASSERT_TRUE(modHotKey::RegisterHotkey(2, 120, 1, 0, 0)); // Ctrl+F9
    calls.state = 134;
    QStringList expected;
    for (const char* press : {"ctrl+shift", "ctrl+F9", "ctrl+shift", "ctrl+shift", "ctrl+F9"}) {
        SCOPED_TRACE(press);
        ASSERT_TRUE(run(QStringLiteral("xdotool"), {QStringLiteral("key"), QString::fromLatin1(press)}));
        expected << (std::strcmp(press, "ctrl+F9") == 0 ? QStringLiteral("hangup") : QStringLiteral("answer"));
        EXPECT_TRUE(spinUntil([&] { return calls.log.size() == expected.size(); }, 3000));
    }
    EXPECT_EQ(calls.log, expected);
}

// The release of a key shared by two hotkeys, whatever modifiers are held
// then, ends the press of both; a press while the key is down stays
// auto-repeat even when the modifiers changed.
TEST_F(X11Hotkeys, TheReleaseOfASharedKeyEndsThePressWhateverModifiersAreHeld)
{
    modHotKey::UnregisterHotkey(2);
    modHotKey::Hotkeys()[2].Vkey = 120;
    ASSERT_TRUE(modHotKey::RegisterHotkey(2, 120, 1, 0, 0));
    xcb_connection_t* c = xcb_connect(g_display.constData(), nullptr);
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    const xcb_keycode_t f9 = keycodeOf(c, 0xffc6);
    xcb_disconnect(c);
    ASSERT_NE(f9, 0);

    QList<int> ids;
    QObject::connect(backend, &X11HotkeyBackend::activated, backend, [&](int id) { ids << id; });
    constexpr std::uint16_t ctrl = XCB_MOD_MASK_CONTROL, shift = XCB_MOD_MASK_SHIFT, numLock = XCB_MOD_MASK_2;
    struct Event {
        std::uint8_t type;
        std::uint32_t time;
        std::uint16_t state;
    };
    const Event events[] = {
        {XCB_KEY_PRESS, 10, ctrl | shift},           // hotkey 1
        {XCB_KEY_RELEASE, 20, ctrl},                 // Shift let go first
        {XCB_KEY_PRESS, 30, ctrl},                   // hotkey 2
        {XCB_KEY_PRESS, 40, ctrl | shift},           // Shift added while F9 repeats: not a press
        {XCB_KEY_RELEASE, 50, 0},                    // Ctrl let go first
        {XCB_KEY_PRESS, 60, ctrl | shift | numLock}, // hotkey 1 with NumLock on
        {XCB_KEY_RELEASE, 70, ctrl | shift | numLock},
        {XCB_KEY_PRESS, 70, ctrl}, // release and press at once: auto-repeat
        {XCB_KEY_RELEASE, 80, ctrl},
        {XCB_KEY_PRESS, 90, ctrl}, // hotkey 2
    };
    for (const Event& e : events) {
        xcb_key_press_event_t ev{};
        ev.response_type = e.type;
        ev.detail = f9;
        ev.root = root;
        ev.time = e.time;
        ev.state = e.state;
        backend->handleEvent(&ev);
    }
    EXPECT_EQ(ids, (QList<int>{1, 2, 1, 2}));
}

TEST_F(X11Hotkeys, AnotherClientsSelectionIsFetched)
{
    QProcess xclip;
    xclip.start(QStandardPaths::findExecutable(QStringLiteral("xclip")),
                {QStringLiteral("-quiet"), QStringLiteral("-selection"), QStringLiteral("primary")});
    ASSERT_TRUE(xclip.waitForStarted());
    xclip.write("Tel.: +49 (89) 1234-5678\n");
    xclip.closeWriteChannel();

    ASSERT_TRUE(run(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("ctrl+shift+F9")}));
    EXPECT_TRUE(spinUntil([&] { return !calls.log.isEmpty(); }));
    EXPECT_EQ(calls.log, (QStringList{"number 08912345678"}));
    xclip.kill();
    xclip.waitForFinished();
}

// Text the user selected in one of the program's own windows: the program
// answers its own request from the event loop the fetch runs.
TEST_F(X11Hotkeys, TheProgramsOwnSelectionIsFetched)
{
    QGuiApplication::clipboard()->setText(QStringLiteral("Tel. 089 4321"), QClipboard::Selection);
    modHotKey::HotWaitTime() = 3;
    EXPECT_EQ(modHotKey::GrabNumber(), QStringLiteral("0894321"));
}

// A program of the user's that owns the selection and then stops (a hung
// program): the fetch ends within the wait time, and the program's timers
// run all along.
TEST_F(X11Hotkeys, AStoppedOwnerHoldsNothingUp)
{
    QProcess xclip;
    xclip.start(QStandardPaths::findExecutable(QStringLiteral("xclip")),
                {QStringLiteral("-quiet"), QStringLiteral("-selection"), QStringLiteral("primary")});
    ASSERT_TRUE(xclip.waitForStarted());
    xclip.write("089 1234");
    xclip.closeWriteChannel();
    ASSERT_TRUE(spinUntil([] { return modHotKey::GrabNumber() == QLatin1String("0891234"); }));
    ASSERT_EQ(::kill(pid_t(xclip.processId()), SIGSTOP), 0);

    modHotKey::HotWaitTime() = 2; // 1.728 s
    int ticks = 0;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] { ++ticks; });
    timer.start(20);
    QElapsedTimer took;
    took.start();
    EXPECT_EQ(modHotKey::GrabNumber(), QString());
    const qint64 ms = took.elapsed();
    timer.stop();
    EXPECT_GE(ms, 1700);
    EXPECT_LT(ms, 6000);
    // A fifth of the 20 ms timer's ticks: a loaded machine runs it late,
    // not never.
    EXPECT_GE(ticks, int(ms / 100)) << "timers stood still during the fetch";

    // The owner goes on and answers the fetch that has ended: nothing
    // arrives.
    int answers = 0;
    QObject::connect(backend, &X11HotkeyBackend::selectionRead, backend, [&] { ++answers; });
    ::kill(pid_t(xclip.processId()), SIGCONT);
    spinUntil([] { return false; }, 500);
    EXPECT_EQ(answers, 0);
    xclip.kill();
    xclip.waitForFinished();
}

// A selection owner on a connection of its own, served from the event loop,
// that answers a request for the selection as told.
class ScriptedOwner {
public:
    enum class Answer {
        Text,       // the data as UTF8_STRING
        Latin1Only, // refuses UTF8_STRING, gives STRING
        Pieces,     // INCR in pieces of `piece` bytes
        Words,      // the data as 32-bit items
        Nothing,    // never answers
        Later,      // answers when told (answerNow)
        Vanishes    // leaves the display on the request
    };
    ScriptedOwner(Answer answer, QByteArray data, int piece = 0) : answer_(answer), data_(data), piece_(piece)
    {
        c_ = xcb_connect(g_display.constData(), nullptr);
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c_)).data->root;
        window_ = xcb_generate_id(c_);
        xcb_create_window(c_, XCB_COPY_FROM_PARENT, window_, root, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                          XCB_COPY_FROM_PARENT, 0, nullptr);
        utf8_ = atom("UTF8_STRING");
        incr_ = atom("INCR");
        xcb_set_selection_owner(c_, window_, XCB_ATOM_PRIMARY, XCB_CURRENT_TIME);
        xcb_get_selection_owner_reply_t* r =
            xcb_get_selection_owner_reply(c_, xcb_get_selection_owner(c_, XCB_ATOM_PRIMARY), nullptr);
        owns_ = r && r->owner == window_;
        std::free(r);
        QObject::connect(&poll_, &QTimer::timeout, [this] { serve(); });
        poll_.start(5);
    }
    ~ScriptedOwner()
    {
        if (c_)
            xcb_disconnect(c_);
    }
    bool owns() const { return owns_; }
    int requests() const { return requests_; }
    // Answers the request held back (Later).
    void answerNow()
    {
        if (c_ && held_.requestor != 0)
            reply(held_, utf8_, 8, data_);
    }

private:
    xcb_atom_t atom(const char* name)
    {
        xcb_intern_atom_reply_t* r =
            xcb_intern_atom_reply(c_, xcb_intern_atom(c_, 0, std::uint16_t(std::strlen(name)), name), nullptr);
        const xcb_atom_t a = r ? r->atom : 0;
        std::free(r);
        return a;
    }
    void notify(const xcb_selection_request_event_t& e, xcb_atom_t property)
    {
        xcb_selection_notify_event_t n{};
        n.response_type = XCB_SELECTION_NOTIFY;
        n.time = e.time;
        n.requestor = e.requestor;
        n.selection = e.selection;
        n.target = e.target;
        n.property = property;
        xcb_send_event(c_, 0, e.requestor, 0, reinterpret_cast<const char*>(&n));
        xcb_flush(c_);
    }
    void reply(const xcb_selection_request_event_t& e, xcb_atom_t type, int format, const QByteArray& data)
    {
        xcb_change_property(c_, XCB_PROP_MODE_REPLACE, e.requestor, e.property, type, std::uint8_t(format),
                            std::uint32_t(data.size() / (format / 8)), data.constData());
        notify(e, e.property);
    }
    void serve()
    {
        while (c_) {
            xcb_generic_event_t* ev = xcb_poll_for_event(c_);
            if (!ev)
                return;
            const std::uint8_t type = ev->response_type & 0x7f;
            if (type == XCB_SELECTION_REQUEST)
                request(*reinterpret_cast<xcb_selection_request_event_t*>(ev));
            else if (type == XCB_PROPERTY_NOTIFY)
                nextPiece(*reinterpret_cast<xcb_property_notify_event_t*>(ev));
            std::free(ev);
        }
    }
    void request(const xcb_selection_request_event_t& e)
    {
        ++requests_;
        switch (answer_) {
        case Answer::Text:
            reply(e, utf8_, 8, data_);
            break;
        case Answer::Latin1Only:
            if (e.target == utf8_)
                notify(e, XCB_NONE);
            else
                reply(e, XCB_ATOM_STRING, 8, data_);
            break;
        case Answer::Pieces: {
            const std::uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
            xcb_change_window_attributes(c_, e.requestor, XCB_CW_EVENT_MASK, &mask);
            incr_request_ = e;
            sent_ = 0;
            const std::uint32_t size = std::uint32_t(data_.size());
            reply(e, incr_, 32, QByteArray(reinterpret_cast<const char*>(&size), 4));
            break;
        }
        case Answer::Words:
            reply(e, utf8_, 32, data_);
            break;
        case Answer::Nothing:
            break;
        case Answer::Later:
            held_ = e;
            break;
        case Answer::Vanishes:
            xcb_disconnect(c_);
            c_ = nullptr;
            break;
        }
    }
    void nextPiece(const xcb_property_notify_event_t& e)
    {
        if (sent_ < 0 || e.window != incr_request_.requestor || e.atom != incr_request_.property ||
            e.state != XCB_PROPERTY_DELETE)
            return;
        const QByteArray piece = data_.mid(sent_, piece_);
        xcb_change_property(c_, XCB_PROP_MODE_REPLACE, e.window, e.atom, utf8_, 8, std::uint32_t(piece.size()),
                            piece.constData());
        xcb_flush(c_);
        sent_ = piece.isEmpty() ? -1 : sent_ + int(piece.size());
    }

    Answer answer_;
    QByteArray data_;
    int piece_;
    xcb_connection_t* c_ = nullptr;
    xcb_window_t window_ = 0;
    xcb_atom_t utf8_ = 0, incr_ = 0;
    bool owns_ = false;
    int requests_ = 0;
    int sent_ = -1;
    xcb_selection_request_event_t incr_request_{};
    xcb_selection_request_event_t held_{};
    QTimer poll_;
};

struct OwnerCase {
    const char* name;
    ScriptedOwner::Answer answer;
    QByteArray data;
    int piece;
    std::int16_t waitTime;
    QByteArray number;
    int atMostMs;
};

TEST_F(X11Hotkeys, WhateverTheOwnerAnswersTheFetchEndsInTime)
{
    using A = ScriptedOwner::Answer;
    // Digits only: a selection cut at the bound would still give a number.
    const QByteArray most(mirla::X11SelectionReader::kLimit, '1');
    const OwnerCase cases[] = {
        {"text", A::Text, "Tel.: +49 (89) 1234-5678", 0, 30000, "08912345678", 5000},
        {"Latin-1 only", A::Latin1Only, "T\xe9l. 089 1234", 0, 30000, "0891234", 5000},
        {"bytes that are not UTF-8", A::Text, "\xff\xfe\xc3 089 1234", 0, 30000, "0891234", 5000},
        {"in pieces", A::Pieces, "Tel.: +33 1 23 45 67 89", 5, 30000, "0033123456789", 5000},
        {"in pieces, one byte too many", A::Pieces, most + "1", 16384, 30000, "", 5000},
        {"in pieces, the most read", A::Pieces, most, 16384, 30000, most, 5000},
        {"at once, one byte too many", A::Text, most + "1", 0, 30000, "", 5000},
        {"at once, the most read", A::Text, most, 0, 30000, most, 5000},
        {"32-bit items", A::Words, "0891234567891234", 0, 30000, "", 5000},
        {"nothing", A::Nothing, "089 1234", 0, 1, "", 5000},
        {"leaves the display", A::Vanishes, "089 1234", 0, 1, "", 5000},
    };
    for (const OwnerCase& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedOwner owner(c.answer, c.data, c.piece);
        ASSERT_TRUE(owner.owns());
        modHotKey::HotWaitTime() = c.waitTime;
        int ticks = 0;
        QTimer timer;
        QObject::connect(&timer, &QTimer::timeout, [&] { ++ticks; });
        timer.start(20);
        QElapsedTimer took;
        took.start();
        EXPECT_EQ(modHotKey::GrabNumber(), QString::fromLatin1(c.number));
        const qint64 ms = took.elapsed();
        EXPECT_LT(ms, c.atMostMs);
        // A fifth of the 20 ms timer's ticks: a loaded machine runs it late,
        // not never.
        EXPECT_GE(ticks, int(ms / 100)) << "timers stood still during the fetch";
        // Asked once, whether it answered or not (a refused UTF-8 is asked
        // again as Latin-1).
        EXPECT_EQ(owner.requests(), c.answer == A::Latin1Only ? 2 : 1);
    }
}

TEST_F(X11Hotkeys, AnAnswerAfterTheFetchReachesNothing)
{
    ScriptedOwner late(ScriptedOwner::Answer::Later, "089 1234");
    ASSERT_TRUE(late.owns());
    modHotKey::HotWaitTime() = 1;
    EXPECT_EQ(modHotKey::GrabNumber(), QString());
    int answers = 0;
    QObject::connect(backend, &X11HotkeyBackend::selectionRead, backend, [&] { ++answers; });
    QObject::connect(backend, &X11HotkeyBackend::selectionUnreadable, backend, [&] { ++answers; });
    late.answerNow();
    spinUntil([] { return false; }, 500);
    EXPECT_EQ(answers, 0);

    // The next fetch reads the next owner's text.
    ScriptedOwner next(ScriptedOwner::Answer::Text, "089 5678");
    ASSERT_TRUE(next.owns());
    EXPECT_EQ(modHotKey::GrabNumber(), QStringLiteral("0895678"));
    EXPECT_EQ(answers, 1);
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
