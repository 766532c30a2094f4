// System-wide hotkeys on an X11 session: passive key grabs on the root
// window, presses taken from the connection's events, the selected text read
// from the PRIMARY selection through a connection of its own
// (X11SelectionReader, on the display $DISPLAY names).
// Thread: user-interface thread (uses the application's X11 connection).
#pragma once

#include "globalhotkeybackend.h"

#include <QAbstractNativeEventFilter>
#include <QHash>
#include <QSet>

#include <cstdint>
#include <vector>

struct xcb_connection_t;

namespace mirla {
class X11SelectionReader;
}

namespace mirla::mainwindow {

class X11HotkeyBackend : public GlobalHotkeyBackend, public QAbstractNativeEventFilter {
public:
    // Grabs on connection c (not owned, must outlive the backend). Presses
    // arrive through the application's native event filter when c is the
    // application's connection; for another connection the owner hands its
    // events to handleEvent.
    explicit X11HotkeyBackend(xcb_connection_t* c, QObject* parent = nullptr);
    ~X11HotkeyBackend() override;

    // A backend on the application's connection, owned by parent; nullptr
    // when the session is not X11 (Wayland, offscreen). It must be deleted
    // while the application (and so its connection) still exists.
    static X11HotkeyBackend* create(QObject* parent);

    bool available() const override;
    GrabResult grab(int id, int vkey, int modifiers) override;
    bool ungrab(int id) override;
    bool requestSelection() override;
    void cancelSelection() override;

    // Takes one event of the connection: true when it was a press or release
    // of a grabbed combination (activated emitted for a fresh press).
    bool handleEvent(const void* xcbEvent);
    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

private:
    struct Grab {
        std::uint8_t keycode = 0;
        std::uint16_t modifiers = 0;             // Shift, Control, Mod1 as X masks
        std::vector<std::uint16_t> combinations; // what was grabbed (with Lock / NumLock)
    };
    void release(const Grab& g);
    std::uint16_t numLockMask() const;

    xcb_connection_t* c_;
    X11SelectionReader* selection_;
    std::uint32_t root_ = 0;
    QHash<int, Grab> grabs_;
    // Grabbed keys held down: one set for all hotkeys, since two hotkeys may
    // share a key with different modifiers and X reports the key's release.
    QSet<std::uint8_t> down_;
    std::uint8_t lastReleaseKey_ = 0;
    std::uint32_t lastReleaseTime_ = 0;
};

} // namespace mirla::mainwindow
