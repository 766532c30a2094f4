// Top-level windows of other programs, found by title on an X11 session
// through the window manager's client list (EWMH). Elsewhere (Wayland,
// offscreen) no window is ever found.
// Thread: user-interface thread (uses the application's X11 connection).
#pragma once

#include <QString>

struct xcb_connection_t;

namespace mirla::x11 {

// The same, on a given connection to an X server.
bool windowExists(xcb_connection_t* c, const QString& title);
bool closeWindow(xcb_connection_t* c, const QString& title);

// True when the session is X11 and a managed window has exactly this title.
bool windowExists(const QString& title);
// Asks the window manager to close the window with this title; false when
// there is none (or no X11 session).
bool closeWindow(const QString& title);

} // namespace mirla::x11
