#include "ddeserver.h"

#include "socketplace.h"

#include "common/ddeclient.h"
#include "common/prompt.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QSocketNotifier>
#include <QTimer>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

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
    int fd = -1; // -1 once the client has gone
    std::unique_ptr<QSocketNotifier> notifier;
    QByteArray buffer; // received, not yet a whole line
    std::deque<QByteArray> lines;
    qsizetype waitingBytes = 0; // of lines, line ends counted
    bool running = false;       // one of its commands runs now
    bool closing = false;       // its client sends no more
    qint64 idleSince = 0;       // on the monotonic clock: connected or last answered
    bool pending() const { return running || !lines.empty(); }
    bool idle() const { return fd >= 0 && !pending(); }
};

namespace {

qint64 monotonicMs()
{
    static const QElapsedTimer clock = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return clock.elapsed();
}

} // namespace

DdeServer::DdeServer(Execute execute, QObject* parent) : QObject(parent), execute_(std::move(execute)) { }

DdeServer::DdeServer(RunAtOnce execute, QObject* parent)
    : DdeServer(Execute([execute = std::move(execute)](const QString& command, Done done) { done(execute(command)); }),
                parent)
{ }

DdeServer::~DdeServer()
{
    if (listenFd_ >= 0)
        dde::SetLocalServer(path_, {});
    for (auto& [id, c] : connections_) {
        c->notifier.reset();
        if (c->fd >= 0)
            ::close(c->fd);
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
    restTimer_ = new QTimer(this);
    restTimer_->setSingleShot(true);
    restTimer_->setInterval(kAcceptRestMs);
    connect(restTimer_, &QTimer::timeout, this, [this] {
        if (listenNotifier_)
            listenNotifier_->setEnabled(true);
    });
    idleTimer_ = new QTimer(this);
    idleTimer_->setSingleShot(true);
    connect(idleTimer_, &QTimer::timeout, this, [this] { closeIdle(); });
    dde::SetLocalServer(path, [this](const QByteArray& line, std::shared_ptr<dde::LocalReply> reply) {
        takeOwn(line, std::move(reply));
    });
}

void DdeServer::takeOwn(const QByteArray& line, std::shared_ptr<dde::LocalReply> reply)
{
    // As the socket would: an overlong line goes unanswered, a poke is
    // refused at once, an execute command waits for its turn and is answered
    // with its result.
    if (line.size() > kMaxLine) {
        reply->answer({});
        return;
    }
    if (line.startsWith("POKE\t")) {
        start(line, [reply](const QByteArray& answer) { reply->answer(answer); });
        return;
    }
    QMetaObject::invokeMethod(
        this,
        [this, line, reply] {
            own_.push_back({line, reply});
            scheduleWork();
        },
        Qt::QueuedConnection);
}

void DdeServer::start(const QByteArray& line, std::function<void(const QByteArray&)> answered)
{
    if (line.startsWith("POKE\t")) {
        answered("ERROR no data items");
        return;
    }
    // The server may be gone when a late answer comes (the program's end).
    QPointer<DdeServer> self(this);
    // What the command has to tell (a refused dial, the closed telephone
    // link) goes to the message window, one notice per distinct text: a
    // modal box would hold the answer until somebody closes it.
    const mirla::NoticesOnly notices;
    // Should the command still run a nested event loop, no other command
    // starts inside it: the next ones start once it has returned.
    starting_ = true;
    execute_(QString::fromUtf8(line), [self, answered = std::move(answered)](bool done) {
        if (self)
            answered(done ? "OK" : "ERROR command failed");
    });
    if (self) {
        starting_ = false;
        scheduleWork();
    }
}

void DdeServer::setHeld(bool held)
{
    held_ = held;
    if (!held_)
        scheduleWork();
}

void DdeServer::accept()
{
    // Bounded, so a client that connects without end cannot keep the thread
    // here; the notifier calls again for what is left.
    for (int taken = 0; taken < kMaxConnections; ++taken) {
        const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0) {
            if (errno == EINTR || errno == ECONNABORTED)
                continue;
            if (errno != EAGAIN && errno != EWOULDBLOCK)
                rest(); // no descriptor or memory for it now
            return;
        }
        // Only this user's own programs may command the window, and only so
        // many at a time: at the bound the connection idle the longest makes
        // room; one that has a command waiting or running never does.
        if (!ipc::PeerIsOwnUser(fd)) {
            ::close(fd);
            continue;
        }
        if (connectionCount() >= kMaxConnections) {
            const int oldest = longestIdle();
            if (oldest < 0) {
                ::close(fd);
                continue;
            }
            drop(oldest);
        }
        const int id = nextId_++;
        auto c = std::make_unique<Connection>();
        c->fd = fd;
        c->idleSince = monotonicMs();
        c->notifier = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
        connect(c->notifier.get(), &QSocketNotifier::activated, this, [this, id] { readFrom(id); });
        connections_[id] = std::move(c);
        scheduleIdleCheck();
    }
}

int DdeServer::longestIdle() const
{
    int oldest = -1;
    qint64 since = 0;
    for (const auto& [id, c] : connections_)
        if (c->idle() && (oldest < 0 || c->idleSince < since)) {
            oldest = id;
            since = c->idleSince;
        }
    return oldest;
}

void DdeServer::closeIdle()
{
    const qint64 now = monotonicMs();
    std::vector<int> expired;
    for (const auto& [id, c] : connections_)
        if (c->idle() && now - c->idleSince >= idleMs_)
            expired.push_back(id);
    for (const int id : expired)
        drop(id);
    scheduleIdleCheck();
}

