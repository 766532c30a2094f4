// The TAPI transport against the shipped provider (no devices) and the fake
// provider on the simulated telephone's protocol.
#include "fixture.h"
#include "linkwait.h"
#include "modtapi.h"
#include "modtapiconst.h"

#include <calllog/calllogservice.h>
#include <calllog/ezgdb.h>
#include <calls/callhandling.h>
#include <calls/currentcall.h>
#include <phonebooks.h>
#include <calls/testing/recordingwindow.h>
#include <common/atomtable.h>
#include <common/auxiliary.h>
#include <common/pdb.h>
#include <common/testing/dbftable.h>
#include <faketapi.h>
#include <tapi/lineerr.h>

#include <QElapsedTimer>

namespace mirla::phonelink::test {
namespace {

using faketapi::FakeTapi;

TEST(TapiNames, ResultCodesAndCallStates)
{
    // Each row pairs a raw 32-bit result code with the exact text TapiErrorText must return; the
    // code is cast to a signed 32-bit value before the call.
    struct Code {
        std::uint32_t code;
        const char* text;
    };
    // Known LINEERR codes come back by name, and 0 comes back as "No Error". Other values fall
    // back to upper-case hex without a prefix or leading zeros: 0x80000004 gives "80000004", 1
    // gives "1", and 65540 (0x10004) gives "10004".
    const Code codes[] = {
        {0, "No Error"},
        {0x80000001u, "LINEERR_ALLOCATED"},
        {0x80000004u, "80000004"},
        {0x80000005u, "LINEERR_CALLUNAVAIL"},
        {0x8000000Fu, "LINEERR_INUSE"},
        {0x80000031u, "80000031"},
        {0x80000042u, "LINEERR_NODEVICE"},
        {0x80000046u, "LINEERR_NOTOWNER"},
        {0x80000050u, "LINEERR_UNINITIALIZED"},
        {0x8000005Cu, "LINEERR_DIALVOICEDETECT"},
        {0x8000005Du, "8000005D"},
        {1, "1"},
        {65540, "10004"},
    };
    for (const Code& c : codes)
        EXPECT_EQ(modTAPIConst::TapiErrorText(static_cast<std::int32_t>(c.code)), QLatin1String(c.text)) << c.code;

    // Each row pairs a call state and its mode with the expected text, in which a mode name
    // follows the state name only for some pairs.
    struct State {
        std::uint32_t state, mode;
        const char* text;
    };
    // BUSY with mode 1 names its mode, but BUSY with mode 16 and IDLE with mode 1 show the state
    // alone. A state of 3, which is two state bits together, gives an empty string.
    const State states[] = {
        {64, 1, "LINECALLSTATE_BUSY LINEBUSYMODE_STATION"},
        {64, 16, "LINECALLSTATE_BUSY"},
        {2, 1, "LINECALLSTATE_OFFERING LINEOFFERINGMODE_ACTIVE"},
        {16384, 4096, "LINECALLSTATE_DISCONNECTED LINEDISCONNECTMODE_NODIALTONE"},
        {1, 1, "LINECALLSTATE_IDLE"},
        {32768, 0, "LINECALLSTATE_UNKNOWN"},
        {3, 0, ""},
    };
    for (const State& s : states)
        EXPECT_EQ(modTAPIConst::TapiCallStateText(s.state, s.mode), QLatin1String(s.text)) << s.state;
}

TEST(TapiAtoms, NamesAreBoundedAndNumbersStartAt0xC000)
{
    // Atoms are process-wide, so they are reset here and again at the end; otherwise the expected
    // numbers 0xC000 and 0xC001 would depend on tests that ran earlier.
    winaux::GlobalAtomsReset();
    const std::uint16_t a = winaux::GlobalAddAtom("OK\r\n");
    EXPECT_EQ(a, 0xC000);
    EXPECT_EQ(winaux::GlobalAddAtom(QByteArray(255, 'x')), 0xC001);
    // A name of up to 255 bytes is accepted. At 256 bytes, or when empty, the add returns 0 and
    // uses no number: the next atom would still be 0xC002.
    EXPECT_EQ(winaux::GlobalAddAtom(QByteArray(256, 'x')), 0);
    EXPECT_EQ(winaux::GlobalAddAtom(QByteArray()), 0);
    QByteArray name;
    ASSERT_TRUE(winaux::GlobalGetAtomName(a, name));
    EXPECT_EQ(name, QByteArray("OK\r\n"));
    // After one delete the atom is gone, so both a lookup and a second delete of the same number
    // fail.
    EXPECT_TRUE(winaux::GlobalDeleteAtom(a));
    EXPECT_FALSE(winaux::GlobalGetAtomName(a, name));
    EXPECT_FALSE(winaux::GlobalDeleteAtom(a));
    winaux::GlobalAtomsReset();
}

// The link with the TAPI transport selected, winaux registered with its
// in-queue, and the 500 ms pump running.
class TapiBase : public LinkBase {
protected:
    void SetUp() override
    {
        // The link's own setup must come first. After it, the winaux state and atoms are cleared
        // before SingleInit, whose failure aborts the test.
        LinkBase::SetUp();
        winaux::Reset();
        winaux::GlobalAtomsReset();
        ASSERT_TRUE(modWinaux::SingleInit());
        modWinaux::QueueInit();
        ::Settings().USETAPI = 1;
        // The link is registered as the phone link before the pump starts, so the first Poll
        // already finds it.
        mirla::Services().phoneLink = &link;
        // Every 500 ms the pump calls modWinaux::Poll on the test's thread. This is the only way
        // text in the winaux in-queue reaches the link while a test waits in an event loop.
        QObject::connect(&pump, &QTimer::timeout, [] { modWinaux::Poll(); });
        pump.start(500);
    }
    void TearDown() override
    {
        // The pump stops first so no Poll runs against the state torn down by the next steps. The
        // transport is detached before SingleExit.
        pump.stop();
        link.setTapi(nullptr);
        modWinaux::SingleExit();
        winaux::Reset();
        winaux::GlobalAtomsReset();
        LinkBase::TearDown();
    }
    // Splits the debug log into lines at CRLF and drops the empty pieces that a trailing CRLF
    // would leave.
    QStringList debugLines() const { return debugLog().split(QStringLiteral("\r\n"), Qt::SkipEmptyParts); }
    bool debugHas(const QString& text) const { return debugLog().contains(text); }

