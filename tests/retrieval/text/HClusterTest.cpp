/*
 * Checks average-linkage clustering of numbered items, from the similarity matrix to the cuts and
 * suggestions made from it. Similarities are set by hand or computed from an inverse index;
 * Execute then merges the items step by step and leaves the matrix in a file in the given folder.
 * BringClusters cuts the finished tree at a threshold and can be called repeatedly. Two global
 * lists, the current cluster and the left-over items, carry state between calls, so their contents
 * must be right before means or suggestions are requested. The last tests compare the results with
 * a SciPy reference script.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtEndian>

#include <algorithm>
#include <map>
#include <random>
#include <set>

#include "core/FastStringList.h"
#include "retrieval/text/HCluster.h"
#include "support/ReferenceScript.h"
#include "textmining/InvIndexUnit.h"

namespace hcluster_test {
namespace {

using HCluster::CurrentClusterItems;
using HCluster::UnClusteredItems;

class HClusterTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        // Both lists are global and would otherwise carry items over from the previous test.
        CurrentClusterItems.clear();
        UnClusteredItems.clear();
    }
    // A clustering of n items whose similarities are given; unlisted pairs are 0.
    std::unique_ptr<TMyCluster> clustered(int n, const std::map<std::pair<int, int>, float>& s) {
        auto c = std::make_unique<TMyCluster>(n, dir.path());
        // Pairs are given as row then column, with the larger item number first. All of them must
        // be set before Execute builds the tree.
        for (const auto& [pair, v] : s) c->SetSimilarity(pair.first, pair.second, v);
        c->Execute();
        return c;
    }
    // Steps count from 1. The survivor's number stands for the whole merged cluster from then on,
    // so an item can survive many steps but is absorbed only once.
    static std::vector<std::pair<int, int>> merges(const TMyCluster& c) {
        std::vector<std::pair<int, int>> out;
        for (int s = 1; s <= c.Step(); ++s) out.emplace_back(c.Survivor(s), c.Absorbed(s));
        return out;
    }
    static std::vector<int> leaves(const TMyCluster& c) {
        std::vector<int> out;
        for (int p = 1; p <= c.Dimension(); ++p) out.push_back(c.LeafAt(p));
        return out;
    }
    // Writes each entry as its tab-separated members, an equals sign and the tag, which holds the
    // cluster's size: items 1, 3 and 5 end in =3.
    static QStringList lines(const FastStringList& l) {
        QStringList out;
        for (int i = 0; i < l.Count(); ++i) out << l.Strings(i) + u'=' + QString::number(l.Tag(i));
        return out;
    }
    QTemporaryDir dir;
};

TEST_F(HClusterTest, SingleItemFormsOneClusterWithoutMerging) {
    auto c = clustered(1, {});
    EXPECT_EQ(c->Step(), 0);
    FastStringList l;
    // The return value is the number of items in the kept clusters, not the number of clusters.
    EXPECT_EQ(c->BringClusters(0.5f, 1, l), 1);
    EXPECT_EQ(lines(l), QStringList{QStringLiteral("1=1")});
    // Entries take two bytes, and one item needs three of them because row 0 and column 0 are
    // stored too.
    EXPECT_EQ(QFile(c->DataFile()).size(), 2 * 3);
    EXPECT_EQ(c->GetItemPos(1), 1);
}

TEST_F(HClusterTest, IdenticalUnitsAreStoredAsFullSimilarityInLittleEndianFile) {
    TInverseIndex index;
    // Emptying the stop dictionary makes sure that none of the test words is dropped from the
    // index.
    index.IndexStopDict.clear();
    index.IndexStrings({QStringLiteral("1\tapple banana"), QStringLiteral("2\tcherry"),
                        QStringLiteral("3\tapple banana")},
                       0, false, true);
    TMyCluster c(3, dir.path());
    c.ComputeSimilarityMatrix(index);
    EXPECT_FLOAT_EQ(c.Similarity(3, 1), 1.0f);
    EXPECT_EQ(c.Similarity(2, 1), 0.0f);
    EXPECT_EQ(c.Similarity(3, 2), 0.0f);
    c.Execute();
    QFile f(c.DataFile());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    // Row i holds columns 0 to i, so column j of row i is entry i(i+1)/2 + j. Three items give ten
    // entries, or 20 bytes.
    ASSERT_EQ(bytes.size(), 4 * 5);  // (N+1)(N+2)
    // Row 3 starts at entry 6; its column 1 is entry 7.
    EXPECT_EQ(qFromLittleEndian<quint16>(bytes.constData() + 7 * 2), 64000);
    EXPECT_EQ(qFromLittleEndian<quint16>(bytes.constData() + 4 * 2), 0);  // row 2, column 1
    // A full similarity of 1.0 is stored as 64000, and the pair may be given in either order.
    EXPECT_EQ(c.StoredSimilarity(1, 3), 64000);
    // Merging goes on until one cluster is left, even at similarity 0, so n items always give n -
    // 1 steps.
    EXPECT_EQ(merges(c), (std::vector<std::pair<int, int>>{{1, 3}, {1, 2}}));
    EXPECT_FLOAT_EQ(c.MergeSimilarity(1), 1.0f);
    EXPECT_EQ(c.MergeSimilarity(2), 0.0f);
}

TEST_F(HClusterTest, TiesGoToTheHighestRowThenTheLowestColumn) {
    std::map<std::pair<int, int>, float> all;
    for (int i = 2; i <= 4; ++i)
        for (int j = 1; j < i; ++j) all[{i, j}] = 0.5f;
    auto c = clustered(4, all);
    // Averages of equal values remain 0.5, so the tie rule decides every step: row 4 first, then
    // 3, then 2, each with column 1.
    EXPECT_EQ(merges(*c), (std::vector<std::pair<int, int>>{{1, 4}, {1, 3}, {1, 2}}));
    EXPECT_EQ(leaves(*c), (std::vector<int>{1, 4, 3, 2}));

    // Within row 4 the tie between columns 2 and 3 goes to column 2.
    auto d = clustered(4, {{{4, 2}, 0.7f}, {{4, 3}, 0.7f}, {{3, 1}, 0.7f}});
    // The pair of 3 and 1 has the lowest column of all but loses, because the row is compared
    // first.
    EXPECT_EQ(merges(*d).front(), (std::pair<int, int>{2, 4}));
}

TEST_F(HClusterTest, AverageLinkageWeighsClustersBySize) {
    // 1 and 2 join first; 3 then sees the pair at (0.6 + 0.0) / 2, 4 at (0.1 + 0.4) / 2.
    auto c = clustered(4, {{{2, 1}, 0.9f}, {{3, 1}, 0.6f}, {{4, 1}, 0.1f}, {{4, 2}, 0.4f}, {{4, 3}, 0.2f}});
    // After the first step item 3 stands at 0.3 and item 4 at 0.25 from the pair, so 3 joins next.
    EXPECT_EQ(merges(*c), (std::vector<std::pair<int, int>>{{1, 2}, {1, 3}, {1, 4}}));
    EXPECT_FLOAT_EQ(c->MergeSimilarity(2), 0.3f);
    // 4 against {1,2,3}: (2 x 0.25 + 1 x 0.2) / 3.
    EXPECT_NEAR(c->MergeSimilarity(3), (2 * 0.25 + 0.2) / 3, 1e-6);
}

TEST_F(HClusterTest, CutsKeepClustersAboveTheThresholdAndListTheRest) {
    // Two groups {1,3,5} and {2,4}, and 6 alone.
    auto c = clustered(6, {{{3, 1}, 0.8f}, {{5, 3}, 0.7f}, {{5, 1}, 0.6f}, {{4, 2}, 0.5f}, {{6, 2}, 0.1f}});
    FastStringList l;
    EXPECT_EQ(c->BringClusters(0.3f, 2, l), 5);
    EXPECT_EQ(lines(l), (QStringList{QStringLiteral("1\t3\t5=3"), QStringLiteral("2\t4=2")}));
    EXPECT_EQ(UnClusteredItems, (std::vector<int>{6}));
    // The threshold itself joins nothing: the cut is strict.
    EXPECT_EQ(c->BringClusters(0.5f, 2, l), 3);
    // The pair 2 and 4 merged at exactly 0.5 and falls apart here. Left-over items are listed from
    // the highest number down, and each cut replaces the previous list.
    EXPECT_EQ(UnClusteredItems, (std::vector<int>{6, 4, 2}));
    // Members of each cluster are contiguous in the leaf order, each cluster led by its first item.
    EXPECT_EQ(leaves(*c), (std::vector<int>{1, 3, 5, 2, 4, 6}));
    // GetItemPos is the inverse of LeafAt, with positions counted from 1.
    EXPECT_EQ(c->GetItemPos(5), 3);

    // A threshold above every merge: nothing is kept at size 2, every item is left over.
    EXPECT_EQ(c->BringClusters(0.95f, 2, l), 0);
    EXPECT_EQ(l.Count(), 0);
    EXPECT_EQ(UnClusteredItems, (std::vector<int>{6, 5, 4, 3, 2, 1}));
    // With a minimum size of 1 the single items count as clusters, so the same cut now keeps all
    // six.
    EXPECT_EQ(c->BringClusters(0.95f, 1, l), 6);
    EXPECT_EQ(l.Count(), 6);
}

TEST_F(HClusterTest, MeanSimilarityAndSuggestionsReadTheStoredMatrix) {
    auto c = clustered(5, {{{2, 1}, 0.8f}, {{3, 1}, 0.5f}, {{3, 2}, 0.3f}, {{4, 1}, 0.05f}, {{5, 2}, 0.02f}});
    for (int outside : {0, 6, -1}) EXPECT_EQ(c->GetItemPos(outside), -1) << outside;
    // Without another member to compare with, the mean is 1.0, both when the item is the only
    // member and when the cluster is empty.
    CurrentClusterItems = {2};
    EXPECT_EQ(c->MeanSimilarity(2), 1.0);
    CurrentClusterItems.clear();
    EXPECT_EQ(c->MeanSimilarity(3), 1.0);
    CurrentClusterItems = {1, 2};
    // The mean comes from the stored whole numbers: 0.5 is 32000 and 0.3 is 19200, which gives
    // 0.4.
    EXPECT_NEAR(c->MeanSimilarity(3), (32000 + 19200) / 64000.0 / 2, 1e-12);

    FastStringList l;
    c->BringClusters(0.6f, 2, l);  // {1,2} kept; 3, 4, 5 left over
    EXPECT_EQ(UnClusteredItems, (std::vector<int>{5, 4, 3}));
    FastStringList suggested;
    // Scores the left-over items against the current cluster, still 1 and 2 from above. Item 5
    // averages 0.01 and misses the minimum of 0.02. The rest come in ascending order, with the
    // similarity as text and the item number as tag.
    c->GetSingleSimilar(0.02f, suggested);
    ASSERT_EQ(suggested.Count(), 2);
    EXPECT_EQ(suggested.Strings(0), QStringLiteral("0.03"));  // item 4: (0.05 + 0) / 2
    EXPECT_EQ(suggested.Tag(0), 4);
    EXPECT_EQ(suggested.Strings(1), QStringLiteral("0.40"));
    EXPECT_EQ(suggested.Tag(1), 3);

    HCluster::AddUnclusteredItem(3);
    HCluster::RemoveUnclusteredItem(3);
    // Adding appends a second 3 without looking for the first. Removing overwrites both with -1
    // and keeps the list's length, so readers of the list must skip the -1 entries.
    EXPECT_EQ(UnClusteredItems, (std::vector<int>{5, 4, -1, -1}));
    c->GetSingleSimilar(0.02f, suggested);
    // Item 3 is no longer offered, which leaves item 4.
    EXPECT_EQ(suggested.Count(), 1);
}

TEST_F(HClusterTest, AnUnwritableTemporaryFolderIsReported) {
    // Constructing with a missing folder succeeds; the failure surfaces in Execute.
    TMyCluster c(3, dir.filePath(QStringLiteral("missing/folder")));
    EXPECT_THROW(c.Execute(), std::runtime_error);
    EXPECT_THROW(TMyCluster(-1, dir.path()), std::invalid_argument);
    EXPECT_THROW(TMyCluster(70000, dir.path()), std::invalid_argument);
}

// --- Against SciPy ---------------------------------------------------------------------------

struct Reference {
    // Keyed like the matrix, by row and column.
    std::map<std::pair<int, int>, double> cosine;
    std::vector<double> heights;
    // The key is the threshold as text, so it can be found only with the same number format that
    // was used to write it to the script's input.
    std::map<QString, std::vector<int>> partitions;
};

Reference runReference(const QStringList& input) {
    QTemporaryDir tmp;
    const QString in = tmp.filePath(QStringLiteral("input.tsv"));
    QFile f(in);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(input.join(u'\n').toUtf8() + '\n');
    // Closing flushes the file before the script opens it.
    f.close();
    Reference r;
    for (const QStringList& l : kvtest::RunFolderReferenceScript(QStringLiteral("retrieval/text"),
                                                                   QStringLiteral("reference_cluster.py"), {in})) {
        // X lines carry a cosine, H lines one merge height in step order, and P lines a threshold
        // followed by one label for each item.
        if (l[0] == u'X') r.cosine[{l[1].toInt(), l[2].toInt()}] = l[3].toDouble();
        if (l[0] == u'H') r.heights.push_back(l[1].toDouble());
        if (l[0] == u'P') {
            std::vector<int> labels;
            for (qsizetype k = 2; k < l.size(); ++k) labels.push_back(l[k].toInt());
            r.partitions[l[1]] = labels;
        }
    }
    return r;
}

// For each item, the smallest item of its cluster, from a cut that keeps every cluster.
std::vector<int> partitionOf(const TMyCluster& c, float threshold) {
    FastStringList l;
    c.BringClusters(threshold, 1, l);
    // A minimum size of 1 puts every item in some cluster, so no label stays 0.
    std::vector<int> label(std::size_t(c.Dimension()), 0);
    for (int i = 0; i < l.Count(); ++i) {
        const QStringList items = l.Strings(i).split(u'\t');
        // Starts above the highest item number, so the first member always replaces it. Naming a
        // cluster by its smallest item makes partitions comparable whatever order the clusters are
        // listed in.
        int smallest = c.Dimension() + 1;
        for (const QString& s : items) smallest = std::min(smallest, s.toInt());
        for (const QString& s : items) label[std::size_t(s.toInt() - 1)] = smallest;
    }
    return label;
}

TEST_F(HClusterTest, MergesAndCutsMatchScipyAverageLinkage) {
    // The fixed seed makes a failure repeatable with the same standard library.
    std::mt19937 random(20261215);
    std::uniform_int_distribution<int> value(0, 58982);
    std::set<int> used;
    const int n = 14;
    TMyCluster c(n, dir.path());
    QStringList input{QStringLiteral("N\t%1").arg(n)};
    for (int i = 2; i <= n; ++i)
        for (int j = 1; j < i; ++j) {
            // Distinct multiples of 1/65536 below 0.9: no ties, and exact in single precision.
            int k = value(random);
            while (!used.insert(k).second) k = value(random);
            // Ties would let the two programs merge in different orders and still both be right.
            const float v = float(k) / 65536.0f;
            c.SetSimilarity(i, j, v);
            input << QStringLiteral("S\t%1\t%2\t%3").arg(i).arg(j).arg(double(v), 0, 'g', 17);
        }
    const std::vector<float> cuts{0.72f, 0.61f, 0.5f, 0.43f, 0.35f};
    // Nine significant digits identify a float uniquely, and the lookup below repeats this format
    // exactly.
    for (float t : cuts) input << QStringLiteral("C\t%1").arg(double(t), 0, 'g', 9);
    c.Execute();
    const Reference ref = runReference(input);
    // The loop below indexes the heights, so a short list has to stop the test here.
    ASSERT_EQ(ref.heights.size(), std::size_t(n - 1));
    for (int s = 1; s < n; ++s) EXPECT_NEAR(c.MergeSimilarity(s), ref.heights[std::size_t(s - 1)], 1e-5) << s;
    for (float t : cuts) {
        const auto it = ref.partitions.find(QString::number(double(t), 'g', 9));
        ASSERT_NE(it, ref.partitions.end()) << t;
        EXPECT_EQ(partitionOf(c, t), it->second) << t;
    }
    // Every cluster of every cut is one run of the leaf order.
    for (float t : cuts) {
        const std::vector<int> label = partitionOf(c, t);
        // Collects the labels whose run has ended. Meeting one of them again further along means
        // its cluster is not contiguous. Labels start at 1, so the initial 0 never collides with
        // one.
        std::set<int> closed;
        int previous = 0;
        for (int p = 1; p <= n; ++p) {
            const int l = label[std::size_t(c.LeafAt(p) - 1)];
            if (l != previous) {
                EXPECT_EQ(closed.count(l), 0u) << "cluster " << l << " split at cut " << t;
                closed.insert(previous);
                previous = l;
            }
        }
    }
}

TEST_F(HClusterTest, SimilaritiesMatchScipyCosineOfWeightedTermVectors) {
    const QStringList texts{
        QStringLiteral("1\tThe river floods the valley every spring"),
        QStringLiteral("2\tSpring floods reach the river valley again and again"),
        QStringLiteral("3\tTeachers and schools need money"),
        QStringLiteral("4\tSchools pay teachers; teachers teach in schools"),
        QStringLiteral("5\tNothing in common here"),
        QStringLiteral("6\tThe valley school opens in spring"),
    };
    TInverseIndex index;
    index.IndexStrings(texts, 0, false, true);
    const int n = int(texts.size());
    QStringList input{QStringLiteral("N\t%1").arg(n)};
    for (int t = 0; t < index.TermCount(); ++t) {
        // A T line has the term's weight and then a record:frequency pair for each posting. Both
        // sides start from the same index, so the comparison covers the cosine and not the choice
        // of terms.
        QString line = QStringLiteral("T\t%1").arg(double(float(index.Weight(t))), 0, 'g', 17);
        for (const FreqInfo& p : index.InvIndex(t)) line += QStringLiteral("\t%1:%2").arg(p.RecNo).arg(p.Freq);
        input << line;
    }
    TMyCluster c(n, dir.path());
    c.ComputeSimilarityMatrix(index);
    // Copied before Execute, so these are the computed values before any merging.
    std::map<std::pair<int, int>, float> ours;
    for (int i = 2; i <= n; ++i)
        for (int j = 1; j < i; ++j) ours[{i, j}] = c.Similarity(i, j);
    c.Execute();
    const Reference ref = runReference(input);
    // Checked first because the lookup in ours below would silently insert 0 for an unknown pair.
    ASSERT_EQ(ref.cosine.size(), ours.size());
    bool someShared = false;
    for (const auto& [pair, v] : ref.cosine) {
        EXPECT_NEAR(ours[pair], v, 1e-5) << pair.first << "," << pair.second;
        // After the merges the stored matrix still has the original similarities; a tolerance of
        // one unit covers the conversion to whole numbers.
        EXPECT_NEAR(c.StoredSimilarity(pair.first, pair.second), v * 64000, 1.0) << pair.first << "," << pair.second;
        if (v > 0.1) someShared = true;
    }
    // Guards against a comparison that passes only because every similarity is near zero.
    EXPECT_TRUE(someShared);
    for (int s = 1; s < n; ++s) EXPECT_NEAR(c.MergeSimilarity(s), ref.heights[std::size_t(s - 1)], 1e-5) << s;
}

}  // namespace
}  // namespace hcluster_test
