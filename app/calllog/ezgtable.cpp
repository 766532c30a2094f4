/*
 * Binds the table store's exported functions from tabstore.so on first use and forwards each call
 * through them. fns() looks every symbol up once and keeps the result; when any lookup throws
 * LibraryError, the whole set is cleared and ok stays false. Each wrapper then returns its failure
 * value (-1, or 0 for Close and GETJulianDays) without calling into the library. SetLibraryFolder
 * hands a folder to the library and forgets the binding, so the next call looks the symbols up
 * again.
 */
#include "ezgtable.h"

#include "common/libload.h"

#include <memory>

namespace mirla::calllog::table {
namespace {

// Either all twelve pointers are set and ok is true, or all are null and ok is false.
struct Exports {
    decltype(&PDB_Create) create = nullptr;
    decltype(&PDB_Open) open = nullptr;
    decltype(&PDB_Close) close = nullptr;
    decltype(&PDB_PutRecordEZG) put = nullptr;
    decltype(&PDB_GetRecordEZG) get = nullptr;
    decltype(&PDB_UpdateRecordEZG) update = nullptr;
    decltype(&PDB_GetRecord) getRecord = nullptr;
    decltype(&PDB_DeleteRecord) deleteRecord = nullptr;
    decltype(&PDB_GetCurRecNo) curRecNo = nullptr;
    decltype(&PDB_FindDateEZG) findDate = nullptr;
    decltype(&PDB_FindNextDateEZG) findNextDate = nullptr;
    decltype(&PDB_GETJulianDays) julian = nullptr;
    bool ok = false;
};

// tried marks that a lookup already ran, so a failed one is not repeated until SetLibraryFolder
// clears it.
struct Binding {
    std::unique_ptr<BoundLibrary> lib = std::make_unique<BoundLibrary>("tabstore.so");
    Exports fns;
    bool tried = false;
};

Binding& binding()
{
    // Function-local static, built on the first call of any wrapper.
    static Binding b;
    return b;
}

const Exports& fns()
{
    Binding& b = binding();
    // A later call returns the stored result, failed or not, without touching the library again.
    if (b.tried)
        return b.fns;
    b.tried = true;
    Exports e;
    try {
        BoundLibrary& l = *b.lib;
        e.create = l.function<decltype(e.create)>("PDB_Create");
        e.open = l.function<decltype(e.open)>("PDB_Open");
        e.close = l.function<decltype(e.close)>("PDB_Close");
        e.put = l.function<decltype(e.put)>("PDB_PutRecordEZG");
        e.get = l.function<decltype(e.get)>("PDB_GetRecordEZG");
        e.update = l.function<decltype(e.update)>("PDB_UpdateRecordEZG");
        e.getRecord = l.function<decltype(e.getRecord)>("PDB_GetRecord");
        e.deleteRecord = l.function<decltype(e.deleteRecord)>("PDB_DeleteRecord");
        e.curRecNo = l.function<decltype(e.curRecNo)>("PDB_GetCurRecNo");
        e.findDate = l.function<decltype(e.findDate)>("PDB_FindDateEZG");
        e.findNextDate = l.function<decltype(e.findNextDate)>("PDB_FindNextDateEZG");
        e.julian = l.function<decltype(e.julian)>("PDB_GETJulianDays");
        // ok is set only after the last lookup succeeded.
        e.ok = true;
    } catch (const LibraryError&) {
        // Pointers found before the failing lookup are dropped too, so no wrapper calls into a
        // half-bound set.
        e = Exports{};
    }
    b.fns = e;
    return b.fns;
}

} // namespace

void SetLibraryFolder(const QString& folder)
{
    Binding& b = binding();
    // Clearing fns and tried after the reset makes the next fns() look every symbol up in the new
    // folder.
    b.lib->reset(folder);
    b.fns = Exports{};
    b.tried = false;
}

bool Available() { return fns().ok; }

std::int32_t Create(const QString& file, std::int32_t overwrite, std::int32_t type)
{
    // The UTF-8 temporary lives until the call returns, so the store gets a valid path for the
    // whole call.
    return fns().ok ? fns().create(file.toUtf8().constData(), overwrite, type) : -1;
}

std::int32_t Open(std::int32_t& handle, const QString& file, std::int32_t type)
{
    if (!fns().ok) {
        // The handle is zeroed so the caller does not go on with a handle left from before.
        handle = 0;
        return -1;
    }
    return fns().open(&handle, file.toUtf8().constData(), type);
}

std::int32_t Close(std::int32_t h) { return fns().ok ? fns().close(h) : 0; }
std::int32_t PutRecordEZG(std::int32_t h, EZG_RECORD* r) { return fns().ok ? fns().put(h, r) : -1; }
std::int32_t GetRecordEZG(std::int32_t h, EZG_RECORD* r) { return fns().ok ? fns().get(h, r) : -1; }
std::int32_t UpdateRecordEZG(std::int32_t h, const EZG_RECORD* r, std::int32_t n)
{
    return fns().ok ? fns().update(h, r, n) : -1;
}
std::int32_t GetRecord(std::int32_t h, std::int32_t n) { return fns().ok ? fns().getRecord(h, n) : -1; }
std::int32_t DeleteRecord(std::int32_t h) { return fns().ok ? fns().deleteRecord(h) : -1; }
std::int32_t GetCurRecNo(std::int32_t h) { return fns().ok ? fns().curRecNo(h) : -1; }
std::int32_t FindDateEZG(std::int32_t h, double from, double to) { return fns().ok ? fns().findDate(h, from, to) : -1; }
std::int32_t FindNextDateEZG(std::int32_t h, double from, double to)
{
    return fns().ok ? fns().findNextDate(h, from, to) : -1;
}
std::int32_t GETJulianDays(std::int32_t h, const char* date) { return fns().ok ? fns().julian(h, date) : 0; }

} // namespace mirla::calllog::table
