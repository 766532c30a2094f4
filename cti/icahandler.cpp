#include "icahandler.h"

#include <capi20.h>
#include <dirent.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <shared_mutex>
#include <string>
#include <thread>
#include <vector>

#include "ctiapp.h"
#include "ctitrace.h"
#include "icamessage.h"

namespace cti {

namespace {
std::mutex g_counterLock;
int32_t g_callCounter = 0;
uint16_t g_dataMessageNumber = 0;

const char* const kStateNames[7] = {CTI_STATE_NAME_0, CTI_STATE_NAME_1, CTI_STATE_NAME_2, CTI_STATE_NAME_3,
                                    CTI_STATE_NAME_4, CTI_STATE_NAME_5, CTI_STATE_NAME_6};

const uint8_t* StructOf(const std::string& s, uint8_t* storage, std::size_t cap)
{
    if (s.empty())
        return nullptr;
    std::size_t n = std::min(s.size(), std::min<std::size_t>(cap - 1, 254));
    storage[0] = static_cast<uint8_t>(n);
    std::memcpy(storage + 1, s.data(), n);
    return storage;
}
} // namespace

int32_t NextCallCounter()
{
    std::lock_guard<std::mutex> l(g_counterLock);
    return ++g_callCounter;
}

uint16_t NextDataMessageNumber()
{
    std::lock_guard<std::mutex> l(g_counterLock);
    return g_dataMessageNumber++;
}

namespace {

// libcapi20 keeps one connection to the exchange for the whole process (for
// profile, manufacturer, version and serial number), closes it with every
// release and opens it again in whichever call comes next. Calls of
// registrations share this lock; the release and the (re)opening take it alone.
std::shared_mutex& CapiLock()
{
    static std::shared_mutex m;
    return m;
}

// The shared connection carries one request and its answer at a time.
std::mutex& ExchangeLock()
{
    static std::mutex m;
    return m;
}

// Registrations libcapi20 holds for this process.
std::atomic<int> g_registered{0};

// Receive and send limit of a registration's own connection.
constexpr int kChannelLimitSeconds = 2;

void NoAction(int) { }

// The signal that ends a wait for the exchange: a real-time signal whose
// handler does nothing and does not restart system calls. Taken only when
// nobody else handles it; 0 when it cannot be taken (calls are then unbounded).
int AnswerLimitSignal()
{
    static const int sig = [] {
        int s = SIGRTMIN + 5;
        struct sigaction old = {};
        if (s > SIGRTMAX || sigaction(s, nullptr, &old) != 0)
            return 0;
        if ((old.sa_flags & SA_SIGINFO) || old.sa_handler != SIG_DFL)
            return 0;
        struct sigaction sa = {};
        sa.sa_handler = NoAction;
        sigemptyset(&sa.sa_mask);
        sa.sa_flags = 0; // no SA_RESTART: a waiting recv, send or connect fails with EINTR
        return sigaction(s, &sa, nullptr) == 0 ? s : 0;
    }();
    return sig;
}

timespec Millis(int ms) { return timespec{ms / 1000, static_cast<long>(ms % 1000) * 1000000L}; }

using Deadline = std::chrono::steady_clock::time_point;

// The end of the registration this thread is making (RegisterCAPI); none
// outside one.
thread_local Deadline t_registrationEnd = Deadline::max();

// How long the next wait for the exchange on this thread may take: its own
// limit, or what is left of the registration, at least 1 ms.
int AnswerLimitMs()
{
    if (t_registrationEnd == Deadline::max())
        return kExchangeAnswerLimitMs;
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(t_registrationEnd - std::chrono::steady_clock::now());
    return static_cast<int>(std::clamp<long long>(left.count(), 1, kExchangeAnswerLimitMs));
}

// Bounds every wait of this thread for the exchange by the registration's end
// while it lives.
class RegistrationTime {
public:
    RegistrationTime()
    {
        t_registrationEnd = std::chrono::steady_clock::now() + std::chrono::milliseconds(kRegistrationLimitMs);
    }
    ~RegistrationTime() { t_registrationEnd = Deadline::max(); }
    RegistrationTime(const RegistrationTime&) = delete;
    RegistrationTime& operator=(const RegistrationTime&) = delete;
    static bool Over() { return std::chrono::steady_clock::now() >= t_registrationEnd; }
};

// Ends a libcapi20 call that waits longer than AnswerLimitMs() for the
// exchange on a connection this library cannot reach itself (the shared one,
// or the new one of a registration): a timer signals this thread, the waiting
// system call fails and libcapi20 returns its error. The timer repeats until
// this object goes, because libcapi20 retries the rest of a frame for up to
// 5 s.
class AnswerLimit {
public:
    AnswerLimit()
    {
        int sig = AnswerLimitSignal();
        if (sig == 0)
            return;
        sigset_t set;
        sigemptyset(&set);
        sigaddset(&set, sig);
        maskChanged_ = pthread_sigmask(SIG_UNBLOCK, &set, &oldMask_) == 0;
        sigevent sev = {};
        sev.sigev_notify = SIGEV_THREAD_ID;
        sev.sigev_signo = sig;
        sev._sigev_un._tid = gettid();
        if (timer_create(CLOCK_MONOTONIC, &sev, &timer_) != 0)
            return;
        armed_ = true;
        itimerspec its = {};
        its.it_value = Millis(AnswerLimitMs());
        its.it_interval = Millis(100);
        timer_settime(timer_, 0, &its, nullptr);
    }
    ~AnswerLimit()
    {
        if (armed_)
            timer_delete(timer_);
        if (maskChanged_)
            pthread_sigmask(SIG_SETMASK, &oldMask_, nullptr);
    }
    AnswerLimit(const AnswerLimit&) = delete;
    AnswerLimit& operator=(const AnswerLimit&) = delete;

private:
    timer_t timer_{};
    bool armed_ = false;
    bool maskChanged_ = false;
    sigset_t oldMask_{};
};

// Requests on libcapi20's shared connection that the exchange did not answer
// in time. Their answers may still come, and the connection would then hand
// each to the request after it; only a new connection is in step again.
std::atomic<int> g_unansweredShared{0};

// One request on the shared connection (or, onShared false, the registration
// that opens a connection of its own): alone on it, and bounded.
template <typename Fn> auto ExchangeRequest(Fn fn, bool onShared = true)
{
    std::shared_lock<std::shared_mutex> shared(CapiLock());
    std::lock_guard<std::mutex> one(ExchangeLock());
    const auto start = std::chrono::steady_clock::now();
    const int limitMs = AnswerLimitMs();
    AnswerLimit limit;
    auto result = fn();
    if (onShared && std::chrono::steady_clock::now() - start >= std::chrono::milliseconds(limitMs))
        ++g_unansweredShared;
    return result;
}

// libcapi20 reaches the exchange over TCP with its remote module (read from
// its configuration by the first call, capi20_isinstalled).
bool RemoteModule()
{
    const char* driver = capi20ext_get_driver();
    return driver && std::strcmp(driver, "rcapi") == 0;
}

// Waits until `fd` is ready for `events` or `deadline` has passed.
bool ReadyBy(int fd, short events, Deadline deadline)
{
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return false;
        pollfd p = {fd, events, 0};
        const int r = poll(&p, 1, static_cast<int>(left.count()));
        if (r > 0)
            return true;
        if (r < 0 && errno != EINTR)
            return false;
    }
}

bool ReceiveAll(int fd, uint8_t* to, std::size_t n, Deadline deadline)
{
    while (n > 0) {
        if (!ReadyBy(fd, POLLIN, deadline))
            return false;
        const ssize_t k = recv(fd, to, n, MSG_DONTWAIT);
        if (k == 0 || (k < 0 && errno != EAGAIN && errno != EINTR))
            return false;
        if (k > 0) {
            to += k;
            n -= static_cast<std::size_t>(k);
        }
    }
    return true;
}

Deadline AnswerDeadline() { return std::chrono::steady_clock::now() + std::chrono::milliseconds(AnswerLimitMs()); }

// The exchange's port as libcapi20 has it configured (it keeps it in 16
// signed bits); 0 when none is.
int ExchangePort()
{
    const int port = capi20ext_get_port();
    return port == -1 ? 0 : port & 0xFFFF;
}

// A connection to `host`:`port` as the remote module makes it (IPv4), made
// by `deadline`; -1 when there is none.
int ConnectExchange(const std::string& host, int port, Deadline deadline)
{
    if (host.empty() || port <= 0 || port > 65535)
        return -1;
    addrinfo hints = {};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0 || !found)
        return -1;
    sockaddr_in to = *reinterpret_cast<const sockaddr_in*>(found->ai_addr);
    freeaddrinfo(found);
    to.sin_port = htons(static_cast<uint16_t>(port));
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return -1;
    if (connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0) {
        int error = 0;
        socklen_t size = sizeof error;
        if (errno != EINPROGRESS || !ReadyBy(fd, POLLOUT, deadline) ||
            getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0 || error != 0) {
            close(fd);
            return -1;
        }
    }
    return fd;
}

