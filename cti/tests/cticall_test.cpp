// The real cti.so through the real libcapi20 against the exchange simulator.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <atomic>
#include <filesystem>

#include "simenvironment.h"

using namespace ctitest;

namespace {

// The status function every default configuration in these tests hands to the library. It checks
// that the type argument agrees with the record's own Type, then passes the record to the global
// recorder when one is set. TearDown sets g_rec to null, so records that arrive after a test has
// ended are dropped instead of reaching a recorder that no longer exists. The return value is
// always 0.
int32_t StatusCallback(CtiStatus* r, int32_t type)
{
    EXPECT_EQ(r->Type, type);
    if (g_rec)
        g_rec->Add(*r);
    return 0;
}

// The constant exists only so that the simulator environment is added before any test runs. The
// fixture below reaches that environment's sim, lib and dir through SimEnvironment::host.
[[maybe_unused]] ::testing::Environment* const g_env = ::testing::AddGlobalTestEnvironment(new SimEnvironment("cti"));

// Each test starts recording in SetUp and calls the library's exports through lib. It drives the
// simulator with text commands through sim->Command and checks replies that begin with "OK" or
// "ERR". Calls and clearings are then followed through the states the recorder collected.
class CtiCallTest : public ::testing::Test {
protected:
    // These are references to the host's pointers and folder, so the fixture shares them with
    // every test and owns none of them.
    SimProcess*& sim = SimEnvironment::host.sim;
    CtiLib*& lib = SimEnvironment::host.lib;
    std::string& dir = SimEnvironment::host.dir;

    // ASSERT_NO_FATAL_FAILURE stops the test before its body runs if StartRecording fails, so no
    // test runs without rec.
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(StartRecording(lib, rec)); }

    void TearDown() override
    {
        // This runs even when the test already called cti_Exit. The second exit then returns -1,
        // as ExportsBeforeInitAndWithUnknownIds shows, and the result is ignored. g_rec is cleared
        // before rec is destroyed with the fixture, and the simulator's violation count must be
        // zero after every test.
        lib->cti_Exit();
        g_rec = nullptr;
        EXPECT_EQ(sim->Command("violations"), "OK 0");
    }

    // The configuration is taken by value so that callers can pass a temporary from
    // DefaultIcaConfig. The result is the slot id, which the tests expect to count up from 0, or a
    // negative error code.
    int Register(IcaConfig ica)
    {
        // The sound configuration is always the default one; only the ICA side varies between
        // tests.
        SndConfig snd = DefaultSndConfig();
        return lib->cti_Register(&ica, &snd);
    }

    // Tests that trace into this file remove it first, so the trace checks see only the current
    // run.
    std::string Trace() const { return dir + "/Ctilog.txt"; }

    // The id of the call the simulator started last.
    std::string LastCall() const
    {
        // A reply "OK 17" gives "17". Any other reply gives an empty string, which makes later
        // "wait " or "info " commands on it fail their checks instead of reading another call.
        std::string r = sim->Command("last");
        return r.rfind("OK ", 0) == 0 ? r.substr(3) : "";
    }

    // This is filled by StartRecording in SetUp; StatusCallback reaches it through g_rec, and
    // tests hook onRecord on it to act from inside the status callback.
    std::unique_ptr<Recorder> rec;
};

// Every export gets one code before cti_Init and another once the library is up but asked about id
// 3, which was never registered.
TEST_F(CtiCallTest, ExportsBeforeInitAndWithUnknownIds)
{
    uint8_t buf[64];
    IcaConfig ica = DefaultIcaConfig(StatusCallback);
    SndConfig snd = DefaultSndConfig();
    // Each case holds the export's name for the failure message, a call on id 3, and the two codes
    // it must return.
    struct Case {
        const char* name;
        std::function<int32_t()> call;
        int32_t notInitialised;
        int32_t unknownId;
    };
    // The lambdas capture ica, snd and buf by reference, and these live until the end of the test.
    // The codes differ by export. For example, SndInStop gives -40 and -41, SndOutStop gives -70
    // and -71, an unknown id gives Release -9, and the GetCapi queries give -1 in both states.
    std::vector<Case> cases = {
        {"Connect", [&] { return lib->cti_Connect(3); }, -1, -2},
        {"Disconnect", [&] { return lib->cti_Disconnect(3); }, -1, -2},
        {"AnswerCall", [&] { return lib->cti_AnswerCall(3, 1); }, -1, -2},
        {"IcaSetConfig", [&] { return lib->cti_IcaSetConfig(3, &ica); }, -1, -2},
        {"IcaGetConfig", [&] { return lib->cti_IcaGetConfig(3, &ica); }, -1, -2},
        {"SndSetConfig", [&] { return lib->cti_SndSetConfig(3, &snd); }, -1, -2},
        {"SndGetConfig", [&] { return lib->cti_SndGetConfig(3, &snd); }, -1, -2},
        {"IcaSetAlert", [&] { return lib->cti_IcaSetAlert(3, 1); }, -1, -2},
        {"SndInStart", [&] { return lib->cti_SndInStart(3); }, -1, -2},
        {"SndInStop", [&] { return lib->cti_SndInStop(3); }, -40, -41},
        {"SndOutStart", [&] { return lib->cti_SndOutStart(3); }, -1, -5},
        {"SndOutStop", [&] { return lib->cti_SndOutStop(3); }, -70, -71},
        {"SndInFileStart", [&] { return lib->cti_SndInFileStart(3, "x.wav", 3); }, -1, -2},
        {"SndInFileStop", [&] { return lib->cti_SndInFileStop(3); }, -1, -2},
        {"SndOutFileStart", [&] { return lib->cti_SndOutFileStart(3, "x.wav"); }, -1, -2},
        {"SndOutFileStop", [&] { return lib->cti_SndOutFileStop(3); }, -1, -2},
        {"Release", [&] { return lib->cti_Release(3); }, -1, -9},
        {"GetCapiProfile", [&] { return lib->cti_GetCapiProfile(3, 1, buf); }, -1, -1},
        {"GetCapiManufacturer", [&] { return lib->cti_GetCapiManufacturer(3, 0, buf); }, -1, -1},
        {"GetCapiSerialNumber", [&] { return lib->cti_GetCapiSerialNumber(3, 0, buf); }, -1, -1},
        {"GetCapiVersion", [&] { return lib->cti_GetCapiVersion(3, 0, buf); }, -1, -1},
    };
    // Before cti_Init, both Exit and Register refuse with -1.
    EXPECT_EQ(lib->cti_Exit(), -1);
    EXPECT_EQ(lib->cti_Register(&ica, &snd), -1);
    for (auto& c : cases)
        EXPECT_EQ(c.call(), c.notInitialised) << c.name << " before cti_Init";
    // The first cti_Init returns 1 and a second one returns -1, so the library can be initialised
    // only once until it exits.
    ASSERT_EQ(lib->cti_Init(), 1);
    EXPECT_EQ(lib->cti_Init(), -1);
    for (auto& c : cases)
        EXPECT_EQ(c.call(), c.unknownId) << c.name << " with an unknown id";
    // These checks run after initialisation. SendData with all zeros still gives -1, and the debug
    // flag is accepted with 0. A null ICA configuration gives -2 and a null sound configuration
    // gives -3.
    EXPECT_EQ(lib->cti_SendData(0, 0, 0), -1);
    EXPECT_EQ(lib->cti_SetDebugFlag(1), 0);
    EXPECT_EQ(lib->cti_Register(nullptr, &snd), -2);
    EXPECT_EQ(lib->cti_Register(&ica, nullptr), -3);
    // Exit succeeds once and then refuses again with -1, so TearDown's own exit also gets -1.
    EXPECT_EQ(lib->cti_Exit(), 0);
    EXPECT_EQ(lib->cti_Exit(), -1);
}

