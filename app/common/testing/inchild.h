// Running part of a test in a forked child that first changes something of
// its own process (its user, its limits), so the change cannot leak into the
// test. The child reports the function's verdict through its exit status.
//
// The function runs in the child: it must not use test assertions (they would
// not reach the parent), only return its verdict.
// Thread: the test's thread; the test must not hold other threads that lock
// what the child needs.
#pragma once

#include <functional>
#include <optional>

#include <cerrno>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

namespace mirla::testing {

// The function's result after `prepare` succeeded in the child; nothing when
// the child could not be made, `prepare` failed, or the child died.
inline std::optional<bool> runInChild(const std::function<bool()>& prepare, const std::function<bool()>& f)
{
    const pid_t pid = ::fork();
    if (pid < 0)
        return std::nullopt;
    if (pid == 0) {
        if (!prepare())
            ::_exit(3);
        ::_exit(f() ? 0 : 1);
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0)
        if (errno != EINTR)
            return std::nullopt;
    if (!WIFEXITED(status) || WEXITSTATUS(status) > 1)
        return std::nullopt;
    return WEXITSTATUS(status) == 0;
}

} // namespace mirla::testing
