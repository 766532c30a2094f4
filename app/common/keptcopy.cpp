#include "keptcopy.h"

#include "appendfile.h"
#include "wholefile.h"

#include <QFile>
#include <QFileInfo>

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

} // namespace mirla
