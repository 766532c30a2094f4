/*
 * Implements the test TAPI provider: each API call is logged in apiCalls and checked against the
 * handles that lineInitialize and lineOpen hand out, and requests take ids from one counter, with
 * their LINE_REPLY sent as the reply setting says. Device-specific blocks are fed to the simulated
 * telephone core, and its echo and reply lines come back as events through the in-queue or global
 * atoms. Every event passes through message(), which either calls the stored callback directly or
 * queues it for the worker thread. flush() waits for that queue to drain, and the destructor stops
 * and joins the worker.
 */
#include "faketapi.h"

#include <common/atomtable.h>
#include <common/auxiliary.h>
#include <tapi/lineerr.h>

#include <QByteArray>
#include <QString>

#include <algorithm>

namespace faketapi {

FakeTapi::FakeTapi(int model) : core(model)
{
    // The provider keeps the telephone's echo off: only reply lines travel.
    core.echo = false;
    // The worker starts after the core is set up and runs until the destructor stops it.
    thread_ = std::thread([this] { worker(); });
}

FakeTapi::~FakeTapi()
{
    {
        std::lock_guard guard(lock_);
        // stop_ is set under the lock so that the worker's wait predicate sees it; the worker
        // still drains pending_ before it returns.
        stop_ = true;
    }
    wake_.notify_all();
    thread_.join();
}

int FakeTapi::count(const std::string& function) const
{
    return int(std::count(apiCalls.begin(), apiCalls.end(), function));
}

void FakeTapi::worker()
{
    std::unique_lock guard(lock_);
    for (;;) {
        wake_.wait(guard, [this] { return stop_ || !pending_.empty(); });
        // The worker returns only once the queue is empty, so messages queued before destruction
        // are still delivered.
        if (pending_.empty() && stop_)
            return;
        const Msg m = pending_.front();
        pending_.pop_front();
        // busy_ is set before the lock is released, so flush() cannot return while a callback is
        // still running.
        busy_ = true;
        const tapi::LineCallback cb = callback_;
        // The callback is copied under the lock and called without it, so a callback that calls
        // message() can queue more events without deadlocking.
        guard.unlock();
        if (cb)
            cb(m.device, m.msg, 0, m.p1, m.p2, m.p3);
        guard.lock();
        busy_ = false;
        idle_.notify_all();
    }
}

void FakeTapi::flush()
{
    std::unique_lock guard(lock_);
    // Waits until the queue is empty and no callback is running.
    idle_.wait(guard, [this] { return pending_.empty() && !busy_; });
}

void FakeTapi::message(std::uint32_t device, std::uint32_t msg, std::uintptr_t p1, std::uintptr_t p2, std::uintptr_t p3)
{
    // With fromThread the message joins the worker's queue in order; otherwise the callback runs
    // at once on the caller's thread, inside this call.
    if (fromThread) {
        {
            std::lock_guard guard(lock_);
            pending_.push_back({device, msg, p1, p2, p3});
        }
        wake_.notify_all();
        return;
    }
    if (callback_)
        callback_(device, msg, 0, p1, p2, p3);
}

void FakeTapi::callState(std::uint32_t hCall, std::uint32_t state, std::uint32_t mode)
{
    message(hCall, tapi::LINE_CALLSTATE, state, mode, 0);
}

void FakeTapi::callInfo(std::uint32_t hCall, std::uint32_t infoState)
{
    message(hCall, tapi::LINE_CALLINFO, infoState, 0, 0);
}

void FakeTapi::newCall(std::uint32_t hCall) { message(hLine_, tapi::LINE_APPNEWCALL, 0, hCall, 0); }

void FakeTapi::deliver(const std::string& text)
{
    if (text.empty())
        return;
    if (output == Output::InQueue) {
        // The whole text goes into the in-queue, followed by a single event with dwParam1 6.
        winaux::NsmPut(QStringLiteral("vesk_shm.app"), QByteArray(text.data(), qsizetype(text.size())));
        message(hLine_, tapi::LINE_DEVSPECIFIC, 6, 0, 0);
        return;
    }
    const std::uintptr_t kind = output == Output::Atom5 ? 5 : 7;
    // Atoms are cut into pieces of kAtomMaxName bytes, one event each; with a limit of 255, a
    // 600-byte text becomes atoms of 255, 255 and 90 bytes.
    for (std::size_t at = 0; at < text.size(); at += winaux::kAtomMaxName) {
        const std::string piece = text.substr(at, winaux::kAtomMaxName);
        const std::uint16_t atom = winaux::GlobalAddAtom(QByteArray(piece.data(), qsizetype(piece.size())));
        message(hLine_, tapi::LINE_DEVSPECIFIC, kind, atom, 0);
    }
}

void FakeTapi::queueReply(std::int32_t id, std::int32_t result)
{
    // The values go through uint32_t first, so a negative result such as a LINEERR code keeps its
    // 32-bit pattern instead of being sign-extended into the wider param.
    const auto p1 = static_cast<std::uintptr_t>(static_cast<std::uint32_t>(id));
    const auto p2 = static_cast<std::uintptr_t>(static_cast<std::uint32_t>(result));
    switch (reply) {
    case Reply::Queued:
        message(hLine_, tapi::LINE_REPLY, p1, p2, 0);
        break;
    case Reply::None:
        break;
    case Reply::Late:
        late_.push_back({hLine_, tapi::LINE_REPLY, p1, p2, 0});
        break;
    case Reply::OtherId:
        // Shifting the id by 1000 gives a reply that matches none of the requests handed out.
        message(hLine_, tapi::LINE_REPLY, p1 + 1000, p2, 0);
        break;
    }
}

void FakeTapi::releaseLate()
{
    // Held replies go out in the order they were held, through message(), so fromThread still
    // applies to them.
    for (const Msg& m : late_)
        message(m.device, m.msg, m.p1, m.p2, m.p3);
    late_.clear();
}

std::int32_t FakeTapi::newRequest(std::int32_t result)
{
    // Ids start at 1 and go up by one per request; lastRequestId() reads nextId_ - 1.
    const std::int32_t id = nextId_++;
    queueReply(id, result);
    return id;
}

void FakeTapi::feed(const std::string& bytes)
{
    const phonesim::Core::Output out = core.feed(bytes);
    // The echo comes first, then the reply lines, all delivered as one text.
    std::string text = out.echo;
    for (const std::string& line : out.lines)
        text += line;
    deliver(text);
}

std::int32_t FakeTapi::lineInitialize(std::uint32_t& hLineApp, tapi::LineCallback callback, const std::string&,
                                      std::uint32_t& numDevs)
{
    apiCalls.push_back("lineInitialize");
    // A failing initResult is returned before any callback or handle is stored; the call is still
    // logged.
    if (initResult != 0)
        return initResult;
    {
        std::lock_guard guard(lock_);
        callback_ = callback;
    }
    hLineApp_ = kLineApp;
    hLineApp = hLineApp_;
    numDevs = std::uint32_t(devices.size());
    return 0;
}

std::int32_t FakeTapi::lineShutdown(std::uint32_t hLineApp)
{
    apiCalls.push_back("lineShutdown");
    // Only the handle from lineInitialize is accepted, and it is zeroed afterwards, so a second
    // shutdown fails.
    if (hLineApp != hLineApp_ || hLineApp == 0)
        return tapi::LINEERR_UNINITIALIZED;
    hLineApp_ = 0;
    return 0;
}

std::int32_t FakeTapi::lineNegotiateAPIVersion(std::uint32_t hLineApp, std::uint32_t device, std::uint32_t,
                                               std::uint32_t high, std::uint32_t& apiVersion,
                                               tapi::LineExtensionId& extensionId)
{
    apiCalls.push_back("lineNegotiateAPIVersion");
    if (hLineApp != hLineApp_ || hLineApp == 0)
        return tapi::LINEERR_UNINITIALIZED;
    if (device >= devices.size())
        return tapi::LINEERR_BADDEVICEID;
    // The highest version offered is accepted, and the extension id is taken from devices for that
    // line index.
    apiVersion = high;
    extensionId = devices[device];
    return 0;
}

std::int32_t FakeTapi::lineNegotiateExtVersion(std::uint32_t, std::uint32_t device, std::uint32_t, std::uint32_t,
                                               std::uint32_t high, std::uint32_t& extVersion)
{
    apiCalls.push_back("lineNegotiateExtVersion");
    if (device >= devices.size())
        return tapi::LINEERR_BADDEVICEID;
    extVersion = high;
    return 0;
}

std::int32_t FakeTapi::lineGetDevCaps(std::uint32_t, std::uint32_t device, std::uint32_t, std::uint32_t,
                                      tapi::LineDevCaps& caps)
{
    apiCalls.push_back("lineGetDevCaps");
    if (device >= devices.size())
        return tapi::LINEERR_BADDEVICEID;
    caps.lineName = lineName;
    return 0;
}

std::int32_t FakeTapi::lineOpen(std::uint32_t, std::uint32_t, std::uint32_t& hLine, std::uint32_t, std::uint32_t,
                                std::uintptr_t, std::uint32_t, std::uint32_t)
{
    apiCalls.push_back("lineOpen");
    if (openResult != 0)
        return openResult;
    hLine_ = kLine;
    hLine = hLine_;
    return 0;
}

std::int32_t FakeTapi::lineSetStatusMessages(std::uint32_t, std::uint32_t, std::uint32_t)
{
    apiCalls.push_back("lineSetStatusMessages");
    return 0;
}

std::int32_t FakeTapi::lineGetLineDevStatus(std::uint32_t)
{
    apiCalls.push_back("lineGetLineDevStatus");
    return 0;
}

std::int32_t FakeTapi::lineClose(std::uint32_t hLine)
{
    apiCalls.push_back("lineClose");
    if (hLine == 0 || hLine != hLine_)
        return tapi::LINEERR_INVALLINEHANDLE;
    hLine_ = 0;
    return 0;
}

std::int32_t FakeTapi::lineDevSpecific(std::uint32_t hLine, std::uint32_t, std::uint32_t, const std::uint8_t* block,
                                       std::uint32_t size)
{
    apiCalls.push_back("lineDevSpecific");
    if (hLine == 0 || hLine != hLine_)
        return tapi::LINEERR_INVALLINEHANDLE;
    blocks.emplace_back(block, block + size);
    // The command is the block's first four bytes, little-endian: bytes 01 00 00 00 give command
    // 1. The block must hold at least four bytes.
    const std::uint32_t command = std::uint32_t(block[0]) | std::uint32_t(block[1]) << 8 |
        std::uint32_t(block[2]) << 16 | std::uint32_t(block[3]) << 24;
    // The request id is taken and its reply queued before anything is fed, so with Reply::Queued
    // the LINE_REPLY comes before the telephone's output events.
    const std::int32_t id = newRequest(replyResult);
    if (command == 1 && size > 16) {
        const auto* text = reinterpret_cast<const char*>(block + 16);
        // The text starts at byte 16 and runs up to a NUL or to the end of the block.
        feed(std::string(text, strnlen(text, size - 16)));
    } else if (command == 7) {
        // Telephone model 4 is asked with different commands from the other models.
        feed(core.model() == 4 ? "ATSP?\r" : "ATPG\r");
    } else if (command == 6) {
        feed(core.model() == 4 ? "ATSN?\r" : "ATNG\r");
    }
    return id;
}

std::int32_t FakeTapi::lineConfigDialog(std::uint32_t, void*, const std::string&)
{
    apiCalls.push_back("lineConfigDialog");
    return configDialogResult;
}

std::int32_t FakeTapi::lineTranslateDialog(std::uint32_t, std::uint32_t, std::uint32_t, void*, const std::string&)
{
    apiCalls.push_back("lineTranslateDialog");
    return 0;
}

std::int32_t FakeTapi::lineGetDevConfig(std::uint32_t, std::vector<std::uint8_t>&, const std::string&)
{
    apiCalls.push_back("lineGetDevConfig");
    return 0;
}

std::int32_t FakeTapi::lineMakeCall(std::uint32_t hLine, std::uint32_t& hCall, const std::string&, std::uint32_t,
                                    const tapi::LineCallParams*)
{
    apiCalls.push_back("lineMakeCall");
    if (hLine == 0 || hLine != hLine_)
        return tapi::LINEERR_INVALLINEHANDLE;
    // The call handle is built from the id that newRequest is about to take: with nextId_ at 5,
    // hCall is 0x305 and the request id is 5.
    hCall = 0x300 + std::uint32_t(nextId_);
    return newRequest(replyResult);
}

std::int32_t FakeTapi::callRequest()
{
    // A negative count is never decremented, so it refuses every time; a positive one counts down
    // to zero.
    if (notOwnerAtOnce != 0) {
        if (notOwnerAtOnce > 0)
            --notOwnerAtOnce;
        return tapi::LINEERR_NOTOWNER;
    }
    if (notOwnerReplies != 0) {
        if (notOwnerReplies > 0)
            --notOwnerReplies;
        return newRequest(tapi::LINEERR_NOTOWNER);
    }
    return newRequest(replyResult);
}

std::int32_t FakeTapi::lineDrop(std::uint32_t hCall)
{
    apiCalls.push_back("lineDrop " + std::to_string(hCall));
    return callRequest();
}

std::int32_t FakeTapi::lineAnswer(std::uint32_t hCall)
{
    apiCalls.push_back("lineAnswer " + std::to_string(hCall));
    return callRequest();
}

std::int32_t FakeTapi::lineSetCallPrivilege(std::uint32_t, std::uint32_t)
{
    apiCalls.push_back("lineSetCallPrivilege");
    return privilegeResult;
}

std::int32_t FakeTapi::lineDeallocateCall(std::uint32_t hCall)
{
    apiCalls.push_back("lineDeallocateCall " + std::to_string(hCall));
    return 0;
}

std::int32_t FakeTapi::lineGetCallInfo(std::uint32_t hCall, tapi::LineCallInfo& info)
{
    apiCalls.push_back("lineGetCallInfo");
    const auto it = callInfos.find(hCall);
    // Only handles listed in callInfos have call information; any other handle fails.
    if (it == callInfos.end())
        return tapi::LINEERR_INVALCALLHANDLE;
    info = it->second;
    return 0;
}

std::int32_t FakeTapi::lineGetCallStatus(std::uint32_t, tapi::LineCallStatus&)
{
    apiCalls.push_back("lineGetCallStatus");
    // Call status is never available: every call fails with OPERATIONFAILED.
    return tapi::LINEERR_OPERATIONFAILED;
}

} // namespace faketapi
