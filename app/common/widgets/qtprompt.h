// The prompt interface over plain Qt windows (message box, input dialog,
// progress dialog, a modeless message window). The program's own message
// window can replace showMessageWindow later.
// Thread: user-interface thread.
#pragma once

#include "common/prompt.h"
#include "common/services.h"

#include <QPointer>

class QLabel;
class QProgressDialog;
class QWidget;

namespace mirla {

class QtPrompt : public Prompt {
public:
    QtPrompt();
    ~QtPrompt() override;
    PromptResult message(const QString& text, PromptButtons buttons, PromptIcon icon, const QString& title,
                         QObject* owner) override;
    std::optional<QString> input(const QString& text, const QString& title, const QString& def,
                                 QObject* owner) override;
    void progressOpen(const QString& title, const QString& text, int maximum) override;
    void progressSet(int value, const QString& text) override;
    void progressClose() override;
    void progressAllowCancel(bool allow) override;
    bool progressCancelled() override;
    void showMessageWindow(const QString& text, QObject* owner) override;

private:
    QPointer<QProgressDialog> progress_;
    bool allowCancel_ = false;
    QPointer<QWidget> messageWindow_;
    QPointer<QLabel> messageLabel_;
};

// Opens files with the desktop's default application.
class QtDesktop : public DesktopServices {
public:
    bool openFile(const QString& path) override;
};

} // namespace mirla
