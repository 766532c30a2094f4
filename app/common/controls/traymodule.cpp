#include "traymodule.h"

#include "common/busprobe.h"
#include "common/log.h"
#include "common/services.h"

#include <QApplication>
#include <QCursor>
#include <QElapsedTimer>
#include <QMenu>
#include <QPointer>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QWidget>

#include <memory>

namespace ICON_TRAY_MODULE {

namespace {

QPointer<QSystemTrayIcon> gIcon;
bool gIconAdded = false;

// What adding the icon waits for the host's answer at most, what a
// question to it waits at most, and how often a host that did not answer
// is asked again.
constexpr int kAddWaitMs = 500;
constexpr int kProbeLimitMs = 3000;
constexpr int kAskAgainMs = 30000;
constexpr int kLookMs = 250;

std::unique_ptr<mirla::BusProbe> gProbe;
// While the icon waits for the host: its owner and tip, and the timer that
// looks for the answer.
QPointer<QWidget> gWaitingHost;
QString gWaitingTip;
QPointer<QTimer> gWaiting;
QElapsedTimer gSinceSilent;

std::unique_ptr<mirla::BusProbe> askHost()
{
    return std::make_unique<mirla::BusProbe>(QStringLiteral("org.kde.StatusNotifierWatcher"),
                                             QStringLiteral("/StatusNotifierWatcher"),
                                             QStringLiteral("org.kde.StatusNotifierWatcher"),
                                             QStringLiteral("IsStatusNotifierHostRegistered"), kProbeLimitMs);
}

// Whether Qt may ask the host now without waiting long: nobody holds its
// name, or it answered.
bool hostAnswers(int waitMs)
{
    if (!gProbe)
        gProbe = askHost();
    const mirla::BusAnswer a = gProbe->waitFor(waitMs);
    return a == mirla::BusAnswer::Absent || a == mirla::BusAnswer::Answered;
}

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

bool TrayAvailable()
{
    if (!hostAnswers(0))
        return false;
    // Where a host holds the notification area, Qt asks it again, on this
    // thread, each time it is asked whether there is a tray: a host that
    // answered once and hangs later would hold the window that asks. The
    // icon shown through that host tells instead.
    if (gProbe->value().toBool())
        return gIcon && gIcon->isVisible();
    return QSystemTrayIcon::isSystemTrayAvailable();
}

void ProbeTrayHost()
{
    if (!gProbe)
        gProbe = askHost();
}

namespace {

void makeIcon(QWidget* host, const QString& tip)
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
}

void stopWaiting()
{
    // It may be the timer whose tick runs this.
    if (gWaiting) {
        gWaiting->stop();
        gWaiting->deleteLater();
        gWaiting = nullptr;
    }
    gWaitingHost = nullptr;
}

// Looks for the host's answer while the icon waits for it; a host that
// did not answer is asked again after a while.
void lookForHost()
{
    const mirla::BusAnswer a = gProbe ? gProbe->answer() : mirla::BusAnswer::Silent;
    if (a == mirla::BusAnswer::Pending)
        return;
    if (a == mirla::BusAnswer::Absent || a == mirla::BusAnswer::Answered) {
        const QPointer<QWidget> host = gWaitingHost;
        const QString tip = gWaitingTip;
        stopWaiting();
        Log_Modul::WriteLog(QStringLiteral("debug.txt"),
                            QStringLiteral("Tray: the notification area's host answers, the icon is added"));
        if (host)
            makeIcon(host, tip);
        return;
    }
    if (!gSinceSilent.isValid())
        gSinceSilent.start();
    if (gSinceSilent.elapsed() >= kAskAgainMs) {
        gSinceSilent.invalidate();
        gProbe = askHost();
    }
}

} // namespace

void TrayIconAdd(QWidget* host, const QString& tip)
{
    gIconAdded = true;
    if (gIcon || hostAnswers(kAddWaitMs)) {
        stopWaiting();
        makeIcon(host, tip);
        return;
    }
    // Nothing waits for the host: the icon follows once it answers.
    gWaitingHost = host;
    gWaitingTip = tip;
    if (!gWaiting) {
        Log_Modul::WriteLog(QStringLiteral("debug.txt"),
                            QStringLiteral("Tray: the notification area's host (org.kde.StatusNotifierWatcher) ") +
                                mirla::BusAnswerText(gProbe->answer()) +
                                QStringLiteral("; the icon follows once it answers"));
        gWaiting = new QTimer(host);
        gWaiting->setObjectName(QStringLiteral("TrayHostWait"));
        QObject::connect(gWaiting, &QTimer::timeout, gWaiting, [] { lookForHost(); });
        gWaiting->start(kLookMs);
    }
    gSinceSilent.invalidate();
}

void TrayIconDelete()
{
    stopWaiting();
    if (gIconAdded && gIcon) {
        gIcon->hide();
        delete gIcon;
    }
    // The question to the host ends while the program's libraries are
    // all there (it is bounded); the next add asks anew.
    gProbe.reset();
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
