// The telephone link's clock and its one wait.
//
// The link measures waits in time units of 0.864 s (a hundred-thousandth of
// a day) on a monotonic clock, so a wait that spans midnight or a change of
// the system time ends like any other.
//
// Thread: user-interface thread.
#pragma once

#include "common/loopend.h"

#include <functional>

namespace mirla::phonelink {

// One time unit in milliseconds.
inline constexpr double kUnitMs = 864.0;

// Now on the link's monotonic clock, in time units.
double linkNow();

// How a wait ended: its condition came true, its time ran out, or the
// program's end cut it short (mirla::EndRunningWaits). A cut wait is never
// a time-out of the telephone: the caller stops without trying again.
enum class WaitEnd { Done, TimedOut, Cancelled };

// A telephone transfer in progress (a phonebook load or save, a
// configuration read or send), for as long as this object lives. Once the
// program's end has come, every wait of the link in it ends at once as
// cancelled, also one that starts afterwards, and transferCut() is true: the
// transfer ends without sending anything again.
class TransferCut {
public:
    TransferCut();
    ~TransferCut();
    TransferCut(const TransferCut&) = delete;
    TransferCut& operator=(const TransferCut&) = delete;
    bool cut() const { return cut_; }

private:
    bool cut_ = false;
    mirla::LoopEnd end_;
};

// True while a running transfer has been cut by the program's end.
bool transferCut();

// A phonebook save in progress, for as long as this object lives. The
// program's end does not cut it: a telephone whose book was just cleared
// would keep only what was written by then. Its waits keep their own time
// limits, so the save runs to its end (or to the telephone's silence)
// first; endCame() says whether the program's end came meanwhile.
class TransferFinishes {
public:
    TransferFinishes();
    ~TransferFinishes();
    TransferFinishes(const TransferFinishes&) = delete;
    TransferFinishes& operator=(const TransferFinishes&) = delete;
    bool endCame() const { return endCame_; }

private:
    bool endCame_ = false;
    mirla::LoopEnd end_;
};

// Runs pending events and timers until done() is true or `units` time units
// have passed since `start` (a linkNow() value). Between two checks it
// sleeps at most 10 ms in the event loop (no busy spin).
WaitEnd waitUntil(double start, double units, const std::function<bool()>& done);
// A listing's wait: as waitUntil, from `lastLine`, which the events that run
// move on with every line received, until done() or `idle` time units
// without a line.
WaitEnd waitWhileLinesCome(const double& lastLine, double idle, const std::function<bool()>& done);
// The same from now, for a plain pause in milliseconds with events running.
void pauseMs(int ms);
// Runs the events that are pending now, once.
void runPendingEvents();

} // namespace mirla::phonelink
