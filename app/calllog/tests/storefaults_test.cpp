// The call log where the disk or the file fails it: appends refused as on a
// full disk, a table the user may not write, a table cut short.
#include "support.h"

#include "common/pdb.h"
#include "common/testing/asuser.h"
#include "common/testing/filesizelimit.h"
#include "regularfile.h"

#include <QDir>
#include <QFileInfo>
#include <QThread>

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

namespace mirla::calllog::test {
namespace {

using namespace modEZGDB;
using Kind = mirla::testing::ScriptedPrompt::Kind;
using mirla::testing::readFileBytes;

QString T(int id) { return modLanguage::GetLangString(id); }

int le16(const QByteArray& b, int at)
{
    return static_cast<unsigned char>(b.at(at)) | (static_cast<unsigned char>(b.at(at + 1)) << 8);
}

TEST_F(CallLogTest, AppendsRefusedAsOnAFullDiskAreLoggedAndToldOnce)
{
    SEZGDB_Open();
    ASSERT_TRUE(IsOpen());
    for (int i = 0; i < 20; ++i)
        ASSERT_EQ(addCall(day(2026, 12, 1, 10, i), 1, "0301234"), 0);
    QFile::remove(folder + QStringLiteral("debug.txt"));
    const qint64 size = QFileInfo(tablePath()).size();
    call.number = QStringLiteral("0309999");
    call.direction = 1;
    call.callState = 134;

    // The table may not grow: each of the five calls is refused.
    const auto toldOnce = mirla::testing::runWithFileSizeLimit(static_cast<rlim_t>(size), [&] {
        for (int i = 0; i < 5; ++i)
            SEZGED_SaveEZGEintrag();
        return prompt.texts(Kind::MessageWindow) == QStringList{T(1303) + QStringLiteral("\r\n") + tablePath()} &&
            prompt.texts(Kind::Message).isEmpty();
    });
    EXPECT_EQ(toldOnce, std::optional<bool>(true));
    EXPECT_EQ(debugLog().count(QStringLiteral("SEZGED_SaveEZGEintrag: append failed: ")), 5);
    SEZGDB_Exit();
    EXPECT_EQ(readTable().size(), 20u);
}

TEST_F(CallLogTest, ATableTheUserMayNotWriteIsReportedAsOneThatCannotBeUsed)
{
    SEZGDB_Open();
    ASSERT_EQ(addCall(day(2026, 12, 1, 10), 1, "0301234"), 0);
    SEZGDB_Exit();
    ASSERT_TRUE(QFile::setPermissions(tablePath(), QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));
    for (const char* name : {"", "Log", "Log/MirlaLog.dbf", "Log/MirlaLogi0.ndx"})
        ASSERT_TRUE(mirla::testing::giveToUser((folder + QLatin1String(name)).toStdString())) << name;
    const QByteArray before = readFileBytes(tablePath());

    const auto unusable = mirla::testing::runAsUser([&] {
        SEZGDB_Open();
        const bool closed = !IsOpen();
        SEZGED_SaveEZGEintrag();
        return closed && prompt.texts(Kind::Message) == QStringList{unusableTableText()};
    });
    EXPECT_EQ(unusable, std::optional<bool>(true));
    EXPECT_EQ(readFileBytes(tablePath()), before);
}

class CutCallLog : public CallLogTest {
protected:
    // A table of five calls, cut inside the third record; its bytes.
    QByteArray cutTable()
    {
        SEZGDB_Open();
        for (int i = 0; i < 5; ++i)
            EXPECT_EQ(addCall(day(2026, 12, 1, 10, i), 1, QByteArray::number(301000 + i).constData()), 0);
        SEZGDB_Exit();
        QByteArray bytes = readFileBytes(tablePath());
        bytes.truncate(le16(bytes, 8) + 2 * le16(bytes, 10) + le16(bytes, 10) / 2);
        EXPECT_TRUE(mirla::testing::writeFileBytes(tablePath(), bytes));
        return bytes;
    }
    QString copyPath(const char* suffix = ".damaged") const { return tablePath() + QLatin1String(suffix); }
};

TEST_F(CutCallLog, IsToldOnceAndKeptAsItWasBeforeTheNextCallIsWritten)
{
    const QByteArray cut = cutTable();

    SEZGDB_Open();
    ASSERT_TRUE(IsOpen());
    EXPECT_EQ(prompt.texts(Kind::Message), QStringList{T(1304) + QStringLiteral("\r\n") + copyPath()});
    EXPECT_EQ(readFileBytes(copyPath()), cut);
    SEZGDB_Exit();

    // A run without a call changes nothing: not told again, no second copy.
    prompt.calls.clear();
    SEZGDB_Open();
    EXPECT_TRUE(prompt.texts(Kind::Message).isEmpty());
    EXPECT_FALSE(QFileInfo::exists(copyPath(".damaged.2")));

    ASSERT_EQ(addCall(day(2026, 12, 2, 9), 1, "0309999"), 0);
    SEZGDB_Exit();
    EXPECT_EQ(readFileBytes(copyPath()), cut);
    std::vector<DbfRow> rows = readTable();
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[2].text("RUFNUMMER"), QStringLiteral("0309999"));

