/*
 * Converts dates and times between calendar fields, day numbers, TDateTime values (days, with the
 * time as fraction), Qt's types and text. Decoding goes through DateTimeToTimeStamp, which rounds
 * to whole milliseconds once, so that date and time fields agree. For output, FormatDateTime
 * decodes the value and appendFormat walks the pattern, calling itself for patterns named inside
 * patterns. For input, scanDate and scanTime move one Scanner over the text, and the TryStrTo
 * functions also demand that nothing is left over. The Try functions report failure as false;
 * their throwing partners raise EConvertError.
 */
#include "platform/runtime/DateTime.h"

#include "platform/runtime/Exceptions.h"

#include <cmath>

namespace kv::rt {

namespace {

// Day numbers count 0001-01-01 as 1, while the two functions below count from 1970-01-01 as 0;
// this is the distance between them.
constexpr qint64 kUnixEpochDayNumber = 719163;  // 1970-01-01

// Days since 1970-01-01 in the Gregorian calendar. Years are taken to start in March, which puts
// the leap day last, and are grouped in eras of 400 years with 146097 days. For 2000-03-01 the era
// is 5 and the day within it 0, so the result is 5 * 146097 - 719468 = 11017.
qint64 daysFromCivil(qint64 y, int m, int d) {
    // January and February belong to the year that began the previous March.
    y -= m <= 2;
    // Subtracting 399 makes the division round down for negative years: -1 falls in era -1, not 0.
    const qint64 era = (y >= 0 ? y : y - 399) / 400;
    const qint64 yoe = y - era * 400;
    // (153 * k + 2) / 5 is the number of days before the k-th month counted from March = 0: 0, 31,
    // 61, 92 and so on. It reproduces the 31 and 30 day pattern without a table.
    const qint64 doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const qint64 doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // 719468 is the number of days from 0000-03-01, where era 0 starts, to 1970-01-01.
    return era * 146097 + doe - 719468;
}

// The inverse of daysFromCivil: 11017 + 719468 = 730485 is era 5 with day 0, which gives
// 2000-03-01.
void civilFromDays(qint64 z, int& year, int& month, int& day) {
    z += 719468;
    const qint64 era = (z >= 0 ? z : z - 146096) / 146097;
    const qint64 doe = z - era * 146097;
    // Taking out the leap days passed so far leaves years of 365 days. Without the corrections,
    // the last days of an era's later years would be counted into the next year.
    const qint64 yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const qint64 doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    // Inverts the month formula used in daysFromCivil; 0 is March and 11 is February.
    const qint64 mp = (5 * doy + 2) / 153;
    day = int(doy - (153 * mp + 2) / 5 + 1);
    month = int(mp < 10 ? mp + 3 : mp - 9);
    // Needs the month set just above: January and February go back to the following calendar year.
    year = int(yoe + era * 400 + (month <= 2));
}

[[noreturn]] void dateEncodeError() {
    throw EConvertError(QStringLiteral("Invalid argument to date encode"));
}
[[noreturn]] void timeEncodeError() {
    throw EConvertError(QStringLiteral("Invalid argument to time encode"));
}

// The fields of one value, split once and used for formatting and for the Decode functions.
// dayOfWeek runs from 1 for Sunday to 7 for Saturday, and hasTime is false at exactly midnight.
struct Decoded {
    int year = 0, month = 0, day = 0, hour = 0, min = 0, sec = 0, msec = 0, dayOfWeek = 1;
    bool hasTime = false;
};

Decoded decode(TDateTime value) {
    // Raises EConvertError for infinities, NaN and values far outside any calendar.
    const TTimeStamp ts = DateTimeToTimeStamp(value);
    Decoded d;
    DecodeDayNumber(ts.Date, d.year, d.month, d.day);
    // Time is milliseconds since midnight and not negative. 45296789 splits into 12 hours, 34
    // minutes, 56 seconds and 789 milliseconds.
    d.hour = ts.Time / 3600000;
    d.min = ts.Time / 60000 % 60;
    d.sec = ts.Time / 1000 % 60;
    d.msec = ts.Time % 1000;
    d.hasTime = ts.Time != 0;
    // Day number 1 (0001-01-01) was a Monday.
    d.dayOfWeek = int(((qint64(ts.Date) % 7) + 7) % 7) + 1;
    return d;
}

// Pads but does not cut: 7 with two digits is "07", and a longer number keeps its digits.
QString number(int value, int minDigits) {
    return QString::number(value).rightJustified(minDigits, u'0');
}

// Looks ahead through the whole pattern, because the marker usually follows the hour it affects.
// Quoted text is skipped, so an "a/p" inside quotes does not switch to the 12-hour clock.
bool hasAmPm(const QString& f) {
    for (qsizetype i = 0; i < f.size(); ++i) {
        const QChar c = f[i];
        if (c == u'"' || c == u'\'') {
            const qsizetype end = f.indexOf(c, i + 1);
            // After an unclosed quote the rest is literal text and can hold no marker.
            if (end < 0) return false;
            i = end;
        } else if (c == u'a' || c == u'A') {
            if (f.mid(i, 5).compare(QLatin1String("am/pm"), Qt::CaseInsensitive) == 0 ||
                f.mid(i, 3).compare(QLatin1String("a/p"), Qt::CaseInsensitive) == 0 ||
                f.mid(i, 4).compare(QLatin1String("ampm"), Qt::CaseInsensitive) == 0)
                return true;
        }
    }
    return false;
}

// Declared early because appendDatePart and appendFormat call each other.
void appendFormat(QString& out, const QString& f, const Decoded& d, const TFormatSettings& fs, int level);

// The year, month or day that a run of Count letters Token (Y, M or D) stands for.
void appendDatePart(QString& out, char16_t token, qsizetype count, const Decoded& d, const TFormatSettings& fs,
                    int level) {
    switch (token) {
        case u'Y':
            // One or two letters give the year within its century, 2024 as "24"; three or more
            // give at least four digits.
            out += count <= 2 ? number(((d.year % 100) + 100) % 100, 2) : number(d.year, 4);
            break;
        case u'M':
            if (count == 1)
                out += QString::number(d.month);
            else if (count == 2)
                out += number(d.month, 2);
            else if (count == 3)
                out += fs.ShortMonthNames[d.month - 1];
            else
                out += fs.LongMonthNames[d.month - 1];
            break;
        default:
            switch (count) {
                case 1:
                    out += QString::number(d.day);
                    break;
                case 2:
                    out += number(d.day, 2);
                    break;
                case 3:
                    out += fs.ShortDayNames[d.dayOfWeek - 1];
                    break;
                case 4:
                    out += fs.LongDayNames[d.dayOfWeek - 1];
                    break;
                case 5:
                    // Five letters stand for the short date pattern and six or more for the long
                    // one. The raised level ends the recursion if that pattern contains such a run
                    // itself.
                    appendFormat(out, fs.ShortDateFormat, d, fs, level + 1);
                    break;
                default:
                    appendFormat(out, fs.LongDateFormat, d, fs, level + 1);
                    break;
            }
    }
}

// The hour, minute, second or millisecond that a run of Count letters Token (H, N, S or Z)
// stands for.
void appendTimePart(QString& out, char16_t token, qsizetype count, const Decoded& d, bool twelveHour) {
    switch (token) {
        case u'H': {
            int h = d.hour;
            if (twelveHour) {
                // Hour 0 shows as 12, 12 stays 12 and 13 shows as 1.
                h %= 12;
                if (h == 0) h = 12;
            }
            out += number(h, count > 1 ? 2 : 1);
            break;
        }
        case u'N':
            out += number(d.min, count > 1 ? 2 : 1);
            break;
        case u'S':
            out += number(d.sec, count > 1 ? 2 : 1);
            break;
        default:
            // With one or two letters 7 milliseconds print as "7", with three or more as "007".
            out += number(d.msec, count <= 2 ? 1 : 3);
    }
}

// The morning or afternoon marker that starts at f[i] (am/pm, a/p, ampm), or the letter itself;
// the letters taken are returned.
qsizetype appendAmPm(QString& out, const QString& f, qsizetype i, const Decoded& d, const TFormatSettings& fs) {
    const QChar c = f[i];
    const bool pm = d.hour >= 12;
    if (f.mid(i, 5).compare(QLatin1String("am/pm"), Qt::CaseInsensitive) == 0) {
        QString marker = pm ? QStringLiteral("pm") : QStringLiteral("am");
        // The case of the pattern's first letter decides for the whole marker.
        if (c.isUpper()) marker = marker.toUpper();
        out += marker;
        return 5;
    }
    if (f.mid(i, 3).compare(QLatin1String("a/p"), Qt::CaseInsensitive) == 0) {
        out += c.isUpper() ? QChar(pm ? u'P' : u'A') : QChar(pm ? u'p' : u'a');
        return 3;
    }
    if (f.mid(i, 4).compare(QLatin1String("ampm"), Qt::CaseInsensitive) == 0) {
        // This form takes the texts from the settings unchanged, whatever the case of the pattern.
        out += pm ? fs.TimePMString : fs.TimeAMString;
        return 4;
    }
    // An 'a' that begins no marker is copied as text. Returning 1 keeps the caller's loop moving.
    out += c;
    return 1;
}

void appendFormat(QString& out, const QString& f, const Decoded& d, const TFormatSettings& fs, int level) {
    // Patterns name other patterns (ddddd, c, t); two levels are all any real pattern needs and
    // stop a pattern that names itself.
    if (level >= 2) return;
    // Decided for each pattern by itself: a marker in an outer pattern does not change the hours
    // of a time pattern it refers to.
    const bool twelveHour = hasAmPm(f);
    // The last pattern letter seen. Separators and quoted text leave it alone, so the colon in
    // "h:mm" does not hide the 'h'.
    char16_t lastToken = u' ';
    const qsizetype n = f.size();
    qsizetype i = 0;
    // Length of the run of one letter at i, ignoring case. It starts at 1 because the character at
    // i has already matched.
    auto runOf = [&](char16_t upper) {
        qsizetype count = 1;
        while (i + count < n && f[i + count].toUpper().unicode() == upper) ++count;
        return count;
    };
    while (i < n) {
        const QChar c = f[i];
        char16_t token = c.unicode();
        if (token >= u'a' && token <= u'z') token = char16_t(token - 32);
        if (token >= u'A' && token <= u'Z') {
            // 'm' straight after an hour means minutes, elsewhere the month: in "hh:mm dd/mm" the
            // first pair is minutes and the second, following 'd', the month.
            if (token == u'M' && lastToken == u'H') token = u'N';
            lastToken = token;
        }
        switch (token) {
            case u'Y':
            case u'M':
            case u'D': {
                const qsizetype count = runOf(token);
                appendDatePart(out, token, count, d, fs, level);
                i += count;
                break;
            }
            case u'H':
            case u'N':
            case u'S':
            case u'Z': {
                // An 'm' read as minutes still counts its own letter.
                const qsizetype count = runOf(c.toUpper().unicode());
                appendTimePart(out, token, count, d, twelveHour);
                i += count;
                break;
            }
            case u'T': {
                const qsizetype count = runOf(u'T');
                // One 't' is the short time pattern, two or more the long one.
                appendFormat(out, count == 1 ? fs.ShortTimeFormat : fs.LongTimeFormat, d, fs, level + 1);
                i += count;
                break;
            }
            case u'C': {
                const qsizetype count = runOf(u'C');
                appendFormat(out, fs.ShortDateFormat, d, fs, level + 1);
                // A value at exactly midnight is written as a date alone.
                if (d.hasTime) {
                    out += u' ';
                    appendFormat(out, fs.LongTimeFormat, d, fs, level + 1);
                }
                i += count;
                break;
            }
            case u'A':
                i += appendAmPm(out, f, i, d, fs);
                break;
            case u'/':
                out += fs.DateSeparator;
                ++i;
                break;
            case u':':
                out += fs.TimeSeparator;
                ++i;
                break;
            case u'\'':
            case u'"': {
                qsizetype end = f.indexOf(c, i + 1);
                // An unclosed quote takes the rest of the pattern; i then passes n and the loop
                // ends. Two quotes side by side add nothing.
                if (end < 0) end = n;
                out += f.mid(i + 1, end - i - 1);
                i = end + 1;
                break;
            }
            default:
                out += c;
                ++i;
        }
    }
}

// ---- parsing ----

struct Scanner {
    // A reference, so the text must outlive the scanner.
    const QString& s;
    // A failed read may already have moved past blanks or earlier parts. There is no way back, so
    // a caller that wants another reading starts a new Scanner.
    qsizetype pos = 0;

