// The telephone link's clock and its one wait.
//
// The link measures waits in time units of 0.864 s (a hundred-thousandth of
// a day) on a monotonic clock, so a wait that spans midnight or a change of
// the system time ends like any other.
//
// Thread: user-interface thread.
#pragma once

#include <functional>

namespace mirla::phonelink {

// One time unit in milliseconds.
inline constexpr double kUnitMs = 864.0;

// Now on the link's monotonic clock, in time units.
double linkNow();

// Runs pending events and timers until done() is true or `units` time units
// have passed since `start` (a linkNow() value). Between two checks it
// sleeps at most 10 ms in the event loop (no busy spin). True when done()
// became true; false when the time ran out or the program's end cut the
// wait short (mirla::EndRunningWaits).
bool waitUntil(double start, double units, const std::function<bool()>& done);
// A listing's wait: as waitUntil, from `lastLine`, which the events that run
// move on with every line received, until done() or `idle` time units
// without a line.
bool waitWhileLinesCome(const double& lastLine, double idle, const std::function<bool()>& done);
// The same from now, for a plain pause in milliseconds with events running.
void pauseMs(int ms);
// Runs the events that are pending now, once.
void runPendingEvents();

} // namespace mirla::phonelink
