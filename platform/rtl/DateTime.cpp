/*
 * Converts between civil dates, times of day, text, Qt types and serial date-time numbers.
 * Encoding counts days from 1970 with daysFromCivil and shifts them by SerialEpoch. Decoding goes
 * through toTimeStamp, which rounds to whole milliseconds and splits the value into a serial day
 * and a non-negative millisecond count, so DecodeDate and DecodeTime always agree on the day.
 */
#include "DateTime.h"

#include "Exceptions.h"
#include "Messages.h"

#include <QRegularExpression>
#include <cmath>

namespace rtl {

namespace {

// Days from 1970-01-01 to the civil date (proleptic Gregorian), after H. Hinnant.
long long daysFromCivil(long long y, unsigned m, unsigned d)
{
    // The year is counted from March so that the leap day ends it. Traced for 1970-01-01: y 1969,
    // era 4, yoe 369, doy 306, doe 135080, giving 4*146097+135080-719468 = 0.
    y -= m <= 2;
    const long long era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<long long>(doe) - 719468;
}

void civilFromDays(long long z, int &year, int &month, int &day)
{
    z += 719468;
    // This is the inverse of daysFromCivil, and the era division floors for negative counts too.
    const long long era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const long long y = static_cast<long long>(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    year = static_cast<int>(y + (month <= 2));
}

// 30 December 1899 counted from 1 January 1970.
constexpr long long SerialEpoch = -25569;

struct TimeStamp {
    long long day;  // serial day (0 = 30 December 1899)
    long long msec; // milliseconds into that day
};

TimeStamp toTimeStamp(TDateTime value)
{
    // 0.99999999999 rounds to 86400000 ms and so decodes as midnight of day 1, not the end of day
    // 0.
    const double ms = std::nearbyint(value * MSecsPerDay);
    const long long total = static_cast<long long>(ms);
    const long long perDay = static_cast<long long>(MSecsPerDay);
    // The division cuts toward zero and the remainder is taken of the magnitude: -1.25 gives day
    // -1 and 21600000 ms, which is 06:00.
    return {total / perDay, std::llabs(total) % perDay};
}

QString two(int v) { return QString::number(v).rightJustified(2, QLatin1Char('0')); }

} // namespace

bool IsLeapYear(int year) { return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0); }

int DaysInMonth(int year, int month)
{
    static const int lengths[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month == 2 && IsLeapYear(year))
        return 29;
    return lengths[month - 1];
}

bool TryEncodeDate(int year, int month, int day, TDateTime &result)
{
    // The month is checked before DaysInMonth indexes its table with it.
    if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 || day > DaysInMonth(year, month))
        return false;
    // 1899-12-30 is -25569 days from 1970, which gives serial 0.
    result = static_cast<double>(daysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) -
                                 SerialEpoch);
    return true;
}

TDateTime EncodeDate(int year, int month, int day)
{
    TDateTime result = 0;
    if (!TryEncodeDate(year, month, day, result))
        throw EConvertError(QString::fromUtf8(msg::DateEncodeError));
    return result;
}

bool TryEncodeTime(int hour, int min, int sec, int msec, TDateTime &result)
{
    if (hour < 0 || hour >= 24 || min < 0 || min >= 60 || sec < 0 || sec >= 60 || msec < 0 || msec >= 1000)
        return false;
    // 12:30 gives 45000000 / 86400000 = 0.5208333.
    result = (hour * 3600000.0 + min * 60000.0 + sec * 1000.0 + msec) / MSecsPerDay;
    return true;
}

TDateTime EncodeTime(int hour, int min, int sec, int msec)
{
    TDateTime result = 0;
    if (!TryEncodeTime(hour, min, sec, msec, result))
        throw EConvertError(QString::fromUtf8(msg::TimeEncodeError));
    return result;
}

void DecodeDate(TDateTime value, int &year, int &month, int &day)
{
    civilFromDays(toTimeStamp(value).day + SerialEpoch, year, month, day);
}

void DecodeTime(TDateTime value, int &hour, int &min, int &sec, int &msec)
{
    long long ms = toTimeStamp(value).msec;
    hour = static_cast<int>(ms / 3600000);
    ms %= 3600000;
    min = static_cast<int>(ms / 60000);
    ms %= 60000;
    sec = static_cast<int>(ms / 1000);
    msec = static_cast<int>(ms % 1000);
}

