// What a crash leaves: a child process is ended before each file change a
// call makes, in turn, and the files are then opened and searched.
#include "support.h"

#include <algorithm>
#include <functional>
#include <map>
#include <sys/wait.h>
#include <unistd.h>

#include "fileio.h"

using namespace tabtest;

namespace {

int g_changesLeft = 0;

constexpr int kEndedAtThePoint = 9;
constexpr int kRanThrough = 0;

// Runs `work` in a child that ends itself (as a kill would: nothing more is
// written, nothing closed) right before its n-th file change. Returns
// kEndedAtThePoint, kRanThrough, or another exit code for a failure.
int crashAt(int n, const std::function<int()>& work)
{
    const pid_t child = fork();
    if (child < 0)
        return -1;
    if (child == 0) {
        alarm(60);
        g_changesLeft = n;
        tabstore::g_beforeFileChange = [] {
            if (--g_changesLeft == 0)
                _exit(kEndedAtThePoint);
        };
        const int rc = work();
        _exit(rc == 0 ? kRanThrough : 100 + rc % 100);
    }
    int st = 0;
    if (waitpid(child, &st, 0) != child || !WIFEXITED(st))
        return -2;
    return WEXITSTATUS(st);
}

// The files of a table, to put back before each run.
using Files = std::map<std::string, std::vector<uint8_t>>;

Files snapshot(const TempDir& dir, const std::vector<std::string>& names)
{
    Files out;
    for (const auto& n : names)
        if (exists(dir.file(n)))
            out[n] = readFile(dir.file(n));
    return out;
}

void restore(const TempDir& dir, const std::vector<std::string>& names, const Files& files)
{
    for (const auto& n : names) {
        unlink(dir.file(n).c_str());
        auto it = files.find(n);
        if (it != files.end())
            writeFile(dir.file(n), it->second);
    }
}

// Runs `work` from the files `before` once for each file change it makes,
// ended right before that change, and finally once through; after each run
// `check(how)` looks at what was left. Expects more than `minPoints` runs: a
// crash point that is never met would leave its state untried.
void crashAtEveryPoint(const TempDir& dir, const std::vector<std::string>& names, const Files& before, int minPoints,
                       const std::function<int()>& work, const std::function<void(int how)>& check)
{
    int n = 1;
    for (;; ++n) {
        ASSERT_LT(n, 100);
        restore(dir, names, before);
        const int how = crashAt(n, work);
        ASSERT_TRUE(how == kEndedAtThePoint || how == kRanThrough) << "at change " << n << ": " << how;
        SCOPED_TRACE("ended before change " + std::to_string(n));
        check(how);
        if (::testing::Test::HasFatalFailure())
            return;
        if (how == kRanThrough)
            break;
    }
    EXPECT_GT(n, minPoints);
}

} // namespace

class TabstoreCrash : public TableTest { };

