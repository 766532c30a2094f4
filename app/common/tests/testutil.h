// Shared helpers of the common-services tests: a temporary folder per test,
// file helpers, and a fixture that resets the program-wide state.
#pragma once

#include "common/language.h"
#include "common/log.h"
#include "common/numbers.h"
#include "common/settings.h"
#include "common/settingsio.h"
#include "common/testing/programfolder.h"

#include <QByteArray>
#include <QDir>

#include <gtest/gtest.h>

namespace mirla::testing {

inline QByteArray readAll(const QString& path) { return readFileBytes(path); }

inline void writeAll(const QString& path, const QByteArray& bytes)
{
    ASSERT_TRUE(writeFileBytes(path, bytes)) << path.toStdString();
}

// A fresh program folder (also the current directory), registry file and
// settings; language libraries from an empty folder unless a test says else.
class ProgramFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        Settings() = ProgramSettings{};
        ASSERT_TRUE(program.enter());
        folder = program.folder();
        registryFile = folder + QStringLiteral("Mirla.reg");
        modRegSet::SetStorePath(registryFile);
        QDir(folder).mkdir(QStringLiteral("nolibs"));
        modLanguage::SetLibraryFolder(folder + QStringLiteral("nolibs"));
        modLanguage::SetCurrentLanguage(0);
        Num_module::LastUsedClear();
        Log_Modul::SetEnabled(false);
    }
    void TearDown() override
    {
        program.leave();
        modRegSet::SetStorePath({});
        modLanguage::Unbind();
        Log_Modul::SetEnabled(false);
        Settings() = ProgramSettings{};
    }
    QString ini() const { return Settings().SettingsFile; }

    TempProgramFolder program;
    QString folder;
    QString registryFile;
};

} // namespace mirla::testing
