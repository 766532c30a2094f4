// The book list at start and its caller lookups across books.
#include "support.h"

#include "entrylist.h"

#include "common/pdb.h"
#include "common/inifile.h"
#include "common/language.h"
#include "common/numbers.h"
#include "common/testing/fakeservices.h"
#include "common/testing/filesizelimit.h"
#include "common/writenotice.h"

#include <QFileInfo>

#include <array>
#include <vector>

using namespace pbtest;
using Kind = mirla::testing::ScriptedPrompt::Kind;

namespace {
// Collects the file name of every book in list order, so a test can compare the whole list and its
// order in one check; it dereferences the global list, so call it only while a list exists.
QStringList bookFiles()
{
    QStringList out;
    for (const auto& b : *Phonebook::Phonebooks)
        out << b->FileName();
    return out;
}
} // namespace

// Gives each test a start with no book list and a closed table store, plus helpers to read one
// stored setting and to write the list out and read it back.
class BookList : public PhonebookFixture {
protected:
    void SetUp() override
    {
        PhonebookFixture::SetUp();
        // The store is shut and the global list dropped before the test body runs, so the first
        // Phonebooks_create in a test builds everything itself.
        mirla::pdb::Exit();
        Phonebook::Phonebooks.reset();
    }
    // Reads one key of the "PhoneBook" section straight from the settings file, which is how tests
    // see what Phonebooks_destroy wrote.
    QString ini(const QString& key) const
    {
        return mirla::ini::readString(Settings().SettingsFile, QStringLiteral("PhoneBook"), key);
    }
    // Destroy writes the list to the settings file (Anzahl, PhName2 and the other keys are checked
    // after it) and create reads it back, so a restart is a full round trip through that file.
    void restart()
    {
        Phonebook::Phonebooks_destroy();
        Phonebook::Phonebooks_create();
    }
};

TEST_F(BookList, FirstAndSecondStart)
{
    Phonebook::Phonebooks_create();
    ASSERT_TRUE(Phonebook::Phonebooks && Phonebook::PhoneMirror);
    // Book 1 comes first and the user's first book, Phb1.dbf, comes before the fixed books.
    EXPECT_EQ(bookFiles(), (QStringList{"PhbZadad.dbf", "Phb1.dbf", "PhbQuick.dbf", "PhbNew.dbf", "Macros.dbf"}));
    // Item takes a 1-based index here; index 0 yields no book (checked in
    // NewFileNameSkipsExistingFiles).
    EXPECT_EQ(Phonebook::Phonebooks->Item(1)->IsZadadPhb, 1);
    EXPECT_EQ(Phonebook::Phonebooks->Item(1)->lDBClassID, 0) << "book 1 is not opened at start";
    // On a first start the macro book is neither flagged nor filled; the lookup with "macro" in
    // lower case still finds the book whose key is later stored as "MACRO".
    EXPECT_EQ(Phonebook::Phonebooks->Item(5)->IsMacroPhb, 0);
    EXPECT_EQ(Phonebook::Phonebooks->Item(QStringLiteral("macro"))->EintragCount(), 0);
    EXPECT_EQ(Phonebook::Phonebooks->Item(2)->dwPHBType, PDB_TYPE_PHB_LIST);
    // The mirror is a separate book outside the list and, like book 1, is not opened at start.
    EXPECT_EQ(Phonebook::PhoneMirror->FileName(), QStringLiteral("PhbInZadad.dbf"));
    EXPECT_EQ(Phonebook::PhoneMirror->lDBClassID, 0);
    // Every list book except book 1 gets its table on disk at start; book 1's table does not exist
    // until something opens it.
    for (const char* f : {"Phb1.dbf", "PhbQuick.dbf", "PhbNew.dbf", "Macros.dbf"})
        EXPECT_TRUE(QFileInfo::exists(data(QLatin1String(f)))) << f;
    EXPECT_FALSE(QFileInfo::exists(data(QStringLiteral("PhbZadad.dbf"))));

    Phonebook::Phonebooks_destroy();
    // The stored count is 5 though only keys 2 to 5 are written: book 1 has no PhName1 entry, as
    // the last check of this block shows.
    EXPECT_EQ(ini(QStringLiteral("Anzahl")), QStringLiteral("5"));
    EXPECT_EQ(ini(QStringLiteral("PhName2")), QStringLiteral("Phb1.dbf"));
    EXPECT_EQ(ini(QStringLiteral("PhKey5")), QStringLiteral("MACRO"));
    EXPECT_EQ(ini(QStringLiteral("PhoneBook3")), QStringLiteral("Quickdial"));
    EXPECT_FALSE(mirla::ini::hasKey(Settings().SettingsFile, QStringLiteral("PhoneBook"), QStringLiteral("PhName1")));

    // The second start reads the stored list back in the same order; only now is the macro book
    // flagged and holding its 8 entries.
    Phonebook::Phonebooks_create();
    EXPECT_EQ(bookFiles(), (QStringList{"PhbZadad.dbf", "Phb1.dbf", "PhbQuick.dbf", "PhbNew.dbf", "Macros.dbf"}));
    auto macro = Phonebook::Phonebooks->Item(QStringLiteral("MACRO"));
    EXPECT_EQ(macro->IsMacroPhb, 1);
    EXPECT_EQ(macro->EintragCount(), 8);
    EXPECT_TRUE(debugLog().contains(QStringLiteral("Phonebooks_create End")));
}

