// A broken or hostile exchange for the tests: a peer on loopback that speaks
// libcapi20's remote protocol by relaying every frame between its clients and
// the exchange simulator, and on demand sends what a sound exchange never
// sends: an oversized frame on the registrations' connections, or an
// oversized answer to one of the remote module's own questions. Whatever it
// has not been told to spoil, it relays unchanged, so a client that gets
// past the hostile frame can register again through it with the simulator.
// Thread: one relay thread of its own; the public functions may be called
// from any thread.
#ifndef MIRLA_CTI_TESTS_HOSTILEEXCHANGE_H
#define MIRLA_CTI_TESTS_HOSTILEEXCHANGE_H

#include <netinet/in.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace ctitest {

class HostileExchange {
public:
    HostileExchange() = default;
    HostileExchange(const HostileExchange&) = delete;
    HostileExchange& operator=(const HostileExchange&) = delete;
    ~HostileExchange() { Stop(); }

    // Listens on a loopback port of its own and relays to the simulator on
    // `simPort`.
    bool Start(int simPort)
    {
        simPort_ = simPort;
        listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a = Loopback(0);
        socklen_t size = sizeof a;
        if (listener_ < 0 || bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
            listen(listener_, 16) != 0 || getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &size) != 0 ||
            pipe2(wake_, O_CLOEXEC) != 0)
            return false;
        port_ = ntohs(a.sin_port);
        thread_ = std::thread([this] { Run(); });
        return true;
    }

    int port() const { return port_; }

    // Sends `frame` as it is on every connection that holds a registration.
    // Returns on how many it was sent.
    int SendToRegistrations(const std::vector<uint8_t>& frame)
    {
        std::lock_guard<std::mutex> l(m_);
        int sent = 0;
        for (auto& p : pairs_)
            if (p->registered && p->client >= 0 && SendAll(p->client, frame))
                ++sent;
        return sent;
    }

    // The next answer to the question whose request command byte is
    // `command` (0xF2 register, 0xE0 profile, 0xFA manufacturer, 0xFC
    // version, 0xFE serial number) becomes an answer frame of `frameBytes`
    // bytes: the answer's header, then filler.
    void SpoilNextAnswer(uint8_t command, std::size_t frameBytes)
    {
        std::lock_guard<std::mutex> l(m_);
        spoilCommand_ = command;
        spoilBytes_ = frameBytes;
    }
    // The next frame from the exchange to a registration arrives in two
    // pieces: its first byte, then after a pause the rest, as a slow
    // network may deliver it.
    void SplitNextFrame()
    {
        std::lock_guard<std::mutex> l(m_);
        split_ = true;
    }

    // Every answer to the question for the number of controllers claims
    // `count` (0: relayed as the exchange gave it).
    void ClaimControllers(uint16_t count)
    {
        std::lock_guard<std::mutex> l(m_);
        claimControllers_ = count;
    }
    // Every answer to one of the remote module's own questions (profile,
    // manufacturer, version, serial number) is held `ms` before it is
    // relayed, as a slow exchange answers (0: at once).
    void DelayAnswers(int ms)
    {
        std::lock_guard<std::mutex> l(m_);
        delayMs_ = ms;
    }
    // The questions for a controller's profile (controller above 0) asked so
    // far.
    int ProfileQuestions()
    {
        std::lock_guard<std::mutex> l(m_);
        return profileQuestions_;
    }

    // True once the spoiled answer has been sent.
    bool Spoiled()
    {
        std::lock_guard<std::mutex> l(m_);
        return spoilBytes_ == 0;
    }

    // A frame of `frameBytes` bytes (2..65535) as its length field counts
    // it: the length, then filler.
    static std::vector<uint8_t> Frame(std::size_t frameBytes, uint8_t filler = 0x41)
    {
        std::vector<uint8_t> f(std::max<std::size_t>(frameBytes, 2), filler);
        f[0] = static_cast<uint8_t>(frameBytes >> 8);
        f[1] = static_cast<uint8_t>(frameBytes);
        return f;
    }

    void Stop()
    {
        if (thread_.joinable()) {
            stop_ = true;
            char c = 0;
            [[maybe_unused]] ssize_t w = write(wake_[1], &c, 1);
            thread_.join();
        }
        std::lock_guard<std::mutex> l(m_);
        for (auto& p : pairs_)
            p->Close();
        pairs_.clear();
        for (int* fd : {&listener_, &wake_[0], &wake_[1]})
            if (*fd >= 0) {
                close(*fd);
                *fd = -1;
            }
    }

