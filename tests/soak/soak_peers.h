// What the soak's DDE commands, event actions and remote queries meet
// outside the program: another program the actions send their commands to,
// which answers or takes them and never answers, as the soak switches it;
// and the ear of a caller, which tells whether a recorded line carries a
// tone of the caller's voice.
// Thread: the peer serves on a thread of its own; the rest on any.
#pragma once

#include <QByteArray>
#include <QFile>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace mirla::soak {

// Listens at folder + "/" + name ("SERVICE.TOPIC"), reads each
// connection's line and answers "OK", or, while it hangs, keeps the
// connection open without a word (for 20 s, so that its descriptors stay
// bounded: longer than any conversation of the program waits).
class Peer {
public:
    Peer(const std::string& folder, const std::string& name)
    {
        fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        const std::string path = folder + "/" + name;
        if (fd_ < 0 || path.size() >= sizeof addr.sun_path)
            return;
        std::memcpy(addr.sun_path, path.data(), path.size());
        ::unlink(path.c_str());
        ok_ = ::bind(fd_, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0 && ::listen(fd_, 64) == 0;
        if (ok_)
            thread_ = std::thread([this] { serve(); });
    }
    ~Peer()
    {
        stop_ = true;
        if (thread_.joinable())
            thread_.join();
        for (const auto& h : held_)
            ::close(h.first);
        if (fd_ >= 0)
            ::close(fd_);
    }
    Peer(const Peer&) = delete;
    Peer& operator=(const Peer&) = delete;

    bool ok() const { return ok_; }
    void hang(bool hangs) { hangs_ = hangs; }
    bool hangs() const { return hangs_; }

private:
    using Clock = std::chrono::steady_clock;

    void serve()
    {
        while (!stop_) {
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, 100) > 0)
                for (int c; (c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC)) >= 0;)
                    take(c);
            for (size_t i = 0; i < held_.size();) {
                if (Clock::now() - held_[i].second > std::chrono::seconds(20)) {
                    ::close(held_[i].first);
                    held_.erase(held_.begin() + static_cast<long>(i));
                } else {
                    ++i;
                }
            }
        }
    }

    // Its line (up to 2 s for it), then the answer or the silence.
    void take(int c)
    {
        const auto until = Clock::now() + std::chrono::seconds(2);
        char ch = 0;
        while (Clock::now() < until) {
            pollfd p{c, POLLIN, 0};
            if (::poll(&p, 1, 100) <= 0)
                continue;
            if (::read(c, &ch, 1) != 1 || ch == '\n')
                break;
        }
        if (hangs_) {
            held_.emplace_back(c, Clock::now());
            return;
        }
        ::send(c, "OK\n", 3, MSG_NOSIGNAL);
        ::close(c);
    }

    int fd_ = -1;
    bool ok_ = false;
    std::atomic<bool> stop_{false};
    std::atomic<bool> hangs_{false};
    std::vector<std::pair<int, Clock::time_point>> held_;
    std::thread thread_;
};

// How many tenths of a second of a WAV file of 8 kHz 16-bit samples (as the
// exchange records a line) carry a tone of hz as their main part: over a
// fifth of their energy in it, and loud enough to be heard.
inline int toneTenths(const QString& wav, double hz)
{
    QFile f(wav);
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray b = f.readAll();
    if (b.size() <= 44)
        return 0;
    const auto* s = reinterpret_cast<const std::int16_t*>(b.constData() + 44);
    const size_t n = static_cast<size_t>(b.size() - 44) / 2;
    constexpr size_t kBlock = 800;
    const double k = 2 * std::cos(2 * 3.14159265358979 * hz / 8000);
    int tenths = 0;
    for (size_t at = 0; at + kBlock <= n; at += kBlock) {
        double q1 = 0, q2 = 0, energy = 0;
        for (size_t i = at; i < at + kBlock; ++i) {
            const double x = s[i];
            const double q0 = k * q1 - q2 + x;
            q2 = q1;
            q1 = q0;
            energy += x * x;
        }
        // The tone's share of the block's energy (Parseval: a pure tone
        // gives 1).
        const double power = (q1 * q1 + q2 * q2 - k * q1 * q2) * 2 / static_cast<double>(kBlock);
        if (energy > kBlock * 300.0 * 300.0 && power > 0.2 * energy)
            ++tenths;
    }
    return tenths;
}

} // namespace mirla::soak
