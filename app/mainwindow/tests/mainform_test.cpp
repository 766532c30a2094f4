// The main window without its start-up: the main-loop ticks, the view
// switches and layout, the menus reaching their windows, the DDE commands
// that reach the telephone link, and a shutdown stopped by a phonebook
// window that stays loaded; the splash window.
#include "mainform.h"
#include "common/widgets/storedwidths.h"
#include "startform.h"
#include "windowslots.h"

#include "common/inifile.h"
#include "common/language.h"
#include "common/log.h"
#include "common/services.h"
#include "common/settings.h"
#include "common/twips.h"
#include "common/testing/cutcaptions.h"
#include "testing/fakeservices.h"
#include "testing/programfolder.h"
#include "testing/scriptedprompt.h"

#include "calls/currentcall.h"
#include "phonelink/zadad30.h"

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QMenu>
#include <QToolBar>
#include <QTimer>
#include <QTreeWidget>

#include <gtest/gtest.h>

namespace mirla::mainwindow {
namespace {

using mirla::twips::toPixels;

// Fake telephone link that records the value of tick each time the main window switches call
// reporting on; switch-off requests are not recorded. The test sets tick before each timer call,
// so reportingTicks ends up listing the ticks on which reporting was renewed.
class RecordingLink : public mirla::testing::FakePhoneLink {
public:
    // Ticks on which reporting was switched on, in the order they happened.
    QList<int> reportingTicks;
    // Stays 0 until a test sets it, so without a test loop every recorded entry would be 0.
    int tick = 0;
    void setCallReporting(bool on) override
    {
        if (on)
            reportingTicks << tick;
    }
};

// Fixture shared by the main-window tests. SetUp enters a temporary program folder, sets the
// shared settings the window reads, and points the services at a RecordingLink. TearDown empties
// the services and window slots so no test sees another test's link or window handlers.
class MainWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The tests later read debug.txt and log.txt from this folder, so nothing runs if it
        // cannot be entered.
        ASSERT_TRUE(folder.enter());
        // With StartingFlag at 1 a close request is refused (see
        // CloseDuringStartUpIsRefusedAndLogsNothing), so the shutdown tests need 0 here.
        Settings().StartingFlag = 0;
        // Three MSNs, so the selector tests expect letters 4 and 5 to be hidden.
        Settings().MSNAnzahl = 3;
        Settings().MonitorImTray = 0;
        Settings().DialMSN = 1;
        // ShowProviderSelect is a global rather than a Settings field; the height test sets it per
        // case and relies on this starting value.
        ShowProviderSelect = 0;
        // Every Main built in a test talks to this fake unless the test puts another link in its
        // place.
        Services().phoneLink = &link;
        // With no slots set, menu entries that open windows do nothing, so no handler from an
        // earlier test fires.
        Slots() = {};
    }
    void TearDown() override
    {
        // This drops the pointer to link, a fixture member that is destroyed with the fixture.
        Services() = {};
        Slots() = {};
        folder.leave();
    }
    // Looks up an action by its object name; returns null when the window has no child action of
    // that name.
    QAction* action(Main& m, const char* name) { return m.findChild<QAction*>(QString::fromUtf8(name)); }

    mirla::testing::TempProgramFolder folder;
    RecordingLink link;
};

// With the link connected and state 0, reporting is renewed on the first tick and then every 120
// ticks. At the 1000 ms interval checked below, that is every two minutes: over 250 ticks it gives
// 1, 121 and 241. When the link is disconnected, or its state is 2, reporting is never renewed.
TEST_F(MainWindow, CallReportingIsRenewedEveryTwoMinutesOnlyWhenConnectedAndIdle)
{
    Main m;
    struct Case {
        bool connected;
        std::int16_t transfer;
        QList<int> expected;
    };
    const Case cases[] = {{true, 0, {1, 121, 241}}, {false, 0, {}}, {true, 2, {}}};
    for (const Case& c : cases) {
        // Each case builds its own window, so the expected ticks count from that window's first
        // timer call.
        Main w;
        link.isConnected = c.connected;
        link.state = c.transfer;
        link.reportingTicks.clear();
        // The handler is called directly, once per tick, rather than by waiting on the real timer;
        // tick 1 is the first call.
        for (link.tick = 1; link.tick <= 250; ++link.tick)
            w.timerZeitsteuerung_Timer();
        EXPECT_EQ(link.reportingTicks, c.expected) << c.connected << " " << c.transfer;
    }
}

