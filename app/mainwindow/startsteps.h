// What the start's two halves (the calls' start before the windows, the
// window's load after them) and the window's end share: their log lines,
// their guarded statements and the settings they read.
// Thread: the windows' thread (also before the windows exist).
#pragma once

#include "calls/fatalstart.h"
#include "common/inifile.h"
#include "common/log.h"
#include "common/settings.h"

#include <QString>

#include <exception>

namespace mirla::mainwindow::parts {

inline const QString kDebug = QStringLiteral("debug.txt");
inline const QString kMain = QStringLiteral("Main");
inline const QString kSetup = QStringLiteral("Setup");

inline void log(const QString& text) { Log_Modul::WriteLog(kDebug, text); }
inline void step(const char* name) { log(QStringLiteral("Main Form_Load:") + QLatin1String(name)); }

// A start-up statement: an error is logged and the next statement runs; a
// failure that ends the program passes through.
template <typename F> void guarded(F&& f)
{
    try {
        f();
    } catch (const mirla::calls::FatalStart&) {
        throw;
    } catch (const std::exception& e) {
        log(QStringLiteral("Main Form_Load: Error:") + QString::fromLocal8Bit(e.what()));
    } catch (...) {
        log(QStringLiteral("Main Form_Load: Error:unknown error"));
    }
}

inline QString settingsFile() { return Settings().SettingsFile; }
inline int readInt(const QString& section, const char* key, int def)
{
    return mirla::ini::readInt(settingsFile(), section, QLatin1String(key), def);
}
inline bool writeNumber(const QString& section, const char* key, int value)
{
    return mirla::ini::writeString(settingsFile(), section, QLatin1String(key), QString::number(value));
}

} // namespace mirla::mainwindow::parts
