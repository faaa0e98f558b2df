#include "multivariate/clusterviews/Silhouette.h"

#include "MultivariateReference.h"
#include "platform/runtime/FormatSettings.h"
#include "platform/runtime/NumberFormat.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace silhouette_test {

namespace {

using namespace Silhouette;

kv::rt::TFormatSettings dotSettings() {
    kv::rt::TFormatSettings fs = kv::rt::SystemFormatSettings();
    fs.DecimalSeparator = u'.';
    return fs;
}

// A symmetric similarity table given by its upper triangle, items from 1.
struct Table {
    int n;
    std::vector<double> s;  // n * n
    explicit Table(int size) : n(size), s(std::size_t(size * size), 0.0) {}
    void set(int i, int j, double v) {
        s[std::size_t((i - 1) * n + j - 1)] = v;
        s[std::size_t((j - 1) * n + i - 1)] = v;
    }
    Similarity reader() const {
        return [this](int i, int j) {
            EXPECT_LT(i, j) << "pairs are read with the smaller item first";
            return s[std::size_t((i - 1) * n + j - 1)];
        };
    }
};

QStringList names(int n) {
    QStringList out;
    for (int i = 0; i < n; ++i) out << QString(QChar(u'A' + i));
    return out;
}

const Member* find(const Result& r, const QString& name) {
    for (const Member& m : r.members)
        if (m.name == name) return &m;
    return nullptr;
}

}  // namespace

// The program's formula against NumPy on generated partitions, and against scikit-learn's
// distance silhouette for what both must agree on: the sign and the nearest other cluster.
TEST(SilhouetteValues, MatchTheFormulaAndTheLibrarySilhouette) {
    const std::vector<QStringList> lines = kvtest::RunFolderReferenceScript(
        QStringLiteral("multivariate"), QStringLiteral("reference_silhouette.py"));
    auto line = [&](const QString& kind, const QString& id) {
        for (const QStringList& l : lines)
            if (l.size() > 2 && l[0] == kind && l[1] == id) return l;
        ADD_FAILURE() << kind.toStdString() << " " << id.toStdString();
        return QStringList();
    };
    int cases = 0;
    for (const QStringList& c : lines) {
        if (c.value(0) != QStringLiteral("CASE")) continue;
        ++cases;
        const QString id = c[1];
        const int n = c[2].toInt();
        Table t(n);
        t.s = kvtest::Numbers(c[3]);
        ASSERT_EQ(int(t.s.size()), n * n);
        std::vector<int> colors{0};
        int k = 0;
        for (double v : kvtest::Numbers(c[4])) {
            colors.push_back(int(v));
            k = std::max(k, int(v));
        }
        const Result r = Compute(names(n), colors, k, t.reader());
        ASSERT_EQ(int(r.members.size()), n) << "every cluster has two members or more";
        const QStringList sil = line(QStringLiteral("SIL"), id), lib = line(QStringLiteral("LIB"), id);
        const std::vector<double> values = kvtest::Numbers(sil.value(2)), alternates = kvtest::Numbers(sil.value(3));
        const std::vector<double> signs = kvtest::Numbers(lib.value(2)), nearest = kvtest::Numbers(lib.value(3));
        ASSERT_EQ(int(values.size()), n);
        double sum = 0;
        int negatives = 0;
        for (int i = 1; i <= n; ++i) {
            const Member* m = find(r, names(n)[i - 1]);
            ASSERT_NE(m, nullptr);
            const std::size_t k0 = std::size_t(i - 1);
            EXPECT_NEAR(m->silhouette, values[k0], 1e-6) << id.toStdString() << " item " << i;
            EXPECT_EQ(m->alternate, int(alternates[k0])) << id.toStdString() << " item " << i;
            EXPECT_EQ(m->alternate, int(nearest[k0])) << id.toStdString() << " item " << i;
            if (std::abs(m->silhouette) > 1e-9) {
                EXPECT_EQ(m->silhouette > 0 ? 1 : -1, int(signs[k0])) << id.toStdString() << " item " << i;
            }
            sum += values[k0];
            negatives += values[k0] < 0;
        }
        EXPECT_NEAR(r.mean, sum / n, 1e-6);
        EXPECT_EQ(r.negatives, negatives);
        // The order shown: clusters ascending, silhouettes descending within each.
        for (std::size_t p = 1; p < r.members.size(); ++p) {
            const Member &a = r.members[p - 1], &b = r.members[p];
            EXPECT_TRUE(a.cluster < b.cluster || (a.cluster == b.cluster && a.silhouette >= b.silhouette));
        }
    }
    EXPECT_EQ(cases, 8);
}

