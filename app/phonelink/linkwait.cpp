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
    QTimer wake;
    wake.setSingleShot(true);
    wake.start(maxMs);
    QEventLoop::ProcessEventsFlags flags = QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents;
    QThread::currentThread()->eventDispatcher()->processEvents(flags);
}

} // namespace

double linkNow() { return static_cast<double>(clock().nsecsElapsed()) / 1e6 / kUnitMs; }

void runPendingEvents()
{
    if (QCoreApplication::instance())
        QCoreApplication::processEvents(QEventLoop::AllEvents);
}

bool waitUntil(double start, double units, const std::function<bool()>& done)
{
    // The program's end cuts the wait short as its time limit would.
    bool ended = false;
    const mirla::LoopEnd end([&ended] { ended = true; });
    for (;;) {
        runPendingEvents();
        if (done && done())
            return true;
        const double left = (start + units - linkNow()) * kUnitMs;
        if (left <= 0 || ended)
            return false;
        sleepInEvents(std::max(1, std::min(10, static_cast<int>(left))));
    }
}

bool waitWhileLinesCome(const double& lastLine, double idle, const std::function<bool()>& done)
{
    bool ended = false;
    const mirla::LoopEnd end([&ended] { ended = true; });
    for (;;) {
        if (waitUntil(lastLine, idle, done))
            return true;
        if (ended || linkNow() - lastLine >= idle)
            return false;
    }
}

void pauseMs(int ms) { waitUntil(linkNow(), ms / kUnitMs, {}); }

} // namespace mirla::phonelink
