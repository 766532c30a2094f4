/*
 * Runs the TAPI side of the telephone link: TapiInit starts the line API through the injected
 * provider and keeps the first device that negotiates, TapiProcessMessages drains winaux's message
 * queue, and the call handlers keep the line's call collection in step with those messages. The
 * TapiTransport overrides forward to these methods or to the clsLineClass in TapiLine, and they do
 * nothing or return a fallback while that line is absent. Asynchronous replies meet through
 * PendingRequestId and ReplyResult: TAPI_WaitForLINE_REPLY sets the id and waits, and the pump
 * clears it when the matching LINE_REPLY arrives, so the pump has to run during the wait.
 */
#include "modtapi.h"

#include "linkwait.h"
#include "modtapiconst.h"
#include "zadad30.h"

#include <common/atomtable.h>
#include <common/auxiliary.h>
#include <common/codec.h>
#include <common/log.h>
#include <common/paths.h>
#include <tapi/lineerr.h>

namespace mirla::phonelink {

namespace {

// Stored into ApiVersion only when a start begins with no line application handle.
constexpr std::uint32_t kApiVersion = 0x00010004;

// The names of the line callback's messages 0..26 for the trace.
constexpr const char* kMessageNames[] = {
    "LINE_ADDRESSSTATE",  "LINE_CALLINFO",     "LINE_CALLSTATE",
    "LINE_CLOSE",         "LINE_DEVSPECIFIC",  "LINE_DEVSPECIFICFEATURE",
    "LINE_GATHERDIGITS",  "LINE_GENERATE",     "LINE_LINEDEVSTATE",
    "LINE_MONITORDIGITS", "LINE_MONITORMEDIA", "LINE_MONITORTONE",
    "LINE_REPLY",         "LINE_REQUEST",      "PHONE_BUTTON",
    "PHONE_CLOSE",        "PHONE_DEVSPECIFIC", "PHONE_REPLY",
    "PHONE_STATE",        "LINE_CREATE",       "PHONE_CREATE",
    "LINE_AGENTSPECIFIC", "LINE_AGENTSTATUS",  "LINE_APPNEWCALL",
    "LINE_PROXYREQUEST",  "LINE_REMOVE",       "PHONE_REMOVE",
};

// Keeps the low 32 bits as a signed number, so a parameter of 0xFFFFFFFF is traced as -1.
QString signedText(std::uintptr_t value) { return QString::number(static_cast<std::int32_t>(value)); }

} // namespace

modTAPI::modTAPI(tapi::TapiLineApi& api, std::function<void(const QString&)> receive)
    : api_(api), receive_(std::move(receive))
{ }

modTAPI::~modTAPI() = default;

void modTAPI::TapiLog(const QString& text) { Log_Modul::WriteLog(QStringLiteral("debug.txt"), text); }

// Example: bytes "AB\0C", start 2, size 3 reads indices 1 to 3, keeps 'B', skips the NUL and keeps
// 'C', giving "BC".
QString modTAPI::TapiGetString(const QByteArray& bytes, int start, int size)
{
    if (start < 1)
        return {};
    QByteArray out;
    // The end is clipped at the array's size, so a size that runs past the end returns only the
    // bytes that exist.
    for (int i = start - 1; i < start - 1 + size && i < bytes.size(); ++i)
        if (bytes[i] != '\0')
            out.append(bytes[i]);
    return mirla::codec::fromAnsi(QByteArrayView(out));
}

// --- The link's side ---------------------------------------------------------------

std::int32_t modTAPI::openLine() { return TapiLine ? TapiLine->OpenLine() : tapi::LINEERR_UNINITIALIZED; }

// 0 stands for "no line" while no line object exists.
std::int32_t modTAPI::hLine() const { return TapiLine ? static_cast<std::int32_t>(TapiLine->hLine) : 0; }

void modTAPI::appDataSend(const QString& text)
{
    if (TapiLine)
        TapiLine->AppDATASend(text);
}

std::int32_t modTAPI::showLineConfigDialog(QObject* owner)
{
    return TapiLine ? TapiLine->ShowLineConfigDialog(owner) : tapi::LINEERR_UNINITIALIZED;
}

// --- Start and stop ------------------------------------------------------------------

void modTAPI::TapiInit()
{
    try {
        // With a handle already held, the initialise step is skipped and only device negotiation
        // runs again.
        if (hLineApp == 0) {
            ApiVersion = kApiVersion;
            TapiLine = std::make_unique<clsLineClass>(*this);
            TapiCallback = winaux::TAPIInit(modWinaux::Handle());
            // On this path hLineApp is still 0, so TapiShutdown only clears TapiAvailable.
            if (TapiCallback == nullptr) {
                TapiStatusText = QStringLiteral("GetCallBackAdress :Failed");
                TapiShutdown();
                return;
            }
            std::uint32_t app = 0;
            const std::int32_t r = api_.lineInitialize(app, TapiCallback, "Mirla", NumDevs);
            // A failed lineInitialize leaves hLineApp at 0 and does not shut down, so the next
            // TapiInit tries the whole start again.
            if (r != 0) {
                TapiStatusText = QStringLiteral("lineInitialize :") + modTAPIConst::TapiErrorText(r);
                TapiAvailable = false;
                return;
            }
            hLineApp = app;
            // NumDevs is read as lineInitialize leaves it; with no devices the handle just stored
            // is shut down at once.
            if (NumDevs == 0) {
                TapiAvailable = false;
                TapiStatusText = QStringLiteral("No Devices");
                TapiShutdown();
                return;
            }
        }
        // Covers a start that found hLineApp already set but no line object.
        if (!TapiLine)
            TapiLine = std::make_unique<clsLineClass>(*this);
        // Devices are tried in index order and the first whose Negotiate returns 0 is kept; a
        // later device is never tried.
        for (std::uint32_t device = 0; device < NumDevs; ++device) {
            if (TapiLine->Negotiate(device) == 0) {
                TapiAvailable = true;
                TapiLog(QStringLiteral("TAPI OK"));
                return;
            }
        }
        TapiAvailable = false;
        TapiStatusText = QStringLiteral("Lumafon TSP not present");
        TapiLog(QStringLiteral("TAPI Not available"));
    } catch (...) {
        // A failure during the start leaves the flags as they were.
    }
}

void modTAPI::TapiShutdown()
{
    // The calls and the line are closed before lineShutdown, while the application handle is still
    // valid.
    if (hLineApp != 0) {
        TapiCloseLine();
        api_.lineShutdown(hLineApp);
        hLineApp = 0;
    }
    TapiAvailable = false;
}

std::int32_t modTAPI::TapiCloseLine()
{
    // Returns before touching the calls when TAPI was never started or no line exists.
    if (hLineApp == 0 || !TapiLine)
        return tapi::LINEERR_UNINITIALIZED;
    colCalls& calls = TapiLine->calls();
    const int count = calls.Count();
    // Item(1) is taken on each pass because Remove moves the rest forward; the loop runs at most
    // the starting count of times and stops early on a null item.
    for (int i = 0; i < count; ++i) {
        const auto call = calls.Item(1);
        if (!call)
            break;
        call->DeallocateCall();
        calls.Remove(call);
    }
    TapiLine->CloseLine();
    return 0;
}

// --- Replies -------------------------------------------------------------------------

std::int32_t modTAPI::TAPI_WaitForLINE_REPLY(std::int32_t requestId)
{
    // A wait further up the stack is already running: the inner caller
    // takes 0 as success and does not wait for its reply.
    if (waitBusy_)
        return 0;
    // The guard clears waitBusy_ on every return, the timeout included, so a later wait is not
    // taken for a nested one.
    waitBusy_ = true;
    struct Clear {
        bool& flag;
        ~Clear() { flag = false; }
    } clear{waitBusy_};
    const double start = linkNow();
    // With requestId 0 the predicate holds at once, and the ReplyResult stored last comes back
    // without waiting.
    PendingRequestId = requestId;
    // waitUntil measures from start for 2.0 units; only a pump pass that clears PendingRequestId
    // ends it with Done.
    if (waitUntil(start, 2.0, [this] { return PendingRequestId == 0; }) != WaitEnd::Done) {
        TapiLog(QStringLiteral("TAPI_WaitForLINE_REPLY Error timeout 1 sec"));
        return tapi::LINEERR_INUSE;
    }
    TapiLog(QStringLiteral("TAPI_WaitForLINE_REPLY found: ") + QString::number(requestId));
    return ReplyResult;
}

// --- The pump ------------------------------------------------------------------------

void modTAPI::deviceSpecific(std::uintptr_t param1, std::uintptr_t param2, QString& text)
{
    const auto kind = static_cast<std::uint32_t>(param1);
    // Kind 6 reads text from winaux's queue; kinds 5 and 7 carry a global atom; any other kind
    // adds nothing.
    if (kind == 6) {
        const QString received = modWinaux::QueueRead();
        if (!received.isEmpty()) {
            if (receive_)
                receive_(received);
            text += received;
        }
    } else if (kind == 5 || kind == 7) {
        // Only the low 16 bits of param2 form the atom.
        const auto atom = static_cast<std::uint16_t>(param2 & 0xFFFF);
        QByteArray name;
        if (!winaux::GlobalGetAtomName(atom, name))
            return;
        // The atom is deleted once its name is read, so each atom's text is handed to the link
        // once.
        winaux::GlobalDeleteAtom(atom);
        const QString received = basCommon::StripNull(mirla::codec::fromAnsi(QByteArrayView(name)));
        if (receive_)
            receive_(received);
        text += received;
    }
}

void modTAPI::TapiProcessMessages()
{
    std::uint32_t device = 0, message = 0;
    std::uintptr_t instance = 0, p1 = 0, p2 = 0, p3 = 0;
    const std::int32_t reserved = 0;
    // Every queued message is taken in this one call; the loop ends when TAPIGetMsg returns
    // nonzero.
    while (winaux::TAPIGetMsg(device, message, instance, p1, p2, p3) == 0) {
        // Message numbers index kMessageNames directly; 27 and above are traced as "UnKNOWN" with
        // the number.
        QString text = message < std::size(kMessageNames) ? QString::fromLatin1(kMessageNames[message])
                                                          : QStringLiteral("UnKNOWN ") + QString::number(message);
        switch (message) {
        // The message's device field is passed as the call handle.
        case tapi::LINE_CALLINFO:
            TapiOnCallInfo(device, static_cast<std::uint32_t>(p1));
            break;
        case tapi::LINE_CALLSTATE:
            text += QLatin1Char(' ') +
                modTAPIConst::TapiCallStateText(static_cast<std::uint32_t>(p1), static_cast<std::uint32_t>(p2));
            TapiOnCallState(device, static_cast<std::uint32_t>(p1), static_cast<std::uint32_t>(p2),
                            static_cast<std::uint32_t>(p3));
            break;
        case tapi::LINE_DEVSPECIFIC:
            text += QLatin1Char(' ');
            deviceSpecific(p1, p2, text);
            break;
        case tapi::LINE_REPLY:
            text += QLatin1Char(' ') + modTAPIConst::TapiErrorText(static_cast<std::int32_t>(p2));
            // A reply for any other request id is traced but leaves the pending wait untouched.
            if (static_cast<std::int32_t>(p1) == PendingRequestId) {
                PendingRequestId = 0;
                ReplyResult = static_cast<std::int32_t>(p2);
            }
            break;
        case tapi::LINE_APPNEWCALL:
            // The new call's handle comes from p2.
            TapiOnNewCall(device, static_cast<std::uint32_t>(p2));
            break;
        default:
            break;
        }
        const QChar tab(u'\t');
        // Each message gives one tab-separated trace line led by a constant 0, with the PIN
        // masked.
        TapiLog(maskPin(QString::number(reserved) + tab + signedText(device) + tab + signedText(message) + tab +
                        signedText(instance) + tab + signedText(p1) + tab + signedText(p2) + tab + signedText(p3) +
                        tab + text));
    }
}

std::int32_t modTAPI::TapiOnCallState(std::uint32_t hCall, std::uint32_t state, std::uint32_t mode, std::uint32_t)
{
    if (!TapiLine)
        return 0;
    colCalls& calls = TapiLine->calls();
    auto find = [&]() -> std::shared_ptr<clsCall> {
        for (int i = 1; i <= calls.Count(); ++i)
            if (auto call = calls.Item(i); call && call->hCall == hCall)
                return call;
        return nullptr;
    };
    auto call = find();
    // An unknown handle is first offered to TapiOnNewCall; since that adds only into an empty
    // collection, a second call is dropped here.
    if (!call) {
        TapiOnNewCall(TapiLine->hLine, hCall);
        call = find();
        if (!call)
            return 0;
    }
    call->TranslateState(state, mode);
    // State 1 is the name LINECALLSTATE_IDLE in the trace table; the call is removed only after
    // TranslateState has seen it.
    if (state == 1)
        calls.Remove(call);
    return 0;
}

void modTAPI::TapiOnNewCall(std::uint32_t, std::uint32_t hCall)
{
    // At most one call learnt from messages is followed.
    if (TapiLine && TapiLine->calls().Count() == 0)
        TapiLine->calls().Add(hCall);
}

std::int32_t modTAPI::TapiOnCallInfo(std::uint32_t hCall, std::uint32_t infoState)
{
    if (!TapiLine)
        return 0;
    colCalls& calls = TapiLine->calls();
    // Only the first call with this handle gets the information.
    for (int i = 1; i <= calls.Count(); ++i)
        if (auto call = calls.Item(i); call && call->hCall == hCall) {
            call->GetInfo(infoState);
            break;
        }
    return 0;
}

// --- The wrappers --------------------------------------------------------------------

std::int32_t modTAPI::TapiHangup()
{
    // The flag and the line are both checked because TapiLine can exist while negotiation has
    // failed.
    if (TapiAvailable && TapiLine)
        TapiLine->HangupCalls();
    return 0;
}

std::int32_t modTAPI::TapiAnswer()
{
    if (TapiAvailable && TapiLine)
        TapiLine->AnswerCall();
    return 0;
}

std::int32_t modTAPI::TapiGetPhoneBook()
{
    if (TapiAvailable && TapiLine)
        TapiLine->GetPhoneBook();
    return 0;
}

std::int32_t modTAPI::TapiGetKonfig()
{
    if (TapiAvailable && TapiLine)
        TapiLine->GetKonfig();
    return 0;
}

std::int32_t modTAPI::TapiGetKonfigPhonebookEnd()
{
    if (TapiAvailable && TapiLine)
        TapiLine->GetKonfigPhonebookEnd();
    return 0;
}

} // namespace mirla::phonelink
