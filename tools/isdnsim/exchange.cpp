#include "exchange.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <sstream>

#include "audio.h"

namespace isdnsim {
namespace {

volatile sig_atomic_t g_stop = 0;
void OnSignal(int) { g_stop = 1; }

constexpr uint8_t kReq = 0x80, kConf = 0x81, kInd = 0x82, kResp = 0x83;
constexpr uint8_t kAlert = 0x01, kConnect = 0x02, kConnectActive = 0x03, kDisconnect = 0x04, kListen = 0x05,
                  kInfo = 0x08, kSelectB = 0x41, kFacility = 0x80, kConnectB3 = 0x82, kConnectB3Active = 0x83,
                  kDisconnectB3 = 0x84, kDataB3 = 0x86, kResetB3 = 0x87, kManufacturer = 0xFF;
constexpr uint16_t kNormalClearing = 0x3490, kUserBusy = 0x3491, kNoUserResponding = 0x3492, kNoAnswer = 0x3493,
                   kCallRejected = 0x3495, kAnotherApp = 0x3304;
constexpr int kMaxFrame = 4096;
constexpr auto kAnswerLimit = std::chrono::seconds(3);
// An offered call must be alerted or answered within this time (the
// network's T303-like supervision of the called user).
constexpr auto kOfferLimit = std::chrono::seconds(4);

uint16_t U16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t U32(const uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (uint32_t(p[3]) << 24); }
void Put16(std::vector<uint8_t>& v, uint16_t x)
{
    v.push_back(uint8_t(x));
    v.push_back(uint8_t(x >> 8));
}
void Put32(std::vector<uint8_t>& v, uint32_t x)
{
    for (int i = 0; i < 4; ++i)
        v.push_back(uint8_t(x >> (8 * i)));
}
void PutStruct(std::vector<uint8_t>& v, const std::vector<uint8_t>& s)
{
    v.push_back(static_cast<uint8_t>(s.size()));
    v.insert(v.end(), s.begin(), s.end());
}

std::string Name(uint8_t cmd, uint8_t sub)
{
    const char* c = "?";
    switch (cmd) {
    case kAlert:
        c = "ALERT";
        break;
    case kConnect:
        c = "CONNECT";
        break;
    case kConnectActive:
        c = "CONNECT_ACTIVE";
        break;
    case kDisconnect:
        c = "DISCONNECT";
        break;
    case kListen:
        c = "LISTEN";
        break;
    case kInfo:
        c = "INFO";
        break;
    case kSelectB:
        c = "SELECT_B_PROTOCOL";
        break;
    case kFacility:
        c = "FACILITY";
        break;
    case kConnectB3:
        c = "CONNECT_B3";
        break;
    case kConnectB3Active:
        c = "CONNECT_B3_ACTIVE";
        break;
    case kDisconnectB3:
        c = "DISCONNECT_B3";
        break;
    case kDataB3:
        c = "DATA_B3";
        break;
    case kResetB3:
        c = "RESET_B3";
        break;
    case 0x88:
        c = "CONNECT_B3_T90_ACTIVE";
        break;
    case kManufacturer:
        c = "MANUFACTURER";
        break;
    }
    const char* s = sub == kReq ? "_REQ"
        : sub == kConf          ? "_CONF"
        : sub == kInd           ? "_IND"
        : sub == kResp          ? "_RESP"
                                : "_?";
    return std::string(c) + s;
}

// A CAPI structure inside a message, bounded by the message's end.
bool ReadStruct(const uint8_t* m, std::size_t n, std::size_t& pos, std::vector<uint8_t>& out)
{
    if (pos >= n)
        return false;
    std::size_t len = m[pos];
    std::size_t head = 1;
    if (len == 0xFF) {
        if (pos + 3 > n)
            return false;
        len = U16(m + pos + 1);
        head = 3;
    }
    if (pos + head + len > n)
        return false;
    out.assign(m + pos + head, m + pos + head + len);
    pos += head + len;
    return true;
}

std::string Digits(const std::vector<uint8_t>& s, std::size_t skip)
{
    std::string d;
    for (std::size_t i = skip; i < s.size(); ++i)
        d += static_cast<char>(s[i]);
    return d;
}

void SetNonBlocking(int fd) { fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK); }

} // namespace

Exchange::Exchange()
{
    behaviours_["*"] = Behaviour();
    signal(SIGPIPE, SIG_IGN);
    struct sigaction sa = {};
    sa.sa_handler = OnSignal;
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);
}

Exchange::~Exchange()
{
    for (auto& a : apps_)
        if (a->fd >= 0)
            close(a->fd);
    for (auto& c : controls_)
        if (c->fd >= 0)
            close(c->fd);
    if (listenFd_ >= 0)
        close(listenFd_);
    if (controlFd_ >= 0) {
        close(controlFd_);
        unlink(controlPath_.c_str());
    }
}

std::string Exchange::Help()
{
    return "commands (one per line, answered by one line \"OK ...\" or \"ERR ...\"):\n"
           "  call FROM TO [CIP]          a far end calls the registrations (default CIP 16)\n"
           "  outgoing NUMBER MODE [MS]   how far end NUMBER (or *) takes calls: answer [after MS], busy, reject, "
           "noanswer\n"
           "  answer ID                   the far end of call ID answers (a noanswer call)\n"
           "  play ID FILE                the far end of call ID speaks a WAV file\n"
           "  dtmf ID KEYS                the far end of call ID sends touch tones (0-9 * # A-D)\n"
           "  record ID FILE              write what the registration says on call ID to a WAV file when it ends\n"
           "  hangup ID [REASON]          the network clears call ID (default reason 0x3490)\n"
           "  failconnect INFO            refuse the next CONNECT_REQ with that Info value\n"
           "  delayconf MS                hold back the next CONNECT_CONF for MS milliseconds\n"
           "  rawind ID CMD [HEX...]       send an indication (command byte CMD in hex) with raw parameter bytes\n"
           "  longind ID CMD CLAIM [HEX...] the same, with a length field claiming CLAIM bytes (more than it "
           "carries)\n"
           "  zerodata ID                 send a DATA_B3_IND without data on call ID\n"
           "  wait ID STATE MS            answer when call ID reaches offered|alerting|connected|b3|cleared\n"
           "  waitapps N MS               answer when N registrations are listening\n"
           "  info ID | calls | last      call details, all calls, the newest call's id (underruns: blocks\n"
           "                              sent only after the line had played every earlier one)\n"
           "  (ID may be \"last\": the newest call)\n"
           "  silence [REG]               stop answering: nothing is read from or sent to the connection of\n"
           "                              registration REG, or without REG of every connection (also later ones);\n"
           "                              the connections stay open\n"
           "  resume [REG]                answer again: registration REG (also while the others stay silent), or\n"
           "                              without REG every connection\n"
           "  drop [REG]                  close the connection of registration REG, or without REG every connection\n"
           "  (REG: registrations are numbered from 1 in the order they registered)\n"
           "  registrations               the numbers of the registrations that are open, oldest first\n"
           "  violations                  protocol violations seen (OK 0 when none)\n"
           "  status | help | quit";
}

