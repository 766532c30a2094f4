// The program takes, logs and clears a call from the exchange simulator and
// ends cleanly on SIGTERM, so its next start registers again.
#include "programfixture.h"

#include "app/common/testing/dbftable.h"
#include "app/common/testing/wavfile.h"

#include <QDir>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonObject>
#include <QSet>
#include <QThread>

#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <fstream>

namespace mirla::testing {
namespace {

class Program : public ProgramFixture {
protected:
    // The call log as soon as it holds a record (up to 10 s); the program
    // writes each call's record when the call ends.
    DbfTable callLogOnceWritten() const
    {
        return tableOnce(
            "Log/MirlaLog.dbf", [](const DbfTable& table) { return !table.records.isEmpty(); }, 10000);
    }
    // The earlier product's call file with `calls` incoming calls, each
    // from its own number.
    void writeEarlierCallFile(int calls) const
    {
        QByteArray old(88, '\0'); // record 1 is never read
        for (int i = 0; i < calls; ++i) {
            QByteArray r(88, '\0');
            auto put16 = [&r](int at, int v) {
                r[at] = static_cast<char>(v & 0xff);
                r[at + 1] = static_cast<char>((v >> 8) & 0xff);
            };
            put16(8, 20); // 2010
            put16(10, 1 + i % 12);
            put16(12, 1 + i % 28);
            put16(14, i % 24);
            put16(16, i % 60);
            put16(26, 1);
            const QByteArray number = QByteArray::number(100000 + i);
            r.replace(46, number.size(), number);
            old += r;
        }
        std::ofstream(dir + "/Lumafon_nw.dat", std::ios::binary).write(old.constData(), old.size());
    }
    // True once the earlier product's call file is imported whole (it is
    // moved aside then; up to 2 minutes, which a loaded machine may need).
    bool imported() const
    {
        QElapsedTimer timer;
        timer.start();
        while (!QFile::exists(path("Lumafon_nw.dat.old"))) {
            if (timer.elapsed() > 120000 || program.state() == QProcess::NotRunning)
                return false;
            QThread::msleep(100);
        }
        return true;
    }
};

TEST_F(Program, CallIsRungLoggedAndTheProgramEndsCleanly)
{
    ASSERT_TRUE(start());
    ASSERT_TRUE(ring());
    EXPECT_EQ(sim.Command("hangup last"), "OK");

    // The record is on disk while the program runs.
    const DbfTable t = callLogOnceWritten();
    ASSERT_EQ(t.records.size(), 1) << t.error.toStdString();
    EXPECT_EQ(t.field(0, "STATE"), QStringLiteral("134"));
    EXPECT_EQ(t.field(0, "ORGINAT"), QStringLiteral("1"));
    EXPECT_EQ(t.field(0, "RUFNUMMER").trimmed(), QStringLiteral("0301234567"));
    EXPECT_EQ(t.field(0, "MSN").trimmed(), QStringLiteral("5551"));

    EXPECT_EQ(stop(), 0);
    EXPECT_TRUE(released());
    EXPECT_EQ(sim.Command("violations"), "OK 0");
    const QByteArray log = [&] {
        QFile f(path("debug.txt"));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }();
    EXPECT_TRUE(log.contains("Main Form_QueryUnload: CTIExit")) << log.constData();
    EXPECT_TRUE(log.contains("Main Form_QueryUnload: End .")) << log.constData();

    // The id was given back: a second start registers.
    ASSERT_TRUE(start());
    EXPECT_EQ(stop(), 0);
    EXPECT_TRUE(released());
}

TEST_F(Program, EventActionsRunAtStartAndWhenACallRings)
{
    // Action 3 sends a command to the program's own DDE service.
    std::ofstream(dir + "/Mirla.ini") << "[Setup]\r\nErrorLog=1\r\n[Actions]\r\nAnzahl=3\r\n"
                                         "Action1 Status=3\r\nAction1 Typ=0\r\nAction1 Command=touch x_%N\r\n"
                                         "Action2 Status=0\r\nAction2 Typ=1\r\nAction2 Command=touch idle\r\n"
                                         "Action3 Status=3\r\nAction3 Typ=4\r\nAction3 Command=Mirla|DDE\r\n"
                                         "Action3 Command2=NOTHING\r\n";
    ASSERT_TRUE(start());
    ASSERT_TRUE(ring());
    QElapsedTimer timer;
    timer.start();
    while (!QFile::exists(path("x_0301234567")) && timer.elapsed() < 10000)
        QThread::msleep(50);
    EXPECT_TRUE(QFile::exists(path("x_0301234567")));
    EXPECT_TRUE(QFile::exists(path("idle"))); // the idle state's entry runs at start
    EXPECT_EQ(sim.Command("hangup last"), "OK");
    // The ring's command to the program's own DDE service has its answer
    // before the end (which would log it as not answered).
    auto actionLog = [&] {
        QFile f(path("Action.log"));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    };
    timer.restart();
    while (!actionLog().contains("'Mirla|DDE - NOTHING - '") && timer.elapsed() < 10000)
        QThread::msleep(50);
    EXPECT_EQ(stop(), 0);

    const QByteArray log = actionLog();
    EXPECT_TRUE(log.contains("\t'touch x_0301234567'\t''\t\r\n")) << log.constData();
    // Answered by the program itself, without holding the thread that
    // serves the answer.
    EXPECT_TRUE(log.contains("\t'Mirla|DDE - NOTHING - '\t\r\n")) << log.constData();
    const QByteArray ini = [&] {
        QFile f(path("Mirla.ini"));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }();
    EXPECT_TRUE(ini.contains("Action1 Command=touch x_%N")) << ini.constData();
}

// As delivered the TAPI transport is never available: the 500 ms pump finds
// nothing and the shutdown has no line to close, so neither writes a trace.
TEST_F(Program, DeliveredProgramLeavesTapiAlone)
{
    ASSERT_TRUE(start());
    QThread::msleep(1500);
    EXPECT_EQ(stop(), 0);
    const QByteArray log = [&] {
        QFile f(path("debug.txt"));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }();
    EXPECT_TRUE(log.contains("Main Form_QueryUnload: End .")) << log.constData();
    for (const char* tapiText : {"LINE_", "TAPI", "AppLogOut", "lineDeallocateCall", "UnKNOWN"})
        EXPECT_FALSE(log.contains(tapiText)) << tapiText << "\n" << log.constData();
}

// ---- Answering machine ----------------------------------------------------

// Two seconds of a tone, 8000 Hz 16-bit mono.
void writeTone(const QString& path) { ASSERT_TRUE(WriteToneWav(path)); }

TEST_F(Program, AnsweringMachineTakesTheCallAfterTheRingsAndRecordsAMessage)
{
    writeTone(path("ansage.wav"));
    writeTone(path("voice.wav"));
    writeMachine(1, 3, "strCAPIPIN=1234\r\n");
    ASSERT_TRUE(start());
    QElapsedTimer rings;
    rings.start();
    ASSERT_EQ(sim.Command("call 0301234567 5551").rfind("OK ", 0), 0u);
    ASSERT_EQ(sim.Command("wait last b3 10000").rfind("OK", 0), 0u);
    // One ring is 1.728 s.
    EXPECT_GE(rings.elapsed(), 1600);
    EXPECT_EQ(sim.Command("play last " + path("voice.wav").toStdString()).rfind("OK", 0), 0u);
    // The machine clears the call at its maximum time; the record links the
    // message.
    EXPECT_EQ(sim.Command("wait last cleared 20000").rfind("OK", 0), 0u);
    const DbfTable t = callLogOnceWritten();
    ASSERT_EQ(t.records.size(), 1) << t.error.toStdString();
    EXPECT_EQ(t.field(0, "STATE"), QStringLiteral("135"));
    const QString file = t.field(0, "FILE").trimmed();
    EXPECT_TRUE(file.startsWith(QStringLiteral("Msg"))) << file.toStdString();
    QFileInfo recorded(QString::fromStdString(dir) + QStringLiteral("/sound/") + file);
    EXPECT_TRUE(recorded.exists()) << recorded.filePath().toStdString();
    EXPECT_GT(recorded.size(), 8000);

    // The owner calls in and types the PIN: the welcome prompt with the count
    // is joined from the snippets in the announcement folder.
    QDir().mkpath(path("Ansage"));
    for (const char* snippet : {"willkommen.wav", "Siehaben.wav", "1e.wav", "neueNt.wav", "04help.wav"})
        writeTone(path("Ansage/") + QLatin1String(snippet));
    QThread::msleep(500);
    ASSERT_EQ(sim.Command("call 0301234567 5551").rfind("OK ", 0), 0u);
    ASSERT_EQ(sim.Command("wait last b3 10000").rfind("OK", 0), 0u);
    EXPECT_EQ(sim.Command("dtmf last 1234#").rfind("OK", 0), 0u);
    const QString welcome = QString::fromStdString(dir) + QStringLiteral("/sound/tmpttscount.wav");
    QElapsedTimer timer;
    timer.start();
    while (!QFileInfo::exists(welcome) && timer.elapsed() < 10000)
        QThread::msleep(100);
    EXPECT_TRUE(QFileInfo::exists(welcome));
    EXPECT_GT(QFileInfo(welcome).size(), 5 * 32000);
    EXPECT_EQ(sim.Command("hangup last"), "OK");
    EXPECT_EQ(stop(), 0);
    EXPECT_TRUE(released());
}

// A machine that waits four rings (longer than an indication's 3 s) still
// takes the call, and the exchange sees nothing amiss.
TEST_F(Program, AnsweringMachineWithFourRingsAnswers)
{
    writeTone(path("ansage.wav"));
    writeMachine(4);
    ASSERT_TRUE(start());
    QElapsedTimer rings;
    rings.start();
    ASSERT_EQ(sim.Command("call 0301234567 5551").rfind("OK ", 0), 0u);
    EXPECT_EQ(sim.Command("wait last b3 30000").rfind("OK", 0), 0u) << sim.Command("info last");
    // Four rings of 1.728 s.
    EXPECT_GE(rings.elapsed(), 6500);
    EXPECT_EQ(sim.Command("hangup last"), "OK");
    EXPECT_EQ(sim.Command("wait last cleared 10000").rfind("OK", 0), 0u);
    EXPECT_EQ(stop(), 0);
    EXPECT_EQ(sim.Command("violations"), "OK 0");
}

// The exchange's caller gives up after its alert time (a short one here)
// when nobody takes the call; the program logs an unanswered call.
class ProgramShortAlert : public Program {
protected:
    ProgramShortAlert() { simArgs = {"--alert-time", "4"}; }
};

TEST_F(ProgramShortAlert, CallNobodyAnswersIsClearedByTheCallerAfterTheAlertTime)
{
    ASSERT_TRUE(start());
    ASSERT_TRUE(ring());
    QElapsedTimer alerted;
    alerted.start();
    EXPECT_EQ(sim.Command("wait last cleared 15000").rfind("OK", 0), 0u);
    EXPECT_GE(alerted.elapsed(), 3000);
    EXPECT_NE(sim.Command("info last").find("reason=0x3493"), std::string::npos) << sim.Command("info last");
    const DbfTable t = callLogOnceWritten();
    ASSERT_EQ(t.records.size(), 1) << t.error.toStdString();
    EXPECT_EQ(t.field(0, "STATE"), QStringLiteral("134"));
    EXPECT_EQ(stop(), 0);
    EXPECT_EQ(sim.Command("violations"), "OK 0");
}

// Start-up and shutdown log their steps in their fixed order; the shutdown's
// first close request only posts the second.
TEST_F(Program, StartUpAndShutdownRunInOrder)
{
    ASSERT_TRUE(start());
    EXPECT_EQ(stop(), 0);
    const QByteArray log = readFileBytes(path("debug.txt"));
    const char* const order[] = {"Main Form_Load:Winaux_init",
                                 "Main Form_Load:NSM_init",
                                 "Main Form_Load:ClipboardInit",
                                 "Main Form_Load:DINFO_Init",
                                 "Main Form_Load:Phonebooks_create",
                                 "Main Form_Load:Main Position",
                                 "Main Form_Load:Zadad Init",
                                 "Main Form_Load:Monitor Tray",
                                 "Main Form_Load:Tabstrip_click",
                                 "Main Form_Load:Language",
                                 "Main Form_Load:Show",
                                 "Main Form_Load:Unload Start",
                                 "Main Form_Load:Init",
                                 "Main Form_Load: Finished",
                                 "Main Form_QueryUnload: Begin",
                                 "Main Form_QueryUnload: Begin",
                                 "Main Form_QueryUnload: Save WindowPos",
                                 "Main Form_QueryUnload: Save Mainstate, Provider, coloumns",
                                 "Main Form_QueryUnload: Winaux exit",
                                 "Main Form_QueryUnload: UnloadfrmPhone",
                                 "Main Form_QueryUnload: Unload frmEZG",
                                 "Main Form_QueryUnload: ABExit",
                                 "Main Form_QueryUnload: CTIExit",
                                 "Main Form_QueryUnload: WAVDUOExit",
                                 "Main Form_QueryUnload: DINFO_Exit",
                                 "Main Form_QueryUnload: NSM Exit",
                                 "Main Form_QueryUnload: Zadad_Cfg_save",
                                 "Main Form_QueryUnload: HotKey Exit",
                                 "Main Form_QueryUnload: Vorwahl Exit",
                                 "Main Form_QueryUnload: Twix Exit",
                                 "Main Form_QueryUnload: Phonebooks_destroy",
                                 "Main Form_QueryUnload: Konfig_destroy",
                                 "Main Form_QueryUnload: SEZGDB_Exit",
                                 "Main Form_QueryUnload: Zeitsteuerung_Destroy",
                                 "Main Form_QueryUnload: DeleteIcon",
                                 "Main Form_QueryUnload: End ."};
    qsizetype at = 0;
    for (const char* line : order) {
        const qsizetype found = log.indexOf(line, at);
        ASSERT_GE(found, 0) << line << "\n" << log.constData();
        at = found + 1;
    }
    EXPECT_FALSE(log.contains("Main Form_Load: Error:")) << log.constData();
    const QByteArray ini = readFileBytes(path("Mirla.ini"));
    for (const char* key :
         {"CapiChecked=1", "Lastversion1=1", "IncorrectTerminate=0", "ShowQuick=0", "WidthEx=8240", "Fenster Height="})
        EXPECT_TRUE(ini.contains(key)) << key << "\n" << ini.constData();
}

// A run that does not reach its orderly end (here: killed) leaves the
// settings marked; the next start rebuilds the phonebook indexes and clears the mark at its orderly end,
// after which starts leave the indexes alone.
TEST_F(Program, FailedStartMakesTheNextStartRebuildIndexes)
{
    ASSERT_TRUE(start());
    EXPECT_EQ(stop(), 0);
    const QString index = path("Data/Phb1i0.ndx");
    ASSERT_TRUE(QFile::exists(index));
    const QDateTime old(QDate(2000, 1, 1), QTime(0, 0));
    auto age = [&] {
        QFile f(index);
        return f.open(QIODevice::ReadWrite) && f.setFileTime(old, QFileDevice::FileModificationTime);
    };
    auto rebuilt = [&] { return QFileInfo(index).lastModified() != old; };
    auto mark = [&] {
        const QByteArray ini = readFileBytes(path("Mirla.ini"));
        return ini.contains("IncorrectTerminate=1") ? 1 : ini.contains("IncorrectTerminate=0") ? 0 : -1;
    };
    EXPECT_EQ(mark(), 0);

    // A run killed before its orderly end.
    ASSERT_TRUE(age());
    ASSERT_TRUE(start());
    ::kill(static_cast<pid_t>(program.processId()), SIGKILL);
    ASSERT_TRUE(program.waitForFinished(10000));
    EXPECT_EQ(mark(), 1);
    EXPECT_FALSE(rebuilt());

    ASSERT_TRUE(start());
    EXPECT_TRUE(rebuilt());
    EXPECT_EQ(mark(), 1);
    EXPECT_EQ(stop(), 0);
    EXPECT_EQ(mark(), 0);

    ASSERT_TRUE(age());
    ASSERT_TRUE(start());
    EXPECT_EQ(stop(), 0);
    EXPECT_FALSE(rebuilt());
}

// The DDE socket's dial command reaches the exchange with the dashes and the
// slash removed; an unknown command is acknowledged.
TEST_F(Program, DdeDialReachesTheExchange)
{
    ASSERT_TRUE(start());
    EXPECT_EQ(dde("NOTHING"), "OK");
    EXPECT_EQ(dde("Dial 0-12/3"), "OK");
    const std::string info = waitForDialled("0123");
    EXPECT_NE(info.find("to=0123 "), std::string::npos) << info;
    sim.Command("hangup last");
    EXPECT_EQ(stop(), 0);
    EXPECT_TRUE(released());
}

// A DDE command the program answers with a notice (the closed telephone
// link's) is answered at once with its result, and so is every command
// after it, of the same client and of others; the notice stays open beside
// them. A termination signal with the notice open ends in order: exit 0,
// settings written.
TEST_F(Program, DdeCommandsWithANoticeAreAnsweredAtOnceAndTheEndRunsInOrder)
{
    ASSERT_TRUE(start());
    QElapsedTimer t;
    t.start();
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(dde("ATS0=135", 2000), "ERROR command failed") << i;
    EXPECT_EQ(dde("SHOW", 2000), "OK");
    EXPECT_LT(t.elapsed(), 2000);
    // A dial while a call rings is refused at once, and told in the notice.
    ASSERT_TRUE(ring());
    t.restart();
    EXPECT_EQ(dde("DIAL0302222", 2000), "ERROR command failed");
    EXPECT_EQ(dde("SHOW", 2000), "OK");
    EXPECT_LT(t.elapsed(), 2000);
    const QByteArray log = debugLog();
    EXPECT_TRUE(log.contains("Message: Err: CtiConnect -2")) << log.constData();
    ASSERT_EQ(sim.Command("hangup last"), "OK");
    ASSERT_EQ(sim.Command("wait last cleared 5000").rfind("OK", 0), 0u);
    ::kill(static_cast<pid_t>(program.processId()), SIGTERM);
    ASSERT_TRUE(program.waitForFinished(20000));
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0);
    EXPECT_TRUE(released());
    EXPECT_TRUE(readFileBytes(path("Mirla.ini")).contains("IncorrectTerminate=0"));
    EXPECT_TRUE(readFileBytes(path("debug.txt")).contains("Main Form_QueryUnload: End ."));
    // The caller's call is the only one: the refused dial placed nothing.
    const std::string calls = sim.Command("calls");
    EXPECT_EQ(std::count(calls.begin(), calls.end(), ':'), 1) << calls;
}

// A command whose client has gone before the program could read it (the
// program stopped meanwhile, as a busy or swapped-out program is) never
// runs: nobody waits for that dial any more. A client that waits is served.
TEST_F(Program, DdeCommandOfAClientThatHasGoneIsNeverRun)
{
    ASSERT_TRUE(start());
    const pid_t pid = static_cast<pid_t>(program.processId());
    ASSERT_EQ(::kill(pid, SIGSTOP), 0);
    // Stopped indeed before the client comes: the DDE server has a thread of
    // its own that would otherwise read the command in the moment before.
    QElapsedTimer stopping;
    stopping.start();
    for (;;) {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        const QByteArray line = stat.open(QIODevice::ReadOnly) ? stat.readAll() : QByteArray();
        const qsizetype close = line.lastIndexOf(')');
        if ((close >= 0 && line.mid(close + 2, 1) == "T") || stopping.elapsed() > 2000)
            break;
        QThread::msleep(5);
    }
    const int gone = ddeSend("DIAL0302222");
    const int waiting = ddeSend("SHOW");
    if (gone >= 0)
        ::close(gone);
    ::kill(pid, SIGCONT);
    ASSERT_GE(gone, 0);
    ASSERT_GE(waiting, 0);
    EXPECT_EQ(ddeAnswer(waiting, 5000), "OK");
    ::close(waiting);
    QThread::msleep(1000);
    EXPECT_EQ(sim.Command("calls"), "OK");
    EXPECT_EQ(stop(), 0);
}

// An executable "ctitest.exe" in the program folder (which holds data) is
// never run at the first start; the first start is still recorded.
TEST_F(Program, ProgramFolderHoldsNoCodeThatStartUpRuns)
{
    const QString helper = path("ctitest.exe");
    {
        std::ofstream(helper.toStdString()) << "#!/bin/sh\ntouch \"$(dirname \"$0\")/helper-ran\"\n";
    }
    ASSERT_TRUE(QFile::setPermissions(helper, QFile::permissions(helper) | QFileDevice::ExeOwner));
    ASSERT_TRUE(start());
    EXPECT_EQ(stop(), 0);
    EXPECT_FALSE(QFile::exists(path("helper-ran")));
    EXPECT_TRUE(readFileBytes(path("Mirla.ini")).contains("CapiChecked=1"));
}

// A value of "Mirla.ini" by its key (keys of the test are unique across
// sections); the line is replaced when set.
QString iniValue(const QByteArray& ini, const QByteArray& key)
{
    for (QByteArray line : ini.split('\n')) {
        line = line.trimmed();
        if (line.startsWith(key + '='))
            return QString::fromLatin1(line.mid(key.size() + 1));
    }
    return QStringLiteral("<missing>");
}
void setIniValue(QByteArray& ini, const QByteArray& key, const QByteArray& value)
{
    QList<QByteArray> lines = ini.split('\n');
    for (QByteArray& line : lines)
        if (line.trimmed().startsWith(key + '='))
            line = key + '=' + value + (line.endsWith('\r') ? "\r" : "");
    ini = lines.join('\n');
}

// A carrier stored as the last one is shown again at start, put in front of
// a dialled number that begins with 0 (behind a PBX: after its prefix), and
// written back at the end with the last-used list.
TEST_F(Program, ChosenCarrierIsDialledInFrontOfTheNumber)
{
    // The first run makes the carrier book and lists it; the next start
    // fills it with the known carriers.
    ASSERT_TRUE(start());
    EXPECT_EQ(stop(), 0);
    ASSERT_TRUE(released());
    QByteArray ini = readFileBytes(path("Mirla.ini"));
    ASSERT_TRUE(ini.contains("=MACRO")) << ini.constData();
    setIniValue(ini, "ShowProviderSelect", "1");
    setIniValue(ini, "LastProvider", "01010  TELEGLOBE");
    setIniValue(ini, "Last1", "01019  MobilCom");
    setIniValue(ini, "Last4", "01010  TELEGLOBE");
    setIniValue(ini, "Last5", "kept");
    {
        QFile f(path("Mirla.ini"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(ini);
    }
    QByteArray reg = readFileBytes(path("Mirla.reg"));
    ASSERT_TRUE(reg.contains("NBSTAKZ=")) << reg.constData();
    setIniValue(reg, "NBST", "dword:1");
    setIniValue(reg, "NBSTAKZ", "sz:9");
    {
        QFile f(path("Mirla.reg"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(reg);
    }

    ASSERT_TRUE(start());
    EXPECT_EQ(dde("Dial 0301"), "OK");
    const std::string info = waitForDialled("9010100301");
    EXPECT_NE(info.find("to=9010100301 "), std::string::npos) << info;
    sim.Command("hangup last");
    EXPECT_EQ(stop(), 0);
    EXPECT_TRUE(released());

    ini = readFileBytes(path("Mirla.ini"));
    EXPECT_EQ(iniValue(ini, "LastProvider"), QStringLiteral("01010  TELEGLOBE"));
    EXPECT_EQ(iniValue(ini, "Last1"), QStringLiteral("01019  MobilCom"));
    EXPECT_EQ(iniValue(ini, "Last4"), QStringLiteral("01010  TELEGLOBE"));
    EXPECT_EQ(iniValue(ini, "Last5"), QStringLiteral("kept"));
    EXPECT_EQ(iniValue(ini, "ShowProviderSelect"), QStringLiteral("1"));
}

// A second start while the first runs shows the first and ends at once
// without writing; a socket left by a dead run does not stop the next start.
TEST_F(Program, SecondInstanceEndsWithoutWritingAndStaleSocketsAreReplaced)
{
    {
        // A socket nobody listens at, as a killed run leaves it.
        const std::string socket = dir + "/Mirla.DDE";
        sockaddr_un sa{};
        sa.sun_family = AF_UNIX;
        std::memcpy(sa.sun_path, socket.data(), socket.size());
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa), 0);
        ::close(fd);
    }
    ASSERT_TRUE(start());
    const QByteArray ini = readFileBytes(path("Mirla.ini"));
    const QByteArray reg = readFileBytes(path("Mirla.reg"));
    QProcess second;
    second.setProcessEnvironment(program.processEnvironment());
    second.setWorkingDirectory(QString::fromStdString(dir));
    second.start(QStringLiteral(MIRLA_BIN_DIR "/mirla"), {});
    ASSERT_TRUE(second.waitForFinished(15000));
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_EQ(readFileBytes(path("Mirla.ini")), ini);
    EXPECT_EQ(readFileBytes(path("Mirla.reg")), reg);
    EXPECT_EQ(program.state(), QProcess::Running);
    EXPECT_EQ(dde("SHOW"), "OK");
    EXPECT_EQ(stop(), 0);
}

// Two starts at the same moment: one runs, the other ends.
TEST_F(Program, SimultaneousStartsLeaveOneInstance)
{
    QProcess other;
    launch(other);
    // Either may win; start() is satisfied by the winner's socket.
    start();
    ASSERT_TRUE(other.waitForStarted(10000));
    QElapsedTimer timer;
    timer.start();
    while (program.state() != QProcess::NotRunning && other.state() != QProcess::NotRunning &&
           timer.elapsed() < 15000) {
        program.waitForFinished(50);
        other.waitForFinished(50);
    }
    const bool mineRuns = program.state() != QProcess::NotRunning;
    QProcess& loser = mineRuns ? other : program;
    ASSERT_EQ(loser.state(), QProcess::NotRunning);
    EXPECT_EQ(loser.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(loser.exitCode(), 0);
    EXPECT_NE((mineRuns ? program : other).state(), QProcess::NotRunning);
    EXPECT_EQ(dde("NOTHING"), "OK");
    if (mineRuns) {
        EXPECT_EQ(stop(), 0);
    } else {
        ::kill(static_cast<pid_t>(other.processId()), SIGTERM);
        EXPECT_TRUE(other.waitForFinished(20000));
        EXPECT_EQ(other.exitCode(), 0);
    }
}

// On a disk that is full, a call the call log cannot take is logged, and
// the table stays whole for every reader.
TEST_F(Program, ACallTheFullDiskRefusesIsLoggedAndTheTableStaysWhole)
{
    constexpr int kCalls = 3000;
    writeEarlierCallFile(kCalls);
    ASSERT_TRUE(start());
    ASSERT_TRUE(imported());
    EXPECT_EQ(stop(), 0);
    QFile::remove(path("debug.txt"));
    // No file may grow past the call log's size: the log is the one that
    // cannot take more.
    const auto limit = static_cast<rlim_t>(QFileInfo(path("Log/MirlaLog.dbf")).size());
    program.setChildProcessModifier([limit] {
        ::signal(SIGXFSZ, SIG_IGN);
        const struct rlimit lim = {limit, limit};
        ::setrlimit(RLIMIT_FSIZE, &lim);
    });
    ASSERT_TRUE(start());
    ASSERT_TRUE(ring());
    EXPECT_EQ(sim.Command("hangup last"), "OK");
    QElapsedTimer timer;
    timer.start();
    while (!readFileBytes(path("debug.txt")).contains("SEZGED_SaveEZGEintrag: append failed: ") &&
           timer.elapsed() < 15000)
        QThread::msleep(100);
    EXPECT_TRUE(readFileBytes(path("debug.txt")).contains("SEZGED_SaveEZGEintrag: append failed: "));
    EXPECT_EQ(stop(), 0);
    const DbfTable table = readDbfTable(path("Log/MirlaLog.dbf"));
    EXPECT_TRUE(table.error.isEmpty()) << table.error.toStdString();
    EXPECT_EQ(table.records.size(), kCalls);
    EXPECT_TRUE(table.deleted.isEmpty());
}

// The earlier product's call file is imported once, also when the program
// is killed part way through the import: the next start goes on from there.
TEST_F(Program, AKillDuringTheImportOfTheEarlierCallFileDoublesNothing)
{
    constexpr int kCalls = 20000;
    writeEarlierCallFile(kCalls);

    // Killed once the import has written part of the file into the table.
    launch(program);
    ASSERT_TRUE(program.waitForStarted(10000));
    auto counted = [this] {
        QFile table(path("Log/MirlaLog.dbf"));
        const QByteArray head = table.open(QIODevice::ReadOnly) ? table.read(8) : QByteArray();
        return head.size() < 8
            ? 0
            : static_cast<int>(static_cast<unsigned char>(head[4]) | (static_cast<unsigned char>(head[5]) << 8) |
                               (static_cast<unsigned char>(head[6]) << 16));
    };
    QElapsedTimer timer;
    timer.start();
    while (counted() < 200 && timer.elapsed() < 20000)
        QThread::msleep(2);
    program.kill();
    ASSERT_TRUE(program.waitForFinished(10000));
    const int before = counted();
    ASSERT_GE(before, 200);
    ASSERT_LT(before, kCalls) << "the import ended before the kill: the test shows nothing";

    ASSERT_TRUE(start());
    ASSERT_TRUE(imported());
    EXPECT_EQ(stop(), 0);
    const DbfTable table = readDbfTable(path("Log/MirlaLog.dbf"));
    ASSERT_TRUE(table.error.isEmpty()) << table.error.toStdString();
    QSet<QString> numbers;
    for (const QJsonValue& v : table.records)
        numbers.insert(v.toObject().value(QLatin1String("RUFNUMMER")).toString());
    EXPECT_EQ(table.records.size(), kCalls);
    EXPECT_EQ(numbers.size(), kCalls);
    EXPECT_TRUE(QFile::exists(path("Lumafon_nw.dat.old")));
}

// The first start after the earlier product, whose call file holds many
// calls: the program registers at once and the import runs beside the
// calls. A caller right after the registration is answered by the machine
// while the import goes on, and logged; the program is killed before the
// import ends, and once the next start ends it the call log holds every
// earlier call and the caller's, each once.
TEST_F(Program, ACallDuringTheImportOfTheEarlierCallFileIsAnsweredAndLogged)
{
    // Far more than the 60,000 a user may bring, so that the import still
    // runs after the call and the wait for its record on a quiet machine too.
    constexpr int kCalls = 300000;
    writeEarlierCallFile(kCalls);
    writeTone(path("ansage.wav"));
    writeMachine(0, 2);
    launch(program);
    ASSERT_TRUE(program.waitForStarted(10000));
    // The caller tries from the launch on, for a few seconds.
    ASSERT_EQ(callWhenListening("0301234567", "5551").rfind("OK ", 0), 0u) << "not registered in time";
    ASSERT_EQ(sim.Command("wait last b3 15000").rfind("OK", 0), 0u) << "not answered";
    // The import of seconds is still under way: the call did not wait for
    // it (the file is moved aside once it is in).
    EXPECT_TRUE(QFile::exists(path("Lumafon_nw.dat"))) << "the call was answered only after the import";
    EXPECT_EQ(sim.Command("hangup last"), "OK");
    // The caller's record moved the import's mark on (it counts the table's
    // records before the import's own).
    QElapsedTimer logged;
    logged.start();
    while (!readFileBytes(path("Mirla.ini")).contains("AltImportBase=1") && logged.elapsed() < 15000)
        QThread::msleep(5);
    // Written while the import went on, not behind all of it.
    EXPECT_TRUE(readFileBytes(path("Mirla.ini")).contains("AltImportBase=1"))
        << "the caller's record waited for the import";
    // Killed while the import still runs: the next start goes on behind the
    // import's records, the caller's record counted as none of them.
    ASSERT_TRUE(QFile::exists(path("Lumafon_nw.dat"))) << "the import ended before the kill: the test shows nothing";
    program.kill();
    ASSERT_TRUE(program.waitForFinished(10000));
    ASSERT_TRUE(start());
    ASSERT_TRUE(imported()) << debugLog().right(2000).constData();
    EXPECT_EQ(stop(), 0);

    const DbfTable table = readDbfTable(path("Log/MirlaLog.dbf"));
    ASSERT_TRUE(table.error.isEmpty()) << table.error.toStdString();
    QSet<QString> numbers;
    int caller = 0;
    for (int i = 0; i < table.records.size(); ++i) {
        const QString number = table.field(i, "RUFNUMMER").trimmed();
        numbers.insert(number);
        if (number == QLatin1String("0301234567")) {
            ++caller;
            EXPECT_EQ(table.field(i, "STATE"), QStringLiteral("135"));
        }
    }
    EXPECT_EQ(caller, 1);
    EXPECT_EQ(table.records.size(), kCalls + 1);
    EXPECT_EQ(numbers.size(), kCalls + 1);
}

// A first start whose settings file takes no writes (a disk with room for
// the new small files but not for the settings file's rewrite) cannot store
// its book list or its configurations: every later start looks like a first
// start. It takes again the first book and the first configuration the first
// start made, and adds none beside them.
TEST_F(Program, StartsThatCannotStoreTheSettingsAddNoBookOrConfiguration)
{
    {
        std::ofstream ini(dir + "/Mirla.ini");
        ini << "[Setup]\r\nErrorLog=1\r\n[Notes]\r\n";
        for (int i = 0; i < 1000; ++i)
            ini << "Note" << i << "=kept as it is\r\n";
    }
    const QByteArray settings = readFileBytes(path("Mirla.ini"));
    // No file may grow past the settings file: each write makes it longer.
    const auto limit = static_cast<rlim_t>(settings.size());
    program.setChildProcessModifier([limit] {
        ::signal(SIGXFSZ, SIG_IGN);
        const struct rlimit lim = {limit, limit};
        ::setrlimit(RLIMIT_FSIZE, &lim);
    });
    for (int run = 1; run <= 2; ++run) {
        SCOPED_TRACE(run);
        ASSERT_TRUE(start());
        EXPECT_EQ(stop(), 0);
        QStringList books = QDir(path("Data")).entryList({QStringLiteral("*.dbf")}, QDir::Files);
        books.sort();
        EXPECT_EQ(books.join(QLatin1Char(' ')).toStdString(), "Macros.dbf Phb1.dbf PhbNew.dbf PhbQuick.dbf");
        QStringList configurations = QDir(path("")).entryList({QStringLiteral("Konf*")}, QDir::Files);
        configurations.sort();
        EXPECT_EQ(configurations.join(QLatin1Char(' ')).toStdString(), "KonfMirla Konfig1.txt");
        EXPECT_EQ(readFileBytes(path("Mirla.ini")), settings);
        // The user was told (the message window's line in the log).
        EXPECT_TRUE(readFileBytes(path("debug.txt"))
                        .contains("Main Form_Load: " + path("Mirla.ini").toUtf8() + " could not be written"));
    }
}

} // namespace
} // namespace mirla::testing
