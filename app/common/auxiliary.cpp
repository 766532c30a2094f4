#include "common/auxiliary.h"
#include "common/pdb.h"

#include "common/codec.h"
#include "common/libload.h"
#include "common/log.h"
#include "common/numbers.h"
#include "common/prompt.h"
#include "common/services.h"

#include <QHash>
#include <QMetaObject>
#include <QObject>

#include <algorithm>
#include <array>
#include <deque>
#include <mutex>
#include <vector>

namespace winaux {
namespace {

struct Registration {
    Callback cb;
    QString name;
    std::int32_t msg1 = 0, msg2 = 0;
    // Tells this registration from a later one under the same handle (after
    // Reset), so a delivery queued for it never reaches another.
    std::uint64_t serial = 0;
    // Lives on the registering thread: posted messages are queued to it and
    // so run from that thread's event loop.
    QObject* context = nullptr;
};

struct Queue {
    QString name;
    std::int32_t capacity = 0;
    QByteArray data;
    bool open = false;
};

std::mutex gLock;
QHash<std::int32_t, Registration> gRegs;
QHash<std::int32_t, Queue> gQueues; // in-queues by handle
QHash<QString, QByteArray> gOut;    // what was sent to named out-queues
std::int32_t gNextHandle = 1;
std::uint64_t gNextSerial = 1;

struct TapiMessage {
    std::uint32_t device, message;
    std::uintptr_t instance, p1, p2, p3;
};
std::deque<TapiMessage> gTapi;
constexpr size_t kTapiMax = 1000;

void tapiLineCallback(std::uint32_t device, std::uint32_t message, std::uintptr_t instance, std::uintptr_t p1,
                      std::uintptr_t p2, std::uintptr_t p3)
{
    std::lock_guard guard(gLock);
    // A pump that stopped must not let the queue grow without end.
    if (gTapi.size() >= kTapiMax)
        gTapi.pop_front();
    gTapi.push_back({device, message, instance, p1, p2, p3});
}

bool gProgressOpen = false;
std::int32_t* gCancelFlag = nullptr;

// A registration's context object goes through its own thread's event loop:
// it may be ended from inside a delivery to that very object, and from
// another thread. Deliveries still queued for it are dropped by the serial
// check until then. Called without gLock.
void disposeContext(QObject* context)
{
    if (context)
        context->deleteLater();
}

// The queued half of Post: runs on the registering thread, and only while the
// registration the message was posted to still exists.
void deliver(std::int32_t handle, std::uint64_t serial, std::int32_t msg, std::int32_t wparam, std::int32_t lparam)
{
    Callback cb;
    {
        std::lock_guard guard(gLock);
        auto it = gRegs.constFind(handle);
        if (it == gRegs.cend() || it->serial != serial)
            return;
        cb = it->cb;
    }
    // Called without the lock: the callback reads the queues and may post.
    if (cb)
        cb(msg, wparam, lparam);
}

Queue* queueByName(const QString& name)
{
    for (auto it = gQueues.begin(); it != gQueues.end(); ++it)
        if (it->name == name && it->open)
            return &it.value();
    return nullptr;
}

} // namespace

std::int32_t SingleInit(Callback cb, const QString& windowName, std::int32_t msg1, std::int32_t msg2)
{
    auto* context = new QObject;
    std::lock_guard guard(gLock);
    const std::int32_t h = gNextHandle++;
    gRegs.insert(h, Registration{std::move(cb), windowName, msg1, msg2, gNextSerial++, context});
    return h;
}

std::int32_t SingleExit(std::int32_t handle)
{
    QObject* context = nullptr;
    {
        std::lock_guard guard(gLock);
        auto it = gRegs.find(handle);
        if (it == gRegs.end())
            return 0;
        context = it->context;
        gRegs.erase(it);
    }
    // Deliveries still queued for it find no registration and do nothing.
    disposeContext(context);
    return 1;
}

std::int32_t Post(std::int32_t handle, std::int32_t msg, std::int32_t wparam, std::int32_t lparam)
{
    std::lock_guard guard(gLock);
    auto it = gRegs.constFind(handle);
    if (it == gRegs.cend())
        return 0;
    if (msg != it->msg1 && msg != it->msg2)
        return 1; // the window takes it, but its callback does not see it
    // Queued under the lock, so SingleExit cannot destroy the context in
    // between, and posts from several threads keep the order they took it in.
    const std::uint64_t serial = it->serial;
    QMetaObject::invokeMethod(
        it->context, [handle, serial, msg, wparam, lparam] { deliver(handle, serial, msg, wparam, lparam); },
        Qt::QueuedConnection);
    return 1;
}

std::int32_t Send(std::int32_t handle, std::int32_t msg, std::int32_t wparam, std::int32_t lparam)
{
    Callback cb;
    {
        std::lock_guard guard(gLock);
        auto it = gRegs.constFind(handle);
        if (it == gRegs.cend() || (msg != it->msg1 && msg != it->msg2))
            return 0;
        cb = it->cb;
    }
    return cb ? cb(msg, wparam, lparam) : 0;
}

std::int32_t NsmInInit(const QString& name, std::int32_t size)
{
    if (name.isEmpty() || size <= 0)
        return -1;
    std::lock_guard guard(gLock);
    if (queueByName(name))
        return -2;
    const std::int32_t h = gNextHandle++;
    gQueues.insert(h, Queue{name, size, {}, true});
    return h;
}

std::int32_t NsmInQueueGet(std::int32_t queue, char* buffer, std::int32_t size)
{
    std::lock_guard guard(gLock);
    auto it = gQueues.find(queue);
    if (it == gQueues.end() || !it->open || !buffer || size < 0)
        return -1;
    const auto n = static_cast<std::int32_t>(std::min<qsizetype>(size, it->data.size()));
    std::copy_n(it->data.constData(), n, buffer);
    it->data.remove(0, n);
    return n;
}

std::int32_t NsmInClear(std::int32_t queue)
{
    std::lock_guard guard(gLock);
    auto it = gQueues.find(queue);
    if (it == gQueues.end() || !it->open)
        return -1;
    it->data.clear();
    return 0;
}

std::int32_t NsmInExit(std::int32_t queue)
{
    std::lock_guard guard(gLock);
    auto it = gQueues.find(queue);
    if (it == gQueues.end())
        return -1;
    gQueues.erase(it);
    return 0;
}

std::int32_t NsmOutSend(const QString& name, const QByteArray& record, std::int32_t count)
{
    std::lock_guard guard(gLock);
    QByteArray& out = gOut[name];
    for (std::int32_t i = 0; i < count; ++i)
        out += record;
    return count;
}

bool NsmPut(const QString& name, const QByteArray& bytes)
{
    std::lock_guard guard(gLock);
    Queue* q = queueByName(name);
    if (!q || q->data.size() + bytes.size() > q->capacity)
        return false;
    q->data += bytes;
    return true;
}

QByteArray NsmOutTaken(const QString& name)
{
    std::lock_guard guard(gLock);
    return gOut.value(name);
}

TapiLineCallback TAPIInit(std::int32_t handle)
{
    std::lock_guard guard(gLock);
    return gRegs.contains(handle) ? &tapiLineCallback : nullptr;
}

std::int32_t TAPIGetMsg(std::uint32_t& device, std::uint32_t& message, std::uintptr_t& instance, std::uintptr_t& param1,
                        std::uintptr_t& param2, std::uintptr_t& param3)
{
    std::lock_guard guard(gLock);
    if (gTapi.empty())
        return 1;
    const TapiMessage m = gTapi.front();
    gTapi.pop_front();
    device = m.device;
    message = m.message;
    instance = m.instance;
    param1 = m.p1;
    param2 = m.p2;
    param3 = m.p3;
    return 0;
}

void ProgressBoxInit(QObject*, std::int32_t* cancelFlag, const QString& caption, const QString& text, std::int32_t)
{
    gCancelFlag = cancelFlag;
    mirla::prompt().progressAllowCancel(cancelFlag != nullptr);
    mirla::prompt().progressOpen(caption, text, 100);
    gProgressOpen = true;
}

void ProgressBoxProgress(std::int32_t value, std::int32_t maximum)
{
    if (!gProgressOpen)
        return;
    const int percent = maximum > 0 ? int(std::clamp<std::int64_t>(std::int64_t(value) * 100 / maximum, 0, 100)) : 0;
    mirla::prompt().progressSet(percent, {});
    if (gCancelFlag && mirla::prompt().progressCancelled())
        *gCancelFlag = 1;
}

void ProgressBoxExit()
{
    if (gProgressOpen && gCancelFlag && mirla::prompt().progressCancelled())
        *gCancelFlag = 1;
    gProgressOpen = false;
    gCancelFlag = nullptr;
    mirla::prompt().progressClose();
    mirla::prompt().progressAllowCancel(false);
}

void Reset()
{
    std::vector<QObject*> contexts;
    {
        std::lock_guard guard(gLock);
        for (const Registration& r : std::as_const(gRegs))
            contexts.push_back(r.context);
        gTapi.clear();
        gRegs.clear();
        gQueues.clear();
        gOut.clear();
    }
    for (QObject* c : contexts)
        disposeContext(c);
}

} // namespace winaux

