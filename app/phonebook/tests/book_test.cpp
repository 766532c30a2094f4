// One book: opening, repair, carriers, the old text import, lookups,
// deletions, copies and prefixes, on real tables.
#include "support.h"

#include "common/pdb.h"
#include "common/inifile.h"
#include "common/language.h"
#include "common/testing/filesizelimit.h"
#include "common/writenotice.h"
#include "regularfile.h"

#include <QDir>
#include <QFileInfo>

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

using namespace pbtest;
using mirla::PromptResult;

namespace {
QStringList names(clsPhonebook& book)
{
    QStringList out;
    for (auto e = book.clsEintragGetFirst(); e; e = book.clsEintragGetNext())
        out << e->Name();
    return out;
}
void add(clsPhonebook& book, const QString& name, const QString& n1, const QString& n2 = {})
{
    ASSERT_EQ(book.EintragAdd(name, {}, {}, {}, {}, n1, n2, {}, {}), -1);
}
} // namespace

class Book : public PhonebookFixture { };

TEST_F(Book, CarrierBookOpenedEmptyGetsTheEightDefaults)
{
    auto book = std::make_shared<clsPhonebook>();
    book->FileName(QStringLiteral("Macros.dbf"));
    book->IsMacroPhb = 1;
    book->dwPHBType = PDB_TYPE_PHB_LIST;
    ASSERT_EQ(book->DBOpen(-1), 0);
    book->DBClose();
    const DbfRows rows = readDbf(data(QStringLiteral("Macros.dbf")));
    ASSERT_EQ(rows.records.size(), 8);
    const char* expected[][2] = {{"TELEGLOBE", "01010"},   {"o.tel.o", "01011"},      {"MobilCom", "01019"},
                                 {"Telekom", "01033"},     {"Arcor", "01070"},        {"Debitel", "01018"},
                                 {"Telegate AG", "01080"}, {"Viag Intercom", "01090"}};
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(rows.field(i, "NAME"), QLatin1String(expected[i][0]));
        EXPECT_EQ(rows.field(i, "NUMMER1"), QLatin1String(expected[i][1]));
        EXPECT_EQ(rows.field(i, "NUMMER2"), QString());
        EXPECT_EQ(rows.field(i, "ANSAGE"), QString());
    }
}

TEST_F(Book, OpenAfterFailedRunRebuildsIndexesAndKeepsEntries)
{
    auto book = openBook(QStringLiteral("Repair.dbf"), PDB_TYPE_PHB_LIST);
    add(*book, QStringLiteral("Anna"), QStringLiteral("0301"));
    book->DBClose();
    Phonebook::Env().previousRunFailed = [] { return 1; };
    writeAll(data(QStringLiteral("Repairi1.nde")), "stale");
    ASSERT_EQ(book->DBOpen(-1), 0);
    EXPECT_EQ(names(*book), QStringList{QStringLiteral("Anna")});
    ASSERT_TRUE(book->clsEintragByNumber(QStringLiteral("0301")));
    book->DBClose();
    EXPECT_TRUE(QFileInfo::exists(data(QStringLiteral("Repairi0.ndx"))));
    EXPECT_NE(readAll(data(QStringLiteral("Repairi1.nde"))), QByteArray("stale"));
    EXPECT_FALSE(debugLog().contains(QStringLiteral("Delete Phonebook failed")));
}

TEST_F(Book, TelephoneBookStartsEmptyOnModel3Only)
{
    for (int model : {3, 2}) {
        SCOPED_TRACE(model);
        Settings().PhoneType = static_cast<std::int16_t>(model);
        const QString file = QStringLiteral("Phone%1.dbf").arg(model);
        auto book = openBook(file, PDB_TYPE_PHB, 1, {}, false);
        add(*book, QStringLiteral("Anna"), QStringLiteral("0301"));
        book->DBClose();
        ASSERT_EQ(book->DBOpen(-1), 0);
        EXPECT_EQ(book->EintragCount(), model == 3 ? 0 : 1);
    }
}

TEST_F(Book, DeleteFilesByTypeAndLogOfFailures)
{
    auto book = openBook(QStringLiteral("Del1.dbf"));
    book->DBClose();
    book->DeleteDBFiles(-1);
    EXPECT_TRUE(QFileInfo::exists(data(QStringLiteral("Del1.dbf"))));
    EXPECT_FALSE(QFileInfo::exists(data(QStringLiteral("Del1i0.ndx"))));

    auto list = openBook(QStringLiteral("Del4.dbf"), PDB_TYPE_PHB_LIST);
    list->DBClose();
    QFile::remove(data(QStringLiteral("Del4i1.nde")));
    list->DeleteDBFiles(0);
    EXPECT_FALSE(QFileInfo::exists(data(QStringLiteral("Del4.dbf"))));
    EXPECT_TRUE(debugLog().contains(QStringLiteral("Delete Phonebook failedDel4i1.nde")));
}

TEST_F(Book, OpenFailuresLeaveTheBookClosed)
{
    clsPhonebook unnamed;
    EXPECT_EQ(unnamed.DBOpen(-1), -1);
    EXPECT_EQ(unnamed.lDBClassID, 0);

    // A damaged table is never replaced, and it is told as a table that
    // does not open: no create was tried on it.
    writeAll(data(QStringLiteral("Broken.dbf")), "not a table");
    clsPhonebook broken;
    broken.FileName(QStringLiteral("Broken.dbf"));
    EXPECT_NE(broken.DBOpen(-1), 0);
    EXPECT_EQ(broken.lDBClassID, 0);
    EXPECT_EQ(readAll(data(QStringLiteral("Broken.dbf"))), QByteArray("not a table"));
    EXPECT_EQ(
        prompt.texts(mirla::testing::ScriptedPrompt::Kind::Message),
        QStringList{modLanguage::GetLangString(600) + QStringLiteral("\r\n") + data(QStringLiteral("Broken.dbf"))});
    EXPECT_TRUE(debugLog().contains(QStringLiteral("clsPhonebook DBOpen:Broken.dbf cannot open: ")));
    // A table that is not there and cannot be made is a failed create.
    prompt.calls.clear();
    clsPhonebook unmade;
    unmade.FileName(QStringLiteral("NoFolder/Unmade.dbf"));
    EXPECT_NE(unmade.DBOpen(-1), 0);
    EXPECT_EQ(prompt.texts(mirla::testing::ScriptedPrompt::Kind::Message),
              QStringList{QStringLiteral("Create Database :NoFolder/Unmade.dbf failed!")});
    EXPECT_EQ(broken.EintragCount(), -1);
    EXPECT_EQ(broken.EintragAdd(QStringLiteral("x"), {}, {}, {}, {}, QStringLiteral("1"), {}, {}, {}), 0);
    EXPECT_EQ(broken.Changed(), 1);
}

