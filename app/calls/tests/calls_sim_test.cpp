// Calls end to end in process: the real cti.so over the real libcapi20
// against the exchange simulator, the real wavduo.so on ALSA file devices,
// the real call log table read back by an independent dBASE reader.
#include "fixture.h"

#include "calls/callhandling.h"
#include "calls/ctiapi.h"
#include "calls/wavduoapi.h"

#include "calllog/calllogservice.h"
#include "calllog/ezgdb.h"
#include "common/pdb.h"
#include "common/testing/dbftable.h"
#include "cti/tests/simharness.h"

#include <QElapsedTimer>
#include <QThread>

#include <cmath>
#include <fstream>

namespace mirla::calls::testing {
namespace {

// One simulator per process: libcapi20 and ALSA read HOME once.
class SimWorld : public ::testing::Environment {
public:
    static ctitest::SimProcess* sim;
    static std::string dir;
    void SetUp() override
    {
        dir = ctitest::MakeTempDir("calls");
        sim = new ctitest::SimProcess;
        ASSERT_TRUE(sim->Start(dir));
        sim->MakeCapiHome();
        std::ofstream rc(dir + "/.asoundrc");
        rc << "pcm.!default {\n type asym\n"
           << " playback.pcm { type file slave.pcm \"null\" file \"" << dir << "/play.raw\" format \"raw\" }\n"
           << " capture.pcm { type file slave.pcm \"null\" file \"/dev/null\" infile \"" << dir
           << "/in.raw\" format \"raw\" }\n}\n";
        // The microphone: a tone, long enough for a call.
        std::ofstream in(dir + "/in.raw", std::ios::binary);
        for (int i = 0; i < 48000 * 20; ++i) {
            const auto v = static_cast<std::int16_t>(8000 * std::sin(i * 2 * 3.14159265 * 440 / 48000));
            in.write(reinterpret_cast<const char*>(&v), 2);
            in.write(reinterpret_cast<const char*>(&v), 2);
        }
        writeWav(dir + "/voice.wav");
    }
    void TearDown() override
    {
        if (sim) {
            EXPECT_EQ(sim->Stop(), 0) << "the simulator saw protocol violations";
        }
        delete sim;
        sim = nullptr;
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
    // Two seconds of a tone, 8000 Hz 16-bit mono.
    static void writeWav(const std::string& path)
    {
        const std::uint32_t samples = 16000, bytes = samples * 2;
        std::ofstream f(path, std::ios::binary);
        auto u32 = [&](std::uint32_t v) { f.write(reinterpret_cast<const char*>(&v), 4); };
        auto u16 = [&](std::uint16_t v) { f.write(reinterpret_cast<const char*>(&v), 2); };
        f.write("RIFF", 4);
        u32(36 + bytes);
        f.write("WAVEfmt ", 8);
        u32(16);
        u16(1);
        u16(1);
        u32(8000);
        u32(16000);
        u16(2);
        u16(16);
        f.write("data", 4);
        u32(bytes);
        for (std::uint32_t i = 0; i < samples; ++i)
            u16(static_cast<std::uint16_t>(
                static_cast<std::int16_t>(9000 * std::sin(i * 2 * 3.14159265 * 600 / 8000))));
    }
};
ctitest::SimProcess* SimWorld::sim = nullptr;
std::string SimWorld::dir;
[[maybe_unused]] ::testing::Environment* const g_env = ::testing::AddGlobalTestEnvironment(new SimWorld);

class SimCalls : public CallWorld {
protected:
    void SetUp() override
    {
        CallWorld::SetUp();
        ASSERT_NE(SimWorld::sim, nullptr);
        setCtiLibraryFolder(QStringLiteral(MIRLA_BIN_DIR));
        setWavduoLibraryFolder(QStringLiteral(MIRLA_BIN_DIR));
        mirla::pdb::SetLibraryFolder(QStringLiteral(MIRLA_BIN_DIR));
        Services().callLog = &mirla::calllog::ServiceImpl();
        Services().callHandling = &ServiceImpl();
        InstallCallLogEnvironment();
        modEZGDB::SEZGDB_Open();
        ASSERT_TRUE(modEZGDB::IsOpen());
        first->strMSN(1, QStringLiteral("5551"));
        first->strMSN(2, QStringLiteral("5552"));
        modDuoSound::WavduoInit();
        modCti::CtiInit();
        modCti::CtiRegister();
        ASSERT_EQ(sim("waitapps 1 5000"), "OK");
    }
    void TearDown() override
    {
        modCti::CtiExit();
        modDuoSound::WavduoExit();
        modEZGDB::SEZGDB_Exit();
        mirla::calllog::SetEnvironment({});
        CallWorld::TearDown();
        EXPECT_EQ(sim("violations"), "OK 0");
    }

    static std::string sim(const std::string& line) { return SimWorld::sim->Command(line); }
    static bool ok(const std::string& answer) { return answer.rfind("OK", 0) == 0; }

    // Runs the 100 ms timer's queue step until the condition holds.
    static bool pumpUntil(const std::function<bool()>& done, int ms = 5000)
    {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < ms) {
            modCti::CtiProcessCallbackQueue();
            if (done())
                return true;
            QThread::msleep(10);
        }
        return false;
    }
    static bool stateIs(std::int16_t s)
    {
        return pumpUntil([s] { return CurrentCall().CallState.load() == s && modCti::QueuePending() == 0; });
    }

