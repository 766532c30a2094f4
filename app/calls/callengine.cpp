#include "callengine.h"

#include "calljournal.h"
#include "clscti.h"
#include "ctireconnect.h"
#include "currentcall.h"
#include "modab.h"
#include "modcti.h"
#include "modduosound.h"
#include "runactions.h"

#include "common/language.h"
#include "common/log.h"
#include "common/prompt.h"
#include "common/settings.h"
#include "common/uithread.h"
#include "config/configview.h"
#include "config/zeitsteuerung.h"

#include <QDeadlineTimer>
#include <QObject>
#include <QSocketNotifier>
#include <QThread>
#include <QTimer>
// QDaemonThread: a thread whose loop runs before the application object.
#include <QtCore/private/qthread_p.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cassert>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace mirla::calls {

namespace {

const QString kDebug = QStringLiteral("debug.txt");

// The queue step and the machine's clock.
constexpr int kTickMs = 100;
// The call's duration as the windows show it.
constexpr int kSecondMs = 1000;
// A step that met the status function in the middle of a record comes again
// this soon.
constexpr int kBusyRetryMs = 1;

std::atomic<QThread*> g_thread{nullptr};
// Lives on the engine's thread: its timers and notifiers belong to it.
QObject* g_home = nullptr;
// Set as the home goes, the last of the engine's own steps on its thread:
// whoever deletes the thread reads it first, so that what the thread made is
// seen as made before it is freed (Qt's own wait for the thread is not
// visible to a thread checker).
std::atomic<bool> g_homeGone{false};

class Home final : public QObject {
public:
    ~Home() override { g_homeGone.store(true, std::memory_order_release); }
};
std::atomic<bool> g_running{false};
std::atomic<bool> g_ended{false};
// Until when the windows' own end may run once they began it (steady clock,
// ms); 0 while they have not.
std::atomic<std::int64_t> g_windowsEndBy{0};
// The calls' timers (engine thread): stopped by the calls' end.
std::vector<QTimer*> g_ticks;
std::atomic<bool> g_wakePending{false};
std::mutex g_endLock;
std::vector<std::function<void()>> g_atEnd; // engine thread

template <typename F> void quietly(const char* what, F&& f)
{
    try {
        f();
    } catch (const std::exception& e) {
        Log_Modul::WriteLog(kDebug,
                            QStringLiteral("Call engine: ") + QLatin1String(what) + QStringLiteral(": ") +
                                QString::fromLocal8Bit(e.what()));
    } catch (...) {
        Log_Modul::WriteLog(kDebug, QStringLiteral("Call engine: ") + QLatin1String(what) + QStringLiteral(" failed"));
    }
}

void drain();

// The records waiting, then the machine's and the journal's steps. The
// exchange's reconnect runs only from the tick, once no record waits.
void step(bool tick)
{
    // Once the calls have ended nothing of them runs again: no reconnect
    // registers anew, no journal is written after it was closed.
    if (g_ended.load())
        return;
    const bool all = modCti::CtiHandleWaiting();
    if (!all) {
        QTimer::singleShot(kBusyRetryMs, g_home, [] { drain(); });
    } else if (tick) {
        quietly("reconnect", [] { modCti::ExchangeStep(); });
    }
    quietly("answering machine", [] { modAB::ABTimer(); });
    quietly("journal", [] { journal::Note(); });
}

void drain()
{
    g_wakePending = false;
    quietly("records", [] { step(false); });
}

// The engine's wake-up: the status function's records and the work handed
// to the engine share it; it is read on the engine's thread.
ui::Wakeup& wakeup()
{
    static ui::Wakeup w;
    return w;
}

// Work for the engine: the windows' requests and whatever else is handed to
// it.
ui::WorkList g_posted;

void runPosted()
{
    g_posted.drain([](std::function<void()>& work) { quietly("request", work); });
}

// Each wake: the records first (a request may be about the call they
// change), then the work handed over, in the order given.
void woken()
{
    if (g_wakePending.load())
        drain();
    runPosted();
}

// The engine takes no more work: what was handed over before runs now, on
// its thread, and the thread's loop ends.
void closeAndQuit()
{
    for (auto& work : g_posted.close())
        quietly("request", work);
    QThread::currentThread()->quit();
}

// Questions the event actions and DDE commands left to the windows (a
// window's title, an AT line, a dial's carrier): none may run once the calls
// have ended. Each still pending is cancelled and logged as not run; its
// asker's reply never comes.
void dropQuestionsToTheWindows() { mirla::ui::CancelPendingQuestions(); }

// The calls' end on the engine's thread.
void endCalls()
{
    for (QTimer* t : std::exchange(g_ticks, {}))
        t->stop();
    quietly("ABExit", [] { modAB::ABExit(); });
    quietly("CtiExit", [] { modCti::CtiExit(); });
    // No state changes after the channel: an event action still waiting or
    // talking to a peer that does not answer ends here, logged.
    quietly("EndActions", [] { Zadad30::EndActions(); });
    quietly("questions", [] { dropQuestionsToTheWindows(); });
    // Then what the calls used: their last record is written by now.
    for (auto& work : std::exchange(g_atEnd, {}))
        quietly("end", work);
    Log_Modul::WriteLog(kDebug, QStringLiteral("Call engine: calls ended"));
}

// The calls' end once, whoever asks first (a signal, the windows' end).
void endOnce()
{
    std::lock_guard<std::mutex> l(g_endLock);
    if (g_ended.load())
        return;
    endCalls();
    g_ended = true;
}

} // namespace

