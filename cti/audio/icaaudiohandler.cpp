#include "icaaudiohandler.h"

#include "ctiapp.h"
#include "ctitrace.h"
#include "icamessage.h"
#include "xfile.h"

#include <cstdio>
#include <cstring>

namespace cti {

namespace {

// What the user would have seen in a message box goes to the trace and to
// standard error; no thread ever waits on a window.
void deviceError(const char* text)
{
    TraceText(text);
    std::fprintf(stderr, "Error Messages: %s\n", text);
}

void copyName(char* field, size_t size, const char* name) { std::snprintf(field, size, "%s", name ? name : ""); }

} // namespace

IcaAudioHandler::IcaAudioHandler(CtiApp& app) : IcaHandler(app), path_(*this, audio::Wavduo()) { }

IcaAudioHandler::~IcaAudioHandler() { DeleteSoundDevices(); }

audio::DeviceSettings IcaAudioHandler::Settings() const
{
    const SndConfig& s = App.Sound;
    return {s.MAXNUMOFBUFFER_PLAY, s.BUFFER_SIZE_PLAY, s.MAXNUMOFBUFFER_REC,
            s.BUFFER_SIZE_REC,     s.DevId_Play,       s.DevId_Rec};
}

void IcaAudioHandler::OnDataB3Conf(const IcaMessage& message)
{
    if (!FindByNcci(static_cast<int32_t>(message.Address)))
        return;
    path_.OnDataConfirmed(message.DataHandle);
}

void IcaAudioHandler::OnDataB3(IcaConnection&, uint8_t* data, uint16_t length, uint16_t)
{
    path_.OnDataB3(data, length);
}

int32_t IcaAudioHandler::SndOutFileStart(const char* fileName)
{
    std::lock_guard<std::recursive_mutex> g(HandlerLock);
    return path_.SndOutFileStart(fileName);
}

int32_t IcaAudioHandler::SndOutFileStop()
{
    std::lock_guard<std::recursive_mutex> g(HandlerLock);
    return path_.SndOutFileStop();
}

int32_t IcaAudioHandler::SndInFileStart(const char* fileName, int16_t format)
{
    std::lock_guard<std::recursive_mutex> g(HandlerLock);
    return path_.SndInFileStart(fileName, format);
}

int32_t IcaAudioHandler::SndInFileStop()
{
    std::lock_guard<std::recursive_mutex> g(HandlerLock);
    return path_.SndInFileStop();
}

int32_t IcaAudioHandler::CreateSoundDevices()
{
    auto speaker = std::make_unique<audio::LineSpeaker>();
    speaker->Init(Settings(), deviceError);
    speaker->SetDebugSink([](const char* line) { DebugLine(line); });
    auto microphone = std::make_unique<audio::LineMicrophone>(path_.Sends());
    microphone->Init(Settings(), deviceError);
    speaker_ = std::move(speaker);
    microphone_ = std::move(microphone);
    path_.SetDevices(microphone_.get(), speaker_.get());
    return 0;
}

void IcaAudioHandler::DeleteSoundDevices()
{
    if (microphone_ && microphone_->Started())
        SndInStop();
    if (speaker_ && speaker_->Playing())
        SndOutStop();
    path_.SetDevices(nullptr, nullptr);
    microphone_.reset();
    speaker_.reset();
}

int32_t IcaAudioHandler::SndInStart()
{
    if (!microphone_)
        return -10;
    if (microphone_->Started())
        return -5;
    if (microphone_->Open(App.Sound.DevId_Rec, nullptr) != 1)
        return -11;
    if (microphone_->Start() != 1) {
        microphone_->Close();
        return -12;
    }
    return 0;
}

int32_t IcaAudioHandler::SndInStop()
{
    if (!microphone_)
        return -43;
    if (!microphone_->Started())
        return -44;
    return microphone_->StopAndClose();
}

int32_t IcaAudioHandler::SndOutStart()
{
    if (!speaker_)
        return -2;
    if (speaker_->Playing())
        return -5;
    if (speaker_->Open(App.Sound.DevId_Play, nullptr) != 1)
        return -3;
    if (speaker_->Start() != 1) {
        speaker_->Close();
        return -4;
    }
    DebugLine("Open & Start of WaveDevOut succeeded\n");
    return 0;
}

int32_t IcaAudioHandler::SndOutStop()
{
    if (!speaker_)
        return -73;
    if (!speaker_->Playing())
        return -74;
    return speaker_->StopAndClose();
}

int IcaAudioHandler::SendData(const uint8_t* data, uint16_t length, uint16_t* dataHandle)
{
    return SendDataB3(data, length, dataHandle);
}

void IcaAudioHandler::Report(const audio::AudioEvent& e)
{
    StatusEvent s;
    s.Type = e.Type;
    s.ConnectionId = App.Id;
    s.NumWritten = e.NumWritten;
    s.Volume = e.Volume;
    s.Recording = e.Recording;
    s.NumRead = e.NumRead;
    s.NumToReadLeft = e.NumToReadLeft;
    s.Playing = e.Playing;
    s.DtmfChar = static_cast<uint8_t>(e.DtmfChar);
    s.ErrNum = e.ErrNum;
    copyName(s.ErrMsg, sizeof s.ErrMsg, e.ErrMsg);
    DispatchStatus(s);
}

bool IcaAudioHandler::DtmfRecognition() { return App.ConfigCopy().DtmfRecognition != 0; }

void IcaAudioHandler::SetInFile(const char* name) { App.SetInFile(name); }

void IcaAudioHandler::SetOutFile(const char* name) { App.SetOutFile(name); }

} // namespace cti
