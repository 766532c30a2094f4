// Owner lookups end to end through the real dirquery.so stand-in: program
// recognition from files dated with touch -d, unknown callers recorded in
// NEW and renamed by one result per timer tick, error records, a missing
// library.
#include "moddirquery.h"

#include "support.h"

#include "common/formatservice.h"
#include "common/testing/fakeservices.h"

#include <QDate>
#include <QProcess>

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

class Dirquery : public pbtest::PhonebookFixture {
protected:
    void SetUp() override
    {
        PhonebookFixture::SetUp();
        ::unsetenv("MIRLA_DIRQUERY_FILE");
        // The library is loaded from this folder; the missing-library test points it at an empty
        // one instead.
        modDirquery::SetLibraryFolder(QStringLiteral(MIRLA_BIN_DIR));
        // Both flags are reset here because DINFO_Init sets them, and a value left by an earlier
        // test would otherwise carry over.
        modDirquery::DInfoVersion = 0;
        modDirquery::DInfoActive = 0;
        modDirquery::InstallHooks();
        mirla::Services().phonebooks = &Phonebook::ServiceImpl();
        mirla::Services().mainWindow = &main;
        Settings().TransAuto = 1;
        user = openBook(QStringLiteral("User.dbf"), PDB_TYPE_PHB_LIST);
        fresh = openBook(QStringLiteral("PhbNew.dbf"), PDB_TYPE_PHB_LIST, 0, QStringLiteral("NEW"));
        // The program and its dirquery.txt both live in cd/, so openLink only has to date the
        // program and write the records.
        QDir(folder).mkdir(QStringLiteral("cd"));
        exe = folder + QStringLiteral("cd/ktel32.exe");
    }
    void TearDown() override
    {
        // Closes the link before the service pointers and hooks it was set up with are cleared.
        modDirquery::DINFO_Exit();
        mirla::Services().phonebooks = nullptr;
        mirla::Services().mainWindow = nullptr;
        Phonebook::ServiceImpl().dinfoVersionHook = nullptr;
        Phonebook::ServiceImpl().dinfoAddNumberHook = nullptr;
        PhonebookFixture::TearDown();
    }

    // Recognition goes by file date, so touch -d creates the file if needed and sets its
    // modification time. An ASSERT failing here returns only from this helper, not from the test.
    static void touch(const QString& path, const char* date)
    {
        QProcess p;
        p.start(QStringLiteral("touch"), {QStringLiteral("-d"), QString::fromLatin1(date), path});
        ASSERT_TRUE(p.waitForFinished(10000));
        ASSERT_EQ(p.exitCode(), 0);
    }

    // Klicktel 98 recognised, its records in dirquery.txt beside it.
    void openLink(const QByteArray& records)
    {
        // 1998-01-10 is after the 1997-12-20 limit in the recognition table, so the program is
        // taken as Klicktel 98, code 3.
        touch(exe, "1998-01-10 12:00");
        pbtest::writeAll(folder + QStringLiteral("cd/dirquery.txt"), records);
        Settings().DInfoPath = exe;
        modDirquery::DINFO_Init();
        ASSERT_EQ(modDirquery::DInfoVersion, 3);
        // -1 marks the link as open; DINFO_Exit sets it back to 0.
        ASSERT_EQ(modDirquery::DInfoActive, -1);
    }

    // Returns what the books show for the number. For an unknown caller this is the number itself
    // until a result renames the NEW entry. The tip and announcement outputs are dropped.
    QString caller(const QString& number)
    {
        QString tip, ann;
        return Phonebook::Phonebooks->TranslateNumber(number, 0, 1, tip, ann);
    }
    QString nameIn(const std::shared_ptr<clsPhonebook>& book, const char* number)
    {
        auto e = book->clsEintragByNumber(QString::fromLatin1(number));
        return e ? e->Name() : QStringLiteral("<none>");
    }

    mirla::testing::FakeMainWindow main;
    std::shared_ptr<clsPhonebook> user, fresh;
    QString exe;
};

