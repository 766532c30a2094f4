// Another program that takes commands and never answers: it listens at a
// socket, accepts every connection and reads its line, but neither answers
// nor closes the connection while it lives.
// Thread: any; it serves on a thread of its own.
#pragma once

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace mirla::calls::testing {

class HungPeer {
public:
    // Listens at folder + "/" + name ("SERVICE.TOPIC"); received (may be
    // empty) sees each line on the peer's thread as it comes.
    HungPeer(const std::string& folder, const std::string& name, std::function<void(const std::string&)> received = {})
    {
        fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        const std::string path = folder + "/" + name;
        if (path.size() >= sizeof addr.sun_path)
            return;
        std::memcpy(addr.sun_path, path.data(), path.size());
        ok_ = ::bind(fd_, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0 && ::listen(fd_, 16) == 0;
        if (!ok_)
            return;
        thread_ = std::thread([this, received = std::move(received)] {
            for (;;) {
                const int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
                if (c < 0 || stop_) {
                    if (c >= 0)
                        ::close(c);
                    return;
                }
                std::string line;
                char ch;
                while (::read(c, &ch, 1) == 1 && ch != '\n')
                    line += ch;
                if (received)
                    received(line);
                std::lock_guard lock(mutex_);
                lines_.push_back(line);
                held_.push_back(c);
            }
        });
    }
    ~HungPeer()
    {
        stop_ = true;
        ::shutdown(fd_, SHUT_RDWR);
        ::close(fd_);
        if (thread_.joinable())
            thread_.join();
        for (int c : held_)
            ::close(c);
    }
    HungPeer(const HungPeer&) = delete;
    HungPeer& operator=(const HungPeer&) = delete;

    bool ok() const { return ok_; }
    // The lines received, in order.
    std::vector<std::string> lines() const
    {
        std::lock_guard lock(mutex_);
        return lines_;
    }

private:
    int fd_ = -1;
    bool ok_ = false;
    std::atomic<bool> stop_{false};
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
    std::vector<int> held_;
    std::thread thread_;
};

} // namespace mirla::calls::testing
