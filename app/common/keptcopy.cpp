#include "keptcopy.h"

#include "appendfile.h"
#include "regularfile.h"
#include "wholefile.h"

#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace mirla {

bool SameBytes(const QString& a, const QString& b)
{
    QFile fa, fb;
    if (!OpenForReading(fa, a) || !OpenForReading(fb, b) || fa.size() != fb.size())
        return false;
    // A read that fails gives an empty block on both sides alike: only
    // blocks read without an error count as the same.
    while (!fa.atEnd())
        if (fa.read(1 << 20) != fb.read(1 << 20) || fa.error() != QFileDevice::NoError ||
            fb.error() != QFileDevice::NoError)
            return false;
    return true;
}

Kept KeepCopy(const QString& file, QString& copy)
{
    for (int n = 1; n <= 99; ++n) {
        copy = file + QStringLiteral(".damaged") + (n == 1 ? QString() : QStringLiteral(".") + QString::number(n));
        if (!QFileInfo::exists(copy) && !QFileInfo(copy).isSymLink()) {
            const QByteArray name = QFile::encodeName(copy);
            if (CopyRegularFile(file, copy) && SameBytes(file, copy) && SyncFile(name) && SyncFolderOf(name))
                return Kept::Copied;
            QFile::remove(copy);
            return Kept::Failed;
        }
        if (SameBytes(file, copy))
            return Kept::Before;
    }
    return Kept::Failed;
}

TableHead ReadTableHead(int fd)
{
    TableHead head;
    if (fd < 0)
        return head;
    unsigned char b[12];
    struct stat st;
    const bool read = ::fstat(fd, &st) == 0 && ::pread(fd, b, sizeof b, 0) == static_cast<ssize_t>(sizeof b);
    head.state = read ? TableHead::State::Read : TableHead::State::Unreadable;
    if (!read)
        return head;
    head.size = st.st_size;
    head.count = qint64(b[4]) | (qint64(b[5]) << 8) | (qint64(b[6]) << 16) | (qint64(b[7]) << 24);
    head.header = qint64(b[8]) | (qint64(b[9]) << 8);
    head.record = qint64(b[10]) | (qint64(b[11]) << 8);
    return head;
}

TableHead ReadTableHead(const QString& table)
{
    const int fd = files::OpenRegular(QFile::encodeName(table).constData(), O_RDONLY | O_NONBLOCK);
    const TableHead head = ReadTableHead(fd);
    if (fd >= 0)
        ::close(fd);
    return head;
}

void WaitWhileWritten(const QString& table, int stillMs)
{
    // Whole: the header and every record it counts are there (or there is
    // nothing to wait for).
    const TableHead head = ReadTableHead(table);
    if (head.state == TableHead::State::NoFile ||
        (head.state == TableHead::State::Read && head.size >= head.header + head.count * head.record))
        return;
    (void)files::WaitUntilStill(QFile::encodeName(table).constData(), stillMs, 2000);
}

} // namespace mirla
