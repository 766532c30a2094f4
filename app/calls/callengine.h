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
// 100 ms, the duration every second), once the channel exists. Never waits;
// nothing once the calls have ended.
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
// What the calling thread does while it waits for the engine.
enum class WhileWaiting {
    Nothing,
    // On the windows' thread: it runs the work handed to it meanwhile, so
    // that a question the engine asks the windows is answered instead of
    // holding both.
    AnswerWindows,
};

// Runs work on the engine and waits for it at most boundMs (start-up, the
// end, tests): the exception it throws is thrown here. False when it did not
// finish within the bound (the work still runs later), or when the engine's
// end refused it. Without a bound (boundMs < 0) the engine is trusted to
// finish: only tests and threads of their own ask so.
bool Call(std::function<void()> work, int boundMs = -1, WhileWaiting waiting = WhileWaiting::Nothing);

// The status function queued a record (any thread, never waits).
void Wake();

// A request of a window for the call `callId`: runs on the engine while that
// call lasts; once it has ended (also before the next call begins) it is
// refused, logged and told. `callId` 0 names no call: refused and logged
// only.
void Request(std::uint64_t callId, const QString& what, std::function<void()> work);

// Work the engine's end runs on its thread after the calls ended (the DDE
// server's release), in the order given.
void AtEnd(std::function<void()> work);

// The calls' end: the machine stopped, the queued records handled, the call
// in progress logged, the registration released, the event actions ended
// and the questions they left to the windows dropped, then AtEnd's work (the
// program hands over the sound library, the call journal and the call log,
// closed only here, once nothing of a call can use them); then the thread
// ends. Runs once; waits at most boundMs for all of it together (from any
// thread but the engine's). False when the thread still runs after the
// bound: then nothing the engine uses may be closed or freed, and the
// process must leave without its static destructors.
bool End(int boundMs, WhileWaiting waiting = WhileWaiting::Nothing);
// True once the calls' end has run.
bool Ended();

// The windows have begun their own orderly end after the calls' end, and
// take at most boundMs for it: a termination signal's end of the process
// waits for them that long rather than cutting their settings' write in
// two.
void WindowsEnding(int boundMs);

// A termination signal reaches the engine itself: a byte readable on fd
// starts the calls' end on the engine, whatever the user-interface thread
// does. A byte written before this call is taken as soon as the engine
// runs.
void WatchSignals(int fd);

// The process's end after a termination signal, on a thread of its own that
// needs neither the engine nor the application object (made before either,
// it also ends a start held in the display's connection): a byte readable
// on fd, and unless the program ended meanwhile the process ends
// processBoundMs later, or once the windows' own end (WindowsEnding) had its
// time when they are in it then.
void WatchProcessEnd(int fd, int processBoundMs);

} // namespace engine
} // namespace mirla::calls
