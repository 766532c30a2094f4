#include "desktopbound.h"

#include <QAccessible>
#include <QCoreApplication>
#include <QGuiApplication>

#include <cstdio>

namespace mirla {
namespace {

// What start-up waits for the answer at most, and what each step of the
// question waits at most on its thread.
constexpr int kBoundMs = 1000;
constexpr int kLimitMs = 3000;

const QString kA11yService = QStringLiteral("org.a11y.Bus");
const QString kA11yPath = QStringLiteral("/org/a11y/bus");

// On the accessibility bus at `address`: whether the bus and its registry
// answer.
BusAnswer askRegistry(const QString& address)
{
    BusLink bus(address, kLimitMs);
    if (bus.state() != BusAnswer::Answered)
        return bus.state();
    QVariant none;
    // Without a registry the bridge's question fails at once: that is an
    // answer too.
    return bus.call(QStringLiteral("org.a11y.atspi.Registry"), QStringLiteral("/org/a11y/atspi/registry"),
                    QStringLiteral("org.freedesktop.DBus.Peer"), QStringLiteral("Ping"), {}, kLimitMs,
                    none) == BusAnswer::Silent
        ? BusAnswer::Silent
        : BusAnswer::Answered;
}

// Every question the bridge asks, in its order, each within the limit;
// `on` becomes true when accessibility is on and everything answered.
BusAnswer askAccessibility(BusLink& bus, QVariant& on)
{
    on = false;
    const QString fixedAddress = qEnvironmentVariable("AT_SPI_BUS_ADDRESS");
    if (!fixedAddress.isEmpty()) {
        const BusAnswer a = askRegistry(fixedAddress);
        on = a == BusAnswer::Answered;
        return a;
    }
    if (!qEnvironmentVariableIsSet("QT_LINUX_ACCESSIBILITY_ALWAYS_ON")) {
        QVariant reader, enabled;
        BusAnswer a = AskProperty(bus, kA11yService, kA11yPath, QStringLiteral("org.a11y.Status"),
                                  QStringLiteral("ScreenReaderEnabled"), kLimitMs, reader);
        if (a != BusAnswer::Answered)
            return a;
        a = AskProperty(bus, kA11yService, kA11yPath, QStringLiteral("org.a11y.Status"), QStringLiteral("IsEnabled"),
                        kLimitMs, enabled);
        if (a != BusAnswer::Answered)
            return a;
        // Accessibility is off: nothing more to ask.
        if (!reader.toBool() && !enabled.toBool())
            return BusAnswer::Answered;
    }
    QVariant address;
    const BusAnswer a =
        bus.call(kA11yService, kA11yPath, kA11yService, QStringLiteral("GetAddress"), {}, kLimitMs, address);
    if (a != BusAnswer::Answered)
        return a;
    // No address: there is no accessibility bus to talk to.
    if (address.toString().isEmpty())
        return BusAnswer::Answered;
    const BusAnswer registry = askRegistry(address.toString());
    on = registry == BusAnswer::Answered;
    return registry;
}

// Makes the accessibility bridge now, which reads its settings only when it
// is made. Off: it is pointed at an accessibility bus that cannot be
// reached, so it never asks the session bus anything, watches no service
// and stays inactive for the run. On: it takes accessibility as on without
// asking the service, now or when the service appears anew. The programs
// this one starts inherit the environment as it was.
void makeBridge(bool on)
{
    const char* name = on ? "QT_LINUX_ACCESSIBILITY_ALWAYS_ON" : "AT_SPI_BUS_ADDRESS";
    const bool had = qEnvironmentVariableIsSet(name);
    const QByteArray before = qgetenv(name);
    qputenv(name, on ? QByteArray("1") : QByteArray("unix:path=/dev/null"));
    (void)QAccessible::isActive();
    if (had)
        qputenv(name, before);
    else
        qunsetenv(name);
}

void note(DesktopBound& bound, const QString& line)
{
    bound.notes << line;
    std::fprintf(stderr, "Mirla: %s\n", line.toLocal8Bit().constData());
}

} // namespace

DesktopBound BoundDesktopServices()
{
    DesktopBound bound;
    // No menu bar of the program is ever handed to the desktop's global
    // menu: a registrar that hangs, now or later, would hold each show and
    // hide of a window, and one that answers errors would leave the window
    // without a menu.
    QCoreApplication::setAttribute(Qt::AA_DontUseNativeMenuBar);
    bound.notes << QStringLiteral(
        "Main: menus stay in their windows for the run; the desktop's global menu is not used");
    const QString platform = QGuiApplication::platformName();
    if (platform == QLatin1String("offscreen") || platform == QLatin1String("minimal"))
        return bound;
    bound.accessibility = std::make_unique<BusProbe>(askAccessibility, kLimitMs);
    const BusAnswer a11y = bound.accessibility->waitFor(kBoundMs);
    bound.accessible = a11y == BusAnswer::Answered && bound.accessibility->value().toBool();
    makeBridge(bound.accessible);
    if (bound.accessible)
        bound.notes << QStringLiteral("Main: accessibility is on for this run");
    if (a11y == BusAnswer::Pending || a11y == BusAnswer::Silent)
        note(bound,
             QStringLiteral("Main: the accessibility service (") + kA11yService +
                 QStringLiteral("), its bus or its registry does not answer within ") + QString::number(kBoundMs) +
                 QStringLiteral(" ms; accessibility stays off for this run"));
    return bound;
}

} // namespace mirla
