// The sizes of the whole program's windows under a window manager (openbox
// on an X server of the test's own): each window that keeps its size in the
// settings file is opened and closed by the keyboard, as a user does, five
// times, and started again on what it stored. Every opening shows the size
// of the first, and no window reaches beyond the screen's free area: on a
// large screen from a fresh program folder in each language, and on a small
// one with a book imported from a deep folder and with stored sizes larger
// than the screen. (The time control window is opened from the
// configuration editor's extended view; its own test covers it.) The trees
// of the configuration editor and the phonebook show their names whole,
// looked at on the screen.
#include "app/common/testing/needtool.h"
#include "app/common/testing/xvfbserver.h"
#include "programfixture.h"
#include "screendump.h"

#include <QElapsedTimer>
#include <QFile>
#include <QRect>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <fstream>
#include <map>

namespace mirla::testing {
namespace {

class ProgramWindowSizes : public ProgramFixture {
protected:
    void SetUp() override
    {
        for (const char* tool : {"xdotool", "xprop", "xwininfo"})
            if (!mirla::testing::HaveTool(tool))
                MIRLA_NEED_TOOL_OR_SKIP(tool << " missing (scripts/deps.sh installs it)");
        ProgramFixture::SetUp();
    }

    // An X server of `size` pixels with openbox on it, keeping its screen in
    // `folder` when one is given; false when none runs.
    bool screen(const char* size, const QString& folder = {})
    {
        server = std::make_unique<XvfbServer>();
        if (server->start(folder, QLatin1String(size)).isEmpty() || !server->startOpenbox()) {
            server.reset();
            return false;
        }
        return true;
    }

    // What an X tool wrote, run on the test's display.
    QString x(const char* tool, const QStringList& arguments) const { return server->run(tool, arguments); }

    // The window the window manager frames, outer edges included: the
    // client area widened by _NET_FRAME_EXTENTS.
    QRect framed(const QString& id) const
    {
        const QRect area = server->clientArea(id);
        const auto extents = QRegularExpression(QStringLiteral("=\\s*(\\d+),\\s*(\\d+),\\s*(\\d+),\\s*(\\d+)"))
                                 .match(x("xprop", {QStringLiteral("-id"), id, QStringLiteral("_NET_FRAME_EXTENTS")}));
        if (!extents.hasMatch())
            return area;
        return area.adjusted(-extents.captured(1).toInt(), -extents.captured(3).toInt(), extents.captured(2).toInt(),
                             extents.captured(4).toInt());
    }

    // The screen's free area as the window manager announces it (up to
    // 10 s); an empty rectangle otherwise.
    QRect freeArea() const
    {
        QElapsedTimer t;
        t.start();
        do {
            const QString root = x("xprop", {QStringLiteral("-root"), QStringLiteral("_NET_WORKAREA")});
            const auto m =
                QRegularExpression(QStringLiteral("=\\s*(\\d+),\\s*(\\d+),\\s*(\\d+),\\s*(\\d+)")).match(root);
            if (m.hasMatch())
                return {m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt(), m.captured(4).toInt()};
            QThread::msleep(100);
        } while (t.elapsed() < 10000);
        return {};
    }

    // The frame of the window once it kept its size for 200 ms (a window
    // lays itself out once it is shown); the last one seen after 5 s.
    QRect settledFrame(const QString& id) const
    {
        QRect last = framed(id);
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < 5000) {
            QThread::msleep(200);
            const QRect now = framed(id);
            if (now == last)
                break;
            last = now;
        }
        return last;
    }

    // Opens a window from the main window by `sequence`, measures its frame
    // and closes it by the window manager's close key (Alt+F4); an empty
    // rectangle when it did not open or close.
    QRect openAndClose(const QString& main, const QStringList& sequence) const
    {
        const QStringList before = server->programWindows();
        server->typeKeys(main, sequence);
        const QString id = server->newManagedWindow(before);
        if (id.isEmpty())
            return {};
        const QRect frame = settledFrame(id);
        server->typeKeys(id, {QStringLiteral("alt+F4")});
        QElapsedTimer t;
        t.start();
        while (server->programWindows().contains(id)) {
            if (t.elapsed() > 10000)
                return {};
            QThread::msleep(50);
        }
        return frame;
    }

