// Flat toolbars: buttons without a frame until the mouse is over them.
// Thread: user-interface thread.
#pragma once

class QWidget;

namespace Flatbar {

// Logs "FlatBar SetFlatBar Begin<name>" to debug.txt, then gives every tool
// button of the toolbar the flat style (flat true) or the raised one.
void SetFlatBar(QWidget* toolbar, bool flat);

// Whether the toolkit can draw flat toolbars; always true here.
bool ComctlVersionOk();

} // namespace Flatbar
