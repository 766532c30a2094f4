#include "devicethread.h"

#include <condition_variable>
#include <deque>
#include <mutex>

namespace cti::audio {

struct DeviceThread::State {
    std::mutex lock;
    std::condition_variable changed;
    std::deque<std::function<void(WaveDevice&)>> jobs;
    bool ending = false;
    bool ended = false;
    // When the running job began (0: none runs).
    std::atomic<Clock::rep> busySince{0};
    std::unique_ptr<WaveDevice> device;
};

DeviceThread::DeviceThread(std::unique_ptr<WaveDevice> device) : device_(device.get()), state_(new State)
{
    state_->device = std::move(device);
    thread_ = std::thread(&DeviceThread::Run, state_);
}

DeviceThread::~DeviceThread() { End(Clock::duration::zero()); }

void DeviceThread::Run(const std::shared_ptr<State>& state)
{
    // The thread holds the state (and the device in it) for as long as it
    // runs, whether its owner still waits for it or has left it.
    const std::shared_ptr<State> keep = state;
    for (;;) {
        std::function<void(WaveDevice&)> job;
        {
            std::unique_lock<std::mutex> hold(keep->lock);
            keep->changed.wait(hold, [&] { return keep->ending || !keep->jobs.empty(); });
            if (keep->jobs.empty())
                break;
            job = std::move(keep->jobs.front());
            keep->jobs.pop_front();
            keep->busySince = Clock::now().time_since_epoch().count();
        }
        job(*keep->device);
        keep->busySince = 0;
    }
    // Whatever was left open is closed here, on this thread, never on the
    // owner's.
    keep->device.reset();
    std::lock_guard<std::mutex> hold(keep->lock);
    keep->ended = true;
    keep->changed.notify_all();
}

void DeviceThread::Post(std::function<void(WaveDevice&)> job)
{
    std::lock_guard<std::mutex> hold(state_->lock);
    if (state_->ending)
        return;
    state_->jobs.push_back(std::move(job));
    state_->changed.notify_all();
}

bool DeviceThread::Stuck(Clock::duration limit) const
{
    // A job that does not return, or the device's own sound thread waiting
    // in a device that stopped taking or giving sound.
    const Clock::rep since = state_->busySince.load();
    return (since != 0 && Clock::now() - Clock::time_point(Clock::duration(since)) > limit) || device_->Stalled(limit);
}

bool DeviceThread::End(Clock::duration limit)
{
    if (!thread_.joinable())
        return true;
    std::unique_lock<std::mutex> hold(state_->lock);
    state_->ending = true;
    state_->changed.notify_all();
    const bool ended = state_->changed.wait_for(hold, limit, [&] { return state_->ended; });
    hold.unlock();
    if (ended)
        thread_.join();
    else
        thread_.detach();
    return ended;
}

void DeviceThread::Leave()
{
    {
        std::lock_guard<std::mutex> hold(state_->lock);
        state_->jobs.clear();
    }
    End(Clock::duration::zero());
}

} // namespace cti::audio