bool SendAll(int fd, const uint8_t* bytes, std::size_t n, Deadline deadline)
{
    while (n > 0) {
        if (!ReadyBy(fd, POLLOUT, deadline))
            return false;
        const ssize_t k = send(fd, bytes, n, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (k < 0 && errno != EAGAIN && errno != EINTR)
            return false;
        if (k > 0) {
            bytes += k;
            n -= static_cast<std::size_t>(k);
        }
    }
    return true;
}

// One frame of the remote module's own questions and answers into `frame`
// (its length included): a CAPI-like header of 8 bytes at least, and no more
// than the module takes. False when none comes by `deadline`, or a longer
// one is on its way (it is left unread).
bool ReceiveSmallFrame(int fd, uint8_t (&frame)[2 + kModuleAnswerBytes], std::size_t& size, Deadline deadline)
{
    if (!ReceiveAll(fd, frame, 2, deadline))
        return false;
    size = FrameLength(frame);
    if (size > sizeof frame) {
        TraceLine("Error: the exchange answered with %zu bytes, more than libcapi20 takes\n", size - 2);
        return false;
    }
    return size >= 2 + 8 && ReceiveAll(fd, frame + 2, size - 2, deadline);
}

// Whether `frame` is the answer to the question whose request command byte
// is `command`: the command byte one above, then 0xFF.
bool AnswerTo(uint8_t command, const uint8_t* frame) { return frame[6] == uint8_t(command + 1) && frame[7] == 0xFF; }

// Asks the exchange one of the remote module's own questions (profile,
// manufacturer, version, serial number: `command` is the request's first
// command byte) in the module's wire format, over a connection of its own.
// The module would read an answer of any length into kModuleAnswerBytes on
// its stack; here an answer longer than that, or one to another question, is
// no answer. On success `data` holds the answer's bytes after its 8-byte
// header, zero-filled; false when the exchange does not answer as it should
// within AnswerLimitMs().
bool AskExchange(uint8_t command, uint32_t controller, uint8_t (&data)[kModuleAnswerBytes])
{
    std::memset(data, 0, sizeof data);
    const Deadline deadline = AnswerDeadline();
    const int fd = ConnectExchange(capi20ext_get_host(), ExchangePort(), deadline);
    if (fd < 0)
        return false;
    // Length (big-endian, counting itself), two zero words, the command
    // (big-endian), a zero word, the controller (little-endian).
    const uint8_t request[14] = {0,
                                 14,
                                 0,
                                 0,
                                 0,
                                 0,
                                 command,
                                 0xFF,
                                 0,
                                 0,
                                 static_cast<uint8_t>(controller),
                                 static_cast<uint8_t>(controller >> 8),
                                 static_cast<uint8_t>(controller >> 16),
                                 static_cast<uint8_t>(controller >> 24)};
    uint8_t answer[2 + kModuleAnswerBytes];
    std::size_t size = 0;
    const bool ok = SendAll(fd, request, sizeof request, deadline) && ReceiveSmallFrame(fd, answer, size, deadline) &&
        AnswerTo(command, answer);
    close(fd);
    if (ok)
        std::memcpy(data, answer + 10, size - 10);
    return ok;
}

// capi20_register over the remote module, through a relay of this library:
// the module opens the registration's connection to the relay, which passes
// the request on to the exchange over a connection of its own and hands the
// module the answer only once it fits the module's 100 bytes (else it closes
// the module's connection, and the registration fails). The registration
// then keeps the exchange connection: it takes the descriptor of the
// module's connection to the relay. Runs alone among the registrations;
// libcapi20's shared connection is open (capi20_isinstalled, which every
// libcapi20 call makes first, would otherwise open it to the relay).
unsigned RegisterThroughRelay(unsigned connections, unsigned blocks, unsigned blockSize, unsigned* id)
{
    const std::string host = capi20ext_get_host();
    const int configuredPort = capi20ext_get_port();
    const int port = ExchangePort();
    const Deadline deadline = AnswerDeadline();
    int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    sockaddr_in at = {};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof at;
    if (listener < 0 || bind(listener, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0 || listen(listener, 1) != 0 ||
        getsockname(listener, reinterpret_cast<sockaddr*>(&at), &size) != 0) {
        if (listener >= 0)
            close(listener);
        return 0x1008;
    }
    int exchange = -1;
    std::thread relay([&] {
        if (!ReadyBy(listener, POLLIN, deadline))
            return;
        const int module = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (module < 0)
            return;
        uint8_t frame[2 + kModuleAnswerBytes];
        std::size_t n = 0;
        if (ReceiveSmallFrame(module, frame, n, deadline) && frame[6] == 0xF2 && frame[7] == 0xFF) {
            const int fd = ConnectExchange(host, port, deadline);
            if (fd >= 0 && SendAll(fd, frame, n, deadline) && ReceiveSmallFrame(fd, frame, n, deadline) &&
                AnswerTo(0xF2, frame) && SendAll(module, frame, n, deadline))
                exchange = fd;
            else if (fd >= 0)
                close(fd);
        }
        // Closed now, a refused answer ends the module's wait at once.
        close(module);
    });
    char relayHost[] = "127.0.0.1";
    capi20ext_set_host(relayHost);
    capi20ext_set_port(ntohs(at.sin_port));
    unsigned r = capi20_register(connections, blocks, blockSize, id);
    std::vector<char> configured(host.begin(), host.end());
    configured.push_back('\0');
    capi20ext_set_host(configured.data());
    capi20ext_set_port(configuredPort);
    relay.join();
    close(listener);
    if (r == 0) {
        // The module waits on its connections in blocking calls.
        const int fd = capi20_fileno(*id);
        const int flags = exchange >= 0 ? fcntl(exchange, F_GETFL) : -1;
        // dup3, unlike dup2, keeps the connection closed on exec: no program
        // this process starts holds the registration.
        if (flags < 0 || fcntl(exchange, F_SETFL, flags & ~O_NONBLOCK) != 0 || fd < 0 ||
            dup3(exchange, fd, O_CLOEXEC) < 0) {
            capi20_release(*id);
            r = 0x1008;
        }
    }
    if (exchange >= 0)
        close(exchange);
    return r;
}

// libcapi20 opens its connections to the exchange (the shared one, a
// registration's own, or the kernel driver's device) without close-on-exec.
// Marks every such descriptor of the process so that no program started from
// here holds the exchange: peers on the exchange's port, and the device.
void KeepExchangeFromChildren()
{
    DIR* fds = opendir("/proc/self/fd");
    if (!fds)
        return;
    const int port = ExchangePort();
    while (const dirent* e = readdir(fds)) {
        char* end = nullptr;
        const long fd = std::strtol(e->d_name, &end, 10);
        if (end == e->d_name || *end != '\0' || fd <= 2 || fd == dirfd(fds))
            continue;
        const int flags = fcntl(static_cast<int>(fd), F_GETFD);
        if (flags < 0 || (flags & FD_CLOEXEC))
            continue;
        bool exchange = false;
        sockaddr_in peer = {};
        socklen_t size = sizeof peer;
        if (getpeername(static_cast<int>(fd), reinterpret_cast<sockaddr*>(&peer), &size) == 0) {
            exchange = peer.sin_family == AF_INET && port > 0 && ntohs(peer.sin_port) == port;
        } else {
            char link[64] = {};
            const std::string at = std::string("/proc/self/fd/") + e->d_name;
            const ssize_t n = readlink(at.c_str(), link, sizeof link - 1);
            exchange = n > 0 && std::strcmp(link, "/dev/capi20") == 0;
        }
        if (exchange)
            fcntl(static_cast<int>(fd), F_SETFD, flags | FD_CLOEXEC);
    }
    closedir(fds);
}

} // namespace

// ---------------- CapiApplication ----------------

unsigned CapiApplication::PutMessage(uint8_t* message)
{
    std::shared_lock<std::shared_mutex> l(CapiLock());
    return capi20_put_message(ApplID, message);
}

unsigned CapiApplication::PutStoredMessage() { return PutMessage(StoredMessage); }

unsigned CapiApplication::GetMessage()
{
    std::shared_lock<std::shared_mutex> l(CapiLock());
    // libcapi20's remote module blocks in get_message until a frame arrives;
    // look first, so that no caller ever waits here holding a lock.
    struct timeval tv = {0, 0};
    unsigned w = capi20_waitformessage(ApplID, &tv);
    if (w != 0)
        return w;
    if (unsigned f = CheckNextFrame(); f != 0)
        return f;
    unsigned char* msg = nullptr;
    unsigned r = capi20_get_message(ApplID, &msg);
    LastMessage = r == 0 ? msg : nullptr;
    if (r == 0 && !msg)
        return 0x1104;
    return r;
}

unsigned CapiApplication::CheckNextFrame()
{
    const int fd = RemoteModule() && ApplID ? capi20_fileno(ApplID) : -1;
    if (fd < 0)
        return 0;
    // The module reads whatever length the exchange sends: look at the
    // frame's head on the socket before it does. A head arrives at once from
    // a sound exchange; one that stops within it is waited for up to the
    // connection's receive limit.
    uint8_t head[kFrameHeadBytes];
    ssize_t k = recv(fd, head, 2, MSG_PEEK | MSG_WAITALL);
    if (k == 2) {
        const std::size_t frame = FrameLength(head);
        k = recv(fd, head, std::clamp<std::size_t>(frame, 2, kFrameHeadBytes), MSG_PEEK | MSG_WAITALL);
    }
    if (k < 0 && errno == EINTR)
        return 0x1104;
    if (k > 0 && FrameHeadFits(head, static_cast<std::size_t>(k), ReceiveBufferBytes))
        return 0;
    if (k >= 2)
        TraceLine("Error: the exchange sent a frame of %zu bytes that libcapi20 cannot take\n", FrameLength(head));
    else
        TraceLine("Error: the exchange sent no whole frame head\n");
    return kConnectionLost;
}

int CapiApplication::Installed()
{
    // May open libcapi20's shared connection: alone.
    std::unique_lock<std::shared_mutex> l(CapiLock());
    AnswerLimit limit;
    const int installed = capi20_isinstalled() == 0 ? 1 : 0;
    KeepExchangeFromChildren();
    return installed;
}

int CapiApplication::ReadControllerCount()
{
    uint8_t buf[128] = {};
    QueryProfile(0, buf);
    return buf[0] | (buf[1] << 8);
}

int CapiApplication::BChannelCount(int controller) const
{
    if (controller < 1 || static_cast<std::size_t>(controller) >= BChannels.size())
        return 0;
    return BChannels[static_cast<std::size_t>(controller)];
}

// Over the remote module, the questions go over connections of this library
// with a bound on the answer (AskExchange), and each answer is taken apart as
// the module takes it apart; otherwise libcapi20 asks on its shared
// connection.
void CapiApplication::QueryProfile(unsigned controller, uint8_t* buf128)
{
    if (!RemoteModule()) {
        ExchangeRequest([&] { return capi20_get_profile(controller, buf128); });
        return;
    }
    // An info word, then the controller's 64-byte profile or, for controller
    // 0, the number of controllers.
    uint8_t data[kModuleAnswerBytes];
    if (AskExchange(0xE0, controller, data) && data[0] == 0 && data[1] == 0)
        std::memcpy(buf128, data + 2, controller ? 64 : 2);
}

void CapiApplication::QueryInfo(uint8_t command, uint8_t* buf256, std::size_t bytes)
{
    if (!RemoteModule()) {
        ExchangeRequest([&] {
            switch (command) {
            case 0xFA:
                return capi20_get_manufacturer(0, buf256);
            case 0xFE:
                return capi20_get_serial_number(0, buf256);
            default:
                return capi20_get_version(0, buf256);
            }
        });
        return;
    }
    // One byte, then the text or numbers.
    uint8_t data[kModuleAnswerBytes];
    if (AskExchange(command, 0, data))
        std::memcpy(buf256, data + 1, bytes);
}

int CapiApplication::GetProfile(int controller, uint8_t* buffer64)
{
    if (!buffer64)
        return 0;
    if (controller > ControllerCount())
        return 0;
    uint8_t buf[128] = {};
    QueryProfile(static_cast<unsigned>(controller), buf);
    std::memcpy(buffer64, buf, 64);
    return buffer64[0];
}

int CapiApplication::GetManufacturer(uint8_t* buffer64)
{
    if (!buffer64)
        return 0;
    // libcapi20 copies as much as the exchange sent; take it into room of our
    // own and hand the caller no more than its 64 bytes, always terminated.
    uint8_t buf[256] = {};
    QueryInfo(0xFA, buf, 64);
    std::memcpy(buffer64, buf, 64);
    buffer64[63] = 0;
    return buffer64[0];
}

int CapiApplication::GetSerialNumber(uint8_t* buffer8)
{
    if (!buffer8)
        return 0;
    uint8_t buf[256] = {};
    QueryInfo(0xFE, buf, 8);
    buf[7] = 0;
    std::memcpy(buffer8, buf, 8);
    return buffer8[0];
}

int CapiApplication::GetVersion(uint8_t* buffer4)
{
    if (!buffer4)
        return 0;
    // libcapi20 answers with four 32-bit numbers; the caller has 4 bytes, one
    // per number.
    uint8_t buf[256] = {};
    QueryInfo(0xFC, buf, 16);
    for (int i = 0; i < 4; ++i)
        buffer4[i] = buf[4 * i];
    return buffer4[0];
}

unsigned CapiApplication::WaitForSignal(int wakeFd, int timeoutMs)
{
    // The registration's own connection, watched directly: libcapi20's wait
    // for it is a select on the same descriptor.
    int fd = ApplID ? capi20_fileno(ApplID) : -1;
    struct pollfd p[2];
    nfds_t n = 0;
    if (fd >= 0)
        p[n++] = {fd, POLLIN, 0};
    if (wakeFd >= 0)
        p[n++] = {wakeFd, POLLIN, 0};
    if (fd < 0) {
        // No connection to watch: look again after a short pause.
        poll(p, n, std::min(timeoutMs, 20));
        return 0x1104;
    }
    if (poll(p, n, timeoutMs) <= 0 || !(p[0].revents & (POLLIN | POLLHUP | POLLERR)))
        return 0x1104;
    // Readable without data is the exchange's end of the connection.
    char c;
    ssize_t k = recv(fd, &c, 1, MSG_PEEK | MSG_DONTWAIT);
    if (k > 0)
        return 0;
    if (k == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR))
        return kConnectionLost;
    return 0x1104;
}

