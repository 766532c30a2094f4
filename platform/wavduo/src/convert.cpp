/*
 * Converts blocks of WAV audio described by a format record to the line's 8 kHz A-law. Each frame
 * is decoded and averaged to one mono float. When the rate is not 8000, the floats pass through a
 * libsamplerate converter kept per stream id (the record's Reserved[0]) and rate. They are then
 * rounded to 16-bit samples, and SamplesToLine writes the line bytes over the input buffer.
 * Converters sit in a list under g_streamsLock, most recently used first, so a stream converted
 * block by block keeps its filter state between calls.
 */
#include "convert.h"

#include "g711.h"
#include "waveheader.h"

#include <samplerate.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <list>
#include <memory>
#include <mutex>
#include <vector>

namespace wavduo {

namespace {

// fetch_add hands out 1, 2, 3 …, so format queries on different threads never share an id.
std::atomic<int32_t> g_nextStream{1};

// Rate converters of the streams in use, newest first; old ones are dropped
// once more streams than any caller plays at once have come and gone.
struct SrcDelete {
    void operator()(SRC_STATE* s) const { src_delete(s); }
};
struct Stream {
    int32_t id;
    int rate;
    std::unique_ptr<SRC_STATE, SrcDelete> src; // freed with the list, also when the library goes
};
constexpr size_t kMaxStreams = 32;
std::mutex g_streamsLock;
std::list<Stream> g_streams;

// The caller holds g_streamsLock. A hit is spliced to the front, which keeps the entry and its
// state intact. A miss creates a mono converter and evicts the least recently used entries beyond
// 32, whose filter state is lost.
SRC_STATE* streamState(int32_t id, int rate)
{
    for (auto it = g_streams.begin(); it != g_streams.end(); ++it) {
        if (it->id == id && it->rate == rate) {
            g_streams.splice(g_streams.begin(), g_streams, it);
            return it->src.get();
        }
    }
    int err = 0;
    SRC_STATE* s = src_new(SRC_SINC_FASTEST, 1, &err);
    if (!s)
        return nullptr;
    g_streams.push_front({id, rate, std::unique_ptr<SRC_STATE, SrcDelete>(s)});
    while (g_streams.size() > kMaxStreams)
        g_streams.pop_back();
    return s;
}

// Complements the byte, rebuilds the magnitude from a 4-bit mantissa and 3-bit exponent with the
// 0x84 bias, and takes the sign from the top bit: 0xFF gives 0x00, t = 0x84, result 0.
int16_t ulawDecode(uint8_t u)
{
    u = uint8_t(~u);
    int t = ((u & 0x0F) << 3) + 0x84;
    t <<= (u & 0x70) >> 4;
    return int16_t((u & 0x80) ? (0x84 - t) : (t - 0x84));
}

// Yields roughly [-1, 1). 24-bit samples are placed in the top of an int32 so the sign extends.
// Unknown widths or tags and non-finite floats give 0.
float sampleAt(const uint8_t* p, const Wavduo_Format& f)
{
    switch (f.FormatTag) {
    case TagPcm:
        switch (f.BitsPerSample) {
        case 8:
            return (int(p[0]) - 128) / 128.0f;
        case 16:
            return int16_t(p[0] | p[1] << 8) / 32768.0f;
        case 24:
            return float(int32_t(uint32_t(p[0]) << 8 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 24) / 2147483648.0);
        case 32:
            return float(int32_t(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24) /
                         2147483648.0);
        }
        return 0;
    case TagFloat:
        if (f.BitsPerSample == 32) {
            float v;
            std::memcpy(&v, p, 4);
            return std::isfinite(v) ? v : 0.0f;
        } else {
            double v;
            std::memcpy(&v, p, 8);
            return std::isfinite(v) ? float(v) : 0.0f;
        }
    case TagALaw:
        return cti::audio::ALawToLinear[p[0]] / 32768.0f;
    case TagMuLaw:
        return ulawDecode(p[0]) / 32768.0f;
    }
    return 0;
}

// Clamps after rounding: 1.0 gives 32768, stored as 32767.
int16_t toSample(float v)
{
    const float s = std::nearbyint(v * 32768.0f);
    return int16_t(s > 32767.0f ? 32767 : s < -32768.0f ? -32768 : int(s));
}

} // namespace

int32_t NewStreamId() { return g_nextStream.fetch_add(1); }

// At 44100 Hz both bounds hold. At 31 Hz, 256 × 31 = 7936 falls below 8000, so it is refused.
bool RateConvertible(int64_t samplesPerSec)
{
    constexpr int64_t kMaxFactor = 256; // libsamplerate's SRC_MAX_RATIO
    return samplesPerSec >= 1 && 8000 <= kMaxFactor * samplesPerSec && samplesPerSec <= kMaxFactor * 8000;
}

void DecodeToMono(const uint8_t* in, int64_t frames, const Wavduo_Format& f, float* out)
{
    const int bytes = (f.BitsPerSample + 7) / 8;
    for (int64_t i = 0; i < frames; ++i) {
        const uint8_t* frame = in + i * f.BlockAlign;
        float sum = 0;
        for (int c = 0; c < f.Channels; ++c)
            sum += sampleAt(frame + c * bytes, f);
        out[i] = sum / float(f.Channels);
    }
}

// *length is zeroed before any check, so every failure reports nothing produced.
int32_t ConvertToLineALaw(uint8_t* buffer, int32_t* length, const Wavduo_Format* format)
{
    if (!length)
        return WAVDUO_ERR_ARG;
    const int32_t inLength = *length;
    *length = 0;
    if (!buffer || !format || inLength < 0)
        return WAVDUO_ERR_ARG;
    const Wavduo_Format& f = *format;
    WaveHeader h;
    h.formatTag = f.FormatTag;
    h.channels = f.Channels;
    h.bitsPerSample = f.BitsPerSample;
    h.blockAlign = f.BlockAlign;
    // The decoder steps samples by whole bytes, so BlockAlign must equal channels × bytes, e.g. 4
    // for 16-bit stereo.
    if (!IsConvertible(h) || f.Channels < 1 || !RateConvertible(f.SamplesPerSec) ||
        f.BlockAlign != f.Channels * ((f.BitsPerSample + 7) / 8))
        return WAVDUO_ERR_FORMAT;

    // A trailing partial frame is dropped, not carried over: 1001 bytes at BlockAlign 2 give 500
    // frames. The extra float keeps data() valid for zero frames.
    const int64_t frames = inLength / f.BlockAlign;
    std::vector<float> mono(size_t(frames) + 1);
    DecodeToMono(buffer, frames, f, mono.data());

    std::vector<int16_t> samples;
    if (f.SamplesPerSec == 8000) {
        samples.resize(size_t(frames));
        for (int64_t i = 0; i < frames; ++i)
            samples[size_t(i)] = toSample(mono[size_t(i)]);
    } else {
        const double ratio = 8000.0 / f.SamplesPerSec;
        // At 44100 Hz, 4410 frames give about 800 outputs, plus a margin of 64.
        std::vector<float> out(size_t(double(frames) * ratio) + 64);
        // The lock stays held through src_process, so two calls on one stream cannot interleave
        // its filter state.
        std::lock_guard<std::mutex> lock(g_streamsLock);
        SRC_STATE* s = streamState(f.Reserved[0], f.SamplesPerSec);
        if (!s)
            return WAVDUO_ERR_FORMAT;
        SRC_DATA d{};
        d.data_in = mono.data();
        d.input_frames = long(frames);
        d.data_out = out.data();
        d.output_frames = long(out.size());
        d.src_ratio = ratio;
        if (src_process(s, &d) != 0)
            return WAVDUO_ERR_FORMAT;
        samples.resize(size_t(d.output_frames_gen));
        for (long i = 0; i < d.output_frames_gen; ++i)
            samples[size_t(i)] = toSample(out[size_t(i)]);
    }
    cti::audio::SamplesToLine(samples.data(), samples.size(), buffer);
    *length = int32_t(samples.size());
    return WAVDUO_OK;
}

} // namespace wavduo
