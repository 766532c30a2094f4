// The telephone link where a write fails, the program ends or the line goes
// away in the middle of a transfer, against the simulated telephone, with
// the books read back by an independent dBASE reader.
#include "bookfixture.h"
#include "filelimit.h"
#include "linkwait.h"

#include <QDir>
#include <QFile>

namespace mirla::phonelink::test {
namespace {

class LinkFaults : public BookLink {
protected:
    bool saveNoted() const
    {
        return mirla::ini::hasKey(::Settings().SettingsFile, QStringLiteral("Setup"),
                                  QStringLiteral("PhonebookSaveRunning"));
    }
    QStringList leftInData() const
    {
        return QDir(folder + QStringLiteral("Data")).entryList({QStringLiteral("~*")}, QDir::Files);
    }
    void seedBook(int entries)
    {
        for (int i = 1; i <= entries; ++i) {
            const std::string n = std::to_string(1000 + i);
            seed({"Eintrag " + n, "0301" + n, "Lange Strasse " + n, "1" + n, "Musterstadt", "Notiz zu " + n});
        }
    }
};

// A load whose tables cannot be written is a failed load: both books as they
// were, the user told which file, and no save into the telephone starts from
// them until a load succeeds.
TEST_F(LinkFaults, ALoadWhoseWritesFailLeavesBothBooksAndStartsNoSave)
{
    const struct {
        const char* name;
        rlim_t limit;
    } cases[] = {
        {"no room for a new table", 256},
        {"room for a part of the listing", 24 * 1024},
    };
    startPhone(2);
    seedBook(200);
    int wizards = 0;
    link.setWizard([&wizards] {
        ++wizards;
        return true;
    });
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        prompt.calls.clear();
        makeKeptBooks();
        book1->Changed(1);
        bool loaded = true;
        {
            const FileSizeLimit limit(c.limit);
            ASSERT_TRUE(limit.ok());
            loaded = link.phonebookLoad();
        }
        EXPECT_FALSE(loaded);
        ASSERT_EQ(messages().size(), 1) << messages().join(QLatin1Char('|')).toStdString();
        EXPECT_TRUE(messages()[0].startsWith(text(1335))) << messages()[0].toStdString();
        EXPECT_TRUE(messages()[0].contains(QStringLiteral("Data/PhbInZadad.dbf"))) << "the table first written";
        expectKeptBooks();
        EXPECT_EQ(book1->Changed(), 1) << "not marked as a clean load";
        EXPECT_EQ(link.transferState(), 0);
        EXPECT_TRUE(leftInData().isEmpty()) << leftInData().join(QLatin1Char(' ')).toStdString();

        EXPECT_FALSE(link.wizardNow());
        EXPECT_EQ(wizards, 0);
        EXPECT_EQ(messages().last(), text(1336));
        EXPECT_EQ(phoneBook().size(), 200u);
        Phonebook::Phonebooks.reset();
        Phonebook::PhoneMirror.reset();
    }
    // With room on the disk the load is whole, and a save may start again. A
    // new table that a power cut left behind half written is no obstacle.
    prompt.calls.clear();
    makeBooks();
    {
        QFile left(folder + QStringLiteral("Data/~PhbZadad.dbf"));
        ASSERT_TRUE(left.open(QIODevice::WriteOnly));
        left.write("\x03half a table");
    }
    EXPECT_TRUE(link.phonebookLoad());
    EXPECT_EQ(tableRows(QStringLiteral("PhbZadad.dbf")).size(), 200);
    EXPECT_EQ(tableRows(QStringLiteral("PhbInZadad.dbf")).size(), 200);
    EXPECT_EQ(book1->Changed(), 0);
    const auto t = mirla::testing::readDbfTable(folder + QStringLiteral("Data/PhbZadad.dbf"));
    ASSERT_EQ(t.records.size(), 200);
    EXPECT_EQ(t.field(199, "DESC"), QStringLiteral("Notiz zu 1200"));
    EXPECT_EQ(t.field(199, "CHANGED"), QStringLiteral("N"));
    EXPECT_TRUE(link.wizardNow());
    EXPECT_EQ(wizards, 1);
    EXPECT_TRUE(messages().isEmpty()) << messages().join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(leftInData().isEmpty());
    link.setWizard({});
}

// A save that fails once the program's end has come is not told then (the
// end would close the box unread): the next start tells it, once.
TEST_F(LinkFaults, ASaveThatFailsDuringTheEndIsToldAtTheNextStart)
{
    startPhone(1);
    makeBooks();
    auto addBook = tempBook(QStringLiteral("Add.dbf"));
    for (int i = 10; i < 20; ++i)
        add(*addBook, QStringLiteral("Neu") + QString::number(i), QStringLiteral("0302") + QString::number(i));
    sim.command("bookrefuse add 6");
    atMoment([this] { return lastCommand() == "ATNC"; }, [this] { cutNow(Cut::ProgramEnd); });
    EXPECT_FALSE(link.phonebookSave({}, nullptr, addBook.get(), nullptr, 1));
    EXPECT_TRUE(link.saveFailedAtEnd());
    EXPECT_TRUE(messages().isEmpty());
    EXPECT_EQ(phoneBook().size(), 5u);
    EXPECT_TRUE(saveNoted());

    QObject status;
    link.setLinkObjects(&status, &port);
    EXPECT_EQ(messages(), QStringList{text(1337)});
    EXPECT_FALSE(saveNoted());
    link.setLinkObjects(&status, &port);
    EXPECT_EQ(messages().size(), 1) << "told once";

    // A save that fails outside the end is the wizard's to tell, at once.
    prompt.calls.clear();
    sim.command("bookrefuse add 1");
    EXPECT_FALSE(link.phonebookSave({}, nullptr, addBook.get(), nullptr, 1));
    EXPECT_FALSE(link.saveFailedAtEnd());
    EXPECT_FALSE(saveNoted());
}

// A save whose step the telephone took but the mirror refused (its record
// of the telephone's book could not be written) stops there as a failed
// save naming the mirror's table, and leaves the mirror as it was; since
// the mirror no longer stands for the telephone, only a save of the whole
// phonebook may follow, and one that empties both brings them in step.
TEST_F(LinkFaults, AStepTheMirrorRefusesFailsTheSaveAndOnlyAWholeSaveMayFollow)
{
    startPhone(2);
    const struct {
        const char* name;
        int del, add, update;  // the one step of the save
        int recordsBelowLimit; // mirror records whose bytes may be written
    } cases[] = {
        {"the deletion", 1, 0, 0, 0},
        {"the addition", 0, 1, 0, 2},
        {"the change", 0, 0, 1, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        sim.command("bookclear");
        seed({"Old", "0999", "", "", "", ""});
        seed({"Anna", "0301", "", "", "", ""});
        makeBooks();
        mirror->EintragRemoveAll();
        add(*mirror, QStringLiteral("Old"), QStringLiteral("0999"));
        add(*mirror, QStringLiteral("Anna"), QStringLiteral("0301"));
        auto delBook = tempBook(QStringLiteral("Del.dbf"));
        auto addBook = tempBook(QStringLiteral("Add.dbf"));
        auto updateBook = tempBook(QStringLiteral("update.dbf"));
        if (c.del)
            add(*delBook, QStringLiteral("Old"), QStringLiteral("0999"));
        if (c.add)
            add(*addBook, QStringLiteral("New"), QStringLiteral("0302"));
        if (c.update)
            add(*updateBook, QStringLiteral("Anna"), QStringLiteral("0309"));
        const QStringList before = tableRows(QStringLiteral("PhbInZadad.dbf"));
        const QByteArray head = file(QStringLiteral("Data/PhbInZadad.dbf")).left(12);
        ASSERT_EQ(head.size(), 12);
        const auto le16 = [&head](int at) { return quint8(head[at]) | quint8(head[at + 1]) << 8; };
        EXPECT_FALSE(link.mirrorOutOfStep());
        prompt.calls.clear();
        bool saved = true;
        {
            // No byte of the mirror's table past its first records may be
            // written, as on a failing disk.
            const FileSizeLimit limit(static_cast<rlim_t>(le16(8) + c.recordsBelowLimit * le16(10)));
            ASSERT_TRUE(limit.ok());
            saved = link.phonebookSave({}, delBook.get(), addBook.get(), updateBook.get(), 0);
        }
        EXPECT_FALSE(saved);
        EXPECT_EQ(link.mirrorRefused(), mirror->TablePath());
        EXPECT_TRUE(link.mirrorOutOfStep());
        EXPECT_EQ(tableRows(QStringLiteral("PhbInZadad.dbf")), before);
        EXPECT_EQ(phoneBook().size(), c.del ? 1u : 2u + c.add) << "the telephone took the step";

        // A save of the whole phonebook empties both and writes both whole.
        auto all = tempBook(QStringLiteral("Add.dbf"));
        add(*all, QStringLiteral("Anna"), QStringLiteral("0309"));
        add(*all, QStringLiteral("New"), QStringLiteral("0302"));
        EXPECT_TRUE(link.phonebookSave({}, nullptr, all.get(), nullptr, 1));
        EXPECT_TRUE(link.mirrorRefused().isEmpty());
        EXPECT_FALSE(link.mirrorOutOfStep());
        EXPECT_EQ(phoneBook(),
                  (std::vector<PhoneBookEntry>{{"Anna", "0309", "", "", "", ""}, {"New", "0302", "", "", "", ""}}));
        EXPECT_EQ(tableRows(QStringLiteral("PhbInZadad.dbf")),
                  (QStringList{QStringLiteral("Anna|0309"), QStringLiteral("New|0302")}));
        Phonebook::Phonebooks.reset();
        Phonebook::PhoneMirror.reset();
    }
}

// On the Zadad 22 the call reporting goes back on ("ATQ0") after every
// transfer the program's end cuts: the telephone would show no call until
// the next keep-alive.
TEST_F(LinkFaults, Zadad22TransfersCutByTheEndSwitchTheReportingBackOn)
{
    const auto listed = [this] { return link.lineCount() >= 4; };
    const struct {
        const char* name;
        std::function<bool()> cutAt;
        std::function<bool()> run;
        const char* first; // the transfer's first command
    } cases[] = {
        {"phonebook load", listed, [this] { return link.phonebookLoad(); }, "AT"},
        {"configuration read", listed, [this] { return link.konfigGet(); }, "AT"},
        {"configuration send", [this] { return lastCommand() == "ATSP8=15"; },
         [this] { return link.konfigSet(2, 0) == 1; }, "ATQ1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        restartPhone(4);
        makeBooks();
        for (const char* n : {"Anna", "Bert", "Caro", "Dora", "Emil", "Fritz"})
            seed({n, "0301", "", "", "", ""});
        two->intGebühreneinheit(15);
        two->strZielwahl(7, QStringLiteral("0307"));
        sim.command("gap 150");
        sim.command("delay 700");
        atMoment(c.cutAt, [this] { cutNow(Cut::ProgramEnd); });
        EXPECT_FALSE(c.run());
        // Time for a late command to arrive.
        waitUntil(linkNow(), 1.5, {});
        const auto commands = sim.commands();
        ASSERT_FALSE(commands.empty());
        EXPECT_EQ(commands.front(), c.first);
        EXPECT_EQ(commands.back(), "ATQ0");
        EXPECT_TRUE(messages().isEmpty()) << messages().join(QLatin1Char('|')).toStdString();
        Phonebook::Phonebooks.reset();
        Phonebook::PhoneMirror.reset();
    }
}

// A line that hangs up during a configuration send is told once, as during
// a phonebook load or save: the closing "AT" and reporting command of the
// failure path do not tell it again.
TEST_F(LinkFaults, AHangUpDuringAConfigurationSendIsToldOnce)
{
    for (int model : {1, 4}) {
        SCOPED_TRACE(model);
        prompt.calls.clear();
        restartPhone(model);
        two->intGebühreneinheit(15);
        two->strZielwahl(7, QStringLiteral("0307"));
        two->strMSN(1, QStringLiteral("111"));
        sim.command("delay 300");
        const std::string at = model == 4 ? "ATSP8=15" : "ATPSZIEL_7,0307";
        atMoment([this, at] { return lastCommand() == at; }, [this] { cutNow(Cut::HangUp); });
        // Configuration 1 holds configuration 2; the telephone did not get it.
        EXPECT_EQ(link.konfigSet(2, 0), 2);
        EXPECT_EQ(messages(), QStringList{text(2000)});
        EXPECT_FALSE(link.connected());
        EXPECT_EQ(link.transferState(), 0);
    }
}

} // namespace
} // namespace mirla::phonelink::test
