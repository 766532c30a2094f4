// The B-channel data path against a fake handler: blocks in, events and sends
// out, with real WAV files (made and checked by sox/soxi), the real wavduo.so,
// and ALSA devices pointed at files through a private HOME.
#include "audiodatapath.h"
#include "dtmfdetector.h"
#include "g711.h"
#include "testsignals.h"
#include "wavedevice.h"

#include "soundtestsupport.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cmath>
#include <functional>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using namespace cti::audio;

// The syncs of one file, seen on their way to the C library: how many bytes
// the file held each time a sync of it succeeded. What the data path counts
// itself, and what the page cache shows, cannot tell a file that reached the
// disk from one that did not.
namespace syncs {
std::atomic<ino_t> g_watched{0};
std::mutex g_lock;
std::vector<off_t> g_sizes;

void note(int fd, int result)
{
    struct stat st { };
    if (result != 0 || g_watched.load() == 0 || ::fstat(fd, &st) != 0 || st.st_ino != g_watched.load())
        return;
    std::lock_guard<std::mutex> l(g_lock);
    g_sizes.push_back(st.st_size);
}

// Watches the file `name` from now on, forgetting what was seen before.
void watch(const std::string& name)
{
    struct stat st { };
    ::stat(name.c_str(), &st);
    std::lock_guard<std::mutex> l(g_lock);
    g_sizes.clear();
    g_watched = st.st_ino;
}

// The largest size a sync of the watched file put on the disk (-1: none).
off_t largestSynced()
{
    std::lock_guard<std::mutex> l(g_lock);
    return g_sizes.empty() ? -1 : *std::max_element(g_sizes.begin(), g_sizes.end());
}
} // namespace syncs

extern "C" int fdatasync(int fd)
{
    static const auto real = reinterpret_cast<int (*)(int)>(dlsym(RTLD_NEXT, "fdatasync"));
    const int r = real(fd);
    syncs::note(fd, r);
    return r;
}

extern "C" int fsync(int fd)
{
    static const auto real = reinterpret_cast<int (*)(int)>(dlsym(RTLD_NEXT, "fsync"));
    const int r = real(fd);
    syncs::note(fd, r);
    return r;
}

namespace {

using soundtest::readAll;
using soundtest::run;
using soundtest::soxRms;

uint32_t le32(const std::vector<uint8_t>& d, size_t at)
{
    return uint32_t(d[at]) | uint32_t(d[at + 1]) << 8 | uint32_t(d[at + 2]) << 16 | uint32_t(d[at + 3]) << 24;
}

std::vector<uint8_t> toLine(const std::vector<int16_t>& samples)
{
    std::vector<uint8_t> line(samples.size());
    SamplesToLine(samples.data(), samples.size(), line.data());
    return line;
}

struct FakeHost : AudioDataHost {
    struct Sent {
        std::vector<uint8_t> bytes;
        uint16_t handle;
    };
    std::vector<AudioEvent> events;
    std::vector<std::string> errors;
    std::vector<Sent> sent;
    int sendResult = -1;
    uint16_t nextHandle = 1;
    bool dtmf = false;
    int window = 7; // the registration's count of data blocks
    std::string inFile, outFile;
    AudioDataPath* path = nullptr;
    // Runs inside the status callback, as the application's would.
    std::function<void(const AudioEvent&)> onEvent;

    int SendData(const uint8_t* data, uint16_t length, uint16_t* handle) override
    {
        if (sendResult != -1)
            return sendResult;
        *handle = nextHandle++;
        sent.push_back({std::vector<uint8_t>(data, data + length), *handle});
        return -1;
    }
    void Report(const AudioEvent& e) override
    {
        events.push_back(e);
        if (e.Type == 6)
            errors.push_back(e.ErrMsg);
        if (onEvent)
            onEvent(e);
    }
    bool DtmfRecognition() override { return dtmf; }
    int SendWindow() override { return window; }
    void SetInFile(const char* n) override { inFile = n; }
    void SetOutFile(const char* n) override { outFile = n; }

