// The files themselves: read by an independent dBASE reader, written by
// another tool, damaged, or left behind by a killed process.
#include "support.h"

#include "fileio.h"

#include <algorithm>
#include <functional>

#include <csignal>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace tabtest;

// Adds nothing to TableTest. Each test works on paths from file(), and checks the bytes on disk
// with readFile and writeFile or with Python scripts run through python().
class TabstoreFiles : public TableTest { };

TEST_F(TabstoreFiles, PhonebookReadsBackInAnIndependentReader)
{
    const std::string t = file("Priv\xc3\xa4t.dbf"); // UTF-8 file name
    // Overwrite 0 on a fresh directory. The type PHB_LIST gives the table the 15 fields the reader
    // lists below.
    ASSERT_EQ(PDB_Create(t.c_str(), 0, PDB_TYPE_PHB_LIST), 0);
    int32_t h = 0;
    ASSERT_EQ(PDB_Open(&h, t.c_str(), PDB_TYPE_PHB_LIST), 0);
    PHB_RECORD a = phb("M\xFCller, J\xF6rg", "+49 89 1234"); // Windows-1252 text
    SET(a.EMAIL, "joerg@example.org");
    // 127 characters fill DESC exactly to its width, so the reader's len of 127 shows that nothing
    // was cut or padded away.
    SET(a.DESC, std::string(127, 'd'));
    ASSERT_EQ(PDB_PutRecordPHB(h, &a), 0);
    // A second row, put only so that it can be deleted.
    PHB_RECORD b = phb("Gone");
    ASSERT_EQ(PDB_PutRecordPHB(h, &b), 0);
    // PDB_DeleteRecord takes no record number, so it acts on the current record, which the put
    // just before left on "Gone". The reader finds that row under t.deleted: the row is marked in
    // the file, not removed from it.
    ASSERT_EQ(PDB_DeleteRecord(h), 0);
    PDB_Close(h);
    // The index file's name is the table's stem with "i0.ndx" added, and this holds for a
    // non-ASCII stem too.
    EXPECT_TRUE(exists(file("Priv\xc3\xa4ti0.ndx")));

    // dbfread decodes text as cp1252 with strict errors, so any byte that is invalid in that code
    // page fails the script. len(t) and the plain row loop skip deleted rows, while t.deleted
    // lists them.
    const std::string out = python(R"(
import sys
from dbfread import DBF
t = DBF(sys.argv[1], encoding='cp1252', char_decode_errors='strict')
print(t.dbversion, len(t))
print(';'.join('%s,%s,%d,%d' % (f.name, f.type, f.length, f.decimal_count) for f in t.fields))
for r in t:
    print(repr(r['INDEX']), r['NAME'], r['NUMMER1'], r['EMAIL'], len(r['DESC']), r['CHANGED'])
for r in t.deleted:
    print('deleted', r['NAME'])
)",
                                   {t});
    // The count is 1 because the deleted row is not counted. The first record's INDEX is 2 and
    // CHANGED is "T". The cp1252 name comes back as UTF-8 because Python prints the decoded text.
    EXPECT_EQ(out,
              "FoxBASE+/Dbase III plus, no memory 1\n"
              "INDEX,N,9,0;NAME,C,51,0;ADRESSE,C,51,0;PLZ,C,11,0;ORT,C,51,0;DESC,C,127,0;"
              "NUMMER1,C,36,0;NUMMER2,C,36,0;NUMMER3,C,36,0;NUMMERI1,C,36,0;NUMMERI2,C,36,0;"
              "NUMMERI3,C,36,0;ANSAGE,C,127,0;EMAIL,C,101,0;CHANGED,C,3,0\n"
              "2 M\xc3\xbcller, J\xc3\xb6rg +49 89 1234 joerg@example.org 127 T\n"
              "deleted Gone\n");
}

TEST_F(TabstoreFiles, CallLogReadsBackInAnIndependentReader)
{
    const std::string t = file("log.dbf");
    ASSERT_EQ(PDB_Create(t.c_str(), 0, PDB_TYPE_EZG), 0);
    int32_t h = 0;
    ASSERT_EQ(PDB_Open(&h, t.c_str(), PDB_TYPE_EZG), 0);
    // ezg takes the DT value, the day number and the call number. The day number 36161 reads back
    // as 1999-01-01 in the DATE field. TIME, DUR and STATE are not set here, so the values printed
    // for them come from the ezg helper.
    EZG_RECORD r = ezg(36161.52083, 36161, "0301234");
    r.TAX = 0.12;
    ASSERT_EQ(PDB_PutRecordEZG(h, &r), 0);
    // The largest day the DATE field can hold. DT needs seven digits before the point and five
    // after, which fits the field's width of 20.
    EZG_RECORD big = ezg(2958465.99999, 2958465, "9"); // 9999-12-31
    ASSERT_EQ(PDB_PutRecordEZG(h, &big), 0);
    PDB_Close(h);

    // The second loop reads with raw=True, so DT comes back as its stored bytes. This checks that
    // the number is right-justified with exactly five decimals, not only its value.
    const std::string out = python(R"(
import sys
from dbfread import DBF
t = DBF(sys.argv[1], encoding='cp1252')
print(';'.join('%s,%s,%d,%d' % (f.name, f.type, f.length, f.decimal_count) for f in t.fields))
for r in t:
    print(r['INDEX'], r['DATE'].isoformat(), r['TIME'], r['RUFNUMMER'], r['TAX'], r['DUR'], r['STATE'])
for r in DBF(sys.argv[1], raw=True):
    print(r['DT'].decode())
)",
                                   {t});
    // The second record's TAX of 1.25 is not set here, so it is the helper's own value. INDEX
    // again starts at 2 and rises by one for each record.
    EXPECT_EQ(out,
              "INDEX,N,9,0;DT,N,20,5;DATE,D,8,0;TIME,C,8,0;NBST,N,9,0;AMT,N,9,0;PROVIDER,C,20,0;"
              "RUFNUMMER,C,35,0;MSN,C,30,0;DUR,N,9,0;TAX,N,9,2;SAVING,N,9,2;FILE,C,127,0;NEW,N,9,0;"
              "ORGINAT,N,9,0;STATE,N,9,0\n"
              "2 1999-01-01 12:34:56 0301234 0.12 42 3\n"
              "3 9999-12-31 12:34:56 9 1.25 42 3\n"
              "         36161.52083\n"
              "       2958465.99999\n");
}

