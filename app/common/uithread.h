// The user-interface thread and the threads that must never wait for it (the
// call engine): what runs on the one is handed to it from the others.
//
// Thread: any.
#pragma once

#include <QString>

#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

class QObject;

namespace mirla::ui {

// Work handed to another thread: a list under a plain mutex. The receiver is
// woken once per batch (Wakeup); the work itself never travels in an event
// of Qt's, so the hand-over is one a thread checker sees.
//
// Two kinds of work. A step may open a box or wait in a loop of its own; steps
// run one at a time, in order, never inside another piece of the list's work.
// A view (a display brought up to date, a notice, a window shown, a question
// of AskLater) opens nothing and may run inside the loop of a step that
// stands (a box that waits for a click), ahead of the steps queued behind
// that step: the display and the engine's questions never wait for a box. A
// view never runs inside another view.
class WorkList {
public:
    enum class Put {
        Wake,    // taken; the receiver must be woken
        Queued,  // taken; a wake is already on its way
        Refused, // the receiver has ended: the work was not taken
    };
    enum class Kind { Step, View };
    Put put(std::function<void()> work, Kind kind = Kind::Step);
    // Runs each work through run, in order, until the list is empty; called
    // again inside a step that stands, it runs only the views. wake (may be
    // empty) wakes the receiver again: called before a step runs while
    // views wait behind it, so that a loop inside the step takes them.
    void drain(const std::function<void(std::function<void()>&)>& run, const std::function<void()>& wake = {});
    // The receiver ends: from now on put refuses; returns what was left, in
    // order, for the receiver to run or tell.
    std::deque<std::function<void()>> close();
    // A new receiver takes the list.
    void open();
    // Code of the receiver's own that may wait in a loop (a timer's step)
    // begins and ends: meanwhile only views run, as inside a step of the
    // list (receiver's thread). ownStepEnds is true when work waits that
    // the receiver must be woken for.
    void ownStepBegins();
    bool ownStepEnds();

private:
    struct Item {
        std::function<void()> work;
        Kind kind;
    };
    // Takes the next item the receiver may run now (lock held); false when
    // there is none.
    bool take(Item& item);

    std::mutex lock_;
    std::deque<Item> work_;
    bool wakePending_ = false;
    bool closed_ = false;
    // The receiver's thread only: steps and views running now (nested).
    int stepsRunning_ = 0;
    int viewsRunning_ = 0;
};

// Wakes a thread's event loop from any thread: an eventfd written by the
// waker and read by a notifier on the receiving thread. It carries no data
// (that is in a WorkList or an atomic), and many wakes before the receiver
// runs make one.
class Wakeup {
public:
    Wakeup();
    // The descriptor stays open for the process's life: a waker on another
    // thread may still write to it while statics are destroyed.
    ~Wakeup() = default;
    Wakeup(const Wakeup&) = delete;
    Wakeup& operator=(const Wakeup&) = delete;

