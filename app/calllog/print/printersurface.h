// The printout's surface over QPainter on a PDF drawn in memory, on the
// paper the print dialog chose, in device units of kResolution dots per
// inch. "Arial" and "Times New Roman" count as present when fontconfig
// resolves them to a metric-compatible family (Liberation Sans, Liberation
// Serif).
//
// A printer of the print server gets the PDF sent on a thread of its own
// with the job options the dialog chose: the windows never wait for the
// server. A job the server does not take whole is told and logged once it
// gave up.
//
// Printing into a PDF file is a file write: the PDF goes to the file only
// whole when the job ends (see common/wholefile.h), so a refused write
// leaves the file that was there as it was and is told.
//
// Thread: user-interface thread.
#pragma once

#include "calllog/printlist.h"
#include "common/printsystem.h"

#include <QBuffer>
#include <QFont>
#include <QPainter>

#include <memory>

class QPdfWriter;

namespace mirla::calllog {

class PrinterSurface final : public PrintSurface {
public:
    static constexpr int kResolution = 1200;

    explicit PrinterSurface(const print::Setup& setup);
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
    const print::Setup setup_;
    QBuffer pdf_;                        // the PDF while it is drawn
    std::unique_ptr<QPdfWriter> writer_; // draws it
    bool cancelled_ = false;
    QPainter painter_;
    QFont font_;
};

} // namespace mirla::calllog

namespace modPrint {
// PrintListView where the print dialog chose.
void PrintListView(const CallListView& list, const mirla::print::Setup& printer, bool onlySelected,
                   PrintHeaderTexts& header);
} // namespace modPrint
