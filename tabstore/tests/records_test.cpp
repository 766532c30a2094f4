// Record exchange through PHB_RECORD / EZG_RECORD, navigation, field calls.
#include "support.h"

#include <functional>

using namespace tabtest;

class TabstoreRecords : public TableTest {
protected:
    // Creates the named table anew with the given type and opens it. A failure is recorded, but
    // the handle is returned all the same.
    int32_t create(int type, const char* name = "t.dbf")
    {
        const std::string t = file(name);
        EXPECT_EQ(PDB_Create(t.c_str(), 1, type), 0);
        int32_t h = 0;
        EXPECT_EQ(PDB_Open(&h, t.c_str(), type), 0);
        return h;
    }
};

// A new table gives its first row INDEX 2, and each append takes the next key.
TEST_F(TabstoreRecords, AppendAndUpdateOfPhonebookRows)
{
    const int32_t h = create(PDB_TYPE_PHB);
    PHB_RECORD a = phb("Anna");
    ASSERT_EQ(PDB_PutRecordPHB(h, &a), 0);
    EXPECT_EQ(a.INDEX, 2.0);
    PHB_RECORD b = phb("Bert");
    ASSERT_EQ(PDB_PutRecordPHB(h, &b), 0);
    EXPECT_EQ(b.INDEX, 3.0);

    // An INDEX the table does not hold appends under a new INDEX.
    PHB_RECORD c = phb("Carl");
    // No row holds 42, so the put appends and writes the new key, 4, back into c.INDEX.
    c.INDEX = 42;
    ASSERT_EQ(PDB_PutRecordPHB(h, &c), 0);
    EXPECT_EQ(c.INDEX, 4.0);
    EXPECT_EQ(PDB_GetNumRecords(h, 1), 3);

    // An existing INDEX rewrites that row in place.
    SET(a.NAME, "Anna Neu");
    SET(a.ORT, "Bonn");
    // a kept INDEX 2 from its append, so this put finds row 1 and rewrites it. The row count stays
    // 3 and row 1 becomes current.
    ASSERT_EQ(PDB_PutRecordPHB(h, &a), 0);
    EXPECT_EQ(a.INDEX, 2.0);
    EXPECT_EQ(PDB_GetCurRecNo(h), 1);
    EXPECT_EQ(PDB_GetNumRecords(h, 1), 3);
    PHB_RECORD back;
    ASSERT_EQ(PDB_GetRecord(h, 1), 0);
    ASSERT_EQ(PDB_GetRecordPHB(h, &back), 0);
    EXPECT_EQ(STR(back.NAME), "Anna Neu");
    EXPECT_EQ(STR(back.ORT), "Bonn");
    EXPECT_EQ(back.INDEX, 2.0);
}

TEST_F(TabstoreRecords, FullSlotsAreBoundedBothWays)
{
    const int32_t h = create(PDB_TYPE_PHB);
    PHB_RECORD r = phb("");
    std::memset(r.NAME, 'N', sizeof r.NAME);       // 50 characters, no NUL
    std::memset(r.ADRESSE, 'A', sizeof r.ADRESSE); // the next slot must not leak in
    std::memset(r.DESC, 'D', sizeof r.DESC);       // as wide as its field
    std::memset(r.CHANGED, 'T', sizeof r.CHANGED);
    ASSERT_EQ(PDB_PutRecordPHB(h, &r), 0);

    char field[300];
    // The NAME field is one character wider than its 50-byte slot. It reads back as the 50
    // characters plus one blank, and GetField returns that length.
    ASSERT_EQ(PDB_GetField(h, PDB_PHB_NAME, field), 51);
    EXPECT_EQ(std::string(field), std::string(50, 'N') + " ");

    struct Guarded {
        PHB_RECORD rec;
        char guard[16];
    } g;
    // Record and guard start as 0x5A throughout, so any byte written past the PHB_RECORD shows up
    // in guard.
    std::memset(&g, 0x5A, sizeof g);
    ASSERT_EQ(PDB_GetRecordPHB(h, &g.rec), 0);
    // Full slots come back full with no terminator written into them; a terminator there would
    // spill into the next slot or the guard.
    EXPECT_EQ(std::string(g.rec.NAME, 50), std::string(50, 'N'));
    EXPECT_EQ(std::string(g.rec.ADRESSE, 50), std::string(50, 'A'));
    EXPECT_EQ(std::string(g.rec.DESC, 127), std::string(127, 'D'));
    EXPECT_EQ(std::string(g.rec.CHANGED, 2), "TT");
    for (char c : g.guard)
        EXPECT_EQ(c, 0x5A);
}

