// Calls end to end in process: the real cti.so over the real libcapi20
// against the exchange simulator, the real wavduo.so on ALSA file devices,
// the real call log table read back by an independent dBASE reader.
#include "fixture.h"

#include "calls/callengine.h"
#include "calls/callhandling.h"
#include "calls/ctiapi.h"
#include "calls/ctireconnect.h"
#include "calls/wavduoapi.h"

#include "calllog/calllogservice.h"
#include "calllog/ezgdb.h"
#include "common/bookviews.h"
#include "common/formatservice.h"
#include "common/pdb.h"
#include "common/testing/dbftable.h"
#include "common/testing/fakeservices.h"
#include "common/testing/wavfile.h"
#include "config/configview.h"
#include "config/zeitsteuerung.h"
#include "phonebook/bookviews.h"
#include "phonebook/environment.h"
#include "phonebook/phonebooks.h"
#include "cti/tests/simharness.h"

#include <QElapsedTimer>
#include <QThread>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <thread>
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
        ASSERT_TRUE(mirla::testing::WriteToneWav(QString::fromStdString(path)));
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
        setCtiLibraryFolder(ctiFolder());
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

    // The folder of the telephony library the engine loads.
    virtual QString ctiFolder() const { return QStringLiteral(MIRLA_BIN_DIR); }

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
    EXPECT_TRUE(ok(sim("wait last alerting 15000")));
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
    PublishCallSettings();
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

// Numbers of up to 20 characters on the line, carrier and outside-line
// prefixes included, are dialled whole and shown, remembered and logged
// whole; a longer one is refused and told, and nothing is dialled,
// remembered or logged.
struct LongNumberCase {
    const char* name;
    const char* typed;
    const char* carrier;    // the chosen carrier's prefix, "" for none
    const char* outside;    // the outside-line prefix, "" when not behind a PBX
    const char* line;       // what the exchange is asked for
    const char* remembered; // in the last-used list, "" when refused
    const char* logged;     // the call's number shown and logged, "" when refused
};

TEST_F(SimCalls, NumbersOfUpToTwentyCharactersAreDialledWholeLongerOnesRefused)
{
    const LongNumberCase cases[] = {
        {"twenty digits", "12345678901234567890", "", "", "12345678901234567890", "12345678901234567890",
         "12345678901234567890"},
        {"twenty with separators", " 03012-3456/7890-1234567 ", "", "", "03012345678901234567", "03012345678901234567",
         "03012345678901234567"},
        {"twenty-one digits", "123456789012345678901", "", "", "123456789012345678901", "", ""},
        {"twenty with the carrier's prefix", "0086-138-1234-5678", "01033", "", "01033008613812345678",
         "008613812345678", "01033008613812345678"},
        {"twenty-one with the carrier's prefix", "0086-138-1234-56789", "01033", "", "010330086138123456789", "", ""},
        {"twenty with the outside line", "0301234567890123456", "", "0", "00301234567890123456", "0301234567890123456",
         "0301234567890123456"},
        {"twenty-one with the outside line", "03012345678901234567", "", "0", "003012345678901234567", "", ""},
    };
    ::mirla::testing::FakeMainWindow main;
    Services().mainWindow = &main;
    ASSERT_TRUE(ok(sim("outgoing * answer")));
    int records = 0;
    for (const LongNumberCase& c : cases) {
        SCOPED_TRACE(c.name);
        main.carrierPrefix = QString::fromLatin1(c.carrier);
        Settings().NBST = *c.outside ? 1 : 0;
        Settings().Prefix = QString::fromLatin1(c.outside);
        PublishCallSettings();
        Num_module::LastUsedClear();
        prompt.calls.clear();
        const std::string lastCall = sim("last");
        const bool refused = !*c.logged;

        EXPECT_EQ(Zadad30::Dial(QString::fromLatin1(c.typed)), !refused);
        if (refused) {
            EXPECT_EQ(messages(),
                      QStringList{modLanguage::GetLangString(1450) + QLatin1Char('\n') + QString::fromLatin1(c.line)});
            EXPECT_FALSE(modLanguage::GetLangString(1450).isEmpty());
            pumpUntil([] { return false; }, 300);
            EXPECT_EQ(sim("last"), lastCall) << "a call was placed";
            EXPECT_EQ(CurrentCall().CallState.load(), 0);
            EXPECT_TRUE(Num_module::LastUsedList().isEmpty());
            EXPECT_EQ(callLogTable().records.size(), records);
            continue;
        }
        EXPECT_TRUE(messages().isEmpty()) << messages().join(QLatin1Char('|')).toStdString();
        ASSERT_TRUE(stateIs(16));
        const std::string info = sim("info last");
        EXPECT_NE(info.find(std::string(" to=") + c.line + " "), std::string::npos) << info;
        EXPECT_EQ(CurrentCall().Number, QString::fromLatin1(c.logged));
        EXPECT_EQ(window.texts.value(QStringLiteral("DDENummer")), QString::fromLatin1(c.logged));
        EXPECT_TRUE(Num_module::LastUsedList().contains(QString::fromLatin1(c.remembered)))
            << Num_module::LastUsedList().join(QLatin1Char(' ')).toStdString();
        Zadad30::HangUp();
        ASSERT_TRUE(stateIs(0));
        ++records;
        const mirla::testing::DbfTable t = callLogTable();
        ASSERT_EQ(t.records.size(), records) << t.error.toStdString();
        EXPECT_EQ(t.field(records - 1, "RUFNUMMER").trimmed(), QString::fromLatin1(c.logged));
    }
    Settings().NBST = 0;
    Settings().Prefix.clear();
    PublishCallSettings();
}

// The telephony library beside a sound library whose wave-in device listing
// takes seconds, as ALSA's does on a loaded machine.
class SimSlowListing : public SimCalls {
protected:
    static constexpr int kListingMs = 8000;
    void SetUp() override
    {
        folder_ = SimWorld::dir + "/slowlisting/";
        std::filesystem::create_directories(folder_);
        std::error_code ec;
        std::filesystem::remove(folder_ + "cti.so", ec);
        std::filesystem::remove(folder_ + "wavduo.so", ec);
        std::filesystem::create_symlink(std::string(MIRLA_BIN_DIR) + "/cti.so", folder_ + "cti.so");
        std::filesystem::create_symlink(std::string(SLOW_LISTING_DIR) + "/wavduo.so", folder_ + "wavduo.so");
        ::setenv("MIRLA_SLOW_LISTING_MS", std::to_string(kListingMs).c_str(), 1);
        started_.start();
        SimCalls::SetUp();
    }
    void TearDown() override
    {
        // The listing ends before the library goes.
        while (started_.elapsed() < kListingMs + 1000)
            QThread::msleep(50);
        SimCalls::TearDown();
        ::unsetenv("MIRLA_SLOW_LISTING_MS");
    }
    QString ctiFolder() const override { return QString::fromStdString(folder_); }

    std::string folder_;
    QElapsedTimer started_;
};

// The start's device listing takes seconds: a call offered right after the
// registration rings at once all the same (no message of the exchange waits
// behind the listing), and is logged.
TEST_F(SimSlowListing, ACallOfferedWhileTheDevicesAreListedRingsAtOnce)
{
    ASSERT_LT(started_.elapsed(), kListingMs / 2) << "the registration waited for the listing";
    ASSERT_TRUE(ok(sim("call 0301234567 5551")));
    EXPECT_TRUE(ok(sim("wait last alerting 3000"))) << "the offer waited behind the listing";
    EXPECT_LT(started_.elapsed(), kListingMs);
    ASSERT_TRUE(stateIs(134));
    EXPECT_TRUE(ok(sim("hangup last")));
    ASSERT_TRUE(stateIs(0));
    EXPECT_EQ(callLogTable().records.size(), 1);
}

