// Any bytes as the earlier product's call file: decoded record by record as
// the import does, never reading past the input.
#include "oldcallrecord.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace mirla::calllog;
    unsigned char buf[kOldCallRecordSize];
    for (std::size_t at = kOldCallRecordSize; at + kOldCallRecordSize <= size; at += kOldCallRecordSize) {
        // A copy, so a read past the record would leave the buffer (the
        // sanitizers see it).
        std::memcpy(buf, data + at, kOldCallRecordSize);
        OldCallRecord r;
        if (!DecodeOldCallRecord(buf, sizeof buf, r))
            return 0;
        const std::string date = OldCallDateText(r);
        if (!date.empty() && date.size() != 8)
            __builtin_trap();
        if (r.msn.size() > 16 || r.number.size() > 30)
            __builtin_trap();
    }
    OldCallRecord r;
    if (size < kOldCallRecordSize && DecodeOldCallRecord(data, size, r))
        __builtin_trap();
    return 0;
}
