// Files of the earlier product (the call file, old text phonebooks) are
// imported once: afterwards each is moved aside to its name + ".old". When
// that move fails (a folder of the ".old" name, a folder the user may not
// write), a mark in the settings file stands in for it, so the file is not
// imported again at every start, which would add its whole content each time.
//
// Thread: user-interface thread.
#pragma once

#include <QString>

namespace mirla::oldimport {

// Where the mark of one import is kept: [section] key = 1 in the settings file.
struct Mark {
    QString settingsFile;
    QString section;
    QString key;
};

// True when an earlier import of the file could not move it aside.
bool Done(const Mark& mark);

// Moves the imported file `path` to path + ".old"; an older ".old" file (or
// link) gives way, a folder never does. When the move fails, logs
// `logPrefix` + "cannot rename " + path + " to " + path + ".old" to
// "debug.txt" and sets the mark. True when the file was moved.
bool MoveAside(const QString& path, const Mark& mark, const QString& logPrefix);

} // namespace mirla::oldimport
