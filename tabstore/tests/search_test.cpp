// Text search, number lookups, key lookups and the date-range walk.
#include "support.h"

using namespace tabtest;

// Fixture whose helpers build each test's table as b.dbf in the test folder and read the current
// row back by its name.
class TabstoreSearch : public TableTest {
protected:
    // Creates and opens the table, then appends the rows in the order given, so they get record
    // numbers 1, 2, 3 in that order. Failures are only recorded with EXPECT and the handle is
    // returned anyway. r is a copy, so whatever the put writes into the record stays out of the
    // caller's list.
    int32_t book(int type, const std::vector<PHB_RECORD>& rows)
    {
        const std::string t = file("b.dbf");
        EXPECT_EQ(PDB_Create(t.c_str(), 1, type), 0);
        int32_t h = 0;
        EXPECT_EQ(PDB_Open(&h, t.c_str(), type), 0);
        for (PHB_RECORD r : rows)
            EXPECT_EQ(PDB_PutRecordPHB(h, &r), 0);
        return h;
    }
    // Gives the NAME of the row the last lookup or walk left the handle on, as STR renders it.
    std::string currentName(int32_t h)
    {
        PHB_RECORD r;
        EXPECT_EQ(PDB_GetRecordPHB(h, &r), 0);
        return STR(r.NAME);
    }
};

// Pairs of flag values that differ by one bit show what each bit does. Flag 1 searches for the
// text anywhere in the field. Adding 4 (5) makes it a prefix test. Adding 2 (7) makes case matter.
TEST_F(TabstoreSearch, TextSearchFlags)
{
    PHB_RECORD m = phb("Meier");
    SET(m.ADRESSE, "Hauptstrasse 5");
    const int32_t h = book(PDB_TYPE_PHB, {phb("Huber"), m, phb("M\xFCller")});

    // Each term gets its own writable buffer because the search lowers the term in place (checked
    // with t3). A reused buffer would carry the lowered text into the next call.
    char t1[] = "meier";
    EXPECT_EQ(PDB_Find(h, t1, PDB_PHB_NAME, 5), 0);
    EXPECT_EQ(PDB_GetCurRecNo(h), 2);
    char t2[] = "meier";
    EXPECT_EQ(PDB_Find(h, t2, PDB_PHB_NAME, 7), -1); // case-sensitive
    char t3[] = "Meier";
    EXPECT_EQ(PDB_Find(h, t3, PDB_PHB_NAME, 5), 0);
    EXPECT_STREQ(t3, "meier"); // lowered in place
    char t4[] = "eie";
    EXPECT_EQ(PDB_Find(h, t4, PDB_PHB_NAME, 1), 0); // contains
    char t5[] = "eie";
    EXPECT_EQ(PDB_Find(h, t5, PDB_PHB_NAME, 5), -1); // prefix
    // ANSI lower-casing: \xDC matches \xFC.
    char t6[] = "M\xDCLLER";
    EXPECT_EQ(PDB_Find(h, t6, PDB_PHB_NAME, 5), 0);
    EXPECT_EQ(PDB_GetCurRecNo(h), 3);

    // Blank-padded name: the prefix test becomes an exact comparison.
    std::string padded = "Meier";
    padded.resize(50, ' ');
    std::vector<char> t8(padded.begin(), padded.end());
    t8.push_back('\0');
    EXPECT_EQ(PDB_Find(h, t8.data(), PDB_PHB_NAME, 5), 0);
    // The 50-wide term "Meie" plus blanks does not match "Meier". The blanks are compared, so the
    // blank in place 5 meets the 'r'.
    std::string shortPad = "Meie";
    shortPad.resize(50, ' ');
    std::vector<char> t9(shortPad.begin(), shortPad.end());
    t9.push_back('\0');
    EXPECT_EQ(PDB_Find(h, t9.data(), PDB_PHB_NAME, 5), -1);
}

