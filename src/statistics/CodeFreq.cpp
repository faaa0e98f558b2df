/*
 * Counts codes (rows) against the values of one or two variables or against single cases
 * (columns), shows the counts as percentages, averages or residuals, and adds a statistic with its
 * P value to each row. RunCrosstab lets Pass walk the source once: each case adds to its column
 * and normally leaves a tab-separated data line, then the columns are ordered, empty rows and
 * columns dropped, and the matrix and grid filled. ApplyDisplay rewrites grid cells from the
 * matrix, which keeps the plain figures. AddStatistic runs afterwards on the grid and the data
 * lines, matching the two by header text.
 */
#include "statistics/CodeFreq.h"

#include <QElapsedTimer>
#include <QSet>

#include <algorithm>
#include <cmath>
#include <vector>

#include "core/KMiscNumbers.h"
#include "platform/runtime/NumberFormat.h"
#include "statistics/DatePeriods.h"

using kv::rt::FloatToStr;
using kv::rt::FloatToStrF;

namespace CodeFreq {

CrosstabSource::~CrosstabSource() = default;

// With mixed set, the list ends after the two measures that do not depend on whether documents are
// text or images.
QStringList CountTexts(bool imageVars, bool mixed) {
    QStringList l{QStringLiteral("Code occurrence (cases)"), QStringLiteral("Code frequency")};
    if (mixed) return l;
    if (imageVars)
        l << QStringLiteral("Number of pixels (K)") << QStringLiteral("Percentage of pixels");
    else
        l << QStringLiteral("Word count") << QStringLiteral("Percentage of words");
    return l;
}

QStringList DisplayTexts(int countMeasure, bool severalDocVars) {
    QStringList l{QStringLiteral("Count"), QStringLiteral("Row percent"), QStringLiteral("Column percent"),
                  QStringLiteral("Total percent")};
    if (countMeasure == cmOccurrence) {
        l << QStringLiteral("Column case percent");
        if (severalDocVars) l << QStringLiteral("Document percent");
    } else {
        l << QStringLiteral("Average per case");
        if (severalDocVars) l << QStringLiteral("Average per document");
    }
    return l;
}

// DisplayTexts words the same display differently by count measure, so two texts lead to
// dmColumnCase and two to dmDocument. An unknown text gives dmCount.
TDisplay DisplayOfText(const QString& text) {
    static const QHash<QString, TDisplay> map = {
        {QStringLiteral("Count"), dmCount},
        {QStringLiteral("Row percent"), dmRowPercent},
        {QStringLiteral("Column percent"), dmColumnPercent},
        {QStringLiteral("Total percent"), dmTotalPercent},
        {QStringLiteral("Column case percent"), dmColumnCase},
        {QStringLiteral("Average per case"), dmColumnCase},
        {QStringLiteral("Document percent"), dmDocument},
        {QStringLiteral("Average per document"), dmDocument},
        {kStandardizedResidual, dmResidual},
        {kAdjustedResidual, dmResidual},
    };
    return map.value(text, dmCount);
}

QStringList StatTexts(int countMeasure) {
    QStringList l{QStringLiteral("None"),          QStringLiteral("F-test"),      QStringLiteral("Tau-a"),
                  QStringLiteral("Tau-b"),         QStringLiteral("Tau-c"),       QStringLiteral("Somers' D"),
                  QStringLiteral("Somers' Dxy"),   QStringLiteral("Somers' Dyx"), QStringLiteral("Gamma"),
                  QStringLiteral("Spearman's Rho"), QStringLiteral("Pearson's R")};
    // Appended last, so the positions of the other statistics are the same for every measure.
    if (countMeasure == cmOccurrence) l << QStringLiteral("Chi-square");
    return l;
}

namespace {

// Keys that are not numbers all become SysMiss and therefore compare equal in the sort.
double keyNumber(const QString& key) { return kv::rt::StrToFloatDef(key, KMisc::SysMiss); }

int compareKeys(double a, double b) { return a < b ? -1 : (a > b ? 1 : 0); }

// The sort the column order has always had: keys that compare equal are moved too, so values
// that are not numbers end in the order this sort leaves them.
void quickSort(std::vector<std::pair<double, int>>& items, int l, int r) {
    int i;
    do {
        i = l;
        int j = r, p = (l + r) / 2;
        do {
            while (compareKeys(items[size_t(i)].first, items[size_t(p)].first) < 0) ++i;
            while (compareKeys(items[size_t(j)].first, items[size_t(p)].first) > 0) --j;
            if (i <= j) {
                // Equal keys are exchanged too: three equal keys in the order A, B, C come out as
                // C, B, A.
                if (i != j) std::swap(items[size_t(i)], items[size_t(j)]);
                // The pivot is known by its position, not by a saved value, so p has to follow
                // when the exchange moves it.
                if (p == i)
                    p = j;
                else if (p == j)
                    p = i;
                ++i;
                --j;
            }
        } while (i <= j);
        // Only the left part is sorted by recursion; the outer loop goes on with the right part.
        if (l < j) quickSort(items, l, j);
        l = i;
    } while (i < r);
}

QString general(double v, const kv::rt::TFormatSettings& fs) {
    // Whole numbers, by far the most common, print the same digits either way.
    if (v == std::trunc(v) && std::fabs(v) < 1e15) return QString::number(qint64(v));
    return FloatToStr(v, fs);
}

// A column being built. The key identifies and sorts it, the header is what the grid shows, and
// record is the case that first produced it. counts has an unused slot 0, so row numbers index it
// directly. total is filled only for the word and pixel measures.
struct Value {
    QString key, header;
    int cases = 0, docs = 0;
    quint32 record = 0;
    double total = 0;
    std::vector<double> counts;  // by row (from 1)
};

}  // namespace

QString KeyHeader(const CrosstabOptions& o, CrosstabSource& src, const QString& key) {
    if (o.mode == tmCombine) {
        // Splits the key that CaseKey joined. The second part takes everything after the first
        // tab, so a tab inside the second value is kept.
        const QString a = key.section(u'\t', 0, 0), b = key.section(u'\t', 1);
        return src.valueOrLabel(o.var1, a) + kCombineSep + src.valueOrLabel(o.var2, b);
    }
    if (o.isDate1 && o.periods) return o.periods->DateLabel(key);
    return src.valueOrLabel(o.var1, key);
}

// False means the case has no key. For tmCases that is the fixed answer, and Pass::caseKey
// therefore does not ask here in that mode.
bool CaseKey(const CrosstabOptions& o, CrosstabSource& src, QString& key) {
    if (o.mode == tmCases) return false;
    // The results of value() are not tested, so a case lacking one of the two values still gets a
    // key, unlike with a single variable.
    if (o.mode == tmCombine) {
        QString a, b;
        src.value(o.var1, a);
        src.value(o.var2, b);
        key = a + u'\t' + b;
        return true;
    }
    QString text;
    if (!src.value(o.var1, text)) return false;
    key = (o.isDate1 && o.periods) ? o.periods->DateToPeriod(text) : text;
    // A value that is present but gives an empty key is counted in a column of its own under this
    // text.
    if (key.isEmpty()) key = QStringLiteral("False");
    return true;
}

namespace {

// Made for a single run: walk feeds readCase, which fills values_ and the data lines, and build
// turns them into the result. It holds references, so the options, source and result must outlive
// it.
class Pass {
public:
    Pass(const CrosstabOptions& o, CrosstabSource& s, CrosstabResult& r) : o_(o), src_(s), res_(r) {}

