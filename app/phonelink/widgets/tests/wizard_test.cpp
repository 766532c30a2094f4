// The phonebook-to-telephone wizard offscreen, with real phonebooks and the
// simulated telephone behind the real link.
#include "frmbericht.h"

#include <bookfixture.h>
#include <common/language.h>
#include <common/testing/cutcaptions.h>

#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>

namespace mirla::phonelink::test {
namespace {

// Returns the first visible top-level widget named frmBericht, or nullptr. Timer callbacks use it
// because the wizard runs modally and no pointer to it is held there.
QWidget* shownWizard()
{
    for (QWidget* t : QApplication::topLevelWidgets())
        if (t->objectName() == QLatin1String("frmBericht") && t->isVisible())
            return t;
    return nullptr;
}

// Owns at most one frmBericht built over the fixture's link. The helpers find its children by
// object name.
class Wizard : public BookLink {
protected:
    void TearDown() override
    {
        // Destroying the form is what writes the SaveAll key and removes the temporary tables in
        // the tests below, so it runs before the base fixture's teardown.
        form.reset();
        BookLink::TearDown();
    }
    void open()
    {
        // The form is built first and Form_Load is called by hand, so the first page is set up
        // before any child lookup or click.
        form = std::make_unique<frmBericht>(link);
        form->Form_Load();
    }
    // Uses fromUtf8 because one button name, cmdZurück, has a non-ASCII letter.
    template <typename T> T* child(const char* name) const { return form->findChild<T*>(QString::fromUtf8(name)); }
    // The page whose panel stands in sight.
    int shownPage() const
    {
        // The five page panels are told apart by position: the page in sight has x >= 0 and is
        // enabled, every other page is disabled. The helper returns -1 when no page is in sight
        // and flags two in sight. For example, after one next(), only picDialog_1 is at x >= 0, so
        // it returns 1.
        int shown = -1;
        for (int i = 0; i < 5; ++i) {
            auto* p = child<QWidget>(("picDialog_" + std::to_string(i)).c_str());
            if (p->x() >= 0) {
                EXPECT_EQ(shown, -1) << "two pages in sight";
                EXPECT_TRUE(p->isEnabled());
                shown = i;
            } else {
                EXPECT_FALSE(p->isEnabled());
            }
        }
        return shown;
    }
    QStringList rows(const char* list) const
    {
        // Each top-level row becomes "column0|column1", for example "Anna B|0301", so whole lists
        // compare as QStringLists.
        QStringList out;
        auto* t = child<QTreeWidget>(list);
        for (int i = 0; i < t->topLevelItemCount(); ++i)
            out << t->topLevelItem(i)->text(0) + QLatin1Char('|') + t->topLevelItem(i)->text(1);
        return out;
    }
    // Clicks are synchronous, so each test checks the page and lists right after the call.
    void next() { child<QPushButton>("cmdWeiter")->click(); }
    void back() { child<QPushButton>("cmdZurück")->click(); }
    void finish() { child<QPushButton>("cmdFertig")->click(); }
    bool tempFilesExist() const
    {
        // These are the wizard's three working tables and their indexes under Data/. The helper is
        // true if any one of the six is still present.
        for (const char* f : {"Add.dbf", "Del.dbf", "update.dbf", "Addi0.ndx", "Deli0.ndx", "updatei0.ndx"})
            if (QFile::exists(folder + QStringLiteral("Data/") + QString::fromLatin1(f)))
                return true;
        return false;
    }
    void markChanged(const QString& name)
    {
        // Sets the entry's own changed flag and writes the record back. PutRecord must return 0. A
        // failing ASSERT returns only from this helper.
        auto e = book1->clsEintragByName(name);
        ASSERT_TRUE(e);
        e->ISChanged(1);
        ASSERT_EQ(e->PutRecord(), 0);
    }
    // Phonebook 1 and the mirror as start-up makes them: known by their
    // tables' names, not opened.
    void booksAsAtStart()
    {
        // Replaces the global collection, so phonebook 1 is known only by its table name. The
        // mirror becomes a new object that holds just a file name. book1 and mirror are repointed
        // so later checks look at these new objects.
        Phonebook::Phonebooks = std::make_shared<colPhonebook>();
        book1 = Phonebook::Phonebooks->Add(QStringLiteral("Telefon"), QStringLiteral("PhbZadad.dbf"), QString());
        book1->IsZadadPhb = 1;
        Phonebook::PhoneMirror = std::make_shared<clsPhonebook>();
        Phonebook::PhoneMirror->FileName(QStringLiteral("PhbInZadad.dbf"));
        Phonebook::PhoneMirror->IsZadadPhb = 1;
        mirror = Phonebook::PhoneMirror;
    }

