// The windows and services the main window opens or starts that other parts
// of the program provide. Each is a slot their start-up fills; an empty slot
// does nothing and counts as not loaded.
// Thread: user-interface thread.
#pragma once

#include <functional>

class QString;
class QWidget;

namespace mirla::mainwindow {

// One modeless window, one instance: show prepares and activates the window
// (the same one when it is already loaded); unload closes it; loaded is the
// window's loaded flag; setLanguage renews its texts.
struct WindowSlot {
    std::function<void(QWidget* owner)> show;
    std::function<void()> unload;
    std::function<bool()> loaded;
    std::function<void()> setLanguage;

    void open(QWidget* owner) const
    {
        if (show)
            show(owner);
    }
    void close() const
    {
        if (unload)
            unload();
    }
    bool isLoaded() const { return loaded && loaded(); }
};

struct WindowSlots {
    WindowSlot frmPhone;         // phonebook window (PhoneOpen)
    WindowSlot frmEZG;           // call log window (EZGOpen)
    WindowSlot frmKonfig;        // configuration editor (KonfigOpen)
    WindowSlot frmKonfigE22;     // configuration editor of the E22 (KonfigE22Open)
    WindowSlot frmOptions;       // options dialog
    WindowSlot frmVolumeControl; // volume
    WindowSlot frmActionSetup;   // event actions
    WindowSlot frmAB;            // answering machine
    // System-wide hotkeys (modHotKey.Init/Exit) and directory-CD lookups
    // (DINFO_Init/Exit/PollResult).
    std::function<void()> hotKeyInit, hotKeyExit;
    std::function<void()> dinfoInit, dinfoExit, dinfoPollResult;
    // DINFO_Exists (empty: no directory-CD program) and DINFO_GetVersion
    // (program path -> code 0..3 and a description; empty: 0 and "").
    std::function<bool()> dinfoExists;
    std::function<int(const QString& path, QString& description)> dinfoGetVersion;
};

WindowSlots& Slots();

} // namespace mirla::mainwindow
