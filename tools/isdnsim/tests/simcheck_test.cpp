// The simulator's own protocol checks, driven through libcapi20 directly: a
// registration that breaks the rules must show up in "violations".
#include <gtest/gtest.h>

#include <capi20.h>

#include <chrono>
#include <cstring>
#include <thread>

#include "tests/simharness.h"

namespace {

ctitest::SimProcess* g_sim = nullptr;

// Raw message helpers.
std::vector<uint8_t> Msg(uint16_t appl, uint8_t cmd, uint8_t sub, uint16_t num, uint32_t addr,
                         std::vector<uint8_t> params = {})
{
    std::vector<uint8_t> m = {0, 0, uint8_t(appl), uint8_t(appl >> 8), cmd, sub, uint8_t(num), uint8_t(num >> 8)};
    for (int i = 0; i < 4; ++i)
        m.push_back(uint8_t(addr >> (8 * i)));
    m.insert(m.end(), params.begin(), params.end());
    m[0] = uint8_t(m.size());
    m[1] = uint8_t(m.size() >> 8);
    return m;
}

struct Registration {
    unsigned id = 0;
    Registration() { EXPECT_EQ(capi20_register(1, 7, 256, &id), 0u); }
    ~Registration()
    {
        if (id)
            capi20_release(id);
    }
    // libcapi20's remote module reads a little past the message and copies a
    // DATA_B3_REQ's block in right behind it, so the message sits in a buffer
    // with room for any block.
    void Put(std::vector<uint8_t> m)
    {
        m.resize(m.size() + 64 + 0xFFFF, 0);
        EXPECT_EQ(capi20_put_message(id, m.data()), 0u);
    }
    // The next message within `ms`, or an empty vector.
    std::vector<uint8_t> Get(int ms = 2000)
    {
        timeval tv = {ms / 1000, (ms % 1000) * 1000};
        if (capi20_waitformessage(id, &tv) != 0)
            return {};
        unsigned char* p = nullptr;
        if (capi20_get_message(id, &p) != 0 || !p)
            return {};
        return std::vector<uint8_t>(p, p + (p[0] | (p[1] << 8)));
    }
};

std::string Violations() { return g_sim->Command("violations"); }

TEST(SimChecks, ResponseWithoutIndication)
{
    std::size_t before = Violations().size();
    Registration r;
    r.Put(Msg(uint16_t(r.id), 0x04, 0x83, 77, 0x101)); // DISCONNECT_RESP out of nowhere
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    std::string v = Violations();
    EXPECT_GT(v.size(), before);
    EXPECT_NE(v.find("DISCONNECT_RESP #77 answers no open indication"), std::string::npos) << v;
}

TEST(SimChecks, IndicationLeftUnanswered)
{
    Registration r;
    // LISTEN for telephony, then let a call come and never answer it.
    r.Put(Msg(uint16_t(r.id), 0x05, 0x80, 1, 1, {0, 0, 0, 0, 0x10, 0, 1, 0, 0, 0, 0, 0, 0, 0}));
    auto conf = r.Get();
    ASSERT_GE(conf.size(), 14u);
    EXPECT_EQ(conf[4], 0x05);
    EXPECT_EQ(conf[5], 0x81);
    EXPECT_EQ(conf[12] | (conf[13] << 8), 0); // Info 0
    std::string call = g_sim->Command("call 0301 5551");
    ASSERT_EQ(call.rfind("OK", 0), 0u) << call;
    auto ind = r.Get();
    ASSERT_GE(ind.size(), 12u);
    EXPECT_EQ(ind[4], 0x02);
    EXPECT_EQ(ind[5], 0x82);
    std::this_thread::sleep_for(std::chrono::milliseconds(3300));
    std::string v = Violations();
    EXPECT_NE(v.find("CONNECT_IND #"), std::string::npos) << v;
    EXPECT_NE(v.find("not answered within 3 s"), std::string::npos) << v;
}

TEST(SimChecks, ConfirmationsRepeatTheRequestNumber)
{
    Registration r;
    r.Put(Msg(uint16_t(r.id), 0x05, 0x80, 0x1234, 1, {0, 0, 0, 0, 0x10, 0, 1, 0, 0, 0, 0, 0, 0, 0}));
    auto conf = r.Get();
    ASSERT_GE(conf.size(), 14u);
    EXPECT_EQ(conf[6] | (conf[7] << 8), 0x1234);
    // An unknown controller is refused.
    r.Put(Msg(uint16_t(r.id), 0x05, 0x80, 5, 3, {0, 0, 0, 0, 0x10, 0, 1, 0, 0, 0, 0, 0, 0, 0}));
    conf = r.Get();
    ASSERT_GE(conf.size(), 14u);
    EXPECT_EQ(conf[12] | (conf[13] << 8), 0x2002);
}

// Answers every indication the way a well-behaved registration does, until the
// B channel is up; returns the NCCI.
uint32_t TakeCall(Registration& r)
{
    r.Put(Msg(uint16_t(r.id), 0x05, 0x80, 1, 1, {0, 0, 0, 0, 0x10, 0, 1, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_FALSE(r.Get().empty()); // LISTEN_CONF
    EXPECT_EQ(g_sim->Command("call 0301 5551").rfind("OK", 0), 0u);
    for (int i = 0; i < 10; ++i) {
        auto m = r.Get();
        if (m.size() < 12)
            return 0;
        uint16_t num = uint16_t(m[6] | (m[7] << 8));
        uint32_t addr = m[8] | (m[9] << 8) | (m[10] << 16) | (uint32_t(m[11]) << 24);
        if (m[5] != 0x82)
            continue;
        switch (m[4]) {
        case 0x02: // CONNECT_IND: accept, B protocols 1, 1, 0
            r.Put(Msg(uint16_t(r.id), 0x02, 0x83, num, addr, {0, 0, 9, 1, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
            break;
        case 0x03:
            r.Put(Msg(uint16_t(r.id), 0x03, 0x83, num, addr));
            break;
        case 0x82:
            r.Put(Msg(uint16_t(r.id), 0x82, 0x83, num, addr, {0, 0, 0}));
            break;
        case 0x83:
            r.Put(Msg(uint16_t(r.id), 0x83, 0x83, num, addr));
            return addr;
        }
    }
    return 0;
}

TEST(SimChecks, TooManyUnconfirmedDataBlocks)
{
    Registration r;
    uint32_t ncci = TakeCall(r);
    ASSERT_NE(ncci, 0u);
    uint8_t data[256] = {};
    // Eight blocks at once with room for seven: the line confirms one every 32 ms.
    for (uint16_t i = 0; i < 8; ++i) {
        std::vector<uint8_t> p = {0, 0, 0, 0, 0, 1, uint8_t(i), 0, 0, 0};
        uint64_t addr = reinterpret_cast<uintptr_t>(data);
        for (int b = 0; b < 8; ++b)
            p.push_back(uint8_t(addr >> (8 * b)));
        r.Put(Msg(uint16_t(r.id), 0x86, 0x80, uint16_t(100 + i), ncci, p));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    std::string v = Violations();
    EXPECT_NE(v.find("more than 7 unconfirmed DATA_B3_REQ"), std::string::npos) << v;
}

} // namespace

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    std::string dir = ctitest::MakeTempDir("isdnsim");
    ctitest::SimProcess sim;
    if (!sim.Start(dir)) {
        std::fprintf(stderr, "cannot start the simulator\n");
        return 1;
    }
    g_sim = &sim;
    // Before libcapi20's first use.
    sim.MakeCapiHome();
    int r = RUN_ALL_TESTS();
    sim.Stop();
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
    return r;
}
