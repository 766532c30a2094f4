// Start-up wiring of the configuration editors: the editor services and the
// main window's slots for frmKonfig and frmKonfigE22.
#pragma once

namespace mirla::configeditor {

// Installs mirla::Services().configEditor and fills the main window's
// frmKonfig and frmKonfigE22 slots (show, loaded flag, unload).
void InstallConfigEditors();

} // namespace mirla::configeditor
