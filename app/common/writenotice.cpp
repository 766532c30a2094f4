#include "common/writenotice.h"

#include "common/language.h"
#include "common/log.h"
#include "common/prompt.h"

#include <QDir>
#include <QStringList>

#include <cstdio>

namespace mirla::writenotice {
namespace {
QStringList g_told;
int g_callerTells = 0;

QString shownName(const QString& file)
{
    return QDir::toNativeSeparators(QDir::cleanPath(QDir::current().absoluteFilePath(file)));
}
} // namespace

QString Text(const QString& file)
{
    return modLanguage::GetLangString(1303) + QStringLiteral("\r\n") + shownName(file);
}

void WriteFailed(const QString& file, const QString& logLine)
{
    Log_Modul::WriteLog(QStringLiteral("debug.txt"), logLine);
    std::fprintf(stderr, "Mirla: %s\n", logLine.toLocal8Bit().constData());
    const QString shown = shownName(file);
    if (g_callerTells > 0 || g_told.contains(shown))
        return;
    g_told << shown;
    // One window for every file told so far: it shows the text again with
    // the new file added, so an earlier file is not lost from it.
    prompt().showMessageWindow(modLanguage::GetLangString(1303) + QStringLiteral("\r\n") +
                               g_told.join(QStringLiteral("\r\n")));
}

CallerTells::CallerTells() { ++g_callerTells; }

CallerTells::~CallerTells() { --g_callerTells; }

void Reset() { g_told.clear(); }

} // namespace mirla::writenotice
