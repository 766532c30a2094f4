// The whole program under test: build/bin/mirla started offscreen in a
// temporary program folder that is also its HOME (with ".capi20rc" pointing
// libcapi20 at a private exchange simulator and an ".asoundrc" whose default
// ALSA device is a file), its registry file named by MIRLA_REGISTRY and its
// XDG folders inside (the runtime folder holds its DDE socket). The program
// counts as ready once its DDE socket answers, its registration listens at
// the simulator and its windows' start-up is over; it is ended by SIGTERM.
// Thread: the test's thread.
#pragma once

#include "app/common/testing/dbftable.h"
#include "cti/tests/simharness.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QString>
#include <QThread>

#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace mirla::testing {

// A file's bytes; empty when it cannot be read.
inline QByteArray readFileBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

class ProgramFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir = ctitest::MakeTempDir("program");
        ASSERT_FALSE(dir.empty());
        ASSERT_TRUE(sim.Start(dir, simArgs));
        std::ofstream(dir + "/.capi20rc") << "REMOTE rcapi 127.0.0.1 " << sim.port() << "\n";
        std::ofstream rc(dir + "/.asoundrc");
        rc << "pcm.!default {\n type asym\n"
           << " playback.pcm { type file slave.pcm \"null\" file \"" << dir << "/play.raw\" format \"raw\" }\n"
           << " capture.pcm { type file slave.pcm \"null\" file \"/dev/null\" infile \"/dev/zero\" format \"raw\" }\n"
           << "}\n";
        std::ofstream(dir + "/Mirla.ini") << "[Setup]\r\nErrorLog=1\r\n";
        QDir().mkpath(path("config"));
    }
    void TearDown() override
    {
        stop();
        sim.Stop();
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }

    QString path(const char* name) const
    {
        return QString::fromStdString(dir) + QLatin1Char('/') + QLatin1String(name);
    }

    // Starts the program in the test's folder, with its HOME, registry and
    // runtime folder (none when runtimeFolder is off): offscreen, or on the X
    // server of xDisplay when one is given. Its standard error is the test's
    // unless captureErrors asks for it to be kept in p.
    void launch(QProcess& p, const QByteArray& xDisplay = {}, bool captureErrors = false)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        if (xDisplay.isEmpty()) {
            env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        } else {
            env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
            env.insert(QStringLiteral("DISPLAY"), QString::fromLatin1(xDisplay));
            env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        }
        env.insert(QStringLiteral("HOME"), QString::fromStdString(dir));
        env.insert(QStringLiteral("MIRLA_REGISTRY"), path("Mirla.reg"));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), path("config"));
        if (runtimeFolder) {
            env.insert(QStringLiteral("XDG_RUNTIME_DIR"), QString::fromStdString(dir));
        } else {
            env.remove(QStringLiteral("XDG_RUNTIME_DIR"));
            env.remove(QStringLiteral("XDG_CACHE_HOME"));
        }
        env.insert(programEnvironment);
        p.setProcessEnvironment(env);
        p.setWorkingDirectory(QString::fromStdString(dir));
        p.setProcessChannelMode(captureErrors ? QProcess::SeparateChannels : QProcess::ForwardedErrorChannel);
        const QString exe = QStringLiteral(MIRLA_BIN_DIR "/mirla");
        if (programWrapper.isEmpty())
            p.start(exe, {});
        else
            p.start(programWrapper.first(), programWrapper.mid(1) << exe);
    }

    // Starts the program (as launch does) and waits until it registered at
    // the simulator.
    bool start(const QByteArray& xDisplay = {})
    {
        launch(program, xDisplay);
        if (!program.waitForStarted(10000))
            return false;
        // An empty command is acknowledged and does nothing.
        QElapsedTimer t;
        t.start();
        while (dde("") != "OK") {
            if (t.elapsed() > 20000 || program.state() == QProcess::NotRunning)
                return false;
            QThread::msleep(50);
        }
        return sim.Command("waitapps 1 15000") == "OK" && (!windowsLogged || windowsStarted());
    }

    // DDE answers once the calls run, before the windows are built: true
    // once start-up logged its end after its last start (that of the run
    // whose DDE answered; up to 20 s), or at once when it logs nothing
    // ([Setup] "ErrorLog" off).
    bool windowsStarted() const
    {
        // A log that is no plain file (a FIFO a test put there) is not read.
        struct stat st { };
        if (::stat(path("debug.txt").toLocal8Bit().constData(), &st) == 0 && !S_ISREG(st.st_mode))
            return true;
        QElapsedTimer t;
        t.start();
        for (;;) {
            const QByteArray log = debugLog();
            const qsizetype started = log.lastIndexOf("Main Form_Load:Calls");
            if (started < 0 || log.indexOf("Main Form_Load: Finished", started) >= 0)
                return true;
            if (t.elapsed() > 20000 || program.state() == QProcess::NotRunning)
                return false;
            QThread::msleep(50);
        }
    }

    // One command line to the program's DDE socket; its answer line, or ""
    // when there is no socket or no answer within waitMs.
    std::string dde(const std::string& command, int waitMs = 10000)
    {
        const int fd = ddeSend(command);
        const std::string answer = fd >= 0 ? ddeAnswer(fd, waitMs) : std::string();
        if (fd >= 0)
            ::close(fd);
        return answer;
    }

    // A connection to the program's DDE socket that has sent nothing yet:
    // the connected socket (the caller closes it), or -1.
    int ddeConnect()
    {
        const std::string socket = socketFolder() + "/Mirla.DDE";
        sockaddr_un sa{};
        sa.sun_family = AF_UNIX;
        if (socket.size() >= sizeof sa.sun_path)
            return -1;
        std::memcpy(sa.sun_path, socket.data(), socket.size());
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
            ::close(fd);
            return -1;
        }
        return fd;
    }

    // Sends one command line without waiting for its answer: the connected
    // socket (the caller closes it), or -1.
    int ddeSend(const std::string& command)
    {
        const int fd = ddeConnect();
        if (fd < 0)
            return -1;
        const std::string line = command + "\n";
        if (::send(fd, line.data(), line.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(line.size())) {
            ::close(fd);
            return -1;
        }
        return fd;
    }

    // The answer line on a socket of ddeSend, or "" when none came within
    // waitMs (or the program closed the socket first).
    static std::string ddeAnswer(int fd, int waitMs)
    {
        std::string answer;
        QElapsedTimer t;
        t.start();
        while (answer.find('\n') == std::string::npos && t.elapsed() < waitMs) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 100) <= 0)
                continue;
            char buf[256];
            const ssize_t n = ::read(fd, buf, sizeof buf);
            if (n <= 0)
                break;
            answer.append(buf, static_cast<size_t>(n));
        }
        const auto nl = answer.find('\n');
        return nl == std::string::npos ? std::string() : answer.substr(0, nl);
    }

    // SIGTERM; the exit code (-1 when it did not end normally in time).
    int stop()
    {
        if (program.state() == QProcess::NotRunning)
            return program.exitStatus() == QProcess::NormalExit ? program.exitCode() : -1;
        ::kill(static_cast<pid_t>(program.processId()), SIGTERM);
        if (!program.waitForFinished(20000)) {
            program.kill();
            program.waitForFinished(5000);
            return -1;
        }
        return program.exitStatus() == QProcess::NormalExit ? program.exitCode() : -1;
    }

    // A caller (0301234567) rings MSN 5551; true once the program alerts it
    // (up to 15 s, which a loaded machine may need).
    bool ring()
    {
        const std::string call = sim.Command("call 0301234567 5551");
        return call.rfind("OK ", 0) == 0 && sim.Command("wait last alerting 15000").rfind("OK", 0) == 0;
    }

    // Configuration 1's MSN 5551 answered by the machine after `rings` rings
    // with "ansage.wav" and a message of up to `units` (0.864 s each); `more`
    // adds further lines.
    void writeMachine(int rings, int units = 3, const QByteArray& more = {}) const
    {
        QFile konf(path("KonfMirla"));
        ASSERT_TRUE(konf.open(QIODevice::WriteOnly));
        konf.write("[MSN]\r\nstrMSN1=5551\r\nintCAPIABOn1=1\r\nintCAPIABRufanzahl1=" + QByteArray::number(rings) +
                   "\r\nintCAPIABAufnahmezeit1=" + QByteArray::number(units) +
                   "\r\nstrCAPIABFile1=" + path("ansage.wav").toUtf8() + "\r\n" + more);
    }

    // A caller (0301234567) rings MSN 5551 (as soon as the exchange knows
    // that the program listens) and, once the B channel is up, plays
    // "voice.wav" to the answering machine; the message's file once it
    // holds `bytes` (empty when it does not within 30 s, which a loaded
    // machine may need).
    QString recordingOf(qint64 bytes)
    {
        if (callWhenListening("0301234567", "5551").rfind("OK ", 0) != 0 ||
            sim.Command("wait last b3 15000").rfind("OK", 0) != 0 ||
            sim.Command("play last " + path("voice.wav").toStdString()).rfind("OK", 0) != 0)
            return {};
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < 30000) {
            const QFileInfoList files =
                QDir(path("sound")).entryInfoList({QStringLiteral("Msg*.wav")}, QDir::Files, QDir::Name);
            if (files.size() == 1 && files.first().size() >= bytes)
                return files.first().filePath();
            QThread::msleep(100);
        }
        return {};
    }

    // A caller rings `msn`, tried again while the exchange does not yet know
    // that the program listens (up to 5 s); the exchange's answer.
    std::string callWhenListening(const std::string& caller, const std::string& msn)
    {
        std::string answer;
        for (int i = 0; i < 100 && answer.rfind("OK ", 0) != 0; ++i) {
            answer = sim.Command("call " + caller + " " + msn);
            QThread::msleep(answer.rfind("OK ", 0) == 0 ? 0 : 50);
        }
        return answer;
    }

    // `caller` rings `msn` until the machine answers and hangs up after what
    // it heard in its first `ms`: that sound's file, once written (empty
    // when the call was not answered).
    QString heardFile(const std::string& caller, int ms = 1500, const std::string& msn = "5551")
    {
        const QString heard = path("heard.wav");
        QFile::remove(heard);
        if (callWhenListening(caller, msn).rfind("OK ", 0) != 0 ||
            sim.Command("wait last b3 15000").rfind("OK", 0) != 0 ||
            sim.Command("record last " + heard.toStdString()) != "OK")
            return {};
        QThread::msleep(static_cast<unsigned long>(ms));
        EXPECT_EQ(sim.Command("hangup last"), "OK");
        QElapsedTimer written;
        written.start();
        while (!QFileInfo::exists(heard) && written.elapsed() < 5000)
            QThread::msleep(50);
        return heard;
    }

    // How long players play the WAV file, by its header (soxi).
    static double seconds(const QString& file)
    {
        QProcess soxi;
        soxi.start(QStringLiteral("soxi"), {QStringLiteral("-D"), file});
        soxi.waitForFinished(10000);
        return QString::fromUtf8(soxi.readAllStandardOutput()).trimmed().toDouble();
    }

    QByteArray debugLog() const { return readFileBytes(path("debug.txt")); }

    // The newest call's details once the program has dialled `number` (up to
    // 10 s); the last details seen otherwise.
    std::string waitForDialled(const std::string& number)
    {
        const std::string wanted = "to=" + number + " ";
        std::string info;
        QElapsedTimer timer;
        timer.start();
        while (info.find(wanted) == std::string::npos && timer.elapsed() < 10000) {
            QThread::msleep(100);
            info = sim.Command("info last");
        }
        return info;
    }

    // The table `name` of the program folder once ready(table) holds (up to
    // ms, polled every 100 ms); the last reading otherwise.
    template <typename Ready> DbfTable tableOnce(const char* name, Ready ready, int ms) const
    {
        DbfTable t;
        QElapsedTimer timer;
        timer.start();
        do {
            QThread::msleep(100);
            t = readDbfTable(path(name));
        } while (!ready(t) && timer.elapsed() < ms);
        return t;
    }

    // The call log once it holds `records` records (up to 15 s).
    DbfTable callLog(int records) const
    {
        return tableOnce(
            "Log/MirlaLog.dbf", [records](const DbfTable& t) { return t.records.size() >= records; }, 15000);
    }

    // True once the simulator holds no registration (the program released
    // its own when it ended).
    bool released()
    {
        for (int i = 0; i < 100; ++i) {
            if (sim.Command("status").find(" registrations=0 ") != std::string::npos)
                return true;
            QThread::msleep(50);
        }
        return false;
    }

    // The folder of the program's DDE socket: its runtime folder, or without
    // one the fallback in its HOME's cache folder.
    std::string socketFolder() const { return runtimeFolder ? dir : dir + "/.cache/mirla"; }

    std::string dir;
    // Whether the program is given a runtime folder (a fixture may switch it
    // off before launching).
    bool runtimeFolder = true;
    // The program's log can hold the end of its windows' start-up: start
    // waits for it. A test whose files cannot grow waits for the windows
    // itself.
    bool windowsLogged = true;
    // Options of the simulator beyond those of the run command's set-up (a
    // fixture sets them before SetUp runs).
    std::vector<std::string> simArgs;
    // Variables the program is started with beyond its folders' (a test sets
    // them before a start).
    QProcessEnvironment programEnvironment;
    // A command that starts the program (its path comes last), in place of
    // starting it directly.
    QStringList programWrapper;
    ctitest::SimProcess sim;
    QProcess program;
};

} // namespace mirla::testing
