/*
 * Tests how modPrint::PrintListView lays out a call list on a PrintSurface. RecordingSurface plays
 * the device with fixed metrics and records each drawn text with its page and position. The tests
 * find items and compare their coordinates with values worked out from the printable area, the
 * font size and the line spacing. They also cover page breaks, printing only selected rows,
 * refusals when no font or size fits, and the message shown when the device does not take the job.
 */
#include "support.h"

#include "printlist.h"

namespace mirla::calllog::test {
namespace {

// A surface that records what is drawn: every character is `size` units wide
// and a line 2 × size units high.
class RecordingSurface final : public PrintSurface {
public:
    struct Item {
        int page, x, y;
        QString text;
    };
    // Left 100, top 200, width 2000 and height 3000, from which the tests derive their expected
    // positions.
    Area area{100, 200, 2000, 3000};
    QStringList families{QStringLiteral("Courier"), QStringLiteral("Times New Roman"), QStringLiteral("Arial")};
    // Multiplies every width the surface reports.
    int charWidthFactor = 1;
    int size = 0;
    QString family;
    bool begun = false, ended = false;
    bool begins = true, ends = true; // whether the device takes the job
    QString file, printer = QStringLiteral("Drucker");
    int page = 1;
    QList<Item> items;

    Area printableArea() const override { return area; }
    QStringList fontFamilies() const override { return families; }
    void setFont(const QString& f, int s) override
    {
        family = f;
        size = s;
    }
    int textWidth(const QString& t) const override { return static_cast<int>(t.size()) * size * charWidthFactor; }
    int textHeight(const QString&) const override { return 2 * size; }
    int averageCharWidth() const override { return size * charWidthFactor; }
    // begun records whether the job started, and begins decides the answer.
    bool beginJob() override { return begun = begins; }
    void newPage() override { ++page; }
    void drawText(int x, int y, const QString& t) override { items.append({page, x, y, t}); }
    // ended is set on every call, even when the job then reports failure through ends.
    bool endJob() override { return (ended = true) && ends; }
    QString outputFile() const override { return file; }
    QString printerName() const override { return printer; }

