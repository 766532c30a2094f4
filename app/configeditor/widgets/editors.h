// The program's configuration editor windows, one of each at a time, and the
// services through which the rest of the program reaches them.
//
// Thread: user-interface thread.
#pragma once

#include <common/services.h>

namespace mirla::configeditor {

class frmKonfig;
class frmKonfigE22;

// Loads the standard editor when it is not loaded (modeless, no owner) and
// gives it the focus; the window deletes itself when closed.
frmKonfig* ShowKonfig();
// Loads the Zadad 22 editor; nothing when the telephone model refuses it.
frmKonfigE22* LoadKonfigE22();
// The loaded windows (null when not loaded).
frmKonfig* KonfigWindow();
frmKonfigE22* KonfigE22Window();
// Unloads a loaded window.
void UnloadKonfig();
void UnloadKonfigE22();

// frmKonfig / frmKonfigE22 as the entry dialogs and the telephone link see
// them; every call does nothing while its window is not loaded.
mirla::ConfigEditorServices& ConfigEditors();

} // namespace mirla::configeditor
