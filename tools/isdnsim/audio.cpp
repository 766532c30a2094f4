#include "audio.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>

namespace isdnsim {

uint8_t LinearToALaw(int16_t pcm)
{
    int sign = (pcm >= 0) ? 0x80 : 0;
    int v = pcm >= 0 ? pcm : -(pcm + 1);
    v >>= 3; // 13-bit magnitude
    int seg = 0;
    int t = v >> 5;
    while (t && seg < 7) {
        ++seg;
        t >>= 1;
    }
    int mant = seg == 0 ? (v >> 1) & 0x0F : (v >> seg) & 0x0F;
    uint8_t a = static_cast<uint8_t>(sign | (seg << 4) | mant);
    return a ^ 0x55;
}

int16_t ALawToLinear(uint8_t a)
{
    a ^= 0x55;
    int seg = (a >> 4) & 7;
    int mant = a & 0x0F;
    int v = seg == 0 ? (mant << 4) + 8 : ((mant << 4) + 0x108) << (seg - 1);
    return static_cast<int16_t>((a & 0x80) ? v : -v);
}

uint8_t ReverseBits(uint8_t b)
{
    b = static_cast<uint8_t>((b & 0xF0) >> 4 | (b & 0x0F) << 4);
    b = static_cast<uint8_t>((b & 0xCC) >> 2 | (b & 0x33) << 2);
    b = static_cast<uint8_t>((b & 0xAA) >> 1 | (b & 0x55) << 1);
    return b;
}

uint8_t LineSilence() { return ReverseBits(LinearToALaw(0)); }

namespace {
uint32_t Le32(const uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (uint32_t(p[3]) << 24); }
uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

int16_t MuLawToLinear(uint8_t u)
{
    u = static_cast<uint8_t>(~u);
    int t = ((u & 0x0F) << 3) + 0x84;
    t <<= (u & 0x70) >> 4;
    return static_cast<int16_t>((u & 0x80) ? (0x84 - t) : (t - 0x84));
}
} // namespace

bool LoadWavAsLine(const std::string& path, std::vector<uint8_t>& line, std::string& error)
{
    std::ifstream f(path, std::ios::binary);
    if (!f) {
        error = "cannot open " + path;
        return false;
    }
    std::vector<uint8_t> d((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    if (d.size() < 12 || std::memcmp(d.data(), "RIFF", 4) != 0 || std::memcmp(d.data() + 8, "WAVE", 4) != 0) {
        error = "not a WAV file";
        return false;
    }
    uint16_t tag = 0, channels = 0, bits = 0;
    uint32_t rate = 0;
    const uint8_t* data = nullptr;
    std::size_t dataLen = 0;
    std::size_t pos = 12;
    while (pos + 8 <= d.size()) {
        uint32_t len = Le32(&d[pos + 4]);
        std::size_t body = pos + 8;
        std::size_t avail = d.size() - body;
        if (std::memcmp(&d[pos], "fmt ", 4) == 0 && len >= 16 && avail >= 16) {
            tag = Le16(&d[body]);
            channels = Le16(&d[body + 2]);
            rate = Le32(&d[body + 4]);
            bits = Le16(&d[body + 14]);
        } else if (std::memcmp(&d[pos], "data", 4) == 0) {
            data = &d[body];
            dataLen = std::min<std::size_t>(len, avail);
            break;
        }
        if (len > avail)
            break;
        pos = body + len + (len & 1);
    }
    if (!data || channels == 0 || rate == 0) {
        error = "no audio in the WAV file";
        return false;
    }
    int bytesPerSample = (tag == 6 || tag == 7) ? 1 : bits / 8;
    if (!(tag == 1 && (bits == 8 || bits == 16)) && tag != 6 && tag != 7) {
        error = "unsupported WAV format";
        return false;
    }
    std::size_t frame = static_cast<std::size_t>(bytesPerSample) * channels;
    std::size_t frames = dataLen / frame;
    std::vector<int16_t> mono(frames);
    for (std::size_t i = 0; i < frames; ++i) {
        int sum = 0;
        for (int c = 0; c < channels; ++c) {
            const uint8_t* s = data + i * frame + static_cast<std::size_t>(c * bytesPerSample);
            int v;
            if (tag == 6)
                v = ALawToLinear(*s);
            else if (tag == 7)
                v = MuLawToLinear(*s);
            else if (bits == 8)
                v = (int(*s) - 128) << 8;
            else
                v = static_cast<int16_t>(Le16(s));
            sum += v;
        }
        mono[i] = static_cast<int16_t>(sum / channels);
    }
    std::size_t outFrames = static_cast<std::size_t>(static_cast<double>(frames) * 8000.0 / rate);
    line.resize(outFrames);
    for (std::size_t i = 0; i < outFrames; ++i) {
        std::size_t src = static_cast<std::size_t>(static_cast<double>(i) * rate / 8000.0);
        if (src >= frames)
            src = frames - 1;
        line[i] = ReverseBits(LinearToALaw(mono[src]));
    }
    return true;
}

std::vector<uint8_t> DtmfAsLine(const std::string& keys)
{
    static const char* kKeys = "123A456B789C*0#D";
    static const double kRow[4] = {697, 770, 852, 941};
    static const double kCol[4] = {1209, 1336, 1477, 1633};
    std::vector<uint8_t> out;
    for (char k : keys) {
        const char* p = std::strchr(kKeys, k);
        if (!p || !*p)
            continue;
        int idx = static_cast<int>(p - kKeys);
        double f1 = kRow[idx / 4], f2 = kCol[idx % 4];
        for (int n = 0; n < 800; ++n) {
            double t = n / 8000.0;
            double v = 7000.0 * (std::sin(2 * M_PI * f1 * t) + std::sin(2 * M_PI * f2 * t));
            out.push_back(ReverseBits(LinearToALaw(static_cast<int16_t>(v))));
        }
        out.insert(out.end(), 800, LineSilence());
    }
    return out;
}

bool WriteLineAsWav(const std::string& path, const std::vector<uint8_t>& line)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return false;
    uint32_t dataLen = static_cast<uint32_t>(line.size() * 2);
    auto u32 = [&](uint32_t v) {
        uint8_t b[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
        std::fwrite(b, 1, 4, f);
    };
    auto u16 = [&](uint16_t v) {
        uint8_t b[2] = {uint8_t(v), uint8_t(v >> 8)};
        std::fwrite(b, 1, 2, f);
    };
    std::fwrite("RIFF", 1, 4, f);
    u32(36 + dataLen);
    std::fwrite("WAVEfmt ", 1, 8, f);
    u32(16);
    u16(1);
    u16(1);
    u32(8000);
    u32(16000);
    u16(2);
    u16(16);
    std::fwrite("data", 1, 4, f);
    u32(dataLen);
    for (uint8_t b : line)
        u16(static_cast<uint16_t>(ALawToLinear(ReverseBits(b))));
    bool ok = std::ferror(f) == 0;
    return std::fclose(f) == 0 && ok;
}

} // namespace isdnsim
