/*
 * Done reads the one-time import mark from the settings file; MoveAside renames an imported file
 * and writes the mark only when the rename fails.
 */
#include "oldimport.h"

#include "inifile.h"
#include "log.h"

#include <QFile>
#include <QFileInfo>

namespace mirla::oldimport {

bool Done(const Mark& mark) { return ini::readInt(mark.settingsFile, mark.section, mark.key, 0) == 1; }

bool MoveAside(const QString& path, const Mark& mark, const QString& logPrefix)
{
    const QString oldName = path + QStringLiteral(".old");
    const QFileInfo old(oldName);
    // QFile::rename does not replace an existing target, so an old ".old" file is removed first.
    if (old.isFile() || old.isSymLink())
        QFile::remove(oldName);
    if (QFile::rename(path, oldName))
        return true;
    Log_Modul::WriteLog(QStringLiteral("debug.txt"),
                        logPrefix + QStringLiteral("cannot rename ") + path + QStringLiteral(" to ") + oldName);
    ini::writeInt(mark.settingsFile, mark.section, mark.key, 1);
    return false;
}

} // namespace mirla::oldimport
