// The main window of the whole program on an X server with a window manager
// (openbox), as a user meets it: each run is started, looked at from outside
// (the window manager's state, the window's place and size, the screen's
// pixels), ended by SIGTERM and started again on what it stored.
#include "app/common/testing/needtool.h"
#include "app/common/testing/xvfbserver.h"
#include "hungsound.h"
#include "programfixture.h"
#include "screendump.h"
#include "app/common/testing/dbftable.h"

#include <QElapsedTimer>
#include <QFile>
#include <QPoint>
#include <QProcessEnvironment>
#include <QRect>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <cmath>
#include <csignal>
#include <ostream>
#include <fstream>
#include <optional>
#include <tuple>
#include <vector>

namespace mirla::testing {
namespace {

class ProgramWindow : public ProgramFixture {
protected:
    static void SetUpTestSuite() { startScreen(QStringLiteral("640x480")); }
    // The suite's X server with a screen of `size` pixels that it keeps in a
    // file, with openbox on it.
    static void startScreen(const QString& size)
    {
        screen = new QTemporaryDir;
        server = new XvfbServer;
        if (screen->isValid() && !server->start(screen->path(), size).isEmpty())
            managed = server->startOpenbox();
    }
    static void TearDownTestSuite()
    {
        delete server;
        delete screen;
        server = nullptr;
        screen = nullptr;
    }
    void SetUp() override
    {
        for (const char* tool : {"xdotool", "xprop", "xwininfo"})
            if (!mirla::testing::HaveTool(tool))
                MIRLA_NEED_TOOL_OR_SKIP(tool << " missing (scripts/deps.sh installs it)");
        if (!managed)
            MIRLA_NEED_TOOL_OR_SKIP("no X server with openbox (scripts/deps.sh installs them)");
        ProgramFixture::SetUp();
    }

    // What an X tool wrote, run on the test's display.
    static QString x(const char* tool, const QStringList& arguments) { return server->run(tool, arguments); }

    // The program's main window as the window manager manages it: its id
    // and its state ("Normal", "Iconic"); empty once nothing is found for
    // 10 s.
    std::pair<QString, std::string> managedWindow()
    {
        QElapsedTimer t;
        t.start();
        do {
            const QStringList ids =
                x("xdotool", {QStringLiteral("search"), QStringLiteral("--name"), QStringLiteral("^Mirla$")})
                    .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
            for (const QString& id : ids) {
                const auto m = QRegularExpression(QStringLiteral("window state: (\\w+)"))
                                   .match(x("xprop", {QStringLiteral("-id"), id, QStringLiteral("WM_STATE")}));
                if (m.hasMatch())
                    return {id, m.captured(1).toStdString()};
            }
            QThread::msleep(100);
        } while (t.elapsed() < 10000);
        return {};
    }

    // The client area of the window on the screen.
    static QRect clientArea(const QString& id) { return server->clientArea(id); }

    // The client area once it is `width` wide (up to 10 s; a resize may pass
    // through other widths on its way); the last one seen otherwise.
    static QRect areaOnceWidthIs(const QString& id, int width)
    {
        QRect r = clientArea(id);
        QElapsedTimer t;
        t.start();
        while (r.width() != width && t.elapsed() < 10000) {
            QThread::msleep(100);
            r = clientArea(id);
        }
        return r;
    }

    // A value of "Mirla.ini" (keys are unique across its sections here);
    // "none" when it is not there.
    std::string ini(const char* key) const
    {
        QFile f(path("Mirla.ini"));
        if (!f.open(QIODevice::ReadOnly))
            return "none";
        const auto m = QRegularExpression(QStringLiteral("(?m)^") + QRegularExpression::escape(QLatin1String(key)) +
                                          QStringLiteral("=([^\\r\\n]*)"))
                           .match(QString::fromLatin1(f.readAll()));
        return m.hasMatch() ? m.captured(1).toStdString() : "none";
    }

