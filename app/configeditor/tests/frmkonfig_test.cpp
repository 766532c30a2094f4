// The configuration editor windows, offscreen, on a temporary program folder
// with the telephone link closed as delivered.
#include "fixture.h"

#include "calls/modduosound.h"
#include "calls/testing/fakewavduo.h"
#include "calls/wavduoapi.h"
#include "config/colconfig.h"
#include "config/widgets/frmeintragmsn.h"
#include "config/zeitsteuerung.h"
#include "configeditor/widgets/editors.h"
#include "configeditor/widgets/frmkonfig.h"
#include "configeditor/widgets/frmkonfige22.h"
#include "configeditor/widgets/install.h"
#include "windowslots.h"
#include "phonelink/zadad30.h"

#include <common/auxiliary.h>
#include <common/inifile.h>
#include <common/testing/cutcaptions.h>
#include <common/testing/fakeservices.h>
#include <common/testing/fifowatch.h>
#include <common/testing/scriptedprompt.h>
#include <common/widgets/nestedloops.h>
#include <common/widgets/qtprompt.h>
#include <common/twips.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QStackedWidget>
#include <QTabBar>
#include <QTimer>
#include <QHelpEvent>
#include <QTest>
#include <QToolTip>
#include <QToolButton>
#include <QTreeWidget>

namespace mirla::configeditor::test {
namespace {

using mirla::testing::ScriptedPrompt;
using Answer = mirla::PromptResult;

// Finds the descendant of w with that object name. EXPECT_NE records a failure naming the missing
// widget but lets the test go on, so the caller gets null back and must not rely on the object
// existing.
template <typename W> W* child(QWidget* w, const QString& name)
{
    W* c = w->findChild<W*>(name);
    EXPECT_NE(c, nullptr) << name.toStdString();
    return c;
}

// The text with that number in the language currently set in modLanguage, so expectations follow
// whatever language a test has switched to.
QString L(int id) { return modLanguage::GetLangString(id); }

// Configurations 1..n, a scripted prompt, the real telephone link (closed),
// call handling with no call, the sound module over a fake wavduo.
class Editor : public mirla::config::test::ProgramFolder {
protected:
    // ProgramFolder::SetUp runs first, so the folder and Settings() exist before anything uses
    // them. The prompt is replaced by the scripted one: each question takes the next entry of
    // script.answers and each text is recorded for messages().
    void SetUp() override
    {
        ProgramFolder::SetUp();
        mirla::setPrompt(&script);
        // The whole service set is copied before any of its fields is replaced, so TearDown can
        // put every service back as it was.
        saved_ = mirla::Services();
        mirla::Services().phoneLink = &link;
        mirla::Services().callHandling = &calls;
        mirla::Services().mainWindow = &main;
        mirla::Services().configEditor = &ConfigEditors();
        // The fake wavduo offers two output devices. The sound module's settings are cleared with
        // {} and then given a sound folder inside the temporary program folder, fixed device
        // numbers and the loaded flag, so no test sees another test's values.
        sound.outDevices = 2;
        mirla::calls::setWavduo(&sound);
        auto& s = modDuoSound::Sound();
        s = {};
        s.DefaultSoundPath = folder + QStringLiteral("sound/");
        s.InDevice = -1;
        s.OutDevice = -1;
        s.FormatRecording = 3;
        s.loaded = true;
        // An empty collection: each test adds its own configurations through makeConfigs or
        // Configs->Add.
        Configs = std::make_unique<colConfig>();
    }
    // Both editors are unloaded first, while Configs, the time control and the services they reach
    // are still in place. processEvents lets queued deletions and closes run before those objects
    // are reset. The saved services are restored last, just before the folder goes.
    void TearDown() override
    {
        UnloadKonfig();
        UnloadKonfigE22();
        QApplication::processEvents();
        TimeControl.reset();
        Configs.reset();
        mirla::calls::setWavduo(nullptr);
        mirla::Services() = saved_;
        ProgramFolder::TearDown();
    }
    // Configurations 1..count, each with MSN rows 1..3 and keys 1..3.
    void makeConfigs(int count)
    {
        // Configuration n is named "K<n>" and row r holds the MSN made of the two digits n and r,
        // so configuration 2, row 3 has "23". Configuration 1 uses the file "KonfMirla", the
        // others "Konfig<n>.txt". Keys are "z1".."z3" and the Gebühreneinheit is 10 + n, so
        // configuration 2 has 12, which later tests read back.
        for (int n = 1; n <= count; ++n) {
            clsConfig* c = Configs->Add(QStringLiteral("K%1").arg(n),
                                        n == 1 ? QStringLiteral("KonfMirla") : QStringLiteral("Konfig%1.txt").arg(n));
            for (int r = 1; r <= 3; ++r)
                c->strMSN(r, QStringLiteral("%1%2").arg(n).arg(r));
            for (int k = 1; k <= 3; ++k)
                c->strZielwahl(k, QStringLiteral("z%1").arg(k));
            c->intGebühreneinheit(10 + n);
        }
    }
    frmKonfig* open()
    {
        // ShowKonfig loads and shows the standard editor. The processEvents call lets the work it
        // queued, such as layout and fitting the columns, finish before a test checks sizes or
        // texts.
        frmKonfig* w = ShowKonfig();
        EXPECT_NE(w, nullptr);
        QApplication::processEvents();
        return w;
    }
    QString ini(const char* key) const
    {
        // The [Konfig] section of the settings file, where the editor keeps its window place, its
        // view, its current configuration, the splitter and its column widths.
        return mirla::ini::readString(Settings().SettingsFile, QStringLiteral("Konfig"), QString::fromUtf8(key));
    }
    void writeIni(const char* key, const char* value)
    {
        mirla::ini::writeString(Settings().SettingsFile, QStringLiteral("Konfig"), QString::fromUtf8(key),
                                QString::fromUtf8(value));
    }
    QTreeWidgetItem* node(KonfigFrame* w, const QString& key)
    {
        // Walks every item of the tree, roots included, and matches the key kept as Qt::UserRole
        // data ("E1", "C<n>", or a root such as "P"). Returns null when no node has that key.
        for (QTreeWidgetItemIterator it(child<QTreeWidget>(w, QStringLiteral("tvTreeView"))); *it; ++it)
            if ((*it)->data(0, Qt::UserRole).toString() == key)
                return *it;
        return nullptr;
    }
    void click(KonfigFrame* w, const QString& key)
    {
        // Makes the node current without a mouse event. ASSERT_NE in a void helper only returns
        // from the helper; the calling test goes on.
        QTreeWidgetItem* item = node(w, key);
        ASSERT_NE(item, nullptr) << key.toStdString();
        child<QTreeWidget>(w, QStringLiteral("tvTreeView"))->setCurrentItem(item);
    }
    void extended(frmKonfig* w)
    {
        // Switches the view through the same slot as the menu entry and fails the helper when the
        // window did not end up in the extended view.
        w->mnuViewExtended_Click();
        ASSERT_TRUE(w->extendedView());
    }
    void selectTab(KonfigFrame* w, const char* key)
    {
        // Matches on the tab's data key, not its title, so it works in every language. When no tab
        // carries the key, the current tab stays as it is.
        auto* tabs = child<QTabBar>(w, QStringLiteral("TabStrip1"));
        for (int i = 0; i < tabs->count(); ++i)
            if (tabs->tabData(i).toString() == QLatin1String(key))
                tabs->setCurrentIndex(i);
    }
    // Only the texts shown as messages, in the order they came; questions of other kinds are left
    // out.
    QStringList messages() const { return script.texts(ScriptedPrompt::Kind::Message); }

    // The window shown and active, as the user has it in front.
    void activate(KonfigFrame* w)
    {
        // Mouse clicks and key presses below are only handled as a user's would be when the window
        // is shown and active; qWaitForWindowActive fails the helper otherwise.
        w->show();
        w->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(w));
    }
    void clickAt(QTreeWidget* view, QTreeWidgetItem* item)
    {
        ASSERT_NE(item, nullptr);
        // A real mouse click at the centre of the item's rectangle in viewport coordinates, so the
        // view's own selection and focus handling runs, unlike setCurrentItem.
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualItemRect(item).center());
    }
    void clickNode(KonfigFrame* w, const char* key)
    {
        clickAt(child<QTreeWidget>(w, QStringLiteral("tvTreeView")), node(w, QString::fromLatin1(key)));
    }
    void press(int key, Qt::KeyboardModifiers modifiers = {})
    {
        // Keys go to whatever widget has the focus, so which command a shortcut such as Ctrl+C
        // reaches depends on that focus, as EditContext::focus does for Copy, Paste and Delete
        // entry.
        QWidget* focused = QApplication::focusWidget();
        ASSERT_NE(focused, nullptr);
        QTest::keyClick(focused, static_cast<Qt::Key>(key), modifiers);
    }

