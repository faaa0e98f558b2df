/*
 * Computes a numeric variable from a formula, or from one of two formulas chosen by a condition,
 * and holds the text editing for the formula boxes. RunTransform first checks the formulas, the
 * filter, the condition and the name, then creates the target, takes a TCaseSnapshot and writes
 * one value per case. TTrans evaluates the formulas over the snapshot, while the table engine
 * evaluates the condition, after ReplaceMissing has rewritten its MISSING(...) calls. AddQuery and
 * AddNumber take an edit state and return a new one.
 */
#include "statistics/NumericTransform.h"

#include "core/DataM.h"
#include "core/KMiscNumbers.h"
#include "core/KMiscVariables.h"
#include "platform/dataset/Fields.h"
#include "platform/dbf/AdsTable.h"

#include <QElapsedTimer>

#include <algorithm>
#include <cmath>
#include <exception>

namespace NumericTransform {

QStringList SplitRecent(const QString& stored) {
    // Splitting an empty string would give a list with one empty item instead of an empty list.
    if (stored.isEmpty()) return {};
    return stored.split(kRecentSeparator);
}

QString JoinRecent(const QStringList& items) { return items.join(kRecentSeparator); }

// The newest text comes first and the oldest drops off the end. Blank texts are ignored, and a
// repeated text gets an entry of its own.
void KeepLast20(QStringList& list, const QString& text) {
    if (text.trimmed().isEmpty()) return;
    list.prepend(text);
    while (list.size() > 20) list.removeLast();
}

// The plain search is a quick way out; the second test wants a whole word. AGE is found in
// "AGE>30", which becomes " AGE 30 ", but not in "AGEGROUP>3".
bool UsedByFilter(const QString& filterExpression, const QString& name) {
    if (name.isEmpty() || !filterExpression.contains(name)) return false;
    QString words = filterExpression;
    for (QChar& c : words)
        if (!c.isLetterOrNumber()) c = u' ';
    return (u' ' + words + u' ').contains(u' ' + name + u' ');
}

TEditState AddQuery(const TEditState& edit, const QString& text, bool nameTarget, bool bracketButton) {
    // Position and length are clamped to the text, so a stale selection cannot reach past its end.
    const int p = std::clamp(edit.selStart, 0, int(edit.text.size()));
    const int len = std::clamp(edit.selLength, 0, int(edit.text.size()) - p);
    QString insert = text;
    // With a selection, the bracket button wraps the selected text and the passed text is not
    // used.
    if (bracketButton && len > 0) insert = QStringLiteral(" (") + edit.text.mid(p, len) + u')';
    // The leading blank only separates the insertion from what stands before it, so it goes at the
    // start, after a blank or an opening bracket, and in a name box.
    if (insert.startsWith(u' ') &&
        (nameTarget || p == 0 || edit.text.at(p - 1) == u' ' || edit.text.at(p - 1) == u'('))
        insert.remove(0, 1);
    TEditState out;
    out.text = edit.text.left(p) + insert + edit.text.mid(p + len);
    // Inserting " SQRT(X)" into an empty box drops the blank, finds the bracket at 4 and selects
    // from 5 for 1 character, so typing replaces X. Without a bracket, or with one in first place,
    // the caret goes behind the insertion.
    const qsizetype open = insert.indexOf(u'(');
    if (open < 1) {
        out.selStart = p + int(insert.size());
        return out;
    }
    qsizetype close = insert.indexOf(u')', open + 1);
    if (close < 0) close = insert.size();
    out.selStart = p + int(open) + 1;
    out.selLength = int(close - open - 1);
    return out;
}

// A digit typed after a digit or a point continues that number: "12" and "3" give "123". After
// anything else it gets a leading blank, which AddQuery drops where it is not needed.
TEditState AddNumber(const TEditState& edit, const QString& digit, bool nameTarget) {
    const int p = std::clamp(edit.selStart, 0, int(edit.text.size()));
    const bool joins = !nameTarget && p > 0 && (edit.text.at(p - 1).isDigit() || edit.text.at(p - 1) == u'.');
    return AddQuery(edit, joins ? digit : u' ' + digit, nameTarget);
}

// Rewrites each MISSING(name) as a test the table engine understands, chosen by the variable's
// kind. For an integer AGE the result is "(ISNULL(AGE) OR AGE <= -214748364)". Errors are
// collected and the scan goes on, so one call reports them all; errors may be null.
QString ReplaceMissing(const QString& text, const std::function<TFieldKind(const QString&)>& kindOf,
                       QChar decimalSeparator, QStringList* errors) {
    static const QString kWord = QStringLiteral("MISSING");
    QString s = text;
    qsizetype at = 0;
    while ((at = s.indexOf(kWord, at)) >= 0) {
        qsizetype end = at + kWord.size();
        while (end < s.size() && s[end] == u' ') ++end;
        // The word and the blanks after it are removed first, so position at now holds the
        // expected bracket. This also lets the loop move on after an error, since the same word
        // cannot be found again.
        s.remove(at, end - at);
        if (at >= s.size() || s[at] != u'(') {
            if (errors) errors->append(QStringLiteral("'('Expected"));
            continue;
        }
        qsizetype close = s.indexOf(u')', at + 1);
        // An unclosed bracket takes the rest of the text as the name; the min below keeps the
        // removal within the string.
        if (close < 0) close = s.size();
        const QString name = s.mid(at + 1, close - at - 1).trimmed();
        s.remove(at, std::min(close + 1, s.size()) - at);
        QString replacement;
        switch (kindOf(name)) {
        case fkInteger:
            // An empty cell is this program's missing value beside the integer missing code.
            replacement = QStringLiteral("(ISNULL(%1) OR %1 <= -214748364)").arg(name);
            break;
        case fkFloat:
            replacement = QStringLiteral("(ISNULL(%1) OR %1 <= VAL('-1").arg(name) + decimalSeparator +
                          QStringLiteral("6E308'))");
            break;
        case fkOther:
            replacement = QStringLiteral("(EMPTY(%1) OR ISNULL(%1))").arg(name);
            break;
        case fkNone:
            if (errors) errors->append(QStringLiteral("Unknown variable: ") + name);
            // A condition that is false for every case keeps the expression well formed after the
            // error is noted.
            replacement = QStringLiteral("(1 = 0)");
            break;
        }
        s.insert(at, replacement);
        // The search resumes behind the replacement, so a variable whose name contains MISSING is
        // not rewritten again.
        at += replacement.size();
    }
    return s;
}

namespace {

// Blob and graphic fields count as text, so the snapshot never tries to read them as numbers.
bool IsTextType(TFieldType t) {
    return t == ftString || t == ftWideString || t == ftFixedChar || t == ftFixedWideChar || t == ftMemo ||
           t == ftWideMemo || t == ftFmtMemo || t == ftBlob || t == ftGraphic;
}

bool IsIntegerType(TFieldType t) {
    return t == ftSmallint || t == ftInteger || t == ftWord || t == ftLargeint || t == ftAutoInc;
}

bool IsFloatType(TFieldType t) { return t == ftFloat || t == ftCurrency || t == ftBCD || t == ftFMTBcd; }

}  // namespace

// Copies the numeric values of the cases that WalkCases visits. names_, isString_ and each row
// share the field index. An inactive table leaves the snapshot empty.
TCaseSnapshot::TCaseSnapshot(TDM& dm) {
    TAdsTable& table = dm.Table1;
    if (!table.Active()) return;
    for (int i = 0; i < table.FieldCount(); ++i) {
        const TField* f = table.Fields()[i];
        names_ << f->FieldName().toUpper();
        isString_.push_back(IsTextType(f->DataType()));
    }
    dm.WalkCases([&] {
        // Each cell starts as SysMiss, so text fields, nulls and values that cannot be read as a
        // number keep it.
        std::vector<double> row(names_.size(), KMisc::SysMiss);
        for (int i = 0; i < table.FieldCount(); ++i) {
            if (isString_[size_t(i)]) continue;
            const TField* f = table.Fields()[i];
            try {
                if (!f->IsNull()) row[size_t(i)] = f->AsFloat();
            } catch (const std::exception&) {
            }
        }
        rows_.push_back(std::move(row));
        return true;
    });
}

// The two general missing codes are tested first, then the missing values of the variable itself.
// A name that GetVarNo does not find has only the general codes.
bool TCaseSnapshot::IsMissing(int field, double value) const {
    if (value == KMisc::SysMiss || value == KMisc::MissingInt) return true;
    const int varNo = KMisc::GetVarNo(names_.at(field));
    return varNo >= 0 && KMisc::IsMissing(varNo, value);
}

TOutcome RunTransform(TDM& dm, TRequest& request, const std::function<void(int)>& progress) {
    TOutcome out;
    TAdsTable& table = dm.Table1;
    // The request itself is trimmed, so errorPos counts in the trimmed text that the caller finds
    // there afterwards.
    request.thenText = request.thenText.trimmed();
    request.elseText = request.elseText.trimmed();
    const QString wanted = request.target.trimmed().toUpper();

    {
        // The checks use a snapshot of their own, released at the end of this block before the
        // second one is taken.
        TCaseSnapshot before(dm);
        TTrans check(before);
        check.EvaluF(request.thenText, 1, TTrans::CheckMode);
        // This test stands before the look at ErrorPos, so the filter message wins when the
        // formula is wrong too.
        if (UsedByFilter(request.filterExpression, wanted)) {
            out.step = tsFilterVariable;
            out.message = QStringLiteral("Cannot perform transformation on a variable used for filtering.");
            return out;
        }
        if (check.ErrorPos != 0) {
            out.step = tsThenInvalid;
            out.errorPos = check.ErrorPos;
            out.message = check.ErrorMessage();
            return out;
        }
        if (request.conditional) {
            check.EvaluF(request.elseText, 1, TTrans::CheckMode, 2);
            if (check.ErrorPos != 0) {
                out.step = tsElseInvalid;
                out.errorPos = check.ErrorPos;
                out.message = check.ErrorMessage();
                return out;
            }
        }
    }

    QString condition;
    if (request.conditional) {
        QStringList errors;
        condition = ReplaceMissing(
            request.ifText,
            [&](const QString& name) {
                const TField* f = table.FindField(name);
                if (!f) return fkNone;
                if (IsIntegerType(f->DataType())) return fkInteger;
                if (IsFloatType(f->DataType())) return fkFloat;
                return fkOther;
            },
            u'.', &errors);
        // The engine is asked only about a condition that is not blank and had no MISSING errors.
        // It must be a valid expression and a logical one; an exception counts as invalid.
        bool valid = !condition.trimmed().isEmpty() && errors.isEmpty();
        try {
            valid = valid && table.AdsIsExprValid(condition) && table.AdsEvalTestExpr(condition) == adsExprLogical;
        } catch (const std::exception&) {
            valid = false;
        }
        if (!valid) {
            out.step = tsIfInvalid;
            out.message = errors.isEmpty() ? QStringLiteral("Boolean expected") : errors.join(u'\n');
            return out;
        }
    }

    QString name = wanted;
    if (!KMisc::ValidVarName(name) || name.isEmpty() || !name.at(0).isLetter()) {
        out.step = tsBadName;
        return out;
    }
    out.target = name;
    const QString definition =
        request.integer ? QStringLiteral("Integer,4,NULL") : QStringLiteral("double,10,2,NULL");
    // This is the first step that changes the table, which is why the checks come before it.
    // Success needs a zero result, a table that is still open and a field that can be found.
    if (dm.AddOrReplaceVariable(QString(), name, definition) != 0 || !table.Active() || !table.FindField(name)) {
        out.step = tsNotCreated;
        return out;
    }
    out.target = name;

    // The values as they are once the target exists (a target the formula reads is empty now).
    TCaseSnapshot records(dm);
    TTrans trans(records);
    // The numbers 1 and 2 must match the set passed to EvaluF in the loop below.
    std::vector<std::pair<QString, int>> formulas{{request.thenText, 1}};
    if (request.conditional) formulas.emplace_back(request.elseText, 2);
    trans.PrepareRun(formulas);

    // At least 1, so the percentage never divides by zero; case 50 of 200 reports 25.
    const int total = std::max(1, records.CaseCount());
    QElapsedTimer timer;
    timer.start();
    int caseNo = 0;
    dm.WalkCases([&] {
        ++caseNo;
        // caseNo also picks the snapshot row, so this walk must visit the cases in the snapshot's
        // order and stop at its end.
        if (caseNo > records.CaseCount()) return false;
        // Runs shorter than 300 milliseconds report nothing; after that each case reports.
        if (progress && timer.elapsed() > 299) progress(100 * caseNo / total);
        bool useThen = true;
        if (request.conditional) {
            try {
                useThen = table.AdsEvalLogicalExpr(condition);
            } catch (const std::exception&) {
                // A condition that cannot be evaluated for a case sends it to the else formula.
                useThen = false;
            }
        }
        const QString& text = useThen ? request.thenText : request.elseText;
        const int set = useThen ? 1 : 2;
        // An empty formula leaves the case's value as it was when the target was created.
        if (text.isEmpty()) return true;
        const double v = trans.EvaluF(text, caseNo, TTrans::RunMode, set);
        TField* f = table.FieldByName(name);
        table.Edit();
        // Missing, infinite and undefined results are stored as empty, and so are integers beyond
        // 2147483647 either way, such as 3000000000. The range test must come before the
        // conversion to int, which is undefined outside that range.
        if (v == KMisc::SysMiss || !std::isfinite(v) ||
            (request.integer && (v > 2147483647.0 || v < -2147483647.0)))
            f->Clear();
        else if (request.integer)
            f->SetAsInteger(int(std::nearbyint(v)));
        else
            f->SetAsFloat(v);
        table.Post();
        return true;
    });
    return out;
}

}  // namespace NumericTransform
