// The text tables as the built libraries give them back: every text of the
// sources arrives byte for byte in Windows-1252, the languages hold the same
// numbers, and every number the program asks for exists.
#include "lang_test_support.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <vector>

using namespace langtest;

namespace {

// Every id a library answers, with its text (Windows-1252).
std::map<int, std::string> allTexts(const Library& lib)
{
    std::map<int, std::string> texts;
    for (int id = 0; id <= 65535; ++id) {
        std::string t = lib.text(id, 4096);
        if (!t.empty())
            texts.emplace(id, std::move(t));
    }
    return texts;
}

std::set<int> idsOf(const std::map<int, std::string>& texts)
{
    std::set<int> ids;
    for (const auto& [id, text] : texts)
        ids.insert(id);
    return ids;
}

std::size_t countOf(const std::string& text, const std::string& what)
{
    std::size_t n = 0;
    for (std::size_t pos = text.find(what); pos != std::string::npos; pos = text.find(what, pos + what.size()))
        ++n;
    return n;
}

class TextTables : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        for (const char* code : {"de", "nl", "uk"}) {
            Library lib(builtLibrary(std::string("mirlang_") + code));
            ASSERT_TRUE(lib.ok()) << lib.error();
            texts()[code] = allTexts(lib);
        }
    }
    static std::map<std::string, std::map<int, std::string>>& texts()
    {
        static std::map<std::string, std::map<int, std::string>> t;
        return t;
    }
};

TEST_F(TextTables, SourcesArriveByteForByteInWindows1252)
{
    for (const char* code : {"de", "nl", "uk"}) {
        SCOPED_TRACE(code);
        const auto rows = readTableSource(code);
        const auto& built = texts()[code];
        EXPECT_EQ(rows.size(), built.size());
        for (const auto& [id, utf8] : rows) {
            SCOPED_TRACE(id);
            const auto it = built.find(id);
            ASSERT_NE(it, built.end());
            EXPECT_EQ(it->second, toWindows1252(utf8));
        }
    }
}

TEST_F(TextTables, LanguagesHoldTheSameNumbers)
{
    const auto de = idsOf(texts()["de"]);
    EXPECT_EQ(idsOf(texts()["uk"]), de);

    // Dutch lacks exactly these German texts.
    std::set<int> nl = de;
    for (int gap : {50, 3020, 3021, 3022, 3522})
        EXPECT_EQ(nl.erase(gap), 1u) << gap;
    EXPECT_EQ(idsOf(texts()["nl"]), nl);
}

TEST_F(TextTables, PlaceholdersAndAcceleratorsSurviveInEveryLanguage)
{
    const auto& de = texts()["de"];
    for (const char* code : {"nl", "uk"}) {
        for (const auto& [id, text] : texts()[code]) {
            SCOPED_TRACE(std::string(code) + " " + std::to_string(id));
            const std::string& german = de.at(id);
            for (const char* mark : {"%p", "%d", "%N", "%T", "&"})
                EXPECT_EQ(countOf(text, mark), countOf(german, mark)) << mark;
        }
    }
    // The program fills "%p" itself, so the library hands it on untouched.
    EXPECT_EQ(de.at(650), "Setup %p");
}

// A marker left for a translator never reaches a user's screen.
TEST_F(TextTables, NoTextCarriesAPlaceholder)
{
    for (const auto& [code, table] : texts())
        for (const auto& [id, text] : table)
            for (const char* mark : {"TODO", "FIXME", "XXX"})
                EXPECT_EQ(text.find(mark), std::string::npos) << code << " " << id << ": " << text;
}

TEST_F(TextTables, WordingsTheProgramReliesOn)
{
    struct Case {
        const char* code;
        int id;
        std::string text;
    } cases[] = {
        {"de", 90, "Deutsch"},
        {"nl", 90, "Nederlands"},
        {"uk", 90, "English"},
        {"de", 1, "&OK"},
        {"de", 3960, "Es wurden keine Eintr\xe4ge gefunden."},
        // Untranslated Dutch texts are the German ones, without a marker.
        {"nl", 3960, "Es wurden keine Eintr\xe4ge gefunden."},
        // Texts that callers join with a number or a name keep their blanks.
        {"de", 1183, "Wollen Sie wirklich die "},
        {"de", 625,
         "\xdc"
         "bergabe zu Tln. "},
        {"de", 2001,
         "Fehler beim \xf6"
         "ffnen von Com "},
        {"de", 1192,
         "Diese Drag and Drop Operation kann nicht ausgef\xfchrt werden:\nDas Ursprungsverzeichnis "
         "ist das selbe wie das Zielverzeichnis!"},
        {"de", 5200, "Telefon Konfiguration"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.code) + " " + std::to_string(c.id));
        EXPECT_EQ(texts()[c.code].at(c.id), c.text);
    }
    // Text 95 of the Dutch table is the English one.
    EXPECT_EQ(texts()["nl"].at(95), texts()["uk"].at(95));
}

// The access key of a caption ('&' before a character, "&&" being a plain
// '&'), folded to one case; 0 when the caption has none or more than one.
unsigned char accessKey(const std::string& caption)
{
    unsigned char key = 0;
    for (std::size_t i = 0; i + 1 < caption.size(); ++i) {
        if (caption[i] != '&')
            continue;
        if (caption[i + 1] == '&') {
            ++i;
            continue;
        }
        if (key)
            return 0;
        auto c = static_cast<unsigned char>(caption[i + 1]);
        // Windows-1252 capitals: ASCII and the letters from 0xC0 (not 0xD7).
        if ((c >= 'A' && c <= 'Z') || (c >= 0xC0 && c <= 0xDE && c != 0xD7))
            c = static_cast<unsigned char>(c + 0x20);
        key = c;
    }
    return key;
}

