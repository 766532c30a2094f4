// Pasting into the program's text boxes on an X server of its own (Xvfb):
// every way of pasting (the paste keys, the middle button, the box's
// context menu) into every kind of box takes another program's clipboard or
// selection, and an owner that hangs (stopped) holds neither the input nor
// the timers, and its late answer reaches nothing; a drop from another
// program is read from its owner in the same way.
#include "testing/needtool.h"
#include "widgets/nestedloops.h"
#include "widgets/pasteguard.h"

#include <QComboBox>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QProcess>
#include <QStandardPaths>
#include <QDropEvent>
#include <QTest>
#include <QTextEdit>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <QWidget>

#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <csignal>
#include <functional>
#include <memory>
#include <optional>

namespace mirla {
namespace {

// xclip owning a selection ("clipboard" or "primary") with a text.
class Owner {
public:
    Owner(const char* selection, const QByteArray& text) : selection_(QString::fromLatin1(selection))
    {
        owner_.start(QStandardPaths::findExecutable(QStringLiteral("xclip")),
                     {QStringLiteral("-quiet"), QStringLiteral("-selection"), selection_});
        owner_.waitForStarted();
        owner_.write(text);
        owner_.waitForBytesWritten(5000);
        owner_.closeWriteChannel();
        // xclip owns the selection once it gives the text back.
        QElapsedTimer t;
        t.start();
        while (!owns_ && t.elapsed() < 30000) {
            QProcess out;
            out.start(QStandardPaths::findExecutable(QStringLiteral("xclip")),
                      {QStringLiteral("-o"), QStringLiteral("-selection"), selection_});
            out.waitForFinished(2000);
            owns_ = out.readAllStandardOutput() == text;
        }
    }
    ~Owner()
    {
        ::kill(pid_t(owner_.processId()), SIGCONT);
        owner_.kill();
        owner_.waitForFinished(5000);
    }
    bool owns() const { return owns_; }
    void stop() { ::kill(pid_t(owner_.processId()), SIGSTOP); }
    void resume() { ::kill(pid_t(owner_.processId()), SIGCONT); }
    // Resumes the owner and returns once it has answered every request made
    // while it was stopped: it answers in order, so a read from outside,
    // asked now, comes back after them.
    bool resumeAndAnswer()
    {
        resume();
        QProcess out;
        out.start(QStandardPaths::findExecutable(QStringLiteral("xclip")),
                  {QStringLiteral("-o"), QStringLiteral("-selection"), selection_});
        return out.waitForFinished(30000) && out.exitCode() == 0;
    }

private:
    QString selection_;
    QProcess owner_;
    bool owns_ = false;
};

enum class Kind { Line, Combo, Plain, Rich };
enum class Way { CtrlV, ShiftInsert, Middle, Menu };

// A window with one box of a kind, shown and focused.
struct Window {
    explicit Window(Kind kind)
    {
        auto* layout = new QVBoxLayout(&top);
        switch (kind) {
        case Kind::Line:
            box = line = new QLineEdit;
            break;
        case Kind::Combo: {
            auto* combo = new QComboBox;
            combo->setEditable(true);
            box = combo;
            line = combo->lineEdit();
            break;
        }
        case Kind::Plain:
            box = plain = new QPlainTextEdit;
            break;
        case Kind::Rich:
            box = rich = new QTextEdit;
            break;
        }
        layout->addWidget(box);
        top.resize(300, 200);
        top.show();
        top.activateWindow();
        box->setFocus();
    }
    QString text() const { return line ? line->text() : plain ? plain->toPlainText() : rich->toPlainText(); }
    // Where the mouse meets the box's text.
    QWidget* mouseTarget() const
    {
        if (line)
            return line;
        return plain ? plain->viewport() : rich->viewport();
    }
    // A user's press of a way to paste; for the menu, its Paste item.
    void paste(Way way)
    {
        QWindow* w = top.windowHandle();
        const QPoint at = mouseTarget()->mapTo(&top, QPoint(10, 8));
        switch (way) {
        case Way::CtrlV:
            QTest::keyClick(w, Qt::Key_V, Qt::ControlModifier);
            break;
        case Way::ShiftInsert:
            QTest::keyClick(w, Qt::Key_Insert, Qt::ShiftModifier);
            break;
        case Way::Middle:
            QTest::mouseClick(w, Qt::MiddleButton, {}, at);
            break;
        case Way::Menu:
            QTest::mouseClick(w, Qt::RightButton, {}, at);
            break;
        }
    }
    // The Paste item of the open context menu, clicked.
    static bool clickMenuPaste()
    {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!menu)
            return false;
        for (QAction* a : menu->actions()) {
            if (a->text().startsWith(QLatin1String("&Paste"))) {
                if (!a->isEnabled())
                    return false;
                QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(a).center());
                return true;
            }
        }
        return false;
    }

