// Number routines: PBX prefixes, area code, cleaning for the telephone, the
// last-used list, lookups and the text routines.
#include "testutil.h"

#include "testing/fakeservices.h"
#include "testing/scriptedprompt.h"

using namespace mirla::testing;

namespace {

// Every test here runs with the phone type 3, the outgoing prefix "0", the incoming prefix "9" and
// the area code "089" that set-up writes; the cases below are worked out from these values.
class NumbersTest : public ProgramFixture {
protected:
    void SetUp() override
    {
        // The base set-up runs first, so these four values replace whatever it leaves in the
        // settings.
        ProgramFixture::SetUp();
        Settings().PhoneType = 3;
        Settings().Prefix = QStringLiteral("0");
        Settings().PrefixIncoming = QStringLiteral("9");
        Settings().Vorwahl = QStringLiteral("089");
    }
};

// Traced from the table: with NBST 1 and mode 1, "089123" gains "0" going out ("0089123") and "9"
// coming in ("9089123"). Mode 0 strips a leading prefix of the matching kind only. NBST 0 leaves a
// number as it is. "12" is too short to change. A trailing blank is trimmed, but a leading one
// stays behind the prefix ("0 12"). Mode 2 yields an empty string.
TEST_F(NumbersTest, PbxPrefixes)
{
    struct Case {
        int nbst;
        const char* number;
        int mode;
        const char* out;
        const char* in;
    } cases[] = {
        {1, "089123", 1, "0089123", "9089123"},
        {1, "0089123", 0, "089123", "0089123"},
        {1, "9089123", 0, "9089123", "089123"},
        {0, "089123", 1, "089123", "089123"},
        {1, "12", 1, "12", "12"},
        {1, "1 ", 1, "1", "1"},
        {1, " 12", 1, "0 12", "9 12"},
        {1, "089123", 2, "", ""},
    };
    for (const auto& c : cases) {
        // NBST persists in the settings, so each case sets it before both calls.
        Settings().NBST = std::int16_t(c.nbst);
        EXPECT_EQ(Num_module::PbxOutgoing(c.number, c.mode), QString::fromLatin1(c.out)) << c.number << c.mode;
        EXPECT_EQ(Num_module::PbxIncoming(c.number, c.mode), QString::fromLatin1(c.in)) << c.number << c.mode;
    }
}

TEST_F(NumbersTest, AreaCode)
{
    // "1234567" gains "089". A number already starting with "089" is kept. "12" and "12a456" come
    // back unchanged. A leading blank yields the trimmed number without the area code, while a
    // trailing blank is dropped and the area code still added.
    const std::pair<const char*, const char*> cases[] = {
        {"1234567", "0891234567"}, {"0891234", "0891234"},  {"12", "12"},
        {"12a456", "12a456"},      {" 1234567", "1234567"}, {"1234567 ", "0891234567"},
    };
    for (auto [in, out] : cases)
        EXPECT_EQ(Num_module::AddAreaCode(in), QString::fromLatin1(out)) << in;
}

TEST_F(NumbersTest, CleaningForThePhone)
{
    const QString raw = QStringLiteral(" 0,89;1% ");
    // Each result is the raw text trimmed. Types 0, 1 and 3 drop the comma and semicolon and keep
    // "%". Type 2 keeps the comma. Type 4 keeps comma and semicolon but drops "%". Type 7 keeps
    // all three.
    const std::pair<int, const char*> numberCases[] = {{0, "0891%"}, {1, "0891%"},  {2, "0,891%"},
                                                       {3, "0891%"}, {4, "0,89;1"}, {7, "0,89;1%"}};
    for (auto [type, expected] : numberCases) {
        Settings().PhoneType = std::int16_t(type);
        EXPECT_EQ(Num_module::NumberForPhone(raw), QString::fromLatin1(expected)) << type;
    }
    Settings().PhoneType = 3;
    // CleanField removes blanks, the tab, the semicolon and the comma under type 3. Under type 2
    // it keeps the comma, giving "abc,d".
    EXPECT_EQ(Num_module::CleanField(QStringLiteral(" a\tb;c,d ")), QStringLiteral("abcd"));
    Settings().PhoneType = 2;
    EXPECT_EQ(Num_module::CleanField(QStringLiteral(" a\tb;c,d ")), QStringLiteral("bc,d").prepend('a'));
}

TEST_F(NumbersTest, ConvertNameBetweenCodePages)
{
    // "M\x81ller" in the telephone's code page, read as Windows-1252 text.
    const QString fromPhone = QString(QChar(u'M')) + QChar(0x81) + QStringLiteral("ller");
    // Direction -1 reads from the phone and 0 writes to it. Reading stops at an embedded NUL
    // ("ab"). Direction 1 yields an empty string, and under phone type 4 the text is returned
    // unconverted.
    EXPECT_EQ(Num_module::ConvertName(fromPhone, -1), QStringLiteral("M\u00fcller"));
    EXPECT_EQ(Num_module::ConvertName(QStringLiteral("M\u00fcller"), 0), fromPhone);
    EXPECT_EQ(Num_module::ConvertName(QStringLiteral("ab") + QChar(0) + QStringLiteral("cd"), -1),
              QStringLiteral("ab"));
    EXPECT_EQ(Num_module::ConvertName(QStringLiteral("x"), 1), QString());
    Settings().PhoneType = 4;
    EXPECT_EQ(Num_module::ConvertName(fromPhone, -1), fromPhone);
}

TEST_F(NumbersTest, LastUsedList)
{
    FakeMainWindow main;
    ScopedServices services({&main});
    main.tabKey = QStringLiteral("LASTUSED");
    // Add returns true only when the list changes; this is why re-adding the front entry at 265 is
    // false.
    EXPECT_TRUE(Num_module::LastUsedAdd("089111"));
    EXPECT_TRUE(Num_module::LastUsedAdd("089222"));
    EXPECT_TRUE(Num_module::LastUsedAdd(" 089111 ")); // stored trimmed, moved to the front
    EXPECT_EQ(Num_module::LastUsedList(), QStringList({"089111", "089222"}));
    // tabClicks counts refreshes of the main window's tab, which happen only while its key is
    // LASTUSED.
    const int refreshes = main.tabClicks;
    EXPECT_FALSE(Num_module::LastUsedAdd("089111"));
    EXPECT_EQ(main.tabClicks, refreshes); // no refresh for an unchanged list
    // Empty text, an inner blank and letters are all refused without touching the list.
    EXPECT_FALSE(Num_module::LastUsedAdd(""));
    EXPECT_FALSE(Num_module::LastUsedAdd("089 111"));
    EXPECT_FALSE(Num_module::LastUsedAdd("abc"));
    // Starting from two entries, adding 1000 to 1020 gives 23, and the list keeps only the newest
    // 20: 1020 at the front, 1001 at the end.
    for (int i = 0; i < 21; ++i)
        Num_module::LastUsedAdd(QString::number(1000 + i));
    ASSERT_EQ(Num_module::LastUsedList().size(), 20);
    EXPECT_EQ(Num_module::LastUsedList().first(), QStringLiteral("1020"));
    EXPECT_EQ(Num_module::LastUsedList().last(), QStringLiteral("1001"));
    Num_module::LastUsedRemove("1005");
    EXPECT_FALSE(Num_module::LastUsedList().contains("1005"));
    // Removing an absent number changes nothing, so the count stays at 19 after the one real
    // removal.
    Num_module::LastUsedRemove("nothing");
    EXPECT_EQ(Num_module::LastUsedList().size(), 19);
    // With another tab showing, an add changes the list but triggers no refresh.
    main.tabKey = QStringLiteral("LOG");
    const int before = main.tabClicks;
    Num_module::LastUsedAdd("555");
    EXPECT_EQ(main.tabClicks, before);
}

TEST_F(NumbersTest, LookupNumberQueuesOnce)
{
    FakePhonebooks books;
    mirla::ServiceSet set;
    set.phonebooks = &books;
    ScopedServices services(set);
    struct Case {
        const char* number;
        int transAuto, useDInfo, version;
        const char* dinfoPrefix;
        bool force;
        bool queued;
    } cases[] = {
        {"089-1234", 1, 1, 1, "", false, true}, // both conditions: queued once
        {"0891234", 0, 1, 1, "", false, false}, // switched off
        {"0891234", 0, 1, 0, "", true, true},   // forced
        {"0891234", 1, 1, 0, "x", false, false}, {"01711234567", 1, 1, 1, "", false, false},
        {"0190123", 1, 1, 1, "", false, false},  {"0180123", 1, 1, 1, "", false, false},
        {"891234", 1, 1, 1, "", false, false},   {"01", 1, 1, 1, "", false, false},
    };
    for (const auto& c : cases) {
        // The fake keeps its queue between calls, so it is emptied so that each case's count is
        // its own.
        books.queued.clear();
        books.version = c.version;
        Settings().TransAuto = std::int16_t(c.transAuto);
        Settings().UseDInfo = std::int16_t(c.useDInfo);
        Settings().DInfoPrefix = QString::fromLatin1(c.dinfoPrefix);
        Num_module::LookupNumber(c.number, c.force);
        EXPECT_EQ(books.queued.size(), c.queued ? 1 : 0) << c.number;
        if (c.queued) {
            EXPECT_EQ(books.queued.first(), Twixapi2::MakeNumeric(c.number));
        }
    }
}

TEST_F(NumbersTest, NameForNumberAddsToTheListOnlyInTheExtendedForm)
{
    QString tooltip = QStringLiteral("old");
    // Without phonebooks both forms return an empty string and leave the tooltip as it was.
    EXPECT_EQ(Num_module::NameForNumber("0891", tooltip), QString()); // no phonebooks
    EXPECT_EQ(Num_module::NameForNumberEx("0891", 0, tooltip), QString());
    EXPECT_EQ(tooltip, QStringLiteral("old"));

    FakePhonebooks books;
    books.names.insert("0891", "Known");
    mirla::ServiceSet set;
    set.phonebooks = &books;
    ScopedServices services(set);
    EXPECT_EQ(Num_module::NameForNumber("0891", tooltip), QStringLiteral("Known"));
    EXPECT_EQ(tooltip, QStringLiteral("Known"));
    // An unknown number comes back as itself and becomes the tooltip. Only the extended form with
    // 1 files it in the NEW book.
    EXPECT_EQ(Num_module::NameForNumber("0892", tooltip), QStringLiteral("0892"));
    EXPECT_EQ(tooltip, QStringLiteral("0892"));
    EXPECT_TRUE(books.books.value(QStringLiteral("NEW")).isEmpty());
    EXPECT_EQ(Num_module::NameForNumberEx("0893", 1, tooltip), QStringLiteral("0893"));
    ASSERT_EQ(books.books.value(QStringLiteral("NEW")).size(), 1);
    EXPECT_EQ(books.books.value(QStringLiteral("NEW")).first().number, QStringLiteral("0893"));
}

TEST_F(NumbersTest, ShowInPhonebookAsksForUnknownNumbers)
{
    FakePhonebooks books;
    books.names.insert("0891", "Known");
    mirla::ServiceSet set;
    set.phonebooks = &books;
    ScopedServices services(set);
    ScriptedPrompt prompt;
    ScopedPrompt scoped(prompt);

    // A known number is shown without a question.
    Num_module::ShowInPhonebook("0891");
    EXPECT_TRUE(prompt.calls.isEmpty());
    EXPECT_EQ(books.shown, QStringList({"0891"}));

    // For an unknown number, a No answer shows nothing. A Yes answer files the number, with itself
    // as its name, in NEW and then shows it.
    prompt.answers = {mirla::PromptResult::No};
    Num_module::ShowInPhonebook("0892");
    EXPECT_EQ(books.shown.size(), 1);
    ASSERT_EQ(prompt.calls.size(), 1);
    EXPECT_EQ(prompt.calls[0].buttons, mirla::PromptButtons::YesNo);
    EXPECT_EQ(prompt.calls[0].icon, mirla::PromptIcon::Question);
    EXPECT_EQ(prompt.calls[0].text, QStringLiteral("\r\n")); // both texts empty without a library

    prompt.answers = {mirla::PromptResult::Yes};
    Num_module::ShowInPhonebook("0893");
    ASSERT_EQ(books.books.value("NEW").size(), 1);
    EXPECT_EQ(books.books.value("NEW")[0].name, QStringLiteral("0893"));
    EXPECT_EQ(books.books.value("NEW")[0].number, QStringLiteral("0893"));
    EXPECT_EQ(books.shown.last(), QStringLiteral("0893"));
}

TEST_F(NumbersTest, TransferIdleShowsTheStateText)
{
    FakePhoneLink link;
    mirla::ServiceSet set;
    set.phoneLink = &link;
    ScopedServices services(set);
    // Only state 0 counts as idle. States 1 to 4 each post one message, and state 5 is busy
    // without a message.
    const std::pair<int, bool> cases[] = {{0, true}, {1, false}, {2, false}, {3, false}, {4, false}, {5, false}};
    for (auto [state, idle] : cases) {
        link.messages.clear();
        link.state = std::int16_t(state);
        EXPECT_EQ(Num_module::TransferIdle(), idle) << state;
        EXPECT_EQ(link.messages.size(), (state >= 1 && state <= 4) ? 1 : 0) << state;
    }
}

TEST_F(NumbersTest, PhoneEntryAddCountsRefusals)
{
    FakePhonebooks books;
    mirla::ServiceSet set;
    set.phonebooks = &books;
    ScopedServices services(set);
    // RefusedEntries hands back an assignable counter that outlives a test, so it is zeroed first.
    Num_module::RefusedEntries() = 0;
    Num_module::PhoneEntryAdd("0891", "A", "Street", "80331", "Town", "Desc");
    books.refuseFirstBook = true;
    // A refused first book counts one refusal, yet the entry still goes to MIRROR; book "1" holds
    // only the first entry.
    Num_module::PhoneEntryAdd("0892", "B", "", "", "", "");
    EXPECT_EQ(Num_module::RefusedEntries(), 1);
    EXPECT_EQ(books.books.value("1").size(), 1);
    EXPECT_EQ(books.books.value("MIRROR").size(), 2);
    EXPECT_EQ(books.books.value("1")[0].place, QStringLiteral("Town"));
}

TEST_F(NumbersTest, LoadProgressOnlyWhileStarting)
{
    FakeMainWindow main;
    ScopedServices services({&main});
    // Progress is ignored unless StartingFlag is set. Out of range, both -1 and 101 report 100.
    Num_module::Set_load_stat(50);
    EXPECT_TRUE(main.progress.isEmpty());
    Settings().StartingFlag = 1;
    Num_module::Set_load_stat(50);
    Num_module::Set_load_stat(-1);
    Num_module::Set_load_stat(101);
    EXPECT_EQ(main.progress, QList<double>({50, 100, 100}));
}

TEST(TextRoutines, GetField)
{
    struct Case {
        const char* text;
        int n;
        const char* sep;
        const char* out;
    } cases[] = {
        {"a\\b\\c", 2, "\\", "b"},  {"a\\b\\c", 4, "\\", ""},  {"a\\b\\c", 0, "\\", ""},
        {"", 1, "\\", ""},          {"a;;b;;c", 2, ";;", "b"}, {"a;;b;;c", 3, ";;", "c"},
        {"a\r\nb", 2, "\r\n", "b"}, {"a\\b\\", 3, "\\", ""},   {"x", 1, "", "x"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Twixapi2::GetField(c.text, c.n, c.sep), QString::fromLatin1(c.out)) << c.text << c.n;
}

TEST(TextRoutines, StrReplaceAndDigits)
{
    // Replacement is a single pass that does not rescan its output: "aab" becomes "ab", and "a" to
    // "aa" ends. An empty search text changes nothing, and matching is case-sensitive.
    EXPECT_EQ(Twixapi2::StrReplace("aab", "ab", "b"), QStringLiteral("ab"));
    EXPECT_EQ(Twixapi2::StrReplace("a", "a", "aa"), QStringLiteral("aa"));
    EXPECT_EQ(Twixapi2::StrReplace("abc", "", "x"), QStringLiteral("abc"));
    EXPECT_EQ(Twixapi2::StrReplace("ABab", "ab", "x"), QStringLiteral("ABx"));
    // MakeNumeric keeps only the digits. DigitsOnly keeps "2" but drops the Arabic-Indic one.
    EXPECT_EQ(Twixapi2::MakeNumeric("+49 (89) 12-34"), QStringLiteral("49891234"));
    EXPECT_EQ(Num_module::DigitsOnly("\u0661x2"), QStringLiteral("2"));
    EXPECT_EQ(Num_module::TextForPhone("a;b", 1), QStringLiteral("a;b"));
}

TEST(TextRoutines, CanonicalFormThroughTheStandIn)
{
    QString canonical = "keep", description = "keep", place = "keep";
    // Not beside the test program: the call fails as for a missing library.
    Twixapi2::SetLibraryFolder(QStringLiteral("/nonexistent"));
    // With no library in the folder, the call throws and leaves the output argument untouched.
    EXPECT_THROW(Twixapi2::GetCanonic(canonical, "0891234567", "49", "089", description, place), mirla::LibraryError);
    EXPECT_EQ(canonical, QStringLiteral("keep"));
    Twixapi2::SetLibraryFolder(QStringLiteral(MIRLA_BIN_DIR));
    struct Case {
        const char* number;
        const char* result;
        const char* canonical;
    } cases[] = {
        {"0891234567", "0", "+49 89 1234567"},
        {"1234567", "0", "+49 89 1234567"},
        {"+41 44 1234567", "0", "+41 441 234567"},
        {"0030 21 123456", "0", "+30 211 23456"},
        {"abc", "1", ""},
    };
    for (const auto& c : cases) {
        // Cleared so that a failing case shows its own empty result, not the previous case's
        // number.
        canonical.clear();
        // "0" means a canonical form was found; "abc" returns "1" with nothing written.
        EXPECT_EQ(Twixapi2::GetCanonic(canonical, c.number, "49", "089", description, place),
                  QString::fromLatin1(c.result))
            << c.number;
        EXPECT_EQ(canonical, QString::fromLatin1(c.canonical)) << c.number;
    }
    // The library fills no description for these numbers.
    EXPECT_TRUE(description.isEmpty());
}

} // namespace