    QTimer pump;
};

TEST_F(TapiBase, ShippedProviderHasNoDevices)
{
    // The shipped modTAPI belongs to the link, and connect uses it while no other transport is
    // set.
    modTAPI& shipped = link.shippedTapi();
    link.connect();
    EXPECT_FALSE(link.connected());
    EXPECT_FALSE(link.tapiAvailable());
    EXPECT_EQ(shipped.TapiStatusText, QStringLiteral("No Devices"));
    EXPECT_EQ(messages(), QStringList{text(2007) + QStringLiteral(" No Devices\r\n") + text(2008)});
    // Shut down at once after finding no devices: the never-opened line
    // still asks to log out and closes handle 0; both fail.
    EXPECT_TRUE(debugHas(QStringLiteral("AppLogOut : LINEERR_INVALLINEHANDLE")));
    // Because the line was never opened, its application handle is still 0, and closing it again
    // reports -1.
    EXPECT_EQ(shipped.hLineApp, 0u);
    ASSERT_TRUE(shipped.TapiLine);
    EXPECT_EQ(shipped.TapiLine->CloseLine(), -1);
}

TEST_F(TapiBase, DeliveredProgramPumpsNothingAndShutdownOnlyClearsTheFlag)
{
    ::Settings().USETAPI = 0;
    for (int i = 0; i < 3; ++i)
        modWinaux::Poll();
    // The pause runs past one 500 ms pump period, so the timer has fired at least once. With
    // USETAPI at 0, neither the pump nor the three direct polls may write to the debug log.
    pauseMs(600);
    link.tapiShutdown();
    EXPECT_FALSE(link.tapiAvailable());
    EXPECT_TRUE(debugLog().isEmpty()) << debugLog().toStdString();
}

// modTAPI over the fake provider; received text collected or handed to the
// link.
class TapiFake : public TapiBase {
protected:
    void SetUp() override
    {
        TapiBase::SetUp();
        // Each text the provider delivers is kept in received for the checks and is also handed to
        // the link as if it came from the telephone.
        tapi = std::make_unique<modTAPI>(fake, [this](const QString& t) {
            received << t;
            link.receiveData(t);
        });
        link.setTapi(tapi.get());
    }
    void TearDown() override
    {
        // The link holds a raw pointer from tapi.get(), so it is detached before the modTAPI is
        // destroyed.
        link.setTapi(nullptr);
        tapi.reset();
        TapiBase::TearDown();
    }
    // Starts TAPI and opens the line as the link's connect does.
    void open()
    {
        link.connect();
        ASSERT_TRUE(link.connected()) << messages().join(QStringLiteral(" | ")).toStdString();
    }
    void pumpNow()
    {
        // Flushing the fake first puts its pending messages into the queue. TapiProcessMessages
        // then handles them at once, without waiting for the 500 ms pump.
        fake.flush();
        tapi->TapiProcessMessages();
    }

