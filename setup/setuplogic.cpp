/*
 * Reads and writes the setup answers under the product key of the local-machine registry store,
 * and works out which interface languages and help files are present in a folder. ReadSettings
 * fills SetupSettings from the stored values and uses defaults for any that are missing or of the
 * wrong type. WriteSettings creates the key and then writes five values in a fixed order.
 * installedLanguages builds the list of languages that preselectedEntry picks an index from. Every
 * file check goes through SetupHelper::FileExists.
 */
#include "setuplogic.h"

#include "setupstrings.h"

#include "common/paths.h"
#include "platform/regularfile/regularfile.h"

#include <QDir>
#include <QFileInfo>

#include <fcntl.h>
#include <unistd.h>

namespace mirla::setup {

namespace {

constexpr std::string_view kNbst = "NBST";
constexpr std::string_view kAkz = "AKZ";
constexpr std::string_view kAkzIn = "AKZIN";
constexpr std::string_view kVorwahl = "Vorwahl";
constexpr std::string_view kLanguage = "Language";

constexpr auto kRoot = registry::Root::LocalMachine;

// Returns true only when the value exists and is a DWORD; otherwise out keeps whatever it held
// before.
bool queryDword(const registry::Store& store, std::string_view name, quint32& out)
{
    registry::Value v;
    if (store.queryValue(kRoot, registry::kProductKey, name, v) != registry::kSuccess || v.type != registry::kDword)
        return false;
    out = v.number;
    return true;
}

} // namespace

QString commandLineOf(const QStringList& arguments) { return arguments.mid(1).join(QLatin1Char(' ')); }

// Leading spaces are skipped. A "/P:" prefix yields everything after it, trailing text included,
// so "  /P:/opt/m" gives "/opt/m". Without it the current folder gets one trailing slash, so
// "/home/u" gives "/home/u/".
QString workingPath(const QString& commandLine, const QString& currentFolder)
{
    qsizetype i = 0;
    while (i < commandLine.size() && commandLine.at(i) == QLatin1Char(' '))
        ++i;
    const QString rest = commandLine.mid(i);
    if (rest.startsWith(QLatin1String("/P:")))
        return rest.mid(3);
    if (currentFolder.endsWith(QLatin1Char('/')))
        return currentFolder;
    return currentFolder + QLatin1Char('/');
}

bool SetupHelper::FileExists(const QString& path)
{
    // The file counts as present only if it opens read-only as a regular file; the descriptor is
    // closed at once.
    const int fd = mirla::files::OpenRegular(QFile::encodeName(path).constData(), O_RDONLY);
    if (fd < 0)
        return false;
    ::close(fd);
    return true;
}

QString libraryFileName(const char* libraryCode)
{
    return QStringLiteral("mirlang_%1.so").arg(QLatin1String(libraryCode));
}

QString programFolder()
{
    // The link names the executable itself, whatever folder the program was
    // started from.
    const QFileInfo exe(QStringLiteral("/proc/self/exe"));
    return QFileInfo(exe.symLinkTarget()).absolutePath();
}

QList<LanguageEntry> installedLanguages(const QString& libraryFolder)
{
    QList<LanguageEntry> entries;
    const QDir dir(libraryFolder);
    // Each entry stores its index into kKnownLanguages, not the language id.
    for (size_t i = 0; i < kKnownLanguages.size(); ++i) {
        const KnownLanguage& lang = kKnownLanguages[i];
        if (SetupHelper::FileExists(dir.filePath(libraryFileName(lang.libraryCode))))
            entries.append({SetupHelper::GetLangString(lang.languageId, kTextLanguageName), static_cast<int>(i)});
    }
    // When no library is found, one English entry with index 1 is added without checking that its
    // library exists.
    if (entries.isEmpty())
        entries.append({SetupHelper::GetLangString(kLangEnglish, kTextLanguageName), 1});
    return entries;
}

int preselectedEntry(const QList<LanguageEntry>& entries, int displayLanguage)
{
    const QString name = SetupHelper::GetLangString(displayLanguage, kTextLanguageName);
    for (qsizetype i = 0; i < entries.size(); ++i) {
        // The first case-insensitive prefix match wins; with no match the result is 0, or -1 for
        // an empty list.
        if (entries.at(i).text.startsWith(name, Qt::CaseInsensitive))
            return static_cast<int>(i);
    }
    return entries.isEmpty() ? -1 : 0;
}

int ReadSettings(const registry::Store& store, SetupSettings& settings)
{
    // A missing key returns -1 and leaves settings untouched.
    if (!store.keyExists(kRoot, registry::kProductKey))
        return -1;

    quint32 number = 0;
    // A missing or non-DWORD NBST gives pbx 0.
    settings.pbx = queryDword(store, kNbst, number) ? number : 0;

    settings.areaCode.clear();
    registry::Value v;
    if (store.queryValue(kRoot, registry::kProductKey, kVorwahl, v) == registry::kSuccess &&
        v.type == registry::kString) {
        const QString text = QString::fromUtf8(v.text);
        // A text ends at its first NUL, as the main program reads it.
        if (text.size() <= kAreaCodeMaxLength)
            settings.areaCode = text.left(text.indexOf(QChar(0)));
    }

    // A missing Language value falls back to 9.
    settings.storedLanguage = queryDword(store, kLanguage, number) ? static_cast<int>(number) : 9;
    return 0;
}

bool WriteSettings(const registry::Store& store, const SetupSettings& settings)
{
    auto dword = [](quint32 n) {
        registry::Value v;
        v.type = registry::kDword;
        v.number = n;
        return v;
    };
    auto text = [](const QString& s) {
        registry::Value v;
        v.type = registry::kString;
        v.text = s.toStdString();
        return v;
    };
    // AKZ and AKZIN are always written empty. The writes stop at the first failure, so values
    // written before it stay in the store.
    const std::pair<std::string_view, registry::Value> values[] = {
        {kNbst, dword(settings.pbx)},
        {kAkz, text(QString())},
        {kAkzIn, text(QString())},
        {kVorwahl, text(settings.areaCode)},
        {kLanguage, dword(static_cast<quint32>(settings.storedLanguage))},
    };
    if (store.createKey(kRoot, registry::kProductKey) != registry::kSuccess)
        return false;
    for (const auto& [name, value] : values) {
        if (store.setValue(kRoot, registry::kProductKey, name, value) != registry::kSuccess)
            return false;
    }
    return true;
}

int displayLanguageAtStart(const registry::Store& store, int systemLanguage)
{
    quint32 number = 0;
    // A stored Language overrides the system language.
    if (queryDword(store, kLanguage, number))
        return static_cast<int>(number);
    return systemLanguage;
}

QString helpFilePath(const QString& folder, int languageId)
{
    const QDir dir(folder);
    const QString code = SetupHelper::GetLangCode(languageId);
    const QString own = dir.filePath(QStringLiteral("mirhelp_%1.hlp").arg(code));
    // The "uk" file is returned as the fallback without checking that it exists.
    if (SetupHelper::FileExists(own))
        return own;
    return dir.filePath(QStringLiteral("mirhelp_uk.hlp"));
}

void SetupHelper::ShowHelp(HelpViewer& viewer, const QString& folder, int languageId, int context)
{
    viewer.show(helpFilePath(folder, languageId), context);
}

int SetupHelper::GetSystemLanguage() { return basCommon::GetSystemLanguage(); }

} // namespace mirla::setup
