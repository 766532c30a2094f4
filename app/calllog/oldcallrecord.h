// One record of the earlier product's call file "Lumafon_nw.dat": fixed
// 88-byte records, little-endian signed integers, Windows-1252 texts padded
// with NULs or blanks. Decoded field by field at its offsets, so neither the
// host's byte order nor its structure layout matters.
//
// Pure functions, no Qt; any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace mirla::calllog {

inline constexpr std::size_t kOldCallRecordSize = 88;

struct OldCallRecord {
    std::int32_t chargeHundredths = 0; // offset 4
    std::int16_t yearSince1990 = 0;    // offset 8
    std::int16_t month = 0;            // 10
    std::int16_t day = 0;              // 12
    std::int16_t hour = 0;             // 14
    std::int16_t minute = 0;           // 16
    std::int16_t second = 0;           // 18
    std::int16_t durationSeconds = 0;  // 20
    std::int16_t state = 0;            // 24
    std::int16_t direction = 0;        // 26
    std::string msn;                   // 30, 16 bytes: cut at the first NUL, trimmed
    std::string number;                // 46, 30 bytes: the same
    bool deleted = false;              // 87: any value but 0
};

// Decodes exactly kOldCallRecordSize bytes; false when fewer are given.
bool DecodeOldCallRecord(const unsigned char* data, std::size_t size, OldCallRecord& out);

// Bytes cut at the first NUL and trimmed of blanks (and other ASCII white
// space) at both ends, still Windows-1252.
std::string CutAndTrim(const unsigned char* data, std::size_t size);

// The eight-digit date text "yyyymmdd" of the record's date (year = value +
// 1990, four digits with leading zeros); empty when year, month and day form
// no calendar date of the years 1..9999.
std::string OldCallDateText(const OldCallRecord& r);

} // namespace mirla::calllog
