// A private X server (Xvfb) for tests on X11: started on a free display,
// ended with the object and also when the test process dies. What the server
// writes to its error channel is kept for a test's failure message.
// Thread: the test's thread.
#pragma once

#include <QByteArray>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <QTemporaryFile>

#include <csignal>
#include <sys/prctl.h>
#include <unistd.h>

namespace mirla::testing {

class XvfbServer {
public:
    XvfbServer() = default;
    ~XvfbServer()
    {
        if (server_.state() != QProcess::NotRunning) {
            server_.terminate();
            server_.waitForFinished(5000);
        }
    }
    XvfbServer(const XvfbServer&) = delete;
    XvfbServer& operator=(const XvfbServer&) = delete;

    // ":N" of the started server; "" when Xvfb is missing or did not start.
    // With a folder, the server keeps its screen there as the file
    // "Xvfb_screen0" (X window dump format), for tests that look at pixels.
    QByteArray start(const QString& screenFolder = {})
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
                              QStringLiteral("640x480x24")};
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
    const QByteArray& display() const { return display_; }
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
    QByteArray display_;
};

} // namespace mirla::testing