    FakeTapi fake;
    std::unique_ptr<modTAPI> tapi;
    QStringList received;
};

TEST_F(TapiFake, FindsTheProvidersLineOrReportsItMissing)
{
    // Two devices whose extension id is not the provider's, so the device search finds no line.
    const tapi::LineExtensionId other{{1, 2, 3, 4}};
    fake.devices = {other, other};
    link.connect();
    EXPECT_FALSE(link.connected());
    EXPECT_EQ(tapi->TapiStatusText, QStringLiteral("Lumafon TSP not present"));
    EXPECT_TRUE(debugHas(QStringLiteral("TAPI Not available")));
    EXPECT_EQ(messages().value(0), text(2007) + QStringLiteral(" Lumafon TSP not present\r\n") + text(2008));

    // A second start keeps TAPI and searches the devices again.
    fake.devices[1] = tapi::kLumafonExtensionId;
    // A second start does not initialise TAPI again (lineInitialize is still counted once) but
    // searches the devices again. The line takes the index of the matching device, here 1.
    tapi->TapiInit();
    EXPECT_EQ(fake.count("lineInitialize"), 1);
    EXPECT_TRUE(tapi->TapiAvailable);
    EXPECT_EQ(tapi->TapiLine->dwDeviceID, 1u);
    EXPECT_EQ(tapi->TapiLine->strName, QStringLiteral("Lumafon Line"));
    EXPECT_TRUE(debugHas(QStringLiteral("TAPI OK")));
}

TEST_F(TapiFake, StartFailures)
{
    // lineInitialize itself fails, and the status text names the failing call and the error.
    fake.initResult = tapi::LINEERR_NODEVICE;
    tapi->TapiInit();
    EXPECT_FALSE(tapi->TapiAvailable);
    EXPECT_EQ(tapi->TapiStatusText, QStringLiteral("lineInitialize :LINEERR_NODEVICE"));

    // With winaux shut down, the start fails before it reaches lineInitialize, whose count stays
    // at 1.
    modWinaux::SingleExit();
    tapi->TapiInit();
    EXPECT_EQ(tapi->TapiStatusText, QStringLiteral("GetCallBackAdress :Failed"));
    EXPECT_EQ(fake.count("lineInitialize"), 1);
}

TEST_F(TapiFake, OpenLogsInAndCloseLogsOut)
{
    open();
    ASSERT_EQ(fake.blocks.size(), 1u);
    // The first byte of each request block sent to the provider selects the request: 3 logs in and
    // 4 logs out.
    EXPECT_EQ(fake.blocks[0][0], 3); // log in
    EXPECT_TRUE(debugHas(QStringLiteral("AppLogIn : 1")));
    EXPECT_TRUE(debugHas(QStringLiteral("TAPI_WaitForLINE_REPLY found: 1")));
    link.disconnect();
    ASSERT_EQ(fake.blocks.size(), 2u);
    EXPECT_EQ(fake.blocks[1][0], 4); // log out
    EXPECT_EQ(fake.count("lineClose"), 1);
    EXPECT_EQ(tapi->hLine(), 0);
    // After the link disconnects, TAPI is still initialised, so closing the line again returns 0.
    // Only after shutdown does it return LINEERR_UNINITIALIZED.
    EXPECT_EQ(tapi->TapiCloseLine(), 0); // still initialised: closes again, harmlessly
    link.tapiShutdown();
    EXPECT_EQ(tapi->TapiCloseLine(), tapi::LINEERR_UNINITIALIZED);
}

TEST_F(TapiFake, CommandLinesTravelInTheRequestBlock)
{
    open();
    ASSERT_EQ(link.sendCommand(QStringLiteral("AT")), 1);
    const auto& block = fake.blocks.back();
    // Each request block is 1016 bytes. In the first 22 bytes, byte 0 is 1 for a command, bytes 1
    // to 15 are zero, and the command text starts at byte 16 with a CR and then zeros after it.
    ASSERT_EQ(block.size(), 1016u);
    const std::vector<std::uint8_t> head(block.begin(), block.begin() + 22);
    const std::vector<std::uint8_t> want{1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 'A', 'T', '\r', 0, 0, 0};
    EXPECT_EQ(head, want);
    // The telephone's "OK" comes back through the in-queue and the pump.
    EXPECT_EQ(waitUntil(linkNow(), 2, [this] { return link.okReceived(); }), WaitEnd::Done);
    // The pump writes each provider message to the debug log as tab-separated fields, followed by
    // its name and the text it carried.
    EXPECT_TRUE(debugHas(QStringLiteral("0\t512\t4\t0\t6\t0\t0\tLINE_DEVSPECIFIC OK\r\n")));

    // 997 characters with the CR are sent; 998 are not, and the link still
    // reports the command as sent.
    const auto before = fake.blocks.size();
    // 996 letters plus the CR make 997 characters, which are sent as one more block. At 997
    // letters no block is added, yet sendCommand still returns 1.
    EXPECT_EQ(link.sendCommand(QString(996, QLatin1Char('A'))), 1);
    EXPECT_EQ(fake.blocks.size(), before + 1);
    EXPECT_EQ(link.sendCommand(QString(997, QLatin1Char('A'))), 1);
    EXPECT_EQ(fake.blocks.size(), before + 1);
}

TEST_F(TapiFake, PumpHandsOverDeviceTextOnlyWhenThereIsSome)
{
    open();
    received.clear();
    // In-queue empty; an atom that no longer exists; a kind without text.
    fake.message(FakeTapi::kLine, tapi::LINE_DEVSPECIFIC, 6, 0, 0);
    fake.message(FakeTapi::kLine, tapi::LINE_DEVSPECIFIC, 5, 0xC123, 0);
    fake.message(FakeTapi::kLine, tapi::LINE_DEVSPECIFIC, 1, 0, 0);
    fake.message(FakeTapi::kLine, 99, 0, 0, 0);
    pumpNow();
    EXPECT_TRUE(received.isEmpty());
    EXPECT_TRUE(debugHas(QStringLiteral("\tUnKNOWN 99")));

    // An atom's text is cut at its NUL and the atom is deleted.
    const std::uint16_t atom = winaux::GlobalAddAtom(QByteArray("OK\r\n\0junk", 9));
    fake.message(FakeTapi::kLine, tapi::LINE_DEVSPECIFIC, 7, atom, 0);
    pumpNow();
    EXPECT_EQ(received, QStringList{QStringLiteral("OK\r\n")});
    QByteArray name;
    EXPECT_FALSE(winaux::GlobalGetAtomName(atom, name));

    // The answering machine's PIN stays out of the trace.
    fake.deliver("TABPIN=1234\r\n");
    pumpNow();
    EXPECT_FALSE(debugHas(QStringLiteral("1234")));
}

TEST_F(TapiFake, MessagesFromTheProvidersThreadArriveInOrder)
{
    open();
    received.clear();
    // The fake posts from its own thread as atoms of kind 5, so the 200 lines cross threads. They
    // must still reach received complete and in the order they were sent.
    fake.fromThread = true;
    fake.output = FakeTapi::Output::Atom5;
    QStringList want;
    for (int i = 0; i < 200; ++i) {
        const std::string line = "L" + std::to_string(i) + "\r\n";
        want << QString::fromStdString(line);
        fake.deliver(line);
    }
    fake.flush();
    EXPECT_EQ(waitUntil(linkNow(), 3, [&] { return received.size() == want.size(); }), WaitEnd::Done);
    EXPECT_EQ(received, want);
}

TEST_F(TapiFake, ReplyWaits)
{
    open();
    // Another id: the wait times out after 2 time units.
    fake.reply = FakeTapi::Reply::OtherId;
    QElapsedTimer t;
    t.start();
    EXPECT_EQ(tapi->TapiLine->AppLogIn(), -1);
    EXPECT_GE(t.elapsed(), 1700);
    EXPECT_TRUE(debugHas(QStringLiteral("TAPI_WaitForLINE_REPLY Error timeout 1 sec")));

    // A late reply only sets the result.
    fake.reply = FakeTapi::Reply::Late;
    fake.replyResult = tapi::LINEERR_OPERATIONFAILED;
    // The reply is held back, so the wait returns LINEERR_INUSE and leaves the request id pending.
    // When the late reply is later pumped, it sets ReplyResult to its error and clears
    // PendingRequestId to 0.
    EXPECT_EQ(tapi->TAPI_WaitForLINE_REPLY(
                  fake.lineDevSpecific(FakeTapi::kLine, 0, 0, tapi->TapiLine->sendBlock().bytes.data(), 1016)),
              tapi::LINEERR_INUSE);
    const std::int32_t stale = tapi->PendingRequestId;
    fake.releaseLate();
    pumpNow();
    EXPECT_EQ(tapi->ReplyResult, tapi::LINEERR_OPERATIONFAILED);
    EXPECT_EQ(tapi->PendingRequestId, 0);
    EXPECT_NE(stale, 0);

    // A wait inside a wait returns 0 at once.
    fake.reply = FakeTapi::Reply::Queued;
    fake.replyResult = 0;
    std::int32_t inner = -5;
    qint64 innerMs = -1;
    // This zero-delay timer can only fire inside the event loop that the outer wait runs. The
    // nested wait must return 0 within 100 ms while the outer one, which gets no reply, returns
    // LINEERR_INUSE.
    QTimer::singleShot(0, [&] {
        QElapsedTimer i;
        i.start();
        inner = tapi->TAPI_WaitForLINE_REPLY(4711);
        innerMs = i.elapsed();
    });
    fake.reply = FakeTapi::Reply::None;
    EXPECT_EQ(tapi->TAPI_WaitForLINE_REPLY(4712), tapi::LINEERR_INUSE);
    EXPECT_EQ(inner, 0);
    EXPECT_LT(innerMs, 100);
}

TEST_F(TapiFake, ConfigurationReadOverTheProvider)
{
    open();
    fake.core.values["MSNNBA"] = "4711";
    const auto commandsBefore = fake.core.commands.size();
    // Reading the configuration sends request 7, then the end-of-transfer request 9, and only one
    // command, ATPG, reaches the simulated telephone.
    ASSERT_TRUE(link.konfigGet());
    // No probes: the read request (7) and the end of the transfer (9).
    ASSERT_GE(fake.blocks.size(), 3u);
    EXPECT_EQ(fake.blocks[fake.blocks.size() - 2][0], 7);
    EXPECT_EQ(fake.blocks.back()[0], 9);
    EXPECT_EQ(std::vector<std::string>(fake.core.commands.begin() + long(commandsBefore), fake.core.commands.end()),
              std::vector<std::string>{"ATPG"});
    EXPECT_GT(link.lineCount(), 0);
    EXPECT_TRUE(debugHas(QStringLiteral("GetPhoneBook : ")));
}

TEST_F(TapiFake, LinesNotBeginningWithATReachNoTranslator)
{
    open();
    calls.translated.clear();
    // This line does not start with AT, so it must not reach the call translator.
    link.receiveData(QStringLiteral("[CALL_I] 0123\r\n"));
    EXPECT_TRUE(calls.translated.isEmpty());
}

// Calls: the status window records, the call log is the real one.
TEST_F(TapiFake, PhonebookLoadOverTheProvider)
{
    // The phonebook test needs the pdb library. It gets one phonebook flagged IsZadadPhb and a
    // mirror, both in a Data folder under the test folder, and the real call and phonebook
    // services.
    mirla::pdb::SetLibraryFolder(QStringLiteral(MIRLA_BIN_DIR));
    ASSERT_TRUE(mirla::pdb::Available());
    mirla::pdb::Init();
    QDir(folder).mkdir(QStringLiteral("Data"));
    Phonebook::DataPath = folder + QStringLiteral("Data/");
    Phonebook::Phonebooks = std::make_shared<colPhonebook>();
    auto book1 = Phonebook::Phonebooks->Add(QStringLiteral("Telefon"), QStringLiteral("PhbZadad.dbf"), QString());
    book1->IsZadadPhb = 1;
    Phonebook::PhoneMirror = std::make_shared<clsPhonebook>();
    Phonebook::PhoneMirror->FileName(QStringLiteral("PhbInZadad.dbf"));
    Phonebook::PhoneMirror->IsZadadPhb = 1;
    mirla::Services().callHandling = &mirla::calls::ServiceImpl();
    mirla::Services().phonebooks = &Phonebook::ServiceImpl();
    open();
    fake.core.book = {{"Anna", "0301", "", "", "", ""}, {"Bert", "0302", "", "", "", ""}};
    const auto before = fake.blocks.size();

    EXPECT_TRUE(link.phonebookLoad());
    // No probes: the phonebook request (6), then the end of the transfer (9).
    ASSERT_EQ(fake.blocks.size(), before + 2);
    EXPECT_EQ(fake.blocks[before][0], 6);
    EXPECT_EQ(fake.blocks[before + 1][0], 9);
    EXPECT_EQ(book1->EintragCount(), 2);
    EXPECT_EQ(Phonebook::PhoneMirror->EintragCount(), 2);
    // The books are released before pdb::Exit, the reverse of the order in which they were set up.
    book1.reset();
    Phonebook::Phonebooks.reset();
    Phonebook::PhoneMirror.reset();
    mirla::pdb::Exit();
}

class TapiCalls : public TapiFake {
protected:
    void SetUp() override
    {
        TapiFake::SetUp();
        ::Zadad30::SetStatusWindow(&window);
        mirla::pdb::SetLibraryFolder(QStringLiteral(MIRLA_BIN_DIR));
        ::Settings().LogEnable = 1;
        mirla::Services().callLog = &mirla::calllog::ServiceImpl();
        mirla::calls::InstallCallLogEnvironment();
        modEZGDB::SEZGDB_Open();
        ASSERT_TRUE(modEZGDB::IsOpen());
        ::Zadad30::ResetCallInfo();
        open();
    }
    void TearDown() override
    {
        // The database closes and the environment is cleared before the status window is unset and
        // the fake's teardown detaches the transport.
        modEZGDB::SEZGDB_Exit();
        mirla::calllog::SetEnvironment({});
        ::Zadad30::SetStatusWindow(nullptr);
        TapiFake::TearDown();
    }
    mirla::testing::DbfTable callLog() const
    {
        return mirla::testing::readDbfTable(folder + QStringLiteral("Log/MirlaLog.dbf"));
    }
    // The state shown for the current call is read with an atomic load, since it is kept as an
    // atomic value.
    std::int16_t shownState() const { return mirla::calls::CurrentCall().CallState.load(); }
    colCalls& lineCalls() { return tapi->TapiLine->calls(); }

