// wavduo.so driven through its exports (loaded with dlopen, as the program
// does), with WAV files made and checked by sox/soxi and ALSA's "default"
// devices pointed at files through a private HOME.
#include "wavduo.h"
#include "g711.h"
#include "waveheader.h"

#include "soundtestsupport.h"

#include "app/common/testing/fifowatch.h"
#include "tests/hungsound.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

using soundtest::readAll;
using soundtest::run;
using soundtest::soxRms;

void writeAll(const fs::path& p, const std::vector<uint8_t>& d)
{
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(d.data()), std::streamsize(d.size()));
}

// The library's exports, bound by name from the built wavduo.so.
struct Lib {
    void* h = nullptr;
    template <typename F> F get(const char* name) { return reinterpret_cast<F>(dlsym(h, name)); }
};

class Wavduo : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // A private HOME whose ALSA "default" plays into a file and records
        // from one; this runs before the first ALSA use in the process.
        char tmpl[] = "/tmp/wavduo-test-XXXXXX";
        home_ = mkdtemp(tmpl);
        soundtest::writeAsoundrc(home_);
        setenv("HOME", home_.c_str(), 1);
        const char* so = std::getenv("WAVDUO_SO");
        lib_.h = dlopen(so ? so : MIRLA_BIN_DIR "/wavduo.so", RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(lib_.h, nullptr) << dlerror();
    }
    static void TearDownTestSuite()
    {
        std::error_code ec;
        fs::remove_all(home_, ec);
    }
    void SetUp() override
    {
        dir_ = home_ / ::testing::UnitTest::GetInstance()->current_test_info()->name();
        fs::create_directories(dir_);
    }
    std::string path(const std::string& name) const { return (dir_ / name).string(); }

    // sox writes `file` from a synth description.
    std::string sox(const std::string& name, const std::string& format, const std::string& synth)
    {
        const std::string p = path(name);
        EXPECT_EQ(std::system(("sox -D -n " + format + " " + p + " synth " + synth).c_str()), 0);
        return p;
    }

    int32_t getFormat(Wavduo_Format& f, const std::string& p)
    {
        std::memset(&f, 0, sizeof f);
        return lib_.get<int32_t (*)(Wavduo_Format*, const char*)>("wavduo_GetWaveFormat")(&f, p.c_str());
    }

    static inline fs::path home_;
    static inline Lib lib_;
    fs::path dir_;
};

// The format record of files of several codings, against soxi's reading.
TEST_F(Wavduo, GetWaveFormatOfManyCodings)
{
    struct Case {
        const char* name;
        const char* soxFormat;
        int tag, channels, rate, blockAlign, bits;
        const char* description;
    } cases[] = {
        {"pcm16.wav", "-r 8000 -b 16 -e signed -c 1", 1, 1, 8000, 2, 16, "PCM 8,000 kHz; 16 Bit; Mono"},
        {"pcm8.wav", "-r 11025 -b 8 -e unsigned -c 1", 1, 1, 11025, 1, 8, "PCM 11,025 kHz; 8 Bit; Mono"},
        {"stereo.wav", "-r 44100 -b 16 -e signed -c 2", 1, 2, 44100, 4, 16, "PCM 44,100 kHz; 16 Bit; Stereo"},
        {"alaw.wav", "-r 8000 -e a-law -c 1", 6, 1, 8000, 1, 8, "CCITT A-Law 8,000 kHz; 8 Bit; Mono"},
        {"ulaw.wav", "-r 8000 -e mu-law -c 1", 7, 1, 8000, 1, 8, "CCITT u-Law 8,000 kHz; 8 Bit; Mono"},
        {"float.wav", "-r 16000 -b 32 -e float -c 1", 3, 1, 16000, 4, 32, "IEEE Float 16,000 kHz; 32 Bit; Mono"},
        {"pcm24.wav", "-r 48000 -b 24 -e signed -c 2", 1, 2, 48000, 6, 24, "PCM 48,000 kHz; 24 Bit; Stereo"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string p = sox(c.name, c.soxFormat, "0.3 sine 440");
        Wavduo_Format f;
        ASSERT_EQ(getFormat(f, p), 0);
        EXPECT_EQ(f.FormatTag, c.tag);
        EXPECT_EQ(f.Channels, c.channels);
        EXPECT_EQ(f.SamplesPerSec, c.rate);
        EXPECT_EQ(f.BlockAlign, c.blockAlign);
        EXPECT_EQ(f.BitsPerSample, c.bits);
        EXPECT_STREQ(f.Description, c.description);
        EXPECT_EQ(f.Convertible, 1);
        // bytes per second, and the length against soxi's sample count
        EXPECT_EQ(int64_t(f.SamplesPerSec) * f.BitsPerByte * f.BlockAlign / 8, int64_t(c.rate) * c.blockAlign);
        EXPECT_EQ(std::to_string(f.DataLength / f.BlockAlign), run("soxi -s " + p));
        // an odd-sized data chunk is followed by its pad byte
        EXPECT_GE(f.DataOffset + f.DataLength + 1, int32_t(fs::file_size(p)));
        EXPECT_LE(f.DataOffset + f.DataLength, int32_t(fs::file_size(p)));
    }
}

// Damaged or lying headers are refused; a trailing chunk is not audio.
TEST_F(Wavduo, DamagedHeadersAreRefused)
{
    const auto good = readAll(sox("good.wav", "-r 8000 -b 16 -e signed -c 1", "0.1 sine 440"));
    ASSERT_GT(good.size(), 44u);
    auto patch32 = [](std::vector<uint8_t> d, size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            d[at + size_t(i)] = uint8_t(v >> (8 * i));
        return d;
    };
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"empty", {}},
        {"not riff", patch32(good, 0, 0x58585858)},
        {"data size beyond the end", patch32(good, 40, 0x00100000)},
        {"data size 0xFFFFFFFF", patch32(good, 40, 0xFFFFFFFF)},
        {"fmt size beyond the end", patch32(good, 16, 0x7FFFFFF0)},
        {"fmt chunk too short", patch32(good, 16, 8)},
        {"cut inside the audio", std::vector<uint8_t>(good.begin(), good.end() - 100)},
        {"cut inside the header", std::vector<uint8_t>(good.begin(), good.begin() + 30)},
        {"no channels",
         [&] {
             auto d = good;
             d[22] = d[23] = 0;
             return d;
         }()},
        {"block align lies",
         [&] {
             auto d = good;
             d[32] = 7;
             return d;
         }()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        writeAll(dir_ / "bad.wav", c.bytes);
        Wavduo_Format f;
        EXPECT_EQ(getFormat(f, path("bad.wav")), -1);
    }
    Wavduo_Format f;
    EXPECT_EQ(getFormat(f, path("missing.wav")), -1);

    auto trailing = patch32(good, 4, uint32_t(good.size() - 8 + 12));
    const uint8_t list[] = {'L', 'I', 'S', 'T', 4, 0, 0, 0, 'I', 'N', 'F', 'O'};
    trailing.insert(trailing.end(), std::begin(list), std::end(list));
    writeAll(dir_ / "trailing.wav", trailing);
    ASSERT_EQ(getFormat(f, path("trailing.wav")), 0);
    EXPECT_EQ(f.DataOffset + f.DataLength, int32_t(good.size()));
}

