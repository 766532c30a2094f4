#include "ddeclient.h"

#include "socketplace.h"

#include <QByteArray>
#include <QFile>

#include <algorithm>
#include <map>
#include <mutex>
#include <optional>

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

class Fd {
public:
    explicit Fd(int fd) : fd_(fd) { }
    ~Fd()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

using Deadline = std::chrono::steady_clock::time_point;

int remainingMs(Deadline deadline)
{
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

// Waits for events on fd until the deadline; false on time-out or error.
bool waitFor(int fd, short events, Deadline deadline, QString& error)
{
    for (;;) {
        pollfd p{fd, events, 0};
        const int r = ::poll(&p, 1, remainingMs(deadline));
        if (r > 0)
            return true;
        if (r == 0) {
            error = QStringLiteral("DDE: no answer in time");
            return false;
        }
        if (errno != EINTR) {
            error = errnoText("DDE poll", errno);
            return false;
        }
    }
}

struct LocalServers {
    std::mutex lock;
    std::map<QString, LocalServer> byPath;
};

LocalServers& localServers()
{
    static LocalServers servers;
    return servers;
}

// The answer of this process's own server at path, when it serves path.
std::optional<QByteArray> takeLocally(const QString& path, const QByteArray& line)
{
    LocalServers& l = localServers();
    std::lock_guard guard(l.lock);
    const auto it = l.byPath.find(path);
    if (it == l.byPath.end())
        return std::nullopt;
    return it->second(line);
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

QString SendLine(const QString& serviceTopic, const QString& line, int timeoutMs)
{
    if (line.contains(QLatin1Char('\r')) || line.contains(QLatin1Char('\n')))
        return QStringLiteral("DDE: text holds a line break, not sent");
    QString path, error;
    if (!SocketPath(serviceTopic, path, error))
        return error;
    const QByteArray utf8 = line.toUtf8();
    if (const auto answer = takeLocally(path, utf8))
        return answerText(*answer);

    const Deadline connectBy = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    Fd fd(ipc::ConnectWithin(QFile::encodeName(path).toStdString(), timeoutMs));
    if (fd.get() < 0) {
        if (errno == ETIMEDOUT)
            return QStringLiteral("DDE: no answer in time");
        return errnoText("DDE connect to service", errno) + QStringLiteral(" (") + serviceTopic + QLatin1Char(')');
    }

    QByteArray out = utf8;
    out.append('\n');
    qsizetype sent = 0;
    while (sent < out.size()) {
        const ssize_t n =
            ::send(fd.get(), out.constData() + sent, static_cast<std::size_t>(out.size() - sent), MSG_NOSIGNAL);
        if (n > 0) {
            sent += n;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (!waitFor(fd.get(), POLLOUT, connectBy, error))
                return error;
            continue;
        }
        return errnoText("DDE send", errno);
    }

    const Deadline answerBy = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    QByteArray answer;
    bool complete = false;
    char buf[1024];
    while (!complete) {
        if (!waitFor(fd.get(), POLLIN, answerBy, error))
            return error;
        const ssize_t n = ::recv(fd.get(), buf, sizeof buf, 0);
        if (n < 0) {
            if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)
                continue;
            return errnoText("DDE receive", errno);
        }
        if (n == 0)
            break; // the peer closed: what came is the answer
        const char* end = static_cast<const char*>(std::memchr(buf, '\n', static_cast<std::size_t>(n)));
        const qsizetype take = end ? end - buf : n;
        if (answer.size() < kMaxAnswer)
            answer.append(buf, std::min(take, kMaxAnswer - answer.size()));
        complete = end != nullptr;
    }
    if (answer.endsWith('\r'))
        answer.chop(1);
    return answerText(answer);
}

QString Execute(const QString& serviceTopic, const QString& command, int timeoutMs)
{
    return SendLine(serviceTopic, command, timeoutMs);
}

QString Poke(const QString& serviceTopic, const QString& item, const QString& text, int timeoutMs)
{
    return SendLine(serviceTopic, QStringLiteral("POKE\t") + item + QLatin1Char('\t') + text, timeoutMs);
}

} // namespace mirla::dde
