#include "common/uithread.h"

#include "common/log.h"

#include <QCoreApplication>
#include <QObject>
#include <QSocketNotifier>
#include <QThread>

#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cassert>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <stdexcept>
#include <utility>

namespace mirla::ui {

WorkList::Put WorkList::put(std::function<void()> work, Kind kind)
{
    std::lock_guard<std::mutex> l(lock_);
    if (closed_)
        return Put::Refused;
    work_.push_back(Item{std::move(work), kind});
    return std::exchange(wakePending_, true) ? Put::Queued : Put::Wake;
}

bool WorkList::take(Item& item)
{
    // Nothing runs inside a view; inside a step, only views, the steps
    // keeping their order behind it.
    if (viewsRunning_ > 0)
        return false;
    auto next = work_.begin();
    if (stepsRunning_ > 0)
        next = std::find_if(work_.begin(), work_.end(), [](const Item& i) { return i.kind == Kind::View; });
    if (next == work_.end())
        return false;
    item = std::move(*next);
    work_.erase(next);
    return true;
}

void WorkList::drain(const std::function<void(std::function<void()>&)>& run, const std::function<void()>& wake)
{
    {
        // The wake that brought the receiver here is taken: work handed over
        // from now on wakes it again, so that a loop inside a step that runs
        // now sees it.
        std::lock_guard<std::mutex> l(lock_);
        wakePending_ = false;
    }
    for (;;) {
        Item item;
        bool wakeAgain = false;
        {
            std::lock_guard<std::mutex> l(lock_);
            if (!take(item))
                return;
            if (item.kind == Kind::Step && wake && !wakePending_ &&
                std::any_of(work_.begin(), work_.end(), [](const Item& i) { return i.kind == Kind::View; }))
                wakeAgain = wakePending_ = true;
        }
        if (wakeAgain)
            wake();
        int& running = item.kind == Kind::Step ? stepsRunning_ : viewsRunning_;
        ++running;
        struct Leave {
            int& running;
            ~Leave() { --running; }
        } leave{running};
        run(item.work);
    }
}

std::deque<std::function<void()>> WorkList::close()
{
    std::deque<Item> left;
    {
        std::lock_guard<std::mutex> l(lock_);
        closed_ = true;
        wakePending_ = false;
        left = std::exchange(work_, {});
    }
    std::deque<std::function<void()>> out;
    for (Item& i : left)
        out.push_back(std::move(i.work));
    return out;
}

void WorkList::ownStepBegins() { ++stepsRunning_; }

bool WorkList::ownStepEnds()
{
    std::lock_guard<std::mutex> l(lock_);
    --stepsRunning_;
    // The steps a loop inside left wait for a wake of their own.
    if (stepsRunning_ > 0 || viewsRunning_ > 0 || work_.empty() || wakePending_)
        return false;
    wakePending_ = true;
    return true;
}

void WorkList::open()
{
    std::lock_guard<std::mutex> l(lock_);
    closed_ = false;
}

Wakeup::Wakeup() : fd_(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC))
{
    if (fd_ < 0)
        throw std::runtime_error("eventfd failed");
}

void Wakeup::wake()
{
    const std::uint64_t one = 1;
    // Only a counter at its maximum refuses a write (EAGAIN); it is readable
    // then anyway.
    ssize_t n;
    do {
        n = ::write(fd_, &one, sizeof one);
    } while (n < 0 && errno == EINTR);
}

void Wakeup::listen(QObject* parent, std::function<void()> run)
{
    auto* notifier = new QSocketNotifier(fd_, QSocketNotifier::Read, parent);
    QObject::connect(notifier, &QSocketNotifier::activated, parent, [fd = fd_, run = std::move(run)] {
        std::uint64_t count = 0;
        // Taken before the work is looked at: a wake that comes while run
        // works makes the descriptor readable again.
        const ssize_t n = ::read(fd, &count, sizeof count);
        (void)n;
        run();
    });
}

namespace {

// The application object's thread while its receiver lives: other threads
// ask it without touching the application object, which its own thread may
// be destroying meanwhile.
std::atomic<QThread*> g_uiThread{nullptr};

WorkList g_posted;

Wakeup& uiWakeup()
{
    static Wakeup wakeup;
    return wakeup;
}

void runPosted()
{
    g_posted.drain(
        [](std::function<void()>& work) {
            try {
                work();
            } catch (...) { }
        },
        [] { uiWakeup().wake(); });
}

void tellRefused(std::size_t count)
{
    if (count > 0)
        Log_Modul::WriteLog(
            QStringLiteral("debug.txt"),
            QStringLiteral("Windows' thread: %1 piece(s) of work came after its end and were not run").arg(count));
}

// The receiver of each application object: made on its thread as the object
// is made, gone with it. Work that came meanwhile is not run on an
// application being destroyed; it is told.
class Receiver : public QObject {
public:
    explicit Receiver(QObject* app) : QObject(app)
    {
        g_posted.open();
        uiWakeup().listen(this, [] { runPosted(); });
        g_uiThread = app->thread();
    }
    ~Receiver() override
    {
        g_uiThread = nullptr;
        tellRefused(g_posted.close().size());
    }
};

void makeReceiver() { new Receiver(QCoreApplication::instance()); }
Q_COREAPP_STARTUP_FUNCTION(makeReceiver)

// Queued for the user-interface thread; false when it was refused.
bool postFromElsewhere(std::function<void()> work, WorkList::Kind kind = WorkList::Kind::Step)
{
    switch (g_posted.put(std::move(work), kind)) {
    case WorkList::Put::Wake:
        uiWakeup().wake();
        return true;
    case WorkList::Put::Queued:
        return true;
    case WorkList::Put::Refused:
        break;
    }
    tellRefused(1);
    return false;
}

} // namespace

bool OnUiThread()
{
    const QThread* ui = g_uiThread.load();
    return !ui || ui == QThread::currentThread();
}

void RunPosted()
{
    AssertUi();
    runPosted();
}

bool Post(std::function<void()> work)
{
    if (OnUiThread()) {
        work();
        return true;
    }
    return postFromElsewhere(std::move(work));
}

bool PostView(std::function<void()> work)
{
    if (OnUiThread()) {
        work();
        return true;
    }
    return postFromElsewhere(std::move(work), WorkList::Kind::View);
}

StepScope::StepScope()
{
    AssertUi();
    g_posted.ownStepBegins();
}

StepScope::~StepScope()
{
    if (g_posted.ownStepEnds())
        uiWakeup().wake();
}

void AssertUi() { assert(OnUiThread()); }

void AssertNotUi() { assert(!g_uiThread.load() || !OnUiThread()); }

namespace detail {

bool RunWithin(std::function<void()> run, int boundMs)
{
    if (!g_uiThread.load())
        return false;
    struct Done {
        std::mutex lock;
        std::condition_variable changed;
        bool done = false;
    };
    auto done = std::make_shared<Done>();
    if (!postFromElsewhere([done, run] {
            run();
            std::lock_guard<std::mutex> l(done->lock);
            done->done = true;
            done->changed.notify_all();
        }))
        return false;
    std::unique_lock<std::mutex> l(done->lock);
    return done->changed.wait_for(l, std::chrono::milliseconds(boundMs), [&] { return done->done; });
}

} // namespace detail

} // namespace mirla::ui
