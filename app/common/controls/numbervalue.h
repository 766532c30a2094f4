// The arithmetic of the number box: how typed text becomes a bounded whole
// number. No toolkit types beyond QString; any thread.
#pragma once

#include <QString>

#include <cstdint>

namespace nummertext {

// The number at the start of the text: leading blanks, an optional sign,
// digits with an optional decimal point and an optional exponent
// ("1.5e2"). Anything after that is ignored; text with no number gives 0.
double LeadingNumber(const QString& text);

// A whole number with halves rounded to the even neighbour (2.5 -> 2,
// 3.5 -> 4), raised to minCount when below it, then lowered to maxCount when
// above it, so maxCount wins when the bounds cross. Values far outside the
// 32-bit range are bounded the same way instead of overflowing.
std::int32_t ClampRounded(double value, std::int32_t minCount, std::int32_t maxCount);

} // namespace nummertext
