// The main window's DDE source as a local socket ("Mirla.DDE"). A client
// sends one execute command per LF-terminated UTF-8 line (one trailing CR is
// dropped, nothing else is trimmed) and gets one answer line: "OK" for an
// execute command that was carried out, "ERROR command failed" for one that
// failed (a dial that could not be placed, a telephone command that could
// not be sent), an error line for a "POKE" line (the window offers no data
// items). Commands run one at a time on the user-interface thread; while the
// server is held (start-up) or a command's box is open they wait in their
// connection.
//
// Every client is bounded, whatever runs meanwhile:
// - at most kMaxConnections connections at a time; one more is closed at once;
// - at most kMaxWaitingLines lines and kMaxWaitingBytes bytes waiting in one
//   connection; a client over that is answered "ERROR" once and disconnected,
//   and nothing it sent that was not answered before runs;
// - a line longer than kMaxLine bytes closes its connection unexecuted;
// - a client that has gone releases its descriptor at once; the commands it
//   sent before still run (unanswered) and keep its place in the bound until
//   then; a client that only ended its sending gets its answers first;
// - when no descriptor is left for a new connection the listener rests
//   (kAcceptRestMs, or until a connection of ours is released) instead of
//   being woken again at once.
// A peer of another user is refused. Commands this process sends to its own
// socket (event actions) are taken without the socket and run in the same
// queue; their sender gets its answer at once.
// Thread: user-interface thread.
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
    // Runs one execute command; false when it failed.
    using Execute = std::function<bool(const QString& command)>;

    DdeServer(Execute execute, QObject* parent = nullptr);
    ~DdeServer() override;

    // Takes over a listening descriptor (ipc::Listen) and the path to remove
    // when the server goes.
    void listenOn(int fd, const QString& path);
    bool listening() const { return listenFd_ >= 0; }
    // While held, received commands wait; release runs them in order.
    void setHeld(bool held);
    // Connections in the bound: open ones and those whose commands still wait.
    int connectionCount() const { return static_cast<int>(connections_.size()); }
    // Called by a command while it runs: `then` runs once the command's
    // answer has gone out, before the next command runs, so a box it opens
    // holds the next command back as the command's own box would, without
    // holding back the command's answer.
    void afterAnswer(std::function<void()> then) { then_ = std::move(then); }
    // True while a command of the server runs.
    bool runningCommand() const { return busy_; }

private:
    struct Connection;
    void accept();
    void readFrom(int id);
    // Closes the descriptor; the connection's waiting commands stay.
    void release(Connection& c);
    void drop(int id);
    void rest();
    void work();
    void scheduleWork();
    // One line's run and its answer.
    QByteArray run(const QByteArray& line);
    // A line from this process itself (any thread): its answer at once.
    QByteArray takeOwn(const QByteArray& line);
    // What the command that ran last left for after its answer.
    void runAfterAnswer();

    Execute execute_;
    int listenFd_ = -1;
    QString path_;
    QSocketNotifier* listenNotifier_ = nullptr;
    QTimer* restTimer_ = nullptr;
    // By a number of their own, never reused: a descriptor's number is reused
    // as soon as it is closed, even while a command of its client runs.
    std::map<int, std::unique_ptr<Connection>> connections_;
    int nextId_ = 0;
    std::deque<QByteArray> own_; // lines this process sent to itself
    std::function<void()> then_;
    bool held_ = false;
    bool busy_ = false;
    bool workPending_ = false;
};

} // namespace mirla::mainwindow
