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

bool WorkList::put(std::function<void()> work)
{
    std::lock_guard<std::mutex> l(lock_);
    work_.push_back(std::move(work));
    return !std::exchange(wakePending_, true);
}

void WorkList::drain(const std::function<void(std::function<void()>&)>& run)
{
    for (;;) {
        std::function<void()> work;
        {
            std::lock_guard<std::mutex> l(lock_);
            if (work_.empty()) {
                wakePending_ = false;
                return;
            }
            work = std::move(work_.front());
            work_.pop_front();
        }
        run(work);
    }
}

bool OnUiThread()
{
    const QCoreApplication* app = QCoreApplication::instance();
    return !app || app->thread() == QThread::currentThread();
}

namespace {

WorkList g_posted;

void runPosted()
{
    g_posted.drain([](std::function<void()>& work) {
        try {
            work();
        } catch (...) { }
    });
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
    if (g_posted.put(std::move(work)))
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
