#include "ddeclient.h"

#include "socketplace.h"

#include <QByteArray>
#include <QFile>
#include <QSocketNotifier>
#include <QTimer>

#include <algorithm>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

namespace mirla::dde {
namespace {

constexpr qsizetype kMaxAnswer = 4096;

QString errnoText(const char* what, int err)
{
    return QString::fromLatin1(what) + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(err));
}

using Deadline = std::chrono::steady_clock::time_point;

struct LocalServers {
    std::mutex lock;
    std::map<QString, LocalServer> byPath;
};

LocalServers& localServers()
{
    static LocalServers servers;
    return servers;
}

// A line handed to this process's own server: the answer it owes, and who
// waits for it.
class OwnAnswer final : public LocalReply {
public:
    bool wanted() const override
    {
        std::lock_guard guard(lock_);
        return wanted_;
    }
    void answer(const QByteArray& line) override
    {
        // Told under the lock, so an asker that goes meanwhile (abandon) is
        // never called after it went; notify only posts an event.
        std::lock_guard guard(lock_);
        if (answer_ || !wanted_)
            return;
        answer_ = line;
        ready_.notify_all();
        if (notify_)
            notify_();
    }

    // The asker stops waiting: a line not yet run is not run any more.
    void abandon()
    {
        std::lock_guard guard(lock_);
        wanted_ = false;
        notify_ = nullptr;
    }
    std::optional<QByteArray> answered() const
    {
        std::lock_guard guard(lock_);
        return answer_;
    }
    // Waits up to the deadline for the answer (a thread that is not the
    // server's); true when it came.
    bool waitUntil(std::chrono::steady_clock::time_point deadline)
    {
        std::unique_lock guard(lock_);
        return ready_.wait_until(guard, deadline, [this] { return answer_.has_value(); });
    }
    // notify runs (on the answering thread) once the answer comes; false
    // when it is there already.
    bool onAnswer(std::function<void()> notify)
    {
        std::lock_guard guard(lock_);
        if (answer_)
            return false;
        notify_ = std::move(notify);
        return true;
    }

private:
    mutable std::mutex lock_;
    std::condition_variable ready_;
    std::optional<QByteArray> answer_;
    std::function<void()> notify_;
    bool wanted_ = true;
};

// Hands line to this process's own server at path, when it serves path.
std::shared_ptr<OwnAnswer> takeLocally(const QString& path, const QByteArray& line)
{
    // Under the lock, so the server cannot go while it takes the line.
    LocalServers& l = localServers();
    std::lock_guard guard(l.lock);
    const auto it = l.byPath.find(path);
    if (it == l.byPath.end())
        return nullptr;
    auto reply = std::make_shared<OwnAnswer>();
    it->second(line, reply);
    return reply;
}

QString answerText(const QByteArray& answer)
{
    if (answer.isEmpty())
        return QStringLiteral("DDE: the service gave no answer");
    const QString text = QString::fromUtf8(answer);
    return text == QLatin1String("OK") ? QString() : text;
}

} // namespace

void SetLocalServer(const QString& socketPath, LocalServer take)
{
    LocalServers& l = localServers();
    std::lock_guard guard(l.lock);
    if (take)
        l.byPath[socketPath] = std::move(take);
    else
        l.byPath.erase(socketPath);
}

bool SocketPath(const QString& serviceTopic, QString& path, QString& error)
{
    const qsizetype bar = serviceTopic.indexOf(QLatin1Char('|'));
    const QByteArray service = QFile::encodeName(bar < 0 ? serviceTopic : serviceTopic.left(bar));
    const QByteArray topic = QFile::encodeName(bar < 0 ? QString() : serviceTopic.mid(bar + 1));
    if (!ipc::NameIsFit(service.toStdString()) || !ipc::NameIsFit(topic.toStdString())) {
        error = QStringLiteral("DDE: invalid service or topic '") + serviceTopic + QLatin1Char('\'');
        return false;
    }
    std::string why;
    const std::string found = ipc::SocketPath(service.toStdString() + '.' + topic.toStdString(), &why);
    if (found.empty()) {
        error = QStringLiteral("DDE: ") + QString::fromLocal8Bit(why.c_str());
        return false;
    }
    path = QFile::decodeName(QByteArray::fromStdString(found));
    return true;
}

namespace {

// One command's conversation as steps that never wait: each step says what
// the conversation waits for next, the caller waits for that (in poll, or
// in an event loop) and takes the next step. Connecting is bounded by the
// time-out, and so is the answer, counted from the line's last byte sent.
class Exchange {
public:
    // Local: the answer of this process's own server (OwnAnswer).
    enum class Need { Done, Retry, Write, Read, Local };