TEST_F(TabstoreCrash, ChangedNumberIsFoundAfterACrashAtAnyPoint)
{
    // A type-4 book; one row's number changes from 111 to 222, and another
    // row is appended. A crash at any point leaves a book whose lookups agree
    // with its table: its list and index are rebuilt when they may be stale.
    const std::string t = file("book.dbf");
    const std::vector<std::string> names = {"book.dbf", "booki0.ndx", "booki1.nde"};
    ASSERT_EQ(PDB_Create(t.c_str(), 0, PDB_TYPE_PHB_LIST), 0);
    int32_t h = 0;
    ASSERT_EQ(PDB_Open(&h, t.c_str(), PDB_TYPE_PHB_LIST), 0);
    PHB_RECORD a = phb("a", "111"), b = phb("b", "333");
    ASSERT_EQ(PDB_PutRecordPHB(h, &a), 0);
    ASSERT_EQ(PDB_PutRecordPHB(h, &b), 0);
    PDB_Close(h);
    const auto clean = snapshot(dir, names);

    // The marks, the record, the count: several points are met.
    const auto change = [&] {
        PDB_Init();
        int32_t ch = 0;
        if (PDB_Open(&ch, t.c_str(), PDB_TYPE_PHB_LIST) != 0)
            return 1;
        PHB_RECORD changed = phb("a", "222");
        changed.INDEX = 2;
        if (PDB_PutRecordPHB(ch, &changed) != 0)
            return 2;
        PHB_RECORD added = phb("c", "444");
        return PDB_PutRecordPHB(ch, &added) != 0 ? 3 : 0;
    };
    crashAtEveryPoint(dir, names, clean, 3, change, [&](int) {
        ASSERT_EQ(PDB_Open(&h, t.c_str(), PDB_TYPE_PHB_LIST), 0);
        ASSERT_EQ(PDB_GetRecord(h, 1), 0);
        PHB_RECORD row;
        ASSERT_EQ(PDB_GetRecordPHB(h, &row), 0);
        const std::string held = STR(row.NUMMER1);
        ASSERT_TRUE(held == "111" || held == "222") << held;
        EXPECT_EQ(PDB_FindNumberPHB(h, held.c_str()), 0);
        EXPECT_EQ(PDB_GetCurRecNo(h), 1);
        EXPECT_EQ(PDB_FindNumberPHB(h, held == "111" ? "222" : "111"), 114);
        EXPECT_EQ(PDB_FindNumberPHB(h, "333"), 0);
        const bool appended = PDB_GetNumRecords(h, 1) == 3;
        EXPECT_EQ(PDB_FindNumberPHB(h, "444"), appended ? 0 : 114);
        EXPECT_EQ(PDB_FindIndexPHB(h, 4), appended ? 0 : 114);
        EXPECT_EQ(PDB_FindIndexPHB(h, 2), 0);
        EXPECT_EQ(PDB_GetCurRecNo(h), 1);
        PDB_Close(h);
    });
}

TEST_F(TabstoreCrash, DateWalkFindsEveryCallAfterACrashAtAnyPoint)
{
    // A call's DT changes (the key of the date index) and a call is added.
    const std::string t = file("log.dbf");
    const std::vector<std::string> names = {"log.dbf", "logi0.ndx"};
    ASSERT_EQ(PDB_Create(t.c_str(), 0, PDB_TYPE_EZG), 0);
    int32_t h = 0;
    ASSERT_EQ(PDB_Open(&h, t.c_str(), PDB_TYPE_EZG), 0);
    for (double dt : {100.0, 200.0, 300.0}) {
        EZG_RECORD r = ezg(dt, int32_t(dt), "1");
        ASSERT_EQ(PDB_PutRecordEZG(h, &r), 0);
    }
    PDB_Close(h);
    const auto clean = snapshot(dir, names);

    const auto change = [&] {
        PDB_Init();
        int32_t ch = 0;
        if (PDB_Open(&ch, t.c_str(), PDB_TYPE_EZG) != 0)
            return 1;
        EZG_RECORD moved = ezg(250, 250, "1");
        if (PDB_UpdateRecordEZG(ch, &moved, 1) != 0)
            return 2;
        EZG_RECORD added = ezg(150, 150, "1");
        return PDB_PutRecordEZG(ch, &added) != 0 ? 3 : 0;
    };
    crashAtEveryPoint(dir, names, clean, 2, change, [&](int) {
        ASSERT_EQ(PDB_Open(&h, t.c_str(), PDB_TYPE_EZG), 0);
        // What the table holds, in DT order...
        std::vector<double> held;
        for (int32_t r = 1; r <= PDB_GetNumRecords(h, 1); ++r) {
            ASSERT_EQ(PDB_GetRecord(h, r), 0);
            held.push_back(PDB_GetDoubleField(h, PDB_EZG_DT));
        }
        std::sort(held.begin(), held.end());
        // ...is what the walk over a range holding all of them returns.
        std::vector<double> walked;
        for (int32_t rc = PDB_FindDateEZG(h, 0, 1000); rc == 0; rc = PDB_FindNextDateEZG(h, 0, 1000))
            walked.push_back(PDB_GetDoubleField(h, PDB_EZG_DT));
        EXPECT_EQ(walked, held);
        // A narrow range around the moved call finds it where it is now.
        const bool moved = std::find(held.begin(), held.end(), 250.0) != held.end();
        EXPECT_EQ(PDB_FindDateEZG(h, 240, 260), moved ? 0 : -1);
        PDB_Close(h);
    });
}