// Each timer is found by its object name, and its interval is given in milliseconds.
TEST_F(MainWindow, TimersByNameAndInterval)
{
    Main m;
    const std::pair<const char*, int> timers[] = {{"TimerSerialPoll", 60},
                                                  {"timerNexoCallback", 100},
                                                  {"timer_MAILSlot", 500},
                                                  {"timerZeitsteuerung", 1000},
                                                  {"Timer_checker", 5000}};
    for (const auto& [name, ms] : timers) {
        auto* t = m.findChild<QTimer*>(QLatin1String(name));
        ASSERT_NE(t, nullptr) << name;
        EXPECT_EQ(t->interval(), ms) << name;
    }
    // One direct call of the poll handler gives exactly one poll on the link.
    m.TimerSerialPoll_Timer();
    EXPECT_EQ(link.polls, 1);
}

// Expected minimum heights: both selectors off gives 304 px; both on gives 331 px; only the MSN
// selector gives 4760 twips in pixels. The case {7, -1} gives 331 px like {1, 1}, because any
// nonzero value counts as on.
TEST_F(MainWindow, MinimumHeightFollowsTheSelectorsAndTheExtendedWidthIsAtLeast6600)
{
    struct Case {
        std::int16_t msn, provider;
        int height;
    };
    // A stored value other than 0 counts as on.
    for (const Case& c : {Case{0, 0, 304}, Case{1, 1, 331}, Case{1, 0, toPixels(4760)}, Case{7, -1, 331}}) {
        Main m;
        m.show();
        // The flags are set before My_width and Form_Resize, so both see this case's values.
        m.ShowMSNSelect = c.msn;
        ShowProviderSelect = c.provider;
        m.My_width();
        // 100 px is below every expected minimum, so the checked height is the one Form_Resize
        // enforces.
        m.resize(m.width(), 100);
        m.Form_Resize();
        EXPECT_EQ(m.height(), c.height) << c.msn << c.provider;
    }
    Main m;
    m.show();
    // 5000 twips is below the least extended width, so opening the extended view raises WidthEx to
    // 6600 and the window to toPixels(6600).
    m.WidthEx = 5000;
    m.mnuViewExtended_Click();
    EXPECT_EQ(m.ShowQuick, 1);
    EXPECT_EQ(m.WidthEx, 6600);
    EXPECT_EQ(m.width(), toPixels(6600));
    EXPECT_TRUE(action(m, "mnuViewExtended")->isChecked());
    // A toggle turns any value other than 0 into 0.
    m.ShowQuick = 5;
    m.mnuViewExtended_Click();
    EXPECT_EQ(m.ShowQuick, 0);
}

// With the three MSNs from SetUp, letters 1 to 3 stay visible and 4 and 5 are hidden. Turning the
// selector view off clears UseDialMSN and hides the MSN action.
TEST_F(MainWindow, MsnSelectorWithThreeMsnsHidesTheLastTwoEntries)
{
    Main m;
    m.ShowMSNSelect = 1;
    m.My_width();
    EXPECT_EQ(Settings().UseDialMSN, 1);
    EXPECT_TRUE(action(m, "mnuZadadUseMSNAction")->isVisible());
    EXPECT_TRUE(action(m, "mnuZadadUseMSNA_3")->isVisible());
    EXPECT_FALSE(action(m, "mnuZadadUseMSNA_4")->isVisible());
    EXPECT_FALSE(action(m, "mnuZadadUseMSNA_5")->isVisible());
    EXPECT_TRUE(action(m, "mnuZadadUseMSNA_1")->isChecked());
    m.mnuViewMSNSelect_Click();
    EXPECT_EQ(Settings().UseDialMSN, 0);
    EXPECT_FALSE(action(m, "mnuZadadUseMSNAction")->isVisible());
}

