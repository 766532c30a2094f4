#include "traymodule.h"

#include "common/services.h"

#include <QApplication>
#include <QCursor>
#include <QMenu>
#include <QPointer>
#include <QSystemTrayIcon>
#include <QWidget>

namespace ICON_TRAY_MODULE {

namespace {

QPointer<QSystemTrayIcon> gIcon;
bool gIconAdded = false;

QWidget* MainWindow()
{
    mirla::MainWindowServices* main = mirla::Services().mainWindow;
    if (!main)
        return nullptr;
    QObject* w = main->window();
    return w && w->isWidgetType() ? static_cast<QWidget*>(w) : nullptr;
}

} // namespace

QString TipText(const QString& tip) { return tip.left(63); }

bool TrayAvailable() { return QSystemTrayIcon::isSystemTrayAvailable(); }

void TrayIconAdd(QWidget* host, const QString& tip)
{
    if (!gIcon) {
        gIcon = new QSystemTrayIcon(host);
        gIcon->setObjectName(QStringLiteral("TrayIcon"));
        QObject::connect(gIcon, &QSystemTrayIcon::activated, gIcon, [](QSystemTrayIcon::ActivationReason reason) {
            if (reason == QSystemTrayIcon::Trigger)
                TrayIconMessage(kLeftButtonDown);
            else if (reason == QSystemTrayIcon::Context)
                TrayIconMessage(kRightButtonDown);
        });
    }
    QIcon icon;
    if (QWidget* main = MainWindow())
        icon = main->windowIcon();
    if (icon.isNull() && host)
        icon = host->windowIcon();
    if (icon.isNull())
        icon = QApplication::windowIcon();
    gIcon->setIcon(icon);
    gIcon->setToolTip(TipText(tip));
    gIcon->show();
    gIconAdded = true;
}

void TrayIconDelete()
{
    if (gIconAdded && gIcon) {
        gIcon->hide();
        delete gIcon;
    }
}

void TrayIconMessage(int message)
{
    mirla::MainWindowServices* main = mirla::Services().mainWindow;
    if (!main)
        return;
    if (message == kLeftButtonDown) {
        main->showNormal();
    } else if (message == kRightButtonDown) {
        QWidget* window = MainWindow();
        if (window && !window->isVisible())
            main->showMinimized();
        if (window) {
            window->raise();
            window->activateWindow();
        }
        QMenu* menu = window ? window->findChild<QMenu*>(QStringLiteral("M_Zadad")) : nullptr;
        if (!menu)
            return;
        QPointer<QWidget> target = window;
        QObject::connect(
            menu, &QMenu::aboutToHide, menu,
            [target] {
                if (target)
                    QCoreApplication::postEvent(target, new QEvent(kMenuClosedEvent));
            },
            Qt::SingleShotConnection);
        menu->popup(QCursor::pos());
    }
}

bool IconAdded() { return gIconAdded; }

QSystemTrayIcon* Icon() { return gIcon; }

} // namespace ICON_TRAY_MODULE