    std::string keys() const
    {
        std::string k;
        for (const auto& e : events)
            if (e.Type == 5)
                k += e.DtmfChar;
        return k;
    }
    std::vector<uint8_t> allSent() const
    {
        std::vector<uint8_t> all;
        for (const auto& s : sent)
            all.insert(all.end(), s.bytes.begin(), s.bytes.end());
        return all;
    }
};

WavduoApi loadWavduo() { return BindWavduo(dlopen(MIRLA_BIN_DIR "/wavduo.so", RTLD_NOW | RTLD_LOCAL)); }

class DataPath : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        char tmpl[] = "/tmp/cti-audio-test-XXXXXX";
        home_ = mkdtemp(tmpl);
        soundtest::writeAsoundrc(home_);
        setenv("HOME", home_.c_str(), 1);
        wavduo_ = loadWavduo();
    }
    static void TearDownTestSuite()
    {
        std::error_code ec;
        fs::remove_all(home_, ec);
    }
    void SetUp() override
    {
        ASSERT_TRUE(wavduo_.loaded) << "wavduo.so not built";
        dir_ = home_ / ::testing::UnitTest::GetInstance()->current_test_info()->name();
        fs::create_directories(dir_);
        path_ = std::make_unique<AudioDataPath>(host_, wavduo_);
        host_.path = path_.get();
    }
    std::string path(const std::string& n) const { return (dir_ / n).string(); }
    std::string sox(const std::string& name, const std::string& format, const std::string& synth)
    {
        const std::string p = path(name);
        EXPECT_EQ(std::system(("sox -D -n " + format + " " + p + " synth " + synth).c_str()), 0);
        return p;
    }
    // Feeds `count` blocks of `size` line bytes taken from `line` (repeated).
    void feed(const std::vector<uint8_t>& line, size_t size, int count)
    {
        size_t pos = 0;
        for (int i = 0; i < count; ++i) {
            std::vector<uint8_t> block(size);
            for (auto& b : block) {
                b = line.empty() ? 0xAB : line[pos % line.size()];
                ++pos;
            }
            path_->OnDataB3(block.data(), uint16_t(size));
        }
    }

    static inline fs::path home_;
    static inline WavduoApi wavduo_;
    fs::path dir_;
    FakeHost host_;
    std::unique_ptr<AudioDataPath> path_;
};

// A block is decoded once: its bytes become normal-order A-law in place.
TEST_F(DataPath, ReceivedBlockIsTurnedIntoALawInPlace)
{
    std::vector<uint8_t> block = {0x00, 0x01, 0xAB, 0x80};
    path_->OnDataB3(block.data(), 4);
    EXPECT_EQ(block, (std::vector<uint8_t>{0x00, 0x80, 0xD5, 0x01}));
}

// Touch tones are cut into frames of 205 samples across blocks.
TEST_F(DataPath, TouchToneFramesRunAcrossBlocks)
{
    host_.dtmf = true;
    // 256 line bytes make 512 bytes of samples: one frame analysed, 102 kept.
    feed({}, 256, 1);
    EXPECT_EQ(path_->DtmfFill(), 102);

    // A frame that a block's rest exactly fills is analysed with the next block.
    auto key = test::SoxTonePair(0.05, 770, 1336, 0.2, 0.2);
    key.resize(DtmfDetector::kFrameSamples);
    std::vector<int16_t> frames(DtmfDetector::kFrameSamples - 51, 0); // completes the pending frame
    frames.insert(frames.end(), key.begin(), key.end());
    const auto line = toLine(frames);
    ASSERT_EQ(line.size(), 154u + 205u);
    path_->OnDataB3(std::vector<uint8_t>(line).data(), uint16_t(line.size()));
    EXPECT_EQ(path_->DtmfFill(), 410);
    EXPECT_EQ(host_.keys(), "");
    feed({}, 1, 1);
    EXPECT_EQ(host_.keys(), "5");
    EXPECT_EQ(path_->DtmfFill(), 2);

    // With recognition off nothing is analysed and the frame is left alone.
    host_.dtmf = false;
    feed(toLine(key), 205, 4);
    EXPECT_EQ(host_.keys(), "5");
}

