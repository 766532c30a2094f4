// Reads an X selection (PRIMARY, CLIPBOARD, or a drop's XdndSelection)
// without ever waiting for its owner.
//
// The owner is another program of the user's, which may hang, answer late,
// answer with anything or go away; a read through the application's
// clipboard waits for it on the user-interface thread. This reader has an X
// connection of its own, watched from the event loop: a request sends the
// conversion and returns, the owner's answer is taken when it arrives. Each
// request has a requestor window of its own, destroyed when the request is
// answered or forgotten, so an answer that comes after that never reaches
// the reader (the owner's write to the window fails). Only the replies of
// the X server itself are waited for, as every X client does.
//
// Thread: user-interface thread.
#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

#include <cstdint>
#include <functional>

class QSocketNotifier;
struct xcb_connection_t;

namespace mirla {

class X11SelectionReader : public QObject {
public:
    // The selected text (PRIMARY), the clipboard (CLIPBOARD), or the data of
    // a drop in progress from another program (XdndSelection).
    enum class Selection { Primary, Clipboard, Drop };

    // The most bytes read; a selection that holds more is unreadable (a
    // telephone number is a few dozen characters, the program's text boxes
    // keep a few hundred, and a larger text is neither searched for a
    // number nor cut short).
    static constexpr std::uint32_t kLimit = 64 * 1024;

    // The connection to display (empty: $DISPLAY) is opened at the first
    // request and again after the display went away.
    explicit X11SelectionReader(QByteArray display = {}, QObject* parent = nullptr);
    ~X11SelectionReader() override;

    // Asks the selection's owner for its text as UTF-8, or as Latin-1 where
    // it refuses UTF-8; forgets a request still pending first. False when
    // the display cannot be reached (nothing is reported then).
    bool request(Selection which = Selection::Primary);
    // The same for the bytes of one format (a MIME type, whose X target has
    // the same name), answered through onData.
    bool requestData(Selection which, const QByteArray& format);
    // Forgets the pending request; nothing of it is reported.
    void cancel();

    // How a request is answered, called from the event loop, the request
    // being over: the selected text ("" when there is no selection or its
    // owner offers no text), or for requestData the format's bytes (empty
    // when it is not offered); or unreadable: more than kLimit bytes, data
    // that is not 8-bit items of the asked kind, or the display went away.
    std::function<void(const QString& text)> onRead;
    std::function<void(const QByteArray& bytes)> onData;
    std::function<void()> onUnreadable;

private:
    enum class Step { Idle, Converting, Incremental };
    bool open();
    void close();
    bool connected();
    bool start(Selection which, std::uint32_t target);
    bool accepted(std::uint32_t type) const;
    void convert();
    void onReadable();
    void handle(const void* xcbEvent);
    void readAnswer();
    void readChunk();
    void finish(std::uint32_t type, const QByteArray& bytes);
    void fail();

    QByteArray display_;
    xcb_connection_t* c_ = nullptr;
    QSocketNotifier* notifier_ = nullptr;
    std::uint32_t root_ = 0;
    std::uint32_t utf8_ = 0;
    std::uint32_t incr_ = 0;
    std::uint32_t property_ = 0;
    std::uint32_t clipboard_ = 0;
    std::uint32_t xdnd_ = 0;
    std::uint32_t selection_ = 0; // the pending request's selection
    bool text_ = true;            // the pending request asks for text
    std::uint32_t window_ = 0;    // the pending request's requestor; 0: none
    std::uint32_t target_ = 0;
    std::uint32_t chunkType_ = 0;
    Step step_ = Step::Idle;
    QByteArray collected_;
};

} // namespace mirla
