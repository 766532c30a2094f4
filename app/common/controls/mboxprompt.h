// The window implementation of the program's prompt interface: message
// boxes and the message window are mboxfrm windows (one message window at
// a time; a new message is added below the ones it shows), the input box a
// QInputDialog, the progress box a QProgressDialog. A progress box opened
// while another is open (an export that waits on its reader while a copy
// runs, or the other way round) is a box of its own over it: the calls
// concern the newest box, and closing it leaves the earlier one as it was.
//
// Install it once the QApplication exists and before any window opens:
//     static MboxPrompt windowPrompt;
//     mirla::setPrompt(&windowPrompt);
// and remove it (mirla::setPrompt(nullptr)) before the QApplication ends.
//
// Thread: user-interface thread.
#pragma once

#include "common/prompt.h"
#include "mboxfrm.h"

#include <QList>
#include <QPointer>
#include <QProgressDialog>

class QWidget;

class MboxPrompt final : public mirla::Prompt {
public:
    MboxPrompt() = default;
    ~MboxPrompt() override;

    mirla::PromptResult message(const QString& text, mirla::PromptButtons buttons = mirla::PromptButtons::Ok,
                                mirla::PromptIcon icon = mirla::PromptIcon::None, const QString& title = {},
                                QObject* owner = nullptr) override;
    std::optional<QString> input(const QString& text, const QString& title = {}, const QString& def = {},
                                 QObject* owner = nullptr) override;
    void progressOpen(const QString& title, const QString& text, int maximum) override;
    void progressSet(int value, const QString& text = {}) override;
    void progressClose() override;
    // A Cancel button on the next progress box (a long phonebook copy may be
    // stopped); after a press progressCancelled() holds until the box closes.
    void progressAllowCancel(bool allow) override;
    bool progressCancelled() override;
    void showMessageWindow(const QString& text, QObject* owner = nullptr) override;
    void focusMessageWindow() override;

    // The newest open progress box and the message window, if any (tests
    // look at them).
    QProgressDialog* ProgressBox() const { return m_progress.isEmpty() ? nullptr : m_progress.last().data(); }
    mboxfrm* MessageWindow() const { return m_window; }

private:
    QList<QPointer<QProgressDialog>> m_progress; // the newest last
    QPointer<mboxfrm> m_window;
    bool m_allowCancel = false;
};

// The owner a prompt call names, as a window: the object itself when it is a
// widget, else the closest widget among its parents; none otherwise.
QWidget* PromptOwnerWidget(QObject* owner);
