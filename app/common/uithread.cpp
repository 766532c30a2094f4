#include "common/uithread.h"

#include <QCoreApplication>
#include <QThread>

#include <cassert>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <utility>

namespace mirla::ui {

bool OnUiThread()
{
    const QCoreApplication* app = QCoreApplication::instance();
    return !app || app->thread() == QThread::currentThread();
}

namespace {

// Work for the user-interface thread waits in a list of our own under a
// plain mutex; the event it is woken by carries nothing. The hand-over is
// then one a thread checker sees, whatever Qt does inside.
std::mutex g_postLock;
std::deque<std::function<void()>> g_posted;
bool g_wakePending = false;

void runPosted()
{
    for (;;) {
        std::function<void()> work;
        {
            std::lock_guard<std::mutex> l(g_postLock);
            if (g_posted.empty()) {
                g_wakePending = false;
                return;
            }
            work = std::move(g_posted.front());
            g_posted.pop_front();
        }
        try {
            work();
        } catch (...) { }
    }
}

} // namespace

void RunPosted()
{
    AssertUi();
    runPosted();
}

void Post(std::function<void()> work)
{
    if (OnUiThread()) {
        work();
        return;
    }
    QCoreApplication* app = QCoreApplication::instance();
    if (!app)
        return;
    bool wake = false;
    {
        std::lock_guard<std::mutex> l(g_postLock);
        g_posted.push_back(std::move(work));
        wake = !std::exchange(g_wakePending, true);
    }
    if (wake)
        QMetaObject::invokeMethod(app, &runPosted, Qt::QueuedConnection);
}

void AssertUi() { assert(OnUiThread()); }

void AssertNotUi() { assert(!QCoreApplication::instance() || !OnUiThread()); }

namespace detail {

bool RunWithin(std::function<void()> run, int boundMs)
{
    if (!QCoreApplication::instance())
        return false;
    struct Done {
        std::mutex lock;
        std::condition_variable changed;
        bool done = false;
    };
    auto done = std::make_shared<Done>();
    Post([done, run] {
        run();
        std::lock_guard<std::mutex> l(done->lock);
        done->done = true;
        done->changed.notify_all();
    });
    std::unique_lock<std::mutex> l(done->lock);
    return done->changed.wait_for(l, std::chrono::milliseconds(boundMs), [&] { return done->done; });
}

} // namespace detail

} // namespace mirla::ui