TEST_F(Dirquery, ProgramsAreRecognisedByNameAndFileDate)
{
    struct Case {
        const char* file;
        const char* date; // nullptr: no file
        int code;
        const char* description; // followed by the date unless empty or "not found"
    };
    const Case cases[] = {
        {"DINFOWIN.EXE", "1996-03-03 23:30", 1, "D-Info 3.0, "},
        {"dinfowin.exe", "1996-03-04 00:30", 0, "D-Info 2.0, "},
        {"Dinfo32.exe", "1997-07-29 08:00", 2, "D-Info 97 , "},
        {"dinfo32.exe", "1997-07-28 08:00", 0, "D-Info 97 falsche Version , "},
        {"KTEL32.EXE", "1998-01-10 08:00", 3, "Klicktel 98 , "},
        {"ktel32.exe", "1997-12-20 00:00", 3, "Klicktel 98 , "},
        {"ktel32.exe", "1997-12-19 23:59", 0, "Klicktel 98 falsche Version , "},
        {"other.exe", "1998-01-10 08:00", 0, ""},
        {"ktel32.exe", nullptr, 0, "D-Info / Klicktel nicht gefunden."},
    };
    // Each case gets its own folder v1, v2, and so on. Names that differ only in case then never
    // meet, and the last case finds no file at all.
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const QString dir = folder + QStringLiteral("v%1/").arg(++n);
        QDir().mkpath(dir);
        const QString path = dir + QString::fromLatin1(c.file);
        QString expected = QString::fromLatin1(c.description);
        if (c.date) {
            touch(path, c.date);
            // The date comes from the first ten characters. For example, "1997-07-29 08:00"
            // becomes 1997-07-29, printed in the short date format after the description.
            if (!expected.isEmpty())
                expected +=
                    mirla::formats().shortDate(QDate::fromString(QString::fromLatin1(c.date).left(10), Qt::ISODate));
        }
        // Starting from "old" shows that the description is overwritten even where the expected
        // text is empty.
        QString description = QStringLiteral("old");
        EXPECT_EQ(modDirquery::DINFO_GetVersion(path, description), c.code);
        EXPECT_EQ(description, expected);
    }
}

TEST_F(Dirquery, UnknownCallerLandsInNewAndOneTickRenamesItInEveryBook)
{
    user->EintragAdd(QStringLiteral("Anna"), {}, {}, {}, {}, QStringLiteral("0301234"), {}, {}, {});
    openLink("0891234;NA: Muster;VN: Hans;STR: Weg;HNR: 1;PLZ: 80331;ORT: M\xFCnchen;\r\n"
             "0301234;NA: Schulz;PLZ: 10115;\r\n");

    // Until a result is polled, the unknown caller is shown and stored in NEW under the bare
    // number.
    EXPECT_EQ(caller(QStringLiteral("0891234")), QStringLiteral("0891234"));
    EXPECT_EQ(nameIn(fresh, "0891234"), QStringLiteral("0891234"));
    modDirquery::DINFO_PollResult();
    auto e = fresh->clsEintragByNumber(QStringLiteral("0891234"));
    ASSERT_TRUE(e);
    EXPECT_EQ(e->Name(), QStringLiteral("Muster Hans"));
    EXPECT_EQ(e->Adresse(), QStringLiteral("Weg 1"));
    EXPECT_EQ(e->PLZ(), QStringLiteral("80331"));
    // The record's \xFC is read as ANSI text, so the city arrives as a proper ü.
    EXPECT_EQ(e->Ort(), QString::fromUtf8("München"));
    EXPECT_EQ(main.statusNummerCalls, 1);

    // A user's own entry and the entry in NEW both take the owner; a record
    // without "ORT: " and "VN: " leaves the city; the book trims
    // the name surname + " ".
    fresh->EintragAdd(QStringLiteral("0301234"), {}, {}, QStringLiteral("Berlin"), {}, QStringLiteral("0301234"), {},
                      {}, {});
    // The padded number still reaches both books' entries for 0301234.
    modDirquery::DINFO_AddNumber(QStringLiteral(" 0301234 "));
    modDirquery::DINFO_PollResult();
    EXPECT_EQ(nameIn(user, "0301234"), QStringLiteral("Schulz"));
    EXPECT_EQ(nameIn(fresh, "0301234"), QStringLiteral("Schulz"));
    // This record has no "ORT: ", so the city Berlin already stored is kept.
    EXPECT_EQ(fresh->clsEintragByNumber(QStringLiteral("0301234"))->Ort(), QStringLiteral("Berlin"));
    EXPECT_EQ(main.statusNummerCalls, 2);

    // Nothing waiting: nothing happens.
    modDirquery::DINFO_PollResult();
    // With no result waiting, the poll adds no status refresh.
    EXPECT_EQ(main.statusNummerCalls, 2);
}

