// Holds names on the session bus and then stops itself (SIGSTOP), so that
// nobody answers a call to them until it is continued (SIGCONT): a desktop
// service that hangs. Prints "ready" once every name is held.
//
// With "--a11y ADDRESS [DELAY_MS]" it is the desktop's accessibility service
// instead (org.a11y.Bus), which answers: accessibility is on, and its bus is
// at ADDRESS; each answer comes DELAY_MS late (a loaded service). It then
// keeps running until it is ended.
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QTimer>

#include <utility>

#include <csignal>
#include <cstdlib>
#include <cstdio>

namespace {

class AccessibilityService final : public QDBusVirtualObject {
public:
    AccessibilityService(QString address, int delayMs) : address_(std::move(address)), delayMs_(delayMs) { }

    QString introspect(const QString&) const override { return {}; }

    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override
    {
        QDBusMessage reply;
        if (message.interface() == QLatin1String("org.freedesktop.DBus.Properties") &&
            message.member() == QLatin1String("Get"))
            reply = message.createReply(QVariant::fromValue(QDBusVariant(true)));
        else if (message.member() == QLatin1String("GetAddress"))
            reply = message.createReply(address_);
        else
            return false;
        QTimer::singleShot(delayMs_, [reply, connection] { (void)connection.send(reply); });
        return true;
    }

private:
    QString address_;
    int delayMs_;
};

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (argc >= 3 && QLatin1String(argv[1]) == QLatin1String("--a11y")) {
        static AccessibilityService service(QString::fromLocal8Bit(argv[2]), argc >= 4 ? std::atoi(argv[3]) : 0);
        if (!bus.registerVirtualObject(QStringLiteral("/org/a11y/bus"), &service) ||
            !bus.registerService(QStringLiteral("org.a11y.Bus"))) {
            std::fprintf(stderr, "busholder: cannot serve org.a11y.Bus\n");
            return 1;
        }
        std::printf("ready\n");
        std::fflush(stdout);
        return app.exec();
    }
    for (int i = 1; i < argc; ++i) {
        if (!bus.registerService(QString::fromLocal8Bit(argv[i]))) {
            std::fprintf(stderr, "busholder: cannot hold %s\n", argv[i]);
            return 1;
        }
    }
    std::printf("ready\n");
    std::fflush(stdout);
    std::raise(SIGSTOP);
    // Continued: answers (with errors, since it serves no object) until ended.
    return app.exec();
}
