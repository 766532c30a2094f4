// Pasting and dropping text without waiting for another program.
//
// The clipboard, the selection and a drop from another program belong to
// that program, which may hang; on X11 Qt's own reads wait for its answer on
// the user-interface thread, some seconds per step, while no call, timer or
// DDE conversation moves. Here every such read on X11 goes through an
// X11SelectionReader: the request is sent, the answer is used when it
// arrives within kClipboardWait, and a later one is forgotten. Elsewhere
// (Wayland, offscreen) Qt's own reads serve: they do not wait there.
//
// Thread: user-interface thread.
#pragma once

#include <QClipboard>
#include <QString>
#include <QStringList>

#include <functional>

class QDropEvent;
class QMimeData;
class QObject;
class QWidget;

namespace mirla {

// How long a read waits for the owner's answer, in ms.
constexpr int kClipboardWait = 3000;

// Reads the text of the clipboard (Clipboard) or of the selection
// (Selection) and hands it to done, unless context is gone by then, the
// owner gives no answer within kClipboardWait or answers with what is not
// text within X11SelectionReader::kLimit (both noted in "debug.txt"), or
// context changed while the owner answered (also noted): a text box's text
// (edited, or written by the program, see MarkWritten), an item view's rows.
// Where Qt's read does not wait, done runs before this returns.
void ReadClipboardText(QClipboard::Mode mode, QObject* context, std::function<void(const QString&)> done);

// Reads the data of a drop in the first of formats (MIME types,
// "text/plain" for text) the drop offers and hands it to done, as above.
// done gets the drop's own data where it is at hand (a drag of this
// program), else data that holds that one format. False, and done never
// runs, when the drop offers none of the formats or the display cannot be
// reached.
bool ReadDrop(const QDropEvent& drop, const QStringList& formats, QObject* context,
              std::function<void(const QMimeData&)> done);

// On X11, routes every paste and drop of text into the program's text boxes
// (line edits, editable combo boxes, plain and rich text edits) through the
// reads above: the paste keys (Ctrl+V, Shift+Insert), the middle button, the
// boxes' own context menu and drops from other programs. Elsewhere nothing
// is installed. Needs the application object.
void InstallPasteGuard();

// A box that takes its drops itself (through an event filter of its own,
// which reads them with ReadDrop) is left its drops.
void TakesItsOwnDrops(QWidget* box);

// The program wrote box's text, maybe the very text it held (a call's
// number): a paste or drop still on its way into it is not used.
void MarkWritten(QWidget* box);

} // namespace mirla
