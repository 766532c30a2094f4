// The entry list and the book tree of the phonebook window.
#include "frmphone.h"

#include <QDragEnterEvent>
#include <QDragLeaveEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QFocusEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>

namespace mirla::phonebook {

namespace {
// Each row keeps two values beside its texts: the entry's key (tag) in Qt::UserRole and the icon's
// name in this role, so the name is kept even where the view has no image for it.
constexpr int kIconRole = Qt::UserRole + 1;
// Column 0 holds the row's text and columns 1 to 7 its sub-items; setSubItem and subItem take only
// 1 to 7, so setSubItem(0, ...) does nothing and subItem(8) gives an empty string.
constexpr int kColumns = 8;

// The window's key handlers compare the key numbers of its design (45 Insert,
// 13 Enter). Qt numbers keys otherwise and some of its codes are those very
// numbers (Qt::Key_Minus is 45), so only the two keys are translated and any
// other key reaches the handlers as 0.
int designKeyCode(int qtKey)
{
    if (qtKey == Qt::Key_Insert)
        return 45;
    // Key_Return is the main Enter key and Key_Enter the keypad's; both reach the handlers as 13.
    if (qtKey == Qt::Key_Return || qtKey == Qt::Key_Enter)
        return 13;
    return 0;
}

} // namespace

// ---- PhoneListItem ------------------------------------------------------------

PhoneListItem::PhoneListItem() : QTreeWidgetItem(UserType)
{
    setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemIsDragEnabled);
}

void PhoneListItem::setText(const QString& text) { QTreeWidgetItem::setText(0, text); }
QString PhoneListItem::text() const { return QTreeWidgetItem::text(0); }

void PhoneListItem::setSubItem(int n, const QString& text)
{
    if (n >= 1 && n < kColumns)
        QTreeWidgetItem::setText(n, text);
}

QString PhoneListItem::subItem(int n) const { return n >= 1 && n < kColumns ? QTreeWidgetItem::text(n) : QString(); }

// The name is stored first, so icon() gives it back even while the row is in no PhoneListView or
// the view has no image for it; in those cases the row shows no icon.
void PhoneListItem::setIcon(const QString& key)
{
    setData(0, kIconRole, key);
    auto* view = dynamic_cast<PhoneListView*>(treeWidget());
    QTreeWidgetItem::setIcon(0, view && !key.isEmpty() ? view->iconFor(key) : QIcon());
}

QString PhoneListItem::icon() const { return data(0, kIconRole).toString(); }
void PhoneListItem::setTag(double key) { setData(0, Qt::UserRole, key); }
double PhoneListItem::tag() const { return data(0, Qt::UserRole).toDouble(); }
void PhoneListItem::setMarked(bool on) { setSelected(on); }
bool PhoneListItem::marked() const { return isSelected(); }

// ---- PhoneListView ------------------------------------------------------------

PhoneListView::PhoneListView(QWidget* parent) : QTreeWidget(parent)
{
    setObjectName(QStringLiteral("lvListView"));
    setColumnCount(kColumns);
    setRootIsDecorated(false);
    setUniformRowHeights(true);
    // Ctrl and Shift clicks mark several rows; DragOnly lets the list start drags but never take a
    // drop.
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setDragEnabled(true);
    setDragDropMode(QAbstractItemView::DragOnly);
    setAllColumnsShowFocus(true);
    setSortingEnabled(false);
    header()->setSectionsClickable(true);
    header()->setStretchLastSection(false);
    // Sections count from 0 and the handler from 1: a click on the first column passes 1.
    connect(header(), &QHeaderView::sectionClicked, this, [this](int section) {
        if (onColumnClick)
            onColumnClick(section + 1);
    });
}

QIcon PhoneListView::iconFor(const QString& key) const { return icons_.value(key); }

void PhoneListView::clear()
{
    // Counted before the rows go, so the number after each clearing differs from the one the old
    // rows were made under.
    ++generation_;
    QTreeWidget::clear();
}

EntryListItem* PhoneListView::addItem()
{
    auto* item = new PhoneListItem;
    addTopLevelItem(item);
    return item;
}

int PhoneListView::count() const { return topLevelItemCount(); }

EntryListItem* PhoneListView::item(int index) { return row(index); }

// Rows count from 1: row(1) is the first item, while 0, a negative index, one past the count or an
// item of another type give nullptr.
PhoneListItem* PhoneListView::row(int index) const
{
    if (index < 1 || index > topLevelItemCount())
        return nullptr;
    return dynamic_cast<PhoneListItem*>(topLevelItem(index - 1));
}

// Returns the first row whose tag and record both match, and record 0 matches any record. With
// rows 2 and 3 holding key 7 and records 10 and 11, (7, 11) gives 3, (7, 0) gives 2, and (7, 12)
// falls back to 2, the first row with the key; no row with the key gives 0.
int PhoneListView::indexOfKey(double key, std::int32_t record) const
{
    int first = 0;
    for (int i = 1; i <= count(); ++i) {
        const PhoneListItem* r = row(i);
        if (!r || r->tag() != key)
            continue;
        if (record == 0 || r->record() == record)
            return i;
        if (first == 0)
            first = i;
    }
    return first;
}

