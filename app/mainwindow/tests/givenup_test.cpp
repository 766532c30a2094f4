// What the windows do for a question of the call engine that its asker gave
// up at its bound while the windows were stuck in it: the program's own
// closes and sends, run on a real X server, act nothing once the windows go
// on. The asker is a thread of the test with an event loop of its own, as
// the engine is.
#include "startcalls.h"

#include "common/services.h"
#include "common/uithread.h"
#include "testing/fakeservices.h"
#include "testing/needtool.h"
#include "widgets/windowhelpers.h"

#include <QGuiApplication>
#include <QObject>
#include <QTest>
#include <QThread>
#include <QWidget>

#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <thread>

namespace mirla::mainwindow {
namespace {

constexpr int kBoundMs = 300;
constexpr int kWaitMs = 15000;

xcb_atom_t atom(xcb_connection_t* c, const char* name)
{
    auto* r = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(std::strlen(name)), name), nullptr);
    const xcb_atom_t a = r ? r->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(r);
    return a;
}

// Another program's window on the test's X server, with the test as its
// window manager: it keeps the client list and receives the close requests.
class OtherProgramsWindow {
public:
    explicit OtherProgramsWindow(const QByteArray& title)
    {
        c_ = xcb_connect(qgetenv("DISPLAY").constData(), nullptr);
        if (xcb_connection_has_error(c_))
            return;
        xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c_)).data;
        win_ = xcb_generate_id(c_);
        xcb_create_window(c_, XCB_COPY_FROM_PARENT, win_, screen->root, 0, 0, 100, 100, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, 0, nullptr);
        xcb_change_property(c_, XCB_PROP_MODE_REPLACE, win_, atom(c_, "_NET_WM_NAME"), atom(c_, "UTF8_STRING"), 8,
                            uint32_t(title.size()), title.constData());
        xcb_change_property(c_, XCB_PROP_MODE_REPLACE, screen->root, atom(c_, "_NET_CLIENT_LIST"), XCB_ATOM_WINDOW, 32,
                            1, &win_);
        const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT;
        xcb_change_window_attributes(c_, screen->root, XCB_CW_EVENT_MASK, &mask);
        closeAtom_ = atom(c_, "_NET_CLOSE_WINDOW");
        ok_ = true;
    }
    ~OtherProgramsWindow()
    {
        if (c_) {
            xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c_)).data;
            xcb_delete_property(c_, screen->root, atom(c_, "_NET_CLIENT_LIST"));
            xcb_flush(c_);
            xcb_disconnect(c_);
        }
    }
    bool ok() const { return ok_; }

    // The display stops answering every other program, the windows' thread
    // among them, until let go.
    void stopTheDisplay()
    {
        xcb_grab_server(c_);
        xcb_flush(c_);
    }
    void letTheDisplayGo()
    {
        xcb_ungrab_server(c_);
        xcb_flush(c_);
    }

    // A close request for the window arrived within waitMs.
    bool closeAsked(int waitMs)
    {
        for (int waited = 0; waited <= waitMs; waited += 10) {
            while (xcb_generic_event_t* ev = xcb_poll_for_event(c_)) {
                if ((ev->response_type & 0x7f) == XCB_CLIENT_MESSAGE) {
                    auto* cm = reinterpret_cast<xcb_client_message_event_t*>(ev);
                    closed_ = closed_ || (cm->type == closeAtom_ && cm->window == win_);
                }
                std::free(ev);
            }
            if (closed_)
                return true;
            QThread::msleep(10);
        }
        return false;
    }

private:
    xcb_connection_t* c_ = nullptr;
    xcb_window_t win_ = 0;
    xcb_atom_t closeAtom_ = XCB_ATOM_NONE;
    bool ok_ = false;
    bool closed_ = false;
};

// The engine's side: a thread with an event loop that asks the windows and
// takes their answer.
class Asker {
public:
    Asker()
    {
        thread_.start();
        context_.moveToThread(&thread_);
    }
    ~Asker()
    {
        thread_.quit();
        thread_.wait();
    }

