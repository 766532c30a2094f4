// Reads arbitrary bytes as an index file and as a number list, both directly
// and through opening a small table beside them. A damaged file must be
// rejected (and rebuilt by the open), never crash or drive an allocation.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

#include "ndx.h"
#include "numberlist.h"
#include "scratch.h"
#include "tabstore.h"

namespace {

struct Fixture {
    std::string dir;
    std::string table;
};

const Fixture* g_fixture = nullptr; // leaked on purpose, see the exit handler

const Fixture& fixture()
{
    if (g_fixture)
        return *g_fixture;
    g_fixture = [] {
        const std::string dir = makeScratchFolder();
        Fixture f{dir, dir + "/p.dbf"};
        std::atexit([] {
            PDB_Exit();
            std::error_code ec;
            std::filesystem::remove_all(g_fixture->dir, ec);
        });
        PDB_Init();
        PDB_Create(f.table.c_str(), 1, PDB_TYPE_PHB_LIST);
        int32_t h = 0;
        if (PDB_Open(&h, f.table.c_str(), PDB_TYPE_PHB_LIST) != 0)
            std::abort();
        for (int i = 0; i < 70; ++i) {
            PHB_RECORD r;
            std::memset(&r, 0, sizeof r);
            std::snprintf(r.NAME, sizeof r.NAME, "Name %d", i);
            std::snprintf(r.NUMMER1, sizeof r.NUMMER1, "089 %d", 1000 + i);
            PDB_PutRecordPHB(h, &r);
        }
        PDB_Close(h);
        return new Fixture(f);
    }();
    return *g_fixture;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::vector<tabstore::NdxEntry> entries;
    (void)tabstore::NdxIndex::parse(data, size, true, 8, 70, true, entries);
    (void)tabstore::NdxIndex::parse(data, size, false, 36, 70, false, entries);
    std::vector<std::string> list;
    (void)tabstore::NumberList::parse(data, size, 70, list);

    const Fixture& fx = fixture();
    writeAll(fx.dir + "/pi0.ndx", data, size);
    writeAll(fx.dir + "/pi1.nde", data, size);
    int32_t h = 0;
    if (PDB_Open(&h, fx.table.c_str(), PDB_TYPE_PHB_LIST) == 0) {
        PDB_FindIndexPHB(h, 5);
        PDB_FindNumberPHB(h, "0891010");
    }
    PDB_Close(h);
    return 0;
}
