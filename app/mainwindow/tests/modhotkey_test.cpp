// The hotkey module with a recording backend and call operations: settings
// read at start and written at shutdown, registration and its failures, the
// two hotkeys' actions, the wait for a selection, the number rewriting and
// the key tables.
#include "modhotkey.h"
#include "testing/fakehotkeybackend.h"

#include "common/inifile.h"
#include "common/language.h"
#include "common/loopend.h"
#include "common/prompt.h"
#include "common/settings.h"
#include "testing/programfolder.h"
#include "testing/scriptedprompt.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QSet>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

using mirla::mainwindow::GlobalHotkeyBackend;
using mirla::mainwindow::testing::FakeHotkeyBackend;
using mirla::mainwindow::testing::FakeHotkeyCalls;
using modHotKey::HotkeyEntry;

// --- Number rewriting -------------------------------------------------------

HotkeyEntry defaults()
{
    HotkeyEntry e;
    e.Prefix = QStringLiteral("49");
    e.Replace = QStringLiteral("0");
    e.ReplacePlus = 1;
    e.ReplacePlusString = QStringLiteral("00");
    return e;
}

struct RewriteCase {
    const char* selection;
    const char* result;
};

TEST(HotkeyRewrite, SelectionsGiveDiallableNumbers)
{
    const RewriteCase cases[] = {
        {"Tel.: +49 (89) 1234-5678", "08912345678"},
        {"+33 1 23 45 67", "00331234567"},
        {"089/1234", "0891234"},
        {"4989 1234", "0891234"},
        {"0049 89 1234", "0049891234"},
        {" +49 89 1234 ", "0891234"},
        {"no digits here", ""},
        {"", ""},
        {"   ", ""},
        // Two non-digits in a row end the number; text after it is dropped.
        {"Fax 040 11 Tel: 089 1234", "0891234"},
        {"089 1234 (office)", "0891234"},
        {"+", ""},
        // Line ends and tabs of a terminal's selection are blanks too.
        {"\t+49 89\n1234\r\n", "0891234"},
    };
    for (const RewriteCase& c : cases)
        EXPECT_EQ(modHotKey::RewriteNumber(QString::fromUtf8(c.selection), defaults()), QString::fromUtf8(c.result))
            << c.selection;
}

TEST(HotkeyRewrite, SettingsChangeTheRewrite)
{
    HotkeyEntry noPlus = defaults();
    noPlus.ReplacePlus = 0;
    EXPECT_EQ(modHotKey::RewriteNumber(QStringLiteral("+33 1 23"), noPlus), QStringLiteral("33123"));

    // An empty prefix matches every number, a digit-free text too.
    HotkeyEntry emptyPrefix = defaults();
    emptyPrefix.Prefix.clear();
    EXPECT_EQ(modHotKey::RewriteNumber(QStringLiteral("089 1234"), emptyPrefix), QStringLiteral("00891234"));
    EXPECT_EQ(modHotKey::RewriteNumber(QStringLiteral("abc"), emptyPrefix), QStringLiteral("0"));

    // Blanks of the replacement do not reach the number box.
    HotkeyEntry blanks = defaults();
    blanks.Replace = QStringLiteral(" 0 ");
    blanks.ReplacePlusString = QStringLiteral("0 0");
    EXPECT_EQ(modHotKey::RewriteNumber(QStringLiteral("+49 89"), blanks), QStringLiteral("089"));
    EXPECT_EQ(modHotKey::RewriteNumber(QStringLiteral("+33 1"), blanks), QStringLiteral("00331"));
}

// --- Key names and the key table --------------------------------------------