TEST_F(CtiCallTest, RegisterQueryAndReleaseWithTrace)
{
    // The trace file is removed first so that the checks at the end read only this run.
    std::filesystem::remove(Trace());
    ASSERT_EQ(lib->cti_Init(), 1);
    // The trace path and level 1 given in the configuration make the library write Ctilog.txt,
    // which is read back after cti_Exit.
    int id = Register(DefaultIcaConfig(StatusCallback, dir + "/Ctilog.txt", 1));
    ASSERT_EQ(id, 0);
    // The simulator must answer OK to waitapps 1 before the queries run.
    EXPECT_EQ(sim->Command("waitapps 1 5000"), "OK");

    uint8_t man[64] = {};
    // Each query returns the first byte it wrote. The manufacturer string starts with 'M', and the
    // version below starts with 2.
    EXPECT_EQ(lib->cti_GetCapiManufacturer(id, 0, man), 'M');
    EXPECT_STREQ(reinterpret_cast<char*>(man), "Mirla ISDN exchange simulator");
    // The version is 4 bytes, whatever libcapi20 answers with.
    uint8_t version[8] = {0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE};
    // Only four bytes are written: {2, 0, 1, 7}. The 0xEE sentinels behind them must survive even
    // though the trace prints eight bytes.
    EXPECT_EQ(lib->cti_GetCapiVersion(id, 0, version), 2);
    EXPECT_EQ(std::vector<uint8_t>(version, version + 8), (std::vector<uint8_t>{2, 0, 1, 7, 0xEE, 0xEE, 0xEE, 0xEE}));
    uint8_t serial[12] = {};
    std::memset(serial, 0xEE, sizeof serial);
    // The serial number returns its first character, '0' here. serial[8] still holding 0xEE shows
    // that at most eight bytes were written.
    EXPECT_EQ(lib->cti_GetCapiSerialNumber(id, 0, serial), '0');
    EXPECT_EQ(serial[8], 0xEE);
    uint8_t profile[64] = {};
    // Controller 1 exists: the call returns 1 and byte 2 of the profile holds the count of B
    // channels, which is 2. Controller 2 returns 0.
    EXPECT_EQ(lib->cti_GetCapiProfile(id, 1, profile), 1);
    EXPECT_EQ(profile[2], 2);                              // two B channels
    EXPECT_EQ(lib->cti_GetCapiProfile(id, 2, profile), 0); // no such controller

    // Six different values make a swapped or dropped field show up in the memcmp of the value read
    // back.
    SndConfig snd{1, 2, 3, 4, 5, 6}, back{};
    EXPECT_EQ(lib->cti_SndSetConfig(id, &snd), 0);
    EXPECT_EQ(lib->cti_SndGetConfig(id, &back), 0);
    EXPECT_EQ(std::memcmp(&snd, &back, sizeof snd), 0);

    EXPECT_EQ(lib->cti_Release(id), 0);
    // A released slot answers like an unknown id, with -9.
    EXPECT_EQ(lib->cti_Release(id), -9);
    EXPECT_EQ(lib->cti_Exit(), 0);

    std::string t = ReadFile(Trace());
    EXPECT_NE(t.find("+++ CTI - ISDN Interface, "), std::string::npos);
    // The REGISTER line's first and last values match the 2048-byte message buffer and the block
    // size of 256 described for the receive-buffer test further down.
    EXPECT_NE(t.find("REGISTER(2048,1,7,256) = "), std::string::npos) << t;
    EXPECT_NE(t.find("MANUFACTURER = Mirla ISDN exchange simulator\n"), std::string::npos);
    // The trace prints eight version bytes, the last four as zeros, while the caller's buffer
    // received only four.
    EXPECT_NE(t.find("VERSION =  02  00  01  07  00  00  00  00 \n"), std::string::npos);
    EXPECT_NE(t.find("CONTROLLER : 1\nPROFILE =  01  00  02  00 "), std::string::npos);
    EXPECT_NE(t.find("\nLISTEN_REQ                 ID="), std::string::npos);
    // 0x10010 is the same mask that cti_IcaGetConfig reports as 65552 in
    // ListenFollowsTheConfiguration.
    EXPECT_NE(t.find("  CIPmask                         = 0x10010\n"), std::string::npos) << t;
    EXPECT_NE(t.find("\nLISTEN_CONF                "), std::string::npos);
    EXPECT_NE(t.find("\nRELEASE("), std::string::npos);
    EXPECT_NE(t.find("PLAYBACK\n  wMid = "), std::string::npos);
    EXPECT_NE(t.find("\n  dwSupport = "), std::string::npos);
    EXPECT_NE(t.find("\n\nRECORDING\n  wMid = "), std::string::npos);
    // dwSupport is a wave-out capability: it ends the playback part and the
    // recording part has none.
    const std::size_t recording = t.find("\n\nRECORDING\n");
    // The recording section has to be found, because the two checks below split the trace at it.
    ASSERT_NE(recording, std::string::npos);
    EXPECT_LT(t.find("\n  dwSupport = "), recording);
    EXPECT_EQ(t.find("\n  dwSupport = ", recording), std::string::npos);
    EXPECT_NE(t.find("\n  wReserved1 = ", recording), std::string::npos);
}

