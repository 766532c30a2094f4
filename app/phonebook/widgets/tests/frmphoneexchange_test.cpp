// The phonebook window's moving-entry commands offscreen on real books: the
// drag's formats and bytes, drops on the tree by sender, Shift, root node and
// same book, Cancel in the progress box during a move, cut, copy and paste,
// prefixes, dial, hang up, translate and the import/export menu entry.
#include "frmexp_imp.h"
#include "frmphone.h"
#include "frmphoneexchange.h"
#include "support.h"

#include "common/auxiliary.h"
#include "common/language.h"
#include "common/inifile.h"
#include "common/services.h"
#include "common/testing/cutcaptions.h"
#include "common/testing/fakeservices.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDrag>
#include <QDir>
#include <QDropEvent>
#include <QHelpEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QRadioButton>
#include <QScreen>
#include <QTreeWidgetItemIterator>
#include <QTest>
#include <QTimer>
#include <QToolTip>

#include <gtest/gtest.h>

namespace mirla::phonebook {
namespace {

using mirla::PromptResult;
using Kind = mirla::testing::ScriptedPrompt::Kind;

QString T(int id) { return modLanguage::GetLangString(id); }

class PhoneExchange : public pbtest::PhonebookFixture {
protected:
    void SetUp() override
    {
        PhonebookFixture::SetUp();
        mirla::testing::setUpProgramBasics(folder);
        modLanguage::SetLanguage(9);
        mirla::Services().callHandling = &calls;
        mirla::Services().phonebooks = &lookups;
        openBook(QStringLiteral("Phone.dbf"), PDB_TYPE_PHB, 1, QStringLiteral("PHONE"));
        for (int i = 0; i < 3; ++i)
            books.push_back(openBook(QStringLiteral("Phb%1.dbf").arg(i + 1)));
        books[0]->XColAdd({"Anna", "Weg 1", "10115", "Berlin", "", "0301", "", "", ""});
        books[0]->XColAdd({"Bert", "", "", "", "", "0302", "", "", ""});
        books[0]->XColAdd({"Carl", "", "", "", "", "0303", "", "", ""});
        exchange::DropSource() = [this](const QDropEvent*) { return sender; };
        exchange::DragRunner() = [this](QDrag* drag) {
            dragged = drag->mimeData();
            dragText = dragged->text();
            dragBytes.clear();
            for (const QString& f : dragged->formats())
                dragBytes << dragged->data(f);
            dragFormats = dragged->formats();
            return Qt::CopyAction;
        };
        w = frmPhone::Instance();
        w->ShowWindow();
        sender = w->lvListView();
    }
    void TearDown() override
    {
        frmPhone::Release();
        PhoneOpen = 0;
        mirla::Services().callHandling = nullptr;
        mirla::Services().phonebooks = nullptr;
        PhonebookFixture::TearDown();
    }

    // Book, Import/export: the wizard imports the tab-separated file as a new book.
    void importFromTheMenu(const QString& file)
    {
        QTimer::singleShot(0, [file] {
            frmExp_Imp* wizard = frmExp_Imp::Current();
            if (!wizard) {
                ADD_FAILURE() << "no wizard";
                return;
            }
            wizard->cmdWeiter_Click();
            wizard->findChild<QLineEdit*>(QStringLiteral("txtPath"))->setText(file);
            wizard->findChild<QRadioButton*>(QStringLiteral("optFileType_0"))->setChecked(true);
            wizard->cmdWeiter_Click();
            wizard->cmdWeiter_Click();
            EXPECT_EQ(wizard->page(), 4);
            if (wizard->page() == 4)
                wizard->cmdFertig_Click();
            else
                wizard->close();
        });
        trigger("mnuImportExport");
        QApplication::processEvents();
    }

