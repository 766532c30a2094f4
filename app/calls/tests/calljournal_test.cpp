// The call in progress kept on disk, and what the next start makes of it
// after a run that ended abruptly: the call's record written once, with its
// message where that still exists, never a second time.
#include "fixture.h"

#include "calls/calljournal.h"
#include "calls/testing/fakecti.h"
#include "calls/testing/fakewavduo.h"

#include "common/formatservice.h"
#include "common/language.h"
#include "common/testing/wavfile.h"
#include "common/writenotice.h"

#include <QDir>
#include <QFile>
#include <QProcess>

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <cerrno>
#include <csignal>
#include <functional>
#include <optional>

namespace mirla::calls::testing {
namespace {

constexpr std::int32_t kId = 3;

// A call log table as far as the journal sees it: its record count and what
// was appended (-1: not open).
class TableLog final : public mirla::CallLogServices {
public:
    struct Saved {
        std::int16_t state;
        QString number, duration, file;
        double end;
        // The call in progress's state while the record was written.
        std::int16_t inProgress;
    };
    std::int32_t count = 0;
    bool refusing = false; // appends fail (a full disk)
    bool writing = false;  // appends wait: another program writes the call log
    bool beingWritten() override { return writing; }
    // Runs as a record is about to be appended (the process may end there).
    std::function<void()> beforeAppend;
    // Runs once a record was appended.
    std::function<void()> afterAppend;
    QList<Saved> saved;

    int saveEntry() override { return saveEntryEndedAt(Zadad30::Now()); }
    int saveEntryEndedAt(double end) override
    {
        if (beforeAppend)
            beforeAppend();
        if (refusing || writing || !open)
            return 0;
        const CallRecordData c = CallForRecord();
        saved << Saved{c.state, c.number, c.duration, c.recordingFile, end, CurrentCall().CallState.load()};
        ++count;
        if (afterAppend)
            afterAppend();
        return 0;
    }
    // The call in progress's record, found among those saved at the same
    // moment, as the call log finds it (to its precision, 1.7 s).
    bool holdsEntryEndedAt(double end) override
    {
        const CallRecordData c = CallForRecord();
        return open && std::any_of(saved.cbegin(), saved.cend(), [&](const Saved& s) {
                   return s.state == c.state && s.number == c.number && s.file == c.recordingFile &&
                       std::abs(s.end - end) < 2e-5;
               });
    }
    std::int32_t recordCount() override { return open ? count : -1; }
    // Not open at start (a first start on a full disk) until it can be made.
    bool open = true;
    bool openable = false;
    bool openAgain() override
    {
        open = open || openable;
        return open;
    }
    void newRecordings(QVector<std::int32_t>&, double, double) override { }
    QString recordingFile(std::int32_t) override { return {}; }
    void numberOf(std::int32_t, QString&, QString&) override { }
    void setSeen(std::int32_t) override { }
    void numberSeen(const QString&, QObject*) override { }
};

// The process ends at this moment.
struct Killed { };

class SteppedClock final : public mirla::MonotonicClock {
public:
    qint64 ms = 1000000;
    qint64 millis() const override { return ms; }
};

class CallJournal : public CallWorld {
protected:
    void SetUp() override
    {
        CallWorld::SetUp();
        ASSERT_TRUE(QDir().mkpath(QStringLiteral("Log")));
        ASSERT_TRUE(QDir().mkpath(QStringLiteral("sound")));
        Services().callLog = &table;
        mirla::writenotice::Reset();
        fake.codes["cti_Register"] = kId;
        setCti(&fake);
        setWavduo(&sound);
        first->strMSN(1, QStringLiteral("5551"));
        modCti::CtiInit();
        modCti::CtiRegister();
    }
    void TearDown() override
    {
        Services().mainWindow = nullptr;
        mirla::setMonotonicClock(nullptr);
        crash();
        modCti::CtiExit();
        setCti(nullptr);
        setWavduo(nullptr);
        CallWorld::TearDown();
    }

