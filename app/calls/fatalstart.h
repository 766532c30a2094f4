// A start-up step that ends the program: the step has written its line to
// "debug.txt"; start-up writes it to standard error too and leaves the event
// loop with exit status 1 through a normal exit (so the CAPI library frees its
// application ids). Deliberately not a std::exception: the guards that log a
// failing step and go on must not take it.
#pragma once

#include <QString>

namespace mirla::calls {

struct FatalStart {
    QString line;
};

} // namespace mirla::calls
