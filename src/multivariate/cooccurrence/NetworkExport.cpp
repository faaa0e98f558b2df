/*
 * Derives a threshold scale from the positive similarities, finds the pairs above a chosen
 * threshold, and turns them into the text lines of a GEXF or VNA file. Both writers take the same
 * path: visibleNodes decides which nodes stay, the node sections are written, and edgesOf then
 * supplies the edges under the same threshold. Nodes are numbered from 1 while the lists in
 * Network are read at k - 1, and a list that is too short gives 0 or an empty text. No state is
 * kept between calls, and only WriteNetworkFile touches the disk.
 */
#include "multivariate/cooccurrence/NetworkExport.h"

#include "core/KMiscMarkup.h"
#include "platform/runtime/Exceptions.h"

#include <QSaveFile>

#include <algorithm>
#include <cmath>

namespace NetworkExport {

// The limits are strict, so a value lying on one falls to the finer side: r = 1 gives 2 decimals,
// not 1. Similarities spread over 0.8 give r = 0.0008 and hence 5 decimals.
int DecimalsFor(double r) {
    if (r > 10) return 0;
    if (r > 1) return 1;
    if (r > 0.1) return 2;
    if (r > 0.01) return 3;
    if (r > 0.001) return 4;
    return 5;
}

// A negative places makes the factor a fraction: with -1 it is 0.1, so 1234 is rounded as 123.4 to
// 123 and comes back as 1230.
double RoundTo(double value, int places) {
    const double factor = std::pow(10.0, places);
    return std::nearbyint(value * factor) / factor;
}

Scale PrepareScale(const Proximity::WorkData& data) {
    Scale s;
    const int n = data.n();
    for (int i = 1; i < n; ++i)
        for (int j = i + 1; j <= n; ++j) {
            const KMisc::TCrossArrayItem* p = data.pair(i, j);
            // The negated test also skips a similarity that is not a number, which would otherwise
            // spoil the minimum and maximum.
            if (!p || !(p->similarity > 0)) continue;
            const double v = p->similarity;
            // The initial -1 means that no pair has been taken yet. It cannot be mistaken for a
            // real minimum because only values above 0 get this far.
            if (s.smallest < 0) {
                s.smallest = s.largest = v;
            } else {
                s.smallest = std::min(s.smallest, v);
                s.largest = std::max(s.largest, v);
            }
        }
    // The ends and the step keep one decimal less than the text shows. A scale from 0.1 to 0.9
    // gives 5 decimals and a step of 0.8 / 500 = 0.0016, rounded at 4. Without a positive pair
    // both ends stay at -1 and the step is 0, so each slider position yields the threshold -1.
    s.decimals = DecimalsFor((s.largest - s.smallest) / 1000);
    s.smallest = RoundTo(s.smallest, s.decimals - 1);
    s.largest = RoundTo(s.largest, s.decimals - 1);
    s.step = RoundTo((s.largest - s.smallest) / 500, s.decimals - 1);
    // Widened before multiplying, since n (n - 1) passes the 32-bit range from about 46000 nodes
    // on.
    s.pairs = qint64(n) * (n - 1) / 2;
    return s;
}

namespace {
// Similarities are stored in single precision; the threshold is compared in the same precision,
// so that a pair holding exactly the slider's value is no edge.
bool above(float similarity, double threshold) { return similarity > float(threshold); }
}  // namespace

// Visits each unordered pair once (i < j) and credits both ends, so the degrees add up to twice
// the number of edges. A pair without an entry is no edge, and with fewer than two nodes the edge
// count stays 0.
Degrees HigherThan(const Proximity::WorkData& data, double threshold) {
    Degrees d;
    const int n = data.n();
    d.degree.assign(std::size_t(n), 0);
    for (int i = 1; i < n; ++i)
        for (int j = i + 1; j <= n; ++j) {
            const KMisc::TCrossArrayItem* p = data.pair(i, j);
            if (!p || !above(p->similarity, threshold)) continue;
            ++d.degree[std::size_t(i - 1)];
            ++d.degree[std::size_t(j - 1)];
            ++d.edges;
        }
    for (int k : d.degree)
        if (k == 0) ++d.isolated;
    return d;
}

QString ThresholdText(double threshold, int decimals) {
    return QStringLiteral("Minimum value: ") + QString::number(threshold, 'f', decimals);
}

QString EdgeCountText(const Degrees& d, qint64 pairs) {
    // With fewer than two nodes there is no pair: the share is shown as 0.
    const double percent = pairs > 0 ? 100.0 * double(d.edges) / double(pairs) : 0;
    QString text = QStringLiteral("%1 edges (%2%)").arg(d.edges).arg(QString::number(percent, 'f', 2));
    if (d.isolated > 0) text += QStringLiteral("  -  %1 isolated nodes").arg(d.isolated);
    return text;
}

// Backslashes must be doubled before the quotes are escaped. In the other order the backslash put
// before a quote would itself be doubled, and the quote would end the label early.
QString QuotedLabel(const QString& label) {
    QString s = label;
    s.replace(u'\\', QStringLiteral("\\\\"));
    s.replace(u'"', QStringLiteral("\\\""));
    return u'"' + s + u'"';
}

namespace {

struct Edge {
    int i, j;
    int count;
    double similarity;
};

// Isolation is judged at the network's own threshold, the one edgesOf uses, so a node is hidden
// exactly when it would have no edge in the file. The entry for node k is at k - 1.
std::vector<bool> visibleNodes(const Proximity::WorkData& data, const Network& net) {
    std::vector<bool> visible(std::size_t(data.n()), true);
    if (net.removeIsolated) {
        const Degrees d = HigherThan(data, net.threshold);
        for (std::size_t k = 0; k < visible.size(); ++k) visible[k] = d.degree[k] > 0;
    }
    return visible;
}

// Lists the edges with i < j, ordered by i and then j. A hidden node has no pair above this
// threshold, so no edge can refer to a node left out of the node section.
std::vector<Edge> edgesOf(const Proximity::WorkData& data, const Network& net, const std::vector<bool>& visible) {
    std::vector<Edge> out;
    const int n = data.n();
    for (int i = 1; i <= n; ++i)
        for (int j = i + 1; j <= n; ++j) {
            if (!visible[std::size_t(i - 1)] || !visible[std::size_t(j - 1)]) continue;
            const KMisc::TCrossArrayItem* p = data.pair(i, j);
            if (!p || !above(p->similarity, net.threshold)) continue;
            out.push_back({i, j, p->count, p->similarity});
        }
    return out;
}

// For cases the weight setting is ignored and similarity is written. For keywords at least one of
// these two functions is true whatever the weight, so an edge section never lacks its weight
// column.
bool withFrequency(const Network& net) { return net.keywords && net.weight != SimilarityWeight; }
bool withSimilarity(const Network& net) { return !net.keywords || net.weight != FrequencyWeight; }

// Node numbers must start at 1, as only the upper end is checked. The two functions below follow
// the same rule, a missing colour becoming 0, which is black.
int frequencyOf(const Network& net, int k) {
    return k - 1 < int(net.frequencies.size()) ? net.frequencies[std::size_t(k - 1)] : 0;
}
int clusterOf(const Network& net, int k) {
    return k - 1 < int(net.clusters.size()) ? net.clusters[std::size_t(k - 1)] : 0;
}
KMisc::TColor colorOf(const Network& net, int k) {
    return k - 1 < int(net.colors.size()) ? net.colors[std::size_t(k - 1)] : 0;
}

// Taken over the whole frequency list, hidden nodes included, so that a node keeps its size when
// isolated nodes are removed. The result is 0 when the list is empty or holds no positive count,
// and callers must test for that before dividing by it.
double largestFrequencyRoot(const Network& net) {
    int m = 0;
    for (int f : net.frequencies) m = std::max(m, f);
    return std::sqrt(double(m));
}

}  // namespace

QStringList GexfLines(const Proximity::WorkData& data, const Network& net) {
    const std::vector<bool> visible = visibleNodes(data, net);
    QStringList out;
    out << QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>")
        << QStringLiteral("<gexf xmlns=\"http://gexf.net/1.3\" xmlns:viz=\"http://gexf.net/1.3/viz\" version=\"1.3\">")
        << QStringLiteral("<graph mode=\"static\" defaultedgetype=\"undirected\">")
        << QStringLiteral("<attributes class=\"node\">");
    // The ids declared here have to match the "for" values written with each node below: 0 and 3
    // for keywords, the position in net.attributes for cases. Skipped case attributes leave gaps
    // in the numbering instead of shifting the later ids.
    if (net.keywords) {
        out << QStringLiteral("  <attribute id=\"0\" title=\"frequency\" type=\"float\" />")
            << QStringLiteral("  <attribute id=\"3\" title=\"cluster\" type=\"integer\" />");
    } else {
        for (int p = 0; p < net.attributes.size(); ++p)
            if (!net.attributes[p].gexfType.isEmpty())
                out << QStringLiteral("  <attribute id=\"%1\" title=\"%2\" type=\"%3\" />")
                           .arg(p)
                           .arg(KMisc::HtmlEncode(net.attributes[p].name), net.attributes[p].gexfType);
    }
    out << QStringLiteral("</attributes>") << QStringLiteral("<nodes>");
    const double s = largestFrequencyRoot(net);
    for (int k = 1; k <= data.n(); ++k) {
        // A hidden node's number is skipped, not reused, so the ids stay equal to the node numbers
        // that the edges name as source and target.
        if (!visible[std::size_t(k - 1)]) continue;
        const QString label = net.keywords ? net.inclusion.value(k - 1).trimmed() : data.items.value(k - 1).trimmed();
        out << QStringLiteral("  <node id=\"%1\" label=\"%2\">").arg(k).arg(KMisc::HtmlEncode(label));
        if (net.keywords) {
            out << QStringLiteral("    <attvalues>")
                << QStringLiteral("      <attvalue for=\"0\" value=\"%1\" />").arg(QString::number(frequencyOf(net, k), 'f', 5))
                << QStringLiteral("      <attvalue for=\"3\" value=\"%1\" />").arg(clusterOf(net, k))
                << QStringLiteral("    </attvalues>");
        } else if (!net.attributes.isEmpty()) {
            // values may be unset, and calling an empty std::function would throw. An unset
            // function or a short list leads to empty attribute values.
            const QStringList values = net.values ? net.values(k) : QStringList();
            out << QStringLiteral("    <attvalues>");
            // An attribute GEXF has no type for is not declared, so it carries no value either.
            for (int p = 0; p < net.attributes.size(); ++p)
                if (!net.attributes[p].gexfType.isEmpty())
                    out << QStringLiteral("      <attvalue for=\"%1\" value=\"%2\" />").arg(p).arg(KMisc::HtmlEncode(values.value(p)));
            out << QStringLiteral("    </attvalues>");
        }
        const KMisc::TColor c = colorOf(net, k);
        // The colour holds red in its lowest byte, then green, then blue: 0x0000FF is written as
        // r=255, g=0, b=0.
        out << QStringLiteral("    <viz:color r=\"%1\" g=\"%2\" b=\"%3\" a=\"0.3\" />").arg(c & 0xFF).arg((c >> 8) & 0xFF).arg((c >> 16) & 0xFF);
        // The size grows with the square root of the frequency, from 1 to 3. With a largest
        // frequency of 100, a node of 25 gets 5 / 10 * 2 + 1 = 2.00.
        if (net.keywords) {
            // Every frequency 0: the nodes get the smallest size.
            const double size = s > 0 ? std::sqrt(double(frequencyOf(net, k))) / s * 2 + 1 : 1;
            out << QStringLiteral("    <viz:size value=\"%1\" />").arg(QString::number(size, 'f', 2));
        }
        out << QStringLiteral("  </node>");
    }
    out << QStringLiteral("</nodes>") << QStringLiteral("<edges>");
    for (const Edge& e : edgesOf(data, net, visible)) {
        // With both weights a pair gives two parallel edges told apart by kind. One with a count
        // of 0 keeps only its similarity edge.
        if (withFrequency(net) && e.count > 0)
            out << QStringLiteral("  <edge source=\"%1\" target=\"%2\" kind=\"frequency\" weight=\"%3\" />").arg(e.i).arg(e.j).arg(e.count);
        if (withSimilarity(net))
            out << QStringLiteral("  <edge source=\"%1\" target=\"%2\" kind=\"similarity\" weight=\"%3\" />")
                       .arg(e.i)
                       .arg(e.j)
                       .arg(QString::number(e.similarity, 'f', 3));
    }
    out << QStringLiteral("</edges>") << QStringLiteral("</graph>") << QStringLiteral("</gexf>");
    return out;
}

namespace {

// Columns are separated by spaces, so an unquoted name containing one would read as two columns.
QString vnaName(const QString& name) {
    return name.contains(u' ') || name.contains(u'"') ? QuotedLabel(name) : name;
}

}  // namespace

QStringList VnaLines(const Proximity::WorkData& data, const Network& net) {
    const std::vector<bool> visible = visibleNodes(data, net);
    QStringList out;
    const double s = largestFrequencyRoot(net);
    auto label = [&](int k) { return QuotedLabel(net.inclusion.value(k - 1)); };
    out << QStringLiteral("*node data");
    if (net.keywords) {
        out << QStringLiteral("ID Frequency cluster");
        for (int k = 1; k <= data.n(); ++k)
            if (visible[std::size_t(k - 1)]) out << QStringLiteral("%1 %2 %3").arg(label(k)).arg(frequencyOf(net, k)).arg(clusterOf(net, k));
        out << QStringLiteral("*Node properties") << QStringLiteral("ID size color");
        for (int k = 1; k <= data.n(); ++k) {
            if (!visible[std::size_t(k - 1)]) continue;
            // The same square root scale as in GEXF, but in whole numbers from 2 to 12: a
            // frequency of 25 against a largest of 100 gives 5 / 10 * 10 + 2 = 7.
            const int size = s > 0 ? int(std::nearbyint(std::sqrt(double(frequencyOf(net, k))) / s * 10 + 2)) : 2;
            out << QStringLiteral("%1 %2 %3").arg(label(k)).arg(size).arg(colorOf(net, k));
        }
    } else {
        QStringList names;
        // Unlike GEXF, this format declares no types, so attributes with an empty gexfType are
        // written too. The header and the rows below must run through net.attributes in the same
        // order.
        for (const Attribute& a : net.attributes) names << vnaName(a.name);
        out << QStringLiteral("ID ") + names.join(u' ') + QStringLiteral(" cluster");
        for (int k = 1; k <= data.n(); ++k) {
            if (!visible[std::size_t(k - 1)]) continue;
            QString line = label(k);
            const QStringList values = net.values ? net.values(k) : QStringList();
            for (int p = 0; p < net.attributes.size(); ++p) {
                const QString v = values.value(p);
                line += u' ' + (v.contains(u' ') ? QuotedLabel(v) : v);
            }
            out << line + u' ' + QString::number(clusterOf(net, k));
        }
    }
    out << QStringLiteral("*Node properties") << QStringLiteral("ID color");
    for (int k = 1; k <= data.n(); ++k)
        if (visible[std::size_t(k - 1)]) out << QStringLiteral("%1 %2").arg(label(k)).arg(colorOf(net, k));
    const bool frequency = withFrequency(net), similarity = withSimilarity(net);
    out << QStringLiteral("*tie data")
        << (frequency && similarity ? QStringLiteral("from to frequency similarity")
            : frequency             ? QStringLiteral("from to frequency")
                                    : QStringLiteral("from to similarity"));
    for (const Edge& e : edgesOf(data, net, visible)) {
        // The choice must agree with the header line above. A frequency of 0 is written here as 0,
        // whereas GexfLines drops such an edge.
        const QString weights = frequency && similarity ? QStringLiteral("%1 %2").arg(e.count).arg(QString::number(e.similarity, 'f', 4))
                                : frequency             ? QStringLiteral(" %1").arg(e.count)
                                                        : QStringLiteral(" %1").arg(QString::number(e.similarity, 'f', 4));
        const QString a = QuotedLabel(data.items.value(e.i - 1)), b = QuotedLabel(data.items.value(e.j - 1));
        // Each pair is written in both directions with the same weights, so the undirected edge
        // does not depend on which end comes first.
        out << a + u' ' + b + u' ' + weights << b + u' ' + a + u' ' + weights;
    }
    return out;
}

void WriteNetworkFile(const QString& fileName, const QStringList& lines) {
    QByteArray bytes;
    for (const QString& line : lines) bytes += line.toUtf8() + "\r\n";
    // QSaveFile writes to a temporary file and replaces the target only in commit, so a failure
    // leaves an existing file as it was. It is opened without text mode, which on Windows would
    // turn the LF of each CR LF into another CR LF.
    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        throw kv::rt::EInOutError(QStringLiteral("Cannot write %1: %2").arg(fileName, file.errorString()));
}

}  // namespace NetworkExport
