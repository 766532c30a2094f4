// The main window's calling parts, offscreen, on a real call log and real
// books: the number box's drop, the dial menu by focus, the controls during
// a telephone transfer, the dial MSN, the name label's menu, the carrier
// popup, and the three lists with their toolbar, menu, keys and drags.
#include "calling.h"
#include "frmproviders.h"
#include "mainform.h"
#include "windowslots.h"

#include "calllog/tests/support.h"
#include "calls/currentcall.h"
#include "common/testing/columndrag.h"
#include "common/auxiliary.h"
#include "common/inifile.h"
#include "common/numbers.h"
#include "common/pdb.h"
#include "common/twips.h"
#include "phonebook/phonebooks.h"
#include "mboxprompt.h"
#include "testing/boxanswerer.h"
#include "testing/fakeservices.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDropEvent>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QTabBar>
#include <QTest>
#include <QToolBar>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

namespace mirla::mainwindow {
namespace {

using mirla::testing::ScriptedPrompt;

class Calling : public mirla::calllog::test::CallLogTest {
protected:
    void SetUp() override
    {
        CallLogTest::SetUp();
        mirla::calllog::SetEnvironment({});
        mirla::pdb::SetLibraryFolder(QStringLiteral(MIRLA_BIN_DIR));
        mirla::pdb::Init();
        QDir(folder).mkdir(QStringLiteral("Data"));
        Phonebook::DataPath = folder + QStringLiteral("Data/");
        Phonebook::Phonebooks = std::make_shared<colPhonebook>();
        Settings().StartingFlag = 0;
        Settings().MonitorImTray = 0;
        Settings().DialMSN = 1;
        Settings().NBST = 0;
        ShowProviderSelect = 0;
        Slots() = {};
        Services().phoneLink = &link;
        Services().callHandling = &calls;
        Services().phonebooks = &books;
        Num_module::LastUsedClear();
        main = std::make_unique<Main>();
        Services().mainWindow = main.get();
        modEZGDB::SEZGDB_Open();
    }
    void TearDown() override
    {
        Services() = {};
        main.reset();
        Slots() = {};
        Num_module::LastUsedClear();
        Phonebook::Phonebooks.reset();
        modVorwahlen::ProviderActive() = 0;
        CallLogTest::TearDown();
        mirla::pdb::Exit();
    }

    template <typename T> T* child(const char* name) { return main->findChild<T*>(QString::fromUtf8(name)); }
    QAction* action(const char* name) { return child<QAction>(name); }
    QTreeWidget* list(const char* name) { return child<QTreeWidget>(name); }
    QLineEdit* box() { return child<QLineEdit>("txtNumber"); }
    void selectTab(const char* key)
    {
        auto* bar = child<QTabBar>("tbsTabStripTabs");
        for (int i = 0; i < bar->count(); ++i)
            if (bar->tabData(i).toString() == QLatin1String(key)) {
                if (bar->currentIndex() == i)
                    main->tabStripClick();
                bar->setCurrentIndex(i);
            }
    }
    // The main window with its lists shown, active, on the tab `key`.
    void showOnTab(const char* key)
    {
        main->ShowQuick = 1;
        main->My_width();
        main->show();
        main->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(main.get()));
        selectTab(key);
    }
    // The numbers dialled so far: each dial fails at the missing CTI channel
    // and says so.
    int dials() const
    {
        return int(prompt.texts(ScriptedPrompt::Kind::Message).filter(QStringLiteral("CtiConnect")).size());
    }
    QString lastDialled() const { return mirla::calls::CurrentCall().Number; }
    std::shared_ptr<clsPhonebook> book(const char* key, const char* file)
    {
        auto b = Phonebook::Phonebooks->Add(QString::fromUtf8(key), QString::fromUtf8(file), QString::fromUtf8(key));
        b->dwPHBType = PDB_TYPE_PHB_LIST;
        EXPECT_EQ(b->DBOpen(-1), 0);
        return b;
    }
    void add(clsPhonebook& b, const char* name, const char* number)
    {
        ASSERT_EQ(b.EintragAdd(QString::fromUtf8(name), QStringLiteral("Street 1"), QStringLiteral("10115"),
                               QStringLiteral("Berlin"), QStringLiteral("note"), QString::fromUtf8(number), {}, {}, {}),
                  -1);
    }
    void key(QWidget* w, Qt::Key k, Qt::KeyboardModifiers mods = Qt::NoModifier, const QString& text = {})
    {
        QKeyEvent e(QEvent::KeyPress, k, mods, text);
        QApplication::sendEvent(w, &e);
    }
    QStringList visibleEntries(QMenu* m)
    {
        QStringList out;
        for (QAction* a : m->actions())
            if (a->isVisible())
                out << a->objectName();
        return out;
    }
    QStringList visibleTools()
    {
        QStringList out;
        for (QAction* a : child<QToolBar>("tbToolbar")->actions())
            if (a->isVisible())
                out << a->objectName();
        return out;
    }

