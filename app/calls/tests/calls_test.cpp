// The channel, the status queue, the call in progress and call control on a
// scripted cti and wavduo.
#include "fixture.h"

#include "calls/callevents.h"
#include "calls/callhandling.h"
#include "calls/ctireconnect.h"
#include "calls/fatalstart.h"
#include "calls/modab.h"
#include "calls/modctidef.h"
#include "calls/testing/fakecti.h"
#include "calls/testing/fakewavduo.h"

#include "common/formatservice.h"
#include "common/inifile.h"
#include "common/libload.h"
#include "common/testing/fakeservices.h"
#include "common/writenotice.h"
#include "config/configview.h"
#include "snippets.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <cstring>
#include <vector>

namespace mirla::calls::testing {
namespace {

// Journal lines carry this id as the 3 after each cti function name, as in "cti_IcaSetAlert 3 1",
// which is why the expected lines below spell a literal 3.
constexpr std::int32_t kId = 3; // the registration id the scripted cti hands out

// Fixture for the call tests: a registered channel on a scripted cti and wavduo, two MSN rows to
// match offers against, and helpers that feed status records and read back what the channel asked
// of cti and of the sound library.
class ScriptedCalls : public CallWorld {
protected:
    void SetUp() override
    {
        // The base fixture comes first, so the folder, settings and configuration row written
        // below already exist.
        CallWorld::SetUp();
        // fake.codes maps a cti function name to the code the fake returns; cti_Register answering
        // kId is what leaves the channel registered in every test.
        fake.codes["cti_Register"] = kId;
        // The fakes are installed before CtiInit and CtiRegister, since both go through them and
        // StartFillsTheRecordsHandedToCti reads back what init handed over.
        setCti(&fake);
        setWavduo(&sound);
        // Row 1 matches only the exact number 5551; row 2's pattern 77* lets AlertDecisions check
        // that 7712 rings by wildcard.
        first->strMSN(1, QStringLiteral("5551"));
        first->strMSN(2, QStringLiteral("77*"));
        // Row 1's ring sound; tests expect a WaveOutLoopStart of ring1.wav in the sound folder
        // when a 5551 offer is taken.
        first->strMSNRufartFile(1, QStringLiteral("ring1.wav"));
        modCti::CtiInit();
        modCti::CtiRegister();
        // Init and registration leave lines in both journals; clearing them lets each test check
        // only the calls its own body caused.
        fake.clearJournal();
        sound.clearJournal();
    }
    void TearDown() override
    {
        // The end writes a call still in progress and shows the idle state:
        // not on the windows and books of a test body, which are gone.
        Services().mainWindow = nullptr;
        Services().phonebooks = nullptr;
        // The channel is closed while the fake is still installed, since CtiExit calls cti_Exit;
        // only then are the fakes removed.
        modCti::CtiExit();
        setCti(nullptr);
        setWavduo(nullptr);
        CallWorld::TearDown();
    }

    // The channel every test drives; it assumes SetUp registered channel 0, so a test that exits
    // cti must init it again before using it.
    clsCti& ch() { return *Channel0(); }
    // Hands a record to the status function through the fake, as cti's worker would; connection
    // records then wait in the queue until drain() or a queue tick takes them.
    void deliver(const CtiStatus& r) { fake.deliver(r); }
    // An incoming offer: D_ConnectPending with 1 as the third argument, which is what every
    // incoming record below passes, while the dialled call's records pass 2.
    void offer(std::int32_t plci, const char* called, const char* calling = "4711")
    {
        deliver(FakeCti::connection(kId, "D_ConnectPending", 1, plci, called, calling));
    }
    // Exact match of a whole journal line, so the expected text must include the id and every
    // argument.
    bool journalHas(const std::string& line) const
    {
        auto j = fake.journal();
        return std::find(j.begin(), j.end(), line) != j.end();
    }
    // Counts, rather than tests for, a sound line so a ring sound started twice would fail an
    // expectation of 1.
    int soundCount(const std::string& line) const
    {
        auto j = sound.journal();
        return static_cast<int>(std::count(j.begin(), j.end(), line));
    }
    // Absolute path of a file in the fixture folder's sound/ subfolder, as the channel writes it
    // into journal lines for relative names.
    std::string soundPath(const char* name) const
    {
        return (folder.folder() + QStringLiteral("sound/") + QLatin1String(name)).toStdString();
    }

