// Call-by-call carriers on a real "MACRO" book: dialling through the chosen
// carrier, splitting a carrier prefix off, the last-used list, the stored
// lastUsed, the popup's rows, layout and keys, and number templates.
#include "vorwahlen.h"

#include "common/bookviews.h"
#include "common/inifile.h"
#include "common/numbers.h"
#include "support.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

namespace {

using mirla::mainwindow::ShowProviderSelect;

// A label with caption "---" and tag "0" counts as having no carrier chosen, and both values are
// the starting state here.
class Label : public modVorwahlen::ProviderLabel {
public:
    QString text = QStringLiteral("---"), tagText = QStringLiteral("0");
    QString caption() const override { return text; }
    void setCaption(const QString& t) override { text = t; }
    QString tag() const override { return tagText; }
    void setTag(const QString& t) override { tagText = t; }
};

// Carrier rows are numbered from 1 but kept from index 0. The list grows on demand and never
// shrinks, so "live" is what shows how many rows are visible. "layouts" counts the resizes.
class Popup : public modVorwahlen::ProviderPopup {
public:
    QStringList fixed = QStringList(5, QString());
    QStringList rows, tags; // carrier rows 1.. at 0..
    int live = 0, layouts = 0;
    void setFixedRow(int i, const QString& t) override { fixed[i] = t; }
    void setCarrierRow(int i, const QString& t, const QString& tag) override
    {
        // The lists are padded so that index i - 1 exists before it is written.
        while (rows.size() < i) {
            rows << QString();
            tags << QString();
        }
        rows[i - 1] = t;
        tags[i - 1] = tag;
    }
    void hideCarrierRowsFrom(int i) override { live = i - 1; }
    void resizeWindow() override { ++layouts; }
};

class Carriers : public pbtest::PhonebookFixture {
protected:
    void SetUp() override
    {
        PhonebookFixture::SetUp();
        // The carriers come from a book opened as the list type named "MACRO". Carrier handling is
        // switched on, the last-used list is emptied and the selector is shown, so each test
        // starts from the same state.
        macro = openBook(QStringLiteral("Macros.dbf"), PDB_TYPE_PHB_LIST, 0, QStringLiteral("MACRO"));
        modVorwahlen::SetLabel(&label);
        modVorwahlen::SetPopup(&popup);
        modVorwahlen::ProviderActive() = 1;
        modVorwahlen::LastProviders() = {};
        ShowProviderSelect = 1;
    }
    void TearDown() override
    {
        modVorwahlen::SetLabel(nullptr);
        modVorwahlen::SetPopup(nullptr);
        modVorwahlen::ProviderActive() = 0;
        ShowProviderSelect = 0;
        // The book is released before the base fixture tears down the books it belongs to.
        macro.reset();
        PhonebookFixture::TearDown();
    }
    void add(const char* name, const char* prefix)
    {
        // The prefix goes into the entry's number field, the sixth argument, and the test requires
        // -1 from every add.
        ASSERT_EQ(macro->EintragAdd(QString::fromUtf8(name), {}, {}, {}, {}, QString::fromUtf8(prefix), {}, {}, {}),
                  -1);
    }
    // The carrier texts in the book's own order.
    QStringList walk()
    {
        QStringList out;
        for (auto e = macro->clsEintragGetFirst(); e; e = macro->clsEintragGetNext())
            out << e->Number() + QStringLiteral("  ") + e->Name();
        return out;
    }

