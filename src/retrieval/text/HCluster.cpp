#include "retrieval/text/HCluster.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QtEndian>

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "core/ClusterLeafOrder.h"
#include "core/FastStringList.h"
#include "core/KMiscFolders.h"
#include "core/KMiscWorkFiles.h"
#include "core/hvSystemUtils.h"
#include "platform/runtime/NumberFormat.h"
#include "textmining/InvIndexUnit.h"

namespace HCluster {

AnItemList CurrentClusterItems;
AnItemList UnClusteredItems;

void AddUnclusteredItem(int n) {
    UnClusteredItems.push_back(n);
}

void RemoveUnclusteredItem(int n) {
    for (int& e : UnClusteredItems)
        if (e == n) e = -1;
}

}  // namespace HCluster

namespace {

// The 16-bit form of a similarity: to nearest, halves to even. The diagonal holds vector lengths,
// which are never read back as similarities; they are kept within the 16 bits.
std::uint16_t stored(float v) {
    const double r = std::nearbyint(double(v) * TMyCluster::kStoredScale);
    return std::uint16_t(std::clamp(r, 0.0, 65535.0));
}

}  // namespace

TMyCluster::TMyCluster(int n, const QString& tempDir) : FDimension(n), tempDir_(tempDir) {
    if (n < 0 || n > MaxItems) throw std::invalid_argument("the number of items to cluster is out of range");
    // Never the current folder: the file goes to a folder only this user can reach.
    if (tempDir_.isEmpty()) tempDir_ = hvSystemUtils::hvGetTempDir();
    if (tempDir_.isEmpty()) tempDir_ = KMisc::TempPath;
    const std::size_t size = std::size_t(n) + 1;
    DistanceMatrix.assign(rowStart(n + 1), 0.0f);
    NItems.assign(size, 1);
    KLUS1.assign(size, 0);
    KLUS2.assign(size, 0);
    DistanceKlus.assign(size, 0.0f);
    Lst.assign(size, 0);
}

QString TMyCluster::DataFile() const {
    return QDir(tempDir_).filePath(HCluster::kDataFileName);
}

void TMyCluster::report(int percent) {
    FPercent = percent;
    if (OnProgress) OnProgress(*this);
}

void TMyCluster::SetSimilarity(int i, int j, float s) {
    if (i < j) std::swap(i, j);
    if (j < 1 || i > FDimension || i == j) throw std::out_of_range("no such pair of items");
    at(i, j) = s;
}

float TMyCluster::Similarity(int i, int j) const {
    if (i < j) std::swap(i, j);
    if (j < 0 || i > FDimension || DistanceMatrix.empty()) throw std::out_of_range("no such pair of items");
    return at(i, j);
}

void TMyCluster::ComputeSimilarityMatrix(const TInverseIndex& index) {
    // Sparse accumulation from the postings: the cost follows the sum of the squared document
    // frequencies, not N^2 times the vocabulary. Every sum is held in single precision.
    QElapsedTimer clock;
    clock.start();
    qint64 last = 0;
    const int terms = index.TermCount();
    for (int t = 0; t < terms; ++t) {
        if (clock.elapsed() - last > 200) {
            last = clock.elapsed();
            report(int(std::lround(double(t) / terms * 100)));
        }
        const float w = float(index.Weight(t));
        const float w2 = float(double(w) * double(w));
        const std::vector<FreqInfo>& postings = index.InvIndex(t);
        for (std::size_t a = 0; a < postings.size(); ++a) {
            const int d = postings[a].RecNo + 1;
            if (d > FDimension) continue;
            const double c = postings[a].Freq;
            const double v = c * double(w);
            float& diag = at(d, d);
            diag = float(double(diag) + v * v);
            for (std::size_t b = a + 1; b < postings.size(); ++b) {
                const int d2 = postings[b].RecNo + 1;
                if (d2 > FDimension) break;
                float& cell = at(d2, d);
                cell = float(double(cell) + c * double(postings[b].Freq) * double(w2));
            }
        }
    }
    for (int i = 1; i <= FDimension; ++i) at(i, i) = float(std::sqrt(double(at(i, i))));
    for (int i = 2; i <= FDimension; ++i) {
        const double li = at(i, i);
        float* row = &at(i, 0);
        for (int j = 1; j < i; ++j)
            if (row[j] > 0) row[j] = float(double(row[j]) / (li * double(at(j, j))));
    }
}

