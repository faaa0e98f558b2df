/*
 * Checks how the rich text of cases becomes clusters of similar units. GatherUnits turns the
 * documents of a memory source into lines of locator, tab and text; an index over these lines
 * feeds a similarity matrix and a cluster tree, which CutTree counts and HandOver turns into
 * items, keywords and leaf positions. The fixture's two small cases serve the gathering and
 * clustering tests, while levels, captions, sampling and the hit file are tested without them.
 * Item, cluster, case and paragraph numbers count from 1, list indexes from 0.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include "document/DocNotation.h"
#include "retrieval/text/ClusterExtraction.h"
#include "retrieval/text/MemoryTextSource.h"
#include "textmining/InvIndexUnit.h"

namespace cluster_extraction_test {
namespace {

using namespace ClusteredRetrievalFrm;

// The names map gives the coding name behind a letter of the notation. SetUp uses it for u'A',
// whose passage opens with <A and closes with >A.
QByteArray rtfOf(const QString& notation, const QHash<QChar, QString>& names = {}) {
    richtext::RichText rt;
    doctest::build(rt, notation, names);
    return rt.SaveToRtf();
}

// The key keeps names of the same code apart: coding("Anger", 1) gives "Anger:45000&Ann%K1-000"
// followed by a broken bar.
QString coding(const QString& code, int key) {
    return code + QStringLiteral(":45000&Ann%K") + QString::number(key) + QStringLiteral("-000") + QChar(0x00A6);
}

TEST(ClusterExtractionLevels, LooserAndTighterStopAtTheEndsOfTheLevelTable) {
    struct Row {
        int level, looser, tighter;
        std::array<int, 3> positions;
    };
    // Level 1 is its own looser level and level 5 its own tighter one, so a caller can step
    // without checking the ends. The three positions fall within each row.
    const Row rows[] = {{1, 1, 2, {8, 6, 4}},     {2, 1, 3, {20, 15, 10}}, {3, 2, 4, {55, 40, 25}},
                        {4, 3, 5, {80, 70, 60}}, {5, 4, 5, {95, 90, 85}}};
    for (const Row& r : rows) {
        EXPECT_EQ(LooserLevel(r.level), r.looser) << r.level;
        EXPECT_EQ(TighterLevel(r.level), r.tighter) << r.level;
        EXPECT_EQ(LevelPositions(r.level), r.positions) << r.level;
    }
}

TEST(ClusterExtractionLevels, CaptionsGiveCountsAndTheShareOfAllUnits) {
    // The share is items over all units: 12 of 30 gives 40%, 1 of 3 is shown as 33%.
    EXPECT_EQ(ResultCaption(Tight, 12, 3, 30), QStringLiteral(" TIGHT  - 12 items in 3 clusters (40%)"));
    EXPECT_EQ(ResultCaption(Medium, 1, 1, 3), QStringLiteral(" MEDIUM  - 1 items in 1 clusters (33%)"));
    // No units at all must give 0% rather than a division by zero.
    EXPECT_EQ(ResultCaption(Loose, 0, 0, 0), QStringLiteral(" LOOSE  - 0 items in 0 clusters (0%)"));
    EXPECT_EQ(HitsCaption(2), QStringLiteral("Cluster retrieval 2 Hits"));
    // A single hit leaves the count out, but the trailing blank stays.
    EXPECT_EQ(HitsCaption(1), QStringLiteral("Cluster retrieval "));
}

TEST(ClusterExtractionSampling, AskingStartsAboveTwentyThousandUnits) {
    EXPECT_FALSE(TooManyUnits(0));
    EXPECT_FALSE(TooManyUnits(20000));
    EXPECT_TRUE(TooManyUnits(20001));
}

TEST(ClusterExtractionSampling, KeepsTheLimitInOrderAndLeavesShortListsAlone) {
    std::mt19937 random(7);
    QStringList lines;
    // One line more than the limit is the smallest list that has to lose something.
    for (int i = 0; i < kMaxUnits + 1; ++i) lines << QString::number(i);
    QStringList same = lines.mid(0, kMaxUnits);
    SampleUnits(same, kMaxUnits, random);
    EXPECT_EQ(same.size(), kMaxUnits);
    EXPECT_EQ(same.front(), QStringLiteral("0"));
    SampleUnits(lines, kMaxUnits, random);
    ASSERT_EQ(lines.size(), kMaxUnits);
    // The lines are their own indexes, so strictly rising numbers prove both that the order is
    // kept and that no line was drawn twice.
    for (qsizetype i = 1; i < lines.size(); ++i) ASSERT_LT(lines[i - 1].toInt(), lines[i].toInt());
    SampleUnits(lines, 10, random);
    EXPECT_EQ(lines.size(), 10);
}

class ClusterExtractionTest : public ::testing::Test {
protected:
    // Case one has four paragraphs, of which the third is coded and the second is the single
    // letter X; case two repeats the sentence about schools with one word more. That gives two
    // similar pairs and one sentence that resembles nothing else.
    void SetUp() override {
        const QHash<QChar, QString> names{{u'A', coding(QStringLiteral("Anger"), 1)}};
        src.cases = {
            {QStringLiteral("one"),
             {{QStringLiteral("DOC"),
               rtfOf(QStringLiteral("Rivers flood valleys. Rivers flood valleys again.\nX\n<AHomes were lost>A.\n"
                                    "Schools hire teachers."),
                     names)}},
             {}},
            {QStringLiteral("two"), {{QStringLiteral("DOC"), rtfOf(QStringLiteral("Schools hire teachers again."))}}, {}},
        };
    }
    texttest::MemorySource src;
};

TEST_F(ClusterExtractionTest, GathersParagraphUnitsWithTheirLocators) {
    ClusterQuery q;
    q.docVars = {QStringLiteral("DOC")};
    // The locator is case, variable and paragraph. A paragraph of one character still counts as a
    // unit here, unlike a sentence.
    EXPECT_EQ(GatherUnits(q, src),
              (QStringList{QStringLiteral("1|DOC|1\tRivers flood valleys. Rivers flood valleys again."),
                           QStringLiteral("1|DOC|2\tX"), QStringLiteral("1|DOC|3\tHomes were lost."),
                           QStringLiteral("1|DOC|4\tSchools hire teachers."),
                           QStringLiteral("2|DOC|1\tSchools hire teachers again.")}));
    // Only the paragraph about homes carries a coding, so five units become four.
    q.uncodedOnly = true;
    EXPECT_EQ(GatherUnits(q, src).size(), 4);
}

TEST_F(ClusterExtractionTest, SentencesOfOneCharacterAreNoUnits) {
    ClusterQuery q;
    q.docVars = {QStringLiteral("DOC")};
    q.unit = UnitSentences;
    const QStringList units = GatherUnits(q, src);
    // The lines below index the first two units, so a short list must end the test here.
    ASSERT_GE(units.size(), 3);
    // Sentence locators add a start offset and a length: the first sentence starts at 0 and has 21
    // characters.
    EXPECT_EQ(units[0], QStringLiteral("1|DOC|1|0|21\tRivers flood valleys."));
    EXPECT_TRUE(units[1].startsWith(QStringLiteral("1|DOC|1|")));
    EXPECT_TRUE(units[1].endsWith(QStringLiteral("\tRivers flood valleys again."))) << units.join(u'\n').toStdString();
    for (const QString& u : units) EXPECT_FALSE(u.endsWith(QStringLiteral("\tX")));
}

TEST_F(ClusterExtractionTest, ClustersCutAndHandOverSimilarUnits) {
    ClusterQuery q;
    q.docVars = {QStringLiteral("DOC")};
    q.unit = UnitSentences;
    const QStringList units = GatherUnits(q, src);
    TInverseIndex index;
    index.IndexStopDict.clear();
    // The steps build on each other: the index needs the unit lines, the matrix needs the index,
    // and the tree must be built by Execute before it is cut.
    index.IndexStrings(units, 0, false, true);
    QTemporaryDir dir;
    // The cluster object is sized by the number of units. The folder is declared before it and so
    // outlives it.
    TMyCluster cluster(int(units.size()), dir.path());
    cluster.ComputeSimilarityMatrix(index);
    cluster.Execute();
    // Five sentences go in. The two about rivers and the two about schools pair up, and "Homes
    // were lost." stays outside, which leaves 4 items in 2 clusters.
    const ClusterCut cut = CutTree(cluster, 0.25f, 2);
    EXPECT_EQ(cut.clusters, 2);
    EXPECT_EQ(cut.items, 4);

    const ClusterHandOver h = HandOver(cluster, 0.25f, 2, units, index, UnitSentences);
    EXPECT_EQ(h.unit, UnitSentences);
    ASSERT_EQ(h.items.size(), 4);
    ASSERT_EQ(h.keywords.size(), 2);
    EXPECT_TRUE(h.keywords[0].split(u'|').contains(QStringLiteral("RIVERS"))) << h.keywords[0].toStdString();
    EXPECT_TRUE(h.keywords[1].split(u'|').contains(QStringLiteral("TEACHERS"))) << h.keywords[1].toStdString();
    // Largest leaf position first; each line is the unit line, its cluster and its item number.
    for (qsizetype i = 1; i < h.leafPositions.size(); ++i) EXPECT_GT(h.leafPositions[i - 1], h.leafPositions[i]);
    const QStringList last = h.items.back().split(u'\t');
    ASSERT_EQ(last.size(), 4);
    EXPECT_EQ(last[0], QStringLiteral("1|DOC|1|0|21"));
    EXPECT_EQ(last[2], QStringLiteral("1"));
    EXPECT_EQ(last[3], QStringLiteral("1"));
    for (const QString& item : h.items) {
        const QStringList f = item.split(u'\t');
        // The item number counts from 1, hence the minus one. Locator and text joined by a tab
        // must give back the very line that was gathered.
        EXPECT_EQ(units[f[3].toInt() - 1], f[0] + u'\t' + f[1]);
        EXPECT_EQ(h.leafPositions[h.items.indexOf(item)], cluster.GetItemPos(f[3].toInt()));
    }
}

TEST(ClusterExtractionFiles, UnitsSurviveTheRoundTripThroughTheHitFile) {
    QTemporaryDir dir;
    const QString file = dir.filePath(kHitFileName);
    const QStringList units{QStringLiteral("1|DOC|1\tÉtés chauds"), QStringLiteral("2|DOC|3\t日本語 text")};
    // Accents and Japanese text show that the file's encoding loses nothing.
    SaveUnits(units, file);
    EXPECT_EQ(LoadUnits(file), units);
    // Saving an empty list replaces the earlier content instead of leaving it in place.
    SaveUnits({}, file);
    EXPECT_TRUE(LoadUnits(file).isEmpty());
    // A file that cannot be read throws, so it cannot be mistaken for an empty list.
    EXPECT_THROW(LoadUnits(dir.filePath(QStringLiteral("missing.tmp"))), std::runtime_error);
    EXPECT_THROW(SaveUnits(units, dir.filePath(QStringLiteral("no/such/folder/hit.tmp"))), std::runtime_error);
}

}  // namespace
}  // namespace cluster_extraction_test
