// What the configuration model takes from the program's common services, in
// one place: the telephone model code, the text routines, the debug log, the
// language texts, the program folder and the settings file.
#pragma once

#include <QString>

namespace mirla::config::deps {

// The program-wide telephone model code, read at the moment of use.
int phoneType();
// The telephone's text rule (the text unchanged) and the digits-only filter.
QString textForPhone(const QString& text);
QString digitsOnly(const QString& text);
QString makeNumeric(const QString& text);
// One line to the debug log.
void writeLog(const QString& line);
// Language text by number (empty when the language library is missing).
QString langString(int id);
// Folder of the configuration files, ending in the path separator, and the
// settings file "Mirla.ini".
QString programFolder();
QString settingsFile();
// Whether the settings file was read at start. While it was not (damaged or
// unreadable), nothing that belongs to it is written back: not the settings,
// not the list of configurations or their files, not the time control.
bool settingsFileLoaded();

} // namespace mirla::config::deps