bool Exchange::Listen(const std::string& address, int port, std::string& error)
{
    listenFd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int one = 1;
    setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in sa = {};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(static_cast<uint16_t>(port));
    if (inet_pton(AF_INET, address.c_str(), &sa.sin_addr) != 1) {
        error = "bad address " + address;
        return false;
    }
    if (bind(listenFd_, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 || listen(listenFd_, 64) != 0) {
        error = std::string("cannot listen: ") + std::strerror(errno);
        return false;
    }
    socklen_t len = sizeof sa;
    getsockname(listenFd_, reinterpret_cast<sockaddr*>(&sa), &len);
    port_ = ntohs(sa.sin_port);
    SetNonBlocking(listenFd_);
    return true;
}

bool Exchange::ListenControl(const std::string& path, std::string& error)
{
    controlFd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un sa = {};
    sa.sun_family = AF_UNIX;
    if (path.size() >= sizeof sa.sun_path) {
        error = "control path too long";
        return false;
    }
    std::strcpy(sa.sun_path, path.c_str());
    unlink(path.c_str());
    mode_t old = umask(077);
    bool ok = bind(controlFd_, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0 && listen(controlFd_, 16) == 0;
    umask(old);
    if (!ok) {
        error = std::string("cannot listen on ") + path + ": " + std::strerror(errno);
        return false;
    }
    controlPath_ = path;
    SetNonBlocking(controlFd_);
    return true;
}

void Exchange::Violation(const std::string& text)
{
    violations_.push_back(text);
    std::fprintf(stderr, "isdnsim: protocol violation: %s\n", text.c_str());
}

void Exchange::After(int ms, std::function<void()> fn)
{
    timers_.push_back({Clock::now() + std::chrono::milliseconds(ms), std::move(fn)});
}

// ---------------- connections ----------------

void Exchange::QuickAck(int fd)
{
    int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_QUICKACK, &one, sizeof one);
}

void Exchange::Accept()
{
    for (;;) {
        int fd = accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0)
            return;
        // Like an exchange, this one answers at once: nothing it sends waits
        // for more to send, and what a registration sends is acknowledged
        // at once (QuickAck), so the registration's own small messages are
        // not held back waiting for a delayed acknowledgement.
        int one = 1;
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        QuickAck(fd);
        auto a = std::make_unique<App>();
        a->fd = fd;
        a->index = nextAppIndex_++;
        apps_.push_back(std::move(a));
    }
}

void Exchange::ReadApp(App& a)
{
    char buf[8192];
    for (;;) {
        ssize_t n = read(a.fd, buf, sizeof buf);
        if (n > 0) {
            // The kernel leaves quick acknowledgements after a while: asked
            // again at every read.
            QuickAck(a.fd);
            a.in.append(buf, static_cast<std::size_t>(n));
            continue;
        }
        if (n == 0) {
            DropApp(a, "closed");
            return;
        }
        if (errno == EINTR)
            continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK)
            DropApp(a, "read error");
        break;
    }
    while (!a.dead && a.in.size() >= 2) {
        std::size_t len = (static_cast<uint8_t>(a.in[0]) << 8) | static_cast<uint8_t>(a.in[1]);
        if (len < 2 || len > kMaxFrame) {
            Violation("frame length " + std::to_string(len) + " from registration " + std::to_string(a.index));
            DropApp(a, "bad frame");
            return;
        }
        if (a.in.size() < len)
            break;
        std::string frame = a.in.substr(2, len - 2);
        a.in.erase(0, len);
        HandleFrame(a, reinterpret_cast<const uint8_t*>(frame.data()), frame.size());
    }
}

void Exchange::SendFrame(App& a, const std::vector<uint8_t>& body)
{
    if (a.dead)
        return;
    std::size_t len = body.size() + 2;
    a.out.push_back(static_cast<char>(len >> 8));
    a.out.push_back(static_cast<char>(len));
    a.out.append(reinterpret_cast<const char*>(body.data()), body.size());
    Flush(a);
}