void DdeServer::scheduleIdleCheck()
{
    if (!idleTimer_)
        return;
    const int oldest = longestIdle();
    if (oldest < 0) {
        idleTimer_->stop();
        return;
    }
    const qint64 left = connections_.at(oldest)->idleSince + idleMs_ - monotonicMs();
    idleTimer_->start(static_cast<int>(std::max<qint64>(0, left)));
}

void DdeServer::rest()
{
    // The connection waits in the listen queue, which keeps the notifier
    // firing: it sleeps until a descriptor may be free again.
    listenNotifier_->setEnabled(false);
    restTimer_->start();
}

void DdeServer::readFrom(int id)
{
    auto it = connections_.find(id);
    if (it == connections_.end() || it->second->fd < 0)
        return;
    Connection& c = *it->second;
    char chunk[4096];
    for (;;) {
        const ssize_t n = ::read(c.fd, chunk, sizeof chunk);
        if (n > 0) {
            c.buffer.append(chunk, static_cast<int>(n));
            qsizetype nl;
            while ((nl = c.buffer.indexOf('\n')) >= 0) {
                QByteArray line = c.buffer.left(nl);
                c.buffer.remove(0, nl + 1);
                if (line.endsWith('\r'))
                    line.chop(1);
                if (line.size() > kMaxLine) {
                    drop(id);
                    return;
                }
                c.waitingBytes += line.size() + 1;
                c.lines.push_back(std::move(line));
                if (c.lines.size() > static_cast<size_t>(kMaxWaitingLines) || c.waitingBytes > kMaxWaitingBytes) {
                    static const char refused[] = "ERROR\n";
                    const ssize_t sent = ::send(c.fd, refused, sizeof refused - 1, MSG_NOSIGNAL);
                    (void)sent;
                    drop(id);
                    return;
                }
            }
            if (c.buffer.size() > kMaxLine + 1) {
                drop(id);
                return;
            }
            continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            break;
        if (n < 0 && errno == EINTR)
            continue;
        // End of input (or a broken connection). A client that has closed
        // its end for good waits for nothing: its descriptor goes now, and
        // its commands that have not run never run. One that only ended its
        // sending waits for its answers.
        c.closing = true;
        c.notifier->setEnabled(false);
        const bool away = n < 0 || gone(c);
        if (away)
            forget(c);
        if (!c.pending()) {
            drop(id);
            return;
        }
        if (away)
            release(c);
        break;
    }
    scheduleWork();
}

void DdeServer::release(Connection& c)
{
    if (c.fd < 0)
        return;
    c.notifier.reset();
    ::close(c.fd);
    c.fd = -1;
    // A descriptor is free again.
    if (listenNotifier_ && restTimer_->isActive()) {
        restTimer_->stop();
        listenNotifier_->setEnabled(true);
    }
}

bool DdeServer::gone(const Connection& c)
{
    if (c.fd < 0)
        return true;
    pollfd p{c.fd, 0, 0};
    return ::poll(&p, 1, 0) == 1 && (p.revents & (POLLHUP | POLLERR)) != 0;
}

void DdeServer::forget(Connection& c)
{
    c.lines.clear();
    c.waitingBytes = 0;
}

void DdeServer::drop(int id)
{
    auto it = connections_.find(id);
    if (it == connections_.end())
        return;
    release(*it->second);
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
    if (held_ || starting_)
        return;
    // The lines of this process, one at a time; its asker may have given up
    // meanwhile: then the line does not run.
    while (!ownRunning_ && !own_.empty()) {
        const OwnLine own = std::move(own_.front());
        own_.pop_front();
        if (!own.reply->wanted())
            continue;
        ownRunning_ = true;
        QPointer<DdeServer> self(this);
        start(own.line, [self, reply = own.reply](const QByteArray& answer) {
            reply->answer(answer);
            if (!self)
                return;
            self->ownRunning_ = false;
            self->scheduleWork();
        });
    }
    // Every connection with a line waiting and none running starts its next
    // one; a command that waits for its answer holds only its own
    // connection. By number: an answer that comes at once may drop its
    // connection.
    std::vector<int> ready;
    for (const auto& [id, c] : connections_)
        if (!c->running && !c->lines.empty())
            ready.push_back(id);
    for (const int id : ready) {
        if (held_)
            return;
        auto it = connections_.find(id);
        if (it == connections_.end())
            continue;
        Connection& c = *it->second;
        // A client that has gone no longer waits for what it asked: the
        // command is not run (a dial nobody wants any more).
        if (gone(c)) {
            drop(id);
            continue;
        }
        const QByteArray line = std::move(c.lines.front());
        c.lines.pop_front();
        c.waitingBytes -= line.size() + 1;
        c.running = true;
        start(line, [this, id](const QByteArray& answer) { answered(id, answer); });
    }
}

void DdeServer::answered(int id, const QByteArray& answer)
{
    // The connection may have gone while the command ran.
    auto it = connections_.find(id);
    if (it != connections_.end()) {
        Connection& c = *it->second;
        c.running = false;
        if (c.fd >= 0) {
            const QByteArray line = answer + '\n';
            const ssize_t n = ::send(c.fd, line.constData(), static_cast<size_t>(line.size()), MSG_NOSIGNAL);
            (void)n;
        }
        if ((c.closing || c.fd < 0) && !c.pending())
            drop(id);
        else if (!c.pending())
            c.idleSince = monotonicMs();
    }
    scheduleIdleCheck();
    scheduleWork();
}

} // namespace mirla::mainwindow
