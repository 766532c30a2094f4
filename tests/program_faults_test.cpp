// The whole program while a message is being recorded and the world around
// it fails: the exchange goes away and comes back, the program is told to end,
// the program is killed. No call record and no recorded message is lost.
#include "programfixture.h"

#include "app/common/testing/asuser.h"
#include "app/common/testing/dbftable.h"
#include "app/common/testing/wavfile.h"
#include "cti/tests/hostileexchange.h"
#include "tabstore.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QThread>

#include <sys/resource.h>

#include <cerrno>
#include <csignal>

namespace mirla::testing {
namespace {

class ProgramFaults : public ProgramFixture {
protected:
    void SetUp() override
    {
        ProgramFixture::SetUp();
        ASSERT_TRUE(WriteToneWav(path("ansage.wav")));
        ASSERT_TRUE(WriteToneWav(path("voice.wav")));
        // The machine answers at once, plays the announcement and records up
        // to 86 s (16-bit PCM, 16000 bytes a second).
        writeMachine(0, 100);
    }
};

// The exchange ends (its connections close) while the machine records: the
// call is logged with its message at once; while the exchange is away the
// program keeps trying, and once it is back on its port the program
// registers again and takes calls.
TEST_F(ProgramFaults, LostExchangeEndsTheCallWithItsMessageAndTheProgramRegistersAgain)
{
    ASSERT_TRUE(start());
    const QString message = recordingOf(46 + 24000);
    ASSERT_FALSE(message.isEmpty());
    const int port = sim.port();
    sim.Stop();

    const DbfTable t = callLog(1);
    ASSERT_EQ(t.records.size(), 1) << t.error.toStdString();
    EXPECT_EQ(t.field(0, "STATE"), QStringLiteral("135"));
    EXPECT_EQ(t.field(0, "FILE").trimmed(), QFileInfo(message).fileName());
    EXPECT_GT(seconds(message), 1.4);
    EXPECT_TRUE(debugLog().contains("connection to the exchange lost")) << debugLog().constData();

    // Attempts fail while nobody listens on the port.
    QThread::msleep(2500);
    QFile::remove(path("sim.port")); // the start waits for the new one
    ASSERT_TRUE(sim.Start(dir, {"--port", std::to_string(port)}));
    ASSERT_EQ(sim.Command("waitapps 1 45000"), "OK");
    QElapsedTimer noted;
    noted.start();
    while (!debugLog().contains("registered again") && noted.elapsed() < 10000)
        QThread::msleep(100);
    EXPECT_TRUE(debugLog().contains("registered again")) << debugLog().constData();
    // The pause between failed attempts grows.
    EXPECT_TRUE(debugLog().contains("next attempt in 1 s")) << debugLog().constData();
    EXPECT_TRUE(debugLog().contains("next attempt in 2 s")) << debugLog().constData();
    ASSERT_EQ(sim.Command("call 0407654321 5551").rfind("OK ", 0), 0u);
    ASSERT_EQ(sim.Command("wait last b3 10000").rfind("OK", 0), 0u);
    EXPECT_EQ(sim.Command("hangup last"), "OK");
    const DbfTable after = callLog(2);
    ASSERT_EQ(after.records.size(), 2) << after.error.toStdString();
    EXPECT_EQ(after.field(1, "RUFNUMMER").trimmed(), QStringLiteral("0407654321"));
    EXPECT_EQ(stop(), 0);
    EXPECT_TRUE(released());
}

// An exchange peer that sends what libcapi20 cannot take, a 60 KB frame on the
// registration's connection and then a 3000-byte answer to the next
// registration's first question, is a lost exchange: the program lives, tells
// the loss, and registers again once the exchange answers soundly.
TEST_F(ProgramFaults, HostileExchangeIsALostExchangeAndTheProgramRegistersAgain)
{
    ctitest::HostileExchange peer;
    ASSERT_TRUE(peer.Start(sim.port()));
    std::ofstream(dir + "/.capi20rc", std::ios::trunc) << "REMOTE rcapi 127.0.0.1 " << peer.port() << "\n";
    ASSERT_TRUE(start());
    peer.SpoilNextAnswer(0xE0, 3000);
    ASSERT_EQ(peer.SendToRegistrations(ctitest::HostileExchange::Frame(60000)), 1);

    QElapsedTimer noted;
    noted.start();
    while (!debugLog().contains("registered again") && noted.elapsed() < 30000 && program.state() == QProcess::Running)
        QThread::msleep(100);
    ASSERT_EQ(program.state(), QProcess::Running);
    const QByteArray log = debugLog();
    EXPECT_TRUE(log.contains("connection to the exchange lost")) << log.constData();
    EXPECT_TRUE(log.contains("registering again failed")) << log.constData();
    EXPECT_TRUE(log.contains("registered again")) << log.constData();
    EXPECT_TRUE(peer.Spoiled());

    ASSERT_EQ(sim.Command("waitapps 1 15000"), "OK");
    ASSERT_EQ(sim.Command("call 0407654321 5551").rfind("OK ", 0), 0u);
    ASSERT_EQ(sim.Command("wait last b3 10000").rfind("OK", 0), 0u);
    EXPECT_EQ(sim.Command("hangup last"), "OK");
    const DbfTable t = callLog(1);
    ASSERT_EQ(t.records.size(), 1) << t.error.toStdString();
    EXPECT_EQ(t.field(0, "RUFNUMMER").trimmed(), QStringLiteral("0407654321"));
    EXPECT_EQ(stop(), 0);
    EXPECT_TRUE(released());
}

// The call log put back in its place while the program runs (a restore by
// mv: the same bytes in a new file): the next call is entered in the file
// now in place, at once, and no call waits in a journal.
TEST_F(ProgramFaults, ACallLogPutBackWhileRunningTakesTheNextCall)
{
    ASSERT_TRUE(start());
    ASSERT_EQ(callWhenListening("0407654321", "5551").rfind("OK ", 0), 0u);
    ASSERT_EQ(sim.Command("wait last b3 15000").rfind("OK", 0), 0u);
    EXPECT_EQ(sim.Command("hangup last"), "OK");
    ASSERT_EQ(callLog(1).records.size(), 1);

    const QString table = path("Log/MirlaLog.dbf");
    QFile restored(path("restore.dbf"));
    ASSERT_TRUE(restored.open(QIODevice::WriteOnly));
    ASSERT_EQ(restored.write(readFileBytes(table)), QFileInfo(table).size());
    restored.close();
    ASSERT_EQ(::rename(QFile::encodeName(restored.fileName()).constData(), QFile::encodeName(table).constData()), 0);

    ASSERT_EQ(sim.Command("call 0301111111 5551").rfind("OK ", 0), 0u);
    ASSERT_EQ(sim.Command("wait last b3 10000").rfind("OK", 0), 0u);
    EXPECT_EQ(sim.Command("hangup last"), "OK");
    const DbfTable t = callLog(2);
    ASSERT_EQ(t.records.size(), 2) << t.error.toStdString();
    EXPECT_EQ(t.field(1, "RUFNUMMER").trimmed(), QStringLiteral("0301111111"));
    EXPECT_TRUE(QDir(path("Log")).entryList({QStringLiteral("MirlaLog.*.jrn")}, QDir::Files).isEmpty());
    EXPECT_EQ(stop(), 0);
    EXPECT_EQ(readDbfTable(table).records.size(), 2);
}

// The call log written over in place while the program runs (cp of a
// backup, "> MirlaLog.dbf": still the same file): the next call is entered
// right after the calls the file holds, once, and no call waits in a journal.
TEST_F(ProgramFaults, ACallLogWrittenOverInPlaceWhileRunningTakesTheNextCall)
{
    ASSERT_TRUE(start());
    const auto call = [this](const char* number) {
        ASSERT_EQ(callWhenListening(number, "5551").rfind("OK ", 0), 0u);
        ASSERT_EQ(sim.Command("wait last b3 15000").rfind("OK", 0), 0u);
        EXPECT_EQ(sim.Command("hangup last"), "OK");
    };
    const QString table = path("Log/MirlaLog.dbf");
    const auto writeInPlace = [&table](const QByteArray& bytes) {
        QFile f(table);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_EQ(f.write(bytes), bytes.size());
    };
    call("0407654321");
    ASSERT_EQ(callLog(1).records.size(), 1);
    const QByteArray backup = readFileBytes(table);
    call("0402222222");
    ASSERT_EQ(callLog(2).records.size(), 2);

    writeInPlace(backup);
    call("0301111111");
    DbfTable t = callLog(2);
    ASSERT_EQ(t.records.size(), 2) << t.error.toStdString();
    EXPECT_EQ(t.field(0, "RUFNUMMER").trimmed(), QStringLiteral("0407654321"));
    EXPECT_EQ(t.field(1, "RUFNUMMER").trimmed(), QStringLiteral("0301111111"));

    writeInPlace({});
    call("0303333333");
    t = callLog(1);
    ASSERT_EQ(t.records.size(), 1) << t.error.toStdString();
    EXPECT_EQ(t.field(0, "RUFNUMMER").trimmed(), QStringLiteral("0303333333"));
    EXPECT_EQ(stop(), 0);
    EXPECT_TRUE(QDir(path("Log")).entryList({QStringLiteral("MirlaLog.*.jrn")}, QDir::Files).isEmpty());
    t = readDbfTable(table);
    ASSERT_EQ(t.records.size(), 1) << t.error.toStdString();
    EXPECT_EQ(t.field(0, "RUFNUMMER").trimmed(), QStringLiteral("0303333333"));
}

// A user book written over in place while the program runs (a backup copied
// back with cp: as many entries, another one in the place of the one the
// program knew): the next caller the book holds now is named from it and
// never goes to "New entries"; the caller it no longer holds does.
TEST_F(ProgramFaults, ABookWrittenOverInPlaceNamesTheNextCallerFromTheFileThere)
{
    ASSERT_TRUE(start());
    EXPECT_EQ(stop(), 0);
    // The books as another copy of the program writes them.
    const auto bookOf = [this](const char* file, const char* name, const char* number) {
        const QByteArray f = QFile::encodeName(path(file));
        PDB_Init();
        int32_t h = 0;
        EXPECT_EQ(PDB_Create(f.constData(), 1, PDB_TYPE_PHB_LIST), 0);
        EXPECT_EQ(PDB_Open(&h, f.constData(), PDB_TYPE_PHB_LIST), 0);
        PHB_RECORD r = {};
        std::snprintf(r.NAME, sizeof r.NAME, "%s", name);
        std::snprintf(r.NUMMER1, sizeof r.NUMMER1, "%s", number);
        EXPECT_EQ(PDB_PutRecordPHB(h, &r), 0);
        PDB_Exit();
    };
    bookOf("before.dbf", "Anna", "0301111111");
    bookOf("after.dbf", "Cleo", "0303333333");
    const QString table = path("Data/Phb1.dbf");
    ASSERT_TRUE(QFile::remove(table));
    ASSERT_TRUE(QFile::copy(path("before.dbf"), table));
    ASSERT_TRUE(start());
    const auto call = [this](const char* number) {
        ASSERT_EQ(callWhenListening(number, "5551").rfind("OK ", 0), 0u);
        ASSERT_EQ(sim.Command("wait last b3 15000").rfind("OK", 0), 0u);
        EXPECT_EQ(sim.Command("hangup last"), "OK");
    };
    call("0301111111");
    ASSERT_EQ(callLog(1).records.size(), 1);

    QProcess cp;
    cp.start(QStringLiteral("/bin/cp"), {path("after.dbf"), table});
    ASSERT_TRUE(cp.waitForFinished(10000));
    ASSERT_EQ(cp.exitCode(), 0);
    call("0303333333");
    call("0301111111");
    ASSERT_EQ(callLog(3).records.size(), 3);
    EXPECT_EQ(stop(), 0);

    const DbfTable book = readDbfTable(table);
    ASSERT_EQ(book.records.size(), 1) << book.error.toStdString();
    EXPECT_EQ(book.field(0, "NAME").trimmed(), QStringLiteral("Cleo"));
    const DbfTable fresh = readDbfTable(path("Data/PhbNew.dbf"));
    ASSERT_TRUE(fresh.error.isEmpty()) << fresh.error.toStdString();
    QStringList added;
    for (int i = 0; i < fresh.records.size(); ++i)
        added << fresh.field(i, "NUMMER1").trimmed();
    EXPECT_EQ(added.join(QLatin1Char(' ')).toStdString(), "0301111111");
}

// Told to end (as at logout) while the machine records: the call's record
// links the message, whose header tells its whole length.
TEST_F(ProgramFaults, EndingDuringAMessageLogsTheCallWithIt)
{
    ASSERT_TRUE(start());
    const QString message = recordingOf(46 + 24000);
    ASSERT_FALSE(message.isEmpty());
    EXPECT_EQ(stop(), 0);
    EXPECT_TRUE(released());

    const DbfTable t = callLog(1);
    ASSERT_EQ(t.records.size(), 1) << t.error.toStdString();
    EXPECT_EQ(t.field(0, "STATE"), QStringLiteral("135"));
    EXPECT_EQ(t.field(0, "FILE").trimmed(), QFileInfo(message).fileName());
    EXPECT_NEAR(seconds(message), (QFileInfo(message).size() - 46) / 16000.0, 0.01);
    EXPECT_GT(seconds(message), 1.4);
}

// Killed while the machine records: the message plays up to about where it
// was cut.
TEST_F(ProgramFaults, MessageCutByAKillStillPlays)
{
    ASSERT_TRUE(start());
    const QString message = recordingOf(46 + 40000);
    ASSERT_FALSE(message.isEmpty());
    ::kill(static_cast<pid_t>(program.processId()), SIGKILL);
    ASSERT_TRUE(program.waitForFinished(10000));
    const double cut = (QFileInfo(message).size() - 46) / 16000.0;
    EXPECT_GT(seconds(message), 2.0);
    EXPECT_GT(seconds(message), cut - 1.1);
}

// Calls in quick succession, faster than the window takes their records: the
// offers refused meanwhile (while a call is still shown, or its records would
// find no room) never cost a call that rang its record; every call that rang
// is logged once, in the order they came.
TEST_F(ProgramFaults, CallsInQuickSuccessionAreEachLoggedOnce)
{
    {
        QFile konf(path("KonfMirla"));
        ASSERT_TRUE(konf.open(QIODevice::WriteOnly | QIODevice::Truncate));
        konf.write("[MSN]\r\nstrMSN1=5551\r\n");
    }
    ASSERT_TRUE(start());
    QStringList rang;
    for (int i = 0; i < 60; ++i) {
        const QString caller = QStringLiteral("03020%1").arg(i, 2, 10, QLatin1Char('0'));
        const std::string answer = sim.Command("call " + caller.toStdString() + " 5551");
        ASSERT_EQ(answer.rfind("OK ", 0), 0u) << answer;
        const std::string id = answer.substr(3);
        const std::string state = sim.SettledState(id);
        ASSERT_TRUE(state == "alerting" || state == "cleared") << sim.Command("info " + id);
        if (state == "alerting") {
            rang << caller;
            ASSERT_EQ(sim.Command("hangup " + id), "OK");
        }
    }
    ASSERT_GE(rang.size(), 2);
    callLog(static_cast<int>(rang.size()));
    // Time for a record too many to show.
    QThread::msleep(1000);
    const DbfTable after = callLog(static_cast<int>(rang.size()));
    ASSERT_TRUE(after.error.isEmpty()) << after.error.toStdString();
    QStringList logged;
    for (int r = 0; r < after.records.size(); ++r)
        logged << after.field(r, "RUFNUMMER").trimmed();
    EXPECT_EQ(logged.join(QLatin1Char(' ')).toStdString(), rang.join(QLatin1Char(' ')).toStdString());
    EXPECT_EQ(stop(), 0);
}

// The disk takes no more of the message part-way (no file may grow past a
// limit, whose signal keeps its default action, which would end the
// program): the message keeps what it holds and its header says so, the call
// ends at once rather than at the machine's maximum time, its record links
// the message, the user is told it was cut, and the program runs on.
TEST_F(ProgramFaults, MessageCutByAFullDiskIsKeptAndTheCallEnds)
{
    ASSERT_TRUE(start());
    EXPECT_EQ(stop(), 0);
    QFile::remove(path("debug.txt"));
    // About 3.7 s of a message (16000 bytes a second).
    constexpr rlim_t kLimit = 60000;
    program.setChildProcessModifier([] {
        ::signal(SIGXFSZ, SIG_DFL);
        const struct rlimit lim = {kLimit, kLimit};
        ::setrlimit(RLIMIT_FSIZE, &lim);
    });
    ASSERT_TRUE(start());
    ASSERT_EQ(sim.Command("call 0301234567 5551").rfind("OK ", 0), 0u);
    ASSERT_EQ(sim.Command("wait last b3 10000").rfind("OK", 0), 0u);
    QElapsedTimer answered;
    answered.start();
    ASSERT_EQ(sim.Command("play last " + path("voice.wav").toStdString()).rfind("OK", 0), 0u);
    // The machine clears the call itself, long before its 86 s.
    EXPECT_EQ(sim.Command("wait last cleared 30000").rfind("OK", 0), 0u);
    EXPECT_LT(answered.elapsed(), 30000);

    const DbfTable t = callLog(1);
    ASSERT_EQ(t.records.size(), 1) << t.error.toStdString();
    EXPECT_EQ(t.field(0, "STATE"), QStringLiteral("135"));
    const QString message = path("sound") + QLatin1Char('/') + t.field(0, "FILE").trimmed();
    ASSERT_TRUE(t.field(0, "FILE").trimmed().startsWith(QStringLiteral("Msg"))) << message.toStdString();
    EXPECT_GT(seconds(message), 2.0);
    EXPECT_LE(seconds(message), (QFileInfo(message).size() - 46) / 16000.0 + 0.001);
    EXPECT_TRUE(debugLog().contains("was refused")) << debugLog().constData();
    EXPECT_TRUE(debugLog().contains("was cut short")) << debugLog().constData();
    EXPECT_EQ(program.state(), QProcess::Running);
    EXPECT_EQ(stop(), 0);
}

// A disk that takes the message's writes and refuses every sync of it (a
// full quota, a network home, a failing disk): the call is logged with its
// message, and the user is told, naming the message, that it could not be
// put on the disk whole.
TEST_F(ProgramFaults, MessageWhoseSyncsAreRefusedIsTold)
{
    programEnvironment.insert(QStringLiteral("LD_PRELOAD"), QStringLiteral(FAULTS_DIR "/faultshim.so"));
    programEnvironment.insert(QStringLiteral("MIRLA_FAULT_MATCH"), QStringLiteral("Msg*.wav"));
    programEnvironment.insert(QStringLiteral("MIRLA_FAULT_OP"), QStringLiteral("fsync"));
    programEnvironment.insert(QStringLiteral("MIRLA_FAULT_AT"), QStringLiteral("1"));
    programEnvironment.insert(QStringLiteral("MIRLA_FAULT_TIMES"), QStringLiteral("0"));
    programEnvironment.insert(QStringLiteral("MIRLA_FAULT_ERRNO"), QString::number(EIO));
    programEnvironment.insert(QStringLiteral("MIRLA_FAULT_REPORT"), path("faults.txt"));
    ASSERT_TRUE(start());
    const QString message = recordingOf(46 + 24000);
    ASSERT_FALSE(message.isEmpty());
    EXPECT_EQ(sim.Command("hangup last"), "OK");

    const DbfTable t = callLog(1);
    ASSERT_EQ(t.records.size(), 1) << t.error.toStdString();
    EXPECT_EQ(t.field(0, "FILE").trimmed(), QFileInfo(message).fileName());
    EXPECT_TRUE(readFileBytes(path("faults.txt")).contains("fired"));
    const QByteArray told = "the message " + QFile::encodeName(message) + " could not be put on the disk whole";
    EXPECT_TRUE(debugLog().contains(told)) << debugLog().constData();
    EXPECT_EQ(stop(), 0);
}

// A sound folder the user may not write: the caller hears the announcement
// and the machine then ends the call instead of inviting a message into
// nothing; the call is logged without a message and the refusal is noted.
TEST_F(ProgramFaults, SoundFolderTheUserMayNotWriteEndsTheCallAfterTheAnnouncement)
{
    ASSERT_TRUE(QDir().mkpath(path("sound")));
    ASSERT_TRUE(QFile::setPermissions(path("sound"),
                                      QFile::ReadOwner | QFile::ExeOwner | QFile::ReadGroup | QFile::ExeGroup |
                                          QFile::ReadOther | QFile::ExeOther));
    // Root passes every permission check: the program runs as an ordinary
    // user then, owning everything but the sound folder.
    if (::geteuid() == 0) {
        ASSERT_TRUE(giveToUser(dir));
        QDirIterator it(QString::fromStdString(dir), QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString entry = it.next();
            if (entry != path("sound")) {
                ASSERT_TRUE(giveToUser(entry.toStdString())) << entry.toStdString();
            }
        }
        program.setChildProcessModifier([] {
            if (::setgroups(0, nullptr) != 0 || ::setgid(kOrdinaryGid) != 0 || ::setuid(kOrdinaryUid) != 0)
                ::_exit(126);
        });
    }
    if (::geteuid() == 0) {
        // The program answers its socket only to its own user.
        launch(program);
        ASSERT_TRUE(program.waitForStarted(10000));
        QElapsedTimer ready;
        ready.start();
        while (runAsUser([this] { return dde("", 1000) == "OK"; }) != std::optional<bool>(true)) {
            ASSERT_LT(ready.elapsed(), 20000) << debugLog().constData();
            QThread::msleep(100);
        }
        ASSERT_EQ(sim.Command("waitapps 1 15000"), "OK");
    } else {
        ASSERT_TRUE(start());
    }
    ASSERT_EQ(sim.Command("call 0301234567 5551").rfind("OK ", 0), 0u);
    ASSERT_EQ(sim.Command("wait last b3 10000").rfind("OK", 0), 0u);
    const std::string heard = dir + "/heard.wav";
    ASSERT_EQ(sim.Command("record last " + heard).rfind("OK", 0), 0u);
    QElapsedTimer answered;
    answered.start();
    // Cleared after the 2 s announcement, not at the machine's 86 s.
    EXPECT_EQ(sim.Command("wait last cleared 20000").rfind("OK", 0), 0u);
    EXPECT_LT(answered.elapsed(), 20000);
    EXPECT_GT(QFileInfo(QString::fromStdString(heard)).size(), 8000) << "the announcement was not heard";

    const DbfTable t = callLog(1);
    ASSERT_EQ(t.records.size(), 1) << t.error.toStdString();
    EXPECT_EQ(t.field(0, "STATE"), QStringLiteral("135"));
    EXPECT_TRUE(t.field(0, "FILE").trimmed().isEmpty()) << t.field(0, "FILE").toStdString();
    EXPECT_TRUE(QDir(path("sound")).entryList({QStringLiteral("Msg*")}, QDir::Files).isEmpty());
    EXPECT_TRUE(debugLog().contains("the message could not be recorded")) << debugLog().constData();
    EXPECT_EQ(stop(), 0);
}

// An announcement that cannot be played (each kind of damage) holds no
// caller in silence: the machine goes straight on to the message, the call
// is logged with it, and each time it is noted which file could not be played.
TEST_F(ProgramFaults, DamagedAnnouncementsGoStraightToTheMessage)
{
    const auto cases = DamagedWavs();
    ASSERT_TRUE(start());
    int calls = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        {
            QFile f(path("ansage.wav"));
            ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write(c.bytes);
        }
        const qsizetype before = QDir(path("sound")).entryList({QStringLiteral("Msg*.wav")}, QDir::Files).size();
        // The exchange may not yet know that the program listens again.
        const std::string answer = callWhenListening("0301234567", "5551");
        ASSERT_EQ(answer.rfind("OK ", 0), 0u) << answer;
        ASSERT_EQ(sim.Command("wait last b3 10000").rfind("OK", 0), 0u);
        QElapsedTimer timer;
        timer.start();
        while (QDir(path("sound")).entryList({QStringLiteral("Msg*.wav")}, QDir::Files).size() == before &&
               timer.elapsed() < 5000)
            QThread::msleep(50);
        EXPECT_GT(QDir(path("sound")).entryList({QStringLiteral("Msg*.wav")}, QDir::Files).size(), before)
            << "the caller is held in silence";
        EXPECT_EQ(sim.Command("hangup last"), "OK");
        const DbfTable t = callLog(++calls);
        ASSERT_EQ(t.records.size(), calls) << t.error.toStdString();
        EXPECT_TRUE(t.field(calls - 1, "FILE").trimmed().startsWith(QStringLiteral("Msg")));
        EXPECT_EQ(debugLog().count("ansage.wav could not be played"), calls) << debugLog().constData();
    }
    EXPECT_EQ(stop(), 0);
}

// A missed call that rings right after a call ended (before the window's
// one-second tick) is logged with its own start and duration.
TEST_F(ProgramFaults, CallRightAfterAnotherIsLoggedWithItsOwnTimes)
{
    {
        QFile konf(path("KonfMirla"));
        ASSERT_TRUE(konf.open(QIODevice::WriteOnly | QIODevice::Truncate));
        konf.write("[MSN]\r\nstrMSN1=5551\r\n");
    }
    ASSERT_TRUE(start());
    ASSERT_EQ(sim.Command("outgoing 0123 answer 100"), "OK");
    ASSERT_EQ(dde("DIAL 0123"), "OK");
    ASSERT_NE(waitForDialled("0123").find("to=0123 "), std::string::npos);
    ASSERT_EQ(sim.Command("wait last b3 10000").rfind("OK", 0), 0u);
    QThread::msleep(4000);
    ASSERT_EQ(sim.Command("hangup last"), "OK");
    // The next caller rings as soon as the program takes a call again.
    bool rang = false;
    for (int i = 0; i < 100 && !rang; ++i) {
        // Refused ("nobody listens") until the exchange knows the program
        // listens again, or cleared while the last call is still shown.
        const std::string answer = sim.Command("call 0301234567 5551");
        if (answer.rfind("OK ", 0) != 0) {
            QThread::msleep(20);
            continue;
        }
        const std::string id = answer.substr(3);
        rang = sim.SettledState(id) == "alerting";
        if (rang) {
            ASSERT_EQ(sim.Command("hangup " + id), "OK");
        }
    }
    ASSERT_TRUE(rang);
    const DbfTable t = callLog(2);
    ASSERT_EQ(t.records.size(), 2) << t.error.toStdString();
    EXPECT_GE(t.field(0, "DUR").toDouble(), 3);
    EXPECT_EQ(t.field(1, "RUFNUMMER").trimmed(), QStringLiteral("0301234567"));
    EXPECT_EQ(t.field(1, "DUR").toDouble(), 0);
    // The table keeps times to about a second.
    const double first = t.field(0, "DT").toDouble(), second = t.field(1, "DT").toDouble();
    EXPECT_GE((second - first) * 86400, 2.0)
        << t.field(0, "TIME").toStdString() << " " << t.field(1, "TIME").toStdString();
    EXPECT_EQ(stop(), 0);
}

// "New entries" does not take an unknown caller (the disk refuses the
// book's write, or its sync): the call is logged all the same, and the next
// start, on a disk that takes them again, puts the caller into "New
// entries", once.
TEST_F(ProgramFaults, AnUnknownCallerTheBookRefusedIsAddedOnceAtTheNextStart)
{
    struct Case {
        const char* name;
        const char* op;
        int error;
    };
    const Case cases[] = {{"write refused", "write", ENOSPC}, {"sync refused", "fsync", EIO}};
    const QString caller = QStringLiteral("0304444444");
    const auto newEntries = [this] {
        const DbfTable t = readDbfTable(path("Data/PhbNew.dbf"));
        QStringList numbers;
        for (int i = 0; i < t.records.size(); ++i)
            numbers << t.field(i, "NUMMER1").trimmed();
        return numbers;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QDir(path("Data")).removeRecursively();
        QDir(path("Log")).removeRecursively();
        QFile::remove(path("debug.txt"));
        QFile::remove(path("faults.txt"));
        programEnvironment.clear();
        ASSERT_TRUE(start());
        EXPECT_EQ(stop(), 0);
        programEnvironment.insert(QStringLiteral("LD_PRELOAD"), QStringLiteral(FAULTS_DIR "/faultshim.so"));
        programEnvironment.insert(QStringLiteral("MIRLA_FAULT_MATCH"), QStringLiteral("PhbNew.dbf"));
        programEnvironment.insert(QStringLiteral("MIRLA_FAULT_OP"), QString::fromLatin1(c.op));
        programEnvironment.insert(QStringLiteral("MIRLA_FAULT_AT"), QStringLiteral("1"));
        programEnvironment.insert(QStringLiteral("MIRLA_FAULT_TIMES"), QStringLiteral("0"));
        programEnvironment.insert(QStringLiteral("MIRLA_FAULT_ERRNO"), QString::number(c.error));
        programEnvironment.insert(QStringLiteral("MIRLA_FAULT_REPORT"), path("faults.txt"));
        ASSERT_TRUE(start());
        ASSERT_EQ(callWhenListening(caller.toStdString(), "5551").rfind("OK ", 0), 0u);
        ASSERT_EQ(sim.Command("wait last b3 15000").rfind("OK", 0), 0u);
        EXPECT_EQ(sim.Command("hangup last"), "OK");
        ASSERT_EQ(callLog(1).records.size(), 1);
        QElapsedTimer refused;
        refused.start();
        while (!debugLog().contains("did not take the caller") && refused.elapsed() < 15000)
            QThread::msleep(100);
        EXPECT_TRUE(debugLog().contains("did not take the caller")) << debugLog().constData();
        EXPECT_EQ(stop(), 0);
        EXPECT_TRUE(readFileBytes(path("faults.txt")).contains("fired"));

        programEnvironment.clear();
        ASSERT_TRUE(start());
        QElapsedTimer added;
        added.start();
        while (!newEntries().contains(caller) && added.elapsed() < 15000)
            QThread::msleep(100);
        QThread::msleep(1000); // an entry added twice would follow the first by now
        const QStringList numbers = newEntries();
        EXPECT_EQ(stop(), 0);
        EXPECT_EQ(numbers.count(caller), 1) << numbers.join(' ').toStdString();
        EXPECT_TRUE(QDir(path("Log")).entryList({QStringLiteral("MirlaNew.*")}, QDir::Files).isEmpty());
    }
}

} // namespace
} // namespace mirla::testing
