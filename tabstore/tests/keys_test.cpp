// Keys of new rows where other programs left keys at the top of the INDEX
// field or one key on two records, and field values a table cannot take.
#include "support.h"

#include <functional>
#include <string>
#include <utility>
#include <vector>

using namespace tabtest;

namespace {

// A table of the given fields written byte by byte as another program
// writes it: rows of (INDEX, NAME) for a phonebook, (INDEX, DT) for a call
// log. `types` overrides a field's type and width ("INDEX:N:1").
std::string writeTable(const TempDir& dir, const std::string& name, bool callLog,
                       const std::vector<std::pair<std::string, std::string>>& rows,
                       const std::vector<std::string>& types = {})
{
    const std::string path = dir.file(name);
    std::vector<std::string> args = {path, callLog ? "ezg" : "phb"};
    std::string rowText;
    for (const auto& [key, second] : rows)
        rowText += key + "\t" + second + "\n";
    args.push_back(rowText);
    for (const std::string& t : types)
        args.push_back(t);
    python(R"(
import struct, sys
path, kind, rowText = sys.argv[1], sys.argv[2], sys.argv[3]
if kind == 'phb':
    fields = [['INDEX','N',9,0],['NAME','C',51,0],['ADRESSE','C',51,0],['PLZ','C',11,0],['ORT','C',51,0],
              ['DESC','C',127,0],['NUMMER1','C',36,0],['NUMMER2','C',36,0],['NUMMER3','C',36,0],
              ['NUMMERI1','C',36,0],['NUMMERI2','C',36,0],['NUMMERI3','C',36,0],['ANSAGE','C',127,0],
              ['EMAIL','C',101,0],['CHANGED','C',3,0]]
    second = 'NAME'
else:
    fields = [['INDEX','N',9,0],['DT','N',20,5],['DATE','D',8,0],['TIME','C',8,0],['NBST','N',9,0],
              ['AMT','N',9,0],['PROVIDER','C',20,0],['RUFNUMMER','C',35,0],['MSN','C',30,0],['DUR','N',9,0],
              ['TAX','N',9,2],['SAVING','N',9,2],['FILE','C',127,0],['NEW','N',9,0],['ORGINAT','N',9,0],
              ['STATE','N',9,0]]
    second = 'DT'
for t in sys.argv[4:]:
    n, typ, length = t.split(':')
    for f in fields:
        if f[0] == n:
            f[1], f[2] = typ, int(length)
rows = [dict(zip(['INDEX', second], line.split('\t'))) for line in rowText.splitlines()]
reclen = 1 + sum(f[2] for f in fields)
hdrlen = 32 + 32 * len(fields) + 1
out = bytearray(struct.pack('<BBBBIHH20x', 3, 124, 5, 6, len(rows), hdrlen, reclen))
for n, typ, length, dec in fields:
    out += struct.pack('<11sc4xBB14x', n.encode(), typ.encode(), length, dec)
out += b'\r'
for r in rows:
    out += b' '
    for n, typ, length, dec in fields:
        v = r.get(n, '')
        out += (v.rjust(length) if typ == 'N' else v.ljust(length)).encode()
out += b'\x1a'
open(path, 'wb').write(out)
)",
           args);
    return path;
}

// The INDEX and the NAME (phonebook) or DT (call log) of every live record,
// as another reader of the file sees them.
std::string rowsOf(const std::string& path)
{
    return python(R"(
import sys
from dbfread import DBF
for r in DBF(sys.argv[1]):
    print(r['INDEX'], r.get('NAME', r.get('DT')))
)",
                  {path});
}

} // namespace

class TabstoreKeys : public TableTest { };

// The next key is one above the highest a record holds; where that does not
// fit the INDEX field, the lowest key no record holds. The two appends of each
// case show that the second finds a key of its own too (it was built from the
// refused one before, the same taken key round after round).
TEST_F(TabstoreKeys, NewRowsTakeAKeyThatFitsTheField)
{
    struct Case {
        const char* name;
        bool callLog;
        std::vector<std::string> keys; // in file order
        double first, second;
    };
    const Case cases[] = {
        {"the highest, not the last, below the top", false, {"1", "9", "3"}, 10, 11},
        {"a key at the field's top", false, {"999999999"}, 1, 2},
        {"one below the top, then none above", false, {"999999998"}, 999999999, 1},
        {"a gap below the top", false, {"1", "2", "999999999", "4"}, 3, 5},
        {"the call log, its last key at the top", true, {"1", "999999999"}, 2, 3},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::pair<std::string, std::string>> rows;
        for (const std::string& k : c.keys)
            rows.emplace_back(k, c.callLog ? "36161.5" : "old " + k);
        const std::string t = writeTable(dir, "k" + std::to_string(++n) + ".dbf", c.callLog, rows);
        int32_t h = 0;
        ASSERT_EQ(PDB_Open(&h, t.c_str(), c.callLog ? PDB_TYPE_EZG : PDB_TYPE_PHB_LIST), 0);
        std::string expected;
        for (const auto& [key, second] : rows)
            expected += key + " " + (c.callLog ? "36161.5" : second) + "\n";
        for (double want : {c.first, c.second}) {
            double got = 0;
            if (c.callLog) {
                EZG_RECORD r = ezg(36162.25, 36162, "0301");
                ASSERT_EQ(PDB_PutRecordEZG(h, &r), 0);
                got = r.INDEX;
                expected += std::to_string(static_cast<long long>(want)) + " 36162.25\n";
            } else {
                PHB_RECORD r = phb(("new " + std::to_string(static_cast<long long>(want))).c_str(), "0301");
                ASSERT_EQ(PDB_PutRecordPHB(h, &r), 0);
                got = r.INDEX;
                expected += std::to_string(static_cast<long long>(want)) + " " + STR(r.NAME) + "\n";
                ASSERT_EQ(PDB_FindIndexPHB(h, want), 0);
                PHB_RECORD back;
                ASSERT_EQ(PDB_GetRecordPHB(h, &back), 0);
                EXPECT_EQ(STR(back.NAME), STR(r.NAME));
            }
            EXPECT_EQ(got, want);
        }
        PDB_Close(h);
        EXPECT_EQ(rowsOf(t), expected);
    }
}

