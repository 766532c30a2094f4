/*
 * Formats dates, times and currency amounts for one locale, reads typed dates and amounts back,
 * and converts day numbers to and from date-times. A day number is first split by dayAndSecond
 * into whole days from day zero and a rounded second of the day, and generalDate and
 * DateTimeFromDays build their results from that pair. Typed dates go through readDigits, which
 * uses the field order taken from the short date format, before falling back to the locale's own
 * parser. The free functions hand out an installed service or clock, or a built-in default.
 */
#include "formatservice.h"

#include <atomic>
#include <chrono>

#include <cmath>
#include <optional>
#include <utility>

namespace mirla {
namespace {

const QDate kDayZero(1899, 12, 30);

// The first "yy" becomes "yyyy" ("dd.MM.yy" gives "dd.MM.yyyy"); a format with no year at all gets
// " yyyy" appended.
QString fourDigitYear(QString format)
{
    if (format.contains(QStringLiteral("yyyy")))
        return format;
    const qsizetype at = format.indexOf(QStringLiteral("yy"));
    if (at >= 0)
        format.replace(at, 2, QStringLiteral("yyyy"));
    else
        format += QStringLiteral(" yyyy");
    return format;
}

// "dMy", "Mdy", "ydM"...: the order in which the format names its fields.
QString fieldOrderOf(const QString& format)
{
    QString order;
    for (const QChar c : format) {
        const QChar f = c == QLatin1Char('d') || c == QLatin1Char('M') || c == QLatin1Char('y') ? c : QChar();
        if (!f.isNull() && !order.contains(f))
            order += f;
    }
    // Each field counts once, at its first letter: "MM/dd/yyyy" gives "Mdy". A format lacking any
    // of the three falls back to "dMy".
    return order.size() == 3 ? order : QStringLiteral("dMy");
}

// "15:30" or "15:30:00" (hours may have one digit).
std::optional<QTime> readTime(const QString& text)
{
    const QStringList parts = text.split(QLatin1Char(':'));
    // Each part must be one or two digits; QTime then refuses hours over 23 and minutes or seconds
    // over 59, so "9:05" gives 09:05:00 and "24:00" gives nothing.
    if (parts.size() < 2 || parts.size() > 3)
        return std::nullopt;
    int v[3] = {0, 0, 0};
    for (qsizetype i = 0; i < parts.size(); ++i) {
        const QString& p = parts.at(i);
        if (p.isEmpty() || p.size() > 2)
            return std::nullopt;
        for (const QChar c : p)
            if (c < QLatin1Char('0') || c > QLatin1Char('9'))
                return std::nullopt;
        v[i] = p.toInt();
    }
    const QTime t(v[0], v[1], v[2]);
    if (!t.isValid())
        return std::nullopt;
    return t;
}

// A day number as whole days from day zero and the second of that day,
// rounded to the second; none for a value no date is made of.
std::optional<std::pair<long long, int>> dayAndSecond(double days)
{
    if (!std::isfinite(days) || std::fabs(days) > 3.0e6)
        return std::nullopt;
    // Rounding before the split lets a value just short of midnight roll into the next day at
    // second 0 instead of showing a second that does not exist.
    const long long secs = std::llround(days * 86400.0);
    long long whole = secs / 86400;
    long long rest = secs % 86400;
    // Integer division truncates toward zero, so negatives are moved down a day: -0.25 gives secs
    // -21600, whole 0 and rest -21600, corrected to day -1 at second 64800 (18:00).
    if (rest < 0) {
        rest += 86400;
        --whole;
    }
    return std::make_pair(whole, static_cast<int>(rest));
}

const FormatService* g_formats = nullptr;
const Clock* g_clock = nullptr;

} // namespace

// shortFormat_ reads the member locale_ because the parameter was moved from; this relies on
// locale_ being declared before shortFormat_, and shortFormat_ before fieldOrder_.
FormatService::FormatService(QLocale locale)
    : locale_(std::move(locale)),
      shortFormat_(fourDigitYear(locale_.dateFormat(QLocale::ShortFormat))),
      fieldOrder_(fieldOrderOf(shortFormat_))
{ }

QString FormatService::shortDate(const QDate& date) const
{
    // A one-entry cache for runs of equal dates; the null check forces formatting on the first
    // call, when lastDate_ is still a default QDate that an invalid argument would equal.
    if (date != lastDate_ || lastDateText_.isNull()) {
        lastDate_ = date;
        lastDateText_ = locale_.toString(date, shortFormat_);
    }
    return lastDateText_;
}

QString FormatService::longTime(const QTime& time) const
{
    if (!time.isValid())
        return QString();
    // The eight characters are built directly: 9:05:07 becomes '0','9',':','0','5',':','0','7',
    // with no colon after the seconds.
    const int parts[3] = {time.hour(), time.minute(), time.second()};
    QChar text[8];
    for (int i = 0; i < 3; ++i) {
        text[i * 3] = QLatin1Char(static_cast<char>('0' + parts[i] / 10));
        text[i * 3 + 1] = QLatin1Char(static_cast<char>('0' + parts[i] % 10));
        if (i < 2)
            text[i * 3 + 2] = QLatin1Char(':');
    }
    return QString(text, 8);
}

QString FormatService::generalDate(const QDateTime& when) const
{
    const QString date = shortDate(when.date());
    if (when.time() == QTime(0, 0))
        return date;
    return date + QLatin1Char(' ') + longTime(when.time());
}

QString FormatService::generalDate(double dayNumber) const
{
    // Made from the day and the second without a date-time in between: a
    // list of calls shows thousands of them.
    const auto split = dayAndSecond(dayNumber);
    // Here DateTimeFromDays gives day zero at midnight, so the text is that date alone.
    if (!split)
        return generalDate(DateTimeFromDays(dayNumber));
    // E.g. 45000.5 gives day 45000 and second 43200, shown as the date plus " 12:00:00".
    const QString date = shortDate(kDayZero.addDays(split->first));
    if (split->second == 0)
        return date;
    return date + QLatin1Char(' ') + longTime(QTime::fromMSecsSinceStartOfDay(split->second * 1000));
}

std::optional<QDateTime> FormatService::readDate(const QString& text) const
{
    if (auto numeric = readDigits(text))
        return numeric;
    // A format with month names: the locale reads its own form.
    const QString simple = text.simplified();
    // Tried with seconds, then minutes, then no time; the first success is rebuilt as UTC with the
    // same date and time, so no zone shift applies.
    for (const QString& timeFormat : {QStringLiteral(" H:mm:ss"), QStringLiteral(" H:mm"), QString()}) {
        const QDateTime t = locale_.toDateTime(simple, shortFormat_ + timeFormat);
        if (t.isValid())
            return QDateTime(t.date(), t.time(), Qt::UTC);
    }
    return std::nullopt;
}

std::optional<QDateTime> FormatService::readDigits(const QString& text) const
{
    const QStringList words = text.simplified().split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (words.isEmpty() || words.size() > 2)
        return std::nullopt;
    // Three groups of digits in the format's order, anything else between.
    QStringList groups;
    QString current;
    // A digit run ends at any non-digit; a separator after the last group is accepted ("5.3.24.").
    for (const QChar c : words.front()) {
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9')) {
            current += c;
        } else if (!current.isEmpty()) {
            groups << current;
            current.clear();
        } else {
            return std::nullopt; // a leading separator, or two in a row
        }
    }
    if (!current.isEmpty())
        groups << current;
    // fieldOrder_ always has three letters, so groups map to fields by position: with "dMy",
    // "5.3.24" gives day 5, month 3, year 2024.
    if (groups.size() != 3)
        return std::nullopt;
    int day = 0, month = 0, year = 0;
    for (int i = 0; i < 3; ++i) {
        const QString& g = groups.at(i);
        const QChar field = fieldOrder_.at(i);
        if (field == QLatin1Char('y')) {
            if (g.size() <= 2) {
                const int yy = g.toInt();
                year = yy < 30 ? 2000 + yy : 1900 + yy;
            } else if (g.size() == 4) {
                year = g.toInt();
            } else {
                return std::nullopt;
            }
        } else {
            if (g.size() > 2)
                return std::nullopt;
            (field == QLatin1Char('d') ? day : month) = g.toInt();
        }
    }
    const QDate date(year, month, day);
    if (!date.isValid())
        return std::nullopt;
    QTime time(0, 0);
    if (words.size() == 2) {
        const auto t = readTime(words.at(1));
        if (!t)
            return std::nullopt;
        time = *t;
    }
    return QDateTime(date, time, Qt::UTC);
}

