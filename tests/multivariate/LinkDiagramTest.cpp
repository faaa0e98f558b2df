// The link-analysis diagram on small similarity matrices: which items become nodes, which pairs
// are linked and how, the thresholds, "Add more links", the joining of clusters, the track bar
// and "Update display", editing and its undo ring, the snapshot stream, the counts of the
// Selection dialog, and the three layouts on computed positions.

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <cmath>
#include <map>

#include "core/ScriptedUi.h"
#include "multivariate/linkdiagram/LinkCanvas.h"
#include "multivariate/linkdiagram/LinkDiagram.h"
#include "multivariate/linkdiagram/LinkLayouts.h"
#include "platform/runtime/IniFiles.h"

namespace link_diagram_test {

namespace {

using LinkDiagram::TLinkDiagram;
using LinkDiagram::TUndoRing;
using Matrix = std::shared_ptr<Ordixdyn::T2dMatrix>;

// A symmetric matrix over the labels with 1 on the diagonal and the given pairs; 0 elsewhere.
struct Harness {
    QStringList labels;
    Matrix m;
    explicit Harness(QStringList l) : labels(std::move(l)) {
        const int n = int(labels.size());
        // SetVal and GetVal count rows and columns from 1, while QStringList counts from 0, so
        // item k of the list has row k + 1 throughout these tests.
        m = std::make_shared<Ordixdyn::T2dMatrix>(n, n);
        for (int i = 1; i <= n; ++i) m->SetVal(i, i, 1);
    }
    // Both labels must be in the list: indexOf gives -1 for a missing one, and the + 1 turns that
    // into row 0, below the first row. Both triangles are written, so the matrix stays symmetric
    // whatever the order of a and b.
    Harness& set(const QString& a, const QString& b, double v) {
        const int i = int(labels.indexOf(a)) + 1, j = int(labels.indexOf(b)) + 1;
        EXPECT_GT(i, 0);
        EXPECT_GT(j, 0);
        m->SetVal(i, j, v);
        m->SetVal(j, i, v);
        return *this;
    }
};

QStringList blockLabels(const TLinkDiagram& d) {
    QStringList l;
    for (const LinkCanvas::Block& b : d.canvas.blocks()) l << b.text.text;
    return l;
}

// Each link as "source-target", in canvas order.
QStringList linkPairs(const TLinkDiagram& d) {
    QStringList l;
    for (const LinkCanvas::Line& x : d.canvas.lines())
        l << d.canvas.block(x.source).text.text + u'-' + d.canvas.block(x.target).text.text;
    return l;
}

// The result is an index into canvas.blocks(), counted from 0. A label without a node gives -1, so
// callers ask for labels known to be drawn.
int blockIndex(const TLinkDiagram& d, const QString& label) { return int(blockLabels(d).indexOf(label)); }

// A target with primary neighbours, one of which has secondary neighbours; the caller's order
// is not the label order.
Harness smallWorld() {
    // At a threshold of 0.07 with Trust as the target, Doubt falls short at 0.05 and Envy is
    // barred by its similarity of 1. That leaves anger and Calm as primary neighbours, with Fear
    // reached through anger and Grief through Calm. Many expected values below rest on these
    // numbers.
    Harness h({QStringLiteral("Trust"), QStringLiteral("anger"), QStringLiteral("Calm"), QStringLiteral("Doubt"),
               QStringLiteral("Envy"), QStringLiteral("Fear"), QStringLiteral("Grief")});
    h.set("Trust", "anger", 0.5).set("Trust", "Calm", 0.3).set("Trust", "Doubt", 0.05).set("Trust", "Envy", 1.0);
    h.set("anger", "Fear", 0.4).set("anger", "Calm", 0.6).set("Calm", "Grief", 0.2).set("Fear", "Grief", 0.01);
    return h;
}

}  // namespace

TEST(LinkDiagramSelection, NeighbourLevelsJoinAtTheThresholdAndNeverThroughASimilarityOfOne) {
    const Harness h = smallWorld();
    TLinkDiagram d;
    d.sel.BigMatrix = h.m;
    d.sel.ListOfLabels = h.labels;
    d.sel.TargetList.add(QStringLiteral("Trust"));
    d.sel.BlockSimThreshold = 0.07;

    // The third argument turns the ranking cap on. The fourth starts the selection afresh; passing
    // false there adds to the nodes already chosen, as the call for Fear does further down.
    d.sel.CreateLinks({QStringLiteral("Trust")}, 1, true, true);
    EXPECT_EQ(d.sel.WordListPos.labels(), QStringList({"anger", "Calm", "Trust"})) << "sorted without regard to case";
    EXPECT_EQ(d.sel.Level1List.labels(), QStringList({"anger", "Calm"}));
    EXPECT_TRUE(d.sel.Level2List.isEmpty());
    // The labels are sorted but the stored values still lead back to the big matrix: anger comes
    // first here, yet it is the second label of the caller, hence row 2.
    EXPECT_EQ(d.sel.WordListPos.value(0), 2) << "the row of an item is its place in the caller's list";
    // BMatrix holds distances, 1 minus the similarity, and its rows follow the sorted node list.
    // Row 1 is anger and row 2 is Calm, so a similarity of 0.6 is stored as 0.4.
    EXPECT_DOUBLE_EQ(d.sel.BMatrix->GetVal(1, 2), 1 - 0.6);

    d.sel.CreateLinks({QStringLiteral("Trust")}, 2, true, true);
    EXPECT_EQ(d.sel.WordListPos.labels(), QStringList({"anger", "Calm", "Fear", "Grief", "Trust"}));
    EXPECT_EQ(d.sel.Level2List.labels(), QStringList({"Fear", "Grief"}));
    EXPECT_EQ(d.sel.BlockLabels.labels(), d.sel.WordListPos.labels());

    d.sel.CreateLinks({QStringLiteral("Fear")}, 1, true, false);
    EXPECT_TRUE(d.sel.WordListPos.contains(QStringLiteral("Fear")));
    // At 0.07 Fear has anger as its one neighbour, since Fear-Grief is 0.01. Both ends are already
    // nodes, so the count stays at 5.
    EXPECT_EQ(d.sel.nodeCount(), 5) << "adding keeps the nodes and ignores those already present";
}

TEST(LinkDiagramSelection, RankingCapsCountTheTargetsAndCutOnlyTheLevelBeingAdded) {
    // One target with 25 neighbours: the cap of 20 counts the target itself.
    QStringList labels{QStringLiteral("T")};
    // Two digits with a leading zero make the alphabetical order of the labels the same as their
    // numeric order.
    for (int i = 0; i < 25; ++i) labels << QStringLiteral("n%1").arg(i, 2, 10, QChar('0'));
    Harness h(labels);
    // The similarities climb from 0.10 for n00 to 0.34 for n24, so a higher number is a stronger
    // neighbour. Index i + 1 skips T at the head of the list.
    for (int i = 0; i < 25; ++i) h.set("T", labels[i + 1], 0.1 + 0.01 * i);
    TLinkDiagram d;
    d.sel.BigMatrix = h.m;
    d.sel.ListOfLabels = labels;
    d.sel.TargetList.add(QStringLiteral("T"));
    d.sel.CreateLinks({QStringLiteral("T")}, 1, true, true);
    // With T taking one of the 20 places, 19 neighbours stay: n06 to n24. The first one cut is
    // therefore n05, at 0.15.
    EXPECT_EQ(d.sel.nodeCount(), 20);
    EXPECT_FALSE(d.sel.WordListPos.contains(QStringLiteral("n05"))) << "the weakest neighbours go";
    EXPECT_TRUE(d.sel.WordListPos.contains(QStringLiteral("n06")));
    d.sel.CreateLinks({QStringLiteral("T")}, 1, false, true);
    EXPECT_EQ(d.sel.nodeCount(), 26) << "without the cap";

    // A secondary selection: three primary neighbours with 20 secondary ones each; one cap of
    // 50 over all of them, secondary neighbours alone cut.
    QStringList l2{QStringLiteral("T"), QStringLiteral("p1"), QStringLiteral("p2"), QStringLiteral("p3")};
    for (int p = 1; p <= 3; ++p)
        for (int i = 0; i < 20; ++i) l2 << QStringLiteral("s%1_%2").arg(p).arg(i, 2, 10, QChar('0'));
    Harness h2(l2);
    for (int p = 1; p <= 3; ++p) {
        h2.set("T", QStringLiteral("p%1").arg(p), 0.05 + 0.1 * p);
        // The secondary similarities are equal at 0.08 and lie below those of the primaries, which
        // are 0.15, 0.25 and 0.35.
        for (int i = 0; i < 20; ++i) h2.set(QStringLiteral("p%1").arg(p), QStringLiteral("s%1_%2").arg(p).arg(i, 2, 10, QChar('0')), 0.08);
    }
    TLinkDiagram d2;
    d2.sel.BigMatrix = h2.m;
    d2.sel.ListOfLabels = l2;
    d2.sel.TargetList.add(QStringLiteral("T"));
    d2.sel.CreateLinks({QStringLiteral("T")}, 2, true, true);
    // One target and three primaries fill 4 of the 50 places, so 46 of the 60 secondary items fit
    // and 14 are dropped. The 4 nodes of the earlier levels are not up for cutting.
    EXPECT_EQ(d2.sel.nodeCount(), 50);
    EXPECT_EQ(d2.sel.Level1List.size(), 3);
    EXPECT_EQ(d2.sel.Level2List.size(), 46);
}

TEST(LinkDiagramGeneration, DirectLinksNeverJoinTwoPrimaryNeighboursNorATargetWithASecondary) {
    const Harness h = smallWorld();
    TLinkDiagram d;
    d.Seed = 7;
    d.sel.BigMatrix = h.m;
    d.sel.ListOfLabels = h.labels;
    d.sel.TargetList.add(QStringLiteral("Trust"));
    // The threshold for links is separate from sel.BlockSimThreshold, which decides what becomes a
    // node. A pair can therefore be on the canvas without a link between its nodes.
    d.LinkSimThreshold = 0.07;
    d.sel.CreateLinks({QStringLiteral("Trust")}, 2, false, true);

    d.GenerateDiagram(0);
    // The nodes stand in the order anger, Calm, Fear, Grief, Trust, and the pairs come out row by
    // row in that order. Fear-Grief is missing because 0.01 is below the link threshold.
    EXPECT_EQ(linkPairs(d), QStringList({"anger-Calm", "anger-Fear", "anger-Trust", "Calm-Grief", "Calm-Trust"}));
    d.GenerateDiagram(2);
    EXPECT_EQ(linkPairs(d), QStringList({"anger-Fear", "anger-Trust", "Calm-Grief", "Calm-Trust"}))
        << "anger and Calm are both primary neighbours";
    // The range of the track bar is the number of links just generated, now 4 and not 5, and the
    // position at the maximum means that none is hidden.
    EXPECT_EQ(d.trackBar.maximum, 4);
    EXPECT_EQ(d.trackBar.position, 4);
}

TEST(LinkDiagramGeneration, NodeLooksAndLinkWidthsFollowLevelsAndSimilarities) {
    const Harness h = smallWorld();
    TLinkDiagram d;
    d.Seed = 3;
    d.sel.BigMatrix = h.m;
    d.sel.ListOfLabels = h.labels;
    d.sel.TargetList.add(QStringLiteral("Trust"));
    d.sel.CreateLinks({QStringLiteral("Trust")}, 2, false, true);
    d.LinkSimThreshold = 0.07;
    d.GenerateDiagram(0);
    // These references point into the canvas, so the looks are read before any later call
    // regenerates the blocks.
    const LinkCanvas::Block& trust = d.canvas.block(blockIndex(d, "Trust"));
    EXPECT_EQ(trust.gradientEnd, qRgb(255, 0, 0));
    EXPECT_EQ(trust.gradientStart, qRgb(255, 255, 255));
    EXPECT_EQ(trust.border, qRgb(192, 192, 192));
    EXPECT_EQ(trust.shape, LinkCanvas::Shape::Ellipse);
    EXPECT_EQ(trust.text.font.name, QStringLiteral("Tahoma"));
    EXPECT_EQ(trust.width, 30);
    EXPECT_TRUE(trust.name.startsWith(u'L') && trust.name.size() == 11) << trust.name.toStdString();
    // The starting position is drawn at random from the seed, so the test pins its range and not a
    // value.
    EXPECT_GE(trust.left, 0);
    EXPECT_LE(trust.left, 499);
    EXPECT_EQ(d.canvas.block(blockIndex(d, "anger")).gradientEnd, qRgb(92, 152, 218));
    EXPECT_EQ(d.canvas.block(blockIndex(d, "Grief")).gradientEnd, qRgb(192, 220, 192));

    // Widths: round(4 × s × (1 − 0.07)), halves to even; a width of 0 is drawn silver, 1 wide.
    std::map<QString, std::pair<int, QRgb>> pens;
    // Keying the pens by the two labels keeps the checks below independent of the position of a
    // link in the canvas.
    for (const LinkCanvas::Line& l : d.canvas.lines())
        pens[d.canvas.block(l.source).text.text + u'-' + d.canvas.block(l.target).text.text] = {l.penWidth, l.pen};
    EXPECT_EQ(pens["anger-Calm"], std::make_pair(2, qRgb(128, 128, 128)));  // 2.232
    EXPECT_EQ(pens["Calm-Grief"], std::make_pair(1, qRgb(128, 128, 128)));  // 0.744
    d.LinkSimThreshold = 0.5;
    // The product is 4 × 0.25 × (1 − 0.5) = 0.5, exactly halfway, which shows the rounding rule.
    // The next line has the halfway case 1.5, which goes up.
    EXPECT_EQ(d.GetEdgeSize(0.25), 0) << "0.5 rounds to the even 0";
    EXPECT_EQ(d.GetEdgeSize(0.75), 2) << "1.5 rounds to the even 2";
    d.sizing.linkWidthFactor = 2.0;
    // The factor is applied before the rounding: 1.5 × 2 = 3. Rounding first would give 2 × 2 = 4.
    EXPECT_EQ(d.GetEdgeSize(0.75), 3);

    // A targets-only diagram shows its targets in the level-1 colour.
    d.sel.CreateLinks({QStringLiteral("Trust"), QStringLiteral("anger")}, 0, false, true);
    d.sel.TargetList.add(QStringLiteral("anger"));
    d.GenerateDiagram(0);
    // Block 0 is anger, which is a target, yet it gets the primary colour and not red, because the
    // selection was made with 0 levels and holds nothing but targets.
    EXPECT_EQ(d.canvas.block(0).gradientEnd, qRgb(92, 152, 218));

    // The link text: the similarity with three decimals; the list of values in value order.
    d.LinkSimThreshold = 0.07;
    d.sel.CreateLinks({QStringLiteral("Trust")}, 2, false, true);
    d.GenerateDiagram(0);
    // The size is asserted first because the loop below starts at 1 and would pass without
    // comparing anything on an empty list.
    ASSERT_EQ(d.LinkValueList.size(), 5u);
    for (std::size_t i = 1; i < d.LinkValueList.size(); ++i)
        EXPECT_LE(d.LinkValueList[i - 1].value, d.LinkValueList[i].value);
    EXPECT_EQ(d.canvas.line(0).text.text, QStringLiteral("0.600"));
    EXPECT_EQ(d.canvas.line(0).tag, 0);
}

TEST(LinkDiagramGeneration, SeededPlacementRepeats) {
    const Harness h = smallWorld();
    // A new diagram is built in each call, so nothing but the seed differs between two results.
    // Comparing the saved bytes covers the positions along with the other stored node and link
    // data.
    auto build = [&](quint32 seed) {
        TLinkDiagram d;
        d.Seed = seed;
        d.CreateDiagram(h.m, h.labels, 1, {QStringLiteral("Trust")});
        return d.canvas.save();
    };
    EXPECT_EQ(build(11), build(11));
    EXPECT_NE(build(11), build(12));
}

TEST(LinkDiagramThresholds, EstimatesAndANewTargetsOnlyDiagram) {
    Harness h({QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C"), QStringLiteral("D")});
    h.set("A", "B", 0.6).set("A", "C", 0.2).set("B", "C", 0.4).set("A", "D", 0.9);
    TLinkDiagram d;
    d.Seed = 1;
    d.sel.BigMatrix = h.m;
    d.sel.ListOfLabels = h.labels;
    for (const char* t : {"A", "B", "C"}) d.sel.TargetList.add(QString::fromLatin1(t));
    // Among the targets the best partner of A is B at 0.6, and the best of C is B at 0.4, so 0.4
    // is the highest threshold at which each target still has a link. The 0.9 of A-D does not
    // count, as D is not a target.
    EXPECT_DOUBLE_EQ(d.GetMinimumTargetSimilarity(), 0.4);
    EXPECT_DOUBLE_EQ(d.GetPctTargetSimilarity(20, 0), 0.4) << "entry round(0.8 × 3) = 2 of 0.2, 0.4, 0.6";
    // Zero percent is a case apart. The formula above would give entry round(1 × 3) = 3, which is
    // 0.6, but the result is 1, a threshold above the similarity of these pairs.
    EXPECT_DOUBLE_EQ(d.GetPctTargetSimilarity(0, 0), 1);
    EXPECT_DOUBLE_EQ(d.GetDefaultTargetSimilarity(20), 0.4);

    TLinkDiagram n;
    n.Seed = 1;
    n.CreateDiagram(h.m, h.labels, 0, {QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")});
    EXPECT_EQ(blockLabels(n), QStringList({"A", "B", "C"})) << "targets only";
    // The order shows two stages. A-B and B-C come from the first drawing at 0.4, and A-C at 0.2
    // is appended afterwards; a single drawing at 0.2 would have put A-C second.
    EXPECT_EQ(linkPairs(n), QStringList({"A-B", "B-C", "A-C"})) << "A-C by the final \"Add more links\"";
    EXPECT_DOUBLE_EQ(n.LinkSimThreshold, 0.2);
    // Adding links lowers the link threshold to 0.2 and leaves the node threshold where the
    // estimate put it.
    EXPECT_DOUBLE_EQ(n.sel.BlockSimThreshold, 0.4);

    // One target: the caller's 0 levels become 1.
    TLinkDiagram one;
    one.Seed = 1;
    one.CreateDiagram(h.m, h.labels, 0, {QStringLiteral("C")});
    EXPECT_EQ(one.DiagramLevels, 1);
}

TEST(LinkDiagramThresholds, AddMoreLinksAndJoiningClustersEndEvenWhenNothingIsLeftToLink) {
    // Two pairs, unlike each other: all similarities between them negative.
    Harness h({QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C"), QStringLiteral("D")});
    h.set("A", "B", 0.5).set("C", "D", 0.5);
    for (const char* a : {"A", "B"})
        for (const char* c : {"C", "D"}) h.set(a, c, -0.3);
    TLinkDiagram d;
    d.Seed = 1;
    // CreateDiagram tries by itself to add links and join clusters. Here each remaining pair is at
    // -0.3, so the steps must stop without having reached a single cluster.
    d.CreateDiagram(h.m, h.labels, 0, {QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C"), QStringLiteral("D")});
    EXPECT_EQ(linkPairs(d), QStringList({"A-B", "C-D"}));
    EXPECT_EQ(d.ComponentSizes.size(), 2u);
    // The threshold goes down to 0 and no further, which is why the pairs at -0.3 stay unlinked
    // and two components remain.
    EXPECT_DOUBLE_EQ(d.LinkSimThreshold, 0);

    // Zero similarities are linked by "Add more links" when nothing positive is left.
    Harness z({QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")});
    z.set("A", "B", 0.5);
    TLinkDiagram e;
    e.Seed = 1;
    e.sel.BigMatrix = z.m;
    e.sel.ListOfLabels = z.labels;
    e.sel.CreateLinks({"A", "B", "C"}, 0, false, true);
    e.LinkSimThreshold = 0.5;
    e.GenerateDiagram(0);
    ASSERT_EQ(e.canvas.lineCount(), 1);
    // The one positive value, 0.5, is already drawn, so the next step down is 0. That takes in A-C
    // and B-C together, as they tie.
    e.BtnAddLinkClick();
    EXPECT_EQ(linkPairs(e), QStringList({"A-B", "A-C", "B-C"}));
    EXPECT_DOUBLE_EQ(e.LinkSimThreshold, 0);
    // Three links are now drawn but the maximum is still the 1 set by GenerateDiagram, so it must
    // not be taken for the current number of links.
    EXPECT_EQ(e.trackBar.maximum, 1) << "the track bar keeps its range";
}

TEST(LinkDiagramThresholds, ComponentNumberingCountsUnlinkedNodesOnlyOnTheirFirstNumbering) {
    Harness h({QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C"), QStringLiteral("D"), QStringLiteral("E")});
    h.set("A", "B", 0.5).set("D", "E", 0.5);
    TLinkDiagram d;
    d.Seed = 1;
    d.sel.BigMatrix = h.m;
    d.sel.ListOfLabels = h.labels;
    d.sel.CreateLinks({"A", "B", "C", "D", "E"}, 0, false, true);
    d.LinkSimThreshold = 0.5;
    d.GenerateDiagram(0);
    d.AddBlockTag2();
    // Linked clusters are numbered from 1 first, A-B as 1 and D-E as 2, and unlinked nodes follow.
    // C gets 3 although it stands between the two pairs on the canvas.
    EXPECT_EQ(d.ComponentSizes, std::vector<int>({2, 2, 1}));
    EXPECT_EQ(d.canvas.block(2).tag, 3);
    EXPECT_EQ(d.canvas.block(3).tag, 2);
    // After a second pass the size list is shorter than the highest tag in use. Code that looks up
    // a size by tag has to allow for a tag of 3 with two entries.
    d.AddBlockTag2();
    EXPECT_EQ(d.ComponentSizes, std::vector<int>({2, 2})) << "C keeps its number and is not counted";
    EXPECT_EQ(d.canvas.block(2).tag, 3);
}

TEST(LinkDiagramTrackBar, HidingTheWeakestLinksAndUpdateDisplay) {
    Harness h({QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C"), QStringLiteral("D")});
    h.set("A", "B", 0.9).set("B", "C", 0.3).set("C", "D", 0.2).set("A", "C", 0.6);
    TLinkDiagram d;
    d.Seed = 1;
    d.sel.BigMatrix = h.m;
    d.sel.ListOfLabels = h.labels;
    d.sel.CreateLinks({"A", "B", "C", "D"}, 0, false, true);
    d.sel.TargetList = LinkDiagram::TLabelList(true);
    for (const char* t : {"A", "B", "C", "D"}) d.sel.TargetList.add(QString::fromLatin1(t));
    d.LinkSimThreshold = 0.1;
    d.GenerateDiagram(0);
    ASSERT_EQ(d.canvas.lineCount(), 4);
    EXPECT_TRUE(d.RefreshButtons().addLink);
    // Position 2 keeps the two strongest links, 0.9 and 0.6, in view. The others are marked
    // invisible but stay on the canvas, so they still count in lineCount() until the display is
    // updated.
    d.AdvTrackBar1Change(2);
    QStringList hidden;
    for (const LinkCanvas::Line& l : d.canvas.lines())
        if (!l.visible) hidden << l.text.text;
    EXPECT_EQ(hidden, QStringList({"0.300", "0.200"}));
    // The threshold becomes the value of the strongest hidden link, 0.3, and not that of the
    // weakest one shown, 0.6.
    EXPECT_DOUBLE_EQ(d.LinkSimThreshold, 0.3);
    // Hidden links swap the buttons: "Update display" becomes available, and adding links is
    // blocked until the hidden ones are dealt with.
    EXPECT_TRUE(d.RefreshButtons().select);
    EXPECT_FALSE(d.RefreshButtons().addLink);

    // The hidden links are now removed for good. C-D was the one link of D, so D goes too, and the
    // node lists, the distance matrix, the targets and the track bar must shrink in the same step
    // to stay aligned with the blocks.
    d.SelectBtnClick();
    EXPECT_EQ(linkPairs(d), QStringList({"A-B", "A-C"}));
    EXPECT_EQ(blockLabels(d), QStringList({"A", "B", "C"})) << "D is left without links";
    EXPECT_EQ(d.sel.BMatrix->NumRows(), 3);
    EXPECT_FALSE(d.sel.TargetList.contains(QStringLiteral("D")));
    EXPECT_EQ(d.trackBar.maximum, 2);
    EXPECT_EQ(d.LinkValueList.size(), 2u);
}

TEST(LinkDiagramEditing, DeleteRetrieveNeighboursAndRetarget) {
    const Harness h = smallWorld();
    TLinkDiagram d;
    d.Seed = 5;
    TUndoRing ring;
    d.CreateDiagram(h.m, h.labels, 1, {QStringLiteral("Trust")});
    ASSERT_EQ(blockLabels(d), QStringList({"anger", "Calm", "Trust"}));
    // The count is taken before the edits, so the check after the first deletion compares with the
    // diagram as it was created.
    const int links = d.canvas.lineCount();

    // "Retrieve..." on one link: both ends and the pair.
    d.canvas.line(0).selected = true;
    const LinkDiagram::RetrievalLists r = d.Retrieve();
    EXPECT_EQ(r.nodes, QStringList({"anger", "Calm"}));
    EXPECT_EQ(r.links, QStringList({"anger\tCalm"}));
    // The text has the nodes first, one to a line, and then the pairs with a tab between the two
    // labels. The last line ends with a newline as well.
    EXPECT_EQ(r.linkText(), QStringLiteral("anger\nCalm\nanger\tCalm\n"));

    // Deleting only links keeps every node.
    d.Delete(ring);
    EXPECT_EQ(d.canvas.lineCount(), links - 1);
    EXPECT_EQ(d.canvas.blockCount(), 3);
    EXPECT_EQ(ring.slotCount(), 1);

    // "Get Neighbors" selects the node's links and the nodes at their other ends.
    d.canvas.unselectAll();
    d.canvas.block(2).selected = true;
    // Block 2 is Trust. Its link to Calm and its link to anger are the two left after anger-Calm
    // was deleted, so both are selected and so are their far ends.
    d.GetNeighbors(ring);
    int selectedLinks = 0;
    for (const LinkCanvas::Line& l : d.canvas.lines()) selectedLinks += l.selected;
    EXPECT_EQ(selectedLinks, 2);
    EXPECT_TRUE(d.canvas.block(0).selected && d.canvas.block(1).selected);

    // Deleting a node removes its links and its label from every list.
    d.canvas.unselectAll();
    d.canvas.block(0).selected = true;
    d.Delete(ring);
    EXPECT_EQ(blockLabels(d), QStringList({"Calm", "Trust"}));
    EXPECT_EQ(linkPairs(d), QStringList({"Calm-Trust"}));
    // The list of primary neighbours has to lose the label too, or a later selection or colouring
    // would refer to a node that is no longer drawn.
    EXPECT_FALSE(d.sel.Level1List.contains(QStringLiteral("anger")));
    EXPECT_EQ(d.sel.BMatrix->NumRows(), 2);

    // Double click with Shift: two levels around the node, at the threshold 15 % of its values lie above.
    d.canvas.unselectAll();
    d.canvas.block(0).selected = true;  // Calm
    d.RetargetOnNode(ring, true);
    EXPECT_EQ(d.sel.TargetList.labels(), QStringList({"Calm"}));
    // Shift asks for two levels in this call alone; DiagramLevels keeps the 1 given to
    // CreateDiagram.
    EXPECT_EQ(d.DiagramLevels, 1) << "the level of a re-target does not change the caller's";
    EXPECT_DOUBLE_EQ(d.LinkSimThreshold, d.sel.BlockSimThreshold);
    // The node deleted above is back. Deleting trims the lists and the distance matrix of the
    // diagram, while a re-target selects from the whole similarity matrix again.
    EXPECT_TRUE(d.sel.WordListPos.contains(QStringLiteral("anger")));
    // Two deletions, one "Get Neighbors" and one re-target make 4 snapshots. A command that
    // changes no more than the selection takes a slot as well.
    EXPECT_EQ(ring.slotCount(), 4);
}

TEST(LinkDiagramUndo, RingOfTenSnapshots) {
    TUndoRing ring;
    for (int i = 0; i < 11; ++i) ring.saveToBuffer(QByteArray::number(i));
    EXPECT_EQ(ring.slotCount(), 10);
    EXPECT_EQ(ring.slot(0), QByteArray("10")) << "the eleventh overwrites slot 0";
    EXPECT_EQ(ring.writePos(), 1);
    // Stepping back passes every snapshot kept and stops at the oldest.
    QList<QByteArray> seen;
    QByteArray current("now");
    while (ring.canUndo()) {
        // The caller hands over the state on screen and gets the earlier one back, so the result
        // must be carried into the next call as the new current state.
        current = ring.undo(current);
        seen << current;
    }
    // Nine states come back, 10 down to 2. The state handed to the first undo has to be kept as
    // well, for redo.
    EXPECT_EQ(seen, QList<QByteArray>({"10", "9", "8", "7", "6", "5", "4", "3", "2"}));
    EXPECT_TRUE(ring.canRedo());

    // Undo, then an edit: the undone state stays reachable.
    TUndoRing r;
    // A snapshot is saved before an edit, so after three saves the state on screen is c3, which
    // the ring does not hold until undo is given it.
    r.saveToBuffer("c0");
    r.saveToBuffer("c1");
    r.saveToBuffer("c2");
    EXPECT_TRUE(r.canUndo());
    EXPECT_FALSE(r.canRedo());
    QByteArray cur = r.undo("c3");
    EXPECT_EQ(cur, QByteArray("c2"));
    EXPECT_TRUE(r.canRedo());
    EXPECT_EQ(r.redo(cur), QByteArray("c3"));
    cur = r.undo("c3");
    // Saving after an undo does not cut off what was undone. Going back from c2' the states are
    // c2, then c3, and c3 would be lost if the save discarded the redo side.
    r.saveToBuffer(cur);  // an edit of c2 into c2'
    cur = r.undo("c2'");
    EXPECT_EQ(cur, QByteArray("c2"));
    cur = r.undo(cur);
    EXPECT_EQ(cur, QByteArray("c3"));
}

TEST(LinkDiagramUndo, ASnapshotBringsTheListsBackInStepWithTheDrawing) {
    const Harness h = smallWorld();
    TLinkDiagram d;
    d.Seed = 5;
    TUndoRing ring;
    d.CreateDiagram(h.m, h.labels, 2, {QStringLiteral("Trust")});
    const QByteArray before = d.canvas.save();
    d.canvas.block(0).selected = true;
    d.Delete(ring);
    const int nodes = d.canvas.blockCount();
    // The argument is evaluated first: the canvas after the deletion goes into the ring for redo,
    // and the bytes saved before the deletion come out to be loaded.
    d.LoadSnapshot(ring.undo(d.canvas.save()));
    EXPECT_EQ(d.canvas.save(), before);
    EXPECT_EQ(d.canvas.blockCount(), nodes + 1);
    // The deletion had removed a row from the distance matrix. Restoring the blocks alone would
    // leave it one row short, and the rows after the gap would belong to the wrong nodes.
    EXPECT_EQ(d.sel.BMatrix->NumRows(), d.canvas.blockCount());
    // "Add more links" pairs each node with its own row again.
    d.BtnAddLinkClick();
    for (const LinkCanvas::Line& l : d.canvas.lines()) {
        // The expected value is looked up by label in the untouched matrix, so it does not depend
        // on the rows under test. A shifted row would show as a wrong text on some link.
        const double s = h.m->GetVal(int(h.labels.indexOf(d.canvas.block(l.source).text.text)) + 1,
                                     int(h.labels.indexOf(d.canvas.block(l.target).text.text)) + 1);
        EXPECT_EQ(l.text.text, QString::number(s, 'f', 3));
    }
}

TEST(LinkDiagramSnapshot, RoundTripAndDamagedStreams) {
    const Harness h = smallWorld();
    TLinkDiagram d;
    d.Seed = 9;
    d.CreateDiagram(h.m, h.labels, 2, {QStringLiteral("Trust")});
    // One shape and one visibility flag are changed from what the generator gives, so that the
    // round trip is not satisfied by values the loader could have filled in by itself.
    d.canvas.block(1).shape = LinkCanvas::Shape::Diamond;
    d.canvas.line(0).visible = false;
    const QByteArray s = d.canvas.save();
    LinkCanvas::TCanvas back;
    back.load(s);
    EXPECT_EQ(back.blocks(), d.canvas.blocks());
    EXPECT_EQ(back.lines(), d.canvas.lines());

    LinkCanvas::TCanvas wrong = back;
    wrong.line(0).target = 99;  // refused by addLine, but a stream may say it
    // Each case breaks one thing in a good stream. The byte arrays carry an explicit length
    // because one of them contains a zero byte, at which a plain C string would end. The count
    // case overwrites four bytes in place and leaves the total size as it was.
    const struct {
        const char* what;
        QByteArray bytes;
    } cases[] = {
        {"empty", QByteArray()},
        {"not a snapshot", QByteArray("PNG\x0d\x0a", 5) + s.mid(5)},
        {"cut short", s.left(s.size() - 7)},
        {"trailing data", s + "x"},
        {"counts beyond the size", s.left(6) + QByteArray("\xff\xff\xff\x00", 4) + s.mid(10)},
        {"link outside the nodes", wrong.save()},
    };
    for (const auto& c : cases) {
        // Each case starts from its own copy of a filled canvas. After the exception the blocks
        // must equal the old ones, so load() may not replace them before the whole stream has been
        // accepted.
        LinkCanvas::TCanvas target = back;
        EXPECT_THROW(target.load(c.bytes), LinkCanvas::EDamagedSnapshot) << c.what;
        EXPECT_EQ(target.blocks(), back.blocks()) << c.what << ": nothing is lost";
    }
}

TEST(LinkDiagramSelectionDialog, CountsOnACopyAndBoundedSearches) {
    const Harness h = smallWorld();
    TLinkDiagram d;
    d.Seed = 2;
    d.CreateDiagram(h.m, h.labels, 1, {QStringLiteral("Trust")});
    const QByteArray drawn = d.canvas.save();
    const QStringList wordList = d.sel.WordListPos.labels();
    // The target is counted: Trust, anger, Calm, Fear and Grief make 5. At one level and 0.4 on
    // the next line, just Trust and anger remain, since Calm is at 0.3.
    EXPECT_EQ(d.SelectBlocks({QStringLiteral("Trust")}, 2, 0.07), 5);
    EXPECT_EQ(d.SelectBlocks({QStringLiteral("Trust")}, 1, 0.4), 2);
    // The first number is the node threshold and the second the link threshold. Of the links among
    // the five nodes, Calm-Grief at 0.2 drops out, while Calm-Trust at exactly 0.3 is counted, so
    // the limit is inclusive.
    EXPECT_EQ(d.SelectLinks({QStringLiteral("Trust")}, 2, false, 0.07, 0.3), 4);
    EXPECT_EQ(d.SelectLinks({QStringLiteral("Trust")}, 2, true, 0.07, 0.3), 3)
        << "anger-Trust, Calm-Trust, anger-Fear; the pair anger-Calm is two primaries (once from each side)";
    EXPECT_EQ(d.SelectLinks({QStringLiteral("Trust")}, 0, true, 0.07, 0.3), 0);
    EXPECT_EQ(d.canvas.save(), drawn) << "the diagram stays as it is until Apply";
    EXPECT_EQ(d.sel.WordListPos.labels(), wordList);

    // Raising the number of nodes by one lowers the similarity until one more item joins.
    const double s = d.getSimBlockValues({QStringLiteral("Trust")}, 3, 1, true, 0.4);
    EXPECT_NEAR(s, 0.3, 1e-9);
    // A count no similarity reaches ends at the end of the range instead of searching forever.
    const double low = d.getSimBlockValues({QStringLiteral("Trust")}, 1000, 1, true, 0.4);
    EXPECT_LT(low, 0);
    // The opposite end of the range: no threshold gives fewer than 0 links, so the search climbs
    // until it has passed 1 and stops there.
    const double high = d.getSimLinkValues({QStringLiteral("Trust")}, -1, 1, false, false, 0.07, 0.1);
    EXPECT_GT(high, 1);
}

TEST(LinkDiagramSettings, LooksAndSizesReadBackAndDefaultWhenMissing) {
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("settings.ini"));
    LinkDiagram::Looks looks = LinkDiagram::Looks::Defaults();
    {
        // The braces end the life of this object before the file is opened again, so the second
        // part reads from disk and not from memory.
        kv::rt::TMemIniFile ini(file);
        LinkDiagram::Looks read = LinkDiagram::Looks::Defaults();
        read.read(ini);
        EXPECT_EQ(read.target.color, qRgb(255, 0, 0));
        EXPECT_EQ(read.level1.color, qRgb(92, 152, 218));
        EXPECT_EQ(read.level2.color, qRgb(192, 220, 192));
        EXPECT_EQ(read.level2.shape, 1);
        EXPECT_EQ(read.target.font.name, QStringLiteral("Tahoma"));
        looks.level1.shape = 2;
        looks.level1.color = qRgb(1, 2, 3);
        // A letter outside ASCII checks that the text encoding used for writing and reading
        // agrees.
        looks.level1.font.name = QStringLiteral("Zapf Äquator");
        looks.write(ini);
        EXPECT_EQ(ini.ReadInteger(QStringLiteral("Level1Blocks"), QStringLiteral("Color"), 0), 0x030201)
            << "a Windows colour value: red in the lowest byte";
        // The values live in memory until this call; without it the second object would find no
        // file and return the defaults.
        ini.UpdateFile();
    }
    kv::rt::TMemIniFile ini(file);
    LinkDiagram::Looks back = LinkDiagram::Looks::Defaults();
    back.read(ini);
    EXPECT_EQ(back.level1.shape, 2);
    EXPECT_EQ(back.level1.color, qRgb(1, 2, 3));
    EXPECT_EQ(back.level1.font.name, QStringLiteral("Zapf Äquator"));

    // Only the looks were written, so the sizes have no entries in the file and must come from
    // their defaults.
    LinkDiagram::Sizing sizing;
    sizing.read(ini);
    EXPECT_EQ(sizing.nodeSize, 30);
    EXPECT_EQ(sizing.nodeTextSize, 8);
    EXPECT_EQ(sizing.linkTextSize, 5);
    // A number that stands for no shape, such as 7 from a damaged settings file, falls back to the
    // ellipse instead of failing.
    EXPECT_EQ(LinkDiagram::ShapeOfChoice(7), LinkCanvas::Shape::Ellipse);
    EXPECT_EQ(LinkDiagram::ChoiceOfShape(LinkCanvas::Shape::None), 0);
    EXPECT_EQ(LinkDiagram::ChoiceOfShape(LinkCanvas::Shape::RoundRect), 2);
}

// ---- layouts ----

namespace {

// The same n and seed give the same matrix and the same starting positions. The tests that compare
// two layouts rely on this when they build the diagram twice.
TLinkDiagram ringOf(int n, quint32 seed) {
    QStringList labels;
    for (int i = 0; i < n; ++i) labels << QStringLiteral("n%1").arg(i, 2, 10, QChar('0'));
    Harness h(labels);
    std::mt19937 g(seed);
    std::uniform_real_distribution<double> u(0, 1);
    // About three pairs in ten get a value, rounded to the three decimals that a link text shows.
    // The rest are 0 and stay below the threshold of 0.001 set further down, so they are not
    // linked.
    for (int i = 0; i < n; ++i)
        for (int j = i + 1; j < n; ++j) h.set(labels[i], labels[j], u(g) < 0.3 ? std::round(u(g) * 1000) / 1000 : 0);
    TLinkDiagram d;
    d.Seed = seed;
    d.sel.BigMatrix = h.m;
    d.sel.ListOfLabels = labels;
    // The items are selected as targets with 0 levels and without the cap, which would otherwise
    // cut the larger rings, such as the one with 81 nodes.
    d.sel.CreateLinks(labels, 0, false, true);
    d.LinkSimThreshold = 0.001;
    d.GenerateDiagram(0);
    return d;
}

QPointF centreOf(const LinkCanvas::Block& b) { return {b.centreX(), b.centreY()}; }

}  // namespace

TEST(LinkDiagramLayouts, CircleRadiusByNodeCount) {
    // The pairs 15 and 16, and 30 and 31, sit on either side of a change of radius, so moving a
    // limit by one would fail here.
    for (const auto& [n, radius] : std::vector<std::pair<int, double>>{{15, 225}, {16, 300}, {30, 300}, {31, 525}, {81, 900}}) {
        TLinkDiagram d = ringOf(n, 1);
        LinkLayouts::CirclePlacement(d, 800, 600);
        double mx = 0, my = 0;
        for (const LinkCanvas::Block& b : d.canvas.blocks()) {
            mx += b.left / n;
            my += b.top / n;
        }
        // On an evenly filled circle the mean position is the centre. Using the left and top edges
        // instead of the node centres does no harm, as nodes of equal size shift the mean and the
        // node by the same amount.
        EXPECT_NEAR(std::hypot(d.canvas.block(0).left - mx, d.canvas.block(0).top - my), radius, 1e-6) << n;
    }
}

TEST(LinkDiagramLayouts, CircularExchangesDecideAsTheWholeSumWouldAndKeepTies) {
    // The search recomputing the whole cost after every exchange, as a model.
    auto model = [](TLinkDiagram& d, int passes) {
        LinkLayouts::CirclePlacement(d, 800, 600);
        const int n = d.canvas.blockCount();
        std::vector<QPointF> c;
        std::vector<QRectF> r;
        for (const LinkCanvas::Block& b : d.canvas.blocks()) {
            c.push_back(centreOf(b));
            r.push_back(b.bounds());
        }
        std::vector<std::array<double, 3>> links;
        for (const LinkCanvas::Line& l : d.canvas.lines())
            links.push_back({double(l.target), double(l.source), TLinkDiagram::shownValue(l)});
        double best = LinkLayouts::CircularCost(c, links);
        for (int p = 0; p < passes; ++p)
            for (int k = n / 2; k >= 1; --k)
                for (int i = 0; i < n; ++i) {
                    // The partner is k places back, wrapping round at the start: with n = 12 and k
                    // = 6, i = 2 gives 2 − 6 + 12 = 8. At this distance i = 8 leads back to 2, so
                    // the pair is tried twice in a pass.
                    const int j = i < k ? i - k + n : i - k;
                    // The links name nodes by index, so exchanging two centres is the same as
                    // letting the two nodes change places. The rectangles move along, since they
                    // are what the model returns.
                    std::swap(c[std::size_t(i)], c[std::size_t(j)]);
                    std::swap(r[std::size_t(i)], r[std::size_t(j)]);
                    const double cost = LinkLayouts::CircularCost(c, links);
                    // An exchange is taken back just when it makes the cost greater. An equal cost
                    // is kept, and this decides the later exchanges, so a change to >= would give
                    // a different arrangement.
                    if (cost > best) {
                        std::swap(c[std::size_t(i)], c[std::size_t(j)]);
                        std::swap(r[std::size_t(i)], r[std::size_t(j)]);
                    } else {
                        best = cost;
                    }
                }
        return r;
    };
    for (quint32 seed : {1u, 2u, 3u}) {
        TLinkDiagram a = ringOf(12, seed), b = ringOf(12, seed);
        const std::vector<QRectF> expected = model(a, 3);
        // The flag marks a call by the user, which is matched by 3 passes of the model and records
        // layout 3. The internal call below is matched by 2 passes.
        LinkLayouts::CircularLayout(b, true, 800, 600);
        EXPECT_EQ(b.LastLayout, 3);
        for (int i = 0; i < 12; ++i) {
            // The user call ends with a fit, which moves every node by the same amount.
            EXPECT_NEAR(b.canvas.block(i).top, expected[std::size_t(i)].top(), 1e-6) << seed << " node " << i;
        }
    }
    // Without links every exchange is a tie and is kept: node i ends where the model puts it.
    TLinkDiagram none = ringOf(6, 4);
    while (none.canvas.lineCount() > 0) none.canvas.deleteLine(0);
    // The copy is made after the links are gone and before either layout runs, so the model and
    // the real search start from the same diagram.
    TLinkDiagram model6 = none;
    const std::vector<QRectF> expected = model(model6, 2);
    LinkLayouts::CircularLayout(none, false, 800, 600);
    for (int i = 0; i < 6; ++i) EXPECT_NEAR(none.canvas.block(i).top, expected[std::size_t(i)].top(), 1e-6);
    EXPECT_EQ(none.LastLayout, 1) << "an internal call leaves the last layout";
}

TEST(LinkDiagramLayouts, ScalingNeedsFiveItems) {
    // This has to exist before the layout is called, because it collects the message for the check
    // below in place of a dialog waiting for a user.
    ScriptedUi ui;
    TLinkDiagram four = ringOf(4, 1);
    const QByteArray before = four.canvas.save();
    EXPECT_FALSE(LinkLayouts::MdsLayout(four, 800, 600));
    EXPECT_EQ(four.canvas.save(), before);
    EXPECT_FALSE(four.RefreshButtons().mds);
    // The text is looked for in both message lists, so the check does not depend on which kind of
    // message box shows it.
    bool shown = false;
    for (const auto& m : ui.messages) shown = shown || m.message == QStringLiteral("Cannot generate MDS with less than 5 items");
    for (const auto& m : ui.plain) shown = shown || m == QStringLiteral("Cannot generate MDS with less than 5 items");
    EXPECT_TRUE(shown);

    TLinkDiagram five = ringOf(5, 1);
    // A value other than 1 is set first, so the 1 found afterwards must have been written by the
    // scaling layout.
    five.LastLayout = 2;
    EXPECT_TRUE(five.RefreshButtons().mds);
    ASSERT_TRUE(LinkLayouts::MdsLayout(five, 800, 600));
    EXPECT_EQ(five.LastLayout, 1);
    // Nodes far apart in the matrix stand farther apart than close ones.
    double minTop = 1e9;
    for (const LinkCanvas::Block& b : five.canvas.blocks()) minTop = std::min(minTop, b.top);
    EXPECT_NEAR(minTop, 0, 1e-9) << "the smallest second coordinate is moved to 0";
}

TEST(LinkDiagramLayouts, FitWithoutNodesChangesNothing) {
    LinkCanvas::TCanvas c;
    c.setZoom(130);
    // Without nodes there is no extent to fit, so the zoom must keep its 130 rather than be
    // computed from an empty area.
    c.fitToCenter(800, 600);
    EXPECT_EQ(c.zoom(), 130);
}

TEST(LinkDiagramForce, JoiningLinkHoldsClustersTogetherOnlyWhileTheLayoutRuns) {
    Harness h({QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C"), QStringLiteral("D")});
    h.set("A", "B", 0.8).set("C", "D", 0.7).set("B", "C", 0.05).set("A", "D", 0.01);
    TLinkDiagram d;
    d.Seed = 4;
    d.sel.BigMatrix = h.m;
    d.sel.ListOfLabels = h.labels;
    d.sel.CreateLinks({"A", "B", "C", "D"}, 0, false, true);
    d.LinkSimThreshold = 0.5;
    d.GenerateDiagram(0);
    ASSERT_EQ(d.canvas.lineCount(), 2);
    LinkLayouts::ForceParameters p;
    LinkLayouts::ForceHooks hooks;
    QStringList joining;
    // The hook meant for provoking failures serves as a probe here. It sees the canvas in the
    // middle of a run, notes the joining link the first time one is found, and returns false so
    // that the run goes on.
    hooks.failAt = [&](int, const LinkLayouts::TForceLayout&) {
        if (joining.isEmpty())
            for (const LinkCanvas::Line& l : d.canvas.lines())
                if (l.pen == TLinkDiagram::kJoiningColour)
                    joining << d.canvas.block(l.source).text.text + u'-' + d.canvas.block(l.target).text.text + u' ' + l.text.text;
        return false;
    };
    d.LastLayout = 2;
    LinkLayouts::ApplyForce(d, p, hooks);
    // Between the clusters A-B and C-D the similarities are B-C 0.05, A-D 0.01 and 0 for the rest,
    // so B-C is chosen although it lies far below the link threshold of 0.5.
    EXPECT_EQ(joining, QStringList({"B-C 0.050"})) << "the closest pair of the two clusters";
    EXPECT_EQ(d.canvas.lineCount(), 2);
    // The component numbers used to find the clusters are cleared after the run, so later code
    // must not expect them in the tags.
    for (const LinkCanvas::Block& b : d.canvas.blocks()) EXPECT_EQ(b.tag, 0);
    double maxL = -1e9, maxT = -1e9;
    for (const LinkCanvas::Block& b : d.canvas.blocks()) {
        maxL = std::max(maxL, b.left);
        maxT = std::max(maxT, b.top);
    }
    EXPECT_LE(maxT, maxL) << "the drawing is turned to be wider than tall";
    EXPECT_EQ(d.LastLayout, 2);
    // Linked nodes end closer than unlinked ones.
    const auto dist = [&](int a, int b) {
        return std::hypot(d.canvas.block(a).left - d.canvas.block(b).left, d.canvas.block(a).top - d.canvas.block(b).top);
    };
    EXPECT_LT(dist(0, 1), dist(0, 3));
}

TEST(LinkDiagramForce, DampingDecaysAtAcceptedStepsStopEndsTheRunAndFailuresRetry) {
    TLinkDiagram d = ringOf(20, 6);
    d.LastLayout = 2;
    // One accepted step a second.
    double clock = 0;
    LinkLayouts::ForceHooks hooks;
    // A clock that moves on by 1 at each reading makes the decay depend on the number of steps and
    // not on the speed of the machine.
    hooks.now = [&] { return clock += 1; };
    std::vector<double> dampings;
    hooks.failAt = [&](int, const LinkLayouts::TForceLayout& l) {
        dampings.push_back(l.Damping());
        return false;
    };
    bool stop = false;
    // The run gets a pointer to the flag, so the variable must outlive the call. It is set from
    // processEvents, as a click on Stop would set it.
    hooks.stop = &stop;
    int pumps = 0;
    hooks.processEvents = [&] {
        if (++pumps == 12) stop = true;
    };
    LinkLayouts::ForceParameters p;
    // The result is the number of runs started: 1 here, and 2 below where the first run fails and
    // is repeated.
    EXPECT_EQ(LinkLayouts::ApplyForce(d, p, hooks), 1);
    ASSERT_GE(dampings.size(), 6u);
    EXPECT_NEAR(dampings[0], 0.7, 1e-9);
    EXPECT_NEAR(dampings[1], 0.6, 1e-9);
    EXPECT_NEAR(dampings[4], 0.3, 1e-9);
    EXPECT_NEAR(dampings[5], 0.2, 1e-9);
    // The damping falls by 0.1 a step down to 0.2, and then by the smaller 0.05 to 0.15.
    EXPECT_NEAR(dampings[6], 0.15, 1e-9);
    EXPECT_LE(dampings.back(), 0.1 + 1e-9);
    EXPECT_LE(dampings.size(), 13u) << "Stop ends the run at the next iteration";

    // A failure at damping 0.7 is retried from 0.6; the boxes are reset after the run.
    TLinkDiagram e = ringOf(10, 7);
    std::vector<std::pair<int, double>> starts;
    LinkLayouts::ForceHooks failing;
    // The failure is limited to the first iteration of run 1, so the second run can finish. Noting
    // the damping at iteration 1 gives one entry for each run.
    failing.failAt = [&](int run, const LinkLayouts::TForceLayout& l) {
        if (l.iterations() == 1) starts.push_back({run, l.Damping()});
        return run == 1 && l.iterations() == 1;
    };
    LinkLayouts::ForceParameters q;
    EXPECT_EQ(LinkLayouts::ApplyForce(e, q, failing), 2);
    ASSERT_EQ(starts.size(), 2u);
    EXPECT_NEAR(starts[1].second, 0.6, 1e-9);
    // The parameters are passed by reference and lowered for the retry, so they must be back at
    // their defaults when the call returns, or the next layout would start from 0.6.
    EXPECT_EQ(q.Damping, 0.7);
    EXPECT_EQ(q.AttractionConstant, 0.2);
    for (const LinkCanvas::Line& l : e.canvas.lines()) EXPECT_NE(l.pen, TLinkDiagram::kJoiningColour);

    // At damping 0.15 or less a failure is not retried.
    TLinkDiagram f = ringOf(10, 8);
    LinkLayouts::ForceHooks always;
    always.failAt = [](int, const LinkLayouts::TForceLayout&) { return true; };
    LinkLayouts::ForceParameters low;
    low.Damping = 0.15;
    EXPECT_EQ(LinkLayouts::ApplyForce(f, low, always), 1);
    // The value returned is the default 0.7 and not the 0.15 the caller had set, so a caller who
    // wants a special damping has to set it before each run.
    EXPECT_EQ(low.Damping, 0.7);
    // A run that fails at once and is not retried must still leave usable coordinates, with no
    // infinity or NaN in them.
    for (const LinkCanvas::Block& b : f.canvas.blocks()) EXPECT_TRUE(std::isfinite(b.left));
}

}  // namespace link_diagram_test
