/*
 * Reads and writes the program's settings in two stores: a registry-style key store for the phone
 * type, PBX prefixes, area code and language, and the settings file for everything else, including
 * the event actions and the last dialled numbers. SettingsLoad calls RegistryLoad first, then
 * reads the file through one snapshot held in gLoading, and records what each store held as a
 * base. SettingsSave writes only values that differ from that base or that the store lacks, merges
 * the two lists with the file as it stands, and then records a new base. Notes found before the
 * log switch is read wait in gPending.
 */
#include "common/settingsio.h"

#include "common/inifile.h"
#include "common/language.h"
#include "common/listmerge.h"
#include "common/log.h"
#include "common/numbers.h"
#include "common/paths.h"
#include "common/prompt.h"
#include "common/settings.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>

#include <cstdio>
#include <mutex>
#include <vector>

namespace modRegSet {
namespace {

// Guards gPath: SetStorePath and Store both take it, so a store is always opened on a whole path.
std::mutex gPathLock;
QString gPath;

} // namespace

void SetStorePath(const QString& path)
{
    std::lock_guard guard(gPathLock);
    gPath = path;
}

// The path is copied under the lock and each call makes a new Store; an empty path gives a
// default-constructed one.
mirla::registry::Store Store()
{
    std::lock_guard guard(gPathLock);
    return gPath.isEmpty() ? mirla::registry::Store() : mirla::registry::Store(gPath.toStdString());
}

// Returns the store's own code when the query fails, with out set to def. Returns -1 when the
// value has another type than asked, or when the type asked is neither REG_SZ nor REG_DWORD, with
// out set to empty text and 0. Returns 0 on success.
long ReadValue(Root root, const QString& subkey, const QString& name, std::uint32_t type, RegValue& out,
               const RegValue& def)
{
    mirla::registry::Value v;
    const long rc = Store().queryValue(root, subkey.toStdString(), name.toStdString(), v);
    if (rc != mirla::registry::kSuccess) {
        out = def;
        return rc;
    }
    out = RegValue{};
    if (v.type != type || (type != REG_SZ && type != REG_DWORD))
        return -1;
    if (type == REG_SZ) {
        QString t = QString::fromUtf8(v.text);
        // A text is cut at its first NUL, so a stored "ab" followed by a NUL and "cd" reads as
        // "ab".
        const qsizetype nul = t.indexOf(QChar(0));
        out.text = nul < 0 ? t : t.left(nul);
    } else {
        out.number = v.number;
    }
    return 0;
}

// The return code is dropped: a missing value yields def, and a value of another type yields empty
// text and 0.
RegValue ReadKeyValue(Root root, const QString& subkey, const QString& name, std::uint32_t type, const RegValue& def)
{
    RegValue v;
    ReadValue(root, subkey, name, type, v, def);
    return v;
}

QString ReadKeyString(Root root, const QString& subkey, const QString& name, const QString& def)
{
    return ReadKeyValue(root, subkey, name, REG_SZ, RegValue{def, 0}).text;
}

std::uint32_t ReadKeyDword(Root root, const QString& subkey, const QString& name, std::uint32_t def)
{
    return ReadKeyValue(root, subkey, name, REG_DWORD, RegValue{{}, def}).number;
}

std::int16_t CreateKey(const QString& subkey, Root root)
{
    return static_cast<std::int16_t>(Store().createKey(root, subkey.toStdString()));
}

// Creates the key first, so that a value can go into a subkey that does not exist yet. The
// creation's result is not checked; the result of setValue is returned.
std::int16_t WriteKeyValue(const QString& subkey, const QString& name, const RegValue& value, std::uint32_t type,
                           Root root)
{
    CreateKey(subkey, root);
    mirla::registry::Value v;
    if (type == REG_SZ) {
        v.type = mirla::registry::kString;
        v.text = value.text.toUtf8().toStdString();
    } else if (type == REG_DWORD) {
        v.type = mirla::registry::kDword;
        v.number = value.number;
    } else {
        return 0;
    }
    return static_cast<std::int16_t>(Store().setValue(root, subkey.toStdString(), name.toStdString(), v));
}

} // namespace modRegSet

