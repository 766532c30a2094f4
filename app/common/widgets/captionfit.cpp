/*
 * Sizes tree columns, push buttons, labels and check box captions from the font's and the style's
 * metrics, so that their text shows whole. Each FitColumn* call sets a column to the larger of its
 * present width and a measured need, so repeated calls or calls in any order never narrow a
 * column. TreeNamesWidth and the tooltip filter both go through NameWidth, which asks the row's
 * own delegate for its size hint, so a name is measured the way it is painted. WrapToWidth does
 * the line breaking for SetWrappedText.
 */
#include "widgets/captionfit.h"
#include "widgets/plaintext.h"

#include <QAbstractButton>
#include <QAbstractItemDelegate>
#include <QCheckBox>
#include <QFontMetrics>
#include <QHeaderView>
#include <QHelpEvent>
#include <QLabel>
#include <QStringList>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionViewItem>
#include <QToolTip>
#include <QTreeView>

#include <algorithm>

namespace mirla::captions {

void FitColumnToTitle(QTreeView* list, int column)
{
    list->setColumnWidth(column, std::max(list->columnWidth(column), list->header()->sectionSizeHint(column)));
}

void FitColumn(QTreeView* list, int column)
{
    // The title goes first; the contents are then compared against the already widened width, so
    // the column ends up as wide as the larger of the two.
    FitColumnToTitle(list, column);
    // The tree view keeps its own override out of reach; the view's is the same call.
    const QAbstractItemView* view = list;
    list->setColumnWidth(column, std::max(list->columnWidth(column), view->sizeHintForColumn(column)));
}

int NumberColumnWidth(const QTreeView* list, int column, const QString& before, bool icon)
{
    const QFontMetrics fm(list->font());
    // The widest digit in this font stands in for every digit, so any number of kNumberDigits
    // digits fits: if '4' is the widest, twenty '4's are measured.
    QChar widest = QLatin1Char('0');
    for (char d = '0'; d <= '9'; ++d)
        if (fm.horizontalAdvance(QLatin1Char(d)) > fm.horizontalAdvance(widest))
            widest = QLatin1Char(d);
    return TextColumnWidth(list, column, before + QString(kNumberDigits, widest), icon);
}

int TextColumnWidth(const QTreeView* list, int column, const QString& text, bool icon)
{
    const QFontMetrics fm(list->font());
    // The item's text margin on either side, as the style draws it, and a
    // pixel that keeps the last character off the column's edge.
    const int margin = list->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, list) + 1;
    // Worked example: 100 px of text with a focus margin of 2 gives a margin of 3, so the width is
    // 100 + 6 + 2 = 108.
    int width = fm.horizontalAdvance(text) + 2 * margin + 2;
    if (icon) {
        const QSize size = list->iconSize();
        // Without an icon size set on the view, the style's small icon size is used, with a margin
        // on each side of it.
        width += (size.isValid() ? size.width() : list->style()->pixelMetric(QStyle::PM_SmallIconSize, nullptr, list)) +
            2 * margin;
    }
    // Only the first column is indented by the tree's branch decoration.
    if (column == 0 && list->rootIsDecorated())
        width += list->indentation();
    return width;
}

void FitColumnToNumber(QTreeView* list, int column, const QString& before, bool icon)
{
    list->setColumnWidth(column, std::max(list->columnWidth(column), NumberColumnWidth(list, column, before, icon)));
}

void FitColumnToText(QTreeView* list, int column, const QString& text, bool icon)
{
    list->setColumnWidth(column, std::max(list->columnWidth(column), TextColumnWidth(list, column, text, icon)));
}

QString WrapToWidth(const QString& text, const QFontMetrics& metrics, int width)
{
    QStringList lines;
    QString current;
    for (const QString& word : text.split(QLatin1Char(' '))) {
        const QString candidate = current.isEmpty() ? word : current + QLatin1Char(' ') + word;
        // The first word of a line is always taken, so a word wider than width gets a line of its
        // own instead of an empty line before it; with "aa bb" too wide, the result is "aa\nbb".
        if (!current.isEmpty() && metrics.horizontalAdvance(candidate) > width) {
            lines << current;
            current = word;
        } else {
            current = candidate;
        }
    }
    if (!current.isEmpty())
        lines << current;
    return lines.join(QLatin1Char('\n'));
}

