#pragma once

// Descriptive statistics of ordinary case variables: the frequency table of one variable and the
// crosstab of two, counted over the cases that pass the case filter. A value is missing by its
// text alone (empty, the integer missing code or the system-missing number); a variable's own
// declared missing values count as categories. Categories match without regard to the case of
// ASCII letters and keep the letter case met first. Dates are grouped into periods.
//
// The state of the last frequency table lives in this unit, because the frequency chart and the
// recode dialog read it after the statistics window computed it.

#include "core/FastStringList.h"
#include "statistics/DatePeriods.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

class TDM;
class TAdsTable;

namespace VarStatisticsFrm {

// The frequency table last computed.
extern QString CurrentVarName;
// One entry per distinct valid category (period codes for a date variable), its count as the
// entry's tag, in the table's order.
extern FastStringList FValueList;
extern int StValid;
extern int StMissing;
extern bool isNumeric;
extern bool isNominal;
extern bool isDate;
extern bool isDateTime;
void ResetVarStatistics();

// The category that stands for every missing value in a crosstab.
inline const QString kMissingCategory = QStringLiteral("(missing)");

// Whether a trimmed field text is missing.
bool IsMissingText(const QString& text);

// The variables a table can describe: every field but the record id whose type is a string,
// wide string, small integer, integer, Boolean, float, date or date-time, in field order.
QStringList EligibleVariables(TAdsTable& table);

enum TVarKind { vkText, vkNumeric, vkDate };
// How a field's categories are ordered.
TVarKind KindOfField(TAdsTable& table, const QString& name);
bool IsDateTimeField(TAdsTable& table, const QString& name);
// Whether a field holds whole numbers (small, ordinary or large integers).
bool IsIntegerField(TAdsTable& table, const QString& name);

// Counts one category per case into a sorted, case-insensitive list (count in the tag).
void CountCategory(FastStringList& list, const QString& category);
// Orders the entries (tags kept): dates by the order of their period labels (codes when
// labels is false, as in the frequency table), numbers as numbers (unreadable ones first),
// anything else as text without regard to case. The list is no longer sorted afterwards.
void OrderCategories(FastStringList& list, TVarKind kind, const TDatePeriods& periods, bool labels);

// The data rows of the frequency grid: VALUE, FREQUENCY, TOTAL PERCENT, VALID PERCENT. valueText
// gives the shown value of an entry.
std::vector<QStringList> FrequencyRows(const FastStringList& list, int valid, int missing,
                                       const std::function<QString(const QString&)>& valueText);
// The TOTAL footer of a grid: "TOTAL", then the sum of each column from 1 over the rows (each
// cell read as a number without its "%", empty and unreadable cells passed over), with no
// decimals; "%" after the sums of the columns in percentColumns.
QStringList TotalRow(const std::vector<QStringList>& rows, int columns,
                     const std::vector<int>& percentColumns);
// The sum of a row's cells from column 1, as TotalRow writes it.
QString RowTotal(const QStringList& row, bool percent);

// The frequency table of a variable over the filtered cases, into the unit state. The periods
// are used for a date variable. progress gets the percentage of cases visited. False with
// StValid 0 when no case has a valid value (the caller says "No data!").
bool ComputeStats(TDM& dm, const QString& varName, const TDatePeriods& periods,
                  const std::function<void(double)>& progress = {});

// --- Crosstab of two variables ---------------------------------------------------------------

enum TDisplay { dCount = 0, dRowPercent = 1, dColumnPercent = 2, dTotalPercent = 3 };

struct TCrosstab {
    QString rowVar, columnVar;
    // Ordered categories (period labels for a date variable) with their counts as tags.
    FastStringList rows, columns;
    // "row<TAB>column" to count, case-insensitive.
    FastStringList pairs;
    int N = 0;

    int PairCount(const QString& row, const QString& column) const;
};

// The category of a case in a crosstab: the trimmed text, kMissingCategory for a missing value
// when missing values are shown (skip set otherwise), a date's period label.
QString CrossCategory(const QString& text, bool date, bool showMissing, const TDatePeriods& periods,
                      bool& skip);
// Adds one case.
void CountPair(TCrosstab& table, const QString& row, const QString& column);
// Orders both category lists by the kinds of their variables.
void OrderCrosstab(TCrosstab& table, TVarKind rowKind, TVarKind columnKind, const TDatePeriods& periods);
// cells[r][c] as the grid shows them: empty for a pair never met.
std::vector<QStringList> CrosstabCells(const TCrosstab& table, TDisplay display);

// Counts the crosstab over the filtered cases. False when either side has no category.
bool ComputeCrosstab(TDM& dm, TCrosstab& table, bool showMissing, const TDatePeriods& periods,
                     const std::function<void(double)>& progress = {});

}  // namespace VarStatisticsFrm