    // The scripted cti: return codes per function, a journal of calls, the last IcaConfig and
    // SndConfig it received, and hooks run inside cti_Register and cti_IcaSetAlert.
    FakeCti fake;
    // The scripted wavduo, used here only for its journal of local sound calls and its return
    // codes.
    FakeWavduo sound;
};

// Init and registration copy the settings into the records handed to cti: the BlockSize written to
// the INI becomes MaxB3DataBlockSize and the sound's OutDevice becomes DevId_Play.
TEST_F(ScriptedCalls, StartFillsTheRecordsHandedToCti)
{
    // The channel SetUp registered is released first, so the INI value and the device set below
    // are read by a fresh init.
    modCti::CtiExit();
    mirla::ini::writeInt(Settings().SettingsFile, QStringLiteral("ISDN"), QStringLiteral("BlockSize"), 512);
    modDuoSound::Sound().OutDevice = 2;
    modCti::CtiInit();
    EXPECT_EQ(modCti::CtiRegister(), kId);
    // The rest of both records is fixed by the code, not by settings; the status callback handed
    // over must be modCti's own for records to reach the queue.
    const IcaConfig c = fake.config();
    EXPECT_EQ(c.MaxNumBChan, 1);
    EXPECT_EQ(c.MaxNumB3DataBlocks, 7);
    EXPECT_EQ(c.MaxB3DataBlockSize, 512);
    EXPECT_EQ(c.MsgBufSize, 2048);
    EXPECT_EQ(c.Listen, 1);
    EXPECT_EQ(c.CipMask, 65552);
    EXPECT_EQ(c.Service, 65552);
    EXPECT_EQ(c.B1Protocol, 1);
    EXPECT_EQ(c.B3Protocol, 0);
    EXPECT_EQ(c.CalledNumPlanId, 0x80);
    EXPECT_EQ(c.NumScreening, 0x80);
    EXPECT_EQ(c.DebugLevel, 1);
    EXPECT_EQ(c.StatusCallback, &modCti::CtiStatusCallback);
    EXPECT_EQ(QString::fromUtf8(c.ProtocolFile), folder.folder() + QStringLiteral("Ctilog.txt"));
    const SndConfig s = fake.sound();
    EXPECT_EQ(s.MAXNUMOFBUFFER_PLAY, 100);
    EXPECT_EQ(s.BUFFER_SIZE_PLAY, 1024);
    EXPECT_EQ(s.MAXNUMOFBUFFER_REC, 10);
    EXPECT_EQ(s.BUFFER_SIZE_REC, 1024);
    EXPECT_EQ(s.DevId_Play, 2);
    EXPECT_EQ(s.DevId_Rec, -1);

    // A second registration is refused without asking cti.
    fake.clearJournal();
    // A channel that already has an id returns -1 at once, and the journal shows cti_Register was
    // not called again.
    EXPECT_EQ(ch().CtiRegister(), -1);
    EXPECT_TRUE(fake.journal().empty());
}

// An offer can arrive from cti's worker while cti_Register has not yet returned; the
// duringRegister hook delivers it inside that call.
TEST_F(ScriptedCalls, CallOfferedWhileTheChannelRegistersRings)
{
    modCti::CtiExit();
    modCti::CtiInit();
    // The hook captures this test's fixture, so it is cleared right after registration to keep
    // later registrations free of offers.
    fake.duringRegister = [this] { offer(0x101, "5551"); };
    EXPECT_EQ(modCti::CtiRegister(), kId);
    fake.duringRegister = nullptr;
    // Even with the id not yet returned, the offer got its alert decision, and the queued record
    // then rings the call once drained.
    EXPECT_TRUE(journalHas("cti_IcaSetAlert 3 1"));
    drain();
    EXPECT_EQ(ch().AlertOnline.load(), 1);
    EXPECT_EQ(CurrentCall().CallState.load(), 134);
}

// A channel never registered refuses each operation with a negative code and reaches cti for none
// of them; GetConfig alone answers -3 instead of -1.
TEST_F(ScriptedCalls, OperationsOfAnUnregisteredChannelFail)
{
    clsCti c;
    EXPECT_EQ(c.CtiConnect(), -1);
    EXPECT_EQ(c.CtiDisconnect(), -1);
    EXPECT_EQ(c.CtiAnswerCall(1), -1);
    EXPECT_EQ(c.CtiIcaSetConfig(), -1);
    EXPECT_EQ(c.CtiIcaSetAlert(1), -1);
    EXPECT_EQ(c.CtiIcaGetConfig(), -3);
    EXPECT_EQ(c.CtiSndOutFileStart(QStringLiteral("a.wav")), -1);
    EXPECT_EQ(c.CtiSndInStart(), -1);
    EXPECT_TRUE(fake.journal().empty());
}

// Set_m_nexo_Config copies the texts into the fixed char fields of the IcaConfig, cutting each so
// its terminating zero still fits.
TEST_F(ScriptedCalls, LongTextsAreCutSoTheirZeroFits)
{
    ch().CalledPartyNumber = QString(30, QLatin1Char('9'));
    ch().ProtocolFile = QString(300, QLatin1Char('p'));
    ch().Set_m_nexo_Config();
    // The number's field holds the 20 characters a number to dial may have.
    EXPECT_EQ(std::string(ch().icaConfig().CalledPartyNumber), std::string(20, '9'));
    // 300 characters in, 254 out: the field keeps 254 characters plus its zero.
    EXPECT_EQ(std::strlen(ch().icaConfig().ProtocolFile), 254u);
}

// Relative names are joined to the sound folder; an absolute path goes to cti unchanged.
TEST_F(ScriptedCalls, SoundFilesResolveAgainstTheSoundFolder)
{
    ch().CtiSndOutFileStart(QStringLiteral("greet.wav"));
    ch().CtiSndOutFileStart(QStringLiteral("/tmp/abs.wav"));
    ch().CtiSndInFileStart(QStringLiteral("msg.wav"));
    EXPECT_TRUE(journalHas("cti_SndOutFileStart 3 " + soundPath("greet.wav")));
    EXPECT_TRUE(journalHas("cti_SndOutFileStart 3 /tmp/abs.wav"));
    EXPECT_TRUE(journalHas("cti_SndInFileStart 3 3 " + soundPath("msg.wav")));
}

// The alert decision is taken in the status function, before any tick: 1 lets the offer ring, 0
// keeps it away.
TEST_F(ScriptedCalls, AlertDecisions)
{
    struct Case {
        const char* called;
        // What the telephone link reported before the offer.
        std::vector<const char*> linkLines;
        // The value expected both in the cti_IcaSetAlert line and, after drain, in the channel's
        // AlertOnline.
        int alert;
    } cases[] = {
        {"5551", {}, 1},                                       // exact row
        {"7712", {}, 1},                                       // wildcard row
        {"999", {}, 0},                                        // no row
        {"5551", {"[CALL_I_BEGIN] 0301"}, 0},                  // the telephone rings
        {"5551", {"[CALL_I_BEGIN] 0301", "[CONNECT]"}, 0},     // the telephone has a call
        {"5551", {"[CALL_I_BEGIN] 0301", "[DISCON] 0301"}, 1}, // that call has ended
        {"5551", {"[CALL_O_BEGIN] 0401", "[CALL_O_END] 0401"}, 0},
    };
    // Each case uses a new PLCI, starting at 0x101, so no offer is taken for the last case's call.
    int plci = 0x100;
    for (const Case& t : cases) {
        // Cases are told apart by their last link line; the first three have none and use the
        // called number in the failure text instead.
        SCOPED_TRACE(t.linkLines.empty() ? "" : t.linkLines.back());
        fake.clearJournal();
        for (const char* line : t.linkLines)
            Zadad30::Translate40(QString::fromLatin1(line));
        offer(++plci, t.called);
        EXPECT_TRUE(journalHas("cti_IcaSetAlert 3 " + std::to_string(t.alert))) << t.called;
        // The channel takes the decision with the offer's record.
        drain();
        EXPECT_EQ(ch().AlertOnline.load(), t.alert) << t.called;
        // The call ends, so the next offer is not a second call.
        deliver(FakeCti::connection(kId, "Disconnected", 1, plci, t.called));
        drain();
        Zadad30::Translate40(QStringLiteral("[DISCON] 0301"));
        ASSERT_EQ(CurrentCall().CallState.load(), 0);
    }
    // Outgoing set-up and other states take no decision.
    ch().AlertOnline = 7;
    fake.clearJournal();
    // An outgoing set-up, third argument 2, from 5551 to 0123: not an offer, so no alert goes to
    // cti.
    deliver(FakeCti::connection(kId, "D_ConnectPending", 2, 0x300, "0123", "5551"));
    deliver(FakeCti::connection(kId, "Connected", 2, 0x300));
    EXPECT_EQ(ch().AlertOnline.load(), 7);
    EXPECT_FALSE(journalHas("cti_IcaSetAlert 3 0"));
    EXPECT_FALSE(journalHas("cti_IcaSetAlert 3 1"));
}

// A call offered as soon as the last caller hung up, while the last call's
// records still wait for the engine (which still shows that call): the
// status function knows its call is cleared and lets the new one ring; the
// records then run in order, and each call is logged once. The oldest
// firmware of the telephone reports no end of a call but its duration: an
// offer rings after that.
TEST_F(ScriptedCalls, OfferRightAfterTheLastCallClearedRingsWhileItsRecordsWait)
{
    // The first call rings, then its Disconnected is delivered but not drained, so its record
    // still waits in the queue while the next offer comes.
    offer(0x101, "5551", "111");
    drain();
    ASSERT_EQ(CurrentCall().CallState.load(), 134);
    deliver(FakeCti::connection(kId, "Disconnected", 1, 0x101, "5551"));
    fake.clearJournal();
    offer(0x102, "5551", "222");
    // The second offer rings although the engine still shows the first call, and the status
    // function follows the new PLCI from here on.
    EXPECT_TRUE(journalHas("cti_IcaSetAlert 3 1"));
    EXPECT_EQ(modCti::FollowedPlci(), 0x102);
    drain();
    EXPECT_EQ(CurrentCall().CallState.load(), 134);
    EXPECT_EQ(CurrentCall().Number, QStringLiteral("222"));
    deliver(FakeCti::connection(kId, "Disconnected", 1, 0x102, "5551"));
    drain();
    // Draining then runs the first call's end and the second call's offer and end in arrival
    // order: two calls, two log entries.
    EXPECT_EQ(callLog.saved, 2);

    // Both lines, from the oldest firmware's protocol, mark the telephone as busy, so an offer
    // after either is kept away.
    for (const char* line : {"[RING] 0301", "[CALL_I] 0301"}) {
        SCOPED_TRACE(line);
        Zadad30::Translate30old(QString::fromLatin1(line));
        fake.clearJournal();
        offer(0x103, "5551");
        EXPECT_TRUE(journalHas("cti_IcaSetAlert 3 0"));
        // The duration report is the only end that firmware gives; after it the next offer rings.
        Zadad30::Translate30old(QStringLiteral("[DUR] 0012"));
        fake.clearJournal();
        offer(0x104, "5551");
        EXPECT_TRUE(journalHas("cti_IcaSetAlert 3 1"));
        // Both PLCIs are ended so the state is back to 0 before the loop's second line.
        deliver(FakeCti::connection(kId, "Disconnected", 1, 0x103, "5551"));
        deliver(FakeCti::connection(kId, "Disconnected", 1, 0x104, "5551"));
        drain();
        EXPECT_EQ(CurrentCall().CallState.load(), 0);
    }
}

// A record for another registration id is dropped in the status function: nothing queued, no alert
// sent.
TEST_F(ScriptedCalls, RecordsOfOtherRegistrationsAreIgnored)
{
    deliver(FakeCti::connection(kId + 1, "D_ConnectPending", 1, 0x101, "5551"));
    EXPECT_EQ(modCti::QueuePending(), 0);
    EXPECT_TRUE(fake.journal().empty());
}

// The shown calling number: non-digit characters other than # and * are dropped, screening 1 puts
// a 0 in front, and a number left empty shows as unbekannt.
TEST_F(ScriptedCalls, CallingNumberForms)
{
    struct Case {
        const char* calling;
        std::uint8_t screening;
        const char* shown;
    } cases[] = {
        {"4711", 1, "04711"}, {"4711", 0, "4711"},       {"", 0, "unbekannt"},
        {"", 1, "unbekannt"}, {"12-3a4#*", 0, "1234#*"}, {"-", 1, "unbekannt"},
    };
    for (const Case& t : cases) {
        CtiStatus r = FakeCti::connection(kId, "D_ConnectPending", 1, 0x101, "999", t.calling, 0, t.screening);
        deliver(r);
        drain();
        EXPECT_EQ(ch().StCallingPartyNumber, QLatin1String(t.shown)) << t.calling;
        // Each case ends its call so the next offer with the same PLCI is taken as a new call.
        deliver(FakeCti::connection(kId, "Disconnected", 1, 0x101));
        drain();
    }
    // A number filling all 20 bytes without a zero is read up to its end.
    CtiStatus r = FakeCti::connection(kId, "D_ConnectPending", 1, 0x101, "999");
    // The field is filled to its end with no terminating zero, so reading must stop at the field's
    // size and not run past it.
    std::memset(r.CallingPartyNumber, '7', sizeof r.CallingPartyNumber);
    deliver(r);
    drain();
    EXPECT_EQ(ch().StCallingPartyNumber, QString(20, QLatin1Char('7')));
}

// The queue caps touch-tone records below its full size so connection states still get in: 45
// tones stop at kDtmfLimit, and the 11 connection records then fill it to kQueueSlots.
TEST_F(ScriptedCalls, QueueKeepsOrderAndRefusesTouchTonesBeforeItIsFull)
{
    const char keys[] = "123A456B789C*0#D";
    for (int i = 0; i < 45; ++i)
        deliver(FakeCti::dtmf(kId, keys[i % 16]));
    EXPECT_EQ(modCti::QueuePending(), modCti::kDtmfLimit);
    // Connection states still find room, up to the last slot.
    for (int i = 0; i < 11; ++i)
        deliver(FakeCti::connection(kId, "D_Connected", 2, 0));
    EXPECT_EQ(modCti::QueuePending(), modCti::kQueueSlots);
    // Records beyond the last slot are dropped with an error line, and the log shows one line for
    // the whole overflow, not one per dropped record.
    EXPECT_TRUE(errorLog().contains(QStringLiteral("queue full")));
    EXPECT_EQ(errorLog().count(QStringLiteral("\r\n")), 1);

    // One record per tick, in arrival order.
    for (int i = 0; i < modCti::kDtmfLimit; ++i) {
        modCti::CtiProcessCallbackQueue();
        ASSERT_EQ(ch().StDtmfChar, static_cast<std::uint8_t>(keys[i % 16])) << i;
        EXPECT_EQ(modCti::QueuePending(), modCti::kQueueSlots - 1 - i);
    }
    // With all tones taken, the next tick finds the first connection record, showing they kept
    // their places behind the tones.
    modCti::CtiProcessCallbackQueue();
    EXPECT_EQ(ch().StType, CTI_STATUS_CONNECTION);
}

// A queue tick that runs while the status function is still working, here from inside
// cti_IcaSetAlert, takes nothing.
TEST_F(ScriptedCalls, QueueStepWaitsWhileTheStatusFunctionRuns)
{
    deliver(FakeCti::dtmf(kId, '5'));
    int pendingInside = -1;
    fake.duringAlert = [&] {
        modCti::CtiProcessCallbackQueue();
        pendingInside = modCti::QueuePending();
    };
    offer(0x101, "5551");
    fake.duringAlert = nullptr;
    // 2 is the touch tone plus the offer, which is already queued when the alert is set.
    EXPECT_EQ(pendingInside, 2); // the tick took nothing
    drain();
    EXPECT_EQ(ch().StDtmfChar, '5');
    EXPECT_EQ(CurrentCall().CallState.load(), 134);
}

// Playback progress and error records skip the queue and are written into the channel's fields by
// the status function itself.
TEST_F(ScriptedCalls, ProgressAndErrorRecordsAreTakenAtOnce)
{
    // Any record body will do; the type fields below turn it into a playback record and then an
    // error record.
    CtiStatus r = FakeCti::dtmf(kId, 0);
    r.Type = CTI_STATUS_PLAYBACK;
    r.NumRead = 800;
    r.NumToReadLeft = 200;
    r.Playing = 1;
    deliver(r);
    r.Type = CTI_STATUS_ERROR;
    r.ErrNum = -9;
    std::memset(r.ErrMsg, 'e', sizeof r.ErrMsg); // no zero: read to its end
    deliver(r);
    EXPECT_EQ(modCti::QueuePending(), 0);
    EXPECT_EQ(ch().StNumRead.load(), 800);
    EXPECT_EQ(ch().StNumToReadLeft.load(), 200);
    EXPECT_EQ(ch().StPlaying.load(), 1);
    EXPECT_EQ(ch().StErrNum.load(), -9);
    // 255 characters: the whole message field, read to its end since it holds no zero.
    EXPECT_EQ(ch().StErrMsg(), QString(255, QLatin1Char('e')));
}

// The whole incoming path: offer, tick, ring and status window, user answer, connect with sound
// both ways, and clearing with one log entry.
TEST_F(ScriptedCalls, IncomingCallRingsIsAnsweredAndLoggedOnce)
{
    offer(0x101, "5551", "301234567");
    // The status function only decided the alert; the engine sees the call when the queue is
    // drained.
    EXPECT_EQ(CurrentCall().CallState.load(), 0); // nothing happens before the tick
    drain();
    EXPECT_EQ(CurrentCall().CallState.load(), 134);
    EXPECT_EQ(CurrentCall().Number, QStringLiteral("301234567"));
    EXPECT_EQ(CurrentCall().MSN, QStringLiteral("5551"));
    EXPECT_EQ(ch().intMSNFound, 1);
    EXPECT_EQ(window.texts.value(QStringLiteral("lblStatus")),
              modLanguage::GetLangString(626) + QLatin1Char(' ') + modLanguage::GetLangString(630));
    EXPECT_TRUE(window.visible.value(QStringLiteral("ANSWER")));
    EXPECT_FALSE(window.visible.value(QStringLiteral("DIAL")));
    EXPECT_EQ(soundCount("wavduo_WaveOutLoopStart " + soundPath("ring1.wav") + " 100"), 1);
    // The caller goes to the front of the last-used list as soon as the call rings, not when it is
    // answered.
    EXPECT_EQ(Num_module::LastUsedList().value(0), QStringLiteral("301234567"));

    Zadad30::AnswerCall();
    // 0x101 is the PLCI 257 written in decimal in the journal line.
    EXPECT_TRUE(journalHas("cti_AnswerCall 3 257"));
    deliver(FakeCti::connection(kId, "Connected", 1, 0x101, "5551", "301234567"));
    drain();
    EXPECT_EQ(CurrentCall().CallState.load(), 144);
    EXPECT_TRUE(journalHas("cti_SndInStart 3"));
    EXPECT_TRUE(journalHas("cti_SndOutStart 3"));
    // Listen is 0 in the config sent while a call is connected and back to 1 once it is cleared,
    // so an offer can be listened for again.
    EXPECT_EQ(fake.config().Listen, 0);

    deliver(FakeCti::connection(kId, "Disconnected", 1, 0x101, "5551", "301234567", 0x3490));
    drain();
    EXPECT_EQ(callLog.saved, 1);
    EXPECT_EQ(callLog.states.value(0), 144);
    EXPECT_EQ(CurrentCall().CallState.load(), 0);
    // The clearing reason 0x3490 is shown as its text, the same one CapiCodes checks.
    EXPECT_EQ(window.texts.value(QStringLiteral("lblStatus")), QStringLiteral("Normal call clearing"));
    EXPECT_FALSE(window.enabled.value(QStringLiteral("HANGUP")));
    EXPECT_EQ(fake.config().Listen, 1);
    EXPECT_EQ(modCti::FollowedPlci(), 0);
}

// An offer to a number no row matches is refused: the engine stays at state 0 while still noting
// the call as incoming, and its end writes no log entry and no reason.
TEST_F(ScriptedCalls, CallThatMayNotRingLeavesNoRecord)
{
    offer(0x101, "999");
    drain();
    EXPECT_EQ(CurrentCall().CallState.load(), 0);
    EXPECT_EQ(CurrentCall().Direction, 1);
    deliver(FakeCti::connection(kId, "Disconnected", 1, 0x101, "999", "", 0x3490));
    drain();
    EXPECT_EQ(callLog.saved, 0);
    EXPECT_EQ(CurrentCall().LastReasonText, QString());
}

// An offer while a call already rings is refused with alert 0, and its later Disconnected is kept
// out of the queue so it cannot end the ringing call.
TEST_F(ScriptedCalls, SecondCallerWhileRingingIsKeptAway)
{
    offer(0x101, "5551", "111");
    fake.clearJournal();
    offer(0x201, "5551", "222");
    EXPECT_TRUE(journalHas("cti_IcaSetAlert 3 0"));
    deliver(FakeCti::connection(kId, "Disconnected", 1, 0x201, "5551", "222", 0x3490));
    // The only pending record is the first call's offer; neither of the second call's records was
    // queued.
    EXPECT_EQ(modCti::QueuePending(), 1); // only the first call's offer
    EXPECT_TRUE(debugLog().contains(QStringLiteral("second call ignored")));
    drain();
    EXPECT_EQ(CurrentCall().CallState.load(), 134);
    EXPECT_EQ(CurrentCall().Number, QStringLiteral("111"));
    EXPECT_EQ(ch().StPlci, 0x101);

    // Connected and Disconnected for the first call still follow, so the single log entry shows
    // the second caller was never logged.
    deliver(FakeCti::connection(kId, "Connected", 1, 0x101, "5551", "111"));
    deliver(FakeCti::connection(kId, "Disconnected", 1, 0x101, "5551", "111", 0x3490));
    drain();
    EXPECT_EQ(callLog.saved, 1);
}

// A main window whose number formatting gives place texts and whose carrier
// list knows the prefix 01013.
class CarrierWindow final : public ::mirla::testing::FakeMainWindow {
public:
    QString formatNumber(const QString& number, const QString&, QString& text1, QString& text2) override
    {
        text1 = QStringLiteral("Berlin (030)");
        text2 = number.startsWith(QLatin1String("030")) ? QStringLiteral("Berlin") : QString();
        return number;
    }
    QString stripProvider(const QString& number, QString& description) override
    {
        // Numbers without the 01013 prefix pass through unchanged with the description untouched.
        if (!number.startsWith(QLatin1String("01013")))
            return number;
        description = QStringLiteral("01013  Tele");
        // The prefix is five characters, so mid(5) turns 0101303012345 into 03012345.
        return number.mid(5);
    }
};

// The status window gets place, name, the number without its carrier prefix and the full number,
// each from a different service.
TEST_F(ScriptedCalls, CallDetailsOnTheStatusWindow)
{
    CarrierWindow main;
    ::mirla::testing::FakePhonebooks books;
    // The book knows the number with its carrier prefix, and the window shows its name, so the
    // lookup runs on the unstripped number.
    books.names.insert(QStringLiteral("0101303012345"), QStringLiteral("Erika"));
    Services().mainWindow = &main;
    Services().phonebooks = &books;
    first->strMSNText(1, QStringLiteral("Office"));
    offer(0x101, "5551", "0101303012345");
    drain();
    EXPECT_EQ(window.texts.value(QStringLiteral("lblOrt")), QStringLiteral("Berlin (030)"));
    EXPECT_EQ(window.toolTips.value(QStringLiteral("lblOrt")), QStringLiteral("Berlin (030)"));
    EXPECT_EQ(window.texts.value(QStringLiteral("lblName")), QStringLiteral("Erika"));
    // txtNumber shows the number with the prefix removed, while DDENummer and CurrentNumber keep
    // all of it.
    EXPECT_EQ(window.texts.value(QStringLiteral("txtNumber")), QStringLiteral("03012345"));
    EXPECT_EQ(window.texts.value(QStringLiteral("DDENummer")), QStringLiteral("0101303012345"));
    EXPECT_EQ(window.texts.value(QStringLiteral("lblMSN")), Configs->trlMSNName(QStringLiteral("5551"), false));
    EXPECT_EQ(CurrentNumber(), QStringLiteral("0101303012345"));
    EXPECT_TRUE(window.checker);
}

// The listening-in flag is always stored, but reaches cti and the local sound only while ABState
// is 2.
TEST_F(ScriptedCalls, ListeningInFollowsTheFlagWhileTheMachineHasTheCall)
{
    ::mirla::testing::FakeMainWindow main;
    Services().mainWindow = &main;
    ch().ABMithören(true); // no machine call: only stored
    EXPECT_TRUE(ch().ABMithören());
    EXPECT_TRUE(fake.journal().empty());
    EXPECT_EQ(main.statusRefreshes, 0);
    ch().ABState = 2;
    ch().ABMithören(true);
    EXPECT_TRUE(journalHas("cti_SndOutStart 3"));
    // Turning listening in on stops the local wave output once, alongside starting the line's
    // sound out.
    EXPECT_EQ(soundCount("wavduo_WaveOutStop"), 1);
    ch().ABMithören(false);
    EXPECT_TRUE(journalHas("cti_SndOutStop 3"));
    EXPECT_EQ(main.statusRefreshes, 2);
    // ABState goes back to 0 so TearDown's exit finds no machine call.
    ch().ABState = 0;
}

// A dialled number loses spaces, dashes and slashes before it goes to cti, and DialMSN picks the
// MSN row whose number is sent as the calling party.
TEST_F(ScriptedCalls, DialledBusyNumber)
{
    first->strMSN(2, QStringLiteral("5552"));
    Settings().DialMSN = 2;
    Zadad30::Dial(QStringLiteral(" 0-12/3 "));
    EXPECT_EQ(std::string(fake.config().CalledPartyNumber), "0123");
    EXPECT_EQ(std::string(fake.config().CallingPartyNumber), "5552");
    EXPECT_TRUE(journalHas("cti_Connect 3"));
    EXPECT_EQ(Num_module::LastUsedList().value(0), QStringLiteral("0123"));
    // Until cti reports the PLCI of the new call, the followed PLCI holds kPlacing, which refuses
    // any offer meanwhile.
    EXPECT_EQ(modCti::FollowedPlci(), modCti::kPlacing);
    // An offer while dialling is refused.
    offer(0x201, "5551");
    EXPECT_TRUE(journalHas("cti_IcaSetAlert 3 0"));

    deliver(FakeCti::connection(kId, "D_ConnectPending", 2, 0x102, "0123", "5552"));
    // The dialled call's first record replaces kPlacing with its real PLCI.
    EXPECT_EQ(modCti::FollowedPlci(), 0x102);
    drain();
    EXPECT_EQ(CurrentCall().CallState.load(), 6);
    // A set-up call plays frei.wav in a loop; when it ends busy, besetzt.wav plays once and the
    // reason 0x3491 shows as User busy.
    EXPECT_EQ(soundCount("wavduo_WaveOutLoopStart " + soundPath("frei.wav") + " 100"), 1);
    deliver(FakeCti::connection(kId, "Disconnected", 2, 0x102, "0123", "5552", 0x3491));
    drain();
    EXPECT_EQ(callLog.saved, 1);
    EXPECT_EQ(callLog.states.value(0), 6);
    EXPECT_EQ(CurrentCall().LastReasonText, QStringLiteral("User busy"));
    EXPECT_EQ(soundCount("wavduo_WaveOutStart " + soundPath("besetzt.wav")), 1);
    EXPECT_EQ(modCti::FollowedPlci(), 0);
}

// Nothing to dial (Enter on an empty number box, a row without a number):
// no call is placed, shown, logged or remembered, and no box is shown, also
// while a call rings.
TEST_F(ScriptedCalls, AnEmptyNumberDialsNothing)
{
    // First with no call, then with one ringing; the state and last-used list are captured per
    // pass, so an empty dial must leave each unchanged.
    for (const bool ringing : {false, true}) {
        if (ringing) {
            offer(0x201, "5551");
            drain();
            ASSERT_NE(CurrentCall().CallState.load(), 0);
        }
        const std::int16_t state = CurrentCall().CallState.load();
        const QStringList lastUsed = Num_module::LastUsedList();
        // Whitespace and the separators a dial strips leave nothing to dial in each of these.
        for (const char* number : {"", "   ", " - / ", "\t"}) {
            SCOPED_TRACE(std::string(ringing ? "ringing, " : "idle, ") + "\"" + number + "\"");
            prompt.calls.clear();
            EXPECT_FALSE(Zadad30::Dial(QString::fromLatin1(number)));
            EXPECT_FALSE(journalHas("cti_Connect 3"));
            EXPECT_TRUE(messages().isEmpty());
            EXPECT_EQ(Num_module::LastUsedList(), lastUsed);
            EXPECT_EQ(CurrentCall().CallState.load(), state);
            EXPECT_EQ(callLog.saved, 0);
        }
    }
}

// A negative cti_Connect code is shown to the user as the Err line, and nothing stays followed, so
// later offers are not refused as if dialling.
TEST_F(ScriptedCalls, FailedDialShowsTheCodeAndStopsFollowing)
{
    fake.codes["cti_Connect"] = -5;
    Zadad30::Dial(QStringLiteral("0123"));
    EXPECT_EQ(messages(), QStringList{QStringLiteral("Err: CtiConnect -5")});
    EXPECT_EQ(modCti::FollowedPlci(), 0);
}

// Codes that answer or hang up report: only negative results are shown; positive ones such as 111
// and 100 are silent.
TEST_F(ScriptedCalls, AnswerAndHangUpCodes)
{
    struct Case {
        const char* fn;
        std::int32_t code;
        const char* shown; // "" for none
    } cases[] = {
        {"cti_AnswerCall", 111, ""},
        {"cti_AnswerCall", 100, ""},
        {"cti_AnswerCall", -2, "Err: CtiAnswerCall -2"},
        {"cti_AnswerCall", 0x1FFFE, "Err: CtiAnswerCall -2"}, // read as 16 bits
        {"cti_Disconnect", 0, ""},
        {"cti_Disconnect", -2, "Err: CtiDisconnect -2"},
    };
    for (const Case& t : cases) {
        prompt.calls.clear();
        fake.codes[t.fn] = t.code;
        // The function name in the case picks which control is pressed.
        if (std::string(t.fn) == "cti_AnswerCall")
            Zadad30::AnswerCall();
        else
            Zadad30::HangUp();
        // An empty shown text means the message list must stay empty.
        const QStringList expected = *t.shown ? QStringList{QLatin1String(t.shown)} : QStringList{};
        EXPECT_EQ(messages(), expected) << t.fn << " " << t.code;
    }
}

// AnswerCallAB acts only in state 135: in 134 it changes nothing and reaches neither the log nor
// cti.
TEST_F(ScriptedCalls, TakeOverActsOnlyOnTheMachinesCall)
{
    CurrentCall().CallState = 134;
    Zadad30::AnswerCallAB();
    EXPECT_EQ(CurrentCall().CallState.load(), 134);
    EXPECT_EQ(callLog.saved, 0);
    EXPECT_TRUE(fake.journal().empty());

    CurrentCall().CallState = 135;
    // A start time is set so the record written for the machine's part of the call has one.
    CurrentCall().StartTime = Zadad30::Now();
    ch().DtmfRecognition = 1;
    ch().ABRecording = true;
    // The message path lies in the default sound folder, so the record names it relative as
    // Msg1.wav.
    ch().ABLastFilePath = modDuoSound::Sound().DefaultSoundPath + QStringLiteral("Msg1.wav");
    Zadad30::AnswerCallAB();
    // The machine's part is logged with state 135 before the call moves on as the user's in 144,
    // with touch-tone recognition and the recording switched off and sound in started.
    EXPECT_EQ(callLog.states, QList<std::int16_t>{135});
    EXPECT_EQ(CurrentCall().RecordingFile, QStringLiteral("Msg1.wav"));
    EXPECT_EQ(CurrentCall().CallState.load(), 144);
    EXPECT_EQ(fake.config().DtmfRecognition, 0);
    EXPECT_FALSE(ch().ABRecording.load());
    EXPECT_TRUE(journalHas("cti_SndInStart 3"));
}

// Failures of the library starts throw FatalStart, carrying the line that also went to the debug
// log.
TEST_F(ScriptedCalls, FatalStarts)
{
    // The channel is released first so each case starts from an uninitialised cti.
    modCti::CtiExit();
    struct Case {
        const char* fn;
        std::int32_t code;
        const char* line;
    } cases[] = {
        {"cti_Init", 0, "CtiInit:Failed Reason: 0"},
        {"cti_Init", -3, "CtiInit:Failed Reason: -3"},
        {"wavduo_Init", -2, "WavduoInit:Failed Reason:-2"},
    };
    for (const Case& t : cases) {
        // Both fakes share the case's code under the same function name; each only answers to its
        // own functions, so one table serves both.
        fake.codes.clear();
        sound.codes.clear();
        fake.codes[t.fn] = t.code;
        sound.codes[t.fn] = t.code;
        QString line;
        try {
            if (std::string(t.fn) == "wavduo_Init") {
                modDuoSound::WavduoInit();
            } else {
                // Registration follows init, so a failing init is caught before or during it; a
                // code of 0 from cti_Init fails as well.
                modCti::CtiInit();
                modCti::CtiRegister();
            }
        } catch (const FatalStart& f) {
            line = f.line;
        }
        EXPECT_EQ(line, QLatin1String(t.line));
        EXPECT_TRUE(debugLog().contains(QLatin1String(t.line))) << t.line;
        // Each case closes what it opened, whether or not the start threw.
        modCti::CtiExit();
    }

    // A registration that fails at start (the exchange not up yet) ends
    // nothing: it is logged, the user is told once and the channel counts as
    // away until a later attempt registers it.
    fake.codes.clear();
    sound.codes.clear();
    fake.codes["cti_Register"] = -5;
    modCti::CtiInit();
    // A failed registration returns the cti code, -5 here, instead of throwing.
    EXPECT_EQ(modCti::CtiRegister(), -5);
    EXPECT_TRUE(debugLog().contains(QStringLiteral("CtiRegister: Failed Channel 0 Err: -5")));
    // The failure marks the exchange as lost and shows message 1321 once, and the unregistered
    // channel refuses to connect.
    EXPECT_TRUE(modCti::ExchangeLost());
    EXPECT_EQ(prompt.texts(mirla::testing::ScriptedPrompt::Kind::MessageWindow),
              QStringList{modLanguage::GetLangString(1321)});
    EXPECT_EQ(ch().CtiConnect(), -1);
    modCti::CtiExit();
    // A working registration is restored and the channel initialised again, so TearDown's exit has
    // something to close.
    fake.codes["cti_Register"] = kId;
    modCti::CtiInit();
}

// CtiExit returns a failing cti_Exit code after logging it, yet releases the channel all the same.
TEST_F(ScriptedCalls, ExitLogsAFailureAndReleasesTheChannel)
{
    fake.codes["cti_Exit"] = -4;
    EXPECT_EQ(modCti::CtiExit(), -4);
    EXPECT_EQ(Channel0(), nullptr);
    EXPECT_TRUE(debugLog().contains(QStringLiteral("cti_Exit: Failed, Reason: -4")));
    fake.codes.erase("cti_Exit");
    // The channel is created again for TearDown, which calls CtiExit a second time.
    modCti::CtiInit();
}

// With no fake set the binding loads the library from its folder; where it is missing each call
// throws LibraryError instead of returning a code.
TEST(CtiBinding, MissingLibraryFailsEachCallWithALibraryError)
{
    setCti(nullptr);
    setCtiLibraryFolder(QStringLiteral("/nonexistent-mirla-folder/"));
    EXPECT_THROW(cti().cti_Init(), mirla::LibraryError);
    EXPECT_THROW(cti().cti_Connect(0), mirla::LibraryError);
    clsCti c;
    // An id of 1 gets past the unregistered check, so the throw comes from the library binding
    // itself.
    c.m_CtiId = 1;
    EXPECT_THROW(c.CtiConnect(), mirla::LibraryError);
    c.m_CtiId = -1;
    EXPECT_THROW(c.CtiRegister(), mirla::LibraryError);
    // The throw from inside registration must not leave the Registering flag set.
    EXPECT_FALSE(c.Registering.load());
}

// A clock the test moves by hand, starting at 1,000,000 ms so moving it never goes below zero.
class SteppedClock final : public mirla::MonotonicClock {
public:
    qint64 ms = 1000000;
    qint64 millis() const override { return ms; }
};

// Call durations come from the monotonic clock, read at each UpdateDuration tick.
TEST_F(ScriptedCalls, DurationsCountOnTheMonotonicClock)
{
    SteppedClock clock;
    mirla::setMonotonicClock(&clock);
    // One UpdateDuration per second of clock, as the display timer would run them.
    auto tickSeconds = [&](int n) {
        for (int i = 0; i < n; ++i) {
            clock.ms += 1000;
            Zadad30::UpdateDuration();
        }
    };
    // Answered at the PC: counted from "Connected", shown each second.
    offer(0x101, "5551");
    drain();
    tickSeconds(4);
    deliver(FakeCti::connection(kId, "Connected", 1, 0x101, "5551", "4711"));
    drain();
    tickSeconds(65);
    // Four seconds of ringing and 65 connected seconds make 69 in all, yet 00:01:05 shows: the
    // count starts at Connected.
    EXPECT_EQ(window.texts.value(QStringLiteral("lblDauer")), QStringLiteral("00:01:05"));
    deliver(FakeCti::connection(kId, "Disconnected", 1, 0x101, "5551", "4711", 0x3490));
    drain();
    EXPECT_EQ(CurrentCall().Duration, QStringLiteral("00:01:05"));

    // Never connected: the tick keeps moving the start, so under a second.
    Zadad30::Dial(QStringLiteral("0123"));
    deliver(FakeCti::connection(kId, "D_ConnectPending", 2, 0x102, "0123", "5551"));
    drain();
    // 10.4 s after the dialled call's set-up, its duration is still 00:00:00, because each tick
    // before connection moves the start to the present.
    tickSeconds(10);
    clock.ms += 400;
    deliver(FakeCti::connection(kId, "Disconnected", 2, 0x102, "0123", "5551", 0x3491));
    drain();
    EXPECT_EQ(CurrentCall().Duration, QStringLiteral("00:00:00"));

    // Held by the answering machine: the tick neither shows nor resets.
    CurrentCall().CallState = 135;
    CurrentCall().Duration = QStringLiteral("x");
    // The start is captured so the ticks below can be shown not to move it while the machine holds
    // the call.
    const qint64 start = CurrentCall().StartMillis;
    window.texts.remove(QStringLiteral("lblDauer"));
    tickSeconds(3);
    EXPECT_EQ(CurrentCall().Duration, QStringLiteral("x"));
    EXPECT_EQ(CurrentCall().StartMillis, start);
    EXPECT_FALSE(window.texts.contains(QStringLiteral("lblDauer")));
    // Back to idle and the real clock, so no later tick reads this test's clock.
    CurrentCall().CallState = 0;
    mirla::setMonotonicClock(nullptr);
}

// Both keep digits only; a duration shows the last four as mm:ss and a charge shows all of them
// with two decimals.
TEST(CallTexts, FormatDurationAndCharge)
{
    struct Case {
        const char* in;
        const char* duration;
        const char* charge;
    } cases[] = {
        {"123", "01:23", "1.23"}, {"12345", "23:45", "123.45"}, {"", "00:00", "0.00"},
        {"5", "00:05", "0.05"},   {"1234", "12:34", "12.34"},   {"1:2x3", "01:23", "1.23"},
    };
    for (const Case& t : cases) {
        EXPECT_EQ(Zadad30::FormatDuration(QLatin1String(t.in)), QLatin1String(t.duration)) << t.in;
        EXPECT_EQ(Zadad30::FormatCharge(QLatin1String(t.in)), QLatin1String(t.charge)) << t.in;
    }
}

// Known codes map to their texts; unknown ones, including 0x3491 with a bit above 16 set, fall
// back to No additional information.
TEST(CallTexts, CapiCodes)
{
    EXPECT_EQ(modCtiDef::CapiInfoText(0x3491), QStringLiteral("User busy"));
    EXPECT_EQ(modCtiDef::CapiInfoText(0x3490), QStringLiteral("Normal call clearing"));
    EXPECT_EQ(modCtiDef::CapiInfoText(0), QStringLiteral("No additional information"));
    EXPECT_EQ(modCtiDef::CapiInfoText(0x3480), QStringLiteral("No additional information"));
    EXPECT_EQ(modCtiDef::CapiInfoText(0x13491), QStringLiteral("No additional information"));
}

// ---- Answering machine ----------------------------------------------------

class MessagesLog final : public mirla::CallLogServices {
public:
    // Message records 21 and 22, which recordingFile names Msg21.wav and Msg22.wav, are what the
    // remote query walks through.
    QVector<std::int32_t> records{21, 22};
    QList<std::int32_t> seen;
    QStringList savedRecordings; // the recording file of each call record written
    int saveEntry() override
    {
        // Reads the recording file of the record being written, so tests see which message was
        // linked to each call.
        savedRecordings << CallForRecord().recordingFile;
        held.note();
        return 0;
    }
    // Answers from the held list that saveEntry fills, ignoring the time asked for.
    bool holdsEntryEndedAt(double) override { return held.holds(); }
    std::int32_t recordCount() override { return static_cast<std::int32_t>(savedRecordings.size()); }
    HeldCalls held;
    // Appends every record regardless of the time range, so each remote query sees both messages.
    void newRecordings(QVector<std::int32_t>& out, double, double) override { out += records; }
    QString recordingFile(std::int32_t r) override { return QStringLiteral("Msg%1.wav").arg(r); }
    void numberOf(std::int32_t, QString& msn, QString& number) override
    {
        msn = QStringLiteral("5551");
        number = QStringLiteral("4711");
    }
    // Records each mark in order, so a test can tell one message marked from all of them.
    void setSeen(std::int32_t r) override { seen << r; }
    void numberSeen(const QString&, QObject*) override { }
};

// Machine fixture: a stepped clock, the messages log, snippet sound files and row 1 with the
// machine on, no rings, recording time 3, announcement ansage.wav and PIN 1234.
class ScriptedMachine : public ScriptedCalls {
protected:
    void SetUp() override
    {
        ScriptedCalls::SetUp();
        // The clock goes in before ABInit so the machine reads its times from it from the start.
        mirla::setMonotonicClock(&clock);
        Services().callLog = &log;
        // The snippet files the machine joins into spoken headers are written where the
        // announcements are looked for.
        WriteSnippets(modDuoSound::Sound().AnsagePath);
        QDir().mkpath(modDuoSound::Sound().DefaultSoundPath);
        first->intCAPIABOn(1, 1);
        // No rings: the first ABTimer step after the offer answers.
        first->intCAPIABRufanzahl(1, 0);
        first->intCAPIABAufnahmezeit(1, 3);
        first->strCAPIABFile(1, QStringLiteral("ansage.wav"));
        first->strCAPIPIN(QStringLiteral("1234"));
        modAB::ABInit();
    }
    void TearDown() override
    {
        // The machine closes before the clock is reset and before the channel exits in the base
        // TearDown.
        modAB::ABExit();
        mirla::setMonotonicClock(nullptr);
        ScriptedCalls::TearDown();
    }
    int answers() const
    {
        auto j = fake.journal();
        return static_cast<int>(
            std::count_if(j.begin(), j.end(), [](const std::string& l) { return l.rfind("cti_AnswerCall", 0) == 0; }));
    }
    // The file of the latest playback into the line, or empty if none.
    std::string lastPlayed() const
    {
        auto j = fake.journal();
        for (auto it = j.rbegin(); it != j.rend(); ++it) {
            if (it->rfind("cti_SndOutFileStart 3 ", 0) == 0)
                return it->substr(22);
        }
        return {};
    }
    void keys(const char* k)
    {
        // Each key is its own touch-tone record, all queued before the single drain.
        for (; *k; ++k)
            deliver(FakeCti::dtmf(kId, *k));
        drain();
    }
    // cti's worker reports that the playback ended; the next timer step
    // takes it.
    void playbackEndReported()
    {
        // A zeroed record leaves every other field empty; Playing 0 is what marks the end.
        CtiStatus r{};
        r.Type = CTI_STATUS_PLAYBACK;
        r.ConnectionId = kId;
        r.Playing = 0;
        deliver(r);
    }
    void playbackEnded()
    {
        playbackEndReported();
        modAB::ABTimer();
    }
    // A call the machine has taken, its announcement playing.
    void machineCall(std::int32_t plci = 0x101)
    {
        offer(plci, "5551", "4711");
        drain();
        modAB::ABTimer();
        deliver(FakeCti::connection(kId, "Connected", 1, plci, "5551", "4711"));
        drain();
        ASSERT_EQ(ch().ABState.load(), 2);
    }
    void hangUp(std::int32_t plci = 0x101)
    {
        // Normal clearing, as a caller hanging up; the drain runs the end so the log entry exists
        // afterwards.
        deliver(FakeCti::connection(kId, "Disconnected", 1, plci, "5551", "4711", 0x3490));
        drain();
    }

