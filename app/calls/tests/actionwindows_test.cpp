// The two event action windows offscreen: list commands, the edit window's
// kinds and storing, the test run, and what reaches [Actions].
#include "fixture.h"

#include "calls/testing/hungpeer.h"
#include "calls/testing/recordingplatform.h"
#include "calls/runactions.h"
#include "calls/widgets/frmactionsetup.h"

#include "common/inifile.h"
#include "common/settingsio.h"

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <QWindow>

#include <functional>

namespace mirla::calls::testing {
namespace {

using StartRecorder = RecordingPlatform;

// Fixture for the action window tests. A recording platform replaces the real one, so every
// command the windows start is captured instead of run. Each test starts with an empty action
// table.
class ActionWindows : public CallWorld {
protected:
    static void SetUpTestSuite()
    {
        // These are static because QApplication keeps references to argc and argv for as long as
        // it lives.
        static int argc = 1;
        static char name[] = "actionwindows_test";
        static char* argv[] = {name, nullptr};
        // An application object is made only if none exists yet, so one already made in this
        // process is reused.
        if (!qApp)
            new QApplication(argc, argv);
    }
    void SetUp() override
    {
        CallWorld::SetUp();
        // Points the registry variable into the fixture's folder, so anything written there stays
        // inside the test's temporary files.
        qputenv("MIRLA_REGISTRY", (folder.folder() + QStringLiteral("Mirla.reg")).toLocal8Bit());
        // Any exception from setting the language is swallowed, so SetUp still completes.
        try {
            modLanguage::SetLanguage(7);
        } catch (...) { }
        // The table starts empty and the settings count as loaded before any window opens;
        // TearDown resets both.
        Settings().ActionTable.clear();
        Settings().SettingsFileLoaded = true;
        // From here on, commands started by the windows go to rec. Its started list is what the
        // Test button test checks.
        SetActionPlatform(&rec);
    }
    void TearDown() override
    {
        // The window left over from the test is deleted while rec is still installed, so no window
        // carries into the next test.
        if (auto* w = frmActionSetup::Instance())
            delete w;
        SetActionPlatform(nullptr);
        Settings().ActionTable.clear();
        Settings().SettingsFileLoaded = false;
        CallWorld::TearDown();
    }
    // Shows the setup window and caches its lvActions tree in list. selected(), select() and the
    // tests all rely on list, so open() must come first.
    frmActionSetup* open()
    {
        ShowActionSetup();
        frmActionSetup* w = frmActionSetup::Instance();
        list = w->findChild<QTreeWidget*>(QStringLiteral("lvActions"));
        return w;
    }
    // Gives nullptr when no edit window is open, as the empty-list test checks.
    frmEintragAction* edit(frmActionSetup* w) { return w->editWindow(); }
    // Finds a child by object name. It gives nullptr when nothing matches.
    template <typename T> static T* child(QWidget* w, const char* name)
    {
        return w->findChild<T*>(QString::fromLatin1(name));
    }
    // Appends an entry with the given status, kind and first command; the second and third
    // commands stay empty.
    void add(std::int16_t status, std::int16_t typ, const QString& c1)
    {
        Settings().ActionTable.append(ActionEntry{1, status, typ, c1, {}, {}});
    }
    // Gives the 1-based row of the first selected item, or 0 when nothing is selected. Selecting
    // the third row gives 2 + 1 = 3.
    int selected() const
    {
        const auto items = list->selectedItems();
        return items.isEmpty() ? 0 : list->indexOfTopLevelItem(items.front()) + 1;
    }
    void select(int row)
    {
        // Rows are 1-based like selected(); row must lie between 1 and the row count. The item is
        // both selected and made current.
        list->topLevelItem(row - 1)->setSelected(true), list->setCurrentItem(list->topLevelItem(row - 1));
    }
    QString ini(const QString& key) const
    {
        // Reads straight from the [Actions] section of the settings file, so it shows what is on
        // disk rather than the table in memory.
        return mirla::ini::readString(Settings().SettingsFile, QStringLiteral("Actions"), key);
    }
    static void shot(QWidget* w, const char* file)
    {
        const QByteArray dir = qgetenv("MIRLA_SCREENSHOTS");
        // A picture is saved only when MIRLA_SCREENSHOTS names a folder; otherwise nothing is
        // written.
        if (!dir.isEmpty())
            w->grab().save(QString::fromLocal8Bit(dir) + QLatin1Char('/') + QLatin1String(file));
    }

