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
    FitColumnToTitle(list, column);
    // The tree view keeps its own override out of reach; the view's is the same call.
    const QAbstractItemView* view = list;
    list->setColumnWidth(column, std::max(list->columnWidth(column), view->sizeHintForColumn(column)));
}

QString WrapToWidth(const QString& text, const QFontMetrics& metrics, int width)
{
    QStringList lines;
    QString current;
    for (const QString& word : text.split(QLatin1Char(' '))) {
        const QString candidate = current.isEmpty() ? word : current + QLatin1Char(' ') + word;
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
    box->setText(WrapToWidth(caption, box->fontMetrics(), room - 2));
}

int TreeNamesWidth(const QTreeView* tree)
{
    // The tree view keeps its own override out of reach; the view's is the same call.
    const QAbstractItemView* view = tree;
    return view->sizeHintForColumn(0) + 2 * tree->frameWidth() + 4;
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
        return true;
    }

private:
    bool isCut(const QModelIndex& index) const
    {
        QStyleOptionViewItem option;
        option.initFrom(tree_);
        option.font = tree_->font();
        const int icon = tree_->style()->pixelMetric(QStyle::PM_SmallIconSize, nullptr, tree_);
        option.decorationSize = tree_->iconSize().isValid() ? tree_->iconSize() : QSize(icon, icon);
        const int needed = tree_->itemDelegateForIndex(index)->sizeHint(option, index).width();
        const QRect rect = tree_->visualRect(index);
        return rect.left() + needed > tree_->viewport()->width() || needed > rect.width();
    }

    QTreeView* tree_;
};

} // namespace

void ShowCutNamesAsToolTips(QTreeView* tree) { tree->viewport()->installEventFilter(new CutNameTips(tree)); }

int LabelTextWidth(const QLabel* label)
{
    const QFontMetrics fm = label->fontMetrics();
    // A bordered label without an indent of its own sets its text in by half an "x".
    const int indent = label->indent() >= 0
        ? label->indent()
        : (label->frameWidth() > 0 ? fm.horizontalAdvance(QLatin1Char('x')) / 2 : 0);
    return fm.horizontalAdvance(label->text()) + label->width() - label->contentsRect().width() + indent + 1;
}

} // namespace mirla::captions
