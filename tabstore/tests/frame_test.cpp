// Handle table, create/open/close, packing and code names.
#include "support.h"

using namespace tabtest;

namespace {

// Uses EXPECT rather than ASSERT, so a failed open is recorded with the path but the test goes on
// with whatever number the call left in h, which is 0 unless the call wrote one.
int32_t openTable(const std::string& name, int type)
{
    int32_t h = 0;
    EXPECT_EQ(PDB_Open(&h, name.c_str(), type), 0) << name;
    return h;
}

} // namespace

// Adds nothing to TableTest. It only gives these tests their own suite name.
class TabstoreFrame : public TableTest { };

TEST_F(TabstoreFrame, CreateRefusesExistingTableUnlessOverwriting)
{
    const std::string t = file("book.dbf");
    ASSERT_EQ(PDB_Create(t.c_str(), 0, PDB_TYPE_PHB), 0);
    int32_t h = openTable(t, PDB_TYPE_PHB);
    PHB_RECORD r = phb("Meier", "089 1");
    ASSERT_EQ(PDB_PutRecordPHB(h, &r), 0);
    PDB_Close(h);
    // The index file's name comes from the table's stem: "book.dbf" has "booki0.ndx", just as
    // "t.dbf" has "ti0.ndx" below. Both files are snapshotted so the refused create can be shown
    // to leave them byte for byte.
    const auto before = readFile(t);
    const auto indexBefore = readFile(file("booki0.ndx"));

    // 103 is FILE_EXISTS (see CodeNames). With an overwrite flag of 0, the existing table is kept.
    EXPECT_EQ(PDB_Create(t.c_str(), 0, PDB_TYPE_PHB), 103);
    EXPECT_EQ(readFile(t), before);
    EXPECT_EQ(readFile(file("booki0.ndx")), indexBefore);

    EXPECT_EQ(PDB_Create(t.c_str(), 7, PDB_TYPE_PHB), 0); // any non-zero overwrites
    h = openTable(t, PDB_TYPE_PHB);
    EXPECT_EQ(PDB_GetNumRecords(h, 1), 0);
    // INDEX 2 is the key the first appended record receives (see
    // IndexValuesGoOnFromTheLastPhysicalRecord), so it would be found if the old index had
    // survived.
    EXPECT_EQ(PDB_FindIndexPHB(h, 2), 114); // the old index went with the table
}

TEST_F(TabstoreFrame, TypeOutsideOneToFourIsRefused)
{
    const std::string t = file("x.dbf");
    // The overwrite flag is 1 here, so the refusal comes from the type alone. -10 is the same code
    // that calls of the wrong schema get.
    EXPECT_EQ(PDB_Create(t.c_str(), 1, 5), -10);
    EXPECT_EQ(PDB_Create(t.c_str(), 1, 0), -10);
    EXPECT_FALSE(exists(t));
    // h is preset so the test can show that a refused type leaves the output untouched. A missing
    // file, by contrast, does write the handle (see the next test).
    int32_t h = 77;
    EXPECT_EQ(PDB_Open(&h, t.c_str(), 5), -10);
    EXPECT_EQ(h, 77);
}

TEST_F(TabstoreFrame, CreateMakesTheIndexFilesOfEachType)
{
    struct Case {
        int type;
        std::vector<std::string> files;
        std::vector<std::string> absent;
    };
    // PHB_LIST gets no ti1.nde at create time. The pack test finds one only after records have
    // been written.
    const Case cases[] = {
        {PDB_TYPE_PHB, {"ti0.ndx"}, {"ti1.ndx", "ti1.nde"}},
        {PDB_TYPE_EZG, {"ti0.ndx"}, {"ti1.ndx"}},
        {PDB_TYPE_PHB_NDX, {"ti0.ndx", "ti1.ndx", "ti2.ndx", "ti3.ndx"}, {"ti1.nde"}},
        {PDB_TYPE_PHB_LIST, {"ti0.ndx"}, {"ti1.nde"}},
    };
    for (const Case& c : cases) {
        // Each case gets a fresh directory, so files left by one type cannot satisfy another
        // type's checks.
        TempDir d;
        ASSERT_EQ(PDB_Create(d.file("t.dbf").c_str(), 0, c.type), 0);
        for (const auto& f : c.files)
            EXPECT_TRUE(exists(d.file(f))) << c.type << " " << f;
        for (const auto& f : c.absent)
            EXPECT_FALSE(exists(d.file(f))) << c.type << " " << f;
        int32_t h = 0;
        ASSERT_EQ(PDB_Open(&h, d.file("t.dbf").c_str(), c.type), 0);
        // Matches the field lists in keys_test: the call log has 16 fields and the phonebook types
        // have 15.
        EXPECT_EQ(PDB_FieldCount(h), c.type == PDB_TYPE_EZG ? 16 : 15);
        PDB_Close(h);
    }
}