// ---------------- IcaConnection ----------------

void IcaConnection::Reset()
{
    IcaHandler* owner = Owner;
    *this = IcaConnection();
    Owner = owner;
}

// ---------------- IcaHandler ----------------

IcaHandler::IcaHandler(CtiApp& app) : App(app)
{
    for (auto& c : Connections) {
        c.Reset();
        c.Owner = this;
    }
    if (App.Config.DebugLevel > 0)
        TraceOpen(App.Config.ProtocolFile, App.Config.DebugLevel);
    MaxNumBChan = App.Config.MaxNumBChan;
    MaxNumB3DataBlocks = App.Config.MaxNumB3DataBlocks;
    MaxB3DataBlockSize = App.Config.MaxB3DataBlockSize;
    MsgBufSize = App.Config.MsgBufSize;
}

IcaHandler::~IcaHandler()
{
    if (App.Config.ProtocolFile[0])
        TraceClose();
}

unsigned IcaHandler::PutMessage(uint8_t* message)
{
    std::lock_guard<std::recursive_mutex> l(HandlerLock);
    unsigned r = CapiApplication::PutMessage(message);
    TraceMessage(message, static_cast<std::size_t>(message[0] | (message[1] << 8)));
    return r;
}

unsigned IcaHandler::GetMessage()
{
    std::lock_guard<std::recursive_mutex> l(HandlerLock);
    unsigned r = CapiApplication::GetMessage();
    if (r == 0 && LastMessage)
        TraceMessage(LastMessage, ReceivedLength(LastMessage, ReceiveBufferBytes));
    return r;
}

