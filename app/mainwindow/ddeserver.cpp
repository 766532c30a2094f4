#include "ddeserver.h"

#include "socketplace.h"

#include "common/ddeclient.h"

#include <QSocketNotifier>
#include <QTimer>

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace mirla::mainwindow {

DdeCommand ParseLinkExecute(const QString& command)
{
    const QString upper = command.toUpper();
    if (upper == QLatin1String("SHOW"))
        return {DdeAction::Show, {}};
    if (upper == QLatin1String("HIDE"))
        return {DdeAction::Hide, {}};
    if (upper.startsWith(QLatin1String("DIAL")))
        return {DdeAction::Dial, command.mid(4)};
    if (upper.startsWith(QLatin1String("AT")))
        return {DdeAction::At, upper};
    return {};
}

struct DdeServer::Connection {
    int fd = -1;
    std::unique_ptr<QSocketNotifier> notifier;
    QByteArray buffer; // received, not yet a whole line
    std::deque<QByteArray> lines;
    bool closing = false; // the peer has gone; answers are dropped
};

DdeServer::DdeServer(Execute execute, QObject* parent) : QObject(parent), execute_(std::move(execute)) { }

DdeServer::~DdeServer()
{
    if (listenFd_ >= 0)
        dde::SetLocalServer(path_, {});
    for (auto& [fd, c] : connections_) {
        c->notifier.reset();
        ::close(fd);
    }
    delete listenNotifier_;
    if (listenFd_ >= 0) {
        ::close(listenFd_);
        ::unlink(path_.toLocal8Bit().constData());
    }
}

void DdeServer::listenOn(int fd, const QString& path)
{
    listenFd_ = fd;
    path_ = path;
    listenNotifier_ = new QSocketNotifier(fd, QSocketNotifier::Read);
    connect(listenNotifier_, &QSocketNotifier::activated, this, [this] { accept(); });
    dde::SetLocalServer(path, [this](const QByteArray& line) { return takeOwn(line); });
}

QByteArray DdeServer::takeOwn(const QByteArray& line)
{
    // As the socket would: an overlong line goes unanswered, a poke is
    // refused, an execute command is acknowledged and queued.
    if (line.size() > kMaxLine)
        return {};
    if (line.startsWith("POKE\t"))
        return run(line);
    QMetaObject::invokeMethod(
        this,
        [this, line] {
            own_.push_back(line);
            scheduleWork();
        },
        Qt::QueuedConnection);
    return "OK";
}

QByteArray DdeServer::run(const QByteArray& line)
{
    if (line.startsWith("POKE\t"))
        return "ERROR no data items";
    busy_ = true;
    const bool done = execute_(QString::fromUtf8(line));
    busy_ = false;
    return done ? "OK" : "ERROR command failed";
}

void DdeServer::setHeld(bool held)
{
    held_ = held;
    if (!held_)
        scheduleWork();
}

void DdeServer::accept()
{
    for (;;) {
        const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0)
            return;
        // Only this user's own programs may command the window.
        if (!ipc::PeerIsOwnUser(fd)) {
            ::close(fd);
            continue;
        }
        auto c = std::make_unique<Connection>();
        c->fd = fd;
        c->notifier = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
        connect(c->notifier.get(), &QSocketNotifier::activated, this, [this, fd] { readFrom(fd); });
        connections_[fd] = std::move(c);
    }
}

void DdeServer::readFrom(int fd)
{
    auto it = connections_.find(fd);
    if (it == connections_.end())
        return;
    Connection& c = *it->second;
    char chunk[4096];
    for (;;) {
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n > 0) {
            c.buffer.append(chunk, static_cast<int>(n));
            qsizetype nl;
            while ((nl = c.buffer.indexOf('\n')) >= 0) {
                QByteArray line = c.buffer.left(nl);
                c.buffer.remove(0, nl + 1);
                if (line.endsWith('\r'))
                    line.chop(1);
                if (line.size() > kMaxLine) {
                    drop(fd);
                    return;
                }
                c.lines.push_back(line);
            }
            if (c.buffer.size() > kMaxLine + 1) {
                drop(fd);
                return;
            }
            continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            break;
        if (n < 0 && errno == EINTR)
            continue;
        // End of input: the commands already received still run.
        c.notifier->setEnabled(false);
        c.closing = true;
        if (c.lines.empty() && !busy_)
            drop(fd);
        break;
    }
    scheduleWork();
}

void DdeServer::drop(int fd)
{
    auto it = connections_.find(fd);
    if (it == connections_.end())
        return;
    it->second->notifier.reset();
    ::close(fd);
    connections_.erase(it);
}

void DdeServer::scheduleWork()
{
    if (workPending_ || held_)
        return;
    workPending_ = true;
    QTimer::singleShot(0, this, [this] {
        workPending_ = false;
        work();
    });
}

void DdeServer::work()
{
    // A command that opens a modal box runs a nested event loop; the next
    // command waits until it has returned.
    if (busy_ || held_)
        return;
    if (!own_.empty()) {
        const QByteArray line = own_.front();
        own_.pop_front();
        run(line);
        scheduleWork();
        return;
    }
    for (auto it = connections_.begin(); it != connections_.end(); ++it) {
        Connection& c = *it->second;
        if (c.lines.empty())
            continue;
        const int fd = c.fd;
        const QByteArray line = c.lines.front();
        c.lines.pop_front();
        const QByteArray answer = run(line) + '\n';
        auto again = connections_.find(fd);
        if (again != connections_.end()) {
            const ssize_t n = ::send(fd, answer.constData(), static_cast<size_t>(answer.size()), MSG_NOSIGNAL);
            (void)n;
            if (again->second->closing && again->second->lines.empty())
                drop(fd);
        }
        scheduleWork();
        return;
    }
}

} // namespace mirla::mainwindow