// Calls that follow each other faster than the window takes their records:
// offers the program refuses (a number it does not answer, or no room left
// for the records of one more call) come between the ones that ring. Every
// call that rang is logged exactly once, none that was refused.
TEST_F(SimCalls, CallsInQuickSuccessionAreEachLoggedOnce)
{
    QStringList rang;
    int refused = 0;
    for (int i = 0; i < 36; ++i) {
        const QString caller = QStringLiteral("03010%1").arg(i, 2, 10, QLatin1Char('0'));
        const bool unknownNumber = i % 3 == 2;
        const std::string answer = sim("call " + caller.toStdString() + (unknownNumber ? " 9999" : " 5551"));
        ASSERT_TRUE(ok(answer)) << answer;
        const std::string id = answer.substr(3);
        const std::string state = SimWorld::sim->SettledState(id);
        ASSERT_TRUE(state == "alerting" || state == "cleared") << sim("info " + id);
        if (state == "alerting") {
            EXPECT_FALSE(unknownNumber) << caller.toStdString();
            rang << caller;
            ASSERT_TRUE(ok(sim("hangup " + id)));
        } else {
            ++refused;
        }
    }
    ASSERT_TRUE(pumpUntil([] { return modCti::QueuePending() == 0; }, 20000));
    EXPECT_EQ(CurrentCall().CallState.load(), 0);
    // The window fell behind far enough for offers to be refused for room.
    EXPECT_GT(refused, 12);
    ASSERT_GE(rang.size(), 10);

    const mirla::testing::DbfTable t = callLogTable();
    ASSERT_TRUE(t.error.isEmpty()) << t.error.toStdString();
    QStringList logged;
    for (int r = 0; r < t.records.size(); ++r)
        logged << t.field(r, "RUFNUMMER").trimmed();
    EXPECT_EQ(logged.join(QLatin1Char(' ')).toStdString(), rang.join(QLatin1Char(' ')).toStdString());
}

// A call that rings within a second of the last one's end (before the
// duration tick) is logged with its own start and duration, not the last
// call's.
TEST_F(SimCalls, CallRightAfterAnotherKeepsItsOwnTimes)
{
    ASSERT_TRUE(ok(sim("call 0301234567 5551")));
    ASSERT_TRUE(stateIs(134));
    Zadad30::AnswerCall();
    ASSERT_TRUE(stateIs(144));
    QThread::msleep(3000);
    ASSERT_TRUE(ok(sim("hangup last")));
    ASSERT_TRUE(stateIs(0));

    // As soon as the exchange knows the channel listens again.
    ASSERT_TRUE(pumpUntil([] { return ok(sim("call 0407654321 5551")); }));
    ASSERT_TRUE(stateIs(134));
    ASSERT_TRUE(ok(sim("hangup last")));
    ASSERT_TRUE(stateIs(0));
    const mirla::testing::DbfTable t = callLogTable();
    ASSERT_EQ(t.records.size(), 2) << t.error.toStdString();
    EXPECT_GE(t.field(0, "DUR").toDouble(), 3);
    EXPECT_EQ(t.field(1, "RUFNUMMER").trimmed(), QStringLiteral("0407654321"));
    EXPECT_EQ(t.field(1, "DUR").toDouble(), 0);
    // Its start lies after the first call's start and duration (the table
    // keeps times to about a second).
    const double first = t.field(0, "DT").toDouble(), second = t.field(1, "DT").toDouble();
    EXPECT_GE((second - first) * 86400, 1.5)
        << t.field(0, "TIME").toStdString() << " " << t.field(1, "TIME").toStdString();
}

// The exchange closes the connection and then does not answer for a while:
// the attempts to register fail meanwhile; once it answers, the channel
// registers again and dials (the late answers to the questions that went
// unanswered are not taken for those of the new registration).
TEST_F(SimCalls, ExchangeSilentAfterTheLossIsUsableOnceItAnswers)
{
    ASSERT_TRUE(ok(sim("drop")));
    ASSERT_EQ(sim("silence"), "OK");
    ASSERT_TRUE(pumpUntil(modCti::ExchangeLost));
    const bool failed =
        pumpUntil([this] { return debugLog().contains(QStringLiteral("registering again failed")); }, 15000);
    ASSERT_EQ(sim("resume"), "OK");
    ASSERT_TRUE(failed);
    ASSERT_TRUE(pumpUntil([] { return !modCti::ExchangeLost(); }, 40000));
    ASSERT_EQ(sim("waitapps 1 5000"), "OK");
    ASSERT_TRUE(ok(sim("outgoing * answer")));
    EXPECT_TRUE(Zadad30::Dial(QStringLiteral("0123")));
    EXPECT_TRUE(stateIs(16));
    EXPECT_TRUE(messages().isEmpty()) << messages().join(QLatin1Char('|')).toStdString();
    Zadad30::HangUp();
    EXPECT_TRUE(stateIs(0));
}

} // namespace
} // namespace mirla::calls::testing

// ---- Answering machine ----------------------------------------------------
#include "calls/ctireconnect.h"
#include "calls/modab.h"
#include "calls/modctidef.h"
#include "common/testing/fakeservices.h"
#include "common/testing/runprogram.h"
#include "common/writenotice.h"
#include "snippets.h"

#include <QDir>
#include <QFileInfo>

#include <sys/resource.h>

#include <csignal>

namespace mirla::calls::testing {
namespace {

// The application whose thread stands for the windows' thread, made before
// the engine starts (start()); the engine ends with it, also in a test that
// stops half-way.
struct EngineApp {
    int argc = 1;
    char name[15] = "calls_sim_test";
    char* argv[2] = {name, nullptr};
    QCoreApplication app{argc, argv};
    void start()
    {
        engine::Start();
        engine::StartTicks();
    }
    ~EngineApp() { engine::End(15000); }
};

class SimMachine : public SimCalls {
protected:
    void SetUp() override
    {
        SimCalls::SetUp();
        QDir().mkpath(modDuoSound::Sound().DefaultSoundPath);
        WriteSnippets(modDuoSound::Sound().AnsagePath);
        first->intCAPIABOn(1, 1);
        first->intCAPIABRufanzahl(1, 0);
        first->intCAPIABAufnahmezeit(1, 3);
        first->intCAPIABMithören(1, 0);
        first->strCAPIABFile(1, QString::fromStdString(SimWorld::dir + "/voice.wav"));
        first->strCAPIPIN(QStringLiteral("1234"));
        mirla::writenotice::Reset();
        modAB::ABInit();
    }
    void TearDown() override
    {
        modAB::ABExit();
        SimCalls::TearDown();
    }

    // The 100 ms timer: the queue step, then the answering machine's step.
    static bool pumpAB(const std::function<bool()>& done, int ms = 8000)
    {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < ms) {
            modCti::CtiProcessCallbackQueue();
            modAB::ABTimer();
            if (done())
                return true;
            QThread::msleep(10);
        }
        return false;
    }
    static bool machineState(std::int16_t s)
    {
        return pumpAB([s] { return CurrentCall().CallState.load() == s && modCti::QueuePending() == 0; });
    }
    static bool remoteOpen() { return modAB::Snapshot().RemoteOpen; }
    // The same while the engine runs the queue and the machine.
    static bool exchangeSeesTheChannelListen()
    {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < 8000) {
            const std::string s = sim("status");
            if (s.find(" listening=1 ") != std::string::npos && s.find(" calls=0 ") != std::string::npos)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }
    // The channel listens again once a call is cleared; the exchange learns it
    // a moment later.
    static bool listening()
    {
        return pumpAB([] {
            const std::string s = sim("status");
            return s.find(" listening=1 ") != std::string::npos && s.find(" calls=0 ") != std::string::npos;
        });
    }
    static QString soxi(const QString& option, const QString& file)
    {
        return QString::fromUtf8(mirla::testing::RunProgram(QStringLiteral("soxi"), {option, file}, 10000).out)
            .trimmed();
    }

    // A caller leaves a message: answered, announcement, recording cut at the
    // maximum time. Returns the call log's FILE of the call.
    QString leaveMessage()
    {
        EXPECT_TRUE(ok(sim("call 0301234567 5551")));
        EXPECT_TRUE(machineState(135));
        EXPECT_TRUE(ok(sim("wait last b3 5000")));
        EXPECT_TRUE(ok(sim("play last " + SimWorld::dir + "/voice.wav")));
        EXPECT_TRUE(machineState(0));
        const mirla::testing::DbfTable t = callLogTable();
        return t.records.isEmpty() ? QString() : t.field(t.records.size() - 1, "FILE").trimmed();
    }

