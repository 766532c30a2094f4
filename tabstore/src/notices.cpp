#include "notices.h"

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <utility>

#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

namespace tabstore {
namespace {

// A change of the file's contents, size, times, links or place. Writes
// through a shared mapping and changes made on another machine (a network
// folder) give no notice: the thread counts one for every watch once a
// second, so that a lookup looks at its file at least that often.
constexpr uint32_t kMask = IN_MODIFY | IN_ATTRIB | IN_MOVE_SELF | IN_DELETE_SELF;
constexpr int kEntries = 256;
constexpr int kLookAtLeastEveryMs = 1000;
// After notices were read the thread rests this long, so that a run of
// writes (the program's own appends, another program's copy) wakes it once
// rather than at each write; a change is noticed within about this time.
constexpr int kRestMs = 2;

NoticeCount g_counts[kEntries];
// A child forked from a watching process has the notice descriptor but not
// the thread that reads it (and it shares that descriptor with its parent):
// it neither reads nor changes watches, and looks at its files every time.
std::atomic<bool> g_forked{false};

class Hub {
public:
    // Never destroyed: the thread may still read when the process ends.
    static Hub& get()
    {
        static Hub* hub = [] {
            ::pthread_atfork(nullptr, nullptr, [] {
                g_forked.store(true);
                for (NoticeCount& c : g_counts)
                    c.lost.store(true);
            });
            return new Hub;
        }();
        return *hub;
    }

    int add(int fileFd)
    {
        if (g_forked.load())
            return -1;
        std::unique_lock<std::mutex> lock(mu_);
        ended_.wait(lock, [this] { return !stopping_; });
        if (failed_ || (fd_ < 0 && !open()))
            return -1;
        if (!running_) {
            running_ = startThread();
            if (!running_) {
                if (users_ == 0)
                    close();
                return -1;
            }
        }
        int entry = -1;
        for (int i = 0; i < kEntries && entry < 0; ++i)
            if (!used_[i])
                entry = i;
        // The file itself, whatever its name is by now.
        char path[48];
        std::snprintf(path, sizeof path, "/proc/self/fd/%d", fileFd);
        const int wd = entry < 0 ? -1 : ::inotify_add_watch(fd_, path, kMask);
        if (wd < 0)
            return -1;
        used_[entry] = true;
        wd_[entry] = wd;
        g_counts[entry].lost.store(false);
        // A thread that waits without a watch is woken to count this one's
        // seconds.
        if (users_++ == 0)
            wake();
        return entry;
    }

    // The notice descriptor and the thread stay from the first watch on,
    // also while no table is open: a program opens and closes its books
    // many times, and each time a thread started and ended cost more than
    // the open itself.
    void remove(int entry)
    {
        if (entry < 0 || entry >= kEntries || g_forked.load())
            return;
        std::lock_guard<std::mutex> lock(mu_);
        if (used_[entry])
            drop(entry);
    }

    // Once no watch is left: the thread ends and the descriptors are closed,
    // so that nothing of this library runs any more (it may be unloaded).
    void end()
    {
        if (g_forked.load())
            return;
        std::unique_lock<std::mutex> lock(mu_);
        ended_.wait(lock, [this] { return !stopping_; });
        if (users_ > 0 || !running_) {
            if (users_ == 0)
                close();
            return;
        }
        stopping_ = true;
        wake();
        lock.unlock();
        ::pthread_join(thread_, nullptr);
        lock.lock();
        running_ = false;
        close();
        stopping_ = false;
        ended_.notify_all();
    }

    void takeNow()
    {
        if (g_forked.load())
            return;
        std::lock_guard<std::mutex> lock(mu_);
        if (fd_ >= 0)
            readAll();
    }

private:
    bool open()
    {
        fd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        wakeFd_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
        if (fd_ >= 0 && wakeFd_ >= 0)
            return true;
        close();
        return false;
    }

    void close()
    {
        if (fd_ >= 0)
            ::close(fd_);
        if (wakeFd_ >= 0)
            ::close(wakeFd_);
        fd_ = wakeFd_ = -1;
    }

    bool startThread()
    {
        // Signals stay with the program's own threads.
        sigset_t all, was;
        sigfillset(&all);
        ::pthread_sigmask(SIG_SETMASK, &all, &was);
        const int rc = ::pthread_create(
            &thread_, nullptr,
            [](void* self) -> void* {
                static_cast<Hub*>(self)->run();
                return nullptr;
            },
            this);
        ::pthread_sigmask(SIG_SETMASK, &was, nullptr);
        return rc == 0;
    }

    // Under the lock: the thread looks at the watches and at stopping_ again.
    void wake()
    {
        const uint64_t one = 1;
        (void)!::write(wakeFd_, &one, sizeof one);
    }