// Flag 0 goes on from the current position and returns -2 if no search has been started. It looks
// at the current row again before moving on.
TEST_F(TabstoreSearch, TextSearchContinuesFromItsPosition)
{
    const int32_t h = book(PDB_TYPE_PHB, {phb("Anna Meier"), phb("Bert"), phb("Carl Meier")});
    char t[] = "meier";
    EXPECT_EQ(PDB_Find(h, t, PDB_PHB_NAME, 0), -2); // no search started yet
    EXPECT_EQ(PDB_Find(h, t, PDB_PHB_NAME, 1), 0);
    EXPECT_EQ(PDB_GetCurRecNo(h), 1);
    EXPECT_EQ(PDB_Find(h, t, PDB_PHB_NAME, 0), 0); // the same row again
    EXPECT_EQ(PDB_GetCurRecNo(h), 1);
    ASSERT_EQ(PDB_GetRecord(h, 1), 0);
    ASSERT_EQ(PDB_DeleteRecord(h), 0);
    // With record 1 deleted, the continued search skips it and the non-matching Bert, then stops
    // on record 3.
    EXPECT_EQ(PDB_Find(h, t, PDB_PHB_NAME, 0), 0);
    EXPECT_EQ(PDB_GetCurRecNo(h), 3);
    // DeleteRecord acts on the row the search left current, here record 3.
    ASSERT_EQ(PDB_DeleteRecord(h), 0);
    EXPECT_EQ(PDB_Find(h, t, PDB_PHB_NAME, 1), -1); // the only matches are deleted
    EXPECT_EQ(PDB_Find(h, t, PDB_PHB_NAME, 0), -1);
}

// With field 0 and flag 9, every text field is examined: ADRESSE for Anna, NAME for Linda and
// NUMMER1 for Carl.
TEST_F(TabstoreSearch, AllFieldsSearch)
{
    PHB_RECORD a = phb("Anna");
    SET(a.ADRESSE, "Lindenweg 7");
    PHB_RECORD b = phb("Linda");
    const int32_t h = book(PDB_TYPE_PHB, {a, b, phb("Carl", "2")});
    char t1[] = "lindenweg";
    EXPECT_EQ(PDB_Find(h, t1, 0, 9), 0);
    EXPECT_EQ(PDB_GetCurRecNo(h), 1);
    char t2[] = "linda"; // only in NAME
    EXPECT_EQ(PDB_Find(h, t2, 0, 9), 0);
    EXPECT_EQ(PDB_GetCurRecNo(h), 2);
    // INDEX (numeric, 4 for Carl) is never examined; NUMMER1 holds "2".
    char t3[] = "4";
    EXPECT_EQ(PDB_Find(h, t3, 0, 9), -1);
    char t4[] = "2";
    EXPECT_EQ(PDB_Find(h, t4, 0, 9), 0);
    EXPECT_EQ(PDB_GetCurRecNo(h), 3);
    // Without flag 8 a numeric field never matches either.
    char t5[] = "2";
    EXPECT_EQ(PDB_Find(h, t5, PDB_PHB_INDEX, 1), -1);
}

// On the list type only digits are compared, and the whole digit string must match.
TEST_F(TabstoreSearch, NumberListLookup)
{
    const int32_t h = book(PDB_TYPE_PHB_LIST, {phb("Anna", "+49 89 1234"), phb("Bert", "", "030/555 66")});
    // "49-89-1234" and Anna's "+49 89 1234" both reduce to the digits 49891234.
    EXPECT_EQ(PDB_FindNumberPHB(h, "49-89-1234"), 0);
    EXPECT_EQ(currentName(h), "Anna");
    // The digits 0049891234 keep the leading 00, so they differ from 49891234 and nothing is
    // found.
    EXPECT_EQ(PDB_FindNumberPHB(h, "0049 89 1234"), 114);
    EXPECT_EQ(PDB_FindNumberPHB(h, "4989123"), 114); // a prefix is no match
    // Bert's number sits in NUMMER2, so the lookup covers more fields than NUMMER1.
    EXPECT_EQ(PDB_FindNumberPHB(h, "03055566"), 0);
    EXPECT_EQ(currentName(h), "Bert");
    // A term with no digits finds nothing, even though Anna and Bert have blank number fields.
    EXPECT_EQ(PDB_FindNumberPHB(h, "     "), 114);
    EXPECT_EQ(PDB_FindNumberPHB(h, ""), 114);
}

// Of the four table types used in these tests, the plain book and the call log both answer a
// number lookup with -11.
TEST_F(TabstoreSearch, NumberLookupNeedsTypeThreeOrFour)
{
    const int32_t h = book(PDB_TYPE_PHB, {phb("Anna", "1")});
    EXPECT_EQ(PDB_FindNumberPHB(h, "1"), -11);
    const std::string t = file("log.dbf");
    ASSERT_EQ(PDB_Create(t.c_str(), 1, PDB_TYPE_EZG), 0);
    int32_t l = 0;
    ASSERT_EQ(PDB_Open(&l, t.c_str(), PDB_TYPE_EZG), 0);
    EXPECT_EQ(PDB_FindNumberPHB(l, "1"), -11);
}

