// Network files of the co-occurrence analysis: the threshold slider's scale and the edges above
// it, the GEXF and VNA files of the network dialog, and the table page's Pajek and UCINET files,
// read back by networkx and igraph where those read the format.

#include "multivariate/cooccurrence/Cooccurrence.h"
#include "multivariate/cooccurrence/NetworkExport.h"

#include "support/ReferenceScript.h"

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace network_export_test {

namespace {

using namespace NetworkExport;

// Four items; the pair (i, j) of i < j is item (i - 1) n + j.
Proximity::WorkData FourItems(const std::vector<std::pair<int, float>>& pairs) {
    // Builds the smallest input the exporters need: four labels, two of them with characters that
    // must be escaped, and a table of count and similarity for each pair.
    Proximity::WorkData d;
    d.items = {"Fear", "Joy \"big\"", "Anger & co", "Hope"};
    // The pair index starts at 1 + 1 = 2 and a full table ends at 16, so the vector has 17 slots
    // and slot 0 stays unused.
    d.cross.assign(4 * 4 + 1, {});
    // Slots of the six pairs above the diagonal by the formula above: (2,3) is (2 - 1) * 4 + 3 = 7
    // and (3,4) is (3 - 1) * 4 + 4 = 12.
    const int at[] = {2, 3, 4, 7, 8, 12};  // (1,2) (1,3) (1,4) (2,3) (2,4) (3,4)
    // Pairs fill the slots in this order, and those not given keep a count and similarity of 0.
    // The list may hold at most six, since a seventh would read past the end of the array.
    for (std::size_t k = 0; k < pairs.size(); ++k) d.cross[std::size_t(at[k])] = {pairs[k].first, pairs[k].second};
    return d;
}

// The lists run parallel to the items, one entry for each. Colours hold red in the lowest byte:
// 0x0000FF is written as 255 in VNA and as red 255 in GEXF. A caller testing a network of cases
// switches keywords off afterwards.
Network Keywords(const Proximity::WorkData& d, int weight, double threshold, bool removeIsolated) {
    Network n;
    n.keywords = true;
    n.weight = weight;
    n.threshold = threshold;
    n.removeIsolated = removeIsolated;
    n.inclusion = d.items;
    n.frequencies = {9, 4, 1, 0};
    n.clusters = {1, 1, 2, 3};
    n.colors = {0x0000FF, 0x00FF00, 0xFF0000, 0x808080};
    return n;
}

TEST(NetworkScale, DecimalsRoundingAndStep) {
    struct Case {
        // The limits belong to the finer side: 10 already takes one decimal and 1 takes two, while
        // 11 takes none. The count stops at five, even for 0.
        double r;
        int d;
    } cases[] = {{11, 0}, {10, 1}, {1.5, 1}, {1, 2}, {0.2, 2}, {0.05, 3}, {0.005, 4}, {0.001, 5}, {0, 5}};
    for (const Case& c : cases) EXPECT_EQ(DecimalsFor(c.r), c.d) << c.r;
    EXPECT_DOUBLE_EQ(RoundTo(0.125, 2), 0.12) << "halves go to the even neighbour";
    // A negative number of digits rounds to the left of the decimal point, here to tens, and the
    // tie 25 goes to the even 20.
    EXPECT_DOUBLE_EQ(RoundTo(25, -1), 20);
    // Similarities 0.1 .. 0.9: r = 0.0008, five decimals, rounded to four.
    const Scale s = PrepareScale(FourItems({{3, 0.1f}, {1, 0.9f}, {0, 0.5f}, {2, 0.5f}, {0, 0}, {1, -0.2f}}));
    EXPECT_EQ(s.decimals, 5);
    // The similarities are stored as float, and 0.1f widened to double is slightly above 0.1. The
    // comparison holds because the ends are rounded to four decimals.
    EXPECT_DOUBLE_EQ(s.smallest, 0.1);
    EXPECT_DOUBLE_EQ(s.largest, 0.9);
    // The step is (0.9 - 0.1) / 500 = 0.0016, so 500 steps lead from the smallest to the largest
    // value.
    EXPECT_DOUBLE_EQ(s.step, 0.0016);
    EXPECT_EQ(s.pairs, 6);
    EXPECT_EQ(ThresholdText(s.threshold(0), s.decimals), QStringLiteral("Minimum value: 0.10000"));
    // Nothing positive: -1 everywhere and a step of 0.
    const Scale none = PrepareScale(FourItems({{1, 0}, {1, -0.5f}}));
    EXPECT_DOUBLE_EQ(none.smallest, -1);
    EXPECT_DOUBLE_EQ(none.step, 0);
    // With a step of 0 the slider position has no effect: -1 + 250 * 0 is still -1.
    EXPECT_DOUBLE_EQ(none.threshold(250), -1);
}

TEST(NetworkScale, EdgesAreStrictlyAboveTheThreshold) {
    const auto d = FourItems({{3, 0.1f}, {1, 0.9f}, {0, 0.5f}, {2, 0.5f}, {0, 0}, {1, 0.1f}});
    // Two pairs hold 0.1f, which as a double is a little more than 0.1. A plain comparison in
    // double would count them as edges, so the strict rule has to allow for the float storage.
    const Degrees at = HigherThan(d, 0.1);
    EXPECT_EQ(at.edges, 3) << "pairs of exactly the threshold are no edges";
    // The edges left are (1,3), (1,4) and (2,3), so items 1 and 3 have two each and items 2 and 4
    // one each. With no item isolated, the text below leaves out that part.
    EXPECT_EQ(at.degree, (std::vector<int>{2, 1, 2, 1}));
    EXPECT_EQ(EdgeCountText(at, 6), QStringLiteral("3 edges (50.00%)"));
    const Degrees high = HigherThan(d, 0.5);
    // Only (1,3) with 0.9 is above 0.5, which leaves items 2 and 4 without an edge; one of six
    // pairs is 16.67%.
    EXPECT_EQ(high.isolated, 2);
    EXPECT_EQ(EdgeCountText(high, 6), QStringLiteral("1 edges (16.67%)  -  2 isolated nodes"));
    EXPECT_EQ(HigherThan(d, 0.9).isolated, 4) << "all isolated: the dialog disables Run and Save";
}

TEST(NetworkFiles, VnaOfKeywordsWithBothWeights) {
    const auto d = FourItems({{3, 0.25f}, {0, 0.75f}, {0, 0}, {0, 0}, {0, 0}, {0, 0}});
    const QStringList lines = VnaLines(d, Keywords(d, BothWeights, 0.1, true));
    // Each tie is written in both directions, one line after the other, with the count before the
    // similarity. Quotes inside a label are escaped with a backslash, and the ampersand stays as
    // it is, unlike in GEXF.
    const QStringList expected = {
        "*node data", "ID Frequency cluster", "\"Fear\" 9 1", "\"Joy \\\"big\\\"\" 4 1", "\"Anger & co\" 1 2",
        "*Node properties", "ID size color", "\"Fear\" 12 255", "\"Joy \\\"big\\\"\" 9 65280", "\"Anger & co\" 5 16711680",
        "*Node properties", "ID color", "\"Fear\" 255", "\"Joy \\\"big\\\"\" 65280", "\"Anger & co\" 16711680",
        "*tie data", "from to frequency similarity",
        "\"Fear\" \"Joy \\\"big\\\"\" 3 0.2500", "\"Joy \\\"big\\\"\" \"Fear\" 3 0.2500",
        "\"Fear\" \"Anger & co\" 0 0.7500", "\"Anger & co\" \"Fear\" 0 0.7500"};
    EXPECT_EQ(lines, expected) << "Hope is isolated and left out; the 0 count is written";
    // Cases without variables: "ID" and "cluster" two spaces apart.
    Network cases = Keywords(d, SimilarityWeight, 0.1, false);
    cases.keywords = false;
    const QStringList caseLines = VnaLines(d, cases);
    // The frequency column falls away but the space on either side of it stays, which gives the
    // two spaces. The tie lines do the same where the count would stand.
    EXPECT_EQ(caseLines[1], QStringLiteral("ID  cluster"));
    EXPECT_EQ(caseLines[5], QStringLiteral("\"Hope\" 3")) << "isolated nodes stay when not removed";
    EXPECT_EQ(caseLines.last(), QStringLiteral("\"Anger & co\" \"Fear\"  0.7500"));
}

// networkx reads GEXF 1.1 and 1.2 only; the 1.3 names are the same, so the test reads our file
// under the 1.2 namespace.
const char* const kReadGexf = R"(
import sys, networkx as nx
text = open(sys.argv[1], encoding='utf-8').read()
assert not text.startswith('\ufeff')
text = text.replace('http://gexf.net/1.3/viz', 'http://www.gexf.net/1.2draft/viz').replace('http://gexf.net/1.3', 'http://www.gexf.net/1.2draft').replace('version="1.3"', 'version="1.2"')
open(sys.argv[1] + '.12', 'w', encoding='utf-8').write(text)
g = nx.read_gexf(sys.argv[1] + '.12')
for n in sorted(g.nodes, key=int):
    a = g.nodes[n]
    print('N', n, a['label'], a.get('frequency'), a.get('cluster'), a['viz']['color']['r'], a['viz']['size'])
for u, v, a in g.edges(data=True):
    print('E', min(u, v, key=int), max(u, v, key=int), a['weight'])
)";

TEST(NetworkFiles, GexfReadByNetworkx) {
    QTemporaryDir dir;
    const auto d = FourItems({{3, 0.25f}, {0, 0.75f}, {2, 0.125f}, {0, 0}, {0, 0}, {0, 0}});
    const QString file = dir.filePath(QStringLiteral("n.gexf"));
    // The test goes through the file rather than the lines, because the encoding and the absence
    // of a byte-order mark only show in the bytes on disk.
    WriteNetworkFile(file, GexfLines(d, Keywords(d, BothWeights, 0.1, true)));
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    EXPECT_TRUE(bytes.startsWith("<?xml")) << "no byte-order mark";
    EXPECT_TRUE(bytes.contains("label=\"Joy &quot;big&quot;\"")) << "labels are encoded";
    EXPECT_TRUE(bytes.contains("label=\"Anger &amp; co\""));
    // xmllint checks that the file is well-formed XML, apart from what networkx accepts. If the
    // program cannot be started, the wait returns false and the test fails instead of being
    // skipped.
    QProcess lint;
    lint.start(QStringLiteral("xmllint"), {"--noout", file});
    ASSERT_TRUE(lint.waitForFinished(30000));
    EXPECT_EQ(lint.exitCode(), 0) << lint.readAllStandardError().toStdString();
    QProcess py;
    py.start(kvtest::SystemPython(), {"-c", kReadGexf, file});
    ASSERT_TRUE(py.waitForFinished(120000));
    ASSERT_EQ(py.exitCode(), 0) << "python3-networkx is in deps/debian-packages.txt: " << py.readAllStandardError().toStdString();
    const QStringList out = QString::fromUtf8(py.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
    // With both weights a pair gives one edge for its count and one for its similarity. Pair (1,3)
    // has a count of 0 and so gets the similarity edge alone, making 2 + 1 + 2 = 5 edges. The node
    // sizes fit 1 + 2 * sqrt(frequency / 9): a frequency of 4 gives 1 + 2 * 2 / 3 = 2.33.
    const QStringList expected = {
        "N 1 Fear 9.0 1 255 3.0", "N 2 Joy \"big\" 4.0 1 0 2.33", "N 3 Anger & co 1.0 2 0 1.67",
        "E 1 2 3.0", "E 1 2 0.25", "E 1 3 0.75", "E 1 4 2.0", "E 1 4 0.125"};
    // Hope: frequency 0 but a similarity edge to Fear, so it stays.
    ASSERT_EQ(out.size(), 9) << out.join(u'\n').toStdString();
    // The script prints the nodes first and sorted by number, so the fourth line belongs to Hope.
    // The edges have no fixed place, hence the search by content below.
    EXPECT_EQ(out[3], QStringLiteral("N 4 Hope 0.0 3 128 1.0"));
    for (const QString& line : expected) EXPECT_TRUE(out.contains(line)) << line.toStdString() << "\n" << out.join(u'\n').toStdString();
}

TEST(NetworkFiles, GexfOfCasesDeclaresTheChosenVariables) {
    const auto d = FourItems({{3, 0.25f}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}});
    // The network asks for frequency weights on purpose, to show further down that a network of
    // cases does not use them.
    Network n = Keywords(d, FrequencyWeight, 0.1, true);
    n.keywords = false;
    // An empty type leaves the variable undeclared, but it still takes up its number, so CITY
    // keeps id 2 and does not move up to 1.
    n.attributes = {{"AGE", "integer"}, {"PICTURE", ""}, {"CITY", "string"}};
    // The callback returns one text for each attribute in the same order, the undeclared one
    // included. Dropping the "x" would shift the city to the wrong id.
    n.values = [](int k) { return QStringList{QString::number(20 + k), "x", k == 1 ? "Tom & <Jerry>" : "Paris"}; };
    const QStringList lines = GexfLines(d, n);
    EXPECT_TRUE(lines.contains(QStringLiteral("  <attribute id=\"0\" title=\"AGE\" type=\"integer\" />")));
    EXPECT_TRUE(lines.contains(QStringLiteral("  <attribute id=\"2\" title=\"CITY\" type=\"string\" />")));
    EXPECT_FALSE(lines.join(u'\n').contains(QStringLiteral("for=\"1\""))) << "an undeclared attribute carries no value";
    EXPECT_TRUE(lines.contains(QStringLiteral("      <attvalue for=\"2\" value=\"Tom &amp; &lt;Jerry&gt;\" />")));
    EXPECT_FALSE(lines.join(u'\n').contains(QStringLiteral("viz:size"))) << "case nodes carry no size";
    EXPECT_TRUE(lines.contains(QStringLiteral("  <edge source=\"1\" target=\"2\" kind=\"similarity\" weight=\"0.250\" />")))
        << "a network of cases is weighted by similarity alone";
    // Without attributes no value elements are written, even though the callback is still set.
    n.attributes.clear();
    EXPECT_FALSE(GexfLines(d, n).join(u'\n').contains(QStringLiteral("attvalue")));
}

// The table page's Pajek file: networkx and igraph both read labels and weights.
const char* const kReadPajek = R"(
import sys, networkx as nx
g = nx.read_pajek(sys.argv[1])
for n in g.nodes: print('N', n)
for u, v, a in g.edges(data=True): print('E', u, v, a['weight'])
try:
    import igraph
except ImportError:
    sys.exit(0)
h = igraph.Graph.Read_Pajek(sys.argv[1])
print('I', h.vcount(), h.ecount(), sorted(h.es['weight']))
)";

