#include "common/inifile.h"

#include "common/codec.h"
#include "profile.h"

namespace mirla::ini {
namespace {

std::string path(const QString& file) { return file.toStdString(); }
std::string ansi(const QString& s) { return codec::toAnsiStd(s); }

QStringList toList(const std::vector<std::string>& v)
{
    QStringList out;
    for (const auto& s : v)
        out << codec::fromAnsi(s);
    return out;
}

} // namespace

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

QStringList sectionNames(const QString& file) { return toList(profile::sectionNames(path(file))); }

QStringList keyNames(const QString& file, const QString& section)
{
    return toList(profile::keyNames(path(file), ansi(section)));
}

FileState fileState(const QString& file)
{
    switch (profile::fileState(path(file))) {
    case profile::FileState::Missing: return FileState::Missing;
    case profile::FileState::Ok: return FileState::Ok;
    case profile::FileState::Unreadable: return FileState::Unreadable;
    case profile::FileState::Damaged: break;
    }
    return FileState::Damaged;
}

} // namespace mirla::ini
