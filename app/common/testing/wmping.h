// Whether a program's windows answer: the window manager's ping
// (_NET_WM_PING) sent to one of its windows, and the program's reply. A Qt
// program answers it from the thread that runs its windows, so the reply
// shows that thread takes its events. Needs libxcb.
// Thread: the test's thread.
#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QString>

#include <xcb/xcb.h>

#include <poll.h>

#include <cstdlib>
#include <cstring>

namespace mirla::testing {

// Milliseconds from the ping to the reply of the program owning the X window
// `id` (decimal, as xdotool tells it) on `display`; -1 when no reply came
// within waitMs or the display could not be reached.
inline qint64 WmPingMs(const QByteArray& display, const QString& id, int waitMs = 1000)
{
    bool isNumber = false;
    const xcb_window_t window = id.toUInt(&isNumber);
    if (!isNumber)
        return -1;
    xcb_connection_t* c = xcb_connect(display.constData(), nullptr);
    if (!c || xcb_connection_has_error(c)) {
        if (c)
            xcb_disconnect(c);
        return -1;
    }
    auto atom = [c](const char* name) {
        xcb_intern_atom_reply_t* r =
            xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr);
        const xcb_atom_t a = r ? r->atom : xcb_atom_t(XCB_ATOM_NONE);
        std::free(r);
        return a;
    };
    const xcb_atom_t protocols = atom("WM_PROTOCOLS");
    const xcb_atom_t ping = atom("_NET_WM_PING");
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    // The reply goes to the root window, to those that watch it (Qt) or its
    // children (the protocol's word).
    const uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(c, root, XCB_CW_EVENT_MASK, &mask);
    // A stamp of this ping alone, so that no earlier reply counts.
    static uint32_t stamp = 1;
    const uint32_t mine = ++stamp;
    xcb_client_message_event_t e{};
    e.response_type = XCB_CLIENT_MESSAGE;
    e.format = 32;
    e.window = window;
    e.type = protocols;
    e.data.data32[0] = ping;
    e.data.data32[1] = mine;
    e.data.data32[2] = window;
    QElapsedTimer t;
    t.start();
    xcb_send_event(c, 0, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&e));
    xcb_flush(c);
    qint64 answered = -1;
    while (answered < 0 && t.elapsed() < waitMs && !xcb_connection_has_error(c)) {
        xcb_generic_event_t* ev = xcb_poll_for_event(c);
        if (!ev) {
            pollfd p{xcb_get_file_descriptor(c), POLLIN, 0};
            ::poll(&p, 1, static_cast<int>(qMax<qint64>(1, waitMs - t.elapsed())));
            continue;
        }
        if ((ev->response_type & 0x7f) == XCB_CLIENT_MESSAGE) {
            const auto* m = reinterpret_cast<const xcb_client_message_event_t*>(ev);
            if (m->type == protocols && m->data.data32[0] == ping && m->data.data32[1] == mine &&
                m->data.data32[2] == window)
                answered = t.elapsed();
        }
        std::free(ev);
    }
    xcb_disconnect(c);
    return answered;
}

} // namespace mirla::testing
