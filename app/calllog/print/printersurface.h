// The printout's surface over QPainter on a QPrinter (a printer or a PDF
// file), in the printer's device units. "Arial" and "Times New Roman" count
// as present when fontconfig resolves them to a metric-compatible family
// (Liberation Sans, Liberation Serif).
//
// A printer of the print server gets the printout as a PDF, drawn on the
// printer's page layout and resolution, and sent on a thread of its own
// with the job options the printer set-up chose: the windows never wait for
// the server. A job the server does not take whole is told and logged once
// it gave up.
//
// A printer that prints to a PDF file is a file write: the PDF is drawn in
// memory on the printer's page layout and resolution and goes to the file
// only whole when the job ends (see common/wholefile.h), so a refused write
// leaves the file that was there as it was and is told.
//
// Thread: user-interface thread.
#pragma once

#include "calllog/printlist.h"

#include <QBuffer>
#include <QFont>
#include <QPainter>

#include <memory>

class QPagedPaintDevice;
class QPdfWriter;
class QPrinter;

namespace mirla::calllog {

class PrinterSurface final : public PrintSurface {
public:
    explicit PrinterSurface(QPrinter& printer);
    ~PrinterSurface() override;
    Area printableArea() const override;
    QStringList fontFamilies() const override;
    void setFont(const QString& family, int pointSize) override;
    int textWidth(const QString& text) const override;
    int textHeight(const QString& text) const override;
    int averageCharWidth() const override;
    bool beginJob() override;
    void newPage() override;
    void drawText(int x, int y, const QString& text) override;
    bool endJob() override;
    QString outputFile() const override;
    bool cancelled() const override { return cancelled_; }
    QString printerName() const override;

private:
    QPagedPaintDevice& device() const;

    QPrinter& printer_;
    QString file_;                       // the PDF file the printer prints to, or none
    QString queue_;                      // the print server's printer it prints on, or none
    QBuffer pdf_;                        // that PDF while it is drawn
    std::unique_ptr<QPdfWriter> writer_; // draws it
    bool cancelled_ = false;
    QPainter painter_;
    QFont font_;
};

} // namespace mirla::calllog

namespace modPrint {
// PrintListView on a printer.
void PrintListView(const CallListView& list, QPrinter& printer, bool onlySelected, PrintHeaderTexts& header);
} // namespace modPrint
