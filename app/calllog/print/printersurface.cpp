#include "printersurface.h"

#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetrics>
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

PrinterSurface::PrinterSurface(QPrinter& printer) : printer_(printer) { }

PrinterSurface::~PrinterSurface()
{
    if (painter_.isActive())
        painter_.end();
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
    return QFontMetrics(font_, &printer_).horizontalAdvance(text);
}

int PrinterSurface::textHeight(const QString&) const { return QFontMetrics(font_, &printer_).height(); }

int PrinterSurface::averageCharWidth() const { return QFontMetrics(font_, &printer_).averageCharWidth(); }

bool PrinterSurface::beginJob()
{
    if (!painter_.begin(&printer_))
        return false;
    painter_.setFont(font_);
    return true;
}

void PrinterSurface::newPage() { printer_.newPage(); }

void PrinterSurface::drawText(int x, int y, const QString& text)
{
    if (!painter_.isActive())
        return;
    painter_.setFont(font_);
    painter_.drawText(x, y + QFontMetrics(font_, &printer_).ascent(), text);
}

void PrinterSurface::endJob()
{
    if (painter_.isActive())
        painter_.end();
}

} // namespace mirla::calllog

namespace modPrint {

void PrintListView(const CallListView& list, QPrinter& printer, bool onlySelected, PrintHeaderTexts& header)
{
    mirla::calllog::PrinterSurface surface(printer);
    PrintListView(list, surface, onlySelected, header);
}

} // namespace modPrint
