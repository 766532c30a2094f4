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
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <type_traits>
#include <vector>

namespace {

// The recording's own volume where the mixer has no capture control.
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

// ---- players and recorders --------------------------------------------------

// A player or recorder runs on a thread of its own that nobody joins. A stop
// is a message: the flag is set, the thread is left to end by itself, and
// whatever starts next starts at once. The device is opened without blocking
// and written or read with bounded waits, so a running thread sees its flag
// within about 100 ms. A device call can still wait without end inside ALSA
// (the open of a sound server that never answers or of a file device whose
// file is a pipe without a reader; the write into such a pipe whose reader
// stopped reading): such a thread is left behind, never waited for, and
// counts toward the cap of threads left per direction; each is logged once
// (progress type 4), the device told once (type 2) until a thread gets it
// again. A thread left behind ends, and lets its device go, as soon as the
// call it waits in returns. The thread touches only what it owns through its
// shared_ptr, so it may outlive the library's own objects at the program's
// end.
constexpr auto kStuckAfter = std::chrono::milliseconds(500); // a device call that takes longer does not answer
constexpr auto kBusyRetry = std::chrono::seconds(1);         // a device another of ours still holds
constexpr size_t kMaxStuck = 3;                              // stuck threads per direction before starts are refused
constexpr int kWaitMs = 100;                                 // longest single wait on a running device

struct Worker {
    using Clock = std::chrono::steady_clock;
    enum Phase { Opening, Running, Finished, Ended };

    Worker(bool capture, std::shared_ptr<std::atomic<bool>> told) : capture(capture), told(std::move(told)) { }

    const bool capture;
    // Set while the device does not answer and that was told; cleared by the
    // next thread whose device answers.
    const std::shared_ptr<std::atomic<bool>> told;
    const Clock::time_point started = Clock::now();
    std::atomic<bool> stop{false};
    std::atomic<int> phase{Opening};
    // When the device call the thread is in counts as not answering (0: in
    // none); the open from the start.
    std::atomic<Clock::rep> busyUntil{(started + kStuckAfter).time_since_epoch().count()};
    std::atomic<bool> logged{false}; // logged as left in its device
    int32_t result = WAVDUO_OK;      // a recording's end; written before Finished
    std::mutex m;
    bool abandoned = false; // under m
    std::condition_variable changed;

