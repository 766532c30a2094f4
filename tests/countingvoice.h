// A caller's words that tell from which second of the call a piece of a
// message came: ten seconds, each second a tone of its own.
#pragma once

#include "app/common/testing/wavfile.h"

#include <QByteArray>

#include <cmath>
#include <cstdint>

namespace mirla::testing {

constexpr int kVoiceSeconds = 10;
inline double secondTone(int second) { return 450.0 + 150.0 * second; }

// kVoiceSeconds of 8 kHz 16-bit sound, second s a tone of secondTone(s).
inline QByteArray countingVoice()
{
    QByteArray pcm;
    for (int s = 0; s < kVoiceSeconds; ++s)
        pcm += TonePcm(8000, secondTone(s), 9000);
    return pcm;
}

// The second of countingVoice whose tone is strongest in 16-bit samples.
inline int secondHeard(const QByteArray& pcm16)
{
    const auto* samples = reinterpret_cast<const std::int16_t*>(pcm16.constData());
    const qsizetype n = pcm16.size() / 2;
    int best = -1;
    double bestPower = 0;
    for (int s = 0; s < kVoiceSeconds; ++s) {
        // Goertzel's filter at the second's tone.
        const double w = 2 * 3.14159265358979 * secondTone(s) / 8000;
        double a = 0, b = 0;
        for (qsizetype i = 0; i < n; ++i) {
            const double c = samples[i] + 2 * std::cos(w) * a - b;
            b = a;
            a = c;
        }
        const double power = a * a + b * b - 2 * std::cos(w) * a * b;
        if (power > bestPower) {
            bestPower = power;
            best = s;
        }
    }
    return best;
}

} // namespace mirla::testing
