// Fuzz target for the WAV header reader: any bytes must either be refused or
// give a header whose audio lies inside the input.
#include "waveheader.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    wavduo::WaveHeader h;
    if (wavduo::ParseWaveHeader(data, size, h)) {
        if (h.dataOffset < 0 || h.dataLength < 0 || uint64_t(h.dataOffset + h.dataLength) > size || h.blockAlign < 1 ||
            h.dataLength % h.blockAlign != 0)
            std::abort();
        (void)wavduo::DescribeFormat(h);
    }
    return 0;
}