    mirla::calls::testing::RecordingWindow window;
};

TEST_F(TapiCalls, IncomingCallIsLoggedOnceWhenItEnds)
{
    tapi::LineCallInfo info;
    info.origin = 2;
    info.addressId = 2;
    // The caller id is 60 digits, but the current call shows only the first 50.
    info.callerId = std::string(60, '7');
    fake.callInfos[0x51] = info;

    fake.callState(0x51, 2, 1); // OFFERING, active
    pumpNow();
    EXPECT_EQ(shownState(), 134);
    fake.callInfo(0x51, 0x00008000);
    pumpNow();
    EXPECT_EQ(mirla::calls::CurrentCall().Number, QString(50, QLatin1Char('7')));
    EXPECT_EQ(mirla::calls::CurrentCall().MSN, QStringLiteral("C"));
    fake.callState(0x51, 256, 1); // CONNECTED
    pumpNow();
    EXPECT_EQ(shownState(), 144);
    fake.callState(0x51, 16384, 1); // DISCONNECTED
    pumpNow();
    // DISCONNECTED clears the shown state to 0. The following IDLE removes the call from the
    // line's list and deallocates its handle, 0x51 = 81.
    EXPECT_EQ(shownState(), 0);
    fake.callState(0x51, 1, 0); // IDLE
    pumpNow();
    EXPECT_EQ(lineCalls().Count(), 0);
    EXPECT_EQ(fake.count("lineDeallocateCall 81"), 1);
    // Ringing, connected, ended: each shown once on the status window.
    EXPECT_EQ(window.statusTexts.size(), 3);

    const auto t = callLog();
    ASSERT_TRUE(t.error.isEmpty()) << t.error.toStdString();
    ASSERT_EQ(t.records.size(), 1);
    // The one logged record keeps the state the call reached, 144, and written on CONNECTED.
    EXPECT_EQ(t.field(0, "STATE"), QStringLiteral("144"));
    EXPECT_EQ(t.field(0, "ORGINAT"), QStringLiteral("1"));

    // The next call has no caller id: it does not show the last number.
    fake.callState(0x52, 2, 1);
    pumpNow();
    EXPECT_EQ(shownState(), 134);
    EXPECT_TRUE(mirla::calls::CurrentCall().Number.isEmpty());
}

TEST_F(TapiCalls, CallsThatWereNeverActive)
{
    // Seen only at IDLE: nothing shown, nothing logged.
    mirla::calls::CurrentCall().CallState = 77;
    fake.callState(0x61, 1, 0);
    pumpNow();
    EXPECT_EQ(shownState(), 77);
    EXPECT_TRUE(window.statusTexts.isEmpty());
    EXPECT_EQ(lineCalls().Count(), 0);

    // CONNECTED first: direction unknown, the state stays.
    fake.callState(0x62, 256, 1);
    pumpNow();
    ASSERT_EQ(lineCalls().Count(), 1);
    // A call first seen at CONNECTED is tracked with intState 0, because its direction is unknown.
    EXPECT_EQ(lineCalls().Item(1)->intState, 0);
    // A second call while one is tracked is not followed.
    fake.newCall(0x63);
    fake.callState(0x64, 2, 1);
    pumpNow();
    EXPECT_EQ(lineCalls().Count(), 1);
    EXPECT_EQ(callLog().records.size(), 0);
}

TEST_F(TapiCalls, HangUpAndAnswerPickTheirCalls)
{
    // Handles 0x71 = 113 and 0x72 = 114. Answer and hang-up both choose the call whose intState is
    // 134, so both act on 114.
    const auto idle = lineCalls().Add(0x71);
    const auto ringing = lineCalls().Add(0x72);
    ringing->intState = 134;
    idle->intState = 0;
    fake.apiCalls.clear();
    link.tapiAnswer();
    link.tapiHangup();
    EXPECT_EQ(fake.apiCalls, (std::vector<std::string>{"lineAnswer 114", "lineDrop 114"}));

    lineCalls().Remove(idle);
    lineCalls().Remove(ringing);
    // Removing a call that is no longer in the list changes nothing. A hang-up on the empty list
    // then logs its failure.
    lineCalls().Remove(ringing); // not in the list: nothing
    link.tapiHangup();
    EXPECT_TRUE(debugHas(QStringLiteral("HangupCalls: mcolCalls.Count=0 FAILED!!")));
}

TEST_F(TapiCalls, DropAndAnswerTakeTheOwnerPrivilegeABoundedNumberOfTimes)
{
    auto call = lineCalls().Add(0x81);
    // A call with handle 0 is refused with LINEERR_CALLUNAVAIL before any provider call is made.
    call->hCall = 0;
    fake.apiCalls.clear();
    EXPECT_EQ(call->DropCall(), tapi::LINEERR_CALLUNAVAIL);
    EXPECT_TRUE(fake.apiCalls.empty());
    call->hCall = 0x81;

    // Refused at once twice, then dropped.
    fake.notOwnerAtOnce = 2;
    EXPECT_EQ(call->DropCall(), 0);
    EXPECT_EQ(fake.count("lineSetCallPrivilege"), 2);

    // A provider that never gives in.
    fake.apiCalls.clear();
    fake.notOwnerAtOnce = -1;
    EXPECT_EQ(call->DropCall(), tapi::LINEERR_NOTOWNER);
    EXPECT_EQ(fake.count("lineSetCallPrivilege"), clsCall::kMaxPrivilegeChanges);
    fake.apiCalls.clear();
    fake.notOwnerAtOnce = 0;
    fake.notOwnerReplies = -1;
    // When every answer reply is refused, the privilege is changed kMaxPrivilegeChanges times.
    // Answer is tried once more than that, 129 being 0x81, and the result is -1.
    EXPECT_EQ(call->AnswerCall(), -1);
    EXPECT_EQ(fake.count("lineAnswer 129"), clsCall::kMaxPrivilegeChanges + 1);

    // The privilege change itself fails.
    fake.notOwnerReplies = 1;
    // The privilege change itself fails. Here the answer still returns 0, while a drop that is
    // refused at once returns the privilege error and logs it.
    fake.privilegeResult = tapi::LINEERR_OPERATIONFAILED;
    EXPECT_EQ(call->AnswerCall(), 0);
    fake.notOwnerReplies = 0;
    fake.notOwnerAtOnce = 1;
    EXPECT_EQ(call->DropCall(), tapi::LINEERR_OPERATIONFAILED);
    EXPECT_TRUE(debugHas(QStringLiteral("clsCall::DropCall :lineSetCallPrivilegeLINEERR_OPERATIONFAILED")));
}

} // namespace
} // namespace mirla::phonelink::test
