// One table under several handles: two books of the program on one file, or
// two copies of the program in one folder. No record is written twice into
// one place, and every row keeps an INDEX of its own.
#include "support.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <functional>
#include <set>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace tabtest;

class TabstoreSharing : public TableTest {
protected:
    // "INDEX NAME" per live row, in file order, as dbfread reads the table.
    std::string rows(const std::string& table, const char* field)
    {
        return python(std::string(R"(
import sys
from dbfread import DBF
t = DBF(sys.argv[1], encoding='cp1252')
for r in t:
    print(int(r['INDEX']), r[')") +
                          field + R"('])
)",
                      {table});
    }
};

// Two handles append and change rows in turn; each append lands behind the
// other's, the first change keeps the other's rows counted, and each handle
// finds the other's rows once it has written.
TEST_F(TabstoreSharing, TwoHandlesOnOnePhonebookWriteInTurnAndLoseNothing)
{
    for (const int32_t type : {PDB_TYPE_PHB, PDB_TYPE_PHB_NDX, PDB_TYPE_PHB_LIST}) {
        SCOPED_TRACE(type);
        const std::string t = file("Phb" + std::to_string(type) + ".dbf");
        ASSERT_EQ(PDB_Create(t.c_str(), 0, type), 0);
        int32_t a = 0, b = 0;
        ASSERT_EQ(PDB_Open(&a, t.c_str(), type), 0);
        ASSERT_EQ(PDB_Open(&b, t.c_str(), type), 0);

        PHB_RECORD eins = phb("Eins", "0301");
        ASSERT_EQ(PDB_PutRecordPHB(a, &eins), 0);
        PHB_RECORD qEins = phb("Q Eins", "0302");
        ASSERT_EQ(PDB_PutRecordPHB(b, &qEins), 0);
        PHB_RECORD zwei = phb("Zwei", "0303");
        ASSERT_EQ(PDB_PutRecordPHB(a, &zwei), 0);
        EXPECT_NE(eins.INDEX, qEins.INDEX);
        EXPECT_NE(qEins.INDEX, zwei.INDEX);

        // A changes its first row after B appended; then B appends again.
        SET(eins.NAME, "Eins neu");
        ASSERT_EQ(PDB_PutRecordPHB(a, &eins), 0);
        PHB_RECORD qZwei = phb("Q Zwei", "0304");
        ASSERT_EQ(PDB_PutRecordPHB(b, &qZwei), 0);
        EXPECT_EQ(PDB_GetNumRecords(b, 1), 4);

        // B has written since A's rows came: it finds them by INDEX.
        ASSERT_EQ(PDB_FindIndexPHB(b, zwei.INDEX), 0);
        PHB_RECORD back;
        ASSERT_EQ(PDB_GetRecordPHB(b, &back), 0);
        EXPECT_EQ(STR(back.NAME), "Zwei");
        if (type == PDB_TYPE_PHB_LIST) {
            ASSERT_EQ(PDB_FindNumberPHB(b, "0303"), 0);
            ASSERT_EQ(PDB_GetRecordPHB(b, &back), 0);
            EXPECT_EQ(STR(back.NAME), "Zwei");
        }
        PDB_Close(a);
        PDB_Close(b);

        const std::string expect = std::to_string(int(eins.INDEX)) + " Eins neu\n" + std::to_string(int(qEins.INDEX)) +
            " Q Eins\n" + std::to_string(int(zwei.INDEX)) + " Zwei\n" + std::to_string(int(qZwei.INDEX)) + " Q Zwei\n";
        EXPECT_EQ(rows(t, "NAME"), expect);

        // The indexes written at the close serve the next open.
        int32_t c = 0;
        ASSERT_EQ(PDB_Open(&c, t.c_str(), type), 0);
        for (const PHB_RECORD* r : {&eins, &qEins, &zwei, &qZwei}) {
            ASSERT_EQ(PDB_FindIndexPHB(c, r->INDEX), 0) << STR(r->NAME);
            ASSERT_EQ(PDB_GetRecordPHB(c, &back), 0);
            EXPECT_EQ(STR(back.NAME), STR(r->NAME));
            if (type == PDB_TYPE_PHB_LIST) {
                EXPECT_EQ(PDB_FindNumberPHB(c, r->NUMMER1), 0) << STR(r->NAME);
            }
        }
        PDB_Close(c);
    }
}

TEST_F(TabstoreSharing, TwoHandlesOnOneCallLogWriteInTurnAndLoseNothing)
{
    const std::string t = file("log.dbf");
    ASSERT_EQ(PDB_Create(t.c_str(), 0, PDB_TYPE_EZG), 0);
    int32_t a = 0, b = 0;
    ASSERT_EQ(PDB_Open(&a, t.c_str(), PDB_TYPE_EZG), 0);
    ASSERT_EQ(PDB_Open(&b, t.c_str(), PDB_TYPE_EZG), 0);
    EZG_RECORD r1 = ezg(46000.5, 46000, "0301");
    ASSERT_EQ(PDB_PutRecordEZG(a, &r1), 0);
    EZG_RECORD r2 = ezg(46000.6, 46000, "0302");
    ASSERT_EQ(PDB_PutRecordEZG(b, &r2), 0);
    SET(r1.FILE, "Message.wav");
    ASSERT_EQ(PDB_UpdateRecordEZG(a, &r1, 1), 0);
    EZG_RECORD r3 = ezg(46000.7, 46000, "0303");
    ASSERT_EQ(PDB_PutRecordEZG(a, &r3), 0);
    EXPECT_EQ(std::set<double>({r1.INDEX, r2.INDEX, r3.INDEX}).size(), 3u);

    // A walks the day and finds B's call among its own.
    int walked = 0;
    for (int32_t rc = PDB_FindDateEZG(a, 46000, 46001); rc == 0; rc = PDB_FindNextDateEZG(a, 46000, 46001))
        ++walked;
    EXPECT_EQ(walked, 3);
    PDB_Close(a);
    PDB_Close(b);
    EXPECT_EQ(rows(t, "RUFNUMMER"),
              std::to_string(int(r1.INDEX)) + " 0301\n" + std::to_string(int(r2.INDEX)) + " 0302\n" +
                  std::to_string(int(r3.INDEX)) + " 0303\n");
    EXPECT_EQ(python("import sys\nfrom dbfread import DBF\nprint(next(iter(DBF(sys.argv[1])))['FILE'])", {t}),
              "Message.wav\n");
}

// Two programs append to one phonebook and one call log at the same moment.
TEST_F(TabstoreSharing, TwoProgramsAppendingAtOnceLoseNothing)
{
    const std::string book = file("book.dbf");
    const std::string log = file("log.dbf");
    ASSERT_EQ(PDB_Create(book.c_str(), 0, PDB_TYPE_PHB_LIST), 0);
    ASSERT_EQ(PDB_Create(log.c_str(), 0, PDB_TYPE_EZG), 0);
    constexpr int kEach = 300;
    int go[2];
    ASSERT_EQ(pipe(go), 0);
    pid_t children[2];
    for (int c = 0; c < 2; ++c) {
        children[c] = fork();
        ASSERT_GE(children[c], 0);
        if (children[c] == 0) {
            close(go[1]);
            PDB_Init();
            int32_t b = 0, l = 0;
            if (PDB_Open(&b, book.c_str(), PDB_TYPE_PHB_LIST) != 0 || PDB_Open(&l, log.c_str(), PDB_TYPE_EZG) != 0)
                _exit(2);
            char start;
            if (read(go[0], &start, 1) != 0) // both start when the pipe closes
                _exit(3);
            for (int i = 0; i < kEach; ++i) {
                const std::string number = std::to_string(c + 1) + "0" + std::to_string(i);
                PHB_RECORD p = phb(("p" + number).c_str(), number.c_str());
                EZG_RECORD e = ezg(46000 + c * 0.5 + i / 1000.0, 46000, number.c_str());
                if (PDB_PutRecordPHB(b, &p) != 0 || PDB_PutRecordEZG(l, &e) != 0)
                    _exit(4);
            }
            PDB_Exit();
            _exit(0);
        }
    }
    close(go[0]);
    close(go[1]);
    for (pid_t child : children) {
        int st = 0;
        ASSERT_EQ(waitpid(child, &st, 0), child);
        ASSERT_TRUE(WIFEXITED(st));
        EXPECT_EQ(WEXITSTATUS(st), 0);
    }

    int32_t b = 0, l = 0;
    ASSERT_EQ(PDB_Open(&b, book.c_str(), PDB_TYPE_PHB_LIST), 0);
    ASSERT_EQ(PDB_Open(&l, log.c_str(), PDB_TYPE_EZG), 0);
    EXPECT_EQ(PDB_GetNumRecords(b, 1), 2 * kEach);
    EXPECT_EQ(PDB_GetNumRecords(l, 1), 2 * kEach);
    std::set<double> indexes;
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < kEach; ++i) {
            const std::string number = std::to_string(c + 1) + "0" + std::to_string(i);
            ASSERT_EQ(PDB_FindNumberPHB(b, number.c_str()), 0) << number;
            PHB_RECORD back;
            ASSERT_EQ(PDB_GetRecordPHB(b, &back), 0);
            EXPECT_EQ(STR(back.NAME), "p" + number);
            indexes.insert(back.INDEX);
        }
    EXPECT_EQ(indexes.size(), size_t(2 * kEach)) << "every row has an INDEX of its own";
    std::set<std::string> calls;
    for (int32_t rc = PDB_FindDateEZG(l, 46000, 46001); rc == 0; rc = PDB_FindNextDateEZG(l, 46000, 46001)) {
        EZG_RECORD e;
        ASSERT_EQ(PDB_GetRecordEZG(l, &e), 0);
        calls.insert(STR(e.RUFNUMMER));
    }
    EXPECT_EQ(calls.size(), size_t(2 * kEach));
}

// A table another program packed, or one that was removed, takes no more
// rows through a handle on the old file: they would reach no one.
TEST_F(TabstoreSharing, AHandleOnATableReplacedElsewhereRefusesToWrite)
{
    const std::string t = file("book.dbf");
    ASSERT_EQ(PDB_Create(t.c_str(), 0, PDB_TYPE_PHB_LIST), 0);
    int32_t h = 0;
    ASSERT_EQ(PDB_Open(&h, t.c_str(), PDB_TYPE_PHB_LIST), 0);
    PHB_RECORD anna = phb("Anna", "0301");
    ASSERT_EQ(PDB_PutRecordPHB(h, &anna), 0);

    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        PDB_Init();
        _exit(PDB_PackDatabase(t.c_str()) == 0 ? 0 : 1);
    }
    int st = 0;
    ASSERT_EQ(waitpid(child, &st, 0), child);
    ASSERT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0);

    PHB_RECORD bert = phb("Bert", "0302");
    EXPECT_EQ(PDB_PutRecordPHB(h, &bert), 105);
    SET(anna.NAME, "Anna neu");
    EXPECT_EQ(PDB_PutRecordPHB(h, &anna), 105);
    PDB_Close(h);
    EXPECT_EQ(rows(t, "NAME"), std::to_string(int(anna.INDEX)) + " Anna\n");

    ASSERT_EQ(PDB_Open(&h, t.c_str(), PDB_TYPE_PHB_LIST), 0);
    ASSERT_EQ(unlink(t.c_str()), 0);
    EXPECT_EQ(PDB_PutRecordPHB(h, &bert), 105);
}