void IcaHandler::OnDataB3Conf(const IcaMessage&) { }
void IcaHandler::OnDataB3(IcaConnection&, uint8_t*, uint16_t, uint16_t) { }
void IcaHandler::OnB3Ended(IcaConnection&) { }
int32_t IcaHandler::SndOutFileStart(const char*) { return 0; }
int32_t IcaHandler::SndOutFileStop() { return 0; }
int32_t IcaHandler::SndInFileStart(const char*, int16_t) { return -100; }
int32_t IcaHandler::SndInFileStop() { return -100; }
int32_t IcaHandler::CreateSoundDevices() { return 0; }
void IcaHandler::DeleteSoundDevices() { }
int32_t IcaHandler::SndInStart() { return -10; }
int32_t IcaHandler::SndInStop() { return -43; }
int32_t IcaHandler::SndOutStart() { return -2; }
int32_t IcaHandler::SndOutStop() { return -73; }
void IcaHandler::CheckSoundDevices() { }

// A controller count the registration can use: 0 (traced) when there is
// none or more than CAPI addresses.
static int UsableControllerCount(int controllers)
{
    if (controllers == 0) {
        TraceText("Error: No ISDN-controller installed");
        return 0;
    }
    if (controllers > kMaxControllers) {
        TraceLine("Error: the exchange claims %d controllers, more than CAPI addresses (%d)\n", controllers,
                  kMaxControllers);
        return 0;
    }
    return controllers;
}

