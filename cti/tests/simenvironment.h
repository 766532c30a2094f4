// GoogleTest pieces shared by the tests that run the real cti.so against the
// exchange simulator: one simulator and one loaded cti.so per test process
// (libcapi20 reads its configuration once, on first use), and a status
// callback that hands records to the running test's Recorder.
#ifndef MIRLA_CTI_TESTS_SIMENVIRONMENT_H
#define MIRLA_CTI_TESTS_SIMENVIRONMENT_H

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <system_error>

#include "simharness.h"

namespace ctitest {

// The simulator, its folder (which becomes $HOME) and cti.so. Start and Stop
// report failures through GoogleTest; cti.so stays loaded until the process
// ends, as the main program keeps it.
struct SimHost {
    SimProcess* sim = nullptr;
    CtiLib* lib = nullptr;
    std::string dir;

    // `prepareHome` writes more configuration into the folder before cti.so
    // (and with it anything that reads $HOME) is loaded.
    void Start(const char* tag, const std::function<void(const std::string&)>& prepareHome = {})
    {
        dir = MakeTempDir(tag);
        ASSERT_FALSE(dir.empty());
        sim = new SimProcess;
        ASSERT_TRUE(sim->Start(dir));
        sim->MakeCapiHome();
        if (prepareHome)
            prepareHome(dir);
        lib = new CtiLib;
        std::string error;
        ASSERT_TRUE(lib->Load(error)) << error;
    }

    void Stop()
    {
        if (sim) {
            EXPECT_EQ(sim->Stop(), 0) << "the simulator saw protocol violations";
        }
        delete sim;
        sim = nullptr;
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
};

// A SimHost for the whole test process, started before the first test.
class SimEnvironment : public ::testing::Environment {
public:
    static inline SimHost host;

    explicit SimEnvironment(const char* tag) : tag_(tag) { }
    void SetUp() override { host.Start(tag_); }
    void TearDown() override { host.Stop(); }

private:
    const char* tag_;
};

// Where RecordStatus puts what the callback receives; the running test sets
// it and clears it when it ends.
inline Recorder* g_rec = nullptr;

inline int32_t RecordStatus(CtiStatus* r, int32_t)
{
    if (g_rec)
        g_rec->Add(*r);
    return 0;
}

// How each test on a loaded cti.so begins: a fresh Recorder behind
// RecordStatus and cti.so's debug output on. Call it through
// ASSERT_NO_FATAL_FAILURE: with no cti.so loaded the test must stop.
inline void StartRecording(CtiLib* lib, std::unique_ptr<Recorder>& rec)
{
    ASSERT_NE(lib, nullptr);
    rec = std::make_unique<Recorder>();
    g_rec = rec.get();
    lib->cti_SetDebugFlag(1);
}

} // namespace ctitest

#endif
