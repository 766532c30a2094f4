// What the phonebook window's moving-entry commands leave open for tests:
// the drag is run by a replaceable runner (the desktop's drag loop waits for
// the mouse), and the sender of a drop is read through a replaceable
// function (a drop event made by a test has no drag manager behind it).
// Thread: user-interface thread.
#pragma once

#include <QtCore/Qt>

#include <functional>

class QDrag;
class QDropEvent;
class QObject;

namespace mirla::phonebook::exchange {

// Runs the drag; default: QDrag::exec with copy and move allowed, copy
// preferred.
std::function<Qt::DropAction(QDrag*)>& DragRunner();
// The widget a drop came from; default: the drop event's own source().
std::function<QObject*(const QDropEvent*)>& DropSource();

} // namespace mirla::phonebook::exchange