    prompt.calls.clear();
    SEZGDB_Open();
    EXPECT_TRUE(prompt.texts(Kind::Message).isEmpty());
}

TEST_F(CutCallLog, WhereNoCopyCanBeKeptIsNotWritten)
{
    const QByteArray cut = cutTable();
    // The table may be written, but nothing can be made beside it.
    for (const char* name : {"", "Log/MirlaLog.dbf", "Log/MirlaLogi0.ndx"})
        ASSERT_TRUE(mirla::testing::giveToUser((folder + QLatin1String(name)).toStdString())) << name;
    ASSERT_TRUE(QFile::setPermissions(folder + QStringLiteral("Log"),
                                      QFile::ReadOwner | QFile::ExeOwner | QFile::ReadOther | QFile::ExeOther));
    const auto unusable = mirla::testing::runAsUser([&] {
        SEZGDB_Open();
        const bool closed = !IsOpen();
        SEZGED_SaveEZGEintrag();
        return closed && prompt.texts(Kind::Message) == QStringList{unusableTableText()};
    });
    QFile::setPermissions(folder + QStringLiteral("Log"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    EXPECT_EQ(unusable, std::optional<bool>(true));
    EXPECT_EQ(readFileBytes(tablePath()), cut);
}

// A header that counts fewer calls than the file holds: the calls past the
// count are neither hidden nor written over by the next call, and the file
// as it was is kept aside and the user told before anything is written. The
// one record an append killed before its count leaves is counted without a
// word when the call journal says that append was under way.
TEST_F(CallLogTest, AHeaderCountingTooFewCallsLosesNoneAndIsKeptAsideAndTold)
{
    SEZGDB_Open();
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(addCall(day(2026, 12, 1, 10, i), 1, QByteArray::number(301000 + i).constData()), 0);
    SEZGDB_Exit();
    const QByteArray whole = readFileBytes(tablePath());
    const int rec = le16(whole, 10);
    const auto withCount = [&](QByteArray b, int n) {
        b[4] = static_cast<char>(n);
        return b;
    };
    // An append killed before its count: the third call's record and the
    // end mark are there, the header counts two.
    const QByteArray killed = withCount(whole, 2);
    struct Case {
        const char* name;
        QByteArray bytes;
        int noted; // the count a journal notes an append at; -1 none
        bool told;
    };
    const Case cases[] = {
        {"one short, no append under way", withCount(whole, 2), -1, true},
        {"two short", withCount(whole, 1), -1, true},
        {"count 0", withCount(whole, 0), -1, true},
        {"two short, the journal noting an append at one", withCount(whole, 1), 1, true},
        {"an append killed before its count", killed, 2, false},
        {"an append killed before its count, without its end mark", killed.left(killed.size() - 1), 2, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QDir(folder + QStringLiteral("Log")).removeRecursively();
        QDir().mkpath(folder + QStringLiteral("Log"));
        ASSERT_TRUE(mirla::testing::writeFileBytes(tablePath(), c.bytes));
        Environment env;
        env.currentCall = [this] { return call; };
        env.appendUnderWay = [&c](std::int32_t count) { return count == c.noted; };
        SetEnvironment(env);
        prompt.calls.clear();

        SEZGDB_Open();
        ASSERT_TRUE(IsOpen());
        EXPECT_EQ(RecordCount(), 3);
        const QString copy = tablePath() + QStringLiteral(".damaged");
        if (c.told) {
            EXPECT_EQ(prompt.texts(Kind::Message), QStringList{T(1380) + QStringLiteral("\r\n") + copy});
            EXPECT_EQ(readFileBytes(copy), c.bytes);
        } else {
            EXPECT_TRUE(prompt.texts(Kind::Message).isEmpty());
            EXPECT_FALSE(QFileInfo::exists(copy));
        }
        MemoryCallList list;
        EZGListFilter filter;
        SEZGDisplayInList(0, 99999, 6, filter, list);
        EXPECT_EQ(list.rowCount(), 3);
        ASSERT_EQ(addCall(day(2026, 12, 2, 9), 1, "0309999"), 0);
        SEZGDB_Exit();
        // Every reader finds all four calls, the new one last.
        std::vector<DbfRow> rows = readTable();
        ASSERT_EQ(rows.size(), 4u);
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(rows[size_t(i)].text("RUFNUMMER"), QString::number(301000 + i));
        EXPECT_EQ(rows[3].text("RUFNUMMER"), QStringLiteral("0309999"));
        EXPECT_EQ(QFileInfo(tablePath()).size(), le16(whole, 8) + 4 * rec + 1);

        // The next start finds the header whole: nothing more told.
        prompt.calls.clear();
        SEZGDB_Open();
        EXPECT_TRUE(prompt.texts(Kind::Message).isEmpty());
        SEZGDB_Exit();
    }
    SetEnvironment({});
}

// A call log put back in its place while the program runs (a restore by mv
// or rsync: the same bytes in a new file), or removed, takes the next call;
// one put back damaged goes the way a damaged one at start goes. A record
// named from the list of the file that was there before is not written.
TEST_F(CallLogTest, ACallLogReplacedWhileOpenTakesTheNextCall)
{
    changesStandStill();
    SEZGDB_Open();
    for (int i = 0; i < 2; ++i)
        ASSERT_EQ(addCall(day(2026, 12, 1, 10, i), 1, QByteArray::number(301000 + i).constData()), 0);
    const QByteArray two = readFileBytes(tablePath());
    const QString beside = folder + QStringLiteral("restore.dbf");
    const auto putBack = [&](const QByteArray& bytes) {
        EXPECT_TRUE(mirla::testing::writeFileBytes(beside, bytes));
        EXPECT_EQ(::rename(QFile::encodeName(beside).constData(), QFile::encodeName(tablePath()).constData()), 0);
    };

    putBack(two);
    prompt.calls.clear();
    EXPECT_EQ(RecordCount(), 2);
    ASSERT_EQ(addCall(day(2026, 12, 2, 9), 1, "0309999"), 0);
    std::vector<DbfRow> rows = readTable();
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[2].text("RUFNUMMER"), QStringLiteral("0309999"));
    EXPECT_TRUE(prompt.texts(Kind::Message).isEmpty());
    EXPECT_TRUE(prompt.texts(Kind::MessageWindow).isEmpty());

    // A mark set on a record of the list read before the file changed.
    putBack(two);
    EXPECT_FALSE(SEZGDB_SetGelesen(1));
    EXPECT_EQ(prompt.texts(Kind::MessageWindow), QStringList{T(1303) + QStringLiteral("\r\n") + tablePath()});
    EXPECT_EQ(readTable()[0].num("NEW"), 1);
    EXPECT_TRUE(SEZGDB_SetGelesen(1));
    EXPECT_EQ(readTable()[0].num("NEW"), 0);

    // Removed: a new table takes the call.
    ASSERT_TRUE(QFile::remove(tablePath()));
    ASSERT_EQ(addCall(day(2026, 12, 3, 9), 2, "0308888"), 0);
    rows = readTable();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].text("RUFNUMMER"), QStringLiteral("0308888"));

    // Put back damaged: kept aside, a new table started, the user told.
    const QByteArray junk("not a table");
    putBack(junk);
    prompt.calls.clear();
    ASSERT_EQ(addCall(day(2026, 12, 4, 9), 2, "0307777"), 0);
    const QString copy = tablePath() + QStringLiteral(".damaged");
    EXPECT_EQ(prompt.texts(Kind::MessageWindow), QStringList{T(1341) + QStringLiteral("\r\n") + copy});
    EXPECT_TRUE(prompt.texts(Kind::Message).isEmpty());
    EXPECT_EQ(readFileBytes(copy), junk);
    rows = readTable();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].text("RUFNUMMER"), QStringLiteral("0307777"));
}