TEST_F(BookList, DroppedEntriesTextEntriesAndOrphans)
{
    const QString file = Settings().SettingsFile;
    auto w = [&](const QString& k, const QString& v) {
        mirla::ini::writeString(file, QStringLiteral("PhoneBook"), k, v);
    };
    // A count far larger than the six list entries written; the start still ends with the eight
    // books checked below.
    w("Anzahl", "2000000000");
    w("PhoneBook2", "Gone");
    w("PhName2", "Gone.dbf");
    w("PhoneBook3", "Old text");
    // The list names "Private.TXT" while the file on disk is "Private.txt"; the import still finds
    // it, and the entry becomes Private.dbf.
    w("PhName3", "Private.TXT");
    w("PhoneBook4", "Quick");
    w("PhName4", "Missing.dbf");
    w("PhKey4", "QUICK");
    w("PhoneBook5", "Twice");
    w("PhName5", "Twice.dbf");
    // "private" here and "PRIVATE" below count as the same key.
    w("PhKey5", "private");
    w("PhoneBook6", "Same key");
    w("PhName6", "Twice2.dbf");
    w("PhKey6", "PRIVATE");
    writeAll(folder + QStringLiteral("Private.txt"), "0301\tAnna\r\n");
    // Of these tables only Twice2.dbf and Orphan.dbf end up in the list; Junk.dbf is given bytes
    // that are no table at all.
    for (const char* f : {"Twice.dbf", "Twice2.dbf", "Orphan.dbf", "Del.dbf", "MACROS.DBF", "update.dbf"})
        ASSERT_EQ(mirla::pdb::Create(data(QLatin1String(f)), 1, PDB_TYPE_PHB_LIST), 0) << f;
    writeAll(data(QStringLiteral("Junk.dbf")), "not a table");

    Phonebook::Phonebooks_create();
    // "Gone.dbf" and "Missing.dbf" have no table and are dropped; the text
    // entry becomes a table book; the second use of the key "private" is
    // skipped whole (its table is then an orphan); the fixed books follow;
    // orphans are adopted from the last found to the first, but never the
    // reserved names nor a table that does not open.
    EXPECT_EQ(bookFiles(),
              (QStringList{"PhbZadad.dbf", "Private.dbf", "Twice.dbf", "PhbQuick.dbf", "PhbNew.dbf", "Macros.dbf",
                           "Twice2.dbf", "Orphan.dbf"}));
    EXPECT_TRUE(debugLog().contains(QStringLiteral("Phonebooks_create Error:")));
    // Entry 4 claimed the key QUICK but was dropped for its missing table, so the key stays with
    // the fixed Quickdial book.
    EXPECT_EQ(Phonebook::Phonebooks->Item(QStringLiteral("QUICK"))->Name(), QStringLiteral("Quickdial"));

    // Position 2 is the book made from the text file, and its imported number can be found.
    auto priv = Phonebook::Phonebooks->Item(2);
    EXPECT_TRUE(priv->clsEintragByNumber(QStringLiteral("0301")));
    // The imported text file is kept under its name with ".old" appended rather than deleted.
    EXPECT_TRUE(QFileInfo::exists(folder + QStringLiteral("Private.txt.old")));
    // The key goes to the first list entry that used it, Twice.dbf, not to Twice2.dbf.
    EXPECT_EQ(Phonebook::Phonebooks->Item(QStringLiteral("PRIVATE"))->FileName(), QStringLiteral("Twice.dbf"));
}

// A list entry naming an old text phonebook in capitals, as the earlier
// product wrote it, takes over that file, though the table's name is built
// in lower case.
TEST_F(BookList, AListEntryInCapitalsTakesOverItsTextFile)
{
    auto w = [&](const char* key, const char* value) {
        mirla::ini::writeString(Settings().SettingsFile, QStringLiteral("PhoneBook"), QLatin1String(key),
                                QLatin1String(value));
    };
    w("Anzahl", "2");
    w("PhoneBook2", "Old text");
    w("PhName2", "Family.TXT");
    writeAll(folder + QStringLiteral("Family.TXT"), "0301\tAnna\r\n");
    Phonebook::Phonebooks_create();
    auto family = Phonebook::Phonebooks->Item(2);
    ASSERT_TRUE(family);
    // The file on disk is "Family.TXT" in capitals, yet the table name uses a lower-case ".dbf".
    EXPECT_EQ(family->FileName(), QStringLiteral("Family.dbf"));
    EXPECT_TRUE(family->clsEintragByNumber(QStringLiteral("0301")));
    EXPECT_TRUE(QFileInfo::exists(folder + QStringLiteral("Family.TXT.old")));
}

TEST_F(BookList, NewFileNameSkipsExistingFiles)
{
    Phonebook::Phonebooks_create();
    // Phb1.dbf is taken by the user's first book, so the first free name is Phb2.dbf.
    EXPECT_EQ(Phonebook::Phonebooks->GetNewFileName(), QStringLiteral("Phb2.dbf"));
    // Nor a name a book of the list holds though its file is not there (a
    // table that was never made), in any case, nor a link that leads nowhere.
    Phonebook::Phonebooks->Add(QStringLiteral("Failed"), QStringLiteral("Phb2.dbf"), {});
    Phonebook::Phonebooks->Add(QStringLiteral("Failed too"), QStringLiteral("PHB3.DBF"), {});
    ASSERT_TRUE(QFile::link(data(QStringLiteral("Nowhere.dbf")), data(QStringLiteral("Phb4.dbf"))));
    // Worked case: Phb2.dbf is held by book 6, PHB3.DBF by book 7 despite its case, and Phb4.dbf
    // exists as a link to a missing file, so the next name tried, Phb5.dbf, is returned.
    EXPECT_EQ(Phonebook::Phonebooks->GetNewFileName(), QStringLiteral("Phb5.dbf"));
    // Removing 7 before 6 keeps index 6 pointing at the first book added; in the other order the
    // second removal would miss.
    Phonebook::Phonebooks->Remove(7);
    Phonebook::Phonebooks->Remove(6);
    // "new" collides with a key already in the list, so Add throws and the count below stays at 5.
    EXPECT_THROW(Phonebook::Phonebooks->Add(QStringLiteral("x"), QStringLiteral("x.dbf"), QStringLiteral("new")),
                 colPhonebook::DuplicateKey);
    EXPECT_EQ(Phonebook::Phonebooks->Count(), 5);
    EXPECT_FALSE(Phonebook::Phonebooks->Item(0));
    EXPECT_FALSE(Phonebook::Phonebooks->Item(QStringLiteral("nothing")));
}

