// Moving entries between books and out of the program, as the phonebook
// window's drag, drop, cut, copy and paste, prefix, dial, hang-up and owner
// lookup commands do it. The window keeps the transfer state and the widgets;
// what runs on books and lists lives here, so it can be driven without a
// display.
//
// Drag formats: the number format of modClipboard (the current entry's
// dialable number), plain text (rendered only when a drop target asks for it)
// and the phonebook marker (kMarkerMimeType, the text "DRAG" as UTF-16LE,
// which only the book tree of the same window accepts).
//
// Thread: user-interface thread.
#pragma once

#include <QByteArray>
#include <QList>
#include <QMimeData>
#include <QString>

#include <functional>
#include <memory>

class clsPhonebook;
class EntryListView;
class QObject;

namespace EntryTransfer {

// The phonebook marker format, named like the number format.
QString MarkerMimeType();
// "DRAG" as UTF-16LE code units, without terminator.
QByteArray MarkerData();
// True when data is exactly the marker.
bool IsMarker(const QByteArray& data);

// The keys of the marked items, in list order.
QList<double> MarkedKeys(EntryListView& list);
// What the marked items were read as (EntryListItem::entry), in the same
// order: the check of each key's entry when it is acted on.
QList<QByteArray> MarkedEntries(EntryListView& list);

// The plain text of a drag: with a current item and exactly one mark, the
// current entry's address block (name, street, postcode and city, each line
// ended by CR LF); otherwise one line per marked entry (name, street,
// postcode and city, the three numbers as stored, description; TAB between
// them, a line break inside a value written as "|"). Items whose entry the
// book lacks, or whose key holds another entry now, give nothing.
QString DragText(EntryListView& list, clsPhonebook& book);

// The data of a drag from the list, in the order the formats are offered.
// Plain text is announced without data and rendered by render on request.
class DragData final : public QMimeData {
public:
    DragData(const QString& dialableNumber, std::function<QString()> render);
    QStringList formats() const override;
    bool hasFormat(const QString& mimeType) const override;

protected:
    QVariant retrieveData(const QString& mimeType, QMetaType type) const override;

private:
    std::function<QString()> render_;
};

enum class Transfer {
    Copy,     // drop without Shift, paste after Copy: the source is kept
    Move,     // drop with Shift: the copied entries leave the source unasked
    CutPaste, // paste after Cut: the user is asked before they leave it
};

// Copies the keys' entries from source into target under the progress box
// (Cancel stops the copy), marks the books changed and, for a move, deletes
// from source only the entries that reached the target. Returns those keys.
// Entries the target refused (a book whose table did not open, a full disk)
// are named in a box with the book and why; they stay in source, and their
// keys go to refusedKeys when given.
QList<double> TransferEntries(QObject* owner, const std::shared_ptr<clsPhonebook>& source,
                              const std::shared_ptr<clsPhonebook>& target, const QList<double>& keys, Transfer how,
                              QList<double>* refusedKeys = nullptr, const QList<QByteArray>* entries = nullptr,
                              QList<double>* goneKeys = nullptr);

// Asks for prefix digits (default "0"), puts them before (add) or takes them
// off the first number of the keys' entries and shows the count with text
// 3907; entries the book refused to change follow with their count, text
// 3908, their names and the book's file. False when the user gave no digits
// (nothing changed or shown).
bool PrefixEntries(QObject* owner, clsPhonebook& book, const QList<double>& keys, bool add,
                   const QList<QByteArray>* entries = nullptr);

// Dials the current item's dialable number; text 3904 without a current
// item. Without a book (none shown) nothing is dialled.
// False when the item's key holds another entry now (nothing dialled, the
// user told): the list no longer shows the book.
bool DialCurrent(QObject* owner, EntryListView& list, clsPhonebook* book);

// With entries given (what the rows were read as), TransferEntries and
// PrefixEntries act only on the keys whose entries still hold that; the
// others are left, told (clsPhonebook::TellRowsGone) and, for a transfer,
// go to goneKeys.

// Hands the number column of every marked item to the owner lookup, forced.
void TranslateMarked(EntryListView& list);

} // namespace EntryTransfer
