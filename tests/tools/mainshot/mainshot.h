// What the screenshot tool's parts share: saving one window's picture and
// counting a failure. The tool runs every part inside a temporary program
// folder, in the language it was started with.
#pragma once

#include <initializer_list>

class QString;
class QTreeView;
class QWidget;

namespace mainshot {

// Shows the window, lets it paint, saves "<folder>/<name>.png" and prints the
// path; a picture that is too small or of one colour counts as a failure.
void save(QWidget* w, const QString& folder, const char* name);
// Counts a window that could not be built.
void failed(const char* name);
// Counts the picture `name` as failed when a cell of the list's columns
// shows its text cut, and names the cells.
void expectWhole(const char* name, const QTreeView* list, std::initializer_list<int> columns);

} // namespace mainshot
