/*
 * Converts text between two single-byte code pages and UTF-8 or UTF-16. Bytes below 0x80 stand for
 * themselves, and bytes 0x80 to 0xFF index a 128-entry table of the chosen page. Going back to
 * bytes, each character is looked up in that table, and one that is missing becomes the caller's
 * replacement byte. Output always has one byte per decoded character or per UTF-16 unit, except
 * that a surrogate pair gives a single byte.
 */
#include "textcodec.h"

#include <array>

namespace mirla::textcodec {
namespace {

#include "tables.inc"

// Any code page other than Ansi1252 selects the OEM table.
const char16_t* high(CodePage cp) { return cp == CodePage::Ansi1252 ? kAnsiHigh : kOemHigh; }

// Reverse lookup: the tables are small, a linear search over 128 entries is
// cheap enough for names and settings values.
int reverse(CodePage cp, char32_t ch)
{
    // ASCII maps to itself; -1 means the page has no byte for the character.
    if (ch < 0x80)
        return static_cast<int>(ch);
    const char16_t* t = high(cp);
    // The first matching entry wins, giving 0x80 plus its index; for example, entry 3 gives byte
    // 0x83.
    for (int i = 0; i < 128; ++i)
        if (t[i] == ch)
            return 0x80 + i;
    return -1;
}

// For example, U+00E9 is below 0x800, giving 0xC0|(0xE9>>6) = 0xC3, then 0x80|(0xE9&0x3F) = 0xA9.
void appendUtf8(std::string& out, char32_t c)
{
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

// Decodes one UTF-8 sequence at i; returns U+FFFD (never in either table) for
// a broken one and moves i past at least one byte.
char32_t nextUtf8(std::string_view s, size_t& i)
{
    // The caller must keep i below s.size().
    const auto b0 = static_cast<unsigned char>(s[i++]);
    if (b0 < 0x80)
        return b0;
    int extra = 0;
    char32_t c = 0;
    if ((b0 & 0xE0) == 0xC0) {
        extra = 1;
        c = b0 & 0x1F;
    } else if ((b0 & 0xF0) == 0xE0) {
        extra = 2;
        c = b0 & 0x0F;
    } else if ((b0 & 0xF8) == 0xF0) {
        extra = 3;
        c = b0 & 0x07;
    } else
        return 0xFFFD;
    for (int k = 0; k < extra; ++k) {
        // On a missing or bad continuation byte, i stays on that byte, so it is decoded again as
        // the start of the next character.
        if (i >= s.size() || (static_cast<unsigned char>(s[i]) & 0xC0) != 0x80)
            return 0xFFFD;
        c = (c << 6) | (static_cast<unsigned char>(s[i++]) & 0x3F);
    }
    return c;
}

} // namespace

char32_t byteToUnicode(CodePage cp, unsigned char byte) { return byte < 0x80 ? byte : high(cp)[byte - 0x80]; }

int unicodeToByte(CodePage cp, char32_t ch) { return reverse(cp, ch); }

std::string toUtf8(CodePage cp, std::string_view bytes)
{
    std::string out;
    out.reserve(bytes.size());
    for (char b : bytes)
        appendUtf8(out, byteToUnicode(cp, static_cast<unsigned char>(b)));
    return out;
}

std::string fromUtf8(CodePage cp, std::string_view utf8, char replacement)
{
    std::string out;
    out.reserve(utf8.size());
    for (size_t i = 0; i < utf8.size();) {
        // U+FFFD from a broken sequence finds no table entry, so it yields the replacement byte.
        const int b = reverse(cp, nextUtf8(utf8, i));
        out.push_back(b < 0 ? replacement : static_cast<char>(b));
    }
    return out;
}

std::u16string toUtf16(CodePage cp, std::string_view bytes)
{
    std::u16string out;
    out.reserve(bytes.size());
    for (char b : bytes)
        out.push_back(static_cast<char16_t>(byteToUnicode(cp, static_cast<unsigned char>(b))));
    return out;
}

std::string fromUtf16(CodePage cp, std::u16string_view text, char replacement)
{
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        char32_t c = text[i];
        // A surrogate pair is one character, and no table holds it.
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000)
            ++i, c = 0x10000;
        const int b = reverse(cp, c);
        out.push_back(b < 0 ? replacement : static_cast<char>(b));
    }
    return out;
}

} // namespace mirla::textcodec