TEST_F(Dirquery, ErrorRecordsRenameOnlyEntriesStillNamedByTheNumber)
{
    user->EintragAdd(QStringLiteral("Anna"), {}, {}, {}, {}, QStringLiteral("0301234"), {}, {}, {});
    fresh->EintragAdd(QStringLiteral("0301234"), {}, {}, {}, {}, QStringLiteral("0301234"), {}, {}, {});
    fresh->EintragAdd(QStringLiteral("01"), {}, {}, {}, {}, QStringLiteral("01"), {}, {}, {});
    openLink("0301234;ERROR: CD nicht eingelegt;\r\n");

    // refreshes counts main.statusNummerCalls over the whole loop, not per case.
    const struct {
        const char* record;
        const char* number;
        const char* newName;
        int refreshes;
    } cases[] = {
        {"0301234;ERROR: CD nicht eingelegt;", "0301234", "0301234 kein Eintrag", 0},
        {"01;", "01", "01", 0},
        {"0301234;Anything;NA: x;", "0301234", "0301234 kein Eintrag", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.record);
        modDirquery::DINFO_ProcessResult(QString::fromLatin1(c.record));
        EXPECT_EQ(nameIn(fresh, c.number), QString::fromLatin1(c.newName));
        EXPECT_EQ(main.statusNummerCalls, c.refreshes);
    }
    // The user's own entry is not named by its number, so the error leaves it as Anna.
    EXPECT_EQ(nameIn(user, "0301234"), QStringLiteral("Anna"));

    // The same error through the library: "<number>;" for a number its file
    // lacks.
    fresh->EintragAdd(QStringLiteral("0407777"), {}, {}, {}, {}, QStringLiteral("0407777"), {}, {}, {});
    modDirquery::DINFO_AddNumber(QStringLiteral("0407777"));
    modDirquery::DINFO_PollResult();
    // The library answers "<number>;" for a number missing from its file, and that ends the same
    // way as an error record.
    EXPECT_EQ(nameIn(fresh, "0407777"), QStringLiteral("0407777 kein Eintrag"));
}

TEST_F(Dirquery, TwoResultsWaitingTakeTwoTicks)
{
    openLink("0891111;NA: Eins;\r\n0892222;NA: Zwei;\r\n");
    caller(QStringLiteral("0891111"));
    caller(QStringLiteral("0892222"));
    // Only the first waiting result is taken on this tick; the second stays named by its number
    // until the next one.
    modDirquery::DINFO_PollResult();
    EXPECT_EQ(nameIn(fresh, "0891111"), QStringLiteral("Eins"));
    EXPECT_EQ(nameIn(fresh, "0892222"), QStringLiteral("0892222"));
    modDirquery::DINFO_PollResult();
    EXPECT_EQ(nameIn(fresh, "0892222"), QStringLiteral("Zwei"));

    // After the link is closed nothing is sent or fetched.
    modDirquery::DINFO_Exit();
    EXPECT_EQ(modDirquery::DInfoActive, 0);
    // Closing turns the link off but keeps the recognised version.
    EXPECT_EQ(modDirquery::DInfoVersion, 3);
    caller(QStringLiteral("0893333"));
    modDirquery::DINFO_PollResult();
    // The count stays 2, so the third number was neither sent nor fetched after the close.
    EXPECT_EQ(main.statusNummerCalls, 2);
}

