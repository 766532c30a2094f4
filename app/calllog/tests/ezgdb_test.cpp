/*
 * Tests the call log table's operations end to end through the modEZGDB functions. Covered are
 * opening or creating the table and its index, saving the current call from its texts and checking
 * whether a finished call is stored. Also covered are listing by date, direction and filters, the
 * new-calls and new-recordings lists, marking read, deleting and the column setup. CallLogTable
 * additionally opens the table, and CallLogList adds seven calls around one day. Records are
 * checked by closing the table and reading its rows back with readTable, and a last test covers
 * day numbers and formats.
 */
#include "support.h"

#include "calllogservice.h"

#include "common/inifile.h"

#include <QFileInfo>

#include <cmath>
#include <functional>

namespace mirla::calllog::test {
namespace {

using namespace modEZGDB;

class CallLogTable : public CallLogTest {
protected:
    void SetUp() override
    {
        CallLogTest::SetUp();
        // Every CallLogTable test starts with the table open; a failed open stops the test.
        SEZGDB_Open();
        ASSERT_TRUE(IsOpen());
    }
};

TEST_F(CallLogTest, OpenCreatesFolderAndTableAndKeepsRecordsAcrossRuns)
{
    SEZGDB_Open();
    ASSERT_TRUE(IsOpen());
    EXPECT_TRUE(QFileInfo(tablePath()).isFile());
    EXPECT_TRUE(QFileInfo(folder + QStringLiteral("Log/MirlaLogi0.ndx")).isFile());
    EXPECT_EQ(addCall(day(2026, 12, 1, 10), 1, "0301234"), 0);
    // Closing and opening again must keep the first record, so two rows are read back.
    SEZGDB_Exit();
    EXPECT_FALSE(IsOpen());
    SEZGDB_Open();
    ASSERT_TRUE(IsOpen());
    EXPECT_EQ(addCall(day(2026, 12, 2, 10), 1, "0301235"), 0);
    SEZGDB_Exit();
    EXPECT_EQ(readTable().size(), 2u);
    EXPECT_TRUE(prompt.texts(testing::ScriptedPrompt::Kind::Message).isEmpty());
}

// A table that is there but cannot be used this run: every operation of the
// call log returns at once.
TEST_F(CallLogTest, WithoutATableEveryOperationReturnsAtOnce)
{
    QDir().mkpath(tablePath()); // a folder in the table's place
    SEZGDB_Open();
    EXPECT_FALSE(IsOpen());
    // Exactly one message, and the folder stays: a failed open neither removes nor replaces what
    // is there.
    EXPECT_EQ(prompt.texts(testing::ScriptedPrompt::Kind::Message), QStringList{unusableTableText()});
    EXPECT_TRUE(debugLog().contains(QLatin1String("Open Database Failed")));
    EXPECT_TRUE(QFileInfo(tablePath()).isDir());

    call.number = QStringLiteral("0301234");
    // Save and delete report 0 without a table, the same as on success.
    EXPECT_EQ(SEZGED_SaveEZGEintrag(), 0);
    EXPECT_EQ(SEZGDB_DeleteEintrag(1), 0);
    MemoryCallList list;
    // The list starts with a row and the total at 5, to show that listing without a table still
    // empties the list and zeroes TotalAmount.
    list.insertTop({});
    EZGListFilter filter;
    filter.TotalAmount = 5;
    SEZGDisplayInList(0, 99999, 6, filter, list);
    EXPECT_EQ(list.rowCount(), 0);
    EXPECT_EQ(filter.TotalAmount, 0);
    // Preset out-values must survive, because without a table GetNummer assigns nothing.
    QString msn = QStringLiteral("keep"), number = QStringLiteral("keep");
    SEZGDB_GetNummer(1, msn, number);
    EXPECT_EQ(msn, QStringLiteral("keep"));
    EXPECT_EQ(number, QStringLiteral("keep"));
    EXPECT_EQ(SEZGDB_GetAufnahme(1), QString());
}

TEST_F(CallLogTest, CreateFailureIsShownAndTheRunGoesOnWithoutLog)
{
    // A plain file named "Log" leaves no room for the folder.
    QFile f(folder + QStringLiteral("Log"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    // The failure is told with an Ok button, and the run continues with the log closed.
    SEZGDB_Open();
    EXPECT_FALSE(IsOpen());
    EXPECT_EQ(prompt.texts(testing::ScriptedPrompt::Kind::Message),
              QStringList{QStringLiteral("Create Database Failed !")});
    EXPECT_EQ(prompt.calls.front().buttons, mirla::PromptButtons::Ok);
}

// One save: the call's number, duration and charge texts, then the provider, number, duration in
// seconds and charge expected in the record.
struct SaveCase {
    const char* number;
    const char* duration;
    const char* charge;
    const char* provider;
    const char* rest;
    int dur;
    double tax;
};

TEST_F(CallLogTable, SavingAFinishedCallStoresWhatTheCallHeld)
{
    // The leading "01019" is split off into PROVIDER and the rest kept as RUFNUMMER, and blanks
    // around a number are trimmed. "5:07" gives 307 seconds and "01:02:03" gives 3723, while
    // minute 60 gives 0. "0.35 EUR" reads as 0.35 and "abc" as 0.
    const SaveCase cases[] = {
        {"0101908912345", "", "12", "01019", "08912345", 0, 0},
        {"08912345", "5:07", "1.25", "", "08912345", 307, 1.25},
        {"  030555  ", "01:02:03", "0.35 EUR", "", "030555", 3723, 0.35},
        {"", "25:00:00", "abc", "", "", 0, 0}, // no time of day: saved "now", DUR 0
        {"0301", "1:60:00", "", "", "0301", 0, 0},
        // Charges beyond the field: the call is stored with the nearest the
        // field holds, never refused for them.
        {"0302", "", "12345678.90 EUR", "", "0302", 0, 999999.99},
        {"0303", "", "-7654321", "", "0303", 0, -99999.99},
    };
    for (const SaveCase& c : cases) {
        call = {};
        call.number = QString::fromLatin1(c.number);
        call.duration = QString::fromLatin1(c.duration);
        call.charge = QString::fromLatin1(c.charge);
        // Blanks around the MSN are stripped when saving.
        call.msn = QStringLiteral(" 4711 ");
        call.callState = 144;
        call.direction = 1;
        call.recordingFile = QStringLiteral("rec für Anna.wav");
        EXPECT_EQ(SEZGED_SaveEZGEintrag(), 0);
    }
    SEZGDB_Exit();
    const auto rows = readTable();
    ASSERT_EQ(rows.size(), std::size(cases));
    // Each save takes 2026-12-14 15:30:00 as the call's end. The record holds the start, the end
    // minus the duration: 307 seconds gives TIME 15:24:53.
    const double now = day(2026, 12, 14, 15, 30, 0);
    EXPECT_GT(rows[0].num("INDEX"), 0);
    for (size_t i = 0; i < rows.size(); ++i) {
        const SaveCase& c = cases[i];
        const DbfRow& r = rows[i];
        SCOPED_TRACE(c.number);
        EXPECT_EQ(r.text("PROVIDER"), QString::fromLatin1(c.provider));
        EXPECT_EQ(r.text("RUFNUMMER"), QString::fromLatin1(c.rest));
        EXPECT_EQ(r.num("DUR"), c.dur);
        EXPECT_DOUBLE_EQ(r.num("TAX"), c.tax);
        // DT is a day number, so the duration is subtracted as a fraction of 86400 seconds.
        EXPECT_NEAR(r.num("DT"), now - c.dur / 86400.0, 1e-5);
        EXPECT_EQ(r.text("DATE"), QStringLiteral("2026-12-14"));
        const QTime start = QTime(15, 30, 0).addSecs(-c.dur);
        EXPECT_EQ(r.text("TIME"), start.toString(QStringLiteral("HH:mm:ss")));
        EXPECT_EQ(r.text("MSN"), QStringLiteral("4711"));
        EXPECT_EQ(r.text("FILE"), QStringLiteral("rec für Anna.wav"));
        EXPECT_EQ(r.num("NEW"), 1);
        EXPECT_EQ(r.num("ORGINAT"), 1);
        EXPECT_EQ(r.num("STATE"), 144);
        EXPECT_EQ(r.num("NBST"), 0);
        EXPECT_EQ(r.num("INDEX"), rows[0].num("INDEX") + static_cast<double>(i)); // new numbers, ascending
    }
    EXPECT_EQ(debugLog().count(QLatin1String("SEZGED_SaveEZGEintrag: Begin")), std::ssize(cases));
    EXPECT_EQ(debugLog().count(QLatin1String("SEZGDBSave_EZG_Eintrag: Begin")), std::ssize(cases));
    // Across the seven saves, exactly two log lines mention TAX.
    EXPECT_EQ(debugLog().count(QLatin1String("TAX")), 2);
}

// A call counts as in the call log only where a record holds that call:
// its start, numbers, direction, state and message; never another call,
// nor one deleted since.
TEST_F(CallLogTable, TheCallLogHoldsACallOnlyWhereARecordHoldsThatCall)
{
    const double end = day(2026, 12, 14, 15, 0, 0);
    const auto theCall = [&] {
        call = {};
        call.number = QStringLiteral("08912345");
        call.duration = QStringLiteral("1:05");
        call.msn = QStringLiteral("4711");
        call.callState = 16;
        call.direction = 1;
        call.recordingFile = QStringLiteral("Msg1.wav");
    };
    theCall();
    EXPECT_FALSE(SEZGDB_HoldsEntry(end)) << "an empty call log";
    // The records 0.01 day (864 seconds) before and after share every other field, so only the
    // time separates them from the saved call.
    addCall(end - 0.01, 1, "08912345", "4711", 16, 65, 0, "Msg1.wav");
    ASSERT_EQ(SEZGED_SaveEZGEintrag(end), 0);
    addCall(end + 0.01, 1, "08912345", "4711", 16, 65, 0, "Msg1.wav");
    struct Case {
        const char* name;
        std::function<void()> change;
        double end;
        bool held;
    };
    const Case cases[] = {
        {"the call", [] {}, end, true},
        {"half a second later (the table's precision)", [] {}, end + 0.5 / 86400, true},
        {"a minute later", [] {}, end + 60.0 / 86400, false},
        {"another number", [&] { call.number = QStringLiteral("08912346"); }, end, false},
        {"another MSN", [&] { call.msn = QStringLiteral("4712"); }, end, false},
        {"another message", [&] { call.recordingFile = QStringLiteral("Msg2.wav"); }, end, false},
        {"no message", [&] { call.recordingFile.clear(); }, end, false},
        {"another state", [&] { call.callState = 144; }, end, false},
        {"outgoing", [&] { call.direction = 0; }, end, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        theCall();
        c.change();
        // Each case starts again from the saved call's fields and changes one of them.
        EXPECT_EQ(SEZGDB_HoldsEntry(c.end), c.held);
    }
    theCall();
    // Record 2 is the saved one. After its deletion the check fails, although records 1 and 3
    // match in everything but time.
    ASSERT_EQ(SEZGDB_DeleteEintrag(2), 0);
    EXPECT_FALSE(SEZGDB_HoldsEntry(end)) << "deleted";
}

TEST_F(CallLogTable, LogDisabledStoresNothingAndLogsNothing)
{
    // With logging off, a save still reports 0 but writes neither a record nor a debug line.
    Settings().LogEnable = 0;
    call.number = QStringLiteral("0301234");
    EXPECT_EQ(SEZGED_SaveEZGEintrag(), 0);
    SEZGDB_Exit();
    EXPECT_TRUE(readTable().empty());
    EXPECT_FALSE(debugLog().contains(QLatin1String("SEZGED_SaveEZGEintrag")));
}

// Calls around 2026-12-10: the list of that day shows its calls and the one
// at exactly 00:00:00 of the next day, newest first.
class CallLogList : public CallLogTable {
protected:
    void SetUp() override
    {
        CallLogTable::SetUp();
        // Records are numbered 1 to 7 in the order added, and list rows carry those numbers as
        // tags. Direction 1 counts as incoming and 2 as outgoing; 3 falls under neither flag.
        addCall(day(2026, 12, 9, 23, 59, 59), 1, "0891111");                              // 1: day before
        addCall(day(2026, 12, 10, 8, 0, 0), 1, "0891234", "111", 144, 30, 1.20, "a.wav"); // 2
        addCall(day(2026, 12, 10, 9, 0, 0), 2, "0301234", "222", 16, 60, 0.35);           // 3
        addCall(day(2026, 12, 10, 10, 0, 0), 1, "0897777", "222", 134, 90);               // 4
        addCall(day(2026, 12, 11, 0, 0, 0), 2, "0899999", "111", 6, 0);                   // 5: next day 00:00
        addCall(day(2026, 12, 11, 0, 0, 1), 1, "0895555");                                // 6: too late
        addCall(day(2026, 12, 10, 11, 0, 0), 3, "0893333");                               // 7: no direction
        names.insert(QStringLiteral("0891234"), QStringLiteral("Anna"));
        names.insert(QStringLiteral("0301234"), QStringLiteral("089 Büro"));
    }

    QList<std::int32_t> tags(const MemoryCallList& l) const
    {
        QList<std::int32_t> out;
        for (const CallListRow& r : l.rows)
            out << r.tag;
        return out;
    }
};

TEST_F(CallLogList, FlagsAndFiltersSelectTheRows)
{
    struct Case {
        std::uint8_t flags;
        const char* partner;
        const char* msn;
        QList<std::int32_t> expected;
    };
    // Flag 2 selects direction 1 and flag 4 direction 2, listed newest first. Flag 16 applies the
    // partner and MSN texts, matched without regard to case: "m2" finds records 3 and 4 through
    // their shown MSN "M222". With flag 8 the partner text is matched against the name where a
    // record has one.
    const Case cases[] = {
        {2, "", "", {4, 2}},
        {4, "", "", {5, 3}},
        {6, "", "", {5, 4, 3, 2}},
        {22, "", "", {5, 4, 3, 2}},
        {22, "089", "", {5, 4, 2}},
        {22, "", "m2", {4, 3}},
        {30, "089", "", {5, 4, 3}}, // names: "Anna" drops out, "089 Büro" comes in
        {30, "an", "", {2}},
        {6, "089", "m2", {5, 4, 3, 2}}, // filter texts ignored without flag 16
        {0, "", "", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.flags));
        SCOPED_TRACE(c.partner);
        MemoryCallList list;
        EZGListFilter filter{QString::fromLatin1(c.partner), QString::fromLatin1(c.msn)};
        // A one-day range still takes record 5 at exactly midnight of the next day, but not record
        // 6 a second later.
        SEZGDisplayInList(day(2026, 12, 10), day(2026, 12, 10), c.flags, filter, list);
        EXPECT_EQ(tags(list), c.expected);
        // A filled list selects its first row; an empty one selects none (-1).
        EXPECT_EQ(list.selectedIndex, c.expected.isEmpty() ? -1 : 0);
    }
}

TEST_F(CallLogList, RowsCarryTheirTextsIconsAndTotals)
{
    MemoryCallList list(QStringLiteral("lvListView"));
    EZGListFilter filter;
    // Flags 2, 4 and 8: both directions, with names.
    SEZGDisplayInList(day(2026, 12, 10), day(2026, 12, 10), 2 | 4 | 8, filter, list);
    ASSERT_EQ(list.rowCount(), 4);
    const CallListRow newest = list.row(0);
    EXPECT_EQ(newest.text, QStringLiteral("11.12.2026")); // midnight: date alone
    EXPECT_EQ(newest.iconKey, QStringLiteral("NSOUT"));
    const CallListRow first = list.row(3);
    EXPECT_EQ(first.text, QStringLiteral("10.12.2026 08:00:00"));
    // Sub-items follow the column order: the MSN with an "M" before it, an empty provider, the
    // name, the duration, the amount in German currency format and the state text for 144.
    EXPECT_EQ(first.subItems,
              (QStringList{QStringLiteral("M111"), QString(), QStringLiteral("Anna"), QStringLiteral("00:00:30"),
                           QStringLiteral("1,20\u00a0€"), modLanguage::GetLangString(624)}));
    // "S" or "NS" follows whether a recording file is stored, and "IN" or "OUT" follows the
    // direction; only record 2 has a file.
    EXPECT_EQ(first.iconKey, QStringLiteral("SIN"));
    EXPECT_EQ(list.row(1).iconKey, QStringLiteral("NSIN"));
    EXPECT_EQ(list.row(2).iconKey, QStringLiteral("NSOUT"));
    // Durations sum as a day fraction, 30+60+90+0 = 180 seconds; amounts sum to 1.20+0.35 = 1.55.
    EXPECT_DOUBLE_EQ(filter.TotalDuration, 180 / 86400.0);
    EXPECT_NEAR(filter.TotalAmount, 1.55, 1e-9);
    EXPECT_EQ(filter.TotalSaving, 0);
    const QString log = debugLog();
    EXPECT_TRUE(log.contains(QLatin1String("SEZGDisplayInList: Begin")));
    EXPECT_TRUE(log.contains(QLatin1String("Datum_von:10.12.2026")));
    EXPECT_TRUE(log.contains(QLatin1String("XListView:lvListView")));
    EXPECT_TRUE(log.contains(QLatin1String("SEZGDisplayInList: End")));
}

TEST_F(CallLogTable, StateTexts)
{
    struct Case {
        std::int16_t code;
        QString text;
    };
    // Codes without a text show as 16-bit hexadecimal, so -1 gives 0xFFFF and 26 gives 0x1A; the
    // others take texts from the language table.
    const Case cases[] = {
        {7, QStringLiteral("nicht def. 0x7")},     {26, QStringLiteral("nicht def. 0x1A")},
        {-1, QStringLiteral("nicht def. 0xFFFF")}, {135, modLanguage::GetLangString(631)},
        {134, modLanguage::GetLangString(626)},    {132, modLanguage::GetLangString(621)},
        {0, modLanguage::GetLangString(620)},
    };
    EXPECT_EQ(modLanguage::GetLangString(631), QStringLiteral("Anrufbeantworter"));
    for (const Case& c : cases)
        EXPECT_EQ(SEZGStatusText(c.code), c.text) << c.code;
}

TEST_F(CallLogTable, NewCallsListShowsMissedAndRecordedIncomingCalls)
{
    const double today = Today();
    addCall(today - 1 + 0.5, 1, "5551234", "111", 144, 60, 0, "");   // 1 answered: not listed
    addCall(today - 1 + 0.6, 1, "5551234", "111", 134, 0, 0, "");    // 2 missed
    addCall(today - 1 + 0.7, 1, "", "222", 144, 10, 0, "msg.wav");   // 3 recorded, no number
    addCall(today - 1 + 0.8, 2, "5551234", "111", 134, 0, 0, "");    // 4 outgoing
    addCall(today - 1 + 0.9, 1, "5551234", "111", 134, 0, 0, "", 0); // 5 seen
    addCall(today - 9, 1, "5551234", "111", 134, 0, 0, "");          // 6 too old
    names.insert(QStringLiteral("0895551234"), QStringLiteral("Bert"));
    MemoryCallList list(QStringLiteral("lvListAnrufe"));
    // Listed are incoming calls still marked new within the range, either missed (134) or with a
    // recording, newest first. Answered calls without a recording, outgoing, seen and older calls
    // are not listed.
    SEZGDisplayNeueAnrufe(today - 7, today, list);
    ASSERT_EQ(list.rowCount(), 2);
    EXPECT_EQ(list.row(0).tag, 3);
    // An empty number shows as "extern" for both name and number. A stored number is shown with
    // 089 before it, and its name is found under that form.
    EXPECT_EQ(list.row(0).subItems,
              (QStringList{QStringLiteral("M222"), QStringLiteral("extern"), QStringLiteral("extern")}));
    EXPECT_EQ(list.row(0).iconKey, QStringLiteral("S10"));
    EXPECT_EQ(list.row(1).tag, 2);
    EXPECT_EQ(list.row(1).subItems,
              (QStringList{QStringLiteral("M111"), QStringLiteral("Bert"), QStringLiteral("0895551234")}));
    EXPECT_EQ(list.row(1).iconKey, QStringLiteral("S00"));
    EXPECT_EQ(list.selectedIndex, 0);

    // A caller's local number marks their new calls seen; the list is refilled.
    SEZGDB_NummerGelesen(QStringLiteral("5551234"), list);
    ASSERT_EQ(list.rowCount(), 1);
    EXPECT_EQ(list.row(0).tag, 3);
    // "extern" matches the call without a number, which empties the list.
    SEZGDB_NummerGelesen(QStringLiteral("extern"), list);
    EXPECT_EQ(list.rowCount(), 0);
    SEZGDB_Exit();
    const auto rows = readTable();
    // rows is zero-based, so rows[1] and rows[2] are records 2 and 3.
    EXPECT_EQ(rows[1].num("NEW"), 0);
    EXPECT_EQ(rows[2].num("NEW"), 0);
    EXPECT_EQ(rows[5].num("NEW"), 1); // not listed, not touched
}

TEST_F(CallLogTable, NewRecordingsAreAppendedAfterTheCallersElement)
{
    const double today = Today();
    // The vector's first element is kept, and found records are appended after it.
    QVector<std::int32_t> records{0};
    SEZGDB_GetNeueAufnahmen(records, today - 7, today + 1);
    EXPECT_EQ(records, QVector<std::int32_t>{0});
    addCall(today + 0.1, 1, "1", "1", 144, 0, 0, "b.wav");
    addCall(today - 2, 1, "1", "1", 144, 0, 0, "a.wav");
    addCall(today + 0.2, 2, "1", "1", 144, 0, 0, "c.wav");
    addCall(today + 0.3, 1, "1", "1", 144, 0, 0, "d.wav", 0);
    addCall(today + 0.4, 1, "1", "1", 134, 0, 0, "");
    SEZGDB_GetNeueAufnahmen(records, today - 7, today + 1);
    // Only incoming new calls with a file qualify, appended oldest first: record 2 from two days
    // back comes before record 1.
    EXPECT_EQ(records, (QVector<std::int32_t>{0, 2, 1}));
}

TEST_F(CallLogTable, RecordsReadMarkedAndDeleted)
{
    QDir().mkpath(folder + QStringLiteral("sound/folder.wav/inner"));
    QFile wav(folder + QStringLiteral("sound/gone.wav"));
    ASSERT_TRUE(wav.open(QIODevice::WriteOnly));
    wav.close();
    addCall(day(2026, 12, 1, 9), 1, "5550001", " 111 ", 134, 0, 0, "gone.wav");
    addCall(day(2026, 12, 1, 10), 1, "", "222", 134, 0, 0, "never-there.wav");
    addCall(day(2026, 12, 1, 11), 1, "5550003", "333", 134, 0, 0, "folder.wav");

    EXPECT_EQ(SEZGDB_GetAufnahme(1), QStringLiteral("gone.wav"));
    EXPECT_EQ(SEZGDB_GetAufnahme(99), QString());
    QString msn, number;
    // The MSN comes back trimmed and the number with 089 before it. Record 2's empty number reads
    // as "extern", and an unknown record leaves both strings as they were.
    SEZGDB_GetNummer(1, msn, number);
    EXPECT_EQ(msn, QStringLiteral("111"));
    EXPECT_EQ(number, QStringLiteral("0895550001"));
    SEZGDB_GetNummer(2, msn, number);
    EXPECT_EQ(number, QStringLiteral("extern"));
    msn = number = QStringLiteral("keep");
    SEZGDB_GetNummer(99, msn, number);
    EXPECT_EQ(number, QStringLiteral("keep"));

    // Deleting a recording removes its file under sound/ and empties FILE, even when the file was
    // gone already or is a folder that stays.
    SEZGDB_DeleteAufnahme(1);
    SEZGDB_DeleteAufnahme(2); // the file was already removed: FILE emptied all the same
    SEZGDB_DeleteAufnahme(3); // FILE names a folder: it stays
    EXPECT_FALSE(QFileInfo::exists(folder + QStringLiteral("sound/gone.wav")));
    EXPECT_TRUE(QFileInfo(folder + QStringLiteral("sound/folder.wav/inner")).isDir());
    for (int n = 1; n <= 3; ++n)
        EXPECT_EQ(SEZGDB_GetAufnahme(n), QString()) << n;

    // Marking an unknown record read is ignored, and deleting one returns non-zero.
    SEZGDB_SetGelesen(2);
    SEZGDB_SetGelesen(99);
    EXPECT_EQ(SEZGDB_DeleteEintrag(3), 0);
    EXPECT_NE(SEZGDB_DeleteEintrag(99), 0);
    MemoryCallList list;
    EZGListFilter filter;
    // The deleted record no longer lists, so two of three remain.
    SEZGDisplayInList(day(2026, 12, 1), day(2026, 12, 1), 6, filter, list);
    EXPECT_EQ(list.rowCount(), 2);

    SEZGDB_Exit();
    const auto rows = readTable();
    ASSERT_EQ(rows.size(), 3u);
    // Deletion keeps the row in the table, flagged deleted. The first record keeps its number and
    // time after FILE was emptied.
    EXPECT_TRUE(rows[2].deleted);
    EXPECT_EQ(rows[1].num("NEW"), 0);
    EXPECT_EQ(rows[0].num("NEW"), 1);
    EXPECT_EQ(rows[0].text("FILE"), QString());
    EXPECT_EQ(rows[0].text("RUFNUMMER"), QStringLiteral("5550001"));
    EXPECT_NEAR(rows[0].num("DT"), day(2026, 12, 1, 9), 1e-5);
}

TEST_F(CallLogTable, ColumnsTakeTheirWidthsFromTheSettings)
{
    // S_2 in section EZG sets the second column's width, and the other columns keep their
    // defaults. The old column is replaced.
    mirla::ini::writeInt(Settings().SettingsFile, QStringLiteral("EZG"), QStringLiteral("S_2"), 1234);
    MemoryCallList list;
    list.addColumn({QStringLiteral("old"), 1});
    SEZGSetColumns(list);
    ASSERT_EQ(list.columnCount(), 7);
    const int widths[] = {800, 1234, 900, 900, 900, 400, 900};
    const QStringList titles = {modLanguage::GetLangString(500), modLanguage::GetLangString(502),
                                QStringLiteral("Provider"),      modLanguage::GetLangString(504),
                                modLanguage::GetLangString(505), modLanguage::GetLangString(506),
                                modLanguage::GetLangString(507)};
    for (int i = 0; i < 7; ++i) {
        EXPECT_EQ(list.column(i).widthTwips, widths[i]);
        EXPECT_EQ(list.column(i).title, titles.at(i));
    }
    EXPECT_EQ(titles.at(0), QStringLiteral("Datum"));
}

TEST_F(CallLogTable, TheCommonServicesReachTheSameOperations)
{
    CallLogService& service = ServiceImpl();
    call.number = QStringLiteral("5550001");
    call.msn = QStringLiteral("111");
    call.direction = 1;
    call.callState = 134;
    call.recordingFile = QStringLiteral("m.wav");
    EXPECT_EQ(service.saveEntry(), 0);
    QVector<std::int32_t> records{0};
    service.newRecordings(records, Today() - 7, Today() + 1);
    ASSERT_EQ(records, (QVector<std::int32_t>{0, 1}));
    EXPECT_EQ(service.recordingFile(1), QStringLiteral("m.wav"));
    QString msn, number;
    service.numberOf(1, msn, number);
    EXPECT_EQ(number, QStringLiteral("0895550001"));

    MemoryCallList list;
    SEZGDisplayNeueAnrufe(Today() - 7, Today(), list);
    ASSERT_EQ(list.rowCount(), 1);
    // Without a list for the widget, numberSeen marks nothing.
    service.numberSeen(QStringLiteral("5550001"), nullptr); // no list for the widget: nothing marked
    EXPECT_EQ(list.rowCount(), 1);
    service.listFor = [&](QObject*) { return &list; };
    // With listFor giving the local list, the call is marked seen and the list refilled. listFor
    // is reset afterwards because it captures that local list.
    service.numberSeen(QStringLiteral("5550001"), nullptr);
    service.listFor = nullptr;
    EXPECT_EQ(list.rowCount(), 0);
}

TEST(CallLogFormats, DayNumbersRoundToTheSecond)
{
    // 1998-05-17 14:03:09 as stored with five decimals.
    const double stored = std::round((35932 + (14 * 3600 + 3 * 60 + 9) / 86400.0) * 1e5) / 1e5;
    EXPECT_EQ(mirla::DateTimeFromDays(stored), QDateTime(QDate(1998, 5, 17), QTime(14, 3, 9), Qt::UTC));
    EXPECT_EQ(mirla::DateTimeFromDays(0), QDateTime(QDate(1899, 12, 30), QTime(0, 0), Qt::UTC));
    // A negative value counts back from day zero as a whole: -1.25 is 1899-12-28 18:00.
    EXPECT_EQ(mirla::DateTimeFromDays(-1.25), QDateTime(QDate(1899, 12, 28), QTime(18, 0), Qt::UTC));
    // The spring change of daylight saving time has no 02:30 in Central Europe.
    qputenv("TZ", "Europe/Berlin");
    // The conversion runs in UTC, so a local time that does not exist under TZ still comes back
    // whole.
    const double gap = mirla::DaysFromDateTime(QDateTime(QDate(2026, 3, 29), QTime(2, 30), Qt::UTC));
    EXPECT_EQ(mirla::DateTimeFromDays(gap).time(), QTime(2, 30));
    qunsetenv("TZ");
    const mirla::FormatService de(QLocale(QLocale::German, QLocale::Germany));
    EXPECT_EQ(de.generalDate(stored), QStringLiteral("17.05.1998 14:03:09"));
    // Midnight shows the date alone.
    EXPECT_EQ(de.generalDate(35932.0), QStringLiteral("17.05.1998"));
    // A day number reads as its date and time would: rounded to the next
    // day, before day zero, at the last second, and beyond any date.
    for (const double days :
         {35932.0 + 86399.6 / 86400.0, -1.25, -0.5 / 86400.0, 35932.0 + 86399.0 / 86400.0, 0.0, 4.0e6, std::nan("")})
        EXPECT_EQ(de.generalDate(days), de.generalDate(mirla::DateTimeFromDays(days))) << days;
    // 86399.6 seconds rounds to the next midnight, so only the date shows.
    EXPECT_EQ(de.generalDate(35932.0 + 86399.6 / 86400.0), QStringLiteral("18.05.1998"));
    EXPECT_EQ(de.generalDate(-1.25), QStringLiteral("28.12.1899 18:00:00"));
    EXPECT_EQ(de.parseCurrency(de.currency(-1234.5)), -1234.5);
    const mirla::FormatService us(QLocale(QLocale::English, QLocale::UnitedStates));
    EXPECT_EQ(us.shortDate(QDate(2026, 1, 2)), QStringLiteral("1/2/2026"));
    EXPECT_EQ(us.parseCurrency(us.currency(-0.35)), -0.35);
    // The long time is 24-hour even in the US locale.
    EXPECT_EQ(us.longTime(QTime(23, 4, 5)), QStringLiteral("23:04:05"));
    // Durations are not wrapped at a day: 90000 seconds is 25 hours.
    EXPECT_EQ(mirla::DurationText(90000), QStringLiteral("25:00:00"));
}

} // namespace
} // namespace mirla::calllog::test
