#include "widgets/captionfit.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QFontMetrics>
#include <QHeaderView>
#include <QStringList>
#include <QStyle>
#include <QStyleOptionButton>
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

} // namespace mirla::captions