    void deliver(const char* state, std::int32_t reason = 0, const char* caller = "301234567")
    {
        fake.deliver(FakeCti::connection(kId, state, 1, 0x101, "5551", caller, reason));
        drain();
    }
    // The machine records the message `name`: a second of sound.
    void recording(const QString& name = QStringLiteral("Msg1.wav"))
    {
        QFile f(QStringLiteral("sound/") + name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(mirla::testing::WavBytes(mirla::testing::TonePcm(8000, 600, 9000)));
        Channel0()->ABLastFilePath = name;
        Channel0()->ABRecording = true;
    }
    // A whole call from `caller`: the machine takes it and records `message`,
    // or, without one, it rings and is cleared.
    void wholeCall(const char* caller, const QString& message = {})
    {
        deliver("D_ConnectPending", 0, caller);
        journal::Note();
        if (!message.isEmpty()) {
            Channel0()->ABState = 1;
            deliver("Connected", 0, caller);
            recording(message);
            journal::Note();
        }
        deliver("Disconnected", 0x3490, caller);
        journal::Note();
    }
    // The run ends while the machine records the message "Msg1.wav" (its
    // journal written).
    void cutDuringTheMessage()
    {
        deliver("D_ConnectPending");
        Channel0()->ABState = 1;
        deliver("Connected");
        recording();
        journal::Note();
        crash();
    }
    // The calls waiting beside the journal.
    static QStringList keptFiles()
    {
        return QDir(QStringLiteral("Log")).entryList({QStringLiteral("MirlaLog.*.jrn")}, QDir::Files, QDir::Name);
    }
    QStringList toldKept() const
    {
        QStringList told;
        for (const QString& t : prompt.texts(mirla::testing::ScriptedPrompt::Kind::MessageWindow))
            if (t.contains(modLanguage::GetLangString(1345)))
                told << t;
        return told;
    }
    // The process ends here: nothing of the call's end runs, and nothing it
    // held in memory is left.
    void crash()
    {
        journal::Reset();
        ResetCall();
        Channel0()->ABRecording = false;
        Channel0()->ABLastFilePath.clear();
        Channel0()->ABState = 0;
    }
    // A new run's channel, which follows no call yet.
    void restart()
    {
        modCti::CtiExit();
        modCti::CtiInit();
        modCti::CtiRegister();
    }
    static bool journalExists() { return QFile::exists(journal::FilePath()); }

    TableLog table;
    FakeCti fake;
    FakeWavduo sound;
};

// Syncs the disk refuses: every one, or those of folders only (a disk that
// takes writes and refuses to put them on the disk).
enum class Refused { None, Every, Folders };
std::atomic<Refused> g_refusedSyncs{Refused::None};

int syncUnlessRefused(int fd, const char* name)
{
    struct stat st { };
    const Refused r = g_refusedSyncs.load();
    if (r == Refused::Every || (r == Refused::Folders && ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode))) {
        errno = EIO;
        return -1;
    }
    return reinterpret_cast<int (*)(int)>(::dlsym(RTLD_NEXT, name))(fd);
}

} // namespace
} // namespace mirla::calls::testing

extern "C" int fsync(int fd) { return mirla::calls::testing::syncUnlessRefused(fd, "fsync"); }
extern "C" int fdatasync(int fd) { return mirla::calls::testing::syncUnlessRefused(fd, "fdatasync"); }