// A failed registration must leave its slot free: each failure is followed by a registration that
// takes the next expected id.
TEST_F(CtiCallTest, RegistrationFailuresFreeTheSlot)
{
    ASSERT_EQ(lib->cti_Init(), 1);
    // A missing status function gives -30, and slot 0 still goes to the registration after it.
    EXPECT_EQ(Register(DefaultIcaConfig(nullptr)), -30);
    EXPECT_EQ(Register(DefaultIcaConfig(StatusCallback)), 0);
    // A block size the exchange refuses: CAPI_REGISTER fails.
    IcaConfig big = DefaultIcaConfig(StatusCallback);
    big.MaxB3DataBlockSize = 4000;
    // A block size of 4000 gives -34, and the following registration takes slot 1, not 2.
    EXPECT_EQ(Register(big), -34);
    EXPECT_EQ(Register(DefaultIcaConfig(StatusCallback)), 1);
}

// The descriptors of this process connected to the exchange, each with
// whether it closes on exec.
std::vector<std::pair<int, bool>> ExchangeConnections(int port)
{
    // The function walks /proc/self/fd and turns each entry's name into a number. Descriptors that
    // are not sockets fail getpeername and are skipped. Only IPv4 peers on the simulator's port
    // are kept, paired with whether FD_CLOEXEC is set in their descriptor flags.
    std::vector<std::pair<int, bool>> found;
    for (const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) {
        const int fd = std::atoi(e.path().filename().c_str());
        sockaddr_in peer = {};
        socklen_t size = sizeof peer;
        if (getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &size) == 0 && peer.sin_family == AF_INET &&
            ntohs(peer.sin_port) == port)
            found.emplace_back(fd, (fcntl(fd, F_GETFD) & FD_CLOEXEC) != 0);
    }
    return found;
}

// No connection to the exchange passes to a program this process starts:
// neither the registrations' own nor libcapi20's shared one, also once that
// is opened again after a release.
TEST_F(CtiCallTest, ExchangeConnectionsCloseOnExec)
{
    // Two registrations are expected to give at least two connections to the exchange, and each of
    // them must close on exec.
    ASSERT_EQ(lib->cti_Init(), 1);
    ASSERT_EQ(Register(DefaultIcaConfig(StatusCallback)), 0);
    ASSERT_EQ(Register(DefaultIcaConfig(StatusCallback)), 1);
    ASSERT_EQ(sim->Command("waitapps 2 5000"), "OK");
    auto connections = ExchangeConnections(sim->port());
    EXPECT_GE(connections.size(), 2u);
    for (const auto& [fd, closesOnExec] : connections)
        EXPECT_TRUE(closesOnExec) << fd;
    // After slot 0 is released, at least one connection is still open, and the flag must also hold
    // for any connection opened again.
    EXPECT_EQ(lib->cti_Release(0), 0);
    connections = ExchangeConnections(sim->port());
    EXPECT_GE(connections.size(), 1u);
    for (const auto& [fd, closesOnExec] : connections)
        EXPECT_TRUE(closesOnExec) << fd;
}

// There are ten slots, numbered 0 to 9. An eleventh registration gives -10. Releasing slot 4 makes
// it the only free slot, so the next registration gets 4.
TEST_F(CtiCallTest, TenRegistrationsAndNoEleventh)
{
    ASSERT_EQ(lib->cti_Init(), 1);
    for (int i = 0; i < 10; ++i)
        ASSERT_EQ(Register(DefaultIcaConfig(StatusCallback)), i);
    EXPECT_EQ(Register(DefaultIcaConfig(StatusCallback)), -10);
    EXPECT_EQ(sim->Command("waitapps 10 5000"), "OK");
    EXPECT_EQ(lib->cti_Release(4), 0);
    EXPECT_EQ(Register(DefaultIcaConfig(StatusCallback)), 4);
    EXPECT_EQ(lib->cti_Exit(), 0);
}

// With Listen 0 the exchange counts the registration but no listener. After that the test checks
// the exports that need a call, an outgoing call, and switching listening on through
// cti_IcaSetConfig.
TEST_F(CtiCallTest, ListenFollowsTheConfiguration)
{
    ASSERT_EQ(lib->cti_Init(), 1);
    IcaConfig ica = DefaultIcaConfig(StatusCallback);
    ica.Listen = 0;
    std::snprintf(ica.CalledPartyNumber, sizeof ica.CalledPartyNumber, "0401");
    int id = Register(ica);
    ASSERT_EQ(id, 0);
    // This sets what the simulator does with outgoing calls to any number: answer, with the
    // argument 0, before the Connect below dials 0401.
    ASSERT_EQ(sim->Command("outgoing * answer 0"), "OK");
    EXPECT_NE(sim->Command("status").find("registrations=1 listening=0"), std::string::npos);
    // An incoming call fails with ERR because no registration listens.
    EXPECT_EQ(sim->Command("call 0301234 5551").rfind("ERR", 0), 0u); // nobody listens
    // Without a connected call the sound and file exports refuse.
    EXPECT_EQ(lib->cti_SndInStart(id), -5);
    EXPECT_EQ(lib->cti_SndOutStart(id), -6);
    EXPECT_EQ(lib->cti_SndInFileStart(id, "x.wav", 3), -3);
    EXPECT_EQ(lib->cti_SndInFileStart(id, nullptr, 3), -3);
    EXPECT_EQ(lib->cti_SndOutFileStart(id, "x.wav"), -3);
    EXPECT_EQ(lib->cti_Connect(id), 0); // the exchange's default far end answers
    // A second Connect while the call exists gives -2.
    EXPECT_EQ(lib->cti_Connect(id), -2);
    ASSERT_GE(rec->WaitState(id, "Connected"), 0);
    EXPECT_EQ(lib->cti_Disconnect(id), 0);
    ASSERT_GE(rec->WaitState(id, "Disconnected"), 0);
    // Listening is switched on by handing a whole configuration back. waitapps confirms the
    // exchange saw the change, and GetConfig returns the same mask and status function.
    ica.Listen = 1;
    EXPECT_EQ(lib->cti_IcaSetConfig(id, &ica), 0);
    EXPECT_EQ(sim->Command("waitapps 1 5000"), "OK");
    IcaConfig back;
    EXPECT_EQ(lib->cti_IcaGetConfig(id, &back), 0);
    EXPECT_EQ(back.Listen, 1);
    EXPECT_EQ(back.CipMask, 65552);
    EXPECT_EQ(back.StatusCallback, &StatusCallback);
}

