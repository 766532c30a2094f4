#include "printersurface.h"

#include "common/printsystem.h"
#include "common/uithread.h"
#include "common/wholefile.h"

#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetrics>
#include <QPageLayout>
#include <QPdfWriter>
#include <QPrintEngine>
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

namespace {

// Waits for each answer of the print server to a job at most this long.
constexpr int kJobBoundMs = 10000;

// The options the toolkit's print engine gives a job for what the printer
// set-up and its dialog chose (its own engine property for the dialog's
// further options).
QList<QPair<QByteArray, QByteArray>> jobOptions(QPrinter& printer)
{
    QList<QPair<QByteArray, QByteArray>> options;
    const auto add = [&options](const QByteArray& name, const QByteArray& value) {
        options.append(qMakePair(name, value));
    };
    const QPageLayout layout = printer.pageLayout();
    add("media", layout.pageSize().key().toLocal8Bit());
    const int copies = printer.copyCount();
    if (copies > 1)
        add("copies", QByteArray::number(copies));
    if (copies > 1 && printer.collateCopies())
        add("Collate", "True");
    switch (printer.duplex()) {
    case QPrinter::DuplexNone:
        add("sides", "one-sided");
        break;
    case QPrinter::DuplexAuto:
        add("sides",
            layout.orientation() == QPageLayout::Portrait ? QByteArray("two-sided-long-edge")
                                                          : QByteArray("two-sided-short-edge"));
        break;
    case QPrinter::DuplexLongSide:
        add("sides", "two-sided-long-edge");
        break;
    case QPrinter::DuplexShortSide:
        add("sides", "two-sided-short-edge");
        break;
    }
    if (layout.orientation() == QPageLayout::Landscape)
        add("landscape", "");
    constexpr auto kCupsOptions = QPrintEngine::PrintEnginePropertyKey(0xfe00);
    const QStringList more = printer.printEngine()->property(kCupsOptions).toStringList();
    for (qsizetype i = 0; i + 1 < more.size(); i += 2)
        add(more.at(i).toLocal8Bit(), more.at(i + 1).toLocal8Bit());
    return options;
}

} // namespace

PrinterSurface::PrinterSurface(QPrinter& printer) : printer_(printer)
{
    if (printer.outputFormat() == QPrinter::NativeFormat && printer.outputFileName().isEmpty()) {
        // A printer of the print server: the toolkit's engine would send
        // the job on this thread and wait for the server without a bound.
        // The job goes as a PDF, the one that engine makes, sent apart.
        queue_ = printer.printerName();
    } else if (printer.outputFormat() == QPrinter::PdfFormat && !printer.outputFileName().isEmpty()) {
        // The printer would write its file as it draws, over the one there.
        file_ = printer.outputFileName();
    } else {
        return;
    }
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
    if (!queue_.isEmpty()) {
        if (!ended)
            return false;
        print::Job job;
        job.printer = queue_;
        job.title = printer_.docName();
        job.pdf = pdf_.data();
        job.options = jobOptions(printer_);
        job.boundMs = kJobBoundMs;
        pdf_.setData(QByteArray());
        const QString printer = queue_;
        print::SendJob(std::move(job), [printer](const print::JobResult& result) {
            if (result.sent)
                return;
            // Logged at once: the program may end before the windows tell it.
            modPrint::LogPrinterRefused(printer, result.why);
            ui::Post([printer] { modPrint::ShowPrinterRefused(printer); });
        });
        return true;
    }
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