    // The calls read configuration 1 as published while it stands.
    struct PublishedConfig1 {
        PublishedConfig1() { mirla::config::UsePublishedConfig1(); }
        ~PublishedConfig1() { mirla::config::UsePublishedConfig1(false); }
        PublishedConfig1(const PublishedConfig1&) = delete;
        PublishedConfig1& operator=(const PublishedConfig1&) = delete;
    };
    // A change of configuration 1, published by the test.
    using ConfigChange = void (*)(mirla::config::clsConfig&);

    SteppedClock clock;
    MessagesLog log;
};

// The answer comes once the row's rings have passed on the machine clock; an off or other row
// never answers.
TEST_F(ScriptedMachine, AnswersAfterTheRingsOnTheMonotonicClock)
{
    struct Case {
        int on;
        int rings;
        qint64 answerAfterMs;
    } cases[] = {{1, 5, 8640}, {1, 0, 0}, {0, 0, -1}, {2, 1, -1}};
    std::int32_t plci = 0x100;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rings);
        first->intCAPIABOn(1, c.on);
        first->intCAPIABRufanzahl(1, c.rings);
        offer(++plci, "5551");
        drain();
        // The offer is drained before the journal is cleared, so answers() counts only what the
        // timer did.
        fake.clearJournal();
        if (c.answerAfterMs > 0) {
            // One millisecond short the timer must not answer; the next millisecond must.
            clock.ms += c.answerAfterMs - 1;
            modAB::ABTimer();
            EXPECT_EQ(answers(), 0);
            clock.ms += 1;
        }
        modAB::ABTimer();
        if (c.answerAfterMs < 0) {
            clock.ms += 60000;
            modAB::ABTimer();
            EXPECT_EQ(answers(), 0);
        } else {
            EXPECT_TRUE(journalHas("cti_AnswerCall 3 " + std::to_string(plci)));
            EXPECT_EQ(ch().ABState.load(), 1);
        }
        hangUp(plci);
        // The call's end brings the machine back to idle before the next case.
        EXPECT_EQ(ch().ABState.load(), 0);
    }
}

