// Opening a log the program only appends to. Such a file lies in the program
// folder, whose contents anyone who can write there may replace: a FIFO, a
// device or a socket in its place must never hold the program in an open or
// a write, so only a regular file is taken, and the open itself never waits.
// Thread: any; no state.
#pragma once

#include <QString>

class QFile;

namespace mirla {

// Opens path (created 0666 less the umask when missing) into file for
// appending. False, file closed, when it cannot be opened or is not a regular
// file.
bool OpenForAppend(QFile& file, const QString& path);

} // namespace mirla
