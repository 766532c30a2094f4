// The hand-overs between threads: records and work handed to the call engine
// and to the user-interface thread from other threads while the receiver is
// busy, and work that races the receiver's end. Built with a thread checker
// too (scripts/test.sh), which sees every hand-over here.
#include "fixture.h"

#include "calls/callengine.h"
#include "calls/testing/fakecti.h"
#include "calls/testing/fakewavduo.h"

#include "common/uithread.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QRegularExpression>
#include <QThread>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace mirla::calls::testing {
namespace {

constexpr std::int32_t kId = 3; // the registration id the scripted cti hands out

// The call log's records by calling number, in the order written.
class NumberLog final : public mirla::CallLogServices {
public:
    int saveEntry() override
    {
        std::lock_guard<std::mutex> l(lock);
        numbers << CallForRecord().number;
        return 0;
    }
    std::int32_t recordCount() override { return static_cast<std::int32_t>(written().size()); }
    void newRecordings(QVector<std::int32_t>&, double, double) override { }
    QString recordingFile(std::int32_t) override { return {}; }
    void numberOf(std::int32_t, QString&, QString&) override { }
    void setSeen(std::int32_t) override { }
    void numberSeen(const QString&, QObject*) override { }

    // A list of its own: a copy sharing the engine's would be let go on this
    // thread while the engine's next append reuses its storage, an order
    // the checker cannot see through Qt's relaxed reference counts.
    QStringList written() const
    {
        std::lock_guard<std::mutex> l(lock);
        return QStringList(numbers.cbegin(), numbers.cend());
    }

private:
    mutable std::mutex lock;
    QStringList numbers;
};

// What each of several threads handed over, numbered, and what ran, so that
// each piece can be checked to have run once, in its thread's order, or to
// have been refused.
class Ledger {
public:
    Ledger(int threads, int each) : each_(each), ran_(threads * each), taken_(threads * each) { }

    std::function<void()> work(int thread, int i)
    {
        return [this, thread, i] {
            ran_[index(thread, i)].fetch_add(1);
            std::lock_guard<std::mutex> l(lock_);
            order_.emplace_back(thread, i);
        };
    }
    void taken(int thread, int i, bool yes) { taken_[index(thread, i)] = yes; }
    int ran(int thread, int i) const { return ran_[index(thread, i)].load(); }
    bool taken(int thread, int i) const { return taken_[index(thread, i)].load(); }

    // Each thread's pieces ran in the order it handed them over.
    bool inOrder() const
    {
        std::lock_guard<std::mutex> l(lock_);
        std::vector<int> last(taken_.size() / each_, -1);
        for (const auto& [thread, i] : order_) {
            if (i <= last[thread])
                return false;
            last[thread] = i;
        }
        return true;
    }

private:
    std::size_t index(int thread, int i) const { return static_cast<std::size_t>(thread * each_ + i); }

    int each_;
    std::vector<std::atomic<int>> ran_;
    std::vector<std::atomic<bool>> taken_;
    mutable std::mutex lock_;
    std::vector<std::pair<int, int>> order_;
};

// Until done() or the bound, running the calling thread's events meanwhile.
template <typename F> bool waitFor(F done, int boundMs = 10000)
{
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > boundMs)
            return false;
        QCoreApplication::processEvents();
        QThread::msleep(5);
    }
    return true;
}

class HandOver : public CallWorld {
protected:
    void SetUp() override
    {
        CallWorld::SetUp();
        Services().callLog = &log;
        fake.codes["cti_Register"] = kId;
        setCti(&fake);
        setWavduo(&sound);
        first->strMSN(1, QStringLiteral("5551"));
        modCti::CtiInit();
        modCti::CtiRegister();
    }
    void TearDown() override
    {
        if (engine::Running())
            engine::End(10000);
        modCti::CtiExit();
        setCti(nullptr);
        setWavduo(nullptr);
        CallWorld::TearDown();
    }

    // The lines of the debug log that tell work not run, summed.
    int toldNotRun() const
    {
        static const QRegularExpression told(QStringLiteral("(\\d+) piece\\(s\\) of work came after its end"));
        int sum = 0;
        for (auto m = told.globalMatch(debugLog()); m.hasNext();)
            sum += m.next().captured(1).toInt();
        sum += static_cast<int>(debugLog().count(QStringLiteral("Call engine: work came after its end")));
        return sum;
    }

    NumberLog log;
    FakeCti fake;
    FakeWavduo sound;
    int argc = 1;
    char name[16] = "handover_test";
    char* argv[2] = {name, nullptr};
};