// A call log emptied, cut short or written over in place while the program
// runs (truncate, "> MirlaLog.dbf", cp of a backup: still the same file)
// takes the next call: the file is opened again as a start opens it, and
// every reader finds the calls it holds and the new one after them.
TEST_F(CallLogTest, ACallLogChangedInPlaceTakesTheNextCall)
{
    changesStandStill();
    struct Case {
        const char* name;
        std::function<QByteArray(const QByteArray& one, const QByteArray& three)> change;
        QStringList before; // the calls the file holds before the new one
        int told;           // the text the message window shows; 0 none
    };
    const Case cases[] = {
        {"emptied", [](const QByteArray&, const QByteArray&) { return QByteArray(); }, {}, 1341},
        {"a shorter copy written over it",
         [](const QByteArray& one, const QByteArray&) { return one; },
         {QStringLiteral("301000")},
         0},
        {"cut inside its last call",
         [](const QByteArray&, const QByteArray& three) { return three.chopped(20); },
         {QStringLiteral("301000"), QStringLiteral("301001")},
         1304},
        {"another writer's header over it",
         [](const QByteArray&, const QByteArray& three) {
             QByteArray b = three;
             b[29] = 0x57; // the language byte
             return b;
         },
         {QStringLiteral("301000"), QStringLiteral("301001"), QStringLiteral("301002")},
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray one = openWithThreeCalls();
        const QByteArray changed = c.change(one, readFileBytes(tablePath()));
        ASSERT_TRUE(mirla::testing::writeFileBytes(tablePath(), changed));
        prompt.calls.clear();

        ASSERT_EQ(addCall(day(2026, 12, 2, 9), 1, "0309999"), 0);
        const std::vector<DbfRow> rows = readTable();
        QStringList numbers;
        for (const DbfRow& row : rows)
            numbers << row.text("RUFNUMMER");
        EXPECT_EQ(numbers, c.before + QStringList{QStringLiteral("0309999")});
        const QString copy = tablePath() + QStringLiteral(".damaged");
        if (c.told != 0) {
            EXPECT_EQ(prompt.texts(Kind::MessageWindow), QStringList{T(c.told) + QStringLiteral("\r\n") + copy});
            EXPECT_EQ(readFileBytes(copy), changed);
        } else {
            EXPECT_TRUE(prompt.texts(Kind::MessageWindow).isEmpty());
            EXPECT_FALSE(QFileInfo::exists(copy));
        }
        EXPECT_TRUE(prompt.texts(Kind::Message).isEmpty());
        SEZGDB_Exit();
    }
}

// Another program writing the call log over in place (cp of a backup)
// empties it first and writes the copy a moment later. The next call or a
// start, met in between, waits for the copy (refused, as the call journal
// keeps it, until the copy stood still): the call goes after the copy's
// calls, once, and nothing is kept aside as damaged or told (a new table in
// the file's place made cp write into a file no longer there).
TEST_F(CallLogTest, ACallLogBeingWrittenOverKeepsTheCopy)
{
    for (const bool atStart : {false, true}) {
        SCOPED_TRACE(atStart ? "the open of a start" : "the next call");
        const QByteArray one = openWithThreeCalls();
        if (atStart)
            SEZGDB_Exit();
        prompt.calls.clear();

        // The writer: emptied now, the copy written 200 ms later.
        const int fd = ::open(QFile::encodeName(tablePath()).constData(), O_WRONLY | O_TRUNC | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        std::thread writer([fd, &one] {
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            EXPECT_EQ(::write(fd, one.constData(), static_cast<size_t>(one.size())), one.size());
            ::close(fd);
        });
        if (atStart)
            SEZGDB_Open();
        const bool taken = addCall(day(2026, 12, 2, 9), 1, "0309999") == 0;
        writer.join();
        if (!taken) {
            untilStoodStill(tablePath());
            EXPECT_EQ(addCall(day(2026, 12, 2, 9), 1, "0309999"), 0);
        }

        QStringList numbers;
        for (const DbfRow& row : readTable())
            numbers << row.text("RUFNUMMER");
        EXPECT_EQ(numbers, (QStringList{QStringLiteral("301000"), QStringLiteral("0309999")}));
        EXPECT_FALSE(QFileInfo::exists(tablePath() + QStringLiteral(".damaged"))) << debugLog().toStdString();
        EXPECT_TRUE(prompt.texts(Kind::MessageWindow).isEmpty());
        EXPECT_TRUE(prompt.texts(Kind::Message).isEmpty());
        SEZGDB_Exit();
    }
}

// Another program writes the call log over slowly where it is (a restore
// from a slow share, a sync tool), or leaves it cut short: while it writes,
// every call's record is refused (the call waits in the call journal) and
// nothing of the program's lands in the file; once the file stood still the
// call goes in, once. A file that stays cut short is kept aside as it is and
// the calls go on in a new file of its whole records, never in the file its
// writer may still hold open. A shorter copy written over it without
// truncating looks whole at every moment (its header first, then its
// records over the old ones): it is waited for all the same.
TEST_F(CallLogTest, ACallLogWrittenOverSlowlyGetsNoRecordBesideItsWriter)
{
    enum class Copy {
        Longer,  // the file holds two calls, the copy three
        Cut,     // the same, the writer stops short of the copy's last call
        Shorter, // the file holds three calls, the copy one other call
    };
    struct Case {
        const char* name;
        int flags;         // how the writer opens the file
        Copy copy;         // what the writer writes over what
        QStringList after; // the calls the file holds before the waiting one
        bool kept;         // the file as the writer left it is kept aside
    };
    const Case cases[] = {
        {"truncated, then the copy written slowly",
         O_TRUNC,
         Copy::Longer,
         {QStringLiteral("301000"), QStringLiteral("301001"), QStringLiteral("301002")},
         false},
        {"the copy written slowly over it without truncating",
         0,
         Copy::Longer,
         {QStringLiteral("301000"), QStringLiteral("301001"), QStringLiteral("301002")},
         false},
        {"truncated, then written slowly and left cut short",
         O_TRUNC,
         Copy::Cut,
         {QStringLiteral("301000"), QStringLiteral("301001")},
         true},
        {"a shorter copy written slowly over it without truncating",
         0,
         Copy::Shorter,
         {QStringLiteral("401000")},
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QByteArray copy = openWithThreeCalls();
        QByteArray start = readFileBytes(tablePath());
        const int header = static_cast<unsigned char>(start[8]) | static_cast<unsigned char>(start[9]) << 8;
        const int record = static_cast<unsigned char>(start[10]) | static_cast<unsigned char>(start[11]) << 8;
        if (c.copy == Copy::Shorter) {
            // Another call log of one call: the first call's record under
            // another number.
            const qsizetype at = copy.indexOf("301000", header);
            ASSERT_GT(at, 0);
            copy.replace(at, 6, "401000");
        } else {
            // The file the writer starts from holds one call less than its
            // copy.
            copy = start;
            SEZGDB_Exit();
            start = copy.left(header + 2 * record) + '\x1a';
            start[4] = 2;
            ASSERT_TRUE(mirla::testing::writeFileBytes(tablePath(), start));
            SEZGDB_Open();
        }
        if (c.copy == Copy::Cut)
            copy.chop(20);
        // What the file holds once the writer is done.
        QByteArray left = c.flags & O_TRUNC ? QByteArray() : start;
        left.replace(0, std::min(copy.size(), left.size()), copy);
        const mirla::files::FileId before = mirla::files::IdOf(QFile::encodeName(tablePath()).constData());
        prompt.calls.clear();

        // Pieces 250 ms apart: three seconds of writing.
        const int fd = ::open(QFile::encodeName(tablePath()).constData(), O_WRONLY | c.flags | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        std::atomic<bool> done = false, begun = false;
        std::thread writer([fd, &copy, &done, &begun] {
            const qsizetype piece = copy.size() / 12 + 1;
            for (qsizetype at = 0; at < copy.size(); at += piece) {
                const qsizetype n = std::min(piece, copy.size() - at);
                if (at > 0)
                    std::this_thread::sleep_for(std::chrono::milliseconds(250));
                EXPECT_EQ(::pwrite(fd, copy.constData() + at, static_cast<size_t>(n), at), n);
                begun = true;
            }
            ::close(fd);
            done = true;
        });
        // The other program has begun (its first piece is there).
        while (!begun)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        int refused = 0;
        while (!done) {
            if (addCall(day(2026, 12, 2, 9), 1, "0309999") != 0)
                ++refused;
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
        }
        writer.join();
        EXPECT_GT(refused, 0);
        EXPECT_EQ(readFileBytes(tablePath()), left) << "written beside the other writer";
        ASSERT_NO_FATAL_FAILURE(waitingCallGoesInOnce(c.after));
        const QString kept = tablePath() + QStringLiteral(".damaged");
        if (c.kept) {
            EXPECT_EQ(readFileBytes(kept), left);
            ASSERT_TRUE(QFile::remove(kept));
        } else {
            EXPECT_FALSE(QFileInfo::exists(kept));
        }
        if (c.copy == Copy::Cut) {
            EXPECT_NE(mirla::files::IdOf(QFile::encodeName(tablePath()).constData()), before)
                << "written into the file its writer holds";
        }
        SEZGDB_Exit();
    }
}

// A start meets another program writing the call log over where it is, with
// pauses between its pieces longer than the file stands still for a look:
// a call that ends right after the start, while the copy is still on its
// way but has not moved since the start read it, is refused (it waits in the
// call journal) rather than appended into the copy's middle; once the file
// stood still it goes in after the copy's calls, once.
TEST_F(CallLogTest, ACallRightAfterAStartThatMetACopyOnItsWayWaitsForIt)
{
    struct Case {
        const char* name;
        int flags; // how the writer opens the file
    };
    const Case cases[] = {{"truncated, then the copy written in pieces", O_TRUNC},
                          {"the copy written in pieces over it without truncating", 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        (void)openWithThreeCalls();
        const QByteArray copy = readFileBytes(tablePath());
        SEZGDB_Exit();
        const int header = static_cast<unsigned char>(copy[8]) | static_cast<unsigned char>(copy[9]) << 8;
        const int record = static_cast<unsigned char>(copy[10]) | static_cast<unsigned char>(copy[11]) << 8;
        // What the file held before: the copy's first call.
        QByteArray one = copy.left(header + record) + '\x1a';
        one[4] = 1;
        ASSERT_TRUE(mirla::testing::writeFileBytes(tablePath(), one));

        // The header first, then a record every 1.2 s.
        const int fd = ::open(QFile::encodeName(tablePath()).constData(), O_WRONLY | c.flags | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        std::atomic<bool> begun = false;
        std::thread writer([fd, &copy, &begun, header, record] {
            for (qsizetype at = 0; at < copy.size();) {
                const qsizetype n = std::min<qsizetype>(at == 0 ? header : record, copy.size() - at);
                if (at > 0)
                    std::this_thread::sleep_for(std::chrono::milliseconds(1200));
                EXPECT_EQ(::pwrite(fd, copy.constData() + at, static_cast<size_t>(n), at), n);
                at += n;
                begun = true;
            }
            ::close(fd);
        });
        while (!begun)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        // The start waits for the copy for a while, and then reads it as it
        // is; the call's record comes at once after it.
        SEZGDB_Open();
        const std::int32_t right = addCall(day(2026, 12, 2, 9), 1, "0309999");
        writer.join();
        EXPECT_NE(right, 0) << "appended into a copy on its way";
        EXPECT_EQ(readFileBytes(tablePath()), copy) << "written beside the other writer";
        ASSERT_NO_FATAL_FAILURE(
            waitingCallGoesInOnce({QStringLiteral("301000"), QStringLiteral("301001"), QStringLiteral("301002")}));
        SEZGDB_Exit();
    }
}

// A start that takes up the record an append of the last run left past the
// header's count writes the count before the journal that explains the
// record goes: the start after it, with no journal, finds the header whole
// and tells nothing.
TEST_F(CallLogTest, ARecordTakenUpAtStartIsCountedBeforeItsJournalGoes)
{
    SEZGDB_Open();
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(addCall(day(2026, 12, 1, 10, i), 1, QByteArray::number(301000 + i).constData()), 0);
    SEZGDB_Exit();
    QByteArray killed = readFileBytes(tablePath());
    killed[4] = 2;
    ASSERT_TRUE(mirla::testing::writeFileBytes(tablePath(), killed));
    bool journal = true;
    Environment env;
    env.currentCall = [this] { return call; };
    env.appendUnderWay = [&journal](std::int32_t count) { return journal && count == 2; };
    SetEnvironment(env);

    for (int start = 0; start < 2; ++start) {
        SCOPED_TRACE(start == 0 ? "the start that takes it up" : "the start after");
        prompt.calls.clear();
        SEZGDB_Open();
        ASSERT_TRUE(IsOpen());
        EXPECT_EQ(RecordCount(), 3);
        EXPECT_EQ(readFileBytes(tablePath()).at(4), 3) << "the header's count on the disk";
        EXPECT_TRUE(prompt.texts(Kind::Message).isEmpty());
        EXPECT_TRUE(prompt.texts(Kind::MessageWindow).isEmpty());
        EXPECT_FALSE(QFileInfo::exists(tablePath() + QStringLiteral(".damaged")));
        SEZGDB_Exit();
        // The journal goes once the call log holds its call.
        journal = false;
    }
    EXPECT_EQ(readTable().size(), 3u);
    SetEnvironment({});
}

// A call log that is no table the store can read (a file of 0 bytes, one
// of random bytes, a header whose length or fields are damaged) would keep
// every later call out of the call log for good: it is kept aside byte for
// byte, a new table takes its place, the user is told once naming the copy,
// and calls are logged from this start on. A second such file at a later
// start gets a copy of its own.
TEST_F(CallLogTest, ACallLogThatCannotBeReadIsKeptAsideAndStartedAnew)
{
    changesStandStill();
    // A table of three calls as the store writes it, with its index beside.
    const auto realTable = [this] {
        SEZGDB_Open();
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(addCall(day(2026, 12, 1, 10, i), 1, "0301234"), 0);
        SEZGDB_Exit();
        return readFileBytes(tablePath());
    };
    // The real table with one of its header's 16-bit lengths changed.
    const auto withLength = [&](int at, int value) {
        QByteArray b = realTable();
        b[at] = static_cast<char>(value & 0xFF);
        b[at + 1] = static_cast<char>(value >> 8);
        return b;
    };
    QByteArray randomBytes(4096, '\0');
    quint32 seed = 12345;
    for (char& c : randomBytes) {
        seed = seed * 1103515245u + 12345u;
        c = static_cast<char>(seed >> 24);
    }
    randomBytes[0] = 0x42; // no dBASE version
    struct Case {
        const char* name;
        std::function<QByteArray()> damaged;
    };
    const Case cases[] = {
        {"0 bytes", [] { return QByteArray(); }},
        {"random bytes", [&] { return randomBytes; }},
        {"header length 0", [&] { return withLength(8, 0); }},
        {"header length 100: two of the sixteen fields", [&] { return withLength(8, 100); }},
        {"record length a byte longer than the fields", [&] { return withLength(10, 330 + 1); }},
        {"a field's name lost",
         [&] {
             QByteArray b = realTable();
             const qsizetype at = b.indexOf("RUFNUMMER");
             EXPECT_GT(at, 0);
             b[at] = 'X';
             return b;
         }},
    };
    const QString copy = tablePath() + QStringLiteral(".damaged");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QDir(folder + QStringLiteral("Log")).removeRecursively();
        QDir().mkpath(folder + QStringLiteral("Log"));
        const QByteArray bytes = c.damaged();
        ASSERT_TRUE(mirla::testing::writeFileBytes(tablePath(), bytes));
        prompt.calls.clear();

        SEZGDB_Open();
        ASSERT_TRUE(IsOpen());
        EXPECT_EQ(prompt.texts(Kind::Message), QStringList{T(1341) + QStringLiteral("\r\n") + copy});
        EXPECT_EQ(readFileBytes(copy), bytes);
        EXPECT_EQ(RecordCount(), 0);
        ASSERT_EQ(addCall(day(2026, 12, 2, 9), 1, "0309999"), 0);
        // The new table's index is its own: the old calls are not listed.
        MemoryCallList list;
        EZGListFilter filter;
        SEZGDisplayInList(0, 99999, 6, filter, list);
        EXPECT_EQ(list.rowCount(), 1);
        SEZGDB_Exit();
        std::vector<DbfRow> rows = readTable();
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(rows[0].text("RUFNUMMER"), QStringLiteral("0309999"));

        // The next start finds a table: nothing told, nothing copied.
        prompt.calls.clear();
        SEZGDB_Open();
        EXPECT_TRUE(IsOpen());
        EXPECT_TRUE(prompt.texts(Kind::Message).isEmpty());
        SEZGDB_Exit();
        EXPECT_FALSE(QFileInfo::exists(copy + QStringLiteral(".2")));
    }

    // Damaged once more: the earlier copy stays as it was.
    const QByteArray earlier = readFileBytes(copy);
    ASSERT_TRUE(mirla::testing::writeFileBytes(tablePath(), QByteArray("not a table either")));
    prompt.calls.clear();
    SEZGDB_Open();
    EXPECT_TRUE(IsOpen());
    EXPECT_EQ(prompt.texts(Kind::Message), QStringList{T(1341) + QStringLiteral("\r\n") + copy + ".2"});
    EXPECT_EQ(readFileBytes(copy), earlier);
    EXPECT_EQ(readFileBytes(copy + QStringLiteral(".2")), QByteArray("not a table either"));
}

// A call log that cannot be read for a reason that may pass (the user may
// not read it now; may not write it; no copy can be made beside it) stays
// as it is: the run goes without a call log and says so.
TEST_F(CallLogTest, ACallLogUnreadableForAPassingReasonIsLeftAsItIs)
{
    SEZGDB_Open();
    ASSERT_EQ(addCall(day(2026, 12, 1, 10), 1, "0301234"), 0);
    SEZGDB_Exit();
    const QByteArray table = readFileBytes(tablePath());
    const QByteArray junk("not a table, but kept as it is");
    const QFile::Permissions rw = QFile::ReadOwner | QFile::WriteOwner;
    const QFile::Permissions folderRw = rw | QFile::ExeOwner;
    struct Case {
        const char* name;
        QByteArray bytes;
        QFile::Permissions file;
        QFile::Permissions logFolder;
    };
    const Case cases[] = {
        {"a table the user may not read", table, {}, folderRw},
        {"a damaged file the user may not write", junk, QFile::ReadOwner, folderRw},
        {"a damaged file in a folder that takes no copy", junk, rw, QFile::ReadOwner | QFile::ExeOwner},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(QFile::setPermissions(folder + QStringLiteral("Log"), folderRw));
        QFile::remove(tablePath());
        ASSERT_TRUE(mirla::testing::writeFileBytes(tablePath(), c.bytes));
        for (const char* name : {"", "Log", "Log/MirlaLog.dbf", "Log/MirlaLogi0.ndx"})
            ASSERT_TRUE(mirla::testing::giveToUser((folder + QLatin1String(name)).toStdString())) << name;
        ASSERT_TRUE(QFile::setPermissions(tablePath(), c.file));
        ASSERT_TRUE(QFile::setPermissions(folder + QStringLiteral("Log"), c.logFolder));
        prompt.calls.clear();
        const auto unusable = mirla::testing::runAsUser([&] {
            SEZGDB_Open();
            const bool closed = !IsOpen();
            SEZGED_SaveEZGEintrag();
            return closed && prompt.texts(Kind::Message) == QStringList{unusableTableText()};
        });
        ASSERT_TRUE(QFile::setPermissions(folder + QStringLiteral("Log"), folderRw));
        ASSERT_TRUE(QFile::setPermissions(tablePath(), rw));
        EXPECT_EQ(unusable, std::optional<bool>(true));
        EXPECT_EQ(readFileBytes(tablePath()), c.bytes);
        EXPECT_TRUE(QDir(folder + QStringLiteral("Log")).entryList({QStringLiteral("*.damaged*")}).isEmpty());
    }
}

// A call log written over in place by another program (a backup put back
// by cp, which keeps the file), with the calls in other records, with more
// calls, or cut inside a call: the lists read the calls the file holds, in
// their order, rows act on their own call, and so after a restart that
// finds the index of the file as it was before.
TEST_F(CallLogTest, ListsReadACallLogWrittenOverInPlace)
{
    changesStandStill();
    struct Put {
        const char* number;
        double at; // part of today
    };
    const std::vector<Put> listed = {{"0301111", 0.1}, {"0302222", 0.2}, {"0303333", 0.3}};
    struct Case {
        const char* name;
        std::function<QByteArray(const QByteArray& listedBytes)> put; // written over the file
        QStringList shown;                                            // newest first
        int told;                                                     // 0: nothing
    };
    const double today = day(2026, 12, 14);
    const auto logOf = [&](const std::vector<Put>& calls) {
        SEZGDB_Exit();
        QDir(folder + QStringLiteral("Log")).removeRecursively();
        SEZGDB_Open();
        for (const Put& p : calls)
            EXPECT_EQ(addCall(today + p.at, 1, p.number, "111", 134, 0), 0);
        SEZGDB_Exit();
        return readFileBytes(tablePath());
    };
    const QByteArray swapped = logOf({listed[2], listed[0], listed[1]});
    const QByteArray more = logOf({listed[0], listed[1], listed[2], {"0304444", 0.4}, {"0305555", 0.05}});
    const Case cases[] = {
        {"the same count, the calls in other records",
         [&](const QByteArray&) { return swapped; },
         {"0303333", "0302222", "0301111"},
         0},
        {"more calls",
         [&](const QByteArray&) { return more; },
         {"0304444", "0303333", "0302222", "0301111", "0305555"},
         0},
        {"cut inside its last call",
         [](const QByteArray& bytes) { return bytes.chopped(20); },
         {"0302222", "0301111"},
         1304},
    };
    const auto numbers = [](const MemoryCallList& list, int column) {
        QStringList out;
        for (const CallListRow& row : list.rows)
            out << row.subItem(column);
        return out;
    };
    // Waits past the file system's clock tick of the program's last write,
    // as any copy a user makes does.
    const auto later = [] { QThread::msleep(30); };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray before = logOf(listed);
        SEZGDB_Open();
        EZGListFilter filter;
        MemoryCallList all, fresh;
        SEZGDisplayInList(today, today, kListIncoming | kListOutgoing, filter, all);
        ASSERT_EQ(numbers(all, 3), (QStringList{"0303333", "0302222", "0301111"}));
        later();
        const QByteArray put = c.put(before);
        ASSERT_TRUE(mirla::testing::writeFileBytes(tablePath(), put));
        // As after a change of its own: the store answers for it at once.
        mirla::pdb::FollowChanges();
        prompt.calls.clear();

        SEZGDisplayInList(today, today, kListIncoming | kListOutgoing, filter, all);
        SEZGDisplayNeueAnrufe(today - 7, today, fresh);
        EXPECT_EQ(numbers(all, 3), c.shown);
        EXPECT_EQ(numbers(fresh, 3), c.shown);
        if (c.told != 0) {
            EXPECT_EQ(prompt.texts(Kind::MessageWindow),
                      QStringList{T(c.told) + QStringLiteral("\r\n") + tablePath() + QStringLiteral(".damaged")});
        } else {
            EXPECT_TRUE(prompt.texts(Kind::MessageWindow).isEmpty());
        }
        EXPECT_TRUE(prompt.texts(Kind::Message).isEmpty());

        // The row of 0302222 deletes that call and no other, marking the
        // row of 0301111 read marks that call.
        const auto rowOf = [&](const char* number) {
            for (const CallListRow& row : all.rows)
                if (row.subItem(3) == QLatin1String(number))
                    return row;
            ADD_FAILURE() << number << " not listed";
            return CallListRow();
        };
        EXPECT_EQ(SEZGDB_DeleteEintrag(rowOf("0302222")), RowResult::Done);
        EXPECT_EQ(SEZGDB_SetGelesen(rowOf("0301111")), RowResult::Done);
        for (const DbfRow& row : readTable()) {
            const QString number = row.text("RUFNUMMER");
            EXPECT_EQ(row.deleted, number == QLatin1String("0302222")) << number.toStdString();
            if (number == QLatin1String("0301111") || number == QLatin1String("0302222")) {
                EXPECT_EQ(row.num("NEW"), number == QLatin1String("0301111") ? 0 : 1) << number.toStdString();
            }
        }

        // The program ends; the file is put back as it was listed first,
        // and the next start finds the index the program left.
        SEZGDB_Exit();
        later();
        ASSERT_TRUE(mirla::testing::writeFileBytes(tablePath(), before));
        SEZGDB_Open();
        SEZGDisplayInList(today, today, kListIncoming | kListOutgoing, filter, all);
        EXPECT_EQ(numbers(all, 3), (QStringList{"0303333", "0302222", "0301111"}));
        SEZGDB_Exit();
        QFile::remove(tablePath() + QStringLiteral(".damaged"));
    }
}

} // namespace
} // namespace mirla::calllog::test
