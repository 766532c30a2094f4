/*
 * Turns a call list view into two outputs. The first is a tab-separated Windows-1252 text file,
 * written through a WholeFile so the earlier file is replaced only once the new one is whole. The
 * second is a paginated printout laid out on any PrintSurface. For the printout, the code first
 * picks a font family and the largest size from 9 down to 6 points whose sample column widths fit.
 * It then starts the job and draws the header, page number, column titles and rows page by page,
 * and the totals last. Failures end in a German message box and a debug.txt log line, unless the
 * surface reports that the user cancelled.
 */
#include "printlist.h"

#include "common/formatservice.h"

#include "common/codec.h"
#include "common/language.h"
#include "common/log.h"
#include "common/prompt.h"
#include "common/settings.h"
#include "common/wholefile.h"

#include <QFile>
#include <QFileInfo>

#include <cmath>

namespace modPrint {
namespace {

const QString kCrLf = QStringLiteral("\r\n");

QString productName() { return QString::fromLatin1(kProductName); }

// Draws a text whose TABs move to the next stop of 8 average character widths
// counted from x0.
void drawTabbed(PrintSurface& p, int x0, int y, const QString& text)
{
    // The stop is at least one unit, so the division below can never divide by zero when a font
    // reports an average width of 0. Example: an average width of 12 gives stops every 96 units
    // from x0.
    const int stop = std::max(1, 8 * p.averageCharWidth());
    const QStringList parts = text.split(QLatin1Char('\t'));
    int x = x0;
    for (int i = 0; i < parts.size(); ++i) {
        if (i > 0)
            x = x0 + ((x - x0) / stop + 1) * stop;
        // Empty parts, as from a leading or doubled TAB, draw nothing but still count for the next
        // jump.
        if (!parts.at(i).isEmpty()) {
            p.drawText(x, y, parts.at(i));
            x += p.textWidth(parts.at(i));
        }
    }
}

// A file the user named that did not get the list; the file that was there
// is as it was.
void tellCannotWrite(const QString& path)
{
    mirla::prompt().message(QStringLiteral("Die Datei '") + path + QStringLiteral("' kann nicht geschrieben werden!"),
                            mirla::PromptButtons::Ok, mirla::PromptIcon::Critical);
}

void logNotPrinted(const QString& text)
{
    Log_Modul::WriteLog(QStringLiteral("debug.txt"), QStringLiteral("Print: ") + text);
}

void tellNotPrinted(const PrintSurface& p)
{
    // A user-cancelled file write is neither logged nor shown.
    if (p.cancelled())
        return;
    if (!p.outputFile().isEmpty()) {
        logNotPrinted(QStringLiteral("the file '") + p.outputFile() + QStringLiteral("' did not take the printout"));
        tellCannotWrite(p.outputFile());
    } else {
        // No output file means a printer; the same reason text is logged whether beginJob or
        // endJob failed.
        LogPrinterRefused(p.printerName(), QStringLiteral("the job did not start"));
        ShowPrinterRefused(p.printerName());
    }
}

} // namespace

void LogPrinterRefused(const QString& printer, const QString& why)
{
    logNotPrinted(QStringLiteral("the printer '") + printer + QStringLiteral("' did not take the printout (") + why +
                  QStringLiteral("); nothing is printed"));
}

void ShowPrinterRefused(const QString& printer, bool passwordAsked)
{
    QString told = QStringLiteral("Der Drucker '") + printer + QStringLiteral("' hat den Ausdruck nicht angenommen!");
    // The extra line from the language table is added only when the print server asked for a
    // password.
    if (passwordAsked)
        told += QLatin1Char('\n') + modLanguage::GetLangString(1476);
    mirla::prompt().message(told, mirla::PromptButtons::Ok, mirla::PromptIcon::Critical);
}

void PrintListToFile(const CallListView& list, const QString& path, bool onlySelected, PrintHeaderTexts& header)
{
    mirla::Prompt& ask = mirla::prompt();
    if (QFileInfo::exists(path)) {
        const QString question = QStringLiteral("Die Datei '") + path + QStringLiteral("' existiert bereits!") + kCrLf +
            QStringLiteral("Wollen Sie die Datei überschreiben ?");
        // Any answer but Yes leaves the existing file untouched and writes nothing.
        if (ask.message(question, mirla::PromptButtons::YesNo, mirla::PromptIcon::Question) != mirla::PromptResult::Yes)
            return;
        // The old file goes only by being replaced once the new one is
        // whole; a folder of that name can never be.
        if (QFileInfo(path).isDir()) {
            ask.message(QStringLiteral("Fehler beim löschen der Datei '") + path + QStringLiteral("'"),
                        mirla::PromptButtons::Ok);
            return;
        }
    }
    // Opened only after the questions, so a refused overwrite never creates anything. A path that
    // cannot be opened, such as one in a missing folder, is told and nothing is written.
    mirla::WholeFile file(path);
    if (!file.open()) {
        tellCannotWrite(path);
        return;
    }
    QString out;
    out += QStringLiteral("Protokoll für ") + productName() + kCrLf;
    out += QStringLiteral(" ") + kCrLf;
    out += QStringLiteral("Protokoll von:   ") + header.DateFrom + kCrLf;
    out += QStringLiteral("Protokoll bis:   ") + header.DateTo + kCrLf;
    const int columns = list.columnCount();
    // Every title and every cell is followed by a TAB, so each line ends in TAB then CR LF.
    for (int c = 0; c < columns; ++c)
        out += list.column(c).title + QLatin1Char('\t');
    out += kCrLf;
    for (int i = 0; i < list.rowCount(); ++i) {
        const mirla::calllog::CallListRow row = list.row(i);
        if (onlySelected && !row.selected)
            continue;
        out += row.text + QLatin1Char('\t');
        // Only columnCount()-1 sub-items follow the row text, so a row with more sub-items than
        // columns loses the rest.
        for (int s = 1; s <= columns - 1; ++s)
            out += row.subItem(s) + QLatin1Char('\t');
        out += kCrLf;
    }
    // The whole text is converted to Windows-1252 in one piece. After a failed write or commit,
    // cancel ends the unfinished write and the file that was there stays as it was.
    if (!file.write(mirla::codec::toAnsi(out)) || !file.commit()) {
        file.cancel();
        // A wait on a pipe's reader the user cancelled needs no box.
        if (!file.cancelled())
            tellCannotWrite(path);
    }
}

void PrintCell(PrintSurface& p, const QString& text, int x, int width, int y, bool clip)
{
    QString t = text;
    if (clip) {
        const qsizetype n = t.size();
        // One character is chopped per pass and the text remeasured. The loop is bounded by the
        // original length, so it ends even if an empty text is still too wide. Example: 20
        // characters of 8 units each in a width of 100 stop at 12 characters (96).
        for (qsizetype i = 0; i < n && p.textWidth(t) > width; ++i)
            t.chop(1);
    }
    p.drawText(x, y, t);
}

void MeasureColumns(PrintSurface& p, std::array<int, 11>& widths)
{
    static const char* samples[10] = {"<->XX",
                                      "12.34.9956XX12:12:00XX",
                                      "012345678912345",
                                      "Provider XXXXXXX",
                                      "12345678901234567890123456789XX",
                                      "00000000,00XX",
                                      "00000000,00XX",
                                      "XXXXXXXXXXXXXXXX",
                                      "XXXXXXXXXXXXX",
                                      "XXXXXXXXXXXXXX"};
    // Column k's width is the width of sample k-1 in the font set before the call, so the widths
    // follow that font's size.
    widths[0] = 0;
    for (int k = 1; k <= 10; ++k)
        widths[k] = p.textWidth(QString::fromLatin1(samples[k - 1]));
}

void PrintListView(const CallListView& list, PrintSurface& p, bool onlySelected, PrintHeaderTexts& header)
{
    mirla::Prompt& ask = mirla::prompt();
    const QString tab = QStringLiteral("\t");
    const QStringList headerLines = {tab + QStringLiteral("Einzelgebührennachweis für ") + productName(),
                                     tab,
                                     tab + QStringLiteral("Datum von:   ") + header.DateFrom,
                                     tab + QStringLiteral("Datum bis:   ") + header.DateTo,
                                     QString(),
                                     QString()};

    QString family;
    // Takes the first of the two families in the surface's own order. The printer surface already
    // lists matching Liberation fonts under these names.
    for (const QString& f : p.fontFamilies()) {
        if (f == QLatin1String("Arial") || f == QLatin1String("Times New Roman")) {
            family = f;
            break;
        }
    }
    if (family.isEmpty()) {
        ask.message(QStringLiteral("Sie benötigen die Schriftarten Arial oder Times new Roman"),
                    mirla::PromptButtons::Ok);
        return;
    }

    const PrintSurface::Area area = p.printableArea();
    const int columns = list.columnCount();
    std::array<int, 11> w{};
    int size = 0;
    // Tries 9 down to 4 points and keeps the first size at which the first min(columns, 10) widths
    // use at most 90% of the printable width. Example: width 10000 with sums of 9400 at 9 pt and
    // 8300 at 8 pt gives 8 pt.
    for (int s = 9; s >= 4; --s) {
        p.setFont(family, s);
        MeasureColumns(p, w);
        long long sum = 0;
        for (int k = 1; k <= std::min(columns, 10); ++k)
            sum += w[k];
        if (0.9 * area.width >= static_cast<double>(sum)) {
            size = s;
            break;
        }
    }
    // Sizes 5 and 4 are measured but refused, as is no fit at all (size stays 0). This check
    // precedes beginJob, so nothing is printed.
    if (size <= 5) {
        ask.message(QStringLiteral("Keine passende Schriftgröße verfügbar !"), mirla::PromptButtons::Ok);
        return;
    }

    const int top = static_cast<int>(std::lround(area.top + 0.05 * area.height));
    const int left = static_cast<int>(std::lround(area.left + 0.05 * area.width));
    const int textLine = p.textHeight(QStringLiteral("W"));
    const int lineHeight = static_cast<int>(std::lround(1.1 * textLine));
    // room is the height left below top after 18 line heights. Example: height 12000, top 600 and
    // lineHeight 200 give room 7800, so 39 rows fit on a page.
    const long long room = static_cast<long long>(area.height) - top - 18LL * lineHeight;
    std::array<int, 11> x{};
    x[1] = left;
    // x[k] is the left edge of printed column k; each edge follows the previous one by that
    // column's measured width.
    for (int k = 1; k <= 9; ++k)
        x[k + 1] = x[k] + w[k];

    if (!p.beginJob()) {
        tellNotPrinted(p);
        return;
    }

    int page = 0;
    int rowsOnPage = 0;
    bool first = true;
    double amount = 0;
    // Rows are printed from the list's last row to its first, the reverse of the view's order.
    for (int i = list.rowCount() - 1; i >= 0; --i) {
        const mirla::calllog::CallListRow row = list.row(i);
        if (onlySelected && !row.selected)
            continue;
        // The first printed row opens the first page without newPage. Later pages open once the
        // rows so far reach room.
        if (first || static_cast<long long>(rowsOnPage) * lineHeight >= room) {
            if (!first)
                p.newPage();
            first = false;
            p.setFont(family, size);
            ++page;
            rowsOnPage = 0;
            int y = top;
            for (const QString& line : headerLines) {
                // Header lines start at area.left, not at the 5% margin; their leading TAB moves
                // them to the first stop. They advance by the bare text height, not by lineHeight.
                drawTabbed(p, area.left, y, line);
                y += textLine;
            }
            drawTabbed(p, area.left, y, tab + tab + QStringLiteral("Seite: ") + QString::number(page));
            const int titleY = top + 8 * lineHeight;
            // Printed column 1 holds the direction arrows, so list column k-1 is titled in printed
            // column k+1. At most nine list columns fit the ten printed ones.
            PrintCell(p, QStringLiteral("<->"), x[1], w[1], titleY, false);
            for (int k = 1; k <= columns && k + 1 <= 10; ++k)
                PrintCell(p, list.column(k - 1).title, x[k + 1], w[k + 1], titleY, false);
        }
        const int y = top + (rowsOnPage + 10) * lineHeight;
        ++rowsOnPage;
        // An icon key containing "IN" prints as "<-", any other as "->".
        PrintCell(p, row.iconKey.contains(QLatin1String("IN")) ? QStringLiteral("<-") : QStringLiteral("->"), x[1],
                  w[1], y, false);
        // Row cells are clipped to their column; the title row is not.
        PrintCell(p, row.text, x[2], w[2], y, true);
        for (int k = 1; k <= columns - 1 && k + 2 <= 10; ++k)
            PrintCell(p, row.subItem(k), x[k + 2], w[k + 2], y, true);
        amount += row.amount;
    }

    // The totals go under the last row of the last page: rules under printed columns 6 and 7, and
    // the label in column 5.
    const int y = top + (rowsOnPage + 10) * lineHeight;
    const QString rule(20, QLatin1Char('_'));
    PrintCell(p, rule, x[6], w[6], y, false);
    PrintCell(p, rule, x[7], w[7], y, false);
    PrintCell(p, QStringLiteral("       Gesamt:"), x[5], w[5], y + lineHeight, false);
    // Whole: totals over a day ("25:00:00") must not lose a digit.
    PrintCell(p, header.TotalDuration, x[6], w[6], y + lineHeight, false);
    // The amount is the sum over the printed rows only, cut to 13 characters, the length of that
    // column's sample.
    PrintCell(p, mirla::formats().currency(amount).left(13), x[7], w[7], y + lineHeight, false);
    if (!p.endJob())
        tellNotPrinted(p);
}

} // namespace modPrint