    // Asks question with the bound; the answer (none when given up) is kept.
    void ask(std::function<bool()> question)
    {
        QObject* context = &context_;
        QMetaObject::invokeMethod(context, [this, context, question = std::move(question)] {
            mirla::ui::AskLater<bool>(
                QStringLiteral("of the test"), question, kBoundMs,
                [this](std::optional<bool> answer) {
                    answer_ = answer;
                    replied_ = true;
                },
                [context](std::function<void()> back) { return QMetaObject::invokeMethod(context, std::move(back)); });
        });
    }
    bool replied() const { return replied_.load(); }
    std::optional<bool> answer() const { return answer_; }

private:
    QThread thread_;
    QObject context_;
    std::atomic<bool> replied_{false};
    std::optional<bool> answer_;
};

enum class Act { OwnWindow, OtherProgramsWindow, TelephoneCommand };

// Each of the program's acts for a question of the engine: asked and
// answered in time it acts; given up at its bound while the windows were
// stuck in it (the display stopped, or the windows' thread held), it acts
// nothing when the windows go on, and the engine was told nothing.
TEST(GivenUpQuestions, ActNothingWhenTheWindowsGoOn)
{
    struct Case {
        const char* name;
        Act act;
        bool stuck;
    };
    const Case cases[] = {
        {"own window, answered in time", Act::OwnWindow, false},
        {"own window, windows stuck past the bound", Act::OwnWindow, true},
        {"telephone command, answered in time", Act::TelephoneCommand, false},
        {"telephone command, windows stuck past the bound", Act::TelephoneCommand, true},
        {"another program's window, answered in time", Act::OtherProgramsWindow, false},
        {"another program's window, display stopped past the bound", Act::OtherProgramsWindow, true},
    };
    const bool onX = QGuiApplication::platformName() == QLatin1String("xcb");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Another program's window needs an X server (the last cases).
        if (c.act == Act::OtherProgramsWindow && !onX)
            MIRLA_NEED_TOOL_OR_SKIP("no X server available");
        Asker asker;
        const QString title = QStringLiteral("Rechner");
        QWidget own;
        own.setWindowTitle(title);
        std::optional<OtherProgramsWindow> other;
        mirla::testing::FakePhoneLink link;
        link.isConnected = true;
        Services().phoneLink = &link;
        // The windows' thread held in the question until its asker gave it
        // up, as a display that stopped holds it.
        auto holdUntilGivenUp = [&] {
            if (!c.stuck)
                return;
            for (int waited = 0; !asker.replied() && waited < kWaitMs; waited += 10)
                QThread::msleep(10);
        };
        std::thread display;
        switch (c.act) {
        case Act::OwnWindow:
            own.show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(&own));
            asker.ask([&] {
                holdUntilGivenUp();
                return basCommon::CloseWindowByTitle(title) == QLatin1String("OK gesendet");
            });
            break;
        case Act::OtherProgramsWindow:
            other.emplace(title.toUtf8());
            ASSERT_TRUE(other->ok());
            if (c.stuck) {
                other->stopTheDisplay();
                display = std::thread([&] {
                    for (int waited = 0; !asker.replied() && waited < kWaitMs; waited += 10)
                        QThread::msleep(10);
                    other->letTheDisplayGo();
                });
            }
            asker.ask([&] { return basCommon::CloseWindowByTitle(title) == QLatin1String("OK gesendet"); });
            break;
        case Act::TelephoneCommand:
            asker.ask([&] {
                holdUntilGivenUp();
                return SendTelephoneCommand(QStringLiteral("ATS0=1"), false);
            });
            break;
        }
        EXPECT_TRUE(QTest::qWaitFor([&] { return asker.replied(); }, kWaitMs));
        if (display.joinable())
            display.join();
        // The windows go on; what they were to do would be done by now.
        QTest::qWait(500);
        EXPECT_EQ(asker.answer(), c.stuck ? std::nullopt : std::optional<bool>(true));
        switch (c.act) {
        case Act::OwnWindow:
            EXPECT_EQ(own.isVisible(), c.stuck);
            break;
        case Act::OtherProgramsWindow:
            EXPECT_EQ(other->closeAsked(c.stuck ? 500 : kWaitMs), !c.stuck);
            break;
        case Act::TelephoneCommand:
            EXPECT_EQ(link.commands, c.stuck ? QStringList() : QStringList{QStringLiteral("ATS0=1")});
            break;
        }
        EXPECT_EQ(mirla::ui::PendingQuestions(), 0);
        Services() = {};
    }
}

} // namespace
} // namespace mirla::mainwindow
