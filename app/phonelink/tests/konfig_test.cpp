/*
 * Tests for reading and writing the telephone's configuration. First the reply parsers are checked
 * on their own: readNumber, and single lines fed into configuration one. Then konfigGet and
 * konfigSet run against the simulated telephone for each model, chosen by Settings().PhoneType 1
 * to 4. The tests check the exact commands the simulator received, what configuration one holds
 * afterwards, and that a cut or refused transfer leaves it as it was. LinkWithPhone tests call
 * startPhone first, which connects and clears the simulator's record, so sim.commands() holds only
 * the transfer's own commands.
 */
#include "fixture.h"
#include "linkwait.h"

#include <QElapsedTimer>

#include <algorithm>

namespace mirla::phonelink::test {
namespace {

using Commands = std::vector<std::string>;

// --- Reply parsers ---------------------------------------------------------------

TEST(LinkNumbers, ReadLikeTheTelephoneWritesThem)
{
    // Each text with the value readNumber must give. The table fixes the rules: leading and inner
    // spaces are skipped, text after the digits is ignored, and an exponent is not read. Halves go
    // to the even neighbour ("2.5" gives 2, "3.5" gives 4, "-2.5" gives -2), other fractions to
    // the nearest. An overlong number gives 1 << 40.
    struct {
        const char* text;
        std::int64_t value;
    } cases[] = {
        {"12", 12}, {"  4711 ", 4711}, {"-3", -3},   {"+7", 7},   {"2.5", 2},
        {"3.5", 4}, {"2.51", 3},       {"-2.5", -2}, {"1 2", 12}, {"12abc", 12},
        {"abc", 0}, {"", 0},           {"1e3", 1},   {"0.49", 0}, {"99999999999999999999", std::int64_t(1) << 40},
    };
    // The streamed text names the failing input, since all cases share one test.
    for (const auto& c : cases)
        EXPECT_EQ(readNumber(QString::fromLatin1(c.text)), c.value) << c.text;
}

// Each case sets the model, resets configuration one and feeds one reply line. The check then
// reads configuration one. Several cases expect Exists() to stay false, for lines whose index is
// out of range or that carry no setting.
TEST_F(LinkBase, ReplyLinesIntoConfigurationOne)
{
    using Check = std::function<bool(const clsConfig&)>;
    // model goes into PhoneType; line has no line end, which the loop appends.
    struct Case {
        int model;
        const char* line;
        Check check;
    } cases[] = {
        {1, "ATPSMSNNBA=  4711 ",
         [](const clsConfig& c) { return c.strMSN(1) == QStringLiteral("4711") && c.exMSN(1); }},
        {1, "ATPSMSNNBF,123", [](const clsConfig& c) { return !c.Exists(); }},
        {1, "ATPSVOLUME,3", [](const clsConfig& c) { return c.intMSNVol(5) == 3 && c.exMSNVol(5); }},
        {1, "ATPSMELODY,3", [](const clsConfig& c) { return !c.Exists(); }},
        {1, "ATPSZIEL_7;12345", [](const clsConfig& c) { return c.strZielwahl(7) == QStringLiteral("12345"); }},
        {1, "ATPSZIEL25;123", [](const clsConfig& c) { return !c.Exists(); }},
        {1, "ATPSUNITSW,40000", [](const clsConfig& c) { return !c.exGebühreneinheit; }},
        {1, "ATPSUNITSW,20.5", [](const clsConfig& c) { return c.intGebühreneinheit() == 20; }},
        {1, "ATPSCW__ON,1", [](const clsConfig& c) { return c.intAnklopfen() == 1 && c.exAnklopfen; }},
        {1, "ATPSTABSU", [](const clsConfig& c) { return !c.Exists(); }},
        {2, "ATPSMSNTXB;Ein langer Name mit Rest", [](const clsConfig& c) { return c.strMSNText(2).size() == 20; }},
        {3, "ATPSMELODY,4",
         [](const clsConfig& c) {
             // On model 3 one melody value read into row 1 marks rows 1 to 3 as present.
             return c.intMSNMelodA(1) == 4 && c.exMSNMelodA(1) && c.exMSNMelodA(2) && c.exMSNMelodA(3);
         }},
        {3, "ATPSMSNNBD,1", [](const clsConfig& c) { return !c.Exists(); }},
        {3, "ATPSKURZW0,0301", [](const clsConfig& c) { return c.strZielwahl(0) == QStringLiteral("0301"); }},
        {3, "ATPSKURZWx,09", [](const clsConfig& c) { return c.strZielwahl(0) == QStringLiteral("09"); }},
        {4, "ATSP11=123", [](const clsConfig& c) { return c.strZielwahl(0) == QStringLiteral("123"); }},
        {4, "ATSP25=1", [](const clsConfig& c) { return !c.exUSERColp(1); }},
        {4, "ATSP30=1", [](const clsConfig& c) { return !c.Exists() && !c.exUSERColp(1); }},
        {4, "ATSP32=Büro=2", [](const clsConfig& c) { return c.strMSNText(1) == QStringLiteral("Büro=2"); }},
        {4, "ATSP8=65548", [](const clsConfig& c) { return c.intGebühreneinheit() == 12; }},
        {4, "ATSP8=99999999999", [](const clsConfig& c) { return !c.exGebühreneinheit; }},
        {4, "ATSP9= EUR ", [](const clsConfig& c) { return c.strWaehrung() == QStringLiteral(" EUR"); }},
    };
    for (const auto& c : cases) {
        ::Settings().PhoneType = static_cast<std::int16_t>(c.model);
        // SetDefault, then row 1's MSN text and its flag emptied as well, so each case starts from
        // the same state.
        one->SetDefault();
        one->strMSNText(1, QString());
        one->exMSNText(1, 0);
        // A fresh link holds no receive buffer or current user from the previous case. Its lines
        // still land in configuration one, which the check reads.
        Zadad30 fresh;
        // Without "\r\n" the text would stay in the receive buffer and never be parsed.
        fresh.receiveData(QString::fromUtf8(c.line) + QStringLiteral("\r\n"));
        EXPECT_TRUE(c.check(*one)) << c.line;
    }
}

// On model 4 an "ATSU=" line picks the user whose rows the next lines fill: A is 1, B is 2, C is
// 3.
TEST_F(LinkBase, Zadad22UserLinesGoToTheReportedUser)
{
    ::Settings().PhoneType = 4;
    // Trace: "ATSP31=100" fills row 1, "ATSU=B" switches to 2 for "200", and "ATSU=C" switches to
    // 3, where "ATSP23=1" sets CLIR.
    link.receiveData(QStringLiteral("ATSP31=100\r\nATSU=B\r\nATSP31=200\r\nATSU=C\r\nATSP23=1\r\nOK\r\n"));
    EXPECT_EQ(one->strMSN(1), QStringLiteral("100")); // before any "ATSU": user A
    EXPECT_EQ(one->strMSN(2), QStringLiteral("200"));
    EXPECT_EQ(one->intUSERClir(3), 1);
    EXPECT_EQ(link.currentUser(), 3);
    // Never reset: the next read starts with user C.
    link.receiveData(QStringLiteral("ATSP31=300\r\n"));
    EXPECT_EQ(one->strMSN(3), QStringLiteral("300"));
    // There are seven lines in all: six from the first call plus one from the second. "OK" is left
    // out, which gives 6.
    EXPECT_EQ(link.lineCount(), 6); // "OK" is no configuration line
}

// --- Reading from the telephone -------------------------------------------------------

class LinkRead : public LinkWithPhone, public ::testing::WithParamInterface<int> { };

// For each model, values set in the simulator must arrive in configuration one. The read must take
// the expected time and send exactly the model's frame of commands.
TEST_P(LinkRead, ReadsTheTelephonesConfigurationAndEndsAsTheModelDoes)
{
    const int model = GetParam();
    startPhone(model);
    // Keys are the simulator's own names per model. Model 4 addresses user 2 through the "U2"
    // prefix.
    if (model == 4) {
        sim.command("set SP8 20");
        sim.command("set U2SP31 5550002");
    } else if (model == 3) {
        sim.command("set UNITSW 20");
        sim.command("set MSNNBB 5550002");
    } else {
        sim.command("set UNITSW 20");
        sim.command("set MSNNBB 5550002");
        sim.command("set TABPIN 4711");
    }
    // A value that the read must not leave standing (checked after the read).
    one->strZielwahl(15, QStringLiteral("stale"));
    // A telephone at 2400 baud takes its time: the reply is still arriving
    // when the read begins to wait for its end.
    sim.command("gap 10");
    // A registered editor window receives the read's progress bars and its enable calls.
    mirla::testing::FakeLinkWindow editor(mirla::LinkWindow::Kind::Konfig);
    mirla::registerLinkWindow(&editor);
    QElapsedTimer t;
    t.start();
    EXPECT_TRUE(link.konfigGet());
    const qint64 took = t.elapsed();
    mirla::unregisterLinkWindow(&editor);

    // 0 means no transfer is running any more.
    EXPECT_EQ(link.transferState(), 0);
    EXPECT_EQ(one->intGebühreneinheit(), 20);
    EXPECT_EQ(one->strMSN(2), QStringLiteral("5550002"));
    EXPECT_TRUE(one->Exists());
    // Values that a read stores do not count as the user's changes.
    EXPECT_FALSE(one->Changed());
    EXPECT_FALSE(one->exZielwahl(15) != 0 && one->strZielwahl(15) == QStringLiteral("stale"));
    EXPECT_EQ(editor.enables, 1);
    // The bar reaches 100 in the update before the last.
    EXPECT_EQ(editor.bars.value(editor.bars.size() - 2), 100);
    // Zadad 30, 40, 22 end at their last line; the Zadad 20 only after 2 units idle.
    if (model == 3)
        EXPECT_GE(took, 1900);
    else
        EXPECT_LT(took, 1900);
    // Only models 1 and 2 were given a PIN. It must be stored but kept out of the trace.
    if (model <= 2) {
        EXPECT_EQ(one->strPIN(), QStringLiteral("4711"));
        EXPECT_FALSE(traceLog().contains(QStringLiteral("4711")));
    }
    // Model 4 frames its listing with "ATQ1"/"ATQ0". The others switch "ATS0=0" before "ATPG" and
    // "ATS0=135" after it. Each starts with the "AT" probe.
    const Commands expected =
        model == 4 ? Commands{"AT", "ATQ1", "ATSP?", "ATQ0"} : Commands{"AT", "ATS0=0", "ATPG", "ATS0=135"};
    EXPECT_EQ(sim.commands(), expected);
    EXPECT_TRUE(messages().isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Models, LinkRead, ::testing::Values(1, 2, 3, 4));

// Without startPhone the link was never opened. Each of the four probes shows text 2000, then text
// 5161 follows. Configuration one keeps its value.
TEST_F(LinkBase, ReadOnAClosedLinkFailsAtItsProbes)
{
    one->strMSN(1, QStringLiteral("9"));
    one->Changed(false);
    EXPECT_FALSE(link.konfigGet());
    EXPECT_EQ(messages(), (QStringList{text(2000), text(2000), text(2000), text(2000), text(5161)}));
    EXPECT_EQ(one->strMSN(1), QStringLiteral("9"));
    EXPECT_EQ(link.transferState(), 0);
}

TEST_F(LinkWithPhone, ReadThatGetsNothingLeavesTheSettingsEmpty)
{
    startPhone(1);
    one->strMSN(1, QStringLiteral("9"));
    // The third command after the clear is "ATPG", so the listing is refused. The read still
    // returns true, but with configuration one emptied.
    sim.command("error 3"); // "ATPG"
    EXPECT_TRUE(link.konfigGet());
    EXPECT_FALSE(one->Exists());
    EXPECT_TRUE(one->strMSN(1).isEmpty());
}

// A read that does not end whole stores nothing: configuration 1 keeps its
// values (its MSN row 1 serves the outgoing calls) and its flags.
TEST_F(LinkWithPhone, AReadCutByTheProgramsEndOrAHangUpStoresNothing)
{
    // name feeds SCOPED_TRACE; cut picks how the read is ended.
    const struct {
        const char* name;
        int model;
        Cut cut;
    } cases[] = {
        {"Zadad 30, the program's end", 1, Cut::ProgramEnd},
        {"Zadad 22, the program's end", 4, Cut::ProgramEnd},
        {"Zadad 40, the line hangs up", 2, Cut::HangUp},
        {"Zadad 22, the line hangs up", 4, Cut::HangUp},
    };
    // Restarting gives each case a new simulator record and a new line count. Clearing the prompt
    // calls limits messages() to this case.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        prompt.calls.clear();
        restartPhone(c.model);
        one->SetDefault();
        one->strMSN(1, QStringLiteral("0301111"));
        one->strZielwahl(3, QStringLiteral("0891"));
        one->Changed(false);
        // Replies come slowly, so the fourth line arrives well before the read ends.
        sim.command("gap 150");
        // The check runs from the read's own event loop, every 20 ms.
        atMoment([this] { return link.lineCount() >= 4; }, [this, &c] { cutNow(c.cut); });
        QElapsedTimer t;
        t.start();
        EXPECT_FALSE(link.konfigGet());
        // The read must end soon after the cut, not at the end of its waits.
        EXPECT_LT(t.elapsed(), 4000);

        EXPECT_EQ(one->strMSN(1), QStringLiteral("0301111"));
        EXPECT_NE(one->exMSN(1), 0);
        EXPECT_EQ(one->strZielwahl(3), QStringLiteral("0891"));
        EXPECT_NE(one->exZielwahl(3), 0);
        EXPECT_FALSE(one->Changed());
        EXPECT_EQ(link.transferState(), 0);
        // A program end shows no message. After sorting, no two neighbouring commands may be
        // equal, which proves that none was sent twice. A hang-up shows the closed-link notice
        // once.
        if (c.cut == Cut::ProgramEnd) {
            EXPECT_TRUE(messages().isEmpty()) << messages().join(QLatin1Char('|')).toStdString();
            auto commands = sim.commands();
            std::sort(commands.begin(), commands.end());
            EXPECT_EQ(std::adjacent_find(commands.begin(), commands.end()), commands.end()) << "nothing asked twice";
        } else {
            EXPECT_EQ(messages(), QStringList{text(2000)}) << messages().join(QLatin1Char('|')).toStdString();
        }
    }
    // A read that ends whole still stores what it read.
    sim.stop();
    poll.stop();
    link.disconnect();
    startPhone(1);
    sim.command("set MSNNBA 5550001");
    EXPECT_TRUE(link.konfigGet());
    EXPECT_EQ(one->strMSN(1), QStringLiteral("5550001"));
    EXPECT_FALSE(one->Changed());
}

// --- Sending to the telephone ------------------------------------------------------------

// Configuration 2 with a few settings that exist on every model.
void fillTwo(clsConfig& c)
{
    c.strZielwahl(7, QStringLiteral("0307"));
    c.strZielwahl(12, QStringLiteral("0312"));
    c.strMSN(1, QStringLiteral("111"));
    c.intMSNMelodA(1, 2);
    c.intCOLP(1);
    c.intUSERColp(2, 1);
    c.strPIN(QStringLiteral("1234"));
    // Model 4 sends this as "ATSP8=15" (see the expected commands).
    c.intGebühreneinheit(15);
    // Row 2 has a changed melody but no MSN: the row does not take part.
    c.intMSNMelodA(2, 3);
    // 0 marks row 2's MSN absent; -1 in SendThenRead makes the row take part.
    c.exMSN(2, 0);
}

class LinkSend : public LinkWithPhone, public ::testing::WithParamInterface<int> { };

// Mode 0 sends only what differs. It returns 1 when the telephone took every setting, and
// configuration 2 is copied into configuration one.
TEST_P(LinkSend, SendsWhatIsDueInTheModelsOrder)
{
    const int model = GetParam();
    startPhone(model);
    fillTwo(*two);
    one->Changed(false);
    EXPECT_EQ(link.konfigSet(2, 0), 1);
    EXPECT_EQ(link.transferState(), 0);
    EXPECT_EQ(one->strMSN(1), QStringLiteral("111")); // copied

    Commands expected;
    switch (model) {
    case 1:
        // Model 1 mixes "," and ";" per setting and ends with "ATR" before the closing "AT" and
        // "ATS0=135". Model 2 uses ";" except for UNITSW and sends no "ATR".
        expected = {"ATS0=0",
                    "ATPSCOLPON;1",
                    "ATPSZIEL_7,0307",
                    "ATPSZIEL12,0312",
                    "ATPSMSNNBA,111",
                    "ATPSMELODA,2",
                    "ATPSUNITSW,15",
                    "ATPSTABPIN;1234",
                    "ATR",
                    "AT",
                    "ATS0=135"};
        break;
    case 2:
        expected = {"ATS0=0",          "ATPSCOLPON;1",    "ATPSZIEL_7;0307",
                    "ATPSZIEL12;0312", "ATPSMSNNBA;111",  "ATPSMELODA;2",
                    "ATPSUNITSW,15",   "ATPSTABPIN;1234", "AT",
                    "ATS0=135"};
        break;
    case 3:
        // The Zadad 20 keeps one melody: row 2's value went to row 1.
        expected = {"ATS0=0", "ATPSKURZW7,0307", "ATPSMSNNBA,111", "ATPSMELODY,3", "ATPSUNITSW,15", "ATR",
                    "AT",     "ATS0=135"};
        break;
    case 4:
        // On model 4 each user's settings follow its "ATSU=" line. The send returns to user A
        // before the closing "AT" and "ATQ0".
        expected = {"ATQ1",     "ATSP8=15", "ATSP18=0307", "ATSU=A", "ATSP31=111", "ATSP28=2", "ATSU=B",
                    "ATSP25=1", "ATSP24=1", "ATSP28=3",    "ATSU=C", "ATSU=A",     "AT",       "ATQ0"};
        break;
    }
    EXPECT_EQ(sim.commands(), expected);
    // The simulator really stored the values, and the PIN stays out of the trace.
    if (model == 1) {
        EXPECT_EQ(sim.get("ZIEL_7"), "0307");
        EXPECT_EQ(sim.get("TABPIN"), "1234");
        EXPECT_FALSE(traceLog().contains(QStringLiteral("1234")));
    }
}

INSTANTIATE_TEST_SUITE_P(Models, LinkSend, ::testing::Values(1, 2, 3, 4));

TEST_F(LinkWithPhone, NothingDueSendsOnlyTheFrame)
{
    startPhone(1);
    // Configuration one compared with itself has nothing due.
    EXPECT_EQ(link.konfigSet(1, 0), 1);
    EXPECT_EQ(sim.commands(), (Commands{"ATS0=0", "AT", "ATS0=135"}));
}

// After a read, mode 1 sends every setting that exists. Call waiting is read as "ATPSCW__ON" but
// written as "ATPSSCW__ON".
TEST_F(LinkWithPhone, ModeOneSendsEverythingThatExistsAndCallWaitingByItsWriteKey)
{
    startPhone(1);
    ASSERT_TRUE(link.konfigGet());
    sim.command("clear");
    EXPECT_EQ(link.konfigSet(1, 1), 1);
    const Commands got = sim.commands();
    ASSERT_GT(got.size(), 40u);
    EXPECT_EQ(got.front(), "ATS0=0");
    EXPECT_EQ(got[1], "ATPSCLIRON;0");
    EXPECT_EQ(got[2], "ATPSCOLPON;0");
    EXPECT_EQ(got[3], "ATPSSCW__ON;0");
    EXPECT_EQ(got[got.size() - 3], "ATR");
    EXPECT_EQ(std::count(got.begin(), got.end(), "ATPSTABSAV;0"), 1);
}

TEST_F(LinkWithPhone, RefusedCommandEndsTheSendButKeepsTheCopy)
{
    startPhone(1);
    fillTwo(*two);
    // The third command after the clear is refused on both tries, and the send stops after the
    // second.
    sim.command("error 3 2");           // both tries of the second setting command
    EXPECT_EQ(link.konfigSet(2, 0), 2); // configuration 1 switched, the telephone not
    EXPECT_EQ(sim.commands(),
              (Commands{"ATS0=0", "ATPSCOLPON;1", "ATPSZIEL_7,0307", "ATPSZIEL_7,0307", "AT", "ATS0=135"}));
    EXPECT_EQ(one->strMSN(1), QStringLiteral("111"));
    EXPECT_TRUE(debugLog().contains(QStringLiteral("Zadad_KonfigSet: Fehler beim speichern der Konfiguration")));
    EXPECT_EQ(link.transferState(), 0);
}

// The program's end while a setting waits for its "OK": the send fails
// there and sends that setting no second time, nor anything after it.
TEST_F(LinkWithPhone, ASendCutByTheProgramsEndSendsNothingTwice)
{
    startPhone(1);
    fillTwo(*two);
    // Replies are delayed so the cut lands while "ATPSZIEL_7,0307" waits for its "OK".
    sim.command("delay 700");
    atMoment([this] { return lastCommand() == "ATPSZIEL_7,0307"; }, [this] { cutNow(Cut::ProgramEnd); });
    EXPECT_EQ(link.konfigSet(2, 0), 2); // configuration 1 switched, the telephone not
    // Time for a command sent again to arrive.
    waitUntil(linkNow(), 1.5, {});
    // "ATS0=135" still goes out after the cut; the closing "AT" does not.
    EXPECT_EQ(sim.commands(), (Commands{"ATS0=0", "ATPSCOLPON;1", "ATPSZIEL_7,0307", "ATS0=135"}));
    EXPECT_TRUE(debugLog().contains(QStringLiteral("Zadad_KonfigSet: Fehler beim speichern der Konfiguration")));
    EXPECT_EQ(link.transferState(), 0);
}

// Call reporting goes off without a wait just before the first setting; its
// late "OK" must not stand for the telephone's "ERROR" to that setting.
class RefusedFirstSetting : public LinkWithPhone, public ::testing::WithParamInterface<int> { };

TEST_P(RefusedFirstSetting, FailsTheSend)
{
    const int model = GetParam();
    startPhone(model);
    // The first setting that fillTwo makes due on the model.
    const std::string command = model == 3 ? "ATPSKURZW7,0307" : "ATPSCOLPON;1";
    const std::string key = model == 3 ? "KURZW7" : "COLPON";
    // The value before the send, to show that the refused setting changed nothing.
    const std::string stored = sim.get(key);
    fillTwo(*two);
    sim.command("error 2 2"); // both tries of the first setting command
    // Configuration 1 holds configuration 2 on the PC; the telephone refused it.
    EXPECT_EQ(link.konfigSet(2, 0), 2);
    EXPECT_EQ(sim.commands(), (Commands{"ATS0=0", command, command, "AT", "ATS0=135"}));
    EXPECT_EQ(sim.get(key), stored);
    EXPECT_TRUE(debugLog().contains(QStringLiteral("Fehler beim speichern der Konfiguration")));
}

INSTANTIATE_TEST_SUITE_P(Models, RefusedFirstSetting, ::testing::Values(1, 2, 3));

// A round trip on model 2. Mode 1 sends everything, and row 2, now marked with -1, takes part, so
// its melody 3 comes back.
TEST_F(LinkWithPhone, SendThenReadGivesTheSameConfigurationOne)
{
    startPhone(2);
    ASSERT_TRUE(link.konfigGet());
    two->SetDefault();
    fillTwo(*two);
    two->strMSNText(1, QStringLiteral("Büro"));
    two->exMSN(2, -1);
    EXPECT_EQ(link.konfigSet(2, 1), 1);
    ASSERT_TRUE(link.konfigGet());
    EXPECT_EQ(one->strZielwahl(12), QStringLiteral("0312"));
    EXPECT_EQ(one->strMSNText(1), QStringLiteral("Büro"));
    EXPECT_EQ(one->intMSNMelodA(2), 3);
    EXPECT_EQ(one->intCOLP(), 1);
    EXPECT_EQ(one->strPIN(), QStringLiteral("1234"));
}

// Indexes 0 and 3 return 0 without a message and without copying into configuration one.
TEST_F(LinkBase, BusyLinkOrBadIndexChangesNothing)
{
    two->strMSN(1, QStringLiteral("9"));
    for (std::int16_t bad : {std::int16_t(0), std::int16_t(3)})
        EXPECT_EQ(link.konfigSet(bad, 1), 0);
    EXPECT_TRUE(messages().isEmpty());
    EXPECT_TRUE(one->strMSN(1).isEmpty());
}

} // namespace
} // namespace mirla::phonelink::test
