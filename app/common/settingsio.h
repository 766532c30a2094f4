// Loading and saving the program-wide settings (settings.h) from "Mirla.ini"
// and the registry, and the registry routines of the program.
//
// Thread: user-interface thread.
#pragma once

#include "platform/registry/registry.h"

#include <QString>
#include <QStringList>

#include <cstdint>

namespace modRegSet {

using mirla::registry::Root;
constexpr std::uint32_t REG_SZ = 1;
constexpr std::uint32_t REG_DWORD = 4;

// A value as the routines pass it: a text for REG_SZ, a number for REG_DWORD.
struct RegValue {
    QString text;
    std::uint32_t number = 0;
};

// The registry file in use (default: mirla::registry::defaultPath()).
void SetStorePath(const QString& path);
mirla::registry::Store Store();

// ReadValue's rules: a failed query gives the default and the error code; a
// value of another type -1 and an empty value (0 / "").
long ReadValue(Root root, const QString& subkey, const QString& name, std::uint32_t type, RegValue& out,
               const RegValue& def);
RegValue ReadKeyValue(Root root, const QString& subkey, const QString& name, std::uint32_t type, const RegValue& def);
QString ReadKeyString(Root root, const QString& subkey, const QString& name, const QString& def);
std::uint32_t ReadKeyDword(Root root, const QString& subkey, const QString& name, std::uint32_t def);
// Creates the key first; result of the write (16-bit); other types write
// nothing and give 0.
std::int16_t WriteKeyValue(const QString& subkey, const QString& name, const RegValue& value, std::uint32_t type,
                           Root root);
std::int16_t CreateKey(const QString& subkey, Root root);

} // namespace modRegSet

namespace Zadad30 {

// Registry values into the settings, then the language (SetLanguage). May
// throw modLanguage::BindError after the values are read.
void RegistryLoad();
// The registry's language alone (SetLanguage), for what a start that ends
// before the settings are loaded tells the user; a value that cannot be
// read leaves English. Never throws.
void LanguageFromRegistry();
// False when a value could not be written.
bool RegistrySave();
// The whole load at start: registry, then the settings file. The settings
// file is read even when the language library is missing (the error is
// logged); a settings file that cannot be read leaves the defaults and keeps
// the save from writing it.
void SettingsLoad();
// The whole save: registry, then the settings file (in one rewrite). The
// files it could not write (the settings file also while it was not read at
// start: it is never written then); empty when all were written.
QStringList SettingsSave();

inline constexpr const char* kRegistryKey = "Software\\QUARN\\Mirla";

} // namespace Zadad30
