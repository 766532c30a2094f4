#include "printersurface.h"

#include "common/wholefile.h"

#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetrics>
#include <QPdfWriter>
#include <QPrinter>

namespace mirla::calllog {
namespace {

// The family fontconfig gives for the name, or "" when it gives none.
QString resolved(const QString& name)
{
    QFont f(name);
    f.setStyleStrategy(QFont::PreferMatch);
    return QFontInfo(f).family();
}

} // namespace

PrinterSurface::PrinterSurface(QPrinter& printer) : printer_(printer)
{
    if (printer.outputFormat() != QPrinter::PdfFormat || printer.outputFileName().isEmpty())
        return;
    // The printer would write its file as it draws, over the one there.
    file_ = printer.outputFileName();
    writer_ = std::make_unique<QPdfWriter>(&pdf_);
    writer_->setPageLayout(printer.pageLayout());
    writer_->setResolution(printer.resolution());
    writer_->setPdfVersion(printer.pdfVersion());
    writer_->setCreator(printer.creator());
    writer_->setTitle(printer.docName());
}

PrinterSurface::~PrinterSurface()
{
    // A job not ended (the printout stopped) leaves a PDF file as it was.
    if (painter_.isActive())
        painter_.end();
}

QPagedPaintDevice& PrinterSurface::device() const
{
    if (writer_)
        return *writer_;
    return printer_;
}

PrintSurface::Area PrinterSurface::printableArea() const
{
    const QRect r = printer_.pageLayout().paintRectPixels(printer_.resolution());
    return {0, 0, r.width(), r.height()};
}

QStringList PrinterSurface::fontFamilies() const
{
    QStringList out;
    const QString arial = resolved(QStringLiteral("Arial"));
    const QString times = resolved(QStringLiteral("Times New Roman"));
    for (const QString& f : QFontDatabase::families()) {
        if (f == QLatin1String("Arial") || f == QLatin1String("Times New Roman"))
            out << f;
        else if (f == QLatin1String("Liberation Sans") && arial == f)
            out << QStringLiteral("Arial");
        else if (f == QLatin1String("Liberation Serif") && times == f)
            out << QStringLiteral("Times New Roman");
        else
            out << f;
    }
    out.removeDuplicates();
    return out;
}

void PrinterSurface::setFont(const QString& family, int pointSize)
{
    font_ = QFont(family, pointSize);
    font_.setBold(false);
    font_.setItalic(false);
    font_.setStrikeOut(false);
    font_.setUnderline(false);
    if (painter_.isActive())
        painter_.setFont(font_);
}

int PrinterSurface::textWidth(const QString& text) const
{
    return QFontMetrics(font_, &device()).horizontalAdvance(text);
}

int PrinterSurface::textHeight(const QString&) const { return QFontMetrics(font_, &device()).height(); }

int PrinterSurface::averageCharWidth() const { return QFontMetrics(font_, &device()).averageCharWidth(); }

bool PrinterSurface::beginJob()
{
    if (writer_ && !pdf_.isOpen() && !pdf_.open(QIODevice::WriteOnly))
        return false;
    if (!painter_.begin(&device()))
        return false;
    painter_.setFont(font_);
    return true;
}

void PrinterSurface::newPage() { device().newPage(); }

void PrinterSurface::drawText(int x, int y, const QString& text)
{
    if (!painter_.isActive())
        return;
    painter_.setFont(font_);
    painter_.drawText(x, y + QFontMetrics(font_, &device()).ascent(), text);
}

bool PrinterSurface::endJob()
{
    if (!painter_.isActive())
        return false;
    const bool ended = painter_.end();
    if (!writer_)
        return ended;
    pdf_.close();
    mirla::WholeFile file(file_);
    const bool written = ended && file.open() && file.write(pdf_.data()) && file.commit();
    cancelled_ = file.cancelled();
    pdf_.setData(QByteArray());
    return written;
}

QString PrinterSurface::outputFile() const { return file_; }

QString PrinterSurface::printerName() const { return printer_.printerName(); }

} // namespace mirla::calllog

namespace modPrint {

void PrintListView(const CallListView& list, QPrinter& printer, bool onlySelected, PrintHeaderTexts& header)
{
    mirla::calllog::PrinterSurface surface(printer);
    PrintListView(list, surface, onlySelected, header);
}

} // namespace modPrint
