/*
 * Turns hotkey requests into passive X key grabs on the root window, and X key events back into
 * activated signals. grab maps the virtual key to a keycode and refuses a combination another of
 * this object's grabs holds. It then grabs every Lock/NumLock variant with checked requests, so a
 * failure of any variant undoes them all; a full success is stored in grabs_ under its id. The
 * native event filter hands key events to handleEvent, which matches keycode and Shift/Control/Alt
 * state and uses down_ and the last release to drop auto-repeat. Selection reads go to a reader
 * object whose callbacks are re-emitted as signals.
 */
#include "x11hotkeybackend.h"

#include "common/log.h"
#include "modhotkey.h"
#include "widgets/x11selectionreader.h"

#include <QCoreApplication>
#include <QGuiApplication>

#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>

#include <algorithm>
#include <cstdlib>
#include <memory>

namespace mirla::mainwindow {
namespace {

// Keysym looked up to find which key, and then which modifier bit, NumLock uses.
constexpr std::uint32_t kXkNumLock = 0xff7f;
// X error code compared against grab replies; grab treats it as a combination another client
// already holds.
constexpr std::uint8_t kBadAccess = 10;
// Only these bits of a press's state count when matching, so Lock, NumLock and the other modifiers
// never keep a hotkey from firing.
constexpr std::uint16_t kRelevantMods = XCB_MOD_MASK_SHIFT | XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1;

struct KeySymbolsDeleter {
    void operator()(xcb_key_symbols_t* s) const { xcb_key_symbols_free(s); }
};
using KeySymbols = std::unique_ptr<xcb_key_symbols_t, KeySymbolsDeleter>;

// The first key of the current keymap that carries keysym; 0: none.
std::uint8_t keycodeOf(xcb_connection_t* c, std::uint32_t keysym)
{
    // A new symbol table on each call reflects the current keymap; the unique_ptr frees it on
    // every return.
    const KeySymbols syms(xcb_key_symbols_alloc(c));
    if (!syms)
        return 0;
    xcb_keycode_t* codes = xcb_key_symbols_get_keycode(syms.get(), keysym);
    if (!codes)
        return 0;
    // Only the first key that carries the keysym is used; xcb allocated the array with malloc, so
    // it is freed with free.
    const std::uint8_t code = codes[0];
    std::free(codes);
    return code;
}

} // namespace

X11HotkeyBackend::X11HotkeyBackend(xcb_connection_t* c, QObject* parent)
    : GlobalHotkeyBackend(parent), c_(c), selection_(new X11SelectionReader({}, this))
{
    selection_->onRead = [this](const QString& text) { emit selectionRead(text); };
    selection_->onUnreadable = [this] { emit selectionUnreadable(); };
    // root_ stays 0 when the connection has an error or no screen, which makes available() false
    // and every grab Unavailable.
    if (c_ && !xcb_connection_has_error(c_)) {
        xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c_));
        if (it.rem)
            root_ = it.data->root;
    }
    // Without an application object no events reach handleEvent by themselves; the owner must pass
    // them in.
    if (QCoreApplication::instance())
        QCoreApplication::instance()->installNativeEventFilter(this);
}

X11HotkeyBackend::~X11HotkeyBackend()
{
    // Releases every grab still held, and the flush sends the ungrabs to the server right away.
    for (const Grab& g : std::as_const(grabs_))
        release(g);
    if (c_ && available())
        xcb_flush(c_);
}

X11HotkeyBackend* X11HotkeyBackend::create(QObject* parent)
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return nullptr;
    // Any null in this chain makes create return nullptr.
    auto* app = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    xcb_connection_t* c = app ? app->connection() : nullptr;
    return c ? new X11HotkeyBackend(c, parent) : nullptr;
}

bool X11HotkeyBackend::available() const { return c_ && root_ != 0 && !xcb_connection_has_error(c_); }

