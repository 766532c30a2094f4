// The number list file "i1.nde" of type-4 phonebooks.
#include "support.h"

#include <functional>

#include "numberlist.h"

using namespace tabtest;

namespace {

// Reads an unsigned 32-bit little-endian value at off; for example, the bytes 01 00 00 00 give 1.
// The caller must ensure that off + 4 lies within d.
uint32_t le32(const std::vector<uint8_t>& d, size_t off)
{
    return uint32_t(d[off]) | (uint32_t(d[off + 1]) << 8) | (uint32_t(d[off + 2]) << 16) | (uint32_t(d[off + 3]) << 24);
}

// Writes v as four little-endian bytes, lowest first; for example, put32(d, 8, 0) clears the flag
// word.
void put32(std::vector<uint8_t>& d, size_t off, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        d[off + size_t(i)] = uint8_t(v >> (8 * i));
}

// One list entry: the record number a phone number belongs to, and its digits.
struct Entry {
    uint32_t record;
    std::string digits;
    bool operator==(const Entry& o) const { return record == o.record && digits == o.digits; }
};

// Lets gtest print entries in failure messages as record:digits.
std::ostream& operator<<(std::ostream& os, const Entry& e) { return os << e.record << ":" << e.digits; }

// Reads the list file the way its format is laid down.
std::vector<Entry> readList(const std::string& path, uint32_t* flag = nullptr)
{
    const auto d = readFile(path);
    EXPECT_GE(d.size(), 32u);
    // A file shorter than the 32-byte header is flagged and gives an empty list instead of being
    // read past its end.
    if (d.size() < 32)
        return {};
    EXPECT_EQ(le32(d, 0), 1u);
    if (flag)
        *flag = le32(d, 8);
    std::vector<Entry> out;
    size_t off = 32;
    // Word 4 is the entry count. Each entry holds a 4-byte length, then a 4-byte record number and
    // the digits, and the length covers record number plus digits. For example, "0301" for record
    // 1 has length 8 and takes 12 bytes.
    for (uint32_t i = 0; i < le32(d, 4); ++i) {
        const uint32_t len = le32(d, off);
        out.push_back({le32(d, off + 4), std::string(d.begin() + long(off) + 8, d.begin() + long(off + 4 + len))});
        off += 4 + len;
    }
    // The last entry must end exactly at the end of the file, so trailing bytes fail this check.
    EXPECT_EQ(off, d.size());
    return out;
}

} // namespace

class TabstoreNumberListFile : public TableTest {
protected:
    std::string table() const { return file("b.dbf"); }
    // The list lies next to the table, under the table's base name followed by "i1.nde".
    std::string list() const { return file("bi1.nde"); }
    int32_t open()
    {
        int32_t h = 0;
        EXPECT_EQ(PDB_Open(&h, table().c_str(), PDB_TYPE_PHB_LIST), 0);
        return h;
    }
    // Creates the table anew over any old one, opens it and appends the rows in order, so row k
    // becomes record k.
    int32_t fresh(const std::vector<PHB_RECORD>& rows)
    {
        EXPECT_EQ(PDB_Create(table().c_str(), 1, PDB_TYPE_PHB_LIST), 0);
        int32_t h = open();
        for (PHB_RECORD r : rows)
            EXPECT_EQ(PDB_PutRecordPHB(h, &r), 0);
        return h;
    }
};

TEST_F(TabstoreNumberListFile, NewBookWritesAnEmptyCompleteList)
{
    const int32_t h = fresh({});
    // No list is written while the table is open; it appears only at close.
    EXPECT_FALSE(exists(list()));
    PDB_Close(h);
    const auto d = readFile(list());
    // An empty list is just the header: word 0 is 1, the count is 0 and the flag is 1.
    ASSERT_EQ(d.size(), 32u);
    EXPECT_EQ(le32(d, 0), 1u);
    EXPECT_EQ(le32(d, 4), 0u);
    EXPECT_EQ(le32(d, 8), 1u);
    // The stamp of the table it was written for, then zeros.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(d.data()) + 12, 4), "STM1");
    for (size_t i = 24; i < 32; ++i)
        EXPECT_EQ(d[i], 0);
}

