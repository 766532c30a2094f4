// The exports of wavduo.so: local playback and recording on ALSA with
// libsndfile, WAV format queries, joining WAV files, microphone volume, devices.
#include "wavduo.h"

#include "alsapcmnames.h"
#include "convert.h"
#include "regularfile.h"
#include "waveappend.h"
#include "waveheader.h"

#include <alsa/asoundlib.h>
#include <samplerate.h>
#include <sndfile.h>

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

namespace {

std::mutex g_lock; // serialises the exports
bool g_initialised = false;
Wavduo_DeviceSetup g_outSetup{10, 2048, nullptr, -1, -1};
Wavduo_DeviceSetup g_inSetup{10, 2048, nullptr, -1, -1};
std::atomic<int32_t> g_inVolume{65535};

// libsndfile is loaded at its first use, not with this library: it pulls in a
// dozen codec libraries, which would lengthen every start of the program, and
// most starts play or record nothing. Without it no sound file opens.
struct SndFile {
    decltype(&::sf_open_virtual) openVirtual = nullptr;
    decltype(&::sf_open_fd) openFd = nullptr;
    decltype(&::sf_close) close = nullptr;
    decltype(&::sf_seek) seek = nullptr;
    decltype(&::sf_command) command = nullptr;
    decltype(&::sf_readf_short) readShort = nullptr;
    decltype(&::sf_readf_double) readDouble = nullptr;
    decltype(&::sf_writef_short) writeShort = nullptr;
    decltype(&::sf_writef_float) writeFloat = nullptr;
};

// The bound library, or null when it cannot be loaded. Every function below
// but the openers (SoundIn, sfOpenVirtual, the recording's start) takes a
// file one of them opened, so finds it bound.
const SndFile* sndfile()
{
    static const SndFile* const bound = []() -> const SndFile* {
        void* lib = dlopen("libsndfile.so.1", RTLD_NOW | RTLD_LOCAL);
        if (!lib)
            return nullptr;
        static SndFile f;
        bool ok = true;
        auto bind = [&](auto& fn, const char* name) {
            fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(dlsym(lib, name));
            ok = ok && fn;
        };
        bind(f.openVirtual, "sf_open_virtual");
        bind(f.openFd, "sf_open_fd");
        bind(f.close, "sf_close");
        bind(f.seek, "sf_seek");
        bind(f.command, "sf_command");
        bind(f.readShort, "sf_readf_short");
        bind(f.readDouble, "sf_readf_double");
        bind(f.writeShort, "sf_writef_short");
        bind(f.writeFloat, "sf_writef_float");
        return ok ? &f : nullptr;
    }();
    return bound;
}

// A sound file read with libsndfile through a descriptor of ours: only a
// regular file is opened, and opening it never waits (a named pipe in the
// place of a sound would otherwise hold the caller until someone writes
// it). The descriptor also serves reads of the file's own header.
class SoundIn {
public:
    explicit SoundIn(const char* path)
    {
        const SndFile* lib = sndfile();
        if (!lib)
            return;
        fd_ = mirla::files::OpenRegular(path, O_RDONLY);
        if (fd_ >= 0)
            sf_ = lib->openFd(fd_, SFM_READ, &info_, SF_FALSE);
    }
    ~SoundIn()
    {
        if (sf_)
            sndfile()->close(sf_);
        if (fd_ >= 0)
            ::close(fd_);
    }
    SoundIn(const SoundIn&) = delete;
    SoundIn& operator=(const SoundIn&) = delete;

