// The shared library as the program loads it: by name, with plain C exports.
#include "support.h"

#include <dlfcn.h>

using namespace tabtest;

// The built library is loaded at run time and every export is looked up by its undecorated name. A
// short create, open, put, find cycle then runs through the resolved pointers.
TEST(TabstoreLibrary, ExportsEveryFunctionByItsPlainName)
{
    const std::string path = std::string(MIRLA_BIN_DIR) + "/tabstore.so";
    // RTLD_NOW resolves every undefined symbol at load. A missing dependency therefore fails here,
    // with dlerror() giving the reason, rather than at a later call.
    void* lib = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(lib, nullptr) << dlerror();
    const char* names[] = {
        "PDB_Init",
        "PDB_Exit",
        "PDB_Create",
        "PDB_Open",
        "PDB_OpenExtern",
        "PDB_Close",
        "PDB_PackDatabase",
        "PDB_DumpHeader",
        "PDB_TranslateError",
        "PDB_PutRecordPHB",
        "PDB_GetRecordPHB",
        "PDB_PutRecordEZG",
        "PDB_UpdateRecordEZG",
        "PDB_GetRecordEZG",
        "PDB_DeleteRecord",
        "PDB_GetRecord",
        "PDB_PutRecord",
        "PDB_GetFirstRecord",
        "PDB_GetLastRecord",
        "PDB_GetNextRecord",
        "PDB_GetPrevRecord",
        "PDB_GetNumRecords",
        "PDB_GetCurRecNo",
        "PDB_RecordDeleted",
        "PDB_FieldCount",
        "PDB_GetField",
        "PDB_GetDoubleField",
        "PDB_GetFieldLen",
        "PDB_GetFieldName",
        "PDB_GetFieldType",
        "PDB_PutField",
        "PDB_PutDoubleField",
        "PDB_GETJulianDays",
        "PDB_Find",
        "PDB_FindNumberPHB",
        "PDB_FindIndexPHB",
        "PDB_FindIndexE",
        "PDB_FindDateEZG",
        "PDB_FindNextDateEZG",
        "PDB_FollowChanges",
    };
    // The count keeps the list from losing or gaining a name unnoticed; forty exports are checked.
    static_assert(sizeof names / sizeof names[0] == 40);
    // EXPECT instead of ASSERT, with the name streamed into the message, reports each missing
    // export on its own and lets the loop go on.
    for (const char* n : names)
        EXPECT_NE(dlsym(lib, n), nullptr) << n;

    // The library's own table, apart from the one linked into this test.
    auto init = reinterpret_cast<int32_t (*)()>(dlsym(lib, "PDB_Init"));
    // dlsym gives no type check, so each pointer type must match the exported signature exactly.
    auto create = reinterpret_cast<int32_t (*)(const char*, int32_t, int32_t)>(dlsym(lib, "PDB_Create"));
    auto open = reinterpret_cast<int32_t (*)(int32_t*, const char*, int32_t)>(dlsym(lib, "PDB_Open"));
    auto put = reinterpret_cast<int32_t (*)(int32_t, PHB_RECORD*)>(dlsym(lib, "PDB_PutRecordPHB"));
    auto find = reinterpret_cast<int32_t (*)(int32_t, const char*)>(dlsym(lib, "PDB_FindNumberPHB"));
    auto translate = reinterpret_cast<int32_t (*)(int32_t, char*)>(dlsym(lib, "PDB_TranslateError"));
    auto exitFn = reinterpret_cast<int32_t (*)()>(dlsym(lib, "PDB_Exit"));
    TempDir d;
    ASSERT_EQ(init(), 0);
    ASSERT_EQ(create(d.file("b.dbf").c_str(), 0, PDB_TYPE_PHB_LIST), 0);
    int32_t h = 0;
    ASSERT_EQ(open(&h, d.file("b.dbf").c_str(), PDB_TYPE_PHB_LIST), 0);
    PHB_RECORD r = phb("x", "0301");
    EXPECT_EQ(put(h, &r), 0);
    // The query "030 1" matches the stored "0301", so the lookup compares digits only.
    EXPECT_EQ(find(h, "030 1"), 0);
    char buf[200];
    // 114 is the not-found code that the number searches in the other tests return. Its name is
    // written into buf, which must be large enough to hold it.
    EXPECT_EQ(translate(114, buf), 0);
    EXPECT_STREQ(buf, "NOT_FOUND");
    EXPECT_EQ(exitFn(), 0);
    // PDB_Exit runs before dlclose, so the library's tables are shut down while its code is still
    // mapped.
    dlclose(lib);
}