// Items alone in their cluster are left out, and they do not count in another item's means.
TEST(SilhouetteValues, SingletonsAreDroppedFromMembersAndMeans) {
    Table t(5);
    t.set(1, 2, 0.8);
    t.set(3, 4, 0.6);
    t.set(1, 3, 0.2);
    t.set(1, 4, 0.1);
    t.set(2, 3, 0.3);
    t.set(2, 4, 0.1);
    for (int i = 1; i <= 4; ++i) t.set(i, 5, 0.99);  // E is close to all, but alone
    const Result r = Compute(names(5), {0, 1, 1, 2, 2, 3}, 3, t.reader());
    ASSERT_EQ(r.members.size(), 4u);
    EXPECT_EQ(find(r, QStringLiteral("E")), nullptr);
    const Member* a = find(r, QStringLiteral("A"));
    ASSERT_NE(a, nullptr);
    // a = 0.8, b = mean(0.2, 0.1) = 0.15 from cluster 2; E's 0.99 is not read.
    EXPECT_NEAR(a->silhouette, (0.8 - 0.15) / 0.8, 1e-12);
    EXPECT_EQ(a->alternate, 2);
    // The total still covers every pair of the five items.
    EXPECT_NEAR(r.total, 2 * (0.8 + 0.6 + 0.2 + 0.1 + 0.3 + 0.1 + 4 * 0.99), 1e-12);
    EXPECT_NEAR(r.ownSum, 2 * 0.8 + 2 * 0.6, 1e-12);
}

TEST(SilhouetteValues, EdgeCasesOfTheAlternateCluster) {
    // One cluster: no alternate, b stays 0 and a positive own mean gives 1.
    {
        Table t(3);
        t.set(1, 2, 0.5);
        t.set(1, 3, 0.4);
        t.set(2, 3, 0.3);
        const Result r = Compute(names(3), {0, 1, 1, 1}, 1, t.reader());
        ASSERT_EQ(r.members.size(), 3u);
        for (const Member& m : r.members) {
            EXPECT_EQ(m.alternate, 0);
            EXPECT_DOUBLE_EQ(m.silhouette, 1.0);
        }
    }
    // Two other clusters equally close: the smaller number is the alternate.
    {
        Table t(6);
        t.set(1, 2, 0.9);
        t.set(3, 4, 0.9);
        t.set(5, 6, 0.9);
        for (int j : {3, 4, 5, 6}) t.set(1, j, 0.25);
        const Result r = Compute(names(6), {0, 1, 1, 3, 3, 2, 2}, 3, t.reader());
        const Member* a = find(r, QStringLiteral("A"));
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(a->alternate, 2) << "clusters 2 (E, F) and 3 (C, D) tie; 2 is taken";
    }
    // An item like no other, and no other cluster closer than 0: its silhouette is 0, not 0/0.
    {
        Table t(4);
        t.set(3, 4, 0.7);
        const Result r = Compute(names(4), {0, 1, 1, 2, 2}, 2, t.reader());
        const Member* a = find(r, QStringLiteral("A"));
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(a->silhouette, 0.0);
        EXPECT_EQ(a->alternate, 0);
        EXPECT_FALSE(std::isnan(r.mean));
    }
    EXPECT_THROW(Compute(names(3), {0, 1}, 1, [](int, int) { return 0.0; }), std::invalid_argument);
}

