/*
 * Reads one selection at a time as a small state machine driven from the event loop. start() makes
 * an input-only requestor window on the reader's own xcb connection, and convert() asks the owner
 * to write the selection into a property on it. onReadable() drains the queued events into
 * handle(): a SelectionNotify is read whole by readAnswer(), or, when the answer is INCR, the
 * reader switches to Incremental and readChunk() takes one piece per PropertyNotify. finish() and
 * fail() both call cancel() before any callback runs, so a callback may start the next request.
 * connected() opens the connection lazily and opens it again after an error.
 */
#include "x11selectionreader.h"

#include "common/log.h"

#include <QSocketNotifier>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <memory>

namespace mirla {
namespace {

// xcb replies are allocated with malloc by the library and must be released with free; Reply does
// that when it goes out of scope.
struct FreeDeleter {
    void operator()(void* p) const { std::free(p); }
};
template <typename T> using Reply = std::unique_ptr<T, FreeDeleter>;

void log(const QString& text) { Log_Modul::WriteLog(QStringLiteral("debug.txt"), text); }

// Gives 0 when the server sends no reply; open() treats any 0 atom as failure.
std::uint32_t internAtom(xcb_connection_t* c, const char* name)
{
    const Reply<xcb_intern_atom_reply_t> r(
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, std::uint16_t(std::strlen(name)), name), nullptr));
    return r ? r->atom : 0;
}

// Words asked of GetProperty for at most `bytes` bytes and one more, so
// that a property larger than the bound shows as such.
std::uint32_t wordsFor(std::uint32_t bytes) { return bytes / 4 + 1; }

// The selection's bytes as text: STRING is Latin-1, every other text type
// read here UTF-8.
QString textOf(std::uint32_t type, const QByteArray& bytes)
{
    return type == XCB_ATOM_STRING ? QString::fromLatin1(bytes) : QString::fromUtf8(bytes);
}

} // namespace

X11SelectionReader::X11SelectionReader(QByteArray display, QObject* parent)
    : QObject(parent), display_(std::move(display))
{ }

X11SelectionReader::~X11SelectionReader() { close(); }

bool X11SelectionReader::open()
{
    int screen = 0;
    // A null name makes xcb use $DISPLAY; screen receives the default screen's number, which picks
    // the root below.
    c_ = xcb_connect(display_.isEmpty() ? nullptr : display_.constData(), &screen);
    if (!c_ || xcb_connection_has_error(c_)) {
        close();
        return false;
    }
    // Counts the screen number down to the default screen; a number past the list leaves root_ at
    // 0, and open() then fails.
    for (xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c_)); it.rem; xcb_screen_next(&it)) {
        if (screen-- == 0) {
            root_ = it.data->root;
            break;
        }
    }
    utf8_ = internAtom(c_, "UTF8_STRING");
    incr_ = internAtom(c_, "INCR");
    property_ = internAtom(c_, "MIRLA_SELECTION");
    clipboard_ = internAtom(c_, "CLIPBOARD");
    xdnd_ = internAtom(c_, "XdndSelection");
    if (root_ == 0 || utf8_ == 0 || incr_ == 0 || property_ == 0 || clipboard_ == 0 || xdnd_ == 0) {
        close();
        return false;
    }
    // The socket is watched, never read by waiting, so the owner's answer is taken whenever the
    // event loop sees it.
    notifier_ = new QSocketNotifier(xcb_get_file_descriptor(c_), QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &X11SelectionReader::onReadable);
    return true;
}

void X11SelectionReader::close()
{
    cancel();
    delete notifier_;
    notifier_ = nullptr;
    if (c_)
        xcb_disconnect(c_);
    c_ = nullptr;
    root_ = 0;
}

bool X11SelectionReader::connected()
{
    // A broken connection is closed here, so the next request opens a fresh one once the display
    // is back.
    if (c_ && xcb_connection_has_error(c_))
        close();
    return c_ || open();
}

bool X11SelectionReader::request(Selection which) { return start(which, 0); }

