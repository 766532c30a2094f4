#include "g711.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <spandsp.h>

using namespace cti::audio;

TEST(G711, BitReverseIsItsOwnInverse)
{
    EXPECT_EQ(BitReverse[0x01], 0x80);
    EXPECT_EQ(BitReverse[0x0F], 0xF0);
    EXPECT_EQ(BitReverse[0xD5], 0xAB);
    for (int b = 0; b < 256; ++b)
        EXPECT_EQ(BitReverse[BitReverse[size_t(b)]], b);
}

TEST(G711, LineToLinearFirstEntries)
{
    EXPECT_EQ(LineToLinear[0], -5504);
    EXPECT_EQ(LineToLinear[1], 5504);
    EXPECT_EQ(LineToLinear[2], -344);
    EXPECT_EQ(LineToLinear[3], 344);
}

// Reference values of ITU-T G.711 A-law (encoder input, code, decoder output).
TEST(G711, ReferenceValues)
{
    struct Case {
        int16_t in;
        uint8_t code;
        int16_t decoded;
    } cases[] = {
        {0, 0xD5, 8},         {-1, 0x55, -8},     {32767, 0xAA, 32256}, {-32768, 0x2A, -32256},
        {8, 0xD5, 8},         {-8, 0x55, -8},     {256, 0xC5, 264},     {1000, 0xFA, 1008},
        {-1000, 0x7A, -1008}, {4096, 0x85, 4224}, {-4096, 0x1A, -4032}, {16384, 0xA5, 16896},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(LinearToALaw(c.in), c.code);
        EXPECT_EQ(ALawToLinear[c.code], c.decoded);
        EXPECT_EQ(LinearToLine(c.in), BitReverse[c.code]);
    }
}

// Every code decodes to a value that encodes back to the same code, and every
// sample's round trip stays within half a quantisation step of its segment.
TEST(G711, RoundTrips)
{
    for (int a = 0; a < 256; ++a)
        EXPECT_EQ(LinearToALaw(ALawToLinear[size_t(a)]), a) << a;
    for (int s = -32768; s < 32768; ++s) {
        const int back = ALawToLinear[LinearToALaw(int16_t(s))];
        const int mag = std::abs(s);
        ASSERT_LE(std::abs(back - s), std::max(16, mag / 16 + 16)) << s;
    }
}

TEST(G711, SamplesToLineMatchesPerSampleEncoding)
{
    int16_t samples[] = {0, -1, 32767, -32768, 123, -4567};
    uint8_t line[6];
    SamplesToLine(samples, 6, line);
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(line[i], LinearToLine(samples[i]));
}

// An independent encoder and decoder (spandsp) agree on every sample and code.
TEST(G711, MatchesSpandsp)
{
    for (int s = -32768; s < 32768; ++s)
        ASSERT_EQ(LinearToALaw(int16_t(s)), linear_to_alaw(s)) << s;
    for (int a = 0; a < 256; ++a)
        ASSERT_EQ(ALawToLinear[size_t(a)], alaw_to_linear(uint8_t(a))) << a;
}
