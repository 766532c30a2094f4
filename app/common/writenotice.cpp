#include "common/writenotice.h"

#include "common/language.h"
#include "common/log.h"
#include "common/prompt.h"
#include "common/uithread.h"

#include <QDir>
#include <QList>
#include <QStringList>

#include <algorithm>
#include <iterator>

#include <cstdio>

namespace mirla::writenotice {
namespace {

constexpr int kWriteFailed = 1303;
constexpr int kMessageCut = 1308;
constexpr int kPlayFailed = 1309;
constexpr int kCallsKept = 1345;

// What was told so far, by text, in the order the texts were first needed.
struct Told {
    int text;
    QStringList files;
};
// Kept on the user-interface thread.
QList<Told> g_told;
// Per thread: a window that tells its own failures does not silence the call
// engine's.
thread_local int g_callerTells = 0;

void told(int text, const QString& shown)
{
    auto group = std::find_if(g_told.begin(), g_told.end(), [text](const Told& t) { return t.text == text; });
    if (group == g_told.end()) {
        g_told.append(Told{text, {}});
        group = std::prev(g_told.end());
    }
    if (group->files.contains(shown))
        return;
    group->files << shown;
    // The message window keeps what it showed before below this one.
    prompt().showMessageWindow(modLanguage::GetLangString(text) + QStringLiteral("\r\n") + shown);
}

QString shownName(const QString& file)
{
    return QDir::toNativeSeparators(QDir::cleanPath(QDir::current().absoluteFilePath(file)));
}

void tell(int text, const QString& file, const QString& logLine, bool callerMayTell)
{
    Log_Modul::WriteLog(QStringLiteral("debug.txt"), logLine);
    std::fprintf(stderr, "Mirla: %s\n", logLine.toLocal8Bit().constData());
    const QString shown = shownName(file);
    if (callerMayTell && g_callerTells > 0)
        return;
    // Logged at once by whoever met the failure; told by the user-interface
    // thread whenever it runs.
    ui::PostView([text, shown] { told(text, shown); });
}

} // namespace

QString Text(const QString& file) { return Text(QStringList{file}); }

QString Text(const QStringList& files)
{
    QStringList shown;
    for (const QString& f : files)
        shown << shownName(f);
    return modLanguage::GetLangString(kWriteFailed) + QStringLiteral("\r\n") + shown.join(QStringLiteral("\r\n"));
}

void WriteFailed(const QString& file, const QString& logLine) { tell(kWriteFailed, file, logLine, true); }

void MessageCut(const QString& file, const QString& logLine) { tell(kMessageCut, file, logLine, false); }

void PlayFailed(const QString& file, const QString& logLine) { tell(kPlayFailed, file, logLine, false); }

void CallsKept(const QString& file, const QString& logLine) { tell(kCallsKept, file, logLine, false); }

void Written(const QString& file)
{
    const QString shown = shownName(file);
    // In order with the tellings posted before it.
    ui::Post([shown] {
        for (Told& t : g_told)
            t.files.removeAll(shown);
    });
}

CallerTells::CallerTells() { ++g_callerTells; }

CallerTells::~CallerTells() { --g_callerTells; }

void Reset() { g_told.clear(); }

} // namespace mirla::writenotice
