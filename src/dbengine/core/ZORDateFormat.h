#pragma once

// Date format pictures (YYYY-MM-DD HH24:NN:SS and the like) for the SQL functions that turn dates
// into text and back. A picture is split into tokens once; formatting and reading then walk the
// tokens. Month and day names come from the format settings passed in, so one picture serves
// every language.

#include "dbengine/core/ZORTypes.h"
#include "platform/runtime/DateTime.h"
#include "platform/runtime/FormatSettings.h"

#include <QString>
#include <QVector>

enum TDateFormatType : quint8 {
    dfYYYY,
    dfYY,
    dfYEAR,
    dfQ,
    dfMONTH,
    dfMON,
    dfMM,
    dfM,
    dfRM,
    dfDDD,
    dfDD,
    dfDAY,
    dfDY,
    dfDW,
    dfD,
    dfHH12,
    dfHH24,
    dfHH,
    dfH12,
    dfH24,
    dfH,
    dfNN,
    dfN,
    dfSS,
    dfS,
    dfAMPM,
    dfText,
};

// Length of the longest picture word.
extern const int DateFormatReservedWordsMaxLength;

struct TDateFormatToken {
    TDateFormatType TokenType = dfText;
    // The word as written in the picture, or the literal text.
    QString Text;
};

class TDateFormater {
public:
    explicit TDateFormater(const QString& DateFormat);

    // The kind whose word is Text in any letter case, or dfText.
    static TDateFormatType GetReservedWord(const QString& Text);

    QString ToString(kv::rt::TDateTime dt,
                     const kv::rt::TFormatSettings& fs = kv::rt::SystemFormatSettings()) const;
    // Raises 30129 for a bad AM/PM word; failed number reads and invalid dates raise the
    // platform's EConvertError.
    kv::rt::TDateTime ToDate(const QString& str) const;
    // The longest text ToString can give, for sizing result columns.
    int GetStringMaxSize() const;
    // aftDate, aftTime or aftDateTime, by the kinds of words in the picture.
    TZORAdvancedFieldType GetDataType() const;

    const QVector<TDateFormatToken>& Tokens() const { return FDateFormat; }

private:
    void ParseDateFormat(const QString& DateFormat);

    QVector<TDateFormatToken> FDateFormat;
};

// Calendar helpers on platform date-times.
int YearOf(kv::rt::TDateTime dt);
int MonthOf(kv::rt::TDateTime dt);
kv::rt::TDateTime StartOfTheYear(kv::rt::TDateTime dt);
// 1 for January 1.
int DayOfTheYear(kv::rt::TDateTime dt);
// Monday 1 ... Sunday 7.
int DayOfTheWeek(kv::rt::TDateTime dt);
int HourOf(kv::rt::TDateTime dt);
int HourOfTheDay(kv::rt::TDateTime dt);
