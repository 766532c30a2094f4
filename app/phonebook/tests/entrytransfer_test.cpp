// Moving entries on real books: the drag's plain text and formats, copy,
// move and cut-and-paste under the progress box (Cancel there, Cancel at the
// duplicate question), prefix digits, dialling and the owner lookup.
#include "entrytransfer.h"

#include "support.h"

#include "common/auxiliary.h"
#include "common/language.h"
#include "common/loopend.h"
#include "common/testing/fakeservices.h"
#include "common/testing/filesizelimit.h"
#include "common/writenotice.h"

#include <gtest/gtest.h>

namespace {

using mirla::PromptResult;
using mirla::testing::ScriptedPrompt;

// Fixture with two list-type books, Source and Target. Its fakes are installed as the global
// call-handling and phonebook services, and its scripted prompt records each box the transfer code
// opens.
class Transfer : public pbtest::PhonebookFixture {
protected:
    void SetUp() override
    {
        PhonebookFixture::SetUp();
        // Reads the language files from the build's bin folder and selects language 9, so that
        // GetLangString yields the very texts the assertions compare the prompts with.
        modLanguage::SetLibraryFolder(QStringLiteral(MIRLA_BIN_DIR));
        modLanguage::SetLanguage(9);
        source = openBook(QStringLiteral("Source.dbf"), PDB_TYPE_PHB_LIST);
        target = openBook(QStringLiteral("Target.dbf"), PDB_TYPE_PHB_LIST);
        // The services hold raw pointers to members, so TearDown clears them before the base tears
        // down; no global is left pointing at a destroyed fake.
        mirla::Services().callHandling = &calls;
        mirla::Services().phonebooks = &books;
    }
    void TearDown() override
    {
        mirla::Services().callHandling = nullptr;
        mirla::Services().phonebooks = nullptr;
        PhonebookFixture::TearDown();
    }

    // Adds entries and shows the source book in the list.
    void add(std::initializer_list<QStringList> rows)
    {
        // Each row follows the column order of kAnna: name, street, postcode, city, description,
        // then three numbers and one more field.
        for (const QStringList& r : rows)
            source->XColAdd(r);
        // Shows the whole book (-1), then unmarks every item, so each test starts with no marks
        // whatever the listing left.
        source->DisplayInList(&list, -1);
        for (int i = 1; i <= list.count(); ++i)
            list.item(i)->setMarked(false);
    }
    void mark(std::initializer_list<int> rows)
    {
        // Items are numbered from 1, in the order the list shows them.
        for (int r : rows)
            list.item(r)->setMarked(true);
    }
    // Collects the names in the book's own order, from GetFirst through GetNext until it returns
    // null.
    QStringList names(const std::shared_ptr<clsPhonebook>& book)
    {
        QStringList out;
        for (auto e = book->clsEintragGetFirst(); e; e = book->clsEintragGetNext())
            out << e->Name();
        return out;
    }