int PhoneListView::selectedIndex() const
{
    QTreeWidgetItem* current = currentItem();
    return current ? indexOfTopLevelItem(current) + 1 : 0;
}

void PhoneListView::setSelectedIndex(int index)
{
    PhoneListItem* r = row(index);
    if (!r) {
        setCurrentItem(nullptr, 0, QItemSelectionModel::NoUpdate);
        return;
    }
    // Adds the row to the marks rather than replacing them, so a caller that wants only this row
    // marked clears the marks first; an index out of range only drops the current row.
    setCurrentItem(r, 0, QItemSelectionModel::Select | QItemSelectionModel::Rows);
}

void PhoneListView::refresh()
{
    if (sorted_)
        sortItems(sortKey_, Qt::AscendingOrder);
    viewport()->update();
}

void PhoneListView::setSortKey(int column) { sortKey_ = column; }

void PhoneListView::setSorted(bool on)
{
    sorted_ = on;
    header()->setSortIndicatorShown(on && sortKey_ < kColumns);
    if (on) {
        if (sortKey_ < kColumns)
            header()->setSortIndicator(sortKey_, Qt::AscendingOrder);
        sortItems(sortKey_, Qt::AscendingOrder);
    }
}

void PhoneListView::setIcons(const QHash<QString, QIcon>& icons) { icons_ = icons; }

// Qt's own drag is never begun: the window's handler builds and runs the drag, and the actions Qt
// offers are not used.
void PhoneListView::startDrag(Qt::DropActions)
{
    if (onStartDrag)
        onStartDrag();
}

void PhoneListView::mousePressEvent(QMouseEvent* e)
{
    // Reported before Qt handles the press, so the handler sees the selection as it was before the
    // click; a release is reported after it.
    if (onMouseDown)
        onMouseDown(e->button());
    QTreeWidget::mousePressEvent(e);
}

void PhoneListView::mouseReleaseEvent(QMouseEvent* e)
{
    QTreeWidget::mouseReleaseEvent(e);
    if (onClick)
        onClick();
}

void PhoneListView::mouseDoubleClickEvent(QMouseEvent* e)
{
    QTreeWidget::mouseDoubleClickEvent(e);
    if (e->button() == Qt::LeftButton && onDoubleClick)
        onDoubleClick();
}

void PhoneListView::keyPressEvent(QKeyEvent* e)
{
    // Called before Qt moves the current row, while onKeyUp comes after; any key but Insert or
    // Enter arrives as 0.
    if (onKeyDown)
        onKeyDown(designKeyCode(e->key()), e->modifiers());
    QTreeWidget::keyPressEvent(e);
}

void PhoneListView::keyReleaseEvent(QKeyEvent* e)
{
    QTreeWidget::keyReleaseEvent(e);
    if (onKeyUp)
        onKeyUp(designKeyCode(e->key()), e->modifiers());
}

void PhoneListView::focusInEvent(QFocusEvent* e)
{
    QTreeWidget::focusInEvent(e);
    if (onFocusIn)
        onFocusIn();
}

// ---- BookTreeView -------------------------------------------------------------

BookTreeView::BookTreeView(QWidget* parent) : QTreeWidget(parent)
{
    setObjectName(QStringLiteral("tvTreeView"));
    setColumnCount(1);
    setHeaderHidden(true);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setAcceptDrops(true);
    setDragDropMode(QAbstractItemView::DropOnly);
}

// Entering and moving go to the one handler, so the first position is judged too; with no handler
// the drag is refused.
void BookTreeView::dragEnterEvent(QDragEnterEvent* e)
{
    if (onDragOver)
        onDragOver(e);
    else
        e->ignore();
}

void BookTreeView::dragMoveEvent(QDragMoveEvent* e)
{
    if (onDragOver)
        onDragOver(e);
    else
        e->ignore();
}

void BookTreeView::dragLeaveEvent(QDragLeaveEvent* e)
{
    if (onDragLeave)
        onDragLeave();
    e->accept();
}

void BookTreeView::dropEvent(QDropEvent* e)
{
    if (onDrop)
        onDrop(e);
    else
        e->ignore();
}

void BookTreeView::mousePressEvent(QMouseEvent* e)
{
    if (onMouseDown)
        onMouseDown(e->button());
    QTreeWidget::mousePressEvent(e);
}

void BookTreeView::keyPressEvent(QKeyEvent* e)
{
    QTreeWidgetItem* before = currentItem();
    QTreeWidget::keyPressEvent(e);
    // Only a key that changed the current node, outside in-place editing, chooses a book: the
    // arrows fill the list, typing a name does not.
    if (currentItem() != before && currentItem() && state() != QAbstractItemView::EditingState && onKeySelect)
        onKeySelect(currentItem());
}

} // namespace mirla::phonebook
