// The phonebook window, its find dialog and the entry dialog, driven
// offscreen on real books.
#include "frmeintrag.h"
#include "frmfind.h"
#include "frmphone.h"
#include "support.h"

#include "common/testing/columndrag.h"
#include "common/widgets/storedwidths.h"
#include "common/inifile.h"
#include "common/language.h"
#include "common/services.h"
#include "common/testing/boxanswerer.h"
#include "common/testing/cutcaptions.h"
#include "common/testing/fakeservices.h"
#include "common/testing/fifowatch.h"
#include "common/testing/filesizelimit.h"
#include "common/testing/inchild.h"
#include "common/writenotice.h"
#include "common/twips.h"
#include "ctldateiauswahl.h"
#include "expimp.h"
#include "mboxprompt.h"
#include "mainform.h"
#include "mainwindow/windowslots.h"

#include <QAction>
#include <QApplication>
#include <QHeaderView>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QStatusBar>
#include <QTest>
#include <QToolBar>
#include <QToolButton>

#include <csignal>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>

// Put inside Qt's namespace so that googletest finds PrintTo by argument-dependent lookup and
// shows a QString in a failure message as quoted text rather than as raw bytes.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
QT_END_NAMESPACE

namespace mirla::phonebook {
namespace {

namespace twips = mirla::twips;
using mirla::PromptResult;
using Kind = mirla::testing::ScriptedPrompt::Kind;

// The text of a language id in the language SetUp chose, so expectations follow the language files
// instead of spelling the texts out.
QString T(int id) { return modLanguage::GetLangString(id); }

// The fields after the first number default to empty, so a case gives only what it needs:
// {"Bernd", "0712", "", "5555"} has a first and a third number and no second.
struct Entry {
    const char* name;
    const char* number;
    const char* number2 = "";
    const char* number3 = "";
    const char* address = "";
    const char* description = "";
};

class PhoneWindow : public pbtest::PhonebookFixture {
protected:
    // Language 9 is set before any window is made, so every T() in the expectations matches what
    // the windows show; the fake phone link and call handling stand in for the services, and the
    // forwarder lets a book open the entry dialog.
    void SetUp() override
    {
        PhonebookFixture::SetUp();
        mirla::testing::setUpProgramBasics(folder);
        modLanguage::SetLanguage(9);
        mirla::Services().phoneLink = &link;
        mirla::Services().callHandling = &calls;
        static_cast<void>(calls);
        Phonebook::Env().entryDialog = &forwarder;
    }
    // The entry window `d` made active, `text` typed at the end of the name
    // and OK clicked, as the user does.
    static void appendToNameAndOk(frmEintrag* d, const QString& text)
    {
        d->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(d));
        d->txtName()->setFocus();
        QTest::keyClick(d->txtName(), Qt::Key_End);
        QTest::keyClicks(d->txtName(), text);
        QTest::mouseClick(d->findChild<QPushButton*>(QStringLiteral("cmdOK")), Qt::LeftButton);
    }
    // The entry dialog goes before the phone window, and PhoneOpen is reset so the next test's
    // window starts unloaded; the service pointers are cleared before the base fixture's own
    // teardown.
    void TearDown() override
    {
        frmEintrag::Release();
        frmPhone::Release();
        PhoneOpen = 0;
        mirla::Services().phoneLink = nullptr;
        mirla::Services().callHandling = nullptr;
        PhonebookFixture::TearDown();
    }

    // Book 1 (the telephone's copy) and the user's books behind it.
    void makeBooks(int userBooks = 2)
    {
        // Book 1 is the telephone's; the user's books follow, so books[0] is book 2 in the window
        // and books[i] is book i + 2, the node "C" with that number.
        phoneBook = openBook(QStringLiteral("Phone.dbf"), PDB_TYPE_PHB, 1, QStringLiteral("PHONE"));
        for (int i = 0; i < userBooks; ++i)
            books.push_back(openBook(QStringLiteral("Phb%1.dbf").arg(i + 1)));
    }
    void fill(const std::shared_ptr<clsPhonebook>& book, std::initializer_list<Entry> entries)
    {
        // EintragAdd gives -1 on success here; a failing add stops only fill, since an ASSERT in a
        // helper returns from the helper and not from the test.
        for (const Entry& e : entries)
            ASSERT_EQ(book->EintragAdd(QString::fromUtf8(e.name), QString::fromUtf8(e.address), {}, {},
                                       QString::fromUtf8(e.description), QString::fromUtf8(e.number),
                                       QString::fromUtf8(e.number2), QString::fromUtf8(e.number3), {}),
                      -1);
    }
    frmPhone* open()
    {
        frmPhone* w = frmPhone::Instance();
        w->ShowWindow();
        return w;
    }
    // Row texts in the order the list shows them, so a sort or a refill shows in the order.
    QStringList names(frmPhone* w) const
    {
        QStringList out;
        for (int i = 1; i <= w->lvListView()->count(); ++i)
            out << w->lvListView()->row(i)->text();
        return out;
    }
    QString current(frmPhone* w) const
    {
        auto* r = w->lvListView()->row(w->lvListView()->selectedIndex());
        return r ? r->text() : QString();
    }
    QStringList marked(frmPhone* w) const
    {
        QStringList out;
        for (int i = 1; i <= w->lvListView()->count(); ++i)
            if (w->lvListView()->row(i)->marked())
                out << w->lvListView()->row(i)->text();
        return out;
    }
    // Nodes are found by their key, not by their text: "P" and "Q" are the two roots and "C" with
    // a number the book of that index, as the tests below use them.
    QTreeWidgetItem* node(frmPhone* w, const QString& key) const
    {
        for (QTreeWidgetItemIterator it(w->tvTreeView()); *it; ++it)
            if ((*it)->data(0, Qt::UserRole).toString() == key)
                return *it;
        return nullptr;
    }
    QString ini(const QString& section, const QString& key) const
    {
        return mirla::ini::readString(Settings().SettingsFile, section, key, QStringLiteral("<none>"));
    }
    // The window shown and active, as the user has it in front.
    frmPhone* openActive()
    {
        // Tests that click and press keys need the window active, since press sends to the widget
        // that has focus.
        frmPhone* w = open();
        w->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(w));
        return w;
    }
    void clickAt(QTreeWidget* view, QTreeWidgetItem* item)
    {
        ASSERT_NE(item, nullptr);
        // On the first column, where a user clicks a row: the whole row may
        // reach past the visible part.
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {},
                          view->visualRect(view->indexFromItem(item, 0)).center());
    }
    // Sent to the focused widget, as a real key would be, so the key reaches the dialog or the
    // list according to which one is in front.
    void press(int key, Qt::KeyboardModifiers modifiers = {})
    {
        QWidget* focused = QApplication::focusWidget();
        ASSERT_NE(focused, nullptr);
        QTest::keyClick(focused, static_cast<Qt::Key>(key), modifiers);
    }
    // Counts only message boxes, not questions, among the scripted prompt's recorded calls.
    int messages() const
    {
        int n = 0;
        for (const auto& c : prompt.calls)
            n += c.kind == Kind::Message;
        return n;
    }

    // Does what InstallPhonebookWindows installs, so tests that install the real wiring can put
    // this forwarder back afterwards.
    struct Forwarder : Phonebook::EntryDialog {
        void SetEintrag(std::shared_ptr<clsPhonebook> b, double k, EntryListItem* i, EntryListView* l, int n) override
        {
            frmEintrag::Instance()->SetEintrag(std::move(b), k, i, l, n);
        }
    } forwarder;
    mirla::testing::FakePhoneLink link;
    mirla::testing::FakeCallHandling calls;
    std::shared_ptr<clsPhonebook> phoneBook;
    std::vector<std::shared_ptr<clsPhonebook>> books;
};

// --- Window, geometry and stored keys ---------------------------------------------

TEST_F(PhoneWindow, OpensCentredWithDefaultsOnTheFirstShownBook)
{
    makeBooks();
    struct Case {
        const char* stored;
        int expectedBook;
    };
    // 0, 1 and Count+1 all end on book 2: book 1 has no node.
    for (const Case& c : {Case{nullptr, 2}, Case{"0", 2}, Case{"1", 2}, Case{"4", 2}, Case{"3", 3}}) {
        // nullptr writes no key; it comes first because the later cases leave their value in the
        // file. The geometry checks below also hold only on that first pass, as each Unload writes
        // the window's size and place.
        SCOPED_TRACE(c.stored ? c.stored : "none");
        if (c.stored)
            mirla::ini::writeString(Settings().SettingsFile, QStringLiteral("PhoneBook"), QStringLiteral("ActualBook"),
                                    QString::fromLatin1(c.stored));
        frmPhone* w = open();
        EXPECT_EQ(PhoneOpen, 1);
        EXPECT_EQ(w->currentBookIndex(), c.expectedBook);
        EXPECT_EQ(w->tvTreeView()->currentItem(), node(w, QStringLiteral("C%1").arg(c.expectedBook)));
        if (!c.stored) {
            // Widened, by a quarter at most, where the tree's names and the
            // list's title with the count need more.
            EXPECT_GE(w->width(), twips::toPixels(6100));
            EXPECT_LE(w->width(), twips::toPixels(6100 + 6100 / 4));
            EXPECT_EQ(w->height(), twips::toPixels(6000));
            const QSize screen = QGuiApplication::primaryScreen()->geometry().size();
            // Centred on the primary screen, within a pixel for the rounding of the halves.
            EXPECT_NEAR(w->x(), (screen.width() - w->width()) / 2, 1);
            EXPECT_NEAR(w->y(), (screen.height() - w->height()) / 2, 1);
            EXPECT_EQ(w->tvTreeView()->width(), twips::toPixels(2000));
        }
        w->Unload();
        EXPECT_EQ(PhoneOpen, 0);
        EXPECT_FALSE(w->isVisible());
        // Each pass ends with the window released, so the next pass opens a new window that reads
        // the stored book anew.
        frmPhone::Release();
    }
}

TEST_F(PhoneWindow, UnloadWritesTheKeysAndTheNextLoadReadsThem)
{
    makeBooks();
    frmPhone* w = open();
    w->resize(twips::toPixels(7500), twips::toPixels(5100));
    w->move(30, 40);
    // Column 2 is stored under S_Nummer2: 77 pixels are written as 1155, fifteen times the pixels,
    // as Fenster Left 30 becomes 450.
    mirla::testing::DragColumnTo(w->lvListView(), 2, 77);
    w->tvTreeView_NodeClick(node(w, QStringLiteral("C3")));
    // Never sized: as wide as a whole number beside the row's icon.
    const int nameWidth = w->lvListView()->columnWidth(0);
    w->Unload();
    EXPECT_EQ(ini(QStringLiteral("PhoneBook"), QStringLiteral("ActualBook")), QStringLiteral("3"));
    EXPECT_EQ(ini(QStringLiteral("PhoneBook"), QStringLiteral("Fenster Width")), QStringLiteral("7500"));
    EXPECT_EQ(ini(QStringLiteral("PhoneBook"), QStringLiteral("Fenster Height")), QStringLiteral("5100"));
    EXPECT_EQ(ini(QStringLiteral("PhoneBook"), QStringLiteral("Fenster Left")), QString::number(30 * 15));
    EXPECT_EQ(ini(QStringLiteral("PhoneBook"), QStringLiteral("Splitter")), QStringLiteral("<none>"))
        << "the boundary was never moved";
    EXPECT_EQ(ini(QStringLiteral("PhoneBook"), QStringLiteral("S_Nummer2")), QString::number(77 * 15));
    // The name column was never dragged, so the width stored is the one the program fitted,
    // multiplied by 15 like the others.
    EXPECT_EQ(ini(QStringLiteral("PhoneBook"), QStringLiteral("S_Name")), QString::number(nameWidth * 15));

    // The same window object opens again with what was stored.
    w->ShowWindow();
    // The same object shown again reads what Unload wrote: book 3, the width and the dragged
    // column.
    EXPECT_EQ(w->currentBookIndex(), 3);
    EXPECT_EQ(w->width(), twips::toPixels(7500));
    EXPECT_EQ(w->lvListView()->columnWidth(2), 77);

    // A root click leaves no book; closing stores 0, and the next start
    // shows book 2.
    w->tvTreeView_NodeClick(node(w, QStringLiteral("P")));
    // A root shows no book: index 0 and an empty list.
    EXPECT_EQ(w->currentBookIndex(), 0);
    EXPECT_EQ(w->lvListView()->count(), 0);
    w->mnuViewRefresh_Click();
    EXPECT_NE(node(w, QStringLiteral("C2")), nullptr) << "refresh without a book keeps the tree";
    w->Unload();
    // The stored 0 names no shown book, so the next show falls back to book 2, as in the first
    // test's "0" case.
    EXPECT_EQ(ini(QStringLiteral("PhoneBook"), QStringLiteral("ActualBook")), QStringLiteral("0"));
    w->ShowWindow();
    EXPECT_EQ(w->currentBookIndex(), 2);
}