    void enter(Phase p)
    {
        {
            std::lock_guard<std::mutex> hold(m);
            phase = p;
        }
        changed.notify_all();
    }
    bool reached(Phase p, Clock::time_point until)
    {
        std::unique_lock<std::mutex> hold(m);
        return changed.wait_until(hold, until, [&] { return phase.load() >= p; });
    }
    // The device answered: from now on the thread's work counts. False when
    // the one who stopped it gave up waiting for that first.
    bool answered()
    {
        busyUntil = 0;
        {
            std::lock_guard<std::mutex> hold(m);
            if (abandoned)
                return false;
            phase = Running;
        }
        changed.notify_all();
        return true;
    }
    // Gives up a thread whose device has not answered: what it does once it
    // answers is dropped. False when the device answered first.
    bool abandon()
    {
        std::lock_guard<std::mutex> hold(m);
        if (phase.load() >= Running)
            return false;
        abandoned = true;
        return true;
    }
    // In a device call for longer than that call may take.
    bool stuck() const
    {
        const Clock::rep until = busyUntil.load();
        return phase.load() != Ended && until != 0 && Clock::now().time_since_epoch().count() > until;
    }
};

// Marks one device call of the thread, which may take `allowed`.
class InDevice {
public:
    InDevice(Worker& w, Worker::Clock::duration allowed) : w_(w)
    {
        w_.busyUntil = (Worker::Clock::now() + allowed).time_since_epoch().count();
    }
    ~InDevice() { w_.busyUntil = 0; }
    InDevice(const InDevice&) = delete;
    InDevice& operator=(const InDevice&) = delete;

private:
    Worker& w_;
};

// Ends the thread's part whatever way it leaves.
struct EndOf {
    Worker& w;
    ~EndOf() { w.enter(Worker::Ended); }
};

// Opens `device` without blocking and sets it up; null when it cannot be
// (`opened` tells whether the open itself worked). A device still held by a
// thread of ours that was just told to stop is asked again for a moment.
// The set-up can wait without end in some plugins; that is the one wait
// that is never bounded here.
snd_pcm_t* openPcm(Worker& w, const std::string& device, snd_pcm_stream_t stream, unsigned channels, unsigned rate,
                   unsigned latency, bool& opened)
{
    opened = false;
    snd_pcm_t* pcm = nullptr;
    const auto until = std::chrono::steady_clock::now() + kBusyRetry;
    int err = 0;
    // Each attempt may take its while; the pauses between them do not count.
    while (!device.empty() &&
           (w.busyUntil = (Worker::Clock::now() + kStuckAfter).time_since_epoch().count(),
            err = snd_pcm_open(&pcm, device.c_str(), stream, SND_PCM_NONBLOCK)) < 0) {
        if ((err != -EBUSY && err != -EAGAIN) || w.stop || std::chrono::steady_clock::now() >= until)
            return nullptr;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (device.empty())
        return nullptr;
    opened = true;
    w.busyUntil = (Worker::Clock::now() + kStuckAfter).time_since_epoch().count();
    if (snd_pcm_set_params(pcm, SND_PCM_FORMAT_S16_LE, SND_PCM_ACCESS_RW_INTERLEAVED, channels, rate, 1, latency) < 0) {
        snd_pcm_close(pcm);
        return nullptr;
    }
    w.told->store(false);
    if (!w.answered()) {
        snd_pcm_close(pcm);
        return nullptr;
    }
    return pcm;
}

// Waits until the device played what it holds, in steps short enough to see
// a stop; then lets it finish (by then nothing is left to wait for).
void playOut(snd_pcm_t* pcm, Worker& w, unsigned latency)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(latency) + std::chrono::seconds(1);
    snd_pcm_sframes_t left = 0;
    while (!w.stop && std::chrono::steady_clock::now() < until && snd_pcm_delay(pcm, &left) == 0 && left > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (w.stop)
        return;
    const InDevice draining(w, std::chrono::microseconds(latency) + kStuckAfter);
    snd_pcm_nonblock(pcm, 0);
    snd_pcm_drain(pcm);
}

// Lets the device go; a close can wait too (a file device's last write).
void closePcm(snd_pcm_t* pcm, Worker& w)
{
    const InDevice closing(w, kStuckAfter);
    snd_pcm_drop(pcm);
    snd_pcm_close(pcm);
}

void playLoop(std::shared_ptr<Worker> w, std::string file, int32_t repeat, Wavduo_DeviceSetup setup)
{
    const EndOf end{*w};
    // Nothing is told once the player was stopped: the program may be ending.
    auto tell = [&](int32_t type, int32_t a, int32_t b, const char* text) {
        if (!w->stop)
            report(setup.Callback, type, a, b, 0, text);
    };
    const SoundIn in(file.c_str());
    if (!in)
        return;
    SNDFILE* sf = in.sf();
    const SF_INFO& info = in.info();
    const unsigned latency = latencyMicros(setup, info.samplerate * info.channels * 2);
    bool opened = false;
    snd_pcm_t* pcm = openPcm(*w, cti::audio::PcmDeviceName(setup.OutDevice, false), SND_PCM_STREAM_PLAYBACK,
                             unsigned(info.channels), unsigned(info.samplerate), latency, opened);
    if (!pcm) {
        tell(2, 0, 0, opened ? "playback format not supported by the device" : "cannot open the playback device");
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
    bool failed = false;
    for (int pass = 0; pass < passes && !w->stop && !failed; ++pass) {
        sndfile()->seek(sf, 0, SEEK_SET);
        sf_count_t played = 0;
        while (!w->stop && !failed) {
            const sf_count_t got = sndfile()->readShort(sf, buf.data(), chunk);
            if (got <= 0)
                break;
            const int16_t* p = buf.data();
            sf_count_t left = got;
            while (left > 0 && !w->stop) {
                snd_pcm_sframes_t n;
                {
                    const InDevice writing(*w, kStuckAfter);
                    n = snd_pcm_writei(pcm, p, snd_pcm_uframes_t(left));
                }
                if (n == -EAGAIN || n == 0) {
                    const InDevice waiting(*w, kStuckAfter);
                    snd_pcm_wait(pcm, kWaitMs);
                    continue;
                }
                if (n < 0) {
                    if (snd_pcm_recover(pcm, int(n), 1) < 0) {
                        failed = true;
                        break;
                    }
                    continue;
                }
                p += n * info.channels;
                left -= n;
            }
            played += got;
            const int64_t done = std::min<int64_t>(played * bytesPerFrame, total);
            tell(0, int32_t(total - done), int32_t(done), nullptr);
        }
    }
    if (!failed)
        playOut(pcm, *w, latency);
    w->enter(Worker::Finished);
    closePcm(pcm, *w);
}

// ---- local recording ------------------------------------------------------

// A recording goes to a new file beside the one named and takes that name
// only once it ended whole: the file it replaces (an announcement recorded
// anew) stays until then, and a recording the disk refused leaves it as it
// was. A refused write ends the recording at once; its end is reported as
// progress type 3 with the file's name, and the stop answers WAVDUO_ERR_IO.
// The file is complete before the device is let go, so a device whose close
// hangs keeps no recording from its name.
struct RecordFormat {
    int rate, channels, subtype, bytesPerSample;
};

struct Recorder : Worker {
    using Worker::Worker;
    std::string target;
    std::string temp;
    int fd = -1;
    SNDFILE* sf = nullptr;
    RecordFormat fmt{};

    // The new file goes, the named one stays as it was.
    void discard()
    {
        if (sf)
            sndfile()->close(sf);
        sf = nullptr;
        if (fd >= 0)
            ::close(fd);
        fd = -1;
        ::unlink(temp.c_str());
    }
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

// Completes the recording in rec.temp (`bytes` of audio written): the header
// must tell exactly those bytes, everything must be on disk, and only then
// does it take the target's name. False, the new file gone and the target as
// it was, when any of that fails.
bool finishRecording(Recorder& rec, int64_t bytes)
{
    const int closeCode = sndfile()->close(rec.sf);
    rec.sf = nullptr;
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

void recordLoop(std::shared_ptr<Recorder> rec, std::string device, Wavduo_DeviceSetup setup)
{
    const EndOf end{*rec};
    const RecordFormat fmt = rec->fmt;
    bool opened = false;
    snd_pcm_t* pcm = openPcm(*rec, device, SND_PCM_STREAM_CAPTURE, unsigned(fmt.channels), unsigned(fmt.rate),
                             latencyMicros(setup, fmt.rate * fmt.channels * 2), opened);
    if (!pcm) {
        rec->discard();
        rec->result = WAVDUO_ERR_DEVICE;
        rec->enter(Worker::Finished);
        if (!rec->stop)
            report(setup.Callback, 2, 0, 0, 0,
                   opened ? "recording format not supported by the device" : "cannot open the recording device");
        return;
    }
    const snd_pcm_uframes_t chunk =
        snd_pcm_uframes_t(std::max(64, std::clamp(setup.BufferSize, 256, 65536) / (fmt.channels * 2)));
    std::vector<int16_t> buf(chunk * unsigned(fmt.channels));
    int64_t recorded = 0;
    bool refused = false;
    while (!rec->stop) {
        snd_pcm_sframes_t got;
        {
            const InDevice reading(*rec, kStuckAfter);
            got = snd_pcm_readi(pcm, buf.data(), chunk);
        }
        if (got == -EAGAIN || got == 0) {
            const InDevice waiting(*rec, kStuckAfter);
            snd_pcm_wait(pcm, kWaitMs);
            continue;
        }
        if (got < 0) {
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
        const sf_count_t written = sndfile()->writeShort(rec->sf, buf.data(), got);
        if (written > 0)
            recorded += int64_t(written) * fmt.channels * fmt.bytesPerSample;
        if (written != got) {
            refused = true;
            break;
        }
        report(setup.Callback, 1, 0, 0, int32_t(std::min<int64_t>(recorded, 0x7FFFFFFF)));
    }
    if (refused)
        rec->discard();
    if (refused || !finishRecording(*rec, recorded)) {
        rec->result = WAVDUO_ERR_IO;
        report(setup.Callback, 3, 0, 0, 0, rec->target.c_str());
    }
    rec->enter(Worker::Finished);
    closePcm(pcm, *rec);
}

// ---- the library's state ----------------------------------------------------

struct Listing {
    std::vector<cti::audio::PcmHint> devices;
    std::chrono::steady_clock::time_point taken;
    bool valid = false;
};

// Made once and never destroyed: a thread of the program's (the calls', the
// CAPI library's) may still call in while the process ends.
struct Library {
    std::mutex lock; // what follows up to `retired`; never held across a device, a file or a wait
    bool initialised = false;
    Wavduo_DeviceSetup outSetup{10, 2048, nullptr, -1, -1};
    Wavduo_DeviceSetup inSetup{10, 2048, nullptr, -1, -1};
    std::shared_ptr<Worker> player;
    std::shared_ptr<Recorder> recorder;
    std::vector<std::shared_ptr<Worker>> retired; // told to stop, perhaps still running
    const std::shared_ptr<std::atomic<bool>> toldOut = std::make_shared<std::atomic<bool>>(false);
    const std::shared_ptr<std::atomic<bool>> toldIn = std::make_shared<std::atomic<bool>>(false);

    std::mutex fileLock; // serialises appends to WAV files

    std::mutex listingLock;
    Listing listings[2];
};

Library& library()
{
    static Library* const lib = new Library;
    return *lib;
}

// Tells the thread to stop and keeps it among the retired. Library lock held.
template <typename W> void retire(Library& lib, std::shared_ptr<W>& w)
{
    std::erase_if(lib.retired, [](const std::shared_ptr<Worker>& r) { return r->phase.load() == Worker::Ended; });
    if (!w)
        return;
    w->stop = true;
    lib.retired.push_back(std::move(w));
    w.reset();
}

// Threads of this direction that wait in a device that does not answer.
// Library lock held.
size_t stuckThreads(const Library& lib, bool capture)
{
    return size_t(std::count_if(lib.retired.begin(), lib.retired.end(),
                                [&](const std::shared_ptr<Worker>& r) { return r->capture == capture && r->stuck(); }));
}

// Tells of the threads found waiting in their device, each once (progress
// type 4: a = the threads of its direction that wait so, b = how many may
// before starts are refused); and of the device of such a thread once
// (type 2, a = 1), until a thread gets its device again. Stopped threads are
// among the retired; each stop and start looks, so a thread that stops
// answering after its own stop is told at the next one.
void tellStuck()
{
    Library& lib = library();
    struct Line {
        bool capture;
        size_t count;
        bool tellDevice;
    };
    std::vector<Line> lines;
    Wavduo_ProgressCallback out, in;
    {
        std::lock_guard<std::mutex> hold(lib.lock);
        out = lib.outSetup.Callback;
        in = lib.inSetup.Callback;
        for (const auto& w : lib.retired)
            if (w->stuck() && !w->logged.exchange(true))
                lines.push_back({w->capture, stuckThreads(lib, w->capture), !w->told->exchange(true)});
    }
    for (const Line& l : lines) {
        if (l.tellDevice)
            report(l.capture ? in : out, 2, 1, 0, 0,
                   l.capture ? "the recording device does not answer" : "the playback device does not answer");
        report(l.capture ? in : out, 4, int32_t(l.count), int32_t(kMaxStuck), 0,
               l.capture ? "a recorder is left in a recording device that does not answer"
                         : "a player is left in a playback device that does not answer");
    }
}

// Stops the player (it is among the retired then).
void stopPlayer(Library& lib)
{
    std::lock_guard<std::mutex> hold(lib.lock);
    retire(lib, lib.player);
}

// Tells every thread to stop and gives those that run a moment to end (a
// recording to complete its file); one that waits in its device's open is
// given less and left behind.
void endAll(Library& lib)
{
    std::vector<std::shared_ptr<Worker>> all;
    {
        std::lock_guard<std::mutex> hold(lib.lock);
        retire(lib, lib.player);
        retire(lib, lib.recorder);
        all = lib.retired;
    }
    const auto now = std::chrono::steady_clock::now();
    for (const auto& w : all)
        if (!w->reached(
                Worker::Finished,
                now + (w->phase.load() == Worker::Opening ? std::chrono::milliseconds(200) : std::chrono::seconds(2))))
            w->abandon();
}

// A program that ends (or unloads the library) without wavduo_Exit must not
// leave a playback or recording running behind it, nor wait for one that
// cannot end.
struct StopAtUnload {
    ~StopAtUnload() { endAll(library()); }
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
    Library& lib = library();
    const auto now = std::chrono::steady_clock::now();
    std::lock_guard<std::mutex> hold(lib.listingLock);
    Listing& l = lib.listings[capture ? 1 : 0];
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
    Library& lib = library();
    std::lock_guard<std::mutex> hold(lib.lock);
    lib.initialised = true;
    return WAVDUO_OK;
}

int32_t wavduo_Exit(void)
{
    Library& lib = library();
    endAll(lib);
    std::lock_guard<std::mutex> hold(lib.lock);
    lib.initialised = false;
    return WAVDUO_OK;
}

int32_t wavduo_WaveOutInit(const Wavduo_DeviceSetup* setup)
{
    if (!setup)
        return WAVDUO_ERR_ARG;
    Library& lib = library();
    std::lock_guard<std::mutex> hold(lib.lock);
    lib.outSetup = *setup;
    return WAVDUO_OK;
}

int32_t wavduo_WaveInInit(const Wavduo_DeviceSetup* setup)
{
    if (!setup)
        return WAVDUO_ERR_ARG;
    Library& lib = library();
    std::lock_guard<std::mutex> hold(lib.lock);
    lib.inSetup = *setup;
    return WAVDUO_OK;
}

int32_t wavduo_WaveOutExit(void) { return wavduo_WaveOutStop(); }

int32_t wavduo_WaveInExit(void)
{
    Library& lib = library();
    std::lock_guard<std::mutex> hold(lib.lock);
    retire(lib, lib.recorder);
    return WAVDUO_OK;
}

int32_t wavduo_WaveOutLoopStart(const char* fileName, int32_t repeat)
{
    Library& lib = library();
    stopPlayer(lib);
    tellStuck();
    if (!fileName || !*fileName)
        return WAVDUO_ERR_ARG;
    if (!SoundIn(fileName))
        return WAVDUO_ERR_ARG;
    auto w = std::make_shared<Worker>(false, lib.toldOut);
    Wavduo_DeviceSetup setup;
    {
        std::lock_guard<std::mutex> hold(lib.lock);
        retire(lib, lib.player); // a start on another thread meanwhile
        // Each start would leave one more thread in a device that does not
        // answer; after a few, the sound goes unplayed until it answers.
        if (stuckThreads(lib, false) >= kMaxStuck)
            return WAVDUO_ERR_DEVICE;
        setup = lib.outSetup;
        lib.player = w;
    }
    try {
        std::thread(playLoop, w, std::string(fileName), repeat, setup).detach();
    } catch (const std::system_error&) {
        w->enter(Worker::Ended);
        return WAVDUO_ERR_STATE;
    }
    return WAVDUO_OK;
}

int32_t wavduo_WaveOutStart(const char* fileName) { return wavduo_WaveOutLoopStart(fileName, 1); }

int32_t wavduo_WaveOutStop(void)
{
    stopPlayer(library());
    tellStuck();
    return WAVDUO_OK;
}

int32_t wavduo_WaveInStart(const char* fileName, int32_t formatCode)
{
    Library& lib = library();
    Wavduo_DeviceSetup setup;
    {
        std::lock_guard<std::mutex> hold(lib.lock);
        if (lib.recorder)
            return WAVDUO_ERR_STATE;
        setup = lib.inSetup;
    }
    if (!fileName || !*fileName)
        return WAVDUO_ERR_ARG;
    auto rec = std::make_shared<Recorder>(true, lib.toldIn);
    if (!recordFormat(formatCode, rec->fmt))
        return WAVDUO_ERR_FORMAT;
    const std::string dev = cti::audio::PcmDeviceName(setup.InDevice, true);
    if (dev.empty())
        return WAVDUO_ERR_DEVICE;
    SF_INFO info{};
    info.samplerate = rec->fmt.rate;
    info.channels = rec->fmt.channels;
    info.format = SF_FORMAT_WAV | rec->fmt.subtype;
    // A file that exists but may not be written is not replaced either.
    struct stat st { };
    const bool exists = ::stat(fileName, &st) == 0;
    if (exists && (!S_ISREG(st.st_mode) || ::access(fileName, W_OK) != 0))
        return WAVDUO_ERR_IO;
    rec->target = fileName;
    // Created 0666 less the umask as any new file of the user's; one that
    // replaces a file gets that file's mode.
    for (unsigned attempt = 0; attempt < 100 && rec->fd < 0; ++attempt) {
        rec->temp = rec->target + "." + std::to_string(::getpid()) + "-" +
            std::to_string(std::chrono::steady_clock::now().time_since_epoch().count() % 1000000 + attempt);
        rec->fd = ::open(rec->temp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
        if (rec->fd < 0 && errno != EEXIST)
            break;
    }
    if (rec->fd >= 0) {
        if (exists)
            (void)::fchmod(rec->fd, st.st_mode & 07777);
        const SndFile* sflib = sndfile();
        rec->sf = sflib ? sflib->openFd(rec->fd, SFM_WRITE, &info, SF_FALSE) : nullptr;
    }
    if (!rec->sf) {
        if (rec->fd >= 0)
            rec->discard();
        return WAVDUO_ERR_IO;
    }
    {
        std::lock_guard<std::mutex> hold(lib.lock);
        const bool busy = lib.recorder != nullptr;
        if (busy || stuckThreads(lib, true) >= kMaxStuck) {
            rec->discard();
            return busy ? WAVDUO_ERR_STATE : WAVDUO_ERR_DEVICE;
        }
        setup = lib.inSetup;
        lib.recorder = rec;
    }
    try {
        std::thread(recordLoop, rec, dev, setup).detach();
    } catch (const std::system_error&) {
        std::lock_guard<std::mutex> hold(lib.lock);
        retire(lib, lib.recorder);
        rec->discard();
        rec->enter(Worker::Ended);
        return WAVDUO_ERR_STATE;
    }
    return WAVDUO_OK;
}

int32_t wavduo_WaveInStop(void)
{
    Library& lib = library();
    std::shared_ptr<Recorder> rec;
    {
        std::lock_guard<std::mutex> hold(lib.lock);
        rec = lib.recorder;
        retire(lib, lib.recorder);
    }
    if (!rec)
        return WAVDUO_ERR_STATE;
    // A device that opens as usual answers within a moment, and a recording
    // then completes its file at once; one that does not answer is left.
    const auto now = std::chrono::steady_clock::now();
    if (!rec->reached(Worker::Running, now + std::chrono::milliseconds(300)) && rec->abandon()) {
        tellStuck();
        return WAVDUO_ERR_DEVICE;
    }
    if (!rec->reached(Worker::Finished, now + std::chrono::seconds(3))) {
        tellStuck();
        return WAVDUO_ERR_DEVICE;
    }
    return rec->result;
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
    // Appends serialise among themselves only: no device is involved.
    std::lock_guard<std::mutex> hold(library().fileLock);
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

// The mixer may wait for a sound server; no lock is held meanwhile.
int32_t wavduo_GetInVolume(void)
{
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