void Exchange::Flush(App& a)
{
    if (IsSilent(a))
        return; // kept until the exchange answers again
    while (!a.out.empty() && !a.dead) {
        ssize_t n = write(a.fd, a.out.data(), a.out.size());
        if (n > 0) {
            a.out.erase(0, static_cast<std::size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return;
        DropApp(a, "write error");
    }
}

void Exchange::DropApp(App& a, const char* why)
{
    if (a.dead)
        return;
    a.dead = true;
    if (verbose_)
        std::fprintf(stderr, "isdnsim: registration %d %s\n", a.index, why);
    close(a.fd);
    a.fd = -1;
    // What a registration leaves unanswered when it goes is its fault unless it
    // arrived just before it went. A call it had alerted owes no answer yet,
    // and one still offered has its own time to be alerted.
    auto now = Clock::now();
    for (auto it = pending_.begin(); it != pending_.end();) {
        if (it->app == &a) {
            const bool offer = it->command == kConnect && it->leg && it->leg->incoming;
            const bool owed = !offer || it->leg->state == Leg::Offered;
            const auto limit = offer ? std::chrono::duration_cast<Clock::duration>(kOfferLimit)
                                     : std::chrono::duration_cast<Clock::duration>(std::chrono::seconds(1));
            if (owed && now - it->sent > limit)
                Violation(Name(it->command, kInd) + " #" + std::to_string(it->msgNum) + " to registration " +
                          std::to_string(a.index) + " never answered");
            it = pending_.erase(it);
        } else {
            ++it;
        }
    }
    for (auto& l : legs_) {
        if (l->app == &a && l->state != Leg::Gone) {
            l->state = Leg::Gone;
            l->b3 = false;
            if (l->call)
                MaybeEndCall(*l->call);
        }
    }
}

bool Exchange::IsSilent(const App& a) const { return a.quiet == App::Silent || (silent_ && a.quiet != App::Answering); }

void Exchange::HandleFrame(App& a, const uint8_t* f, std::size_t n)
{
    if (n >= 6 && f[5] == 0xFF && (f[4] == 0xF2 || f[4] == 0xFA || f[4] == 0xFC || f[4] == 0xFE || f[4] == 0xE0)) {
        HandleRemoteCommand(a, f, n);
        return;
    }
    if (!a.registered) {
        Violation("CAPI message before registration");
        DropApp(a, "not registered");
        return;
    }
    HandleMessage(a, f, n);
}

void Exchange::HandleRemoteCommand(App& a, const uint8_t* f, std::size_t n)
{
    uint8_t cmd = f[4];
    uint32_t controller = n >= 12 ? U32(f + 8) : 0;
    std::vector<uint8_t> body = {0, 0, 0, 0, static_cast<uint8_t>(cmd + 1), 0xFF, 0, 0};
    switch (cmd) {
    case 0xF2: { // register
        if (n < 21) {
            Violation("short register request");
            body.push_back(0x07);
            body.push_back(0x20);
            break;
        }
        a.maxB3Conn = U16(f + 14);
        a.maxB3Blks = U16(f + 16);
        a.maxB3Size = U16(f + 18);
        uint16_t info = 0;
        if (a.maxB3Size > 2048 || a.maxB3Blks > 7 || a.maxB3Blks < 1)
            info = 0x1005;
        Put16(body, info);
        if (info == 0) {
            a.registered = true;
            a.reg = nextReg_++;
        }
        if (verbose_)
            std::fprintf(stderr, "isdnsim: registration %d: conn=%d blocks=%d size=%d info=0x%04x\n", a.index,
                         a.maxB3Conn, a.maxB3Blks, a.maxB3Size, info);
        break;
    }
    case 0xFA: { // manufacturer: one byte, then the text
        body.push_back(0);
        const char* text = "Mirla ISDN exchange simulator";
        std::vector<uint8_t> t(64, 0);
        std::memcpy(t.data(), text, std::strlen(text));
        body.insert(body.end(), t.begin(), t.end());
        break;
    }
    case 0xFC: { // version: one byte, then four 32-bit numbers
        body.push_back(0);
        Put32(body, 2);
        Put32(body, 0);
        Put32(body, 1);
        Put32(body, 7);
        break;
    }
    case 0xFE: { // serial number
        body.push_back(0);
        const char serial[8] = {'0', '0', '0', '4', '7', '1', '1', 0};
        body.insert(body.end(), serial, serial + 8);
        break;
    }
    case 0xE0: { // profile
        if (controller == 0) {
            Put16(body, 0);
            Put16(body, 1);
        } else if (controller == 1) {
            Put16(body, 0);
            std::vector<uint8_t> p(64, 0);
            p[0] = 1; // controllers
            p[2] = 2; // B channels
            p[4] = 0x01;
            p[8] = 0x03;  // B1: 64 kbit/s HDLC, transparent
            p[12] = 0x03; // B2
            p[16] = 0x01; // B3: transparent
            body.insert(body.end(), p.begin(), p.end());
        } else {
            Put16(body, 0x2002);
        }
        break;
    }
    }
    SendFrame(a, body);
}

// ---------------- CAPI messages ----------------

void Exchange::SendConf(App& a, const uint8_t* req, uint32_t address, uint16_t info, const std::vector<uint8_t>& extra)
{
    std::vector<uint8_t> m;
    Put16(m, 0);
    Put16(m, a.applId);
    m.push_back(req[4]);
    m.push_back(kConf);
    Put16(m, U16(req + 6)); // the request's own number
    Put32(m, address);
    if (req[4] == kDataB3) {
        m.insert(m.end(), extra.begin(), extra.end());
        Put16(m, info);
    } else {
        Put16(m, info);
        m.insert(m.end(), extra.begin(), extra.end());
    }
    m[0] = static_cast<uint8_t>(m.size());
    m[1] = static_cast<uint8_t>(m.size() >> 8);
    if (verbose_)
        std::fprintf(stderr, "isdnsim: -> %d %s 0x%08x info=0x%04x\n", a.index, Name(req[4], kConf).c_str(), address,
                     info);
    SendFrame(a, m);
}

void Exchange::SendInd(Leg& l, uint8_t command, uint32_t address, const std::vector<uint8_t>& params,
                       const uint8_t* data, uint16_t dataLength, uint16_t dataHandle, uint16_t claimedLength)
{
    App& a = *l.app;
    if (a.dead)
        return;
    uint16_t num = a.nextMsgNum++;
    if (a.nextMsgNum == 0)
        a.nextMsgNum = 1;
    std::vector<uint8_t> m;
    Put16(m, 0);
    Put16(m, a.applId);
    m.push_back(command);
    m.push_back(kInd);
    Put16(m, num);
    Put32(m, address);
    m.insert(m.end(), params.begin(), params.end());
    const std::size_t length = claimedLength ? claimedLength : m.size();
    m[0] = static_cast<uint8_t>(length);
    m[1] = static_cast<uint8_t>(length >> 8);
    if (data && dataLength)
        m.insert(m.end(), data, data + dataLength);
    pending_.push_back({&a, command, num, dataHandle, Clock::now(), &l});
    if (verbose_ && command != kDataB3)
        std::fprintf(stderr, "isdnsim: -> %d %s 0x%08x #%u\n", a.index, Name(command, kInd).c_str(), address, num);
    SendFrame(a, m);
}

Leg* Exchange::LegByPlci(App& a, uint32_t plci)
{
    for (auto& l : legs_)
        if (l->app == &a && l->plci == plci && l->state != Leg::Gone)
            return l.get();
    return nullptr;
}

Leg* Exchange::LegByNcci(App& a, uint32_t ncci)
{
    for (auto& l : legs_)
        if (l->app == &a && l->ncci == ncci && l->ncci != 0 && l->state != Leg::Gone)
            return l.get();
    return nullptr;
}

Call* Exchange::NewCall()
{
    auto c = std::make_unique<Call>();
    c->id = nextCallId_++;
    calls_.push_back(std::move(c));
    return calls_.back().get();
}

Leg* Exchange::NewLeg(App& a, Call& c, bool incoming)
{
    auto l = std::make_unique<Leg>();
    l->id = nextLegId_++;
    l->app = &a;
    l->call = &c;
    l->incoming = incoming;
    l->plci = ((nextPlci_++ & 0xFF) << 8) | 1;
    if (l->plci >> 8 == 0)
        l->plci = ((nextPlci_++ & 0xFF) << 8) | 1;
    legs_.push_back(std::move(l));
    return legs_.back().get();
}

Leg* Exchange::Peer(Leg& l)
{
    Call& c = *l.call;
    if (&l == c.caller)
        return c.answered;
    if (&l == c.answered)
        return c.caller;
    return nullptr;
}

void Exchange::HandleMessage(App& a, const uint8_t* m, std::size_t n)
{
    if (n < 12) {
        Violation("message shorter than 12 bytes from registration " + std::to_string(a.index));
        return;
    }
    std::size_t len = U16(m);
    uint8_t cmd = m[4], sub = m[5];
    uint16_t num = U16(m + 6);
    uint32_t addr = U32(m + 8);
    a.applId = U16(m + 2);
    if (len < 12 || len > n) {
        Violation(Name(cmd, sub) + ": length " + std::to_string(len) + " does not fit its frame of " +
                  std::to_string(n));
        return;
    }
    if (cmd != kDataB3 && len != n)
        Violation(Name(cmd, sub) + ": frame holds " + std::to_string(n - len) + " bytes beyond the message");
    if (verbose_ && cmd != kDataB3)
        std::fprintf(stderr, "isdnsim: <- %d %s 0x%08x #%u\n", a.index, Name(cmd, sub).c_str(), addr, num);

    if (sub == kResp) {
        auto it = std::find_if(pending_.begin(), pending_.end(),
                               [&](const PendingInd& p) { return p.app == &a && p.command == cmd && p.msgNum == num; });
        if (it == pending_.end()) {
            auto settled = std::find_if(settled_.begin(), settled_.end(), [&](const Settled& s) {
                return cmd == kConnect && s.app == &a && s.msgNum == num;
            });
            if (settled != settled_.end()) {
                // It crossed the clearing of its call: nothing left to do.
                settled_.erase(settled);
                return;
            }
            Violation(Name(cmd, sub) + " #" + std::to_string(num) + " answers no open indication");
            return;
        }
        uint16_t handle = it->dataHandle;
        pending_.erase(it);
        if (cmd == kDataB3) {
            if (len < 14 || U16(m + 12) != handle)
                Violation("DATA_B3_RESP repeats DataHandle " + std::to_string(len >= 14 ? U16(m + 12) : -1) +
                          " instead of " + std::to_string(handle));
            if (Leg* l = LegByNcci(a, addr))
                l->unansweredData = std::max(0, l->unansweredData - 1);
            return;
        }
        Leg* l = (cmd == kConnectB3 || cmd == kConnectB3Active || cmd == kDisconnectB3) ? LegByNcci(a, addr)
                                                                                        : LegByPlci(a, addr);
        switch (cmd) {
        case kConnect: {
            if (!l)
                return;
            int reject = len >= 14 ? U16(m + 12) : 0;
            if (l->state != Leg::Offered && l->state != Leg::Alerted) {
                Violation("CONNECT_RESP for a call not offered");
                return;
            }
            NoteOfferAnswered(*l);
            if (reject == 0) {
                Call& c = *l->call;
                if (c.answered) {
                    // Someone else was faster.
                    l->state = Leg::Rejected;
                    After(0, [this, l] { ClearLeg(*l, kAnotherApp, false); });
                    return;
                }
                OnAnswer(*l);
            } else {
                l->rejectValue = reject;
                l->state = reject == 1 ? Leg::Ignored : Leg::Rejected;
                After(0, [this, l, reject] { ClearLeg(*l, reject == 1 ? kNoUserResponding : 0, false); });
            }
            return;
        }
        case kConnectActive:
            if (l) {
                l->activeAcked = true;
                // A far-end caller opens the B channel once the call is up.
                if (l->incoming && l->call->external && !l->b3 && !l->b3Pending) {
                    l->b3Pending = true;
                    l->ncci = (nextNcci_++ << 16) | l->plci;
                    SendInd(*l, kConnectB3, l->ncci, {0});
                }
            }
            return;
        case kConnectB3: {
            if (!l)
                return;
            int reject = len >= 14 ? U16(m + 12) : 0;
            if (reject != 0) {
                l->b3Pending = false;
                SendInd(*l, kDisconnectB3, l->ncci, {0, 0, 0});
                if (Leg* p = Peer(*l)) {
                    if (p->b3Pending) {
                        p->b3Pending = false;
                        SendInd(*p, kDisconnectB3, p->ncci, {0, 0, 0});
                    }
                }
                return;
            }
            ConnectB3Active(*l);
            if (Leg* p = Peer(*l))
                if (p->b3Pending)
                    ConnectB3Active(*p);
            return;
        }
        case kDisconnectB3:
            if (l) {
                l->ncci = 0;
            }
            return;
        default:
            return;
        }
    }

    if (sub != kReq) {
        Violation("unexpected " + Name(cmd, sub) + " from registration " + std::to_string(a.index));
        return;
    }

    switch (cmd) {
    case kListen: {
        if (len < 20) {
            SendConf(a, m, addr, 0x2007);
            return;
        }
        if ((addr & 0x7F) != 1) {
            SendConf(a, m, addr, 0x2002);
            return;
        }
        a.cipMask = U32(m + 16);
        SendConf(a, m, addr, 0);
        return;
    }
    case kConnect: {
        if ((addr & 0x7F) != 1) {
            SendConf(a, m, addr, 0x2002);
            return;
        }
        std::size_t pos = 14;
        std::vector<uint8_t> called, calling;
        int cip = len >= 14 ? U16(m + 12) : 0;
        if (!ReadStruct(m, len, pos, called) || !ReadStruct(m, len, pos, calling)) {
            SendConf(a, m, addr, 0x2007);
            return;
        }
        int active = 0;
        for (auto& l : legs_)
            if (l->app == &a && l->state != Leg::Gone)
                ++active;
        if (a.maxB3Conn > 0 && active >= a.maxB3Conn) {
            SendConf(a, m, addr, 0x2003);
            return;
        }
        if (failConnectInfo_ != 0) {
            uint16_t info = static_cast<uint16_t>(failConnectInfo_);
            failConnectInfo_ = 0;
            SendConf(a, m, addr, info);
            return;
        }
        if (confDelayMs_ > 0) {
            std::vector<uint8_t> copy(m, m + n);
            App* ap = &a;
            int delay = confDelayMs_;
            confDelayMs_ = 0;
            After(delay, [this, ap, copy] {
                if (!ap->dead)
                    HandleMessage(*ap, copy.data(), copy.size());
            });
            return;
        }
        Call* c = NewCall();
        c->to = Digits(called, 1);
        c->from = Digits(calling, 2);
        c->cip = cip;
        Leg* l = NewLeg(a, *c, false);
        c->caller = l;
        l->state = Leg::Offered;
        SendConf(a, m, l->plci, 0);
        if (c->to.empty()) {
            After(10, [this, c] { ClearCall(*c, 0x349C); });
            return;
        }
        // Other listening registrations take it; else a simulated far end.
        bool internal = false;
        for (auto& o : apps_)
            if (o.get() != &a && o->registered && !o->dead && (o->cipMask & ((1u << (cip & 31)) | 1u)))
                internal = true;
        if (internal) {
            After(5, [this, c] { OfferTo(*c, c->to, c->from); });
            return;
        }
        c->external = true;
        Behaviour b = behaviours_.count(c->to) ? behaviours_[c->to] : behaviours_["*"];
        if (b.mode == "busy")
            After(50, [this, c] { ClearCall(*c, kUserBusy); });
        else if (b.mode == "reject")
            After(50, [this, c] { ClearCall(*c, kCallRejected); });
        else if (b.mode == "answer") {
            c->state = "alerting";
            After(b.delayMs, [this, c] {
                if (c->state == "alerting")
                    OnAnswer(*c->caller);
            });
        } else {
            c->state = "alerting";
        }
        return;
    }
    case kAlert: {
        Leg* l = LegByPlci(a, addr);
        if (!l || !l->incoming || (l->state != Leg::Offered && l->state != Leg::Alerted)) {
            SendConf(a, m, addr, 0x2001);
            return;
        }
        if (l->state == Leg::Offered) {
            l->alertedAt = Clock::now();
            NoteOfferAnswered(*l);
        }
        l->state = Leg::Alerted;
        if (l->call->state == "offered")
            l->call->state = "alerting";
        SendConf(a, m, addr, 0);
        return;
    }
    case kInfo:
        SendConf(a, m, addr, 0);
        return;
    case kFacility:
        SendConf(a, m, addr, 0x300B, {0, 0, 0});
        return;
    case kSelectB:
        SendConf(a, m, addr, 0);
        return;
    case kResetB3:
        SendConf(a, m, addr, 0x300D);
        return;
    case kConnectB3: {
        Leg* l = LegByPlci(a, addr & 0xFFFF);
        if (!l || !l->activeSent || l->b3 || l->b3Pending) {
            SendConf(a, m, addr, 0x2001);
            return;
        }
        l->ncci = (nextNcci_++ << 16) | l->plci;
        l->b3Pending = true;
        SendConf(a, m, l->ncci, 0);
        Leg* p = Peer(*l);
        if (p) {
            // The other registration is asked to take the B channel.
            p->ncci = (nextNcci_++ << 16) | p->plci;
            p->b3Pending = true;
            SendInd(*p, kConnectB3, p->ncci, {0});
        } else {
            After(10, [this, l] {
                if (l->b3Pending)
                    ConnectB3Active(*l);
            });
        }
        return;
    }
    case kDisconnectB3: {
        Leg* l = LegByNcci(a, addr);
        if (!l || (!l->b3 && !l->b3Pending)) {
            SendConf(a, m, addr, 0x2002);
            return;
        }
        SendConf(a, m, addr, 0);
        l->b3 = l->b3Pending = false;
        l->txQueue.clear();
        SendInd(*l, kDisconnectB3, l->ncci, {0, 0, 0});
        if (Leg* p = Peer(*l)) {
            if (p->b3 || p->b3Pending) {
                p->b3 = p->b3Pending = false;
                p->txQueue.clear();
                SendInd(*p, kDisconnectB3, p->ncci, {0, 0, 0});
            }
        }
        if (l->call->state == "b3")
            l->call->state = "connected";
        return;
    }
    case kDisconnect: {
        Leg* l = LegByPlci(a, addr);
        if (!l) {
            SendConf(a, m, addr, 0x2002);
            return;
        }
        SendConf(a, m, addr, 0);
        Call& c = *l->call;
        if (l == c.caller) {
            After(0, [this, &c] { ClearCall(c, kNormalClearing); });
        } else if (l == c.answered) {
            After(0, [this, &c] { ClearCall(c, kNormalClearing); });
        } else {
            l->state = Leg::Rejected;
            l->rejectValue = 2;
            After(0, [this, l] { ClearLeg(*l, 0); });
        }
        return;
    }
    case kDataB3: {
        Leg* l = LegByNcci(a, addr);
        if (len < 22) {
            SendConf(a, m, addr, 0x2007, {0, 0});
            return;
        }
        uint16_t dataLength = U16(m + 16);
        uint16_t handle = U16(m + 18);
        std::vector<uint8_t> h;
        Put16(h, handle);
        if (!l || !l->b3) {
            SendConf(a, m, addr, 0x2002, h);
            return;
        }
        if (n - len != dataLength) {
            Violation("DATA_B3_REQ DataLength " + std::to_string(dataLength) + " but " + std::to_string(n - len) +
                      " data bytes follow");
        }
        if (a.maxB3Size > 0 && dataLength > a.maxB3Size) {
            Violation("DATA_B3_REQ of " + std::to_string(dataLength) + " bytes, more than the registered " +
                      std::to_string(a.maxB3Size));
            SendConf(a, m, addr, 0x300C, h);
            return;
        }
        if (static_cast<int>(l->txQueue.size()) >= std::max(a.maxB3Blks, 1)) {
            Violation("more than " + std::to_string(a.maxB3Blks) + " unconfirmed DATA_B3_REQ");
            SendConf(a, m, addr, 0x1008, h);
            return;
        }
        std::size_t avail = std::min<std::size_t>(dataLength, n - len);
        const uint8_t* data = m + len;
        l->bytesSent += avail;
        Call& c = *l->call;
        if (Leg* p = Peer(*l)) {
            if (p->b3)
                p->rx.insert(p->rx.end(), data, data + avail);
        } else if (c.recording) {
            c.recorded.insert(c.recorded.end(), data, data + avail);
        }
        // The line takes the block at 8000 bytes a second; then it is confirmed.
        const Clock::time_point now = Clock::now();
        Clock::time_point start = l->txQueue.empty() ? now : l->txQueue.back().due;
        // A block that comes more than a moment after the line ran dry.
        if (l->txQueue.empty() && l->lineFreeAt != Clock::time_point{} &&
            now - l->lineFreeAt > std::chrono::milliseconds(10))
            ++l->underruns;
        auto due = start + std::chrono::microseconds(static_cast<int64_t>(avail) * 125);
        l->lineFreeAt = due;
        l->txQueue.push_back({num, handle, dataLength, due});
        return;
    }
    default:
        SendConf(a, m, addr, 0x1102);
        return;
    }
}

void Exchange::OfferTo(Call& c, const std::string& called, const std::string& calling)
{
    std::vector<uint8_t> params;
    Put16(params, static_cast<uint16_t>(c.cip));
    std::vector<uint8_t> cd = {0x81};
    cd.insert(cd.end(), called.begin(), called.end());
    std::vector<uint8_t> cg = {0x01, 0x80};
    cg.insert(cg.end(), calling.begin(), calling.end());
    PutStruct(params, cd);
    PutStruct(params, cg);
    params.push_back(0); // called subaddress
    params.push_back(0); // calling subaddress
    params.push_back(0); // BC
    params.push_back(0); // LLC
    params.push_back(0); // HLC
    params.push_back(0); // additional info
    for (auto& o : apps_) {
        App* a = o.get();
        if (!a->registered || a->dead)
            continue;
        if (c.caller && a == c.caller->app)
            continue;
        if (!(a->cipMask & ((1u << (c.cip & 31)) | 1u)))
            continue;
        Leg* l = NewLeg(*a, c, true);
        l->state = Leg::Offered;
        c.callees.push_back(l);
        l->offeredAt = Clock::now();
        SendInd(*l, kConnect, l->plci, params);
    }
    if (c.callees.empty()) {
        FinishCall(c, kNoUserResponding);
        if (c.caller)
            ClearLeg(*c.caller, kNoUserResponding);
    }
}

void Exchange::NoteOfferAnswered(Leg& l)
{
    if (l.offerAnsweredUs < 0)
        l.offerAnsweredUs = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - l.offeredAt).count();
}

void Exchange::OnAnswer(Leg& l)
{
    Call& c = *l.call;
    if (&l != c.caller)
        c.answered = &l;
    c.state = "connected";
    l.state = Leg::Active;
    l.activeSent = true;
    SendInd(l, kConnectActive, l.plci, {0, 0, 0});
    if (c.caller && &l != c.caller) {
        c.caller->state = Leg::Active;
        c.caller->activeSent = true;
        SendInd(*c.caller, kConnectActive, c.caller->plci, {0, 0, 0});
    }
    for (Leg* o : c.callees)
        if (o != &l && o->state != Leg::Gone && o->state != Leg::Rejected && o->state != Leg::Ignored) {
            o->state = Leg::Rejected;
            ClearLeg(*o, kAnotherApp, false);
        }
}

void Exchange::ConnectB3Active(Leg& l)
{
    l.b3Pending = false;
    l.b3 = true;
    l.nextTick = Clock::now();
    SendInd(l, kConnectB3Active, l.ncci, {0});
    Leg* p = Peer(l);
    if (!p || p->b3)
        l.call->state = "b3";
}

void Exchange::SettleOffer(Leg& l)
{
    for (auto it = pending_.begin(); it != pending_.end();) {
        if (it->leg == &l && it->command == kConnect) {
            settled_.push_back({it->app, it->msgNum, Clock::now()});
            it = pending_.erase(it);
        } else {
            ++it;
        }
    }
}

void Exchange::ClearLeg(Leg& l, int reason, bool b3First)
{
    if (l.state == Leg::Gone)
        return;
    // A call cleared while it rings owes no answer any more.
    if (l.incoming && (l.state == Leg::Offered || l.state == Leg::Alerted))
        SettleOffer(l);
    if (b3First && (l.b3 || l.b3Pending)) {
        std::vector<uint8_t> p;
        Put16(p, 0);
        p.push_back(0);
        SendInd(l, kDisconnectB3, l.ncci, p);
    }
    l.b3 = l.b3Pending = false;
    l.txQueue.clear();
    std::vector<uint8_t> p;
    Put16(p, static_cast<uint16_t>(reason));
    SendInd(l, kDisconnect, l.plci, p);
    l.state = Leg::Gone;
    if (l.call)
        MaybeEndCall(*l.call);
}

void Exchange::ClearCall(Call& c, int reason)
{
    if (c.state == "cleared")
        return;
    FinishCall(c, reason);
    if (c.caller)
        ClearLeg(*c.caller, reason);
    for (Leg* l : c.callees)
        ClearLeg(*l, reason);
}

void Exchange::MaybeEndCall(Call& c)
{
    if (c.state == "cleared")
        return;
    // The caller is still waiting while any callee may yet answer.
    bool calleeLive = false;
    int busy = 0, rejected = 0;
    for (Leg* l : c.callees) {
        if (l->state == Leg::Offered || l->state == Leg::Alerted || l->state == Leg::Active)
            calleeLive = true;
        if (l->rejectValue == 3)
            ++busy;
        else if (l->rejectValue >= 2)
            ++rejected;
    }
    bool callerLive = c.caller && c.caller->state != Leg::Gone;
    if (c.answered) {
        // A connected call ends when either side goes.
        Leg* other = c.answered->state == Leg::Gone ? c.caller : c.answered;
        if (c.answered->state == Leg::Gone || (c.caller && c.caller->state == Leg::Gone)) {
            FinishCall(c, kNormalClearing);
            if (other && other->state != Leg::Gone)
                ClearLeg(*other, kNormalClearing);
        }
        return;
    }
    if (c.external && !c.caller) {
        if (!calleeLive)
            FinishCall(c, busy ? kUserBusy : rejected ? kCallRejected : kNoUserResponding);
        return;
    }
    if (!c.external && !calleeLive && !c.callees.empty()) {
        int reason = busy ? kUserBusy : rejected ? kCallRejected : kNoUserResponding;
        FinishCall(c, reason);
        if (callerLive)
            ClearLeg(*c.caller, reason);
        return;
    }
    if (!callerLive && c.caller) {
        FinishCall(c, kNormalClearing);
        for (Leg* l : c.callees)
            ClearLeg(*l, kNormalClearing);
    }
}

void Exchange::FinishCall(Call& c, int reason)
{
    if (c.state == "cleared")
        return;
    c.state = "cleared";
    c.reason = reason;
    if (c.recording && !c.recordFile.empty())
        WriteLineAsWav(c.recordFile, c.recorded);
}

// ---------------- line ----------------

void Exchange::Tick(Clock::time_point now)
{
    for (auto& lp : legs_) {
        Leg& l = *lp;
        if (l.state == Leg::Gone || !l.app || l.app->dead)
            continue;
        // Confirm what the line has sent.
        while (!l.txQueue.empty() && l.txQueue.front().due <= now) {
            PendingData d = l.txQueue.front();
            l.txQueue.pop_front();
            std::vector<uint8_t> req(8, 0);
            req[4] = kDataB3;
            req[6] = static_cast<uint8_t>(d.msgNum);
            req[7] = static_cast<uint8_t>(d.msgNum >> 8);
            std::vector<uint8_t> h;
            Put16(h, d.handle);
            SendConf(*l.app, req.data(), l.ncci, 0, h);
        }
        if (!l.b3)
            continue;
        int size = l.app->maxB3Size > 0 ? std::min(l.app->maxB3Size, 2048) : 160;
        auto period = std::chrono::microseconds(static_cast<int64_t>(size) * 125);
        while (l.nextTick <= now && l.b3) {
            l.nextTick += period;
            if (l.unansweredData >= std::max(l.app->maxB3Blks, 1))
                continue; // the receiver is behind
            std::vector<uint8_t> block(static_cast<std::size_t>(size), LineSilence());
            Call& c = *l.call;
            std::deque<uint8_t>& src = Peer(l) ? l.rx : c.farAudio;
            std::size_t take = std::min(src.size(), block.size());
            std::copy(src.begin(), src.begin() + static_cast<long>(take), block.begin());
            src.erase(src.begin(), src.begin() + static_cast<long>(take));
            if (stamp_ && block.size() >= 8) {
                timespec ts;
                clock_gettime(CLOCK_MONOTONIC, &ts);
                int64_t ns = int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
                std::memcpy(block.data(), &ns, 8);
            }
            std::vector<uint8_t> params;
            Put32(params, 0);
            Put16(params, static_cast<uint16_t>(size));
            uint16_t handle = l.dataHandle++;
            Put16(params, handle);
            Put16(params, 0);
            ++l.unansweredData;
            l.bytesDelivered += block.size();
            SendInd(l, kDataB3, l.ncci, params, block.data(), static_cast<uint16_t>(size), handle);
        }
        // Never fall far behind (after a stall the clock starts afresh).
        if (now - l.nextTick > std::chrono::milliseconds(500))
            l.nextTick = now;
    }
    for (std::size_t i = 0; i < timers_.size();) {
        if (timers_[i].at <= now) {
            auto fn = std::move(timers_[i].fn);
            timers_.erase(timers_.begin() + static_cast<long>(i));
            fn();
            i = 0;
        } else {
            ++i;
        }
    }
    RingTimers(now);
    for (auto it = pending_.begin(); it != pending_.end();) {
        const bool ringing = it->command == kConnect && it->leg && it->leg->incoming &&
            (it->leg->state == Leg::Offered || it->leg->state == Leg::Alerted);
        if (IsSilent(*it->app)) {
            // Not delivered yet: its time starts when the exchange answers again.
            it->sent = now;
            ++it;
        } else if (ringing) {
            ++it; // the ring timers watch it
        } else if (now - it->sent > kAnswerLimit) {
            Violation(Name(it->command, kInd) + " #" + std::to_string(it->msgNum) + " to registration " +
                      std::to_string(it->app->index) + " not answered within 3 s");
            it = pending_.erase(it);
        } else {
            ++it;
        }
    }
}

void Exchange::RingTimers(Clock::time_point now)
{
    // Collected first: clearing sends indications, which changes pending_.
    std::vector<Leg*> unanswered, notTaken;
    for (auto it = pending_.begin(); it != pending_.end();) {
        Leg* l = it->leg;
        if (it->command != kConnect || !l || !l->incoming || IsSilent(*it->app)) {
            ++it;
        } else if (l->state == Leg::Offered && now - it->sent > kOfferLimit) {
            Violation("CONNECT_IND #" + std::to_string(it->msgNum) + " to registration " +
                      std::to_string(it->app->index) + " neither alerted nor answered within 4 s");
            it = pending_.erase(it);
            unanswered.push_back(l);
        } else if (l->state == Leg::Alerted && now - l->alertedAt > alertTime_) {
            ++it;
            notTaken.push_back(l);
        } else {
            ++it;
        }
    }
    for (Leg* l : unanswered)
        ClearLeg(*l, kNoUserResponding, false);
    // The far end gives up ringing: no fault of the registration.
    for (Leg* l : notTaken)
        if (l->state == Leg::Alerted)
            ClearCall(*l->call, kNoAnswer);
    const auto forget = std::chrono::seconds(30);
    settled_.erase(
        std::remove_if(settled_.begin(), settled_.end(), [&](const Settled& s) { return now - s.at > forget; }),
        settled_.end());
}

Clock::time_point Exchange::NextDue()
{
    auto next = Clock::now() + std::chrono::milliseconds(200);
    for (auto& l : legs_) {
        if (l->state == Leg::Gone)
            continue;
        if (l->b3)
            next = std::min(next, l->nextTick);
        if (!l->txQueue.empty())
            next = std::min(next, l->txQueue.front().due);
    }
    for (auto& t : timers_)
        next = std::min(next, t.at);
    for (auto& w : waiters_)
        next = std::min(next, w.deadline);
    return next;
}

// ---------------- control ----------------

void Exchange::AcceptControl()
{
    for (;;) {
        int fd = accept4(controlFd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0)
            return;
        controls_.push_back(std::make_unique<Control>(Control{fd, {}, {}}));
    }
}

void Exchange::ReadControl(Control& c)
{
    char buf[4096];
    for (;;) {
        ssize_t n = read(c.fd, buf, sizeof buf);
        if (n > 0) {
            c.in.append(buf, static_cast<std::size_t>(n));
            if (c.in.size() > 65536)
                c.in.clear();
            continue;
        }
        if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
            close(c.fd);
            c.fd = -1;
            return;
        }
        if (errno == EAGAIN)
            break;
    }
    std::size_t nl;
    while ((nl = c.in.find('\n')) != std::string::npos) {
        std::string line = c.in.substr(0, nl);
        c.in.erase(0, nl + 1);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        bool deferred = false;
        std::string answer = Execute(c, line, deferred);
        if (!deferred) {
            c.out += answer + "\n";
        }
    }
}