TEST_F(TabstoreNumberListFile, EntriesFollowEveryChange)
{
    const int32_t h = fresh({phb("a", "089/123 45"), phb("b", "1", "2", "3"), phb("c", "", "", "")});
    PDB_Close(h);
    // Non-digits are dropped, so "089/123 45" becomes "08912345". A row with three numbers gives
    // three entries, and the all-empty row 3 gives none.
    EXPECT_EQ(readList(list()), (std::vector<Entry>{{1, "08912345"}, {2, "1"}, {2, "2"}, {2, "3"}}));

    int32_t h2 = open();
    ASSERT_EQ(PDB_GetRecord(h2, 2), 0);
    PHB_RECORD b;
    ASSERT_EQ(PDB_GetRecordPHB(h2, &b), 0);
    SET(b.NUMMER2, "22");
    ASSERT_EQ(PDB_PutRecordPHB(h2, &b), 0);
    ASSERT_EQ(PDB_GetRecord(h2, 1), 0);
    ASSERT_EQ(PDB_DeleteRecord(h2), 0);
    // The deleted row's number is gone from lookups at once, before close.
    EXPECT_EQ(PDB_FindNumberPHB(h2, "08912345"), 114);
    PDB_Close(h2);
    // Row 1's entry is gone, and row 2's entries keep their slot order with "22" in the middle.
    EXPECT_EQ(readList(list()), (std::vector<Entry>{{2, "1"}, {2, "22"}, {2, "3"}}));
}

TEST_F(TabstoreNumberListFile, FlagIsClearedOnTheFirstChangeAfterOpen)
{
    PDB_Close(fresh({phb("a", "1")}));
    uint32_t flag = 0;
    // readList also checks the layout; only the flag word is used here.
    readList(list(), &flag);
    EXPECT_EQ(flag, 1u);

    int32_t h = open();
    const auto loaded = readFile(list());
    EXPECT_EQ(le32(loaded, 8), 1u); // opening changes nothing
    PHB_RECORD r = phb("b", "2");
    ASSERT_EQ(PDB_PutRecordPHB(h, &r), 0);
    // The flag is cleared in the file at the first change, before close. A crash from then on
    // leaves a list marked as incomplete.
    EXPECT_EQ(le32(readFile(list()), 8), 0u);
    // A crash now: the next open must not trust the old list.
    PDB_Init();
    h = open();
    // "2" is missing from the list file, so finding it shows the list was rebuilt from the table.
    EXPECT_EQ(PDB_FindNumberPHB(h, "2"), 0);
    EXPECT_EQ(PDB_GetCurRecNo(h), 2);
}

TEST_F(TabstoreNumberListFile, DamagedListsAreRebuiltFromTheTable)
{
    PDB_Close(fresh({phb("a", "0301"), phb("b", "0302"), phb("c", "0303")}));
    const auto good = readFile(list());
    const std::vector<Entry> expected = readList(list());
    ASSERT_EQ(expected.size(), 3u);

    struct Case {
        const char* what;
        std::function<void(std::vector<uint8_t>&)> damage;
    };
    // Each case damages one part of a good list. Opening must then refuse it and rebuild from the
    // table's three rows.
    const Case cases[] = {
        {"flag 0", [](auto& d) { put32(d, 8, 0); }},
        {"fewer entries than counted", [](auto& d) { put32(d, 4, 4); }},
        {"huge count", [](auto& d) { put32(d, 4, 0xFFFFFFF0u); }},
        {"huge entry length", [](auto& d) { put32(d, 32, 0x7FFFFFFFu); }},
        {"entry too short", [](auto& d) { put32(d, 32, 2); }},
        {"record beyond the table", [](auto& d) { put32(d, 36, 9); }},
        {"cut short", [](auto& d) { d.resize(d.size() - 3); }},
        {"header only", [](auto& d) { d.resize(20); }},
        {"empty", [](auto& d) { d.clear(); }},
        {"far too long", [](auto& d) { d.resize(d.size() + (1 << 20)); }},
    };
    for (const Case& c : cases) {
        auto d = good;
        c.damage(d);
        writeFile(list(), d);
        int32_t h = open();
        for (const char* n : {"0301", "0302", "0303"})
            EXPECT_EQ(PDB_FindNumberPHB(h, n), 0) << c.what << " " << n;
        PDB_Close(h);
        // Closing writes the rebuilt list back, equal to the list before the damage.
        EXPECT_EQ(readList(list()), expected) << c.what;
    }
    // With no list file at all, the numbers are rebuilt as well.
    ASSERT_EQ(unlink(list().c_str()), 0);
    int32_t h = open();
    EXPECT_EQ(PDB_FindNumberPHB(h, "0302"), 0);
}

