// Entry text rules, the record slots as another dBASE reader sees them, and
// the list rows an entry fills.
#include "support.h"

#include "common/paths.h"
#include "common/testing/fakeservices.h"

#include <cstring>

using namespace pbtest;

namespace {

// Picks the clsEintrag property that apply() writes and then reads back, so one case table can
// drive six different setters.
enum class Prop { Name, Adresse, PLZ, Ort, Description, Number };

// One row of the setter table. `model` goes into Settings().PhoneType and `zadad` into
// IsZadadEntry, which the case names read as 1 for a phone book and 0 for a PC book. `expected` is
// what the getter returns after the set, and `cut` says whether mLenExeed must read -1.
struct SetterCase {
    const char* what;
    int model;
    int zadad;
    Prop prop;
    QString input;
    QString expected;
    bool cut;
};

// Calls the setter, then returns the getter's value, so a case compares the stored form after the
// entry's cleaning and cutting, not the raw input. The final empty return is reached only for a
// value outside the enum.
QString apply(clsEintrag& e, Prop p, const QString& v)
{
    switch (p) {
    case Prop::Name:
        e.Name(v);
        return e.Name();
    case Prop::Adresse:
        e.Adresse(v);
        return e.Adresse();
    case Prop::PLZ:
        e.PLZ(v);
        return e.PLZ();
    case Prop::Ort:
        e.Ort(v);
        return e.Ort();
    case Prop::Description:
        e.Description(v);
        return e.Description();
    case Prop::Number:
        e.Number(v);
        return e.Number();
    }
    return {};
}

// Builds n digits that count 0 to 9 and start again; for example, digits(12) is "012345678901".
// The known pattern lets a case state exactly which characters survive a cut.
QString digits(int n)
{
    QString s;
    for (int i = 0; i < n; ++i)
        s += QChar(QLatin1Char('0' + (i % 10)));
    return s;
}

} // namespace

// Each case sets the global model before it makes a fresh entry, because the model and the book
// kind decide both which characters stay and how long a field may be.
TEST(EntrySetters, ModelBookKindAndInput)
{
    const QString longText = QString(120, QLatin1Char('a'));
    const QString name60 = QString(60, QLatin1Char('n'));
    // In the model 0 phone number, 21 digits remain once blanks, slash and dash go, and 20 of them
    // are kept. Cutting the raw 27 characters first would leave only 15 digits, so for model 0 the
    // cleaning comes before the cut, unlike model 4 below. In the unknown-model case the inner
    // blank still goes, as in the model 3 phone case, while the semicolon stays.
    const SetterCase cases[] = {
        {"comma in a name, PC book", 3, 0, Prop::Name, QStringLiteral("Doe, John"), QStringLiteral("Doe John"), false},
        {"comma in a name, phone book", 3, 1, Prop::Name, QStringLiteral("Doe, John"), QStringLiteral("Doe John"),
         false},
        {"number keeps blanks in a PC book", 3, 0, Prop::Number, QStringLiteral(" 030 12;34 "),
         QStringLiteral("030 1234"), false},
        {"number loses blanks in a phone book", 3, 1, Prop::Number, QStringLiteral("030 12;34"),
         QStringLiteral("0301234"), false},
        {"model 0 phone number cut to 20", 0, 1, Prop::Number, QStringLiteral("0 30/12-34 5678 9012 345678"),
         QStringLiteral("03012345678901234567"), true},
        {"model 0 PC number not cut", 0, 0, Prop::Number, digits(25), digits(25), false},
        {"model 0 phone name cut to 20", 0, 1, Prop::Name, QString(25, QLatin1Char('x')), QString(20, QLatin1Char('x')),
         true},
        {"model 1 phone name of exactly 20", 1, 1, Prop::Name, QString(20, QLatin1Char('x')),
         QString(20, QLatin1Char('x')), false},
        {"model 2 phone name cut to 30", 2, 1, Prop::Name, QString(31, QLatin1Char('x')), QString(30, QLatin1Char('x')),
         true},
        {"model 2 keeps commas, drops semicolons", 2, 0, Prop::Name, QStringLiteral("a,b;c"), QStringLiteral("a,bc"),
         false},
        {"model 2 phone postcode cut to 10", 2, 1, Prop::PLZ, QStringLiteral("12345678901"),
         QStringLiteral("1234567890"), true},
        {"model 2 phone street cut to 32", 2, 1, Prop::Adresse, QString(33, QLatin1Char('s')),
         QString(32, QLatin1Char('s')), true},
        {"model 2 PC city not cut", 2, 0, Prop::Ort, QString(40, QLatin1Char('c')), QString(40, QLatin1Char('c')),
         false},
        {"model 2 two short lines", 2, 1, Prop::Description, QStringLiteral("one\r\ntwo"), QStringLiteral("one|two"),
         false},
        {"model 2 long text wrapped to 104", 2, 1, Prop::Description, longText,
         [&] {
             // Builds the expected wrap by inserting "|" into 100 "a"s at 20, 41, 62 and 83. That
             // gives five lines of 20 joined by four separators, 104 characters, so left(104)
             // keeps it all; 20 of the 120 input characters are lost, hence cut is true.
             QString t = QString(100, QLatin1Char('a'));
             for (int p = 20; p <= 100; p += 21)
                 t.insert(p, QLatin1Char('|'));
             return t.left(104);
         }(),
         true},
        {"model 2, 61 characters: 20, 20, 21", 2, 1, Prop::Description, QString(61, QLatin1Char('d')),
         QString(20, QLatin1Char('d')) + "|" + QString(20, QLatin1Char('d')) + "|" + QString(21, QLatin1Char('d')),
         false},
        {"model 3 phone CR LF becomes the separator", 3, 1, Prop::Description, QStringLiteral("a\r\nb"),
         QStringLiteral("a|b"), false},
        {"PC book keeps CR LF", 3, 0, Prop::Description, QStringLiteral("a\r\nb"), QStringLiteral("a\r\nb"), false},
        {"model 3 phone name of 60 stays whole", 3, 1, Prop::Name, name60, name60, false},
        // The cut comes before the normalisation, so the "%" counts.
        {"model 4 phone number cut to 32, then percent dropped", 4, 1, Prop::Number, QStringLiteral("%") + digits(33),
         digits(31), true},
        {"model 4 keeps semicolons", 4, 0, Prop::Ort, QStringLiteral("a;b%"), QStringLiteral("a;b"), false},
        {"unknown model only trims", 7, 1, Prop::Number, QStringLiteral(" 0 30;1 "), QStringLiteral("030;1"), false},
    };
    for (const SetterCase& c : cases) {
        SCOPED_TRACE(c.what);
        Settings().PhoneType = static_cast<std::int16_t>(c.model);
        clsEintrag e;
        e.IsZadadEntry = static_cast<std::int16_t>(c.zadad);
        EXPECT_EQ(apply(e, c.prop, c.input), c.expected);
        // mLenExeed reads -1 once some input was cut, 0 while none was.
        EXPECT_EQ(e.mLenExeed, c.cut ? -1 : 0);
        EXPECT_EQ(e.ISChanged(), 1);
        // Once set, the flag stays for the entry's life.
        apply(e, c.prop, QStringLiteral("x"));
        // "x" exceeds no limit, so a -1 here can only be left over from the first set.
        EXPECT_EQ(e.mLenExeed, c.cut ? -1 : 0);
    }
}

