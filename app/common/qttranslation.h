// Qt's own texts (the buttons of question boxes and wizards, the file and
// print dialogs) in the language the program shows. Debian installs Qt's
// translations in Qt's translations folder (package qt6-translations-l10n).
//
// Thread: user-interface thread.
#pragma once

#include <QString>

namespace mirla {

// Makes Qt speak the language with the two-letter code ("de", "nl"): loads
// "qtbase_<code>.qm" from Qt's translations folder and installs it in place
// of the one installed before; every open widget is told of the change. An
// empty code, "uk" (the program's English) or a code without a translation
// file leaves Qt's built-in English. Without an application object the
// language is kept and installed as the object is made. Returns the code now
// in use ("" for English).
QString UseQtTranslation(const QString& code);

// The code of the translation in use; "" for Qt's built-in English.
QString QtTranslationLanguage();

} // namespace mirla