void TMyCluster::SaveTempMatrix() {
    if (tempDir_.isEmpty()) throw std::runtime_error("There is no temporary folder for the clustering.");
    QFile f(DataFile());
    const qint64 size = qint64(FDimension + 1) * qint64(FDimension + 2);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || !f.resize(size))
        throw std::runtime_error(QStringLiteral("Cannot write the file %1: %2")
                                     .arg(QDir::toNativeSeparators(f.fileName()), f.errorString())
                                     .toStdString());
    std::vector<std::uint16_t> row;
    row.reserve(std::size_t(FDimension) + 1);
    for (int i = 0; i <= FDimension; ++i) {
        row.resize(std::size_t(i) + 1);
        const float* src = DistanceMatrix.data() + rowStart(i);
        for (int j = 0; j <= i; ++j) row[std::size_t(j)] = qToLittleEndian(stored(src[j]));
        const qint64 bytes = qint64(row.size() * sizeof(std::uint16_t));
        if (f.write(reinterpret_cast<const char*>(row.data()), bytes) != bytes)
            throw std::runtime_error(QStringLiteral("Cannot write the file %1: %2")
                                         .arg(QDir::toNativeSeparators(f.fileName()), f.errorString())
                                         .toStdString());
    }
    if (!f.flush())
        throw std::runtime_error(QStringLiteral("Cannot write the file %1: %2")
                                     .arg(QDir::toNativeSeparators(f.fileName()), f.errorString())
                                     .toStdString());
}

void TMyCluster::LoadTempMatrix() {
    QFile f(DataFile());
    const qint64 size = qint64(FDimension + 1) * qint64(FDimension + 2);
    if (!f.open(QIODevice::ReadOnly) || f.size() != size)
        throw std::runtime_error(QStringLiteral("Cannot read the file %1.").arg(QDir::toNativeSeparators(f.fileName()))
                                     .toStdString());
    WDistanceMatrix.assign(std::size_t(size / 2), 0);
    if (f.read(reinterpret_cast<char*>(WDistanceMatrix.data()), size) != size)
        throw std::runtime_error(QStringLiteral("Cannot read the file %1.").arg(QDir::toNativeSeparators(f.fileName()))
                                     .toStdString());
    for (std::uint16_t& v : WDistanceMatrix) v = qFromLittleEndian(v);
}

void TMyCluster::FindRowMax(int i) {
    const float* row = DistanceMatrix.data() + rowStart(i);
    float best = 0;
    for (int j = 1; j < i; ++j)
        if (row[j] > best) best = row[j];
    rowMax_[std::size_t(i)] = best;
}

void TMyCluster::FindClosestPair(int& row, int& col) const {
    // Among equal maxima the highest row wins, then the lowest column of that row.
    row = 1;
    for (int i = 2; i <= FDimension; ++i)
        if (rowMax_[std::size_t(i)] >= rowMax_[std::size_t(row)]) row = i;
    const float* r = DistanceMatrix.data() + rowStart(row);
    const float best = rowMax_[std::size_t(row)];
    col = 1;
    while (col < row - 1 && r[col] != best) ++col;
}

void TMyCluster::MergeItems(int A, int B) {
    ++FStep;
    KLUS1[std::size_t(FStep)] = B;
    KLUS2[std::size_t(FStep)] = A;
    DistanceKlus[std::size_t(FStep)] = at(A, B);
    const int nB = NItems[std::size_t(B)], nA = NItems[std::size_t(A)];
    NItems[std::size_t(B)] = nA + nB;
    const float f = float(1.0 / double(nA + nB));
    auto merged = [&](float sB, float sA) { return float((double(nB) * sB + double(nA) * sA) * double(f)); };
    float* max = rowMax_.data();
    max[B] = 0;
    for (int i = 1; i <= FDimension; ++i) {
        if (i == A || i == B || !(max[i] > -1)) continue;
        if (i < B) {
            const float v = merged(at(B, i), at(A, i));
            at(B, i) = v;
            at(A, i) = -1;
            if (v > max[B]) max[B] = v;
        } else if (i < A) {
            const float old = at(i, B);
            const float v = merged(old, at(A, i));
            at(i, B) = v;
            at(A, i) = -1;
            if (v > max[i])
                max[i] = v;
            else if (old == max[i])
                FindRowMax(i);
        } else {
            const float oldB = at(i, B), oldA = at(i, A);
            const float v = merged(oldB, oldA);
            at(i, B) = v;
            at(i, A) = -1;
            if (v > max[i])
                max[i] = v;
            else if (oldB == max[i] || oldA == max[i])
                FindRowMax(i);
        }
    }
    at(A, B) = -1;
    max[A] = -1;
    NItems[std::size_t(A)] = 0;
}