TEST_F(TabstoreFrame, MissingTableGivesOpenErrorAndFreesTheHandle)
{
    int32_t h = 0;
    EXPECT_EQ(PDB_Open(&h, file("none.dbf").c_str(), PDB_TYPE_PHB), 104);
    // The failed open still wrote slot 1 into h, and the next lines show that this slot was
    // released again.
    EXPECT_EQ(h, 1);
    EXPECT_EQ(PDB_GetNumRecords(h, 1), -1); // the stored number names no open table
    const std::string t = file("t.dbf");
    ASSERT_EQ(PDB_Create(t.c_str(), 0, PDB_TYPE_PHB), 0);
    int32_t h2 = 0;
    EXPECT_EQ(PDB_Open(&h2, t.c_str(), PDB_TYPE_PHB), 0);
    // The released slot is handed out again.
    EXPECT_EQ(h2, 1);
}

TEST_F(TabstoreFrame, DeletedIndexIsRebuiltWithEveryRecord)
{
    const std::string t = file("t.dbf");
    ASSERT_EQ(PDB_Create(t.c_str(), 0, PDB_TYPE_PHB), 0);
    int32_t h = openTable(t, PDB_TYPE_PHB);
    // The first append gets INDEX 2, so record i+1 carries key i+2.
    for (int i = 0; i < 100; ++i) {
        PHB_RECORD r = phb(("N" + std::to_string(i)).c_str());
        ASSERT_EQ(PDB_PutRecordPHB(h, &r), 0);
    }
    // Record 50 (key 51) is deleted before the index is removed, so the rebuild must decide
    // whether deleted rows are included.
    ASSERT_EQ(PDB_GetRecord(h, 50), 0);
    ASSERT_EQ(PDB_DeleteRecord(h), 0);
    PDB_Close(h);
    ASSERT_EQ(unlink(file("ti0.ndx").c_str()), 0);

    h = openTable(t, PDB_TYPE_PHB);
    EXPECT_TRUE(exists(file("ti0.ndx")));
    for (int i = 0; i < 100; ++i) {
        ASSERT_EQ(PDB_FindIndexPHB(h, i + 2), 0) << i; // the deleted record too
        // For example, i = 49 looks up key 51 and lands on record 50, the deleted one.
        EXPECT_EQ(PDB_GetCurRecNo(h), i + 1);
    }
}

TEST_F(TabstoreFrame, NinetyNinthOpenFindsNoHandle)
{
    const std::string t = file("t.dbf");
    ASSERT_EQ(PDB_Create(t.c_str(), 0, PDB_TYPE_PHB), 0);
    // Slots are handed out in order 1, 2, … 98, all on the same file.
    for (int i = 1; i <= 98; ++i) {
        int32_t h = 0;
        ASSERT_EQ(PDB_Open(&h, t.c_str(), PDB_TYPE_PHB), 0);
        EXPECT_EQ(h, i);
    }
    int32_t h = 555;
    // A 99th open fails with -1 and leaves h unchanged. OpenExtern draws from the same slots and
    // fails the same way.
    EXPECT_EQ(PDB_Open(&h, t.c_str(), PDB_TYPE_PHB), -1);
    EXPECT_EQ(PDB_OpenExtern(&h, t.c_str()), -1);
    EXPECT_EQ(h, 555);
    // This frees slot 40, the only free one, so the next open must return it.
    PDB_Close(40);
    EXPECT_EQ(PDB_Open(&h, t.c_str(), PDB_TYPE_PHB), 0);
    EXPECT_EQ(h, 40);
}

