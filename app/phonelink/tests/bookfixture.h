// The telephone link with real phonebooks: phonebook 1 and the telephone's
// mirror on tables of the table store in the program folder's "Data", the
// call handling's own translators feeding them, the simulated telephone on
// its terminal, and helpers to seed and read the telephone's phonebook.
#pragma once

#include "fixture.h"

#include <calls/callhandling.h>
#include <common/codec.h>
#include <common/numbers.h>
#include <common/pdb.h>
#include <common/testing/dbftable.h>
#include <environment.h>
#include <phonesim/phonesim_core.h>
#include <phonebook/tests/support.h>
#include <phonebooks.h>

#include <QDir>

#include <sstream>

namespace mirla::phonelink::test {

// One entry as the telephone holds it (texts as OEM bytes on models 0-3).
struct PhoneBookEntry {
    std::string name, number, address, postcode, city, description;
    bool operator==(const PhoneBookEntry&) const = default;
};

inline std::ostream& operator<<(std::ostream& os, const PhoneBookEntry& e)
{
    return os << "{" << e.name << "|" << e.number << "|" << e.address << "|" << e.postcode << "|" << e.city << "|"
              << e.description << "}";
}

class BookLink : public LinkWithPhone {
protected:
    void SetUp() override
    {
        LinkWithPhone::SetUp();
        ASSERT_TRUE(pbtest::UseTablesIn(folder));
        mirla::Services().callHandling = &mirla::calls::ServiceImpl();
        mirla::Services().phonebooks = &Phonebook::ServiceImpl();
        mirla::Services().phoneLink = &link;
        Num_module::RefusedEntries() = 0;
    }
    void TearDown() override
    {
        poll.stop();
        link.disconnect();
        sim.stop();
        Phonebook::Phonebooks.reset();
        Phonebook::PhoneMirror.reset();
        mirla::pdb::Exit();
        Phonebook::ResetEnvironment();
        LinkWithPhone::TearDown();
    }

    // Phonebook 1 and the mirror as start-up makes them, opened.
    void makeBooks()
    {
        Phonebook::Phonebooks = std::make_shared<colPhonebook>();
        book1 = Phonebook::Phonebooks->Add(QStringLiteral("Telefon"), QStringLiteral("PhbZadad.dbf"), QString());
        book1->IsZadadPhb = 1;
        ASSERT_EQ(book1->DBOpen(-1), 0);
        Phonebook::PhoneMirror = std::make_shared<clsPhonebook>();
        Phonebook::PhoneMirror->Name(QStringLiteral("InZadad"));
        Phonebook::PhoneMirror->FileName(QStringLiteral("PhbInZadad.dbf"));
        Phonebook::PhoneMirror->IsZadadPhb = 1;
        ASSERT_EQ(Phonebook::PhoneMirror->DBOpen(-1), 0);
        mirror = Phonebook::PhoneMirror;
    }
    // Phonebook 1 ("Kept") and the mirror ("Kept", "Also kept") as a load
    // that fails must leave them.
    void makeKeptBooks()
    {
        makeBooks();
        book1->EintragRemoveAll();
        mirror->EintragRemoveAll();
        add(*book1, QStringLiteral("Kept"), QStringLiteral("0301"));
        add(*mirror, QStringLiteral("Kept"), QStringLiteral("0301"));
        add(*mirror, QStringLiteral("Also kept"), QStringLiteral("0302"));
    }
    // Both hold just that, as the books and an independent reader see them.
    void expectKeptBooks() const
    {
        const QStringList one{QStringLiteral("Kept|0301")};
        const QStringList two{QStringLiteral("Kept|0301"), QStringLiteral("Also kept|0302")};
        EXPECT_EQ(namesAndNumbers(*book1), one);
        EXPECT_EQ(namesAndNumbers(*mirror), two);
        EXPECT_EQ(tableRows(QStringLiteral("PhbZadad.dbf")), one);
        EXPECT_EQ(tableRows(QStringLiteral("PhbInZadad.dbf")), two);
    }
    // A telephone book of its own (not in the list), opened and empty.
    std::shared_ptr<clsPhonebook> tempBook(const QString& file)
    {
        auto b = std::make_shared<clsPhonebook>();
        b->FileName(file);
        b->IsZadadPhb = 1;
        b->DeleteDBFiles(0);
        EXPECT_EQ(b->DBOpen(-1), 0);
        return b;
    }
    static void add(clsPhonebook& book, const QString& name, const QString& number, const QString& address = {},
                    const QString& postcode = {}, const QString& city = {}, const QString& description = {})
    {
        ASSERT_EQ(book.EintragAdd(name, address, postcode, city, description, number, {}, {}, {}), -1);
    }

    // name|number of every entry of a book, in table order.
    static QStringList namesAndNumbers(clsPhonebook& book)
    {
        QStringList out;
        for (auto e = book.clsEintragGetFirst(); e; e = book.clsEintragGetNext())
            out << e->Name() + QLatin1Char('|') + e->Number();
        return out;
    }
    // The same as an independent dBASE reader sees the book's table.
    QStringList tableRows(const QString& file) const
    {
        const auto t = mirla::testing::readDbfTable(folder + QStringLiteral("Data/") + file);
        EXPECT_TRUE(t.error.isEmpty()) << t.error.toStdString();
        QStringList out;
        for (int i = 0; i < t.records.size(); ++i)
            out << t.field(i, "NAME") + QLatin1Char('|') + t.field(i, "NUMMER1");
        return out;
    }

    void seed(const PhoneBookEntry& e)
    {
        const std::string joined =
            e.name + "\t" + e.number + "\t" + e.address + "\t" + e.postcode + "\t" + e.city + "\t" + e.description;
        static const char* d = "0123456789abcdef";
        std::string hex;
        for (unsigned char c : joined) {
            hex += d[c >> 4];
            hex += d[c & 15];
        }
        ASSERT_EQ(sim.command("bookadd " + hex), "OK");
    }
    std::vector<PhoneBookEntry> phoneBook() const
    {
        std::vector<PhoneBookEntry> out;
        const std::string a = sim.command("book");
        if (a.rfind("OK", 0) != 0)
            return out;
        std::istringstream in(a.substr(2));
        std::size_t count = 0;
        in >> count;
        std::string hex;
        while (in >> hex) {
            std::string bytes;
            for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
                bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
            const phonesim::Core::BookEntry e = phonesim::BookEntryOfRecord(bytes);
            out.push_back({e.name, e.number, e.address, e.postcode, e.city, e.description});
        }
        EXPECT_EQ(out.size(), count);
        return out;
    }
    // Milliseconds at which the telephone received the first command equal
    // to `command` at or after index `from`; -1 when none.
    static long at(const std::vector<PhoneSim::Received>& r, const std::string& command, std::size_t from = 0)
    {
        for (std::size_t i = from; i < r.size(); ++i)
            if (r[i].command == command)
                return r[i].ms;
        return -1;
    }

    std::shared_ptr<clsPhonebook> book1;
    std::shared_ptr<clsPhonebook> mirror;
};

// "ü" as the telephone's code page has it.
inline std::string oem(const QString& text)
{
    const QByteArray b = mirla::codec::toOem(text);
    return std::string(b.constData(), static_cast<std::size_t>(b.size()));
}

} // namespace mirla::phonelink::test