    std::shared_ptr<clsPhonebook> source, target;
    MemoryEntryList list;
    mirla::testing::FakeCallHandling calls;
    mirla::testing::FakePhonebooks books;
};

// Anna has two numbers, Bert a two-line description and a third number, and Carl a city with a
// non-ASCII letter, so each drag column gets tested.
const QStringList kAnna{"Anna", "Weg 1", "10115", "Berlin", "Schwester", "0301", "0302", "", ""};
const QStringList kBert{"Bert", "", "", "", "zwei\r\nZeilen", "0891", "", "0893", ""};
const QStringList kCarl{"Carl", "Gasse 3", "80331", "M\u00fcnchen", "", "0401", "", "", ""};

TEST_F(Transfer, DragTextIsTheAddressBlockForOneMarkOrTabLinesInListOrder)
{
    add({kAnna, kBert, kCarl});
    // Item 1 is both current and the only mark, which yields the address block: name, street, and
    // postcode with city, each line ending in CR LF.
    list.setSelectedIndex(1);
    list.item(1)->setMarked(false);
    mark({1});
    EXPECT_EQ(EntryTransfer::DragText(list, *source), "Anna\r\nWeg 1\r\n10115 Berlin\r\n");

    // With three marks, each entry becomes one tab-separated line: name, street, postcode with
    // city, the three numbers, then the description with its CR LF turned into "|". Bert's empty
    // postcode and city still leave the single blank between them.
    mark({2, 3});
    EXPECT_EQ(EntryTransfer::DragText(list, *source),
              "Anna\tWeg 1\t10115 Berlin\t0301\t0302\t\tSchwester\r\n"
              "Bert\t\t \t0891\t\t0893\tzwei|Zeilen\r\n"
              "Carl\tGasse 3\t80331 M\u00fcnchen\t0401\t\t\t\r\n");

    // One mark that is not the current item's: still the current item's
    // block; no current item: the marked line.
    for (int i = 1; i <= 3; ++i)
        list.item(i)->setMarked(i == 3);
    EXPECT_EQ(EntryTransfer::DragText(list, *source), "Anna\r\nWeg 1\r\n10115 Berlin\r\n");
    list.setSelectedIndex(0);
    EXPECT_EQ(EntryTransfer::DragText(list, *source), "Carl\tGasse 3\t80331 M\u00fcnchen\t0401\t\t\t\r\n");
    list.item(3)->setMarked(false);
    // No current item and no marks give empty text.
    EXPECT_EQ(EntryTransfer::DragText(list, *source), "");
}

TEST_F(Transfer, DragOffersThreeFormatsAndRendersTextOnlyWhenAsked)
{
    int renders = 0;
    // The second argument renders the text; the counter shows that formats() and data() never call
    // it and that text() calls it once.
    EntryTransfer::DragData data(QStringLiteral("0301"), [&] {
        ++renders;
        return QStringLiteral("Anna\r\n");
    });
    EXPECT_EQ(data.formats(),
              (QStringList{modClipboard::MimeType(), "text/plain", QStringLiteral("application/x-lumafonphb")}));
    // The clipboard format carries the number "0301" as two bytes per character, low byte first.
    // The literal is split so that no "\0" runs into a following digit and becomes a longer octal
    // escape.
    EXPECT_EQ(data.data(modClipboard::MimeType()),
              QByteArray("0\0"
                         "3\0"
                         "0\0"
                         "1\0",
                         8));
    // These are the marker format's bytes, and IsMarker accepts them only at exactly this length;
    // the same bytes with two extra zeros fail.
    EXPECT_EQ(data.data(EntryTransfer::MarkerMimeType()), QByteArray("D\0R\0A\0G\0", 8));
    EXPECT_EQ(renders, 0);
    EXPECT_TRUE(data.hasText());
    EXPECT_EQ(data.text(), "Anna\r\n");
    EXPECT_EQ(renders, 1);
    EXPECT_TRUE(EntryTransfer::IsMarker(QByteArray("D\0R\0A\0G\0", 8)));
    EXPECT_FALSE(EntryTransfer::IsMarker(QByteArray("D\0R\0A\0G\0\0\0", 10)));
}

// What stops a move under way: the user's Cancel in the progress box, or the
// program's end, which stops it as Cancel does.
class TransferStopped : public Transfer, public ::testing::WithParamInterface<bool> { };

TEST_P(TransferStopped, AMoveStoppedDeletesOnlyWhatWasCopied)
{
    // true stops the move through EndRunningWaits; false stops it by pressing Cancel in the
    // scripted progress box.
    const bool byTheEnd = GetParam();
    // Zero-padded names make E000 the first entry added and E100 the hundred-and-first. Numbers
    // 01000 to 01299 keep every entry distinct.
    for (int i = 0; i < 300; ++i)
        source->EintragAdd(QStringLiteral("E%1").arg(i, 3, 10, QLatin1Char('0')), {}, {}, {}, {},
                           QStringLiteral("0%1").arg(1000 + i), {}, {}, {});
    source->DisplayInList(&list, -1);
    // The copy lets messages run every 100 entries; the stop comes at the
    // second chance.
    int pumps = 0;
    // pumpMessages is the hook the copy calls to let messages run, and the stop is set on its
    // second call.
    Phonebook::Env().pumpMessages = [&] {
        if (++pumps != 2)
            return;
        if (byTheEnd)
            mirla::EndRunningWaits();
        else
            prompt.pressCancel = true;
    };
    for (int i = 1; i <= list.count(); ++i)
        list.item(i)->setMarked(true);
    const QList<double> all = EntryTransfer::MarkedKeys(list);
    ASSERT_EQ(all.size(), 300);
    // TransferEntries returns the keys it transferred. Stopped after 100, the move took E000 to
    // E099, left E100 to E299 in the source, and marked both books changed.
    const QList<double> moved =
        EntryTransfer::TransferEntries(nullptr, source, target, all, EntryTransfer::Transfer::Move);
    EXPECT_EQ(moved.size(), 100);
    EXPECT_EQ(target->EintragCount(), 100);
    EXPECT_EQ(source->EintragCount(), 200);
    EXPECT_EQ(names(target).value(0), "E000");
    EXPECT_EQ(names(source).value(0), "E100");
    EXPECT_EQ(target->Changed(), 1);
    EXPECT_EQ(source->Changed(), 1);
    // One progress box opens, with language text 50 and the title "Phonebook Copy", and it closes
    // once even though the move was stopped.
    const auto opens = prompt.texts(ScriptedPrompt::Kind::ProgressOpen);
    ASSERT_EQ(opens.size(), 1);
    EXPECT_EQ(opens[0], modLanguage::GetLangString(50));
    EXPECT_EQ(prompt.calls[0].title, "Phonebook Copy");
    EXPECT_EQ(prompt.texts(ScriptedPrompt::Kind::ProgressClose).size(), 1);
    EXPECT_EQ(prompt.texts(ScriptedPrompt::Kind::Message), QStringList()) << "a move asks nothing";
}

// Runs the stop test once with false (Cancel) and once with true (the program's end).
INSTANTIATE_TEST_SUITE_P(CancelAndTheProgramsEnd, TransferStopped, ::testing::Bool());

TEST_F(Transfer, CopyMoveAndCutPasteAsATable)
{
    struct Case {
        const char* what;
        EntryTransfer::Transfer how;
        std::deque<PromptResult> answers; // duplicate question, then delete question
        QStringList targetNames;
        QStringList sourceNames;
        int questions;
    };
    using T = EntryTransfer::Transfer;
    // The target starts with Bert. A copy adds the duplicate again when no answer is scripted,
    // which the case name counts as No. A move asks only the duplicate question and empties the
    // source. For a cut and paste, Yes keeps a single Bert, and the second answer decides whether
    // the source entries are deleted. Cancel at the duplicate stops before Carl is copied, and
    // Anna, already copied, is then deleted, leaving Bert and Carl in the source.
    const Case cases[] = {
        {"copy keeps the source; duplicate answered No adds it",
         T::Copy,
         {},
         {"Bert", "Anna", "Bert", "Carl"},
         {"Anna", "Bert", "Carl"},
         1},
        {"move", T::Move, {PromptResult::No}, {"Bert", "Anna", "Bert", "Carl"}, {}, 1},
        {"cut and paste, delete answered Yes",
         T::CutPaste,
         {PromptResult::Yes, PromptResult::Yes},
         {"Bert", "Anna", "Carl"},
         {},
         2},
        {"cut and paste, delete answered No",
         T::CutPaste,
         {PromptResult::Yes, PromptResult::No},
         {"Bert", "Anna", "Carl"},
         {"Anna", "Bert", "Carl"},
         2},
        {"Cancel at the duplicate question after a Cut",
         T::CutPaste,
         {PromptResult::Cancel, PromptResult::Yes},
         {"Bert", "Anna"},
         {"Bert", "Carl"},
         2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Both books are emptied and refilled for each case, so every case starts from the same
        // three source entries and a single target Bert.
        source->EintragRemoveAll();
        target->EintragRemoveAll();
        target->XColAdd(kBert);
        add({kAnna, kBert, kCarl});
        // Clearing the recorded calls makes the question counts per case.
        prompt.calls.clear();
        prompt.answers = c.answers;
        // The keys are the list items' tags, in list order.
        EntryTransfer::TransferEntries(nullptr, source, target,
                                       {list.item(1)->tag(), list.item(2)->tag(), list.item(3)->tag()}, c.how);
        EXPECT_EQ(names(target), c.targetNames);
        EXPECT_EQ(names(source), c.sourceNames);
        EXPECT_EQ(prompt.texts(ScriptedPrompt::Kind::Message).size(), c.questions);
    }
    // The delete question names the entry that was copied, in the singular.
    EXPECT_EQ(prompt.texts(ScriptedPrompt::Kind::Message).value(1),
              modLanguage::GetLangString(1186) + "1 " + modLanguage::GetLangString(1185));
}

TEST_F(Transfer, PrefixDigitsAreSetAndRemovedOnTheFirstNumber)
{
    add({{"A", "", "", "", "", "15", "9", "", ""}, {"B", "", "", "", "", "", "", "", ""}});
    const QList<double> both{list.item(1)->tag(), list.item(2)->tag()};
    // The scripted input "0" is the digits to put in front.
    prompt.inputs = {QStringLiteral("0")};
    // true adds the prefix: A's first number 15 becomes 015, its second number stays 9, and B's
    // empty number stays empty, so the closing message counts 1 changed.
    EXPECT_TRUE(EntryTransfer::PrefixEntries(nullptr, *source, both, true));
    EXPECT_EQ(source->clsEintragByName("A")->Number(), "015");
    EXPECT_EQ(source->clsEintragByName("A")->Number2(), "9");
    EXPECT_EQ(source->clsEintragByName("B")->Number(), "");
    ASSERT_EQ(prompt.calls.size(), 2);
    EXPECT_EQ(prompt.calls[0].text, modLanguage::GetLangString(3905));
    EXPECT_EQ(prompt.calls[0].title, modLanguage::GetLangString(3791));
    EXPECT_EQ(prompt.calls[1].text, "1 " + modLanguage::GetLangString(3911));

    source->EintragRemoveAll();
    add({{"A", "", "", "", "", "012", "", "", ""}, {"B", "", "", "", "", "12", "", "", ""}});
    prompt.calls.clear();
    // false removes the prefix: "012" loses its leading "0", while "12", which has none, is left.
    // The other two inputs, nullopt for Cancel and an empty string, answer the next two calls.
    prompt.inputs = {QStringLiteral("0"), std::nullopt, QStringLiteral("")};
    const QList<double> again{list.item(1)->tag(), list.item(2)->tag()};
    EXPECT_TRUE(EntryTransfer::PrefixEntries(nullptr, *source, again, false));
    EXPECT_EQ(source->clsEintragByName("A")->Number(), "12");
    EXPECT_EQ(source->clsEintragByName("B")->Number(), "12");
    EXPECT_EQ(prompt.calls.value(1).text, "1 " + modLanguage::GetLangString(3911));
    // Cancel and an empty answer end it without a message.
    EXPECT_FALSE(EntryTransfer::PrefixEntries(nullptr, *source, again, false));
    EXPECT_FALSE(EntryTransfer::PrefixEntries(nullptr, *source, again, true));
    // Only the count message from the removal run was shown.
    EXPECT_EQ(prompt.texts(ScriptedPrompt::Kind::Message).size(), 1);
}

// Books whose files take no record past their first: a paste's overwrite of
// a duplicate the book refuses is told as a refused add is (the file named
// once), and "Add prefix" says how many changed, which did not, and the file.
TEST_F(Transfer, OverwritesAndPrefixesTheBookRefusesAreTold)
{
    mirla::writenotice::Reset();
    const QStringList kDora{"Dora", "", "", "", "", "0201", "", "", ""};
    // The duplicate is the target's second record, Carl the source's third.
    target->XColAdd(kDora);
    target->XColAdd({"Bert", "", "", "", "alt", "0891", "", "", ""});
    add({kAnna, kBert, kCarl});
    const QString targetTable = data(QStringLiteral("Target.dbf"));
    const QString sourceTable = data(QStringLiteral("Source.dbf"));
    // In a dBASE header, bytes 8 and 9 hold the header length and bytes 10 and 11 the record
    // length, both little-endian, so their sum is where the first record ends.
    const QByteArray head = pbtest::readAll(targetTable).left(12);
    ASSERT_EQ(head.size(), 12);
    // The two files must share those bytes for one size limit to fit both.
    ASSERT_EQ(pbtest::readAll(sourceTable).left(12).mid(8), head.mid(8)) << "both books share one record layout";
    const auto firstRecordEnd =
        static_cast<rlim_t>((quint8(head[8]) | quint8(head[9]) << 8) + (quint8(head[10]) | quint8(head[11]) << 8));
    const QList<double> bert{list.item(2)->tag()};
    const QList<double> annaAndCarl{list.item(1)->tag(), list.item(3)->tag()};
    const QString crlf = QStringLiteral("\r\n");

    QStringList told, windows;
    QList<double> written;
    // The body runs with files capped at the end of the first record. That refuses the overwrite
    // of Bert, the target's second record, and Carl's prefix in the source's third record, while
    // Anna's prefix in the first record goes through.
    const auto ran = mirla::testing::runWithFileSizeLimit(firstRecordEnd, [&] {
        // Yes answers the duplicate question, so Bert is meant to be overwritten.
        prompt.answers = {PromptResult::Yes};
        written = EntryTransfer::TransferEntries(nullptr, source, target, bert, EntryTransfer::Transfer::Copy);
        prompt.inputs = {QStringLiteral("0")};
        EntryTransfer::PrefixEntries(nullptr, *source, annaAndCarl, true);
        told = prompt.texts(ScriptedPrompt::Kind::Message);
        windows = prompt.texts(ScriptedPrompt::Kind::MessageWindow);
        // The refused overwrite is named with its book in a box of its own.
        const bool asExpected = written.isEmpty() &&
            told ==
                QStringList{modLanguage::GetLangString(1193),
                            "1 " + modLanguage::GetLangString(1425) + crlf + "Bert" + crlf + crlf + target->Name() +
                                crlf + mirla::writenotice::Text(targetTable),
                            "1 " + modLanguage::GetLangString(3911) + crlf + "1 " + modLanguage::GetLangString(3912) +
                                crlf + "Carl" + crlf + crlf + mirla::writenotice::Text(sourceTable)} &&
            windows.isEmpty();
        // What the child saw, for the parent's message on a failure.
        if (!asExpected)
            std::fprintf(stderr, "told: %s\nwindows: %s\n", qPrintable(told.join(" | ")),
                         qPrintable(windows.join(" | ")));
        return asExpected;
    });
    // The body must have run to the end and returned true.
    EXPECT_EQ(ran, std::optional<bool>(true));
    // The books hold what they held, but for the one change they took.
    const auto targetRows = pbtest::readDbf(targetTable);
    ASSERT_EQ(targetRows.records.size(), 2);
    EXPECT_EQ(targetRows.field(1, "NAME"), QStringLiteral("Bert"));
    // The target's second record still holds the old description "alt".
    EXPECT_EQ(targetRows.field(1, "DESC"), QStringLiteral("alt"));
    const auto sourceRows = pbtest::readDbf(sourceTable);
    ASSERT_EQ(sourceRows.records.size(), 3);
    // Anna's number took the prefix on disk, and Carl's record was left as it was.
    EXPECT_EQ(sourceRows.field(0, "NUMMER1"), QStringLiteral("00301"));
    EXPECT_EQ(sourceRows.field(2, "NUMMER1"), QStringLiteral("0401"));
    // Each refusal is logged with the operation and the book's file name.
    EXPECT_TRUE(debugLog().contains(QStringLiteral("clsPhonebook CopyToBook:Target.dbf failed: ")));
    EXPECT_TRUE(debugLog().contains(QStringLiteral("clsPhonebook Präfix:Source.dbf failed: ")));
}

TEST_F(Transfer, DialTakesTheCurrentItemAndTranslateTheMarkedNumbers)
{
    MemoryEntryList empty;
    // An empty list has no current item, which gives information message 3904 and no dialling.
    EntryTransfer::DialCurrent(nullptr, empty, source.get());
    EXPECT_EQ(prompt.texts(ScriptedPrompt::Kind::Message), QStringList{modLanguage::GetLangString(3904)});
    EXPECT_EQ(prompt.calls[0].icon, mirla::PromptIcon::Information);

    add({kAnna, kBert, kCarl});
    list.setSelectedIndex(2);
    mark({1, 3});
    // Item 2 is current, so Bert's first number is dialled, and the marks on items 1 and 3 play no
    // part.
    EntryTransfer::DialCurrent(nullptr, list, source.get());
    EXPECT_EQ(calls.dialled, QStringList{"0891"});

    // With the fake phonebook service at version 3, TranslateMarked queues the first number of
    // each marked entry, in list order.
    books.version = 3;
    EntryTransfer::TranslateMarked(list);
    EXPECT_EQ(books.queued, (QStringList{"0301", "0401"}));
}

} // namespace
