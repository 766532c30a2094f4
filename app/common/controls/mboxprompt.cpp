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
    for (QObject* o = owner; o; o = o->parent()) {
        if (o->isWidgetType())
            return static_cast<QWidget*>(o);
    }
    return nullptr;
}

MboxPrompt::~MboxPrompt()
{
    delete m_progress;
    delete m_window;
}

PromptResult MboxPrompt::message(const QString& text, PromptButtons buttons, PromptIcon icon, const QString& title,
                                 QObject* owner)
{
    mboxfrm box(PromptOwnerWidget(owner), buttons, icon, title);
    box.SetMessage(text);
    box.exec();
    if (box.Answer() != static_cast<PromptResult>(0))
        return box.Answer();
    // Closed some other way (the program quitting).
    return mirla::ClosedAnswer(buttons);
}

std::optional<QString> MboxPrompt::input(const QString& text, const QString& title, const QString& def, QObject* owner)
{
    QInputDialog dlg(PromptOwnerWidget(owner));
    dlg.setObjectName(QStringLiteral("InputBox"));
    dlg.setWindowTitle(title.isEmpty() ? QString::fromLatin1(kProductName) : title);
    mirla::plaintext::SetInputLabel(&dlg, text);
    dlg.setTextValue(def);
    if (dlg.exec() != QDialog::Accepted)
        return std::nullopt;
    return dlg.textValue();
}

void MboxPrompt::progressOpen(const QString& title, const QString& text, int maximum)
{
    if (!m_progress) {
        m_progress = new QProgressDialog();
        m_progress->setObjectName(QStringLiteral("ProgressBox"));
        mirla::plaintext::LabelsOf(m_progress);
        m_progress->setMinimumDuration(0);
        m_progress->setAutoClose(false);
        m_progress->setAutoReset(false);
    }
    if (m_allowCancel)
        m_progress->setCancelButtonText(QStringLiteral("Cancel"));
    else
        m_progress->setCancelButton(nullptr);
    m_progress->setWindowTitle(title.isEmpty() ? QString::fromLatin1(kProductName) : title);
    m_progress->setLabelText(text);
    m_progress->setRange(0, qMax(0, maximum));
    m_progress->setValue(0);
    m_progress->show();
}

void MboxPrompt::progressSet(int value, const QString& text)
{
    if (!m_progress)
        return;
    if (!text.isEmpty())
        m_progress->setLabelText(text);
    m_progress->setValue(qBound(m_progress->minimum(), value, m_progress->maximum()));
}

void MboxPrompt::progressClose() { delete m_progress; }

void MboxPrompt::progressAllowCancel(bool allow) { m_allowCancel = allow; }

bool MboxPrompt::progressCancelled() { return m_progress && m_progress->wasCanceled(); }

void MboxPrompt::showMessageWindow(const QString& text, QObject* owner)
{
    // One message window at a time: a message while it is open is added
    // below the ones it shows, which stay readable until the user closes it.
    if (!m_window) {
        m_window = new mboxfrm(PromptOwnerWidget(owner));
        m_window->setAttribute(Qt::WA_DeleteOnClose);
    }
    m_window->show();
    m_window->raise();
    m_window->AddNotice(text);
}

void MboxPrompt::focusMessageWindow()
{
    if (!m_window || !m_window->isVisible())
        return;
    m_window->raise();
    m_window->activateWindow();
}
