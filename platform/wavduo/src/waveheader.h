// Reading the header of a RIFF WAVE file: the format chunk and where the audio
// data lies. The reader never trusts a size: every chunk must lie inside the
// file, so a damaged or lying header is refused rather than read past its end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace wavduo {

struct WaveHeader {
    int formatTag = 0; // effective tag (the sub-format of an extensible header)
    int channels = 0;
    int samplesPerSec = 0;
    int avgBytesPerSec = 0;
    int blockAlign = 0;
    int bitsPerSample = 0;
    int64_t dataOffset = 0; // file offset of the first audio byte
    int64_t dataLength = 0; // audio bytes, a whole number of blocks
};

enum : int { TagPcm = 1, TagFloat = 3, TagALaw = 6, TagMuLaw = 7, TagExtensible = 0xFFFE };

// Reads `count` bytes at `offset` into `buffer`; false when they cannot all be read.
using ReadAt = std::function<bool(int64_t offset, void* buffer, size_t count)>;

// Parses the header of a file of `fileSize` bytes. False for anything that is
// not a well-formed WAVE file with a usable "fmt " chunk and a "data" chunk
// that fits the file.
bool ParseWaveHeader(const ReadAt& read, int64_t fileSize, WaveHeader& out);

// The same over bytes in memory.
bool ParseWaveHeader(const uint8_t* data, size_t size, WaveHeader& out);

// True when the sample coding is one the A-law conversion decodes itself.
bool IsConvertible(const WaveHeader& h);

// "PCM 8,000 kHz; 16 Bit; Mono" and the like.
std::string DescribeFormat(const WaveHeader& h);

} // namespace wavduo