TEST_F(TabstoreFrame, IndexValuesGoOnFromTheLastPhysicalRecord)
{
    const std::string t = file("t.dbf");
    ASSERT_EQ(PDB_Create(t.c_str(), 0, PDB_TYPE_PHB), 0);
    int32_t h = openTable(t, PDB_TYPE_PHB);
    PHB_RECORD r = phb("a");
    ASSERT_EQ(PDB_PutRecordPHB(h, &r), 0);
    // The key is written back into the caller's record.
    EXPECT_EQ(r.INDEX, 2.0);
    // Make the last physical record carry INDEX 17 and delete it.
    ASSERT_EQ(PDB_PutField(h, PDB_PHB_INDEX, "17"), 0);
    ASSERT_EQ(PDB_PutRecord(h, 1), 0);
    ASSERT_EQ(PDB_DeleteRecord(h), 0);
    PDB_Close(h);

    h = openTable(t, PDB_TYPE_PHB);
    EXPECT_EQ(PDB_GetCurRecNo(h), 1); // the last physical record is current
    PHB_RECORD n = phb("b");
    ASSERT_EQ(PDB_PutRecordPHB(h, &n), 0);
    // 18 is 17 + 1. The new key follows the last physical record's INDEX, even though that record
    // is deleted.
    EXPECT_EQ(n.INDEX, 18.0);
}

TEST_F(TabstoreFrame, CodeNames)
{
    // Known codes map to their names. Every other code, including gaps such as 101, 139 and 141
    // and all negatives, becomes "Error: " plus its decimal value.
    const struct {
        int32_t code;
        const char* text;
    } cases[] = {
        {0, "DBNO_ERROR"},
        {100, "XBASE_EOF"},
        {101, "Error: 101"},
        {103, "FILE_EXISTS"},
        {109, "INVALID_RECORD"},
        {114, "NOT_FOUND"},
        {118, "KEY_NOT_UNIQUE"},
        {119, "INVALID_KEY_EXPRESSION"},
        {138, "UNKNOWN_TOKEN_TYPE"},
        {139, "Error: 139"},
        {140, "INVALID_FIELD"},
        {141, "Error: 141"},
        {-1, "Error: -1"},
        {-4, "Error: -4"},
        {-2147483647 - 1, "Error: -2147483648"},
    };
    for (const auto& c : cases) {
        // 23 bytes is exactly the longest name, "INVALID_KEY_EXPRESSION" (22 characters), plus its
        // NUL. "Error: -2147483648" needs only 19.
        char buf[23];
        // The 'x' fill makes an unterminated or untouched buffer fail the string comparison.
        std::memset(buf, 'x', sizeof buf);
        EXPECT_EQ(PDB_TranslateError(c.code, buf), 0);
        EXPECT_STREQ(buf, c.text);
    }
}

