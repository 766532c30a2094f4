// One line device (the PC's microphone or speaker for a call) and a thread of
// its own that opens, starts, stops and closes it, one job after the other in
// the order they were asked for.
//
// A sound device can wait without end inside ALSA (a sound server that
// accepts and never answers, a file device whose file is a FIFO nobody
// reads): whoever asks for a job (the call engine, the library's worker and
// status threads) only queues it and goes on. A job that runs longer than the
// caller allows marks the device as not answering (Stuck); its owner then
// leaves it behind (Leave) and takes a fresh one for the next call. A device
// left behind keeps its thread and its object until the job it waits in
// returns; it closes itself then, and touches nothing of its owner's.
//
// Thread: Post, Stuck, Leave and End from any thread; the jobs run on the
// device's thread.
#pragma once

#include "wavedevice.h"

#include <chrono>
#include <functional>
#include <memory>
#include <thread>

namespace cti::audio {

class DeviceThread {
public:
    using Clock = std::chrono::steady_clock;

    // Takes the device and starts its thread; the thread could not be started:
    // throws std::system_error.
    explicit DeviceThread(std::unique_ptr<WaveDevice> device);
    // Ends the thread as End(0) does.
    ~DeviceThread();
    DeviceThread(const DeviceThread&) = delete;
    DeviceThread& operator=(const DeviceThread&) = delete;

    // The device; its object lives as long as this, and as long as its thread.
    WaveDevice& Device() const { return *device_; }

    // Queues a job for the device's thread.
    void Post(std::function<void(WaveDevice&)> job);

    // True when a job has run for longer than `limit`, or the device's own
    // sound thread has waited that long in one device call: the device does
    // not answer.
    bool Stuck(Clock::duration limit) const;

    // The jobs queued so far run, then the thread ends: true when it ended
    // within `limit`. Otherwise it is left behind (as Leave), still closing
    // the device once its job returns.
    bool End(Clock::duration limit);

    // Gives the device up: the jobs still waiting are dropped, the device
    // closes once the job it waits in returns, and its thread ends then on
    // its own; nobody waits for it.
    void Leave();

private:
    struct State;
    static void Run(const std::shared_ptr<State>& state);

    WaveDevice* device_;
    std::shared_ptr<State> state_;
    std::thread thread_;
};

} // namespace cti::audio