// A call the user answered is not taken by the machine later, even after the rings have passed.
TEST_F(ScriptedMachine, CallTheUserAnsweredIsNotTaken)
{
    first->intCAPIABRufanzahl(1, 2);
    offer(0x101, "5551");
    drain();
    Zadad30::AnswerCall();
    clock.ms += 10000;
    modAB::ABTimer();
    // The one answer in the journal is the user's own; the machine added none.
    EXPECT_EQ(answers(), 1);
    EXPECT_EQ(ch().ABState.load(), 0);
    hangUp();
    // The mark goes with the call.
    offer(0x102, "5551");
    drain();
    fake.clearJournal();
    clock.ms += 10000;
    modAB::ABTimer();
    // The next call, not answered by the user, is taken by the machine after two rings, so the
    // user's mark did not outlive its call.
    EXPECT_EQ(answers(), 1);
    hangUp(0x102);
}

// The announcement plays; its end starts recording a Msg file, and the machine cuts the call at
// the row's maximum time, 3 * 864 = 2592 ms after recording starts.
TEST_F(ScriptedMachine, AnnouncementThenRecordingUpToTheMaximumTime)
{
    machineCall();
    EXPECT_EQ(lastPlayed(), soundPath("ansage.wav"));
    // A record of a playback still running changes nothing.
    CtiStatus running{};
    running.Type = CTI_STATUS_PLAYBACK;
    running.ConnectionId = kId;
    running.Playing = 1;
    deliver(running);
    // Playing 1 only reports progress; the timer step must not start recording.
    modAB::ABTimer();
    EXPECT_FALSE(ch().ABRecording.load());
    playbackEnded();
    ASSERT_TRUE(ch().ABRecording.load());
    EXPECT_TRUE(ch().ABLastFilePath.contains(QStringLiteral("Msg")));
    clock.ms += 3 * 864 - 1;
    modAB::ABTimer();
    EXPECT_FALSE(journalHas("cti_Disconnect 3"));
    clock.ms += 1;
    modAB::ABTimer();
    EXPECT_TRUE(journalHas("cti_Disconnect 3"));
    // The cut only disconnects; the flag stays so the call's end can link the message to its
    // record.
    EXPECT_TRUE(ch().ABRecording.load()) << "the recording must stay linked to the call";
    hangUp();
}

