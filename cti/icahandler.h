// The CAPI 2.0 application of one registration and its connection state
// machine, over libcapi20.
//
// Threads: the worker thread of the registration runs GetAndDispatch and with
// it every confirmation/indication handler, the status callback and the data
// path (OnDataB3, OnDataB3Conf). The exports run IcaConnect, AnswerCall,
// IcaDisconnectAll, the profile queries and the sound/file slots on the
// caller's thread. HandlerLock (recursive) serialises all of these; the status
// callback may call back into the library while it is held.
#ifndef MIRLA_CTI_ICAHANDLER_H
#define MIRLA_CTI_ICAHANDLER_H

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "include/cti.h"

namespace cti {

struct CtiApp;
class IcaMessage;

constexpr int kConnectionSlots = 99;

// A plain CAPI 2.0 application over libcapi20.
//
// Waiting for the exchange: libcapi20 reaches a remote exchange over TCP and
// waits for its answers in blocking socket calls. No call here waits without a
// bound, and none waits while holding a lock that another registration needs:
// - the calls of one registration (put, get, wait) use that registration's own
//   connection, bounded by receive and send timeouts set on it at
//   registration; registrations never wait for each other's calls;
// - the calls that use libcapi20's shared connection to the exchange (profile,
//   manufacturer, version, serial number) and the registration itself are
//   serialised among themselves and ended after kExchangeAnswerLimitMs; over
//   the remote module those questions go over connections of this library
//   instead, and the registration's answer passes through one, each ended by
//   the same limit;
// - release closes libcapi20's shared connection; it and the opening of that
//   connection (bounded like the requests) run alone, while no other
//   registration is inside a call.
class CapiApplication {
public:
    CapiApplication() = default;
    virtual ~CapiApplication() = default;
    CapiApplication(const CapiApplication&) = delete;
    CapiApplication& operator=(const CapiApplication&) = delete;

    virtual unsigned PutMessage(uint8_t* message);
    virtual unsigned PutStoredMessage();
    // Fetches the next message into LastMessage; 0x1104 when none is waiting
    // (never blocks), kConnectionLost when the next frame is more than
    // libcapi20 can take (it is left unread: the connection is of no more use).
    virtual unsigned GetMessage();

    int Installed();
    // Asks the exchange for the number of controllers (0 when it does not
    // answer; the count as claimed, which may exceed kMaxControllers).
    int ReadControllerCount();
    // The number of controllers and their B channels do not change while the
    // application is registered: they are read once at registration
    // (RegisterCAPI) and these two answer from that copy.
    int ControllerCount() const { return Controllers; }
    int BChannelCount(int controller) const;
    // 0 without asking the exchange when `controller` exceeds ControllerCount.
    int GetProfile(int controller, uint8_t* buffer64);
    int GetManufacturer(uint8_t* buffer64);
    int GetSerialNumber(uint8_t* buffer8);
    int GetVersion(uint8_t* buffer4);
    // Waits at most timeoutMs for a message or a wake-up on wakeFd; 0 when a
    // message is waiting, 0x1104 otherwise, kConnectionLost when the exchange
    // has closed the application's connection (nothing will arrive any more).
    unsigned WaitForSignal(int wakeFd, int timeoutMs);
    static constexpr unsigned kConnectionLost = 0x1108;

    uint16_t ApplID = 0;
    uint8_t* LastMessage = nullptr;
    uint8_t StoredMessage[2048] = {};
    int32_t MaxNumBChan = 0, MaxNumB3DataBlocks = 0, MaxB3DataBlockSize = 0, MsgBufSize = 0;
    // Size of the buffer libcapi20 receives each message of this registration
    // into (from the block size it registered with): no received byte is read
    // beyond it.
    std::size_t ReceiveBufferBytes = 2048;

protected:
    // 0 when libcapi20 can take the next frame on this registration's
    // connection; kConnectionLost when it cannot, 0x1104 to look again later.
    unsigned CheckNextFrame();
    // The exchange's profile of `controller` (0: the number of controllers)
    // into buf128 as capi20_get_profile gives it; left as it is without an
    // answer.
    void QueryProfile(unsigned controller, uint8_t* buf128);
    // Manufacturer (0xFA), serial number (0xFE) or version (0xFC): `bytes` of
    // the answer into buf256 as libcapi20 gives them; left as it is without
    // an answer.
    void QueryInfo(uint8_t command, uint8_t* buf256, std::size_t bytes);

    int Controllers = 0;
    std::vector<int> BChannels; // index: controller number (0 unused)
};

class IcaHandler;

// One connection slot.
struct IcaConnection {
    IcaHandler* Owner = nullptr;
    int32_t CallId = 0;
    std::string CalledPartyNumber;
    std::string CallingPartyNumber;
    uint8_t CalledNumPlanId = 0;
    uint8_t CallingNumPlanId = 0, NumScreening = 0;
    int32_t Orgination = 0;
    int32_t ServiceMask = 0;
    uint16_t B1Protocol = 0, B2Protocol = 0, B3Protocol = 0;
    std::string B3Configuration;
    int32_t Reason = 0;
    int32_t InUse = 0;
    int32_t Redial = 0;
    int32_t Plci = -1;
    int32_t Ncci = -1;
    int32_t Controller = -1;
    int32_t State = 0;
    int32_t Initiator = 0;
    // Set when this side cleared a call whose CONNECT_CONF had not arrived yet:
    // the call is cleared as soon as it has a PLCI.
    int32_t ClearOnConfirm = 0;
    // Set once the CONNECT_RESP of an offered call was put: one answer per call.
    int32_t Answered = 0;
    // Message number of the CONNECT_IND that offered the call; its CONNECT_RESP
    // repeats it.
    uint16_t OfferMessageNumber = 0;

