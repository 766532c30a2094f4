/*
 * ListPlace records the marked rows, the current row, the top row with its pixel offset, and the
 * scroll bar value, each row by the key that Key gives for column 0. After the model is filled
 * again, restore() walks the rows once and matches them by those keys. It then puts the marks, the
 * current row and the scroll position back.
 */
#include "listplace.h"

#include <QAbstractItemView>
#include <QItemSelectionModel>
#include <QScrollBar>

namespace mirla::widgets {

ListPlace::ListPlace(QAbstractItemView* view, Key key) : view_(view), key_(std::move(key))
{
    QItemSelectionModel* selection = view_->selectionModel();
    if (!selection)
        return;
    for (const QModelIndex& i : selection->selectedRows())
        if (QByteArray k = key_(i); !k.isEmpty())
            marked_.insert(k);
    if (const QModelIndex i = selection->currentIndex(); i.isValid())
        current_ = key_(i.siblingAtColumn(0));
    if (const QModelIndex top = view_->indexAt(QPoint(0, 0)); top.isValid()) {
        top_ = key_(top.siblingAtColumn(0));
        // topOffset_ is negative when the top row is partly scrolled out of view above the
        // viewport.
        topOffset_ = view_->visualRect(top).top();
    }
    scrolled_ = view_->verticalScrollBar()->value();
}

bool ListPlace::restore() const
{
    QItemSelectionModel* selection = view_->selectionModel();
    const QAbstractItemModel* model = view_->model();
    if (!selection || !model || (marked_.isEmpty() && current_.isEmpty()))
        return false;
    QItemSelection marked;
    QModelIndex current, top;
    const int last = model->columnCount() - 1;
    // Marked rows next to each other make one range: all rows marked are
    // one range, however long the list.
    int runStart = -1;
    // Worked example: with rows 2, 3, 4 and 7 marked, this gives two ranges, 2..4 and 7..7, each
    // spanning every column.
    const auto endRun = [&](int end) {
        if (runStart >= 0)
            marked.select(model->index(runStart, 0), model->index(end, last));
        runStart = -1;
    };
    for (int row = 0; row < model->rowCount(); ++row) {
        const QModelIndex i = model->index(row, 0);
        const QByteArray k = key_(i);
        if (!k.isEmpty() && marked_.contains(k)) {
            if (runStart < 0)
                runStart = row;
        } else {
            endRun(row - 1);
        }
        if (k.isEmpty())
            continue;
        if (k == current_)
            current = i;
        if (k == top_)
            top = i;
    }
    endRun(model->rowCount() - 1);
    // NoUpdate moves the current index without touching the selection, which the next line
    // replaces as a whole; a current key that is not found leaves the index invalid.
    selection->setCurrentIndex(current, QItemSelectionModel::NoUpdate);
    selection->select(marked, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    QScrollBar* bar = view_->verticalScrollBar();
    if (top.isValid()) {
        view_->scrollTo(top, QAbstractItemView::PositionAtTop);
        // scrollTo places the row at the top, and subtracting the negative offset scrolls it back
        // to where it stood: an offset of -7 scrolls 7 further.
        bar->setValue(bar->value() - topOffset_);
    } else {
        bar->setValue(scrolled_);
    }
    return true;
}

} // namespace mirla::widgets