TEST_F(TabstoreFrame, PackKeepsLiveRecordsAndLeavesIndexFilesAlone)
{
    const std::string t = file("t.dbf");
    // PHB_LIST is used so that both ti0.ndx and ti1.nde exist to be compared.
    ASSERT_EQ(PDB_Create(t.c_str(), 0, PDB_TYPE_PHB_LIST), 0);
    int32_t h = openTable(t, PDB_TYPE_PHB_LIST);
    for (int i = 0; i < 10; ++i) {
        // Record n holds name N(n-1), number 0(n-1) and INDEX n+1.
        PHB_RECORD r = phb(("N" + std::to_string(i)).c_str(), ("0" + std::to_string(i)).c_str());
        ASSERT_EQ(PDB_PutRecordPHB(h, &r), 0);
    }
    // Records 2, 5 and 9 hold N1, N4 and N8.
    for (int n : {2, 5, 9}) {
        ASSERT_EQ(PDB_GetRecord(h, n), 0);
        ASSERT_EQ(PDB_DeleteRecord(h), 0);
    }
    // Packing under an open handle is refused, and so is replacing the table.
    EXPECT_EQ(PDB_PackDatabase(t.c_str()), 107);
    EXPECT_EQ(PDB_Create(t.c_str(), 1, PDB_TYPE_PHB_LIST), 107);
    // With 1 as its second argument, the count still includes the three deleted records.
    EXPECT_EQ(PDB_GetNumRecords(h, 1), 10);
    PDB_Close(h);

    const auto index = readFile(file("ti0.ndx"));
    const auto list = readFile(file("ti1.nde"));
    ASSERT_EQ(PDB_PackDatabase(t.c_str()), 0);
    // The index files are left untouched by the pack, so they still point at the old record
    // numbers. They are removed below so the open rebuilds them.
    EXPECT_EQ(readFile(file("ti0.ndx")), index);
    EXPECT_EQ(readFile(file("ti1.nde")), list);

    unlink(file("ti0.ndx").c_str());
    unlink(file("ti1.nde").c_str());
    h = openTable(t, PDB_TYPE_PHB_LIST);
    EXPECT_EQ(PDB_GetNumRecords(h, 1), 7);
    EXPECT_EQ(PDB_GetNumRecords(h, 0), 7);
    // N3 was record 4. Only record 2 lay before it, so it is now record 3.
    ASSERT_EQ(PDB_FindNumberPHB(h, "03"), 0);
    PHB_RECORD r;
    PDB_GetRecordPHB(h, &r);
    EXPECT_EQ(STR(r.NAME), "N3");
    EXPECT_EQ(PDB_GetCurRecNo(h), 3);
    // N4 and N1 were deleted, so the pack removed them.
    EXPECT_EQ(PDB_FindNumberPHB(h, "04"), 114);
    EXPECT_EQ(PDB_FindNumberPHB(h, "01"), 114);
    EXPECT_EQ(PDB_FindIndexPHB(h, 7), 0); // N5 with INDEX 7 is now record 4
    EXPECT_EQ(PDB_GetCurRecNo(h), 4);
}

TEST_F(TabstoreFrame, PackOfMissingOrForeignFileReportsTheCode)
{
    // 104 is returned for a missing file and 108 for a file that is not a table. The junk file is
    // left as written.
    EXPECT_EQ(PDB_PackDatabase(file("none.dbf").c_str()), 104);
    writeFile(file("junk.dbf"), std::vector<uint8_t>(100, 'j'));
    EXPECT_EQ(PDB_PackDatabase(file("junk.dbf").c_str()), 108);
    EXPECT_EQ(readFile(file("junk.dbf")), std::vector<uint8_t>(100, 'j'));
}

TEST_F(TabstoreFrame, HandlesThatNameNoOpenTable)
{
    char buf[300];
    PHB_RECORD p;
    EZG_RECORD e;
    // The values cover negatives, 0, never-opened slots inside 1..98, and numbers beyond the 98
    // slots.
    for (int32_t h : {-5, 0, 1, 50, 98, 99, 100, 100000}) {
        // Closing a handle that names no table still returns 0.
        EXPECT_EQ(PDB_Close(h), 0);
        EXPECT_EQ(PDB_GetFirstRecord(h), -1);
        EXPECT_EQ(PDB_GetRecord(h, 1), -1);
        EXPECT_EQ(PDB_PutRecordPHB(h, &p), -1);
        EXPECT_EQ(PDB_GetRecordEZG(h, &e), -1);
        EXPECT_EQ(PDB_GetField(h, 0, buf), -1);
        EXPECT_EQ(PDB_GetDoubleField(h, 0), -1.0);
        EXPECT_EQ(PDB_GETJulianDays(h, "19990101"), 0);
        // Find reports -10 here where the other calls give -1.
        EXPECT_EQ(PDB_Find(h, buf, 0, 1), -10);
        EXPECT_EQ(PDB_FindNumberPHB(h, "1"), -1);
        EXPECT_EQ(PDB_FindDateEZG(h, 0, 1), -1);
        EXPECT_EQ(PDB_DumpHeader(h), -1);
    }
}

