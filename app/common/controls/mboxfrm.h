// The program's own message window: a centred, topmost box with the message
// in Label1 and the buttons below it. As the program's message window it
// carries OK_but and cmdHelp; as a message box of the prompt interface it
// carries the buttons the caller asks for (OK_but, Cancel_but, Abort_but,
// Retry_but, Ignore_but, Yes_but, No_but) and returns the one pressed.
//
// Thread: user-interface thread.
#pragma once

#include "common/prompt.h"

#include <QDialog>
#include <QStringList>

class QLabel;
class QPushButton;
class QScrollArea;

class mboxfrm : public QDialog {
    Q_OBJECT
public:
    // The program's message window: caption "Lumafon Message:", buttons
    // cmdHelp and OK_but.
    explicit mboxfrm(QWidget* owner = nullptr);
    // A message box with the given buttons and icon; no help button.
    mboxfrm(QWidget* owner, mirla::PromptButtons buttons, mirla::PromptIcon icon, const QString& title);

    // Sets Label1's caption and lays the window out again: the buttons stand
    // 200 twips below the label's bottom, the window ends 120 twips below
    // them.
    void SetMessage(const QString& text);
    QString Message() const;
    // The message window: adds a notice below the ones it shows (newest
    // last, a blank line between), so a notice never hides the one before;
    // a notice it already shows is not repeated. A message taller than half
    // the screen scrolls within the window.
    void AddNotice(const QString& text);
    QStringList Notices() const { return m_notices; }

    // The help topic the help button opens.
    int HelpContextID() const { return m_helpContext; }
    void SetHelpContextID(int id) { m_helpContext = id; }

    // The button pressed (as a classic answer number); 0 while none was.
    mirla::PromptResult Answer() const { return m_answer; }

    bool IsTopmost() const;

protected:
    void reject() override;

private:
    void Build(mirla::PromptButtons buttons, mirla::PromptIcon icon, bool helpButton);
    void Relayout();
    void Answer(mirla::PromptResult result);
    void Help();

    QScrollArea* m_scroll = nullptr;
    QLabel* m_label = nullptr;
    QStringList m_notices;
    QLabel* m_icon = nullptr;
    QList<QPushButton*> m_buttons;
    mirla::PromptButtons m_buttonSet = mirla::PromptButtons::Ok;
    mirla::PromptResult m_answer = static_cast<mirla::PromptResult>(0);
    int m_helpContext = 0;
};