namespace {

// A text of its own. The view goes to another thread: a text that shared its
// characters with the call would be freed by whichever thread let go of it
// last, through a count kept inside Qt that a thread checker cannot follow.
QString own(const QString& text) { return text.isNull() ? QString() : QString(text.constData(), text.size()); }

} // namespace

CallView ViewOfCall()
{
    const CurrentCallRecord& c = CurrentCall();
    CallView v;
    static_cast<CallRecordData&>(v) = RecordFieldsOf(c);
    for (QString* text : {&v.number, &v.msn, &v.charge, &v.duration, &v.recordingFile})
        *text = own(*text);
    v.callId = c.CallId;
    v.startTime = c.StartTime;
    v.lastReason = own(c.LastReasonText);
    if (const clsCti* ch = Channel0()) {
        v.machineState = ch->ABState.load();
        v.listenIn = ch->ABMithören();
    }
    return v;
}

namespace engine {

bool Running() { return g_running.load(); }

bool OnEngineThread() { return !g_running.load() || QThread::currentThread() == g_thread.load(); }

void AssertEngine() { assert(OnEngineThread()); }

void Start()
{
    if (g_running.load())
        return;
    g_ended = false;
    g_wakePending = false;
    g_posted.open();
    // The settings the engine reads are a copy, taken where a change is
    // whole, from now on.
    UsePublishedCallSettings();
    mirla::config::UsePublishedConfig1();
    modDuoSound::UsePublishedSound();
    // A daemon thread delivers its timers, notifiers and posted work before
    // the application object exists and while its constructor waits for a
    // display that does not answer; a plain QThread would drop them then.
    auto* thread = new QDaemonThread;
    thread->setObjectName(QStringLiteral("calls"));
    g_homeGone = false;
    g_home = new Home;
    g_home->moveToThread(thread);
    QObject::connect(thread, &QThread::finished, g_home, &QObject::deleteLater);
    // The wake's notifier belongs to the engine's thread: made there, first
    // thing. Wakes before it are kept by the descriptor.
    QObject::connect(
        thread, &QThread::started, g_home, [] { wakeup().listen(g_home, [] { woken(); }); }, Qt::DirectConnection);
    g_thread = thread;
    thread->start();
    g_running = true;
}

void StartTicks()
{
    // The timers belong to the engine's thread: made and started there.
    Post([] {
        if (g_ended.load())
            return;
        auto* tick = new QTimer(g_home);
        tick->setInterval(kTickMs);
        QObject::connect(tick, &QTimer::timeout, g_home, [] { quietly("tick", [] { step(true); }); });
        tick->start();
        g_ticks.push_back(tick);
        auto* second = new QTimer(g_home);
        second->setInterval(kSecondMs);
        QObject::connect(second, &QTimer::timeout, g_home, [] {
            quietly("duration", [] { Zadad30::UpdateDuration(); });
            // Which time-control entry is due is decided here, so a held
            // windows' thread keeps no call on the old configuration.
            quietly("time control", [] { modZeitsteuerung::Zeitsteuerung_Decide(); });
        });
        second->start();
        g_ticks.push_back(second);
    });
}

namespace {

// False when the engine has ended and the work was not taken (logged).
bool postToEngine(std::function<void()> work)
{
    switch (g_posted.put(std::move(work))) {
    case ui::WorkList::Put::Wake:
        wakeup().wake();
        return true;
    case ui::WorkList::Put::Queued:
        return true;
    case ui::WorkList::Put::Refused:
        break;
    }
    Log_Modul::WriteLog(kDebug, QStringLiteral("Call engine: work came after its end and was not run"));
    return false;
}

} // namespace

bool Post(std::function<void()> work)
{
    if (OnEngineThread()) {
        work();
        return true;
    }
    return postToEngine(std::move(work));
}

bool Call(std::function<void()> work, int boundMs, WhileWaiting waiting)
{
    if (OnEngineThread()) {
        work();
        return true;
    }
    struct Done {
        std::mutex lock;
        std::condition_variable changed;
        bool done = false;
        std::exception_ptr error;
    };
    auto done = std::make_shared<Done>();
    const bool taken = postToEngine([done, work] {
        std::exception_ptr error;
        try {
            work();
        } catch (...) {
            error = std::current_exception();
        }
        std::lock_guard<std::mutex> l(done->lock);
        done->error = error;
        done->done = true;
        done->changed.notify_all();
    });
    if (!taken)
        return false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(boundMs, 0));
    std::unique_lock<std::mutex> l(done->lock);
    auto finished = [&] { return done->done; };
    if (waiting == WhileWaiting::AnswerWindows && ui::OnUiThread()) {
        // Short waits between runs of the windows' work: what the engine
        // asks them meanwhile is answered within a few milliseconds.
        constexpr auto kSlice = std::chrono::milliseconds(5);
        while (!finished()) {
            l.unlock();
            ui::RunPosted();
            l.lock();
            if (finished())
                break;
            const auto now = std::chrono::steady_clock::now();
            if (boundMs >= 0 && now >= deadline)
                return false;
            done->changed.wait_for(
                l, boundMs < 0 ? kSlice : std::min<std::chrono::steady_clock::duration>(kSlice, deadline - now),
                finished);
        }
    } else if (boundMs < 0) {
        done->changed.wait(l, finished);
    } else if (!done->changed.wait_until(l, deadline, finished)) {
        return false;
    }
    if (done->error)
        std::rethrow_exception(done->error);
    return true;
}

