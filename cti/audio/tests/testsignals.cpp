/*
 * Generates test audio by running sox through popen and reading its raw signed 16-bit, 8 kHz mono
 * output; SoxTonePair only builds the synth and effects arguments.
 */
#include "testsignals.h"

#include <cstdio>
#include <sstream>

namespace cti::audio::test {

std::vector<int16_t> SoxSynth(const std::string& synth, const std::string& effects)
{
    const std::string cmd =
        "sox -D -n -r 8000 -b 16 -e signed-integer -t raw - synth " + synth + " " + effects + " channels 1 2>/dev/null";
    std::vector<int16_t> out;
    FILE* p = popen(cmd.c_str(), "r");
    if (!p)
        return out;
    int16_t buf[4096];
    size_t n;
    while ((n = fread(buf, sizeof(int16_t), 4096, p)) > 0)
        out.insert(out.end(), buf, buf + n);
    pclose(p);
    return out;
}

std::vector<int16_t> SoxTonePair(double seconds, int rowHz, int colHz, double rowAmp, double colAmp, double noiseAmp)
{
    std::ostringstream synth, effects;
    synth << seconds << " sine " << rowHz << " sine " << colHz;
    // Each synth source is its own channel, so remix mixes channel 1 at rowAmp and channel 2 at
    // colAmp into one, e.g. "remix 1v0.2,2v0.3".
    effects << "remix 1v" << rowAmp << ",2v" << colAmp;
    if (noiseAmp > 0) {
        synth << " whitenoise";
        effects << ",3v" << noiseAmp;
    }
    return SoxSynth(synth.str(), effects.str());
}

} // namespace cti::audio::test
