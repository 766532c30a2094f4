// The telephone's call-event lines per telephone model: the call in progress,
// what the status window shows, the call records written, and the phonebook
// entry lines of a load.
#include "fixture.h"

#include "calls/callevents.h"

#include "common/testing/fakeservices.h"

#include <functional>

namespace mirla::calls::testing {
namespace {

using Translator = void (*)(const QString&);

// Fixture for the call-event tests. Fake phonebooks and a fake phone link take what the
// translators hand out. The action table and the refused-entry count start at zero.
class CallEvents : public CallWorld {
protected:
    void SetUp() override
    {
        CallWorld::SetUp();
        Services().phonebooks = &books;
        Services().phoneLink = &link;
        Settings().ActionTable.clear();
        Num_module::RefusedEntries() = 0;
    }
    void feed(Translator t, const QStringList& lines)
    {
        // Lines are passed in order, so state carries over from one line to the next, as on the
        // telephone.
        for (const QString& l : lines)
            t(l);
    }
    mirla::testing::FakePhonebooks books;
    mirla::testing::FakePhoneLink link;
};

TEST(CallLineTests, OldAndNewLines)
{
    const struct {
        const char* line;
        bool old, fresh;
    } cases[] = {
        {"[CALL_I] 123", true, false},     {"[CALL_O]", true, false},
        {"[CALL_I_BEGIN] 1", false, true}, {"[CALL_O_END] 1", false, true},
        {" [CALL_I] 1", false, false},     {"[CALL_X]", false, false},
        {"[CALL_I", false, false},         {"", false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Zadad30::IsOldCallLine(QString::fromLatin1(c.line)), c.old) << c.line;
        EXPECT_EQ(Zadad30::IsNewCallLine(QString::fromLatin1(c.line)), c.fresh) << c.line;
    }
}

// One line sequence fed to one model's translator, with the call state, displayed texts and
// records expected afterwards.
struct Sequence {
    const char* name;
    Translator translator;
    QStringList lines;
    std::int16_t state;        // CallState afterwards
    const char* number;        // Number afterwards
    QList<std::int16_t> saved; // CallState at each record written
    const char* duration;      // last duration shown ("" when none)
    const char* charge;        // last charge shown
};

TEST_F(CallEvents, CallSequencesPerModel)
{
    const QString n = QStringLiteral("0301234567");
    // Traced cases: one new-firmware line with two tags is read for each tag, ending in state 144.
    // The Zadad 40 reads only the first tag and keeps the rest as the number. An end line there
    // keeps the begin number. Zadad 22 phonebook lines containing RING or DISCONNECT leave the
    // state at 0.
    const Sequence cases[] = {
        {"old firmware, missed call",
         &Zadad30::Translate30old,
         {"[RING] " + n, "[DUR]0000"},
         134,
         "0301234567",
         {134, 134},
         "00:00",
         ""},
        {"old firmware, outgoing call",
         &Zadad30::Translate30old,
         {"[CALL_O] " + n, "[TAX]12", "[DUR]0105"},
         16,
         "0301234567",
         {16},
         "01:05",
         "0.12"},
        {"old firmware, unanswered outgoing call",
         &Zadad30::Translate30old,
         {"[CALL_O] " + n, "[DUR]0000"},
         6,
         "0301234567",
         {6},
         "00:00",
         ""},
        {"new firmware, incoming call",
         &Zadad30::Zadad_Translate_i_2030new,
         {"[CALL_I_BEGIN] " + n, "[MSN] B", "[CONNECT]", "[TAX]23", "[DUR]0130", "[DISCON] " + n},
         0,
         "",
         {144},
         "",
         "0.23"},
        {"new firmware, duration never changes the state",
         &Zadad30::Zadad_Translate_i_2030new,
         {"[RING] " + n, "[DUR]0000"},
         134,
         "0301234567",
         {},
         "",
         ""},
        {"new firmware, end lines", &Zadad30::Zadad_Translate_i_2030new, {"[CALL_O_END] 0891"}, 6, "0891", {}, "", ""},
        {"new firmware, every tag of one line",
         &Zadad30::Zadad_Translate_i_2030new,
         {"[RING] 1 [CALL_I_END]"},
         144,
         "LL_I_END]",
         {},
         "",
         ""},
        {"Zadad 40, only the first tag",
         &Zadad30::Translate40,
         {"[RING] 1 [CALL_I_END]"},
         134,
         "1 [CALL_I_END]",
         {},
         "",
         ""},
        {"Zadad 40, missed call",
         &Zadad30::Translate40,
         {"[RING] " + n, "[DUR]0000", "[DISCON] " + n},
         0,
         "",
         {134},
         "",
         ""},
        {"Zadad 40, end keeps the number",
         &Zadad30::Translate40,
         {"[CALL_O_BEGIN] 0891", "[CALL_O_END] 0777"},
         16,
         "0891",
         {},
         "",
         ""},
        {"Zadad 22, incoming call",
         &Zadad30::Translate22,
         {"RING 1,5551," + n, "CONNECT 1", "DISCONNECT 1,0130,45"},
         0,
         "",
         {144},
         "01:30",
         "0.45"},
        {"Zadad 22, outgoing call",
         &Zadad30::Translate22,
         {"DIALING 1", "ALERTING 1," + n + " ", "CONNECT"},
         16,
         "0301234567",
         {},
         "",
         ""},
        {"Zadad 22, a listed name never rings",
         &Zadad30::Translate22,
         {"ATSN 1%HERRING 2%" + n, "ATSN 2%DISCONNECT X,1,2%0891"},
         0,
         "",
         {},
         "",
         ""},
    };
    for (const Sequence& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from no call, an empty record list and empty status texts.
        ResetCall();
        callLog.states.clear();
        window.texts.clear();
        feed(c.translator, c.lines);
        EXPECT_EQ(CurrentCall().CallState.load(), c.state);
        EXPECT_EQ(CurrentCall().Number, QString::fromLatin1(c.number));
        EXPECT_EQ(callLog.states, c.saved);
        // value() gives an empty string for a label never set, which matches "" in the cases.
        EXPECT_EQ(window.texts.value(QStringLiteral("lblDauer")), QString::fromLatin1(c.duration));
        EXPECT_EQ(window.texts.value(QStringLiteral("lblGebühren")), QString::fromLatin1(c.charge));
    }
}

TEST_F(CallEvents, MsnLettersAndTheDisconLine)
{
    const struct {
        const char* line;
        const char* msn;
    } cases[] = {{"[MSN] B", "B"}, {"[MSN] 7", ""}, {"[MSN]E", "E"}, {"[MSN] AB", ""}};
    for (const auto& c : cases) {
        Zadad30::Translate40(QString::fromLatin1(c.line));
        EXPECT_EQ(CurrentCall().MSN, QString::fromLatin1(c.msn)) << c.line;
    }
    // The new-firmware and Zadad 22 translators each write the DISCON debug line once, so the
    // count is 2. The Zadad 40 adds none.
    Zadad30::Zadad_Translate_i_2030new(QStringLiteral("[DISCON] 1"));
    Zadad30::Translate22(QStringLiteral("DISCONNECT 1,0001,00000"));
    EXPECT_EQ(debugLog().count(QStringLiteral("Zadad_Translate_i_2030new: DISCON found")), 2);
    Zadad30::Translate40(QStringLiteral("[DISCON] 1")); // the Zadad 40 writes no line
    EXPECT_EQ(debugLog().count(QStringLiteral("Zadad_Translate_i_2030new: DISCON found")), 2);
}

TEST_F(CallEvents, PhonebookLinesPerModel)
{
    // The old, new and Zadad 40 translators turn this character into "ü". The Zadad 22 keeps it as
    // it is.
    const QChar u850(0x81); // "ü" in the telephone's code page
    const struct {
        const char* name;
        Translator translator;
        QString line;
        PhoneEntry entry;
    } cases[] = {
        {"old, comma",
         &Zadad30::Translate30old,
         QStringLiteral("ATNS M") + u850 + QStringLiteral("ller,0301"),
         {QStringLiteral("Müller"), {}, {}, {}, {}, QStringLiteral("0301"), {}, {}, {}}},
        {"new, semicolon",
         &Zadad30::Zadad_Translate_i_2030new,
         QStringLiteral("ATNS Bauer;0891"),
         {QStringLiteral("Bauer"), {}, {}, {}, {}, QStringLiteral("0891"), {}, {}, {}}},
        {"new, missing number",
         &Zadad30::Zadad_Translate_i_2030new,
         QStringLiteral("ATNS Bauer"),
         {QStringLiteral("Bauer"), {}, {}, {}, {}, {}, {}, {}, {}}},
        {"Zadad 40, every field",
         &Zadad30::Translate40,
         QStringLiteral("ATNS Gr") + u850 + QStringLiteral("n;0301;Weg 1;12345;Ort;Chef"),
         {QStringLiteral("Grün"),
          QStringLiteral("Weg 1"),
          QStringLiteral("12345"),
          QStringLiteral("Ort"),
          QStringLiteral("Chef"),
          QStringLiteral("0301"),
          {},
          {},
          {}}},
        {"Zadad 22, no conversion",
         &Zadad30::Translate22,
         QStringLiteral(" ATSN 1%M") + u850 + QStringLiteral("%0301 "),
         {QStringLiteral("M") + u850, {}, {}, {}, {}, QStringLiteral("0301"), {}, {}, {}}},
    };
    // Each phonebook line adds one to link.lines and advances bookLineTime. Every entry goes into
    // book "1", and the call state stays 0.
    std::int16_t count = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        books.books.clear();
        const double before = link.bookLineTime;
        c.translator(c.line);
        ASSERT_EQ(books.books.value(QStringLiteral("1")).size(), 1);
        const PhoneEntry& e = books.books.value(QStringLiteral("1")).front();
        EXPECT_EQ(e.name, c.entry.name);
        EXPECT_EQ(e.number, c.entry.number);
        EXPECT_EQ(e.address, c.entry.address);
        EXPECT_EQ(e.postcode, c.entry.postcode);
        EXPECT_EQ(e.place, c.entry.place);
        EXPECT_EQ(e.description, c.entry.description);
        EXPECT_EQ(link.lines, ++count);
        EXPECT_GT(link.bookLineTime, before);
        EXPECT_EQ(CurrentCall().CallState.load(), 0);
    }
}

TEST_F(CallEvents, OkReplyOnlyForTheOldFirmware)
{
    // Only the old-firmware translator passes an OK reply on to the link.
    Zadad30::Zadad_Translate_i_2030new(QStringLiteral("OK"));
    EXPECT_FALSE(link.ok);
    Zadad30::Translate30old(QStringLiteral("OK"));
    EXPECT_TRUE(link.ok);
}

} // namespace
} // namespace mirla::calls::testing
