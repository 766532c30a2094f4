// A temporary program folder for a test: while entered it is the current
// directory and the program's folder (Settings().ProgramFolder, with
// Settings().SettingsFile "Mirla.ini" in it); and the file helpers the tests
// use on it.
// Thread: the test's thread.
#pragma once

#include "common/settings.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace mirla::testing {

class TempProgramFolder {
public:
    // Makes the folder current and the program's folder; touches no other
    // setting. False, changing nothing, when the folder could not be made.
    bool enter()
    {
        if (!dir_.isValid())
            return false;
        folder_ = dir_.path() + QLatin1Char('/');
        oldCwd_ = QDir::currentPath();
        QDir::setCurrent(dir_.path());
        Settings().ProgramFolder = folder_;
        Settings().SettingsFile = folder_ + QStringLiteral("Mirla.ini");
        return true;
    }
    // Back to the directory that was current at enter() (nothing when the
    // folder was never entered). The folder goes with the object.
    void leave()
    {
        if (!oldCwd_.isEmpty())
            QDir::setCurrent(oldCwd_);
    }

    // The folder, ending in "/".
    const QString& folder() const { return folder_; }

private:
    QTemporaryDir dir_;
    QString folder_;
    QString oldCwd_;
};

// The file's bytes; empty when it cannot be read.
inline QByteArray readFileBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Replaces the file's content; false when it cannot be opened for writing.
inline bool writeFileBytes(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    f.write(bytes);
    return true;
}

} // namespace mirla::testing
