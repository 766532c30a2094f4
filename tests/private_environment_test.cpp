// Test programs keep to folders of their own: one started the way CTest starts
// it, by a user whose home holds a German registry file and whose locale is
// German, passes as it does for everyone and leaves that home, the user's
// runtime folder and the temporary folder as they were.
#include "registry.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Every file and folder below `folder`, with the hash of each file's bytes.
QMap<QString, QByteArray> contentsOf(const QString& folder)
{
    QMap<QString, QByteArray> found;
    QDirIterator it(folder, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile f(path);
        found[path] = it.fileInfo().isDir() || !f.open(QIODevice::ReadOnly)
            ? QByteArray("folder")
            : QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256);
    }
    return found;
}

TEST(PrivateEnvironment, AGermanUsersFilesAreNeitherReadNorWritten)
{
    QTemporaryDir user;
    ASSERT_TRUE(user.isValid());
    const QString home = user.path() + QStringLiteral("/home");
    const QString runtime = user.path() + QStringLiteral("/run");
    const QString tmp = user.path() + QStringLiteral("/tmp");
    for (const QString& folder : {home, runtime, tmp})
        ASSERT_TRUE(QDir().mkpath(folder));
    QFile::setPermissions(runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    // The user's registry file as the program and the setup wizard write it:
    // German, an installed program elsewhere, an area code.
    using namespace mirla::registry;
    const Store store((home + QStringLiteral("/.config/QUARN/Mirla.reg")).toStdString());
    ASSERT_EQ(store.setValue(Root::LocalMachine, kProductKey, "Language", Value{kDword, {}, 7}), kSuccess);
    ASSERT_EQ(store.setValue(Root::LocalMachine, kProductKey, "Path", Value{kString, "/opt/mirla/mirla", 0}), kSuccess);
    ASSERT_EQ(store.setValue(Root::LocalMachine, kProductKey, "Version", Value{kString, "0.9.0", 0}), kSuccess);
    ASSERT_EQ(store.setValue(Root::LocalMachine, kProductKey, "Vorwahl", Value{kString, "089", 0}), kSuccess);
    const auto before = contentsOf(user.path());

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Started by CTest, not by another test.
    env.remove(QStringLiteral("MIRLA_TEST_FOLDER"));
    env.remove(QStringLiteral("MIRLA_REGISTRY"));
    env.insert(QStringLiteral("HOME"), home);
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/.config"));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), home + QStringLiteral("/.cache"));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
    env.insert(QStringLiteral("TMPDIR"), tmp);
    env.insert(QStringLiteral("LANG"), QStringLiteral("de_DE.UTF-8"));
    env.insert(QStringLiteral("LC_ALL"), QStringLiteral("de_DE.UTF-8"));
    env.insert(QStringLiteral("LANGUAGE"), QStringLiteral("de"));
    QProcess tests;
    tests.setProcessEnvironment(env);
    tests.setProcessChannelMode(QProcess::MergedChannels);
    // The start-up tests read and write the registry and show language texts.
    tests.start(QStringLiteral(MIRLA_LOAD_TEST), {});
    ASSERT_TRUE(tests.waitForFinished(240000));
    const QByteArray output = tests.readAll();
    EXPECT_EQ(tests.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(tests.exitCode(), 0) << output.right(4000).constData();
    EXPECT_EQ(contentsOf(user.path()), before);
}

} // namespace
