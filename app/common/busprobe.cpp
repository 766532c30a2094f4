#include "busprobe.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace mirla {

struct BusProbe::State {
    mutable std::mutex mutex;
    mutable std::condition_variable done;
    BusAnswer answer = BusAnswer::Pending;
    QVariant value;
};

namespace {

std::atomic<int> g_probes{0};

// What the destructor waits for a question still asked before it leaves
// the question to end on its own.
constexpr int kEndWaitMs = 1000;

// The question over a session bus connection of the probe's own.
BusAnswer askOnOwnConnection(const BusQuestion& question, QVariant& value)
{
    const QString name = QStringLiteral("mirla-probe-") + QString::number(++g_probes);
    BusAnswer answer = BusAnswer::Absent;
    {
        const QDBusConnection bus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, name);
        if (bus.isConnected())
            answer = question(bus, value);
    }
    QDBusConnection::disconnectFromBus(name);
    return answer;
}

} // namespace

BusAnswer AnswerOf(const QDBusMessage& reply)
{
    if (reply.type() == QDBusMessage::ReplyMessage)
        return BusAnswer::Answered;
    const QString error = reply.errorName();
    if (error == QLatin1String("org.freedesktop.DBus.Error.NoReply") ||
        error == QLatin1String("org.freedesktop.DBus.Error.Timeout") ||
        error == QLatin1String("org.freedesktop.DBus.Error.TimedOut"))
        return BusAnswer::Silent;
    if (error == QLatin1String("org.freedesktop.DBus.Error.ServiceUnknown") ||
        error == QLatin1String("org.freedesktop.DBus.Error.NameHasNoOwner") ||
        error == QLatin1String("org.freedesktop.DBus.Error.Disconnected"))
        return BusAnswer::Absent;
    return BusAnswer::Answered;
}

BusAnswer AskProperty(const QDBusConnection& bus, const QString& service, const QString& path, const QString& interface,
                      const QString& property, int limitMs, QVariant& value)
{
    QDBusMessage call = QDBusMessage::createMethodCall(service, path, QStringLiteral("org.freedesktop.DBus.Properties"),
                                                       QStringLiteral("Get"));
    call << interface << property;
    // A service that is not running is not started for the question: Qt
    // asks such a service nothing either.
    call.setAutoStartService(false);
    const QDBusMessage reply = bus.call(call, QDBus::Block, limitMs);
    if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty())
        value = reply.arguments().constFirst().value<QDBusVariant>().variant();
    return AnswerOf(reply);
}

BusProbe::BusProbe(const QString& service, const QString& path, const QString& interface, const QString& property,
                   int limitMs)
    : BusProbe([=](const QDBusConnection& bus, QVariant& value) {
          return AskProperty(bus, service, path, interface, property, limitMs, value);
      })
{ }

BusProbe::BusProbe(BusQuestion question) : state_(std::make_shared<State>())
{
    auto run = [state = state_, question = std::move(question)] {
        QVariant value;
        BusAnswer a = BusAnswer::Silent;
        try {
            a = askOnOwnConnection(question, value);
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
    // whose daemon hangs) is not bounded by limitMs: its thread holds
    // nothing but its own state, so it is left to end by itself.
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
