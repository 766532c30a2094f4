/*
 * Parses the header of a RIFF WAVE file by walking its chunks through a caller-supplied read
 * function, refusing any chunk that would reach past the file, and fills a WaveHeader with the
 * format fields and where the audio lies. The in-memory overload wraps a buffer in a
 * bounds-checked reader and reuses the same walk. IsConvertible both gates the parser's
 * block-align check and names the codings the A-law conversion decodes; DescribeFormat renders a
 * header as one line of text.
 */
#include "waveheader.h"

#include <cstdio>
#include <cstring>

namespace wavduo {

namespace {

// RIFF stores numbers little-endian; casting each byte to uint32_t before shifting keeps p[3] <<
// 24 out of signed int.
uint32_t le32(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
uint16_t le16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }

// Bounds the walk, so a file of many tiny chunks cannot make the scan run long; a "fmt " or "data"
// chunk past this many chunks is simply not found and the file is refused.
constexpr int kMaxChunks = 4096;
constexpr int64_t kMaxFileSize = 0x7FFFFFFF; // offsets and sizes travel as 32-bit values

} // namespace

bool ParseWaveHeader(const ReadAt& read, int64_t fileSize, WaveHeader& out)
{
    out = WaveHeader{};
    if (fileSize < 12 || fileSize > kMaxFileSize)
        return false;
    uint8_t riff[12];
    if (!read(0, riff, 12) || std::memcmp(riff, "RIFF", 4) != 0 || std::memcmp(riff + 8, "WAVE", 4) != 0)
        return false;

    bool haveFmt = false, haveData = false;
    int64_t pos = 12;
    // A tail shorter than a chunk header ends the walk rather than failing it.
    for (int n = 0; n < kMaxChunks && pos + 8 <= fileSize; ++n) {
        uint8_t ch[8];
        if (!read(pos, ch, 8))
            return false;
        const int64_t size = le32(ch + 4);
        const int64_t body = pos + 8;
        if (std::memcmp(ch, "fmt ", 4) == 0) {
            if (haveFmt || size < 16 || body + size > fileSize)
                return false;
            // Zeroed and capped at 40 bytes: a plain 16-byte "fmt " reads only its own body, while
            // an extensible one needs all 40 to reach the sub-format at offset 24.
            uint8_t f[40] = {};
            const size_t take = size_t(size < 40 ? size : 40);
            if (!read(body, f, take))
                return false;
            out.formatTag = le16(f);
            out.channels = le16(f + 2);
            const uint32_t rate = le32(f + 4), bps = le32(f + 8);
            // Both limits keep the values within int before they are narrowed.
            if (rate > 1000000 || bps > 0x7FFFFFFF)
                return false;
            out.samplesPerSec = int(rate);
            out.avgBytesPerSec = int(bps);
            out.blockAlign = le16(f + 12);
            out.bitsPerSample = le16(f + 14);
            if (out.formatTag == TagExtensible) {
                if (size < 40)
                    return false;
                out.formatTag = le16(f + 24); // first two bytes of the sub-format GUID
            }
            haveFmt = true;
        } else if (std::memcmp(ch, "data", 4) == 0) {
            // A "data" chunk that claims more than the file holds is a lie.
            if (haveData || body + size > fileSize)
                return false;
            out.dataOffset = body;
            out.dataLength = size;
            haveData = true;
        } else if (body + size > fileSize) {
            return false;
        }
        // The walk stops once both chunks are found, so chunks after them are never checked
        // against the file size.
        if (haveFmt && haveData)
            break;
        // Odd bodies are followed by a pad byte: a 27-byte body moves the next chunk 28 bytes on.
        pos = body + size + (size & 1);
    }
    if (!haveFmt || !haveData)
        return false;
    if (out.channels < 1 || out.channels > 32 || out.samplesPerSec < 1 || out.blockAlign < 1)
        return false;
    // For example, 16-bit stereo must have blockAlign 2 * 2 = 4.
    if (IsConvertible(out) && out.blockAlign != out.channels * ((out.bitsPerSample + 7) / 8))
        return false;
    // Drops a partial block at the end: a length of 1001 with blockAlign 2 becomes 1000.
    out.dataLength -= out.dataLength % out.blockAlign;
    return true;
}

bool ParseWaveHeader(const uint8_t* data, size_t size, WaveHeader& out)
{
    return ParseWaveHeader(
        [&](int64_t offset, void* buffer, size_t count) {
            // Compares count with size - offset rather than offset + count with size, so no sum
            // can overflow.
            if (offset < 0 || uint64_t(offset) > size || count > size - size_t(offset))
                return false;
            std::memcpy(buffer, data + offset, count);
            return true;
        },
        int64_t(size), out);
}

bool IsConvertible(const WaveHeader& h)
{
    switch (h.formatTag) {
    case TagPcm:
        return h.bitsPerSample == 8 || h.bitsPerSample == 16 || h.bitsPerSample == 24 || h.bitsPerSample == 32;
    case TagFloat:
        return h.bitsPerSample == 32 || h.bitsPerSample == 64;
    case TagALaw:
    case TagMuLaw:
        return h.bitsPerSample == 8;
    default:
        return false;
    }
}

std::string DescribeFormat(const WaveHeader& h)
{
    const char* kind;
    switch (h.formatTag) {
    case TagPcm:
        kind = "PCM";
        break;
    case TagFloat:
        kind = "IEEE Float";
        break;
    case TagALaw:
        kind = "CCITT A-Law";
        break;
    case TagMuLaw:
        kind = "CCITT u-Law";
        break;
    case 2:
        kind = "Microsoft ADPCM";
        break;
    case 0x11:
        kind = "IMA ADPCM";
        break;
    case 0x31:
        kind = "GSM 6.10";
        break;
    default:
        kind = "Format";
        break;
    }
    char channels[32];
    if (h.channels == 1)
        std::snprintf(channels, sizeof channels, "Mono");
    else if (h.channels == 2)
        std::snprintf(channels, sizeof channels, "Stereo");
    else
        std::snprintf(channels, sizeof channels, "%d Channels", h.channels);
    char text[96];
    // An unnamed tag is shown in hex, e.g. 0x55 as "Format 0x0055"; a rate of 44100 prints as
    // "44,100 kHz".
    if (std::strcmp(kind, "Format") == 0)
        std::snprintf(text, sizeof text, "Format 0x%04X %d,%03d kHz; %d Bit; %s", unsigned(h.formatTag) & 0xFFFF,
                      h.samplesPerSec / 1000, h.samplesPerSec % 1000, h.bitsPerSample, channels);
    else
        std::snprintf(text, sizeof text, "%s %d,%03d kHz; %d Bit; %s", kind, h.samplesPerSec / 1000,
                      h.samplesPerSec % 1000, h.bitsPerSample, channels);
    return text;
}

} // namespace wavduo
