// What the screenshot tool's parts share: saving one window's picture and
// counting a failure. The tool runs every part inside a temporary program
// folder, in the language it was started with.
#pragma once

class QString;
class QWidget;

namespace mainshot {

// Shows the window, lets it paint, saves "<folder>/<name>.png" and prints the
// path; a picture that is too small or of one colour counts as a failure.
void save(QWidget* w, const QString& folder, const char* name);
// Counts a window that could not be built.
void failed(const char* name);

} // namespace mainshot