TEST_F(PhoneWindow, MinimizedCloseKeepsWindowKeysButWritesBookAndColumns)
{
    makeBooks();
    mirla::ini::writeString(Settings().SettingsFile, QStringLiteral("PhoneBook"), QStringLiteral("Fenster Width"),
                            QStringLiteral("6600.5"));
    mirla::ini::writeString(Settings().SettingsFile, QStringLiteral("PhoneBook"), QStringLiteral("S_PLZ"),
                            QStringLiteral("abc"));
    frmPhone* w = open();
    // "6600.5" is read up to the decimal point, giving 6600; the minimized close leaves the window
    // keys alone, so the string stays as written.
    EXPECT_EQ(w->width(), twips::toPixels(6600)) << "the integer before the decimal point";
    // S_PLZ "abc" is no number, so column 5 gets at least the width its header needs.
    EXPECT_GE(w->lvListView()->columnWidth(5), w->lvListView()->header()->sectionSizeHint(5))
        << "a width that is no number, stored by an earlier build, is fitted again";
    mirla::testing::DragColumnTo(w->lvListView(), 0, 100);
    w->showMinimized();
    ASSERT_TRUE(w->isMinimized());
    w->Unload();
    EXPECT_EQ(ini(QStringLiteral("PhoneBook"), QStringLiteral("Fenster Width")), QStringLiteral("6600.5"));
    EXPECT_EQ(ini(QStringLiteral("PhoneBook"), QStringLiteral("ActualBook")), QStringLiteral("2"));
    // 100 pixels dragged become 1500, written although the window was minimized.
    EXPECT_EQ(ini(QStringLiteral("PhoneBook"), QStringLiteral("S_Name")), QStringLiteral("1500"));
}

TEST_F(PhoneWindow, SplitterAndNarrowWindowKeepTheLimits)
{
    makeBooks();
    frmPhone* w = open();
    w->imgSplitter_MouseDown();
    EXPECT_TRUE(w->picSplitter()->isVisible());
    // A move far to the left stops at the limit: the bar at 500 twips, then the tree 1500 wide and
    // the list starting at 1540.
    w->imgSplitter_MouseMove(200 - 2000);
    EXPECT_EQ(w->picSplitter()->x(), twips::toPixels(500));
    w->imgSplitter_MouseUp();
    EXPECT_FALSE(w->picSplitter()->isVisible());
    EXPECT_EQ(w->tvTreeView()->width(), twips::toPixels(1500));
    EXPECT_EQ(w->lvListView()->x(), twips::toPixels(1540));

    // A width of 2500 twips is held at 3000, and the tree keeps its 1500.
    w->resize(twips::toPixels(2500), w->height());
    QApplication::processEvents();
    EXPECT_EQ(w->width(), twips::toPixels(3000));
    EXPECT_EQ(w->tvTreeView()->width(), twips::toPixels(1500));

    // The toolbar and the status bar come and go with their menu items.
    const int listTop = w->lvListView()->y();
    // Hiding the toolbar moves the list up into its place.
    w->mnuViewToolbar_Click();
    EXPECT_FALSE(w->tbToolBar()->isVisible());
    EXPECT_FALSE(w->menuAction(QStringLiteral("mnuViewToolbar"))->isChecked());
    EXPECT_LT(w->lvListView()->y(), listTop);
    w->mnuViewStatusBar_Click();
    EXPECT_FALSE(w->sbStatusBar()->isVisible());
    EXPECT_FALSE(w->prbProgressBar()->isVisible());

    // The boundary the user moved is stored, and the next start keeps it.
    w->Unload();
    // The boundary moved to 1500 is written; without a move the key stays absent, as the test
    // before found.
    EXPECT_EQ(ini(QStringLiteral("PhoneBook"), QStringLiteral("Splitter")), QStringLiteral("1500"));
    w->ShowWindow();
    EXPECT_EQ(w->tvTreeView()->width(), twips::toPixels(1500));
}

// --- Books ---------------------------------------------------------------------

TEST_F(PhoneWindow, NewRenameAndDeleteBooks)
{
    makeBooks();
    frmPhone* w = open();
    // The new book is the fourth: the telephone's, two user books and itself, and Anzahl counts
    // all four.
    w->mnuBookNew_Click();
    ASSERT_EQ(Phonebook::Phonebooks->Count(), 4);
    EXPECT_EQ(Phonebook::Phonebooks->Item(4)->Name(), T(3660));
    EXPECT_TRUE(QFile::exists(Phonebook::Phonebooks->Item(4)->TablePath()));
    EXPECT_EQ(ini(QStringLiteral("PhoneBook"), QStringLiteral("Anzahl")), QStringLiteral("4"));
    ASSERT_NE(node(w, QStringLiteral("C4")), nullptr);
    EXPECT_EQ(w->currentBookIndex(), 2) << "a new book does not change the current book";

    // Renamed in place: the trimmed name counts from the next tree click.
    node(w, QStringLiteral("C4"))->setText(0, QStringLiteral("  Privat  "));
    // The root's edited text is not kept: the next FillTreeView writes its own text back.
    node(w, QStringLiteral("P"))->setText(0, QStringLiteral("Edited root"));
    // The click takes the node's new text, trimmed of its blanks, as the book's name.
    w->tvTreeView_Click();
    EXPECT_EQ(Phonebook::Phonebooks->Item(4)->Name(), QStringLiteral("Privat"));
    w->FillTreeView();
    EXPECT_EQ(node(w, QStringLiteral("P"))->text(0), T(3934));

    // Deleting the book asks, removes its files and shows book 2.
    const QString table = Phonebook::Phonebooks->Item(3)->TablePath();
    // The node is made current and clicked, so book 3 is the chosen one in the tree and in the
    // list.
    w->tvTreeView()->setCurrentItem(node(w, QStringLiteral("C3")));
    w->tvTreeView_NodeClick(node(w, QStringLiteral("C3")));
    // Answers are used in order; No leaves all four books.
    prompt.answers = {PromptResult::No};
    w->mnuBookdelete_Click();
    EXPECT_EQ(Phonebook::Phonebooks->Count(), 4);
    prompt.answers = {PromptResult::Yes};
    w->mnuBookdelete_Click();
    // Book 3 is the file Phb2.dbf, named at the end of the question.
    EXPECT_EQ(prompt.calls.last().text, T(1190) + QStringLiteral("Phb2.dbf?"));
    EXPECT_EQ(Phonebook::Phonebooks->Count(), 3);
    EXPECT_FALSE(QFile::exists(table));
    EXPECT_EQ(w->currentBookIndex(), 2);
    // The books after the deleted one move down: the book named Privat is now the third.
    EXPECT_EQ(Phonebook::Phonebooks->Item(3)->Name(), QStringLiteral("Privat"));

    // A root: nothing asked, the list still saved.
    prompt.calls.clear();
    // The key is removed first so that only a new write can bring it back as 3.
    mirla::ini::deleteKey(Settings().SettingsFile, QStringLiteral("PhoneBook"), QStringLiteral("Anzahl"));
    w->tvTreeView()->setCurrentItem(node(w, QStringLiteral("P")));
    w->mnuBookdelete_Click();
    EXPECT_EQ(messages(), 0);
    EXPECT_EQ(ini(QStringLiteral("PhoneBook"), QStringLiteral("Anzahl")), QStringLiteral("3"));
}

// "New phonebook" on a full disk: told, and nothing of the book stays behind,
// neither in the list nor in the tree, so that the next new book, once there
// is room again, gets a table of its own rather than the name the failed one
// kept.
TEST_F(PhoneWindow, ANewBookTheDiskRefusesLeavesNoEntryAndNoSharedTable)
{
    makeBooks();
    frmPhone* w = open();
    QAction* newBook = w->menuAction(QStringLiteral("mnuBookNew"));
    ASSERT_NE(newBook, nullptr);
    const auto done = mirla::testing::runInChild(
        [] {
            // Only the soft limit, so that the child can make room again.
            ::signal(SIGXFSZ, SIG_IGN);
            // A 64-byte soft limit with SIGXFSZ ignored: a write past it fails with an error
            // instead of ending the process, as on a full disk.
            const struct rlimit lim = {64, RLIM_INFINITY};
            return ::setrlimit(RLIMIT_FSIZE, &lim) == 0;
        },
        [&] {
            prompt.calls.clear();
            newBook->trigger();
            // The failure is told with this text, and the book is in neither the list (still 3)
            // nor the tree (no C4).
            bool ok = prompt.texts(Kind::Message).contains(QStringLiteral("Create  new Phonebook: failed !")) &&
                Phonebook::Phonebooks->Count() == 3 && node(w, QStringLiteral("C4")) == nullptr;
            // The soft limit may be raised again because the hard limit stayed unlimited.
            const struct rlimit room = {RLIM_INFINITY, RLIM_INFINITY};
            ok = ok && ::setrlimit(RLIMIT_FSIZE, &room) == 0;
            // Two new books: the failed attempt left no name behind, so they are Phb3.dbf and
            // Phb4.dbf, the fifth book's file stored under PhName5.
            newBook->trigger();
            newBook->trigger();
            QStringList files;
            for (const auto& book : *Phonebook::Phonebooks)
                files << book->FileName();
            ok = ok &&
                files ==
                    QStringList{QStringLiteral("Phone.dbf"), QStringLiteral("Phb1.dbf"), QStringLiteral("Phb2.dbf"),
                                QStringLiteral("Phb3.dbf"), QStringLiteral("Phb4.dbf")};
            ok = ok && node(w, QStringLiteral("C5")) != nullptr &&
                ini(QStringLiteral("PhoneBook"), QStringLiteral("PhName5")) == QLatin1String("Phb4.dbf");
            // Each new book writes its own table.
            for (int i = 4; i <= 5; ++i)
                ok = ok &&
                    Phonebook::Phonebooks->Item(i)->EintragAdd(QStringLiteral("Person %1").arg(i), {}, {}, {}, {},
                                                               QStringLiteral("030%1").arg(i), {}, {}, {}) == -1;
            // One record in each file shows that each book wrote a table of its own.
            ok = ok && pbtest::readDbf(data(QStringLiteral("Phb3.dbf"))).records.size() == 1 &&
                pbtest::readDbf(data(QStringLiteral("Phb4.dbf"))).records.size() == 1;
            return ok;
        });
    EXPECT_EQ(done, std::optional<bool>(true));
}