TEST(HotkeyKeys, KeyNames)
{
    EXPECT_EQ(modHotKey::KeyName(0), QString());
    EXPECT_EQ(modHotKey::KeyName(255), QString());
    EXPECT_EQ(modHotKey::KeyName(-1), QString());
    EXPECT_EQ(modHotKey::KeyName(256), QString());
    EXPECT_EQ(modHotKey::KeyName(8), QStringLiteral("BACKSPACE Key"));
    EXPECT_EQ(modHotKey::KeyName(9), QStringLiteral("TAB key"));
    EXPECT_EQ(modHotKey::KeyName(44), QStringLiteral("PRINT SCREEN key for Windows 3.0 and later"));
    EXPECT_EQ(modHotKey::KeyName(48), QStringLiteral("0 Key"));
    EXPECT_EQ(modHotKey::KeyName(90), QStringLiteral("Z Key"));
    EXPECT_EQ(modHotKey::KeyName(96), QStringLiteral("Numeric keypad 0 key"));
    EXPECT_EQ(modHotKey::KeyName(110), QStringLiteral("Decimal key"));
    EXPECT_EQ(modHotKey::KeyName(135), QStringLiteral("F24 Key"));
    EXPECT_EQ(modHotKey::KeyName(186), QString::fromUtf8("\xc3\x9c Key"));
    EXPECT_EQ(modHotKey::KeyName(221), QString::fromUtf8("\xc2\xb4 Key"));
    EXPECT_EQ(modHotKey::KeyName(226), QStringLiteral("< Key"));
    int named = 0;
    for (int code = 1; code <= 255; ++code)
        named += modHotKey::KeyName(code).isEmpty() ? 0 : 1;
    EXPECT_EQ(named, 115);
}

TEST(HotkeyKeys, TableRoundTripsEveryNamedCode)
{
    QSet<int> inTable;
    for (const modHotKey::KeyMapping& m : modHotKey::KeyTable()) {
        inTable.insert(m.vkey);
        EXPECT_FALSE(modHotKey::KeyName(m.vkey).isEmpty()) << m.vkey;
        EXPECT_EQ(modHotKey::VkFromKeysym(modHotKey::KeysymFromVk(m.vkey)), m.vkey);
        const Qt::KeyboardModifiers mods = m.keypad ? Qt::KeypadModifier : Qt::NoModifier;
        EXPECT_EQ(modHotKey::VkFromQtKey(modHotKey::QtKeyFromVk(m.vkey), mods), m.vkey);
    }
    EXPECT_EQ(inTable.size(), 115);
    // The German keys by their X names.
    EXPECT_EQ(modHotKey::KeysymFromVk(186), 0xfcu);   // udiaeresis
    EXPECT_EQ(modHotKey::KeysymFromVk(219), 0xdfu);   // ssharp
    EXPECT_EQ(modHotKey::KeysymFromVk(220), 0xfe52u); // dead_circumflex
    EXPECT_EQ(modHotKey::KeysymFromVk(226), 0x3cu);   // less
    EXPECT_EQ(modHotKey::VkFromQtKey(Qt::Key_Enter, Qt::KeypadModifier), 13);
    EXPECT_EQ(modHotKey::VkFromQtKey(Qt::Key_section, Qt::NoModifier), 0);
    EXPECT_EQ(modHotKey::ShiftState(Qt::ShiftModifier | Qt::AltModifier), modHotKey::kShiftMask | modHotKey::kAltMask);
}

// --- The module with fakes ---------------------------------------------------

class HotkeyModule : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(folder.enter());
        modLanguage::SetLibraryFolder(QStringLiteral(MIRLA_BIN_DIR));
        mirla::setPrompt(&prompt);
        modHotKey::Reset();
        modHotKey::SetBackend(&backend);
        modHotKey::SetCalls(&calls);
    }
    void TearDown() override
    {
        modHotKey::Reset();
        mirla::setPrompt(nullptr);
        folder.leave();
    }
    void setting(const char* key, const char* value)
    {
        ASSERT_TRUE(mirla::ini::writeString(Settings().SettingsFile, QStringLiteral("Setup"), QString::fromUtf8(key),
                                            QString::fromUtf8(value)));
    }
    QString stored(const char* key)
    {
        return mirla::ini::readString(Settings().SettingsFile, QStringLiteral("Setup"), QString::fromUtf8(key),
                                      QStringLiteral("<missing>"));
    }
    int messages() const { return int(prompt.calls.size()); }
    // Hotkey 1 on F9 with Ctrl and Alt, hotkey 2 on F10 with Ctrl and Shift.
    void twoHotkeys()
    {
        setting("HotkeyVkey", "120");
        setting("HotkeyUseCtrl", "1");
        setting("HotkeyUseAlt", "1");
        setting("HotkeyVkey2", "121");
        setting("HotkeyUseCtrl2", "1");
        setting("HotkeyUseShift2", "1");
    }
    mirla::testing::TempProgramFolder folder;
    mirla::testing::ScriptedPrompt prompt;
    FakeHotkeyBackend backend;
    FakeHotkeyCalls calls;
};

