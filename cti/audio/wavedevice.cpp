#include "wavedevice.h"

#include "alsapcmnames.h"
#include "g711.h"
#include "sendlist.h"

#include <alsa/asoundlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <new>
#include <system_error>
#include <thread>
#include <utility>

namespace cti::audio {

namespace {

constexpr unsigned kRate = 8000;
// Waits for buffers to come back are bounded: a device that stalls must not
// hang the caller's thread for good.
constexpr auto kDrainLimit = std::chrono::seconds(3);
// A device that admits one open at a time is let go by the program's own
// player some 50-100 ms after that player's stop (a stop is a flag the player
// sees at its next write); the sound library's players ask that long too.
constexpr auto kBusyRetry = std::chrono::seconds(1);
// The longest single wait of a sound thread for its device.
constexpr int kWaitMs = 100;

// Opens `name` for 8 kHz 16-bit mono with `periods` periods of `periodBytes`.
// A busy device is asked again until kBusyRetry has passed.
snd_pcm_t* openPcm(const std::string& name, snd_pcm_stream_t stream, int periods, int periodBytes)
{
    snd_pcm_t* pcm = nullptr;
    if (name.empty())
        return nullptr;
    const auto until = std::chrono::steady_clock::now() + kBusyRetry;
    for (;;) {
        const int err = snd_pcm_open(&pcm, name.c_str(), stream, SND_PCM_NONBLOCK);
        if (err >= 0)
            break;
        if ((err != -EBUSY && err != -EAGAIN) || std::chrono::steady_clock::now() >= until)
            return nullptr;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    snd_pcm_hw_params_t* hw;
    snd_pcm_hw_params_alloca(&hw);
    unsigned rate = kRate;
    snd_pcm_uframes_t period = snd_pcm_uframes_t(periodBytes / 2);
    snd_pcm_uframes_t buffer = period * snd_pcm_uframes_t(periods < 2 ? 2 : periods);
    int dir = 0;
    const bool ok = snd_pcm_hw_params_any(pcm, hw) >= 0 &&
        snd_pcm_hw_params_set_access(pcm, hw, SND_PCM_ACCESS_RW_INTERLEAVED) >= 0 &&
        snd_pcm_hw_params_set_format(pcm, hw, SND_PCM_FORMAT_S16_LE) >= 0 &&
        snd_pcm_hw_params_set_channels(pcm, hw, 1) >= 0 && snd_pcm_hw_params_set_rate_near(pcm, hw, &rate, &dir) >= 0 &&
        rate == kRate && snd_pcm_hw_params_set_period_size_near(pcm, hw, &period, &dir) >= 0 &&
        snd_pcm_hw_params_set_buffer_size_near(pcm, hw, &buffer) >= 0 && snd_pcm_hw_params(pcm, hw) >= 0;
    if (!ok) {
        snd_pcm_close(pcm);
        return nullptr;
    }
    if (stream == SND_PCM_STREAM_PLAYBACK) {
        // Blocks arrive at the line's pace with some jitter: start playing
        // once two of them are queued, so the device does not run dry at once.
        snd_pcm_sw_params_t* sw;
        snd_pcm_sw_params_alloca(&sw);
        snd_pcm_uframes_t actualBuffer = 0;
        snd_pcm_get_params(pcm, &actualBuffer, &period);
        if (snd_pcm_sw_params_current(pcm, sw) >= 0 &&
            snd_pcm_sw_params_set_start_threshold(pcm, sw, std::min(actualBuffer, 2 * period)) >= 0)
            snd_pcm_sw_params(pcm, sw);
    }
    return pcm;
}

} // namespace

// ---- WaveDevice ------------------------------------------------------------

int WaveDevice::Init(const DeviceSettings& settings, ErrorSink errors)
{
    settings_ = settings;
    errors_ = std::move(errors);
    return 0;
}

bool WaveDevice::AllDone() const
{
    for (const auto& b : buffers_)
        if (!(b.flags.load() & WaveBuffer::kDone))
            return false;
    return true;
}

bool WaveDevice::Stalled(Clock::duration limit) const
{
    const Clock::rep since = busySince_.load();
    return since != 0 && Clock::now() - Clock::time_point(Clock::duration(since)) > limit;
}

void WaveDevice::Trace(const char* text) const
{
    if (trace_ && !silenced_)
        trace_(text);
}

void WaveDevice::TraceDropped(const char* device, int dropped) const
{
    if (dropped <= 0)
        return;
    char line[96];
    std::snprintf(line, sizeof line, "PC %s: %d blocks dropped while it ran", device, dropped);
    Trace(line);
}

void WaveDevice::ReportError(const char* text) const
{
    if (silenced_)
        return;
    if (errors_)
        errors_(text);
    else
        std::fprintf(stderr, "Error Messages: %s\n", text);
}

bool WaveDevice::AllocateBuffers(int count, int size)
{
    if (count < 1 || size < 2)
        return false;
    try {
        std::vector<WaveBuffer> buffers(static_cast<size_t>(count));
        for (auto& b : buffers)
            b.data.assign(static_cast<size_t>(size), 0);
        buffers_.swap(buffers);
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

void WaveDevice::FreeBuffers() { std::vector<WaveBuffer>().swap(buffers_); }

int WaveDevice::OpenDevice(int device, bool capture)
{
    if (open_)
        return 0;
    const int count = capture ? settings_.BuffersRec : settings_.BuffersPlay;
    const int size = capture ? settings_.BufferSizeRec : settings_.BufferSizePlay;
    if (!AllocateBuffers(count, size))
        return 2;
    pcmName_ = PcmDeviceName(device, capture);
    pcm_ = openPcm(pcmName_, capture ? SND_PCM_STREAM_CAPTURE : SND_PCM_STREAM_PLAYBACK, count, size);
    if (!pcm_) {
        FreeBuffers();
        return 2;
    }
    open_ = 1;
    return 1;
}

// ---- LineMicrophone ----------------------------------------------------------

LineMicrophone::LineMicrophone(SendList& sendList) : sendList_(&sendList) { }

void LineMicrophone::DetachSendList()
{
    std::lock_guard<std::mutex> g(sendLock_);
    sendList_ = nullptr;
}

LineMicrophone::~LineMicrophone()
{
    if (started_)
        Stop();
    if (open_)
        Close();
}

int LineMicrophone::Open(int device, const char*) { return OpenDevice(device, true); }

int LineMicrophone::Start()
{
    if (!open_ || started_ || thread_.joinable())
        return 0;
    queued_ = 0;
    for (auto& b : buffers_) {
        b.flags = 0;
        b.bytesRecorded = 0;
        ++queued_;
    }
    if (snd_pcm_prepare(pcm_) < 0 || snd_pcm_start(pcm_) < 0) {
        for (auto& b : buffers_)
            b.flags = WaveBuffer::kDone;
        queued_ = 0;
        ReportError("WaveInAddBuffer Error");
        return 0;
    }
    started_ = 1;
    abort_ = false;
    dropped_ = 0;
    thread_ = std::thread(&LineMicrophone::CaptureThread, this);
    return 1;
}

// Fills the queued buffers in order, the way a wave-in device does: each full
// buffer is handed back (OnBufferDone); once stopped, the buffers still queued
// come back one by one and the thread ends with the last.
void LineMicrophone::CaptureThread()
{
    size_t next = 0;
    const auto deadline = [] { return std::chrono::steady_clock::now() + kDrainLimit; };
    auto stopLimit = std::chrono::steady_clock::time_point::max();
    while (queued_ > 0 && !abort_ && !buffers_.empty()) {
        if (!started_ && stopLimit == std::chrono::steady_clock::time_point::max())
            stopLimit = deadline();
        if (std::chrono::steady_clock::now() > stopLimit)
            break;
        WaveBuffer& b = buffers_[next];
        if (b.flags & WaveBuffer::kDone) { // not queued: skip it
            next = (next + 1) % buffers_.size();
            continue;
        }
        const snd_pcm_uframes_t want = b.data.size() / 2;
        snd_pcm_uframes_t got = 0;
        bool failed = false;
        while (got < want && !abort_) {
            snd_pcm_sframes_t r;
            {
                const InDevice reading(*this);
                r = snd_pcm_readi(pcm_, b.data.data() + got * 2, want - got);
            }
            if (r == -EAGAIN) {
                snd_pcm_wait(pcm_, 50);
                if (!started_ && std::chrono::steady_clock::now() > stopLimit)
                    break;
                continue;
            }
            if (r < 0) {
                if (snd_pcm_recover(pcm_, int(r), 1) < 0 || snd_pcm_start(pcm_) < 0) {
                    failed = true;
                    break;
                }
                continue;
            }
            got += snd_pcm_uframes_t(r);
        }
        if (failed || abort_)
            break;
        b.bytesRecorded = uint32_t(got * 2);
        b.flags |= WaveBuffer::kDone;
        OnBufferDone(b);
        next = (next + 1) % buffers_.size();
    }
    // Whatever did not come back counts as returned once the device is reset.
    for (auto& b : buffers_)
        b.flags |= WaveBuffer::kDone;
    queued_ = 0;
}

void LineMicrophone::OnBufferDone(WaveBuffer& b)
{
    --queued_;
    if (!started_)
        return; // the buffer stays out of the device's queue
    // A buffer larger than a send block is cut to the block's size.
    size_t n = b.bytesRecorded / 2;
    if (n > SendList::kBlockBytes)
        n = SendList::kBlockBytes;
    uint8_t line[SendList::kBlockBytes];
    SamplesToLine(reinterpret_cast<const int16_t*>(b.data.data()), n, line);
    {
        std::lock_guard<std::mutex> g(sendLock_);
        if (sendList_ && sendList_->CountSendBlocks() <= 5)
            sendList_->AppendSendBlock(line, n);
        else if (sendList_ && dropped_++ == 0)
            Trace("PC microphone: the line does not take its blocks in time; blocks are dropped");
    }
    ++queued_;
    b.flags &= ~WaveBuffer::kDone;
}

int LineMicrophone::Stop()
{
    if (!open_ || !started_)
        return 0;
    started_ = 0;
    return 1;
}

int LineMicrophone::Close()
{
    if (!open_)
        return 0;
    if (started_)
        Stop();
    if (thread_.joinable()) {
        abort_ = true;
        thread_.join();
        TraceDropped("microphone", std::exchange(dropped_, 0));
    }
    if (pcm_) {
        snd_pcm_drop(pcm_);
        snd_pcm_close(pcm_);
        pcm_ = nullptr;
    }
    FreeBuffers();
    open_ = 0;
    return 1;
}

int LineMicrophone::StopAndClose()
{
    if (!Stop())
        return -45;
    const auto limit = std::chrono::steady_clock::now() + kDrainLimit + std::chrono::seconds(1);
    while (!AllDone() && std::chrono::steady_clock::now() < limit)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    Close();
    return 0;
}

// ---- LineSpeaker -------------------------------------------------------------

LineSpeaker::~LineSpeaker()
{
    if (playing_)
        Stop();
    if (open_)
        Close();
}

int LineSpeaker::Open(int device, const char*) { return OpenDevice(device, false); }

int LineSpeaker::Start()
{
    if (!open_ || playing_ || writer_.joinable())
        return 0;
    for (auto& b : buffers_)
        b.flags = WaveBuffer::kDone;
    queued_ = 0;
    dropped_ = 0;
    snd_pcm_prepare(pcm_);
    {
        std::lock_guard<std::mutex> g(queueLock_);
        fillAt_ = writeAt_ = 0;
        stopping_ = false;
        dropTold_ = false;
        playing_ = 1;
    }
    try {
        writer_ = std::thread(&LineSpeaker::WriteThread, this);
    } catch (const std::system_error&) {
        std::lock_guard<std::mutex> g(queueLock_);
        playing_ = 0;
        return 0;
    }
    return 1;
}

void LineSpeaker::PlayBlock(const int16_t* samples, size_t bytes)
{
    size_t index;
    {
        std::lock_guard<std::mutex> g(queueLock_);
        if (!playing_ || stopping_ || buffers_.empty())
            return;
        WaveBuffer& b = buffers_[fillAt_];
        if (!(b.flags & WaveBuffer::kDone)) {
            // The device has not taken the blocks before it: this one goes.
            ++dropped_;
            if (!std::exchange(dropTold_, true))
                Trace("PC speaker: the playback device does not take the sound in time; received blocks are dropped");
            return;
        }
        bytes = std::min(bytes & ~size_t(1), b.data.size());
        std::memcpy(b.data.data(), samples, bytes);
        b.bytesRecorded = uint32_t(bytes);
        b.flags &= ~WaveBuffer::kDone;
        ++queued_;
        index = fillAt_;
        fillAt_ = (fillAt_ + 1) % buffers_.size();
    }
    queueChanged_.notify_one();
    char line[32];
    std::snprintf(line, sizeof line, "%zu\n", index);
    if (debugLine_)
        debugLine_(line);
}

void LineSpeaker::WriteThread()
{
    for (;;) {
        WaveBuffer* b;
        {
            std::unique_lock<std::mutex> g(queueLock_);
            queueChanged_.wait(g, [&] { return stopping_ || !(buffers_[writeAt_].flags & WaveBuffer::kDone); });
            if (buffers_[writeAt_].flags & WaveBuffer::kDone)
                return; // stopped, and everything queued before is written
            b = &buffers_[writeAt_];
        }
        const int16_t* p = reinterpret_cast<const int16_t*>(b->data.data());
        snd_pcm_uframes_t left = b->bytesRecorded / 2;
        while (left > 0) {
            snd_pcm_sframes_t w;
            {
                const InDevice writing(*this);
                w = snd_pcm_writei(pcm_, p, left);
            }
            if (w == -EAGAIN || w == 0) {
                // The device is full: its own pace frees room. What is left
                // at a stop goes.
                bool stopping;
                {
                    std::lock_guard<std::mutex> g(queueLock_);
                    stopping = stopping_;
                }
                if (stopping)
                    break;
                const InDevice waiting(*this);
                snd_pcm_wait(pcm_, kWaitMs);
                continue;
            }
            if (w < 0) {
                if (snd_pcm_recover(pcm_, int(w), 1) < 0)
                    break; // the block goes; the next one tries again
                continue;
            }
            p += w;
            left -= snd_pcm_uframes_t(w);
        }
        {
            std::lock_guard<std::mutex> g(queueLock_);
            b->flags |= WaveBuffer::kDone;
            --queued_;
            writeAt_ = (writeAt_ + 1) % buffers_.size();
        }
    }
}

int LineSpeaker::Stop()
{
    // The worker stops handing blocks at once; what it handed before is
    // written, then the device is reset. Waiting for the write thread holds
    // nobody but the device's own thread.
    {
        std::lock_guard<std::mutex> g(queueLock_);
        if (!open_ || !playing_)
            return 0;
        playing_ = 0;
        stopping_ = true;
    }
    queueChanged_.notify_all();
    if (writer_.joinable())
        writer_.join();
    TraceDropped("speaker", dropped_.load());
    const bool reset = snd_pcm_drop(pcm_) >= 0;
    for (auto& b : buffers_)
        b.flags |= WaveBuffer::kDone;
    queued_ = 0;
    if (!reset) {
        ReportError("Cannot reset wave playback!");
        return 0;
    }
    return 1;
}

int LineSpeaker::Close()
{
    if (playing_)
        Stop();
    if (!open_)
        return 0;
    if (pcm_) {
        snd_pcm_close(pcm_);
        pcm_ = nullptr;
    }
    FreeBuffers();
    open_ = 0;
    return 1;
}

int LineSpeaker::StopAndClose()
{
    if (!Stop()) {
        Close(); // a device whose reset failed is closed all the same
        return -75;
    }
    Close();
    return 0;
}

} // namespace cti::audio
