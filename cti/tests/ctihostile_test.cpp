// The library against a broken or hostile exchange: frames and answers larger
// than libcapi20's remote module can take never reach the module. The real
// cti.so through the real libcapi20, pointed at a hostile peer that relays to
// the exchange simulator.
#include <gtest/gtest.h>

#include "hostileexchange.h"
#include "simenvironment.h"

using namespace ctitest;

namespace {

constexpr int32_t kRegistrationFailed = -34;

HostileExchange* g_peer = nullptr;

// The simulator and cti.so for the whole process, with libcapi20 pointed at
// the hostile peer in front of the simulator.
class HostileEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        SimEnvironment::host.Start("ctihostile", [](const std::string& dir) {
            g_peer = new HostileExchange;
            ASSERT_TRUE(g_peer->Start(SimEnvironment::host.sim->port()));
            std::ofstream(dir + "/.capi20rc") << "REMOTE rcapi 127.0.0.1 " << g_peer->port() << "\n";
        });
    }
    void TearDown() override
    {
        delete g_peer;
        g_peer = nullptr;
        SimEnvironment::host.Stop();
    }
};

[[maybe_unused]] ::testing::Environment* const g_env = ::testing::AddGlobalTestEnvironment(new HostileEnvironment);

class CtiHostileTest : public ::testing::Test {
protected:
    SimProcess*& sim = SimEnvironment::host.sim;
    CtiLib*& lib = SimEnvironment::host.lib;

    void SetUp() override
    {
        ASSERT_NE(g_peer, nullptr);
        ASSERT_NO_FATAL_FAILURE(StartRecording(lib, rec));
        ASSERT_EQ(lib->cti_Init(), 1);
    }
    void TearDown() override
    {
        lib->cti_Exit();
        g_rec = nullptr;
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        EXPECT_EQ(sim->Command("violations"), "OK 0");
    }

    int32_t Register()
    {
        IcaConfig ica = DefaultIcaConfig(RecordStatus);
        SndConfig snd = DefaultSndConfig();
        return lib->cti_Register(&ica, &snd);
    }