    mirla::testing::FakePhoneLink link;
    mirla::testing::FakeCallHandling calls;
    mirla::testing::FakePhonebooks books;
    std::unique_ptr<Main> main;
};

// --- Number box and call controls -------------------------------------------

TEST_F(Calling, DropsOnTheNumberBoxDialAtOnceAndOthersChangeNothing)
{
    struct Case {
        const char* what;
        QByteArray number;
        QString text, picture;
        QString box;
        bool dialled;
    };
    const Case cases[] = {
        {"number format", modClipboard::Encode(QStringLiteral(" 0301 ")), {}, {}, QStringLiteral("0301"), true},
        {"text with blanks", {}, QStringLiteral("  0899 "), {}, QStringLiteral("0899"), true},
        {"both",
         modClipboard::Encode(QStringLiteral("0301")),
         QStringLiteral("0777"),
         {},
         QStringLiteral("0301"),
         true},
        {"picture", {}, {}, QStringLiteral("png"), QStringLiteral("keep"), false},
        {"blank", QByteArray(" \0 \0", 4), {}, {}, QString(), false},
    };
    for (const Case& c : cases) {
        box()->setText(QStringLiteral("keep"));
        QMimeData data;
        if (!c.number.isEmpty())
            data.setData(modClipboard::MimeType(), c.number);
        if (!c.text.isEmpty())
            data.setText(c.text);
        if (!c.picture.isEmpty())
            data.setData(QStringLiteral("image/png"), QByteArray("png"));
        const int before = dials();
        // A drop reaches the widget that accepted the drag's entry.
        QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(box(), &enter);
        EXPECT_EQ(enter.isAccepted(), c.picture.isEmpty()) << c.what;
        QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(box(), &drop);
        EXPECT_EQ(box()->text(), c.box) << c.what;
        EXPECT_EQ(dials() - before, c.dialled ? 1 : 0) << c.what;
        if (c.dialled) {
            EXPECT_EQ(lastDialled(), c.box) << c.what;
        }
    }
}

TEST_F(Calling, DialMenuDialsFromTheControlWithTheFocus)
{
    box()->setText(QStringLiteral("0301"));
    main->M_Wählen_Click(); // nothing has the focus yet
    EXPECT_EQ(dials(), 0);
    box()->setFocus();
    action("M_Wählen")->trigger();
    EXPECT_EQ(dials(), 1);
    EXPECT_EQ(lastDialled(), QStringLiteral("0301"));

    // Enter in an empty box dials nothing.
    box()->clear();
    key(box(), Qt::Key_Return);
    EXPECT_EQ(dials(), 1);

    // The last-used list with a selected row: its number, not the box's.
    Num_module::LastUsedAdd(QStringLiteral("0555"));
    selectTab("LASTUSED");
    QTreeWidget* l = list("lvListView");
    ASSERT_EQ(l->topLevelItemCount(), 2);
    l->setCurrentItem(l->topLevelItem(0));
    l->setFocus();
    main->M_Wählen_Click();
    EXPECT_EQ(dials(), 2);
    EXPECT_EQ(lastDialled(), QStringLiteral("0555"));
}

// A dial by the window's ways while a call is up (Enter in the number box,
// Ctrl+D, a dropped number) leaves that call as it was and is told as a
// refused dial.
TEST_F(Calling, DialWhileACallIsUpLeavesTheCall)
{
    main->show();
    main->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(main.get()));
    auto& call = mirla::calls::CurrentCall();
    call.CallState = 135;
    call.Direction = 1;
    call.Number = QStringLiteral("0301234567");
    call.MSN = QStringLiteral("5551");
    QMimeData data;
    data.setText(QStringLiteral("0456"));
    const std::pair<const char*, std::function<void()>> ways[] = {
        {"Enter", [&] { QTest::keyClick(box(), Qt::Key_Return); }},
        {"Ctrl+D", [&] { QTest::keyClick(box(), Qt::Key_D, Qt::ControlModifier); }},
        {"drop",
         [&] {
             QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
             QApplication::sendEvent(box(), &enter);
             QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
             QApplication::sendEvent(box(), &drop);
         }},
    };
    for (const auto& [what, dial] : ways) {
        box()->setText(QStringLiteral("0123"));
        box()->setFocus();
        prompt.calls.clear();
        dial();
        EXPECT_EQ(prompt.texts(ScriptedPrompt::Kind::Message), QStringList{QStringLiteral("Err: CtiConnect -2")})
            << what;
        EXPECT_EQ(call.CallState.load(), 135) << what;
        EXPECT_EQ(call.Number, QStringLiteral("0301234567")) << what;
        EXPECT_EQ(call.MSN, QStringLiteral("5551")) << what;
        EXPECT_EQ(call.Direction, 1) << what;
    }
    Zadad30::ResetCallInfo();
}

// A number too long for the line, typed or pasted into the number box and
// dialled by Enter, Ctrl+D or the dial button, or dropped onto it: refused
// and told, with what would have gone to the line; the box keeps the number
// as given, and nothing is dialled or remembered. One of 20 characters, the
// outside-line prefix included, is dialled whole.
TEST_F(Calling, ANumberTooLongForTheLineIsRefusedAndStaysInTheBox)
{
    struct Case {
        const char* what;
        const char* number;
        const char* outside; // outside-line prefix, "" when not behind a PBX
        const char* line;    // what goes to the line
        bool refused;
    };
    const Case cases[] = {
        {"twenty digits", "12345678901234567890", "", "12345678901234567890", false},
        {"twenty-one digits", "123456789012345678901", "", "123456789012345678901", true},
        {"twenty-one with separators", "0301-2345/6789-012345678", "", "030123456789012345678", true},
        {"nineteen and the outside line", "0301234567890123456", "0", "00301234567890123456", false},
        {"twenty and the outside line", "03012345678901234567", "0", "003012345678901234567", true},
    };
    ASSERT_FALSE(modLanguage::GetLangString(1450).isEmpty());
    main->show();
    main->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(main.get()));
    const std::pair<const char*, std::function<void(const QString&)>> ways[] = {
        {"typed, Enter",
         [&](const QString& n) {
             box()->clear();
             QTest::keyClicks(box(), n);
             QTest::keyClick(box(), Qt::Key_Return);
         }},
        {"pasted, Ctrl+D",
         [&](const QString& n) {
             QApplication::clipboard()->setText(n);
             box()->clear();
             QTest::keyClick(box(), Qt::Key_V, Qt::ControlModifier);
             QTest::keyClick(box(), Qt::Key_D, Qt::ControlModifier);
         }},
        {"typed, dial button",
         [&](const QString& n) {
             box()->clear();
             QTest::keyClicks(box(), n);
             QWidget* button = main->findChild<QWidget*>(QStringLiteral("DIAL"));
             ASSERT_NE(button, nullptr);
             QTest::mouseClick(button, Qt::LeftButton);
         }},
        {"dropped",
         [&](const QString& n) {
             QMimeData data;
             data.setText(n);
             QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
             QApplication::sendEvent(box(), &enter);
             QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
             QApplication::sendEvent(box(), &drop);
         }},
    };
    for (const Case& c : cases) {
        Settings().NBST = *c.outside ? 1 : 0;
        Settings().Prefix = QString::fromLatin1(c.outside);
        const QString line = QString::fromLatin1(c.line);
        for (const auto& [how, dial] : ways) {
            SCOPED_TRACE(std::string(c.what) + ", " + how);
            Zadad30::ResetCallInfo();
            Num_module::LastUsedClear();
            box()->setFocus();
            prompt.calls.clear();
            dial(QString::fromLatin1(c.number));
            const QStringList told = prompt.texts(ScriptedPrompt::Kind::Message);
            EXPECT_EQ(box()->text(), QString::fromLatin1(c.number));
            if (c.refused) {
                EXPECT_EQ(told, QStringList{modLanguage::GetLangString(1450) + QLatin1Char('\n') + line});
                EXPECT_TRUE(lastDialled().isEmpty());
                EXPECT_TRUE(Num_module::LastUsedList().isEmpty());
            } else {
                // Dialled: it fails only at the missing CTI channel.
                EXPECT_EQ(told, QStringList{QStringLiteral("Err: CtiConnect -1")});
                EXPECT_EQ(lastDialled(), line.mid(int(std::strlen(c.outside))));
            }
        }
    }
    Settings().NBST = 0;
    Settings().Prefix.clear();
}

