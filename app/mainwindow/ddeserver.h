// The main window's DDE source as a local socket ("Mirla.DDE"). A client
// sends one execute command per LF-terminated UTF-8 line (one trailing CR is
// dropped, nothing else is trimmed) and gets one answer line: "OK" for an
// execute command that was carried out, "ERROR command failed" for one that
// failed (a dial that could not be placed, a telephone command that could
// not be sent), an error line for a "POKE" line (the window offers no data
// items). Commands start on the server's thread (the call engine's in the
// program), one at a time per connection and in the order sent; each is
// answered from its own result, which may come later (a command that asks
// the windows), and meanwhile the other connections' commands run. A box a
// command shows goes to the modeless message window (mirla::NoticesOnly), so
// no command waits for a click. While the server is held (start-up, the
// program's end) commands wait in their connection.
//
// Every client is bounded, whatever runs meanwhile:
// - at most kMaxConnections connections at a time; one more takes the place
//   of the connection idle the longest, or is closed at once when none is
//   idle (each has a command waiting or running);
// - a connection that sends no whole line within kIdleMs of its connect or
//   of its last answer is closed (a client that holds connections it does
//   not use cannot shut the others out);
// - at most kMaxWaitingLines lines and kMaxWaitingBytes bytes waiting in one
//   connection; a client over that is answered "ERROR" once and disconnected,
//   and nothing it sent that was not answered before runs;
// - a line longer than kMaxLine bytes closes its connection unexecuted;
// - a client that has gone releases its descriptor at once, and the commands
//   it sent that have not run are dropped: nobody waits for them any more
//   (a dial nobody wants); a client that only ended its sending gets its
//   answers first;
// - when no descriptor is left for a new connection the listener rests
//   (kAcceptRestMs, or until a connection of ours is released) instead of
//   being woken again at once.
// A peer of another user is refused. Commands this process sends to its own
// socket (event actions) are taken without the socket, run in the same queue
// and answered with their result as the socket's are; one whose sender gave
// up waiting does not run.
// Thread: the thread it was made on, which must run an event loop.
#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

#include <deque>
#include <functional>
#include <map>
#include <memory>

class QSocketNotifier;
class QTimer;

namespace mirla::dde {
class LocalReply;
}

namespace mirla::mainwindow {

// What an execute command asks of the main window (Main.Form_LinkExecute).
enum class DdeAction { None, Show, Hide, Dial, At };
struct DdeCommand {
    DdeAction action = DdeAction::None;
    QString argument; // Dial: the rest after "DIAL"; At: the whole command in upper case
};
DdeCommand ParseLinkExecute(const QString& command);

class DdeServer : public QObject {
    Q_OBJECT
public:
    static constexpr int kMaxLine = 4096;
    static constexpr int kMaxConnections = 32;
    static constexpr int kMaxWaitingLines = 64;
    static constexpr int kMaxWaitingBytes = 64 * 1024;
    static constexpr int kAcceptRestMs = 500;
    static constexpr int kIdleMs = 5000;
    // Gets whether an execute command was carried out (false: it failed),
    // exactly once.
    using Done = std::function<void(bool done)>;
    // Starts one execute command; done may be called before it returns.
    using Execute = std::function<void(const QString& command, Done done)>;
    // Runs one execute command at once; false when it failed.
    using RunAtOnce = std::function<bool(const QString& command)>;

    DdeServer(Execute execute, QObject* parent = nullptr);
    DdeServer(RunAtOnce execute, QObject* parent = nullptr);
    ~DdeServer() override;

    // Takes over a listening descriptor (ipc::Listen) and the path to remove
    // when the server goes.
    void listenOn(int fd, const QString& path);
    bool listening() const { return listenFd_ >= 0; }
    // While held, received commands wait; release runs them in order.
    void setHeld(bool held);
    // Connections in the bound: open ones and one whose command runs.
    int connectionCount() const { return static_cast<int>(connections_.size()); }
    // How long a connection may stay idle (tests; kIdleMs otherwise).
    void setIdleLimit(int ms) { idleMs_ = ms; }

private:
    struct Connection;
    void accept();
    void readFrom(int id);
    // Closes the descriptor; the connection's waiting commands stay.
    void release(Connection& c);
    // True once the client closed its end for good.
    static bool gone(const Connection& c);
    // Drops the commands that wait in c.
    static void forget(Connection& c);
    void drop(int id);
    void rest();
    // Closes the connections idle for the limit; the next look is set for
    // the first one that will be.
    void closeIdle();
    void scheduleIdleCheck();
    // The connection idle the longest, or -1 when none is idle.
    int longestIdle() const;
    void work();
    void scheduleWork();
    // Starts one line; answered gets its answer line (without LF), once.
    void start(const QByteArray& line, std::function<void(const QByteArray&)> answered);
    // A connection's command has its answer.
    void answered(int id, const QByteArray& answer);
    // A line from this process itself (any thread): answered through reply
    // once it ran.
    void takeOwn(const QByteArray& line, std::shared_ptr<dde::LocalReply> reply);

    Execute execute_;
    int listenFd_ = -1;
    QString path_;
    QSocketNotifier* listenNotifier_ = nullptr;
    QTimer* restTimer_ = nullptr;
    QTimer* idleTimer_ = nullptr;
    int idleMs_ = kIdleMs;
    // By a number of their own, never reused: a descriptor's number is reused
    // as soon as it is closed, even while a command of its client runs.
    std::map<int, std::unique_ptr<Connection>> connections_;
    int nextId_ = 0;
    struct OwnLine {
        QByteArray line;
        std::shared_ptr<dde::LocalReply> reply;
    };
    std::deque<OwnLine> own_; // lines this process sent to itself
    bool ownRunning_ = false; // one of own_ runs
    bool starting_ = false;   // a command's start runs (it may nest a loop)
    bool held_ = false;
    bool workPending_ = false;
};

} // namespace mirla::mainwindow