// At the least widths the window allows, in every language, the three tabs
// show their whole captions with no scroll arrows, and the MSN selector's
// letters, three or five, lie whole inside its bar.
TEST_F(MainWindow, TabsAndMsnLettersShowWholeAtTheLeastWidth)
{
    // Language texts come from the build's binary folder. Each of the three language numbers is
    // paired with three and with five MSNs, so six windows are checked.
    modLanguage::SetLibraryFolder(QStringLiteral(MIRLA_BIN_DIR));
    for (const int language : {7, 19, 9}) {
        for (const std::int16_t msns : {3, 5}) {
            SCOPED_TRACE(::testing::Message() << "language " << language << ", " << msns << " MSNs");
            modLanguage::SetLanguage(language);
            Settings().MSNAnzahl = msns;
            Main m;
            m.show();
            // Toolbar images are loaded so the letters carry icons, which the check further down
            // expects to be non-null.
            m.LoadToolbarImages();
            m.Me_Set_Language();
            m.ShowMSNSelect = 1;
            // Sets the extended view at 6600 twips, the least width the window allows according to
            // the height test above.
            m.WidthEx = 6600;
            m.mnuViewExtended_Click();
            m.resize(toPixels(6600), m.height());
            m.Form_Resize();
            // Lets pending layout events run before any geometry is read.
            QApplication::processEvents();
            ASSERT_EQ(m.width(), toPixels(6600));

            auto* strip = m.findChild<QWidget*>(QStringLiteral("tbsTabStrip"));
            ASSERT_NE(strip, nullptr);
            // CutCaptions returns an empty string when no caption is cut; the result is compared
            // with "" so any cut caption text shows up in the failure.
            EXPECT_EQ(
                mirla::testing::CutCaptions(strip, {QStringLiteral("lvListView"), QStringLiteral("lvListAnrufe")}), "");

            auto* bar = m.findChild<QToolBar*>(QStringLiteral("tbMSNSelect"));
            ASSERT_NE(bar, nullptr);
            ASSERT_TRUE(bar->isVisible());
            const auto letters = bar->actions();
            // The bar's first five actions are the letters; those at or beyond the MSN count must
            // be hidden.
            for (int i = 0; i < 5; ++i) {
                SCOPED_TRACE(i + 1);
                QWidget* button = bar->widgetForAction(letters[i]);
                ASSERT_NE(button, nullptr);
                EXPECT_EQ(button->isVisible(), i < msns);
                if (i >= msns)
                    continue;
                EXPECT_FALSE(letters[i]->icon().isNull());
                // The button geometry is in the bar's coordinates, so it is compared with
                // bar->rect() and not with the bar's geometry in its parent.
                const QRect room = button->geometry();
                EXPECT_TRUE(bar->rect().contains(room))
                    << room.x() << "," << room.y() << " " << room.width() << "x" << room.height() << " in "
                    << bar->width() << "x" << bar->height();
                // A button narrower or lower than the icon size would clip the letter's icon.
                EXPECT_GE(room.width(), bar->iconSize().width());
                EXPECT_GE(room.height(), bar->iconSize().height());
            }
            // No letter waits behind the bar's extension arrow.
            for (const QWidget* w : bar->findChildren<QWidget*>(QStringLiteral("qt_toolbar_ext_button")))
                EXPECT_FALSE(w->isVisible());
        }
    }
}

// At the window's opening size, in every language, each state the status
// row shows is whole, and the lists' name and number columns (a caller no
// book knows is named by the number), at the widths they take when none is
// stored, show a 15-digit number whole.
TEST_F(MainWindow, StatesAndNumbersShowWholeAtTheOpeningSize)
{
    modLanguage::SetLibraryFolder(QStringLiteral(MIRLA_BIN_DIR));
    // Fifteen digits, the length both number columns must show whole.
    const QString number = QStringLiteral("004930123456789");
    // Adds one temporary row holding the number in the given columns, asks CutCells which cells
    // are cut, and deletes the row so the list is as before for the next call. It returns an empty
    // string when every cell is whole.
    auto numbersFit = [&](QTreeWidget* list, std::initializer_list<int> columns) {
        auto* row = new QTreeWidgetItem(list);
        for (int c : columns)
            row->setText(c, number);
        const std::string cut = mirla::testing::CutCells(list, columns);
        // Deleting a QTreeWidgetItem takes it out of its tree, so the row is not left in the list.
        delete row;
        return cut;
    };
    for (const int language : {7, 19, 9}) {
        SCOPED_TRACE(::testing::Message() << "language " << language);
        modLanguage::SetLanguage(language);
        Main m;
        m.show();
        m.Me_Set_Language();
        auto* frame = m.findChild<QWidget*>(QStringLiteral("picFrame1"));
        ASSERT_NE(frame, nullptr);
        // Looks up a language text by its id, which GetLangString takes as a 16-bit number.
        const auto L = [](int id) { return modLanguage::GetLangString(static_cast<std::int16_t>(id)); };
        // Each pair of texts is shown joined by one space, as the status row shows a state with
        // its manner; the frame must cut none of them.
        for (const auto& [what, how] : {std::pair{626, 629}, {624, 629}, {626, 630}, {631, 630}, {624, 630}}) {
            m.lblStatus(L(what) + QLatin1Char(' ') + L(how));
            EXPECT_EQ(mirla::testing::CutCaptions(frame), "");
        }
        // These states are shown alone, without a second text.
        for (const int alone : {620, 621, 622, 627, 628}) {
            m.lblStatus(L(alone));
            EXPECT_EQ(mirla::testing::CutCaptions(frame), "");
        }

        // The widths checked are the ones the call list has after InitCallList and
        // LoadColumnWidths("LOG").
        m.InitCallList();
        m.LoadColumnWidths(QStringLiteral("LOG"));
        auto* calls = m.findChild<QTreeWidget*>(QStringLiteral("lvListAnrufe"));
        ASSERT_NE(calls, nullptr);
        // Columns 2 and 3 of the call list and columns 0 and 1 of the quick-dial list are the name
        // and number columns the comment above refers to.
        EXPECT_EQ(numbersFit(calls, {2, 3}), "");
        // Gives the quick-dial list two columns, so columns 0 and 1 exist before they are
        // measured.
        m.SetListColumns(2);
        auto* quick = m.findChild<QTreeWidget*>(QStringLiteral("lvListView"));
        ASSERT_NE(quick, nullptr);
        EXPECT_EQ(numbersFit(quick, {0, 1}), "");
    }
}