int IcaHandler::RegisterCAPI()
{
    RegistrationTime bounded;
    if (!Installed()) {
        TraceText("Error: ISDN-driver not installed");
        return 0;
    }
    int controllers = UsableControllerCount(ReadControllerCount());
    if (controllers == 0)
        return 0;
    unsigned id = 0;
    // libcapi20 opens the registration's own connection and waits for the
    // exchange's answer on it.
    const unsigned blockSize = static_cast<unsigned>(std::max(MaxB3DataBlockSize, 0));
    auto capiRegister = [&] {
        return ExchangeRequest(
            [&] {
                const unsigned connections = static_cast<unsigned>(std::max(MaxNumBChan, 0));
                const unsigned blocks = static_cast<unsigned>(std::max(MaxNumB3DataBlocks, 0));
                if (RemoteModule())
                    return RegisterThroughRelay(connections, blocks, blockSize, &id);
                return capi20_register(connections, blocks, blockSize, &id);
            },
            false);
    };
    unsigned r = capiRegister();
    if (r == 0 && g_unansweredShared.load() > 0) {
        // Late answers wait on the shared connection (the exchange was silent
        // a while): the questions below would read them. A release closes
        // that connection; the registration is made again over a new one, and
        // the controllers are counted again.
        {
            std::unique_lock<std::shared_mutex> l(CapiLock());
            capi20_release(id);
            g_unansweredShared = 0;
        }
        TraceText("Shared connection out of step: registering again over a new one");
        controllers = UsableControllerCount(ReadControllerCount());
        r = controllers == 0 ? 1 : capiRegister();
    }
    {
        std::unique_lock<std::shared_mutex> l(CapiLock());
        KeepExchangeFromChildren();
    }
    ReceiveBufferBytes = ReceiveBufferSize(blockSize);
    ApplID = r == 0 ? static_cast<uint16_t>(id) : 0;
    if (ApplID == 0) {
        TraceText("Error: registering the application in function RegisterCAPI");
        return 0;
    }
    ++g_registered;
    // From now on every wait on this registration's connection is bounded.
    int fd = capi20_fileno(ApplID);
    if (fd >= 0) {
        timeval limit = {kChannelLimitSeconds, 0};
        setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
        setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    }
    Controllers = controllers;
    BChannels.assign(static_cast<std::size_t>(controllers) + 1, 0);
    TraceLine("REGISTER(%d,%d,%d,%d) = %d\n", MsgBufSize, MaxNumBChan, MaxNumB3DataBlocks, MaxB3DataBlockSize, ApplID);
    uint8_t buf[64] = {};
    GetManufacturer(buf);
    TraceLine("MANUFACTURER = %s\n", reinterpret_cast<const char*>(buf));
    std::memset(buf, 0, sizeof buf);
    GetSerialNumber(buf);
    TraceLine("SERIALNUMBER = ");
    TraceHex(buf, 8);
    TraceLine("\n");
    std::memset(buf, 0, sizeof buf);
    GetVersion(buf);
    TraceLine("VERSION = ");
    TraceHex(buf, 8);
    TraceLine("\n");
    for (int c = 1; c <= controllers; ++c) {
        if (RegistrationTime::Over()) {
            // The controllers not asked about keep no B channels: calls are
            // still taken on them, none is placed there.
            TraceLine("Error: no time left to ask for the profiles of controllers %d to %d\n", c, controllers);
            break;
        }
        std::memset(buf, 0, sizeof buf);
        GetProfile(c, buf);
        BChannels[static_cast<std::size_t>(c)] = buf[2] | (buf[3] << 8);
        TraceLine("CONTROLLER : %d\n", c);
        TraceLine("PROFILE = ");
        TraceHex(buf, 64);
        TraceLine("\n\n");
    }
    return controllers;
}

unsigned IcaHandler::ReleaseCAPI()
{
    unsigned r;
    {
        // libcapi20 closes its shared connection here. The other
        // registrations' next calls would each open it again on their own:
        // open it while they wait, when any are left.
        std::unique_lock<std::shared_mutex> l(CapiLock());
        // Should any other process still hold the registration's connection,
        // it ends here all the same: the exchange must see the release.
        const int fd = ApplID ? capi20_fileno(ApplID) : -1;
        const int held = fd >= 0 ? fcntl(fd, F_DUPFD_CLOEXEC, 3) : -1;
        r = capi20_release(ApplID);
        if (held >= 0) {
            shutdown(held, SHUT_RDWR);
            close(held);
        }
        if (r == 0 && --g_registered > 0) {
            AnswerLimit limit;
            capi20_isinstalled();
            KeepExchangeFromChildren();
        }
    }
    TraceLine("\nRELEASE(%d) = 0x%04X\n", ApplID, r);
    if (r != 0)
        TraceText("Error: deregistering the application in function ReleaseCAPI");
    return r;
}

int IcaHandler::Listen(int32_t cipMask)
{
    int controllers = ControllerCount();
    for (int c = 1; c <= controllers; ++c) {
        uint8_t buf[kMessageBufferSize];
        IcaOutMessage m(buf);
        m.SetHeader(ApplID, CMD_LISTEN, SUB_REQ, 0, static_cast<uint32_t>(c));
        m.InfoMask = 0;
        m.CIPmask = static_cast<uint32_t>(cipMask);
        m.CIPmask2 = 0;
        m.TrlMsg();
        if (PutMessage(buf) != 0)
            return 0;
        ++ListenRequests;
    }
    return -1;
}

unsigned IcaHandler::GetAndDispatch()
{
    std::lock_guard<std::recursive_mutex> l(HandlerLock);
    unsigned r = GetMessage();
    if (r != 0)
        return r;
    if (!LastMessage)
        return 0x1104;
    std::size_t length = ReceivedLength(LastMessage, ReceiveBufferBytes);
    IcaInMessage m(LastMessage, length);
    m.TrlMsg();
    if (m.Malformed())
        TraceText("Error: malformed message in function IcaHandler::GetAndDispatch");
    if (m.Subcommand == SUB_CONF)
        Handle_Confirmation(m);
    else if (m.Subcommand == SUB_IND)
        HandleIndication(m, length);
    return 0;
}

IcaConnection* IcaHandler::FindByPlci(int32_t plci)
{
    for (auto& c : Connections)
        if (c.InUse && c.Plci == plci)
            return &c;
    return nullptr;
}
IcaConnection* IcaHandler::FindByNcci(int32_t ncci)
{
    for (auto& c : Connections)
        if (c.InUse && c.Ncci == ncci)
            return &c;
    return nullptr;
}
IcaConnection* IcaHandler::FindByCallId(uint16_t low16)
{
    for (auto& c : Connections)
        if (c.InUse && static_cast<uint16_t>(c.CallId) == low16)
            return &c;
    return nullptr;
}
IcaConnection* IcaHandler::FindConnected()
{
    for (auto& c : Connections)
        if (c.InUse && c.State == CTI_STATE_CONNECTED)
            return &c;
    return nullptr;
}

int IcaHandler::HasConnectedCall()
{
    std::lock_guard<std::recursive_mutex> l(HandlerLock);
    return FindConnected() ? 1 : 0;
}

