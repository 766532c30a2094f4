#include "install.h"

#include "editors.h"
#include "configeditor/konfiglogic.h"

#include <windowslots.h>

namespace mirla::configeditor {

void InstallConfigEditors()
{
    mirla::Services().configEditor = &ConfigEditors();
    auto& windows = mirla::mainwindow::Slots();
    // The editor is shown without owner, whoever asks for it.
    windows.frmKonfig.show = [](QWidget*) { ShowKonfig(); };
    windows.frmKonfig.unload = [] { UnloadKonfig(); };
    windows.frmKonfig.loaded = [] { return KonfigOpen == 1; };
    // Nothing in the program shows the Zadad 22 editor; it is only unloaded.
    windows.frmKonfigE22.unload = [] { UnloadKonfigE22(); };
    windows.frmKonfigE22.loaded = [] { return KonfigE22Open == 1; };
}

} // namespace mirla::configeditor
