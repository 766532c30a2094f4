// The main window's calling logic that needs no window: what a drop on the
// number box carries, and what each tab of the lists shows (columns, toolbar
// buttons, context-menu entries, stored column widths).
// Pure functions; any thread.
#pragma once

#include <QString>
#include <QStringList>

#include <optional>

class QMimeData;

namespace mirla::mainwindow {

// The number a drop on the number box carries: the program's number format
// first (UTF-16LE units, cut at a NUL, trimmed), else plain text (cut at a
// NUL, trimmed); nothing when the data offers neither.
std::optional<QString> DroppedNumber(const QMimeData& data);

// What a tab shows. columns: the column count handed to SetListColumns (0
// for the call list, which keeps its own columns).
struct TabView {
    int columns = 0;
    bool callList = false;
    QStringList toolbar; // visible toolbar buttons, by key
    QStringList menu;    // visible context-menu entries, by name
};
TabView ViewForTab(const QString& key);
// Every toolbar button key and context-menu entry name, in their order.
const QStringList& ToolbarKeys();
const QStringList& ContextMenuEntries();

// [Main] key of a stored column width ("SQUICK1" ...), column from 1.
QString ColumnWidthKey(const QString& tabKey, int column);
inline constexpr int kDefaultColumnWidth = 700; // twips
// Whether column (from 0) of the tab's list may show a whole telephone
// number: every list's number, and its name, which is the number itself for
// a caller no book knows. The call list's MSN column holds the MSN's name.
bool ShowsNumbers(const QString& tabKey, int column);

} // namespace mirla::mainwindow
