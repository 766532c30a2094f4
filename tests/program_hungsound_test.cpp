// The whole program on a sound system that never answers (the default ALSA
// device a pipe nobody reads, one whose reader stops reading after the first
// moment of sound, or a sound server that accepts and never replies), through
// every path of a call that reaches a sound device: the
// MSN row's ring sound before the machine's answer, listen-in set for the
// row, a call placed and connected (the PC's microphone and speaker), the
// busy tone of a dialled call, a call answered at the PC and one taken over
// from the machine (hotkey 1, on an X server of the test's own), the end
// during a call, and what the user clicks under a window manager: the status
// bar's listen-in panel during the machine's call, on and off; a message
// played from the call log window (Play, Stop, Play, closed by the close box
// and at its second opening by Escape, left playing at its third); the
// volume window opened from the status bar, a slider moved, closed and opened
// again and left open. Whatever hangs there, the machine answers the next
// caller within its rings, records the message whole and logs it, DDE
// answers, the windows answer within a second, and SIGTERM ends the program
// in order with the call's row written. A ring sound, ringback or busy tone
// whose device does not answer is logged. On a device that admits one open
// at a time, the PC's speaker and microphone of a call open right after the
// ring sound or ringback let the device go, and carry the call's sound.
#include "app/common/testing/needtool.h"
#include "app/common/testing/wavfile.h"
#include "app/common/testing/wmping.h"
#include "app/common/testing/xvfbserver.h"
#include "hungsound.h"
#include "programfixture.h"
#include "screendump.h"

#include <QStandardPaths>
#include <QTemporaryDir>

#include <functional>
#include <memory>
#include <optional>

namespace mirla::testing {
namespace {

enum class Path {
    RingSound,
    ListenInRow,
    PlacedCall,
    BusyTone,
    AnsweredAtPc,
    TakenOver,
    EndDuringCall,
    ListenInPanel,
    PlayWindow,
    VolumeWindow,
};

struct Case {
    HungDevice device;
    Path path;
};

const char* pathName(Path p)
{
    switch (p) {
    case Path::RingSound:
        return "RingSound";
    case Path::ListenInRow:
        return "ListenInRow";
    case Path::PlacedCall:
        return "PlacedCall";
    case Path::BusyTone:
        return "BusyTone";
    case Path::AnsweredAtPc:
        return "AnsweredAtPc";
    case Path::TakenOver:
        return "TakenOver";
    case Path::EndDuringCall:
        return "EndDuringCall";
    case Path::ListenInPanel:
        return "ListenInPanel";
    case Path::PlayWindow:
        return "PlayWindow";
    case Path::VolumeWindow:
        return "VolumeWindow";
    }
    return "";
}

// The paths the user clicks through in the windows, under a window manager.
bool clicked(Path p) { return p == Path::ListenInPanel || p == Path::PlayWindow || p == Path::VolumeWindow; }
bool needsWindows(Path p) { return p == Path::AnsweredAtPc || p == Path::TakenOver || clicked(p); }

// The machine answers after one ring (1.728 s; three where the user answers
// at the PC first). A loaded machine may take a while longer, but far less
// than the 20-30 s a sound server's own timeout would hold the answer.
int rings(Path p) { return p == Path::AnsweredAtPc ? 3 : 1; }
int answerBoundMs(Path p) { return rings(p) * 1728 + 6000; }
// Three units of 0.864 s: the machine clears at 2.59 s of message.
constexpr int kUnits = 3;
constexpr double kWholeMessage = 2.2;

class ProgramHungSound : public ProgramFixture, public ::testing::WithParamInterface<Case> {
protected:
    void SetUp() override
    {
        if (needsWindows(GetParam().path)) {
            for (const char* tool : {"xdotool", "xprop", "xwininfo"})
                if (!HaveTool(tool))
                    MIRLA_NEED_TOOL_OR_SKIP(tool << " missing (scripts/deps.sh installs it)");
            server = std::make_unique<XvfbServer>();
            // The clicked paths look at the screen for the status bar's panels.
            if (server->start(clicked(GetParam().path) ? screen.path() : QString()).isEmpty())
                MIRLA_NEED_TOOL_OR_SKIP("no X server available");
            if (clicked(GetParam().path) && !server->startOpenbox())
                MIRLA_NEED_TOOL_OR_SKIP("no window manager (scripts/deps.sh installs openbox)");
        }
        ProgramFixture::SetUp();
        hung.emplace(GetParam().device, dir + "/hung");
        ASSERT_TRUE(hung->ok());
        std::ofstream(dir + "/.asoundrc") << hung->AsoundrcText();
        // The caller talks for eight seconds: longer than any message here.
        ASSERT_TRUE(WriteWav(path("voice.wav"), TonePcm(8 * 8000, 600, 9000)));
        ASSERT_TRUE(WriteToneWav(path("ansage.wav")));
        if (GetParam().device == HungDevice::OneOpen) {
            // The ring sound and ringback at 16 kHz: the device's log tells
            // their opens from those of the line's 8 kHz.
            QByteArray wav = WavBytes(TonePcm(16000, 300, 9000));
            const quint32 rate = 16000, bytes = 32000;
            wav.replace(24, 4, reinterpret_cast<const char*>(&rate), 4);
            wav.replace(28, 4, reinterpret_cast<const char*>(&bytes), 4);
            QFile tone(path("tone.wav"));
            ASSERT_TRUE(tone.open(QIODevice::WriteOnly) && tone.write(wav) == wav.size());
        } else {
            ASSERT_TRUE(WriteToneWav(path("tone.wav")));
        }
    }
    void TearDown() override
    {
        ProgramFixture::TearDown();
        hung.reset();
        server.reset();
    }

