// The PC's microphone and speaker for a call, on ALSA PCM devices at 8000
// samples a second, 16-bit, mono, with the buffer counts and sizes of the
// registration's sound settings.
//
// Neither direction touches its device on the worker: the microphone records
// into its buffers on a capture thread of its own; every full buffer becomes
// one line block (A-law, bits reversed) appended to the data path's send
// list, unless the list already holds 6 blocks. The speaker's PlayBlock (on
// the worker) only copies a received block into the next free buffer, and a
// write thread of its own hands the buffers to the device in order, so a
// device that stops taking sound holds that thread alone. A block that finds
// no free buffer (or a full send list) is dropped; the first drop of a run
// and, at its stop, how many were dropped go to the trace sink.
//
// Open/Start/Stop/Close run on the device's own thread (DeviceThread), never
// on a thread the calls depend on: ALSA may wait there without end. Results:
// Open 1 opened, 0 already open, 2 the device did not open; Start/Stop/Close 1
// done, 0 not possible in this state. A failure that the user would have been
// shown is written to the error sink (trace and standard error) instead.
// A device that is busy at the open (the program's own ring sound or ringback
// still letting it go after its stop) is asked again for up to a second, as
// the sound library's own players do.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

typedef struct _snd_pcm snd_pcm_t;

namespace cti::audio {

class SendList;

// The sound settings of a registration (the fields of its SndConfig record).
struct DeviceSettings {
    int32_t BuffersPlay = 0;    // MAXNUMOFBUFFER_PLAY
    int32_t BufferSizePlay = 0; // BUFFER_SIZE_PLAY, bytes
    int32_t BuffersRec = 0;     // MAXNUMOFBUFFER_REC
    int32_t BufferSizeRec = 0;  // BUFFER_SIZE_REC, bytes
    int32_t DevIdPlay = -1;
    int32_t DevIdRec = -1;
};

// Receives the texts of failures (instead of a message box).
using ErrorSink = std::function<void(const char* text)>;

// One buffer and its header, as the device hands it back and forth.
struct WaveBuffer {
    static constexpr uint32_t kDone = 1; // the device has handed the buffer back
    std::vector<uint8_t> data;
    uint32_t bytesRecorded = 0;
    std::atomic<uint32_t> flags{0};
    int64_t endFrame = 0; // speaker: the device position at which it has played
};

class WaveDevice {
public:
    using Clock = std::chrono::steady_clock;

    virtual ~WaveDevice() = default;
    // Copies the application's sound settings; 0.
    virtual int Init(const DeviceSettings& settings, ErrorSink errors);
    virtual int Close() = 0;
    virtual int Open(int device, const char* parameter) = 0;
    virtual int Start() = 0;
    virtual int Stop() = 0;

    // Buffers prepared and device open go together (Open sets both, Close
    // clears both).
    int Prepared() const { return open_; }
    int DeviceOpen() const { return open_; }
    int Queued() const { return queued_; }
    bool AllDone() const;
    const DeviceSettings& Settings() const { return settings_; }
    // The PCM name that Open used (for tests and the trace).
    const std::string& PcmName() const { return pcmName_; }
    // A device given up on: it reports nothing more (its owner may be gone
    // when its device call returns).
    void Silence() { silenced_ = true; }
    // Receives the trace's lines of this device (dropped blocks).
    void SetTraceSink(ErrorSink sink) { trace_ = std::move(sink); }
    // True while the device's own sound thread (the speaker's writes, the
    // microphone's reads) has waited in one device call for longer than
    // `limit`: the device stopped taking or giving sound. Any thread.
    bool Stalled(Clock::duration limit) const;

protected:
    // Marks the sound thread's device call for Stalled.
    class InDevice {
    public:
        explicit InDevice(WaveDevice& d) : d_(d) { d_.busySince_ = Clock::now().time_since_epoch().count(); }
        ~InDevice() { d_.busySince_ = 0; }
        InDevice(const InDevice&) = delete;
        InDevice& operator=(const InDevice&) = delete;

    private:
        WaveDevice& d_;
    };

    void ReportError(const char* text) const;
    void Trace(const char* text) const;
    // The count of a run's dropped blocks, when there were any.
    void TraceDropped(const char* device, int dropped) const;
    bool AllocateBuffers(int count, int size);
    void FreeBuffers();
    // Open's work for both directions: the buffers and the PCM device with the
    // settings of the recording (capture) or playback side.
    int OpenDevice(int device, bool capture);

    DeviceSettings settings_{};
    ErrorSink errors_;
    std::vector<WaveBuffer> buffers_;
    std::atomic<int> queued_{0};
    std::atomic<int> open_{0}; // buffers allocated and the PCM device open
    snd_pcm_t* pcm_ = nullptr;
    std::string pcmName_;
    std::atomic<bool> silenced_{false};
    ErrorSink trace_;
    std::atomic<Clock::rep> busySince_{0}; // when the sound thread's device call began, 0: none
};

class LineMicrophone : public WaveDevice {
public:
    explicit LineMicrophone(SendList& sendList);
    ~LineMicrophone() override;

    int Open(int device, const char* parameter) override;
    int Start() override;
    int Stop() override;
    int Close() override;

    int Started() const { return started_; }

    // A full buffer: its samples go to the send list as one line block.
    void OnBufferDone(WaveBuffer& buffer);

    // The export's stop: Stop, then wait (bounded) for every buffer to come
    // back, Close. 0 or -45 when it did not stop.
    int StopAndClose();

    // From now on no buffer reaches the send list (its owner is going).
    void DetachSendList();

private:
    void CaptureThread();

    std::mutex sendLock_; // the send list against its detaching
    SendList* sendList_;
    int dropped_ = 0; // blocks the full send list refused this run; capture thread
    std::atomic<int> started_{0};
    std::atomic<bool> abort_{false};
    std::thread thread_;
};

class LineSpeaker : public WaveDevice {
public:
    LineSpeaker() = default;
    ~LineSpeaker() override;

    int Open(int device, const char* parameter) override;
    int Start() override;
    int Stop() override;
    int Close() override;

    int Playing() const { return playing_; }

    // Queues one block of 16-bit samples (`bytes` bytes, cut to a buffer's
    // size) for the write thread; nothing unless the speaker plays; dropped
    // when no buffer is free. Never waits for the device. Worker thread.
    void PlayBlock(const int16_t* samples, size_t bytes);

    // The export's stop: Stop, wait for the buffers, Close. 0 or -75.
    int StopAndClose();

    // Blocks dropped because no buffer was free (for tests).
    int Dropped() const { return dropped_; }

    // Receives the debug line naming the buffer each block goes to.
    void SetDebugSink(ErrorSink sink) { debugLine_ = std::move(sink); }

private:
    // Writes the queued buffers in order until the stop, and what was
    // queued before it.
    void WriteThread();

    // The buffers' ring between PlayBlock and the write thread; never held
    // across a device call.
    std::mutex queueLock_;
    std::condition_variable queueChanged_;
    size_t fillAt_ = 0;     // the buffer the next block goes to
    size_t writeAt_ = 0;    // the buffer the write thread takes next
    bool stopping_ = false; // the write thread ends once the ring is empty
    bool dropTold_ = false;
    std::thread writer_;
    std::atomic<int> playing_{0};
    std::atomic<int> dropped_{0};
    ErrorSink debugLine_;
};

} // namespace cti::audio