// Registers the phonebook service, stubs the two dinfo hooks and opens five books in a fixed
// order; lookups try them in that order, so earlier books win.
class Lookup : public PhonebookFixture {
protected:
    void SetUp() override
    {
        PhonebookFixture::SetUp();
        mirla::Services().phonebooks = &Phonebook::ServiceImpl();
        Phonebook::ServiceImpl().dinfoVersionHook = [] { return 1; };
        // Each number handed to the directory hook is recorded in queued, which lets a test check
        // what was sent and how often.
        Phonebook::ServiceImpl().dinfoAddNumberHook = [this](const QString& n) {
            queued << n;
            return 0;
        };
        // Automatic translation is switched on for every lookup test.
        Settings().TransAuto = 1;
        first = openBook(QStringLiteral("PhbZadad.dbf"), PDB_TYPE_PHB, 1);
        user = openBook(QStringLiteral("User.dbf"), PDB_TYPE_PHB_LIST);
        user2 = openBook(QStringLiteral("User2.dbf"), PDB_TYPE_PHB_LIST);
        quick = openBook(QStringLiteral("PhbQuick.dbf"), PDB_TYPE_PHB_LIST, 0, QStringLiteral("QUICK"));
        fresh = openBook(QStringLiteral("PhbNew.dbf"), PDB_TYPE_PHB_LIST, 0, QStringLiteral("NEW"));
    }
    // The service pointer and both hooks are cleared before the base teardown; the add-number hook
    // captures this fixture and would point at a destroyed object if left set.
    void TearDown() override
    {
        mirla::Services().phonebooks = nullptr;
        Phonebook::ServiceImpl().dinfoVersionHook = nullptr;
        Phonebook::ServiceImpl().dinfoAddNumberHook = nullptr;
        PhonebookFixture::TearDown();
    }
    QStringList queued;
    // Shared handles to the books opened in SetUp, kept so tests can add entries and inspect
    // counts directly.
    std::shared_ptr<clsPhonebook> first, user, user2, quick, fresh;
};

TEST_F(Lookup, EarlierBookWinsAndUnknownCallersGoToNew)
{
    user->EintragAdd(QStringLiteral("Anna"), QStringLiteral("Street 1"), QStringLiteral("10115"),
                     QStringLiteral("Berlin"), QStringLiteral("friend"), QStringLiteral("0301234"), {}, {}, {});
    user2->EintragAdd(QStringLiteral("Other"), {}, {}, {}, {}, QStringLiteral("0301234"), {}, {}, {});
    QString tip, ann = QStringLiteral("unchanged");
    // Blanks around the number are ignored, and user is asked before user2, so "Anna" wins over
    // "Other" for the same number.
    EXPECT_EQ(Phonebook::Phonebooks->TranslateNumber(QStringLiteral(" 0301234 "), 0, 1, tip, ann),
              QStringLiteral("Anna"));
    // The tooltip is built from street, postcode and city joined by blanks, then " - " and the
    // comment.
    EXPECT_EQ(tip, QStringLiteral("Street 1 10115 Berlin - friend"));
    // A found entry with no announcement clears ann rather than leaving the old value.
    EXPECT_EQ(ann, QString());

    ann = QStringLiteral("unchanged");
    // An unknown caller comes back as the number itself, as name and tooltip, leaves ann alone, is
    // added once to the new-entries book and is passed to the directory hook.
    EXPECT_EQ(Phonebook::Phonebooks->TranslateNumber(QStringLiteral("0409876543"), 0, 1, tip, ann),
              QStringLiteral("0409876543"));
    EXPECT_EQ(tip, QStringLiteral("0409876543"));
    EXPECT_EQ(ann, QStringLiteral("unchanged"));
    EXPECT_EQ(fresh->EintragCount(), 1);
    EXPECT_EQ(queued, QStringList{QStringLiteral("0409876543")});
    // The repeat call finds the number in the new-entries book, so no second entry is made.
    EXPECT_EQ(Phonebook::Phonebooks->TranslateNumber(QStringLiteral("0409876543"), 0, 1, tip, ann),
              QStringLiteral("0409876543"));
    EXPECT_EQ(fresh->EintragCount(), 1) << "known from NEW now";

    // Without adding, nothing is recorded.
    EXPECT_EQ(Phonebook::Phonebooks->TranslateNumber(QStringLiteral("0405555"), 0, 0, tip, ann),
              QStringLiteral("0405555"));
    EXPECT_EQ(fresh->EintragCount(), 1);
}