TEST_F(TabstoreFrame, ExternTableRefusesTypedCalls)
{
    const std::string t = file("t.dbf");
    ASSERT_EQ(PDB_Create(t.c_str(), 0, PDB_TYPE_PHB), 0);
    int32_t h = openTable(t, PDB_TYPE_PHB);
    PHB_RECORD r = phb("Meier", "1");
    ASSERT_EQ(PDB_PutRecordPHB(h, &r), 0);
    PDB_Close(h);

    // OpenExtern takes no type, so the typed record calls below are refused with -10, as calls of
    // the wrong schema are.
    ASSERT_EQ(PDB_OpenExtern(&h, t.c_str()), 0);
    EZG_RECORD e;
    std::memset(&e, 0, sizeof e);
    EXPECT_EQ(PDB_PutRecordPHB(h, &r), -10);
    EXPECT_EQ(PDB_GetRecordPHB(h, &r), -10);
    EXPECT_EQ(PDB_PutRecordEZG(h, &e), -10);
    EXPECT_EQ(PDB_GetRecordEZG(h, &e), -10);
    EXPECT_EQ(PDB_FindNumberPHB(h, "1"), -10);
    EXPECT_EQ(PDB_FindIndexPHB(h, 2), -10);
    // Field calls use the file's own numbering.
    char buf[300];
    // Field 1 is NAME, since INDEX is field 0. The return value 51 is NAME's width, and the text
    // comes back padded.
    EXPECT_EQ(PDB_GetField(h, 1, buf), 51);
    EXPECT_EQ(std::string(buf).substr(0, 5), "Meier");
    EXPECT_EQ(PDB_FindIndexE(h, 2), 0);
    // Only key 2 exists, so key 3 gives 100, XBASE_EOF.
    EXPECT_EQ(PDB_FindIndexE(h, 3), 100);
    char text[] = "MEI";
    EXPECT_EQ(PDB_Find(h, text, 1, 1), 0);
    EXPECT_EQ(PDB_DumpHeader(h), 0);
}

TEST_F(TabstoreFrame, InitAbandonsOpenTables)
{
    const std::string t = file("t.dbf");
    ASSERT_EQ(PDB_Create(t.c_str(), 0, PDB_TYPE_PHB), 0);
    int32_t h = openTable(t, PDB_TYPE_PHB);
    // Init forgets every open table: the old handle no longer works, and numbering restarts at 1.
    EXPECT_EQ(PDB_Init(), 0);
    EXPECT_EQ(PDB_GetNumRecords(h, 1), -1);
    int32_t h2 = 0;
    EXPECT_EQ(PDB_Open(&h2, t.c_str(), PDB_TYPE_PHB), 0);
    EXPECT_EQ(h2, 1);
}

TEST_F(TabstoreFrame, RecordCallsOfTheOtherSchemaAreRefused)
{
    const std::string b = file("b.dbf"), l = file("l.dbf");
    ASSERT_EQ(PDB_Create(b.c_str(), 0, PDB_TYPE_PHB_LIST), 0);
    ASSERT_EQ(PDB_Create(l.c_str(), 0, PDB_TYPE_EZG), 0);
    int32_t hb = 0, hl = 0;
    ASSERT_EQ(PDB_Open(&hb, b.c_str(), PDB_TYPE_PHB_LIST), 0);
    ASSERT_EQ(PDB_Open(&hl, l.c_str(), PDB_TYPE_EZG), 0);
    PHB_RECORD p = phb("x", "1");
    EZG_RECORD e = ezg(1000, 1000, "1");
    EXPECT_EQ(PDB_PutRecordPHB(hl, &p), -10);
    EXPECT_EQ(PDB_GetRecordPHB(hl, &p), -10);
    EXPECT_EQ(PDB_PutRecordEZG(hb, &e), -10);
    EXPECT_EQ(PDB_GetRecordEZG(hb, &e), -10);
    EXPECT_EQ(PDB_UpdateRecordEZG(hb, &e, 1), -10);
    // The zero counts show that the refused puts wrote nothing to either table.
    EXPECT_EQ(PDB_GetNumRecords(hb, 1), 0);
    EXPECT_EQ(PDB_GetNumRecords(hl, 1), 0);
}