TEST_F(Calling, ControlsDuringATelephoneTransfer)
{
    QAction* answerAb = child<QToolBar>("tbrBigButtons")->findChild<QAction*>(QStringLiteral("ANSWERAB"));
    ASSERT_NE(answerAb, nullptr);
    answerAb->setEnabled(false);
    auto enabled = [&] {
        QStringList on;
        for (const char* k : {"DIAL", "HANGUP", "ANSWER"})
            if (child<QToolBar>("tbrBigButtons")->findChild<QAction*>(QLatin1String(k))->isEnabled())
                on << QLatin1String(k);
        for (const char* m : {"M_Wählen", "M_Auflegen"})
            if (action(m)->isEnabled())
                on << QString::fromUtf8(m);
        if (box()->isEnabled())
            on << QStringLiteral("txtNumber");
        return on;
    };
    const QStringList all = {"DIAL", "HANGUP", "ANSWER", "M_Wählen", "M_Auflegen", "txtNumber"};
    // The state has not changed yet: nothing happens.
    main->Me_EnableDisableDial();
    EXPECT_FALSE(main->focusRequested());

    link.state = 1;
    main->Me_EnableDisableDial();
    EXPECT_EQ(enabled(), QStringList());
    EXPECT_FALSE(answerAb->isEnabled());

    // Back to idle with the phonebook window loaded: enabled, no focus, but
    // the request is set.
    Slots().frmPhone.loaded = [] { return true; };
    link.state = 0;
    main->Me_EnableDisableDial();
    EXPECT_EQ(enabled(), all);
    EXPECT_FALSE(answerAb->isEnabled());
    EXPECT_NE(main->focusWidget(), box());
    EXPECT_TRUE(main->focusRequested());

    Slots().frmPhone.loaded = nullptr;
    link.state = 2;
    main->Me_EnableDisableDial();
    link.state = 0;
    main->Me_EnableDisableDial();
    EXPECT_EQ(main->focusWidget(), box());
}

TEST_F(Calling, DialMsnOutsideOneToFiveChangesNothing)
{
    auto ticked = [&] {
        QList<int> on;
        for (int i = 1; i <= 5; ++i)
            if (action(qPrintable(QStringLiteral("mnuZadadUseMSNA_%1").arg(i)))->isChecked())
                on << i;
        return on;
    };
    Settings().DialMSN = 0;
    main->useDialMsn(0);
    main->useDialMsn(7);
    EXPECT_EQ(ticked(), QList<int>());
    EXPECT_EQ(Settings().DialMSN, 0);
    main->useDialMsn(3);
    EXPECT_EQ(ticked(), QList<int>({3}));
    EXPECT_EQ(Settings().DialMSN, 3);
    EXPECT_TRUE(child<QToolBar>("tbMSNSelect")->actions()[2]->isChecked());
    EXPECT_TRUE(child<QToolBar>("tbMSNSelect")
                    ->actions()[0]
                    ->toolTip()
                    .startsWith(modLanguage::GetLangString(3118) + QStringLiteral(": ")));
    main->useDialMsn(7);
    EXPECT_EQ(ticked(), QList<int>({3}));
    EXPECT_EQ(Settings().DialMSN, 3);
}

TEST_F(Calling, NameLabelMenuNotUnderTheHourglass)
{
    main->show();
    auto* menu = child<QMenu>("M_Main_Kontext");
    ASSERT_NE(menu, nullptr);
    main->setCursor(Qt::WaitCursor);
    main->lblName_MouseDown(Qt::RightButton, QPoint(100, 100));
    EXPECT_FALSE(menu->isVisible());
    main->unsetCursor();
    main->lblName_MouseDown(Qt::LeftButton, QPoint(100, 100));
    EXPECT_FALSE(menu->isVisible());
    main->lblName_MouseDown(Qt::RightButton, QPoint(100, 100));
    EXPECT_TRUE(menu->isVisible());
    menu->hide();

    // "Dial the shown number" puts it into the box and dials it.
    mirla::calls::CurrentNumber() = QStringLiteral("0891234");
    action("M_DialCurrentNumber")->trigger();
    EXPECT_EQ(box()->text(), QStringLiteral("0891234"));
    EXPECT_EQ(lastDialled(), QStringLiteral("0891234"));
}

// --- Carrier popup ----------------------------------------------------------