// A book put back by a rename while the program runs (a restored backup):
// callers are named from the file there now, and a caller the restored
// "New entries" already holds is not added to it a second time.
TEST_F(Lookup, ABookPutBackWhileRunningNamesItsCallersFromTheFileThereNow)
{
    user->EintragAdd(QStringLiteral("Anna"), {}, {}, {}, {}, QStringLiteral("0301234"), {}, {}, {});
    fresh->EintragAdd(QStringLiteral("0407777"), {}, {}, {}, {}, QStringLiteral("0407777"), {}, {}, {});
    // The book is held as a pointer to the fixture's handle so each case works on the live user or
    // new-entries book.
    struct Case {
        std::shared_ptr<clsPhonebook>* book;
        const char* name; // the entry of the file put back
        const char* number;
        const char* caller; // the number that calls
        const char* named;
    };
    const Case cases[] = {
        {&user, "Neu", "0307777", "0307777", "Neu"},
        {&fresh, "0409876543", "0409876543", "0409876543", "0409876543"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.caller);
        clsPhonebook& book = **c.book;
        {
            // A side table of the same type is filled with one entry and closed before it is moved
            // over the book's table.
            auto side = openBook(QStringLiteral("Side.dbf"), book.dwPHBType, 0, {}, false);
            side->EintragAdd(QString::fromLatin1(c.name), {}, {}, {}, {}, QString::fromLatin1(c.number), {}, {}, {});
            side->DBClose();
        }
        // The file is swapped under the open book by a plain rename, with no call on the book
        // itself.
        ASSERT_EQ(::rename(QFile::encodeName(data(QStringLiteral("Side.dbf"))).constData(),
                           QFile::encodeName(book.TablePath()).constData()),
                  0);
        // As after a change of its own: the store answers for it at once.
        mirla::pdb::FollowChanges();
        QString tip, ann;
        EXPECT_EQ(Phonebook::Phonebooks->TranslateNumber(QString::fromLatin1(c.caller), 0, 1, tip, ann),
                  QString::fromLatin1(c.named));
        // The new-entries table is read straight from disk: in the first case it still holds only
        // 0407777, and in the second the file put back already holds the caller, so one record
        // means nothing was added.
        const DbfRows rows = readDbf(fresh->TablePath());
        ASSERT_TRUE(rows.error.isEmpty()) << rows.error.toStdString();
        EXPECT_EQ(rows.records.size(), 1) << "no caller added to New entries";
        // Listing the book shows exactly the entry of the file put back, so the earlier entries
        // (Anna, 0407777) are gone from view.
        MemoryEntryList list;
        book.DisplayInList(&list, -1);
        ASSERT_EQ(list.count(), 1);
        EXPECT_EQ(list.row(1)->text(), QString::fromLatin1(c.name));
    }
}

TEST_F(Lookup, IgnoredShortNumbers)
{
    struct Case {
        int ignoreNumbers, ignoreDigits;
        QString number;
        bool recorded;
    };
    // Results as expected: with IgnoreNumbers 1, a number of at most IgnoreDigits digits ("7" for
    // 1, "1234" for 4) is not recorded and one digit more is; with 0 even "8" is recorded; with 2,
    // "123456" is not recorded though IgnoreDigits is 0.
    const Case cases[] = {
        {1, 1, "7", false},    {1, 1, "77", true}, {1, 4, "1234", false},
        {1, 4, "12345", true}, {0, 4, "8", true},  {2, 0, "123456", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.number.toStdString());
        Settings().IgnoreNumbers = static_cast<std::int16_t>(c.ignoreNumbers);
        Settings().IgnoreDigits = static_cast<std::int16_t>(c.ignoreDigits);
        // The count is compared as a difference because the new-entries book keeps entries from
        // earlier cases.
        const int before = fresh->EintragCount();
        QString tip, ann;
        Phonebook::Phonebooks->TranslateNumber(c.number, 0, 1, tip, ann);
        EXPECT_EQ(fresh->EintragCount() - before, c.recorded ? 1 : 0);
    }
}

