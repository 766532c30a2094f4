// The single-instance check (modPrevinstance.ActivatePrevInstance). The
// running instance holds an exclusive lock on "Mirla.lock" in the socket
// folder for its whole life and listens on "Mirla.DDE"; a later start finds
// the lock taken, asks the first to show its window ("SHOW") and ends. While
// the check is on, a start that cannot take the lock for any other reason
// (no fit socket folder, the lock file cannot be made) is refused: it cannot
// know whether another instance runs. A socket file nobody listens at
// (ENOENT/ECONNREFUSED) is stale and replaced; any other failure leaves the
// instance without DDE (logged), never ends it.
// Thread: user-interface thread, before the event loop runs.
#pragma once

#include <QString>

namespace mirla::mainwindow {

struct InstanceResult {
    bool endThisInstance = false; // another instance runs (shown unless note says why not)
    bool refused = false;         // the check could not be made; note says why
    bool otherSilent = false;     // another instance runs but did not answer: it was not shown
    int listenFd = -1;            // the DDE socket, listening; -1: no DDE
    QString socketPath;
    QString note; // why there is no DDE (for the log), why refused, or why the other was not shown
};

// check: [Setup] "AllowMultipleInstance" is 0. waitMs: how long to wait for
// the other instance to answer.
InstanceResult ActivatePrevInstance(bool check, int waitMs = 5000);

// The message that tells the user why a refused start does not run, or
// why the instance that runs was not shown, in the language set.
QString RefusalText(const InstanceResult& result);

// Releases the life-long lock (tests).
void ReleaseInstanceLock();

} // namespace mirla::mainwindow
