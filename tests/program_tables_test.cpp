// The whole program against its tables as another program leaves them: the
// answering machine plays the announcement the book gives now, after the
// book was written over in place, replaced by mv or given an entry; a book
// whose records are out of key order, or hold a key at the field's top, or a
// shorter copy of which was written over it without cutting it, takes
// unknown callers as new entries; a call ending while the call log is written
// over slowly is logged once after the copy;
// a call whose record's append a kill cut is
// written at the next start, once, also where a longer copy of the call log
// was put in place meanwhile.
#include "programfixture.h"

#include "bookfiles.h"

#include "app/calls/tests/snippets.h"
#include "app/common/testing/dbftable.h"
#include "app/common/testing/wavfile.h"
#include "tabstore.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSet>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <functional>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace mirla::testing {
namespace {

// The row's announcement and the callers' own ones, each a tone of its own,
// so that what the caller heard tells which file played.
constexpr double kRowTone = 350;
constexpr double kFirstTone = 500;
constexpr double kSecondTone = 1100;

class ProgramTables : public ProgramFixture {
protected:
    void SetUp() override
    {
        ProgramFixture::SetUp();
        ASSERT_TRUE(QDir().mkpath(path("sound")));
        ASSERT_TRUE(WriteWav(path("ansage.wav"), TonePcm(16000, kRowTone, 9000)));
        ASSERT_TRUE(WriteWav(path("sound/first.wav"), TonePcm(16000, kFirstTone, 9000)));
        ASSERT_TRUE(WriteWav(path("sound/second.wav"), TonePcm(16000, kSecondTone, 9000)));
        ASSERT_TRUE(WriteWav(path("voice.wav"), TonePcm(16000, 700, 9000)));
    }

    // A phonebook as another program writes it, at `file` below the test's
    // folder.
    void writeBook(const char* file, const std::vector<BookEntry>& entries) const { WriteBook(path(file), entries); }

    // A caller rings until the machine answers: the tone of what the caller
    // heard in the first second and a half.
    double heardFrom(const std::string& caller)
    {
        const QString heard = heardFile(caller);
        return heard.isEmpty() ? 0 : strongestTone(calls::testing::DataChunk(heard));
    }

    // Of the three announcements' tones, the one strongest in 8 kHz 16-bit
    // sound (0 for silence).
    static double strongestTone(const QByteArray& pcm16)
    {
        return StrongestTone(pcm16, {kRowTone, kFirstTone, kSecondTone});
    }