TEST_F(Calling, CarrierPopupTakesTheRowUnderTheCursor)
{
    auto macro = book("MACRO", "Macros.dbf");
    add(*macro, "Teleglobe", "01010");
    add(*macro, "Telekom", "01033");
    modVorwahlen::ProviderActive() = 1;
    modVorwahlen::LastProviders() = {};
    main->show();
    action("mnuZadadSelProvider")->trigger();
    EXPECT_EQ(ShowProviderSelect, 1);
    frmProviders* popup = main->providerPopup();
    ASSERT_TRUE(popup->isVisible());
    auto* label = child<QLabel>("cmdProvider");
    EXPECT_TRUE(label->isVisible());
    EXPECT_EQ(popup->lastRow(), 7);

    // Enter before any row was highlighted takes nothing.
    QTest::keyClick(popup, Qt::Key_Return);
    EXPECT_FALSE(popup->isVisible());
    EXPECT_EQ(label->text(), QStringLiteral("---"));
    EXPECT_EQ(popup->cursorRow(), 1);

    main->cmdProvider_MouseDown(QPoint(2, 2));
    QTest::keyClick(popup, Qt::Key_End);
    EXPECT_EQ(popup->cursorRow(), 7);
    EXPECT_EQ(popup->rowLabel(7)->palette().color(QPalette::Window),
              QGuiApplication::palette().color(QPalette::Highlight));
    EXPECT_EQ(popup->rowLabel(1)->palette().color(QPalette::Window),
              QGuiApplication::palette().color(QPalette::Button));
    QTest::keyClick(popup, Qt::Key_PageDown);
    EXPECT_EQ(popup->cursorRow(), 7);
    const QString last = popup->rowLabel(7)->text();
    QTest::keyClick(popup, Qt::Key_Return);
    EXPECT_EQ(label->text(), last);
    EXPECT_EQ(modVorwahlen::LastProviders()[3], last);
    EXPECT_NE(label->property("Tag").toString(), QStringLiteral("0"));

    // The taken carrier now heads the fixed rows; "---" takes it off.
    main->cmdProvider_MouseDown(QPoint(2, 2));
    EXPECT_EQ(popup->rowLabel(2)->text(), last);
    QTest::keyClick(popup, Qt::Key_Home);
    QTest::keyClick(popup, Qt::Key_Return);
    EXPECT_EQ(label->text(), QStringLiteral("---"));
    EXPECT_EQ(label->property("Tag").toString(), QStringLiteral("0"));

    // A deleted carrier's row is gone at the next opening.
    macro->EintragRemoveAll();
    main->cmdProvider_MouseDown(QPoint(2, 2));
    EXPECT_EQ(popup->lastRow(), 6);
    EXPECT_EQ(popup->rowLabel(7), nullptr);
    QTest::keyClick(popup, Qt::Key_End);
    QTest::keyClick(popup, Qt::Key_Return);
    EXPECT_EQ(label->text(), QStringLiteral("---"));
    EXPECT_EQ(modVorwahlen::LastProviders()[3], last);
    EXPECT_EQ(modVorwahlen::LastProviders()[2], QString());
}

// --- Lists ------------------------------------------------------------------

TEST_F(Calling, TabsSwitchToolbarMenuAndStoreColumnWidths)
{
    main->InitCallList();
    struct Case {
        const char* tab;
        QStringList tools;
        int columns;
    };
    const Case cases[] = {{"LOG", {"GOTOBOOK", "MARKREAD", "MARKALLREAD", "SEPSOUND", "PLAY"}, 4},
                          {"LASTUSED", {"GOTOBOOK", "DELETE"}, 2},
                          {"QUICK", {"GOTOBOOK"}, 6}};
    auto* menu = child<QMenu>("mnuKontext");
    for (const Case& c : cases) {
        selectTab(c.tab);
        EXPECT_EQ(visibleTools(), c.tools) << c.tab;
        const bool log = QLatin1String(c.tab) == QLatin1String("LOG");
        QTreeWidget* shown = list(log ? "lvListAnrufe" : "lvListView");
        EXPECT_EQ(shown->columnCount(), c.columns) << c.tab;
        EXPECT_FALSE(list(log ? "lvListView" : "lvListAnrufe")->isVisibleTo(main.get())) << c.tab;
        main->ShowContextMenu(QPoint(10, 10));
        EXPECT_EQ(visibleEntries(menu), ViewForTab(QLatin1String(c.tab)).menu) << c.tab;
        menu->hide();
    }

    // QUICK -> LOG -> LASTUSED stores the quick-dial widths on reaching
    // LASTUSED; without keys every column is 700 twips, or as wide as its
    // whole title needs ("Beschreibung" does), or, for the name and the
    // number, as a whole number needs.
    const QString ini = Settings().SettingsFile;
    QFile::remove(ini);
    Main fresh;
    auto* bar = fresh.findChild<QTabBar*>(QStringLiteral("tbsTabStripTabs"));
    fresh.tabStripClick();
    auto* view = fresh.findChild<QTreeWidget*>(QStringLiteral("lvListView"));
    const QFontMetrics titles(view->header()->font());
    for (int k = 0; k < 6; ++k) {
        const int size = view->header()->sectionSize(k);
        EXPECT_GE(size, mirla::twips::toPixels(700)) << k;
        EXPECT_GT(size, titles.horizontalAdvance(view->headerItem()->text(k))) << k;
    }
    const int named = view->header()->sectionSize(0);
    EXPECT_GT(named, mirla::twips::toPixels(700));
    const int described = view->header()->sectionSize(5);
    EXPECT_GT(described, mirla::twips::toPixels(700));
    mirla::testing::DragColumnTo(view, 1, 120);
    bar->setCurrentIndex(1);
    EXPECT_EQ(mirla::ini::readString(ini, QStringLiteral("Main"), QStringLiteral("SQUICK1")), QString());
    bar->setCurrentIndex(2);
    QStringList stored;
    for (int k = 1; k <= 6; ++k)
        stored << mirla::ini::readString(ini, QStringLiteral("Main"), QStringLiteral("SQUICK%1").arg(k));
    EXPECT_EQ(stored.mid(0, 2), QStringList({QString::number(mirla::twips::fromPixels(named)), "1800"}));
    EXPECT_EQ(stored[5], QString::number(mirla::twips::fromPixels(described)));
    bar->setCurrentIndex(0);
    EXPECT_EQ(view->header()->sectionSize(1), 120);
}

