// A session bus of a test's own (its socket in the test's folder) and
// desktop services on it: names held by a service that never answers (the
// busholder tool, stopped once it holds them), or the accessibility service
// that answers; and a bus address that takes connections and never answers.
// Everything it started ends with it.
// Thread: the test's thread.
#pragma once

#include "app/common/testing/needtool.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QThread>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <memory>
#include <vector>

namespace mirla::testing {

class TestBus {
public:
    TestBus() = default;
    ~TestBus()
    {
        for (auto it = helpers_.rbegin(); it != helpers_.rend(); ++it)
            end(**it);
        end(daemon_);
    }
    TestBus(const TestBus&) = delete;
    TestBus& operator=(const TestBus&) = delete;

    // Starts the bus with its socket in `folder`; its address, "" when it did
    // not start.
    QString start(const QString& folder)
    {
        if (!HaveTool("dbus-daemon"))
            return {};
        QFile config(folder + QStringLiteral("/bus.conf"));
        if (!config.open(QIODevice::WriteOnly))
            return {};
        config.write("<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                     " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                     "<busconfig><type>session</type><listen>unix:dir=" +
                     folder.toUtf8() +
                     "</listen><auth>EXTERNAL</auth>"
                     "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
                     "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n");
        config.close();
        daemon_.start(QStringLiteral("dbus-daemon"),
                      {QStringLiteral("--config-file=") + config.fileName(), QStringLiteral("--nofork"),
                       QStringLiteral("--print-address=1")});
        if (!daemon_.waitForStarted(10000))
            return {};
        QElapsedTimer t;
        t.start();
        while (!daemon_.canReadLine() && t.elapsed() < 10000)
            daemon_.waitForReadyRead(100);
        address_ = QString::fromUtf8(daemon_.readLine()).trimmed();
        return address_;
    }
    const QString& address() const { return address_; }

    // A service holding `names`, stopped once it holds them; false when it
    // did not get them.
    bool holdSilently(const QStringList& names)
    {
        QProcess& holder = helper(names);
        if (!ready(holder))
            return false;
        // It stops itself right after.
        for (int i = 0; i < 100; ++i) {
            QFile stat(QStringLiteral("/proc/%1/stat").arg(holder.processId()));
            if (stat.open(QIODevice::ReadOnly) && stat.readAll().contains(") T "))
                return true;
            QThread::msleep(20);
        }
        return false;
    }
    // The silent services go on: they answer from now on (with errors).
    void letAnswer() { signalHelpers(SIGCONT); }
    // Every service on the bus stops answering from now on.
    void silence() { signalHelpers(SIGSTOP); }
    // The bus daemon itself stops: connections are taken into its backlog,
    // and nothing on the bus answers.
    bool stopDaemon()
    {
        return daemon_.state() == QProcess::Running && ::kill(static_cast<pid_t>(daemon_.processId()), SIGSTOP) == 0;
    }
    // The accessibility service, answering that accessibility is on and that
    // its bus is at `a11yAddress`, each answer `delayMs` late.
    bool serveAccessibility(const QString& a11yAddress, int delayMs)
    {
        return ready(helper({QStringLiteral("--a11y"), a11yAddress, QString::number(delayMs)}));
    }

private:
    void signalHelpers(int signal)
    {
        for (const auto& p : helpers_)
            if (p->state() != QProcess::NotRunning)
                ::kill(static_cast<pid_t>(p->processId()), signal);
    }
    QProcess& helper(const QStringList& arguments)
    {
        helpers_.push_back(std::make_unique<QProcess>());
        QProcess& p = *helpers_.back();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), address_);
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        p.setProcessEnvironment(env);
        p.start(QStringLiteral(BUSHOLDER), arguments);
        return p;
    }
    static bool ready(QProcess& p)
    {
        if (!p.waitForStarted(10000))
            return false;
        QElapsedTimer t;
        t.start();
        while (!p.canReadLine() && t.elapsed() < 10000 && p.state() == QProcess::Running)
            p.waitForReadyRead(100);
        return p.readLine().trimmed() == "ready";
    }
    static void end(QProcess& p)
    {
        if (p.state() == QProcess::NotRunning)
            return;
        ::kill(static_cast<pid_t>(p.processId()), SIGCONT);
        p.kill();
        p.waitForFinished(5000);
    }

    QProcess daemon_;
    QString address_;
    std::vector<std::unique_ptr<QProcess>> helpers_;
};

// A bus address whose socket takes connections (the kernel accepts them
// into the backlog) and never reads or answers: a bus daemon that hangs
// before it says anything.
class SilentBusSocket {
public:
    explicit SilentBusSocket(const QString& path)
    {
        const QByteArray name = path.toLocal8Bit();
        sockaddr_un sa{};
        if (name.size() >= static_cast<int>(sizeof sa.sun_path))
            return;
        fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd_ < 0)
            return;
        sa.sun_family = AF_UNIX;
        std::memcpy(sa.sun_path, name.constData(), static_cast<size_t>(name.size()));
        if (::bind(fd_, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 || ::listen(fd_, 64) != 0) {
            ::close(fd_);
            fd_ = -1;
            return;
        }
        address_ = QStringLiteral("unix:path=") + path;
    }
    ~SilentBusSocket()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    SilentBusSocket(const SilentBusSocket&) = delete;
    SilentBusSocket& operator=(const SilentBusSocket&) = delete;

    // "" when the socket could not be made.
    const QString& address() const { return address_; }

private:
    int fd_ = -1;
    QString address_;
};

} // namespace mirla::testing
