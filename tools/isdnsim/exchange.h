// The simulated ISDN exchange: speaks libcapi20's remote-CAPI wire format to
// registrations over TCP, runs their calls (to each other or to simulated far
// ends), carries B-channel data at the line's pace, and checks the protocol.
// Single-threaded: everything runs from Exchange::Run's poll loop.
#ifndef MIRLA_ISDNSIM_EXCHANGE_H
#define MIRLA_ISDNSIM_EXCHANGE_H

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace isdnsim {

using Clock = std::chrono::steady_clock;

struct Call;

struct App {
    int fd = -1;
    int index = 0;
    std::string in;
    std::string out;
    bool registered = false;
    uint16_t applId = 0;
    uint32_t cipMask = 0;
    int maxB3Conn = 0, maxB3Blks = 0, maxB3Size = 0;
    uint16_t nextMsgNum = 1;
    bool dead = false;
    int reg = 0; // registration number, from 1 in the order of registration; 0 before
    // Whether the exchange answers this connection: as every connection does
    // (silence/resume without a number), or silent/answering of its own.
    enum Quiet { AsAll, Silent, Answering } quiet = AsAll;
};

struct PendingData {
    uint16_t msgNum;
    uint16_t handle;
    uint16_t length;
    Clock::time_point due;
};

struct Leg {
    int id = 0;
    App* app = nullptr;
    Call* call = nullptr;
    uint32_t plci = 0;
    uint32_t ncci = 0;
    bool incoming = false;
    enum State { Offered, Alerted, Ignored, Rejected, Active, Gone } state = Offered;
    int rejectValue = 0;
    Clock::time_point alertedAt;     // when the registration alerted (state Alerted)
    Clock::time_point offeredAt;     // when its CONNECT_IND went out (incoming legs)
    long long offerAnsweredUs = -1;  // from then to its ALERT_REQ or CONNECT_RESP, -1 before
    bool b3 = false;                 // B3 connection active
    bool b3Pending = false;          // CONNECT_B3 under way
    bool activeSent = false;         // CONNECT_ACTIVE_IND sent
    bool activeAcked = false;        // CONNECT_ACTIVE_RESP received
    std::deque<uint8_t> rx;          // line bytes waiting to go to the registration
    int unansweredData = 0;          // DATA_B3_IND without DATA_B3_RESP
    std::deque<PendingData> txQueue; // DATA_B3_REQ waiting for the line
    Clock::time_point nextTick;
    uint16_t dataHandle = 0;
    uint64_t bytesSent = 0;      // by the registration (DATA_B3_REQ)
    uint64_t bytesDelivered = 0; // to the registration (DATA_B3_IND)
    // The registration's sound ran out: a block came only after the line had
    // played every earlier one (the far end heard a gap of silence).
    Clock::time_point lineFreeAt{}; // when the last block sent is played
    int underruns = 0;
};

struct Call {
    int id = 0;
    Leg* caller = nullptr;     // the registration that placed it, or none (far end)
    std::vector<Leg*> callees; // registrations offered the call
    Leg* answered = nullptr;   // the callee that took it
    bool external = false;     // the other end is simulated
    std::string from, to;
    int cip = 16;
    std::string state = "offered"; // offered, alerting, connected, b3, cleared
    int reason = 0;                // the reason the call ended with
    std::deque<uint8_t> farAudio;  // what the simulated far end says
    bool recording = false;
    std::string recordFile;
    std::vector<uint8_t> recorded; // what the registration said to the far end
};

struct Behaviour {
    std::string mode = "answer"; // answer, busy, reject, noanswer
    int delayMs = 100;
};

class Exchange {
public:
    Exchange();
    ~Exchange();
    bool Listen(const std::string& address, int port, std::string& error);
    int Port() const { return port_; }
    bool ListenControl(const std::string& path, std::string& error);
    void SetVerbose(bool v) { verbose_ = v; }
    // Puts the send time (CLOCK_MONOTONIC, ns) into the first 8 bytes of every
    // data block it delivers, so that a benchmark can measure delays.
    void SetStamp(bool v) { stamp_ = v; }
    // How long the far end of an incoming call waits for the answer once the
    // registration alerted it (default 3 minutes); then it gives up with cause
    // "no answer from user (user alerted)".
    void SetAlertTime(std::chrono::milliseconds t) { alertTime_ = t; }
    // Runs until "quit" or a termination signal. Returns the number of protocol
    // violations seen.
    int Run();
    static std::string Help();

private:
    struct Control {
        int fd;
        std::string in;
        std::string out;
        bool closeAfterWrite = false;
    };
    struct Waiter {
        Control* control;
        std::function<bool()> done;
        Clock::time_point deadline;
        std::function<std::string()> answer;
    };
    struct PendingInd {
        App* app;
        uint8_t command;
        uint16_t msgNum;
        uint16_t dataHandle;
        Clock::time_point sent;
        Leg* leg; // the call leg it was sent on
    };
    // A CONNECT_IND whose call was cleared while it rang: it owes no answer,
    // but an answer that crossed the clearing is no fault either.
    struct Settled {
        App* app;
        uint16_t msgNum;
        Clock::time_point at;
    };

    int listenFd_ = -1;
    int controlFd_ = -1;
    int port_ = 0;
    std::string controlPath_;
    bool verbose_ = false;
    bool stamp_ = false;
    bool quit_ = false;
    std::vector<std::unique_ptr<App>> apps_;
    std::vector<std::unique_ptr<Call>> calls_;
    std::vector<std::unique_ptr<Leg>> legs_;
    std::vector<std::unique_ptr<Control>> controls_;
    std::vector<Waiter> waiters_;
    std::vector<PendingInd> pending_;
    std::vector<Settled> settled_;
    std::chrono::milliseconds alertTime_ = std::chrono::minutes(3);
    std::vector<std::string> violations_;
    std::map<std::string, Behaviour> behaviours_;
    struct Timer {
        Clock::time_point at;
        std::function<void()> fn;
    };
    std::vector<Timer> timers_;
    bool silent_ = false; // "silence" without a number: no connection is answered
    int nextReg_ = 1;
    int confDelayMs_ = 0;
    int failConnectInfo_ = 0;
    int nextAppIndex_ = 1;
    int nextCallId_ = 1;
    int nextLegId_ = 1;
    uint32_t nextPlci_ = 1;
    uint32_t nextNcci_ = 1;

    // connections
    void Accept();
    static void QuickAck(int fd);
    void ReadApp(App& a);
    void HandleFrame(App& a, const uint8_t* f, std::size_t n);
    void HandleRemoteCommand(App& a, const uint8_t* f, std::size_t n);
    void SendFrame(App& a, const std::vector<uint8_t>& body);
    void Flush(App& a);
    void DropApp(App& a, const char* why);
    bool IsSilent(const App& a) const;

    // CAPI
    void HandleMessage(App& a, const uint8_t* m, std::size_t n);
    void SendConf(App& a, const uint8_t* req, uint32_t address, uint16_t info, const std::vector<uint8_t>& extra = {});
    // claimedLength, when not 0, goes into the message's length field in place
    // of its real length (the frame still carries only the real bytes).
    void SendInd(Leg& l, uint8_t command, uint32_t address, const std::vector<uint8_t>& params,
                 const uint8_t* data = nullptr, uint16_t dataLength = 0, uint16_t dataHandle = 0,
                 uint16_t claimedLength = 0);
    void Violation(const std::string& text);

    Leg* LegByPlci(App& a, uint32_t plci);
    Leg* LegByNcci(App& a, uint32_t ncci);
    Leg* NewLeg(App& a, Call& c, bool incoming);
    Call* NewCall();
    Leg* Peer(Leg& l);

    void OfferTo(Call& c, const std::string& calledNumber, const std::string& callingNumber);
    void OnAnswer(Leg& callee);
    // The first answer to an offer (alert or CONNECT_RESP): its time is kept.
    static void NoteOfferAnswered(Leg& l);
    void ConnectB3Active(Leg& l);
    void ClearLeg(Leg& l, int reason, bool b3First = true);
    // The ringing leg's CONNECT_IND owes no answer any more.
    void SettleOffer(Leg& l);
    // The network's timers of offered and alerted calls (part of Tick).
    void RingTimers(Clock::time_point now);
    void ClearCall(Call& c, int reason);
    void MaybeEndCall(Call& c);
    void FinishCall(Call& c, int reason);
    void After(int ms, std::function<void()> fn);

    // line
    void Tick(Clock::time_point now);
    Clock::time_point NextDue();

    // control
    void AcceptControl();
    void ReadControl(Control& c);
    std::string Execute(Control& c, const std::string& line, bool& deferred);
    Call* FindCall(const std::string& id);
    std::string CallInfo(const Call& c) const;
    std::string Quieten(const std::string& cmd, const std::string& reg);
};

} // namespace isdnsim

#endif