TEST_F(HotkeyModule, InitReadsTheSettingsAndGrabsBothCombinations)
{
    twoHotkeys();
    setting("HotkeyUseAlt2", "2"); // only 1 counts as set
    setting("HotkeyPrefix", "43");
    modHotKey::Init();
    EXPECT_EQ(backend.log, (QStringList{"grab 1 120 3", "grab 2 121 6"}));
    EXPECT_NE(modHotKey::Hotkeys()[1].Window, 0);
    EXPECT_NE(modHotKey::Hotkeys()[2].Window, 0);
    EXPECT_EQ(modHotKey::Hotkeys()[1].Prefix, QStringLiteral("43"));
    EXPECT_EQ(modHotKey::Hotkeys()[1].Replace, QStringLiteral("0"));
    EXPECT_EQ(modHotKey::Hotkeys()[1].ReplacePlusString, QStringLiteral("00"));
    EXPECT_EQ(modHotKey::HotWaitTime(), 15);
    EXPECT_EQ(messages(), 0);
}

// A value the load cut to the 16 bits the program runs on is written as it
// runs by the next save, though the user changed nothing.
TEST_F(HotkeyModule, AValueTheLoadCutIsWrittenByTheNextSave)
{
    setting("HotkeyUseShift", "65537");
    modHotKey::Init();
    EXPECT_EQ(modHotKey::Hotkeys()[1].UseShift, 1);
    EXPECT_TRUE(modHotKey::SaveSettings().isEmpty());
    EXPECT_EQ(stored("HotkeyUseShift"), QStringLiteral("1"));
}

TEST_F(HotkeyModule, OnlyExitWritesTheThirteenKeysInOrder)
{
    modHotKey::Init();
    EXPECT_FALSE(QFile::exists(Settings().SettingsFile));
    modHotKey::Hotkeys()[1].Prefix = QStringLiteral(" 41 ");
    modHotKey::Exit();
    QFile f(Settings().SettingsFile);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromLatin1(f.readAll()).remove(QLatin1Char('\r')),
              QStringLiteral("[Setup]\nHotkeyVkey=0\nHotkeyUseCtrl=0\nHotkeyUseAlt=0\nHotkeyUseShift=0\n"
                             "HotkeyPrefix=\" 41 \"\nHotkeyReplace=0\nHotkeyReplacePlus=1\nHotkeyReplacePlusString=00\n"
                             "HotkeyVkey2=0\nHotkeyUseCtrl2=0\nHotkeyUseAlt2=0\nHotkeyUseShift2=0\nHotWaitTime=15\n"));
    EXPECT_EQ(modHotKey::Hotkeys()[1].Window, 0);
    EXPECT_EQ(modHotKey::Hotkeys()[2].Window, 0);
}

