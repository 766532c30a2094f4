#include "dtmfdetector.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace cti::audio {

namespace {

constexpr int64_t kPresent = 50000;
constexpr int64_t kHarmonicMax = 10000;
constexpr int64_t kQuiet = 100;

} // namespace

// The filter arithmetic keeps 32-bit integer semantics with arithmetic right
// shifts, but the products are taken in 64 bits: a loud tone drives the filter
// state past what a 32-bit product can hold, and a wrapped product would hide
// exactly the strongest tones. The state itself always fits 32 bits: with
// inputs of 10 bits and 205 steps it stays below 2^24.
//
// All sixteen filters advance together, sample by sample, so their chains
// overlap; with AVX2, four filters share one register (a 32x32->64 multiply
// per lane; the low 32 bits of a logical shift equal those of the arithmetic
// one because the shifted value fits 32 bits); with SSE4.1, two.
namespace {

void runFiltersScalar(const int32_t* x, int64_t* s1out, int64_t* s2out)
{
    int64_t s1[DtmfDetector::kFilterCount] = {}, s2[DtmfDetector::kFilterCount] = {};
    for (int n = 0; n < DtmfDetector::kFrameSamples; ++n) {
        const int64_t xn = x[n];
        for (int k = 0; k < DtmfDetector::kFilterCount; ++k) {
            const int64_t s = ((DtmfDetector::kCoefficients[k] * s1[k]) >> 15) + xn - s2[k];
            s2[k] = s1[k];
            s1[k] = s;
        }
    }
    for (int k = 0; k < DtmfDetector::kFilterCount; ++k) {
        s1out[k] = s1[k];
        s2out[k] = s2[k];
    }
}

#if defined(__x86_64__) && defined(__GNUC__)
__attribute__((target("avx2"))) inline __m256i step(__m256i c, __m256i s1, __m256i s2, __m256i x)
{
    return _mm256_add_epi32(_mm256_srli_epi64(_mm256_mul_epi32(c, s1), 15), _mm256_sub_epi32(x, s2));
}

__attribute__((target("avx2"))) void runFiltersAvx2(const int32_t* x, int64_t* s1out, int64_t* s2out)
{
    const int32_t* k = DtmfDetector::kCoefficients;
    const __m256i c0 = _mm256_set_epi64x(k[3], k[2], k[1], k[0]);
    const __m256i c1 = _mm256_set_epi64x(k[7], k[6], k[5], k[4]);
    const __m256i c2 = _mm256_set_epi64x(k[11], k[10], k[9], k[8]);
    const __m256i c3 = _mm256_set_epi64x(k[15], k[14], k[13], k[12]);
    // Two samples per turn, so the older and newer states swap roles without
    // copies; the registers hold the whole state.
    __m256i a0 = _mm256_setzero_si256(), a1 = a0, a2 = a0, a3 = a0; // s1
    __m256i b0 = a0, b1 = a0, b2 = a0, b3 = a0;                     // s2
    int n = 0;
    for (; n + 1 < DtmfDetector::kFrameSamples; n += 2) {
        const __m256i x0 = _mm256_set1_epi64x(x[n]);
        b0 = step(c0, a0, b0, x0);
        b1 = step(c1, a1, b1, x0);
        b2 = step(c2, a2, b2, x0);
        b3 = step(c3, a3, b3, x0);
        const __m256i x1 = _mm256_set1_epi64x(x[n + 1]);
        a0 = step(c0, b0, a0, x1);
        a1 = step(c1, b1, a1, x1);
        a2 = step(c2, b2, a2, x1);
        a3 = step(c3, b3, a3, x1);
    }
    // 205 samples: one more step, after which b holds s1 and a holds s2.
    const __m256i xl = _mm256_set1_epi64x(x[n]);
    b0 = step(c0, a0, b0, xl);
    b1 = step(c1, a1, b1, xl);
    b2 = step(c2, a2, b2, xl);
    b3 = step(c3, a3, b3, xl);
    static_assert(DtmfDetector::kFrameSamples % 2 == 1, "the last step above assumes an odd frame");

    alignas(32) int64_t s1[16], s2[16];
    _mm256_store_si256(reinterpret_cast<__m256i*>(s1), b0);
    _mm256_store_si256(reinterpret_cast<__m256i*>(s1 + 4), b1);
    _mm256_store_si256(reinterpret_cast<__m256i*>(s1 + 8), b2);
    _mm256_store_si256(reinterpret_cast<__m256i*>(s1 + 12), b3);
    _mm256_store_si256(reinterpret_cast<__m256i*>(s2), a0);
    _mm256_store_si256(reinterpret_cast<__m256i*>(s2 + 4), a1);
    _mm256_store_si256(reinterpret_cast<__m256i*>(s2 + 8), a2);
    _mm256_store_si256(reinterpret_cast<__m256i*>(s2 + 12), a3);
    for (int i = 0; i < 16; ++i) {
        s1out[i] = int32_t(uint32_t(uint64_t(s1[i])));
        s2out[i] = int32_t(uint32_t(uint64_t(s2[i])));
    }
}

__attribute__((target("sse4.1"))) inline __m128i step2(__m128i c, __m128i s1, __m128i s2, __m128i x)
{
    return _mm_add_epi32(_mm_srli_epi64(_mm_mul_epi32(c, s1), 15), _mm_sub_epi32(x, s2));
}

// The same with two filters to a register, for processors without AVX2.
__attribute__((target("sse4.1"))) void runFiltersSse41(const int32_t* x, int64_t* s1out, int64_t* s2out)
{
    const int32_t* k = DtmfDetector::kCoefficients;
    __m128i c[8], a[8], b[8];
    for (int r = 0; r < 8; ++r) {
        c[r] = _mm_set_epi64x(k[2 * r + 1], k[2 * r]);
        a[r] = _mm_setzero_si128();
        b[r] = _mm_setzero_si128();
    }
    int n = 0;
    for (; n + 1 < DtmfDetector::kFrameSamples; n += 2) {
        const __m128i x0 = _mm_set1_epi64x(x[n]);
#pragma GCC unroll 8
        for (int r = 0; r < 8; ++r)
            b[r] = step2(c[r], a[r], b[r], x0);
        const __m128i x1 = _mm_set1_epi64x(x[n + 1]);
#pragma GCC unroll 8
        for (int r = 0; r < 8; ++r)
            a[r] = step2(c[r], b[r], a[r], x1);
    }
    const __m128i xl = _mm_set1_epi64x(x[n]);
    for (int r = 0; r < 8; ++r)
        b[r] = step2(c[r], a[r], b[r], xl);
    alignas(16) int64_t v1[2], v2[2];
    for (int r = 0; r < 8; ++r) {
        _mm_store_si128(reinterpret_cast<__m128i*>(v1), b[r]);
        _mm_store_si128(reinterpret_cast<__m128i*>(v2), a[r]);
        for (int i = 0; i < 2; ++i) {
            s1out[2 * r + i] = int32_t(uint32_t(uint64_t(v1[i])));
            s2out[2 * r + i] = int32_t(uint32_t(uint64_t(v2[i])));
        }
    }
}

bool haveSse41()
{
    static const bool have = __builtin_cpu_supports("sse4.1");
    return have;
}

bool haveAvx2()
{
    static const bool have = __builtin_cpu_supports("avx2");
    return have;
}
#endif

} // namespace

