/*
 * Writes the debug log behind a process-wide switch: WriteLog builds a time-stamped line and then
 * appends it to the file under one mutex, with FormatTimestamp supplying the stamp. Nothing is
 * written until SetEnabled(true) has been called.
 */
#include "common/log.h"

#include "common/appendfile.h"
#include "common/codec.h"

#include <QDateTime>
#include <QFile>
#include <QLocale>

#include <atomic>
#include <mutex>

namespace Log_Modul {
namespace {

std::atomic<bool> gEnabled{false};
std::mutex gLock;

} // namespace

void SetEnabled(bool on) { gEnabled.store(on); }
bool Enabled() { return gEnabled.load(); }

QString FormatTimestamp(const QDateTime& when)
{
    const QLocale loc = QLocale::system();
    QString date = loc.toString(when.date(), QLocale::ShortFormat);
    if (when.time() == QTime(0, 0))
        return date;
    // The locale's long time without a time zone.
    QString fmt = loc.timeFormat(QLocale::LongFormat);
    // Drops the zone letters from the locale's long time format, so "HH:mm:ss t" becomes "HH:mm:ss
    // " and trimming then removes the blank.
    fmt.remove(QLatin1Char('t'));
    return date + QLatin1Char(' ') + when.time().toString(fmt.trimmed());
}

void WriteLog(const QString& file, const QString& text)
{
    if (!gEnabled.load())
        return;
    try {
        const QDate d = QDate::currentDate();
        const QTime t = QTime::currentTime();
        QByteArray line = mirla::codec::toAnsi(FormatTimestamp(QDateTime(d, t)));
        line += '\t';
        line += mirla::codec::toAnsi(text);
        line += "\r\n";
        // The line is built before the lock, so only opening, writing and closing the file are
        // serialised.
        std::lock_guard guard(gLock);
        QFile f;
        if (!mirla::OpenForAppend(f, file))
            return;
        f.write(line);
        f.close();
    } catch (...) {
        // The log never fails its caller.
    }
}

} // namespace Log_Modul