TEST_F(MainWindow, MinimisedWithoutANotificationAreaStaysVisible)
{
    // Both tray settings are tried, and the window must stay visible under either.
    for (std::int16_t tray : {0, 1}) {
        Settings().MonitorImTray = tray;
        Main m;
        m.show();
        m.showMinimized();
        // Events are run twice so that anything posted while the first round runs also runs before
        // visibility is checked.
        QApplication::processEvents();
        QApplication::processEvents();
        // Offscreen has no notification area, so nothing hides the window.
        EXPECT_TRUE(m.isVisible()) << tray;
    }
}

TEST_F(MainWindow, EachEntryReachesItsWindow)
{
    QStringList opened;
    // Builds a slot whose show handler records the window's name. It captures opened by reference,
    // so the slots are cleared before opened goes out of scope, both at the end of the test and in
    // TearDown.
    auto slot = [&](const char* name) {
        WindowSlot s;
        s.show = [&opened, name](QWidget*) { opened << QLatin1String(name); };
        return s;
    };
    Slots().frmPhone = slot("frmPhone");
    Slots().frmEZG = slot("frmEZG");
    Slots().frmKonfig = slot("frmKonfig");
    Slots().frmOptions = slot("frmOptions");
    Slots().frmActionSetup = slot("frmActionSetup");
    Main m;
    // The menu entry and the toolbar button for the phonebook both open frmPhone, and likewise
    // both protocol entries open frmEZG. M_Setup opens frmOptions, not frmKonfig.
    const std::pair<const char*, const char*> entries[] = {{"mnuZadadPhonebook", "frmPhone"}, {"PHONEBOOK", "frmPhone"},
                                                           {"mnuZadadProtokoll", "frmEZG"},   {"PROTOKOLL", "frmEZG"},
                                                           {"mnuZadadKonfig", "frmKonfig"},   {"M_Setup", "frmOptions"},
                                                           {"M_Action", "frmActionSetup"}};
    for (const auto& [entry, window] : entries) {
        opened.clear();
        QAction* a = action(m, entry);
        ASSERT_NE(a, nullptr) << entry;
        a->trigger();
        // Each trigger must open exactly one window, its own, once.
        EXPECT_EQ(opened, QStringList({QLatin1String(window)})) << entry;
    }
    // An empty slot does nothing.
    Slots() = {};
    // Passes if triggering the entry with an empty slot returns without a crash.
    action(m, "mnuZadadPhonebook")->trigger();
}

// An AT command counts as carried out only when the link took it, as a
// dial does; commands that are not AT commands are not affected.
TEST_F(MainWindow, DdeAtCommandGoesToTheTelephoneInUpperCase)
{
    Main m;
    // For example, "ats0=135" is an AT command, so it returns true only when connected; " SHOW"
    // starts with a space and is not one, so it returns true either way.
    const std::pair<const char*, bool> cases[] = {
        {"ats0=135", true}, {"AT", true}, {" SHOW", false}, {"unknown", false}, {"POKE", false}};
    for (const bool connected : {true, false}) {
        link.commands.clear();
        link.isConnected = connected;
        for (const auto& [c, atCommand] : cases)
            EXPECT_EQ(m.Form_LinkExecute(QString::fromLatin1(c)), !atCommand || connected) << c;
        // The link records both AT commands, upper-cased, when connected and when not; commands
        // that are not AT commands never reach it.
        EXPECT_EQ(link.commands, QStringList({"ATS0=135", "AT"}));
    }
}

