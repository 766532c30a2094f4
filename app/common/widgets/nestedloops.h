// Nested event loops and the program's end. A modal box's exec(), a
// QEventLoop or a wait that runs pending events delivers events while the
// handler that started it is still on the stack; an orderly end run from such
// an event would free objects that handler goes on to use once the nested
// loop returns. The program's application object counts the events in
// delivery, so the end can wait until the program's own event loop delivers
// directly, and the nested loops can be asked to finish first.
//
// Thread: user-interface thread.
#pragma once

#include "common/loopend.h"

#include <QApplication>

namespace mirla {

// The program's application object: a QApplication that counts the events
// being delivered on the user-interface thread. Events to the platform
// windows are not counted: they only hand input on to their widgets, whose
// events are.
class Application : public QApplication {
public:
    Application(int& argc, char** argv);
    bool notify(QObject* receiver, QEvent* event) override;
};

// True when no nested event loop and no event wait runs below the current
// code: the program's own event loop delivers the current event, or no loop
// runs at all. Without an Application only QEventLoop nesting is seen.
bool AtTopLevel();

// Asks the nested loops to finish, for the program's end: open popup menus
// close, a drag in progress is cancelled, every visible modal dialog is
// rejected (closed by force when its rejection does not close it, as a
// question box without a cancel answer), and the waits in progress end
// (EndRunningWaits). Each caller of a loop gets the answer of a cancelled
// window and returns.
void EndNestedLoops();

} // namespace mirla
