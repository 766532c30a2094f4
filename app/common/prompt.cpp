#include "common/prompt.h"

#include "common/log.h"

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
std::atomic<int> gNoticesOnly{0};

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

} // namespace

Prompt& prompt()
{
    if (!gAnswersAwaited.load() || gNoticesOnly.load() > 0)
        return gNobody;
    return installed();
}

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

} // namespace mirla
