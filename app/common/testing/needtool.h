// The one rule for a test that cannot run here: it skips only for want of
// what scripts/deps.sh cannot install.
// - A tool the test command installs (Xvfb, openbox, xdotool, xclip, the X
//   utilities, mkfs.ext4) or a part the test command builds: skipped on a
//   developer's machine where it is missing, but on CI (CI=true, which the
//   test command sets) its absence is a broken set-up and the test fails, so
//   that a green run never hides checks that did not run.
// - What no install gives or takes from a machine (root, loop devices, mount
//   namespaces; a CAPI of its own that the test must not use): skipped
//   everywhere, CI included, with the reason. Where the cases can run in
//   another form, they do (a disk image's power cut runs on the power-cut
//   library too), so the skip leaves out a form, never the cases.
// Thread: the test's thread.
#pragma once

#include <QByteArray>
#include <QStandardPaths>
#include <QString>

#include <gtest/gtest.h>

namespace mirla::testing {

inline bool OnCi()
{
    const QByteArray ci = qgetenv("CI").trimmed().toLower();
    return ci == "true" || ci == "1";
}

inline bool HaveTool(const char* name) { return !QStandardPaths::findExecutable(QLatin1String(name)).isEmpty(); }

} // namespace mirla::testing

// Skips the test (fails it on CI, adding `onCi` to the message) for want of
// what `message` names. Returns from the calling function like GTEST_SKIP.
#define MIRLA_SKIP_OFF_CI(message, onCi)                                                                               \
    do {                                                                                                               \
        if (mirla::testing::OnCi())                                                                                    \
            GTEST_FAIL() << message << onCi;                                                                           \
        else                                                                                                           \
            GTEST_SKIP() << message;                                                                                   \
    } while (0)

// For want of a tool the test command installs.
#define MIRLA_NEED_TOOL_OR_SKIP(message) MIRLA_SKIP_OFF_CI(message, " (on CI the test command installs it)")

// For want of something else the test command gives: what it builds (a
// Ninja build folder, a program of the build).
#define MIRLA_NEED_OR_SKIP(message) MIRLA_SKIP_OFF_CI(message, " (CI has it, so the test may not be left out there)")

// For want of what no install gives this machine; skipped on CI as well.
// Returns from the calling function like GTEST_SKIP.
#define MIRLA_MACHINE_LACKS_SKIP(message) GTEST_SKIP() << message << " (no install gives it)"
