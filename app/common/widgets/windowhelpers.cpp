#include "widgets/windowhelpers.h"

#include "common/twips.h"
#include "common/uithread.h"
#include "widgets/x11windows.h"

#include <QApplication>
#include <QComboBox>
#include <QIcon>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <algorithm>

namespace {

QWidget* ownWindow(const QString& title)
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isWindow() && !w->isHidden() && w->windowTitle() == title)
            return w;
    return nullptr;
}

// The frame the window manager puts around the window: its own once it was
// shown, else that of another shown window of the program (the frame is the
// same for all of them), else none.
QMargins frameOf(const QWidget* window)
{
    if (const QWindow* handle = window->windowHandle(); handle && !handle->frameMargins().isNull())
        return handle->frameMargins();
    for (const QWidget* w : QApplication::topLevelWidgets())
        if (w != window && w->isVisible() && w->windowType() == Qt::Window)
            if (const QWindow* handle = w->windowHandle(); handle && !handle->frameMargins().isNull())
                return handle->frameMargins();
    return {};
}

// A window whose frame was not known yet when it was kept on the screen is
// kept there again once it is shown with its frame.
class KeepOnceFramed final : public QObject {
public:
    explicit KeepOnceFramed(QWidget* window) : QObject(window)
    {
        setObjectName(QStringLiteral("KeepOnceFramed"));
        window->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* e) override
    {
        auto* window = static_cast<QWidget*>(watched);
        const QEvent::Type t = e->type();
        if ((t == QEvent::Show || t == QEvent::Move || t == QEvent::Resize) && window->isVisible())
            if (const QWindow* handle = window->windowHandle(); handle && !handle->frameMargins().isNull()) {
                window->removeEventFilter(this);
                deleteLater();
                QTimer::singleShot(0, window, [window] { basCommon::KeepOnScreen(window); });
            }
        return QObject::eventFilter(watched, e);
    }
};

} // namespace

namespace basCommon {

void SetFormIcon(QWidget* form)
{
    if (!form)
        return;
    const QIcon icon = QApplication::windowIcon();
    if (!icon.isNull())
        form->setWindowIcon(icon);
}

std::int32_t ClampToScreen(std::int32_t value, int axis)
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen)
        return 0;
    const QSize size = screen->size();
    const std::int32_t limit = mirla::twips::fromPixels(axis == -1 ? size.height() : size.width());
    if (value < 0 || value > limit)
        return 0;
    return value;
}

void KeepOnScreen(QWidget* window)
{
    // A minimised or maximised window has the size its state gives it.
    if (!window || (window->windowState() & (Qt::WindowMinimized | Qt::WindowMaximized | Qt::WindowFullScreen)))
        return;
    const QMargins frame = frameOf(window);
    if (frame.isNull() && !window->findChild<QObject*>(QStringLiteral("KeepOnceFramed"), Qt::FindDirectChildrenOnly))
        new KeepOnceFramed(window);
    // The screen the window's frame starts on; a place on no screen counts
    // as the primary screen's.
    QScreen* screen = QGuiApplication::screenAt(window->pos() + QPoint(frame.left(), frame.top()));
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect free = screen->availableGeometry();
    const QSize room = free.size().shrunkBy(frame).expandedTo(window->minimumSize());
    const QSize size = window->size().boundedTo(room);
    if (size != window->size())
        window->resize(size);
    // pos() is the frame's outer corner; the frame's outer size is the
    // window's own plus the frame.
    const QSize outer = window->size().grownBy(frame);
    QPoint corner = window->pos();
    corner.setX(std::max(free.left(), std::min(corner.x(), free.left() + free.width() - outer.width())));
    corner.setY(std::max(free.top(), std::min(corner.y(), free.top() + free.height() - outer.height())));
    if (corner != window->pos())
        window->move(corner);
}

void SelectComboByItemData(QComboBox* box, std::int32_t value)
{
    if (!box || box->count() == 0)
        return;
    for (int i = 0; i < box->count(); ++i)
        if (box->itemData(i).toString() == QString::number(value)) {
            box->setCurrentIndex(i);
            return;
        }
    box->setCurrentIndex(0);
}

int WindowExists(const QString& title) { return (ownWindow(title) || mirla::x11::windowExists(title)) ? 1 : 0; }

QString CloseWindowByTitle(const QString& title)
{
    if (QWidget* w = ownWindow(title)) {
        // Asked by the engine and given up meanwhile: nothing is closed.
        if (!mirla::ui::MayAct())
            return QStringLiteral("Fenster nicht gefunden");
        QMetaObject::invokeMethod(w, &QWidget::close, Qt::QueuedConnection);
        return QStringLiteral("OK gesendet");
    }
    if (mirla::x11::closeWindow(title))
        return QStringLiteral("OK gesendet");
    return QStringLiteral("Fenster nicht gefunden");
}

} // namespace basCommon

namespace Zadad30 {

void SetTopmost(QWidget* form, int mode)
{
    if (!form)
        return;
    form->setAttribute(Qt::WA_ShowWithoutActivating, true);
    if (mode == -1 || mode == 0) {
        const QPoint pos = form->pos();
        form->setWindowFlag(Qt::WindowStaysOnTopHint, mode == -1);
        form->move(pos);
    }
    form->show();
    if (mode != -1 && mode != 0)
        form->raise();
}

} // namespace Zadad30

namespace winaux {
namespace {

QList<QPointer<QWidget>>& limited()
{
    static QList<QPointer<QWidget>> list;
    return list;
}

bool isLimited(QWidget* w)
{
    limited().removeAll(nullptr);
    return w && limited().contains(w);
}

void release(QWidget* w)
{
    w->setMinimumSize(0, 0);
    w->setMaximumWidth(QWIDGETSIZE_MAX);
}

} // namespace

void LimitSize_Init(QWidget* window)
{
    if (window && !isLimited(window))
        limited().append(window);
}

void LimitSize_SetValues(QWidget* window, int minWidth, int minHeight, int holdWidth)
{
    if (!isLimited(window))
        return;
    window->setMinimumSize(std::max(0, minWidth), std::max(0, minHeight));
    window->setMaximumWidth(holdWidth == 1 ? std::max(0, minWidth) : QWIDGETSIZE_MAX);
}

void LimitSize_Exit(QWidget* window)
{
    if (!isLimited(window))
        return;
    limited().removeAll(window);
    release(window);
}

void LimitSize_ExitAll()
{
    limited().removeAll(nullptr);
    for (const QPointer<QWidget>& w : limited())
        release(w);
    limited().clear();
}

} // namespace winaux

namespace mirla {

WindowHeldWhileWriting::WindowHeldWhileWriting(QWidget* window) : window_(window)
{
    if (!window)
        return;
    deletesOnClose_ = window->testAttribute(Qt::WA_DeleteOnClose);
    wasEnabled_ = window->isEnabled();
    QWidget* focus = QApplication::focusWidget();
    if (focus && window->isAncestorOf(focus))
        focus_ = focus;
    window->setAttribute(Qt::WA_DeleteOnClose, false);
    window->setEnabled(false);
}

WindowHeldWhileWriting::~WindowHeldWhileWriting()
{
    if (!window_)
        return;
    window_->setEnabled(wasEnabled_);
    if (deletesOnClose_) {
        window_->setAttribute(Qt::WA_DeleteOnClose, true);
        // Closed by the user while the command waited: it goes now.
        if (!window_->isVisible()) {
            window_->deleteLater();
            return;
        }
    }
    if (focus_ && focus_->isEnabled() && window_->isActiveWindow())
        focus_->setFocus(Qt::OtherFocusReason);
}

} // namespace mirla