// The machine's time also bounds the announcement, counted from the answer
// or the last block it played into the line: one that stalls ends the call
// (nothing recorded), one that plays on for longer is never cut.
TEST_F(ScriptedMachine, AnnouncementIsBoundedByTheMachinesTimeWhileItPlaysNothing)
{
    // One progress record reused for each block the announcement plays.
    CtiStatus running{};
    running.Type = CTI_STATUS_PLAYBACK;
    running.ConnectionId = kId;
    running.Playing = 1;
    // Plays on: 10 s of blocks, over three times the machine's 2.6 s.
    machineCall(0x101);
    // Each 100 ms step brings a fresh block, so the time without sound never reaches 2592 ms,
    // however long it plays.
    for (int i = 0; i < 100; ++i) {
        clock.ms += 100;
        deliver(running);
        modAB::ABTimer();
    }
    EXPECT_FALSE(journalHas("cti_Disconnect 3"));
    playbackEnded();
    EXPECT_TRUE(ch().ABRecording.load());
    hangUp(0x101);

    // Stalls after a second of sound.
    machineCall(0x102);
    // The last block arrives one second in; the bound then counts from it, not from the answer.
    clock.ms += 1000;
    deliver(running);
    fake.clearJournal();
    // One millisecond short of the bound after the last block nothing happens; at the bound the
    // call ends.
    clock.ms += 3 * 864 - 1;
    modAB::ABTimer();
    EXPECT_FALSE(journalHas("cti_Disconnect 3"));
    clock.ms += 1;
    modAB::ABTimer();
    EXPECT_TRUE(journalHas("cti_Disconnect 3"));
    EXPECT_TRUE(journalHas("cti_SndOutFileStop 3"));
    EXPECT_FALSE(ch().ABRecording.load());
    hangUp(0x102);
    // No recording started, so the call's record names none.
    EXPECT_EQ(log.savedRecordings.last(), QString());
}

