// Qt asks two desktop services on the session bus on the user-interface
// thread, each question waiting up to 25 s for its answer:
// - the global menu's registrar (com.canonical.AppMenu.Registrar), where
//   one holds its name: every menu bar registers its window with it, at the
//   start and again each time a window with a menu bar is shown;
// - the accessibility bridge: the accessibility service (org.a11y.Bus) for
//   whether accessibility is on and for its own bus's address, then, on that
//   bus, the accessibility registry, which it tells that the program is
//   there; and again whenever the service appears anew.
// A service that holds its name and never answers, or answers late, or one
// that answers at the start and hangs later, would hold every window, and
// with them the user, for that long. So:
// - menus stay in their windows for the whole run, whatever the desktop
//   offers: no window is ever registered with a registrar;
// - accessibility is decided once, here: it is on for the run only when the
//   accessibility service, its bus and its registry answered within a short
//   bound and accessibility is on; otherwise the bridge stays off for the
//   run and asks nothing, also when the service appears later (it takes
//   effect at the next start). When on, the bridge asks the service nothing
//   more after the start.
// The questions are asked on a thread of their own over a private
// connection (busprobe.h), never through Qt's D-Bus connections.
//
// Thread: user-interface thread.
#pragma once

#include "busprobe.h"

#include <QStringList>

#include <memory>

namespace mirla {

struct DesktopBound {
    // The question, kept until the program ends (a question still hanging
    // then is left to end by itself).
    std::unique_ptr<BusProbe> accessibility;
    // Whether accessibility is on for this run.
    bool accessible = false;
    // Lines for the debug log: what was kept off and why; empty when nothing.
    QStringList notes;
};

// Call once the application object exists and before any window is built
// or anything asks Qt about accessibility (the bridge is made at the first
// such question and reads its settings only then). Waits at most a second,
// and only where a service is slow.
DesktopBound BoundDesktopServices();

} // namespace mirla