    // A call brought to `state`: ringing at the PC (134), answered there
    // (144), dialled to 0456 and connected (16), or the machine's, recording
    // the caller's message (135). The exchange's id of the call; empty when
    // it did not get there.
    std::string callIn(std::int16_t state)
    {
        first->intCAPIABOn(1, state == 135 ? 1 : 0);
        const bool placed = state == 16 ? ok(sim("outgoing * answer")) && Zadad30::Dial(QStringLiteral("0456"))
                                        : ok(sim("call 0301234567 5551"));
        if (!placed)
            return {};
        const std::string id = sim("last").substr(3);
        if (state == 144) {
            if (!machineState(134))
                return {};
            Zadad30::AnswerCall();
        }
        if (!machineState(state))
            return {};
        if (state == 135 &&
            !(ok(sim("wait " + id + " b3 5000")) && ok(sim("play " + id + " " + SimWorld::dir + "/voice.wav")) &&
              pumpAB([] { return Channel0()->ABRecording.load(); })))
            return {};
        return id;
    }
};

TEST_F(SimMachine, AnswersPlaysTheAnnouncementAndRecordsUpToTheMaximumTime)
{
    struct Case {
        std::int16_t format;
        bool listenIn;
        const char* encoding;
    };
    for (const Case c : {Case{3, false, "Signed Integer PCM"}, Case{17, true, "A-law"}}) {
        SCOPED_TRACE(c.format);
        ASSERT_TRUE(listening());
        modDuoSound::Sound().FormatRecording = c.format;
        first->intCAPIABMithören(1, c.listenIn ? 1 : 0);
        ASSERT_TRUE(ok(sim("call 0301234567 5551")));
        ASSERT_TRUE(machineState(135));
        ASSERT_TRUE(ok(sim("wait last b3 5000")));
        const std::string heard = SimWorld::dir + "/heard.wav";
        EXPECT_TRUE(ok(sim("record last " + heard)));
        const auto before = playedBytes();
        EXPECT_TRUE(ok(sim("play last " + SimWorld::dir + "/voice.wav")));
        ASSERT_TRUE(pumpAB([] { return Channel0()->ABRecording.load(); }));
        QElapsedTimer recording;
        recording.start();
        ASSERT_TRUE(machineState(0));
        // 3 units of 0.864 s.
        EXPECT_GE(recording.elapsed(), 2400);
        EXPECT_LE(recording.elapsed(), 4000);
        if (c.listenIn) {
            EXPECT_GT(playedBytes(), before + 8000) << "the line is not heard on the PC";
        }
        std::error_code ec;
        EXPECT_GT(std::filesystem::file_size(heard, ec), 8000u) << "the announcement was not heard";

        const mirla::testing::DbfTable t = callLogTable();
        ASSERT_FALSE(t.records.isEmpty());
        const QString file = t.field(t.records.size() - 1, "FILE").trimmed();
        EXPECT_TRUE(file.startsWith(QStringLiteral("Msg"))) << file.toStdString();
        const QString path = modDuoSound::GetSoundPath(file);
        ASSERT_TRUE(QFile::exists(path)) << path.toStdString();
        EXPECT_EQ(soxi(QStringLiteral("-e"), path), QString::fromLatin1(c.encoding));
        const double seconds = soxi(QStringLiteral("-D"), path).toDouble();
        EXPECT_GT(seconds, 1.5);
        EXPECT_LT(seconds, 3.5);
    }
}

// The call engine on its own thread with the test's main thread asleep (as a
// window thread that waits on a stopped display): the machine answers within
// its rings, plays the announcement, records the message up to the maximum
// time, ends the call and logs it with its own time and message, all before
// the main thread runs again; the display gets the call afterwards.
TEST_F(SimMachine, EngineAnswersRecordsAndLogsWhileTheWindowsThreadSleeps)
{
    ASSERT_TRUE(listening());
    first->intCAPIABRufanzahl(1, 1);
    first->intCAPIABAufnahmezeit(1, 3);
    EngineApp run;
    window.texts.clear();
    run.start();

    struct Seen {
        bool answered = false, played = false, cleared = false;
        double clearedDay = 0;
        mirla::testing::DbfTable log;
        qint64 answerMs = -1;
    };
    Seen seen;
    const QString logFile = folder.folder() + QStringLiteral("Log/MirlaLog.dbf");
    std::thread caller([&seen, logFile] {
        QElapsedTimer t;
        t.start();
        if (!ok(sim("call 0301234567 5551")))
            return;
        seen.answered = ok(sim("wait last b3 8000"));
        seen.answerMs = t.elapsed();
        seen.played = seen.answered && ok(sim("play last " + SimWorld::dir + "/voice.wav"));
        seen.cleared = ok(sim("wait last cleared 15000"));
        seen.clearedDay = mirla::DaysFromDateTime(mirla::clock().now());
        // The record is on the disk once the call is cleared.
        QElapsedTimer w;
        w.start();
        do {
            seen.log = mirla::testing::readDbfTable(logFile);
            if (!seen.log.records.isEmpty())
                break;
            QThread::msleep(50);
        } while (w.elapsed() < 3000);
    });
    // The windows' thread waits on something else meanwhile.
    std::this_thread::sleep_for(std::chrono::seconds(14));
    // Nothing of the windows was touched from the engine.
    const bool untouched = window.texts.isEmpty();
    caller.join();
    engine::End(15000);
    EXPECT_FALSE(engine::Running());

    EXPECT_TRUE(seen.answered) << "the machine did not answer";
    // One ring of 1.728 s, and the exchange's own set-up.
    EXPECT_LT(seen.answerMs, 1728 + 2500);
    EXPECT_TRUE(seen.played);
    EXPECT_TRUE(seen.cleared) << "the machine did not end the call at its maximum";
    ASSERT_EQ(seen.log.records.size(), 1) << seen.log.error.toStdString();
    EXPECT_EQ(seen.log.field(0, "STATE"), QStringLiteral("135"));
    const QString file = seen.log.field(0, "FILE").trimmed();
    EXPECT_TRUE(file.startsWith(QStringLiteral("Msg"))) << file.toStdString();
    EXPECT_TRUE(QFile::exists(modDuoSound::GetSoundPath(file)));
    // Its own time: the start plus the duration is when the call was cleared.
    const double end = seen.log.field(0, "DT").toDouble() + seen.log.field(0, "DUR").toInt() / 86400.0;
    EXPECT_NEAR(end * 86400, seen.clearedDay * 86400, 2.0);

    // The display follows once the windows' thread runs again.
    EXPECT_TRUE(untouched);
    QCoreApplication::processEvents();
    EXPECT_FALSE(window.texts.value(QStringLiteral("lblStatus")).isEmpty());
    EXPECT_EQ(LastView().state, 0);
    EXPECT_GT(LastView().callId, 0u);
}

// A time-control switch due while the windows' thread sleeps: the engine
// decides it on its own tick, so the call that comes in the same minute is
// answered as the switched configuration 1 says (its row 1 serves the called
// number only after the switch); the switch itself runs, logs and changes
// configuration 1 once the windows' thread runs again.
TEST_F(SimMachine, TimeControlSwitchDueWhileTheWindowsThreadSleepsAnswersWithTheNewConfiguration)
{
    ASSERT_TRUE(listening());
    first->strMSN(1, QStringLiteral("5559"));
    first->intCAPIABRufanzahl(1, 1);
    first->intCAPIABAufnahmezeit(1, 3);
    mirla::config::clsConfig* night = Configs->Add(QStringLiteral("night"), QStringLiteral("Konfig1.txt"));
    night->strMSN(1, QStringLiteral("5551"));
    // The telephone link as a closed one leaves it: configuration 1 switched
    // on the PC, the telephone not reached.
    modZeitsteuerung::SetSwitchFunction([](std::int16_t index, std::int16_t) {
        mirla::config::colConfig::CopyAllFromKonfToKonf(Configs->Item(index), Configs->Item(1));
        mirla::config::PublishConfig1();
        return std::int16_t(2);
    });
    // Well inside one minute.
    if (QTime::currentTime().second() > 45)
        std::this_thread::sleep_for(std::chrono::seconds(61 - QTime::currentTime().second()));
    const QTime now = QTime::currentTime();
    TimeControl = std::make_unique<colZeitsteuerung>();
    TimeControl->Add(1, 1, 1, (now.hour() * 60 + now.minute()) / 1440.0, 2, mirla::config::neverFired());

    EngineApp run;
    modZeitsteuerung::Zeitsteuerung_Publish();
    run.start();

    struct Seen {
        bool answered = false, cleared = false;
    };
    Seen seen;
    std::thread caller([&seen] {
        // The engine's first tick decides the switch.
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        if (!ok(sim("call 0301234567 5551")))
            return;
        seen.answered = ok(sim("wait last b3 8000"));
        seen.cleared = ok(sim("wait last cleared 15000"));
    });
    std::this_thread::sleep_for(std::chrono::seconds(9));
    const QString whileHeld = debugLog();
    const QString firstWhileHeld = Configs->Item(1)->strMSN(1);
    caller.join();
    engine::End(15000);

    EXPECT_TRUE(seen.answered) << "the call was not answered as the switched configuration says";
    EXPECT_TRUE(seen.cleared);
    EXPECT_TRUE(
        whileHeld.contains(QStringLiteral("Zeitsteuerung: calls are answered with configuration 2 from now on")));
    // The windows' part has not run yet.
    EXPECT_EQ(firstWhileHeld, QStringLiteral("5559"));
    EXPECT_FALSE(whileHeld.contains(QStringLiteral("umgeschalten")));

    QCoreApplication::processEvents();
    EXPECT_EQ(Configs->Item(1)->strMSN(1), QStringLiteral("5551"));
    EXPECT_EQ(
        debugLog().count(QStringLiteral("Zeitsteuerung: Konfiguration 2 am PC umgeschalten; Telefon nicht erreicht")),
        1);
    EXPECT_EQ(mirla::config::Config1()->row(1).msn, QStringLiteral("5551"));

    modZeitsteuerung::SetSwitchFunction({});
    TimeControl.reset();
    modZeitsteuerung::Zeitsteuerung_Publish();
    mirla::config::UsePublishedConfig1(false);
}

// A caller whose phonebook entry names an announcement of their own hears
// it, not the row's, with the machine at 0 rings, whether the windows'
// thread is held or free: the engine reads the announcements the books
// published and asks no window for them. The books are those of a start:
// the telephone's book first (a plain table, looked up by the text of its
// numbers), then a number list.
TEST_F(SimMachine, CallersOwnAnnouncementPlaysAtOnceWithTheWindowsHeldOrFree)
{
    first->intCAPIABRufanzahl(1, 0);
    first->intCAPIABAufnahmezeit(1, 3);
    // The caller's own announcement lasts 6 s, the row's (voice.wav) 2 s.
    const QString own = modDuoSound::Sound().DefaultSoundPath + QStringLiteral("own.wav");
    {
        QFile f(own);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(mirla::testing::WavBytes(mirla::testing::TonePcm(8000 * 6, 440, 9000)));
    }
    Phonebook::ResetEnvironment();
    Phonebook::DataPath = folder.folder() + QStringLiteral("Data/");
    QDir().mkpath(Phonebook::DataPath);
    Phonebook::Phonebooks = std::make_shared<colPhonebook>();
    auto phone = Phonebook::Phonebooks->Add(QStringLiteral("Telephone"), QStringLiteral("PhbZadad.dbf"), QString());
    phone->IsZadadPhb = 1;
    ASSERT_EQ(phone->DBOpen(-1), 0);
    ASSERT_EQ(phone->EintragAdd(QStringLiteral("Someone"), {}, {}, {}, {}, QStringLiteral("0407654321"), {}, {}, {}),
              -1);
    auto user = Phonebook::Phonebooks->Add(QStringLiteral("User"), QStringLiteral("User.dbf"), QString());
    user->dwPHBType = PDB_TYPE_PHB_LIST;
    ASSERT_EQ(user->DBOpen(-1), 0);
    ASSERT_EQ(user->EintragAdd(QStringLiteral("Caller"), {}, {}, {}, {}, QStringLiteral("0301234567"), {}, {}, own),
              -1);
    Phonebook::PublishBookViews();
    struct Books {
        ~Books()
        {
            Phonebook::Phonebooks.reset();
            Phonebook::ResetEnvironment();
        }
    } books;

    EngineApp run;
    run.start();
    for (const bool held : {true, false}) {
        SCOPED_TRACE(held ? "held" : "free");
        ASSERT_TRUE(exchangeSeesTheChannelListen());
        ASSERT_TRUE(ok(sim("call 0301234567 5551")));
        const std::string id = sim("last").substr(3);
        std::atomic<qint64> answeredToCleared{-1};
        std::thread caller([&answeredToCleared, id] {
            if (!ok(sim("wait " + id + " b3 8000")))
                return;
            QElapsedTimer t;
            t.start();
            if (ok(sim("wait " + id + " cleared 20000")))
                answeredToCleared = t.elapsed();
        });
        QElapsedTimer waited;
        waited.start();
        // The windows' thread waits on something else meanwhile, or runs
        // its event loop.
        while (waited.elapsed() < 13000) {
            if (held)
                std::this_thread::sleep_for(std::chrono::milliseconds(13000));
            else
                QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        }
        caller.join();
        // The caller's 6 s, then the message's 3 units of 0.864 s.
        EXPECT_GT(answeredToCleared.load(), 8000) << "the row's announcement played";
        QCoreApplication::processEvents();
    }
    engine::End(15000);

    EXPECT_FALSE(debugLog().contains(QStringLiteral("did not name the caller's announcement")));
    const mirla::testing::DbfTable t = callLogTable();
    ASSERT_EQ(t.records.size(), 2) << t.error.toStdString();
    EXPECT_EQ(t.field(0, "STATE"), QStringLiteral("135"));
    EXPECT_EQ(t.field(1, "STATE"), QStringLiteral("135"));
}

// The call log that takes its time over each record (a slow disk): the
// engine is still writing a call's record when the next call comes.
class SlowCallLog final : public mirla::CallLogServices {
public:
    std::atomic<int> writing{0};
    int saveEntry() override
    {
        held();
        return real().saveEntry();
    }
    int saveEntryEndedAt(double end) override
    {
        held();
        return real().saveEntryEndedAt(end);
    }
    bool holdsEntryEndedAt(double end) override { return real().holdsEntryEndedAt(end); }
    std::int32_t recordCount() override { return real().recordCount(); }
    bool openAgain() override { return real().openAgain(); }
    void newRecordings(QVector<std::int32_t>& records, double firstDay, double end) override
    {
        real().newRecordings(records, firstDay, end);
    }
    QString recordingFile(std::int32_t record) override { return real().recordingFile(record); }
    void numberOf(std::int32_t record, QString& msn, QString& number) override { real().numberOf(record, msn, number); }
    void setSeen(std::int32_t record) override { real().setSeen(record); }
    void numberSeen(const QString& number, QObject* listView) override { real().numberSeen(number, listView); }

private:
    static mirla::CallLogServices& real() { return mirla::calllog::ServiceImpl(); }
    void held()
    {
        ++writing;
        std::this_thread::sleep_for(std::chrono::milliseconds(800));
    }
};

// A caller hangs up, and the next call is offered 5 ms later, while the
// engine is still writing the first call's record: the new call rings, the
// machine answers it, and every call is logged. The first caller hangs up
// while it rings, or once the machine has answered and recorded (the channel
// stops listening while a call is connected, and listens again as soon as
// the line is free, not only once that call is logged).
TEST_F(SimMachine, CallOfferedJustAfterTheLastOneClearedRingsAndIsLogged)
{
    ASSERT_TRUE(listening());
    first->intCAPIABRufanzahl(1, 1);
    first->intCAPIABAufnahmezeit(1, 2);
    SlowCallLog slow;
    Services().callLog = &slow;
    // A test that stops half-way leaves this call log behind neither: it is
    // let go once the engine (below) has ended.
    struct Restore {
        ~Restore() { Services().callLog = &mirla::calllog::ServiceImpl(); }
    } restore;
    EngineApp run;
    run.start();

    int records = 0;
    for (const bool answered : {false, true}) {
        SCOPED_TRACE(answered ? "answered" : "ringing");
        ASSERT_TRUE(exchangeSeesTheChannelListen());
        ASSERT_TRUE(ok(sim("call 0301234567 5551")));
        const std::string gone = sim("last").substr(3);
        ASSERT_TRUE(ok(sim("wait " + gone + (answered ? " b3 8000" : " alerting 5000"))));
        if (answered) // the caller leaves a message
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
        ASSERT_TRUE(ok(sim("hangup " + gone)));
        QElapsedTimer t;
        t.start();
        while (slow.writing.load() == records && t.elapsed() < 5000)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ASSERT_EQ(slow.writing.load(), records + 1) << "the first call's record was not written";
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        // The channel listened again before that record was begun, and the
        // exchange takes a listen as it is sent: the first offer reaches it.
        const std::string answer = sim("call 0407654321 5551");
        ASSERT_TRUE(ok(answer)) << answer << ": the channel did not listen again before the record was written";
        // Still while the first call's record is written.
        EXPECT_EQ(slow.writing.load(), records + 1);
        const std::string next = answer.substr(3);
        EXPECT_EQ(SimWorld::sim->SettledState(next), "alerting") << sim("info " + next);
        EXPECT_TRUE(ok(sim("wait " + next + " b3 8000"))) << "the machine did not answer";
        EXPECT_TRUE(ok(sim("wait " + next + " cleared 15000")));
        records += 2;
        // Both records written (each held 0.8 s).
        t.restart();
        while (slow.writing.load() < records && t.elapsed() < 5000)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    engine::End(15000);

    const mirla::testing::DbfTable log = callLogTable();
    ASSERT_EQ(log.records.size(), 4) << log.error.toStdString();
    const char* states[] = {"134", "135", "135", "135"};
    for (int r = 0; r < 4; ++r) {
        EXPECT_EQ(log.field(r, "RUFNUMMER").trimmed(),
                  r % 2 == 0 ? QStringLiteral("0301234567") : QStringLiteral("0407654321"))
            << r;
        EXPECT_EQ(log.field(r, "STATE"), QLatin1String(states[r])) << r;
    }
}

// When the exchange goes away during a message, the call ends as cleared and
// is logged with the message as far as it was recorded; the window is told
// once, a dial fails visibly while the channel has no registration, and the
// channel registers again, so the next call rings and is logged.
TEST_F(SimMachine, LostExchangeEndsTheCallAndTheChannelRegistersAgain)
{
    // What the status bar would show at each refresh.
    struct StatusBar : ::mirla::testing::FakeMainWindow {
        QList<bool> lostShown;
        void setStatus() override { lostShown << modCti::ExchangeLost(); }
    } main;
    Services().mainWindow = &main;
    modDuoSound::Sound().FormatRecording = 17;
    first->intCAPIABAufnahmezeit(1, 100);
    ASSERT_TRUE(ok(sim("call 0301234567 5551")));
    ASSERT_TRUE(machineState(135));
    ASSERT_TRUE(ok(sim("wait last b3 5000")));
    ASSERT_TRUE(ok(sim("play last " + SimWorld::dir + "/voice.wav")));
    ASSERT_TRUE(pumpAB([] { return Channel0()->ABRecording.load(); }));
    QElapsedTimer recording;
    recording.start();
    ASSERT_TRUE(pumpAB([&] { return recording.elapsed() > 1500; }));

    ASSERT_TRUE(ok(sim("drop")));
    ASSERT_TRUE(pumpAB(modCti::ExchangeLost));
    EXPECT_EQ(CurrentCall().CallState.load(), 0);
    EXPECT_EQ(main.lostShown.count(true), 1);
    EXPECT_TRUE(debugLog().contains(QStringLiteral("connection to the exchange lost"))) << debugLog().toStdString();
    EXPECT_EQ(CurrentCall().LastReasonText, modCtiDef::CapiInfoText(0x3301));
    mirla::testing::DbfTable t = callLogTable();
    ASSERT_EQ(t.records.size(), 1) << t.error.toStdString();
    EXPECT_EQ(t.field(0, "STATE"), QStringLiteral("135"));
    const QString message = modDuoSound::GetSoundPath(t.field(0, "FILE").trimmed());
    EXPECT_GT(soxi(QStringLiteral("-D"), message).toDouble(), 1.0) << message.toStdString();

    // Nothing that needs the exchange pretends to work meanwhile.
    EXPECT_FALSE(Zadad30::Dial(QStringLiteral("0123")));
    EXPECT_EQ(messages(), QStringList{QStringLiteral("Err: CtiConnect -1")});

    ASSERT_TRUE(pumpAB([] { return !modCti::ExchangeLost(); }, 20000));
    EXPECT_EQ(main.lostShown.count(true), 1);
    EXPECT_FALSE(main.lostShown.last());
    EXPECT_TRUE(debugLog().contains(QStringLiteral("registered again")));
    ASSERT_EQ(sim("waitapps 1 5000"), "OK");
    ASSERT_TRUE(ok(sim("call 0407654321 5551")));
    ASSERT_TRUE(machineState(135));
    EXPECT_TRUE(ok(sim("hangup last")));
    ASSERT_TRUE(machineState(0));
    t = callLogTable();
    ASSERT_EQ(t.records.size(), 2) << t.error.toStdString();
    EXPECT_EQ(t.field(1, "RUFNUMMER").trimmed(), QStringLiteral("0407654321"));
    Services().mainWindow = nullptr;
}

// Ending the program (its shutdown ends the channel) during a call writes
// that call's record as a hang-up would, with the message recorded so far
// and its header complete, before the library clears the call.
TEST_F(SimMachine, EndingDuringACallWritesItsRecord)
{
    struct Case {
        const char* name;
        std::int16_t state;
        bool message;
    };
    const Case cases[] = {{"ringing", 134, false}, {"answered at the PC", 144, false}, {"recording", 135, true}};
    int records = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(listening());
        first->intCAPIABAufnahmezeit(1, 100);
        const std::string id = callIn(c.state);
        ASSERT_FALSE(id.empty());
        if (c.message) {
            QElapsedTimer recording;
            recording.start();
            ASSERT_TRUE(pumpAB([&] { return recording.elapsed() > 1500; }));
        }

        modCti::CtiExit();
        EXPECT_TRUE(ok(sim("wait " + id + " cleared 5000")));
        const mirla::testing::DbfTable t = callLogTable();
        ASSERT_EQ(t.records.size(), ++records) << t.error.toStdString();
        EXPECT_EQ(t.field(records - 1, "STATE"), QString::number(c.state));
        const QString file = t.field(records - 1, "FILE").trimmed();
        EXPECT_EQ(file.startsWith(QStringLiteral("Msg")), c.message) << file.toStdString();
        if (c.message) {
            // Stopped: the header tells the whole message.
            const double seconds = soxi(QStringLiteral("-D"), modDuoSound::GetSoundPath(file)).toDouble();
            EXPECT_GT(seconds, 1.4);
        }

        modCti::CtiInit();
        modCti::CtiRegister();
        ASSERT_EQ(sim("waitapps 1 5000"), "OK");
    }
}

// A message recording that cannot start (the disk is full) leaves the call's
// record without a message and no file behind; the caller is not left
// speaking into nothing (the machine ends the call after the announcement),
// and the user is told once, naming the sound folder.
TEST_F(SimMachine, RecordingThatCannotStartEndsTheCallAndIsTold)
{
    first->intCAPIABAufnahmezeit(1, 100);
    for (int call = 0; call < 2; ++call) {
        SCOPED_TRACE(call);
        ASSERT_TRUE(listening());
        ASSERT_TRUE(ok(sim("call 0301234567 5551")));
        ASSERT_TRUE(machineState(135));
        const QStringList before = QDir(modDuoSound::Sound().DefaultSoundPath).entryList({QStringLiteral("Msg*")});
        // Writes beyond 20 bytes fail until the announcement has ended.
        struct rlimit old { };
        ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
        const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        struct rlimit full = old;
        full.rlim_cur = 20;
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &full), 0);
        const bool ended = pumpAB([] { return !Channel0()->ABPlaying.load(); });
        setrlimit(RLIMIT_FSIZE, &old);
        std::signal(SIGXFSZ, oldHandler);
        ASSERT_TRUE(ended);
        EXPECT_FALSE(Channel0()->ABRecording.load());
        EXPECT_EQ(QDir(modDuoSound::Sound().DefaultSoundPath).entryList({QStringLiteral("Msg*")}), before);

