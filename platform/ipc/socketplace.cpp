/*
 * Finds a per-user folder for the program's Unix-domain sockets, builds socket paths inside it,
 * and opens sockets for listening or connecting. SocketPath checks the name and then asks
 * SocketFolder for a folder. SocketFolder tries the runtime folder and then a "mirla" folder under
 * the cache folder, and each candidate must pass fitFolder. Listen binds under a tight umask and
 * then sets mode 0600 outright. Connect blocks until it connects, while ConnectWithin starts a
 * non-blocking connect with ConnectStart and retries it through ConnectAgain until MsUntil reports
 * the deadline has passed.
 */
#include "socketplace.h"

#include <poll.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace mirla::ipc {
namespace {

// The error out-parameter is optional throughout, so a null pointer only means the text is not
// wanted.
void set(std::string* error, const std::string& text)
{
    if (error)
        *error = text;
}

// A directory of our own that nobody else can enter.
bool fitFolder(const std::string& folder, std::string* error)
{
    // lstat rather than stat, so a symbolic link is judged as a link: a link to a good directory
    // fails the S_ISDIR test.
    struct stat st { };
    if (::lstat(folder.c_str(), &st) != 0) {
        set(error, folder + ": " + std::strerror(errno));
        return false;
    }
    if (!S_ISDIR(st.st_mode)) {
        set(error, folder + ": not a directory");
        return false;
    }
    if (st.st_uid != ::geteuid()) {
        set(error, folder + ": owned by another user");
        return false;
    }
    // Any group or other permission bit fails the check. For example, 0750 fails and 0700 passes.
    if ((st.st_mode & 077) != 0) {
        set(error, folder + ": open to other users");
        return false;
    }
    return true;
}

// An absolute path from the environment; empty when unset or relative.
std::string absoluteEnv(const char* name)
{
    const char* value = std::getenv(name);
    // A relative value counts as unset: XDG_CACHE_HOME="cache" gives "".
    std::string path = value && value[0] == '/' ? value : "";
    // Trailing slashes are dropped but a lone root is kept: "/run/x//" becomes "/run/x", and "///"
    // becomes "/".
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

// The user's cache folder: $XDG_CACHE_HOME, else the home's ".cache".
std::string cacheFolder()
{
    std::string cache = absoluteEnv("XDG_CACHE_HOME");
    if (!cache.empty())
        return cache;
    std::string home = absoluteEnv("HOME");
    if (home.empty()) {
        // This is reached only when HOME is unset or relative. The password entry's home is used
        // only when it is absolute.
        if (const passwd* pw = ::getpwuid(::geteuid()); pw && pw->pw_dir && pw->pw_dir[0] == '/')
            home = pw->pw_dir;
    }
    if (home.empty())
        return {};
    // A home of "/" gives "/.cache" rather than "//.cache".
    return (home == "/" ? std::string() : home) + "/.cache";
}

bool makeFolder(const std::string& folder, std::string* error)
{
    // An existing entry is accepted here whatever it is. Whether it is a fit directory is decided
    // afterwards by fitFolder.
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        set(error, folder + ": " + std::strerror(errno));
        return false;
    }
    return true;
}

} // namespace

std::string SocketFolder(std::string* error)
{
    const std::string runtime = absoluteEnv("XDG_RUNTIME_DIR");
    // The runtime folder is checked without an error text, so a failure message always describes
    // the fallback.
    if (!runtime.empty() && fitFolder(runtime, nullptr))
        return runtime;
    const std::string cache = cacheFolder();
    if (cache.empty()) {
        set(error, "no home folder for the sockets");
        return {};
    }
    const std::string fallback = cache + "/mirla";
    // mkdir makes one level only, so the cache folder is made before "mirla". Only the fallback
    // itself is then checked by fitFolder.
    if (!makeFolder(cache, error) || !makeFolder(fallback, error))
        return {};
    return fitFolder(fallback, error) ? fallback : std::string();
}

bool NameIsFit(const std::string& name)
{
    // The NUL test matters because a std::string can hold an embedded NUL, which would silently
    // cut the C path short.
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
        name.find('\0') == std::string::npos;
}

std::string SocketPath(const std::string& name, std::string* error)
{
    if (!NameIsFit(name)) {
        set(error, "bad socket name");
        return {};
    }
    const std::string folder = SocketFolder(error);
    if (folder.empty())
        return {};
    std::string path = folder + "/" + name;
    // sun_path must also hold the terminating NUL, so the path has to be strictly shorter than the
    // field.
    if (path.size() >= sizeof(sockaddr_un{}.sun_path)) {
        set(error, path + ": path too long for a socket");
        return {};
    }
    return path;
}