    explicit operator bool() const { return sf_ != nullptr; }
    SNDFILE* sf() const { return sf_; }
    int fd() const { return fd_; }
    const SF_INFO& info() const { return info_; }

private:
    SNDFILE* sf_ = nullptr;
    int fd_ = -1;
    SF_INFO info_{};
};

// Reads at an offset of `fd`, for the WAV header parsers; never moves the
// descriptor's own position.
wavduo::ReadAt readerOf(int fd)
{
    return [fd](int64_t off, void* buf, size_t n) { return ::pread(fd, buf, n, off_t(off)) == ssize_t(n); };
}

SNDFILE* sfOpenVirtual(SF_VIRTUAL_IO* io, int mode, SF_INFO* info, void* user)
{
    const SndFile* f = sndfile();
    return f ? f->openVirtual(io, mode, info, user) : nullptr;
}

void report(Wavduo_ProgressCallback cb, int32_t type, int32_t a, int32_t b, int32_t c, const char* text = nullptr)
{
    if (!cb)
        return;
    Wavduo_Progress p{};
    p.Type = type;
    p.A = a;
    p.B = b;
    p.C = c;
    if (text)
        std::snprintf(p.Text, sizeof p.Text, "%s", text);
    cb(&p, 0);
}

unsigned latencyMicros(const Wavduo_DeviceSetup& s, int bytesPerSecond)
{
    const int64_t bytes = int64_t(std::clamp(s.BufferCount, 2, 64)) * std::clamp(s.BufferSize, 256, 65536);
    const int64_t us = bytes * 1000000 / std::max(bytesPerSecond, 1);
    return unsigned(std::clamp<int64_t>(us, 50000, 2000000));
}

// ---- local playback -------------------------------------------------------

struct Player {
    std::thread thread;
    std::atomic<bool> stop{false};
};
Player g_player;

void stopPlayer()
{
    if (g_player.thread.joinable()) {
        g_player.stop = true;
        g_player.thread.join();
    }
    g_player.stop = false;
}

void playLoop(std::string file, int32_t repeat, Wavduo_DeviceSetup setup)
{
    const SoundIn in(file.c_str());
    if (!in)
        return;
    SNDFILE* sf = in.sf();
    const SF_INFO& info = in.info();
    const std::string dev = cti::audio::PcmDeviceName(setup.OutDevice, false);
    snd_pcm_t* pcm = nullptr;
    if (dev.empty() || snd_pcm_open(&pcm, dev.c_str(), SND_PCM_STREAM_PLAYBACK, 0) < 0) {
        report(setup.Callback, 2, 0, 0, 0, "cannot open the playback device");
        return;
    }
    if (snd_pcm_set_params(pcm, SND_PCM_FORMAT_S16_LE, SND_PCM_ACCESS_RW_INTERLEAVED, unsigned(info.channels),
                           unsigned(info.samplerate), 1,
                           latencyMicros(setup, info.samplerate * info.channels * 2)) < 0) {
        snd_pcm_close(pcm);
        report(setup.Callback, 2, 0, 0, 0, "playback format not supported by the device");
        return;
    }
    // Progress counts the file's own audio bytes.
    wavduo::WaveHeader h;
    int64_t bytesPerFrame = info.channels * 2;
    struct stat st { };
    if (fstat(in.fd(), &st) == 0 && wavduo::ParseWaveHeader(readerOf(in.fd()), st.st_size, h))
        bytesPerFrame = h.blockAlign;
    const int64_t total = int64_t(info.frames) * bytesPerFrame;
    const sf_count_t chunk = std::max<sf_count_t>(64, std::clamp(setup.BufferSize, 256, 65536) / (info.channels * 2));
    std::vector<int16_t> buf(size_t(chunk * info.channels));
    const int passes = std::max(repeat, 1);
    for (int pass = 0; pass < passes && !g_player.stop; ++pass) {
        sndfile()->seek(sf, 0, SEEK_SET);
        sf_count_t played = 0;
        while (!g_player.stop) {
            const sf_count_t got = sndfile()->readShort(sf, buf.data(), chunk);
            if (got <= 0)
                break;
            const int16_t* p = buf.data();
            sf_count_t left = got;
            while (left > 0 && !g_player.stop) {
                snd_pcm_sframes_t w = snd_pcm_writei(pcm, p, snd_pcm_uframes_t(left));
                if (w < 0) {
                    if (snd_pcm_recover(pcm, int(w), 1) < 0)
                        break;
                    continue;
                }
                p += w * info.channels;
                left -= w;
            }
            played += got;
            const int64_t done = std::min<int64_t>(played * bytesPerFrame, total);
            report(setup.Callback, 0, int32_t(total - done), int32_t(done), 0);
        }
    }
    if (g_player.stop)
        snd_pcm_drop(pcm);
    else
        snd_pcm_drain(pcm);
    snd_pcm_close(pcm);
}

// ---- local recording ------------------------------------------------------

// A recording goes to a new file beside the one named and takes that name
// only once it ended whole: the file it replaces (an announcement recorded
// anew) stays until then, and a recording the disk refused leaves it as it
// was. A refused write ends the recording at once; its end is reported as
// progress type 3 with the file's name, and the stop answers WAVDUO_ERR_IO.
struct Recorder {
    std::thread thread;
    std::atomic<bool> stop{false};
    std::string target;
    std::string temp;
    int fd = -1;
    int32_t result = WAVDUO_OK; // set by the recording thread before it ends
};
Recorder g_recorder;

struct RecordFormat {
    int rate, channels, subtype, bytesPerSample;
};

bool recordFormat(int32_t code, RecordFormat& f)
{
    if (code == WAVDUO_FORMAT_ALAW_8K) {
        f = {8000, 1, SF_FORMAT_ALAW, 1};
        return true;
    }
    if (code < 1 || code > 16)
        return false;
    static const int rates[4] = {8000, 11025, 22050, 44100};
    const int i = code - 1;
    const bool wide = (i >> 1) & 1;
    f = {rates[i / 4], (i & 1) ? 2 : 1, wide ? SF_FORMAT_PCM_16 : SF_FORMAT_PCM_U8, wide ? 2 : 1};
    return true;
}

// Completes the recording in rec.temp (sf closed, `bytes` of audio written):
// the header must tell exactly those bytes, everything must be on disk, and
// only then does it take the target's name. False, the new file gone and the
// target as it was, when any of that fails.
bool finishRecording(Recorder& rec, SNDFILE* sf, int64_t bytes)
{
    const int closeCode = sndfile()->close(sf);
    wavduo::WaveHeader h;
    struct stat st { };
    const bool whole = closeCode == 0 && fstat(rec.fd, &st) == 0 &&
        wavduo::ParseWaveHeader(readerOf(rec.fd), st.st_size, h) && int64_t(h.dataLength) == bytes;
    const bool synced = whole && ::fsync(rec.fd) == 0;
    const bool closed = ::close(rec.fd) == 0;
    rec.fd = -1;
    if (!synced || !closed || ::rename(rec.temp.c_str(), rec.target.c_str()) != 0) {
        ::unlink(rec.temp.c_str());
        return false;
    }
    (void)mirla::files::SyncFolderOf(rec.target);
    return true;
}

void recordLoop(snd_pcm_t* pcm, SNDFILE* sf, RecordFormat fmt, Wavduo_DeviceSetup setup)
{
    const snd_pcm_uframes_t chunk =
        snd_pcm_uframes_t(std::max(64, std::clamp(setup.BufferSize, 256, 65536) / (fmt.channels * 2)));
    std::vector<int16_t> buf(chunk * unsigned(fmt.channels));
    int64_t recorded = 0;
    bool refused = false;
    while (!g_recorder.stop) {
        snd_pcm_sframes_t got = snd_pcm_readi(pcm, buf.data(), chunk);
        if (got < 0) {
            if (got == -EAGAIN) {
                snd_pcm_wait(pcm, 50);
                continue;
            }
            if (snd_pcm_recover(pcm, int(got), 1) < 0)
                break;
            continue;
        }
        const int32_t vol = g_inVolume.load();
        if (vol != 65535)
            for (size_t i = 0; i < size_t(got) * unsigned(fmt.channels); ++i)
                buf[i] = int16_t(int32_t(buf[i]) * vol / 65535);
        // Only what reached the file counts; a refused write (a full disk)
        // ends the recording.
        const sf_count_t written = sndfile()->writeShort(sf, buf.data(), got);
        if (written > 0)
            recorded += int64_t(written) * fmt.channels * fmt.bytesPerSample;
        if (written != got) {
            refused = true;
            break;
        }
        report(setup.Callback, 1, 0, 0, int32_t(std::min<int64_t>(recorded, 0x7FFFFFFF)));
    }
    snd_pcm_drop(pcm);
    snd_pcm_close(pcm);
    if (refused) {
        sndfile()->close(sf);
        ::close(g_recorder.fd);
        g_recorder.fd = -1;
        ::unlink(g_recorder.temp.c_str());
    }
    if (refused || !finishRecording(g_recorder, sf, recorded)) {
        g_recorder.result = WAVDUO_ERR_IO;
        report(setup.Callback, 3, 0, 0, 0, g_recorder.target.c_str());
    }
}

// Ends the recording thread; the recording's result, WAVDUO_ERR_STATE when
// none ran.
int32_t stopRecorder()
{
    if (!g_recorder.thread.joinable())
        return WAVDUO_ERR_STATE;
    g_recorder.stop = true;
    g_recorder.thread.join();
    g_recorder.stop = false;
    return g_recorder.result;
}

// A program that ends (or unloads the library) without wavduo_Exit must not
// leave a playback or recording thread running behind it.
struct StopAtUnload {
    ~StopAtUnload()
    {
        stopPlayer();
        stopRecorder();
    }
} g_stopAtUnload;

// ---- microphone volume ----------------------------------------------------

// The first capture volume control of the default card's mixer, or null.
snd_mixer_elem_t* captureElement(snd_mixer_t** mixer)
{
    *mixer = nullptr;
    if (snd_mixer_open(mixer, 0) < 0)
        return nullptr;
    if (snd_mixer_attach(*mixer, "default") < 0 || snd_mixer_selem_register(*mixer, nullptr, nullptr) < 0 ||
        snd_mixer_load(*mixer) < 0) {
        snd_mixer_close(*mixer);
        *mixer = nullptr;
        return nullptr;
    }
    for (snd_mixer_elem_t* e = snd_mixer_first_elem(*mixer); e; e = snd_mixer_elem_next(e))
        if (snd_mixer_selem_has_capture_volume(e))
            return e;
    snd_mixer_close(*mixer);
    *mixer = nullptr;
    return nullptr;
}

// ALSA's device listing parses its whole configuration and probes every card
// slot, and callers ask for the count and then each device in turn, so one
// listing per direction serves the questions of the next second. A device
// plugged in meanwhile shows at the next question after that.
std::vector<cti::audio::PcmHint> pcmDevices(bool capture)
{
    struct Listing {
        std::vector<cti::audio::PcmHint> devices;
        std::chrono::steady_clock::time_point taken;
        bool valid = false;
    };
    static std::mutex lock;
    static Listing listings[2];
    const auto now = std::chrono::steady_clock::now();
    std::lock_guard<std::mutex> hold(lock);
    Listing& l = listings[capture ? 1 : 0];
    if (!l.valid || now - l.taken > std::chrono::seconds(1)) {
        l.devices = cti::audio::ListPcmDevices(capture);
        l.taken = now;
        l.valid = true;
    }
    return l.devices;
}

template <typename Caps> int32_t devCaps(int32_t device, Caps* caps, bool capture)
{
    // The default device needs no listing.
    if (device == -2)
        return int32_t(pcmDevices(capture).size());
    if (!caps)
        return WAVDUO_ERR_ARG;
    std::string name;
    if (device == -1)
        name = "default";
    else if (device >= 0) {
        const auto list = pcmDevices(capture);
        if (size_t(device) >= list.size())
            return WAVDUO_ERR_ARG;
        name = list[size_t(device)].name;
    } else
        return WAVDUO_ERR_ARG;
    std::memset(caps, 0, sizeof *caps);
    // ALSA names no manufacturer; 0 stands for "unknown".
    caps->wMid = 0;
    caps->wPid = 0;
    caps->vDriverVersion = uint32_t(SND_LIB_MAJOR << 8 | SND_LIB_MINOR);
    std::snprintf(caps->szPname, sizeof caps->szPname, "%s", name.c_str());
    caps->dwFormats = 0xFFF; // every 11/22/44 kHz, mono/stereo, 8/16-bit combination
    caps->wChannels = 2;
    return WAVDUO_OK;
}

int64_t fileSize(const char* name)
{
    struct stat st { };
    if (stat(name, &st) != 0 || !S_ISREG(st.st_mode))
        return -1;
    return st.st_size;
}

// Reads `name` with the format query's own reader.
template <typename Parse> bool readWith(const char* name, Parse parse)
{
    const int fd = mirla::files::OpenRegular(name, O_RDONLY);
    if (fd < 0)
        return false;
    struct stat st { };
    const bool ok = fstat(fd, &st) == 0 && parse(readerOf(fd), int64_t(st.st_size));
    ::close(fd);
    return ok;
}

bool readHeader(const char* name, wavduo::WaveHeader& h)
{
    return readWith(name,
                    [&](const wavduo::ReadAt& read, int64_t size) { return wavduo::ParseWaveHeader(read, size, h); });
}

bool readLayout(const char* name, wavduo::WaveLayout& l)
{
    return readWith(name,
                    [&](const wavduo::ReadAt& read, int64_t size) { return wavduo::ReadWaveLayout(read, size, l); });
}

bool sameCoding(const wavduo::WaveHeader& a, const wavduo::WaveHeader& b)
{
    return a.formatTag == b.formatTag && a.channels == b.channels && a.samplesPerSec == b.samplesPerSec &&
        a.blockAlign == b.blockAlign && a.bitsPerSample == b.bitsPerSample;
}

// libsndfile's sample coding that writes what the header describes, 0 when
// it has none.
int sndfileSubtype(const wavduo::WaveHeader& h)
{
    if (!wavduo::IsConvertible(h))
        return 0;
    switch (h.formatTag) {
    case wavduo::TagPcm:
        return h.bitsPerSample == 8 ? SF_FORMAT_PCM_U8
            : h.bitsPerSample == 16 ? SF_FORMAT_PCM_16
            : h.bitsPerSample == 24 ? SF_FORMAT_PCM_24
                                    : SF_FORMAT_PCM_32;
    case wavduo::TagFloat:
        return h.bitsPerSample == 32 ? SF_FORMAT_FLOAT : SF_FORMAT_DOUBLE;
    case wavduo::TagALaw:
        return SF_FORMAT_ALAW;
    case wavduo::TagMuLaw:
        return SF_FORMAT_ULAW;
    default:
        return 0;
    }
}

// A WAV file that libsndfile writes into memory.
struct MemoryFile {
    std::vector<uint8_t> bytes;
    sf_count_t pos = 0;