namespace Zadad30 {
namespace {

using modRegSet::Root;

const QString kDebug = QStringLiteral("debug.txt");
const QString kKey = QString::fromLatin1(kRegistryKey);

// Whether the registry held the two PBX prefixes at the last load: then they
// win over the settings file's [Setup] keys.
bool gRegistryHasPrefix = false;
bool gRegistryHasPrefixIn = false;

// Lines worth logging that were found before the log switch was known.
QStringList gPending;

// The settings file as read at the start of the load (one reading for the
// whole load; nothing writes the file meanwhile).
const mirla::ini::Snapshot* gLoading = nullptr;

// Every note goes to stderr. It goes into debug.txt only while logging is on; until then it waits
// in gPending, which SettingsLoad flushes once it has read ErrorLog.
void note(const QString& line)
{
    std::fprintf(stderr, "Mirla: %s\n", line.toLocal8Bit().constData());
    if (Log_Modul::Enabled())
        Log_Modul::WriteLog(kDebug, line);
    else
        gPending << line;
}

// A value of the wrong type reads as 0, because ReadValue empties out, and a missing one reads as
// def. A wrong type and a damaged registry file are both noted.
std::uint32_t readDword(const QString& name, std::uint32_t def)
{
    modRegSet::RegValue v;
    const long rc =
        modRegSet::ReadValue(Root::LocalMachine, kKey, name, modRegSet::REG_DWORD, v, modRegSet::RegValue{{}, def});
    if (rc == -1)
        note(QStringLiteral("RegistryLoad: value ") + name + QStringLiteral(" has another type, read as 0"));
    else if (rc == mirla::registry::kCorrupt)
        note(QStringLiteral("RegistryLoad: registry file damaged, default used for ") + name);
    return v.number;
}

// held tells whether the registry has the value at all, even one of another type. RegistryLoad
// uses it to let the registry's prefix win over [Setup].
QString readText(const QString& name, const QString& def, bool* held = nullptr)
{
    modRegSet::RegValue v;
    const long rc =
        modRegSet::ReadValue(Root::LocalMachine, kKey, name, modRegSet::REG_SZ, v, modRegSet::RegValue{def, 0});
    if (held)
        *held = rc == 0 || rc == -1;
    if (rc == -1)
        note(QStringLiteral("RegistryLoad: value ") + name + QStringLiteral(" has another type, read as empty"));
    else if (rc == mirla::registry::kCorrupt)
        note(QStringLiteral("RegistryLoad: registry file damaged, default used for ") + name);
    return v.text;
}

// Integer settings: the leading number of the value; a value that holds no
// number at all is skipped (logged) and the default kept.
std::int32_t readInt(const QString& section, const QString& key, std::int32_t def)
{
    // Precondition: gLoading is set, which holds only inside SettingsLoad. An empty or missing
    // value gives def without a note.
    const QString raw = gLoading->readString(section, key, QString());
    if (raw.isEmpty())
        return def;
    QString t = raw;
    if (t.startsWith(QLatin1Char('-')) || t.startsWith(QLatin1Char('+')))
        t.remove(0, 1);
    // isDigit also accepts non-ASCII digits, so the second test limits the first character to 0 to
    // 9. Example: "-x" is noted and gives def; "+12" passes on to the snapshot's own readInt.
    if (t.isEmpty() || !t.at(0).isDigit() || t.at(0).unicode() > '9') {
        note(QStringLiteral("SettingsLoad: [") + section + QStringLiteral("] ") + key +
             QStringLiteral(" is not a number, default used"));
        return def;
    }
    return gLoading->readInt(section, key, def);
}

std::int16_t readInt16(const QString& section, const QString& key, std::int16_t def)
{
    // The cast keeps 16 bits: a file value of 70000 becomes 70000 - 65536 = 4464.
    return static_cast<std::int16_t>(readInt(section, key, def));
}

// basCommon::ReadIniString's rule, answered from the snapshot.
QString readString(const QString& section, const QString& key, const QString& def)
{
    // The default passes through CutIniText too, so a missing key gives the same result as a
    // stored default.
    return basCommon::CutIniText(gLoading->readString(section, key, basCommon::CutIniText(def)));
}

QString actionKey(int i, const char* field)
{
    // Example: actionKey(3, "Typ") gives "Action3 Typ".
    return QStringLiteral("Action") + QString::number(i) + QLatin1Char(' ') + QLatin1String(field);
}

// One value of the settings file as the save stores it.
struct Put {
    QString section, key, value;
    bool text = false; // read back exactly as saved (writeText)
};

// Every single value the save stores (the two lists apart).
std::vector<Put> singleValues(const ProgramSettings& s)
{
    // The entries come in the order the save writes them. The registry values, the action list and
    // the numbers list are not part of it.
    std::vector<Put> out;
    auto number = [&](const QString& section, const char* key, std::int32_t v) {
        out.push_back({section, QString::fromUtf8(key), QString::number(v), false});
    };
    // Texts read back exactly as saved, also a command line with quotation
    // marks or a text with blanks at an end.
    auto text = [&](const QString& section, const char* key, const QString& v) {
        out.push_back({section, QString::fromUtf8(key), v, true});
    };
    const QString setup = QStringLiteral("Setup");
    number(setup, "Com Port", s.ComPort);
    number(setup, "USETAPI", s.USETAPI);
    number(setup, "ErrorLog", s.ErrorLog);
    number(setup, "Log enable", s.LogEnable);
    number(setup, "Monitor im Tray", s.MonitorImTray);
    // The country code is stored without leading zeros, so "0049" is written as "49", matching
    // what the load keeps.
    QString land = s.LandesCode;
    while (land.startsWith(QLatin1Char('0')))
        land.remove(0, 1);
    text(setup, "LandesCode", land);
    number(setup, "MSNAnzahl", s.MSNAnzahl);
    number(setup, "SelFirmware", s.SelFirmware);
    number(setup, "ReadBookAtStart", s.ReadBookAtStart);
    number(setup, "TransAuto", s.TransAuto);
    number(setup, "UseDInfo", s.UseDInfo);
    text(setup, "DInfoPrefix", s.DInfoPrefix);
    text(setup, "DInfoPath", s.DInfoPath);
    number(setup, "UseTwixTel", s.UseTwixTel);
    text(setup, "TwixTelPrefix", s.TwixTelPrefix);
    text(setup, "TwixTelDrive", s.TwixTelDrive);
    number(setup, "IgnoreDigits", s.IgnoreDigits);
    number(setup, "IgnoreNumbers", s.IgnoreNumbers);
    const QString actions = QStringLiteral("Actions");
    number(actions, "Showonring", s.Showonring);
    number(actions, "MinimizeOnSilence", s.MinimizeOnSilence);
    number(QStringLiteral("Konfig"), "LoadKonfigAtStart", s.LoadKonfigAtStart);
    number(QStringLiteral("Dial"), "DialMSN", s.DialMSN);
    number(QStringLiteral("Dial"), "UseDialMSN", s.UseDialMSN);
    return out;
}

// The field order of an action in both actionsOf and actionsOnDisk, so the three lists the save
// merges compare field by field. The first three fields are numbers, the last three texts.
const char* const kActionFields[] = {"Nbst", "Status", "Typ", "Command", "Command2", "Command3"};

// A key the settings file lacks, in a list as read from it: never equal to a
// value, so the save fills it in; never written itself.
const QString kMissing = QStringLiteral("\x01");

QString rawValue(const mirla::ini::Snapshot& ini, const QString& section, const QString& key)
{
    // A key absent from the file yields kMissing, so a list read from disk still has six values
    // per action.
    return ini.hasKey(section, key) ? ini.readString(section, key) : kMissing;
}

mirla::merge::List actionsOf(const ProgramSettings& s)
{
    mirla::merge::List list;
    for (const ActionEntry& a : s.ActionTable)
        list << mirla::merge::Entry{QString::number(a.Nbst),
                                    QString::number(a.Status),
                                    QString::number(a.Typ),
                                    a.Command,
                                    a.Command2,
                                    a.Command3};
    return list;
}

// The list as the file holds it, each value as stored.
mirla::merge::List actionsOnDisk(const mirla::ini::Snapshot& ini)
{
    const QString actions = QStringLiteral("Actions");
    mirla::merge::List list;
    // The count is narrowed to 16 bits as on load; a negative count gives an empty list because
    // the loop does not run.
    const int count = static_cast<std::int16_t>(ini.readInt(actions, QStringLiteral("Anzahl"), 0));
    for (int i = 1; i <= count; ++i) {
        mirla::merge::Entry e;
        for (int f = 0; f < 6; ++f)
            e << rawValue(ini, actions, actionKey(i, kActionFields[f]));
        list << e;
    }
    return list;
}

mirla::merge::List numbersOf(const QStringList& numbers)
{
    mirla::merge::List list;
    for (const QString& n : numbers)
        list << mirla::merge::Entry{n};
    return list;
}

mirla::merge::List numbersOnDisk(const mirla::ini::Snapshot& ini)
{
    const QString numbers = QStringLiteral("Nummern");
    mirla::merge::List list;
    const int count = static_cast<std::int16_t>(ini.readInt(numbers, QStringLiteral("LastNumAnz"), 0));
    for (int k = 1; k <= count; ++k)
        list << mirla::merge::Entry{rawValue(ini, numbers, QStringLiteral("Nummer") + QString::number(k))};
    return list;
}

// What this copy last read from or wrote to the settings file: a save writes
// only what changed since (and what the file lacks), into the file as it is
// now, so that another copy of the program in the same folder keeps what it
// wrote meanwhile.
mirla::merge::Keys gKeysBase;
mirla::merge::List gActionsBase;
mirla::merge::List gNumbersBase;

// After a save: the file holds what this copy holds.
void noteBase(const ProgramSettings& s)
{
    // Rebuilt from scratch from this copy's values, so the next save writes only what changes
    // after now.
    gKeysBase.clear();
    for (const Put& p : singleValues(s))
        gKeysBase.set(p.section, p.key, p.value);
    gActionsBase = actionsOf(s);
    gNumbersBase = numbersOf(Num_module::LastUsedList());
}

// After the load: what the file held, as stored (a value the load read
// otherwise, such as "0049" for 49, is written as this copy holds it).
void noteBase(const ProgramSettings& s, const mirla::ini::Snapshot& ini)
{
    // Only keys the file holds enter the base, each as the file's own text; a key the file lacks
    // stays out of the base.
    gKeysBase.clear();
    for (const Put& p : singleValues(s))
        if (ini.hasKey(p.section, p.key))
            gKeysBase.set(p.section, p.key, ini.readString(p.section, p.key));
    gActionsBase = actionsOnDisk(ini);
    gNumbersBase = numbersOnDisk(ini);
}

// Resolves the running executable through the /proc link of the process; empty when it cannot be
// resolved.
QString executablePath() { return QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath(); }

} // namespace

namespace {

// The registry values as this copy last read or wrote them: the save writes
// only those it changed since (or the registry lacks), so that the setup
// wizard or another copy keeps what it wrote meanwhile.
QHash<QString, QString> gRegistryBase;

QString registryForm(const modRegSet::RegValue& v, std::uint32_t type)
{
    // The prefix keeps texts and numbers apart: the text "9" becomes "s:9" and the DWORD 9 becomes
    // "d:9".
    return type == modRegSet::REG_SZ ? QStringLiteral("s:") + v.text : QStringLiteral("d:") + QString::number(v.number);
}

} // namespace

// Clears the base first, so it holds only what this load read. The prefixes are set only when the
// registry has them; otherwise the fields are left for SettingsLoad's [Setup] fallback.
void RegistryLoad()
{
    ProgramSettings& s = Settings();
    gRegistryBase.clear();
    s.PhoneType = static_cast<std::int16_t>(readDword(QStringLiteral("PhoneType"), 3));
    const std::uint32_t nbst = readDword(QStringLiteral("NBST"), 0);
    s.NBST = static_cast<std::int16_t>(nbst);
    bool held = false;
    const QString out = readText(QStringLiteral("NBSTAKZ"), QString(), &held);
    gRegistryHasPrefix = held;
    if (held)
        s.Prefix = out;
    const QString in = readText(QStringLiteral("NBSTAKZIN"), QString(), &held);
    gRegistryHasPrefixIn = held;
    if (held)
        s.PrefixIncoming = in;
    s.Vorwahl = readText(QStringLiteral("Vorwahl"), QString());
    s.Language = static_cast<std::int32_t>(readDword(QStringLiteral("Language"), 9));
    using modRegSet::RegValue;
    // The base is what the registry holds: a value the load cut to 16 bits
    // is written as the program runs on it.
    gRegistryBase.insert(QStringLiteral("NBST"), registryForm(RegValue{{}, nbst}, modRegSet::REG_DWORD));
    gRegistryBase.insert(QStringLiteral("NBSTAKZ"), registryForm(RegValue{s.Prefix, 0}, modRegSet::REG_SZ));
    gRegistryBase.insert(QStringLiteral("NBSTAKZIN"), registryForm(RegValue{s.PrefixIncoming, 0}, modRegSet::REG_SZ));
    gRegistryBase.insert(QStringLiteral("Vorwahl"), registryForm(RegValue{s.Vorwahl, 0}, modRegSet::REG_SZ));
    gRegistryBase.insert(QStringLiteral("Language"),
                         registryForm(RegValue{{}, std::uint32_t(s.Language)}, modRegSet::REG_DWORD));
    // These calls can throw; SettingsLoad catches that and goes on reading the settings file.
    modLanguage::SetCurrentLanguage(s.Language);
    modLanguage::SetLanguage(s.Language);
}

void LanguageFromRegistry()
{
    modRegSet::RegValue v;
    const std::uint32_t english = 9;
    // Any non-zero result, including a value of another type, falls back to english (9).
    if (modRegSet::ReadValue(Root::LocalMachine, kKey, QStringLiteral("Language"), modRegSet::REG_DWORD, v,
                             modRegSet::RegValue{{}, english}) != 0)
        v.number = english;
    try {
        modLanguage::SetCurrentLanguage(static_cast<std::int32_t>(v.number));
        modLanguage::SetLanguage(static_cast<std::int32_t>(v.number));
    } catch (...) {
        // Without the language libraries every text is empty: the caller's
        // English line on the terminal still says why.
    }
}

// Returns false when any of the five writes failed; every value is still tried.
bool RegistrySave()
{
    using modRegSet::RegValue;
    const ProgramSettings& s = Settings();
    bool ok = true;
    // A value is skipped only when it equals the base and the registry still holds a value of that
    // type. One deleted or retyped in the meantime is written again. A successful write becomes
    // the new base for that name.
    auto put = [&ok](const QString& name, const RegValue& value, std::uint32_t type) {
        const QString form = registryForm(value, type);
        modRegSet::RegValue held;
        const auto base = gRegistryBase.constFind(name);
        if (base != gRegistryBase.constEnd() && *base == form &&
            modRegSet::ReadValue(Root::LocalMachine, kKey, name, type, held, {}) == 0)
            return;
        const bool written = modRegSet::WriteKeyValue(kKey, name, value, type, Root::LocalMachine) == 0;
        if (written)
            gRegistryBase.insert(name, form);
        ok = ok && written;
    };
    // NBST goes through a signed 32-bit value, so a negative 16-bit value keeps its sign: -1 is
    // stored as 4294967295.
    put(QStringLiteral("NBST"), RegValue{{}, std::uint32_t(std::int32_t(s.NBST))}, modRegSet::REG_DWORD);
    put(QStringLiteral("NBSTAKZ"), RegValue{s.Prefix, 0}, modRegSet::REG_SZ);
    put(QStringLiteral("NBSTAKZIN"), RegValue{s.PrefixIncoming, 0}, modRegSet::REG_SZ);
    put(QStringLiteral("Vorwahl"), RegValue{s.Vorwahl, 0}, modRegSet::REG_SZ);
    // Language is saved from the language module's current value, not from s.Language.
    put(QStringLiteral("Language"), RegValue{{}, std::uint32_t(modLanguage::CurrentLanguage())}, modRegSet::REG_DWORD);
    gRegistryHasPrefix = gRegistryHasPrefixIn = true;
    return ok;
}

// Order matters here. The registry comes first, because PhoneType forces MSNAnzahl and the
// registry's prefixes win over [Setup]. ErrorLog is read before the other file values so that
// earlier notes can be flushed.
void SettingsLoad()
{
    ProgramSettings& s = Settings();
    gPending.clear();
    QString languageError;
    try {
        RegistryLoad();
    } catch (const std::exception& e) {
        // Without the language library the texts stay empty, but the
        // settings are still read, so the save never writes zeros back.
        languageError = QString::fromLocal8Bit(e.what());
    }

    const QString file = s.SettingsFile;
    const mirla::ini::Snapshot snapshot(file);
    gLoading = &snapshot;
    // Done's destructor clears gLoading on every exit, exceptions included, so no read helper is
    // left pointing at a destroyed snapshot.
    struct Done {
        ~Done() { gLoading = nullptr; }
    } done;
    const auto state = snapshot.state();
    // A missing file counts as loaded: defaults are used and the first save creates the file. Only
    // an unreadable file blocks later saves.
    s.SettingsFileLoaded = state == mirla::ini::FileState::Ok || state == mirla::ini::FileState::Missing;
    if (!s.SettingsFileLoaded) {
        note(QStringLiteral("SettingsLoad: ") + file +
             QStringLiteral(" cannot be read; defaults used, the file is left as it is"));
        // The user is told as well, with the file's path in native separators.
        mirla::prompt().message(modLanguage::GetLangString(1305) + QStringLiteral("\r\n") +
                                    QDir::toNativeSeparators(file),
                                mirla::PromptButtons::Ok, mirla::PromptIcon::Exclamation);
    }

    const QString setup = QStringLiteral("Setup");
    s.ComPort = readInt16(setup, QStringLiteral("Com Port"), 1);
    s.USETAPI = readInt16(setup, QStringLiteral("USETAPI"), 1);
    s.ErrorLog = readInt16(setup, QStringLiteral("ErrorLog"), 0);
    // Logging is switched here and the queued notes are written out; later notes go straight
    // through note's own check.
    Log_Modul::SetEnabled(s.ErrorLog != 0);
    for (const QString& line : std::as_const(gPending))
        Log_Modul::WriteLog(kDebug, line);
    gPending.clear();
    if (!languageError.isEmpty())
        note(QStringLiteral("SettingsLoad: RegistryLoad Error: ") + languageError);

    // Log enable is the one [Setup] integer kept at 32 bits.
    s.LogEnable = readInt(setup, QStringLiteral("Log enable"), 1);
    s.MonitorImTray = readInt16(setup, QStringLiteral("Monitor im Tray"), 1);
    s.MSNAnzahl = readInt16(setup, QStringLiteral("MSNAnzahl"), 3);
    s.SelFirmware = readInt16(setup, QStringLiteral("SelFirmware"), 1);

    // The phone type overrides the file: types 0 and 3 give 3 MSNs, type 2 gives 5, and any other
    // type keeps the file's value.
    if (s.PhoneType == 0 || s.PhoneType == 3)
        s.MSNAnzahl = 3;
    else if (s.PhoneType == 2)
        s.MSNAnzahl = 5;

    if (!gRegistryHasPrefix)
        s.Prefix = readString(setup, QStringLiteral("Prefix"), QStringLiteral("0"));
    if (!gRegistryHasPrefixIn)
        s.PrefixIncoming = readString(setup, QStringLiteral("PrefixIncoming"), QStringLiteral("0"));

    s.LandesCode = readString(setup, QStringLiteral("LandesCode"), QStringLiteral("49"));
    while (s.LandesCode.startsWith(QLatin1Char('0')))
        s.LandesCode.remove(0, 1);
    // With country code 49 the area code gets a leading zero, so a registry Vorwahl of "30"
    // becomes "030". Any other country code leaves it unchanged.
    if (s.LandesCode == QLatin1String("49") && !s.Vorwahl.isEmpty() && !s.Vorwahl.startsWith(QLatin1Char('0')))
        s.Vorwahl.prepend(QLatin1Char('0'));

    s.ReadBookAtStart = readInt16(setup, QStringLiteral("ReadBookAtStart"), 0);
    s.TransAuto = readInt16(setup, QStringLiteral("TransAuto"), 0);
    s.UseDInfo = readInt16(setup, QStringLiteral("UseDInfo"), 0);
    s.DInfoPrefix = readString(setup, QStringLiteral("DInfoPrefix"), QString());
    s.DInfoPath = readString(setup, QStringLiteral("DInfoPath"), QString());
    s.UseTwixTel = readInt16(setup, QStringLiteral("UseTwixTel"), 0);
    s.TwixTelPrefix = readString(setup, QStringLiteral("TwixTelPrefix"), QString());
    s.TwixTelDrive = readString(setup, QStringLiteral("TwixTelDrive"), QString());
    s.IgnoreDigits = readInt16(setup, QStringLiteral("IgnoreDigits"), 1);
    s.IgnoreNumbers = readInt16(setup, QStringLiteral("IgnoreNumbers"), 1);

    const QString actions = QStringLiteral("Actions");
    s.Showonring = readInt16(actions, QStringLiteral("Showonring"), 0);
    s.MinimizeOnSilence = readInt16(actions, QStringLiteral("MinimizeOnSilence"), 0);
    std::int16_t count = readInt16(actions, QStringLiteral("Anzahl"), 0);
    if (count < 0)
        count = 0;
    // Entries kept by the resize are still read again field by field below, so nothing of an
    // earlier load survives.
    s.ActionTable.resize(count);
    for (int i = 1; i <= count; ++i) {
        ActionEntry& a = s.ActionTable[i - 1];
        a.Nbst = readInt16(actions, actionKey(i, "Nbst"), 1);
        a.Status = readInt16(actions, actionKey(i, "Status"), 8);
        a.Typ = readInt16(actions, actionKey(i, "Typ"), 8);
        a.Command = readString(actions, actionKey(i, "Command"), QString());
        a.Command2 = readString(actions, actionKey(i, "Command2"), QString());
        a.Command3 = readString(actions, actionKey(i, "Command3"), QString());
    }

    const QString numbers = QStringLiteral("Nummern");
    const std::int16_t n = readInt16(numbers, QStringLiteral("LastNumAnz"), 0);
    // The list is cleared and refilled from the highest Nummer key down to Nummer1; a key the file
    // lacks adds empty text.
    Num_module::LastUsedClear();
    for (int k = n; k >= 1; --k)
        Num_module::LastUsedAdd(readString(numbers, QStringLiteral("Nummer") + QString::number(k), QString()));

    s.LoadKonfigAtStart = readInt16(QStringLiteral("Konfig"), QStringLiteral("LoadKonfigAtStart"), 0);
    s.DialMSN = readInt16(QStringLiteral("Dial"), QStringLiteral("DialMSN"), 1);
    s.UseDialMSN = readInt16(QStringLiteral("Dial"), QStringLiteral("UseDialMSN"), 0);
    // The base is taken from the same snapshot the values came from; then the call engine's copy
    // is published.
    noteBase(s, snapshot);
    PublishCallSettings();
}

// Returns the paths of the stores that were not fully written, either the registry file's path or
// the settings file; the list is empty when everything went through.
QStringList SettingsSave()
{
    // What is saved is whole: the calls go on with it.
    PublishCallSettings();
    const ProgramSettings& s = Settings();
    QStringList notWritten;
    const QString registry = QString::fromStdString(modRegSet::Store().path());
    if (!RegistrySave())
        notWritten << registry;

    if (s.SettingsFileLoaded) {
        // A fresh snapshot shows the file as it is now, including values another copy wrote since
        // the load. The editor collects the changes until commit.
        const mirla::ini::Snapshot now(s.SettingsFile);
        mirla::ini::Editor editor(s.SettingsFile);
        const std::vector<Put> values = singleValues(s);
        for (const Put& p : values) {
            if (!gKeysBase.mustWrite(p.section, p.key, p.value, now.hasKey(p.section, p.key)))
                continue;
            if (p.text)
                editor.writeText(p.section, p.key, p.value);
            else
                editor.writeString(p.section, p.key, p.value);
        }

        const QString actions = QStringLiteral("Actions");
        const mirla::merge::List myActions = actionsOf(s);
        // The list is rewritten only when this copy changed it or the file has no Anzahl;
        // otherwise the list on disk, possibly another copy's, is left alone.
        if (myActions != gActionsBase || !now.hasKey(actions, QStringLiteral("Anzahl"))) {
            // A file without a list (none to keep) gets this copy's.
            const mirla::merge::List merged = now.hasKey(actions, QStringLiteral("Anzahl"))
                ? mirla::merge::Merged(gActionsBase, myActions, actionsOnDisk(now))
                : myActions;
            editor.writeInt(actions, QStringLiteral("Anzahl"), static_cast<std::int32_t>(merged.size()));
            for (qsizetype i = 0; i < merged.size(); ++i)
                for (int f = 0; f < 6; ++f) {
                    const QString key = actionKey(static_cast<int>(i + 1), kActionFields[f]);
                    const QString v = merged[i].value(f);
                    // A value the disk list lacked stays absent from the file instead of being
                    // written out.
                    if (v == kMissing)
                        continue;
                    // Nbst, Status and Typ are plain numbers; the commands go through writeText so
                    // that quotation marks and blanks at the ends survive.
                    if (f < 3)
                        editor.writeString(actions, key, v);
                    else
                        editor.writeText(actions, key, v);
                }
        }

        const QString numbers = QStringLiteral("Nummern");
        const mirla::merge::List myNumbers = numbersOf(Num_module::LastUsedList());
        if (myNumbers != gNumbersBase || !now.hasKey(numbers, QStringLiteral("LastNumAnz"))) {
            // Numbers dialled here come first, newest first, as the list
            // keeps them; at most 20.
            mirla::merge::List merged = now.hasKey(numbers, QStringLiteral("LastNumAnz"))
                ? mirla::merge::Merged(gNumbersBase, myNumbers, numbersOnDisk(now), mirla::merge::NewEntries::First)
                : myNumbers;
            // Drops later duplicates and keeps the first: ["5","7","5"] becomes ["5","7"].
            for (qsizetype i = merged.size() - 1; i >= 0; --i)
                if (merged.indexOf(merged[i]) != i)
                    merged.removeAt(i);
            while (merged.size() > 20)
                merged.removeLast();
            editor.writeInt(numbers, QStringLiteral("LastNumAnz"), static_cast<std::int32_t>(merged.size()));
            for (qsizetype k = 0; k < merged.size(); ++k)
                if (merged[k].value(0) != kMissing)
                    editor.writeText(numbers, QStringLiteral("Nummer") + QString::number(k + 1), merged[k].value(0));
        }
        // The base moves to this copy's values only after a successful commit. On failure the old
        // base stays, so the next save tries the same values again.
        if (!editor.commit()) {
            note(QStringLiteral("SettingsSave: ") + s.SettingsFile + QStringLiteral(" could not be written"));
            notWritten << s.SettingsFile;
        } else {
            noteBase(s);
        }
    } else {
        note(QStringLiteral("SettingsSave: settings file was not read at start; not written"));
        notWritten << s.SettingsFile;
    }

    // The key is made under both roots on every save; only a failure under CurrentUser is shown to
    // the user.
    modRegSet::CreateKey(kKey, Root::LocalMachine);
    if (modRegSet::CreateKey(kKey, Root::CurrentUser) != 0)
        mirla::prompt().message(QStringLiteral("Kann Registry Key nicht anlegen!"), mirla::PromptButtons::Ok);
    using modRegSet::RegValue;
    // Path and Version are written on every save without comparing against a base.
    const std::int16_t path = modRegSet::WriteKeyValue(kKey, QStringLiteral("Path"), RegValue{executablePath(), 0},
                                                       modRegSet::REG_SZ, Root::LocalMachine);
    const std::int16_t version =
        modRegSet::WriteKeyValue(kKey, QStringLiteral("Version"), RegValue{QString::fromLatin1(kProgramVersion), 0},
                                 modRegSet::REG_SZ, Root::LocalMachine);
    // The contains check keeps the registry path from being listed twice when RegistrySave has
    // already failed.
    if ((path != 0 || version != 0) && !notWritten.contains(registry))
        notWritten << registry;
    return notWritten;
}

} // namespace Zadad30
