// Qt asks two desktop services on the session bus on the user-interface
// thread, each question waiting up to 25 s for its answer:
// - the global menu's registrar (com.canonical.AppMenu.Registrar), where
//   one holds its name: every menu bar registers its window with it, at the
//   start and again each time a window with a menu bar is shown;
// - the accessibility bridge: the accessibility service (org.a11y.Bus) for
//   whether accessibility is on and for its own bus's address, then, on that
//   bus, the accessibility registry, which it tells that the program is
//   there.
// A service that holds its name and never answers, or answers late, would
// hold every window, and with them the calls, for that long. Both are asked
// first on threads of their own with a short bound. Where the registrar does
// not answer in time, menus stay in their windows for the run; where any step
// of the bridge's way does not answer in time, the bridge stays off for the
// run (it then asks nothing that waits). Where the services answer, or are
// not there, nothing changes.
//
// Thread: user-interface thread.
#pragma once

#include "busprobe.h"

#include <QStringList>

#include <memory>

namespace mirla {

struct DesktopBound {
    // The questions, kept until the program ends (a question still hanging
    // then is left to end by itself).
    std::unique_ptr<BusProbe> accessibility;
    std::unique_ptr<BusProbe> globalMenu;
    // Lines for the debug log: what was kept off and why; empty when nothing.
    QStringList notes;
};

// Call once the application object exists and before any window is built.
// Waits at most a second, and only where a service is slow.
DesktopBound BoundDesktopServices();

} // namespace mirla