    QStringList names(const std::shared_ptr<clsPhonebook>& book) const
    {
        QStringList out;
        for (auto e = book->clsEintragGetFirst(); e; e = book->clsEintragGetNext())
            out << e->Name();
        return out;
    }
    QTreeWidgetItem* node(const QString& key) const
    {
        for (QTreeWidgetItemIterator it(w->tvTreeView()); *it; ++it)
            if ((*it)->data(0, Qt::UserRole).toString() == key)
                return *it;
        return nullptr;
    }
    // Shows book n (its tree node "Cn"), no marks, no current item.
    void showBook(int n)
    {
        w->tvTreeView_NodeClick(node(QStringLiteral("C%1").arg(n)));
        ASSERT_EQ(w->currentBookIndex(), n);
        for (int i = 1; i <= w->lvListView()->count(); ++i)
            w->lvListView()->row(i)->setMarked(false);
    }
    void mark(std::initializer_list<int> rows)
    {
        for (int r : rows)
            w->lvListView()->row(r)->setMarked(true);
    }
    void trigger(const char* action) { w->menuAction(QString::fromUtf8(action))->trigger(); }
    // Empties every book, then gives book 2 the first count of Anna, Bert
    // and Carl (name and number only).
    void refill(int count)
    {
        for (const auto& b : books)
            b->EintragRemoveAll();
        const QStringList people[] = {{"Anna", "", "", "", "", "0301", "", "", ""},
                                      {"Bert", "", "", "", "", "0302", "", "", ""},
                                      {"Carl", "", "", "", "", "0303", "", "", ""}};
        for (int i = 0; i < count; ++i)
            books[0]->XColAdd(people[i]);
    }

    // A drag over node, then a drop on it; the drop's accepted action.
    Qt::DropAction dropOn(QTreeWidgetItem* target, Qt::KeyboardModifiers keys, const QByteArray& marker)
    {
        QMimeData data;
        data.setData(QStringLiteral("application/x-lumafonphb"), marker);
        const QPoint at = target ? w->tvTreeView()->visualItemRect(target).center() : QPoint(1, 1);
        QDragMoveEvent over(at, Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, keys);
        w->tvTreeView_OLEDragOver(&over);
        overAction = over.isAccepted() ? over.dropAction() : Qt::IgnoreAction;
        highlight = w->tvTreeView()->property("DropHighlight").toString();
        QDropEvent drop(at, Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, keys);
        w->tvTreeView_OLEDragDrop(&drop);
        return drop.isAccepted() ? drop.dropAction() : Qt::IgnoreAction;
    }