    static inline QTemporaryDir* screen = nullptr;
    static inline XvfbServer* server = nullptr;
    static inline bool managed = false;
};

constexpr int kPixelTwips = 15;

// Start-up shows the window laid out at its real size: while a call rings,
// the status frame's bottom edge is drawn just above the status bar (the
// window's bottom 20 pixels), in the first run and in the next.
TEST_F(ProgramWindow, StatusFrameReachesTheStatusBarWhileACallRings)
{
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        ASSERT_TRUE(start(server->display()));
        ASSERT_TRUE(ring());
        const auto [id, state] = managedWindow();
        ASSERT_EQ(state, "Normal");
        const QRect area = clientArea(id);
        ASSERT_GT(area.width(), 200);
        QThread::msleep(1000); // the ring's texts and the repaint
        const ScreenDump dump(screen->path() + QStringLiteral("/Xvfb_screen0"));
        ASSERT_TRUE(dump.valid());
        // The status bar is 270 twips high plus its two border pixels; the
        // frame's bottom edge is a line across the frame in the rows above it.
        const int statusTop = area.bottom() + 1 - (270 / kPixelTwips + 2);
        const quint32 background = dump.pixel(area.left() + 1, statusTop - 2);
        int edge = -1;
        for (int y = statusTop - 1; y >= statusTop - 10 && edge < 0; --y) {
            int drawn = 0;
            const int from = area.left() + 10, to = area.left() + 200;
            for (int px = from; px < to; ++px)
                drawn += dump.pixel(px, y) != background ? 1 : 0;
            if (drawn * 10 >= (to - from) * 9)
                edge = y;
        }
        EXPECT_GE(edge, 0) << "no frame edge in the 10 rows above the status bar";
        EXPECT_EQ(sim.Command("hangup last"), "OK");
        // The program has taken the call's end once its record is written.
        tableOnce(
            "Log/MirlaLog.dbf", [&](const DbfTable& t) { return t.records.size() > run; }, 10000);
        EXPECT_EQ(stop(), 0);
    }
}

// The window opens where the previous run left it: the stored corner is the
// frame's outer corner on start and on shutdown, so the stored place does
// not move over runs.
// A start after a run that ended abruptly during a call tells so in the
// message window, which has the keyboard once the main window is up: the
// Enter meant for it closes it and dials nothing, and an Enter in the empty
// number box then dials nothing either.
TEST_F(ProgramWindow, TheNoticeOfAStartTakesTheKeyboardAndEnterDialsNothing)
{
    {
        QFile konf(path("KonfMirla"));
        ASSERT_TRUE(konf.open(QIODevice::WriteOnly | QIODevice::Truncate));
        konf.write("[MSN]\r\nstrMSN1=5551\r\n");
    }
    ASSERT_TRUE(start(server->display()));
    ASSERT_TRUE(ring());
    QElapsedTimer noted;
    noted.start();
    while (!QFile::exists(path("Log/MirlaLog.jrn")) && noted.elapsed() < 5000)
        QThread::msleep(50);
    QThread::msleep(300);
    ::kill(static_cast<pid_t>(program.processId()), SIGKILL);
    ASSERT_TRUE(program.waitForFinished(10000));
    const std::string callsBefore = sim.Command("calls");

    ASSERT_TRUE(start(server->display()));
    ASSERT_FALSE(managedWindow().first.isEmpty());
    auto activeTitle = [] {
        return x("xdotool", {QStringLiteral("getactivewindow"), QStringLiteral("getwindowname")}).trimmed();
    };
    QElapsedTimer waited;
    waited.start();
    while (activeTitle() != QLatin1String("Lumafon Message:") && waited.elapsed() < 10000)
        QThread::msleep(100);
    EXPECT_EQ(activeTitle().toStdString(), "Lumafon Message:");
    EXPECT_TRUE(debugLog().contains("the last run ended during a call")) << debugLog().constData();

    x("xdotool", {QStringLiteral("key"), QStringLiteral("Return")});
    QThread::msleep(1000);
    // The main window has the keyboard again: the empty box dials nothing.
    EXPECT_EQ(activeTitle().toStdString(), "Mirla");
    x("xdotool", {QStringLiteral("key"), QStringLiteral("Return")});
    QThread::msleep(1000);
    EXPECT_EQ(sim.Command("calls"), callsBefore);
    EXPECT_EQ(stop(), 0);
    const DbfTable t = readDbfTable(path("Log/MirlaLog.dbf"));
    ASSERT_TRUE(t.error.isEmpty()) << t.error.toStdString();
    EXPECT_EQ(t.records.size(), 1);
}

TEST_F(ProgramWindow, WindowStaysWhereItWasLeftOverRuns)
{
    std::ofstream(dir + "/Mirla.ini") << "[Setup]\r\nErrorLog=1\r\n[Main]\r\nFenster Left=1500\r\nFenster Top=1200\r\n";
    QRect first;
    for (int run = 0; run < 3; ++run) {
        SCOPED_TRACE(run);
        ASSERT_TRUE(start(server->display()));
        const auto [id, state] = managedWindow();
        ASSERT_EQ(state, "Normal");
        const QRect area = clientArea(id);
        if (run == 0)
            first = area;
        EXPECT_EQ(area.x(), first.x());
        EXPECT_EQ(area.y(), first.y());
        EXPECT_EQ(stop(), 0);
        EXPECT_EQ(ini("Fenster Left"), "1500");
        EXPECT_EQ(ini("Fenster Top"), "1200");
    }
}

// Switching to the extended view (Ctrl+W) opens the window at the stored
// extended width, which the shutdown keeps and the next start shows again.
TEST_F(ProgramWindow, ExtendedViewOpensAtItsStoredWidth)
{
    struct Case {
        const char* stored; // [Main] "WidthEx"; nullptr: none
        const char* kept;
    };
    const Case cases[] = {{nullptr, "8240"}, {"8700", "8700"}, {"5000", "6600"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kept);
        std::ofstream file(dir + "/Mirla.ini");
        file << "[Setup]\r\nErrorLog=1\r\n";
        if (c.stored)
            file << "[Main]\r\nWidthEx=" << c.stored << "\r\n";
        file.close();
        const int wanted = static_cast<int>(std::lround(QString::fromLatin1(c.kept).toDouble() / kPixelTwips));

        ASSERT_TRUE(start(server->display()));
        auto [id, state] = managedWindow();
        ASSERT_EQ(state, "Normal");
        x("xdotool", {QStringLiteral("windowactivate"), QStringLiteral("--sync"), id});
        x("xdotool", {QStringLiteral("key"), QStringLiteral("ctrl+w")});
        EXPECT_EQ(areaOnceWidthIs(id, wanted).width(), wanted);
        EXPECT_EQ(stop(), 0);
        EXPECT_EQ(ini("ShowQuick"), "1");
        EXPECT_EQ(ini("WidthEx"), c.kept);

        ASSERT_TRUE(start(server->display()));
        std::tie(id, state) = managedWindow();
        EXPECT_EQ(areaOnceWidthIs(id, wanted).width(), wanted);
        EXPECT_EQ(stop(), 0);
        EXPECT_EQ(ini("WidthEx"), c.kept);
    }
}

// With "MinimizeOnSilence" the window ends start-up minimised, run after
// run; a minimised close keeps the stored place.
TEST_F(ProgramWindow, MinimiseOnSilenceStartsMinimised)
{
    std::ofstream(dir + "/Mirla.ini") << "[Setup]\r\nErrorLog=1\r\n[Main]\r\nFenster Left=1500\r\nFenster Top=1200\r\n"
                                         "[Actions]\r\nMinimizeOnSilence=1\r\n";
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        ASSERT_TRUE(start(server->display()));
        QThread::msleep(500); // a late show would come now
        EXPECT_EQ(managedWindow().second, "Iconic");
        EXPECT_EQ(stop(), 0);
        EXPECT_EQ(ini("Fenster Left"), "1500");
        EXPECT_EQ(ini("Fenster Top"), "1200");
    }
}