    void blanks() {
        while (pos < s.size() && s[pos] == u' ') ++pos;
    }
    bool number(int& value, int& digits) {
        blanks();
        const qsizetype start = pos;
        int v = 0;
        // Stops once the value reaches 1000, so it stays at or below 9999 and cannot overflow.
        // "20240115" yields 2024 and leaves "0115" unread.
        while (pos < s.size() && s[pos].unicode() >= u'0' && s[pos].unicode() <= u'9' && v < 1000) {
            v = v * 10 + (s[pos].unicode() - u'0');
            ++pos;
        }
        // Leading zeros count, which lets scanDate tell the year "05" from "0005".
        digits = int(pos - start);
        if (digits == 0) return false;
        value = v;
        return true;
    }
    bool character(QChar c) {
        blanks();
        if (pos < s.size() && s[pos] == c) {
            ++pos;
            return true;
        }
        return false;
    }
    bool word(const QString& w) {
        blanks();
        // An empty word would match anywhere, so a blank marker in the settings would make each
        // time look marked.
        if (w.isEmpty()) return false;
        if (s.mid(pos, w.size()).compare(w, Qt::CaseInsensitive) == 0) {
            pos += w.size();
            return true;
        }
        return false;
    }
    bool atEnd() {
        blanks();
        return pos >= s.size();
    }
};

enum class DateOrder { MDY, DMY, YMD };

// The first year, month or day letter outside quotes decides the order: "dd/mm/yyyy" is day first.
// A pattern with none of them reads as month first.
DateOrder dateOrder(const QString& f) {
    for (qsizetype i = 0; i < f.size(); ++i) {
        const QChar c = f[i];
        if (c == u'\'' || c == u'"') {
            const qsizetype end = f.indexOf(c, i + 1);
            if (end < 0) break;
            i = end;
            continue;
        }
        switch (c.toUpper().unicode()) {
            case u'E':
            case u'Y':
                return DateOrder::YMD;
            case u'M':
                return DateOrder::MDY;
            case u'D':
                return DateOrder::DMY;
            default:
                break;
        }
    }
    return DateOrder::MDY;
}

bool scanDate(Scanner& sc, TDateTime& value, const TFormatSettings& fs) {
    const DateOrder order = dateOrder(fs.ShortDateFormat);
    int n1 = 0, n2 = 0, n3 = 0, l1 = 0, l2 = 0, l3 = 0;
    // The parts are read from left to right, and the first one missing ends the attempt.
    if (!sc.number(n1, l1) || !sc.character(fs.DateSeparator) || !sc.number(n2, l2)) return false;
    int y, m, d, yearDigits;
    const int currentYear = QDate::currentDate().year();
    // The third part is optional. "3/4" takes the current year and is 3 April when the day comes
    // first, otherwise 4 March.
    if (sc.character(fs.DateSeparator)) {
        if (!sc.number(n3, l3)) return false;
        switch (order) {
            case DateOrder::MDY:
                y = n3, yearDigits = l3, m = n1, d = n2;
                break;
            case DateOrder::DMY:
                y = n3, yearDigits = l3, m = n2, d = n1;
                break;
            default:
                y = n1, yearDigits = l1, m = n2, d = n3;
                break;
        }
        // Two digits at most count as a short year; "0005" stays year 5.
        if (yearDigits <= 2) y = ExpandTwoDigitYear(y, currentYear, fs.TwoDigitYearCenturyWindow);
    } else {
        y = currentYear;
        if (order == DateOrder::DMY)
            d = n1, m = n2;
        else
            m = n1, d = n2;
    }
    // The ranges are checked here, so 31 February fails like a malformed text.
    return TryEncodeDate(y, m, d, value);
}

bool scanTime(Scanner& sc, TDateTime& value, const TFormatSettings& fs) {
    // What the marker adds to the hour: 0 for morning, 12 for afternoon, -1 when no marker was
    // found.
    int baseHour = -1;
    auto scanMarker = [&]() {
        if (sc.word(fs.TimeAMString) || sc.word(QStringLiteral("AM")))
            baseHour = 0;
        else if (sc.word(fs.TimePMString) || sc.word(QStringLiteral("PM")))
            baseHour = 12;
    };
    // The marker may stand before or after the time. The second try below runs only when this one
    // found nothing, so a text with both keeps one unread and is refused at its end.
    scanMarker();
    int hour = 0, min = 0, sec = 0, msec = 0, digits = 0;
    if (!sc.number(hour, digits)) return false;
    // Minutes and seconds may be left out, but a separator must be followed by a number: "14" is
    // 14:00 and "14:" fails.
    if (sc.character(fs.TimeSeparator)) {
        if (!sc.number(min, digits)) return false;
        if (sc.character(fs.TimeSeparator)) {
            if (!sc.number(sec, digits)) return false;
            // The digits are taken as a count of milliseconds: .5 is 5 ms and .500 is 500 ms.
            if (sc.character(fs.DecimalSeparator) && !sc.number(msec, digits)) return false;
        }
    }
    if (baseHour < 0) scanMarker();
    if (baseHour >= 0) {
        // A marked time must have an hour from 1 to 12. 12 AM becomes 0, 12 PM stays 12 and 3 PM
        // becomes 15.
        if (hour == 0 || hour > 12) return false;
        if (hour == 12) hour = 0;
        hour += baseHour;
    }
    return TryEncodeTime(hour, min, sec, msec, value);
}

}  // namespace

bool IsLeapYear(int year) {
    // 2000 is a leap year, 1900 is not.
    return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
}

int DaysInAMonth(int year, int month) {
    static const int days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // With 0 days, no day of an unknown month can pass a range check.
    if (month < 1 || month > 12) return 0;
    return month == 2 && IsLeapYear(year) ? 29 : days[month - 1];
}

// The range check behind the date encoders: years 1 to 9999 and days that exist in their month. On
// failure dayNumber keeps its old value.
bool TryEncodeDayNumber(int year, int month, int day, qint32& dayNumber) {
    if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 || day > DaysInAMonth(year, month))
        return false;
    dayNumber = qint32(daysFromCivil(year, month, day) + kUnixEpochDayNumber);
    return true;
}

