// Window positions and sizes stored in twips: 15 twips per logical pixel,
// rounded to the nearest pixel. A stored value whose pixel size did not change
// is written back exactly as read, so values never drift.
// Pure functions; any thread.
#pragma once

#include <cmath>
#include <cstdint>

namespace mirla::twips {

constexpr std::int32_t kPerPixel = 15;

inline std::int32_t toPixels(std::int32_t twips)
{
    return static_cast<std::int32_t>(std::lround(static_cast<double>(twips) / kPerPixel));
}

inline std::int32_t fromPixels(std::int32_t pixels) { return pixels * kPerPixel; }

// The value to store for a window now `pixels` large that was read as
// `storedTwips`.
inline std::int32_t toStore(std::int32_t storedTwips, std::int32_t pixels)
{
    return toPixels(storedTwips) == pixels ? storedTwips : fromPixels(pixels);
}

} // namespace mirla::twips