    std::unique_ptr<frmBericht> form;
};

TEST_F(Wizard, TheWholePhonebookBoxIsAChoiceOnlyOnTheZadad40)
{
    // Each case holds the PhoneType, the stored SaveAll value (nullptr means no key), and the
    // expected shown and ticked states. The caption field is not used.
    const struct {
        int model;
        const char* saveAll; // [Setup] "SaveAll" before
        bool visible, ticked;
        QString caption;
    } cases[] = {
        {0, "0", false, true, {}}, {1, "0", false, true, {}},    {4, "0", false, true, {}},
        {2, "0", true, false, {}}, {2, nullptr, true, true, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.model);
        ::Settings().PhoneType = static_cast<std::int16_t>(c.model);
        // The key is removed every round so one case's stored value does not reach the next.
        mirla::ini::deleteKey(::Settings().SettingsFile, QStringLiteral("Setup"), QStringLiteral("SaveAll"));
        if (c.saveAll)
            mirla::ini::writeString(::Settings().SettingsFile, QStringLiteral("Setup"), QStringLiteral("SaveAll"),
                                    QString::fromLatin1(c.saveAll));
        open();
        auto* box = child<QCheckBox>("chkSaveAll");
        EXPECT_EQ(box->isVisible(), c.visible);
        EXPECT_EQ(box->isChecked(), c.ticked);
        // Line breaks become spaces, so a two-line caption on PhoneType 2 compares with the two
        // texts joined by a space.
        const QString caption = box->text().replace(QLatin1Char('\n'), QLatin1Char(' '));
        EXPECT_EQ(caption, c.model == 2 ? text(3657) + QLatin1Char(' ') + text(3658) : text(3657));
        EXPECT_EQ(form->windowTitle(), text(3650));
        EXPECT_EQ(shownPage(), 0);
        EXPECT_FALSE(child<QPushButton>("cmdZurück")->isEnabled());
        EXPECT_FALSE(child<QPushButton>("cmdFertig")->isEnabled());
        form.reset();
        // The key is read back after the form is destroyed, with -1 if it is missing. It must
        // equal the ticked state even where the box is hidden.
        EXPECT_EQ(
            mirla::ini::readInt(::Settings().SettingsFile, QStringLiteral("Setup"), QStringLiteral("SaveAll"), -1),
            c.ticked ? 1 : 0)
            << "written at unload on every model";
    }
}

TEST_F(Wizard, CaptionsShowWholeInEveryLanguage)
{
    // The first page with its longest caption (the Zadad 40's box with the
    // warning): the box below the greeting, each whole, in every language.
    ::Settings().PhoneType = 2;
    // Each language is set both in the settings and in modLanguage. The form is then shown and
    // events are processed, so the layout exists before CutCaptions checks it.
    for (const int language : {7, 19, 9}) {
        SCOPED_TRACE(language);
        ::Settings().Language = language;
        modLanguage::SetLanguage(language);
        open();
        form->show();
        QApplication::processEvents();
        EXPECT_EQ(mirla::testing::CutCaptions(form.get()), "");
        form.reset();
    }
    // Restores language 9 so later tests do not run in the last language of the loop.
    modLanguage::SetLanguage(9);
}

// Pairing is by name, not number. Anna B has Anna's number but counts as an add, and the mirror's
// Anna, with no match in name, counts as a delete. Only the flagged Bert is an update. Carl is
// neither an update nor a delete: it is unflagged, and its name still matches.
TEST_F(Wizard, Zadad40ChangesArePairedByNameAndWrittenOnFinish)
{
    startPhone(2);
    makeBooks();
    for (const auto& [n, nr] : {std::pair{"Anna", "0301"}, {"Bert", "0302"}, {"Carl", "0303"}}) {
        seed({n, nr, "", "", "", ""});
        add(*mirror, QString::fromLatin1(n), QString::fromLatin1(nr));
    }
    add(*book1, QStringLiteral("Anna B"), QStringLiteral("0301")); // renamed
    add(*book1, QStringLiteral("Bert"), QStringLiteral("0399"), QStringLiteral("Weg 2"));
    add(*book1, QStringLiteral("Carl"), QStringLiteral("0333")); // edited, not flagged
    add(*book1, QStringLiteral("Dora"), QStringLiteral("0304"));
    book1->MarkAllChanged(0);
    markChanged(QStringLiteral("Bert"));
    ::Settings().SelFirmware = 1;
    // With SaveAll stored as 0, the wizard takes the changes path instead of the whole book.
    mirla::ini::writeString(::Settings().SettingsFile, QStringLiteral("Setup"), QStringLiteral("SaveAll"),
                            QStringLiteral("0"));
    open();

    next();
    EXPECT_EQ(shownPage(), 1);
    EXPECT_EQ(child<QLabel>("lblSeite2")->text(), text(3653));
    EXPECT_EQ(rows("lvListViewAdd"), (QStringList{"Anna B|0301", "Dora|0304"}));
    EXPECT_EQ(rows("lvListViewDel"), QStringList{"Anna|0301"});
    EXPECT_EQ(rows("lvListViewupdate"), QStringList{"Bert|0399"});
    EXPECT_EQ(child<QTreeWidget>("lvListViewupdate")->topLevelItem(0)->text(2), QStringLiteral("Weg 2"));
    // The analysis has run to completion by the time page 1 is shown.
    EXPECT_EQ(child<QProgressBar>("ProgressBar1")->value(), 100);
    EXPECT_TRUE(sim.commands().empty()) << "nothing is sent before Finish";
    // Each click moves one page: past the three list pages to the last page, where only Finish
    // stays enabled.
    next();
    EXPECT_EQ(shownPage(), 2);
    next();
    EXPECT_EQ(shownPage(), 3);
    next();
    EXPECT_EQ(shownPage(), 4);
    EXPECT_TRUE(child<QPushButton>("cmdFertig")->isEnabled());
    EXPECT_FALSE(child<QPushButton>("cmdWeiter")->isEnabled());
    finish();

    EXPECT_EQ(form->Result, 1);
    // The order is deletes by name, then adds, then updates. On this path every add and update
    // carries six ';' fields, unlike the two-field ATNS of a whole-book save.
    EXPECT_EQ(
        sim.commands(),
        (std::vector<std::string>{"ATNCAnna", "ATNSAnna B;0301;;;;", "ATNSDora;0304;;;;", "ATNUBert;0399;Weg 2;;;"}));
    // The telephone ends with four entries: Anna B, Bert, Carl and Dora.
    EXPECT_EQ(phoneBook().size(), 4u);
    EXPECT_EQ(book1->Changed(), 0);
    EXPECT_EQ(book1->clsEintragByName(QStringLiteral("Bert"))->ISChanged(), 0);
    EXPECT_TRUE(messages().isEmpty()) << messages().join(QLatin1Char('|')).toStdString();
    form.reset();
    EXPECT_FALSE(tempFilesExist());
}

// Phonebook 1 equals the mirror and nothing is flagged, so all three lists are empty. Finish still
// ends with Result 1 and sends nothing.
TEST_F(Wizard, Zadad40WithoutChangesSendsNothing)
{
    startPhone(2);
    makeBooks();
    seed({"Anna", "0301", "", "", "", ""});
    add(*mirror, QStringLiteral("Anna"), QStringLiteral("0301"));
    add(*book1, QStringLiteral("Anna"), QStringLiteral("0301"));
    book1->MarkAllChanged(0);
    mirla::ini::writeString(::Settings().SettingsFile, QStringLiteral("Setup"), QStringLiteral("SaveAll"),
                            QStringLiteral("0"));
    open();
    next();
    EXPECT_TRUE(rows("lvListViewAdd").isEmpty());
    EXPECT_TRUE(rows("lvListViewDel").isEmpty());
    EXPECT_TRUE(rows("lvListViewupdate").isEmpty());
    next();
    next();
    next();
    finish();
    EXPECT_EQ(form->Result, 1);
    EXPECT_TRUE(sim.commands().empty());
    EXPECT_TRUE(messages().isEmpty());
}

TEST_F(Wizard, WholePhonebookSkipsTheChangePagesBothWaysAndRebuildsTheAnalysis)
{
    // PhoneType 1 with no stored key ticks the whole-book box. The list then holds every phonebook
    // 1 entry, and the change pages are skipped.
    startPhone(1);
    makeBooks();
    seed({"Old", "0999", "", "", "", ""});
    add(*book1, QStringLiteral("Anna"), QStringLiteral("0301"));
    add(*book1, QStringLiteral("Bert"), QStringLiteral("0302"));
    open();
    next();
    EXPECT_EQ(child<QLabel>("lblSeite2")->text(), text(3656));
    EXPECT_EQ(rows("lvListViewAdd"), (QStringList{"Anna|0301", "Bert|0302"}));
    // Next jumps from page 1 straight to page 4, and Back from page 4 returns to page 1.
    next();
    EXPECT_EQ(shownPage(), 4);
    back();
    EXPECT_EQ(shownPage(), 1);
    back();
    EXPECT_EQ(shownPage(), 0);
    // Going back to page 0 and forward again rebuilds the analysis. The count stays 2, not 4.
    next();
    EXPECT_EQ(rows("lvListViewAdd"), (QStringList{"Anna|0301", "Bert|0302"})) << "made afresh, not added to";
    EXPECT_EQ(form->AddBook->EintragCount(), 2);
    next();
    finish();
    EXPECT_EQ(form->Result, 1);
    // ATNC first clears the telephone, so Old is gone from the final book.
    EXPECT_EQ(sim.commands(), (std::vector<std::string>{"ATNC", "ATNSAnna;0301", "ATNSBert;0302"}));
    EXPECT_EQ(phoneBook(),
              (std::vector<PhoneBookEntry>{{"Anna", "0301", "", "", "", ""}, {"Bert", "0302", "", "", "", ""}}));
}

TEST_F(Wizard, ClosingIsCancelAndCleansUp)
{
    startPhone(1);
    makeBooks();
    add(*book1, QStringLiteral("Anna"), QStringLiteral("0301"));
    open();
    next();
    EXPECT_TRUE(QFile::exists(folder + QStringLiteral("Data/Add.dbf")));
    // Closing gives Result 2, the same as Cancel. The temporary tables go only when the form is
    // destroyed.
    form->close();
    EXPECT_EQ(form->Result, 2);
    form.reset();
    EXPECT_TRUE(sim.commands().empty());
    EXPECT_FALSE(tempFilesExist());
    // The ticked box of PhoneType 1 is stored as 1.
    EXPECT_EQ(mirla::ini::readInt(::Settings().SettingsFile, QStringLiteral("Setup"), QStringLiteral("SaveAll"), -1),
              1);
}

TEST_F(Wizard, FinishDuringAnotherTransferOnlySaysWhichOne)
{
    makeBooks();
    add(*book1, QStringLiteral("Anna"), QStringLiteral("0301"));
    // The fake link replaces the shared service for this test. Its state decides which single
    // message Finish shows.
    mirla::testing::FakePhoneLink busy;
    mirla::Services().phoneLink = &busy;
    const struct {
        std::int16_t state;
        int text;
    } cases[] = {{1, 3952}, {2, 3953}, {3, 3950}, {4, 3951}};
    open();
    next();
    next();
    ASSERT_EQ(shownPage(), 4);
    // For each busy state, Finish shows one message, leaves Result at 0 and stays on the last
    // page.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.state);
        busy.state = c.state;
        busy.messages.clear();
        finish();
        EXPECT_EQ(busy.messages, QStringList{text(c.text)});
        EXPECT_EQ(form->Result, 0);
        EXPECT_EQ(shownPage(), 4);
    }
}

TEST_F(Wizard, AFailedSaveSays2003EndsTheWizardAndKeepsTheMarks)
{
    startPhone(1);
    makeBooks();
    add(*book1, QStringLiteral("Anna"), QStringLiteral("0301"));
    markChanged(QStringLiteral("Anna"));
    book1->Changed(1);
    // The simulator refuses adds, so the save fails after the wizard has reached Finish.
    sim.command("bookrefuse add 1");
    open();
    next();
    next();
    finish();
    // The wizard still ends with Result 1 and shows exactly one message. Both the book's and
    // Anna's change marks are kept, so a later save sends them again.
    EXPECT_EQ(form->Result, 1);
    EXPECT_EQ(messages(), QStringList{text(2003)});
    EXPECT_EQ(book1->Changed(), 1);
    EXPECT_EQ(book1->clsEintragByName(QStringLiteral("Anna"))->ISChanged(), 1);
    EXPECT_TRUE(child<QPushButton>("cmdCancel")->isEnabled());
}

TEST_F(Wizard, WizardNowIsBoundAndWaitsForTheEnd)
{
    startPhone(1);
    makeBooks();
    add(*book1, QStringLiteral("Anna"), QStringLiteral("0301"));
    EXPECT_FALSE(link.wizardNow()) << "no wizard bound yet";
    // Binds the wizard to the link. From here on, wizardNow runs it modally and returns only when
    // it ends, which is why the clicks are queued on timers.
    InstallPhonebookWizard(link);

    // Cancel: false, nothing sent.
    QTimer::singleShot(50, [] {
        QWidget* w = shownWizard();
        ASSERT_TRUE(w);
        w->findChild<QPushButton*>(QStringLiteral("cmdCancel"))->click();
    });
    // Cancel makes wizardNow return false.
    EXPECT_FALSE(link.wizardNow());
    EXPECT_TRUE(sim.commands().empty());

    // Next, Next, Finish: true, the book is in the telephone.
    QTimer::singleShot(50, [] {
        QWidget* w = shownWizard();
        ASSERT_TRUE(w);
        w->findChild<QPushButton*>(QStringLiteral("cmdWeiter"))->click();
        w->findChild<QPushButton*>(QStringLiteral("cmdWeiter"))->click();
        w->findChild<QPushButton*>(QStringLiteral("cmdFertig"))->click();
    });
    // Finish makes wizardNow return true. By then the book has been sent and the temporary tables
    // removed.
    EXPECT_TRUE(link.wizardNow());
    EXPECT_EQ(sim.commands(), (std::vector<std::string>{"ATNC", "ATNSAnna;0301"}));
    EXPECT_FALSE(tempFilesExist());
    const QString log = debugLog();
    EXPECT_TRUE(log.contains(QStringLiteral("frmBericht: Wizard_Now begin")));
    EXPECT_TRUE(log.contains(QStringLiteral("frmBericht: Wizard_Now end")));
    // Unbinds the wizard so no later test runs it.
    link.setWizard({});
}

// Phonebook 1 and the mirror as a fresh start leaves them: the tables hold
// what an earlier run wrote, the books are made but not opened.
class WizardAfterStart : public Wizard, public ::testing::WithParamInterface<int> {
protected:
    // Closes both tables, then builds the books unopened, so the wizard must read what is on disk.
    void reopenAsAtStart()
    {
        book1->DBClose();
        mirror->DBClose();
        booksAsAtStart();
    }
};

TEST_P(WizardAfterStart, WorksOnWhatTheTablesHold)
{
    const int model = GetParam();
    startPhone(model);
    makeBooks();
    for (const char* name : {"Anna", "Bert", "Carl"})
        seed({name, "0301", "", "", "", ""});
    add(*mirror, QStringLiteral("Anna"), QStringLiteral("0301"));
    add(*mirror, QStringLiteral("Bert"), QStringLiteral("0301"));
    add(*mirror, QStringLiteral("Carl"), QStringLiteral("0301"));
    add(*book1, QStringLiteral("Anna"), QStringLiteral("0301"));
    add(*book1, QStringLiteral("Dora"), QStringLiteral("0304"));
    book1->MarkAllChanged(0);
    mirla::ini::writeString(::Settings().SettingsFile, QStringLiteral("Setup"), QStringLiteral("SaveAll"),
                            QStringLiteral("0"));
    reopenAsAtStart();
    open();
    next();
    // On PhoneType 2 the mirror decides: Bert and Carl are only in the mirror, Anna is in both,
    // and Dora is new. Two more clicks pass the extra list pages.
    if (model == 2) {
        // Only the changes: the mirror decides what goes.
        EXPECT_EQ(rows("lvListViewAdd"), QStringList{"Dora|0304"});
        EXPECT_EQ(rows("lvListViewDel"), (QStringList{"Bert|0301", "Carl|0301"}));
        next();
        next();
    } else {
        EXPECT_EQ(rows("lvListViewAdd"), (QStringList{"Anna|0301", "Dora|0304"}));
    }
    next();
    finish();
    EXPECT_EQ(form->Result, 1);
    EXPECT_TRUE(messages().isEmpty()) << messages().join(QLatin1Char('|')).toStdString();
    // Either way the telephone ends with Anna and Dora: two entries.
    const std::vector<std::string> sent = model == 2
        ? std::vector<std::string>{"ATNCBert", "ATNCCarl", "ATNSDora;0304;;;;"}
        : std::vector<std::string>{"ATNC", "ATNSAnna;0301", "ATNSDora;0304"};
    EXPECT_EQ(sim.commands(), sent);
    EXPECT_EQ(phoneBook().size(), 2u);
}

INSTANTIATE_TEST_SUITE_P(Models, WizardAfterStart, ::testing::Values(1, 2));

TEST_F(Wizard, ABookThatCannotBeReadEndsTheWizardAndSendsNothing)
{
    startPhone(1);
    // Each round overwrites one table with text that is not a table. The wizard must close itself
    // with Result 2 and one message naming that file. It must send nothing and leave the file byte
    // for byte.
    for (const char* file : {"PhbZadad.dbf", "PhbInZadad.dbf"}) {
        SCOPED_TRACE(file);
        makeBooks();
        add(*book1, QStringLiteral("Anna"), QStringLiteral("0301"));
        seed({"Bert", "0302", "", "", "", ""});
        book1->DBClose();
        mirror->DBClose();
        // Not a table any more.
        const QString path = folder + QStringLiteral("Data/") + QString::fromLatin1(file);
        {
            QFile f(path);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write("not a table\n");
        }
        booksAsAtStart();
        prompt.calls.clear();
        sim.command("clear");

        open();
        next();
        EXPECT_EQ(form->Result, 2);
        EXPECT_FALSE(form->isVisible());
        ASSERT_EQ(messages().size(), 1);
        EXPECT_TRUE(messages().front().contains(QString::fromLatin1(file))) << messages().front().toStdString();
        form.reset();
        EXPECT_TRUE(sim.commands().empty());
        EXPECT_EQ(phoneBook().size(), 1u);
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_EQ(f.readAll(), QByteArray("not a table\n")) << "left as it was";
        f.close();
        // The broken file is removed and the telephone book is cleared, so makeBooks starts the
        // next round fresh.
        QFile::remove(path);
        sim.command("bookclear");
    }
}

// The program's shutdown ends a wizard that waits in its own loop as Cancel
// does: the loop returns, the temporary books are gone, nothing is sent.
TEST_F(Wizard, EndingItAtShutdownIsCancel)
{
    startPhone(1);
    makeBooks();
    add(*book1, QStringLiteral("Anna"), QStringLiteral("0301"));
    InstallPhonebookWizard(link);
    bool tempWhileOpen = false;
    // Two Next clicks reach the last page with the temporary tables written. endWizard must remove
    // those tables and hide the wizard before it returns.
    QTimer::singleShot(50, [&] {
        QWidget* w = shownWizard();
        ASSERT_TRUE(w);
        w->findChild<QPushButton*>(QStringLiteral("cmdWeiter"))->click();
        w->findChild<QPushButton*>(QStringLiteral("cmdWeiter"))->click();
        tempWhileOpen = tempFilesExist();
        link.endWizard(); // as the close request does
        EXPECT_FALSE(tempFilesExist()) << "gone before the shutdown goes on";
        EXPECT_FALSE(shownWizard());
    });
    QElapsedTimer t;
    t.start();
    // If endWizard fails to end the wizard, this 8 s guard clicks Cancel so the test cannot hang.
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [] {
        if (QWidget* w = shownWizard())
            w->findChild<QPushButton*>(QStringLiteral("cmdCancel"))->click();
    });
    guard.start(8000);
    EXPECT_FALSE(link.wizardNow());
    // Under 5 s shows that endWizard ended the wizard, not the guard.
    EXPECT_LT(t.elapsed(), 5000);
    EXPECT_TRUE(tempWhileOpen);
    EXPECT_TRUE(sim.commands().empty());
    EXPECT_EQ(phoneBook().size(), 0u);
    EXPECT_TRUE(debugLog().contains(QStringLiteral("frmBericht: ended by the shutdown")));
    // With no wizard running, endWizard does nothing.
    link.endWizard(); // none runs: nothing happens
    link.setWizard({});
}

} // namespace
} // namespace mirla::phonelink::test
