// A temporary program folder for a test: while entered it is the current
// directory and the program's folder (Settings().ProgramFolder, with
// Settings().SettingsFile "Mirla.ini" in it); and the file helpers the tests
// use on it.
// Thread: the test's thread.
#pragma once

#include "common/language.h"
#include "common/log.h"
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

// What the parts of the program find around them at start, for a test in
// `folder`: the registry file inside it ("reg/Mirla.reg"), the debug log
// written, and the built text library in language 7 (its texts are left
// empty when the library cannot be loaded). Tests are built knowing where the
// built libraries are (MIRLA_BIN_DIR).
#ifdef MIRLA_BIN_DIR
inline void setUpProgramBasics(const QString& folder)
{
    qputenv("MIRLA_REGISTRY", (folder + QStringLiteral("reg/Mirla.reg")).toUtf8());
    Log_Modul::SetEnabled(true);
    modLanguage::SetLibraryFolder(QStringLiteral(MIRLA_BIN_DIR));
    try {
        modLanguage::SetLanguage(7);
    } catch (...) { }
}
#endif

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