TEST_F(Calling, QuickDialRowIsCurrentButNotSelectedAfterTheFill)
{
    auto quick = book("QUICK", "Quick.dbf");
    add(*quick, "Anna", "0301111");
    add(*quick, "Bert", "0302222");
    add(*quick, "Carl", "0303333");
    selectTab("QUICK");
    QTreeWidget* l = list("lvListView");
    ASSERT_EQ(l->topLevelItemCount(), 3);
    ASSERT_NE(l->currentItem(), nullptr);
    EXPECT_FALSE(l->currentItem()->isSelected());
    EXPECT_EQ(main->GetSelectedNumber(), QString());
    const QString first = l->topLevelItem(0)->text(1);

    // "d" and the phonebook jump do nothing; Ctrl+C already copies.
    key(l, Qt::Key_D, Qt::NoModifier, QStringLiteral("d"));
    key(l, Qt::Key_P, Qt::NoModifier, QStringLiteral("p"));
    EXPECT_EQ(dials(), 0);
    EXPECT_TRUE(books.shown.isEmpty());
    QApplication::clipboard()->setText(QStringLiteral("before"));
    key(l, Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier, QStringLiteral("C"));
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("before"));
    key(l, Qt::Key_C, Qt::ControlModifier, QStringLiteral("c"));
    EXPECT_EQ(QApplication::clipboard()->text(), first);

    // Type-ahead moves to the row; "d" then dials it.
    key(l, Qt::Key_C, Qt::NoModifier, QStringLiteral("C"));
    ASSERT_EQ(l->currentItem()->text(0), QStringLiteral("Carl"));
    EXPECT_EQ(main->GetSelectedNumber(), QStringLiteral("0303333"));
    key(l, Qt::Key_D, Qt::NoModifier, QStringLiteral("d"));
    EXPECT_EQ(dials(), 1);
    EXPECT_EQ(lastDialled(), QStringLiteral("0303333"));
    EXPECT_EQ(box()->text(), QStringLiteral("0303333"));
    // Upper case does not act; Enter does nothing of its own.
    key(l, Qt::Key_Return);
    key(l, Qt::Key_D, Qt::ShiftModifier, QStringLiteral("D"));
    EXPECT_EQ(dials(), 1);

    // The drag carries the entry's dialable number in both formats.
    std::unique_ptr<QMimeData> data(main->listDragData(l));
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->data(modClipboard::MimeType()), modClipboard::Encode(QStringLiteral("0303333")));
    EXPECT_EQ(data->text(), QStringLiteral("0303333"));
}

// Another program removes the quick-dial entry above the one the user
// clicked: the list follows the book, and "d" dials the entry clicked, not
// the one that moved into its row.
TEST_F(Calling, TheClickedQuickDialEntryStaysChosenWhenTheBookChanges)
{
    auto quick = book("QUICK", "Quick.dbf");
    add(*quick, "Anna", "0301111");
    add(*quick, "Bert", "0302222");
    add(*quick, "Carl", "0303333");
    ASSERT_NO_FATAL_FAILURE(showOnTab("QUICK"));
    QTreeWidget* l = list("lvListView");
    ASSERT_EQ(l->topLevelItemCount(), 3);
    QTest::mouseClick(l->viewport(), Qt::LeftButton, {}, l->visualItemRect(l->topLevelItem(1)).center());
    ASSERT_EQ(main->GetSelectedNumber(), QStringLiteral("0302222"));

    // Anna's record marked deleted in the file, as another program does.
    {
        QFile f(folder + QStringLiteral("Data/Quick.dbf"));
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        const QByteArray head = f.read(12);
        ASSERT_EQ(head.size(), 12);
        ASSERT_TRUE(f.seek(quint8(head[8]) | quint8(head[9]) << 8));
        ASSERT_EQ(f.write("*"), 1);
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return l->topLevelItemCount() == 2; }, 20000));
    EXPECT_EQ(main->GetSelectedNumber(), QStringLiteral("0302222"));
    QTest::keyClick(l, Qt::Key_D);
    EXPECT_EQ(dials(), 1);
    EXPECT_EQ(lastDialled(), QStringLiteral("0302222"));
}

TEST_F(Calling, LastUsedRowsAreRemovedWithoutAQuestion)
{
    for (const char* n : {"0301", "0302", "0303"})
        Num_module::LastUsedAdd(QString::fromUtf8(n));
    selectTab("LASTUSED");
    QTreeWidget* l = list("lvListView");
    ASSERT_EQ(l->topLevelItemCount(), 3);
    l->setCurrentItem(l->topLevelItem(1));
    std::unique_ptr<QMimeData> data(main->listDragData(l));
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(modClipboard::Decode(data->data(modClipboard::MimeType())), QStringLiteral("0302"));
    EXPECT_EQ(data->text(), QStringLiteral("0302"));
    key(l, Qt::Key_Delete);
    EXPECT_EQ(Num_module::LastUsedList(), QStringList({"0303", "0301"}));
    EXPECT_EQ(l->topLevelItemCount(), 2);
    EXPECT_TRUE(prompt.calls.isEmpty());

    // A double click dials the row; the list then shows it on top.
    main->ShowQuick = 1;
    main->My_width();
    main->show();
    QApplication::processEvents();
    const QRect second = l->visualItemRect(l->topLevelItem(1));
    ASSERT_TRUE(second.isValid());
    QTest::mouseClick(l->viewport(), Qt::LeftButton, {}, second.center());
    QTest::mouseDClick(l->viewport(), Qt::LeftButton, {}, second.center());
    QApplication::processEvents();
    EXPECT_EQ(dials(), 1);
    EXPECT_EQ(lastDialled(), QStringLiteral("0301"));
    EXPECT_EQ(Num_module::LastUsedList(), QStringList({"0301", "0303"}));
    EXPECT_EQ(l->topLevelItem(0)->text(1), QStringLiteral("0301"));
}

