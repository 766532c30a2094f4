// The main window of the whole program on an X server with a window manager
// (openbox), as a user meets it: each run is started, looked at from outside
// (the window manager's state, the window's place and size, the screen's
// pixels), ended by SIGTERM and started again on what it stored.
#include "app/common/testing/needtool.h"
#include "app/common/testing/xvfbserver.h"
#include "programfixture.h"
#include "screendump.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcessEnvironment>
#include <QRect>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <cmath>
#include <fstream>
#include <tuple>

namespace mirla::testing {
namespace {

class ProgramWindow : public ProgramFixture {
protected:
    static void SetUpTestSuite()
    {
        screen = new QTemporaryDir;
        server = new XvfbServer;
        if (screen->isValid() && !server->start(screen->path()).isEmpty())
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
    static QRect clientArea(const QString& id) { return ClientArea(*server, id); }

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
// outer bottom edge, wherever the pointer is; activating the main window
// again closes it.
TEST_F(ProgramWindow, VolumeWindowOpensOverTheStatusBarAndGoesWithTheFocus)
{
    std::ofstream(dir + "/Mirla.ini") << "[Setup]\r\nErrorLog=1\r\n[Main]\r\nFenster Left=1500\r\nFenster Top=1200\r\n";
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
    // The program's shown windows other than the main window and its tooltips.
    auto others = [&] {
        QStringList ids = x("xdotool",
                            {QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--classname"),
                             QStringLiteral("^mirla$")})
                              .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        ids.removeAll(id);
        // Not a tooltip of a panel the pointer passes.
        ids.removeIf([](const QString& other) { return clientArea(other).height() < 100; });
        return ids;
    };
    ASSERT_TRUE(others().isEmpty());

    // The panels' widths follow their contents: the volume panel is found by
    // clicking along the status bar from its left end, the pointer ending
    // wherever that panel is.
    const int row = area.bottom() - 270 / kPixelTwips / 2;
    QStringList shown;
    for (int px = area.left() + 4; px < area.right() - 40 && shown.isEmpty(); px += 5) {
        x("xdotool",
          {QStringLiteral("mousemove"), QString::number(px), QString::number(row), QStringLiteral("click"),
           QStringLiteral("1")});
        QElapsedTimer t;
        t.start();
        do {
            shown = others();
        } while (shown.isEmpty() && t.elapsed() < 300);
    }
    ASSERT_EQ(shown.size(), 1) << "no volume window after clicks along the status bar";
    const QRect volume = clientArea(shown.first());
    EXPECT_NEAR(volume.left(), frame.left() + 1400 / kPixelTwips, 1);
    EXPECT_NEAR(volume.top(), frame.bottom() + 1 - 1500 / kPixelTwips, 1);

    x("xdotool", {QStringLiteral("windowactivate"), QStringLiteral("--sync"), id});
    QElapsedTimer t;
    t.start();
    while (!others().isEmpty() && t.elapsed() < 10000)
        QThread::msleep(100);
    EXPECT_TRUE(others().isEmpty()) << "the volume window stays after the main window was activated";
    EXPECT_EQ(stop(), 0);
}

} // namespace
} // namespace mirla::testing
