// The sound library wavduo as the CAPI library uses it: bound by name from
// "wavduo.so" when first needed. Thread-safe.
#pragma once

#include "wavduo.h"

namespace cti::audio {

struct WavduoApi {
    bool loaded = false;
    int32_t (*GetWaveFormat)(Wavduo_Format*, const char*) = nullptr;
    int32_t (*X2aLaw)(uint8_t*, int32_t*, const Wavduo_Format*) = nullptr;
    int32_t (*GetInDevCaps)(int32_t, Wavduo_InCaps*) = nullptr;
    int32_t (*GetOutDevCaps)(int32_t, Wavduo_OutCaps*) = nullptr;
};

// Looks for wavduo.so beside the executable, then beside the library holding
// this code; `loaded` is false when neither has it.
const WavduoApi& Wavduo();

// Binds the functions from an opened wavduo.so (`loaded` false when the handle
// is null or a function is missing).
WavduoApi BindWavduo(void* handle);

} // namespace cti::audio
