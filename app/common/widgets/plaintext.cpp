/*
 * Keeps text from data from being read as markup in tooltips, labels of Qt's own windows and input
 * prompts, by escaping it or switching labels to plain format before the text arrives.
 */
#include "widgets/plaintext.h"

#include <QInputDialog>
#include <QLabel>
#include <QTextDocument>
#include <QWidget>

namespace mirla::plaintext {

QString ToolTip(const QString& text)
{
    if (!Qt::mightBeRichText(text))
        return text;
    return Qt::convertFromPlainText(text, Qt::WhiteSpacePre);
}

void LabelsOf(QWidget* window)
{
    if (!window)
        return;
    for (QLabel* label : window->findChildren<QLabel*>())
        label->setTextFormat(Qt::PlainText);
}

void SetInputLabel(QInputDialog* dialog, const QString& text)
{
    dialog->setLabelText(QString());
    // The empty prompt has just made the dialog's label, so it is found here and made plain before
    // any text from data is laid out.
    LabelsOf(dialog);
    dialog->setLabelText(text);
}

} // namespace mirla::plaintext
