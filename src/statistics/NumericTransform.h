#pragma once

// Computing a numeric formula for every case into a new integer or floating-point variable,
// optionally under an If condition of the case table's own expression language with an Else
// formula for the other cases. The checks all happen before the case table is restructured, so
// a refused transformation changes nothing.

#include "statistics/Trans.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

class TDM;

namespace NumericTransform {

// The recent texts of an edit are stored joined by this character (group separator).
inline constexpr QChar kRecentSeparator = QChar(29);
QStringList SplitRecent(const QString& stored);
QString JoinRecent(const QStringList& items);
// Puts text (untrimmed) at the top of the list, which keeps at most 20 items; a blank text is
// not remembered.
void KeepLast20(QStringList& list, const QString& text);

// Whether the case filter expression uses the variable: the name as a whole word of it.
bool UsedByFilter(const QString& filterExpression, const QString& name);

// An edit while the dialog's buttons insert text into it.
struct TEditState {
    QString text;
    int selStart = 0;  // the caret when nothing is selected
    int selLength = 0;
};
// Inserts a button's text at the caret, replacing the selection: a leading blank is dropped in
// the name, at the start and after a blank or "("; the bracket button wraps a selection. The
// text after the first "(" of an inserted placeholder, up to its ")", comes back selected so
// that typing replaces it.
TEditState AddQuery(const TEditState& edit, const QString& text, bool nameTarget, bool bracketButton = false);
// A digit or "." typed after a digit or "." of a formula joins it; otherwise a blank goes first.
TEditState AddNumber(const TEditState& edit, const QString& digit, bool nameTarget);

enum TFieldKind { fkInteger, fkFloat, fkOther, fkNone };

// Rewrites every MISSING(NAME) of an If condition into a test the case table understands, by
// the kind of the variable: below the integer missing code, below the system-missing bound, or
// empty. A MISSING not followed by "(" is dropped and reported through errors ("'('Expected");
// a name that is no variable is reported too and gives a condition that is never true.
QString ReplaceMissing(const QString& text, const std::function<TFieldKind(const QString&)>& kindOf,
                       QChar decimalSeparator, QStringList* errors = nullptr);

// The evaluator's view of the case table: every field's value in every case of the table's
// order and filter, read once. An empty field reads as the system-missing value.
class TCaseSnapshot : public IRecordAccessor {
public:
    explicit TCaseSnapshot(TDM& dm);
    int FieldCount() const override { return int(names_.size()); }
    QString FieldName(int field) const override { return names_.at(field); }
    bool IsStringField(int field) const override { return isString_[size_t(field)]; }
    int CaseCount() const override { return int(rows_.size()); }
    double Value(int caseNo, int field) const override { return rows_[size_t(caseNo - 1)][size_t(field)]; }
    bool IsMissing(int field, double value) const override;

private:
    QStringList names_;
    std::vector<bool> isString_;
    std::vector<std::vector<double>> rows_;
};

struct TRequest {
    QString target;
    bool integer = false;
    bool conditional = false;
    QString ifText, thenText, elseText;
    QString filterExpression;  // the active case filter, if any
};

enum TStep {
    tsDone,
    tsFilterVariable,  // the target is used by the case filter
    tsThenInvalid,
    tsElseInvalid,
    tsIfInvalid,
    tsBadName,     // no valid variable name (no message)
    tsNotCreated,  // overwrite declined or the restructure failed
};

struct TOutcome {
    TStep step = tsDone;
    int errorPos = 0;   // for an invalid formula: 1-based position of the fault
    QString message;    // what the user is told (empty: nothing)
    QString target;     // the normalised target name
};

// Trims the Then and Else texts of request in place, checks everything, creates the target
// (asking before an existing variable is replaced) and computes it case by case.
TOutcome RunTransform(TDM& dm, TRequest& request, const std::function<void(int)>& progress = {});

}  // namespace NumericTransform
