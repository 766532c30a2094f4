/*
 * Keeps the link's monotonic clock and its one wait loop: waitUntil runs pending events, checks
 * done(), and sleeps in the event loop in slices of at most 10 ms until done, time-out or cancel.
 * Cancelling comes from mirla::LoopEnd callbacks feeding two shared counters: a cut transfer
 * cancels every wait, and a living finishing transfer keeps a wait's own end from cancelling it.
 */
#include "linkwait.h"

#include "common/loopend.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QThread>
#include <QTimer>

namespace mirla::phonelink {

namespace {

const QElapsedTimer& clock()
{
    // Started on first use, so linkNow counts from then.
    static const QElapsedTimer t = [] {
        QElapsedTimer e;
        e.start();
        return e;
    }();
    return t;
}

// Sleeps in the event loop until an event arrives or at most maxMs passed.
void sleepInEvents(int maxMs)
{
    if (!QCoreApplication::instance() || !QThread::currentThread()->eventDispatcher()) {
        QThread::msleep(static_cast<unsigned long>(maxMs));
        return;
    }
    // The timer makes the blocking processEvents below return after maxMs even when no other event
    // comes.
    QTimer wake;
    wake.setSingleShot(true);
    wake.start(maxMs);
    QEventLoop::ProcessEventsFlags flags = QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents;
    QThread::currentThread()->eventDispatcher()->processEvents(flags);
}

// Transfers in progress that the program's end has cut.
int& cutTransfers()
{
    static int count = 0;
    return count;
}

// Transfers in progress that run to their end before the program ends.
int& finishingTransfers()
{
    static int count = 0;
    return count;
}

} // namespace

// For example, 1728 ms elapsed gives 2.0 units.
double linkNow() { return static_cast<double>(clock().nsecsElapsed()) / 1e6 / kUnitMs; }

void runPendingEvents()
{
    if (QCoreApplication::instance())
        QCoreApplication::processEvents(QEventLoop::AllEvents);
}

TransferCut::TransferCut()
    : end_([this] {
          // Counts each transfer once however often the end comes; the destructor takes back only
          // what was counted.
          if (!cut_) {
              cut_ = true;
              ++cutTransfers();
          }
      })
{ }

TransferCut::~TransferCut()
{
    if (cut_)
        --cutTransfers();
}

bool transferCut() { return cutTransfers() > 0; }

TransferFinishes::TransferFinishes() : end_([this] { endCame_ = true; }) { ++finishingTransfers(); }

TransferFinishes::~TransferFinishes() { --finishingTransfers(); }

WaitEnd waitUntil(double start, double units, const std::function<bool()>& done)
{
    bool ended = false;
    const mirla::LoopEnd end([&ended] {
        // While any TransferFinishes lives, the end leaves this wait running to its own limit.
        if (finishingTransfers() == 0)
            ended = true;
    });
    for (;;) {
        if (ended || transferCut())
            return WaitEnd::Cancelled;
        runPendingEvents();
        if (done && done())
            return WaitEnd::Done;
        if (ended || transferCut())
            return WaitEnd::Cancelled;
        // For example, 0.5 units left is 432 ms, slept as 10; under 1 ms it truncates to 0 and is
        // slept as 1.
        const double left = (start + units - linkNow()) * kUnitMs;
        if (left <= 0)
            return WaitEnd::TimedOut;
        sleepInEvents(std::max(1, std::min(10, static_cast<int>(left))));
    }
}

WaitEnd waitWhileLinesCome(const double& lastLine, double idle, const std::function<bool()>& done)
{
    for (;;) {
        // lastLine is read again on each round, so the next wait starts from the newest line.
        const WaitEnd end = waitUntil(lastLine, idle, done);
        // A line that came as the time ran out moves the end on.
        if (end != WaitEnd::TimedOut || linkNow() - lastLine >= idle)
            return end;
    }
}

void pauseMs(int ms) { waitUntil(linkNow(), ms / kUnitMs, {}); }

} // namespace mirla::phonelink
