/*
 * Every conversion is a table look-up, and the tables are built from constexpr functions. Decoding
 * uses 256-entry tables indexed by the byte. Encoding uses 8192-entry tables indexed by the
 * sample's top 13 bits. The line variants add bit reversal: on decoding the index is reversed
 * before decoding, and on encoding each stored code is reversed.
 */
#include "g711.h"

namespace cti::audio {

namespace {

constexpr uint8_t reverseBits(uint8_t b)
{
    uint8_t r = 0;
    for (int i = 0; i < 8; ++i)
        if (b & (1u << i))
            r |= uint8_t(0x80u >> i);
    return r;
}

constexpr int16_t alawDecode(uint8_t a)
{
    // This toggles A-law's alternate bits. For example, 0xFA becomes 0xAF. Mantissa 15 gives t =
    // 240, segment 2 gives (240 + 264) << 1 = 1008, and the set top bit keeps the result positive.
    a ^= 0x55;
    int t = (a & 0x0F) << 4;
    const int seg = (a & 0x70) >> 4;
    if (seg == 0)
        t += 8;
    else if (seg == 1)
        t += 0x108;
    else
        t = (t + 0x108) << (seg - 1);
    return int16_t((a & 0x80) ? t : -t);
}

constexpr std::array<uint8_t, 256> makeReverse()
{
    std::array<uint8_t, 256> t{};
    for (int b = 0; b < 256; ++b)
        t[size_t(b)] = reverseBits(uint8_t(b));
    return t;
}

constexpr std::array<int16_t, 256> makeALaw()
{
    std::array<int16_t, 256> t{};
    for (int b = 0; b < 256; ++b)
        t[size_t(b)] = alawDecode(uint8_t(b));
    return t;
}

constexpr std::array<int16_t, 256> makeLine()
{
    std::array<int16_t, 256> t{};
    for (int b = 0; b < 256; ++b)
        t[size_t(b)] = alawDecode(reverseBits(uint8_t(b)));
    return t;
}

// Encoding table over the 13-bit value (sample >> 3), so the hot path is one
// shift and one look-up.
struct EncodeTable {
    uint8_t code[8192];
    constexpr EncodeTable() : code{}
    {
        constexpr int bounds[8] = {31, 63, 127, 255, 511, 1023, 2047, 4095};
        for (int v = -4096; v < 4096; ++v) {
            int x = v;
            uint8_t mask = 0xD5;
            // Negative values are folded by one's complement, so -1 maps to magnitude 0 and -4096
            // to 4095. The other mask then leaves the sign bit clear.
            if (x < 0) {
                x = ~x;
                mask = 0x55;
            }
            int seg = 0;
            // A value stays in segment 0 up to 31 and segment 1 up to 63. Both use x >> 1, so
            // these two segments have the same step size.
            while (seg < 8 && x > bounds[seg])
                ++seg;
            uint8_t a;
            if (seg >= 8)
                a = 0x7F;
            else if (seg < 2)
                a = uint8_t((seg << 4) | ((x >> 1) & 0x0F));
            else
                a = uint8_t((seg << 4) | ((x >> seg) & 0x0F));
            // Negative v lands in the upper half (-1 at 8191), which matches the & 0x1FFF index
            // taken of an arithmetically shifted sample. For example, sample 1000 gives 125, which
            // falls in segment 2 with code 0x2F and is stored as 0xFA.
            code[v & 0x1FFF] = uint8_t(a ^ mask);
        }
    }
};

constexpr EncodeTable kEncode;

struct LineEncodeTable {
    uint8_t code[8192];
    constexpr LineEncodeTable() : code{}
    {
        // Each entry is the normal-order code reversed, so this table equals
        // BitReverse[kEncode.code[i]] without a second look-up at run time.
        for (int i = 0; i < 8192; ++i)
            code[i] = reverseBits(kEncode.code[i]);
    }
};

constexpr LineEncodeTable kLineEncode;

} // namespace

const std::array<uint8_t, 256> BitReverse = makeReverse();
const std::array<int16_t, 256> LineToLinear = makeLine();
const std::array<int16_t, 256> ALawToLinear = makeALaw();

uint8_t LinearToALaw(int16_t sample) { return kEncode.code[(sample >> 3) & 0x1FFF]; }

void SamplesToLine(const int16_t* samples, size_t count, uint8_t* out)
{
    for (size_t i = 0; i < count; ++i)
        out[i] = kLineEncode.code[(samples[i] >> 3) & 0x1FFF];
}

} // namespace cti::audio
