#pragma once

// The network of the last co-occurrence analysis for an outside network program, without the
// dialog: the threshold slider's scale, the edges above a threshold and the node degrees, and
// the GEXF 1.3 and VNA files of a network of keywords or of cases.

#include "core/KMiscColors.h"
#include "multivariate/clusterviews/Proximity.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

namespace NetworkExport {

// Decimals of the threshold for r = (largest - smallest) / 1000.
int DecimalsFor(double r);
// Rounded to `places` decimals (tens when -1), halves to the even neighbour.
double RoundTo(double value, int places);

// The slider's scale over the pairs of positive similarity.
struct Scale {
    double smallest = -1, largest = -1, step = 0;
    int decimals = 0;
    qint64 pairs = 0;  // n (n - 1) / 2
    double threshold(int position) const { return smallest + position * step; }
};
Scale PrepareScale(const Proximity::WorkData& data);

// The edges above a threshold (strictly) and each node's degree (entry k - 1 for node k).
struct Degrees {
    std::vector<int> degree;
    qint64 edges = 0;
    int isolated = 0;
};
Degrees HigherThan(const Proximity::WorkData& data, double threshold);
// "Minimum value: 0.25"
QString ThresholdText(double threshold, int decimals);
// "12 edges (40.00%)  -  2 isolated nodes"
QString EdgeCountText(const Degrees& d, qint64 pairs);

enum Weight { FrequencyWeight = 1, SimilarityWeight = 2, BothWeights = 3 };

// A case variable written as a node attribute; gexfType empty when GEXF has no type for it.
struct Attribute {
    QString name;
    QString gexfType;
};

struct Network {
    bool keywords = true;  // a network of keywords, else of cases
    int weight = FrequencyWeight;
    double threshold = -1;
    bool removeIsolated = true;
    QStringList inclusion;                // NewInclusionList, in node order
    std::vector<int> frequencies;         // its objects: frequencies (keywords)
    std::vector<int> clusters;            // cluster number of node k at k - 1
    std::vector<KMisc::TColor> colors;    // colour of node k at k - 1
    QList<Attribute> attributes;          // cases: the chosen variables
    std::function<QStringList(int node)> values;  // cases: the variables' values of node k
};

QStringList GexfLines(const Proximity::WorkData& data, const Network& net);
QStringList VnaLines(const Proximity::WorkData& data, const Network& net);

// Network files are UTF-8 without a byte-order mark, lines ended by CR LF, so that the readers
// of other network programs take them. Raises kv::rt::EInOutError.
void WriteNetworkFile(const QString& fileName, const QStringList& lines);

// A label inside double quotes: an inner double quote is escaped with a backslash, and so is a
// backslash.
QString QuotedLabel(const QString& label);

}  // namespace NetworkExport