    // Any thread, never waits.
    void wake();
    // Called on the receiving thread: a notifier there, owned by parent,
    // takes each wake and then calls run.
    void listen(QObject* parent, std::function<void()> run);

private:
    int fd_ = -1;
};

// True on the application's own thread, and while no application object
// exists (tests without one run everything on their own thread). The
// application object counts from the end of its construction to the start of
// its destruction's last step.
bool OnUiThread();

// The program's start, before the application object is made: the calling
// thread is declared the windows' thread, so that the threads started
// before the windows exist (the call engine) hand their work to it instead
// of running it themselves. Until the application object's receiver
// listens, work handed over waits, also work posted on this thread itself
// (it may need the windows), and RunPosted runs nothing; the application
// object takes it all as it is made.
void DeclareUiThread();
// True once the windows' thread takes the work handed to it (its
// application object exists); false while a declared thread still waits for
// it.
bool WindowsTakeWork();

// Runs work on the user-interface thread: at once when called there, queued
// otherwise. False when it was refused: it came while the application object
// was being destroyed (logged). Work queued before that and not yet run when
// the object goes is not run on an object being destroyed: it is logged.
// Post hands over a step (it may open a box or wait in a loop); PostView a
// view, which also runs while a step's box stands (WorkList).
bool Post(std::function<void()> work);
bool PostView(std::function<void()> work);

// Code of the user-interface thread's own (a timer's) that may wait in a
// loop: while it stands, posted steps wait for it as for a posted step.
class StepScope {
public:
    StepScope();
    ~StepScope();
    StepScope(const StepScope&) = delete;
    StepScope& operator=(const StepScope&) = delete;
};

// Runs, now, the work other threads handed to the user-interface thread
// (called there: start-up, which wants the call's display before it shows
// the window).
void RunPosted();

// A question to the user-interface thread that nobody waits for (the call
// engine asks what only the windows know: a window with a title, a line to
// the telephone link, the carrier of a dial). Asked from any other thread,
// the question is queued for the user-interface thread and the asker goes
// on; the answer comes back through back (the asker's own work list, e.g.
// the engine's Post) to reply, on the asker's thread. A question opens no
// box (what it would ask becomes a notice), so it runs beside a box of the
// program's own that stands, as the display's views do (WorkList).
// A timer on the asker's thread, which must run an event loop, is the
// bound: when it passes, a question the user-interface thread has not taken
// yet is cancelled (it never runs later), and one it has taken and is stuck
// in (a display that stopped) is given up: reply gets nothing, the late
// answer is dropped, and MayAct tells the question not to act once the
// windows go on. Whoever comes first wins: a question that answered, or
// that began to act, before the bound is awaited (once more the bound at
// most), so that what reply gets is what the windows did. Asked on the
// user-interface thread itself (or while no application object exists) the
// question runs at once and reply gets its answer before AskLater returns.
// reply is called at most once, and never after CancelPendingQuestions took
// its question. what names the question in the log.
template <typename T>
void AskLater(const QString& what, std::function<T()> question, int boundMs,
              std::function<void(std::optional<T>)> reply, std::function<bool(std::function<void()>)> back);

// Called by a question of AskLater on the user-interface thread right before
// it acts for the asker (closes a window, starts or sends anything): false
// when the asker gave it up at its bound (or the program's end did)
// meanwhile; the question then acts nothing, and it is logged. True outside
// a question, and when called again by a question that may act.
bool MayAct();

// The program ends: every question asked with AskLater and not yet answered
// is cancelled: it never runs (or, taken and stuck, never acts: MayAct), its
// reply is never called, and it is logged as not run. Called on the asking thread (the call engine's end); questions
// asked afterwards are asked as usual.
void CancelPendingQuestions();
// The questions asked and not yet answered nor cancelled (tests).
int PendingQuestions();

// Debug builds: the caller runs on the user-interface thread / on another.
void AssertUi();
void AssertNotUi();

namespace detail {

// One question of AskLater on its way. state is shared with the
// user-interface thread; the rest belongs to the asker's thread.
struct Question {
    // Pending: queued. Taken: the windows run it. Acting: it acts (MayAct
    // said yes). Done: its answer is on its way back. Cancelled: never
    // taken. GivenUp: taken, then given up before it acted or answered.
    enum State { Pending, Taken, Acting, Done, Cancelled, GivenUp };
    std::atomic<int> state{Pending};
    QString what;
    bool replied = false;
    std::function<void()> noAnswer; // reply without an answer
};

// Queues run for the user-interface thread, which runs it only if it takes
// the question before its bound, and starts the bound on the asker's thread.
void Queue(const std::shared_ptr<Question>& q, std::function<void()> run, int boundMs);
// The answer reached the asker: true when reply is still wanted (then the
// question is done).
bool Answered(Question& q);
// What a question threw (logged).
void Failed(const Question& q);
// The question ran to its answer on the user-interface thread: true when the
// answer goes back, false when it was given up meanwhile (logged).
bool Finished(Question& q);

} // namespace detail

template <typename T>
void AskLater(const QString& what, std::function<T()> question, int boundMs,
              std::function<void(std::optional<T>)> reply, std::function<bool(std::function<void()>)> back)
{
    if (OnUiThread()) {
        std::optional<T> answer;
        try {
            answer = question();
        } catch (...) { }
        reply(std::move(answer));
        return;
    }
    auto q = std::make_shared<detail::Question>();
    q->what = what;
    auto r = std::make_shared<std::function<void(std::optional<T>)>>(std::move(reply));
    q->noAnswer = [r] { (*r)(std::nullopt); };
    detail::Queue(
        q,
        [q, r, question = std::move(question), back = std::move(back)] {
            std::optional<T> answer;
            try {
                answer = question();
            } catch (...) {
                detail::Failed(*q);
            }
            if (!detail::Finished(*q))
                return;
            back([q, r, answer = std::move(answer)]() mutable {
                if (detail::Answered(*q))
                    (*r)(std::move(answer));
            });
        },
        boundMs);
}

} // namespace mirla::ui
