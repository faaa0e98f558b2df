#pragma once

// TFormatSettings: the separators, date and time patterns, month and day names and currency layout
// that every number and date conversion of the runtime takes as an explicit argument. There is no
// switch that changes them for the whole process: a caller that needs '.' as decimal separator
// passes TFormatSettings::Invariant() (or a copy it changed) to that one call.
//
// Date and time patterns use the run-time letters, matched without regard to case: d dd ddd dddd
// ddddd dddddd, m mm mmm mmmm (minutes when they follow an h), yy yyyy, h hh, n nn, s ss, z zzz,
// t tt, c, am/pm a/p ampm, '/' for DateSeparator, ':' for TimeSeparator, quoted literals.

#include <QChar>
#include <QLocale>
#include <QString>

namespace kv::rt {

struct TFormatSettings {
    QChar DecimalSeparator = u'.';
    QChar ThousandSeparator = u',';
    QChar DateSeparator = u'/';
    QChar TimeSeparator = u':';
    QChar ListSeparator = u',';
    QString ShortDateFormat = QStringLiteral("M/d/yyyy");
    QString LongDateFormat = QStringLiteral("dddd, MMMM d, yyyy");
    QString ShortTimeFormat = QStringLiteral("h:mm AMPM");
    QString LongTimeFormat = QStringLiteral("h:mm:ss AMPM");
    QString TimeAMString = QStringLiteral("AM");
    QString TimePMString = QStringLiteral("PM");
    QString CurrencyString = QStringLiteral("$");
    // 0 "$1", 1 "1$", 2 "$ 1", 3 "1 $".
    quint8 CurrencyFormat = 0;
    // 0 "($1)" ... 15 "(1 $)", the sixteen layouts of negative amounts.
    quint8 NegCurrFormat = 0;
    quint8 CurrencyDecimals = 2;
    // Two-digit years within this many years before the current one belong to this century,
    // older ones to the next (0: always the current century).
    int TwoDigitYearCenturyWindow = 50;
    QString ShortMonthNames[12];
    QString LongMonthNames[12];
    // Index 0 is Sunday.
    QString ShortDayNames[7];
    QString LongDayNames[7];

    TFormatSettings();

    // English (United States) as the original's Windows shows it: M/d/yyyy, h:mm:ss AM/PM.
    static TFormatSettings EnglishUS();
    // The culture-independent settings: '.' decimal, MM/dd/yyyy, hh:nn:ss, English names.
    static TFormatSettings Invariant();
    // Separators, patterns and names of a Qt locale. The C locale gives EnglishUS().
    static TFormatSettings FromLocale(const QLocale& locale);
};

// The settings of the user's locale, made once from QLocale::system(); read-only.
const TFormatSettings& SystemFormatSettings();

}  // namespace kv::rt
