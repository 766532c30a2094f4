// A file the program writes whole for the user (an export to a file the user
// named). The bytes go to a new file beside the target, which takes the
// target's place only once every byte is on disk: a full disk, a write
// refused or a program that ends half-way leaves the file the user had as it
// was, and nothing half-written under its name.
//
// A target that exists and is not a regular file (a device such as
// /dev/full, a pipe) cannot be replaced; it is written directly, and every
// write to it is still checked.
//
// Thread: any, one object per thread.
#pragma once

#include <QByteArrayView>
#include <QFile>
#include <QSaveFile>
#include <QString>

namespace mirla {

class WholeFile {
public:
    explicit WholeFile(const QString& path);
    WholeFile(const WholeFile&) = delete;
    WholeFile& operator=(const WholeFile&) = delete;

    // Prepares the write; false when the file cannot be created (no such
    // folder, no right, a folder of that name).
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
    QSaveFile save_;
    QFile direct_;
    bool useDirect_ = false;
    bool failed_ = false;
};

} // namespace mirla