    // The registry's language (7 German, 19 Dutch, 9 English).
    void language(int id) const
    {
        std::ofstream(dir + "/Mirla.reg")
            << "[HKEY_LOCAL_MACHINE\\Software\\QUARN\\Mirla]\nLanguage=dword:" << id << "\n";
    }

    // The windows of one language opened five times each in one run, then
    // once more in a second run on what the first stored: each has the size
    // of its first opening every time and lies inside the free area. The
    // main window is measured in its extended view.
    void openEveryWindow(int languageId)
    {
        SCOPED_TRACE(languageId);
        language(languageId);
        const QRect free = freeArea();
        ASSERT_FALSE(free.isEmpty());
        // Ctrl+T phonebook, Ctrl+P call log, Ctrl+K configuration editor;
        // the action window through the menu bar's second menu.
        const std::map<std::string, QStringList> windows = {
            {"phonebook", {QStringLiteral("ctrl+t")}},
            {"call log", {QStringLiteral("ctrl+p")}},
            {"configuration", {QStringLiteral("ctrl+k")}},
            {"actions",
             {QStringLiteral("alt"), QStringLiteral("Right"), QStringLiteral("Down"), QStringLiteral("Down"),
              QStringLiteral("Return")}},
        };
        std::map<std::string, QSize> sizes;
        QSize mainSize;
        for (int run = 0; run < 2; ++run) {
            SCOPED_TRACE(run);
            ASSERT_TRUE(start(server->display()));
            const QString main = server->newManagedWindow({});
            ASSERT_FALSE(main.isEmpty());
            if (run == 0)
                server->typeKeys(main, {QStringLiteral("ctrl+w")});
            const QRect mainFrame = settledFrame(main);
            if (run == 0)
                mainSize = mainFrame.size();
            EXPECT_EQ(mainFrame.size(), mainSize) << "main window";
            EXPECT_TRUE(free.contains(mainFrame)) << "main window";
            for (const auto& [name, sequence] : windows) {
                SCOPED_TRACE(name);
                for (int opening = 0; opening < (run == 0 ? 5 : 1); ++opening) {
                    SCOPED_TRACE(opening);
                    const QRect frame = openAndClose(main, sequence);
                    ASSERT_FALSE(frame.isEmpty());
                    if (!sizes.count(name))
                        sizes[name] = frame.size();
                    EXPECT_EQ(frame.size(), sizes[name]);
                    EXPECT_TRUE(free.contains(frame))
                        << frame.x() << "," << frame.y() << " " << frame.width() << "x" << frame.height();
                }
            }
            EXPECT_EQ(stop(), 0);
        }
    }

    std::unique_ptr<XvfbServer> server;
};

// A large screen, from a fresh program folder, in each language (one case
// each, so that they run side by side).
class LargeScreen : public ProgramWindowSizes {
protected:
    void eachWindowKeepsItsSize(int languageId)
    {
        if (!screen("1280x1024"))
            MIRLA_NEED_TOOL_OR_SKIP("no X server with openbox (scripts/deps.sh installs them)");
        openEveryWindow(languageId);
    }
};

TEST_F(LargeScreen, EachWindowKeepsItsSizeInGerman) { eachWindowKeepsItsSize(7); }
TEST_F(LargeScreen, EachWindowKeepsItsSizeInDutch) { eachWindowKeepsItsSize(19); }
TEST_F(LargeScreen, EachWindowKeepsItsSizeInEnglish) { eachWindowKeepsItsSize(9); }

// A small screen, in German (the longest texts), with a book whose name is
// the whole path of the deep folder it was imported from; the windows'
// sizes fresh, or stored larger than the screen.
class SmallScreen : public ProgramWindowSizes {
protected:
    void eachWindowStays(bool tooLarge)
    {
        if (!screen("800x600"))
            MIRLA_NEED_TOOL_OR_SKIP("no X server with openbox (scripts/deps.sh installs them)");
        const std::string deep = dir + "/exports of the old office computer/telephone lists of 2025/list.txt";
        const char* size = tooLarge ? "Fenster Width=30000\r\nFenster Height=30000\r\n" : "";
        std::ofstream(dir + "/Mirla.ini")
            << "[Setup]\r\nErrorLog=1\r\n"
            << "[PhoneBook]\r\nAnzahl=2\r\nPhoneBook2=Import " << deep << "\r\nPhName2=Imported.txt\r\nPhKey2=\r\n"
            << size << "[Main]\r\n"
            << (tooLarge ? "Fenster Height=30000\r\nWidthEx=30000\r\n" : "") << "[Konfig]\r\n"
            << size << "[EZG]\r\n"
            << size << "[Actions]\r\n"
            << size;
        openEveryWindow(7);
    }
};

TEST_F(SmallScreen, EachWindowStaysWithAnImportedBook) { eachWindowStays(false); }
TEST_F(SmallScreen, EachWindowStaysWithSizesStoredBeyondTheScreen) { eachWindowStays(true); }

// The trees of the configuration editor and the phonebook, looked at on the
// screen in German (the longest names): a name the tree cuts shows whole as
// a tooltip where the pointer rests on its row, a whole one shows none.
class TreeNames : public ProgramWindowSizes {
protected:
    void SetUp() override
    {
        ProgramWindowSizes::SetUp();
        if (IsSkipped())
            return;
        if (!pixels.isValid() || !screen("1280x1024", pixels.path()))
            MIRLA_NEED_TOOL_OR_SKIP("no X server with openbox (scripts/deps.sh installs them)");
        language(7);
    }

