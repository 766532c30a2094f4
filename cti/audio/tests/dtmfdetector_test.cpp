#include "dtmfdetector.h"
#include "g711.h"
#include "testsignals.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace cti::audio;
using cti::audio::test::SoxSynth;
using cti::audio::test::SoxTonePair;

namespace {

constexpr int kRows[4] = {697, 770, 852, 941};
constexpr int kCols[4] = {1209, 1336, 1477, 1633};
constexpr int N = DtmfDetector::kFrameSamples;

std::vector<int16_t> keyFrame(char key, double amp = 0.2, double noise = 0.0)
{
    const std::string keys = DtmfDetector::kKeys;
    const size_t i = keys.find(key);
    auto s = SoxTonePair(0.05, kRows[i / 4], kCols[i % 4], amp, amp, noise);
    s.resize(N);
    return s;
}

const std::vector<int16_t> kSilence(N, 0);

// Feeds frames to a detector and collects what it reports.
std::string feed(DtmfDetector& d, const std::vector<std::vector<int16_t>>& frames)
{
    std::string out;
    for (const auto& f : frames)
        if (char k = d.DetectFrame(f.data()))
            out += k;
    return out;
}

} // namespace

TEST(DtmfDetector, ZeroFrameIsSilence)
{
    EXPECT_EQ(DtmfDetector::ClassifyFrame(kSilence.data()), ' ');
    DtmfDetector d;
    EXPECT_EQ(d.State(), 0);
    EXPECT_EQ(d.DetectFrame(kSilence.data()), 0);
    EXPECT_EQ(d.State(), ' ');
}

// Every key of the pad, made by sox, is recognised after a silent frame.
TEST(DtmfDetector, AllSixteenKeys)
{
    for (char key : std::string(DtmfDetector::kKeys)) {
        SCOPED_TRACE(key);
        const auto frame = keyFrame(key);
        ASSERT_EQ(frame.size(), size_t(N));
        EXPECT_EQ(DtmfDetector::ClassifyFrame(frame.data()), key);
        DtmfDetector d;
        EXPECT_EQ(feed(d, {kSilence, frame}), std::string(1, key));
    }
}