    // Configuration 1 with its MSN rows and an empty "Urlaub" behind it. The
    // user clicks Urlaub, then configuration 1, copies it, clicks Urlaub,
    // pastes and clicks the highlighted Urlaub again: Urlaub takes the copy
    // and configuration 1 keeps its rows, also in the files written at
    // shutdown.
    void copyConfigurationByClicks(KonfigFrame* w)
    {
        // Needs the extended view, since only there does the tree with the nodes show.
        ASSERT_TRUE(w->extendedView());
        activate(w);
        auto* title = child<QLabel>(w, QStringLiteral("lblTitle_1"));
        clickNode(w, "C2");
        EXPECT_EQ(w->currentKonfig(), 2);
        EXPECT_TRUE(title->text().startsWith(QStringLiteral("Urlaub"))) << title->text().toStdString();
        clickNode(w, "E1");
        EXPECT_EQ(w->currentKonfig(), 1);
        // With the tree focused and E1 current, Ctrl+C copies the whole configuration into the
        // copy buffer.
        press(Qt::Key_C, Qt::ControlModifier);
        clickNode(w, "C2");
        EXPECT_EQ(w->currentKonfig(), 2);
        press(Qt::Key_V, Qt::ControlModifier);
        // A second click on the node that is already current must not change which configuration
        // the pages show, and Urlaub's name must survive the paste.
        clickNode(w, "C2");
        EXPECT_EQ(w->currentKonfig(), 2);
        EXPECT_TRUE(title->text().startsWith(QStringLiteral("Urlaub"))) << title->text().toStdString();
        w->close();
        QApplication::processEvents();

        // Konfig_destroy writes every configuration to its file and Konfig_create reads them back,
        // so the checks below see what was on disk, not what was in memory.
        ASSERT_TRUE(Konfiguration::Konfig_destroy());
        Konfiguration::Konfig_create();
        ASSERT_EQ(Configs->Count(), 2);
        EXPECT_EQ(Configs->Item(2)->Name, QStringLiteral("Urlaub"));
        // Both configurations must hold "11".."13": configuration 1 kept its own rows, and Urlaub,
        // which had none, took those rows from the copy.
        for (int n = 1; n <= 2; ++n)
            for (int r = 1; r <= 3; ++r)
                EXPECT_EQ(Configs->Item(n)->strMSN(r), QStringLiteral("1%1").arg(r)) << n << r;
    }

    // script answers the questions; link is the real telephone link, never opened; calls and main
    // stand in for call handling and the main window; sound is the fake wavduo the sound module
    // runs over.
    ScriptedPrompt script;
    mirla::phonelink::Zadad30 link;
    mirla::testing::FakeCallHandling calls;
    mirla::testing::FakeMainWindow main;
    mirla::calls::testing::FakeWavduo sound;

private:
    mirla::ServiceSet saved_;
};

TEST_F(Editor, OpensInTheSimpleViewOnConfigurationOne)
{
    makeConfigs(3);
    // The stored settings ask for the extended view and configuration 3, yet the window must open
    // in the simple view on configuration 1.
    writeIni("ViewExtended", "1");
    writeIni("My_ActualKonfig", "3");
    frmKonfig* w = open();
    EXPECT_EQ(KonfigOpen, 1);
    EXPECT_TRUE(ConfigEditors().konfigOpen());
    EXPECT_FALSE(w->extendedView());
    EXPECT_EQ(w->currentKonfig(), 1);
    EXPECT_FALSE(child<QTreeWidget>(w, QStringLiteral("tvTreeView"))->isVisible());
    EXPECT_TRUE(w->action(QStringLiteral("mnuViewExtended"))->isVisible());
    EXPECT_FALSE(w->action(QStringLiteral("mnuConfigNew"))->isVisible());
    EXPECT_FALSE(w->action(QStringLiteral("mnuConfigZadadload"))->isVisible());
    EXPECT_EQ(w->selectedTabKey(), QStringLiteral("MSN"));
    // An empty [Konfig] section: 7200 x 5000 twips.
    EXPECT_EQ(w->width(), 480);
    // The stored size is in twips: 7200 by 5000 show as 480 by 333 pixels here, at 15 twips to a
    // pixel, with 5000 / 15 = 333.3 rounded down.
    EXPECT_EQ(w->height(), 333);
    EXPECT_EQ(child<QTreeWidget>(w, QStringLiteral("lvListMSN"))->topLevelItemCount(), 3);
    EXPECT_TRUE(messages().isEmpty());
    w->close();
    QApplication::processEvents();
    EXPECT_EQ(KonfigOpen, 0);
    // Closing stores the view and the configuration the window actually had, not the ones it was
    // opened with.
    EXPECT_EQ(ini("ViewExtended"), QStringLiteral("0"));
    EXPECT_EQ(ini("My_ActualKonfig"), QStringLiteral("1"));
    EXPECT_EQ(ini("Fenster Width"), QStringLiteral("7200"));
    EXPECT_EQ(ini("Splitter"), QString()) << "the grip was never moved";
    EXPECT_EQ(ini("LM_1"), QStringLiteral("600"));
    // The number column as wide as a whole number, the program's own width.
    EXPECT_GE(ini("LS_2").toInt(), 2000);
    EXPECT_EQ(ini("LS_2_Fit"), ini("LS_2"));
    // Refreshing a window that is not loaded does nothing.
    ConfigEditors().refresh();
    // Loading happens only through opening, so after the close the editor window stays gone.
    EXPECT_EQ(KonfigWindow(), nullptr);
}

// At the widths a first opening gives them, the MSN lists and the
// destination keys show a 15-digit number whole, in every language, also
// for a configuration shown after the first (the first one's short MSNs
// gave no width to the columns).
TEST_F(Editor, NumberColumnsShowAWholeNumberAtTheirFirstWidths)
{
    makeConfigs(2);
    const QString number = QStringLiteral("004930123456789");
    // Only configuration 2 gets 15-digit numbers, in two MSN rows and one key, so the columns must
    // widen when it is shown after configuration 1.
    Configs->Item(2)->strMSN(1, number);
    Configs->Item(2)->strMSN(2, QStringLiteral("004930123456788"));
    Configs->Item(2)->strZielwahl(1, number);
    modLanguage::SetLibraryFolder(QStringLiteral(MIRLA_BIN_DIR));
    for (const int language : {7, 19, 9}) {
        SCOPED_TRACE(language);
        modLanguage::SetLanguage(language);
        frmKonfig* w = open();
        w->action(QStringLiteral("mnuViewExtended"))->trigger();
        activate(w);
        clickNode(w, "C2");
        ASSERT_EQ(w->currentKonfig(), 2);
        QApplication::processEvents();
        // CutCells gives an empty string when no cell of the listed columns is cut off, and
        // otherwise names what is cut.
        EXPECT_EQ(mirla::testing::CutCells(child<QTreeWidget>(w, QStringLiteral("lvListMSN")), {1}), "");
        EXPECT_EQ(mirla::testing::CutCells(child<QTreeWidget>(w, QStringLiteral("lvListABCAPI")), {0}), "");
        EXPECT_EQ(mirla::testing::CutCells(child<QTreeWidget>(w, QStringLiteral("lvListZiel")), {1}), "");
        w->close();
        QApplication::processEvents();
        // The next opening is again a first one.
        ASSERT_TRUE(mirla::ini::deleteSection(Settings().SettingsFile, QStringLiteral("Konfig")));
    }
}

TEST_F(Editor, TheMainWindowsSlotsOpenAndUnloadTheEditor)
{
    makeConfigs(3);
    // Registers the configuration editors with the main window's slots, so windows.frmKonfig can
    // open and close the standard editor.
    InstallConfigEditors();
    auto& windows = mirla::mainwindow::Slots();
    EXPECT_FALSE(windows.frmKonfig.isLoaded());
    windows.frmKonfig.open(nullptr);
    QApplication::processEvents();
    frmKonfig* w = KonfigWindow();
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->parentWidget(), nullptr); // no owner
    EXPECT_TRUE(windows.frmKonfig.isLoaded());
    EXPECT_FALSE(w->extendedView());
    EXPECT_EQ(w->currentKonfig(), 1);
    // Opening again while loaded must not make a second window.
    windows.frmKonfig.open(nullptr); // the same window again
    EXPECT_EQ(KonfigWindow(), w);
    EXPECT_FALSE(windows.frmKonfigE22.isLoaded());
    windows.frmKonfig.close();
    QApplication::processEvents();
    EXPECT_FALSE(windows.frmKonfig.isLoaded());
    EXPECT_EQ(mirla::Services().configEditor, &ConfigEditors());
    // Clears the slots so that later tests do not find this test's registrations.
    windows = {};
}

