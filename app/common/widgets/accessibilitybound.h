// Qt's accessibility bridge asks the desktop's accessibility service
// (org.a11y.Bus) two questions on the user-interface thread when the first
// window is built, each waiting up to 25 s for an answer: a service that
// holds its name and never answers would hold the program's start (and its
// registration at the exchange) for 50 s. The service is asked first on a
// thread of its own; only where it does not answer within a short bound is
// the bridge made without those questions: it then waits for the bus's
// address without blocking anything, and accessibility follows once the
// service answers. Where the service answers, or is not there, nothing
// changes.
//
// Thread: user-interface thread.
#pragma once

#include "busprobe.h"

#include <QString>

#include <memory>

namespace mirla {

struct AccessibilityBound {
    // The question to the service, kept until the program ends (its thread
    // ends within a few seconds).
    std::unique_ptr<BusProbe> probe;
    // A line for the debug log when the bridge was made without asking; "".
    QString note;
};

// Call once the application object exists and before any window is built.
AccessibilityBound BoundAccessibility();

} // namespace mirla