bool X11SelectionReader::requestData(Selection which, const QByteArray& format)
{
    // Cancelling first means an empty format or an unreachable display still forgets the previous
    // request, as request() does.
    cancel();
    if (format.isEmpty() || !connected())
        return false;
    const Reply<xcb_intern_atom_reply_t> r(
        xcb_intern_atom_reply(c_, xcb_intern_atom(c_, 0, std::uint16_t(format.size()), format.constData()), nullptr));
    return r && r->atom != 0 && start(which, r->atom);
}

// target 0: text.
bool X11SelectionReader::start(Selection which, std::uint32_t target)
{
    cancel();
    if (!connected())
        return false;
    selection_ = which == Selection::Clipboard ? clipboard_
        : which == Selection::Drop             ? xdnd_
                                               : std::uint32_t(XCB_ATOM_PRIMARY);
    window_ = xcb_generate_id(c_);
    // Values follow the mask's bit order: override-redirect 1 keeps the window manager away from
    // it, and PropertyChange events are what announce each INCR piece. The window is never mapped.
    const std::uint32_t values[] = {1, XCB_EVENT_MASK_PROPERTY_CHANGE};
    xcb_create_window(c_, XCB_COPY_FROM_PARENT, window_, root_, -10, -10, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                      XCB_COPY_FROM_PARENT, XCB_CW_OVERRIDE_REDIRECT | XCB_CW_EVENT_MASK, values);
    // Text always starts with UTF8_STRING; handle() may fall back to STRING once.
    text_ = target == 0;
    target_ = text_ ? utf8_ : target;
    convert();
    return true;
}

// Text comes as UTF-8 or Latin-1, a format's bytes with the format's type.
bool X11SelectionReader::accepted(std::uint32_t type) const
{
    // Example: a text request accepts an answer typed UTF8_STRING or STRING; a format request
    // accepts only the exact atom it asked for.
    return text_ ? type == utf8_ || type == XCB_ATOM_STRING : type == target_;
}

void X11SelectionReader::convert()
{
    step_ = Step::Converting;
    xcb_convert_selection(c_, window_, selection_, target_, property_, XCB_CURRENT_TIME);
    xcb_flush(c_);
    // A flush may read what the server sent meanwhile into the queue, where
    // the socket no longer tells of it.
    QMetaObject::invokeMethod(this, &X11SelectionReader::onReadable, Qt::QueuedConnection);
}

void X11SelectionReader::cancel()
{
    // On a broken connection nothing can be sent, but the request is forgotten all the same.
    if (window_ != 0 && c_ && !xcb_connection_has_error(c_)) {
        xcb_destroy_window(c_, window_);
        xcb_flush(c_);
    }
    window_ = 0;
    step_ = Step::Idle;
    collected_.clear();
}

void X11SelectionReader::onReadable()
{
    // Events read into the connection's queue while a reply was awaited do
    // not make the socket readable again: everything queued is taken here.
    while (c_) {
        // Polling never blocks; a null event means the queue is empty.
        xcb_generic_event_t* ev = xcb_poll_for_event(c_);
        if (!ev)
            break;
        handle(ev);
        std::free(ev);
    }
    if (c_ && xcb_connection_has_error(c_)) {
        // Whether a request was pending is taken before close(), because close() calls cancel(),
        // which resets step_ to Idle.
        const bool pending = step_ != Step::Idle;
        close();
        if (pending) {
            log(QStringLiteral("X selection: the display went away while the selection was read"));
            if (onUnreadable)
                onUnreadable();
        }
    }
}

