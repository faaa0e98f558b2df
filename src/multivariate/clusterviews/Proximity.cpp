/*
 * Turns the stored counts and similarities of item pairs into table rows, a choice of items and
 * bar values. ReadWorkData fills a WorkData, FillTable derives the rows from it, and SelectBest
 * and BuildPlot work from those rows and the target labels alone. The functions keep no changing
 * state between calls, so the caller carries the data along and must call FillTable again when the
 * targets change. The rest decides captions, headers and the reaction to clicks.
 */
#include "multivariate/clusterviews/Proximity.h"

#include "multivariate/cooccurrence/Cooccurrence.h"

#include <QDir>

#include <algorithm>
#include <cmath>
#include <exception>
#include <map>

namespace Proximity {

// Cells are row-major behind an entry 0 that no pair addresses: with 4 items, pair (2, 3) sits at
// 1 * 4 + 3 = 7. Swapping the ends means only the upper triangle is read, so callers may pass them
// in either order. The pointer leads into cross and dies when cross is replaced.
const KMisc::TCrossArrayItem* WorkData::pair(int i, int j) const {
    const int nn = n();
    if (i < 1 || j < 1 || i > nn || j > nn) return nullptr;
    if (i > j) std::swap(i, j);
    const std::size_t at = std::size_t(i - 1) * std::size_t(nn) + std::size_t(j);
    return at < cross.size() ? &cross[at] : nullptr;
}

// The first line of the item file gives n and the next n lines the labels. The pair file must then
// hold at least n * n + 1 records, 10 for 3 items. The output is emptied first and filled only
// after both checks, so a failed read leaves no data of an earlier analysis.
bool ReadWorkData(const QString& folder, WorkData& out) {
    out = WorkData();
    try {
        const QDir dir(folder);
        const QStringList lines = Cooccurrence::ReadWorkFile(dir.filePath(Cooccurrence::kCrossDat1));
        bool ok = false;
        const int n = lines.value(0).trimmed().toInt(&ok);
        if (!ok || n < 1 || lines.size() < n + 1) return false;
        KMisc::TCrossArray cross;
        KMisc::ReadCrossArrayFromFile(dir.filePath(Cooccurrence::kCrossDat2), cross);
        // Files of two different analyses do not go together.
        if (cross.size() < std::size_t(n) * std::size_t(n) + 1) return false;
        out.items = lines.mid(1, n);
        // FillTable finds targets by exact comparison with trimmed labels, so stray blanks here
        // would make them unknown.
        for (QString& s : out.items) s = s.trimmed();
        out.cross = std::move(cross);
        return true;
    } catch (const std::exception&) {
        // An exception may come after the items were assigned, so the data is emptied again.
        out = WorkData();
        return false;
    }
}

namespace {

bool isCosine(const QString& indexName) {
    return indexName.startsWith(QStringLiteral("Cosine"), Qt::CaseInsensitive);
}

}  // namespace

// The cut at the blank comes first, then the one at the apostrophe: "Jaccard's coefficient"
// becomes "Jaccard's", then "Jaccard".
QString MeasureHeader(bool caseSimilarity, const QString& indexName) {
    if (caseSimilarity || isCosine(indexName)) return QStringLiteral("Cosine");
    QString name = indexName.section(u' ', 0, 0);
    const qsizetype quote = name.indexOf(u'\'');
    if (quote >= 0) name.truncate(quote);
    return name;
}

// This is the same condition under which MeasureHeader answers "Cosine"; the two must change
// together.
bool CountsHidden(bool caseSimilarity, const QString& indexName) {
    return caseSimilarity || isCosine(indexName);
}

QString Strength(double similarity) {
    // A similarity of 0.5 gives 25 bullets. A negative one would give a negative length, hence the
    // floor at 0.
    const int k = int(std::nearbyint(similarity * 50));
    return QString(std::max(k, 0), QChar(0x2022));
}

const QStringList& ColumnHeaders() {
    static const QStringList h = {QStringLiteral("TARGET"),    QStringLiteral("KEYWORD"),
                                  QStringLiteral("CO-OCCURS"), QStringLiteral("DO NOT"),
                                  QStringLiteral("IS ABSENT"), QString(),
                                  QStringLiteral("STRENGTH")};
    return h;
}

// All targets are marked before any row is made, so a pair of two targets is left out whichever
// comes first. With a target found 10 times, another item 7 times and 4 times together, the row
// holds together 4, itemAlone 3 and targetAlone 6.
std::vector<Row> FillTable(const WorkData& data, const QStringList& targets) {
    std::vector<Row> rows;
    const int n = data.n();
    std::vector<bool> isTarget(std::size_t(n) + 1, false);
    std::vector<int> targetItems;
    for (const QString& t : targets) {
        // An unknown label gives -1 + 1 = 0, which the next line skips.
        const int k = int(data.items.indexOf(t.trimmed())) + 1;
        if (k < 1) continue;
        isTarget[std::size_t(k)] = true;
        targetItems.push_back(k);
    }
    for (int k : targetItems) {
        const KMisc::TCrossArrayItem* own = data.pair(k, k);
        const int targetFreq = own ? own->count : 0;
        for (int o = 1; o <= n; ++o) {
            if (o == k || isTarget[std::size_t(o)]) continue;
            const KMisc::TCrossArrayItem* p = data.pair(k, o);
            // Written as a negated comparison so that a NaN similarity is dropped too.
            if (!p || !(p->similarity > 0)) continue;
            const KMisc::TCrossArrayItem* other = data.pair(o, o);
            Row r;
            r.target = data.items[k - 1];
            r.item = data.items[o - 1];
            r.together = p->count;
            r.itemAlone = (other ? other->count : 0) - p->count;
            r.targetAlone = targetFreq - p->count;
            r.similarity = p->similarity;
            rows.push_back(r);
        }
    }
    std::stable_sort(rows.begin(), rows.end(),
                     [](const Row& a, const Row& b) { return a.similarity > b.similarity; });
    return rows;
}

// Walks the candidates of all targets from the strongest down and checks each item once. The
// targets must be spelled as in the rows, since they are compared untrimmed here.
QStringList SelectBest(const std::vector<Row>& rows, const QStringList& targets, int n, Pick pick) {
    struct Candidate {
        int target;
        QString item;
        int weight;
    };
    std::vector<Candidate> candidates;
    for (const Row& r : rows) {
        const int t = int(targets.indexOf(r.target));
        if (t < 0) continue;
        // Weights are whole thousandths: 0.4321 and 0.4324 both become 432 and keep their row
        // order.
        candidates.push_back({t, r.item, int(std::nearbyint(r.similarity * 1000))});
    }
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const Candidate& a, const Candidate& b) { return a.weight > b.weight; });
    std::vector<int> counter(std::size_t(targets.size()), 0);
    QStringList checked;
    for (const Candidate& c : candidates) {
        int& count = counter[std::size_t(c.target)];
        // An item already checked through another target still uses up one of this target's n
        // places, so ForEach can return fewer than n items per target. Pick::All has no early
        // stop, but the limit of n per target holds there as well.
        ++count;
        if (!checked.contains(c.item) && !targets.contains(c.item) && count <= n) checked << c.item;
        if (pick == Pick::AcrossAll && checked.size() >= n) break;
        // A target with fewer than n candidates keeps this from firing; the loop then runs to the
        // end with the same result, as count <= n refuses further items.
        if (pick == Pick::ForEach &&
            std::all_of(counter.begin(), counter.end(), [n](int v) { return v >= n; }))
            break;
    }
    return checked;
}

