// The call in progress kept on disk, and what the next start makes of it
// after a run that ended abruptly: the call's record written once, with its
// message where that still exists, never a second time.
#include "fixture.h"

#include "calls/calljournal.h"
#include "calls/testing/fakecti.h"
#include "calls/testing/fakewavduo.h"

#include "common/formatservice.h"
#include "common/language.h"

#include <QDir>
#include <QFile>

#include <sys/stat.h>

#include <functional>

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
    };
    std::int32_t count = 0;
    bool refusing = false; // appends fail (a full disk)
    QList<Saved> saved;

    int saveEntry() override { return saveEntryEndedAt(Zadad30::Now()); }
    int saveEntryEndedAt(double end) override
    {
        if (refusing)
            return 0;
        const CurrentCallRecord& c = CurrentCall();
        saved << Saved{c.CallState.load(), c.Number, c.Duration, c.RecordingFile, end};
        ++count;
        return 0;
    }
    std::int32_t recordCount() override { return count; }
    void newRecordings(QVector<std::int32_t>&, double, double) override { }
    QString recordingFile(std::int32_t) override { return {}; }
    void numberOf(std::int32_t, QString&, QString&) override { }
    void setSeen(std::int32_t) override { }
    void numberSeen(const QString&, QObject*) override { }
};

class CallJournal : public CallWorld {
protected:
    void SetUp() override
    {
        CallWorld::SetUp();
        ASSERT_TRUE(QDir().mkpath(QStringLiteral("Log")));
        ASSERT_TRUE(QDir().mkpath(QStringLiteral("sound")));
        Services().callLog = &table;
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
        crash();
        modCti::CtiExit();
        setCti(nullptr);
        setWavduo(nullptr);
        CallWorld::TearDown();
    }

    void deliver(const char* state, std::int32_t reason = 0)
    {
        fake.deliver(FakeCti::connection(kId, state, 1, 0x101, "5551", "301234567", reason));
        drain();
    }
    // The machine records the message "Msg1.wav".
    void recording()
    {
        QFile f(QStringLiteral("sound/Msg1.wav"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(46 + 16000, '\0'));
        Channel0()->ABLastFilePath = QStringLiteral("Msg1.wav");
        Channel0()->ABRecording = true;
    }
    // The process ends here: nothing of the call's end runs.
    void crash()
    {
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

// The run ends around the moment the call's record is written: a record that
// reached the table is not written again, one that did not is.
TEST_F(CallJournal, RecordIsWrittenOnceWhateverMomentTheRunEnds)
{
    struct Case {
        const char* name;
        bool appended; // the record reached the table before the end
        int expected;  // records written by the next start
    };
    const Case cases[] = {{"record written", true, 0}, {"record not written", false, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        restart();
        table.saved.clear();
        deliver("D_ConnectPending");
        deliver("Connected");
        journal::Note();
        journal::BeforeRecord();
        if (c.appended)
            ++table.count;
        crash();
        EXPECT_EQ(journal::TakeUpLastRun(), c.expected == 1);
        EXPECT_EQ(table.saved.size(), c.expected);
        EXPECT_FALSE(journalExists());
    }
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
    EXPECT_TRUE(journalExists());
    table.count = 7;
    table.refusing = true;
    EXPECT_FALSE(journal::TakeUpLastRun());
    EXPECT_TRUE(journalExists());
    EXPECT_TRUE(prompt.texts(mirla::testing::ScriptedPrompt::Kind::MessageWindow).isEmpty());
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

} // namespace
} // namespace mirla::calls::testing