void TMyCluster::OrderItems() {
    // Every merge moves the absorbed block right behind the survivor's block.
    AverageLinkage::TJoinList joins;
    joins.Left.assign(KLUS1.begin() + 1, KLUS1.begin() + 1 + FStep);
    joins.Right.assign(KLUS2.begin() + 1, KLUS2.begin() + 1 + FStep);
    const std::vector<int> order = AverageLinkage::PRETRE(FDimension, joins);
    for (int p = 1; p <= FDimension; ++p) Lst[std::size_t(p)] = order[std::size_t(p - 1)];
}

void TMyCluster::Execute() {
    KMisc::ResetDelays();
    SaveTempMatrix();
    KMisc::GetDelay(1);
    FPercent = 0;
    rowMax_.assign(std::size_t(FDimension) + 1, 0.0f);
    for (int i = 1; i <= FDimension; ++i) FindRowMax(i);
    QElapsedTimer clock;
    clock.start();
    qint64 last = -1000;
    for (int m = 1; m < FDimension; ++m) {
        if (clock.elapsed() - last > 250) {
            last = clock.elapsed();
            report(int(std::lround(double(m) / FDimension * 100)));
        }
        int row = 0, col = 0;
        FindClosestPair(row, col);
        MergeItems(row, col);
    }
    if (OnProgress) report(100);
    OrderItems();
    std::vector<float>().swap(DistanceMatrix);
    std::vector<float>().swap(rowMax_);
    LoadTempMatrix();
}

int TMyCluster::BringClusters(float MinD, int MinN, FastStringList& AList) const {
    // Members are gathered as numbers and written out once: the same lines as appending the
    // absorbed line's text to the survivor's at every merge.
    AList.Clear();
    HCluster::UnClusteredItems.clear();
    std::vector<std::vector<int>> members(std::size_t(FDimension) + 1);
    for (int k = 1; k <= FDimension; ++k) members[std::size_t(k)] = {k};
    for (int s = 1; s < FDimension && s <= FStep && DistanceKlus[std::size_t(s)] > MinD; ++s) {
        std::vector<int>& into = members[std::size_t(KLUS1[std::size_t(s)])];
        std::vector<int>& from = members[std::size_t(KLUS2[std::size_t(s)])];
        into.insert(into.end(), from.begin(), from.end());
        std::vector<int>().swap(from);
    }
    std::vector<bool> kept(std::size_t(FDimension) + 1, false);
    int total = 0;
    for (int k = FDimension; k >= 0; --k) {
        const int count = int(members[std::size_t(k)].size());
        if (count >= MinN) {
            kept[std::size_t(k)] = true;
            total += count;
        } else {
            for (int item : members[std::size_t(k)]) HCluster::UnClusteredItems.push_back(item);
        }
    }
    for (int k = 0; k <= FDimension; ++k) {
        if (!kept[std::size_t(k)]) continue;
        QStringList numbers;
        numbers.reserve(qsizetype(members[std::size_t(k)].size()));
        for (int item : members[std::size_t(k)]) numbers << QString::number(item);
        AList.AddTagged(numbers.join(u'\t'), qint64(numbers.size()));
    }
    return total;
}

int TMyCluster::GetItemPos(int n) const {
    for (int p = 1; p <= FDimension; ++p)
        if (Lst[std::size_t(p)] == n) return p;
    return -1;
}

int TMyCluster::StoredSimilarity(int i, int j) const {
    if (i < j) std::swap(i, j);
    if (j < 1 || i > FDimension || WDistanceMatrix.empty()) return 0;
    return WDistanceMatrix[rowStart(i) + std::size_t(j)];
}

double TMyCluster::MeanSimilarity(int ItemNo) const {
    double sum = 0;
    int count = 0;
    for (int e : HCluster::CurrentClusterItems) {
        // Entries that name no item (a removed -1, a stale number) have no similarity to give.
        if (e == ItemNo || e < 1 || e > FDimension) continue;
        sum += StoredSimilarity(e, ItemNo) / kStoredScale;
        ++count;
    }
    return count == 0 ? 1.0 : sum / count;
}

void TMyCluster::GetSingleSimilar(float Criteria, FastStringList& SuggestedList) const {
    SuggestedList.Clear();
    SuggestedList.SetSorted(false);
    for (int e : HCluster::UnClusteredItems) {
        if (e < 1 || e > FDimension) continue;
        const float mean = float(MeanSimilarity(e));
        if (mean >= Criteria) SuggestedList.AddTagged(kv::rt::FloatToStrF(mean, kv::rt::ffFixed, 15, 2), e);
    }
    SuggestedList.SetSorted(true);
}
