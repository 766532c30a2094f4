// The whole program started with its files damaged or unreadable (a call
// log cut short by a power cut, of 0 bytes, with a damaged header, of random
// bytes; a phonebook table, a configuration, the settings file that cannot
// be read) and nobody at the screen: what start-up finds holds nothing, the
// machine answers a call placed right after the start, records and logs it,
// and the program ends in order. And a start after a kill during a call with
// the exchange away tells both, the call cut short and the exchange away.
#include "programfixture.h"

#include "app/common/testing/dbftable.h"
#include "app/common/testing/needtool.h"
#include "app/common/testing/wavfile.h"
#include "app/common/testing/xvfbserver.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QThread>

#include <csignal>
#include <functional>

namespace mirla::testing {
namespace {

class ProgramStartFiles : public ProgramFixture {
protected:
    void SetUp() override
    {
        ProgramFixture::SetUp();
        ASSERT_TRUE(WriteToneWav(path("ansage.wav")));
        ASSERT_TRUE(WriteToneWav(path("voice.wav")));
        // The machine answers at once and records up to 86 s.
        writeMachine(0, 100);
    }

    bool write(const char* name, const QByteArray& bytes, bool append = false) const
    {
        QDir().mkpath(QFileInfo(path(name)).path());
        QFile f(path(name));
        return f.open(append ? QIODevice::Append : QIODevice::WriteOnly | QIODevice::Truncate) &&
            f.write(bytes) == bytes.size();
    }
};

int le16(const QByteArray& b, int at)
{
    return static_cast<unsigned char>(b.at(at)) | (static_cast<unsigned char>(b.at(at + 1)) << 8);
}

TEST_F(ProgramStartFiles, DamagedFilesHoldNoCallAtStart)
{
    // The call log and the first phonebook as the last run left them, for
    // the cases that damage them.
    QByteArray lastLog;
    QByteArray lastBook;
    QByteArray randomBytes(3000, '\0');
    quint32 seed = 4711;
    for (char& c : randomBytes) {
        seed = seed * 1103515245u + 12345u;
        c = static_cast<char>(seed >> 24);
    }
    randomBytes[0] = 0x42; // no dBASE version
    const QByteArray settings("[Setup]\r\nErrorLog=1\r\n");
    struct Case {
        const char* name;
        std::function<bool()> damage;
        const char* kept;                // the call log kept aside as it was, if any
        bool startedAnew;                // the call log holds only this start's call
        const char* untouched = nullptr; // a table the run must not write
    };
    // The header's length field says 100: its list names 2 of the fields.
    const auto fieldListCut = [](QByteArray b) {
        b[8] = 100;
        b[9] = 0;
        return b;
    };
    const Case cases[] = {
        {"call log of 0 bytes", [&] { return write("Log/MirlaLog.dbf", {}); }, "Log/MirlaLog.dbf.damaged", true},
        {"call log cut short by a power cut",
         [&] {
             // Half a record more than the file holds is counted.
             QByteArray b = lastLog + lastLog.mid(le16(lastLog, 8), le16(lastLog, 10) / 2);
             b[4] = static_cast<char>(b.at(4) + 1);
             return write("Log/MirlaLog.dbf", b);
         },
         "Log/MirlaLog.dbf.damaged.2", false},
        {"call log with a damaged header",
         [&] {
             QByteArray b = lastLog;
             b[8] = b[9] = 0;
             return write("Log/MirlaLog.dbf", b);
         },
         "Log/MirlaLog.dbf.damaged.3", true},
        {"call log of random bytes", [&] { return write("Log/MirlaLog.dbf", randomBytes); },
         "Log/MirlaLog.dbf.damaged.4", true},
        {"call log whose header names too few fields", [&] { return write("Log/MirlaLog.dbf", fieldListCut(lastLog)); },
         "Log/MirlaLog.dbf.damaged.5", true},
        {"phonebook whose header names too few fields",
         [&] { return !lastBook.isEmpty() && write("Data/Phb1.dbf", fieldListCut(lastBook)); }, nullptr, false,
         "Data/Phb1.dbf"},
        {"phonebook table damaged", [&] { return write("Data/Phb1.dbf", "no table at all"); }, nullptr, false},
        {"configuration not readable",
         [&] {
             return write("Mirla.ini", settings + "[Konfig]\r\nAnzahl=2\r\nKonfigName2=Konfig2.txt\r\n") &&
                 write("Konfig2.txt", QByteArray("[MSN]\r\n\0damaged\r\n", 18));
         },
         nullptr, false},
        {"settings not readable", [&] { return write("Mirla.ini", settings + QByteArray("\0\0", 2)); }, nullptr, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(write("Mirla.ini", settings));
        QFile::remove(path("debug.txt"));
        for (const QFileInfo& old : QDir(path("sound")).entryInfoList({QStringLiteral("Msg*")}, QDir::Files))
            QFile::remove(old.filePath());
        const qsizetype before = readDbfTable(path("Log/MirlaLog.dbf")).records.size();
        ASSERT_TRUE(c.damage());
        const QByteArray damaged = c.kept ? readFileBytes(path("Log/MirlaLog.dbf")) : QByteArray();
        const QByteArray untouched = c.untouched ? readFileBytes(path(c.untouched)) : QByteArray();

        // Nobody answers a box; the caller rings a few seconds after the start.
        launch(program);
        ASSERT_TRUE(program.waitForStarted(10000));
        ASSERT_EQ(sim.Command("waitapps 1 20000"), "OK") << debugLog().constData();
        const QString message = recordingOf(46 + 16000);
        ASSERT_FALSE(message.isEmpty()) << debugLog().constData();
        EXPECT_EQ(sim.Command("hangup last"), "OK");
        const qsizetype expected = c.startedAnew ? 1 : before + 1;
        const DbfTable t = callLog(static_cast<int>(expected));
        ASSERT_TRUE(t.error.isEmpty()) << t.error.toStdString();
        ASSERT_EQ(t.records.size(), expected);
        const int last = static_cast<int>(expected) - 1;
        EXPECT_EQ(t.field(last, "STATE"), QStringLiteral("135"));
        EXPECT_EQ(t.field(last, "RUFNUMMER").trimmed(), QStringLiteral("0301234567"));
        EXPECT_EQ(t.field(last, "FILE").trimmed(), QFileInfo(message).fileName());
        EXPECT_GT(seconds(message), 0.9);
        if (c.kept) {
            EXPECT_EQ(readFileBytes(path(c.kept)), damaged);
        }

        // Ended by the session: in order, the registration given back.
        EXPECT_EQ(stop(), 0);
        EXPECT_TRUE(released());
        if (std::string(c.name) != "settings not readable") {
            EXPECT_TRUE(debugLog().contains("End .")) << debugLog().constData();
        }
        if (c.untouched) {
            EXPECT_EQ(readFileBytes(path(c.untouched)), untouched);
            EXPECT_TRUE(
                debugLog().contains(QFileInfo(path(c.untouched)).fileName().toUtf8() + " cannot open: NOT_XBASE"))
                << debugLog().constData();
        }
        lastLog = readFileBytes(path("Log/MirlaLog.dbf"));
        lastBook = readFileBytes(path("Data/Phb1.dbf"));
        QDir(path("Data")).removeRecursively();
        QFile::remove(path("Konfig2.txt"));
    }
}

// On an X server with a window manager: the message window of a start shows
// every notice of that start. After a kill during a call, a start with the
// exchange away tells the call cut short and the exchange away together:
// its message window is taller than that of a start that tells only the
// exchange away.
class ProgramStartNotices : public ProgramStartFiles {
protected:
    static void SetUpTestSuite()
    {
        server = new XvfbServer;
        if (!server->start().isEmpty())
            managed = server->startOpenbox();
    }
    static void TearDownTestSuite()
    {
        delete server;
        server = nullptr;
    }
    void SetUp() override
    {
        for (const char* tool : {"xdotool", "xwininfo"})
            if (!HaveTool(tool))
                MIRLA_NEED_TOOL_OR_SKIP(tool << " missing (scripts/deps.sh installs it)");
        if (!managed)
            MIRLA_NEED_TOOL_OR_SKIP("no X server with openbox (scripts/deps.sh installs them)");
        ProgramStartFiles::SetUp();
    }

    // Started with the exchange away, up to the end of start-up.
    bool startAway()
    {
        launch(program, server->display());
        if (!program.waitForStarted(10000))
            return false;
        QElapsedTimer up;
        up.start();
        while (dde("") != "OK") {
            if (up.elapsed() > 20000 || program.waitForFinished(50))
                return false;
        }
        return true;
    }

    // The height of the one message window on the screen (up to 10 s for it
    // to come and settle); -1 when there is none, or more than one.
    static int messageWindowHeight()
    {
        QStringList ids;
        QElapsedTimer t;
        t.start();
        while (ids.isEmpty() && t.elapsed() < 10000) {
            QThread::msleep(200);
            ids = server
                      ->run("xdotool",
                            {QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"),
                             QStringLiteral("^Lumafon Message:$")})
                      .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        }
        if (ids.size() != 1)
            return -1;
        QThread::msleep(500);
        const auto m = QRegularExpression(QStringLiteral("Height:\\s+(\\d+)"))
                           .match(server->run("xwininfo", {QStringLiteral("-id"), ids.first()}));
        return m.hasMatch() ? m.captured(1).toInt() : -1;
    }

    static inline XvfbServer* server = nullptr;
    static inline bool managed = false;
};

TEST_F(ProgramStartNotices, AKillDuringACallAndTheExchangeAwayAreBothTold)
{
    const int port = sim.port();
    sim.Stop();
    ASSERT_TRUE(startAway()) << debugLog().constData();
    const int awayOnly = messageWindowHeight();
    ASSERT_GT(awayOnly, 0);
    EXPECT_EQ(stop(), 0);

    QFile::remove(path("sim.port"));
    ASSERT_TRUE(sim.Start(dir, {"--port", std::to_string(port)}));
    launch(program, server->display());
    ASSERT_TRUE(program.waitForStarted(10000));
    ASSERT_EQ(sim.Command("waitapps 1 20000"), "OK") << debugLog().constData();
    ASSERT_FALSE(recordingOf(46 + 16000).isEmpty()) << debugLog().constData();
    ::kill(static_cast<pid_t>(program.processId()), SIGKILL);
    ASSERT_TRUE(program.waitForFinished(10000));
    sim.Stop();

    QFile::remove(path("debug.txt"));
    ASSERT_TRUE(startAway()) << debugLog().constData();
    EXPECT_TRUE(debugLog().contains("the last run ended during a call")) << debugLog().constData();
    EXPECT_TRUE(debugLog().contains("CtiRegister: Failed Channel 0 Err:")) << debugLog().constData();
    const int both = messageWindowHeight();
    EXPECT_GT(both, awayOnly + 20);
    EXPECT_EQ(stop(), 0);
}

} // namespace
} // namespace mirla::testing