TEST_F(PhoneWindow, ReservedBooksHangUnderTheSecondRootAndCannotBeDeleted)
{
    // One user book, then two opened with the reserved names, which become books 3 and 4 under the
    // root "Q".
    makeBooks(1);
    auto quick = openBook(QStringLiteral("Quick.dbf"), PDB_TYPE_PHB, 0, QStringLiteral("QUICK"));
    auto macro = openBook(QStringLiteral("Macro.dbf"), PDB_TYPE_PHB, 0, QStringLiteral("MACRO"));
    frmPhone* w = open();
    ASSERT_NE(node(w, QStringLiteral("C3")), nullptr);
    EXPECT_EQ(node(w, QStringLiteral("C3"))->parent(), node(w, QStringLiteral("Q")));
    EXPECT_EQ(node(w, QStringLiteral("C3"))->text(0), QStringLiteral("Quickdial"));
    EXPECT_EQ(node(w, QStringLiteral("C4"))->parent(), node(w, QStringLiteral("Q")));
    EXPECT_EQ(node(w, QStringLiteral("C2"))->parent(), node(w, QStringLiteral("P")));
    // Book 1, the telephone's, gets no node.
    EXPECT_EQ(node(w, QStringLiteral("C1")), nullptr);
    w->tvTreeView()->setCurrentItem(node(w, QStringLiteral("C4")));
    w->mnuBookdelete_Click();
    // Deleting a reserved book tells one message and keeps all four books.
    ASSERT_EQ(messages(), 1);
    EXPECT_EQ(prompt.calls.last().text, T(1194));
    EXPECT_EQ(Phonebook::Phonebooks->Count(), 4);
    // The quick-dial book takes its node's text as its name.
    w->tvTreeView_Click();
    EXPECT_EQ(quick->Name(), QStringLiteral("Quickdial"));
}

// --- List, title, sorting, status -------------------------------------------------

TEST_F(PhoneWindow, TitleSortingAndTicks)
{
    makeBooks();
    fill(books[0], {{"Zeta", "0301"}, {"Alpha", "0309"}, {"Mu", "0305"}});
    frmPhone* w = open();
    EXPECT_EQ(names(w), (QStringList{"Zeta", "Alpha", "Mu"})) << "the list starts unsorted";
    for (int i = 0; i < 5; ++i)
        EXPECT_FALSE(w->menuAction(QStringLiteral("mnuVAIByName_%1").arg(i))->isChecked());
    const QString name = books[0]->Name();
    EXPECT_EQ(w->lblTitle(1)->text(),
              name + QStringLiteral(":     ") + T(3821) + QStringLiteral(" 3 (0 ") + T(3822) + QStringLiteral(")"));
    EXPECT_EQ(w->lblTitle(1)->objectName(), QStringLiteral("lblTitle_1"));

    // Columns count from 1 here: 1 sorts by name and ticks the first menu item, 2 sorts by number
    // and ticks the second; 6 has no menu item, so none is ticked.
    w->lvListView_ColumnClick(1);
    EXPECT_EQ(names(w), (QStringList{"Alpha", "Mu", "Zeta"}));
    EXPECT_TRUE(w->menuAction(QStringLiteral("mnuVAIByName_0"))->isChecked());
    w->lvListView_ColumnClick(2);
    EXPECT_EQ(names(w), (QStringList{"Zeta", "Mu", "Alpha"}));
    EXPECT_TRUE(w->menuAction(QStringLiteral("mnuVAIByName_1"))->isChecked());
    w->lvListView_ColumnClick(6);
    for (int i = 0; i < 5; ++i)
        EXPECT_FALSE(w->menuAction(QStringLiteral("mnuVAIByName_%1").arg(i))->isChecked());
    w->mnuVAIByName_Click(0);
    EXPECT_TRUE(w->menuAction(QStringLiteral("mnuVAIByName_0"))->isChecked());
    // The sort holds for every later filling.
    fill(books[0], {{"Beta", "0302"}});
    w->mnuViewRefresh_Click();
    EXPECT_EQ(names(w), (QStringList{"Alpha", "Beta", "Mu", "Zeta"}));

    w->mnuEditSelectAll_Click();
    EXPECT_TRUE(w->lblTitle(1)->text().endsWith(QStringLiteral(" 4 (4 ") + T(3822) + QStringLiteral(")")));
    // With a root chosen the title starts with the count.
    w->tvTreeView_NodeClick(node(w, QStringLiteral("Q")));
    // With a root the title has no name, and a root lists nothing: 0 of 0.
    w->tvTreeView_Click();
    EXPECT_EQ(w->lblTitle(1)->text(), T(3821) + QStringLiteral(" 0 (0 ") + T(3822) + QStringLiteral(")"));
}

TEST_F(PhoneWindow, ContextMenusKeysAndDropMode)
{
    makeBooks();
    fill(books[0], {{"Anna", "0301"}});
    frmPhone* w = open();
    QList<QMenu*> popped;
    // Menus are recorded instead of popped up, which would wait for the user.
    w->popupMenu = [&](QMenu* m) { popped << m; };
    w->lvListView_MouseDown(Qt::RightButton);
    w->lvListView_Click();
    w->tvTreeView_MouseDown(Qt::RightButton);
    // The list's right button brings the Edit menu and the tree's the Book menu, in that order.
    ASSERT_EQ(popped.size(), 2);
    EXPECT_EQ(popped[0], w->mnuEdit());
    EXPECT_EQ(popped[1], w->mnuBook());
    // The list follows a book chosen with the keys.
    w->tvTreeView()->setFocus();
    // Down from book 2 reaches book 3, which is empty, and Up returns to Anna's book; each key
    // move fills the list.
    QTest::keyClick(w->tvTreeView(), Qt::Key_Down);
    EXPECT_EQ(w->currentBookIndex(), 3);
    EXPECT_EQ(w->lvListView()->count(), 0);
    QTest::keyClick(w->tvTreeView(), Qt::Key_Up);
    EXPECT_EQ(w->currentBookIndex(), 2);
    EXPECT_EQ(names(w), QStringList{QStringLiteral("Anna")});
    // Insert opens a new entry, Enter the current one.
    QTest::keyClick(w->lvListView(), Qt::Key_Insert);
    ASSERT_NE(frmEintrag::Existing(), nullptr);
    EXPECT_EQ(frmEintrag::Existing()->windowTitle(), T(980));
    w->lvListView()->setSelectedIndex(1);
    QTest::keyClick(w->lvListView(), Qt::Key_Return);
    EXPECT_EQ(frmEintrag::Existing()->windowTitle(), T(981));
    EXPECT_EQ(frmEintrag::Existing()->txtName()->text(), QStringLiteral("Anna"));
    frmEintrag::Existing()->cmdCancel_Click();
    // Key up with Shift keeps mode 1, move; without Shift it becomes 2, copy, the modes a drop on
    // a book reads.
    w->intDropMode = 1;
    w->lvListView_KeyUp(Qt::Key_A, Qt::ShiftModifier);
    EXPECT_EQ(w->intDropMode, 1);
    w->lvListView_KeyUp(Qt::Key_A, Qt::NoModifier);
    EXPECT_EQ(w->intDropMode, 2);
    // The hidden telephone commands: not shown, their shortcuts do nothing.
    EXPECT_FALSE(w->menuAction(QStringLiteral("mnuBookZadadload"))->isVisible());
    EXPECT_FALSE(w->toolButton(QStringLiteral("upload"))->isVisible());
    EXPECT_TRUE(w->menuAction(QStringLiteral("mnuTranslate"))->isVisible());
    EXPECT_TRUE(w->mnuEdit()->actions().contains(w->menuAction(QStringLiteral("mnuExtraswählen"))));
    EXPECT_TRUE(w->mnuEdit()->actions().contains(w->menuAction(QStringLiteral("mnuEditHangup"))));
    // Counts loads, to show that Ctrl+L of the hidden load command reaches no telephone.
    struct CountingLink : mirla::testing::FakePhoneLink {
        int loads = 0;
        bool phonebookLoad() override { return ++loads, false; }
    } counting;
    mirla::Services().phoneLink = &counting;
    QTest::keyClick(w->lvListView(), Qt::Key_L, Qt::ControlModifier);
    QApplication::processEvents();
    EXPECT_EQ(counting.loads, 0);
    mirla::Services().phoneLink = &link;
}

// Only Insert in the list starts a new entry. The minus key, whose Qt code is
// the number the list's handler knows as Insert, leaves the open dialog and
// what the user typed in it alone.
TEST_F(PhoneWindow, OnlyInsertInTheListStartsANewEntry)
{
    makeBooks();
    fill(books[0], {{"Anna", "0301"}});
    frmPhone* w = openActive();
    clickAt(w->lvListView(), w->lvListView()->row(1));
    press(Qt::Key_Return);
    frmEintrag* d = frmEintrag::Existing();
    ASSERT_NE(d, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowActive(d));
    press(Qt::Key_End);
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral(" Maier"));
    ASSERT_EQ(d->txtName()->text(), QStringLiteral("Anna Maier"));

    w->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(w));
    clickAt(w->lvListView(), w->lvListView()->row(1));
    // Key_Minus has the value 45, the Insert code of the list's handler; from the main keys or the
    // keypad it changes neither the dialog's title nor its text.
    press(Qt::Key_Minus);
    press(Qt::Key_Minus, Qt::KeypadModifier);
    EXPECT_EQ(d->windowTitle(), T(981));
    EXPECT_EQ(d->txtName()->text(), QStringLiteral("Anna Maier"));

    w->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(w));
    clickAt(w->lvListView(), w->lvListView()->row(1));
    // The real Insert turns the open dialog into a new entry: new-entry title and an empty name.
    press(Qt::Key_Insert);
    EXPECT_EQ(d->windowTitle(), T(980));
    EXPECT_EQ(d->txtName()->text(), QString());
    d->cmdCancel_Click();
}

// The bars' choice and the sort belong to one load of the window.
TEST_F(PhoneWindow, EveryLoadStartsWithBothBarsAndUnsorted)
{
    makeBooks();
    fill(books[0], {{"Zeta", "0301"}, {"Alpha", "0309"}});
    frmPhone* w = openActive();
    w->menuAction(QStringLiteral("mnuViewToolbar"))->trigger();
    w->menuAction(QStringLiteral("mnuViewStatusBar"))->trigger();
    QHeaderView* header = w->lvListView()->header();
    // A click in the middle of the first header section sorts by name.
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                      QPoint(header->sectionViewportPosition(0) + header->sectionSize(0) / 2, header->height() / 2));
    ASSERT_EQ(names(w), (QStringList{"Alpha", "Zeta"}));
    ASSERT_FALSE(w->tbToolBar()->isVisible());
    ASSERT_FALSE(w->sbStatusBar()->isVisible());
    // Closing unloads the window; the next load shows both bars and the rows in the order they
    // were added.
    w->close();
    ASSERT_EQ(PhoneOpen, 0);

    w = openActive();
    EXPECT_TRUE(w->tbToolBar()->isVisible());
    EXPECT_TRUE(w->sbStatusBar()->isVisible());
    EXPECT_TRUE(w->prbProgressBar()->isVisible());
    EXPECT_TRUE(w->menuAction(QStringLiteral("mnuViewToolbar"))->isChecked());
    EXPECT_TRUE(w->menuAction(QStringLiteral("mnuViewStatusBar"))->isChecked());
    EXPECT_EQ(names(w), (QStringList{"Zeta", "Alpha"}));
    EXPECT_FALSE(w->lvListView()->sorted());
    for (int i = 0; i < 5; ++i)
        EXPECT_FALSE(w->menuAction(QStringLiteral("mnuVAIByName_%1").arg(i))->isChecked()) << i;
}

