// Calls carrying sound: the real cti.so (with wavduo.so) through the real
// libcapi20 against the exchange simulator, with ALSA's "default" devices
// pointed at files through a private HOME. Signals are made by sox; what comes
// out is read back with sox/soxi.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <optional>

#include <sys/stat.h>

#include <alsa/asoundlib.h>

#include "../../../tests/hungsound.h"
#include "../../tests/simenvironment.h"
#include "soundtestsupport.h"

using namespace ctitest;
namespace fs = std::filesystem;

namespace {

using soundtest::run;

// sox's RMS amplitude of a file, optionally through a filter, e.g. "sinc 400-500".
double rms(const std::string& soxInput, const std::string& effects = "")
{
    const std::string r = soundtest::soxRms(soxInput, effects);
    return r.empty() ? -1.0 : std::stod(r);
}

class AudioCall : public ::testing::Test {
protected:
    static inline SimHost host;
    static inline SimProcess*& sim = host.sim;
    static inline CtiLib*& lib = host.lib;
    static inline std::string& dir = host.dir;

    // ALSA, like libcapi20, reads its configuration from $HOME on first use.
    static void SetUpTestSuite() { host.Start("cti-audio", soundtest::writeAsoundrc); }
    static void TearDownTestSuite() { host.Stop(); }

    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(StartRecording(lib, rec));
        ASSERT_EQ(lib->cti_Init(), 1);
    }

    void TearDown() override
    {
        lib->cti_Exit();
        g_rec = nullptr;
        EXPECT_EQ(sim->Command("violations"), "OK 0");
    }

    // A file of the running test's own (a parameterised test's name holds a
    // '/').
    std::string path(const std::string& name) const
    {
        std::string test = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        std::replace(test.begin(), test.end(), '/', '-');
        return dir + "/" + test + "-" + name;
    }

    std::string sox(const std::string& name, const std::string& format, const std::string& synth)
    {
        const std::string p = path(name);
        EXPECT_EQ(std::system(("sox -D -n " + format + " " + p + " synth " + synth).c_str()), 0);
        return p;
    }

    // Registers with touch-tone recognition as asked, takes a call from the
    // simulator and answers it; returns the simulator's call id.
    std::string Connected(bool dtmf = false)
    {
        IcaConfig ica = DefaultIcaConfig(RecordStatus);
        ica.DtmfRecognition = dtmf ? 1 : 0;
        ica.Alert = 1;
        SndConfig snd{10, 512, 4, 512, -1, -1};
        id = lib->cti_Register(&ica, &snd);
        EXPECT_EQ(id, 0);
        rec->onRecord = [](const CtiStatus& r) {
            if (r.Type == 0 && std::strcmp(r.ConnectionState, "D_ConnectPending") == 0)
                lib->cti_AnswerCall(r.ConnectionId, r.Plci);
        };
        EXPECT_EQ(sim->Command("waitapps 1 5000"), "OK");
        const std::string call = sim->Command("call 0301234567 5551");
        EXPECT_EQ(call.rfind("OK ", 0), 0u) << call;
        EXPECT_GE(rec->WaitState(id, "Connected"), 0);
        const std::string cid = call.substr(3);
        EXPECT_EQ(sim->Command("wait " + cid + " b3 5000").rfind("OK", 0), 0u);
        return cid;
    }

    // Waits until `pred` holds for the records, at most `ms`.
    bool WaitFor(const std::function<bool(const std::vector<CtiStatus>&)>& pred, int ms = 8000)
    {
        std::unique_lock<std::mutex> l(rec->m);
        return rec->cv.wait_for(l, std::chrono::milliseconds(ms), [&] { return pred(rec->records); });
    }

    // Bytes the simulator has delivered to the registration on call `cid`.
    long Delivered(const std::string& cid)
    {
        const std::string info = sim->Command("info " + cid);
        const auto at = info.find(" delivered=");
        return at == std::string::npos ? -1 : std::stol(info.substr(at + 11));
    }