// 8 kHz 16-bit audio converts sample for sample; other rates are resampled
// with state kept across blocks, so the tone comes out whole at 8 kHz.
TEST_F(Wavduo, X2aLawConvertsBlockByBlock)
{
    auto x2a = lib_.get<int32_t (*)(uint8_t*, int32_t*, const Wavduo_Format*)>("wavduo_X2aLaw");
    {
        const std::string p = sox("8k.wav", "-r 8000 -b 16 -e signed -c 1", "0.1 sine 440 vol 0.5");
        Wavduo_Format f;
        ASSERT_EQ(getFormat(f, p), 0);
        const auto bytes = readAll(p);
        std::vector<uint8_t> block(bytes.begin() + f.DataOffset, bytes.begin() + f.DataOffset + 512);
        const auto original = block;
        int32_t len = 512;
        ASSERT_EQ(x2a(block.data(), &len, &f), 0);
        ASSERT_EQ(len, 256);
        for (int i = 0; i < 256; ++i) {
            const int16_t sample = int16_t(original[size_t(2 * i)] | original[size_t(2 * i + 1)] << 8);
            ASSERT_EQ(block[size_t(i)], cti::audio::LinearToLine(sample)) << i;
        }
    }
    {
        const std::string p = sox("44k.wav", "-r 44100 -b 16 -e signed -c 2", "1 sine 1000 vol 0.5");
        Wavduo_Format f;
        ASSERT_EQ(getFormat(f, p), 0);
        const auto bytes = readAll(p);
        const int32_t blockBytes = 44100 * 4 / 8000 * 256; // about 256 output bytes a block
        std::vector<uint8_t> line;
        for (int32_t off = 0; off + blockBytes <= f.DataLength; off += blockBytes) {
            std::vector<uint8_t> block(bytes.begin() + f.DataOffset + off,
                                       bytes.begin() + f.DataOffset + off + blockBytes);
            int32_t len = blockBytes;
            ASSERT_EQ(x2a(block.data(), &len, &f), 0);
            ASSERT_LE(len, blockBytes);
            line.insert(line.end(), block.begin(), block.begin() + len);
        }
        const double expected = double(f.DataLength / blockBytes * blockBytes) / 4 * 8000 / 44100;
        EXPECT_NEAR(double(line.size()), expected, 200.0);
        // Decode the line bytes with sox and let it find the tone's level: a
        // 1 kHz tone with seams at every block would show as broadband noise.
        for (auto& b : line) {
            uint8_t rev = 0;
            for (int i = 0; i < 8; ++i)
                if (b & (1 << i))
                    rev |= uint8_t(0x80 >> i);
            b = rev;
        }
        writeAll(dir_ / "out.al", line);
        const std::string hiss = soxRms("-t al -r 8000 -c 1 " + path("out.al"), "trim 0.1 sinc 1300-700");
        const std::string tone = soxRms("-t al -r 8000 -c 1 " + path("out.al"), "trim 0.1 sinc 800-1200");
        ASSERT_FALSE(hiss.empty());
        EXPECT_LT(std::stod(hiss), 0.03);
        EXPECT_GT(std::stod(tone), 0.3);
    }
    Wavduo_Format unknown{};
    unknown.FormatTag = 2;
    unknown.Channels = 1;
    unknown.SamplesPerSec = 8000;
    unknown.BlockAlign = 256;
    uint8_t b[16] = {};
    int32_t len = 16;
    EXPECT_LT(x2a(b, &len, &unknown), 0);
    EXPECT_EQ(len, 0);
}

