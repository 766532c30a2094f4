/*
 * Holds the wizard's language table and its single string table, and answers text lookups from
 * them. Text n of a language is looked up at n plus that language's block offset. When that finds
 * nothing or an empty text, GetLangString tries n plus 1000, the English block. GetLangCode and
 * HasOwnTexts find the language's row first; for an unknown id they give "uk" and false. All data
 * is constant, so no call changes what a later call returns.
 */
#include "setupstrings.h"

#include <algorithm>

namespace mirla::setup {

// Row order is the list order, and a row's index is what each list entry carries, so it differs
// from the block order: row 3 is Italian with offset 4000, row 4 is French with 3000. Rows are
// found by languageId, and the first match wins.
const std::array<KnownLanguage, 7> kKnownLanguages = {{
    {"de", kLangGerman, 0, "de"},
    {"uk", kLangEnglish, 1000, "uk"},
    {"nl", kLangDutch, 2000, "nl"},
    {"it", kLangItalian, 4000, "it"},
    {"fr", kLangFrench, 3000, "fr"},
    {"no", kLangNorwegian, 5000, "no"},
    {"fi", kLangFinnish, 6000, "fi"},
}};

namespace {

// One row of the string table; a later row with an id already used is never reached, since lookup
// stops at the first match.
struct StringEntry {
    int id;
    const char* text; // UTF-8
};

// Ids are text number + block offset. The Finnish block (+6000) is empty on
// purpose: every Finnish text falls back to English.
constexpr StringEntry kStrings[] = {
    // German (+0)
    {1,
     "Willkommen zu Mirla. Wählen Sie bitte Ihre Sprache.\n\n"
     "Welcome to Mirla. Please choose your language.\n\n"
     "Welkom bij Mirla. Selecteer een taal.\n\n"
     "Benvenuto! è Mirla. Selezioni la lingua.\n\n"
     "Bienvenue sur Mirlal. Choisissez votre langue."},
    {13, "Die Software wurde erfolgreich installiert."},
    {30,
     "Sie können hier die Vorwahl Ihres Ortsnetzes eingeben (z.B. 089 für München). "
     "Den Rufnummern ohne Vorwahl wird dann automatisch diese Vorwahl angehängt."},
    {31,
     "Ist Ihr Telefon an eine Nebenstellenanlage angeschlossen? Müssen Sie eine 0 "
     "vorwählen um ein Amt zu bekommen? Dann sollten Sie diese Option aktivieren."},
    {32, "Betrieb an Nebenstellenanlage"},
    {33, "Die Einstellungen konnten nicht in dieser Datei gespeichert werden:"},
    {63, "Deutsch"},
    // English (+1000)
    {1013, "The Software was installed successfully."},
    {1030,
     "You can enter your area code here (for example 089 for munich, germany). "
     "It will be added to all numbers that have no area code."},
    {1031,
     "Is your telephone connected to a switchboard? Do you have to dial 0 to get an "
     "outside line? Then you should activate this option."},
    {1032, "Connected to switchboard"},
    {1033, "The settings could not be saved to this file:"},
    {1063, "English"},
    // Dutch (+2000)
    {2013, "The Software was installed successfully."},
    {2030,
     "Voer hier uw netnummer in (bijvoorbeeld 010 voor Amsterdam). Dit nummer wordt "
     "toegevoegd aan alle nummers zonder netnummer."},
    {2031,
     "Is uw telefoon aangesloten op een huiscentrale? Moet u een nul draaien voor een "
     "buitenlijn? Dan moet u deze optie aktiveren."},
    {2032, "Aangesloten op centrale"},
    {2033, "De instellingen konden niet in dit bestand worden opgeslagen:"},
    {2063, "Nederlands"},
    // French (+3000)
    {3013, "The Software was installed successfully."},
    {3030,
     "Entrez ici l'indicatif de votre réseau local (ex. 021 pour Lausanne). Cet "
     "indicatif sera alors automatiquement ajouté aux numéros qui n'en ont pas."},
    {3031,
     "Votre téléphone est-il raccordé à un central? Devez-vous composer le 0 pour "
     "sortir sur le réseau public? Dans ce cas, il convient d'activer cette option."},
    {3032, "Exploitation sur central"},
    {3033, "Les paramètres n'ont pas pu être enregistrés dans ce fichier :"},
    {3063, "Français"},
    // Italian (+4000)
    {4013, "The Software was installed successfully."},
    {4030,
     "Qui può indicare il prefisso della Sua rete locale (p.es. 06 per Roma). I numeri "
     "senza prefisso saranno automaticamente preceduti da questo prefisso."},
    {4031,
     "Se il Suo telefono è collegato ad un centralino (PBX) e se occorre una selezione "
     "urbana per effettuare chiamate uscenti, deve attivare la seguente opzione."},
    {4032, "Esercizio con un centralino"},
    {4033, "Impossibile salvare le impostazioni in questo file:"},
    {4063, "Italiano"},
    // Norwegian (+5000)
    {5013, "The Software was installed successfully."},
    {5030,
     "Her kan du legge til en områdekode (f.eks 47 for Norge) dette vil da bli lagt "
     "foran alle nummer som ikke er lagret med en slik kode."},
    {5031,
     "Er telefonen din tilkoblet en hussentral? Mådu slå 0 for å få en bylinje? "
     "Dersom Ja, skal du aktivere denne funksjonen."},
    {5032, "Tilkoblet sentralbord"},
    {5033, "Innstillingene kunne ikke lagres i denne filen:"},
    {5063, "Norsk"},
};

// Linear search over the whole table; an id that is not there gives a null QString, which
// GetLangString treats like an empty text.
QString lookup(int id)
{
    const auto* it =
        std::find_if(std::begin(kStrings), std::end(kStrings), [id](const StringEntry& e) { return e.id == id; });
    return it == std::end(kStrings) ? QString() : QString::fromUtf8(it->text);
}

const KnownLanguage* findLanguage(int languageId)
{
    for (const auto& lang : kKnownLanguages) {
        if (lang.languageId == languageId)
            return &lang;
    }
    return nullptr;
}

} // namespace

// Example: Dutch (19) gives 2000; Finnish (11) gives 6000 although that block has no rows; 0 or 10
// give 1000.
int blockOffsetOf(int languageId)
{
    const KnownLanguage* lang = findLanguage(languageId);
    return lang ? lang->blockOffset : 1000;
}

QString SetupHelper::GetLangString(int languageId, int n)
{
    // Example: Dutch text 32 looks up 2032 and finds it. Finnish text 63 looks up 6063, misses,
    // and falls back to 1063. German text 999 misses both 999 and 1999, so it stays empty.
    QString text = lookup(n + blockOffsetOf(languageId));
    if (text.isEmpty())
        text = lookup(n + 1000);
    return text;
}

QString SetupHelper::GetLangCode(int languageId)
{
    // Finnish keeps its own code "fi" although its texts are English, so its help file is looked
    // for under that code.
    const KnownLanguage* lang = findLanguage(languageId);
    return QString::fromLatin1(lang ? lang->helpCode : "uk");
}

bool SetupHelper::HasOwnTexts(int languageId)
{
    // Text 63, the language's name, stands for the whole block. English gives true. Finnish and
    // any unknown id give false, even though GetLangString serves them the English block.
    const KnownLanguage* lang = findLanguage(languageId);
    return lang && !lookup(kTextLanguageName + lang->blockOffset).isEmpty();
}

int languageIdOfIndex(int index, int systemLanguage)
{
    // Example: index 3 gives 16 (Italian); -1 or 7 give systemLanguage.
    if (index < 0 || index >= static_cast<int>(kKnownLanguages.size()))
        return systemLanguage;
    return kKnownLanguages[static_cast<size_t>(index)].languageId;
}

} // namespace mirla::setup