TEST_F(PhoneWindow, StatusFollowsTransferAndCall)
{
    makeBooks();
    frmPhone* w = open();
    EXPECT_EQ(w->panelText(QStringLiteral("Status")), T(3940));
    // Hidden actions count as disabled; shown, their own state can be seen.
    for (const char* name : {"mnuBookZadadload", "mnuBookZadadsave"})
        w->menuAction(QString::fromLatin1(name))->setVisible(true);
    w->toolButton(QStringLiteral("upload"))->setVisible(true);
    struct Case {
        std::int16_t transfer, call;
        int text;
    };
    // Each case gives the link's state, the call handling's state and the status text: dialling
    // and hanging up need link state 0, the load command and the upload button need call state 0,
    // and link state 7 shows the same text as 0.
    for (const Case& c : {Case{1, 0, 3941}, Case{2, 1, 3942}, Case{0, 1, 3940}, Case{7, 0, 3940}}) {
        SCOPED_TRACE(c.transfer);
        link.state = c.transfer;
        calls.state = c.call;
        w->SetStatus();
        EXPECT_EQ(w->panelText(QStringLiteral("Status")), T(c.text));
        EXPECT_EQ(w->toolButton(QStringLiteral("DIAL"))->isEnabled(), c.transfer == 0);
        EXPECT_EQ(w->menuAction(QStringLiteral("mnuEditHangup"))->isEnabled(), c.transfer == 0);
        EXPECT_EQ(w->menuAction(QStringLiteral("mnuBookZadadload"))->isEnabled(), c.call == 0);
        EXPECT_EQ(w->toolButton(QStringLiteral("upload"))->isEnabled(), c.call == 0);
    }
    // 40 goes to the progress bar, the text to the count panel.
    w->linkSetProgress(40, QStringLiteral("12"));
    EXPECT_EQ(w->prbProgressBar()->value(), 40);
    EXPECT_EQ(w->panelText(QStringLiteral("Anzahl")), QStringLiteral("12"));
    // Texts again keep the two telephone images added once.
    const QIcon dial = w->toolButton(QStringLiteral("DIAL"))->icon();
    // The same image before and after, so new texts do not add the telephone images a second time.
    w->Me_Set_Language();
    EXPECT_EQ(w->toolButton(QStringLiteral("DIAL"))->icon().cacheKey(), dial.cacheKey());
}

TEST_F(PhoneWindow, SaveToTelephoneChecksTheCapacity)
{
    makeBooks();
    struct FakeWizard : mirla::testing::FakePhoneLink {
        int wizards = 0;
        bool wizardNow() override { return ++wizards, true; }
    } wizard;
    mirla::Services().phoneLink = &wizard;
    // 151 entries, one more than the 150 the message names.
    for (int i = 0; i < 151; ++i)
        phoneBook->EintragAdd(QStringLiteral("N%1").arg(i), {}, {}, {}, {}, QStringLiteral("0301%1").arg(i), {}, {},
                              {});
    frmPhone* w = open();
    struct Case {
        int model;
        int wizards;
        bool message;
    };
    const QString tooMany = T(3921) + QStringLiteral("\r\n") + T(3922) + QStringLiteral(" 150 ") + T(3923) +
        QStringLiteral("\r\n") + T(3924);
    // Book 1 counts what its table holds, also where it is closed as
    // start-up leaves it.
    for (const bool closed : {false, true}) {
        // Model 0 gets the message and no wizard, models 2 and 7 the wizard without a message,
        // model 3 neither.
        for (const Case& c : {Case{0, 0, true}, Case{2, 1, false}, Case{3, 0, false}, Case{7, 1, false}}) {
            SCOPED_TRACE(c.model);
            SCOPED_TRACE(closed ? "closed" : "open");
            Settings().PhoneType = static_cast<std::int16_t>(c.model);
            prompt.calls.clear();
            wizard.wizards = 0;
            // The closed pass shuts book 1 before every save, so the count has to come from its
            // table.
            if (closed)
                phoneBook->DBClose();
            w->mnuBookZadadsave_Click();
            EXPECT_EQ(wizard.wizards, c.wizards);
            EXPECT_EQ(prompt.texts(Kind::Message), c.message ? QStringList{tooMany} : QStringList{});
        }
    }
    mirla::Services().phoneLink = &link;
}

// --- Find ---------------------------------------------------------------------------

TEST_F(PhoneWindow, FindInTheListAndAcrossBooks)
{
    // Three user books, books 2 to 4: book 3 stays empty, and book 1 holds an entry no search may
    // find.
    makeBooks(3);
    fill(phoneBook, {{"Phone only", "0999"}});
    fill(books[0], {{"Anna", "0301"}, {"Bernd", "0712", "", "5555"}, {"Carla", "0123"}});
    fill(books[1], {});
    fill(books[2], {{"Dora", "0404"}, {"Emil", "0405"}});
    frmPhone* w = open();
    struct Case {
        const char* what;
        const char* text;
        int column;
        bool allFields, allBooks;
        std::int32_t flags;
        int book;         // current book after the search
        const char* item; // "" = not found
    };
    // Cases run in order on one window, each going on from where the last left the current row:
    // "next" finds Bernd only because the case before chose Anna, and "last item, next" finds
    // nothing after Carla.
    const Case cases[] = {
        {"empty text, first item", "", 0, true, false, 1, 2, "Anna"},
        {"empty text, next", "", 0, true, false, 0, 2, "Bernd"},
        {"capitals", "CARLA", 0, false, false, 1, 2, "Carla"},
        {"containment in a column", "12", 1, false, false, 1, 2, "Bernd"},
        {"next containment", "12", 1, false, false, 0, 2, "Carla"},
        {"last item, next", "12", 1, false, false, 0, 2, ""},
        {"begins-with", "01", 1, false, false, 5, 2, "Carla"},
        {"third number in all fields", "5555", 0, true, false, 1, 2, "Bernd"},
        {"all books from the top", "emil", 0, false, true, 1, 4, "Emil"},
        {"all books forward only", "anna", 0, false, true, 0, 4, ""},
        {"all books again from the top", "anna", 0, false, true, 1, 2, "Anna"},
        {"book 1 is not searched", "phone", 0, true, true, 1, 2, ""},
        {"column outside the list", "anna", 9, false, true, 1, 2, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QString text = QString::fromUtf8(c.text);
        std::int32_t flags = c.flags;
        const int found = w->FindEx(text, c.column, c.allFields, c.allBooks, flags);
        EXPECT_EQ(found != 0, *c.item != 0);
        // After a search across books the window shows the book it found in; the forward search
        // that fails leaves book 4 from the case before.
        EXPECT_EQ(w->currentBookIndex(), c.book);
        if (*c.item) {
            EXPECT_EQ(current(w), QString::fromUtf8(c.item));
            EXPECT_EQ(marked(w), QStringList{QString::fromUtf8(c.item)});
        } else if (!c.allBooks) {
            EXPECT_TRUE(marked(w).isEmpty());
        }
    }
}

TEST_F(PhoneWindow, FindDialogKeepsItsChoicesAndReportsNothingFound)
{
    makeBooks();
    fill(books[0], {{"Anna", "0301"}});
    // Index 8 lies outside the columns 0 to 7, and AllFields 0 chooses the second option; Replace
    // is a key the dialog must leave alone.
    mirla::ini::writeString(Settings().SettingsFile, QStringLiteral("Find"), QStringLiteral("Index"),
                            QStringLiteral("8"));
    mirla::ini::writeString(Settings().SettingsFile, QStringLiteral("Find"), QStringLiteral("AllFields"),
                            QStringLiteral("0"));
    mirla::ini::writeString(Settings().SettingsFile, QStringLiteral("Find"), QStringLiteral("Replace"),
                            QStringLiteral("kept"));
    frmPhone* w = open();
    w->mnuEditFind_Click();
    frmFind* f = w->findDialog();
    ASSERT_NE(f, nullptr);
    EXPECT_TRUE(f->isVisible());
    EXPECT_EQ(f->cboWhere()->currentIndex(), -1) << "an index outside 0-7 selects no column";
    EXPECT_TRUE(f->optFindWhere(1)->isChecked());
    EXPECT_TRUE(f->chkSearchAllBooks()->isChecked());
    f->txtfindtext()->setText(QStringLiteral("anna"));
    // With no column chosen nothing is found: one information message.
    f->cmdFind_Click();
    ASSERT_EQ(messages(), 1);
    EXPECT_EQ(prompt.calls.last().text, T(3960));
    EXPECT_EQ(prompt.calls.last().icon, mirla::PromptIcon::Information);

    f->cboWhere()->setCurrentIndex(0);
    f->cmdFind_Click();
    EXPECT_EQ(messages(), 1);
    EXPECT_EQ(current(w), QStringLiteral("Anna"));
    f->optFindWhere(0)->setChecked(true);
    f->chkSearchAllBooks()->setChecked(false);
    f->cmdCancel_Click();
    EXPECT_FALSE(f->isVisible());
    // Cancel writes the dialog's state: the text, column 0, AllFields 1 for the first option and
    // AllBooks 0, while Replace keeps "kept".
    EXPECT_EQ(ini(QStringLiteral("Find"), QStringLiteral("String")), QStringLiteral("anna"));
    EXPECT_EQ(ini(QStringLiteral("Find"), QStringLiteral("Index")), QStringLiteral("0"));
    EXPECT_EQ(ini(QStringLiteral("Find"), QStringLiteral("AllFields")), QStringLiteral("1"));
    EXPECT_EQ(ini(QStringLiteral("Find"), QStringLiteral("AllBooks")), QStringLiteral("0"));
    EXPECT_EQ(ini(QStringLiteral("Find"), QStringLiteral("Replace")), QStringLiteral("kept"));
    w->mnuEditFind_Click();
    EXPECT_EQ(f->txtfindtext()->text(), QStringLiteral("anna"));
    EXPECT_FALSE(f->chkSearchAllBooks()->isChecked());
    // Unloading the window unloads the dialog.
    w->Unload();
    EXPECT_FALSE(f->isVisible());
    EXPECT_FALSE(f->isLoaded());
}

TEST_F(PhoneWindow, SearchSelectsTheFoundEntryItself)
{
    makeBooks(3);
    fill(phoneBook, {{"In the telephone", "030"}});
    fill(books[1], {{"Longer", "0301234"}, {"Exact", "030"}, {"Second", "0111", "0777"}});
    fill(books[2], {{"Also", "030"}});
    frmPhone* w = open();
    ASSERT_EQ(w->currentBookIndex(), 2);
    QString number = QStringLiteral("030");
    w->Search(number);
    // Book 1 also holds 030 but is passed over and book 2 is empty, so book 3 is the first; there
    // "Exact" is found, not "Longer" whose number only begins with 030.
    EXPECT_EQ(w->currentBookIndex(), 3) << "the first shown book that knows the number";
    EXPECT_EQ(current(w), QStringLiteral("Exact"));
    EXPECT_EQ(marked(w), QStringList{QStringLiteral("Exact")});
    EXPECT_EQ(w->tvTreeView()->currentItem(), node(w, QStringLiteral("C3")));

    // Found by its second number, in the book already shown.
    w->mnuEditSelectAll_Click();
    // Everything marked first, so the search must take the marks off the others.
    number = QStringLiteral("0777");
    w->Search(number);
    EXPECT_EQ(current(w), QStringLiteral("Second"));
    EXPECT_EQ(marked(w), QStringList{QStringLiteral("Second")});

    number = QStringLiteral("0000");
    w->Search(number);
    // Nothing found: no marks, and the book stays shown.
    EXPECT_TRUE(marked(w).isEmpty());
    EXPECT_EQ(w->currentBookIndex(), 3);
}

TEST_F(PhoneWindow, ShowInPhonebookOpensTheWindowThroughTheSlot)
{
    makeBooks();
    fill(books[1], {{"Anna", "0301"}});
    mirla::mainwindow::WindowSlot slot;
    // The slot gets the window and the show-and-search hook; nothing is loaded until the search
    // calls it.
    InstallPhonebookWindows(slot);
    EXPECT_FALSE(slot.isLoaded());
    Phonebook::ServiceImpl().showAndSearch(QStringLiteral("0301"));
    frmPhone* w = frmPhone::Existing();
    ASSERT_NE(w, nullptr);
    EXPECT_TRUE(slot.isLoaded());
    EXPECT_TRUE(w->isVisible());
    EXPECT_EQ(current(w), QStringLiteral("Anna"));
    slot.setLanguage();
    slot.close();
    EXPECT_FALSE(slot.isLoaded());
    slot.open(nullptr);
    EXPECT_TRUE(slot.isLoaded());
    EXPECT_EQ(frmPhone::Existing(), w) << "one window for the program's life";
    // The hook and the entry dialog pointer that InstallPhonebookWindows set are put back for the
    // tests that follow.
    Phonebook::ServiceImpl().showAndSearchHook = nullptr;
    Phonebook::Env().entryDialog = &forwarder;
}

TEST_F(PhoneWindow, CtrlTInTheMainWindowOpensTheBooks)
{
    makeBooks();
    fill(books[0], {{"Anna", "0301"}, {"Bert", "0302"}});
    auto& shell = mirla::mainwindow::Slots();
    // The program's slots are emptied before and after, so the main window finds only this wiring.
    shell = {};
    InstallPhonebookWindows(shell.frmPhone);
    {
        mirla::mainwindow::Main m;
        QAction* entry = m.findChild<QAction*>(QStringLiteral("mnuZadadPhonebook"));
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(entry->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_T));
        entry->trigger();
        frmPhone* w = frmPhone::Existing();
        ASSERT_NE(w, nullptr);
        EXPECT_TRUE(w->isVisible());
        EXPECT_EQ(names(w), (QStringList{"Anna", "Bert"}));
        shell.frmPhone.close();
        EXPECT_EQ(PhoneOpen, 0);
    }
    shell = {};
    Phonebook::ServiceImpl().showAndSearchHook = nullptr;
    Phonebook::Env().entryDialog = &forwarder;
}

