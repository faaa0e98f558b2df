/*
 * Finds a date in free text by turning each word into one character that says which date parts the
 * word could be, then searching the resulting string for known sequences. Word lists tagged with
 * month and day numbers are built on first use and must be sorted before the lookups, which are
 * binary searches. RobustStrToDate looks for three adjacent parts and adds a time of day when
 * there is one; RobustPartialDate settles for two and takes a missing year from LastYear. The
 * parsers share the lists, DateTokens and LastYear, so the outcome of one call can depend on those
 * before it.
 */
#include "core/ExtractDates.h"

#include "core/FastStringList.h"

#include <QStringList>

#include <memory>

using kv::rt::TDateTime;

namespace ExtractDates {

namespace {

struct Lists {
    FastStringList monthTokens;
    FastStringList dayTokens;
    FastStringList longMonths;
    FastStringList fillerWords;
    FastStringList dateTokens;
    bool built = false;
};

// A function-local static exists from the first call on, so DateTokens below can be bound to it
// during static initialisation.
Lists& lists() {
    static Lists l;
    return l;
}

const TDateTime kNoDate = -693593.0;  // 0001-01-01

// The first number given for a word wins: a name from the user's settings cannot replace a
// built-in one.
void addTagged(FastStringList& list, const QString& word, int number) {
    if (list.IndexOf(word) < 0) list.AddTagged(word, number);
}

bool isWholeNumber(const QString& word, int& value) {
    // Nine digits at most keep toInt within range, 999999999 being less than 2147483647.
    if (word.isEmpty() || word.size() > 9) return false;
    for (QChar c : word)
        if (c < u'0' || c > u'9') return false;
    value = word.toInt();
    return true;
}

// The list must be sorted, since Find is a binary search. A miss leaves number as it was.
bool inList(const FastStringList& list, const QString& word, int* number = nullptr) {
    int at = -1;
    if (!list.Find(word, at)) return false;
    if (number) *number = int(list.Tag(at));
    return true;
}

// Splits the century at 30: 30 gives 2030 and 31 gives 1931, while years from 100 up stay as
// written.
int twoDigitYear(int year) {
    if (year >= 100) return year;
    return year <= 30 ? 2000 + year : 1900 + year;
}

struct Word {
    QString text;      // upper case
    QString original;  // as written
};

// Runs of letters and digits; with keepNumberMarks a comma, hyphen, full stop or colon between
// two digits stays inside the word.
QList<Word> splitWords(const QString& text, bool keepNumberMarks, bool upperFirst) {
    QList<Word> words;
    const QString s = upperFirst ? text.toUpper() : text;
    qsizetype start = -1;
    for (qsizetype i = 0; i < s.size(); ++i) {
        const QChar c = s.at(i);
        bool inWord = c.isLetterOrNumber();
        // A mark counts only between two digits, so "10:30" and "3.5" stay whole and are not read
        // as days, while the comma in "May 5, 2008" ends its word. The test of start also keeps i
        // - 1 in range.
        if (!inWord && keepNumberMarks && start >= 0 && i + 1 < s.size() &&
            (c == u',' || c == u'-' || c == u'.' || c == u':') && s.at(i - 1).isDigit() &&
            s.at(i + 1).isDigit())
            inWord = true;
        if (inWord) {
            if (start < 0) start = i;
        } else if (start >= 0) {
            words.append({s.mid(start, i - start).toUpper(), text.mid(start, i - start)});
            start = -1;
        }
    }
    if (start >= 0) words.append({s.mid(start).toUpper(), text.mid(start)});
    return words;
}

// The digits are sums of bits: 1 fits the first part of the chosen order, 2 the second, 4 the
// third. Each entry has bit 1 in its first digit, bit 2 in its second and bit 4 in its third.
// Order is priority: the search takes the first entry that occurs anywhere in the pattern, so the
// clear "124" is tried before the ambiguous "777".
const char* const kFullPatterns[] = {
    "124", "125", "126", "127", "134", "164", "174", "324", "524", "724", "135", "136", "137",
    "165", "166", "167", "175", "176", "177", "325", "326", "327", "525", "526", "527", "725",
    "726", "727", "364", "564", "764", "534", "574", "334", "374", "734", "774", "565", "566",
    "567", "535", "536", "537", "365", "366", "367", "765", "766", "767", "575", "576", "577",
    "335", "336", "337", "375", "376", "377", "735", "736", "737", "775", "776", "777",
};

void ensureLists() {
    if (!lists().built) InitializeDateExtractor();
}

}  // namespace

FastStringList& DateTokens = lists().dateTokens;
// Supplies the year for dates that lack one. Until a parse finds a year it is 0, which
// twoDigitYear turns into 2000.
int LastYear = 0;
bool LongMonthFound = false;
int LongMonthIndex = 0;
bool YearFound = false;
int YearValue = 0;

void InitializeDateExtractor(const kv::rt::TFormatSettings& fs) {
    Lists& l = lists();
    // The lists are filled unsorted and sorted once at the end; clearing them first lets a second
    // call swap in other settings.
    for (FastStringList* list : {&l.monthTokens, &l.dayTokens, &l.longMonths, &l.fillerWords}) {
        list->SetSorted(false);
        list->Clear();
    }
    l.dateTokens.SetSorted(true);

    static const char* const months[12] = {
        "JAN,JANUARY,JANVIER,JANV,ENERO,1,01",
        "FEB,FÉVR,FEVR,FEBRUARY,FÉV,FÉVRIER,2,02,FEBRERO",
        "MAR,MARCH,MARS,3,03,MARZO",
        "APR,APRIL,AVRIL,AVR,ABRIL,ABR,4,04",
        "MAY,MAI,5,05,MAYO",
        "JUN,JUNE,JUIN,6,06,JUNIO",
        "JUL,JUILLET,JUI,JULY,7,07,JULIO",
        "AUG,AUGUST,AOÛT,AOUT,8,08,AGOSTO",
        "SEP,SET,SEPT,SEPTEMBER,SEPTEMBRE,9,09,SEPTIEMBRE",
        "OCT,OCTOBER,OCTOBRE,10,OCTUBRE",
        "NOV,NOVEMBER,NOVEMBRE,11,NOVIEMBRE",
        "DEC,DÉC,DIC,DECEMBER,DÉCEMBRE,12,DICIEMBRE",
    };
    static const char* const longNames[12] = {
        "JANUARY,JANVIER,ENERO",
        "FEBRUARY,FÉVRIER,FEBRERO",
        "MARCH,MARS,MARZO",
        "APRIL,AVRIL,ABRIL",
        "MAY,MAI,MAYO",
        "JUNE,JUIN,JUNIO",
        "JULY,JUILLET,JULIO",
        "AUGUST,AOÛT,AGOSTO",
        "SEPTEMBER,SEPTEMBRE,SEPTIEMBRE",
        "OCTOBER,OCTOBRE,OCTUBRE",
        "NOVEMBER,NOVEMBRE,NOVIEMBRE",
        "DECEMBER,DÉCEMBRE,DICIEMBRE",
    };
    for (int m = 0; m < 12; ++m) {
        for (const QString& w : QString::fromUtf8(months[m]).split(u',')) l.monthTokens.AddTagged(w, m + 1);
        for (const QString& w : QString::fromUtf8(longNames[m]).split(u',')) l.longMonths.AddTagged(w, m + 1);
    }
    for (int m = 1; m <= 12; ++m) {
        const QString shortName = fs.ShortMonthNames[m - 1].toUpper();
        const QString longName = fs.LongMonthNames[m - 1].toUpper();
        if (!shortName.isEmpty()) addTagged(l.monthTokens, shortName, m);
        if (!longName.isEmpty()) {
            addTagged(l.monthTokens, longName, m);
            addTagged(l.longMonths, longName, m);
        }
        const TDateTime first = kv::rt::EncodeDate(2008, m, 1);
        QString formattedShort = kv::rt::FormatDateTime(QStringLiteral("mmm"), first, fs).toUpper();
        // An abbreviation such as "janv." loses its stop, because splitWords never ends a word
        // with one and the token could not match.
        const qsizetype dot = formattedShort.indexOf(u'.');
        if (dot >= 0) formattedShort.remove(dot, 1);
        const QString formattedLong = kv::rt::FormatDateTime(QStringLiteral("mmmm"), first, fs).toUpper();
        if (!formattedShort.isEmpty()) addTagged(l.monthTokens, formattedShort, m);
        if (!formattedLong.isEmpty()) addTagged(l.monthTokens, formattedLong, m);
    }
    l.monthTokens.SetSorted(true);

    static const char* const ordinalWords[12] = {"",      "FIRST",   "SECOND", "THIRD", "FOURTH", "FIFTH",
                                                 "SIXTH", "SEVENTH", "",       "NINTH", "TENTH",  "ELEVENTH"};
    // Day 5, for example, gets "5", "05", "5TH" and "FIFTH", all tagged 5. Forms such as "21TH"
    // are accepted beside the correct ones.
    for (int d = 1; d <= 31; ++d) {
        QStringList words{QString::number(d)};
        if (d < 10) words << QStringLiteral("0%1").arg(d);
        switch (d) {
            case 1:
                words << "1ST"
                      << "1ER";
                break;
            case 2:
                words << "2ND";
                break;
            case 3:
                words << "3RD";
                break;
            case 21:
                words << "21ST"
                      << "21TH";
                break;
            case 22:
                words << "22TH"
                      << "22ND";
                break;
            case 23:
                words << "23RD"
                      << "23TH";
                break;
            case 31:
                words << "31ST"
                      << "31TH";
                break;
            default:
                words << QString::number(d) + QStringLiteral("TH");
                break;
        }
        if (d <= 11 && ordinalWords[d][0]) words << QString::fromLatin1(ordinalWords[d]);
        for (const QString& w : words) addTagged(l.dayTokens, w, d);
    }
    l.dayTokens.SetSorted(true);
    l.longMonths.SetSorted(true);
    for (const char* w : {"OF", "DAY", "JOUR", "DE"}) l.fillerWords.Add(QString::fromLatin1(w));
    l.fillerWords.SetSorted(true);
    // Set by an explicit call too, so ensureLists then keeps the lists built from the caller's
    // settings.
    l.built = true;
}

// The Lists object itself stays, so DateTokens remains a valid reference; the next parse rebuilds
// the words from the user's settings.
void FreeMemory() {
    Lists& l = lists();
    for (FastStringList* list : {&l.monthTokens, &l.dayTokens, &l.longMonths, &l.fillerWords, &l.dateTokens})
        list->Clear();
    l.built = false;
}

// Cuts the run around the first colon, from the digits before it on through digits, colons and the
// letters h, m and s: "5 May 10:30 2008" keeps "5 May" and "2008". Text without both a space and a
// colon is only trimmed, and a following "PM" stays behind as a word that fits no date part.
QString RemoveTime(const QString& text) {
    QString s = text.trimmed();
    if (!s.contains(u' ') || !s.contains(u':')) return s;
    qsizetype start = s.indexOf(u':');
    while (start > 0 && s.at(start - 1).isDigit()) --start;
    qsizetype end = start;
    auto timeChar = [](QChar c) { return c.isDigit() || c == u':' || c == u'h' || c == u'm' || c == u's'; };
    while (end < s.size() && timeChar(s.at(end))) ++end;
    s.remove(start, end - start);
    return s;
}

bool ExtractTime(const QString& text, TDateTime& time) {
    const QString s = text + u' ';
    const qsizetype colon = s.indexOf(u':');
    if (colon < 0) return false;
    qsizetype start = colon;
    while (start > 0 && (s.at(start - 1).isDigit() || s.at(start - 1) == u':')) --start;
    qsizetype end = start;
    while (end < s.size() && (s.at(end).isDigit() || s.at(end) == u':')) ++end;
    const QStringList parts = s.mid(start, end - start).split(u':');
    int numbers[4] = {0, 0, 0, 0};
    for (int i = 0; i < 4 && i < parts.size(); ++i)
        numbers[i] = parts.at(i).isEmpty() ? 0 : parts.at(i).toInt();
    const QString remainder = s.mid(end).trimmed().toUpper();
    // Only "PM" moves the hour; "12:30 AM" stays 12:30, as the stored values always were.
    if (numbers[0] < 12 && remainder.startsWith(QStringLiteral("PM"))) numbers[0] += 12;
    // "3:15 PM" arrives here as 15:15, while "12:30 PM" stays 12:30 because only hours below 12
    // are raised. Fields out of range, as in "25:10", are refused.
    return kv::rt::TryEncodeTime(numbers[0], numbers[1], numbers[2], numbers[3], time);
}

bool RobustStrToDate(const QString& text, TDateTime& value, dFormat order,
                     const kv::rt::TFormatSettings& fs) {
    ensureLists();
    Lists& l = lists();
    l.dateTokens.Clear();
    TDateTime direct = 0;
    // A text the settings can read is taken at once; DateTokens is then empty and LastYear
    // unchanged. A result of exactly 0 does not count as a date and goes on to the word search.
    if (kv::rt::TryStrToDateTime(text, direct, fs) && direct != 0) {
        value = direct;
        return true;
    }
    const QString withTime = text;
    const QList<Word> words = splitWords(RemoveTime(text) + u' ', false, true);

    QString pattern;
    for (const Word& w : words) {
        if (inList(l.fillerWords, w.text)) {
            // A filler keeps its place as '-', which no full pattern contains, so the three parts
            // must stand side by side.
            pattern += u'-';
            continue;
        }
        int number = 0;
        const bool isMonth = inList(l.monthTokens, w.text);
        const bool isDay = inList(l.dayTokens, w.text);
        const bool whole = isWholeNumber(w.text, number);
        const bool isYear = whole && number >= 1 && number <= 2199;
        // Each word gets the sum of the parts it could be. In MDY order "March 5, 2008" gives 1,
        // then 1 + 2 + 4 = 7 because 5 could be month, day or year, then 4: the pattern "174".
        int code = 0;
        switch (order) {
            case MDY:
                code = (isMonth ? 1 : 0) + (isDay ? 2 : 0) + (isYear ? 4 : 0);
                break;
            case DMY:
                code = (isDay ? 1 : 0) + (isMonth ? 2 : 0) + (isYear ? 4 : 0);
                break;
            case YMD:
                code = (isYear ? 1 : 0) + (isMonth ? 2 : 0) + (isDay ? 4 : 0);
                break;
        }
        // Remembered even when no full date follows, so that a later partial date can use the
        // year.
        if (whole && number >= 1901 && number <= 2199) {
            l.dateTokens.Add(w.text);
            LastYear = number;
        }
        if (!w.text.isEmpty() && w.text.at(0) >= u'A' && w.text.at(0) <= u'Z' && code > 0 && isMonth)
            l.dateTokens.Add(w.text);
        pattern += QChar(u'0' + code);
    }

    value = kNoDate;
    qsizetype at = -1;
    for (const char* p : kFullPatterns) {
        at = pattern.indexOf(QLatin1String(p));
        if (at >= 0) break;
    }
    if (at < 0) return false;

    // Words and pattern characters correspond one to one.
    const QString first = words.at(at).text, second = words.at(at + 1).text, third = words.at(at + 2).text;
    QString monthWord, dayWord, yearWord;
    switch (order) {
        case MDY:
            monthWord = first, dayWord = second, yearWord = third;
            break;
        case DMY:
            dayWord = first, monthWord = second, yearWord = third;
            break;
        case YMD:
            yearWord = first, monthWord = second, dayWord = third;
            break;
    }
    int month = 0, day = 0;
    inList(l.monthTokens, monthWord, &month);
    inList(l.dayTokens, dayWord, &day);
    const int year = twoDigitYear(yearWord.toInt());
    for (const QString& w : {first, second, third}) l.dateTokens.Add(w);

    TDateTime date = 0;
    // Rejects days the month lacks, such as 31 February, leaving value at kNoDate.
    if (!kv::rt::TryEncodeDate(year, month, day, date)) return false;
    LastYear = year;
    if (withTime.contains(u':')) {
        TDateTime time = 0;
        // A colon without a valid time fails the whole parse, though LastYear has already been
        // updated.
        if (!ExtractTime(withTime, time)) return false;
        date += time;
    }
    value = date;
    return true;
}

// The codes here are 1 for the first part of the order, 2 for the second and 3 for both. With pMD,
// "March 5" gives "13" and the year comes from LastYear; with pMY, "Jan 2008" gives "12" and day
// 1. DateTokens is added to, not cleared, so it still holds what the preceding RobustStrToDate
// found.
bool RobustPartialDate(const QString& text, TDateTime& value, partialDate order) {
    ensureLists();
    Lists& l = lists();
    LongMonthFound = false;
    YearFound = false;
    const QList<Word> words = splitWords(text + u' ', true, false);

    QString pattern;
    for (const Word& w : words) {
        if (inList(l.fillerWords, w.text)) {
            pattern += u'-';
            continue;
        }
        int number = 0;
        const bool whole = isWholeNumber(w.text, number);
        const bool isMonth = inList(l.monthTokens, w.text);
        int code = 0;
        switch (order) {
            case pMD:
                code = (isMonth ? 1 : 0) + (inList(l.dayTokens, w.text) ? 2 : 0);
                break;
            case pDM:
                code = (inList(l.dayTokens, w.text) ? 1 : 0) + (isMonth ? 2 : 0);
                break;
            case pMY:
                code = (isMonth ? 1 : 0) + (whole && number >= 1 && number <= 2099 ? 2 : 0);
                break;
        }
        if (whole && number >= 1900 && number <= 2099) {
            YearFound = true;
            YearValue = number;
            l.dateTokens.Add(w.text);
        }
        int longIndex = 0;
        if (inList(l.longMonths, w.text, &longIndex)) {
            // "may" and "march" are too often plain words to be taken as months on their own.
            const bool ambiguous = w.text == QLatin1String("MAY") || w.text == QLatin1String("MARCH");
            if (!ambiguous || w.original == QLatin1String("May") || w.original == QLatin1String("March")) {
                LongMonthFound = true;
                LongMonthIndex = longIndex;
            }
        }
        pattern += QChar(u'0' + code);
    }

    value = kNoDate;
    qsizetype firstAt = -1, secondAt = -1;
    for (const char* p : {"12", "13", "32", "33"}) {
        const qsizetype at = pattern.indexOf(QLatin1String(p));
        if (at >= 0) {
            firstAt = at;
            secondAt = at + 1;
            break;
        }
    }
    // Fillers may separate the parts. With pMD only the reversed order is sought: "5th of March"
    // gives "2-1", and "4th day of July" gives "2--1", where a gap of 3 steps over both fillers.
    if (firstAt < 0) {
        const char* oneFiller = order == pMD ? "2-1" : "1-2";
        const char* twoFillers = order == pMD ? "2--1" : "1--2";
        qsizetype at = pattern.indexOf(QLatin1String(oneFiller));
        int gap = 2;
        if (at < 0) {
            at = pattern.indexOf(QLatin1String(twoFillers));
            gap = 3;
        }
        if (at < 0) return false;
        // pMD finds the day first here, so the month is the later word.
        if (order == pMD) {
            firstAt = at + gap;
            secondAt = at;
        } else {
            firstAt = at;
            secondAt = at + gap;
        }
    }

    // These follow the chosen order, not the place in the text.
    const QString first = words.at(firstAt).text, second = words.at(secondAt).text;
    int year = 0, month = 0, day = 0;
    switch (order) {
        case pMD:
            inList(l.monthTokens, first, &month);
            inList(l.dayTokens, second, &day);
            year = LastYear;
            break;
        case pDM:
            inList(l.dayTokens, first, &day);
            inList(l.monthTokens, second, &month);
            year = LastYear;
            break;
        case pMY:
            inList(l.monthTokens, first, &month);
            day = 1;
            year = second.toInt();
            break;
    }
    // A September 11 without a year is taken as 2001; that year then becomes LastYear for later
    // partial dates.
    if (order != pMY && month == 9 && day == 11) year = 2001;
    l.dateTokens.Add(first);
    l.dateTokens.Add(second);
    year = twoDigitYear(year);
    TDateTime date = 0;
    if (!kv::rt::TryEncodeDate(year, month, day, date)) return false;
    LastYear = year;
    value = date;
    return true;
}

}  // namespace ExtractDates
