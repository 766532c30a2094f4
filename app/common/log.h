// The debug log: time-stamped lines appended to a named file while the
// [Setup] "ErrorLog" switch is on.
#pragma once

#include <QString>

class QDateTime;

namespace Log_Modul {

// Appends "<general date and time>\t<text>\r\n" to the file (a relative name
// is taken against the current directory) when the switch is on; otherwise
// returns at once without touching the file. Opens, appends and closes for
// every line, so lines are on disk when the call returns. Every failure is
// swallowed. Text goes to the file as Windows-1252.
// Thread: any thread; calls are serialised by one lock.
void WriteLog(const QString& file, const QString& text);

// The switch ([Setup] "ErrorLog" not 0). Off until the settings are loaded;
// Zadad30::SettingsLoad sets it. Any thread.
void SetEnabled(bool on);
bool Enabled();

// The time stamp as WriteLog writes it (system locale's short date, a blank,
// the time; the date alone at exactly midnight).
QString FormatTimestamp(const QDateTime& when);

} // namespace Log_Modul
