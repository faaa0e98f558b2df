/*
 * Splits a date picture into tokens once, in the constructor, and then walks that list to write a
 * date as text, to read one back, to size a result column or to choose a field type.
 * ReservedWords, the order of TDateFormatType and the range tests on kinds all depend on each
 * other, so a new word has to be placed in both lists at the same position. The calendar helpers
 * at the end work straight on platform date-times, and two of them also serve ToString.
 */
#include "dbengine/core/ZORDateFormat.h"

#include "dbengine/core/ZORException.h"
#include "platform/runtime/NumberFormat.h"

#include <QChar>

#include <algorithm>

using kv::rt::TDateTime;

namespace {

// At the ordinals of dfYYYY ... dfAMPM.
const char* const ReservedWords[] = {"YYYY", "YY", "YEAR", "Q",   "MONTH", "MON", "MM",   "M",   "RM",
                                     "DDD",  "DD", "DAY",  "DY",  "DW",    "D",   "HH12", "HH24", "HH",
                                     "H12",  "H24", "H",   "NN",  "N",     "SS",  "S",    "AMPM"};
constexpr int ReservedWordCount = int(sizeof(ReservedWords) / sizeof(ReservedWords[0]));
// GetReservedWord casts a table index straight to a kind. This catches a missing or extra word,
// but not two words in swapped places.
static_assert(ReservedWordCount == dfText, "one word per kind before dfText");

int ComputeMaxLength() {
    int result = 0;
    for (const char* w : ReservedWords) result = std::max(result, int(qstrlen(w)));
    return result;
}

// Indexed by month - 1.
const char* const RomanMonths[] = {"I", "II", "III", "IV", "V", "VI", "VII", "VIII", "IX", "X", "XI", "XII"};

// Pads with a zero but never cuts: 7 gives "07".
QString TwoDigits(int v) { return QStringLiteral("%1").arg(v, 2, 10, QChar(u'0')); }

// Both range tests lean on the enum order: date words first, then time words from dfHH12 to
// dfAMPM. dfText comes last and belongs to neither.
bool IsDateKind(TDateFormatType t) { return t <= dfD; }
bool IsTimeKind(TDateFormatType t) { return t >= dfHH12 && t <= dfAMPM; }

}  // namespace

// The table consists of constants, so it is filled before this initializer runs. The result, 5 for
// MONTH, limits how many characters ParseDateFormat tries as one word.
const int DateFormatReservedWordsMaxLength = ComputeMaxLength();

TDateFormater::TDateFormater(const QString& DateFormat) { ParseDateFormat(DateFormat); }

// The position of the match is the kind: "mm" becomes "MM", found at index 6, which is dfMM.
TDateFormatType TDateFormater::GetReservedWord(const QString& Text) {
    const QString upper = Text.toUpper();
    for (int i = 0; i < ReservedWordCount; ++i)
        if (upper == QLatin1String(ReservedWords[i])) return TDateFormatType(i);
    return dfText;
}

void TDateFormater::ParseDateFormat(const QString& DateFormat) {
    FDateFormat.clear();
    QString pending;
    // Characters that belong to no word gather in pending and become one literal token. It has to
    // be emptied before another token is added, or the literal would land behind it.
    auto flush = [&] {
        if (!pending.isEmpty()) FDateFormat.push_back({dfText, pending});
        pending.clear();
    };
    const int n = int(DateFormat.size());
    int i = 0;
    while (i < n) {
        const QChar c = DateFormat[i];
        // Quotes keep letters such as D or M from being read as words. A section ends only at the
        // same quote character that opened it, so the other kind can stand inside as text.
        if (c == u'\'' || c == u'"') {
            flush();
            const int close = int(DateFormat.indexOf(c, i + 1));
            const int end = close < 0 ? n : close;
            // A closed section is a token even when empty; an unclosed one is plain literal text.
            const QString quoted = DateFormat.mid(i + 1, end - i - 1);
            if (close >= 0 || !quoted.isEmpty()) FDateFormat.push_back({dfText, quoted});
            i = close < 0 ? n : close + 1;
            continue;
        }
        bool hit = false;
        // Longest candidate first, or MONTH would be taken as MON followed by literal text. For
        // "HH24:NN" the five characters "HH24:" fail, then "HH24" matches and reading goes on at
        // the colon.
        for (int len = std::min(DateFormatReservedWordsMaxLength, n - i); len >= 1; --len) {
            const QString word = DateFormat.mid(i, len);
            const TDateFormatType kind = GetReservedWord(word);
            if (kind != dfText) {
                flush();
                FDateFormat.push_back({kind, word});
                i += len;
                hit = true;
                break;
            }
        }
        if (!hit) pending += DateFormat[i++];
    }
    flush();
}