namespace modWinaux {
namespace {

std::int32_t gHandle = 0;
bool gRegistered = false;
std::int32_t gInQueue = -1;

} // namespace

bool SingleInit()
{
    gHandle = winaux::SingleInit(&Callback, QStringLiteral("Mirla_Winaux"), kMsgInit, kMsgPoll);
    gRegistered = true;
    return true;
}

std::int32_t Callback(std::int32_t msg, std::int32_t, std::int32_t)
{
    if (msg == kMsgPoll)
        if (auto* link = mirla::Services().phoneLink)
            link->tapiProcessMessages();
    return 0;
}

std::int32_t SingleExit()
{
    if (gRegistered && gHandle != 0) {
        const std::int32_t r = winaux::SingleExit(gHandle);
        gRegistered = false;
        return r;
    }
    return 0;
}

void QueueInit() { gInQueue = winaux::NsmInInit(QStringLiteral("vesk_shm.app"), 8205); }

QString QueueRead()
{
    if (gInQueue < 0)
        return {};
    std::array<char, 200> buf{};
    QByteArray joined;
    std::int32_t n = winaux::NsmInQueueGet(gInQueue, buf.data(), 200);
    if (n < 0)
        return {};
    while (n > 0) {
        joined.append(buf.data(), n);
        n = winaux::NsmInQueueGet(gInQueue, buf.data(), 200);
    }
    return Twixapi2::StrReplace(mirla::codec::fromAnsi(QByteArrayView(joined)), QString(QChar(0)), QString());
}

void QueueClear()
{
    if (gInQueue >= 0)
        winaux::NsmInClear(gInQueue);
}

QByteArray ClosingRecord()
{
    QByteArray r(53, '\0');
    r[0] = char(1);
    r[1] = char(160);
    return r;
}

void QueueExit()
{
    winaux::NsmInExit(gInQueue);
    winaux::NsmOutSend(QStringLiteral("vesk_shm.tsp"), ClosingRecord(), 1);
}

void Poll()
{
    if (gRegistered)
        winaux::Post(gHandle, kMsgPoll, 0, 0);
}

std::int32_t Handle() { return gHandle; }
bool Registered() { return gRegistered; }
std::int32_t InQueue() { return gInQueue; }

} // namespace modWinaux