Call* Exchange::FindCall(const std::string& id)
{
    if (id == "last")
        return calls_.empty() ? nullptr : calls_.back().get();
    int n = std::atoi(id.c_str());
    for (auto& c : calls_)
        if (c->id == n)
            return c.get();
    return nullptr;
}

std::string Exchange::CallInfo(const Call& c) const
{
    uint64_t sent = 0, delivered = 0;
    int underruns = 0;
    auto add = [&](const Leg* l) {
        if (l) {
            sent += l->bytesSent;
            delivered += l->bytesDelivered;
            underruns += l->underruns;
        }
    };
    add(c.caller);
    for (const Leg* l : c.callees)
        add(l);
    char reason[16];
    std::snprintf(reason, sizeof reason, "0x%04x", c.reason);
    // How long the first registration offered the call took to alert or
    // answer it (-1: not yet, or the call was not offered to one).
    const long long offerUs = c.callees.empty() ? -1 : c.callees.front()->offerAnsweredUs;
    return std::to_string(c.id) + " state=" + c.state + " from=" + c.from + " to=" + c.to +
        " cip=" + std::to_string(c.cip) + " reason=" + reason + " sent=" + std::to_string(sent) +
        " delivered=" + std::to_string(delivered) + " external=" + (c.external ? "1" : "0") +
        " offer_us=" + std::to_string(offerUs) + " underruns=" + std::to_string(underruns);
}

