/*
 * Connects CAPI data events and the file exports to the AudioDataPath, which reports back through
 * the private AudioDataHost overrides at the end. The microphone and the speaker each live in a
 * DeviceThread. The create, delete and start/stop exports change their slots under devicesLock_,
 * post jobs to the device threads and return at once. SetDevices keeps the data path pointed at
 * whatever the slots currently hold. CheckSoundDevices replaces a stuck device with a fresh one,
 * and only after releasing devicesLock_ it traces and dispatches one status record per device
 * given up.
 */
#include "icaaudiohandler.h"

#include "ctiapp.h"
#include "include/cti.h"
#include "ctitrace.h"
#include "icamessage.h"
#include "xfile.h"

#include <algorithm>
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

// snprintf with %s cuts the name to the field and terminates it. A null name gives an empty field.
void copyName(char* field, size_t size, const char* name) { std::snprintf(field, size, "%s", name ? name : ""); }

} // namespace

// The data path gets this handler as its host, so its callbacks land in the private overrides
// below.
IcaAudioHandler::IcaAudioHandler(CtiApp& app) : IcaHandler(app), path_(*this, audio::Wavduo()) { }

// The destructor body runs before path_ is destroyed, so the devices are detached from it and
// ended first.
IcaAudioHandler::~IcaAudioHandler() { DeleteSoundDevices(); }

audio::DeviceSettings IcaAudioHandler::Settings() const
{
    const SndConfig& s = App.Sound;
    return {s.MAXNUMOFBUFFER_PLAY, s.BUFFER_SIZE_PLAY, s.MAXNUMOFBUFFER_REC,
            s.BUFFER_SIZE_REC,     s.DevId_Play,       s.DevId_Rec};
}

void IcaAudioHandler::OnDataB3Conf(const IcaMessage& message)
{
    // A confirmation whose NCCI matches no connection of this handler is dropped without reaching
    // the data path.
    if (!FindByNcci(static_cast<int32_t>(message.Address)))
        return;
    path_.OnDataConfirmed(message.DataHandle);
}

void IcaAudioHandler::OnDataB3(IcaConnection&, uint8_t* data, uint16_t length, uint16_t)
{
    path_.OnDataB3(data, length);
}

void IcaAudioHandler::OnB3Ended(IcaConnection&) { path_.LinkEnded(); }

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

std::unique_ptr<audio::DeviceThread> IcaAudioHandler::NewMicrophone()
{
    // The microphone feeds the data path's send list. Init gets deviceError as its error sink.
    auto microphone = std::make_unique<audio::LineMicrophone>(path_.Sends());
    microphone->Init(Settings(), deviceError);
    microphone->SetTraceSink([](const char* line) { TraceText(line); });
    return std::make_unique<audio::DeviceThread>(std::move(microphone));
}

std::unique_ptr<audio::DeviceThread> IcaAudioHandler::NewSpeaker()
{
    auto speaker = std::make_unique<audio::LineSpeaker>();
    speaker->Init(Settings(), deviceError);
    speaker->SetDebugSink([](const char* line) { DebugLine(line); });
    speaker->SetTraceSink([](const char* line) { TraceText(line); });
    return std::make_unique<audio::DeviceThread>(std::move(speaker));
}

audio::LineMicrophone* IcaAudioHandler::Microphone() const
{
    // The cast holds because NewMicrophone only ever wraps a LineMicrophone.
    return microphone_ ? static_cast<audio::LineMicrophone*>(&microphone_->Device()) : nullptr;
}

audio::LineSpeaker* IcaAudioHandler::Speaker() const
{
    return speaker_ ? static_cast<audio::LineSpeaker*>(&speaker_->Device()) : nullptr;
}

// Both devices are built outside devicesLock_. A speaker failure returns -80 before the microphone
// is tried. A microphone failure returns -70, and the new speaker is destroyed on return, so the
// slots change only when both devices exist.
int32_t IcaAudioHandler::CreateSoundDevices()
{
    std::unique_ptr<audio::DeviceThread> speaker, microphone;
    try {
        speaker = NewSpeaker();
    } catch (...) {
        return -80;
    }
    try {
        microphone = NewMicrophone();
    } catch (...) {
        return -70;
    }
    std::lock_guard<std::mutex> g(devicesLock_);
    speaker_ = std::move(speaker);
    microphone_ = std::move(microphone);
    path_.SetDevices(Microphone(), Speaker());
    return 0;
}

void IcaAudioHandler::DeleteSoundDevices()
{
    std::unique_ptr<audio::DeviceThread> microphone, speaker;
    {
        std::lock_guard<std::mutex> g(devicesLock_);
        if (!microphone_ && !speaker_)
            return;
        // The data path is pointed away and the microphone detached from its send list before the
        // slots are emptied.
        path_.SetDevices(nullptr, nullptr);
        if (auto* m = Microphone())
            m->DetachSendList();
        microphone = std::move(microphone_);
        speaker = std::move(speaker_);
    }
    // The stops the exports asked for (and the closes here) run on the
    // devices' threads; a device that does not close in time is left behind.
    const auto end = audio::DeviceThread::Clock::now() + kDeviceEndLimit;
    for (auto* d : {microphone.get(), speaker.get()}) {
        if (!d)
            continue;
        // Whether it closes now or long after, nobody is there to be told.
        d->Device().Silence();
        d->Post([](audio::WaveDevice& w) { w.Close(); });
        if (!d->End(std::max(audio::DeviceThread::Clock::duration::zero(), end - audio::DeviceThread::Clock::now())))
            TraceText("Error: a PC sound device did not close in time and was left");
    }
    // Both export flags are cleared, so devices created later begin as not started.
    microphoneOn_ = false;
    speakerOn_ = false;
}

