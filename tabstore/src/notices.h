#pragma once

#include <atomic>
#include <cstdint>

namespace tabstore {

// What the notice thread tells one watch: the notices it counted, and
// whether the watch was lost (the kernel ended it, or this is a process
// forked from the watching one), after which it never answers quiet again.
struct NoticeCount {
    std::atomic<uint64_t> count{0};
    std::atomic<bool> lost{false};
};

// Whether an open table file may have changed since a handle last looked
// at it, known without a system call: the kernel's change notices
// (inotify) of each watched file are read by a thread of their own, which
// counts them per watch. A lookup that finds no notice since its last look
// answers from what it built; one that finds a notice looks at the file's
// status, which decides what changed (its own writes give notices too).
//
// A change is noticed once that thread has read the kernel's notice of it,
// a few milliseconds after the write that made it; takeNow() reads every
// notice the kernel holds at once, for a caller that must answer for a
// change just made. Where notices cannot be had (no inotify, no watch left,
// a process forked from the one that watched), quiet() is never true and
// every lookup looks at the file.
class FileWatch {
public:
    FileWatch() = default;
    ~FileWatch();
    FileWatch(FileWatch&& other) noexcept;
    FileWatch& operator=(FileWatch&& other) noexcept;
    FileWatch(const FileWatch&) = delete;
    FileWatch& operator=(const FileWatch&) = delete;

    // Follows the file open as `fd` (any earlier file of this watch is
    // let go). Until the next mark(), quiet() is false.
    void start(int fd);
    void stop();

    // Before a look at the file: notices from now on are new.
    void mark();
    // After a look that could not be completed: the next lookup looks again.
    void forget() { marked_ = false; }
    // No notice since mark(). Read on every lookup: two loads, no call.
    bool quiet() const
    {
        return counter_ && marked_ && !counter_->lost.load(std::memory_order_acquire) &&
            counter_->count.load(std::memory_order_acquire) == seen_;
    }
    // Which mark() quiet() answers for: what was found at a look stays the
    // file's while quiet() is true for the same mark.
    uint64_t markSeen() const { return seen_; }

    // Reads every notice the kernel holds now, so that a lookup made next
    // answers for each change made before this call.
    static void takeNow();
    // Where no file is watched any more, ends the notice thread, which
    // otherwise stays from the first watch on (PDB_Exit).
    static void endAll();

private:
    // This watch's entry of the notice thread; none: no notices.
    const NoticeCount* counter_ = nullptr;
    bool marked_ = false;
    uint64_t seen_ = 0;
};

} // namespace tabstore
