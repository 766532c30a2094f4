// Every export answers with a code when memory runs out: the program calls
// the library from C, so an exception leaving it would end the program.
#include "support.h"

#include <cstdlib>
#include <functional>
#include <new>

using namespace tabtest;

namespace {
// This flag is set only around the one call under test. While it is true, every operator new in
// this process throws.
bool g_failAllocations = false;
}

// Allocations in this test program fail while g_failAllocations is set; the
// library's code is linked in, so it meets the failures too.
void* operator new(std::size_t n)
{
    // Throwing before malloc is reached imitates exhaustion without touching the heap.
    if (g_failAllocations)
        throw std::bad_alloc();
    // A zero-size request becomes one byte: operator new must return a distinct non-null pointer
    // even for size zero, and malloc(0) may return null.
    if (void* p = std::malloc(n ? n : 1))
        return p;
    throw std::bad_alloc();
}
// The replacement pair below matches; the compiler cannot tell.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void* p) noexcept { std::free(p); }
// The sized form frees with std::free as well, so both delete forms pair with the malloc in
// operator new.
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
#pragma GCC diagnostic pop

class TabstoreNoMemory : public TableTest { };

TEST_F(TabstoreNoMemory, EveryExportAnswersWithACode)
{
    const std::string book = file("book.dbf"), log = file("log.dbf");
    ASSERT_EQ(PDB_Create(book.c_str(), 0, PDB_TYPE_PHB_LIST), 0);
    ASSERT_EQ(PDB_Create(log.c_str(), 0, PDB_TYPE_EZG), 0);
    int32_t b = 0, l = 0, x = 0;
    ASSERT_EQ(PDB_Open(&b, book.c_str(), PDB_TYPE_PHB_LIST), 0);
    ASSERT_EQ(PDB_Open(&l, log.c_str(), PDB_TYPE_EZG), 0);
    // Three rows per table give records 1 to 3, which the calls below address by number. The
    // phonebook numbers are "00", "01" and "02", and the log rows have DT 100, 101 and 102.
    for (int i = 0; i < 3; ++i) {
        PHB_RECORD p = phb("Meier", ("0" + std::to_string(i)).c_str());
        ASSERT_EQ(PDB_PutRecordPHB(b, &p), 0);
        EZG_RECORD e = ezg(100 + i, 100, "1");
        ASSERT_EQ(PDB_PutRecordEZG(l, &e), 0);
    }
    PDB_Close(b);
    PDB_Close(l);

    const std::string other = file("other.dbf"); // the test itself allocates nothing under failure
    PHB_RECORD p = phb("new", "0777");
    EZG_RECORD e = ezg(200, 200, "2");
    char buf[300];
    const struct {
        const char* name;
        // Each std::function is built here, before allocations start failing, so the test's own
        // code meets no failure.
        std::function<void()> call;
    } calls[] = {
        {"Create", [&] { PDB_Create(other.c_str(), 1, PDB_TYPE_PHB_LIST); }},
        {"Open", [&] { PDB_Open(&x, book.c_str(), PDB_TYPE_PHB_LIST); }},
        {"OpenExtern", [&] { PDB_OpenExtern(&x, log.c_str()); }},
        {"PackDatabase", [&] { PDB_PackDatabase(other.c_str()); }},
        {"DumpHeader", [&] { PDB_DumpHeader(b); }},
        {"TranslateError", [&] { PDB_TranslateError(114, buf); }},
        {"PutRecordPHB", [&] { PDB_PutRecordPHB(b, &p); }},
        {"GetRecordPHB", [&] { PDB_GetRecordPHB(b, &p); }},
        {"PutRecordEZG",
         [&] {
             // INDEX is reset on every run for two reasons. A successful append writes a new INDEX
             // back into e, and PutRecordEZG refuses a non-zero INDEX with -2.
             e.INDEX = 0;
             PDB_PutRecordEZG(l, &e);
         }},
        {"UpdateRecordEZG", [&] { PDB_UpdateRecordEZG(l, &e, 1); }},
        {"GetRecordEZG", [&] { PDB_GetRecordEZG(l, &e); }},
        {"DeleteRecord", [&] { PDB_DeleteRecord(b); }},
        {"GetRecord", [&] { PDB_GetRecord(b, 1); }},
        {"PutRecord", [&] { PDB_PutRecord(b, 1); }},
        {"GetFirstRecord", [&] { PDB_GetFirstRecord(b); }},
        {"GetLastRecord", [&] { PDB_GetLastRecord(b); }},
        {"GetNextRecord", [&] { PDB_GetNextRecord(b); }},
        {"GetPrevRecord", [&] { PDB_GetPrevRecord(b); }},
        {"GetNumRecords", [&] { PDB_GetNumRecords(b, 0); }},
        {"GetCurRecNo", [&] { PDB_GetCurRecNo(b); }},
        {"RecordDeleted", [&] { PDB_RecordDeleted(b); }},
        {"FieldCount", [&] { PDB_FieldCount(b); }},
        {"GetField", [&] { PDB_GetField(b, 1, buf); }},
        {"GetDoubleField", [&] { PDB_GetDoubleField(l, PDB_EZG_DT); }},
        {"GetFieldLen", [&] { PDB_GetFieldLen(b, 1); }},
        {"GetFieldName", [&] { PDB_GetFieldName(b, 1, buf); }},
        {"GetFieldType", [&] { PDB_GetFieldType(b, 1); }},
        {"PutField", [&] { PDB_PutField(b, PDB_PHB_NAME, "Schulz"); }},
        {"PutDoubleField", [&] { PDB_PutDoubleField(l, PDB_EZG_NEW, 0); }},
        {"GETJulianDays", [&] { PDB_GETJulianDays(b, "19990101"); }},
        {"Find",
         [&] {
             char text[] = "meier";
             // The two flags start the scan at the first record and match names that begin with
             // the given text.
             PDB_Find(b, text, PDB_PHB_NAME, PDB_FIND_FROM_START | PDB_FIND_PREFIX);
         }},
        {"FindNumberPHB", [&] { PDB_FindNumberPHB(b, "01"); }},
        {"FindIndexPHB", [&] { PDB_FindIndexPHB(b, 3); }},
        {"FindIndexE", [&] { PDB_FindIndexE(b, 3); }},
        {"FindDateEZG", [&] { PDB_FindDateEZG(l, 100, 300); }},
        {"FindNextDateEZG", [&] { PDB_FindNextDateEZG(l, 100, 300); }},
        {"Close", [&] { PDB_Close(b); }},
        {"Exit", [&] { PDB_Exit(); }},
        {"Init", [&] { PDB_Init(); }},
    };
    // Each call gets its own Init to Exit cycle, so whatever one failed call leaves behind cannot
    // affect the next.
    for (const auto& c : calls) {
        // Each call on freshly opened tables, with a change pending.
        PDB_Init();
        ASSERT_EQ(PDB_Open(&b, book.c_str(), PDB_TYPE_PHB_LIST), 0) << c.name;
        ASSERT_EQ(PDB_Open(&l, log.c_str(), PDB_TYPE_EZG), 0) << c.name;
        // Record 2 is loaded and its ORT changed but not written. Every call that moves, closes or
        // exits then meets a pending change it must write while allocations fail.
        ASSERT_EQ(PDB_GetRecord(b, 2), 0);
        ASSERT_EQ(PDB_PutField(b, PDB_PHB_ORT, "Ulm"), 0);
        bool threw = false;
        // Failure is switched on only for the call itself. The checks and their messages, which
        // build strings, run with working allocation.
        g_failAllocations = true;
        try {
            c.call();
        } catch (...) {
            threw = true;
        }
        g_failAllocations = false;
        // Only the absence of an escaping exception is checked; return codes differ per call and
        // are not compared.
        EXPECT_FALSE(threw) << "PDB_" << c.name << " let an exception out";
        // Exit runs once allocations work again, so it releases whatever the failed call left
        // open.
        PDB_Exit();
    }
    // The files are still whole afterwards.
    ASSERT_EQ(PDB_Open(&b, book.c_str(), PDB_TYPE_PHB_LIST), 0);
    // "01" is the second row's number. Finding it shows that the table and its number list are
    // still readable after all the failed calls.
    EXPECT_EQ(PDB_FindNumberPHB(b, "01"), 0);
    ASSERT_EQ(PDB_Open(&l, log.c_str(), PDB_TYPE_EZG), 0);
    // DT 101 is the second log row, so the DT search still works on the log.
    EXPECT_EQ(PDB_FindDateEZG(l, 101, 101), 0);
}

TEST_F(TabstoreNoMemory, OpenWithoutMemoryGivesNoMemoryAndFreesTheHandle)
{
    const std::string book = file("book.dbf");
    ASSERT_EQ(PDB_Create(book.c_str(), 0, PDB_TYPE_PHB_LIST), 0);
    int32_t h = 0;
    g_failAllocations = true;
    const int32_t rc = PDB_Open(&h, book.c_str(), PDB_TYPE_PHB_LIST);
    g_failAllocations = false;
    // 102 is the code this test expects from Open when memory runs out.
    EXPECT_EQ(rc, 102);
    // The failed Open must not leave an open table behind this handle; asking it for a count
    // answers -1.
    EXPECT_EQ(PDB_GetNumRecords(h, 1), -1);
    int32_t again = 0;
    ASSERT_EQ(PDB_Open(&again, book.c_str(), PDB_TYPE_PHB_LIST), 0);
    // The next successful Open receives the same handle number. This shows that the failed Open
    // released its slot instead of keeping it taken.
    EXPECT_EQ(again, h); // the entry was freed
}
