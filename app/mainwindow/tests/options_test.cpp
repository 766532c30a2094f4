// The options dialog's logic without a window: the cleaning of the values it
// stores, the telephone model list, and Apply against fake link, hotkey and
// window parts.
#include "options.h"

#include "modhotkey.h"
#include "testing/fakehotkeybackend.h"

#include "common/inifile.h"
#include "common/numbers.h"
#include "common/services.h"
#include "common/settings.h"
#include "testing/fakeservices.h"
#include "testing/programfolder.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

namespace mirla::mainwindow::options {
namespace {

// Each case goes through both cleaners in turn. Leading zeros and blanks are cut from the country
// code, so "0049" becomes "49" and "000" becomes empty. In these cases a 0 is put in front of the
// area code only when the cleaned country is "49" and the area code lacks one: "89" becomes "089".
// With "41", "490" or an empty country, "89" stays as it is.
TEST(OptionsValues, CountryAndAreaCodesAreCleanedTogether)
{
    struct Case {
        const char *country, *area, *storedCountry, *storedArea;
    };
    const Case cases[] = {
        {"0049", "89", "49", "089"},    {"0049", "089", "49", "089"}, {"0049", "", "49", ""},
        {"41", "89", "41", "89"},       {"000", "89", "", "89"},      {" 49 ", " 30 ", "49", "030"},
        {"0041", "0041", "41", "0041"}, {"490", "89", "490", "89"},
    };
    for (const Case& c : cases) {
        // The area cleaner takes the already cleaned country, so the country has to be cleaned
        // first. The raw "0049" would not be recognised as 49.
        const QString country = CleanCountryCode(QString::fromLatin1(c.country));
        EXPECT_EQ(country, QLatin1String(c.storedCountry)) << c.country;
        EXPECT_EQ(CleanAreaCode(QString::fromLatin1(c.area), country), QLatin1String(c.storedArea))
            << c.country << " " << c.area;
    }
}

// Only the digits at the front count, with an optional minus sign and leading blanks. The value is
// clamped to the 16-bit range instead of wrapping: "99999" gives 32767, and a 30-digit number
// still gives 32767. Text without a leading number gives 0.
TEST(OptionsValues, CharacterCountTakesTheLeadingNumberClampedTo16Bits)
{
    const std::pair<const char*, int> cases[] = {
        {"12abc", 12},      {"", 0},          {"abc", 0},
        {" 7", 7},          {"-3", -3},       {"99999", 32767},
        {"-99999", -32768}, {"32767", 32767}, {"123456789012345678901234567890", 32767}};
    for (const auto& [text, value] : cases)
        EXPECT_EQ(CharCountValue(QString::fromLatin1(text)), value) << text;
}

// Each list entry maps to a model code and an MSN count. The three-MSN flag matters only for entry
// 1: it gives 3 MSNs when set and 5 when not. Entry 2 gives 5 even when the flag is set. A missing
// selection (-1) gives model 0 with 0 MSNs. Mapping the model back must give the same entry again.
TEST(OptionsValues, ModelListAndPorts)
{
    struct Case {
        int entry;
        bool three;
        std::int16_t model, msn;
    };
    const Case cases[] = {{0, false, 3, 3}, {1, true, 1, 3},  {1, false, 1, 5},
                          {2, true, 2, 5},  {3, false, 4, 3}, {-1, true, 0, 0}};
    for (const Case& c : cases) {
        const ModelChoice m = ModelFromEntry(c.entry, c.three);
        EXPECT_EQ(m.phoneType, c.model) << c.entry;
        EXPECT_EQ(m.msnCount, c.msn) << c.entry;
        if (c.entry >= 0) {
            EXPECT_EQ(EntryFromModel(c.model), c.entry);
        }
    }
    // Model 0 (old firmware) and unknown codes have no entry.
    for (int code : {0, 5, -1, 65536 + 3})
        EXPECT_EQ(EntryFromModel(code), -1) << code;
    // Port indices 0 to 7 are stored as index + 1. No selection (-1) and the out-of-range index 8
    // both fall back to port 1.
    const std::pair<int, int> ports[] = {{-1, 1}, {0, 1}, {7, 8}, {8, 1}};
    for (const auto& [index, port] : ports)
        EXPECT_EQ(StoredPort(index), port) << index;
}

// A known key yields its tab's page and help topic, and an unknown key yields null. The hotkey
// list holds 116 key codes in ascending order, from 0 to 226.
TEST(OptionsValues, TabsAndHotkeyList)
{
    ASSERT_NE(TabByKey(QStringLiteral("Hotkey")), nullptr);
    EXPECT_EQ(TabByKey(QStringLiteral("Hotkey"))->page, 4);
    EXPECT_EQ(TabByKey(QString::fromUtf8("\xc3\x9c"
                                         "bersetz"))
                  ->helpTopic,
              46);
    EXPECT_EQ(TabByKey(QStringLiteral("Konfiguration")), nullptr);
    const QVector<std::int32_t> codes = HotkeyListCodes();
    ASSERT_EQ(codes.size(), 116);
    EXPECT_EQ(codes.front(), 0);
    EXPECT_EQ(codes.back(), 226);
    EXPECT_TRUE(std::is_sorted(codes.begin(), codes.end()));
    EXPECT_TRUE(codes.contains(8));
    EXPECT_FALSE(codes.contains(255));
}

// --- Apply ----------------------------------------------------------------------

class RecordingLink : public mirla::testing::FakePhoneLink {
public:
    // The order of the recorded calls is what the Apply tests compare, so a reconnect shows up as
    // "disconnect" followed by "connect".
    QStringList log;
    void connect() override { log << QStringLiteral("connect"); }
    void disconnect() override { log << QStringLiteral("disconnect"); }
};

// Each effect Apply triggers is recorded by name. The tray entry also records its flag, so both
// the order and the argument can be checked.
class RecordingEffects : public ApplyEffects {
public:
    QStringList log;
    void renewTray(bool on) override { log << QStringLiteral("tray %1").arg(on); }
    void restartDirectoryLink() override { log << QStringLiteral("dinfo"); }
    void refreshLoadedWindows() override { log << QStringLiteral("windows"); }
    void refreshMainWindow() override { log << QStringLiteral("main"); }
};

// Each test starts with known settings, a recording link, two registered hotkeys and the controls
// filled as the dialog would fill them from those settings.
class OptionsApply : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(folder.enter());
        // The registry file path is pointed into the temporary program folder before any settings
        // are touched.
        qputenv("MIRLA_REGISTRY", (folder.folder() + QStringLiteral("reg/Mirla.reg")).toUtf8());
        // The settings are cleared and then filled. They are published only after the last field
        // is set, so the published copy matches what the test expects.
        Settings() = {};
        Settings().ProgramFolder = folder.folder();
        Settings().SettingsFile = folder.folder() + QStringLiteral("Mirla.ini");
        Settings().ComPort = 2;
        Settings().USETAPI = 0;
        Settings().PhoneType = 1;
        Settings().MSNAnzahl = 5;
        Settings().DInfoPath = QStringLiteral("/opt/dinfo/dinfo32.exe");
        PublishCallSettings();
        // Apply reaches the link through the services, so this is where the recording link is
        // plugged in.
        Services().phoneLink = &link;
        modHotKey::Reset();
        modHotKey::SetBackend(&backend);
        modHotKey::CreateHotkeyWindow(1);
        modHotKey::CreateHotkeyWindow(2);
        modHotKey::Hotkeys()[1].Vkey = 120;
        modHotKey::Hotkeys()[1].UseCtrl = 1;
        modHotKey::Hotkeys()[2].Vkey = 121;
        // The copies are taken after the settings are filled. Apply compares the controls against
        // them (port 2, model 1) to decide whether the link must be reopened.
        copies = CopiesFromSettings();
        // The controls as the dialog fills them from these settings.
        values.modelEntry = 1;
        values.threeMsnChosen = false;
        // Port index 1 corresponds to the stored ComPort 2 (index + 1). Entry 1 without three MSNs
        // corresponds to PhoneType 1 with 5 MSNs, so an Apply with no changes leaves the link
        // alone.
        values.portIndex = 1;
        values.dinfoPath = Settings().DInfoPath;
        values.hotkey[0] = {120, true, false, false};
        values.hotkey[1] = {121, false, false, false};
    }
    void TearDown() override
    {
        // Services are cleared so that no later code reaches this fixture's link after the test.
        modHotKey::Reset();
        Services() = {};
        folder.leave();
    }

