// The client side of the simulator's control socket: one command line out,
// one answer line back. Used by "isdnsim --control SOCKET COMMAND..." and by
// the tests' harness.
#ifndef MIRLA_ISDNSIM_CONTROLCLIENT_H
#define MIRLA_ISDNSIM_CONTROLCLIENT_H

#include <sys/socket.h>
#include <sys/types.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace isdnsim {

enum class ControlResult { Answered, PathTooLong, Unreachable, WriteFailed };

// Sends `command` to the control socket at `path` and reads the answer line
// into `answer` (without its newline). On Unreachable, errno tells why.
inline ControlResult ControlCommand(const std::string& path, const std::string& command, std::string& answer)
{
    answer.clear();
    sockaddr_un sa = {};
    sa.sun_family = AF_UNIX;
    if (path.size() >= sizeof sa.sun_path)
        return ControlResult::PathTooLong;
    std::memcpy(sa.sun_path, path.c_str(), path.size() + 1);
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
        const int error = errno;
        close(fd);
        errno = error;
        return ControlResult::Unreachable;
    }
    const std::string line = command + "\n";
    if (write(fd, line.data(), line.size()) != static_cast<ssize_t>(line.size())) {
        close(fd);
        return ControlResult::WriteFailed;
    }
    char buf[4096];
    ssize_t n;
    while (answer.find('\n') == std::string::npos && (n = read(fd, buf, sizeof buf)) > 0)
        answer.append(buf, static_cast<std::size_t>(n));
    close(fd);
    if (!answer.empty() && answer.back() == '\n')
        answer.pop_back();
    return ControlResult::Answered;
}

} // namespace isdnsim

#endif