    void run() {
        const int n = int(o_.codes.size());
        for (int i = 0; i < n; ++i) {
            const QString f = o_.codes[i].toCaseFolded();
            // Rows count from 1 because 0 is what a lookup returns for a code that is not listed.
            // Of two listed codes that differ only in case, the first receives the codings.
            if (!rowOf_.contains(f)) rowOf_.insert(f, i + 1);
        }
        values_.reserve(o_.mode == tmCases ? 101 : 3);
        QElapsedTimer since;
        since.start();
        bool first = true;
        src_.walk([&](quint32 record, int index, int count) {
            if (!src_.inGridView()) return true;
            ++res_.casesRead;
            // The first case reports at once, later ones only after more than 200 ms. Index 50 of
            // 200 gives 25, and a count of 0 gives 0 instead of a division by zero.
            if (o_.progress && (first || since.elapsed() > 200)) {
                first = false;
                since.restart();
                if (!o_.progress(count > 0 ? int(index * (100.0 / count)) : 0)) {
                    res_.stopped = true;
                    return false;
                }
            }
            readCase(record);
            return true;
        });
        // Also done after a stop, so the result then holds the table of the cases read so far,
        // with stopped set.
        build();
    }

private:
    QString headerOf(const QString& key) const { return KeyHeader(o_, src_, key); }