// A DDE dial without a digit places nothing and fails without a box; one
// while a call is up fails, tells the user as a refused dial does and leaves
// the call as it was.
TEST_F(MainWindow, DdeDialWithoutADigitOrDuringACallFails)
{
    // The scripted prompt collects message boxes instead of showing them, for as long as the
    // ScopedPrompt is in scope.
    mirla::testing::ScriptedPrompt prompt;
    mirla::testing::ScopedPrompt installed(prompt);
    Main m;
    // CurrentCall is shared state. The number is preset so the test can show that a failed dial
    // leaves it untouched.
    auto& call = mirla::calls::CurrentCall();
    call.Number = QStringLiteral("0301234567");
    // None of these commands has a digit after DIAL, so none may dial, change the number or show a
    // box.
    for (const char* command : {"DIAL", "DIAL ", "dial abc", "DIAL -/", "DIALAT"}) {
        EXPECT_FALSE(m.Form_LinkExecute(QString::fromLatin1(command))) << command;
        EXPECT_EQ(call.Number, QStringLiteral("0301234567")) << command;
    }
    EXPECT_TRUE(prompt.calls.isEmpty());

    // Each of these states counts as a call being up: the dial fails, the state and number stay as
    // they were, and exactly one message appears.
    for (const std::int16_t state : {134, 135, 144, 16, 6}) {
        prompt.calls.clear();
        call.CallState = state;
        EXPECT_FALSE(m.Form_LinkExecute(QStringLiteral("DIAL 0123"))) << state;
        EXPECT_EQ(call.CallState.load(), state);
        EXPECT_EQ(call.Number, QStringLiteral("0301234567"));
        EXPECT_EQ(prompt.texts(mirla::testing::ScriptedPrompt::Kind::Message),
                  QStringList{QStringLiteral("Err: CtiConnect -2")});
    }
    // Resets the shared call info so later tests do not start with this call's number and state.
    Zadad30::ResetCallInfo();
}

// The program's own telephone link, closed as it always is at start: an AT
// command from DDE shows the link's "cannot reach the telephone" notice and
// sends nothing; commands that are not AT commands show nothing.
TEST_F(MainWindow, DdeAtCommandOnTheClosedLinkShowsTheLinkNotice)
{
    modLanguage::SetLibraryFolder(QStringLiteral(MIRLA_BIN_DIR));
    modLanguage::SetLanguage(9);
    // Asserting that the notice is not empty keeps an unloaded language file from passing the test
    // as empty text compared with empty text.
    const QString notice = modLanguage::GetLangString(2000);
    ASSERT_FALSE(notice.isEmpty());
    // A real Zadad30 that is never opened, standing in for the closed link the program has at
    // start.
    mirla::phonelink::Zadad30 realLink;
    Services().phoneLink = &realLink;
    mirla::testing::ScriptedPrompt prompt;
    mirla::testing::ScopedPrompt installed(prompt);
    Main m;
    const std::pair<const char*, int> cases[] = {
        {"ATS0=135", 1}, {"ats0=135", 1}, {"AT", 1}, {" ATS0=135", 0}, {"HIDEAT", 0}};
    for (const auto& [command, notices] : cases) {
        prompt.calls.clear();
        m.Form_LinkExecute(QString::fromLatin1(command));
        // QStringList(notices, notice) is a list holding notice that many times.
        EXPECT_EQ(prompt.texts(mirla::testing::ScriptedPrompt::Kind::Message), QStringList(notices, notice)) << command;
    }
    EXPECT_FALSE(realLink.connected());
    QFile trace(folder.folder() + QStringLiteral("log.txt"));
    // Passes if log.txt is absent or contains no "OUT:" line, meaning nothing was sent.
    EXPECT_FALSE(trace.open(QIODevice::ReadOnly) && trace.readAll().contains("OUT:"));
}

