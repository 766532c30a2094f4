// Screenshot of a text box's context menu with some text selected: on X11
// the program builds it itself, so that opening it asks no other program
// for the clipboard.
#include "mainshot.h"

#include "common/widgets/pasteguard.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QLineEdit>
#include <QString>
#include <QWidget>

void pasteShots(const QString& folder)
{
    mirla::InstallPasteGuard();
    QWidget owner;
    owner.resize(300, 60);
    auto* box = new QLineEdit(&owner);
    box->setGeometry(10, 10, 200, 24);
    box->setText(QStringLiteral("089 1234"));
    owner.show();
    box->setFocus();
    box->setSelection(0, 3);
    const QPoint at(20, 12);
    QContextMenuEvent e(QContextMenuEvent::Mouse, at, box->mapToGlobal(at));
    QCoreApplication::sendEvent(box, &e);
    QWidget* menu = QApplication::activePopupWidget();
    if (!menu) {
        mainshot::failed("pasteGuardMenu");
        return;
    }
    mainshot::save(menu, folder, "pasteGuardMenu");
    menu->close();
}