// A table emptied, cut short or written over in place while a handle has it
// open (truncate, "> file", cp of a backup: still the same file) takes no
// write through that handle, not even at its close: an append at the
// handle's place would land behind a gap or an end mark, where other
// readers stop. Opened again, the table takes the next record right after
// the last one its header counts, with the end mark behind it.
TEST_F(TabstoreSharing, ATableChangedInPlaceTakesNoWriteUntilOpenedAgain)
{
    using Bytes = std::vector<uint8_t>;
    const auto le16At = [](const Bytes& b, size_t at) { return size_t(b[at] | (b[at + 1] << 8)); };
    const auto le32At = [](const Bytes& b, size_t at) {
        return uint32_t(b[at]) | (uint32_t(b[at + 1]) << 8) | (uint32_t(b[at + 2]) << 16) | (uint32_t(b[at + 3]) << 24);
    };
    for (const int32_t type : {PDB_TYPE_PHB_LIST, PDB_TYPE_EZG}) {
        SCOPED_TRACE(type);
        const bool book = type != PDB_TYPE_EZG;
        const std::string t = file("t.dbf");
        const auto add = [&](int32_t h, const std::string& number) {
            PHB_RECORD p = phb(("Name " + number).c_str(), number.c_str());
            EZG_RECORD e = ezg(46000.5, 46000, number.c_str());
            return book ? PDB_PutRecordPHB(h, &p) : PDB_PutRecordEZG(h, &e);
        };
        const auto numbers = [&] {
            return python(R"(
import sys
from dbfread import DBF
for r in DBF(sys.argv[1]):
    print(r['NUMMER1' if 'NUMMER1' in r else 'RUFNUMMER'])
)",
                          {t});
        };
        struct Case {
            const char* what;
            std::function<Bytes(const Bytes& two, const Bytes& three)> change;
            int held; // records the changed file holds; -1 no table
        };
        const Case cases[] = {
            {"emptied", [](const Bytes&, const Bytes&) { return Bytes(); }, -1},
            {"cut inside the header",
             [](const Bytes&, const Bytes& three) { return Bytes(three.begin(), three.begin() + 20); }, -1},
            {"cut inside the last record",
             [](const Bytes&, const Bytes& three) { return Bytes(three.begin(), three.end() - 20); }, 2},
            {"a shorter copy written over it", [](const Bytes& two, const Bytes&) { return two; }, 2},
            {"a shorter copy padded to the old length",
             [](const Bytes& two, const Bytes& three) {
                 Bytes b = two;
                 b.resize(three.size(), 0);
                 return b;
             },
             2},
            {"another writer's header over it",
             [](const Bytes&, const Bytes& three) {
                 Bytes b = three;
                 b[29] = 0x57; // the language byte
                 return b;
             },
             3},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            ASSERT_EQ(PDB_Create(t.c_str(), 1, type), 0);
            int32_t h = 0;
            ASSERT_EQ(PDB_Open(&h, t.c_str(), type), 0);
            ASSERT_EQ(add(h, "0300"), 0);
            ASSERT_EQ(add(h, "0301"), 0);
            const Bytes two = readFile(t);
            ASSERT_EQ(add(h, "0302"), 0);
            const Bytes three = readFile(t);
            const Bytes changed = c.change(two, three);
            writeFile(t, changed);

            EXPECT_EQ(add(h, "0398"), -5);
            EXPECT_EQ(PDB_DeleteRecord(h), -5);
            PDB_Close(h);
            EXPECT_EQ(readFile(t), changed);
            if (c.held < 0) {
                EXPECT_EQ(PDB_Open(&h, t.c_str(), type), 108);
                continue;
            }
            ASSERT_EQ(PDB_Open(&h, t.c_str(), type), 0);
            EXPECT_EQ(PDB_GetNumRecords(h, 1), c.held);
            ASSERT_EQ(add(h, "0399"), 0);
            PDB_Close(h);
            std::string want;
            for (int i = 0; i < c.held; ++i)
                want += "030" + std::to_string(i) + "\n";
            EXPECT_EQ(numbers(), want + "0399\n");
            const Bytes after = readFile(t);
            const size_t hdr = le16At(after, 8), rec = le16At(after, 10);
            EXPECT_EQ(le32At(after, 4), uint32_t(c.held + 1));
            ASSERT_GE(after.size(), hdr + size_t(c.held + 1) * rec + 1);
            EXPECT_EQ(after[hdr + size_t(c.held + 1) * rec], 0x1A);
        }
    }
}