// --- Entry dialog and entry menus ---------------------------------------------------

TEST_F(PhoneWindow, DialogLayoutPerKindOfBook)
{
    makeBooks(1);
    auto quick = openBook(QStringLiteral("Quick.dbf"), PDB_TYPE_PHB, 0, QStringLiteral("QUICK"));
    auto macro = openBook(QStringLiteral("Macro.dbf"), PDB_TYPE_PHB, 0, QStringLiteral("MACRO"));
    // Marked as a macro book; the next case, a user book under the same model, checks that the
    // macro layout does not stay.
    macro->IsMacroPhb = 1;
    struct Case {
        const char* what;
        std::shared_ptr<clsPhonebook> book;
        int model;
        bool address, number2, dial, announcement;
        QString label;
        int topic;
    };
    const Case cases[] = {
        {"macro", macro, 3, false, false, false, false, QStringLiteral("Macro"), 151},
        {"user's book after a macro", books[0], 3, true, true, true, true, T(972), 29},
        {"telephone, model 2", phoneBook, 2, true, false, false, true, T(972), 30},
        {"telephone, other model", phoneBook, 0, false, false, false, true, T(972), 30},
        {"quick dial", quick, 3, true, true, true, false, T(972), 29},
    };
    frmEintrag* d = frmEintrag::Instance();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Settings().PhoneType = static_cast<std::int16_t>(c.model);
        // nullptr as the row: a new entry tied to no list row.
        c.book->ShowNewWindow(nullptr);
        EXPECT_TRUE(d->isVisible());
        EXPECT_EQ(d->windowTitle(), T(980));
        EXPECT_EQ(!d->txtAdresse()->isHidden(), c.address);
        EXPECT_EQ(!d->txtDescription()->isHidden(), c.address);
        EXPECT_EQ(!d->txtNummer(2)->isHidden(), c.number2);
        EXPECT_EQ(!d->cmdDial(1)->isHidden(), c.dial);
        EXPECT_EQ(!d->ctlAnsage()->isHidden(), c.announcement);
        EXPECT_EQ(d->lblNummer()->text(), c.label);
        EXPECT_EQ(d->helpTopic(), c.topic);
        // The buttons stand under the last row, and nothing overlaps.
        auto* ok = d->findChild<QWidget*>(QStringLiteral("cmdOK"));
        EXPECT_LE(ok->geometry().bottom(), d->height());
        if (c.dial) {
            // With dial buttons shown, each stands left of its number box.
            EXPECT_LT(d->cmdDial(1)->geometry().right(), d->txtNummer(1)->x());
        }
    }
    EXPECT_EQ(d->txtPLZ()->maxLength(), 10);
    EXPECT_EQ(d->txtNummer(3)->maxLength(), 30);
}

TEST_F(PhoneWindow, DialogAddsEditsAndAsksAboutDuplicates)
{
    makeBooks();
    fill(books[0], {{"Anna", "0301"}});
    frmPhone* w = open();
    frmEintrag* d = frmEintrag::Instance();

    // Name without number: text 984, nothing saved, the dialog stays.
    w->mnuEintragNeu_Click();
    // Opening the dialog marks the book changed before anything is saved.
    EXPECT_EQ(books[0]->Changed(), 1) << "marked changed when the dialog opens";
    d->txtName()->setText(QStringLiteral("Bert"));
    d->cmdOK_Click();
    EXPECT_EQ(prompt.calls.last().text, T(984));
    EXPECT_TRUE(d->isVisible());

    struct Case {
        PromptResult answer;
        int entries;
        int rows;
        bool open;
    };
    // A duplicate first number: Cancel keeps the dialog, No adds a second
    // entry with a row, Yes overwrites the found entry without a new row.
    for (const Case& c : {Case{PromptResult::Cancel, 1, 1, true}, Case{PromptResult::No, 2, 2, false},
                          Case{PromptResult::Yes, 2, 2, false}}) {
        // Cancel leaves one entry and the dialog open; No adds Bert as a second entry with a row;
        // Yes then overwrites the entry found, so entries and rows stay at two.
        SCOPED_TRACE(static_cast<int>(c.answer));
        w->mnuViewRefresh_Click();
        w->mnuEintragNeu_Click();
        d->txtName()->setText(QStringLiteral("Bert"));
        d->txtNummer(1)->setText(QStringLiteral("0301"));
        prompt.answers = {c.answer};
        d->cmdOK_Click();
        EXPECT_EQ(prompt.calls.last().text, T(1193));
        EXPECT_EQ(prompt.calls.last().buttons, mirla::PromptButtons::YesNoCancel);
        EXPECT_EQ(books[0]->EintragCount(), c.entries);
        EXPECT_EQ(w->lvListView()->count(), c.rows + (c.answer == PromptResult::Yes ? 0 : 0));
        EXPECT_EQ(d->isVisible(), c.open);
        if (c.open)
            d->cmdCancel_Click();
    }

    // A three-line description comes back on three lines.
    w->mnuViewRefresh_Click();
    // Marks cleared first, since setSelectedIndex adds row 1 to the marks.
    w->lvListView_MarkierungLöschen();
    w->lvListView()->setSelectedIndex(1);
    w->mnuEintragBearbeiten_Click();
    ASSERT_TRUE(d->isVisible());
    EXPECT_EQ(d->windowTitle(), T(981));
    d->txtDescription()->setPlainText(QStringLiteral("one\ntwo\nthree"));
    d->txtName()->setText(QStringLiteral("Renamed"));
    d->cmdOK_Click();
    EXPECT_FALSE(d->isVisible());
    // Saving rewrites the row the dialog was opened from.
    EXPECT_EQ(w->lvListView()->row(1)->text(), QStringLiteral("Renamed")) << "the row is rewritten";
    w->lvListView()->setSelectedIndex(1);
    w->mnuEintragBearbeiten_Click();
    EXPECT_EQ(d->txtDescription()->toPlainText(), QStringLiteral("one\ntwo\nthree"));
    d->cmdCancel_Click();
}

// Numbers longer than what the dialog lets the user type come in by import.
// Opening such an entry and saving it (here after correcting the name) keeps
// every number whole; only typing stops at 30 characters.
TEST_F(PhoneWindow, StoredNumbersLongerThanTheTypingLimitSurviveTheDialog)
{
    makeBooks();
    const QString n30 = QStringLiteral("012345678901234567890123456789");
    const QString n31 = n30 + QStringLiteral("1");
    const QString n35 = n30 + QStringLiteral("12345");
    const QString file = folder + QStringLiteral("long.txt");
    pbtest::writeAll(file,
                     (QStringLiteral("A30\t") + n30 + QStringLiteral("\r\nA31\t") + n31 + QStringLiteral("\t") + n35 +
                      QStringLiteral("\r\nA35\t") + n35 + QStringLiteral("\t") + n31 + QStringLiteral("\t") + n35 +
                      QStringLiteral("\r\n"))
                         .toLatin1());
    std::shared_ptr<clsPhonebook> book;
    // A tab-separated import makes a new book, the last in the list.
    ASSERT_TRUE(ExpImp::DoImport(file, ExpImp::ImportLayout::preset(ExpImp::Tab, QStringLiteral("\t")), {}, &book).ok);
    ASSERT_TRUE(book);
    const int index = Phonebook::Phonebooks->Count();

    frmPhone* w = openActive();
    clickAt(w->tvTreeView(), node(w, QStringLiteral("C%1").arg(index)));
    ASSERT_EQ(w->currentBookIndex(), index);
    ASSERT_EQ(names(w), (QStringList{"A30", "A31", "A35"}));
    // Row 1 has one 30-digit number, row 2 a 31- and a 35-digit one, row 3 35, 31 and 35 digits.
    const QStringList numbers[] = {{n30, {}, {}}, {n31, n35, {}}, {n35, n31, n35}};
    for (int row = 1; row <= 3; ++row) {
        SCOPED_TRACE(row);
        w->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(w));
        clickAt(w->lvListView(), w->lvListView()->row(row));
        press(Qt::Key_Return);
        frmEintrag* d = frmEintrag::Existing();
        ASSERT_NE(d, nullptr);
        ASSERT_TRUE(QTest::qWaitForWindowActive(d));
        for (int k = 1; k <= 3; ++k)
            EXPECT_EQ(d->txtNummer(k)->text(), numbers[row - 1][k - 1]) << k;
        // A number at or beyond the limit takes no further character.
        d->txtNummer(1)->setFocus();
        press(Qt::Key_End);
        press(Qt::Key_9);
        // A 9 typed at the end changes nothing: each row's first number already has 30 digits or
        // more.
        EXPECT_EQ(d->txtNummer(1)->text(), numbers[row - 1][0]);
        d->txtName()->setFocus();
        press(Qt::Key_End);
        press(Qt::Key_X);
        // The name got an "x", so the entry is saved: the checks below find A30x, A31x and A35x
        // with every number whole.
        QTest::mouseClick(d->findChild<QPushButton*>(QStringLiteral("cmdOK")), Qt::LeftButton);
        EXPECT_FALSE(d->isVisible());
    }

    // Typed text stops at 30 characters.
    w->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(w));
    clickAt(w->lvListView(), w->lvListView()->row(1));
    press(Qt::Key_Insert);
    frmEintrag* d = frmEintrag::Existing();
    ASSERT_TRUE(QTest::qWaitForWindowActive(d));
    d->txtNummer(1)->setFocus();
    // 35 digits typed, 30 kept.
    QTest::keyClicks(d->txtNummer(1), n35);
    EXPECT_EQ(d->txtNummer(1)->text(), n30);
    d->cmdCancel_Click();
    w->close();

    book->DBClose();
    const pbtest::DbfRows rows = pbtest::readDbf(book->TablePath());
    ASSERT_TRUE(rows.error.isEmpty()) << rows.error.toStdString();
    ASSERT_EQ(rows.records.size(), 3);
    const char* fields[] = {"NUMMER1", "NUMMER2", "NUMMER3"};
    for (int row = 0; row < 3; ++row) {
        EXPECT_EQ(rows.field(row, "NAME"), QStringList({"A30x", "A31x", "A35x"}).value(row)) << row;
        for (int k = 0; k < 3; ++k)
            EXPECT_EQ(rows.field(row, fields[k]), numbers[row][k]) << row << fields[k];
    }
}