// The data path could not go on with the announcement (a read or the
// conversion failed) and stopped it: the machine goes on as after an
// announcement it could not play, and the user is told which. A write the
// disk refused closes the message where it stands, keeps it linked and ends
// the call.
TEST_F(ScriptedMachine, DataPathFailuresMoveTheMachineOn)
{
    // Builds an error record whose message names the failing step; strncpy with one less than the
    // field keeps the message zero-terminated.
    auto failure = [](const char* what) {
        CtiStatus r{};
        r.Type = CTI_STATUS_ERROR;
        r.ConnectionId = kId;
        std::strncpy(r.ErrMsg, what, sizeof r.ErrMsg - 1);
        return r;
    };
    // Clears what was already told, so this test sees its own notices.
    mirla::writenotice::Reset();
    machineCall();
    deliver(failure("TranslateData"));
    // After the failed read the machine moves on as after an announcement it could not play:
    // recording starts, and the user is told the announcement's name once under text 1309.
    modAB::ABTimer();
    ASSERT_TRUE(ch().ABRecording.load());
    const QStringList playFailed = prompt.texts(mirla::testing::ScriptedPrompt::Kind::MessageWindow);
    ASSERT_EQ(playFailed.size(), 1);
    EXPECT_TRUE(playFailed.last().startsWith(modLanguage::GetLangString(1309))) << playFailed.last().toStdString();
    EXPECT_TRUE(playFailed.last().contains(QStringLiteral("ansage.wav"))) << playFailed.last().toStdString();
    // The message being recorded, kept to check that the write failure still links it.
    const QString message = ch().ABLastFilePath;
    fake.clearJournal();
    deliver(failure("in.Write"));
    modAB::ABTimer();
    // The refused write stops the recording and ends the call; after hanging up the log names the
    // message, relative to the sound folder.
    EXPECT_TRUE(journalHas("cti_SndInFileStop 3"));
    EXPECT_TRUE(journalHas("cti_Disconnect 3"));
    hangUp();
    EXPECT_EQ(log.savedRecordings.last(), modDuoSound::MakeSoundPathRelative(message));
    const QStringList told = prompt.texts(mirla::testing::ScriptedPrompt::Kind::MessageWindow);
    ASSERT_FALSE(told.isEmpty());
    // The notice for the refused write carries text 1308.
    EXPECT_TRUE(told.last().contains(modLanguage::GetLangString(1308))) << told.last().toStdString();
}

