// Shared helpers of the phonebook tests: a fresh program folder (also the
// current directory) with its Data folder, settings and scripted prompt, the
// table store bound from the build's library folder, books made on real
// tables, and an independent reader of the tables (python3-dbfread).
#pragma once

#include "entrylist.h"
#include "environment.h"
#include "common/pdb.h"
#include "phonebooks.h"

#include "common/keptcopy.h"
#include "common/log.h"
#include "platform/regularfile/regularfile.h"
#include "common/settings.h"
#include "common/testing/dbftable.h"
#include "common/testing/programfolder.h"
#include "common/testing/scriptedprompt.h"

#include <QDir>

#include <gtest/gtest.h>

#include <memory>

namespace pbtest {

inline QByteArray readAll(const QString& path) { return mirla::testing::readFileBytes(path); }

inline void writeAll(const QString& path, const QByteArray& bytes)
{
    ASSERT_TRUE(mirla::testing::writeFileBytes(path, bytes)) << path.toStdString();
}

// Records of a table as python3-dbfread reads them (cp1252): "records" are
// the live rows, "deleted" the rows marked deleted, in file order.
using DbfRows = mirla::testing::DbfTable;
inline DbfRows readDbf(const QString& path) { return mirla::testing::readDbfTable(path); }

// Writes the first record's INDEX (a book's first field) into record n of the
// closed table at `path`, as another program may leave two records of one key.
inline void ShareTheFirstKey(const QString& path, int n)
{
    QByteArray bytes = readAll(path);
    ASSERT_GT(bytes.size(), 12);
    const auto word = [&](int at) {
        return static_cast<unsigned char>(bytes[at]) | static_cast<unsigned char>(bytes[at + 1]) << 8;
    };
    const int header = word(8), length = word(10);
    ASSERT_GE(bytes.size(), header + n * length);
    bytes.replace(header + (n - 1) * length + 1, 9, bytes.mid(header + 1, 9));
    writeAll(path, bytes);
}

// Resets the phonebooks' state, binds the table store from the build's
// library folder and keeps the books in the folder's "Data".
inline ::testing::AssertionResult UseTablesIn(const QString& folder)
{
    Phonebook::ResetEnvironment();
    mirla::pdb::SetLibraryFolder(QStringLiteral(MIRLA_BIN_DIR));
    if (!mirla::pdb::Available())
        return ::testing::AssertionFailure() << "tabstore.so missing in " MIRLA_BIN_DIR;
    mirla::pdb::Init();
    QDir(folder).mkdir(QStringLiteral("Data"));
    Phonebook::DataPath = folder + QStringLiteral("Data/");
    return ::testing::AssertionSuccess();
}

class PhonebookFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        Settings() = ProgramSettings{};
        ASSERT_TRUE(program.enter());
        folder = program.folder();
        Settings().PhoneType = 3;
        Settings().IgnoreNumbers = 1;
        Settings().IgnoreDigits = 1;
        Settings().Prefix = QStringLiteral("0");
        Log_Modul::SetEnabled(true);
        ASSERT_TRUE(UseTablesIn(folder));
        Phonebook::Phonebooks = std::make_shared<colPhonebook>();
        mirla::setPrompt(&prompt);
    }
    // Every change a test makes to a table file counts as one that stood
    // still: what follows is judged at once (a copy kept, a new file made)
    // instead of waiting for another program's write to end.
    static void changesStandStill() { mirla::SetStillMsForTesting(0); }
    // Waits (with a generous bound) until `table` stood still as long as the
    // program waits before it writes a file another program changed.
    static void untilStoodStill(const QString& table)
    {
        (void)mirla::files::WaitUntilStill(QFile::encodeName(table).constData(), mirla::kTableStillMs + 100, 30000);
    }
    void TearDown() override
    {
        mirla::SetStillMsForTesting(-1);
        mirla::setPrompt(nullptr);
        Phonebook::Phonebooks.reset();
        Phonebook::PhoneMirror.reset();
        mirla::pdb::Exit();
        Phonebook::ResetEnvironment();
        Log_Modul::SetEnabled(false);
        program.leave();
    }

    // A book on a new table in the Data folder, opened; in the list when
    // inList (so that it keeps announcements, as a normal user book does).
    std::shared_ptr<clsPhonebook> openBook(const QString& file, int type = PDB_TYPE_PHB, int zadad = 0,
                                           const QString& key = {}, bool inList = true)
    {
        std::shared_ptr<clsPhonebook> book;
        if (inList) {
            book = Phonebook::Phonebooks->Add(file, file, key);
        } else {
            book = std::make_shared<clsPhonebook>();
            book->FileName(file);
            book->Key = key;
        }
        book->dwPHBType = type;
        book->IsZadadPhb = static_cast<std::int16_t>(zadad);
        EXPECT_EQ(book->DBOpen(-1), 0);
        return book;
    }

    QString data(const QString& name) const { return folder + QStringLiteral("Data/") + name; }
    QString debugLog() const { return QString::fromLatin1(readAll(folder + QStringLiteral("debug.txt"))); }

    mirla::testing::TempProgramFolder program;
    QString folder;
    mirla::testing::ScriptedPrompt prompt;
};

} // namespace pbtest
