#include "waveappend.h"

#include "wavduo.h"

#include "regularfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstdio>
#include <cstring>

namespace wavduo {

namespace {

constexpr int kMaxChunks = 4096;
constexpr int64_t kMaxFileSize = 0x7FFFFFFF; // the format query refuses bigger files

uint32_t le32(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

void putLe32(uint8_t* p, uint32_t v)
{
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
    p[3] = uint8_t(v >> 24);
}

// Repeats `io` (pread or pwrite) until all `size` bytes are moved; false on an
// error or at the end of the file.
template <typename Byte, typename Io> bool allAt(Io io, int fd, int64_t offset, Byte* p, size_t size)
{
    while (size > 0) {
        const ssize_t n = io(fd, p, size, off_t(offset));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        p += n;
        offset += n;
        size -= size_t(n);
    }
    return true;
}

bool writeAllAt(int fd, int64_t offset, const void* data, size_t size)
{
    return allAt(::pwrite, fd, offset, static_cast<const uint8_t*>(data), size);
}

bool writeLe32At(int fd, int64_t offset, uint32_t v)
{
    uint8_t b[4];
    putLe32(b, v);
    return writeAllAt(fd, offset, b, 4);
}

bool readAllAt(int fd, int64_t offset, void* data, size_t size)
{
    return allAt(::pread, fd, offset, static_cast<uint8_t*>(data), size);
}

// Copies `size` bytes from `in` at `from` to `out` at `to`.
bool copyRange(int in, int64_t from, int out, int64_t to, int64_t size)
{
    uint8_t buf[65536];
    while (size > 0) {
        const size_t n = size_t(size < int64_t(sizeof buf) ? size : int64_t(sizeof buf));
        if (!readAllAt(in, from, buf, n) || !writeAllAt(out, to, buf, n))
            return false;
        from += int64_t(n);
        to += int64_t(n);
        size -= int64_t(n);
    }
    return true;
}

// The audio grows where it stands: nothing follows the "data" chunk.
int32_t appendInPlace(const std::string& path, const WaveLayout& l, const uint8_t* audio, size_t size)
{
    const WaveHeader& h = l.header;
    const int64_t newLength = h.dataLength + int64_t(size);
    const int64_t end = h.dataOffset + newLength + (newLength & 1);
    const int fd = mirla::files::OpenRegular(path.c_str(), O_RDWR);
    if (fd < 0)
        return WAVDUO_ERR_IO;
    // Audio first, sizes last: until the sizes change, readers see the old file.
    const uint8_t pad = 0;
    bool ok = writeAllAt(fd, h.dataOffset + h.dataLength, audio, size) &&
        ((newLength & 1) == 0 || writeAllAt(fd, h.dataOffset + newLength, &pad, 1));
    ok = ok && ::fsync(fd) == 0;
    ok = ok && writeLe32At(fd, l.dataChunk + 4, uint32_t(newLength));
    if (ok && l.factCount >= 0)
        ok = writeLe32At(fd, l.factCount, uint32_t(newLength / h.blockAlign));
    ok = ok && writeLe32At(fd, 4, uint32_t(end - 8));
    // A partial block or a pad byte of the old audio may lie beyond the new end.
    ok = ok && (end >= l.fileSize || ::ftruncate(fd, off_t(end)) == 0);
    ok = ::close(fd) == 0 && ok;
    return ok ? WAVDUO_OK : WAVDUO_ERR_IO;
}

// Chunks follow the "data" chunk: a new file is written beside the old one as
// everything before "data", the chunks that followed it, the grown "data"
// chunk, and the bytes that formed no chunk; then it replaces the old file.
int32_t appendByRewrite(const std::string& path, const WaveLayout& l, const uint8_t* audio, size_t size)
{
    const WaveHeader& h = l.header;
    const int in = mirla::files::OpenRegular(path.c_str(), O_RDONLY);
    if (in < 0)
        return WAVDUO_ERR_IO;
    struct stat st { };
    if (::fstat(in, &st) != 0) {
        ::close(in);
        return WAVDUO_ERR_IO;
    }
    std::string tmp = path + ".XXXXXX";
    const int out = ::mkstemp(tmp.data());
    if (out < 0) {
        ::close(in);
        return WAVDUO_ERR_IO;
    }

    bool ok = copyRange(in, 0, out, 0, l.dataChunk);
    int64_t pos = l.dataChunk;
    int64_t factCount = l.factAfterData ? -1 : l.factCount;
    const uint8_t zero = 0;
    for (const ChunkSpan& c : l.after) {
        if (!ok)
            break;
        if (l.factAfterData && l.factCount == c.offset + 8)
            factCount = pos + 8;
        ok = copyRange(in, c.offset, out, pos, 8 + c.size) &&
            ((c.size & 1) == 0 || writeAllAt(out, pos + 8 + c.size, &zero, 1));
        pos += 8 + c.size + (c.size & 1);
    }
    const int64_t newLength = h.dataLength + int64_t(size);
    uint8_t head[8] = {'d', 'a', 't', 'a'};
    putLe32(head + 4, uint32_t(newLength));
    ok = ok && writeAllAt(out, pos, head, 8);
    pos += 8;
    ok = ok && copyRange(in, h.dataOffset, out, pos, h.dataLength);
    pos += h.dataLength;
    ok = ok && writeAllAt(out, pos, audio, size);
    pos += int64_t(size);
    if (newLength & 1) {
        ok = ok && writeAllAt(out, pos, &zero, 1);
        pos += 1;
    }
    const int64_t riffEnd = pos;
    ok = ok && copyRange(in, l.restOffset, out, pos, l.fileSize - l.restOffset);
    ok = ok && writeLe32At(out, 4, uint32_t(riffEnd - 8));
    if (factCount >= 0)
        ok = ok && writeLe32At(out, factCount, uint32_t(newLength / h.blockAlign));
    ok = ok && ::fchmod(out, st.st_mode & 07777) == 0 && ::fsync(out) == 0;
    ok = ::close(out) == 0 && ok;
    ::close(in);
    ok = ok && ::rename(tmp.c_str(), path.c_str()) == 0;
    if (!ok)
        ::unlink(tmp.c_str());
    return ok ? WAVDUO_OK : WAVDUO_ERR_IO;
}

} // namespace

bool ReadWaveLayout(const ReadAt& read, int64_t fileSize, WaveLayout& out)
{
    out = WaveLayout{};
    if (!ParseWaveHeader(read, fileSize, out.header))
        return false;
    out.fileSize = fileSize;
    // The chunks before "data" all lie inside the file: the header reader
    // walked them.
    int64_t pos = 12;
    bool fmtBeforeData = false;
    for (int n = 0; n < kMaxChunks; ++n) {
        uint8_t ch[8];
        if (!read(pos, ch, 8))
            return false;
        const int64_t size = le32(ch + 4);
        if (std::memcmp(ch, "data", 4) == 0)
            break;
        if (std::memcmp(ch, "fmt ", 4) == 0)
            fmtBeforeData = true;
        if (std::memcmp(ch, "fact", 4) == 0 && size >= 4 && out.factCount < 0)
            out.factCount = pos + 8;
        pos += 8 + size + (size & 1);
    }
    if (pos + 8 != out.header.dataOffset)
        return false;
    out.dataChunk = pos;

    // After "data": whole chunks, then whatever is left.
    uint8_t ch[8];
    if (!read(pos, ch, 8))
        return false;
    const int64_t dataSize = le32(ch + 4);
    pos = out.header.dataOffset + dataSize + (dataSize & 1);
    if (pos > fileSize)
        pos = fileSize; // an odd last chunk without its pad byte
    for (int n = 0; n < kMaxChunks && pos + 8 <= fileSize; ++n) {
        if (!read(pos, ch, 8))
            return false;
        const int64_t size = le32(ch + 4);
        if (pos + 8 + size > fileSize)
            break;
        // A second "data" or "fmt " chunk moved in front of the audio would
        // be read in place of the real one: it stays behind the audio.
        if (std::memcmp(ch, "data", 4) == 0 || (fmtBeforeData && std::memcmp(ch, "fmt ", 4) == 0))
            break;
        if (std::memcmp(ch, "fact", 4) == 0 && size >= 4 && out.factCount < 0) {
            out.factCount = pos + 8;
            out.factAfterData = true;
        }
        out.after.push_back({pos, size});
        pos += 8 + size + (size & 1);
        if (pos > fileSize)
            pos = fileSize;
    }
    out.restOffset = pos;
    return true;
}

int32_t AppendToWave(const std::string& path, const WaveLayout& layout, const uint8_t* audio, size_t size)
{
    const WaveHeader& h = layout.header;
    int64_t grown = layout.fileSize + int64_t(size) + 1;
    for (const ChunkSpan& c : layout.after)
        grown += c.size & 1; // a moved odd chunk may gain its pad byte
    if (h.blockAlign < 1 || grown > kMaxFileSize || h.dataLength + int64_t(size) > kMaxFileSize)
        return WAVDUO_ERR_IO;
    if (layout.after.empty() && layout.restOffset >= layout.fileSize)
        return appendInPlace(path, layout, audio, size);
    // A link stays a link: the file it names is the one replaced.
    char* real = ::realpath(path.c_str(), nullptr);
    if (!real)
        return WAVDUO_ERR_IO;
    const std::string target(real);
    std::free(real);
    return appendByRewrite(target, layout, audio, size);
}

} // namespace wavduo
