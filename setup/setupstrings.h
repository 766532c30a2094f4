// The setup wizard's own texts and the languages it knows.
//
// The wizard does not use the main program's language libraries for its texts:
// it carries one string table with a block per language. Text n of a language
// has the id n + the language's block offset; a text that a block lacks comes
// from the English block. Pure functions, no state; any thread.
#pragma once

#include <QString>

#include <array>

namespace mirla::setup {

// Primary language ids (the Windows numbering the registry value "Language"
// and the main program use).
enum LanguageId : int {
    kLangGerman = 7,
    kLangEnglish = 9,
    kLangFinnish = 11,
    kLangFrench = 12,
    kLangItalian = 16,
    kLangDutch = 19,
    kLangNorwegian = 20,
};

struct KnownLanguage {
    const char* libraryCode; // the "xx" of the language library mirlang_xx
    int languageId;
    int blockOffset;      // added to a text number to find the text in the table
    const char* helpCode; // the "xx" of the help file mirhelp_xx.hlp
};

// The languages in the order in which the language page offers them; a row's
// index (0..6) is the item data of its list entry.
extern const std::array<KnownLanguage, 7> kKnownLanguages;

// Text numbers the wizard shows.
enum TextNumber : int {
    kTextWelcome = 1, // German block only: greets in five languages
    kTextInstalled = 13,
    kTextAreaCodeHint = 30,
    kTextPbxHint = 31,
    kTextPbxOption = 32,
    kTextSettingsNotSaved = 33, // followed by a line with the settings file
    kTextLanguageName = 63,
};

// The block offset of a language id; any unknown id uses the English block.
int blockOffsetOf(int languageId);

// The wizard's utility operations; the ones that need no window are here and
// in setuplogic.h, CenterWindow in setupwizard.h.
namespace SetupHelper {

// Text n in the language, or the English text n when the language's block
// has none (or an empty one). Empty when neither block has the text.
QString GetLangString(int languageId, int n);

// The two-letter help code of the language; "uk" for any unknown id.
QString GetLangCode(int languageId);

// Whether the language's block has texts of its own (its name); a language
// without shows the English texts.
bool HasOwnTexts(int languageId);

} // namespace SetupHelper

// The language id of a language-list row index; an index outside the table
// gives systemLanguage.
int languageIdOfIndex(int index, int systemLanguage);

} // namespace mirla::setup
