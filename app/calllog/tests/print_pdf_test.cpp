// One printout to a PDF file, offscreen, read back with poppler-utils.
#include "print/printersurface.h"

#include "common/formatservice.h"
#include "testing/scriptedprompt.h"

#include <QFileInfo>
#include <QGuiApplication>
#include <QRegularExpression>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace mirla::calllog::test {
namespace {

// Starts the program, waits up to 30 seconds for it to end and returns only its standard output as
// UTF-8; a missing tool or a timeout leaves the text short or empty, so the checks on it fail with
// that output shown.
QString run(const QString& program, const QStringList& args)
{
    QProcess p;
    p.start(program, args);
    p.waitForFinished(30000);
    return QString::fromUtf8(p.readAllStandardOutput());
}

// Builds a call list of seven 900-wide columns and the given number of rows, each costing 1.20.
MemoryCallList list(int rows)
{
    MemoryCallList l;
    for (const char* t : {"Datum", "MSN", "Provider", "Partner Rufnummer", "Dauer", "Betrag", "Status"})
        l.addColumn({QString::fromLatin1(t), 900});
    for (int i = 0; i < rows; ++i) {
        CallListRow r;
        // The day cycles through 1 to 9, e.g. i = 10 gives "02.12.2026".
        r.text = QStringLiteral("0%1.12.2026 10:00:00").arg(i % 9 + 1);
        r.subItems = {QStringLiteral("Büro"),
                      QString(),
                      QStringLiteral("0891234%1").arg(i, 3, 10, QLatin1Char('0')),
                      QStringLiteral("00:01:00"),
                      QStringLiteral("1,20 €"),
                      QStringLiteral("Verbindung")};
        r.iconKey = QStringLiteral("NSIN");
        r.amount = 1.20;
        l.insertTop(r);
    }
    return l;
}

TEST(CallLogPrintPdf, APrintoutBecomesAReadablePdf)
{
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    // German formats make amounts print with a decimal comma, so 120 rows of 1.20 are expected to
    // total "144,00".
    const mirla::FormatService de(QLocale(QLocale::German, QLocale::Germany));
    mirla::setFormats(&de);
    mirla::testing::ScriptedPrompt prompt;
    // Routes prompts to the scripted prompt while the guard lives, so a printout that asks or
    // warns is recorded instead of blocking.
    mirla::testing::ScopedPrompt guard(prompt);

    const QString pdf = tmp.path() + QStringLiteral("/out.pdf");
    {
        mirla::print::Setup printer;
        printer.file = pdf;
        MemoryCallList l = list(120);
        PrintHeaderTexts header{QStringLiteral("01.12.2026"), QStringLiteral("09.12.2026"), QStringLiteral("02:00:00")};
        // The false argument and the header's from, to and duration texts go with the list; the
        // header's first date is looked for after "Datum von:".
        modPrint::PrintListView(l, printer, false, header);
    }
    // On failure, shows the first prompt's text to say why printing stopped.
    EXPECT_TRUE(prompt.calls.isEmpty()) << (prompt.calls.isEmpty() ? "" : prompt.calls[0].text.toStdString());
    ASSERT_TRUE(QFileInfo(pdf).isFile());
    const QString info = run(QStringLiteral("pdfinfo"), {pdf});
    // 120 rows are expected to fill exactly two pages.
    EXPECT_TRUE(info.contains(QRegularExpression(QStringLiteral("Pages:\\s+2")))) << info.toStdString();
    const QString text = run(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
    EXPECT_TRUE(text.contains(QStringLiteral("Einzelgebührennachweis für Mirla"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QRegularExpression(QStringLiteral("Datum von:\\s+01\\.12\\.2026"))))
        << text.left(3000).toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("Seite: 1")));
    EXPECT_TRUE(text.contains(QStringLiteral("Seite: 2")));
    EXPECT_TRUE(text.contains(QStringLiteral("Partner Rufnummer")));
    EXPECT_TRUE(text.contains(QStringLiteral("0891234119")));
    EXPECT_TRUE(text.contains(QStringLiteral("Gesamt:")));
    EXPECT_TRUE(text.contains(QStringLiteral("144,00")));
    const QString fonts = run(QStringLiteral("pdffonts"), {pdf});
    // Any of three font families passes, since the one that is embedded depends on the fonts
    // installed.
    EXPECT_TRUE(fonts.contains(QStringLiteral("Liberation")) || fonts.contains(QStringLiteral("Arial")) ||
                fonts.contains(QStringLiteral("Times")))
        << fonts.toStdString();
    // Resets the formats so later tests do not see the German ones.
    mirla::setFormats(nullptr);
}

TEST(CallLogPrintPdf, ARefusedPrintoutWritesNoFile)
{
    QTemporaryDir tmp;
    mirla::testing::ScriptedPrompt prompt;
    mirla::testing::ScopedPrompt guard(prompt);
    const QString pdf = tmp.path() + QStringLiteral("/none.pdf");
    {
        mirla::print::Setup printer;
        printer.file = pdf;
        // A page so narrow that no font size fits.
        printer.paperWidthMm = 30;
        printer.paperHeightMm = 200;
        // Three rows are enough: the failure comes from the page width, not from the list.
        MemoryCallList l = list(3);
        PrintHeaderTexts header;
        modPrint::PrintListView(l, printer, false, header);
    }
    // Exactly one message is expected, and no other prompt of that kind.
    EXPECT_EQ(prompt.texts(mirla::testing::ScriptedPrompt::Kind::Message),
              QStringList{QStringLiteral("Keine passende Schriftgröße verfügbar !")});
    EXPECT_FALSE(QFileInfo::exists(pdf));
}

} // namespace
} // namespace mirla::calllog::test

// Runs under the offscreen platform unless one is already set, so no display is needed.
int main(int argc, char** argv)
{
    // Listing the tests runs this program outside the tests' environment too.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // The GUI application has to exist before any test paints; it is made before Google Test reads
    // its own flags.
    QGuiApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
