// The call log's date walk answers for the file there now: another program
// may write a copy over the open table in place (cp), or over the table and
// its index while the program is not running, and the DT index built from
// the file before must not answer for it.
#include "support.h"

#include <chrono>
#include <cstdio>
#include <sys/stat.h>
#include <thread>

using namespace tabtest;

namespace {

struct Call {
    double dt;
    const char* number;
};

class DateFollow : public TableTest {
protected:
    // A call log of these calls, in this record order, as its bytes.
    std::vector<uint8_t> logOf(const std::vector<Call>& calls)
    {
        const std::string t = file("other.dbf");
        EXPECT_EQ(PDB_Create(t.c_str(), 1, PDB_TYPE_EZG), 0);
        int32_t h = 0;
        EXPECT_EQ(PDB_Open(&h, t.c_str(), PDB_TYPE_EZG), 0);
        for (const Call& c : calls) {
            EZG_RECORD r = ezg(c.dt, int32_t(c.dt), c.number);
            EXPECT_EQ(PDB_PutRecordEZG(h, &r), 0);
        }
        PDB_Close(h);
        return readFile(t);
    }

    // The numbers the walk over [from, to] gives, in its order, with the
    // code it ended on.
    static std::string walk(int32_t h, double from, double to)
    {
        std::string out;
        int32_t rc = PDB_FindDateEZG(h, from, to);
        for (; rc == 0; rc = PDB_FindNextDateEZG(h, from, to)) {
            EZG_RECORD r;
            EXPECT_EQ(PDB_GetRecordEZG(h, &r), 0);
            out += STR(r.RUFNUMMER) + "@" + std::to_string(PDB_GetCurRecNo(h)) + " ";
        }
        return out + "end " + std::to_string(rc);
    }