TEST_F(TabstoreRecords, CallLogRowsRoundTrip)
{
    const int32_t h = create(PDB_TYPE_EZG);
    EZG_RECORD r = ezg(36161.5, 36161, "0891234567");
    SET(r.PROVIDER, "Carrier");
    SET(r.FILE, "/home/u/rec 1.wav");
    r.TAX = 12.345;
    r.SAVING = -3.5;
    ASSERT_EQ(PDB_PutRecordEZG(h, &r), 0);
    EXPECT_EQ(r.INDEX, 2.0);

    char field[300];
    // DATE is stored as YYYYMMDD text, and day 36161 is 19990101 in the table of day numbers
    // below.
    ASSERT_EQ(PDB_GetField(h, PDB_EZG_DATE, field), 8);
    EXPECT_STREQ(field, "19990101");
    // DT is a right-aligned field 20 wide with five decimals, so 36161.5 becomes nine blanks and
    // "36161.50000".
    ASSERT_EQ(PDB_GetField(h, PDB_EZG_DT, field), 20);
    EXPECT_STREQ(field, "         36161.50000");
    // TAX is 9 wide with two decimals, so 12.345 is stored as 12.35 and comes back as that.
    ASSERT_EQ(PDB_GetField(h, PDB_EZG_TAX, field), 9);
    EXPECT_STREQ(field, "    12.35");

    EZG_RECORD back;
    // The 0x33 fill shows any slot left unset; the text slots must come back terminated.
    std::memset(&back, 0x33, sizeof back);
    ASSERT_EQ(PDB_GetRecordEZG(h, &back), 0);
    EXPECT_EQ(back.INDEX, 2.0);
    EXPECT_EQ(back.DT, 36161.5);
    EXPECT_EQ(back.DATE, 36161);
    EXPECT_EQ(std::string(back.TIME), "12:34:56");
    EXPECT_EQ(std::string(back.PROVIDER).substr(0, 7), "Carrier");
    // RUFNUMMER comes back blank-padded to 35 characters, with the terminator after them.
    EXPECT_EQ(std::string(back.RUFNUMMER).size(), 35u); // blank-padded, then NUL
    EXPECT_EQ(STR(back.RUFNUMMER), "0891234567");
    EXPECT_EQ(STR(back.MSN), "4711");
    EXPECT_EQ(STR(back.FILE), "/home/u/rec 1.wav");
    EXPECT_EQ(back.DUR, 42);
    EXPECT_DOUBLE_EQ(back.TAX, 12.35);
    EXPECT_DOUBLE_EQ(back.SAVING, -3.5);
    EXPECT_EQ(back.STATE, 3);
    EXPECT_EQ(back.NEW, 1);

    // DT keeps five decimals exactly.
    EZG_RECORD fine = ezg(45678.12345, 45678, "1");
    ASSERT_EQ(PDB_PutRecordEZG(h, &fine), 0);
    ASSERT_EQ(PDB_GetField(h, PDB_EZG_DT, field), 20);
    EXPECT_STREQ(field, "         45678.12345");
}

