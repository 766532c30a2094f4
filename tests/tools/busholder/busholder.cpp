// Holds names on the session bus and then stops itself (SIGSTOP), so that
// nobody answers a call to them until it is continued (SIGCONT): a desktop
// service that hangs. Prints "ready" once every name is held.
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>

#include <csignal>
#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QDBusConnection bus = QDBusConnection::sessionBus();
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
