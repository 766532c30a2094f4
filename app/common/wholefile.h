// A file the program writes whole for the user (an export to a file the user
// named). The bytes go to a new file beside the target, which takes the
// target's place only once every byte is on disk (written, synced and
// closed without an error): a full disk, a write refused or a program that
// ends half-way leaves the file the user had as it was, and nothing
// half-written under its name.
//
// A target that exists and is neither a regular file nor a folder (a device
// such as /dev/full, a pipe) cannot be replaced; it is written directly, and
// every write to it is still checked. It is opened and written without
// waiting: a pipe nobody reads fails at once instead of holding the caller.
//
// Thread: any, one object per thread.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

namespace mirla {

class WholeFile {
public:
    explicit WholeFile(const QString& path);
    ~WholeFile();
    WholeFile(const WholeFile&) = delete;
    WholeFile& operator=(const WholeFile&) = delete;

    // Prepares the write; false when the file cannot be created (no such
    // folder, no right, a folder of that name, a pipe nobody reads).
    bool open();
    // Hands bytes on; false once any write failed (later writes are not tried).
    bool write(QByteArrayView bytes);
    // Puts the written bytes in the target's place; true only when every
    // byte written reached it. A failed commit leaves the target untouched
    // (written directly: holding what reached it) and no file beside it.
    bool commit();
    // Drops what was written; the target stays as it was.
    void cancel();

private:
    QByteArray target_; // the file the user named, a link to a file followed
    QByteArray temp_;   // the new file beside it while it is written
    int fd_ = -1;
    bool direct_ = false;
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
