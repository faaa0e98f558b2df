#pragma once

// The grouping of dates into periods (days, weekdays, months, year-months, year-quarters, years,
// decades, weeks, hours, date-times, days of the month) that every tabulation of a date variable
// uses: a date text to its period code, a code to its label, and a label to a sort key. Names of
// weekdays and months come from the format settings, so they follow the interface language.

#include "platform/runtime/FormatSettings.h"

#include <QString>
#include <QStringList>

class TDatePeriods {
public:
    enum TPeriodKind {
        pkDays = 0,
        pkWeekdays = 1,
        pkMonths = 2,
        pkMonthsYears = 3,
        pkQuartersYears = 4,
        pkYears = 5,
        pkDecades = 6,
        pkWeeks = 7,
        pkHours = 8,
        pkDateTime = 9,
        pkDayOfMonth = 10,
    };

    // currentYear fixes the century of two-digit years in labels (the settings' century window
    // counts back from it); 0 takes the year of today.
    explicit TDatePeriods(const kv::rt::TFormatSettings& fs = kv::rt::SystemFormatSettings(),
                          int currentYear = 0);

    int PeriodKind = pkDays;

    // The period code of a date or date-time text; empty when the text is no date.
    QString DateToPeriod(const QString& text) const;
    // The label of a period code; the code itself when the kind has no label of its own or the
    // code is not one of the kind's.
    QString DateLabel(const QString& code) const;
    // A key that orders labels by the period they stand for; 1 when the label cannot be read.
    qint64 DateLabelToOrder(const QString& label) const;
    bool TryDateLabelToOrder(const QString& label, qint64& key) const;
    // -1, 0 or 1 by the keys of items i and j; a key that cannot be made counts as -1.
    int CompareDateLabels(const QStringList& list, int i, int j) const;

    // The three-letter abbreviation of a month (1-12) used in year-month labels.
    QString MonthAbbreviation(int month) const;

private:
    int ExpandTwoDigitYear(int yy) const;

    kv::rt::TFormatSettings fs_;
    int currentYear_;
};