    // The case's key; false when the case is left out for a missing value.
    bool caseKey(QString& key) { return o_.mode == tmCases || CaseKey(o_, src_, key); }

    // Returns the column's number, from 1 in order of first appearance, and creates the column for
    // a new key. For tmCases nothing is looked up and each call adds a column, so it must be
    // called once per case. Adding may move values_, so no reference to a Value may be held across
    // the call.
    int valueOf(const QString& key, quint32 record) {
        if (o_.mode != tmCases) {
            const auto it = pos_.constFind(key);
            if (it != pos_.constEnd()) return it.value();
        }
        Value v;
        v.key = o_.mode == tmCases ? QString::number(record) : key;
        v.header = o_.mode == tmCases ? src_.caseDesc() : headerOf(key);
        v.record = record;
        v.counts.assign(size_t(o_.codes.size()) + 1, 0.0);
        res_.tempValue.append(v.header);
        values_.push_back(std::move(v));
        const int p = int(values_.size());
        if (o_.mode != tmCases) pos_.insert(key, p);
        return p;
    }

    // Adds one case in two places: to the running counts of its column, and to dv, from which the
    // case's own data line is written.
    void readCase(quint32 record) {
        QString key;
        if (!caseKey(key)) return;
        const int nCodes = int(o_.codes.size());
        // Slot 1 holds the column number and slot r + 1 the figure of row r; slot 0 is unused.
        // With 3 codes the last row is in slot 4, hence nCodes + 2.
        std::vector<double> dv(size_t(nCodes) + 2, 0.0);
        // A row is already counted for this case when its entry in counted_ equals the stamp, so
        // the array need not be cleared between cases. Stamps start at 1, so the initial zeros
        // never match.
        ++caseStamp_;
        if (counted_.size() != size_t(nCodes) + 1) counted_.assign(size_t(nCodes) + 1, 0);
        double caseTotal = 0;
        int group = 0;
        const bool wordMeasure = o_.countMeasure >= cmWordCount;
        for (int d = 0; d < o_.docVars.size(); ++d) {
            const CaseDocument doc = src_.document(o_.docVars[d], wordMeasure);
            if (group == 0) group = valueOf(key, record);
            Value& v = values_[size_t(group - 1)];
            // A case with three document variables adds 1 to cases and 3 to docs, the two bases
            // for averages in ApplyDisplay.
            if (d == 0) ++v.cases;
            ++v.docs;
            dv[1] = group;
            if (wordMeasure) {
                v.total += doc.total;
                caseTotal += doc.total;
            }
            // By now the document is in docs and the totals, so uncoded documents still weigh in
            // percentages and averages.
            if (doc.codings.isEmpty()) continue;
            // Images are summed coding by coding also under the word measures; text documents then
            // go by covered words in the other branch.
            if (!wordMeasure || doc.isImage) {
                for (const QString& name : doc.codings) {
                    // The code is the part of a coding's name before the first colon; a name
                    // without a colon is passed over.
                    const int colon = int(name.indexOf(u':'));
                    if (colon < 0) continue;
                    const int row = rowOf_.value(name.left(colon).toCaseFolded(), 0);
                    if (row == 0) continue;
                    // A code used twice in one document and once in another of the same case adds
                    // 1 here, but 3 under cmFrequency.
                    if (o_.countMeasure == cmOccurrence) {
                        dv[size_t(row) + 1] = 1;
                        if (counted_[size_t(row)] != caseStamp_) {
                            counted_[size_t(row)] = caseStamp_;
                            v.counts[size_t(row)] += 1;
                        }
                    } else if (o_.countMeasure == cmFrequency) {
                        dv[size_t(row) + 1] += 1;
                        v.counts[size_t(row)] += 1;
                    } else {
                        // An area of zero or less adds nothing.
                        const double px = doc.codingPixels.value(name, 0.0);
                        if (px <= 0) continue;
                        // The case's line keeps the exact area while the column adds whole pixels:
                        // 12.6 is added as 12.6 here and as 13 below.
                        dv[size_t(row) + 1] += px;
                        v.counts[size_t(row)] += std::round(px);
                    }
                }
            } else {
                // Covered words are looked up per code, not per coding, so a code that occurs in
                // several codings of the document must be added only once.
                QSet<int> seen;
                for (const QString& name : doc.codings) {
                    const int colon = int(name.indexOf(u':'));
                    if (colon < 0) continue;
                    const QString code = name.left(colon).toCaseFolded();
                    const int row = rowOf_.value(code, 0);
                    if (row == 0 || seen.contains(row)) continue;
                    seen.insert(row);
                    const double w = doc.coveredWords.value(code, 0.0);
                    dv[size_t(row) + 1] += w;
                    v.counts[size_t(row)] += w;
                }
            }
        }
        // No document variable was given, so the case has neither a column nor a line.
        if (group == 0) return;
        // The case's line of the data file.
        if (o_.countMeasure == cmPercentWords && caseTotal <= 0) return;
        QStringList fields;
        fields.reserve(nCodes + 2);
        // AddStatistic relies on this order: the header by which it finds the column, the column
        // number, then the codes from field 2 on.
        fields << values_[size_t(group - 1)].header << general(dv[1], o_.formatSettings);
        for (int r = 1; r <= nCodes; ++r) {
            double x = dv[size_t(r) + 1];
            if (o_.countMeasure == cmPercentWords) x = x * 100.0 / caseTotal;
            fields << general(x, o_.formatSettings);
        }
        res_.dataLines.append(fields.join(u'\t'));
    }