    void Reset();
};

class IcaHandler : public CapiApplication {
public:
    explicit IcaHandler(CtiApp& app);
    ~IcaHandler() override;

    unsigned PutMessage(uint8_t* message) override;
    unsigned GetMessage() override;

    // ---- slots the data path overrides ----
    // Every DATA_B3_CONF (success or not), under HandlerLock on the worker.
    virtual void OnDataB3Conf(const IcaMessage& message);
    // Every DATA_B3_IND with data, before its DATA_B3_RESP; `data` may be
    // changed in place. Under HandlerLock on the worker.
    virtual void OnDataB3(IcaConnection& connection, uint8_t* data, uint16_t length, uint16_t dataHandle);
    // A connection's B3 link is gone (DISCONNECT_B3_IND, or a DISCONNECT_IND
    // that ended a connection whose B3 link was still up): no confirmation
    // of its sent blocks comes any more. Under HandlerLock on the worker.
    virtual void OnB3Ended(IcaConnection& connection);
    virtual int32_t SndOutFileStart(const char* fileName);                // base: 0
    virtual int32_t SndOutFileStop();                                     // base: 0
    virtual int32_t SndInFileStart(const char* fileName, int16_t format); // base: -100
    virtual int32_t SndInFileStop();                                      // base: -100

    // ---- PC sound devices (microphone and speaker) ----
    // Called once on the worker at the start, after registration: 0, -70 (the
    // microphone could not be created) or -80 (the speaker could not be
    // created). The base creates none.
    virtual int32_t CreateSoundDevices();
    // Called at the stop before the handler goes: stops and destroys them.
    virtual void DeleteSoundDevices();
    // The exports check library, id and a connected call first; these give the
    // device's own results. Base (no devices): -10, -43, -2, -73. They are
    // called without HandlerLock and never wait for a device; the four file
    // slots above are called with HandlerLock held.
    virtual int32_t SndInStart();
    virtual int32_t SndInStop();
    virtual int32_t SndOutStart();
    virtual int32_t SndOutStop();
    // On the worker between messages (at least every 200 ms): gives up a
    // device that does not answer and reports it. Base: nothing.
    virtual void CheckSoundDevices();

    // ---- operations ----
    int RegisterCAPI();
    unsigned ReleaseCAPI();
    int Listen(int32_t cipMask);
    unsigned GetAndDispatch();
    int IcaConnect(const char* calledNumber, const char* callingNumber, int32_t serviceMask, uint16_t b1, uint16_t b2,
                   uint16_t b3, const char* b3Configuration);
    int AnswerCall(int32_t plci, uint16_t reject, uint16_t b1, uint16_t b2, uint16_t b3, const char* b3Configuration);
    int IcaDisconnectAll();
    // Puts a DATA_B3_REQ on the first connected slot: -1 when put (and when no
    // slot is connected, then nothing is sent), CAPI's error when the put failed.
    // `dataHandle`, when given, receives the block's DataHandle (DATA_B3_CONF
    // repeats it). Call on the worker (inside OnDataB3) or with HandlerLock held.
    int SendDataB3(const uint8_t* data, uint16_t length, uint16_t* dataHandle = nullptr);
    int HasConnectedCall();
    int AnyInUse();

    IcaConnection* FindByPlci(int32_t plci);
    IcaConnection* FindByNcci(int32_t ncci);
    IcaConnection* FindByCallId(uint16_t low16);
    IcaConnection* FindConnected();
    int SlotIndex(const IcaConnection* c) const { return static_cast<int>(c - Connections); }

    void SetState(IcaConnection& connection, int32_t state, const IcaMessage* message);

    CtiApp& App;
    uint32_t ThreadId = 0;
    uint16_t DataHandleCounter = 0;
    std::recursive_mutex HandlerLock;
    IcaConnection Connections[kConnectionSlots];
    std::atomic<int32_t> StopRequested{0};
    // LISTEN_REQs put and LISTEN_CONFs received: equal when the exchange has
    // confirmed every LISTEN (the stop uses this to see that it answers).
    std::atomic<uint32_t> ListenRequests{0}, ListenConfirmations{0};

private:
    void Handle_Confirmation(const IcaMessage& m);
    void HandleIndication(IcaMessage& m, std::size_t length);
    void OfferCall(IcaConnection& c, const IcaMessage& m);
    void PutDisconnectReq(int32_t plci);
    void PutSimpleResponse(const IcaMessage& m);
    unsigned lastGetLength_ = 0;
};

// Creates the handler of a registration: the data-path handler when the audio
// part is built in, otherwise a plain IcaHandler. Returns nullptr on failure.
IcaHandler* CtiCreateHandler(CtiApp& app);

// Library-wide counters shared by all handlers.
int32_t NextCallCounter();
uint16_t NextDataMessageNumber();

// How long a call that waits for the exchange's answer may wait.
constexpr int kExchangeAnswerLimitMs = 3000;
// How long a whole registration may take (RegisterCAPI): every question it
// asks gets what is left of this, at most its own limit, so a slow exchange
// holds the registering thread (and a program waiting on it to end) for no
// longer, however many questions it makes the library ask.
constexpr int kRegistrationLimitMs = 2 * kExchangeAnswerLimitMs;
// CAPI addresses controllers with 7 bits: an exchange claiming more has no
// sound answer.
constexpr int kMaxControllers = 127;

} // namespace cti

#endif
