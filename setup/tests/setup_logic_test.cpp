/*
 * Checks the wizard's window-free logic against temporary folders and registry files. It covers
 * command-line parsing, the string table and its English fallback, which language libraries and
 * help files count as present, and reading and writing the product's settings. Registry tests
 * start from a store whose file does not yet exist. One test points the main program's loader at
 * the same file to check that it reads back what WriteSettings stored.
 */
#include "setuplogic.h"
#include "setupstrings.h"
#include "test_support.h"

#include "common/settings.h"
#include "common/settingsio.h"
#include "common/testing/asuser.h"

#include <QFileInfo>

#include <unistd.h>
#include <QTemporaryDir>

#include <vector>

using namespace mirla::setup;
using namespace mirla::setup::test;
using mirla::registry::Root;
using mirla::registry::Store;
using mirla::registry::Value;

namespace {

// The key the wizard's settings live under; the fixture's helpers always address it under
// Root::LocalMachine.
constexpr auto kKey = mirla::registry::kProductKey;

// Builds a value of the double-word type, the type the tests give "NBST" and "Language".
Value dword(quint32 n)
{
    Value v;
    v.type = mirla::registry::kDword;
    v.number = n;
    return v;
}

Value text(const std::string& s)
{
    Value v;
    v.type = mirla::registry::kString;
    v.text = s;
    return v;
}

// Gives each test its own empty folder and a store whose file lies in a subfolder that only a
// write creates. Members are built in declaration order, so dir must precede path and path must
// precede store.
class SetupRegistryTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString path = dir.filePath(QStringLiteral("QUARN/Mirla.reg"));
    Store store{path.toStdString()};

    void set(const char* name, const Value& v)
    {
        ASSERT_EQ(store.setValue(Root::LocalMachine, kKey, name, v), mirla::registry::kSuccess);
    }
    Value get(const char* name)
    {
        // Reads a value back; a failed query marks the test failed but still returns a default
        // Value, and the message names the value.
        Value v;
        EXPECT_EQ(store.queryValue(Root::LocalMachine, kKey, name, v), mirla::registry::kSuccess) << name;
        return v;
    }
};

} // namespace

