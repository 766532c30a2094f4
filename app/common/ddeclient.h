// Client side of the program's inter-process commands: another program's
// command socket is named "SERVICE.TOPIC" and lives in the socket folder the
// program's own server uses (ipc::SocketFolder: $XDG_RUNTIME_DIR, else the
// private 0700 folder "mirla" in the user's cache folder, $XDG_CACHE_HOME or
// ~/.cache). One command is one UTF-8 line; the
// peer answers with one line, "OK" or an error text.
//
// Thread: SendLine, Execute and Poke on any thread but the one that serves
// this process's own socket (SetLocalServer), blocking for at most the given
// time-outs; the conversations of SendLater run on the event loop of the
// thread that starts them and never block it.
#pragma once

#include <QByteArray>
#include <QString>

#include <functional>
#include <memory>

namespace mirla::dde {

// The socket path for "service|topic" (service and topic split at the first
// bar). Returns false with an error text in error when the service or the
// topic is empty, "." or "..", holds "/" or a NUL, when there is no fit socket
// folder, or the path is too long for a socket.
bool SocketPath(const QString& serviceTopic, QString& path, QString& error);

// Connects to the socket of serviceTopic, sends line followed by LF, reads
// one answer line (at most 4 KB are kept, the rest is dropped). Connecting
// and the answer are each bounded by timeoutMs. Returns "" when the answer
// is "OK", else an error text (the peer's answer, or what failed). A line
// holding CR or LF is not sent: it would be more than one command.
QString SendLine(const QString& serviceTopic, const QString& line, int timeoutMs = 3000);

// A command socket this process serves itself (the main window's DDE
// source). A line sent to it is handed to `take` instead of the socket: the
// server runs on the user-interface thread, which a client there waiting on
// the socket would hold. take must not wait for the server's thread: it
// queues the line and answers through reply once the line ran, as the
// socket would (the answer line without its LF; "" for none). While the
// asker still waits, reply->wanted() is true; once it gave up (its time ran
// out, the program ends) the line must not run any more: the socket's
// client that has gone is treated the same. An empty take forgets the
// socket.
class LocalReply {
public:
    virtual ~LocalReply() = default;
    // Any thread.
    virtual bool wanted() const = 0;
    // The first answer counts; later ones are ignored. Any thread.
    virtual void answer(const QByteArray& line) = 0;
};
using LocalServer = std::function<void(const QByteArray& line, std::shared_ptr<LocalReply> reply)>;
void SetLocalServer(const QString& socketPath, LocalServer take);

// The line of a poke: "POKE", TAB, item, TAB, text. An execute command's
// line is the command itself.
QString PokeLine(const QString& item, const QString& text);

// An execute command and a poke through SendLine.
QString Execute(const QString& serviceTopic, const QString& command, int timeoutMs = 3000);
QString Poke(const QString& serviceTopic, const QString& item, const QString& text, int timeoutMs = 3000);

// The result of a conversation that the program's end cut short.
QString EndedText();

// Sends line as SendLine does, with the same bounds, but without waiting:
// the conversation runs on the calling thread's event loop, and done gets
// SendLine's result once the answer came, a time ran out, or
// EndConversations ended it. done may run before SendLater returns (a name
// that is no service's, a peer that refuses at once, this process's own
// service). Thread: a thread with an event loop.
using Done = std::function<void(const QString& result)>;
void SendLater(const QString& serviceTopic, const QString& line, Done done, int timeoutMs = 3000);

// Ends every conversation of SendLater still running on this thread at once;
// each done gets EndedText().
void EndConversations();

} // namespace mirla::dde