QString FormatService::currency(double amount) const
{
    // Outside this range the amount is formatted directly and not cached; the bound also keeps
    // amount * 100 well within what llround returns.
    if (!std::isfinite(amount) || std::fabs(amount) > 1e12)
        return locale_.toCurrencyString(amount, locale_.currencySymbol(), 2);
    // Two decimals are shown, so equal cents give equal texts.
    const qint64 cents = std::llround(amount * 100.0);
    // Keyed by rounded cents and formatted from them, so 1.004 and 1.0 share the text for 1.00;
    // the whole cache is emptied once it passes 4096 texts.
    auto it = currencyTexts_.constFind(cents);
    if (it != currencyTexts_.constEnd())
        return *it;
    if (currencyTexts_.size() > 4096)
        currencyTexts_.clear();
    return *currencyTexts_.insert(cents, locale_.toCurrencyString(cents / 100.0, locale_.currencySymbol(), 2));
}

std::optional<double> FormatService::parseCurrency(const QString& text) const
{
    QString t = text;
    bool negative = false;
    // Symbol and ISO code are removed wherever they stand, and parentheses around the rest mean
    // negative: with symbol "$" and a decimal point, "(12.50 $)" becomes "12.50" and then -12.5.
    t.remove(locale_.currencySymbol(QLocale::CurrencySymbol));
    t.remove(locale_.currencySymbol(QLocale::CurrencyIsoCode));
    t = t.trimmed();
    if (t.startsWith(QLatin1Char('(')) && t.endsWith(QLatin1Char(')'))) {
        negative = true;
        t = t.mid(1, t.size() - 2).trimmed();
    }
    t.remove(QChar(0x00A0));
    t.remove(QChar(0x202F));
    bool ok = false;
    double v = locale_.toDouble(t, &ok);
    if (!ok) {
        // Sign placed apart from the number ("- 1,20").
        QString compact = t;
        compact.remove(QLatin1Char(' '));
        v = locale_.toDouble(compact, &ok);
        if (!ok)
            return std::nullopt;
    }
    return negative ? -v : v;
}

