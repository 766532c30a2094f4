/*
 * Tests the one-time import of the old fixed-record call file into the call table, which happens
 * on SEZGDB_Open. encode turns an OldCall into an 88-byte little-endian record, and writeOldFile
 * writes a filler record, the encoded records and optional stray bytes into the test folder. Each
 * test then opens and exits the database and checks the table rows through readTable, the file
 * renamed to ".old", the settings file and the debug log. CutOffImport writes a 60-record file and
 * stops the import part way, either by killing a forked child or by a file-size limit. It then
 * checks that the next start goes on without doubling any row.
 */
#include "support.h"

#include "oldcallrecord.h"

#include "common/inifile.h"
#include "common/testing/filesizelimit.h"

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

#include <QFileInfo>

namespace mirla::calllog::test {
namespace {

using namespace modEZGDB;

// One record of the old file. The defaults form a valid date, 1998-05-17 14:03:09, because the
// year counts from 1990 (8 → 1998). Tests therefore change only the fields they care about.
struct OldCall {
    std::int32_t charge = 0;
    std::int16_t year = 8, month = 5, day = 17, hour = 14, minute = 3, second = 9;
    std::int16_t duration = 0, state = 144, direction = 1;
    QByteArray msn;
    QByteArray number;
    unsigned char deleted = 0;
};

// Writes v low byte first at b[at] and b[at+1]. For example, 0x1234 becomes 34 12.
void put16(QByteArray& b, int at, std::int16_t v)
{
    b[at] = static_cast<char>(v & 0xff);
    b[at + 1] = static_cast<char>((v >> 8) & 0xff);
}

// Lays out a record by fixed offsets: the charge in bytes 4–7, seven 16-bit date, time and
// duration fields from 8, a fixed word at 22, state and direction at 24 and 26, the MSN at 30, the
// number at 46, filler text at 78 and the deleted flag at 87. Bytes that are not set stay NUL, so
// short MSN or number texts end in NULs.
QByteArray encode(const OldCall& c)
{
    QByteArray b(88, '\0');
    for (int i = 0; i < 4; ++i)
        b[4 + i] = static_cast<char>((static_cast<std::uint32_t>(c.charge) >> (8 * i)) & 0xff);
    put16(b, 8, c.year);
    put16(b, 10, c.month);
    put16(b, 12, c.day);
    put16(b, 14, c.hour);
    put16(b, 16, c.minute);
    put16(b, 18, c.second);
    put16(b, 20, c.duration);
    put16(b, 22, 0x5a5a);
    put16(b, 24, c.state);
    put16(b, 26, c.direction);
    b.replace(30, c.msn.size(), c.msn);
    b.replace(46, c.number.size(), c.number);
    // Fills bytes 78–86 with non-NUL text, so the decoder must not depend on them.
    b.replace(78, 9, "unusedXXX");
    b[87] = static_cast<char>(c.deleted);
    return b;
}

class CallLogImport : public CallLogTest {
protected:
    // strayBytes adds a tail shorter than a record; the first test shows that such a partial
    // record is not imported.
    void writeOldFile(const QList<OldCall>& calls, int strayBytes = 0)
    {
        QByteArray data(88, '\x7f'); // record 1 is never read
        for (const OldCall& c : calls)
            data += encode(c);
        data += QByteArray(strayBytes, '\x31');
        QFile f(folder + QStringLiteral("Lumafon_nw.dat"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(data);
    }
    // Returns an empty array when the file cannot be opened, so a comparison against expected
    // bytes fails instead of crashing.
    QByteArray oldFileBytes(const QString& name) const
    {
        QFile f(folder + name);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
};

TEST_F(CallLogImport, LiveRecordsAreCopiedAndTheFileMovedAside)
{
    OldCall a;
    a.charge = 1234;
    a.duration = 95;
    // Has an explicit length of 10 so the embedded NULs are kept; the MSN must end at the first
    // NUL, giving "4711".
    a.msn = QByteArray("4711\0\0junk", 10);
    // The padded number is trimmed. The default environment splits it into the provider and
    // "08912345", as checked below.
    a.number = "0101908912345   ";
    OldCall b;
    b.year = 10;
    b.month = 2;
    b.day = 28;
    b.hour = 0;
    b.minute = 0;
    b.second = 0;
    b.state = 5;
    b.direction = 2;
    b.msn = " 0815 ";
    // Contains the single byte 0xFC, which must be read as Latin-1 and come out as "für 030".
    b.number = "f\xfcr 030";
    OldCall deleted = a;
    deleted.deleted = 1;
    // The deleted copy and the 40 stray bytes must not yield rows, so exactly two records get the
    // "Begin" log line.
    writeOldFile({a, b, deleted}, 40);
    const QByteArray original = oldFileBytes(QStringLiteral("Lumafon_nw.dat"));
    // An older ".old" file is replaced.
    QFile older(folder + QStringLiteral("Lumafon_nw.dat.old"));
    ASSERT_TRUE(older.open(QIODevice::WriteOnly));
    older.write("older");
    older.close();

    SEZGDB_Open();
    ASSERT_TRUE(IsOpen());
    EXPECT_FALSE(QFileInfo::exists(folder + QStringLiteral("Lumafon_nw.dat")));
    // The old ".old" content "older" is overwritten with the exact bytes of the imported file.
    EXPECT_EQ(oldFileBytes(QStringLiteral("Lumafon_nw.dat.old")), original);
    EXPECT_EQ(debugLog().count(QLatin1String("SEZGDBSave_EZG_Eintrag: Begin")), 2);

    // A second start finds nothing to import.
    SEZGDB_Exit();
    SEZGDB_Open();
    SEZGDB_Exit();

    const auto rows = readTable();
    ASSERT_EQ(rows.size(), 2u);
    const DbfRow& r1 = rows[0];
    EXPECT_EQ(r1.text("PROVIDER"), QStringLiteral("01019  Sparfon"));
    EXPECT_EQ(r1.text("RUFNUMMER"), QStringLiteral("08912345"));
    EXPECT_EQ(r1.text("MSN"), QStringLiteral("4711"));
    // The charge is stored in hundredths: 1234 → 12.34.
    EXPECT_DOUBLE_EQ(r1.num("TAX"), 12.34);
    EXPECT_EQ(r1.num("DUR"), 95);
    EXPECT_EQ(r1.num("STATE"), 144);
    EXPECT_EQ(r1.num("ORGINAT"), 1);
    EXPECT_EQ(r1.num("NEW"), 0);
    EXPECT_EQ(r1.text("FILE"), QString());
    EXPECT_EQ(r1.text("DATE"), QStringLiteral("1998-05-17"));
    EXPECT_EQ(r1.text("TIME"), QStringLiteral("14:03:09"));
    EXPECT_EQ(DateTimeFromDays(r1.num("DT")), QDateTime(QDate(1998, 5, 17), QTime(14, 3, 9), Qt::UTC));
    const DbfRow& r2 = rows[1];
    EXPECT_EQ(r2.text("PROVIDER"), QString());
    EXPECT_EQ(r2.text("RUFNUMMER"), QStringLiteral("für 030"));
    EXPECT_EQ(r2.text("MSN"), QStringLiteral("0815"));
    EXPECT_EQ(r2.text("DATE"), QStringLiteral("2000-02-28"));
    EXPECT_EQ(r2.text("TIME"), QStringLiteral("00:00:00"));
    EXPECT_EQ(r2.num("ORGINAT"), 2);
    EXPECT_EQ(r2.num("STATE"), 5);
}

// Each record below fails as a date, so only good survives.
TEST_F(CallLogImport, RecordsWithoutACalendarDateAreSkipped)
{
    OldCall month13;
    month13.month = 13;
    OldCall feb30;
    feb30.month = 2;
    feb30.day = 30;
    OldCall early; // 1890: a day number below 100
    // 1990 - 100 = 1890.
    early.year = -100;
    OldCall negative;
    // The lowest 16-bit value must not overflow the date arithmetic.
    negative.year = -32768;
    OldCall good;
    good.number = "123";
    writeOldFile({month13, feb30, early, negative, good});
    SEZGDB_Open();
    SEZGDB_Exit();
    const auto rows = readTable();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].text("RUFNUMMER"), QStringLiteral("123"));
}

// The file holds only the filler record, which is never read, so there is nothing to import. It is
// still moved aside.
TEST_F(CallLogImport, AFileOfOneRecordIsMovedWithoutImporting)
{
    writeOldFile({});
    SEZGDB_Open();
    SEZGDB_Exit();
    EXPECT_TRUE(readTable().empty());
    EXPECT_TRUE(QFileInfo(folder + QStringLiteral("Lumafon_nw.dat.old")).isFile());
}

TEST_F(CallLogImport, AFailedMoveIsRememberedSoNothingIsImportedTwice)
{
    OldCall a;
    a.number = "555";
    writeOldFile({a});
    // A non-empty folder of the ".old" name cannot be replaced, even by root.
    QDir().mkpath(folder + QStringLiteral("Lumafon_nw.dat.old/keep"));
    SEZGDB_Open();
    EXPECT_TRUE(QFileInfo(folder + QStringLiteral("Lumafon_nw.dat")).isFile());
    EXPECT_EQ(mirla::ini::readInt(Settings().SettingsFile, QStringLiteral("EZG"), QStringLiteral("AltImportDone"), 0),
              1);
    EXPECT_TRUE(debugLog().contains(QLatin1String("cannot rename")));
    SEZGDB_Exit();
    SEZGDB_Open();
    SEZGDB_Exit();
    EXPECT_EQ(readTable().size(), 1u);
    EXPECT_TRUE(QFileInfo(folder + QStringLiteral("Lumafon_nw.dat.old/keep")).isDir());
}

TEST_F(CallLogImport, AnyBytesImportWithoutHarmAndTheFileIsMoved)
{
    QByteArray data;
    std::uint32_t x = 12345;
    // Makes 3537 bytes (40 records plus 17) from a fixed-seed linear congruential generator,
    // keeping its top byte. The content is the same on every run.
    for (int i = 0; i < 88 * 40 + 17; ++i) {
        x = x * 1103515245u + 12345u;
        data += static_cast<char>(x >> 24);
    }
    // A few records with a valid date but extreme other fields.
    for (std::int16_t v : {std::int16_t(-32768), std::int16_t(32767)}) {
        OldCall c;
        c.hour = c.minute = c.second = c.duration = c.state = c.direction = v;
        // The charge is set to INT32_MAX or INT32_MIN to match the 16-bit extreme used for the
        // other fields.
        c.charge = v == 32767 ? 2147483647 : -2147483647 - 1;
        c.number = QByteArray(30, '\xff');
        c.msn = QByteArray(16, ' ');
        data += encode(c);
    }
    QFile f(folder + QStringLiteral("Lumafon_nw.dat"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(data);
    f.close();
    SEZGDB_Open();
    EXPECT_TRUE(IsOpen());
    EXPECT_TRUE(QFileInfo(folder + QStringLiteral("Lumafon_nw.dat.old")).isFile());
    SEZGDB_Exit();
    // Whatever decodes, imported rows are never flagged as new.
    for (const DbfRow& r : readTable())
        EXPECT_EQ(r.num("NEW"), 0);
}

// A first start whose import is cut off part way, then a second start: each
// live record of the file is in the table once, and the file is moved aside.
class CutOffImport : public CallLogImport {
protected:
    // Writes 60 live records numbered 301000–301059, all at hour 8, with minutes 0–59. A deleted
    // record and an undated record follow the 8th live record. live keeps only the live numbers,
    // already in sorted order.
    void SetUp() override
    {
        CallLogImport::SetUp();
        OldCall deleted;
        deleted.deleted = 1;
        OldCall undated;
        undated.month = 0;
        undated.year = -100;
        for (int i = 0; i < 60; ++i) {
            OldCall c;
            c.hour = static_cast<std::int16_t>(8 + i / 60);
            c.minute = static_cast<std::int16_t>(i % 60);
            c.number = QByteArray::number(301000 + i);
            calls << c;
            // Passed-over records ahead of the cut shift nothing.
            if (i == 7)
                calls << deleted << undated;
            live << QString::fromLatin1(c.number);
        }
        writeOldFile(calls);
    }
    // Runs one more start, then requires each live number exactly once, the source file moved to
    // ".old", and no AltImportBase key left in the settings.
    void expectEachRecordOnceAfterTheNextStart()
    {
        SEZGDB_Open();
        ASSERT_TRUE(IsOpen());
        SEZGDB_Exit();
        QStringList numbers;
        for (const DbfRow& r : readTable())
            numbers << r.text("RUFNUMMER");
        numbers.sort();
        EXPECT_EQ(numbers, live);
        EXPECT_FALSE(QFileInfo::exists(folder + QStringLiteral("Lumafon_nw.dat")));
        EXPECT_TRUE(QFileInfo(folder + QStringLiteral("Lumafon_nw.dat.old")).isFile());
        EXPECT_FALSE(
            mirla::ini::hasKey(Settings().SettingsFile, QStringLiteral("EZG"), QStringLiteral("AltImportBase")));
    }
    // Makes the table, then gives the size a child's file-size limit must
    // have so that the table takes `records` more records.
    rlim_t tableThatFillsTheDiskAfter(int records)
    {
        // The table exists before the disk fills.
        const QString old = folder + QStringLiteral("Lumafon_nw.dat");
        // The old file is hidden while the empty table is created, so this start imports nothing.
        EXPECT_TRUE(QFile::rename(old, old + QStringLiteral(".later")));
        SEZGDB_Open();
        SEZGDB_Exit();
        EXPECT_TRUE(QFile::rename(old + QStringLiteral(".later"), old));
        // Removing debug.txt means later debugLog counts cover only the runs that follow.
        QFile::remove(folder + QStringLiteral("debug.txt"));
        const QByteArray head = mirla::testing::readFileBytes(tablePath()).left(12);
        // The record length is read little-endian from bytes 10–11 of the table header.
        const int recordLength =
            static_cast<unsigned char>(head.at(10)) | (static_cast<unsigned char>(head.at(11)) << 8);
        // For example, a 500-byte table with 40-byte records and records = 20 gives a limit of
        // 1300.
        return static_cast<rlim_t>(QFileInfo(tablePath()).size() + records * recordLength);
    }

    QList<OldCall> calls;
    QStringList live;
};

TEST_F(CutOffImport, AKillPartWayGoesOnWithoutDoublingAtTheNextStart)
{
    // The kill must happen in a child, so the test process survives and can run the next start.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Killed while the 25th record is being imported.
        int seen = 0;
        Environment env;
        // stripProvider is called once per imported record here. Raising SIGKILL on its 25th call
        // leaves 24 records begun, as the count below checks.
        env.stripProvider = [&seen](const QString& number, QString& provider) {
            if (++seen == 25)
                ::raise(SIGKILL);
            provider.clear();
            return number;
        };
        SetEnvironment(env);
        SEZGDB_Open();
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status));
    ASSERT_EQ(debugLog().count(QLatin1String("SEZGDBSave_EZG_Eintrag: Begin")), 24);
    expectEachRecordOnceAfterTheNextStart();
}

TEST_F(CutOffImport, AnAppendRefusedAsOnAFullDiskStopsItAndTheNextStartGoesOn)
{
    const rlim_t limit = tableThatFillsTheDiskAfter(20);
    // The child passes only if the failed append leaves the database open, keeps the source file
    // in place and shows exactly one message window.
    const auto stopped = mirla::testing::runWithFileSizeLimit(limit, [&] {
        SEZGDB_Open();
        return IsOpen() && QFileInfo::exists(folder + QStringLiteral("Lumafon_nw.dat")) &&
            prompt.texts(mirla::testing::ScriptedPrompt::Kind::MessageWindow).size() == 1;
    });
    EXPECT_EQ(stopped, std::optional<bool>(true));
    EXPECT_EQ(debugLog().count(QLatin1String("SEZGDB_ImportAlt: append failed: ")), 1);
    expectEachRecordOnceAfterTheNextStart();
}

// The disk has room again later in the run that stopped the import, and a
// call is logged: the next start still goes on where the import stopped.
TEST_F(CutOffImport, ACallLoggedAfterTheImportStoppedShiftsNothing)
{
    const rlim_t limit = tableThatFillsTheDiskAfter(20);
    const auto logged = mirla::testing::runInChild(
        [limit] {
            ::signal(SIGXFSZ, SIG_IGN);
            const struct rlimit full = {limit, RLIM_INFINITY};
            return ::setrlimit(RLIMIT_FSIZE, &full) == 0;
        },
        [&] {
            SEZGDB_Open();
            if (!IsOpen() || !QFileInfo::exists(folder + QStringLiteral("Lumafon_nw.dat")))
                return false;
            const struct rlimit room = {RLIM_INFINITY, RLIM_INFINITY};
            // Lifting the limit lets the new call be written behind the rows already imported. The
            // next start must still resume from the import's own position.
            return ::setrlimit(RLIMIT_FSIZE, &room) == 0 && addCall(Today(), 1, "0309999") == 0;
        });
    EXPECT_EQ(logged, std::optional<bool>(true));
    // "0309999" sorts before "301000", so prepending keeps live sorted.
    live.prepend(QStringLiteral("0309999"));
    expectEachRecordOnceAfterTheNextStart();
}

TEST(CallLogOldRecord, DecodesLittleEndianFieldsAtTheirOffsets)
{
    OldCall c;
    c.charge = -2;
    c.year = -1;
    c.state = -3;
    // All 16 bytes of the MSN slot are used without a NUL, so decoding must stop at the slot end.
    c.msn = "1234567890123456"; // the whole slot, no NUL
    // Both ends are trimmed, but the inner space is kept.
    c.number = "  12 34  ";
    const QByteArray b = encode(c);
    OldCallRecord r;
    ASSERT_TRUE(DecodeOldCallRecord(reinterpret_cast<const unsigned char*>(b.constData()), 88, r));
    EXPECT_EQ(r.chargeHundredths, -2);
    EXPECT_EQ(r.yearSince1990, -1);
    EXPECT_EQ(r.state, -3);
    EXPECT_EQ(r.msn, "1234567890123456");
    EXPECT_EQ(r.number, "12 34");
    EXPECT_FALSE(r.deleted);
    // yearSince1990 = -1 gives 1989, combined with the default month and day.
    EXPECT_EQ(OldCallDateText(r), "19890517");
    // One byte short of a record is refused.
    EXPECT_FALSE(DecodeOldCallRecord(reinterpret_cast<const unsigned char*>(b.constData()), 87, r));
}

} // namespace
} // namespace mirla::calllog::test
