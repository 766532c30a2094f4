// A table follows what another program writes to its file without a look
// at the file per lookup: the kernel's change notices tell it, and where
// they cannot (a write through a shared mapping, a child process that forked
// from the watching one), the file is looked at all the same.
#include "support.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <fcntl.h>
#include <functional>
#include <sys/mman.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace tabtest;

namespace {

class TabstoreFollow : public TableTest {
protected:
    // The bytes of a book holding one entry per number, as another copy of
    // the program writes it.
    std::vector<uint8_t> bookOf(const std::vector<const char*>& numbers)
    {
        const std::string other = file("other.dbf");
        int32_t h = 0;
        EXPECT_EQ(PDB_Create(other.c_str(), 1, PDB_TYPE_PHB_LIST), 0);
        EXPECT_EQ(PDB_Open(&h, other.c_str(), PDB_TYPE_PHB_LIST), 0);
        for (const char* n : numbers) {
            PHB_RECORD p = phb("Entry", n);
            EXPECT_EQ(PDB_PutRecordPHB(h, &p), 0);
        }
        PDB_Close(h);
        return readFile(other);
    }

    int32_t openBook(const std::string& table, const std::vector<const char*>& numbers)
    {
        EXPECT_EQ(PDB_Create(table.c_str(), 1, PDB_TYPE_PHB_LIST), 0);
        int32_t h = 0;
        EXPECT_EQ(PDB_Open(&h, table.c_str(), PDB_TYPE_PHB_LIST), 0);
        for (const char* n : numbers) {
            PHB_RECORD p = phb("Entry", n);
            EXPECT_EQ(PDB_PutRecordPHB(h, &p), 0);
        }
        return h;
    }