    // The tree at the left edge of the window as the screen shows it: its
    // white area (below the menus, bars and titles) and the middle of each
    // row drawn in it, top to bottom; empty when none is seen.
    struct Tree {
        QRect area;
        QList<int> rows;
    };
    Tree treeOf(const QString& id) const
    {
        QThread::msleep(500); // the last paint reaches the screen
        const ScreenDump screen(pixels.path() + QStringLiteral("/Xvfb_screen0"));
        const QRect client = server->clientArea(id);
        Tree tree;
        if (!screen.valid() || client.isEmpty())
            return tree;
        // The tree's rows are white, or the selection's colour, from its left
        // frame on; the window around it is grey.
        const int x0 = client.left() + 3;
        auto grey = [](quint32 p) {
            const int r = int(p >> 16 & 0xff), g = int(p >> 8 & 0xff), b = int(p & 0xff);
            return std::abs(r - g) < 8 && std::abs(g - b) < 8 && r < 0xfa;
        };
        int top = -1, bottom = -1;
        for (int y = client.top(); y <= client.bottom() && bottom < 0; ++y) {
            if (!grey(screen.pixel(x0, y))) {
                if (top < 0)
                    top = y;
            } else if (top >= 0) {
                if (y - top >= 40)
                    bottom = y - 1;
                else
                    top = -1;
            }
        }
        if (top < 0 || bottom < 0)
            return tree;
        int right = x0;
        while (right < client.right() && screen.pixel(right + 1, bottom - 2) == 0xffffff)
            ++right;
        tree.area = QRect(QPoint(x0, top), QPoint(right, bottom));
        int band = -1;
        for (int y = top; y <= bottom; ++y) {
            const quint32 background = screen.pixel(x0, y);
            bool drawn = false;
            for (int px = x0 + 1; px < right && !drawn; ++px)
                drawn = screen.pixel(px, y) != background;
            if (drawn && band < 0)
                band = y;
            if (!drawn && band >= 0) {
                tree.rows << (band + y - 1) / 2;
                band = -1;
            }
        }
        return tree;
    }

    // The program's windows that the window manager does not manage: its
    // menus and tooltips.
    QStringList unmanaged() const
    {
        QStringList ids;
        for (const QString& id : server->programWindows())
            if (!server->managedNormal(id))
                ids << id;
        return ids;
    }

    // Whether a tooltip shows once the pointer rests on the screen point
    // (up to 3 s). The pointer is parked outside the window first, until an
    // earlier tooltip is gone.
    bool tipAt(const QPoint& at) const
    {
        x("xdotool", {QStringLiteral("mousemove"), QStringLiteral("0"), QStringLiteral("0")});
        QElapsedTimer t;
        t.start();
        while (!unmanaged().isEmpty() && t.elapsed() < 5000)
            QThread::msleep(100);
        x("xdotool", {QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y())});
        t.restart();
        do {
            QThread::msleep(200);
            if (!unmanaged().isEmpty())
                return true;
        } while (t.elapsed() < 3000);
        return false;
    }