namespace mirla::calls::testing {
namespace {

// While it lives no file may grow past a few bytes: the disk is full (a
// write fails with EFBIG, as on a full disk with ENOSPC); what was written
// before stays.
class FullDisk {
public:
    FullDisk()
    {
        ::getrlimit(RLIMIT_FSIZE, &old_);
        handler_ = std::signal(SIGXFSZ, SIG_IGN);
        struct rlimit tiny = old_;
        tiny.rlim_cur = 8;
        ::setrlimit(RLIMIT_FSIZE, &tiny);
    }
    ~FullDisk()
    {
        ::setrlimit(RLIMIT_FSIZE, &old_);
        std::signal(SIGXFSZ, handler_);
    }
    FullDisk(const FullDisk&) = delete;
    FullDisk& operator=(const FullDisk&) = delete;

private:
    struct rlimit old_ { };
    void (*handler_)(int) = SIG_DFL;
};

// Killed at chosen moments of a call: the next start writes the call's record
// with what it was at that moment; a connected call lasts until the run was
// last alive (the journal's time), a ringing one has no duration.
TEST_F(CallJournal, CallOfARunThatEndedAbruptlyIsLoggedAtTheNextStart)
{
    struct Case {
        const char* name;
        std::function<void()> call;
        std::int16_t state;
        QString duration;
        QString file;
    };
    const Case cases[] = {
        {"ringing", [this] { deliver("D_ConnectPending"); }, 134, QStringLiteral("00:00:00"), {}},
        {"connected at the PC",
         [this] {
             deliver("D_ConnectPending");
             deliver("Connected");
             // Connected 65 s ago.
             CurrentCall().StartTime = Zadad30::Now() - 65 / 86400.0;
         },
         144,
         QStringLiteral("00:01:05"),
         {}},
        {"the machine's message",
         [this] {
             deliver("D_ConnectPending");
             Channel0()->ABState = 1;
             deliver("Connected");
             journal::Note();
             recording();
         },
         135, QStringLiteral("00:00:00"), QStringLiteral("Msg1.wav")},
        {"a message that is gone",
         [this] {
             deliver("D_ConnectPending");
             Channel0()->ABState = 1;
             deliver("Connected");
             recording();
             journal::Note();
             QFile::remove(QStringLiteral("sound/Msg1.wav"));
         },
         135,
         QStringLiteral("00:00:00"),
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        restart();
        table.saved.clear();
        prompt.calls.clear();
        c.call();
        const QString number = CurrentCall().Number;
        journal::Note();
        ASSERT_TRUE(journalExists());
        crash();

        EXPECT_TRUE(journal::TakeUpLastRun());
        ASSERT_EQ(table.saved.size(), 1);
        EXPECT_EQ(table.saved[0].state, c.state);
        EXPECT_EQ(table.saved[0].number, number);
        EXPECT_EQ(table.saved[0].duration, c.duration);
        EXPECT_EQ(table.saved[0].file, c.file);
        EXPECT_NEAR(table.saved[0].end, Zadad30::Now(), 5 / 86400.0);
        EXPECT_FALSE(journalExists());
        const QStringList told = prompt.texts(mirla::testing::ScriptedPrompt::Kind::MessageWindow);
        ASSERT_EQ(told.size(), 1);
        EXPECT_TRUE(told[0].startsWith(modLanguage::GetLangString(1320))) << told[0].toStdString();
        EXPECT_TRUE(told[0].endsWith(number)) << told[0].toStdString();
        // The start after that finds nothing more.
        EXPECT_FALSE(journal::TakeUpLastRun());
        EXPECT_EQ(table.saved.size(), 1);
        // The call in progress is idle again.
        EXPECT_EQ(CurrentCall().CallState.load(), 0);
    }
}

std::uint32_t le32(const QByteArray& b, int at)
{
    return at + 4 > b.size() ? 0
                             : std::uint32_t(std::uint8_t(b[at])) | std::uint32_t(std::uint8_t(b[at + 1])) << 8 |
            std::uint32_t(std::uint8_t(b[at + 2])) << 16 | std::uint32_t(std::uint8_t(b[at + 3])) << 24;
}

QByteArray le32Bytes(std::uint32_t v)
{
    QByteArray b(4, '\0');
    for (int i = 0; i < 4; ++i)
        b[i] = char(v >> (8 * i));
    return b;
}

// A header as the recording writes it, telling `told` bytes of sound (and
// the RIFF size and sample count that go with them): 16-bit PCM, 46 bytes, or
// A-law with its "fact" chunk, 58 bytes.
QByteArray recordingHeader(bool pcm, std::uint32_t riff, std::uint32_t told)
{
    QByteArray h = "RIFF" + le32Bytes(riff) + "WAVEfmt " + le32Bytes(18);
    const char pcmFormat[] = {1, 0, 1, 0, 0x40, 0x1F, 0, 0, char(0x80), 0x3E, 0, 0, 2, 0, 16, 0, 0, 0};
    const char alawFormat[] = {6, 0, 1, 0, 0x40, 0x1F, 0, 0, 0x40, 0x1F, 0, 0, 1, 0, 8, 0, 0, 0};
    h += QByteArray(pcm ? pcmFormat : alawFormat, 18);
    if (!pcm)
        h += "fact" + le32Bytes(4) + le32Bytes(told);
    return h + "data" + le32Bytes(told);
}

// How long soxi says the file plays.
double soxiSeconds(const QString& file)
{
    QProcess soxi;
    soxi.start(QStringLiteral("soxi"), {QStringLiteral("-D"), file});
    soxi.waitForFinished(10000);
    return QString::fromUtf8(soxi.readAllStandardOutput()).trimmed().toDouble();
}

// The run ended during the machine's message: the message the next start
// links is one that holds sound, and whatever its header told, it then tells
// the sound the file holds (a cut leaves it lagging by up to a second, or with
// the sizes a recording starts with). A file with no sound, or none that is a
// file, is not linked, and a pipe in its place holds nothing up.
TEST_F(CallJournal, AMessageCutByTheRunsEndIsLinkedOnlyWithSoundItsHeaderSetRight)
{
    const QByteArray sound = mirla::testing::TonePcm(12000, 600, 9000); // 24,000 bytes
    struct Case {
        const char* name;
        QByteArray bytes; // the message as the cut left it; empty: see `fifo`
        bool fifo;
        bool linked;
        std::uint32_t told; // data size afterwards (0: the file is as it was)
        bool pcm;
        double seconds; // as soxi plays it afterwards
    };
    const Case cases[] = {
        {"a header a second behind", recordingHeader(true, 38 + 8000, 8000) + sound, false, true, 24000, true, 1.5},
        {"the sizes a recording starts with", recordingHeader(true, 960050, 0) + sound, false, true, 24000, true, 1.5},
        {"A-law, sample count behind too", recordingHeader(false, 50 + 4000, 4000) + sound.left(12000), false, true,
         12000, false, 1.5},
        {"a header ahead of its sound", recordingHeader(true, 38 + 48000, 48000) + sound, false, true, 24000, true,
         1.5},
        {"an odd byte after the last sample", recordingHeader(true, 38 + 16000, 16000) + sound.left(16001), false, true,
         16000, true, 1.0},
        {"whole", recordingHeader(true, 38 + 24000, 24000) + sound, false, true, 0, true, 1.5},
        {"a header and no sound", recordingHeader(true, 960050, 0), false, false, 0, true, 0},
        {"a sample cut in half", recordingHeader(true, 960050, 0) + "x", false, false, 0, true, 0},
        {"0 bytes", QByteArray(), false, false, 0, true, 0},
        {"no header", QByteArray(46 + 16000, '\0'), false, false, 0, true, 0},
        {"a pipe nobody writes", QByteArray(), true, false, 0, true, 0},
    };
    const QString file = QStringLiteral("sound/Msg1.wav");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        restart();
        table.saved.clear();
        cutDuringTheMessage();
        QFile::remove(file);
        if (c.fifo) {
            ASSERT_EQ(::mkfifo(QFile::encodeName(file).constData(), 0600), 0);
        } else {
            QFile f(file);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            ASSERT_EQ(f.write(c.bytes), c.bytes.size());
        }

        EXPECT_TRUE(journal::TakeUpLastRun());
        ASSERT_EQ(table.saved.size(), 1);
        EXPECT_EQ(table.saved[0].file, c.linked ? QStringLiteral("Msg1.wav") : QString());
        if (c.fifo)
            continue;
        const QByteArray now = mirla::testing::readFileBytes(file);
        if (c.told == 0) {
            EXPECT_EQ(now, c.bytes);
        } else {
            const int header = c.pcm ? 46 : 58;
            EXPECT_EQ(now.mid(header), c.bytes.mid(header)); // the sound is untouched
            EXPECT_EQ(le32(now, header - 4), c.told);
            EXPECT_EQ(le32(now, 4), header - 8 + c.told);
            if (!c.pcm) {
                EXPECT_EQ(le32(now, 46), c.told);
            }
        }
        if (c.linked) {
            EXPECT_NEAR(soxiSeconds(file), c.seconds, 0.01);
        }
    }
}

// The run ends around the moment the call's record is written: a record that
// reached the table is not written again, one that did not is, also where a
// copy of the call log holding more records than the journal noted was put
// in place before the next start (the count alone would call it written).
TEST_F(CallJournal, RecordIsWrittenOnceWhateverMomentTheRunEnds)
{
    struct Case {
        const char* name;
        bool appended; // the record reached the table before the end
        int more;      // records of other calls the call log holds at the next start
        int expected;  // records written by the next start
    };
    const Case cases[] = {{"record written", true, 0, 0},
                          {"record not written", false, 0, 1},
                          {"record written, a longer copy holding it put in place", true, 3, 0},
                          {"record not written, a longer copy put in place", false, 3, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        restart();
        table.saved.clear();
        deliver("D_ConnectPending");
        deliver("Connected");
        journal::Note();
        journal::BeforeRecord();
        if (c.appended)
            table.saveEntry();
        table.count += c.more;
        const qsizetype before = table.saved.size();
        crash();
        EXPECT_EQ(journal::TakeUpLastRun(), c.expected == 1);
        EXPECT_EQ(table.saved.size() - before, c.expected);
        EXPECT_FALSE(journalExists());
    }
}

// The power goes right after a call's record reached the table, before the
// journal's removal reached the disk: the next start finds the journal again,
// with the time the disk gave it back (here 5 s after the call). The record
// is known by the end the journal noted before the append, and not written
// a second time, for a call that was connected and for one that only rang
// (whose record's moment is its end).
TEST_F(CallJournal, ARecordThatReachedTheTableIsKnownWhateverTimeItsJournalCameBackWith)
{
    class Later final : public mirla::Clock {
    public:
        QDateTime now() const override { return QDateTime::currentDateTime().addSecs(5); }
    } later;
    for (const bool connected : {true, false}) {
        SCOPED_TRACE(connected ? "connected" : "rang only");
        restart();
        table.saved.clear();
        deliver("D_ConnectPending");
        if (connected)
            deliver("Connected");
        journal::Note();
        journal::BeforeRecord();
        table.saveEntry();
        crash();
        const timespec back[2] = {{::time(nullptr) + 5, 0}, {::time(nullptr) + 5, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(journal::FilePath()).constData(), back, 0), 0);
        mirla::setClock(&later);
        const bool written = journal::TakeUpLastRun();
        mirla::setClock(nullptr);
        EXPECT_FALSE(written);
        EXPECT_EQ(table.saved.size(), 1);
        EXPECT_FALSE(journalExists());
    }
}

// Killed right before the record's append: the journal tells the call log
// that one record past the count it noted may be that call's (the call log
// then counts it); with no journal, or at another count, nothing was under
// way.
TEST_F(CallJournal, AnAppendUnderWayIsKnownByTheCountItsJournalNoted)
{
    EXPECT_FALSE(journal::AppendUnderWay(table.count));
    deliver("D_ConnectPending");
    deliver("Connected");
    journal::Note();
    EXPECT_FALSE(journal::AppendUnderWay(table.count)) << "no append noted yet";
    journal::BeforeRecord();
    crash();
    EXPECT_TRUE(journal::AppendUnderWay(table.count));
    EXPECT_FALSE(journal::AppendUnderWay(table.count + 1));
    EXPECT_FALSE(journal::AppendUnderWay(table.count - 1));
}

// Killed after the user took the call over from the machine: the machine's
// part was logged at the take-over, the conversation is logged at the next
// start, without the message.
TEST_F(CallJournal, ConversationAfterATakeOverIsLoggedAtTheNextStart)
{
    deliver("D_ConnectPending");
    Channel0()->ABState = 1;
    deliver("Connected");
    recording();
    journal::Note();
    Channel0()->CtiABÜbernahme();
    ASSERT_EQ(table.saved.size(), 1);
    EXPECT_EQ(table.saved[0].state, 135);
    EXPECT_EQ(table.saved[0].file, QStringLiteral("Msg1.wav"));
    crash();
    EXPECT_TRUE(journal::TakeUpLastRun());
    ASSERT_EQ(table.saved.size(), 2);
    EXPECT_EQ(table.saved[1].state, 144);
    EXPECT_TRUE(table.saved[1].file.isEmpty());
}

// A call that ends as it should leaves nothing behind: its record is written
// once by its end, the journal goes with the idle state.
TEST_F(CallJournal, CallThatEndsLeavesNothingToTakeUp)
{
    deliver("D_ConnectPending");
    journal::Note();
    deliver("Connected");
    journal::Note();
    EXPECT_TRUE(journalExists());
    deliver("Disconnected", 0x3490);
    journal::Note();
    EXPECT_FALSE(journalExists());
    EXPECT_EQ(table.saved.size(), 1);
    EXPECT_FALSE(journal::TakeUpLastRun());
    EXPECT_EQ(table.saved.size(), 1);
}

// A call log that cannot be opened, or refuses the record, keeps the journal
// for a later start; a journal that is no journal (damaged, far too large) is
// removed unread.
TEST_F(CallJournal, JournalWaitsForTheCallLogAndDamagedOnesAreDropped)
{
    deliver("D_ConnectPending");
    journal::Note();
    crash();
    table.count = -1;
    EXPECT_FALSE(journal::TakeUpLastRun());
    EXPECT_EQ(keptFiles().size(), 1);
    crash();
    table.count = 7;
    table.refusing = true;
    EXPECT_FALSE(journal::TakeUpLastRun());
    EXPECT_EQ(keptFiles().size(), 1);
    EXPECT_EQ(toldKept().size(), 1);
    crash();
    table.refusing = false;
    EXPECT_TRUE(journal::TakeUpLastRun());
    EXPECT_EQ(table.saved.size(), 1);
    EXPECT_EQ(table.saved[0].state, 134);

    for (const QByteArray& bytes : {QByteArray("State=\nStart=x\n"), QByteArray(20000, 'S')}) {
        QFile f(journal::FilePath());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
        f.close();
        EXPECT_FALSE(journal::TakeUpLastRun());
        EXPECT_FALSE(journalExists());
    }
    EXPECT_EQ(table.saved.size(), 1);
}

// With the call log switched off nothing is kept.
TEST_F(CallJournal, NothingIsKeptWhileTheCallLogIsOff)
{
    Settings().LogEnable = 0;
    deliver("D_ConnectPending");
    journal::Note();
    EXPECT_FALSE(journalExists());
    Settings().LogEnable = 1;
}

// The call log refuses records (a full disk): each call waits in a file of its
// own, the user is told once, and the first record the call log takes again
// comes after theirs, each once, in the order the calls ended, with the
// message.
TEST_F(CallJournal, RefusedRecordsWaitAndReachTheCallLogInOrderOnce)
{
    table.refusing = true;
    wholeCall("301111111", QStringLiteral("Msg1.wav"));
    EXPECT_TRUE(table.saved.isEmpty());
    EXPECT_FALSE(journalExists());
    EXPECT_EQ(keptFiles(), QStringList{QStringLiteral("MirlaLog.1.jrn")});
    wholeCall("302222222");
    wholeCall("303333333", QStringLiteral("Msg3.wav"));
    EXPECT_EQ(keptFiles(),
              (QStringList{QStringLiteral("MirlaLog.1.jrn"), QStringLiteral("MirlaLog.2.jrn"),
                           QStringLiteral("MirlaLog.3.jrn")}));
    EXPECT_EQ(toldKept().size(), 1);

    table.refusing = false;
    wholeCall("304444444");
    ASSERT_EQ(table.saved.size(), 4);
    const QStringList numbers{QStringLiteral("301111111"), QStringLiteral("302222222"), QStringLiteral("303333333"),
                              QStringLiteral("304444444")};
    const QStringList files{QStringLiteral("Msg1.wav"), {}, QStringLiteral("Msg3.wav"), {}};
    const QList<std::int16_t> states{135, 134, 135, 134};
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(table.saved[i].number, numbers[i]);
        EXPECT_EQ(table.saved[i].file, files[i]);
        EXPECT_EQ(table.saved[i].state, states[i]);
        if (i > 0) {
            EXPECT_LE(table.saved[i - 1].end, table.saved[i].end);
        }
    }
    EXPECT_TRUE(keptFiles().isEmpty());
    EXPECT_EQ(toldKept().size(), 1);
    // Nothing is left for a start.
    crash();
    EXPECT_FALSE(journal::TakeUpLastRun());
    EXPECT_EQ(table.saved.size(), 4);
}

// The run ends (a stop, a kill, a power cut) while calls wait: the next start
// writes them, in order, then the call the run was in, each once; only that
// last call is told as cut by the end.
TEST_F(CallJournal, KeptCallsAreWrittenByTheNextStart)
{
    table.refusing = true;
    wholeCall("301111111", QStringLiteral("Msg1.wav"));
    wholeCall("302222222");
    deliver("D_ConnectPending", 0, "303333333");
    journal::Note();
    crash();

    table.refusing = false;
    restart();
    EXPECT_TRUE(journal::TakeUpLastRun());
    ASSERT_EQ(table.saved.size(), 3);
    EXPECT_EQ(table.saved[0].number, QStringLiteral("301111111"));
    EXPECT_EQ(table.saved[0].file, QStringLiteral("Msg1.wav"));
    EXPECT_EQ(table.saved[0].state, 135);
    EXPECT_EQ(table.saved[1].number, QStringLiteral("302222222"));
    EXPECT_EQ(table.saved[2].number, QStringLiteral("303333333"));
    const QStringList told = prompt.texts(mirla::testing::ScriptedPrompt::Kind::MessageWindow);
    ASSERT_EQ(told.size(), 2); // the refusal in the last run, the cut call now
    EXPECT_TRUE(told[1].startsWith(modLanguage::GetLangString(1320))) << told[1].toStdString();
    EXPECT_TRUE(told[1].endsWith(QStringLiteral("303333333"))) << told[1].toStdString();
    EXPECT_TRUE(keptFiles().isEmpty());
    EXPECT_FALSE(journalExists());
    crash();
    EXPECT_FALSE(journal::TakeUpLastRun());
    EXPECT_EQ(table.saved.size(), 3);
}

// The run ends around the moment a waiting call's record is written: one that
// reached the table is not written again, one that did not is, and the calls
// behind it follow once.
TEST_F(CallJournal, KeptRecordIsWrittenOnceWhateverMomentTheRunEnds)
{
    struct Case {
        const char* name;
        bool appended; // the record reached the table before the end
    };
    for (const Case& c : {Case{"before the append", false}, Case{"after the append", true}}) {
        SCOPED_TRACE(c.name);
        restart();
        table.saved.clear();
        table.refusing = true;
        wholeCall("301111111", QStringLiteral("Msg1.wav"));
        wholeCall("302222222");
        table.refusing = false;
        crash();
        if (c.appended)
            table.afterAppend = [] { throw Killed{}; };
        else
            table.beforeAppend = [] { throw Killed{}; };
        EXPECT_THROW(journal::TakeUpLastRun(), Killed);
        table.afterAppend = nullptr;
        table.beforeAppend = nullptr;
        crash();

        EXPECT_FALSE(journal::TakeUpLastRun());
        ASSERT_EQ(table.saved.size(), 2);
        EXPECT_EQ(table.saved[0].number, QStringLiteral("301111111"));
        EXPECT_EQ(table.saved[0].file, QStringLiteral("Msg1.wav"));
        EXPECT_EQ(table.saved[1].number, QStringLiteral("302222222"));
        EXPECT_TRUE(keptFiles().isEmpty());
    }
}

// With no call in progress the waiting calls are tried again about once a
// minute, and twice a second while the call log refused them because another
// program writes it (it takes them once that stood still); the call in
// progress is never touched for it (an offered call then still rings).
TEST_F(CallJournal, KeptCallsAreTriedAgainWhileNoCallIsUp)
{
    struct Case {
        const char* name;
        bool otherWriter; // else refused as on a full disk
        qint64 notYetMs;  // no try this long after the refusal
        qint64 triedByMs; // tried by then
    };
    const Case cases[] = {
        {"refused as on a full disk", false, 59 * 1000, 60 * 1000},
        {"refused while another program writes the call log", true, 400, 500},
    };
    SteppedClock clock;
    mirla::setMonotonicClock(&clock);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        table.saved.clear();
        (c.otherWriter ? table.writing : table.refusing) = true;
        wholeCall("301111111", QStringLiteral("Msg1.wav"));
        table.refusing = table.writing = false;
        const QString shown = CurrentCall().Number;
        clock.ms += c.notYetMs;
        journal::Note();
        EXPECT_TRUE(table.saved.isEmpty());
        clock.ms += c.triedByMs - c.notYetMs;
        journal::Note();
        ASSERT_EQ(table.saved.size(), 1);
        EXPECT_EQ(table.saved[0].file, QStringLiteral("Msg1.wav"));
        EXPECT_EQ(table.saved[0].inProgress, 0);
        EXPECT_EQ(CurrentCall().Number, shown);
        EXPECT_TRUE(keptFiles().isEmpty());
        clock.ms += 120 * 1000;
        journal::Note();
        EXPECT_EQ(table.saved.size(), 1);
    }
}

// A shorter copy of the call log written over it in place, without cutting
// it, while a call's record goes in: the table holds the call with fewer
// records than before. The call counts as taken by its record, for the call
// just ended and for one that waited: it is in the call log once, nothing
// waits for it, and the user is not told it was not taken.
TEST_F(CallJournal, ACallTheCallLogHoldsIsTakenWhateverItsCountSays)
{
    struct Case {
        const char* name;
        bool waited; // the call log refused it first
    };
    for (const Case& c : {Case{"the call just ended", false}, Case{"a call that waited", true}}) {
        SCOPED_TRACE(c.name);
        restart();
        SteppedClock clock;
        mirla::setMonotonicClock(&clock);
        table.saved.clear();
        table.count = 40;
        prompt.calls.clear();
        table.refusing = c.waited;
        table.afterAppend = [this] { table.count = 3; };
        wholeCall("301111111", QStringLiteral("Msg1.wav"));
        table.refusing = false;
        if (c.waited) {
            EXPECT_EQ(keptFiles().size(), 1);
            clock.ms += 60 * 1000;
            journal::Note();
        }
        table.afterAppend = nullptr;
        ASSERT_EQ(table.saved.size(), 1);
        EXPECT_EQ(table.saved[0].file, QStringLiteral("Msg1.wav"));
        EXPECT_TRUE(keptFiles().isEmpty());
        EXPECT_EQ(toldKept().size(), c.waited ? 1 : 0);
        // Neither the next tries nor the next start write it again.
        clock.ms += 120 * 1000;
        journal::Note();
        wholeCall("302222222");
        crash();
        EXPECT_FALSE(journal::TakeUpLastRun());
        ASSERT_EQ(table.saved.size(), 2);
        EXPECT_EQ(table.saved[1].number, QStringLiteral("302222222"));
        mirla::setMonotonicClock(nullptr);
        mirla::writenotice::Reset();
    }
}

// No room for the call log nor for a journal file (a full disk; here "Log"
// is a plain file): the call is held in memory. Once there is room it goes
// on the disk within a second, and into the call log as soon as that takes
// it, also where the call log could not even be created at start.
TEST_F(CallJournal, CallHeldInMemoryReachesTheDiskWhenRoomComesBack)
{
    for (const bool logOpenAtStart : {true, false}) {
        SCOPED_TRACE(logOpenAtStart ? "call log refusing" : "call log not made at start");
        restart();
        table.saved.clear();
        SteppedClock clock;
        mirla::setMonotonicClock(&clock);
        ASSERT_TRUE(QDir(QStringLiteral("Log")).removeRecursively());
        {
            QFile full(QStringLiteral("Log"));
            ASSERT_TRUE(full.open(QIODevice::WriteOnly));
        }
        table.open = logOpenAtStart;
        table.refusing = logOpenAtStart;
        wholeCall("301111111", QStringLiteral("Msg1.wav"));
        EXPECT_TRUE(table.saved.isEmpty());
        table.refusing = false;
        clock.ms += 1000;
        journal::Note();
        EXPECT_TRUE(table.saved.isEmpty()); // neither the disk nor the call log yet

        ASSERT_TRUE(QFile::remove(QStringLiteral("Log")));
        table.openable = true;
        clock.ms += 999;
        journal::Note();
        EXPECT_TRUE(table.saved.isEmpty());
        clock.ms += 1;
        journal::Note();
        ASSERT_EQ(table.saved.size(), 1);
        EXPECT_EQ(table.saved[0].number, QStringLiteral("301111111"));
        EXPECT_EQ(table.saved[0].file, QStringLiteral("Msg1.wav"));
        EXPECT_TRUE(keptFiles().isEmpty());
        table.open = true;
        table.openable = false;
        mirla::setMonotonicClock(nullptr);
    }
}

// The program's orderly end while calls wait: each goes into the call log, or
// where that refuses into a journal file that the next start takes up; only
// a call that reaches neither is lost, and the end says so.
TEST_F(CallJournal, TheOrderlyEndPutsEveryKeptCallSomewhere)
{
    struct Case {
        const char* name;
        bool callLogTakes, diskTakes;
        int records, files, lost;
    };
    for (const Case& c :
         {Case{"call log takes it", true, true, 1, 0, 0}, Case{"journal file takes it", false, true, 0, 1, 0},
          Case{"neither takes it", false, false, 0, 0, 1}}) {
        SCOPED_TRACE(c.name);
        restart();
        table.saved.clear();
        ASSERT_TRUE(QDir(QStringLiteral("Log")).removeRecursively());
        {
            QFile full(QStringLiteral("Log"));
            ASSERT_TRUE(full.open(QIODevice::WriteOnly));
        }
        table.refusing = true;
        wholeCall("301111111", QStringLiteral("Msg1.wav"));
        table.refusing = !c.callLogTakes;
        if (c.diskTakes) {
            ASSERT_TRUE(QFile::remove(QStringLiteral("Log")));
        }
        // The end comes before any retry.
        EXPECT_EQ(journal::AtEnd(), c.lost);
        EXPECT_EQ(table.saved.size(), c.records);
        EXPECT_EQ(keptFiles().size(), c.files);
        if (c.lost > 0) {
            EXPECT_TRUE(debugLog().contains(QStringLiteral("they are lost"))) << debugLog().toStdString();
        }

        // The next start writes what the end put on the disk, once.
        crash();
        table.refusing = false;
        restart();
        journal::TakeUpLastRun();
        EXPECT_EQ(table.saved.size(), c.lost > 0 ? 0 : 1);
        if (!table.saved.isEmpty()) {
            EXPECT_EQ(table.saved[0].file, QStringLiteral("Msg1.wav"));
        }
        (void)QFile::remove(QStringLiteral("Log"));
        ASSERT_TRUE(QDir().mkpath(QStringLiteral("Log")));
    }
}

// The disk takes writes and refuses to put them on it: a message whose
// header the start cannot set right is linked all the same, and the user is
// told, naming it; a journal whose name the folder does not put on the disk
// is noted in "debug.txt", and the call goes on as before; one whose bytes
// the disk does not take is never put in the journal's place.
TEST_F(CallJournal, SyncsTheDiskRefusesAreNotPassedOver)
{
    cutDuringTheMessage();
    {
        QFile f(QStringLiteral("sound/Msg1.wav"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(recordingHeader(true, 38 + 8000, 8000) + mirla::testing::TonePcm(12000, 600, 9000));
    }
    g_refusedSyncs = Refused::Every;
    EXPECT_TRUE(journal::TakeUpLastRun());
    g_refusedSyncs = Refused::None;
    ASSERT_EQ(table.saved.size(), 1);
    EXPECT_EQ(table.saved[0].file, QStringLiteral("Msg1.wav"));
    QStringList told;
    for (const QString& t : prompt.texts(mirla::testing::ScriptedPrompt::Kind::MessageWindow))
        if (t.startsWith(modLanguage::GetLangString(1303)))
            told << t;
    ASSERT_EQ(told.size(), 1);
    EXPECT_TRUE(told[0].contains(QStringLiteral("Msg1.wav"))) << told[0].toStdString();

    crash();
    restart();
    g_refusedSyncs = Refused::Folders;
    deliver("D_ConnectPending");
    journal::Note();
    g_refusedSyncs = Refused::None;
    EXPECT_TRUE(journalExists());
    EXPECT_TRUE(debugLog().contains(QStringLiteral("cannot put the name of ") + journal::FilePath()))
        << debugLog().toStdString();
    deliver("Disconnected", 0x3490);
    journal::Note();
    EXPECT_EQ(table.saved.size(), 2);
    EXPECT_FALSE(journalExists());

    // A journal whose bytes the disk does not take never takes the name.
    g_refusedSyncs = Refused::Every;
    deliver("D_ConnectPending");
    journal::Note();
    g_refusedSyncs = Refused::None;
    EXPECT_FALSE(journalExists());
    deliver("Disconnected", 0x3490);
    journal::Note();
    EXPECT_EQ(table.saved.size(), 3);
}

// The disk fills during a machine call whose journal was written while it
// rang or recorded: the journal cannot follow the call any more and its
// record is refused, so the call is held in memory. Whatever road then
// brings the record to the call log (room again and the retry, the orderly
// end, the call log taking it while the disk is still full, a kill on the
// way), the call is entered once, with its message, and the next start
// finds no copy of it to enter again.
TEST_F(CallJournal, ACallOnAFillingDiskIsEnteredOnceWhateverItsJournalHeld)
{
    std::optional<FullDisk> full;
    SteppedClock clock;
    struct Case {
        const char* name;
        bool journalOfTheRinging; // the disk filled before the machine took the call
        bool callLogRefuses;      // the record is refused when the call ends
        std::function<void()> then;
    };
    const auto roomAgain = [&] {
        full.reset();
        table.refusing = false;
    };
    // Room again, and the next retry a second later.
    const auto retry = [&] {
        roomAgain();
        clock.ms += 1000;
        journal::Note();
    };
    const auto retried = [&] {
        retry();
        EXPECT_EQ(table.saved.size(), 1);
    };
    const auto killedBeforeTheAppend = [&] {
        table.beforeAppend = [] { throw Killed{}; };
        EXPECT_THROW(retry(), Killed);
    };
    const Case ends[] = {
        {"room again", false, true, retried},
        {"room again, the journal of the ringing", true, true, retried},
        {"killed as the record is written", false, true, killedBeforeTheAppend},
        {"killed as the record is written, the journal's removal lost with the power", false, true,
         [&] {
             QFile journalFile(journal::FilePath());
             ASSERT_TRUE(journalFile.open(QIODevice::ReadOnly));
             const QByteArray stale = journalFile.readAll();
             journalFile.close();
             killedBeforeTheAppend();
             ASSERT_TRUE(journalFile.open(QIODevice::WriteOnly));
             journalFile.write(stale);
         }},
        {"killed right after the record", true, true,
         [&] {
             table.afterAppend = [] { throw Killed{}; };
             EXPECT_THROW(retry(), Killed);
         }},
        {"the orderly end", true, true,
         [&] {
             roomAgain();
             EXPECT_EQ(journal::AtEnd(), 0);
             EXPECT_EQ(table.saved.size(), 1);
         }},
        {"the call log takes it while the disk is full", false, true,
         [&] {
             table.refusing = false;
             clock.ms += 60 * 1000;
             journal::Note();
             EXPECT_EQ(table.saved.size(), 1);
             full.reset();
         }},
        {"the call log takes it at once, killed before the next tick", true, false, [] {}},
    };
    for (const Case& c : ends) {
        SCOPED_TRACE(c.name);
        restart();
        table.saved.clear();
        table.count = 0;
        mirla::setMonotonicClock(&clock);
        deliver("D_ConnectPending");
        journal::Note();
        ASSERT_TRUE(journalExists());
        Channel0()->ABState = 1;
        deliver("Connected");
        recording();
        if (c.journalOfTheRinging)
            full.emplace();
        journal::Note();
        full.emplace();
        table.refusing = c.callLogRefuses;
        deliver("Disconnected", 0x3490);
        c.then();
        table.beforeAppend = nullptr;
        table.afterAppend = nullptr;
        full.reset();
        table.refusing = false;
        mirla::setMonotonicClock(nullptr);

        crash();
        restart();
        journal::TakeUpLastRun();
        ASSERT_EQ(table.saved.size(), 1);
        EXPECT_EQ(table.saved[0].state, 135);
        EXPECT_EQ(table.saved[0].number, QStringLiteral("301234567"));
        EXPECT_EQ(table.saved[0].file, QStringLiteral("Msg1.wav"));
        EXPECT_FALSE(journalExists());
        EXPECT_TRUE(keptFiles().isEmpty());
        // Nor does any later start.
        crash();
        journal::TakeUpLastRun();
        EXPECT_EQ(table.saved.size(), 1);
    }
}

// A take-over whose record of the machine's part is refused: that part waits
// and comes before the conversation's record; the message was ended and put
// on the disk before its record was written.
TEST_F(CallJournal, RefusedRecordOfATakeOverComesBeforeTheConversation)
{
    bool stoppedFirst = false;
    table.beforeAppend = [&] {
        for (const std::string& call : fake.journal())
            stoppedFirst = stoppedFirst || call.find("cti_SndInFileStop") != std::string::npos;
    };
    table.refusing = true;
    deliver("D_ConnectPending");
    Channel0()->ABState = 1;
    deliver("Connected");
    recording();
    journal::Note();
    fake.clearJournal();
    Channel0()->CtiABÜbernahme();
    EXPECT_TRUE(stoppedFirst);
    table.beforeAppend = nullptr;
    journal::Note();
    EXPECT_EQ(keptFiles().size(), 1);
    EXPECT_TRUE(journalExists()); // the conversation's own
    table.refusing = false;
    deliver("Disconnected", 0x3490);
    journal::Note();
    ASSERT_EQ(table.saved.size(), 2);
    EXPECT_EQ(table.saved[0].state, 135);
    EXPECT_EQ(table.saved[0].file, QStringLiteral("Msg1.wav"));
    EXPECT_EQ(table.saved[1].state, 144);
    EXPECT_TRUE(table.saved[1].file.isEmpty());
    EXPECT_TRUE(keptFiles().isEmpty());
    EXPECT_FALSE(journalExists());
}

} // namespace
} // namespace mirla::calls::testing