TEST_F(TabstoreSearch, SameNumberTwiceGivesFirstInListOrder)
{
    const int32_t h = book(PDB_TYPE_PHB_LIST, {phb("Anna", "0301"), phb("Bert", "030-1"), phb("Carl", "0301")});
    // "0301" and "030-1" share the digits 0301, so which row answers depends on the list order.
    // That order starts out as the append order.
    ASSERT_EQ(PDB_FindNumberPHB(h, "0301"), 0);
    EXPECT_EQ(currentName(h), "Anna");
    // The deleted Anna no longer answers, so the next entry in the list, Bert, does.
    ASSERT_EQ(PDB_DeleteRecord(h), 0);
    ASSERT_EQ(PDB_FindNumberPHB(h, "0301"), 0);
    EXPECT_EQ(currentName(h), "Bert");
    // Rewriting Bert puts its entry at the end of the list: Carl comes first.
    PHB_RECORD b;
    ASSERT_EQ(PDB_GetRecordPHB(h, &b), 0);
    ASSERT_EQ(PDB_PutRecordPHB(h, &b), 0);
    ASSERT_EQ(PDB_FindNumberPHB(h, "0301"), 0);
    EXPECT_EQ(currentName(h), "Carl");
}

// On the indexed type a digit match counts only if the term also equals the stored NUMMERI field
// in full, blanks included.
TEST_F(TabstoreSearch, IndexedNumberLookupComparesDigits)
{
    const int32_t h = book(PDB_TYPE_PHB_NDX, {phb("Anna", "089 1234"), phb("Bert", "", "", "(030) 77")});
    // The number lookup confirms its hits by the NUMMERI fields.
    std::string confirm = "089 1234";
    // The term is padded to 34 blanks-filled characters, and the same text is written into
    // NUMMERI1. A term with the same digits but other text ("089-1234" below) fails.
    confirm.resize(34, ' ');
    ASSERT_EQ(PDB_GetRecord(h, 1), 0);
    ASSERT_EQ(PDB_PutField(h, PDB_PHB_NUMMERI1, confirm.c_str()), 0);
    std::string confirm2 = "030-77";
    confirm2.resize(34, ' ');
    ASSERT_EQ(PDB_GetRecord(h, 2), 0);
    ASSERT_EQ(PDB_PutField(h, PDB_PHB_NUMMERI3, confirm2.c_str()), 0);
    ASSERT_EQ(PDB_PutRecord(h, 2), 0);

    EXPECT_EQ(PDB_FindNumberPHB(h, confirm.c_str()), 0);
    EXPECT_EQ(currentName(h), "Anna");
    EXPECT_EQ(PDB_FindNumberPHB(h, confirm2.c_str()), 0); // digits 03077 in NUMMER3
    EXPECT_EQ(currentName(h), "Bert");
    std::string other = "089-1234";
    other.resize(34, ' ');
    EXPECT_EQ(PDB_FindNumberPHB(h, other.c_str()), 114); // same digits, NUMMERI differs
    // The digits 0891235 differ in the last place from 0891234, so there is no hit.
    EXPECT_EQ(PDB_FindNumberPHB(h, "0891235"), 114);
    // Bert's blank NUMMER1 and NUMMERI1 must not answer a blank number.
    EXPECT_EQ(PDB_FindNumberPHB(h, std::string(34, ' ').c_str()), 114);
    // Changes to the numbers are seen by the next lookup.
    ASSERT_EQ(PDB_GetRecord(h, 1), 0);
    // The same digits 0891234 with other spacing: the lookup still hits.
    ASSERT_EQ(PDB_PutField(h, PDB_PHB_NUMMER1, "0891 234"), 0);
    ASSERT_EQ(PDB_PutRecord(h, 1), 0);
    EXPECT_EQ(PDB_FindNumberPHB(h, confirm.c_str()), 0);
    // Now the last digit is 5, so NUMMER1's digits no longer match the term, and the result is
    // 114.
    ASSERT_EQ(PDB_PutField(h, PDB_PHB_NUMMER1, "0891 235"), 0);
    ASSERT_EQ(PDB_PutRecord(h, 1), 0);
    EXPECT_EQ(PDB_FindNumberPHB(h, confirm.c_str()), 114);
}

