// System-wide key combinations as the desktop offers them: a combination is
// grabbed for the whole session under an id, and a press of it is reported
// as activated(id) whatever program has the focus. The X11 implementation
// lives in the widgets target (x11hotkeybackend.h); where the session offers
// no such grabs (Wayland, offscreen) no backend is installed at all.
//
// Thread: user-interface thread; activated is emitted from its event loop.
#pragma once

#include <QObject>
#include <QString>

#include <cstdint>

namespace mirla::mainwindow {

class GlobalHotkeyBackend : public QObject {
    Q_OBJECT
public:
    // Modifier bits of grab(): the classic values a hotkey registration uses.
    static constexpr int kModAlt = 1;
    static constexpr int kModControl = 2;
    static constexpr int kModShift = 4;

    enum class GrabResult {
        Ok,         // the combination now reaches this program
        Taken,      // another program, or another id, holds the combination
        Unavailable // the key cannot be grabbed in this session (no key for it)
    };

    using QObject::QObject;
    ~GlobalHotkeyBackend() override = default;

    // True when grabs can work in this session.
    virtual bool available() const = 0;
    // Grabs the key with the virtual-key code vkey (1..255) and the modifier
    // bits under id, replacing an earlier grab of the same id. A combination
    // grabbed under another id is Taken. Nothing stays grabbed under id when
    // the result is not Ok.
    virtual GrabResult grab(int id, int vkey, int modifiers) = 0;
    // Releases the grab of id: true when id was grabbed.
    virtual bool ungrab(int id) = 0;

    // Asks for the text the user has selected in any program (on X11 the
    // PRIMARY selection, which terminals set too) without waiting for it:
    // the selection belongs to another program, which may hang. The answer
    // comes later from the event loop, as selectionRead or
    // selectionUnreadable. A request still pending is forgotten first, as by
    // cancelSelection. False, and nothing is reported, where the session
    // offers no selection.
    virtual bool requestSelection() { return false; }
    // Forgets the pending request: its answer, however late, is never
    // reported.
    virtual void cancelSelection() { }

signals:
    // A press of the combination grabbed under id (auto-repeat not counted).
    void activated(int id);
    // The answer to requestSelection: the selected text, "" when nothing is
    // selected or its owner offers no text. Outside input: callers keep only
    // what they parse out of it.
    void selectionRead(const QString& text);
    // The selection's owner answered with more than is read or with what is
    // not text, or the display went away.
    void selectionUnreadable();
};

} // namespace mirla::mainwindow
