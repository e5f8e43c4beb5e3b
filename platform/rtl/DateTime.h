// Date-time numbers of the class library: days since 30 December 1899 in local time, the time of
// day as the fraction. Negative values keep the class library's convention: the whole part is
// the day, the magnitude of the fraction is the time of day.
#pragma once

#include <QDateTime>
#include <QString>

namespace rtl {

using TDateTime = double;

inline constexpr double MSecsPerDay = 86400000.0;
inline constexpr double OneSecond = 1.0 / 86400.0;
inline constexpr double OneMinute = 1.0 / 1440.0;
inline constexpr double OneHour = 1.0 / 24.0;

bool IsLeapYear(int year);
int DaysInMonth(int year, int month);

// Raise EConvertError with the class library's message when an argument is out of range
// (years 1 to 9999 of the Gregorian calendar).
TDateTime EncodeDate(int year, int month, int day);
TDateTime EncodeTime(int hour, int min, int sec, int msec);
bool TryEncodeDate(int year, int month, int day, TDateTime &result);
bool TryEncodeTime(int hour, int min, int sec, int msec, TDateTime &result);

// Decoding first brings the value to the nearest whole millisecond.
void DecodeDate(TDateTime value, int &year, int &month, int &day);
void DecodeTime(TDateTime value, int &hour, int &min, int &sec, int &msec);
// 1 Sunday, 2 Monday ... 7 Saturday, of the day on which the value falls after rounding to the ms.
int DayOfWeek(TDateTime value);

// Whole days, cut toward zero, and what is left of the value.
TDateTime DateOf(TDateTime value);
TDateTime TimeOf(TDateTime value);

// Texts in the program's German formats: short date "dd.mm.yyyy", long time "hh:nn:ss".
// DateTimeToStr leaves the time out when it is exactly midnight.
QString DateToStr(TDateTime value);
QString TimeToStr(TDateTime value);
QString DateTimeToStr(TDateTime value);
// Reads a date, optionally followed by a time ("dd.mm.yyyy[ hh:nn[:ss]]", a two-digit year means
// 20yy or 19yy as the class library does); raises EConvertError with
// "'%s' ist keine gültige Datums- und Uhrzeitangabe" otherwise.
TDateTime StrToDateTime(const QString &text);
bool TryStrToDateTime(const QString &text, TDateTime &result);

// Bridges to Qt, in local time.
TDateTime FromQDateTime(const QDateTime &value);
QDateTime ToQDateTime(TDateTime value);
TDateTime FromQDate(const QDate &date);
QDate ToQDate(TDateTime value);
TDateTime FromQTime(const QTime &time);
QTime ToQTime(TDateTime value);

} // namespace rtl
