// The user-interface thread and the threads that must never wait for it (the
// call engine): what runs on the one is handed to it from the others.
//
// Thread: any.
#pragma once

#include <QString>

#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace mirla::ui {

// Work handed to another thread: a list under a plain mutex, and a wake-up
// event that carries nothing, so the hand-over is one a thread checker sees,
// whatever Qt does inside. The receiver is woken once per batch.
class WorkList {
public:
    // Adds work; true when the receiver must be woken (no wake is pending).
    bool put(std::function<void()> work);
    // Runs each work through run, in order, until the list is empty.
    void drain(const std::function<void(std::function<void()>&)>& run);

private:
    std::mutex lock_;
    std::deque<std::function<void()>> work_;
    bool wakePending_ = false;
};

// True on the application's own thread, and while no application object
// exists (tests without one run everything on their own thread).
bool OnUiThread();

// Runs work on the user-interface thread: at once when called there, queued
// otherwise (dropped when no application object is left to run it).
void Post(std::function<void()> work);

// Runs, now, the work other threads handed to the user-interface thread
// (called there: start-up, which wants the call's display before it shows
// the window).
void RunPosted();

// What the user-interface thread answered within a bound. Asked from the
// user-interface thread itself, the question runs at once. Asked from any
// other thread, the question is queued there and waited for at most
// boundMs: no answer within it gives nothing, and the question, should it
// still run later, answers nobody.
template <typename T> std::optional<T> Ask(std::function<T()> question, int boundMs);

// Debug builds: the caller runs on the user-interface thread / on another.
void AssertUi();
void AssertNotUi();

namespace detail {
// Queues run on the user-interface thread and waits for it at most boundMs;
// false when it did not finish within the bound.
bool RunWithin(std::function<void()> run, int boundMs);
} // namespace detail

template <typename T> std::optional<T> Ask(std::function<T()> question, int boundMs)
{
    if (OnUiThread())
        return question();
    auto answer = std::make_shared<std::optional<T>>();
    // The answer lives as long as either side needs it: a question that runs
    // after its bound writes into a value nobody reads any more.
    const bool done = detail::RunWithin([answer, question] { *answer = question(); }, boundMs);
    if (!done)
        return std::nullopt;
    return *answer;
}

} // namespace mirla::ui