// Appending keeps a valid WAV file in the target's format; a missing target
// becomes a copy of the source.
TEST_F(Wavduo, AddToFile)
{
    auto add = lib_.get<int32_t (*)(const char*, const char*)>("wavduo_AddToFile");
    const std::string a = sox("a.wav", "-r 8000 -b 16 -e signed -c 1", "0.5 sine 440");
    const std::string b = sox("b.wav", "-r 44100 -b 16 -e signed -c 2", "0.25 sine 660");
    const std::string c = sox("c.wav", "-r 8000 -e a-law -c 1", "0.5 sine 300");
    ASSERT_EQ(add(a.c_str(), b.c_str()), 0);
    EXPECT_EQ(run("soxi -r " + a), "8000");
    EXPECT_EQ(run("soxi -c " + a), "1");
    EXPECT_NEAR(std::stod(run("soxi -D " + a)), 0.75, 0.01);
    ASSERT_EQ(add(a.c_str(), c.c_str()), 0);
    EXPECT_NEAR(std::stod(run("soxi -D " + a)), 1.25, 0.01);
    Wavduo_Format f;
    ASSERT_EQ(getFormat(f, a), 0);
    EXPECT_EQ(f.DataOffset + f.DataLength, int32_t(fs::file_size(a)));

    const std::string fresh = path("fresh.wav");
    ASSERT_EQ(add(fresh.c_str(), c.c_str()), 0);
    EXPECT_EQ(readAll(fresh), readAll(c));
    EXPECT_LT(add(fresh.c_str(), path("missing.wav").c_str()), 0);
}

// The chunks of a RIFF WAVE file, for building targets with chunks of every
// kind around "data" and for checking what an append kept.
struct Chunk {
    std::string id;
    std::vector<uint8_t> body;
};

std::vector<Chunk> chunksOf(const std::vector<uint8_t>& file)
{
    std::vector<Chunk> out;
    size_t pos = 12;
    while (pos + 8 <= file.size()) {
        const size_t size = size_t(file[pos + 4] | file[pos + 5] << 8 | file[pos + 6] << 16 | file[pos + 7] << 24);
        if (pos + 8 + size > file.size())
            break;
        out.push_back({std::string(file.begin() + long(pos), file.begin() + long(pos) + 4),
                       std::vector<uint8_t>(file.begin() + long(pos) + 8, file.begin() + long(pos + 8 + size))});
        pos += 8 + size + (size & 1);
    }
    return out;
}

uint32_t le32At(const std::vector<uint8_t>& d, size_t at)
{
    return uint32_t(d[at]) | uint32_t(d[at + 1]) << 8 | uint32_t(d[at + 2]) << 16 | uint32_t(d[at + 3]) << 24;
}

std::vector<uint8_t> riffOf(const std::vector<Chunk>& chunks)
{
    std::vector<uint8_t> out = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E'};
    for (const Chunk& c : chunks) {
        out.insert(out.end(), c.id.begin(), c.id.end());
        for (int i = 0; i < 4; ++i)
            out.push_back(uint8_t(c.body.size() >> (8 * i)));
        out.insert(out.end(), c.body.begin(), c.body.end());
        if (c.body.size() & 1)
            out.push_back(0);
    }
    for (int i = 0; i < 4; ++i)
        out[4 + size_t(i)] = uint8_t((out.size() - 8) >> (8 * i));
    return out;
}

Chunk textChunk(const std::string& id, const std::string& text)
{
    return {id, std::vector<uint8_t>(text.begin(), text.end())};
}

