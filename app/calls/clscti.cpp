#include "clscti.h"

#include "calljournal.h"
#include "currentcall.h"
#include "modab.h"
#include "modcti.h"
#include "modctidef.h"
#include "modduosound.h"

#include "common/codec.h"
#include "common/formatservice.h"
#include "common/language.h"
#include "common/log.h"
#include "common/numbers.h"
#include "common/prompt.h"
#include "common/services.h"
#include "common/uithread.h"
#include "common/writenotice.h"
#include "config/clsconfig.h"
#include "config/configview.h"

#include <QFile>

#include <atomic>
#include <cstring>

namespace mirla::calls {
namespace {

// Texts go in as zero-terminated ANSI, cut so the zero always fits; bytes
// behind the zero stay as they were.
void putText(char* field, std::size_t size, const QString& text)
{
    modCti::StrToByteArray(field, text, static_cast<int>(size) - 1);
}

QByteArray pathBytes(const QString& path) { return QFile::encodeName(path); }

// The library gave up a PC sound device of a call (1: the microphone, 2: the
// speaker): the call went on without it. Every time is logged; the user is
// told once a run, with every other sound device that does not answer.
void soundDeviceSilent(std::int32_t which)
{
    const QString line = QStringLiteral("PC sound: the ") +
        (which == 1 ? QStringLiteral("recording") : QStringLiteral("playback")) +
        QStringLiteral(" device does not answer; the call goes on without it");
    Log_Modul::WriteLog(QStringLiteral("debug.txt"), line);
    modDuoSound::TellSoundDeviceSilent();
}

} // namespace

clsCti::clsCti()
{
    m_CtiId = -1;
    ica_.StatusCallback = &modCti::CtiStatusCallback;
}

QString clsCti::StErrMsg() const
{
    std::lock_guard<std::mutex> l(errLock_);
    return errMsg_;
}

void clsCti::StErrMsg(const QString& text)
{
    std::lock_guard<std::mutex> l(errLock_);
    errMsg_ = text.left(255);
}

void clsCti::ABMithören(bool on)
{
    mithoeren_ = on;
    if (ABState.load() == 0)
        return;
    ui::PostView([] {
        if (auto* mw = Services().mainWindow)
            mw->setStatus();
    });
    if (on) {
        modDuoSound::SndPlayStop();
        CtiSndOutStart();
    } else {
        CtiSndOutStop();
    }
}

void clsCti::Set_m_nexo_Config()
{
    ica_.MaxNumBChan = MaxNumBChan;
    ica_.MaxNumB3DataBlocks = MaxNumB3DataBlocks;
    ica_.MaxB3DataBlockSize = MaxB3DataBlockSize;
    ica_.MsgBufSize = MsgBufSize;
    ica_.Listen = Listen;
    ica_.CipMask = CipMask;
    ica_.Alert = Alert;
    putText(ica_.ProtocolFile, 255, ProtocolFile);
    putText(ica_.CalledPartyNumber, sizeof ica_.CalledPartyNumber, CalledPartyNumber);
    ica_.B1Protocol = B1Protocol;
    ica_.B2Protocol = B2Protocol;
    ica_.B3Protocol = B3Protocol;
    putText(ica_.CallingPartyNumber, sizeof ica_.CallingPartyNumber, CallingPartyNumber);
    ica_.Service = Service;
    putText(ica_.InFile, 255, InFile);
    putText(ica_.OutFile, 255, OutFile);
    ica_.DtmfRecognition = DtmfRecognition;
    ica_.RejectValue = RejectValue;
    ica_.CalledNumPlanId = CalledNumPlanId;
    ica_.CallingNumPlanId = CallingNumPlanId;
    ica_.NumScreening = NumScreening;
    ica_.DebugLevel = DebugLevel;
}

void clsCti::Set_m_DuoWave_Config()
{
    snd_.MAXNUMOFBUFFER_PLAY = MAXNUMOFBUFFER_PLAY;
    snd_.BUFFER_SIZE_PLAY = BUFFER_SIZE_PLAY;
    snd_.MAXNUMOFBUFFER_REC = MAXNUMOFBUFFER_REC;
    snd_.BUFFER_SIZE_REC = BUFFER_SIZE_REC;
    snd_.DevId_Play = DevId_Play;
    snd_.DevId_Rec = DevId_Rec;
}

QString clsCti::CallMessage() const
{
    if (!ABLastFilePath.isEmpty() && ABRecording.load())
        return modDuoSound::MakeSoundPathRelative(ABLastFilePath);
    return {};
}

void clsCti::CtiABÜbernahme()
{
    CurrentCallRecord& call = CurrentCall();
    // Only a call the answering machine holds can be taken over.
    if (call.CallState.load() != 135)
        return;
    Zadad30::TakeDuration();
    call.RecordingFile = CallMessage();
    // The message ends here and is on the disk before the record that
    // links it: a power cut right after the record keeps its sound.
    StopMessage();
    Zadad30::SaveCallRecord();
    DtmfRecognition = 0;
    CtiIcaSetConfig();
    call.CallState = 144;
    modAB::ABTakenOver(*this);
    CtiSndOutFileStop();
    CtiSndInFileStop();
    CtiSndOutStop();
    CtiSndInStop();
    modDuoSound::SndRecordStop();
    modDuoSound::SndPlayStop();
    ABRecording = false;
    CtiSndInStart();
    CtiSndOutStart();
    // The conversation goes on as a call of its own.
    journal::Note();
    Zadad30::ShowCallState(-1);
}

std::int32_t clsCti::fktCallback()
{
    CurrentCallRecord& call = CurrentCall();
    const bool incoming = StOrgination == 1;
    auto takeNumbers = [&] {
        if (incoming) {
            call.Number = Num_module::PbxIncoming(StCallingPartyNumber, 0);
            call.MSN = StCalledPartyNumber;
        } else {
            call.Number = Num_module::PbxOutgoing(StCalledPartyNumber, 0);
            call.MSN = StCallingPartyNumber;
        }
    };

    if (StConnectionState == QLatin1String("D_ConnectPending")) {
        call.Direction = StOrgination;
        if (!incoming) {
            call.CallState = 6;
            // A call that follows the last one within the second of the
            // duration tick must not take over that call's start and duration.
            Zadad30::RestartCallTime();
            modDuoSound::SndPlayFileLoop(modDuoSound::CallSound()->FreizeichenPath, 100);
            takeNumbers();
        } else if (AlertOnline.load() == 1) {
            NewCallId();
            // What a request set for an earlier call never holds for this
            // one.
            AnsweredAtPC = false;
            call.CallState = 134;
            Zadad30::RestartCallTime();
            takeNumbers();
            modAB::ABRinging(StCallingPartyNumber);
            // The row and its ring sound from the configuration the offer
            // was decided on.
            const auto& first = CallConfig;
            intMSNFound = first ? first->match(StCalledPartyNumber, true) : std::int16_t(0);
            const QString ring = first && intMSNFound > 0 ? first->row(intMSNFound).ringFile : QString();
            modDuoSound::SndPlayFileLoop(ring, 100);
            AlertTimeBegin = Zadad30::Now();
            AlertBeginMillis = Zadad30::NowMillis();
            CtiIcaSetConfig();
        }
        Zadad30::ShowCallState(-1);
    }
    if (StConnectionState == QLatin1String("Connected")) {
        call.Direction = StOrgination;
        call.StartTime = Zadad30::Now();
        call.StartMillis = Zadad30::NowMillis();
        takeNumbers();
        if (incoming) {
            if (ABState.load() != 0) {
                call.CallState = 135;
                modAB::ABConnected(*this);
            } else {
                call.CallState = 144;
                modDuoSound::SndPlayStop();
                CtiSndInStart();
                CtiSndOutStart();
            }
        } else {
            call.CallState = 16;
            modDuoSound::SndPlayStop();
            modDuoSound::SndRecordStop();
            CtiSndInStart();
            CtiSndOutStart();
        }
        modDuoSound::SndPlayStop();
        Listen = 0;
        CtiIcaSetConfig();
        Zadad30::ShowCallState(-1);
    }
    if (StConnectionState == QLatin1String("Disconnected")) {
        // The line is free (the library has answered the exchange's end of
        // the call): the next caller is offered at once, while this call is
        // still being logged; its offer waits behind this record.
        Listen = 1;
        CtiIcaSetConfig();
        CtiSndOutFileStop();
        StopMessage();
        modDuoSound::SndPlayStop();
        CtiSndOutStop();
        CtiSndInStop();
        if (call.CallState.load() != 0) {
            Zadad30::TakeDuration();
            call.RecordingFile = CallMessage();
            Zadad30::SaveCallRecord();
            call.LastReasonText = modCtiDef::CapiInfoText(StReason);
            if (StReason == 0x3491)
                modDuoSound::SndPlayFile(modDuoSound::CallSound()->BesetztPath);
        }
        modAB::ABReset(*this);
        call.CallState = 0;
        // The windows' requests for it are refused from now on.
        call.Over = true;
        // The call in progress, whoever reported it, is ended and logged.
        modCti::SetLinkCallUp(false);
        ABState = 0;
        Listen = 1;
        CtiIcaSetConfig();
        Zadad30::ShowCallState(-1);
    }
    return 0;
}

std::int32_t clsCti::DtmfCallback()
{
    if (ABState.load() != 0)
        modAB::ABDtmf(*this);
    return 0;
}

std::int32_t clsCti::FileInCallback() { return 0; }

std::int32_t clsCti::FileOutCallback()
{
    if (ABPlaying.load())
        modAB::ABPlayDone(*this);
    return 0;
}

std::int32_t clsCti::fktErrCallback()
{
    // The data path's failures that the answering machine must act on: it
    // would otherwise wait for a playback that ended, or record nothing.
    const QString what = StErrMsg();
    if (what == QLatin1String("in.Write"))
        modAB::ABWriteRefused(*this);
    else if (what == QLatin1String("TranslateData"))
        modAB::ABPlayFailed(*this);
    else if (what == QLatin1String(CTI_ERRMSG_SOUND_DEVICE))
        soundDeviceSilent(StErrNum.load());
    return 0;
}

std::int32_t clsCti::CtiRegister()
{
    if (registered())
        return -1;
    return RegisterWith(ica_, snd_);
}

std::int32_t clsCti::RegisterWith(const IcaConfig& ica, const SndConfig& snd)
{
    struct Flag {
        std::atomic<bool>& f;
        explicit Flag(std::atomic<bool>& flag) : f(flag) { f = true; }
        ~Flag() { f = false; } // also when the library cannot be bound
    } registering(Registering);
    const std::int32_t id = cti().cti_Register(&ica, &snd);
    // A failed registration leaves the channel unregistered.
    m_CtiId = id >= 0 ? id : -1;
    return id;
}

void clsCti::EndCallInProgress(std::int32_t reason)
{
    if (CurrentCall().CallState.load() == 0)
        return;
    StConnectionState = QStringLiteral("Disconnected");
    StReason = reason;
    fktCallback();
}

std::int32_t clsCti::CtiGetProfile(std::int32_t controller, std::uint8_t* buffer64)
{
    return registered() ? cti().cti_GetCapiProfile(m_CtiId, controller, buffer64) : -1;
}

std::int32_t clsCti::CtiIcaSetConfig()
{
    if (!registered())
        return -1;
    Set_m_nexo_Config();
    return cti().cti_IcaSetConfig(m_CtiId, &ica_);
}

std::int32_t clsCti::CtiIcaSetAlert(std::int32_t alert)
{
    return registered() ? cti().cti_IcaSetAlert(m_CtiId, alert) : -1;
}

std::int32_t clsCti::CtiIcaGetConfig() { return registered() ? cti().cti_IcaGetConfig(m_CtiId, &ica_) : -3; }

std::int32_t clsCti::CtiRelease()
{
    const std::int32_t r = cti().cti_Release(m_CtiId);
    m_CtiId = -1;
    return r;
}

std::int32_t clsCti::CtiSetDebugFlag(std::int32_t flag) { return cti().cti_SetDebugFlag(flag); }

std::int32_t clsCti::CtiAnswerCall(std::int32_t plci)
{
    return registered() ? cti().cti_AnswerCall(m_CtiId, plci) : -1;
}

std::int32_t clsCti::CtiConnect() { return registered() ? cti().cti_Connect(m_CtiId) : -1; }
std::int32_t clsCti::CtiDisconnect() { return registered() ? cti().cti_Disconnect(m_CtiId) : -1; }

std::int32_t clsCti::CtiSndOutFileStart(const QString& fileName)
{
    if (!registered())
        return -1;
    return cti().cti_SndOutFileStart(m_CtiId, pathBytes(modDuoSound::GetSoundPath(fileName)).constData());
}

std::int32_t clsCti::CtiSndInFileStart(const QString& fileName)
{
    if (!registered())
        return -1;
    return cti().cti_SndInFileStart(m_CtiId, pathBytes(modDuoSound::GetSoundPath(fileName)).constData(),
                                    modDuoSound::CallSound()->FormatRecording);
}

std::int32_t clsCti::CtiSndOutFileStop() { return registered() ? cti().cti_SndOutFileStop(m_CtiId) : -1; }
std::int32_t clsCti::CtiSndOutStart() { return registered() ? cti().cti_SndOutStart(m_CtiId) : -1; }
std::int32_t clsCti::CtiSndOutStop() { return registered() ? cti().cti_SndOutStop(m_CtiId) : -1; }
std::int32_t clsCti::CtiSndInFileStop() { return registered() ? cti().cti_SndInFileStop(m_CtiId) : -1; }
std::int32_t clsCti::CtiSndInStart() { return registered() ? cti().cti_SndInStart(m_CtiId) : -1; }
std::int32_t clsCti::StopMessage()
{
    const std::int32_t r = CtiSndInFileStop();
    // -3: a sync, the folder's or the header's write refused; -500: the
    // close failed. Anything else is a stop that went well or had nothing
    // to stop.
    if (r == -3 || r == -500) {
        const QString file = ABLastFilePath.isEmpty() ? modDuoSound::CallSound()->DefaultSoundPath
                                                      : modDuoSound::GetSoundPath(ABLastFilePath);
        mirla::writenotice::WriteFailed(file,
                                        QStringLiteral("Answering machine: the message ") + file +
                                            QStringLiteral(" could not be put on the disk whole (") +
                                            QString::number(r) + QStringLiteral("); it stays linked to its call"));
    }
    return r;
}

std::int32_t clsCti::CtiSndInStop() { return registered() ? cti().cti_SndInStop(m_CtiId) : -1; }

} // namespace mirla::calls