TEST_F(Editor, WideningTheWindowWidensTheTreeAndKeepsThePages)
{
    makeConfigs(2);
    // 2000 twips are 133 pixels at 15 twips to a pixel (2000 / 15 = 133.3).
    writeIni("Splitter", "2000");
    frmKonfig* w = open();
    extended(w);
    auto* tree = child<QTreeWidget>(w, QStringLiteral("tvTreeView"));
    auto* pages = child<QWidget>(w, QStringLiteral("tabArea"));
    const int treeWidth = tree->width(), pageWidth = pages->width();
    EXPECT_EQ(treeWidth, 133); // the stored splitter at 2000 twips
    // All 100 extra pixels go to the tree; the pages keep the width they had.
    w->resize(w->width() + 100, w->height());
    QApplication::processEvents();
    EXPECT_EQ(tree->width(), treeWidth + 100);
    EXPECT_EQ(pages->width(), pageWidth);
}

TEST_F(Editor, TheTreeShowsItsNamesWholeInEveryLanguageUntilTheGripIsMoved)
{
    // A first opening in each language, at the designed size, with a new
    // configuration beside the telephone's own.
    makeConfigs(2);
    for (const int language : {7, 19, 9}) {
        SCOPED_TRACE(language);
        // Without the [Konfig] section each opening in the loop is a first one again.
        ASSERT_TRUE(mirla::ini::deleteSection(Settings().SettingsFile, QStringLiteral("Konfig")));
        modLanguage::SetLanguage(language);
        // The name a new configuration gets (see NewWritesItsFileAtOnce), in the language just
        // set.
        Configs->Item(2)->Name = L(5201);
        frmKonfig* w = open();
        // The designed 7200 twips of an empty section, before the extended view asks for more.
        EXPECT_EQ(w->width(), 480);
        EXPECT_EQ(mirla::testing::CutCaptions(w), "");
        extended(w);
        QApplication::processEvents();
        // Where the names and the tab titles need more, the window is widened for them.
        EXPECT_GE(w->width(), 480);
        EXPECT_EQ(mirla::testing::CutCaptions(w), "");
        w->close();
        QApplication::processEvents();
        EXPECT_EQ(ini("Splitter"), QString()) << "a fit is not stored as the user's choice";
    }

    // The user drags the grip to the left: that place is stored and kept,
    // although a name is cut there.
    frmKonfig* w = open();
    extended(w);
    auto* tree = child<QTreeWidget>(w, QStringLiteral("tvTreeView"));
    auto* grip = child<QWidget>(w, QStringLiteral("imgSplitter"));
    const int fitted = tree->width();
    // A press one pixel into the grip and a move to -29 drag it 30 pixels to the left, more than
    // the 20 twips dragStarts asks for.
    QTest::mousePress(grip, Qt::LeftButton, {}, QPoint(1, 20));
    QTest::mouseMove(grip, QPoint(-29, 20));
    QTest::mouseRelease(grip, Qt::LeftButton, {}, QPoint(-29, 20));
    const int moved = tree->width();
    // Within one pixel, since the new place passes through twips and back.
    EXPECT_NEAR(moved, fitted - 30, 1);
    w->close();
    QApplication::processEvents();
    // The splitter is stored in twips, taken from the tree's width after the drag.
    EXPECT_EQ(ini("Splitter"), QString::number(mirla::twips::fromPixels(moved)));
    w = open();
    extended(w);
    EXPECT_EQ(child<QTreeWidget>(w, QStringLiteral("tvTreeView"))->width(), moved);
}

TEST_F(Editor, TheFirstExtendedViewFitsTheTreeAlsoAfterOpeningsInTheSimpleView)
{
    // Openings that stay in the simple view store the designed width; the
    // first extended view after them widens the window for the names as a
    // first opening's would, and once only: later openings keep the width it
    // stored. A width the user gave the window is kept.
    makeConfigs(2);
    modLanguage::SetLanguage(7);
    Configs->Item(1)->Name = L(5200);
    Configs->Item(2)->Name = L(5201);
    QSize fitted;
    // With no, one and five openings in the simple view before the extended ones; all three runs
    // must reach the same size.
    for (const int simpleOpenings : {0, 1, 5}) {
        SCOPED_TRACE(simpleOpenings);
        ASSERT_TRUE(mirla::ini::deleteSection(Settings().SettingsFile, QStringLiteral("Konfig")));
        for (int opening = 0; opening < simpleOpenings; ++opening) {
            frmKonfig* w = open();
            EXPECT_FALSE(w->extendedView());
            w->close();
            QApplication::processEvents();
            // A simple-view opening stores the designed width, not a fitted one.
            EXPECT_EQ(ini("Fenster Width"), QStringLiteral("7200"));
        }
        for (int opening = 0; opening < 3; ++opening) {
            SCOPED_TRACE(opening);
            frmKonfig* w = open();
            extended(w);
            QApplication::processEvents();
            EXPECT_EQ(mirla::testing::CutCaptions(w), "");
            // The first extended opening of the first run sets the size that each later opening of
            // every run must match.
            if (fitted.isEmpty())
                fitted = w->size();
            EXPECT_EQ(w->size(), fitted);
            w->close();
            QApplication::processEvents();
        }
    }
    EXPECT_GT(fitted.width(), 480) << "the German names need a wider window";

    // 6600 twips, 440 pixels: a width narrower than the fitted one, which the extended view must
    // not widen.
    writeIni("Fenster Width", "6600");
    frmKonfig* w = open();
    extended(w);
    EXPECT_EQ(w->width(), mirla::twips::toPixels(6600));
    w->close();
    QApplication::processEvents();
}

TEST_F(Editor, ALongNameWidensTheWindowByAQuarterAtMostAndShowsWholeAsTooltip)
{
    makeConfigs(2);
    const QString name = QStringLiteral("Weeks of the summer holidays at the lake house with the children");
    Configs->Item(2)->Name = name;
    frmKonfig* w = open();
    extended(w);
    // 7200 + 7200 / 4 = 9000 twips, 600 pixels: the widening stops at a quarter, so this name
    // stays cut.
    EXPECT_EQ(w->width(), mirla::twips::toPixels(7200 + 7200 / 4));
    // The only cut caption is the long name in the tree; the tab titles still show whole.
    EXPECT_EQ(mirla::testing::CutCaptions(w), "tvTreeView: " + name.toStdString()) << "the tabs keep their room";
    auto* tree = child<QTreeWidget>(w, QStringLiteral("tvTreeView"));
    const QPoint at = tree->visualItemRect(node(w, QStringLiteral("C2"))).center();
    // A tooltip event at the node's centre, in viewport and global coordinates, as the platform
    // would send it when the pointer rests there.
    QHelpEvent tip(QEvent::ToolTip, at, tree->viewport()->mapToGlobal(at));
    QApplication::sendEvent(tree->viewport(), &tip);
    EXPECT_EQ(QToolTip::text(), name);
    QToolTip::hideText();
}

TEST_F(Editor, OpeningsKeepTheSizeTheFirstOneGave)
{
    // A configuration with a long name, in each language, shown in the
    // extended view: the first opening from a fresh program folder may widen
    // the window for the tree, once; each of five openings has the size the
    // close before stored, within the screen's free area, also where the
    // stored size is larger than the screen.
    makeConfigs(2);
    // The temporary folder's path makes the name long; its length differs from run to run.
    Configs->Item(2)->Name =
        QStringLiteral("Import ") + folder + QStringLiteral("exports of the old office computer/Konfig 2025");
    const QRect free = QGuiApplication::primaryScreen()->availableGeometry();
    // A null entry stands for no stored size; "30000" for a stored width and height larger than
    // the screen, which must be brought back inside its free area.
    for (const char* stored : {static_cast<const char*>(nullptr), "30000"}) {
        for (const int language : {7, 19, 9}) {
            SCOPED_TRACE(::testing::Message() << (stored ? "wide " : "") << language);
            ASSERT_TRUE(mirla::ini::deleteSection(Settings().SettingsFile, QStringLiteral("Konfig")));
            if (stored) {
                writeIni("Fenster Width", stored);
                writeIni("Fenster Height", stored);
            }
            modLanguage::SetLanguage(language);
            QSize first;
            for (int opening = 0; opening < 5; ++opening) {
                SCOPED_TRACE(opening);
                frmKonfig* w = open();
                extended(w);
                QApplication::processEvents();
                if (opening == 0)
                    first = w->size();
                EXPECT_EQ(w->size(), first);
                // The whole frame, borders and title bar included, lies within the screen's
                // available area.
                EXPECT_TRUE(free.contains(w->frameGeometry()))
                    << w->frameGeometry().width() << "x" << w->frameGeometry().height();
                w->close();
                QApplication::processEvents();
            }
        }
    }
}

