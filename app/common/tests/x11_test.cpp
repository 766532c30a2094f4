// Finding and closing another program's window by title on an X server.
// The test starts its own X server (Xvfb) and plays both the other program
// and the window manager: it keeps the client list on the root window and
// receives the close request.
#include "testing/needtool.h"
#include "testing/xvfbserver.h"
#include "widgets/x11windows.h"

#include <QByteArray>

#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace {

xcb_atom_t atom(xcb_connection_t* c, const char* name)
{
    auto* r = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(std::strlen(name)), name), nullptr);
    const xcb_atom_t a = r ? r->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(r);
    return a;
}

class X11Test : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        server = new mirla::testing::XvfbServer;
        display = server->start();
    }
    static void TearDownTestSuite()
    {
        delete server;
        server = nullptr;
    }
    void SetUp() override
    {
        if (display.isEmpty())
            MIRLA_NEED_TOOL_OR_SKIP("no X server available");
        // A loaded machine may take a moment before the server answers.
        for (int i = 0; i < 50; ++i) {
            finder = xcb_connect(display.constData(), nullptr);
            if (!xcb_connection_has_error(finder))
                return;
            xcb_disconnect(finder);
            finder = nullptr;
            ::usleep(100000);
        }
        MIRLA_NEED_TOOL_OR_SKIP("X server " << display.constData()
                                            << " not reachable; server running: " << server->running()
                                            << ", its output: " << server->errorOutput().constData());
    }
    void TearDown() override
    {
        if (finder)
            xcb_disconnect(finder);
    }

    xcb_connection_t* finder = nullptr;
    static inline mirla::testing::XvfbServer* server = nullptr;
    static inline QByteArray display;
};

TEST_F(X11Test, FindsAndClosesAnotherClientsWindow)
{
    // Another client with one titled window, announced in the client list.
    xcb_connection_t* other = xcb_connect(display.constData(), nullptr);
    ASSERT_FALSE(xcb_connection_has_error(other));
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(other)).data;
    const xcb_window_t win = xcb_generate_id(other);
    xcb_create_window(other, XCB_COPY_FROM_PARENT, win, screen->root, 0, 0, 100, 100, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      screen->root_visual, 0, nullptr);
    const QByteArray title = QStringLiteral("Rechner \u00e4").toUtf8();
    xcb_change_property(other, XCB_PROP_MODE_REPLACE, win, atom(other, "_NET_WM_NAME"), atom(other, "UTF8_STRING"), 8,
                        uint32_t(title.size()), title.constData());
    xcb_change_property(other, XCB_PROP_MODE_REPLACE, screen->root, atom(other, "_NET_CLIENT_LIST"), XCB_ATOM_WINDOW,
                        32, 1, &win);
    // Act as the window manager: receive requests sent to the root window.
    const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT;
    xcb_change_window_attributes(other, screen->root, XCB_CW_EVENT_MASK, &mask);
    xcb_flush(other);

    EXPECT_TRUE(mirla::x11::windowExists(finder, QStringLiteral("Rechner \u00e4")));
    EXPECT_FALSE(mirla::x11::windowExists(finder, QStringLiteral("Rechner")));
    EXPECT_FALSE(mirla::x11::closeWindow(finder, QStringLiteral("Nichts")));
    EXPECT_TRUE(mirla::x11::closeWindow(finder, QStringLiteral("Rechner \u00e4")));

    const xcb_atom_t closeAtom = atom(other, "_NET_CLOSE_WINDOW");
    bool closeSeen = false;
    for (int i = 0; i < 200 && !closeSeen; ++i) {
        while (xcb_generic_event_t* ev = xcb_poll_for_event(other)) {
            if ((ev->response_type & 0x7f) == XCB_CLIENT_MESSAGE) {
                auto* cm = reinterpret_cast<xcb_client_message_event_t*>(ev);
                closeSeen = closeSeen || (cm->type == closeAtom && cm->window == win);
            }
            std::free(ev);
        }
        if (!closeSeen)
            ::usleep(10000);
    }
    EXPECT_TRUE(closeSeen);
    xcb_disconnect(other);
}

} // namespace
