#include "accessibilitybound.h"

#include <QAccessible>
#include <QGuiApplication>

#include <cstdio>

namespace mirla {
namespace {

// What start-up waits for the service's answer at most, and what its
// thread waits at most.
constexpr int kBoundMs = 500;
constexpr int kLimitMs = 3000;

} // namespace

AccessibilityBound BoundAccessibility()
{
    AccessibilityBound bound;
    const QString platform = QGuiApplication::platformName();
    if (platform == QLatin1String("offscreen") || platform == QLatin1String("minimal"))
        return bound;
    // With either set, the bridge asks nothing that waits.
    if (qEnvironmentVariableIsSet("QT_LINUX_ACCESSIBILITY_ALWAYS_ON") ||
        qEnvironmentVariableIsSet("AT_SPI_BUS_ADDRESS"))
        return bound;
    bound.probe =
        std::make_unique<BusProbe>(QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
                                   QStringLiteral("org.a11y.Status"), QStringLiteral("ScreenReaderEnabled"), kLimitMs);
    const BusAnswer answer = bound.probe->waitFor(kBoundMs);
    if (answer == BusAnswer::Absent || answer == BusAnswer::Answered)
        return bound;
    // The bridge reads the variable when it is made, here; programs this
    // one starts do not inherit it.
    qputenv("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1");
    (void)QAccessible::isActive();
    qunsetenv("QT_LINUX_ACCESSIBILITY_ALWAYS_ON");
    bound.note = QStringLiteral("Main: the accessibility service (org.a11y.Bus) ") + BusAnswerText(answer) +
        QStringLiteral(" within ") + QString::number(kBoundMs) +
        QStringLiteral(" ms; accessibility follows once it answers");
    std::fprintf(stderr, "Mirla: %s\n", bound.note.toLocal8Bit().constData());
    return bound;
}

} // namespace mirla