TEST_F(TabstoreRecords, CallLogAppendNeedsIndexZero)
{
    const int32_t h = create(PDB_TYPE_EZG);
    EZG_RECORD r = ezg(1000, 1000, "1");
    r.INDEX = 5;
    // -2 refuses a call-log append with a non-zero INDEX, and nothing is appended.
    EXPECT_EQ(PDB_PutRecordEZG(h, &r), -2);
    EXPECT_EQ(PDB_GetNumRecords(h, 1), 0);
}

// Day 2 is 19000101, so day 1 is 18991231 and day 0 is 18991230. 1 March 1900 is 61, not 60,
// because a 29 February 1900 is counted. Invalid or short texts such as 20230229, "2024" or
// letters give 0.
TEST_F(TabstoreRecords, DayNumbers)
{
    const int32_t h = create(PDB_TYPE_EZG);
    const struct {
        const char* text;
        int32_t day;
    } cases[] = {
        {"19000101", 2},     {"18991231", 1}, {"18991230", 0}, {"19000301", 61}, {"19990101", 36161},
        {"20240229", 45351}, {"20230229", 0}, {"2024", 0},     {"abcdefgh", 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PDB_GETJulianDays(h, c.text), c.day) << c.text;

    // A blank date or one before 1900 reads as day 1.
    EZG_RECORD r = ezg(10, 1, "1");
    ASSERT_EQ(PDB_PutRecordEZG(h, &r), 0);
    EZG_RECORD back;
    ASSERT_EQ(PDB_GetRecordEZG(h, &back), 0);
    EXPECT_EQ(back.DATE, 1);
    // Clearing the field stores a blank date, which also reads back as day 1.
    ASSERT_EQ(PDB_PutField(h, PDB_EZG_DATE, ""), 0);
    ASSERT_EQ(PDB_GetRecordEZG(h, &back), 0);
    EXPECT_EQ(back.DATE, 1);
}

TEST_F(TabstoreRecords, NavigationSkipsDeletedRecords)
{
    const int32_t h = create(PDB_TYPE_PHB);
    for (const char* n : {"a", "b", "c", "d", "e"}) {
        PHB_RECORD r = phb(n);
        ASSERT_EQ(PDB_PutRecordPHB(h, &r), 0);
    }
    // Deleting records 1, 3 and 5 leaves 2 and 4 as the only rows that navigation visits.
    for (int n : {1, 3, 5}) {
        ASSERT_EQ(PDB_GetRecord(h, n), 0);
        ASSERT_EQ(PDB_DeleteRecord(h), 0);
    }
    EXPECT_EQ(PDB_GetFirstRecord(h), 0);
    EXPECT_EQ(PDB_GetCurRecNo(h), 2);
    EXPECT_EQ(PDB_GetNextRecord(h), 0);
    EXPECT_EQ(PDB_GetCurRecNo(h), 4);
    // 100 is the end-of-table answer. The walk moves on past 4 to the deleted record 5 and stays
    // there.
    EXPECT_EQ(PDB_GetNextRecord(h), 100);
    EXPECT_EQ(PDB_GetCurRecNo(h), 5); // the last record reached stays current
    EXPECT_EQ(PDB_GetLastRecord(h), 0);
    EXPECT_EQ(PDB_GetCurRecNo(h), 4);
    EXPECT_EQ(PDB_GetPrevRecord(h), 0);
    EXPECT_EQ(PDB_GetCurRecNo(h), 2);
    // 101 is the start-of-table answer, the counterpart of 100.
    EXPECT_EQ(PDB_GetPrevRecord(h), 101);
    EXPECT_EQ(PDB_GetNumRecords(h, 0), 2);
    // Counting only live rows (second argument 0) walks the table and leaves its last record, 5,
    // current.
    EXPECT_EQ(PDB_GetCurRecNo(h), 5);
    // With 1, deleted rows are counted too.
    EXPECT_EQ(PDB_GetNumRecords(h, 1), 5);

    // A deleted record is still reachable by number.
    EXPECT_EQ(PDB_GetRecord(h, 3), 0);
    EXPECT_EQ(PDB_RecordDeleted(h), 1);
    EXPECT_EQ(PDB_GetRecord(h, 2), 0);
    EXPECT_EQ(PDB_RecordDeleted(h), 0);
    // 109 refuses any record number outside 1 to 5.
    EXPECT_EQ(PDB_GetRecord(h, 0), 109);
    EXPECT_EQ(PDB_GetRecord(h, 6), 109);
    EXPECT_EQ(PDB_GetRecord(h, -1), 109);
}

TEST_F(TabstoreRecords, EmptyAndAllDeletedTables)
{
    const int32_t h = create(PDB_TYPE_PHB);
    // An empty table reports 0 as its current record. Every call that needs a record answers 109.
    EXPECT_EQ(PDB_GetCurRecNo(h), 0);
    EXPECT_EQ(PDB_GetFirstRecord(h), 109);
    EXPECT_EQ(PDB_GetLastRecord(h), 109);
    EXPECT_EQ(PDB_DeleteRecord(h), 109);
    EXPECT_EQ(PDB_PutRecord(h, 1), 109);
    for (const char* n : {"a", "b"}) {
        PHB_RECORD r = phb(n);
        ASSERT_EQ(PDB_PutRecordPHB(h, &r), 0);
        ASSERT_EQ(PDB_DeleteRecord(h), 0);
    }
    // With every row deleted, the first and last searches run off the ends and answer 100 and 101
    // instead of 109.
    EXPECT_EQ(PDB_GetFirstRecord(h), 100);
    EXPECT_EQ(PDB_GetLastRecord(h), 101);
    EXPECT_EQ(PDB_GetNumRecords(h, 0), 0);
    EXPECT_EQ(PDB_GetNumRecords(h, 1), 2);
}

TEST_F(TabstoreRecords, SingleFieldChangesAreWritten)
{
    const int32_t h = create(PDB_TYPE_PHB);
    for (const char* n : {"a", "b"}) {
        PHB_RECORD r = phb(n);
        ASSERT_EQ(PDB_PutRecordPHB(h, &r), 0);
    }
    // The phonebook way: field, then the record by its number.
    ASSERT_EQ(PDB_GetRecord(h, 1), 0);
    ASSERT_EQ(PDB_PutField(h, PDB_PHB_CHANGED, "N"), 0);
    ASSERT_EQ(PDB_PutRecord(h, PDB_GetCurRecNo(h)), 0);
    // A changed buffer is written when the current record moves.
    ASSERT_EQ(PDB_GetRecord(h, 2), 0);
    ASSERT_EQ(PDB_PutField(h, PDB_PHB_ORT, "Ulm"), 0);
    // Moving to record 1 first writes record 2's pending ORT.
    ASSERT_EQ(PDB_GetFirstRecord(h), 0);

    PHB_RECORD r;
    ASSERT_EQ(PDB_GetRecordPHB(h, &r), 0);
    EXPECT_EQ(STR(r.CHANGED), "N");
    ASSERT_EQ(PDB_GetRecord(h, 2), 0);
    ASSERT_EQ(PDB_GetRecordPHB(h, &r), 0);
    EXPECT_EQ(STR(r.ORT), "Ulm");

    // ...and at close.
    ASSERT_EQ(PDB_PutField(h, PDB_PHB_PLZ, "89073"), 0);
    // Close writes record 2's pending PLZ.
    PDB_Close(h);
    int32_t h2 = 0;
    ASSERT_EQ(PDB_Open(&h2, file("t.dbf").c_str(), PDB_TYPE_PHB), 0);
    ASSERT_EQ(PDB_GetRecord(h2, 2), 0);
    ASSERT_EQ(PDB_GetRecordPHB(h2, &r), 0);
    EXPECT_EQ(STR(r.PLZ), "89073");
}

TEST_F(TabstoreRecords, FieldCallsCheckFieldAndData)
{
    const int32_t h = create(PDB_TYPE_EZG);
    EZG_RECORD r = ezg(100, 100, "1");
    ASSERT_EQ(PDB_PutRecordEZG(h, &r), 0);
    char buf[300];
    // The field width and the dBASE type letters come from the call-log schema: DT is numeric,
    // 'N', and DATE is a date, 'D'.
    EXPECT_EQ(PDB_GetFieldLen(h, PDB_EZG_DT), 20);
    EXPECT_EQ(PDB_GetFieldType(h, PDB_EZG_DATE), 'D');
    EXPECT_EQ(PDB_GetFieldType(h, PDB_EZG_DT), 'N');
    EXPECT_EQ(PDB_GetFieldName(h, PDB_EZG_RUFNUMMER, buf), 0);
    EXPECT_STREQ(buf, "RUFNUMMER");
    // Numbers outside the schema name no field.
    for (int32_t f : {16, 49, 50, -1, 1000}) {
        // Numbers outside the schema give 0 for reads and 124 for the name and for writes.
        EXPECT_EQ(PDB_GetField(h, f, buf), 0);
        EXPECT_EQ(PDB_GetFieldLen(h, f), 0);
        EXPECT_EQ(PDB_GetFieldType(h, f), 0);
        EXPECT_EQ(PDB_GetFieldName(h, f, buf), 124);
        EXPECT_EQ(PDB_PutField(h, f, "1"), 124);
        EXPECT_EQ(PDB_PutDoubleField(h, f, 1), 124);
    }
    const struct {
        int32_t field;
        const char* text;
        int32_t code;
    } puts[] = {
        {PDB_EZG_NEW, "0", 0},           {PDB_EZG_NEW, "abc", 125},         {PDB_EZG_NEW, "1234567890", 125},
        {PDB_EZG_TAX, "-1.5", 0},        {PDB_EZG_DATE, "20240230", 125},   {PDB_EZG_DATE, "20240229", 0},
        {PDB_EZG_DATE, "2024-1-1", 125}, {PDB_EZG_MSN, "anything goes", 0},
    };
    for (const auto& p : puts)
        EXPECT_EQ(PDB_PutField(h, p.field, p.text), p.code) << p.text;
    EXPECT_EQ(PDB_PutDoubleField(h, PDB_EZG_NEW, 0), 0);
    // 1e12 is too large for NEW as well.
    EXPECT_EQ(PDB_PutDoubleField(h, PDB_EZG_NEW, 1e12), 125);
    // Writing the buffer shows that only the accepted values are kept: NEW 0, TAX -1.5 and DATE
    // 20240229.
    ASSERT_EQ(PDB_PutRecord(h, 1), 0);
    EXPECT_EQ(PDB_GetDoubleField(h, PDB_EZG_NEW), 0.0);
    EXPECT_EQ(PDB_GetDoubleField(h, PDB_EZG_TAX), -1.5);
    EXPECT_EQ(PDB_GetField(h, PDB_EZG_DATE, buf), 8);
    EXPECT_STREQ(buf, "20240229");
}

TEST_F(TabstoreRecords, UpdateOfCallLogRows)
{
    const int32_t h = create(PDB_TYPE_EZG);
    for (double dt : {100.25, 200.5}) {
        EZG_RECORD r = ezg(dt, int32_t(dt), "1");
        ASSERT_EQ(PDB_PutRecordEZG(h, &r), 0);
    }
    EZG_RECORD u = ezg(300.75, 300, "999");
    u.INDEX = 77; // ignored: INDEX stays
    // Only records 1 and 2 exist, so 3 and -1 are refused with -2.
    EXPECT_EQ(PDB_UpdateRecordEZG(h, &u, 3), -2);
    EXPECT_EQ(PDB_UpdateRecordEZG(h, &u, -1), -2);
    // Record 0 cannot be read: nothing is written over another row.
    ASSERT_EQ(PDB_GetRecord(h, 2), 0);
    EXPECT_EQ(PDB_UpdateRecordEZG(h, &u, 0), 109);
    EZG_RECORD back;
    ASSERT_EQ(PDB_GetRecord(h, 2), 0);
    ASSERT_EQ(PDB_GetRecordEZG(h, &back), 0);
    EXPECT_EQ(back.DT, 200.5);

    ASSERT_EQ(PDB_UpdateRecordEZG(h, &u, 1), 0);
    ASSERT_EQ(PDB_GetRecord(h, 1), 0);
    ASSERT_EQ(PDB_GetRecordEZG(h, &back), 0);
    // INDEX keeps row 1's key 2, although u carried 77.
    EXPECT_EQ(back.INDEX, 2.0);
    EXPECT_EQ(back.DT, 300.75);
    EXPECT_EQ(STR(back.RUFNUMMER), "999");
    // The DT index follows the new value.
    EXPECT_EQ(PDB_FindDateEZG(h, 300, 301), 0);
    EXPECT_EQ(PDB_GetCurRecNo(h), 1);
    // The old DT 100.25 is no longer found, so its stale index entry is gone.
    EXPECT_EQ(PDB_FindDateEZG(h, 100, 101), -1);
}

TEST_F(TabstoreRecords, DuplicateIndexIsRefused)
{
    const int32_t h = create(PDB_TYPE_PHB);
    for (const char* n : {"a", "b"}) {
        PHB_RECORD r = phb(n);
        ASSERT_EQ(PDB_PutRecordPHB(h, &r), 0);
    }
    ASSERT_EQ(PDB_GetRecord(h, 2), 0);
    ASSERT_EQ(PDB_PutField(h, PDB_PHB_INDEX, "2"), 0);
    // Row 1 holds INDEX 2, so writing row 2 with that key is refused with 118.
    EXPECT_EQ(PDB_PutRecord(h, 2), 118);
    ASSERT_EQ(PDB_GetRecord(h, 2), 0);
    // The refused change is not kept, and row 2 reads back its own key 3.
    EXPECT_EQ(PDB_GetDoubleField(h, PDB_PHB_INDEX), 3.0);
    // An append never meets a key a row holds: it goes on above the
    // highest one.
    ASSERT_EQ(PDB_PutField(h, PDB_PHB_INDEX, "4"), 0);
    // No row holds 4, so row 2 takes it, and the highest key is now 4.
    ASSERT_EQ(PDB_PutRecord(h, 2), 0);
    ASSERT_EQ(PDB_GetRecord(h, 1), 0);
    PHB_RECORD c = phb("c");
    EXPECT_EQ(PDB_PutRecordPHB(h, &c), 0);
    // The new key is one above the highest key, 4, although the current row 1 holds key 2.
    EXPECT_EQ(c.INDEX, 5.0);
    EXPECT_EQ(PDB_GetNumRecords(h, 1), 3);
}

// Rows out of key order (put so by another program or another handle): the
// next append takes a key above every row's, not the one after the last
// row's, which another row holds.
TEST_F(TabstoreRecords, AppendsOnRowsOutOfKeyOrderTakeAFreeKey)
{
    struct Case {
        const char* name;
        std::vector<std::pair<int, const char*>> rewrites; // record, new INDEX
        bool reopened;
        double expected;
    };
    // The first case moves row 3 to key 9 to free key 4, gives row 2 key 4, and then gives row 3
    // key 3. The last row's key then ends below row 2's. The second case gives row 2 key 5, which
    // a count from the last row's key 4 would hand out next.
    const Case cases[] = {
        {"the last row's key below another's at open", {{3, "9"}, {2, "4"}, {3, "3"}}, true, 5.0},
        {"a row given the next key while open", {{2, "5"}}, false, 6.0},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string t = file(("k" + std::to_string(++n) + ".dbf").c_str());
        // The name given to create must match t, so that the second handle opens the same file.
        int32_t h = create(PDB_TYPE_PHB_LIST, ("k" + std::to_string(n) + ".dbf").c_str());
        for (const char* name : {"a", "b", "c"}) {
            PHB_RECORD r = phb(name, "0301");
            ASSERT_EQ(PDB_PutRecordPHB(h, &r), 0);
        }
        // A second handle makes the rewrites, so h can learn of them only through the file.
        int32_t other = 0;
        ASSERT_EQ(PDB_Open(&other, t.c_str(), PDB_TYPE_PHB_LIST), 0);
        for (const auto& [rec, key] : c.rewrites) {
            ASSERT_EQ(PDB_GetRecord(other, rec), 0);
            ASSERT_EQ(PDB_PutField(other, PDB_PHB_INDEX, key), 0);
            ASSERT_EQ(PDB_PutRecord(other, rec), 0);
        }
        PDB_Close(other);
        if (c.reopened) {
            PDB_Close(h);
            ASSERT_EQ(PDB_Open(&h, t.c_str(), PDB_TYPE_PHB_LIST), 0);
        }
        PHB_RECORD d = phb("new", "0302");
        ASSERT_EQ(PDB_PutRecordPHB(h, &d), 0);
        EXPECT_EQ(d.INDEX, c.expected);
        PHB_RECORD e = phb("next", "0303");
        ASSERT_EQ(PDB_PutRecordPHB(h, &e), 0);
        EXPECT_EQ(e.INDEX, c.expected + 1);
        EXPECT_EQ(PDB_GetNumRecords(h, 1), 5);
        EXPECT_EQ(PDB_FindNumberPHB(h, "0302"), 0);
        PDB_Close(h);
    }
}

TEST_F(TabstoreRecords, PendingChangeRefusedOnAMoveIsDropped)
{
    // Every way of moving the current record writes a pending change first;
    // when that write is refused the change is gone, and the buffer shows the
    // record as the file holds it.
    const std::function<int32_t(int32_t)> moves[] = {
        [](int32_t h) { return PDB_GetNextRecord(h); },
        [](int32_t h) { return PDB_GetRecord(h, 1); },
        [](int32_t h) { return PDB_GetFirstRecord(h); },
        [](int32_t h) { return PDB_FindIndexPHB(h, 2); },
        [](int32_t h) {
            // An append also moves the current record, so it writes the pending change first.
            PHB_RECORD r = phb("new");
            return PDB_PutRecordPHB(h, &r);
        },
    };
    int i = 0;
    for (const auto& move : moves) {
        SCOPED_TRACE(i);
        const int32_t h = create(PDB_TYPE_PHB, ("m" + std::to_string(i++) + ".dbf").c_str());
        for (const char* n : {"a", "b", "c"}) {
            PHB_RECORD r = phb(n);
            ASSERT_EQ(PDB_PutRecordPHB(h, &r), 0);
        }
        ASSERT_EQ(PDB_GetRecord(h, 2), 0);
        ASSERT_EQ(PDB_PutField(h, PDB_PHB_INDEX, "4"), 0); // row 3 holds INDEX 4
        // Each move answers 118, the refused duplicate key, and record 2 stays current.
        EXPECT_EQ(move(h), 118);
        EXPECT_EQ(PDB_GetCurRecNo(h), 2);
        PHB_RECORD r;
        ASSERT_EQ(PDB_GetRecordPHB(h, &r), 0);
        // The buffer was reloaded from the file: key 3 and name "b".
        EXPECT_EQ(r.INDEX, 3.0);
        EXPECT_EQ(STR(r.NAME), "b");
        // The dropped change blocks nothing later: deleting row 2 works and leaves two live rows.
        EXPECT_EQ(PDB_DeleteRecord(h), 0);
        EXPECT_EQ(PDB_RecordDeleted(h), 1);
        EXPECT_EQ(PDB_GetNumRecords(h, 0), 2);
        PDB_Close(h);
    }
}
