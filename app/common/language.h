// Language texts and help: the program's front of the language libraries.
// The English library "mirlang_uk.so" is bound with dlopen from the
// executable's own folder on first use and stays loaded; it forwards to the
// library of the chosen language. Without it every text is empty.
//
// Thread: user-interface thread; GetLangString is also safe from other
// threads: the binding is made once under a lock, and texts are read under a
// reader lock that a switch of the language library takes exclusively.
#pragma once

#include <QString>
#include <QStringList>

#include "common/libload.h"

#include <cstdint>

class QObject;

namespace modLanguage {

// Raised by SetLanguage and FillLanguageList when the English library cannot
// be bound; callers' handlers log it and go on.
using BindError = mirla::LibraryError;

// Text number id of the current language: at most 254 characters (cut at the
// first NUL), every "%p" replaced by the product name; "" for a missing
// number or library. Never fails.
QString GetLangString(int id);
// The text that goes with a count: idOne for exactly one, idMany for any
// other count (no language of the program has more forms than these two).
QString GetLangStringFor(qint64 count, int idMany, int idOne);

// Language id -> library file name ("mirlang_de.so"); unknown ids give
// "mirlang_uk.so". And back: unknown names give 9.
QString LanguageDllName(std::int32_t id);
std::int32_t LanguageIdFromDll(const QString& fileName);

// Selects the library of language id (result of the library not looked at)
// and Qt's own translation of that language (common/qttranslation.h); a
// library that does not load leaves Qt in English.
// Throws BindError without the English library.
void SetLanguage(std::int32_t id);

// A list box the language functions fill: the widgets implement it over a
// QComboBox (widgets/languagecombo.h); tests use a plain one.
class LanguageList {
public:
    virtual ~LanguageList() = default;
    virtual void clear() = 0;
    virtual void addItem(const QString& text, int itemData) = 0;
    virtual int count() const = 0;
    virtual int itemData(int index) const = 0;
    virtual void setCurrentIndex(int index) = 0;
};

// Lists the installed libraries (at most 20); with a list, fills it with the
// name (text 90) of every library that loads, item data = its 1-based
// position; then selects the current language again. Returns 0.
// Throws BindError without the English library.
int FillLanguageList(LanguageList* list);
// The listed names (positions 1..count are indexes 0..count-1).
QStringList ListedLibraries();

// Position 1..count of the list: makes that library's language current.
void SelectLanguage(int position);
void ShowSelectedLanguage(LanguageList& list);

// Current language id: the setting Settings().Language (registry
// "Language"), which the settings save writes back.
std::int32_t CurrentLanguage();
void SetCurrentLanguage(std::int32_t id);

// "mirhelp_xx.hlp" of the current language when it exists in the program
// folder, else "mirhelp_uk.hlp"; the bare file name.
QString HelpFileName();
// Hands the help file (program folder + HelpFileName) to the desktop when it
// exists; otherwise nothing. Errors ignored.
void ShowHelpContext(QObject* window, int contextId);
void ShowHelpContents(QObject* window);

// For tests and the start-up: the folder the libraries are loaded from
// (default: the executable's folder) and forgetting the binding.
void SetLibraryFolder(const QString& folder);
QString LibraryFolder();
void Unbind();
bool IsBound();

} // namespace modLanguage