// Model 3 only fixes how the setters clean. The flag is cleared with ISChanged(0) so that only the
// repeated sets below can raise it.
TEST(EntrySetters, ChangedFlagComparesTextsBeforeAndNumbersAfterNormalising)
{
    Settings().PhoneType = 3;
    clsEintrag e;
    e.Name(QStringLiteral("Anna"));
    e.Number(QStringLiteral("0301"));
    e.ISChanged(0);
    e.Name(QStringLiteral("Anna"));
    e.Number(QStringLiteral("0301"));
    EXPECT_EQ(e.ISChanged(), 0);
    // " 0301; " cleans to "0301", which equals the stored number, so the flag stays 0.
    e.Number(QStringLiteral(" 0301; "));
    EXPECT_EQ(e.ISChanged(), 0) << "numbers compare after normalising";
    // " Anna " differs from the stored "Anna" before trimming, so the flag is raised even though
    // the stored name comes out the same.
    e.Name(QStringLiteral(" Anna "));
    EXPECT_EQ(e.ISChanged(), 1) << "texts compare before normalising";
    EXPECT_EQ(e.Name(), QStringLiteral("Anna"));
}

class EntryTable : public PhonebookFixture { };

// Writes one entry through the book, then reads the file back with readDbf, a separate dBASE
// reader, to check what each record field holds.
TEST_F(EntryTable, SlotsAsAnotherReaderSeesThem)
{
    auto book = openBook(QStringLiteral("Slots.dbf"));
    const QString longName = QString(55, QLatin1Char('N'));
    // EintragAdd reports success here as -1, while PutRecord reports it as 0.
    ASSERT_EQ(book->EintragAdd(longName, QStringLiteral("Müllerstraße 1"), QStringLiteral("12345"),
                               QStringLiteral("Köln Łódź"), QStringLiteral("desc"), QStringLiteral("0301"), {}, {}, {}),
              -1);
    auto e = book->clsEintragGetFirst();
    ASSERT_TRUE(e);
    // Clearing the flag before PutRecord makes the stored CHANGED field read "N".
    e->ISChanged(0);
    ASSERT_EQ(e->PutRecord(), 0);
    book->DBClose();

    const DbfRows rows = readDbf(data(QStringLiteral("Slots.dbf")));
    ASSERT_TRUE(rows.error.isEmpty()) << rows.error.toStdString();
    ASSERT_EQ(rows.records.size(), 1);
    // The 55-character name comes back as 50 characters, so NAME holds at most 50.
    EXPECT_EQ(rows.field(0, "NAME"), QString(50, QLatin1Char('N')));
    EXPECT_EQ(rows.field(0, "ADRESSE"), QStringLiteral("Müllerstraße 1"));
    // Ł and ź have no cp1252 code and come back as "?", while ö and ó keep theirs.
    EXPECT_EQ(rows.field(0, "ORT"), QStringLiteral("K\u00f6ln ?\u00f3d?")) << "characters outside cp1252 become ?";
    EXPECT_EQ(rows.field(0, "CHANGED"), QStringLiteral("N"));
    // The raw bytes hold ü and ß as the single bytes 0xFC and 0xDF. The literal is split so that
    // the "e" is not read as one more hex digit of the \xdf escape.
    EXPECT_TRUE(readAll(data(QStringLiteral("Slots.dbf")))
                    .contains("M\xfcllerstra\xdf"
                              "e 1"));
}