    // Plays `file` as the far end's voice and returns once all of it (and
    // `extraMs` of line time after it) has been delivered, however loaded the
    // machine is.
    void PlayAndWait(const std::string& cid, const std::string& file, int extraMs = 200)
    {
        const long start = Delivered(cid);
        const std::string r = sim->Command("play " + cid + " " + file);
        ASSERT_EQ(r.rfind("OK ", 0), 0u) << r;
        const long target = start + std::stol(r.substr(3)) + extraMs * 8;
        for (int i = 0; i < 1000 && Delivered(cid) < target; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        EXPECT_GE(Delivered(cid), target);
    }

    std::string Keys()
    {
        std::string k;
        for (auto& r : rec->Copy())
            if (r.Type == 5)
                k += static_cast<char>(r.DtmfChar);
        return k;
    }

    void HangUp(const std::string& cid)
    {
        EXPECT_EQ(sim->Command("hangup " + cid), "OK");
        EXPECT_GE(rec->WaitState(id, "Disconnected"), 0);
    }

    int id = -1;
    std::unique_ptr<Recorder> rec;
};

// What the caller says is played on the PC speaker.
TEST_F(AudioCall, CallersAudioReachesTheSpeaker)
{
    const std::string cid = Connected();
    fs::remove(dir + "/play.raw");
    EXPECT_EQ(lib->cti_SndOutStop(id), -74);
    ASSERT_EQ(lib->cti_SndOutStart(id), CTI_SND_PENDING);
    EXPECT_EQ(lib->cti_SndOutStart(id), -5);
    const std::string voice = sox("voice.wav", "-r 8000 -b 16 -e signed -c 1", "0.5 sine 440 vol 0.5");
    PlayAndWait(cid, voice, 400);
    ASSERT_EQ(lib->cti_SndOutStop(id), CTI_SND_PENDING);
    HangUp(cid);
    lib->cti_Release(id); // the speaker's device has closed its file
    const std::string raw = "-t raw -r 8000 -e signed -b 16 -c 1 " + dir + "/play.raw";
    ASSERT_GT(fs::file_size(dir + "/play.raw"), 8000u);
    // 0.5 s of the tone at its level, however long the whole file is
    const double seconds = double(fs::file_size(dir + "/play.raw")) / 16000.0;
    EXPECT_NEAR(rms(raw) * std::sqrt(seconds / 0.5), 0.5 / std::sqrt(2.0), 0.03);
    EXPECT_NEAR(rms(raw, "sinc 300-600") * std::sqrt(seconds / 0.5), 0.5 / std::sqrt(2.0), 0.05);
}

struct FormatCase {
    int16_t format;
    const char* encoding;
    const char* bits;
};

// A recording of a known signal is a valid WAV file in either format, of the
// right length, holding the signal.
TEST_F(AudioCall, RecordingsInBothFormats)
{
    const std::string cid = Connected();
    const std::string voice = sox("voice.wav", "-r 8000 -b 16 -e signed -c 1", "0.6 sine 600 vol 0.5");
    EXPECT_EQ(lib->cti_SndInFileStop(id), -2);
    for (const FormatCase& c : {FormatCase{3, "Signed Integer PCM", "16"}, FormatCase{17, "A-law", "8"}}) {
        SCOPED_TRACE(c.format);
        const std::string file = path("Msg" + std::to_string(c.format) + ".wav");
        std::ofstream(file) << std::string(200000, 'x'); // an older, longer file is replaced
        const size_t from = rec->Copy().size();
        ASSERT_EQ(lib->cti_SndInFileStart(id, file.c_str(), c.format), 0);
        // Refused while recording, also in the other format, which the
        // recording then must not take over.
        EXPECT_EQ(lib->cti_SndInFileStart(id, file.c_str(), c.format), -2);
        EXPECT_EQ(lib->cti_SndInFileStart(id, file.c_str(), c.format == 3 ? 17 : 3), -2);
        IcaConfig back;
        ASSERT_EQ(lib->cti_IcaGetConfig(id, &back), 0);
        EXPECT_EQ(std::string(back.InFile), file);
        PlayAndWait(cid, voice, 300);
        ASSERT_EQ(lib->cti_SndInFileStop(id), 0);
        int32_t lastWritten = 0, progress = 0;
        for (size_t i = from; i < rec->Copy().size(); ++i) {
            const CtiStatus r = rec->Copy()[i];
            if (r.Type == 3) {
                EXPECT_GT(r.NumWritten, lastWritten);
                EXPECT_EQ(r.Recording, 1);
                lastWritten = r.NumWritten;
                ++progress;
            }
        }
        EXPECT_GT(progress, 20);
        EXPECT_EQ(run("soxi -r " + file), "8000");
        EXPECT_EQ(run("soxi -c " + file), "1");
        EXPECT_EQ(run("soxi -e " + file), c.encoding);
        EXPECT_EQ(run("soxi -b " + file), c.bits);
        const int bytesPerSample = c.format == 3 ? 2 : 1;
        EXPECT_EQ(std::stol(run("soxi -s " + file)), lastWritten / bytesPerSample);
        EXPECT_EQ(fs::file_size(file), size_t(lastWritten) + (c.format == 3 ? 46u : 58u));
        const double seconds = std::stod(run("soxi -D " + file));
        EXPECT_GT(seconds, 0.8);
        // 0.6 s of the tone lie in the recording
        EXPECT_NEAR(rms(file, "sinc 450-750") * std::sqrt(seconds / 0.6), 0.5 / std::sqrt(2.0), 0.05);
    }
    HangUp(cid);
}

// Touch tones that sox makes, played by the far end, are detected at levels
// above the detector's thresholds (with noise); below them, and in silence,
// no key is reported.
TEST_F(AudioCall, TouchTonesFromTheLine)
{
    const std::string cid = Connected(true);
    auto keys = [&](const std::string& digits, double amp, double noise) {
        const int rows[4] = {697, 770, 852, 941}, cols[4] = {1209, 1336, 1477, 1633};
        const std::string table = "123A456B789C*0#D";
        std::string parts;
        for (char d : digits) {
            const size_t i = table.find(d);
            const std::string tone = path("k" + std::to_string(i) + ".wav");
            std::ostringstream cmd;
            cmd << "sox -D -n -r 8000 -b 16 -e signed -c 1 " << tone << " synth 0.08 sine " << rows[i / 4] << " sine "
                << cols[i % 4] << " whitenoise remix 1v" << amp << ",2v" << amp << ",3v" << noise << " pad 0 0.08";
            EXPECT_EQ(std::system(cmd.str().c_str()), 0);
            parts += " " + tone;
        }
        const std::string all = path("seq.wav");
        EXPECT_EQ(std::system(("sox" + parts + " " + all).c_str()), 0);
        return all;
    };
    struct Case {
        const char* digits;
        double amp, noise;
        const char* expected;
    } cases[] = {
        {"147*", 0.2, 0.0, "147*"},
        {"2580", 0.18, 0.03, "2580"},
        {"369#ABCD", 0.3, 0.01, "369#ABCD"},
        {"555", 0.04, 0.0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.digits);
        const size_t before = Keys().size();
        const std::string file = keys(c.digits, c.amp, c.noise);
        PlayAndWait(cid, file, 200);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        EXPECT_EQ(Keys().substr(before), c.expected);
    }
    // Silence: nothing further.
    const size_t before = Keys().size();
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    EXPECT_EQ(Keys().size(), before);
    for (auto& r : rec->Copy())
        if (r.Type == 5) {
            EXPECT_EQ(r.ConnectionId, id);
        }
    HangUp(cid);
}

// Announcements of any WAV format go to the line as 8 kHz A-law; the far end
// records what arrives; the last progress report says the playback ended.
TEST_F(AudioCall, AnnouncementsOfAnyFormatReachTheLine)
{
    struct Case {
        const char* name;
        const char* format;
    } cases[] = {
        {"ansage8k.wav", "-r 8000 -e a-law -c 1"},
        {"ansage44k.wav", "-r 44100 -b 16 -e signed -c 2"},
        {"ansage11k.wav", "-r 11025 -b 8 -e unsigned -c 1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        rec->records.clear();
        const std::string cid = Connected();
        const std::string file = sox(c.name, c.format, "0.5 sine 1000 vol 0.5");
        const std::string heard = path(std::string(c.name) + "-heard.wav");
        ASSERT_EQ(sim->Command("record " + cid + " " + heard), "OK");
        ASSERT_EQ(lib->cti_SndOutFileStart(id, file.c_str()), 0);
        EXPECT_EQ(lib->cti_SndOutFileStart(id, file.c_str()), -2);
        ASSERT_TRUE(WaitFor([](const std::vector<CtiStatus>& rs) {
            for (auto& r : rs)
                if (r.Type == 4 && r.Playing == 0)
                    return true;
            return false;
        }));
        EXPECT_EQ(lib->cti_SndOutFileStop(id), -3);
        int reports = 0;
        for (auto& r : rec->Copy())
            if (r.Type == 4) {
                ++reports;
                EXPECT_EQ(r.NumToReadLeft == 0, r.Playing == 0);
            }
        EXPECT_NEAR(reports, 4000 / 256, 2);
        IcaConfig back;
        ASSERT_EQ(lib->cti_IcaGetConfig(id, &back), 0);
        EXPECT_EQ(std::string(back.OutFile), file);
        HangUp(cid);
        lib->cti_Release(id);
        ASSERT_TRUE(fs::exists(heard));
        // The tone arrived whole: about 0.5 s of it at its level, little else.
        const double seconds = std::stod(run("soxi -D " + heard));
        const double tone = rms(heard, "sinc 800-1200") * std::sqrt(seconds / 0.5);
        EXPECT_NEAR(tone, 0.5 / std::sqrt(2.0), 0.06);
        EXPECT_LT(rms(heard, "sinc 1200-800"), 0.03);
    }
    EXPECT_EQ(lib->cti_SndOutFileStart(0, "x.wav"), -2); // no application any more
}

// A WAV file of `frames` frames of silence whose header says what it is given
// (format tag, channels, rate, bits, block align from channels and bits).
std::string HeaderWav(const std::string& path, int tag, int channels, uint32_t rate, int bits, uint32_t frames)
{
    const uint32_t align = uint32_t(channels) * uint32_t((bits + 7) / 8);
    const uint32_t data = frames * align;
    std::string b;
    auto u32 = [&](uint32_t v) { b.append(reinterpret_cast<const char*>(&v), 4); };
    auto u16 = [&](uint16_t v) { b.append(reinterpret_cast<const char*>(&v), 2); };
    b += "RIFF";
    u32(36 + data);
    b += "WAVEfmt ";
    u32(16);
    u16(uint16_t(tag));
    u16(uint16_t(channels));
    u32(rate);
    u32(rate * align);
    u16(uint16_t(align));
    u16(uint16_t(bits));
    b += "data";
    u32(data);
    b.append(data, tag == 1 && bits == 8 ? '\x80' : '\0');
    std::ofstream(path, std::ios::binary) << b;
    return path;
}

// The announcement reaches the caller without a gap while the worker comes
// late now and then (its status callback holds it, as a loaded machine
// would): the blocks sent ahead, up to the registration's window, carry the
// line meanwhile; none is sent beyond the window (the simulator would count
// it as a violation, which the fixture's end checks).
TEST_F(AudioCall, AnnouncementHasNoGapWhileTheWorkerComesLate)
{
    const std::string cid = Connected();
    const std::string file = sox("ansage.wav", "-r 8000 -b 16 -e signed -c 1", "3 sine 500 vol 0.5");
    std::atomic<int> progress{0};
    rec->onRecord = [&](const CtiStatus& r) {
        // Every 15th block a stall of about four blocks' line time.
        if (r.Type == 4 && r.Playing && ++progress % 15 == 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(120));
    };
    ASSERT_EQ(lib->cti_SndOutFileStart(id, file.c_str()), 0);
    EXPECT_TRUE(WaitFor(
        [](const std::vector<CtiStatus>& records) {
            for (const auto& r : records)
                if (r.Type == 4 && r.Playing == 0)
                    return true;
            return false;
        },
        15000));
    EXPECT_GE(progress.load(), 45);
    std::this_thread::sleep_for(std::chrono::milliseconds(400)); // the blocks sent ahead are played
    const std::string info = sim->Command("info " + cid);
    EXPECT_NE(info.find(" underruns=0"), std::string::npos) << info;
    HangUp(cid);
}

// A caller who hangs up while the announcement's blocks are out (sent, not
// yet confirmed) leaves nothing behind: the next caller on the same
// registration hears the whole announcement, the fifth one too.
TEST_F(AudioCall, AHangUpDuringTheAnnouncementLeavesTheNextCallersWhole)
{
    const std::string file = sox("ansage.wav", "-r 8000 -b 16 -e signed -c 1", "1 sine 700 vol 0.5");
    const auto playedToItsEnd = [](const std::vector<CtiStatus>& records) {
        for (const auto& r : records)
            if (r.Type == 4 && r.Playing == 0)
                return true;
        return false;
    };
    IcaConfig ica = DefaultIcaConfig(RecordStatus);
    ica.Alert = 1;
    SndConfig snd{10, 512, 4, 512, -1, -1};
    id = lib->cti_Register(&ica, &snd);
    ASSERT_EQ(id, 0);
    rec->onRecord = [](const CtiStatus& r) {
        if (r.Type == 0 && std::strcmp(r.ConnectionState, "D_ConnectPending") == 0)
            lib->cti_AnswerCall(r.ConnectionId, r.Plci);
    };
    ASSERT_EQ(sim->Command("waitapps 1 5000"), "OK");
    for (int call = 1; call <= 5; ++call) {
        SCOPED_TRACE(call);
        {
            const std::lock_guard<std::mutex> l(rec->m);
            rec->records.clear();
        }
        const std::string offered = sim->Command("call 0301234567 5551");
        ASSERT_EQ(offered.rfind("OK ", 0), 0u) << offered;
        const std::string cid = offered.substr(3);
        ASSERT_GE(rec->WaitState(id, "Connected"), 0);
        ASSERT_EQ(sim->Command("wait " + cid + " b3 5000").rfind("OK", 0), 0u);
        ASSERT_EQ(lib->cti_SndOutFileStart(id, file.c_str()), 0);
        if (call < 5) {
            // Gone a moment into the announcement, its window of blocks out.
            ASSERT_TRUE(WaitFor([](const std::vector<CtiStatus>& records) {
                int blocks = 0;
                for (const auto& r : records)
                    blocks += r.Type == 4 && r.Playing ? 1 : 0;
                return blocks >= 3;
            }));
            HangUp(cid);
            lib->cti_SndOutFileStop(id);
        } else {
            EXPECT_TRUE(WaitFor(playedToItsEnd, 15000)) << "the announcement sent nothing";
            HangUp(cid);
        }
    }
}

// Announcements whose headers say what the line cannot carry (a rate the
// converter cannot take to 8000, a coding it cannot read) are refused at once
// rather than held as silence for as long as their headers say; those it can
// carry, from 32 Hz to 1 MHz, play to their end at the line's pace. One call
// takes the whole table, file after file.
TEST_F(AudioCall, AnnouncementHeadersTheLineCannotCarryAreRefusedAtOnce)
{
    struct Case {
        int tag, channels;
        uint32_t rate;
        int bits;
        bool plays;
    } cases[] = {
        {1, 1, 1, 16, false},      {1, 1, 8, 16, false},       {1, 1, 31, 16, false},   {1, 1, 32, 16, true},
        {1, 2, 8000, 16, true},    {1, 32, 8000, 8, true},     {1, 33, 8000, 8, false}, {1, 0, 8000, 16, false},
        {1, 1, 8000, 12, false},   {1, 1, 8000, 24, true},     {3, 1, 22050, 64, true}, {6, 1, 8000, 16, false},
        {1, 1, 1000000, 16, true}, {1, 1, 1000001, 16, false}, {1, 1, 0, 16, false},
    };
    const std::string cid = Connected();
    for (const Case& c : cases) {
        const std::string name = "h" + std::to_string(c.tag) + "-" + std::to_string(c.channels) + "ch-" +
            std::to_string(c.rate) + "hz-" + std::to_string(c.bits) + "bit.wav";
        SCOPED_TRACE(name);
        // A quarter of a second at the header's rate (a few frames at least).
        const std::string file = HeaderWav(path(name), c.tag, c.channels, c.rate, c.bits, std::max(c.rate / 4, 4u));
        rec->records.clear();
        const int32_t started = lib->cti_SndOutFileStart(id, file.c_str());
        if (!c.plays) {
            EXPECT_EQ(started, -4);
            continue;
        }
        ASSERT_EQ(started, 0);
        std::chrono::steady_clock::time_point begin = std::chrono::steady_clock::now();
        ASSERT_TRUE(WaitFor([](const std::vector<CtiStatus>& rs) {
            for (auto& r : rs)
                if ((r.Type == 4 && r.Playing == 0) || r.Type == 6)
                    return true;
            return false;
        }));
        EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::seconds(3));
        for (auto& r : rec->Copy())
            EXPECT_NE(r.Type, 6) << r.ErrMsg;
    }
    HangUp(cid);
}

// A file that cannot be read is refused; with no call, file exports say so.
TEST_F(AudioCall, FileExportFailures)
{
    IcaConfig ica = DefaultIcaConfig(RecordStatus);
    SndConfig snd{10, 512, 4, 512, -1, -1};
    id = lib->cti_Register(&ica, &snd);
    ASSERT_EQ(id, 0);
    EXPECT_EQ(lib->cti_SndOutFileStart(id, path("x.wav").c_str()), -3); // no call
    EXPECT_EQ(lib->cti_SndInStart(id), -5);
    lib->cti_Release(id);
    const std::string cid = Connected();
    std::ofstream(path("broken.wav")) << "RIFF\x10\0\0\0WAVEdata\xff\xff\xff\x7f";
    EXPECT_EQ(lib->cti_SndOutFileStart(id, path("broken.wav").c_str()), -4);
    EXPECT_EQ(lib->cti_SndOutFileStart(id, path("missing.wav").c_str()), -4);
    EXPECT_EQ(lib->cti_SndInFileStart(id, "", 3), -3);
    EXPECT_EQ(lib->cti_SndInFileStart(id, path("no/such/dir/x.wav").c_str(), 3), -1);
    HangUp(cid);
}

// The PC microphone (ALSA capture from a file here) is what the far end hears.
TEST_F(AudioCall, MicrophoneReachesTheLine)
{
    const std::string in = dir + "/in.raw";
    ASSERT_EQ(
        std::system(("sox -D -n -r 8000 -b 16 -e signed -c 1 -t raw " + in + " synth 3 sine 700 vol 0.5").c_str()), 0);
    const std::string cid = Connected();
    const std::string heard = path("heard.wav");
    ASSERT_EQ(sim->Command("record " + cid + " " + heard), "OK");
    ASSERT_EQ(lib->cti_SndInStart(id), CTI_SND_PENDING);
    EXPECT_EQ(lib->cti_SndInStart(id), -5);
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    EXPECT_EQ(lib->cti_SndInStop(id), CTI_SND_PENDING);
    EXPECT_EQ(lib->cti_SndInStop(id), -44);
    HangUp(cid);
    lib->cti_Release(id);
    ASSERT_TRUE(fs::exists(heard));
    EXPECT_GT(rms(heard, "sinc 550-850"), 0.1);
}

// A PC sound device that never answers (ALSA file devices whose files are
// FIFOs nobody writes, and for playback nobody reads, or a reader that takes
// the first moment of sound and then stops reading): the sound exports
// return at once, the caller's voice still reaches the worker and the
// recording whole, the device is given up and reported once, and the release
// ends in its bound.
class AudioCallHungDevice : public AudioCall, public ::testing::WithParamInterface<bool> { };

TEST_P(AudioCallHungDevice, HoldsNeitherTheCallerNorTheWorker)
{
    const bool stallingReader = GetParam();
    const std::string rc = dir + "/.asoundrc";
    const std::string saved = dir + "/asoundrc.saved";
    fs::copy_file(rc, saved, fs::copy_options::overwrite_existing);
    const std::string playFifo = dir + "/hung-play.raw";
    const std::string recFifo = dir + "/hung-rec.raw";
    fs::remove(playFifo);
    fs::remove(recFifo);
    ASSERT_EQ(::mkfifo(playFifo.c_str(), 0600), 0);
    ASSERT_EQ(::mkfifo(recFifo.c_str(), 0600), 0);
    std::optional<mirla::testing::StallingReader> reader;
    if (stallingReader) {
        reader.emplace(playFifo, 4000); // a quarter of a second of sound
        ASSERT_TRUE(reader->ok());
    }
    std::ofstream(rc) << "pcm.!default {\n type asym\n"
                      << " playback.pcm { type file slave.pcm \"null\" file \"" << playFifo << "\" format \"raw\" }\n"
                      << " capture.pcm { type file slave.pcm \"null\" file \"/dev/null\" infile \"" << recFifo
                      << "\" format \"raw\" }\n}\n";
    struct Restore {
        std::string from, to;
        ~Restore()
        {
            fs::rename(from, to);
            snd_config_update_free_global();
        }
    } restore{saved, rc};
    // ALSA reads its configuration again at the next open.
    snd_config_update_free_global();

    const std::string cid = Connected();
    using Clock = std::chrono::steady_clock;
    auto t = Clock::now();
    EXPECT_EQ(lib->cti_SndOutStart(id), CTI_SND_PENDING);
    EXPECT_EQ(lib->cti_SndInStart(id), CTI_SND_PENDING);
    const std::string message = path("message.wav");
    ASSERT_EQ(lib->cti_SndInFileStart(id, message.c_str(), 3), 0);
    EXPECT_LT(Clock::now() - t, std::chrono::milliseconds(500));
    // The caller talks on while the devices hang: every block is recorded.
    const std::string voice = sox("voice.wav", "-r 8000 -b 16 -e signed -c 1", "1 sine 440 vol 0.5");
    PlayAndWait(cid, voice, 200);
    EXPECT_TRUE(WaitFor(
        [](const std::vector<CtiStatus>& records) {
            int told = 0;
            for (const auto& r : records)
                if (r.Type == 6 && std::strcmp(r.ErrMsg, CTI_ERRMSG_SOUND_DEVICE) == 0)
                    ++told;
            return told == 2;
        },
        15000))
        << "both devices given up and told";
    t = Clock::now();
    EXPECT_EQ(lib->cti_SndInFileStop(id), 0);
    EXPECT_EQ(lib->cti_SndOutStop(id), -74) << "a device given up counts as stopped";
    // A second start tries a fresh device, which hangs as well; its stop
    // returns at once.
    EXPECT_EQ(lib->cti_SndOutStart(id), CTI_SND_PENDING);
    EXPECT_EQ(lib->cti_SndOutStop(id), CTI_SND_PENDING);
    EXPECT_LT(Clock::now() - t, std::chrono::milliseconds(500));
    const std::string seconds = run("soxi -D " + message);
    EXPECT_GE(seconds.empty() ? 0.0 : std::stod(seconds), 0.99) << "the recording is whole";
    HangUp(cid);
    t = Clock::now();
    lib->cti_Release(id);
    EXPECT_LT(Clock::now() - t, std::chrono::seconds(5));
    if (reader) {
        EXPECT_GT(reader->Read(), 0u) << "the speaker's device took sound before its reader stopped";
    }
}

INSTANTIATE_TEST_SUITE_P(Devices, AudioCallHungDevice, ::testing::Bool(), [](const ::testing::TestParamInfo<bool>& p) {
    return std::string(p.param ? "ReaderStallsAfterAMoment" : "NobodyReads");
});

} // namespace