TEST_F(Lookup, AreaCodeCarrierAndAnnouncement)
{
    Settings().Vorwahl = QStringLiteral("030");
    // The stub strips a leading "01010" and reports a carrier; every other number passes through
    // unchanged.
    Phonebook::Env().stripProvider = [](const QString& n, QString& carrier) {
        if (n.startsWith(QLatin1String("01010"))) {
            carrier = QStringLiteral("01010  TELEGLOBE");
            return n.mid(5);
        }
        return n;
    };
    Phonebook::Env().getSoundPath = [](const QString& p) { return QStringLiteral("/sounds/") + p; };
    user->EintragAdd(QStringLiteral("Anna"), {}, {}, {}, {}, QStringLiteral("0301234"), {}, {},
                     QStringLiteral("anna.wav"));
    quick->EintragAdd(QStringLiteral("Quick"), {}, {}, {}, {}, QStringLiteral("0309999"), {}, {},
                      QStringLiteral("quick.wav"));
    QString tip, ann;
    // With the add-area-code flag set, "1234" is looked up as "0301234", and the announcement
    // comes back as a full path through getSoundPath.
    EXPECT_EQ(Phonebook::Phonebooks->TranslateNumber(QStringLiteral("1234"), 1, 0, tip, ann), QStringLiteral("Anna"));
    EXPECT_EQ(ann, QStringLiteral("/sounds/anna.wav"));
    // The carrier prefix is split off first, so "010100301234" is looked up as "0301234".
    EXPECT_EQ(Phonebook::Phonebooks->TranslateNumber(QStringLiteral("010100301234"), 0, 0, tip, ann),
              QStringLiteral("Anna"));
    EXPECT_TRUE(Phonebook::Phonebooks->NumberExists(QStringLiteral("010100301234"), 0));
    // GetAnsage does no carrier split, so the same number finds no announcement.
    EXPECT_EQ(Phonebook::Phonebooks->GetAnsage(QStringLiteral("010100301234"), 0), QString())
        << "no carrier split for the announcement";
    EXPECT_EQ(Phonebook::Phonebooks->GetAnsage(QStringLiteral("1234"), 1), QStringLiteral("/sounds/anna.wav"));
    // The QUICK book's announcement is not returned, though NumberExists still finds its number.
    EXPECT_EQ(Phonebook::Phonebooks->GetAnsage(QStringLiteral("0309999"), 0), QString()) << "QUICK is skipped";
    EXPECT_TRUE(Phonebook::Phonebooks->NumberExists(QStringLiteral("0309999"), 0));
    EXPECT_FALSE(Phonebook::Phonebooks->NumberExists(QStringLiteral("0300000"), 0));

    // Through the services the common number routines use.
    QString tooltip;
    // This goes through the service registered in SetUp, not through the list directly.
    EXPECT_EQ(Num_module::NameForNumber(QStringLiteral("1234"), tooltip), QStringLiteral("Anna"));

    // The name read alone is the name the whole entry gives, the number as
    // prepared where no book has it; blanks padding a name are no part of
    // it, those inside are, and so is a character of the code page.
    user->EintragAdd(QStringLiteral(" J\u00fcrgen  Gro\u00df "), {}, {}, {}, {}, QStringLiteral("0305555"), {}, {}, {});
    // Each case pairs a number and area-code flag with the expected name; "7777" with the flag
    // gives back "0307777", the prepared number, since no book holds it.
    const struct {
        const char* number;
        int addAreaCode;
        const char16_t* name;
    } cases[] = {
        {"1234", 1, u"Anna"},       {"010100301234", 0, u"Anna"},
        {"0309999", 0, u"Quick"},   {"5555", 1, u"J\u00fcrgen  Gro\u00df"},
        {"0300000", 0, u"0300000"}, {"7777", 1, u"0307777"},
    };
    for (const auto& c : cases) {
        const QString number = QString::fromLatin1(c.number);
        EXPECT_EQ(Phonebook::Phonebooks->NameForNumber(number, c.addAreaCode), QString::fromUtf16(c.name)) << c.number;
        // With the add flag at 0, TranslateNumber must give the same name as NameForNumber for
        // every case.
        EXPECT_EQ(Phonebook::Phonebooks->NameForNumber(number, c.addAreaCode),
                  Phonebook::Phonebooks->TranslateNumber(number, c.addAreaCode, 0, tip, ann))
            << c.number;
    }
    // The overload without a tooltip argument returns the same trimmed name.
    EXPECT_EQ(Num_module::NameForNumber(QStringLiteral("5555")), QStringLiteral("J\u00fcrgen  Gro\u00df"));
}

TEST_F(Lookup, DirectoryResultsIntoTheBooks)
{
    Settings().NBST = 1;
    Settings().Prefix = QStringLiteral("0");
    // Book 1's entry carries the number with the Prefix digit "0" in front, and it and the
    // new-entries entry are named by their number.
    first->EintragAdd(QStringLiteral("00401"), {}, {}, {}, {}, QStringLiteral("00401"), {}, {}, {});
    user->EintragAdd(QStringLiteral("Mine"), {}, {}, {}, {}, QStringLiteral("0401"), {}, {}, {});
    fresh->EintragAdd(QStringLiteral("0401"), {}, {}, {}, {}, QStringLiteral("0401"), {}, {}, {});

    // With the last argument 0, book 1's and the new-entries entry take the directory name, and
    // the new-entries entry also takes the city, while the user's own name "Mine" is kept.
    Phonebook::Phonebooks->ChangeEntry(QStringLiteral(" 0401 "), QStringLiteral("Owner"), QString(),
                                       QStringLiteral("20095"), QStringLiteral("Hamburg"), 0);
    EXPECT_EQ(first->clsEintragByNumber(QStringLiteral("00401"))->Name(), QStringLiteral("Owner"));
    EXPECT_EQ(user->clsEintragByNumber(QStringLiteral("0401"))->Name(), QStringLiteral("Mine"));
    auto n = fresh->clsEintragByNumber(QStringLiteral("0401"));
    EXPECT_EQ(n->Name(), QStringLiteral("Owner"));
    EXPECT_EQ(n->Ort(), QStringLiteral("Hamburg"));

    // With the last argument 1 the user's entry is renamed as well.
    Phonebook::Phonebooks->ChangeEntry(QStringLiteral("0401"), QStringLiteral("Owner"), {}, {}, {}, 1);
    EXPECT_EQ(user->clsEintragByNumber(QStringLiteral("0401"))->Name(), QStringLiteral("Owner"));
}

