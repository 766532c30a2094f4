// Conversion of WAV audio blocks to the line's 8 kHz A-law, with the rate
// converter's state kept per stream so block-by-block conversion has no seams.
#pragma once

#include <cstdint>

#include "wavduo.h"

namespace wavduo {

// A fresh stream id for a format record (wavduo_GetWaveFormat).
int32_t NewStreamId();

// Whether the rate converter takes audio of `samplesPerSec` to the line's
// 8000: it changes a rate by a factor of at most 256 either way.
bool RateConvertible(int64_t samplesPerSec);

// See wavduo_X2aLaw.
int32_t ConvertToLineALaw(uint8_t* buffer, int32_t* length, const Wavduo_Format* format);

// Decodes `frames` frames of interleaved audio to mono floats in [-1, 1].
void DecodeToMono(const uint8_t* in, int64_t frames, const Wavduo_Format& f, float* out);

} // namespace wavduo
