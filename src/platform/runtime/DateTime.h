#pragma once

// Dates and times. TDateTime is a double: its integer part counts days from 30 December 1899,
// its fraction is the time of day (for days before 1899-12-30 the fraction is subtracted, so
// -1.25 is 29 December 1899 06:00). Day numbers count from 1 January 0001 = day 1 (proleptic
// Gregorian; the engine stores dates this way). Offered here: Encode/Decode of dates and times,
// TTimeStamp, day numbers, conversions to and from QDate/QDateTime, Now/Date/Time, and
// FormatDateTime, DateToStr/TimeToStr/DateTimeToStr and StrToDate/StrToTime/StrToDateTime with
// an explicit TFormatSettings. Invalid values raise EConvertError.

#include "platform/runtime/FormatSettings.h"

#include <QDateTime>
#include <QString>

namespace kv::rt {

using TDateTime = double;

// Day number of 1899-12-30, the zero of TDateTime.
constexpr qint32 DateDelta = 693594;
constexpr qint32 MSecsPerDay = 86400000;
// Day numbers of 0001-01-01 and 9999-12-31.
constexpr qint32 MinDayNumber = 1;
constexpr qint32 MaxDayNumber = 3652059;

struct TTimeStamp {
    qint32 Time = 0;  // milliseconds since midnight
    qint32 Date = 0;  // day number
};

bool IsLeapYear(int year);
int DaysInAMonth(int year, int month);

bool TryEncodeDate(int year, int month, int day, TDateTime& value);
TDateTime EncodeDate(int year, int month, int day);
bool TryEncodeTime(int hour, int min, int sec, int msec, TDateTime& value);
TDateTime EncodeTime(int hour, int min, int sec, int msec);
TDateTime EncodeDateTime(int year, int month, int day, int hour, int min, int sec, int msec);
// Adds a time to a date, honouring the sign rule of dates before 1899-12-30.
TDateTime ComposeDateTime(TDateTime date, TDateTime time);

// Decoding rounds to the nearest millisecond first, so 23:59:59.9996 decodes as the next day.
void DecodeDate(TDateTime value, int& year, int& month, int& day);
void DecodeTime(TDateTime value, int& hour, int& min, int& sec, int& msec);
void DecodeDateTime(TDateTime value, int& year, int& month, int& day, int& hour, int& min, int& sec,
                    int& msec);
// 1 = Sunday ... 7 = Saturday.
int DayOfWeek(TDateTime value);

TTimeStamp DateTimeToTimeStamp(TDateTime value);
TDateTime TimeStampToDateTime(const TTimeStamp& stamp);

// Day numbers. EncodeDayNumber checks the date (years 1 to 9999); DecodeDayNumber accepts any
// number and extends the calendar beyond those years.
bool TryEncodeDayNumber(int year, int month, int day, qint32& dayNumber);
qint32 EncodeDayNumber(int year, int month, int day);
void DecodeDayNumber(qint64 dayNumber, int& year, int& month, int& day);

// QDate/QTime/QDateTime. The QDateTime is local time, as Now() is.
QDate DateTimeToQDate(TDateTime value);
QTime DateTimeToQTime(TDateTime value);
QDateTime DateTimeToQDateTime(TDateTime value);
TDateTime QDateToDateTime(const QDate& date);
TDateTime QTimeToDateTime(const QTime& time);
// The date and time fields as they stand in the value's own time spec.
TDateTime QDateTimeToDateTime(const QDateTime& value);

TDateTime Now();
TDateTime Date();
TDateTime Time();

QString FormatDateTime(const QString& format, TDateTime value,
                       const TFormatSettings& fs = SystemFormatSettings());
QString DateToStr(TDateTime value, const TFormatSettings& fs = SystemFormatSettings());
QString TimeToStr(TDateTime value, const TFormatSettings& fs = SystemFormatSettings());
QString DateTimeToStr(TDateTime value, const TFormatSettings& fs = SystemFormatSettings());

// Dates are read in the field order of fs.ShortDateFormat, separated by fs.DateSeparator; a
// missing year is the current one; two-digit years follow fs.TwoDigitYearCenturyWindow. Times
// are h[:n[:s[.z]]] with an optional AM/PM marker before or after.
bool TryStrToDate(const QString& text, TDateTime& value, const TFormatSettings& fs = SystemFormatSettings());
// A two-digit year belongs to the hundred years that start `window` years before `currentYear`;
// without a window (0 or less), to the current century.
int ExpandTwoDigitYear(int yy, int currentYear, int window);
TDateTime StrToDate(const QString& text, const TFormatSettings& fs = SystemFormatSettings());
bool TryStrToTime(const QString& text, TDateTime& value, const TFormatSettings& fs = SystemFormatSettings());
TDateTime StrToTime(const QString& text, const TFormatSettings& fs = SystemFormatSettings());
bool TryStrToDateTime(const QString& text, TDateTime& value,
                      const TFormatSettings& fs = SystemFormatSettings());
TDateTime StrToDateTime(const QString& text, const TFormatSettings& fs = SystemFormatSettings());

}  // namespace kv::rt