TEST_F(TabstoreFiles, TableWrittenByAnotherToolOpensWithFieldsByName)
{
    // A table built byte by byte: version 0x83, fields in another order, an
    // extra field, lower-case-free names as the schema needs.
    const std::string t = file("foreign.dbf");
    // Header layout: version, three date bytes, 32-bit record count, 16-bit header length, 16-bit
    // record length, 20 reserved bytes. Each field descriptor is 32 bytes: an 11-byte name, a type
    // byte, 4 reserved bytes, the width, the decimals and 14 reserved bytes. Then comes 0x0D, then
    // records that each start with a space for "not deleted" and have N fields right-justified,
    // then 0x1A.
    python(R"(
import struct, sys
fields = [('NAME','C',51),('EXTRA','C',5),('INDEX','N',9),('CHANGED','C',3),('EMAIL','C',101),
          ('NUMMER3','C',36),('NUMMER2','C',36),('NUMMER1','C',36),('NUMMERI1','C',36),('NUMMERI2','C',36),
          ('NUMMERI3','C',36),('ANSAGE','C',127),('DESC','C',127),('ORT','C',51),('PLZ','C',11),('ADRESSE','C',51)]
rows = [dict(NAME='Zoe', INDEX='7', NUMMER1='0711 99', EXTRA='x'), dict(NAME='Yan', INDEX='12', NUMMER2='0711-98')]
reclen = 1 + sum(f[2] for f in fields)
hdrlen = 32 + 32 * len(fields) + 1
out = bytearray(struct.pack('<BBBBIHH20x', 0x83, 124, 5, 6, len(rows), hdrlen, reclen))
for name, typ, length in fields:
    out += struct.pack('<11sc4xBB14x', name.encode(), typ.encode(), length, 0)
out += b'\r'
for r in rows:
    out += b' '
    for name, typ, length in fields:
        v = r.get(name, '')
        out += (v.rjust(length) if typ == 'N' else v.ljust(length)).encode()
out += b'\x1a'
open(sys.argv[1], 'wb').write(out)
)",
           {t});
    int32_t h = 0;
    // The typed open accepts fields in another order and an extra one. Every later read and write
    // here has to go through field names.
    ASSERT_EQ(PDB_Open(&h, t.c_str(), PDB_TYPE_PHB_LIST), 0);
    // 16 counts EXTRA as well as the 15 fields of the schema.
    EXPECT_EQ(PDB_FieldCount(h), 16);
    PHB_RECORD r;
    // "071198" finds the row whose only number is "0711-98" in NUMMER2. So the lookup covers more
    // than NUMMER1 and ignores the dash.
    ASSERT_EQ(PDB_FindNumberPHB(h, "071198"), 0);
    ASSERT_EQ(PDB_GetRecordPHB(h, &r), 0);
    EXPECT_EQ(STR(r.NAME), "Yan");
    EXPECT_EQ(r.INDEX, 12.0);
    // The value 7 is matched against the INDEX field's value, not against the record's position
    // (Zoe is record 1).
    ASSERT_EQ(PDB_FindIndexPHB(h, 7), 0);
    ASSERT_EQ(PDB_GetRecordPHB(h, &r), 0);
    EXPECT_EQ(STR(r.NUMMER1), "0711 99");
    char name[11];
    // PDB_PHB_NUMMER1 names the schema's field and yields "NUMMER1", even though NUMMER1 is the
    // eighth field in this file.
    ASSERT_EQ(PDB_GetFieldName(h, PDB_PHB_NUMMER1, name), 0);
    EXPECT_STREQ(name, "NUMMER1");
    PHB_RECORD n = phb("New", "0711 97");
    ASSERT_EQ(PDB_PutRecordPHB(h, &n), 0);
    // 13 is the last record's INDEX 12 plus one. The row count plus one would give 3 or 4 here.
    EXPECT_EQ(n.INDEX, 13.0); // from the last record
    PDB_Close(h);

    // The new row lands in the right columns for another reader too.
    EXPECT_EQ(python(R"(
import sys
from dbfread import DBF
for r in DBF(sys.argv[1]):
    print(r['NAME'], r['INDEX'], r['NUMMER1'], r['EXTRA'])
)",
                     {t}),
              "Zoe 7 0711 99 x\nYan 12  \nNew 13 0711 97 \n");

    // Without EMAIL the table is no phonebook.
    const std::string t2 = file("noemail.dbf");
    // A table like the phonebook but with EMAIL renamed to OTHER, version 3 and no records. The
    // 0x0D that ends the header is followed at once by the 0x1A end mark.
    python(R"(
import struct, sys
fields = [('INDEX','N',9),('NAME','C',51),('ADRESSE','C',51),('PLZ','C',11),('ORT','C',51),('DESC','C',127),
          ('NUMMER1','C',36),('NUMMER2','C',36),('NUMMER3','C',36),('NUMMERI1','C',36),('NUMMERI2','C',36),
          ('NUMMERI3','C',36),('ANSAGE','C',127),('CHANGED','C',3),('OTHER','C',101)]
reclen = 1 + sum(f[2] for f in fields)
hdrlen = 32 + 32 * len(fields) + 1
out = bytearray(struct.pack('<BBBBIHH20x', 3, 124, 5, 6, 0, hdrlen, reclen))
for name, typ, length in fields:
    out += struct.pack('<11sc4xBB14x', name.encode(), typ.encode(), length, 0)
out += b'\r\x1a'
open(sys.argv[1], 'wb').write(out)
)",
           {t2});
    // -4 is the typed open's code for a table that lacks a field its type needs. This is not the
    // 108 given for damaged headers.
    EXPECT_EQ(PDB_Open(&h, t2.c_str(), PDB_TYPE_PHB_LIST), -4);
    // The handle left by the refused open gives -1 for a count, so a caller cannot read records
    // through it.
    EXPECT_EQ(PDB_GetNumRecords(h, 1), -1);
    // PDB_OpenExtern asks for no schema, so the same file opens.
    EXPECT_EQ(PDB_OpenExtern(&h, t2.c_str()), 0);
}