// A program that holds the table's lock and hangs (stopped) holds no write
// of this one longer than a moment: the write is refused and the file is
// as it was.
TEST_F(TabstoreSharing, ALockHeldByAHungProgramRefusesTheWriteInTime)
{
    const std::string t = file("book.dbf");
    ASSERT_EQ(PDB_Create(t.c_str(), 0, PDB_TYPE_PHB_LIST), 0);
    int32_t h = 0;
    ASSERT_EQ(PDB_Open(&h, t.c_str(), PDB_TYPE_PHB_LIST), 0);
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const int fd = open(t.c_str(), O_RDWR);
        if (fd < 0 || flock(fd, LOCK_EX) != 0)
            _exit(1);
        if (write(ready[1], "x", 1) != 1)
            _exit(2);
        raise(SIGSTOP);
        _exit(0);
    }
    char c;
    ASSERT_EQ(read(ready[0], &c, 1), 1);
    const auto before = std::chrono::steady_clock::now();
    PHB_RECORD anna = phb("Anna", "0301");
    EXPECT_EQ(PDB_PutRecordPHB(h, &anna), 127);
    const auto waited = std::chrono::steady_clock::now() - before;
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    EXPECT_LT(waited, std::chrono::seconds(5));
    EXPECT_EQ(PDB_GetNumRecords(h, 1), 0);

    // Once the holder is gone the table takes the row.
    EXPECT_EQ(PDB_PutRecordPHB(h, &anna), 0);
    EXPECT_EQ(PDB_GetNumRecords(h, 1), 1);
    close(ready[0]);
    close(ready[1]);
}