// Writes the record straight through PutRecordPHB, past clsEintrag, so CHANGED can be stored in
// lower case and EMAIL given a value that no entry setter touches.
TEST_F(EntryTable, EmailSurvivesARewriteAndLowerCaseChangedReadsAsUnchanged)
{
    auto book = openBook(QStringLiteral("Mail.dbf"));
    PHB_RECORD r;
    // Zeroing the whole record first leaves every unset field empty and every copied string
    // terminated.
    std::memset(&r, 0, sizeof r);
    std::strcpy(r.NAME, "Eva");
    std::strcpy(r.NUMMER1, "0402");
    std::strcpy(r.EMAIL, "eva@example.org");
    // Copies "t" together with its terminating zero. A lower-case t reads back as unchanged, as
    // the next check shows.
    std::memcpy(r.CHANGED, "t", 2);
    ASSERT_EQ(mirla::pdb::PutRecordPHB(book->lDBClassID, &r), 0);

    auto e = book->clsEintragByNumber(QStringLiteral("0402"));
    ASSERT_TRUE(e);
    EXPECT_EQ(e->ISChanged(), 0);
    EXPECT_EQ(e->Email(), QStringLiteral("eva@example.org"));
    e->Name(QStringLiteral("Eva Maria"));
    ASSERT_EQ(e->PutRecord(), 0);
    book->DBClose();

    const DbfRows rows = readDbf(data(QStringLiteral("Mail.dbf")));
    ASSERT_EQ(rows.records.size(), 1);
    EXPECT_EQ(rows.field(0, "NAME"), QStringLiteral("Eva Maria"));
    EXPECT_EQ(rows.field(0, "EMAIL"), QStringLiteral("eva@example.org"));
    // After the rename, the entry writes CHANGED as an upper-case "T", and EMAIL keeps the value
    // it was never given through the entry.
    EXPECT_EQ(rows.field(0, "CHANGED"), QStringLiteral("T"));
}

TEST_F(EntryTable, NewEntryKeepsKeyZeroAndNewKeyNamesIt)
{
    auto book = openBook(QStringLiteral("Keys.dbf"));
    book->EintragAdd(QStringLiteral("A"), {}, {}, {}, {}, QStringLiteral("1"), {}, {}, {});
    // The entry is made outside the book and given only the book's lDBClassID, so PutRecord stores
    // it as a new record.
    clsEintrag e;
    e.lDBClassID = book->lDBClassID;
    e.Name(QStringLiteral("B"));
    ASSERT_EQ(e.PutRecord(), 0);
    // Adding does not write the new record's key back into the entry: Key stays 0, and NewKey is
    // how the key is learnt.
    EXPECT_EQ(e.Key, 0);
    // The table store numbers an empty table's first record 2.
    EXPECT_EQ(book->NewKey(), 3);
    // A became record 2, so B is 3, the value NewKey returned, and looking that key up finds B.
    auto again = book->clsEintragByIndexKey(3);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->Name(), QStringLiteral("B"));
}

namespace {
// Fake call handling whose sound folder the test sets; relative sound names are made absolute
// against that folder through MakeAbsolutePath.
class SoundFolder : public mirla::testing::FakeCallHandling {
public:
    QString folder;
    QString defaultSoundPath() const override { return folder; }
    QString getSoundPath(const QString& name) override { return modPathModify::MakeAbsolutePath(name, folder); }
};
} // namespace