int IcaHandler::AnyInUse()
{
    std::lock_guard<std::recursive_mutex> l(HandlerLock);
    for (auto& c : Connections)
        if (c.InUse)
            return 1;
    return 0;
}

void IcaHandler::SetState(IcaConnection& c, int32_t state, const IcaMessage* m)
{
    c.State = state;
    c.Reason = m ? m->Reason : 0;
    StatusEvent e;
    e.Type = CTI_STATUS_CONNECTION;
    e.B1Protocol = c.B1Protocol;
    e.B2Protocol = c.B2Protocol;
    e.B3Protocol = c.B3Protocol;
    e.Controller = c.Controller;
    e.ConnectionId = App.Id;
    e.Ncci = c.Ncci;
    e.Plci = c.Plci;
    e.Redial = c.Redial;
    std::snprintf(e.CalledPartyNumber, sizeof e.CalledPartyNumber, "%s", c.CalledPartyNumber.c_str());
    std::snprintf(e.CallingPartyNumber, sizeof e.CallingPartyNumber, "%s", c.CallingPartyNumber.c_str());
    e.CalledNumPlanId = c.CalledNumPlanId;
    e.CallingNumPlanId = c.CallingNumPlanId;
    e.NumScreening = c.NumScreening;
    e.Orgination = c.Orgination;
    std::snprintf(e.ConnectionState, sizeof e.ConnectionState, "%s",
                  state >= 0 && state <= 6 ? kStateNames[state] : "");
    e.Reason = c.Reason;
    DispatchStatus(e);
}

void IcaHandler::PutDisconnectReq(int32_t plci)
{
    uint8_t buf[kMessageBufferSize];
    IcaOutMessage m(buf);
    m.SetHeader(ApplID, CMD_DISCONNECT, SUB_REQ, 0, static_cast<uint32_t>(plci));
    m.TrlMsg();
    if (PutMessage(buf) != 0)
        TraceText("IcaHandler::IcaDisconnectAll");
}

void IcaHandler::Handle_Confirmation(const IcaMessage& m)
{
    bool ok = m.Info <= 0x00FF;
    if (!ok) {
        std::string t = "ERROR : INFO \n\n";
        t += Decode_Command(m.Command);
        t += " ";
        t += Decode_Sub(m.Subcommand);
        t += "\n\n\n";
        t += InfoText(m.Info);
        TraceText(t.c_str());
    }
    switch (m.Command) {
    case CMD_ALERT:
        if (!ok)
            TraceText("Error: Info != 0 in ALERT_CONF in function IcaHandler::Handle_Confirmation");
        break;
    case CMD_CONNECT: {
        IcaConnection* c = FindByCallId(m.MessageNumber);
        if (!c)
            break;
        if (ok) {
            c->Plci = static_cast<int32_t>(m.Address);
            c->Controller = static_cast<int32_t>(m.Address & 0xFF);
            c->Initiator = 1;
            c->Orgination = 2;
            SetState(*c, CTI_STATE_D_CONNECT_PENDING, &m);
            // Cleared while it was being placed: clear it now that it has a PLCI.
            if (c->InUse && c->ClearOnConfirm && c->State == CTI_STATE_D_CONNECT_PENDING) {
                c->ClearOnConfirm = 0;
                PutDisconnectReq(c->Plci);
            }
        } else {
            SetState(*c, CTI_STATE_D_CONNECT_PENDING, &m);
            SetState(*c, CTI_STATE_DISCONNECTED, &m);
            c->Reset();
        }
        break;
    }
    case CMD_DISCONNECT: {
        IcaConnection* c = FindByPlci(static_cast<int32_t>(m.Address));
        if (ok) {
            if (c)
                SetState(*c, CTI_STATE_D_DISCONNECT_PENDING, &m);
        } else if (!c) {
            TraceText("Error: invalid PLCI in DISCONNECT_CONF in function Handle_Confirmation");
        }
        break;
    }
    case CMD_LISTEN:
        ++ListenConfirmations;
        if (!ok)
            TraceText("Error: Info != 0 in LISTEN_CONF in function IcaHandler::Handle_Confirmation");
        break;
    case CMD_INFO:
        if (!ok)
            TraceText("Error: Info != 0 in INFO_CONF in function IcaHandler::Handle_Confirmation");
        break;
    case CMD_CONNECT_B3: {
        IcaConnection* c = FindByPlci(static_cast<int32_t>(m.Address & 0xFFFF));
        if (ok) {
            if (c) {
                c->Ncci = static_cast<int32_t>(m.Address);
                SetState(*c, CTI_STATE_B_CONNECT_PENDING, &m);
            }
        } else if (c) {
            PutDisconnectReq(c->Plci);
        } else {
            TraceText("Error: invalid PLCI in CONNECT_B3_CONF in function Handle_Confirmation");
        }
        break;
    }
    case CMD_DISCONNECT_B3: {
        IcaConnection* c = FindByNcci(static_cast<int32_t>(m.Address));
        if (ok) {
            if (c) {
                c->Initiator = 1;
                SetState(*c, CTI_STATE_B_DISCONNECT_PENDING, &m);
            }
        } else if (!c) {
            TraceText("Error: invalid NCCI in DISCONNECT_B3_CONF in function Handle_Confirmation");
        }
        break;
    }
    case CMD_DATA_B3:
        OnDataB3Conf(m);
        break;
    default:
        TraceText("Error: Confirmation not handled in function IcaHandler::HandleConfirmation");
        break;
    }
}

// Answers an indication with the response of the same command that carries
// nothing but what the response must repeat.
void IcaHandler::PutSimpleResponse(const IcaMessage& in)
{
    uint8_t buf[kMessageBufferSize];
    IcaOutMessage m(buf);
    m.SetHeader(ApplID, in.Command, SUB_RESP, in.MessageNumber, in.Address);
    if (in.Command == CMD_FACILITY)
        m.FacilitySelector = in.FacilitySelector;
    if (in.Command == CMD_MANUFACTURER) {
        m.ManuID = in.ManuID;
        m.Class = in.Class;
        m.Function = in.Function;
    }
    if (in.Command == CMD_CONNECT_B3)
        m.Reject = 2; // a B3 connection nobody expects
    if (in.Command == CMD_CONNECT)
        m.Reject = 1;
    if (in.Command == CMD_DATA_B3)
        m.DataHandle = in.DataHandle;
    if (!MessageParams(MessageIndex(in.Command, SUB_RESP))) {
        // No parameter list: header and address only.
        m.TrlMsg();
        buf[0] = 12;
        buf[1] = 0;
        for (int i = 0; i < 4; ++i)
            buf[8 + i] = static_cast<uint8_t>(in.Address >> (8 * i));
    } else {
        m.TrlMsg();
    }
    PutMessage(buf);
}