void DtmfDetector::RunFilters(const int16_t* samples, int64_t* s1, int64_t* s2, FilterPath path)
{
    int32_t x[kFrameSamples];
    for (int n = 0; n < kFrameSamples; ++n)
        x[n] = samples[n] >> 6;
#if defined(__x86_64__) && defined(__GNUC__)
    if ((path == FilterPath::Best || path == FilterPath::Avx2) && haveAvx2()) {
        runFiltersAvx2(x, s1, s2);
        return;
    }
    if ((path == FilterPath::Best || path == FilterPath::Sse41) && haveSse41()) {
        runFiltersSse41(x, s1, s2);
        return;
    }
#endif
    (void)path;
    runFiltersScalar(x, s1, s2);
}

char DtmfDetector::ClassifyFrame(const int16_t* samples) { return Classify(samples, nullptr); }

char DtmfDetector::Classify(const int16_t* samples, char* held)
{
    int64_t s1[kFilterCount], s2[kFilterCount];
    RunFilters(samples, s1, s2, FilterPath::Best);

    int64_t power[kFilterCount];
    for (int k = 0; k < kFilterCount; ++k) {
        const int64_t c = kCoefficients[k];
        power[k] = ((s1[k] * s1[k]) >> 9) - ((((c * s1[k]) >> 15) * s2[k]) >> 9) + ((s2[k] * s2[k]) >> 9);
    }

    int group[2] = {-1, -1};
    bool invalid[2] = {false, false};
    bool allQuiet = true;
    // The pair of fundamentals alone, harmonics not looked at.
    int loud[2] = {-1, -1};
    bool loudInvalid[2] = {false, false};
    for (int j = 0; j < 8; ++j) {
        const int64_t f = power[2 * j];
        const int64_t h = power[2 * j + 1];
        const int g = j / 4;
        if (f > kPresent) {
            if (loud[g] < 0)
                loud[g] = j % 4;
            else
                loudInvalid[g] = true;
        }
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
    if (held)
        *held = loud[0] >= 0 && loud[1] >= 0 && !loudInvalid[0] && !loudInvalid[1] ? kKeys[loud[0] * 4 + loud[1]] : 0;
    if (allQuiet)
        return ' ';
    if (group[0] < 0 || group[1] < 0 || invalid[0] || invalid[1])
        return '.';
    return kKeys[group[0] * 4 + group[1]];
}

char DtmfDetector::DetectFrame(const int16_t* samples)
{
    char held = 0;
    const char result = Classify(samples, &held);
    // A key's own column tone can reach into the harmonic filter of its row
    // (1477 Hz lies next to twice 770 Hz, so "6" is hit hardest): depending on
    // where the frame falls in the tone, the harmonic test then fails for a
    // single frame in the middle of the key. Such a frame is no gap between
    // two presses: while the reported key's two fundamentals are still there,
    // the key is held and a later frame does not report it again.
    if (result == '.' && held != 0 && held == state_)
        return 0;
    if (result == ' ' || result == '.') {
        state_ = result;
        return 0;
    }
    const bool report = state_ == ' ' || state_ == '.';
    state_ = result;
    return report ? result : 0;
}

} // namespace cti::audio
