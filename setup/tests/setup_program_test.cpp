// The built program: it starts, waits for the user and leaves the registry
// alone until the user completes the area-code page.
#include "setuplogic.h"
#include "setupstrings.h"
#include "test_support.h"

#include <QProcess>
#include <QProcessEnvironment>

using namespace mirla::setup::test;

// Runs the built program as a separate process. It draws offscreen, and the registry path, HOME
// and both XDG folders all point into a temporary folder, so any file it writes would show up
// there.
TEST(SetupProgram, StartsAndWaitsWithoutTouchingTheRegistry)
{
    QTemporaryDir dir;
    const QString reg = dir.filePath(QStringLiteral("Mirla.reg"));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("MIRLA_REGISTRY"), reg);
    env.insert(QStringLiteral("HOME"), dir.path());
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), dir.filePath(QStringLiteral("config")));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), dir.path());

    QProcess p;
    p.setProcessEnvironment(env);
    p.setWorkingDirectory(dir.path());
    // The command line is the /P: form with the temporary path, the same form startSession
    // receives in the wizard test CommandLineChangesNothingVisible.
    p.start(QStringLiteral(MIRLA_BIN_DIR "/mirlainst"), {QStringLiteral("/P:") + dir.path()});
    ASSERT_TRUE(p.waitForStarted(10000));
    // Still running after a second: the window waits for the user.
    EXPECT_FALSE(p.waitForFinished(1000)) << p.readAllStandardError().constData();
    // The process is killed without any page being completed, so neither the registry file nor the
    // config folder may exist afterwards.
    p.kill();
    p.waitForFinished(10000);
    EXPECT_FALSE(QFileInfo::exists(reg));
    EXPECT_FALSE(QFileInfo::exists(dir.filePath(QStringLiteral("config"))));
}

// SETUP_BUILT_LANGUAGES is a comma-separated list of library codes. Index i of kKnownLanguages
// must be offered exactly when its libraryCode is in that list, so both a missing entry and an
// extra entry fail.
TEST(SetupProgram, OffersEveryLanguageLibraryTheBuildDelivers)
{
    const QStringList built = QStringLiteral(SETUP_BUILT_LANGUAGES).split(QLatin1Char(','), Qt::SkipEmptyParts);
    ASSERT_FALSE(built.isEmpty()) << "no language library in this build";
    const QList<mirla::setup::LanguageEntry> entries = mirla::setup::installedLanguages(QStringLiteral(MIRLA_BIN_DIR));
    QList<int> offered;
    for (const auto& e : entries)
        offered << e.index;
    for (size_t i = 0; i < mirla::setup::kKnownLanguages.size(); ++i) {
        const auto& lang = mirla::setup::kKnownLanguages[i];
        EXPECT_EQ(offered.contains(static_cast<int>(i)), built.contains(QLatin1String(lang.libraryCode)))
            << lang.libraryCode;
    }
}
