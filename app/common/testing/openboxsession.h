// The openbox window manager on a test's X server, so that the program's
// windows get frames, placement and minimising as on a desktop: started on
// the display with a private configuration folder, ended with the object and
// also when the test process dies.
// Thread: the test's thread.
#pragma once

#include <QElapsedTimer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QString>
#include <QTemporaryDir>
#include <QThread>

#include <csignal>
#include <sys/prctl.h>

namespace mirla::testing {

class OpenboxSession {
public:
    OpenboxSession() = default;
    ~OpenboxSession()
    {
        if (wm_.state() != QProcess::NotRunning) {
            wm_.terminate();
            if (!wm_.waitForFinished(5000))
                wm_.kill();
        }
    }
    OpenboxSession(const OpenboxSession&) = delete;
    OpenboxSession& operator=(const OpenboxSession&) = delete;

    // True once openbox manages the display (it has announced itself on the
    // root window); false when openbox or xprop is missing or it did not.
    bool start(const QByteArray& display)
    {
        const QString openbox = QStandardPaths::findExecutable(QStringLiteral("openbox"));
        const QString xprop = QStandardPaths::findExecutable(QStringLiteral("xprop"));
        if (openbox.isEmpty() || xprop.isEmpty() || display.isEmpty() || !home_.isValid())
            return false;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), QString::fromLatin1(display));
        env.insert(QStringLiteral("HOME"), home_.path());
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), home_.path());
        wm_.setProcessEnvironment(env);
        wm_.setStandardOutputFile(QProcess::nullDevice());
        wm_.setStandardErrorFile(QProcess::nullDevice());
        wm_.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
        wm_.start(openbox, {});
        if (!wm_.waitForStarted(10000))
            return false;
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < 60000 && wm_.state() == QProcess::Running) {
            QProcess probe;
            probe.setProcessEnvironment(env);
            probe.start(xprop, {QStringLiteral("-root"), QStringLiteral("_NET_SUPPORTING_WM_CHECK")});
            if (probe.waitForFinished(5000) && probe.readAllStandardOutput().contains("window id"))
                return true;
            QThread::msleep(100);
        }
        return false;
    }

private:
    QTemporaryDir home_;
    QProcess wm_;
};

} // namespace mirla::testing