    QWidget top;
    QWidget* box = nullptr;
    QLineEdit* line = nullptr;
    QPlainTextEdit* plain = nullptr;
    QTextEdit* rich = nullptr;
};

bool spinUntil(const std::function<bool()>& done, int ms)
{
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < ms)
        QTest::qWait(10);
    return done();
}

class PasteGuardX11 : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            MIRLA_NEED_TOOL_OR_SKIP("no X server available");
        if (!testing::HaveTool("xclip"))
            MIRLA_NEED_TOOL_OR_SKIP("xclip missing (scripts/deps.sh installs it)");
        InstallPasteGuard();
    }
};

const char* nameOf(Kind k)
{
    switch (k) {
    case Kind::Line:
        return "line edit";
    case Kind::Combo:
        return "editable combo box";
    case Kind::Plain:
        return "plain text edit";
    case Kind::Rich:
        return "text edit";
    }
    return "";
}

const char* nameOf(Way w)
{
    switch (w) {
    case Way::CtrlV:
        return "Ctrl+V";
    case Way::ShiftInsert:
        return "Shift+Insert";
    case Way::Middle:
        return "middle button";
    case Way::Menu:
        return "context menu";
    }
    return "";
}

TEST_F(PasteGuardX11, EveryWayOfPastingTakesTheOwnersText)
{
    Owner clipboard("clipboard", "Tel. 089 1234");
    Owner selection("primary", "Sel. 089 5678");
    ASSERT_TRUE(clipboard.owns());
    ASSERT_TRUE(selection.owns());
    for (Kind kind : {Kind::Line, Kind::Combo, Kind::Plain, Kind::Rich}) {
        for (Way way : {Way::CtrlV, Way::ShiftInsert, Way::Middle, Way::Menu}) {
            // The combo box's line edit gets the mouse as a line edit does.
            if (kind == Kind::Combo && (way == Way::Middle || way == Way::Menu))
                continue;
            SCOPED_TRACE(std::string(nameOf(kind)) + ", " + nameOf(way));
            Window w(kind);
            ASSERT_TRUE(QTest::qWaitForWindowExposed(&w.top));
            w.paste(way);
            if (way == Way::Menu) {
                ASSERT_TRUE(spinUntil([] { return QApplication::activePopupWidget() != nullptr; }, 3000));
                ASSERT_TRUE(Window::clickMenuPaste());
            }
            const QString expected =
                way == Way::Middle ? QStringLiteral("Sel. 089 5678") : QStringLiteral("Tel. 089 1234");
            EXPECT_TRUE(spinUntil([&] { return w.text() == expected; }, 10000)) << w.text().toStdString();
        }
    }
}

// An owner that hangs: each way of pasting returns at once, the timers run
// meanwhile, nothing is pasted, and the owner's answer once it goes on
// reaches nothing.
TEST_F(PasteGuardX11, AStoppedOwnerHoldsNothingUp)
{
    struct Case {
        Kind kind;
        Way way;
    };
    const Case cases[] = {
        {Kind::Line, Way::CtrlV},  {Kind::Combo, Way::CtrlV}, {Kind::Plain, Way::ShiftInsert},
        {Kind::Rich, Way::Middle}, {Kind::Line, Way::Middle}, {Kind::Line, Way::Menu},
        {Kind::Plain, Way::Menu},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(nameOf(c.kind)) + ", " + nameOf(c.way));
        const bool selection = c.way == Way::Middle;
        Owner owner(selection ? "primary" : "clipboard", "089 1234");
        ASSERT_TRUE(owner.owns());
        owner.stop();
        Window w(c.kind);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&w.top));
        int ticks = 0;
        QTimer timer;
        QObject::connect(&timer, &QTimer::timeout, [&] { ++ticks; });
        timer.start(50);

        QElapsedTimer took;
        took.start();
        w.paste(c.way);
        if (c.way == Way::Menu) {
            ASSERT_TRUE(spinUntil([] { return QApplication::activePopupWidget() != nullptr; }, 3000));
            ASSERT_TRUE(Window::clickMenuPaste());
        }
        // Qt's own read would wait longer than the guard's bound.
        EXPECT_LT(took.elapsed(), kClipboardWait);
        const int before = ticks;
        QTest::qWait(kClipboardWait + 500);
        // A loaded machine runs the timer late, not never.
        EXPECT_GE(ticks - before, (kClipboardWait + 500) / 50 / 4) << "the timer stood still";
        EXPECT_EQ(w.text(), QString());
        owner.resume();
        QTest::qWait(500);
        EXPECT_EQ(w.text(), QString()) << "a late answer was pasted";
        if (QWidget* popup = QApplication::activePopupWidget())
            popup->close();
    }
}

