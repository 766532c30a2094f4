// The numbered text table compiled into one language library; the table
// source is generated at build time from strings/<language>.txt.
#pragma once

#include <cstddef>
#include <cstdint>

namespace mirlang {

struct TextEntry {
    std::uint16_t id;
    std::uint16_t length; // bytes, without the terminating NUL
    const char* text;     // Windows-1252, NUL-terminated
};

// Sorted by id, no id twice.
extern const TextEntry kTextTable[];
extern const std::size_t kTextCount;

} // namespace mirlang