// The description box cannot give back what another program, the
// telephone or an import stored: a non-breaking space comes back as a blank,
// lines joined by "|" or by a lone CR come back as CR LF. OK over boxes the
// user left alone writes the stored values back as they were; a box the user
// edited writes what it shows.
TEST_F(PhoneWindow, OkWithoutEditsKeepsStoredValuesTheBoxesCannotType)
{
    makeBooks();
    // A non-breaking space, a "|" and a lone CR: each comes back from the box in another form.
    const QString description = QStringLiteral("Tür\u00a0links|2.\u00a0Stock\rHof");
    struct Case {
        const char* what;
        const char* edited; // the box the user types an "x" at the end of, or none
        QString name;
        QString description;
    } cases[] = {
        {"no edit", nullptr, "Bert", description},
        {"name edited", "txtName", "Bertx", description},
        {"description edited", "txtDescription", "Bert", "Tür links\r\n2. Stock\r\nHofx"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts with this one record.
        books[0]->EintragRemoveAll();
        ASSERT_EQ(books[0]->EintragAdd(QStringLiteral("Bert"), QStringLiteral("Weg\u00a01"), QStringLiteral("10115"),
                                       QStringLiteral("Berlin"), description, QStringLiteral("0302"), {}, {}, {}),
                  -1);
        frmPhone* w = openActive();
        clickAt(w->tvTreeView(), node(w, QStringLiteral("C2")));
        ASSERT_EQ(w->currentBookIndex(), 2);
        clickAt(w->lvListView(), w->lvListView()->row(1));
        press(Qt::Key_Return);
        frmEintrag* d = frmEintrag::Existing();
        ASSERT_NE(d, nullptr);
        ASSERT_TRUE(QTest::qWaitForWindowActive(d));
        if (c.edited) {
            QWidget* box = d->findChild<QWidget*>(QString::fromLatin1(c.edited));
            ASSERT_NE(box, nullptr);
            box->setFocus();
            // Ctrl+End in the description box, which has several lines, reaches the end of the
            // text; End alone would stop at the end of the line.
            press(Qt::Key_End, box == d->txtDescription() ? Qt::ControlModifier : Qt::NoModifier);
            press(Qt::Key_X);
        }
        QTest::mouseClick(d->findChild<QPushButton*>(QStringLiteral("cmdOK")), Qt::LeftButton);
        EXPECT_FALSE(d->isVisible());
        w->close();

        const pbtest::DbfRows rows = pbtest::readDbf(books[0]->TablePath());
        ASSERT_TRUE(rows.error.isEmpty()) << rows.error.toStdString();
        ASSERT_EQ(rows.records.size(), 1);
        EXPECT_EQ(rows.field(0, "NAME"), c.name);
        // The address box is never edited, so its non-breaking space stays in every case.
        EXPECT_EQ(rows.field(0, "ADRESSE"), QStringLiteral("Weg\u00a01"));
        // An edited description is written as the box shows it: blanks for the non-breaking
        // spaces, CR LF for "|" and the lone CR, then the typed "x".
        EXPECT_EQ(rows.field(0, "DESC"), c.description);
        EXPECT_EQ(rows.field(0, "NUMMER1"), "0302");
    }
}

TEST_F(PhoneWindow, AnEntryTheBookRefusesIsToldAndGetsNoRow)
{
    makeBooks(1);
    fill(books[0], {{"Full Person 1", "0301"}, {"Full Person 2", "0302"}, {"Full Person 3", "0303"}});
    frmPhone* w = open();
    frmEintrag* d = frmEintrag::Instance();
    const QString table = data(QStringLiteral("Phb1.dbf"));
    // The table's size now, so any record added would pass the limit.
    const auto limit = static_cast<rlim_t>(QFileInfo(table).size());
    // The book's table may not grow, as on a full disk: each add is refused.
    const auto told = mirla::testing::runWithFileSizeLimit(limit, [&] {
        bool ok = true;
        for (const char* name : {"Full Person 4", "Full Person 5"}) {
            w->mnuEintragNeu_Click();
            QTest::keyClicks(d->txtName(), QString::fromLatin1(name));
            // name[12] is the digit at the end of the name: numbers 04044 and 04045.
            QTest::keyClicks(d->txtNummer(1), QStringLiteral("0404") + QLatin1Char(name[12]));
            prompt.calls.clear();
            QTest::mouseClick(d->findChild<QPushButton*>(QStringLiteral("cmdOK")), Qt::LeftButton);
            // Told in the dialog, which keeps what was typed; no second notice.
            ok = ok && prompt.texts(Kind::Message) == QStringList{mirla::writenotice::Text(table)} &&
                prompt.texts(Kind::MessageWindow).isEmpty() && d->isVisible() &&
                d->txtName()->text() == QLatin1String(name);
            d->cmdCancel_Click();
            ok = ok &&
                names(w) ==
                    QStringList{QStringLiteral("Full Person 1"), QStringLiteral("Full Person 2"),
                                QStringLiteral("Full Person 3")};
        }
        // The book still holds three.
        return ok && books[0]->EintragCount() == 3;
    });
    EXPECT_EQ(told, std::optional<bool>(true));
    EXPECT_EQ(pbtest::readDbf(table).records.size(), 3);
}

// A change the book's table refuses (a failing disk): told in the dialog,
// which stays open with what was typed, while the row and the table keep
// the entry as it was. Both ways to change an entry: editing it, and a new
// entry whose number the book has, answered Yes (overwrite).
TEST_F(PhoneWindow, AChangeTheBookRefusesIsToldAndKeepsTheDialog)
{
    makeBooks(1);
    fill(books[0], {{"Full Person 1", "0301"}, {"Full Person 2", "0302"}});
    frmPhone* w = open();
    frmEintrag* d = frmEintrag::Instance();
    const QString table = data(QStringLiteral("Phb1.dbf"));
    QFile tableFile(table);
    ASSERT_TRUE(tableFile.open(QIODevice::ReadOnly));
    // Bytes 8 and 9 of the table's head, read little-endian, give where the records begin; the
    // limit is set there.
    const QByteArray head = tableFile.read(10);
    ASSERT_EQ(head.size(), 10);
    // No byte of a record may be written: the first one starts here.
    const auto limit = static_cast<rlim_t>(quint8(head[8]) | quint8(head[9]) << 8);
    const QStringList rows{QStringLiteral("Full Person 1"), QStringLiteral("Full Person 2")};
    // Both an edit of Full Person 1 and a new entry with its number, answered Yes, try to change
    // that first record.
    for (const bool edit : {true, false}) {
        SCOPED_TRACE(edit ? "edited" : "overwritten");
        const auto told = mirla::testing::runWithFileSizeLimit(limit, [&] {
            if (edit) {
                w->lvListView_MarkierungLöschen();
                w->lvListView()->setSelectedIndex(1);
                w->mnuEintragBearbeiten_Click();
                d->txtName()->clear();
            } else {
                w->mnuEintragNeu_Click();
                QTest::keyClicks(d->txtNummer(1), QStringLiteral("0301"));
                prompt.answers = {PromptResult::Yes};
            }
            QTest::keyClicks(d->txtName(), QStringLiteral("Changed Name"));
            prompt.calls.clear();
            QTest::mouseClick(d->findChild<QPushButton*>(QStringLiteral("cmdOK")), Qt::LeftButton);
            QStringList expected{mirla::writenotice::Text(table)};
            // The overwrite first asks about the duplicate number, then tells the notice.
            if (!edit)
                expected.prepend(T(1193));
            const bool ok = prompt.texts(Kind::Message) == expected && prompt.texts(Kind::MessageWindow).isEmpty() &&
                d->isVisible() && d->txtName()->text() == QLatin1String("Changed Name") &&
                d->txtNummer(1)->text() == QLatin1String("0301") && names(w) == rows &&
                books[0]->clsEintragByName(QStringLiteral("Full Person 1")) != nullptr;
            d->cmdCancel_Click();
            return ok;
        });
        EXPECT_EQ(told, std::optional<bool>(true));
        const auto stored = pbtest::readDbf(table);
        ASSERT_EQ(stored.records.size(), 2);
        // The file's first record keeps the old name.
        EXPECT_EQ(stored.field(0, "NAME"), QStringLiteral("Full Person 1"));
    }
}

TEST_F(PhoneWindow, TelephoneBookDuplicatesAreByName)
{
    makeBooks();
    fill(phoneBook, {{"Anna", "0301"}, {"Bert", "0302"}});
    frmEintrag* d = frmEintrag::Instance();

    // A new entry with a name the book has: No keeps the dialog open.
    phoneBook->ShowNewWindow(nullptr);
    d->txtName()->setText(QStringLiteral("Anna"));
    d->txtNummer(1)->setText(QStringLiteral("0309"));
    // A new entry with a name the telephone's book has: question 1195, and No keeps the dialog and
    // adds nothing.
    prompt.answers = {PromptResult::No};
    d->cmdOK_Click();
    EXPECT_EQ(prompt.calls.last().text, T(1195));
    EXPECT_TRUE(d->isVisible());
    EXPECT_EQ(phoneBook->EintragCount(), 2);

    // Renaming an entry to another entry's name is refused.
    auto bert = phoneBook->clsEintragByName(QStringLiteral("Bert"));
    ASSERT_NE(bert, nullptr);
    phoneBook->ShowEditWindow(bert->Key, nullptr);
    d->txtName()->setText(QStringLiteral("Anna"));
    d->cmdOK_Click();
    // Renaming Bert to Anna is refused with 1196 and Bert stays; Berta is then accepted.
    EXPECT_EQ(prompt.calls.last().text, T(1196));
    EXPECT_TRUE(d->isVisible());
    EXPECT_NE(phoneBook->clsEintragByName(QStringLiteral("Bert")), nullptr);
    d->txtName()->setText(QStringLiteral("Berta"));
    d->cmdOK_Click();
    EXPECT_FALSE(d->isVisible());
    EXPECT_NE(phoneBook->clsEintragByName(QStringLiteral("Berta")), nullptr);
}

TEST_F(PhoneWindow, DialogSurvivesAVanishedEntryAndARefilledList)
{
    makeBooks();
    fill(books[0], {{"Anna", "0301"}, {"Bert", "0302"}});
    frmPhone* w = open();
    frmEintrag* d = frmEintrag::Instance();

    // Gone before the dialog is prepared: nothing is shown.
    auto* row = w->lvListView()->row(2);
    const double key = row->tag();
    // Removing by key returns 0 here; the edit window for the gone key is not shown.
    ASSERT_EQ(books[0]->EintragRemoveByKey(key), 0);
    books[0]->ShowEditWindow(key, row);
    EXPECT_FALSE(d->isVisible());

    // The list is refilled while the dialog is open: the saved entry does
    // not touch any row of the new list.
    w->mnuViewRefresh_Click();
    w->lvListView()->setSelectedIndex(1);
    w->mnuEintragBearbeiten_Click();
    ASSERT_TRUE(d->isVisible());
    // Refilled with the dialog open: saving changes the book but no row of the new list.
    w->mnuViewRefresh_Click();
    d->txtName()->setText(QStringLiteral("Anna B."));
    d->cmdOK_Click();
    EXPECT_EQ(w->lvListView()->row(1)->text(), QStringLiteral("Anna")) << "a refilled list is not written";
    EXPECT_NE(books[0]->clsEintragByName(QStringLiteral("Anna B.")), nullptr);

    // A new entry while the list was refilled goes to the book only.
    w->mnuEintragNeu_Click();
    // The list now shows book 3; the new entry still goes to book 2, and book 3's list stays
    // empty.
    w->tvTreeView_NodeClick(node(w, QStringLiteral("C3")));
    d->txtName()->setText(QStringLiteral("Carl"));
    d->txtNummer(1)->setText(QStringLiteral("0303"));
    d->cmdOK_Click();
    EXPECT_EQ(w->lvListView()->count(), 0);
    EXPECT_NE(books[0]->clsEintragByName(QStringLiteral("Carl")), nullptr);

    // Deleted while open: saved as a new entry.
    w->tvTreeView_NodeClick(node(w, QStringLiteral("C2")));
    w->lvListView()->setSelectedIndex(1);
    w->mnuEintragBearbeiten_Click();
    // The entry of row 1 is removed while the dialog is open; OK adds it again, so book 2 has two
    // entries, that one and Carl.
    books[0]->EintragRemoveByKey(w->lvListView()->row(1)->tag());
    d->cmdOK_Click();
    EXPECT_EQ(books[0]->EintragCount(), 2);
}

TEST_F(PhoneWindow, CaptionsShowWholeInEveryLanguage)
{
    // A first start in each language: no stored column widths or boundary;
    // the window and the find dialog at their designed sizes. The list's
    // title shows the book's name and its counts whole, its number columns
    // a 15-digit number.
    makeBooks();
    // Carl's three 15-digit numbers fill the number columns, and the last entry is named by its
    // number.
    fill(books[0],
         {{"Anna", "0301"},
          {"Bert", "0302"},
          {"Carl", "004930123456789", "004930123456789", "004930123456789"},
          {"030123456789", "030123456789"}});
    for (const int language : {7, 19, 9}) {
        SCOPED_TRACE(language);
        // The PhoneBook section goes before each language, so nothing stored in the pass before is
        // read.
        ASSERT_TRUE(mirla::ini::deleteSection(Settings().SettingsFile, QStringLiteral("PhoneBook")));
        Settings().Language = language;
        modLanguage::SetLanguage(language);
        frmPhone* w = open();
        QApplication::processEvents();
        // Widened, by a quarter at most, where the names and the title need it.
        EXPECT_GE(w->width(), twips::toPixels(6100));
        EXPECT_LE(w->width(), twips::toPixels(6100 + 6100 / 4));
        // Four entries, none marked.
        EXPECT_TRUE(w->findChild<QLabel*>(QStringLiteral("lblTitle_1"))->text().contains(QStringLiteral(" 4 (0 ")));
        EXPECT_EQ(mirla::testing::CutCaptions(w), "");
        // An entry made for a caller no book knew is named by the number.
        EXPECT_EQ(mirla::testing::CutCells(w->lvListView(), {0, 1, 2, 3}), "");
        w->mnuEditFind_Click();
        ASSERT_NE(w->findDialog(), nullptr);
        EXPECT_EQ(mirla::testing::CutCaptions(w->findDialog()), "");
        w->findDialog()->cmdCancel_Click();
        w->Unload();
        frmPhone::Release();
    }
}

// The language changes while the window is open (what the options dialog
// does to a loaded window): the program's column widths are fitted to the
// new titles, wider and narrower, and a width the user dragged stays.
TEST_F(PhoneWindow, ALanguageSwitchOnTheOpenWindowFitsTheProgramsWidths)
{
    makeBooks();
    fill(books[0], {{"Anna", "0301"}});
    Settings().Language = 9;
    modLanguage::SetLanguage(9);
    mirla::mainwindow::WindowSlot slot;
    InstallPhonebookWindows(slot);
    slot.open(nullptr);
    frmPhone* w = frmPhone::Existing();
    ASSERT_NE(w, nullptr);
    QApplication::processEvents();
    // Column 0 is dragged as a user would; the other shown columns get the widths the program fits
    // to each language's titles.
    mirla::testing::DragColumnTo(w->lvListView(), 0, 180);
    const int dragged = w->lvListView()->columnWidth(0);
    const auto* widths = mirla::columns::MadeWidthsOf(w->lvListView());
    ASSERT_NE(widths, nullptr);
    QList<int> first;
    for (int i = 0; i < w->lvListView()->header()->count(); ++i)
        first << w->lvListView()->columnWidth(i);
    bool changed = false;
    // Ends on 9, the language the window opened in.
    for (const int language : {7, 19, 9}) {
        SCOPED_TRACE(language);
        Settings().Language = static_cast<std::int16_t>(language);
        modLanguage::SetLanguage(language);
        slot.setLanguage();
        QApplication::processEvents();
        EXPECT_EQ(mirla::testing::CutCaptions(w), "");
        EXPECT_EQ(w->lvListView()->columnWidth(0), dragged);
        for (int i = 1; i < w->lvListView()->header()->count(); ++i) {
            if (w->lvListView()->header()->isSectionHidden(i))
                continue;
            EXPECT_EQ(w->lvListView()->columnWidth(i), widths->fittedWidth(i)) << i;
            // Only a language other than the first one may count as a change.
            changed = changed || (language != 9 && w->lvListView()->columnWidth(i) != first.at(i));
        }
    }
    EXPECT_TRUE(changed) << "no title changed its width: the test shows nothing";
    slot.close();
}

TEST_F(PhoneWindow, DeleteAnsweredNoLeavesTheBookChanged)
{
    makeBooks();
    fill(books[0], {{"Anna", "0301"}, {"Bert", "0302"}, {"Carl", "0303"}});
    books[0]->Changed(0);
    frmPhone* w = open();
    w->mnuEditSelectAll_Click();
    // No deletes nothing, yet the book is marked changed, after being reset to 0 above.
    prompt.answers = {PromptResult::No};
    w->mnuEintragLöschen_Click();
    // The question counts the marked entries: 3.
    EXPECT_EQ(prompt.calls.last().text, T(1183) + QStringLiteral("3 ") + T(1184));
    EXPECT_EQ(books[0]->EintragCount(), 3);
    EXPECT_EQ(books[0]->Changed(), 1);
    w->mnuEditSelectAll_Click();
    prompt.answers = {PromptResult::Yes};
    w->mnuEintragLöschen_Click();
    EXPECT_EQ(books[0]->EintragCount(), 0);
    EXPECT_EQ(w->lvListView()->count(), 0);
}

TEST_F(PhoneWindow, DialButtonDialsTheTypedNumber)
{
    makeBooks();
    frmPhone* w = open();
    w->mnuEintragNeu_Click();
    frmEintrag* d = frmEintrag::Instance();
    d->txtNummer(2)->setText(QStringLiteral("030 / 12-3"));
    d->cmdDial_Click(2);
    // The typed number goes to the call handling unchanged, blanks, slash and dash included.
    EXPECT_EQ(calls.dialled, QStringList{QStringLiteral("030 / 12-3")});
}

// A book's name is data (an imported book may name itself anything): the
// title shows it as written, and a picture it names is never read.
TEST_F(PhoneWindow, BookNameWithMarkupShowsAsWrittenInTheTitle)
{
    mirla::testing::FifoWatch fifo;
    ASSERT_TRUE(fifo.ok());
    makeBooks();
    // The name holds markup and a picture whose source is the watched fifo; any read of it would
    // show in wasRead.
    const QString name =
        QStringLiteral("<b>Big</b> <img src=") + QString::fromStdString(fifo.path()) + QStringLiteral("> Book");
    books[0]->Name(name);
    frmPhone* w = open();
    // Wide enough for the whole name: a name the title cannot hold is cut.
    w->resize(1600, w->height());
    // grab paints the window, where a rich-text title would load the picture.
    w->grab();
    QLabel* title = w->lblTitle(1);
    EXPECT_TRUE(title->text().startsWith(name + QStringLiteral(":"))) << title->text().toStdString();
    // Plain text, so the markup appears as written.
    EXPECT_EQ(title->textFormat(), Qt::PlainText);
    EXPECT_FALSE(fifo.wasRead());
}

// The book put back from another file while the window lists it (a backup
// restored by a rename, or copied over the open file): the rows' keys name
// other entries there. Delete, edit (opened before or after), dial and cut and
// paste act on the entry the row shows, or on nothing, and say so; the list
// then shows the book there now.
TEST_F(PhoneWindow, RowsActOnTheirOwnEntryAfterTheBookIsReplaced)
{
    enum class Put { Rename, InPlace };
    enum class Command { Delete, EditAfter, EditOpenBefore, Dial, CutPaste };
    // Both ways of putting the file back, each with all five commands: ten cases.
    std::vector<std::pair<Put, Command>> cases;
    for (const Put put : {Put::Rename, Put::InPlace})
        for (const Command c :
             {Command::Delete, Command::EditAfter, Command::EditOpenBefore, Command::Dial, Command::CutPaste})
            cases.emplace_back(put, c);
    makeBooks();
    const QString table = data(QStringLiteral("Phb1.dbf"));
    const QString other = data(QStringLiteral("Other.dbf"));
    {
        // A second book filled with three other entries and closed; its file's bytes are what is
        // put back.
        auto side = openBook(QStringLiteral("Other.dbf"), PDB_TYPE_PHB, 0, {}, false);
        fill(side, {{"Xaver", "0308"}, {"Yvonne", "0309"}, {"Zora", "0310"}});
        side->DBClose();
    }
    const QByteArray otherBytes = pbtest::readAll(other);
    for (const auto& [put, command] : cases) {
        SCOPED_TRACE(::testing::Message()
                     << (put == Put::Rename ? "by rename" : "in place") << ", command " << static_cast<int>(command));
        // The listed book, made anew.
        books[0]->DBClose();
        books[0]->DeleteDBFiles(0);
        ASSERT_EQ(books[0]->DBOpen(-1), 0);
        fill(books[0], {{"Anna", "0301"}, {"Bert", "0302"}, {"Carl", "0303"}});
        books[1]->EintragRemoveAll();
        prompt.calls.clear();
        calls.dialled.clear();
        frmPhone* w = openActive();
        clickAt(w->tvTreeView(), node(w, QStringLiteral("C2")));
        ASSERT_EQ(names(w), (QStringList{"Anna", "Bert", "Carl"}));
        clickAt(w->lvListView(), w->lvListView()->row(2));
        ASSERT_EQ(current(w), QStringLiteral("Bert"));
        // The dialog is opened before the file is replaced, for the case that saves it afterwards.
        if (command == Command::EditOpenBefore) {
            press(Qt::Key_Return);
            ASSERT_NE(frmEintrag::Existing(), nullptr);
        }
        // Cut before the file is replaced, so the remembered keys belong to the old entries.
        if (command == Command::CutPaste)
            press(Qt::Key_X, Qt::ControlModifier);

        if (put == Put::Rename) {
            // rename swaps the directory entry, so handles open on the old file still reach that
            // file; the in-place case writes over the very file that is open.
            pbtest::writeAll(folder + QStringLiteral("restore.dbf"), otherBytes);
            ASSERT_EQ(::rename(QFile::encodeName(folder + QStringLiteral("restore.dbf")).constData(),
                               QFile::encodeName(table).constData()),
                      0);
        } else {
            QFile to(table); // the same file, written over
            ASSERT_TRUE(to.open(QIODevice::ReadWrite));
            ASSERT_EQ(to.write(otherBytes), otherBytes.size());
        }

        // Yes to every question the command asks, up to two, so no No stops it.
        prompt.answers = {PromptResult::Yes, PromptResult::Yes};
        switch (command) {
        case Command::Delete:
            press(Qt::Key_Delete);
            break;
        case Command::EditAfter:
            press(Qt::Key_Return);
            break;
        case Command::EditOpenBefore: {
            frmEintrag* d = frmEintrag::Existing();
            ASSERT_TRUE(d->isVisible());
            ASSERT_NO_FATAL_FAILURE(appendToNameAndOk(d, QStringLiteral(" Maier")));
            break;
        }
        case Command::Dial:
            press(Qt::Key_D, Qt::ControlModifier);
            break;
        case Command::CutPaste:
            clickAt(w->tvTreeView(), node(w, QStringLiteral("C3")));
            w->lvListView()->setFocus();
            press(Qt::Key_V, Qt::ControlModifier);
            break;
        }
        QApplication::processEvents();

        // The file there now is as it was put back.
        const pbtest::DbfRows rows = pbtest::readDbf(table);
        ASSERT_TRUE(rows.error.isEmpty()) << rows.error.toStdString();
        // Still three records, none deleted, with the names of the file put back: no command
        // changed it.
        ASSERT_EQ(rows.records.size(), 3);
        EXPECT_TRUE(rows.deleted.isEmpty());
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(rows.field(i, "NAME"), QStringList({"Xaver", "Yvonne", "Zora"}).at(i));
        // Nothing dialled and nothing pasted into book 3.
        EXPECT_TRUE(calls.dialled.isEmpty());
        EXPECT_EQ(books[1]->EintragCount(), 0);
        // Only the dialog opened beforehand may still be open.
        EXPECT_TRUE(frmEintrag::Existing() == nullptr || command == Command::EditOpenBefore ||
                    !frmEintrag::Existing()->isVisible());
        bool told = false;
        for (const auto& c : prompt.calls)
            told = told || c.text == T(1387);
        // Each command tells 1387 at least once.
        EXPECT_TRUE(told);
        // After the paste the list shows book 3, so the names are checked for the other commands
        // only.
        if (command != Command::CutPaste) {
            EXPECT_EQ(names(w), (QStringList{"Xaver", "Yvonne", "Zora"}));
        }
        if (frmEintrag* d = frmEintrag::Existing())
            d->cmdCancel_Click();
        w->close();
    }
}

// Two records of one key (another program wrote them so): Enter and Delete on
// the second row edit and delete that row's entry, and the first keeps its
// own; nothing is told as changed by another program.
TEST_F(PhoneWindow, TheSecondOfTwoRowsOfOneKeyIsEditedAndDeleted)
{
    makeBooks();
    fill(books[0], {{"Anna", "0301"}, {"Bert", "0302"}, {"Carl", "0303"}});
    books[0]->DBClose();
    const QString table = data(QStringLiteral("Phb1.dbf"));
    // The table is closed while the helper makes two records share one key, then opened again.
    pbtest::ShareTheFirstKey(table, 2);
    ASSERT_EQ(books[0]->DBOpen(0), 0);
    frmPhone* w = openActive();
    clickAt(w->tvTreeView(), node(w, QStringLiteral("C2")));
    ASSERT_EQ(names(w), (QStringList{"Anna", "Bert", "Carl"}));

    clickAt(w->lvListView(), w->lvListView()->row(2));
    press(Qt::Key_Return);
    frmEintrag* d = frmEintrag::Existing();
    ASSERT_NE(d, nullptr);
    ASSERT_TRUE(d->isVisible());
    EXPECT_EQ(d->txtName()->text(), QStringLiteral("Bert"));
    ASSERT_NO_FATAL_FAILURE(appendToNameAndOk(d, QStringLiteral(" Maier")));
    QApplication::processEvents();
    EXPECT_FALSE(d->isVisible());
    // Only the second row took the edit; Anna keeps her entry.
    EXPECT_EQ(names(w), (QStringList{"Anna", "Bert Maier", "Carl"}));

    w->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(w));
    clickAt(w->lvListView(), w->lvListView()->row(2));
    prompt.answers = {PromptResult::Yes};
    press(Qt::Key_Delete);
    QApplication::processEvents();
    EXPECT_EQ(names(w), (QStringList{"Anna", "Carl"}));
    for (const auto& c : prompt.calls)
        EXPECT_NE(c.text, T(1387));
    w->close();
    books[0]->DBClose();
    const pbtest::DbfRows rows = pbtest::readDbf(table);
    ASSERT_EQ(rows.records.size(), 2);
    EXPECT_EQ(rows.field(0, "NAME"), QStringLiteral("Anna"));
    EXPECT_EQ(rows.field(1, "NAME"), QStringLiteral("Carl"));
    ASSERT_EQ(rows.deleted.size(), 1);
    // The deleted record is still in the file, marked deleted, with the edited name.
    EXPECT_EQ(rows.deleted.at(0).toObject().value(QLatin1String("NAME")).toString(), QStringLiteral("Bert Maier"));
}

