#include "desktopbound.h"

#include <QAccessible>
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QElapsedTimer>
#include <QGuiApplication>

#include <algorithm>
#include <atomic>
#include <cstdio>

namespace mirla {
namespace {

// What start-up waits for both answers at most, and what each question
// waits at most on its thread.
constexpr int kBoundMs = 1000;
constexpr int kLimitMs = 3000;

const QString kA11yService = QStringLiteral("org.a11y.Bus");
const QString kA11yPath = QStringLiteral("/org/a11y/bus");
const QString kRegistrar = QStringLiteral("com.canonical.AppMenu.Registrar");

std::atomic<int> g_a11yProbes{0};

// On the accessibility bus at `address`: whether its registry answers.
BusAnswer askRegistry(const QString& address)
{
    const QString name = QStringLiteral("mirla-probe-a11y-") + QString::number(++g_a11yProbes);
    BusAnswer answer = BusAnswer::Silent;
    {
        const QDBusConnection bus = QDBusConnection::connectToBus(address, name);
        // A bus that cannot be reached: the bridge would find nothing there,
        // or wait on it.
        if (bus.isConnected()) {
            QDBusMessage ping = QDBusMessage::createMethodCall(
                QStringLiteral("org.a11y.atspi.Registry"), QStringLiteral("/org/a11y/atspi/registry"),
                QStringLiteral("org.freedesktop.DBus.Peer"), QStringLiteral("Ping"));
            ping.setAutoStartService(false);
            // Without a registry the bridge's question fails at once.
            answer = AnswerOf(bus.call(ping, QDBus::Block, kLimitMs)) == BusAnswer::Silent ? BusAnswer::Silent
                                                                                           : BusAnswer::Answered;
        }
    }
    QDBusConnection::disconnectFromBus(name);
    return answer;
}

// Every question the bridge asks, in its order, each with the limit.
BusAnswer askAccessibility(const QDBusConnection& bus, QVariant& value)
{
    const QString fixedAddress = qEnvironmentVariable("AT_SPI_BUS_ADDRESS");
    if (!fixedAddress.isEmpty())
        return askRegistry(fixedAddress);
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
        // Accessibility is off: the bridge asks nothing more.
        value = reader.toBool() || enabled.toBool();
        if (!value.toBool())
            return BusAnswer::Answered;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(kA11yService, kA11yPath, QStringLiteral("org.a11y.Bus"),
                                                       QStringLiteral("GetAddress"));
    call.setAutoStartService(false);
    const QDBusMessage reply = bus.call(call, QDBus::Block, kLimitMs);
    const BusAnswer a = AnswerOf(reply);
    if (a != BusAnswer::Answered)
        return a;
    const QString address = reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty()
        ? reply.arguments().constFirst().toString()
        : QString();
    // No address: the bridge does not go on.
    return address.isEmpty() ? BusAnswer::Answered : askRegistry(address);
}

// The bridge is made now, asking nothing that waits, and never reaches an
// accessibility bus in this run: it skips the service's questions
// (QT_LINUX_ACCESSIBILITY_ALWAYS_ON, read once, when it is made), and the
// bus it would connect to by the name it uses is one that failed to connect.
void keepBridgeOff()
{
    (void)QDBusConnection::connectToBus(QStringLiteral("unix:path=/dev/null"), QStringLiteral("a11y"));
    qputenv("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1");
    (void)QAccessible::isActive();
    // Programs this one starts do not inherit it.
    qunsetenv("QT_LINUX_ACCESSIBILITY_ALWAYS_ON");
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
    const QString platform = QGuiApplication::platformName();
    if (platform == QLatin1String("offscreen") || platform == QLatin1String("minimal"))
        return bound;
    bound.accessibility = std::make_unique<BusProbe>(askAccessibility);
    // Any answer counts, an error of its own too.
    bound.globalMenu = std::make_unique<BusProbe>(kRegistrar, QStringLiteral("/com/canonical/AppMenu/Registrar"),
                                                  kRegistrar, QStringLiteral("Version"), kLimitMs);
    QElapsedTimer waited;
    waited.start();
    const BusAnswer a11y = bound.accessibility->waitFor(kBoundMs);
    const BusAnswer menu = bound.globalMenu->waitFor(std::max(0, kBoundMs - static_cast<int>(waited.elapsed())));
    const QString within =
        QStringLiteral(" does not answer within ") + QString::number(kBoundMs) + QStringLiteral(" ms");
    if (menu == BusAnswer::Pending || menu == BusAnswer::Silent) {
        QCoreApplication::setAttribute(Qt::AA_DontUseNativeMenuBar);
        note(bound,
             QStringLiteral("Main: the global menu's registrar (") + kRegistrar + QLatin1Char(')') + within +
                 QStringLiteral("; menus stay in their windows"));
    }
    if (a11y == BusAnswer::Pending || a11y == BusAnswer::Silent) {
        keepBridgeOff();
        note(bound,
             QStringLiteral("Main: the accessibility service (") + kA11yService + QStringLiteral(") or its registry") +
                 within + QStringLiteral("; accessibility stays off for this run"));
    }
    return bound;
}

} // namespace mirla