// Keys from a sox-made dialling sequence with noise arrive in order, once each.
TEST_F(DataPath, DetectsADialledSequence)
{
    host_.dtmf = true;
    // The line is quiet before the first key: a fresh detector never reports a
    // key in its very first frame.
    std::vector<int16_t> all = test::SoxSynth("0.06 whitenoise", "vol 0.02");
    const char* digits = "0815#";
    const int rows[4] = {697, 770, 852, 941}, cols[4] = {1209, 1336, 1477, 1633};
    const std::string keys = DtmfDetector::kKeys;
    for (const char* d = digits; *d; ++d) {
        const size_t i = keys.find(*d);
        auto tone = test::SoxTonePair(0.08, rows[i / 4], cols[i % 4], 0.18, 0.18, 0.02);
        auto gap = test::SoxSynth("0.06 whitenoise", "vol 0.02");
        all.insert(all.end(), tone.begin(), tone.end());
        all.insert(all.end(), gap.begin(), gap.end());
    }
    feed(toLine(all), 160, int(all.size() / 160));
    EXPECT_EQ(host_.keys(), digits);
}

struct RecordCase {
    int16_t format;
    uint32_t dataSize, riffSize;
    size_t header;
    const char* encoding;
};

// Recording 10 blocks of 256 bytes in both formats gives the sizes of the
// headers as written at the stop; sox reads the files back.
TEST_F(DataPath, RecordingFormats)
{
    const RecordCase cases[] = {
        {3, 5120, 5158, 46, "Signed Integer PCM"},
        {17, 2560, 2610, 58, "A-law"},
    };
    auto tone = test::SoxSynth("1 sine 440", "vol 0.5");
    const auto line = toLine(tone);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.format);
        const std::string file = path("Msg" + std::to_string(c.format) + ".wav");
        std::ofstream(file) << std::string(100000, 'x'); // an old, longer file is cut
        host_.events.clear();
        ASSERT_EQ(path_->SndInFileStart(file.c_str(), c.format), 0);
        EXPECT_EQ(host_.inFile, file);
        // A second start in the other format is refused and changes nothing.
        const std::string other = path("Other" + std::to_string(c.format) + ".wav");
        EXPECT_EQ(path_->SndInFileStart(other.c_str(), c.format == 3 ? 17 : 3), -2);
        EXPECT_EQ(host_.inFile, file);
        EXPECT_FALSE(fs::exists(other));
        feed(line, 256, 10);
        ASSERT_EQ(host_.events.size(), 10u);
        EXPECT_EQ(host_.events.back().Type, 3);
        EXPECT_EQ(uint32_t(host_.events.back().NumWritten), c.dataSize);
        EXPECT_EQ(host_.events.back().Recording, 1);
        EXPECT_GT(host_.events.back().Volume, 0);
        ASSERT_EQ(path_->SndInFileStop(), 0);
        EXPECT_EQ(path_->SndInFileStop(), -2);

        const auto bytes = readAll(file);
        ASSERT_EQ(bytes.size(), c.header + c.dataSize);
        EXPECT_EQ(le32(bytes, 4), c.riffSize);
        EXPECT_EQ(le32(bytes, c.header - 4), c.dataSize);
        if (c.format != 3) {
            EXPECT_EQ(le32(bytes, 46), c.dataSize); // the fact chunk's sample count
        }
        EXPECT_EQ(run("soxi -r " + file), "8000");
        EXPECT_EQ(run("soxi -c " + file), "1");
        EXPECT_EQ(run("soxi -e " + file), c.encoding);
        EXPECT_EQ(run("soxi -s " + file), "2560");
        // the recorded audio is the tone that came in
        const std::string rms = soxRms(file);
        EXPECT_NEAR(std::stod(rms), 0.5 / std::sqrt(2.0), 0.02);
    }
    // A recording still running when the path goes keeps what it recorded.
    const std::string open = path("open.wav");
    ASSERT_EQ(path_->SndInFileStart(open.c_str(), 17), 0);
    feed(line, 256, 4);
    path_.reset();
    EXPECT_EQ(run("soxi -s " + open), "1024");
    path_ = std::make_unique<AudioDataPath>(host_, wavduo_);

    EXPECT_EQ(path_->SndInFileStart("", 3), -3);
    EXPECT_EQ(path_->SndInFileStart(nullptr, 3), -3);
    EXPECT_EQ(path_->SndInFileStart(path("no/such/folder/x.wav").c_str(), 3), -1);
}