// Another program removes an entry above the one the user chose: the list
// follows the book, and the chosen entry keeps the mark and stays current,
// so Ctrl+D dials it and not the entry that moved into its row. A delete
// question about every entry acts on none when one of them was removed
// while it stood, and says so.
TEST_F(PhoneWindow, TheChosenEntryStaysChosenWhenAnotherProgramChangesTheBook)
{
    makeBooks();
    const QString table = data(QStringLiteral("Phb1.dbf"));
    // Marks record n deleted in the file, as another program does.
    const auto removeRecord = [&](int n) {
        // Marks record n deleted: bytes 8-9 and 10-11 of the head give the header and record
        // sizes, little-endian, and the flag is the first byte of the record at headerSize + (n -
        // 1) * recordSize, so record 3 starts two records past the header.
        QFile f(table);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        const QByteArray head = f.read(12);
        ASSERT_EQ(head.size(), 12);
        const int headerSize = quint8(head[8]) | quint8(head[9]) << 8;
        const int recordSize = quint8(head[10]) | quint8(head[11]) << 8;
        ASSERT_TRUE(f.seek(headerSize + qint64(n - 1) * recordSize));
        ASSERT_EQ(f.write("*"), 1);
    };
    fill(books[0], {{"Anna", "0301"}, {"Bert", "0302"}, {"Carl", "0303"}, {"Dora", "0304"}});
    frmPhone* w = openActive();
    clickAt(w->tvTreeView(), node(w, QStringLiteral("C2")));
    ASSERT_EQ(names(w), (QStringList{"Anna", "Bert", "Carl", "Dora"}));
    clickAt(w->lvListView(), w->lvListView()->row(2));
    ASSERT_EQ(current(w), QStringLiteral("Bert"));

    removeRecord(1);
    // The window follows the file change by itself; the wait allows up to 20 seconds.
    ASSERT_TRUE(QTest::qWaitFor([&] { return names(w) == QStringList({"Bert", "Carl", "Dora"}); }, 20000));
    EXPECT_EQ(current(w), QStringLiteral("Bert"));
    EXPECT_EQ(marked(w), QStringList{"Bert"});
    calls.dialled.clear();
    w->lvListView()->setFocus();
    press(Qt::Key_D, Qt::ControlModifier);
    // Bert's number, not that of Carl, who moved into row 2.
    EXPECT_EQ(calls.dialled, QStringList{"0302"});

    // Real message boxes, so the delete question stands while another record is removed.
    MboxPrompt boxes;
    mirla::setPrompt(&boxes);
    QStringList told;
    {
        using mirla::testing::BoxAnswerer;
        // The first box, the delete question, removes Carl and answers Yes; every later box is
        // recorded and closed with OK.
        BoxAnswerer answers([&](mboxfrm* box, int n) {
            if (n == 0) {
                removeRecord(3); // Carl, while the question stands
                BoxAnswerer::give(box, BoxAnswerer::Answer::Yes);
            } else {
                told << box->Message();
                BoxAnswerer::give(box, BoxAnswerer::Answer::Ok);
            }
        });
        w->lvListView()->setFocus();
        press(Qt::Key_A, Qt::ControlModifier);
        ASSERT_EQ(marked(w), (QStringList{"Bert", "Carl", "Dora"}));
        press(Qt::Key_Delete);
        QApplication::processEvents();
    }
    mirla::setPrompt(&prompt);
    // One notice, and none of the three is deleted: Bert and Dora stay, and Carl is gone only
    // through the other program.
    EXPECT_EQ(told, QStringList{T(1387)});
    const pbtest::DbfRows rows = pbtest::readDbf(table);
    ASSERT_TRUE(rows.error.isEmpty()) << rows.error.toStdString();
    QStringList kept;
    for (int i = 0; i < rows.records.size(); ++i)
        kept << rows.field(i, "NAME");
    EXPECT_EQ(kept, (QStringList{"Bert", "Dora"}));
    EXPECT_EQ(names(w), (QStringList{"Bert", "Dora"}));
    w->close();
}