qint32 EncodeDayNumber(int year, int month, int day) {
    qint32 n = 0;
    if (!TryEncodeDayNumber(year, month, day, n)) dateEncodeError();
    return n;
}

// Makes no range check; numbers below 1 give years before 1.
void DecodeDayNumber(qint64 dayNumber, int& year, int& month, int& day) {
    civilFromDays(dayNumber - kUnixEpochDayNumber, year, month, day);
}

bool TryEncodeDate(int year, int month, int day, TDateTime& value) {
    qint32 n = 0;
    if (!TryEncodeDayNumber(year, month, day, n)) return false;
    // DateDelta is the day number of date value 0, so earlier dates are negative.
    value = double(n - DateDelta);
    return true;
}

TDateTime EncodeDate(int year, int month, int day) {
    TDateTime v = 0;
    if (!TryEncodeDate(year, month, day, v)) dateEncodeError();
    return v;
}

bool TryEncodeTime(int hour, int min, int sec, int msec, TDateTime& value) {
    if (hour < 0 || hour > 23 || min < 0 || min > 59 || sec < 0 || sec > 59 || msec < 0 || msec > 999)
        return false;
    // Converted to double before the division, which would otherwise lose the fraction: 18:00 is
    // 64800000 ms, or 0.75 of a day.
    value = double(((hour * 60 + min) * 60 + sec) * 1000 + msec) / MSecsPerDay;
    return true;
}

