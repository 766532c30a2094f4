// What a user would see cut in a window: captions of buttons, check boxes,
// option buttons and labels wider (or, wrapped, higher) than the room the
// style gives their text, column titles wider than their columns, names in a
// tree without a header that do not fit the tree, tab titles wider than their
// tab or out of the tab bar's sight, and group box titles wider than their
// box. The findings read
// "<object name>: <text>", joined by " | "; "" when everything fits. Only
// controls shown in the window count.
// Thread: the test's thread (a QApplication exists).
#pragma once

#include <QAbstractButton>
#include <QCheckBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QStringList>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionComplex>
#include <QStyleOptionTab>
#include <QStyleOptionViewItem>
#include <QAbstractItemDelegate>
#include <QTabBar>
#include <QTreeView>

#include <string>

namespace mirla::testing {

namespace cutcaptions_detail {

// The caption as drawn: "&&" is an ampersand, a single "&" marks the key.
inline QStringList drawnLines(QString text)
{
    text.replace(QStringLiteral("&&"), QStringLiteral("\x01"));
    text.remove(QLatin1Char('&'));
    text.replace(QLatin1Char('\x01'), QLatin1Char('&'));
    return text.split(QLatin1Char('\n'));
}

inline bool linesFit(const QStringList& lines, const QFontMetrics& fm, const QRect& room)
{
    for (const QString& line : lines)
        if (fm.horizontalAdvance(line) > room.width())
            return false;
    return lines.size() * fm.lineSpacing() <= room.height() + fm.leading() + 1;
}

inline QString named(const QWidget* w, const QString& text) { return w->objectName() + QStringLiteral(": ") + text; }

inline void checkButton(const QAbstractButton* b, QStringList& cut)
{
    if (b->text().isEmpty())
        return;
    QStyleOptionButton option;
    option.initFrom(b);
    option.text = b->text();
    QStyle::SubElement element = QStyle::SE_PushButtonContents;
    if (qobject_cast<const QCheckBox*>(b))
        element = QStyle::SE_CheckBoxContents;
    else if (qobject_cast<const QRadioButton*>(b))
        element = QStyle::SE_RadioButtonContents;
    else if (!qobject_cast<const QPushButton*>(b))
        return;
    const QRect room = b->style()->subElementRect(element, &option, b);
    if (!linesFit(drawnLines(b->text()), b->fontMetrics(), room))
        cut << named(b, b->text());
}

inline void checkLabel(const QLabel* l, QStringList& cut)
{
    if (l->text().isEmpty() || l->textFormat() == Qt::RichText)
        return;
    const QRect room = l->contentsRect();
    const bool fits = l->wordWrap() ? l->heightForWidth(l->width()) <= l->height()
                                    : linesFit(drawnLines(l->text()), l->fontMetrics(), room);
    if (!fits)
        cut << named(l, l->text());
}

inline void checkTabs(const QTabBar* bar, QStringList& cut)
{
    for (int i = 0; i < bar->count(); ++i) {
        if (!bar->isTabVisible(i) || bar->tabText(i).isEmpty())
            continue;
        // The room the style leaves the title beside the tab's picture.
        QStyleOptionTab option;
        option.initFrom(bar);
        option.shape = bar->shape();
        option.text = bar->tabText(i);
        option.icon = bar->tabIcon(i);
        option.iconSize = bar->iconSize();
        option.rect = bar->tabRect(i);
        const QRect room = bar->style()->subElementRect(QStyle::SE_TabBarTabText, &option, bar);
        // Tabs beyond the bar's ends wait behind its scroll buttons.
        const bool inSight = option.rect.left() >= 0 && option.rect.right() < bar->width();
        if (!inSight || !linesFit(drawnLines(bar->tabText(i)), bar->fontMetrics(), room))
            cut << named(bar, bar->tabText(i));
    }
}

inline void checkGroup(const QGroupBox* box, QStringList& cut)
{
    if (box->title().isEmpty())
        return;
    QStyleOptionGroupBox option;
    option.initFrom(box);
    option.text = box->title();
    option.textAlignment = box->alignment();
    option.lineWidth = 1;
    option.subControls = QStyle::SC_GroupBoxFrame | QStyle::SC_GroupBoxLabel;
    if (box->isCheckable())
        option.subControls |= QStyle::SC_GroupBoxCheckBox;
    if (box->isFlat())
        option.features |= QStyleOptionFrame::Flat;
    // The style sizes the title's place to the title; it must lie in the box.
    const QRect title = box->style()->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxLabel, box);
    const QString drawn = drawnLines(box->title()).join(QLatin1Char(' '));
    if (!box->rect().contains(title) || box->fontMetrics().horizontalAdvance(drawn) > title.width())
        cut << named(box, box->title());
}

inline void checkList(const QTreeView* list, QStringList& cut)
{
    const QHeaderView* header = list->header();
    const QAbstractItemModel* model = list->model();
    if (!model)
        return;
    if (!header->isHidden()) {
        const int margin = 2 * header->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, header);
        const QFontMetrics fm(header->font());
        for (int i = 0; i < header->count(); ++i) {
            const QString title = model->headerData(i, Qt::Horizontal).toString();
            if (header->isSectionHidden(i) || title.isEmpty())
                continue;
            if (fm.horizontalAdvance(title) + margin > header->sectionSize(i))
                cut << named(list, title);
        }
        return;
    }
    // A tree without a header: every name shows whole inside the tree.
    QList<QModelIndex> pending{QModelIndex()};
    while (!pending.isEmpty()) {
        const QModelIndex parent = pending.takeFirst();
        for (int r = 0; r < model->rowCount(parent); ++r) {
            const QModelIndex index = model->index(r, 0, parent);
            pending << index;
            const QRect rect = list->visualRect(index);
            if (!rect.isValid())
                continue;
            // What the item's painter asks for: picture, text and margins.
            QStyleOptionViewItem option;
            option.initFrom(list);
            option.font = list->font();
            option.decorationSize = list->iconSize().isValid()
                ? list->iconSize()
                : QSize(list->style()->pixelMetric(QStyle::PM_SmallIconSize, nullptr, list),
                        list->style()->pixelMetric(QStyle::PM_SmallIconSize, nullptr, list));
            const int needed = list->itemDelegateForIndex(index)->sizeHint(option, index).width();
            if (rect.left() + needed > list->viewport()->width() || needed > rect.width())
                cut << named(list, index.data().toString());
        }
    }
}

} // namespace cutcaptions_detail