// A click on the status bar's volume panel opens the volume window 1400
// twips right of the main window's outer left edge and 1500 twips above its
// outer bottom edge, wherever the pointer is, at its first opening too; a
// mixer that does not answer adds its notice, which grows the window upward
// from where it was opened. Activating the main window again closes it.
TEST_F(ProgramWindow, VolumeWindowOpensOverTheStatusBarAndGoesWithTheFocus)
{
    for (const bool mixerAnswers : {true, false}) {
        SCOPED_TRACE(mixerAnswers ? "the mixer answers" : "the mixer does not answer");
        std::optional<HungSound> silent;
        if (!mixerAnswers) {
            silent.emplace(HungDevice::SilentServer, dir + "/silent");
            ASSERT_TRUE(silent->ok());
            std::ofstream(dir + "/.asoundrc") << silent->AsoundrcText();
        }
        std::ofstream(dir + "/Mirla.ini") << "[Setup]\r\nErrorLog=1\r\n[Main]\r\nFenster Left=1500\r\n"
                                             "Fenster Top=1200\r\n";
        ASSERT_TRUE(start(server->display()));
        const auto [id, state] = managedWindow();
        ASSERT_EQ(state, "Normal");
        x("xdotool", {QStringLiteral("windowactivate"), QStringLiteral("--sync"), id});
        const QRect area = clientArea(id);
        ASSERT_GT(area.width(), 200);
        // The frame the window manager puts around the client area.
        const auto extents = QRegularExpression(QStringLiteral("=\\s*(\\d+),\\s*(\\d+),\\s*(\\d+),\\s*(\\d+)"))
                                 .match(x("xprop", {QStringLiteral("-id"), id, QStringLiteral("_NET_FRAME_EXTENTS")}));
        ASSERT_TRUE(extents.hasMatch());
        const QRect frame = area.adjusted(-extents.captured(1).toInt(), -extents.captured(3).toInt(),
                                          extents.captured(2).toInt(), extents.captured(4).toInt());
        // The program's shown windows other than the main window and its
        // tooltips.
        auto others = [&] {
            QStringList ids = server->programWindows();
            ids.removeAll(id);
            // Not a tooltip of a panel the pointer passes.
            ids.removeIf([](const QString& other) { return clientArea(other).height() < 100; });
            return ids;
        };
        ASSERT_TRUE(others().isEmpty());

        // The panels' widths follow their contents: the volume panel is found
        // by clicking along the status bar from its left end, the pointer
        // ending wherever that panel is.
        const int row = area.bottom() - 270 / kPixelTwips / 2;
        int panel = 0;
        // Opened again after the main window took it away: every opening
        // stands where the first did.
        for (int opening = 1; opening <= 2; ++opening) {
            SCOPED_TRACE(opening);
            QStringList shown;
            for (int px = panel ? panel : area.left() + 4; px < area.right() - 40 && shown.isEmpty(); px += 5) {
                x("xdotool",
                  {QStringLiteral("mousemove"), QString::number(px), QString::number(row), QStringLiteral("click"),
                   QStringLiteral("1")});
                QElapsedTimer t;
                t.start();
                do {
                    shown = others();
                } while (shown.isEmpty() && t.elapsed() < 300);
                panel = px;
            }
            ASSERT_EQ(shown.size(), 1) << "no volume window after clicks along the status bar";
            const QRect opened = clientArea(shown.first());
            EXPECT_NEAR(opened.left(), frame.left() + 1400 / kPixelTwips, 1);
            EXPECT_NEAR(opened.top(), frame.bottom() + 1 - 1500 / kPixelTwips, 1);
            if (!mixerAnswers) {
                // The notice comes after a second without an answer.
                QRect grown = opened;
                QElapsedTimer t;
                t.start();
                // The window manager applies the new size and the new place
                // one after the other: the window is judged once both came,
                // or at the bound.
                const auto settled = [&] {
                    return grown.height() > opened.height() && std::abs(grown.bottom() - opened.bottom()) <= 1;
                };
                while (!settled() && t.elapsed() < 10000) {
                    QThread::msleep(100);
                    grown = clientArea(shown.first());
                }
                EXPECT_GT(grown.height(), opened.height()) << "no notice of the mixer";
                EXPECT_EQ(grown.left(), opened.left());
                EXPECT_NEAR(grown.bottom(), opened.bottom(), 1);
            }

            x("xdotool", {QStringLiteral("windowactivate"), QStringLiteral("--sync"), id});
            QElapsedTimer t;
            t.start();
            while (!others().isEmpty() && t.elapsed() < 10000)
                QThread::msleep(100);
            EXPECT_TRUE(others().isEmpty()) << "the volume window stays after the main window was activated";
        }
        EXPECT_EQ(stop(), 0);
    }
}