namespace modClipboard {
namespace {
std::uint16_t gFormat = 0;
}

void ClipBoardInit()
{
    // Registered formats live in 0xC000..0xFFFF; the number is stable for the
    // name, so two windows of the program agree on it.
    const QString name = QString::fromLatin1(kFormatName);
    gFormat = static_cast<std::uint16_t>(0xC000 | (qHash(name) & 0x3FFF));
    if (gFormat == 0)
        Log_Modul::WriteLog(QStringLiteral("debug.txt"), QStringLiteral("ClipBoardInit Failed ! ERROR"));
}

std::uint16_t FormatId() { return gFormat; }

QString MimeType() { return QStringLiteral("application/x-zododidedizedaza"); }

QStringList DropFormats() { return {MimeType(), QStringLiteral("text/plain")}; }

QByteArray Encode(const QString& number)
{
    QByteArray out;
    out.reserve(number.size() * 2);
    for (QChar c : number) {
        out.append(char(c.unicode() & 0xFF));
        out.append(char(c.unicode() >> 8));
    }
    return out;
}

QString Decode(const QByteArray& data)
{
    // Other programs' data may be anything: an odd last byte is dropped and
    // a surrogate without its partner becomes a replacement character, so
    // the text is always well-formed.
    QString s;
    const auto unit = [&](qsizetype i) { return char16_t(uchar(data[i]) | (uchar(data[i + 1]) << 8)); };
    for (qsizetype i = 0; i + 1 < data.size(); i += 2) {
        const char16_t c = unit(i);
        if (c == 0)
            break;
        if (QChar::isHighSurrogate(c) && i + 3 < data.size() && QChar::isLowSurrogate(unit(i + 2))) {
            s += QChar(c);
            s += QChar(unit(i + 2));
            i += 2;
        } else if (QChar::isSurrogate(c)) {
            s += QChar(QChar::ReplacementCharacter);
        } else {
            s += QChar(c);
        }
    }
    return s.trimmed();
}

} // namespace modClipboard

namespace modTabstore {

mirla::BoundLibrary& Library()
{
    static mirla::BoundLibrary lib("tabstore.so");
    return lib;
}

QString PDBErrorText(std::int32_t code)
{
    using Fn = std::int32_t (*)(std::int32_t, char*);
    auto fn = Library().function<Fn>("PDB_TranslateError");
    std::array<char, 201> buf{};
    fn(code, buf.data());
    buf.back() = '\0';
    return mirla::codec::fromAnsi(QByteArrayView(buf.data(), qsizetype(qstrlen(buf.data()))));
}

// The bound exports point into the library: forget them with it.
void SetLibraryFolder(const QString& folder)
{
    mirla::pdb::ForgetBinding();
    Library().reset(folder);
}
void Unbind()
{
    mirla::pdb::ForgetBinding();
    Library().reset();
}

} // namespace modTabstore