// A book written over in place by another program with as many records or
// more (records swapped, one replaced, more appended), noticed while open
// and at the next open with the number list and index left from before:
// numbers and keys name the records the file holds now, and the count and
// the walk cover them all.
TEST_F(TabstoreSharing, NumberListAndKeyIndexFollowATableChangedInPlace)
{
    using Bytes = std::vector<uint8_t>;
    const std::string t = file("b.dbf");
    const std::string other = file("other.dbf");
    struct Row {
        const char* name;
        const char* number;
    };
    const auto bookOf = [&](const std::vector<Row>& rows) {
        int32_t h = 0;
        EXPECT_EQ(PDB_Create(other.c_str(), 1, PDB_TYPE_PHB_LIST), 0);
        EXPECT_EQ(PDB_Open(&h, other.c_str(), PDB_TYPE_PHB_LIST), 0);
        for (const Row& r : rows) {
            PHB_RECORD p = phb(r.name, r.number);
            EXPECT_EQ(PDB_PutRecordPHB(h, &p), 0);
        }
        PDB_Close(h);
        return readFile(other);
    };
    struct Case {
        const char* what;
        std::vector<Row> after;
    };
    const Case cases[] = {
        {"records swapped", {{"Bert", "0302"}, {"Anna", "0301"}}},
        {"one replaced", {{"Anna", "0301"}, {"Cleo", "0303"}}},
        {"more records", {{"Anna", "0301"}, {"Bert", "0302"}, {"Cleo", "0303"}}},
    };
    for (const Case& c : cases) {
        for (const bool reopen : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (reopen ? ", at the next open" : ", while open"));
            const Bytes changed = bookOf(c.after);
            ASSERT_EQ(PDB_Create(t.c_str(), 1, PDB_TYPE_PHB_LIST), 0);
            int32_t h = 0;
            ASSERT_EQ(PDB_Open(&h, t.c_str(), PDB_TYPE_PHB_LIST), 0);
            for (const Row& r : {Row{"Anna", "0301"}, Row{"Bert", "0302"}}) {
                PHB_RECORD p = phb(r.name, r.number);
                ASSERT_EQ(PDB_PutRecordPHB(h, &p), 0);
            }
            ASSERT_EQ(PDB_FindNumberPHB(h, "0302"), 0);
            if (reopen)
                PDB_Close(h);
            writeFile(t, changed);
            if (reopen) {
                ASSERT_EQ(PDB_Open(&h, t.c_str(), PDB_TYPE_PHB_LIST), 0);
            }

            EXPECT_EQ(PDB_GetNumRecords(h, 1), int32_t(c.after.size()));
            std::set<std::string> numbers;
            for (size_t i = 0; i < c.after.size(); ++i) {
                const Row& r = c.after[i];
                numbers.insert(r.number);
                ASSERT_EQ(PDB_FindNumberPHB(h, r.number), 0) << r.number;
                PHB_RECORD got;
                ASSERT_EQ(PDB_GetRecordPHB(h, &got), 0);
                EXPECT_EQ(STR(got.NAME), r.name);
                // Keys from 2 on, in the order the other copy wrote them.
                ASSERT_EQ(PDB_FindIndexPHB(h, double(i + 2)), 0);
                ASSERT_EQ(PDB_GetRecordPHB(h, &got), 0);
                EXPECT_EQ(STR(got.NAME), r.name);
            }
            if (!numbers.count("0302")) {
                EXPECT_EQ(PDB_FindNumberPHB(h, "0302"), 114);
            }
            int walked = 0;
            for (int32_t rc = PDB_GetFirstRecord(h); rc == 0; rc = PDB_GetNextRecord(h))
                ++walked;
            EXPECT_EQ(walked, int32_t(c.after.size()));
            PDB_Close(h);
            // The list saved now is the changed table's: the next open
            // names the same records.
            ASSERT_EQ(PDB_Open(&h, t.c_str(), PDB_TYPE_PHB_LIST), 0);
            for (const Row& r : c.after) {
                ASSERT_EQ(PDB_FindNumberPHB(h, r.number), 0);
                PHB_RECORD got;
                ASSERT_EQ(PDB_GetRecordPHB(h, &got), 0);
                EXPECT_EQ(STR(got.NAME), r.name);
            }
            PDB_Close(h);
            EXPECT_EQ(python(R"(
import sys
from dbfread import DBF
for r in DBF(sys.argv[1]):
    print(r['NAME'])
)",
                             {t}),
                      [&] {
                          std::string want;
                          for (const Row& r : c.after)
                              want += std::string(r.name) + "\n";
                          return want;
                      }());
        }
    }
}
