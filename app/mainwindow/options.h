// What the options dialog does besides showing its controls: its tab table,
// the cleaning rules for the values it stores, the telephone model list, and
// Apply, which copies the dialog's controls into the program-wide settings,
// registers the hotkeys again and saves everything.
//
// The dialog reads its controls into ControlValues and hands them to Apply;
// what Apply needs of windows (the tray icon, the directory-CD link, the
// loaded windows' texts, the main window) it asks of ApplyEffects.
//
// Thread: user-interface thread. The value functions are pure.
#pragma once

#include <QString>
#include <QVector>

#include <array>
#include <cstdint>

namespace mirla::mainwindow::options {

// --- Tabs ---------------------------------------------------------------------

struct TabInfo {
    const char* key; // UTF-8
    int page;
    int caption;   // language text of the caption
    int tooltip;   // language text of the tooltip
    int helpTopic; // help topic of the page
};
// The five tabs in the order they are added ("Übersetz" last).
const std::array<TabInfo, 5>& Tabs();
// The tab of a key, or nullptr for a key outside the table.
const TabInfo* TabByKey(const QString& key);
// The page that never has a tab (telephone configuration) and its topic.
inline constexpr int kKonfigPage = 3;
inline constexpr int kKonfigHelpTopic = 43;
// The page shown for a key outside the table.
inline constexpr int kFallbackPage = 1;
inline constexpr const char* kTranslatorTab = "\xc3\x9c"
                                              "bersetz";

// --- Values -------------------------------------------------------------------

// Country code: trimmed, then every leading "0" removed ("0041" -> "41",
// "000" -> "").
QString CleanCountryCode(const QString& text);
// Area code: trimmed; with the (cleaned) country code "49" a "0" goes in
// front of a code that is neither empty nor begins with "0".
QString CleanAreaCode(const QString& text, const QString& cleanedCountryCode);
// The value of the text's leading decimal number (blanks before it and a sign
// allowed; none gives 0), clamped to the 16-bit range.
std::int16_t CharCountValue(const QString& text);

// The telephone model list: entry 0..3 <-> model code, and the MSN count
// stored with it. entry -1 is "no selection", which gives model 0 and count 0.
struct ModelChoice {
    std::int16_t phoneType = 0;
    std::int16_t msnCount = 0;
};
ModelChoice ModelFromEntry(int entry, bool threeMsnChosen);
// The entry of a model code, -1 when it has none (model 0 and unknown codes).
int EntryFromModel(std::int32_t phoneType);

// The serial port list holds "COM  1" .. "COM  8".
inline constexpr int kPortCount = 8;
// The stored port of a list index: index + 1, and 1 for anything outside
// 1..8 (no selection included).
std::int16_t StoredPort(int listIndex);

// The hotkey lists: code 0 (no hotkey) first, then every code 1..255 that has
// a key name, in code order.
QVector<std::int32_t> HotkeyListCodes();

// --- Apply --------------------------------------------------------------------

// The serial port, transport switch and telephone model as the dialog last
// loaded or stored them.
struct LinkCopies {
    std::int16_t comPort = 0;
    std::int16_t useTapi = 0;
    std::int16_t phoneType = 0;
};
LinkCopies CopiesFromSettings();

struct HotkeyControls {
    std::int32_t vkey = -1; // item data of the selected entry; -1: none selected
    bool ctrl = false, alt = false, shift = false;
};

// What the dialog's controls hold, as Apply reads them.
struct ControlValues {
    // Hidden link controls.
    int modelEntry = -1; // -1: no selection
    bool threeMsnChosen = true;
    bool tapiChosen = false;
    int portIndex = -1; // -1: no selection
    // Pages.
    bool logEnable = false, monitorTray = false, showOnRing = false, minimizeOnSilence = false;
    bool allowMultiple = false;
    QString countryCode, areaCode;
    int languagePosition = 0; // item data of the selected language; < 1: none
    bool readBookAtStart = false, usePrefix = false;
    QString prefix, prefixIncoming;
    bool transAuto = false;
    QString dinfoPath;
    bool useTwixTel = false;
    QString twixPrefix, twixDrive;
    QString ignoreDigits;
    bool ignoreNumbers = false;
    bool loadKonfigAtStart = false;
    HotkeyControls hotkey[2];
};

// What Apply asks of the windows. Every call is optional.
class ApplyEffects {
public:
    virtual ~ApplyEffects() = default;
    // The tray icon is removed; with on it is added again, otherwise the
    // main window is shown in the task bar and made visible.
    virtual void renewTray(bool on) { (void)on; }
    // DINFO_Exit, then DINFO_Init (the stored path changed).
    virtual void restartDirectoryLink() { }
    // The phonebook and call log windows renew their texts while loaded.
    virtual void refreshLoadedWindows() { }
    // Main.Me_Set_Language, Main.My_width, Main.Me_Set_Status.
    virtual void refreshMainWindow() { }
};

// Apply's steps 1 to 18 in order: the settings in memory, the telephone link
// closed and opened again when the port, transport or model changed (copies
// then take the stored values), "AllowMultipleInstance" written to the
// settings file at once, the language, both hotkeys unregistered and
// registered again, everything saved at once (Zadad30::SettingsSave and the
// hotkeys' settings), then the windows. A failing step is logged and the next
// runs. The files that could not be written (mirla::keep::Write), for the
// caller to tell.
QStringList Apply(const ControlValues& values, LinkCopies& copies, ApplyEffects& effects);

} // namespace mirla::mainwindow::options
