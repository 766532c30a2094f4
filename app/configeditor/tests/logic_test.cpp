// The editors' logic without windows: layout numbers, number boxes, drops,
// the copy buffer and the pages as values.
#include "configeditor/konfiglogic.h"
#include "fixture.h"

#include <calls/modduosound.h>
#include <common/inifile.h>
#include <config/colconfig.h>

namespace mirla::configeditor::test {
namespace {

using mirla::config::kTrue;

TEST(EditorLogic, NodeKeysAndTheirConfigurations)
{
    // nodeKey(1) gives an E key and nodeKey(4) a C key. nodeIndex reads the number after the
    // letter, and a key with no digits, an empty key and "Cx" all read as 0.
    EXPECT_EQ(nodeKey(1), QStringLiteral("E1"));
    EXPECT_EQ(nodeKey(4), QStringLiteral("C4"));
    struct {
        const char* key;
        int index;
    } cases[] = {{"E1", 1}, {"C4", 4}, {"C12", 12}, {"E", 0}, {"P", 0}, {"", 0}, {"Cx", 0}};
    for (const auto& c : cases)
        EXPECT_EQ(nodeIndex(QString::fromLatin1(c.key)), c.index) << c.key;
}

TEST(EditorLogic, SplitterIsHeldToTheLayoutRules)
{
    // The expected values show x held to at least 1500 and at most width minus page minus 300, so
    // 7200 - 4155 - 300 = 2745. When even 1500 leaves too little room the window widens instead:
    // 1500 + 4155 + 300 = 5955, and 1500 + 4395 + 300 = 6195.
    struct {
        std::int32_t x, width, page;
        SplitterLayout expected;
    } cases[] = {
        {2000, 7200, 4155, {2000, 7200}}, // fits
        {500, 7200, 4155, {1500, 7200}},  // far left: 1500
        {3000, 7200, 4155, {2745, 7200}}, // pages keep their width
        {2000, 5000, 4155, {1500, 5955}}, // too narrow: window widened
        {2000, 6000, 4395, {1500, 6195}}, // the Zadad 22's wider pages
    };
    for (const auto& c : cases) {
        const SplitterLayout l = SizeControls(c.x, c.width, c.page);
        EXPECT_EQ(l.x, c.expected.x) << c.x << " " << c.width;
        EXPECT_EQ(l.windowWidth, c.expected.windowWidth) << c.x << " " << c.width;
    }
    // dragPosition subtracts the offset and keeps the result 500 inside either edge. 100 - 50 = 50
    // becomes 500, and 7000 - 100 = 6900 becomes 7200 - 500 = 6700.
    EXPECT_EQ(dragPosition(100, 50, 7200), 500);
    EXPECT_EQ(dragPosition(7000, 100, 7200), 6700);
    // A drag starts only once either distance passes 20. Exactly 20 one way and -20 the other does
    // not start one.
    EXPECT_FALSE(dragStarts(20, -20));
    EXPECT_TRUE(dragStarts(21, 0));
    EXPECT_TRUE(dragStarts(0, -21));
}

TEST(EditorLogic, NumberBoxesStoreTheLeadingNumber)
{
    struct {
        const char* text;
        int value;
    } cases[] = {{" 12abc", 12},     {"", 0},      {"abc", 0},  {"2.5", 2}, {"3.5", 4}, {"-2.5", -2}, {"99999", 32767},
                 {"-99999", -32768}, {" 4 2", 42}, {"7.49", 7}, {"1e3", 1}};
    // Spaces anywhere are skipped (" 4 2" is 42), and reading stops at the first other non-digit
    // ("1e3" is 1). Halves round to the even neighbour (2.5 to 2, 3.5 to 4, -2.5 to -2), and the
    // result is held to the 16-bit range.
    for (const auto& c : cases)
        EXPECT_EQ(numberOfText(QString::fromLatin1(c.text)), c.value) << c.text;
}

TEST(EditorLogic, SpinStepsStopAtTheirLimits)
{
    struct {
        const char* text;
        bool up;
        int lower, upper;
        const char* expected; // nullptr: no change
    } cases[] = {
        {"9", true, 3, 9, nullptr},        {"3", false, 3, 9, nullptr}, {"5", true, 3, 9, "6"},
        {"5", false, 3, 9, "4"},           {"abc", true, 1, 99, "1"},   {"200", true, 1, 99, nullptr},
        {"99999", false, 3, 255, "32766"}, // a typed value beyond the limit steps back down
    };
    // A step starts from numberOfText's value: "abc" is 0, so stepping up within 1..99 gives "1".
    // A value at or beyond the limit in the step's direction gives no change, while "99999" is
    // first held to 32767, so a step down gives 32766.
    for (const auto& c : cases) {
        const auto r = spinStep(QString::fromLatin1(c.text), c.up, c.lower, c.upper);
        if (c.expected)
            EXPECT_EQ(r.value_or(QStringLiteral("<none>")), QString::fromLatin1(c.expected)) << c.text;
        else
            EXPECT_FALSE(r.has_value()) << c.text;
    }
}

// Little-endian UTF-16 bytes of the string, low byte first, the form in which droppedText reads
// its first argument.
QByteArray utf16(const QString& s)
{
    QByteArray b;
    for (QChar c : s) {
        b.append(char(c.unicode() & 0xFF));
        b.append(char(c.unicode() >> 8));
    }
    return b;
}

TEST(EditorLogic, DroppedTextIsOneCleanLine)
{
    EXPECT_EQ(droppedText(std::nullopt, QStringLiteral(" 0891234 ")), QStringLiteral("0891234"));
    // A CR LF would end the AT command line the key's text goes into.
    EXPECT_EQ(droppedText(std::nullopt, QStringLiteral("0891234\r\nATZ")), QStringLiteral("0891234ATZ"));
    // When bytes are given they win over the text. They are read as UTF-16, trimmed, and lose the
    // tab inside as the text lost its CR LF.
    EXPECT_EQ(droppedText(utf16(QStringLiteral(" 0301\t77 ")), QStringLiteral("ignored")), QStringLiteral("030177"));
    // Cut at the first NUL, a last odd byte ignored.
    QByteArray odd = utf16(QStringLiteral("12")) + QByteArray("\0\0", 2) + utf16(QStringLiteral("34"));
    EXPECT_EQ(droppedText(odd, std::nullopt), QStringLiteral("12"));
    EXPECT_EQ(droppedText(utf16(QStringLiteral("56")) + QByteArray("7", 1), std::nullopt), QStringLiteral("56"));
    // Empty bytes give an empty string, while no bytes and no text give no value at all.
    EXPECT_EQ(droppedText(QByteArray(), std::nullopt), QString());
    EXPECT_FALSE(droppedText(std::nullopt, std::nullopt).has_value());
}

// Configurations 1..5 with MSN rows and keys, and the prompt.
class Buffer : public mirla::config::test::ProgramFolder {
protected:
    // Row r of configuration n holds the digits n then r, and key k holds "zn-k". Every expected
    // string below therefore names its source: "32" is row 2 of configuration 3.
    void SetUp() override
    {
        ProgramFolder::SetUp();
        Configs = std::make_unique<colConfig>();
        for (int n = 1; n <= 5; ++n) {
            clsConfig* c = Configs->Add(QStringLiteral("K%1").arg(n), QStringLiteral("Konfig%1.txt").arg(n));
            for (int r = 1; r <= 10; ++r)
                c->strMSN(r, QStringLiteral("%1%2").arg(n).arg(r));
            for (int k = 1; k <= 20; ++k)
                c->strZielwahl(k, QStringLiteral("z%1-%2").arg(n).arg(k));
        }
    }
    void TearDown() override
    {
        Configs.reset();
        ProgramFolder::TearDown();
    }
    // Item(n) is dereferenced unchecked, so the tests ask only for 1..5.
    clsConfig& config(int n) { return *Configs->Item(n); }
    CopyBuffer buffer;
};

TEST_F(Buffer, CopyAndPasteMsnRowsAndKeys)
{
    // Row 2 of configuration 3 onto row 5 of configuration 4: the values of
    // the time of the copy.
    buffer.copy({3, Focus::ListMSN, 2, -1, true});
    config(3).strMSN(2, QStringLiteral("later"));
    EXPECT_TRUE(buffer.paste({4, Focus::ListMSN, 5, -1, true}));
    EXPECT_EQ(config(4).strMSN(5), QStringLiteral("32"));

    // Row 8 (beyond the whole-configuration copy) onto row 3.
    buffer.copy({1, Focus::ListMSN, 8, -1, true});
    // Row 8 of configuration 1 holds "18" from SetUp, and that is what lands on row 3.
    buffer.paste({1, Focus::ListMSN, 3, -1, true});
    EXPECT_EQ(config(1).strMSN(3), QStringLiteral("18"));

    // Key 7 onto key 9; a key copy pasted on the MSN list does nothing.
    buffer.copy({2, Focus::ListZiel, 0, 7, true});
    buffer.paste({2, Focus::ListZiel, 0, 9, true});
    EXPECT_EQ(config(2).strZielwahl(9), QStringLiteral("z2-7"));
    buffer.paste({2, Focus::ListMSN, 4, -1, true});
    EXPECT_EQ(config(2).strMSN(4), QStringLiteral("24"));
}

TEST_F(Buffer, NothingToPasteAndTheSameConfiguration)
{
    // Row 0 is no row, so nothing is pending (pasteState 0) and the paste returns false.
    buffer.copy({3, Focus::ListMSN, 0, -1, true}); // nothing selected
    EXPECT_EQ(buffer.pasteState(), 0);
    EXPECT_FALSE(buffer.paste({3, Focus::ListMSN, 2, -1, true}));

    // A tree copy is kind 1. Pasting it onto its own node returns true yet forgets the copy, so
    // the following paste onto node 4 has nothing to give.
    buffer.copy({3, Focus::Tree, 0, -1, true});
    EXPECT_EQ(buffer.kind(), 1);
    EXPECT_TRUE(buffer.paste({3, Focus::Tree, 0, -1, true})); // same node: cleared
    EXPECT_EQ(buffer.pasteState(), 0);
    EXPECT_FALSE(buffer.paste({4, Focus::Tree, 0, -1, true}));

    // After a paste onto another node the whole configuration has come across, first MSN row and
    // last key included, and the copy stays pending as state 2.
    buffer.copy({3, Focus::Tree, 0, -1, true});
    buffer.paste({4, Focus::Tree, 0, -1, true});
    EXPECT_EQ(config(4).strMSN(1), QStringLiteral("31"));
    EXPECT_EQ(config(4).strZielwahl(20), QStringLiteral("z3-20"));
    EXPECT_EQ(buffer.pasteState(), 2); // can be pasted again
}

TEST_F(Buffer, TheAnsweringMachineListActsOnNothingElse)
{
    // With the answering-machine list focused the MSN list's selected row is
    // neither copied, pasted over nor deleted.
    buffer.copy({1, Focus::Other, 3, -1, true});
    EXPECT_EQ(buffer.pasteState(), 0);
    buffer.copy({1, Focus::ListMSN, 2, -1, true});
    buffer.paste({1, Focus::Other, 3, -1, true});
    EXPECT_EQ(config(1).strMSN(3), QStringLiteral("13"));
    // deleteEntry returns true yet clears deleteConfig and asks nothing, even though the prompt is
    // set to answer Yes.
    bool deleteConfig = true;
    prompt.answer = mirla::PromptResult::Yes;
    EXPECT_TRUE(buffer.deleteEntry({1, Focus::Other, 3, -1, true}, deleteConfig));
    EXPECT_FALSE(deleteConfig);
    EXPECT_EQ(config(1).strMSN(3), QStringLiteral("13"));
    EXPECT_TRUE(prompt.messages.empty());
}

TEST_F(Buffer, DeleteEntryEmptiesRowsAndKeys)
{
    prompt.answer = mirla::PromptResult::Yes;
    bool deleteConfig = false;
    buffer.deleteEntry({2, Focus::ListMSN, 3, -1, true}, deleteConfig);
    EXPECT_EQ(config(2).strMSN(3), QString());
    EXPECT_EQ(config(2).exMSN(3), kTrue); // stays in the list
    // Row 3 is emptied but stays listed, while row 8 leaves the list (exMSN 0). Each delete asked
    // once, two messages in all.
    buffer.deleteEntry({2, Focus::ListMSN, 8, -1, true}, deleteConfig);
    EXPECT_EQ(config(2).exMSN(8), 0); // leaves the list
    ASSERT_EQ(prompt.messages.size(), 2u);
    EXPECT_EQ(prompt.messages[0], modLanguage::GetLangString(5151));

    buffer.copy({2, Focus::ListZiel, 0, 4, true});
    buffer.deleteEntry({2, Focus::ListZiel, 0, -1, true}, deleteConfig); // no key: pending paste forgotten
    EXPECT_EQ(buffer.pasteState(), 0);
    buffer.deleteEntry({2, Focus::ListZiel, 0, 5, true}, deleteConfig);
    EXPECT_EQ(config(2).strZielwahl(5), QString());

    // With the prompt answering No, key 6 keeps its text.
    prompt.answer = mirla::PromptResult::No;
    buffer.deleteEntry({2, Focus::ListZiel, 0, 6, true}, deleteConfig);
    EXPECT_EQ(config(2).strZielwahl(6), QStringLiteral("z2-6"));

    // Tree focus only sets deleteConfig for the caller. Configuration 9 does not exist here, so
    // that call returns false.
    EXPECT_TRUE(buffer.deleteEntry({2, Focus::Tree, 0, -1, true}, deleteConfig));
    EXPECT_TRUE(deleteConfig);
    EXPECT_FALSE(buffer.deleteEntry({9, Focus::ListMSN, 1, -1, true}, deleteConfig));
}

TEST_F(Buffer, MsnRowsDroppedOnAnotherNode)
{
    // Target 4, source 2, rows 1 and 7: only those rows are overwritten, and row 2 keeps "42".
    EXPECT_TRUE(dropMsnRowsOnNode(4, 2, {1, 7}));
    EXPECT_EQ(config(4).strMSN(1), QStringLiteral("21"));
    EXPECT_EQ(config(4).strMSN(7), QStringLiteral("27"));
    EXPECT_EQ(config(4).strMSN(2), QStringLiteral("42"));
    EXPECT_FALSE(dropMsnRowsOnNode(0, 2, {1})); // a root node
    EXPECT_TRUE(prompt.messages.empty());
    // A drop onto the source's own node is refused with message 1192, unlike the root, which is
    // refused without a message.
    EXPECT_FALSE(dropMsnRowsOnNode(2, 2, {1}));
    ASSERT_EQ(prompt.messages.size(), 1u);
    EXPECT_EQ(prompt.messages[0], modLanguage::GetLangString(1192));
}

// --- Pages as values -----------------------------------------------------------

TEST_F(Buffer, StoringRightAfterFillingChangesNothing)
{
    clsConfig& c = config(2);
    c.Changed(false);
    c.intGebühreneinheit(20);
    c.intABRufanzahl(4);
    c.strParkkennziffer(QStringLiteral("12"));
    // Changed is cleared after the setters so that only the store could set it again, and a
    // fill-then-store round trip leaves it unset.
    c.Changed(false);
    storeTelephonePages(c, fillTelephonePages(c, 4));
    EXPECT_FALSE(c.Changed());
    EXPECT_EQ(c.intGebühreneinheit(), 20);
}

TEST_F(Buffer, SettingsThatDoNotExistAreShownButNeverStored)
{
    // A configuration never added to Configs: its settings show disabled, hidden or as "---", and
    // storing edits to them leaves it not existing.
    clsConfig fresh;
    TelephonePages p = fillTelephonePages(fresh, 4);
    EXPECT_FALSE(p.CLIR.enabled);
    EXPECT_FALSE(p.FehlerTon.visible);
    EXPECT_TRUE(p.CLIR.visible);
    EXPECT_EQ(p.Parkkennziffer.text, QStringLiteral("---"));
    p.Parkkennziffer.text = QStringLiteral("77");
    p.CLIR.checked = true;
    storeTelephonePages(fresh, p);
    EXPECT_FALSE(fresh.Exists());
}

TEST_F(Buffer, TypedValuesGoThroughTheSetters)
{
    clsConfig& c = config(1);
    c.intGebühreneinheit(10);
    c.intABAufnahmezeit(60);
    struct {
        const char* charge;
        const char* time;
        int chargeStored, timeStored;
    } cases[] = {{"150", "100", 12, 255}, {"99999", "60", 12, 60}, {" 0", "abc", 0, 255}, {"2.5", "120", 2, 120}};
    // Each case fills from what the previous case stored, and the stored numbers are what the
    // setters make of numberOfText's value. "2.5" is stored as 2, while "150" and "99999" both end
    // at 12.
    for (const auto& k : cases) {
        TelephonePages p = fillTelephonePages(c, 4);
        p.Gebühreneinheit.text = QString::fromLatin1(k.charge);
        p.MaxTime.text = QString::fromLatin1(k.time);
        storeTelephonePages(c, p);
        EXPECT_EQ(c.intGebühreneinheit(), k.chargeStored) << k.charge;
        EXPECT_EQ(c.intABAufnahmezeit(), k.timeStored) << k.time;
    }
}

TEST_F(Buffer, UsersABA)
{
    ::Settings().PhoneType = 4;
    clsConfig& c = config(1);
    for (int u = 1; u <= 3; ++u) {
        c.strMSNText(u, QStringLiteral("user%1").arg(u));
        c.intMSNVol(u, 3);
    }
    // User A edited, then user B shown: A's edit stays in row 1.
    UserPages a = fillUser(c, 1);
    // Stored for user 1 before user 2 is filled, so the edit survives the switch and comes back
    // trimmed as "Anna".
    a.MSNText.text = QStringLiteral("  Anna ");
    storeUser(c, 1, a);
    UserPages b = fillUser(c, 2);
    EXPECT_EQ(b.MSNText.text, QStringLiteral("user2"));
    storeUser(c, 2, b);
    EXPECT_EQ(fillUser(c, 1).MSNText.text, QStringLiteral("Anna"));
    EXPECT_EQ(c.strMSNText(2), QStringLiteral("user2"));
}

TEST_F(Buffer, ValuesNoControlCanShowAreKept)
{
    ::Settings().PhoneType = 4;
    clsConfig& c = config(1);
    c.intMSNVol(1, 5);
    c.exUSERMSNVol(1, kTrue);
    // A ring volume of 9 from a configuration file.
    const_cast<mirla::config::Row&>(c.rowData(1)).intMSNVol = 9;
    // The 9 written straight into the row data is a volume the slider cannot show, so fillUser
    // marks the slider held.
    UserPages u = fillUser(c, 1);
    EXPECT_TRUE(u.MSNVol.held);
    // A held slider's position is not stored, and the 9 stays.
    storeUser(c, 1, u);
    EXPECT_EQ(c.intMSNVol(1), 9);
    u.MSNVol.held = false; // the user moved the slider
    u.MSNVol.position = 4;
    storeUser(c, 1, u);
    EXPECT_EQ(c.intMSNVol(1), 4);
}

TEST_F(Buffer, E22ChargeAndContrastGoThroughTheSetters)
{
    ::Settings().PhoneType = 4;
    clsConfig& c = config(1);
    c.intGebühreneinheit(10);
    c.intContrast(3);
    E22Pages p = fillE22Pages(c, 4);
    p.Gebühreneinheit.text = QStringLiteral("150");
    p.DisplayKontrast.text = QStringLiteral("9");
    storeE22Pages(c, p);
    // The Zadad 22 pages go through the same setters: a charge of 150 is stored as 12 and a
    // contrast of 9 as 0.
    EXPECT_EQ(c.intGebühreneinheit(), 12);
    EXPECT_EQ(c.intContrast(), 0);
}

// --- Program-wide settings and the restart notice ---------------------------------

TEST_F(Buffer, RestartNoticeOnlyWhenAValueChanged)
{
    auto& s = modDuoSound::Sound();
    s = {};
    s.DefaultSoundPath = folder + QStringLiteral("sound/");
    s.InDevice = -1;
    s.OutDevice = 3; // an unplugged device: the list cannot show it
    s.FormatRecording = 3;
    const QString ini = Settings().SettingsFile;
    // This choice equals what the sound settings already hold, unplugged out device included, so
    // nothing is stored, no notice is due and BlockSize is not written.
    SoundChoice same{std::nullopt, -1, 3, 256, s.DefaultSoundPath};
    EXPECT_FALSE(storeProgramSettings(same));
    EXPECT_EQ(s.OutDevice, 3);
    EXPECT_EQ(mirla::ini::readString(ini, QStringLiteral("ISDN"), QStringLiteral("BlockSize")), QString());

    SoundChoice changed = same;
    changed.blockSize = 512;
    changed.format = 17;
    // The block size and format changed, so the result is true and the new block size can be read
    // through blockSize(). The same choice stored again returns false.
    EXPECT_TRUE(storeProgramSettings(changed));
    EXPECT_EQ(blockSize(), 512);
    EXPECT_EQ(s.FormatRecording, 17);
    EXPECT_FALSE(storeProgramSettings(changed)); // nothing new the second time

    // A damaged value in the file is no block size the list has: held.
    mirla::ini::writeString(ini, QStringLiteral("ISDN"), QStringLiteral("BlockSize"), QStringLiteral("x7"));
    // A BlockSize that is no number reads as 0. A held choice (no value) then leaves the file's
    // "x7" as it is and asks for no restart.
    EXPECT_EQ(blockSize(), 0);
    SoundChoice held = changed;
    held.blockSize = std::nullopt;
    EXPECT_FALSE(storeProgramSettings(held));
    EXPECT_EQ(mirla::ini::readString(ini, QStringLiteral("ISDN"), QStringLiteral("BlockSize")), QStringLiteral("x7"));
}

} // namespace
} // namespace mirla::configeditor::test
