// The two system-wide hotkeys: hotkey 1 answers a ringing call, takes a call
// over from the answering machine, or (no call) fetches the number the user
// has selected in any program, rewrites it for dialling and puts it into the
// main window's number box (dialled at once while the telephone link is
// connected); hotkey 2 hangs up and ends a pending fetch.
//
// Each hotkey has a hidden winaux message window whose callback is the
// hotkey's window procedure; the installed GlobalHotkeyBackend grabs the
// combinations and its presses are posted to those windows as message 786.
// Without a backend (Wayland, offscreen) no window is created and the hotkeys
// stay silently off.
//
// The settings of [Setup] are read by Init and written by Exit and when the
// user confirms a change (SaveSettings).
//
// Thread: user-interface thread only.
#pragma once

#include <QString>
#include <QStringList>
#include <Qt>

#include <array>
#include <cstdint>

class QWidget;

namespace mirla::mainwindow {
class GlobalHotkeyBackend;
}

namespace modHotKey {

// The message a hotkey press arrives as at its window.
inline constexpr std::int32_t kMsgHotkey = 786;

struct HotkeyEntry {
    std::int32_t Vkey = 0; // virtual-key code; 0: no hotkey
    std::int16_t UseCtrl = 0;
    std::int16_t UseAlt = 0;
    std::int16_t UseShift = 0;
    // Number rewriting (entry 1 only): a fetched number beginning with Prefix
    // gets Replace in its place; otherwise, with ReplacePlus 1, a number
    // written with a leading "+" gets ReplacePlusString in front.
    QString Prefix;
    QString Replace;
    std::int16_t ReplacePlus = 0;
    QString ReplacePlusString;
    std::int32_t Window = 0; // the hidden window's handle; 0: none (not stored)
};

// Entries 1 and 2 (index 0 is unused, so ids index the table directly).
std::array<HotkeyEntry, 3>& Hotkeys();
// The longest wait of a fetch for a selection, in units of 0.864 s.
std::int16_t& HotWaitTime();
// Chosen at Init from the system language; kept for the settings' sake, no
// keystrokes are ever sent.
QString& ConsoleMarkKeys();
// 1 ends a fetch that is waiting (set by hotkey 2).
std::int16_t& GrabStop();
// 1 while hotkey 1 / 2 (index 1 / 2) is being handled.
std::array<std::int16_t, 3>& HotkeyBusy();

// Reads the settings, creates both windows, registers both hotkeys.
void Init();
// Writes the thirteen settings (SaveSettings), unregisters both hotkeys,
// destroys both windows.
void Exit();
// Writes the thirteen settings to the settings file in one rewrite (whole or
// not at all); the file when it could not be written, else nothing.
QStringList SaveSettings();

// 0 for ids other than 1 and 2 and without an available backend.
std::int32_t CreateHotkeyWindow(std::int32_t id);
// winaux's result; 0 when the entry had no window.
std::int32_t DestroyHotkeyWindow(std::int32_t id);
// True when the combination is grabbed or vkey is 0. Only the value 1 of a
// modifier counts. Another program holding the combination: message 3236,
// the entry's Vkey set to 0, false. No window, a key this session cannot
// grab, or a code outside 1..255 / without a key name: false, silently, Vkey
// kept.
bool RegisterHotkey(std::int32_t id, std::int32_t vkey, std::int16_t useCtrl, std::int16_t useAlt,
                    std::int16_t useShift);
// True when the hotkey was grabbed and is now released.
bool UnregisterHotkey(std::int32_t id);
// RegisterHotkey with the stored entry's own key and modifiers (id 1 or 2).
bool RegisterStoredHotkey(std::int32_t id);

// The two windows' callbacks; always 0.
std::int32_t DialHotkeyProc(std::int32_t msg, std::int32_t wparam, std::int32_t lparam);
std::int32_t HangupHotkeyProc(std::int32_t msg, std::int32_t wparam, std::int32_t lparam);

// Reads the selected text and returns the rewritten number, or "". The
// whole fetch ends within HotWaitTime units (and at once by hotkey 2 or the
// program's end) while events are processed: a selection's owner that does
// not answer or nothing selected yet give "" at its end, a selection too
// large or not text gives "" at once.
QString GrabNumber();
// The number in a fetched text, rewritten with entry's four rewriting
// fields; "" when the text is blank. Pure.
QString RewriteNumber(const QString& text, const HotkeyEntry& entry);

// The English name of a virtual-key code; "" for codes without a name and
// outside 0..255.
QString KeyName(std::int32_t code);

// Routines of the fetch kept for their callers' sake: the selection is read
// the same way from every program, so no window counts as a console window,
// and no keystrokes are synthesised.
bool IsConsoleWindow();
bool IsNotNormalWindow(std::int32_t window);
void SendModifiers();
void SetNumLock(bool wanted);

// --- Key codes ---------------------------------------------------------------
// Shift-state bits of a key press in the capture boxes.
inline constexpr int kShiftMask = 1;
inline constexpr int kCtrlMask = 2;
inline constexpr int kAltMask = 4;
int ShiftState(Qt::KeyboardModifiers modifiers);

// One named key: its virtual-key code, its X keysym and its Qt key (keypad
// keys are the Qt key with the keypad modifier).
struct KeyMapping {
    std::int32_t vkey;
    std::uint32_t keysym;
    int qtKey;
    bool keypad;
};
// The 115 named keys in code order.
const std::array<KeyMapping, 115>& KeyTable();
// 0 when the key has no code.
std::int32_t VkFromQtKey(int qtKey, Qt::KeyboardModifiers modifiers);
std::int32_t VkFromKeysym(std::uint32_t keysym);
// 0 when the code has no key.
std::uint32_t KeysymFromVk(std::int32_t vkey);
int QtKeyFromVk(std::int32_t vkey);

// --- What the module reaches outside itself -----------------------------------
// The call operations and the number box; start-up installs the program's
// own (InstallHotkeys), tests a fake.
class HotkeyCalls {
public:
    virtual ~HotkeyCalls() = default;
    virtual std::int16_t callState() = 0; // CurrentCall.CallState
    virtual void answerCall() = 0;        // Zadad30.AnswerCall
    virtual void answerCallAB() = 0;      // Zadad30.AnswerCallAB
    virtual void dial(const QString& number) = 0;
    virtual void hangUp() = 0;
    virtual bool connected() = 0;                          // telephone link connected
    virtual void setNumberText(const QString& number) = 0; // main window's txtNumber
};
// Not owned; nullptr: none (the hotkeys then do nothing).
void SetBackend(mirla::mainwindow::GlobalHotkeyBackend* backend);
mirla::mainwindow::GlobalHotkeyBackend* Backend();
void SetCalls(HotkeyCalls* calls);

// Forgets the table, the windows and the installed parts (tests).
void Reset();

} // namespace modHotKey

namespace frmOptHotkey {

// Shows the dialog that edits entry 1's number rewriting, without blocking,
// owned by owner (one instance; brought to the front when already open).
// Returns the dialog. Defined in the widgets target.
QWidget* Show(QWidget* owner);
// The open dialog, or nullptr.
QWidget* Instance();

} // namespace frmOptHotkey

namespace mirla::mainwindow {

// Start-up wiring (widgets target): installs the X11 backend when the session
// is X11, the program's call operations, and modHotKey.Init/Exit into the
// main window's slots.
void InstallHotkeys();

} // namespace mirla::mainwindow