TEST_F(TabstoreFiles, BadTablesGiveCodes)
{
    // A good table to damage.
    const std::string good = file("good.dbf");
    // PHB has the same 15 fields as the phonebook read above, which the two lengths below rely on.
    ASSERT_EQ(PDB_Create(good.c_str(), 0, PDB_TYPE_PHB), 0);
    int32_t h = 0;
    ASSERT_EQ(PDB_Open(&h, good.c_str(), PDB_TYPE_PHB), 0);
    for (int i = 0; i < 5; ++i) {
        PHB_RECORD r = phb("x");
        ASSERT_EQ(PDB_PutRecordPHB(h, &r), 0);
    }
    PDB_Close(h);
    const auto bytes = readFile(good);
    // 32 header bytes, 15 descriptors of 32 bytes each, and the 0x0D end byte: 513.
    const size_t hdr = 32 + 32 * 15 + 1;
    // One deletion-flag byte plus the widths: 1 + 9 + 153 + 11 + 254 + 216 + 101 + 3 = 748.
    const size_t rec = 1 + 9 + 51 * 3 + 11 + 127 * 2 + 36 * 6 + 101 + 3;

    struct Case {
        const char* what;
        std::vector<uint8_t> data;
        int32_t code;
        int32_t records;
    };
    std::vector<Case> cases;
    // Each case gives the bytes to write, the code PDB_Open must return and, on success, the
    // record count it must report.
    cases.push_back({"empty", {}, 108, 0});
    cases.push_back({"text", std::vector<uint8_t>(5000, 'a'), 108, 0});
    auto cut = bytes;
    // Two whole records and 10 bytes of a third. The open succeeds and counts only the two whole
    // ones.
    cut.resize(hdr + 2 * rec + 10);
    cases.push_back({"cut inside record 3", cut, 0, 2});
    auto headerOnly = bytes;
    // 100 bytes hold the 32-byte header and only part of the second descriptor.
    headerOnly.resize(100);
    cases.push_back({"cut inside the header", headerOnly, 108, 0});
    auto hugeCount = bytes;
    // Bytes 4 to 7 are the 32-bit record count. Set to 0xFFFFFFFF, the open still reports the five
    // records the file really holds.
    hugeCount[4] = hugeCount[5] = hugeCount[6] = hugeCount[7] = 0xFF;
    cases.push_back({"huge record count", hugeCount, 0, 5});
    auto zeroRecLen = bytes;
    // Bytes 10 and 11 are the 16-bit record length, and 0 makes the layout unusable.
    zeroRecLen[10] = zeroRecLen[11] = 0;
    cases.push_back({"record length 0", zeroRecLen, 108, 0});
    auto shortRecLen = bytes;
    // A record length of 20 is far below the 748 bytes that the field widths need.
    shortRecLen[10] = 20;
    shortRecLen[11] = 0;
    cases.push_back({"fields wider than the record", shortRecLen, 108, 0});
    auto zeroLen = bytes;
    // Offset 32 + 16 is the width byte of the first descriptor, which starts right after the
    // 32-byte header.
    zeroLen[32 + 16] = 0;
    cases.push_back({"field of width 0", zeroLen, 108, 0});
    auto noName = bytes;
    // Offset 96 begins the third 32-byte block, the second field's descriptor. A NUL there empties
    // its name.
    noName[32 * 3] = 0;
    cases.push_back({"field without name", noName, 108, 0});
    auto hugeHeader = bytes;
    // A header length of 0xFFFF points past the end of the file.
    hugeHeader[8] = hugeHeader[9] = 0xFF;
    cases.push_back({"header longer than the file", hugeHeader, 108, 0});

    // Each case reuses bad.dbf. Its index is removed so that no index from an earlier case answers
    // for the new bytes.
    for (const Case& c : cases) {
        const std::string t = file("bad.dbf");
        writeFile(t, c.data);
        unlink(file("badi0.ndx").c_str());
        int32_t bh = 0;
        EXPECT_EQ(PDB_Open(&bh, t.c_str(), PDB_TYPE_PHB), c.code) << c.what;
        // Where the open succeeds, both forms of GetNumRecords must agree. An append must then
        // work and be seen by a fresh open, so it lands right after the counted records: the cut
        // table, for example, reopens with 3.
        if (c.code == 0) {
            EXPECT_EQ(PDB_GetNumRecords(bh, 1), c.records) << c.what;
            EXPECT_EQ(PDB_GetNumRecords(bh, 0), c.records) << c.what;
            PHB_RECORD r = phb("appended");
            EXPECT_EQ(PDB_PutRecordPHB(bh, &r), 0) << c.what;
            PDB_Close(bh);
            ASSERT_EQ(PDB_Open(&bh, t.c_str(), PDB_TYPE_PHB), 0) << c.what;
            EXPECT_EQ(PDB_GetNumRecords(bh, 1), c.records + 1) << c.what;
            PDB_Close(bh);
        } else {
            // A refused open leaves the handle with no current record.
            EXPECT_EQ(PDB_GetCurRecNo(bh), -1) << c.what;
        }
    }
    // A directory gives 104, the same code a missing table gives, not the 108 for a damaged table.
    EXPECT_EQ(PDB_Open(&h, dir.path().c_str(), PDB_TYPE_PHB), 104); // a folder
}

