// The single-instance check (modPrevinstance.ActivatePrevInstance). The
// running instance holds an exclusive lock on "Mirla.lock" in the socket
// folder for its whole life and listens on "Mirla.DDE"; a later start finds
// the lock taken, asks the first to show its window ("SHOW") and ends. A
// socket file nobody listens at (ENOENT/ECONNREFUSED) is stale and replaced;
// any other failure leaves the instance without DDE (logged), never ends it.
// Thread: user-interface thread, before the event loop runs.
#pragma once

#include <QString>

namespace mirla::mainwindow {

struct InstanceResult {
    bool endThisInstance = false; // another instance runs and was shown
    int listenFd = -1;            // the DDE socket, listening; -1: no DDE
    QString socketPath;
    QString note; // why there is no DDE (for the log)
};

// check: [Setup] "AllowMultipleInstance" is 0. waitMs: how long to wait for
// the other instance to answer.
InstanceResult ActivatePrevInstance(bool check, int waitMs = 5000);

// Releases the life-long lock (tests).
void ReleaseInstanceLock();

} // namespace mirla::mainwindow