    // The program's settings: hotkey 1 on Ctrl+Shift+F9, and the ringback
    // and busy tones a file that plays (on the hung device).
    void writeSettings() const
    {
        std::ofstream(dir + "/Mirla.ini")
            << "[Setup]\r\nErrorLog=1\r\nHotkeyVkey=120\r\nHotkeyUseCtrl=1\r\n"
               "HotkeyUseShift=1\r\n[Sound]\r\nFreizeichenPath="
            << path("tone.wav").toStdString() << "\r\nBesetztPath=" << path("tone.wav").toStdString() << "\r\n";
    }

    bool key(const char* combination)
    {
        QProcess xdotool;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), QString::fromLatin1(server->display()));
        xdotool.setProcessEnvironment(env);
        xdotool.start(QStandardPaths::findExecutable(QStringLiteral("xdotool")),
                      {QStringLiteral("key"), QString::fromLatin1(combination)});
        return xdotool.waitForFinished(10000) && xdotool.exitCode() == 0;
    }

    // The simulator's state of the newest call reached within ms.
    bool waitLast(const char* what, int ms)
    {
        return sim.Command(std::string("wait last ") + what + " " + std::to_string(ms)).rfind("OK", 0) == 0;
    }

    // DDE answers at once.
    void ddeAnswers(const char* when)
    {
        QElapsedTimer t;
        t.start();
        EXPECT_EQ(dde("", 5000), "OK") << when;
        EXPECT_LT(t.elapsed(), 2000) << when;
    }

    // A caller the machine takes: answered within its rings, the caller
    // talks (meanwhile the user does `during`); the newest message file, or
    // "" when none was recorded.
    QString machineCall(const std::function<void()>& during = {})
    {
        const QStringList before = messages();
        QElapsedTimer t;
        t.start();
        if (callWhenListening("0301234567", "5551").rfind("OK ", 0) != 0) {
            ADD_FAILURE() << "the call was not offered";
            return {};
        }
        const int bound = answerBoundMs(GetParam().path);
        EXPECT_TRUE(waitLast("b3", bound)) << "the machine did not answer within its rings";
        EXPECT_LT(t.elapsed(), bound + 2000);
        EXPECT_EQ(sim.Command("play last " + path("voice.wav").toStdString()).rfind("OK", 0), 0u);
        ddeAnswers("while the machine records");
        if (during)
            during();
        t.restart();
        do {
            for (const QString& m : messages())
                if (!before.contains(m))
                    return path("sound") + QLatin1Char('/') + m;
            QThread::msleep(100);
        } while (t.elapsed() < 10000);
        return {};
    }