// A header whose lengths disagree with its field list would have rows read
// and written in the wrong place, or without the fields it lost: the typed
// open refuses such a table and a pack leaves it as it is.
TEST_F(TabstoreFiles, HeadersThatDisagreeWithTheirFieldsAreRefusedAndLeftAlone)
{
    // A little-endian 16-bit read. The header length sits at offset 8 and the record length at
    // offset 10.
    const auto le16At = [](const std::vector<uint8_t>& b, size_t at) { return size_t(b[at] | (b[at + 1] << 8)); };
    const auto set16 = [](std::vector<uint8_t>& b, size_t at, size_t v) {
        b[at] = uint8_t(v);
        b[at + 1] = uint8_t(v >> 8);
    };
    for (const int32_t type : {PDB_TYPE_PHB_LIST, PDB_TYPE_EZG}) {
        SCOPED_TRACE(type);
        const bool book = type != PDB_TYPE_EZG;
        const std::string good = file("good.dbf");
        // Overwrite 1, because good.dbf from the previous type is still there.
        ASSERT_EQ(PDB_Create(good.c_str(), 1, type), 0);
        int32_t h = 0;
        ASSERT_EQ(PDB_Open(&h, good.c_str(), type), 0);
        for (int i = 0; i < 3; ++i) {
            if (book) {
                PHB_RECORD r = phb(("Name " + std::to_string(i)).c_str(), "0301");
                ASSERT_EQ(PDB_PutRecordPHB(h, &r), 0);
            } else {
                EZG_RECORD r = ezg(46000.5 + i, 46000 + i, "0301");
                ASSERT_EQ(PDB_PutRecordEZG(h, &r), 0);
            }
        }
        PDB_Close(h);
        const std::vector<uint8_t> bytes = readFile(good);
        // Read back from the file rather than computed, so the same cases fit both the phonebook
        // and the call log.
        const size_t hdr = le16At(bytes, 8);
        const size_t rec = le16At(bytes, 10);
        // Header length minus the 32 header bytes and the 0x0D byte, divided by 32 bytes per
        // descriptor. For the phonebook, (513 - 33) / 32 = 15.
        const size_t fields = (hdr - 33) / 32;

        struct Case {
            const char* what;
            std::function<void(std::vector<uint8_t>&)> damage;
            int32_t code;
        };
        // Each case damages a copy of the good table. The expected codes are 108 for a header that
        // disagrees with itself, -4 for a consistent table that lacks a field, and 0 for the dBASE
        // III+ padding.
        const Case cases[] = {
            {"header length 100: two fields of the list", [&](auto& b) { set16(b, 8, 100); }, 108},
            {"header length a field short", [&](auto& b) { set16(b, 8, hdr - 32); }, 108},
            {"header length a field long", [&](auto& b) { set16(b, 8, hdr + 32); }, 108},
            {"end mark of the field list lost", [&](auto& b) { b[hdr - 1] = ' '; }, 108},
            {"record length longer than the fields", [&](auto& b) { set16(b, 10, rec + 10); }, 108},
            {"record length a byte longer", [&](auto& b) { set16(b, 10, rec + 1); }, 108},
            {"last field gone, the lengths agreeing",
             [&](auto& b) {
                 // A whole table of one field less: its descriptor and its
                 // bytes of every record taken out.
                 const size_t width = b[32 + 32 * (fields - 1) + 16];
                 // Copies the header and every descriptor except the last. The last field sits at
                 // the end of each record, so cutting the tail of each record removes that field's
                 // bytes.
                 std::vector<uint8_t> out(b.begin(), b.begin() + 32 + 32 * (fields - 1));
                 // The new end of the field list, in place of the dropped descriptor.
                 out.push_back(0x0D);
                 // The first rec - width bytes of each of the 3 records: the deletion flag and
                 // every field except the last.
                 for (size_t r = 0; r < 3; ++r) {
                     const auto at = b.begin() + long(hdr + r * rec);
                     out.insert(out.end(), at, at + long(rec - width));
                 }
                 out.push_back(0x1A);
                 // Both lengths shrink together (header by one descriptor, record by the field's
                 // width), so only the missing field itself can lead to refusal.
                 set16(out, 8, hdr - 32);
                 set16(out, 10, rec - width);
                 b = out;
             },
             -4},
            {"a NUL after the end mark, as dBASE III+ writes",
             [&](auto& b) {
                 // One NUL after the 0x0D, with the header length raised by one. Records then
                 // start one byte later, and the test expects them read from there.
                 b.insert(b.begin() + long(hdr), 0);
                 set16(b, 8, hdr + 1);
             },
             0},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            std::vector<uint8_t> damaged = bytes;
            c.damage(damaged);
            const std::string t = file("bad.dbf");
            writeFile(t, damaged);
            // Sidecar files from the previous case are removed, so each open builds its own list
            // and index.
            for (const char* side : {"badi0.ndx", "badi1.nde"})
                unlink(file(side).c_str());
            int32_t bh = 0;
            ASSERT_EQ(PDB_Open(&bh, t.c_str(), type), c.code);
            // On refusal the handle holds no record. For 108, a pack is refused too, and in both
            // cases the file must be left byte for byte as written.
            if (c.code != 0) {
                EXPECT_EQ(PDB_GetCurRecNo(bh), -1);
                if (c.code == 108) {
                    EXPECT_EQ(PDB_PackDatabase(t.c_str()), 108);
                }
                EXPECT_EQ(readFile(t), damaged);
                continue;
            }
            // The accepted case must read its first record's fields correctly, which means records
            // were found at the header length as given.
            EXPECT_EQ(PDB_GetNumRecords(bh, 1), 3);
            ASSERT_EQ(PDB_GetFirstRecord(bh), 0);
            if (book) {
                PHB_RECORD r;
                ASSERT_EQ(PDB_GetRecordPHB(bh, &r), 0);
                EXPECT_EQ(STR(r.NAME), "Name 0");
                EXPECT_EQ(STR(r.NUMMER1), "0301");
            } else {
                EZG_RECORD r;
                ASSERT_EQ(PDB_GetRecordEZG(bh, &r), 0);
                EXPECT_EQ(STR(r.RUFNUMMER), "0301");
                EXPECT_EQ(r.DT, 46000.5);
            }
            PDB_Close(bh);
        }
    }
}

