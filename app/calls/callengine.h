// The call engine: one thread with an event loop of its own on which every
// decision about a call runs: the records of the status function (woken by
// each record), the call in progress, the answering machine and remote query,
// the call sounds, the call journal and the call log's records, the event
// actions, the DDE server, the reconnect to a lost exchange. Nothing on it
// touches a window, opens a box or waits for the user-interface thread: the
// windows get the call as values (CallView) and send requests that name the
// call they mean.
//
// Without a running engine (the tests of the call code, a start that failed)
// every function here runs its work on the calling thread, as before.
//
// Thread: any, unless a function says otherwise.
#pragma once

#include "currentcall.h"

#include <QString>

#include <cstdint>
#include <functional>

namespace mirla::calls {

// The call as it is now, as the windows show it: the fields of its record
// (number, MSN, state, direction, charge, duration, message file) and more.
struct CallView : CallRecordData {
    // A number of its own for each call this run (0: none yet); a request
    // naming another number, or this one once the call ended, is for a call
    // that is over.
    std::uint64_t callId = 0;
    double startTime = 0; // date serial
    QString lastReason;
    // The answering machine's state (clsCti::ABState) and its listening in.
    std::int32_t machineState = 0;
    bool listenIn = false;
};

// The call in progress as a value (engine thread, or wherever the call code
// runs).
CallView ViewOfCall();
// The call a window last saw (user-interface thread).
const CallView& LastView();

namespace engine {

// Starts the thread and its loop.
void Start();
// Starts the calls' timers on the engine (the queue and machine step every
// 100 ms, the duration every second), once the channel exists.
void StartTicks();
bool Running();
// True on the engine's thread, and anywhere while no engine runs.
bool OnEngineThread();
// Debug builds: the caller runs where the call code belongs.
void AssertEngine();

// Runs work on the engine: at once on its own thread or while none runs,
// queued otherwise. Work queued before the engine's end runs before its
// thread ends; false when the work came after the end began and was refused
// (logged).
bool Post(std::function<void()> work);
// Runs work on the engine and waits for it (start-up, the end, tests): the
// exception it throws is thrown here. Without a bound (boundMs < 0) the
// engine is trusted to finish; with one, false when it did not. False too
// when the engine's end refused it.
bool Call(std::function<void()> work, int boundMs = -1);

// The status function queued a record (any thread, never waits).
void Wake();

// A request of a window for the call `callId`: runs on the engine while that
// call lasts; once it has ended (also before the next call begins) it is
// refused, logged and told.
void Request(std::uint64_t callId, const QString& what, std::function<void()> work);

// Work the engine's end runs on its thread after the calls ended (the DDE
// server's release), in the order given.
void AtEnd(std::function<void()> work);

// The calls' end: the machine stopped, the queued records handled, the call
// in progress logged, the registration released, the event actions ended,
// then AtEnd's work; then the thread ends. Runs once; waits at most boundMs
// for it (from any thread but the engine's).
void End(int boundMs);
// True once the calls' end has run.
bool Ended();

// A termination signal reaches the engine itself: a byte readable on fd
// starts the calls' end on the engine, whatever the user-interface thread
// does; then, unless the program ended meanwhile, the process ends after
// processBoundMs.
void WatchSignals(int fd, int processBoundMs);

} // namespace engine
} // namespace mirla::calls