class CallList : public Calling {
protected:
    void SetUp() override
    {
        Calling::SetUp();
        const double today = modEZGDB::Today();
        QDir(folder).mkdir(QStringLiteral("sound"));
        recording = folder + QStringLiteral("sound/rec1.wav");
        QFile f(recording);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("RIFF");
        f.close();
        calls.soundFolder = folder + QStringLiteral("sound/");
        // Records are numbered in the order they are appended.
        ASSERT_EQ(addCall(today - 1 + 0.5, 1, "0301111", "111", 16, 60, 0, "rec1.wav"), 0);
        ASSERT_EQ(addCall(today - 1 + 0.6, 1, "0302222", "111", 134, 0), 0);
        ASSERT_EQ(addCall(today - 1 + 0.7, 1, "0303333", "111", 16, 60), 0); // answered, no recording
        ASSERT_EQ(addCall(today - 1 + 0.8, 1, "", "111", 134, 0), 0);
        recorded = 1;
        missed = 2;
        external = 4;
        main->InitCallList();
        selectTab("LOG");
    }
    QTreeWidgetItem* row(std::int32_t record)
    {
        QTreeWidget* l = list("lvListAnrufe");
        for (int i = 0; i < l->topLevelItemCount(); ++i)
            if (l->topLevelItem(i)->data(0, Qt::UserRole).toInt() == record)
                return l->topLevelItem(i);
        return nullptr;
    }
    void pick(std::int32_t record)
    {
        QTreeWidgetItem* r = row(record);
        ASSERT_NE(r, nullptr);
        list("lvListAnrufe")->setCurrentItem(r);
    }
    QString recording;
    std::int32_t recorded = 0, missed = 0, external = 0;
};

TEST_F(CallList, NewCallsWithTheirPicturesAndTheNumberTest)
{
    QTreeWidget* l = list("lvListAnrufe");
    ASSERT_EQ(l->topLevelItemCount(), 3);
    // Newest first, the first row selected.
    EXPECT_EQ(l->topLevelItem(0)->data(0, Qt::UserRole).toInt(), external);
    EXPECT_TRUE(l->topLevelItem(0)->isSelected());
    EXPECT_EQ(row(recorded)->data(0, Qt::UserRole + 1).toString(), QStringLiteral("S10"));
    EXPECT_EQ(row(missed)->data(0, Qt::UserRole + 1).toString(), QStringLiteral("S00"));
    EXPECT_FALSE(row(recorded)->icon(0).isNull());
    EXPECT_EQ(row(external)->text(3), QStringLiteral("extern"));

    EXPECT_TRUE(modEZGDB::SEZGDB_HasNummer(recorded));
    EXPECT_FALSE(modEZGDB::SEZGDB_HasNummer(external));
    EXPECT_FALSE(modEZGDB::SEZGDB_HasNummer(999));
    modEZGDB::SEZGDB_Exit();
    EXPECT_FALSE(modEZGDB::SEZGDB_HasNummer(recorded));
}

TEST_F(CallList, ACallWithoutNumberIsNeitherDialledNorShownButDraggedAsText)
{
    QTreeWidget* l = list("lvListAnrufe");
    pick(external);
    l->setFocus();
    key(l, Qt::Key_D, Qt::NoModifier, QStringLiteral("d"));
    main->M_Wählen_Click();
    main->mnuKontextwählen_Click();
    key(l, Qt::Key_P, Qt::NoModifier, QStringLiteral("p"));
    EXPECT_EQ(dials(), 0);
    EXPECT_TRUE(books.shown.isEmpty());
    std::unique_ptr<QMimeData> data(main->listDragData(l));
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->text(), QStringLiteral("extern"));
    EXPECT_FALSE(data->hasFormat(modClipboard::MimeType()));

    // A call with a number: Ctrl+D dials it with the area code in front.
    books.names.insert(QStringLiteral("0302222"), QStringLiteral("Bert"));
    pick(missed);
    main->M_Wählen_Click();
    EXPECT_EQ(dials(), 1);
    EXPECT_EQ(lastDialled(), QStringLiteral("0302222"));
    key(l, Qt::Key_P, Qt::NoModifier, QStringLiteral("p"));
    EXPECT_EQ(books.shown, QStringList({"0302222"}));
    // Typed characters other than the three letters are swallowed, and
    // Delete does nothing here.
    key(l, Qt::Key_0, Qt::NoModifier, QStringLiteral("0"));
    key(l, Qt::Key_Delete);
    EXPECT_EQ(l->currentItem(), row(missed));
    EXPECT_EQ(l->topLevelItemCount(), 3);
    key(l, Qt::Key_C, Qt::ControlModifier, QStringLiteral("c"));
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("0302222"));
}

