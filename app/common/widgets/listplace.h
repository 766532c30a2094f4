// Where the user stands in a list that is filled again while the window is
// open (a call that ends, another program's write, the program's own
// delete): which rows are marked, which is current and which shows at the
// top. Rows are known by a key naming what each shows (a call, an entry),
// never by their position: a fill puts rows on top or between, so a
// position names another row afterwards, and an action on the marked or
// current row would act on what nobody chose.
//
// Thread: user-interface thread.
#pragma once

#include <QByteArray>
#include <QSet>

#include <functional>

class QAbstractItemView;
class QModelIndex;

namespace mirla::widgets {

class ListPlace {
public:
    // The key of the row at index (column 0); an empty key names nothing.
    using Key = std::function<QByteArray(const QModelIndex&)>;

    // Takes the place of `view` as it stands now, before the fill.
    ListPlace(QAbstractItemView* view, Key key);

    // After the fill: the rows of the keys taken are marked and current
    // again, and the row that showed at the top shows there again (or the
    // scroll bar stands where it stood); a row whose key is not listed any
    // longer is marked or current by no other, and a new row takes neither.
    // False, leaving marks and current as the fill set them, when the list
    // had neither marks nor a current row: a first fill.
    bool restore() const;

private:
    QAbstractItemView* view_;
    Key key_;
    QSet<QByteArray> marked_;
    QByteArray current_, top_;
    int topOffset_ = 0; // the top row's y in the viewport, 0 or less
    int scrolled_ = 0;
};

} // namespace mirla::widgets
