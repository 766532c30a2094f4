// Text, path, file and process routines with Linux paths.
#include "testutil.h"

#include "common/paths.h"

#include <QElapsedTimer>
#include <QRegularExpression>
#include <QSet>
#include <QThread>

#include <fcntl.h>
#include <unistd.h>

#include <csignal>
#include <mutex>

using namespace mirla::testing;

namespace {

class PathsTest : public ProgramFixture { };

TEST(PathRoutines, BackslashFileNameDirectory)
{
    // AddBackslash appends '/' only when the text does not already end in one. Blanks after a name
    // are dropped before the slash is added, so "/data  " gives "/data/". Blanks after an existing
    // slash stay, so "/data/  " is left as it is. An empty path becomes "/".
    const std::pair<const char*, const char*> add[] = {
        {"/data", "/data/"}, {"/data/", "/data/"}, {"/data  ", "/data/"}, {"/data/  ", "/data/  "}, {"", "/"}};
    for (auto [in, out] : add) {
        QString p = QString::fromLatin1(in);
        basCommon::AddBackslash(p);
        EXPECT_EQ(p, QString::fromLatin1(out)) << in;
    }
    // A bare name has an empty directory. A directory keeps its trailing slash, so "/x/y/a.wav"
    // splits into "/x/y/" and "a.wav".
    EXPECT_EQ(basCommon::GetFileName("a.wav"), QStringLiteral("a.wav"));
    EXPECT_EQ(basCommon::GetDirectory("a.wav"), QString());
    EXPECT_EQ(basCommon::GetFileName("/x/y/a.wav"), QStringLiteral("a.wav"));
    EXPECT_EQ(basCommon::GetDirectory("/x/y/a.wav"), QStringLiteral("/x/y/"));
    // StripNull keeps only what comes before the first NUL character.
    EXPECT_EQ(basCommon::StripNull(QStringLiteral("ab") + QChar(0) + "c"), QStringLiteral("ab"));
    EXPECT_EQ(basCommon::StripNull("abc"), QStringLiteral("abc"));
}

TEST(PathRoutines, IniTextsAreCutAtNulThenTo254)
{
    // CutIniText cuts at a NUL first and then to 254 characters. For example, 260 'p' followed by
    // a NUL and "x" loses the tail at the NUL, leaving 260 characters. The length limit then
    // brings that down to 254.
    const QString longText(300, QLatin1Char('p'));
    EXPECT_EQ(basCommon::CutIniText(longText), QString(254, QLatin1Char('p')));
    EXPECT_EQ(basCommon::CutIniText(QString(254, QLatin1Char('p'))), QString(254, QLatin1Char('p')));
    EXPECT_EQ(basCommon::CutIniText(QStringLiteral("ab") + QChar(0) + longText), QStringLiteral("ab"));
    EXPECT_EQ(basCommon::CutIniText(longText.left(260) + QChar(0) + "x"), QString(254, QLatin1Char('p')));
    EXPECT_EQ(basCommon::CutIniText(QString()), QString());
}

TEST(PathRoutines, TempProgramFolderIsCurrentUntilLeft)
{
    Settings() = ProgramSettings{};
    const QString before = QDir::currentPath();
    {
        // enter() makes the folder current and points the settings at it, with "Mirla.ini" as the
        // settings file. leave() restores the directory that was current before.
        TempProgramFolder program;
        ASSERT_TRUE(program.enter());
        EXPECT_TRUE(program.folder().endsWith(QLatin1Char('/')));
        // The comparison goes through canonicalPath, so a folder reached over a symbolic link
        // still matches currentPath().
        EXPECT_EQ(QDir::currentPath(), QDir(program.folder()).canonicalPath());
        EXPECT_EQ(Settings().ProgramFolder, program.folder());
        EXPECT_EQ(Settings().SettingsFile, program.folder() + QStringLiteral("Mirla.ini"));
        ASSERT_TRUE(writeFileBytes(program.folder() + QStringLiteral("f.txt"), "abc"));
        // This read uses a relative name, so it only succeeds while the program folder is current.
        EXPECT_EQ(readFileBytes(QStringLiteral("f.txt")), QByteArray("abc"));
        program.leave();
        EXPECT_EQ(QDir::currentPath(), before);
    }
    // A missing folder gives an empty array on read and false on write.
    EXPECT_EQ(readFileBytes(QStringLiteral("/nonexistent-folder/f.txt")), QByteArray());
    EXPECT_FALSE(writeFileBytes(QStringLiteral("/nonexistent-folder/f.txt"), "x"));
    Settings() = ProgramSettings{};
}

TEST(PathRoutines, StringToBytes)
{
    // The buffer is pre-filled with 'x' so the test can see how many bytes were written. 'ä'
    // becomes the single byte 0xE4, and a NUL follows "b". The fourth byte stays 'x'. With a
    // two-byte buffer, "abc" fills it with "ab" and writes no terminator.
    char buf[4] = {'x', 'x', 'x', 'x'};
    basCommon::StringToBytes(QStringLiteral("\u00e4b"), buf, sizeof buf);
    EXPECT_EQ(QByteArray(buf, 4),
              QByteArray("\xe4"
                         "b\0x",
                         4));
    char small[2] = {'x', 'x'};
    basCommon::StringToBytes(QStringLiteral("abc"), small, sizeof small);
    EXPECT_EQ(QByteArray(small, 2), QByteArray("ab"));
}

TEST(PathRoutines, AbsoluteAndRelative)
{
    // Each case gives a path and a base, with the expected absolute and relative results. "../"
    // above the root stops at "/", so "../../a.wav" on "/prog/" gives "/a.wav". Prefixes are
    // compared case-sensitively, so "/PROG" is not under "/prog". A relative base leaves the path
    // unchanged. "C:\x.wav" counts as a relative name here.
    struct Case {
        const char* path;
        const char* base;
        const char* absolute;
        const char* relative;
    } cases[] = {
        {"a.wav", "/prog/mirla/sound/", "/prog/mirla/sound/a.wav", "a.wav"},
        {"../../a.wav", "/prog/", "/a.wav", "../../a.wav"},
        {"../other/b.wav", "/prog/mirla/", "/prog/other/b.wav", "../other/b.wav"},
        {"/prog/mirla/sound/a.wav", "/prog/mirla/", "/prog/mirla/sound/a.wav", "sound/a.wav"},
        {"/prog/mirla/a.wav", "/prog/mirla/", "/prog/mirla/a.wav", "a.wav"},
        {"/other/b.wav", "/prog/mirla/", "/other/b.wav", "../../other/b.wav"},
        {"/PROG/mirla/a.wav", "/prog/mirla/", "/PROG/mirla/a.wav", "../../PROG/mirla/a.wav"},
        {"a.wav", "relative/", "a.wav", "a.wav"},
        {"C:\\x.wav", "/prog/", "/prog/C:\\x.wav", "C:\\x.wav"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(modPathModify::MakeAbsolutePath(c.path, c.base), QString::fromLatin1(c.absolute)) << c.path;
        EXPECT_EQ(modPathModify::MakeRelativePath(c.path, c.base), QString::fromLatin1(c.relative)) << c.path;
    }
    // Only a leading slash makes a full path. "a:b" is not one.
    EXPECT_TRUE(modPathModify::IsFullPath("/a"));
    EXPECT_FALSE(modPathModify::IsFullPath("a:b"));
}

TEST_F(PathsTest, FileExists)
{
    // FileExists accepts regular files, even when given with a trailing slash. It rejects
    // directories, dot-files and missing names. A wildcard counts when any file matches it, and an
    // empty name is false.
    writeAll(folder + "a.wav", "x");
    writeAll(folder + ".hidden", "x");
    QDir(folder).mkdir("sub");
    EXPECT_TRUE(basCommon::FileExists(folder + "a.wav"));
    EXPECT_TRUE(basCommon::FileExists(folder + "a.wav/"));
    EXPECT_FALSE(basCommon::FileExists(folder + "sub"));
    EXPECT_FALSE(basCommon::FileExists(folder + "sub/"));
    EXPECT_FALSE(basCommon::FileExists(folder + ".hidden"));
    EXPECT_FALSE(basCommon::FileExists(folder + "b.wav"));
    EXPECT_TRUE(basCommon::FileExists(folder + "*.wav"));
    EXPECT_FALSE(basCommon::FileExists(folder + "*.txt"));
    EXPECT_FALSE(basCommon::FileExists(QString()));
    // The fixture's folder is expected to be the current directory; otherwise this relative lookup
    // fails.
    EXPECT_TRUE(basCommon::FileExists("a.wav")); // relative to the current directory
}

TEST_F(PathsTest, CreateDirectoryLogsFailures)
{
    // A successful create writes nothing to debug.txt. Creating an existing directory fails and
    // logs a tab-prefixed, CRLF-ended line. "a/b" fails because its parent is missing, and "a" is
    // not created along the way.
    Log_Modul::SetEnabled(true);
    Zadad30::CreateDirectory(folder + "new");
    EXPECT_TRUE(QFileInfo(folder + "new").isDir());
    EXPECT_FALSE(QFile::exists(folder + "debug.txt"));
    Zadad30::CreateDirectory(folder + "new");
    Zadad30::CreateDirectory(folder + "a/b");
    const QByteArray log = readAll(folder + "debug.txt");
    EXPECT_TRUE(log.contains("\tCreate Dir " + QFile::encodeName(folder) + "new ERROR!! \r\n"));
    EXPECT_TRUE(log.contains("a/b ERROR!! "));
    EXPECT_FALSE(QFileInfo(folder + "a").exists());
}

TEST_F(PathsTest, UniqueFileNames)
{
    // The extension may be given with or without a dot, and an empty extension adds no dot. With
    // "Konfig.txt" and "Konfig1.txt" present, the next free number is 2. A last argument of -1
    // stamps six two-digit date and time fields into the name.
    EXPECT_EQ(modPathModify::MakeUniqueFileName("Konfig", "txt", folder, 0), folder + "Konfig.txt");
    writeAll(folder + "Konfig.txt", "");
    writeAll(folder + "Konfig1.txt", "");
    EXPECT_EQ(modPathModify::MakeUniqueFileName("Konfig", ".txt", folder, 0), folder + "Konfig2.txt");
    EXPECT_EQ(modPathModify::MakeUniqueFileName("Konfig", "", folder, 0), folder + "Konfig");
    const QString dated = modPathModify::MakeUniqueFileName("Msg", "wav", folder, -1);
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^Msg\\d\\d_\\d\\d_\\d\\d \\d\\d_\\d\\d_\\d\\d\\.wav$"))
                    .match(basCommon::GetFileName(dated))
                    .hasMatch())
        << dated.toStdString();
    EXPECT_TRUE(dated.startsWith(folder));
}

TEST_F(PathsTest, UniqueFileNamesFromSeveralThreadsDiffer)
{
    // 4 threads each ask 25 times without creating any file, so the 100 names can only differ if
    // the routine itself keeps them apart. The mutex guards only the QSet, not the call.
    QSet<QString> names;
    std::mutex lock;
    QList<QThread*> threads;
    for (int t = 0; t < 4; ++t)
        threads << QThread::create([&] {
            for (int i = 0; i < 25; ++i) {
                const QString n = modPathModify::MakeUniqueFileName("Msg", "wav", folder, 0);
                std::lock_guard guard(lock);
                names.insert(n);
            }
        });
    // All threads are created before any starts, so their calls overlap.
    for (auto* th : threads)
        th->start();
    for (auto* th : threads) {
        // Each thread is waited for before deletion, because destroying a running QThread aborts
        // the program.
        th->wait();
        delete th;
    }
    EXPECT_EQ(names.size(), 100);
}

TEST_F(PathsTest, RunAndWaitUsesNoShell)
{
    // The argument reaches the program as one word, with no expansion.
    EXPECT_TRUE(basCommon::RunAndWait(QStringLiteral("/usr/bin/touch \"") + folder + "a b;$(x)\""));
    // A file name with a blank, ';' and "$(x)" appears intact, so the quoted word reached touch
    // without shell expansion.
    EXPECT_TRUE(QFile::exists(folder + "a b;$(x)"));
    // A missing program and an empty command both return false.
    EXPECT_FALSE(basCommon::RunAndWait(QStringLiteral("/nonexistent/program arg")));
    EXPECT_FALSE(basCommon::RunAndWait(QString()));
    // SplitCommandLine collapses repeated blanks and groups quoted text into one word. A backslash
    // keeps a blank inside a word, and "" yields an empty word.
    EXPECT_EQ(basCommon::SplitCommandLine(QStringLiteral("a  \"b c\" d\\ e \"\"")),
              QStringList({"a", "b c", "d e", ""}));
}

// A helper program that does not end keeps start-up waiting only for the
// bound; a quick one is waited for to its end.
TEST_F(PathsTest, RunAndWaitGivesUpAtItsBound)
{
    // sleep 60 under a 300 ms bound still returns true, so a program that started counts as
    // success even when the wait ends first. The 30 s limit on elapsed time only allows for slow
    // machines.
    QElapsedTimer t;
    t.start();
    EXPECT_TRUE(basCommon::RunAndWait(QStringLiteral("/bin/sleep"), {QStringLiteral("60")}, 300));
    EXPECT_LT(t.elapsed(), 30000);
    // The file exists right after return, so a program that finishes within the bound is waited
    // for to its end.
    EXPECT_TRUE(basCommon::RunAndWait(QStringLiteral("/usr/bin/touch"), {folder + QStringLiteral("done")}, 30000));
    EXPECT_TRUE(QFile::exists(folder + QStringLiteral("done")));
    EXPECT_FALSE(basCommon::RunAndWait(QStringLiteral("/nonexistent/program"), {}, 300));
}

// A program started detached runs without a shell; one that cannot be
// started says why.
TEST_F(PathsTest, StartDetachedReportsWhatCannotStart)
{
    // A non-empty message signals failure: an absolute path that is missing, a name not found on
    // the search path, or a directory given as the program.
    EXPECT_FALSE(basCommon::StartDetached(QStringLiteral("/nonexistent/program"), {}).isEmpty());
    EXPECT_FALSE(basCommon::StartDetached(QStringLiteral("no-such-program-anywhere"), {}).isEmpty());
    EXPECT_FALSE(basCommon::StartDetached(QStringLiteral("/"), {}).isEmpty());
    // An empty result means success. The bare name "touch" is found through the search path.
    EXPECT_EQ(basCommon::StartDetached(QStringLiteral("touch"), {folder + QStringLiteral("a b;$(x)")}), QString());
    QElapsedTimer t;
    t.start();
    // A detached run is not waited for, so the test polls for up to 10 s.
    while (!QFile::exists(folder + QStringLiteral("a b;$(x)")) && t.elapsed() < 10000)
        QThread::msleep(20);
    EXPECT_TRUE(QFile::exists(folder + QStringLiteral("a b;$(x)")));
}

// Both ways of starting a program leave it nothing of this one: a descriptor
// without close-on-exec and an ignored signal stay behind.
TEST_F(PathsTest, StartedProgramsInheritNoDescriptorAndNoIgnoredSignal)
{
    // Numbers far from those a shell takes for itself.
    int pipeEnds[2];
    // The pipe ends are duplicated to descriptors 200 or higher with F_DUPFD, which leaves
    // close-on-exec unset, and the originals are closed.
    ASSERT_EQ(::pipe(pipeEnds), 0);
    const int leak[2] = {::fcntl(pipeEnds[0], F_DUPFD, 200), ::fcntl(pipeEnds[1], F_DUPFD, 200)};
    ::close(pipeEnds[0]);
    ::close(pipeEnds[1]);
    ASSERT_GE(leak[0], 200);
    ASSERT_GE(leak[1], 200);
    // An ignored disposition survives exec, so SIGXFSZ stays ignored here unless the starting code
    // resets it in the child.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    // $$ is the shell's own process ID, so the script records the descriptors and ignored-signal
    // mask of the started shell itself.
    const QString script = QStringLiteral("ls /proc/$$/fd > %1.fd; grep -E '^SigIgn' /proc/$$/status > %1.sig");
    const QString waited = folder + QStringLiteral("waited"), detached = folder + QStringLiteral("detached");
    EXPECT_TRUE(basCommon::RunAndWait(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), script.arg(waited)}, 10000));
    EXPECT_EQ(basCommon::StartDetached(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), script.arg(detached)}),
              QString());
    // The handler is restored and the descriptors closed only after both programs have started, so
    // both see the same state.
    std::signal(SIGXFSZ, oldHandler);
    ::close(leak[0]);
    ::close(leak[1]);
    for (const QString& run : {waited, detached}) {
        SCOPED_TRACE(run.toStdString());
        QElapsedTimer t;
        t.start();
        // The .sig file is written last, so once it is non-empty the .fd file is complete.
        while (!QFile(run + QStringLiteral(".sig")).size() && t.elapsed() < 10000)
            QThread::msleep(20);
        QFile fds(run + QStringLiteral(".fd")), sig(run + QStringLiteral(".sig"));
        ASSERT_TRUE(fds.open(QIODevice::ReadOnly));
        ASSERT_TRUE(sig.open(QIODevice::ReadOnly));
        const QList<QByteArray> held = fds.readAll().split('\n');
        EXPECT_FALSE(held.contains(QByteArray::number(leak[0]))) << leak[0];
        EXPECT_FALSE(held.contains(QByteArray::number(leak[1]))) << leak[1];
        // An all-zero SigIgn mask means the child ignores no signal at all.
        EXPECT_EQ(sig.readAll().trimmed(), QByteArray("SigIgn:\t0000000000000000"));
    }
}

TEST(SystemRoutines, LanguageFromLocale)
{
    // Only the language part before '_', '.' or '@' decides the ID. "nb", "nn" and "no" share 20.
    // "C", "POSIX", languages without an entry such as "es", and the empty string give 0.
    const std::pair<const char*, int> cases[] = {
        {"de_DE.UTF-8", 7}, {"en_GB", 9},        {"fi_FI", 11}, {"fr_CH.UTF-8", 12}, {"it", 16},
        {"nl_BE@euro", 19}, {"nb_NO.UTF-8", 20}, {"nn_NO", 20}, {"no", 20},          {"C", 0},
        {"POSIX", 0},       {"es_ES", 0},        {"", 0}};
    for (auto [locale, id] : cases)
        EXPECT_EQ(basCommon::LanguageIdFromLocale(locale), id) << locale;
    EXPECT_EQ(basCommon::GetPlatformId(), 2);
}

} // namespace