    // A program writing a few milliseconds after the last write: the file's
    // times then differ from those this handle left, as they do for a user's
    // copy.
    static void later() { std::this_thread::sleep_for(std::chrono::milliseconds(30)); }
};

TEST_F(DateFollow, AWalkReadsTheCallLogWrittenOverInPlace)
{
    const std::vector<Call> listed = {{100.25, "1"}, {101.25, "2"}, {102.25, "3"}};
    struct Case {
        const char* name;
        std::vector<Call> put; // the copy written over the table
        double from, to;
        std::string walked; // numbers @ record numbers
    };
    const Case cases[] = {
        {"the same count, the calls swapped", {{102.25, "3"}, {100.25, "1"}, {101.25, "2"}}, 99, 100.5, "1@2 end -1"},
        {"the same count, one call replaced",
         {{100.25, "1"}, {104.5, "9"}, {102.25, "3"}},
         99,
         105,
         "1@1 3@3 9@2 end 100"},
        {"more calls",
         {{100.25, "1"}, {101.25, "2"}, {102.25, "3"}, {101.5, "4"}, {99.5, "5"}},
         99,
         103,
         "5@5 1@1 2@2 4@4 3@3 end 100"},
        // The store cannot read a file whose last record is cut: it says so,
        // and its caller opens the file again.
        {"cut inside a record", {}, 99, 103, "end -5"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<uint8_t> put = c.put.empty() ? std::vector<uint8_t>() : logOf(c.put);
        const std::string t = file("log.dbf");
        std::remove(file("logi0.ndx").c_str());
        std::vector<uint8_t> bytes = logOf(listed);
        writeFile(t, bytes);
        int32_t h = 0;
        ASSERT_EQ(PDB_Open(&h, t.c_str(), PDB_TYPE_EZG), 0);
        EXPECT_EQ(walk(h, 99, 103), "1@1 2@2 3@3 end 100");
        later();
        if (put.empty())
            bytes.resize(bytes.size() - 40);
        writeFile(t, put.empty() ? bytes : put);
        EXPECT_EQ(walk(h, c.from, c.to), c.walked);
        PDB_Close(h);
    }
}

// Written over at once after the handle's own write, maybe within the same
// tick of the file system's clock, so that the file's times need not tell:
// each record the index names is checked against its key, and an index
// that names another call is rebuilt before the walk goes on.
TEST_F(DateFollow, ACopyWrittenOverAtOnceIsReadAsItIs)
{
    const std::string t = file("log.dbf");
    writeFile(t, logOf({{100.25, "1"}, {101.25, "2"}}));
    const std::vector<uint8_t> swapped = logOf({{102.25, "3"}, {101.25, "2"}, {100.25, "1"}});
    int32_t h = 0;
    ASSERT_EQ(PDB_Open(&h, t.c_str(), PDB_TYPE_EZG), 0);
    EZG_RECORD r = ezg(102.25, 102, "3");
    ASSERT_EQ(PDB_PutRecordEZG(h, &r), 0);
    writeFile(t, swapped);
    EXPECT_EQ(walk(h, 99, 101.5), "1@3 2@2 end -1");
    EXPECT_EQ(walk(h, 102, 103), "3@1 end 100");
    PDB_Close(h);
}

// At an open, a saved index that holds as many keys as the table has
// records but was written before the table last changed (a backup copied
// over the table while the program was not running, or put in its place by
// mv) is rebuilt; one saved after the table's last change is used as it is.
TEST_F(DateFollow, ASavedIndexOlderThanItsTableIsRebuiltAtTheOpen)
{
    const std::string t = file("log.dbf");
    const std::vector<uint8_t> swapped = logOf({{102.25, "3"}, {100.25, "1"}, {101.25, "2"}});
    for (const bool byRename : {false, true}) {
        SCOPED_TRACE(byRename ? "put in place by mv" : "copied over");
        std::remove(file("logi0.ndx").c_str());
        writeFile(t, logOf({{100.25, "1"}, {101.25, "2"}, {102.25, "3"}}));
        int32_t h = 0;
        ASSERT_EQ(PDB_Open(&h, t.c_str(), PDB_TYPE_EZG), 0);
        EZG_RECORD r = ezg(103.5, 103, "4");
        ASSERT_EQ(PDB_PutRecordEZG(h, &r), 0);
        PDB_Close(h); // saves the index of four calls
        const std::vector<uint8_t> index = readFile(file("logi0.ndx"));
        struct stat saved;
        ASSERT_EQ(::stat(file("logi0.ndx").c_str(), &saved), 0);

        // Opened again as it was left: the saved index is used, not built
        // again.
        later();
        ASSERT_EQ(PDB_Open(&h, t.c_str(), PDB_TYPE_EZG), 0);
        EXPECT_EQ(walk(h, 99, 104), "1@1 2@2 3@3 4@4 end 100");
        PDB_Close(h);
        struct stat kept;
        ASSERT_EQ(::stat(file("logi0.ndx").c_str(), &kept), 0);
        EXPECT_EQ(kept.st_mtim.tv_sec, saved.st_mtim.tv_sec);
        EXPECT_EQ(kept.st_mtim.tv_nsec, saved.st_mtim.tv_nsec);

        later();
        std::vector<uint8_t> four = swapped;
        {
            // The swapped copy with a fourth call, as a backup holds it.
            writeFile(file("four.dbf"), swapped);
            int32_t o = 0;
            ASSERT_EQ(PDB_Open(&o, file("four.dbf").c_str(), PDB_TYPE_EZG), 0);
            EZG_RECORD r4 = ezg(103.5, 103, "4");
            ASSERT_EQ(PDB_PutRecordEZG(o, &r4), 0);
            PDB_Close(o);
            four = readFile(file("four.dbf"));
        }
        later();
        if (byRename) {
            writeFile(file("back.dbf"), four);
            ASSERT_EQ(std::rename(file("back.dbf").c_str(), t.c_str()), 0);
        } else {
            writeFile(t, four);
        }
        ASSERT_EQ(readFile(file("logi0.ndx")), index);
        ASSERT_EQ(PDB_Open(&h, t.c_str(), PDB_TYPE_EZG), 0);
        EXPECT_EQ(walk(h, 99, 100.5), "1@2 end -1");
        EXPECT_EQ(walk(h, 99, 104), "1@2 2@3 3@1 4@4 end 100");
        PDB_Close(h);
    }
}

} // namespace