TDateTime EncodeTime(int hour, int min, int sec, int msec) {
    TDateTime v = 0;
    if (!TryEncodeTime(hour, min, sec, msec, v)) timeEncodeError();
    return v;
}

// The time counts away from zero on negative dates: day -1 at 06:00 is -1.25, not -0.75.
// DateTimeToTimeStamp relies on the same rule.
TDateTime ComposeDateTime(TDateTime date, TDateTime time) {
    return date < 0 ? date - time : date + time;
}

TDateTime EncodeDateTime(int year, int month, int day, int hour, int min, int sec, int msec) {
    return ComposeDateTime(EncodeDate(year, month, day), EncodeTime(hour, min, sec, msec));
}

TTimeStamp DateTimeToTimeStamp(TDateTime value) {
    // Beyond a few million years the millisecond count leaves 64 bits; such values are no dates.
    if (!std::isfinite(value) || std::fabs(value) > 1e9) dateEncodeError();
    // Rounding comes before the split, so a time a hair short of midnight carries into the next
    // day instead of showing as hour 24.
    const qint64 total = std::llround(value * MSecsPerDay);
    TTimeStamp ts;
    // The division cuts towards zero and the time uses the absolute value: -1.25 is day -1 at
    // 06:00. It follows that -0.25 and 0.25 give the same stamp.
    ts.Date = qint32(DateDelta + total / MSecsPerDay);
    ts.Time = qint32(std::llabs(total) % MSecsPerDay);
    return ts;
}

