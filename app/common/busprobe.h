// Whether a desktop service on the session bus answers, asked on a thread
// of its own over a connection of its own, so that a service that holds its
// name and never answers holds nobody up: Qt's own calls to such services
// (the accessibility bridge, the notification area) wait on the
// user-interface thread, up to 25 s each. Asking it a property is what Qt
// asks first.
//
// The connection is a private libdbus connection, never one of Qt's: Qt
// connects, and ends connections, on one thread of its own for the whole
// program, and its callers wait for that thread; a connect that hangs there
// (to a bus that accepts and never answers) would hold every later Qt D-Bus
// call on the user-interface thread behind it. Each step here, connecting
// included, is bounded by its own limit.
//
// Thread: any; the object's owner. Its destructor waits for the question
// a short while (limitMs bounds each of its calls) and leaves a question
// still hanging to end on its own.
#pragma once

#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <memory>
#include <thread>

struct DBusConnection;

namespace mirla {

enum class BusAnswer {
    Pending,  // no answer yet
    Absent,   // no bus, or nobody holds the name
    Answered, // the service answered (a value or an error of its own)
    Silent,   // the bus or the name's holder gave no answer within the limit
};

// A private connection to the bus at an address, said hello to.
// Thread: the one that made it.
class BusLink {
public:
    // Connects and says hello, waiting for the bus up to limitMs.
    BusLink(const QString& address, int limitMs);
    ~BusLink();
    BusLink(const BusLink&) = delete;
    BusLink& operator=(const BusLink&) = delete;

    // Answered once the bus said hello back; Absent when there is nothing
    // to connect to (or the bus refused), Silent when it did not answer.
    BusAnswer state() const { return state_; }

    // Calls `method` with string arguments, waiting up to limitMs for the
    // answer; a service that is not running is not started for it (Qt asks
    // such a service nothing either). The answer's first value goes to
    // `value` (a variant unpacked; booleans, integers, strings and object
    // paths).
    BusAnswer call(const QString& service, const QString& path, const QString& interface, const QString& method,
                   const QStringList& arguments, int limitMs, QVariant& value);

private:
    DBusConnection* connection_ = nullptr;
    BusAnswer state_ = BusAnswer::Absent;
};

// The session bus's address as libdbus finds it without starting a bus:
// DBUS_SESSION_BUS_ADDRESS, else the user's bus socket in XDG_RUNTIME_DIR;
// "" when there is none.
QString SessionBusAddress();

// A question of several steps, asked on the probe's thread over `bus`, a
// session bus connection of its own that said hello; it may fill `value`.
using BusQuestion = std::function<BusAnswer(BusLink& bus, QVariant& value)>;

class BusProbe {
public:
    // Asks `service` at `path` for `property` of `interface`
    // (org.freedesktop.DBus.Properties.Get), waiting for its answer up to
    // limitMs.
    BusProbe(const QString& service, const QString& path, const QString& interface, const QString& property,
             int limitMs);
    // Connects to the session bus within limitMs, then asks `question`.
    BusProbe(BusQuestion question, int limitMs);
    ~BusProbe();
    BusProbe(const BusProbe&) = delete;
    BusProbe& operator=(const BusProbe&) = delete;

    BusAnswer answer() const;
    // Waits up to ms for the answer; Pending when none came by then.
    BusAnswer waitFor(int ms) const;
    // The question's value once answered with one.
    QVariant value() const;

private:
    struct State;
    std::shared_ptr<State> state_;
    std::thread thread_;
};

QString BusAnswerText(BusAnswer a);

// One property asked over `bus` (as the first constructor asks it).
BusAnswer AskProperty(BusLink& bus, const QString& service, const QString& path, const QString& interface,
                      const QString& property, int limitMs, QVariant& value);

} // namespace mirla