QString TDateFormater::ToString(TDateTime dt, const kv::rt::TFormatSettings& fs) const {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, msec = 0;
    kv::rt::DecodeDateTime(dt, year, month, day, hour, minute, second, msec);
    const int weekDay = kv::rt::DayOfWeek(dt) - 1;  // 0 = Sunday, as the name tables
    QString result;
    for (const TDateFormatToken& t : FDateFormat) {
        switch (t.TokenType) {
            case dfYYYY:
            case dfYEAR: result += QStringLiteral("%1").arg(year, 4, 10, QChar(u'0')); break;
            case dfYY: result += TwoDigits(year % 100); break;
            // Whole-number division groups the months in threes: May gives (5 - 1) / 3 + 1 = 2.
            case dfQ: result += QString::number((month - 1) / 3 + 1); break;
            case dfMONTH: result += fs.LongMonthNames[month - 1]; break;
            case dfMON: result += fs.ShortMonthNames[month - 1]; break;
            case dfMM: result += TwoDigits(month); break;
            case dfM: result += QString::number(month); break;
            case dfRM: result += QLatin1String(RomanMonths[month - 1]); break;
            case dfDDD: result += fs.ShortDayNames[weekDay]; break;
            case dfDAY: result += fs.LongDayNames[weekDay]; break;
            case dfDD: result += TwoDigits(day); break;
            case dfD: result += QString::number(day); break;
            case dfDY: result += QString::number(DayOfTheYear(dt)); break;
            case dfDW: result += QString::number(DayOfTheWeek(dt)); break;
            case dfHH12:
            case dfHH: result += TwoDigits(hour % 12); break;
            case dfH12:
            case dfH: result += QString::number(hour % 12); break;
            case dfHH24: result += TwoDigits(hour); break;
            case dfH24: result += QString::number(hour); break;
            case dfNN: result += TwoDigits(minute); break;
            case dfN: result += QString::number(minute); break;
            case dfSS: result += TwoDigits(second); break;
            case dfS: result += QString::number(second); break;
            // Noon counts as PM and midnight as AM.
            case dfAMPM: result += hour > 11 ? QStringLiteral("PM") : QStringLiteral("AM"); break;
            case dfText: result += t.Text; break;
        }
    }
    return result;
}

// Walks the tokens and the text side by side, with pos as the only link between them. Each token
// must move pos by just what it consumed, because the next one starts reading there.
TDateTime TDateFormater::ToDate(const QString& str) const {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    int pos = 0;  // 0-based read position
    auto take = [&](int count) {
        const QString part = str.mid(pos, count);
        pos += count;
        return part;
    };
    auto fixed = [&](int count) { return kv::rt::StrToInt(take(count)); };
    // One digit, or two when the second character is a digit too.
    auto oneOrTwo = [&] {
        // Looks only at the second character: in "7:05" it is a colon, so one digit is taken,
        // while "12:05" gives two. The test below 128 keeps out digits of other scripts, which
        // isDigit also accepts.
        const bool two = pos + 1 < str.size() && str[pos + 1].isDigit() && str[pos + 1].unicode() < 128;
        return kv::rt::StrToInt(take(two ? 2 : 1));
    };
    for (const TDateFormatToken& t : FDateFormat) {
        switch (t.TokenType) {
            case dfYYYY:
            case dfYEAR: year = fixed(4); break;
            case dfYY: {
                const int y = fixed(2);
                // Two-digit years cover 1930 to 2029: 29 gives 2029 and 30 gives 1930.
                year = y < 30 ? y + 2000 : y + 1900;
                break;
            }
            // A quarter stands for its first month: 2 gives (2 - 1) * 3 + 1 = 4.
            case dfQ: month = (fixed(1) - 1) * 3 + 1; break;
            case dfMM: month = fixed(2); break;
            case dfM: month = oneOrTwo(); break;
            case dfDD: day = fixed(2); break;
            case dfD: day = oneOrTwo(); break;
            case dfHH24: hour = fixed(2); break;
            // Unlike HH24, these accept one digit or two, so "9" and "09" both read as 9.
            case dfHH12:
            case dfHH:
            case dfH24:
            case dfH12:
            case dfH: hour = oneOrTwo(); break;
            case dfNN: minute = fixed(2); break;
            case dfN: minute = oneOrTwo(); break;
            case dfSS: second = fixed(2); break;
            case dfS: second = oneOrTwo(); break;
            case dfAMPM: {
                const QString word = take(2).toUpper();
                if (word == QLatin1String("PM"))
                    hour += 12;
                else if (word != QLatin1String("AM"))
                    throw EZORException(30129, QStringLiteral("AM/PM word expected, but '%s' found"), {word});
                break;
            }
            // Literal text is passed over by its length and not compared, so a picture with dashes
            // also reads a text with slashes.
            case dfText:
            case dfMONTH:
            case dfMON:
            case dfRM:
            case dfDDD:
            case dfDAY:
            case dfDY:
            case dfDW: pos += int(t.Text.size()); break;
        }
    }
    // A part that was not read is still 0. One such part replaces the whole date by day zero of
    // the platform calendar, so a picture with only time words yields just the fraction of a day.
    if (year == 0 || month == 0 || day == 0) {
        year = 1899;
        month = 12;
        day = 30;
    }
    return kv::rt::EncodeDate(year, month, day) + kv::rt::EncodeTime(hour, minute, second, 0);
}

