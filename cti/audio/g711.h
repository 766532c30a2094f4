// Sample arithmetic of the B channel: G.711 A-law and the line's bit order.
//
// The line carries 8000 A-law bytes a second with each byte's bits reversed
// (the first bit on the line is the byte's lowest bit); the PC side uses 16-bit
// signed linear samples; recording files hold A-law in normal bit order.
// Everything here is a table look-up or integer arithmetic and is thread-safe.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace cti::audio {

// Entry b is b with its eight bits in reverse order; the table is its own inverse.
extern const std::array<uint8_t, 256> BitReverse;
// Entry b is the A-law decoding of BitReverse[b] (a line byte to a sample).
extern const std::array<int16_t, 256> LineToLinear;
// Entry a is the A-law decoding of a in normal bit order.
extern const std::array<int16_t, 256> ALawToLinear;

// G.711 A-law byte, normal bit order, of a 16-bit sample (taken as 13 bits).
uint8_t LinearToALaw(int16_t sample);

// A sample as it goes to the line: BitReverse[LinearToALaw(sample)].
inline uint8_t LinearToLine(int16_t sample) { return BitReverse[LinearToALaw(sample)]; }

// `count` samples to `count` line bytes.
void SamplesToLine(const int16_t* samples, size_t count, uint8_t* out);

} // namespace cti::audio
