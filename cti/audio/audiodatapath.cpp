#include "audiodatapath.h"

#include "g711.h"
#include "regularfile.h"
#include "wavedevice.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <string>
#include <system_error>
#include <thread>
#include <utility>

namespace cti::audio {

namespace {

// A-law silence as it goes to the line.
constexpr uint8_t kLineSilence = 0xAB;

void put32(uint8_t* p, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = uint8_t(v >> (8 * i));
}

void put16(uint8_t* p, uint16_t v)
{
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}

// "RIFF" of `riffSize`, "WAVE" and an 18-byte fmt chunk for 8000 Hz mono
// (no extra format bytes): bytes 0..37 of a recording's header.
void riffAndFormat(uint8_t* h, uint32_t riffSize, uint16_t formatTag, uint16_t blockAlign, uint16_t bits)
{
    std::memcpy(h, "RIFF", 4);
    put32(h + 4, riffSize);
    std::memcpy(h + 8, "WAVEfmt ", 8);
    put32(h + 16, 18);
    put16(h + 20, formatTag);
    put16(h + 22, 1);
    put32(h + 24, 8000);
    put32(h + 28, 8000u * blockAlign);
    put16(h + 32, blockAlign);
    put16(h + 34, bits);
    put16(h + 36, 0);
}

// The two fixed headers a recording starts with; the sizes are completed when
// the recording stops.
void pcmHeader(uint8_t* h)
{
    riffAndFormat(h, 960050, 1, 2, 16);
    std::memcpy(h + 38, "data", 4);
    put32(h + 42, 0);
}

void alawHeader(uint8_t* h)
{
    riffAndFormat(h, 70094, 6, 1, 8);
    std::memcpy(h + 38, "fact", 4);
    put32(h + 42, 4);
    put32(h + 46, 70044);
    std::memcpy(h + 50, "data", 4);
    put32(h + 54, 0);
}

bool writeAll(int fd, const void* data, size_t count, size_t* done)
{
    const auto* p = static_cast<const uint8_t*>(data);
    size_t total = 0;
    while (total < count) {
        const ssize_t w = ::write(fd, p + total, count - total);
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0)
            break;
        total += size_t(w);
    }
    if (done)
        *done = total;
    return total == count;
}

bool pwrite32(int fd, off_t at, uint32_t v)
{
    uint8_t b[4];
    put32(b, v);
    return ::pwrite(fd, b, 4, at) == 4;
}

// Writes `bytes` as the recorded size into a recording's header (data size,
// RIFF size, and the A-law header's sample count); false when any of them
// could not be written.
bool writeSizes(int fd, bool pcm, uint32_t bytes)
{
    if (!pwrite32(fd, pcm ? 42 : 54, bytes))
        return false;
    // A RIFF size or sample count left behind makes a file other players
    // refuse, so each of them counts.
    bool ok = pwrite32(fd, 4, (pcm ? 38u : 50u) + bytes);
    if (!pcm)
        ok = pwrite32(fd, 46, bytes) && ok;
    return ok;
}

// A descriptor of its own for the file `name` that `fd` has open (-1 when
// the name no longer leads there). Opened anew rather than duplicated, so a
// failed write-back is reported to each of them.
int openSameFile(const char* name, int fd)
{
    const int own = ::open(name, O_WRONLY | O_CLOEXEC | O_NOCTTY);
    struct stat a { };
    struct stat b { };
    if (own >= 0 && ::fstat(own, &a) == 0 && ::fstat(fd, &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino)
        return own;
    if (own >= 0)
        ::close(own);
    return -1;
}

int closeFd(int& fd)
{
    const int r = ::close(fd);
    fd = -1;
    return r == 0 ? 0 : -500;
}

} // namespace

// What the sync thread of one recording shares with the path, all of it
// guarded by `m`, which the thread never holds while it waits for the disk.
// The thread takes no lock of the path: a stop called from inside a status
// callback, with the path's lock held, can wait for it to end.
struct AudioDataPath::RecordSync {
    int fd = -1; // a descriptor of its own, so the stop may close the path's
    bool pcm = true;
    std::string file;
    std::mutex m;
    std::condition_variable wake;
    int32_t asked = -1; // the recorded bytes to put on the disk, -1 none
    bool live = true;   // the recording runs: the thread may write its header
    bool ending = false;
    bool failed = false;
    std::thread thread;
};

AudioDataPath::AudioDataPath(AudioDataHost& host, const WavduoApi& wavduo) : host_(host), wavduo_(wavduo) { }

AudioDataPath::~AudioDataPath()
{
    // A recording still running when the registration goes is completed, so
    // its header tells the true length and the message is not lost.
    if (recording_) {
        // Nobody asks for this stop's result: a failure is said here.
        const std::string file = recordFile_;
        if (SndInFileStop() != 0)
            std::fprintf(stderr, "cti: the recording %s could not be put on the disk whole\n", file.c_str());
    }
    if (playFd_ >= 0)
        closeFd(playFd_);
    if (recordFd_ >= 0)
        closeFd(recordFd_);
}

void AudioDataPath::SetDevices(LineMicrophone* microphone, LineSpeaker* speaker)
{
    std::lock_guard<std::recursive_mutex> g(lock_);
    microphone_ = microphone;
    speaker_ = speaker;
}

void AudioDataPath::AnalyseFrame()
{
    if (const char key = dtmf_.DetectFrame(dtmfSamples_)) {
        AudioEvent e;
        e.Type = 5;
        e.DtmfChar = key;
        Report(e);
    }
}

void AudioDataPath::OnDataB3(uint8_t* data, uint16_t length)
{
    std::lock_guard<std::recursive_mutex> g(lock_);
    const size_t n = length;

    // 1. Decode: samples for the PC side, A-law in normal bit order in place.
    samples_.resize(n);
    int32_t volume = 0;
    for (size_t i = 0; i < n; ++i) {
        const uint8_t b = data[i];
        samples_[i] = LineToLinear[b];
        volume = std::max<int32_t>(volume, b);
        data[i] = BitReverse[b];
    }

    // 2. Touch tones, in frames of 205 samples that run on across blocks.
    if (host_.DtmfRecognition()) {
        const int32_t bytes = int32_t(2 * n);
        const int32_t free = kFrameBytes - dtmfFill_;
        if (free > bytes) {
            std::memcpy(reinterpret_cast<uint8_t*>(dtmfSamples_) + dtmfFill_, samples_.data(), size_t(bytes));
            dtmfFill_ += bytes;
        } else {
            const auto* src = reinterpret_cast<const uint8_t*>(samples_.data());
            std::memcpy(reinterpret_cast<uint8_t*>(dtmfSamples_) + dtmfFill_, src, size_t(free));
            AnalyseFrame();
            int32_t o = free;
            // A rest that exactly fills a frame waits for the next block.
            while (o + kFrameBytes < bytes) {
                std::memcpy(dtmfSamples_, src + o, kFrameBytes);
                AnalyseFrame();
                o += kFrameBytes;
            }
            std::memcpy(dtmfSamples_, src + o, size_t(bytes - o));
            dtmfFill_ = bytes - o;
        }
    }

    // 3. The PC speaker.
    if (speaker_ && speaker_->Playing())
        speaker_->PlayBlock(samples_.data(), 2 * n);

    // 4. Recording.
    if (recording_) {
        size_t written = 0;
        const bool ok = recordFormat_ == 3 ? writeAll(recordFd_, samples_.data(), 2 * n, &written)
                                           : writeAll(recordFd_, data, n, &written);
        lastWritten_ = int32_t(written);
        if (!ok) {
            AudioEvent e;
            e.Type = 6;
            e.ErrNum = 0;
            e.ErrMsg = "in.Write";
            Report(e);
        } else {
            recordedBytes_ += lastWritten_;
            // About once a second the sound goes to the disk, so a power cut
            // keeps the message up to its last moment.
            if (sync_ && recordedBytes_ - syncAsked_ >= (recordFormat_ == 3 ? 16000 : 8000)) {
                syncAsked_ = recordedBytes_;
                {
                    std::lock_guard<std::mutex> s(sync_->m);
                    sync_->asked = recordedBytes_;
                }
                sync_->wake.notify_one();
            }
            AudioEvent e;
            e.Type = 3;
            e.NumWritten = recordedBytes_;
            e.Volume = volume;
            e.Recording = 1;
            Report(e);
        }
    }

    // 5. Back to the line: the microphone's block or the file's, never both.
    lineBlock_ = n;
    const bool micRuns = microphone_ && microphone_->Started();
    const uint16_t sendLength = uint16_t(std::min(n, SendList::kBlockBytes));
    if (micRuns && !playing_) {
        // Never beyond the window: the exchange would refuse the block.
        if (Unconfirmed() < size_t(std::max(host_.SendWindow(), 1)))
            sendList_.SendHead([&](const uint8_t* block) {
                uint16_t handle = 0;
                return host_.SendData(block, sendLength, &handle) == -1;
            });
    } else if (playing_ && !micRuns) {
        FillPlayWindow(n);
    }
}

size_t AudioDataPath::Unconfirmed() const
{
    // Blocks of an announcement stopped for the microphone, and the other
    // way round, still count until their confirmations come.
    return playBlocks_.size() + size_t(sendList_.Unconfirmed());
}

void AudioDataPath::FillPlayWindow(size_t n)
{
    const size_t window = size_t(std::max(host_.SendWindow(), 1));
    while (playing_ && n > 0 && Unconfirmed() < window) {
        std::vector<uint8_t> out(n, kLineSilence);
        if (!ReadPlayBlock(out.data(), n))
            return; // stopped and reported; bytes that were never read are not sent
        int32_t stillPlaying = 1;
        if (playPosition_ >= playFileSize_) {
            SndOutFileStop();
            stillPlaying = 0;
        }
        AudioEvent e;
        e.Type = 4;
        e.NumRead = playPosition_;
        e.NumToReadLeft = playFileSize_ - playPosition_;
        e.Playing = stillPlaying;
        Report(e);
        uint16_t handle = 0;
        if (host_.SendData(out.data(), uint16_t(n), &handle) != -1)
            return; // refused: the next block in or confirmation tries again
        playBlocks_[handle] = std::move(out);
    }
}

bool AudioDataPath::ReadPlayBlock(uint8_t* out, size_t n)
{
    const int64_t bytesPerSecond =
        int64_t(playFormat_.SamplesPerSec) * playFormat_.BitsPerByte * playFormat_.BlockAlign / 8;
    const int64_t blockAlign = std::max<int64_t>(playFormat_.BlockAlign, 1);
    int64_t k;
    if (bytesPerSecond % 8000 == 0) {
        k = int64_t(n) * (bytesPerSecond / 8000);
    } else {
        // A rate that is no multiple of 8000 bytes a second: keep count of the
        // line bytes made so far, so the file is read at its true pace.
        playLineBytes_ += int64_t(n);
        int64_t need = playLineBytes_ * bytesPerSecond / 8000;
        need -= need % blockAlign;
        k = std::max<int64_t>(need - playFileBytes_, 0);
    }
    k = std::min<int64_t>(k, int64_t(playFileSize_) - playPosition_); // never past the audio
    k = std::max<int64_t>(k, 0);

    std::vector<uint8_t> buffer(size_t(std::max<int64_t>(k, int64_t(2 * n))) + 256);
    int64_t got = 0;
    bool failed = false;
    while (got < k) {
        const ssize_t r = ::read(playFd_, buffer.data() + got, size_t(k - got));
        if (r < 0 && errno == EINTR)
            continue;
        if (r < 0) {
            failed = true;
            break;
        }
        if (r == 0)
            break;
        got += r;
    }
    if (failed)
        return PlayFailed(0);
    lastRead_ = int32_t(got);
    playPosition_ += lastRead_;
    playFileBytes_ += got;
    if (got < k)
        playFileSize_ = playPosition_; // the file got shorter: this is its end

    int32_t length = int32_t(got);
    if (length > 0) {
        // Audio the converter refuses would go out as silence for as long as
        // the file lasts: the caller would wait in silence for nothing.
        if (const int32_t r = wavduo_.X2aLaw(buffer.data(), &length, &playFormat_); r != 0)
            return PlayFailed(r);
    }
    std::memcpy(out, buffer.data(), std::min<size_t>(size_t(std::max(length, 0)), n));
    return true;
}

bool AudioDataPath::PlayFailed(int32_t errNum)
{
    AudioEvent e;
    e.Type = 6;
    e.ErrNum = errNum;
    e.ErrMsg = "TranslateData";
    Report(e);
    SndOutFileStop();
    return false;
}

void AudioDataPath::LinkEnded()
{
    std::lock_guard<std::recursive_mutex> g(lock_);
    playBlocks_.clear();
    sendList_.ReleaseUnconfirmed();
}

void AudioDataPath::OnDataConfirmed(uint16_t dataHandle)
{
    std::lock_guard<std::recursive_mutex> g(lock_);
    const auto it = playBlocks_.find(dataHandle);
    if (it != playBlocks_.end()) {
        playBlocks_.erase(it);
        // The window has room again: the announcement goes on without
        // waiting for the next block in.
        if (playing_ && !(microphone_ && microphone_->Started()))
            FillPlayWindow(lineBlock_);
        return;
    }
    sendList_.ReleaseTail();
}

int32_t AudioDataPath::SndInFileStart(const char* fileName, int16_t format)
{
    std::lock_guard<std::recursive_mutex> g(lock_);
    // A refused start leaves the running recording alone: its blocks and its
    // header at the stop keep the format it was started with.
    if (recording_)
        return -2;
    if (!fileName || !*fileName)
        return -3;
    host_.SetInFile(fileName);
    // A recording starts a new file: whatever was there before is cut away.
    // Only a regular file takes a recording: a pipe or a device in its
    // place would hold the line's thread in the open or swallow the message.
    const int fd = mirla::files::OpenRegular(fileName, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0)
        return -1;
    recordFd_ = fd;
    recordFile_ = fileName;
    recordFormat_ = format;
    recordedBytes_ = 0;
    lastWritten_ = 0;
    uint8_t header[kALawHeaderBytes];
    size_t size;
    if (recordFormat_ == 3) {
        pcmHeader(header);
        size = kPcmHeaderBytes;
    } else {
        alawHeader(header);
        size = kALawHeaderBytes;
    }
    if (!writeAll(recordFd_, header, size, nullptr)) {
        // Nothing of the recording exists: no file is left to be taken for one.
        closeFd(recordFd_);
        ::unlink(fileName);
        return -1;
    }
    recording_ = 1;
    syncAsked_ = 0;
    syncedBytes_ = 0;
    // Without a thread of its own the recording still goes on; it reaches
    // the disk at its stop.
    auto sync = std::make_unique<RecordSync>();
    sync->fd = openSameFile(fileName, recordFd_);
    sync->pcm = recordFormat_ == 3;
    sync->file = fileName;
    if (sync->fd >= 0) {
        try {
            sync->thread = std::thread(&AudioDataPath::SyncLoop, this, std::ref(*sync));
            sync_ = std::move(sync);
        } catch (const std::system_error&) {
            ::close(sync->fd);
        }
    }
    return 0;
}

void AudioDataPath::SyncLoop(RecordSync& sync)
{
    bool folderSynced = false;
    std::unique_lock<std::mutex> l(sync.m);
    for (;;) {
        sync.wake.wait(l, [&] { return sync.asked >= 0 || sync.ending; });
        if (sync.ending)
            return; // the stop puts the rest on the disk
        const int32_t bytes = std::exchange(sync.asked, -1);
        l.unlock();
        // Everything written so far reaches the disk, the file's name too
        // the first time; the worker goes on writing meanwhile.
        bool ok = ::fdatasync(sync.fd) == 0;
        if (ok && !folderSynced)
            ok = folderSynced = mirla::files::SyncFolderOf(sync.file);
        l.lock();
        // Only now may the header tell those bytes: it never claims sound
        // the disk does not hold. The next sync takes it along.
        if (ok && sync.live)
            ok = writeSizes(sync.fd, sync.pcm, uint32_t(bytes));
        if (ok)
            syncedBytes_ = bytes;
        else
            sync.failed = true; // the stop reports it
        ++syncRounds_;
    }
}

bool AudioDataPath::EndSync(std::unique_ptr<RecordSync> sync)
{
    if (!sync)
        return true;
    {
        std::lock_guard<std::mutex> l(sync->m);
        sync->ending = true;
    }
    sync->wake.notify_one();
    sync->thread.join();
    const bool closed = ::close(sync->fd) == 0;
    return closed && !sync->failed;
}

int32_t AudioDataPath::SndInFileStop()
{
    int fd = -1;
    std::string file;
    bool sizes = false;
    std::unique_ptr<RecordSync> sync;
    {
        std::lock_guard<std::recursive_mutex> g(lock_);
        if (!recording_)
            return -2;
        recording_ = 0;
        if (sync_) {
            // From here the header is the stop's.
            std::lock_guard<std::mutex> l(sync_->m);
            sync_->live = false;
        }
        sync = std::move(sync_);
        sizes = writeSizes(recordFd_, recordFormat_ == 3, uint32_t(recordedBytes_));
        fd = std::exchange(recordFd_, -1);
        file = std::move(recordFile_);
    }
    // The message and its name reach the disk before the caller links it to
    // the call: after a power cut a record never names a message whose sound
    // was lost. The line's audio goes on meanwhile.
    const bool syncedWhileRunning = EndSync(std::move(sync));
    const bool synced = ::fsync(fd) == 0 && mirla::files::SyncFolderOf(file) && syncedWhileRunning;
    const int closed = closeFd(fd);
    if (!sizes || !synced)
        return -3;
    return closed;
}

int32_t AudioDataPath::SndOutFileStart(const char* fileName)
{
    std::lock_guard<std::recursive_mutex> g(lock_);
    if (playing_)
        return -2;
    if (!fileName || !*fileName)
        return -3;
    host_.SetOutFile(fileName);
    if (!wavduo_.loaded)
        return -4;
    std::memset(&playFormat_, 0, sizeof playFormat_);
    if (wavduo_.GetWaveFormat(&playFormat_, fileName) < 0 || !playFormat_.Convertible || playFormat_.BlockAlign < 1 ||
        playFormat_.SamplesPerSec < 1)
        return -4;
    // The file may have been replaced since its format was read: what
    // is played must still be a regular file, opened without waiting.
    const int fd = mirla::files::OpenRegular(fileName, O_RDONLY);
    if (fd < 0)
        return -1;
    struct stat st { };
    if (::fstat(fd, &st) != 0 || ::lseek(fd, playFormat_.DataOffset, SEEK_SET) < 0) {
        ::close(fd);
        return -1;
    }
    playFd_ = fd;
    // Play the "data" chunk only: chunks after it are not sound.
    playFileSize_ = int32_t(std::min<int64_t>(st.st_size, int64_t(playFormat_.DataOffset) + playFormat_.DataLength));
    playPosition_ = playFormat_.DataOffset;
    lastRead_ = playFormat_.DataOffset;
    playLineBytes_ = 0;
    playFileBytes_ = 0;
    playing_ = 1;
    return 0;
}

int32_t AudioDataPath::SndOutFileStop()
{
    std::lock_guard<std::recursive_mutex> g(lock_);
    if (!playing_)
        return -3;
    playing_ = 0;
    return closeFd(playFd_);
}

} // namespace cti::audio
