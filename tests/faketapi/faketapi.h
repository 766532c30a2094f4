// A TAPI provider for tests, on the simulated telephone's protocol.
//
// - Lines: by default one line with the telephone provider's extension id;
//   `devices` lists the extension id of each line.
// - Requests (lineDevSpecific, lineDrop, lineAnswer, lineMakeCall) return a
//   request id; its LINE_REPLY is queued at once (Reply::Queued), never
//   (None), held until releaseLate() (Late), or carries another id (OtherId).
// - lineDevSpecific commands: 1 feeds the text to the telephone and sends its
//   reply lines back; 7 asks the telephone for its configuration and 6 for
//   its phonebook, and sends the lines back; 3, 4, 9 are only answered. Output travels as
//   LINE_DEVSPECIFIC through the in-queue "vesk_shm.app" (dwParam1 6) or as
//   global atoms of at most 255 bytes (dwParam1 5 or 7).
// - Call scripts: callState, callInfo, newCall queue the messages; call
//   information comes from `callInfos`.
// - Messages go through the callback lineInitialize was given, from the
//   calling thread or, with `fromThread`, from the provider's own thread in
//   the order they were made.
//
// Thread: the TapiLineApi calls and the settings on the test's thread.
#pragma once

#include <tapi/tapilineapi.h>

#include <phonesim_core.h>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace faketapi {

class FakeTapi : public tapi::TapiLineApi {
public:
    explicit FakeTapi(int model = 1);
    ~FakeTapi() override;

    enum class Reply { Queued, None, Late, OtherId };
    enum class Output { InQueue, Atom5, Atom7 };

    // --- Settings ---------------------------------------------------------------
    std::vector<tapi::LineExtensionId> devices{tapi::kLumafonExtensionId};
    std::string lineName = "Lumafon Line";
    std::int32_t initResult = 0;
    std::int32_t openResult = 0;
    std::int32_t configDialogResult = 0;
    Reply reply = Reply::Queued;
    std::int32_t replyResult = 0;
    Output output = Output::InQueue;
    bool fromThread = false;
    // lineDrop / lineAnswer: refused with NOTOWNER this many times (-1: for
    // ever); then answered with a NOTOWNER reply this many times (-1: ever).
    int notOwnerAtOnce = 0;
    int notOwnerReplies = 0;
    std::int32_t privilegeResult = 0;
    std::map<std::uint32_t, tapi::LineCallInfo> callInfos;
    phonesim::Core core;

    // --- What happened ------------------------------------------------------------
    std::vector<std::string> apiCalls;             // function names in call order
    std::vector<std::vector<std::uint8_t>> blocks; // lineDevSpecific blocks
    int count(const std::string& function) const;
    std::uint32_t openLineHandle() const { return hLine_; }
    std::int32_t lastRequestId() const { return nextId_ - 1; }

    // --- Scripts ------------------------------------------------------------------
    void callState(std::uint32_t hCall, std::uint32_t state, std::uint32_t mode);
    void callInfo(std::uint32_t hCall, std::uint32_t infoState);
    void newCall(std::uint32_t hCall);
    void message(std::uint32_t device, std::uint32_t msg, std::uintptr_t p1, std::uintptr_t p2, std::uintptr_t p3);
    // The telephone's output as device-specific events.
    void deliver(const std::string& text);
    // Queues the replies held back (Reply::Late).
    void releaseLate();
    // Waits until the provider's thread has queued everything handed to it.
    void flush();

    // --- TapiLineApi ----------------------------------------------------------------
    std::int32_t lineInitialize(std::uint32_t& hLineApp, tapi::LineCallback callback, const std::string& appName,
                                std::uint32_t& numDevs) override;
    std::int32_t lineShutdown(std::uint32_t hLineApp) override;
    std::int32_t lineNegotiateAPIVersion(std::uint32_t hLineApp, std::uint32_t device, std::uint32_t low,
                                         std::uint32_t high, std::uint32_t& apiVersion,
                                         tapi::LineExtensionId& extensionId) override;
    std::int32_t lineNegotiateExtVersion(std::uint32_t hLineApp, std::uint32_t device, std::uint32_t apiVersion,
                                         std::uint32_t low, std::uint32_t high, std::uint32_t& extVersion) override;
    std::int32_t lineGetDevCaps(std::uint32_t hLineApp, std::uint32_t device, std::uint32_t apiVersion,
                                std::uint32_t extVersion, tapi::LineDevCaps& caps) override;
    std::int32_t lineOpen(std::uint32_t hLineApp, std::uint32_t device, std::uint32_t& hLine, std::uint32_t apiVersion,
                          std::uint32_t extVersion, std::uintptr_t instance, std::uint32_t privileges,
                          std::uint32_t mediaModes) override;
    std::int32_t lineSetStatusMessages(std::uint32_t hLine, std::uint32_t lineStates,
                                       std::uint32_t addressStates) override;
    std::int32_t lineGetLineDevStatus(std::uint32_t hLine) override;
    std::int32_t lineClose(std::uint32_t hLine) override;
    std::int32_t lineDevSpecific(std::uint32_t hLine, std::uint32_t addressId, std::uint32_t hCall,
                                 const std::uint8_t* block, std::uint32_t size) override;
    std::int32_t lineConfigDialog(std::uint32_t device, void* owner, const std::string& deviceClass) override;
    std::int32_t lineTranslateDialog(std::uint32_t hLineApp, std::uint32_t device, std::uint32_t apiVersion,
                                     void* owner, const std::string& address) override;
    std::int32_t lineGetDevConfig(std::uint32_t device, std::vector<std::uint8_t>& config,
                                  const std::string& deviceClass) override;
    std::int32_t lineMakeCall(std::uint32_t hLine, std::uint32_t& hCall, const std::string& address,
                              std::uint32_t countryCode, const tapi::LineCallParams* params) override;
    std::int32_t lineDrop(std::uint32_t hCall) override;
    std::int32_t lineAnswer(std::uint32_t hCall) override;
    std::int32_t lineSetCallPrivilege(std::uint32_t hCall, std::uint32_t privilege) override;
    std::int32_t lineDeallocateCall(std::uint32_t hCall) override;
    std::int32_t lineGetCallInfo(std::uint32_t hCall, tapi::LineCallInfo& info) override;
    std::int32_t lineGetCallStatus(std::uint32_t hCall, tapi::LineCallStatus& status) override;

    static constexpr std::uint32_t kLineApp = 0x100;
    static constexpr std::uint32_t kLine = 0x200;

private:
    struct Msg {
        std::uint32_t device, msg;
        std::uintptr_t p1, p2, p3;
    };
    std::int32_t newRequest(std::int32_t result);
    // A call request (drop, answer) as the not-owner knobs have it answered:
    // refused at once, refused by a later reply, or the usual reply.
    std::int32_t callRequest();
    void queueReply(std::int32_t id, std::int32_t result);
    void feed(const std::string& bytes);
    void worker();

    tapi::LineCallback callback_ = nullptr;
    std::uint32_t hLineApp_ = 0;
    std::uint32_t hLine_ = 0;
    std::int32_t nextId_ = 1;
    std::vector<Msg> late_;

    std::mutex lock_;
    std::condition_variable wake_, idle_;
    std::deque<Msg> pending_;
    bool busy_ = false;
    bool stop_ = false;
    std::thread thread_;
};

} // namespace faketapi
