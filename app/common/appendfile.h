// Opening files whose names come from outside the program's control: a log
// the program only appends to (in the program folder, whose contents anyone
// who can write there may replace), or a file the user, a configuration or a
// table names for reading (a sound, an import, an old-format file). A FIFO,
// a device or a socket in such a place must never hold the program in an
// open, a read or a write, so only a regular file is taken, and the open
// itself never waits (see platform/regularfile).
// Thread: any; no state.
#pragma once

#include <QString>

class QFile;

namespace mirla {

// Opens path (created 0666 less the umask when missing) into file for
// appending. False, file closed, when it cannot be opened or is not a regular
// file.
bool OpenForAppend(QFile& file, const QString& path);

// Opens path into file for reading. False, file closed, when it cannot be
// opened or is not a regular file (a named pipe counts as a file that cannot
// be read). The file is opened from a descriptor: its fileName() is empty.
bool OpenForReading(QFile& file, const QString& path);

// Copies the regular file `from` to `to`, a new file (created 0666 less the
// umask; an existing name fails). False, nothing left at `to`, when either
// cannot be opened or a read or a write fails.
bool CopyRegularFile(const QString& from, const QString& to);

} // namespace mirla
