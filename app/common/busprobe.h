// Whether a desktop service on the session bus answers, asked on a thread
// of its own over a connection of its own, so that a service that holds its
// name and never answers holds nobody up: Qt's own calls to such services
// (the accessibility bridge, the notification area) wait on the
// user-interface thread, up to 25 s each. Asking it a property is what Qt
// asks first.
//
// Thread: any; the object's owner. Its destructor waits for the question
// a short while (limitMs bounds each of its calls) and leaves a question
// still hanging to end on its own.
#pragma once

#include <QString>
#include <QVariant>

#include <functional>
#include <memory>
#include <thread>

class QDBusConnection;
class QDBusMessage;

namespace mirla {

enum class BusAnswer {
    Pending,  // no answer yet
    Absent,   // no session bus, or nobody holds the name
    Answered, // the service answered (a value or an error of its own)
    Silent,   // the name is held, but no answer came within the limit
};

// A question of several steps, asked on the probe's thread over `bus`, a
// session bus connection of its own (not connected where there is no
// session bus); it may fill `value`.
using BusQuestion = std::function<BusAnswer(const QDBusConnection& bus, QVariant& value)>;

class BusProbe {
public:
    // Asks `service` at `path` for `property` of `interface`
    // (org.freedesktop.DBus.Properties.Get), waiting for its answer up to
    // limitMs.
    BusProbe(const QString& service, const QString& path, const QString& interface, const QString& property,
             int limitMs);
    explicit BusProbe(BusQuestion question);
    ~BusProbe();
    BusProbe(const BusProbe&) = delete;
    BusProbe& operator=(const BusProbe&) = delete;

    BusAnswer answer() const;
    // Waits up to ms for the answer; Pending when none came by then.
    BusAnswer waitFor(int ms) const;
    // The property's value once answered with one.
    QVariant value() const;

private:
    struct State;
    std::shared_ptr<State> state_;
    std::thread thread_;
};

QString BusAnswerText(BusAnswer a);

// For questions of several steps: how a reply counts, and one property
// asked over `bus` (as the first constructor asks it).
BusAnswer AnswerOf(const QDBusMessage& reply);
BusAnswer AskProperty(const QDBusConnection& bus, const QString& service, const QString& path, const QString& interface,
                      const QString& property, int limitMs, QVariant& value);

} // namespace mirla
