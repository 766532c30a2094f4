// The call log with its real neighbours: MSN names from the program's
// configuration set, partner names from the phonebooks.
#include "support.h"

#include "common/pdb.h"
#include "phonebooks.h"

#include "config/colconfig.h"
#include "common/services.h"

namespace mirla::calllog::test {
namespace {

using namespace modEZGDB;

TEST_F(CallLogTest, ListsShowNamesFromTheConfigurationAndThePhonebooks)
{
    // Replaces the fixture's environment with one that sets only currentCall, so MSN names and
    // partner names can no longer come from the fixture's msnName and nameForNumber.
    Environment env;
    env.currentCall = [this] { return call; };
    SetEnvironment(env);

    MemoryCallList list;
    EZGListFilter filter;
    SEZGDB_Open();
    ASSERT_TRUE(IsOpen());
    addCall(day(2026, 12, 10, 9), 1, "5550001", "4711");
    addCall(day(2026, 12, 10, 10), 2, "0307777", "");

    // Without configurations: the MSN itself, "Unbekannt" for none.
    SEZGDisplayInList(day(2026, 12, 10), day(2026, 12, 10), 6, filter, list);
    // Rows come newest first: row 0 is the 10:00 call with an empty MSN, and row 1 is the 09:00
    // call on MSN 4711.
    ASSERT_EQ(list.rowCount(), 2);
    EXPECT_EQ(list.row(0).subItem(1), modLanguage::GetLangString(5160));
    EXPECT_EQ(list.row(1).subItem(1), QStringLiteral("4711"));

    // With a configuration naming slot 1 of MSN 4711 "Büro", that MSN should show its text instead
    // of the bare number.
    Configs = std::make_unique<colConfig>();
    clsConfig* first = Configs->Add(QStringLiteral("Telefon"), QStringLiteral("KonfMirla"));
    first->strMSN(1, QStringLiteral("4711"));
    first->strMSNText(1, QStringLiteral("Büro"));

    mirla::pdb::SetLibraryFolder(QStringLiteral(MIRLA_BIN_DIR));
    QDir().mkdir(folder + QStringLiteral("Data"));
    // The trailing slash matters because the phonebook's file name is joined directly onto this
    // path.
    Phonebook::DataPath = folder + QStringLiteral("Data/");
    Phonebook::Phonebooks = std::make_shared<colPhonebook>();
    auto book = Phonebook::Phonebooks->Add(QStringLiteral("Privat"), QStringLiteral("Privat.dbf"), {});
    ASSERT_EQ(book->DBOpen(-1), 0);
    // The entry holds 0895550001 and the call holds 5550001, with the fixture's Vorwahl 089, so
    // the lookup must match across the area code for row 1 to show Anna.
    book->EintragAdd(QStringLiteral("Anna"), {}, {}, {}, {}, QStringLiteral("0895550001"), {}, {}, {});
    mirla::Services().phonebooks = &Phonebook::ServiceImpl();

    SEZGDisplayInList(day(2026, 12, 10), day(2026, 12, 10), 6 | 8, filter, list);
    ASSERT_EQ(list.rowCount(), 2);
    EXPECT_EQ(list.row(1).subItem(1), QStringLiteral("Büro"));
    EXPECT_EQ(list.row(1).subItem(3), QStringLiteral("Anna"));
    EXPECT_EQ(list.row(0).subItem(3), QStringLiteral("0307777"));

    SEZGDisplayNeueAnrufe(day(2026, 12, 1), day(2026, 12, 10), list);
    EXPECT_EQ(list.rowCount(), 0); // state 16: answered, no recording

    // Clears the service pointer before the book is closed and the phonebooks are freed, so
    // nothing is left pointing at them.
    mirla::Services().phonebooks = nullptr;
    book->DBClose();
    Phonebook::Phonebooks.reset();
    Configs.reset();
}

} // namespace
} // namespace mirla::calllog::test