TEST_F(Editor, ClosingMaximisedKeepsTheStoredPlace)
{
    makeConfigs(1);
    writeIni("Fenster Left", "150");
    writeIni("Fenster Width", "9000");
    frmKonfig* w = open();
    // Maximised, the window's geometry is the screen's; closing must store the place from before
    // maximising.
    w->showMaximized();
    QApplication::processEvents();
    w->close();
    EXPECT_EQ(ini("Fenster Left"), QStringLiteral("150"));
    EXPECT_EQ(ini("Fenster Width"), QStringLiteral("9000"));
    EXPECT_EQ(ini("ViewExtended"), QStringLiteral("0"));
    EXPECT_FALSE(ini("LM_2").isEmpty()); // column widths in every window state
}

TEST_F(Editor, AWindowDeletedWhileLoadedUnloads)
{
    makeConfigs(1);
    // Loaded with Form_Load directly, without ShowKonfig, so only the window's own unload runs
    // when it is deleted.
    auto* w = new frmKonfig;
    ASSERT_TRUE(w->Form_Load());
    EXPECT_EQ(KonfigOpen, 1);
    delete w;
    EXPECT_EQ(KonfigOpen, 0);
    EXPECT_EQ(ini("ViewExtended"), QStringLiteral("0"));
    // Deleting the loaded window unloads it as closing does: the flag is cleared, the view stored
    // and the window unregistered from the link.
    EXPECT_TRUE(mirla::linkWindows().isEmpty());
}

TEST_F(Editor, AnEmptyConfigurationOneIsLoadedFromTheTelephoneAtOnce)
{
    // Configuration 1 alone and with no settings, so opening asks the telephone for it through the
    // closed link.
    Configs->Add(QStringLiteral("K1"), QStringLiteral("KonfMirla"));
    frmKonfig* w = open();
    const QStringList shown = messages();
    // Four times text 2000, then text 5161, as the closed link answers the load.
    ASSERT_EQ(shown.size(), 5) << shown.join(QStringLiteral(" | ")).toStdString();
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(shown[i], L(2000));
    EXPECT_EQ(shown[4], L(5161));
    // After the failed load the window is no longer busy and its tabs can be used.
    EXPECT_FALSE(w->busy());
    EXPECT_TRUE(child<QTabBar>(w, QStringLiteral("TabStrip1"))->isEnabled());
}

TEST_F(Editor, NewWritesItsFileAtOnce)
{
    makeConfigs(2);
    // An empty file with the next file name, so the new configuration has to choose another name.
    QFile(folder + QStringLiteral("Konfig1.txt")).open(QIODevice::WriteOnly); // a file on disk is never overwritten
    frmKonfig* w = open();
    extended(w);
    w->mnuConfigNew_Click();
    ASSERT_EQ(Configs->Count(), 3);
    const QString file = Configs->Item(3)->FileName();
    EXPECT_TRUE(QFile::exists(folder + file)) << file.toStdString();
    EXPECT_EQ(Configs->Item(3)->Name, L(5201));
    // The new configuration takes over configuration 1's exists flags but none of its values.
    EXPECT_EQ(Configs->Item(3)->exMSN(1), Configs->Item(1)->exMSN(1));
    EXPECT_EQ(Configs->Item(3)->strMSN(1), QString());
    EXPECT_NE(node(w, QStringLiteral("C3")), nullptr);
    // New does not make the new configuration current.
    EXPECT_EQ(w->currentKonfig(), 1);
}

TEST_F(Editor, DeletingTheThirdOfFiveRenumbersTheNodes)
{
    makeConfigs(5);
    // An entry that names configuration 4, to show that deleting configuration 3 does not renumber
    // it.
    TimeControl = std::make_unique<mirla::config::colZeitsteuerung>();
    TimeControl->Add(1, 1, 1, 0.5, 4, 0, QString());
    frmKonfig* w = open();
    extended(w);
    click(w, QStringLiteral("C3"));
    EXPECT_EQ(w->currentKonfig(), 3);
    // The next question, whether to delete, is answered Yes.
    script.answers = {Answer::Yes};
    w->mnuConfigdelete_Click();
    ASSERT_EQ(messages().size(), 1);
    // The question names the configuration: text 5159, a line break, text 5150 and "K3?".
    EXPECT_TRUE(messages()[0].startsWith(L(5159) + QStringLiteral("\r\n") + L(5150) + QStringLiteral("K3?")))
        << messages()[0].toStdString();
    EXPECT_EQ(Configs->Count(), 4);
    // The nodes after the deleted one move up by one key, so "C3" now shows what was configuration
    // 4.
    EXPECT_EQ(node(w, QStringLiteral("C3"))->text(0), QStringLiteral("K4"));
    EXPECT_EQ(node(w, QStringLiteral("C4"))->text(0), QStringLiteral("K5"));
    EXPECT_EQ(w->currentKonfig(), 1);
    EXPECT_EQ(TimeControl->Item(1)->TagNacht(), 4); // time control keeps its numbers

    // Configuration 1 and the roots are never deleted.
    click(w, QStringLiteral("E1"));
    // Neither E1 nor the root "P" is deleted and neither asks, so only the first question is
    // recorded.
    w->mnuConfigdelete_Click();
    click(w, QStringLiteral("P"));
    w->mnuConfigdelete_Click();
    EXPECT_EQ(messages().size(), 1);
}

TEST_F(Editor, SavingConfigurationTwoCopiesItOntoOneEvenWithoutTelephone)
{
    makeConfigs(2);
    frmKonfig* w = open();
    extended(w);
    click(w, QStringLiteral("C2"));
    EXPECT_FALSE(w->action(QStringLiteral("upload"))->isEnabled()); // only configuration 1's changes
    // No to the question leaves configuration 1 as it was.
    script.answers = {Answer::No};
    w->mnuConfigZadadsave_Click();
    EXPECT_EQ(Configs->Item(1)->strMSN(1), QStringLiteral("11"));

    // Yes copies configuration 2 onto 1: its MSN "21" and its Gebühreneinheit 12 from makeConfigs.
    script.answers = {Answer::Yes};
    w->mnuConfigZadadsave_Click();
    EXPECT_EQ(Configs->Item(1)->strMSN(1), QStringLiteral("21"));
    EXPECT_EQ(Configs->Item(1)->intGebühreneinheit(), 12);
    const QStringList shown = messages();
    ASSERT_GE(shown.size(), 3);
    // The second message names K2 after text 5154; the third is the closed link's text 2000.
    EXPECT_TRUE(shown[1].startsWith(L(5154) + QStringLiteral("  K2\r\n")));
    EXPECT_EQ(shown[2], L(2000));
    // Nothing reached the telephone: what is to be sent stays marked.
    EXPECT_TRUE(Configs->Item(1)->Changed());
    EXPECT_FALSE(w->busy());
}

TEST_F(Editor, ChangedFlagsAreClearedOnlyWhenTheTelephoneTookThem)
{
    makeConfigs(1);
    // The fake link records each configuration it is asked to send and answers with
    // konfigSetResult.
    mirla::testing::FakePhoneLink fake;
    mirla::Services().phoneLink = &fake;
    frmKonfig* w = open();
    Configs->Item(1)->strMSN(1, QStringLiteral("999"));
    w->mnuConfigZadadÄnderungenSave_Click();
    ASSERT_EQ(fake.konfigSets.size(), 1);
    // Configuration 1 was sent, with 0 as the second value.
    EXPECT_EQ(fake.konfigSets[0], std::make_pair(std::int16_t(1), std::int16_t(0)));
    EXPECT_TRUE(Configs->Item(1)->Changed());
    // With a result of 1 the telephone took the configuration, and only then is its changed flag
    // cleared.
    fake.konfigSetResult = 1;
    w->mnuConfigZadadÄnderungenSave_Click();
    EXPECT_FALSE(Configs->Item(1)->Changed());
    // A transfer in progress: the command shows which and does nothing.
    fake.state = 3;
    w->mnuConfigZadadÄnderungenSave_Click();
    EXPECT_EQ(fake.konfigSets.size(), 2);
    EXPECT_EQ(fake.messages, QStringList{L(3950)});
    mirla::Services().phoneLink = &link;
    w->close();
}

