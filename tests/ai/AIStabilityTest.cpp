// The stability test of the coding preview without its window: the run column's cells, the
// agreement counts, the confusion pairs and the report table.

#include "ai/AIStability.h"

#include <gtest/gtest.h>

using namespace AIStability;

TEST(StabilityTest, MissingExtraAgreementAndConfusions)
{
    TStabilityTest t({"A", "B", "C", "Other"});
    // A and B in the grid, B and C in the second run.
    EXPECT_EQ(t.CompareRow({"A", "B"}, {"b", "C"}), "MISSING: A\nEXTRA: C");
    EXPECT_EQ(t.Agreements(), 2);
    EXPECT_EQ(t.Disagreements(), 2);
    EXPECT_EQ(t.Confusions().value("A - C"), 1);
    // Several missing codes stand under each other, indented as wide as the label.
    EXPECT_EQ(t.CompareRow({"C", "A", "B"}, {"New"}), "MISSING: C\n         A\n         B\nEXTRA: New");
    // "New" stands after A, B and C in the statistics list: the pairs are named code first.
    EXPECT_EQ(t.Confusions().value("C - New"), 1);
    EXPECT_EQ(t.Confusions().value("A - New"), 1);
    EXPECT_EQ(t.CompareRow({"A"}, {"A"}), "");
    EXPECT_NEAR(t.OverallAgreement(), 4 * 100.0 / 10, 1e-12);
    EXPECT_EQ(t.Title(), "OVERALL AGREEMENT: 40.0%");

    const QStringList report = t.ReportTable().split(u'\n');
    EXPECT_EQ(report[0], " Code\tFreq\tError\tPct\t\tConfusion List\tFreq");
    // A: 1 + 1 + 2 occurrences, 2 errors; Other never occurs and has no line.
    EXPECT_EQ(report[1], " A\t4\t2\t50.0%\t\tA - C\t1");
    EXPECT_EQ(report[2], " B\t3\t1\t66.7%\t\tA - New\t1");
    EXPECT_EQ(report[3], " C\t2\t2\t0.0%\t\tB - New\t1");
    EXPECT_EQ(report[4], " New\t1\t1\t0.0%\t\tC - New\t1");
    EXPECT_EQ(report.size(), 5);
}

TEST(StabilityTest, IdenticalAndDisjointRuns)
{
    TStabilityTest same({"A", "B"});
    EXPECT_EQ(same.CompareRow({"A", "B"}, {"B", "A"}), "");
    EXPECT_EQ(same.Title(), "OVERALL AGREEMENT: 100.0%");
    TStabilityTest apart({"A", "B"});
    apart.CompareRow({"A"}, {"B"});
    EXPECT_EQ(apart.Title(), "OVERALL AGREEMENT: 0.0%");
    // More confusion pairs than codes: lines of four empty cells carry them.
    TStabilityTest many({"A"});
    many.CompareRow({"A"}, {"X", "Y", "Z"});
    const QStringList report = many.ReportTable().split(u'\n');
    EXPECT_EQ(report.size(), 1 + 4);
    TStabilityTest none({"A"});
    EXPECT_EQ(none.Title(), "OVERALL AGREEMENT: 100.0%") << "no code in either run: nothing disagrees";
}

TEST(StabilityTest, ReplyLines)
{
    EXPECT_EQ(ReplyCodes("<12> A; B ;;C"), (QStringList{"A", "B", "C"}));
    EXPECT_TRUE(ReplyCodes("no number").isEmpty());
    EXPECT_EQ(ProsConsKey("<12.1> A"), "12.1");
    EXPECT_EQ(ProsConsKey("<12,2> A"), "12.2") << "a comma decimal separator";
    EXPECT_EQ(ClassificationCodes({"A", "Other", "No response", "B"}), (QStringList{"A", "B"}));
}
