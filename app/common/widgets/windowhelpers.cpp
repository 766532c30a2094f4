#include "widgets/windowhelpers.h"

#include "common/twips.h"
#include "widgets/x11windows.h"

#include <QApplication>
#include <QComboBox>
#include <QIcon>
#include <QPointer>
#include <QScreen>
#include <QWidget>

namespace {

QWidget* ownWindow(const QString& title)
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isWindow() && !w->isHidden() && w->windowTitle() == title)
            return w;
    return nullptr;
}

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
