// Shared helpers of the common-services tests: a temporary folder per test,
// file helpers, and a fixture that resets the program-wide state.
#pragma once

#include "common/language.h"
#include "common/log.h"
#include "common/numbers.h"
#include "common/settings.h"
#include "common/settingsio.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace mirla::testing {

inline QByteArray readAll(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

inline void writeAll(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

// A fresh program folder (also the current directory), registry file and
// settings; language libraries from an empty folder unless a test says else.
class ProgramFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        folder = dir.path() + QLatin1Char('/');
        oldCwd = QDir::currentPath();
        QDir::setCurrent(dir.path());
        Settings() = ProgramSettings{};
        Settings().ProgramFolder = folder;
        Settings().SettingsFile = folder + QStringLiteral("Mirla.ini");
        registryFile = folder + QStringLiteral("Mirla.reg");
        modRegSet::SetStorePath(registryFile);
        QDir(dir.path()).mkdir(QStringLiteral("nolibs"));
        modLanguage::SetLibraryFolder(folder + QStringLiteral("nolibs"));
        modLanguage::SetCurrentLanguage(0);
        Num_module::LastUsedClear();
        Log_Modul::SetEnabled(false);
    }
    void TearDown() override
    {
        QDir::setCurrent(oldCwd);
        modRegSet::SetStorePath({});
        modLanguage::Unbind();
        Log_Modul::SetEnabled(false);
        Settings() = ProgramSettings{};
    }
    QString ini() const { return Settings().SettingsFile; }

    QTemporaryDir dir;
    QString folder;
    QString registryFile;
    QString oldCwd;
};

} // namespace mirla::testing
