// The import and export wizard offscreen on real books: pages and Back for
// each mode and format, the page-1 checks (texts 3321, 3334), an export
// without any phonebook list (text 1424), an import with reordered columns,
// and Wizard_Now's nested loop.
#include "frmexp_imp.h"

#include "support.h"

#include "common/language.h"
#include "testing/filesizelimit.h"

#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

using mirla::phonebook::frmExp_Imp;
using mirla::testing::ScriptedPrompt;

class ExpImpWizard : public pbtest::PhonebookFixture {
protected:
    void SetUp() override
    {
        PhonebookFixture::SetUp();
        modLanguage::SetLibraryFolder(QStringLiteral(MIRLA_BIN_DIR));
        modLanguage::SetLanguage(9);
        Settings().ProgramFolder = folder;
        list.addItem()->setText(QStringLiteral("Anna"));
        list.item(1)->setSubItem(1, QStringLiteral("0301"));
        list.addItem()->setText(QStringLiteral("Bert"));
        list.item(2)->setSubItem(1, QStringLiteral("0302"));
        list.item(2)->setMarked(true);
        frmExp_Imp::ExportList() = [this]() -> EntryListView* { return windowLoaded ? &list : nullptr; };
        pbtest::writeAll(folder + QStringLiteral("import.txt"), "0301234\tAnna\tx\r\n0409\tBert\r\n");
    }
    void TearDown() override
    {
        frmExp_Imp::ExportList() = nullptr;
        PhonebookFixture::TearDown();
    }

    template <typename T> T* child(frmExp_Imp& w, const char* name)
    {
        T* c = w.findChild<T*>(QString::fromUtf8(name));
        EXPECT_TRUE(c) << name;
        return c;
    }
    void choose(frmExp_Imp& w, int mode, int format)
    {
        child<QRadioButton>(w, ("optSelectMode_" + std::to_string(mode)).c_str())->setChecked(true);
        child<QRadioButton>(w, ("optFileType_" + std::to_string(format)).c_str())->setChecked(true);
    }
    QStringList messages() const { return prompt.texts(ScriptedPrompt::Kind::Message); }

    MemoryEntryList list;
    bool windowLoaded = true;
};