    static void replaceByMv(const QString& from, const QString& to)
    {
        QProcess mv;
        mv.start(QStringLiteral("/bin/mv"), {from, to});
        ASSERT_TRUE(mv.waitForFinished(10000));
        ASSERT_EQ(mv.exitCode(), 0);
    }
    static void writeOverByCp(const QString& from, const QString& to)
    {
        QProcess cp;
        cp.start(QStringLiteral("/bin/cp"), {from, to});
        ASSERT_TRUE(cp.waitForFinished(10000));
        ASSERT_EQ(cp.exitCode(), 0);
    }
};

// The book changes under the running program, and a caller rings right
// after each change (before the program's own look at its tables comes
// round): the machine plays the announcement the book gives now.
TEST_F(ProgramTables, TheMachinePlaysTheAnnouncementTheBookGivesNow)
{
    // One ring: the books are asked while the call rings.
    writeMachine(1, 0);
    ASSERT_TRUE(start());
    EXPECT_EQ(stop(), 0);
    const QString table = path("Data/Phb1.dbf");
    writeBook("first.dbf", {{"Anna", "0301234567", "first.wav"}});
    writeBook("second.dbf", {{"Anna", "0301234567", "second.wav"}});
    writeBook("added.dbf", {{"Anna", "0301234567", "first.wav"}, {"Bert", "0407654321", "second.wav"}});
    writeOverByCp(path("first.dbf"), table);
    ASSERT_TRUE(start());
    ASSERT_EQ(heardFrom("0301234567"), kFirstTone);

    struct Change {
        const char* name;
        std::function<void()> make;
        const char* caller;
        double heard;
    };
    const Change changes[] = {
        {"written over in place with another announcement", [&] { writeOverByCp(path("second.dbf"), table); },
         "0301234567", kSecondTone},
        {"replaced by mv",
         [&] {
             ASSERT_TRUE(QFile::copy(path("first.dbf"), path("Data/restore.dbf")));
             replaceByMv(path("Data/restore.dbf"), table);
         },
         "0301234567", kFirstTone},
        {"an entry added", [&] { writeOverByCp(path("added.dbf"), table); }, "0407654321", kSecondTone},
        {"the added entry's caller again", [] {}, "0407654321", kSecondTone},
        {"written over again", [&] { writeOverByCp(path("second.dbf"), table); }, "0301234567", kSecondTone},
    };
    for (const Change& c : changes) {
        SCOPED_TRACE(c.name);
        c.make();
        EXPECT_EQ(heardFrom(c.caller), c.heard);
    }
    EXPECT_EQ(stop(), 0);
}

// The book of new entries as another program left it when the program
// starts: its records out of key order (keys written over), or one holding
// the widest key its field takes. Unknown callers land in it, each under the
// key a new row takes: one above the highest key a record holds wherever it
// stands, or, where none fits above the top of the field, the lowest key no
// record holds. Nothing is told as a refused write, and the program goes on
// answering (its DDE socket too).
TEST_F(ProgramTables, UnknownCallersLandInABookWhoseKeysAnotherProgramWrote)
{
    struct Case {
        const char* name;
        std::vector<BookEntry> book;
        QStringList callersKeys; // the two unknown callers' entries, in turn
    };
    const Case cases[] = {
        // Keys 2, 3, 4 become 2, 5, 4: the last record's key is below the
        // highest, and the one after it is held.
        {"out of key order, the next one held",
         {{"Anna", "0301111111", "", nullptr}, {"Bert", "0302222222", "", "5"}, {"Cleo", "0303333333", "", nullptr}},
         {QStringLiteral("6"), QStringLiteral("7")}},
        // The last record's key is below the highest, the ones after it free.
        {"out of key order, keys 1, 9, 3",
         {{"Anna", "0301111111", "", "1"}, {"Bert", "0302222222", "", "9"}, {"Cleo", "0303333333", "", "3"}},
         {QStringLiteral("10"), QStringLiteral("11")}},
        {"a key at the field's top",
         {{"Anna", "0301111111", "", "999999999"}},
         {QStringLiteral("1"), QStringLiteral("2")}},
        // No room above the top: the lowest free keys, past those held.
        {"a key at the field's top, the lowest ones held",
         {{"Anna", "0301111111", "", "1"}, {"Bert", "0302222222", "", "2"}, {"Cleo", "0303333333", "", "999999999"}},
         {QStringLiteral("3"), QStringLiteral("4")}},
    };
    writeMachine(0, 0);
    int calls = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(start());
        EXPECT_EQ(stop(), 0);
        writeBook("new.dbf", c.book);
        replaceByMv(path("new.dbf"), path("Data/PhbNew.dbf"));
        ASSERT_TRUE(start());
        const char* const callers[] = {"0409999991", "0409999992"};
        for (const char* caller : callers) {
            ASSERT_EQ(callWhenListening(caller, "5551").rfind("OK ", 0), 0u);
            ASSERT_EQ(sim.Command("wait last b3 15000").rfind("OK", 0), 0u);
            EXPECT_EQ(sim.Command("hangup last"), "OK");
        }
        calls += 2;
        ASSERT_EQ(callLog(calls).records.size(), calls);
        EXPECT_EQ(dde(""), "OK");
        EXPECT_EQ(stop(), 0);

        const DbfTable book = readDbfTable(path("Data/PhbNew.dbf"));
        ASSERT_TRUE(book.error.isEmpty()) << book.error.toStdString();
        QStringList numbers, keys, callersKeys;
        for (int i = 0; i < book.records.size(); ++i) {
            numbers << book.field(i, "NUMMER1").trimmed();
            keys << book.field(i, "INDEX").trimmed();
        }
        for (const char* caller : callers) {
            const qsizetype at = numbers.indexOf(QLatin1String(caller));
            callersKeys << (at < 0 ? QStringLiteral("(none)") : keys[at]);
        }
        EXPECT_EQ(callersKeys, c.callersKeys) << keys.join(' ').toStdString();
        EXPECT_EQ(QSet<QString>(keys.begin(), keys.end()).size(), keys.size()) << keys.join(' ').toStdString();
        for (const QString& key : keys)
            EXPECT_GT(key.toLongLong(), 0) << keys.join(' ').toStdString();
        EXPECT_FALSE(debugLog().contains("KEY_NOT_UNIQUE")) << debugLog().constData();
    }
}