    QStringList messages() const { return QDir(path("sound")).entryList({QStringLiteral("Msg*.wav")}, QDir::Files); }

    // The path's first call, which reaches a sound device that never answers.
    void firstCall(Path p)
    {
        switch (p) {
        case Path::RingSound:
        case Path::ListenInRow: {
            // The machine's own call: the ring sound or listen-in opens the
            // device; the message and the log must not notice.
            const QString message = machineCall();
            EXPECT_TRUE(waitLast("cleared", 20000)) << "the machine did not clear at its maximum";
            EXPECT_GE(seconds(message), kWholeMessage) << message.toStdString();
            return;
        }
        case Path::PlacedCall:
        case Path::BusyTone:
            ASSERT_EQ(sim.Command(p == Path::BusyTone ? "outgoing * busy" : "outgoing * answer 500"), "OK");
            ASSERT_EQ(dde("DIAL0302222", 5000), "OK");
            if (p == Path::PlacedCall) {
                ASSERT_TRUE(waitLast("b3", 15000)) << sim.Command("info last");
                ddeAnswers("during the placed call");
                QThread::msleep(1000);
                ASSERT_EQ(sim.Command("hangup last"), "OK");
            }
            ASSERT_TRUE(waitLast("cleared", 15000)) << sim.Command("info last");
            ddeAnswers("after the placed call");
            return;
        case Path::AnsweredAtPc:
        case Path::TakenOver: {
            ASSERT_EQ(callWhenListening("0407654321", "5551").rfind("OK ", 0), 0u);
            ASSERT_TRUE(waitLast(p == Path::AnsweredAtPc ? "alerting" : "b3", 15000)) << sim.Command("info last");
            QThread::msleep(1000); // the window has the call
            ASSERT_TRUE(key("ctrl+shift+F9"));
            if (p == Path::AnsweredAtPc) {
                ASSERT_TRUE(waitLast("b3", 10000)) << sim.Command("info last");
                // The caller talks to the user for a while.
                EXPECT_EQ(sim.Command("play last " + path("voice.wav").toStdString()).rfind("OK", 0), 0u);
            }
            QThread::msleep(1500); // the take-over reaches the engine; the user listens
            ddeAnswers("during the user's call");
            ASSERT_EQ(sim.Command("hangup last"), "OK");
            ASSERT_TRUE(waitLast("cleared", 10000));
            return;
        }
        case Path::EndDuringCall:
            return;
        case Path::ListenInPanel: {
            // The user listens in on the machine's call from the status bar
            // and stops listening.
            const QString message = machineCall([this] { listenInByPanel(); });
            EXPECT_TRUE(waitLast("cleared", 20000)) << "the machine did not clear at its maximum";
            EXPECT_GE(seconds(message), kWholeMessage) << message.toStdString();
            return;
        }
        case Path::PlayWindow: {
            const QString message = machineCall();
            ASSERT_TRUE(waitLast("cleared", 20000)) << "the machine did not clear at its maximum";
            ASSERT_FALSE(message.isEmpty()) << "no message to play";
            playMessage();
            return;
        }
        case Path::VolumeWindow:
            volumeWindowTwice();
            return;
        }
    }

    // --- The windows, clicked as a user does ---------------------------------

    QString x(const char* tool, const QStringList& arguments) const { return server->run(tool, arguments); }