// The table, the bars, the title and the batch line of one result: two clusters, one item of
// the first sitting closer to the second.
TEST(SilhouetteDisplay, TableBarsTitleAndBatchLine) {
    Table t(7);
    t.set(1, 2, 0.9);
    t.set(1, 3, 0.1);
    t.set(2, 3, 0.1);
    for (int i = 4; i <= 7; ++i)
        for (int j = i + 1; j <= 7; ++j) t.set(i, j, 0.8);
    for (int j = 4; j <= 7; ++j) t.set(3, j, 0.5);
    const Result r = Compute(names(7), {0, 1, 1, 1, 2, 2, 2, 2}, 2, t.reader());
    const auto fs = dotSettings();
    ASSERT_EQ(r.members.size(), 7u);
    EXPECT_EQ(r.negatives, 1);
    EXPECT_EQ(r.members[2].name, QStringLiteral("C")) << "the misplaced item comes last in its cluster";

    const QVector<QStringList> rows = TableRows(r, fs);
    ASSERT_EQ(rows.size(), 7);
    EXPECT_EQ(Headers(), (QStringList{"ITEM", "CLUSTER", "SILHOUETTE", "ALTERNATE", "SCORE", "ALTERNATE ITEMS"}));
    // C: a = 0.1, b = 0.5, s = -0.8; its alternate's first five members are listed.
    EXPECT_EQ(rows[2], (QStringList{"C", "1", "-0.800", "2", "", "D E F G "}));
    EXPECT_FALSE(rows[0][colScore].isEmpty());
    EXPECT_TRUE(rows[1][colScore].isEmpty());
    // D to G: a = 0.8 within, b = 0.5 / 3 toward A, B and C.
    EXPECT_EQ(rows[3][colScore], QStringLiteral("0.792")) << "the second cluster's score in its first row";
    EXPECT_EQ(rows[3][colAlternateItems], QString());

    const std::vector<Bar> bars = Bars(r);
    ASSERT_EQ(bars.size(), 8u) << "seven members and the gap between the clusters";
    EXPECT_EQ(bars[3].member, -1);
    EXPECT_EQ(bars[3].value, 0.0);
    EXPECT_EQ(bars[0].colorNumber, 1);
    EXPECT_EQ(bars[4].colorNumber, 2);
    EXPECT_EQ(bars[2].label, QStringLiteral("C\t2"));

    EXPECT_EQ(Title(r, fs), QStringLiteral("Average Silhouette Coefficient = ") +
                                kv::rt::FloatToStrF(r.mean, kv::rt::ffFixed, 15, 3, fs) +
                                QStringLiteral("  (1 misclassified)"));
    const QStringList batch = BatchLine(r, fs).split(u'\t');
    ASSERT_EQ(batch.size(), 7);
    EXPECT_EQ(batch[0], QStringLiteral("2"));
    EXPECT_EQ(batch[1], QStringLiteral("7"));
    EXPECT_EQ(batch[2], QStringLiteral("1"));
    EXPECT_EQ(batch[4], QStringLiteral("0.0000"));
    EXPECT_EQ(batch[5], kv::rt::FloatToStrF(r.ownSum / r.total, kv::rt::ffFixed, 15, 4, fs));
    EXPECT_EQ(batch[6], QStringLiteral("0.0000"));
}

TEST(SilhouetteDisplay, AlternateItemsListAtMostFiveNames) {
    Table t(9);
    for (int i = 2; i <= 8; ++i)
        for (int j = i + 1; j <= 9; ++j) t.set(i, j, 0.9);
    t.set(1, 2, 0.05);
    for (int j = 3; j <= 9; ++j) t.set(1, j, 0.6);
    // A with B in cluster 1; C..I in cluster 2, seven names of which five are listed.
    const Result r = Compute(names(9), {0, 1, 1, 2, 2, 2, 2, 2, 2, 2}, 2, t.reader());
    EXPECT_EQ(FirstItemsOf(r, 2).split(u' ', Qt::SkipEmptyParts).size(), 5);
    const QVector<QStringList> rows = TableRows(r, dotSettings());
    for (const QStringList& row : rows)
        if (row[colItem] == QStringLiteral("A")) {
            EXPECT_EQ(row[colAlternateItems].count(u' '), 5);
        }
}

TEST(SilhouetteWorkFile, CrossArrayReadingAndTheOchiaiScale) {
    KMisc::TCrossArray cross(3 * 3 + 1);
    cross[std::size_t(0 * 3 + 2)].similarity = 0.25f;   // pair (1, 2)
    cross[std::size_t(1 * 3 + 3)].similarity = -0.25f;  // pair (2, 3)
    EXPECT_TRUE(CrossMatches(cross, 3));
    EXPECT_FALSE(CrossMatches(cross, 4));
    EXPECT_FALSE(CrossMatches({}, 3));
    EXPECT_DOUBLE_EQ(CrossSimilarity(cross, 3, 1, 2, false), 0.25);
    EXPECT_DOUBLE_EQ(CrossSimilarity(cross, 3, 1, 2, true), (1 + 0.5) / 2);
    EXPECT_DOUBLE_EQ(CrossSimilarity(cross, 3, 2, 3, true), (1 - 0.5) / 2);
}

TEST(SilhouetteBatch, CountsRunFromTwoToNinetyFivePercent) {
    // round() takes halves to the even neighbour: 28.5 gives 28.
    EXPECT_EQ(BatchCounts(30).back(), 28);
    EXPECT_EQ(BatchCounts(30).front(), 2);
    EXPECT_EQ(BatchCounts(3), (std::vector<int>{2, 3}));
    EXPECT_EQ(BatchCounts(2), (std::vector<int>{2}));
    EXPECT_TRUE(BatchCounts(1).empty());
}

}  // namespace silhouette_test
