/*
 * Tests the configuration record clsConfig: how its setters filter, cut or replace values, how the
 * changed and exists flags and their summaries behave, what each of the two defaults resets, how a
 * called number picks an MSN row, and how the list fillers show rows. Each fixture test starts
 * from a fresh record c. The tests that build the global Configs or TimeControl reset them at the
 * end and switch Config1 back to the live configuration, so later tests see neither. Several tests
 * set Settings().PhoneType before the calls whose results depend on the telephone model.
 */
#include "fixture.h"

#include "clsconfig.h"
#include "colconfig.h"
#include "configview.h"
#include "zeitsteuerung.h"

#include <atomic>
#include <functional>
#include <thread>
#include <vector>

namespace mirla::config::test {
namespace {

// Each test of this fixture works on its own default-built record c.
class ConfigRecord : public ProgramFolder {
protected:
    clsConfig c;
};

// --- Setter rules -----------------------------------------------------------

struct NumCase {
    // One setter case: set writes given into a fresh record, get reads it back, and stored is what
    // the setter's rule keeps; name labels a failing case.
    const char* name;
    std::function<void(clsConfig&, int)> set;
    std::function<int(const clsConfig&)> get;
    int given;
    int stored;
};

TEST_F(ConfigRecord, NumberSettersClampByTheirRule)
{
    // An out-of-range value is not moved to the nearest bound but replaced by a fixed fallback: 7
    // and -1 both become 255 for the announcement, 100 and -5 both become 12 for the fee unit, and
    // 2 and 10 both become 5 rings, while in-range values such as 3, 99 and 9 are kept.
    const NumCase cases[] = {
        {"Ansage 7", [](clsConfig& x, int v) { x.intMSNAnsage(1, v); },
         [](const clsConfig& x) { return int(x.intMSNAnsage(1)); }, 7, 255},
        {"Ansage -1", [](clsConfig& x, int v) { x.intMSNAnsage(1, v); },
         [](const clsConfig& x) { return int(x.intMSNAnsage(1)); }, -1, 255},
        {"Ansage 255", [](clsConfig& x, int v) { x.intMSNAnsage(1, v); },
         [](const clsConfig& x) { return int(x.intMSNAnsage(1)); }, 255, 255},
        {"Ansage 3", [](clsConfig& x, int v) { x.intMSNAnsage(1, v); },
         [](const clsConfig& x) { return int(x.intMSNAnsage(1)); }, 3, 3},
        {"Rufart 5", [](clsConfig& x, int v) { x.intMSNRufart(1, v); },
         [](const clsConfig& x) { return int(x.intMSNRufart(1)); }, 5, 0},
        {"Rufart 4", [](clsConfig& x, int v) { x.intMSNRufart(1, v); },
         [](const clsConfig& x) { return int(x.intMSNRufart(1)); }, 4, 4},
        {"Gebuehr 100", [](clsConfig& x, int v) { x.intGebühreneinheit(v); },
         [](const clsConfig& x) { return int(x.intGebühreneinheit()); }, 100, 12},
        {"Gebuehr -5", [](clsConfig& x, int v) { x.intGebühreneinheit(v); },
         [](const clsConfig& x) { return int(x.intGebühreneinheit()); }, -5, 12},
        {"Gebuehr 99", [](clsConfig& x, int v) { x.intGebühreneinheit(v); },
         [](const clsConfig& x) { return int(x.intGebühreneinheit()); }, 99, 99},
        {"Rufanzahl 2", [](clsConfig& x, int v) { x.intABRufanzahl(v); },
         [](const clsConfig& x) { return int(x.intABRufanzahl()); }, 2, 5},
        {"Rufanzahl 10", [](clsConfig& x, int v) { x.intABRufanzahl(v); },
         [](const clsConfig& x) { return int(x.intABRufanzahl()); }, 10, 5},
        {"Rufanzahl 9", [](clsConfig& x, int v) { x.intABRufanzahl(v); },
         [](const clsConfig& x) { return int(x.intABRufanzahl()); }, 9, 9},
        {"Aufnahme 90", [](clsConfig& x, int v) { x.intABAufnahmezeit(v); },
         [](const clsConfig& x) { return int(x.intABAufnahmezeit()); }, 90, 255},
        {"Aufnahme 120", [](clsConfig& x, int v) { x.intABAufnahmezeit(v); },
         [](const clsConfig& x) { return int(x.intABAufnahmezeit()); }, 120, 120},
        {"Sprache 4", [](clsConfig& x, int v) { x.intSprache(v); },
         [](const clsConfig& x) { return int(x.intSprache()); }, 4, 0},
        {"Contrast 6", [](clsConfig& x, int v) { x.intContrast(v); },
         [](const clsConfig& x) { return int(x.intContrast()); }, 6, 6},
        {"Contrast 7", [](clsConfig& x, int v) { x.intContrast(v); },
         [](const clsConfig& x) { return int(x.intContrast()); }, 7, 0},
        {"CLIR 2", [](clsConfig& x, int v) { x.intCLIR(v); }, [](const clsConfig& x) { return int(x.intCLIR()); }, 2,
         0},
        {"USERMSNVol 7", [](clsConfig& x, int v) { x.intUSERMSNVol(3, v); },
         [](const clsConfig& x) { return int(x.intUSERMSNVol(3)); }, 7, 7},
        {"USERMSNVol 8", [](clsConfig& x, int v) { x.intUSERMSNVol(3, v); },
         [](const clsConfig& x) { return int(x.intUSERMSNVol(3)); }, 8, 0},
        {"PC Rufanzahl 0", [](clsConfig& x, int v) { x.intCAPIABRufanzahl(1, Integer(v)); },
         [](const clsConfig& x) { return int(x.intCAPIABRufanzahl(1)); }, 0, 0},
    };
    // A fresh record per case, so no case starts from a value an earlier case left behind.
    for (const auto& t : cases) {
        clsConfig fresh;
        t.set(fresh, t.given);
        EXPECT_EQ(t.get(fresh), t.stored) << t.name;
    }
}

TEST_F(ConfigRecord, TextSettersFilterAndCut)
{
    // Twenty-five digits are cut to the first twenty, and the write sets both the changed and the
    // exists flag of row 2.
    c.strMSN(2, QStringLiteral("1234567890123456789012345"));
    EXPECT_EQ(c.strMSN(2), QStringLiteral("12345678901234567890"));
    EXPECT_EQ(c.chMSN(2), kTrue);
    EXPECT_EQ(c.exMSN(2), kTrue);

    // Non-digits are dropped first and the rest is then cut: the digits 12345 leave "1234".
    c.strAmtskennziffer(QStringLiteral("a1-2 b3/4x5"));
    EXPECT_EQ(c.strAmtskennziffer(), QStringLiteral("1234"));
    c.strPIN(QStringLiteral("123456"));
    EXPECT_EQ(c.strPIN(), QStringLiteral("1234"));
    // The currency is cut to four characters but not filtered, so the dashes stay.
    c.strWaehrung(QStringLiteral("E-U-R"));
    EXPECT_EQ(c.strWaehrung(), QStringLiteral("E-U-"));
    // Digits first, then a cut to two: "x987" gives 987 and then "98"; the park code "7a7a7"
    // likewise gives 777 and then "77".
    c.strParkkennziffer(QStringLiteral("x987"));
    EXPECT_EQ(c.strParkkennziffer(), QStringLiteral("98"));
    c.strUSERParkcode(1, QStringLiteral("7a7a7"));
    EXPECT_EQ(c.strUSERParkcode(1), QStringLiteral("77"));
    c.strZielwahl(0, QString(40, QLatin1Char('9')));
    EXPECT_EQ(c.strZielwahl(0).size(), 32);

    c.FileName(QStringLiteral("  Konfig3.txt  "));
    EXPECT_EQ(c.FileName(), QStringLiteral("Konfig3.txt"));
}

TEST_F(ConfigRecord, ChangedFlagOnlyOnRealChangeExistsAlways)
{
    // Writing the value the field already holds leaves the changed flag as it was but still sets
    // the exists flag.
    c.intCLIR(1);
    c.chCLIR = kFalse;
    c.exCLIR = kFalse;
    c.intCLIR(1); // same value
    EXPECT_EQ(c.chCLIR, kFalse);
    EXPECT_EQ(c.exCLIR, kTrue);

    // An unassigned text equals an empty one: no change, still unassigned.
    c.strMSNText(4, QString());
    EXPECT_EQ(c.chMSNText(4), kFalse);
    EXPECT_EQ(c.exMSNText(4), kTrue);
    // A null text written over an unassigned one does not mark the field assigned, so null and
    // empty stay distinguishable in the row.
    EXPECT_FALSE(c.rowData(4).strMSNText.assigned);

    // Texts compare case-sensitively.
    c.strMSNText(4, QStringLiteral("abc"));
    // The changed flag is cleared first, so only the write that differs in case alone can set it
    // again.
    c.chMSNText(4, kFalse);
    c.strMSNText(4, QStringLiteral("ABC"));
    EXPECT_EQ(c.chMSNText(4), kTrue);
}

TEST_F(ConfigRecord, ModelDependentMelodyVolumeAndText)
{
    // With model 3 a melody written for row 4 is stored in row 1, while the exists flag goes to
    // row 4 and the changed flag to row 1; a read of any row, such as row 7, gives row 1's value.
    Settings().PhoneType = 3; // one melody for all MSNs, kept in row 1
    c.intMSNMelodA(1, 2);
    c.chMSNMelodA(1, kFalse);
    c.intMSNMelodA(4, 9);
    EXPECT_EQ(c.rowData(1).intMSNMelodA, 9);
    EXPECT_EQ(c.rowData(4).intMSNMelodA, 0);
    EXPECT_EQ(c.chMSNMelodA(1), kTrue);
    EXPECT_EQ(c.exMSNMelodA(4), kTrue);
    EXPECT_EQ(c.intMSNMelodA(7), 9);
    c.intMSNVol(5, 9); // clamps, into row 1
    EXPECT_EQ(c.rowData(1).intMSNVol, 0);

    Settings().PhoneType = 4;
    c.intMSNMelodA(2, 0);
    // Model 4 stores a melody of 0 as 1.
    EXPECT_EQ(c.intMSNMelodA(2), 1);
    c.intMSNVol(2, 7);
    EXPECT_EQ(c.intMSNVol(2), 7);
    Settings().PhoneType = 2;
    c.intMSNVol(3, 7);
    EXPECT_EQ(c.intMSNVol(3), 0);

    // For model 5 the setter sets the exists flag but keeps the stored volume, so row 2 still
    // holds the 7 written under model 4, while the getter gives 0 for it.
    Settings().PhoneType = 5; // unknown model: ignored, getter 0
    c.intMSNVol(6, 3);
    EXPECT_EQ(c.exMSNVol(6), kTrue);
    EXPECT_EQ(c.rowData(6).intMSNVol, 0);
    c.intMSNVol(2, 3);
    EXPECT_EQ(c.rowData(2).intMSNVol, 7);
    EXPECT_EQ(c.intMSNVol(2), 0);

    const QString eighteen(18, QLatin1Char('n'));
    // The same eighteen characters are written afresh under each model, so a cut to 15 for models
    // 0, 1 and 3 never carries over into the 18 kept for models 2 and 4.
    for (int type : {0, 1, 3, 2, 4}) {
        Settings().PhoneType = type;
        c.strMSNText(1, eighteen);
        EXPECT_EQ(c.strMSNText(1).size(), (type == 2 || type == 4) ? 18 : 15) << type;
    }
}

// Quick-dial keys run from 0 to 20 and MSN rows from 1 to 10; getters throw outside these just as
// setters do.
TEST_F(ConfigRecord, IndexOutsideRangeThrowsAndChangesNothing)
{
    EXPECT_NO_THROW(c.strZielwahl(0, QStringLiteral("1")));
    EXPECT_NO_THROW(c.strZielwahl(20, QStringLiteral("2")));
    EXPECT_THROW(c.strZielwahl(21, QStringLiteral("x")), IndexError);
    EXPECT_THROW(c.strMSN(0, QStringLiteral("x")), IndexError);
    EXPECT_THROW(c.strMSN(11, QStringLiteral("x")), IndexError);
    EXPECT_THROW((void)c.strMSN(11), IndexError);
    EXPECT_THROW(c.intMSNMelodA(0, 1), IndexError);
    EXPECT_THROW((void)c.exZielwahl(-1), IndexError);
    // The failed MSN writes threw before storing anything, so no row ended up assigned.
    for (int r = 1; r <= kRows; ++r)
        EXPECT_FALSE(c.rowData(r).strMSN.assigned);
}

// --- Defaults and summaries -------------------------------------------------

TEST_F(ConfigRecord, ChangedAndExistsSummaries)
{
    c.Changed(true);
    EXPECT_TRUE(c.Changed());
    c.Changed(false);
    EXPECT_FALSE(c.Changed());
    // Changed() reads only keys 1..20 and rows 1..5: key 0 and row 6 leave it false, key 1 makes
    // it true.
    c.chZielwahl(0, kTrue);
    EXPECT_FALSE(c.Changed()); // key 0 does not count
    c.chMSN(6, kTrue);
    EXPECT_FALSE(c.Changed()); // rows 6..10 do not count
    c.chZielwahl(1, kTrue);
    EXPECT_TRUE(c.Changed());

    c.Changed(true);
    // Both flags were set true above, so these two checks show only that Changed(true) does not
    // clear them.
    EXPECT_EQ(c.chMSN(6), kTrue); // the setter leaves rows 6..10 alone
    EXPECT_EQ(c.chZielwahl(0), kTrue);

    // Exists(true) leaves Exists() false, so whatever it sets is not among the flags the getter
    // reads, while exABSup alone turns it on.
    EXPECT_FALSE(c.Exists());
    c.Exists(true);
    EXPECT_FALSE(c.Exists());
    c.exABSup = kTrue;
    EXPECT_TRUE(c.Exists());
}

// Exists reads the same places as Changed, and only the exists flags.
TEST_F(ConfigRecord, ExistsCountsRowsOneToFiveAndKeysFromOne)
{
    c.exZielwahl(0, kTrue);
    c.exMSN(6, kTrue);
    EXPECT_FALSE(c.Exists());  // key 0 and rows 6..10 do not count
    EXPECT_FALSE(c.Changed()); // nor do exists flags for Changed
    // Row 5 is the last counted row; it turns Exists() on but not Changed(), which reads only the
    // changed flags.
    c.exUSERColp(5, kTrue);
    EXPECT_TRUE(c.Exists());
    EXPECT_FALSE(c.Changed());
    // Each flag is cleared before the next one is set, so every check shows one flag counting on
    // its own.
    c.exUSERColp(5, kFalse);
    c.exZielwahl(20, kTrue);
    EXPECT_TRUE(c.Exists());
    c.exZielwahl(20, kFalse);
    c.exUmleitungKeypad = kTrue;
    EXPECT_TRUE(c.Exists());
}

// Each value below is set beforehand, so the checks after SetDefault show which of them it resets
// and which it keeps.
TEST_F(ConfigRecord, SetDefaultKeepsUserSettingsAndUpperRows)
{
    c.strWaehrung(QStringLiteral("EUR"));
    c.intContrast(3);
    c.intUSERClir(2, 1);
    c.strMSN(7, QStringLiteral("777"));
    c.strMSN(2, QStringLiteral("222"));
    c.strMSNRufartFile(2, QStringLiteral("a.wav"));
    c.intCLIR(1);
    c.SetDefault();
    EXPECT_EQ(c.strWaehrung(), QStringLiteral("EUR"));
    EXPECT_EQ(c.intContrast(), 3);
    EXPECT_EQ(c.intUSERClir(2), 1);
    EXPECT_EQ(c.exUSERClir(2), kTrue);
    EXPECT_EQ(c.strMSN(7), QStringLiteral("777"));
    EXPECT_EQ(c.exMSN(7), kTrue);
    // Row 2's MSN goes back to empty with its exists flag cleared, while row 2's ring file, row 7
    // and the user settings are kept.
    EXPECT_EQ(c.strMSN(2), QString());
    EXPECT_EQ(c.exMSN(2), kFalse);
    EXPECT_EQ(c.strMSNRufartFile(2), QStringLiteral("a.wav"));
    EXPECT_EQ(c.intCLIR(), 0);
    EXPECT_EQ(c.exCLIR, kFalse);
    EXPECT_EQ(c.chCLIR, kTrue); // changed flags untouched
}

TEST_F(ConfigRecord, SetDefaultCapiMakesAFreshConfiguration)
{
    c.SetDefaultCAPI();
    // Row 1 gets the pattern "*" and every row volume 6 and "ring.wav", yet each row's ring-type
    // exists flag stays cleared.
    EXPECT_EQ(c.strMSN(1), QStringLiteral("*"));
    for (int r = 1; r <= kRows; ++r) {
        EXPECT_EQ(c.intMSNVol(r), 6);
        EXPECT_EQ(c.strMSNRufartFile(r), QStringLiteral("ring.wav"));
        EXPECT_EQ(c.exMSNRufart(r), kFalse);
    }
    EXPECT_EQ(c.exZielwahl(0), kFalse);
    EXPECT_EQ(c.exZielwahl(20), kTrue);
    EXPECT_EQ(c.exSprache, kFalse);
    EXPECT_EQ(c.exABSup, kTrue);
    EXPECT_EQ(c.intABRufanzahl(), 0); // outside the setter's range on purpose
    EXPECT_FALSE(c.Changed());

    // The "*" of row 1 serves any number once wildcards are allowed.
    EXPECT_EQ(c.GetMatchMSNNummer(QStringLiteral("0301234"), true), 1);
    EXPECT_EQ(c.GetMatchMSNNummer(QString(), true), 2); // exact match of an empty row first
}

// Which scalar flags each default sets: the same twenty values cleared, the
// exists flags differing by default; the other five left as they were.
TEST_F(ConfigRecord, DefaultsSetEveryScalarExistsFlag)
{
    // The twenty scalar exists flags both defaults set; kept lists five that neither default
    // touches.
    auto flags = [](const clsConfig& k) {
        return std::vector<Integer>{k.exSprache,
                                    k.exAmtskennziffer,
                                    k.exUseAmtskennzifferIn,
                                    k.exParkkennziffer,
                                    k.exCOLP,
                                    k.exAnklopfen,
                                    k.exSCDIV,
                                    k.exGebühreneinheit,
                                    k.exHeadset,
                                    k.exECT,
                                    k.exMail,
                                    k.exCLIR,
                                    k.exBeep,
                                    k.exPIN,
                                    k.exABOn,
                                    k.exABRufanzahl,
                                    k.exABAufnahmezeit,
                                    k.exMithören,
                                    k.exSparfunktion,
                                    k.exABSup};
    };
    auto kept = [](const clsConfig& k) {
        return std::vector<Integer>{k.exUmleitungKeypad, k.exECTHangup, k.exAutoKeypad, k.exContrast, k.exWaehrung};
    };
    // What prepare leaves in the five kept flags: the setters of the keypad forward, auto keypad
    // and contrast set theirs to true, the other two are cleared directly.
    const std::vector<Integer> keptBefore{kTrue, kFalse, kTrue, kTrue, kFalse};
    auto prepare = [&] {
        // Non-default values for three fields the defaults reset, so their reset shows in the
        // checks below.
        c.intSparfunktion(1);
        c.intHeadset(1);
        c.strAmtskennziffer(QStringLiteral("0"));
        c.intUmleitungKeypad(1);
        c.exECTHangup = kFalse;
        c.intAutoKeypad(1);
        c.intContrast(2);
        c.exWaehrung = kFalse;
        EXPECT_EQ(kept(c), keptBefore);
    };

    prepare();
    c.SetDefault();
    EXPECT_EQ(flags(c), std::vector<Integer>(20, kFalse));
    EXPECT_EQ(kept(c), keptBefore);
    EXPECT_EQ(c.intSparfunktion(), 0);
    EXPECT_EQ(c.intHeadset(), 0);
    EXPECT_EQ(c.strAmtskennziffer(), QString());
    EXPECT_EQ(c.intContrast(), 2);

    prepare();
    c.SetDefaultCAPI();
    // SetDefaultCAPI clears the first seven flags (language to SCDIV) and sets the other thirteen
    // (fee unit to ABSup): seven false, resized to twenty with true.
    std::vector<Integer> capi(7, kFalse);
    capi.resize(20, kTrue);
    EXPECT_EQ(flags(c), capi);
    EXPECT_EQ(kept(c), keptBefore);
    EXPECT_EQ(c.intSparfunktion(), 0);
    EXPECT_EQ(c.intHeadset(), 0);
    EXPECT_EQ(c.strAmtskennziffer(), QString());
    EXPECT_EQ(c.intContrast(), 2);
}

// --- Matching ---------------------------------------------------------------

TEST(ConfigMsnMatch, ExactBeforePatternLowestPatternRowWins)
{
    // Index i of MsnRows is row i + 1, so "12*" is row 2 and "1234" row 3.
    MsnRows rows;
    rows[1] = QStringLiteral("12*");
    rows[2] = QStringLiteral("1234");
    struct {
        const char* number;
        bool wild;
        int row;
    } cases[] = {
        {"1234", true, 3}, {"1299", true, 2}, {"1299", false, 0}, {"13", true, 0}, {"", true, 1},
    };
    // "1234" matches row 3 exactly and beats the pattern of the lower row 2; "1299" needs the
    // wildcard; "" matches the empty row 1, the lowest of the empty rows.
    for (const auto& t : cases)
        EXPECT_EQ(matchMsn(rows, QString::fromLatin1(t.number), t.wild), t.row) << t.number;

    MsnRows p;
    for (auto& r : p)
        r = QStringLiteral("x");
    // Both patterns serve "12345"; the lower row 2 wins over the longer pattern of row 4.
    p[1] = QStringLiteral("1*");
    p[3] = QStringLiteral("123*");
    EXPECT_EQ(matchMsn(p, QStringLiteral("12345"), true), 2);
    // "12*9" serves "12000", so the characters after the star do not stop the match, and "123*" in
    // row 4 does not serve it.
    p[1] = QStringLiteral("12*9");
    EXPECT_EQ(matchMsn(p, QStringLiteral("12000"), true), 2);
    // A pattern prefix longer than the number serves nothing: "12345*" does not serve "123".
    p[1] = QStringLiteral("12345*");
    p[3] = QStringLiteral("y");
    EXPECT_EQ(matchMsn(p, QStringLiteral("123"), true), 0);
}

TEST_F(ConfigRecord, NameOfServingRow)
{
    // The serving row's empty name gives an empty text; once named, its name; a number no row
    // serves gives the number itself.
    c.strMSN(3, QStringLiteral("555"));
    EXPECT_EQ(c.trlMSNNummerToName(QStringLiteral("555"), false), QString());
    c.strMSNText(3, QStringLiteral("Office"));
    EXPECT_EQ(c.trlMSNNummerToName(QStringLiteral("555"), false), QStringLiteral("Office"));
    EXPECT_EQ(c.trlMSNNummerToName(QStringLiteral("999"), false), QStringLiteral("999"));
}

// The engine matches while the user-interface thread switches configuration
// 1 between two stored ones: every answer must be one that a whole
// configuration gives, never one of a half-copied configuration 1.
TEST_F(ConfigRecord, MatchOnAnotherThreadSeesConsistentRows)
{
    Configs = std::make_unique<colConfig>();
    clsConfig* first = Configs->Add(QStringLiteral("t"), QStringLiteral("KonfMirla"));
    clsConfig* day = Configs->Add(QStringLiteral("day"), QStringLiteral("Konfig1.txt"));
    clsConfig* night = Configs->Add(QStringLiteral("night"), QStringLiteral("Konfig2.txt"));
    // With day, "4711" is served by row 1; with night, by the pattern of row 2; a mix such as row
    // 1 "x" with row 2 "z" would serve nothing and give 0.
    day->strMSN(1, QStringLiteral("4711"));
    day->strMSN(2, QStringLiteral("z"));
    day->strMSNRufartFile(1, QStringLiteral("day.wav"));
    night->strMSN(1, QStringLiteral("x"));
    night->strMSN(2, QStringLiteral("47*"));
    night->strMSNRufartFile(2, QStringLiteral("night.wav"));
    // Configuration 1 already holds the whole day before the switch to the published view, which
    // publishes at once.
    colConfig::CopyAllFromKonfToKonf(day, first);
    UsePublishedConfig1();
    std::atomic<bool> stop{false}, started{false};
    std::atomic<int> bad{0};
    std::thread engine([&] {
        started = true;
        while (!stop.load()) {
            // The match and the view are read separately, so each must on its own come from one
            // whole configuration.
            const int r = matchCalledNumberOnConfig1(QStringLiteral("4711"), true);
            const auto v = Config1();
            // Day: row 1 rings "day.wav"; night: row 2 rings "night.wav".
            const bool whole = v &&
                ((v->row(1).msn == QLatin1String("4711") && v->row(1).ringFile == QLatin1String("day.wav")) ||
                 (v->row(2).msn == QLatin1String("47*") && v->row(2).ringFile == QLatin1String("night.wav") &&
                  v->row(1).msn == QLatin1String("x")));
            if ((r != 1 && r != 2) || !whole)
                ++bad;
        }
    });
    // Switching starts only once the engine loop runs, so the copies overlap its reads.
    while (!started.load())
        std::this_thread::yield();
    for (int i = 0; i < 20000; ++i) {
        // Odd rounds copy night, even rounds day; only PublishConfig1 makes a copy visible to the
        // engine, never a copy in progress.
        colConfig::CopyAllFromKonfToKonf(i % 2 ? night : day, first);
        PublishConfig1();
    }
    stop = true;
    engine.join();
    // Back to the live configuration before Configs goes, so later tests do not read a published
    // view of it.
    UsePublishedConfig1(false);
    Configs.reset();
    EXPECT_EQ(bad.load(), 0);
}

// What the engine answers with when it decides a switch is exactly what
// configuration 1 holds once the switch copied the configuration onto it: the
// copied rows with the texts as the setters store them, the rows and the
// machine's settings it does not copy as they were.
TEST_F(ConfigRecord, ASwitchDecidedAheadPublishesWhatTheCopyLeaves)
{
    Configs = std::make_unique<colConfig>();
    clsConfig* first = Configs->Add(QStringLiteral("t"), QStringLiteral("KonfMirla"));
    clsConfig* night = Configs->Add(QStringLiteral("night"), QStringLiteral("Konfig1.txt"));
    for (int r = 1; r <= kRows; ++r) {
        first->strMSN(r, QStringLiteral("1%1").arg(r));
        first->strMSNText(r, QStringLiteral("Day %1").arg(r));
        first->strMSNRufartFile(r, QStringLiteral("day%1.wav").arg(r));
        first->intCAPIABOn(r, 1);
        first->intCAPIABRufanzahl(r, static_cast<Integer>(r));
        first->strCAPIABFile(r, QStringLiteral("ansage%1.wav").arg(r));
        night->strMSN(r, QStringLiteral("2%1").arg(r));
        // The long night text is cut by the setters when copied, so the view decided ahead must
        // show the cut text to equal the copy at the check below.
        night->strMSNText(r, QStringLiteral("Nacht und Nebel, Zeile %1").arg(r)); // longer than the telephone keeps
        night->strMSNRufartFile(r, QStringLiteral("night%1.wav").arg(r));
        night->intCAPIABOn(r, 0);
    }
    first->strCAPIPIN(QStringLiteral("1234"));
    night->strCAPIPIN(QStringLiteral("9999"));
    TimeControl = std::make_unique<colZeitsteuerung>();
    // The time control's single entry names configuration 2, night, as the checks on
    // Config1SwitchedTo(2) and (3) show.
    TimeControl->Add(1, 1, 1, 0.5, 2, neverFired());
    UsePublishedConfig1();
    // Taken before the copy, to be compared with what the copy leaves on first.
    const auto ahead = Config1SwitchedTo(2);
    const auto before = Config1();

    colConfig::CopyAllFromKonfToKonf(night, first);
    ASSERT_TRUE(ahead);
    EXPECT_TRUE(*ahead == *viewOf(*first));
    EXPECT_EQ(ahead->row(1).msn, QStringLiteral("21"));
    // Rows 6..10 are not copied: row 6 keeps first's "16".
    EXPECT_EQ(ahead->row(6).msn, QStringLiteral("16"));
    // The answering settings and the PIN are not copied either: row 1 stays on with 1, and the PIN
    // stays "1234", not night's "9999".
    EXPECT_EQ(ahead->row(1).abOn, 1);
    EXPECT_EQ(ahead->pin, QStringLiteral("1234"));
    // Nothing published meanwhile: the calls still see the old one.
    EXPECT_TRUE(*Config1() == *before);
    // Index 3 is not named by the time control, so no view is given.
    EXPECT_FALSE(Config1SwitchedTo(3));

    UsePublishedConfig1(false);
    TimeControl.reset();
    Configs.reset();
}

TEST(ConfigMsnMatch, NoConfigurationOneMeansNoRow)
{
    // With no configuration 1 set up, the match gives row 0.
    EXPECT_EQ(matchCalledNumberOnConfig1(QStringLiteral("1"), true), 0);
}

// --- List fillers -----------------------------------------------------------

TEST_F(ConfigRecord, MsnListShowsRowsWhoseExistsFlagIsTrue)
{
    // Only the two rows whose exists flag is kTrue are listed: 1 and 10.
    c.exMSN(1, kTrue);
    c.exMSN(2, 1); // not -1: not listed
    c.exMSN(10, kTrue);
    c.strMSN(10, QStringLiteral("99"));
    c.exMSN(10, kTrue);
    c.intMSNAnsage(10, 255);
    c.intMSNRufart(10, 3);
    c.intMSNVol(10, 4);
    FakeList l;
    c.MSN_DisplayInList(&l);
    ASSERT_EQ(l.items.size(), 2u);
    // The row number is shown with a leading space; the icon differs between row 1 with no MSN and
    // row 10 with "99".
    EXPECT_EQ(l.items[0].text, QStringLiteral(" 1"));
    EXPECT_EQ(l.items[0].smallIcon, QStringLiteral("S0"));
    EXPECT_EQ(l.items[1].text, QStringLiteral(" 10"));
    EXPECT_EQ(l.items[1].smallIcon, QStringLiteral("S1"));
    // Volume 4 shows as "4", ring type 3 as "MSN+Name" and announcement 255 as "---".
    EXPECT_EQ(l.items[1].subItems,
              (QStringList{QStringLiteral("99"), QString(), QString(), QStringLiteral("4"), QStringLiteral("MSN+Name"),
                           QStringLiteral("---")}));

    c.intCAPIABOn(10, 1);
    c.strCAPIABFile(10, QStringLiteral("ansage.wav"));
    c.ABCAPI_DisplayInList(&l);
    ASSERT_EQ(l.items.size(), 2u);
    // The answering list shows the same rows, as row number and MSN, with the announcement file as
    // the first sub-item.
    EXPECT_EQ(l.items[1].text, QStringLiteral("10:  99"));
    EXPECT_EQ(l.items[1].smallIcon, QStringLiteral("S1"));
    EXPECT_EQ(l.items[1].subItems.value(0), QStringLiteral("ansage.wav"));
}

TEST_F(ConfigRecord, DestinationListByModel)
{
    c.SetDefaultCAPI();
    // Key 0's exists flag is set on purpose, so its listing depends on the model alone.
    c.exZielwahl(0, kTrue);
    FakeList l;
    Settings().PhoneType = 4;
    c.Ziel_DisplayInList(&l);
    // Model 4 lists 20 keys, from key 1 (tag 1), and names keys 10 and 11 "*" and "#".
    ASSERT_EQ(l.items.size(), 20u);
    EXPECT_EQ(l.items[0].tag, 1);
    EXPECT_EQ(l.items[9].text, QStringLiteral("*"));
    EXPECT_EQ(l.items[10].text, QStringLiteral("#"));
    Settings().PhoneType = 1;
    c.Ziel_DisplayInList(&l);
    // Model 1 lists 21 keys including key 0, so item 10 is key 10, shown as "10".
    ASSERT_EQ(l.items.size(), 21u);
    EXPECT_EQ(l.items[10].text, QStringLiteral("10"));
}

} // namespace
} // namespace mirla::config::test