TEST_F(Editor, NumbersDroppedOnDestinationKeys)
{
    makeConfigs(1);
    frmKonfig* w = open();
    w->show();
    auto* list = child<QTreeWidget>(w, QStringLiteral("lvListZiel"));
    // A fixed size and first column, so the rows' heights and places below do not depend on the
    // style.
    list->resize(300, 200);
    list->setColumnWidth(0, 60);
    // Cleared first, so the drops below start from an unchanged configuration.
    Configs->Item(1)->Changed(false);
    const int y2 = list->visualItemRect(list->topLevelItem(1)).center().y();
    // The plain text's blanks are removed before the number is stored in key 2.
    EXPECT_TRUE(w->dropOnZiel(y2, std::nullopt, QStringLiteral(" 0891234 ")));
    EXPECT_EQ(Configs->Item(1)->strZielwahl(2), QStringLiteral("0891234"));
    EXPECT_EQ(Configs->Item(1)->chZielwahl(2), -1);
    // Carriage return and line feed are control characters and are removed; the text on both sides
    // joins to "0301ATZ".
    EXPECT_TRUE(w->dropOnZiel(y2, std::nullopt, QStringLiteral("0301\r\nATZ")));
    EXPECT_EQ(Configs->Item(1)->strZielwahl(2), QStringLiteral("0301ATZ"));
    const QByteArray number = modClipboard::Encode(QStringLiteral("0401"));
    // When the program's own number format is offered it wins over the plain text.
    EXPECT_TRUE(w->dropOnZiel(y2, number, QStringLiteral("plain")));
    EXPECT_EQ(Configs->Item(1)->strZielwahl(2), QStringLiteral("0401"));
    // Below the last row nothing changes.
    EXPECT_FALSE(w->dropOnZiel(190, std::nullopt, QStringLiteral("5")));
    EXPECT_EQ(Configs->Item(1)->strZielwahl(3), QStringLiteral("z3"));

    // A click beside the columns selects the row at that height.
    auto* tabs = child<QTabBar>(w, QStringLiteral("TabStrip1"));
    // A tab keyed "ZIEL" shows the destination key page, so the list is visible and takes real
    // clicks.
    tabs->setTabData(tabs->addTab(QStringLiteral("ZIEL")), QStringLiteral("ZIEL"));
    selectTab(w, "ZIEL");
    list = child<QTreeWidget>(w, QStringLiteral("lvListZiel"));
    list->setColumnWidth(0, 40);
    list->setColumnWidth(1, 40);
    const int y3 = list->visualItemRect(list->topLevelItem(2)).center().y();
    // Five pixels from the viewport's right edge, beyond both 40-pixel columns, at the height of
    // the third row.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, QPoint(list->viewport()->width() - 5, y3));
    ASSERT_EQ(list->selectedItems().size(), 1);
    // The selected row is key 3, as its Qt::UserRole data says.
    EXPECT_EQ(list->selectedItems().first()->data(0, Qt::UserRole).toInt(), 3);
}

TEST_F(Editor, MsnRowsDroppedOnAnotherConfiguration)
{
    makeConfigs(3);
    frmKonfig* w = open();
    extended(w);
    auto* list = child<QTreeWidget>(w, QStringLiteral("lvListMSN"));
    // Rows 1 and 3 are selected; row 2 is not.
    list->topLevelItem(0)->setSelected(true);
    list->topLevelItem(2)->setSelected(true);
    w->Me_DropMSNOnNode(node(w, QStringLiteral("C3")));
    // Only the selected rows are copied, each into the same row: row 2 of configuration 3 keeps
    // "32".
    EXPECT_EQ(Configs->Item(3)->strMSN(1), QStringLiteral("11"));
    EXPECT_EQ(Configs->Item(3)->strMSN(2), QStringLiteral("32"));
    EXPECT_EQ(Configs->Item(3)->strMSN(3), QStringLiteral("13"));
    // E1 is the current configuration, so the drop is refused with text 1192.
    w->Me_DropMSNOnNode(node(w, QStringLiteral("E1")));
    EXPECT_EQ(messages(), QStringList{L(1192)});
}

TEST_F(Editor, ADialogNeverWritesIntoADeletedConfiguration)
{
    makeConfigs(4);
    frmKonfig* w = open();
    extended(w);
    click(w, QStringLiteral("C3"));
    auto* list = child<QTreeWidget>(w, QStringLiteral("lvListMSN"));
    list->setCurrentItem(list->topLevelItem(1));
    list->topLevelItem(1)->setSelected(true);
    // Opens the entry dialog for row 2 of configuration 3.
    w->mnuEintragBearbeiten_Click();
    auto* dialog = w->findChild<mirla::config::frmEintragMSN*>();
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(dialog->isVisible());
    script.answers = {Answer::Yes};
    click(w, QStringLiteral("C3"));
    // Configuration 3 is deleted while its dialog is still open.
    w->mnuConfigdelete_Click();
    ASSERT_EQ(Configs->Count(), 3);
    child<QLineEdit>(dialog, QStringLiteral("txtMSN"))->setText(QStringLiteral("777"));
    // OK after the deletion must write into no configuration, neither the deleted one nor the one
    // that took its number.
    dialog->cmdOK_Click();
    for (int n = 1; n <= 3; ++n)
        for (int r = 1; r <= 3; ++r)
            EXPECT_NE(Configs->Item(n)->strMSN(r), QStringLiteral("777"));
    // The dialogs close with their owner.
    QPointer<QWidget> d = mirla::config::frmEintragMSN::Instance(w);
    w->close();
    QApplication::processEvents();
    EXPECT_TRUE(d.isNull());
}

TEST_F(Editor, CopyAndPasteActOnTheClickedConfiguration)
{
    makeConfigs(1);
    Configs->Add(QStringLiteral("Urlaub"), QStringLiteral("Konfig2.txt"));
    frmKonfig* w = open();
    w->action(QStringLiteral("mnuViewExtended"))->trigger();
    // The same clicks as for the other editor; see copyConfigurationByClicks.
    copyConfigurationByClicks(w);
}

