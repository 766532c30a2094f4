/*
 * Carries out the phonebook window's drag, clipboard and transfer actions on an EntryListView and
 * a clsPhonebook. The marked rows give keys and identities, and TransferEntries and PrefixEntries
 * hand both to the book so it acts only on entries that still match. DragData carries the dialable
 * number and a marker, and renders its plain text through a callback only when asked. The book
 * writes run under writenotice::CallerTells; afterwards the user is told about rows that are gone
 * and entries that were refused, with up to ten names listed.
 */
#include "entrytransfer.h"

#include "entrylist.h"
#include "environment.h"
#include "expimp.h"
#include "phonebook.h"

#include "common/auxiliary.h"
#include "common/language.h"
#include "common/numbers.h"
#include "common/prompt.h"
#include "common/services.h"
#include "common/writenotice.h"

#include <QDir>

namespace EntryTransfer {
namespace {

QString lang(int id) { return modLanguage::GetLangString(id); }

// The entries a book refused, by name (the names a box can show; the count
// says how many there are), under text, with the book's file and why.
QString refusedList(int text, int textForOne, const QStringList& names)
{
    constexpr int kNamesShown = 10;
    const QString crlf = QStringLiteral("\r\n");
    QString out = QString::number(names.size()) + QStringLiteral(" ") +
        modLanguage::GetLangStringFor(names.size(), text, textForOne);
    for (const QString& name : names.mid(0, kNamesShown))
        out += crlf + name;
    if (names.size() > kNamesShown)
        out += crlf + QStringLiteral("…");
    return out;
}

// Entries that did not reach the target book stay where they were; the user
// learns which, and why: a book whose table did not open at start (text 600),
// or one that refused the writes (text 1303).
void tellNotArrived(QObject* owner, const clsPhonebook& target, const QStringList& names)
{
    constexpr int kNotArrived = 1421;
    constexpr int kOneNotArrived = 1425;
    constexpr int kCannotOpen = 600;
    const QString crlf = QStringLiteral("\r\n");
    // A handle of 0 means the table never opened, so text 600 and the native path are shown;
    // otherwise the write notice for the table path is shown.
    const QString why = target.lDBClassID == 0 ? lang(kCannotOpen) + crlf + QDir::toNativeSeparators(target.TablePath())
                                               : mirla::writenotice::Text(target.TablePath());
    mirla::prompt().message(refusedList(kNotArrived, kOneNotArrived, names) + crlf + crlf + target.Name() + crlf + why,
                            mirla::PromptButtons::Ok, mirla::PromptIcon::Critical, {}, owner);
}

} // namespace

QString MarkerMimeType() { return QStringLiteral("application/x-lumafonphb"); }

QByteArray MarkerData() { return modClipboard::Encode(QStringLiteral("DRAG")); }

// The data is compared with a freshly encoded marker, so a drop can recognise a drag from this
// window.
bool IsMarker(const QByteArray& data) { return data == MarkerData(); }

// The list's indices run from 1 to count; null items are skipped.
QList<double> MarkedKeys(EntryListView& list)
{
    QList<double> keys;
    for (int i = 1; i <= list.count(); ++i)
        if (EntryListItem* item = list.item(i); item && item->marked())
            keys << item->tag();
    return keys;
}

// Same walk and test as MarkedKeys, so the i-th identity belongs to the i-th key.
QList<QByteArray> MarkedEntries(EntryListView& list)
{
    QList<QByteArray> entries;
    for (int i = 1; i <= list.count(); ++i)
        if (EntryListItem* item = list.item(i); item && item->marked())
            entries << item->entry();
    return entries;
}

QString DragText(EntryListView& list, clsPhonebook& book)
{
    QString text;
    const qsizetype marked = MarkedKeys(list).size();
    const QString crlf = QStringLiteral("\r\n");
    const QChar tab(u'\t');
    // When there is a current row and exactly one row is marked, an address block is built from
    // the current row, which need not be the marked one; it is empty if that entry is gone.
    if (list.selectedIndex() != 0 && marked == 1) {
        if (EntryListItem* current = list.item(list.selectedIndex()))
            if (auto e = book.EntryOfRow(clsPhonebook::RowOf(*current)))
                text = e->Name() + crlf + e->Adresse() + crlf + e->PLZ() + QStringLiteral(" ") + e->Ort() + crlf;
        return text;
    }
    for (int i = 1; i <= list.count(); ++i) {
        EntryListItem* item = list.item(i);
        if (!item || !item->marked())
            continue;
        auto e = book.EntryOfRow(clsPhonebook::RowOf(*item));
        if (!e)
            continue;
        // Otherwise, one tab-separated line per marked row whose entry still exists; PLZ and Ort
        // share one column, joined by a blank.
        text += ExpImp::OneLine(e->Name()) + tab + ExpImp::OneLine(e->Adresse()) + tab + ExpImp::OneLine(e->PLZ()) +
            QStringLiteral(" ") + ExpImp::OneLine(e->Ort()) + tab + ExpImp::OneLine(e->Number()) + tab +
            ExpImp::OneLine(e->Number2()) + tab + ExpImp::OneLine(e->Number3()) + tab +
            ExpImp::OneLine(e->Description()) + crlf;
    }
    return text;
}

DragData::DragData(const QString& dialableNumber, std::function<QString()> render) : render_(std::move(render))
{
    // Only the number and the marker are stored; text/plain is built in retrieveData each time it
    // is asked for.
    setData(modClipboard::MimeType(), modClipboard::Encode(dialableNumber));
    setData(MarkerMimeType(), MarkerData());
}

QStringList DragData::formats() const
{
    return {modClipboard::MimeType(), QStringLiteral("text/plain"), MarkerMimeType()};
}

bool DragData::hasFormat(const QString& mimeType) const { return formats().contains(mimeType); }

QVariant DragData::retrieveData(const QString& mimeType, QMetaType type) const
{
    if (mimeType == QLatin1String("text/plain")) {
        const QString text = render_ ? render_() : QString();
        // A request for bytes gets the text as UTF-8.
        if (type.id() == QMetaType::QByteArray)
            return text.toUtf8();
        return text;
    }
    return QMimeData::retrieveData(mimeType, type);
}

QList<double> TransferEntries(QObject* owner, const std::shared_ptr<clsPhonebook>& source,
                              const std::shared_ptr<clsPhonebook>& target, const QList<double>& keys, Transfer how,
                              QList<double>* refusedKeys, const QList<QByteArray>* entries, QList<double>* goneKeys)
{
    QList<double> written;
    if (!source || !target)
        return written;
    QString caption = lang(3710);
    caption.remove(QChar(u'&'));
    // The progress box is opened before the copy and closed before any message below.
    winaux::ProgressBoxInit(owner, &Phonebook::ProgressCancel(), caption + QStringLiteral(" ") + lang(3736), lang(50),
                            161);
    std::int32_t flags = 0;
    QList<clsPhonebook::Refusal> refused;
    QList<double> gone;
    {
        // Logged only: the box below names what did not arrive.
        const mirla::writenotice::CallerTells tells;
        source->CopyToBook(target, keys, flags, &written, &refused, entries, &gone);
    }
    // The target is marked changed even when nothing was written.
    target->Changed(1);
    // Only what reached the target leaves the source: a copy stopped by
    // Cancel keeps the rest where it was.
    if (how != Transfer::Copy && !written.isEmpty()) {
        // Move passes 1 to Delete; any other kind that is not Copy passes 0.
        source->Delete(written, how == Transfer::Move ? 1 : 0);
        source->Changed(1);
    }
    winaux::ProgressBoxExit();
    if (!gone.isEmpty()) {
        clsPhonebook::TellRowsGone(owner);
        if (goneKeys)
            *goneKeys = gone;
    }
    if (!refused.isEmpty()) {
        QStringList names;
        for (const auto& r : std::as_const(refused)) {
            names << r.name;
            // refusedKeys is appended to and never cleared, while goneKeys is replaced.
            if (refusedKeys)
                refusedKeys->append(r.key);
        }
        tellNotArrived(owner, *target, names);
    }
    return written;
}

bool PrefixEntries(QObject* owner, clsPhonebook& book, const QList<double>& keys, bool add,
                   const QList<QByteArray>* entries)
{
    // add picks the texts of the prompt, which is filled with "0" at the start.
    const auto digits =
        mirla::prompt().input(lang(add ? 3905 : 3906), lang(add ? 3791 : 3792), QStringLiteral("0"), owner);
    // Only a cancelled or empty input returns false; a Präfix that throws still reports a count of
    // 0 and returns true.
    if (!digits || digits->isEmpty())
        return false;
    int count = 0;
    int gone = 0;
    QStringList refused;
    {
        // Logged only: the count below names what the book refused.
        const mirla::writenotice::CallerTells tells;
        try {
            count = book.Präfix(*digits, keys, add ? 1 : 0, &refused, entries, &gone);
        } catch (...) { }
    }
    if (gone > 0)
        clsPhonebook::TellRowsGone(owner);
    const QString crlf = QStringLiteral("\r\n");
    QString text = QString::number(count) + QStringLiteral(" ") + modLanguage::GetLangStringFor(count, 3907, 3911);
    if (!refused.isEmpty())
        text += crlf + refusedList(3908, 3912, refused) + crlf + crlf + mirla::writenotice::Text(book.TablePath());
    mirla::prompt().message(text, mirla::PromptButtons::Ok,
                            refused.isEmpty() ? mirla::PromptIcon::None : mirla::PromptIcon::Critical, {}, owner);
    return true;
}

bool DialCurrent(QObject* owner, EntryListView& list, clsPhonebook* book)
{
    EntryListItem* current = list.selectedIndex() != 0 ? list.item(list.selectedIndex()) : nullptr;
    if (!current) {
        mirla::prompt().message(lang(3904), mirla::PromptButtons::Ok, mirla::PromptIcon::Information, {}, owner);
        // With no current row, text 3904 is shown and the result is still true.
        return true;
    }
    if (!book)
        return true;
    std::unique_ptr<clsEintrag> e;
    try {
        e = book->EntryOfRow(clsPhonebook::RowOf(*current));
    } catch (...) { }
    if (!e) {
        clsPhonebook::TellRowsGone(owner);
        // false only when the row's entry can no longer be found.
        return false;
    }
    try {
        if (auto* calls = mirla::Services().callHandling)
            calls->dial(e->NumberDialable());
    } catch (...) { }
    return true;
}

void TranslateMarked(EntryListView& list)
{
    // Sub-item 1 holds the number; each lookup's result is thrown away here.
    for (int i = 1; i <= list.count(); ++i)
        if (EntryListItem* item = list.item(i); item && item->marked())
            Num_module::LookupNumber(item->subItem(1), true);
}

} // namespace EntryTransfer
