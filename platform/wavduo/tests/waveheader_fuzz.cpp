// Fuzz target for the WAV header reader: any bytes must either be refused or
// give a header whose audio lies inside the input, and a file the reader
// accepts has a layout for appending whose parts all lie inside it.
#include "waveappend.h"
#include "waveheader.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    wavduo::WaveHeader h;
    if (!wavduo::ParseWaveHeader(data, size, h))
        return 0;
    if (h.dataOffset < 0 || h.dataLength < 0 || uint64_t(h.dataOffset + h.dataLength) > size || h.blockAlign < 1 ||
        h.dataLength % h.blockAlign != 0)
        std::abort();
    (void)wavduo::DescribeFormat(h);

    const auto read = [&](int64_t offset, void* buffer, size_t count) {
        if (offset < 0 || uint64_t(offset) > size || count > size - size_t(offset))
            return false;
        std::memcpy(buffer, data + offset, count);
        return true;
    };
    wavduo::WaveLayout l;
    if (!wavduo::ReadWaveLayout(read, int64_t(size), l) || l.dataChunk + 8 != h.dataOffset)
        std::abort();
    int64_t end = h.dataOffset + h.dataLength;
    for (const wavduo::ChunkSpan& c : l.after) {
        if (c.offset < end || c.size < 0 || c.offset + 8 + c.size > int64_t(size))
            std::abort();
        end = c.offset + 8 + c.size;
    }
    if (l.restOffset < end || l.restOffset > int64_t(size) || l.factCount + 4 > int64_t(size))
        std::abort();
    return 0;
}