    StartRecorder rec;
    QTreeWidget* list = nullptr;
};

// New and OK put the entry into the list and into the settings file at once,
// as the Delete key takes it out of both: a crash right after costs nothing.
TEST_F(ActionWindows, NewOkAndDeleteReachTheSettingsFileAtOnce)
{
    frmActionSetup* w = open();
    EXPECT_EQ(list->topLevelItemCount(), 0);
    w->mnuNew_Click();
    frmEintragAction* e = edit(w);
    ASSERT_NE(e, nullptr);
    // Status index 3 is shown in the list as "Anruf kommend" and kind index 0 as "Prog. starten
    // norm.". The file stores the same indices as numbers.
    child<QComboBox>(e, "cboStatus")->setCurrentIndex(3);
    child<QComboBox>(e, "cboTyp")->setCurrentIndex(0);
    child<QLineEdit>(e, "txtParameter_0")->setText(QStringLiteral("touch x_%N"));
    QTest::mouseClick(child<QPushButton>(e, "cmdOK"), Qt::LeftButton);
    // Lets work queued by the OK click finish before the list and the file are checked.
    QApplication::processEvents();
    ASSERT_EQ(Settings().ActionCount(), 1);
    ASSERT_EQ(list->topLevelItemCount(), 1);
    EXPECT_EQ(list->topLevelItem(0)->text(0), QStringLiteral("Anruf kommend"));
    EXPECT_EQ(list->topLevelItem(0)->text(1), QStringLiteral("Prog. starten norm."));
    EXPECT_EQ(list->topLevelItem(0)->text(2), QStringLiteral("touch x_%N"));
    EXPECT_EQ(ini(QStringLiteral("Anzahl")), QStringLiteral("1"));
    EXPECT_EQ(ini(QStringLiteral("Action1 Status")), QStringLiteral("3"));
    EXPECT_EQ(ini(QStringLiteral("Action1 Typ")), QStringLiteral("0"));
    EXPECT_EQ(ini(QStringLiteral("Action1 Command")), QStringLiteral("touch x_%N"));

    select(1);
    list->setFocus();
    // The Delete key on the list removes the selected entry and rewrites Anzahl in the file at
    // once.
    QTest::keyClick(list, Qt::Key_Delete);
    EXPECT_EQ(Settings().ActionCount(), 0);
    EXPECT_EQ(ini(QStringLiteral("Anzahl")), QStringLiteral("0"));
    // The window's own values, S_1 and Fenster Width, are only checked after close; the entries
    // were already written before it.
    w->close();
    EXPECT_GE(ini(QStringLiteral("S_1")).toInt(), 900);
    EXPECT_FALSE(ini(QStringLiteral("Fenster Width")).isEmpty());
}

// Every way of closing the edit window closes it and keeps the test number;
// only OK stores the entry.
TEST_F(ActionWindows, EditWindowClosesOnEveryWay)
{
    // One way of closing the edit window, and how many entries must be stored afterwards.
    struct Way {
        const char* name;
        std::function<void(frmEintragAction*)> close;
        int stored;
    };
    const Way ways[] = {
        {"OK", [](frmEintragAction* e) { QTest::mouseClick(child<QPushButton>(e, "cmdOK"), Qt::LeftButton); }, 1},
        {"Cancel", [](frmEintragAction* e) { QTest::mouseClick(child<QPushButton>(e, "cmdCancel"), Qt::LeftButton); },
         0},
        {"Escape", [](frmEintragAction*) { QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape); }, 0},
        {"close box (window manager)", [](frmEintragAction* e) { e->windowHandle()->close(); }, 0},
    };
    frmActionSetup* w = open();
    for (const Way& way : ways) {
        SCOPED_TRACE(way.name);
        // Cleared for each way, so the count checked below holds only this way's entry.
        Settings().ActionTable.clear();
        w->mnuNew_Click();
        // The QPointer turns null when the edit window is destroyed, which the wait below polls
        // for.
        QPointer<frmEintragAction> e = edit(w);
        ASSERT_TRUE(e);
        // The window must be active so that Escape, sent to the focus widget, reaches it.
        ASSERT_TRUE(QTest::qWaitForWindowActive(e));
        child<QComboBox>(e, "cboStatus")->setCurrentIndex(3);
        child<QLineEdit>(e, "txtParameter_0")->setText(QStringLiteral("touch x"));
        // Using the way's name as the test number shows that TestNumber is written for every way,
        // not only for OK.
        child<QLineEdit>(e, "txtTestNumber")->setText(QString::fromLatin1(way.name));
        ASSERT_NE(QApplication::focusWidget(), nullptr);
        way.close(e);
        EXPECT_TRUE(QTest::qWaitFor([&] { return !e; }, 5000));
        EXPECT_EQ(Settings().ActionCount(), way.stored);
        EXPECT_EQ(ini(QStringLiteral("TestNumber")), QString::fromLatin1(way.name));
    }
}

TEST_F(ActionWindows, EmptyListPasteBeforeCopyAndDeleteSelection)
{
    frmActionSetup* w = open();
    // With an empty list, Edit, Copy and Delete change nothing and open no edit window.
    w->mnuEdit_Click();
    w->mnuCopy_Click();
    w->mnuDelete_Click();
    EXPECT_EQ(edit(w), nullptr);
    // Paste with nothing copied inserts a default entry: status "Ruhe", kind "Prog. starten norm."
    // and an empty command.
    w->mnuPaste_Click(); // the empty clipboard entry
    ASSERT_EQ(Settings().ActionCount(), 1);
    EXPECT_EQ(list->topLevelItem(0)->text(0), QStringLiteral("Ruhe"));
    EXPECT_EQ(list->topLevelItem(0)->text(1), QStringLiteral("Prog. starten norm."));
    EXPECT_TRUE(Settings().ActionTable[0].Command.isEmpty());

    Settings().ActionTable.clear();
    add(1, 0, QStringLiteral("a"));
    add(2, 0, QStringLiteral("b"));
    add(3, 0, QStringLiteral("c"));
    // Set_Values refills the list from the table and selects the first row.
    w->Set_Values();
    EXPECT_EQ(selected(), 1);
    select(3);
    w->mnuCopy_Click();
    select(1);
    // Copying row 3 ("c") and pasting before row 1 gives c, a, b, c.
    w->mnuPaste_Click(); // inserts before the selected entry
    QStringList order;
    for (const auto& a : Settings().ActionTable)
        order << a.Command;
    EXPECT_EQ(order, (QStringList{"c", "a", "b", "c"}));
    select(4);
    // Deleting the last of 4 rows leaves 3 rows and selects row 3.
    w->mnuDelete_Click();
    EXPECT_EQ(Settings().ActionCount(), 3);
    EXPECT_EQ(selected(), 3); // the new last item
    // With a single entry left, deleting it leaves no rows and no selection, so selected() gives
    // 0.
    Settings().ActionTable.resize(1);
    w->Set_Values();
    select(1);
    w->mnuDelete_Click();
    EXPECT_EQ(Settings().ActionCount(), 0);
    EXPECT_EQ(selected(), 0);
}

TEST_F(ActionWindows, KindLabelsAndWhatIsStored)
{
    // Kind 3 shows three parameter boxes, labelled Link Topic, Link Item and Kommando, filled from
    // Command, Command2 and Command3.
    add(0, 3, QStringLiteral("Svc|Top"));
    Settings().ActionTable[0].Command2 = QStringLiteral("item");
    Settings().ActionTable[0].Command3 = QStringLiteral("text");
    frmActionSetup* w = open();
    select(1);
    w->mnuEdit_Click();
    frmEintragAction* e = edit(w);
    ASSERT_NE(e, nullptr);
    // Shown so that isVisible reflects the boxes themselves.
    e->show();
    auto label = [&](int i) { return child<QLabel>(e, QStringLiteral("lblParameter_%1").arg(i).toLatin1()); };
    auto box = [&](int i) { return child<QLineEdit>(e, QStringLiteral("txtParameter_%1").arg(i).toLatin1()); };
    EXPECT_EQ(label(0)->text(), QStringLiteral("Link Topic"));
    EXPECT_EQ(label(1)->text(), QStringLiteral("Link Item"));
    EXPECT_EQ(label(2)->text(), QStringLiteral("Kommando"));
    EXPECT_TRUE(box(2)->isVisible());
    EXPECT_EQ(box(1)->text(), QStringLiteral("item"));
    // Kind 4 relabels box 1 as Kommando and hides box 2. Kind 1 then hides box 1 as well.
    child<QComboBox>(e, "cboTyp")->setCurrentIndex(4);
    EXPECT_EQ(label(1)->text(), QStringLiteral("Kommando"));
    EXPECT_FALSE(box(2)->isVisible());
    child<QComboBox>(e, "cboTyp")->setCurrentIndex(1);
    EXPECT_EQ(label(0)->text(), QStringLiteral("Parameter 1"));
    EXPECT_FALSE(box(1)->isVisible());
    // OK under kind 1 empties Command2 and Command3, so text in the hidden boxes is not stored.
    child<QPushButton>(e, "cmdOK")->click();
    EXPECT_EQ(Settings().ActionTable[0].Typ, 1);
    EXPECT_TRUE(Settings().ActionTable[0].Command2.isEmpty());
    EXPECT_TRUE(Settings().ActionTable[0].Command3.isEmpty());
}

TEST_F(ActionWindows, StoredValuesOutsideTheLists)
{
    // Three entries with stored values outside the lists. Opening the window resets status 8 /
    // kind 8 to 0 / 0, shown as "Ruhe". Status 5 shows "nicht verfügbar". Status -1 / kind -2
    // shows empty texts and keeps -1 in the table.
    add(8, 8, QStringLiteral("missing keys"));
    add(5, 2, QStringLiteral("other"));
    add(-1, -2, QStringLiteral("hand-edited"));
    frmActionSetup* w = open();
    EXPECT_EQ(list->topLevelItem(0)->text(0), QStringLiteral("Ruhe"));
    EXPECT_EQ(Settings().ActionTable[0].Status, 0);
    EXPECT_EQ(Settings().ActionTable[0].Typ, 0);
    EXPECT_EQ(list->topLevelItem(1)->text(0), QStringLiteral("nicht verfügbar"));
    EXPECT_EQ(list->topLevelItem(2)->text(0), QString());
    EXPECT_EQ(list->topLevelItem(2)->text(1), QString());
    select(3);
    w->mnuEdit_Click();
    edit(w)->cmdOK_Click(); // no selection in the lists: refused
    EXPECT_EQ(prompt.texts(mirla::testing::ScriptedPrompt::Kind::Message),
              QStringList{QStringLiteral("Ihre Eingabe ist nicht korrekt!")});
    EXPECT_EQ(Settings().ActionTable[2].Status, -1);
    // Saving afterwards writes the reset first entry's status as 0.
    Zadad30::SettingsSave();
    EXPECT_EQ(ini(QStringLiteral("Action1 Status")), QStringLiteral("0"));
}

TEST_F(ActionWindows, TestRunsANewEntryWithTheTestNumberWhichIsKept)
{
    frmActionSetup* w = open();
    w->mnuNew_Click();
    frmEintragAction* e = edit(w);
    child<QComboBox>(e, "cboStatus")->setCurrentIndex(4);
    child<QLineEdit>(e, "txtParameter_0")->setText(QStringLiteral("prog %U1 [%N]"));
    child<QLineEdit>(e, "txtTestNumber")->setText(QStringLiteral("0891234"));
    child<QPushButton>(e, "cmdTest")->click();
    // The recorded line is the command's three parts joined by "|". %U1 became the test number and
    // %N became nothing.
    EXPECT_EQ(rec.started, QStringList{QStringLiteral("prog|0891234|[]")});
    EXPECT_EQ(child<QPlainTextEdit>(e, "txtResult")->toPlainText(), QStringLiteral("Command OK"));
    // Test stores the new entry in the table, but the list is left as it was.
    EXPECT_EQ(Settings().ActionCount(), 1);
    EXPECT_EQ(list->topLevelItemCount(), 0); // a test does not refill the list
    child<QPushButton>(e, "cmdCancel")->click();
    QApplication::processEvents();
    // Cancel after Test keeps the entry. The test number is written to the file and fills the next
    // new edit window.
    EXPECT_EQ(Settings().ActionCount(), 1);
    EXPECT_EQ(ini(QStringLiteral("TestNumber")), QStringLiteral("0891234"));
    w->mnuNew_Click();
    EXPECT_EQ(child<QLineEdit>(edit(w), "txtTestNumber")->text(), QStringLiteral("0891234"));
}

// The Test button with a command to a program that never answers: the
// window and every event run on while the command waits for its answer, and
// a window closed meanwhile takes no answer.
TEST_F(ActionWindows, TestOfACommandToAHungProgramHoldsNothing)
{
    // A private runtime folder holds the hung peer. The old value is put back at the end.
    QTemporaryDir runtime;
    ASSERT_TRUE(runtime.isValid());
    const QByteArray oldRuntime = qgetenv("XDG_RUNTIME_DIR");
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
    HungPeer peer(runtime.path().toStdString(), "Hung.Peer");
    ASSERT_TRUE(peer.ok());
    // The real platform is used here, so the command actually goes to the peer.
    SetActionPlatform(nullptr);
    // Kind 4 with "Hung|Peer" sends Command2; with %U1 replaced by the test number, the peer
    // receives "[Test 0891234]".
    Settings().ActionTable.append(ActionEntry{1, 0, 4, QStringLiteral("Hung|Peer"), QStringLiteral("[Test %U1]"), {}});
    frmActionSetup* w = open();
    select(1);
    w->mnuEdit_Click();
    QPointer<frmEintragAction> e = edit(w);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(e));
    auto* result = child<QPlainTextEdit>(e, "txtResult");
    auto* number = child<QLineEdit>(e, "txtTestNumber");
    number->setText(QStringLiteral("0891234"));

