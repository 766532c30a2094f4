// A prompt for tests: records every call and answers from a script.
// Thread: the test's thread.
#pragma once

#include "common/prompt.h"

#include <QList>
#include <QStringList>

#include <deque>

namespace mirla::testing {

class ScriptedPrompt final : public Prompt {
public:
    enum class Kind { Message, Input, ProgressOpen, ProgressSet, ProgressClose, MessageWindow };
    struct Call {
        Kind kind;
        QString text;
        QString title;
        PromptButtons buttons = PromptButtons::Ok;
        PromptIcon icon = PromptIcon::None;
        int value = 0;
        QObject* owner = nullptr;
    };

    // Answers used in order; when they run out: Ok for Ok/OkCancel, No for
    // Yes/No boxes, Cancel otherwise, and "cancelled" for input boxes.
    std::deque<PromptResult> answers;
    std::deque<std::optional<QString>> inputs;
    QList<Call> calls;
    // The progress box's Cancel button: pressed when true and allowed.
    bool pressCancel = false;
    bool cancelAllowed = false;

    PromptResult message(const QString& text, PromptButtons buttons, PromptIcon icon, const QString& title,
                         QObject* owner) override
    {
        calls.append({Kind::Message, text, title, buttons, icon, 0, owner});
        if (!answers.empty()) {
            const PromptResult r = answers.front();
            answers.pop_front();
            return r;
        }
        switch (buttons) {
        case PromptButtons::Ok:
        case PromptButtons::OkCancel:
            return PromptResult::Ok;
        case PromptButtons::YesNo:
        case PromptButtons::YesNoCancel:
            return PromptResult::No;
        default:
            return PromptResult::Cancel;
        }
    }
    std::optional<QString> input(const QString& text, const QString& title, const QString&, QObject* owner) override
    {
        calls.append({Kind::Input, text, title, PromptButtons::OkCancel, PromptIcon::None, 0, owner});
        if (inputs.empty())
            return std::nullopt;
        // Taken apart so GCC's optimiser sees every path initialise the text.
        const bool given = inputs.front().has_value();
        const QString answer = given ? *inputs.front() : QString();
        inputs.pop_front();
        if (!given)
            return std::nullopt;
        return answer;
    }
    void progressOpen(const QString& title, const QString& text, int maximum) override
    {
        calls.append({Kind::ProgressOpen, text, title, PromptButtons::Ok, PromptIcon::None, maximum, nullptr});
    }
    void progressSet(int value, const QString& text) override
    {
        calls.append({Kind::ProgressSet, text, {}, PromptButtons::Ok, PromptIcon::None, value, nullptr});
    }
    void progressClose() override
    {
        calls.append({Kind::ProgressClose, {}, {}, PromptButtons::Ok, PromptIcon::None, 0, nullptr});
    }
    void progressAllowCancel(bool allow) override { cancelAllowed = allow; }
    bool progressCancelled() override { return cancelAllowed && pressCancel; }
    void showMessageWindow(const QString& text, QObject* owner) override
    {
        calls.append({Kind::MessageWindow, text, {}, PromptButtons::Ok, PromptIcon::None, 0, owner});
    }

    QStringList texts(Kind kind) const
    {
        QStringList out;
        for (const Call& c : calls)
            if (c.kind == kind)
                out << c.text;
        return out;
    }
};

// Installs a scripted prompt for the lifetime of the guard.
class ScopedPrompt {
public:
    explicit ScopedPrompt(Prompt& p) { setPrompt(&p); }
    ~ScopedPrompt() { setPrompt(nullptr); }
    ScopedPrompt(const ScopedPrompt&) = delete;
    ScopedPrompt& operator=(const ScopedPrompt&) = delete;
};

} // namespace mirla::testing