int DayOfWeek(TDateTime value)
{
    // Serial day 0 is a Saturday (7).
    long long r = (toTimeStamp(value).day + 6) % 7;
    // Days below -6 leave a negative remainder: day -7 gives -1, which is lifted to 6, so Saturday
    // again.
    if (r < 0)
        r += 7;
    return static_cast<int>(r) + 1;
}

// The cut is toward zero: for -1.25, DateOf gives -1 and TimeOf gives -0.25.
TDateTime DateOf(TDateTime value) { return std::trunc(value); }
TDateTime TimeOf(TDateTime value) { return value - std::trunc(value); }

QString DateToStr(TDateTime value)
{
    int y, m, d;
    DecodeDate(value, y, m, d);
    return two(d) + QLatin1Char('.') + two(m) + QLatin1Char('.') + QString::number(y).rightJustified(4, QLatin1Char('0'));
}

QString TimeToStr(TDateTime value)
{
    int h, n, s, ms;
    DecodeTime(value, h, n, s, ms);
    return two(h) + QLatin1Char(':') + two(n) + QLatin1Char(':') + two(s);
}

QString DateTimeToStr(TDateTime value)
{
    int h, n, s, ms;
    DecodeTime(value, h, n, s, ms);
    // Only hours, minutes and seconds count, after rounding, so 00:00:00.400 prints the date
    // alone.
    if (h == 0 && n == 0 && s == 0)
        return DateToStr(value);
    return DateToStr(value) + QLatin1Char(' ') + TimeToStr(value);
}

bool TryStrToDateTime(const QString &text, TDateTime &result)
{
    // Matches a day and month of one or two digits and a year of one to four digits. Then come an
    // optional hh:nn, an optional :ss and one to three fraction digits after a point or comma.
    static const QRegularExpression re(QStringLiteral(
        R"(^\s*(\d{1,2})\.(\d{1,2})\.(\d{1,4})(?:\s+(\d{1,2}):(\d{1,2})(?::(\d{1,2})(?:[.,](\d{1,3}))?)?)?\s*$)"));
    const QRegularExpressionMatch m = re.match(text);
    if (!m.hasMatch())
        return false;
    int year = m.captured(3).toInt();
    // Years of one or two digits get a century: 49 is 2049, 50 is 1950, 7 is 2007.
    if (m.captured(3).size() <= 2)
        year += year < 50 ? 2000 : 1900;
    TDateTime date = 0;
    if (!TryEncodeDate(year, m.captured(2).toInt(), m.captured(1).toInt(), date))
        return false;
    TDateTime time = 0;
    if (m.hasCaptured(4)) {
        const QString msText = m.captured(7);
        // The digits are read as a decimal fraction, so '5' is 500 ms and '05' is 50 ms.
        const int msec = msText.isEmpty() ? 0 : msText.leftJustified(3, QLatin1Char('0')).toInt();
        if (!TryEncodeTime(m.captured(4).toInt(), m.captured(5).toInt(),
                           m.hasCaptured(6) ? m.captured(6).toInt() : 0, msec, time))
            return false;
    }
    // A date before 30 December 1899 is negative, so the time is subtracted to keep the fraction's
    // magnitude the time of day.
    result = date < 0 ? date - time : date + time;
    return true;
}

TDateTime StrToDateTime(const QString &text)
{
    TDateTime result = 0;
    if (!TryStrToDateTime(text, result))
        throw EConvertError(Fmt(QString::fromUtf8(msg::InvalidDateTime), text));
    return result;
}

TDateTime FromQDate(const QDate &date)
{
    // The day is counted as the difference of Julian day numbers.
    return static_cast<double>(date.toJulianDay() - QDate(1899, 12, 30).toJulianDay());
}

TDateTime FromQTime(const QTime &time) { return time.msecsSinceStartOfDay() / MSecsPerDay; }

TDateTime FromQDateTime(const QDateTime &value)
{
    // The value is converted to local time first, so any time spec gives local wall-clock time.
    const QDateTime local = value.toLocalTime();
    const TDateTime date = FromQDate(local.date());
    const TDateTime time = FromQTime(local.time());
    return date < 0 ? date - time : date + time;
}

QDate ToQDate(TDateTime value)
{
    int y, m, d;
    DecodeDate(value, y, m, d);
    return QDate(y, m, d);
}

QTime ToQTime(TDateTime value)
{
    int h, n, s, ms;
    DecodeTime(value, h, n, s, ms);
    return QTime(h, n, s, ms);
}

QDateTime ToQDateTime(TDateTime value) { return QDateTime(ToQDate(value), ToQTime(value)); }

} // namespace rtl