// The message could not be put on the disk whole (its syncs or its header
// refused: a full quota, a failing disk), whichever way it ends: the user is
// told as of a refused write, naming the message, which stays linked to its
// call. A stop that went well, or had nothing to stop, tells nothing.
TEST_F(ScriptedMachine, AMessageNotPutOnTheDiskWholeIsToldWhereverItEnds)
{
    struct Case {
        const char* name;
        // The code the fake returns for the stop that closes the message; -3 and -500 report a
        // refused sync and a failed close, 0 a good stop.
        std::int32_t stop; // what cti_SndInFileStop reports
        std::function<void()> end;
        bool told;
        // A take-over writes two records, the machine's part first, so the linked message is the
        // second last.
        bool takenOver = false; // the message is linked by the first of two records
    };
    // From the first stop on nothing is recorded any more.
    const auto stopped = [this] {
        fake.codes["cti_SndInFileStop"] = -2;
        hangUp();
    };
    // Moves to the machine's bound of 2592 ms, lets the timer cut the call, then hangs up.
    const auto maximumTime = [this, stopped] {
        clock.ms += 3 * 864;
        modAB::ABTimer();
        stopped();
    };
    const Case cases[] = {
        {"maximum time, a sync refused", -3, maximumTime, true},
        {"the caller hangs up, a sync refused", -3, [this] { hangUp(); }, true},
        {"the caller hangs up, the close failed", -500, [this] { hangUp(); }, true},
        {"taken over, a sync refused", -3,
         [this, stopped] {
             // The channel's own take-over, closing the message with the case's stop code, before
             // the hang-up.
             ch().CtiABÜbernahme();
             stopped();
         },
         true, true},
        {"maximum time, all well", 0, maximumTime, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Notices and prompts are cleared each case so told counts only this case's.
        mirla::writenotice::Reset();
        prompt.calls.clear();
        machineCall();
        playbackEnded();
        ASSERT_TRUE(ch().ABRecording.load());
        const QString message = ch().ABLastFilePath;
        // Set after the recording starts, so only the stop that ends this message sees the case's
        // code.
        fake.codes["cti_SndInFileStop"] = c.stop;
        c.end();
        fake.codes.erase("cti_SndInFileStop");
        ASSERT_FALSE(log.savedRecordings.isEmpty());
        // Every case links the message, even one whose stop failed.
        const QString linked = log.savedRecordings[log.savedRecordings.size() - (c.takenOver ? 2 : 1)];
        EXPECT_EQ(linked, modDuoSound::MakeSoundPathRelative(message));
        QStringList told;
        // Only prompts starting with text 1303 are the notice checked here; others the call may
        // show are ignored.
        for (const QString& t : prompt.texts(mirla::testing::ScriptedPrompt::Kind::MessageWindow))
            if (t.startsWith(modLanguage::GetLangString(1303)))
                told << t;
        ASSERT_EQ(told.size(), c.told ? 1 : 0);
        if (c.told) {
            // The notice names the message by its file name, taken from the resolved path.
            EXPECT_TRUE(told[0].contains(QFileInfo(modDuoSound::GetSoundPath(message)).fileName()))
                << told[0].toStdString();
        }
    }
}

// The user takes the call over right when the machine's playback ends,
// before the timer step has taken the end: the machine starts nothing more on
// the user's call (no recording, no next file), its time limit never cuts the
// call, and neither record of the call names a recording.
TEST_F(ScriptedMachine, TakeOverAsThePlaybackEndsCancelsTheMachinesPendingSteps)
{
    // The end of playback and the take-over race; after the take-over the machine must not act on
    // what it had pending.
    struct Case {
        const char* name;
        const char* keysFirst; // remote query: a message queued behind its header
        bool endReportedFirst; // else the worker's report follows the take-over
    };
    const Case cases[] = {{"announcement ended, then the take-over", "", true},
                          {"take-over, then the announcement's end reported", "", false},
                          {"remote query with a queued message", "1234#4", true}};
    std::int32_t plci = 0x100;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        machineCall(++plci);
        keys(c.keysFirst);
        // Records written while the call started are dropped so the two checked below belong to
        // the take-over and the end.
        log.savedRecordings.clear();
        fake.clearJournal();
        if (c.endReportedFirst)
            playbackEndReported();
        Zadad30::AnswerCallAB();
        if (!c.endReportedFirst)
            playbackEndReported();
        modAB::ABTimer();
        // An hour later the machine's time limit has long passed, yet the call stays the user's.
        clock.ms += 60 * 60 * 1000;
        modAB::ABTimer();
        EXPECT_EQ(CurrentCall().CallState.load(), 144);
        EXPECT_FALSE(ch().ABRecording.load());
        // No recording, playback or disconnect was started after the journal was cleared.
        for (const char* started : {"cti_SndInFileStart", "cti_SndOutFileStart", "cti_Disconnect"}) {
            auto j = fake.journal();
            EXPECT_TRUE(std::none_of(j.begin(), j.end(), [&](const std::string& l) {
                return l.rfind(started, 0) == 0;
            })) << started;
        }
        hangUp(plci);
        // The take-over record and the end record both name no recording.
        EXPECT_EQ(log.savedRecordings, QStringList({QString(), QString()}));
    }
}

TEST_F(ScriptedMachine, RemoteCommandsAndConfirmations)
{
    machineCall();
    // "99#" is taken as a wrong PIN: the query stays shut and no header replaces the announcement.
    keys("99#"); // one wrong entry: forgotten, nothing announced
    EXPECT_FALSE(modAB::Snapshot().RemoteOpen);
    EXPECT_EQ(lastPlayed(), soundPath("ansage.wav"));
    // The right PIN opens the query and plays the spoken count of messages.
    keys("1234#");
    ASSERT_TRUE(modAB::Snapshot().RemoteOpen);
    EXPECT_EQ(lastPlayed(), soundPath("tmpttscount.wav"));

    // The spoken header that every step in the table plays before any queued message.
    const std::string prompt = soundPath("tmptts.wav");
    // The count header's full path, as it stands in the play queue.
    const QString count = folder.folder() + QStringLiteral("sound/tmpttscount.wav");
    // Expected state after each key: the message index, the pending confirmation, the play queue,
    // the last file played and the records marked seen.
    struct Step {
        const char* keys;
        std::int32_t index;
        std::int32_t pending;
        QStringList queue;
        std::string played;
        QList<std::int32_t> seen;
    };
    // Traced: 4 goes to message 1 and 3 to 2, a further 3 stays on the last; 2 asks for a
    // confirmation with nothing queued, 2# marks 22 seen, 5 then # marks both 21 and 22, and 2*
    // drops the question and queues Msg22 again.
    const QList<Step> steps = {
        {"4", 1, 0, {"Msg21.wav"}, prompt, {}},
        {"3", 2, 0, {"Msg22.wav"}, prompt, {}},
        {"3", 2, 0, {"Msg22.wav"}, prompt, {}},
        {"1", 1, 0, {"Msg21.wav"}, prompt, {}},
        {"6", 2, 0, {"Msg22.wav"}, prompt, {}},
        {"9", 2, 0, {"Msg22.wav"}, prompt, {}},
        {"2", 2, 1, {}, prompt, {}},
        {"3", 2, 0, {"Msg22.wav"}, prompt, {}},
        {"2#", 2, 0, {count}, prompt, {22}},
        {"5", 2, 2, {}, prompt, {}},
        {"#", 2, 0, {count}, prompt, {21, 22}},
        {"0", 2, 0, {count}, prompt, {}},
        {"2*", 2, 0, {"Msg22.wav"}, prompt, {}},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.keys);
        // Seen marks are cleared per step, so each row lists only the marks its keys made.
        log.seen.clear();
        keys(s.keys);
        const modAB::State st = modAB::Snapshot();
        EXPECT_EQ(st.MessageIndex, s.index);
        EXPECT_EQ(st.PendingConfirm, s.pending);
        EXPECT_EQ(st.PlayQueue, s.queue);
        EXPECT_EQ(lastPlayed(), s.played);
        EXPECT_EQ(log.seen, s.seen);
    }
    // The header ends: the queued message follows.
    keys("4");
    playbackEnded();
    EXPECT_EQ(lastPlayed(), soundPath("Msg21.wav"));
    EXPECT_TRUE(modAB::Snapshot().PlayQueue.isEmpty());
    hangUp();
}

// With no records every move key, and any count, plays the header joined from noanrufe.wav alone,
// and 2# has nothing to confirm or mark.
TEST_F(ScriptedMachine, NoMessagesAnnounceNoCalls)
{
    log.records.clear();
    machineCall();
    keys("1234#");
    for (const char* k : {"1", "3", "4", "6"}) {
        keys(k);
        EXPECT_EQ(lastPlayed(), soundPath("tmpttscount.wav")) << k;
        // The count file's data must be exactly the snippet, no count joined in front of it.
        EXPECT_EQ(DataChunk(folder.folder() + QStringLiteral("sound/tmpttscount.wav")), JoinedData({"noanrufe.wav"}));
    }
    keys("2#");
    EXPECT_EQ(modAB::Snapshot().PendingConfirm, 0);
    EXPECT_TRUE(log.seen.isEmpty());
    hangUp();
}

TEST_F(ScriptedMachine, PinStateStartsAfreshWithEveryAnsweredCall)
{
    // An empty PIN: even # alone, the empty entry, must not open.
    first->strCAPIPIN(QString());
    machineCall();
    keys("#");
    EXPECT_FALSE(modAB::Snapshot().RemoteOpen) << "an empty PIN never opens";
    // The PIN becomes 1234, and a half entry is keyed before the call ends.
    first->strCAPIPIN(QStringLiteral("1234"));
    keys("12");
    hangUp();
    machineCall(0x102);
    // The next call starts its entry afresh, so "34#" is wrong, not the end of "1234#".
    keys("34#");
    EXPECT_FALSE(modAB::Snapshot().RemoteOpen);
    // After these four wrong entries in one call the right PIN is refused and the lock shows.
    keys("5#6#7#1234#");
    EXPECT_FALSE(modAB::Snapshot().RemoteOpen);
    EXPECT_TRUE(modAB::Snapshot().pinLocked);
    hangUp(0x102);
    machineCall(0x103);
    // A new call clears the lock; 5 leaves a question of confirmation 2 open at the hang-up.
    keys("1234#5");
    EXPECT_TRUE(modAB::Snapshot().RemoteOpen);
    EXPECT_EQ(modAB::Snapshot().PendingConfirm, 2);
    hangUp(0x103);
    // A delete-all question left open is not confirmed by the next caller.
    machineCall(0x104);
    log.seen.clear();
    // The next caller's # finds no open question, marks nothing, and the PIN never reaches the
    // debug log.
    keys("#");
    EXPECT_EQ(modAB::Snapshot().PendingConfirm, 0);
    EXPECT_TRUE(log.seen.isEmpty());
    EXPECT_FALSE(debugLog().contains(QStringLiteral("1234")));
    hangUp(0x104);
}

