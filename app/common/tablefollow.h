// Whatever the program derives from a table (the engine's announcements, a
// window's list and its count) follows the table when another program
// changes it (written over in place, replaced by mv, an entry added): each
// deriver keeps the stamps of the tables it read (common/bookviews.h) and
// derives again once they stand otherwise.
//
// One look serves every deriver on the windows' thread: four times a
// second, and on LookNow, the stamps are compared and each deriver whose
// tables changed runs (its stamps taken anew first, so a change during its
// run is seen by the next look); the timed look waits until two looks found
// them alike, so that a copy still being written is not derived from. A deriver that derives on its own (after the
// program's own write) takes its stamps anew with Derived. The engine, which must not wait for the windows' thread,
// compares the stamps of the map it reads itself, before each use.
//
// Thread: user-interface thread.
#pragma once

#include "common/bookviews.h"

#include <functional>

namespace mirla::tables {

// Follows the tables `tables` names (asked at each look, so a book opened
// later joins): `derive` runs when any stands otherwise than when last
// stamped. The look starts with the first follower, once an application
// object exists. An id for Stop and Derived.
int Follow(std::function<QStringList()> tables, std::function<void()> derive);
void Stop(int id);
// The follower derived anew from the tables as they stand now (called
// before it reads them).
void Derived(int id);
// The stamps of `files` for a reader that reads them next: the table store
// is made to answer for every change these stamps saw. It answers from what
// it built until it read the kernel's notice of a change, a moment after
// the write; what is derived is then never older than its stamps, which
// would keep it as it is until the next change.
bookviews::TableStamps StampForRead(const QStringList& files);
// The look, now: true when some follower's tables had changed.
bool LookNow();

} // namespace mirla::tables