    mirla::testing::TempProgramFolder folder;
    RecordingLink link;
    testing::FakeHotkeyBackend backend;
    RecordingEffects effects;
    LinkCopies copies;
    ControlValues values;
};

// Picking three MSNs alone neither reconnects nor stores the MSN count. Once the port changes to
// index 4 (port 5), the link is reopened, and the model settings are stored with them: MSNAnzahl
// becomes 3.
TEST_F(OptionsApply, LinkIsReopenedOnlyWhenPortTransportOrModelChanged)
{
    // The MSN choice alone is no reason to touch the link or its settings.
    values.threeMsnChosen = true;
    Apply(values, copies, effects);
    EXPECT_TRUE(link.log.isEmpty());
    EXPECT_EQ(Settings().MSNAnzahl, 5);

    values.portIndex = 4;
    Apply(values, copies, effects);
    EXPECT_EQ(link.log, QStringList({"disconnect", "connect"}));
    EXPECT_EQ(Settings().ComPort, 5);
    EXPECT_EQ(Settings().MSNAnzahl, 3);
    EXPECT_EQ(copies.comPort, 5);

    // Port list without a selection: port 1 stored, and the copy follows the
    // stored value, so the next Apply leaves the link alone.
    link.log.clear();
    // Index -1 is stored as port 1, and the copy is updated to 1. Index 0, which also maps to port
    // 1, then finds nothing changed.
    values.portIndex = -1;
    Apply(values, copies, effects);
    EXPECT_EQ(link.log, QStringList({"disconnect", "connect"}));
    EXPECT_EQ(Settings().ComPort, 1);
    link.log.clear();
    values.portIndex = 0;
    Apply(values, copies, effects);
    EXPECT_TRUE(link.log.isEmpty());
}

