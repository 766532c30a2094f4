#include "common/prompt.h"

#include <QByteArray>

#include <atomic>
#include <cstdio>

namespace mirla {
namespace {

// Answers without asking, so logic never blocks where no window exists.
class SilentPrompt final : public Prompt {
public:
    PromptResult message(const QString& text, PromptButtons buttons, PromptIcon, const QString&, QObject*) override
    {
        std::fprintf(stderr, "Mirla: %s\n", text.toLocal8Bit().constData());
        switch (buttons) {
        case PromptButtons::Ok:
        case PromptButtons::OkCancel:
            return PromptResult::Ok;
        case PromptButtons::YesNo:
        case PromptButtons::YesNoCancel:
            return PromptResult::No;
        case PromptButtons::RetryCancel:
            return PromptResult::Cancel;
        case PromptButtons::AbortRetryIgnore:
            return PromptResult::Abort;
        }
        return PromptResult::Cancel;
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

} // namespace

Prompt& prompt()
{
    Prompt* p = gPrompt.load();
    return p ? *p : gSilent;
}

void setPrompt(Prompt* p) { gPrompt.store(p); }

} // namespace mirla
