// Conversion between the two single-byte code pages the program meets and
// Unicode: Windows-1252 ("ANSI": files, tables, library borders) and code page
// 850 ("OEM": names stored in the telephone).
//
// Contract: both directions are lossless for every byte value. The five bytes
// Windows-1252 leaves unassigned (0x81, 0x8D, 0x8F, 0x90, 0x9D) map to the code
// points of the same value, so bytes -> text -> bytes gives the bytes back.
// A character a code page cannot hold becomes the replacement byte ('?').
// Pure functions without state; safe on any thread. No Qt.
#pragma once

#include <string>
#include <string_view>

namespace mirla::textcodec {

enum class CodePage { Ansi1252, Oem850 };

// One byte -> its Unicode code point.
char32_t byteToUnicode(CodePage cp, unsigned char byte);
// One code point -> its byte, or -1 when the code page has none.
int unicodeToByte(CodePage cp, char32_t ch);

// Bytes of the code page <-> UTF-8 text. Invalid UTF-8 sequences count as one
// unrepresentable character each.
std::string toUtf8(CodePage cp, std::string_view bytes);
std::string fromUtf8(CodePage cp, std::string_view utf8, char replacement = '?');

inline std::string ansiToUtf8(std::string_view b) { return toUtf8(CodePage::Ansi1252, b); }
inline std::string utf8ToAnsi(std::string_view u) { return fromUtf8(CodePage::Ansi1252, u); }
inline std::string oemToUtf8(std::string_view b) { return toUtf8(CodePage::Oem850, b); }
inline std::string utf8ToOem(std::string_view u) { return fromUtf8(CodePage::Oem850, u); }

// UTF-16 variants (what QString holds), so Qt code needs no UTF-8 detour.
std::u16string toUtf16(CodePage cp, std::string_view bytes);
std::string fromUtf16(CodePage cp, std::u16string_view text, char replacement = '?');

} // namespace mirla::textcodec