    QElapsedTimer t;
    t.start();
    QTest::mouseClick(child<QPushButton>(e, "cmdTest"), Qt::LeftButton);
    // The click must return within a second, leaving "Test ........ " in the result box while the
    // answer is awaited.
    EXPECT_LT(t.elapsed(), 1000) << "the Test button waited for the answer";
    EXPECT_EQ(result->toPlainText(), QStringLiteral("Test ........ "));
    // A 100 ms timer counts ticks to show that events keep running during the wait.
    int ticks = 0;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [&ticks] { ++ticks; });
    QElapsedTimer ticking;
    ticking.start();
    tick.start(100);
    ASSERT_TRUE(QTest::qWaitFor([&] { return result->toPlainText() != QStringLiteral("Test ........ "); }, 10000));
    const qint64 ms = ticking.elapsed();
    EXPECT_EQ(result->toPlainText().trimmed(), QStringLiteral("DDE: no answer in time"));
    // The result comes only after the command has waited at least 2900 ms.
    EXPECT_GE(t.elapsed(), 2900);
    // A loaded machine runs the timer late, not never.
    EXPECT_GE(ticks, int(ms / 100) / 2) << "events stood still while the command waited, " << ms << " ms";
    EXPECT_EQ(peer.lines(), std::vector<std::string>{"[Test 0891234]"});

    // A second test is started and the window is closed with Escape. After 3500 ms the peer has
    // received both lines, and the closed window took no answer.
    QTest::mouseClick(child<QPushButton>(e, "cmdTest"), Qt::LeftButton);
    e->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(e));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !e || !e->isVisible(); }, 1000));
    QTest::qWait(3500);
    EXPECT_EQ(peer.lines().size(), 2u);
    qputenv("XDG_RUNTIME_DIR", oldRuntime);
}

TEST_F(ActionWindows, Screenshots)
{
    add(3, 0, QStringLiteral("touch x_%N"));
    add(4, 4, QStringLiteral("Mirla|DDE"));
    Settings().ActionTable[1].Command2 = QStringLiteral("[Dial(%N)]");
    frmActionSetup* w = open();
    // The fixed size only affects the screenshots; the row count is checked either way.
    w->resize(720, 320);
    QApplication::processEvents();
    shot(w, "frmActionSetup.png");
    select(2);
    w->mnuEdit_Click();
    QApplication::processEvents();
    shot(edit(w), "frmEintragAction.png");
    EXPECT_EQ(list->topLevelItemCount(), 2);
}

} // namespace
} // namespace mirla::calls::testing
