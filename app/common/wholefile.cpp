#include "common/wholefile.h"

#include <QFileInfo>

namespace mirla {

WholeFile::WholeFile(const QString& path) : save_(path), direct_(path)
{
    // QFileInfo follows a link: a link to a file is replaced through it.
    const QFileInfo target(path);
    useDirect_ = target.exists() && !target.isFile() && !target.isDir();
}

bool WholeFile::open()
{
    failed_ = false;
    if (useDirect_)
        return direct_.open(QIODevice::WriteOnly);
    return save_.open(QIODevice::WriteOnly);
}

bool WholeFile::write(QByteArrayView bytes)
{
    if (failed_)
        return false;
    QFileDevice& f = useDirect_ ? static_cast<QFileDevice&>(direct_) : save_;
    if (f.write(bytes.data(), bytes.size()) != bytes.size())
        failed_ = true;
    return !failed_;
}

bool WholeFile::commit()
{
    if (useDirect_) {
        // A buffered write fails only when it reaches the device.
        const bool ok = !failed_ && direct_.isOpen() && direct_.flush() && direct_.error() == QFileDevice::NoError;
        direct_.close();
        return ok && direct_.error() == QFileDevice::NoError;
    }
    if (failed_ || !save_.isOpen()) {
        cancel();
        return false;
    }
    return save_.commit();
}

void WholeFile::cancel()
{
    if (useDirect_) {
        direct_.close();
        return;
    }
    if (save_.isOpen()) {
        save_.cancelWriting();
        save_.commit(); // removes the file beside the target
    }
}

} // namespace mirla