    static MemoryFile& of(void* p) { return *static_cast<MemoryFile*>(p); }
    static SF_VIRTUAL_IO io()
    {
        SF_VIRTUAL_IO v{};
        v.get_filelen = [](void* p) { return sf_count_t(of(p).bytes.size()); };
        v.seek = [](sf_count_t offset, int whence, void* p) {
            MemoryFile& m = of(p);
            const sf_count_t base = whence == SEEK_CUR ? m.pos : whence == SEEK_END ? sf_count_t(m.bytes.size()) : 0;
            if (base + offset < 0)
                return sf_count_t(-1);
            m.pos = base + offset;
            return m.pos;
        };
        v.read = [](void* ptr, sf_count_t count, void* p) {
            MemoryFile& m = of(p);
            const sf_count_t left = std::max<sf_count_t>(0, sf_count_t(m.bytes.size()) - m.pos);
            const sf_count_t n = std::min(count, left);
            if (n > 0)
                std::memcpy(ptr, m.bytes.data() + m.pos, size_t(n));
            m.pos += n;
            return n;
        };
        v.write = [](const void* ptr, sf_count_t count, void* p) {
            MemoryFile& m = of(p);
            if (size_t(m.pos + count) > m.bytes.size())
                m.bytes.resize(size_t(m.pos + count));
            std::memcpy(m.bytes.data() + m.pos, ptr, size_t(count));
            m.pos += count;
            return count;
        };
        v.tell = [](void* p) { return of(p).pos; };
        return v;
    }
};

// The audio of `source` as whole blocks in the coding `target` describes: its
// own bytes when it has that coding, else decoded, mixed to the target's
// channels, resampled to its rate and coded anew.
int32_t audioInFormatOf(const wavduo::WaveHeader& target, const char* source, std::vector<uint8_t>& audio)
{
    audio.clear();
    const int subtype = sndfileSubtype(target);
    if (subtype == 0)
        return WAVDUO_ERR_FORMAT;
    wavduo::WaveHeader sh;
    if (readHeader(source, sh) && sameCoding(sh, target)) {
        audio.resize(size_t(sh.dataLength));
        const int fd = mirla::files::OpenRegular(source, O_RDONLY);
        const bool ok = fd >= 0 && readerOf(fd)(sh.dataOffset, audio.data(), audio.size());
        if (fd >= 0)
            ::close(fd);
        return ok ? WAVDUO_OK : WAVDUO_ERR_ARG;
    }

    std::vector<double> src;
    SF_INFO sinfo{};
    sf_count_t got = 0;
    {
        const SoundIn in(source);
        if (!in)
            return WAVDUO_ERR_ARG;
        sinfo = in.info();
        src.resize(size_t(sinfo.frames) * size_t(sinfo.channels));
        got = sndfile()->readDouble(in.sf(), src.data(), sinfo.frames);
    }
    if (got < 0)
        return WAVDUO_ERR_ARG;
    if (got == 0)
        return WAVDUO_OK;

    // Match the target's channels, then its rate.
    const int channels = target.channels;
    std::vector<float> frames(size_t(got) * size_t(channels));
    for (sf_count_t i = 0; i < got; ++i) {
        double mono = 0;
        for (int c = 0; c < sinfo.channels; ++c)
            mono += src[size_t(i * sinfo.channels + c)];
        mono /= sinfo.channels;
        for (int c = 0; c < channels; ++c)
            frames[size_t(i * channels + c)] =
                float(sinfo.channels == channels ? src[size_t(i * sinfo.channels + c)] : mono);
    }
    sf_count_t outFrames = got;
    if (sinfo.samplerate != target.samplesPerSec) {
        const double ratio = double(target.samplesPerSec) / sinfo.samplerate;
        std::vector<float> conv(size_t(double(got) * ratio + 64) * size_t(channels));
        SRC_DATA d{};
        d.data_in = frames.data();
        d.input_frames = long(got);
        d.data_out = conv.data();
        d.output_frames = long(conv.size() / size_t(channels));
        d.src_ratio = ratio;
        if (src_simple(&d, SRC_SINC_MEDIUM_QUALITY, channels) != 0)
            return WAVDUO_ERR_FORMAT;
        outFrames = d.output_frames_gen;
        frames.swap(conv);
    }

    MemoryFile mem;
    SF_VIRTUAL_IO io = MemoryFile::io();
    SF_INFO oinfo{};
    oinfo.samplerate = target.samplesPerSec;
    oinfo.channels = channels;
    oinfo.format = SF_FORMAT_WAV | subtype;
    SNDFILE* out = sfOpenVirtual(&io, SFM_WRITE, &oinfo, &mem);
    if (!out)
        return WAVDUO_ERR_FORMAT;
    sndfile()->command(out, SFC_SET_CLIPPING, nullptr, SF_TRUE); // resampling may overshoot full scale
    const sf_count_t written = sndfile()->writeFloat(out, frames.data(), outFrames);
    sndfile()->close(out);
    wavduo::WaveHeader coded;
    if (written != outFrames || !wavduo::ParseWaveHeader(mem.bytes.data(), mem.bytes.size(), coded) ||
        !sameCoding(coded, target))
        return WAVDUO_ERR_FORMAT;
    audio.assign(mem.bytes.begin() + coded.dataOffset, mem.bytes.begin() + coded.dataOffset + coded.dataLength);
    return WAVDUO_OK;
}

bool copyFile(const char* from, const char* to)
{
    FILE* in = mirla::files::OpenRegularStream(from, "rb");
    if (!in)
        return false;
    FILE* out = mirla::files::OpenRegularStream(to, "wb");
    if (!out) {
        std::fclose(in);
        return false;
    }
    char buf[65536];
    size_t n;
    bool ok = true;
    while ((n = std::fread(buf, 1, sizeof buf, in)) > 0)
        ok = ok && std::fwrite(buf, 1, n, out) == n;
    ok = !std::ferror(in) && ok;
    std::fclose(in);
    ok = std::fclose(out) == 0 && ok;
    return ok;
}

} // namespace

