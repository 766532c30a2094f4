// Moving entries out of and between the books of the phonebook window:
// dragging from the list, dropping on the tree, cut, copy and paste, prefix
// digits, dialling, hanging up, the owner lookup and the import and export
// wizard. The work on books and lists is EntryTransfer's; this file holds
// the window's side of it.
#include "frmphoneexchange.h"

#include "entrytransfer.h"
#include "frmexp_imp.h"
#include "frmphone.h"
#include "phonebooks.h"

#include "common/language.h"
#include "common/prompt.h"
#include "common/services.h"

#include <QClipboard>
#include <QDrag>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QGuiApplication>
#include <QPalette>

namespace mirla::phonebook {
namespace exchange {

std::function<Qt::DropAction(QDrag*)>& DragRunner()
{
    // Move is allowed too, so that a drop with Shift reaches the tree as a
    // move; copy is what a drop without a key does.
    static std::function<Qt::DropAction(QDrag*)> run = [](QDrag* drag) {
        return drag->exec(Qt::CopyAction | Qt::MoveAction, Qt::CopyAction);
    };
    return run;
}

std::function<QObject*(const QDropEvent*)>& DropSource()
{
    static std::function<QObject*(const QDropEvent*)> source = [](const QDropEvent* e) { return e->source(); };
    return source;
}

} // namespace exchange

namespace {

// The book that Cut or Copy remembered its keys from: held weakly, so a book
// removed from the list in the meantime makes Paste do nothing instead of
// taking entries from whichever book now has its index.
std::weak_ptr<clsPhonebook> gCopyBook;

// The tree's drop highlight: the node's key as a property of the tree, and
// the node drawn as highlighted.
const char* kDropHighlight = "DropHighlight";

QString lang(int id) { return modLanguage::GetLangString(id); }

QTreeWidgetItem* highlighted(QTreeWidget* tree)
{
    const QString key = tree->property(kDropHighlight).toString();
    if (key.isEmpty())
        return nullptr;
    for (QTreeWidgetItemIterator it(tree); *it; ++it)
        if ((*it)->data(0, Qt::UserRole).toString() == key)
            return *it;
    return nullptr;
}

void setHighlight(QTreeWidget* tree, QTreeWidgetItem* node)
{
    if (QTreeWidgetItem* old = highlighted(tree); old && old != node) {
        old->setData(0, Qt::BackgroundRole, QVariant());
        old->setData(0, Qt::ForegroundRole, QVariant());
    }
    tree->setProperty(kDropHighlight, node ? node->data(0, Qt::UserRole).toString() : QString());
    if (node) {
        node->setBackground(0, tree->palette().brush(QPalette::Highlight));
        node->setForeground(0, tree->palette().brush(QPalette::HighlightedText));
    }
}

bool inList(const std::shared_ptr<clsPhonebook>& book)
{
    if (!book || !Phonebook::Phonebooks)
        return false;
    for (const auto& b : *Phonebook::Phonebooks)
        if (b == book)
            return true;
    return false;
}

} // namespace

void frmPhone::lvListView_OLEStartDrag()
{
    const int current = lvListView_->selectedIndex();
    if (current == 0)
        return;
    auto book = currentBook();
    PhoneListItem* item = lvListView_->row(current);
    auto entry = book && item ? book->EntryOfRow(clsPhonebook::RowOf(*item)) : nullptr;
    if (!entry) {
        // The key holds another entry now, or none: nothing is dragged.
        if (book && item)
            rowsGone();
        return;
    }
    QPointer<frmPhone> self(this);
    auto* data = new EntryTransfer::DragData(entry->NumberDialable(), [self] {
        return self ? self->lvListView_OLESetData(QStringLiteral("text/plain")).toString() : QString();
    });
    auto* drag = new QDrag(lvListView_);
    drag->setMimeData(data);
    exchange::DragRunner()(drag);
    drag->deleteLater();
}

QVariant frmPhone::lvListView_OLESetData(const QString& mimeType)
{
    if (mimeType != QLatin1String("text/plain"))
        return {};
    auto book = currentBook();
    if (!book)
        return QString();
    const bool wasBusy = busy();
    if (!wasBusy)
        setHourglass(true);
    QString text;
    try {
        text = EntryTransfer::DragText(*lvListView_, *book);
    } catch (...) { }
    if (!wasBusy)
        setHourglass(false);
    return text;
}

namespace {

// The marker counts only on a drag that started in this window's own list.
bool carriesMarker(const QDropEvent* e, const QObject* ownList)
{
    return e->mimeData() && e->mimeData()->hasFormat(EntryTransfer::MarkerMimeType()) &&
        exchange::DropSource()(e) == ownList;
}

} // namespace

void frmPhone::tvTreeView_OLEDragOver(QDragMoveEvent* e)
{
    if (!carriesMarker(e, lvListView_)) {
        e->setDropAction(Qt::IgnoreAction);
        e->ignore();
        return;
    }
    QTreeWidgetItem* node = tvTreeView_->itemAt(e->position().toPoint());
    if (node && !node->parent()) {
        setHighlight(tvTreeView_, nullptr);
        e->setDropAction(Qt::IgnoreAction);
        e->ignore();
        return;
    }
    setHighlight(tvTreeView_, node);
    e->setDropAction((e->modifiers() & Qt::ShiftModifier) ? Qt::MoveAction : Qt::CopyAction);
    e->accept();
}

void frmPhone::tvTreeView_OLEDragLeave() { setHighlight(tvTreeView_, nullptr); }

void frmPhone::tvTreeView_OLEDragDrop(QDropEvent* e)
{
    if (highlighted(tvTreeView_) && carriesMarker(e, lvListView_)) {
        const bool shift = (e->modifiers() & Qt::ShiftModifier) != 0;
        intDropMode = shift ? 1 : 2;
        e->setDropAction(shift ? Qt::MoveAction : Qt::CopyAction);
        e->accept();
        if (EntryTransfer::IsMarker(e->mimeData()->data(EntryTransfer::MarkerMimeType())))
            if (QTreeWidgetItem* node = tvTreeView_->itemAt(e->position().toPoint()))
                DropOnBook(node);
    } else {
        e->setDropAction(Qt::IgnoreAction);
        e->ignore();
    }
    setHighlight(tvTreeView_, nullptr);
}

void frmPhone::DropOnBook(QTreeWidgetItem* node)
{
    const int index = bookIndexOfNode(node);
    if (outsideBooks(index))
        return;
    if (index == actualBook_) {
        mirla::prompt().message(lang(1192), PromptButtons::OkCancel, PromptIcon::Information, {}, this);
        return;
    }
    // Fixed when the drop begins: input while the copy lets messages run
    // does not redirect it.
    const auto source = currentBook();
    const auto target = Phonebook::Phonebooks->Item(index);
    const QList<double> keys = markedKeys();
    const QList<QByteArray> entries = markedEntries();
    const bool move = intDropMode == 1;
    if (!source || !target)
        return;
    setHourglass(true);
    QList<double> gone;
    EntryTransfer::TransferEntries(this, source, target, keys,
                                   move ? EntryTransfer::Transfer::Move : EntryTransfer::Transfer::Copy, nullptr,
                                   &entries, &gone);
    if (move || !gone.isEmpty()) {
        intDropMode = 0;
        mnuViewRefresh_Click();
    }
    setHourglass(false);
}

void frmPhone::mnuEditCopy_Click()
{
    intCopyMode = 2;
    intCopyBook = actualBook_;
    gCopyBook = currentBook();
    colCopyKeys = markedKeys();
    colCopyEntries = markedEntries();
    if (PhoneListItem* current = lvListView_->row(lvListView_->selectedIndex()))
        if (QClipboard* clip = QGuiApplication::clipboard())
            clip->setText(current->subItem(1));
}

void frmPhone::mnuEditCut_Click()
{
    intCopyMode = 1;
    intCopyBook = actualBook_;
    gCopyBook = currentBook();
    colCopyKeys = markedKeys();
    colCopyEntries = markedEntries();
}

void frmPhone::mnuEditPaste_Click()
{
    if (!colCopyKeys || intCopyMode == 0 || outsideBooks(actualBook_) || outsideBooks(intCopyBook))
        return;
    const auto source = gCopyBook.lock();
    if (!inList(source))
        return;
    const auto target = currentBook();
    if (!target)
        return;
    // Pasting into the book the entries come from would meet each entry as
    // its own duplicate (and after a Cut ask to delete the originals).
    if (source == target) {
        mirla::prompt().message(lang(1192), PromptButtons::OkCancel, PromptIcon::Information, {}, this);
        return;
    }
    const QList<double> keys = *colCopyKeys;
    const QList<QByteArray> entries = colCopyEntries;
    const bool cut = intCopyMode == 1;
    setHourglass(true);
    QList<double> refused, gone;
    // Entries whose keys hold others since the Cut or Copy are not pasted.
    EntryTransfer::TransferEntries(this, source, target, keys,
                                   cut ? EntryTransfer::Transfer::CutPaste : EntryTransfer::Transfer::Copy, &refused,
                                   &entries, &gone);
    if (cut) {
        // A Cut is not spent on entries the book refused: they stay in
        // their book, remembered for a paste into another one.
        if (refused.isEmpty()) {
            intCopyMode = 0;
            colCopyKeys.reset();
            colCopyEntries.clear();
        } else {
            QList<QByteArray> kept;
            for (double key : std::as_const(refused))
                kept << entries.value(keys.indexOf(key));
            colCopyKeys = refused;
            colCopyEntries = kept;
        }
    }
    setHourglass(false);
    mnuViewRefresh_Click();
}

void frmPhone::mnuExtraPräfixSet_Click()
{
    if (auto book = currentBook())
        if (const QList<QByteArray> entries = markedEntries();
            EntryTransfer::PrefixEntries(this, *book, markedKeys(), true, &entries))
            mnuViewRefresh_Click();
}

void frmPhone::mnuExtraPräfixdel_Click()
{
    if (auto book = currentBook())
        if (const QList<QByteArray> entries = markedEntries();
            EntryTransfer::PrefixEntries(this, *book, markedKeys(), false, &entries))
            mnuViewRefresh_Click();
}

void frmPhone::mnuExtraswählen_Click()
{
    auto book = currentBook();
    if (!EntryTransfer::DialCurrent(this, *lvListView_, book.get()))
        mnuViewRefresh_Click();
}

void frmPhone::mnuEditHangUp_Click()
{
    if (auto* calls = mirla::Services().callHandling)
        calls->hangUp();
}

void frmPhone::mnuTranslate_Click()
{
    if (currentBook())
        EntryTransfer::TranslateMarked(*lvListView_);
}

// After the wizard the tree is rebuilt only while the window is still loaded.
void frmPhone::mnuImportExport_Click()
{
    frmExp_Imp::Wizard_Now(this);
    if (PhoneOpen == 1)
        FillTreeView();
}

} // namespace mirla::phonebook
