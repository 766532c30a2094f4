// The line of the telephone's TAPI service provider and its calls.
//
// - clsLineClass: the one line: device search, open and close, log-in and
//   log-out with the provider, the device-specific requests that carry the
//   telephone's command lines and ask for the phonebook and configuration,
//   the provider's dialogs, hang-up and answer of its calls.
// - clsCall: one TAPI call; turns call states and call information into the
//   program's CallState and CurrentCall, writes the call record once when
//   the call ends (and only when it had been active), drops and answers.
// - colCalls: the line's calls in a plain positional list (1-based).
//
// Calls are shared: a call removed from the list lives on while an operation
// still holds it; its TAPI handle is deallocated when the last holder lets go.
// Every TAPI failure goes to "debug.txt" and back to the caller.
//
// Thread: user-interface thread. The request waits run the event loop.
#pragma once

#include <tapi/tapilineapi.h>

#include <QString>

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

class QObject;

namespace mirla::phonelink {

class modTAPI;

// The block lineDevSpecific carries to the provider (little-endian):
// bytes 0-3 the command, 4-15 zero, 16-1015 text (command 1 only).
struct DevSpecificRequest {
    static constexpr std::uint32_t kSize = 1016;
    static constexpr std::uint32_t kTextAt = 16;
    static constexpr std::uint32_t kTextSize = 1000;
    enum Command : std::uint32_t {
        kSendLine = 1,
        kLogIn = 3,
        kLogOut = 4,
        kPhoneBook = 6,
        kKonfig = 7,
        kTransferEnd = 9,
    };

    std::array<std::uint8_t, kSize> bytes{};

    void setCommand(std::uint32_t command);
    std::uint32_t command() const;
};

class clsCall {
public:
    explicit clsCall(modTAPI& tapi);
    ~clsCall(); // deallocates the TAPI handle
    clsCall(const clsCall&) = delete;
    clsCall& operator=(const clsCall&) = delete;

    QString Key;
    std::uint32_t hCall = 0;
    std::int32_t CallRequestID = 0;
    QString strPartnerRufnummer;
    QString strMSN;
    std::int16_t intState = 0;
    std::int16_t intOrgination = 0; // 1 incoming, 2 outgoing, 0 unknown
    QString strGebühren;

    void TranslateState(std::uint32_t dwCallState, std::uint32_t dwCallStateMode);
    std::int32_t GetStatus();
    std::int32_t GetInfo(std::uint32_t dwCallInfoState);
    // 0, or -1 when TAPI refused.
    std::int32_t DeallocateCall();
    // 0 success, -1 failed reply or timeout, else the TAPI error; the
    // owner privilege is taken at most kMaxPrivilegeChanges times a request.
    std::int32_t DropCall();
    std::int32_t AnswerCall();
    std::int32_t ShowState(std::int32_t flags);

    bool logged() const { return Logged; }
    bool seenActive() const { return SeenActive; }

    static constexpr int kMaxPrivilegeChanges = 3;
    // A call-information text holds at most this many bytes.
    static constexpr int kMaxInfoText = 50;

private:
    std::int32_t dropOrAnswer(bool drop);
    void endOfCall();
    void becomeActive();

    modTAPI& tapi_;
    bool Logged = false;
    bool SeenActive = false;
};

class colCalls {
public:
    explicit colCalls(modTAPI& tapi) : tapi_(tapi) { }

    std::shared_ptr<clsCall> Add(std::uint32_t mhCall);
    std::shared_ptr<clsCall> CallByHandle(std::uint32_t hCall) const;
    // 1-based; null outside 1..Count.
    std::shared_ptr<clsCall> Item(int iIndexKey) const;
    int Count() const { return static_cast<int>(calls_.size()); }
    // Removes the first call with the same Key; nothing when none has it.
    void Remove(const std::shared_ptr<clsCall>& XclsRemoveCall);

private:
    modTAPI& tapi_;
    std::vector<std::shared_ptr<clsCall>> calls_;
};

class clsLineClass {
public:
    explicit clsLineClass(modTAPI& tapi);
    clsLineClass(const clsLineClass&) = delete;
    clsLineClass& operator=(const clsLineClass&) = delete;

    std::uint32_t hLine = 0;
    std::uint32_t dwDeviceID = 0;
    std::uint32_t dwValidDevice = 0;
    std::uint32_t dwAPIVersion = 0;
    std::uint32_t dwExtAPIVersion = 0;
    QString strName;
    std::uint32_t dwNumMaxCalls = 0;
    std::uint32_t dwNumMaxAdresses = 0;
    std::uint32_t dwLineProps = 0;
    std::uint32_t dwPhoneProps = 0;
    std::uint32_t dwLineCallPrivilege = 0;
    std::uint32_t dwMediaMode = 0;

    colCalls& calls();
    void setCalls(std::unique_ptr<colCalls> calls) { calls_ = std::move(calls); }

    // 0 when the device is the provider's line, -1 otherwise.
    std::int32_t Negotiate(std::uint32_t dwTmpDeviceID);
    std::int32_t OpenLine();
    // 0, or -1 when lineClose failed.
    std::int32_t CloseLine();
    std::int32_t GetNewCalls() { return 0; }
    void Me_SetDefaults();
    std::int32_t MakeCall(const QString& number, std::int32_t lMSN, const QString& strNumNoMacro);
    // A message of more than 997 characters is not sent.
    void AppDATASend(const QString& strMessage);
    std::int32_t GetPhoneBook();
    std::int32_t GetKonfig();
    std::int32_t GetKonfigPhonebookEnd();
    std::int32_t AppLogIn();
    std::int32_t AppLogOut();
    std::int32_t ShowLineConfigDialog(QObject* owner);
    std::int32_t ShowTranslateDialog(const QString& number, QObject* owner);
    std::int32_t GetlineDevConfig();
    std::int32_t HangupCalls();
    std::int32_t AnswerCall();
    std::int32_t HandleCallState(std::uint32_t dwDevice, std::uint32_t dwCallState, std::uint32_t dwCallStateDetail,
                                 std::uint32_t dwCallPrivilege);

    // The block of the last command line sent (tests look at its bytes).
    const DevSpecificRequest& sendBlock() const { return sendBlock_; }

private:
    std::int32_t GetDevCaps();
    std::int32_t request(std::uint32_t command);
    std::int32_t logInOut(std::uint32_t command, const QString& what);

    modTAPI& tapi_;
    std::unique_ptr<colCalls> calls_;
    DevSpecificRequest sendBlock_;
    std::vector<std::uint8_t> devConfig_;
};

} // namespace mirla::phonelink