TDateTime TimeStampToDateTime(const TTimeStamp& stamp) {
    return ComposeDateTime(double(stamp.Date - DateDelta), double(stamp.Time) / MSecsPerDay);
}

void DecodeDate(TDateTime value, int& year, int& month, int& day) {
    const Decoded d = decode(value);
    year = d.year;
    month = d.month;
    day = d.day;
}

// Decodes the whole value, so a time that rounds up to midnight gives zeros here and the next day
// in DecodeDate.
void DecodeTime(TDateTime value, int& hour, int& min, int& sec, int& msec) {
    const Decoded d = decode(value);
    hour = d.hour;
    min = d.min;
    sec = d.sec;
    msec = d.msec;
}

void DecodeDateTime(TDateTime value, int& year, int& month, int& day, int& hour, int& min, int& sec,
                    int& msec) {
    const Decoded d = decode(value);
    year = d.year;
    month = d.month;
    day = d.day;
    hour = d.hour;
    min = d.min;
    sec = d.sec;
    msec = d.msec;
}

// 1 is Sunday and 7 is Saturday.
int DayOfWeek(TDateTime value) {
    return decode(value).dayOfWeek;
}

QDate DateTimeToQDate(TDateTime value) {
    const Decoded d = decode(value);
    return QDate(d.year, d.month, d.day);
}

