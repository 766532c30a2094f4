// Tests that need a tool the test command installs (Xvfb, openbox, xdotool,
// xclip, the X utilities) skip where it is missing on a developer's machine.
// On CI (CI=true) the test command has installed them, so a missing tool is a
// broken set-up: the test fails there, so that a green run never hides checks
// that did not run.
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

// Skips the test (fails it on CI) for want of a tool the test command
// installs. Returns from the calling function like GTEST_SKIP.
#define MIRLA_NEED_TOOL_OR_SKIP(message)                                                                               \
    do {                                                                                                               \
        if (mirla::testing::OnCi())                                                                                    \
            GTEST_FAIL() << message << " (on CI the test command installs it)";                                        \
        else                                                                                                           \
            GTEST_SKIP() << message;                                                                                   \
    } while (0)