    Exchange() = default;
    Exchange(const Exchange&) = delete;
    Exchange& operator=(const Exchange&) = delete;
    ~Exchange()
    {
        closeFd();
        dropOwn();
    }

    Need start(const QString& serviceTopic, const QString& line, int timeoutMs)
    {
        if (line.contains(QLatin1Char('\r')) || line.contains(QLatin1Char('\n')))
            return finish(QStringLiteral("DDE: text holds a line break, not sent"));
        QString path, error;
        if (!SocketPath(serviceTopic, path, error))
            return finish(error);
        const QByteArray utf8 = line.toUtf8();
        if ((own_ = takeLocally(path, utf8))) {
            deadline_ = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
            return ownAnswer();
        }
        serviceTopic_ = serviceTopic;
        path_ = QFile::encodeName(path).toStdString();
        out_ = utf8 + '\n';
        timeoutMs_ = timeoutMs;
        deadline_ = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        bool connected = false;
        fd_ = ipc::ConnectStart(path_, connected);
        if (fd_ < 0)
            return connectFailed();
        return connected ? sendSome() : (need_ = Need::Retry);
    }

    // What the conversation waited for came (for Retry: the retry time passed).
    Need resume()
    {
        switch (need_) {
        case Need::Retry: {
            bool connected = false;
            if (ipc::ConnectAgain(fd_, path_, connected) != 0)
                return connectFailed();
            if (connected)
                return sendSome();
            return ipc::MsUntil(deadline_) == 0 ? expire() : Need::Retry;
        }
        case Need::Write:
            return sendSome();
        case Need::Read:
            return readSome();
        case Need::Local:
            return ownAnswer();
        case Need::Done:
            break;
        }
        return Need::Done;
    }

    // The deadline passed first.
    Need expire() { return finish(QStringLiteral("DDE: no answer in time")); }
    Need finish(QString result)
    {
        closeFd();
        dropOwn();
        result_ = std::move(result);
        return need_ = Need::Done;
    }

    Need need() const { return need_; }
    int fd() const { return fd_; }
    Deadline deadline() const { return deadline_; }
    const QString& result() const { return result_; }
    // The own server's answer waited for (Need::Local), else null.
    OwnAnswer* own() const { return own_.get(); }
    // The asker goes: a line of it that has not run yet never runs.
    void dropOwn()
    {
        if (own_)
            own_->abandon();
    }

private:
    Need ownAnswer()
    {
        if (const auto answer = own_->answered())
            return finish(answerText(*answer));
        return need_ = Need::Local;
    }

    Need connectFailed()
    {
        return finish(errnoText("DDE connect to service", errno) + QStringLiteral(" (") + serviceTopic_ +
                      QLatin1Char(')'));
    }

    Need sendSome()
    {
        while (sent_ < out_.size()) {
            const ssize_t n =
                ::send(fd_, out_.constData() + sent_, static_cast<std::size_t>(out_.size() - sent_), MSG_NOSIGNAL);
            if (n > 0) {
                sent_ += n;
                continue;
            }
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
                return need_ = Need::Write;
            return finish(errnoText("DDE send", errno));
        }
        deadline_ = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs_);
        return need_ = Need::Read;
    }

    Need readSome()
    {
        char buf[1024];
        for (;;) {
            const ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                if (errno == EAGAIN || errno == EWOULDBLOCK)
                    return need_ = Need::Read;
                return finish(errnoText("DDE receive", errno));
            }
            if (n == 0)
                break; // the peer closed: what came is the answer
            const char* end = static_cast<const char*>(std::memchr(buf, '\n', static_cast<std::size_t>(n)));
            const qsizetype take = end ? end - buf : n;
            if (answer_.size() < kMaxAnswer)
                answer_.append(buf, std::min(take, kMaxAnswer - answer_.size()));
            if (end)
                break;
        }
        if (answer_.endsWith('\r'))
            answer_.chop(1);
        return finish(answerText(answer_));
    }

    void closeFd()
    {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = -1;
    }

    QString serviceTopic_;
    std::string path_;
    QByteArray out_;
    qsizetype sent_ = 0;
    QByteArray answer_;
    int timeoutMs_ = 0;
    Deadline deadline_{};
    int fd_ = -1;
    std::shared_ptr<OwnAnswer> own_;
    Need need_ = Need::Done;
    QString result_;
};

using Need = Exchange::Need;

