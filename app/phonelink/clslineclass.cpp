/*
 * Wraps one telephony line and the calls on it. clsLineClass negotiates versions with a device,
 * opens and closes the line, and sends device-specific command blocks; colCalls keeps one clsCall
 * per call handle. Call-state and call-info events reach a clsCall through HandleCallState,
 * GetStatus and GetInfo, which turn them into a state number, a direction, a partner number, an
 * MSN letter and a charge. Nothing is posted to the call engine until the call is first seen
 * active; after that, each change is posted as a copy of the values at that moment. Asynchronous
 * requests return a request id that TAPI_WaitForLINE_REPLY turns into a result, and OpenLine
 * relies on Negotiate having set the device and versions first.
 */
#include "clslineclass.h"

#include "modtapi.h"
#include "modtapiconst.h"

#include <calls/callengine.h>
#include <calls/currentcall.h>
#include <calls/modcti.h>
#include <common/auxiliary.h>
#include <common/codec.h>
#include <common/numbers.h>
#include <tapi/lineerr.h>

#include <QObject>

#include <algorithm>
#include <cstring>

namespace mirla::phonelink {

namespace {

QString name(std::int32_t code) { return modTAPIConst::TapiErrorText(code); }

void log(const QString& text) { modTAPI::TapiLog(text); }

// A text of the call information: at most 50 bytes, cut at the first NUL,
// blanks trimmed at both ends.
QString infoText(const std::string& bytes)
{
    // The limit comes first, so a NUL past kMaxInfoText bytes is never found. Only the plain blank
    // is trimmed; tabs and other whitespace stay.
    std::string_view v(bytes.data(), std::min<std::size_t>(bytes.size(), clsCall::kMaxInfoText));
    if (const auto nul = v.find('\0'); nul != std::string_view::npos)
        v = v.substr(0, nul);
    while (!v.empty() && v.front() == ' ')
        v.remove_prefix(1);
    while (!v.empty() && v.back() == ' ')
        v.remove_suffix(1);
    return mirla::codec::fromAnsi(QByteArrayView(v.data(), qsizetype(v.size())));
}

// The letter by which the telephone names the MSN row of an address.
QString msnLetter(std::uint32_t addressId)
{
    // Address ids 0 to 25 map to letters, for example 2 gives "C"; 26 and above give an empty
    // string, so no MSN is shown.
    return addressId < 26 ? QString(QChar(char16_t(u'A' + addressId))) : QString();
}

constexpr std::uint32_t kCallPrivilegeOwner = 4;
// Bits of the dwCallInfoState mask that GetInfo tests to decide which fields of the call
// information changed.
constexpr std::uint32_t kInfoCallerId = 0x00008000;
constexpr std::uint32_t kInfoCalledId = 0x00010000;
constexpr std::uint32_t kInfoDisplay = 0x00100000;

} // namespace

// --- DevSpecificRequest ----------------------------------------------------------

void DevSpecificRequest::setCommand(std::uint32_t command)
{
    // Stores the command little-endian in the first four bytes, for example 0x01020304 as 04 03 02
    // 01; command() reassembles it in the same order.
    for (int i = 0; i < 4; ++i)
        bytes[std::size_t(i)] = static_cast<std::uint8_t>(command >> (8 * i));
}

std::uint32_t DevSpecificRequest::command() const
{
    return std::uint32_t(bytes[0]) | std::uint32_t(bytes[1]) << 8 | std::uint32_t(bytes[2]) << 16 |
        std::uint32_t(bytes[3]) << 24;
}

// --- clsCall ---------------------------------------------------------------------

clsCall::clsCall(modTAPI& tapi) : tapi_(tapi) { log(QStringLiteral("clsCall::Class_Initialize : ")); }

clsCall::~clsCall()
{
    // The handle is released here so a call object that goes away while its handle is still open
    // does not leave it allocated with the provider.
    try {
        DeallocateCall();
    } catch (...) {
        // A provider failing at the end of a call must not end the program.
    }
}

void clsCall::becomeActive()
{
    // Runs once per call; the later states that call this again change nothing here.
    if (SeenActive)
        return;
    // Set before ShowState below, because ShowState does nothing while SeenActive is false.
    SeenActive = true;
    // A new call starts from an empty display: otherwise a call without
    // caller id or charge would be shown, acted on and logged with the
    // previous call's number and charge.
    mirla::calls::engine::Post([] { ::Zadad30::ResetCallInfo(); });
    // Flag bits follow ShowState: 2 number, 4 MSN, 16 charge. For example, a known number and
    // charge give 2|16 = 18, so only those two fields are sent to the engine.
    std::int32_t known = 0;
    if (!strPartnerRufnummer.isEmpty())
        known |= 2;
    if (!strMSN.isEmpty())
        known |= 4;
    if (!strGebühren.isEmpty())
        known |= 16;
    if (known != 0)
        ShowState(known);
}

void clsCall::endOfCall()
{
    // Logged keeps the record from being saved twice when DISCONNECTED is followed by IDLE. A call
    // never seen active saves nothing.
    if (!Logged && SeenActive) {
        mirla::calls::engine::Post([] { ::Zadad30::SaveCallRecord(); });
        // State 0 is set before ShowState(1), so the engine sees the call ended and the link is no
        // longer marked busy.
        intState = 0;
        ShowState(1);
        Logged = true;
    }
    // Reset even when nothing was logged, so HangupCalls and AnswerCall skip this call afterwards.
    intState = 0;
}

void clsCall::TranslateState(std::uint32_t dwCallState, std::uint32_t dwCallStateMode)
{
    switch (dwCallState) {
    // intOrgination 1 marks a call offered to us and 2 one we placed. The state numbers chosen
    // here are what the engine receives. 134 is also what AnswerCall looks for.
    case 1:     // IDLE
    case 16384: // DISCONNECTED
        endOfCall();
        break;
    case 2: // OFFERING
        becomeActive();
        intOrgination = 1;
        // Only mode 1 makes an offered call answerable; other modes leave intState as it was.
        if (dwCallStateMode == 1)
            intState = 134;
        ShowState(1);
        break;
    case 4: // ACCEPTED
        becomeActive();
        break;
    case 8: // DIALTONE
        becomeActive();
        intOrgination = 2;
        ShowState(1);
        break;
    case 16: // DIALING
        becomeActive();
        intOrgination = 2;
        intState = 6;
        ShowState(1);
        break;
    case 64: // BUSY
        becomeActive();
        intOrgination = 2;
        intState = 5;
        ShowState(1);
        break;
    case 256: // CONNECTED
        becomeActive();
        // With no direction known yet, intState is left unchanged.
        if (intOrgination == 1)
            intState = 144;
        else if (intOrgination == 2)
            intState = 16;
        ShowState(1);
        break;
    case 512: // PROCEEDING
        becomeActive();
        if (intOrgination == 1)
            intState = 134;
        else if (intOrgination == 2)
            intState = 6;
        ShowState(1);
        break;
    default:
        break;
    }
}

std::int32_t clsCall::GetStatus()
{
    // A call without a handle is treated as nothing to query and reports success.
    if (hCall == 0)
        return 0;
    tapi::LineCallStatus status;
    // A provider error is returned as is, and the state is left untouched.
    const std::int32_t r = tapi_.api().lineGetCallStatus(hCall, status);
    if (r != 0)
        return r;
    TranslateState(status.callState, status.callStateMode);
    return 0;
}

std::int32_t clsCall::GetInfo(std::uint32_t dwCallInfoState)
{
    if (hCall == 0)
        return 0;
    tapi::LineCallInfo info;
    const std::int32_t r = tapi_.api().lineGetCallInfo(hCall, info);
    if (r != 0)
        return r;
    // origin 1 becomes direction 2 and any other origin becomes 1. The direction decides whether
    // the called id or the caller id is read below.
    intOrgination = info.origin == 1 ? 2 : 1;
    if (intOrgination == 2 && (dwCallInfoState & kInfoCalledId) != 0) {
        strPartnerRufnummer = Num_module::PbxOutgoing(infoText(info.calledId), 0);
        strMSN = msnLetter(info.addressId);
        // 6 is 2|4: the number and the MSN are both sent.
        ShowState(6);
    }
    if (intOrgination == 1 && (dwCallInfoState & kInfoCallerId) != 0) {
        strPartnerRufnummer = Num_module::PbxIncoming(infoText(info.callerId), 0);
        strMSN = msnLetter(info.addressId);
        ShowState(6);
    }
    if ((dwCallInfoState & kInfoDisplay) != 0) {
        strGebühren = infoText(info.display);
        // The display text is kept raw; ShowState formats it as a charge on the engine side.
        ShowState(16);
    }
    return 0;
}

std::int32_t clsCall::DeallocateCall()
{
    // A second call after a release does nothing, because the handle is cleared below.
    if (hCall == 0)
        return 0;
    const std::int32_t r = tapi_.api().lineDeallocateCall(hCall);
    log(QStringLiteral("clsCall::lineDeallocateCall : ") + name(r));
    // The handle is cleared even when the provider reports an error, so the call is never released
    // twice. Any error is returned as -1.
    hCall = 0;
    return r != 0 ? -1 : 0;
}

std::int32_t clsCall::dropOrAnswer(bool drop)
{
    if (hCall == 0)
        return tapi::LINEERR_CALLUNAVAIL;
    const QString what = drop ? QStringLiteral("clsCall::DropCall") : QStringLiteral("clsCall::AnswerCall");
    // One counter covers both the synchronous and the asynchronous not-owner cases within this
    // request, so together they are bounded by kMaxPrivilegeChanges.
    int changes = 0;
    // A provider that keeps saying we are not the owner is asked a bounded
    // number of times; then the request fails.
    auto takeOwnership = [&](std::int32_t& failure) {
        if (changes >= kMaxPrivilegeChanges) {
            log(what + QStringLiteral(" : owner privilege refused after ") + QString::number(changes) +
                QStringLiteral(" changes"));
            return false;
        }
        ++changes;
        failure = tapi_.api().lineSetCallPrivilege(hCall, kCallPrivilegeOwner);
        if (failure != 0) {
            log(what + QStringLiteral(" :lineSetCallPrivilege") + name(failure));
            return false;
        }
        return true;
    };
    for (;;) {
        const std::int32_t r = drop ? tapi_.api().lineDrop(hCall) : tapi_.api().lineAnswer(hCall);
        // A negative result is a synchronous error. Anything else is a request id whose outcome
        // arrives later as a LINE_REPLY.
        if (r < 0) {
            log(what + QStringLiteral(" : ") + name(r));
            if (r != tapi::LINEERR_NOTOWNER)
                return r;
            std::int32_t failure = 0;
            if (!takeOwnership(failure))
                return failure != 0 ? failure : r;
            // After taking ownership, the same drop or answer is sent again.
            continue;
        }
        const std::int32_t reply = tapi_.TAPI_WaitForLINE_REPLY(r);
        if (reply == tapi::LINEERR_NOTOWNER) {
            std::int32_t failure = 0;
            if (!takeOwnership(failure))
                return failure != 0 ? 0 : -1;
            continue;
        }
        // Any other reply error is reduced to -1.
        return reply == 0 ? 0 : -1;
    }
}

std::int32_t clsCall::DropCall() { return dropOrAnswer(true); }
std::int32_t clsCall::AnswerCall() { return dropOrAnswer(false); }

std::int32_t clsCall::ShowState(std::int32_t flags)
{
    // Updates are held back until becomeActive has run, so a call that never got past setup shows
    // nothing.
    if (!SeenActive)
        return 0;
    // The call is the engine's: the line's values go to it.
    mirla::calls::engine::Post([flags, number = strPartnerRufnummer, msn = strMSN, state = intState,
                                charge = strGebühren, direction = intOrgination] {
        // The lambda captured copies, so the engine sees the values from when ShowState was
        // called, even if the line changes them before the post runs.
        auto& call = mirla::calls::CurrentCall();
        if (flags & 2)
            call.Number = number;
        if (flags & 4)
            call.MSN = msn;
        if (flags & 1) {
            call.CallState = static_cast<std::int16_t>(state);
            // Offers over the card are refused while the line has a call.
            modCti::SetLinkCallUp(state != 0);
        }
        if (flags & 16)
            call.Charge = ::Zadad30::FormatCharge(charge);
        // Direction is sent with every update, whichever flags are set.
        call.Direction = static_cast<std::int16_t>(direction);
        ::Zadad30::ShowCallState(static_cast<std::int16_t>(flags));
    });
    return 0;
}

// --- colCalls --------------------------------------------------------------------

std::shared_ptr<clsCall> colCalls::Add(std::uint32_t mhCall)
{
    // Duplicates are not checked here. MakeCall looks up the handle first, so it adds a call only
    // once.
    auto call = std::make_shared<clsCall>(tapi_);
    call->hCall = mhCall;
    // The key is "#" followed by the handle, for example handle 42 gives "#42". Remove matches on
    // this key.
    call->Key = QLatin1Char('#') + QString::number(mhCall);
    calls_.push_back(call);
    return call;
}

std::shared_ptr<clsCall> colCalls::CallByHandle(std::uint32_t hCall) const
{
    // Returns the first call with this handle, or nullptr when no call has it.
    for (const auto& call : calls_)
        if (call->hCall == hCall)
            return call;
    return nullptr;
}

std::shared_ptr<clsCall> colCalls::Item(int iIndexKey) const
{
    // Indexes are 1-based; 0 or anything past Count gives nullptr instead of failing.
    if (iIndexKey < 1 || iIndexKey > Count())
        return nullptr;
    return calls_[std::size_t(iIndexKey - 1)];
}

void colCalls::Remove(const std::shared_ptr<clsCall>& XclsRemoveCall)
{
    if (!XclsRemoveCall)
        return;
    const auto it =
        std::find_if(calls_.begin(), calls_.end(), [&](const auto& call) { return call->Key == XclsRemoveCall->Key; });
    // Only the first call with a matching key is removed.
    if (it != calls_.end())
        calls_.erase(it);
}

// --- clsLineClass ----------------------------------------------------------------

clsLineClass::clsLineClass(modTAPI& tapi) : tapi_(tapi), calls_(std::make_unique<colCalls>(tapi)) { Me_SetDefaults(); }

colCalls& clsLineClass::calls()
{
    // Recreates an empty collection if it is missing, so callers can always use the returned
    // reference.
    if (!calls_)
        calls_ = std::make_unique<colCalls>(tapi_);
    return *calls_;
}

void clsLineClass::Me_SetDefaults()
{
    // Clears the device, so OpenLine is not used before Negotiate sets one, and restores the
    // versions and masks used for negotiating and opening.
    dwDeviceID = 0;
    dwValidDevice = 0;
    dwPhoneProps = 0;
    dwAPIVersion = 0x00010004;
    dwExtAPIVersion = 0x00020000;
    dwLineCallPrivilege = 6;
    dwMediaMode = 4;
    dwLineProps = 31;
}

std::int32_t clsLineClass::Negotiate(std::uint32_t dwTmpDeviceID)
{
    tapi::LineExtensionId extension;
    // The low and high API versions are equal, so only that one version is accepted. The extension
    // check below then accepts only devices reporting kLumafonExtensionId.
    std::int32_t r = tapi_.api().lineNegotiateAPIVersion(tapi_.hLineApp, dwTmpDeviceID, 0x00010004, 0x00010004,
                                                         dwAPIVersion, extension);
    log(QStringLiteral("lineNegotiateAPIVersion ") + name(r));
    if (r == 0 && extension == tapi::kLumafonExtensionId) {
        r = tapi_.api().lineNegotiateExtVersion(tapi_.hLineApp, dwTmpDeviceID, dwAPIVersion, 0x00020000, 0x00020000,
                                                dwExtAPIVersion);
        log(QStringLiteral("lineNegotiateExtVersion ") + name(r));
        if (r == 0) {
            dwDeviceID = dwTmpDeviceID;
            // Marked valid before GetDevCaps, which clears it again if reading the capabilities
            // fails.
            dwValidDevice = 1;
            r = GetDevCaps();
            if (r == 0)
                return 0;
            log(QStringLiteral("GetDevCaps ") + name(r));
        }
    }
    // Every failed path ends here: the device is forgotten and the result is -1, whatever the
    // provider error was.
    dwDeviceID = 0;
    dwValidDevice = 0;
    return -1;
}

std::int32_t clsLineClass::GetDevCaps()
{
    tapi::LineDevCaps caps;
    const std::int32_t r = tapi_.api().lineGetDevCaps(tapi_.hLineApp, dwDeviceID, dwAPIVersion, dwExtAPIVersion, caps);
    if (r != 0) {
        dwValidDevice = 0;
        return r;
    }
    dwValidDevice = 1;
    const QByteArray bytes(caps.lineName.data(), qsizetype(caps.lineName.size()));
    // The line name is read from the raw capability bytes, starting at position 1 and covering
    // their full length.
    strName = modTAPI::TapiGetString(bytes, 1, int(bytes.size()));
    return 0;
}

std::int32_t clsLineClass::OpenLine()
{
    std::int32_t r = tapi_.api().lineOpen(tapi_.hLineApp, dwDeviceID, hLine, dwAPIVersion, dwExtAPIVersion, 0,
                                          dwLineCallPrivilege, dwMediaMode);
    if (r != 0) {
        log(QStringLiteral("OpenLine: ") + name(r));
        return r;
    }
    // A failure to set status messages is only logged; the line stays open.
    r = tapi_.api().lineSetStatusMessages(hLine, dwLineProps, dwPhoneProps);
    if (r != 0)
        log(name(r));
    r = tapi_.api().lineGetLineDevStatus(hLine);
    // If the device status cannot be read, the line is closed again and the provider error is
    // returned.
    if (r != 0) {
        CloseLine();
        return r;
    }
    // Once the device status is read, the open is reported as 0, whatever the log-in returns.
    AppLogIn();
    return 0;
}

std::int32_t clsLineClass::CloseLine()
{
    // Logs out before closing, while the line handle is still valid. The handle is cleared
    // whatever lineClose returns.
    AppLogOut();
    const std::int32_t r = tapi_.api().lineClose(hLine);
    hLine = 0;
    return r != 0 ? -1 : 0;
}

std::int32_t clsLineClass::request(std::uint32_t command)
{
    DevSpecificRequest block;
    block.setCommand(command);
    // Returns the provider's request id, or a negative error. Callers wait for the reply
    // themselves.
    return tapi_.api().lineDevSpecific(hLine, 0, 0, block.bytes.data(), DevSpecificRequest::kSize);
}

std::int32_t clsLineClass::logInOut(std::uint32_t command, const QString& what)
{
    const std::int32_t r = request(command);
    log(what + QStringLiteral(" : ") + name(r));
    if (r < 0)
        return r;
    // A synchronous error is passed through as is; an error in the asynchronous reply becomes -1.
    return tapi_.TAPI_WaitForLINE_REPLY(r) == 0 ? 0 : -1;
}

std::int32_t clsLineClass::AppLogIn() { return logInOut(DevSpecificRequest::kLogIn, QStringLiteral("AppLogIn")); }
std::int32_t clsLineClass::AppLogOut() { return logInOut(DevSpecificRequest::kLogOut, QStringLiteral("AppLogOut")); }

void clsLineClass::AppDATASend(const QString& strMessage)
{
    // An appended NUL terminates the text, so "Hi" becomes 3 bytes.
    const QByteArray text = mirla::codec::toAnsi(strMessage + QChar(0));
    // The text, its NUL and two more NULs must fit the text area.
    if (text.size() + 2 > qsizetype(DevSpecificRequest::kTextSize))
        return;
    // The block is a member, so bytes past the new text may hold an earlier, longer message. The
    // two NULs after the text terminate it. Texts too long for the area are dropped silently.
    sendBlock_.setCommand(DevSpecificRequest::kSendLine);
    std::memcpy(sendBlock_.bytes.data() + DevSpecificRequest::kTextAt, text.constData(), std::size_t(text.size()));
    sendBlock_.bytes[DevSpecificRequest::kTextAt + std::size_t(text.size())] = 0;
    sendBlock_.bytes[DevSpecificRequest::kTextAt + std::size_t(text.size()) + 1] = 0;
    // The result is neither checked nor waited for.
    tapi_.api().lineDevSpecific(hLine, 0, 0, sendBlock_.bytes.data(), DevSpecificRequest::kSize);
}

std::int32_t clsLineClass::GetPhoneBook()
{
    // The queue is emptied before the request, so only data that arrives for this transfer is
    // read. Both the request and the reply are only logged; the method always returns 0.
    modWinaux::QueueClear();
    const std::int32_t r = request(DevSpecificRequest::kPhoneBook);
    log(QStringLiteral("GetPhoneBook : ") + name(r));
    tapi_.TAPI_WaitForLINE_REPLY(r);
    return 0;
}

std::int32_t clsLineClass::GetKonfig()
{
    modWinaux::QueueClear();
    const std::int32_t r = request(DevSpecificRequest::kKonfig);
    log(QStringLiteral("GetPhoneBook : ") + name(r));
    tapi_.TAPI_WaitForLINE_REPLY(r);
    return 0;
}

std::int32_t clsLineClass::GetKonfigPhonebookEnd()
{
    const std::int32_t r = request(DevSpecificRequest::kTransferEnd);
    log(QStringLiteral("GetPhoneBook : ") + name(r));
    tapi_.TAPI_WaitForLINE_REPLY(r);
    // Here the queue is cleared only after the end-of-transfer reply, which discards whatever is
    // left over from the transfer.
    modWinaux::QueueClear();
    return 0;
}

std::int32_t clsLineClass::ShowLineConfigDialog(QObject* owner)
{
    const std::int32_t r = tapi_.api().lineConfigDialog(dwDeviceID, owner, std::string());
    if (r != 0)
        log(QStringLiteral("ShowLineConfigDialog ") + name(r));
    return r;
}

std::int32_t clsLineClass::ShowTranslateDialog(const QString& number, QObject* owner)
{
    const std::int32_t r = tapi_.api().lineTranslateDialog(tapi_.hLineApp, dwDeviceID, dwAPIVersion, owner,
                                                           mirla::codec::toAnsiStd(number));
    if (r != 0)
        log(name(r));
    return r;
}

std::int32_t clsLineClass::GetlineDevConfig()
{
    // Returns -1 on any provider error; the buffer then keeps whatever was in it.
    devConfig_.assign(2072, 0);
    const std::int32_t r = tapi_.api().lineGetDevConfig(dwDeviceID, devConfig_, "tapi/line");
    if (r != 0) {
        log(name(r));
        return -1;
    }
    return 0;
}

std::int32_t clsLineClass::MakeCall(const QString& number, std::int32_t lMSN, const QString& strNumNoMacro)
{
    tapi::LineCallParams params;
    params.addressMode = 1;
    // lMSN 1 selects address 0, which msnLetter names "A". lMSN 0 sends no parameters, so the
    // provider's default address is used.
    params.addressId = static_cast<std::uint32_t>(lMSN - 1);
    std::uint32_t handle = 0;
    const std::int32_t r =
        tapi_.api().lineMakeCall(hLine, handle, mirla::codec::toAnsiStd(number), 0, lMSN != 0 ? &params : nullptr);
    if (r < 0) {
        log(QStringLiteral("clsLineClass.MakeCall Failed: ") + name(r));
        return r;
    }
    if (tapi_.TAPI_WaitForLINE_REPLY(r) != 0) {
        log(QStringLiteral("MakeCall: Retval -1"));
        return -1;
    }
    // A successful reply without a handle is logged and counted as success, and no call is
    // tracked.
    if (handle == 0) {
        log(QStringLiteral("clsLineClass.MakeCall hCall invalid !!!!! "));
        return 0;
    }
    // The handle may already be known from an earlier call-state event, so the existing call is
    // reused rather than added twice.
    auto call = calls().CallByHandle(handle);
    if (!call)
        call = calls().Add(handle);
    call->hCall = handle;
    call->CallRequestID = r;
    // The partner number is strNumNoMacro, not the number that was dialled.
    call->strPartnerRufnummer = strNumNoMacro;
    call->intOrgination = 2;
    call->intState = 6;
    // -1 sets every flag bit, but this shows nothing until the call has been seen active.
    call->ShowState(-1);
    return 0;
}

std::int32_t clsLineClass::HangupCalls()
{
    if (calls().Count() == 0) {
        log(QStringLiteral("HangupCalls: mcolCalls.Count=0 FAILED!!"));
        return 0;
    }
    // The count is taken once; a call that is dropped is not removed from the collection here.
    const int count = calls().Count();
    for (int i = 1; i <= count; ++i) {
        try {
            const auto call = calls().Item(i);
            // Calls in state 0 have already ended and are skipped.
            if (call && call->intState != 0)
                call->DropCall();
        } catch (...) {
            // One call that fails does not keep the others up.
        }
    }
    return 0;
}

std::int32_t clsLineClass::AnswerCall()
{
    const int count = calls().Count();
    for (int i = 1; i <= count; ++i) {
        const auto call = calls().Item(i);
        // Only calls in state 134 are answered: calls offered in mode 1, or incoming calls that
        // are proceeding.
        if (call && call->intState == 134)
            call->AnswerCall();
    }
    return 0;
}

std::int32_t clsLineClass::HandleCallState(std::uint32_t dwDevice, std::uint32_t dwCallState,
                                           std::uint32_t dwCallStateDetail, std::uint32_t)
{
    // dwDevice is looked up as a call handle; events for unknown handles are ignored. The fourth
    // argument is not used.
    if (const auto call = calls().CallByHandle(dwDevice)) {
        call->TranslateState(dwCallState, dwCallStateDetail);
        // On IDLE the call is translated first, so endOfCall saves the record before the call
        // leaves the collection. DISCONNECTED keeps the call until IDLE arrives.
        if (dwCallState == 1)
            calls().Remove(call);
    }
    return 0;
}

} // namespace mirla::phonelink
