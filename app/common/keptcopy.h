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

// How long a table file another program changed must stand still (no
// write, truncation or rename moved its status times) before the program
// writes it or judges it: another program writes a copy over it in pieces.
constexpr int kTableStillMs = 2000;

// Whether the program may write a table file now that another program may
// be writing (truncated and growing, emptied, a copy written over it in
// place or put in its place). It may while the file is as the program's own
// open or write left it (NoteOwnChange, NoteOpened), or once any other
// change stood still for `stillMs`. One that is whole (its header and every
// record it counts are there) may be read at once meanwhile: a shorter copy
// written over it without truncating looks whole at every moment, and a
// record written beside it lands where the copy's end mark or next record
// goes. One that is not whole is another program's copy in progress until it
// stood still, and only then cut short. The one judgement the books and the
// call log share: what the program writes into a file while another program
// still writes it is written over, or lands in the middle of the other
// program's copy.
enum class Standing {
    Still,   // as the program left it, or stood still whole, or no file at all: may be written (or made)
    Changed, // whole, changed by another program within `stillMs`: read as it is; the program's records wait
    Writing, // not whole and changed within `stillMs`: only read; the program's records wait
    Cut,     // not whole (cut short, emptied, no header) and still
};
Standing StandingOf(const QString& table, int stillMs);
// Whether another program still writes a table of this standing: the
// program's own records wait.
inline bool BeingWritten(Standing s) { return s == Standing::Changed || s == Standing::Writing; }
// The table file as the program's own write (or create, pack, repair) left
// it: changes up to here are the program's own. Thread: any.
void NoteOwnChange(const QString& table);
// The table file as the program opened it, taken as its own unless another
// program changed it within `stillMs` since the program last noted it (an
// open in the middle of another program's copy does not make the copy the
// program's). Thread: any.
void NoteOpened(const QString& table, int stillMs);
// The program is done with the table (its subsystem closed it, not a
// reopen after a change): what its file holds from here on is taken as it
// is at the next open, as a new run takes it. Thread: any.
void ForgetOwnChanges(const QString& table);
// Whether the file's last change (a write, truncation or rename) is at
// least `stillMs` old.
bool StoodStill(const QString& table, int stillMs);
// The file's identity, size and last change (its status change time), as a
// stamp: the one the program's own open or write left tells its own changes
// from another program's. Empty when there is no such file.
QByteArray FileStamp(const QString& file);
// Another still time for every StandingOf (-1: the callers' own again), for
// tests of what follows once a change stood still.
void SetStillMsForTesting(int ms);

// Replaces a table file that stood still cut short by a new file (another
// inode) of its whole records, counted in its header, after `KeepCopy` kept
// the file as it is: the program's writes never go into the file another
// program may still hold open. False (the file as it was) when the new file
// could not be made or put in place.
bool ReplacedByWholeRecords(const QString& table);

} // namespace mirla
