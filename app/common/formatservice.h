// The program's one place for the regional formats that the call log, the
// main window and the call log window show (short date, long time, general
// date, currency), for turning day numbers into date-times and back, and for
// the clock. Every caller goes through formats() and clock(), so tests can
// install a fixed locale and a fixed time.
//
// Day numbers count days since 1899-12-30 (= 0), the time of day as fraction.
//
// Thread: user-interface thread (the installed objects are plain pointers).
#pragma once

#include <QDateTime>
#include <QHash>
#include <QLocale>
#include <QString>

#include <optional>

namespace mirla {

class FormatService {
public:
    explicit FormatService(QLocale locale = QLocale::system());
    virtual ~FormatService() = default;

    // The locale's short date with a four-digit year.
    QString shortDate(const QDate& date) const;
    // Always "HH:mm:ss" (the locale's long time adds zones or AM/PM).
    QString longTime(const QTime& time) const;
    // Short date, plus a blank and the long time unless the time is midnight.
    QString generalDate(const QDateTime& when) const;
    QString generalDate(double dayNumber) const;
    // A date typed in the short date format, a time of day ("H:mm" or
    // "H:mm:ss") may follow after blanks. The fields may be separated by any
    // non-digit; a one- or two-digit year 00-29 means 20yy, 30-99 19yy.
    // Nothing when the text is no valid date (the 31st of February, letters,
    // a time that is no time). The result is a wall-clock value held as UTC,
    // as DateTimeFromDays gives it.
    std::optional<QDateTime> readDate(const QString& text) const;
    // The locale's currency text with two decimals.
    QString currency(double amount) const;
    // A text written by currency() read back; nothing when it is no amount.
    std::optional<double> parseCurrency(const QString& text) const;

    const QLocale& locale() const { return locale_; }

private:
    QLocale locale_;
    // Three groups of digits in the format's order, a time may follow.
    std::optional<QDateTime> readDigits(const QString& text) const;
    QString shortFormat_;
    // The order of day, month and year in the short date format ("dMy").
    QString fieldOrder_;
    // Lists format thousands of rows of few distinct days and amounts.
    mutable QDate lastDate_;
    mutable QString lastDateText_;
    mutable QHash<qint64, QString> currencyTexts_;
};

// Day number -> date-time, rounded to the nearest second (a stored day number
// keeps 5 decimals, so truncating would show 14:03:09 as 14:03:08). The result
// is a wall-clock value held as UTC; read its date() and time().
QDateTime DateTimeFromDays(double days);
// Reads the date and time of day as they are, whatever the zone setting.
double DaysFromDateTime(const QDateTime& when);
// A duration total as "HH:mm:ss" whose hours go on past 24 ("25:00:00"), so
// totals over a day lose nothing.
QString DurationText(long long seconds);

// The installed format service; a system-locale one until setFormats is
// called. nullptr restores the default.
const FormatService& formats();
void setFormats(const FormatService* f);

// The clock the call log reads "now" from.
class Clock {
public:
    virtual ~Clock() = default;
    virtual QDateTime now() const { return QDateTime::currentDateTime(); }
};
const Clock& clock();
void setClock(const Clock* c);

// The clock spans are measured on (a call's duration, the answering
// machine's rings and recording limit): monotonic, so a changed wall clock
// never shortens or stretches them. Any thread.
class MonotonicClock {
public:
    virtual ~MonotonicClock() = default;
    // Milliseconds since an arbitrary start.
    virtual qint64 millis() const;
};
const MonotonicClock& monotonicClock();
// Installs a clock (not owned); nullptr restores the system's.
void setMonotonicClock(const MonotonicClock* c);

} // namespace mirla