// A paste whose owner answers late (stopped, then going on within the
// bound) lands only in a box nothing changed meanwhile: not in a number a
// call wrote there, even the very number the box held, nor into what the
// user typed.
TEST_F(PasteGuardX11, ALatePasteLandsOnlyInABoxNothingChanged)
{
    struct Case {
        const char* name;
        Kind kind;
        std::function<void(Window&)> change; // nullptr: nothing changes
        QString expected;
    };
    const Case cases[] = {
        {"line edit, unchanged", Kind::Line, nullptr, QStringLiteral("089 1234")},
        {"line edit, a call's number", Kind::Line,
         [](Window& w) {
             MarkWritten(w.line);
             w.line->setText(QStringLiteral("0307171"));
         },
         QStringLiteral("0307171")},
        {"line edit, the same number again", Kind::Line,
         [](Window& w) {
             MarkWritten(w.line);
             w.line->setText(w.line->text());
         },
         QString()},
        {"line edit, the user types", Kind::Line, [](Window& w) { QTest::keyClick(w.top.windowHandle(), Qt::Key_5); },
         QStringLiteral("5")},
        {"combo box, the program writes", Kind::Combo,
         [](Window& w) { static_cast<QComboBox*>(w.box)->setEditText(QStringLiteral("0307171")); },
         QStringLiteral("0307171")},
        {"text edit, the user types", Kind::Plain, [](Window& w) { QTest::keyClick(w.top.windowHandle(), Qt::Key_5); },
         QStringLiteral("5")},
        {"text edit, unchanged", Kind::Rich, nullptr, QStringLiteral("089 1234")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A paste is late only when the answer comes after the change. On a
        // loaded machine the answer was seen in the box before the change
        // (once in a run of the whole suite): such a round shows nothing of a
        // late paste and is made again.
        bool late = false;
        for (int round = 1; round <= 3 && !late; ++round) {
            Owner owner("clipboard", "089 1234");
            ASSERT_TRUE(owner.owns());
            owner.stop();
            Window w(c.kind);
            ASSERT_TRUE(QTest::qWaitForWindowExposed(&w.top));
            w.paste(Way::CtrlV);
            QTest::qWait(300); // the request reaches the stopped owner
            if (!w.text().isEmpty())
                continue;
            late = true;
            if (c.change)
                c.change(w);
            // The owner's answer is on its way to the box once the owner has
            // answered (whatever the machine's load); then it lands, or it is
            // dropped.
            ASSERT_TRUE(owner.resumeAndAnswer());
            const bool lands = c.expected == QStringLiteral("089 1234");
            spinUntil([&] { return w.text() == QStringLiteral("089 1234"); }, lands ? 10000 : 1000);
            EXPECT_EQ(w.text(), c.expected);
        }
        EXPECT_TRUE(late) << "the paste was never late: the owner answered before it was stopped";
    }
}

// The same for a list that takes another program's data (a drop's number
// for one of its rows): a late answer reaches it only while its rows are as
// they were.
TEST_F(PasteGuardX11, ALateAnswerReachesAListOnlyWhileItsRowsAreAsTheyWere)
{
    for (const bool changed : {false, true}) {
        SCOPED_TRACE(changed ? "a row changed" : "unchanged");
        Owner owner("clipboard", "089 1234");
        ASSERT_TRUE(owner.owns());
        owner.stop();
        QTreeWidget list;
        list.addTopLevelItem(new QTreeWidgetItem(QStringList{QStringLiteral("1"), QStringLiteral("0301")}));
        std::optional<QString> got;
        ReadClipboardText(QClipboard::Clipboard, &list, [&](const QString& text) { got = text; });
        QTest::qWait(300);
        if (changed)
            list.topLevelItem(0)->setText(1, QStringLiteral("0302"));
        ASSERT_TRUE(owner.resumeAndAnswer());
        spinUntil([&] { return got.has_value(); }, changed ? 1000 : 10000);
        EXPECT_EQ(got.has_value(), !changed);
    }
}

// Another program's drag: an owner of the drop's selection on a connection
// of its own, served from the event loop, that answers every target with its
// bytes under the target's own type, or never answers.
class DragSource {
public:
    DragSource(const QByteArray& bytes, bool answers) : bytes_(bytes), answers_(answers)
    {
        c_ = xcb_connect(nullptr, nullptr);
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c_)).data->root;
        window_ = xcb_generate_id(c_);
        xcb_create_window(c_, XCB_COPY_FROM_PARENT, window_, root, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                          XCB_COPY_FROM_PARENT, 0, nullptr);
        const char name[] = "XdndSelection";
        xcb_intern_atom_reply_t* a = xcb_intern_atom_reply(c_, xcb_intern_atom(c_, 0, sizeof name - 1, name), nullptr);
        xcb_set_selection_owner(c_, window_, a ? a->atom : 0, XCB_CURRENT_TIME);
        std::free(a);
        xcb_flush(c_);
        QObject::connect(&poll_, &QTimer::timeout, [this] { serve(); });
        poll_.start(5);
    }
    ~DragSource() { xcb_disconnect(c_); }
    int requests() const { return requests_; }

