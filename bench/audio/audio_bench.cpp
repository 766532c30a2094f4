// Touch-tone detection and A-law conversion, side by side with spandsp on the
// same signal: samples per second and the ratio (ours / spandsp; above 1 means
// faster). Then, for information, how many keys each detector finds on the
// same noisy signals made by spandsp's own generator.
#include "dtmfdetector.h"
#include "g711.h"

#include <spandsp.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

using namespace cti::audio;

namespace {

// A volatile store cannot be dropped by the compiler, so each timed lambda writes its result here
// to keep the measured work from being optimised away.
volatile int64_t g_sink;

// Builds the test signal at 8000 samples per second (8 samples per millisecond), with offMs of
// silence before the first key and after the last, so 70 ms gives 560 quiet samples at each end.
std::vector<int16_t> makeSignal(const std::string& digits, int levelDbm0, float noiseDbm0, int onMs, int offMs)
{
    dtmf_tx_state_t* tx = dtmf_tx_init(nullptr);
    dtmf_tx_set_level(tx, levelDbm0, 0);
    dtmf_tx_set_timing(tx, onMs, offMs);
    // A noise level of -200 dBm0 or below means no noise. The fixed seed makes every call with the
    // same arguments give the same signal, so both detectors see identical samples.
    awgn_state_t* noise = noiseDbm0 > -200 ? awgn_init_dbm0(nullptr, 1234567, noiseDbm0) : nullptr;
    std::vector<int16_t> out(size_t(offMs) * 8); // quiet before the first key
    int16_t buf[160];
    for (char d : digits) {
        dtmf_tx_put(tx, &d, 1);
        int n;
        // Each queued digit is drained until the generator returns 0, which appends that key's
        // tone and gap before the next digit is queued.
        while ((n = dtmf_tx(tx, buf, 160)) > 0)
            out.insert(out.end(), buf, buf + n);
    }
    out.insert(out.end(), size_t(offMs) * 8, 0);
    // Adding noise can exceed the 16-bit range, so each sum is clamped to -32768..32767 instead of
    // wrapping.
    if (noise)
        for (auto& s : out)
            s = int16_t(std::clamp(int(s) + awgn(noise), -32768, 32767));
    dtmf_tx_free(tx);
    if (noise)
        awgn_free(noise);
    return out;
}

std::string detectOurs(const std::vector<int16_t>& sig)
{
    DtmfDetector d;
    std::string keys;
    // Only whole frames are analysed; a trailing part shorter than kFrameSamples is ignored.
    for (size_t o = 0; o + DtmfDetector::kFrameSamples <= sig.size(); o += DtmfDetector::kFrameSamples)
        if (char k = d.DetectFrame(sig.data() + o))
            keys += k;
    return keys;
}

void collect(void* user, const char* digits, int len) { static_cast<std::string*>(user)->append(digits, size_t(len)); }

std::string detectSpandsp(const std::vector<int16_t>& sig)
{
    std::string keys;
    dtmf_rx_state_t* rx = dtmf_rx_init(nullptr, collect, &keys);
    // Blocks of 160 samples, with the last block shortened to what remains, so every sample
    // reaches spandsp. Keys arrive through collect into keys.
    for (size_t o = 0; o < sig.size(); o += 160)
        dtmf_rx(rx, sig.data() + o, int(std::min<size_t>(160, sig.size() - o)));
    dtmf_rx_free(rx);
    return keys;
}

// Keys found in order (longest common subsequence with what was sent).
size_t matched(const std::string& sent, const std::string& got)
{
    // A two-row longest-common-subsequence table. prev holds row i-1, and cur[0] stays 0
    // throughout. For sent "123" and got "13" the result is 2.
    std::vector<size_t> prev(got.size() + 1, 0), cur(got.size() + 1, 0);
    for (size_t i = 1; i <= sent.size(); ++i) {
        for (size_t j = 1; j <= got.size(); ++j)
            cur[j] = sent[i - 1] == got[j - 1] ? prev[j - 1] + 1 : std::max(prev[j], cur[j - 1]);
        std::swap(prev, cur);
    }
    return prev[got.size()];
}

template <typename F> double rate(size_t samplesPerRun, F&& f)
{
    // Repeat until at least half a second has passed; best of three rounds.
    double best = 0;
    for (int round = 0; round < 3; ++round) {
        const auto t0 = std::chrono::steady_clock::now();
        size_t runs = 0;
        double secs;
        do {
            f();
            ++runs;
            secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        } while (secs < 0.5);
        // The rate is samples processed divided by elapsed seconds. Keeping the best of three
        // rounds lessens the effect of other load on the machine.
        best = std::max(best, double(samplesPerRun * runs) / secs);
    }
    return best;
}

void row(const char* what, double ours, double theirs)
{
    std::printf("%-34s %14.0f %14.0f %8.2f\n", what, ours, theirs, ours / theirs);
}

} // namespace

