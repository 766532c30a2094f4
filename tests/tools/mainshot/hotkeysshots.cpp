// Screenshot of the hotkey number-rewriting dialog, with the settings a new
// installation starts with.
#include "mainshot.h"
#include "modhotkey.h"

#include <QString>
#include <QWidget>

void hotkeysShots(const QString& folder)
{
    modHotKey::HotkeyEntry& e = modHotKey::Hotkeys()[1];
    e.Prefix = QStringLiteral("49");
    e.Replace = QStringLiteral("0");
    e.ReplacePlus = 1;
    e.ReplacePlusString = QStringLiteral("00");
    QWidget owner;
    owner.resize(500, 340);
    QWidget* d = frmOptHotkey::Show(&owner);
    if (!d) {
        mainshot::failed("frmOptHotkey");
        return;
    }
    mainshot::save(d, folder, "frmOptHotkey");
    delete d;
}
