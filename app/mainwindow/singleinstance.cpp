#include "singleinstance.h"

#include "socketplace.h"

#include "common/language.h"

#include <QElapsedTimer>
#include <QThread>

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace mirla::mainwindow {
namespace {

int g_lockFd = -1;

// Asks the instance at path to show itself; true once it answered. A
// connection it closed unread (it was full, or it is ending) is no answer.
bool showOther(const std::string& path, int waitMs)
{
    QElapsedTimer timer;
    timer.start();
    int fd = -1;
    // The other may be between taking its lock and listening.
    while ((fd = ipc::Connect(path)) < 0 && timer.elapsed() < waitMs)
        QThread::msleep(50);
    if (fd < 0)
        return false;
    bool answered = false;
    static const char show[] = "SHOW\n";
    if (::send(fd, show, sizeof show - 1, MSG_NOSIGNAL) == static_cast<ssize_t>(sizeof show - 1)) {
        // One answer line, read within what is left of the wait.
        char answer[64];
        size_t got = 0;
        while (!answered && got < sizeof answer) {
            pollfd p{fd, POLLIN, 0};
            const int left = std::max<int>(0, waitMs - static_cast<int>(timer.elapsed()));
            if (::poll(&p, 1, left) <= 0)
                break;
            const ssize_t n = ::read(fd, answer + got, sizeof answer - got);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            answered = std::memchr(answer + got, '\n', static_cast<size_t>(n)) != nullptr;
            got += static_cast<size_t>(n);
        }
    }
    ::close(fd);
    return answered;
}

} // namespace

InstanceResult ActivatePrevInstance(bool check, int waitMs)
{
    InstanceResult r;
    // Without the lock nobody can tell whether another instance runs: with
    // the check on, such a start must not run beside one.
    auto noLock = [&r, check](const std::string& why) {
        r.note = QString::fromLocal8Bit(why.c_str());
        r.refused = check;
        return r;
    };
    std::string error;
    const std::string folder = ipc::SocketFolder(&error);
    if (folder.empty())
        return noLock(error);
    const std::string path = folder + "/Mirla.DDE";
    const std::string lockPath = folder + "/Mirla.lock";
    const int lockFd = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
    if (lockFd < 0)
        return noLock(lockPath + ": " + std::strerror(errno));
    if (::flock(lockFd, LOCK_EX | LOCK_NB) != 0) {
        const int e = errno;
        ::close(lockFd);
        if (e != EWOULDBLOCK)
            return noLock(lockPath + ": " + std::strerror(e));
        if (check) {
            // Another instance lives: it is shown and this one ends. When it
            // did not answer in time the user is told (note), so a start
            // that shows nothing does not pass for one that worked.
            if (!showOther(path, waitMs)) {
                r.otherSilent = true;
                r.note = QStringLiteral("Mirla is running already, but it did not answer within %1 seconds, so its "
                                        "window could not be shown")
                             .arg((waitMs + 999) / 1000);
            }
            r.endThisInstance = true;
            return r;
        }
        r.note = QStringLiteral("another instance owns the DDE socket");
        return r;
    }
    g_lockFd = lockFd;
    // We hold the lock, so nobody else listens here; a file left by a run
    // that ended without its shutdown is replaced only when it is a dead
    // socket.
    const int probe = ipc::Connect(path);
    if (probe >= 0) {
        ::close(probe);
        r.note = QStringLiteral("a foreign program listens at ") + QString::fromLocal8Bit(path.c_str());
        return r;
    }
    if (errno == ECONNREFUSED)
        ::unlink(path.c_str());
    else if (errno != ENOENT) {
        r.note = QString::fromLocal8Bit((path + ": " + std::strerror(errno)).c_str());
        return r;
    }
    r.listenFd = ipc::Listen(path, &error);
    if (r.listenFd < 0) {
        r.note = QString::fromLocal8Bit(error.c_str());
        return r;
    }
    r.socketPath = QString::fromLocal8Bit(path.c_str());
    return r;
}

QString RefusalText(const InstanceResult& result)
{
    if (result.otherSilent)
        return modLanguage::GetLangString(1395);
    return modLanguage::GetLangString(1396) + QLatin1Char('\n') + result.note + QLatin1Char('\n') +
        modLanguage::GetLangString(1397);
}

void ReleaseInstanceLock()
{
    if (g_lockFd >= 0)
        ::close(g_lockFd);
    g_lockFd = -1;
}

} // namespace mirla::mainwindow