        // Cleared at once, long before the machine's maximum time (86 s).
        EXPECT_TRUE(ok(sim("wait last cleared 5000")));
        ASSERT_TRUE(machineState(0));
        const mirla::testing::DbfTable t = callLogTable();
        ASSERT_EQ(t.records.size(), call + 1) << t.error.toStdString();
        EXPECT_EQ(t.field(call, "STATE"), QStringLiteral("135"));
        EXPECT_TRUE(t.field(call, "FILE").trimmed().isEmpty()) << t.field(call, "FILE").toStdString();
    }
    const QStringList told = prompt.texts(mirla::testing::ScriptedPrompt::Kind::MessageWindow);
    ASSERT_EQ(told.size(), 1) << told.join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(told.first().startsWith(modLanguage::GetLangString(1303)));
    EXPECT_TRUE(told.first().contains(QDir::cleanPath(modDuoSound::Sound().DefaultSoundPath)))
        << told.first().toStdString();
}

// The disk refuses the message part-way (the file may not grow further):
// the message keeps what it holds, its header tells that length, it stays
// linked to the call, the call ends, and the user is told it was cut.
TEST_F(SimMachine, MessageCutByARefusedWriteIsKeptAndTold)
{
    first->intCAPIABAufnahmezeit(1, 100);
    ASSERT_TRUE(ok(sim("call 0301234567 5551")));
    ASSERT_TRUE(machineState(135));
    ASSERT_TRUE(ok(sim("wait last b3 5000")));
    ASSERT_TRUE(ok(sim("play last " + SimWorld::dir + "/voice.wav")));
    ASSERT_TRUE(pumpAB([] { return Channel0()->ABRecording.load(); }));
    const QString message = modDuoSound::GetSoundPath(Channel0()->ABLastFilePath);
    ASSERT_TRUE(pumpAB([&] { return QFileInfo(message).size() > 46 + 8000; }));

    struct rlimit old { };
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit full = old;
    full.rlim_cur = static_cast<rlim_t>(QFileInfo(message).size() + 16000);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &full), 0);
    QElapsedTimer cut;
    cut.start();
    const bool cleared = pumpAB([] { return CurrentCall().CallState.load() == 0; }, 15000);
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);
    ASSERT_TRUE(cleared);
    EXPECT_LT(cut.elapsed(), 10000);

    const mirla::testing::DbfTable t = callLogTable();
    ASSERT_EQ(t.records.size(), 1) << t.error.toStdString();
    EXPECT_EQ(t.field(0, "STATE"), QStringLiteral("135"));
    EXPECT_EQ(modDuoSound::GetSoundPath(t.field(0, "FILE").trimmed()), message);
    const double seconds = soxi(QStringLiteral("-D"), message).toDouble();
    EXPECT_GT(seconds, 0.5);
    EXPECT_LE(seconds, (QFileInfo(message).size() - 46) / 16000.0 + 0.001);

    // The refused write and the message cut short: a notice each, both
    // naming the message.
    const QStringList told =
        prompt.texts(mirla::testing::ScriptedPrompt::Kind::MessageWindow).filter(QFileInfo(message).fileName());
    ASSERT_EQ(told.size(), 2) << told.join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(told[0].startsWith(modLanguage::GetLangString(1303))) << told[0].toStdString();
    EXPECT_TRUE(told[1].startsWith(modLanguage::GetLangString(1308))) << told[1].toStdString();
}

