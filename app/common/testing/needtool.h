// Tests that need a tool the test command installs (Xvfb, openbox, xdotool,
// xclip, the X utilities), or something the machine CI runs on offers, skip
// where it is missing on a developer's machine. On CI (CI=true, which the test
// command sets) it is there, so its absence is a broken set-up: the test fails
// there, so that a green run never hides checks that did not run.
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

// For want of something else CI has: what the test command builds, or what
// the machine CI runs on offers (loop devices and mount namespaces to root, a
// Ninja build folder).
#define MIRLA_NEED_OR_SKIP(message) MIRLA_SKIP_OFF_CI(message, " (CI has it, so the test may not be left out there)")
