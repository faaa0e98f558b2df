#include "platform/runtime/FormatSettings.h"

#include <QRegularExpression>

namespace kv::rt {

namespace {

const char* const kShortMonths[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                      "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
const char* const kLongMonths[12] = {"January", "February", "March",     "April",   "May",      "June",
                                     "July",    "August",   "September", "October", "November", "December"};
const char* const kShortDays[7] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
const char* const kLongDays[7] = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                  "Thursday", "Friday", "Saturday"};

bool isPatternLetter(QChar c) {
    return c.isLetter();
}

// Qt patterns and ours share d, M, y, h, s and z; Qt's m is our n, its AP our AMPM, and its
// separators become '/' and ':' so that parsing knows which character separates the fields.
enum class Sep { Date, Time, Literal };

QString convertQtPattern(const QString& qt, Sep mode, QChar* separator) {
    QString out;
    bool separatorFound = mode == Sep::Literal;
    const bool isDate = mode == Sep::Date;
    for (qsizetype i = 0; i < qt.size();) {
        const QChar c = qt[i];
        if (c == u'\'') {
            qsizetype j = i + 1;
            while (j < qt.size() && qt[j] != u'\'') ++j;
            out += qt.mid(i, j - i + 1);
            i = j + 1;
            continue;
        }
        qsizetype run = 1;
        while (i + run < qt.size() && qt[i + run] == c) ++run;
        if (isPatternLetter(c)) {
            const char16_t u = c.unicode();
            if (u == u'M' || u == u'd') {
                out += QString(run, c);
            } else if (u == u'y') {
                out += QString(run, u'y');
            } else if (u == u'h' || u == u'H') {
                out += QString(qMin<qsizetype>(run, 2), u'h');
            } else if (u == u'm') {
                out += QString(qMin<qsizetype>(run, 2), u'n');
            } else if (u == u's') {
                out += QString(qMin<qsizetype>(run, 2), u's');
            } else if (u == u'z') {
                out += run >= 3 ? QStringLiteral("zzz") : QStringLiteral("z");
            } else if (u == u'a' || u == u'A') {
                // "AP" / "ap" / "A" / "a": one 12-hour marker.
                if (i + run < qt.size() && (qt[i + run] == u'p' || qt[i + run] == u'P')) ++run;
                out += QStringLiteral("AMPM");
            } else if (u == u't') {
                // Time-zone names have no place in stored times; drop them with the blank before.
                while (out.endsWith(u' ')) out.chop(1);
            } else {
                out += QString(run, c);
            }
            i += run;
            continue;
        }
        if (!c.isSpace() && c != u',' && !separatorFound && (isDate || c == u':' || c == u'.')) {
            separatorFound = true;
            *separator = c;
        }
        for (qsizetype k = 0; k < run; ++k) {
            if (mode != Sep::Literal && separatorFound && c == *separator)
                out += isDate ? u'/' : u':';
            else
                out += c;
        }
        i += run;
    }
    return out.trimmed();
}

}  // namespace

TFormatSettings::TFormatSettings() {
    for (int i = 0; i < 12; ++i) {
        ShortMonthNames[i] = QString::fromLatin1(kShortMonths[i]);
        LongMonthNames[i] = QString::fromLatin1(kLongMonths[i]);
    }
    for (int i = 0; i < 7; ++i) {
        ShortDayNames[i] = QString::fromLatin1(kShortDays[i]);
        LongDayNames[i] = QString::fromLatin1(kLongDays[i]);
    }
}

TFormatSettings TFormatSettings::EnglishUS() {
    return TFormatSettings();
}

TFormatSettings TFormatSettings::Invariant() {
    TFormatSettings fs;
    fs.ShortDateFormat = QStringLiteral("MM/dd/yyyy");
    fs.LongDateFormat = QStringLiteral("dddd, dd MMMMM yyyy HH:mm:ss");
    fs.ShortTimeFormat = QStringLiteral("hh:nn");
    fs.LongTimeFormat = QStringLiteral("hh:nn:ss");
    fs.CurrencyString = QString(QChar(0x00A4));
    return fs;
}

TFormatSettings TFormatSettings::FromLocale(const QLocale& locale) {
    if (locale.language() == QLocale::C) return EnglishUS();
    TFormatSettings fs;
    const QString dp = locale.decimalPoint();
    const QString gs = locale.groupSeparator();
    fs.DecimalSeparator = dp.isEmpty() ? u'.' : dp[0];
    fs.ThousandSeparator = gs.isEmpty() ? u',' : gs[0];
    fs.ListSeparator = fs.DecimalSeparator == u',' ? u';' : u',';

    QChar dateSep = u'/';
    fs.ShortDateFormat = convertQtPattern(locale.dateFormat(QLocale::ShortFormat), Sep::Date, &dateSep);
    // A two-digit year in the short format would make every stored date after the century
    // window ambiguous; the original's Windows patterns carry four digits, so we do too.
    static const QRegularExpression lonelyYY(QStringLiteral("(?<![yY])[yY]{2}(?![yY])"));
    fs.ShortDateFormat.replace(lonelyYY, QStringLiteral("yyyy"));
    fs.DateSeparator = dateSep;
    // The long pattern's separators are words, blanks and commas: kept as literal text.
    QChar unused;
    fs.LongDateFormat = convertQtPattern(locale.dateFormat(QLocale::LongFormat), Sep::Literal, &unused);

    QChar timeSep = u':';
    fs.ShortTimeFormat = convertQtPattern(locale.timeFormat(QLocale::ShortFormat), Sep::Time, &timeSep);
    fs.TimeSeparator = timeSep;
    // Qt's long time patterns carry the time zone and, in some languages, words between the
    // fields; the long time of a settings object is the clock with seconds, so it is the short
    // pattern with the seconds added after the minutes.
    fs.LongTimeFormat = fs.ShortTimeFormat;
    const qsizetype minutes = fs.LongTimeFormat.indexOf(QLatin1String("nn"));
    if (minutes >= 0)
        fs.LongTimeFormat.insert(minutes + 2, QStringLiteral(":ss"));
    else
        fs.LongTimeFormat = QStringLiteral("hh:nn:ss");
    fs.TimeAMString = locale.amText();
    fs.TimePMString = locale.pmText();

    for (int i = 0; i < 12; ++i) {
        fs.ShortMonthNames[i] = locale.monthName(i + 1, QLocale::ShortFormat);
        fs.LongMonthNames[i] = locale.monthName(i + 1, QLocale::LongFormat);
    }
    for (int i = 0; i < 7; ++i) {
        const int qtDay = i == 0 ? 7 : i;  // Qt counts Monday as 1, we count Sunday as 0
        fs.ShortDayNames[i] = locale.dayName(qtDay, QLocale::ShortFormat);
        fs.LongDayNames[i] = locale.dayName(qtDay, QLocale::LongFormat);
    }

    fs.CurrencyString = locale.currencySymbol(QLocale::CurrencySymbol);
    const QString sample = locale.toCurrencyString(1.0);
    const bool symbolFirst = sample.startsWith(fs.CurrencyString);
    const bool spaced = symbolFirst ? sample.mid(fs.CurrencyString.size(), 1).at(0).isSpace()
                                    : sample.size() > fs.CurrencyString.size() &&
                                          sample.at(sample.size() - fs.CurrencyString.size() - 1).isSpace();
    fs.CurrencyFormat = static_cast<quint8>((symbolFirst ? 0 : 1) + (spaced ? 2 : 0));
    // Negative amounts: a leading minus in the positive layout.
    static const quint8 negFor[4] = {1, 5, 9, 8};
    fs.NegCurrFormat = negFor[fs.CurrencyFormat];
    return fs;
}

const TFormatSettings& SystemFormatSettings() {
    static const TFormatSettings settings = TFormatSettings::FromLocale(QLocale::system());
    return settings;
}

}  // namespace kv::rt
