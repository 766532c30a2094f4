// The program's end in order when a library ends the process under it.
//
// A library may call exit() while the program runs: Qt's X11 plugin does
// when the connection to the display breaks (the X server ended, a logout
// without a session manager, a remote display dropped). exit() would then
// run the static destructors while the program's worker threads still run
// and skip everything the orderly end writes. While armed, such an exit()
// on the arming thread runs `end` first, before any other exit handler and
// every static destructor (objects of the exiting thread's own storage are
// destroyed first), and then ends the process at once with the status
// `end` returns, so nothing destroyed under a running thread can abort it.
//
// Thread: arm and disarm on the thread whose exit() is to be caught (the
// user-interface thread); `end` runs on it.
#pragma once

#include <functional>

namespace mirla {

void EndInOrderOnExit(std::function<int()> end);
// The program ends by its own road from here on: exit() runs as usual.
void NoEndOnExit();
// True while `end` runs from inside exit(): the display may be gone and no
// event may be processed any more.
bool EndingInsideExit();

} // namespace mirla