TEST(NetworkFiles, TablePageFilesReadByNetworkxAndIgraph) {
    QTemporaryDir dir;
    // The second label holds a comma and quotes, so a writer that did not quote and escape it
    // would break the label list of the formats below.
    const QStringList labels{"Fear", "Joy, \"big\"", "Anger"};
    // The grid shows similarities with a decimal comma.
    auto value = [](int i, int j) { return i == 1 && j == 2 ? QStringLiteral("0,667") : i == 2 && j == 3 ? QStringLiteral("0,25") : QStringLiteral("0"); };
    const QStringList pajek = Cooccurrence::NetworkFileLines(Cooccurrence::Pajek, labels, value, true, false, {});
    // The comma of 0,667 becomes a point, as the readers expect. Pair (1,3) shows 0 and gets no
    // arc, which leaves two arcs for three vertices.
    EXPECT_EQ(pajek, (QStringList{"*Vertices 3", " 1 \"Fear\"", " 2 \"Joy, \\\"big\\\"\"", " 3 \"Anger\"", "*Arcs", " 1  2 0.667",
                                  " 2  3 0.25"}));
    const QString file = dir.filePath(QStringLiteral("t.net"));
    WriteNetworkFile(file, pajek);
    QProcess py;
    py.start(kvtest::SystemPython(), {"-c", kReadPajek, file});
    ASSERT_TRUE(py.waitForFinished(120000));
    ASSERT_EQ(py.exitCode(), 0) << py.readAllStandardError().toStdString();
    const QStringList out = QString::fromUtf8(py.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
    // The readers undo the escaping, so the label comes back with plain quotes.
    EXPECT_TRUE(out.contains(QStringLiteral("N Joy, \"big\""))) << out.join(u'\n').toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("E Fear Joy, \"big\" 0.667"))) << out.join(u'\n').toStdString();
    // The script ends normally when igraph is not installed, but then prints no such line, so this
    // check is what reports the absence. It expects 3 vertices, 2 edges and the sorted weights.
    EXPECT_TRUE(out.contains(QStringLiteral("I 3 2 [0.25, 0.667]"))) << "python3-igraph: " << out.join(u'\n').toStdString();
    // The same labels and grid go through the other two formats. UCINET refers to the items by
    // number in its edge lines, whereas NetDraw repeats the quoted labels.
    const QStringList dl = Cooccurrence::NetworkFileLines(Cooccurrence::Ucinet, labels, value, true, false, {});
    EXPECT_EQ(dl[2], QStringLiteral("\"Fear\", \"Joy, \\\"big\\\"\", \"Anger\""));
    EXPECT_EQ(dl[4], QStringLiteral("1 2 0.667"));
    const QStringList vna = Cooccurrence::NetworkFileLines(Cooccurrence::NetDraw, labels, value, true, false, {});
    EXPECT_EQ(vna[3], QStringLiteral("\"Joy, \\\"big\\\"\" \"Anger\" 0.25"));
}

}  // namespace

}  // namespace network_export_test