// A header that counts fewer records than its file holds: the records past
// the count are never written over. One such record is what an append
// killed before its count leaves, and every table counts it; more are a
// header that lies or a shorter copy written over a longer table without
// cutting it: a phonebook is read as its header counts it, as other readers
// of the format read it (its caller keeps the file aside before the next
// entry), and never packed from it.
TEST_F(TabstoreFiles, RecordsPastTheHeadersCountAreNeverWrittenOver)
{
    // Little-endian 16-bit read, as in the test above.
    const auto le16At = [](const std::vector<uint8_t>& b, size_t at) { return size_t(b[at] | (b[at + 1] << 8)); };
    // Writes the 32-bit record count at bytes 4 to 7, low byte first.
    const auto setCount = [](std::vector<uint8_t>& b, uint32_t n) {
        for (int i = 0; i < 4; ++i)
            b[4 + size_t(i)] = uint8_t(n >> (8 * i));
    };
    for (const int32_t type : {PDB_TYPE_PHB_LIST, PDB_TYPE_PHB, PDB_TYPE_EZG}) {
        SCOPED_TRACE(type);
        const bool book = type != PDB_TYPE_EZG;
        const std::string good = file("good.dbf");
        ASSERT_EQ(PDB_Create(good.c_str(), 1, type), 0);
        int32_t h = 0;
        ASSERT_EQ(PDB_Open(&h, good.c_str(), type), 0);
        for (int i = 0; i < 3; ++i) {
            PHB_RECORD p = phb(("Name " + std::to_string(i)).c_str(), ("030" + std::to_string(i)).c_str());
            EZG_RECORD e = ezg(46000.5 + i, 46000 + i, ("030" + std::to_string(i)).c_str());
            ASSERT_EQ(book ? PDB_PutRecordPHB(h, &p) : PDB_PutRecordEZG(h, &e), 0);
        }
        PDB_Close(h);
        const std::vector<uint8_t> bytes = readFile(good);
        const size_t hdr = le16At(bytes, 8);
        const size_t rec = le16At(bytes, 10);
        // Header, three records and the single 0x1A end mark: nothing else is in the file.
        ASSERT_EQ(bytes.size(), hdr + 3 * rec + 1);

        struct Case {
            const char* what;
            std::function<void(std::vector<uint8_t>&)> change;
            int held;      // records the file holds
            bool pastBook; // a phonebook reads only the counted records
        };
        // held is the number of whole records in the file after the change. pastBook marks counts
        // two or more short, which a phonebook takes as its header gives them and a call log does
        // not.
        const Case cases[] = {
            {"one short", [&](auto& b) { setCount(b, 2); }, 3, false},
            {"two short", [&](auto& b) { setCount(b, 1); }, 3, true},
            {"count 0", [&](auto& b) { setCount(b, 0); }, 3, true},
            {"a killed append: record and end mark, count not written",
             [&](auto& b) {
                 // The end mark is dropped and the last record's bytes are copied after it, so the
                 // file holds 4 records with a count of 3. The end mark then goes back on.
                 b.pop_back();
                 b.insert(b.end(), b.end() - long(rec), b.end());
                 b.push_back(0x1A);
             },
             4, false},
            {"a killed append without its end mark",
             [&](auto& b) {
                 // The same, but the file ends inside no mark: it stops right after the fourth
                 // record.
                 b.pop_back();
                 b.insert(b.end(), b.end() - long(rec), b.end());
             },
             4, false},
            {"zeros after the end mark, as a power cut may leave them", [&](auto& b) { b.insert(b.end(), 3 * rec, 0); },
             3, false},
            {"end marks padding the file, as some writers leave them",
             [&](auto& b) { b.insert(b.end(), 2 * rec, 0x1A); }, 3, false},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            std::vector<uint8_t> changed = bytes;
            c.change(changed);
            const std::string t = file("past.dbf");
            writeFile(t, changed);
            for (const char* side : {"pasti0.ndx", "pasti1.nde"})
                unlink(file(side).c_str());
            int32_t ph = 0;
            // What PDB_GetNumRecords must report. For a phonebook with pastBook it is the header's
            // count, whose low byte is enough for the counts 0 and 1 used here. Otherwise it is
            // the whole records held, so a call log counts all 3 even under a count of 0.
            const int counted = book && c.pastBook ? int(changed[4]) : c.held;
            // A phonebook whose count is two or more short is never packed, and the pack must not
            // touch the file.
            if (book && c.pastBook) {
                EXPECT_EQ(PDB_PackDatabase(t.c_str()), 108);
                EXPECT_EQ(readFile(t), changed);
            }
            ASSERT_EQ(PDB_Open(&ph, t.c_str(), type), 0);
            EXPECT_EQ(PDB_GetNumRecords(ph, 1), counted);
            PHB_RECORD p = phb("Added", "0399");
            EZG_RECORD e = ezg(46100.5, 46100, "0399");
            ASSERT_EQ(book ? PDB_PutRecordPHB(ph, &p) : PDB_PutRecordEZG(ph, &e), 0);
            PDB_Close(ph);
            // Another reader finds every record, the new one last.
            std::string want;
            // Duplicates from a killed append carry 0302, hence the min. A held of 4 gives 0300,
            // 0301, 0302, 0302, 0399. A phonebook counted as 1 gives 0300, 0399.
            for (int i = 0; i < counted; ++i)
                want += "030" + std::to_string(std::min(i, 2)) + "\n";
            want += "0399\n";
            EXPECT_EQ(python(R"(
import sys
from dbfread import DBF
for r in DBF(sys.argv[1]):
    print(r['NUMMER1' if 'NUMMER1' in r else 'RUFNUMMER'])
)",
                             {t}),
                      want);
        }
    }
}

// An append that takes up a record left past the count writes the count
// first: killed before any of its file changes, the table holds at most one
// record past its count, which the next open takes up again.
namespace {
// Counted down by the child's hook. This is a separate variable from the one in the crash test,
// since each file's anonymous namespace is its own.
int g_changesLeft = 0;
} // namespace

TEST_F(TabstoreFiles, AnAppendAfterATakenUpRecordNeverLeavesTwoPastTheCount)
{
    const std::string t = file("book.dbf");
    ASSERT_EQ(PDB_Create(t.c_str(), 0, PDB_TYPE_PHB_LIST), 0);
    int32_t h = 0;
    ASSERT_EQ(PDB_Open(&h, t.c_str(), PDB_TYPE_PHB_LIST), 0);
    for (const char* n : {"0301", "0302"}) {
        PHB_RECORD p = phb("x", n);
        ASSERT_EQ(PDB_PutRecordPHB(h, &p), 0);
    }
    PDB_Close(h);
    std::vector<uint8_t> bytes = readFile(t);
    // The count says 1 while the file holds 2 records: the state an append killed before writing
    // its count leaves.
    bytes[4] = 1; // the second record left past the count
    // Run n kills the child right before the append's n-th file change. The loop ends with the
    // first run that gets through, and 20 is a bound on how many changes the append may make.
    for (int n = 1;; ++n) {
        ASSERT_LT(n, 20);
        SCOPED_TRACE("killed before change " + std::to_string(n));
        writeFile(t, bytes);
        for (const char* side : {"booki0.ndx", "booki1.nde"})
            unlink(file(side).c_str());
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            PDB_Init();
            int32_t ch = 0;
            if (PDB_Open(&ch, t.c_str(), PDB_TYPE_PHB_LIST) != 0)
                _exit(2);
            // The hook is set after the open, so only the append's changes are counted, not the
            // open's.
            g_changesLeft = n;
            tabstore::g_beforeFileChange = [] {
                if (--g_changesLeft == 0)
                    _exit(9);
            };
            PHB_RECORD p = phb("y", "0303");
            _exit(PDB_PutRecordPHB(ch, &p) == 0 ? 0 : 3);
        }
        int st = 0;
        ASSERT_EQ(waitpid(child, &st, 0), child);
        ASSERT_TRUE(WIFEXITED(st));
        ASSERT_TRUE(WEXITSTATUS(st) == 0 || WEXITSTATUS(st) == 9) << WEXITSTATUS(st);
        // Whatever point the child was killed at, the next open counts the taken-up record and
        // finds it by number.
        ASSERT_EQ(PDB_Open(&h, t.c_str(), PDB_TYPE_PHB_LIST), 0);
        EXPECT_GE(PDB_GetNumRecords(h, 1), 2);
        EXPECT_EQ(PDB_FindNumberPHB(h, "0302"), 0);
        PDB_Close(h);
        if (WEXITSTATUS(st) == 0) {
            // The append got through only from the third run on, so it made at least two file
            // changes and each was tried as a kill point.
            EXPECT_GT(n, 2);
            break;
        }
    }
}