// A refresh (after a Paste, after OK in an entry dialog) keeps the keyboard
// on the MSN list, so Del and the clipboard keys still mean the row.
TEST_F(Editor, TheMsnListKeepsTheFocusOverARefresh)
{
    makeConfigs(2);
    frmKonfig* w = open();
    w->action(QStringLiteral("mnuViewExtended"))->trigger();
    activate(w);
    clickNode(w, "C2");
    ASSERT_EQ(w->currentKonfig(), 2);
    auto* list = child<QTreeWidget>(w, QStringLiteral("lvListMSN"));
    // Row index 1 of configuration 2 holds "22".
    clickAt(list, list->topLevelItem(1));
    ASSERT_EQ(QApplication::focusWidget(), list);
    press(Qt::Key_C, Qt::ControlModifier);
    clickAt(list, list->topLevelItem(2));
    // Pasting onto the third row copies "22" over "23".
    press(Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(Configs->Item(2)->strMSN(3), QStringLiteral("22"));
    EXPECT_EQ(QApplication::focusWidget(), list);

    // The refill left no row selected: Del deletes nothing (on the tree it
    // would have asked about the whole configuration).
    script.answers = {Answer::Yes};
    // With no row selected after the refill, Del must neither ask nor delete; the configuration
    // count stays 2.
    press(Qt::Key_Delete);
    EXPECT_EQ(messages(), QStringList{});
    EXPECT_EQ(Configs->Count(), 2);

    clickAt(list, list->topLevelItem(0));
    // Return on a row opens its entry dialog, as the test below also does.
    press(Qt::Key_Return);
    auto* dialog = w->findChild<mirla::config::frmEintragMSN*>();
    ASSERT_NE(dialog, nullptr);
    ASSERT_TRUE(dialog->isVisible());
    QTest::mouseClick(child<QPushButton>(dialog, QStringLiteral("cmdOK")), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitForWindowActive(w));
    EXPECT_EQ(QApplication::focusWidget(), list);
    w->close();
}

TEST_F(Editor, ARenamedNodeKeepsItsNameOverARefresh)
{
    makeConfigs(2);
    frmKonfig* w = open();
    extended(w);
    // Only the tree's text changes; the configuration still has the old name until the refresh
    // takes the node's name over.
    node(w, QStringLiteral("C2"))->setText(0, QStringLiteral("Urlaub"));
    w->mnuViewRefresh_Click();
    EXPECT_EQ(Configs->Item(2)->Name, QStringLiteral("Urlaub"));
    EXPECT_EQ(node(w, QStringLiteral("C2"))->text(0), QStringLiteral("Urlaub"));
}

TEST_F(Editor, PagesAreStoredOnTheTabSwitchWithOneRestartNotice)
{
    makeConfigs(1);
    frmKonfig* w = open();
    // The tab that shows the page picISDNCAPI.
    selectTab(w, "ISDNCAPI");
    auto* stack = child<QStackedWidget>(w, QStringLiteral("stack"));
    EXPECT_EQ(stack->currentWidget()->objectName(), QStringLiteral("picISDNCAPI"));
    EXPECT_FALSE(child<QWidget>(w, QStringLiteral("lvListMSN"))->isEnabled()); // parked
    // The PIN is stored without its blanks, and only when the tab is left.
    child<QLineEdit>(w, QStringLiteral("txtCAPIAbPin"))->setText(QStringLiteral(" 4711 "));
    selectTab(w, "SOUNDCAPI");
    EXPECT_EQ(Configs->Item(1)->strCAPIPIN(), QStringLiteral("4711"));
    EXPECT_TRUE(messages().isEmpty()); // the PIN alone needs no restart

    auto* block = child<QComboBox>(w, QStringLiteral("cboBlocksize"));
    // 256 is the block size used when the settings file has none.
    EXPECT_EQ(block->currentData().toInt(), 256);
    // Changed block size and recording format are stored on leaving the sound tab, both at once,
    // with a single restart notice for them.
    block->setCurrentIndex(block->findData(512));
    auto* format = child<QComboBox>(w, QStringLiteral("cboFormatRecording"));
    format->setCurrentIndex(format->findData(17));
    selectTab(w, "MSN");
    EXPECT_EQ(messages().size(), 1);
    EXPECT_EQ(mirla::ini::readInt(Settings().SettingsFile, QStringLiteral("ISDN"), QStringLiteral("BlockSize"), 0),
              512);
    EXPECT_EQ(modDuoSound::Sound().FormatRecording, 17);
    // Leaving another tab with nothing changed gives no second notice.
    selectTab(w, "ABCAPI");
    EXPECT_EQ(messages().size(), 1);
}

TEST_F(Editor, AnUnpluggedDeviceIsNotReplacedByOpening)
{
    makeConfigs(1);
    // Device 5 while the fake offers only two output devices: the list cannot show it and holds
    // it, so storing must not replace it.
    modDuoSound::Sound().OutDevice = 5;
    // A block size of 300 is held the same way, so it stays in the file unchanged.
    mirla::ini::writeString(Settings().SettingsFile, QStringLiteral("ISDN"), QStringLiteral("BlockSize"),
                            QStringLiteral("300"));
    frmKonfig* w = open();
    selectTab(w, "SOUNDCAPI");
    selectTab(w, "ISDNCAPI");
    selectTab(w, "MSN");
    EXPECT_EQ(modDuoSound::Sound().OutDevice, 5);
    EXPECT_EQ(mirla::ini::readInt(Settings().SettingsFile, QStringLiteral("ISDN"), QStringLiteral("BlockSize"), 0),
              300);
    EXPECT_TRUE(messages().isEmpty());
    (void)w;
}

TEST_F(Editor, SpinButtonsStepTheBoxWithinItsLimits)
{
    makeConfigs(1);
    // Nine rings and 60 seconds of recording, shown on the AB page.
    Configs->Item(1)->intABRufanzahl(9);
    Configs->Item(1)->intABAufnahmezeit(60);
    frmKonfig* w = open();
    // A tab with a page's key shows the page.
    auto* tabs = child<QTabBar>(w, QStringLiteral("TabStrip1"));
    tabs->setTabData(tabs->addTab(QStringLiteral("AB")), QStringLiteral("AB"));
    selectTab(w, "AB");
    auto* box = child<QLineEdit>(w, QStringLiteral("txtAnzRufsignale"));
    auto* spin = child<QWidget>(w, QStringLiteral("VScrollAnzRufsignale"));
    EXPECT_EQ(box->text(), QStringLiteral("9"));
    // Nine is the ring count box's upper limit here: the step up would leave the range, so the
    // text stays "9".
    spin->findChild<QToolButton*>(QStringLiteral("up"))->click();
    EXPECT_EQ(box->text(), QStringLiteral("9"));
    spin->findChild<QToolButton*>(QStringLiteral("down"))->click();
    EXPECT_EQ(box->text(), QStringLiteral("8"));
    // What is typed reaches the setter as typed: 100 is no recording time.
    auto* time = child<QLineEdit>(w, QStringLiteral("txtMaxTime"));
    // The setter gets 100 as typed, and the configuration reads back 255 after the store.
    time->setText(QStringLiteral("100"));
    selectTab(w, "MSN");
    EXPECT_EQ(Configs->Item(1)->intABRufanzahl(), 8);
    EXPECT_EQ(Configs->Item(1)->intABAufnahmezeit(), 255);
}

TEST_F(Editor, WhileBusyToolbarButtonsDoNothing)
{
    makeConfigs(1);
    frmKonfig* w = open();
    extended(w);
    // While busy, the tree is emptied and toolbar commands are ignored, so adding a folder adds no
    // configuration.
    w->Me_enable(false);
    EXPECT_TRUE(w->busy());
    EXPECT_EQ(child<QTreeWidget>(w, QStringLiteral("tvTreeView"))->topLevelItemCount(), 0);
    w->action(QStringLiteral("addfolder"))->trigger();
    EXPECT_EQ(Configs->Count(), 1);
    // Enabled again, the same button adds one.
    w->Me_enable(true);
    EXPECT_FALSE(w->busy());
    w->action(QStringLiteral("addfolder"))->trigger();
    EXPECT_EQ(Configs->Count(), 2);
}

TEST_F(Editor, StatusFollowsTheTransferAndTheCall)
{
    makeConfigs(1);
    mirla::testing::FakePhoneLink fake;
    mirla::Services().phoneLink = &fake;
    frmKonfig* w = open();
    auto* status = child<QLabel>(w, QStringLiteral("Status"));
    // The status text with the link idle; states 3 and 7 both show text 3943.
    EXPECT_EQ(status->text(), L(3940));
    fake.state = 3;
    w->linkSetStatus();
    EXPECT_EQ(status->text(), L(3943));
    fake.state = 7;
    w->linkSetStatus();
    EXPECT_EQ(status->text(), L(3943));
    // With call state 144, both the download button and the menu entry are disabled; state 0
    // enables them again.
    calls.state = 144;
    w->linkSetStatus();
    EXPECT_FALSE(w->action(QStringLiteral("download"))->isEnabled());
    EXPECT_FALSE(w->action(QStringLiteral("mnuConfigZadadload"))->isEnabled());
    calls.state = 0;
    w->linkSetStatus();
    EXPECT_TRUE(w->action(QStringLiteral("download"))->isEnabled());
    mirla::Services().phoneLink = &link;
    w->close();
}

// --- The Zadad 22 editor ---------------------------------------------------------------

// The time control switches configuration 2 onto configuration 1 through the
// telephone link as delivered (closed) at 22:00 while the editor shows
// configuration 1.
void switchAtTen()
{
    // A new time control with no switch function set, so the switch goes through the telephone
    // link.
    TimeControl = std::make_unique<mirla::config::colZeitsteuerung>();
    modZeitsteuerung::SetSwitchFunction({});
    // 22.0 / 24.0 is 22 hours as a fraction of a day; configuration 2 is switched in, and
    // neverFired makes the entry due.
    TimeControl->Add(1, 1, 1, 22.0 / 24.0, 2, mirla::config::neverFired());
    // The check runs at 22:00, the time of the entry.
    modZeitsteuerung::Zeitsteuerung_Check(QDateTime(QDate(2026, 3, 2), QTime(22, 0)));
}

// What configuration 1's file holds for a key.
QString konfMirla(const char* section, const char* key)
{
    return mirla::ini::readString(QStringLiteral("KonfMirla"), QString::fromLatin1(section), QString::fromUtf8(key),
                                  QStringLiteral("<none>"));
}

// A switch while the editor shows configuration 1: its pages follow the
// switch, so the next tab click (a click on the tab bar) stores no page from
// before it, and configuration 1 is the switched configuration whole, also
// in its file after the end.
TEST_F(Editor, ASwitchWhileTheEditorShowsConfigurationOneLeavesItWhole)
{
    makeConfigs(2);
    // Different languages, so the file's intSprache shows whose page survived.
    Configs->Item(1)->intSprache(1);
    Configs->Item(2)->intSprache(3);
    frmKonfig* w = open();
    activate(w);
    switchAtTen();
    QApplication::processEvents();
    auto* tabs = child<QTabBar>(w, QStringLiteral("TabStrip1"));
    // Clicks each tab from the last to the first, so each click leaves a page that could have
    // stored values from before the switch.
    for (int i = tabs->count() - 1; i >= 0; --i)
        QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(i).center());
    // The MSN list shows the switched rows.
    auto* msn = child<QTreeWidget>(w, QStringLiteral("lvListMSN"));
    ASSERT_GE(msn->topLevelItemCount(), 1);
    EXPECT_EQ(msn->topLevelItem(0)->text(1), QStringLiteral("21"));
    w->close();
    QApplication::processEvents();
    ASSERT_TRUE(Konfiguration::Konfig_destroy());
    EXPECT_EQ(konfMirla("MSN", "strMSN1"), QStringLiteral("21"));
    EXPECT_EQ(konfMirla("Sonst", "intSprache"), QStringLiteral("3"));
    EXPECT_EQ(konfMirla("Sonst", "intGebühreneinheit"), QStringLiteral("12"));
    // No question: the user cannot change the telephone's pages here.
    EXPECT_FALSE(messages().contains(modLanguage::GetLangString(1431)));
}

