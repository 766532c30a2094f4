#include "DtmfDetector.h"

namespace cti::audio {

namespace {

constexpr int64_t kPresent = 50000;
constexpr int64_t kHarmonicMax = 10000;
constexpr int64_t kQuiet = 100;

} // namespace

// The filter arithmetic keeps 32-bit integer semantics with arithmetic right
// shifts, but the intermediate products are taken in 64 bits: a loud tone
// drives the filter state past what a 32-bit product can hold, and a wrapped
// product would hide exactly the strongest tones.
char DtmfDetector::ClassifyFrame(const int16_t* samples)
{
    int32_t x[kFrameSamples];
    for (int n = 0; n < kFrameSamples; ++n)
        x[n] = samples[n] >> 6;

    int64_t power[kFilterCount];
    for (int k = 0; k < kFilterCount; ++k) {
        const int64_t c = kCoefficients[k];
        int64_t s1 = 0, s2 = 0;
        for (int n = 0; n < kFrameSamples; ++n) {
            const int64_t s = ((c * s1) >> 15) + x[n] - s2;
            s2 = s1;
            s1 = s;
        }
        power[k] = ((s1 * s1) >> 9) - ((((c * s1) >> 15) * s2) >> 9) + ((s2 * s2) >> 9);
    }

    int group[2] = {-1, -1};
    bool invalid[2] = {false, false};
    bool allQuiet = true;
    for (int j = 0; j < 8; ++j) {
        const int64_t f = power[2 * j];
        const int64_t h = power[2 * j + 1];
        const int g = j / 4;
        if (f > kPresent && h < kHarmonicMax) {
            allQuiet = false;
            if (group[g] < 0)
                group[g] = j % 4;
            else
                invalid[g] = true;
        } else if (!(f < kQuiet && h < kQuiet)) {
            allQuiet = false;
        }
    }
    if (allQuiet)
        return ' ';
    if (group[0] < 0 || group[1] < 0 || invalid[0] || invalid[1])
        return '.';
    return kKeys[group[0] * 4 + group[1]];
}

char DtmfDetector::DetectFrame(const int16_t* samples)
{
    const char result = ClassifyFrame(samples);
    if (result == ' ' || result == '.') {
        state_ = result;
        return 0;
    }
    const bool report = state_ == ' ' || state_ == '.';
    state_ = result;
    return report ? result : 0;
}

} // namespace cti::audio
