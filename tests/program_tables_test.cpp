// The whole program against its tables as another program leaves them: the
// answering machine plays the announcement the book gives now, after the
// book was written over in place, replaced by mv or given an entry; a book
// whose records are out of key order, or hold a key at the field's top, or a
// shorter copy of which was written over it without cutting it, takes
// unknown callers as new entries; a call ending while the call log is written
// over slowly is logged once after the copy, as are unknown callers while a
// shorter copy of the call log and the book is written slowly without
// truncating; an unknown caller while the book of new entries is written over
// slowly lands in it once; a call after a shorter copy of the call log
// written without cutting is seen by another reader; a caller it holds is
// not added again after its count was damaged; a call whose record's append
// a kill cut is written at the next start, once, also where a longer copy of
// the call log was put in place meanwhile.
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

    // A call log as another program writes it, at `file` below the test's
    // folder: one incoming call of each number, in order.
    void writeCallLog(const char* file, const std::vector<const char*>& numbers) const
    {
        const QByteArray f = QFile::encodeName(path(file));
        PDB_Init();
        ASSERT_EQ(PDB_Create(f.constData(), 1, PDB_TYPE_EZG), 0);
        int32_t h = 0;
        ASSERT_EQ(PDB_Open(&h, f.constData(), PDB_TYPE_EZG), 0);
        for (const char* number : numbers) {
            EZG_RECORD r = {};
            r.DT = 46000.5;
            r.DATE = 46000;
            r.ORGINAT = 1;
            r.STATE = 16;
            std::snprintf(r.RUFNUMMER, sizeof r.RUFNUMMER, "%s", number);
            ASSERT_EQ(PDB_PutRecordEZG(h, &r), 0);
        }
        PDB_Exit();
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

// The caller's own announcement changes while the call rings (the book
// written over in place between the ring and the answer): the caller hears
// the announcement the book gave when the call rang.
TEST_F(ProgramTables, TheAnnouncementFoundAtTheRingHoldsForTheCall)
{
    // Answered at the third ring: the book changes in between.
    writeMachine(3, 0);
    ASSERT_TRUE(start());
    EXPECT_EQ(stop(), 0);
    const QString table = path("Data/Phb1.dbf");
    writeBook("first.dbf", {{"Anna", "0301234567", "first.wav"}});
    writeBook("second.dbf", {{"Anna", "0301234567", "second.wav"}});
    writeOverByCp(path("first.dbf"), table);
    ASSERT_TRUE(start());
    const QString heard = path("heard.wav");
    ASSERT_EQ(callWhenListening("0301234567", "5551").rfind("OK ", 0), 0u);
    ASSERT_EQ(sim.Command("wait last alerting 15000").rfind("OK", 0), 0u);
    writeOverByCp(path("second.dbf"), table);
    ASSERT_EQ(sim.Command("wait last b3 60000").rfind("OK", 0), 0u);
    ASSERT_EQ(sim.Command("record last " + heard.toStdString()), "OK");
    QThread::msleep(1500);
    EXPECT_EQ(sim.Command("hangup last"), "OK");
    QElapsedTimer written;
    written.start();
    while (!QFileInfo::exists(heard) && written.elapsed() < 5000)
        QThread::msleep(50);
    EXPECT_EQ(strongestTone(calls::testing::DataChunk(heard)), kFirstTone);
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
    writeCallLog("copy.dbf", {"0201111111", "0202222222", "0203333333"});
    const QByteArray copy = readFileBytes(path("copy.dbf"));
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

// A shorter copy of the call log and of the book of new entries written
// slowly over them without truncating (its header first, then its records
// over the old ones, four seconds long: whole at every moment) while an
// unknown caller's call ends, and another unknown caller right after it:
// nothing of the program's goes into either file while the copy is
// written; afterwards each file holds the copy's records and then the two
// callers, each once, as an independent reader reads them.
TEST_F(ProgramTables, UnknownCallersDuringAShorterCopyWrittenSlowlyWithoutTruncatingLandAfterIt)
{
    writeMachine(0, 0);
    ASSERT_TRUE(start());
    EXPECT_EQ(stop(), 0);
    writeBook("three.dbf", {{"Anna", "0301111111", ""}, {"Bert", "0302222222", ""}, {"Cleo", "0303333333", ""}});
    writeBook("one.dbf", {{"Dora", "0304444444", ""}});
    writeCallLog("three.dbf.log", {"0201111111", "0202222222", "0203333333"});
    writeCallLog("one.dbf.log", {"0209999999"});
    replaceByMv(path("three.dbf"), path("Data/PhbNew.dbf"));
    QFile::remove(path("Log/MirlaLogi0.ndx"));
    replaceByMv(path("three.dbf.log"), path("Log/MirlaLog.dbf"));
    ASSERT_TRUE(start());

    struct Copy {
        const char* table;
        QByteArray bytes;
        int fd;
    };
    std::vector<Copy> copies = {{"Data/PhbNew.dbf", readFileBytes(path("one.dbf")), -1},
                                {"Log/MirlaLog.dbf", readFileBytes(path("one.dbf.log")), -1}};
    for (Copy& c : copies) {
        c.fd = ::open(QFile::encodeName(path(c.table)).constData(), O_WRONLY | O_CLOEXEC);
        ASSERT_GE(c.fd, 0);
    }
    std::atomic<bool> done = false;
    std::thread writer([&copies, &done] {
        constexpr int kPieces = 16;
        for (int i = 0; i < kPieces; ++i) {
            if (i > 0)
                QThread::msleep(250);
            for (const Copy& c : copies) {
                const qsizetype piece = c.bytes.size() / kPieces + 1;
                const qsizetype at = std::min(c.bytes.size(), i * piece);
                const qsizetype n = std::min(piece, c.bytes.size() - at);
                EXPECT_EQ(::pwrite(c.fd, c.bytes.constData() + at, static_cast<size_t>(n), at), n);
            }
        }
        for (const Copy& c : copies)
            ::close(c.fd);
        done = true;
    });
    const auto call = [this](const std::string& caller) {
        ASSERT_EQ(callWhenListening(caller, "5551").rfind("OK ", 0), 0u);
        ASSERT_EQ(sim.Command("wait last b3 15000").rfind("OK", 0), 0u);
        EXPECT_EQ(sim.Command("hangup last"), "OK");
    };
    call("0409999991");
    const bool endedDuringTheCopy = !done;
    writer.join();
    ASSERT_TRUE(endedDuringTheCopy) << "the call outlasted the copy";
    for (const Copy& c : copies)
        EXPECT_EQ(readFileBytes(path(c.table)).left(c.bytes.size()), c.bytes)
            << c.table << ": written beside the other writer";
    call("0409999992");

    const DbfTable log = callLog(3);
    QStringList calls;
    for (int i = 0; i < log.records.size(); ++i)
        calls << log.field(i, "RUFNUMMER").trimmed();
    EXPECT_EQ(calls,
              (QStringList{QStringLiteral("0209999999"), QStringLiteral("0409999991"), QStringLiteral("0409999992")}));
    EXPECT_EQ(dde(""), "OK");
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

// The book of new entries written over slowly by another program (emptied,
// then the copy in pieces over four seconds) while an unknown caller's call
// comes and goes: his entry waits for the copy, and the call's later
// lookups of his number, which the book cannot answer yet, do not add him
// again: he is in the book once, after the copy's entries.
TEST_F(ProgramTables, AnUnknownCallerWhileTheBookOfNewEntriesIsWrittenOverSlowlyLandsInItOnce)
{
    writeMachine(0, 0);
    ASSERT_TRUE(start());
    EXPECT_EQ(stop(), 0);
    writeBook("two.dbf", {{"Anna", "0301111111", ""}, {"Bert", "0302222222", ""}});
    const QByteArray copy = readFileBytes(path("two.dbf"));
    ASSERT_TRUE(start());
    const int fd = ::open(QFile::encodeName(path("Data/PhbNew.dbf")).constData(), O_WRONLY | O_TRUNC | O_CLOEXEC);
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
    ASSERT_EQ(callWhenListening("0409999991", "5551").rfind("OK ", 0), 0u);
    ASSERT_EQ(sim.Command("wait last b3 15000").rfind("OK", 0), 0u);
    QThread::msleep(1000);
    EXPECT_EQ(sim.Command("hangup last"), "OK");
    const bool endedDuringTheCopy = !done;
    writer.join();
    ASSERT_TRUE(endedDuringTheCopy) << "the call outlasted the copy";
    ASSERT_EQ(callLog(1).records.size(), 1);
    // The entry is written once the copy stood still (two seconds).
    QElapsedTimer t;
    t.start();
    while (readDbfTable(path("Data/PhbNew.dbf")).records.size() < 3 && t.elapsed() < 20000)
        QThread::msleep(200);
    QThread::msleep(1500);
    EXPECT_EQ(stop(), 0);

    const DbfTable book = readDbfTable(path("Data/PhbNew.dbf"));
    ASSERT_TRUE(book.error.isEmpty()) << book.error.toStdString();
    QStringList numbers;
    for (int i = 0; i < book.records.size(); ++i)
        numbers << book.field(i, "NUMMER1").trimmed();
    EXPECT_EQ(numbers,
              (QStringList{QStringLiteral("0301111111"), QStringLiteral("0302222222"), QStringLiteral("0409999991")}))
        << debugLog().constData();
}

// The record count in the header of the book of new entries damaged by
// another program (one byte written over) while an unknown caller it holds
// calls again: he is not added a second time.
TEST_F(ProgramTables, ACallerTheBookOfNewEntriesHoldsIsNotAddedAgainAfterItsCountWasDamaged)
{
    writeMachine(0, 0);
    ASSERT_TRUE(start());
    const auto call = [this] {
        ASSERT_EQ(callWhenListening("0409999991", "5551").rfind("OK ", 0), 0u);
        ASSERT_EQ(sim.Command("wait last b3 15000").rfind("OK", 0), 0u);
        QThread::msleep(1000);
        EXPECT_EQ(sim.Command("hangup last"), "OK");
    };
    call();
    const auto held = [this] {
        const DbfTable book = readDbfTable(path("Data/PhbNew.dbf"));
        int n = 0;
        for (int i = 0; i < book.records.size(); ++i)
            n += book.field(i, "NUMMER1").trimmed() == QLatin1String("0409999991") ? 1 : 0;
        return n;
    };
    QElapsedTimer t;
    t.start();
    while (held() < 1 && t.elapsed() < 15000)
        QThread::msleep(200);
    ASSERT_EQ(held(), 1);
    {
        QFile f(path("Data/PhbNew.dbf"));
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        ASSERT_TRUE(f.seek(5));
        ASSERT_EQ(f.write(QByteArray(1, char(201))), 1);
    }
    call();
    QThread::msleep(5000);
    EXPECT_EQ(stop(), 0);
    EXPECT_EQ(held(), 1) << debugLog().constData();
}

// A shorter copy of the call log written over it without cutting it (dd
// conv=notrunc) while the program runs: the call after it is in the call log
// as an independent reader of the format sees it (which stops at the copy's
// end-of-file mark), once.
TEST_F(ProgramTables, ACallAfterAShorterCopyOfTheCallLogWrittenWithoutCuttingIsSeenByAnotherReader)
{
    writeMachine(0, 0);
    ASSERT_TRUE(start());
    EXPECT_EQ(stop(), 0);
    const auto makeLog = [this](const char* name, const std::vector<const char*>& numbers) {
        const QByteArray f = QFile::encodeName(path(name));
        PDB_Init();
        int32_t h = 0;
        ASSERT_EQ(PDB_Create(f.constData(), 1, PDB_TYPE_EZG), 0);
        ASSERT_EQ(PDB_Open(&h, f.constData(), PDB_TYPE_EZG), 0);
        for (const char* number : numbers) {
            EZG_RECORD r = {};
            r.DT = 46000.5;
            r.DATE = 46000;
            r.ORGINAT = 1;
            r.STATE = 16;
            std::snprintf(r.RUFNUMMER, sizeof r.RUFNUMMER, "%s", number);
            ASSERT_EQ(PDB_PutRecordEZG(h, &r), 0);
        }
        PDB_Exit();
    };
    makeLog("five.dbf", {"0201111111", "0202222222", "0203333333", "0204444444", "0205555555"});
    makeLog("two.dbf", {"0208888881", "0208888882"});
    QFile::remove(path("Log/MirlaLogi0.ndx"));
    replaceByMv(path("five.dbf"), path("Log/MirlaLog.dbf"));
    ASSERT_TRUE(start());
    {
        const QByteArray two = readFileBytes(path("two.dbf"));
        const int fd = ::open(QFile::encodeName(path("Log/MirlaLog.dbf")).constData(), O_WRONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        EXPECT_EQ(::pwrite(fd, two.constData(), static_cast<size_t>(two.size()), 0), two.size());
        ::close(fd);
    }
    // The copy stands still before the call comes.
    QThread::msleep(3000);
    ASSERT_EQ(callWhenListening("0301111111", "5551").rfind("OK ", 0), 0u);
    ASSERT_EQ(sim.Command("wait last b3 15000").rfind("OK", 0), 0u);
    EXPECT_EQ(sim.Command("hangup last"), "OK");
    QThread::msleep(3000);
    EXPECT_EQ(stop(), 0);
    const DbfTable t = readDbfTable(path("Log/MirlaLog.dbf"));
    ASSERT_TRUE(t.error.isEmpty()) << t.error.toStdString();
    QStringList numbers;
    for (int i = 0; i < t.records.size(); ++i)
        numbers << t.field(i, "RUFNUMMER").trimmed();
    EXPECT_EQ(numbers.count(QStringLiteral("0301111111")), 1) << numbers.join(QLatin1Char(' ')).toStdString();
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
        writeCallLog("copy.dbf", {"0201111111", "0202222222"});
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