    // Returns the items drawn on page p, in drawing order.
    QList<Item> on(int p) const
    {
        QList<Item> out;
        for (const Item& i : items)
            if (i.page == p)
                out << i;
        return out;
    }
    // Returns the first item with text t, on page p or on any page when p is 0. The pointer refers
    // into items and is only valid until more is drawn.
    const Item* find(const QString& t, int p = 0) const
    {
        for (const Item& i : items)
            if (i.text == t && (p == 0 || i.page == p))
                return &i;
        return nullptr;
    }
};

// Seven columns, each 900 wide. insertTop places each new row above the earlier ones, so row 0
// ends up last, as the oldest. Even rows are outgoing with 0.35 and odd rows incoming with 1.20.
MemoryCallList callList(int rows)
{
    MemoryCallList list;
    for (const char* t : {"Datum", "MSN", "Provider", "Partner Rufnummer", "Dauer", "Betrag", "Status"})
        list.addColumn({QString::fromLatin1(t), 900});
    for (int i = 0; i < rows; ++i) {
        CallListRow r;
        r.text = QStringLiteral("row %1").arg(i);
        r.tag = i + 1;
        r.subItems = {QStringLiteral("M1"),
                      QString(),
                      QStringLiteral("0891234567890123456789012345678901234"),
                      QStringLiteral("00:01:00"),
                      QStringLiteral("1,20 €"),
                      QStringLiteral("Verbindung")};
        r.iconKey = i % 2 ? QStringLiteral("NSIN") : QStringLiteral("SOUT");
        r.amount = i % 2 ? 1.20 : 0.35;
        list.insertTop(r);
    }
    return list;
}

class CallLogPrintLayout : public CallLogTest { };

TEST_F(CallLogPrintLayout, RowsRunOldestFirstWithArrowsClippingAndTotals)
{
    RecordingSurface s;
    MemoryCallList list = callList(2);
    PrintHeaderTexts header{QStringLiteral("01.12.2026"), QStringLiteral("02.12.2026"), QStringLiteral("25:00:00")};
    modPrint::PrintListView(list, s, false, header);
    ASSERT_TRUE(s.begun);
    EXPECT_TRUE(s.ended);
    EXPECT_EQ(s.family, QStringLiteral("Times New Roman"));
    EXPECT_EQ(s.size, 9);
    // Header lines are 18 apart (2 × 9) and rows are 20 apart. The top is the printable top plus
    // 150, and the left is the printable left plus 100.
    const int top = 200 + 150, left = 100 + 100, line = 20; // 1.1 × 18, rounded
    const int stop = 8 * 9;

    // Header: TABs go to the stops, counted from the printable left.
    const auto* title = s.find(QStringLiteral("Einzelgebührennachweis für Mirla"));
    ASSERT_TRUE(title);
    // One TAB stop is 8 average characters, 8 × 9 = 72, so the title is at 100 + 72.
    EXPECT_EQ(title->x, 100 + stop);
    EXPECT_EQ(title->y, top);
    EXPECT_EQ(s.find(QStringLiteral("Datum von:   01.12.2026"))->y, top + 2 * 18);
    const auto* pageNo = s.find(QStringLiteral("Seite: 1"));
    ASSERT_TRUE(pageNo);
    EXPECT_EQ(pageNo->x, 100 + 2 * stop);
    EXPECT_EQ(pageNo->y, top + 6 * 18);

    // Column titles at line 8, never cut.
    const int w1 = 5 * 9, w2 = 22 * 9, w3 = 15 * 9, w4 = 16 * 9, w5 = 31 * 9;
    EXPECT_EQ(s.find(QStringLiteral("<->"))->y, top + 8 * line);
    EXPECT_EQ(s.find(QStringLiteral("<->"))->x, left);
    EXPECT_EQ(s.find(QStringLiteral("Partner Rufnummer"))->x, left + w1 + w2 + w3 + w4);

    // Rows from the last list item (the oldest) on.
    const auto* first = s.find(QStringLiteral("row 0"));
    ASSERT_TRUE(first);
    EXPECT_EQ(first->y, top + 10 * line);
    EXPECT_EQ(first->x, left + w1);
    EXPECT_EQ(s.find(QStringLiteral("row 1"))->y, top + 11 * line);
    QList<RecordingSurface::Item> arrows;
    for (const auto& i : s.items)
        if (i.text == QLatin1String("->") || i.text == QLatin1String("<-"))
            arrows << i;
    ASSERT_EQ(arrows.size(), 2);
    EXPECT_EQ(arrows[0].text, QStringLiteral("->")); // "SOUT"
    EXPECT_EQ(arrows[1].text, QStringLiteral("<-")); // "NSIN"
    // The partner number is cut from the end until it fits its column.
    const QString cut = QStringLiteral("0891234567890123456789012345678901234").left(31);
    EXPECT_TRUE(s.find(cut));

    // Totals below the last row.
    const int totalY = top + 12 * line;
    const int x6 = left + w1 + w2 + w3 + w4 + w5, x5 = left + w1 + w2 + w3 + w4;
    const auto* rule = s.find(QString(20, QLatin1Char('_')));
    ASSERT_TRUE(rule);
    EXPECT_EQ(rule->y, totalY);
    EXPECT_EQ(rule->x, x6);
    EXPECT_EQ(s.find(QStringLiteral("       Gesamt:"))->x, x5);
    EXPECT_EQ(s.find(QStringLiteral("       Gesamt:"))->y, totalY + line);
    EXPECT_EQ(s.find(QStringLiteral("25:00:00"))->x, x6);
    // The total is 0.35 + 1.20 = 1.55, written with a non-breaking space before the euro sign.
    EXPECT_TRUE(s.find(QStringLiteral("1,55\u00a0€")));
}

TEST_F(CallLogPrintLayout, AFullPageStartsTheNextWithTheWholeHeader)
{
    RecordingSurface s;
    MemoryCallList list = callList(200);
    PrintHeaderTexts header{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")};
    modPrint::PrintListView(list, s, false, header);
    // room = 3000 - 350 - 18 × 20 = 2290 → 115 rows per page.
    EXPECT_EQ(s.page, 2);
    // Rows 0–114 fill page 1.
    EXPECT_EQ(s.find(QStringLiteral("row 114"))->page, 1);
    const auto* next = s.find(QStringLiteral("row 115"));
    ASSERT_TRUE(next);
    EXPECT_EQ(next->page, 2);
    EXPECT_EQ(next->y, 350 + 10 * 20);
    EXPECT_TRUE(s.find(QStringLiteral("Seite: 2"), 2));
    EXPECT_TRUE(s.find(QStringLiteral("Einzelgebührennachweis für Mirla"), 2));
    EXPECT_TRUE(s.find(QStringLiteral("Datum bis:   b"), 2));
    EXPECT_TRUE(s.find(QStringLiteral("Status"), 2));
    EXPECT_FALSE(s.find(QStringLiteral("Seite: 2"), 1));
}

TEST_F(CallLogPrintLayout, OnlySelectedRowsWhenAsked)
{
    RecordingSurface s;
    MemoryCallList list = callList(3);
    list.rows[1].selected = true;
    PrintHeaderTexts header;
    modPrint::PrintListView(list, s, true, header);
    EXPECT_TRUE(s.find(QStringLiteral("row 1")));
    EXPECT_FALSE(s.find(QStringLiteral("row 0")));
    EXPECT_FALSE(s.find(QStringLiteral("row 2")));
    EXPECT_TRUE(s.find(QStringLiteral("1,20\u00a0€")));
}

TEST_F(CallLogPrintLayout, RefusalsPrintNothing)
{
    struct Case {
        QStringList families;
        int width;
        QString message;
    };
    // The lowercase "arial" does not count as Arial here, so the first case is refused for lack of
    // a font.
    const Case cases[] = {
        {{QStringLiteral("Courier"), QStringLiteral("arial")},
         2000,
         QStringLiteral("Sie benötigen die Schriftarten Arial oder Times new Roman")},
        // Fits only at 5 points.
        {{QStringLiteral("Arial")}, 700, QStringLiteral("Keine passende Schriftgröße verfügbar !")},
        {{QStringLiteral("Arial")}, 100, QStringLiteral("Keine passende Schriftgröße verfügbar !")},
    };
    for (const Case& c : cases) {
        RecordingSurface s;
        s.families = c.families;
        s.area.width = c.width;
        prompt.calls.clear();
        MemoryCallList list = callList(3);
        PrintHeaderTexts header;
        modPrint::PrintListView(list, s, false, header);
        EXPECT_FALSE(s.begun) << c.message.toStdString();
        EXPECT_TRUE(s.items.isEmpty());
        // Each refusal shows exactly one message, and prompt.calls is cleared per case to keep the
        // messages apart.
        EXPECT_EQ(prompt.texts(mirla::testing::ScriptedPrompt::Kind::Message), QStringList{c.message});
    }
    // At 6 points it prints.
    RecordingSurface s;
    // 800 units is enough at 6 points, while 700 in the cases above is not.
    s.area.width = 800;
    MemoryCallList list = callList(1);
    PrintHeaderTexts header;
    modPrint::PrintListView(list, s, false, header);
    EXPECT_TRUE(s.begun);
    EXPECT_EQ(s.size, 6);
}

// A printout the printer or the PDF file did not take is told, naming it.
TEST_F(CallLogPrintLayout, AJobTheDeviceDoesNotTakeIsTold)
{
    struct Case {
        bool begins, ends;
        QString file;
        QString message;
        mirla::PromptIcon icon;
    };
    // Each case with a non-empty file must be told with the file named. An empty file means a
    // printer, and the message names the printer instead.
    const QString file = QStringLiteral("/home/u/Anrufe März.pdf");
    const QString fileRefused =
        QStringLiteral("Die Datei '") + file + QStringLiteral("' kann nicht geschrieben werden!");
    const QString printerRefused = QStringLiteral("Der Drucker 'Drucker' hat den Ausdruck nicht angenommen!");
    const Case cases[] = {
        {true, true, file, QString(), mirla::PromptIcon::None},
        {true, false, file, fileRefused, mirla::PromptIcon::Critical},
        {false, true, file, fileRefused, mirla::PromptIcon::Critical},
        {true, false, QString(), printerRefused, mirla::PromptIcon::Critical},
        {false, true, QString(), printerRefused, mirla::PromptIcon::Critical},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message.toStdString());
        RecordingSurface s;
        s.begins = c.begins;
        s.ends = c.ends;
        s.file = c.file;
        prompt.calls.clear();
        MemoryCallList list = callList(3);
        PrintHeaderTexts header;
        modPrint::PrintListView(list, s, false, header);
        EXPECT_EQ(s.ended, c.begins) << "a job is ended exactly when it began";
        const QStringList told = prompt.texts(mirla::testing::ScriptedPrompt::Kind::Message);
        EXPECT_EQ(told, c.message.isEmpty() ? QStringList() : QStringList{c.message});
        // The icon is only checked when a prompt was shown. The first case expects none.
        if (!prompt.calls.isEmpty()) {
            EXPECT_EQ(prompt.calls.constFirst().icon, c.icon);
        }
    }
}

} // namespace
} // namespace mirla::calllog::test
