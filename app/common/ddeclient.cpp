#include "ddeclient.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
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

} // namespace

QString RuntimeFolder()
{
    const QByteArray xdg = qgetenv("XDG_RUNTIME_DIR");
    if (!xdg.isEmpty() && QFileInfo(QString::fromLocal8Bit(xdg)).isDir())
        return QDir::cleanPath(QString::fromLocal8Bit(xdg));
    const QByteArray folder = "/tmp/mirla-" + QByteArray::number(static_cast<qulonglong>(::getuid()));
    if (::mkdir(folder.constData(), 0700) != 0 && errno != EEXIST)
        return {};
    // Someone else's folder, or one others may write to, would let them
    // stand in for our peers.
    struct stat st { };
    if (::lstat(folder.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid() ||
        (st.st_mode & 077) != 0)
        return {};
    return QString::fromLocal8Bit(folder);
}

bool SocketPath(const QString& serviceTopic, QString& path, QString& error)
{
    const qsizetype bar = serviceTopic.indexOf(QLatin1Char('|'));
    const QString service = bar < 0 ? serviceTopic : serviceTopic.left(bar);
    const QString topic = bar < 0 ? QString() : serviceTopic.mid(bar + 1);
    auto bad = [](const QString& s) {
        return s.isEmpty() || s.contains(QLatin1Char('/')) || s.contains(QChar(0)) || s == QLatin1String(".") ||
            s == QLatin1String("..");
    };
    if (bad(service) || bad(topic)) {
        error = QStringLiteral("DDE: invalid service or topic '") + serviceTopic + QLatin1Char('\'');
        return false;
    }
    const QString folder = RuntimeFolder();
    if (folder.isEmpty()) {
        error = QStringLiteral("DDE: no runtime folder");
        return false;
    }
    path = folder + QLatin1Char('/') + service + QLatin1Char('.') + topic;
    if (static_cast<std::size_t>(QFile::encodeName(path).size()) >= sizeof(sockaddr_un{}.sun_path)) {
        error = QStringLiteral("DDE: socket path too long: ") + path;
        return false;
    }
    return true;
}

QString SendLine(const QString& serviceTopic, const QString& line, int timeoutMs)
{
    if (line.contains(QLatin1Char('\r')) || line.contains(QLatin1Char('\n')))
        return QStringLiteral("DDE: text holds a line break, not sent");
    QString path, error;
    if (!SocketPath(serviceTopic, path, error))
        return error;

    Fd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (fd.get() < 0)
        return errnoText("DDE socket", errno);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    const QByteArray name = QFile::encodeName(path);
    std::memcpy(addr.sun_path, name.constData(), static_cast<std::size_t>(name.size()));

    const Deadline connectBy = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
        if (errno != EINPROGRESS && errno != EAGAIN)
            return errnoText("DDE connect to service", errno) + QStringLiteral(" (") + serviceTopic + QLatin1Char(')');
        if (!waitFor(fd.get(), POLLOUT, connectBy, error))
            return error;
        int soError = 0;
        socklen_t len = sizeof soError;
        ::getsockopt(fd.get(), SOL_SOCKET, SO_ERROR, &soError, &len);
        if (soError != 0)
            return errnoText("DDE connect to service", soError) + QStringLiteral(" (") + serviceTopic +
                QLatin1Char(')');
    }

    QByteArray out = line.toUtf8();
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
    if (answer.isEmpty())
        return QStringLiteral("DDE: the service gave no answer");
    const QString text = QString::fromUtf8(answer);
    return text == QLatin1String("OK") ? QString() : text;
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
