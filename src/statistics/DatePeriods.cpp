/*
 * Translates date texts to period codes, period codes to labels and labels to sort keys, with
 * PeriodKind choosing the rule at each step. Set PeriodKind before the first call and keep it
 * through the whole chain, because a code or label made under one kind is misread or refused under
 * another. DateToPeriod makes the codes that DateLabel takes. TryDateLabelToOrder parses labels
 * back into numbers, and DateLabelToOrder and CompareDateLabels wrap it, each with its own
 * fallback key.
 */
#include "statistics/DatePeriods.h"

#include "platform/runtime/DateTime.h"

#include <QDate>

#include <cmath>

using namespace kv::rt;

TDatePeriods::TDatePeriods(const TFormatSettings& fs, int currentYear)
    : fs_(fs), currentYear_(currentYear > 0 ? currentYear : QDate::currentDate().year())
{
}

// The month indexes ShortMonthNames unchecked, so it must be 1 to 12. DateLabel writes with this
// method and TryDateLabelToOrder compares with it, so a change here keeps both sides in step.
QString TDatePeriods::MonthAbbreviation(int month) const
{
    QString name = fs_.ShortMonthNames[month - 1];
    name.remove(u'.');
    return name.left(3);
}

QString TDatePeriods::DateToPeriod(const QString& text) const
{
    TDateTime value;
    if (!TryStrToDateTime(text.trimmed(), value, fs_)) return {};
    int year, month, day, hour, min, sec, msec;
    DecodeDateTime(value, year, month, day, hour, min, sec, msec);
    const TDateTime date = std::trunc(value);
    // 1 = Monday ... 7 = Sunday.
    const int weekday = (DayOfWeek(value) + 5) % 7 + 1;
    switch (PeriodKind) {
        case pkDays: return DateToStr(date, fs_);
        // DayOfWeek counts from Sunday = 1, so the shift above gives (1 + 5) % 7 + 1 = 7 for
        // Sunday and (2 + 5) % 7 + 1 = 1 for Monday.
        case pkWeekdays: return QString::number(weekday);
        case pkMonths: return QString::number(month);
        case pkMonthsYears: return QString::number(year * 100 + month);
        // August 2024 gives 20240 + 7 / 3 + 1 = 20243, the third quarter.
        case pkQuartersYears: return QString::number(year * 10 + (month - 1) / 3 + 1);
        case pkYears: return QString::number(year);
        case pkDecades: return QString::number(year / 10 * 10);
        // A week is named by its Monday: a Wednesday (3) goes back 2 days.
        case pkWeeks: return DateToStr(EncodeDate(year, month, day) - (weekday - 1), fs_);
        case pkHours: return QString::number(hour);
        case pkDateTime: return DateTimeToStr(value, fs_);
        case pkDayOfMonth: return QString::number(day);
        default: return {};
    }
}

QString TDatePeriods::DateLabel(const QString& code) const
{
    bool ok = false;
    const qint64 n = code.trimmed().toLongLong(&ok);
    if (!ok) return code;
    switch (PeriodKind) {
        // Only Sunday's code 7 wraps, to index 0; codes 1 to 6 are their own index.
        case pkWeekdays:
            // The names start on Sunday.
            if (n >= 1 && n <= 7) return fs_.LongDayNames[n % 7];
            return code;
        case pkMonths:
            if (n >= 1 && n <= 12) return fs_.LongMonthNames[n - 1];
            return code;
        case pkMonthsYears: {
            // 202403 / 100.0 rounds to 2024 and leaves month 3. A valid month adds at most 0.12,
            // so rounding cannot move the year. 202460 rounds up to 2025, leaves -40 and is
            // returned as it came.
            const qint64 year = std::llround(n / 100.0);
            const qint64 month = n - year * 100;
            if (month < 1 || month > 12) return code;
            return MonthAbbreviation(static_cast<int>(month)) + u' ' + QString::number(year).mid(2);
        }
        case pkQuartersYears: {
            const qint64 year = std::llround(n / 10.0);
            const qint64 quarter = n - year * 10;
            if (quarter < 1 || quarter > 4) return code;
            return QStringLiteral("Q%1-").arg(quarter) + QString::number(year).mid(2);
        }
        default: return code;
    }
}

