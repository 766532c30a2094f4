// The debug log: the switch, the line format and failures it swallows.
#include "testutil.h"

#include "testing/asuser.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QThread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <future>

using namespace mirla::testing;

namespace {

class LogTest : public ProgramFixture { };

TEST_F(LogTest, NothingWhileSwitchedOff)
{
    Log_Modul::WriteLog(QStringLiteral("debug.txt"), QStringLiteral("x"));
    EXPECT_FALSE(QFile::exists(folder + "debug.txt"));
}

TEST_F(LogTest, SwitchFollowsErrorLogSetting)
{
    struct Case {
        const char* ini;
        bool on;
    } cases[] = {{"", false},
                 {"[Setup]\r\nErrorLog=0\r\n", false},
                 {"[Setup]\r\nErrorLog=1\r\n", true},
                 {"[Setup]\r\nErrorLog=2\r\n", true}};
    for (const auto& c : cases) {
        QFile::remove(ini());
        if (*c.ini)
            writeAll(ini(), c.ini);
        Zadad30::SettingsLoad();
        EXPECT_EQ(Log_Modul::Enabled(), c.on) << c.ini;
    }
}

TEST_F(LogTest, LineHasStampTabTextCrLfAndTextIsUnchanged)
{
    Log_Modul::SetEnabled(true);
    Log_Modul::WriteLog(QStringLiteral("debug.txt"), QStringLiteral("a\tb\r\nc \u00e4"));
    const QByteArray content = readAll(folder + "debug.txt");
    const qsizetype tab = content.indexOf('\t');
    ASSERT_GT(tab, 0);
    EXPECT_EQ(content.mid(tab + 1), QByteArray("a\tb\r\nc \xe4\r\n"));
    // A second call appends.
    Log_Modul::WriteLog(QStringLiteral("debug.txt"), QStringLiteral("z"));
    EXPECT_TRUE(readAll(folder + "debug.txt").endsWith("\tz\r\n"));
}

TEST_F(LogTest, MidnightShowsTheDateAlone)
{
    const QDateTime midnight(QDate(2026, 12, 13), QTime(0, 0));
    const QDateTime later(QDate(2026, 12, 13), QTime(14, 3, 5));
    EXPECT_FALSE(Log_Modul::FormatTimestamp(midnight).contains(QLatin1Char(':')));
    EXPECT_TRUE(Log_Modul::FormatTimestamp(later).contains(QStringLiteral("14")));
    EXPECT_TRUE(Log_Modul::FormatTimestamp(later).startsWith(Log_Modul::FormatTimestamp(midnight) + QLatin1Char(' ')));
}

// A log the disk refuses (its folder missing, a file its owner made
// read-only) costs the caller nothing: the line is dropped, nothing is made
// or changed, and the next line to a writable log is written. Written by an
// ordinary user, since root passes every permission check.
TEST_F(LogTest, UnwritableTargetsAreSwallowed)
{
    Log_Modul::SetEnabled(true);
    const QString readOnly = folder + "ro.txt";
    writeAll(readOnly, "old");
    for (const QString& p : {folder, readOnly})
        ASSERT_TRUE(giveToUser(QFile::encodeName(p).toStdString()));
    const QByteArray file = QFile::encodeName(readOnly);
    ASSERT_EQ(::chmod(file.constData(), 0444), 0);
    const auto returned = runAsUser([&] {
        Log_Modul::WriteLog(folder + "missing/folder/debug.txt", QStringLiteral("x"));
        Log_Modul::WriteLog(readOnly, QStringLiteral("x"));
        Log_Modul::WriteLog(folder + "debug.txt", QStringLiteral("after"));
        return true;
    });
    ASSERT_TRUE(returned.has_value()) << "could not run as an ordinary user, or the log failed its caller";
    EXPECT_EQ(readAll(readOnly), QByteArray("old"));
    struct stat st { };
    ASSERT_EQ(::stat(file.constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0444u);
    EXPECT_FALSE(QFileInfo::exists(folder + "missing"));
    EXPECT_TRUE(readAll(folder + "debug.txt").endsWith("\tafter\r\n"));
}

// A log name that is no regular file (a FIFO with or without a reader, a
// folder, a device) never holds the caller: the line is dropped at once and
// nothing reaches such a file.
TEST_F(LogTest, TargetsThatAreNoRegularFilesAreSkippedAtOnce)
{
    Log_Modul::SetEnabled(true);
    const QString fifo = folder + "debug.txt";
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString device = folder + "device.txt";
    ASSERT_TRUE(QFile::link(QStringLiteral("/dev/null"), device));
    QDir(folder).mkdir(QStringLiteral("folder.txt"));
    struct Case {
        QString file;
        bool reader;
    } cases[] = {{fifo, false}, {fifo, true}, {device, false}, {folder + "folder.txt", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file.toStdString() + (c.reader ? " with a reader" : ""));
        const int reader = c.reader ? ::open(QFile::encodeName(c.file).constData(), O_RDONLY | O_NONBLOCK) : -1;
        auto written = std::async(std::launch::async, [&c] { Log_Modul::WriteLog(c.file, QStringLiteral("x")); });
        const bool returned = written.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
        EXPECT_TRUE(returned);
        if (!returned) {
            // Let the blocked writer go, so the test can end.
            const int release = ::open(QFile::encodeName(fifo).constData(), O_RDONLY | O_NONBLOCK);
            written.wait();
            ::close(release);
        }
        if (reader >= 0) {
            char buf[64];
            EXPECT_LE(::read(reader, buf, sizeof buf), 0);
            ::close(reader);
        }
    }
    // A regular file beside them is written as ever.
    Log_Modul::WriteLog(folder + "log.txt", QStringLiteral("kept"));
    EXPECT_TRUE(readAll(folder + "log.txt").endsWith("\tkept\r\n"));
}

TEST_F(LogTest, ConcurrentWritersKeepLinesWhole)
{
    Log_Modul::SetEnabled(true);
    QList<QThread*> threads;
    for (int t = 0; t < 4; ++t)
        threads << QThread::create([t] {
            for (int i = 0; i < 200; ++i)
                Log_Modul::WriteLog(QStringLiteral("debug.txt"), QStringLiteral("thread%1 line%2").arg(t).arg(i));
        });
    for (auto* th : threads)
        th->start();
    for (auto* th : threads) {
        th->wait();
        delete th;
    }
    const QList<QByteArray> lines = readAll(folder + "debug.txt").split('\n');
    EXPECT_EQ(lines.size(), 801); // 800 lines and the empty rest after the last
    for (qsizetype i = 0; i + 1 < lines.size(); ++i)
        EXPECT_TRUE(lines[i].contains("\tthread") && lines[i].endsWith('\r')) << lines[i].constData();
}

} // namespace