TEST_F(Dirquery, TaggedValuesAndRecordKinds)
{
    using K = modDirquery::Result::Kind;
    const struct {
        const char* record;
        K kind;
        const char* name;
        const char* address;
        const char* city;
    } cases[] = {
        {"089;NA: Muster;VN: Hans;STR: Weg;HNR: 1;ORT: Ulm;", K::Owner, "Muster Hans", "Weg 1", "Ulm"},
        {"089;  NA: Muster;", K::Owner, "Muster ", " ", ""},
        {"089;NA: ohne Semikolon", K::Owner, " ", " ", ""},
        {"089;VN: Hans;NA: Muster;", K::Other, "", "", ""},
        {"089;na: klein;", K::Other, "", "", ""},
        {"089;   ;", K::Failure, "", "", ""},
        {"089", K::Failure, "", "", ""},
        {"089;NA: x;ERROR: y;", K::Failure, "", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.record);
        // Each record is expected to give the number 089 before its first ';', whatever its kind.
        const auto r = modDirquery::ParseResult(QString::fromLatin1(c.record));
        EXPECT_EQ(r.kind, c.kind);
        EXPECT_EQ(r.number, QStringLiteral("089"));
        EXPECT_EQ(r.name, QString::fromLatin1(c.name));
        EXPECT_EQ(r.address, QString::fromLatin1(c.address));
        EXPECT_EQ(r.city, QString::fromLatin1(c.city));
    }
    // A value runs from just after its tag to the next ';', with its spaces kept, as the second
    // check shows.
    EXPECT_EQ(modDirquery::DINFO_GetTaggedValue(QStringLiteral("A: 1;NA: 2;"), QStringLiteral("NA: ")), "2");
    EXPECT_EQ(modDirquery::DINFO_GetTaggedValue(QStringLiteral("NA:  x ;"), QStringLiteral("NA: ")), " x ");
}

TEST_F(Dirquery, MissingLibraryIsLoggedAndLeavesTheLinkOff)
{
    touch(exe, "1998-01-10 12:00");
    Settings().DInfoPath = exe;
    modDirquery::SetLibraryFolder(folder + QStringLiteral("nolibs/"));
    // The program is still recognised as version 3, but without a library the link stays off, Init
    // and Exit log errors, and DINFO_AddNumber returns 0.
    modDirquery::DINFO_Init();
    EXPECT_EQ(modDirquery::DInfoVersion, 3);
    EXPECT_EQ(modDirquery::DInfoActive, 0);
    EXPECT_FALSE(modDirquery::DINFO_Exists());
    EXPECT_TRUE(debugLog().contains(QStringLiteral("DINFO_Init: Error: "))) << debugLog().toStdString();
    EXPECT_EQ(modDirquery::DINFO_AddNumber(QStringLiteral("0891234")), 0);
    modDirquery::DINFO_Exit();
    EXPECT_TRUE(debugLog().contains(QStringLiteral("DINFO_Exit: Error: ")));
}

TEST_F(Dirquery, ExistsFollowsTheLibrary)
{
    EXPECT_FALSE(modDirquery::DINFO_Exists());
    const QString records = folder + QStringLiteral("records.txt");
    // Exists is true once MIRLA_DIRQUERY_FILE names a records file. The variable is removed again
    // afterwards so later tests follow the library alone.
    pbtest::writeAll(records, "089;NA: x;\r\n");
    ::setenv("MIRLA_DIRQUERY_FILE", records.toLocal8Bit().constData(), 1);
    EXPECT_TRUE(modDirquery::DINFO_Exists());
    ::unsetenv("MIRLA_DIRQUERY_FILE");
}

} // namespace