private:
    void serve()
    {
        while (xcb_generic_event_t* ev = xcb_poll_for_event(c_)) {
            if ((ev->response_type & 0x7f) == XCB_SELECTION_REQUEST) {
                const auto& e = *reinterpret_cast<xcb_selection_request_event_t*>(ev);
                ++requests_;
                if (answers_) {
                    xcb_change_property(c_, XCB_PROP_MODE_REPLACE, e.requestor, e.property, e.target, 8,
                                        std::uint32_t(bytes_.size()), bytes_.constData());
                    xcb_selection_notify_event_t n{};
                    n.response_type = XCB_SELECTION_NOTIFY;
                    n.time = e.time;
                    n.requestor = e.requestor;
                    n.selection = e.selection;
                    n.target = e.target;
                    n.property = e.property;
                    xcb_send_event(c_, 0, e.requestor, 0, reinterpret_cast<const char*>(&n));
                    xcb_flush(c_);
                }
            }
            std::free(ev);
        }
    }
    QByteArray bytes_;
    bool answers_;
    xcb_connection_t* c_ = nullptr;
    xcb_window_t window_ = 0;
    QTimer poll_;
    int requests_ = 0;
};

// A drop from another program offers its formats at once; its data, read
// from the drag's owner, comes in the first format asked for that it
// offers, and an owner that never answers holds nothing up.
TEST_F(PasteGuardX11, ADropFromAnotherProgramIsReadWithoutWaiting)
{
    const QString number = QStringLiteral("application/x-mirla-test-number");
    QMimeData offered; // what the drag says it carries
    offered.setData(number, "x");
    offered.setText(QStringLiteral("x"));
    QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &offered, Qt::NoButton, {});
    ASSERT_EQ(drop.source(), nullptr);

    for (const bool answers : {true, false}) {
        SCOPED_TRACE(answers ? "the owner answers" : "the owner never answers");
        DragSource source("0891234", answers);
        QObject context;
        std::optional<QByteArray> got;
        QElapsedTimer took;
        took.start();
        ASSERT_TRUE(ReadDrop(drop, {number, QStringLiteral("text/plain")}, &context,
                             [&](const QMimeData& data) { got = data.data(number); }));
        // Qt's own read would wait longer than the guard's bound.
        EXPECT_LT(took.elapsed(), kClipboardWait);
        spinUntil([&] { return got.has_value(); }, answers ? 10000 : kClipboardWait + 500);
        EXPECT_EQ(source.requests(), 1);
        if (answers)
            EXPECT_EQ(got, QByteArray("0891234"));
        else
            EXPECT_FALSE(got.has_value());
    }
    // A format the drop does not offer is never asked for.
    QObject context;
    EXPECT_FALSE(ReadDrop(drop, {QStringLiteral("image/png")}, &context, [](const QMimeData&) {}));
}

} // namespace
} // namespace mirla
