// Appending audio to a RIFF WAVE file by extending its "data" chunk. The file's
// other chunks (LIST, "cue ", JUNK, "fact" and any other) are kept byte for
// byte; chunks that follow "data" are moved in front of it, so the audio can
// grow at the end of the file. Bytes that form no chunk there (or a second
// "data" or "fmt " chunk, which readers would take for the real one) stay
// behind the audio, outside the RIFF size. Every size in the file is fixed by this code,
// not by a sound library, whose read-write mode refuses files with chunks it
// does not know.
#pragma once

#include "waveheader.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace wavduo {

// One whole chunk: the offset of its id and the size of its body (without the
// pad byte that follows an odd body).
struct ChunkSpan {
    int64_t offset = 0;
    int64_t size = 0;
};

// Where the parts of a WAVE file lie.
struct WaveLayout {
    WaveHeader header;            // as ParseWaveHeader reads it
    int64_t dataChunk = 0;        // offset of the "data" chunk's id
    std::vector<ChunkSpan> after; // whole chunks that follow the "data" chunk, in file order, up to a
                                  // second "data" or "fmt " chunk
    int64_t restOffset = 0;       // the bytes after them (no whole chunk, or such a second chunk) ...
    int64_t fileSize = 0;         // ... up to the end of the file
    int64_t factCount = -1;       // offset of the "fact" chunk's sample count, -1 when none
    bool factAfterData = false;   // that "fact" chunk is one of `after`
};

// Reads the layout of a file that ParseWaveHeader accepts; false otherwise.
bool ReadWaveLayout(const ReadAt& read, int64_t fileSize, WaveLayout& out);

// Appends `size` bytes of audio, whole blocks in the file's own coding, to the
// WAVE file `path`, whose layout `layout` describes. A partial block at the end
// of the old audio is dropped, so the new audio starts on a block boundary.
// The RIFF and "data" sizes and a "fact" sample count are updated. When
// nothing follows the "data" chunk the file is extended in place, the sizes
// written last, so a failed write leaves the old audio readable; otherwise
// the new file is written beside it and renamed over it. Returns 0, or
// WAVDUO_ERR_IO when the file cannot be written or would outgrow 32-bit sizes.
int32_t AppendToWave(const std::string& path, const WaveLayout& layout, const uint8_t* audio, size_t size);

} // namespace wavduo