// Every series gets one value per category in the same order, with 0 where the target has no row
// for the item.
Plot BuildPlot(const std::vector<Row>& rows, const QStringList& targets, const QStringList& plotted,
               bool alphabetical, bool dual) {
    Plot plot;
    QStringList items;
    for (const QString& p : plotted)
        if (!targets.contains(p) && !items.contains(p)) items << p;
    std::map<QString, int> weight;
    for (const Row& r : rows) {
        if (!items.contains(r.item)) continue;
        plot.largest = std::max(plot.largest, r.similarity);
        int& w = weight[r.item];
        // An item can have a row for several targets; its strongest one decides its place. A
        // plotted item without rows weighs 0 and goes behind the others.
        w = std::max(w, int(std::nearbyint(r.similarity * 1000)));
    }
    if (alphabetical)
        std::stable_sort(items.begin(), items.end(), [](const QString& a, const QString& b) {
            return QString::localeAwareCompare(a, b) < 0;
        });
    else
        std::stable_sort(items.begin(), items.end(),
                         [&weight](const QString& a, const QString& b) { return weight[a] > weight[b]; });
    plot.categories = items;
    for (int t = 0; t < targets.size(); ++t) {
        plot.series << targets[t];
        std::vector<double> values(std::size_t(items.size()), 0.0);
        for (const Row& r : rows) {
            if (r.target != targets[t]) continue;
            const qsizetype c = items.indexOf(r.item);
            // Only the first series is negated, so its bars point the other way; plot.largest was
            // taken from the unsigned similarities.
            if (c >= 0) values[std::size_t(c)] = dual && t == 0 ? -r.similarity : r.similarity;
        }
        plot.values.push_back(std::move(values));
    }
    return plot;
}

// The limits belong to the upper step: 0.1 gives 0.02, 0.2 gives 0.05 and 0.5 gives 0.1.
double AxisIncrement(double range) {
    if (range < 0.1) return 0.01;
    if (range < 0.2) return 0.02;
    if (range >= 0.5) return 0.1;
    return 0.05;
}

namespace {

// Zero takes the singular as well.
QString times(int n) {
    return QString::number(n) + (n < 2 ? QStringLiteral(" time") : QStringLiteral(" times"));
}

}  // namespace

// All seven values go into one arg call, which replaces them in a single pass; chained calls would
// also substitute a "%1" that occurs in an item name.
QString Explanation(const Row& r) {
    const QString item = r.item.toUpper(), target = r.target.toUpper();
    return QStringLiteral("%1 appears along with %2 %3, and without it %4.  %5 appears without %6 %7.")
        .arg(item, target, times(r.together), times(r.itemAlone), target, item, times(r.targetAlone));
}

QStringList MenuCaptions(const QString& item, const QString& target) {
    // A single "&" in a menu caption marks the shortcut letter; doubled, it shows as a plain "&".
    auto upper = [](const QString& s) { return s.toUpper().replace(u'&', QStringLiteral("&&")); };
    const QString i = upper(item), t = upper(target);
    return {QStringLiteral("Remove %1").arg(i), QStringLiteral("Add %1 to target items").arg(i),
            QStringLiteral("Remove %1").arg(t),
            QStringLiteral("Add %1 to target items && replace %2").arg(i, t),
            QStringLiteral("Retrieve segments with %1 and %2").arg(i, t)};
}

// A negative time never counts as a second click, while exactly 300 ms still does.
bool IsSingleTargetClick(qint64 msSincePrevious, bool sameBar, bool sameSeries) {
    return sameBar && sameSeries && msSincePrevious >= 0 && msSincePrevious <= 300;
}

bool RetrieveEnabled(bool barSelected, int occurrence, bool caseSimilarity) {
    return barSelected && occurrence > 0 && !caseSimilarity;
}

}  // namespace Proximity