std::string Exchange::Execute(Control& ctl, const std::string& line, bool& deferred)
{
    std::istringstream in(line);
    std::string cmd;
    in >> cmd;
    if (cmd.empty())
        return "ERR empty command";
    if (cmd == "help") {
        std::string h = Help();
        for (auto& ch : h)
            if (ch == '\n')
                ch = ';';
        return "OK " + h;
    }
    if (cmd == "quit") {
        quit_ = true;
        return "OK bye";
    }
    if (cmd == "status") {
        int apps = 0, listening = 0, active = 0;
        for (auto& a : apps_)
            if (a->registered && !a->dead) {
                ++apps;
                if (a->cipMask)
                    ++listening;
            }
        for (auto& c : calls_)
            if (c->state != "cleared")
                ++active;
        return "OK port=" + std::to_string(port_) + " registrations=" + std::to_string(apps) +
            " listening=" + std::to_string(listening) + " calls=" + std::to_string(active) +
            " violations=" + std::to_string(violations_.size());
    }
    if (cmd == "registrations") {
        std::string r = "OK";
        for (auto& a : apps_)
            if (a->registered && !a->dead)
                r += " " + std::to_string(a->reg);
        return r;
    }
    if (cmd == "violations") {
        if (violations_.empty())
            return "OK 0";
        std::string r = "ERR " + std::to_string(violations_.size()) + ":";
        for (auto& v : violations_)
            r += " | " + v;
        return r;
    }
    if (cmd == "calls") {
        std::string r = "OK";
        for (auto& c : calls_)
            r += " " + std::to_string(c->id) + ":" + c->state;
        return r;
    }
    if (cmd == "pid")
        return "OK " + std::to_string(getpid());
    if (cmd == "failconnect") {
        std::string v;
        in >> v;
        failConnectInfo_ = static_cast<int>(std::strtol(v.c_str(), nullptr, 0));
        return failConnectInfo_ ? "OK" : "ERR usage: failconnect INFO (e.g. 0x2002)";
    }
    if (cmd == "delayconf") {
        int ms = 0;
        in >> ms;
        confDelayMs_ = std::max(0, ms);
        return "OK";
    }
    if (cmd == "last")
        return calls_.empty() ? "ERR no call" : "OK " + std::to_string(calls_.back()->id);
    if (cmd == "outgoing") {
        std::string number, mode;
        int ms = 100;
        in >> number >> mode;
        in >> ms;
        if (mode != "answer" && mode != "busy" && mode != "reject" && mode != "noanswer")
            return "ERR mode must be answer, busy, reject or noanswer";
        behaviours_[number] = Behaviour{mode, std::max(0, ms)};
        return "OK";
    }
    if (cmd == "call") {
        std::string from, to;
        int cip = 16;
        in >> from >> to;
        if (!(in >> cip))
            cip = 16;
        if (to.empty())
            return "ERR usage: call FROM TO [CIP]";
        Call* c = NewCall();
        c->external = true;
        c->from = from;
        c->to = to;
        c->cip = cip;
        OfferTo(*c, to, from);
        if (c->callees.empty())
            return "ERR " + std::to_string(c->id) + " nobody listens";
        return "OK " + std::to_string(c->id);
    }
    std::string id;
    in >> id;
    if (cmd == "silence" || cmd == "resume" || cmd == "drop")
        return Quieten(cmd, id);
    if (cmd == "waitapps") {
        int want = std::atoi(id.c_str());
        int ms = 5000;
        in >> ms;
        deferred = true;
        waiters_.push_back({&ctl,
                            [this, want] {
                                int n = 0;
                                for (auto& a : apps_)
                                    if (a->registered && !a->dead && a->cipMask)
                                        ++n;
                                return n >= want;
                            },
                            Clock::now() + std::chrono::milliseconds(ms), [] { return std::string("OK"); }});
        return "";
    }
    Call* c = FindCall(id);
    if (!c)
        return "ERR no call " + id;
    if (cmd == "info")
        return "OK " + CallInfo(*c);
    if (cmd == "wait") {
        std::string state;
        int ms = 5000;
        in >> state >> ms;
        static const char* kOrder[] = {"offered", "alerting", "connected", "b3", "cleared"};
        auto rank = [](const std::string& s) {
            for (int i = 0; i < 5; ++i)
                if (s == kOrder[i])
                    return i;
            return -1;
        };
        if (rank(state) < 0)
            return "ERR unknown state " + state;
        deferred = true;
        waiters_.push_back({&ctl,
                            [c, state, rank] {
                                return c->state == state ||
                                    (state != "cleared" && rank(c->state) > rank(state) && c->state != "cleared") ||
                                    (state == "cleared" && c->state == "cleared");
                            },
                            Clock::now() + std::chrono::milliseconds(ms), [this, c] { return "OK " + CallInfo(*c); }});
        return "";
    }
    if (cmd == "answer") {
        if (!c->external || !c->caller || c->state == "cleared" || c->state == "connected" || c->state == "b3")
            return "ERR call " + id + " cannot be answered by its far end";
        OnAnswer(*c->caller);
        return "OK";
    }
    if (cmd == "play" || cmd == "dtmf") {
        std::string arg;
        std::getline(in, arg);
        arg.erase(0, arg.find_first_not_of(' '));
        if (!c->external)
            return "ERR call " + id + " has no simulated far end";
        std::vector<uint8_t> audio;
        if (cmd == "play") {
            std::string error;
            if (!LoadWavAsLine(arg, audio, error))
                return "ERR " + error;
        } else {
            audio = DtmfAsLine(arg);
        }
        c->farAudio.insert(c->farAudio.end(), audio.begin(), audio.end());
        return "OK " + std::to_string(audio.size());
    }
    if (cmd == "zerodata") {
        int sent = 0;
        for (Leg* l : {c->caller, c->answered})
            if (l && l->b3) {
                std::vector<uint8_t> params;
                Put32(params, 0);
                Put16(params, 0);
                uint16_t handle = l->dataHandle++;
                Put16(params, handle);
                Put16(params, 0);
                ++l->unansweredData;
                SendInd(*l, kDataB3, l->ncci, params, nullptr, 0, handle);
                ++sent;
            }
        return sent ? "OK " + std::to_string(sent) : "ERR call " + id + " carries no data";
    }
    if (cmd == "rawind" || cmd == "longind") {
        // An indication of any command with raw parameter bytes, to the first
        // registration on the call: for tests of what a registration does with
        // messages it does not expect or that do not add up. "longind" makes
        // the message's length field claim more bytes than the frame carries.
        std::string c1;
        in >> c1;
        uint8_t command = static_cast<uint8_t>(std::strtol(c1.c_str(), nullptr, 16));
        long claim = 0;
        if (cmd == "longind") {
            std::string c2;
            in >> c2;
            claim = std::strtol(c2.c_str(), nullptr, 0);
            if (claim <= 0 || claim > 0xFFFF)
                return "ERR usage: longind ID CMD CLAIM [HEX...] (CLAIM 1..65535)";
        }
        std::vector<uint8_t> params;
        std::string hex;
        while (in >> hex)
            params.push_back(static_cast<uint8_t>(std::strtol(hex.c_str(), nullptr, 16)));
        Leg* l = nullptr;
        for (Leg* cand : {c->caller, c->answered})
            if (cand && cand->state != Leg::Gone) {
                l = cand;
                break;
            }
        if (!l)
            for (Leg* cand : c->callees)
                if (cand->state != Leg::Gone) {
                    l = cand;
                    break;
                }
        if (!l)
            return "ERR call " + id + " has no registration";
        SendInd(*l, command, l->b3 ? l->ncci : l->plci, params, nullptr, 0, 0, static_cast<uint16_t>(claim));
        return "OK";
    }
    if (cmd == "record") {
        std::string file;
        std::getline(in, file);
        file.erase(0, file.find_first_not_of(' '));
        if (file.empty())
            return "ERR usage: record ID FILE";
        c->recording = true;
        c->recordFile = file;
        return "OK";
    }
    if (cmd == "hangup") {
        std::string r;
        in >> r;
        int reason = r.empty() ? kNormalClearing : static_cast<int>(std::strtol(r.c_str(), nullptr, 0));
        if (c->state == "cleared")
            return "ERR call " + id + " is cleared";
        ClearCall(*c, reason);
        return "OK";
    }
    return "ERR unknown command " + cmd;
}

