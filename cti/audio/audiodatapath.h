// The B-channel data path of one registration: what happens to every block a
// DATA_B3_IND delivers and what goes back in exchange.
//
// A received block (A-law, bits reversed) is decoded to 16-bit samples, run
// through the touch-tone detector while recognition is on, queued for the PC
// speaker while it plays (its own thread writes the device), written to the recording file while one runs; then
// one block goes out: the microphone's oldest queued block, or the next piece
// of the announcement file, converted to the line's A-law by wavduo. The
// microphone's blocks go one out per block in, while the window of
// unconfirmed blocks has room. The announcement keeps the
// window of unconfirmed blocks the registration asked for filled: at each
// block in and at each confirmation, as many blocks as the window has room
// for, each the size of the last block in. The exchange plays them at the
// line's pace and confirms each once played, so the caller hears the
// announcement without a gap whenever the worker comes late, and never is a
// block sent beyond the window (the exchange would refuse it).
//
// Threads: OnDataB3 and OnDataConfirmed run on the registration's worker; the
// file operations run on the caller's thread or, from inside a status
// callback, on the worker. All of them take the path's recursive lock, so a
// file is never opened or closed while the worker writes or reads it. A
// running recording has a thread of its own that puts its sound on the disk
// about once a second, so neither the worker nor the caller waits for the
// disk while the call goes on.
#pragma once

#include "dtmfdetector.h"
#include "sendlist.h"
#include "wavduobinding.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace cti::audio {

class LineMicrophone;
class LineSpeaker;

// A report of the data path; the handler turns it into a status record.
struct AudioEvent {
    int32_t Type = 0; // 3 recording progress, 4 playback progress, 5 touch tone, 6 error
    int32_t NumWritten = 0, Volume = 0, Recording = 0;
    int32_t NumRead = 0, NumToReadLeft = 0, Playing = 0;
    char DtmfChar = 0;
    int32_t ErrNum = 0;
    const char* ErrMsg = "";
};

// What the data path needs of its handler.
class AudioDataHost {
public:
    virtual ~AudioDataHost() = default;
    // Puts one DATA_B3_REQ: -1 when put, another value when CAPI refused it.
    // `dataHandle` receives the request's DataHandle.
    virtual int SendData(const uint8_t* data, uint16_t length, uint16_t* dataHandle) = 0;
    // Hands a report to the status callback (synchronously).
    virtual void Report(const AudioEvent& event) = 0;
    // IcaConfig.DtmfRecognition at the moment of use.
    virtual bool DtmfRecognition() = 0;
    // How many sent blocks may await their confirmation at once (the
    // registration's count of data blocks).
    virtual int SendWindow() = 0;
    // The current recording / playback file names go into IcaConfig.
    virtual void SetInFile(const char* name) = 0;
    virtual void SetOutFile(const char* name) = 0;
};

class AudioDataPath {
public:
    static constexpr int kFrameBytes = DtmfDetector::kFrameSamples * 2; // 410
    static constexpr size_t kPcmHeaderBytes = 46;
    static constexpr size_t kALawHeaderBytes = 58;

    AudioDataPath(AudioDataHost& host, const WavduoApi& wavduo);
    ~AudioDataPath();
    AudioDataPath(const AudioDataPath&) = delete;
    AudioDataPath& operator=(const AudioDataPath&) = delete;

    // The devices whose state the path reads (may be null).
    void SetDevices(LineMicrophone* microphone, LineSpeaker* speaker);

    // One received block of `length` line bytes; `data` is turned into A-law
    // in normal bit order in place. Worker thread.
    void OnDataB3(uint8_t* data, uint16_t length);
    // A DATA_B3_CONF of this registration's connection with its DataHandle.
    void OnDataConfirmed(uint16_t dataHandle);
    // The line's B3 link ended: the blocks sent on it are never confirmed,
    // so they no longer count against the window of unconfirmed blocks.
    // Without this, a caller who hangs up with blocks in flight would leave
    // the window full, and every later announcement would send nothing.
    void LinkEnded();