    // Under the lock.
    void drop(int entry)
    {
        const int wd = wd_[entry];
        used_[entry] = false;
        wd_[entry] = -1;
        --users_;
        bool shared = false;
        for (int i = 0; i < kEntries; ++i)
            shared = shared || (used_[i] && wd_[i] == wd);
        // Two handles on one file share the kernel's watch.
        if (wd >= 0 && !shared)
            (void)::inotify_rm_watch(fd_, wd);
    }

    void run()
    {
        const int fd = fd_, wakeFd = wakeFd_; // fixed while the thread runs
        for (;;) {
            // Without a watch there is nothing to count: the thread sleeps
            // until one is added or it is to end.
            int timeout = kLookAtLeastEveryMs;
            {
                std::lock_guard<std::mutex> lock(mu_);
                if (users_ == 0)
                    timeout = -1;
            }
            struct pollfd p[2] = {{fd, POLLIN, 0}, {wakeFd, POLLIN, 0}};
            const int ready = ::poll(p, 2, timeout);
            if (ready < 0) {
                if (errno == EINTR)
                    continue;
                // No more notices: every watch, and every one added later,
                // looks at its file each time.
                std::lock_guard<std::mutex> lock(mu_);
                loseAll();
                failed_ = true;
                return;
            }
            if (p[1].revents != 0) {
                uint64_t woken = 0;
                (void)!::read(wakeFd, &woken, sizeof woken);
                std::lock_guard<std::mutex> lock(mu_);
                if (stopping_)
                    return;
                if (p[0].revents == 0)
                    continue;
            }
            {
                std::lock_guard<std::mutex> lock(mu_);
                if (ready == 0) {
                    for (int i = 0; i < kEntries; ++i)
                        if (used_[i])
                            g_counts[i].count.fetch_add(1, std::memory_order_release);
                    continue;
                }
                readAll();
            }
            // The rest ends early when the thread is woken (to end, say).
            struct pollfd rest = {wakeFd, POLLIN, 0};
            (void)::poll(&rest, 1, kRestMs);
        }
    }

    // Under the lock: a notice taken from the kernel is counted before the
    // lock is let go, so takeNow() never returns while one read elsewhere is
    // still uncounted.
    void readAll()
    {
        alignas(struct inotify_event) char buf[8192];
        for (;;) {
            const ssize_t n = ::read(fd_, buf, sizeof buf);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                if (n < 0 && errno != EAGAIN)
                    loseAll();
                return;
            }
            for (ssize_t at = 0; at + ssize_t(sizeof(struct inotify_event)) <= n;) {
                struct inotify_event ev;
                std::memcpy(&ev, buf + at, sizeof ev);
                at += ssize_t(sizeof ev) + ssize_t(ev.len);
                for (int i = 0; i < kEntries; ++i) {
                    if (!used_[i] || (wd_[i] != ev.wd && !(ev.mask & IN_Q_OVERFLOW)))
                        continue;
                    g_counts[i].count.fetch_add(1, std::memory_order_release);
                    if (ev.mask & IN_IGNORED) {
                        g_counts[i].lost.store(true, std::memory_order_release);
                        wd_[i] = -1;
                    }
                }
            }
        }
    }

    void loseAll()
    {
        for (int i = 0; i < kEntries; ++i)
            if (used_[i])
                g_counts[i].lost.store(true, std::memory_order_release);
    }

    std::mutex mu_;
    std::condition_variable ended_;
    int fd_ = -1;
    int wakeFd_ = -1;
    pthread_t thread_{};
    bool running_ = false;
    bool failed_ = false;
    bool stopping_ = false;
    int users_ = 0;
    bool used_[kEntries] = {};
    int wd_[kEntries] = {};
};

} // namespace

FileWatch::~FileWatch() { stop(); }

FileWatch::FileWatch(FileWatch&& other) noexcept
    : counter_(std::exchange(other.counter_, nullptr)), marked_(other.marked_), seen_(other.seen_)
{ }

FileWatch& FileWatch::operator=(FileWatch&& other) noexcept
{
    if (this != &other) {
        stop();
        counter_ = std::exchange(other.counter_, nullptr);
        marked_ = other.marked_;
        seen_ = other.seen_;
    }
    return *this;
}

void FileWatch::start(int fd)
{
    stop();
    int entry = -1;
    try {
        entry = fd >= 0 ? Hub::get().add(fd) : -1;
    } catch (...) { }
    counter_ = entry >= 0 ? &g_counts[entry] : nullptr;
}

void FileWatch::stop()
{
    marked_ = false;
    if (counter_) {
        try {
            Hub::get().remove(int(counter_ - g_counts));
        } catch (...) { }
    }
    counter_ = nullptr;
}

void FileWatch::mark()
{
    if (!counter_)
        return;
    seen_ = counter_->count.load(std::memory_order_acquire);
    marked_ = true;
}

void FileWatch::endAll()
{
    try {
        Hub::get().end();
    } catch (...) { }
}

void FileWatch::takeNow()
{
    try {
        Hub::get().takeNow();
    } catch (...) { }
}

} // namespace tabstore