    void build() {
        const int nCodes = int(o_.codes.size());
        // Values with no coding of a listed code get no column; the rest are ordered by key.
        std::vector<std::pair<double, int>> order;
        for (int i = 0; i < int(values_.size()); ++i) {
            double sum = 0;
            for (int r = 1; r <= nCodes; ++r) sum += values_[size_t(i)].counts[size_t(r)];
            if (sum != 0) order.emplace_back(keyNumber(values_[size_t(i)].key), i);
        }
        // An empty list must not reach quickSort, which reads its middle element straight away.
        if (order.size() > 1) quickSort(order, 0, int(order.size()) - 1);
        const int k = int(order.size());
        // Rows whose cells sum to 0 are dropped.
        QVector<int> rows;
        for (int r = 1; r <= nCodes; ++r) {
            double sum = 0;
            // Sums the cells as they will be shown: under cmPercentWords a column with a total of
            // 0 contributes 0, whatever its counts.
            for (const auto& e : order) sum += cellValue(values_[size_t(e.second)], r);
            if (sum != 0) rows.append(r);
        }
        res_.nbCrossCols = k;
        // The matrix has at least one row and one column even when the table is empty; nbCrossCols
        // keeps the true number.
        res_.crossMatrix = std::make_shared<VMatrix>(std::max<int>(1, int(rows.size())), std::max(1, k));
        QStringList header{QString()};
        for (const auto& e : order) {
            const Value& v = values_[size_t(e.second)];
            header << v.header;
            res_.columnKeys << v.key;
            res_.columnRecords << v.record;
            res_.columnCases << v.cases;
            res_.columnDocs << v.docs;
            res_.columnTotals << v.total;
        }
        res_.grid.clear();
        res_.grid.append(header);
        for (int i = 0; i < rows.size(); ++i) {
            const int r = rows[i];
            QStringList line{o_.codes[r - 1]};
            for (int c = 0; c < k; ++c) {
                const Value& v = values_[size_t(order[size_t(c)].second)];
                const double x = cellValue(v, r);
                // The matrix counts from 1, and the code name takes place 0 of a grid line, so
                // both use the same row and column numbers.
                res_.crossMatrix->Store(i + 1, c + 1, x);
                // A zero is left blank in the grid, while the matrix holds it as 0.
                if (x == 0)
                    line << QString();
                else if (o_.countMeasure == cmPercentWords)
                    line << general(x, o_.formatSettings);
                else
                    line << QString::number(qint64(std::llround(x)));
            }
            res_.grid.append(line);
            res_.inclusionList << o_.codes[r - 1];
        }
        // Has to come last, since it reads the finished matrix and overwrites cells of the
        // finished grid.
        ApplyDisplay(res_, o_.countMeasure, o_.display, o_.precision, o_.formatSettings);
    }