    // The rows of the tree that show a tooltip, by their place (0 = first).
    QList<int> rowsWithTips(const Tree& tree) const
    {
        QList<int> tips;
        for (int i = 0; i < tree.rows.size(); ++i)
            if (tipAt({tree.area.left() + 100, tree.rows[i]}))
                tips << i;
        return tips;
    }

    QTemporaryDir pixels;
};

// The editor opened in its simple view and closed; in the next run, opened
// again and switched to the extended view by its View menu: the tree shows
// "Telefon Konfiguration" and "Neue Konfiguration" whole.
TEST_F(TreeNames, TheEditorsExtendedViewAfterASimpleOpeningShowsTheNamesWhole)
{
    ASSERT_TRUE(start(server->display()));
    QString main = server->newManagedWindow({});
    ASSERT_FALSE(main.isEmpty());
    ASSERT_FALSE(openAndClose(main, {QStringLiteral("ctrl+k")}).isEmpty());
    EXPECT_EQ(stop(), 0);

    ASSERT_TRUE(start(server->display()));
    main = server->newManagedWindow({});
    ASSERT_FALSE(main.isEmpty());
    const QStringList before = server->programWindows();
    server->typeKeys(main, {QStringLiteral("ctrl+k")});
    const QString editor = server->newManagedWindow(before);
    ASSERT_FALSE(editor.isEmpty());
    settledFrame(editor);
    // View ("&Ansicht"): toolbar, status bar, extended.
    server->typeKeys(
        editor, {QStringLiteral("alt+a"), QStringLiteral("Down"), QStringLiteral("Down"), QStringLiteral("Return")});
    settledFrame(editor);
    const Tree tree = treeOf(editor);
    ASSERT_EQ(tree.rows.size(), 4) << "Im Telefon, Telefon Konfiguration, Auf Festplatte, Neue Konfiguration";
    EXPECT_EQ(rowsWithTips(tree), QList<int>{});
    EXPECT_EQ(stop(), 0);
}

// A book imported from a deep folder, named after the file's whole path:
// the phonebook's tree shows the other names whole and cuts only that one;
// the title cuts it with "…", and shows a short book's name whole.
TEST_F(TreeNames, ThePhonebookShowsTheNamesWholeBesideABookFromADeepFolder)
{
    const std::string deep = dir + "/exports of the old office computer/telephone lists of 2025/list.txt";
    std::ofstream(dir + "/Mirla.ini") << "[Setup]\r\nErrorLog=1\r\n"
                                      << "[PhoneBook]\r\nAnzahl=2\r\nPhoneBook2=Import " << deep
                                      << "\r\nPhName2=Imported.txt\r\nPhKey2=\r\n";
    ASSERT_TRUE(start(server->display()));
    const QString main = server->newManagedWindow({});
    ASSERT_FALSE(main.isEmpty());
    const QStringList before = server->programWindows();
    server->typeKeys(main, {QStringLiteral("ctrl+t")});
    const QString book = server->newManagedWindow(before);
    ASSERT_FALSE(book.isEmpty());
    settledFrame(book);
    x("xdotool", {QStringLiteral("windowactivate"), QStringLiteral("--sync"), book});
    const Tree tree = treeOf(book);
    // Auf Festplatte, the imported book, Sonstige, Quickdial, Neue Einträge, Macros.
    ASSERT_EQ(tree.rows.size(), 6);
    EXPECT_EQ(rowsWithTips(tree), QList<int>{1});
    // The title above the list, of the imported book (chosen at the opening)
    // and of "Neue Einträge".
    const QPoint title(tree.area.right() + 60, tree.area.top() - 12);
    EXPECT_TRUE(tipAt(title)) << "the imported book's name is cut in the title";
    x("xdotool",
      {QStringLiteral("mousemove"), QString::number(tree.area.left() + 100), QString::number(tree.rows[4]),
       QStringLiteral("click"), QStringLiteral("1")});
    EXPECT_FALSE(tipAt(title)) << "a short name is whole in the title";
    EXPECT_EQ(stop(), 0);
}

} // namespace
} // namespace mirla::testing
