/*
 * Runs a set of save steps, collects the names of files they could not write, records them, and
 * shows the user one notice for all of them. Write, Tell and Now are meant to be used in that
 * order, with Now doing both in one call.
 */
#include "common/keep.h"

#include "common/log.h"
#include "common/prompt.h"
#include "common/writenotice.h"

#include <cstdio>

namespace mirla::keep {

QStringList Write(std::initializer_list<Writer> writers)
{
    // Each file is listed once even when several writers report it, so the log and the notice name
    // it once.
    QStringList failed;
    for (const Writer& w : writers) {
        if (!w)
            continue;
        for (const QString& f : w())
            if (!failed.contains(f))
                failed << f;
    }
    for (const QString& f : std::as_const(failed)) {
        const QString line = QStringLiteral("Keep: ") + f + QStringLiteral(" could not be written; it is as it was");
        Log_Modul::WriteLog(QStringLiteral("debug.txt"), line);
        // Also written to stderr, so the failure shows even where the debug log itself cannot be
        // written.
        std::fprintf(stderr, "Mirla: %s\n", line.toLocal8Bit().constData());
    }
    return failed;
}

bool Tell(QObject* owner, const QStringList& notWritten)
{
    if (notWritten.isEmpty())
        return true;
    prompt().message(writenotice::Text(notWritten), PromptButtons::Ok, PromptIcon::Exclamation, {}, owner);
    return false;
}

bool Now(QObject* owner, std::initializer_list<Writer> writers) { return Tell(owner, Write(writers)); }

} // namespace mirla::keep
