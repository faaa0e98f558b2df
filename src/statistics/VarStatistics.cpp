/*
 * Counts how often the categories of one variable, or the pairs of two, occur in the cases, and
 * turns the counts into table text. A walk over the cases fills sorted string lists whose tags
 * hold the counts; afterwards the lists are rebuilt in display order, which switches sorting off,
 * so counting has to be finished by then. ComputeStats leaves its results in variables shared by
 * the whole namespace, where the next run replaces them, while ComputeCrosstab works on the table
 * passed in.
 */
#include "statistics/VarStatistics.h"

#include "core/DataM.h"
#include "core/KMiscNumbers.h"
#include "core/KMiscValueLabels.h"
#include "core/KMiscVariables.h"
#include "platform/dataset/Fields.h"
#include "platform/dbf/AdsTable.h"
#include "platform/runtime/NumberFormat.h"

#include <QElapsedTimer>

#include <algorithm>
#include <cmath>
#include <numeric>

namespace VarStatisticsFrm {

// The result of the latest ComputeStats call. Each category in FValueList carries its number of
// cases as tag, and missing cases appear in StMissing instead of the list.
QString CurrentVarName;
FastStringList FValueList;
int StValid = 0;
int StMissing = 0;
bool isNumeric = false;
bool isNominal = false;
bool isDate = false;
bool isDateTime = false;

void ResetVarStatistics() {
    CurrentVarName.clear();
    FValueList.SetSorted(false);
    FValueList.Clear();
    StValid = StMissing = 0;
    isNumeric = isNominal = isDate = isDateTime = false;
}

namespace {

const QString kRecordId = QStringLiteral("R3C_N0");

// Progress at most every 250 ms.
class Gauge {
public:
    // A total of at least 1 keeps the percentage from dividing by zero. The callback is held by
    // reference, so it must outlive the gauge; an empty one is accepted and turns reporting off.
    Gauge(const std::function<void(double)>& report, int total)
        : report_(report), total_(std::max(1, total)) {
        timer_.start();
    }
    void step(int visited) {
        if (!report_ || timer_.elapsed() < 250) return;
        timer_.restart();
        report_(100.0 * visited / total_);
    }

private:
    const std::function<void(double)>& report_;
    int total_;
    QElapsedTimer timer_;
};

// Used as a sort key: texts that are no number all get SysMiss and therefore share one place in
// the order.
double NumberOf(const QString& text) {
    double v = 0;
    return kv::rt::TryStrToFloat(text, v) ? v : KMisc::SysMiss;
}

QString Fixed(double value, int decimals) {
    return kv::rt::FloatToStrF(value, kv::rt::ffFixed, 15, decimals);
}

// Rebuilds the list in the order of the keys; equal keys keep their order.
template <class Key>
void Reorder(FastStringList& list, const std::function<Key(const QString&)>& key,
             const std::function<bool(const Key&, const Key&)>& less) {
    struct Entry {
        QString text;
        qint64 tag;
        Key key;
    };
    // Texts, tags and keys are copied out first because the list is emptied before it is refilled.
    // Each key is computed once here rather than at every comparison.
    std::vector<Entry> entries;
    entries.reserve(static_cast<size_t>(list.Count()));
    for (int i = 0; i < list.Count(); ++i)
        entries.push_back({list.Strings(i), list.Tag(i), key(list.Strings(i))});
    std::stable_sort(entries.begin(), entries.end(),
                     [&](const Entry& a, const Entry& b) { return less(a.key, b.key); });
    // Sorting must be off before the entries go back in, or the list would impose its own
    // alphabetical order again.
    list.SetSorted(false);
    list.Clear();
    for (const Entry& e : entries) list.AddTagged(e.text, e.tag);
}

}  // namespace

bool IsMissingText(const QString& text) {
    const QString t = text.trimmed();
    if (t.isEmpty()) return true;
    // Both missing numbers are compared as text, so a value counts as missing when it is spelled
    // exactly as these conversions write it. They are built once, on the first call that gets this
    // far.
    static const QString missingInt = QString::number(KMisc::MissingInt);
    static const QString sysMiss = kv::rt::FloatToStr(KMisc::SysMiss);
    return t == missingInt || t == sysMiss;
}

QStringList EligibleVariables(TAdsTable& table) {
    QStringList names;
    for (int i = 0; i < table.FieldCount(); ++i) {
        TField* f = table.Fields()[i];
        if (f->FieldName().compare(kRecordId, Qt::CaseInsensitive) == 0) continue;
        switch (f->DataType()) {
            case ftString:
            case ftWideString:
            case ftSmallint:
            case ftInteger:
            case ftLargeint:
            case ftBoolean:
            case ftFloat:
            case ftDate:
            case ftDateTime:
                names << f->FieldName();
                break;
            default:
                break;
        }
    }
    return names;
}

// An unknown field also gives vkText, so the result does not show that the field exists;
// ComputeStats and ComputeCrosstab test that separately.
TVarKind KindOfField(TAdsTable& table, const QString& name) {
    const TField* f = table.FindField(name);
    if (!f) return vkText;
    switch (f->DataType()) {
        case ftSmallint:
        case ftInteger:
        case ftWord:
        case ftLargeint:
        case ftAutoInc:
        case ftFloat:
            return vkNumeric;
        case ftDate:
        case ftDateTime:
            return vkDate;
        default:
            return vkText;
    }
}

bool IsIntegerField(TAdsTable& table, const QString& name) {
    const TField* f = table.FindField(name);
    if (!f) return false;
    switch (f->DataType()) {
        case ftSmallint:
        case ftInteger:
        case ftWord:
        case ftLargeint:
        case ftAutoInc:
            return true;
        default:
            return false;
    }
}

bool IsDateTimeField(TAdsTable& table, const QString& name) {
    const TField* f = table.FindField(name);
    return f && f->DataType() == ftDateTime;
}

void CountCategory(FastStringList& list, const QString& category) {
    // Find needs a sorted list, and case must be ignored before sorting starts, so that "Yes" and
    // "YES" share one entry. A list already put in display order would be sorted again here.
    if (!list.Sorted()) {
        list.SetCaseSensitive(false);
        list.SetSorted(true);
    }
    int index = 0;
    if (list.Find(category, index))
        list.SetTag(index, list.Tag(index) + 1);
    else
        list.AddTagged(category, 1);
}

void OrderCategories(FastStringList& list, TVarKind kind, const TDatePeriods& periods, bool labels) {
    switch (kind) {
        case vkDate:
            Reorder<qint64>(
                list,
                [&](const QString& s) {
                    // The key keeps this starting value if the conversion leaves it untouched,
                    // which gives unreadable labels a defined place.
                    qint64 key = 1;
                    // Crosstab categories are labels already, whereas ComputeStats collects period
                    // codes that must be turned into labels first.
                    periods.TryDateLabelToOrder(labels ? s : periods.DateLabel(s), key);
                    return key;
                },
                [](const qint64& a, const qint64& b) { return a < b; });
            break;
        case vkNumeric:
            // Numeric order puts 9 before 10; the alphabetical order used while counting has them
            // the other way round.
            Reorder<double>(list, NumberOf, [](const double& a, const double& b) { return a < b; });
            break;
        case vkText:
            Reorder<QString>(
                list, [](const QString& s) { return s; },
                [](const QString& a, const QString& b) {
                    return QString::compare(a, b, Qt::CaseInsensitive) < 0;
                });
            break;
    }
}

// The first percentage is of all cases, the second of the valid ones. A count of 3 with 8 valid
// and 2 missing cases gives "30.0%" and "37.5%". A zero base gives 0.0% instead of a division by
// zero.
std::vector<QStringList> FrequencyRows(const FastStringList& list, int valid, int missing,
                                       const std::function<QString(const QString&)>& valueText) {
    std::vector<QStringList> rows;
    const double all = valid + missing;
    for (int i = 0; i < list.Count(); ++i) {
        const double count = static_cast<double>(list.Tag(i));
        rows.push_back({valueText(list.Strings(i)), QString::number(list.Tag(i)),
                        Fixed(all > 0 ? count / all * 100 : 0, 1) + u'%',
                        Fixed(valid > 0 ? count / valid * 100 : 0, 1) + u'%'});
    }
    return rows;
}

namespace {

// Reads a formatted cell back, so "37.5%" gives 37.5. Empty cells and text that is no number
// return false, and the totals pass over them.
bool CellNumber(QString text, double& value) {
    text = text.trimmed();
    text.remove(u'%');
    if (text.isEmpty()) return false;
    value = KMisc::RobustStrToFloat(text);
    return value != KMisc::SysMiss;
}

}  // namespace

QStringList TotalRow(const std::vector<QStringList>& rows, int columns,
                     const std::vector<int>& percentColumns) {
    QStringList total{QStringLiteral("TOTAL")};
    for (int c = 1; c < columns; ++c) {
        double sum = 0;
        for (const QStringList& row : rows) {
            double v = 0;
            if (c < row.size() && CellNumber(row[c], v)) sum += v;
        }
        // The sum is made from the rounded cell texts and shown without decimals, which hides
        // small rounding gaps: three cells of 33.3% add up to 99.9 and appear as "100%".
        QString text = Fixed(sum, 0);
        if (std::find(percentColumns.begin(), percentColumns.end(), c) != percentColumns.end()) text += u'%';
        total << text;
    }
    return total;
}

QString RowTotal(const QStringList& row, bool percent) {
    double sum = 0;
    // Cell 0 holds the row's name and is left out of the sum.
    for (int c = 1; c < row.size(); ++c) {
        double v = 0;
        if (CellNumber(row[c], v)) sum += v;
    }
    return Fixed(sum, 0) + (percent ? QStringLiteral("%") : QString());
}

bool ComputeStats(TDM& dm, const QString& varName, const TDatePeriods& periods,
                  const std::function<void(double)>& progress) {
    TAdsTable& table = dm.Table1;
    CurrentVarName = varName;
    FValueList.SetSorted(false);
    FValueList.Clear();
    isDate = isNumeric = isDateTime = false;
    const int varNo = KMisc::GetVarNo(varName);
    const TField* field = table.FindField(varName);
    // The varNo test must come before AnyLabel, since the field may have no entry among the
    // variables.
    isNominal = field && IsIntegerField(table, varName) && varNo >= 0 && KMisc::AnyLabel(varNo);
    const TVarKind kind = KindOfField(table, varName);
    if (kind == vkNumeric) {
        isNumeric = true;
    } else if (kind == vkDate) {
        isDate = true;
        isDateTime = IsDateTimeField(table, varName);
    }
    FValueList.SetCaseSensitive(false);
    FValueList.SetSorted(true);
    StValid = StMissing = 0;
    // By now the list and counters are cleared, so a missing field does not leave the previous
    // variable's numbers standing.
    if (!field) return false;

    Gauge gauge(progress, dm.Table1FilteredRecordCount());
    int visited = 0;
    dm.WalkCases([&] {
        gauge.step(++visited);
        QString text = table.FieldByName(varName)->AsString().trimmed();
        if (isDate) text = periods.DateToPeriod(text);
        // Tested after the period conversion, so a date that yields an empty period is counted as
        // missing too.
        if (IsMissingText(text)) {
            ++StMissing;
        } else {
            ++StValid;
            CountCategory(FValueList, text);
        }
        return true;
    });
    // With nothing but missing cases the result is false, yet StMissing still holds their number.
    if (StValid == 0) return false;
    OrderCategories(FValueList, kind, periods, false);
    return true;
}

// --- Crosstab ---------------------------------------------------------------------------------

int TCrosstab::PairCount(const QString& row, const QString& column) const {
    int index = 0;
    // The key must be put together exactly as in CountPair. A pair that did not occur has no entry
    // and counts as 0.
    if (!pairs.Find(row + u'\t' + column, index)) return 0;
    return static_cast<int>(pairs.Tag(index));
}

// Returns the label of a date's period, not its code, which is why the lists are later ordered
// with labels set to true. When skip is set, the returned text is not meant to be counted.
QString CrossCategory(const QString& text, bool date, bool showMissing, const TDatePeriods& periods,
                      bool& skip) {
    skip = false;
    const QString t = text.trimmed();
    if (IsMissingText(t)) {
        if (!showMissing) skip = true;
        return kMissingCategory;
    }
    if (!date) return t;
    const QString code = periods.DateToPeriod(t);
    // A text the period conversion cannot read is as good as missing.
    if (code.isEmpty()) {
        if (!showMissing) skip = true;
        return kMissingCategory;
    }
    return periods.DateLabel(code);
}

// All three lists and N grow together, so a row's tag is the sum of its pairs and can serve as the
// base of its percentages, as can the column's tag and N.
void CountPair(TCrosstab& table, const QString& row, const QString& column) {
    CountCategory(table.pairs, row + u'\t' + column);
    CountCategory(table.rows, row);
    CountCategory(table.columns, column);
    ++table.N;
}

void OrderCrosstab(TCrosstab& table, TVarKind rowKind, TVarKind columnKind, const TDatePeriods& periods) {
    // The missing category of a number or date variable has no place among its values: it goes
    // first, as the unreadable do.
    OrderCategories(table.rows, rowKind, periods, true);
    OrderCategories(table.columns, columnKind, periods, true);
}

std::vector<QStringList> CrosstabCells(const TCrosstab& table, TDisplay display) {
    std::vector<QStringList> cells;
    for (int r = 0; r < table.rows.Count(); ++r) {
        QStringList line;
        for (int c = 0; c < table.columns.Count(); ++c) {
            const int n = table.PairCount(table.rows.Strings(r), table.columns.Strings(c));
            if (n == 0) {
                line << QString();
                continue;
            }
            double base = 0;
            switch (display) {
                case dCount:
                    line << QString::number(n);
                    // This continues the column loop, not the switch, so a plain count bypasses
                    // the percentage below.
                    continue;
                case dRowPercent:
                    base = static_cast<double>(table.rows.Tag(r));
                    break;
                case dColumnPercent:
                    base = static_cast<double>(table.columns.Tag(c));
                    break;
                case dTotalPercent:
                    base = table.N;
                    break;
            }
            // For 2 cases in a row of 8, a column of 5 and a table of 20, the three displays give
            // 25.0%, 40.0% and 10.0%.
            line << Fixed(base > 0 ? n / base * 100 : 0, 1) + u'%';
        }
        cells.push_back(line);
    }
    return cells;
}

bool ComputeCrosstab(TDM& dm, TCrosstab& table, bool showMissing, const TDatePeriods& periods,
                     const std::function<void(double)>& progress) {
    TAdsTable& t = dm.Table1;
    table.rows.Clear();
    table.columns.Clear();
    table.pairs.Clear();
    table.N = 0;
    for (FastStringList* l : {&table.rows, &table.columns, &table.pairs}) {
        l->SetSorted(false);
        l->Clear();
        l->SetCaseSensitive(false);
        l->SetSorted(true);
    }
    if (!t.FindField(table.rowVar) || !t.FindField(table.columnVar)) return false;
    const TVarKind rowKind = KindOfField(t, table.rowVar), columnKind = KindOfField(t, table.columnVar);
    Gauge gauge(progress, dm.Table1FilteredRecordCount());
    int visited = 0;
    dm.WalkCases([&] {
        gauge.step(++visited);
        bool skipRow = false, skipColumn = false;
        const QString row = CrossCategory(t.FieldByName(table.rowVar)->AsString(), rowKind == vkDate,
                                          showMissing, periods, skipRow);
        const QString column = CrossCategory(t.FieldByName(table.columnVar)->AsString(), columnKind == vkDate,
                                             showMissing, periods, skipColumn);
        // A case is dropped as a whole if either variable asks to skip it, so N and the row and
        // column sums cover the same cases.
        if (!skipRow && !skipColumn) CountPair(table, row, column);
        return true;
    });
    if (table.rows.Count() == 0 || table.columns.Count() == 0) return false;
    OrderCrosstab(table, rowKind, columnKind, periods);
    return true;
}

}  // namespace VarStatisticsFrm