void IcaHandler::HandleIndication(IcaMessage& in, std::size_t)
{
    auto respond = [&](uint8_t command, auto&& fill) -> unsigned {
        uint8_t buf[kMessageBufferSize];
        IcaOutMessage m(buf);
        m.SetHeader(ApplID, command, SUB_RESP, in.MessageNumber, in.Address);
        fill(m);
        m.TrlMsg();
        return PutMessage(buf);
    };
    auto nothing = [](IcaOutMessage&) {};

    switch (in.Command) {
    case CMD_CONNECT: {
        if (FindConnected()) {
            respond(CMD_CONNECT, [](IcaOutMessage& m) {
                m.Reject = 1;
                m.BProtocol = 0;
            });
            return;
        }
        IcaConnection* slot = nullptr;
        for (auto& c : Connections)
            if (!c.InUse) {
                slot = &c;
                break;
            }
        if (!slot) {
            // Every slot is busy: the call cannot be offered; let it go.
            respond(CMD_CONNECT, [](IcaOutMessage& m) { m.Reject = 1; });
            return;
        }
        OfferCall(*slot, in);
        return;
    }
    case CMD_CONNECT_ACTIVE: {
        IcaConnection* c = FindByPlci(static_cast<int32_t>(in.Address));
        unsigned r = respond(CMD_CONNECT_ACTIVE, nothing);
        if (!c || r != 0)
            return;
        SetState(*c, CTI_STATE_D_CONNECTED, &in);
        if (c->InUse && c->Initiator) {
            uint8_t buf[kMessageBufferSize];
            IcaOutMessage m(buf);
            m.SetHeader(ApplID, CMD_CONNECT_B3, SUB_REQ, 0, static_cast<uint32_t>(c->Plci));
            m.TrlMsg();
            PutMessage(buf);
        }
        return;
    }
    case CMD_CONNECT_B3: {
        IcaConnection* c = FindByPlci(static_cast<int32_t>(in.Address & 0xFFFF));
        if (!c) {
            PutSimpleResponse(in);
            return;
        }
        c->Ncci = static_cast<int32_t>(in.Address);
        unsigned r = respond(CMD_CONNECT_B3, [](IcaOutMessage& m) { m.Reject = 0; });
        if (r == 0)
            SetState(*c, CTI_STATE_B_CONNECT_PENDING, &in);
        return;
    }
    case CMD_CONNECT_B3_ACTIVE: {
        IcaConnection* c = FindByNcci(static_cast<int32_t>(in.Address));
        unsigned r = respond(CMD_CONNECT_B3_ACTIVE, nothing);
        if (!c)
            return;
        c->Initiator = 0;
        if (r == 0)
            SetState(*c, CTI_STATE_CONNECTED, &in);
        return;
    }
    case CMD_DISCONNECT_B3: {
        IcaConnection* c = FindByNcci(static_cast<int32_t>(in.Address));
        unsigned r = respond(CMD_DISCONNECT_B3, nothing);
        if (!c)
            return;
        c->Ncci = -1;
        OnB3Ended(*c);
        if (r != 0)
            return;
        SetState(*c, CTI_STATE_D_CONNECTED, &in);
        if (c->InUse && c->Initiator)
            PutDisconnectReq(c->Plci);
        return;
    }
    case CMD_DISCONNECT: {
        // One response for the indication, whatever the slots.
        if (respond(CMD_DISCONNECT, nothing) != 0)
            TraceText("IcaHandler::DisconnectResp");
        for (auto& c : Connections) {
            if (c.InUse && c.Plci == static_cast<int32_t>(in.Address)) {
                if (c.Ncci != -1)
                    OnB3Ended(c);
                SetState(c, CTI_STATE_DISCONNECTED, &in);
                c.Reset();
            }
        }
        return;
    }
    case CMD_INFO:
        respond(CMD_INFO, nothing);
        return;
    case CMD_DATA_B3: {
        IcaConnection* c = FindByNcci(static_cast<int32_t>(in.Address));
        uint16_t length = in.DataLength;
        // The exchange's length is bounded by the block size we registered.
        if (MaxB3DataBlockSize > 0 && length > MaxB3DataBlockSize)
            length = static_cast<uint16_t>(MaxB3DataBlockSize);
        if (length == 0)
            TraceText("InputMsg->GetDataLength() <= 0");
        uint8_t* data = reinterpret_cast<uint8_t*>(static_cast<uintptr_t>(in.Data64));
        // libcapi20 puts the block behind the message in the same receive
        // buffer, where the message's length field says; a block that lies
        // beyond that buffer was never received and is not touched.
        const uintptr_t at = reinterpret_cast<uintptr_t>(data), start = reinterpret_cast<uintptr_t>(LastMessage);
        if (at < start || at >= start + ReceiveBufferBytes)
            data = nullptr;
        else
            length = static_cast<uint16_t>(std::min<uintptr_t>(length, start + ReceiveBufferBytes - at));
        if (c && length > 0 && data)
            OnDataB3(*c, data, length, in.DataHandle);
        // Every block is handed back, or libcapi20 runs out of receive buffers.
        uint16_t handle = in.DataHandle;
        respond(CMD_DATA_B3, [handle](IcaOutMessage& m) { m.DataHandle = handle; });
        return;
    }
    default:
        TraceText("Error: Indication not handled in function IcaHandler::HandleIndication");
        PutSimpleResponse(in);
        return;
    }
}

void IcaHandler::OfferCall(IcaConnection& c, const IcaMessage& m)
{
    c.InUse = 1;
    c.CallId = NextCallCounter();
    c.Plci = static_cast<int32_t>(m.Address);
    c.Controller = static_cast<int32_t>(m.Address & 0xFF);
    c.CalledPartyNumber = m.CalledDigits();
    c.CallingPartyNumber = m.CallingDigits();
    c.CalledNumPlanId = m.CalledOctet();
    c.CallingNumPlanId = m.CallingOctet1();
    c.NumScreening = m.CallingOctet2();
    c.Orgination = 1;
    c.OfferMessageNumber = m.MessageNumber;
    App.OfferAlert.store(-1);
    SetState(c, CTI_STATE_D_CONNECT_PENDING, &m);
    // The decision the status function took for this call; without one, the
    // configuration's.
    int32_t alert = App.OfferAlert.exchange(-1);
    if (alert < 0)
        alert = App.ConfigCopy().Alert;
    if (!c.InUse || c.Plci != static_cast<int32_t>(m.Address))
        return;
    if (c.Answered)
        return; // the callback answered already
    if (alert != 0) {
        uint8_t buf[kMessageBufferSize];
        IcaOutMessage out(buf);
        out.SetHeader(ApplID, CMD_ALERT, SUB_REQ, 0, static_cast<uint32_t>(c.Plci));
        out.TrlMsg();
        PutMessage(buf);
    } else {
        AnswerCall(c.Plci, 1, 0, 0, 0, "");
    }
}