// Once the engine runs on its own thread, the calls read configuration 1 and
// the sound settings as last published: what a window changes in the live
// objects reaches a call only when the change is published whole.
TEST_F(ScriptedMachine, CallsFollowThePublishedConfigurationAndSoundNotTheLiveOnes)
{
    // Row 1's ring sound is set before publishing is switched on, so the published copy holds
    // ring1.wav.
    first->strMSNRufartFile(1, QStringLiteral("ring1.wav"));
    mirla::config::UsePublishedConfig1();
    modDuoSound::UsePublishedSound();
    // Both switches go off on every way out of the test, assertion failures included.
    struct Restore {
        ~Restore()
        {
            mirla::config::UsePublishedConfig1(false);
            modDuoSound::UsePublishedSound(false);
        }
    } restore;
    // A window changes everything the machine reads, without publishing.
    first->strMSN(1, QStringLiteral("7777"));
    first->strMSNRufartFile(1, QStringLiteral("live.wav"));
    first->intCAPIABOn(1, 0);
    first->strCAPIABFile(1, QStringLiteral("live.wav"));
    first->strCAPIPIN(QStringLiteral("9999"));
    // The live default sound folder is moved; the call must still resolve its sounds in the
    // published one.
    modDuoSound::Sound().DefaultSoundPath = folder.folder() + QStringLiteral("other/");

    // Every expectation matches the published values: MSN 5551, ring1.wav, machine on, ansage.wav
    // and PIN 1234.
    machineCall();
    EXPECT_EQ(soundCount("wavduo_WaveOutLoopStart " + soundPath("ring1.wav") + " 100"), 1);
    EXPECT_EQ(lastPlayed(), soundPath("ansage.wav"));
    keys("1234#");
    EXPECT_TRUE(modAB::Snapshot().RemoteOpen);
    hangUp();

    // Published: the number is no longer one the machine serves.
    mirla::config::PublishConfig1();
    modDuoSound::PublishSound();
    offer(0x102, "5551");
    drain();
    fake.clearJournal();
    clock.ms += 60000;
    modAB::ABTimer();
    // A minute on the machine clock and still no answer.
    EXPECT_EQ(answers(), 0);
    hangUp(0x102);
}

// Configuration 1 published anew while a call rings or while its message is
// recorded (a scheduled switch, the editor's save): the call goes on by the
// row its offer was decided on, to its announcement, its message and its end
// at that row's maximum time; the next call follows the new configuration.
TEST_F(ScriptedMachine, ConfigurationPublishedDuringACallNeverMovesIt)
{
    // Published reading holds for the whole test; each case publishes its own starting row first.
    const PublishedConfig1 published;
    struct Case {
        const char* what;
        bool whileRecording;
        ConfigChange change;
        bool nextCallAnswered;
    } cases[] = {
        {"the MSN taken away", false, [](auto& c) { c.strMSN(1, QStringLiteral("7777")); }, false},
        {"the machine switched off", false, [](auto& c) { c.intCAPIABOn(1, 0); }, false},
        {"no recording time", false, [](auto& c) { c.intCAPIABAufnahmezeit(1, 0); }, true},
        {"another announcement", false, [](auto& c) { c.strCAPIABFile(1, QStringLiteral("other.wav")); }, true},
        {"the MSN taken away", true, [](auto& c) { c.strMSN(1, QStringLiteral("7777")); }, false},
        {"a longer recording time", true, [](auto& c) { c.intCAPIABAufnahmezeit(1, 200); }, true},
    };
    std::int32_t plci = 0x100;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.what) + (c.whileRecording ? " while recording" : " while ringing"));
        first->strMSN(1, QStringLiteral("5551"));
        first->intCAPIABOn(1, 1);
        first->intCAPIABAufnahmezeit(1, 3);
        first->strCAPIABFile(1, QStringLiteral("ansage.wav"));
        // Every case starts from the row SetUp wrote, published again.
        mirla::config::PublishConfig1();
        fake.clearJournal();
        offer(++plci, "5551");
        drain();
        if (!c.whileRecording) {
            // Published after the offer was decided but before the ABTimer step that answers.
            c.change(*first);
            mirla::config::PublishConfig1();
        }
        // The answer still comes from the offer's row, even with the MSN taken away or the machine
        // switched off.
        modAB::ABTimer();
        ASSERT_EQ(answers(), 1);
        deliver(FakeCti::connection(kId, "Connected", 1, plci, "5551", "4711"));
        drain();
        EXPECT_EQ(lastPlayed(), soundPath("ansage.wav"));
        if (c.whileRecording) {
            c.change(*first);
            mirla::config::PublishConfig1();
        }
        playbackEnded();
        EXPECT_TRUE(ch().ABRecording.load());
        // The cut comes at the original 2592 ms even with a longer or a zero recording time
        // published.
        clock.ms += 3 * 864;
        modAB::ABTimer();
        EXPECT_TRUE(journalHas("cti_Disconnect 3"));
        hangUp(plci);
        // The message is linked to the call's record whatever was published meanwhile.
        EXPECT_FALSE(log.savedRecordings.last().isEmpty());

        // The next call is answered as the configuration now says.
        fake.clearJournal();
        offer(++plci, "5551");
        drain();
        modAB::ABTimer();
        // Only the next call reads the change: a removed MSN or a machine switched off leaves it
        // unanswered.
        EXPECT_EQ(answers(), c.nextCallAnswered ? 1 : 0);
        hangUp(plci);
    }
}

// Configuration 1 published anew after the offer was decided, before its
// ring step ran or while the caller keys in the PIN: the call still rings
// with its row's ring sound, is answered by that row and opens to the PIN
// that held at the offer.
TEST_F(ScriptedMachine, ConfigurationPublishedAfterTheOfferRulesNeitherItsRingNorItsPin)
{
    const PublishedConfig1 published;
    struct Case {
        const char* what;
        // Before the ring the change is published between the offer and its drain; otherwise once
        // the call is answered and its announcement runs.
        bool beforeTheRing; // else once the call is answered
        ConfigChange change;
    } cases[] = {
        {"the MSN taken away", true, [](auto& c) { c.strMSN(1, QStringLiteral("7777")); }},
        {"another ring sound", true, [](auto& c) { c.strMSNRufartFile(1, QStringLiteral("other.wav")); }},
        {"another PIN", false, [](auto& c) { c.strCAPIPIN(QStringLiteral("9999")); }},
    };
    std::int32_t plci = 0x100;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        first->strMSN(1, QStringLiteral("5551"));
        first->strMSNRufartFile(1, QStringLiteral("ring1.wav"));
        first->strCAPIPIN(QStringLiteral("1234"));
        mirla::config::PublishConfig1();
        fake.clearJournal();
        // Both journals are cleared so the ring sound counted is this call's.
        sound.clearJournal();
        offer(++plci, "5551");
        if (c.beforeTheRing) {
            c.change(*first);
            mirla::config::PublishConfig1();
        }
        drain();
        // The ring step uses the row taken at the offer, so ring1.wav plays even with another ring
        // sound or no matching MSN published.
        EXPECT_EQ(soundCount("wavduo_WaveOutLoopStart " + soundPath("ring1.wav") + " 100"), 1);
        modAB::ABTimer();
        ASSERT_EQ(answers(), 1);
        deliver(FakeCti::connection(kId, "Connected", 1, plci, "5551", "4711"));
        drain();
        EXPECT_EQ(lastPlayed(), soundPath("ansage.wav"));
        if (!c.beforeTheRing) {
            c.change(*first);
            mirla::config::PublishConfig1();
        }
        keys("1234#");
        // 1234, the PIN held at the offer, still opens although 9999 was published.
        EXPECT_TRUE(modAB::Snapshot().RemoteOpen);
        hangUp(plci);
    }
}

TEST_F(ScriptedMachine, CallersOwnAnnouncementWhenItsFileExists)
{
    // Book that gives 4711 an own announcement and every other caller gone.wav, which exists
    // nowhere.
    struct Books : mirla::testing::FakePhonebooks {
        QString getAnsage(const QString& number, bool addAreaCode) override
        {
            // The announcement is looked up with the number as received, without an area code
            // added.
            EXPECT_FALSE(addAreaCode);
            return number == QLatin1String("4711") ? QStringLiteral("own.wav") : QStringLiteral("gone.wav");
        }
    } books;
    Services().phonebooks = &books;
    // An empty own.wav is created; only its existence decides whether it is played.
    QFile own(folder.folder() + QStringLiteral("sound/own.wav"));
    ASSERT_TRUE(own.open(QIODevice::WriteOnly));
    own.close();
    machineCall();
    EXPECT_EQ(lastPlayed(), soundPath("own.wav"));
    hangUp();

    // A listed announcement whose file is missing, and no recording time:
    // the row's announcement, nothing recorded after it, and the machine
    // ends the call.
    first->intCAPIABAufnahmezeit(1, 0);
    fake.clearJournal();
    offer(0x102, "5551", "0815");
    drain();
    modAB::ABTimer();
    deliver(FakeCti::connection(kId, "Connected", 1, 0x102, "5551", "0815"));
    drain();
    EXPECT_EQ(lastPlayed(), soundPath("ansage.wav"));
    playbackEnded();
    EXPECT_FALSE(ch().ABRecording.load());
    {
        auto j = fake.journal();
        EXPECT_TRUE(std::none_of(j.begin(), j.end(),
                                 [](const std::string& l) { return l.rfind("cti_SndInFileStart", 0) == 0; }));
        EXPECT_TRUE(
            std::any_of(j.begin(), j.end(), [](const std::string& l) { return l.rfind("cti_Disconnect", 0) == 0; }));
    }
    hangUp(0x102);
    // The book lives in this test's frame, so the pointer is cleared before the frame ends.
    Services().phonebooks = nullptr;
}

} // namespace
} // namespace mirla::calls::testing
