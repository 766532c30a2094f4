#include "formatservice.h"

#include <atomic>
#include <chrono>

#include <cmath>

namespace mirla {
namespace {

const QDate kDayZero(1899, 12, 30);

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

const FormatService* g_formats = nullptr;
const Clock* g_clock = nullptr;

} // namespace

FormatService::FormatService(QLocale locale)
    : locale_(std::move(locale)), shortFormat_(fourDigitYear(locale_.dateFormat(QLocale::ShortFormat)))
{ }

QString FormatService::shortDate(const QDate& date) const
{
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

QString FormatService::generalDate(double dayNumber) const { return generalDate(DateTimeFromDays(dayNumber)); }

QString FormatService::currency(double amount) const
{
    if (!std::isfinite(amount) || std::fabs(amount) > 1e12)
        return locale_.toCurrencyString(amount, locale_.currencySymbol(), 2);
    // Two decimals are shown, so equal cents give equal texts.
    const qint64 cents = std::llround(amount * 100.0);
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
    if (!std::isfinite(days) || std::fabs(days) > 3.0e6)
        return QDateTime(kDayZero, QTime(0, 0), Qt::UTC);
    const long long secs = std::llround(days * 86400.0);
    long long whole = secs / 86400;
    long long rest = secs % 86400;
    if (rest < 0) {
        rest += 86400;
        --whole;
    }
    // A wall-clock value without zone: as UTC it never meets a daylight-saving
    // gap (02:30 on the spring change day stays 02:30) and needs no zone data.
    return QDateTime(kDayZero.addDays(whole), QTime(0, 0).addSecs(static_cast<int>(rest)), Qt::UTC);
}

double DaysFromDateTime(const QDateTime& when)
{
    const double day = static_cast<double>(kDayZero.daysTo(when.date()));
    return day + when.time().msecsSinceStartOfDay() / 86400000.0;
}

QString DurationText(long long seconds)
{
    if (seconds < 0)
        seconds = 0;
    return QStringLiteral("%1:%2:%3")
        .arg(seconds / 3600, 2, 10, QLatin1Char('0'))
        .arg((seconds / 60) % 60, 2, 10, QLatin1Char('0'))
        .arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

const FormatService& formats()
{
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