// The configuration the first start made (its file all zeros) gets three
// MSN rows in the editor after a restart (whose load gave it the defaults
// of a new configuration). They are there after each of three restarts,
// and a switch to it at 22:00 gives configuration 1 those rows, in memory
// and in its file, so the user's MSN is served.
TEST_F(Editor, RowsGivenToTheFirstStartsConfigurationStayOverRestartsAndASwitch)
{
    // No configurations, so Konfig_create builds what a first start makes: two configurations and
    // the file Konfig1.txt.
    Configs.reset();
    Konfiguration::Konfig_create();
    ASSERT_EQ(Configs->Count(), 2);
    ASSERT_TRUE(QFile::exists(folder + QStringLiteral("Konfig1.txt")));
    // Writes every configuration and reads them back, as a restart of the program would. The
    // ASSERTs in the lambda return only from the lambda.
    auto restart = [] {
        ASSERT_TRUE(Konfiguration::Konfig_destroy());
        Konfiguration::Konfig_create();
        ASSERT_EQ(Configs->Count(), 2);
    };
    restart();
    const QString msns[] = {QStringLiteral("5551234"), QStringLiteral("5551235"), QStringLiteral("5551236")};
    frmKonfig* w = open();
    extended(w);
    activate(w);
    clickNode(w, "C2");
    ASSERT_EQ(w->currentKonfig(), 2);
    auto* list = child<QTreeWidget>(w, QStringLiteral("lvListMSN"));
    // Each row is filled through its entry dialog, typed over what the field held.
    for (int row = 0; row < 3; ++row) {
        ASSERT_GT(list->topLevelItemCount(), row);
        clickAt(list, list->topLevelItem(row));
        press(Qt::Key_Return);
        auto* dialog = w->findChild<mirla::config::frmEintragMSN*>();
        ASSERT_NE(dialog, nullptr);
        ASSERT_TRUE(dialog->isVisible());
        auto* field = child<QLineEdit>(dialog, QStringLiteral("txtMSN"));
        ASSERT_TRUE(field->isEnabled());
        QTest::mouseClick(field, Qt::LeftButton);
        field->selectAll();
        QTest::keyClicks(field, msns[row]);
        QTest::mouseClick(child<QPushButton>(dialog, QStringLiteral("cmdOK")), Qt::LeftButton);
        QApplication::processEvents();
        ASSERT_TRUE(QTest::qWaitForWindowActive(w));
    }
    EXPECT_EQ(messages(), QStringList{});
    w->close();
    QApplication::processEvents();
    // After each of three restarts the three numbers are still in configuration 2.
    for (int start = 1; start <= 3; ++start) {
        SCOPED_TRACE(start);
        restart();
        for (int row = 1; row <= 3; ++row)
            EXPECT_EQ(Configs->Item(2)->strMSN(row), msns[row - 1]) << row;
    }
    // The switch copies configuration 2 onto 1, so its rows must arrive both in memory and in the
    // file of configuration 1.
    switchAtTen();
    for (int row = 1; row <= 3; ++row) {
        EXPECT_EQ(Configs->Item(1)->strMSN(row), msns[row - 1]) << row;
        EXPECT_EQ(konfMirla("MSN", (QByteArrayLiteral("strMSN") + QByteArray::number(row)).constData()), msns[row - 1]);
    }
    // A call to the first number is matched to row 1.
    EXPECT_EQ(Configs->Item(1)->GetMatchMSNNummer(msns[0], true), 1);
}

class EditorE22 : public Editor {
protected:
    void SetUp() override
    {
        Editor::SetUp();
        // Telephone type 4, for which the E22 editor opens; OpensOnlyForTheZadad22 shows type 3
        // refused.
        Settings().PhoneType = 4;
    }
    frmKonfigE22* openE22()
    {
        frmKonfigE22* w = LoadKonfigE22();
        EXPECT_NE(w, nullptr);
        QApplication::processEvents();
        return w;
    }
    void selectUser(frmKonfigE22* w, int index)
    {
        // Index 0..2 of the user tabs chooses user 1..3.
        child<QTabBar>(w, QStringLiteral("tbsSubTab"))->setCurrentIndex(index);
    }
};

TEST_F(EditorE22, OpensOnlyForTheZadad22)
{
    makeConfigs(2);
    Settings().PhoneType = 3;
    // With type 3 no window is made and the flag stays 0.
    EXPECT_EQ(LoadKonfigE22(), nullptr);
    EXPECT_EQ(KonfigE22Open, 0);
    EXPECT_FALSE(ConfigEditors().konfigE22Open());
    Settings().PhoneType = 4;
    frmKonfigE22* w = openE22();
    EXPECT_EQ(KonfigE22Open, 1);
    EXPECT_EQ(w->selectedTabKey(), QStringLiteral("BASIC"));
    // The Zadad 22 shows keys 1..20, 10 and 11 as "*" and "#".
    EXPECT_EQ(child<QTreeWidget>(w, QStringLiteral("lvListZiel"))->topLevelItemCount(), 3);
    ConfigEditors().refreshE22();
    w->close();
    EXPECT_EQ(KonfigE22Open, 0);
}

// The Zadad 22's destination keys at the widths a first opening gives them:
// both titles whole and a 15-digit number whole, in every language.
TEST_F(EditorE22, TheDestinationKeysShowTheirTitlesAndAWholeNumber)
{
    makeConfigs(1);
    Configs->Item(1)->strZielwahl(1, QStringLiteral("004930123456789"));
    modLanguage::SetLibraryFolder(QStringLiteral(MIRLA_BIN_DIR));
    for (const int language : {7, 19, 9}) {
        SCOPED_TRACE(language);
        modLanguage::SetLanguage(language);
        frmKonfigE22* w = openE22();
        auto* keys = child<QTreeWidget>(w, QStringLiteral("lvListZiel"));
        for (int c = 0; c < 2; ++c)
            EXPECT_GE(keys->columnWidth(c), keys->header()->sectionSizeHint(c)) << c;
        EXPECT_EQ(mirla::testing::CutCells(keys, {1}), "");
        w->close();
        QApplication::processEvents();
        ASSERT_TRUE(mirla::ini::deleteSection(Settings().SettingsFile, QStringLiteral("Konfig")));
    }
}

TEST_F(EditorE22, KeepsTheViewItWasClosedIn)
{
    struct {
        const char* view;
        const char* actual;
        int count;
        bool extended;
        int current;
    } cases[] = {{"0", "3", 3, false, 1}, {"1", "3", 3, true, 3}, {"1", "3", 2, true, 1}};
    for (const auto& c : cases) {
        Configs = std::make_unique<colConfig>();
        makeConfigs(c.count);
        writeIni("ViewExtended", c.view);
        writeIni("My_ActualKonfig", c.actual);
        frmKonfigE22* w = openE22();
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(w->extendedView(), c.extended) << c.view << c.count;
        EXPECT_EQ(w->currentKonfig(), c.current) << c.view << c.count;
        w->close();
        QApplication::processEvents();
    }
}

TEST_F(EditorE22, UsersABA)
{
    makeConfigs(1);
    frmKonfigE22* w = openE22();
    selectTab(w, "USERMSN");
    EXPECT_TRUE(child<QTabBar>(w, QStringLiteral("tbsSubTab"))->isVisible());
    auto* msn = child<QLineEdit>(w, QStringLiteral("txtMSN"));
    EXPECT_EQ(msn->text(), QStringLiteral("11"));
    // Typed but not yet stored; the switch to user 2 stores it into row 1.
    msn->setText(QStringLiteral("4711"));
    selectUser(w, 1);
    EXPECT_EQ(Configs->Item(1)->strMSN(1), QStringLiteral("4711"));
    EXPECT_EQ(msn->text(), QStringLiteral("12"));
    EXPECT_EQ(w->userPagePair().user, 2);
    selectUser(w, 0);
    // Back on user 1 the stored "4711" shows.
    EXPECT_EQ(msn->text(), QStringLiteral("4711"));
    EXPECT_EQ(Configs->Item(1)->strMSN(2), QStringLiteral("12"));
}

TEST_F(EditorE22, AnotherConfigurationShowsItsOwnUserValues)
{
    makeConfigs(2);
    writeIni("ViewExtended", "1");
    frmKonfigE22* w = openE22();
    selectTab(w, "USERMSN");
    selectUser(w, 1);
    auto* msn = child<QLineEdit>(w, QStringLiteral("txtMSN"));
    msn->setText(QStringLiteral("999"));
    // The move to configuration 2 stores user 2 into configuration 1 first, then fills the page
    // from configuration 2.
    click(w, QStringLiteral("C2"));
    EXPECT_EQ(Configs->Item(1)->strMSN(2), QStringLiteral("999"));
    EXPECT_EQ(msn->text(), QStringLiteral("22"));
    EXPECT_EQ(Configs->Item(2)->strMSN(2), QStringLiteral("22"));
    EXPECT_EQ(w->userPagePair().config, 2);
}

