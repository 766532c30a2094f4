/*
 * Opens files only when they are regular. The descriptor comes from files::OpenRegular, and a
 * QFile then takes it over. Reading, appending and copying all go through openRegular, so each of
 * them applies the same check. The copy writes only to a new file. If it does not finish, it
 * removes what it wrote.
 */
#include "common/appendfile.h"

#include "regularfile.h"

#include <QFile>

#include <fcntl.h>
#include <unistd.h>

namespace mirla {
namespace {

bool openRegular(QFile& file, const QString& path, int flags, QIODevice::OpenMode mode)
{
    const int fd = files::OpenRegular(QFile::encodeName(path).constData(), flags);
    if (fd < 0)
        return false;
    // On success the QFile owns the descriptor and closes it. On failure nothing owns it, so it is
    // closed here.
    if (!file.open(fd, mode, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return false;
    }
    return true;
}

} // namespace

bool OpenForAppend(QFile& file, const QString& path)
{
    return openRegular(file, path, O_WRONLY | O_APPEND | O_CREAT, QIODevice::WriteOnly | QIODevice::Append);
}

bool OpenForReading(QFile& file, const QString& path) { return openRegular(file, path, O_RDONLY, QIODevice::ReadOnly); }

bool CopyRegularFile(const QString& from, const QString& to)
{
    QFile in;
    if (!OpenForReading(in, from))
        return false;
    QFile out;
    // O_EXCL makes an existing target fail before anything is written. Because that failure
    // returns early, the existing file is not removed.
    if (!openRegular(out, to, O_WRONLY | O_CREAT | O_EXCL, QIODevice::WriteOnly))
        return false;
    bool ok = true;
    for (;;) {
        const QByteArray block = in.read(1 << 20);
        // An empty read means either the end of the file or a read error, and error() tells the
        // two apart.
        if (block.isEmpty()) {
            ok = in.error() == QFileDevice::NoError;
            break;
        }
        if (out.write(block) != block.size()) {
            ok = false;
            break;
        }
    }
    out.close();
    // The error is checked after close, so a write that fails while the file is closing still
    // fails the copy.
    ok = ok && out.error() == QFileDevice::NoError;
    if (!ok)
        QFile::remove(to);
    return ok;
}

} // namespace mirla