// A recording that is never stopped (the program killed, the power gone)
// has its sound on the disk up to its last full second, and only then does
// its header tell that much: it never claims more than the disk holds, and
// players play the message up to about where it was cut. A stop, also one
// from inside the status callback while a sync runs, completes the file.
TEST_F(DataPath, RunningRecordingReachesTheDiskEverySecondAndItsHeaderFollows)
{
    const auto line = toLine(test::SoxSynth("2 sine 440", "vol 0.5"));
    const auto syncedOnce = [this](int32_t rounds) {
        for (int i = 0; i < 500 && path_->SyncRounds() <= rounds; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return path_->SyncRounds() > rounds;
    };
    for (const int16_t format : {int16_t(3), int16_t(17)}) {
        SCOPED_TRACE(format);
        const std::string file = path("Running" + std::to_string(format) + ".wav");
        const size_t header = format == 3 ? 46 : 58;
        const int32_t rounds = path_->SyncRounds();
        ASSERT_EQ(path_->SndInFileStart(file.c_str(), format), 0);
        syncs::watch(file);
        feed(line, 256, 50); // 1.6 s; a sync is asked for at the first full second
        ASSERT_TRUE(syncedOnce(rounds));
        const int32_t second = format == 3 ? 16384 : 8192; // the first block boundary past a second
        EXPECT_EQ(path_->SyncedBytes(), second);
        // The first second's sound went to the disk while the recording ran,
        // and the header tells no more than that sync put there.
        EXPECT_GE(syncs::largestSynced(), off_t(header) + second);
        const auto bytes = readAll(file);
        ASSERT_EQ(bytes.size(), header + size_t(path_->RecordedBytes()));
        EXPECT_EQ(le32(bytes, header - 4), uint32_t(second));
        EXPECT_LE(off_t(header) + le32(bytes, header - 4), syncs::largestSynced());
        EXPECT_EQ(le32(bytes, 4), le32(bytes, header - 4) + header - 8); // RIFF size agrees with the data size
        EXPECT_EQ(run("soxi -D " + file), "1.024000");
        ASSERT_EQ(path_->SndInFileStop(), 0);
        EXPECT_EQ(run("soxi -s " + file), "12800");
    }

    // Stopped by the application from its status callback, with the path's
    // lock held, while syncs are asked for and run.
    const std::string file = path("StoppedInside.wav");
    int32_t stopped = 1;
    host_.onEvent = [&](const AudioEvent& e) {
        if (e.Type == 3 && e.NumWritten >= 3 * 16000 && stopped == 1)
            stopped = host_.path->SndInFileStop();
    };
    ASSERT_EQ(path_->SndInFileStart(file.c_str(), 3), 0);
    feed(line, 160, 200);
    host_.onEvent = nullptr;
    EXPECT_EQ(stopped, 0);
    EXPECT_EQ(path_->Recording(), 0);
    EXPECT_EQ(run("soxi -s " + file), "24000");
}

// A recording whose header cannot be written (the disk is full) does not
// start and leaves no file behind that could be taken for a message.
TEST_F(DataPath, RecordingThatCannotWriteItsHeaderLeavesNoFile)
{
    const std::string file = path("Full.wav");
    struct rlimit old { };
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit tiny = old;
    tiny.rlim_cur = 20;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &tiny), 0);
    const int32_t r = path_->SndInFileStart(file.c_str(), 3);
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);
    EXPECT_EQ(r, -1);
    EXPECT_EQ(path_->Recording(), 0);
    EXPECT_FALSE(fs::exists(file));
    EXPECT_EQ(path_->SndInFileStop(), -2);
}