TEST_F(MainWindow, CaptionsComeFromTheLanguageTexts)
{
    modLanguage::SetLibraryFolder(QStringLiteral(MIRLA_BIN_DIR));
    modLanguage::SetLanguage(9);
    Main m;
    m.Me_Set_Language();
    const QString phonebook = modLanguage::GetLangString(3103);
    ASSERT_FALSE(phonebook.isEmpty());
    EXPECT_EQ(action(m, "mnuZadadPhonebook")->text(), phonebook);
    EXPECT_EQ(m.findChild<QMenu*>(QStringLiteral("M_Zadad"))->title(), modLanguage::GetLangString(3108));
    EXPECT_EQ(action(m, "PHONEBOOK")->toolTip(), modLanguage::GetLangString(3170));
    m.Me_Set_Status();
    auto* version = m.findChild<QWidget*>(QStringLiteral("StatusBar1_VERSION"));
    ASSERT_NE(version, nullptr);
    EXPECT_EQ(version->property("text").toString(), QStringLiteral("Mirla V1.0.2"));
    // The connect entry stays hidden after the status is set.
    EXPECT_FALSE(action(m, "mnuZadadConnect")->isVisible());
}

// A language change retitles every column the quick-dial list has, and adds
// none.
TEST_F(MainWindow, QuickDialColumnTitlesFollowALanguageChange)
{
    modLanguage::SetLibraryFolder(QStringLiteral(MIRLA_BIN_DIR));
    // Both column counts are built under language 7 and then retitled under 19, and the column
    // count must not grow.
    for (const int columns : {6, 2}) {
        modLanguage::SetLanguage(7);
        Main m;
        m.SetListColumns(columns);
        modLanguage::SetLanguage(19);
        m.Me_Set_Language();
        auto* list = m.findChild<QTreeWidget*>(QStringLiteral("lvListView"));
        ASSERT_NE(list, nullptr);
        ASSERT_EQ(list->columnCount(), columns);
        for (int k = 0; k < columns; ++k)
            EXPECT_EQ(list->headerItem()->text(k), modLanguage::GetLangString(971 + k)) << columns << " " << k;
    }
    // This fixed text shows that language 19's texts really were loaded, so the loop did not
    // compare one language with itself.
    EXPECT_EQ(modLanguage::GetLangString(975), QStringLiteral("Plaats"));
}

// The language changes while the window is open: the call list's and the
// quick-dial list's program widths are fitted to the new titles, wider and
// narrower.
TEST_F(MainWindow, ALanguageSwitchFitsTheListsProgramsWidths)
{
    modLanguage::SetLibraryFolder(QStringLiteral(MIRLA_BIN_DIR));
    modLanguage::SetLanguage(9);
    Main m;
    m.SetListColumns(6);
    m.Me_Set_Language();
    auto* calls = m.findChild<QTreeWidget*>(QStringLiteral("lvListAnrufe"));
    auto* quick = m.findChild<QTreeWidget*>(QStringLiteral("lvListView"));
    ASSERT_NE(calls, nullptr);
    ASSERT_NE(quick, nullptr);
    m.LoadColumnWidths(QStringLiteral("LOG"));
    m.LoadColumnWidths(QStringLiteral("PHB"));
    bool changed = false;
    for (QTreeWidget* list : {calls, quick}) {
        // The width record the list was built with; fittedWidth(i) gives the width column i should
        // have for the current titles.
        const auto* widths = mirla::columns::MadeWidthsOf(list);
        ASSERT_NE(widths, nullptr) << list->objectName().toStdString();
        QList<int> first;
        for (int i = 0; i < list->columnCount(); ++i)
            first << list->columnWidth(i);
        for (const int language : {7, 19, 9}) {
            SCOPED_TRACE(language);
            modLanguage::SetLanguage(language);
            m.Me_Set_Language();
            for (int i = 0; i < list->columnCount(); ++i) {
                // A stretched last section takes the leftover width, so its width is not compared
                // with the fitted one.
                if (list->header()->stretchLastSection() && i == list->columnCount() - 1)
                    continue;
                EXPECT_EQ(list->columnWidth(i), widths->fittedWidth(i)) << list->objectName().toStdString() << " " << i;
                // Language 9 is the one measured first, so only the other languages can show that
                // a width changed.
                changed = changed || (language != 9 && list->columnWidth(i) != first.at(i));
            }
        }
    }
    // Keeps the test from passing vacuously when no title changes any column's width.
    EXPECT_TRUE(changed) << "no title changed its width: the test shows nothing";
}