extern "C" {

int32_t wavduo_Init(void)
{
    std::lock_guard<std::mutex> lock(g_lock);
    g_initialised = true;
    return WAVDUO_OK;
}

int32_t wavduo_Exit(void)
{
    std::lock_guard<std::mutex> lock(g_lock);
    stopPlayer();
    stopRecorder();
    g_initialised = false;
    return WAVDUO_OK;
}

int32_t wavduo_WaveOutInit(const Wavduo_DeviceSetup* setup)
{
    std::lock_guard<std::mutex> lock(g_lock);
    if (!setup)
        return WAVDUO_ERR_ARG;
    g_outSetup = *setup;
    return WAVDUO_OK;
}

int32_t wavduo_WaveInInit(const Wavduo_DeviceSetup* setup)
{
    std::lock_guard<std::mutex> lock(g_lock);
    if (!setup)
        return WAVDUO_ERR_ARG;
    g_inSetup = *setup;
    return WAVDUO_OK;
}

int32_t wavduo_WaveOutExit(void)
{
    std::lock_guard<std::mutex> lock(g_lock);
    stopPlayer();
    return WAVDUO_OK;
}

int32_t wavduo_WaveInExit(void)
{
    std::lock_guard<std::mutex> lock(g_lock);
    stopRecorder();
    return WAVDUO_OK;
}

int32_t wavduo_WaveOutLoopStart(const char* fileName, int32_t repeat)
{
    std::lock_guard<std::mutex> lock(g_lock);
    stopPlayer();
    if (!fileName || !*fileName)
        return WAVDUO_ERR_ARG;
    if (!SoundIn(fileName))
        return WAVDUO_ERR_ARG;
    g_player.thread = std::thread(playLoop, std::string(fileName), repeat, g_outSetup);
    return WAVDUO_OK;
}

int32_t wavduo_WaveOutStart(const char* fileName) { return wavduo_WaveOutLoopStart(fileName, 1); }

int32_t wavduo_WaveOutStop(void)
{
    std::lock_guard<std::mutex> lock(g_lock);
    stopPlayer();
    return WAVDUO_OK;
}

int32_t wavduo_WaveInStart(const char* fileName, int32_t formatCode)
{
    std::lock_guard<std::mutex> lock(g_lock);
    if (g_recorder.thread.joinable())
        return WAVDUO_ERR_STATE;
    if (!fileName || !*fileName)
        return WAVDUO_ERR_ARG;
    RecordFormat fmt;
    if (!recordFormat(formatCode, fmt))
        return WAVDUO_ERR_FORMAT;
    const std::string dev = cti::audio::PcmDeviceName(g_inSetup.InDevice, true);
    snd_pcm_t* pcm = nullptr;
    if (dev.empty() || snd_pcm_open(&pcm, dev.c_str(), SND_PCM_STREAM_CAPTURE, SND_PCM_NONBLOCK) < 0)
        return WAVDUO_ERR_DEVICE;
    if (snd_pcm_set_params(pcm, SND_PCM_FORMAT_S16_LE, SND_PCM_ACCESS_RW_INTERLEAVED, unsigned(fmt.channels),
                           unsigned(fmt.rate), 1, latencyMicros(g_inSetup, fmt.rate * fmt.channels * 2)) < 0) {
        snd_pcm_close(pcm);
        return WAVDUO_ERR_DEVICE;
    }
    SF_INFO info{};
    info.samplerate = fmt.rate;
    info.channels = fmt.channels;
    info.format = SF_FORMAT_WAV | fmt.subtype;
    // A file that exists but may not be written is not replaced either.
    struct stat st { };
    const bool exists = ::stat(fileName, &st) == 0;
    if (exists && (!S_ISREG(st.st_mode) || ::access(fileName, W_OK) != 0)) {
        snd_pcm_close(pcm);
        return WAVDUO_ERR_IO;
    }
    g_recorder.target = fileName;
    // Created 0666 less the umask as any new file of the user's; one that
    // replaces a file gets that file's mode.
    g_recorder.fd = -1;
    for (unsigned attempt = 0; attempt < 100 && g_recorder.fd < 0; ++attempt) {
        g_recorder.temp = g_recorder.target + "." + std::to_string(::getpid()) + "-" +
            std::to_string(std::chrono::steady_clock::now().time_since_epoch().count() % 1000000 + attempt);
        g_recorder.fd = ::open(g_recorder.temp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
        if (g_recorder.fd < 0 && errno != EEXIST)
            break;
    }
    SNDFILE* sf = nullptr;
    if (g_recorder.fd >= 0) {
        if (exists)
            (void)::fchmod(g_recorder.fd, st.st_mode & 07777);
        const SndFile* lib = sndfile();
        sf = lib ? lib->openFd(g_recorder.fd, SFM_WRITE, &info, SF_FALSE) : nullptr;
    }
    if (!sf) {
        if (g_recorder.fd >= 0) {
            ::close(g_recorder.fd);
            ::unlink(g_recorder.temp.c_str());
        }
        g_recorder.fd = -1;
        snd_pcm_close(pcm);
        return WAVDUO_ERR_IO;
    }
    g_recorder.result = WAVDUO_OK;
    g_recorder.thread = std::thread(recordLoop, pcm, sf, fmt, g_inSetup);
    return WAVDUO_OK;
}

int32_t wavduo_WaveInStop(void)
{
    std::lock_guard<std::mutex> lock(g_lock);
    return stopRecorder();
}

int32_t wavduo_GetWaveFormat(Wavduo_Format* format, const char* fileName)
{
    if (!format || !fileName)
        return -1;
    wavduo::WaveHeader h;
    if (!readHeader(fileName, h))
        return -1;
    std::memset(format, 0, sizeof *format);
    format->FormatTag = h.formatTag;
    format->Channels = h.channels;
    format->SamplesPerSec = h.samplesPerSec;
    format->BitsPerByte = 8;
    format->BlockAlign = h.blockAlign;
    std::snprintf(format->Description, sizeof format->Description, "%s", wavduo::DescribeFormat(h).c_str());
    format->BitsPerSample = h.bitsPerSample;
    format->Convertible = wavduo::IsConvertible(h) && wavduo::RateConvertible(h.samplesPerSec) ? 1 : 0;
    format->Reserved[0] = wavduo::NewStreamId();
    format->DataLength = int32_t(h.dataLength);
    format->DataOffset = int32_t(h.dataOffset);
    return 0;
}

int32_t wavduo_AddToFile(const char* target, const char* source)
{
    if (!target || !source || !*target || !*source)
        return WAVDUO_ERR_ARG;
    std::lock_guard<std::mutex> lock(g_lock);
    if (fileSize(source) < 0)
        return WAVDUO_ERR_ARG;
    if (fileSize(target) < 0)
        return copyFile(source, target) ? WAVDUO_OK : WAVDUO_ERR_IO;

    wavduo::WaveLayout layout;
    if (!readLayout(target, layout))
        return WAVDUO_ERR_FORMAT;
    std::vector<uint8_t> audio;
    const int32_t code = audioInFormatOf(layout.header, source, audio);
    if (code != WAVDUO_OK)
        return code;
    if (audio.empty())
        return WAVDUO_OK;
    return wavduo::AppendToWave(target, layout, audio.data(), audio.size());
}

int32_t wavduo_GetInVolume(void)
{
    std::lock_guard<std::mutex> lock(g_lock);
    snd_mixer_t* mixer;
    if (snd_mixer_elem_t* e = captureElement(&mixer)) {
        long lo = 0, hi = 0, v = 0;
        snd_mixer_selem_get_capture_volume_range(e, &lo, &hi);
        snd_mixer_selem_get_capture_volume(e, SND_MIXER_SCHN_FRONT_LEFT, &v);
        snd_mixer_close(mixer);
        if (hi > lo)
            return int32_t((v - lo) * 65535 / (hi - lo));
    }
    return g_inVolume.load();
}

int32_t wavduo_SetInVolume(int32_t volume)
{
    std::lock_guard<std::mutex> lock(g_lock);
    volume = std::clamp(volume, 0, 65535);
    snd_mixer_t* mixer;
    if (snd_mixer_elem_t* e = captureElement(&mixer)) {
        long lo = 0, hi = 0;
        snd_mixer_selem_get_capture_volume_range(e, &lo, &hi);
        snd_mixer_selem_set_capture_volume_all(e, lo + (hi - lo) * volume / 65535);
        snd_mixer_close(mixer);
        g_inVolume = 65535; // the mixer does the work
        return WAVDUO_OK;
    }
    // No mixer control: the recorder scales the samples itself.
    g_inVolume = volume;
    return WAVDUO_OK;
}

int32_t wavduo_GetInDevCaps(int32_t device, Wavduo_InCaps* caps) { return devCaps(device, caps, true); }

int32_t wavduo_GetOutDevCaps(int32_t device, Wavduo_OutCaps* caps)
{
    const int32_t r = devCaps(device, caps, false);
    if (r == WAVDUO_OK && device != -2)
        caps->dwSupport = 0x000C; // volume, left/right volume
    return r;
}

int32_t wavduo_X2aLaw(uint8_t* buffer, int32_t* length, const Wavduo_Format* format)
{
    return wavduo::ConvertToLineALaw(buffer, length, format);
}

} // extern "C"
