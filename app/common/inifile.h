// QString front of the private-profile module (platform/profile): the
// settings file "Mirla.ini" and the configuration files. Texts cross to the
// file as Windows-1252, file names as UTF-8. Semantics as in profile.h:
// case-insensitive names, trimmed values with one pair of quotes dropped, no
// caching, atomic writes, damaged files read as empty and never rewritten.
// Any thread (the module serialises its calls).
#pragma once

#include <QString>
#include <QStringList>

#include <cstdint>

namespace mirla::ini {

// Whole value, not cut (see basCommon::ReadIniString for the 254-character
// read the program's settings use).
QString readString(const QString& file, const QString& section, const QString& key,
                   const QString& def = {});
// Leading decimal number (sign allowed), 0 without digits, def when missing or
// empty; 32 bits. Callers holding 16-bit settings keep the low 16 bits.
std::int32_t readInt(const QString& file, const QString& section, const QString& key,
                     std::int32_t def);
bool hasKey(const QString& file, const QString& section, const QString& key);
// False when the file could not be written (it is then unchanged).
bool writeString(const QString& file, const QString& section, const QString& key,
                 const QString& value);
bool writeInt(const QString& file, const QString& section, const QString& key, std::int32_t value);
bool deleteKey(const QString& file, const QString& section, const QString& key);
bool deleteSection(const QString& file, const QString& section);
QStringList sectionNames(const QString& file);
QStringList keyNames(const QString& file, const QString& section);

enum class FileState { Missing, Ok, Unreadable, Damaged };
FileState fileState(const QString& file);

} // namespace mirla::ini