    // A click of the left button at a point of the screen.
    void clickAt(const QPoint& at) const
    {
        x("xdotool",
          {QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y()), QStringLiteral("click"),
           QStringLiteral("1")});
    }

    // Each window the program shows answers the window manager's ping within
    // a second: the windows' thread does not wait for the sound system.
    void windowsAnswer(const char* when)
    {
        const QStringList ids = server->programWindows();
        ASSERT_FALSE(ids.isEmpty()) << when;
        for (const QString& id : ids) {
            if (!server->managedNormal(id))
                continue;
            const qint64 ms = WmPingMs(server->display(), id, 1000);
            EXPECT_GE(ms, 0) << when << ": the window \""
                             << x("xdotool", {QStringLiteral("getwindowname"), id}).trimmed().toStdString()
                             << "\" did not answer within a second";
        }
    }

    // The window opened by `open`, once it is shown (up to 3 s, a loaded
    // machine's margin over the second it should take); "" otherwise.
    template <typename Open> QString opened(Open open)
    {
        const QStringList before = server->programWindows();
        open();
        return server->newManagedWindow(before, 3000);
    }

    // True once the window is gone (up to 3 s).
    bool gone(const QString& id) const
    {
        QElapsedTimer t;
        t.start();
        while (server->programWindows().contains(id) && t.elapsed() < 3000)
            QThread::msleep(50);
        return !server->programWindows().contains(id);
    }

    // The middle of each panel of the main window's status bar, left to
    // right, as the screen shows it (the panels' widths follow their
    // contents): every panel's frame is a pair of lines over the bar's
    // height in a colour of their own. The bar holds six: the version, "VOL"
    // and its speaker, "AB" and its speaker, the target.
    static constexpr int kVolumePanel = 2;
    static constexpr int kListenInPanel = 4;
    QList<QPoint> statusPanels(const QString& main) const
    {
        const QRect area = server->clientArea(main);
        const ScreenDump dump(screen.path() + QStringLiteral("/Xvfb_screen0"));
        const int middle = area.bottom() - 270 / 15 / 2;
        const quint32 background = dump.pixel(area.left(), middle);
        QList<int> lines;
        for (int px = area.left(); px <= area.right(); ++px) {
            const quint32 colour = dump.pixel(px, middle);
            bool line = colour != background;
            for (int y = middle - 6; y <= middle + 6 && line; ++y)
                line = dump.pixel(px, y) == colour;
            if (line)
                lines << px;
        }
        QList<QPoint> panels;
        if (lines.size() != 12)
            return panels;
        for (qsizetype i = 0; i < lines.size(); i += 2)
            panels << QPoint((lines[i] + lines[i + 1]) / 2, middle);
        return panels;
    }

    // The message window (up to 5 s for it to come), closed by its close
    // box; false when none came or it stayed.
    bool noticeClosed() const
    {
        QStringList ids;
        QElapsedTimer t;
        t.start();
        while (ids.isEmpty() && t.elapsed() < 5000) {
            ids = x("xdotool",
                    {QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"),
                     QStringLiteral("^Lumafon Message:$")})
                      .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
            if (ids.isEmpty())
                QThread::msleep(100);
        }
        if (ids.size() != 1)
            return false;
        server->typeKeys(ids.first(), {QStringLiteral("alt+F4")});
        return gone(ids.first());
    }

    // The screen's pixels around a point, to see a panel change.
    QByteArray pixelsAround(const QPoint& at) const
    {
        const ScreenDump dump(screen.path() + QStringLiteral("/Xvfb_screen0"));
        QByteArray pixels;
        for (int y = at.y() - 6; y <= at.y() + 6; ++y)
            for (int px = at.x() - 6; px <= at.x() + 6; ++px)
                pixels += QByteArray::number(dump.pixel(px, y)) + ' ';
        return pixels;
    }

    // True once the pixels around the point differ from `before` (up to 3
    // s), or once they are `before` again when `changed` is false.
    bool panelShows(const QPoint& at, const QByteArray& before, bool changed) const
    {
        QElapsedTimer t;
        t.start();
        do {
            if ((pixelsAround(at) != before) == changed)
                return true;
            QThread::msleep(100);
        } while (t.elapsed() < 3000);
        return false;
    }

    // During the machine's call the user clicks the status bar's listen-in
    // panel, listens a moment (the speaker is a device that never answers)
    // and clicks it again; the panel shows each change.
    void listenInByPanel()
    {
        const QString main = server->mainWindow();
        ASSERT_FALSE(main.isEmpty());
        const QList<QPoint> panels = statusPanels(main);
        ASSERT_EQ(panels.size(), 6) << "the status bar's panels are not on the screen";
        const QPoint panel = panels[kListenInPanel];
        // The screen holds the pointer too: it is looked at with the
        // pointer in a corner.
        const QStringList corner{QStringLiteral("mousemove"), QStringLiteral("0"), QStringLiteral("0")};
        x("xdotool", corner);
        const QByteArray off = pixelsAround(panel);
        clickAt(panel);
        x("xdotool", corner);
        EXPECT_TRUE(panelShows(panel, off, true)) << "the panel does not show listening in";
        windowsAnswer("listening in");
        QThread::msleep(500);
        clickAt(panel);
        x("xdotool", corner);
        EXPECT_TRUE(panelShows(panel, off, false)) << "the panel does not show listening off";
        windowsAnswer("listening off");
    }

    // The message played from the call log window: a click on the call,
    // then on the toolbar's Play; the play window plays it at once. Stop,
    // Play again, and the window closed by its close box, then again by
    // Escape; opened a third time, it is left playing (the program ends with
    // it open). The call log window stays open.
    void playMessage()
    {
        // The machine's call left its ring sound in the device: the user was
        // told in the message window, and closes it first.
        EXPECT_TRUE(noticeClosed()) << "the user was not told that the sound device does not answer";
        const QString main = server->mainWindow();
        ASSERT_FALSE(main.isEmpty());
        const QString log = opened([&] { server->typeKeys(main, {QStringLiteral("ctrl+p")}); });
        ASSERT_FALSE(log.isEmpty()) << "the call log window did not open";
        auto openPlay = [&] {
            const QPoint corner = server->clientArea(log).topLeft();
            clickAt(corner + QPoint(50, 110)); // the newest call, the list's first row
            return opened([&] { clickAt(corner + QPoint(156, 34)); });
        };
        for (const char* close : {"alt+F4", "Escape"}) {
            SCOPED_TRACE(close);
            const QString play = openPlay();
            ASSERT_FALSE(play.isEmpty()) << "the play window did not open";
            windowsAnswer("playing");
            const QPoint buttons = server->clientArea(play).topLeft() + QPoint(0, 166);
            clickAt(buttons + QPoint(58, 0)); // Stop
            windowsAnswer("stopped");
            clickAt(buttons + QPoint(24, 0)); // Play
            windowsAnswer("playing again");
            server->typeKeys(play, {QString::fromLatin1(close)});
            EXPECT_TRUE(gone(play)) << "the play window did not close";
            windowsAnswer("the play window closed");
        }
        ASSERT_FALSE(openPlay().isEmpty()) << "the play window did not open a third time";
        windowsAnswer("playing, left open");
    }

    // A click on the status bar's volume panel opens the volume window; the
    // user moves its output slider a step; a click into the main window
    // closes it, and the panel opens it a second time, where the user moves
    // a slider again and leaves it open.
    void volumeWindowTwice()
    {
        const QString main = server->mainWindow();
        ASSERT_FALSE(main.isEmpty());
        const QList<QPoint> panels = statusPanels(main);
        ASSERT_EQ(panels.size(), 6) << "the status bar's panels are not on the screen";
        for (int opening = 1; opening <= 2; ++opening) {
            SCOPED_TRACE(opening);
            const QString volume = opened([&] { clickAt(panels[kVolumePanel]); });
            ASSERT_FALSE(volume.isEmpty()) << "the volume window did not open";
            windowsAnswer("the volume window open");
            server->typeKeys(volume, {QStringLiteral("Up")});
            windowsAnswer("a slider moved");
            if (opening == 1) {
                clickAt(panels.first()); // the version panel, which does nothing
                EXPECT_TRUE(gone(volume)) << "the volume window stays after a click into the main window";
                windowsAnswer("the volume window closed");
            }
        }
    }

    QByteArray ringSound() const { return "strMSNRufartFile1=" + path("tone.wav").toUtf8() + "\r\n"; }

    // The device's log (OneOpen): the bytes of each session of `direction`
    // at `rate` that was closed.
    QList<qint64> sessions(const char* direction, int rate) const
    {
        QList<qint64> bytes;
        const QByteArray prefix = QByteArray(direction) + " close " + QByteArray::number(rate) + ' ';
        for (const QByteArray& line : readFileBytes(QString::fromStdString(hung->OpensLog())).split('\n'))
            if (line.startsWith(prefix))
                bytes << line.mid(prefix.size()).toLongLong();
        return bytes;
    }

    QTemporaryDir screen;
    std::unique_ptr<XvfbServer> server;
    std::optional<HungSound> hung;
};