TEST_F(TabstoreFiles, DamagedIndexFilesAreRebuilt)
{
    const std::string t = file("t.dbf");
    ASSERT_EQ(PDB_Create(t.c_str(), 0, PDB_TYPE_EZG), 0);
    int32_t h = 0;
    ASSERT_EQ(PDB_Open(&h, t.c_str(), PDB_TYPE_EZG), 0);
    for (int i = 0; i < 300; ++i) {
        // 37 and 300 share no factor, so DT takes every value from 40000 to 40299 once, out of
        // order: 40000, 40037, 40074, and so on.
        EZG_RECORD r = ezg(40000 + (i * 37) % 300, 40000, "1");
        ASSERT_EQ(PDB_PutRecordEZG(h, &r), 0);
    }
    PDB_Close(h);
    const auto good = readFile(file("ti0.ndx"));
    // More than ten 512-byte blocks, so the header, the first node and any offset the cases touch
    // lie inside the file.
    ASSERT_GT(good.size(), 512u * 10);

    struct Case {
        const char* what;
        std::function<void(std::vector<uint8_t>&)> damage;
    };
    const Case cases[] = {
        {"empty", [](auto& d) { d.clear(); }},
        {"header only", [](auto& d) { d.resize(512); }},
        {"cut", [](auto& d) { d.resize(d.size() / 2); }},
        {"root beyond the file",
         [](auto& d) {
             // Bytes 0 to 3 hold the root block number, as the tree reader in the next test reads
             // them.
             d[0] = 0xFF;
             d[1] = 0xFF;
         }},
        {"node count beyond the file",
         [](auto& d) {
             // Bytes 4 to 7 hold the block count of the file.
             d[4] = 0xFF;
             d[5] = 0xFF;
         }},
        {"root is the header", [](auto& d) { d[0] = d[1] = d[2] = d[3] = 0; }},
        {"cycle",
         [](auto& d) {
             // Point the root's first child at the root itself.
             const size_t root = d[0] | (d[1] << 8);
             // Each node is 512 bytes. Its first 4 bytes are its key count, and its first child
             // pointer follows at +4.
             const size_t off = root * 512 + 4;
             d[off] = d[0];
             d[off + 1] = d[1];
             d[off + 2] = 0;
             d[off + 3] = 0;
         }},
        {"key count too high",
         [](auto& d) {
             // Block 1 is the first node after the header, and its key count is at its start.
             d[512] = 0xFF;
             d[513] = 0xFF;
         }},
        {"record number 0", [](auto& d) { d[512 + 8] = d[512 + 9] = d[512 + 10] = d[512 + 11] = 0; }},
        {"wrong key length", [](auto& d) { d[12] = 9; }},
        {"changed mark", [](auto& d) { d[8] = 1; }},
        {"far too long", [](auto& d) { d.resize(d.size() + (1 << 22)); }},
        {"random",
         [](auto& d) {
             // Multiplying by a prime and shifting gives a fixed, repeatable fill.
             for (size_t i = 0; i < d.size(); ++i)
                 d[i] = uint8_t(i * 7919 >> 3);
         }},
    };
    for (const Case& c : cases) {
        auto d = good;
        c.damage(d);
        writeFile(file("ti0.ndx"), d);
        // The open must succeed whatever state the index is in.
        ASSERT_EQ(PDB_Open(&h, t.c_str(), PDB_TYPE_EZG), 0) << c.what;
        int found = 0;
        for (int32_t rc = PDB_FindDateEZG(h, 40000, 40299); rc == 0; rc = PDB_FindNextDateEZG(h, 40000, 40299))
            ++found;
        EXPECT_EQ(found, 300) << c.what;
        PDB_Close(h);
        // The rebuild writes exactly the bytes of the undamaged index, so building from the same
        // table gives the same file.
        EXPECT_EQ(readFile(file("ti0.ndx")), good) << c.what; // rebuilt the same
    }
}

TEST_F(TabstoreFiles, IndexIsAValidTreeAtAnySize)
{
    // Checked by a reader of the .ndx layout written here from its format:
    // every node reachable once, keys ascending, leaves name every record.
    const std::string t = file("big.dbf");
    // PHB_NDX writes both of its indexes as .ndx files: bigi0 with numeric keys and bigi1 with the
    // numbers.
    ASSERT_EQ(PDB_Create(t.c_str(), 0, PDB_TYPE_PHB_NDX), 0);
    int32_t h = 0;
    ASSERT_EQ(PDB_Open(&h, t.c_str(), PDB_TYPE_PHB_NDX), 0);
    const int n = 5000;
    for (int i = 0; i < n; ++i) {
        // 7919 is a prime that divides no power of ten, so the 5000 numbers are distinct. For
        // example, i = 1 gives 07919 and i = 13 gives 02947.
        const std::string num = "0" + std::to_string((i * 7919) % 100000);
        PHB_RECORD r = phb("x", num.c_str());
        ASSERT_EQ(PDB_PutRecordPHB(h, &r), 0);
    }
    PDB_Close(h);
    // Header: root and block count at 0, then key length, keys per node, key type and entry size
    // at 12. Each entry is 8 bytes plus the key rounded up to 4. A node whose first pointer is 0
    // is a leaf holding record and key pairs; otherwise it has count + 1 children. All leaves must
    // lie at one depth.
    const std::string check = R"(
import struct, sys
def walk(path, numeric):
    d = open(path, 'rb').read()
    root, total = struct.unpack_from('<II', d, 0)
    keylen, maxkeys, keytype, group = struct.unpack_from('<HHHH', d, 12)
    assert (keytype == 1) == numeric and group == 8 + ((keylen + 3) & ~3)
    assert len(d) == total * 512
    seen, out, depths = set(), [], set()
    def node(no, depth):
        assert 0 < no < total and no not in seen
        seen.add(no)
        count = struct.unpack_from('<I', d, no * 512)[0]
        assert count <= maxkeys
        first = struct.unpack_from('<I', d, no * 512 + 4)[0]
        if first == 0:
            depths.add(depth)
            for i in range(count):
                off = no * 512 + 4 + i * group
                rec = struct.unpack_from('<I', d, off + 4)[0]
                key = struct.unpack_from('<d', d, off + 8)[0] if numeric else d[off + 8:off + 8 + keylen]
                out.append((key, rec))
        else:
            for i in range(count + 1):
                node(struct.unpack_from('<I', d, no * 512 + 4 + i * group)[0], depth + 1)
    node(root, 0)
    assert len(depths) == 1, depths
    assert out == sorted(out), 'keys out of order'
    return out, max(depths)
keys, depth = walk(sys.argv[1], True)
assert [k for k, r in keys] == [float(r + 1) for k, r in keys]
nums, depth1 = walk(sys.argv[2], False)
print(len(keys), depth > 1, len(nums), depth1 > 1, len(set(r for k, r in nums)))
)";
    // Both trees hold 5000 entries and have more than one level, and the number index names 5000
    // distinct records. In the numeric index, each key is its record number plus one.
    EXPECT_EQ(python(check, {file("bigi0.ndx"), file("bigi1.ndx")}), "5000 True 5000 True 5000\n");
}

