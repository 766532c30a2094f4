// A value one thread publishes whole and others read: the readers get the
// last published copy and keep it as long as they use it. The lock is held
// only to copy or swap the pointer, never while a value is built or freed,
// so a reader never waits for the publisher's work. (A plain mutex rather
// than std::atomic<std::shared_ptr>, whose library form a thread checker
// cannot follow.)
//
// Thread: any.
#pragma once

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

} // namespace mirla