// An offered call, alerted by the callback, answered, then cleared by the caller.
TEST_F(CtiCallTest, IncomingCallAlertedAnsweredAndClearedByCaller)
{
    ASSERT_EQ(lib->cti_Init(), 1);
    std::filesystem::remove(Trace());
    int id = Register(DefaultIcaConfig(StatusCallback, dir + "/Ctilog.txt", 1));
    ASSERT_EQ(id, 0);
    // onRecord runs for each record on the thread that delivers it, so the alert is set while the
    // offer is still pending.
    rec->onRecord = [&](const CtiStatus& r) {
        if (r.Type == 0 && std::strcmp(r.ConnectionState, "D_ConnectPending") == 0)
            lib->cti_IcaSetAlert(r.ConnectionId, 1);
    };
    EXPECT_EQ(sim->Command("waitapps 1 5000"), "OK");
    std::string call = sim->Command("call 0301234567 5551");
    ASSERT_EQ(call.rfind("OK ", 0), 0u) << call;
    std::string cid = call.substr(3);
    EXPECT_EQ(sim->Command("wait " + cid + " alerting 5000").rfind("OK", 0), 0u);

    auto records = rec->Copy();
    ASSERT_GE(records.size(), 1u);
    const CtiStatus& offered = records[0];
    EXPECT_EQ(offered.Type, 0);
    EXPECT_STREQ(offered.ConnectionState, "D_ConnectPending");
    // Orgination 1 marks an incoming call; the outgoing tests expect 2.
    EXPECT_EQ(offered.Orgination, 1);
    EXPECT_STREQ(offered.CalledPartyNumber, "5551");
    EXPECT_STREQ(offered.CallingPartyNumber, "0301234567");
    // The plan and screening bytes reappear in the trace as "<81>" before the called number and
    // "<01 80>" before the calling number.
    EXPECT_EQ(offered.CalledNumPlanId, 0x81);
    EXPECT_EQ(offered.CallingNumPlanId, 0x01);
    EXPECT_EQ(offered.NumScreening, 0x80);
    EXPECT_EQ(offered.ConnectionId, id);
    EXPECT_EQ(offered.Controller, 1);

    // AnswerCall reports its refusals with positive codes: 100 for a PLCI it does not know, which
    // here is the offered one plus 0x100, and 111 for a call it has already answered.
    EXPECT_EQ(lib->cti_AnswerCall(id, offered.Plci + 0x100), 100); // unknown PLCI
    EXPECT_EQ(lib->cti_AnswerCall(id, offered.Plci), 0);
    EXPECT_EQ(lib->cti_AnswerCall(id, offered.Plci), 111); // answered already
    ASSERT_GE(rec->WaitState(id, "Connected"), 0);
    EXPECT_EQ(sim->Command("wait " + cid + " b3 5000").rfind("OK", 0), 0u);
    // Received blocks keep being answered while the call is up.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(sim->Command("hangup " + cid), "OK");
    int gone = rec->WaitState(id, "Disconnected");
    ASSERT_GE(gone, 0);
    // 0x3490 is the reason the trace spells "Normal call clearing".
    EXPECT_EQ(rec->Copy()[static_cast<std::size_t>(gone)].Reason, 0x3490);
    // When the caller clears, the states go from Connected back to D_Connected and then to
    // Disconnected, without the B_DisconnectPending and D_DisconnectPending states that a local
    // clearing shows.
    EXPECT_EQ(rec->States(id),
              (std::vector<std::string>{"D_ConnectPending", "D_Connected", "B_ConnectPending", "Connected",
                                        "D_Connected", "Disconnected"}));
    std::string info = sim->Command("info " + cid);
    EXPECT_NE(info.find("state=cleared"), std::string::npos);
    lib->cti_Exit();
    std::string t = ReadFile(Trace());
    EXPECT_NE(t.find("\nCONNECT_IND                ID="), std::string::npos);
    EXPECT_NE(t.find("  CalledPartyNumber               = <81>5551\n"), std::string::npos) << t;
    EXPECT_NE(t.find("  CallingPartyNumber              = <01 80>0301234567\n"), std::string::npos);
    EXPECT_NE(t.find("\nALERT_REQ                  ID="), std::string::npos);
    EXPECT_NE(t.find("  Data                            = \n"), std::string::npos);
    EXPECT_NE(t.find("\nDATA_B3_RESP               ID="), std::string::npos);
    EXPECT_NE(t.find("Reason 0x3490: Normal call clearing\n"), std::string::npos);
}

// The default configuration does not alert, so the offer is left unanswered. It ends with reason
// 0x3492 after just two states.
TEST_F(CtiCallTest, OfferedCallIgnoredWhileAlertIsZero)
{
    ASSERT_EQ(lib->cti_Init(), 1);
    int id = Register(DefaultIcaConfig(StatusCallback));
    ASSERT_EQ(id, 0);
    EXPECT_EQ(sim->Command("waitapps 1 5000"), "OK");
    std::string call = sim->Command("call 0301234 5551");
    ASSERT_EQ(call.rfind("OK ", 0), 0u);
    int gone = rec->WaitState(id, "Disconnected");
    ASSERT_GE(gone, 0);
    EXPECT_EQ(rec->Copy()[static_cast<std::size_t>(gone)].Reason, 0x3492);
    EXPECT_EQ(rec->States(id), (std::vector<std::string>{"D_ConnectPending", "Disconnected"}));
}

// The caller's thread may hand over a whole configuration (its Alert 0) right
// after the status function allowed the offer: the offer still rings.
TEST_F(CtiCallTest, ConfigurationHandedOverDuringAnOfferKeepsItsAlert)
{
    ASSERT_EQ(lib->cti_Init(), 1);
    IcaConfig ica = DefaultIcaConfig(StatusCallback);
    int id = Register(ica);
    ASSERT_EQ(id, 0);
    // Inside the callback the alert is set and then a copy of the configuration with Alert 0 is
    // handed over. The call must still reach alerting, so the alert set by cti_IcaSetAlert
    // survives the configuration handed over after it.
    rec->onRecord = [&](const CtiStatus& r) {
        if (r.Type == 0 && std::strcmp(r.ConnectionState, "D_ConnectPending") == 0) {
            lib->cti_IcaSetAlert(r.ConnectionId, 1);
            IcaConfig again = ica;
            again.Alert = 0;
            lib->cti_IcaSetConfig(r.ConnectionId, &again);
        }
    };
    EXPECT_EQ(sim->Command("waitapps 1 5000"), "OK");
    std::string call = sim->Command("call 0301234 5551");
    ASSERT_EQ(call.rfind("OK ", 0), 0u) << call;
    std::string cid = call.substr(3);
    EXPECT_EQ(sim->Command("wait " + cid + " alerting 5000").rfind("OK", 0), 0u);
    EXPECT_EQ(sim->Command("hangup " + cid), "OK");
    ASSERT_GE(rec->WaitState(id, "Disconnected"), 0);
}