// How a user reaches a dialog from the window before it: a click (or a
// double click) at a point of that window's client area, then keys; whether
// a new window opens by it.
struct DialogStep {
    QStringList keys;
    QPoint click; // from the client area's corner; (0, 0): no click
    int clicks = 1;
    bool opens = true;
};

struct DialogCase {
    const char* name;
    // The exchange does not answer when the program starts.
    bool exchangeDown;
    // From the main window; every window they open is looked at.
    std::vector<DialogStep> steps;
    // What closes the last window so that its last step opens it again
    // (none: it is opened once).
    QStringList close;
};

void PrintTo(const DialogCase& c, std::ostream* os) { *os << c.name; }

// The dialogs on a screen that holds the largest of them.
class ProgramDialogs : public ProgramWindow, public ::testing::WithParamInterface<DialogCase> {
protected:
    static void SetUpTestSuite() { startScreen(QStringLiteral("1280x1024")); }

    static ScreenDump screenNow() { return ScreenDump(screen->path() + QStringLiteral("/Xvfb_screen0")); }

    // How the screen shows a window's client area.
    struct Look {
        double black = 1;     // share of black pixels
        double changed = 0;   // share of pixels that differ from the screen before the window opened
        bool colours = false; // more than one colour
        // An X server without a compositor shows a window that was never
        // drawn as what lay there before, or black where that was the bare
        // screen; a drawn dialog has its own colours.
        bool drawn() const { return colours && black < 0.5 && changed >= 0.05; }
    };

