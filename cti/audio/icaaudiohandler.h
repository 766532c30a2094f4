// The handler every registration gets: the CAPI application of the library
// core with the B-channel data path and the PC's microphone and speaker.
//
// Threads: as IcaHandler. The data slots run on the worker under HandlerLock;
// the file slots under HandlerLock on the caller's thread; the device slots
// without it (their waits need the capture thread).
#pragma once

#include "audiodatapath.h"
#include "icahandler.h"
#include "wavedevice.h"

#include <memory>

namespace cti {

class IcaAudioHandler : public IcaHandler, private audio::AudioDataHost {
public:
    explicit IcaAudioHandler(CtiApp& app);
    ~IcaAudioHandler() override;

    void OnDataB3Conf(const IcaMessage& message) override;
    void OnDataB3(IcaConnection& connection, uint8_t* data, uint16_t length, uint16_t dataHandle) override;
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

    audio::AudioDataPath& DataPath() { return path_; }

private:
    int SendData(const uint8_t* data, uint16_t length, uint16_t* dataHandle) override;
    void Report(const audio::AudioEvent& event) override;
    bool DtmfRecognition() override;
    void SetInFile(const char* name) override;
    void SetOutFile(const char* name) override;

    audio::DeviceSettings Settings() const;

    audio::AudioDataPath path_;
    std::unique_ptr<audio::LineMicrophone> microphone_;
    std::unique_ptr<audio::LineSpeaker> speaker_;
};

} // namespace cti