// While the debug flag is 0, a whole offered call, which ends cleared because it is not alerted,
// produces no records at all. Once the flag is 1 again, the next call is reported on slot 0.
TEST_F(CtiCallTest, NoRecordsWhileCallbacksAreSwitchedOff)
{
    ASSERT_EQ(lib->cti_Init(), 1);
    ASSERT_EQ(Register(DefaultIcaConfig(StatusCallback)), 0);
    EXPECT_EQ(sim->Command("waitapps 1 5000"), "OK");
    lib->cti_SetDebugFlag(0);
    std::string cid = sim->Command("call 0301234 5551").substr(3);
    EXPECT_EQ(sim->Command("wait " + cid + " cleared 5000").rfind("OK", 0), 0u);
    EXPECT_TRUE(rec->Copy().empty());
    lib->cti_SetDebugFlag(1);
    cid = sim->Command("call 0301234 5551").substr(3);
    EXPECT_GE(rec->WaitState(0, "Disconnected"), 0);
}

// One failing outgoing call: name is the test's suffix, mode is passed to the simulator's outgoing
// command, and reason is the clearing reason expected in the last record.
struct OutgoingCase {
    const char* name;
    const char* mode;
    int reason;
};

class CtiOutgoingFailure : public CtiCallTest, public ::testing::WithParamInterface<OutgoingCase> { };

TEST_P(CtiOutgoingFailure, EndsWithTheExchangesReason)
{
    ASSERT_EQ(lib->cti_Init(), 1);
    int id = Register(DefaultIcaConfig(StatusCallback));
    ASSERT_EQ(id, 0);
    std::string number = std::string("0891") + GetParam().name;
    // The behaviour is set only for 089111, the number the configuration below dials.
    ASSERT_EQ(sim->Command("outgoing 089111 " + std::string(GetParam().mode)), "OK");
    IcaConfig ica = DefaultIcaConfig(StatusCallback);
    std::snprintf(ica.CalledPartyNumber, sizeof ica.CalledPartyNumber, "089111");
    ASSERT_EQ(lib->cti_IcaSetConfig(id, &ica), 0);
    // Connect returns 0 even though the call fails; the failure arrives later as a Disconnected
    // record.
    EXPECT_EQ(lib->cti_Connect(id), 0);
    int gone = rec->WaitState(id, "Disconnected");
    ASSERT_GE(gone, 0);
    auto r = rec->Copy();
    EXPECT_EQ(r[static_cast<std::size_t>(gone)].Reason, GetParam().reason);
    EXPECT_EQ(r[static_cast<std::size_t>(gone)].Orgination, 2);
    EXPECT_STREQ(r[static_cast<std::size_t>(gone)].CalledPartyNumber, "089111");
    EXPECT_EQ(rec->States(id), (std::vector<std::string>{"D_ConnectPending", "Disconnected"}));
    // The slot is free again.
    ASSERT_EQ(sim->Command("outgoing 089111 answer 0"), "OK");
    EXPECT_EQ(lib->cti_Connect(id), 0);
    EXPECT_GE(rec->WaitState(id, "Connected"), 0);
}

// Busy expects 0x3491 and reject expects 0x3495. The lambda turns each case's name into the test's
// suffix, for example ".../Busy".
INSTANTIATE_TEST_SUITE_P(Cases, CtiOutgoingFailure,
                         ::testing::Values(OutgoingCase{"Busy", "busy", 0x3491},
                                           OutgoingCase{"Rejected", "reject", 0x3495}),
                         [](const auto& param) { return std::string(param.param.name); });

TEST_F(CtiCallTest, OutgoingCallConnectedAndClearedHere)
{
    ASSERT_EQ(lib->cti_Init(), 1);
    IcaConfig ica = DefaultIcaConfig(StatusCallback);
    std::snprintf(ica.CalledPartyNumber, sizeof ica.CalledPartyNumber, "0401234");
    std::snprintf(ica.CallingPartyNumber, sizeof ica.CallingPartyNumber, "5551");
    int id = Register(ica);
    ASSERT_EQ(id, 0);
    // All outgoing calls are answered, with the argument 50.
    ASSERT_EQ(sim->Command("outgoing * answer 50"), "OK");
    EXPECT_EQ(lib->cti_Connect(id), 0);
    EXPECT_EQ(lib->cti_Connect(id), -2); // a call exists
    ASSERT_GE(rec->WaitState(id, "Connected"), 0);
    std::string cid = LastCall();
    std::string info = sim->Command("wait " + cid + " b3 5000");
    // The simulator's record of the call shows the calling number, the called number and cip=4,
    // all taken from the configuration.
    EXPECT_NE(info.find("from=5551 to=0401234 cip=4"), std::string::npos) << info;
    EXPECT_EQ(lib->cti_Disconnect(id), 0);
    ASSERT_GE(rec->WaitState(id, "Disconnected"), 0);
    // Clearing from this side adds B_DisconnectPending and D_DisconnectPending, compared with the
    // far-end clearings in other tests.
    EXPECT_EQ(rec->States(id),
              (std::vector<std::string>{"D_ConnectPending", "D_Connected", "B_ConnectPending", "Connected",
                                        "B_DisconnectPending", "D_Connected", "D_DisconnectPending", "Disconnected"}));
    for (auto& r : rec->Copy())
        EXPECT_EQ(r.Orgination, 2);
    EXPECT_NE(sim->Command("info " + cid).find("state=cleared"), std::string::npos);
}

// A number of 20 digits reaches the exchange whole, and the call's records
// carry all 20 (filling their field, without a zero behind them).
TEST_F(CtiCallTest, TwentyDigitsAreDialledAndReportedWhole)
{
    ASSERT_EQ(lib->cti_Init(), 1);
    const std::string number = "12345678901234567890";
    IcaConfig ica = DefaultIcaConfig(StatusCallback);
    // For the 20 digits to survive snprintf, the configuration's field must hold at least 21
    // bytes.
    std::snprintf(ica.CalledPartyNumber, sizeof ica.CalledPartyNumber, "%s", number.c_str());
    int id = Register(ica);
    ASSERT_EQ(id, 0);
    ASSERT_EQ(sim->Command("outgoing * answer 0"), "OK");
    EXPECT_EQ(lib->cti_Connect(id), 0);
    ASSERT_GE(rec->WaitState(id, "Connected"), 0);
    const std::string info = sim->Command("info " + LastCall());
    EXPECT_NE(info.find(" to=" + number + " "), std::string::npos) << info;
    for (auto& r : rec->Copy())
        if (r.Type == CTI_STATUS_CONNECTION) {
            // The comparison uses the whole field, sizeof bytes, so it passes only if the record's
            // field is exactly 20 bytes long and is filled with the digits, with no zero inside.
            EXPECT_EQ(std::string(r.CalledPartyNumber, sizeof r.CalledPartyNumber), number) << r.ConnectionState;
        }
    EXPECT_EQ(lib->cti_Disconnect(id), 0);
    ASSERT_GE(rec->WaitState(id, "Disconnected"), 0);
}