    mirla::testing::FakeCallHandling calls;
    mirla::testing::FakePhonebooks lookups;
    std::vector<std::shared_ptr<clsPhonebook>> books; // indexes 2, 3, 4
    frmPhone* w = nullptr;
    QObject* sender = nullptr;
    const QMimeData* dragged = nullptr;
    QString dragText;
    QStringList dragFormats;
    QList<QByteArray> dragBytes;
    Qt::DropAction overAction = Qt::IgnoreAction;
    QString highlight;
};

TEST_F(PhoneExchange, DragOffersTheNumberTheTextAndTheMarkerInThatOrder)
{
    showBook(2);
    w->lvListView()->setSelectedIndex(1);
    w->lvListView_OLEStartDrag();
    ASSERT_TRUE(dragged);
    EXPECT_EQ(dragFormats, (QStringList{modClipboard::MimeType(), "text/plain", "application/x-lumafonphb"}));
    EXPECT_EQ(dragBytes.value(0),
              QByteArray("0\0"
                         "3\0"
                         "0\0"
                         "1\0",
                         8));
    EXPECT_EQ(dragBytes.value(2), QByteArray("D\0R\0A\0G\0", 8));
    EXPECT_EQ(dragText, "Anna\r\nWeg 1\r\n10115 Berlin\r\n");

    // Without a current item nothing is dragged.
    dragged = nullptr;
    w->lvListView()->setSelectedIndex(0);
    w->lvListView_OLEStartDrag();
    EXPECT_FALSE(dragged);
}

TEST_F(PhoneExchange, DropsCountOnlyFromTheOwnListOnABookOfAnotherIndex)
{
    QLabel foreign;
    const QByteArray marker("D\0R\0A\0G\0", 8);
    struct Case {
        const char* what;
        QObject* from; // nullptr: no sender; &foreign; or the own list
        const char* target;
        Qt::KeyboardModifiers keys;
        QByteArray data;
        Qt::DropAction effect;
        QStringList inTarget;
        QStringList inSource;
        int texts1192;
    };
    QObject* own = w->lvListView();
    const Case cases[] = {
        {"copy", own, "C3", Qt::NoModifier, marker, Qt::CopyAction, {"Anna", "Carl"}, {"Anna", "Bert", "Carl"}, 0},
        {"move with Shift", own, "C4", Qt::ShiftModifier, marker, Qt::MoveAction, {"Anna", "Carl"}, {"Bert"}, 0},
        {"no sender", nullptr, "C3", Qt::NoModifier, marker, Qt::IgnoreAction, {}, {"Anna", "Bert", "Carl"}, 0},
        {"another widget", &foreign, "C3", Qt::NoModifier, marker, Qt::IgnoreAction, {}, {"Anna", "Bert", "Carl"}, 0},
        {"root node", own, "P", Qt::NoModifier, marker, Qt::IgnoreAction, {}, {"Anna", "Bert", "Carl"}, 0},
        {"the book shown",
         own,
         "C2",
         Qt::NoModifier,
         marker,
         Qt::CopyAction,
         {"Anna", "Bert", "Carl"},
         {"Anna", "Bert", "Carl"},
         1},
        {"other marker data",
         own,
         "C3",
         Qt::NoModifier,
         QByteArray("D\0R\0A\0G\0\0\0", 10),
         Qt::CopyAction,
         {},
         {"Anna", "Bert", "Carl"},
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        refill(3);
        prompt.calls.clear();
        showBook(2);
        mark({1, 3});
        sender = c.from;
        const QString key = QString::fromLatin1(c.target);
        const int targetIndex = key.mid(1).toInt();
        EXPECT_EQ(dropOn(node(key), c.keys, c.data), c.effect);
        EXPECT_EQ(overAction, c.effect);
        EXPECT_EQ(highlight, c.effect == Qt::IgnoreAction ? QString() : key);
        EXPECT_EQ(w->tvTreeView()->property("DropHighlight").toString(), QString()) << "cleared after the drop";
        if (targetIndex >= 2) {
            EXPECT_EQ(names(books[static_cast<std::size_t>(targetIndex - 2)]), c.inTarget);
        }
        EXPECT_EQ(names(books[0]), c.inSource);
        EXPECT_EQ(prompt.texts(Kind::Message).count(T(1192)), c.texts1192);
        // After a move the list shows what is left.
        EXPECT_EQ(w->lvListView()->count(), c.inSource.size());
    }
}

TEST_F(PhoneExchange, CancelInTheProgressBoxStopsAMoveWhichDeletesOnlyWhatWasCopied)
{
    books[0]->EintragRemoveAll();
    for (int i = 0; i < 300; ++i)
        books[0]->EintragAdd(QStringLiteral("E%1").arg(i, 3, 10, QLatin1Char('0')), {}, {}, {}, {},
                             QStringLiteral("0%1").arg(1000 + i), {}, {}, {});
    showBook(2);
    w->mnuEditSelectAll_Click();
    int pumps = 0;
    Phonebook::Env().pumpMessages = [&] {
        if (++pumps == 2)
            prompt.pressCancel = true;
    };
    EXPECT_EQ(dropOn(node("C3"), Qt::ShiftModifier, QByteArray("D\0R\0A\0G\0", 8)), Qt::MoveAction);
    EXPECT_EQ(books[1]->EintragCount(), 100);
    EXPECT_EQ(books[0]->EintragCount(), 200);
    EXPECT_EQ(w->lvListView()->count(), 200);
    EXPECT_EQ(w->lvListView()->row(1)->text(), "E100");
    EXPECT_EQ(prompt.texts(Kind::ProgressOpen), QStringList{T(50)});
    EXPECT_EQ(prompt.texts(Kind::ProgressClose).size(), 1);
}

TEST_F(PhoneExchange, CutCopyAndPasteAsATable)
{
    struct Step {
        char op;  // 'C' copy, 'X' cut, 'V' paste
        int book; // the book shown
        std::deque<PromptResult> answers;
    };
    struct Case {
        const char* what;
        std::vector<Step> steps;
        QStringList book2, book3, book4;
        bool remembered;
        int progressBoxes;
        int texts1192;
    };
    using R = PromptResult;
    const Case cases[] = {
        {"copy, paste twice",
         {{'C', 2, {}}, {'V', 3, {}}, {'V', 4, {}}},
         {"Anna", "Bert"},
         {"Anna", "Bert"},
         {"Anna", "Bert"},
         true,
         2,
         0},
        {"cut, paste, delete answered No",
         {{'X', 2, {}}, {'V', 3, {R::No}}},
         {"Anna", "Bert"},
         {"Anna", "Bert"},
         {},
         false,
         1,
         0},
        {"cut, paste, delete answered Yes", {{'X', 2, {}}, {'V', 3, {R::Yes}}}, {}, {"Anna", "Bert"}, {}, false, 1, 0},
        {"paste with nothing remembered", {{'V', 3, {}}}, {"Anna", "Bert"}, {}, {}, false, 0, 0},
        {"paste into the same book", {{'X', 2, {}}, {'V', 2, {}}}, {"Anna", "Bert"}, {}, {}, true, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        refill(2);
        // A new load forgets what was remembered.
        w->Unload();
        w->ShowWindow();
        prompt.calls.clear();
        for (const Step& s : c.steps) {
            showBook(s.book);
            prompt.answers = s.answers;
            if (s.op != 'V')
                mark({1, 2});
            trigger(s.op == 'C' ? "mnuEditCopy" : s.op == 'X' ? "mnuEditCut" : "mnuEditPaste");
        }
        EXPECT_EQ(names(books[0]), c.book2);
        EXPECT_EQ(names(books[1]), c.book3);
        EXPECT_EQ(names(books[2]), c.book4);
        EXPECT_EQ(w->colCopyKeys.has_value(), c.remembered);
        EXPECT_EQ(prompt.texts(Kind::ProgressOpen).size(), c.progressBoxes);
        EXPECT_EQ(prompt.texts(Kind::Message).count(T(1192)), c.texts1192);
    }
}

// A book whose table did not open (a damaged file) takes nothing: a paste
// or a drop into it says which entries did not arrive and why, deletes
// nothing from their book, and a Cut stays for a paste elsewhere.
TEST_F(PhoneExchange, EntriesABookCannotTakeAreToldAndStayWithTheCut)
{
    pbtest::writeAll(data(QStringLiteral("Bad.dbf")), QByteArray(600, 'x'));
    auto bad = Phonebook::Phonebooks->Add(QStringLiteral("Damaged book"), QStringLiteral("Bad.dbf"), {});
    EXPECT_NE(bad->DBOpen(0), 0);
    ASSERT_EQ(bad->lDBClassID, 0);
    w->mnuViewRefresh_Click();
    const QString told = QStringLiteral("2 ") + T(1421) + "\r\nAnna\r\nBert\r\n\r\nDamaged book\r\n" + T(600) + "\r\n" +
        QDir::toNativeSeparators(data(QStringLiteral("Bad.dbf")));
    enum class How { CutPaste, CopyDrop, MoveDrop };
    for (const How how : {How::CutPaste, How::CopyDrop, How::MoveDrop}) {
        SCOPED_TRACE(int(how));
        refill(3);
        w->Unload();
        w->ShowWindow();
        showBook(2);
        mark({1, 2});
        prompt.calls.clear();
        prompt.answers = {PromptResult::Yes, PromptResult::Yes};
        if (how == How::CutPaste) {
            trigger("mnuEditCut");
            showBook(5);
            trigger("mnuEditPaste");
        } else {
            dropOn(node("C5"), how == How::MoveDrop ? Qt::ShiftModifier : Qt::NoModifier,
                   QByteArray("D\0R\0A\0G\0", 8));
        }
        EXPECT_EQ(prompt.texts(Kind::Message), QStringList{told});
        EXPECT_EQ(names(books[0]), (QStringList{"Anna", "Bert", "Carl"}));
        if (how != How::CutPaste)
            continue;
        // The Cut still holds both: pasted into a book that takes them, they
        // move there, and only then is the Cut spent.
        ASSERT_TRUE(w->colCopyKeys.has_value());
        EXPECT_EQ(w->colCopyKeys->size(), 2);
        showBook(3);
        prompt.calls.clear();
        trigger("mnuEditPaste");
        EXPECT_EQ(names(books[1]), (QStringList{"Anna", "Bert"}));
        EXPECT_EQ(names(books[0]), QStringList{"Carl"});
        EXPECT_FALSE(w->colCopyKeys.has_value());
        EXPECT_EQ(prompt.texts(Kind::Message), QStringList{T(1183) + "2 " + T(1184)});
    }
}

// The user closes the phonebook window while the wizard is open: an export
// after that writes the list as the window showed it, marks included.
TEST_F(PhoneExchange, AnExportAfterThePhonebookWindowClosedWritesItsList)
{
    // As the program's start-up wires it.
    frmExp_Imp::ExportList() = []() -> EntryListView* {
        frmPhone* p = frmPhone::Existing();
        return p && PhoneOpen == 1 ? p->lvListView() : nullptr;
    };
    showBook(2);
    mark({2});
    const QString path = folder + QStringLiteral("export.txt");
    QString count;
    int page = -1;
    QTimer::singleShot(0, [&] {
        frmExp_Imp* wizard = frmExp_Imp::Current();
        if (!wizard) {
            ADD_FAILURE() << "no wizard";
            return;
        }
        wizard->findChild<QRadioButton*>(QStringLiteral("optSelectMode_2"))->setChecked(true);
        wizard->cmdWeiter_Click();
        wizard->findChild<QLineEdit*>(QStringLiteral("txtPath"))->setText(path);
        wizard->cmdWeiter_Click();
        wizard->cmdWeiter_Click();
        EXPECT_EQ(wizard->page(), 3);
        w->close();
        EXPECT_EQ(PhoneOpen, 0);
        wizard->cmdWeiter_Click();
        page = wizard->page();
        count = wizard->findChild<QLabel*>(QStringLiteral("lblAmount"))->text();
        wizard->close();
    });
    trigger("mnuImportExport");
    frmExp_Imp::ExportList() = nullptr;
    EXPECT_EQ(page, 4);
    EXPECT_EQ(count, QStringLiteral("1"));
    EXPECT_EQ(pbtest::readAll(path), QByteArray("Bert\t0302\t\t\t\t\t\t\r\n"));
    EXPECT_EQ(prompt.texts(Kind::Message), QStringList());
}

TEST_F(PhoneExchange, PasteAfterTheSourceBookLeftTheListDoesNothing)
{
    showBook(2);
    mark({1, 2});
    trigger("mnuEditCut");
    // Book 2 leaves the list (a window still holds it); index 2 now names
    // the next book.
    std::shared_ptr<clsPhonebook> held = Phonebook::Phonebooks->Item(2);
    Phonebook::Phonebooks->Remove(2);
    w->mnuViewRefresh_Click();
    showBook(3);
    prompt.answers = {PromptResult::Yes};
    trigger("mnuEditPaste");
    EXPECT_EQ(names(held), (QStringList{"Anna", "Bert", "Carl"}));
    EXPECT_EQ(names(books[1]), QStringList());
    EXPECT_EQ(names(books[2]), QStringList());
    EXPECT_EQ(prompt.texts(Kind::ProgressOpen).size(), 0);
}

TEST_F(PhoneExchange, CancelAtTheDuplicateQuestionAfterACutDeletesOnlyWhatWasCopied)
{
    books[1]->XColAdd({"Bert", "", "", "", "", "0302", "", "", ""});
    showBook(2);
    mark({1, 2, 3});
    trigger("mnuEditCut");
    showBook(3);
    prompt.answers = {PromptResult::Cancel, PromptResult::Yes};
    trigger("mnuEditPaste");
    EXPECT_EQ(names(books[1]), (QStringList{"Bert", "Anna"}));
    EXPECT_EQ(names(books[0]), (QStringList{"Bert", "Carl"}));
    EXPECT_EQ(prompt.texts(Kind::Message).value(1), T(1186) + "1 " + T(1185));
    EXPECT_FALSE(w->colCopyKeys.has_value());
}

// Keys are remembered, not entries: an entry deleted after Copy or Cut is
// not brought back by the paste. Everything through the window's keys and
// clicks; the tables read back with an independent dBASE reader.
TEST_F(PhoneExchange, PasteSkipsEntriesDeletedAfterCopyOrCut)
{
    struct Case {
        const char* what;
        Qt::Key remember; // Ctrl+C or Ctrl+X
        QStringList sourceLeft;
        QStringList deleteQuestions; // the questions about source entries
    } cases[] = {
        {"copy", Qt::Key_C, {"Anna", "Carl"}, {T(1186) + "1 " + T(1185)}},
        {"cut", Qt::Key_X, {"Carl"}, {T(1186) + "1 " + T(1185), T(1186) + "1 " + T(1185)}},
    };
    w->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(w));
    auto click = [](QTreeWidget* view, QTreeWidgetItem* item, Qt::KeyboardModifiers keys = {}) {
        ASSERT_NE(item, nullptr);
        QTest::mouseClick(view->viewport(), Qt::LeftButton, keys,
                          view->visualRect(view->indexFromItem(item, 0)).center());
    };
    auto key = [](Qt::Key k, Qt::KeyboardModifiers keys = {}) {
        QWidget* focused = QApplication::focusWidget();
        ASSERT_NE(focused, nullptr);
        QTest::keyClick(focused, k, keys);
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        refill(3);
        prompt.calls.clear();
        click(w->tvTreeView(), node(QStringLiteral("C2")));
        ASSERT_EQ(w->currentBookIndex(), 2);
        QTreeWidget* list = w->lvListView();
        list->setFocus();
        // Anna and Bert marked, remembered; then Bert alone deleted.
        click(list, list->topLevelItem(0));
        click(list, list->topLevelItem(1), Qt::ControlModifier);
        key(c.remember, Qt::ControlModifier);
        click(list, list->topLevelItem(1));
        prompt.answers = {PromptResult::Yes};
        key(Qt::Key_Delete);
        ASSERT_EQ(names(books[0]), (QStringList{"Anna", "Carl"}));
        // Paste into book 3; after the cut the source question is answered Yes.
        click(w->tvTreeView(), node(QStringLiteral("C3")));
        ASSERT_EQ(w->currentBookIndex(), 3);
        w->lvListView()->setFocus();
        prompt.answers = {PromptResult::Ok, PromptResult::Yes};
        key(Qt::Key_V, Qt::ControlModifier);

        EXPECT_EQ(prompt.texts(Kind::Message).count(QStringLiteral("CopyToBook :Not found!")), 1);
        QStringList questions;
        for (const QString& t : prompt.texts(Kind::Message))
            if (t.startsWith(T(1183)))
                questions << t;
        EXPECT_EQ(questions, c.deleteQuestions);
        // Closed, so that every write has reached the files.
        books[0]->DBClose();
        books[1]->DBClose();
        const pbtest::DbfRows target = pbtest::readDbf(books[1]->TablePath());
        ASSERT_TRUE(target.error.isEmpty()) << target.error.toStdString();
        ASSERT_EQ(target.records.size(), 1);
        EXPECT_EQ(target.field(0, "NAME"), "Anna");
        EXPECT_TRUE(target.deleted.isEmpty());
        const pbtest::DbfRows source = pbtest::readDbf(books[0]->TablePath());
        QStringList left;
        for (int i = 0; i < source.records.size(); ++i)
            left << source.field(i, "NAME");
        EXPECT_EQ(left, c.sourceLeft);
    }
}

TEST_F(PhoneExchange, CopyPutsTheCurrentNumberOnTheClipboard)
{
    showBook(2);
    w->lvListView()->setSelectedIndex(2);
    trigger("mnuEditCopy");
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "0302");
    QGuiApplication::clipboard()->setText(QStringLiteral("before"));
    trigger("mnuEditCut");
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "before");
}

TEST_F(PhoneExchange, PrefixDialHangUpAndTranslate)
{
    showBook(2);
    mark({1, 2});
    prompt.inputs = {QStringLiteral("0")};
    trigger("mnuExtraPräfixSet");
    EXPECT_EQ(prompt.texts(Kind::Message), QStringList{"2 " + T(3907)});
    EXPECT_EQ(w->lvListView()->row(1)->subItem(1), "00301") << "the list was refreshed";

    w->lvListView()->setSelectedIndex(3);
    trigger("mnuExtraswählen");
    EXPECT_EQ(calls.dialled, QStringList{"0303"});
    trigger("mnuEditHangup");
    EXPECT_EQ(calls.hangUps, 1);

    lookups.version = 3;
    for (int i = 1; i <= 3; ++i)
        w->lvListView()->row(i)->setMarked(i != 2);
    trigger("mnuTranslate");
    EXPECT_EQ(lookups.queued, (QStringList{"00301", "0303"}));

    showBook(3);
    prompt.calls.clear();
    trigger("mnuExtraswählen");
    EXPECT_EQ(prompt.texts(Kind::Message), QStringList{T(3904)});
}

TEST_F(PhoneExchange, ImportFromTheMenuAddsABookToTheTree)
{
    pbtest::writeAll(folder + QStringLiteral("list.txt"), "0301234\tDora\t\t\tKollegin\r\n");
    const int before = Phonebook::Phonebooks->Count();
    importFromTheMenu(folder + QStringLiteral("list.txt"));
    ASSERT_EQ(Phonebook::Phonebooks->Count(), before + 1);
    QTreeWidgetItem* added = node(QStringLiteral("C%1").arg(before + 1));
    ASSERT_TRUE(added);
    EXPECT_EQ(added->text(0), "Import " + folder + "list.txt");
}

TEST_F(PhoneExchange, ABookImportedFromADeepFolderLeavesTheListItsTitle)
{
    // The new book is named after the file's whole path: the tree does not
    // widen so far that the list's title loses the count; the cut name shows
    // whole as its tooltip.
    const QString deep = folder + QStringLiteral("exports of the old office computer/telephone lists of 2025/");
    ASSERT_TRUE(QDir().mkpath(deep));
    pbtest::writeAll(deep + QStringLiteral("list.txt"), "0301234\tDora\t\t\tKollegin\r\n");
    importFromTheMenu(deep + QStringLiteral("list.txt"));
    const QString name = QStringLiteral("Import ") + deep + QStringLiteral("list.txt");
    QTreeWidgetItem* added = node(QStringLiteral("C%1").arg(Phonebook::Phonebooks->Count()));
    ASSERT_TRUE(added);
    ASSERT_EQ(added->text(0), name);
    auto* title = w->findChild<QLabel*>(QStringLiteral("lblTitle_1"));
    EXPECT_TRUE(title->text().endsWith(QStringLiteral(" 3 (0 ") + T(3822) + QStringLiteral(")")));
    EXPECT_EQ(mirla::testing::CutCaptions(w), "tvTreeView: " + name.toStdString());

    QTreeWidget* tree = w->tvTreeView();
    const QPoint at = tree->visualItemRect(added).center();
    QHelpEvent tip(QEvent::ToolTip, at, tree->viewport()->mapToGlobal(at));
    QApplication::sendEvent(tree->viewport(), &tip);
    EXPECT_EQ(QToolTip::text(), name);
    QToolTip::hideText();

    // The fit is not the user's choice: closing stores no boundary.
    w->Unload();
    EXPECT_EQ(mirla::ini::readString(Settings().SettingsFile, QStringLiteral("PhoneBook"), QStringLiteral("Splitter"),
                                     QStringLiteral("<none>")),
              QStringLiteral("<none>"));
}

// One book name far longer than the window: the tree is not fitted to it at
// the list's cost. The list keeps at least the share of the window the
// design gives it, so the other book's title shows its whole name and count,
// also once the window is made narrower or wider; the long name is cut in
// the tree and in its own title, its counts whole.
TEST_F(PhoneExchange, ALongBookNameLeavesTheListItsRoomAtEveryWidth)
{
    // Closing stores the tree's names into the books: named after it.
    w->Unload();
    books[0]->Name(QStringLiteral("Familie"));
    books[1]->Name(QStringLiteral("Telefonliste aus dem alten Büro mit allen Kunden ").repeated(3));
    ASSERT_TRUE(mirla::ini::deleteSection(Settings().SettingsFile, QStringLiteral("PhoneBook")));
    mirla::ini::writeString(Settings().SettingsFile, QStringLiteral("PhoneBook"), QStringLiteral("Fenster Width"),
                            QStringLiteral("19050"));
    w->ShowWindow();
    QApplication::processEvents();
    QTreeWidget* tree = w->tvTreeView();
    auto* title = w->findChild<QLabel*>(QStringLiteral("lblTitle_1"));
    QWidget* central = w->lvListView()->parentWidget();
    for (const int width : {0, 900, 640, 1100, 1270}) {
        SCOPED_TRACE(width);
        if (width != 0) {
            w->resize(width, w->height());
            QApplication::processEvents();
        }
        EXPECT_LE(tree->width(), central->width() * 2000 / 6100 + 1);
        // A click on the book's name, as a user chooses it.
        auto choose = [&](int book) {
            const QRect item = tree->visualItemRect(node(QStringLiteral("C%1").arg(book)));
            QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, QPoint(item.left() + 10, item.center().y()));
            ASSERT_EQ(w->currentBookIndex(), book);
        };
        choose(2);
        EXPECT_TRUE(title->text().startsWith(QStringLiteral("Familie"))) << title->text().toStdString();
        EXPECT_TRUE(title->toolTip().isEmpty()) << title->text().toStdString();
        choose(3);
        EXPECT_TRUE(title->text().contains(QChar(0x2026))) << title->text().toStdString();
        EXPECT_TRUE(title->text().endsWith(QStringLiteral(" 0 (0 ") + T(3822) + QStringLiteral(")")))
            << title->text().toStdString();
    }
    EXPECT_EQ(mirla::testing::CutCaptions(w), "tvTreeView: " + books[1]->Name().toStdString());
}

