// A TCP port on the loopback that answers nothing: a print server (or any
// peer) that holds the name and never speaks. The socket is bound to a free
// port; until listen() connections to it are refused, after it the kernel
// accepts them into the backlog and nothing ever reads or answers.
#pragma once

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace mirla::testing {

class SilentServer {
public:
    SilentServer()
    {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd_ < 0)
            return;
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof sa;
        if (::bind(fd_, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 ||
            ::getsockname(fd_, reinterpret_cast<sockaddr*>(&sa), &length) != 0) {
            ::close(fd_);
            fd_ = -1;
            return;
        }
        port_ = ntohs(sa.sin_port);
    }
    ~SilentServer()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    SilentServer(const SilentServer&) = delete;
    SilentServer& operator=(const SilentServer&) = delete;

    // True once bound to a port.
    bool bound() const { return fd_ >= 0; }
    int port() const { return port_; }
    // From now on connections are taken and never answered.
    bool listen(int backlog) { return fd_ >= 0 && ::listen(fd_, backlog) == 0; }

private:
    int fd_ = -1;
    int port_ = 0;
};

} // namespace mirla::testing