// A placed call cleared by the far end passes through the same states as an incoming call cleared
// by the caller.
TEST_F(CtiCallTest, OutgoingCallClearedByTheFarEnd)
{
    ASSERT_EQ(lib->cti_Init(), 1);
    IcaConfig ica = DefaultIcaConfig(StatusCallback);
    std::snprintf(ica.CalledPartyNumber, sizeof ica.CalledPartyNumber, "0401234");
    int id = Register(ica);
    ASSERT_EQ(sim->Command("outgoing * answer 0"), "OK");
    EXPECT_EQ(lib->cti_Connect(id), 0);
    ASSERT_GE(rec->WaitState(id, "Connected"), 0);
    std::string cid = LastCall();
    EXPECT_EQ(sim->Command("wait " + cid + " b3 5000").rfind("OK", 0), 0u);
    EXPECT_EQ(sim->Command("hangup " + cid), "OK");
    ASSERT_GE(rec->WaitState(id, "Disconnected"), 0);
    EXPECT_EQ(rec->States(id),
              (std::vector<std::string>{"D_ConnectPending", "D_Connected", "B_ConnectPending", "Connected",
                                        "D_Connected", "Disconnected"}));
}

// Clearing a call whose CONNECT_CONF has not arrived yet still clears it at
// the exchange instead of forgetting it.
TEST_F(CtiCallTest, DisconnectWhileThePlacedCallAwaitsItsConfirmation)
{
    ASSERT_EQ(lib->cti_Init(), 1);
    IcaConfig ica = DefaultIcaConfig(StatusCallback);
    std::snprintf(ica.CalledPartyNumber, sizeof ica.CalledPartyNumber, "0401234");
    int id = Register(ica);
    // The far end never answers, and the simulator delays its CONNECT_CONF by the argument 300.
    // This way Disconnect is called while the confirmation is still outstanding.
    ASSERT_EQ(sim->Command("outgoing * noanswer"), "OK");
    ASSERT_EQ(sim->Command("delayconf 300"), "OK");
    EXPECT_EQ(lib->cti_Connect(id), 0);
    EXPECT_EQ(lib->cti_Disconnect(id), 0);
    ASSERT_GE(rec->WaitState(id, "Disconnected"), 0);
    // The call goes straight from D_ConnectPending to D_DisconnectPending, and the simulator must
    // still report it cleared.
    EXPECT_EQ(rec->States(id), (std::vector<std::string>{"D_ConnectPending", "D_DisconnectPending", "Disconnected"}));
    EXPECT_NE(sim->Command("info " + LastCall()).find("state=cleared"), std::string::npos);
}

TEST_F(CtiCallTest, RefusedConnectRequestReportsAndFreesTheSlot)
{
    ASSERT_EQ(lib->cti_Init(), 1);
    IcaConfig ica = DefaultIcaConfig(StatusCallback);
    std::snprintf(ica.CalledPartyNumber, sizeof ica.CalledPartyNumber, "0401234");
    int id = Register(ica);
    // The exchange refuses the next connect request with 0x2002. Connect still returns 0, and the
    // refusal arrives as a Disconnected record whose Reason is 0, not the refusal's code.
    ASSERT_EQ(sim->Command("failconnect 0x2002"), "OK");
    EXPECT_EQ(lib->cti_Connect(id), 0);
    int gone = rec->WaitState(id, "Disconnected");
    ASSERT_GE(gone, 0);
    EXPECT_EQ(rec->Copy()[static_cast<std::size_t>(gone)].Reason, 0);
    EXPECT_EQ(rec->States(id), (std::vector<std::string>{"D_ConnectPending", "Disconnected"}));
    ASSERT_EQ(sim->Command("outgoing * answer 0"), "OK");
    // A second Connect on the same id reaches Connected, which shows the refused call released
    // slot 0.
    EXPECT_EQ(lib->cti_Connect(id), 0); // slot 0 is free again
    EXPECT_GE(rec->WaitState(id, "Connected"), 0);
}

// One status function for the whole library: the one registered last.
Recorder* g_other = nullptr;
// This second status function ignores the type and only records into g_other when it is set, so
// the test can tell which function the library calls.
int32_t OtherCallback(CtiStatus* r, int32_t)
{
    if (g_other)
        g_other->Add(*r);
    return 0;
}

TEST_F(CtiCallTest, RecordsGoToTheCallbackRegisteredLast)
{
    std::filesystem::remove(dir + "/first.txt");
    std::filesystem::remove(dir + "/second.txt");
    Recorder other;
    g_other = &other;
    ASSERT_EQ(lib->cti_Init(), 1);
    int a = Register(DefaultIcaConfig(StatusCallback, dir + "/first.txt", 1));
    IcaConfig second = DefaultIcaConfig(OtherCallback, dir + "/second.txt", 1);
    // Only the first registration listens, so the exchange counts one application and the offered
    // call belongs to slot a. Yet it is reported to OtherCallback, the function registered last,
    // and rec stays empty.
    second.Listen = 0;
    int b = Register(second);
    ASSERT_EQ(a, 0);
    ASSERT_EQ(b, 1);
    EXPECT_EQ(sim->Command("waitapps 1 5000"), "OK");
    std::string cid = sim->Command("call 0301 5551").substr(3);
    ASSERT_GE(other.WaitState(a, "Disconnected"), 0);
    EXPECT_TRUE(rec->Copy().empty());
    lib->cti_Exit();
    g_other = nullptr;
    // The trace is the library's one: the registration built last chose the file.
    EXPECT_NE(ReadFile(dir + "/second.txt").find("CONNECT_IND"), std::string::npos);
    EXPECT_EQ(ReadFile(dir + "/first.txt").find("CONNECT_IND"), std::string::npos);
}