int TDateFormater::GetStringMaxSize() const {
    int size = 0;
    for (const TDateFormatToken& t : FDateFormat) {
        switch (t.TokenType) {
            case dfYYYY:
            case dfYEAR:
            // The longest numeral in RomanMonths is VIII, four letters.
            case dfRM:
            case dfDY: size += 4; break;
            case dfQ: size += 1; break;
            case dfMONTH: size += 9; break;
            case dfMON:
            case dfDDD: size += 3; break;
            case dfDAY: size += 12; break;
            case dfText: size += int(t.Text.size()); break;
            // One-letter number words count two as well, since M can give "12".
            default: size += 2; break;
        }
    }
    return size;
}

// Looks only at which kinds occur, not at their number or order.
TZORAdvancedFieldType TDateFormater::GetDataType() const {
    bool hasDate = false, hasTime = false;
    for (const TDateFormatToken& t : FDateFormat) {
        hasDate = hasDate || IsDateKind(t.TokenType);
        hasTime = hasTime || IsTimeKind(t.TokenType);
    }
    if (hasDate && !hasTime) return aftDate;
    if (hasTime && !hasDate) return aftTime;
    // Reached with both sorts of words, and also with neither, as for a picture of literal text
    // alone.
    return aftDateTime;
}

int YearOf(TDateTime dt) {
    int y = 0, m = 0, d = 0;
    kv::rt::DecodeDate(dt, y, m, d);
    return y;
}

int MonthOf(TDateTime dt) {
    int y = 0, m = 0, d = 0;
    kv::rt::DecodeDate(dt, y, m, d);
    return m;
}

// The time of day is dropped: the result is midnight on January 1.
TDateTime StartOfTheYear(TDateTime dt) { return kv::rt::EncodeDate(YearOf(dt), 1, 1); }

// From the calendar date, so the sign rule of times before 1899-12-30 cannot shift the day.
int DayOfTheYear(TDateTime dt) {
    int y = 0, m = 0, d = 0;
    kv::rt::DecodeDate(dt, y, m, d);
    // Both encoded dates are whole days, so the difference counts the days since January 1: for 1
    // March 2023 it is 59, and the result 60.
    return int(kv::rt::EncodeDate(y, m, d) - kv::rt::EncodeDate(y, 1, 1)) + 1;
}

int DayOfTheWeek(TDateTime dt) {
    const int sundayFirst = kv::rt::DayOfWeek(dt);  // 1 = Sunday
    // Moves Sunday from first to last: Sunday 1 becomes 7, Monday 2 becomes 1.
    return sundayFirst == 1 ? 7 : sundayFirst - 1;
}

int HourOf(TDateTime dt) {
    int h = 0, n = 0, s = 0, ms = 0;
    kv::rt::DecodeTime(dt, h, n, s, ms);
    return h;
}

int HourOfTheDay(TDateTime dt) { return HourOf(dt); }