    // Written over in place by another process, as `cp` does it.
    void copyOver(const std::string& table, const std::vector<uint8_t>& bytes)
    {
        const std::string from = file("copy.dbf");
        writeFile(from, bytes);
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            execl("/bin/cp", "cp", from.c_str(), table.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }

    static bool within(std::chrono::milliseconds bound, const std::function<bool()>& done)
    {
        const auto until = std::chrono::steady_clock::now() + bound;
        while (!done()) {
            if (std::chrono::steady_clock::now() > until)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return true;
    }
};

} // namespace

// Once the notices are taken, the next lookup answers for a copy written
// over the book in place; and it does within moments without being asked to,
// also for the second of two handles on the file after the first closed.
TEST_F(TabstoreFollow, ACopyWrittenOverInPlaceIsFollowedByItsNotice)
{
    const std::string t = file("b.dbf");
    const int32_t first = openBook(t, {"0301", "0302"});
    int32_t second = 0;
    ASSERT_EQ(PDB_Open(&second, t.c_str(), PDB_TYPE_PHB_LIST), 0);
    for (const int32_t h : {first, second}) {
        ASSERT_EQ(PDB_FindNumberPHB(h, "0302"), 0);
        ASSERT_EQ(PDB_FindNumberPHB(h, "0303"), 114);
    }

    copyOver(t, bookOf({"0301", "0303"}));
    EXPECT_EQ(PDB_FollowChanges(), 0);
    for (const int32_t h : {first, second}) {
        EXPECT_EQ(PDB_FindNumberPHB(h, "0303"), 0);
        EXPECT_EQ(PDB_FindNumberPHB(h, "0302"), 114);
    }

    // The first handle's end leaves the second one's watch of the file.
    PDB_Close(first);
    copyOver(t, bookOf({"0301", "0304"}));
    EXPECT_EQ(PDB_FollowChanges(), 0);
    EXPECT_EQ(PDB_FindNumberPHB(second, "0304"), 0);

    copyOver(t, bookOf({"0306", "0305"}));
    EXPECT_TRUE(within(std::chrono::seconds(5), [&] { return PDB_FindNumberPHB(second, "0305") == 0; }));
    EXPECT_EQ(PDB_FindNumberPHB(second, "0304"), 114);
}

// A record changed through a shared mapping gives the kernel no change
// notice, only new times: the lookup looks at its file again within about a
// second and answers for it. So also for a book opened again after every
// table was closed, while the notice thread waited without a watch.
TEST_F(TabstoreFollow, AChangeWithoutANoticeIsFollowedWithinMoments)
{
    for (const bool reopened : {false, true}) {
        SCOPED_TRACE(reopened ? "opened again" : "first open");
        const std::string t = file(reopened ? "again.dbf" : "b.dbf");
        int32_t h = openBook(t, {"0301"});
        if (reopened) {
            PDB_Close(h);
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            ASSERT_EQ(PDB_Open(&h, t.c_str(), PDB_TYPE_PHB_LIST), 0);
        }
        // The notices of its own writes are taken, and the lookup after them
        // found the file as it left it: nothing more is told of it.
        PDB_FollowChanges();
        ASSERT_EQ(PDB_FindNumberPHB(h, "0301"), 0);

        const int fd = ::open(t.c_str(), O_RDWR);
        ASSERT_GE(fd, 0);
        const std::vector<uint8_t> bytes = readFile(t);
        void* map = ::mmap(nullptr, bytes.size(), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        ASSERT_NE(map, MAP_FAILED);
        auto* at = static_cast<char*>(map);
        char* number = static_cast<char*>(memmem(at, bytes.size(), "0301", 4));
        ASSERT_NE(number, nullptr);
        number[3] = '9';
        ASSERT_EQ(::msync(map, bytes.size(), MS_SYNC), 0);
        ::munmap(map, bytes.size());
        ::close(fd);

        EXPECT_TRUE(within(std::chrono::seconds(5), [&] { return PDB_FindNumberPHB(h, "0309") == 0; }));
        EXPECT_EQ(PDB_FindNumberPHB(h, "0301"), 114);
        PDB_Close(h);
    }
}

// The thread that reads the notices stays while no table is open (a
// program opens and closes its books all day), and ends with PDB_Exit:
// after it nothing of the library runs, and the library may be unloaded.
TEST_F(TabstoreFollow, TheNoticeThreadStaysUntilTheLibrarysExit)
{
    const auto threads = [] {
        return std::distance(std::filesystem::directory_iterator("/proc/self/task"),
                             std::filesystem::directory_iterator{});
    };
    PDB_Exit();
    const auto before = threads();
    const int32_t h = openBook(file("b.dbf"), {"0301"});
    EXPECT_EQ(threads(), before + 1);
    PDB_Close(h);
    const int32_t again = openBook(file("c.dbf"), {"0302"});
    PDB_Close(again);
    EXPECT_EQ(threads(), before + 1);
    PDB_Exit();
    // A joined thread leaves the task list a moment after.
    EXPECT_TRUE(within(std::chrono::seconds(5), [&] { return threads() == before; }));
}

// A child that forked from the watching process, and never ran the thread
// that reads the notices, looks at its file for every lookup: it answers for
// a change made just before, and ends without waiting on its parent's watch.
TEST_F(TabstoreFollow, AForkedChildLooksAtItsFileEveryTime)
{
    const std::string t = file("b.dbf");
    const int32_t h = openBook(t, {"0301"});
    ASSERT_EQ(PDB_FindNumberPHB(h, "0301"), 0);
    const std::vector<uint8_t> changed = bookOf({"0307"});

    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        writeFile(t, changed);
        const bool followed = PDB_FindNumberPHB(h, "0307") == 0 && PDB_FindNumberPHB(h, "0301") == 114;
        PDB_Close(h);
        _exit(followed ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

// The record a lookup landed on is kept for the next lookup of the number,
// but not past a write of this process: another handle's change of the
// entry is read at once, before the kernel's notice of it is taken.
TEST_F(TabstoreFollow, ALandedRecordIsReadAgainAfterAWriteOfThisProcess)
{
    const std::string t = file("b.dbf");
    const int32_t writer = openBook(t, {"0301"});
    int32_t reader = 0;
    ASSERT_EQ(PDB_Open(&reader, t.c_str(), PDB_TYPE_PHB_LIST), 0);
    PHB_RECORD got;
    for (int round = 0; round < 2; ++round) {
        ASSERT_EQ(PDB_FindNumberPHB(reader, "0301"), 0);
        ASSERT_EQ(PDB_GetRecordPHB(reader, &got), 0);
        EXPECT_EQ(STR(got.NAME), "Entry");
    }
    ASSERT_EQ(PDB_FindNumberPHB(writer, "0301"), 0);
    PHB_RECORD changed;
    ASSERT_EQ(PDB_GetRecordPHB(writer, &changed), 0);
    SET(changed.NAME, "Changed");
    ASSERT_EQ(PDB_PutRecordPHB(writer, &changed), 0);

    ASSERT_EQ(PDB_FindNumberPHB(reader, "0301"), 0);
    ASSERT_EQ(PDB_GetRecordPHB(reader, &got), 0);
    EXPECT_EQ(STR(got.NAME), "Changed");
}

// A second handle on the file in this process (two books on one table)
// finds the entry the first one just added, at once: a write of this process
// is followed without waiting for its notice.
TEST_F(TabstoreFollow, AnEntryAnotherHandleAddedIsFoundAtOnce)
{
    const std::string t = file("b.dbf");
    const int32_t writer = openBook(t, {"0301"});
    int32_t reader = 0;
    ASSERT_EQ(PDB_Open(&reader, t.c_str(), PDB_TYPE_PHB_LIST), 0);
    PDB_FollowChanges();
    ASSERT_EQ(PDB_FindNumberPHB(reader, "0302"), 114);
    for (const char* n : {"0302", "0303", "0304"}) {
        PHB_RECORD p = phb("Added", n);
        ASSERT_EQ(PDB_PutRecordPHB(writer, &p), 0);
        EXPECT_EQ(PDB_FindNumberPHB(reader, n), 0) << n;
    }
}

// A book opened for a lookup and closed again, then changed by another
// program while no handle had it open: the next open reads it as it is now.
// Its numbers are those of the new file, and the next key lies one above the
// highest the new file holds (the lowest free one where that does not fit),
// not above the keys the book held before. Removed side files are made anew.
TEST_F(TabstoreFollow, ABookChangedWhileClosedIsReadAsItIsNowAtItsNextOpen)
{
    struct Key {
        double key;
        const char* number;
    };
    enum class Change { kCopy, kRename, kRemoveIndex, kRemoveList };
    struct Case {
        const char* what;
        Change change;
        std::vector<Key> now; // empty: the table stays as it was
        double nextKey;
    };
    const std::vector<Key> before = {{2, "0301"}, {3, "0302"}, {4, "0303"}};
    const std::vector<Case> cases = {
        {"a copy of as many records, one number changed", Change::kCopy, {{2, "0301"}, {3, "0312"}, {4, "0303"}}, 5},
        {"a longer copy whose highest key is not last",
         Change::kCopy,
         {{2, "0301"}, {60, "0302"}, {3, "0313"}, {7, "0314"}},
         61},
        {"another table moved into its place", Change::kRename, {{2, "0321"}, {9, "0322"}}, 10},
        {"a copy with a key at the top of the field", Change::kCopy, {{999999999, "0331"}, {2, "0332"}}, 1},
        {"its key index removed", Change::kRemoveIndex, {}, 5},
        {"its number list removed", Change::kRemoveList, {}, 5},
    };
    // A book's bytes with the given keys and numbers, records in that order.
    const auto bookOfKeys = [&](const std::vector<Key>& rows) {
        std::vector<const char*> numbers;
        for (const Key& r : rows)
            numbers.push_back(r.number);
        std::vector<uint8_t> bytes = bookOf(numbers);
        const size_t headerLength = bytes[8] | size_t(bytes[9]) << 8;
        const size_t recordLength = bytes[10] | size_t(bytes[11]) << 8;
        for (size_t i = 0; i < rows.size(); ++i) {
            char key[16];
            std::snprintf(key, sizeof key, "%9.0f", rows[i].key);
            std::memcpy(bytes.data() + headerLength + i * recordLength + 1, key, 9);
        }
        return bytes;
    };
    const auto keysOf = [](int32_t h) {
        std::vector<double> keys;
        for (int32_t rc = PDB_GetFirstRecord(h); rc == 0; rc = PDB_GetNextRecord(h))
            keys.push_back(PDB_GetDoubleField(h, PDB_PHB_INDEX));
        return keys;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string t = file("b.dbf");
        writeFile(t, bookOfKeys(before));
        // Opened, asked and closed as the program does with a book it does
        // not keep open: the first close writes the side files, each later
        // open finds them as the close before left them.
        for (int round = 0; round < 3; ++round) {
            int32_t h = 0;
            ASSERT_EQ(PDB_Open(&h, t.c_str(), PDB_TYPE_PHB_LIST), 0);
            ASSERT_EQ(PDB_FindNumberPHB(h, "0302"), 0);
            PDB_Close(h);
        }
        // Some file systems keep times only to the tick: the change comes
        // in a later one.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        const std::string base = file("b");
        switch (c.change) {
        case Change::kCopy:
            copyOver(t, bookOfKeys(c.now));
            break;
        case Change::kRename:
            writeFile(file("moved.dbf"), bookOfKeys(c.now));
            ASSERT_EQ(::rename(file("moved.dbf").c_str(), t.c_str()), 0);
            break;
        case Change::kRemoveIndex:
            ASSERT_EQ(::unlink((base + "i0.ndx").c_str()), 0);
            break;
        case Change::kRemoveList:
            ASSERT_EQ(::unlink((base + "i1.nde").c_str()), 0);
            break;
        }
        const std::vector<Key>& rows = c.now.empty() ? before : c.now;

        int32_t h = 0;
        ASSERT_EQ(PDB_Open(&h, t.c_str(), PDB_TYPE_PHB_LIST), 0);
        for (const Key& r : rows) {
            EXPECT_EQ(PDB_FindNumberPHB(h, r.number), 0) << r.number;
            EXPECT_EQ(PDB_FindIndexPHB(h, r.key), 0) << r.key;
        }
        for (const Key& gone : before) {
            const bool held = std::any_of(rows.begin(), rows.end(),
                                          [&](const Key& r) { return std::strcmp(r.number, gone.number) == 0; });
            if (!held) {
                EXPECT_EQ(PDB_FindNumberPHB(h, gone.number), 114) << gone.number;
            }
        }
        PHB_RECORD added = phb("Added", "0399");
        ASSERT_EQ(PDB_PutRecordPHB(h, &added), 0);
        EXPECT_EQ(added.INDEX, c.nextKey);
        EXPECT_EQ(PDB_FindNumberPHB(h, "0399"), 0);
        std::vector<double> keys = keysOf(h);
        std::sort(keys.begin(), keys.end());
        EXPECT_EQ(std::adjacent_find(keys.begin(), keys.end()), keys.end()) << "a key given twice";
        PDB_Close(h);
        for (const char* side : {"i0.ndx", "i1.nde"})
            ::unlink((base + side).c_str());
    }
}