// An announcement that cannot be played counts as played at once: the machine
// goes on to the recording, the call is logged with its message, and the user
// is told once per file which announcement could not be played.
TEST_F(SimMachine, DamagedAnnouncementGoesStraightToTheMessage)
{
    const auto cases = mirla::testing::DamagedWavs();
    int records = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString file = folder.folder() + QLatin1String(c.name) + QStringLiteral(".wav");
        {
            QFile f(file);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(c.bytes);
        }
        first->strCAPIABFile(1, file);
        for (int call = 0; call < 2; ++call) {
            ASSERT_TRUE(listening());
            ASSERT_TRUE(ok(sim("call 0301234567 5551")));
            ASSERT_TRUE(machineState(135));
            ASSERT_TRUE(pumpAB([] { return Channel0()->ABRecording.load(); }, 4000)) << "the caller is held in silence";
            ASSERT_TRUE(machineState(0));
            const mirla::testing::DbfTable t = callLogTable();
            ASSERT_EQ(t.records.size(), ++records) << t.error.toStdString();
            EXPECT_TRUE(t.field(records - 1, "FILE").trimmed().startsWith(QStringLiteral("Msg")));
        }
        const QStringList told = prompt.texts(mirla::testing::ScriptedPrompt::Kind::MessageWindow);
        const QString shown = QDir::cleanPath(file);
        EXPECT_EQ(told.filter(shown).size(), 1) << told.join(QLatin1Char('|')).toStdString();
        EXPECT_TRUE(told.last().contains(modLanguage::GetLangString(1309)));
    }
}

