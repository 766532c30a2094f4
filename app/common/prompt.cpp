#include "common/prompt.h"

#include "common/language.h"
#include "common/log.h"
#include "common/uithread.h"

#include <QByteArray>

#include <atomic>
#include <cstdio>

namespace mirla {
namespace {

// Answers without asking, as a box closed without a choice, so logic never
// blocks where no window exists.
class SilentPrompt final : public Prompt {
public:
    PromptResult message(const QString& text, PromptButtons buttons, PromptIcon, const QString&, QObject*) override
    {
        std::fprintf(stderr, "Mirla: %s\n", text.toLocal8Bit().constData());
        return ClosedAnswer(buttons);
    }
    std::optional<QString> input(const QString&, const QString&, const QString&, QObject*) override
    {
        return std::nullopt;
    }
    void progressOpen(const QString&, const QString&, int) override { }
    void progressSet(int, const QString&) override { }
    void progressClose() override { }
    void showMessageWindow(const QString& text, QObject*) override
    {
        std::fprintf(stderr, "Mirla: %s\n", text.toLocal8Bit().constData());
    }
};

SilentPrompt gSilent;
std::atomic<Prompt*> gPrompt{nullptr};
std::atomic<bool> gAnswersAwaited{true};
// Per thread: a thread that asks nothing (start-up, a DDE command) leaves
// the boxes of the others as they are.
thread_local int gNoticesOnly = 0;

Prompt& installed()
{
    Prompt* p = gPrompt.load();
    return p ? *p : gSilent;
}

void note(const QString& text)
{
    Log_Modul::WriteLog(QStringLiteral("debug.txt"), QStringLiteral("Message: ") + text);
    std::fprintf(stderr, "Mirla: %s\n", text.toLocal8Bit().constData());
}

// The prompt while nobody answers (the program's end on a signal, its
// start-up): tells what a box would have asked and answers as a box closed
// without a choice.
class NobodyAnswers final : public Prompt {
public:
    PromptResult message(const QString& text, PromptButtons buttons, PromptIcon, const QString&,
                         QObject* owner) override
    {
        note(text);
        installed().showMessageWindow(text, owner);
        return ClosedAnswer(buttons);
    }
    std::optional<QString> input(const QString& text, const QString&, const QString&, QObject*) override
    {
        note(text);
        return std::nullopt;
    }
    void progressOpen(const QString& title, const QString& text, int maximum) override
    {
        installed().progressOpen(title, text, maximum);
    }
    void progressSet(int value, const QString& text) override { installed().progressSet(value, text); }
    void progressClose() override { installed().progressClose(); }
    void progressAllowCancel(bool allow) override { installed().progressAllowCancel(allow); }
    bool progressCancelled() override { return installed().progressCancelled(); }
    void showMessageWindow(const QString& text, QObject* owner) override { installed().showMessageWindow(text, owner); }
    void focusMessageWindow() override { installed().focusMessageWindow(); }
};

NobodyAnswers gNobody;

// The prompt of every thread but the user-interface thread (the call
// engine), and of that thread before its windows exist: no box and no wait
// for a window; a message is logged at once and
// shown in the message window once the user-interface thread takes it.
class OffUiThread final : public Prompt {
public:
    PromptResult message(const QString& text, PromptButtons buttons, PromptIcon, const QString&, QObject*) override
    {
        note(text);
        showMessageWindow(text, nullptr);
        return ClosedAnswer(buttons);
    }
    std::optional<QString> input(const QString& text, const QString&, const QString&, QObject*) override
    {
        note(text);
        return std::nullopt;
    }
    void progressOpen(const QString&, const QString&, int) override { }
    void progressSet(int, const QString&) override { }
    void progressClose() override { }
    void showMessageWindow(const QString& text, QObject*) override
    {
        ui::PostView([text] { installed().showMessageWindow(text, nullptr); });
    }
};

OffUiThread gOffUi;

} // namespace

Prompt& prompt()
{
    // Also the windows' own thread before the windows exist (the calls start
    // first): nothing can be shown or answered yet.
    if (!ui::OnUiThread() || !ui::WindowsTakeWork())
        return gOffUi;
    if (!gAnswersAwaited.load() || gNoticesOnly > 0)
        return gNobody;
    return installed();
}

bool NoticesOnlyActive() { return !gAnswersAwaited.load() || gNoticesOnly > 0; }

NoticesOnly::NoticesOnly() { ++gNoticesOnly; }

NoticesOnly::~NoticesOnly() { --gNoticesOnly; }

void StopAwaitingAnswers() { gAnswersAwaited.store(false); }

bool AnswersAwaited() { return gAnswersAwaited.load(); }

PromptResult ClosedAnswer(PromptButtons buttons)
{
    switch (buttons) {
    case PromptButtons::Ok:
        return PromptResult::Ok;
    case PromptButtons::YesNo:
        return PromptResult::No;
    case PromptButtons::AbortRetryIgnore:
        // Abort gives the operation up, as Cancel does elsewhere; Retry and
        // Ignore both go on.
        return PromptResult::Abort;
    case PromptButtons::OkCancel:
    case PromptButtons::YesNoCancel:
    case PromptButtons::RetryCancel:
        break;
    }
    return PromptResult::Cancel;
}

void setPrompt(Prompt* p) { gPrompt.store(p); }

bool askWriteOver(const QString& path, QObject* owner)
{
    constexpr int kWriteOver = 3334;
    return prompt().askYesNo(path + QLatin1Char('\n') + modLanguage::GetLangString(kWriteOver), {}, owner);
}

} // namespace mirla