// `except`: object names of controls whose text has no bound (a name the user
// gave, a count), which no designed size can promise to show whole.
inline std::string CutCaptions(const QWidget* window, const QStringList& except = {})
{
    using namespace cutcaptions_detail;
    QStringList cut;
    for (const QWidget* w : window->findChildren<QWidget*>()) {
        if (!w->isVisibleTo(window) || except.contains(w->objectName()))
            continue;
        if (const auto* b = qobject_cast<const QAbstractButton*>(w))
            checkButton(b, cut);
        else if (const auto* l = qobject_cast<const QLabel*>(w))
            checkLabel(l, cut);
        else if (const auto* t = qobject_cast<const QTreeView*>(w))
            checkList(t, cut);
        else if (const auto* tabs = qobject_cast<const QTabBar*>(w))
            checkTabs(tabs, cut);
        else if (const auto* g = qobject_cast<const QGroupBox*>(w))
            checkGroup(g, cut);
    }
    return cut.join(QStringLiteral(" | ")).toStdString();
}

// The cells of the list's columns that show a text wider than the column
// leaves it (the view's own measure of the cell), read "<list> <column>:
// <text>" and joined by " | "; "" when each shows whole.
inline std::string CutCells(const QTreeView* list, std::initializer_list<int> columns)
{
    QStringList cut;
    const QAbstractItemModel* model = list->model();
    for (int row = 0; model && row < model->rowCount(); ++row)
        for (int column : columns) {
            const QModelIndex index = model->index(row, column);
            if (list->sizeHintForIndex(index).width() > list->columnWidth(column))
                cut << list->objectName() + QLatin1Char(' ') + QString::number(column) + QStringLiteral(": ") +
                        index.data().toString();
        }
    return cut.join(QStringLiteral(" | ")).toStdString();
}

} // namespace mirla::testing
