// A table file that the program is about to write over where it is damaged
// (cut short, a header whose count is wrong) is first kept as it is beside
// itself, so that nothing it held is lost by the writes that follow.
// Thread: any; no state.
#pragma once

#include <QString>

namespace mirla {

enum class Kept {
    Copied, // a new copy was made now
    Before, // a copy of these very bytes was made before (an earlier start)
    Failed, // no copy: the caller must not write the file
};

// Keeps a copy of `file` as it is beside it ("<file>.damaged", then
// ".damaged.2", ... up to 99), never replacing an earlier copy; `copy`
// receives its name. A copy counts only once it holds every byte and is on
// the disk.
Kept KeepCopy(const QString& file, QString& copy);

// True when both regular files hold the same bytes, every block read
// without an error.
bool SameBytes(const QString& a, const QString& b);

// A dBASE table file's size and what its header says of its layout.
struct TableHead {
    enum class State {
        NoFile,     // nothing there, or no regular file
        Unreadable, // fewer bytes than the header's start, or a read error
        Read,
    } state = State::NoFile;
    qint64 size = 0;
    qint64 count = 0;  // the records the header counts
    qint64 header = 0; // the header's length
    qint64 record = 0; // a record's length
};
TableHead ReadTableHead(const QString& table);
// The same of the table file open as `fd` (read at its start; the offset
// stays), for a reader that holds the file's lock on it.
TableHead ReadTableHead(int fd);

// Another program that writes a table over in place (cp of a backup)
// empties it first and writes it a moment later, in pieces where it is
// large. A table file found empty or shorter than its header tells may be
// one in between: before it is judged (kept aside, replaced, repaired) it
// is waited for until it stood still for `stillMs` (at most 2 s). A whole
// table file, or one that stood still long ago, is not waited for.
void WaitWhileWritten(const QString& table, int stillMs);

} // namespace mirla