TEST_F(TabstoreCrash, CreateLeavesNoTableOrAWholeOne)
{
    // A crash at any point of a create leaves either no table, which the
    // program then creates, or a whole one it opens: never a cut table that
    // every later open (108) and create (103) refuses.
    struct Case {
        const char* what;
        int type;
        bool overwrite; // over an old table holding rows
    };
    const Case cases[] = {
        {"new call log", PDB_TYPE_EZG, false},
        {"new phonebook", PDB_TYPE_PHB_LIST, false},
        {"call log over an old one", PDB_TYPE_EZG, true},
        {"phonebook over an old one", PDB_TYPE_PHB_LIST, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string t = file("t.dbf");
        const std::vector<std::string> names = {"t.dbf", "ti0.ndx", "ti1.nde"};
        restore(dir, names, {});
        if (c.overwrite) {
            ASSERT_EQ(PDB_Create(t.c_str(), 0, c.type), 0);
            int32_t h = 0;
            ASSERT_EQ(PDB_Open(&h, t.c_str(), c.type), 0);
            for (int i = 0; i < 3; ++i) {
                EZG_RECORD e = ezg(100 + i, 100, "1");
                PHB_RECORD p = phb("old", ("0" + std::to_string(i)).c_str());
                ASSERT_EQ(c.type == PDB_TYPE_EZG ? PDB_PutRecordEZG(h, &e) : PDB_PutRecordPHB(h, &p), 0);
            }
            PDB_Close(h);
        }
        const auto before = snapshot(dir, names);

        const auto create = [&] { return PDB_Create(t.c_str(), c.overwrite, c.type); };
        crashAtEveryPoint(dir, names, before, 2, create, [&](int how) {
            int32_t h = 0;
            const int32_t opened = PDB_Open(&h, t.c_str(), c.type);
            ASSERT_TRUE(opened == 0 || opened == 104) << "open gives " << opened;
            if (opened == 104) {
                // No table: the program creates it and goes on.
                ASSERT_FALSE(c.overwrite);
                ASSERT_NE(how, kRanThrough);
                ASSERT_EQ(PDB_Create(t.c_str(), 0, c.type), 0);
                ASSERT_EQ(PDB_Open(&h, t.c_str(), c.type), 0);
            }
            const int32_t rows = PDB_GetNumRecords(h, 1);
            // The old table whole, or the new one empty.
            ASSERT_TRUE(rows == 0 || (c.overwrite && rows == 3)) << rows;
            if (how == kRanThrough) {
                EXPECT_EQ(rows, 0);
            }
            // Lookups agree with the rows.
            if (c.type == PDB_TYPE_EZG) {
                EXPECT_EQ(PDB_FindDateEZG(h, 101, 101), rows ? 0 : -2);
            } else {
                EXPECT_EQ(PDB_FindNumberPHB(h, "01"), rows ? 0 : 114);
                EXPECT_EQ(PDB_FindIndexPHB(h, 3), rows ? 0 : 114);
            }
            // And the table takes new rows.
            EZG_RECORD e = ezg(500, 500, "1");
            PHB_RECORD p = phb("new", "0500");
            ASSERT_EQ(c.type == PDB_TYPE_EZG ? PDB_PutRecordEZG(h, &e) : PDB_PutRecordPHB(h, &p), 0);
            EXPECT_EQ(c.type == PDB_TYPE_EZG ? PDB_FindDateEZG(h, 500, 500) : PDB_FindNumberPHB(h, "0500"), 0);
            PDB_Close(h);
        });
    }
    // No table file is left beside the table: leftovers of a create carry
    // no table extension.
    EXPECT_EQ(python(R"(
import glob, sys
print(sorted(p[len(sys.argv[1]) + 1:] for p in glob.glob(sys.argv[1] + '/*.dbf')))
)",
                     {dir.path()}),
              "['t.dbf']\n");
}