int NeededButtonWidth(const QAbstractButton* button)
{
    const QStyle* style = button->style();
    QString text = button->text();
    // The "\x01" placeholder keeps escaped ampersands while the mnemonic markers go, so "Save &&
    // &Quit" is measured as "Save & Quit".
    text.replace(QStringLiteral("&&"), QStringLiteral("\x01"))
        .remove(QLatin1Char('&'))
        .replace(QLatin1Char('\x01'), QLatin1Char('&'));
    return button->fontMetrics().horizontalAdvance(text) +
        2 * style->pixelMetric(QStyle::PM_ButtonMargin, nullptr, button) +
        2 * style->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, button);
}

void SetWrappedText(QCheckBox* box, const QString& caption)
{
    QStyleOptionButton option;
    option.initFrom(box);
    option.text = caption;
    const int room = box->style()->subElementRect(QStyle::SE_CheckBoxContents, &option, box).width();
    // The two pixels of slack keep the widest line inside the contents rect.
    box->setText(WrapToWidth(caption, box->fontMetrics(), room - 2));
}

namespace {

// The width a name of the tree asks its painter for: picture, text and margins.
int NameWidth(const QTreeView* tree, const QModelIndex& index)
{
    QStyleOptionViewItem option;
    option.initFrom(tree);
    option.font = tree->font();
    const int icon = tree->style()->pixelMetric(QStyle::PM_SmallIconSize, nullptr, tree);
    option.decorationSize = tree->iconSize().isValid() ? tree->iconSize() : QSize(icon, icon);
    return tree->itemDelegateForIndex(index)->sizeHint(option, index).width();
}

} // namespace

int TreeNamesWidth(const QTreeView* tree, int most)
{
    int widest = 0;
    const QAbstractItemModel* model = tree->model();
    // Breadth-first walk over column 0 of the whole model; children of closed nodes are queued as
    // well but are skipped below because their rect is invalid.
    QList<QModelIndex> pending{QModelIndex()};
    while (model && !pending.isEmpty()) {
        const QModelIndex parent = pending.takeFirst();
        for (int r = 0; r < model->rowCount(parent); ++r) {
            const QModelIndex index = model->index(r, 0, parent);
            pending << index;
            // A row that is not shown (under a closed node) needs no room.
            const QRect rect = tree->visualRect(index);
            if (!rect.isValid())
                continue;
            // rect.left() already holds the indentation of the row's depth; the frame counts on
            // both sides, plus 4 px of slack.
            const int needed = rect.left() + NameWidth(tree, index) + 2 * tree->frameWidth() + 4;
            // A name wider than most is left out, not clamped to most.
            if (needed <= most)
                widest = std::max(widest, needed);
        }
    }
    return widest;
}

namespace {

// Shows a row's whole name where the tree cuts it.
class CutNameTips final : public QObject {
public:
    explicit CutNameTips(QTreeView* tree) : QObject(tree), tree_(tree) { }

protected:
    bool eventFilter(QObject* watched, QEvent* e) override
    {
        if (e->type() != QEvent::ToolTip)
            return QObject::eventFilter(watched, e);
        auto* help = static_cast<QHelpEvent*>(e);
        const QModelIndex index = tree_->indexAt(help->pos());
        if (!index.isValid() || !isCut(index))
            return QObject::eventFilter(watched, e);
        QToolTip::showText(help->globalPos(), plaintext::ToolTip(index.data().toString()), tree_->viewport(),
                           tree_->visualRect(index));
        // Returning true consumes the event; rows that are not cut fall through to the default
        // tooltip handling.
        return true;
    }

private:
    bool isCut(const QModelIndex& index) const
    {
        const int needed = NameWidth(tree_, index);
        const QRect rect = tree_->visualRect(index);
        // A name counts as cut when it runs past the viewport's right edge or is wider than its
        // own cell.
        return rect.left() + needed > tree_->viewport()->width() || needed > rect.width();
    }

    QTreeView* tree_;
};

} // namespace

// The filter's parent is the tree, so it is deleted along with the tree.
void ShowCutNamesAsToolTips(QTreeView* tree) { tree->viewport()->installEventFilter(new CutNameTips(tree)); }

int LabelTextWidth(const QLabel* label)
{
    const QFontMetrics fm = label->fontMetrics();
    // A bordered label without an indent of its own sets its text in by half an "x".
    const int indent = label->indent() >= 0
        ? label->indent()
        : (label->frameWidth() > 0 ? fm.horizontalAdvance(QLatin1Char('x')) / 2 : 0);
    // The label's width minus its contents width adds the frame and the contents margins on both
    // sides.
    return fm.horizontalAdvance(label->text()) + label->width() - label->contentsRect().width() + indent + 1;
}

} // namespace mirla::captions
