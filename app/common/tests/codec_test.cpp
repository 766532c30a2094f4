// The code-page module: every byte survives a round trip, the telephone's
// code page maps its letters, and what a page lacks becomes "?".
#include "common/codec.h"

#include <gtest/gtest.h>

using namespace mirla::codec;

TEST(CodecTest, EveryByteRoundTrips)
{
    QByteArray all;
    for (int b = 0; b < 256; ++b)
        all.append(char(b));
    EXPECT_EQ(toAnsi(fromAnsi(all)), all);
    EXPECT_EQ(toOem(fromOem(all)), all);
}

TEST(CodecTest, KnownCharacters)
{
    struct Case {
        unsigned char byte;
        char16_t ansi;
        char16_t oem;
    } cases[] = {
        {0x80, 0x20AC, 0x00C7}, // euro sign / C cedilla
        {0x81, 0x0081, 0x00FC}, // unassigned in Windows-1252 / u umlaut
        {0x8D, 0x008D, 0x00EC}, {0x9D, 0x009D, 0x00D8},
        {0xC4, 0x00C4, 0x2500}, {0xE1, 0x00E1, 0x00DF}, // a acute / sharp s
        {0x41, 0x0041, 0x0041},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(fromAnsi(QByteArray(1, char(c.byte))).at(0).unicode(), c.ansi) << int(c.byte);
        EXPECT_EQ(fromOem(QByteArray(1, char(c.byte))).at(0).unicode(), c.oem) << int(c.byte);
    }
}

TEST(CodecTest, MissingCharactersBecomeQuestionMarks)
{
    EXPECT_EQ(toAnsi(QStringLiteral("a\u4e2db")), QByteArray("a?b"));
    EXPECT_EQ(toOem(QStringLiteral("\u20ac")), QByteArray("?"));
    EXPECT_EQ(toAnsi(QString::fromUtf8("\xF0\x9F\x98\x80")), QByteArray("?")); // one character, one mark
    EXPECT_EQ(toOem(QString::fromUtf8("M\xC3\xBCller")), QByteArray("M\x81ller"));
}
