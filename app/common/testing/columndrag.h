// A column's width set as a user sets it: the edge of its header section
// dragged with the mouse (press, moves, release on the header).
// Thread: user-interface thread.
#pragma once

#include <QApplication>
#include <QHeaderView>
#include <QMouseEvent>
#include <QTreeView>

namespace mirla::testing {

inline void sendMouse(QWidget* to, QEvent::Type type, QPoint at, Qt::MouseButtons held)
{
    QMouseEvent e(type, QPointF(at), QPointF(to->mapToGlobal(at)), Qt::LeftButton, held, Qt::NoModifier);
    QApplication::sendEvent(to, &e);
}

// Drags the right edge of the column's header section until the column is
// `width` pixels wide.
inline void DragColumnTo(QTreeView* list, int column, int width)
{
    QHeaderView* header = list->header();
    QWidget* grip = header->viewport();
    const int y = header->height() / 2;
    const int edge = header->sectionViewportPosition(column) + header->sectionSize(column) - 1;
    const int to = edge + width - header->sectionSize(column);
    sendMouse(grip, QEvent::MouseButtonPress, QPoint(edge, y), Qt::LeftButton);
    const int steps = 8;
    for (int i = 1; i <= steps; ++i)
        sendMouse(grip, QEvent::MouseMove, QPoint(edge + (to - edge) * i / steps, y), Qt::LeftButton);
    sendMouse(grip, QEvent::MouseButtonRelease, QPoint(to, y), Qt::NoButton);
}

} // namespace mirla::testing