// Targets with LIST, "cue ", JUNK and "fact" chunks before and after "data"
// (which the sound library's read-write mode refuses): the audio grows, every
// other chunk is kept byte for byte in front of "data", which ends the file,
// and the RIFF, "data" and "fact" sizes fit. Appended twice: the first append
// moves "data" last when chunks follow it, the second extends it in place.
TEST_F(Wavduo, AddToFileKeepsEveryOtherChunk)
{
    auto add = lib_.get<int32_t (*)(const char*, const char*)>("wavduo_AddToFile");
    const Chunk list = textChunk("LIST", std::string("INFOISFT\x06\0\0\0Mirla", 18));
    const Chunk cue = {"cue ", std::vector<uint8_t>(28, 1)};
    const Chunk junk = textChunk("JUNK", std::string(27, '\0')); // odd: followed by a pad byte
    const Chunk fact = {"fact", {0x34, 0x12, 0, 0}};             // a wrong count, set right by the append
    struct Case {
        const char* name;
        const char* targetFormat;
        const char* sourceFormat;                // same as the target's: its bytes are appended unchanged
        std::vector<Chunk> first, before, after; // before "fmt ", between it and "data", after "data"
    } cases[] = {
        {"LIST before data, other rate and channels",
         "-r 8000 -b 16 -e signed -c 1",
         "-r 44100 -b 16 -e signed -c 2",
         {},
         {list},
         {}},
        {"cue before data, same coding", "-r 8000 -b 16 -e signed -c 1", "-r 8000 -b 16 -e signed -c 1", {}, {cue}, {}},
        {"JUNK first, A-law with fact", "-r 8000 -e a-law -c 1", "-r 8000 -b 16 -e signed -c 1", {junk}, {fact}, {}},
        {"LIST and cue after data",
         "-r 8000 -b 16 -e signed -c 1",
         "-r 8000 -b 16 -e signed -c 1",
         {},
         {},
         {list, cue}},
        {"odd 8-bit audio, fact and JUNK after data",
         "-r 8000 -b 8 -e unsigned -c 1",
         "-r 8000 -e a-law -c 1",
         {},
         {},
         {fact, junk}},
        {"float stereo, chunks on every side",
         "-r 16000 -b 32 -e float -c 2",
         "-r 16000 -b 32 -e float -c 2",
         {list},
         {fact},
         {cue, junk}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // sox's own "fmt " and "data" (an odd number of frames), with the
        // case's chunks around them in place of any sox wrote.
        std::vector<Chunk> target = c.first;
        Chunk data;
        for (const Chunk& m : chunksOf(readAll(sox("made.wav", c.targetFormat, "0.200125 sine 440")))) {
            if (m.id == "fmt ")
                target.push_back(m);
            else if (m.id == "data")
                data = m;
        }
        target.insert(target.end(), c.before.begin(), c.before.end());
        target.push_back(data);
        target.insert(target.end(), c.after.begin(), c.after.end());
        const std::string t = path("target.wav");
        writeAll(t, riffOf(target));
        const std::string oldFrames = run("soxi -s " + t);
        ASSERT_FALSE(oldFrames.empty());
        const double oldSeconds = std::stod(run("soxi -D " + t));
        const std::string s = sox("source.wav", c.sourceFormat, "0.1 sine 660");
        const std::string encoding = run("soxi -e " + t);

        ASSERT_EQ(add(t.c_str(), s.c_str()), 0);
        ASSERT_EQ(add(t.c_str(), s.c_str()), 0);

        const auto bytes = readAll(t);
        EXPECT_EQ(le32At(bytes, 4), bytes.size() - 8);
        const auto chunks = chunksOf(bytes);
        ASSERT_FALSE(chunks.empty());
        EXPECT_EQ(chunks.back().id, "data");
        std::vector<Chunk> expected;
        for (const Chunk& k : target)
            if (k.id != "data")
                expected.push_back(k);
        ASSERT_EQ(chunks.size(), expected.size() + 1);
        Wavduo_Format f;
        ASSERT_EQ(getFormat(f, t), 0);
        EXPECT_EQ(f.DataOffset + f.DataLength + (f.DataLength & 1), int32_t(bytes.size()));
        const int32_t frames = f.DataLength / f.BlockAlign;
        for (size_t i = 0; i < expected.size(); ++i) {
            EXPECT_EQ(chunks[i].id, expected[i].id);
            if (chunks[i].id == "fact")
                EXPECT_EQ(int32_t(le32At(chunks[i].body, 0)), frames);
            else
                EXPECT_EQ(chunks[i].body, expected[i].body) << chunks[i].id;
        }
        const auto& grown = chunks.back().body;
        ASSERT_GT(grown.size(), data.body.size());
        EXPECT_TRUE(std::equal(data.body.begin(), data.body.end(), grown.begin())) << "the old audio stays";

        EXPECT_EQ(run("soxi -e " + t), encoding);
        EXPECT_EQ(run("soxi -s " + t), std::to_string(frames));
        EXPECT_NEAR(std::stod(run("soxi -D " + t)), oldSeconds + 0.2, 0.002);
        if (std::string(c.targetFormat) == c.sourceFormat) {
            Wavduo_Format sf;
            ASSERT_EQ(getFormat(sf, s), 0);
            const auto src = readAll(s);
            const std::vector<uint8_t> srcAudio(src.begin() + sf.DataOffset,
                                                src.begin() + sf.DataOffset + sf.DataLength);
            EXPECT_EQ(frames, std::stoi(oldFrames) + 2 * (sf.DataLength / sf.BlockAlign));
            EXPECT_TRUE(std::equal(srcAudio.begin(), srcAudio.end(), grown.end() - 2 * long(srcAudio.size())))
                << "audio of the same coding is appended unchanged";
        }
    }
}

// What follows the audio without being a chunk a reader may move (stray
// bytes, a second "data" chunk) stays behind it, outside the RIFF size, so
// readers still find the real audio first; a "fmt " chunk after the audio
// moves in front of it. A target reached through a link stays a link.
TEST_F(Wavduo, AddToFileLeavesStrayBytesBehindTheAudio)
{
    auto add = lib_.get<int32_t (*)(const char*, const char*)>("wavduo_AddToFile");
    const std::string s = sox("source.wav", "-r 8000 -b 16 -e signed -c 1", "0.1 sine 660");
    Chunk fmt, data;
    for (const Chunk& m : chunksOf(readAll(s))) {
        if (m.id == "fmt ")
            fmt = m;
        else if (m.id == "data")
            data = m;
    }
    const Chunk list = textChunk("LIST", "INFO");
    const Chunk second = textChunk("data", "zz");
    const std::string stray = "xyz";
    struct Case {
        const char* name;
        std::vector<Chunk> chunks;
        std::string tail;
        std::vector<std::string> ids; // the chunks in front of the grown audio
    } cases[] = {
        {"stray bytes and a second data chunk", {fmt, data, list, second}, stray, {"fmt ", "LIST"}},
        {"fmt after data", {data, list, fmt}, "", {"LIST", "fmt "}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Through a link, which stays one.
        const std::string t = path("target.wav");
        auto bytes = riffOf(c.chunks);
        bytes.insert(bytes.end(), c.tail.begin(), c.tail.end());
        writeAll(path("real.wav"), bytes);
        fs::remove(t);
        fs::create_symlink("real.wav", t);
        ASSERT_EQ(add(t.c_str(), s.c_str()), 0);
        EXPECT_TRUE(fs::is_symlink(t));
        const auto out = readAll(t);
        Wavduo_Format f;
        ASSERT_EQ(getFormat(f, t), 0);
        EXPECT_EQ(f.DataLength, int32_t(2 * data.body.size()));
        EXPECT_EQ(run("soxi -s " + t), std::to_string(f.DataLength / 2));
        std::vector<std::string> ids;
        for (const Chunk& k : chunksOf(out))
            ids.push_back(k.id);
        std::vector<std::string> expected = c.ids;
        expected.push_back("data");
        const bool keepsSecond = c.chunks.back().id == "data";
        if (keepsSecond)
            expected.push_back("data");
        EXPECT_EQ(ids, expected);
        const size_t riffEnd = size_t(f.DataOffset + f.DataLength);
        EXPECT_EQ(le32At(out, 4), riffEnd - 8);
        const std::string behind(out.begin() + long(riffEnd), out.end());
        EXPECT_EQ(behind, (keepsSecond ? std::string("data\x02\0\0\0zz", 10) : std::string()) + c.tail);
    }
}

// Targets the format query refuses, or whose coding cannot grow sample by
// sample, are left as they are.
TEST_F(Wavduo, AddToFileRefusesWhatItCannotExtend)
{
    auto add = lib_.get<int32_t (*)(const char*, const char*)>("wavduo_AddToFile");
    const std::string s = sox("source.wav", "-r 8000 -b 16 -e signed -c 1", "0.1 sine 660");
    const std::string adpcm = sox("adpcm.wav", "-r 8000 -e ima-adpcm -c 1", "0.2 sine 440");
    const std::string text = path("text.wav");
    writeAll(text, {'n', 'o', 't', ' ', 'a', ' ', 'w', 'a', 'v', 'e'});
    for (const std::string& t : {adpcm, text}) {
        SCOPED_TRACE(t);
        const auto before = readAll(t);
        EXPECT_EQ(add(t.c_str(), s.c_str()), WAVDUO_ERR_FORMAT);
        EXPECT_EQ(readAll(t), before);
    }
}

// A named pipe in a sound's place, as a file to read (nobody writes it) and
// as a file to write (someone reads it): every export that takes a file
// refuses it at once, and nothing of it is opened. A plain open would wait
// there for the other end, holding the caller (the program's calls) with it.
TEST_F(Wavduo, NamedPipesInASoundsPlaceAreRefusedAtOnce)
{
    auto add = lib_.get<int32_t (*)(const char*, const char*)>("wavduo_AddToFile");
    auto loop = lib_.get<int32_t (*)(const char*, int32_t)>("wavduo_WaveOutLoopStart");
    auto play = lib_.get<int32_t (*)(const char*)>("wavduo_WaveOutStart");
    auto stop = lib_.get<int32_t (*)()>("wavduo_WaveOutStop");
    const std::string sound = sox("sound.wav", "-r 8000 -b 16 -e signed -c 1", "0.2 sine 440");
    ASSERT_EQ(lib_.get<int32_t (*)()>("wavduo_Init")(), 0);

    // The watch opens the pipe's other end now and then: a reader that
    // waits in its open is let go, and seen.
    mirla::testing::FifoWatch source;
    ASSERT_TRUE(source.ok());
    const char* pipe = source.path().c_str();
    struct Case {
        const char* what;
        std::function<int32_t()> call;
    } const cases[] = {
        {"format",
         [&] {
             Wavduo_Format f;
             return getFormat(f, pipe);
         }},
        {"play", [&] { return play(pipe); }},
        {"play as a ring", [&] { return loop(pipe, 100); }},
        {"add to a sound", [&] { return add(sound.c_str(), pipe); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto begun = std::chrono::steady_clock::now();
        EXPECT_LT(c.call(), 0);
        EXPECT_LT(std::chrono::steady_clock::now() - begun, std::chrono::seconds(1));
        stop();
        EXPECT_FALSE(source.wasRead());
    }

    // A pipe as the file that an append makes (it names no file yet): with
    // a reader at its other end, a plain open would not wait but send it
    // the sound.
    const std::string target = path("target.wav");
    ASSERT_EQ(::mkfifo(target.c_str(), 0600), 0);
    const int reader = ::open(target.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    EXPECT_LT(add(target.c_str(), sound.c_str()), 0);
    char byte;
    EXPECT_LE(::read(reader, &byte, 1), 0);
    ::close(reader);
    lib_.get<int32_t (*)()>("wavduo_Exit")();
}

// Local playback goes to ALSA's default device (a file here) with progress;
// a repeat count of 0 plays once, 3 plays three times.
TEST_F(Wavduo, PlaybackThroughAlsaWithProgress)
{
    static std::atomic<int32_t> lastPos{0}, lastTotal{0};
    auto cb = +[](const Wavduo_Progress* p, int32_t) -> int32_t {
        if (p->Type == 0) {
            lastPos = p->B;
            lastTotal = p->A + p->B;
        }
        return 0;
    };
    Wavduo_DeviceSetup setup{10, 2048, cb, -1, -1};
    ASSERT_EQ(lib_.get<int32_t (*)()>("wavduo_Init")(), 0);
    lib_.get<int32_t (*)(const Wavduo_DeviceSetup*)>("wavduo_WaveOutInit")(&setup);
    auto loop = lib_.get<int32_t (*)(const char*, int32_t)>("wavduo_WaveOutLoopStart");
    auto stop = lib_.get<int32_t (*)()>("wavduo_WaveOutStop");
    const std::string p = sox("tone.wav", "-r 8000 -b 16 -e signed -c 1", "0.5 sine 440 vol 0.5");
    for (int repeat : {0, 3}) {
        SCOPED_TRACE(repeat);
        fs::remove(home_ / "play.raw");
        lastPos = 0;
        const size_t expected = size_t(8000) * size_t(std::max(repeat, 1));
        ASSERT_EQ(loop(p.c_str(), repeat), 0);
        for (int i = 0; i < 300 &&
             !(lastPos == 8000 && fs::exists(home_ / "play.raw") && fs::file_size(home_ / "play.raw") >= expected);
             ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        stop(); // the null device is not paced, so playback is over by now
        EXPECT_EQ(lastTotal.load(), 8000);
        EXPECT_EQ(lastPos.load(), 8000);
        const auto played = readAll(home_ / "play.raw");
        const auto src = readAll(p);
        ASSERT_EQ(played.size(), expected);
        EXPECT_TRUE(std::equal(played.begin(), played.begin() + 8000, src.end() - 8000));
    }
    EXPECT_LT(loop(path("missing.wav").c_str(), 0), 0);
    lib_.get<int32_t (*)()>("wavduo_Exit")();
    // A playback still running when the process ends is stopped with it.
    ASSERT_EQ(loop(p.c_str(), 1000), 0);
}

// Local recording from ALSA's default capture device into a new WAV file in
// the format asked for; an existing file is replaced when the recording ends.
TEST_F(Wavduo, RecordingFromAlsa)
{
    const std::string in = (home_ / "in.raw").string();
    ASSERT_EQ(
        std::system(("sox -D -n -r 8000 -b 16 -e signed -c 1 -t raw " + in + " synth 2 sine 500 vol 0.5").c_str()), 0);
    static std::atomic<int32_t> recorded{0};
    auto cb = +[](const Wavduo_Progress* p, int32_t) -> int32_t {
        if (p->Type == 1)
            recorded = p->C;
        return 0;
    };
    Wavduo_DeviceSetup setup{10, 2048, cb, -1, -1};
    lib_.get<int32_t (*)(const Wavduo_DeviceSetup*)>("wavduo_WaveInInit")(&setup);
    auto start = lib_.get<int32_t (*)(const char*, int32_t)>("wavduo_WaveInStart");
    auto stop = lib_.get<int32_t (*)()>("wavduo_WaveInStop");
    for (int code : {3, 17}) {
        SCOPED_TRACE(code);
        const std::string out = path("rec" + std::to_string(code) + ".wav");
        writeAll(out, std::vector<uint8_t>(100000, 0x55));
        recorded = 0;
        ASSERT_EQ(start(out.c_str(), code), 0);
        EXPECT_EQ(start(out.c_str(), code), WAVDUO_ERR_STATE);
        for (int i = 0; i < 200 && recorded < 4000; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ASSERT_EQ(stop(), 0);
        EXPECT_GE(recorded.load(), 4000);
        EXPECT_EQ(run("soxi -r " + out), "8000");
        EXPECT_EQ(run("soxi -e " + out), code == 3 ? "Signed Integer PCM" : "A-law");
        Wavduo_Format f;
        ASSERT_EQ(getFormat(f, out), 0);
        EXPECT_EQ(f.DataOffset + f.DataLength, int32_t(fs::file_size(out)));
        EXPECT_GT(f.DataLength, 0);
    }
    EXPECT_EQ(stop(), WAVDUO_ERR_STATE);
    EXPECT_EQ(start(path("x.wav").c_str(), 99), WAVDUO_ERR_FORMAT);
}

TEST_F(Wavduo, DevicesAndVolume)
{
    auto inCaps = lib_.get<int32_t (*)(int32_t, Wavduo_InCaps*)>("wavduo_GetInDevCaps");
    auto outCaps = lib_.get<int32_t (*)(int32_t, Wavduo_OutCaps*)>("wavduo_GetOutDevCaps");
    const int32_t nIn = inCaps(-2, nullptr), nOut = outCaps(-2, nullptr);
    EXPECT_GE(nIn, 0);
    EXPECT_GE(nOut, 0);
    Wavduo_InCaps ic;
    ASSERT_EQ(inCaps(-1, &ic), 0);
    EXPECT_STREQ(ic.szPname, "default");
    EXPECT_NE(ic.wMid, 46);
    for (int32_t d = 0; d < nIn; ++d) {
        ASSERT_EQ(inCaps(d, &ic), 0);
        EXPECT_NE(ic.szPname[0], 0);
    }
    EXPECT_LT(inCaps(nIn, &ic), 0);
    Wavduo_OutCaps oc;
    ASSERT_EQ(outCaps(-1, &oc), 0);
    EXPECT_LT(outCaps(nOut + 5, &oc), 0);

    auto setVol = lib_.get<int32_t (*)(int32_t)>("wavduo_SetInVolume");
    auto getVol = lib_.get<int32_t (*)()>("wavduo_GetInVolume");
    ASSERT_EQ(setVol(32768), 0);
    EXPECT_NEAR(getVol(), 32768, 700);
    ASSERT_EQ(setVol(70000), 0);
    EXPECT_NEAR(getVol(), 65535, 700);
}

// A thread of the program's that asks for the devices while the process
// ends (the CAPI library's, in the program) finds the library's state whole:
// nothing it reads is destroyed with the static objects.
TEST_F(Wavduo, DevicesAskedWhileTheProcessEnds)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe"); // players of earlier tests may still run
    auto outCaps = lib_.get<int32_t (*)(int32_t, Wavduo_OutCaps*)>("wavduo_GetOutDevCaps");
    EXPECT_EXIT(
        {
            std::thread([outCaps] {
                for (;;) {
                    Wavduo_OutCaps caps;
                    outCaps(-2, nullptr);
                    outCaps(0, &caps);
                }
            }).detach();
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

// A default device that never answers (its open waits without end): every
// export returns at once while players and recorders wait in it, the device
// is told once, and the end waits only a moment for them.
class WavduoHungDevice : public Wavduo, public ::testing::WithParamInterface<mirla::testing::HungDevice> {
protected:
    // Runs `call` and gives the time it took.
    template <typename F> static std::chrono::steady_clock::duration took(F call)
    {
        const auto begun = std::chrono::steady_clock::now();
        call();
        return std::chrono::steady_clock::now() - begun;
    }

    static inline std::mutex toldLock;
    static inline std::vector<std::string> told; // progress texts (types 2 and 4)
    static int32_t progress(const Wavduo_Progress* p, int32_t)
    {
        if (p->Type == 2 || p->Type == 4) {
            std::lock_guard<std::mutex> hold(toldLock);
            told.emplace_back(p->Text);
        }
        return 0;
    }
    static size_t toldCount(const std::string& text)
    {
        std::lock_guard<std::mutex> hold(toldLock);
        return size_t(std::count(told.begin(), told.end(), text));
    }
    // The library's export `name` that takes no argument.
    int32_t call(const char* name) { return lib_.get<int32_t (*)()>(name)(); }
    // Nothing told yet; the library started, its players (and with
    // `recorders` its recorders) telling `progress`.
    void startTelling(bool recorders)
    {
        {
            std::lock_guard<std::mutex> hold(toldLock);
            told.clear();
        }
        const Wavduo_DeviceSetup setup{10, 2048, &progress, -1, -1};
        ASSERT_EQ(call("wavduo_Init"), 0);
        lib_.get<int32_t (*)(const Wavduo_DeviceSetup*)>("wavduo_WaveOutInit")(&setup);
        if (recorders)
            lib_.get<int32_t (*)(const Wavduo_DeviceSetup*)>("wavduo_WaveInInit")(&setup);
    }
};

TEST_P(WavduoHungDevice, NoExportWaitsForAPlayerOrRecorderInIt)
{
    // "It answered": far above what an export takes, far below a device's wait.
    constexpr auto kAnswered = std::chrono::seconds(1);
    mirla::testing::HungSound hung(GetParam(), dir_ / "sound");
    ASSERT_TRUE(hung.ok());
    hung.Use();
    ASSERT_NO_FATAL_FAILURE(startTelling(true));
    auto loop = lib_.get<int32_t (*)(const char*, int32_t)>("wavduo_WaveOutLoopStart");
    auto record = lib_.get<int32_t (*)(const char*, int32_t)>("wavduo_WaveInStart");
    auto add = lib_.get<int32_t (*)(const char*, const char*)>("wavduo_AddToFile");
    const std::string ring = sox("ring.wav", "-r 8000 -b 16 -e signed -c 1", "1 sine 440");

    // The ring sound, then the answer's stop and the next call's ring, while
    // the first player still waits in the device.
    int32_t code = -99;
    EXPECT_LT(took([&] { code = loop(ring.c_str(), 100); }), kAnswered);
    EXPECT_EQ(code, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(800));
    EXPECT_LT(took([&] { code = call("wavduo_WaveOutStop"); }), kAnswered);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(toldCount("the playback device does not answer"), 1u);
    EXPECT_LT(took([&] { code = loop(ring.c_str(), 100); }), kAnswered);
    EXPECT_EQ(code, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(800));
    EXPECT_LT(took([&] { code = loop(ring.c_str(), 1); }), kAnswered);
    EXPECT_EQ(toldCount("the playback device does not answer"), 1u) << "told once, not at every stop";

    // The remote query's prompts need no device.
    const std::string prompt = path("prompt.wav");
    fs::copy_file(ring, prompt);
    EXPECT_LT(took([&] { code = add(prompt.c_str(), ring.c_str()); }), kAnswered);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(run("soxi -D " + prompt), "2.000000");

    // A recording in a device that never answers: the stop tells so, and the
    // file named keeps what it held.
    const std::string announcement = path("announcement.wav");
    fs::copy_file(ring, announcement);
    EXPECT_LT(took([&] { code = record(announcement.c_str(), 3); }), kAnswered);
    EXPECT_EQ(code, 0);
    EXPECT_LT(took([&] { code = call("wavduo_WaveInStop"); }), kAnswered);
    EXPECT_EQ(code, WAVDUO_ERR_DEVICE);
    EXPECT_EQ(readAll(announcement), readAll(ring));
    EXPECT_EQ(record(announcement.c_str(), 3), 0) << "a new recording starts beside the one left behind";

    // The end leaves what waits in the device behind.
    EXPECT_LT(took([&] { code = call("wavduo_Exit"); }), kAnswered);
    EXPECT_EQ(code, 0);
    call("wavduo_WaveOutExit");
    call("wavduo_WaveInExit");
    hung.Release();
    EXPECT_EQ(readAll(announcement), readAll(ring)) << "a recording stopped before its device answered is dropped";
}

// A program that ends while its ring sound waits in the device ends at once:
// the library's guard at the end does not wait for it.
TEST_P(WavduoHungDevice, TheProcessEndsWhileAPlayerWaitsInTheDevice)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    mirla::testing::HungSound hung(GetParam(), dir_ / "sound");
    ASSERT_TRUE(hung.ok());
    hung.Use();
    const std::string ring = sox("ring.wav", "-r 8000 -b 16 -e signed -c 1", "1 sine 440");
    auto loop = lib_.get<int32_t (*)(const char*, int32_t)>("wavduo_WaveOutLoopStart");
    auto record = lib_.get<int32_t (*)(const char*, int32_t)>("wavduo_WaveInStart");
    const std::string recording = path("message.wav");
    const auto begun = std::chrono::steady_clock::now();
    EXPECT_EXIT(
        {
            loop(ring.c_str(), 100);
            record(recording.c_str(), 3);
            std::this_thread::sleep_for(std::chrono::milliseconds(700));
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
    EXPECT_LT(std::chrono::steady_clock::now() - begun, std::chrono::seconds(10));
}

// A device whose output stops being taken after the first moment of sound
// (a pipe whose reader stalls): each player that waits in its write counts
// toward the cap of players left behind, and is logged once; once the cap is
// reached, starts are refused until the device takes sound again, which ends
// the players left behind.
class WavduoStalledPlayers : public WavduoHungDevice {
protected:
    static size_t leftCount()
    {
        std::lock_guard<std::mutex> hold(toldLock);
        return size_t(
            std::count(told.begin(), told.end(), "a player is left in a playback device that does not answer"));
    }
};

TEST_F(WavduoStalledPlayers, CountTowardTheCapUntilTheDeviceTakesSoundAgain)
{
    mirla::testing::HungSound hung(mirla::testing::HungDevice::StallingReader, dir_ / "sound");
    ASSERT_TRUE(hung.ok());
    hung.Use();
    ASSERT_NO_FATAL_FAILURE(startTelling(false));
    auto loop = lib_.get<int32_t (*)(const char*, int32_t)>("wavduo_WaveOutLoopStart");
    const std::string ring = sox("ring.wav", "-r 8000 -b 16 -e signed -c 1", "1 sine 440");

    // Each ring sound fills the pipe at once and waits in its write; the
    // next start leaves it behind.
    for (int left = 0; left < 3; ++left) {
        EXPECT_EQ(loop(ring.c_str(), 100), 0) << left;
        std::this_thread::sleep_for(std::chrono::milliseconds(900));
    }
    EXPECT_EQ(loop(ring.c_str(), 100), WAVDUO_ERR_DEVICE) << "three players left: the next start is refused";
    EXPECT_EQ(leftCount(), 3u) << "each player left is logged once";
    EXPECT_EQ(call("wavduo_WaveOutStop"), 0);
    EXPECT_EQ(leftCount(), 3u);

    // The device takes sound again: the players left behind end, and a
    // start plays again.
    hung.Release();
    int32_t code = WAVDUO_ERR_DEVICE;
    for (int i = 0; i < 50 && code == WAVDUO_ERR_DEVICE; ++i) {
        code = loop(ring.c_str(), 1);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_EQ(code, 0);
    call("wavduo_WaveOutStop");
    call("wavduo_Exit");
}

INSTANTIATE_TEST_SUITE_P(Devices, WavduoHungDevice,
                         ::testing::Values(mirla::testing::HungDevice::Fifo, mirla::testing::HungDevice::SilentServer),
                         [](const auto& p) { return std::string(mirla::testing::HungDeviceName(p.param)); });

} // namespace
