// The hand-overs between threads: records and work handed to the call engine
// and to the user-interface thread from other threads while the receiver is
// busy, and work that races the receiver's end. Built with a thread checker
// too (scripts/test.sh), which sees every hand-over here.
#include "fixture.h"

#include "calls/callengine.h"
#include "calls/clscti.h"
#include "calls/currentcall.h"
#include "calls/modcti.h"
#include "calls/runactions.h"
#include "calls/testing/fakecti.h"
#include "calls/testing/fakewavduo.h"

#include "common/language.h"
#include "common/settings.h"
#include "common/testing/scriptedprompt.h"
#include "common/testing/fakeservices.h"
#include "common/uithread.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QRegularExpression>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <mutex>
#include <string>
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
        held.note();
        return 0;
    }
    bool holdsEntryEndedAt(double) override
    {
        std::lock_guard<std::mutex> l(lock);
        return held.holds();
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
    HeldCalls held;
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
        // The event actions a test set go with it, also when it stopped early.
        SetActionWindowFunctions({}, {});
        Settings().ActionTable.clear();
        PublishCallSettings();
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

    // The call that rings (1001) ends, and the windows have shown its end:
    // nothing of it is left for the next case.
    void endTheCall()
    {
        fake.deliver(FakeCti::connection(kId, "Disconnected", 1, 0x101, "5551", "1001", 0x3490));
        EXPECT_TRUE(waitFor([&] { return log.written().size() == 1 && LastView().state == 0; }));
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

// Event actions that ask the windows about a window while the windows'
// thread does not run: the engine goes on meanwhile (it answers at once),
// each question not taken within its bound is logged as without a window, in
// table order, and never runs later once the windows' thread runs again.
TEST_F(HandOver, WindowQuestionsPastTheirBoundNeverRunLater)
{
    QCoreApplication app(argc, argv);
    std::atomic<int> looked{0};
    std::atomic<int> closedWindows{0};
    SetActionWindowFunctions(
        [&](const QString&) {
            ++looked;
            return true;
        },
        [&](const QString&) {
            ++closedWindows;
            return QStringLiteral("OK gesendet");
        });
    Settings().ActionTable = {ActionEntry{1, 3, 2, QStringLiteral("Rechner"), {}, {}},
                              ActionEntry{1, 3, 0, QStringLiteral("/bin/true"), QStringLiteral("Rechner"), {}}};
    PublishCallSettings();
    engine::Start();
    fake.deliver(FakeCti::connection(kId, "D_ConnectPending", 1, 0x101, "5551", "1001"));
    // The windows' thread runs nothing from here: the engine rings the call
    // and asks, and is free meanwhile.
    const QString actionLog = folder.folder() + QStringLiteral("Action.log");
    auto logLines = [&] {
        return QString::fromLatin1(mirla::testing::readFileBytes(actionLog))
            .split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    };
    QElapsedTimer t;
    t.start();
    while (CurrentCall().CallState.load() != 134 && t.elapsed() < 5000)
        QThread::msleep(5);
    ASSERT_EQ(CurrentCall().CallState.load(), 134);
    QThread::msleep(200);
    QElapsedTimer asked;
    asked.start();
    EXPECT_TRUE(engine::Call([] {}, 1000)) << "the engine waits for the windows";
    EXPECT_LT(asked.elapsed(), 1000);
    while (logLines().size() < 2 && t.elapsed() < 2 * kWindowBoundMs + 4000)
        QThread::msleep(20);
    const QStringList lines = logLines();
    ASSERT_EQ(lines.size(), 2) << lines.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(lines[0].endsWith(QStringLiteral("Fenster nicht gefunden"))) << lines[0].toStdString();
    // No window known: the program is started.
    EXPECT_TRUE(lines[1].endsWith(QStringLiteral("'Rechner'\t"))) << lines[1].toStdString();
    EXPECT_TRUE(debugLog().contains(QStringLiteral("cancelled, it does not run"))) << debugLog().toStdString();
    // The windows' thread runs again: the questions are gone.
    waitFor([] { return false; }, 500);
    EXPECT_EQ(looked.load(), 0);
    EXPECT_EQ(closedWindows.load(), 0);
    EXPECT_EQ(mirla::ui::PendingQuestions(), 0);
    endTheCall();
    engine::End(10000);
}

// Window questions asked at every phase of a second while the windows'
// thread runs nothing: none is given up before its bound, wherever the
// event loop would round a timer to.
TEST_F(HandOver, AWindowQuestionIsNeverGivenUpBeforeItsBound)
{
    QCoreApplication app(argc, argv);
    engine::Start();
    constexpr int kBoundMs = 2000;
    constexpr int kCount = 20;
    constexpr int kStepMs = 53;
    std::vector<qint64> waited(kCount, -1);
    std::atomic<int> ended{0};
    ASSERT_TRUE(engine::Post([&] {
        for (int i = 0; i < kCount; ++i)
            QTimer::singleShot(i * kStepMs, Qt::PreciseTimer, [&, i] {
                QElapsedTimer t;
                t.start();
                mirla::ui::AskLater<int>(
                    QStringLiteral("for a test"), [] { return 1; }, kBoundMs,
                    [&, i, t](std::optional<int> answer) {
                        waited[size_t(i)] = answer ? -2 : t.elapsed();
                        ++ended;
                    },
                    [](std::function<void()> back) { return engine::Post(std::move(back)); });
            });
    }));
    // The windows' thread sleeps, not running its events, until every
    // question has its reply.
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(kCount * kStepMs + kBoundMs + 5000);
    while (ended.load() < kCount && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_EQ(ended.load(), kCount);
    for (int i = 0; i < kCount; ++i) {
        SCOPED_TRACE(i * kStepMs);
        EXPECT_GE(waited[size_t(i)], kBoundMs);
    }
    engine::End(10000);
}

// The program's end while window questions wait for the windows: the
// actions are logged as not run and the questions never run.
TEST_F(HandOver, TheEndCancelsTheWindowQuestionsThatWait)
{
    QCoreApplication app(argc, argv);
    std::atomic<int> closedWindows{0};
    SetActionWindowFunctions({}, [&](const QString&) {
        ++closedWindows;
        return QStringLiteral("OK gesendet");
    });
    Settings().ActionTable = {ActionEntry{1, 3, 2, QStringLiteral("Rechner"), {}, {}},
                              ActionEntry{1, 3, 2, QStringLiteral("Notizen"), {}, {}}};
    PublishCallSettings();
    engine::Start();
    fake.deliver(FakeCti::connection(kId, "D_ConnectPending", 1, 0x101, "5551", "1001"));
    QElapsedTimer t;
    t.start();
    // The two closes address windows of their own: both questions wait.
    while (mirla::ui::PendingQuestions() < 2 && t.elapsed() < 5000)
        QThread::msleep(5);
    ASSERT_EQ(mirla::ui::PendingQuestions(), 2);
    engine::End(10000);
    waitFor([] { return false; }, 300);
    EXPECT_EQ(closedWindows.load(), 0);
    EXPECT_EQ(mirla::ui::PendingQuestions(), 0);
    const QString actions =
        QString::fromLatin1(mirla::testing::readFileBytes(folder.folder() + QStringLiteral("Action.log")));
    EXPECT_EQ(actions.count(QStringLiteral("Not run: the program ended")), 2) << actions.toStdString();
    EXPECT_TRUE(debugLog().contains(QStringLiteral("not run: the program ended"))) << debugLog().toStdString();
}

// A box of the program's own on the windows' thread (a request's failure
// box: a step handed to it that waits in a loop of its own for a click)
// stands while a call rings: the event actions' window questions are
// answered inside its loop, so the program named with a window that is
// there is not started and the window is closed, as without the box.
TEST_F(HandOver, WindowQuestionsAreAnsweredWhileABoxOfTheProgramsOwnStands)
{
    QCoreApplication app(argc, argv);
    std::atomic<int> closedWindows{0};
    SetActionWindowFunctions([](const QString& title) { return title == QStringLiteral("Rechner"); },
                             [&](const QString&) {
                                 ++closedWindows;
                                 return QStringLiteral("OK gesendet");
                             });
    Settings().ActionTable = {ActionEntry{1, 3, 0, QStringLiteral("/bin/true"), QStringLiteral("Rechner"), {}},
                              ActionEntry{1, 3, 2, QStringLiteral("Notizen"), {}, {}}};
    PublishCallSettings();
    const QString actionLog = folder.folder() + QStringLiteral("Action.log");
    auto logLines = [&] {
        return QString::fromLatin1(mirla::testing::readFileBytes(actionLog))
            .split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    };
    engine::Start();
    std::atomic<bool> boxOpen{false};
    bool boxClosed = false;
    QStringList whileTheBoxStood;
    std::thread engineSide([&] {
        mirla::ui::Post([&] {
            boxOpen = true;
            QEventLoop box;
            QTimer look;
            QElapsedTimer open;
            open.start();
            QObject::connect(&look, &QTimer::timeout, [&] {
                whileTheBoxStood = logLines();
                if (whileTheBoxStood.size() >= 2 || open.elapsed() > 3 * kWindowBoundMs + 2000)
                    box.quit();
            });
            look.start(20);
            box.exec();
            boxClosed = true;
        });
        while (!boxOpen.load())
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        fake.deliver(FakeCti::connection(kId, "D_ConnectPending", 1, 0x101, "5551", "1001"));
    });
    EXPECT_TRUE(waitFor([&] { return boxClosed; }, 4 * kWindowBoundMs + 5000));
    engineSide.join();
    ASSERT_EQ(whileTheBoxStood.size(), 2) << whileTheBoxStood.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(whileTheBoxStood[0].endsWith(QStringLiteral("'Rechner'\tWindow exists !")))
        << whileTheBoxStood[0].toStdString();
    EXPECT_TRUE(whileTheBoxStood[1].endsWith(QStringLiteral("'Notizen'\tOK gesendet")))
        << whileTheBoxStood[1].toStdString();
    EXPECT_EQ(closedWindows.load(), 1);
    endTheCall();
    engine::End(10000);
}

// A window question the windows took and are stuck in when its bound passes
// (a display that stopped in the middle of the search): the engine goes on
// at the bound, logs the action as it was told ("Fenster nicht gefunden"),
// and when the windows go on the question closes nothing: the log and the
// desktop say the same.
TEST_F(HandOver, AQuestionGivenUpAtItsBoundActsNothingWhenTheWindowsGoOn)
{
    QCoreApplication app(argc, argv);
    const QString actionLog = folder.folder() + QStringLiteral("Action.log");
    bool loggedWhileStuck = false;
    bool mayAct = true;
    int closedWindows = 0;
    // The windows' side of the close: it has found the window, the display
    // stalls until the engine has logged its line (or far past the bound),
    // then it would send the close.
    SetActionWindowFunctions({}, [&](const QString&) {
        QElapsedTimer stuck;
        stuck.start();
        while (!loggedWhileStuck && stuck.elapsed() < 3 * kWindowBoundMs + 2000) {
            QThread::msleep(20);
            loggedWhileStuck = !mirla::testing::readFileBytes(actionLog).isEmpty();
        }
        mayAct = mirla::ui::MayAct();
        if (!mayAct)
            return QStringLiteral("Fenster nicht gefunden");
        ++closedWindows;
        return QStringLiteral("OK gesendet");
    });
    Settings().ActionTable = {ActionEntry{1, 3, 2, QStringLiteral("Rechner"), {}, {}}};
    PublishCallSettings();
    engine::Start();
    fake.deliver(FakeCti::connection(kId, "D_ConnectPending", 1, 0x101, "5551", "1001"));
    // The windows take the question at once, and are stuck in it.
    EXPECT_TRUE(waitFor([&] { return !mayAct || closedWindows > 0; }, 4 * kWindowBoundMs + 5000));
    EXPECT_TRUE(loggedWhileStuck) << "the engine waited for the windows past the bound";
    EXPECT_FALSE(mayAct);
    EXPECT_EQ(closedWindows, 0) << "a question given up at its bound closed the window later";
    waitFor([] { return false; }, 300);
    const QString actions = QString::fromLatin1(mirla::testing::readFileBytes(actionLog));
    EXPECT_TRUE(actions.endsWith(QStringLiteral("'Rechner'\tFenster nicht gefunden\r\n"))) << actions.toStdString();
    EXPECT_EQ(actions.count(QStringLiteral("\r\n")), 1) << actions.toStdString();
    EXPECT_TRUE(debugLog().contains(QStringLiteral("given up, it acts nothing"))) << debugLog().toStdString();
    EXPECT_TRUE(debugLog().contains(QStringLiteral("was given up before it acted"))) << debugLog().toStdString();
    EXPECT_EQ(mirla::ui::PendingQuestions(), 0);
    endTheCall();
    engine::End(10000);
}

// A window's request for a call that has ended, before the next one began
// (an Answer clicked while the window still showed the ringing, just after
// the caller hung up): refused and told, nothing of it done, nothing it
// would set left for the next call. A request while the window shows no call
// in progress (none since the start, or the last one shown as ended) names
// no call: refused and logged, nothing told.
TEST_F(HandOver, ARequestForACallThatHasEndedIsRefusedAndTold)
{
    QCoreApplication app(argc, argv);
    engine::Start();
    const QString told = modLanguage::GetLangString(1451);
    auto& p = prompt;
    const auto boxes = [&] { return p.texts(mirla::testing::ScriptedPrompt::Kind::MessageWindow).count(told); };
    const auto requestAll = [] {
        Zadad30::AnswerCall();
        Zadad30::AnswerCallAB();
        Zadad30::ListenIn(true);
        Zadad30::HangUp();
    };
    const auto refusedLines = [this](const char* why) {
        int n = 0;
        for (const char* what : {"answer", "take-over", "listen-in", "hang-up"})
            n += debugLog().count(QLatin1String(what) + QLatin1String(" refused: ") + QLatin1String(why));
        return n;
    };

    // Right after the start: no call shown (this process may have shown
    // calls of other tests before, all of them ended).
    ASSERT_EQ(LastView().state, 0);
    requestAll();
    ASSERT_TRUE(waitFor([&] { return refusedLines("no call") == 4; })) << debugLog().toStdString();
    EXPECT_EQ(boxes(), 0);

    fake.deliver(FakeCti::connection(kId, "D_ConnectPending", 1, 0x101, "5551", "1001"));
    ASSERT_TRUE(waitFor([] { return LastView().state == 134; }));
    const std::uint64_t rang = LastView().callId;
    fake.deliver(FakeCti::connection(kId, "Disconnected", 1, 0x101, "5551", "1001", 0x3490));
    // The engine ends the call while the window still shows it ringing: its
    // events are not run meanwhile.
    QElapsedTimer t;
    t.start();
    while (log.written().size() != 1 && t.elapsed() < 10000)
        QThread::msleep(5);
    ASSERT_EQ(log.written().size(), 1);
    ASSERT_EQ(LastView().state, 134) << "the window was told of the end before the clicks";
    const auto before = fake.journal().size();
    requestAll();
    ASSERT_TRUE(waitFor([&] { return boxes() == 4; })) << debugLog().toStdString();
    EXPECT_EQ(refusedLines("the call it was meant for has ended"), 4);
    bool answered = true;
    ASSERT_TRUE(engine::Call([&] { answered = Channel0()->AnsweredAtPC; }, 5000));
    EXPECT_FALSE(answered);
    auto journal = fake.journal();
    for (auto i = before; i < journal.size(); ++i)
        EXPECT_EQ(journal[i].rfind("cti_AnswerCall", 0), std::string::npos) << journal[i];

    // The window shows the call as ended: a click names no call.
    ASSERT_TRUE(waitFor([&] { return LastView().state == 0; }));
    ASSERT_EQ(LastView().callId, rang) << "no other call began";
    requestAll();
    ASSERT_TRUE(waitFor([&] { return refusedLines("no call") == 8; })) << debugLog().toStdString();
    waitFor([] { return false; }, 200);
    EXPECT_EQ(boxes(), 4);
    journal = fake.journal();
    for (auto i = before; i < journal.size(); ++i)
        EXPECT_EQ(journal[i].rfind("cti_AnswerCall", 0), std::string::npos) << journal[i];

    // A new start after that call: no call since it, though the engine and
    // the window still hold the earlier one; a click names no call.
    engine::End(10000);
    engine::Start();
    requestAll();
    ASSERT_TRUE(waitFor([&] { return refusedLines("no call") == 12; })) << debugLog().toStdString();
    waitFor([] { return false; }, 200);
    EXPECT_EQ(boxes(), 4);
    EXPECT_EQ(refusedLines("the call it was meant for has ended"), 4);
    engine::End(10000);
}

// A box on the windows' thread (a step handed to it that waits in a loop of
// its own for a click) stands while a call rings and ends: the display and
// the call list follow the call inside the box's loop; a step handed over
// meanwhile waits until the box is closed.
TEST_F(HandOver, ACallHandledWhileABoxStandsIsShownBeforeTheBoxCloses)
{
    QCoreApplication app(argc, argv);
    mirla::testing::FakeMainWindow main;
    Services().mainWindow = &main;
    struct Restore {
        ~Restore() { Services().mainWindow = nullptr; }
    } restore;
    window.texts.clear();
    engine::Start();

    struct Inside {
        bool shown = false, refreshed = false, stepRan = false;
    } inside;
    std::atomic<bool> boxOpen{false};
    bool laterStepRan = false; // the windows' thread's
    std::thread engineSide([&] {
        mirla::ui::Post([&] {
            boxOpen = true;
            QEventLoop box;
            QTimer look;
            QElapsedTimer open;
            open.start();
            QObject::connect(&look, &QTimer::timeout, [&] {
                inside.shown = LastView().callId > 0 && LastView().state == 0 &&
                    LastView().number == QStringLiteral("0301234") &&
                    !window.texts.value(QStringLiteral("lblStatus")).isEmpty();
                inside.refreshed = main.callListRefreshes > 0;
                if ((inside.shown && inside.refreshed) || open.elapsed() > 8000)
                    box.quit();
            });
            look.start(20);
            box.exec();
            inside.stepRan = laterStepRan;
        });
        while (!boxOpen.load())
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        mirla::ui::Post([&] { laterStepRan = true; });
        fake.deliver(FakeCti::connection(kId, "D_ConnectPending", 1, 0x101, "5551", "0301234"));
        fake.deliver(FakeCti::connection(kId, "Disconnected", 1, 0x101, "5551", "0301234", 0x3490));
    });
    EXPECT_TRUE(waitFor([&] { return laterStepRan; }, 15000));
    engineSide.join();
    EXPECT_EQ(log.written(), QStringList{QStringLiteral("0301234")});
    EXPECT_TRUE(inside.shown) << "the call was not shown while the box stood";
    EXPECT_TRUE(inside.refreshed) << "the call list was not refreshed while the box stood";
    EXPECT_FALSE(inside.stepRan) << "a step ran inside another step's box";
    engine::End(10000);
}

// Code of the windows' thread's own that waits in a loop (a timer's send to
// the telephone): a step handed over meanwhile waits for it, a view does not.
TEST_F(HandOver, StepsWaitForTheWindowsOwnLoopViewsDoNot)
{
    QCoreApplication app(argc, argv);
    std::vector<std::string> order;
    {
        const mirla::ui::StepScope own;
        std::thread elsewhere([&order] {
            mirla::ui::Post([&order] { order.push_back("step"); });
            mirla::ui::PostView([&order] { order.push_back("view"); });
        });
        elsewhere.join();
        waitFor([&] { return !order.empty(); }, 3000);
        QThread::msleep(100);
        QCoreApplication::processEvents();
        order.push_back("own loop ends");
    }
    EXPECT_TRUE(waitFor([&] { return order.size() >= 3; }, 3000));
    EXPECT_EQ(order, (std::vector<std::string>{"view", "own loop ends", "step"}));
}

// Updates of the call handed to a windows' thread that does not run meanwhile
// (a box that stands an hour): one view per state of the call, each showing
// its newest values, not one per update.
TEST_F(HandOver, UpdatesOfTheCallWhileTheWindowsWaitAreShownOncePerState)
{
    QCoreApplication app(argc, argv);
    window.statusTexts.clear();
    std::thread engineSide([] {
        for (const std::int16_t state : {std::int16_t(16), std::int16_t(0)}) {
            CurrentCall().CallState = state;
            for (int second = 0; second < 1000; ++second) {
                CurrentCall().Duration = QString::number(second);
                Zadad30::ShowCallInfo(1 | 8);
            }
        }
    });
    engineSide.join();
    QCoreApplication::processEvents();
    EXPECT_EQ(window.statusTexts.size(), 2);
    EXPECT_EQ(LastView().state, 0);
    EXPECT_EQ(window.texts.value(QStringLiteral("lblDauer")), QStringLiteral("999"));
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
