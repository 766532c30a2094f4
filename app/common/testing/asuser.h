// Running part of a test as an ordinary user, so that file permissions hold:
// root passes every permission check, and the tests may run as root.
//
// runAsUser forks; when the test runs as root the child drops to the user
// 'nobody' (uid and gid 65534) for good, then runs the function and reports
// its result through its exit status. Files the child must own are handed to
// that user first with giveToUser. Without root both do nothing special: the
// test's own user is already an ordinary one.
//
// The function runs in the child: it must not use test assertions (they would
// not reach the parent), only return its verdict.
// Thread: the test's thread; the test must not hold other threads that lock
// what the child needs.
#pragma once

#include "inchild.h"

#include <functional>
#include <optional>
#include <string>

#include <cerrno>
#include <grp.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

namespace mirla::testing {

inline constexpr uid_t kOrdinaryUid = 65534;
inline constexpr gid_t kOrdinaryGid = 65534;

// Hands a file or folder to the user runAsUser runs as. False when that
// failed (as root); always true without root.
inline bool giveToUser(const std::string& path)
{
    if (::geteuid() != 0)
        return true;
    return ::lchown(path.c_str(), kOrdinaryUid, kOrdinaryGid) == 0;
}

// The function's result as an ordinary user; nothing when the child could not
// be made, could not drop root, or died.
inline std::optional<bool> runAsUser(const std::function<bool()>& f)
{
    return runInChild(
        [] {
            if (::geteuid() == 0 &&
                (::setgroups(0, nullptr) != 0 || ::setgid(kOrdinaryGid) != 0 || ::setuid(kOrdinaryUid) != 0))
                return false;
            return ::geteuid() != 0;
        },
        f);
}

} // namespace mirla::testing
