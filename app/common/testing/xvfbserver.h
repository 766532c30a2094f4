// A private X server (Xvfb) for tests on X11: started on a free display,
// ended with the object and also when the test process dies. What the server
// writes to its error channel is kept for a test's failure message. On
// request the openbox window manager runs on it, so that windows get frames,
// placement and minimising as on a desktop.
// Thread: the test's thread.
#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRect>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QThread>

#include <csignal>
#include <cstdio>
#include <memory>
#include <sys/prctl.h>
#include <unistd.h>

namespace mirla::testing {

class XvfbServer {
public:
    XvfbServer() = default;
    ~XvfbServer()
    {
        for (QProcess* p : {&wm_, &server_})
            if (p->state() != QProcess::NotRunning) {
                p->terminate();
                if (!p->waitForFinished(5000))
                    p->kill();
            }
    }
    XvfbServer(const XvfbServer&) = delete;
    XvfbServer& operator=(const XvfbServer&) = delete;

    // ":N" of the started server; "" when Xvfb is missing or did not start.
    // With a folder, the server keeps its screen there as the file
    // "Xvfb_screen0" (X window dump format), for tests that look at pixels.
    // The screen is `size` pixels large ("640x480", the default).
    QByteArray start(const QString& screenFolder = {}, const QString& size = QStringLiteral("640x480"))
    {
        const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
        if (xvfb.isEmpty())
            return {};
        int fds[2];
        if (pipe(fds) != 0)
            return {};
        server_.setProgram(xvfb);
        QStringList arguments{QStringLiteral("-displayfd"), QString::number(fds[1]),   QStringLiteral("-nolisten"),
                              QStringLiteral("tcp"),        QStringLiteral("-screen"), QStringLiteral("0"),
                              size + QStringLiteral("x24")};
        if (!screenFolder.isEmpty())
            arguments << QStringLiteral("-fbdir") << screenFolder;
        server_.setArguments(arguments);
        server_.setChildProcessModifier([fd = fds[0]] {
            ::close(fd);
            ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        });
        if (errors_.open())
            server_.setStandardErrorFile(errors_.fileName());
        else
            server_.setStandardErrorFile(QProcess::nullDevice());
        server_.start();
        ::close(fds[1]);
        // The server writes the number and then a line end.
        QByteArray number;
        char c = 0;
        while (::read(fds[0], &c, 1) == 1 && c != '\n')
            number += c;
        ::close(fds[0]);
        display_ = number.isEmpty() ? QByteArray() : QByteArray(":") + number.trimmed();
        return display_;
    }
    // True once openbox manages the started server's display (it has
    // announced itself on the root window); false when openbox or xprop is
    // missing or it did not. Its configuration folder is a private one. An
    // openbox that ends before it announced itself (as one may on a loaded
    // machine) is started again, up to three times within a minute; when
    // none took the display, what they wrote goes to the test's error
    // output.
    bool startOpenbox()
    {
        const QString openbox = QStandardPaths::findExecutable(QStringLiteral("openbox"));
        const QString xprop = QStandardPaths::findExecutable(QStringLiteral("xprop"));
        if (openbox.isEmpty() || xprop.isEmpty() || display_.isEmpty() || !wmHome_.isValid())
            return false;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), QString::fromLatin1(display_));
        env.insert(QStringLiteral("HOME"), wmHome_.path());
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), wmHome_.path());
        const QString wmErrors = wmHome_.filePath(QStringLiteral("openbox.err"));
        wm_.setProcessEnvironment(env);
        wm_.setStandardOutputFile(QProcess::nullDevice());
        wm_.setStandardErrorFile(wmErrors, QIODevice::Append);
        wm_.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
        QElapsedTimer t;
        t.start();
        for (int tries = 0; tries < 3 && t.elapsed() < 60000; ++tries) {
            wm_.start(openbox, {});
            if (!wm_.waitForStarted(10000))
                continue;
            // waitForFinished is what notices an openbox that ended: without
            // an event loop, the process's state is not updated otherwise.
            while (t.elapsed() < 60000) {
                QProcess probe;
                probe.setProcessEnvironment(env);
                probe.start(xprop, {QStringLiteral("-root"), QStringLiteral("_NET_SUPPORTING_WM_CHECK")});
                if (probe.waitForFinished(5000) && probe.readAllStandardOutput().contains("window id"))
                    return true;
                if (wm_.waitForFinished(100))
                    break;
            }
        }
        QFile written(wmErrors);
        if (written.open(QIODevice::ReadOnly))
            std::fprintf(stderr, "openbox did not take the display %s (%lld ms); it wrote:\n%s\n", display_.constData(),
                         static_cast<long long>(t.elapsed()), written.read(64 * 1024).constData());
        return false;
    }
    const QByteArray& display() const { return display_; }
    // The server ends at once (SIGKILL), as a crashed one does: its clients'
    // connections break. True once it has ended.
    bool crash()
    {
        if (server_.state() == QProcess::NotRunning)
            return false;
        ::kill(static_cast<pid_t>(server_.processId()), SIGKILL);
        return server_.waitForFinished(10000);
    }
    // The server stops (SIGSTOP), as a hung one does: its clients' requests
    // wait; or it goes on again (SIGCONT). True once the signal is sent.
    bool hold(bool stopped)
    {
        // Started without waiting, the process may still count as starting.
        return server_.state() != QProcess::NotRunning && server_.processId() > 0 &&
            ::kill(static_cast<pid_t>(server_.processId()), stopped ? SIGSTOP : SIGCONT) == 0;
    }
    // What an X tool (xdotool, xprop, ...) wrote, run on this display.
    QString run(const char* tool, const QStringList& arguments) const
    {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), QString::fromLatin1(display_));
        p.setProcessEnvironment(env);
        p.start(QStandardPaths::findExecutable(QLatin1String(tool)), arguments);
        p.waitForFinished(10000);
        return QString::fromLocal8Bit(p.readAllStandardOutput());
    }
    // The program's mapped windows (X class "mirla"), its menus and tooltips
    // included.
    QStringList programWindows() const
    {
        return run("xdotool",
                   {QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--classname"),
                    QStringLiteral("^mirla$")})
            .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }
    // Whether the window manager manages the window as a normal one (menus
    // and tooltips it does not manage).
    bool managedNormal(const QString& id) const
    {
        return run("xprop", {QStringLiteral("-id"), id, QStringLiteral("WM_STATE")}).contains(QLatin1String("Normal"));
    }
    // The program's main window (shown and managed, titled "Mirla"), once it
    // is there (up to 10 s); "" otherwise.
    QString mainWindow() const
    {
        QElapsedTimer t;
        t.start();
        do {
            const QStringList ids = run("xdotool",
                                        {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                         QStringLiteral("--name"), QStringLiteral("^Mirla$")})
                                        .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
            for (const QString& id : ids)
                if (managedNormal(id))
                    return id;
            QThread::msleep(100);
        } while (t.elapsed() < 10000);
        return {};
    }
    // A managed window of the program that is not one of `before`, once one
    // is shown (up to waitMs); "" otherwise.
    QString newManagedWindow(const QStringList& before, int waitMs = 10000) const
    {
        QElapsedTimer t;
        t.start();
        do {
            for (const QString& id : programWindows())
                if (!before.contains(id) && managedNormal(id))
                    return id;
            QThread::msleep(50);
        } while (t.elapsed() < waitMs);
        return {};
    }
    // The client area of the window on the screen.
    QRect clientArea(const QString& id) const
    {
        const QString info = run("xwininfo", {QStringLiteral("-id"), id});
        auto value = [&](const char* label) {
            const auto m = QRegularExpression(QLatin1String(label) + QStringLiteral(":\\s+(-?\\d+)")).match(info);
            return m.hasMatch() ? m.captured(1).toInt() : -1;
        };
        return {value("Absolute upper-left X"), value("Absolute upper-left Y"), value("Width"), value("Height")};
    }
    // Keys typed into the window, which is made active first.
    void typeKeys(const QString& id, const QStringList& sequence) const
    {
        run("xdotool",
            QStringList{QStringLiteral("windowactivate"), QStringLiteral("--sync"), id, QStringLiteral("key"),
                        QStringLiteral("--delay"), QStringLiteral("100")} +
                sequence);
    }
    bool running() const { return server_.state() == QProcess::Running; }
    // What the server wrote to its error channel so far.
    QByteArray errorOutput()
    {
        errors_.seek(0);
        return errors_.readAll();
    }

private:
    QTemporaryFile errors_;
    QProcess server_;
    QTemporaryDir wmHome_;
    QProcess wm_;
    QByteArray display_;
};

// An X server with openbox that the cases of one test suite share: the
// suite's SetUpTestSuite starts it, its TearDownTestSuite ends it.
class SuiteDisplay {
public:
    void start()
    {
        server_ = std::make_unique<XvfbServer>();
        managed_ = !server_->start().isEmpty() && server_->startOpenbox();
    }
    void stop()
    {
        server_.reset();
        managed_ = false;
    }
    // True while openbox manages the display.
    bool managed() const { return managed_; }
    // The server itself, for its window helpers; none before start.
    const XvfbServer* server() const { return server_.get(); }
    QByteArray display() const { return server_ ? server_->display() : QByteArray(); }
    // What an X tool wrote, run on the suite's display.
    QString run(const char* tool, const QStringList& arguments) const
    {
        return server_ ? server_->run(tool, arguments) : QString();
    }

private:
    std::unique_ptr<XvfbServer> server_;
    bool managed_ = false;
};

} // namespace mirla::testing