int TDatePeriods::ExpandTwoDigitYear(int yy) const
{
    // The qualified name is needed: unqualified, the call would find this method instead of the
    // runtime's function.
    return kv::rt::ExpandTwoDigitYear(yy, currentYear_, fs_.TwoDigitYearCenturyWindow);
}

// The key is written only on success, so a caller's preset value survives a label that cannot be
// read.
bool TDatePeriods::TryDateLabelToOrder(const QString& label, qint64& key) const
{
    const QString text = label.trimmed();
    switch (PeriodKind) {
        case pkDays:
        case pkWeeks: {
            TDateTime value;
            if (!TryStrToDate(text, value, fs_)) return false;
            key = std::llround(value);
            return true;
        }
        // The key is not the period code: Sunday has code 7 but key 1.
        case pkWeekdays:
            for (int i = 0; i < 7; ++i)
                if (text.compare(fs_.LongDayNames[i], Qt::CaseInsensitive) == 0) {
                    key = i + 1;  // Sunday first
                    return true;
                }
            return false;
        case pkMonths:
            for (int i = 0; i < 12; ++i)
                if (text.compare(fs_.LongMonthNames[i], Qt::CaseInsensitive) == 0) {
                    key = i + 1;
                    return true;
                }
            return false;
        case pkMonthsYears: {
            // Ordered by the month the label stands for, so that a year of the previous century
            // sorts before one of this century whatever the two digits are.
            const qsizetype blank = text.lastIndexOf(u' ');
            // A blank at position 0 would leave no month name before it.
            if (blank <= 0) return false;
            bool ok = false;
            const int yy = text.mid(blank + 1).toInt(&ok);
            const QString yearText = text.mid(blank + 1);
            if (!ok || yy < 0 || yearText.size() != 2) return false;
            const QString abbr = text.left(blank).trimmed();
            for (int m = 1; m <= 12; ++m)
                if (abbr.compare(MonthAbbreviation(m), Qt::CaseInsensitive) == 0) {
                    key = qint64(ExpandTwoDigitYear(yy)) * 100 + m;
                    return true;
                }
            return false;
        }
        case pkQuartersYears: {
            if (text.size() != 5 || text[0].toUpper() != u'Q' || text[2] != u'-') return false;
            // digitValue gives -1 for a character that is no digit, which the range test below
            // rejects.
            const int quarter = text[1].digitValue();
            bool ok = false;
            const int yy = text.mid(3).toInt(&ok);
            if (!ok || quarter < 1 || quarter > 4 || yy < 0) return false;
            key = qint64(ExpandTwoDigitYear(yy)) * 10 + quarter;
            return true;
        }
        case pkDateTime: {
            TDateTime value;
            if (!TryStrToDateTime(text, value, fs_)) return false;
            // One second is about 1.16 units at this scale, so date-times a second apart still get
            // different keys.
            key = std::llround(value * 100000);
            return true;
        }
        default: {
            bool ok = false;
            const qint64 n = text.toLongLong(&ok);
            if (!ok) return false;
            key = n;
            return true;
        }
    }
}

qint64 TDatePeriods::DateLabelToOrder(const QString& label) const
{
    qint64 key = 1;
    return TryDateLabelToOrder(label, key) ? key : 1;
}

// Both indexes must be valid for the list. Unreadable labels tie with each other and come before
// labels with a key of 0 or more.
int TDatePeriods::CompareDateLabels(const QStringList& list, int i, int j) const
{
    qint64 a = -1, b = -1;
    if (!TryDateLabelToOrder(list.at(i), a)) a = -1;
    if (!TryDateLabelToOrder(list.at(j), b)) b = -1;
    return a < b ? -1 : (a > b ? 1 : 0);
}