QTime DateTimeToQTime(TDateTime value) {
    const Decoded d = decode(value);
    return QTime(d.hour, d.min, d.sec, d.msec);
}

QDateTime DateTimeToQDateTime(TDateTime value) {
    const Decoded d = decode(value);
    // Built from the plain fields as local time; a TDateTime carries no time zone.
    return QDateTime(QDate(d.year, d.month, d.day), QTime(d.hour, d.min, d.sec, d.msec));
}

TDateTime QDateToDateTime(const QDate& date) {
    // A null or invalid QDate is refused here; a valid one outside years 1 to 9999 is refused by
    // EncodeDate.
    if (!date.isValid()) dateEncodeError();
    return EncodeDate(date.year(), date.month(), date.day());
}

TDateTime QTimeToDateTime(const QTime& time) {
    if (!time.isValid()) timeEncodeError();
    return EncodeTime(time.hour(), time.minute(), time.second(), time.msec());
}

// Takes the date and clock fields as the QDateTime shows them and drops its time zone.
TDateTime QDateTimeToDateTime(const QDateTime& value) {
    return ComposeDateTime(QDateToDateTime(value.date()), QTimeToDateTime(value.time()));
}

TDateTime Now() {
    // One reading of the clock supplies both parts. Adding Date() and Time() could mix two days
    // around midnight.
    return QDateTimeToDateTime(QDateTime::currentDateTime());
}

