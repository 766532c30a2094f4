// The prompt interface: every message box, question, input box, progress box
// and the program's modeless message window that logic shows goes through it,
// so tests can replace it with a scripted one (testing/scriptedprompt.h).
// The window implementation lives in the widgets target
// (widgets/qtprompt.h); logic never calls QMessageBox itself.
//
// Thread: user-interface thread only. Calls that show a modal box return when
// the user closed it.
#pragma once

#include <QString>

#include <optional>

class QObject;

namespace mirla {

enum class PromptIcon { None, Critical, Question, Exclamation, Information };
enum class PromptButtons { Ok, OkCancel, AbortRetryIgnore, YesNoCancel, YesNo, RetryCancel };
// The classic answer numbers, so stored or compared values keep their meaning.
enum class PromptResult { Ok = 1, Cancel = 2, Abort = 3, Retry = 4, Ignore = 5, Yes = 6, No = 7 };

class Prompt {
public:
    virtual ~Prompt() = default;

    // A modal message box. owner: the window it belongs to, or none (a
    // QWidget in the window implementation; logic passes what it was given).
    // title empty: the product name.
    virtual PromptResult message(const QString& text, PromptButtons buttons = PromptButtons::Ok,
                                 PromptIcon icon = PromptIcon::None, const QString& title = {},
                                 QObject* owner = nullptr) = 0;

    // A modal input box; nothing when the user cancelled.
    virtual std::optional<QString> input(const QString& text, const QString& title = {}, const QString& def = {},
                                         QObject* owner = nullptr) = 0;

    // The modeless progress box: opened with a text and a value 0..maximum,
    // closed by progressClose. A box opened while another is open (an export
    // waiting on its reader while a copy runs) is a box of its own over it:
    // progressSet, progressCancelled and progressClose concern the newest.
    // Closing a box that is not open does nothing.
    virtual void progressOpen(const QString& title, const QString& text, int maximum) = 0;
    virtual void progressSet(int value, const QString& text = {}) = 0;
    virtual void progressClose() = 0;
    // A progress box with a Cancel button: allowed before progressOpen; after
    // the user pressed Cancel, progressCancelled() is true until the box
    // closes. Implementations without a Cancel button keep the defaults.
    virtual void progressAllowCancel(bool) { }
    virtual bool progressCancelled() { return false; }

    // The program's own modeless message window: shown (topmost, owned by
    // owner when given) with its label set to text; never blocks.
    virtual void showMessageWindow(const QString& text, QObject* owner = nullptr) = 0;
    // The message window, when it is open, comes to the front and takes the
    // keyboard, so that a key meant for it (Enter) never reaches the window
    // behind it.
    virtual void focusMessageWindow() { }

    // Convenience: a Yes/No question with the question icon.
    bool askYesNo(const QString& text, const QString& title = {}, QObject* owner = nullptr)
    {
        return message(text, PromptButtons::YesNo, PromptIcon::Question, title, owner) == PromptResult::Yes;
    }
};

// The program's prompt. Before setPrompt is called it is a silent one that
// answers as a box closed without a choice (ClosedAnswer) and an input box
// with nothing, and writes the text to standard error, so logic never
// blocks without a window system.
Prompt& prompt();
// Installs a prompt (not owned); nullptr restores the silent one.
void setPrompt(Prompt* p);

// The program is ending on a termination signal: nobody is left to answer a
// box (at logout the desktop waits for the program, not for a click). From
// this call on, prompt() asks nothing: a message box's text is logged (the
// debug log and standard error) and shown in the modeless message window, and
// the caller gets the answer of a box closed without a choice
// (ClosedAnswer); an input box is logged and answers nothing. The progress
// box and the message window go on as before. Never undone.
void StopAwaitingAnswers();
bool AnswersAwaited();

// True while the calling thread asks nothing: a NoticesOnly of its own
// lives, or the program ends on a termination signal.
bool NoticesOnlyActive();

// While one is open (the program's start-up), prompt() asks nothing either,
// in the same way: what start-up finds (a damaged or unreadable file, a
// refused write) must not hold the exchange registration or the first call
// until somebody at the screen answers a box. The progress box and the
// message window go on as before. Nested scopes are allowed.
class NoticesOnly {
public:
    NoticesOnly();
    ~NoticesOnly();
    NoticesOnly(const NoticesOnly&) = delete;
    NoticesOnly& operator=(const NoticesOnly&) = delete;
};

// Asks whether the file the user named, which exists, may be written over:
// the path and the question of the language tables; only Yes is true.
bool askWriteOver(const QString& path, QObject* owner = nullptr);

// The answer a message box gives when it is closed without a choice (Escape,
// the close box, the program's end): the one that changes nothing. Ok for an
// Ok box, No for Yes/No, Abort for Abort/Retry/Ignore, Cancel otherwise.
PromptResult ClosedAnswer(PromptButtons buttons);

} // namespace mirla