TEST_F(TabstoreFiles, KilledWhileAppendingKeepsEveryConfirmedRecord)
{
    const std::string t = file("log.dbf");
    ASSERT_EQ(PDB_Create(t.c_str(), 0, PDB_TYPE_EZG), 0);
    const std::string book = file("book.dbf");
    ASSERT_EQ(PDB_Create(book.c_str(), 0, PDB_TYPE_PHB_LIST), 0);
    int fds[2];
    // The child writes i into the pipe only after both puts for i have returned. Each value read
    // is therefore a record pair the store has confirmed.
    ASSERT_EQ(pipe(fds), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(fds[0]);
        PDB_Init();
        int32_t h = 0, b = 0;
        if (PDB_Open(&h, t.c_str(), PDB_TYPE_EZG) != 0 || PDB_Open(&b, book.c_str(), PDB_TYPE_PHB_LIST) != 0)
            _exit(2);
        for (int32_t i = 0;; ++i) {
            EZG_RECORD r = ezg(50000 + i, 50000, "1");
            PHB_RECORD p = phb("p", ("0" + std::to_string(i)).c_str());
            if (PDB_PutRecordEZG(h, &r) != 0 || PDB_PutRecordPHB(b, &p) != 0)
                _exit(3);
            if (write(fds[1], &i, sizeof i) != sizeof i)
                _exit(4);
        }
    }
    close(fds[1]);
    int32_t last = -1, v;
    while (last < 400 && read(fds[0], &v, sizeof v) == sizeof v)
        last = v;
    // SIGKILL, so the store gets no chance to close or flush anything.
    kill(child, SIGKILL);
    int st;
    waitpid(child, &st, 0);
    // Values already in the pipe were written before the kill and raise the confirmed mark.
    while (read(fds[0], &v, sizeof v) == sizeof v)
        last = v; // confirmed before the kill
    close(fds[0]);
    ASSERT_GE(last, 400);

    int32_t h = 0, b = 0;
    ASSERT_EQ(PDB_Open(&h, t.c_str(), PDB_TYPE_EZG), 0);
    ASSERT_EQ(PDB_Open(&b, book.c_str(), PDB_TYPE_PHB_LIST), 0);
    // At least the last + 1 confirmed rows. One more may be present from puts that returned but
    // were not yet reported.
    EXPECT_GE(PDB_GetNumRecords(h, 1), last + 1);
    EXPECT_GE(PDB_GetNumRecords(b, 1), last + 1);
    int walked = 0;
    for (int32_t rc = PDB_FindDateEZG(h, 50000, 50000 + last); rc == 0;
         rc = PDB_FindNextDateEZG(h, 50000, 50000 + last)) {
        EXPECT_EQ(PDB_GetDoubleField(h, PDB_EZG_DT), 50000.0 + walked);
        ++walked;
    }
    EXPECT_EQ(walked, last + 1); // the stale index was rebuilt
    for (int32_t i = 0; i <= last; ++i) {
        ASSERT_EQ(PDB_FindNumberPHB(b, ("0" + std::to_string(i)).c_str()), 0) << i;
        // Record i was given INDEX i + 2, as the first record of a phonebook gets 2.
        ASSERT_EQ(PDB_FindIndexPHB(b, i + 2), 0) << i;
    }
}

TEST_F(TabstoreFiles, FullDiskFailsTheAppendAndLeavesTheListAlone)
{
    const std::string t = file("book.dbf");
    ASSERT_EQ(PDB_Create(t.c_str(), 0, PDB_TYPE_PHB_LIST), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The file may not grow past a few records: the next append fails.
        signal(SIGXFSZ, SIG_IGN);
        // With 748-byte records after a 513-byte header, four records and the end mark take 3506
        // bytes, and a fifth would need 4254. So by the table's size the fifth append is the first
        // to pass the 4096-byte limit.
        struct rlimit lim = {4096, 4096};
        setrlimit(RLIMIT_FSIZE, &lim);
        PDB_Init();
        int32_t h = 0;
        if (PDB_Open(&h, t.c_str(), PDB_TYPE_PHB_LIST) != 0)
            _exit(10);
        int32_t rc = 0, ok = 0;
        for (int i = 0; i < 20 && rc == 0; ++i) {
            PHB_RECORD r = phb("x", ("07" + std::to_string(i)).c_str());
            rc = PDB_PutRecordPHB(h, &r);
            if (rc == 0)
                ++ok;
        }
        // 105 is the append's failure code. Any other code, or no failure within 20 appends, shows
        // up as exit 11.
        if (rc != 105)
            _exit(11);
        if (PDB_GetNumRecords(h, 1) != ok)
            _exit(12);
        // The refused number is not findable, while the last accepted one is: the list holds no
        // entry for the lost row.
        if (PDB_FindNumberPHB(h, ("07" + std::to_string(ok)).c_str()) != 114)
            _exit(13);
        if (PDB_FindNumberPHB(h, ("07" + std::to_string(ok - 1)).c_str()) != 0)
            _exit(14);
        // What part of the refused record reached the file is gone again:
        // the table ends in its end-of-file mark right after the last record.
        struct stat st;
        char last = 0;
        const int fd = open(t.c_str(), O_RDONLY);
        // The last byte must be the 0x1A end mark, placed right after the last accepted record.
        if (fd < 0 || fstat(fd, &st) != 0 || pread(fd, &last, 1, st.st_size - 1) != 1 || last != 0x1A)
            _exit(15);
        close(fd);
        PDB_Close(h);
        h = 0;
        // A fresh open of the file counts the same rows the failed append left.
        if (PDB_Open(&h, t.c_str(), PDB_TYPE_PHB_LIST) != 0 || PDB_GetNumRecords(h, 1) != ok)
            _exit(16);
        _exit(0);
    }
    int st = 0;
    waitpid(child, &st, 0);
    ASSERT_TRUE(WIFEXITED(st));
    // Each check in the child has its own exit code, so a failure here tells which step went
    // wrong.
    EXPECT_EQ(WEXITSTATUS(st), 0);
}

