// Captions that stay whole whatever the language: columns that grow to their
// titles, and check box captions broken into lines (a check box does not wrap
// its caption itself).
// Thread: user-interface thread.
#pragma once

#include <QString>

#include <limits>

class QAbstractButton;
class QCheckBox;
class QFontMetrics;
class QLabel;
class QTreeView;

namespace mirla::captions {

// Widens the column so its title fits; a column is never made narrower than
// it is.
void FitColumnToTitle(QTreeView* list, int column);
// The same for its title and the rows it holds now.
void FitColumn(QTreeView* list, int column);

// The longest number a list column shows whole at its default width: the
// ISDN line takes at most 20 digits, prefixes included.
inline constexpr int kNumberDigits = 20;
// The width in pixels a column of the list needs to show a number of
// kNumberDigits digits whole in the list's font, after the text `before`
// where its rows put one before the number and after the rows' icon where
// they show one, the item's margins included.
int NumberColumnWidth(const QTreeView* list, int column, const QString& before = {}, bool icon = false);
// Widens a column that shows numbers to NumberColumnWidth; never narrower.
void FitColumnToNumber(QTreeView* list, int column, const QString& before = {}, bool icon = false);
// The width in pixels a column of the list needs to show the text whole in
// the list's font, after the rows' icon where they show one, the item's
// margins included; and the column widened to it (never narrower).
int TextColumnWidth(const QTreeView* list, int column, const QString& text, bool icon = false);
void FitColumnToText(QTreeView* list, int column, const QString& text, bool icon = false);

// The text broken into lines at blanks so that no line is wider than width
// (a single word wider than that keeps a line of its own).
QString WrapToWidth(const QString& text, const QFontMetrics& metrics, int width);

// The width a push button needs to show its whole caption on one line (the
// style's margins and frame around the text, without its minimum width).
int NeededButtonWidth(const QAbstractButton* button);

// Sets the caption broken into lines at the room the box leaves beside its
// indicator at its present width.
void SetWrappedText(QCheckBox* box, const QString& caption);

// The width in pixels a tree without a header needs to show every name it
// holds now whole, its frame included. With `most`, only the names that fit
// whole within that width count: a longer one is cut however much of it the
// tree shows.
int TreeNamesWidth(const QTreeView* tree, int most = std::numeric_limits<int>::max());
// A name the tree shows cut shows whole as the tooltip of its row.
void ShowCutNamesAsToolTips(QTreeView* tree);

// The width in pixels a bordered label needs to show its text on one line.
int LabelTextWidth(const QLabel* label);

} // namespace mirla::captions