// The call log put back by a rename while the list shows it, the file there
// now holding other calls under the same record numbers: marking a row read
// and dragging it act on nothing and say so, and the list shows the calls
// there now.
TEST_F(CallList, RowsOfACallLogPutBackActOnNothingAndSaySo)
{
    const QString keep = folder + QStringLiteral("keep.dbf"), other = folder + QStringLiteral("other.dbf");
    const double today = modEZGDB::Today();
    modEZGDB::SEZGDB_Exit();
    ASSERT_TRUE(QFile::rename(tablePath(), keep));
    QDir(folder + QStringLiteral("Log")).removeRecursively();
    modEZGDB::SEZGDB_Open();
    for (int i = 0; i < 4; ++i)
        ASSERT_EQ(addCall(today - 1 + 0.5 + 0.1 * i, 1, QByteArray("030888" + QByteArray::number(i + 1)).constData(),
                          "111", 134, 0),
                  0);
    modEZGDB::SEZGDB_Exit();
    ASSERT_TRUE(QFile::rename(tablePath(), other));
    ASSERT_TRUE(QFile::rename(keep, tablePath()));
    modEZGDB::SEZGDB_Open();
    QTreeWidget* l = list("lvListAnrufe");
    ASSERT_EQ(row(missed)->text(3), QStringLiteral("0302222"));
    // Each round puts the other file back: the rows shown are the last one's.
    QString putBack = other, shownBefore = QStringLiteral("0302222"), shownAfter = QStringLiteral("0308882");
    for (const char* command : {"drag", "mark read"}) {
        SCOPED_TRACE(command);
        ASSERT_TRUE(QFile::copy(tablePath(), keep));
        ASSERT_EQ(::rename(QFile::encodeName(putBack).constData(), QFile::encodeName(tablePath()).constData()), 0);
        prompt.calls.clear();
        pick(l->topLevelItem(1)->data(0, Qt::UserRole).toInt());
        ASSERT_EQ(l->currentItem()->text(3).left(6), shownBefore.left(6));
        if (QLatin1String(command) == QLatin1String("drag")) {
            std::unique_ptr<QMimeData> data(main->listDragData(l));
            EXPECT_EQ(data, nullptr);
        } else {
            l->setFocus();
            key(l, Qt::Key_M, Qt::NoModifier, QStringLiteral("m"));
        }
        EXPECT_TRUE(prompt.texts(ScriptedPrompt::Kind::Message).contains(modLanguage::GetLangString(1386)));
        // Every call of the file there now is still new.
        for (const auto& r : readTable()) {
            EXPECT_EQ(r.num("NEW"), 1) << r.text("RUFNUMMER").toStdString();
        }
        QStringList shown;
        for (int i = 0; i < l->topLevelItemCount(); ++i)
            shown << l->topLevelItem(i)->text(3);
        EXPECT_FALSE(shown.contains(shownBefore));
        EXPECT_TRUE(shown.contains(shownAfter));
        putBack = keep + QStringLiteral(".next");
        ASSERT_TRUE(QFile::rename(keep, putBack));
        std::swap(shownBefore, shownAfter);
    }
}

TEST_F(CallList, PlayingMarkingAndDeleting)
{
    QTreeWidget* l = list("lvListAnrufe");
    QAction* play = action("mnuKontextPlayAnsage");
    pick(missed);
    EXPECT_FALSE(play->isEnabled());
    main->tbToolBar_ButtonClick(QStringLiteral("PLAY"));
    EXPECT_EQ(calls.playWindows, 0);
    pick(recorded);
    EXPECT_TRUE(play->isEnabled());
    emit l->itemDoubleClicked(row(recorded), 0);
    EXPECT_EQ(calls.playWindows, 1);

    // Mark read with "m": the call leaves the list.
    pick(missed);
    key(l, Qt::Key_M, Qt::NoModifier, QStringLiteral("m"));
    EXPECT_EQ(row(missed), nullptr);
    EXPECT_EQ(l->topLevelItemCount(), 2);

    // The questions, each answered No then Yes.
    prompt.answers = {PromptResult::No};
    main->mnuKontextGelesenAll_Click();
    EXPECT_EQ(l->topLevelItemCount(), 2);
    EXPECT_EQ(prompt.calls.last().text, modLanguage::GetLangString(3135));

    prompt.answers = {PromptResult::No, PromptResult::Yes};
    main->mnuKontextDeleteSoundAll_Click();
    EXPECT_TRUE(QFile::exists(recording));
    main->mnuKontextDeleteSoundAll_Click();
    EXPECT_EQ(prompt.calls.last().text, modLanguage::GetLangString(3136));
    EXPECT_FALSE(QFile::exists(recording));
    // The answered call with a recording drops out; the missed one stays.
    EXPECT_EQ(row(recorded), nullptr);
    ASSERT_EQ(l->topLevelItemCount(), 1);
    EXPECT_EQ(row(external)->data(0, Qt::UserRole + 1).toString(), QStringLiteral("S00"));

    // Deleting every recording and marking read asks about deleting.
    prompt.answers = {PromptResult::No};
    main->mnuKontextMarkandDeleteAll_Click();
    EXPECT_EQ(prompt.calls.last().text, modLanguage::GetLangString(3136));
    EXPECT_EQ(l->topLevelItemCount(), 1);
    prompt.answers = {PromptResult::Yes};
    main->mnuKontextMarkandDeleteAll_Click();
    EXPECT_EQ(l->topLevelItemCount(), 0);
}

TEST_F(CallList, MarkingAllReadEmptiesTheListAndKeepsTheRecordings)
{
    prompt.answers = {PromptResult::Yes};
    main->tbToolBar_ButtonClick(QStringLiteral("MARKALLREAD"));
    EXPECT_EQ(list("lvListAnrufe")->topLevelItemCount(), 0);
    EXPECT_TRUE(QFile::exists(recording));
    // Only the listed calls are marked; the answered one was not listed.
    const auto rows = readTable();
    ASSERT_EQ(rows.size(), 4u);
    QList<double> seen;
    for (const auto& r : rows)
        seen << r.num("NEW");
    EXPECT_EQ(seen, QList<double>({0, 0, 1, 0}));
    // On another tab the entry does nothing and asks nothing.
    selectTab("QUICK");
    const auto asked = prompt.calls.size();
    main->mnuKontextGelesenAll_Click();
    EXPECT_EQ(prompt.calls.size(), asked);
}

TEST_F(CallList, AnIncomingCallReloadsTheListOnlyOnTheLogTab)
{
    QTreeWidget* l = list("lvListAnrufe");
    ASSERT_EQ(l->topLevelItemCount(), 3);
    selectTab("QUICK");
    addCall(modEZGDB::Today() + 0.1, 1, "0304444", "111", 134, 0);
    main->refreshCallList();
    EXPECT_EQ(l->topLevelItemCount(), 3);
    selectTab("LOG");
    EXPECT_EQ(l->topLevelItemCount(), 4);
    addCall(modEZGDB::Today() + 0.2, 1, "0305555", "111", 134, 0);
    main->refreshCallList();
    EXPECT_EQ(l->topLevelItemCount(), 5);
}