int IcaHandler::AnswerCall(int32_t plci, uint16_t reject, uint16_t b1, uint16_t b2, uint16_t b3,
                           const char* b3Configuration)
{
    std::lock_guard<std::recursive_mutex> l(HandlerLock);
    IcaConnection* c = FindByPlci(plci);
    if (!c)
        return 100;
    // One CONNECT_RESP per offered call.
    if (c->State != CTI_STATE_D_CONNECT_PENDING || c->Orgination != 1 || c->Answered)
        return 111;
    uint8_t b3conf[256];
    uint8_t buf[kMessageBufferSize];
    IcaOutMessage m(buf);
    m.SetHeader(ApplID, CMD_CONNECT, SUB_RESP, c->OfferMessageNumber, static_cast<uint32_t>(plci));
    m.Reject = reject;
    m.B1protocol = b1;
    m.B2protocol = b2;
    m.B3protocol = b3;
    m.B3configuration = StructOf(b3Configuration ? b3Configuration : "", b3conf, sizeof b3conf);
    m.TrlMsg();
    unsigned r = PutMessage(buf);
    if (r == 0)
        c->Answered = 1;
    return static_cast<int>(r);
}

int IcaHandler::IcaConnect(const char* calledNumber, const char* callingNumber, int32_t serviceMask, uint16_t b1,
                           uint16_t b2, uint16_t b3, const char* b3Configuration)
{
    std::lock_guard<std::recursive_mutex> l(HandlerLock);
    int controllers = ControllerCount();
    int controller = 0;
    for (int c = 1; c <= controllers; ++c) {
        if (0 < BChannelCount(c) - 1) {
            controller = c;
            break;
        }
    }
    if (controller == 0)
        return -1;
    if (AnyInUse())
        return -2;
    IcaConnection* slot = &Connections[0];
    for (auto& c : Connections)
        if (!c.InUse) {
            slot = &c;
            break;
        }
    slot->Reset();
    slot->CallId = NextCallCounter();
    slot->CalledPartyNumber = calledNumber ? std::string(calledNumber).substr(0, 20) : "";
    slot->CallingPartyNumber = callingNumber ? std::string(callingNumber).substr(0, 19) : "";
    const IcaConfig config = App.ConfigCopy();
    slot->CalledNumPlanId = config.CalledNumPlanId;
    slot->CallingNumPlanId = config.CallingNumPlanId;
    slot->NumScreening = config.NumScreening;
    slot->ServiceMask = serviceMask;
    slot->B1Protocol = b1;
    slot->B2Protocol = b2;
    slot->B3Protocol = b3;
    slot->B3Configuration = b3Configuration ? b3Configuration : "";
    slot->InUse = 1;

    uint16_t cip = 0;
    for (int bit = 0; bit < 32; ++bit)
        if (static_cast<uint32_t>(serviceMask) & (1u << bit)) {
            cip = static_cast<uint16_t>(bit);
            break;
        }
    uint8_t b3conf[256];
    uint8_t buf[kMessageBufferSize];
    IcaOutMessage m(buf);
    m.SetHeader(ApplID, CMD_CONNECT, SUB_REQ, static_cast<uint16_t>(slot->CallId), static_cast<uint32_t>(controller));
    m.CIPValue = cip;
    m.SetCalledNumber(slot->CalledPartyNumber.c_str(), slot->CalledNumPlanId);
    m.SetCallingNumber(slot->CallingPartyNumber.c_str(), slot->CallingNumPlanId, slot->NumScreening);
    m.B1protocol = b1;
    m.B2protocol = b2;
    m.B3protocol = b3;
    m.B3configuration = StructOf(slot->B3Configuration, b3conf, sizeof b3conf);
    m.TrlMsg();
    if (PutMessage(buf) != 0)
        TraceText("Error IcaHandler::IcaConnect");
    return SlotIndex(slot);
}

int IcaHandler::IcaDisconnectAll()
{
    std::lock_guard<std::recursive_mutex> l(HandlerLock);
    for (auto& c : Connections) {
        if (!c.InUse)
            continue;
        c.Initiator = 1;
        uint8_t buf[kMessageBufferSize];
        IcaOutMessage m(buf);
        switch (c.State) {
        case CTI_STATE_D_CONNECT_PENDING:
        case CTI_STATE_D_CONNECTED:
        case CTI_STATE_B_DISCONNECT_PENDING:
            m.SetHeader(ApplID, CMD_DISCONNECT, SUB_REQ, 0, static_cast<uint32_t>(c.Plci));
            m.TrlMsg();
            if (PutMessage(buf) != 0)
                TraceText("IcaHandler::IcaDisconnectAll");
            break;
        case CTI_STATE_B_CONNECT_PENDING:
        case CTI_STATE_CONNECTED:
            m.SetHeader(ApplID, CMD_DISCONNECT_B3, SUB_REQ, 0, static_cast<uint32_t>(c.Ncci));
            m.TrlMsg();
            if (PutMessage(buf) != 0)
                TraceText("IcaHandler::IcaDisconnectAll");
            break;
        case CTI_STATE_DISCONNECTED:
            // Being placed: no PLCI yet; cleared as soon as CONNECT_CONF brings one.
            c.ClearOnConfirm = 1;
            break;
        default:
            // Already clearing: DISCONNECT_IND ends it.
            break;
        }
    }
    return 0;
}

int IcaHandler::SendDataB3(const uint8_t* data, uint16_t length, uint16_t* dataHandle)
{
    std::lock_guard<std::recursive_mutex> l(HandlerLock);
    IcaConnection* c = FindConnected();
    if (!c)
        return -1;
    // libcapi20's remote module copies the block into the message buffer right
    // behind the message before it sends both, so the buffer must hold the
    // message and the whole block (a 2048-byte block would otherwise run 30
    // bytes past a message-sized buffer).
    std::vector<uint8_t> storage(kMessageBufferSize + length);
    uint8_t* buf = storage.data();
    IcaOutMessage m(buf);
    m.SetHeader(ApplID, CMD_DATA_B3, SUB_REQ, NextDataMessageNumber(), static_cast<uint32_t>(c->Ncci));
    uintptr_t p = reinterpret_cast<uintptr_t>(data);
    m.Data = static_cast<uint32_t>(p);
    m.Data64 = static_cast<uint64_t>(p);
    m.DataLength = length;
    m.DataHandle = DataHandleCounter++;
    m.Flags = 0;
    if (dataHandle)
        *dataHandle = m.DataHandle;
    m.TrlMsg();
    unsigned r = PutMessage(buf);
    return r != 0 ? static_cast<int>(r) : -1;
}

} // namespace cti