// A take-over is never cut at the machine's maximum time, whether it comes
// during the announcement or during the message.
TEST_F(SimMachine, UserTakesTheCallOver)
{
    const QString longAnnouncement = folder.folder() + QStringLiteral("long.wav");
    {
        QFile f(longAnnouncement);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(mirla::testing::WavBytes(mirla::testing::TonePcm(8000 * 8, 600, 9000)));
    }
    for (const bool duringMessage : {false, true}) {
        SCOPED_TRACE(duringMessage);
        ASSERT_TRUE(listening());
        first->strCAPIABFile(1,
                             duringMessage ? QString::fromStdString(SimWorld::dir + "/voice.wav") : longAnnouncement);
        ASSERT_TRUE(ok(sim("call 0301234567 5551")));
        ASSERT_TRUE(machineState(135));
        if (duringMessage) {
            ASSERT_TRUE(pumpAB([] { return Channel0()->ABRecording.load(); }));
        }
        Zadad30::AnswerCallAB();
        ASSERT_TRUE(machineState(144));
        // Well past the machine's 3 units (2.6 s) from both the answer and
        // the message's start.
        EXPECT_FALSE(pumpAB([] { return CurrentCall().CallState.load() != 144; }, 5000));
        EXPECT_EQ(sim("info last").find(" state=cleared "), std::string::npos) << sim("info last");
        EXPECT_TRUE(ok(sim("hangup last")));
        ASSERT_TRUE(machineState(0));
        EXPECT_EQ(Channel0()->ABState.load(), 0);
    }
}