std::uint16_t X11HotkeyBackend::numLockMask() const
{
    const std::uint8_t numLock = keycodeOf(c_, kXkNumLock);
    if (numLock == 0)
        return 0;
    // The modifier map has 8 rows (Shift, Lock, Control, Mod1..Mod5) of keycodes_per_modifier keys
    // each, and the first row holding the NumLock key gives the bit. Example: NumLock in row 4
    // (Mod2) gives mask 0x10.
    xcb_get_modifier_mapping_reply_t* r = xcb_get_modifier_mapping_reply(c_, xcb_get_modifier_mapping(c_), nullptr);
    if (!r)
        return 0;
    std::uint16_t mask = 0;
    const xcb_keycode_t* codes = xcb_get_modifier_mapping_keycodes(r);
    const int perMod = r->keycodes_per_modifier;
    for (int mod = 0; mod < 8 && mask == 0; ++mod)
        for (int k = 0; k < perMod; ++k)
            if (codes[mod * perMod + k] == numLock) {
                mask = std::uint16_t(1u << mod);
                break;
            }
    // The reply is freed here; a failed request or an unmapped NumLock yields 0.
    std::free(r);
    return mask;
}

GlobalHotkeyBackend::GrabResult X11HotkeyBackend::grab(int id, int vkey, int modifiers)
{
    // Any earlier grab of the same id is dropped first, so grab replaces it; a failure below
    // leaves the id with no grab at all.
    ungrab(id);
    if (!available())
        return GrabResult::Unavailable;
    const std::uint32_t keysym = modHotKey::KeysymFromVk(vkey);
    // A virtual key with no keysym, or a keysym missing from the keymap, is logged and reported
    // Unavailable.
    const std::uint8_t keycode = keysym ? keycodeOf(c_, keysym) : 0;
    if (keycode == 0) {
        Log_Modul::WriteLog(QStringLiteral("debug.txt"),
                            QStringLiteral("Hotkey: the keymap has no key for code %1").arg(vkey));
        return GrabResult::Unavailable;
    }
    Grab g;
    g.keycode = keycode;
    if (modifiers & kModShift)
        g.modifiers |= XCB_MOD_MASK_SHIFT;
    if (modifiers & kModControl)
        g.modifiers |= XCB_MOD_MASK_CONTROL;
    if (modifiers & kModAlt)
        g.modifiers |= XCB_MOD_MASK_1;
    // X refuses only another client's grab: a second grab of this program's
    // own would succeed and one of the two hotkeys would silently lose the
    // key. A combination the other hotkey holds is taken, as the desktop
    // reports it for another program.
    for (const Grab& held : std::as_const(grabs_))
        if (held.keycode == g.keycode && held.modifiers == g.modifiers)
            return GrabResult::Taken;
    // The combination must work whatever the state of Caps Lock and NumLock.
    const std::uint16_t numLock = numLockMask();
    // Example: with NumLock on Mod2 (0x10) four variants are grabbed: mods, mods|Lock, mods|0x10
    // and mods|0x10|Lock. With NumLock unmapped or equal to Lock only the first two are grabbed.
    std::vector<std::uint16_t> extras{0, XCB_MOD_MASK_LOCK};
    if (numLock != 0 && numLock != XCB_MOD_MASK_LOCK) {
        extras.push_back(numLock);
        extras.push_back(std::uint16_t(numLock | XCB_MOD_MASK_LOCK));
    }
    std::vector<xcb_void_cookie_t> cookies;
    for (std::uint16_t extra : extras) {
        const std::uint16_t mods = std::uint16_t(g.modifiers | extra);
        g.combinations.push_back(mods);
        // Checked requests keep each variant's error for xcb_request_check below instead of
        // sending it to the event loop.
        cookies.push_back(xcb_grab_key_checked(c_, 1, root_, mods, keycode, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
    }
    bool taken = false, failed = false;
    for (xcb_void_cookie_t cookie : cookies) {
        if (xcb_generic_error_t* e = xcb_request_check(c_, cookie)) {
            // BadAccess on any variant makes the result Taken; any other error gives Unavailable,
            // unless some variant was Taken.
            if (e->error_code == kBadAccess)
                taken = true;
            else
                failed = true;
            std::free(e);
        }
    }
    if (taken || failed) {
        // g.combinations lists every variant tried, so the release undoes those that succeeded.
        release(g);
        xcb_flush(c_);
        return taken ? GrabResult::Taken : GrabResult::Unavailable;
    }
    grabs_.insert(id, g);
    return GrabResult::Ok;
}

void X11HotkeyBackend::release(const Grab& g)
{
    if (!available())
        return;
    for (std::uint16_t mods : g.combinations)
        xcb_ungrab_key(c_, g.keycode, root_, mods);
}

bool X11HotkeyBackend::ungrab(int id)
{
    const auto it = grabs_.find(id);
    if (it == grabs_.end())
        return false;
    const std::uint8_t keycode = it->keycode;
    release(*it);
    grabs_.erase(it);
    // down_ is kept per key, so the key stays marked held while another hotkey still grabs it.
    if (std::none_of(grabs_.cbegin(), grabs_.cend(), [&](const Grab& g) { return g.keycode == keycode; }))
        down_.remove(keycode);
    if (available())
        xcb_flush(c_);
    return true;
}

bool X11HotkeyBackend::requestSelection() { return selection_->request(); }

void X11HotkeyBackend::cancelSelection() { selection_->cancel(); }

bool X11HotkeyBackend::handleEvent(const void* xcbEvent)
{
    const auto* ev = static_cast<const xcb_generic_event_t*>(xcbEvent);
    // Masking the high bit lets events sent by another client match as well.
    const std::uint8_t type = ev->response_type & 0x7f;
    if (type != XCB_KEY_PRESS && type != XCB_KEY_RELEASE)
        return false;
    const auto* key = reinterpret_cast<const xcb_key_press_event_t*>(ev);
    // Key events on another root window are passed on untouched.
    if (key->root != root_)
        return false;
    // A key's release ends the press of every hotkey on that key, whatever
    // modifiers are still held then (the user may let go of Shift first).
    // A press while the key is down is auto-repeat, even when the modifiers
    // changed meanwhile: the user has not pressed the key again.
    if (type == XCB_KEY_RELEASE) {
        const bool ours =
            std::any_of(grabs_.cbegin(), grabs_.cend(), [&](const Grab& g) { return g.keycode == key->detail; });
        if (!ours)
            return false;
        // The release is remembered with its time so that a repeat press with the same time is
        // recognised.
        down_.remove(key->detail);
        lastReleaseKey_ = key->detail;
        lastReleaseTime_ = key->time;
        return true;
    }
    const std::uint16_t mods = key->state & kRelevantMods;
    for (auto it = grabs_.cbegin(); it != grabs_.cend(); ++it) {
        // Exact comparison: an extra Shift, Control or Alt held means a different combination,
        // which does not fire this one.
        if (it->keycode != key->detail || mods != it->modifiers)
            continue;
        // Auto-repeat: further presses while the key is down, or (without
        // detectable auto-repeat) a release and press with the same time.
        const bool repeat =
            down_.contains(key->detail) || (lastReleaseKey_ == key->detail && lastReleaseTime_ == key->time);
        // Marked down even on a repeat, so only the next release clears it.
        down_.insert(key->detail);
        if (!repeat)
            emit activated(it.key());
        return true;
    }
    return false;
}

bool X11HotkeyBackend::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*)
{
    // With no grabs no key event can be a hotkey, so every event passes untouched.
    if (eventType != "xcb_generic_event_t" || grabs_.isEmpty())
        return false;
    // A true result filters the event out, so Qt does not deliver the grabbed key any further.
    return handleEvent(message);
}

} // namespace mirla::mainwindow
