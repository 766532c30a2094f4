// The printout's surface over QPainter on a QPrinter (a printer or a PDF
// file), in the printer's device units. "Arial" and "Times New Roman" count
// as present when fontconfig resolves them to a metric-compatible family
// (Liberation Sans, Liberation Serif).
//
// Thread: user-interface thread.
#pragma once

#include "calllog/printlist.h"

#include <QFont>
#include <QPainter>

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
    void endJob() override;

private:
    QPrinter& printer_;
    QPainter painter_;
    QFont font_;
};

} // namespace mirla::calllog

namespace modPrint {
// PrintListView on a printer.
void PrintListView(const CallListView& list, QPrinter& printer, bool onlySelected, PrintHeaderTexts& header);
} // namespace modPrint