TEST_F(EditorE22, DeletingOrPastingNeverWritesEarlierUserPages)
{
    makeConfigs(4);
    writeIni("ViewExtended", "1");
    frmKonfigE22* w = openE22();
    selectTab(w, "USERMSN");
    selectUser(w, 1);
    click(w, QStringLiteral("C3"));
    auto* msn = child<QLineEdit>(w, QStringLiteral("txtMSN"));
    EXPECT_EQ(msn->text(), QStringLiteral("32"));
    // An unstored value on user 2 of configuration 3, which is then deleted.
    msn->setText(QStringLiteral("unsaved"));
    script.answers = {Answer::Yes};
    w->mnuConfigdelete_Click();
    ASSERT_EQ(Configs->Count(), 3);
    // The former configuration 4 moves to number 3 and keeps its own row 2, so the unstored value
    // landed in neither.
    EXPECT_EQ(Configs->Item(3)->strMSN(2), QStringLiteral("42")); // the former configuration 4
    EXPECT_EQ(Configs->Item(1)->strMSN(2), QStringLiteral("12"));
    EXPECT_EQ(w->currentKonfig(), 1);
    // The pages are filled anew from configuration 1, which is current again.
    EXPECT_EQ(msn->text(), QStringLiteral("12"));
}

TEST_F(EditorE22, CopyAndPasteActOnTheClickedConfiguration)
{
    makeConfigs(1);
    Configs->Add(QStringLiteral("Urlaub"), QStringLiteral("Konfig2.txt"));
    writeIni("ViewExtended", "1");
    copyConfigurationByClicks(openE22());
}

TEST_F(EditorE22, TypedValuesAndValuesNoControlCanShow)
{
    makeConfigs(1);
    clsConfig* c = Configs->Item(1);
    c->intContrast(3);
    c->intMSNVol(1, 5);
    // Puts 9 into the row directly, past intMSNVol's setter, as a file can; the slider shows only
    // 0..7.
    const_cast<mirla::config::Row&>(c->rowData(1)).intMSNVol = 9; // from a file
    frmKonfigE22* w = openE22();
    child<QLineEdit>(w, QStringLiteral("txtDisplayKontrast"))->setText(QStringLiteral("9"));
    selectTab(w, "GEBUEHR");
    // The contrast typed as 9 is stored through the setter, and the configuration reads back 0.
    EXPECT_EQ(c->intContrast(), 0);
    child<QLineEdit>(w, QStringLiteral("txtGebühreneinheit"))->setText(QStringLiteral("150"));
    selectTab(w, "USERMSN");
    EXPECT_EQ(c->intGebühreneinheit(), 12);
    selectTab(w, "USERISDN");
    selectTab(w, "ZIEL");
    // The slider could not show 9 and held it, so storing the user page writes 9 back unchanged.
    EXPECT_EQ(c->intMSNVol(1), 9);
    // The contrast's buttons work on a disabled box, and nothing is stored.
    Configs->Item(1)->exContrast = 0;
    w->mnuViewRefresh_Click();
    selectTab(w, "BASIC");
    auto* box = child<QLineEdit>(w, QStringLiteral("txtDisplayKontrast"));
    EXPECT_FALSE(box->isEnabled());
    auto* spin = child<QWidget>(w, QStringLiteral("VScrollDisplayKontrast"));
    spin->findChild<QToolButton*>(QStringLiteral("up"))->click();
    // The spin button still steps the disabled box from 0 to 1.
    EXPECT_EQ(box->text(), QStringLiteral("1"));
    selectTab(w, "ISDN");
    // A disabled control is never stored, so the contrast stays 0.
    EXPECT_EQ(c->intContrast(), 0);
}

// A switch while the Zadad 22's editor shows configuration 1, with and
// without changes on its pages the user has not stored: without changes the
// pages follow the switch at once; with them the user is asked (the switch
// has happened already), and only Yes stores the changed value into the
// switched configuration; No, Escape, the box's close button and the
// program's end while it is open (the box rejected, then the editor closed)
// store nothing. In every case
// configuration 1 is the switched configuration whole (with the user's own
// value on Yes), in its file after the end.
TEST_F(EditorE22, ASwitchWhileTheEditorShowsConfigurationOneAsksAboutUnstoredChanges)
{
    enum class Reply { None, Yes, No, Escape, CloseBox, EditorClosed };
    struct Case {
        const char* what;
        bool typed;
        Reply reply;
        const char* amt; // [Sonst] strAmtskennziffer at the end
    } cases[] = {
        {"no changes", false, Reply::None, "2"},
        {"Yes", true, Reply::Yes, "77"},
        {"No", true, Reply::No, "2"},
        {"Escape", true, Reply::Escape, "2"},
        {"close box", true, Reply::CloseBox, "2"},
        {"the end under the box", true, Reply::EditorClosed, "2"},
    };
    // The real prompt, so the questions appear as message boxes that the timer below answers.
    mirla::QtPrompt real;
    mirla::setPrompt(&real);
    for (const Case& t : cases) {
        SCOPED_TRACE(t.what);
        Configs = std::make_unique<colConfig>();
        // The file is removed so that what is found at the end was written in this case.
        QFile::remove(path(QStringLiteral("KonfMirla")));
        makeConfigs(2);
        Configs->Item(1)->strAmtskennziffer(QStringLiteral("1"));
        Configs->Item(2)->strAmtskennziffer(QStringLiteral("2"));
        QPointer<frmKonfigE22> w = openE22();
        ASSERT_TRUE(w);
        activate(w);
        auto* amt = child<QLineEdit>(w, QStringLiteral("txtAmtskennziffer"));
        if (t.typed) {
            amt->setFocus();
            amt->selectAll();
            QTest::keyClicks(amt, QStringLiteral("77"));
        }
        // The boxes as the user answers them: the closed link's notice with
        // OK, the question as the case says.
        bool asked = false;
        QTimer answering;
        // Every 20 ms the active modal box is looked at. Boxes other than the question are
        // confirmed with Return; the question is recognised by the first 20 characters of text
        // 1431.
        QObject::connect(&answering, &QTimer::timeout, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box || !box->isVisible())
                return;
            if (!box->text().startsWith(modLanguage::GetLangString(1431).left(20))) {
                QTest::keyClick(box, Qt::Key_Return);
                return;
            }
            asked = true;
            switch (t.reply) {
            case Reply::Yes:
                QTest::mouseClick(box->button(QMessageBox::Yes), Qt::LeftButton);
                break;
            case Reply::No:
                QTest::mouseClick(box->button(QMessageBox::No), Qt::LeftButton);
                break;
            case Reply::Escape:
                QTest::keyClick(box, Qt::Key_Escape);
                break;
            case Reply::CloseBox:
                box->close();
                break;
            case Reply::EditorClosed:
                // The program's end: the box is rejected first, then the
                // editor closes.
                mirla::EndNestedLoops();
                QTimer::singleShot(0, w, [&w] { w->close(); });
                break;
            case Reply::None:
                box->close();
                break;
            }
        });
        answering.start(20);
        switchAtTen();
        // Time for the switch, the boxes and their answers.
        QTest::qWait(300);
        answering.stop();
        EXPECT_EQ(asked, t.typed);
        // In the case of the program's end the editor is gone and QPointer is null.
        if (w) {
            EXPECT_EQ(amt->text(), QLatin1String(t.amt));
            // A tab switch would store the page, so it must store nothing left over from before
            // the switch.
            selectTab(w, "ISDN");
            w->close();
        }
        QApplication::processEvents();
        ASSERT_TRUE(Konfiguration::Konfig_destroy());
        EXPECT_EQ(konfMirla("Sonst", "strAmtskennziffer"), QLatin1String(t.amt));
        EXPECT_EQ(konfMirla("MSN", "strMSN1"), QStringLiteral("21"));
        EXPECT_EQ(konfMirla("Sonst", "intGebühreneinheit"), QStringLiteral("12"));
    }
    mirla::setPrompt(&script);
}

// A configuration's name is data: the title shows it as written, and a
// picture it names is never read.
TEST_F(Editor, AConfigurationNameWithMarkupShowsAsWrittenInTheTitle)
{
    // A named pipe; a read from it would mean the label loaded the picture the name points to.
    mirla::testing::FifoWatch fifo;
    ASSERT_TRUE(fifo.ok());
    makeConfigs(2);
    const QString name =
        QStringLiteral("<b>Big</b> <img src=") + QString::fromStdString(fifo.path()) + QStringLiteral(">");
    Configs->Item(2)->Name = name;
    frmKonfig* w = open();
    extended(w);
    activate(w);
    clickNode(w, "C2");
    auto* title = child<QLabel>(w, QStringLiteral("lblTitle_1"));
    // Painting the window makes the label render its text.
    w->grab();
    EXPECT_TRUE(title->text().startsWith(name + QStringLiteral(":"))) << title->text().toStdString();
    // Shown as plain text, so the markup is shown as written and the picture is never loaded.
    EXPECT_EQ(title->textFormat(), Qt::PlainText);
    w->close();
    QApplication::processEvents();
    EXPECT_FALSE(fifo.wasRead());
}

} // namespace
} // namespace mirla::configeditor::test