void Wake()
{
    if (!g_running.load() || g_wakePending.exchange(true))
        return;
    wakeup().wake();
}

void Request(std::uint64_t callId, const QString& what, std::function<void()> work)
{
    const bool checked = g_running.load();
    Post([callId, what, work = std::move(work), checked] {
        // The call it names is over once it ended, not only once the next
        // one began: nothing of an ended call is touched, and nothing set
        // for it holds for the next.
        if (checked && callId == 0) {
            // Nothing to tell: the user asked for nothing that did not happen
            // (a Hang up or the listen-in panel with no call shown).
            Log_Modul::WriteLog(kDebug, QStringLiteral("Call engine: ") + what + QStringLiteral(" refused: no call"));
            return;
        }
        if (checked && (callId != CurrentCall().CallId || CurrentCall().Over)) {
            const QString line = QStringLiteral("Call engine: ") + what +
                QStringLiteral(" refused: the call it was meant for has ended");
            Log_Modul::WriteLog(kDebug, line);
            ui::PostView([] { prompt().showMessageWindow(modLanguage::GetLangString(1451)); });
            return;
        }
        work();
    });
}

void AtEnd(std::function<void()> work)
{
    Post([work = std::move(work)]() mutable {
        if (g_ended.load())
            work();
        else
            g_atEnd.push_back(std::move(work));
    });
}

