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

#include <QObject>
#include <QSocketNotifier>
#include <QThread>
#include <QTimer>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cassert>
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

// The calls' end on the engine's thread.
void endCalls()
{
    quietly("ABExit", [] { modAB::ABExit(); });
    quietly("CtiExit", [] { modCti::CtiExit(); });
    // No state changes after the channel: an event action still waiting or
    // talking to a peer that does not answer ends here, logged.
    quietly("EndActions", [] { Zadad30::EndActions(); });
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
    auto* thread = new QThread;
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
    Call([] {
        auto* tick = new QTimer(g_home);
        tick->setInterval(kTickMs);
        QObject::connect(tick, &QTimer::timeout, g_home, [] { quietly("tick", [] { step(true); }); });
        tick->start();
        auto* second = new QTimer(g_home);
        second->setInterval(kSecondMs);
        QObject::connect(second, &QTimer::timeout, g_home, [] {
            quietly("duration", [] { Zadad30::UpdateDuration(); });
            // Which time-control entry is due is decided here, so a held
            // windows' thread keeps no call on the old configuration.
            quietly("time control", [] { modZeitsteuerung::Zeitsteuerung_Decide(); });
        });
        second->start();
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

bool Call(std::function<void()> work, int boundMs)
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
    std::unique_lock<std::mutex> l(done->lock);
    auto finished = [&] { return done->done; };
    if (boundMs < 0)
        done->changed.wait(l, finished);
    else if (!done->changed.wait_for(l, std::chrono::milliseconds(boundMs), finished))
        return false;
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
        if (checked && callId != CurrentCall().CallId) {
            const QString line = QStringLiteral("Call engine: ") + what +
                QStringLiteral(" refused: the call it was meant for has ended");
            Log_Modul::WriteLog(kDebug, line);
            ui::Post([] { prompt().showMessageWindow(modLanguage::GetLangString(1451)); });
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

void End(int boundMs)
{
    if (!g_running.load()) {
        // No engine (a start that failed before it, or the calls' own
        // tests): the end runs here.
        endOnce();
        return;
    }
    QThread* thread = g_thread.load();
    if (QThread::currentThread() == thread) {
        endOnce();
        closeAndQuit();
        return;
    }
    if (!Call(
            [] {
                endOnce();
                closeAndQuit();
            },
            boundMs))
        thread->quit();
    if (thread->wait(std::max(boundMs, 0))) {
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
    } else {
        Log_Modul::WriteLog(kDebug, QStringLiteral("Call engine: its thread did not end in time"));
    }
}

void WatchSignals(int fd, int processBoundMs)
{
    Post([fd, processBoundMs] {
        auto* notifier = new QSocketNotifier(fd, QSocketNotifier::Read, g_home);
        QObject::connect(notifier, &QSocketNotifier::activated, g_home, [fd, processBoundMs, notifier] {
            char c = 0;
            const ssize_t n = ::read(fd, &c, 1);
            (void)n;
            notifier->setEnabled(false);
            Log_Modul::WriteLog(kDebug, QStringLiteral("Call engine: termination signal, ending the calls"));
            endOnce();
            // The windows end in order on their own thread; should that
            // thread never get to it (a display that stopped), the process
            // ends anyway, its calls logged and its registration released.
            std::thread([processBoundMs] {
                std::this_thread::sleep_for(std::chrono::milliseconds(processBoundMs));
                Log_Modul::WriteLog(kDebug,
                                    QStringLiteral("Call engine: the windows did not end in time, the process ends"));
                ::_exit(0);
            }).detach();
        });
    });
}

} // namespace engine
} // namespace mirla::calls
