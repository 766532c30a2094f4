// An action platform for tests: records what the action runner asks of the
// system (programs started, DDE lines sent, windows closed); which windows
// exist is scripted.
#pragma once

#include "calls/runactions.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <utility>
#include <vector>

namespace mirla::calls::testing {

// Records what the runner asks of the system; windows are scripted.
class RecordingPlatform : public ActionPlatform {
public:
    QStringList started; // program, then "|" and the arguments joined by "|"
    QStringList sent;    // "exec:" / "poke:" + parameters
    QStringList windows; // titles that exist
    QStringList closed;
    QString startError;
    QString startProgram(const QString& program, const QStringList& arguments) override
    {
        started << (QStringList{program} + arguments).join(QLatin1Char('|'));
        return startError;
    }
    QStringList asked; // titles looked for
    // While holdWindows is set, a window question waits until
    // answerWindows answers the waiting ones, in order.
    bool holdWindows = false;
    std::vector<std::function<void()>> heldWindows;
    void windowExists(const QString& title, std::function<void(bool)> answer) override
    {
        asked << title;
        windowAnswer([this, title, answer = std::move(answer)] { answer(windows.contains(title)); });
    }
    void closeWindowByTitle(const QString& title, std::function<void(const QString&)> answer) override
    {
        windowAnswer([this, title, answer = std::move(answer)] {
            closed << title;
            answer(windows.contains(title) ? QStringLiteral("OK gesendet") : QStringLiteral("Fenster nicht gefunden"));
        });
    }
    void answerWindows()
    {
        for (auto& a : std::exchange(heldWindows, {}))
            a();
    }
    void ddeExecute(const QString& serviceTopic, const QString& command, DdeDone done) override
    {
        sent << QStringLiteral("exec:") + serviceTopic + QLatin1Char('/') + command;
        answer(serviceTopic, std::move(done));
    }
    void ddePoke(const QString& serviceTopic, const QString& item, const QString& text, DdeDone done) override
    {
        sent << QStringLiteral("poke:") + serviceTopic + QLatin1Char('/') + item + QLatin1Char('/') + text;
        answer(serviceTopic, std::move(done));
    }
    void endConversations() override
    {
        ended = true;
        answerHeld(QStringLiteral("ended"));
    }

    // While holdAnswers is set, a DDE command's answer waits until
    // answerHeld gives it (to every waiting command, or to those sent to
    // one service and topic); otherwise every command succeeds at once.
    bool holdAnswers = false;
    std::vector<std::pair<QString, DdeDone>> held;
    bool ended = false;
    void answerHeld(const QString& result = {}, const QString& serviceTopic = {})
    {
        std::vector<DdeDone> now;
        for (auto it = held.begin(); it != held.end();) {
            if (serviceTopic.isEmpty() || it->first == serviceTopic) {
                now.push_back(std::move(it->second));
                it = held.erase(it);
            } else {
                ++it;
            }
        }
        for (DdeDone& done : now)
            done(result);
    }

private:
    void windowAnswer(std::function<void()> a)
    {
        if (holdWindows)
            heldWindows.push_back(std::move(a));
        else
            a();
    }
    void answer(const QString& serviceTopic, DdeDone done)
    {
        if (holdAnswers)
            held.emplace_back(serviceTopic, std::move(done));
        else
            done({});
    }
};

} // namespace mirla::calls::testing