bool Ended() { return g_ended.load(); }

bool End(int boundMs, WhileWaiting waiting)
{
    if (!g_running.load()) {
        // No engine (a start that failed before it, or the calls' own
        // tests): the end runs here.
        endOnce();
        return true;
    }
    QThread* thread = g_thread.load();
    if (QThread::currentThread() == thread) {
        endOnce();
        closeAndQuit();
        return true;
    }
    // One deadline for the calls' end and the thread's together.
    const QDeadlineTimer deadline(std::max(boundMs, 0));
    if (!Call(
            [] {
                endOnce();
                closeAndQuit();
            },
            boundMs, waiting))
        thread->quit();
    if (thread->wait(deadline)) {
        g_running = false;
        g_home = nullptr;
        // Gone by now: the thread deletes it as it finishes.
        for (int i = 0; i < 1000 && !g_homeGone.load(std::memory_order_acquire); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        delete g_thread.exchange(nullptr);
        // No engine reads the copies any more: the calls' code that runs
        // without one reads the live values, as before the start.
        UsePublishedCallSettings(false);
        mirla::config::UsePublishedConfig1(false);
        modDuoSound::UsePublishedSound(false);
        return true;
    }
    Log_Modul::WriteLog(
        kDebug,
        QStringLiteral("Call engine: its thread did not end within %1 ms; nothing it uses is closed").arg(boundMs));
    return false;
}

namespace {
std::int64_t steadyMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}
} // namespace

void WindowsEnding(int boundMs) { g_windowsEndBy.store(steadyMs() + std::max(boundMs, 0)); }

void WatchSignals(int fd)
{
    Post([fd] {
        auto* notifier = new QSocketNotifier(fd, QSocketNotifier::Read, g_home);
        QObject::connect(notifier, &QSocketNotifier::activated, g_home, [fd, notifier] {
            char c = 0;
            const ssize_t n = ::read(fd, &c, 1);
            (void)n;
            notifier->setEnabled(false);
            Log_Modul::WriteLog(kDebug, QStringLiteral("Call engine: termination signal, ending the calls"));
            endOnce();
        });
    });
}

void WatchProcessEnd(int fd, int processBoundMs)
{
    // The windows end in order on their own thread; should that thread never
    // get to it (a display that stopped, also in the middle of start-up),
    // the process ends anyway, its calls logged and its registration
    // released by the engine meanwhile.
    std::thread([fd, processBoundMs] {
        char c = 0;
        ssize_t n;
        do
            n = ::read(fd, &c, 1);
        while (n < 0 && errno == EINTR);
        if (n != 1)
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(processBoundMs));
        // Windows in their own end by now get the time it was given: their
        // settings are not cut in two.
        for (std::int64_t by; (by = g_windowsEndBy.load()) != 0 && steadyMs() < by;)
            std::this_thread::sleep_for(std::chrono::milliseconds(by - steadyMs()));
        Log_Modul::WriteLog(kDebug, QStringLiteral("Call engine: the windows did not end in time, the process ends"));
        ::_exit(0);
    }).detach();
}

} // namespace engine
} // namespace mirla::calls
