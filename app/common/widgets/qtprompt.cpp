/*
 * Implements the prompt interface with plain Qt windows: message and input boxes are built, run
 * modally and discarded within each call, while the progress dialog and the modeless message
 * window are kept across calls. progressOpen builds the progress dialog on first use; progressSet
 * and progressCancelled do nothing or report false until it exists, and progressClose drops it so
 * the next open builds a new one. Every text these windows show is set as plain text. The
 * destructor deletes whichever kept window is still alive.
 */
#include "widgets/qtprompt.h"

#include "common/settings.h"
#include "widgets/plaintext.h"

#include <QDesktopServices>
#include <QInputDialog>
#include <QLabel>
#include <QMessageBox>
#include <QProgressDialog>
#include <QUrl>
#include <QVBoxLayout>

namespace mirla {
namespace {

QWidget* widgetOf(QObject* o) { return qobject_cast<QWidget*>(o); }

// An empty title falls back to the product name.
QString titleOr(const QString& t) { return t.isEmpty() ? QString::fromLatin1(kProductName) : t; }

} // namespace

QtPrompt::QtPrompt() = default;

QtPrompt::~QtPrompt()
{
    delete progress_;
    delete messageWindow_;
}

PromptResult QtPrompt::message(const QString& text, PromptButtons buttons, PromptIcon icon, const QString& title,
                               QObject* owner)
{
    // A null owner, or one that is not a widget, gives a top-level box.
    QMessageBox box(widgetOf(owner));
    box.setObjectName(QStringLiteral("mirlaMessageBox"));
    box.setWindowTitle(titleOr(title));
    // Boxes carry names, numbers and file names: shown as written.
    box.setTextFormat(Qt::PlainText);
    box.setText(text);
    switch (icon) {
    case PromptIcon::None:
        box.setIcon(QMessageBox::NoIcon);
        break;
    case PromptIcon::Critical:
        box.setIcon(QMessageBox::Critical);
        break;
    case PromptIcon::Question:
        box.setIcon(QMessageBox::Question);
        break;
    case PromptIcon::Exclamation:
        // Exclamation has no Qt icon of that name and shows Qt's warning icon.
        box.setIcon(QMessageBox::Warning);
        break;
    case PromptIcon::Information:
        box.setIcon(QMessageBox::Information);
        break;
    }
    QMessageBox::StandardButtons b;
    switch (buttons) {
    case PromptButtons::Ok:
        b = QMessageBox::Ok;
        break;
    case PromptButtons::OkCancel:
        b = QMessageBox::Ok | QMessageBox::Cancel;
        break;
    case PromptButtons::AbortRetryIgnore:
        b = QMessageBox::Abort | QMessageBox::Retry | QMessageBox::Ignore;
        break;
    case PromptButtons::YesNoCancel:
        b = QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel;
        break;
    case PromptButtons::YesNo:
        b = QMessageBox::Yes | QMessageBox::No;
        break;
    case PromptButtons::RetryCancel:
        b = QMessageBox::Retry | QMessageBox::Cancel;
        break;
    }
    box.setStandardButtons(b);
    switch (box.exec()) {
    case QMessageBox::Ok:
        return PromptResult::Ok;
    case QMessageBox::Abort:
        return PromptResult::Abort;
    case QMessageBox::Retry:
        return PromptResult::Retry;
    case QMessageBox::Ignore:
        return PromptResult::Ignore;
    case QMessageBox::Yes:
        return PromptResult::Yes;
    case QMessageBox::No:
        return PromptResult::No;
    // Cancel and any result not listed above come back as Cancel.
    default:
        return PromptResult::Cancel;
    }
}

std::optional<QString> QtPrompt::input(const QString& text, const QString& title, const QString& def, QObject* owner)
{
    QInputDialog dialog(widgetOf(owner));
    dialog.setWindowTitle(titleOr(title));
    plaintext::SetInputLabel(&dialog, text);
    dialog.setTextValue(def);
    // Cancel or closing the dialog gives nullopt, so an accepted empty text stays distinct from a
    // refusal.
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    return dialog.textValue();
}

void QtPrompt::progressOpen(const QString& title, const QString& text, int maximum)
{
    // Built once; its labels are made plain before any text from data is set.
    if (!progress_) {
        progress_ = new QProgressDialog();
        progress_->setObjectName(QStringLiteral("mirlaProgress"));
        plaintext::LabelsOf(progress_);
        // Shown at once, and kept open at the maximum value until progressClose.
        progress_->setMinimumDuration(0);
        progress_->setAutoReset(false);
        progress_->setAutoClose(false);
    }
    // allowCancel_ is read only here, so progressAllowCancel takes effect at the next
    // progressOpen; setting the button text gives a dialog that lost its button one again.
    if (!allowCancel_)
        progress_->setCancelButton(nullptr);
    else
        progress_->setCancelButtonText(QStringLiteral("Cancel"));
    progress_->setWindowTitle(titleOr(title));
    progress_->setLabelText(text);
    progress_->setRange(0, maximum);
    // A reopened dialog starts over from 0.
    progress_->setValue(0);
    progress_->show();
}

void QtPrompt::progressSet(int value, const QString& text)
{
    if (!progress_)
        return;
    // An empty text keeps the previous label.
    if (!text.isEmpty())
        progress_->setLabelText(text);
    progress_->setValue(value);
}

void QtPrompt::progressClose()
{
    // The dialog is deleted on a later event-loop pass; the pointer is cleared now, so
    // progressCancelled reports false and the next progressOpen builds a fresh dialog.
    if (progress_)
        progress_->deleteLater();
    progress_ = nullptr;
}

void QtPrompt::progressAllowCancel(bool allow) { allowCancel_ = allow; }

bool QtPrompt::progressCancelled() { return progress_ && progress_->wasCanceled(); }

void QtPrompt::showMessageWindow(const QString& text, QObject* owner)
{
    // The owner counts only when the window is built; WA_DeleteOnClose deletes it when closed, the
    // QPointer then reads null, and the next call builds a new one.
    if (!messageWindow_) {
        messageWindow_ = new QWidget(widgetOf(owner), Qt::Window | Qt::WindowStaysOnTopHint);
        messageWindow_->setObjectName(QStringLiteral("mboxfrm"));
        messageWindow_->setAttribute(Qt::WA_DeleteOnClose);
        messageWindow_->setWindowTitle(QString::fromLatin1(kProductName));
        auto* layout = new QVBoxLayout(messageWindow_);
        messageLabel_ = new QLabel(messageWindow_);
        messageLabel_->setObjectName(QStringLiteral("Label1"));
        messageLabel_->setWordWrap(true);
        messageLabel_->setTextFormat(Qt::PlainText);
        layout->addWidget(messageLabel_);
    }
    messageLabel_->setText(text);
    messageWindow_->show();
    // Each call replaces the text and brings the window to the front.
    messageWindow_->raise();
}

// Returns whether the desktop could open the file.
bool QtDesktop::openFile(const QString& path) { return QDesktopServices::openUrl(QUrl::fromLocalFile(path)); }

} // namespace mirla