// A key is reported once per press: held, it stays quiet; after silence or an
// invalid frame it is reported again; a key directly after another is not.
TEST(DtmfDetector, ReportingAgainstPreviousFrame)
{
    const auto one = keyFrame('1'), five = keyFrame('5'), eight = keyFrame('8');
    auto threeRows = SoxSynth("0.05 sine 697 sine 770 sine 1209", "remix 1v0.2,2v0.2,3v0.2");
    threeRows.resize(N);
    EXPECT_EQ(DtmfDetector::ClassifyFrame(threeRows.data()), '.');

    struct Case {
        const char* name;
        std::vector<std::vector<int16_t>> frames;
        std::string reported;
    } cases[] = {
        {"fresh detector, key first", {one}, ""},
        {"silence, key, key held, silence, key", {kSilence, one, one, kSilence, one}, "11"},
        {"5 directly followed by 8", {kSilence, five, eight}, "5"},
        {"invalid frame separates keys", {kSilence, five, threeRows, eight}, "58"},
        {"three tones never report", {kSilence, threeRows, threeRows}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DtmfDetector d;
        EXPECT_EQ(feed(d, c.frames), c.reported);
    }
}

// A "6" at 0.3 of full scale per tone, 80 ms long, as it comes over the line:
// its 1477 Hz column tone reaches into the harmonic filter of 770 Hz, and at
// some positions of the frames in the tone that test fails for one frame in
// the middle of the key. Wherever the tone starts in the frame grid (which
// depends on when the caller pressed the key), it is reported once. A second
// press after a real gap is still reported.
TEST(DtmfDetector, KeyReportedOnceWhereverItStartsInTheFrame)
{
    auto tone = SoxTonePair(0.08, 770, 1477, 0.3, 0.3);
    ASSERT_EQ(tone.size(), size_t(640));
    for (auto& x : tone)
        x = LineToLinear[BitReverse[LinearToALaw(x)]];
    int heldFrames = 0;
    for (int start = 0; start < N; ++start) {
        SCOPED_TRACE("tone starts at sample " + std::to_string(start));
        std::vector<int16_t> line(size_t(start), 0);
        for (int press = 0; press < 2; ++press) {
            line.insert(line.end(), tone.begin(), tone.end());
            line.insert(line.end(), 640, 0);
        }
        DtmfDetector d;
        d.DetectFrame(kSilence.data());
        std::string reported, frames;
        for (size_t f = 0; f + N <= line.size(); f += N) {
            frames += DtmfDetector::ClassifyFrame(&line[f]);
            if (const char k = d.DetectFrame(&line[f]))
                reported += k;
        }
        EXPECT_EQ(reported, "66") << "frames: [" << frames << "]";
        heldFrames += frames.find("6.6") != std::string::npos;
    }
    // The case the hold is for does occur in this sweep.
    EXPECT_GT(heldFrames, 0);
}

// The decision rests on the absolute power thresholds: a clear pair at 0.2 of
// full scale per tone is found, the same pair at 0.05 is not; a loud pair does
// not overflow the filters; moderate noise does not hide a key, and noise or a
// single tone alone never makes one.
TEST(DtmfDetector, LevelsAndNoise)
{
    struct Case {
        const char* name;
        std::vector<int16_t> frame;
        bool key;
    } cases[] = {
        {"0.2 FS per tone", keyFrame('6', 0.2), true},
        {"0.15 FS per tone", keyFrame('6', 0.15), true},
        {"0.07 FS per tone", keyFrame('6', 0.07), false},
        {"0.05 FS per tone", keyFrame('6', 0.05), false},
        {"0.02 FS per tone", keyFrame('6', 0.02), false},
        {"0.45 FS per tone (loud)", keyFrame('9', 0.45), true},
        {"0.2 FS with noise 0.05", keyFrame('0', 0.2, 0.05), true},
        {"0.15 FS with noise 0.03", keyFrame('#', 0.15, 0.03), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(c.frame.size(), size_t(N));
        DtmfDetector d;
        const std::string got = feed(d, {kSilence, c.frame});
        EXPECT_EQ(!got.empty(), c.key) << "reported: '" << got << "'";
    }

    auto noise = SoxSynth("0.05 whitenoise", "vol 0.3");
    noise.resize(N);
    auto single = SoxSynth("0.05 sine 852", "vol 0.3");
    single.resize(N);
    for (const auto* f : {&noise, &single}) {
        DtmfDetector d;
        EXPECT_EQ(feed(d, {kSilence, *f, *f}), "");
        EXPECT_NE(DtmfDetector::ClassifyFrame(f->data()), ' ');
    }
}

// Silence as an independent generator makes it (and very faint hiss) is " ".
TEST(DtmfDetector, SoxSilenceIsQuiet)
{
    auto silence = SoxSynth("0.05 sine 1000", "vol 0");
    silence.resize(N);
    EXPECT_EQ(DtmfDetector::ClassifyFrame(silence.data()), ' ');
    auto hiss = SoxSynth("0.05 whitenoise", "vol 0.001");
    hiss.resize(N);
    EXPECT_EQ(DtmfDetector::ClassifyFrame(hiss.data()), ' ');
}

// The vector path computes exactly what the plain one does, loud or quiet.
TEST(DtmfDetector, VectorAndPlainFiltersAgree)
{
    std::vector<std::vector<int16_t>> frames = {keyFrame('1'), keyFrame('D', 0.49), keyFrame('7', 0.05, 0.2), kSilence};
    std::vector<int16_t> extreme(N);
    for (int i = 0; i < N; ++i)
        extreme[size_t(i)] = (i / 3) % 2 ? 32767 : -32768;
    frames.push_back(extreme);
    uint32_t seed = 12345;
    for (int f = 0; f < 50; ++f) {
        std::vector<int16_t> r(N);
        for (auto& s : r) {
            seed = seed * 1664525u + 1013904223u;
            s = int16_t(seed >> 16);
        }
        frames.push_back(r);
    }
    for (const auto& fr : frames) {
        using P = DtmfDetector::FilterPath;
        int64_t p1[16], p2[16];
        DtmfDetector::RunFilters(fr.data(), p1, p2, P::Plain);
        for (P path : {P::Best, P::Avx2, P::Sse41}) {
            int64_t v1[16], v2[16];
            DtmfDetector::RunFilters(fr.data(), v1, v2, path);
            for (int k = 0; k < 16; ++k) {
                ASSERT_EQ(v1[k], p1[k]) << k;
                ASSERT_EQ(v2[k], p2[k]) << k;
            }
        }
    }
}
