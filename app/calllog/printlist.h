// The call list as a tab-separated text file and as a paginated printout
// (the itemised call statement). Both read only what the list shows: its
// column titles, row texts, sub-items, icon keys and amounts. All texts,
// messages included, are fixed German texts.
//
// The printout's layout engine draws on a PrintSurface in the device's own
// units; print/printersurface.h implements it over QPainter on a PDF that
// goes to a printer of the print server or into a file.
//
// Thread: user-interface thread.
#pragma once

#include "calllist.h"

#include <QString>
#include <QStringList>

#include <array>

namespace mirla::calllog {

struct PrintHeaderTexts {
    QString DateFrom;
    QString DateTo;
    QString TotalDuration; // the printout only
};

// Where the printout goes. y is the top of the text (not its baseline).
class PrintSurface {
public:
    struct Area {
        int left = 0, top = 0, width = 0, height = 0;
    };
    virtual ~PrintSurface() = default;
    virtual Area printableArea() const = 0;
    // The device's font families in their order.
    virtual QStringList fontFamilies() const = 0;
    // Sets the font, plain (bold, italic, strikethrough and underline off).
    virtual void setFont(const QString& family, int pointSize) = 0;
    virtual int textWidth(const QString& text) const = 0;
    virtual int textHeight(const QString& text) const = 0;
    virtual int averageCharWidth() const = 0;
    // Starts the job; false when the device cannot start one.
    virtual bool beginJob() = 0;
    virtual void newPage() = 0;
    virtual void drawText(int x, int y, const QString& text) = 0;
    // Ends the job; true only when the whole printout reached the device (a
    // file: on disk whole, in the place of the file that was there), or,
    // for a print server's printer, was handed on to be sent: its failure
    // is logged and told later (modPrint::LogPrinterRefused,
    // ShowPrinterRefused).
    virtual bool endJob() = 0;
    // Where the printout goes, to name it when it did not get there: the
    // file, or (none) the printer.
    virtual QString outputFile() const = 0;
    virtual QString printerName() const = 0;
    // True when endJob failed because the user cancelled it (a file whose
    // reader the job waited on): nothing to tell.
    virtual bool cancelled() const { return false; }
};

} // namespace mirla::calllog

namespace modPrint {

using mirla::calllog::CallListView;
using mirla::calllog::PrintHeaderTexts;
using mirla::calllog::PrintSurface;

// Writes the list as Windows-1252 text lines ended by CR LF; an existing file
// is replaced only after the user agreed, and only once the new file is on
// disk whole. A file that cannot be written whole is told with its name and
// leaves the file that was there as it was.
void PrintListToFile(const CallListView& list, const QString& path, bool onlySelected, PrintHeaderTexts& header);
// Prints the list. The font and size checks run before the job starts, so a
// refused printout produces no page at all. A job the device does not take
// whole is told, naming the file or the printer.
void PrintListView(const CallListView& list, PrintSurface& printer, bool onlySelected, PrintHeaderTexts& header);
// A printout the printer did not take: logged with why (any thread), and
// told in a box (the windows' thread), with the print server's request for
// a password when that was why.
void LogPrinterRefused(const QString& printer, const QString& why);
void ShowPrinterRefused(const QString& printer, bool passwordAsked = false);
void PrintCell(PrintSurface& printer, const QString& text, int x, int width, int y, bool clip);
// widths[1..10] from the sample texts in the current font (widths[0] unused).
void MeasureColumns(PrintSurface& printer, std::array<int, 11>& widths);

} // namespace modPrint