// The first request starts the shutdown, and the second, posted one asks the phonebook to unload.
// Because the phonebook stays loaded, the shutdown stops with IncorrectTerminate still 1 and no
// other window unloaded. A later request, once the phonebook is gone, runs the shutdown to its end
// and writes 0.
TEST_F(MainWindow, PhonebookThatStaysLoadedStopsTheShutdownUntilTheNextRequest)
{
    // Error logging is switched on so the shutdown writes debug.txt, which the test reads.
    Settings().ErrorLog = 1;
    Log_Modul::SetEnabled(true);
    bool phonebookLoaded = true;
    int unloads = 0;
    Slots().frmPhone.loaded = [&] { return phonebookLoaded; };
    Slots().frmPhone.unload = [&] { ++unloads; };
    // IncorrectTerminate is preset to 1 so the test can see that only a completed shutdown resets
    // it.
    mirla::ini::writeString(Settings().SettingsFile, QStringLiteral("Setup"), QStringLiteral("IncorrectTerminate"),
                            QStringLiteral("1"));
    Main m;
    m.requestClose(); // stage 1 posts the second request
    EXPECT_EQ(m.shutdownStage(), 1);
    // Runs the posted second request. It asks the phonebook to unload once, and then stops.
    QApplication::processEvents();
    EXPECT_EQ(unloads, 1);
    EXPECT_EQ(
        mirla::ini::readInt(Settings().SettingsFile, QStringLiteral("Setup"), QStringLiteral("IncorrectTerminate"), -1),
        1);
    QFile log(folder.folder() + QStringLiteral("debug.txt"));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QByteArray first = log.readAll();
    log.close();
    // Two "Begin" lines: one from the first request and one from the posted second request.
    EXPECT_EQ(first.count("Main Form_QueryUnload: Begin"), 2);
    EXPECT_TRUE(first.contains("UnloadfrmPhone"));
    EXPECT_FALSE(first.contains("Unload frmEZG"));

    phonebookLoaded = false;
    m.requestClose();
    EXPECT_EQ(
        mirla::ini::readInt(Settings().SettingsFile, QStringLiteral("Setup"), QStringLiteral("IncorrectTerminate"), -1),
        0);
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QByteArray all = log.readAll();
    EXPECT_TRUE(all.contains("Main Form_QueryUnload: End .")) << all.constData();
    // The last stage-2 line is the end line.
    EXPECT_GT(all.lastIndexOf("End ."), all.lastIndexOf("DeleteIcon"));
    Log_Modul::SetEnabled(false);
}

// A phonebook wizard that waits in a loop of its own, as the real one does,
// until it is ended (or 5 s passed).
class WizardLink : public RecordingLink {
public:
    QString debugFile;
    bool running = false;
    bool ended = false;
    QByteArray logWhenEnded;
    // Spins its own event loop until endWizard runs or 5 s pass, then returns false. The 50 ms
    // timer keeps WaitForMoreEvents from blocking with no events due, so the elapsed-time check
    // runs at least every 50 ms.
    bool wizardNow() override
    {
        running = true;
        QTimer tick;
        tick.start(50);
        QElapsedTimer t;
        t.start();
        while (!ended && t.elapsed() < 5000)
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
        running = false;
        return false;
    }
    // Does nothing unless the wizard loop is running. Otherwise it ends the loop and snapshots the
    // debug log at that moment, so the test can show the shutdown had not started yet.
    void endWizard() override
    {
        if (!running)
            return;
        ended = true;
        QFile f(debugFile);
        if (f.open(QIODevice::ReadOnly))
            logWhenEnded = f.readAll();
    }
};

TEST_F(MainWindow, CloseRequestEndsTheWizardBeforeTheShutdownRuns)
{
    Settings().ErrorLog = 1;
    Log_Modul::SetEnabled(true);
    WizardLink wizard;
    wizard.debugFile = folder.folder() + QStringLiteral("debug.txt");
    Services().phoneLink = &wizard;
    Main m;
    // The close request arrives 100 ms later, while wizardNow's own loop is running.
    QTimer::singleShot(100, &m, [&] { m.requestClose(); });
    QElapsedTimer t;
    t.start();
    EXPECT_FALSE(wizard.wizardNow()); // the phonebook window's save command
    EXPECT_TRUE(wizard.ended);
    // Well under the 5 s limit, so the wizard was ended by the close request and not by its
    // time-out.
    EXPECT_LT(t.elapsed(), 4000);
    EXPECT_FALSE(wizard.logWhenEnded.contains("Main Form_QueryUnload")) << wizard.logWhenEnded.constData();
    // Back in the main loop the shutdown runs to its end.
    for (int i = 0; i < 20; ++i)
        QApplication::processEvents();
    QFile log(wizard.debugFile);
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    EXPECT_TRUE(log.readAll().contains("Main Form_QueryUnload: End ."));
    Log_Modul::SetEnabled(false);
}

