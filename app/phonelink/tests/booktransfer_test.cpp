// The phonebook transfer against the simulated telephone on its terminal,
// with real phonebook tables read back by an independent dBASE reader.
#include "bookfixture.h"
#include "linkwait.h"

#include <calls/currentcall.h>

#include <algorithm>

namespace mirla::phonelink::test {
namespace {

const QString kUe = QStringLiteral("\u00fc"); // ü

class BookTransfer : public BookLink { };

// Model 1 load: book 1's own entry "Old" is replaced by the three listed entries, and both tables
// are written. Exactly four commands are sent. The last one, which switches the telephone's
// reporting back, must follow the listing request by three time units. Two units are 1.728 s, so
// three are 2.592 s, which falls inside the 2400 to 3800 ms bounds checked below.
TEST_F(BookTransfer, Zadad30LoadFillsBothBooksAndSwitchesReportingBackAfterThreeUnits)
{
    startPhone(1);
    makeBooks();
    add(*book1, QStringLiteral("Old"), QStringLiteral("0999"));
    // The first entry holds ü as the telephone's OEM bytes, so the load must convert it back to
    // the PC's text for the rows compared below.
    seed({"M" + oem(kUe) + "ller", "0301", "", "", "", ""});
    seed({"Bauer", "0891", "", "", "", ""});
    seed({"Zorn", "0221", "", "", "", ""});
    // This fake phonebook window is registered only for the load. It records enables, the counts
    // shown and the bar values, so the test can see that the window was enabled once, showed the
    // count 3 and left the bar at 0.
    mirla::testing::FakeLinkWindow window(mirla::LinkWindow::Kind::Phonebook);
    mirla::registerLinkWindow(&window);

    EXPECT_TRUE(link.phonebookLoad());
    mirla::unregisterLinkWindow(&window);

    const auto r = sim.received();
    // commands() lists what the telephone received, in order. r holds the same commands with their
    // receive times in ms, so r[2] is the listing request ATNG and r[3] the switch back.
    ASSERT_EQ(sim.commands(), (std::vector<std::string>{"AT", "ATS0=0", "ATNG", "ATS0=135"}));
    // This is the gap between the listing request and the switch back. The bounds leave room for
    // the telephone noting each command only when it reads it.
    const long after = r[3].ms - r[2].ms;
    EXPECT_GE(after, 2400) << "3 time units after the last line";
    EXPECT_LE(after, 3800);
    const QStringList expected{QStringLiteral("M") + kUe + QStringLiteral("ller|0301"), QStringLiteral("Bauer|0891"),
                               QStringLiteral("Zorn|0221")};
    EXPECT_EQ(tableRows(QStringLiteral("PhbZadad.dbf")), expected);
    EXPECT_EQ(tableRows(QStringLiteral("PhbInZadad.dbf")), expected);
    // Every row of book 1's table must have CHANGED set to N, and Changed() must be 0. A clean
    // load leaves nothing marked for saving back.
    const auto t = mirla::testing::readDbfTable(folder + QStringLiteral("Data/PhbZadad.dbf"));
    for (int i = 0; i < t.records.size(); ++i)
        EXPECT_EQ(t.field(i, "CHANGED"), QStringLiteral("N"));
    EXPECT_EQ(book1->Changed(), 0);
    EXPECT_EQ(link.transferState(), 0);
    EXPECT_TRUE(messages().isEmpty()) << messages().join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(window.enables, 1) << "the phonebook window is enabled again";
    ASSERT_FALSE(window.counts.isEmpty());
    EXPECT_TRUE(window.counts.contains(QStringLiteral("3")));
    EXPECT_EQ(window.bars.last(), 0);
}

// Each model lists its book in its own format. Every case seeds one entry, loads it, and compares
// all six fields in book 1 and in the mirror. Only model 2 fills address, postcode, city and
// description; the other models bring them back empty.
TEST_F(BookTransfer, EveryModelsListingIsSplitIntoItsFields)
{
    const struct {
        const char* name;
        int model;
        PhoneBookEntry entry;
        QStringList expected; // name|number|address|postcode|city|description in book 1 and the mirror
    } cases[] = {
        {"Zadad 30 old firmware, ','", 0, {"Anna", "0301", "", "", "", ""}, {"Anna|0301||||"}},
        {"Zadad 30, ';'", 1, {"Anna", "0301", "", "", "", ""}, {"Anna|0301||||"}},
        {"Zadad 40, six fields",
         2,
         {"Gr" + oem(kUe) + "n", "0301", "Weg 1", "12345", "Ort", "Chef"},
         {QStringLiteral("Gr") + kUe + QStringLiteral("n|0301|Weg 1|12345|Ort|Chef")}},
        {"Zadad 20", 3, {"Otto", "0891", "", "", "", ""}, {"Otto|0891||||"}},
        {"Zadad 22, no conversion, a name that looks like a call event",
         4,
         {"HERRING 2", "0301", "", "", "", ""},
         {"HERRING 2|0301||||"}},
        {"an empty name and no number", 1, {"", "", "", "", "", ""}, {"|||||"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // restartPhone gives each case a fresh telephone of its model, and makeBooks opens the
        // books again after the previous case released them.
        restartPhone(c.model);
        makeBooks();
        seed(c.entry);
        ::Settings().SelFirmware = 1;
        // CallState is cleared before the load. The check after it then shows that a listed line,
        // such as the name "HERRING 2" on model 4, was not taken for a call event.
        mirla::calls::CurrentCall().CallState = 0;
        EXPECT_TRUE(link.phonebookLoad());
        for (auto* book : {book1.get(), mirror.get()}) {
            QStringList got;
            for (auto e = book->clsEintragGetFirst(); e; e = book->clsEintragGetNext())
                got << QStringList{e->Name(), e->Number(), e->Adresse(), e->PLZ(), e->Ort(), e->Description()}.join(
                    QLatin1Char('|'));
            EXPECT_EQ(got, c.expected);
        }
        EXPECT_EQ(mirla::calls::CurrentCall().CallState.load(), 0) << "a listed name rings nothing";
        // Releasing both books lets the next case's makeBooks build and open them anew.
        Phonebook::Phonebooks.reset();
        Phonebook::PhoneMirror.reset();
    }
}

// The listing holds three faulty entries: a name of 84 characters with a number of 61, a name full
// of commas, and a name with line breaks, control bytes, an OK and a command inside it. The load
// must still succeed and write four rows into each table.
TEST_F(BookTransfer, BadListingLinesNeitherStopTheLoadNorSpoilTheBooks)
{
    startPhone(1);
    makeBooks();
    seed({"Lang" + std::string(80, 'x'), "0" + std::string(60, '1'), "", "", "", ""}); // over-long
    seed({"A,1,2", "3", "", "", "", ""});                                              // extra fields
    // Other lines inside the listing, and a listed line without a name.
    seed({"Z\r\ngarbage \x01\xff line\r\nOK\r\nATNS", "0302", "", "", "", ""});
    EXPECT_TRUE(link.phonebookLoad());
    for (const char* file : {"PhbZadad.dbf", "PhbInZadad.dbf"}) {
        SCOPED_TRACE(file);
        const QStringList rows = tableRows(QString::fromLatin1(file));
        // The first two seeds give one row each, and the third gives two. Its line break ends the
        // name at "Z" with no number, and the line after the embedded OK and command becomes a row
        // with no name and the number 0302.
        ASSERT_EQ(rows.size(), 4);
        EXPECT_TRUE(rows[0].startsWith(QLatin1String("Langxxx")));
        EXPECT_LE(rows[0].section(QLatin1Char('|'), 0, 0).size(), 50) << "the name is cut";
        EXPECT_TRUE(rows[0].section(QLatin1Char('|'), 1).startsWith(QLatin1String("0111")));
        // The extra comma-separated parts of "A,1,2" and its real number are dropped, leaving A
        // with number 1.
        EXPECT_EQ(rows[1], QStringLiteral("A|1"));
        EXPECT_EQ(rows[2], QStringLiteral("Z|"));
        EXPECT_EQ(rows[3], QStringLiteral("|0302"));
    }
    // None of the lines embedded in the listing rings as a call.
    EXPECT_EQ(mirla::calls::CurrentCall().CallState.load(), 0);
}

// Model 4 ends its listing with an OK. The test runs once with two entries and once with one. With
// two, the OK ends the load less than 2 s after the request. With one, the OK does not end the
// load, and the three-unit rule does, after 2.4 s or more.
TEST_F(BookTransfer, Zadad22LoadEndsAtTheOkAfterItsSecondEntryOnlyThen)
{
    for (int entries : {2, 1}) {
        SCOPED_TRACE(entries);
        // These calls tear down the previous round's telephone, poll and link, because this loop
        // uses startPhone rather than restartPhone.
        sim.stop();
        poll.stop();
        link.disconnect();
        startPhone(4);
        makeBooks();
        seed({"Anna", "0301", "", "", "", ""});
        if (entries == 2)
            seed({"Bert", "0302", "", "", "", ""});
        // At the telephone's pace: an "OK" within the load's first 200 ms
        // is not waited for.
        sim.command("gap 150");
        EXPECT_TRUE(link.phonebookLoad());
        const auto r = sim.received();
        // Model 4 uses its own sequence of four commands. Its listing request ATSN? is r[2] and
        // its closing ATQ0 is r[3].
        ASSERT_EQ(sim.commands(), (std::vector<std::string>{"AT", "ATQ1", "ATSN?", "ATQ0"}));
        const long after = r[3].ms - r[2].ms;
        if (entries == 2)
            EXPECT_LT(after, 2000) << "ended by the OK";
        else
            EXPECT_GE(after, 2400) << "ended by the 3-unit rule";
        // In both rounds every listed entry reaches book 1.
        EXPECT_EQ(book1->EintragCount(), entries);
        Phonebook::Phonebooks.reset();
        Phonebook::PhoneMirror.reset();
    }
}

// The muted telephone answers nothing. The load gives up after six AT commands and shows only
// message 3601. Both books keep their entry, and no transfer stays marked.
TEST_F(BookTransfer, ATelephoneThatDoesNotAnswerLeavesTheBooksAndSays3601)
{
    startPhone(1);
    makeBooks();
    add(*book1, QStringLiteral("Kept"), QStringLiteral("0301"));
    add(*mirror, QStringLiteral("Kept"), QStringLiteral("0301"));
    sim.command("mute on");
    EXPECT_FALSE(link.phonebookLoad());
    // Three probes of two tries each.
    EXPECT_EQ(sim.commands(), std::vector<std::string>(6, "AT"));
    EXPECT_EQ(messages(), QStringList{text(3601)});
    EXPECT_EQ(namesAndNumbers(*book1), QStringList{QStringLiteral("Kept|0301")});
    EXPECT_EQ(namesAndNumbers(*mirror), QStringList{QStringLiteral("Kept|0301")});
    EXPECT_EQ(link.transferState(), 0);
}

// Without startPhone the link is closed. The load fails and shows 2000 followed by 3601.
TEST_F(BookTransfer, AClosedLinkSays2000OnceThen3601)
{
    makeBooks();
    EXPECT_FALSE(link.phonebookLoad());
    EXPECT_EQ(messages(), (QStringList{text(2000), text(3601)}));
}

// With transfer state 3 set, both the load and the save return false before any command or
// message. The state is set back to 0 so TearDown finds no transfer running.
TEST_F(BookTransfer, AnotherTransferRefusesTheLoadAndTheSaveSilently)
{
    startPhone(1);
    makeBooks();
    link.setTransferStateForTest(3);
    EXPECT_FALSE(link.phonebookLoad());
    EXPECT_FALSE(link.phonebookSave({}, nullptr, nullptr, nullptr, 1));
    EXPECT_TRUE(sim.commands().empty());
    EXPECT_TRUE(messages().isEmpty());
    link.setTransferStateForTest(0);
}

// Phonebook 1 refusing an entry whose number it already holds.
class RefusingEqualNumbers : public mirla::PhonebookServices {
public:
    // Every member except addToFirstBook and replaceTelephoneBooks forwards to
    // Phonebook::ServiceImpl. Only the refusal of repeated numbers differs from the real service.
    QString translateNumber(const QString& n, bool a, bool l, QString& t, QString& an) override
    {
        return Phonebook::ServiceImpl().translateNumber(n, a, l, t, an);
    }
    bool numberExists(const QString& n, bool a) override { return Phonebook::ServiceImpl().numberExists(n, a); }
    QString getAnsage(const QString& n, bool a) override { return Phonebook::ServiceImpl().getAnsage(n, a); }
    int addToFirstBook(const mirla::PhoneEntry& e) override
    {
        // An entry whose number book 1 already holds is refused with 0. Any other entry goes to
        // the real service.
        if (Phonebook::Phonebooks->Item(1)->clsEintragByNumber(e.number))
            return 0;
        return Phonebook::ServiceImpl().addToFirstBook(e);
    }
    int addToBook(const QString& k, const mirla::PhoneEntry& e) override
    {
        return Phonebook::ServiceImpl().addToBook(k, e);
    }
    int addToPhoneMirror(const mirla::PhoneEntry& e) override { return Phonebook::ServiceImpl().addToPhoneMirror(e); }
    bool replaceTelephoneBooks(const std::vector<mirla::PhoneEntry>& entries, int& refused,
                               QString& failedFile) override
    {
        // The real replacement runs first, and its failure is passed on as is, leaving the books
        // as that call left them.
        if (!Phonebook::ServiceImpl().replaceTelephoneBooks(entries, refused, failedFile))
            return false;
        // Book 1 keeps the first entry of each number.
        QStringList numbers;
        // Each entry after the first with a given number is removed from book 1 by name and added
        // to refused. For example, Anna, Bert and Caro all at 0301 remove Bert and Caro and raise
        // refused by 2. The mirror is not touched.
        for (const mirla::PhoneEntry& e : entries) {
            if (!numbers.contains(e.number)) {
                numbers << e.number;
                continue;
            }
            Phonebook::Phonebooks->Item(1)->EintragRemoveByName(e.name);
            ++refused;
        }
        return true;
    }
    // The load needs none of the remaining services, so they do nothing and return zeros.
    void showAndSearch(const QString&) override { }
    int dinfoAddNumber(const QString&) override { return 0; }
    std::int32_t dinfoVersion() const override { return 0; }
};

// Three entries share one number. Book 1 keeps only Anna, while the mirror keeps all three.
// duplicateCount is 2, and that count is shown in one message between texts 3955 and 3956.
TEST_F(BookTransfer, EntriesPhonebookOneRefusesStayInTheMirrorAndAreReportedOnce)
{
    startPhone(1);
    makeBooks();
    RefusingEqualNumbers refusing;
    // This replaces the service SetUp installed, and only for this test.
    mirla::Services().phonebooks = &refusing;
    seed({"Anna", "0301", "", "", "", ""});
    seed({"Bert", "0301", "", "", "", ""});
    seed({"Caro", "0301", "", "", "", ""});
    EXPECT_TRUE(link.phonebookLoad());
    EXPECT_EQ(link.duplicateCount(), 2);
    EXPECT_EQ(messages(), QStringList{text(3955) + QStringLiteral("2") + text(3956)});
    EXPECT_EQ(namesAndNumbers(*book1), QStringList{QStringLiteral("Anna|0301")});
    EXPECT_EQ(mirror->EintragCount(), 3);
}

// booklimit 1 makes the telephone list one entry of three. The load still returns true, and book 1
// holds just that entry.
TEST_F(BookTransfer, ACutListingCountsAsALoad)
{
    startPhone(2);
    makeBooks();
    for (const char* n : {"Anna", "Bert", "Caro"})
        seed({n, "0301", "", "", "", ""});
    sim.command("booklimit 1");
    EXPECT_TRUE(link.phonebookLoad());
    EXPECT_EQ(namesAndNumbers(*book1), QStringList{QStringLiteral("Anna|0301")});
}

// Model 1 save-all while the telephone refuses its third add. The clear comes first, then Anna and
// Bert, then Caro is sent twice. After that the save stops without sending Dora and returns false.
TEST_F(BookTransfer, SaveAllOnAZadad30StopsAtTheRefusedThirdEntry)
{
    startPhone(1);
    makeBooks();
    seed({"Old", "0999", "", "", "", ""});
    // Both the telephone and the mirror start with Old, which the clear must remove from each.
    add(*mirror, QStringLiteral("Old"), QStringLiteral("0999"));
    // tempBook deletes the files of Add.dbf and reopens it, so the book starts empty.
    auto addBook = tempBook(QStringLiteral("Add.dbf"));
    for (const char* n : {"Anna", "Bert", "Caro", "Dora"})
        add(*addBook, QString::fromLatin1(n), QStringLiteral("0301"));
    sim.command("bookrefuse add 3");
    QList<int> progress;
    // The arguments are a progress callback, no deletions, the four additions, no updates, and 1
    // for a save of the whole book.
    EXPECT_FALSE(link.phonebookSave([&](int v) { progress << v; }, nullptr, addBook.get(), nullptr, 1));

    const auto r = sim.received();
    ASSERT_EQ(sim.commands(),
              (std::vector<std::string>{"ATNC", "ATNSAnna;0301", "ATNSBert;0301", "ATNSCaro;0301", "ATNSCaro;0301"}));
    // The pause of 2 time units (1.728 s) runs from the clear's send, but
    // the telephone notes each command when it reads it, which a loaded
    // machine may delay: the clear's time may come late, so the bound leaves
    // room below the pause.
    EXPECT_GE(r[1].ms - r[0].ms, 1500) << "the clear's pause of 2 time units";
    // The telephone and the mirror hold only what was accepted before the refusal.
    EXPECT_EQ(phoneBook(),
              (std::vector<PhoneBookEntry>{{"Anna", "0301", "", "", "", ""}, {"Bert", "0301", "", "", "", ""}}));
    EXPECT_EQ(namesAndNumbers(*mirror), (QStringList{QStringLiteral("Anna|0301"), QStringLiteral("Bert|0301")}));
    // Progress counts accepted entries out of four: 1/4 gives 25 and 2/4 gives 50. The refused
    // Caro adds no step.
    EXPECT_EQ(progress, (QList<int>{25, 50}));
    EXPECT_EQ(link.transferState(), 0);
}

// Model 2 saving changes while the telephone refuses the first delete. The delete of Old is sent
// twice, and the save fails before New is added, so the telephone keeps its one entry.
TEST_F(BookTransfer, AZadad40SaveWhoseFirstDeleteIsRefusedAddsNothing)
{
    startPhone(2);
    makeBooks();
    seed({"Old", "0999", "", "", "", ""});
    auto delBook = tempBook(QStringLiteral("Del.dbf"));
    auto addBook = tempBook(QStringLiteral("Add.dbf"));
    add(*delBook, QStringLiteral("Old"), QStringLiteral("0999"));
    add(*addBook, QStringLiteral("New"), QStringLiteral("0301"));
    sim.command("bookrefuse delete 1");
    EXPECT_FALSE(link.phonebookSave({}, delBook.get(), addBook.get(), nullptr, 0));
    EXPECT_EQ(sim.commands(), (std::vector<std::string>{"ATNCOld", "ATNCOld"}));
    EXPECT_EQ(phoneBook().size(), 1u);
}

// Model 2 saves one delete, one add and one update, sent in that order. Progress reports 30, 60
// and 90 for the three commands.
TEST_F(BookTransfer, AZadad40SaveDeletesAddsAndChangesAndKeepsTheMirrorInStep)
{
    startPhone(2);
    makeBooks();
    seed({"Old", "0999", "", "", "", ""});
    seed({"Anna", "0301", "", "", "", ""});
    add(*mirror, QStringLiteral("Old"), QStringLiteral("0999"));
    add(*mirror, QStringLiteral("Anna"), QStringLiteral("0301"));
    auto delBook = tempBook(QStringLiteral("Del.dbf"));
    auto addBook = tempBook(QStringLiteral("Add.dbf"));
    auto updateBook = tempBook(QStringLiteral("update.dbf"));
    add(*delBook, QStringLiteral("Old"), QStringLiteral("0999"));
    add(*addBook, QStringLiteral("New"), QStringLiteral("0302"), QStringLiteral("Weg 2"));
    add(*updateBook, QStringLiteral("Anna"), QStringLiteral("0309"), QStringLiteral("Weg 9"), QStringLiteral("12345"),
        QStringLiteral("Ort"), QStringLiteral("Chefin"));
    QList<int> progress;
    EXPECT_TRUE(link.phonebookSave([&](int v) { progress << v; }, delBook.get(), addBook.get(), updateBook.get(), 0));
    // The add carries all six fields separated by ';', with the empty ones left empty between
    // separators. The update names Anna and carries her new fields.
    EXPECT_EQ(sim.commands(),
              (std::vector<std::string>{"ATNCOld", "ATNSNew;0302;Weg 2;;;", "ATNUAnna;0309;Weg 9;12345;Ort;Chefin"}));
    EXPECT_EQ(progress, (QList<int>{30, 60, 90}));
    EXPECT_EQ(phoneBook(),
              (std::vector<PhoneBookEntry>{{"Anna", "0309", "Weg 9", "12345", "Ort", "Chefin"},
                                           {"New", "0302", "Weg 2", "", "", ""}}));
    // The mirror's entry of that name takes every field, the number too.
    auto anna = mirror->clsEintragByName(QStringLiteral("Anna"));
    ASSERT_TRUE(anna);
    EXPECT_EQ((QStringList{anna->Number(), anna->Adresse(), anna->PLZ(), anna->Ort(), anna->Description()}),
              (QStringList{"0309", "Weg 9", "12345", "Ort", "Chefin"}));
    // Old left the mirror and New joined it, so the mirror holds two entries.
    EXPECT_EQ(mirror->EintragCount(), 2);
    EXPECT_FALSE(mirror->clsEintragByName(QStringLiteral("Old")));
}

// For each model, the character that would split a field is taken out of the texts sent. That is
// ',' on model 0, ';' on models 1 and 2 (in the address as well), and '%' on model 4. The space
// after it stays, and a reload brings back the shortened text.
TEST_F(BookTransfer, SeparatorsInTextsNeverSplitAFieldOnAnyModel)
{
    const struct {
        int model;
        QString name, address;
        std::string sent; // the name as the telephone stored it
        QString reloaded; // the name after a reload
    } cases[] = {
        {0,
         QStringLiteral("M") + kUe + QStringLiteral("ller, Hans"),
         {},
         "M" + oem(kUe) + "ller Hans",
         QStringLiteral("M") + kUe + QStringLiteral("ller Hans")},
        {1, QStringLiteral("Bauer; Jo"), {}, "Bauer Jo", QStringLiteral("Bauer Jo")},
        {2, QStringLiteral("M") + kUe + QStringLiteral("ller; Hans"), QStringLiteral("Weg; 1"),
         "M" + oem(kUe) + "ller Hans", QStringLiteral("M") + kUe + QStringLiteral("ller Hans")},
        {4, QStringLiteral("50% Rabatt"), {}, "50 Rabatt", QStringLiteral("50 Rabatt")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.model);
        restartPhone(c.model);
        makeBooks();
        auto addBook = tempBook(QStringLiteral("Add.dbf"));
        add(*addBook, c.name, QStringLiteral("0301"), c.address);
        // A save-all of the single entry, so the telephone must then hold exactly that entry.
        EXPECT_TRUE(link.phonebookSave({}, nullptr, addBook.get(), nullptr, 1));
        const auto stored = phoneBook();
        ASSERT_EQ(stored.size(), 1u);
        EXPECT_EQ(stored[0].name, c.sent);
        EXPECT_EQ(stored[0].number, "0301");
        if (c.model == 2) {
            EXPECT_EQ(stored[0].address, "Weg 1");
        }
        // The mirror keeps the PC's own texts until the next load.
        EXPECT_EQ(namesAndNumbers(*mirror), namesAndNumbers(*addBook));
        // After a reload, book 1 takes the telephone's text with the separator removed.
        EXPECT_TRUE(link.phonebookLoad());
        EXPECT_EQ(namesAndNumbers(*book1), QStringList{c.reloaded + QStringLiteral("|0301")});
        // Add.dbf is closed so the next case's tempBook can delete and reopen it.
        addBook->DBClose();
        Phonebook::Phonebooks.reset();
        Phonebook::PhoneMirror.reset();
    }
}

// Model 3 is read only. A single add or delete returns 0, and a save of changes returns true, all
// without sending any command.
TEST_F(BookTransfer, TheZadad20IsOnlyRead)
{
    startPhone(3);
    makeBooks();
    auto addBook = tempBook(QStringLiteral("Add.dbf"));
    add(*addBook, QStringLiteral("Anna"), QStringLiteral("0301"));
    auto entry = addBook->clsEintragGetFirst();
    ASSERT_TRUE(entry);
    EXPECT_EQ(link.entryAdd(*entry), 0);
    EXPECT_EQ(link.entryDelete(*entry), 0);
    EXPECT_TRUE(sim.commands().empty());
    // A save of changes sends nothing and succeeds.
    auto delBook = tempBook(QStringLiteral("Del.dbf"));
    add(*delBook, QStringLiteral("Old"), QStringLiteral("0999"));
    EXPECT_TRUE(link.phonebookSave({}, delBook.get(), addBook.get(), nullptr, 0));
    EXPECT_TRUE(sim.commands().empty());
}

// A load that does not end whole leaves both books as they were: the next
// save-all would otherwise empty the telephone and write back only the part
// that came.
TEST_F(BookTransfer, ALoadCutByTheProgramsEndOrAHangUpLeavesBothBooksAndFails)
{
    // Each case cuts a listing of ten entries, sent 150 ms apart, once the link has counted four
    // lines. The cut is either the program's end or a hang-up.
    const struct {
        const char* name;
        int model;
        Cut cut;
    } cases[] = {
        {"Zadad 30, the program's end", 1, Cut::ProgramEnd},
        {"Zadad 22, the program's end", 4, Cut::ProgramEnd},
        {"Zadad 30, the line hangs up", 1, Cut::HangUp},
        {"Zadad 40, the line hangs up", 2, Cut::HangUp},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        prompt.calls.clear();
        restartPhone(c.model);
        makeKeptBooks();
        // Changed() is read before the load so the test can show that a cut load leaves it alone
        // instead of marking a clean load.
        const int changedBefore = book1->Changed();
        for (int i = 1; i <= 10; ++i)
            seed({"Name" + std::to_string(i), "0400" + std::to_string(i), "", "", "", ""});
        sim.command("gap 150");
        // atMoment runs cutNow as soon as the link has counted four lines, while phonebookLoad is
        // still running.
        atMoment([this] { return link.lineCount() >= 4; }, [this, &c] { cutNow(c.cut); });
        QElapsedTimer t;
        t.start();
        EXPECT_FALSE(link.phonebookLoad());
        // 2.4 s is below the 2.592 s of the three time units the load otherwise waits after the
        // last line.
        EXPECT_LT(t.elapsed(), 2400) << "no wait for the rest of the listing";

        expectKeptBooks();
        EXPECT_EQ(book1->Changed(), changedBefore) << "not marked as a clean load";
        EXPECT_EQ(link.transferState(), 0);
        // The program's end shows no message and leaves the telephone's ten entries in place. A
        // hang-up shows 2000 alone.
        if (c.cut == Cut::ProgramEnd) {
            EXPECT_TRUE(messages().isEmpty()) << messages().join(QLatin1Char('|')).toStdString();
            // The telephone's own book is untouched, and nothing was asked twice.
            EXPECT_EQ(phoneBook().size(), 10u);
            auto commands = sim.commands();
            // Sorting puts equal commands next to each other, so adjacent_find finding no pair
            // shows that each command was sent only once.
            std::sort(commands.begin(), commands.end());
            EXPECT_EQ(std::adjacent_find(commands.begin(), commands.end()), commands.end());
        } else {
            EXPECT_EQ(messages(), QStringList{text(2000)});
        }
        Phonebook::Phonebooks.reset();
        Phonebook::PhoneMirror.reset();
    }
}

// The program's end (the close box, SIGTERM) while the telephone has not
// yet confirmed an entry: the save runs to its end, each command within its
// own time limit, sends nothing twice, and the telephone holds the whole
// book; the settings note the save only while it runs.
TEST_F(BookTransfer, ASaveTheProgramsEndComesUponRunsToItsEnd)
{
    // Each case cuts the save when its second add is sent, with every confirmation 700 ms late.
    // The rest is still sent once each and in order.
    const struct {
        const char* name;
        int model;
        int saveAll;
        std::string cutAt;
        std::vector<std::string> sent;
    } cases[] = {
        {"Zadad 30, the whole book",
         1,
         1,
         "ATNSBert;0302",
         {"ATNC", "ATNSAnna;0301", "ATNSBert;0302", "ATNSCaro;0303"}},
        {"Zadad 40, the changes",
         2,
         0,
         "ATNSBert;0302;;;;",
         {"ATNCOld", "ATNSAnna;0301;;;;", "ATNSBert;0302;;;;", "ATNSCaro;0303;;;;"}},
    };
    // Checks whether the settings file holds PhonebookSaveRunning under Setup. The key must be
    // present while the save runs and gone after it.
    const auto noted = [] {
        return mirla::ini::hasKey(::Settings().SettingsFile, QStringLiteral("Setup"),
                                  QStringLiteral("PhonebookSaveRunning"));
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        restartPhone(c.model);
        makeBooks();
        // The mirror starts with only Old, as the telephone does, so after the save it must match
        // the add book exactly.
        mirror->EintragRemoveAll();
        seed({"Old", "0999", "", "", "", ""});
        add(*mirror, QStringLiteral("Old"), QStringLiteral("0999"));
        auto delBook = tempBook(QStringLiteral("Del.dbf"));
        auto addBook = tempBook(QStringLiteral("Add.dbf"));
        if (c.saveAll == 0)
            add(*delBook, QStringLiteral("Old"), QStringLiteral("0999"));
        for (const char* n : {"Anna", "Bert", "Caro"})
            add(*addBook, QString::fromLatin1(n), QStringLiteral("030") + QString::number(n[0] - 'A' + 1));
        // The telephone confirms each command late.
        sim.command("delay 700");
        bool notedWhileSaving = false;
        // When the last command received equals the case's cutAt, the key is checked first and
        // then the program's end is signalled.
        atMoment([this, &c] { return lastCommand() == c.cutAt; },
                 [this, &notedWhileSaving, &noted] {
                     notedWhileSaving = noted();
                     cutNow(Cut::ProgramEnd);
                 });
        // The save still returns true even though the end came during it.
        EXPECT_TRUE(link.phonebookSave({}, delBook.get(), addBook.get(), nullptr, c.saveAll));
        // Time for a command sent again to arrive.
        waitUntil(linkNow(), 1.5, {});
        EXPECT_EQ(sim.commands(), c.sent);
        EXPECT_EQ(phoneBook(),
                  (std::vector<PhoneBookEntry>{{"Anna", "0301", "", "", "", ""},
                                               {"Bert", "0302", "", "", "", ""},
                                               {"Caro", "0303", "", "", "", ""}}));
        EXPECT_EQ(namesAndNumbers(*mirror), namesAndNumbers(*addBook));
        EXPECT_TRUE(messages().isEmpty());
        EXPECT_EQ(link.transferState(), 0);
        // saveFailedAtEnd stays false, so no failed save is recorded for later.
        EXPECT_FALSE(link.saveFailedAtEnd());
        EXPECT_TRUE(notedWhileSaving);
        EXPECT_FALSE(noted());
        delBook->DBClose();
        addBook->DBClose();
        Phonebook::Phonebooks.reset();
        Phonebook::PhoneMirror.reset();
    }
    // The next start has nothing to tell.
    QObject status;
    // The link is handed its status object and port again, as at a start, and this must produce no
    // message.
    link.setLinkObjects(&status, &port);
    EXPECT_TRUE(messages().isEmpty());
}

// The simulated telephone hands over everything it lists, however little
// the terminal takes at a time: a full book of each model arrives whole.
TEST_F(BookTransfer, AFullBookOfEveryModelArrivesWhole)
{
    // Each model gets its full size: 150 entries on models 0, 1 and 3, 40 on model 4, and 600 on
    // model 2 with every field filled. Each book must arrive complete and in seed order.
    const struct {
        const char* name;
        int model;
        int entries;
    } cases[] = {
        {"Zadad 30 old firmware", 0, 150},
        {"Zadad 30", 1, 150},
        {"Zadad 40", 2, 600},
        {"Zadad 20", 3, 150},
        {"Zadad 22", 4, 40},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        restartPhone(c.model);
        makeBooks();
        QStringList expected;
        for (int i = 1; i <= c.entries; ++i) {
            // Counting from 1001 keeps every name unique and the same length. For example, i = 1
            // gives "Eintrag 1001" with number 03011001.
            const std::string n = std::to_string(1000 + i);
            if (c.model == 2)
                seed({"Eintrag " + n, "0301" + n, "Lange Strasse " + n, "1" + n, "Musterstadt an der Spree",
                      "Notiz zu " + n});
            else
                seed({"Eintrag " + n, "0301" + n, "", "", "", ""});
            expected << QString::fromStdString("Eintrag " + n + "|0301" + n);
        }
        EXPECT_TRUE(link.phonebookLoad());
        EXPECT_EQ(namesAndNumbers(*book1), expected);
        EXPECT_EQ(namesAndNumbers(*mirror), expected);
        if (c.model == 2) {
            // Model 2's last entry, 1000 + 600 = 1600, shows that the end of the listing and its
            // long text fields came through.
            auto last = book1->clsEintragByName(QStringLiteral("Eintrag 1600"));
            ASSERT_TRUE(last);
            EXPECT_EQ(last->Description().toStdString(), "Notiz zu 1600");
            EXPECT_EQ(last->Ort().toStdString(), "Musterstadt an der Spree");
        }
        Phonebook::Phonebooks.reset();
        Phonebook::PhoneMirror.reset();
    }
}

} // namespace
} // namespace mirla::phonelink::test
