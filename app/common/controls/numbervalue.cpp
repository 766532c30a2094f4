/*
 * Turns the start of typed text into a bounded whole number. LeadingNumber copies the longest
 * leading numeric form into a buffer and converts it. ClampRounded then rounds a double and clamps
 * it into 32-bit bounds.
 */
#include "numbervalue.h"

#include <cmath>

namespace nummertext {

double LeadingNumber(const QString& text)
{
    QString s;
    int i = 0;
    const int n = text.size();
    // Only spaces and tabs are skipped, e.g. "  -3.5x" reads as -3.5.
    while (i < n && (text[i] == QLatin1Char(' ') || text[i] == QLatin1Char('\t')))
        ++i;
    if (i < n && (text[i] == QLatin1Char('+') || text[i] == QLatin1Char('-')))
        s += text[i++];
    bool digits = false;
    while (i < n && text[i] >= QLatin1Char('0') && text[i] <= QLatin1Char('9')) {
        s += text[i++];
        digits = true;
    }
    if (i < n && text[i] == QLatin1Char('.')) {
        s += text[i++];
        while (i < n && text[i] >= QLatin1Char('0') && text[i] <= QLatin1Char('9')) {
            s += text[i++];
            digits = true;
        }
    }
    // A sign or point alone, as in "-." or "+", is no number.
    if (!digits)
        return 0.0;
    if (i < n &&
        (text[i] == QLatin1Char('e') || text[i] == QLatin1Char('E') || text[i] == QLatin1Char('d') ||
         text[i] == QLatin1Char('D'))) {
        // A d or D marker is written as e, so "1.5d2" becomes "1.5e2", which is 150; a marker
        // without digits, as in "3e", is dropped and gives 3.
        QString exp = QStringLiteral("e");
        int j = i + 1;
        if (j < n && (text[j] == QLatin1Char('+') || text[j] == QLatin1Char('-')))
            exp += text[j++];
        bool expDigits = false;
        while (j < n && text[j] >= QLatin1Char('0') && text[j] <= QLatin1Char('9')) {
            exp += text[j++];
            expDigits = true;
        }
        if (expDigits)
            s += exp;
    }
    bool ok = false;
    const double v = s.toDouble(&ok);
    if (ok)
        return v;
    // Only an exponent out of range fails here: the sign of the overflow
    // still tells which bound the value lies beyond.
    if (s.contains(QLatin1String("e-")))
        return 0.0;
    // E.g. "-1e999" gives negative infinity, and "1e999" gives positive infinity.
    return s.startsWith(QLatin1Char('-')) ? -HUGE_VAL : HUGE_VAL;
}

std::int32_t ClampRounded(double value, std::int32_t minCount, std::int32_t maxCount)
{
    double v = std::nearbyint(value); // default rounding: halves to even
    // NaN would make both comparisons below false and the cast undefined, so it counts as 0.
    if (std::isnan(v))
        v = 0.0;
    // Infinities are caught by these bounds too, so the cast always sees a value between two int32
    // values.
    if (v < minCount)
        v = minCount;
    if (v > maxCount)
        v = maxCount;
    return static_cast<std::int32_t>(v);
}

} // namespace nummertext