// Each menu bar and each dialog's row of buttons, by the texts its items
// show, in their order, with every captioned control that is in sight beside
// them (a dialog with pages: one row per page that adds one): every item has
// an access key of its own in every language, so Alt with that key reaches
// exactly that item.
TEST_F(TextTables, MenuBarsAndButtonRowsGiveEachItemItsOwnAccessKey)
{
    struct Row {
        const char* what;
        std::vector<int> ids;
    } rows[] = {
        {"main window menu bar", {3108, 3110, 3116, 3}},
        {"phonebook window menu bar", {3710, 3730, 3750, 3790, 3770}},
        {"call log window menu bar", {942, 951, 3116, 3}},
        {"configuration editor menu bar", {5101, 5120, 3750, 3}},
        {"programmed actions menu bar", {220, 225, 3}},
        {"time control menu bar", {1720}},
        {"options dialog buttons", {3, 1, 2, 690}},
        {"options dialog hotkey page", {3, 1, 2, 690, 3110}},
        {"import and export wizard buttons", {9, 8, 10}},
        {"telephone phonebook wizard buttons", {2, 9, 8, 10}},
        {"find dialog buttons", {16, 18, 2}},
        {"phonebook entry dialog buttons", {3, 2, 1}},
        {"action entry buttons", {17, 1, 2}},
        {"time control buttons", {3, 1}},
        {"message window with help", {3}},
        // The MSN and destination key dialogs, the time control's entry, the
        // answering machine's settings and the advanced hotkeys.
        {"OK and cancel buttons", {1, 2}},
    };
    for (const char* code : {"de", "nl", "uk"})
        for (const Row& row : rows) {
            SCOPED_TRACE(std::string(code) + " " + row.what);
            std::map<unsigned char, int> taken; // key -> text id
            for (int id : row.ids) {
                const std::string& caption = texts()[code].at(id);
                const unsigned char key = accessKey(caption);
                EXPECT_NE(key, 0) << id << " \"" << caption << "\" has no single access key";
                if (!key)
                    continue;
                const auto [it, fresh] = taken.emplace(key, id);
                EXPECT_TRUE(fresh) << id << " \"" << caption << "\" takes the key of " << it->second << " \""
                                   << texts()[code].at(it->second) << '"';
            }
        }
}

// The text numbers the program asks for by a literal, each with the first
// place that does. The program's calls look like GetLangString(3960),
// GetLangString(972) + " 2" or a subsystem's own wrapper such as
// deps::langString(1730); test code is left out, since it may ask for missing
// numbers on purpose.
std::map<int, std::string> textsTheProgramAsksFor()
{
    const std::regex call(R"(\b(?:GetLangString|LangString|langString|LangText|langText)\s*\(\s*(\d+)\b)");
    std::map<int, std::string> used; // id -> first place
    const fs::path app = fs::path(MIRLA_SOURCE_DIR) / "app";
    if (fs::exists(app)) {
        for (auto it = fs::recursive_directory_iterator(app); it != fs::recursive_directory_iterator(); ++it) {
            const fs::path& p = it->path();
            const std::string name = p.filename().string();
            if (it->is_directory() && (name == "tests" || name == "testing")) {
                it.disable_recursion_pending();
                continue;
            }
            const std::string ext = p.extension().string();
            if (!it->is_regular_file() || (ext != ".cpp" && ext != ".h" && ext != ".hpp"))
                continue;
            if (name.find("_test") != std::string::npos || name.rfind("test_", 0) == 0)
                continue;
            std::ifstream in(p);
            std::stringstream source;
            source << in.rdbuf();
            const std::string s = source.str();
            for (std::sregex_iterator m(s.begin(), s.end(), call), end; m != end; ++m)
                used.emplace(std::stoi((*m)[1]), fs::relative(p, app).string());
        }
    }
    return used;
}

// Every text number the program asks for by a literal must exist in German
// and English.
TEST_F(TextTables, EveryTextTheProgramUsesExists)
{
    const std::map<int, std::string> used = textsTheProgramAsksFor();
    // None found means the sources were not found: nothing would be checked.
    ASSERT_FALSE(used.empty()) << "no text number found in the program's sources";
    for (const auto& [id, where] : used) {
        SCOPED_TRACE("text " + std::to_string(id) + " used in app/" + where);
        EXPECT_TRUE(texts()["de"].count(id));
        EXPECT_TRUE(texts()["uk"].count(id));
    }
    std::cout << used.size() << " text numbers used by the program checked\n";
}

// The language front hands out at most 254 characters of a text: every text
// the program shows is whole in every language, counted as the library hands
// it out (Windows-1252, "%p" not yet filled in). Only texts that no window
// asks for may be longer: the terms of use, and the first-start wizard's
// (the setup wizard keeps texts of its own).
TEST_F(TextTables, EveryTextTheProgramShowsFitsWhatTheLanguageFrontHandsOut)
{
    const std::set<int> shownByNone = {91, 3000, 3001, 3002, 3003, 3006, 3008, 3009, 3020, 3021, 3022};
    const std::map<int, std::string> used = textsTheProgramAsksFor();
    for (const int id : shownByNone)
        EXPECT_EQ(used.count(id), 0u) << "text " << id << " is asked for in app/" << used.at(id);
    for (const char* code : {"de", "nl", "uk"})
        for (const auto& [id, text] : texts()[code]) {
            if (!shownByNone.count(id)) {
                EXPECT_LE(text.size(), 254u) << code << " text " << id;
            }
        }
}

} // namespace
