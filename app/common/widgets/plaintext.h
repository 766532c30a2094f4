// Texts that come from data (names, numbers, MSN texts, book, configuration
// and file names, another program's command) are shown as written. Qt reads
// a text that looks like markup as rich text in labels, tooltips and message
// boxes: a caller's name "<b>Big</b>" would show bold, and "<img src=...>"
// makes Qt read whatever file it names (a pipe or /dev/zero without end) to
// lay the text out. Every label the program fills is made plain with
// setTextFormat(Qt::PlainText); what Qt shows itself goes through these.
// Thread: user-interface thread.
#pragma once

#include <QString>

class QInputDialog;
class QWidget;

namespace mirla::plaintext {

// A tooltip that shows text as written: text Qt would take for markup comes
// back escaped inside a paragraph that keeps its line breaks and blanks;
// any other text, and "", unchanged.
QString ToolTip(const QString& text);

// Makes every label inside a window of Qt's own (a message, input or
// progress box) show its text as written, now and after later changes. Call
// it before the first text from data is set: Qt may lay a text out (and read
// its pictures) as soon as it is set.
void LabelsOf(QWidget* window);

// Sets an input box's prompt as written: its label is made only by the
// first prompt set, so the label is made and made plain first.
void SetInputLabel(QInputDialog* dialog, const QString& text);

} // namespace mirla::plaintext