    // The look of the window once it is drawn, or after 10 s.
    static Look lookOnceDrawn(const QString& id, const ScreenDump& before)
    {
        Look look;
        QElapsedTimer t;
        t.start();
        do {
            const QRect area = clientArea(id) & QRect(0, 0, 1280, 1024);
            const ScreenDump dump = screenNow();
            if (!dump.valid() || area.isEmpty())
                return look;
            qint64 black = 0, changed = 0;
            const quint32 first = dump.pixel(area.left(), area.top());
            look.colours = false;
            for (int y = area.top(); y <= area.bottom(); ++y)
                for (int px = area.left(); px <= area.right(); ++px) {
                    const quint32 p = dump.pixel(px, y);
                    black += p == 0 ? 1 : 0;
                    changed += p != before.pixel(px, y) ? 1 : 0;
                    look.colours = look.colours || p != first;
                }
            const double all = double(area.width()) * area.height();
            look.black = double(black) / all;
            look.changed = double(changed) / all;
            if (look.drawn())
                return look;
            QThread::msleep(100);
        } while (t.elapsed() < 10000);
        return look;
    }

    // Takes the step in the window `from`: the window it opens (`from` when
    // it opens none); `screenBefore` is the screen just before the step.
    QString take(const QString& from, const DialogStep& step, ScreenDump& screenBefore)
    {
        screenBefore = screenNow();
        const QStringList before = server->programWindows();
        if (!step.click.isNull()) {
            const QPoint at = clientArea(from).topLeft() + step.click;
            x("xdotool", {QStringLiteral("windowactivate"), QStringLiteral("--sync"), from});
            x("xdotool",
              {QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y()), QStringLiteral("click"),
               QStringLiteral("--repeat"), QString::number(step.clicks), QStringLiteral("--delay"),
               QStringLiteral("100"), QStringLiteral("1")});
        }
        if (!step.keys.isEmpty())
            server->typeKeys(from, step.keys);
        if (!step.opens) {
            QThread::msleep(300);
            return from;
        }
        return server->newManagedWindow(before);
    }
};

