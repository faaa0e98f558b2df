#pragma once

// The case filter without its dialog: up to four rows of variable, operator and criterion
// joined by AND or OR, turned into a filter expression of the case table's xBase expression
// language, described for the command log, saved under a name, kept in the options file and
// read back from a logged entry.
//
// Criteria are values, never expression text: a text is quoted for the expression language, a
// number or a date must be one, so no criterion can change what the filter means.

#include <QDate>
#include <QString>
#include <QStringList>

#include <array>
#include <functional>
#include <optional>

namespace FilterEx {

// The filter expression of the case table (empty: no filter) and the coded-document conditions
// of projects saved by earlier versions.
extern QString CaseFilterExpression;
extern QString CaseFilterCondition;
// The code filter's own expression, set by the code-filtering window (empty when none): it
// narrows the case filter and outlives its removal.
extern QString CodeFilterString;
void ResetFilterEx();

// An applied case filter with the code filter joined: "(" case ") AND " code.
QString WithCodeFilter(const QString& caseExpression, const QString& codeExpression);
// Ignoring or releasing the case filter: the code filter's expression alone remains; without
// one the expression and the condition list are emptied.
void IgnoreCaseFilter();

inline constexpr int kRows = 4;

// What a row's variable is, for its operators and criterion control.
enum class VarKind { None, String, Boolean, Date, Binary, Labelled, Number };
enum class CriterionControl { None, Text, Date, ValueList };

struct FilterRow {
    QString variable = QStringLiteral("<none>");
    QString op;         // empty while no operator is selected
    QString criterion;  // the criterion box's text
    QDate date;         // the date picker's date
    QStringList checked;  // the checked labels of the value list, in list order
    QString join = QStringLiteral("AND");  // rows 2 to 4: "AND" or "OR"
};
using FilterRows = std::array<FilterRow, kRows>;

VarKind KindOf(const QString& variable);
// The operators offered for a variable (empty for "<none>").
QStringList OperatorsFor(const QString& variable);
// The label texts a labelled variable's value list offers (without those starting with "*").
QStringList ValueListItems(const QString& variable);
// The criterion control a row shows for its variable and operator.
CriterionControl ShownCriterion(const FilterRow& row);
// "[A;B]": the value list's text for checked labels.
QString ValueListText(const QStringList& checked);
// "STOD('20240305')".
QString DateTerm(const QDate& date);

// The number of leading complete rows.
int CompleteRows(const FilterRows& rows);
// A text as a string literal of the expression language, whatever quotes it holds.
QString QuoteXbase(const QString& text);
// The term of one row, k counted from 1 (empty when the row gives none).
QString OperatorToStr(const FilterRow& row, int k);
// The expression of the leading complete rows.
QString FilterExpression(const FilterRows& rows);
// The filter's description for the command log: "<B>Filter #1: </B>" lines and, between them,
// "<B>Operator #1: </B>" lines; dates as "Date(...)" in the user's short date format.
QString QRInfo(const FilterRows& rows);

// The saved filter: fields, each followed by U+001E (row 1: variable, operator, date, value
// list, criterion; rows 2 to 4 that have a variable: join index first).
QString SavedFilterText(const FilterRows& rows);
// Rows from a saved filter; a variable that no longer exists leaves its row without one.
FilterRows RowsFromSavedFilter(const QString& text);
// The project's store of saved queries, kept by the retrieval windows: the filter saves its rows
// there as query type "F". The store asks the user for a name when saving and lets the user
// choose a query when loading.
class SavedQueryStore {
public:
    virtual ~SavedQueryStore() = default;
    // The type characters of the stored queries.
    virtual QString ExistingQueryTypes() = 0;
    virtual void SaveQuery(QChar type, const QString& description, const QString& text) = 0;
    // The chosen query's text; empty when the user cancels.
    virtual QString LoadQuery(QChar type) = 0;
};
inline constexpr QChar kFilterQueryType = u'F';
// Whether the store holds saved filters.
bool HasSavedFilters(SavedQueryStore& store);
// Saves the rows as a filter query (the store asks for its name).
void SaveFilterQuery(SavedQueryStore& store, const FilterRows& rows);
// The rows of the saved filter the user chooses; nothing when the user cancels.
std::optional<FilterRows> LoadFilterQuery(SavedQueryStore& store);

// Rows from a logged "RAF" entry's options (read with LogFrm::GetOptionStr).
FilterRows RowsFromLogOptions();

// The options file's [FILTER] section: the expression and condition (when applied) and each
// row's shown controls. Reading gives the rows back.
void SaveFilterSection(const FilterRows& rows, bool applied);
FilterRows LoadFilterSection();

// Apply: the expression of the rows becomes the case filter and "RAF" is logged with the
// description. Returns the expression.
QString ApplyFilter(const FilterRows& rows,
                    const std::function<void(const QString&, const QString&, const QString&, int)>& keepLog);
// Removes the filter and logs "RIF".
void RemoveFilter(const std::function<void(const QString&, const QString&, const QString&, int)>& keepLog);

}  // namespace FilterEx
