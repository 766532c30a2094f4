// An action platform for tests: records what the action runner asks of the
// system (programs started, DDE lines sent, windows closed); which windows
// exist is scripted.
#pragma once

#include "calls/runactions.h"

#include <QString>
#include <QStringList>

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
    bool windowExists(const QString& title) override { return windows.contains(title); }
    QString closeWindowByTitle(const QString& title) override
    {
        closed << title;
        return windows.contains(title) ? QStringLiteral("OK gesendet") : QStringLiteral("Fenster nicht gefunden");
    }
    QString ddeExecute(const QString& serviceTopic, const QString& command) override
    {
        sent << QStringLiteral("exec:") + serviceTopic + QLatin1Char('/') + command;
        return {};
    }
    QString ddePoke(const QString& serviceTopic, const QString& item, const QString& text) override
    {
        sent << QStringLiteral("poke:") + serviceTopic + QLatin1Char('/') + item + QLatin1Char('/') + text;
        return {};
    }
};

} // namespace mirla::calls::testing