TEST_P(ProgramHungSound, TheCallsNeverWaitForTheSoundDevice)
{
    const Case c = GetParam();
    writeSettings();
    // Listen-in alone where it is the path on a device that does not answer;
    // the ring sound everywhere else. The row is one of the file's own
    // (exMSN1), not the defaults a file without it gets.
    QByteArray row = "exMSN1=-1\r\n";
    if (c.path != Path::ListenInRow || c.device == HungDevice::OneOpen)
        row += ringSound();
    if (c.path == Path::ListenInRow || c.path == Path::EndDuringCall)
        row += "intCAPIABMith\xf6ren1=1\r\n"; // the file is Windows-1252
    writeMachine(rings(c.path), kUnits, row);
    ASSERT_TRUE(start(server ? server->display() : QByteArray()));
    int rows = 0;

    firstCall(c.path);
    if (HasFatalFailure())
        return;
    // A line device of the library (listen-in, the PC's microphone and
    // speaker) that does not answer is given up and logged.
    const bool lineDevices = c.path == Path::ListenInRow || c.path == Path::PlacedCall ||
        c.path == Path::AnsweredAtPc || c.path == Path::TakenOver || c.path == Path::ListenInPanel;
    if (lineDevices && c.device != HungDevice::OneOpen) {
        QElapsedTimer t;
        t.start();
        while (!debugLog().contains("device does not answer; the call goes on without it") && t.elapsed() < 15000)
            QThread::msleep(100);
        EXPECT_TRUE(debugLog().contains("device does not answer; the call goes on without it")) << [this] {
            std::string errors;
            for (const QByteArray& l : readFileBytes(path("Ctilog.txt")).split('\n'))
                if (l.contains("Error") || l.contains("device"))
                    errors += l.toStdString() + "\n";
            return errors;
        }();
    }
    // So is a ring sound, ringback or busy tone whose player waits in its
    // device, told at the stop or start of a sound that finds it there: the
    // answer, or the next call's ring sound (a ringback that stalls only
    // after the answer's stop, a busy tone).
    auto playerTold = [&] {
        if (c.device == HungDevice::OneOpen)
            return;
        QElapsedTimer t;
        t.start();
        while (!debugLog().contains("wavduo: the playback device does not answer") && t.elapsed() < 15000)
            QThread::msleep(100);
        EXPECT_TRUE(debugLog().contains("wavduo: the playback device does not answer")) << debugLog().toStdString();
        EXPECT_TRUE(debugLog().contains("wavduo: a player is left in a playback device that does not answer"));
    };
    if (c.path == Path::RingSound)
        playerTold();
    // The volume window's path has no call before the next one.
    if (c.path != Path::EndDuringCall && c.path != Path::VolumeWindow) {
        QThread::msleep(1000); // a call taken over is logged twice: as the machine's and as the user's
        rows = callLog(1).records.size();
    }

    // The next caller: the machine answers within its rings, records the
    // message whole and logs it, while the device still hangs.
    const QString message = machineCall();
    ASSERT_FALSE(message.isEmpty()) << "no message recorded";
    if (c.path == Path::BusyTone || c.path == Path::PlacedCall)
        playerTold();
    QElapsedTimer ending;
    if (c.path == Path::EndDuringCall) {
        QThread::msleep(1000);
        ending.start();
        EXPECT_EQ(stop(), 0) << "ended in order during the call";
        EXPECT_LT(ending.elapsed(), 12000);
    } else {
        EXPECT_TRUE(waitLast("cleared", 20000)) << "the machine did not clear at its maximum";
        EXPECT_GE(seconds(message), kWholeMessage) << message.toStdString();
        ddeAnswers("after the machine's call");
        if (clicked(c.path))
            windowsAnswer("after the machine's call");
        ending.start();
        EXPECT_EQ(stop(), 0);
        EXPECT_LT(ending.elapsed(), 12000);
    }
    EXPECT_TRUE(released());
    EXPECT_FALSE(QFile::exists(path("Log/MirlaLog.jrn"))) << "the end left calls in the journal";
    const DbfTable log = callLog(rows + 1);
    ASSERT_EQ(log.records.size(), rows + 1) << log.error.toStdString();
    EXPECT_EQ(log.field(rows, "STATE"), QStringLiteral("135"));
    EXPECT_EQ(QFileInfo(log.field(rows, "FILE").trimmed()).fileName(), QFileInfo(message).fileName());
    EXPECT_TRUE(readFileBytes(path("Mirla.ini")).contains("IncorrectTerminate=0"));
    if (c.device == HungDevice::OneOpen) {
        // The ring sound or ringback played, then the call's own devices
        // opened on the device it let go, and carried the call's sound (a
        // quarter of a second at least).
        const std::string opens = readFileBytes(QString::fromStdString(hung->OpensLog())).toStdString();
        EXPECT_FALSE(sessions("playback", 16000).isEmpty()) << opens;
        auto carried = [](const QList<qint64>& s) {
            return std::any_of(s.begin(), s.end(), [](qint64 b) { return b >= 4000; });
        };
        EXPECT_TRUE(carried(sessions("playback", 8000))) << opens;
        if (c.path != Path::ListenInRow) {
            EXPECT_TRUE(carried(sessions("capture", 8000))) << opens;
        }
        EXPECT_FALSE(debugLog().contains("does not answer")) << debugLog().toStdString();
    }
}

std::vector<Case> allCases()
{
    std::vector<Case> cases;
    for (HungDevice d : {HungDevice::Fifo, HungDevice::SilentServer, HungDevice::StallingReader})
        for (Path p : {Path::RingSound, Path::ListenInRow, Path::PlacedCall, Path::BusyTone, Path::AnsweredAtPc,
                       Path::TakenOver, Path::EndDuringCall, Path::ListenInPanel, Path::PlayWindow, Path::VolumeWindow})
            // The stalling reader's mixer is the Fifo's.
            if (d != HungDevice::StallingReader || p != Path::VolumeWindow)
                cases.push_back({d, p});
    // Where the ring sound or ringback still holds the device as the call's
    // own devices open.
    for (Path p : {Path::ListenInRow, Path::PlacedCall, Path::AnsweredAtPc})
        cases.push_back({HungDevice::OneOpen, p});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(DeviceAndPath, ProgramHungSound, ::testing::ValuesIn(allCases()),
                         [](const ::testing::TestParamInfo<Case>& param) {
                             return std::string(HungDeviceName(param.param.device)) + "_" + pathName(param.param.path);
                         });

} // namespace
} // namespace mirla::testing