    mirla::testing::DbfTable callLogTable() const
    {
        return mirla::testing::readDbfTable(folder.folder() + QStringLiteral("Log/MirlaLog.dbf"));
    }
    static std::uintmax_t playedBytes()
    {
        std::error_code ec;
        const auto n = std::filesystem::file_size(SimWorld::dir + "/play.raw", ec);
        return ec ? 0 : n;
    }
};

TEST_F(SimCalls, IncomingCallRingsIsAnsweredAndLogged)
{
    ASSERT_TRUE(ok(sim("call 0301234567 5551")));
    ASSERT_TRUE(stateIs(134));
    EXPECT_EQ(window.texts.value(QStringLiteral("lblStatus")),
              modLanguage::GetLangString(626) + QLatin1Char(' ') + modLanguage::GetLangString(630));
    EXPECT_TRUE(ok(sim("wait last alerting 5000")));
    // A second caller while the first rings is ignored.
    const std::string first = sim("last").substr(3);
    ASSERT_TRUE(ok(sim("call 0407654321 5551")));
    const std::string second = sim("last").substr(3);
    EXPECT_TRUE(ok(sim("wait " + second + " cleared 5000")));
    EXPECT_EQ(CurrentCall().Number, QStringLiteral("0301234567"));

    Zadad30::AnswerCall();
    ASSERT_TRUE(stateIs(144));
    EXPECT_TRUE(ok(sim("wait " + first + " b3 5000")));
    const std::string recorded = SimWorld::dir + "/said.wav";
    EXPECT_TRUE(ok(sim("record " + first + " " + recorded)));
    const auto before = playedBytes();
    EXPECT_TRUE(ok(sim("play " + first + " " + SimWorld::dir + "/voice.wav")));
    EXPECT_TRUE(pumpUntil([&] { return playedBytes() > before + 8000; }, 5000)) << "the caller is not heard";
    QThread::msleep(500);
    EXPECT_TRUE(ok(sim("hangup " + first)));
    ASSERT_TRUE(stateIs(0));
    EXPECT_EQ(window.texts.value(QStringLiteral("lblStatus")), QStringLiteral("Normal call clearing"));
    // What the PC's microphone said reached the far end.
    std::error_code ec;
    EXPECT_GT(std::filesystem::file_size(recorded, ec), 1000u);

    const mirla::testing::DbfTable t = callLogTable();
    ASSERT_TRUE(t.error.isEmpty()) << t.error.toStdString();
    ASSERT_EQ(t.records.size(), 1);
    EXPECT_EQ(t.field(0, "STATE"), QStringLiteral("144"));
    EXPECT_EQ(t.field(0, "ORGINAT"), QStringLiteral("1"));
    EXPECT_EQ(t.field(0, "NEW"), QStringLiteral("1"));
    EXPECT_EQ(t.field(0, "RUFNUMMER").trimmed(), QStringLiteral("0301234567"));
    EXPECT_EQ(t.field(0, "MSN").trimmed(), QStringLiteral("5551"));
    EXPECT_GE(t.field(0, "DUR").toInt(), 0);
    EXPECT_FALSE(t.field(0, "TIME").trimmed().isEmpty());
}

TEST_F(SimCalls, CallToAnUnknownNumberIsIgnored)
{
    ASSERT_TRUE(ok(sim("call 0301234567 9999")));
    EXPECT_TRUE(ok(sim("wait last cleared 5000")));
    pumpUntil([] { return false; }, 300);
    EXPECT_EQ(CurrentCall().CallState.load(), 0);
    EXPECT_EQ(callLogTable().records.size(), 0);
}

TEST_F(SimCalls, DialledNumberReachesTheFarEndOrIsBusy)
{
    Settings().DialMSN = 2;
    ASSERT_TRUE(ok(sim("outgoing * answer")));
    Zadad30::Dial(QStringLiteral("0-12/3"));
    ASSERT_TRUE(stateIs(16));
    const std::string info = sim("info last");
    EXPECT_NE(info.find("0123"), std::string::npos) << info;
    EXPECT_NE(info.find("5552"), std::string::npos) << info;
    Zadad30::HangUp();
    ASSERT_TRUE(stateIs(0));

    ASSERT_TRUE(ok(sim("outgoing * busy")));
    Zadad30::Dial(QStringLiteral("0456"));
    ASSERT_TRUE(pumpUntil([] { return CurrentCall().LastReasonText == QStringLiteral("User busy"); }));
    EXPECT_EQ(window.texts.value(QStringLiteral("lblStatus")), QStringLiteral("User busy"));
    EXPECT_TRUE(messages().isEmpty()) << messages().join(QLatin1Char('|')).toStdString();

    const mirla::testing::DbfTable t = callLogTable();
    ASSERT_EQ(t.records.size(), 2);
    EXPECT_EQ(t.field(0, "ORGINAT"), QStringLiteral("2"));
    EXPECT_EQ(t.field(0, "STATE"), QStringLiteral("16"));
    EXPECT_EQ(t.field(0, "RUFNUMMER").trimmed(), QStringLiteral("0123"));
    EXPECT_EQ(t.field(1, "ORGINAT"), QStringLiteral("2"));
    EXPECT_EQ(t.field(1, "RUFNUMMER").trimmed(), QStringLiteral("0456"));
    ASSERT_TRUE(ok(sim("outgoing * answer")));
}

} // namespace
} // namespace mirla::calls::testing
