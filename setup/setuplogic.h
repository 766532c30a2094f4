// What the setup wizard decides without a window: the command line, the list
// of installed languages, the settings it reads from and writes to the product's
// registry key, the help file it opens and the system language.
//
// Links Qt Core only; every function here is safe on any thread, except that
// the registry calls are serialised by the registry store itself.
#pragma once

#include "registry.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace mirla::setup {

// ---- command line ---------------------------------------------------------

// The program's command line as one text: the arguments after the program
// name, joined by single blanks.
QString commandLineOf(const QStringList& arguments);

// The working path: after leading blanks, a command line that begins with
// "/P:" (capital P) names it; anything else gives currentFolder with a
// trailing separator added when missing.
QString workingPath(const QString& commandLine, const QString& currentFolder);

// ---- files ---------------------------------------------------------------

namespace SetupHelper {
// True when path names an existing regular file that can be opened for
// reading. Folders and unreadable files do not count.
bool FileExists(const QString& path);
} // namespace SetupHelper

// The file name of a language library: "mirlang_" + code + ".so".
QString libraryFileName(const char* libraryCode);

// The folder of the running program (where the language libraries lie).
QString programFolder();

// ---- language list -------------------------------------------------------

struct LanguageEntry {
    QString text; // the language's own name in its own block
    int index;    // row of kKnownLanguages
};

// One entry per language whose library exists in libraryFolder, in the order
// of kKnownLanguages; English alone when none exists.
QList<LanguageEntry> installedLanguages(const QString& libraryFolder);

// The entry to select first: the first one whose text begins (letter case
// ignored) with the display language's own name; else the first entry.
int preselectedEntry(const QList<LanguageEntry>& entries, int displayLanguage);

// ---- settings ------------------------------------------------------------

// Longest area code that fits the wizard's buffer; a stored value that is
// longer cannot be read and counts as missing.
constexpr int kAreaCodeMaxLength = 99;
// Characters the area-code field takes from the keyboard.
constexpr int kAreaCodeInputLimit = 20;

struct SetupSettings {
    quint32 pbx = 0;        // "NBST": 1 behind a PBX
    QString areaCode;       // "Vorwahl"
    int storedLanguage = 0; // "Language" as it will be written
};

// Reads "NBST", "Vorwahl" and "Language" of the product's key into settings.
// A value that is missing, of another type or too long gives its default (0,
// "", 9). When the key does not exist, settings keep what they hold and the
// result is -1; else 0. Never writes.
int ReadSettings(const registry::Store& store, SetupSettings& settings);

// Writes, in this order, "NBST", "AKZ" (""), "AKZIN" (""), "Vorwahl" and
// "Language"; the key is created when missing. The first failure stops the
// writing; false then.
bool WriteSettings(const registry::Store& store, const SetupSettings& settings);

// The display language at start: the number "Language" of the product's key;
// systemLanguage when the key or that value cannot be read.
int displayLanguageAtStart(const registry::Store& store, int systemLanguage);

// ---- help ----------------------------------------------------------------

// Opens a help file at a context.
class HelpViewer {
public:
    virtual ~HelpViewer() = default;
    virtual void show(const QString& file, int context) = 0;
};

// The help file of the language in folder: "mirhelp_" + help code + ".hlp",
// or "mirhelp_uk.hlp" of the same folder when that file does not exist.
QString helpFilePath(const QString& folder, int languageId);

namespace SetupHelper {
// Hands the language's help file (helpFilePath) with the context to viewer.
void ShowHelp(HelpViewer& viewer, const QString& folder, int languageId, int context);
} // namespace SetupHelper

// ---- system language -----------------------------------------------------

namespace SetupHelper {
// The language id of the user's locale, by the program-wide rule: de 7, en 9,
// fi 11, fr 12, it 16, nl 19, no/nb/nn 20; anything else 0, which the wizard
// treats as English.
int GetSystemLanguage();
} // namespace SetupHelper

} // namespace mirla::setup