TEST_F(CtiCallTest, TwoRegistrationsCallEachOther)
{
    ASSERT_EQ(lib->cti_Init(), 1);
    IcaConfig caller = DefaultIcaConfig(StatusCallback);
    // Registration a only dials 5552 and does not listen, so the call it places is offered to b,
    // which listens with the default configuration.
    caller.Listen = 0;
    std::snprintf(caller.CalledPartyNumber, sizeof caller.CalledPartyNumber, "5552");
    std::snprintf(caller.CallingPartyNumber, sizeof caller.CallingPartyNumber, "5551");
    int a = Register(caller);
    int b = Register(DefaultIcaConfig(StatusCallback));
    ASSERT_EQ(a, 0);
    ASSERT_EQ(b, 1);
    // The PLCI is written on the callback thread and read on the test thread, so it is kept in an
    // atomic.
    std::atomic<int> plci{0};
    rec->onRecord = [&](const CtiStatus& r) {
        if (r.Type == 0 && r.ConnectionId == b && std::strcmp(r.ConnectionState, "D_ConnectPending") == 0) {
            lib->cti_IcaSetAlert(b, 1);
            plci = r.Plci;
        }
    };
    EXPECT_EQ(sim->Command("waitapps 1 5000"), "OK");
    EXPECT_EQ(lib->cti_Connect(a), 0);
    ASSERT_GE(rec->WaitState(b, "D_ConnectPending"), 0);
    std::string cid = LastCall();
    EXPECT_EQ(sim->Command("wait " + cid + " alerting 5000").rfind("OK", 0), 0u);
    // The answer comes from the test thread after alerting, using the PLCI stored from b's offer.
    EXPECT_EQ(lib->cti_AnswerCall(b, plci), 0);
    ASSERT_GE(rec->WaitState(a, "Connected"), 0);
    ASSERT_GE(rec->WaitState(b, "Connected"), 0);
    auto records = rec->Copy();
    for (auto& r : records)
        if (r.ConnectionId == b && std::strcmp(r.ConnectionState, "D_ConnectPending") == 0) {
            EXPECT_STREQ(r.CalledPartyNumber, "5552");
            EXPECT_STREQ(r.CallingPartyNumber, "5551");
        }
    EXPECT_EQ(lib->cti_Disconnect(a), 0);
    ASSERT_GE(rec->WaitState(a, "Disconnected"), 0);
    ASSERT_GE(rec->WaitState(b, "Disconnected"), 0);
    // b, the answering side, sees the far-end clearing sequence when a disconnects.
    EXPECT_EQ(rec->States(b),
              (std::vector<std::string>{"D_ConnectPending", "D_Connected", "B_ConnectPending", "Connected",
                                        "D_Connected", "Disconnected"}));
}

TEST_F(CtiCallTest, SecondCallWhileConnectedIsIgnoredWithoutRecord)
{
    ASSERT_EQ(lib->cti_Init(), 1);
    int id = Register(DefaultIcaConfig(StatusCallback));
    // Here the callback answers the offer right away, so the first call connects without any step
    // from the test thread.
    rec->onRecord = [&](const CtiStatus& r) {
        if (r.Type == 0 && std::strcmp(r.ConnectionState, "D_ConnectPending") == 0)
            lib->cti_AnswerCall(id, r.Plci);
    };
    EXPECT_EQ(sim->Command("waitapps 1 5000"), "OK");
    std::string first = sim->Command("call 0301 5551").substr(3);
    ASSERT_GE(rec->WaitState(id, "Connected"), 0);
    std::size_t before = rec->Copy().size();
    std::string second = sim->Command("call 0302 5551").substr(3);
    std::string w = sim->Command("wait " + second + " cleared 5000");
    // The second call is refused at the exchange with 0x3492, and the record count must not
    // change, so the library reports nothing about it.
    EXPECT_NE(w.find("reason=0x3492"), std::string::npos) << w;
    EXPECT_EQ(rec->Copy().size(), before);
    // A block without data is answered too (libcapi20 would run dry otherwise).
    EXPECT_EQ(sim->Command("zerodata " + first), "OK 1");
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(sim->Command("hangup " + first), "OK");
    EXPECT_GE(rec->WaitState(id, "Disconnected"), 0);
}

// Indications the library does not handle, and ones whose parameters run past
// their end, are traced and still answered.
TEST_F(CtiCallTest, UnknownAndMalformedIndicationsAreAnswered)
{
    ASSERT_EQ(lib->cti_Init(), 1);
    std::filesystem::remove(Trace());
    int id = Register(DefaultIcaConfig(StatusCallback, dir + "/Ctilog.txt", 1));
    rec->onRecord = [&](const CtiStatus& r) {
        if (r.Type == 0 && std::strcmp(r.ConnectionState, "D_ConnectPending") == 0)
            lib->cti_AnswerCall(id, r.Plci);
    };
    EXPECT_EQ(sim->Command("waitapps 1 5000"), "OK");
    std::string cid = sim->Command("call 0301 5551").substr(3);
    ASSERT_GE(rec->WaitState(id, "Connected"), 0);
    // Each rawind sends the given bytes on the call; the remarks name the indication each one is.
    // The last two are cut short or overrun their own length.
    EXPECT_EQ(sim->Command("rawind " + cid + " 80 01 00 00"), "OK");       // FACILITY_IND
    EXPECT_EQ(sim->Command("rawind " + cid + " 87 00"), "OK");             // RESET_B3_IND
    EXPECT_EQ(sim->Command("rawind " + cid + " ff 01 00 00 00"), "OK");    // MANUFACTURER_IND, cut short
    EXPECT_EQ(sim->Command("rawind " + cid + " 08 18 00 c8 41 42"), "OK"); // INFO_IND, element past the end
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    // After the pause, no violation may have been counted, so every one of these indications was
    // answered.
    EXPECT_EQ(sim->Command("violations"), "OK 0");
    EXPECT_EQ(sim->Command("hangup " + cid), "OK");
    ASSERT_GE(rec->WaitState(id, "Disconnected"), 0);
    lib->cti_Exit();
    std::string t = ReadFile(Trace());
    // The trace must show the library's report of an unhandled indication, the response to each
    // indication, and the error for the malformed ones.
    EXPECT_NE(t.find("Error: Indication not handled in function IcaHandler::HandleIndication"), std::string::npos);
    EXPECT_NE(t.find("\nFACILITY_RESP              ID="), std::string::npos);
    EXPECT_NE(t.find("\nRESET_B3_RESP              ID="), std::string::npos);
    EXPECT_NE(t.find("Error: malformed message"), std::string::npos);
    EXPECT_NE(t.find("\nINFO_RESP                  ID="), std::string::npos);
}