namespace {

bool address(const std::string& path, sockaddr_un& sa)
{
    // Zeroing first leaves sun_path NUL-terminated after the memcpy of path.size() bytes.
    std::memset(&sa, 0, sizeof sa);
    sa.sun_family = AF_UNIX;
    if (path.empty() || path.size() >= sizeof sa.sun_path) {
        // An empty path also reports ENAMETOOLONG, so callers always see errno set.
        errno = ENAMETOOLONG;
        return false;
    }
    std::memcpy(sa.sun_path, path.data(), path.size());
    return true;
}

} // namespace

int Connect(const std::string& path)
{
    sockaddr_un sa;
    if (!address(path, sa))
        return -1;
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
        // close may overwrite errno, so connect's error is saved and restored for the caller.
        const int e = errno;
        ::close(fd);
        errno = e;
        return -1;
    }
    return fd;
}

int ConnectStart(const std::string& path, bool& connected)
{
    connected = false;
    // Non-blocking, so a full listener queue makes connect fail with EAGAIN instead of waiting.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return -1;
    if (ConnectAgain(fd, path, connected) != 0) {
        const int e = errno;
        ::close(fd);
        errno = e;
        return -1;
    }
    return fd;
}

int ConnectAgain(int fd, const std::string& path, bool& connected)
{
    connected = false;
    sockaddr_un sa;
    if (!address(path, sa))
        return -1;
    for (;;) {
        // An interrupted connect is simply repeated. EAGAIN returns 0 with connected still false,
        // which tells the caller to try again.
        if (::connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0) {
            connected = true;
            return 0;
        }
        if (errno == EINTR)
            continue;
        // The listener's queue is full; a local socket does not wait on its
        // own when non-blocking, so the caller tries again later.
        return errno == EAGAIN ? 0 : -1;
    }
}

int MsUntil(std::chrono::steady_clock::time_point deadline)
{
    // Rounded down, what is left of the last millisecond would count as
    // passed, and the wait would end that much before its time.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    // For example, 2.3 ms left gives 3. A negative rest gives 0, and very long waits are capped at
    // INT_MAX.
    return static_cast<int>(std::clamp<long long>(left, 0, std::numeric_limits<int>::max()));
}

int ConnectWithin(const std::string& path, int timeoutMs)
{
    // A negative timeout counts as 0: the first full-queue answer then ends in ETIMEDOUT.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(timeoutMs, 0));
    bool connected = false;
    const int fd = ConnectStart(path, connected);
    if (fd < 0)
        return -1;
    // Closes the descriptor and then sets errno, so the errno from close never leaks out.
    auto fail = [fd](int e) {
        ::close(fd);
        errno = e;
        return -1;
    };
    while (!connected) {
        const int left = MsUntil(deadline);
        if (left == 0)
            return fail(ETIMEDOUT);
        ::poll(nullptr, 0, std::min(left, kConnectRetryMs));
        if (ConnectAgain(fd, path, connected) != 0)
            return fail(errno);
    }
    return fd;
}

int Listen(const std::string& path, std::string* error)
{
    sockaddr_un sa;
    if (!address(path, sa)) {
        set(error, path + ": bad socket path");
        return -1;
    }
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        set(error, std::string("socket: ") + std::strerror(errno));
        return -1;
    }
    // Created without any access for others; the folder keeps them out as well.
    const mode_t old = ::umask(0177);
    const int rc = ::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
    // errno is saved before umask runs, so bind's error is the one reported.
    const int e = errno;
    ::umask(old);
    // chmod sets 0600 whatever the umask did. The backlog of 8 is the queue whose filling makes
    // ConnectAgain see EAGAIN. The error text carries bind's saved errno when bind failed, and
    // otherwise the errno of chmod or listen.
    if (rc != 0 || ::chmod(path.c_str(), 0600) != 0 || ::listen(fd, 8) != 0) {
        set(error, path + ": " + std::strerror(rc != 0 ? e : errno));
        ::close(fd);
        return -1;
    }
    return fd;
}

bool PeerIsOwnUser(int fd)
{
    ucred cred{};
    socklen_t len = sizeof cred;
    // SO_PEERCRED gives the peer's credentials as they were at connect time. They are compared
    // with the effective uid, not the real one.
    return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0 && cred.uid == ::geteuid();
}

} // namespace mirla::ipc