TEST_F(EntryTable, AnnouncementKeptRelativeInUserBooksOnly)
{
    SoundFolder sound;
    sound.folder = folder + QStringLiteral("Sounds/");
    // Installed globally so the books resolve announcement paths through it. The pointer is reset
    // at the end because `sound` dies with the test.
    mirla::Services().callHandling = &sound;
    auto user = openBook(QStringLiteral("User.dbf"));
    // Opened under the book name NEW, the one book kind here that keeps no announcement.
    auto fresh = openBook(QStringLiteral("PhbNew.dbf"), PDB_TYPE_PHB, 0, QStringLiteral("NEW"));
    const QString wav = sound.folder + QStringLiteral("greet.wav");
    user->EintragAdd(QStringLiteral("U"), {}, {}, {}, {}, QStringLiteral("11"), {}, {}, wav);
    fresh->EintragAdd(QStringLiteral("N"), {}, {}, {}, {}, QStringLiteral("22"), {}, {}, wav);

    auto u = user->clsEintragByNumber(QStringLiteral("11"));
    auto n = fresh->clsEintragByNumber(QStringLiteral("22"));
    ASSERT_TRUE(u && n);
    // A path inside the sound folder is stored relative, as "greet.wav", and Ansage turns it back
    // into the full path.
    EXPECT_EQ(u->AnsageStored(), QStringLiteral("greet.wav"));
    EXPECT_EQ(u->Ansage(), wav);
    EXPECT_EQ(n->Ansage(), QString()) << "the book NEW keeps no announcement";
    clsEintrag empty;
    // A default-constructed entry gives an empty announcement.
    EXPECT_EQ(empty.Ansage(), QString());
    mirla::Services().callHandling = nullptr;
}

// Fills one entry and lists it under each model, book kind and all-numbers flag. The row text is
// the name, the tag is the key, and sub-items 1 to 7 follow the layout the case expects.
TEST(EntryList, RowLayoutByBookKindModelAndAllNumbersFlag)
{
    struct Case {
        const char* what;
        int model;
        int zadad;
        int all;
        QStringList subItems; // 1..7
    };
    // With the flag at -1, a PC entry lists its three numbers before street, postcode, city and
    // description, a model 2 phone entry leaves the two extra number columns empty, and a model 3
    // phone entry shows its first number only. With the flag at 0, both kinds show the first
    // number and then the four texts.
    const Case cases[] = {
        {"phone entry, model 3", 3, 1, -1, {"N1", "", "", "", "", "", ""}},
        {"phone entry, model 2, all numbers", 2, 1, -1, {"N1", "", "", "A", "P", "O", "D"}},
        {"phone entry, model 2", 2, 1, 0, {"N1", "A", "P", "O", "D", "", ""}},
        {"PC entry, all numbers", 3, 0, -1, {"N1", "N2", "N3", "A", "P", "O", "D"}},
        {"PC entry", 3, 0, 0, {"N1", "A", "P", "O", "D", "", ""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Settings().PhoneType = static_cast<std::int16_t>(c.model);
        clsEintrag e;
        e.IsZadadEntry = static_cast<std::int16_t>(c.zadad);
        e.Name(QStringLiteral("Name"));
        e.Number(QStringLiteral("N1"));
        e.Number2(QStringLiteral("N2"));
        e.Number3(QStringLiteral("N3"));
        e.Adresse(QStringLiteral("A"));
        e.PLZ(QStringLiteral("P"));
        e.Ort(QStringLiteral("O"));
        e.Description(QStringLiteral("D"));
        // Key 7 lets the row's tag be checked against the entry's key.
        e.Key = 7;
        MemoryEntryList list;
        e.AddEintrag(&list, c.all);
        ASSERT_EQ(list.count(), 1);
        // Rows are counted from 1.
        auto* row = list.row(1);
        EXPECT_EQ(row->text(), QStringLiteral("Name"));
        EXPECT_EQ(row->tag(), 7);
        EXPECT_EQ(row->icon(), QStringLiteral("NOS"));
        QStringList got;
        for (int i = 1; i <= 7; ++i)
            got << row->subItem(i);
        EXPECT_EQ(got, c.subItems);

        // A rewrite always uses the layout with all numbers.
        MemoryEntryList::Item item;
        // AktualizeEntry rewrites an existing item in place and reports success as -1.
        EXPECT_EQ(e.AktualizeEntry(&item), -1);
        EXPECT_EQ(item.icon(), QString()) << "an item without an icon keeps none";
        // Only a PC entry's all-numbers layout is sure to put the second number in column 2; a
        // phone entry's may leave that column empty.
        if (c.zadad == 0) {
            EXPECT_EQ(item.subItem(2), QStringLiteral("N2"));
        }
    }
    clsEintrag e;
    // With no list and no item, AktualizeEntry returns 0 and AddEintrag returns without writing
    // anything.
    EXPECT_EQ(e.AktualizeEntry(nullptr), 0);
    e.AddEintrag(nullptr, 0);
}
