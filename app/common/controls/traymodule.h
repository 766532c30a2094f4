// The program's icon in the desktop's notification area. A left click shows
// the main window; a right click pops up the main window's menu M_Zadad at
// the mouse and, once it closes, posts kMenuClosedEvent to the main window.
//
// Where the desktop has no notification area the icon cannot appear; the
// main window checks TrayAvailable() and then never hides itself into it.
//
// Qt asks the notification area's host (org.kde.StatusNotifierWatcher)
// on the user-interface thread, waiting up to 25 s for each answer. The
// host is therefore asked first on a thread of its own: while it holds its
// name without answering, the icon is not made (it follows once the host
// answers, which is asked again every 30 s) and TrayAvailable() is false.
//
// Thread: user-interface thread.
#pragma once

#include <QEvent>
#include <QString>

class QSystemTrayIcon;
class QWidget;

namespace ICON_TRAY_MODULE {

// The mouse messages the icon reports (left and right button down).
constexpr int kLeftButtonDown = 513;
constexpr int kRightButtonDown = 516;
// Posted to the main window when the icon's menu has closed.
constexpr QEvent::Type kMenuClosedEvent = static_cast<QEvent::Type>(QEvent::User + 1024);

// Starts asking the notification area's host whether it answers; adding
// the icon waits at most half a second for that answer. Start-up calls it
// early, so the answer is there when the icon is added.
void ProbeTrayHost();
// Adds the icon with the main window's icon and tip (cut to 63 characters).
// host owns the icon object; it may be the main window itself. IconAdded()
// is true afterwards, even where no notification area exists, and also
// while the icon waits for a host that does not answer.
void TrayIconAdd(QWidget* host, const QString& tip);
// Removes the icon when it was added, or gives up waiting for the host,
// and ends the question to the host (waiting for it, up to 3 s, where the
// host has not answered yet); IconAdded() stays as it was.
void TrayIconDelete();
// Reacts to a mouse message of the icon (see the constants); any other
// value does nothing.
void TrayIconMessage(int message);

bool IconAdded();
bool TrayAvailable();
// The tip as the icon carries it.
QString TipText(const QString& tip);
// The icon object while it exists (tests).
QSystemTrayIcon* Icon();

} // namespace ICON_TRAY_MODULE