void IcaAudioHandler::Replace(std::unique_ptr<audio::DeviceThread>& device, bool microphone)
{
    std::unique_ptr<audio::DeviceThread> fresh;
    try {
        fresh = microphone ? NewMicrophone() : NewSpeaker();
    } catch (...) {
        // No thread for a fresh one: the next start finds none.
    }
    // The data path lets go of the old device before its thread may end.
    std::unique_ptr<audio::DeviceThread> old = std::move(device);
    device = std::move(fresh);
    // Repointing the data path and clearing the export flag let the next start on the fresh device
    // proceed instead of returning -5.
    path_.SetDevices(Microphone(), Speaker());
    (microphone ? microphoneOn_ : speakerOn_) = false;
    old->Device().Silence();
    if (microphone)
        static_cast<audio::LineMicrophone&>(old->Device()).DetachSendList();
    // The old device is left with its thread rather than ended, since its current job has not
    // answered.
    old->Leave();
}

void IcaAudioHandler::CheckSoundDevices()
{
    // This records 1 for recording and 2 for playback. Tracing and dispatching wait until
    // devicesLock_ is released, as that lock's comment requires.
    int32_t givenUp[2] = {};
    int n = 0;
    {
        std::lock_guard<std::mutex> g(devicesLock_);
        if (microphone_ && microphone_->Stuck(kDeviceAnswerLimit)) {
            Replace(microphone_, true);
            givenUp[n++] = 1;
        }
        if (speaker_ && speaker_->Stuck(kDeviceAnswerLimit)) {
            Replace(speaker_, false);
            givenUp[n++] = 2;
        }
    }
    for (int i = 0; i < n; ++i) {
        TraceText(givenUp[i] == 1 ? "Error: the PC's recording device does not answer; given up"
                                  : "Error: the PC's playback device does not answer; given up");
        StatusEvent s;
        s.Type = 6;
        s.ConnectionId = App.Id;
        s.ErrNum = givenUp[i];
        std::snprintf(s.ErrMsg, sizeof s.ErrMsg, "%s", CTI_ERRMSG_SOUND_DEVICE);
        // HandlerLock is taken per dispatch and never together with devicesLock_.
        std::lock_guard<std::recursive_mutex> l(HandlerLock);
        DispatchStatus(s);
    }
}

int32_t IcaAudioHandler::SndInStart()
{
    std::lock_guard<std::mutex> g(devicesLock_);
    if (!microphone_)
        return -10;
    // The exchange refuses a second start before a stop with -5 and posts no second open. The
    // job's failure shows only in the trace.
    if (microphoneOn_.exchange(true))
        return -5;
    const int32_t device = App.Sound.DevId_Rec;
    microphone_->Post([device](audio::WaveDevice& w) {
        if (w.Open(device, nullptr) != 1) {
            TraceText("Error: the PC's recording device did not open");
            return;
        }
        // A device that opens but fails to start is closed again. microphoneOn_ stays true, so a
        // stop is needed before the next start.
        if (w.Start() != 1)
            w.Close();
    });
    return CTI_SND_PENDING;
}

int32_t IcaAudioHandler::SndInStop()
{
    std::lock_guard<std::mutex> g(devicesLock_);
    if (!microphone_)
        return -43;
    // -44 means no start is outstanding.
    if (!microphoneOn_.exchange(false))
        return -44;
    microphone_->Post([](audio::WaveDevice& w) {
        auto& m = static_cast<audio::LineMicrophone&>(w);
        // Started tells whether the posted job got as far as starting; a device that did not get
        // that far is only closed.
        if (m.Started())
            m.StopAndClose();
        else
            m.Close();
    });
    return CTI_SND_PENDING;
}

int32_t IcaAudioHandler::SndOutStart()
{
    std::lock_guard<std::mutex> g(devicesLock_);
    if (!speaker_)
        return -2;
    if (speakerOn_.exchange(true))
        return -5;
    const int32_t device = App.Sound.DevId_Play;
    speaker_->Post([device](audio::WaveDevice& w) {
        if (w.Open(device, nullptr) != 1) {
            TraceText("Error: the PC's playback device did not open");
            return;
        }
        if (w.Start() != 1) {
            w.Close();
            return;
        }
        DebugLine("Open & Start of WaveDevOut succeeded\n");
    });
    return CTI_SND_PENDING;
}

int32_t IcaAudioHandler::SndOutStop()
{
    std::lock_guard<std::mutex> g(devicesLock_);
    if (!speaker_)
        return -73;
    if (!speakerOn_.exchange(false))
        return -74;
    speaker_->Post([](audio::WaveDevice& w) { static_cast<audio::LineSpeaker&>(w).StopAndClose(); });
    return CTI_SND_PENDING;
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
    // ErrMsg may be null; copyName turns that into an empty field.
    copyName(s.ErrMsg, sizeof s.ErrMsg, e.ErrMsg);
    DispatchStatus(s);
}

// The configuration is copied afresh on each call.
bool IcaAudioHandler::DtmfRecognition() { return App.ConfigCopy().DtmfRecognition != 0; }

int IcaAudioHandler::SendWindow() { return MaxNumB3DataBlocks; }

void IcaAudioHandler::SetInFile(const char* name) { App.SetInFile(name); }

void IcaAudioHandler::SetOutFile(const char* name) { App.SetOutFile(name); }

} // namespace cti