// Messages whose length field claims more than the exchange sent are read only
// within the buffer libcapi20 received them into: 2048 bytes at a block size
// of 256. libcapi20 keeps 10 such buffers for this registration and hands them
// out in turn, so probes that outnumber them land in every one, also in the
// last, beyond which its allocation ends.
TEST_F(CtiCallTest, MessagesClaimingMoreThanTheyCarryStayInTheReceiveBuffer)
{
    ASSERT_EQ(lib->cti_Init(), 1);
    std::filesystem::remove(Trace());
    int id = Register(DefaultIcaConfig(StatusCallback, dir + "/Ctilog.txt", 1));
    rec->onRecord = [&](const CtiStatus& r) {
        if (r.Type == 0 && std::strcmp(r.ConnectionState, "D_ConnectPending") == 0)
            lib->cti_IcaSetAlert(r.ConnectionId, 1);
    };
    EXPECT_EQ(sim->Command("waitapps 1 5000"), "OK");
    std::string cid = sim->Command("call 0301 5551").substr(3);
    ASSERT_EQ(sim->Command("wait " + cid + " alerting 5000").rfind("OK", 0), 0u);
    // repeat builds n copies of a hex byte, each preceded by a space, to append to a simulator
    // command.
    auto repeat = [](const std::string& hex, int n) {
        std::string s;
        for (int i = 0; i < n; ++i)
            s += " " + hex;
        return s;
    };
    // Eleven probes of each kind are one more than the ten receive buffers, so the probes also
    // land in the last buffer.
    const int kProbes = 11;
    // Every receive buffer first holds an INFO_IND of 103 bytes whose bytes 12
    // to 16 spell "QZXJW"; the trace never prints them side by side.
    for (int i = 0; i < 2 * kProbes; ++i)
        ASSERT_EQ(sim->Command("rawind " + cid + " 08 51 5a 58 4a 57" + repeat("00", 86)), "OK");
    // INFO_IND of 17 bytes claiming 4000, its element claiming the rest: the
    // element may hold only what is left of the buffer, 2031 bytes (there the
    // filler's zeros), never the next buffer's marker.
    for (int i = 0; i < kProbes; ++i)
        ASSERT_EQ(sim->Command("longind " + cid + " 08 4000 00 00 ff 8f 0f"), "OK");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(sim->Command("violations"), "OK 0");

    // With the call up: CONNECT_IND whose called number fills the buffer to
    // its last byte (the decoder would walk on to the parameters behind it),
    // and DATA_B3_IND claiming 2000 bytes, behind which libcapi20 places the
    // block: only its first 48 bytes lie in the buffer.
    std::size_t before = rec->Copy().size();
    // The PLCI of the offer that was alerted above is taken from the last D_ConnectPending record.
    int offered = -1;
    for (auto& r : rec->Copy())
        if (r.Type == 0 && std::strcmp(r.ConnectionState, "D_ConnectPending") == 0)
            offered = r.Plci;
    ASSERT_EQ(lib->cti_AnswerCall(id, offered), 0);
    // WaitState searches only from index before onward, so it waits for a Connected state reported
    // after the answer.
    ASSERT_GE(rec->WaitState(id, "Connected", before), 0);
    ASSERT_EQ(sim->Command("wait " + cid + " b3 5000").rfind("OK", 0), 0u);
    before = rec->Copy().size();
    // These are the CONNECT_IND probes, which claim 4000 bytes each like the INFO_IND ones; after
    // them come the DATA_B3_IND probes, which claim 2000.
    for (int i = 0; i < kProbes; ++i)
        ASSERT_EQ(sim->Command("longind " + cid + " 02 4000 10 00 ff ef 07"), "OK");
    for (int i = 0; i < kProbes; ++i)
        ASSERT_EQ(sim->Command("longind " + cid + " 86 2000" + repeat("00", 4) + " 00 01" + repeat("00", 12)), "OK");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(sim->Command("violations"), "OK 0");
    // The second call was turned away, unreported, while this one is up.
    for (std::size_t i = before; i < rec->Copy().size(); ++i)
        EXPECT_NE(std::string(rec->Copy()[i].ConnectionState), "D_ConnectPending");
    EXPECT_EQ(sim->Command("hangup " + cid), "OK");
    ASSERT_GE(rec->WaitState(id, "Disconnected"), 0);
    lib->cti_Exit();

    std::string t = ReadFile(Trace());
    // The marker appearing anywhere in the trace would mean a probe was read into the next buffer.
    EXPECT_EQ(t.find("QZXJW"), std::string::npos) << "a probe was read into the next receive buffer";
    // The expected run is "<" followed by 2031 zero bytes and ">". A longer or shorter element
    // would not match this exact string.
    std::string zeros = "<00" + repeat("00", 2030) + ">\n";
    int cut = 0;
    // Each run found is counted only when the line it stands on begins with "  InfoElement ",
    // found by searching back to the newline before it.
    for (std::size_t at = t.find(zeros); at != std::string::npos; at = t.find(zeros, at + 1))
        if (t.compare(t.rfind('\n', at) + 1, 14, "  InfoElement ") == 0)
            ++cut;
    EXPECT_EQ(cut, kProbes) << "each INFO_IND probe's element ends with its receive buffer";
    int claimed = 0;
    for (std::size_t at = t.find("LEN=4000"); at != std::string::npos; at = t.find("LEN=4000", at + 1))
        ++claimed;
    // LEN=4000 appears once for each INFO_IND probe and once for each CONNECT_IND probe, 11 + 11 =
    // 22. The DATA_B3_IND probes claim 2000 and are not counted.
    EXPECT_EQ(claimed, 2 * kProbes);
}

// Releasing with a call up clears the call at the exchange and does not hang.
TEST_F(CtiCallTest, ReleaseClearsACallThatIsUp)
{
    // The callback answers the offer, so the call is up when Release is called.
    ASSERT_EQ(lib->cti_Init(), 1);
    int id = Register(DefaultIcaConfig(StatusCallback));
    rec->onRecord = [&](const CtiStatus& r) {
        if (r.Type == 0 && std::strcmp(r.ConnectionState, "D_ConnectPending") == 0)
            lib->cti_AnswerCall(id, r.Plci);
    };
    EXPECT_EQ(sim->Command("waitapps 1 5000"), "OK");
    std::string cid = sim->Command("call 0301 5551").substr(3);
    ASSERT_GE(rec->WaitState(id, "Connected"), 0);
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(lib->cti_Release(id), 0);
    // Release must return within five seconds, and the exchange must then report the call cleared,
    // with Disconnected as the last recorded state.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    EXPECT_NE(sim->Command("wait " + cid + " cleared 5000").find("state=cleared"), std::string::npos);
    EXPECT_EQ(rec->States(id).back(), "Disconnected");
}

} // namespace