// The main window, each window on the way to a dialog, and the dialog at its
// first and its second opening are drawn on the screen as they open, with
// no move or key needed; the program then ends with the dialog open.
TEST_P(ProgramDialogs, DialogIsDrawnAsItOpens)
{
    const DialogCase& c = GetParam();
    ScreenDump before = screenNow();
    if (c.exchangeDown) {
        sim.Stop();
        launch(program, server->display());
    } else {
        ASSERT_TRUE(start(server->display()));
    }
    const QString main = managedWindow().first;
    ASSERT_FALSE(main.isEmpty());
    auto expectDrawn = [&](const QString& id, const char* what) {
        const Look look = lookOnceDrawn(id, before);
        EXPECT_TRUE(look.drawn()) << what << " " << x("xdotool", {QStringLiteral("getwindowname"), id}).toStdString()
                                  << " is not drawn: " << look.black << " black, " << look.changed
                                  << " changed from the screen before it opened";
    };
    expectDrawn(main, "the main window");
    // The window each step was taken in.
    QString current = main, parent = main;
    if (c.steps.empty()) {
        current = server->newManagedWindow({main});
        ASSERT_FALSE(current.isEmpty()) << "no window opened by itself";
        expectDrawn(current, "the window opened by itself,");
    }
    for (const DialogStep& step : c.steps) {
        const QString next = take(current, step, before);
        ASSERT_FALSE(next.isEmpty()) << "a step opened no window";
        if (next == current)
            continue;
        expectDrawn(next, "the window");
        parent = current;
        current = next;
    }
    if (!c.close.isEmpty()) {
        server->typeKeys(current, c.close);
        QElapsedTimer t;
        t.start();
        while (server->programWindows().contains(current) && t.elapsed() < 10000)
            QThread::msleep(50);
        ASSERT_FALSE(server->programWindows().contains(current)) << "the dialog did not close";
        const QString again = take(parent, c.steps.back(), before);
        ASSERT_FALSE(again.isEmpty()) << "the second opening opened no window";
        expectDrawn(again, "at its second opening, the window");
    }
    EXPECT_EQ(stop(), 0);
}

const QStringList kEscape{QStringLiteral("Escape")};

// The paths a user takes: Ctrl+T opens the phonebook, Ctrl+P the call log,
// Ctrl+K the configuration editor; menus are walked from the menu bar's
// first menu, so that the paths hold in every language. The configuration
// editor's rows and tabs are where a fresh program folder puts them.
const DialogCase kDialogCases[] = {
    {"MessageWindow", true, {}, {}},
    {"Find", false, {{{QStringLiteral("ctrl+t")}}, {{QStringLiteral("ctrl+f")}}}, kEscape},
    {"AddEntry",
     false,
     {{{QStringLiteral("ctrl+t")}},
      {{QStringLiteral("alt"), QStringLiteral("Right"), QStringLiteral("Down"), QStringLiteral("Down"),
        QStringLiteral("Down"), QStringLiteral("Right"), QStringLiteral("Return")}}},
     kEscape},
    {"ImportExportWizardBox",
     false,
     {{{QStringLiteral("ctrl+t")}},
      {{QStringLiteral("alt"), QStringLiteral("Down"), QStringLiteral("Down"), QStringLiteral("Down"),
        QStringLiteral("Down"), QStringLiteral("Down"), QStringLiteral("Return")}},
      // Next to the file page, then Next with a file that is not there.
      {{QStringLiteral("Return")}, {}, 1, false},
      {{QStringLiteral("Return")}}},
     {QStringLiteral("Return")}},
    {"Print",
     false,
     {{{QStringLiteral("ctrl+p")}},
      {{QStringLiteral("alt"), QStringLiteral("Down"), QStringLiteral("Down"), QStringLiteral("Return")}}},
     kEscape},
    {"MsnProperties", false, {{{QStringLiteral("ctrl+k")}}, {{}, {100, 106}, 2}}, kEscape},
    {"AnsweringMachineRow",
     false,
     {{{QStringLiteral("ctrl+k")}}, {{}, {121, 32}, 1, false}, {{}, {100, 75}, 2}},
     kEscape},
};

INSTANTIATE_TEST_SUITE_P(, ProgramDialogs, ::testing::ValuesIn(kDialogCases),
                         [](const ::testing::TestParamInfo<DialogCase>& param) { return param.param.name; });

} // namespace
} // namespace mirla::testing