// A table whose header disagrees with its fields (a field list cut short,
// a record length of other fields) is a damaged book: told as a table that
// does not open, and neither an add nor a repair writes a byte of it.
TEST_F(Book, ABookWhoseHeaderDisagreesWithItsFieldsIsToldAndNeverWritten)
{
    auto book = openBook(QStringLiteral("Lied.dbf"), PDB_TYPE_PHB_LIST);
    add(*book, QStringLiteral("Anna"), QStringLiteral("0301"));
    add(*book, QStringLiteral("Bert"), QStringLiteral("0302"));
    book->DBClose();
    const QByteArray whole = readAll(data(QStringLiteral("Lied.dbf")));
    struct Case {
        const char* what;
        int at; // the header's 16-bit length that is changed
        int value;
    };
    const Case cases[] = {
        {"header length 100: two fields of the list", 8, 100},
        {"record length a byte longer than the fields", 10, 1 + 9 + 51 * 3 + 11 + 127 * 2 + 36 * 6 + 101 + 3 + 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QByteArray damaged = whole;
        damaged[c.at] = static_cast<char>(c.value & 0xFF);
        damaged[c.at + 1] = static_cast<char>(c.value >> 8);
        writeAll(data(QStringLiteral("Lied.dbf")), damaged);
        prompt.calls.clear();
        EXPECT_NE(book->DBOpen(-1), 0);
        EXPECT_EQ(book->lDBClassID, 0);
        EXPECT_EQ(
            prompt.texts(mirla::testing::ScriptedPrompt::Kind::Message),
            QStringList{modLanguage::GetLangString(600) + QStringLiteral("\r\n") + data(QStringLiteral("Lied.dbf"))});
        EXPECT_EQ(book->EintragAdd(QStringLiteral("Carl"), {}, {}, {}, {}, QStringLiteral("0303"), {}, {}, {}), 0);
        Phonebook::Phonebooks->ReIndexAndRepair();
        EXPECT_EQ(book->lDBClassID, 0);
        EXPECT_EQ(readAll(data(QStringLiteral("Lied.dbf"))), damaged);
    }
}

// A header that counts fewer entries than its file holds: one entry past
// the count is what an add killed before its count leaves, and it is
// counted; more are a header that lies: the book is told as one that does
// not open, and neither an add nor a repair writes a byte of it. No entry
// is ever written over.
TEST_F(Book, ABookWhoseHeaderCountsTooFewEntriesLosesNone)
{
    changesStandStill();
    auto book = openBook(QStringLiteral("Short.dbf"), PDB_TYPE_PHB_LIST);
    add(*book, QStringLiteral("Anna"), QStringLiteral("0301"));
    add(*book, QStringLiteral("Bert"), QStringLiteral("0302"));
    add(*book, QStringLiteral("Cleo"), QStringLiteral("0303"));
    book->DBClose();
    const QByteArray whole = readAll(data(QStringLiteral("Short.dbf")));
    for (int count : {2, 1, 0}) {
        SCOPED_TRACE(count);
        QByteArray changed = whole;
        changed[4] = static_cast<char>(count);
        writeAll(data(QStringLiteral("Short.dbf")), changed);
        prompt.calls.clear();
        if (count == 2) {
            ASSERT_EQ(book->DBOpen(-1), 0);
            EXPECT_TRUE(prompt.texts(mirla::testing::ScriptedPrompt::Kind::Message).isEmpty());
            add(*book, QStringLiteral("Dora"), QStringLiteral("0304"));
            book->DBClose();
            const DbfRows rows = readDbf(data(QStringLiteral("Short.dbf")));
            ASSERT_EQ(rows.records.size(), 4);
            EXPECT_EQ(rows.field(2, "NAME"), QStringLiteral("Cleo"));
            EXPECT_EQ(rows.field(3, "NAME"), QStringLiteral("Dora"));
            continue;
        }
        // More than one record past the count (a shorter copy written over
        // the book without cutting it): read as the header counts it, as
        // other readers of the format read it, and the file as it was kept
        // aside before the next entry goes over what lies past the count.
        ASSERT_EQ(book->DBOpen(-1), 0);
        EXPECT_TRUE(prompt.texts(mirla::testing::ScriptedPrompt::Kind::Message).isEmpty());
        const QString copy = data(QStringLiteral("Short.dbf.damaged"));
        EXPECT_EQ(readAll(copy), changed);
        add(*book, QStringLiteral("Emil"), QStringLiteral("0305"));
        book->DBClose();
        const DbfRows rows = readDbf(data(QStringLiteral("Short.dbf")));
        ASSERT_EQ(rows.records.size(), count + 1);
        EXPECT_EQ(rows.field(count, "NAME"), QStringLiteral("Emil"));
        ASSERT_TRUE(QFile::remove(copy));
    }
}

// A book whose table file is put back in its place while it is open (a
// restore by mv: the same bytes, a new file) takes the next entry in that
// file; one put back damaged is told once and never written, and the book
// opens again at the first look once a table is put back.
TEST_F(Book, ABookReplacedWhileOpenTakesTheNextEntryInTheNewFile)
{
    changesStandStill();
    auto book = openBook(QStringLiteral("Back.dbf"), PDB_TYPE_PHB_LIST);
    add(*book, QStringLiteral("Anna"), QStringLiteral("0301"));
    const QString table = data(QStringLiteral("Back.dbf"));
    const auto putBack = [&](const QByteArray& bytes) {
        writeAll(folder + QStringLiteral("restore.dbf"), bytes);
        ASSERT_EQ(::rename(QFile::encodeName(folder + QStringLiteral("restore.dbf")).constData(),
                           QFile::encodeName(table).constData()),
                  0);
    };
    putBack(readAll(table));
    add(*book, QStringLiteral("Bert"), QStringLiteral("0302"));
    ASSERT_TRUE(book->clsEintragByNumber(QStringLiteral("0302")));
    DbfRows rows = readDbf(table);
    ASSERT_EQ(rows.records.size(), 2);
    EXPECT_EQ(rows.field(1, "NAME"), QStringLiteral("Bert"));

    // An entry read before the file was put back and changed in place after
    // it is refused and told; the next change reaches the file now there.
    auto bert = book->clsEintragByNumber(QStringLiteral("0302"));
    ASSERT_TRUE(bert);
    putBack(readAll(table));
    QStringList fields = bert->XColGet();
    fields[0] = QStringLiteral("Berta");
    EXPECT_NE(bert->XColChange(fields), 0);
    bert = book->clsEintragByNumber(QStringLiteral("0302"));
    ASSERT_TRUE(bert);
    EXPECT_EQ(bert->XColChange(fields), 0);
    EXPECT_EQ(readDbf(table).field(1, "NAME"), QStringLiteral("Berta"));

    prompt.calls.clear();
    const QByteArray good = readAll(table);
    putBack("not a table");
    EXPECT_EQ(book->EintragAdd(QStringLiteral("Cleo"), {}, {}, {}, {}, QStringLiteral("0303"), {}, {}, {}), 0);
    EXPECT_EQ(book->lDBClassID, 0);
    EXPECT_FALSE(book->clsEintragByNumber(QStringLiteral("0301")));
    EXPECT_EQ(book->EintragAdd(QStringLiteral("Cleo"), {}, {}, {}, {}, QStringLiteral("0303"), {}, {}, {}), 0);
    const QString closed = modLanguage::GetLangString(600) + QStringLiteral("\r\n") + table;
    EXPECT_EQ(prompt.texts(mirla::testing::ScriptedPrompt::Kind::MessageWindow), QStringList{closed});
    EXPECT_TRUE(prompt.texts(mirla::testing::ScriptedPrompt::Kind::Message).isEmpty());
    EXPECT_EQ(readAll(table), QByteArray("not a table"));

    // A table put back: the next look opens it, and it takes the next entry.
    putBack(good);
    ASSERT_TRUE(book->clsEintragByNumber(QStringLiteral("0301")));
    EXPECT_NE(book->lDBClassID, 0);
    add(*book, QStringLiteral("Dora"), QStringLiteral("0304"));
    rows = readDbf(table);
    QStringList names;
    for (int i = 0; i < rows.records.size(); ++i)
        names << rows.field(i, "NAME");
    EXPECT_EQ(names, (QStringList{QStringLiteral("Anna"), QStringLiteral("Berta"), QStringLiteral("Dora")}));
    EXPECT_EQ(prompt.texts(mirla::testing::ScriptedPrompt::Kind::MessageWindow), QStringList{closed});
}

// A book emptied or written over in place while it is open (truncate,
// "> file", cp of a backup: still the same file) takes the next entry in the
// file as it is now: a new table where it was emptied, after the entries of
// the shorter copy otherwise; a book of the list and one of its own alike.
// A book found empty at the next open is a new table, not a closed book.
TEST_F(Book, ABookChangedInPlaceTakesTheNextEntry)
{
    changesStandStill();
    struct Case {
        const char* name;
        bool emptied; // else a shorter copy: the book as it was after Anna
    };
    const Case cases[] = {{"emptied", true}, {"a shorter copy written over it", false}};
    int n = 0;
    for (const Case& c : cases) {
        for (const bool inList : {true, false}) {
            SCOPED_TRACE(std::string(c.name) + (inList ? ", a book of the list" : ", a book of its own"));
            const QString name = QStringLiteral("InPlace%1.dbf").arg(++n);
            auto book = openBook(name, PDB_TYPE_PHB_LIST, 0, {}, inList);
            const QString table = data(name);
            add(*book, QStringLiteral("Anna"), QStringLiteral("0301"));
            const QByteArray one = readAll(table);
            add(*book, QStringLiteral("Bert"), QStringLiteral("0302"));
            add(*book, QStringLiteral("Cleo"), QStringLiteral("0303"));
            writeAll(table, c.emptied ? QByteArray() : one);

            prompt.calls.clear();
            add(*book, QStringLiteral("Dora"), QStringLiteral("0304"));
            EXPECT_NE(book->lDBClassID, 0);
            EXPECT_TRUE(book->clsEintragByNumber(QStringLiteral("0304")));
            const DbfRows rows = readDbf(table);
            QStringList names;
            for (int i = 0; i < rows.records.size(); ++i)
                names << rows.field(i, "NAME");
            const QStringList want = c.emptied ? QStringList{QStringLiteral("Dora")}
                                               : QStringList{QStringLiteral("Anna"), QStringLiteral("Dora")};
            EXPECT_EQ(names, want);
            EXPECT_TRUE(prompt.texts(mirla::testing::ScriptedPrompt::Kind::MessageWindow).isEmpty());

            book->DBClose();
            writeAll(table, {});
            ASSERT_EQ(book->DBOpen(-1), 0);
            add(*book, QStringLiteral("Emil"), QStringLiteral("0305"));
            const DbfRows again = readDbf(table);
            ASSERT_EQ(again.records.size(), 1);
            EXPECT_EQ(again.field(0, "NAME"), QStringLiteral("Emil"));
            book->DBClose();
        }
    }
}

// Another program writing a book over in place (cp of a backup) empties it
// first and writes the copy a moment later. A lookup, a write or an open
// that meets the book in between waits a moment for the copy; where the
// writer takes longer, a new table is written into the file where it is,
// and the copy lands over it. Either way the book reads the copy, and the
// copy stays whole in the file (a new file in its place made cp write into
// one no longer there); a new entry goes in after the copy once it stood
// still.
TEST_F(Book, ABookBeingWrittenOverKeepsTheCopy)
{
    enum class Meets { Lookup, Write, Open };
    struct Case {
        const char* name;
        Meets meets;
        int writtenAfterMs;
        QStringList after; // the names the file holds in the end
    };
    const Case cases[] = {
        {"a lookup", Meets::Lookup, 150, {QStringLiteral("Anna")}},
        {"a write", Meets::Write, 150, {QStringLiteral("Anna"), QStringLiteral("Dora")}},
        {"the open of a start", Meets::Open, 150, {QStringLiteral("Anna")}},
        {"a lookup, the writer slower than the wait", Meets::Lookup, 1200, {QStringLiteral("Anna")}},
        {"the open of a start, the writer slower than the wait", Meets::Open, 1200, {QStringLiteral("Anna")}},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString name = QStringLiteral("Copied%1.dbf").arg(++n);
        auto book = openBook(name, PDB_TYPE_PHB_LIST);
        const QString table = data(name);
        add(*book, QStringLiteral("Anna"), QStringLiteral("0301"));
        const QByteArray copy = readAll(table);
        add(*book, QStringLiteral("Bert"), QStringLiteral("0302"));
        if (c.meets == Meets::Open)
            book->DBClose();
        prompt.calls.clear();

        // The writer: emptied now, the copy written a moment later.
        const int fd = ::open(QFile::encodeName(table).constData(), O_WRONLY | O_TRUNC | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        std::thread writer([fd, &copy, ms = c.writtenAfterMs] {
            std::this_thread::sleep_for(std::chrono::milliseconds(ms));
            EXPECT_EQ(::write(fd, copy.constData(), static_cast<size_t>(copy.size())), copy.size());
            ::close(fd);
        });
        (void)mirla::pdb::FollowChanges();
        switch (c.meets) {
        case Meets::Lookup:
            (void)book->clsEintragByNumber(QStringLiteral("0301"));
            break;
        case Meets::Write:
            add(*book, QStringLiteral("Dora"), QStringLiteral("0304"));
            break;
        case Meets::Open:
            EXPECT_EQ(book->DBOpen(-1), 0);
            break;
        }
        writer.join();
        (void)mirla::pdb::FollowChanges();
        if (c.meets == Meets::Write) {
            untilStoodStill(table);
            (void)book->clsEintragByNumber(QStringLiteral("0301"));
        }

        EXPECT_NE(book->lDBClassID, 0);
        EXPECT_TRUE(book->clsEintragByNumber(QStringLiteral("0301")));
        EXPECT_FALSE(book->clsEintragByNumber(QStringLiteral("0302")));
        const DbfRows rows = readDbf(table);
        QStringList held;
        for (int i = 0; i < rows.records.size(); ++i)
            held << rows.field(i, "NAME");
        EXPECT_EQ(held, c.after);
        if (c.meets != Meets::Write) {
            EXPECT_EQ(readAll(table), copy);
        }
        EXPECT_TRUE(prompt.texts(mirla::testing::ScriptedPrompt::Kind::MessageWindow).isEmpty());
        book->DBClose();
    }
}

// Another program writes a book over where it is: slowly after truncating
// it, slowly without truncating it, a shorter copy without truncating it
// (at once or slowly), or it leaves it cut short or empty. A new entry (an unknown caller)
// made meanwhile waits and is written once, after what the other program
// wrote, never beside it while it writes; the book is never closed for the
// run; a file that stays cut short is kept aside and the book goes on in a
// new file.
TEST_F(Book, NewEntriesWaitForAnotherProgramsWriteAndAreWrittenOnce)
{
    enum class Left { Whole, Cut, Empty };
    struct Case {
        const char* name;
        int flags;         // how the writer opens the file
        int pieces;        // written this many pieces, 250 ms apart (1: at once)
        bool shorter;      // the copy holds one entry, the book three
        Left left;         // what the writer leaves
        QStringList after; // the names in the end, the new entry last
    };
    const Case cases[] = {
        {"truncated, then the copy written slowly",
         O_TRUNC,
         12,
         false,
         Left::Whole,
         {QStringLiteral("Anna"), QStringLiteral("Bert"), QStringLiteral("Cleo"), QStringLiteral("Dora")}},
        {"the copy written slowly without truncating",
         0,
         12,
         false,
         Left::Whole,
         {QStringLiteral("Anna"), QStringLiteral("Bert"), QStringLiteral("Cleo"), QStringLiteral("Dora")}},
        {"a shorter copy written without truncating",
         0,
         1,
         true,
         Left::Whole,
         {QStringLiteral("Anna"), QStringLiteral("Dora")}},
        // Whole at every moment: its header first, then its record over the
        // old ones.
        {"a shorter copy written slowly without truncating",
         0,
         12,
         true,
         Left::Whole,
         {QStringLiteral("Anna"), QStringLiteral("Dora")}},
        {"truncated, then written slowly and left cut short",
         O_TRUNC,
         12,
         false,
         Left::Cut,
         {QStringLiteral("Anna"), QStringLiteral("Bert"), QStringLiteral("Dora")}},
        {"emptied and left so", O_TRUNC, 1, false, Left::Empty, {QStringLiteral("Dora")}},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString name = QStringLiteral("Slow%1.dbf").arg(++n);
        auto book = openBook(name, PDB_TYPE_PHB_LIST);
        const QString table = data(name);
        add(*book, QStringLiteral("Anna"), QStringLiteral("0301"));
        const QByteArray one = readAll(table);
        add(*book, QStringLiteral("Bert"), QStringLiteral("0302"));
        add(*book, QStringLiteral("Cleo"), QStringLiteral("0303"));
        const QByteArray three = readAll(table);
        QByteArray copy = c.shorter ? one : three;
        if (c.left == Left::Cut)
            copy.chop(40);
        if (c.left == Left::Empty)
            copy.clear();
        // The book holds two entries when the copy of three is written.
        if (!c.shorter) {
            const int header = static_cast<unsigned char>(three[8]) | static_cast<unsigned char>(three[9]) << 8;
            const int record = static_cast<unsigned char>(three[10]) | static_cast<unsigned char>(three[11]) << 8;
            QByteArray two = three.left(header + 2 * record) + '\x1a';
            two[4] = 2;
            book->DBClose();
            writeAll(table, two);
            ASSERT_EQ(book->DBOpen(-1), 0);
        }
        const mirla::files::FileId before = mirla::files::IdOf(QFile::encodeName(table).constData());
        prompt.calls.clear();

        const int fd = ::open(QFile::encodeName(table).constData(), O_WRONLY | c.flags | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        std::atomic<bool> done = false, begun = false;
        std::thread writer([fd, &copy, &done, &begun, pieces = c.pieces] {
            const qsizetype piece = copy.size() / pieces + 1;
            for (qsizetype at = 0; at < copy.size(); at += piece) {
                const qsizetype bytes = std::min(piece, copy.size() - at);
                if (at > 0)
                    std::this_thread::sleep_for(std::chrono::milliseconds(250));
                EXPECT_EQ(::pwrite(fd, copy.constData() + at, static_cast<size_t>(bytes), at), bytes);
                begun = true;
            }
            ::close(fd);
            done = true;
        });
        // The other program has begun (its first piece is there).
        while (!begun && !done)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        (void)mirla::pdb::FollowChanges();
        add(*book, QStringLiteral("Dora"), QStringLiteral("0304"));
        while (!done) {
            (void)book->clsEintragByNumber(QStringLiteral("0301"));
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
        writer.join();
        // Nothing of the book's went into the file while it was written.
        if (c.pieces > 1) {
            EXPECT_EQ(readAll(table).left(copy.size()), copy) << "written beside the other writer";
        }
        // Stood still: the waiting entry goes in at the next look, once.
        std::this_thread::sleep_for(std::chrono::milliseconds(2300));
        (void)mirla::pdb::FollowChanges();
        (void)book->clsEintragByNumber(QStringLiteral("0301"));
        EXPECT_NE(book->lDBClassID, 0) << "the book closed";
        ASSERT_TRUE(book->clsEintragByNumber(QStringLiteral("0304"))) << debugLog().toStdString();
        const DbfRows rows = readDbf(table);
        QStringList held;
        for (int i = 0; i < rows.records.size(); ++i)
            held << rows.field(i, "NAME");
        EXPECT_EQ(held, c.after);
        const QString kept = table + QStringLiteral(".damaged");
        if (c.left == Left::Cut) {
            EXPECT_EQ(readAll(kept), copy);
            EXPECT_NE(mirla::files::IdOf(QFile::encodeName(table).constData()), before)
                << "written into the file its writer holds";
        }
        book->DBClose();
    }
}

// A book packed while another program writes it over (truncated, its copy
// half written) is left to that program: packed, the copy so far would take
// the file's place and the rest of it go into a file no longer there.
TEST_F(Book, ABookAnotherProgramWritesIsNotPacked)
{
    auto book = openBook(QStringLiteral("Pack.dbf"), PDB_TYPE_PHB_LIST);
    add(*book, QStringLiteral("Anna"), QStringLiteral("0301"));
    add(*book, QStringLiteral("Bert"), QStringLiteral("0302"));
    book->DBClose();
    const QString table = data(QStringLiteral("Pack.dbf"));
    const QByteArray whole = readAll(table);
    const QByteArray name = QFile::encodeName(table);
    const mirla::files::FileId before = mirla::files::IdOf(name.constData());
    const int fd = ::open(name.constData(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    const qsizetype half = whole.size() / 2;
    ASSERT_EQ(::write(fd, whole.constData(), static_cast<size_t>(half)), half);
    mirla::writenotice::Reset();
    EXPECT_EQ(book->PackDatabase(), 0);
    EXPECT_EQ(mirla::files::IdOf(name.constData()), before);
    EXPECT_EQ(readAll(table), whole.left(half));
    ASSERT_EQ(::write(fd, whole.constData() + half, static_cast<size_t>(whole.size() - half)), whole.size() - half);
    ::close(fd);
    EXPECT_EQ(readAll(table), whole);
}

TEST_F(Book, AddsRefusedAsOnAFullDiskAreLoggedAndToldOncePerBook)
{
    mirla::writenotice::Reset();
    auto full = openBook(QStringLiteral("Full.dbf"));
    auto other = openBook(QStringLiteral("Other.dbf"));
    for (int i = 0; i < 10; ++i) {
        add(*full, QStringLiteral("Full %1").arg(i), QStringLiteral("0301%1").arg(i));
        add(*other, QStringLiteral("Other %1").arg(i), QStringLiteral("0401%1").arg(i));
    }
    QFile::remove(folder + QStringLiteral("debug.txt"));
    const qint64 size = std::min(QFileInfo(data(QStringLiteral("Full.dbf"))).size(),
                                 QFileInfo(data(QStringLiteral("Other.dbf"))).size());
    const QString text = modLanguage::GetLangString(1303) + QStringLiteral("\r\n");
    const auto toldOncePerBook = mirla::testing::runWithFileSizeLimit(static_cast<rlim_t>(size), [&] {
        bool refused = true;
        for (int i = 0; i < 3; ++i)
            refused = refused &&
                full->EintragAdd(QStringLiteral("New"), {}, {}, {}, {}, QStringLiteral("0555"), {}, {}, {}) == 0;
        refused = refused &&
            other->EintragAdd(QStringLiteral("New"), {}, {}, {}, {}, QStringLiteral("0555"), {}, {}, {}) == 0;
        const QString fullPath = data(QStringLiteral("Full.dbf"));
        return refused &&
            prompt.texts(mirla::testing::ScriptedPrompt::Kind::MessageWindow) ==
            QStringList{text + fullPath, text + data(QStringLiteral("Other.dbf"))};
    });
    EXPECT_EQ(toldOncePerBook, std::optional<bool>(true));
    EXPECT_EQ(debugLog().count(QStringLiteral("clsPhonebook EintragAdd:Full.dbf failed: ")), 3);
    EXPECT_EQ(debugLog().count(QStringLiteral("clsPhonebook EintragAdd:Other.dbf failed: ")), 1);
    EXPECT_EQ(readDbf(data(QStringLiteral("Full.dbf"))).records.size(), 10);
}

// A field another program made numeric refuses the text a change puts in
// it: the directory lookup's change of an entry and the marks of changed
// entries are refusals the user is told of, and the entries stay as they are.
TEST_F(Book, ChangesATableRefusesAreTold)
{
    struct Case {
        const char* name;
        int field; // made numeric: PLZ or CHANGED
        std::function<void(clsPhonebook&)> change;
    };
    const Case cases[] = {
        {"the directory lookup's change", 3,
         [](clsPhonebook&) {
             Phonebook::Phonebooks->ChangeEntry(QStringLiteral("0301111"), QStringLiteral("Owner"), {},
                                                QStringLiteral("D-20095"), {}, 1);
         }},
        {"the changed marks", 14, [](clsPhonebook& book) { book.MarkAllChanged(0); }},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        mirla::writenotice::Reset();
        prompt.calls.clear();
        Phonebook::Phonebooks = std::make_shared<colPhonebook>();
        // The first book of the list is asked for the number as dialled out.
        openBook(QStringLiteral("First%1.dbf").arg(n));
        const QString name = QStringLiteral("Typed%1.dbf").arg(++n);
        auto book = openBook(name);
        add(*book, QStringLiteral("Anna"), QStringLiteral("0301111"));
        book->DBClose();
        const QString table = data(name);
        QByteArray bytes = readAll(table);
        bytes[32 + 32 * c.field + 11] = 'N';
        writeAll(table, bytes);
        ASSERT_EQ(book->DBOpen(0), 0);
        const QByteArray before = readAll(table);
        c.change(*book);
        EXPECT_EQ(prompt.texts(mirla::testing::ScriptedPrompt::Kind::MessageWindow),
                  QStringList{modLanguage::GetLangString(1303) + QStringLiteral("\r\n") + table});
        book->DBClose();
        EXPECT_EQ(readAll(table), before);
    }
}

TEST_F(Book, OldTextPhonebookImportedOnceAndRenamed)
{
    writeAll(folder + QStringLiteral("PhbQuick.txt"),
             "0301\tAnna\t\t\tBerlin\r\n"
             "\tNobody\r\n"
             "0302\tDoe, John\r\n"
             "\"0303\tSmith, Jane\"\r\n"
             "0304\tLast");
    auto book = openBook(QStringLiteral("PhbQuick.dbf"), PDB_TYPE_PHB_LIST, 0, QStringLiteral("QUICK"));
    EXPECT_FALSE(QFileInfo::exists(folder + QStringLiteral("PhbQuick.txt")));
    EXPECT_TRUE(QFileInfo::exists(folder + QStringLiteral("PhbQuick.txt.old")));
    book->DBClose();
    const DbfRows rows = readDbf(data(QStringLiteral("PhbQuick.dbf")));
    ASSERT_EQ(rows.records.size(), 5) << "the item with an empty first field is skipped";
    EXPECT_EQ(rows.field(0, "NUMMER1"), QStringLiteral("0301"));
    EXPECT_EQ(rows.field(0, "NAME"), QStringLiteral("Anna"));
    EXPECT_EQ(rows.field(0, "ORT"), QStringLiteral("Berlin"));
    EXPECT_EQ(rows.field(1, "NAME"), QStringLiteral("Doe"));
    // The comma split the line: its rest is an item of its own.
    EXPECT_EQ(rows.field(2, "NUMMER1"), QStringLiteral("John"));
    EXPECT_EQ(rows.field(2, "NAME"), QString());
    EXPECT_EQ(rows.field(3, "NAME"), QStringLiteral("Smith Jane")) << "the comma is a separator of the model";
    EXPECT_EQ(rows.field(4, "NAME"), QStringLiteral("Last")) << "the last item without a line end";

    // Opened again: nothing imported a second time.
    ASSERT_EQ(book->DBOpen(-1), 0);
    EXPECT_EQ(book->EintragCount(), 5);
}

TEST_F(Book, OldTextWithBinaryBytesAndAFileWithoutExtension)
{
    QByteArray junk("\x01\x02\0\xff\t\x80,\"unclosed\t", 14);
    writeAll(folder + QStringLiteral("Odd.txt"), junk);
    writeAll(folder + QStringLiteral("Odd"), "0305\tPlain");
    auto book = openBook(QStringLiteral("Odd.dbf"));
    EXPECT_TRUE(QFileInfo::exists(folder + QStringLiteral("Odd.txt.old")));
    EXPECT_TRUE(QFileInfo::exists(folder + QStringLiteral("Odd.old")));
    EXPECT_EQ(book->EintragCount(), 3);
    EXPECT_TRUE(book->clsEintragByNumber(QStringLiteral("0305")));
}

// The earlier product ran where the case of a name does not count: its text
// phonebook is found whatever the case, as long as only one file fits.
TEST_F(Book, OldTextFoundWhateverTheCaseOfItsName)
{
    struct Case {
        const char* book;
        QStringList files;
        int imported;
    } cases[] = {
        {"PhbQuick.dbf", {"phbquick.txt"}, 1}, {"Private.dbf", {"PRIVATE.TXT"}, 1},
        {"Upper.DBF", {"upper.txt"}, 1},       {"Plain.dbf", {"PLAIN"}, 1},
        {"Both.dbf", {"BOTH.txt", "both"}, 2}, {"Twin.dbf", {"twin.txt", "TWIN.TXT"}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.book);
        int n = 0;
        for (const QString& f : c.files)
            writeAll(folder + f, QByteArray("030") + QByteArray::number(++n) + "\tAnna\r\n");
        auto book = openBook(QLatin1String(c.book));
        EXPECT_EQ(book->EintragCount(), c.imported);
        for (const QString& f : c.files) {
            EXPECT_EQ(QFileInfo::exists(folder + f), c.imported == 0) << f.toStdString();
            EXPECT_EQ(QFileInfo::exists(folder + f + QStringLiteral(".old")), c.imported != 0) << f.toStdString();
        }
    }
}

// A text phonebook that cannot be moved aside after its import (a folder has
// its ".old" name) is imported once all the same: the failure is logged and
// remembered in the settings file, so later opens add nothing.
TEST_F(Book, AFailedMoveIsRememberedSoTheTextIsImportedOnce)
{
    writeAll(folder + QStringLiteral("Stuck.TXT"), "0301\tAnna\r\n0302\tBob\r\n");
    // A non-empty folder of the ".old" name cannot be replaced, even by root.
    ASSERT_TRUE(QDir().mkpath(folder + QStringLiteral("Stuck.TXT.old/keep")));
    auto book = openBook(QStringLiteral("Stuck.dbf"));
    EXPECT_EQ(book->EintragCount(), 2);
    EXPECT_TRUE(QFileInfo(folder + QStringLiteral("Stuck.TXT")).isFile());
    EXPECT_TRUE(debugLog().contains(QStringLiteral("clsPhonebook LoadOldTxtFile: cannot rename ")));
    EXPECT_EQ(mirla::ini::readInt(Settings().SettingsFile, QStringLiteral("PhoneBook"),
                                  QStringLiteral("TxtImportDone_stuck.txt"), 0),
              1);
    for (int open = 0; open < 2; ++open) {
        book->DBClose();
        ASSERT_EQ(book->DBOpen(-1), 0);
        EXPECT_EQ(book->EintragCount(), 2);
    }
    EXPECT_TRUE(QFileInfo(folder + QStringLiteral("Stuck.TXT.old/keep")).isDir());

    // Another book's text file is still imported.
    writeAll(folder + QStringLiteral("Other.txt"), "0303\tCarla\r\n");
    EXPECT_EQ(openBook(QStringLiteral("Other.dbf"))->EintragCount(), 1);
}

TEST_F(Book, NumberLookupOrderAndDigitsByTableType)
{
    auto plain = openBook(QStringLiteral("Plain.dbf"), PDB_TYPE_PHB);
    add(*plain, QStringLiteral("first"), QStringLiteral("111"), QStringLiteral("0305"));
    add(*plain, QStringLiteral("second"), QStringLiteral("222"));
    add(*plain, QStringLiteral("third"), QStringLiteral("333"));
    add(*plain, QStringLiteral("fourth"), QStringLiteral("444"));
    add(*plain, QStringLiteral("fifth"), QStringLiteral("0305"));
    auto hit = plain->clsEintragByNumber(QStringLiteral("0305"));
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->Name(), QStringLiteral("fifth")) << "NUMMER1 wins over an earlier NUMMER2";

    auto listed = openBook(QStringLiteral("Listed.dbf"), PDB_TYPE_PHB_LIST);
    add(*listed, QStringLiteral("Anna"), QStringLiteral("0301234"));
    add(*plain, QStringLiteral("Anna"), QStringLiteral("0301234"));
    EXPECT_TRUE(listed->clsEintragByNumber(QStringLiteral("030/1234")));
    EXPECT_FALSE(plain->clsEintragByNumber(QStringLiteral("030/1234")));

    for (auto* book : {plain.get(), listed.get()}) {
        EXPECT_FALSE(book->clsEintragByNumber(QStringLiteral("   ")));
        EXPECT_FALSE(book->clsEintragByNumber(QString()));
    }
}

TEST_F(Book, NamesAreFoundIgnoringCaseButRemovedOnlyWhenEqual)
{
    auto book = openBook(QStringLiteral("Names.dbf"));
    add(*book, QStringLiteral("ABob"), QStringLiteral("1"));
    add(*book, QStringLiteral("Bob"), QStringLiteral("2"));
    add(*book, QStringLiteral("Carla"), QStringLiteral("3"));

    auto e = book->clsEintragByName(QStringLiteral("carla"));
    ASSERT_TRUE(e);
    EXPECT_EQ(e->Number(), QStringLiteral("3"));
    EXPECT_EQ(book->EintragRemoveByName(QStringLiteral("carla")), -1);
    EXPECT_FALSE(book->clsEintragByName(QStringLiteral("Bo")));

    EXPECT_EQ(book->EintragRemoveByName(QStringLiteral("Bob")), 0);
    EXPECT_EQ(names(*book), (QStringList{QStringLiteral("ABob"), QStringLiteral("Carla")}));

    // Names longer than the field are matched on what the field holds.
    const QString longName = QString(50, QLatin1Char('L')) + QStringLiteral("tail");
    add(*book, longName, QStringLiteral("4"));
    ASSERT_TRUE(book->clsEintragByName(longName));
    EXPECT_EQ(book->EintragRemoveByName(longName), 0);
    EXPECT_EQ(book->EintragCount(), 2);
}

TEST_F(Book, TextSearchContinuesFromTheLastHit)
{
    auto book = openBook(QStringLiteral("Find.dbf"));
    add(*book, QStringLiteral("Anna Berlin"), QStringLiteral("1"));
    add(*book, QStringLiteral("Bert"), QStringLiteral("2"));
    auto first = book->clsEintragByString(QStringLiteral("BER"), PDB_PHB_NAME, 0, -1);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->Number(), QStringLiteral("1"));
    auto again = book->clsEintragByString(QStringLiteral("ber"), PDB_PHB_NAME, 0, 0);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->Number(), QStringLiteral("1"));
}

TEST_F(Book, DeleteAsksOnce)
{
    for (PromptResult answer : {PromptResult::No, PromptResult::Yes}) {
        auto book = openBook(answer == PromptResult::Yes ? QStringLiteral("DelY.dbf") : QStringLiteral("DelN.dbf"));
        for (int i = 1; i <= 4; ++i)
            add(*book, QStringLiteral("n%1").arg(i), QString::number(i));
        prompt.calls.clear();
        prompt.answers = {answer};
        book->Delete({2, 3, 4}, 0);
        EXPECT_EQ(prompt.calls.size(), 1);
        EXPECT_EQ(book->EintragCount(), answer == PromptResult::Yes ? 1 : 4);
    }
}

TEST_F(Book, MarkAllChangedTouchesLiveRecordsOnly)
{
    auto book = openBook(QStringLiteral("Mark.dbf"));
    for (int i = 1; i <= 4; ++i)
        add(*book, QStringLiteral("n%1").arg(i), QString::number(i));
    ASSERT_EQ(book->EintragRemoveByKey(2), 0);
    book->MarkAllChanged(0);
    EXPECT_EQ(book->Changed(), 0);
    book->DBClose();
    const DbfRows rows = readDbf(data(QStringLiteral("Mark.dbf")));
    ASSERT_EQ(rows.records.size(), 3);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(rows.field(i, "CHANGED"), QStringLiteral("N"));
    ASSERT_EQ(rows.deleted.size(), 1);
    EXPECT_EQ(rows.deleted.at(0).toObject().value(QLatin1String("CHANGED")).toString(), QStringLiteral("T"));
}

TEST_F(Book, DisplayInListKeepsThePositionOrFallsBackToTheFirst)
{
    auto book = openBook(QStringLiteral("Show.dbf"));
    for (int i = 1; i <= 3; ++i)
        add(*book, QStringLiteral("n%1").arg(i), QString::number(i));
    MemoryEntryList list;
    book->DisplayInList(&list, 0);
    ASSERT_EQ(list.count(), 3);
    list.setSelectedIndex(3);
    book->DisplayInList(&list, 0);
    EXPECT_EQ(list.selectedIndex(), 3);
    EXPECT_FALSE(list.row(3)->marked());

    book->EintragRemoveByKey(list.row(3)->tag());
    book->DisplayInList(&list, 0);
    EXPECT_EQ(list.count(), 2);
    EXPECT_EQ(list.selectedIndex(), 1);
    EXPECT_TRUE(list.row(1)->marked());
}

class Copy : public PhonebookFixture {
protected:
    void SetUp() override
    {
        PhonebookFixture::SetUp();
        source = openBook(QStringLiteral("Source.dbf"), PDB_TYPE_PHB_LIST);
        target = openBook(QStringLiteral("Target.dbf"), PDB_TYPE_PHB_LIST);
        add(*source, QStringLiteral("New A"), QStringLiteral("0301"));
        add(*source, QStringLiteral("New B"), QStringLiteral("0302"));
        add(*target, QStringLiteral("Old A"), QStringLiteral("0301"));
        add(*target, QStringLiteral("Old B"), QStringLiteral("0302"));
    }
    std::shared_ptr<clsPhonebook> source, target;
};

TEST_F(Copy, AnswerToTheFirstQuestionHoldsForTheCall)
{
    struct Case {
        PromptResult answer;
        QStringList targetNames;
        QList<double> written;
    };
    const Case cases[] = {
        {PromptResult::Yes, {"New A", "New B"}, {2, 3}},
        {PromptResult::No, {"Old A", "Old B", "New A", "New B"}, {2, 3}},
        {PromptResult::Cancel, {"Old A", "Old B"}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.answer));
        target->EintragRemoveAll();
        add(*target, QStringLiteral("Old A"), QStringLiteral("0301"));
        add(*target, QStringLiteral("Old B"), QStringLiteral("0302"));
        prompt.calls.clear();
        prompt.answers = {c.answer};
        std::int32_t flags = 0;
        QList<double> written;
        EXPECT_EQ(source->CopyToBook(target, {2, 3}, flags, &written), 0);
        EXPECT_EQ(prompt.texts(mirla::testing::ScriptedPrompt::Kind::Message).size(), 1);
        EXPECT_EQ(names(*target), c.targetNames);
        EXPECT_EQ(written, c.written);
    }
}

TEST_F(Copy, UnknownKeysAreReportedAndSkipped)
{
    std::int32_t flags = 2;
    QList<double> written;
    source->CopyToBook(target, {9, 3}, flags, &written);
    EXPECT_TRUE(
        prompt.texts(mirla::testing::ScriptedPrompt::Kind::Message).contains(QStringLiteral("CopyToBook :Not found!")));
    EXPECT_EQ(written, QList<double>{3});
    EXPECT_EQ(target->EintragCount(), 3);
}

TEST_F(Copy, IntoATelephoneBookBehindAPbxAndBack)
{
    Settings().NBST = 1;
    Settings().Prefix = QStringLiteral("0");
    auto phone = openBook(QStringLiteral("Phone.dbf"), PDB_TYPE_PHB, 1, {}, false);
    add(*phone, QStringLiteral("New A"), QStringLiteral("999"));
    prompt.answers = {PromptResult::No};
    std::int32_t flags = 0;
    source->CopyToBook(phone, {2, 3}, flags);
    EXPECT_EQ(flags & 4, 4) << "the caller's flags keep the by-name bit";
    // By name: "New A" exists and is kept (not added), "New B" arrives with
    // the prefix.
    EXPECT_EQ(names(*phone), (QStringList{QStringLiteral("New A"), QStringLiteral("New B")}));
    auto b = phone->clsEintragByName(QStringLiteral("New B"));
    ASSERT_TRUE(b);
    EXPECT_EQ(b->Number(), QStringLiteral("00302"));

    auto back = openBook(QStringLiteral("Back.dbf"), PDB_TYPE_PHB_LIST);
    std::int32_t backFlags = 2;
    phone->CopyToBook(back, {b->Key}, backFlags);
    ASSERT_TRUE(back->clsEintragByName(QStringLiteral("New B")));
    EXPECT_EQ(back->clsEintragByName(QStringLiteral("New B"))->Number(), QStringLiteral("0302"));
}

TEST_F(Copy, WritesIntoAClosedTargetAreNotReportedAsWritten)
{
    target->DBClose();
    for (std::int32_t flags : {0, 2}) {
        QList<double> written;
        std::int32_t f = flags;
        source->CopyToBook(target, {2, 3}, f, &written);
        EXPECT_TRUE(written.isEmpty());
    }
    // A target dropped by a window while messages are pumped stays alive.
    auto fresh = openBook(QStringLiteral("Fresh.dbf"), PDB_TYPE_PHB_LIST);
    std::weak_ptr<clsPhonebook> watch = fresh;
    Phonebook::Env().pumpMessages = [&] {
        Phonebook::Phonebooks->Remove(Phonebook::Phonebooks->Count());
        if (auto t = watch.lock())
            t->DBClose();
    };
    fresh.reset();
    QList<double> written;
    std::int32_t flags = 2;
    source->CopyToBook(watch.lock(), {2, 3}, flags, &written);
    EXPECT_TRUE(written.isEmpty());
    EXPECT_TRUE(watch.expired());
}

TEST_F(Copy, PrefixAddAndRemove)
{
    add(*source, QStringLiteral("No number"), QString());
    EXPECT_EQ(source->Präfix(QStringLiteral("9"), {2, 4, 42}, -1), 1);
    EXPECT_EQ(source->clsEintragByIndexKey(2)->Number(), QStringLiteral("90301"));
    EXPECT_EQ(source->clsEintragByIndexKey(4)->Number(), QString());
    EXPECT_EQ(source->Präfix(QStringLiteral("9"), {2, 3}, 0), 1);
    EXPECT_EQ(source->clsEintragByIndexKey(2)->Number(), QStringLiteral("0301"));
    EXPECT_EQ(source->clsEintragByIndexKey(3)->Number(), QStringLiteral("0302"));
    target->DBClose();
    EXPECT_EQ(target->Präfix(QStringLiteral("9"), {2, 3}, -1), 0);
}

// A book written over in place by another program (cp of a copy with as many
// entries, records swapped, one replaced, more entries) or put back by mv,
// while the program runs and between two runs with its number list and
// index left from the run before: callers are named by the entry the file
// holds now, none it holds goes to "New entries" again, the list shows every
// entry of the file, and each row of that list can be acted on.
TEST_F(Book, CallerNamesListAndRowsFollowABookChangedElsewhere)
{
    struct Entry {
        const char* name;
        const char* number;
    };
    using Entries = std::vector<Entry>;
    const Entries before = {{"Anna", "0301111"}, {"Bert", "0302222"}};
    // The bytes of a book holding `entries`, made as another copy of the
    // program makes them (keys from 2 on, as in the book above).
    int scratch = 0;
    const auto bookOf = [&](const Entries& entries) {
        const QString name = QStringLiteral("Scratch%1.dbf").arg(++scratch);
        auto other = openBook(name, PDB_TYPE_PHB_LIST, 0, {}, false);
        for (const Entry& e : entries)
            add(*other, QString::fromLatin1(e.name), QString::fromLatin1(e.number));
        other->DBClose();
        return readAll(data(name));
    };
    struct Variant {
        const char* what;
        Entries after;
        const char* gone; // a number only the old file held
    };
    const Variant variants[] = {
        {"records swapped", {{"Bert", "0302222"}, {"Anna", "0301111"}}, nullptr},
        {"one entry replaced", {{"Anna", "0301111"}, {"Cleo", "0303333"}}, "0302222"},
        {"more entries", {{"Anna", "0301111"}, {"Bert", "0302222"}, {"Cleo", "0303333"}, {"Dora", "0304444"}}, nullptr},
    };
    int n = 0;
    for (const Variant& v : variants) {
        for (const bool restart : {false, true}) {
            for (const bool byMove : {false, true}) {
                SCOPED_TRACE(std::string(v.what) + (restart ? ", between two runs" : ", while open") +
                             (byMove ? ", put back by mv" : ", copied over in place"));
                Phonebook::Phonebooks = std::make_shared<colPhonebook>();
                auto fresh =
                    openBook(QStringLiteral("New%1.dbf").arg(++n), PDB_TYPE_PHB_LIST, 0, QStringLiteral("NEW"));
                const QString name = QStringLiteral("Changed%1.dbf").arg(n);
                auto book = openBook(name, PDB_TYPE_PHB_LIST);
                for (const Entry& e : before)
                    add(*book, QString::fromLatin1(e.name), QString::fromLatin1(e.number));
                // Every number asked once, so the list and index are in use.
                QString tip, ann;
                for (const Entry& e : before)
                    ASSERT_EQ(Phonebook::Phonebooks->TranslateNumber(QString::fromLatin1(e.number), 0, 1, tip, ann),
                              QString::fromLatin1(e.name));
                const QByteArray changed = bookOf(v.after);
                const QString table = data(name);
                if (restart)
                    book->DBClose(); // its number list and index stay for the next run
                if (byMove) {
                    writeAll(folder + QStringLiteral("restore.dbf"), changed);
                    ASSERT_EQ(::rename(QFile::encodeName(folder + QStringLiteral("restore.dbf")).constData(),
                                       QFile::encodeName(table).constData()),
                              0);
                } else {
                    writeAll(table, changed);
                }
                // As after a change of its own: the store answers for it at once.
                mirla::pdb::FollowChanges();
                if (restart) {
                    ASSERT_EQ(book->DBOpen(0), 0);
                }

                // An independent reader sees the entries the program is to see.
                const DbfRows rows = readDbf(table);
                ASSERT_EQ(rows.records.size(), static_cast<qsizetype>(v.after.size()));
                for (std::size_t i = 0; i < v.after.size(); ++i)
                    EXPECT_EQ(rows.field(static_cast<int>(i), "NAME"), QString::fromLatin1(v.after[i].name));

                for (const Entry& e : v.after)
                    EXPECT_EQ(Phonebook::Phonebooks->TranslateNumber(QString::fromLatin1(e.number), 0, 1, tip, ann),
                              QString::fromLatin1(e.name))
                        << e.number;
                EXPECT_EQ(fresh->EintragCount(), 0) << "a caller the book holds went to New entries";
                if (v.gone) {
                    EXPECT_FALSE(book->clsEintragByNumber(QString::fromLatin1(v.gone)));
                }

                QStringList want;
                for (const Entry& e : v.after)
                    want << QString::fromLatin1(e.name);
                EXPECT_EQ(names(*book), want);
                // Rows read from the list as it is now act on their entries
                // (written once the change stood still).
                untilStoodStill(table);
                std::vector<clsPhonebook::EntryRow> listed;
                for (auto e = book->clsEintragGetFirst(); e; e = book->clsEintragGetNext())
                    listed.push_back({e->Key, e->Identity()});
                for (const auto& row : listed) {
                    auto e = book->EntryOfRow(row);
                    ASSERT_TRUE(e) << row.key;
                    EXPECT_EQ(e->Identity(), row.entry);
                }
                const auto last = listed.back();
                const auto result = book->DeleteRows({last}, 1);
                EXPECT_EQ(result.deleted, 1);
                EXPECT_EQ(result.gone, 0);
                book->DBClose();
                fresh->DBClose();
            }
        }
    }
}

// Two records of one key, written so by another program: each list row acts
// on its own record, with the check that it still holds what the row shows;
// the key alone reaches only the first.
TEST_F(Book, TwoRecordsOfOneKeyAreEachEditedAndDeletedAsThemselves)
{
    auto book = openBook(QStringLiteral("Twice.dbf"), PDB_TYPE_PHB_LIST);
    add(*book, QStringLiteral("Anna"), QStringLiteral("0301111"));
    add(*book, QStringLiteral("Bert"), QStringLiteral("0302222"));
    add(*book, QStringLiteral("Cleo"), QStringLiteral("0303333"));
    book->DBClose();
    const QString table = data(QStringLiteral("Twice.dbf"));
    ShareTheFirstKey(table, 2);
    ASSERT_EQ(book->DBOpen(0), 0);

    MemoryEntryList list;
    const auto listed = [&] {
        book->DisplayInList(&list, -1);
        QStringList shown;
        for (int i = 1; i <= list.count(); ++i)
            shown << list.row(i)->text();
        return shown;
    };
    ASSERT_EQ(listed(), (QStringList{QStringLiteral("Anna"), QStringLiteral("Bert"), QStringLiteral("Cleo")}));
    ASSERT_EQ(list.row(1)->tag(), list.row(2)->tag());

    // Enter on the second row: its entry is the one changed.
    auto bert = book->EntryOfRow(clsPhonebook::RowOf(*list.item(2)));
    ASSERT_TRUE(bert);
    QStringList values = bert->XColGet();
    values[0] = QStringLiteral("Berta");
    // A lookup meanwhile (the edit window's for a duplicate) moves the
    // table's current record to the first record of the key.
    ASSERT_TRUE(book->clsEintragByNumber(QStringLiteral("0301111")));
    ASSERT_EQ(bert->XColChange(values), 0);
    ASSERT_EQ(listed(), (QStringList{QStringLiteral("Anna"), QStringLiteral("Berta"), QStringLiteral("Cleo")}));
    // A row that no longer shows what its record holds acts on nothing.
    clsPhonebook::EntryRow stale = clsPhonebook::RowOf(*list.item(2));
    stale.entry = clsPhonebook::RowOf(*list.item(3)).entry;
    EXPECT_FALSE(book->EntryOfRow(stale));

    // Delete on the second row deletes its record, and the first keeps its own.
    const auto result = book->DeleteRows({clsPhonebook::RowOf(*list.item(2))}, 1);
    EXPECT_EQ(result.deleted, 1);
    EXPECT_EQ(result.gone, 0);
    EXPECT_EQ(listed(), (QStringList{QStringLiteral("Anna"), QStringLiteral("Cleo")}));
    book->DBClose();
    const DbfRows rows = readDbf(table);
    ASSERT_EQ(rows.records.size(), 2);
    EXPECT_EQ(rows.field(0, "NAME"), QStringLiteral("Anna"));
    EXPECT_EQ(rows.field(1, "NAME"), QStringLiteral("Cleo"));
    ASSERT_EQ(rows.deleted.size(), 1);
    EXPECT_EQ(rows.deleted.at(0).toObject().value(QLatin1String("NAME")).toString(), QStringLiteral("Berta"));
}

// A book cut short inside its last entry (truncate) while it is open or
// between two runs: the file as it is is kept beside it before anything is
// written, and the user told in the message window, once; the entries it
// holds whole stay and the next entry follows them.
TEST_F(Book, ABookCutShortIsKeptAsideAndTold)
{
    changesStandStill();
    int n = 0;
    for (const bool restart : {false, true}) {
        SCOPED_TRACE(restart ? "found at a start" : "while open");
        const QString name = QStringLiteral("Cut%1.dbf").arg(++n);
        auto book = openBook(name, PDB_TYPE_PHB_LIST);
        const QString table = data(name);
        add(*book, QStringLiteral("Anna"), QStringLiteral("0301"));
        add(*book, QStringLiteral("Bert"), QStringLiteral("0302"));
        if (restart)
            book->DBClose();
        QByteArray cut = readAll(table);
        cut.chop(40); // the end-of-file mark and the end of Bert's record
        writeAll(table, cut);
        prompt.calls.clear();
        if (restart) {
            ASSERT_EQ(book->DBOpen(0), 0);
        } else {
            EXPECT_FALSE(book->clsEintragByNumber(QStringLiteral("0302")));
        }
        const QString copy = table + QStringLiteral(".damaged");
        EXPECT_EQ(readAll(copy), cut);
        EXPECT_EQ(prompt.texts(mirla::testing::ScriptedPrompt::Kind::MessageWindow),
                  QStringList{modLanguage::GetLangString(1388) + QStringLiteral("\r\n") + copy});
        add(*book, QStringLiteral("Cleo"), QStringLiteral("0303"));
        EXPECT_EQ(book->clsEintragByNumber(QStringLiteral("0303"))->Name(), QStringLiteral("Cleo"));
        const DbfRows rows = readDbf(table);
        ASSERT_EQ(rows.records.size(), 2);
        EXPECT_EQ(rows.field(0, "NAME"), QStringLiteral("Anna"));
        EXPECT_EQ(rows.field(1, "NAME"), QStringLiteral("Cleo"));
        // The file is whole again: nothing more is told.
        book->DBClose();
        ASSERT_EQ(book->DBOpen(0), 0);
        EXPECT_EQ(prompt.texts(mirla::testing::ScriptedPrompt::Kind::MessageWindow).size(), 1);
        book->DBClose();
    }
}
