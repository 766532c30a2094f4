/*
 * Puts the prompt interface on screen. Message boxes run modally as mboxfrm windows and return the
 * button pressed, and the input box is a QInputDialog. Progress boxes are kept as a stack of
 * QProgressDialogs, and every progress call acts on the newest one. The single message window is
 * made on first use, deletes itself when closed and is tracked through a QPointer, so a message
 * sent after a close builds a new window. The destructor deletes the progress boxes and the
 * message window that are still open.
 */
#include "mboxprompt.h"

#include "mboxfrm.h"

#include "common/settings.h"
#include "widgets/plaintext.h"

#include <QInputDialog>
#include <QProgressDialog>
#include <QWidget>

using mirla::PromptButtons;
using mirla::PromptIcon;
using mirla::PromptResult;

QWidget* PromptOwnerWidget(QObject* owner)
{
    // Walks up the parent chain, so an owner that is a plain object under a window still gives
    // that window; a null owner returns null at once.
    for (QObject* o = owner; o; o = o->parent()) {
        if (o->isWidgetType())
            return static_cast<QWidget*>(o);
    }
    return nullptr;
}

MboxPrompt::~MboxPrompt()
{
    // Entries whose box was already destroyed hold null, and deleting null does nothing.
    for (const QPointer<QProgressDialog>& box : std::as_const(m_progress))
        delete box.data();
    delete m_window;
}

PromptResult MboxPrompt::message(const QString& text, PromptButtons buttons, PromptIcon icon, const QString& title,
                                 QObject* owner)
{
    mboxfrm box(PromptOwnerWidget(owner), buttons, icon, title);
    box.SetMessage(text);
    box.exec();
    // An answer of 0 means no button recorded one before exec returned, so the fallback is taken
    // from the button set.
    if (box.Answer() != static_cast<PromptResult>(0))
        return box.Answer();
    // Closed some other way (the program quitting).
    return mirla::ClosedAnswer(buttons);
}

std::optional<QString> MboxPrompt::input(const QString& text, const QString& title, const QString& def, QObject* owner)
{
    QInputDialog dlg(PromptOwnerWidget(owner));
    dlg.setObjectName(QStringLiteral("InputBox"));
    // An empty title falls back to the product name, as the progress box does.
    dlg.setWindowTitle(title.isEmpty() ? QString::fromLatin1(kProductName) : title);
    mirla::plaintext::SetInputLabel(&dlg, text);
    dlg.setTextValue(def);
    // Cancel or Escape gives no value at all, which is distinct from an empty string accepted with
    // OK.
    if (dlg.exec() != QDialog::Accepted)
        return std::nullopt;
    return dlg.textValue();
}

void MboxPrompt::progressOpen(const QString& title, const QString& text, int maximum)
{
    // Boxes the program's end or a window closed under them took away.
    m_progress.removeAll(QPointer<QProgressDialog>());
    // Made without a parent, so it lives until progressClose or the destructor deletes it; if it
    // is destroyed any other way, its QPointer in the list goes null.
    auto* box = new QProgressDialog();
    box->setObjectName(QStringLiteral("ProgressBox"));
    mirla::plaintext::LabelsOf(box);
    // Shown at once, and neither closed nor reset when the value reaches the maximum, so only
    // progressClose ends it and a full bar stays on screen.
    box->setMinimumDuration(0);
    box->setAutoClose(false);
    box->setAutoReset(false);
    // m_allowCancel is read only here, so it affects boxes opened after it is set, not one already
    // shown.
    if (m_allowCancel) {
        box->setCancelButtonText(QStringLiteral("Cancel"));
        // Escape and the close box stop the work as the button does.
        QObject::connect(box, &QDialog::rejected, box, &QProgressDialog::cancel);
    } else {
        box->setCancelButton(nullptr);
    }
    box->setWindowTitle(title.isEmpty() ? QString::fromLatin1(kProductName) : title);
    box->setLabelText(text);
    // A negative maximum becomes 0, and a 0..0 range shows the bar as a busy indicator.
    box->setRange(0, qMax(0, maximum));
    box->setValue(0);
    m_progress.append(box);
    box->show();
}

void MboxPrompt::progressSet(int value, const QString& text)
{
    QProgressDialog* box = ProgressBox();
    if (!box)
        return;
    if (!text.isEmpty())
        box->setLabelText(text);
    // The value is clamped into the box's range, e.g. 150 on a 0..100 box shows 100.
    box->setValue(qBound(box->minimum(), value, box->maximum()));
}

void MboxPrompt::progressClose()
{
    // Only the newest box is removed, and the one before becomes current again; with no box open
    // the call does nothing.
    if (!m_progress.isEmpty())
        delete m_progress.takeLast().data();
}

void MboxPrompt::progressAllowCancel(bool allow) { m_allowCancel = allow; }

bool MboxPrompt::progressCancelled()
{
    const QProgressDialog* box = ProgressBox();
    // False when no box is open, so the cancelled state ends with progressClose.
    return box && box->wasCanceled();
}

void MboxPrompt::showMessageWindow(const QString& text, QObject* owner)
{
    // One message window at a time: a message while it is open is added
    // below the ones it shows, which stay readable until the user closes it.
    if (!m_window) {
        // The window is made with the owner of this call; later calls reuse it and ignore their
        // owner until it has been closed.
        m_window = new mboxfrm(PromptOwnerWidget(owner));
        m_window->setAttribute(Qt::WA_DeleteOnClose);
    }
    m_window->show();
    m_window->raise();
    m_window->AddNotice(text);
}

void MboxPrompt::focusMessageWindow()
{
    // Never opens a window; a missing or hidden one is left alone.
    if (!m_window || !m_window->isVisible())
        return;
    m_window->raise();
    m_window->activateWindow();
}