void X11SelectionReader::handle(const void* xcbEvent)
{
    const auto* ev = static_cast<const xcb_generic_event_t*>(xcbEvent);
    // Masking off the high bit treats events another client sent with SendEvent, as owners send
    // SelectionNotify, like server events.
    switch (ev->response_type & 0x7f) {
    case XCB_SELECTION_NOTIFY: {
        const auto* e = static_cast<const xcb_selection_notify_event_t*>(xcbEvent);
        // Notices for an earlier requestor, another selection or a request no longer converting
        // are ignored.
        if (step_ != Step::Converting || e->requestor != window_ || e->selection != selection_)
            return;
        if (e->property == XCB_NONE) {
            // No owner, or no data of this kind: older programs offer text
            // as Latin-1 only.
            if (text_ && target_ == utf8_) {
                // Retried only once: target_ is STRING now, so a second refusal ends with empty
                // bytes. Example: None for UTF8_STRING, then None for STRING, gives onRead("").
                target_ = XCB_ATOM_STRING;
                convert();
            } else {
                finish(target_, {});
            }
            return;
        }
        readAnswer();
        return;
    }
    case XCB_PROPERTY_NOTIFY: {
        const auto* e = static_cast<const xcb_property_notify_event_t*>(xcbEvent);
        if (step_ == Step::Incremental && e->window == window_ && e->atom == property_ &&
            e->state == XCB_PROPERTY_NEW_VALUE)
            readChunk();
        return;
    }
    default:
        return; // errors of a destroyed requestor and everything else
    }
}

void X11SelectionReader::readAnswer()
{
    // wordsFor(kLimit) asks 16385 words, 65540 bytes: a 65537-byte value fails on its length, and
    // a 70000-byte one on bytes_after.
    const Reply<xcb_get_property_reply_t> r(xcb_get_property_reply(
        c_, xcb_get_property(c_, 0, window_, property_, XCB_GET_PROPERTY_TYPE_ANY, 0, wordsFor(kLimit)), nullptr));
    if (!r) {
        fail();
        return;
    }
    // The INCR property's value is only the owner's size estimate and is not read.
    if (r->type == incr_) {
        // Sent in pieces: deleting the property asks for the first.
        xcb_delete_property(c_, window_, property_);
        xcb_flush(c_);
        step_ = Step::Incremental;
        chunkType_ = 0;
        collected_.clear();
        return;
    }
    // Deleted whatever the checks below decide, which tells the owner its answer was taken.
    xcb_delete_property(c_, window_, property_);
    const int length = xcb_get_property_value_length(r.get());
    if (r->bytes_after > 0 || length < 0 || std::uint32_t(length) > kLimit || r->format != 8 || !accepted(r->type)) {
        fail();
        return;
    }
    finish(r->type, QByteArray(static_cast<const char*>(xcb_get_property_value(r.get())), length));
}

void X11SelectionReader::readChunk()
{
    // room shrinks as pieces come in: after 60000 bytes it is 5536, so 1385 words are asked.
    const std::uint32_t room = kLimit - std::uint32_t(collected_.size());
    const Reply<xcb_get_property_reply_t> r(xcb_get_property_reply(
        c_, xcb_get_property(c_, 1, window_, property_, XCB_GET_PROPERTY_TYPE_ANY, 0, wordsFor(room)), nullptr));
    if (!r) {
        fail();
        return;
    }
    const int length = xcb_get_property_value_length(r.get());
    if (length == 0) {
        // The empty piece ends the text.
        finish(chunkType_, collected_);
        return;
    }
    // Every piece must have the type of the first one, and all of them together stay within
    // kLimit.
    if (r->bytes_after > 0 || length < 0 || std::uint32_t(length) > room || r->format != 8 || !accepted(r->type) ||
        (chunkType_ != 0 && r->type != chunkType_)) {
        fail();
        return;
    }
    chunkType_ = r->type;
    collected_.append(static_cast<const char*>(xcb_get_property_value(r.get())), length);
}

void X11SelectionReader::finish(std::uint32_t type, const QByteArray& bytes)
{
    const bool text = text_;
    // The answer outlives the request it ends.
    const QByteArray answer = bytes;
    // bytes may be collected_ itself, which cancel() clears; answer keeps its own copy.
    cancel();
    if (text && onRead)
        onRead(textOf(type, answer));
    else if (!text && onData)
        onData(answer);
}

void X11SelectionReader::fail()
{
    // Each failure reaches onUnreadable after the request is forgotten.
    log(QStringLiteral("X selection: the owner's answer is too large or not of the kind asked for"));
    cancel();
    if (onUnreadable)
        onUnreadable();
}

} // namespace mirla