TEST(SetupCommandLine, OnlyALeadingCapitalSlashPNamesTheWorkingPath)
{
    struct Case {
        const char* line;
        const char* expected;
    };
    // The rule behind each result: "/P:" must come first after blanks only. A tab, a lower-case p
    // or a leading word therefore fall back to the current folder, which gains a trailing "/". A
    // bare "/P:" names an empty path, and "/Path" lacks the colon.
    const Case cases[] = {
        {"", "/home/u/"},
        {"/P:/opt/mirla/", "/opt/mirla/"},
        {"    /P:/opt/mir la", "/opt/mir la"},
        {"/P:", ""},
        {"/p:/opt/mirla", "/home/u/"},   // lower-case p is not the argument
        {"x /P:/opt/mirla", "/home/u/"}, // must come first
        {"\t/P:/opt/mirla", "/home/u/"}, // only blanks are skipped
        {"/Path", "/home/u/"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(workingPath(QString::fromUtf8(c.line), QStringLiteral("/home/u")), QString::fromUtf8(c.expected))
            << "command line '" << c.line << "'";
    EXPECT_EQ(workingPath(QString(), QStringLiteral("/")), QStringLiteral("/"));
    // The first argument, the program name, is dropped; the rest are joined by one blank.
    EXPECT_EQ(commandLineOf({QStringLiteral("mirlainst"), QStringLiteral("/P:/a"), QStringLiteral("b")}),
              QStringLiteral("/P:/a b"));
}

TEST(SetupStringTable, BlocksAndEnglishFallback)
{
    // Text 1 lives in the German block only.
    EXPECT_TRUE(SetupHelper::GetLangString(kLangGerman, kTextWelcome)
                    .startsWith(QStringLiteral("Willkommen zu Mirla. Wählen Sie bitte Ihre Sprache.\n\n")));
    EXPECT_TRUE(SetupHelper::GetLangString(kLangGerman, kTextWelcome)
                    .endsWith(QStringLiteral("Bienvenue sur Mirlal. Choisissez votre langue.")));
    // English has no text 1, and the fallback uses the English block too, so both lookups miss.
    EXPECT_TRUE(SetupHelper::GetLangString(kLangEnglish, kTextWelcome).isEmpty());

    struct Case {
        int language;
        const char* name;
        const char* option;
        const char* code;
    };
    // Finnish keeps its own help code "fi" while its name and option come from the English block;
    // ids 0 and 10 are unknown and use English for text and code alike.
    const Case cases[] = {
        {kLangGerman, "Deutsch", "Betrieb an Nebenstellenanlage", "de"},
        {kLangEnglish, "English", "Connected to switchboard", "uk"},
        {kLangDutch, "Nederlands", "Aangesloten op centrale", "nl"},
        {kLangFrench, "Français", "Exploitation sur central", "fr"},
        {kLangItalian, "Italiano", "Esercizio con un centralino", "it"},
        {kLangNorwegian, "Norsk", "Tilkoblet sentralbord", "no"},
        {kLangFinnish, "English", "Connected to switchboard", "fi"}, // no Finnish block
        {0, "English", "Connected to switchboard", "uk"},            // unknown ids: English
        {10, "English", "Connected to switchboard", "uk"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SetupHelper::GetLangString(c.language, kTextLanguageName), QString::fromUtf8(c.name)) << c.language;
        EXPECT_EQ(SetupHelper::GetLangString(c.language, kTextPbxOption), QString::fromUtf8(c.option)) << c.language;
        EXPECT_EQ(SetupHelper::GetLangCode(c.language), QLatin1String(c.code)) << c.language;
    }
    // A number in neither the German nor the English block gives an empty text.
    EXPECT_TRUE(SetupHelper::GetLangString(kLangGerman, 999).isEmpty());
}

// Asked as an ordinary user, since root reads anything.
TEST(SetupFiles, OnlyReadableRegularFilesExist)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    touch(dir.filePath(QStringLiteral("plain")));
    QDir(dir.path()).mkdir(QStringLiteral("folder"));
    touch(dir.filePath(QStringLiteral("locked")));
    // The folder itself (the empty name) and each entry go to the ordinary user; "locked" then
    // keeps only the owner's write right, so that user cannot open it for reading.
    for (const char* name : {"", "plain", "folder", "locked"})
        ASSERT_TRUE(mirla::testing::giveToUser(QFile::encodeName(dir.filePath(QLatin1String(name))).toStdString()))
            << name;
    ASSERT_TRUE(QFile::setPermissions(dir.filePath(QStringLiteral("locked")), QFileDevice::WriteOwner));

    const struct {
        const char* name;
        bool exists;
    } cases[] = {{"plain", true}, {"folder", false}, {"missing", false}, {"locked", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = dir.filePath(QLatin1String(c.name));
        // An empty optional means the switch to the ordinary user failed, which is reported apart
        // from a wrong answer.
        const auto answered = mirla::testing::runAsUser([&] { return SetupHelper::FileExists(path) == c.exists; });
        ASSERT_TRUE(answered.has_value()) << "could not run as an ordinary user";
        EXPECT_TRUE(*answered);
    }
}

TEST(SetupLanguageList, ShowsInstalledLibrariesInTableOrder)
{
    struct Case {
        std::vector<const char*> installed;
        int displayLanguage;
        std::vector<const char*> shown;
        std::vector<int> indexes;
        int selected;
    };
    // Cases: no library at all lists English alone as row 1; install order does not change table
    // order; Finnish lists under its English name; an uninstalled display language selects the
    // first entry; id 0 matches "English"; an unknown code is ignored.
    const std::vector<Case> cases = {
        {{}, kLangGerman, {"English"}, {1}, 0},
        {{"de", "nl"}, kLangDutch, {"Deutsch", "Nederlands"}, {0, 2}, 1},
        {{"nl", "de"}, kLangGerman, {"Deutsch", "Nederlands"}, {0, 2}, 0},
        {{"fi", "uk"}, kLangFinnish, {"English", "English"}, {1, 6}, 0},
        {{"de", "uk", "nl", "it", "fr", "no", "fi"},
         kLangNorwegian,
         {"Deutsch", "English", "Nederlands", "Italiano", "Français", "Norsk", "English"},
         {0, 1, 2, 3, 4, 5, 6},
         5},
        {{"de", "fr"}, kLangItalian, {"Deutsch", "Français"}, {0, 4}, 0}, // not installed: first
        {{"de", "uk"}, 0, {"Deutsch", "English"}, {0, 1}, 1},             // unknown id: English
        {{"xx", "de"}, kLangEnglish, {"Deutsch"}, {0}, 0},                // a library we do not know
    };
    for (const Case& c : cases) {
        QTemporaryDir dir;
        for (const char* code : c.installed)
            installLibraries(dir.path(), {code});
        const QList<LanguageEntry> entries = installedLanguages(dir.path());
        std::vector<std::string> shown;
        std::vector<int> indexes;
        for (const LanguageEntry& e : entries) {
            shown.push_back(e.text.toStdString());
            indexes.push_back(e.index);
        }
        EXPECT_EQ(shown, std::vector<std::string>(c.shown.begin(), c.shown.end()));
        EXPECT_EQ(indexes, c.indexes);
        // preselectedEntry returns a list position, not a table row: in the Dutch case it is 1
        // while the row is 2.
        EXPECT_EQ(preselectedEntry(entries, c.displayLanguage), c.selected);
    }
}

TEST(SetupLanguageList, LibraryFoldersAndDotDllNamesDoNotCount)
{
    QTemporaryDir dir;
    QDir(dir.path()).mkdir(QStringLiteral("mirlang_de.so"));
    touch(dir.filePath(QStringLiteral("mirlang_nl.dll")));
    const QList<LanguageEntry> entries = installedLanguages(dir.path());
    ASSERT_EQ(entries.size(), 1);
    EXPECT_EQ(entries.front().text, QStringLiteral("English"));
}

TEST(SetupLanguageList, IndexGivesLanguageId)
{
    // The language ids of the seven rows in table order; 42 is none of them, so a fallback shows
    // plainly.
    const int expected[] = {7, 9, 19, 16, 12, 20, 11};
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(languageIdOfIndex(i, 42), expected[i]);
    EXPECT_EQ(languageIdOfIndex(-1, 42), 42);
    EXPECT_EQ(languageIdOfIndex(7, 42), 42);
}

// Without a key nothing is read, the start values stay, and the display language is the system
// one; no file appears, so reading has no side effect.
TEST_F(SetupRegistryTest, MissingKeyKeepsStartValuesAndCreatesNothing)
{
    SetupSettings s;
    EXPECT_EQ(ReadSettings(store, s), -1);
    EXPECT_EQ(s.pbx, 0u);
    EXPECT_TRUE(s.areaCode.isEmpty());
    EXPECT_EQ(s.storedLanguage, 0);
    EXPECT_EQ(displayLanguageAtStart(store, 7), 7);
    EXPECT_FALSE(QFileInfo::exists(path));
}

// An existing but empty key overwrites the start values with the defaults, so "stale" goes. The
// stored language defaults to 9, but the display language at start falls back to the system
// language instead.
TEST_F(SetupRegistryTest, ReadsValuesWithDefaultsForMissingOrOddOnes)
{
    ASSERT_EQ(store.createKey(Root::LocalMachine, kKey), 0);
    SetupSettings s;
    s.pbx = 1;
    s.areaCode = QStringLiteral("stale");
    EXPECT_EQ(ReadSettings(store, s), 0);
    EXPECT_EQ(s.pbx, 0u);
    EXPECT_TRUE(s.areaCode.isEmpty());
    EXPECT_EQ(s.storedLanguage, 9);
    EXPECT_EQ(displayLanguageAtStart(store, 20), 20);

    set("NBST", dword(1));
    set("Vorwahl", text("089"));
    set("Language", dword(19));
    EXPECT_EQ(ReadSettings(store, s), 0);
    EXPECT_EQ(s.pbx, 1u);
    EXPECT_EQ(s.areaCode, QStringLiteral("089"));
    EXPECT_EQ(s.storedLanguage, 19);
    EXPECT_EQ(displayLanguageAtStart(store, 7), 19);

    // Values of the wrong type count as unreadable.
    set("NBST", text("1"));
    set("Vorwahl", dword(89));
    set("Language", text("19"));
    // Each value now has the other type: a text "1" is not read as a number, nor the number 89 as
    // an area code, so all three give defaults.
    EXPECT_EQ(ReadSettings(store, s), 0);
    EXPECT_EQ(s.pbx, 0u);
    EXPECT_TRUE(s.areaCode.isEmpty());
    EXPECT_EQ(s.storedLanguage, 9);
    EXPECT_EQ(displayLanguageAtStart(store, 7), 7);
}

TEST_F(SetupRegistryTest, AreaCodeUpTo99CharactersIsRead)
{
    const std::string fits(99, '7');
    set("Vorwahl", text(fits));
    SetupSettings s;
    ReadSettings(store, s);
    EXPECT_EQ(s.areaCode.toStdString(), fits);

    set("Vorwahl", text(fits + "7"));
    // One character more counts as missing and replaces the earlier value with the empty default.
    ReadSettings(store, s);
    EXPECT_TRUE(s.areaCode.isEmpty());

    set("Vorwahl",
        text(std::string("089\0"
                         "12",
                         6)));
    // A stored text with a NUL byte inside is read up to that byte, giving "089".
    ReadSettings(store, s);
    EXPECT_EQ(s.areaCode, QStringLiteral("089"));

    // Characters, not bytes, count: umlauts take two bytes in the file.
    const QString umlauts(99, QChar(0xE4));
    set("Vorwahl", text(umlauts.toStdString()));
    // Ninety-nine characters of two UTF-8 bytes each, 198 bytes, are still read.
    ReadSettings(store, s);
    EXPECT_EQ(s.areaCode, umlauts);
}

TEST_F(SetupRegistryTest, WritesFiveValuesInOrderAsTheMainProgramReadsThem)
{
    SetupSettings s;
    s.pbx = 1;
    s.areaCode = QStringLiteral("0711");
    s.storedLanguage = 19;
    ASSERT_TRUE(WriteSettings(store, s));

    // Read back through the same store the main program uses.
    const Value nbst = get("NBST");
    EXPECT_EQ(nbst.type, mirla::registry::kDword);
    EXPECT_EQ(nbst.number, 1u);
    for (const char* name : {"AKZ", "AKZIN"}) {
        const Value v = get(name);
        EXPECT_EQ(v.type, mirla::registry::kString) << name;
        EXPECT_EQ(v.text, "") << name;
    }
    const Value vorwahl = get("Vorwahl");
    EXPECT_EQ(vorwahl.type, mirla::registry::kString);
    EXPECT_EQ(vorwahl.text, "0711");
    const Value language = get("Language");
    EXPECT_EQ(language.type, mirla::registry::kDword);
    EXPECT_EQ(language.number, 19u);

    // A fresh key holds them in the order they were written.
    const QByteArray content = readAll(path);
    qsizetype at = 0;
    for (const char* name : {"NBST=", "AKZ=", "AKZIN=", "Vorwahl=", "Language="}) {
        // Each name is searched from just past the previous match, preceded by a line break so
        // that it must start a line; "AKZ=" cannot match "AKZIN=". A miss gives -1 and fails
        // EXPECT_GE.
        const qsizetype found = content.indexOf(QByteArray("\n") + name, at);
        EXPECT_GE(found, at) << name << " in\n" << content.constData();
        at = found + 1;
    }

    // Written again: values replaced, PBX off, empty area code stays a string.
    s.pbx = 0;
    s.areaCode.clear();
    s.storedLanguage = 7;
    // An empty area code is still written as a string value, not left out.
    ASSERT_TRUE(WriteSettings(store, s));
    EXPECT_EQ(get("NBST").number, 0u);
    EXPECT_EQ(get("Vorwahl").type, mirla::registry::kString);
    EXPECT_EQ(get("Vorwahl").text, "");
    EXPECT_EQ(get("Language").number, 7u);
}

// WriteSettings touches only its own five names: a value whose name begins with "NBST" and a value
// of the same key under Root::CurrentUser stay as they were.
TEST_F(SetupRegistryTest, WriteKeepsOtherValuesAndKeys)
{
    set("PhoneType", dword(2));
    set("NBSTAKZ", text("0"));
    ASSERT_EQ(store.setValue(Root::CurrentUser, kKey, "Other", text("x")), 0);
    SetupSettings s;
    s.storedLanguage = 9;
    ASSERT_TRUE(WriteSettings(store, s));
    EXPECT_EQ(get("PhoneType").number, 2u);
    EXPECT_EQ(get("NBSTAKZ").text, "0");
    Value other;
    EXPECT_EQ(store.queryValue(Root::CurrentUser, kKey, "Other", other), 0);
    EXPECT_EQ(other.text, "x");
}

TEST(SetupRegistryWrite, UnwritableStoreFailsQuietly)
{
    QTemporaryDir dir;
    // The registry's folder is taken by a plain file, so nothing can be created.
    touch(dir.filePath(QStringLiteral("QUARN")));
    const Store store(dir.filePath(QStringLiteral("QUARN/Mirla.reg")).toStdString());
    SetupSettings s;
    EXPECT_FALSE(WriteSettings(store, s));
    EXPECT_EQ(ReadSettings(store, s), -1);
}

TEST(SetupHelpFile, FallsBackToEnglishFile)
{
    QTemporaryDir dir;
    touch(dir.filePath(QStringLiteral("mirhelp_nl.hlp")));
    const QDir d(dir.path());
    EXPECT_EQ(helpFilePath(dir.path(), kLangDutch), d.filePath(QStringLiteral("mirhelp_nl.hlp")));
    // German has no help file here, so the English name is returned although that file is missing
    // too.
    EXPECT_EQ(helpFilePath(dir.path(), kLangGerman), d.filePath(QStringLiteral("mirhelp_uk.hlp")));
    EXPECT_EQ(helpFilePath(dir.path(), kLangFinnish), d.filePath(QStringLiteral("mirhelp_uk.hlp")));
    touch(dir.filePath(QStringLiteral("mirhelp_fi.hlp")));
    EXPECT_EQ(helpFilePath(dir.path(), kLangFinnish), d.filePath(QStringLiteral("mirhelp_fi.hlp")));
    EXPECT_EQ(helpFilePath(dir.path(), 0), d.filePath(QStringLiteral("mirhelp_uk.hlp")));
}

TEST_F(SetupRegistryTest, WriteReplacesTheFileInOneStep)
{
    set("PhoneType", dword(3));
    // A second name for the old file keeps the old content: the new one was
    // written beside it and renamed over it, never rewritten in place.
    const QString link = dir.filePath(QStringLiteral("old.reg"));
    // link gives the same file a second name and returns 0 on success.
    ASSERT_EQ(::link(QFile::encodeName(path).constData(), QFile::encodeName(link).constData()), 0);
    const QByteArray before = readAll(path);
    SetupSettings s;
    s.storedLanguage = 9;
    ASSERT_TRUE(WriteSettings(store, s));
    EXPECT_EQ(readAll(link), before);
    EXPECT_NE(readAll(path), before);
}

TEST_F(SetupRegistryTest, DamagedFileIsNeitherReadNorOverwritten)
{
    QDir().mkpath(QFileInfo(path).path());
    // Sixty bytes: a section header and one value, then NUL bytes and trailing text.
    const QByteArray damaged("[HKEY_LOCAL_MACHINE\\Software\\QUARN\\Mirla]\nLanguage=dword:7\n\0\0junk", 60);
    touch(path, damaged);
    SetupSettings s;
    EXPECT_EQ(ReadSettings(store, s), -1);
    EXPECT_EQ(displayLanguageAtStart(store, 12), 12);
    s.storedLanguage = 9;
    // A file the store cannot read is refused for writing as well, and its bytes stay untouched.
    EXPECT_FALSE(WriteSettings(store, s));
    EXPECT_EQ(readAll(path), damaged);
}

TEST_F(SetupRegistryTest, MainProgramReadsWhatTheWizardWrote)
{
    struct Case {
        quint32 pbx;
        const char* areaCode;
        int language;
    };
    // The third area code has 25 characters, more than the field's input limit of 20 but within
    // the 99 that are read. The last mixes a non-ASCII letter, a backslash and a line break, all
    // of which must survive the file format.
    const Case cases[] = {
        {1, "089", 19},
        {0, "", 7},
        {1, "0123456789012345678901234", 11}, // longer than the field takes, stored as read
        {0, "04\u00e4\\1\n", 20},             // a non-ASCII letter, a backslash, a line break
    };
    // Points the main program's loader at this test's file; the path is cleared again at the end.
    modRegSet::SetStorePath(path);
    for (const Case& c : cases) {
        SetupSettings s;
        s.pbx = c.pbx;
        s.areaCode = QString::fromUtf8(c.areaCode);
        s.storedLanguage = c.language;
        ASSERT_TRUE(WriteSettings(store, s));
        try {
            Zadad30::RegistryLoad();
        } catch (const std::exception&) {
            // The values are read before the language library is bound, and
            // no library lies beside this test.
        }
        const ProgramSettings& read = Settings();
        EXPECT_EQ(read.NBST, static_cast<std::int16_t>(c.pbx)) << c.areaCode;
        EXPECT_EQ(read.Vorwahl, s.areaCode);
        EXPECT_EQ(read.Language, c.language);
    }
    modRegSet::SetStorePath(QString());
}

TEST(SetupSystemLanguage, FollowsTheLocale)
{
    const QByteArray saved = qgetenv("LC_ALL");
    // GetSystemLanguage follows LC_ALL here: Dutch gives 19, and Spanish, which has no row, gives
    // 0; the earlier LC_ALL is put back afterwards.
    qputenv("LC_ALL", "nl_NL.UTF-8");
    EXPECT_EQ(SetupHelper::GetSystemLanguage(), kLangDutch);
    qputenv("LC_ALL", "es_ES.UTF-8");
    EXPECT_EQ(SetupHelper::GetSystemLanguage(), 0);
    qputenv("LC_ALL", saved);
}
