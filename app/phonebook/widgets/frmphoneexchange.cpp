// Moving entries out of and between the books of the phonebook window:
// dragging from the list, dropping on the tree, cut, copy and paste, prefix
// digits, dialling, hanging up, the owner lookup and the import and export
// wizard. Until these are built the commands do nothing.
#include "frmphone.h"

#include <QDragMoveEvent>
#include <QDropEvent>

namespace mirla::phonebook {

void frmPhone::lvListView_OLEStartDrag() { }

QVariant frmPhone::lvListView_OLESetData(const QString&) { return {}; }

void frmPhone::tvTreeView_OLEDragOver(QDragMoveEvent* e) { e->ignore(); }

void frmPhone::tvTreeView_OLEDragLeave() { }

void frmPhone::tvTreeView_OLEDragDrop(QDropEvent* e) { e->ignore(); }

void frmPhone::DropOnBook(QTreeWidgetItem*) { }

void frmPhone::mnuEditCopy_Click() { }

void frmPhone::mnuEditCut_Click() { }

void frmPhone::mnuEditPaste_Click() { }

void frmPhone::mnuExtraPräfixSet_Click() { }

void frmPhone::mnuExtraPräfixdel_Click() { }

void frmPhone::mnuExtraswählen_Click() { }

void frmPhone::mnuEditHangUp_Click() { }

void frmPhone::mnuTranslate_Click() { }

// After the wizard the tree is rebuilt only while the window is still loaded.
void frmPhone::mnuImportExport_Click() { }

} // namespace mirla::phonebook
