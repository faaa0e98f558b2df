/*
 * Turns rows of variable, operator and criterion into one filter expression and moves the same
 * rows to and from three text forms: the saved query, the command log entry and the options
 * section. KindOf decides a row's operators and criterion control, and ShownCriterion tells the
 * other functions which member of the row holds its criterion. CompleteRows sets how many leading
 * rows count, so the expression and the log description cover the same rows. ApplyFilter and
 * RemoveFilter change the shared case filter strings and leave the code filter alone.
 */
#include "mainwindow/CaseFilter.h"

#include <QRegularExpression>

#include "core/DataM.h"
#include "core/KMiscOptions.h"
#include "core/KMiscText.h"
#include "core/KMiscValueLabels.h"
#include "core/KMiscVariables.h"
#include "platform/runtime/DateTime.h"
#include "platform/runtime/NumberFormat.h"

namespace FilterEx {

QString CaseFilterExpression;
QString CaseFilterCondition;
QString CodeFilterString;

// Unlike IgnoreCaseFilter and RemoveFilter, this also drops the code filter's expression.
void ResetFilterEx() {
    CaseFilterExpression.clear();
    CaseFilterCondition.clear();
    CodeFilterString.clear();
}

QString WithCodeFilter(const QString& caseExpression, const QString& codeExpression) {
    if (codeExpression.isEmpty()) return caseExpression;
    // An empty case filter would leave "()" behind, which no table accepts.
    if (caseExpression.trimmed().isEmpty()) return codeExpression;
    // The parentheses keep an OR inside the case filter from binding more loosely than the added
    // AND: "A=1 OR B=2" becomes "(A=1 OR B=2) AND " and the code expression.
    return u'(' + caseExpression + QStringLiteral(") AND ") + codeExpression;
}

void IgnoreCaseFilter() {
    if (!CodeFilterString.isEmpty()) {
        CaseFilterExpression = CodeFilterString;
        return;
    }
    CaseFilterExpression.clear();
    CaseFilterCondition.clear();
}

namespace {

const QString kNone = QStringLiteral("<none>");
const QChar kFieldEnd(0x1E);
// Separates variable, operator and criterion in a logged line. An ordinary space would not do,
// since operators such as "is not empty" contain spaces themselves.
const QChar kNbsp(0xA0);
const QString kSection = QStringLiteral("FILTER");

// Follows a link to another variable's labels one step only. An index outside NVar falls back to
// the variable itself, and null is passed through, so callers must test the result.
const KMisc::VariableInfo* labelSource(const KMisc::VariableInfo* v) {
    if (v && v->LinkToVar >= 0 && v->LinkToVar < int(KMisc::NVar.size())) return KMisc::NVar[v->LinkToVar].get();
    return v;
}

// Accepts "12", "-3.5", ".5" and "5.", but not an empty text, "1e5" or "1,5". Text that passes is
// put into the expression without quotes, so loosening the pattern would let other text in
// unquoted.
bool isNumberText(const QString& text) {
    static const QRegularExpression number(QStringLiteral("^[+-]?(\\d+(\\.\\d*)?|\\.\\d+)$"));
    return number.match(text).hasMatch();
}

bool isDateTerm(const QString& text) {
    static const QRegularExpression term(QStringLiteral("^STOD\\('\\d{8}'\\)$"));
    return term.match(text).hasMatch();
}

// A criterion for a comparison: the value itself when it is one of the variable's kind, else a
// string literal, which the expression's type check then refuses for a number or a date.
QString comparisonValue(VarKind kind, const QString& criterion) {
    // The trimmed copy serves the kind tests and the unquoted result, while a quoted criterion
    // keeps the spaces it was typed with.
    const QString c = criterion.trimmed();
    if (kind == VarKind::Date) return isDateTerm(c) ? c : QuoteXbase(criterion);
    if (kind == VarKind::Number || kind == VarKind::Labelled) return isNumberText(c) ? c : QuoteXbase(criterion);
    return QuoteXbase(criterion);
}

// Reduces a join text to "AND" or "OR" whatever its case or outer spaces. Anything unknown, and an
// empty text, becomes "AND", so text read from a log or the options file cannot put another word
// into the expression.
QString joinWord(const QString& join) {
    const QString j = join.trimmed().toUpper();
    if (j == QLatin1String("ET") || j == QLatin1String("Y")) return QStringLiteral("AND");
    if (j == QLatin1String("OU") || j == QLatin1String("O")) return QStringLiteral("OR");
    return j == QLatin1String("OR") ? QStringLiteral("OR") : QStringLiteral("AND");
}

// The date travels as its day number in text form. An empty text means that the row shows no date
// control or holds no valid date, and RowsFromSavedFilter then leaves the date unset.
QString dateFieldText(const FilterRow& row) {
    return ShownCriterion(row) == CriterionControl::Date && row.date.isValid()
               ? kv::rt::FloatToStr(kv::rt::QDateToDateTime(row.date))
               : QString();
}

// Checks the items named in a value-list text ("[A;B]").
QStringList checkedFromText(const QString& variable, const QString& text) {
    QStringList checked;
    if (text.size() < 2) return checked;
    // The outer brackets are replaced by semicolons so that whole labels are compared:
    // "[Female;Other]" becomes ";Female;Other;", in which ";Female;" is found but ";male;" is not.
    // Labels the variable no longer offers drop out, and the result follows the list order.
    const QString framed = u';' + text.mid(1, text.size() - 2) + u';';
    for (const QString& item : ValueListItems(variable))
        if (framed.contains(u';' + item + u';')) checked << item;
    return checked;
}

// Prepares a row for a variable read back from somewhere: an unknown variable leaves the row
// without one, an operator not offered leaves none selected.
void setVariableAndOperator(FilterRow& row, const QString& variable, const QString& op) {
    // Everything but the join is reset, so callers may set the join first but must fill in date,
    // criterion and checked labels afterwards.
    row = FilterRow{kNone, {}, {}, {}, {}, row.join};
    if (variable.isEmpty() || variable == kNone || !KMisc::GetVar(variable)) return;
    // Takes the spelling of the variable list instead of the one that was stored.
    row.variable = KMisc::GetVar(variable)->Name;
    if (OperatorsFor(row.variable).contains(op)) row.op = op;
    if (row.op == QLatin1String("is true") || row.op == QLatin1String("is false")) row.criterion = row.op;
}

}  // namespace

VarKind KindOf(const QString& variable) {
    if (variable.isEmpty() || variable == kNone) return VarKind::None;
    const KMisc::VariableInfo* v = KMisc::GetVar(variable);
    if (!v) return VarKind::None;
    switch (v->VarType) {
    case ftString:
    case ftWideString:
    case ftFixedChar:
    case ftFixedWideChar:
        return VarKind::String;
    case ftBoolean:
        return VarKind::Boolean;
    case ftDate:
    case ftTime:
    case ftDateTime:
        return VarKind::Date;
    case ftBlob:
    case ftGraphic:
    case ftMemo:
    case ftWideMemo:
    case ftFmtMemo:
        return VarKind::Binary;
    default:
        break;
    }
    // Text, Boolean, date and binary types have returned by now, so labels on a text variable do
    // not make it Labelled. What remains counts as Number unless the variable, or the one it links
    // to, has labels.
    const KMisc::VariableInfo* source = labelSource(v);
    return source && !source->ValueLabel.isEmpty() ? VarKind::Labelled : VarKind::Number;
}

// These texts are also the keys that OperatorToStr and CompleteRows compare and that the stored
// forms hold. If one is reworded here alone, its rows give no term, and rows stored with the old
// wording load without an operator.
QStringList OperatorsFor(const QString& variable) {
    const QStringList empties{QStringLiteral("is empty"), QStringLiteral("is not empty")};
    const QStringList comparisons{QStringLiteral("equals"),         QStringLiteral("does not equal"),
                                  QStringLiteral("is greater than"), QStringLiteral("is lower than"),
                                  QStringLiteral("is greater or equal to"), QStringLiteral("is lower or equal to")};
    switch (KindOf(variable)) {
    case VarKind::None:
        return {};
    case VarKind::String:
        return QStringList{QStringLiteral("contains"), QStringLiteral("does not contain")} + empties;
    case VarKind::Boolean:
        return {QStringLiteral("is true"), QStringLiteral("is false")};
    case VarKind::Binary:
        return empties;
    case VarKind::Labelled:
        return QStringList{QStringLiteral("equals"), QStringLiteral("does not equal")} + empties;
    case VarKind::Date:
    case VarKind::Number:
        return comparisons + empties;
    }
    return {};
}

QStringList ValueListItems(const QString& variable) {
    QStringList items;
    const KMisc::VariableInfo* source = labelSource(KMisc::GetVar(variable));
    if (!source) return items;
    for (const QString& line : source->ValueLabel) {
        // The label is what follows the first apostrophe, less a closing one: "1 'Male'" gives
        // "Male". A line without an apostrophe is taken whole.
        const qsizetype quote = line.indexOf(u'\'');
        QString label = quote < 0 ? line : line.mid(quote + 1);
        if (label.endsWith(u'\'')) label.chop(1);
        if (!label.startsWith(u'*')) items << label;
    }
    return items;
}

CriterionControl ShownCriterion(const FilterRow& row) {
    const VarKind kind = KindOf(row.variable);
    // The word "empty" covers both "is empty" and "is not empty", which need no criterion whatever
    // the variable's kind. While no operator is selected, the kind alone decides the control.
    if (kind == VarKind::None || row.op.contains(QLatin1String("empty"))) return CriterionControl::None;
    switch (kind) {
    case VarKind::String:
    case VarKind::Number:
        return CriterionControl::Text;
    case VarKind::Date:
        return CriterionControl::Date;
    case VarKind::Labelled:
        return CriterionControl::ValueList;
    default:
        return CriterionControl::None;
    }
}

QString ValueListText(const QStringList& checked) {
    return u'[' + checked.join(u';') + u']';
}

QString DateTerm(const QDate& date) {
    return QStringLiteral("STOD('") + date.toString(QStringLiteral("yyyyMMdd")) + QStringLiteral("')");
}

// Counting stops at the first incomplete row: with rows 1 and 3 filled in and row 2 lacking an
// operator the result is 1, and row 3 takes no part in the filter.
int CompleteRows(const FilterRows& rows) {
    static const QStringList noCriterion{QStringLiteral("is empty"), QStringLiteral("is not empty"),
                                         QStringLiteral("is coded"), QStringLiteral("is uncoded"),
                                         QStringLiteral("is true"),  QStringLiteral("is false")};
    int complete = 0;
    for (const FilterRow& row : rows) {
        if (row.variable == kNone || row.variable.isEmpty() || row.op.isEmpty()) break;
        // The criterion text decides only for rows without a value list or date control. Text left
        // over in a row that now shows one of those does not make it complete.
        bool hasCriterion = !row.criterion.isEmpty();
        if (ShownCriterion(row) == CriterionControl::ValueList) hasCriterion = !row.checked.isEmpty();
        if (ShownCriterion(row) == CriterionControl::Date) hasCriterion = row.date.isValid();
        if (!hasCriterion && !noCriterion.contains(row.op)) break;
        ++complete;
    }
    return complete;
}

QString QuoteXbase(const QString& text) {
    // Picks the first delimiter that the text does not contain: O'Brien is put in double quotes,
    // and a text holding both kinds of quote goes in square brackets, provided it has no closing
    // bracket.
    if (!text.contains(u'\'')) return u'\'' + text + u'\'';
    if (!text.contains(u'"')) return u'"' + text + u'"';
    if (!text.contains(u']')) return u'[' + text + u']';
    // Holds every delimiter: joined from pieces that each lack the apostrophe.
    QStringList pieces;
    for (const QString& part : text.split(u'\'')) pieces << u'\'' + part + u'\'';
    // For a'b"c]d the pieces are 'a' and 'b"c]d', giving ('a'+"'"+'b"c]d'). The outer parentheses
    // keep the sum together as one operand.
    return u'(' + pieces.join(QStringLiteral("+\"'\"+")) + u')';
}

QString OperatorToStr(const FilterRow& row, int k) {
    const QString& v = row.variable;
    // The first row has nothing before it to join, so its own join word is ignored.
    const QString j = k == 1 ? QString() : joinWord(row.join);
    const VarKind kind = KindOf(v);
    QString term;
    if (ShownCriterion(row) == CriterionControl::ValueList) {
        const int varNo = KMisc::GetVarNo(v);
        // Builds two forms of the same test. With SEX and the values 1 and 2, the chain is
        // (SEX=1)OR(SEX=2) and the codes are |1|2|. The bars around each code keep a value of 1
        // from matching inside 12.
        QString chain, codes = QStringLiteral("|");
        for (const QString& label : row.checked) {
            QString value = KMisc::LabelToValue(varNo, label).trimmed();
            if (!isNumberText(value)) value = QuoteXbase(value);
            chain += (chain.isEmpty() ? QStringLiteral("(") : QStringLiteral("OR(")) + v + u'=' + value + u')';
            codes += value + u'|';
        }
        // No checked label means no term, and the empty result also drops the join word.
        if (chain.isEmpty()) return QString();
        // Several comparisons need a pair of parentheses of their own, or the NOT below and the
        // join to other rows would reach only part of the chain.
        if (chain.contains(QLatin1String(")OR("))) chain = u'(' + chain + u')';
        const QString alternative =
            QStringLiteral("('|'+ALLTRIM(STR(") + v + QStringLiteral(",10,0))+'|'$") + QuoteXbase(codes) + u')';
        // The shorter form keeps the expression small. For a three-letter variable and one-digit
        // values, five labels give 45 characters against 46, so the chain stays; six give 54
        // against 48, and the code list is used.
        term = alternative.size() < chain.size() ? alternative : chain;
        if (row.op == QLatin1String("does not equal")) term = QStringLiteral("NOT ") + term;
    } else {
        // Labelled variables also come here for "is empty" and "is not empty", because those
        // operators show no value list.
        static const QList<QPair<QString, QString>> comparisons{
            {QStringLiteral("equals"), QStringLiteral("=")},
            {QStringLiteral("does not equal"), QStringLiteral("<>")},
            {QStringLiteral("is greater than"), QStringLiteral(">")},
            {QStringLiteral("is lower than"), QStringLiteral("<")},
            {QStringLiteral("is greater or equal to"), QStringLiteral(">=")},
            {QStringLiteral("is lower or equal to"), QStringLiteral("<=")}};
        const QString& o = row.op;
        if (o == QLatin1String("contains")) {
            // The $ operator tests whether its left text occurs in its right one, so the criterion
            // has to stand on the left.
            term = QuoteXbase(row.criterion) + QStringLiteral(" $ TRIM(") + v + u')';
        } else if (o == QLatin1String("does not contain")) {
            term = QStringLiteral("Not(") + QuoteXbase(row.criterion) + QStringLiteral(" $ TRIM(") + v + QStringLiteral("))");
        } else if (o == QLatin1String("is true")) {
            term = v;
        } else if (o == QLatin1String("is false")) {
            term = QStringLiteral("Not ") + v;
        } else if (o == QLatin1String("is empty")) {
            // A null value and a blank one both count as empty, and "is not empty" negates the
            // pair as a whole.
            term = QStringLiteral("(EMPTY(") + v + QStringLiteral(") OR ISNULL(") + v + QStringLiteral("))");
        } else if (o == QLatin1String("is not empty")) {
            term = QStringLiteral("NOT (EMPTY(") + v + QStringLiteral(") OR ISNULL(") + v + QStringLiteral("))");
        } else {
            for (const auto& [name, symbol] : comparisons)
                if (o == name) {
                    // A valid picker date takes precedence over the criterion text. Without one, a
                    // date variable accepts only text already in the form of a DateTerm and has
                    // anything else quoted.
                    const QString value =
                        kind == VarKind::Date && row.date.isValid() ? DateTerm(row.date) : comparisonValue(kind, row.criterion);
                    term = v + symbol + value;
                }
        }
        if (!term.isEmpty()) term = u'(' + term + u')';
    }
    // Returning before the join word is added keeps a row without a term from leaving a stray AND
    // or OR in the expression.
    if (term.isEmpty()) return term;
    return u' ' + j + u' ' + term;
}

QString FilterExpression(const FilterRows& rows) {
    QString expression;
    const int complete = CompleteRows(rows);
    // AGE greater than 30 followed by SEX with Male checked (value 1) gives "(AGE>30) AND (SEX=1)"
    // after two leading spaces. No parentheses are set around groups of rows, so the expression
    // language's own precedence decides a mix of AND and OR.
    for (int k = 1; k <= complete; ++k) expression += OperatorToStr(rows[k - 1], k);
    return expression;
}

QString QRInfo(const FilterRows& rows) {
    QString info;
    const int complete = CompleteRows(rows);
    for (int k = 1; k <= complete; ++k) {
        const FilterRow& row = rows[k - 1];
        // The operator line stands before the row it joins and carries the number of the row
        // above: the join of row 2 is "Operator #1". RowsFromLogOptions looks up these same labels
        // and splits at the same separator, so both functions must change together.
        if (k > 1)
            info += KMisc::Bold(QStringLiteral("Operator #%1: ").arg(k - 1)) + joinWord(row.join) + QStringLiteral("\r\n");
        QString criterion;
        switch (ShownCriterion(row)) {
        case CriterionControl::Date:
            criterion = QStringLiteral("Date(") + kv::rt::DateToStr(kv::rt::QDateToDateTime(row.date)) + u')';
            break;
        case CriterionControl::ValueList:
            criterion = ValueListText(row.checked);
            break;
        case CriterionControl::Text:
            criterion = row.criterion;
            break;
        case CriterionControl::None:
            break;
        }
        info += KMisc::Bold(QStringLiteral("Filter #%1: ").arg(k)) + row.variable + kNbsp + row.op + kNbsp + criterion +
                QStringLiteral("\r\n");
    }
    return info;
}

QString SavedFilterText(const FilterRows& rows) {
    QString text;
    auto field = [&](const QString& value) { text += value + kFieldEnd; };
    for (int k = 0; k < kRows; ++k) {
        const FilterRow& row = rows[k];
        if (k > 0) {
            // Later rows without a variable are left out, so a saved filter closes up: rows 1 and
            // 3 come back as rows 1 and 2. Row 1 is written even without a variable, because the
            // reader expects its five fields first.
            if (row.variable == kNone || row.variable.isEmpty()) continue;
            field(joinWord(row.join) == QLatin1String("OR") ? QStringLiteral("1") : QStringLiteral("0"));
        }
        // Only the shown control's value is written. The other fields stay empty but keep their
        // terminator, as the reader finds fields by position.
        const CriterionControl shown = ShownCriterion(row);
        field(row.variable);
        field(row.op);
        field(dateFieldText(row));
        field(shown == CriterionControl::ValueList ? ValueListText(row.checked) : QString());
        field(shown == CriterionControl::Text ? row.criterion : QString());
    }
    return text;
}

FilterRows RowsFromSavedFilter(const QString& text) {
    FilterRows rows;
    QString t = text;
    // Mapping the terminator to a tab lets texts separated by either character be read.
    t.replace(kFieldEnd, u'\t');
    if (t.isEmpty()) return rows;
    const QStringList f = t.split(u'\t');
    auto fill = [&](FilterRow& row, int at) {
        setVariableAndOperator(row, f.value(at), f.value(at + 1));
        if (row.variable == kNone) return;
        // Only a text that is present replaces the criterion, so the one set for "is true" and "is
        // false" survives the empty field.
        if (!f.value(at + 4).isEmpty()) row.criterion = f.value(at + 4);
        if (!f.value(at + 2).isEmpty()) {
            const double day = kv::rt::StrToFloatDef(f.value(at + 2), 0);
            if (day != 0) row.date = kv::rt::DateTimeToQDate(day);
        }
        row.checked = checkedFromText(row.variable, f.value(at + 3));
    };
    fill(rows[0], 0);
    // Row 1 takes fields 0 to 4. Each later row takes six, its join first, so row 2 starts at 5
    // and row 3 at 11.
    int at = 5;
    for (int k = 1; k < kRows && at < f.size(); ++k, at += 6) {
        // The last terminator leaves one empty piece after the split. A filter of one row gives
        // six pieces, and the empty one at index 5 ends the loop here.
        if (f.value(at).isEmpty()) break;
        bool ok = false;
        const int join = f.value(at).toInt(&ok);
        rows[k].join = ok && join == 1 ? QStringLiteral("OR") : QStringLiteral("AND");
        fill(rows[k], at + 1);
    }
    return rows;
}

bool HasSavedFilters(SavedQueryStore& store) {
    return store.ExistingQueryTypes().contains(kFilterQueryType);
}

void SaveFilterQuery(SavedQueryStore& store, const FilterRows& rows) {
    store.SaveQuery(kFilterQueryType, QRInfo(rows), SavedFilterText(rows));
}

std::optional<FilterRows> LoadFilterQuery(SavedQueryStore& store) {
    const QString text = store.LoadQuery(kFilterQueryType);
    // Returning no rows at all lets the caller tell a cancelled choice from a filter whose rows
    // have lost their variables.
    if (text.isEmpty()) return std::nullopt;
    return RowsFromSavedFilter(text);
}

FilterRows RowsFromLogOptions() {
    FilterRows rows;
    for (int k = 1; k <= kRows; ++k) {
        FilterRow& row = rows[k - 1];
        const QString label = QStringLiteral("Filter #%1: ").arg(k);
        // A row that was not logged keeps its defaults, and the later numbers are still tried.
        if (!LogFrm::isOptionStr(label)) continue;
        QString value = LogFrm::GetOptionStr(label, QString());
        value.replace(kNbsp, u'\t');
        const QStringList f = value.split(u'\t');
        // The join is set before setVariableAndOperator, which keeps it while resetting the rest
        // of the row.
        if (k > 1) row.join = joinWord(LogFrm::GetOptionStr(QStringLiteral("Operator #%1: ").arg(k - 1), QStringLiteral("AND")));
        setVariableAndOperator(row, f.value(0).trimmed(), f.value(1).trimmed());
        if (row.variable == kNone) continue;
        // The criterion may contain no-break spaces of its own, so everything after the operator
        // is joined again with them.
        const QString criterion = f.mid(2).join(kNbsp);
        switch (ShownCriterion(row)) {
        case CriterionControl::Date:
            if (criterion.startsWith(QLatin1String("Date(")) && criterion.endsWith(u')')) {
                kv::rt::TDateTime day = 0;
                // "Date(" takes 5 characters and the closing parenthesis 1. "Date(3/5/2024)" has
                // 14, so 8 are read from position 5. A text that is no date leaves the row without
                // one.
                if (kv::rt::TryStrToDate(criterion.mid(5, criterion.size() - 6), day))
                    row.date = kv::rt::DateTimeToQDate(day);
            }
            break;
        case CriterionControl::ValueList:
            row.checked = checkedFromText(row.variable, criterion);
            break;
        case CriterionControl::Text:
            row.criterion = criterion;
            break;
        case CriterionControl::None:
            break;
        }
    }
    return rows;
}

void SaveFilterSection(const FilterRows& rows, bool applied) {
    QStringList keys;
    // The old section goes first, since only some rows and controls are written below and keys of
    // an earlier, longer filter would otherwise be read back.
    KMisc::RemoveFilterSection(KMisc::LpjFile);
    KMisc::SetLpjOption(kSection, QStringLiteral("Expression"), applied ? CaseFilterExpression : QString());
    KMisc::SetLpjOption(kSection, QStringLiteral("Condition"), applied ? CaseFilterCondition : QString());
    const int complete = CompleteRows(rows);
    for (int k = 1; k <= kRows; ++k) {
        const FilterRow& row = rows[k - 1];
        // Rows past the first incomplete one are disabled, and disabled controls are not kept.
        if (k > complete + 1) break;
        if (k > 1) KMisc::SetLpjOption(kSection, QStringLiteral("Bool%1").arg(k), joinWord(row.join));
        KMisc::SetLpjOption(kSection, QStringLiteral("Var%1").arg(k), row.variable);
        if (row.variable == kNone) continue;
        KMisc::SetLpjOption(kSection, QStringLiteral("Operator%1").arg(k), row.op);
        switch (ShownCriterion(row)) {
        case CriterionControl::Date:
            if (row.date.isValid())
                KMisc::SetLpjOption(kSection, QStringLiteral("Date%1").arg(k),
                                    kv::rt::DateToStr(kv::rt::QDateToDateTime(row.date)));
            break;
        case CriterionControl::ValueList:
            KMisc::SetLpjOption(kSection, QStringLiteral("ValueList%1").arg(k), ValueListText(row.checked));
            break;
        case CriterionControl::Text:
            KMisc::SetLpjOption(kSection, QStringLiteral("Criteria%1").arg(k), row.criterion);
            break;
        case CriterionControl::None:
            break;
        }
    }
}

// Restores only the rows. The stored expression and condition are not read here, so the shared
// filter strings stay as they are. Missing keys give empty texts, which leave a row without
// variable, operator or criterion.
FilterRows LoadFilterSection() {
    FilterRows rows;
    for (int k = 1; k <= kRows; ++k) {
        FilterRow& row = rows[k - 1];
        if (k > 1) row.join = joinWord(KMisc::GetLpjOption(kSection, QStringLiteral("Bool%1").arg(k), QStringLiteral("AND")));
        setVariableAndOperator(row, KMisc::GetLpjOption(kSection, QStringLiteral("Var%1").arg(k), QString()),
                               KMisc::GetLpjOption(kSection, QStringLiteral("Operator%1").arg(k), QString()));
        if (row.variable == kNone) continue;
        // The criterion keys are read without asking which control the row shows, which works
        // because saving writes only the key of the shown control.
        const QString criterion = KMisc::GetLpjOption(kSection, QStringLiteral("Criteria%1").arg(k), QString());
        if (!criterion.isEmpty()) row.criterion = criterion;
        kv::rt::TDateTime day = 0;
        if (kv::rt::TryStrToDate(KMisc::GetLpjOption(kSection, QStringLiteral("Date%1").arg(k), QString()), day))
            row.date = kv::rt::DateTimeToQDate(day);
        row.checked = checkedFromText(row.variable, KMisc::GetLpjOption(kSection, QStringLiteral("ValueList%1").arg(k), QString()));
    }
    return rows;
}

QString ApplyFilter(const FilterRows& rows,
                    const std::function<void(const QString&, const QString&, const QString&, int)>& keepLog) {
    // The rows replace any condition list. If an old one stayed, LoadCaseList could be given it
    // along with an expression that has no markers for it.
    CaseFilterCondition.clear();
    CaseFilterExpression = FilterExpression(rows);
    // The log callback may be empty. It runs after the shared expression is set and receives the
    // same text that is returned.
    if (keepLog) keepLog(QStringLiteral("RAF"), QRInfo(rows), CaseFilterExpression, 4);
    return CaseFilterExpression;
}

void RemoveFilter(const std::function<void(const QString&, const QString&, const QString&, int)>& keepLog) {
    CaseFilterExpression.clear();
    CaseFilterCondition.clear();
    if (keepLog) keepLog(QStringLiteral("RIF"), QString(), QString(), 4);
}

}  // namespace FilterEx