TEST_F(Lookup, EditWindowForANumberAndRepair)
{
    // The stub dialog only records what the list asks it to show, so the test can check which book
    // and key were chosen.
    struct Dialog : Phonebook::EntryDialog {
        std::shared_ptr<clsPhonebook> book;
        double key = -1;
        int isNew = 0;
        void SetEintrag(std::shared_ptr<clsPhonebook> b, double k, EntryListItem*, EntryListView*, int n) override
        {
            book = std::move(b);
            key = k;
            isNew = n;
        }
    } dialog;
    Phonebook::Env().entryDialog = &dialog;
    user2->EintragAdd(QStringLiteral("B"), {}, {}, {}, {}, QStringLiteral("0402"), {}, {}, {});
    user2->EintragAdd(QStringLiteral("A"), {}, {}, {}, {}, QStringLiteral("0401"), {}, {}, {});
    Phonebook::Phonebooks->ShowEditWindowFree(QStringLiteral("0401"));
    EXPECT_EQ(dialog.book, user2);
    // The entry for 0401, added second to user2, is expected under key 3.
    EXPECT_EQ(dialog.key, 3);
    user2->ShowNewWindow(nullptr);
    // A new-entry window is signalled by -1 in the last argument.
    EXPECT_EQ(dialog.isNew, -1);

    user2->EintragRemoveByKey(2);
    // The repair opens every book, book 1 included, and packs the tables: after closing, user2's
    // file holds no deleted rows.
    Phonebook::Phonebooks->ReIndexAndRepair();
    EXPECT_NE(first->lDBClassID, 0) << "book 1 is open after a repair";
    EXPECT_EQ(user2->EintragCount(), 1);
    user2->DBClose();
    EXPECT_TRUE(readDbf(data(QStringLiteral("User2.dbf"))).deleted.isEmpty()) << "packed";
}

// The first "Compress database" of a new install: the telephone's book has
// no table yet, and the open after the pack creates it. Nothing failed, so
// nothing is told; every book is open and packed afterwards.
TEST_F(BookList, TheFirstCompressOfANewInstallTellsNoFailure)
{
    mirla::writenotice::Reset();
    Phonebook::Phonebooks_create();
    ASSERT_FALSE(QFileInfo::exists(data(QStringLiteral("PhbZadad.dbf"))));
    // Prompts from the start are cleared so only what the repair shows is checked.
    prompt.calls.clear();
    Phonebook::Phonebooks->ReIndexAndRepair();
    EXPECT_TRUE(prompt.texts(Kind::MessageWindow).isEmpty());
    EXPECT_TRUE(prompt.texts(Kind::Message).isEmpty());
    EXPECT_FALSE(debugLog().contains(QStringLiteral("RepairDB failed")));
    // Every book has an open table afterwards, book 1's table included, which now exists on disk.
    for (const auto& book : *Phonebook::Phonebooks)
        EXPECT_NE(book->lDBClassID, 0) << book->FileName().toStdString();
    EXPECT_TRUE(QFileInfo::exists(data(QStringLiteral("PhbZadad.dbf"))));
}

TEST_F(BookList, WithoutTheTableStoreTheListStillAnswers)
{
    QDir(folder).mkdir(QStringLiteral("nolibs"));
    // Pointing the store at an empty folder makes the start run without a loadable store; the real
    // folder is restored right after, so later code and tests are unaffected.
    mirla::pdb::SetLibraryFolder(folder + QStringLiteral("nolibs"));
    Phonebook::Phonebooks_create();
    mirla::pdb::SetLibraryFolder(QStringLiteral(MIRLA_BIN_DIR));
    EXPECT_TRUE(debugLog().contains(QStringLiteral("Phonebooks_create Error:")));
    ASSERT_TRUE(Phonebook::Phonebooks);
    EXPECT_EQ(Phonebook::Phonebooks->Count(), 5);
    // The five books are still listed, none has an open table, and no prompt is shown.
    for (const auto& book : *Phonebook::Phonebooks)
        EXPECT_EQ(book->lDBClassID, 0);
    EXPECT_TRUE(prompt.calls.isEmpty()) << "no message box per book";
    QString tip, ann;
    // Even with the add flag set and no open table, an unknown number comes back as itself with
    // the number as tooltip.
    EXPECT_EQ(Phonebook::Phonebooks->TranslateNumber(QStringLiteral("0301"), 0, 1, tip, ann), QStringLiteral("0301"));
    EXPECT_EQ(tip, QStringLiteral("0301"));
}

TEST_F(BookList, TelephoneEntriesReachBookOneAndTheMirrorOnceOpened)
{
    Phonebook::Phonebooks_create();
    mirla::Services().phonebooks = &Phonebook::ServiceImpl();
    Num_module::RefusedEntries() = 0;
    Num_module::PhoneEntryAdd(QStringLiteral("0301"), QStringLiteral("Anna"), {}, {}, {}, {});
    // The refused-entry counter goes from 0 to 1 for this add.
    EXPECT_EQ(Num_module::RefusedEntries(), 1) << "book 1 has no open table after start";

    // The telephone link empties both before a load, which opens them.
    Phonebook::Phonebooks->Item(1)->EintragRemoveAll();
    Phonebook::PhoneMirror->EintragRemoveAll();
    Num_module::PhoneEntryAdd(QStringLiteral("0301"), QStringLiteral("Anna"), {}, {}, {}, {});
    // The second add is accepted, so the counter stays at 1 and both book 1 and the mirror hold
    // the entry.
    EXPECT_EQ(Num_module::RefusedEntries(), 1);
    EXPECT_EQ(Phonebook::Phonebooks->Item(1)->EintragCount(), 1);
    EXPECT_EQ(Phonebook::PhoneMirror->EintragCount(), 1);
    QString tip;
    EXPECT_EQ(Num_module::NameForNumber(QStringLiteral("0301"), tip), QStringLiteral("Anna"));
    // This fixture has no teardown for the service pointer, so the test clears it itself.
    mirla::Services().phonebooks = nullptr;
}

