// Software touch-tone (DTMF) detector for the received line audio.
//
// Frames of 205 samples at 8000 Hz run through 16 Goertzel filters: each of the
// eight tones has one at its fundamental and one at its second harmonic. A
// tone is present when its fundamental's power exceeds 50000 and its
// harmonic's stays below 10000; the decision uses these absolute thresholds
// only (no twist test, no comparison with the frame's total energy).
//
// A key is reported once: in the first frame that holds it after a frame of
// silence (" ") or of no valid pair ("."). A "." frame that still carries the
// reported key's two fundamentals (only a harmonic test failed) is no such
// gap: the key stays held and is not reported a second time. Not thread-safe: one detector per
// data path, used by its worker thread.
#pragma once

#include <cstdint>

namespace cti::audio {

class DtmfDetector {
public:
    static constexpr int kFrameSamples = 205;
    static constexpr int kFilterCount = 16;
    // trunc(2 cos(2 pi m / 205) * 32768) for the filters' frequency bins m.
    static constexpr int32_t kCoefficients[kFilterCount] = {55812, 29528,  53603, 24032,  51193, 14443,  48590, 6517,
                                                            38113, -21204, 33057, -32186, 25889, -45081, 18332, -55279};
    static constexpr char kKeys[] = "123A456B789C*0#D";

    // The key to report for this frame of 205 samples, or 0.
    char DetectFrame(const int16_t* samples);

    // The frame's own result without touching the state: ' ', '.' or a key.
    static char ClassifyFrame(const int16_t* samples);

    // The filters' final states (s1, s2) for a frame. Best takes the fastest
    // path the processor offers; every path gives the same numbers (a path the
    // processor lacks falls back to the plain one).
    enum class FilterPath { Best, Avx2, Sse41, Plain };
    static void RunFilters(const int16_t* samples, int64_t* s1, int64_t* s2, FilterPath path);

    // The previous frame's result: 0 when fresh, then ' ', '.' or a key.
    char State() const { return state_; }

private:
    // The frame's result; `held`, when given, receives the key of the frame's
    // fundamentals alone (one per group, harmonics not tested) or 0.
    static char Classify(const int16_t* samples, char* held);

    char state_ = 0;
};

} // namespace cti::audio
