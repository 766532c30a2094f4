/*
 * Adapts a QTreeWidget to the ListView interface: addItem writes a ListItem into one top-level
 * row, and listItemOf reads such a row back with the same columns and data roles.
 */
#include "treelistview.h"

#include <QTreeWidget>

namespace mirla::config {

void TreeListView::clearItems() { tree_->clear(); }

void TreeListView::addItem(const ListItem& item)
{
    auto* row = new QTreeWidgetItem(tree_);
    row->setText(0, item.text);
    row->setData(0, Qt::UserRole, item.tag);
    if (!item.smallIcon.isEmpty()) {
        // The icon key is kept even when icons_ has no icon for it, so listItemOf still returns
        // it.
        row->setData(0, Qt::UserRole + 1, item.smallIcon);
        if (icons_.contains(item.smallIcon))
            row->setIcon(0, icons_.value(item.smallIcon));
    }
    for (int i = 0; i < item.subItems.size(); ++i)
        row->setText(i + 1, item.subItems.at(i));
}

int TreeListView::itemCount() const { return tree_->topLevelItemCount(); }

int TreeListView::selectedRow() const
{
    const auto selected = tree_->selectedItems();
    if (selected.isEmpty())
        return 0;
    // Only the first selected item counts; the first top-level row gives 1, and 0 means nothing is
    // selected.
    return tree_->indexOfTopLevelItem(selected.first()) + 1;
}

void TreeListView::selectRow(int row)
{
    tree_->clearSelection();
    // The selection is cleared before this check, so an out-of-range row leaves nothing selected.
    if (row < 1 || row > itemCount())
        return;
    QTreeWidgetItem* item = tree_->topLevelItem(row - 1);
    tree_->setCurrentItem(item);
    item->setSelected(true);
}

ListItem listItemOf(const QTreeWidgetItem* row)
{
    ListItem item;
    if (!row)
        return item;
    item.text = row->text(0);
    item.tag = row->data(0, Qt::UserRole).toInt();
    item.smallIcon = row->data(0, Qt::UserRole + 1).toString();
    for (int i = 1; i < row->columnCount(); ++i)
        item.subItems << row->text(i);
    return item;
}

} // namespace mirla::config