// The call log written over slowly where it is by another program (a
// restore from a slow share: emptied, then the copy in pieces over four
// seconds) while a call ends: the call's record waits until the copy stood
// still and then goes after the copy's calls, once, as does the next call's;
// nothing is kept aside as cut short.
TEST_F(ProgramTables, ACallEndingWhileTheCallLogIsWrittenOverSlowlyIsLoggedOnceAfterTheCopy)
{
    writeMachine(0, 0);
    ASSERT_TRUE(start());
    EXPECT_EQ(stop(), 0);
    QByteArray copy;
    {
        const QByteArray f = QFile::encodeName(path("copy.dbf"));
        PDB_Init();
        ASSERT_EQ(PDB_Create(f.constData(), 1, PDB_TYPE_EZG), 0);
        int32_t h = 0;
        ASSERT_EQ(PDB_Open(&h, f.constData(), PDB_TYPE_EZG), 0);
        for (const char* number : {"0201111111", "0202222222", "0203333333"}) {
            EZG_RECORD r = {};
            r.DT = 46000.5;
            r.DATE = 46000;
            r.ORGINAT = 1;
            r.STATE = 16;
            std::snprintf(r.RUFNUMMER, sizeof r.RUFNUMMER, "%s", number);
            ASSERT_EQ(PDB_PutRecordEZG(h, &r), 0);
        }
        PDB_Exit();
        copy = readFileBytes(path("copy.dbf"));
    }
    ASSERT_TRUE(start());
    const auto call = [this](const std::string& caller) {
        ASSERT_EQ(callWhenListening(caller, "5551").rfind("OK ", 0), 0u);
        ASSERT_EQ(sim.Command("wait last b3 15000").rfind("OK", 0), 0u);
        EXPECT_EQ(sim.Command("hangup last"), "OK");
    };
    const int fd = ::open(QFile::encodeName(path("Log/MirlaLog.dbf")).constData(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    std::atomic<bool> done = false;
    std::thread writer([fd, &copy, &done] {
        const qsizetype piece = copy.size() / 16 + 1;
        for (qsizetype at = 0; at < copy.size(); at += piece) {
            QThread::msleep(250);
            const qsizetype n = std::min(piece, copy.size() - at);
            EXPECT_EQ(::pwrite(fd, copy.constData() + at, static_cast<size_t>(n), at), n);
        }
        ::close(fd);
        done = true;
    });
    call("0301111111");
    const bool endedDuringTheCopy = !done;
    writer.join();
    ASSERT_TRUE(endedDuringTheCopy) << "the call outlasted the copy";
    EXPECT_EQ(readFileBytes(path("Log/MirlaLog.dbf")), copy) << "written beside the other writer";
    QThread::msleep(2500);
    call("0302222222");
    const DbfTable t = callLog(5);
    QStringList numbers;
    for (int i = 0; i < t.records.size(); ++i)
        numbers << t.field(i, "RUFNUMMER").trimmed();
    EXPECT_EQ(numbers,
              (QStringList{QStringLiteral("0201111111"), QStringLiteral("0202222222"), QStringLiteral("0203333333"),
                           QStringLiteral("0301111111"), QStringLiteral("0302222222")}));
    EXPECT_FALSE(QFileInfo::exists(path("Log/MirlaLog.dbf.damaged")));
    EXPECT_EQ(stop(), 0);
}

// A shorter copy of the book of new entries written over it without cutting
// it (dd conv=notrunc) while the program runs: the book is read as its
// header counts it, never closed, and the unknown callers after it land in
// it, each once.
TEST_F(ProgramTables, UnknownCallersLandInABookOfNewEntriesAShorterCopyWasWrittenOver)
{
    writeMachine(0, 0);
    ASSERT_TRUE(start());
    EXPECT_EQ(stop(), 0);
    writeBook("three.dbf", {{"Anna", "0301111111", ""}, {"Bert", "0302222222", ""}, {"Cleo", "0303333333", ""}});
    writeBook("one.dbf", {{"Dora", "0304444444", ""}});
    replaceByMv(path("three.dbf"), path("Data/PhbNew.dbf"));
    ASSERT_TRUE(start());
    {
        const QByteArray one = readFileBytes(path("one.dbf"));
        const int fd = ::open(QFile::encodeName(path("Data/PhbNew.dbf")).constData(), O_WRONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        EXPECT_EQ(::pwrite(fd, one.constData(), static_cast<size_t>(one.size()), 0), one.size());
        ::close(fd);
    }
    for (const char* caller : {"0409999991", "0409999992"}) {
        ASSERT_EQ(callWhenListening(caller, "5551").rfind("OK ", 0), 0u);
        ASSERT_EQ(sim.Command("wait last b3 15000").rfind("OK", 0), 0u);
        EXPECT_EQ(sim.Command("hangup last"), "OK");
    }
    ASSERT_EQ(callLog(2).records.size(), 2);
    EXPECT_EQ(stop(), 0);

    const DbfTable book = readDbfTable(path("Data/PhbNew.dbf"));
    ASSERT_TRUE(book.error.isEmpty()) << book.error.toStdString();
    QStringList numbers;
    for (int i = 0; i < book.records.size(); ++i)
        numbers << book.field(i, "NUMMER1").trimmed();
    EXPECT_EQ(numbers,
              (QStringList{QStringLiteral("0304444444"), QStringLiteral("0409999991"), QStringLiteral("0409999992")}))
        << debugLog().constData();
}

// Killed right at a write of the call's record to the call log (the
// journal noted the call log's count before it), then a copy of the call
// log that holds more records but not this call put in place before the
// next start: the start writes the call, with its message, once. The kill
// comes from inside the program, at the first and at the second write the
// append makes to the table.
class ProgramTablesKilledAppend : public ProgramTables, public ::testing::WithParamInterface<int> { };

TEST_P(ProgramTablesKilledAppend, ACallWhoseAppendAKillCutIsWrittenOnceAfterALongerCallLogCopy)
{
    writeMachine(0, 100);
    // A first run makes the call log, so that the writes counted below are
    // the call's own.
    ASSERT_TRUE(start());
    EXPECT_EQ(stop(), 0);
    ASSERT_TRUE(QFileInfo::exists(path("Log/MirlaLog.dbf")));
    const QString report = path("faults.txt");
    programEnvironment.insert(QStringLiteral("LD_PRELOAD"), QStringLiteral(FAULTS_DIR "/faultshim.so"));
    programEnvironment.insert(QStringLiteral("MIRLA_FAULT_MATCH"), QStringLiteral("MirlaLog.dbf"));
    programEnvironment.insert(QStringLiteral("MIRLA_FAULT_OP"), QStringLiteral("write"));
    programEnvironment.insert(QStringLiteral("MIRLA_FAULT_AT"), QString::number(GetParam()));
    programEnvironment.insert(QStringLiteral("MIRLA_FAULT_KILL"), QStringLiteral("1"));
    programEnvironment.insert(QStringLiteral("MIRLA_FAULT_REPORT"), report);
    ASSERT_TRUE(start());
    const QString message = recordingOf(46 + 16000);
    ASSERT_FALSE(message.isEmpty());
    EXPECT_EQ(sim.Command("hangup last"), "OK");
    ASSERT_TRUE(program.waitForFinished(30000)) << "the append was not cut";
    ASSERT_EQ(program.exitStatus(), QProcess::CrashExit);
    {
        QFile r(report);
        ASSERT_TRUE(r.open(QIODevice::ReadOnly));
        ASSERT_TRUE(r.readAll().contains("fired"));
    }
    programEnvironment = QProcessEnvironment();
    // The journal still holds the call.
    ASSERT_TRUE(QFileInfo::exists(path("Log/MirlaLog.jrn")));
    // A call log of two other calls, put in place by mv.
    {
        const QByteArray f = QFile::encodeName(path("copy.dbf"));
        PDB_Init();
        ASSERT_EQ(PDB_Create(f.constData(), 1, PDB_TYPE_EZG), 0);
        int32_t h = 0;
        ASSERT_EQ(PDB_Open(&h, f.constData(), PDB_TYPE_EZG), 0);
        for (const char* number : {"0201111111", "0202222222"}) {
            EZG_RECORD r = {};
            r.DT = 46000.5;
            r.DATE = 46000;
            r.ORGINAT = 1;
            r.STATE = 16;
            std::snprintf(r.RUFNUMMER, sizeof r.RUFNUMMER, "%s", number);
            ASSERT_EQ(PDB_PutRecordEZG(h, &r), 0);
        }
        PDB_Exit();
        QFile::remove(path("copyi0.ndx"));
        QFile::remove(path("Log/MirlaLogi0.ndx"));
        replaceByMv(path("copy.dbf"), path("Log/MirlaLog.dbf"));
    }
    ASSERT_TRUE(start());
    const DbfTable t = callLog(3);
    ASSERT_EQ(t.records.size(), 3) << t.error.toStdString();
    EXPECT_EQ(t.field(2, "RUFNUMMER").trimmed(), QStringLiteral("0301234567"));
    EXPECT_EQ(t.field(2, "FILE").trimmed(), QFileInfo(message).fileName());
    EXPECT_EQ(stop(), 0);
    // Started once more: nothing is written a second time.
    ASSERT_TRUE(start());
    EXPECT_EQ(stop(), 0);
    EXPECT_EQ(readDbfTable(path("Log/MirlaLog.dbf")).records.size(), 3);
}

INSTANTIATE_TEST_SUITE_P(AtTheAppendsWrite, ProgramTablesKilledAppend, ::testing::Values(1, 2),
                         [](const ::testing::TestParamInfo<int>& i) { return "Write" + std::to_string(i.param); });

} // namespace
} // namespace mirla::testing