TEST_F(SimMachine, RemoteQueryBehindThePin)
{
    const QString message = leaveMessage();
    ASSERT_FALSE(message.isEmpty());

    // The right PIN during the recording: the partial recording goes, the
    // welcome prompt plays with the count.
    ASSERT_TRUE(listening());
    ASSERT_TRUE(ok(sim("call 0301234567 5551")));
    ASSERT_TRUE(machineState(135));
    ASSERT_TRUE(ok(sim("wait last b3 5000")));
    ASSERT_TRUE(pumpAB([] { return Channel0()->ABRecording.load(); }));
    const QString partial = Channel0()->ABLastFilePath;
    ASSERT_TRUE(ok(sim("dtmf last 1234#")));
    ASSERT_TRUE(pumpAB(remoteOpen));
    EXPECT_FALSE(QFile::exists(modDuoSound::GetSoundPath(partial)));
    EXPECT_EQ(DataChunk(modDuoSound::Sound().DefaultSoundPath + QStringLiteral("tmpttscount.wav")),
              JoinedData({"willkommen.wav", "Siehaben.wav", "1e.wav", "neueNt.wav", "04help.wav"}));

    // "4": the header, then the message.
    ASSERT_TRUE(ok(sim("dtmf last 4")));
    ASSERT_TRUE(pumpAB([] { return modAB::Snapshot().MessageIndex == 1; }));
    EXPECT_EQ(DataChunk(modDuoSound::Sound().DefaultSoundPath + QStringLiteral("tmptts.wav")),
              JoinedData({"nachrichtnr.wav", "1.wav", "fMSN.wav", "5.wav", "5.wav", "5.wav", "1.wav", "von.wav",
                          "0.wav", "3.wav", "0.wav", "1.wav", "2.wav", "3.wav", "4.wav", "5.wav", "6.wav", "7.wav"}));
    EXPECT_TRUE(pumpAB([] { return modAB::Snapshot().PlayQueue.isEmpty(); })) << "the message did not follow";

    // "2", "#": marked as heard.
    ASSERT_TRUE(ok(sim("dtmf last 2")));
    ASSERT_TRUE(pumpAB([] { return modAB::Snapshot().PendingConfirm == 1; }));
    ASSERT_TRUE(ok(sim("dtmf last #")));
    ASSERT_TRUE(pumpAB([] { return modAB::Snapshot().PendingConfirm == 0; }));
    EXPECT_TRUE(ok(sim("hangup last")));
    ASSERT_TRUE(machineState(0));
    const mirla::testing::DbfTable t = callLogTable();
    ASSERT_EQ(t.records.size(), 2);
    EXPECT_EQ(t.field(0, "NEW"), QStringLiteral("0"));
    EXPECT_TRUE(t.field(1, "FILE").trimmed().isEmpty()) << "the deleted partial recording is still linked";
}

// A dial while a call is up places nothing and leaves that call as it was:
// ringing, answered at the PC, dialled and connected, or the machine's
// message, which is still cut at the machine's maximum time and linked. Each
// call is logged once with its own state.
TEST_F(SimMachine, DialWhileACallIsUpLeavesThatCall)
{
    struct Case {
        const char* name;
        std::int16_t state;
    };
    const Case cases[] = {{"ringing", 134}, {"answered at the PC", 144}, {"dialled", 16}, {"machine's message", 135}};
    int records = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(listening());
        const std::string id = callIn(c.state);
        ASSERT_FALSE(id.empty());
        const QString number = CurrentCall().Number;
        const QString msn = CurrentCall().MSN;
        prompt.calls.clear();

        EXPECT_FALSE(Zadad30::Dial(QStringLiteral("0123")));
        EXPECT_EQ(messages(), QStringList{QStringLiteral("Err: CtiConnect -2")});
        EXPECT_EQ(CurrentCall().CallState.load(), c.state);
        EXPECT_EQ(CurrentCall().Number, number);
        EXPECT_EQ(CurrentCall().MSN, msn);
        EXPECT_EQ(sim("last").substr(3), id) << "a second call was placed";

        if (c.state != 135) {
            EXPECT_TRUE(ok(sim("hangup " + id)));
        }
        // The machine's call ends at its maximum time (3 units, 2.6 s).
        ASSERT_TRUE(machineState(0));
        EXPECT_TRUE(ok(sim("wait " + id + " cleared 5000")));
        const mirla::testing::DbfTable t = callLogTable();
        ASSERT_EQ(t.records.size(), ++records) << t.error.toStdString();
        const int r = records - 1;
        EXPECT_EQ(t.field(r, "STATE"), QString::number(c.state));
        EXPECT_EQ(t.field(r, "RUFNUMMER").trimmed(), c.state == 16 ? QStringLiteral("0456") : number);
        const QString file = t.field(r, "FILE").trimmed();
        EXPECT_EQ(file.startsWith(QStringLiteral("Msg")), c.state == 135) << file.toStdString();
        if (c.state == 135) {
            const double seconds = soxi(QStringLiteral("-D"), modDuoSound::GetSoundPath(file)).toDouble();
            EXPECT_GT(seconds, 1.5);
            EXPECT_LT(seconds, 3.5);
        }
    }
}

// A row without recording time plays the announcement, records nothing and
// then ends the call, which is logged without a message.
TEST_F(SimMachine, NoRecordingTimeEndsTheCallAfterTheAnnouncement)
{
    first->intCAPIABAufnahmezeit(1, 0);
    const QDir sounds(modDuoSound::Sound().DefaultSoundPath);
    const QStringList before = sounds.entryList({QStringLiteral("Msg*")});
    ASSERT_TRUE(ok(sim("call 0301234567 5551")));
    ASSERT_TRUE(machineState(135));
    ASSERT_TRUE(ok(sim("wait last b3 5000")));
    const std::string heard = SimWorld::dir + "/heard0.wav";
    EXPECT_TRUE(ok(sim("record last " + heard)));
    // The announcement lasts 2 s.
    ASSERT_TRUE(machineState(0)) << "the caller is held in silence";
    EXPECT_TRUE(ok(sim("wait last cleared 5000")));
    std::error_code ec;
    EXPECT_GT(std::filesystem::file_size(heard, ec), 8000u) << "the announcement was not heard";
    EXPECT_EQ(sounds.entryList({QStringLiteral("Msg*")}), before);
    const mirla::testing::DbfTable t = callLogTable();
    ASSERT_EQ(t.records.size(), 1) << t.error.toStdString();
    EXPECT_EQ(t.field(0, "STATE"), QStringLiteral("135"));
    EXPECT_TRUE(t.field(0, "FILE").trimmed().isEmpty()) << t.field(0, "FILE").toStdString();
}

TEST_F(SimMachine, WrongPinsLockTheCallAndNothingCarriesOver)
{
    auto answered = [] {
        return listening() && ok(sim("call 0301234567 5551")) && machineState(135) && ok(sim("wait last b3 5000"));
    };
    // Three wrong entries lock this call, the right PIN then does nothing.
    ASSERT_TRUE(answered());
    ASSERT_TRUE(ok(sim("dtmf last 1111#2222#3333#")));
    ASSERT_TRUE(pumpAB([] { return modAB::Snapshot().pinLocked; }));
    ASSERT_TRUE(ok(sim("dtmf last 1234#")));
    EXPECT_FALSE(pumpAB(remoteOpen, 1500));
    EXPECT_TRUE(ok(sim("hangup last")));
    ASSERT_TRUE(machineState(0));
    EXPECT_TRUE(debugLog().contains(QStringLiteral("locked")));
    EXPECT_FALSE(debugLog().contains(QStringLiteral("1234")));
    EXPECT_FALSE(debugLog().contains(QStringLiteral("1111")));

    // A half-typed PIN does not reach the next call.
    ASSERT_TRUE(answered());
    ASSERT_TRUE(ok(sim("dtmf last 12")));
    ASSERT_TRUE(pumpAB([] { return !modAB::Snapshot().pinEntryEmpty; }));
    EXPECT_TRUE(ok(sim("hangup last")));
    ASSERT_TRUE(machineState(0));
    ASSERT_TRUE(answered());
    ASSERT_TRUE(ok(sim("dtmf last 34#")));
    EXPECT_FALSE(pumpAB(remoteOpen, 1500));
    // The next call opens with the right PIN.
    ASSERT_TRUE(ok(sim("dtmf last 1234#")));
    EXPECT_TRUE(pumpAB(remoteOpen));
    EXPECT_TRUE(ok(sim("hangup last")));
    ASSERT_TRUE(machineState(0));
}

