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

uint16_t Word(const std::vector<uint8_t>& m, std::size_t at) { return uint16_t(m[at] | (m[at + 1] << 8)); }
uint32_t Address(const std::vector<uint8_t>& m) { return m[8] | (m[9] << 8) | (m[10] << 16) | (uint32_t(m[11]) << 24); }

// LISTEN for telephony, then a far end calls: the CONNECT_IND.
std::vector<uint8_t> Offered(Registration& r)
{
    r.Put(Msg(uint16_t(r.id), 0x05, 0x80, 1, 1, {0, 0, 0, 0, 0x10, 0, 1, 0, 0, 0, 0, 0, 0, 0}));
    auto conf = r.Get();
    EXPECT_GE(conf.size(), 14u);
    std::string call = g_sim->Command("call 0301 5551");
    EXPECT_EQ(call.rfind("OK", 0), 0u) << call;
    auto ind = r.Get();
    EXPECT_GE(ind.size(), 12u);
    if (ind.size() < 12 || ind[4] != 0x02 || ind[5] != 0x82)
        return {};
    return ind;
}

// The next indication of `command` (other messages are skipped) within ms.
std::vector<uint8_t> Next(Registration& r, uint8_t command, int ms)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end) {
        auto m = r.Get(100);
        if (m.size() >= 12 && m[4] == command && m[5] == 0x82)
            return m;
    }
    return {};
}

void Alert(Registration& r, const std::vector<uint8_t>& ind)
{
    r.Put(Msg(uint16_t(r.id), 0x01, 0x80, 2, Address(ind), {0}));
}
void Answer(Registration& r, const std::vector<uint8_t>& ind)
{
    r.Put(
        Msg(uint16_t(r.id), 0x02, 0x83, Word(ind, 6), Address(ind), {0, 0, 9, 1, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
}
// Answers a DISCONNECT_IND; its reason.
uint16_t Cleared(Registration& r, const std::vector<uint8_t>& disc)
{
    if (disc.size() < 14)
        return 0;
    r.Put(Msg(uint16_t(r.id), 0x04, 0x83, Word(disc, 6), Address(disc)));
    return Word(disc, 12);
}

TEST(SimChecks, OfferNeitherAlertedNorAnsweredIsClearedAsNoUserResponding)
{
    const std::string before = Violations();
    Registration r;
    auto ind = Offered(r);
    ASSERT_FALSE(ind.empty());
    std::this_thread::sleep_for(std::chrono::milliseconds(3300));
    EXPECT_EQ(Violations(), before) << "3 s are within the offer's time";
    EXPECT_EQ(Cleared(r, Next(r, 0x04, 3000)), 0x3492);
    std::string v = Violations();
    EXPECT_NE(v.find("CONNECT_IND #" + std::to_string(Word(ind, 6))), std::string::npos) << v;
    EXPECT_NE(v.find("neither alerted nor answered within 4 s"), std::string::npos) << v;
    EXPECT_NE(g_sim->Command("info last").find("reason=0x3492"), std::string::npos);
}

// The simulator of this test runs with an alert time of 6 s.
TEST(SimChecks, AlertedCallIsAnsweredWithinTheAlertTimeOrClearedByTheCaller)
{
    const std::string before = Violations();
    {
        // Answered 4.5 s after the offer: connected.
        Registration r;
        auto ind = Offered(r);
        ASSERT_FALSE(ind.empty());
        Alert(r, ind);
        std::this_thread::sleep_for(std::chrono::milliseconds(4500));
        Answer(r, ind);
        auto active = Next(r, 0x03, 3000);
        ASSERT_FALSE(active.empty());
        r.Put(Msg(uint16_t(r.id), 0x03, 0x83, Word(active, 6), Address(active)));
        EXPECT_EQ(g_sim->Command("wait last connected 1000").rfind("OK", 0), 0u);
        EXPECT_EQ(g_sim->Command("hangup last"), "OK");
        EXPECT_EQ(Cleared(r, Next(r, 0x04, 3000)), 0x3490);
    }
    {
        // Never answered: the caller gives up after the alert time.
        Registration r;
        auto ind = Offered(r);
        ASSERT_FALSE(ind.empty());
        const auto alerted = std::chrono::steady_clock::now();
        Alert(r, ind);
        EXPECT_EQ(Cleared(r, Next(r, 0x04, 9000)), 0x3493);
        const auto after = std::chrono::steady_clock::now() - alerted;
        EXPECT_GE(after, std::chrono::milliseconds(5900));
        EXPECT_NE(g_sim->Command("info last").find("reason=0x3493"), std::string::npos);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
    EXPECT_EQ(Violations(), before);
}

// A call the network clears while it rings owes no answer; an answer that
// crossed the clearing is no fault either.
TEST(SimChecks, CallClearedWhileRingingOwesNoAnswer)
{
    const std::string before = Violations();
    const struct {
        const char* name;
        bool alerted;
        bool answerCrosses;
    } cases[] = {{"offered", false, false}, {"alerted", true, false}, {"answer crosses the clearing", true, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Registration r;
        auto ind = Offered(r);
        ASSERT_FALSE(ind.empty());
        if (c.alerted)
            Alert(r, ind);
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        EXPECT_EQ(g_sim->Command("hangup last"), "OK");
        auto disc = Next(r, 0x04, 3000);
        if (c.answerCrosses)
            Answer(r, ind);
        EXPECT_EQ(Cleared(r, disc), 0x3490);
        // A registration that goes with an indication older than a second
        // still open is at fault: this one owes none.
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(Violations(), before);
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
    if (!sim.Start(dir, {"--alert-time", "6"})) {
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