TEST_F(TabstoreNumberListFile, ListClassParsesOnlyWhatTheFileHolds)
{
    // A count that the file's size cannot back is refused before anything
    // is reserved for it.
    std::vector<uint8_t> d(32, 0);
    put32(d, 0, 1);
    put32(d, 4, 1000000000u);
    put32(d, 8, 1);
    std::vector<std::string> entries;
    // A billion entries cannot fit in a 32-byte file, so parse answers 113 before reserving
    // anything.
    EXPECT_EQ(tabstore::NumberList::parse(d.data(), d.size(), 10, entries), 113);
    put32(d, 4, 0);
    // With a count of 0, the header alone parses and leaves entries empty.
    EXPECT_EQ(tabstore::NumberList::parse(d.data(), d.size(), 10, entries), 0);
    EXPECT_TRUE(entries.empty());
}

TEST_F(TabstoreNumberListFile, CreatingOverAnOldBookDropsItsList)
{
    PDB_Close(fresh({phb("a", "0301")}));
    ASSERT_TRUE(exists(list()));
    // Creating the table again must leave no usable list from the old table. Otherwise the old
    // row's number would still resolve after the open below.
    ASSERT_EQ(PDB_Create(table().c_str(), 1, PDB_TYPE_PHB_LIST), 0);
    int32_t h = open();
    PHB_RECORD r = phb("new", "0999");
    ASSERT_EQ(PDB_PutRecordPHB(h, &r), 0);
    EXPECT_EQ(PDB_FindNumberPHB(h, "0301"), 114); // not the old table's number
    EXPECT_EQ(PDB_FindNumberPHB(h, "0999"), 0);
}

TEST_F(TabstoreNumberListFile, FailedDeleteKeepsTheNumbers)
{
    const int32_t h = fresh({phb("a", "0301"), phb("b", "0302")});
    // A buffer that cannot be written (its INDEX belongs to record 1) makes
    // the delete fail; the row and its number must both stay.
    ASSERT_EQ(PDB_GetRecord(h, 2), 0);
    ASSERT_EQ(PDB_PutField(h, PDB_PHB_INDEX, "2"), 0);
    // 118 is the duplicate-key refusal. The delete writes the pending buffer first and stops when
    // that write is refused.
    EXPECT_EQ(PDB_DeleteRecord(h), 118);
    EXPECT_EQ(PDB_RecordDeleted(h), 0);
    // The refused buffer is dropped, so INDEX reads row 2's stored key 3 again.
    EXPECT_EQ(PDB_GetDoubleField(h, PDB_PHB_INDEX), 3.0);
    // Row 2's number is still in the list, and finding it makes row 2 current.
    ASSERT_EQ(PDB_FindNumberPHB(h, "0302"), 0);
    EXPECT_EQ(PDB_GetCurRecNo(h), 2);
    EXPECT_EQ(PDB_RecordDeleted(h), 0);
}