// A delete the table refuses (another program holds the book's lock) is
// told, and the entry stays listed.
TEST_F(PhoneWindow, ADeleteTheBookRefusesIsTold)
{
    makeBooks();
    fill(books[0], {{"Anna", "0301"}, {"Bert", "0302"}});
    mirla::writenotice::Reset();
    frmPhone* w = openActive();
    clickAt(w->tvTreeView(), node(w, QStringLiteral("C2")));
    clickAt(w->lvListView(), w->lvListView()->row(2));
    const int fd = ::open(QFile::encodeName(data(QStringLiteral("Phb1.dbf"))).constData(), O_RDONLY);
    ASSERT_GE(fd, 0);
    // An exclusive lock on a separate descriptor, taken without waiting, as another program would
    // hold it.
    ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
    prompt.answers = {PromptResult::Yes};
    press(Qt::Key_Delete);
    ::close(fd);
    QStringList told;
    for (const auto& c : prompt.calls)
        told << c.text;
    // The refusal's text is among what was told, and both entries stay in the list and in the
    // file.
    EXPECT_TRUE(told.join(QLatin1Char('\n')).contains(T(1303))) << told.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(names(w), (QStringList{"Anna", "Bert"}));
    EXPECT_EQ(pbtest::readDbf(data(QStringLiteral("Phb1.dbf"))).records.size(), 2);
}

} // namespace
} // namespace mirla::phonebook
