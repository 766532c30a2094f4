// Loading and saving the program-wide settings: defaults, the load rules,
// the save, the two stores of the PBX prefixes, and bad files.
#include "testutil.h"

#include "common/inifile.h"
#include "testing/scriptedprompt.h"

#include <array>

using namespace mirla::testing;
using modRegSet::RegValue;
using modRegSet::Root;

namespace {

// Product key used for every registry read and write in these tests.
const QString kKey = QString::fromLatin1(Zadad30::kRegistryKey);

class SettingsTest : public ProgramFixture {
protected:
    // A failed write asserts inside the helper, which ends only the helper; the test body goes on.
    void regString(const QString& name, const QString& v)
    {
        // For a REG_SZ write only the text of RegValue{text, number} is used; 0 means success.
        ASSERT_EQ(modRegSet::WriteKeyValue(kKey, name, RegValue{v, 0}, modRegSet::REG_SZ, Root::LocalMachine), 0);
    }
    void regDword(const QString& name, std::uint32_t v)
    {
        ASSERT_EQ(modRegSet::WriteKeyValue(kKey, name, RegValue{{}, v}, modRegSet::REG_DWORD, Root::LocalMachine), 0);
    }
    QString iniValue(const QString& section, const QString& key)
    {
        // "<missing>" as the default lets a test tell an absent key from an empty one.
        return mirla::ini::readString(ini(), section, key, QStringLiteral("<missing>"));
    }
    // Records each prompt instead of showing it; calls and texts are read back by the tests.
    ScriptedPrompt prompt;
    // Declared after prompt, so it is built after the object it refers to and destroyed before it.
    ScopedPrompt scoped{prompt};
};

TEST_F(SettingsTest, FirstStartGivesEveryDefault)
{
    // The fixture folder holds no settings file and no registry file, so every value below is a
    // default.
    Zadad30::SettingsLoad();
    const ProgramSettings& s = Settings();
    EXPECT_EQ(s.ComPort, 1);
    EXPECT_EQ(s.USETAPI, 1);
    EXPECT_EQ(s.ErrorLog, 0);
    EXPECT_EQ(s.LogEnable, 1);
    EXPECT_EQ(s.MonitorImTray, 1);
    EXPECT_EQ(s.MSNAnzahl, 3);
    EXPECT_EQ(s.SelFirmware, 1);
    EXPECT_EQ(s.Prefix, QStringLiteral("0"));
    EXPECT_EQ(s.PrefixIncoming, QStringLiteral("0"));
    EXPECT_EQ(s.LandesCode, QStringLiteral("49"));
    EXPECT_EQ(s.IgnoreDigits, 1);
    EXPECT_EQ(s.IgnoreNumbers, 1);
    EXPECT_EQ(s.TransAuto, 0);
    EXPECT_TRUE(s.DInfoPath.isEmpty());
    EXPECT_EQ(s.ActionCount(), 0);
    EXPECT_EQ(s.DialMSN, 1);
    EXPECT_EQ(s.UseDialMSN, 0);
    EXPECT_EQ(s.PhoneType, 3);
    EXPECT_EQ(s.NBST, 0);
    EXPECT_TRUE(s.Vorwahl.isEmpty());
    EXPECT_EQ(s.Language, 9);
    EXPECT_TRUE(Num_module::LastUsedList().isEmpty());
    EXPECT_TRUE(s.SettingsFileLoaded);
    // Loading never creates the settings file; only a save does.
    EXPECT_FALSE(QFile::exists(ini())); // loading writes nothing
}

TEST_F(SettingsTest, CountryCodeAndAreaCode)
{
    struct Case {
        const char* landes;
        const char* vorwahl;
        const char* landesAfter;
        const char* vorwahlAfter;
    } cases[] = {
        {"0049", "89", "49", "089"}, {"41", "89", "41", "89"}, {"49", "089", "49", "089"},
        {"49", "", "49", ""},        {"000", "89", "", "89"},
    };
    for (const auto& c : cases) {
        // The file is removed each round so an earlier LandesCode cannot remain; the registry
        // value is simply overwritten.
        QFile::remove(ini());
        mirla::ini::writeString(ini(), "Setup", "LandesCode", QString::fromLatin1(c.landes));
        regString("Vorwahl", QString::fromLatin1(c.vorwahl));
        Zadad30::SettingsLoad();
        EXPECT_EQ(Settings().LandesCode, QString::fromLatin1(c.landesAfter)) << c.landes;
        EXPECT_EQ(Settings().Vorwahl, QString::fromLatin1(c.vorwahlAfter)) << c.landes << " " << c.vorwahl;
    }
    // The save writes the held values back.
    QFile::remove(ini());
    mirla::ini::writeString(ini(), "Setup", "LandesCode", "0049");
    regString("Vorwahl", "89");
    Zadad30::SettingsLoad();
    // The save writes the values as the load changed them: "49" to the file and "089" to the
    // registry.
    Zadad30::SettingsSave();
    EXPECT_EQ(iniValue("Setup", "LandesCode"), QStringLiteral("49"));
    EXPECT_EQ(modRegSet::ReadKeyString(Root::LocalMachine, kKey, "Vorwahl", "?"), QStringLiteral("089"));
}

TEST_F(SettingsTest, MsnCountFollowsPhoneType)
{
    // Pairs of phone type and expected MSN count. With the file asking for 7 every time, only
    // types 1 and 4 keep it; the others end at 3 or 5.
    const std::pair<int, int> cases[] = {{0, 3}, {1, 7}, {2, 5}, {3, 3}, {4, 7}};
    writeAll(ini(), "[Setup]\r\nMSNAnzahl=7\r\n");
    for (auto [type, expected] : cases) {
        regDword("PhoneType", std::uint32_t(type));
        Zadad30::SettingsLoad();
        EXPECT_EQ(Settings().MSNAnzahl, expected) << type;
    }
}

TEST_F(SettingsTest, LastUsedNumbersLoadNewestFirstWithoutRepeats)
{
    // Nummer2 is empty, Nummer3 repeats Nummer1, and Nummer4 has blanks around it, so two numbers
    // remain, the second trimmed.
    writeAll(ini(), "[Nummern]\r\nLastNumAnz=4\r\nNummer1=089111\r\nNummer2=\r\nNummer3=089111\r\nNummer4= 0170 \r\n");
    Zadad30::SettingsLoad();
    EXPECT_EQ(Num_module::LastUsedList(), QStringList({"089111", "0170"}));
    Zadad30::SettingsSave();
    // The save numbers the kept entries from 1 and writes their count.
    EXPECT_EQ(iniValue("Nummern", "LastNumAnz"), QStringLiteral("2"));
    EXPECT_EQ(iniValue("Nummern", "Nummer1"), QStringLiteral("089111"));
    EXPECT_EQ(iniValue("Nummern", "Nummer2"), QStringLiteral("0170"));
    // Keys beyond the count stay and are ignored.
    EXPECT_EQ(iniValue("Nummern", "Nummer4"), QStringLiteral("0170"));
}

TEST_F(SettingsTest, IniFileStateIsTheSameThroughEveryFront)
{
    using mirla::ini::FileState;
    // The state is read through three fronts: the free function, a Snapshot and an Editor; all
    // three must agree.
    auto states = [](const QString& file) {
        const mirla::ini::Snapshot snap(file);
        const mirla::ini::Editor ed(file);
        return std::array<FileState, 3>{mirla::ini::fileState(file), snap.state(), ed.state()};
    };
    const std::array<FileState, 3> missing{FileState::Missing, FileState::Missing, FileState::Missing};
    const std::array<FileState, 3> ok{FileState::Ok, FileState::Ok, FileState::Ok};
    const std::array<FileState, 3> damaged{FileState::Damaged, FileState::Damaged, FileState::Damaged};
    EXPECT_TRUE(states(ini()) == missing);
    writeAll(ini(), "[Setup]\r\nA=1\r\n");
    EXPECT_TRUE(states(ini()) == ok);
    // The explicit length 14 keeps the NUL byte inside the value, which turns the file into
    // Damaged.
    writeAll(ini(), QByteArray("[Setup]\r\nA=\0\r\n", 14));
    EXPECT_TRUE(states(ini()) == damaged);
}

TEST_F(SettingsTest, TextsAreCutTo254Characters)
{
    // A 300-character path is cut to 254 when loaded.
    writeAll(ini(), "[Setup]\r\nDInfoPath=" + QByteArray(300, 'p') + "\r\n");
    Zadad30::SettingsLoad();
    EXPECT_EQ(Settings().DInfoPath.size(), 254);
}

TEST_F(SettingsTest, LanguageStoredAsTextReadsAsZero)
{
    // Stored as text while a number is expected, it reads as 0, and language 0 names
    // mirlang_uk.so.
    regString("Language", "9");
    Zadad30::SettingsLoad();
    EXPECT_EQ(Settings().Language, 0);
    EXPECT_EQ(modLanguage::LanguageDllName(Settings().Language), QStringLiteral("mirlang_uk.so"));
}

TEST_F(SettingsTest, ActionsLoadAndRemovedOnesStayIgnored)
{
    // Anzahl is 2, but the second action has only a Command; its other keys take their defaults.
    writeAll(ini(),
             "[Actions]\r\nAnzahl=2\r\nAction1 Nbst=1\r\nAction1 Status=3\r\nAction1 Typ=0\r\n"
             "Action1 Command=/usr/bin/xmessage %N\r\nAction2 Command=second\r\nShowonring=1\r\n");
    Zadad30::SettingsLoad();
    ASSERT_EQ(Settings().ActionCount(), 2);
    EXPECT_EQ(Settings().ActionTable[0].Status, 3);
    EXPECT_EQ(Settings().ActionTable[0].Command, QStringLiteral("/usr/bin/xmessage %N"));
    EXPECT_EQ(Settings().ActionTable[1].Status, 8); // defaults of a missing key
    EXPECT_EQ(Settings().ActionTable[1].Typ, 8);
    EXPECT_EQ(Settings().ActionTable[1].Nbst, 1);
    EXPECT_EQ(Settings().Showonring, 1);

    // With one action left, the save writes Anzahl 1 but leaves the Action2 keys in the file; the
    // next load reads only as many actions as Anzahl says.
    Settings().ActionTable.resize(1);
    Zadad30::SettingsSave();
    EXPECT_EQ(iniValue("Actions", "Anzahl"), QStringLiteral("1"));
    EXPECT_EQ(iniValue("Actions", "Action2 Command"), QStringLiteral("second"));
    Zadad30::SettingsLoad();
    EXPECT_EQ(Settings().ActionCount(), 1);
}

// Commands with quotation marks of their own and texts with blanks at an end
// come back from a save and load exactly as they were.
TEST_F(SettingsTest, TextsReadBackUnchangedAfterSaveAndLoad)
{
    Zadad30::SettingsLoad();
    ActionEntry a;
    a.Typ = 0;
    // Quotation marks of its own, blanks at both ends, and a text wholly in quotes are the cases
    // the save has to protect.
    a.Command = QStringLiteral("\"/opt/my tools/notify\" \"%N\"");
    a.Command2 = QStringLiteral("  [Mirla] poke ");
    a.Command3 = QStringLiteral("\"quoted\"");
    ActionEntry b;
    b.Command = QStringLiteral("/usr/bin/xmessage %N"); // nothing to protect: written as it is
    Settings().ActionTable = {a, b};
    Settings().DInfoPath = QStringLiteral(" /media/cd ");
    Zadad30::SettingsSave();
    EXPECT_TRUE(readAll(ini()).contains("Action2 Command=/usr/bin/xmessage %N\r\n"));

    // Cleared before loading, so equal values below can only have come from the file.
    Settings().ActionTable.clear();
    Settings().DInfoPath.clear();
    Zadad30::SettingsLoad();
    ASSERT_EQ(Settings().ActionCount(), 2);
    EXPECT_EQ(Settings().ActionTable[0].Command, a.Command);
    EXPECT_EQ(Settings().ActionTable[0].Command2, a.Command2);
    EXPECT_EQ(Settings().ActionTable[0].Command3, a.Command3);
    EXPECT_EQ(Settings().ActionTable[1].Command, b.Command);
    EXPECT_EQ(Settings().DInfoPath, QStringLiteral(" /media/cd "));
}

TEST_F(SettingsTest, NegativeActionCountCountsAsZero)
{
    // A negative count loads no actions.
    writeAll(ini(), "[Actions]\r\nAnzahl=-4\r\n");
    Zadad30::SettingsLoad();
    EXPECT_EQ(Settings().ActionCount(), 0);
}

TEST_F(SettingsTest, PbxPrefixes)
{
    struct Case {
        const char* name;
        // A null pointer means the value is absent, which differs from "" meaning present but
        // empty.
        const char* regOut; // nullptr: registry lacks the value
        const char* iniOut; // nullptr: file lacks the key
        const char* expected;
    } cases[] = {
        {"first start", nullptr, nullptr, "0"},
        {"file only", nullptr, "9", "9"},
        {"registry wins", "8", "9", "8"},
        {"empty registry value wins", "", "9", ""},
    };
    for (const auto& c : cases) {
        QFile::remove(ini());
        // Each case starts with neither store.
        QFile::remove(registryFile);
        // The registry keeps the prefixes as NBSTAKZ and NBSTAKZIN; the file keeps them as Prefix
        // and PrefixIncoming under Setup. A registry value wins even when empty.
        if (c.regOut) {
            regString("NBSTAKZ", QString::fromLatin1(c.regOut));
            regString("NBSTAKZIN", QString::fromLatin1(c.regOut));
        }
        if (c.iniOut) {
            mirla::ini::writeString(ini(), "Setup", "Prefix", QString::fromLatin1(c.iniOut));
            mirla::ini::writeString(ini(), "Setup", "PrefixIncoming", QString::fromLatin1(c.iniOut));
        }
        Zadad30::SettingsLoad();
        EXPECT_EQ(Settings().Prefix, QString::fromLatin1(c.expected)) << c.name;
        EXPECT_EQ(Settings().PrefixIncoming, QString::fromLatin1(c.expected)) << c.name;
    }
    // A prefix the user set survives a restart.
    Settings().Prefix = QStringLiteral("7");
    // The prefix is saved to the registry only; the file keeps "9" from the last case.
    Zadad30::SettingsSave();
    // Reset to a default struct, so the file path has to be set again before loading.
    Settings() = ProgramSettings{};
    Settings().SettingsFile = folder + "Mirla.ini";
    Zadad30::SettingsLoad();
    EXPECT_EQ(Settings().Prefix, QStringLiteral("7"));
    EXPECT_EQ(iniValue("Setup", "Prefix"), QStringLiteral("9")); // never written
}

// A registry value the load cut to the 16 bits the program runs on is
// written as it runs by the next save, though nothing else changed.
TEST_F(SettingsTest, ARegistryValueTheLoadCutIsWrittenByTheNextSave)
{
    // 70000 needs more than 16 bits; the load keeps the low 16 bits, 70000 - 65536 = 4464.
    regDword(QStringLiteral("NBST"), 70000);
    Zadad30::SettingsLoad();
    EXPECT_EQ(Settings().NBST, std::int16_t(70000 - 65536));
    Zadad30::SettingsSave();
    RegValue held;
    ASSERT_EQ(modRegSet::ReadValue(Root::LocalMachine, kKey, QStringLiteral("NBST"), modRegSet::REG_DWORD, held, {}),
              0);
    // The save writes 4464 back, replacing 70000 although NBST was not changed.
    EXPECT_EQ(held.number, std::uint32_t(70000 - 65536));
}

TEST_F(SettingsTest, SaveWritesEveryKeyAndRegistryValue)
{
    Zadad30::SettingsLoad();
    ProgramSettings& s = Settings();
    s.ComPort = 2;
    s.LogEnable = 0;
    s.DInfoPath = QStringLiteral("/opt/d\u00e4nfo");
    s.NBST = 1;
    s.Vorwahl = QStringLiteral("030");
    s.ActionTable.append(ActionEntry{1, 3, 0, "cmd", "c2", "c3"});
    Zadad30::SettingsSave();

    // Every key of Setup that a save writes, even with default values.
    const char* setupKeys[] = {"Com Port",     "USETAPI",      "ErrorLog",     "Log enable",      "Monitor im Tray",
                               "LandesCode",   "MSNAnzahl",    "SelFirmware",  "ReadBookAtStart", "TransAuto",
                               "UseDInfo",     "DInfoPrefix",  "DInfoPath",    "UseTwixTel",      "TwixTelPrefix",
                               "TwixTelDrive", "IgnoreDigits", "IgnoreNumbers"};
    for (const char* k : setupKeys)
        EXPECT_TRUE(mirla::ini::hasKey(ini(), "Setup", k)) << k;
    // The prefixes go to the registry, not to the file.
    EXPECT_FALSE(mirla::ini::hasKey(ini(), "Setup", "Prefix"));
    EXPECT_FALSE(mirla::ini::hasKey(ini(), "Setup", "PrefixIncoming"));
    EXPECT_EQ(iniValue("Setup", "Log enable"), QStringLiteral("0"));
    EXPECT_EQ(iniValue("Actions", "Action1 Command3"), QStringLiteral("c3"));
    EXPECT_EQ(iniValue("Konfig", "LoadKonfigAtStart"), QStringLiteral("0"));
    EXPECT_EQ(iniValue("Dial", "DialMSN"), QStringLiteral("1"));
    // The character is written as the single byte 0xE4, not in UTF-8's two-byte form.
    EXPECT_TRUE(readAll(ini()).contains("DInfoPath=/opt/d\xe4nfo\r\n"));

    EXPECT_EQ(modRegSet::ReadKeyDword(Root::LocalMachine, kKey, "NBST", 9), 1u);
    // The save also writes Language, Version and an absolute Path, and creates the current-user
    // key.
    EXPECT_EQ(modRegSet::ReadKeyDword(Root::LocalMachine, kKey, "Language", 0), 9u);
    EXPECT_EQ(modRegSet::ReadKeyString(Root::LocalMachine, kKey, "Version", ""), QStringLiteral("1.0.2"));
    EXPECT_TRUE(modRegSet::ReadKeyString(Root::LocalMachine, kKey, "Path", "").startsWith(QLatin1Char('/')));
    EXPECT_TRUE(mirla::registry::Store(registryFile.toStdString()).keyExists(Root::CurrentUser, kKey.toStdString()));
    // A normal save raises no prompt.
    EXPECT_TRUE(prompt.calls.isEmpty());

    // Everything comes back.
    Settings() = ProgramSettings{};
    Settings().SettingsFile = folder + "Mirla.ini";
    Zadad30::SettingsLoad();
    EXPECT_EQ(Settings().ComPort, 2);
    EXPECT_EQ(Settings().LogEnable, 0);
    EXPECT_EQ(Settings().DInfoPath, QStringLiteral("/opt/d\u00e4nfo"));
    EXPECT_EQ(Settings().NBST, 1);
    EXPECT_EQ(Settings().Vorwahl, QStringLiteral("030"));
    ASSERT_EQ(Settings().ActionCount(), 1);
    EXPECT_EQ(Settings().ActionTable[0].Command2, QStringLiteral("c2"));
}

// The language library is missing in these tests (every text is empty): the
// settings file must still be read, and the save must not write zeros.
TEST_F(SettingsTest, MissingLanguageLibraryStillLoadsTheSettingsFile)
{
    // Even with every text empty, the file's values load; the missing library's name is written to
    // debug.txt.
    writeAll(ini(), "[Setup]\r\nLog enable=0\r\nErrorLog=1\r\n[Actions]\r\nAnzahl=1\r\nAction1 Command=x\r\n");
    Zadad30::SettingsLoad();
    EXPECT_EQ(Settings().LogEnable, 0);
    EXPECT_EQ(Settings().ActionCount(), 1);
    EXPECT_TRUE(readAll(folder + "debug.txt").contains("mirlang_uk.so"));
    Zadad30::SettingsSave();
    EXPECT_EQ(iniValue("Actions", "Anzahl"), QStringLiteral("1"));
    EXPECT_EQ(iniValue("Setup", "Log enable"), QStringLiteral("0"));
}

TEST_F(SettingsTest, BadSettingsFiles)
{
    struct Case {
        const char* name;
        QByteArray content;
        std::int16_t comPort;
        std::int16_t errorLog;
        // Binary content and a file over 16 MiB are refused as a whole and give defaults; the
        // other files are read line by line.
        bool fileKept; // the save leaves the file byte for byte, and the
                       // user is told at the load that it could not be read
    } cases[] = {
        {"binary", QByteArray("[Setup]\r\nCom Port=4\r\n\0\x7f\xff\0", 25), 1, 0, true},
        {"oversized", QByteArray("[Setup]\r\nCom Port=4\r\n") + QByteArray(17 * 1024 * 1024, ';'), 1, 0, true},
        {"no sections", QByteArray("Com Port=4\r\nErrorLog=1\r\n"), 1, 0, false},
        {"overlong line", QByteArray("[Setup]\r\nX=") + QByteArray(200000, 'x') + "\r\nCom Port=4\r\n", 4, 0, false},
        {"words for numbers", QByteArray("[Setup]\r\nCom Port=two\r\nErrorLog=yes\r\n"), 1, 0, false},
        {"numbers with junk", QByteArray("[Setup]\r\nCom Port=3 ports\r\nErrorLog=1x\r\n"), 3, 1, false},
        {"16-bit wrap", QByteArray("[Setup]\r\nCom Port=65538\r\n"), 2, 0, false},
    };
    for (const auto& c : cases) {
        writeAll(ini(), c.content);
        prompt.calls.clear();
        Zadad30::SettingsLoad();
        EXPECT_EQ(Settings().ComPort, c.comPort) << c.name;
        EXPECT_EQ(Settings().ErrorLog, c.errorLog) << c.name;
        EXPECT_EQ(prompt.texts(ScriptedPrompt::Kind::Message),
                  c.fileKept ? QStringList{modLanguage::GetLangString(1305) + QStringLiteral("\r\n") + ini()}
                             : QStringList{})
            << c.name;
        Zadad30::SettingsSave();
        if (c.fileKept) {
            EXPECT_EQ(readAll(ini()), c.content) << c.name;
        } else {
            // A file that was read is rewritten, and Com Port holds the loaded value.
            EXPECT_EQ(mirla::ini::readInt(ini(), "Setup", "Com Port", -1), c.comPort) << c.name;
        }
        if (QByteArray(c.name) == "overlong line") {
            EXPECT_TRUE(readAll(ini()).contains(QByteArray(200000, 'x'))) << c.name;
        }
    }
}

TEST_F(SettingsTest, HugeCountsLoadAndSave)
{
    // 32767 is the largest 16-bit count; of the numbers only Nummer32767 is set, so the list has
    // one entry.
    writeAll(ini(), "[Actions]\r\nAnzahl=32767\r\n[Nummern]\r\nLastNumAnz=32767\r\nNummer32767=0891\r\n");
    Zadad30::SettingsLoad();
    EXPECT_EQ(Settings().ActionCount(), 32767);
    EXPECT_EQ(Num_module::LastUsedList(), QStringList({"0891"}));
    Zadad30::SettingsSave();
    // The last action is saved with its default Typ of 8.
    EXPECT_EQ(iniValue("Actions", "Action32767 Typ"), QStringLiteral("8"));
    EXPECT_EQ(iniValue("Nummern", "LastNumAnz"), QStringLiteral("1"));
}

TEST_F(SettingsTest, DamagedRegistryGivesDefaultsAndAMessageOnSave)
{
    static const char raw[] = "[HKEY_LOCAL_MACHINE\\Software\\QUARN\\Mirla]\nPhoneType=dword:1\n\0\0binary";
    // sizeof raw - 1 keeps the embedded NUL bytes and drops only the terminator.
    const QByteArray garbage(raw, sizeof raw - 1);
    writeAll(registryFile, garbage);
    Zadad30::SettingsLoad();
    // A damaged registry is read as empty, so the defaults apply.
    EXPECT_EQ(Settings().PhoneType, 3);
    EXPECT_EQ(Settings().Language, 9);
    Zadad30::SettingsSave();
    // The save leaves the damaged registry file byte for byte and shows one message.
    EXPECT_EQ(readAll(registryFile), garbage);
    EXPECT_EQ(prompt.texts(ScriptedPrompt::Kind::Message), QStringList({"Kann Registry Key nicht anlegen!"}));
    // The settings file is still written.
    EXPECT_EQ(iniValue("Setup", "Com Port"), QStringLiteral("1"));
}

TEST_F(SettingsTest, RegistryValueOfAnotherTypeReadsEmpty)
{
    // Types swapped: text where a number is expected reads 0, and a number where text is expected
    // reads empty.
    regString("PhoneType", "2");
    regDword("Vorwahl", 89);
    Zadad30::SettingsLoad();
    EXPECT_EQ(Settings().PhoneType, 0);
    EXPECT_TRUE(Settings().Vorwahl.isEmpty());
}

TEST_F(SettingsTest, ReadValueRules)
{
    RegValue out;
    // Missing: the default and the error code.
    EXPECT_EQ(modRegSet::ReadValue(Root::LocalMachine, kKey, "Nope", modRegSet::REG_SZ, out, RegValue{"d", 5}), 2);
    EXPECT_EQ(out.text, QStringLiteral("d"));
    // fromUtf8 with a length of 5 keeps the NUL; the read stops there and gives "ab".
    regString("Cut", QString::fromUtf8("ab\0cd", 5));
    EXPECT_EQ(modRegSet::ReadValue(Root::LocalMachine, kKey, "Cut", modRegSet::REG_SZ, out, RegValue{}), 0);
    EXPECT_EQ(out.text, QStringLiteral("ab"));
    // Other types write nothing and give 0.
    EXPECT_EQ(modRegSet::WriteKeyValue(kKey, "Bin", RegValue{"x", 1}, 3, Root::LocalMachine), 0);
    EXPECT_EQ(modRegSet::ReadValue(Root::LocalMachine, kKey, "Bin", modRegSet::REG_SZ, out, RegValue{}), 2);
}

} // namespace
