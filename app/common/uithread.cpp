#include "common/uithread.h"

#include "common/log.h"
#include "common/prompt.h"

#include <QCoreApplication>
#include <QObject>
#include <QSocketNotifier>
#include <QThread>
#include <QTimer>

#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cassert>
#include <cerrno>
#include <cstdint>
#include <deque>
#include <mutex>
#include <stdexcept>
#include <utility>
#include <vector>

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
// The receiver listens: work handed over is taken. False from a declaration
// (DeclareUiThread) to the receiver's making.
std::atomic<bool> g_listening{true};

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
        // Work handed over before (a declared thread's start) woke the
        // descriptor already: the notifier takes it with the first events.
        uiWakeup().listen(this, [] { runPosted(); });
        g_uiThread = app->thread();
        g_listening = true;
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

void DeclareUiThread()
{
    g_listening = false;
    g_posted.open();
    g_uiThread = QThread::currentThread();
}

bool WindowsTakeWork() { return g_listening.load(); }

void RunPosted()
{
    AssertUi();
    if (g_listening.load())
        runPosted();
}

bool Post(std::function<void()> work)
{
    if (OnUiThread() && g_listening.load()) {
        work();
        return true;
    }
    return postFromElsewhere(std::move(work));
}

bool PostView(std::function<void()> work)
{
    if (OnUiThread() && g_listening.load()) {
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

namespace {

// The questions asked and not yet answered, cancelled or given up: the
// program's end cancels them.
std::mutex g_questionsLock;
std::vector<std::shared_ptr<detail::Question>> g_questions;

void forgetQuestion(const detail::Question& q)
{
    std::lock_guard<std::mutex> l(g_questionsLock);
    std::erase_if(g_questions, [&](const auto& p) { return p.get() == &q; });
}

void logQuestion(const detail::Question& q, const QString& what)
{
    Log_Modul::WriteLog(QStringLiteral("debug.txt"),
                        QStringLiteral("Windows' thread: the question ") + q.what + QStringLiteral(" ") + what);
}

// No answer within the bound (asker's thread).
void noAnswer(detail::Question& q, const QString& why)
{
    if (std::exchange(q.replied, true))
        return;
    forgetQuestion(q);
    logQuestion(q, why);
    if (auto told = std::exchange(q.noAnswer, {}))
        told();
}

// The question the windows' thread runs now (MayAct asks it).
thread_local detail::Question* t_running = nullptr;

// The question's state moves from `from` to `to`, unless another thread
// moved it first: whoever comes first wins.
bool move(detail::Question& q, int from, int to) { return q.state.compare_exchange_strong(from, to); }

} // namespace

namespace detail {

void Queue(const std::shared_ptr<Question>& q, std::function<void()> run, int boundMs)
{
    {
        std::lock_guard<std::mutex> l(g_questionsLock);
        g_questions.push_back(q);
    }
    // A view: it opens nothing, so it runs beside a box of the program's own
    // that stands, ahead of the steps queued behind that box.
    const bool taken = postFromElsewhere(
        [q, run = std::move(run)] {
            if (!move(*q, Question::Pending, Question::Taken))
                return;
            // What it would ask in a box is told instead: a box would hold
            // the display's views and the other questions behind it.
            const NoticesOnly told;
            Question* const outer = std::exchange(t_running, q.get());
            struct Leave {
                Question* outer;
                ~Leave() { t_running = outer; }
            } leave{outer};
            run();
        },
        WorkList::Kind::View);
    if (!taken) {
        q->state = Question::Cancelled;
        noAnswer(*q, QStringLiteral("was not taken: the windows have ended"));
        return;
    }
    // Precise: a coarse timer (the default from 2 s up) may fire up to 5%
    // early and would take that much of the windows' time.
    QTimer::singleShot(boundMs, Qt::PreciseTimer, [q, boundMs] {
        const QString late = QStringLiteral("was not answered within %1 ms: ").arg(boundMs);
        if (move(*q, Question::Pending, Question::Cancelled)) {
            noAnswer(*q, late + QStringLiteral("cancelled, it does not run"));
            return;
        }
        // The windows took it and are stuck in it (a display that stopped):
        // given up, it acts nothing when they go on.
        if (move(*q, Question::Taken, Question::GivenUp)) {
            noAnswer(*q, late + QStringLiteral("given up, it acts nothing when the windows go on"));
            return;
        }
        if (q->replied)
            return;
        // The windows answered, or act on it, before the bound: what they
        // did is what the asker is told, awaited once more the bound at
        // most.
        logQuestion(*q, late + QStringLiteral("the windows act on it or have answered, their answer is awaited"));
        QTimer::singleShot(boundMs, Qt::PreciseTimer, [q] {
            noAnswer(*q, QStringLiteral("was not answered within twice its bound: its answer is not waited for"));
        });
    });
}

bool Answered(Question& q)
{
    if (q.replied) {
        if (q.state.load() == Question::Done)
            logQuestion(q, QStringLiteral("was answered after its bound: the answer is dropped"));
        return false;
    }
    q.replied = true;
    q.noAnswer = {};
    forgetQuestion(q);
    return true;
}

void Failed(const Question& q) { logQuestion(q, QStringLiteral("failed on the windows' thread")); }

bool Finished(Question& q)
{
    if (move(q, Question::Taken, Question::Done) || move(q, Question::Acting, Question::Done))
        return true;
    logQuestion(q, QStringLiteral("was answered after it was given up: the answer is dropped"));
    return false;
}

} // namespace detail

bool MayAct()
{
    detail::Question* q = t_running;
    if (!q)
        return true;
    if (move(*q, detail::Question::Taken, detail::Question::Acting) || q->state.load() == detail::Question::Acting)
        return true;
    logQuestion(*q, QStringLiteral("was given up before it acted: it does nothing"));
    return false;
}

void CancelPendingQuestions()
{
    std::vector<std::shared_ptr<detail::Question>> pending;
    {
        std::lock_guard<std::mutex> l(g_questionsLock);
        pending.swap(g_questions);
    }
    for (const auto& q : pending) {
        const bool stopped = move(*q, detail::Question::Pending, detail::Question::Cancelled);
        // Taken and stuck: it acts nothing when the windows go on.
        const bool givenUp = !stopped && move(*q, detail::Question::Taken, detail::Question::GivenUp);
        if (std::exchange(q->replied, true))
            continue;
        q->noAnswer = {};
        logQuestion(*q,
                    stopped ? QStringLiteral("not run: the program ended")
                        : givenUp
                        ? QStringLiteral("is given up on the windows' thread, it acts nothing: the program ended")
                        : QStringLiteral("is running on the windows' thread: its answer is not waited for, "
                                         "the program ended"));
    }
}

int PendingQuestions()
{
    std::lock_guard<std::mutex> l(g_questionsLock);
    return static_cast<int>(g_questions.size());
}

} // namespace mirla::ui