TDateTime Date() {
    return QDateToDateTime(QDate::currentDate());
}

TDateTime Time() {
    return QTimeToDateTime(QTime::currentTime());
}

QString FormatDateTime(const QString& format, TDateTime value, const TFormatSettings& fs) {
    QString out;
    // An empty format means "c", the short date with the long time. The value is decoded first, so
    // one outside the range raises whatever the pattern says.
    appendFormat(out, format.isEmpty() ? QStringLiteral("c") : format, decode(value), fs, 0);
    return out;
}

QString DateToStr(TDateTime value, const TFormatSettings& fs) {
    // A run of five stands for ShortDateFormat, just as "tt" in TimeToStr stands for
    // LongTimeFormat.
    return FormatDateTime(QStringLiteral("ddddd"), value, fs);
}

QString TimeToStr(TDateTime value, const TFormatSettings& fs) {
    return FormatDateTime(QStringLiteral("tt"), value, fs);
}

QString DateTimeToStr(TDateTime value, const TFormatSettings& fs) {
    return FormatDateTime(QStringLiteral("c"), value, fs);
}

// The window says how many years back the 100-year span begins. With 2024 and 50 it starts at
// 1974: 80 becomes 1980, while 30 gives 1930, lies before the start and moves to 2030. A window of
// 0 or less means the current century.
int ExpandTwoDigitYear(int yy, int currentYear, int window) {
    if (window <= 0) return currentYear - currentYear % 100 + yy;
    const int first = currentYear - window;
    const int year = first - first % 100 + yy;
    return year < first ? year + 100 : year;
}

bool TryStrToDate(const QString& text, TDateTime& value, const TFormatSettings& fs) {
    Scanner sc{text};
    TDateTime v = 0;
    // Parsing into a local keeps the caller's value unchanged on failure, and text left after the
    // date is a failure too.
    if (!scanDate(sc, v, fs) || !sc.atEnd()) return false;
    value = v;
    return true;
}

TDateTime StrToDate(const QString& text, const TFormatSettings& fs) {
    TDateTime v = 0;
    if (!TryStrToDate(text, v, fs)) throw EConvertError(QStringLiteral("'%1' is not a valid date").arg(text));
    return v;
}

bool TryStrToTime(const QString& text, TDateTime& value, const TFormatSettings& fs) {
    Scanner sc{text};
    TDateTime v = 0;
    if (!scanTime(sc, v, fs) || !sc.atEnd()) return false;
    value = v;
    return true;
}

TDateTime StrToTime(const QString& text, const TFormatSettings& fs) {
    TDateTime v = 0;
    if (!TryStrToTime(text, v, fs)) throw EConvertError(QStringLiteral("'%1' is not a valid time").arg(text));
    return v;
}

bool TryStrToDateTime(const QString& text, TDateTime& value, const TFormatSettings& fs) {
    Scanner sc{text};
    TDateTime date = 0;
    TDateTime time = 0;
    // Accepts a date alone or a date followed by a time; after a date alone the time stays 0.
    if (scanDate(sc, date, fs) && (sc.atEnd() || (scanTime(sc, time, fs) && sc.atEnd()))) {
        value = ComposeDateTime(date, time);
        return true;
    }
    // Starts again from the first character, since the text may be just a time; the result then
    // has date part 0.
    return TryStrToTime(text, value, fs);
}

TDateTime StrToDateTime(const QString& text, const TFormatSettings& fs) {
    TDateTime v = 0;
    if (!TryStrToDateTime(text, v, fs))
        throw EConvertError(QStringLiteral("'%1' is not a valid date and time").arg(text));
    return v;
}

}  // namespace kv::rt