// A field with no room for any free key: the new row is refused with the
// key code, nothing is written, and the rows there stay as they are.
TEST_F(TabstoreKeys, NoFreeKeyRefusesTheRow)
{
    std::vector<std::pair<std::string, std::string>> rows;
    for (int k = 1; k <= 9; ++k)
        rows.emplace_back(std::to_string(k), "old " + std::to_string(k));
    const std::string t = writeTable(dir, "full.dbf", false, rows, {"INDEX:N:1"});
    const std::vector<uint8_t> before = readFile(t);
    int32_t h = 0;
    ASSERT_EQ(PDB_Open(&h, t.c_str(), PDB_TYPE_PHB), 0);
    PHB_RECORD r = phb("new");
    EXPECT_EQ(PDB_PutRecordPHB(h, &r), 118);
    EXPECT_EQ(r.INDEX, 0.0);
    EXPECT_EQ(PDB_GetNumRecords(h, 1), 9);
    PDB_Close(h);
    EXPECT_EQ(readFile(t), before);
}

// A value a field cannot take refuses the whole row (125) and writes nothing:
// the row is not stored without it.
TEST_F(TabstoreKeys, AValueTheFieldCannotTakeRefusesTheRow)
{
    const std::string book = writeTable(dir, "book.dbf", false, {{"1", "Ann"}}, {"PLZ:N:5"});
    const std::string log = writeTable(dir, "log.dbf", true, {{"1", "36161.5"}});
    struct Case {
        const char* name;
        const std::string& table;
        std::function<int32_t(int32_t)> write;
    };
    const Case cases[] = {
        {"a charge wider than its field, appended", log,
         [](int32_t h) {
             EZG_RECORD r = ezg(36162.5, 36162, "0301");
             r.TAX = 12345678.5;
             return PDB_PutRecordEZG(h, &r);
         }},
        {"a duration wider than its field, rewritten", log,
         [](int32_t h) {
             EZG_RECORD r = ezg(36161.5, 36161, "0301");
             r.DUR = 1e10;
             return PDB_UpdateRecordEZG(h, &r, 1);
         }},
        {"a text in a field another program made numeric, appended", book,
         [](int32_t h) {
             PHB_RECORD r = phb("Bob");
             SET(r.PLZ, "D-1234");
             return PDB_PutRecordPHB(h, &r);
         }},
        {"the same, rewritten", book,
         [](int32_t h) {
             PHB_RECORD r = phb("Ann");
             r.INDEX = 1;
             SET(r.PLZ, "D-1234");
             return PDB_PutRecordPHB(h, &r);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<uint8_t> before = readFile(c.table);
        int32_t h = 0;
        const bool isLog = &c.table == &log;
        ASSERT_EQ(PDB_Open(&h, c.table.c_str(), isLog ? PDB_TYPE_EZG : PDB_TYPE_PHB), 0);
        EXPECT_EQ(c.write(h), 125);
        EXPECT_EQ(PDB_GetNumRecords(h, 1), 1);
        PDB_Close(h);
        EXPECT_EQ(readFile(c.table), before);
    }
}

// Two records of one key, written so by another program: the one made
// current by its number is the one rewritten and deleted, never the first
// record of the key.
TEST_F(TabstoreKeys, ARecordSharingItsKeyIsWrittenAsItself)
{
    const std::string t = writeTable(dir, "twice.dbf", false, {{"5", "Ann"}, {"5", "Bob"}, {"6", "Cy"}});
    int32_t h = 0;
    ASSERT_EQ(PDB_Open(&h, t.c_str(), PDB_TYPE_PHB_LIST), 0);
    // The current record read, renamed and written back.
    const auto rename = [h](const char* name) {
        PHB_RECORD r;
        ASSERT_EQ(PDB_GetRecordPHB(h, &r), 0);
        SET(r.NAME, name);
        ASSERT_EQ(PDB_PutRecordPHB(h, &r), 0);
    };
    ASSERT_EQ(PDB_GetRecord(h, 2), 0);
    ASSERT_NO_FATAL_FAILURE(rename("Bobby"));
    EXPECT_EQ(PDB_GetCurRecNo(h), 2);
    // The key's first record, made current, is the one written then.
    ASSERT_EQ(PDB_FindIndexPHB(h, 5), 0);
    ASSERT_NO_FATAL_FAILURE(rename("Anna"));
    EXPECT_EQ(PDB_GetCurRecNo(h), 1);
    ASSERT_EQ(PDB_GetRecord(h, 2), 0);
    ASSERT_EQ(PDB_DeleteRecord(h), 0);
    PDB_Close(h);
    EXPECT_EQ(rowsOf(t), "5 Anna\n6 Cy\n");
    EXPECT_EQ(python(R"(
import sys
from dbfread import DBF
print([r['NAME'] for r in DBF(sys.argv[1]).deleted])
)",
                     {t}),
              "['Bobby']\n");
}
