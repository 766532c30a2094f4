#include "busprobe.h"

#include <QByteArray>
#include <QFileInfo>

#include <dbus/dbus.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>

namespace mirla {

struct BusProbe::State {
    mutable std::mutex mutex;
    mutable std::condition_variable done;
    BusAnswer answer = BusAnswer::Pending;
    QVariant value;
};

namespace {

// What the destructor waits for a question still asked before it leaves
// the question to end on its own.
constexpr int kEndWaitMs = 1000;
// What a peer may send in one message, and have waiting unread: the
// answers asked for are a few words, and a bus that sends more is cut off
// before anything of it is read.
constexpr long kMaxMessageBytes = 64 * 1024;

const char kBusService[] = "org.freedesktop.DBus";
const char kBusPath[] = "/org/freedesktop/DBus";

// How an error answer counts.
BusAnswer answerOfError(const char* name)
{
    if (!name)
        return BusAnswer::Silent;
    if (std::strcmp(name, DBUS_ERROR_NO_REPLY) == 0 || std::strcmp(name, DBUS_ERROR_TIMEOUT) == 0 ||
        std::strcmp(name, DBUS_ERROR_TIMED_OUT) == 0)
        return BusAnswer::Silent;
    if (std::strcmp(name, DBUS_ERROR_SERVICE_UNKNOWN) == 0 || std::strcmp(name, DBUS_ERROR_NAME_HAS_NO_OWNER) == 0 ||
        std::strcmp(name, DBUS_ERROR_DISCONNECTED) == 0)
        return BusAnswer::Absent;
    // An error of the service's own: it answered.
    return BusAnswer::Answered;
}

QVariant valueAt(DBusMessageIter* it)
{
    switch (dbus_message_iter_get_arg_type(it)) {
    case DBUS_TYPE_VARIANT: {
        DBusMessageIter inner;
        dbus_message_iter_recurse(it, &inner);
        return valueAt(&inner);
    }
    case DBUS_TYPE_BOOLEAN: {
        dbus_bool_t b = FALSE;
        dbus_message_iter_get_basic(it, &b);
        return QVariant(b != FALSE);
    }
    case DBUS_TYPE_INT32: {
        dbus_int32_t i = 0;
        dbus_message_iter_get_basic(it, &i);
        return QVariant(static_cast<int>(i));
    }
    case DBUS_TYPE_UINT32: {
        dbus_uint32_t u = 0;
        dbus_message_iter_get_basic(it, &u);
        return QVariant(static_cast<uint>(u));
    }
    case DBUS_TYPE_STRING:
    case DBUS_TYPE_OBJECT_PATH: {
        const char* s = nullptr;
        dbus_message_iter_get_basic(it, &s);
        return s ? QVariant(QString::fromUtf8(s)) : QVariant();
    }
    default:
        return {};
    }
}

// The call's message: null when libdbus takes none of the names (they
// come from the environment or a peer).
DBusMessage* newCall(const QByteArray& service, const QByteArray& path, const QByteArray& interface,
                     const QByteArray& method, const QStringList& arguments)
{
    if (!dbus_validate_bus_name(service.constData(), nullptr) || !dbus_validate_path(path.constData(), nullptr) ||
        !dbus_validate_interface(interface.constData(), nullptr) || !dbus_validate_member(method.constData(), nullptr))
        return nullptr;
    DBusMessage* m =
        dbus_message_new_method_call(service.constData(), path.constData(), interface.constData(), method.constData());
    if (!m)
        return nullptr;
    dbus_message_set_auto_start(m, FALSE);
    DBusMessageIter it;
    dbus_message_iter_init_append(m, &it);
    for (const QString& a : arguments) {
        const QByteArray utf8 = a.toUtf8();
        const char* s = utf8.constData();
        if (!dbus_validate_utf8(s, nullptr) || !dbus_message_iter_append_basic(&it, DBUS_TYPE_STRING, &s)) {
            dbus_message_unref(m);
            return nullptr;
        }
    }
    return m;
}

// Sends `m` and waits for its answer up to limitMs.
BusAnswer exchange(DBusConnection* c, DBusMessage* m, int limitMs, QVariant& value)
{
    if (!m)
        return BusAnswer::Absent;
    DBusError error;
    dbus_error_init(&error);
    DBusMessage* reply = dbus_connection_send_with_reply_and_block(c, m, limitMs > 0 ? limitMs : 1, &error);
    dbus_message_unref(m);
    if (!reply) {
        BusAnswer a = answerOfError(error.name);
        dbus_error_free(&error);
        // No reply because the bus went away: nothing is there.
        if (a == BusAnswer::Silent && !dbus_connection_get_is_connected(c))
            a = BusAnswer::Absent;
        return a;
    }
    BusAnswer a = BusAnswer::Answered;
    if (dbus_message_get_type(reply) == DBUS_MESSAGE_TYPE_ERROR) {
        a = answerOfError(dbus_message_get_error_name(reply));
    } else {
        DBusMessageIter it;
        if (dbus_message_iter_init(reply, &it))
            value = valueAt(&it);
    }
    dbus_message_unref(reply);
    return a;
}

} // namespace

BusLink::BusLink(const QString& address, int limitMs)
{
    static std::once_flag threads;
    std::call_once(threads, [] { (void)dbus_threads_init_default(); });
    const QByteArray a = address.toUtf8();
    if (a.isEmpty())
        return;
    DBusError error;
    dbus_error_init(&error);
    // A connection of this object's own: not shared with Qt or anyone.
    connection_ = dbus_connection_open_private(a.constData(), &error);
    dbus_error_free(&error);
    if (!connection_)
        return;
    dbus_connection_set_exit_on_disconnect(connection_, FALSE);
    dbus_connection_set_max_message_size(connection_, kMaxMessageBytes);
    dbus_connection_set_max_received_size(connection_, kMaxMessageBytes);
    // libdbus waits for the bus's authentication without a bound once a
    // message is sent: it is done here first, within the limit.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
    auto remainingMs = [&] {
        return static_cast<int>(
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count());
    };
    while (!dbus_connection_get_is_authenticated(connection_)) {
        if (!dbus_connection_get_is_connected(connection_))
            return;
        if (remainingMs() <= 0) {
            state_ = BusAnswer::Silent;
            return;
        }
        if (!dbus_connection_read_write(connection_, remainingMs()))
            return;
    }
    QVariant name;
    state_ = exchange(connection_, dbus_message_new_method_call(kBusService, kBusPath, kBusService, "Hello"),
                      std::max(1, remainingMs()), name);
    if (state_ == BusAnswer::Answered && name.toString().isEmpty())
        state_ = BusAnswer::Absent;
}

BusLink::~BusLink()
{
    if (!connection_)
        return;
    dbus_connection_close(connection_);
    dbus_connection_unref(connection_);
}

BusAnswer BusLink::call(const QString& service, const QString& path, const QString& interface, const QString& method,
                        const QStringList& arguments, int limitMs, QVariant& value)
{
    if (state_ != BusAnswer::Answered)
        return state_;
    DBusMessage* m = newCall(service.toUtf8(), path.toUtf8(), interface.toUtf8(), method.toUtf8(), arguments);
    if (!m)
        return BusAnswer::Absent;
    return exchange(connection_, m, limitMs, value);
}

QString SessionBusAddress()
{
    if (qEnvironmentVariableIsSet("DBUS_SESSION_BUS_ADDRESS"))
        return qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS");
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (runtime.isEmpty())
        return {};
    const QString socket = runtime + QStringLiteral("/bus");
    const QFileInfo info(socket);
    if (!info.exists() || info.isFile() || info.isDir())
        return {};
    char* escaped = dbus_address_escape_value(socket.toUtf8().constData());
    if (!escaped)
        return {};
    const QString address = QStringLiteral("unix:path=") + QString::fromUtf8(escaped);
    dbus_free(escaped);
    return address;
}

BusAnswer AskProperty(BusLink& bus, const QString& service, const QString& path, const QString& interface,
                      const QString& property, int limitMs, QVariant& value)
{
    return bus.call(service, path, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"),
                    {interface, property}, limitMs, value);
}

BusProbe::BusProbe(const QString& service, const QString& path, const QString& interface, const QString& property,
                   int limitMs)
    : BusProbe([=](BusLink& bus,
                   QVariant& value) { return AskProperty(bus, service, path, interface, property, limitMs, value); },
               limitMs)
{ }

BusProbe::BusProbe(BusQuestion question, int limitMs) : state_(std::make_shared<State>())
{
    auto run = [state = state_, question = std::move(question), limitMs] {
        QVariant value;
        BusAnswer a = BusAnswer::Silent;
        try {
            const QString address = SessionBusAddress();
            if (address.isEmpty()) {
                a = BusAnswer::Absent;
            } else {
                BusLink bus(address, limitMs);
                a = bus.state() == BusAnswer::Answered ? question(bus, value) : bus.state();
            }
        } catch (...) { }
        const std::lock_guard lock(state->mutex);
        state->answer = a;
        state->value = value;
        state->done.notify_all();
    };
    try {
        thread_ = std::thread(run);
    } catch (...) {
        // No thread: the service counts as one that does not answer.
        state_->answer = BusAnswer::Silent;
    }
}

BusProbe::~BusProbe()
{
    if (!thread_.joinable())
        return;
    // A step that waits on a bus which does not answer (connecting to one
    // whose listener takes no more connections) is not bounded by limitMs:
    // its thread holds nothing but its own state, so it is left to end by
    // itself.
    if (waitFor(kEndWaitMs) == BusAnswer::Pending)
        thread_.detach();
    else
        thread_.join();
}

BusAnswer BusProbe::answer() const
{
    const std::lock_guard lock(state_->mutex);
    return state_->answer;
}

BusAnswer BusProbe::waitFor(int ms) const
{
    std::unique_lock lock(state_->mutex);
    state_->done.wait_for(lock, std::chrono::milliseconds(ms), [this] { return state_->answer != BusAnswer::Pending; });
    return state_->answer;
}

QVariant BusProbe::value() const
{
    const std::lock_guard lock(state_->mutex);
    return state_->value;
}

QString BusAnswerText(BusAnswer a)
{
    switch (a) {
    case BusAnswer::Pending:
        return QStringLiteral("no answer yet");
    case BusAnswer::Absent:
        return QStringLiteral("not there");
    case BusAnswer::Answered:
        return QStringLiteral("answered");
    case BusAnswer::Silent:
        return QStringLiteral("holds its name but does not answer");
    }
    return {};
}

} // namespace mirla