    // 0; -2 a recording runs; -3 no name; -1 the file cannot be opened or its
    // header not written (the file is then removed). The format is taken only
    // by a start that goes ahead. While the recording runs, after every second
    // of audio its sound so far is put on the disk (off the calling thread and
    // the worker), and only then does its header tell that size: whenever the
    // power fails, the file is a WAV file whose header claims no more than
    // the disk holds, and it lags the sound by about a second at most.
    int32_t SndInFileStart(const char* fileName, int16_t format);
    // Completes the header and puts the file and its folder entry on the
    // disk. 0; -2 no recording runs; -3 the header cannot be reached or the
    // file not put on the disk (now or by a sync while it ran); -500 close
    // failed.
    int32_t SndInFileStop();
    // 0; -2 a file plays; -3 no name; -4 the format cannot be read (or not
    // converted for the line); -1 the file cannot be opened or measured.
    int32_t SndOutFileStart(const char* fileName);
    // 0; -3 no file plays; -500 close failed.
    int32_t SndOutFileStop();

    SendList& Sends() { return sendList_; }
    std::recursive_mutex& Lock() { return lock_; }

    // State, for the handler and tests.
    int32_t Recording() const { return recording_; }
    int32_t Playing() const { return playing_; }
    int32_t RecordedBytes() const { return recordedBytes_; }
    int32_t DtmfFill() const { return dtmfFill_; }
    int32_t PlayPosition() const { return playPosition_; }
    int32_t PlayFileSize() const { return playFileSize_; }
    size_t PlaybackBlocksInFlight() const { return playBlocks_.size(); }
    // The recorded bytes the last sync of a running recording put on the
    // disk (its header tells them from then on), and how many of those syncs
    // ended, failed ones included.
    int32_t SyncedBytes() const { return syncedBytes_.load(); }
    int32_t SyncRounds() const { return syncRounds_.load(); }

private:
    struct RecordSync;
    // The running recording's sync thread: for each second of new sound the
    // worker asks for, puts the file on the disk, then lets the header tell
    // what was synced.
    void SyncLoop(RecordSync& sync);
    // Ends the sync thread of a recording that was stopped; false when one of
    // its syncs failed.
    static bool EndSync(std::unique_ptr<RecordSync> sync);
    // Reads the file bytes for `n` line bytes and converts them into `out`.
    // False when the read or the conversion failed (the playback is then
    // stopped and reported).
    bool ReadPlayBlock(uint8_t* out, size_t n);
    // Sends announcement blocks of `n` bytes while it plays and the window
    // has room, each reported as playback progress.
    void FillPlayWindow(size_t n);
    // Blocks sent, of the file and of the microphone, whose confirmation has
    // not come.
    size_t Unconfirmed() const;
    // Reports the playback as failed (type 6, "TranslateData" with `errNum`:
    // 0 for a read, else the converter's code), stops it; false.
    bool PlayFailed(int32_t errNum);
    void AnalyseFrame();
    void Report(const AudioEvent& e) { host_.Report(e); }

    AudioDataHost& host_;
    const WavduoApi& wavduo_;
    std::recursive_mutex lock_;
    LineMicrophone* microphone_ = nullptr;
    LineSpeaker* speaker_ = nullptr;

    int16_t recordFormat_ = 3;
    int playFd_ = -1;
    int32_t playing_ = 0;
    int32_t lastRead_ = 0;
    int32_t playFileSize_ = 0;
    int32_t playPosition_ = 0;
    Wavduo_Format playFormat_{};
    int64_t playLineBytes_ = 0; // line bytes produced since the playback started
    int64_t playFileBytes_ = 0; // audio bytes consumed since the playback started
    int recordFd_ = -1;
    std::string recordFile_;
    int32_t recording_ = 0;
    int32_t lastWritten_ = 0;
    int32_t recordedBytes_ = 0;
    int32_t syncAsked_ = 0; // recordedBytes_ when the last sync was asked for
    std::unique_ptr<RecordSync> sync_;
    std::atomic<int32_t> syncedBytes_{0};
    std::atomic<int32_t> syncRounds_{0};
    int32_t dtmfFill_ = 0;
    int16_t dtmfSamples_[DtmfDetector::kFrameSamples] = {};
    DtmfDetector dtmf_;
    SendList sendList_;
    // Playback blocks kept until their own confirmation, by DataHandle.
    std::map<uint16_t, std::vector<uint8_t>> playBlocks_;
    size_t lineBlock_ = 0; // the length of the last block in
    std::vector<int16_t> samples_;
};

} // namespace cti::audio