// Keys start at 2 here, so Anna, Bert and Carl hold INDEX 2, 3 and 4.
TEST_F(TabstoreSearch, KeyLookups)
{
    const int32_t h = book(PDB_TYPE_PHB, {phb("Anna"), phb("Bert"), phb("Carl")});
    EXPECT_EQ(PDB_FindIndexPHB(h, 3), 0);
    EXPECT_EQ(currentName(h), "Bert");
    EXPECT_EQ(PDB_FindIndexPHB(h, 99), 114);
    // A key of 3.5 matches nothing, though 3 does.
    EXPECT_EQ(PDB_FindIndexPHB(h, 3.5), 114);
    ASSERT_EQ(PDB_DeleteRecord(h), 0);
    EXPECT_EQ(PDB_FindIndexPHB(h, 3), 0); // found until the index is rebuilt
    EXPECT_EQ(PDB_RecordDeleted(h), 1);
    EXPECT_EQ(PDB_FindIndexE(h, 4), 0);
    EXPECT_EQ(currentName(h), "Carl");
    EXPECT_EQ(PDB_FindIndexE(h, 3), 0); // deleted rows included
    // FindIndexE reports a missing key as 100, where FindIndexPHB gives 114 for the same case.
    EXPECT_EQ(PDB_FindIndexE(h, 9), 100);
}

// Each test opens its own empty call log in SetUp. add appends one call whose DATE is the
// whole-number part of its DT.
class TabstoreDateWalk : public TableTest {
protected:
    void SetUp() override
    {
        TableTest::SetUp();
        const std::string t = file("log.dbf");
        ASSERT_EQ(PDB_Create(t.c_str(), 1, PDB_TYPE_EZG), 0);
        ASSERT_EQ(PDB_Open(&h, t.c_str(), PDB_TYPE_EZG), 0);
    }
    void add(double dt)
    {
        EZG_RECORD r = ezg(dt, int32_t(dt), "1");
        ASSERT_EQ(PDB_PutRecordEZG(h, &r), 0);
    }
    // Reads DT of the row the last date lookup left current.
    double dt() { return PDB_GetDoubleField(h, PDB_EZG_DT); }
    int32_t h = 0;
};

// An empty log gives -2, apart from the -1 and 100 results of the walk below.
TEST_F(TabstoreDateWalk, EmptyLogIsMinusTwo) { EXPECT_EQ(PDB_FindDateEZG(h, 0, 1e6), -2); }

TEST_F(TabstoreDateWalk, WalksTheRangeInDateOrder)
{
    // Appended out of order: the walk follows DT, not the record order.
    for (double d : {45010.5, 45001.25, 45020.0, 45005.75, 45001.25})
        add(d);
    EXPECT_EQ(PDB_FindDateEZG(h, 45001, 45011), 0);
    EXPECT_EQ(dt(), 45001.25);
    EXPECT_EQ(PDB_GetCurRecNo(h), 2);
    EXPECT_EQ(PDB_FindNextDateEZG(h, 45001, 45011), 0);
    EXPECT_EQ(PDB_GetCurRecNo(h), 5); // equal DT: record order
    EXPECT_EQ(PDB_FindNextDateEZG(h, 45001, 45011), 0);
    EXPECT_EQ(dt(), 45005.75);
    EXPECT_EQ(PDB_FindNextDateEZG(h, 45001, 45011), 0);
    EXPECT_EQ(dt(), 45010.5);
    EXPECT_EQ(PDB_FindNextDateEZG(h, 45001, 45011), -1); // 45020 lies past the range
    // In the range 45015 to 45030 the first hit is 45020, and nothing lies after it.
    EXPECT_EQ(PDB_FindDateEZG(h, 45015, 45030), 0);
    EXPECT_EQ(PDB_FindNextDateEZG(h, 45015, 45030), 100); // nothing later at all
    EXPECT_EQ(PDB_FindDateEZG(h, 45021, 45030), 100);
    // 45011 to 45012 holds nothing, but 45020 exists later, so the result is -1 rather than 100.
    // -1 means a later call lies past the range; 100 means there is no later call at all.
    EXPECT_EQ(PDB_FindDateEZG(h, 45011, 45012), -1);
}

// Only the call at 102 is left alive.
TEST_F(TabstoreDateWalk, DeletedCallsAreNeverReturned)
{
    for (double d : {100.0, 101.0, 102.0})
        add(d);
    ASSERT_EQ(PDB_GetRecord(h, 1), 0);
    ASSERT_EQ(PDB_DeleteRecord(h), 0);
    ASSERT_EQ(PDB_GetRecord(h, 2), 0);
    ASSERT_EQ(PDB_DeleteRecord(h), 0);
    // The walk skips the deleted calls at 100 and 101 and lands on 102.
    EXPECT_EQ(PDB_FindDateEZG(h, 99, 103), 0);
    EXPECT_EQ(dt(), 102.0);
    EXPECT_EQ(PDB_FindNextDateEZG(h, 99, 103), 100);
    // The only live call, 102, lies past 101.5, so the result is -1, not 100.
    EXPECT_EQ(PDB_FindDateEZG(h, 99, 101.5), -1);
}
