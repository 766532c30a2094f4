// Stopping registrations when the exchange does not answer: the real cti.so
// through the real libcapi20 against the exchange simulator, which can go
// silent (connections open, nothing read or sent) or close connections.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <future>
#include <sstream>

#include "simenvironment.h"

using namespace ctitest;

namespace {

using Clock = std::chrono::steady_clock;

// What a stop may cost at most, however the exchange behaves.
constexpr auto kStopBound = std::chrono::seconds(10);
// The stop result when the exchange did not take part in the release.
constexpr int32_t kReleaseFailed = -93;

[[maybe_unused]] ::testing::Environment* const g_env =
    ::testing::AddGlobalTestEnvironment(new SimEnvironment("ctistop"));

// Three listening registrations on one simulator.
class CtiStopTest : public ::testing::Test {
protected:
    SimProcess*& sim = SimEnvironment::host.sim;
    CtiLib*& lib = SimEnvironment::host.lib;

    struct Registration {
        int32_t id;
        std::string reg; // the simulator's number for it
    };

    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(StartRecording(lib, rec));
        ASSERT_EQ(lib->cti_Init(), 1);
        for (int i = 0; i < 3; ++i)
            apps.push_back(Register());
        for (auto& a : apps)
            ASSERT_GE(a.id, 0);
        ASSERT_EQ(sim->Command("waitapps 3 5000"), "OK");
        // The simulator's numbers for them, in the order they registered (a
        // registration may have been made twice, after a silent exchange).
        std::istringstream answer(sim->Command("registrations"));
        std::vector<std::string> open;
        std::string reg;
        answer >> reg; // "OK"
        while (answer >> reg)
            open.push_back(reg);
        ASSERT_GE(open.size(), apps.size());
        for (std::size_t i = 0; i < apps.size(); ++i)
            apps[i].reg = open[open.size() - apps.size() + i];
    }

    void TearDown() override
    {
        lib->cti_Exit();
        EXPECT_EQ(sim->Command("resume"), "OK");
        g_rec = nullptr;
        // Let the simulator see the connections that went while it was silent.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        EXPECT_EQ(sim->Command("violations"), "OK 0");
    }

    Registration Register()
    {
        IcaConfig ica = DefaultIcaConfig(RecordStatus);
        SndConfig snd = DefaultSndConfig();
        return {lib->cti_Register(&ica, &snd), ""};
    }

    // Runs `stop`; returns its result and how long it took.
    static std::pair<int32_t, Clock::duration> Timed(const std::function<int32_t()>& stop)
    {
        auto start = Clock::now();
        int32_t r = stop();
        return {r, Clock::now() - start};
    }

    // A far end calls; true when registration `app`'s callback sees the offer
    // before `done` is set.
    bool OfferedBefore(int32_t app, const std::atomic<bool>& done)
    {
        std::size_t from = rec->Copy().size();
        EXPECT_EQ(sim->Command("call 0301234 5551").rfind("OK", 0), 0u);
        return rec->WaitState(app, CTI_STATE_NAME_1, from, 5000) >= 0 && !done.load();
    }

    std::unique_ptr<Recorder> rec;
    std::vector<Registration> apps;
};

