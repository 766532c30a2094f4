// What a drop on the number box carries, and what each list tab shows.
#include "calling.h"

#include "common/auxiliary.h"

#include <QMimeData>

#include <gtest/gtest.h>

namespace mirla::mainwindow {
namespace {

// Builds UTF-16 little-endian bytes, low byte first, so u'0' (0x30) becomes 0x30 then 0x00.
QByteArray utf16(std::initializer_list<char16_t> units)
{
    QByteArray b;
    for (char16_t u : units) {
        b.append(char(u & 0xff));
        b.append(char(u >> 8));
    }
    return b;
}

TEST(NumberBoxDrop, TheNumberFormatWinsOverTextAndBrokenDataIsTamed)
{
    const QString mime = modClipboard::MimeType();
    struct Case {
        const char* what;
        std::optional<QByteArray> number; // the number format's bytes
        std::optional<QString> text;
        bool picture;
        std::optional<QString> expected;
    };
    // Seven bytes: three whole code units and one stray byte; the case expects "030", so the
    // unpaired trailing byte is dropped.
    const QByteArray odd = utf16({u'0', u'3', u'0'}) + QByteArray(1, '4');
    // Each row checks one rule: the number format beats text, blanks are trimmed, a NUL ends the
    // number, and a lone surrogate becomes the replacement character.
    const Case cases[] = {
        {"number format only", utf16({u' ', u'0', u'3', u'0', u'1', u' '}), std::nullopt, false,
         QStringLiteral("0301")},
        {"text only", std::nullopt, QStringLiteral("  0301 234 \t"), false, QStringLiteral("0301 234")},
        {"both differing", modClipboard::Encode(QStringLiteral("0301")), QStringLiteral("0999"), false,
         QStringLiteral("0301")},
        {"picture", std::nullopt, std::nullopt, true, std::nullopt},
        {"odd byte count", odd, std::nullopt, false, QStringLiteral("030")},
        {"inner NUL", utf16({u'0', u'3', 0, u'9', u'9'}), std::nullopt, false, QStringLiteral("03")},
        {"NUL in text", std::nullopt, QStringLiteral("030") + QChar(0) + QStringLiteral("99"), false,
         QStringLiteral("030")},
        {"lone surrogate", utf16({u'0', 0xd800, u'1'}), std::nullopt, false,
         QStringLiteral("0") + QChar(QChar::ReplacementCharacter) + QStringLiteral("1")},
        {"blank", utf16({u' ', u' '}), std::nullopt, false, QString()},
    };
    // A fresh QMimeData per case keeps one case's formats from leaking into the next.
    for (const Case& c : cases) {
        QMimeData d;
        if (c.number)
            d.setData(mime, *c.number);
        if (c.text)
            d.setText(*c.text);
        // With only a picture there is no number, so the result is nullopt; the blank case instead
        // yields an empty QString.
        if (c.picture)
            d.setData(QStringLiteral("image/png"), QByteArray("\x89PNG", 4));
        EXPECT_EQ(DroppedNumber(d), c.expected) << c.what;
    }
}

TEST(ListTabs, EachTabShowsItsColumnsToolbarAndMenu)
{
    struct Case {
        const char* key;
        int columns;
        bool callList;
        QStringList toolbar;
        QStringList menuExtra;
    };
    // LOG is the one tab marked as the call list, and its column count is 0.
    const Case cases[] = {
        {"QUICK", 10, false, {"GOTOBOOK"}, {}},
        {"LASTUSED", 2, false, {"GOTOBOOK", "DELETE"}, {"mnuKontextDelete"}},
        {"LOG",
         0,
         true,
         {"GOTOBOOK", "MARKREAD", "MARKALLREAD", "SEPSOUND", "PLAY"},
         {"mnuBlank10", "mnuKontextPlayAnsage", "mnublank11", "mnuKontextGelesen", "mnuKontextGelesenAll", "mnublank12",
          "mnuKontextDeleteSound", "mnuKontextDeleteSoundAll", "mnuBlank13", "mnuKontextMarkandDeleteAll"}},
    };
    for (const Case& c : cases) {
        const TabView v = ViewForTab(QString::fromUtf8(c.key));
        EXPECT_EQ(v.columns, c.columns) << c.key;
        EXPECT_EQ(v.callList, c.callList) << c.key;
        EXPECT_EQ(v.toolbar, c.toolbar) << c.key;
        // No tab's toolbar may show STOP.
        EXPECT_FALSE(v.toolbar.contains(QStringLiteral("STOP"))) << c.key;
        // Every tab's menu starts with the same two entries, then its own extras in order.
        EXPECT_EQ(v.menu, QStringList({"mnuKontextwählen", "mnuKontextTophonebook"}) + c.menuExtra) << c.key;
        // Each shown entry must also be a known context-menu entry.
        for (const QString& m : v.menu)
            EXPECT_TRUE(ContextMenuEntries().contains(m)) << m.toStdString();
    }
    // The key is "S", the tab key and the column number: QUICK, column 6 gives "SQUICK6".
    EXPECT_EQ(ColumnWidthKey(QStringLiteral("QUICK"), 6), QStringLiteral("SQUICK6"));
    EXPECT_EQ(ColumnWidthKey(QStringLiteral("LOG"), 1), QStringLiteral("SLOG1"));
}

} // namespace
} // namespace mirla::mainwindow