// A conversation of SendLater: its exchange's waits are the event loop's.
class Conversation final : public QObject {
public:
    explicit Conversation(Done done) : done_(std::move(done))
    {
        running().push_back(this);
        wake_.setSingleShot(true);
        // A coarse timer may wake up to 5% early, which would cut the
        // promised time-out short.
        wake_.setTimerType(Qt::PreciseTimer);
        QObject::connect(&wake_, &QTimer::timeout, this, [this] {
            // Should the timer still wake before the deadline, the rest is
            // waited for: the conversation never gives up before its time.
            const int left = ipc::MsUntil(exchange_.deadline());
            if (exchange_.need() != Need::Retry && left > 0) {
                wake_.start(left);
                return;
            }
            pause();
            follow(exchange_.need() == Need::Retry ? exchange_.resume() : exchange_.expire());
        });
    }
    ~Conversation() override
    {
        // First: the own server must not call back into what goes now.
        exchange_.dropOwn();
        std::erase(running(), this);
    }

    void begin(const QString& serviceTopic, const QString& line, int timeoutMs)
    {
        follow(exchange_.start(serviceTopic, line, timeoutMs));
    }
    void end()
    {
        pause();
        follow(exchange_.finish(EndedText()));
    }

    static std::vector<Conversation*>& running()
    {
        thread_local std::vector<Conversation*> list;
        return list;
    }

private:
    // The waits end before the exchange's next step, which may close the
    // descriptor a notifier watches.
    void pause()
    {
        notifier_.reset();
        wake_.stop();
    }

    void follow(Need need)
    {
        if (need == Need::Done) {
            std::erase(running(), this);
            deleteLater();
            if (Done done = std::exchange(done_, {}))
                done(exchange_.result());
            return;
        }
        const int left = ipc::MsUntil(exchange_.deadline());
        if (need == Need::Retry) {
            wake_.start(std::min(left, ipc::kConnectRetryMs));
            return;
        }
        if (need == Need::Local) {
            // The answer comes on the server's thread; the conversation goes
            // on in its own.
            const bool waiting = exchange_.own()->onAnswer([this] {
                QMetaObject::invokeMethod(
                    this,
                    [this] {
                        if (exchange_.need() != Need::Local)
                            return;
                        pause();
                        follow(exchange_.resume());
                    },
                    Qt::QueuedConnection);
            });
            if (!waiting) {
                follow(exchange_.resume());
                return;
            }
            wake_.start(left);
            return;
        }
        notifier_ = std::make_unique<QSocketNotifier>(
            exchange_.fd(), need == Need::Write ? QSocketNotifier::Write : QSocketNotifier::Read);
        QObject::connect(notifier_.get(), &QSocketNotifier::activated, this, [this] {
            pause();
            follow(exchange_.resume());
        });
        wake_.start(left);
    }

    Exchange exchange_;
    Done done_;
    std::unique_ptr<QSocketNotifier> notifier_;
    QTimer wake_;
};

} // namespace

QString SendLine(const QString& serviceTopic, const QString& line, int timeoutMs)
{
    Exchange x;
    for (Need need = x.start(serviceTopic, line, timeoutMs); need != Need::Done;) {
        const int left = ipc::MsUntil(x.deadline());
        if (left == 0) {
            need = x.expire();
            continue;
        }
        if (need == Need::Retry) {
            ::poll(nullptr, 0, std::min(left, ipc::kConnectRetryMs));
        } else if (need == Need::Local) {
            x.own()->waitUntil(x.deadline());
        } else {
            pollfd p{x.fd(), static_cast<short>(need == Need::Write ? POLLOUT : POLLIN), 0};
            const int r = ::poll(&p, 1, left);
            if (r < 0 && errno != EINTR)
                need = x.finish(errnoText("DDE poll", errno));
            if (r <= 0)
                continue; // a time-out is seen at the loop's top
        }
        need = x.resume();
    }
    return x.result();
}

QString PokeLine(const QString& item, const QString& text)
{
    return QStringLiteral("POKE\t") + item + QLatin1Char('\t') + text;
}

QString Execute(const QString& serviceTopic, const QString& command, int timeoutMs)
{
    return SendLine(serviceTopic, command, timeoutMs);
}

QString Poke(const QString& serviceTopic, const QString& item, const QString& text, int timeoutMs)
{
    return SendLine(serviceTopic, PokeLine(item, text), timeoutMs);
}

QString EndedText() { return QStringLiteral("DDE: the program ended before the answer"); }

void SendLater(const QString& serviceTopic, const QString& line, Done done, int timeoutMs)
{
    (new Conversation(std::move(done)))->begin(serviceTopic, line, timeoutMs);
}

void EndConversations()
{
    const std::vector<Conversation*> running = Conversation::running();
    for (Conversation* c : running)
        c->end();
}

} // namespace mirla::dde