// silence, resume and drop, for one registration (reg given) or every connection.
std::string Exchange::Quieten(const std::string& cmd, const std::string& reg)
{
    App* one = nullptr;
    if (!reg.empty()) {
        int n = std::atoi(reg.c_str());
        for (auto& a : apps_)
            if (a->reg == n && n > 0 && !a->dead)
                one = a.get();
        if (!one)
            return "ERR no registration " + reg;
    }
    if (cmd == "drop") {
        int n = 0;
        for (auto& a : apps_)
            if (!a->dead && (!one || a.get() == one)) {
                DropApp(*a, "dropped by the control socket");
                ++n;
            }
        return "OK " + std::to_string(n);
    }
    bool silence = cmd == "silence";
    if (one) {
        one->quiet = silence ? App::Silent : App::Answering;
        if (!silence)
            Flush(*one);
        return "OK";
    }
    silent_ = silence;
    for (auto& a : apps_) {
        a->quiet = App::AsAll;
        if (!silence && !a->dead)
            Flush(*a);
    }
    return "OK";
}

// ---------------- loop ----------------

int Exchange::Run()
{
    while (!quit_ && !g_stop) {
        std::vector<pollfd> fds;
        fds.push_back({listenFd_, POLLIN, 0});
        if (controlFd_ >= 0)
            fds.push_back({controlFd_, POLLIN, 0});
        std::size_t appStart = fds.size();
        std::vector<App*> appOrder;
        for (auto& a : apps_) {
            if (a->dead || IsSilent(*a))
                continue;
            fds.push_back({a->fd, static_cast<short>(POLLIN | (a->out.empty() ? 0 : POLLOUT)), 0});
            appOrder.push_back(a.get());
        }
        std::size_t ctlStart = fds.size();
        std::vector<Control*> ctlOrder;
        for (auto& c : controls_) {
            if (c->fd < 0)
                continue;
            fds.push_back({c->fd, static_cast<short>(POLLIN | (c->out.empty() ? 0 : POLLOUT)), 0});
            ctlOrder.push_back(c.get());
        }
        auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(NextDue() - Clock::now()).count();
        poll(fds.data(), fds.size(), static_cast<int>(std::max<long long>(0, std::min<long long>(wait, 200))));
        if (fds[0].revents & POLLIN)
            Accept();
        if (controlFd_ >= 0 && (fds[1].revents & POLLIN))
            AcceptControl();
        for (std::size_t i = 0; i < appOrder.size(); ++i) {
            App* a = appOrder[i];
            short ev = fds[appStart + i].revents;
            if (a->dead)
                continue;
            if (ev & POLLOUT)
                Flush(*a);
            if (ev & (POLLIN | POLLHUP | POLLERR))
                ReadApp(*a);
        }
        for (std::size_t i = 0; i < ctlOrder.size(); ++i) {
            Control* c = ctlOrder[i];
            if (c->fd < 0)
                continue;
            if (fds[ctlStart + i].revents & (POLLIN | POLLHUP | POLLERR))
                ReadControl(*c);
        }
        Tick(Clock::now());
        auto now = Clock::now();
        for (auto it = waiters_.begin(); it != waiters_.end();) {
            bool done = it->done();
            if (done || now >= it->deadline) {
                if (it->control->fd >= 0) {
                    // A timed-out wait repeats what its answer would have said after "OK ".
                    const std::string answer = it->answer();
                    it->control->out += (done                    ? answer
                                             : answer.size() > 3 ? "ERR timeout " + answer.substr(3)
                                                                 : std::string("ERR timeout")) +
                        "\n";
                }
                it = waiters_.erase(it);
            } else {
                ++it;
            }
        }
        for (auto& c : controls_) {
            while (c->fd >= 0 && !c->out.empty()) {
                ssize_t n = write(c->fd, c->out.data(), c->out.size());
                if (n > 0)
                    c->out.erase(0, static_cast<std::size_t>(n));
                else {
                    if (n < 0 && errno != EAGAIN && errno != EINTR) {
                        close(c->fd);
                        c->fd = -1;
                    }
                    break;
                }
            }
        }
    }
    if (!violations_.empty()) {
        std::fprintf(stderr, "isdnsim: %zu protocol violation(s)\n", violations_.size());
    }
    return static_cast<int>(violations_.size());
}

} // namespace isdnsim