// A fresh program folder, whose only book of the user's is the one the
// program made and named: the first opening widens the window for that
// name, in each language, and the size the close stores keeps it whole at
// the next opening.
TEST_F(PhoneExchange, AFreshFoldersFirstOpeningShowsTheFirstBooksNameWhole)
{
    for (const int language : {7, 19}) {
        SCOPED_TRACE(language);
        w->Unload();
        modLanguage::SetLanguage(language);
        books[0]->Name(T(3660));
        books[1]->Name(QStringLiteral("A"));
        books[2]->Name(QStringLiteral("B"));
        ASSERT_TRUE(mirla::ini::deleteSection(Settings().SettingsFile, QStringLiteral("PhoneBook")));
        for (int opening = 0; opening < 2; ++opening) {
            SCOPED_TRACE(opening);
            w->ShowWindow();
            QApplication::processEvents();
            EXPECT_EQ(mirla::testing::CutCaptions(w), "");
            w->Unload();
        }
    }
    modLanguage::SetLanguage(9);
}

TEST_F(PhoneExchange, OpeningsKeepTheSizeAndBookClicksKeepTheBoundary)
{
    // In each language, from a fresh program folder and again once a book
    // imported from a deep folder (named after the file's whole path) is in
    // the tree, and with a stored size larger than the screen: five openings
    // show the same size and boundary, within the screen's free area. Clicks
    // on every book leave the boundary where it is, and the list's title
    // keeps the book's count; a name cut there shows whole as its tooltip.
    // The tree shows every other book's name whole beside the long one.
    const QRect free = QGuiApplication::primaryScreen()->availableGeometry();
    const QString deep = folder + QStringLiteral("exports of the old office computer/telephone lists of 2025/");
    ASSERT_TRUE(QDir().mkpath(deep));
    pbtest::writeAll(deep + QStringLiteral("list.txt"), "0301234\tDora\t\t\tKollegin\r\n");
    const QString longName = QStringLiteral("Import ") + deep + QStringLiteral("list.txt");
    struct Case {
        bool imported;
        const char* storedWidth; // nullptr: a fresh program folder
    };
    for (const Case& c : {Case{false, nullptr}, Case{true, nullptr}, Case{true, "19500"}}) {
        if (c.imported && Phonebook::Phonebooks->Count() == 4) {
            w->ShowWindow();
            importFromTheMenu(deep + QStringLiteral("list.txt"));
        }
        for (const int language : {7, 19, 9}) {
            SCOPED_TRACE(::testing::Message()
                         << (c.imported ? "imported " : "") << (c.storedWidth ? "wide " : "") << language);
            w->Unload();
            ASSERT_TRUE(mirla::ini::deleteSection(Settings().SettingsFile, QStringLiteral("PhoneBook")));
            if (c.storedWidth) {
                mirla::ini::writeString(Settings().SettingsFile, QStringLiteral("PhoneBook"),
                                        QStringLiteral("Fenster Width"), QLatin1String(c.storedWidth));
                mirla::ini::writeString(Settings().SettingsFile, QStringLiteral("PhoneBook"),
                                        QStringLiteral("Fenster Height"), QStringLiteral("15000"));
            }
            modLanguage::SetLanguage(language);
            QSize first;
            int boundary = -1;
            for (int opening = 0; opening < 5; ++opening) {
                SCOPED_TRACE(opening);
                w->ShowWindow();
                QApplication::processEvents();
                QTreeWidget* tree = w->tvTreeView();
                if (opening == 0) {
                    first = w->size();
                    boundary = tree->width();
                }
                EXPECT_EQ(w->size(), first);
                EXPECT_TRUE(free.contains(w->frameGeometry()))
                    << w->frameGeometry().width() << "x" << w->frameGeometry().height();
                EXPECT_EQ(tree->width(), boundary);
                for (QTreeWidgetItemIterator it(tree); *it; ++it) {
                    const QRect item = tree->visualItemRect(*it);
                    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, item.center());
                    EXPECT_EQ(tree->width(), boundary) << (*it)->text(0).toStdString();
                    auto* title = w->findChild<QLabel*>(QStringLiteral("lblTitle_1"));
                    EXPECT_TRUE(title->text().endsWith(T(3822) + QStringLiteral(")"))) << title->text().toStdString();
                    const std::string cut = mirla::testing::CutCaptions(w);
                    EXPECT_TRUE(cut.empty() || cut == "tvTreeView: " + longName.toStdString()) << cut;
                    if (title->text().contains(QChar(0x2026))) {
                        EXPECT_TRUE(title->toolTip().contains(deep.toHtmlEscaped()));
                    }
                }
                w->Unload();
            }
        }
    }
}

} // namespace
} // namespace mirla::phonebook
