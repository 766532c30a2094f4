// A value one thread publishes whole and others read: the readers get the
// last published copy and keep it as long as they use it. The lock is held
// only to copy or swap the pointer, never while a value is built or freed,
// so a reader never waits for the publisher's work. (A plain mutex rather
// than std::atomic<std::shared_ptr>, whose library form a thread checker
// cannot follow.)
//
// Thread: any.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <utility>

namespace mirla {

template <typename T> class Published {
public:
    std::shared_ptr<const T> load() const
    {
        std::lock_guard<std::mutex> l(lock_);
        return value_;
    }
    void store(std::shared_ptr<const T> value)
    {
        {
            std::lock_guard<std::mutex> l(lock_);
            std::swap(value_, value);
        }
        // The old value goes here, outside the lock.
    }

private:
    mutable std::mutex lock_;
    std::shared_ptr<const T> value_;
};

// A value its owner changes in place, read by another thread as a copy the
// owner publishes where a change is whole. Until use(true) (the reading
// thread starts) readers get the live value itself, as code that runs
// everything on one thread expects.
template <typename T> class PublishedCopy {
public:
    constexpr explicit PublishedCopy(T& (*live)()) : live_(live) { }

    std::shared_ptr<const T> get() const
    {
        if (use_.load())
            if (auto copy = copy_.load())
                return copy;
        // Not owned: the live value.
        return std::shared_ptr<const T>(std::shared_ptr<const T>(), &live_());
    }
    // Takes the copy (the owner's thread).
    void publish() { copy_.store(std::make_shared<const T>(live_())); }
    // From now on (on) get gives the copy, taking one at once; or the live
    // value again.
    void use(bool on)
    {
        if (on)
            publish();
        use_ = on;
    }

private:
    T& (*live_)();
    Published<T> copy_;
    std::atomic<bool> use_{false};
};

} // namespace mirla