    // For cmPercentWords, 50 covered words out of a column total of 400 give 12.5; other measures
    // return the count itself.
    double cellValue(const Value& v, int row) const {
        const double c = v.counts[size_t(row)];
        if (o_.countMeasure != cmPercentWords) return c;
        return v.total > 0 ? c * 100.0 / v.total : 0.0;
    }

    const CrosstabOptions& o_;
    CrosstabSource& src_;
    CrosstabResult& res_;
    QHash<QString, int> rowOf_;
    QHash<QString, int> pos_;
    std::vector<Value> values_;
    // The case that last counted each row, for counting a case once per code.
    std::vector<quint64> counted_;
    quint64 caseStamp_ = 0;
};

}  // namespace

CrosstabResult RunCrosstab(const CrosstabOptions& options, CrosstabSource& source) {
    CrosstabResult result;
    Pass(options, source, result).run();
    return result;
}

// Cells are computed from crossMatrix and never from the grid's texts. A percentage or average
// whose base is 0 leaves the cell as it was, so the grid should hold the plain counts on entry.
void ApplyDisplay(CrosstabResult& res, int countMeasure, TDisplay display, int precision,
                  const kv::rt::TFormatSettings& fs) {
    const int k = res.nbCrossCols;
    const int rows = int(res.grid.size()) - 1;
    // With fewer than two columns the counts stay, whichever display was chosen.
    if (k < 2 || rows < 1 || display == dmCount || !res.crossMatrix) return;
    const VMatrix& m = *res.crossMatrix;
    auto pct = [&](double v) { return FloatToStrF(v, kv::rt::ffFixed, 20, precision, fs) + u'%'; };
    auto fixed = [&](double v) { return FloatToStrF(v, kv::rt::ffFixed, 20, precision, fs); };
    std::vector<double> rowTotal(size_t(rows) + 1, 0.0), colTotal(size_t(k) + 1, 0.0);
    double total = 0;
    for (int r = 1; r <= rows; ++r)
        for (int c = 1; c <= k; ++c) {
            const double x = m.Recall(r, c);
            rowTotal[size_t(r)] += x;
            colTotal[size_t(c)] += x;
            total += x;
        }
    double nAll = 0;
    for (int c = 1; c <= k; ++c) nAll += res.columnCases.value(c - 1);
    for (int r = 1; r <= rows; ++r) {
        QStringList& line = res.grid[r];
        const double w = rowTotal[size_t(r)];
        double s = 0, mean = 0;
        if (display == dmResidual) {
            // The mean is the rate over all cases together, while s gives each column the same
            // weight. Columns of 10 and 30 cases with counts 10 and 60 have rates 1 and 2, a mean
            // of 70 / 40 = 1.75 and s of about 0.56, so the residuals are about -1.34 and 0.45.
            if (countMeasure == cmFrequency) {
                mean = nAll > 0 ? w / nAll : 0;
                for (int c = 1; c <= k; ++c) {
                    const double nj = res.columnCases.value(c - 1);
                    const double d = (nj > 0 ? m.Recall(r, c) / nj : 0) - mean;
                    s += d * d;
                }
                s = std::sqrt(s / k);
            } else if (countMeasure != cmOccurrence) {
                // Here the mean is taken over the columns, and s divides by k, not k - 1.
                mean = w / k;
                for (int c = 1; c <= k; ++c) s += (m.Recall(r, c) - mean) * (m.Recall(r, c) - mean);
                s = std::sqrt(s / k);
            }
        }
        for (int c = 1; c <= k; ++c) {
            const double o = m.Recall(r, c);
            QString& cell = line[c];
            switch (display) {
                case dmCount: break;
                case dmRowPercent:
                    if (w != 0) cell = pct(o * 100.0 / w);
                    break;
                case dmColumnPercent:
                    if (colTotal[size_t(c)] != 0) cell = pct(o * 100.0 / colTotal[size_t(c)]);
                    break;
                case dmTotalPercent:
                    if (total != 0) cell = pct(o * 100.0 / total);
                    break;
                case dmColumnCase:
                case dmDocument: {
                    const double n = display == dmColumnCase ? res.columnCases.value(c - 1) : res.columnDocs.value(c - 1);
                    // A column without cases keeps its counts.
                    if (n <= 0) break;
                    // A count of 3 in a column of 12 cases is 25 percent for occurrences and an
                    // average of 0.25 for the other measures.
                    cell = countMeasure == cmOccurrence ? pct(o * 100.0 / n) : fixed(o / n);
                    break;
                }
                case dmResidual: {
                    double v = NAN;
                    if (countMeasure == cmOccurrence) {
                        const double nj = res.columnCases.value(c - 1);
                        // The count expected if the row were spread by column size: a column with
                        // 20 of 100 cases and a row total of 30 expects 6. With no cases at all it
                        // is NAN, and the cell then shows 0.
                        const double e = nAll > 0 ? nj * w / nAll : NAN;
                        v = (o - e) / std::sqrt((1 - o / nj) * e * (1 - o / w));
                        cell = std::isfinite(v) ? FloatToStrF(v, kv::rt::ffFixed, 15, 2, fs) : QStringLiteral("0");
                    } else {
                        const double nj = res.columnCases.value(c - 1);
                        v = countMeasure == cmFrequency ? (o / nj - mean) / s : (o - mean) / s;
                        // Equal rates in every column deviate by nothing.
                        cell = std::isfinite(v) ? FloatToStr(v, fs) : QStringLiteral("0");
                    }
                    break;
                }
            }
        }
    }
}

// The first k headers of the grid must still be the texts with which the data lines begin, and
// listedCodes must be in the order in which the lines were written. Rows of the grid may be fewer
// or in another order, as they are found by name.
void AddStatistic(QVector<QStringList>& grid, int k, int statKind, const QString& statText, bool twoTails,
                  const QStringList& dataLines, const QStringList& listedCodes, bool* refused,
                  const kv::rt::TFormatSettings& fs,
                  const std::function<void(const QString&, double)>& progress) {
    QElapsedTimer shown;
    auto report = [&](const QString& caption, int done, int total, bool first) {
        // The first call of each stage gets through regardless of the time, so a new caption is
        // shown at once.
        if (!progress || (!first && shown.isValid() && shown.elapsed() < 200)) return;
        shown.start();
        progress(caption, total > 0 ? done * 100.0 / total : 0.0);
    };
    if (refused) *refused = false;
    // Removes the columns of an earlier statistic, so a repeated call replaces them and skNone
    // simply takes them away.
    for (QStringList& line : grid)
        while (line.size() > k + 1) line.removeLast();
    if (grid.size() < 2 || statKind == CodeFreqStats::skNone) return;
    // A refused request leaves the grid without statistic columns, and the caller learns of it
    // only through refused.
    if (k > 254 && statKind == CodeFreqStats::skFTest) {
        if (refused) *refused = true;
        return;
    }
    grid[0] << statText << QStringLiteral("P value");
    const int nRows = int(grid.size());
    // Both cells exist before anything is computed, so a row without a result stays blank and
    // keeps the full width.
    for (int r = 1; r < nRows; ++r) grid[r] << QString() << QString();

    QHash<QString, int> codePos;
    for (int i = 0; i < listedCodes.size(); ++i) {
        const QString f = listedCodes[i].toCaseFolded();
        if (!codePos.contains(f)) codePos.insert(f, i);
    }
    QVector<int> rowPos(nRows, -1);
    for (int r = 1; r < nRows; ++r) rowPos[r] = codePos.value(grid[r].value(0).toCaseFolded(), -1);
    QHash<QString, int> colOf;
    for (int c = 1; c <= k; ++c) {
        const QString f = grid[0].value(c).toCaseFolded();
        if (!colOf.contains(f)) colOf.insert(f, c);
    }
    // Lines of values that have no column (any more) are left out.
    std::vector<std::pair<int, const QString*>> lines;
    lines.reserve(size_t(dataLines.size()));
    for (const QString& l : dataLines) {
        const qsizetype tab = l.indexOf(u'\t');
        // The column comes from the header text and not from the number in field 1, because that
        // number follows first appearance while the grid is sorted by key.
        const int c = colOf.value(QStringView(l).left(tab < 0 ? l.size() : tab).toString().toCaseFolded(), 0);
        if (c > 0) lines.emplace_back(c, &l);
    }
    const int valid = int(lines.size());
    if (valid == 0) return;
    // One matrix row per data line: column 1 holds the grid column as group number, and column r +
    // 1 holds the figures of grid row r.
    VMatrix m(valid, nRows);
    // These are views into the strings of dataLines, which lines also points to, so that list must
    // not change while the loop runs.
    std::vector<QStringView> fields;
    for (int i = 0; i < valid; ++i) {
        report(QStringLiteral("Computing statistics"), i, valid, i == 0);
        m.Store(i + 1, 1, lines[size_t(i)].first);
        fields.clear();
        for (QStringView part : QStringView(*lines[size_t(i)].second).tokenize(u'\t')) fields.push_back(part);
        for (int r = 1; r < nRows; ++r) {
            if (rowPos[r] < 0) continue;
            // Skips the header and the column number: the first listed code is in field 2.
            const size_t at = size_t(rowPos[r]) + 2;
            if (at >= fields.size()) continue;
            bool ok = false;
            double y = fields[at].toDouble(&ok);
            if (!ok) y = KMisc::RobustStrToFloat(fields[at].toString(), fs);
            m.Store(i + 1, r + 1, y == KMisc::SysMiss ? 0.0 : y);
        }
    }
    const auto kind = static_cast<CodeFreqStats::TStatKind>(statKind);
    // Spearman is computed on ranks, so all matrix columns, the group number in column 1 included,
    // are ranked before the row loop.
    if (kind == CodeFreqStats::skSpearman)
        for (int c = 1; c <= nRows; ++c) {
            m.SortSur = 0;
            CodeFreqStats::RankData(m, valid, c);
        }
    for (int r = 1; r < nRows; ++r) {
        report(QStringLiteral("Computing"), r - 1, nRows - 1, r == 1);
        double stat = 0, p = 0;
        // The row keeps its two blank cells when no statistic can be computed.
        if (!CodeFreqStats::ComputeStatistic(kind, m, valid, r + 1, k, twoTails, stat, p)) continue;
        grid[r][k + 1] = FloatToStrF(stat, kv::rt::ffFixed, 10, 3, fs);
        grid[r][k + 2] = FloatToStrF(p, kv::rt::ffFixed, 6, 3, fs);
    }
}

QString CVInfo(const CVOptions& o) {
    auto line = [](const QString& label, const QString& value) {
        return QStringLiteral("<B>") + label + QStringLiteral("</B> ") + value;
    };
    QStringList l{line(QStringLiteral("Search in:"), o.memoList), line(QStringLiteral("Codes:"), o.codes),
                  line(QStringLiteral("Tabulate with:"), o.varList), line(QStringLiteral("Count:"), o.count),
                  line(QStringLiteral("Statistic:"), o.statistic), line(QStringLiteral("Display:"), o.display)};
    // The tails line appears only when the choice itself was offered.
    if (o.tailsShown)
        l << line(QStringLiteral("Probability:"), o.oneTail ? QStringLiteral("1 tail") : QStringLiteral("2 tails"));
    return l.join(QStringLiteral("\r\n"));
}

// Eight fields joined by character 30, which must not occur inside a field. QueryFromContent reads
// them by position, so both functions have to change together. The list of codes is stored only
// when the query is limited to selected codes.
QString SavedQueryContent(const SavedQuery& q) {
    const QChar sep(30);
    QStringList f{q.memoList,
                  q.selected ? QStringLiteral("T") : QStringLiteral("F"),
                  q.selected ? q.codesList : QString(),
                  q.varList,
                  QString::number(q.count),
                  QString::number(q.display),
                  QString::number(q.stat),
                  q.oneTail ? QStringLiteral("T") : QStringLiteral("F")};
    return f.join(sep);
}

// Too few fields are refused before q is touched, and extra ones are ignored. A number that cannot
// be read leaves the member as the caller set it, so q should arrive with usable defaults.
bool QueryFromContent(const QString& content, SavedQuery& q) {
    const QStringList f = content.split(QChar(30));
    if (f.size() < 8) return false;
    q.memoList = f[0];
    q.selected = f[1] == QStringLiteral("T");
    q.codesList = f[2];
    q.varList = f[3];
    bool ok = false;
    int v = f[4].toInt(&ok);
    if (ok) q.count = v;
    v = f[5].toInt(&ok);
    if (ok) q.display = v;
    v = f[6].toInt(&ok);
    if (ok) q.stat = v;
    q.oneTail = f[7] == QStringLiteral("T");
    return true;
}

}  // namespace CodeFreq
