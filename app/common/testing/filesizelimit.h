// Running part of a test as on a full disk, without a mount: a child process
// whose files may not grow past a size (RLIMIT_FSIZE) and that ignores
// SIGXFSZ, so a write past the limit fails (EFBIG) as a write on a full disk
// fails, while everything below the limit still works.
//
// The function runs in the child: it must not use test assertions (they would
// not reach the parent), only return its verdict.
// Thread: the test's thread; the test must not hold other threads that lock
// what the child needs.
#pragma once

#include "inchild.h"

#include <functional>
#include <optional>

#include <cerrno>
#include <csignal>
#include <sys/resource.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

namespace mirla::testing {

// The function's result with files limited to `bytes`; nothing when the child
// could not be made or died.
inline std::optional<bool> runWithFileSizeLimit(rlim_t bytes, const std::function<bool()>& f)
{
    return runInChild(
        [bytes] {
            ::signal(SIGXFSZ, SIG_IGN);
            const struct rlimit lim = {bytes, bytes};
            return ::setrlimit(RLIMIT_FSIZE, &lim) == 0;
        },
        f);
}

} // namespace mirla::testing