int main()
{
    std::string digits;
    // Because 7 and 16 share no factor, the index walks all 16 keys every 16 steps without
    // repeating a key back to back. It starts at index 3 ('A'), then 10 ('9'), and so on, so 200
    // keys use each key 12 or 13 times.
    for (int i = 0; i < 200; ++i)
        digits += "123A456B789C*0#D"[(i * 7 + 3) % 16];
    const auto signal = makeSignal(digits, -10, -40.0f, 70, 70);
    std::printf("signal: %zu samples (%.1f s), %zu keys at -10 dBm0 per tone, noise -40 dBm0\n\n", signal.size(),
                double(signal.size()) / 8000, digits.size());
    std::printf("%-34s %14s %14s %8s\n", "samples per second", "ours", "spandsp", "ratio");

    row("touch-tone detection", rate(signal.size(), [&] { g_sink = int64_t(detectOurs(signal).size()); }),
        rate(signal.size(), [&] { g_sink = int64_t(detectSpandsp(signal).size()); }));

    // For information: the filters alone on each path (processors without AVX2).
    using P = DtmfDetector::FilterPath;
    for (auto [path, name] :
         {std::pair{P::Avx2, "  (filters only, AVX2 path)"}, std::pair{P::Sse41, "  (filters only, SSE4.1 path)"},
          std::pair{P::Plain, "  (filters only, plain path)"}}) {
        // A structured binding cannot be captured by a lambda before C++20, so path is copied into
        // p. Summing s1[0] keeps the filter output in use.
        std::printf("%-34s %14.0f\n", name, rate(signal.size(), [&, p = path] {
                        int64_t s1[16], s2[16], sum = 0;
                        for (size_t o = 0; o + DtmfDetector::kFrameSamples <= signal.size();
                             o += DtmfDetector::kFrameSamples) {
                            DtmfDetector::RunFilters(signal.data() + o, s1, s2, p);
                            sum += s1[0];
                        }
                        g_sink = sum;
                    }));
    }

    // The encode row fills coded, which the decode row then reads, so the encode row must run
    // first. One g711 state serves both spandsp calls.
    std::vector<uint8_t> coded(signal.size());
    g711_state_t* g = g711_init(nullptr, G711_ALAW);
    row("A-law encode (ours to line order)",
        rate(signal.size(),
             [&] {
                 SamplesToLine(signal.data(), signal.size(), coded.data());
                 g_sink = coded[coded.size() / 2];
             }),
        rate(signal.size(), [&] {
            g711_encode(g, coded.data(), signal.data(), int(signal.size()));
            g_sink = coded[coded.size() / 2];
        }));
    std::vector<int16_t> decoded(signal.size());
    row("A-law decode (ours from line order)",
        rate(signal.size(),
             [&] {
                 for (size_t i = 0; i < coded.size(); ++i)
                     decoded[i] = LineToLinear[coded[i]];
                 g_sink = decoded[decoded.size() / 2];
             }),
        rate(signal.size(), [&] {
            g711_decode(g, decoded.data(), coded.data(), int(coded.size()));
            g_sink = decoded[decoded.size() / 2];
        }));
    g711_free(g);

    std::printf("\nkeys found of %zu sent (same signal for both; spandsp generator and noise)\n", digits.size());
    std::printf("%-34s %8s %8s %10s %10s\n", "tone level / noise", "ours", "spandsp", "ours+extra", "sp+extra");
    struct Case {
        int level;
        float noise;
        int on, off;
    } cases[] = {{-10, -200, 70, 70}, {-10, -30, 70, 70}, {-10, -20, 70, 70}, {-20, -40, 70, 70},
                 {-24, -40, 70, 70},  {-28, -40, 70, 70}, {-5, -25, 70, 70},  {-10, -30, 45, 45}};
    for (const auto& c : cases) {
        const auto s = makeSignal(digits, c.level, c.noise, c.on, c.off);
        const std::string ours = detectOurs(s), theirs = detectSpandsp(s);
        char label[64];
        if (c.noise < -100)
            std::snprintf(label, sizeof label, "%d dBm0, no noise, %d/%d ms", c.level, c.on, c.off);
        else
            std::snprintf(label, sizeof label, "%d dBm0, noise %.0f dBm0, %d/%d ms", c.level, double(c.noise), c.on,
                          c.off);
        const size_t mo = matched(digits, ours), ms = matched(digits, theirs);
        // The extra count cannot underflow, because the matched count never exceeds the number of
        // keys found.
        std::printf("%-34s %8zu %8zu %10zu %10zu\n", label, mo, ms, ours.size() - mo, theirs.size() - ms);
    }
    return 0;
}
