// A file the program writes whole for the user (an export to a file the user
// named, a printout to a PDF file). The bytes go to a new file beside the
// target, which takes the target's place only once every byte is on disk
// (written, synced and closed without an error): a full disk, a write
// refused or a program that ends half-way leaves the file the user had as it
// was, and nothing half-written under its name.
//
// A target that exists and is neither a regular file nor a folder (a device
// such as /dev/full, a pipe) cannot be replaced; it is written directly, and
// every write to it is still checked. It is opened without waiting: a pipe
// nobody reads fails at once instead of holding the caller. What is written
// to it is kept until commit, which hands it on as fast as the reader takes
// it: while the pipe is full it waits, and fails once the reader took
// nothing for kStallMs (neither room for a write nor a byte of what the pipe
// holds). On the user-interface thread that wait delivers every event but
// the user's input (the calls' timers, the exchange, DDE), so a call is
// offered and answered meanwhile, and the program's end (EndRunningWaits)
// ends it as a failure. The caller's own data are never read during it.
//
// Thread: any, one object per thread.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

namespace mirla {

class WholeFile {
public:
    // How long a reader of a pipe may take nothing before the export fails.
    static constexpr int kStallMs = 5000;

    explicit WholeFile(const QString& path);
    ~WholeFile();
    WholeFile(const WholeFile&) = delete;
    WholeFile& operator=(const WholeFile&) = delete;

    // Prepares the write; false when the file cannot be created (no such
    // folder, no right, a folder of that name, a pipe nobody reads).
    bool open();
    // Hands bytes on; false once any write failed (later writes are not
    // tried). To a target written directly they are only kept until commit.
    bool write(QByteArrayView bytes);
    // Puts the written bytes in the target's place; true only when every
    // byte written reached it. A failed commit leaves the target untouched
    // (written directly: holding what reached it) and no file beside it.
    bool commit();
    // Drops what was written; the target stays as it was.
    void cancel();

private:
    // Writes the kept bytes to the target written directly, waiting while
    // it is full (see above); true when every byte was taken.
    bool handOn();

    QByteArray target_; // the file the user named, a link to a file followed
    QByteArray kept_;   // what goes to a target written directly, at commit
    QByteArray temp_;   // the new file beside it while it is written
    int fd_ = -1;
    bool direct_ = false;
    bool pipe_ = false; // written directly, and a pipe: its unread bytes can be counted
    bool failed_ = false;
};

// Writes every byte to `fd`, going on after a signal; false at the first
// write refused.
bool WriteAll(int fd, QByteArrayView bytes);

// Puts the file `path` on the disk; false when it could not (or cannot be
// opened).
bool SyncFile(const QByteArray& path);

// Puts the folder holding `path` on the disk, so that a file renamed into it
// is still there after a power cut; false when it could not.
bool SyncFolderOf(const QByteArray& path);

} // namespace mirla