TEST_F(BookList, ASettingsFileThatCannotBeReadMakesNoNewBook)
{
    // A first run made the user's book; then the settings file became
    // unreadable (binary bytes in it).
    Phonebook::Phonebooks_create();
    Phonebook::Phonebooks_destroy();
    QByteArray settings = readAll(Settings().SettingsFile);
    // A NUL byte appended to the settings file.
    settings.append('\0');
    writeAll(Settings().SettingsFile, settings);

    // Two starts in a row give the same result: the user's Phb1.dbf is picked up after the fixed
    // books, and no Phb2.dbf is made.
    for (int start = 0; start < 2; ++start) {
        SCOPED_TRACE(start);
        Phonebook::Phonebooks_create();
        EXPECT_EQ(bookFiles(), (QStringList{"PhbZadad.dbf", "PhbQuick.dbf", "PhbNew.dbf", "Macros.dbf", "Phb1.dbf"}));
        Phonebook::Phonebooks_destroy();
    }
    EXPECT_FALSE(QFileInfo::exists(data(QStringLiteral("Phb2.dbf"))));
    // The file is left byte for byte as it was, not rewritten on either start or destroy.
    EXPECT_EQ(readAll(Settings().SettingsFile), settings);
}

// A first start whose book list never reached the settings file (a disk
// with no room for the file's rewrite): the next start is a first start
// again and takes the first book that first start made, entries and place
// in the list, rather than adding an empty one before it.
TEST_F(BookList, AFirstStartWhoseListWasNotStoredTakesItsFirstBookAgain)
{
    Phonebook::Phonebooks_create();
    // The test expects -1 from this add.
    ASSERT_EQ(Phonebook::Phonebooks->Item(2)->EintragAdd(QStringLiteral("Anna"), {}, {}, {}, {}, QStringLiteral("0301"),
                                                         {}, {}, {}),
              -1);
    Phonebook::Phonebooks_destroy();
    // Deleting the section leaves the settings with no stored list at all.
    mirla::ini::deleteSection(Settings().SettingsFile, QStringLiteral("PhoneBook"));

    Phonebook::Phonebooks_create();
    EXPECT_EQ(bookFiles(), (QStringList{"PhbZadad.dbf", "Phb1.dbf", "PhbQuick.dbf", "PhbNew.dbf", "Macros.dbf"}));
    // Phb1.dbf is found again at position 2 with its entry, instead of a new Phb2.dbf.
    EXPECT_EQ(Phonebook::Phonebooks->Item(2)->EintragCount(), 1);
    EXPECT_FALSE(QFileInfo::exists(data(QStringLiteral("Phb2.dbf"))));
}

TEST_F(BookList, CountWithoutEntriesIsNotAFirstStart)
{
    // A count alone, with no PhName keys, is read as an existing list with no user books, so no
    // Phb1.dbf is made.
    mirla::ini::writeString(Settings().SettingsFile, QStringLiteral("PhoneBook"), QStringLiteral("Anzahl"),
                            QStringLiteral("5"));
    Phonebook::Phonebooks_create();
    EXPECT_EQ(bookFiles(), (QStringList{"PhbZadad.dbf", "PhbQuick.dbf", "PhbNew.dbf", "Macros.dbf"}));
}

TEST_F(BookList, QuotedBookNamesReadBackUnchanged)
{
    Phonebook::Phonebooks_create();
    const QString name = QStringLiteral("\"Work\" \"Home\"");
    // The name holds quotes at both ends and in the middle, and must survive writing and reading
    // back unchanged.
    Phonebook::Phonebooks->Item(2)->Name(name);
    restart();
    EXPECT_EQ(Phonebook::Phonebooks->Item(2)->Name(), name);
}