TEST_F(CtiStopTest, SilentExchangeFailsTheReleaseWithinTheBoundAndStopsNoOtherRegistration)
{
    // Everything goes silent; then the exchange answers the second registration
    // again while the first is being released.
    ASSERT_EQ(sim->Command("silence"), "OK");
    std::atomic<bool> released{false};
    auto release = std::async(std::launch::async, [&] {
        auto r = Timed([&] { return lib->cti_Release(apps[0].id); });
        released = true;
        return r;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    ASSERT_EQ(sim->Command("resume " + apps[1].reg), "OK");
    EXPECT_TRUE(OfferedBefore(apps[1].id, released)) << "the other registration was held up by the release";

    auto [result, took] = release.get();
    EXPECT_EQ(result, kReleaseFailed);
    EXPECT_LT(took, kStopBound);

    // The exit stops the answering and the silent registration within the bound.
    auto [exitResult, exitTook] = Timed([&] { return lib->cti_Exit(); });
    EXPECT_EQ(exitResult, kReleaseFailed) << "the silent third registration could not be released";
    EXPECT_LT(exitTook, kStopBound);
    EXPECT_EQ(lib->cti_Release(apps[1].id), -1) << "the library is not initialised after the exit";
}

TEST_F(CtiStopTest, SilentExchangeFreesTheSlotOnThisSide)
{
    ASSERT_EQ(sim->Command("silence " + apps[0].reg), "OK");
    EXPECT_EQ(lib->cti_Release(apps[0].id), kReleaseFailed);
    EXPECT_EQ(lib->cti_Release(apps[0].id), -9) << "the registration is gone";
    // The slot is free again and a new registration takes it.
    Registration again = Register();
    EXPECT_EQ(again.id, apps[0].id);
    // With an exchange that answers, every stop is clean.
    auto [exitResult, exitTook] = Timed([&] { return lib->cti_Exit(); });
    EXPECT_EQ(exitResult, 0);
    EXPECT_LT(exitTook, kStopBound);
}

TEST_F(CtiStopTest, RegistrationWithASilentExchangeFailsWithinTheBound)
{
    // The exchange does not answer the questions a registration asks first.
    ASSERT_EQ(sim->Command("silence"), "OK");
    auto [result, took] = Timed([&] { return Register().id; });
    EXPECT_EQ(result, -34);
    EXPECT_LT(took, kStopBound);
    auto [exitResult, exitTook] = Timed([&] { return lib->cti_Exit(); });
    EXPECT_EQ(exitResult, kReleaseFailed);
    EXPECT_LT(exitTook, kStopBound);
}

TEST_F(CtiStopTest, ClosedConnectionFailsTheReleaseWithinTheBound)
{
    ASSERT_EQ(sim->Command("drop " + apps[0].reg), "OK 1");
    // The application learns that its registration receives nothing more.
    auto lossReports = [&](int32_t app) {
        int n = 0;
        for (const CtiStatus& r : rec->Copy())
            if (r.Type == CTI_STATUS_ERROR && r.ConnectionId == app &&
                std::strcmp(r.ErrMsg, CTI_ERRMSG_EXCHANGE_LOST) == 0)
                ++n;
        return n;
    };
    for (int i = 0; i < 100 && lossReports(apps[0].id) == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(lossReports(apps[0].id), 1);
    EXPECT_EQ(lossReports(apps[1].id), 0);
    auto [result, took] = Timed([&] { return lib->cti_Release(apps[0].id); });
    EXPECT_EQ(result, kReleaseFailed);
    EXPECT_LT(took, kStopBound);

    // The others still receive their calls.
    std::atomic<bool> never{false};
    EXPECT_TRUE(OfferedBefore(apps[1].id, never));
    EXPECT_GE(rec->WaitState(apps[2].id, CTI_STATE_NAME_1), 0);

    // Every connection closes: the exit ends within the bound too.
    EXPECT_EQ(sim->Command("wait last cleared 5000").rfind("OK", 0), 0u);
    EXPECT_EQ(sim->Command("drop").rfind("OK", 0), 0u);
    auto [exitResult, exitTook] = Timed([&] { return lib->cti_Exit(); });
    EXPECT_EQ(exitResult, kReleaseFailed);
    EXPECT_LT(exitTook, kStopBound);
}

// A program ended by exit() with a registration still running, without
// cti_Exit (a library ended it under the program): the library stops its
// workers as it is unloaded, rather than abort the process with
// std::terminate, and the exchange sees the registration go.
TEST(CtiUnload, ExitWithoutCtiExitStopsTheWorkersInsteadOfAborting)
{
    CtiLib* lib = SimEnvironment::host.lib;
    SimProcess* sim = SimEnvironment::host.sim;
    ASSERT_TRUE(lib && sim);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (lib->cti_Init() != 1)
            ::_exit(3);
        IcaConfig ica = DefaultIcaConfig(RecordStatus);
        SndConfig snd = DefaultSndConfig();
        if (lib->cti_Register(&ica, &snd) < 0)
            ::_exit(4);
        if (sim->Command("waitapps 1 5000") != "OK")
            ::_exit(5);
        std::exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    EXPECT_EQ(WEXITSTATUS(status), 0);
    bool released = false;
    for (int i = 0; i < 100 && !released; ++i) {
        released = sim->Command("status").find(" registrations=0 ") != std::string::npos;
        if (!released)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_TRUE(released) << sim->Command("status");
}

} // namespace
