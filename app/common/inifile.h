// QString front of the private-profile module (platform/profile): the
// settings file "Mirla.ini" and the configuration files. Texts cross to the
// file as Windows-1252, file names as UTF-8. Semantics as in profile.h:
// case-insensitive names, trimmed values with one pair of quotes dropped, no
// caching, atomic writes, damaged files read as empty and never rewritten,
// read-only files never rewritten.
// Any thread (the module serialises its calls).
#pragma once

#include <QString>
#include <QStringList>

#include <cstdint>

namespace mirla::ini {

// Whole value, not cut (see basCommon::ReadIniString for the 254-character
// read the program's settings use).
QString readString(const QString& file, const QString& section, const QString& key, const QString& def = {});
// Leading decimal number (sign allowed), 0 without digits, def when missing or
// empty; 32 bits. Callers holding 16-bit settings keep the low 16 bits.
std::int32_t readInt(const QString& file, const QString& section, const QString& key, std::int32_t def);
bool hasKey(const QString& file, const QString& section, const QString& key);
// False when the file could not be written (it is then unchanged).
bool writeString(const QString& file, const QString& section, const QString& key, const QString& value);
// A text that must read back exactly as given: inside one pair of quotation
// marks when it has blanks at an end or is quoted itself (profile.h,
// storedText). Every text setting and configuration text is written so.
bool writeText(const QString& file, const QString& section, const QString& key, const QString& value);
bool writeInt(const QString& file, const QString& section, const QString& key, std::int32_t value);
bool deleteKey(const QString& file, const QString& section, const QString& key);
// The same for a write nobody waits on (a window's place as it closes): a
// refusal goes to the debug log, naming `who`, the key and the file.
bool writeStringOrLog(const QString& who, const QString& file, const QString& section, const QString& key,
                      const QString& value);
bool deleteKeyOrLog(const QString& who, const QString& file, const QString& section, const QString& key);
bool deleteSection(const QString& file, const QString& section);
QStringList sectionNames(const QString& file);
QStringList keyNames(const QString& file, const QString& section);

enum class FileState { Missing, Ok, Unreadable, Damaged };
FileState fileState(const QString& file);

// One reading of the file for many lookups in a row (same rules as above).
class Snapshot {
public:
    explicit Snapshot(const QString& file);
    ~Snapshot();
    Snapshot(const Snapshot&) = delete;
    Snapshot& operator=(const Snapshot&) = delete;
    FileState state() const;
    QString readString(const QString& section, const QString& key, const QString& def = {}) const;
    std::int32_t readInt(const QString& section, const QString& key, std::int32_t def) const;
    bool hasKey(const QString& section, const QString& key) const;

private:
    struct Impl;
    Impl* d;
};

// Many writes with one rewrite of the file (a settings or configuration
// save): the same content the single writes would give, written atomically
// by commit() (false for a damaged or unreadable file, left untouched, or a
// failed write). Not thread-safe itself.
class Editor {
public:
    explicit Editor(const QString& file);
    ~Editor();
    Editor(const Editor&) = delete;
    Editor& operator=(const Editor&) = delete;
    FileState state() const;
    bool writeString(const QString& section, const QString& key, const QString& value);
    bool writeText(const QString& section, const QString& key, const QString& value);
    bool writeInt(const QString& section, const QString& key, std::int32_t value);
    void deleteKey(const QString& section, const QString& key);
    void deleteSection(const QString& section);
    bool commit();

private:
    struct Impl;
    Impl* d;
};

} // namespace mirla::ini
