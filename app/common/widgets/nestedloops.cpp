#include "nestedloops.h"

#include <QDialog>
#include <QDrag>
#include <QList>
#include <QPointer>
#include <QThread>
#include <QWindow>

namespace mirla {
namespace {

int g_depth = 0; // events in delivery through Application::notify

struct DepthCount {
    DepthCount() { ++g_depth; }
    ~DepthCount() { --g_depth; }
    DepthCount(const DepthCount&) = delete;
    DepthCount& operator=(const DepthCount&) = delete;
};

} // namespace

Application::Application(int& argc, char** argv) : QApplication(argc, argv) { }

bool Application::notify(QObject* receiver, QEvent* event)
{
    // Qt's own threads deliver their events here as well; only the
    // user-interface thread's count.
    if ((receiver && receiver->isWindowType()) || QThread::currentThread() != thread())
        return QApplication::notify(receiver, event);
    DepthCount count;
    return QApplication::notify(receiver, event);
}

bool AtTopLevel() { return QThread::currentThread()->loopLevel() <= 1 && g_depth <= 1; }

void EndNestedLoops()
{
    // A popup's close ends its exec(); a popup that stays open is left to
    // the next request, so this never spins.
    for (int i = 0; i < 8; ++i) {
        QWidget* popup = QApplication::activePopupWidget();
        if (!popup)
            break;
        popup->close();
    }
    // A drag the user still holds ends as Escape ends it: nothing dropped.
    QDrag::cancel();
    QList<QPointer<QDialog>> dialogs;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        auto* d = qobject_cast<QDialog*>(w);
        if (d && d->isVisible() && (d->isModal() || d->windowModality() != Qt::NonModal))
            dialogs.append(d);
    }
    for (const QPointer<QDialog>& d : dialogs) {
        if (d && d->isVisible())
            d->reject();
        if (d && d->isVisible())
            d->done(QDialog::Rejected);
    }
    EndRunningWaits();
}

} // namespace mirla
