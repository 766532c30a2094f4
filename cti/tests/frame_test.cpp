// The library survives an exchange that goes away under it: no SIGPIPE death,
// no endless wait in the stop.
#include <gtest/gtest.h>

#include "simharness.h"

using namespace ctitest;

namespace {

Recorder g_rec;
int32_t StatusCallback(CtiStatus* r, int32_t)
{
    g_rec.Add(*r);
    return 0;
}

TEST(CtiFrame, ExchangeGoneWhileRegistered)
{
    std::string dir = MakeTempDir("cti-frame");
    SimProcess sim;
    ASSERT_TRUE(sim.Start(dir));
    sim.MakeCapiHome();
    CtiLib lib;
    std::string error;
    ASSERT_TRUE(lib.Load(error)) << error;
    ASSERT_EQ(lib.cti_Init(), 1);
    IcaConfig ica = DefaultIcaConfig(StatusCallback);
    std::snprintf(ica.CalledPartyNumber, sizeof ica.CalledPartyNumber, "0401");
    SndConfig snd = DefaultSndConfig();
    int id = lib.cti_Register(&ica, &snd);
    ASSERT_EQ(id, 0);
    EXPECT_EQ(sim.Command("waitapps 1 5000"), "OK");
    EXPECT_EQ(sim.Stop(), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    // Writing to the closed connection must not end this process.
    lib.cti_Connect(id);
    lib.cti_Connect(id);
    lib.cti_Disconnect(id);
    auto start = std::chrono::steady_clock::now();
    lib.cti_Release(id);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
    EXPECT_EQ(lib.cti_Exit(), 0);
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
}

} // namespace

namespace {

// cti.so needs the sound library beside it: without it, cti is missing too.
TEST(CtiFrame, MissingSoundLibraryMakesTheLibraryMissing)
{
    std::string dir = MakeTempDir("cti-nowav");
    namespace fs = std::filesystem;
    fs::copy_file(fs::path(MIRLA_BIN_DIR) / "cti.so", fs::path(dir) / "cti.so");
    void* h = dlopen((dir + "/cti.so").c_str(), RTLD_NOW | RTLD_LOCAL);
    EXPECT_EQ(h, nullptr);
    if (!h) {
        EXPECT_NE(std::string(dlerror()).find("wavduo.so"), std::string::npos);
    } else {
        dlclose(h);
    }
    fs::copy_file(fs::path(MIRLA_BIN_DIR) / "wavduo.so", fs::path(dir) / "wavduo.so");
    h = dlopen((dir + "/cti.so").c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(h, nullptr) << dlerror();
    auto init = reinterpret_cast<int32_t (*)()>(dlsym(h, "cti_Init"));
    auto exit = reinterpret_cast<int32_t (*)()>(dlsym(h, "cti_Exit"));
    ASSERT_TRUE(init && exit);
    EXPECT_EQ(init(), 1);
    EXPECT_EQ(exit(), 0);
    std::error_code ec;
    fs::remove_all(dir, ec);
}

} // namespace
