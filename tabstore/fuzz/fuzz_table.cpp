// Opens an arbitrary file as a table of each kind and walks it: whatever the
// bytes, the library must answer with a code, never crash, hang or allocate
// by numbers it read from the file.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

#include "dbf.h"
#include "scratch.h"
#include "tabstore.h"

namespace {

// Leaked on purpose: the exit handler that removes the folder runs after
// static objects are gone.
const std::string* g_folder = nullptr;

const std::string& folder()
{
    if (!g_folder) {
        g_folder = new std::string(makeScratchFolder());
        std::atexit([] {
            std::error_code ec;
            std::filesystem::remove_all(*g_folder, ec);
        });
    }
    return *g_folder;
}

void walk(int32_t h, int type)
{
    char buf[300];
    PDB_GetFirstRecord(h);
    for (int i = 0; i < 40 && PDB_GetNextRecord(h) == 0; ++i) {
        for (int f = 0; f < 20; ++f) {
            PDB_GetField(h, f, buf);
            PDB_GetDoubleField(h, f);
        }
    }
    PDB_GetLastRecord(h);
    PDB_GetPrevRecord(h);
    PDB_GetNumRecords(h, 0);
    char text[] = "a";
    PDB_Find(h, text, 1, PDB_FIND_FROM_START | PDB_FIND_ALL);
    if (type == PDB_TYPE_EZG) {
        EZG_RECORD r;
        std::memset(&r, 0, sizeof r);
        if (PDB_FindDateEZG(h, 0, 1e9) == 0)
            PDB_FindNextDateEZG(h, 0, 1e9);
        PDB_GetRecordEZG(h, &r);
        r.INDEX = 0;
        PDB_PutRecordEZG(h, &r);
        PDB_UpdateRecordEZG(h, &r, 1);
    } else if (type != 0) {
        PHB_RECORD r;
        std::memset(&r, 0, sizeof r);
        PDB_FindNumberPHB(h, "0123");
        PDB_FindIndexPHB(h, 2);
        PDB_GetRecordPHB(h, &r);
        std::memcpy(r.NUMMER1, "0123", 4);
        PDB_PutRecordPHB(h, &r);
        PDB_DeleteRecord(h);
    } else {
        PDB_FindIndexE(h, 1);
        PDB_PutField(h, 0, "1");
        PDB_PutRecord(h, 1);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    tabstore::DbfHeader header;
    (void)tabstore::parseDbfHeader(data, size, header);

    static bool init = [] { return PDB_Init() == 0; }();
    (void)init;
    const std::string table = folder() + "/t.dbf";
    for (int type : {PDB_TYPE_PHB_LIST, PDB_TYPE_EZG, PDB_TYPE_PHB_NDX, 0}) {
        writeAll(table, data, size);
        for (const char* ext : {"i0.ndx", "i1.ndx", "i2.ndx", "i3.ndx", "i1.nde"})
            ::unlink((folder() + "/t" + ext).c_str());
        int32_t h = 0;
        const int32_t rc = type == 0 ? PDB_OpenExtern(&h, table.c_str()) : PDB_Open(&h, table.c_str(), type);
        if (rc == 0)
            walk(h, type);
        PDB_Close(h);
    }
    return 0;
}
