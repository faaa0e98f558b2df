#pragma once

// Average-linkage clustering of N text units (items 1..N, item k being unit k-1 of the inverted
// index) by the cosine similarity of their weighted term vectors. The tree is built once, down to
// a single cluster, with every merge and its similarity recorded, and can then be cut at any
// threshold as often as the caller likes.
//
// The working matrix is a single-precision lower triangle (row i holds columns 0..i): [i][j],
// j < i, the similarity of items i and j; [i][i] an item's vector length while it is computed;
// during clustering each row's largest similarity is kept beside it (-1 once the item was
// absorbed). Before clustering overwrites it, the triangle is spilled as 16-bit values
// (similarity x 64000) to "data.bin" in the program's private temporary folder, and read back
// afterwards, so that the mean similarities asked later come from the similarities as first
// computed at half the memory.

#include <QString>

#include <cstdint>
#include <functional>
#include <vector>

class FastStringList;
class TInverseIndex;

namespace HCluster {

using AnItemList = std::vector<int>;

// The items of the cluster under consideration, filled by the caller before MeanSimilarity and
// GetSingleSimilar.
extern AnItemList CurrentClusterItems;
// The items left outside the kept clusters: rebuilt by every BringClusters; a removed entry is -1.
extern AnItemList UnClusteredItems;

void AddUnclusteredItem(int n);
// Marks every entry equal to n with -1; the list keeps its length.
void RemoveUnclusteredItem(int n);

inline const QString kDataFileName = QStringLiteral("data.bin");

}  // namespace HCluster

class TMyCluster {
public:
    static constexpr int MaxItems = 65535;
    static constexpr double kStoredScale = 64000.0;

    // n items; the spill file goes to tempDir (when empty, the program's temporary folder, else
    // the open project's working folder).
    // Throws std::invalid_argument for n outside 0..MaxItems.
    explicit TMyCluster(int n, const QString& tempDir = QString());

    int Dimension() const { return FDimension; }
    int Step() const { return FStep; }
    int Percent() const { return FPercent; }
    std::function<void(TMyCluster&)> OnProgress;

    // The similarities of the N units that the index holds as documents 0..N-1 (idf-weighted).
    void ComputeSimilarityMatrix(const TInverseIndex& index);
    // Sets one similarity directly (i != j, both 1..N), for a caller that has its own matrix.
    void SetSimilarity(int i, int j, float s);
    float Similarity(int i, int j) const;

    // Spills the matrix, clusters, orders the leaves and keeps the 16-bit matrix. Throws
    // std::runtime_error when "data.bin" cannot be written or read back.
    void Execute();

    // Cuts the tree: merges above MinD (strictly) join; clusters of at least MinN items are kept
    // as lines of tab-separated item numbers with their size as tag, in ascending order of their
    // first item. Returns the number of items in the kept clusters.
    int BringClusters(float MinD, int MinN, FastStringList& AList) const;
    // The position (1..N) of item n in the leaf order, -1 when not found.
    int GetItemPos(int n) const;
    // The mean stored similarity of ItemNo to the other entries of CurrentClusterItems; 1.0 when
    // there are none.
    double MeanSimilarity(int ItemNo) const;
    // The left-over items whose mean similarity to CurrentClusterItems reaches Criteria, as lines
    // "0.37" (two decimals, the locale's separator) tagged with the item, sorted by text.
    void GetSingleSimilar(float Criteria, FastStringList& SuggestedList) const;

    // Merge s (1..Step): the survivor (smaller item), the absorbed item, the similarity.
    int Survivor(int s) const { return KLUS1[std::size_t(s)]; }
    int Absorbed(int s) const { return KLUS2[std::size_t(s)]; }
    float MergeSimilarity(int s) const { return DistanceKlus[std::size_t(s)]; }
    // Lst[p], p = 1..N.
    int LeafAt(int p) const { return Lst[std::size_t(p)]; }
    // The 16-bit stored similarity of items i != j after Execute.
    int StoredSimilarity(int i, int j) const;
    QString DataFile() const;

private:
    static std::size_t rowStart(int i) { return std::size_t(i) * (std::size_t(i) + 1) / 2; }
    float& at(int i, int j) { return DistanceMatrix[rowStart(i) + std::size_t(j)]; }
    float at(int i, int j) const { return DistanceMatrix[rowStart(i) + std::size_t(j)]; }
    void report(int percent);
    void SaveTempMatrix();
    void LoadTempMatrix();
    void FindRowMax(int i);
    void FindClosestPair(int& row, int& col) const;
    void MergeItems(int A, int B);
    void OrderItems();

    int FStep = 0;
    int FDimension = 0;
    int FPercent = 0;
    QString tempDir_;
    std::vector<std::uint16_t> WDistanceMatrix;
    std::vector<float> DistanceMatrix;
    // The row maxima (-1 for an absorbed item) during clustering. They stand beside the triangle
    // rather than in its column 0, so that the search for the closest pair reads one contiguous
    // array instead of one cache line per row.
    std::vector<float> rowMax_;
    std::vector<int> NItems;
    std::vector<int> KLUS1, KLUS2;
    std::vector<float> DistanceKlus;
    std::vector<int> Lst;
};