// Whole calls reported by cti's worker while the engine is busy with
// something else: once it is free, each record is handled, in the order it
// came, once: each call rang and was logged, in turn.
TEST_F(HandOver, RecordsThatComeWhileTheEngineIsBusyAreHandledInOrderOnce)
{
    QCoreApplication app(argc, argv);
    engine::Start();
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<bool> busy{false};
    ASSERT_TRUE(engine::Post([released, &busy] {
        busy = true;
        released.wait();
    }));
    ASSERT_TRUE(waitFor([&] { return busy.load(); }));

    const QStringList callers = {QStringLiteral("1001"), QStringLiteral("1002"), QStringLiteral("1003"),
                                 QStringLiteral("1004")};
    std::int32_t plci = 0x101;
    for (const QString& caller : callers) {
        const std::string number = caller.toStdString();
        fake.deliver(FakeCti::connection(kId, "D_ConnectPending", 1, plci, "5551", number.c_str()));
        fake.deliver(FakeCti::connection(kId, "Disconnected", 1, plci, "5551", number.c_str(), 0x3490));
        ++plci;
    }
    // Nothing was handled while the engine was busy.
    EXPECT_TRUE(log.written().isEmpty());
    release.set_value();

    EXPECT_TRUE(waitFor([&] { return log.written().size() >= callers.size(); }));
    // Records are not handled twice: nothing more comes.
    QThread::msleep(200);
    EXPECT_EQ(log.written(), callers);
    EXPECT_EQ(CurrentCall().CallState.load(), 0);
    engine::End(10000);
    EXPECT_FALSE(engine::Running());
}

// Work handed to a receiver from several threads at once while the receiver
// is busy, and work that races the receiver's end: each piece runs once, in
// its thread's order, or it is refused and told; none is lost unseen.
struct RaceCase {
    const char* name;
    bool engine; // the call engine, else the user-interface thread
    bool end;    // the receiver ends while the work comes
};

class HandOverRace : public HandOver, public ::testing::WithParamInterface<RaceCase> { };

TEST_P(HandOverRace, EachPieceRunsOnceInOrderOrIsRefusedAndTold)
{
    constexpr int kThreads = 4;
    constexpr int kEach = 400;
    const RaceCase c = GetParam();
    auto app = std::make_unique<QCoreApplication>(argc, argv);
    std::promise<void> release;
    if (c.engine) {
        engine::Start();
        if (!c.end) {
            ASSERT_TRUE(engine::Post([released = release.get_future().share()] { released.wait(); }));
        }
    }
    QThread* const receiver = c.engine ? nullptr : QThread::currentThread();

    Ledger ledger(kThreads, kEach);
    std::atomic<int> started{0};
    std::atomic<bool> go{false};
    std::atomic<bool> wrongThread{false};
    std::atomic<int> handed{0};
    std::vector<std::thread> posters;
    for (int t = 0; t < kThreads; ++t) {
        posters.emplace_back([&, t] {
            ++started;
            while (!go.load())
                std::this_thread::yield();
            for (int i = 0; i < kEach; ++i) {
                auto work = [&wrongThread, receiver, piece = ledger.work(t, i), engine = c.engine] {
                    // Run by its receiver, or, once that has ended, by
                    // whoever hands it over.
                    if (engine ? !engine::OnEngineThread() : (receiver && !mirla::ui::OnUiThread()))
                        wrongThread = true;
                    piece();
                };
                ledger.taken(t, i, c.engine ? engine::Post(work) : mirla::ui::Post(work));
                ++handed;
                if (i % 64 == 0)
                    std::this_thread::yield();
            }
        });
    }
    while (started.load() < kThreads)
        std::this_thread::yield();
    go = true;
    if (c.end) {
        // The end comes while half the work is still to come.
        while (handed.load() < kThreads * kEach / 2)
            std::this_thread::yield();
        if (c.engine)
            engine::End(10000);
        else
            app.reset();
        for (auto& p : posters)
            p.join();
    } else {
        // The receiver is busy while the work comes; then it runs.
        for (auto& p : posters)
            p.join();
        if (c.engine)
            release.set_value();
        else
            EXPECT_TRUE(waitFor([&] {
                for (int t = 0; t < kThreads; ++t)
                    if (ledger.ran(t, kEach - 1) == 0)
                        return false;
                return true;
            }));
        if (c.engine)
            engine::End(10000);
    }

    int notRun = 0;
    for (int t = 0; t < kThreads; ++t) {
        for (int i = 0; i < kEach; ++i) {
            ASSERT_LE(ledger.ran(t, i), 1) << t << " " << i << " ran twice";
            if (!ledger.taken(t, i)) {
                ASSERT_EQ(ledger.ran(t, i), 0) << t << " " << i << " ran although refused";
            }
            if (ledger.ran(t, i) == 0) {
                if (!c.end)
                    ADD_FAILURE() << t << " " << i << " never ran";
                ++notRun;
            }
        }
    }
    EXPECT_TRUE(ledger.inOrder());
    EXPECT_FALSE(wrongThread.load());
    // What did not run is in the debug log.
    EXPECT_EQ(toldNotRun(), notRun);
}

INSTANTIATE_TEST_SUITE_P(Receivers, HandOverRace,
                         ::testing::Values(RaceCase{"EngineBusy", true, false}, RaceCase{"EngineEnds", true, true},
                                           RaceCase{"WindowsBusy", false, false}, RaceCase{"WindowsEnd", false, true}),
                         [](const ::testing::TestParamInfo<RaceCase>& p) { return std::string(p.param.name); });

} // namespace
} // namespace mirla::calls::testing
