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
// it. While the pipe is full it waits; it gives up once the reader took
// nothing for the reader wait (kStallMs): what counts is what leaves the
// pipe (its unread bytes falling), not room a write could fill.
//
// On the user-interface thread that wait delivers every event, the user's
// input included, so the windows stay usable and calls are offered, answered
// and logged meanwhile. After a second it shows a progress box (through the
// prompt interface) that names the file and what the reader took so far; its
// Cancel, Escape or close box ends the export as cancelled (cancelled()).
// The program's end (EndRunningWaits) ends it as a failure. The caller's own
// data are never read during the wait, but its window may be closed: a
// caller whose window goes on close keeps it alive until commit returned.
//
// Thread: any, one object per thread.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

namespace mirla {

class WholeFile {
public:
    // How long the reader of a pipe (or a device) may take nothing before
    // the export gives up. The user can cancel sooner in the wait's box.
    static constexpr int kStallMs = 60000;
    // How long a wait runs before its box shows.
    static constexpr int kBoxAfterMs = 1000;
    // Another reader wait than kStallMs (0: kStallMs again), for tests that
    // need an idle reader to be given up on quickly.
    static void SetStallMsForTesting(int ms);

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
    // byte written reached it and the folder holding it is on the disk too.
    // A failed commit leaves the target untouched (written directly: holding
    // what reached it; the folder not synced: replaced, but perhaps not
    // after a power cut) and no file beside it.
    bool commit();
    // True when the last commit ended because the user cancelled its wait:
    // a failure, but one the user needs no box about.
    bool cancelled() const { return cancelled_; }
    // Drops what was written; the target stays as it was.
    void cancel();

private:
    // Writes the kept bytes to the target written directly, waiting while
    // it is full (see above); true when every byte was handed on.
    bool handOn();

    QByteArray target_; // the file the user named, a link to a file followed
    QByteArray kept_;   // what goes to a target written directly, at commit
    QByteArray temp_;   // the new file beside it while it is written
    int fd_ = -1;
    bool direct_ = false;
    bool pipe_ = false; // written directly, and a pipe: its unread bytes can be counted
    bool failed_ = false;
    bool cancelled_ = false;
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