// A table named twice (a list cut while it was written, or a new book that
// took the name of one that had failed) is opened for the first book only,
// and the user is told, so no two handles write over each other's entries.
TEST_F(BookList, ATableNamedTwiceIsOpenedOnceAndTold)
{
    using Entries = std::vector<std::array<const char*, 3>>; // name, file, key
    // One case per way a table can be named twice, with the list to write, an optional link, the
    // expected book order and the names the message must show.
    struct Case {
        const char* what;
        Entries list;
        const char* link; // Data/<link> leads to Phb1.dbf
        QStringList books;
        const char* told; // the table told as named twice
        QString keeps;    // the book that keeps it
        QString dropped;  // the name that went
    };
    const QString quick = QStringLiteral("PhbQuick.dbf"), fresh = QStringLiteral("PhbNew.dbf"),
                  macros = QStringLiteral("Macros.dbf"), zadad = QStringLiteral("PhbZadad.dbf"),
                  phb1 = QStringLiteral("Phb1.dbf");
    const Case cases[] = {
        {"two list entries",
         {{"Eins", "Phb1.dbf", ""}, {"Q Eins", "Phb1.dbf", ""}},
         nullptr,
         {zadad, phb1, quick, fresh, macros},
         "Phb1.dbf",
         QStringLiteral("Eins"),
         QStringLiteral("Q Eins")},
        {"a list entry naming a link",
         {{"Eins", "Phb1.dbf", ""}, {"Link", "Link.dbf", ""}},
         "Link.dbf",
         {zadad, phb1, quick, fresh, macros},
         "Link.dbf",
         QStringLiteral("Eins"),
         QStringLiteral("Link")},
        {"a link in the Data folder",
         {{"Eins", "Phb1.dbf", ""}},
         "Copy.dbf",
         {zadad, phb1, quick, fresh, macros},
         "Copy.dbf",
         QStringLiteral("Eins"),
         modLanguage::GetLangString(3660)},
        {"a fixed book's table under a list entry",
         {{"Eins", "Phb1.dbf", ""}, {"Mine", "PhbNew.dbf", ""}},
         nullptr,
         {zadad, phb1, fresh, quick, macros},
         "PhbNew.dbf",
         QStringLiteral("Mine"),
         modLanguage::GetLangString(3661)},
        {"book 1's table under a list entry",
         {{"Eins", "Phb1.dbf", ""}, {"Copy", "PhbZadad.dbf", ""}},
         nullptr,
         {zadad, phb1, quick, fresh, macros},
         "PhbZadad.dbf",
         modLanguage::GetLangString(3935),
         QStringLiteral("Copy")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from an empty Data folder and no stored list, with three fresh tables.
        QDir(data({})).removeRecursively();
        QDir(folder).mkdir(QStringLiteral("Data"));
        mirla::ini::deleteSection(Settings().SettingsFile, QStringLiteral("PhoneBook"));
        for (const char* f : {"Phb1.dbf", "PhbNew.dbf", "PhbZadad.dbf"})
            ASSERT_EQ(mirla::pdb::Create(data(QLatin1String(f)), 1, PDB_TYPE_PHB_LIST), 0) << f;
        if (c.link) {
            // The link target is relative, so the link in Data resolves to Phb1.dbf in the same
            // folder.
            ASSERT_TRUE(QFile::link(QStringLiteral("Phb1.dbf"), data(QLatin1String(c.link))));
        }
        mirla::ini::Editor list(Settings().SettingsFile);
        // The count is one more than the entries written, because entries are numbered from 2 and
        // book 1 has none.
        list.writeInt(QStringLiteral("PhoneBook"), QStringLiteral("Anzahl"), int(c.list.size()) + 1);
        for (std::size_t i = 0; i < c.list.size(); ++i) {
            const QString n = QString::number(i + 2);
            list.writeString(QStringLiteral("PhoneBook"), QStringLiteral("PhoneBook") + n, QLatin1String(c.list[i][0]));
            list.writeString(QStringLiteral("PhoneBook"), QStringLiteral("PhName") + n, QLatin1String(c.list[i][1]));
            list.writeString(QStringLiteral("PhoneBook"), QStringLiteral("PhKey") + n, QLatin1String(c.list[i][2]));
        }
        // The list is written in one go through the editor; the assert stops the case if that
        // write fails.
        ASSERT_TRUE(list.commit());
        prompt.calls.clear();

        Phonebook::Phonebooks_create();
        EXPECT_EQ(bookFiles(), c.books);
        // Both books are named: the one that keeps the table and the list
        // entry that left the list for good.
        EXPECT_EQ(prompt.texts(Kind::Message),
                  QStringList{modLanguage::GetLangString(1360) + QStringLiteral("\r\n") +
                              QDir::toNativeSeparators(data(QLatin1String(c.told))) + QStringLiteral("\r\n\r\n") +
                              modLanguage::GetLangString(1422) + QStringLiteral("\r\n") + c.keeps +
                              QStringLiteral("\r\n\r\n") + modLanguage::GetLangString(1423) + QStringLiteral("\r\n") +
                              c.dropped})
            << prompt.texts(Kind::Message).join(QStringLiteral("|")).toStdString();
        // The book that holds the table writes it alone: entries of the
        // first names and of the next start are all kept.
        auto eins = Phonebook::Phonebooks->Item(2);
        ASSERT_TRUE(eins);
        // An entry is added through the book that kept the table; after the restart it must still
        // be there.
        ASSERT_EQ(eins->EintragAdd(QStringLiteral("Zwei"), {}, {}, {}, {}, QStringLiteral("0302"), {}, {}, {}), -1);
        // Where a book keyed NEW exists, it still holds PhbNew.dbf.
        if (auto role = Phonebook::Phonebooks->Item(QStringLiteral("NEW"))) {
            EXPECT_EQ(role->FileName(), fresh);
        }
        restart();
        EXPECT_EQ(bookFiles(), c.books);
        EXPECT_TRUE(Phonebook::Phonebooks->Item(2)->clsEintragByNumber(QStringLiteral("0302")));
        Phonebook::Phonebooks_destroy();
    }
}

// The book list is rewritten whole or not at all: a write the disk refuses
// halfway leaves the list as it was, never a count of the new list over
// names of the old.
TEST_F(BookList, TheListIsWrittenWholeOrNotAtAll)
{
    Phonebook::Phonebooks_create();
    // Saving once first makes the snapshot the list as the code writes it.
    Phonebook::Phonebooks_SaveIni();
    const QByteArray before = readAll(Settings().SettingsFile);
    for (int i = 0; i < 3; ++i)
        Phonebook::Phonebooks->Add(QString(200, QLatin1Char('a' + i)), QStringLiteral("Long%1.dbf").arg(i), {});
    // Three 200-character names add some 600 bytes, but the file may grow by only 300, so the save
    // cannot finish.
    const auto limit = static_cast<rlim_t>(before.size() + 300);
    const auto kept = mirla::testing::runWithFileSizeLimit(
        limit, [&] { return !Phonebook::Phonebooks_SaveIni() && readAll(Settings().SettingsFile) == before; });
    // The wrapper returns a value here, and that value must be true: the save reported failure and
    // the file still equals the snapshot.
    EXPECT_EQ(kept, std::optional<bool>(true));
    EXPECT_TRUE(Phonebook::Phonebooks_SaveIni());
    // Unlimited, the save succeeds: 5 books plus 3 gives 8, and the last one added is stored as
    // PhName8.
    EXPECT_EQ(ini(QStringLiteral("Anzahl")), QStringLiteral("8"));
    EXPECT_EQ(ini(QStringLiteral("PhName8")), QStringLiteral("Long2.dbf"));
}
