// The handler every registration gets: the CAPI application of the library
// core with the B-channel data path and the PC's microphone and speaker.
//
// Threads: as IcaHandler. The data slots run on the worker under HandlerLock;
// the file slots under HandlerLock on the caller's thread; the device slots
// without it. The microphone and the speaker each have a thread of their own
// that opens, starts, stops and closes them (DeviceThread): the device slots
// only queue that work and return at once, so that a device that does not
// answer holds neither the calls nor the worker. Such a device is given up
// after kDeviceAnswerLimit: reported once (an error record with
// CTI_ERRMSG_SOUND_DEVICE), left behind, and a fresh one serves the next
// start.
#pragma once

#include "audiodatapath.h"
#include "devicethread.h"
#include "icahandler.h"
#include "wavedevice.h"

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>

namespace cti {

class IcaAudioHandler : public IcaHandler, private audio::AudioDataHost {
public:
    explicit IcaAudioHandler(CtiApp& app);
    ~IcaAudioHandler() override;

    void OnDataB3Conf(const IcaMessage& message) override;
    void OnDataB3(IcaConnection& connection, uint8_t* data, uint16_t length, uint16_t dataHandle) override;
    void OnB3Ended(IcaConnection& connection) override;
    int32_t SndOutFileStart(const char* fileName) override;
    int32_t SndOutFileStop() override;
    int32_t SndInFileStart(const char* fileName, int16_t format) override;
    int32_t SndInFileStop() override;

    int32_t CreateSoundDevices() override;
    void DeleteSoundDevices() override;
    int32_t SndInStart() override;
    int32_t SndInStop() override;
    int32_t SndOutStart() override;
    int32_t SndOutStop() override;
    void CheckSoundDevices() override;

    audio::AudioDataPath& DataPath() { return path_; }

    // How long one device job (open and start, stop and close) may take
    // before the device counts as not answering.
    static constexpr std::chrono::milliseconds kDeviceAnswerLimit{4000};
    // How long the stop waits for the devices to close before it leaves them.
    static constexpr std::chrono::milliseconds kDeviceEndLimit{1500};

private:
    int SendData(const uint8_t* data, uint16_t length, uint16_t* dataHandle) override;
    void Report(const audio::AudioEvent& event) override;
    bool DtmfRecognition() override;
    int SendWindow() override;
    void SetInFile(const char* name) override;
    void SetOutFile(const char* name) override;

    audio::DeviceSettings Settings() const;
    std::unique_ptr<audio::DeviceThread> NewMicrophone();
    std::unique_ptr<audio::DeviceThread> NewSpeaker();
    audio::LineMicrophone* Microphone() const;
    audio::LineSpeaker* Speaker() const;
    // Gives a device up (it is left behind with its thread) and puts a fresh
    // one in its place; under devicesLock_.
    void Replace(std::unique_ptr<audio::DeviceThread>& device, bool microphone);

    audio::AudioDataPath path_;
    // Guards the two device threads' places (never held across a device
    // call, nor while a status record is dispatched).
    mutable std::mutex devicesLock_;
    std::unique_ptr<audio::DeviceThread> microphone_;
    std::unique_ptr<audio::DeviceThread> speaker_;
    // What the exports asked for last (started / playing), which is what
    // they answer by; the device follows on its own thread.
    std::atomic<bool> microphoneOn_{false};
    std::atomic<bool> speakerOn_{false};
};

} // namespace cti