// The effects run in this order: tray, directory link, windows, main. The tray is renewed on every
// Apply with the monitor flag. The directory link is restarted only when the path differs from the
// stored one.
TEST_F(OptionsApply, StepsRunInOrderAndTheDirectoryLinkRestartsOnlyForANewPath)
{
    Apply(values, copies, effects);
    EXPECT_EQ(effects.log, QStringList({"tray 0", "windows", "main"}));
    effects.log.clear();
    values.monitorTray = true;
    values.dinfoPath = QStringLiteral("/opt/ktel/ktel32.exe");
    Apply(values, copies, effects);
    EXPECT_EQ(effects.log, QStringList({"tray 1", "dinfo", "windows", "main"}));
    EXPECT_EQ(Settings().DInfoPath, values.dinfoPath);
}

TEST_F(OptionsApply, HotkeysAreRegisteredAgainAndAListTypedOverKeepsTheStoredKey)
{
    // A Vkey of -1 (text typed over the list) keeps the stored key 120 while the modifiers still
    // take the new values. A Vkey of 0 ungrabs hotkey 2 and does not grab it again, and its stored
    // key becomes 0.
    values.hotkey[0] = {-1, false, true, true};
    values.hotkey[1] = {0, false, false, false};
    Apply(values, copies, effects);
    EXPECT_EQ(backend.log, QStringList({"ungrab 1", "grab 1 120 5", "ungrab 2"}));
    EXPECT_EQ(modHotKey::Hotkeys()[1].Vkey, 120);
    EXPECT_EQ(modHotKey::Hotkeys()[1].UseCtrl, 0);
    EXPECT_EQ(modHotKey::Hotkeys()[1].UseAlt, 1);
    EXPECT_EQ(modHotKey::Hotkeys()[1].UseShift, 1);
    EXPECT_EQ(modHotKey::Hotkeys()[2].Vkey, 0);
}

// The flag is written on each pass, so the value read back shows the second Apply overwriting the
// first.
TEST_F(OptionsApply, AllowMultipleInstanceGoesToTheSettingsFileAtOnce)
{
    // The settings save leaves a file it never read alone; this key is
    // written anyway.
    Settings().SettingsFileLoaded = false;
    for (bool allow : {true, false}) {
        values.allowMultiple = allow;
        Apply(values, copies, effects);
        EXPECT_EQ(mirla::ini::readString(Settings().SettingsFile, QStringLiteral("Setup"),
                                         QStringLiteral("AllowMultipleInstance")),
                  allow ? QLatin1String("1") : QLatin1String("0"));
    }
}

// Country "0049" is stored as "49" and area " 89" as "089". "99999" is clamped to 32767, the
// prefix is trimmed, and a drive given only as blanks is stored empty.
TEST_F(OptionsApply, ValuesAreStoredCleaned)
{
    values.countryCode = QStringLiteral("0049");
    values.areaCode = QStringLiteral(" 89");
    values.ignoreDigits = QStringLiteral("99999");
    values.prefix = QStringLiteral(" 0 ");
    values.twixDrive = QStringLiteral("  ");
    values.languagePosition = 0;
    Apply(values, copies, effects);
    EXPECT_EQ(Settings().LandesCode, QLatin1String("49"));
    EXPECT_EQ(Settings().Vorwahl, QLatin1String("089"));
    EXPECT_EQ(Settings().IgnoreDigits, 32767);
    EXPECT_EQ(Settings().Prefix, QLatin1String("0"));
    EXPECT_EQ(Settings().TwixTelDrive, QLatin1String(""));
}

// While the call engine runs, the number routines read the settings as
// published: the windows the apply refreshes already see the new ones.
TEST_F(OptionsApply, WindowsRefreshedByTheApplyReadTheNewNumberSettings)
{
    // The override reads the number settings from inside the window refresh. The result "0891234"
    // shows that Apply publishes the new area code before it refreshes the windows.
    UsePublishedCallSettings();
    struct Seen : RecordingEffects {
        QString number;
        void refreshLoadedWindows() override { number = Num_module::AddAreaCode(QStringLiteral("1234")); }
    } seen;
    values.countryCode = QStringLiteral("49");
    values.areaCode = QStringLiteral("089");
    values.languagePosition = 0;
    Apply(values, copies, seen);
    EXPECT_EQ(seen.number.toStdString(), "0891234");
}

} // namespace
} // namespace mirla::mainwindow::options

int main(int argc, char** argv)
{
    // A QCoreApplication exists for the whole run, before any Qt object the tests create.
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
