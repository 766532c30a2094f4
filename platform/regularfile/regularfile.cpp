#include "regularfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <ctime>

namespace mirla::files {

int OpenRegular(const char* path, int flags, mode_t mode)
{
    if (!path || !*path) {
        errno = ENOENT;
        return -1;
    }
    // A first look keeps a pipe or a device from being opened at all where
    // the name already tells what it is: opening a pipe for reading lets a
    // writer that waits on it go on, and opening a device may act on it.
    struct stat st { };
    if (::stat(path, &st) == 0 && !S_ISREG(st.st_mode)) {
        errno = EINVAL;
        return -1;
    }
    // The name may be replaced between that look and the open, so the open
    // does not wait either (a pipe without a writer opens at once, one
    // without a reader fails), and what was opened is looked at again.
    int fd;
    do
        fd = ::open(path, flags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, mode);
    while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return -1;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        errno = EINVAL;
        return -1;
    }
    if (!(flags & O_NONBLOCK)) {
        const int now = ::fcntl(fd, F_GETFL);
        if (now < 0 || ::fcntl(fd, F_SETFL, now & ~O_NONBLOCK) != 0) {
            const int e = errno;
            ::close(fd);
            errno = e;
            return -1;
        }
    }
    return fd;
}

std::FILE* OpenRegularStream(const char* path, const char* mode)
{
    if (!mode || (mode[0] != 'r' && mode[0] != 'w') || std::strchr(mode, '+')) {
        errno = EINVAL;
        return nullptr;
    }
    const bool write = mode[0] == 'w';
    const int fd = OpenRegular(path, write ? O_WRONLY | O_CREAT | O_TRUNC : O_RDONLY);
    if (fd < 0)
        return nullptr;
    std::FILE* f = ::fdopen(fd, write ? "wb" : "rb");
    if (!f) {
        const int e = errno;
        ::close(fd);
        errno = e;
    }
    return f;
}

ReadResult ReadRegular(const char* path, std::size_t limit, std::string& out)
{
    out.clear();
    const int fd = OpenRegular(path, O_RDONLY);
    if (fd < 0)
        return ReadResult::kCannotOpen;
    struct stat st { };
    if (::fstat(fd, &st) != 0) {
        ::close(fd);
        return ReadResult::kReadError;
    }
    if (static_cast<unsigned long long>(st.st_size) > limit) {
        ::close(fd);
        return ReadResult::kTooLarge;
    }
    // The file may grow while it is read: it is read to its end, and what
    // goes beyond limit makes it too large.
    bool failed = false;
    char buf[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            failed = true;
        if (n <= 0)
            break;
        if (static_cast<std::size_t>(n) > limit - out.size()) {
            ::close(fd);
            out.clear();
            return ReadResult::kTooLarge;
        }
        out.append(buf, static_cast<std::size_t>(n));
    }
    ::close(fd);
    if (failed) {
        out.clear();
        return ReadResult::kReadError;
    }
    return ReadResult::kRead;
}

FileId IdOf(const char* path)
{
    struct stat st;
    if (::stat(path, &st) != 0)
        return {};
    return {st.st_dev, st.st_ino, true};
}

FileId IdOf(int fd)
{
    struct stat st;
    if (fd < 0 || ::fstat(fd, &st) != 0)
        return {};
    return {st.st_dev, st.st_ino, true};
}

namespace {
std::int64_t nsOf(const struct timespec& t) { return std::int64_t(t.tv_sec) * 1000000000 + t.tv_nsec; }
} // namespace

bool WaitUntilStill(const char* path, int stillMs, int limitMs)
{
    constexpr std::int64_t kMs = 1000000;
    struct timespec began;
    ::clock_gettime(CLOCK_MONOTONIC, &began);
    for (;;) {
        struct stat st;
        if (::stat(path, &st) != 0)
            return true;
        // File times come from the wall clock (a coarse reading of it, so a
        // change may look a tick older than it is, never younger).
        struct timespec now, mono;
        ::clock_gettime(CLOCK_REALTIME, &now);
        ::clock_gettime(CLOCK_MONOTONIC, &mono);
        const std::int64_t changed = std::max(nsOf(st.st_mtim), nsOf(st.st_ctim));
        const std::int64_t still = nsOf(now) - changed;
        if (still >= stillMs * kMs)
            return true;
        const std::int64_t waited = nsOf(mono) - nsOf(began);
        if (waited >= limitMs * kMs)
            return false;
        // A clock set back makes every file look changed in the future: the
        // limit ends that wait.
        const std::int64_t rest = std::min(stillMs * kMs - std::max<std::int64_t>(still, 0), limitMs * kMs - waited);
        const struct timespec step = {0, static_cast<long>(std::min<std::int64_t>(rest, 20 * kMs))};
        ::nanosleep(&step, nullptr);
    }
}

bool SyncFolderOf(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

bool MakeFolders(const std::string& path)
{
    for (std::size_t end = path.find('/', 1); !path.empty(); end = path.find('/', end + 1)) {
        const std::string folder = path.substr(0, end);
        if (!folder.empty() && folder.back() != '/' && ::mkdir(folder.c_str(), 0777) == 0)
            (void)SyncFolderOf(folder);
        if (end == std::string::npos)
            break;
    }
    struct stat st { };
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

} // namespace mirla::files