    // True once the simulator holds no registration.
    bool NoRegistrations()
    {
        for (int i = 0; i < 100; ++i) {
            if (sim->Command("status").find(" registrations=0 ") != std::string::npos)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }

    // True once registration `id` has reported that the exchange is lost
    // (within ms).
    bool ReportsLostExchange(int32_t id, int ms = 5000)
    {
        for (int i = 0; i < ms / 50; ++i) {
            for (const CtiStatus& r : rec->Copy())
                if (r.Type == CTI_STATUS_ERROR && r.ConnectionId == id &&
                    std::strncmp(r.ErrMsg, CTI_ERRMSG_EXCHANGE_LOST, sizeof r.ErrMsg) == 0)
                    return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }

    // Registration `id` takes a call the simulator offers.
    bool TakesACall(int32_t id)
    {
        std::size_t from = rec->Copy().size();
        if (sim->Command("call 0301234 5551").rfind("OK", 0) != 0)
            return false;
        const bool offered = rec->WaitState(id, CTI_STATE_NAME_1, from, 5000) >= 0;
        sim->Command("hangup last");
        return offered;
    }

    std::unique_ptr<Recorder> rec;
};

// A frame on the registration's connection that the remote module cannot take
// is a lost exchange: the process lives, the loss is reported, and the next
// registration through a sound exchange works.
TEST_F(CtiHostileTest, FrameTheModuleCannotTakeIsALostExchange)
{
    // A DATA_B3_IND shorter than its 64-bit form whose data length runs far
    // past the receive buffer the module moves it into.
    std::vector<uint8_t> shortData = HostileExchange::Frame(2 + 22, 0);
    shortData[2] = 22;        // the message's own length
    shortData[6] = 0x86;      // DATA_B3
    shortData[7] = 0x82;      // IND
    shortData[2 + 16] = 0x60; // data length 60000
    shortData[2 + 17] = 0xEA;

    const struct {
        const char* name;
        std::vector<uint8_t> frame;
    } cases[] = {
        {"60000-byte frame", HostileExchange::Frame(60000)},
        {"one byte over the module's buffer", HostileExchange::Frame(2 + 4096 + 1)},
        {"length below its own two bytes",
         [] {
             std::vector<uint8_t> f = HostileExchange::Frame(5000);
             f[0] = f[1] = 0;
             return f;
         }()},
        {"short DATA_B3_IND with a long block", shortData},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const int32_t id = Register();
        ASSERT_GE(id, 0);
        ASSERT_EQ(sim->Command("waitapps 1 5000"), "OK");
        ASSERT_EQ(g_peer->SendToRegistrations(c.frame), 1);
        EXPECT_TRUE(ReportsLostExchange(id));
        lib->cti_Release(id);
        ASSERT_TRUE(NoRegistrations());

        const int32_t again = Register();
        ASSERT_GE(again, 0);
        ASSERT_EQ(sim->Command("waitapps 1 5000"), "OK");
        EXPECT_TRUE(TakesACall(again));
        EXPECT_EQ(lib->cti_Release(again), 0);
        ASSERT_TRUE(NoRegistrations());
        rec = std::make_unique<Recorder>();
        g_rec = rec.get();
    }
}

// A sound frame whose head arrives in pieces is waited for, not taken for a
// broken exchange.
TEST_F(CtiHostileTest, FrameArrivingInPiecesIsTakenWhole)
{
    const int32_t id = Register();
    ASSERT_GE(id, 0);
    ASSERT_EQ(sim->Command("waitapps 1 5000"), "OK");
    g_peer->SplitNextFrame();
    EXPECT_TRUE(TakesACall(id));
    EXPECT_FALSE(ReportsLostExchange(id, 1000));
    EXPECT_EQ(lib->cti_Release(id), 0);
    ASSERT_TRUE(NoRegistrations());
}

// An answer to one of the module's own requests that is longer than the
// module takes is no answer: without the registration's own answer, the
// number of controllers or their profile the registration fails; the texts and numbers read at registration
// are only left empty. The next registration with sound answers works.
TEST_F(CtiHostileTest, OversizedAnswerToAQuestionIsNoAnswer)
{
    const struct {
        const char* name;
        uint8_t command;
        bool registers;
    } cases[] = {
        {"register", 0xF2, false}, {"profile", 0xE0, false},      {"manufacturer", 0xFA, true},
        {"version", 0xFC, true},   {"serial number", 0xFE, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        g_peer->SpoilNextAnswer(c.command, 3000);
        const int32_t id = Register();
        EXPECT_TRUE(g_peer->Spoiled());
        if (c.registers) {
            EXPECT_GE(id, 0);
        } else {
            EXPECT_EQ(id, kRegistrationFailed);
        }
        if (id >= 0) {
            EXPECT_EQ(lib->cti_Release(id), 0);
        }
        ASSERT_TRUE(NoRegistrations());

        const int32_t again = Register();
        ASSERT_GE(again, 0);
        uint8_t manufacturer[64] = {};
        EXPECT_GT(lib->cti_GetCapiManufacturer(again, 0, manufacturer), 0);
        EXPECT_STREQ(reinterpret_cast<const char*>(manufacturer), "Mirla ISDN exchange simulator");
        uint8_t profile[64] = {};
        EXPECT_EQ(lib->cti_GetCapiProfile(again, 1, profile), 1);
        EXPECT_EQ(profile[2], 2) << "B channels";
        EXPECT_EQ(lib->cti_Release(again), 0);
        ASSERT_TRUE(NoRegistrations());
    }
}

// CAPI addresses at most 127 controllers: an exchange claiming more fails the
// registration at once, before a single controller is asked about or listened
// on; 127 registers.
TEST_F(CtiHostileTest, ControllerCountBeyondWhatCapiAddressesFailsTheRegistration)
{
    const struct {
        uint16_t claimed;
        bool registers;
    } cases[] = {{128, false}, {65535, false}, {127, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.claimed);
        g_peer->ClaimControllers(c.claimed);
        const int before = g_peer->ProfileQuestions();
        const auto start = std::chrono::steady_clock::now();
        const int32_t id = Register();
        const auto took = std::chrono::steady_clock::now() - start;
        g_peer->ClaimControllers(0);
        if (!c.registers) {
            EXPECT_EQ(id, kRegistrationFailed);
            EXPECT_LT(took, std::chrono::seconds(5));
            EXPECT_EQ(g_peer->ProfileQuestions(), before);
            ASSERT_TRUE(NoRegistrations());
            continue;
        }
        ASSERT_GE(id, 0);
        EXPECT_EQ(g_peer->ProfileQuestions(), before + 127);
        ASSERT_EQ(sim->Command("waitapps 1 5000"), "OK");
        EXPECT_TRUE(TakesACall(id));
        EXPECT_EQ(lib->cti_Release(id), 0);
        ASSERT_TRUE(NoRegistrations());
    }
}

// An exchange that answers each question slowly (but each within its own
// limit) holds the registration no longer than its one limit for all of
// them: the registration is made, the controllers not asked about in time
// are left, and a call is still taken.
TEST_F(CtiHostileTest, SlowAnswersForManyControllersShareOneTimeLimit)
{
    g_peer->ClaimControllers(127);
    g_peer->DelayAnswers(300);
    const int before = g_peer->ProfileQuestions();
    const auto start = std::chrono::steady_clock::now();
    const int32_t id = Register();
    const auto took = std::chrono::steady_clock::now() - start;
    g_peer->DelayAnswers(0);
    g_peer->ClaimControllers(0);
    ASSERT_GE(id, 0);
    // 127 answers of 0.3 s would take 38 s.
    EXPECT_LT(took, std::chrono::seconds(15)); // the limit is 6 s, with room for a loaded machine
    EXPECT_LT(g_peer->ProfileQuestions() - before, 127);
    ASSERT_EQ(sim->Command("waitapps 1 5000"), "OK");
    EXPECT_TRUE(TakesACall(id));
    EXPECT_EQ(lib->cti_Release(id), 0);
    ASSERT_TRUE(NoRegistrations());
}

} // namespace