private:
    // One client connection and the simulator connection it is relayed to,
    // with the bytes of each direction not yet forming a whole frame.
    struct Pair {
        int client = -1, upstream = -1;
        std::vector<uint8_t> fromClient, fromUpstream;
        bool registered = false;
        void Close()
        {
            for (int* fd : {&client, &upstream})
                if (*fd >= 0) {
                    close(*fd);
                    *fd = -1;
                }
        }
    };

    static sockaddr_in Loopback(int port)
    {
        sockaddr_in a = {};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(static_cast<uint16_t>(port));
        return a;
    }

    static bool SendAll(int fd, const std::vector<uint8_t>& bytes)
    {
        std::size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t k = send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
            if (k <= 0)
                return false;
            done += static_cast<std::size_t>(k);
        }
        return true;
    }

    // Takes the whole frames out of `buffer`.
    static std::vector<std::vector<uint8_t>> Frames(std::vector<uint8_t>& buffer)
    {
        std::vector<std::vector<uint8_t>> out;
        for (;;) {
            if (buffer.size() < 2)
                break;
            const std::size_t n = std::max<std::size_t>((std::size_t{buffer[0]} << 8) | buffer[1], 2);
            if (buffer.size() < n)
                break;
            out.emplace_back(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(n));
            buffer.erase(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(n));
        }
        return out;
    }

    void Accept()
    {
        const int client = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0)
            return;
        const int upstream = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a = Loopback(simPort_);
        if (upstream < 0 || connect(upstream, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
            close(client);
            if (upstream >= 0)
                close(upstream);
            return;
        }
        // A client that stops reading never holds up the relay for long.
        timeval limit = {2, 0};
        setsockopt(client, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
        auto p = std::make_unique<Pair>();
        p->client = client;
        p->upstream = upstream;
        std::lock_guard<std::mutex> l(m_);
        pairs_.push_back(std::move(p));
    }

    // Relays what arrived on one side of `p`; false when that side has gone.
    bool Relay(Pair& p, bool fromClient)
    {
        uint8_t buf[8192];
        const ssize_t k = recv(fromClient ? p.client : p.upstream, buf, sizeof buf, 0);
        if (k <= 0)
            return false;
        std::lock_guard<std::mutex> l(m_);
        std::vector<uint8_t>& pending = fromClient ? p.fromClient : p.fromUpstream;
        pending.insert(pending.end(), buf, buf + k);
        for (auto& f : Frames(pending)) {
            if (fromClient) {
                // A profile question: the command 0xE0 0xFF, then the
                // controller (little-endian) at byte 10.
                if (f.size() >= 14 && f[6] == 0xE0 && f[7] == 0xFF && (f[10] | f[11] | f[12] | f[13]) != 0)
                    ++profileQuestions_;
                if (!SendAll(p.upstream, f))
                    return false;
                continue;
            }
            // An answer to a question: the command byte one above the
            // request's, then 0xFF.
            const bool answer = f.size() >= 10 && f[7] == 0xFF;
            if (answer && f[6] == 0xF3 && f.size() >= 12 && f[10] == 0 && f[11] == 0)
                p.registered = true;
            // The number of controllers: an info word and the count, nothing
            // more (a controller's profile carries 64 bytes).
            if (answer && f[6] == 0xE1 && f.size() == 14 && claimControllers_ != 0) {
                f[12] = static_cast<uint8_t>(claimControllers_);
                f[13] = static_cast<uint8_t>(claimControllers_ >> 8);
            }
            if (answer && delayMs_ > 0 && f[6] != 0xF3)
                std::this_thread::sleep_for(std::chrono::milliseconds(delayMs_));
            if (answer && spoilBytes_ > 0 && f[6] == static_cast<uint8_t>(spoilCommand_ + 1)) {
                std::vector<uint8_t> spoiled = Frame(spoilBytes_, 0);
                std::copy(f.begin() + 2, f.begin() + 10, spoiled.begin() + 2);
                spoilBytes_ = 0;
                f = std::move(spoiled);
            }
            if (split_ && p.registered && f.size() > 1) {
                split_ = false;
                const std::vector<uint8_t> first(f.begin(), f.begin() + 1);
                if (!SendAll(p.client, first))
                    return false;
                std::this_thread::sleep_for(std::chrono::milliseconds(300));
                f.erase(f.begin());
            }
            if (!SendAll(p.client, f))
                return false;
        }
        return true;
    }

    void Run()
    {
        while (!stop_.load()) {
            std::vector<pollfd> fds = {{listener_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
            std::vector<std::pair<Pair*, bool>> sides;
            {
                std::lock_guard<std::mutex> l(m_);
                for (auto& p : pairs_) {
                    if (p->client < 0)
                        continue;
                    fds.push_back({p->client, POLLIN, 0});
                    sides.emplace_back(p.get(), true);
                    fds.push_back({p->upstream, POLLIN, 0});
                    sides.emplace_back(p.get(), false);
                }
            }
            if (poll(fds.data(), fds.size(), 200) <= 0)
                continue;
            if (fds[0].revents & POLLIN)
                Accept();
            for (std::size_t i = 2; i < fds.size(); ++i) {
                auto [pair, fromClient] = sides[i - 2];
                if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR)) || pair->client < 0)
                    continue;
                if (!Relay(*pair, fromClient)) {
                    std::lock_guard<std::mutex> l(m_);
                    pair->Close();
                }
            }
            std::lock_guard<std::mutex> l(m_);
            pairs_.erase(std::remove_if(pairs_.begin(), pairs_.end(),
                                        [](const std::unique_ptr<Pair>& q) { return q->client < 0; }),
                         pairs_.end());
        }
    }

    int simPort_ = 0, port_ = 0;
    int listener_ = -1;
    int wake_[2] = {-1, -1};
    std::atomic<bool> stop_{false};
    std::thread thread_;
    std::mutex m_;
    std::vector<std::unique_ptr<Pair>> pairs_;
    uint8_t spoilCommand_ = 0;
    std::size_t spoilBytes_ = 0;
    bool split_ = false;
    uint16_t claimControllers_ = 0;
    int delayMs_ = 0;
    int profileQuestions_ = 0;
};

} // namespace ctitest

#endif
