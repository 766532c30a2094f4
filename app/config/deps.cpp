/*
 * Forwards each configuration dependency to the program's common modules: each settings value is
 * read from Settings() afresh on every call, the text routines pass straight through, and every
 * log line goes to the file debug.txt.
 */
#include "deps.h"

#include <common/language.h>
#include <common/log.h>
#include <common/numbers.h>
#include <common/settings.h>

namespace mirla::config::deps {

int phoneType() { return Settings().PhoneType; }
QString textForPhone(const QString& text) { return Num_module::TextForPhone(text, 0); }
QString digitsOnly(const QString& text) { return Num_module::DigitsOnly(text); }
QString makeNumeric(const QString& text) { return Twixapi2::MakeNumeric(text); }
void writeLog(const QString& line) { Log_Modul::WriteLog(QStringLiteral("debug.txt"), line); }
QString langString(int id) { return modLanguage::GetLangString(id); }
QString programFolder() { return Settings().ProgramFolder; }
QString settingsFile() { return Settings().SettingsFile; }
bool settingsFileLoaded() { return Settings().SettingsFileLoaded; }

} // namespace mirla::config::deps
