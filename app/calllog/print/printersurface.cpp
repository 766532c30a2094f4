#include "printersurface.h"

#include "common/printsystem.h"
#include "common/uithread.h"
#include "common/wholefile.h"

#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetrics>
#include <QPageLayout>
#include <QPageSize>
#include <QPdfWriter>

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

// The options a job carries for what the print dialog chose.
QList<QPair<QByteArray, QByteArray>> jobOptions(const print::Setup& setup)
{
    QList<QPair<QByteArray, QByteArray>> options;
    const auto add = [&options](const QByteArray& name, const QByteArray& value) {
        options.append(qMakePair(name, value));
    };
    if (!setup.media.isEmpty())
        add("media", setup.media.toUtf8());
    if (setup.copies > 1) {
        add("copies", QByteArray::number(setup.copies));
        if (setup.collate)
            add("Collate", "True");
    }
    // The printout is laid out for one side of a sheet.
    add("sides", "one-sided");
    return options;
}

} // namespace

PrinterSurface::PrinterSurface(const print::Setup& setup) : setup_(setup)
{
    writer_ = std::make_unique<QPdfWriter>(&pdf_);
    // A border of 10 points, as close to the edge as most printers print;
    // the printout keeps a border of its own inside it.
    writer_->setPageLayout(QPageLayout(QPageSize(QSizeF(setup.paperWidthMm, setup.paperHeightMm), QPageSize::Millimeter,
                                                 QString(), QPageSize::FuzzyMatch),
                                       QPageLayout::Portrait, QMarginsF(10, 10, 10, 10), QPageLayout::Point));
    writer_->setResolution(kResolution);
}

PrinterSurface::~PrinterSurface()
{
    // A job not ended (the printout stopped) leaves a PDF file as it was.
    if (painter_.isActive())
        painter_.end();
}

PrintSurface::Area PrinterSurface::printableArea() const
{
    const QRect r = writer_->pageLayout().paintRectPixels(kResolution);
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
    return QFontMetrics(font_, writer_.get()).horizontalAdvance(text);
}

int PrinterSurface::textHeight(const QString&) const { return QFontMetrics(font_, writer_.get()).height(); }

int PrinterSurface::averageCharWidth() const { return QFontMetrics(font_, writer_.get()).averageCharWidth(); }

bool PrinterSurface::beginJob()
{
    if (setup_.printer.isEmpty() && setup_.file.isEmpty())
        return false;
    if (!pdf_.isOpen() && !pdf_.open(QIODevice::WriteOnly))
        return false;
    if (!painter_.begin(writer_.get()))
        return false;
    painter_.setFont(font_);
    return true;
}

void PrinterSurface::newPage() { writer_->newPage(); }

void PrinterSurface::drawText(int x, int y, const QString& text)
{
    if (!painter_.isActive())
        return;
    painter_.setFont(font_);
    painter_.drawText(x, y + QFontMetrics(font_, writer_.get()).ascent(), text);
}

bool PrinterSurface::endJob()
{
    if (!painter_.isActive())
        return false;
    const bool ended = painter_.end();
    pdf_.close();
    if (!setup_.printer.isEmpty()) {
        if (!ended)
            return false;
        print::Job job;
        job.printer = setup_.printer;
        job.pdf = pdf_.data();
        job.options = jobOptions(setup_);
        job.boundMs = kJobBoundMs;
        pdf_.setData(QByteArray());
        const QString printer = setup_.printer;
        print::SendJob(std::move(job), [printer](const print::JobResult& result) {
            if (result.sent)
                return;
            // Logged at once: the program may end before the windows tell it.
            modPrint::LogPrinterRefused(printer, result.why);
            ui::Post([printer, password = result.passwordAsked] { modPrint::ShowPrinterRefused(printer, password); });
        });
        return true;
    }
    mirla::WholeFile file(setup_.file);
    const bool written = ended && file.open() && file.write(pdf_.data()) && file.commit();
    cancelled_ = file.cancelled();
    pdf_.setData(QByteArray());
    return written;
}

QString PrinterSurface::outputFile() const { return setup_.printer.isEmpty() ? setup_.file : QString(); }

QString PrinterSurface::printerName() const { return setup_.printer; }

} // namespace mirla::calllog

namespace modPrint {

void PrintListView(const CallListView& list, const mirla::print::Setup& printer, bool onlySelected,
                   PrintHeaderTexts& header)
{
    mirla::calllog::PrinterSurface surface(printer);
    PrintListView(list, surface, onlySelected, header);
}

} // namespace modPrint