    std::shared_ptr<clsPhonebook> macro;
    Label label;
    Popup popup;
};

// Each case selects Teleglobe first. A number with an area code gets its prefix put in front. A
// number that already begins with a book prefix is dialled unchanged, and the label switches to
// that carrier. A local "1234" gets nothing. With the selector hidden (0), nothing is added.
TEST_F(Carriers, DiallingThroughTheChosenCarrier)
{
    add("Teleglobe", "01010");
    add("Telekom", "01033");
    struct Case {
        std::int16_t shown;
        const char* number;
        const char* dialled;
        const char* labelAfter;
    };
    const Case cases[] = {
        {1, "0301234", "010100301234", "01010  Teleglobe"},
        // Already through a carrier: dialled as it is, the label follows.
        {1, "010330301234", "010330301234", "01033  Telekom"},
        {1, "1234", "1234", "01010  Teleglobe"},
        {0, "0301234", "0301234", "01010  Teleglobe"},
    };
    for (const Case& c : cases) {
        // The carrier is selected again on each pass because the second case moves the label to
        // Telekom.
        modVorwahlen::SelectProvider(QStringLiteral("01010  Teleglobe"));
        ASSERT_EQ(label.text, QStringLiteral("01010  Teleglobe"));
        ShowProviderSelect = c.shown;
        EXPECT_EQ(modVorwahlen::ApplyProvider(QString::fromUtf8(c.number)), QString::fromUtf8(c.dialled)) << c.number;
        EXPECT_EQ(label.text, QString::fromUtf8(c.labelAfter)) << c.number;
    }
    // No carrier chosen: nothing is put in front.
    modVorwahlen::SelectProvider(QStringLiteral("---"));
    ShowProviderSelect = 1;
    EXPECT_EQ(label.tagText, QStringLiteral("0"));
    EXPECT_EQ(modVorwahlen::ApplyProvider(QStringLiteral("0301234")), QStringLiteral("0301234"));
}

// The label still shows the odd carrier, but its prefix "01x0" is not numeric, so nothing is put
// in front of the number.
TEST_F(Carriers, AChosenCarrierWithoutANumericPrefixAddsNothing)
{
    add("Odd", "01x0");
    modVorwahlen::SelectProvider(QStringLiteral("01x0  Odd"));
    ASSERT_EQ(label.text, QStringLiteral("01x0  Odd"));
    EXPECT_EQ(modVorwahlen::ApplyProvider(QStringLiteral("0301234")), QStringLiteral("0301234"));
}

// StripProvider returns what follows a matching prefix and writes that carrier's row text to the
// output. When nothing matches, the output is cleared to empty: "0103" is shorter than any prefix.
// A number that is only a prefix leaves an empty rest.
TEST_F(Carriers, StrippingAPrefix)
{
    add("Teleglobe", "01010");
    add("Telekom", "01033");
    struct Case {
        const char* number;
        const char* rest;
        const char* carrier;
    };
    const Case cases[] = {{"010100301234", "0301234", "01010  Teleglobe"},
                          {"0301234", "0301234", ""},
                          {"01033", "", "01033  Telekom"},
                          {"0103", "0103", ""}};
    for (const Case& c : cases) {
        QString carrier = QStringLiteral("old");
        EXPECT_EQ(modVorwahlen::StripProvider(QString::fromUtf8(c.number), carrier), QString::fromUtf8(c.rest))
            << c.number;
        EXPECT_EQ(carrier, QString::fromUtf8(c.carrier)) << c.number;
    }
    // Carrier handling off: the number and the output stay as they are.
    modVorwahlen::ProviderActive() = 0;
    QString carrier = QStringLiteral("old");
    EXPECT_EQ(modVorwahlen::StripProvider(QStringLiteral("010100301234"), carrier), QStringLiteral("010100301234"));
    EXPECT_EQ(carrier, QStringLiteral("old"));
}

// Both prefixes match "0101001234", and the first one in the book's walk wins. Insertion order
// does not fix that walk, so the expectation is taken from walk(): "010100" leaves "1234" and
// "01010" leaves "01234".
TEST_F(Carriers, PrefixesThatBeginAlikeGoByTheBooksOrderAndAnEmptyPrefixMatchesAll)
{
    add("Long", "010100");
    add("Short", "01010");
    const QString first = walk().value(0);
    QString carrier;
    const QString rest = modVorwahlen::StripProvider(QStringLiteral("0101001234"), carrier);
    EXPECT_EQ(carrier, first);
    EXPECT_EQ(rest, first.startsWith(QLatin1String("010100 ")) ? QStringLiteral("1234") : QStringLiteral("01234"));

    macro->EintragRemoveAll();
    // An empty prefix matches every number and leaves it whole. The carrier text is then the two
    // blanks followed by the name.
    add("Everyone", "");
    EXPECT_EQ(modVorwahlen::StripProvider(QStringLiteral("0301234"), carrier), QStringLiteral("0301234"));
    EXPECT_EQ(carrier, QStringLiteral("  Everyone"));
}

// The call log's records are split on the call engine with the carrier list
// the books published: the same rest and carrier text as the selector's own
// split of the book, and again after the book is edited.
TEST_F(Carriers, TheCallsSplitWithThePublishedListAsTheSelectorDoes)
{
    add("Long", "010100");
    add("Teleglobe", "01010");
    add("Telekom", "01033");
    // Handling is switched off first, so the published list comes from ProviderLoad itself. The
    // events are processed so that what the books publish has arrived before the split is
    // compared.
    modVorwahlen::ProviderActive() = 0;
    ASSERT_TRUE(modVorwahlen::ProviderLoad());
    EXPECT_TRUE(mirla::bookviews::CarriersActive());
    QCoreApplication::processEvents();

    struct Case {
        const char* number;
        const char* rest;
        const char* carrier;
    };
    // Each number is split twice, by the selector and by the published list. The rest and the
    // carrier text must agree with the case and with each other.
    const auto check = [](const Case& c, const char* when) {
        QString live = QStringLiteral("old"), published = QStringLiteral("old");
        const QString n = QString::fromUtf8(c.number);
        const QString liveRest = modVorwahlen::StripProvider(n, live);
        EXPECT_EQ(liveRest.toStdString(), c.rest) << when << ": " << c.number;
        EXPECT_EQ(live.toStdString(), c.carrier) << when << ": " << c.number;
        EXPECT_EQ(mirla::bookviews::StripCarrier(n, published).toStdString(), liveRest.toStdString())
            << when << ": " << c.number;
        EXPECT_EQ(published.toStdString(), live.toStdString()) << when << ": " << c.number;
    };
    const Case loaded[] = {
        {"0101000301234", "0301234", "010100  Long"}, // the first in the book's order
        {"01010301234", "301234", "01010  Teleglobe"},
        {"010330301234", "0301234", "01033  Telekom"},
        {"01033", "", "01033  Telekom"},
        {"0103", "0103", ""},
        {"0301234", "0301234", ""},
        {"", "", ""},
    };
    for (const Case& c : loaded)
        check(c, "loaded");

    // After removing "Long" and adding "Sparfon", events are processed again so the published list
    // follows the edit. Now "0101000301234" matches Teleglobe's "01010" and leaves "00301234".
    ASSERT_EQ(macro->EintragRemoveByName(QStringLiteral("Long")), 0);
    add("Sparfon", "01019");
    QCoreApplication::processEvents();
    const Case edited[] = {
        {"0101000301234", "00301234", "01010  Teleglobe"},
        {"010190301234", "0301234", "01019  Sparfon"},
        {"010330301234", "0301234", "01033  Telekom"},
    };
    for (const Case& c : edited)
        check(c, "edited");

    // Carriers given up at the end: numbers stay as they are.
    modVorwahlen::ProviderSave();
    EXPECT_FALSE(mirla::bookviews::CarriersActive());
    QString carrier = QStringLiteral("old");
    EXPECT_EQ(mirla::bookviews::StripCarrier(QStringLiteral("010190301234"), carrier), QStringLiteral("010190301234"));
    EXPECT_EQ(carrier, QStringLiteral("old"));
}

// The last-used list has five slots, and here only the first four fill. A carrier already present
// is not added again, and texts beginning with "---" are ignored. A fifth distinct carrier drops
// the oldest one (A) and keeps the order of the rest.
TEST_F(Carriers, LastUsedListKeepsItsOrderAndDropsTheOldest)
{
    auto& lastUsed = modVorwahlen::LastProviders();
    for (const char* t : {"A", "B", "C", "D"})
        modVorwahlen::ProviderUsed(QString::fromUtf8(t));
    EXPECT_EQ(QStringList(lastUsed.begin(), lastUsed.end()), QStringList({"A", "B", "C", "D", ""}));
    for (const char* t : {"B", "---", "--- x"})
        modVorwahlen::ProviderUsed(QString::fromUtf8(t));
    EXPECT_EQ(QStringList(lastUsed.begin(), lastUsed.end()), QStringList({"A", "B", "C", "D", ""}));
    modVorwahlen::ProviderUsed(QStringLiteral("E"));
    EXPECT_EQ(QStringList(lastUsed.begin(), lastUsed.end()), QStringList({"B", "C", "D", "E", ""}));
}

TEST_F(Carriers, AnOutdatedCarrierTextSelectsNone)
{
    add("Teleglobe", "01010");
    // Only an exact match of the row text selects a carrier. Trailing text, a different case,
    // empty text and blanks all reset the label to "---" and "0".
    for (const char* text : {"01010  Teleglobe old", "01010  teleglobe", "", "   "}) {
        label.text = QStringLiteral("x");
        label.tagText = QStringLiteral("9");
        modVorwahlen::SelectProvider(QString::fromUtf8(text));
        EXPECT_EQ(label.text, QStringLiteral("---")) << text;
        EXPECT_EQ(label.tagText, QStringLiteral("0")) << text;
    }
    modVorwahlen::SelectProvider(QStringLiteral("01010  Teleglobe"));
    // The tag holds the entry's book key written with 17 significant digits.
    EXPECT_EQ(label.tagText, QString::number(macro->clsEintragGetFirst()->Key, 'g', 17));
}

TEST_F(Carriers, SlotsAreReadAndWrittenBackWithTheFifthCarried)
{
    const QString ini = Settings().SettingsFile;
    // All five "Last" slots are written to the settings file before the load reads them.
    for (int i = 1; i <= 5; ++i)
        mirla::ini::writeString(ini, QStringLiteral("Provider"), QStringLiteral("Last%1").arg(i),
                                QStringLiteral("P%1").arg(i));
    modVorwahlen::ProviderActive() = 0;
    ASSERT_TRUE(modVorwahlen::ProviderLoad());
    EXPECT_EQ(modVorwahlen::ProviderActive(), 1);
    // The popup's first fixed row is "---", then Last4 down to Last1, newest first. Last5 is not
    // shown.
    EXPECT_EQ(popup.fixed, QStringList({"---", "P4", "P3", "P2", "P1"}));
    modVorwahlen::ProviderUsed(QStringLiteral("New"));
    modVorwahlen::ProviderSave();
    EXPECT_EQ(modVorwahlen::ProviderActive(), 0);
    QStringList stored;
    for (int i = 1; i <= 5; ++i)
        stored << mirla::ini::readString(ini, QStringLiteral("Provider"), QStringLiteral("Last%1").arg(i));
    // Using "New" drops P1 and shifts the rest down into Last1 to Last4. P5 is carried to Last5
    // unchanged.
    EXPECT_EQ(stored, QStringList({"P2", "P3", "P4", "New", "P5"}));
}

// The rows follow the book's walk, and each tag is a positive key. Refilling hides the rows the
// book no longer has. An empty book still leaves one row, blank and without a key. Each fill
// resizes the window once, so three fills give 3.
TEST_F(Carriers, TheFillMakesRowsOnDemandAndHidesThoseBeyondTheBook)
{
    add("A", "01010");
    add("B", "01033");
    add("C", "01070");
    modVorwahlen::FillProviderList();
    EXPECT_EQ(popup.rows, walk());
    EXPECT_EQ(popup.live, 3);
    for (const QString& tag : popup.tags)
        EXPECT_GT(tag.toDouble(), 0);
    macro->EintragRemoveAll();
    add("A", "01010");
    modVorwahlen::FillProviderList();
    EXPECT_EQ(popup.live, 1);
    // An empty book leaves one empty row without a key.
    macro->EintragRemoveAll();
    modVorwahlen::FillProviderList();
    EXPECT_EQ(popup.live, 1);
    EXPECT_EQ(popup.rows.value(0), QString());
    EXPECT_EQ(popup.tags.value(0), QString());
    EXPECT_EQ(popup.layouts, 3);
}

TEST_F(Carriers, NumberTemplates)
{
    // The number routines here load their library from the build's binary folder.
    Twixapi2::SetLibraryFolder(QStringLiteral(MIRLA_BIN_DIR));
    struct Case {
        const char* country;
        const char* area;
        const char* number;
        const char* templ;
        const char* result;
        bool outputsSet;
    };
    // A number with the area code is split into area and number. Without it, the number takes the
    // stored area and country. A number that is too short ("12"), or a missing country or area
    // code, returns the number unchanged and leaves both outputs untouched.
    const Case cases[] = {
        {"49", "030", "0301234567", "0<AREA> <NUMBER>", "030 1234567", true},
        {"49", "030", "1234567", "+<COUNTRY> <AREA> <NUMBER>", "+49 30 1234567", true},
        {"49", "030", "12", "0<AREA> <NUMBER>", "12", false},
        {"", "030", "0301234567", "0<AREA> <NUMBER>", "0301234567", false},
        {"49", "", "0301234567", "0<AREA> <NUMBER>", "0301234567", false},
    };
    for (const Case& c : cases) {
        Settings().LandesCode = QString::fromUtf8(c.country);
        Settings().Vorwahl = QString::fromUtf8(c.area);
        QString a = QStringLiteral("a"), b = QStringLiteral("b");
        EXPECT_EQ(modVorwahlen::FormatNumber(QString::fromUtf8(c.number), QString::fromUtf8(c.templ), a, b),
                  QString::fromUtf8(c.result))
            << c.number;
        EXPECT_EQ(a == QLatin1String("a"), !c.outputsSet) << c.number;
    }
    QString x, y, z, w;
    // These calls run with the last case's settings still in place (area code empty). The number
    // comes back unchanged and all four outputs stay empty.
    EXPECT_EQ(modVorwahlen::FormatIntl(QStringLiteral("0301234"), QStringLiteral("-")), QStringLiteral("0301234"));
    EXPECT_EQ(modVorwahlen::SplitCanonic(QStringLiteral("0301234"), x, y, z, w), QStringLiteral("0301234"));
    EXPECT_TRUE(x.isEmpty() && y.isEmpty() && z.isEmpty() && w.isEmpty());
}

// Rows start at top 1140 and are 195 apart, so row n has top 1140 + (n - 1) * 195: the 32nd is at
// 7185. A row whose top passes the limit is still placed in the column but closes it, and the next
// row starts a new column 2575 to the right at top 60. The height is 195 plus the lowest top plus
// 180, and the third argument adds to the width.
TEST(CarrierPopup, RowsWrapIntoColumnsPastFourFifthsOfTheScreen)
{
    // 800 x 600 pixels: the limit is 0.8 * 9000 twips = 7200.
    const int screen = 600 * 15;
    auto one = modVorwahlen::LayoutProviderRows(1, screen, 0);
    EXPECT_EQ(one.rows, QVector<QPoint>({QPoint(60, 1140)}));
    EXPECT_EQ(one.size, QSize(2475 + 120, 195 + 1140 + 180));
    EXPECT_TRUE(one.separators.isEmpty());

    // Rows 1..32 fit (the 32nd at top 7185); the 33rd (7380) closes column 0.
    auto fit = modVorwahlen::LayoutProviderRows(32, screen, 30);
    EXPECT_TRUE(fit.separators.isEmpty());
    EXPECT_EQ(fit.size, QSize(30 + 2595, 195 + 7185 + 180));
    auto wrap = modVorwahlen::LayoutProviderRows(40, screen, 30);
    EXPECT_EQ(wrap.rows[32], QPoint(60, 7380));
    EXPECT_EQ(wrap.rows[33], QPoint(60 + 2575, 60));
    EXPECT_EQ(wrap.rows[39], QPoint(60 + 2575, 60 + 6 * 195));
    EXPECT_EQ(wrap.separators, QVector<int>({60 + 2525}));
    EXPECT_EQ(wrap.size, QSize(30 + 2595 + 2575, 195 + 7380 + 180));
    EXPECT_EQ(wrap.separatorBottom, wrap.size.height() - 60);
}

// Return and Down move one row forward, and Up one row back, within 1 to last. Page keys move five
// rows and stop at the ends: 7 goes to 2, and 2 goes to 1. Home and End jump to 1 and to last. Any
// other key leaves the cursor where it is.
TEST(CarrierPopup, KeysMoveTheCursorWithinTheRows)
{
    struct Case {
        int cursor, key, last, expected;
    };
    const Case cases[] = {
        {0, Qt::Key_Return, 8, 1}, {1, Qt::Key_Up, 8, 1},     {8, Qt::Key_Down, 8, 8},  {3, Qt::Key_PageDown, 8, 8},
        {7, Qt::Key_PageUp, 8, 2}, {2, Qt::Key_PageUp, 8, 1}, {4, Qt::Key_End, 12, 12}, {9, Qt::Key_Home, 12, 1},
        {5, Qt::Key_Down, 12, 6},  {6, Qt::Key_A, 12, 6},
    };
    for (const Case& c : cases)
        EXPECT_EQ(modVorwahlen::CursorAfterKey(c.cursor, c.key, c.last), c.expected) << c.cursor << " " << c.key;
}

// The popup opens at the click when it fits. When it would pass the bottom, it moves up to end at
// the screen's bottom: 600 - 120 = 480. When it would pass the right edge, it opens to the left of
// the point: 700 - 180 = 520.
TEST(CarrierPopup, PlacementStaysOnTheScreen)
{
    const QRect screen(0, 0, 800, 600);
    const QSize popup(180, 120);
    struct Case {
        QPoint click, expected;
    };
    const Case cases[] = {
        {{100, 100}, {100, 100}}, {{100, 550}, {100, 480}}, // moved up to fit
        {{700, 100}, {520, 100}},                           // to the left of the point
        {{790, 590}, {610, 480}}, {{150, 100}, {150, 100}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(modVorwahlen::PlaceProviderPopup(c.click, popup, screen), c.expected) << c.click.x();
    // Too wide for either side: the screen's left edge.
    EXPECT_EQ(modVorwahlen::PlaceProviderPopup({100, 10}, QSize(750, 50), screen), QPoint(0, 10));
    // A second screen to the right keeps its own edges.
    EXPECT_EQ(modVorwahlen::PlaceProviderPopup({1590, 10}, popup, QRect(800, 0, 800, 600)), QPoint(1410, 10));
}

} // namespace

int main(int argc, char** argv)
{
    // A QCoreApplication is needed because the carrier tests process events to receive the
    // published carrier list.
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
