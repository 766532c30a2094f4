// Test signals made by an independent generator (sox), as 8 kHz 16-bit mono.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace cti::audio::test {

// Runs `sox -n ... synth <synth>` and returns the samples; `effects` follow the
// synth (for example "remix 1v0.2,2v0.2"). Empty on failure.
std::vector<int16_t> SoxSynth(const std::string& synth, const std::string& effects = "");

// Two tones (row and column frequency) of the given peak amplitudes (0..1 of
// full scale each) plus optional white noise of the given amplitude, `seconds` long.
std::vector<int16_t> SoxTonePair(double seconds, int rowHz, int colHz, double rowAmp, double colAmp,
                                 double noiseAmp = 0.0);

} // namespace cti::audio::test
