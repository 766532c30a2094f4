/*
 * Finds and closes other programs' windows by title through the window manager's client list, on
 * the X connection of Qt's X11 application; without one, as on another platform, both entry points
 * give false. find() walks each screen root's _NET_CLIENT_LIST and compares each window's title
 * exactly, and closeWindow() asks the window manager to close the first match.
 */
#include "widgets/x11windows.h"

#include "common/uithread.h"

#include <QGuiApplication>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <optional>
#include <vector>

namespace mirla::x11 {
namespace {

xcb_connection_t* connection()
{
    // nativeInterface gives null when the application does not run on X11.
    auto* app = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return app ? app->connection() : nullptr;
}

// XCB_ATOM_NONE when the server sends no reply.
xcb_atom_t atom(xcb_connection_t* c, const char* name)
{
    xcb_intern_atom_reply_t* r =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(std::strlen(name)), name), nullptr);
    if (!r)
        return XCB_ATOM_NONE;
    const xcb_atom_t a = r->atom;
    std::free(r);
    return a;
}

std::vector<uint8_t> property(xcb_connection_t* c, xcb_window_t w, xcb_atom_t prop, xcb_atom_t type)
{
    std::vector<uint8_t> out;
    // Reads up to 1<<20 words; a property of another type than asked comes back with no value, so
    // the vector is empty.
    xcb_get_property_reply_t* r = xcb_get_property_reply(c, xcb_get_property(c, 0, w, prop, type, 0, 1 << 20), nullptr);
    if (!r)
        return out;
    const int len = xcb_get_property_value_length(r);
    const auto* data = static_cast<const uint8_t*>(xcb_get_property_value(r));
    if (len > 0 && data)
        out.assign(data, data + len);
    std::free(r);
    return out;
}

std::optional<xcb_window_t> find(xcb_connection_t* c, const QString& title)
{
    const xcb_setup_t* setup = xcb_get_setup(c);
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(setup);
    const xcb_atom_t clientList = atom(c, "_NET_CLIENT_LIST");
    const xcb_atom_t netName = atom(c, "_NET_WM_NAME");
    const xcb_atom_t utf8 = atom(c, "UTF8_STRING");
    for (; it.rem; xcb_screen_next(&it)) {
        const std::vector<uint8_t> raw = property(c, it.data->root, clientList, XCB_ATOM_WINDOW);
        // The list holds 32-bit window ids; a trailing partial id is skipped.
        for (size_t i = 0; i + sizeof(xcb_window_t) <= raw.size(); i += sizeof(xcb_window_t)) {
            xcb_window_t w;
            std::memcpy(&w, raw.data() + i, sizeof w);
            std::vector<uint8_t> name = property(c, w, netName, utf8);
            QString text = QString::fromUtf8(reinterpret_cast<const char*>(name.data()), qsizetype(name.size()));
            // An absent or empty _NET_WM_NAME falls back to the older WM_NAME, read as Latin-1.
            if (name.empty()) {
                name = property(c, w, XCB_ATOM_WM_NAME, XCB_ATOM_STRING);
                text = QString::fromLatin1(reinterpret_cast<const char*>(name.data()), qsizetype(name.size()));
            }
            if (text == title)
                return w;
        }
    }
    return std::nullopt;
}

} // namespace

bool windowExists(const QString& title) { return windowExists(connection(), title); }
bool closeWindow(const QString& title) { return closeWindow(connection(), title); }

bool windowExists(xcb_connection_t* c, const QString& title) { return c && find(c, title).has_value(); }

bool closeWindow(xcb_connection_t* c, const QString& title)
{
    if (!c)
        return false;
    const auto w = find(c, title);
    if (!w)
        return false;
    const xcb_setup_t* setup = xcb_get_setup(c);
    // Only the first screen's root receives the request.
    const xcb_window_t root = xcb_setup_roots_iterator(setup).data->root;
    xcb_client_message_event_t ev{};
    ev.response_type = XCB_CLIENT_MESSAGE;
    ev.format = 32;
    ev.window = *w;
    ev.type = atom(c, "_NET_CLOSE_WINDOW");
    ev.data.data32[0] = XCB_CURRENT_TIME;
    ev.data.data32[1] = 2; // request from a pager-like tool: a user's request
    // The search above may have waited for a display that stopped: a
    // question the engine gave up meanwhile closes nothing.
    if (!mirla::ui::MayAct())
        return false;
    // The window manager acts on client messages sent to the root with these substructure masks;
    // the window itself is not touched.
    xcb_send_event(c, 0, root, XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                   reinterpret_cast<const char*>(&ev));
    xcb_flush(c);
    return true;
}

} // namespace mirla::x11