TEST_F(ExpImpWizard, PagesAndBackFollowModeAndFormat)
{
    // 'N' Next, 'B' Back; the page after each step.
    struct Case {
        const char* what;
        int mode;
        int format;
        const char* steps;
        std::vector<int> pages;
    };
    const Case cases[] = {
        {"import TAB", 0, 1, "NNNBBNNN", {1, 2, 3, 2, 1, 2, 3, 4}},
        {"import PABX skips the column page", 0, 0, "NNBNN", {1, 3, 1, 3, 4}},
        {"export TAB goes through the order page", 1, 1, "NNBNNBN", {1, 5, 1, 5, 3, 1, 5}},
        {"export PABX", 2, 0, "NNBNN", {1, 3, 1, 3, 4}},
        {"back to the start", 0, 1, "NB", {1, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QFile::remove(folder + QStringLiteral("export.txt"));
        frmExp_Imp w;
        choose(w, c.mode, c.format);
        std::vector<int> pages;
        for (const char* s = c.steps; *s; ++s) {
            if (*s == 'N')
                w.cmdWeiter_Click();
            else
                w.cmdZurück_Click();
            pages.push_back(w.page());
        }
        EXPECT_EQ(pages, c.pages);
        EXPECT_EQ(messages(), QStringList());
        // The buttons of the page reached.
        auto* back = child<QPushButton>(w, "cmdZurück");
        auto* finish = child<QPushButton>(w, "cmdFertig");
        EXPECT_EQ(back->isEnabled(), w.page() != 0 && w.page() != 4);
        EXPECT_EQ(finish->isVisibleTo(&w), w.page() == 4);
        EXPECT_EQ(child<QPushButton>(w, "cmdWeiter")->isVisibleTo(&w), w.page() != 4);
    }
}

TEST_F(ExpImpWizard, FirstPageChecksKeepTheWizardOnPageOne)
{
    pbtest::writeAll(folder + QStringLiteral("export.txt"), "old");
    struct Case {
        const char* what;
        int mode;
        int format;
        const char* path;
        const char* separator;
        std::deque<mirla::PromptResult> answers;
        int page;
        int text;
    };
    using R = mirla::PromptResult;
    const Case cases[] = {
        {"import: empty path", 0, 1, "  ", ";", {}, 1, 3321},
        {"import: no such file", 0, 1, "nothing.txt", ";", {}, 1, 3321},
        {"import: empty separator", 0, 2, "import.txt", "", {}, 1, 3321},
        {"export: empty path", 1, 1, "", ";", {}, 1, 3321},
        {"export: empty separator", 1, 2, "new.txt", "", {}, 1, 3321},
        {"export: file exists, No", 1, 1, "export.txt", ";", {R::No}, 1, 3334},
        {"export: file exists, Yes", 1, 1, "export.txt", ";", {R::Yes}, 5, 3334},
        {"import: two-character separator", 0, 2, "import.txt", "::", {}, 2, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        prompt.calls.clear();
        prompt.answers = c.answers;
        frmExp_Imp w;
        choose(w, c.mode, c.format);
        w.cmdWeiter_Click();
        child<QLineEdit>(w, "txtPath")->setText(folder + QString::fromLatin1(c.path));
        if (QString::fromLatin1(c.path).trimmed().isEmpty())
            child<QLineEdit>(w, "txtPath")->setText(QString::fromLatin1(c.path));
        child<QLineEdit>(w, "txtTrennzeichen")->setText(QString::fromLatin1(c.separator));
        w.cmdWeiter_Click();
        EXPECT_EQ(w.page(), c.page);
        EXPECT_EQ(messages(), c.text ? QStringList{modLanguage::GetLangString(c.text)} : QStringList());
    }
}

// Without any list (the phonebook window never loaded) the export says so,
// not that the file cannot be opened, and stays.
TEST_F(ExpImpWizard, ExportWithoutAnyPhonebookListSaysSoAndStays)
{
    windowLoaded = false;
    frmExp_Imp w;
    choose(w, 1, 1);
    w.cmdWeiter_Click();
    const QString path = child<QLineEdit>(w, "txtPath")->text();
    EXPECT_EQ(path, folder + QStringLiteral("export.txt"));
    w.cmdWeiter_Click();
    w.cmdWeiter_Click();
    ASSERT_EQ(w.page(), 3);
    w.cmdWeiter_Click();
    EXPECT_EQ(w.page(), 3);
    EXPECT_EQ(messages(), QStringList{modLanguage::GetLangString(1424)});

    // With the window the same Next writes the marked row only.
    windowLoaded = true;
    choose(w, 2, 1);
    w.cmdWeiter_Click();
    EXPECT_EQ(w.page(), 4);
    EXPECT_EQ(child<QLabel>(w, "lblAmount")->text(), "1");
    EXPECT_EQ(pbtest::readAll(path), QByteArray("Bert\t0302\t\t\t\t\t\t\r\n"));
}

// An export over the user's file on a disk that fills up on the way: Next
// tells which file could not be written, shows no count and stays on page 3;
// the old file is as it was.
TEST_F(ExpImpWizard, AnExportTheDiskCannotHoldIsToldWithoutACountAndKeepsTheOldFile)
{
    for (int i = 0; i < 3000; ++i) {
        EntryListItem* item = list.addItem();
        item->setText(QStringLiteral("Carl Meier"));
        item->setSubItem(1, QStringLiteral("0301234567"));
    }
    const QString path = folder + QStringLiteral("export.txt");
    pbtest::writeAll(path, "kept\r\n");
    frmExp_Imp w;
    w.show();
    auto* next = child<QPushButton>(w, "cmdWeiter");
    choose(w, 1, 1);
    QTest::mouseClick(next, Qt::LeftButton);
    ASSERT_EQ(child<QLineEdit>(w, "txtPath")->text(), path);
    prompt.answers.push_back(mirla::PromptResult::Yes); // replace the file
    QTest::mouseClick(next, Qt::LeftButton);
    QTest::mouseClick(next, Qt::LeftButton);
    ASSERT_EQ(w.page(), 3);
    prompt.calls.clear();
    const auto told = mirla::testing::runWithFileSizeLimit(20000, [&] {
        QTest::mouseClick(next, Qt::LeftButton);
        return w.page() == 3 && child<QLabel>(w, "lblAmount")->text().isEmpty() &&
            messages() == QStringList{modLanguage::GetLangString(1303) + "\r\n" + path + "\r\n"};
    });
    EXPECT_EQ(told, std::optional<bool>(true));
    EXPECT_EQ(pbtest::readAll(path), QByteArray("kept\r\n"));
}

TEST_F(ExpImpWizard, ImportTakesTheColumnsInTheOrderSetOnPageTwo)
{
    frmExp_Imp w;
    w.cmdWeiter_Click();
    EXPECT_EQ(child<QLineEdit>(w, "txtPath")->text(), folder + QStringLiteral("import.txt"));
    w.cmdWeiter_Click();
    ASSERT_EQ(w.page(), 2);
    auto* columns = child<QListWidget>(w, "lstNewFields");
    ASSERT_EQ(columns->count(), 10);
    EXPECT_EQ(columns->item(0)->text(), "0301234");
    EXPECT_EQ(columns->item(1)->text(), "Anna");
    // Up on the first row does nothing; the second row moved up puts the
    // name column first.
    columns->item(0)->setSelected(true);
    w.cmdUp_Click();
    EXPECT_EQ(columns->item(0)->text(), "0301234");
    columns->clearSelection();
    columns->item(1)->setSelected(true);
    w.cmdUp_Click();
    EXPECT_EQ(columns->item(0)->data(Qt::UserRole).toInt(), 2);
    EXPECT_EQ(columns->item(1)->data(Qt::UserRole).toInt(), 1);
    EXPECT_TRUE(columns->item(0)->isSelected());
    w.cmdWeiter_Click();
    w.cmdWeiter_Click();
    ASSERT_EQ(w.page(), 4);
    EXPECT_EQ(child<QLabel>(w, "lblAmount")->text(), "2");

    auto book = Phonebook::Phonebooks->Item(Phonebook::Phonebooks->Count());
    ASSERT_TRUE(book);
    EXPECT_EQ(book->Name(), "Import " + folder + "import.txt");
    auto e = book->clsEintragByNumber(QStringLiteral("0301234"));
    ASSERT_TRUE(e);
    EXPECT_EQ(e->Name(), "Anna");
    EXPECT_EQ(e->Number2(), "x");
}

// The new book of an import cannot be made (a folder holds the place of its
// index, as a full disk or a Data folder the user may not write refuse it):
// the boxes that say why belong to the wizard, the wizard stays on the
// import page without a count, and no empty book is left in the list.
TEST_F(ExpImpWizard, AnImportWhoseBookCannotBeMadeIsToldAndAddsNothing)
{
    const int books = Phonebook::Phonebooks->Count();
    QString table = Phonebook::Phonebooks->GetNewFileName();
    table.chop(4);
    ASSERT_TRUE(QDir().mkpath(Phonebook::DataPath + table + QStringLiteral("i0.ndx")));
    frmExp_Imp w;
    w.show();
    auto* next = child<QPushButton>(w, "cmdWeiter");
    for (int page = 0; page < 3; ++page)
        QTest::mouseClick(next, Qt::LeftButton);
    ASSERT_EQ(w.page(), 3);
    prompt.calls.clear();
    QTest::mouseClick(next, Qt::LeftButton);
    EXPECT_EQ(w.page(), 3);
    EXPECT_TRUE(child<QLabel>(w, "lblAmount")->text().isEmpty());
    EXPECT_EQ(Phonebook::Phonebooks->Count(), books);
    ASSERT_FALSE(prompt.calls.isEmpty());
    for (const auto& call : std::as_const(prompt.calls)) {
        EXPECT_EQ(call.owner, &w) << call.text.toStdString();
        EXPECT_FALSE(call.text.trimmed().isEmpty());
    }
    EXPECT_TRUE(prompt.calls.first().text.contains(table)) << prompt.calls.first().text.toStdString();
}

TEST_F(ExpImpWizard, WizardNowRunsOnANestedLoopAndReturnsTrueOnlyForFinish)
{
    int secondCall = -1;
    QTimer::singleShot(0, [&] {
        frmExp_Imp* w = frmExp_Imp::Current();
        ASSERT_TRUE(w);
        EXPECT_TRUE(w->isVisible());
        secondCall = frmExp_Imp::Wizard_Now() ? 1 : 0;
        w->close();
    });
    EXPECT_FALSE(frmExp_Imp::Wizard_Now());
    EXPECT_EQ(secondCall, 0);
    EXPECT_FALSE(frmExp_Imp::Current());

    QTimer::singleShot(0, [&] {
        frmExp_Imp* w = frmExp_Imp::Current();
        ASSERT_TRUE(w);
        choose(*w, 0, 0);
        for (int i = 0; i < 3; ++i)
            w->cmdWeiter_Click();
        EXPECT_EQ(w->page(), 4);
        w->cmdFertig_Click();
    });
    EXPECT_TRUE(frmExp_Imp::Wizard_Now());
}

} // namespace