TEST_F(HotkeyModule, ATakenCombinationIsReportedOnceAndSavedAsOff)
{
    twoHotkeys();
    backend.results.insert(120, GlobalHotkeyBackend::GrabResult::Taken);
    modHotKey::Init();
    ASSERT_EQ(messages(), 1);
    EXPECT_EQ(prompt.calls[0].text, modLanguage::GetLangString(3236));
    EXPECT_FALSE(prompt.calls[0].text.isEmpty());
    EXPECT_EQ(modHotKey::Hotkeys()[1].Vkey, 0);
    EXPECT_TRUE(backend.isGrabbed(2));
    modHotKey::Exit();
    EXPECT_EQ(stored("HotkeyVkey"), QStringLiteral("0"));
    EXPECT_EQ(stored("HotkeyVkey2"), QStringLiteral("121"));
    EXPECT_EQ(backend.log.mid(2), (QStringList{"ungrab 1", "ungrab 2"}));

    // The next start shows nothing.
    modHotKey::Reset();
    modHotKey::SetBackend(&backend);
    modHotKey::Init();
    EXPECT_EQ(messages(), 1);
}

TEST_F(HotkeyModule, KeysThatCannotBeGrabbedAreSilentlyOff)
{
    modHotKey::Init();
    backend.results.insert(120, GlobalHotkeyBackend::GrabResult::Unavailable);
    modHotKey::Hotkeys()[1].Vkey = 120;
    EXPECT_FALSE(modHotKey::RegisterHotkey(1, 120, 1, 1, 0));
    EXPECT_EQ(modHotKey::Hotkeys()[1].Vkey, 120);
    // Codes without a key name are never grabbed.
    backend.log.clear();
    EXPECT_FALSE(modHotKey::RegisterHotkey(1, 42, 1, 0, 0));
    EXPECT_FALSE(modHotKey::RegisterHotkey(1, 300, 1, 0, 0));
    EXPECT_TRUE(backend.log.isEmpty());
    EXPECT_TRUE(modHotKey::RegisterHotkey(1, 0, 1, 0, 0));
    EXPECT_EQ(messages(), 0);
    // Only a grabbed hotkey is released.
    EXPECT_FALSE(modHotKey::UnregisterHotkey(1));
    EXPECT_TRUE(modHotKey::RegisterHotkey(1, 65, 0, 0, 0));
    EXPECT_TRUE(modHotKey::UnregisterHotkey(1));
}

TEST_F(HotkeyModule, WithoutABackendThereAreNoWindowsAndNoMessages)
{
    twoHotkeys();
    backend.isAvailable = false;
    modHotKey::Init();
    EXPECT_EQ(modHotKey::Hotkeys()[1].Window, 0);
    EXPECT_EQ(modHotKey::CreateHotkeyWindow(1), 0);
    EXPECT_EQ(modHotKey::DestroyHotkeyWindow(1), 0);
    EXPECT_FALSE(modHotKey::RegisterHotkey(1, 120, 1, 1, 0));
    EXPECT_FALSE(modHotKey::UnregisterHotkey(1));
    EXPECT_EQ(modHotKey::Hotkeys()[1].Vkey, 120);
    EXPECT_TRUE(backend.log.isEmpty());
    EXPECT_EQ(messages(), 0);

    modHotKey::SetBackend(nullptr);
    EXPECT_EQ(modHotKey::CreateHotkeyWindow(2), 0);
    EXPECT_EQ(modHotKey::CreateHotkeyWindow(3), 0);
}