// Calls end while the user works in the list (the list follows the call
// log): a question about every listed call acts on the calls listed when
// it was asked, and Yes deletes their messages, not the message of a call
// that came while the box stood; No, Escape and the close box delete
// none. The row the user chose keeps the mark: "m" marks that call read,
// not the new one on top.
TEST_F(CallList, CommandsActOnTheCallsChosenWhileCallsEnd)
{
    using mirla::testing::BoxAnswerer;
    using Answer = BoxAnswerer::Answer;
    ASSERT_NO_FATAL_FAILURE(showOnTab("LOG"));
    QTreeWidget* l = list("lvListAnrufe");
    ASSERT_EQ(l->topLevelItemCount(), 3);
    MboxPrompt boxes;
    setPrompt(&boxes);
    int ended = 0;
    // A missed call with a message ends; true once the list shows it.
    const auto aCallEnds = [&] {
        ++ended;
        const QByteArray file = "new" + QByteArray::number(ended) + ".wav";
        QFile f(folder + QStringLiteral("sound/") + QString::fromLatin1(file));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        const int before = l->topLevelItemCount();
        EXPECT_EQ(addCall(modEZGDB::Today() + 0.01 * ended, 1,
                          QByteArray("030900" + QByteArray::number(ended)).constData(), "111", 134, 0, 0,
                          file.constData()),
                  0);
        return QTest::qWaitFor([&] { return l->topLevelItemCount() == before + 1; }, 20000);
    };
    const auto message = [&](int n) { return folder + QStringLiteral("sound/new%1.wav").arg(n); };

    // The row clicked keeps the mark when a call ends.
    const QRect missedRow = l->visualItemRect(row(missed));
    ASSERT_TRUE(missedRow.isValid());
    QTest::mouseClick(l->viewport(), Qt::LeftButton, {}, missedRow.center());
    ASSERT_TRUE(aCallEnds());
    QTest::keyClick(l, Qt::Key_M);
    for (const auto& r : readTable()) {
        EXPECT_EQ(r.num("NEW"), r.text("RUFNUMMER") == QLatin1String("0302222") ? 0 : 1)
            << r.text("RUFNUMMER").toStdString();
    }

    for (const Answer answer : {Answer::No, Answer::Escape, Answer::CloseBox, Answer::Yes}) {
        SCOPED_TRACE(static_cast<int>(answer));
        bool followed = false;
        BoxAnswerer answers([&](mboxfrm* box, int n) {
            if (n == 0)
                followed = aCallEnds();
            BoxAnswerer::give(box, answer);
        });
        const QRect at = l->visualItemRect(l->topLevelItem(0));
        QTest::mouseClick(l->viewport(), Qt::LeftButton, {}, at.center());
        QTest::mouseClick(l->viewport(), Qt::RightButton, {}, at.center());
        auto* menu = child<QMenu>("mnuKontext");
        ASSERT_TRUE(menu->isVisible());
        QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(action("mnuKontextDeleteSoundAll")).center());
        QApplication::processEvents();
        EXPECT_TRUE(followed);
        const bool yes = answer == Answer::Yes;
        EXPECT_EQ(QFile::exists(recording), !yes);
        // The calls listed when asked lose their messages on Yes; the one
        // that came while the box stood keeps its message.
        for (int n = 1; n < ended; ++n)
            EXPECT_EQ(QFile::exists(message(n)), !yes) << n;
        EXPECT_TRUE(QFile::exists(message(ended)));
    }
    setPrompt(&prompt);
}

// A missed call that left a message: once the message is deleted from its
// row, the row still names its call. "d" dials it, and deleting every
// message and marking read marks it read, with nothing told.
TEST_F(CallList, ARowWhoseRecordingWasDeletedStillActsOnItsCall)
{
    QFile f(folder + QStringLiteral("sound/rec2.wav"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    ASSERT_EQ(addCall(modEZGDB::Today() - 1 + 0.9, 1, "0306666", "111", 134, 0, 0, "rec2.wav"), 0);
    const std::int32_t message = 5;
    ASSERT_NO_FATAL_FAILURE(showOnTab("LOG"));
    QTreeWidget* l = list("lvListAnrufe");
    ASSERT_NE(row(message), nullptr);
    const auto clickRow = [&](Qt::MouseButton button) {
        const QRect at = l->visualItemRect(row(message));
        ASSERT_TRUE(at.isValid());
        QTest::mouseClick(l->viewport(), button, {}, at.center());
    };
    const auto fromMenu = [&](const char* name) {
        clickRow(Qt::LeftButton);
        clickRow(Qt::RightButton);
        auto* menu = child<QMenu>("mnuKontext");
        ASSERT_TRUE(menu->isVisible());
        QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(action(name)).center());
        QApplication::processEvents();
    };
    prompt.calls.clear();
    fromMenu("mnuKontextDeleteSound");
    EXPECT_FALSE(QFile::exists(folder + QStringLiteral("sound/rec2.wav")));
    ASSERT_NE(row(message), nullptr);
    EXPECT_EQ(row(message)->data(0, Qt::UserRole + 1).toString(), QStringLiteral("S00"));

    clickRow(Qt::LeftButton);
    QTest::keyClick(l, Qt::Key_D, Qt::NoModifier);
    EXPECT_EQ(dials(), 1);
    EXPECT_EQ(lastDialled(), QStringLiteral("0306666"));

    // The call with a message left on the list keeps it until this.
    prompt.answers = {PromptResult::Yes};
    fromMenu("mnuKontextMarkandDeleteAll");
    EXPECT_FALSE(QFile::exists(recording));
    EXPECT_EQ(l->topLevelItemCount(), 0);
    EXPECT_FALSE(prompt.texts(ScriptedPrompt::Kind::Message).contains(modLanguage::GetLangString(1386)));
    for (const auto& r : readTable()) {
        const bool listed = r.text("RUFNUMMER") != QLatin1String("0303333");
        EXPECT_EQ(r.num("NEW"), listed ? 0 : 1) << r.text("RUFNUMMER").toStdString();
        EXPECT_TRUE(r.text("FILE").isEmpty()) << r.text("RUFNUMMER").toStdString();
    }
}

} // namespace
} // namespace mirla::mainwindow
