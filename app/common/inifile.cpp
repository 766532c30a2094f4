/*
 * Gives the program a QString interface to the profile module's settings files by converting every
 * name and text on the way in and out. File names go through toStdString; section, key and value
 * texts through codec::toAnsiStd, and texts read back through codec::fromAnsi. Each free function
 * is a separate call into profile, while Snapshot and Editor each own one profile object for a
 * series of lookups or writes behind a pointer to a private Impl. The profile module's file states
 * are mapped onto this module's own enum.
 */
#include "common/inifile.h"

#include "common/codec.h"
#include "common/log.h"
#include "profile.h"

namespace mirla::ini {
namespace {

// File names and texts are converted differently: the path as the std::string of the QString, the
// texts through the codec's ANSI conversion.
std::string path(const QString& file) { return file.toStdString(); }
std::string ansi(const QString& s) { return codec::toAnsiStd(s); }

QStringList toList(const std::vector<std::string>& v)
{
    QStringList out;
    for (const auto& s : v)
        out << codec::fromAnsi(s);
    return out;
}

// Missing, Ok and Unreadable map one to one; Damaged, and any value the switch does not list, end
// as Damaged.
FileState fromProfile(profile::FileState s)
{
    switch (s) {
    case profile::FileState::Missing:
        return FileState::Missing;
    case profile::FileState::Ok:
        return FileState::Ok;
    case profile::FileState::Unreadable:
        return FileState::Unreadable;
    case profile::FileState::Damaged:
        break;
    }
    return FileState::Damaged;
}

} // namespace

// The default is converted too, so a missing key returns def after a round trip through the codec.
QString readString(const QString& file, const QString& section, const QString& key, const QString& def)
{
    return codec::fromAnsi(profile::getString(path(file), ansi(section), ansi(key), ansi(def)));
}

std::int32_t readInt(const QString& file, const QString& section, const QString& key, std::int32_t def)
{
    return profile::getInt(path(file), ansi(section), ansi(key), def);
}

bool hasKey(const QString& file, const QString& section, const QString& key)
{
    return profile::hasKey(path(file), ansi(section), ansi(key));
}

bool writeString(const QString& file, const QString& section, const QString& key, const QString& value)
{
    return profile::writeString(path(file), ansi(section), ansi(key), ansi(value));
}

bool writeText(const QString& file, const QString& section, const QString& key, const QString& value)
{
    return profile::writeText(path(file), ansi(section), ansi(key), ansi(value));
}

bool writeInt(const QString& file, const QString& section, const QString& key, std::int32_t value)
{
    return profile::writeInt(path(file), ansi(section), ansi(key), value);
}

bool deleteKey(const QString& file, const QString& section, const QString& key)
{
    return profile::deleteKey(path(file), ansi(section), ansi(key));
}

bool deleteSection(const QString& file, const QString& section)
{
    return profile::deleteSection(path(file), ansi(section));
}

namespace {
// Refusals go to "debug.txt" as "who: [section] key not written to file".
void logRefused(const QString& who, const QString& file, const QString& section, const QString& key)
{
    Log_Modul::WriteLog(QStringLiteral("debug.txt"),
                        who + QStringLiteral(": [") + section + QStringLiteral("] ") + key +
                            QStringLiteral(" not written to ") + file);
}
} // namespace

// The result is still returned, so a caller may act on it besides the log entry.
bool writeStringOrLog(const QString& who, const QString& file, const QString& section, const QString& key,
                      const QString& value)
{
    const bool ok = writeString(file, section, key, value);
    if (!ok)
        logRefused(who, file, section, key);
    return ok;
}

bool deleteKeyOrLog(const QString& who, const QString& file, const QString& section, const QString& key)
{
    const bool ok = deleteKey(file, section, key);
    if (!ok)
        logRefused(who, file, section, key);
    return ok;
}

QStringList sectionNames(const QString& file) { return toList(profile::sectionNames(path(file))); }

QStringList keyNames(const QString& file, const QString& section)
{
    return toList(profile::keyNames(path(file), ansi(section)));
}

FileState fileState(const QString& file) { return fromProfile(profile::fileState(path(file))); }

// Holds the profile snapshot, which is built from the file when the Snapshot is constructed.
struct Snapshot::Impl {
    explicit Impl(const QString& file) : snap(path(file)) { }
    profile::Snapshot snap;
};

// Owns d, deleted in the destructor; copying is deleted so it is never deleted twice.
Snapshot::Snapshot(const QString& file) : d(new Impl(file)) { }
Snapshot::~Snapshot() { delete d; }

FileState Snapshot::state() const { return fromProfile(d->snap.state()); }

QString Snapshot::readString(const QString& section, const QString& key, const QString& def) const
{
    return codec::fromAnsi(d->snap.getString(ansi(section), ansi(key), ansi(def)));
}

std::int32_t Snapshot::readInt(const QString& section, const QString& key, std::int32_t def) const
{
    return d->snap.getInt(ansi(section), ansi(key), def);
}

bool Snapshot::hasKey(const QString& section, const QString& key) const
{
    return d->snap.hasKey(ansi(section), ansi(key));
}

struct Editor::Impl {
    explicit Impl(const QString& file) : ed(path(file)) { }
    profile::Editor ed;
};

Editor::Editor(const QString& file) : d(new Impl(file)) { }
Editor::~Editor() { delete d; }

FileState Editor::state() const { return fromProfile(d->ed.state()); }

bool Editor::writeString(const QString& section, const QString& key, const QString& value)
{
    return d->ed.writeString(ansi(section), ansi(key), ansi(value));
}

bool Editor::writeText(const QString& section, const QString& key, const QString& value)
{
    return d->ed.writeText(ansi(section), ansi(key), ansi(value));
}

bool Editor::writeInt(const QString& section, const QString& key, std::int32_t value)
{
    return d->ed.writeInt(ansi(section), ansi(key), value);
}

// The profile editor's results for deletions are not passed on; only commit reports whether the
// file was written.
void Editor::deleteKey(const QString& section, const QString& key) { d->ed.deleteKey(ansi(section), ansi(key)); }
void Editor::deleteSection(const QString& section) { d->ed.deleteSection(ansi(section)); }
// Nothing reaches the file before this; destroying an Editor without commit writes nothing through
// this code.
bool Editor::commit() { return d->ed.commit(); }

} // namespace mirla::ini