class HotkeyPresses : public HotkeyModule {
protected:
    void SetUp() override
    {
        HotkeyModule::SetUp();
        twoHotkeys();
        modHotKey::Init();
    }
    // Presses hotkey id and runs the event loop until the procedure ran.
    void press(int id)
    {
        backend.press(id);
        // A posted message reaches the procedure from the event loop.
        for (int i = 0; i < 20; ++i)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
};

TEST_F(HotkeyPresses, RingingAndHeldCallsAreAnsweredWithoutAFetch)
{
    calls.state = 134;
    press(1);
    calls.state = 135;
    press(1);
    calls.state = 16; // an outgoing call: nothing
    press(1);
    EXPECT_EQ(calls.log, (QStringList{"answer", "answerAB"}));
    EXPECT_EQ(backend.selectionReads, 0);
}

TEST_F(HotkeyPresses, TheSelectedNumberGoesToTheNumberBoxAndIsDialledOnlyOnAnOpenLink)
{
    backend.selection = QStringLiteral(" +49 89 1234 ");
    press(1);
    EXPECT_EQ(calls.log, (QStringList{"number 0891234"}));
    calls.log.clear();
    calls.linkConnected = true;
    press(1);
    EXPECT_EQ(calls.log, (QStringList{"number 0891234", "dial 0891234"}));
    // A selection without a number leaves the box alone.
    calls.log.clear();
    backend.selection = QStringLiteral("hello");
    press(1);
    EXPECT_TRUE(calls.log.isEmpty());
}

TEST_F(HotkeyPresses, HotkeyTwoHangsUpWhateverTheState)
{
    calls.state = 144;
    press(2);
    EXPECT_EQ(calls.log, (QStringList{"hangup"}));
    EXPECT_EQ(modHotKey::GrabStop(), 1);
}

TEST_F(HotkeyPresses, DuringTheWaitHotkeyOneIsDroppedAndHotkeyTwoEndsIt)
{
    // Nothing selected: the fetch waits. A second press of hotkey 1 is
    // dropped, hotkey 2 ends the wait and hangs up.
    QTimer::singleShot(100, [&] { backend.press(1); });
    QTimer::singleShot(300, [&] { backend.press(2); });
    QElapsedTimer took;
    took.start();
    EXPECT_EQ(modHotKey::DialHotkeyProc(modHotKey::kMsgHotkey, 1, 0), 0);
    EXPECT_LT(took.elapsed(), 5000);
    EXPECT_EQ(calls.log, (QStringList{"hangup"}));
    EXPECT_EQ(modHotKey::HotkeyBusy()[1], 0);
    // Hotkey 1 works again afterwards.
    backend.selection = QStringLiteral("089 1234");
    press(1);
    EXPECT_EQ(calls.log, (QStringList{"hangup", "number 0891234"}));
}

TEST_F(HotkeyPresses, ASelectionMadeDuringTheWaitIsTaken)
{
    QTimer::singleShot(200, [&] { backend.selection = QStringLiteral("Tel. 089-1234"); });
    modHotKey::DialHotkeyProc(modHotKey::kMsgHotkey, 1, 0);
    EXPECT_EQ(calls.log, (QStringList{"number 0891234"}));
}

TEST_F(HotkeyPresses, TheWaitEndsAfterTheWaitTime)
{
    modHotKey::HotWaitTime() = 1; // 0.864 s
    QElapsedTimer took;
    took.start();
    modHotKey::DialHotkeyProc(modHotKey::kMsgHotkey, 1, 0);
    EXPECT_GE(took.elapsed(), 800);
    EXPECT_TRUE(calls.log.isEmpty());
    EXPECT_GT(backend.selectionReads, 2);
}

TEST_F(HotkeyPresses, TheProgramsEndEndsTheWaitAsHotkeyTwoDoesWithoutHangingUp)
{
    modHotKey::HotWaitTime() = 30000; // near the largest the setting holds: about seven hours
    calls.linkConnected = true;
    QTimer::singleShot(200, [] { mirla::EndRunningWaits(); });
    // A wait the end does not reach fails the test with a selection taken
    // late rather than hang it.
    QTimer selection;
    selection.setSingleShot(true);
    QObject::connect(&selection, &QTimer::timeout, [&] { backend.selection = QStringLiteral("089 1234"); });
    selection.start(15000);
    QElapsedTimer took;
    took.start();
    modHotKey::DialHotkeyProc(modHotKey::kMsgHotkey, 1, 0);
    EXPECT_LT(took.elapsed(), 10000);
    // Nothing is dialled, nothing hung up.
    EXPECT_TRUE(calls.log.isEmpty());
    EXPECT_EQ(modHotKey::HotkeyBusy()[1], 0);
}

// The selection's owner is another program: however it answers, the fetch
// ends within the wait time while timers keep running, and an answer that
// comes after the fetch is dropped.
struct OwnerCase {
    const char* name;
    bool hangs;
    int answerAfterMs;
    bool unreadable;
    const char* selection;
    std::int16_t waitTime;
    const char* number; // in the number box afterwards, "" for none
    int atLeastMs;      // how long the fetch takes at least
    int atMostMs;       // ... and at most
};

TEST_F(HotkeyPresses, HowTheSelectionsOwnerAnswersNeverHoldsTheProgram)
{
    const OwnerCase cases[] = {
        {"hangs", true, 0, false, "089 1234", 2, "", 1600, 6000},
        {"answers after the wait time", false, 3000, false, "089 1234", 1, "", 800, 2900},
        {"answers slowly within it", false, 400, false, "089 1234", 15, "0891234", 350, 5000},
        {"too large or not text", false, 0, true, "", 30000, "", 0, 5000},
    };
    for (const OwnerCase& c : cases) {
        SCOPED_TRACE(c.name);
        calls.log.clear();
        backend.ownerHangs = c.hangs;
        backend.answerAfterMs = c.answerAfterMs;
        backend.unreadable = c.unreadable;
        backend.selection = QString::fromUtf8(c.selection);
        backend.selectionReads = backend.lateAnswers = 0;
        modHotKey::HotWaitTime() = c.waitTime;
        int ticks = 0;
        QTimer timer;
        QObject::connect(&timer, &QTimer::timeout, [&] { ++ticks; });
        timer.start(20);
        QElapsedTimer took;
        took.start();
        modHotKey::DialHotkeyProc(modHotKey::kMsgHotkey, 1, 0);
        const qint64 ms = took.elapsed();
        timer.stop();
        EXPECT_GE(ms, c.atLeastMs);
        EXPECT_LE(ms, c.atMostMs);
        // A fifth of the 20 ms timer's ticks: a loaded machine runs it late,
        // not never.
        EXPECT_GE(ticks, int(ms / 100)) << "timers stood still during the fetch";
        // One request at a time: an owner that has not answered is not asked
        // again.
        if (c.hangs || c.answerAfterMs > 0) {
            EXPECT_EQ(backend.selectionReads, 1);
        }
        EXPECT_FALSE(backend.selectionPending());
        const int late = c.answerAfterMs > int(ms) && !c.hangs ? 1 : 0;
        // A late answer reaches nothing.
        QEventLoop later;
        QTimer::singleShot(c.answerAfterMs + 300, &later, &QEventLoop::quit);
        later.exec();
        EXPECT_EQ(calls.log,
                  *c.number ? QStringList{QStringLiteral("number ") + QString::fromUtf8(c.number)} : QStringList{});
        EXPECT_EQ(backend.lateAnswers, late);
        EXPECT_EQ(modHotKey::HotkeyBusy()[1], 0);
    }
}

TEST_F(HotkeyPresses, HotkeyTwoEndsTheFetchFromAHungOwnerAtOnce)
{
    backend.ownerHangs = true;
    QTimer::singleShot(100, [&] { backend.press(1); });
    QTimer::singleShot(300, [&] { backend.press(2); });
    QElapsedTimer took;
    took.start();
    modHotKey::DialHotkeyProc(modHotKey::kMsgHotkey, 1, 0);
    EXPECT_LT(took.elapsed(), 2000);
    EXPECT_EQ(calls.log, (QStringList{"hangup"}));
    EXPECT_FALSE(backend.selectionPending());
}

TEST_F(HotkeyPresses, ACallThatComesDuringTheFetchKeepsItsNumber)
{
    // The owner answers after the call has come: the number neither goes
    // into the box nor is dialled, whatever the link.
    calls.linkConnected = true;
    backend.answerAfterMs = 400;
    backend.selection = QStringLiteral("089 1234");
    QTimer::singleShot(100, [&] { calls.state = 134; });
    modHotKey::DialHotkeyProc(modHotKey::kMsgHotkey, 1, 0);
    EXPECT_TRUE(calls.log.isEmpty()) << calls.log.join(QLatin1Char('|')).toStdString();
}

// Hotkey 1 pressed while it waits for a selection (nothing selected), as
// a call comes: the call ends the fetch at once, and the first press while
// it rings (or while the answering machine holds it) takes it, also a press
// that comes before the fetch has seen the call.
struct RingCase {
    const char* name;
    std::int16_t state;  // the call's state from 200 ms on
    bool pressAsItRings; // hotkey 1 pressed in the same moment
    const char* during;  // what the fetch's time saw done ("" nothing)
};

TEST_F(HotkeyPresses, ACallEndsTheFetchAndTheFirstPressTakesIt)
{
    const RingCase cases[] = {
        {"rings, pressed afterwards", 134, false, ""},
        {"pressed as it rings", 134, true, "answer"},
        {"pressed as the machine holds it", 135, true, "answerAB"},
    };
    for (const RingCase& c : cases) {
        SCOPED_TRACE(c.name);
        calls.log.clear();
        calls.state = 0;
        backend.selection.clear();
        QTimer::singleShot(200, [&] {
            calls.state = c.state;
            if (c.pressAsItRings)
                backend.press(1);
        });
        QElapsedTimer took;
        took.start();
        modHotKey::DialHotkeyProc(modHotKey::kMsgHotkey, 1, 0);
        EXPECT_LT(took.elapsed(), 3000) << "the fetch went on while the call rang";
        for (int i = 0; i < 20; ++i) // what is still on its way
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        EXPECT_EQ(calls.log.join(QLatin1Char('|')), QString::fromLatin1(c.during));
        EXPECT_EQ(modHotKey::HotkeyBusy()[1], 0);
        // The next press takes the call at once.
        calls.log.clear();
        press(1);
        EXPECT_EQ(calls.log, QStringList{QString::fromLatin1(c.state == 134 ? "answer" : "answerAB")});
    }
    // Once the call is over the hotkey fetches again.
    calls.log.clear();
    calls.state = 0;
    backend.selection = QStringLiteral("089 1234");
    press(1);
    EXPECT_EQ(calls.log, (QStringList{"number 0891234"}));
}

// What a hotkey's call operation tells (a failed answer, dial or hang-up)
// goes to the message window: no box holds the hotkeys while it stands.
TEST_F(HotkeyPresses, WhatTheCallOperationsTellHoldsNoHotkey)
{
    calls.failure = QStringLiteral("Err: CtiAnswerCall -1");
    calls.linkConnected = true;
    calls.state = 134;
    press(1);
    calls.state = 135;
    press(1);
    calls.state = 0;
    backend.selection = QStringLiteral("089 1234");
    press(1);
    press(2);
    EXPECT_EQ(calls.log, (QStringList{"answer", "answerAB", "number 0891234", "dial 0891234", "hangup"}));
    EXPECT_TRUE(prompt.texts(mirla::testing::ScriptedPrompt::Kind::Message).isEmpty());
    EXPECT_EQ(prompt.texts(mirla::testing::ScriptedPrompt::Kind::MessageWindow).size(), 4);
}

TEST_F(HotkeyPresses, OtherMessagesClearTheBusyFlag)
{
    modHotKey::HotkeyBusy()[1] = 1;
    backend.selection = QStringLiteral("089 1234");
    modHotKey::DialHotkeyProc(modHotKey::kMsgHotkey, 1, 0);
    EXPECT_TRUE(calls.log.isEmpty());
    modHotKey::DialHotkeyProc(1, 0, 0);
    modHotKey::DialHotkeyProc(modHotKey::kMsgHotkey, 1, 0);
    EXPECT_EQ(calls.log, (QStringList{"number 0891234"}));
    // A ringing call is answered even while the flag is up.
    calls.log.clear();
    modHotKey::HotkeyBusy()[1] = 1;
    calls.state = 134;
    modHotKey::DialHotkeyProc(modHotKey::kMsgHotkey, 1, 0);
    EXPECT_EQ(calls.log, (QStringList{"answer"}));
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
