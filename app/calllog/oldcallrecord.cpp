/*
 * Decodes records of the earlier product's call file: little-endian integers at fixed offsets, two
 * text fields cut at their first NUL and trimmed of blanks, and a deleted flag. OldCallDateText
 * then gives a record's date as "YYYYMMDD", or "" when it is no real calendar date.
 */
#include "oldcallrecord.h"

#include <cstddef>
#include <string>

namespace mirla::calllog {
namespace {

std::int16_t i16(const unsigned char* p)
{
    // Low byte first: bytes 0x34, 0x12 give 0x1234; 0xFF, 0xFF give -1 through the unsigned cast.
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(p[0] | (p[1] << 8)));
}

std::int32_t i32(const unsigned char* p)
{
    const std::uint32_t v = static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
        (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
    return static_cast<std::int32_t>(v);
}

bool blank(unsigned char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

bool leapYear(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

} // namespace

// Stops at the first NUL or at size, then drops blanks at both ends: "  12 \0xy" gives "12".
std::string CutAndTrim(const unsigned char* data, std::size_t size)
{
    std::size_t end = 0;
    while (end < size && data[end] != 0)
        ++end;
    std::size_t begin = 0;
    while (begin < end && blank(data[begin]))
        ++begin;
    while (end > begin && blank(data[end - 1]))
        --end;
    return std::string(reinterpret_cast<const char*>(data + begin), end - begin);
}

bool DecodeOldCallRecord(const unsigned char* d, std::size_t size, OldCallRecord& r)
{
    // On null or short input r is left unchanged.
    if (!d || size < kOldCallRecordSize)
        return false;
    r.chargeHundredths = i32(d + 4);
    r.yearSince1990 = i16(d + 8);
    r.month = i16(d + 10);
    r.day = i16(d + 12);
    r.hour = i16(d + 14);
    r.minute = i16(d + 16);
    r.second = i16(d + 18);
    r.durationSeconds = i16(d + 20);
    r.state = i16(d + 24);
    r.direction = i16(d + 26);
    r.msn = CutAndTrim(d + 30, 16);
    r.number = CutAndTrim(d + 46, 30);
    r.deleted = d[87] != 0;
    return true;
}

std::string OldCallDateText(const OldCallRecord& r)
{
    // Stored as an offset: 34 gives 2024.
    const int year = r.yearSince1990 + 1990;
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (year < 1 || year > 9999 || r.month < 1 || r.month > 12 || r.day < 1)
        return {};
    // February gets a 29th day in leap years: 2024 gives 29, 1900 gives 28.
    const int last = days[r.month - 1] + (r.month == 2 && leapYear(year) ? 1 : 0);
    if (r.day > last)
        return {};
    // YYYYMMDD from values checked above; written digit by digit, so no
    // buffer size depends on what the compiler can prove about the ranges.
    std::string text(8, '0');
    // Writes value's digits right to left, ending just before index end; positions it does not
    // reach keep their '0', so 2024-03-05 gives "20240305".
    const auto put = [&text](std::size_t end, int value) {
        for (std::size_t i = end; value > 0; --i, value /= 10)
            text[i - 1] = static_cast<char>('0' + value % 10);
    };
    put(4, year);
    put(6, r.month);
    put(8, r.day);
    return text;
}

} // namespace mirla::calllog