// An announcement in 8 kHz A-law goes to the line byte for byte (bits
// reversed), the progress reports count down to Playing 0, and a chunk after
// the audio is not played.
TEST_F(DataPath, PlaybackOfALawAnnouncement)
{
    const std::string file = sox("ansage.wav", "-r 8000 -e a-law -c 1", "0.3 sine 500 vol 0.5");
    { // a trailing LIST chunk
        auto bytes = readAll(file);
        const uint8_t list[] = {'L', 'I', 'S', 'T', 4, 0, 0, 0, 'I', 'N', 'F', 'O'};
        bytes.insert(bytes.end(), std::begin(list), std::end(list));
        const uint32_t riff = uint32_t(bytes.size() - 8);
        for (int i = 0; i < 4; ++i)
            bytes[size_t(4 + i)] = uint8_t(riff >> (8 * i));
        std::ofstream(file, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
    Wavduo_Format f{};
    ASSERT_EQ(wavduo_.GetWaveFormat(&f, file.c_str()), 0);
    ASSERT_EQ(f.DataLength, 2400);

    ASSERT_EQ(path_->SndOutFileStart(file.c_str()), 0);
    EXPECT_EQ(host_.outFile, file);
    EXPECT_EQ(path_->SndOutFileStart(file.c_str()), -2);
    // A window wide enough for the whole announcement: the first block in
    // sends all of it, in blocks of the size of the block in.
    host_.window = 20;
    feed({}, 256, 1);
    EXPECT_FALSE(path_->Playing());
    ASSERT_EQ(host_.sent.size(), 10u); // 2400 bytes in blocks of 256
    ASSERT_EQ(host_.events.size(), 10u);
    EXPECT_EQ(host_.events[0].Type, 4);
    EXPECT_EQ(host_.events[0].NumRead, f.DataOffset + 256);
    EXPECT_EQ(host_.events[0].NumToReadLeft, 2400 - 256);
    EXPECT_EQ(host_.events[0].Playing, 1);
    EXPECT_EQ(host_.events.back().Playing, 0);
    EXPECT_EQ(host_.events.back().NumToReadLeft, 0);

    const auto bytes = readAll(file);
    const auto sent = host_.allSent();
    ASSERT_EQ(sent.size(), 2560u);
    for (size_t i = 0; i < 2400; ++i)
        ASSERT_EQ(sent[i], BitReverse[bytes[size_t(f.DataOffset) + i]]) << i;
    for (size_t i = 2400; i < sent.size(); ++i)
        ASSERT_EQ(sent[i], 0xAB) << i; // the last block is filled with silence

    // Each playback block is kept until its own confirmation.
    EXPECT_EQ(path_->PlaybackBlocksInFlight(), 10u);
    for (const auto& s : host_.sent)
        path_->OnDataConfirmed(s.handle);
    EXPECT_EQ(path_->PlaybackBlocksInFlight(), 0u);
    EXPECT_EQ(path_->SndOutFileStop(), -3);
}

// Files of other formats are converted to 8 kHz A-law at their true pace.
TEST_F(DataPath, PlaybackConvertsOtherFormats)
{
    struct Case {
        const char* name;
        const char* format;
        size_t block;
    } cases[] = {
        {"pcm16.wav", "-r 8000 -b 16 -e signed -c 1", 200},
        {"cd.wav", "-r 44100 -b 16 -e signed -c 2", 200},
        {"odd.wav", "-r 11025 -b 8 -e unsigned -c 1", 200},
        {"float.wav", "-r 22050 -b 32 -e float -c 1", 200},
        // 2000 line bytes need 48000 file bytes: more than 16 bits can count
        {"dat.wav", "-r 48000 -b 16 -e signed -c 2", 2000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        host_.sent.clear();
        host_.events.clear();
        const std::string file = sox(c.name, c.format, "1 sine 1000 vol 0.5");
        ASSERT_EQ(path_->SndOutFileStart(file.c_str()), 0);
        // Each confirmation lets one more block go, up to the last.
        feed({}, c.block, 1);
        for (size_t confirmed = 0; confirmed < host_.sent.size() && confirmed < 200; ++confirmed)
            path_->OnDataConfirmed(host_.sent[confirmed].handle);
        EXPECT_EQ(path_->PlaybackBlocksInFlight(), 0u);
        EXPECT_FALSE(path_->Playing());
        EXPECT_NEAR(double(host_.sent.size()), 8000.0 / double(c.block), 1.0); // one second is 8000 line bytes
        auto sent = host_.allSent();
        for (auto& b : sent)
            b = BitReverse[b];
        const std::string raw = path(std::string(c.name) + ".al");
        std::ofstream(raw, std::ios::binary)
            .write(reinterpret_cast<const char*>(sent.data()), std::streamsize(sent.size()));
        const std::string tone = soxRms("-t al -r 8000 -c 1 " + raw, "trim 0.1 0.8 sinc 800-1200");
        const std::string rest = soxRms("-t al -r 8000 -c 1 " + raw, "trim 0.1 0.8 sinc 1300-700");
        ASSERT_FALSE(tone.empty());
        EXPECT_NEAR(std::stod(tone), 0.5 / std::sqrt(2.0), 0.03);
        EXPECT_LT(std::stod(rest), 0.03);
    }
}

// Failures of the playback start, and a new file started from inside the
// last progress report plays with the very next block.
TEST_F(DataPath, PlaybackStartFailuresAndChaining)
{
    EXPECT_EQ(path_->SndOutFileStart(""), -3);
    EXPECT_EQ(path_->SndOutFileStart(path("missing.wav").c_str()), -4);
    std::ofstream(path("text.wav")) << "not a wave file at all";
    EXPECT_EQ(path_->SndOutFileStart(path("text.wav").c_str()), -4);
    EXPECT_EQ(path_->SndOutFileStop(), -3);

    const std::string first = sox("a.wav", "-r 8000 -e a-law -c 1", "0.032 sine 300"); // 256 bytes
    const std::string second = sox("b.wav", "-r 8000 -e a-law -c 1", "0.064 sine 600");
    host_.onEvent = [&](const AudioEvent& e) {
        if (e.Type == 4 && e.Playing == 0 && host_.outFile == first) {
            EXPECT_EQ(host_.path->SndOutFileStart(second.c_str()), 0);
        }
    };
    host_.window = 1; // one block at a time, each sent at the confirmation of the one before
    ASSERT_EQ(path_->SndOutFileStart(first.c_str()), 0);
    feed({}, 256, 1);
    EXPECT_EQ(host_.outFile, second);
    EXPECT_TRUE(path_->Playing());
    ASSERT_EQ(host_.sent.size(), 1u);
    path_->OnDataConfirmed(host_.sent.back().handle);
    EXPECT_EQ(host_.sent.size(), 2u);
    path_->OnDataConfirmed(host_.sent.back().handle);
    EXPECT_FALSE(path_->Playing());
    EXPECT_EQ(host_.sent.size(), 3u);
}

// The converter refuses a block part-way through the file: the playback ends
// there as a failed one, reported once with the converter's code, and
// nothing of the refused block goes out as if it had been played.
TEST_F(DataPath, PlaybackTheConverterRefusesPartWayEndsAsFailed)
{
    static int calls;
    static int32_t (*real)(uint8_t*, int32_t*, const Wavduo_Format*);
    calls = 0;
    real = wavduo_.X2aLaw;
    WavduoApi refusing = wavduo_;
    refusing.X2aLaw = [](uint8_t* buffer, int32_t* length, const Wavduo_Format* f) -> int32_t {
        if (++calls > 2) {
            *length = 0;
            return -4;
        }
        return real(buffer, length, f);
    };
    AudioDataPath path(host_, refusing);
    host_.path = &path;
    const std::string file = sox("ansage.wav", "-r 16000 -b 16 -e signed -c 1", "1 sine 500 vol 0.5");
    ASSERT_EQ(path.SndOutFileStart(file.c_str()), 0);
    for (int i = 0; i < 5; ++i)
        path.OnDataB3(std::vector<uint8_t>(256, 0xAB).data(), 256);
    EXPECT_FALSE(path.Playing());
    EXPECT_EQ(calls, 3);
    EXPECT_EQ(host_.errors, std::vector<std::string>{"TranslateData"});
    ASSERT_EQ(host_.events.size(), 3u);
    EXPECT_EQ(host_.events[2].Type, 6);
    EXPECT_EQ(host_.events[2].ErrNum, -4);
    EXPECT_EQ(host_.sent.size(), 2u);
    host_.path = path_.get();
}

// The microphone (ALSA capture from a file here) feeds the send list; one
// block goes out per received block, the oldest first; with a file playing as
// well nothing is sent.
TEST_F(DataPath, MicrophoneBlocksGoOutPacedByReceivedBlocks)
{
    auto voice = test::SoxSynth("2 sine 700", "vol 0.4");
    {
        std::ofstream in(home_ / "in.raw", std::ios::binary);
        in.write(reinterpret_cast<const char*>(voice.data()), std::streamsize(voice.size() * 2));
    }
    DeviceSettings s{10, 512, 4, 512, -1, -1};
    LineMicrophone mic(path_->Sends());
    mic.Init(s, nullptr);
    path_->SetDevices(&mic, nullptr);
    ASSERT_EQ(mic.Open(-1, nullptr), 1);
    EXPECT_EQ(mic.Open(-1, nullptr), 0);
    ASSERT_EQ(mic.Start(), 1);
    // The microphone's thread fills the list up to 6 blocks from Head, again
    // after every block that went out.
    auto waitForFullList = [&] {
        for (int i = 0; i < 200 && path_->Sends().CountSendBlocks() < 6; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    };
    waitForFullList();
    // The list never grows beyond 6 blocks from Head.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(path_->Sends().CountSendBlocks(), 6);

    feed({}, 256, 3);
    ASSERT_EQ(host_.sent.size(), 3u);
    EXPECT_EQ(host_.sent[0].bytes, std::vector<uint8_t>(256, 0)); // the list's first block
    // then the first microphone buffers: 512 bytes, 256 samples, 256 line bytes
    const auto expected = toLine(std::vector<int16_t>(voice.begin(), voice.begin() + 256));
    EXPECT_EQ(host_.sent[1].bytes, expected);

    // Refused sends keep the block at Head.
    host_.sendResult = 0x1008;
    feed({}, 256, 2);
    EXPECT_EQ(host_.sent.size(), 3u);
    host_.sendResult = -1;

    // Confirmations release from the tail (once the microphone has refilled
    // the list, so the count holds still).
    waitForFullList();
    const int kept = path_->Sends().Size();
    path_->OnDataConfirmed(host_.sent[0].handle);
    EXPECT_EQ(path_->Sends().Size(), kept - 1);

    // Never beyond the window: two unconfirmed blocks fill a window of two.
    host_.window = 2;
    feed({}, 256, 1);
    EXPECT_EQ(host_.sent.size(), 3u);
    host_.window = 7;

    // Microphone and file playback at once: nothing goes out.
    const std::string file = sox("a.wav", "-r 8000 -e a-law -c 1", "0.5 sine 300");
    ASSERT_EQ(path_->SndOutFileStart(file.c_str()), 0);
    feed({}, 256, 2);
    EXPECT_EQ(host_.sent.size(), 3u);
    EXPECT_EQ(path_->PlayPosition(), path_->PlayFileSize() - 4000); // nothing read either

    EXPECT_EQ(mic.StopAndClose(), 0);
    EXPECT_EQ(mic.Queued(), 0);
    EXPECT_TRUE(mic.AllDone());
    EXPECT_EQ(mic.DeviceOpen(), 0);
    EXPECT_EQ(mic.StopAndClose(), -45);
    // Now the file plays, filling what the window of 7 has left beside the
    // microphone's two unconfirmed blocks.
    feed({}, 256, 1);
    EXPECT_EQ(host_.sent.size(), 3u + 5u);
    path_->SetDevices(nullptr, nullptr);
}

// What the line delivers is played on the speaker (ALSA into a file here).
TEST_F(DataPath, SpeakerPlaysReceivedAudio)
{
    fs::remove(home_ / "play.raw");
    DeviceSettings s{10, 512, 4, 512, -1, -1};
    LineSpeaker speaker;
    std::vector<std::string> debug;
    speaker.Init(s, nullptr);
    speaker.SetDebugSink([&](const char* l) { debug.push_back(l); });
    path_->SetDevices(nullptr, &speaker);
    feed({}, 256, 1); // not playing yet: nothing
    ASSERT_EQ(speaker.Open(-1, nullptr), 1);
    ASSERT_EQ(speaker.Start(), 1);
    EXPECT_EQ(speaker.Start(), 0);
    auto tone = test::SoxSynth("0.128 sine 900", "vol 0.5");
    const auto line = toLine(tone);
    feed(line, 256, 4);
    EXPECT_EQ(speaker.StopAndClose(), 0);
    EXPECT_EQ(speaker.StopAndClose(), -75);
    EXPECT_FALSE(debug.empty());
    EXPECT_EQ(debug[0], "0\n");

    const auto played = readAll(home_ / "play.raw");
    ASSERT_EQ(played.size(), 2048u);
    for (size_t i = 0; i < 1024; ++i) {
        const int16_t got = int16_t(played[2 * i] | played[2 * i + 1] << 8);
        ASSERT_EQ(got, LineToLinear[line[i]]) << i;
    }
    path_->SetDevices(nullptr, nullptr);
}

// A device that does not exist does not open.
TEST_F(DataPath, DevicesThatDoNotOpen)
{
    DeviceSettings s{10, 512, 4, 512, 999, 999};
    LineSpeaker speaker;
    speaker.Init(s, nullptr);
    EXPECT_EQ(speaker.Open(999, nullptr), 2);
    EXPECT_EQ(speaker.Prepared(), 0);
    EXPECT_EQ(speaker.Start(), 0);
    LineMicrophone mic(path_->Sends());
    mic.Init(s, nullptr);
    EXPECT_EQ(mic.Open(999, nullptr), 2);
    EXPECT_EQ(mic.Start(), 0);
    DeviceSettings none{0, 0, 0, 0, -1, -1};
    LineMicrophone empty(path_->Sends());
    empty.Init(none, nullptr);
    EXPECT_EQ(empty.Open(-1, nullptr), 2);
}

// Each direction opens with its own half of the settings: playback with the
// play buffers, recording with the recording buffers.
TEST_F(DataPath, EachDirectionOpensWithItsOwnSettings)
{
    std::ofstream(home_ / "in.raw", std::ios::binary).write(std::string(16000, '\0').data(), 16000);
    const DeviceSettings playOnly{4, 512, 0, 0, -1, -1};
    const DeviceSettings recOnly{0, 0, 4, 512, -1, -1};
    {
        LineSpeaker speaker;
        speaker.Init(playOnly, nullptr);
        EXPECT_EQ(speaker.Open(-1, nullptr), 1);
        EXPECT_EQ(speaker.Prepared(), 1);
        EXPECT_EQ(speaker.DeviceOpen(), 1);
        EXPECT_EQ(speaker.Open(-1, nullptr), 0); // already open
        EXPECT_EQ(speaker.Close(), 1);
        EXPECT_EQ(speaker.Prepared(), 0);
        LineMicrophone mic(path_->Sends());
        mic.Init(playOnly, nullptr);
        EXPECT_EQ(mic.Open(-1, nullptr), 2);
        EXPECT_EQ(mic.Prepared(), 0);
    }
    {
        LineSpeaker speaker;
        speaker.Init(recOnly, nullptr);
        EXPECT_EQ(speaker.Open(-1, nullptr), 2);
        EXPECT_EQ(speaker.Prepared(), 0);
        LineMicrophone mic(path_->Sends());
        mic.Init(recOnly, nullptr);
        EXPECT_EQ(mic.Open(-1, nullptr), 1);
        EXPECT_EQ(mic.Prepared(), 1);
        EXPECT_EQ(mic.DeviceOpen(), 1);
        EXPECT_EQ(mic.Open(-1, nullptr), 0); // already open
        EXPECT_EQ(mic.Close(), 1);
        EXPECT_EQ(mic.DeviceOpen(), 0);
    }
}

} // namespace

namespace {

// A microphone buffer larger than a send block (8192 bytes make 4096 line
// bytes) is cut to the block's 2048 bytes, never written past it.
TEST_F(DataPath, OversizedMicrophoneBufferIsClamped)
{
    auto voice = test::SoxSynth("2 sine 300", "vol 0.4");
    std::ofstream(home_ / "in.raw", std::ios::binary)
        .write(reinterpret_cast<const char*>(voice.data()), std::streamsize(voice.size() * 2));
    DeviceSettings s{10, 512, 3, 8192, -1, -1};
    LineMicrophone mic(path_->Sends());
    mic.Init(s, nullptr);
    path_->SetDevices(&mic, nullptr);
    ASSERT_EQ(mic.Open(-1, nullptr), 1);
    ASSERT_EQ(mic.Start(), 1);
    for (int i = 0; i < 200 && path_->Sends().CountSendBlocks() < 3; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    feed({}, 2048, 2);
    ASSERT_EQ(host_.sent.size(), 2u);
    EXPECT_EQ(host_.sent[1].bytes, toLine(std::vector<int16_t>(voice.begin(), voice.begin() + 2048)));
    EXPECT_EQ(mic.StopAndClose(), 0);
    path_->SetDevices(nullptr, nullptr);
}

} // namespace