// A caller who hangs up as the machine answers, before the announcement
// starts, or just as it ends, before the message's recording starts, is no
// fault of the announcement or of the sound folder: nothing is told and the
// call is logged as it ended, without a message. A real failure of either
// later in the run is still told.
TEST_F(SimMachine, CallerGoneAsTheMachineAnswersIsNoFaultAndLaterFaultsAreTold)
{
    const QString announcement = folder.folder() + QStringLiteral("ansage.wav");
    ASSERT_TRUE(mirla::testing::WriteToneWav(announcement));
    first->strCAPIABFile(1, announcement);
    first->intCAPIABAufnahmezeit(1, 100);
    auto told = [this] { return prompt.texts(mirla::testing::ScriptedPrompt::Kind::MessageWindow); };
    // Only the queue steps run: the machine's step after the announcement's
    // end waits for the timer.
    auto queueSteps = [](const std::function<bool()>& done) {
        QElapsedTimer t;
        t.start();
        while (!done() && t.elapsed() < 8000) {
            modCti::CtiProcessCallbackQueue();
            QThread::msleep(10);
        }
        return done();
    };
    struct Case {
        const char* name;
        bool announcementPlayed;
    };
    int records = 0;
    for (const Case c : {Case{"before the announcement", false}, Case{"as the announcement ends", true}}) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(listening());
        ASSERT_TRUE(ok(sim("call 0301234567 5551")));
        ASSERT_TRUE(pumpAB([] { return Channel0()->ABState.load() == 1; }));
        ASSERT_TRUE(ok(sim("wait last b3 5000")));
        if (c.announcementPlayed) {
            ASSERT_TRUE(queueSteps([] { return Channel0()->ABPlaying.load(); }));
            // The announcement lasts 2 s.
            QElapsedTimer playing;
            playing.start();
            queueSteps([&] { return playing.elapsed() > 3000; });
        }
        ASSERT_TRUE(ok(sim("hangup last")));
        ASSERT_TRUE(ok(sim("wait last cleared 5000")));
        // The library has taken the clearing before the program's next steps.
        QThread::msleep(300);
        ASSERT_TRUE(machineState(0));
        EXPECT_EQ(told(), QStringList());
        EXPECT_FALSE(debugLog().contains(QStringLiteral("could not be"))) << debugLog().toStdString();
        const mirla::testing::DbfTable t = callLogTable();
        ASSERT_EQ(t.records.size(), ++records) << t.error.toStdString();
        EXPECT_EQ(t.field(records - 1, "STATE"), QStringLiteral("135"));
        EXPECT_TRUE(t.field(records - 1, "FILE").trimmed().isEmpty()) << t.field(records - 1, "FILE").toStdString();
    }
    EXPECT_TRUE(QDir(modDuoSound::Sound().DefaultSoundPath).entryList({QStringLiteral("Msg*")}).isEmpty());

    // The announcement damaged: told.
    {
        QFile f(announcement);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(mirla::testing::DamagedWavs().front().bytes);
    }
    ASSERT_TRUE(listening());
    ASSERT_TRUE(ok(sim("call 0301234567 5551")));
    ASSERT_TRUE(pumpAB([] { return Channel0()->ABRecording.load(); }));
    ASSERT_TRUE(ok(sim("hangup last")));
    ASSERT_TRUE(machineState(0));
    ASSERT_EQ(told().size(), 1) << told().join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(told().last().startsWith(modLanguage::GetLangString(1309))) << told().last().toStdString();
    EXPECT_TRUE(told().last().contains(QDir::cleanPath(announcement))) << told().last().toStdString();

    // The disk takes no message: told.
    ASSERT_TRUE(mirla::testing::WriteToneWav(announcement));
    ASSERT_TRUE(listening());
    ASSERT_TRUE(ok(sim("call 0301234567 5551")));
    ASSERT_TRUE(machineState(135));
    struct rlimit old { };
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit full = old;
    full.rlim_cur = 20;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &full), 0);
    const bool ended = pumpAB([] { return !Channel0()->ABPlaying.load(); });
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);
    ASSERT_TRUE(ended);
    ASSERT_TRUE(machineState(0));
    ASSERT_EQ(told().size(), 2) << told().join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(told().last().contains(modLanguage::GetLangString(1303))) << told().last().toStdString();
}

// Without the prompts' snippets (an empty announcement folder) the remote
// query is silent where a prompt would be, but goes on: after the PIN, "4"
// plays the first message and "3" the next, each into the line in full.
TEST_F(SimMachine, RemoteQueryWithoutSnippetsPlaysTheMessages)
{
    auto writeTone = [this](const char* name, double hz) {
        const QString file = folder.folder() + QLatin1String(name);
        QFile f(file);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(mirla::testing::WavBytes(mirla::testing::TonePcm(16000, hz, 9000)));
        return file.toStdString();
    };
    first->strCAPIABFile(1, QString::fromStdString(writeTone("ansage.wav", 350)));
    ASSERT_TRUE(QDir(modDuoSound::Sound().AnsagePath).removeRecursively());
    ASSERT_TRUE(QDir().mkpath(modDuoSound::Sound().AnsagePath));

    // Two messages, each in a voice of its own.
    QStringList messages;
    for (const double hz : {700.0, 1100.0}) {
        ASSERT_TRUE(listening());
        ASSERT_TRUE(ok(sim("call 0301234567 5551")));
        ASSERT_TRUE(machineState(135));
        ASSERT_TRUE(pumpAB([] { return Channel0()->ABRecording.load(); }));
        ASSERT_TRUE(ok(sim("play last " + writeTone(hz < 1000 ? "voice1.wav" : "voice2.wav", hz))));
        ASSERT_TRUE(machineState(0));
        const mirla::testing::DbfTable t = callLogTable();
        ASSERT_FALSE(t.records.isEmpty());
        messages << modDuoSound::GetSoundPath(t.field(t.records.size() - 1, "FILE").trimmed());
        ASSERT_TRUE(QFileInfo(messages.last()).size() > 46 + 16000) << messages.last().toStdString();
    }

    ASSERT_TRUE(listening());
    ASSERT_TRUE(ok(sim("call 0301234567 5551")));
    ASSERT_TRUE(machineState(135));
    ASSERT_TRUE(ok(sim("wait last b3 5000")));
    const std::string heard = SimWorld::dir + "/heard-query.wav";
    ASSERT_TRUE(ok(sim("record last " + heard)));
    ASSERT_TRUE(ok(sim("dtmf last 1234#")));
    ASSERT_TRUE(pumpAB(remoteOpen));
    for (const char* key : {"4", "3"}) {
        SCOPED_TRACE(key);
        const std::int32_t index = *key == '4' ? 1 : 2;
        ASSERT_TRUE(ok(sim(std::string("dtmf last ") + key)));
        ASSERT_TRUE(pumpAB([&] { return modAB::Snapshot().MessageIndex == index; }));
        // The header is passed at once and the message follows, to its end.
        ASSERT_TRUE(pumpAB([] { return modAB::Snapshot().PlayQueue.isEmpty(); }, 2000)) << "the message did not follow";
        ASSERT_TRUE(pumpAB([] { return !Channel0()->ABPlaying.load(); }));
    }
    ASSERT_TRUE(ok(sim("hangup last")));
    ASSERT_TRUE(machineState(0));
    ASSERT_TRUE(ok(sim("wait last cleared 5000")));

    // Each message's sound reached the caller unchanged, in the order asked.
    const QByteArray line = DataChunk(QString::fromStdString(heard));
    qsizetype after = 0;
    for (const QString& message : messages) {
        SCOPED_TRACE(message.toStdString());
        const QByteArray sound = DataChunk(message);
        const QByteArray middle = sound.mid(sound.size() / 4, 8000);
        ASSERT_EQ(middle.size(), 8000);
        const qsizetype at = line.indexOf(middle, after);
        EXPECT_GE(at, after) << "the message was not heard";
        after = std::max(after, at);
    }
}

} // namespace
} // namespace mirla::calls::testing
