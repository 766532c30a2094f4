#include "widgets/storedwidths.h"

#include "common/inifile.h"
#include "common/twips.h"

#include <QAbstractItemView>
#include <QEvent>
#include <QHeaderView>
#include <QTreeView>

#include <algorithm>
#include <utility>

namespace mirla::columns {

QString FitKey(const QString& key) { return key + QStringLiteral("_Fit"); }

StoredWidths::StoredWidths(QTreeView* list, QString file, QString section)
    : QObject(list), list_(list), file_(std::move(file)), section_(std::move(section))
{
    QHeaderView* header = list_->header();
    header->viewport()->installEventFilter(this);
    connect(header, &QHeaderView::sectionResized, this, [this](int column, int, int) { sectionResized(column); });
}

void StoredWidths::setPlace(const QString& file, const QString& section)
{
    file_ = file;
    section_ = section;
}

StoredWidths* MadeWidthsOf(const QTreeView* list)
{
    if (list)
        for (QObject* child : list->children())
            if (auto* widths = dynamic_cast<StoredWidths*>(child))
                return widths;
    return nullptr;
}

StoredWidths* WidthsOf(QTreeView* list, const QString& file, const QString& section)
{
    if (StoredWidths* made = MadeWidthsOf(list)) {
        made->setPlace(file, section);
        return made;
    }
    return new StoredWidths(list, file, section);
}

void StoredWidths::setColumns(const QList<Column>& columns)
{
    states_.clear();
    for (const Column& c : columns)
        states_.append(State{c});
}

int StoredWidths::fittedWidth(int column) const
{
    if (column < 0 || column >= states_.size())
        return 0;
    const Column& c = states_.at(column).column;
    int width = std::max(twips::toPixels(c.designTwips), list_->header()->sectionSizeHint(column));
    if (c.needs)
        width = std::max(width, c.needs());
    // The rows it holds now that are in sight. The view would otherwise
    // measure up to a thousand rows of each column: after every fill of a
    // long list that cost more than the fill. A list not on the screen yet
    // has no rows in sight: there the view measures as it would.
    QHeaderView* header = list_->header();
    const int precision = header->resizeContentsPrecision();
    const bool inSight = list_->isVisible() && list_->viewport()->height() > 0;
    if (inSight)
        header->setResizeContentsPrecision(0);
    const QAbstractItemView* view = list_;
    width = std::max(width, view->sizeHintForColumn(column));
    header->setResizeContentsPrecision(precision);
    return width;
}

bool StoredWidths::usersWidth(int column) const
{
    return column >= 0 && column < states_.size() && states_.at(column).user;
}

void StoredWidths::setWidth(int column, int pixels)
{
    ++settingWidth_;
    list_->setColumnWidth(column, std::max(0, pixels));
    --settingWidth_;
}

void StoredWidths::load()
{
    const ini::Snapshot stored(file_);
    for (int i = 0; i < states_.size(); ++i) {
        State& s = states_[i];
        s.user = false;
        s.known = false;
        const QString& key = s.column.key;
        const int fitted = fittedWidth(i);
        if (key.isEmpty() || !stored.hasKey(section_, key)) {
            setWidth(i, fitted);
            continue;
        }
        s.storedTwips = stored.readInt(section_, key, s.column.designTwips);
        s.known = true;
        s.floorTwips = 0;
        if (!stored.hasKey(section_, FitKey(key))) {
            // Stored by an earlier build, which stored every width unasked: a
            // user may have set it. Widened where it cuts what it shows, never
            // made narrower, and stored as the user's where it is wider than
            // the program's (the companion is missing on file, so the next
            // save writes both).
            s.fitTwips = -1;
            s.floorTwips = std::max(0, s.storedTwips);
            setWidth(i, std::max(twips::toPixels(s.floorTwips), fitted));
            continue;
        }
        s.fitTwips = stored.readInt(section_, FitKey(key), -1);
        s.user = s.fitTwips != s.storedTwips;
        setWidth(i, s.user ? twips::toPixels(s.storedTwips) : fitted);
    }
}

void StoredWidths::fit()
{
    for (int i = 0; i < states_.size(); ++i)
        if (!states_.at(i).user)
            setWidth(i, std::max(fittedWidth(i), twips::toPixels(states_.at(i).floorTwips)));
}

void StoredWidths::grow()
{
    for (int i = 0; i < states_.size(); ++i) {
        if (states_.at(i).user)
            continue;
        const int fitted = fittedWidth(i);
        if (list_->columnWidth(i) < fitted)
            setWidth(i, fitted);
    }
}

bool StoredWidths::save()
{
    QList<std::pair<int, std::pair<int, int>>> changed;
    for (int i = 0; i < states_.size(); ++i) {
        const State& s = states_.at(i);
        if (s.column.key.isEmpty())
            continue;
        const int pixels = list_->header()->sectionSize(i);
        const int width = s.known ? twips::toStore(s.storedTwips, pixels) : twips::fromPixels(pixels);
        // The program's width is stored as its own; the user's beside the
        // program's, which differs from it unless the user chose just that.
        // An earlier build's width wider than the program's is the user's.
        const bool users = s.user || (s.floorTwips > 0 && pixels > fittedWidth(i));
        const int fit = users ? twips::fromPixels(fittedWidth(i)) : width;
        // A width this copy did not change is not written back: another copy
        // of the program in the same folder keeps what it wrote.
        if (s.known && width == s.storedTwips && fit == s.fitTwips)
            continue;
        changed.append({i, {width, fit}});
    }
    if (changed.isEmpty())
        return true;
    ini::Editor file(file_);
    for (const auto& [i, values] : std::as_const(changed)) {
        file.writeInt(section_, states_.at(i).column.key, values.first);
        file.writeInt(section_, FitKey(states_.at(i).column.key), values.second);
    }
    if (!file.commit())
        return false;
    for (const auto& [i, values] : std::as_const(changed)) {
        State& s = states_[i];
        s.known = true;
        s.storedTwips = values.first;
        s.fitTwips = values.second;
        // An earlier build's width is on file with its companion now: the
        // user's or the program's from here on.
        if (s.floorTwips > 0) {
            s.user = s.fitTwips != s.storedTwips;
            s.floorTwips = 0;
        }
    }
    return true;
}

bool StoredWidths::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
        pressed_ = true;
        break;
    case QEvent::MouseButtonRelease:
        pressed_ = false;
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

void StoredWidths::sectionResized(int column)
{
    if (settingWidth_ > 0 || !pressed_ || column < 0 || column >= states_.size())
        return;
    // A stretched last column follows the others: its width is nobody's.
    const QHeaderView* header = list_->header();
    if (header->stretchLastSection() && column == header->logicalIndex(header->count() - 1))
        return;
    states_[column].user = true;
}

} // namespace mirla::columns