TEST_F(MainWindow, ExitEntryAndMinimisedCloseRunTheWholeShutdownWithoutWindowKeys)
{
    Settings().ErrorLog = 1;
    Log_Modul::SetEnabled(true);
    // The test reads the settings file after each shutdown to show which keys the exit left alone
    // and which it wrote.
    const QString file = Settings().SettingsFile;
    const QString debug = folder.folder() + QStringLiteral("debug.txt");
    // Minimised in the task bar, and minimised and hidden as the tray leaves
    // it (the exit entry then comes from the icon's menu).
    for (const bool inTray : {false, true}) {
        // Both files are removed on each pass, so each pass reads only what its own window wrote.
        QFile::remove(file);
        QFile::remove(debug);
        // Preset values that the shutdown must leave unchanged, because no window position is
        // saved for a minimised window.
        mirla::ini::writeString(file, QStringLiteral("Main"), QStringLiteral("Fenster Left"), QStringLiteral("-500"));
        mirla::ini::writeString(file, QStringLiteral("Main"), QStringLiteral("WidthEx"), QStringLiteral("5000"));
        Main m;
        m.show();
        m.ShowQuick = 1;
        m.showMinimized();
        QApplication::processEvents();
        // Hides the window as the tray does, so the exit comes while nothing is shown.
        if (inTray)
            m.hide();
        action(m, "M_Beenden")->trigger(); // stage 1 posts the second request
        // Back in the task list, still minimised, before the shutdown runs.
        EXPECT_TRUE(m.isVisible()) << inTray;
        EXPECT_TRUE(m.windowState() & Qt::WindowMinimized) << inTray;
        QApplication::processEvents();
        // Reads a key from the Main section, returning "none" when the key is absent.
        const auto key = [&](const char* k) {
            return mirla::ini::readString(file, QStringLiteral("Main"), QLatin1String(k), QStringLiteral("none"));
        };
        EXPECT_EQ(key("Fenster Left"), QStringLiteral("-500")) << inTray;
        EXPECT_EQ(key("WidthEx"), QStringLiteral("5000")) << inTray;
        // Never written, so the window size was not saved.
        EXPECT_EQ(key("Fenster Height"), QStringLiteral("none")) << inTray;
        // Written by the shutdown from the value the test set.
        EXPECT_EQ(key("ShowQuick"), QStringLiteral("1")) << inTray;
        EXPECT_EQ(mirla::ini::readString(file, QStringLiteral("Setup"), QStringLiteral("IncorrectTerminate")),
                  QStringLiteral("0"))
            << inTray;
        QFile log(debug);
        ASSERT_TRUE(log.open(QIODevice::ReadOnly));
        const QByteArray text = log.readAll();
        EXPECT_EQ(text.count("Main Form_QueryUnload: Begin"), 2) << inTray;
        EXPECT_FALSE(text.contains("Save WindowPos")) << inTray;
        EXPECT_TRUE(text.contains("Main Form_QueryUnload: End .")) << inTray;
    }
    Log_Modul::SetEnabled(false);
}

TEST_F(MainWindow, CloseDuringStartUpIsRefusedAndLogsNothing)
{
    // While start-up is marked as running, a close request leaves the shutdown stage at 0 and
    // writes no log.
    Settings().StartingFlag = 1;
    Main m;
    m.requestClose();
    EXPECT_EQ(m.shutdownStage(), 0);
    EXPECT_FALSE(QFile::exists(folder.folder() + QStringLiteral("debug.txt")));
    // Resets the shared flag after the test.
    Settings().StartingFlag = 0;
}

// The splash takes no input, yet shows its picture in its own colours: the
// top of the picture is dark blue, which a greyed (disabled) paint turns grey.
TEST(Splash, TakesNoInputAndShowsThePictureUngreyed)
{
    Start_form splash;
    // Input passes through the splash, and it never takes focus.
    EXPECT_TRUE(splash.windowFlags() & Qt::WindowTransparentForInput);
    EXPECT_EQ(splash.focusPolicy(), Qt::NoFocus);
    // grab() renders the widget into a pixmap, taken as it is painted now.
    const QImage shot = splash.grab().toImage();
    ASSERT_FALSE(shot.isNull());
    // The middle of pixel row 2, at the top of the picture.
    const QColor top = shot.pixelColor(shot.width() / 2, 2);
    // A grey pixel has near-equal channels, so blue more than 40 above red shows the picture was
    // painted in its own colours.
    EXPECT_GT(top.blue(), top.red() + 40) << top.name().toStdString();
    // Leaves the shared StartingFlag at 0 after this test, which has no fixture SetUp.
    Settings().StartingFlag = 0;
}

} // namespace
} // namespace mirla::mainwindow