QDateTime DateTimeFromDays(double days)
{
    const auto split = dayAndSecond(days);
    if (!split)
        return QDateTime(kDayZero, QTime(0, 0), Qt::UTC);
    // A wall-clock value without zone: as UTC it never meets a daylight-saving
    // gap (02:30 on the spring change day stays 02:30) and needs no zone data.
    return QDateTime(kDayZero.addDays(split->first), QTime(0, 0).addSecs(split->second), Qt::UTC);
}

double DaysFromDateTime(const QDateTime& when)
{
    // The inverse of DateTimeFromDays: 1899-12-29 at 18:00 gives -1 + 0.75 = -0.25, which
    // dayAndSecond splits back to the same day and second.
    const double day = static_cast<double>(kDayZero.daysTo(when.date()));
    return day + when.time().msecsSinceStartOfDay() / 86400000.0;
}

QString DurationText(long long seconds)
{
    // Negative totals show as 00:00:00; hours are not wrapped, so 90061 seconds give "25:01:01".
    if (seconds < 0)
        seconds = 0;
    return QStringLiteral("%1:%2:%3")
        .arg(seconds / 3600, 2, 10, QLatin1Char('0'))
        .arg((seconds / 60) % 60, 2, 10, QLatin1Char('0'))
        .arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

const FormatService& formats()
{
    // Built on first call with the system locale; an installed service is not owned and must
    // outlive its use.
    static const FormatService system;
    return g_formats ? *g_formats : system;
}

void setFormats(const FormatService* f) { g_formats = f; }

const Clock& clock()
{
    static const Clock system;
    return g_clock ? *g_clock : system;
}

void setClock(const Clock* c) { g_clock = c; }

qint64 MonotonicClock::millis() const
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

namespace {
// Atomic, unlike the other two pointers, because the monotonic clock may be read from any thread.
std::atomic<const MonotonicClock*> g_monotonic{nullptr};
}

const MonotonicClock& monotonicClock()
{
    static const MonotonicClock system;
    const MonotonicClock* c = g_monotonic.load();
    return c ? *c : system;
}

void setMonotonicClock(const MonotonicClock* c) { g_monotonic.store(c); }

} // namespace mirla
