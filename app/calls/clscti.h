// The channel object: the main program's one line to cti.so. It holds the
// IcaConfig and SndConfig records handed to the library, a mirror of the last
// status record, and the answering machine's per-call state. Each operation
// named Cti + verb forwards to the export of the same purpose and returns -1
// while the channel is not registered (CtiIcaGetConfig -3).
//
// Thread: user-interface thread, except the fields the status function on
// cti's worker thread writes or reads (m_CtiId, the progress and error
// fields, ABState, ABPlaying, ABRecording), which are atomic, as is
// AlertOnline (set by the queue step from the decision taken on the worker);
// the error text is guarded by its own lock. RegisterWith may run on a thread
// of its own while the channel counts as not registered.
#pragma once

#include "ctiapi.h"

#include <QString>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

namespace mirla::config {
struct ConfigView;
}

namespace mirla::calls {

class clsCti {
public:
    clsCti(); // Class_Initialize

    double AlertTimeBegin = 0;
    std::atomic<std::int32_t> ABState{0};
    std::atomic<bool> ABPlaying{false};
    std::atomic<bool> ABRecording{false};
    double ABRecordStartTime = 0;
    QString ABLastFilePath;
    std::atomic<std::int32_t> AlertOnline{0};
    std::int16_t intMSNFound = 0;
    // Configuration 1 as it was when the call in progress was offered (its
    // alerting decision was taken on it): its row intMSNFound rules the whole
    // call (rings, announcement, recording, limits, PIN), whatever a switch or
    // a save publishes before the call ends. Set by the queue step with the
    // offer's record.
    std::shared_ptr<const config::ConfigView> CallConfig;
    std::atomic<std::int32_t> m_CtiId{-1};

    // Answering machine: where the ringing began on the monotonic clock (ms),
    // and the mark of a call the user answered at the PC, which the machine
    // then leaves alone although its ring count may run out before
    // "Connected" arrives. The reset clears the mark.
    qint64 AlertBeginMillis = 0;
    bool AnsweredAtPC = false;

    std::int32_t MaxNumBChan = 0, MaxNumB3DataBlocks = 0, MaxB3DataBlockSize = 0, MsgBufSize = 0, Listen = 0,
                 CipMask = 0, Alert = 0, B1Protocol = 0, B2Protocol = 0, B3Protocol = 0, Service = 0,
                 DtmfRecognition = 0;
    QString InFile, OutFile, ProtocolFile, CalledPartyNumber, CallingPartyNumber;
    std::int32_t RejectValue = 0;
    std::uint8_t CalledNumPlanId = 0, CallingNumPlanId = 0, NumScreening = 0;
    std::int32_t DebugLevel = 0;

    // Mirror of the last status record taken for this channel.
    std::int32_t StType = 0;
    std::int32_t StB1Protocol = 0, StB2Protocol = 0, StB3Protocol = 0, StController = 0, StConnectionId = 0, StNcci = 0,
                 StPlci = 0, StRedial = 0;
    std::uint8_t StCalledNumPlanId = 0;
    QString StCalledPartyNumber;
    std::uint8_t StCallingNumPlanId = 0, StNumScreening = 0;
    QString StCallingPartyNumber;
    std::int16_t StOrgination = 0;
    QString StConnectionState;
    std::int32_t StReason = 0;
    std::uint8_t StDtmfChar = 0;
    std::atomic<std::int32_t> StNumWritten{0}, StVolume{0}, StRecording{0};
    std::atomic<std::int32_t> StNumRead{0}, StNumToReadLeft{0}, StPlaying{0};
    std::atomic<std::int32_t> StErrNum{0};
    QString StErrMsg() const;
    void StErrMsg(const QString& text);

    std::int32_t MAXNUMOFBUFFER_PLAY = 0, BUFFER_SIZE_PLAY = 0, MAXNUMOFBUFFER_REC = 0, BUFFER_SIZE_REC = 0,
                 DevId_Play = 0, DevId_Rec = 0;

    bool ABMithören() const { return mithoeren_.load(); }
    void ABMithören(bool on);

    // The answering machine's message of the call in progress as its record
    // names it (relative to the sound folder when it lies there); "" while
    // none is recorded.
    QString CallMessage() const;

    void Set_m_nexo_Config();
    void Set_m_DuoWave_Config();
    void CtiABÜbernahme();
    std::int32_t fktCallback();
    std::int32_t DtmfCallback();
    std::int32_t FileInCallback();
    std::int32_t FileOutCallback();
    std::int32_t fktErrCallback();

    std::int32_t CtiRegister();
    // cti_Register with the given records (any thread; CtiRegister passes
    // the channel's own): the id is kept, a failure leaves the channel
    // unregistered. Returns cti_Register's result.
    std::int32_t RegisterWith(const IcaConfig& ica, const SndConfig& snd);
    // Ends the call in progress as its clearing would ("Disconnected" with
    // `reason`): recording and playback stop, its record is written with the
    // answering machine's message, the machine is reset. Nothing happens
    // while no call is in progress.
    void EndCallInProgress(std::int32_t reason);
    std::int32_t CtiGetProfile(std::int32_t controller, std::uint8_t* buffer64);
    std::int32_t CtiIcaSetConfig();
    std::int32_t CtiIcaSetAlert(std::int32_t alert);
    std::int32_t CtiIcaGetConfig();
    std::int32_t CtiRelease();
    std::int32_t CtiSetDebugFlag(std::int32_t flag);
    std::int32_t CtiAnswerCall(std::int32_t plci);
    std::int32_t CtiConnect();
    std::int32_t CtiDisconnect();
    std::int32_t CtiSndOutFileStart(const QString& fileName);
    std::int32_t CtiSndOutFileStop();
    // The PC's speaker and (below) microphone for the call: each returns at
    // once, CTI_SND_PENDING once the library has taken the work to the
    // device's own thread, so no call waits for a sound device; a device that
    // does not answer is reported later (fktErrCallback).
    std::int32_t CtiSndOutStart();
    std::int32_t CtiSndOutStop();
    std::int32_t CtiSndInFileStart(const QString& fileName);
    std::int32_t CtiSndInFileStop();
    // Ends the answering machine's message (CtiSndInFileStop). A stop that
    // reports the message not put on the disk whole (a sync or its header
    // refused, its close failed) is told as a refused write is told, naming
    // the message; the call keeps it linked, since its sound was written and
    // plays as far as it reached the disk. The stop's result.
    std::int32_t StopMessage();
    std::int32_t CtiSndInStart();
    std::int32_t CtiSndInStop();

    // True while cti_Register runs: the library may report a call before it
    // returned the id (status function, worker thread).
    std::atomic<bool> Registering{false};

    // The records as last filled (tests).
    const IcaConfig& icaConfig() const { return ica_; }
    const SndConfig& sndConfig() const { return snd_; }

private:
    bool registered() const { return m_CtiId.load() != -1; }

    IcaConfig ica_{};
    SndConfig snd_{};
    std::atomic<bool> mithoeren_{false}; // also shown by the status bar
    mutable std::mutex errLock_;
    QString errMsg_;
};

} // namespace mirla::calls