TEST_F(TabstoreFiles, SpecialFilesInPlaceOfTablesNeverHang)
{
    // FIFOs would block a plain open until a peer appeared.
    ASSERT_EQ(mkfifo(file("fifo.dbf").c_str(), 0600), 0);
    int32_t h = 0;
    // Open, pack and create each give 104 on a FIFO table rather than waiting for a writer.
    EXPECT_EQ(PDB_Open(&h, file("fifo.dbf").c_str(), PDB_TYPE_PHB), 104);
    EXPECT_EQ(PDB_PackDatabase(file("fifo.dbf").c_str()), 104);
    EXPECT_EQ(PDB_Create(file("fifo.dbf").c_str(), 1, PDB_TYPE_PHB), 104);

    const std::string t = file("t.dbf");
    ASSERT_EQ(PDB_Create(t.c_str(), 0, PDB_TYPE_PHB_LIST), 0);
    // A FIFO in place of the list's sidecar does not stop the open, and the append and lookup
    // below still work.
    ASSERT_EQ(mkfifo(file("ti1.nde").c_str(), 0600), 0);
    ASSERT_EQ(PDB_Open(&h, t.c_str(), PDB_TYPE_PHB_LIST), 0); // the list is rebuilt in memory
    PHB_RECORD r = phb("a", "0301");
    ASSERT_EQ(PDB_PutRecordPHB(h, &r), 0);
    EXPECT_EQ(PDB_FindNumberPHB(h, "0301"), 0);
    EXPECT_EQ(PDB_Close(h), 0); // its save fails quietly
    ASSERT_EQ(unlink(file("ti0.ndx").c_str()), 0);
    ASSERT_EQ(mkfifo(file("ti0.ndx").c_str(), 0600), 0);
    // A FIFO in place of the index, by contrast, fails the open.
    EXPECT_NE(PDB_Open(&h, t.c_str(), PDB_TYPE_PHB_LIST), 0); // the index cannot be rebuilt there
}

TEST_F(TabstoreFiles, HugeSparseTablesGiveACodeAndNeverAbort)
{
    // A table whose size says hundreds of millions of records while the disk
    // holds a few: opening it may neither abort nor take the machine's memory.
    struct Case {
        const char* what;
        int type;
        bool dataAtTheEnd; // a byte written at the end: the hole lies inside the file
    };
    const Case cases[] = {
        {"call log, hole at the end", PDB_TYPE_EZG, false},
        {"phonebook, hole at the end", PDB_TYPE_PHB_LIST, false},
        {"call log, data at the end", PDB_TYPE_EZG, true},
        {"phonebook, data at the end", PDB_TYPE_PHB_LIST, true},
    };
    // 200 GiB apparent size, far more records than memory could take.
    constexpr off_t kApparent = off_t(200) << 30;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string t = file("huge.dbf");
        ASSERT_EQ(PDB_Create(t.c_str(), 1, c.type), 0);
        int32_t h = 0;
        ASSERT_EQ(PDB_Open(&h, t.c_str(), c.type), 0);
        for (int i = 0; i < 3; ++i) {
            EZG_RECORD e = ezg(40000 + i, 40000, "1");
            PHB_RECORD p = phb("x", ("07" + std::to_string(i)).c_str());
            ASSERT_EQ(c.type == PDB_TYPE_EZG ? PDB_PutRecordEZG(h, &e) : PDB_PutRecordPHB(h, &p), 0);
        }
        PDB_Close(h);
        for (const char* side : {"i0.ndx", "i1.nde"})
            unlink(file(std::string("huge") + side).c_str());
        {
            // The header claims every record the size allows.
            auto d = readFile(t);
            // Set to 0xFFFFFFFF, the count claims as many records as the size allows.
            d[4] = d[5] = d[6] = d[7] = 0xFF;
            writeFile(t, d);
        }
        // Extending with truncate adds a hole that takes no disk blocks.
        ASSERT_EQ(truncate(t.c_str(), kApparent), 0);
        if (c.dataAtTheEnd) {
            FILE* f = fopen(t.c_str(), "r+b");
            ASSERT_NE(f, nullptr);
            // One real byte at the very end, so the file ends in written data rather than in the
            // hole.
            fseeko(f, kApparent - 1, SEEK_SET);
            fputc(0x1A, f);
            fclose(f);
        }
        struct stat st;
        ASSERT_EQ(stat(t.c_str(), &st), 0);
        // st_blocks counts 512-byte units. Under 1 MiB allocated shows that the hole really is
        // sparse; otherwise the test would prove nothing.
        ASSERT_LT(st.st_blocks * 512, 1 << 20) << "the file system keeps no sparse files";

        // In a child: an abort or a runaway read must not take the tests along.
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // If the open runs away, SIGALRM ends the child after 60 seconds, and the parent's
            // WIFEXITED check fails.
            alarm(60);
            PDB_Init();
            int32_t ch = 0;
            int32_t rc = 0;
            try {
                rc = PDB_Open(&ch, t.c_str(), c.type);
            } catch (...) {
                // 40 for an exception. 20 or 21 mean wrong contents after an open, 30 means a code
                // other than 102, and 102 is passed on as it is.
                _exit(40); // across a C border that is an abort
            }
            if (rc == 0) {
                // Opened: only the records that were written are there.
                if (PDB_GetNumRecords(ch, 1) != 3)
                    _exit(20);
                if (c.type == PDB_TYPE_EZG ? PDB_FindDateEZG(ch, 40001, 40001) != 0 : PDB_FindNumberPHB(ch, "071") != 0)
                    _exit(21);
                PDB_Close(ch);
                _exit(0);
            }
            _exit(rc == 102 ? 102 : 30);
        }
        int st2 = 0;
        ASSERT_EQ(waitpid(child, &st2, 0), child);
        ASSERT_TRUE(WIFEXITED(st2)) << "ended by signal " << (WIFSIGNALED(st2) ? WTERMSIG(st2) : 0);
        // A hole at the end was never written: it holds no records, as a cut
        // file holds none past its end. Written data that far is more than
        // the library takes into memory: 102.
        EXPECT_EQ(WEXITSTATUS(st2), c.dataAtTheEnd ? 102 : 0);
        // The file is removed so its 200 GiB apparent size does not stay between cases.
        unlink(t.c_str());
    }
}
