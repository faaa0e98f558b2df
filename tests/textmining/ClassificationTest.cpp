/*
 * Checks the path from a grid of hits to predicted classes, and from there to codes and stored
 * variables. Small in-memory models, one naive Bayes and one nearest neighbour, classify rows of a
 * fake hit source, and the tests compare the resulting table with values that can be worked out by
 * hand. Both models share the same two-word dictionary, so a text becomes a pair of WEATHER and
 * MOOD counts. The last test needs no classifier: it covers the planning of codes and variables,
 * the code tree entries and the value labels.
 */
#include <QString>
#include <QStringList>
#include <QTime>

#include <gtest/gtest.h>

#include <vector>

#include "codebook/CodeTreeModel.h"
#include "textmining/Classification.h"
#include "textmining/LXClass.h"

namespace classification_test {

namespace {

using Classification::HitSource;

// A hit grid of (key, case, text) rows; selecting a hit makes its text the document.
class Hits : public HitSource {
public:
    // The first, unnamed column holds the key; the positions match those in a row, so changing a
    // heading changes how ClassifyHits picks its columns.
    QStringList header = {"", "Case", "Text"};
    std::vector<QStringList> rows;
    QString document;
    QStringList coded;

    QStringList Header() const override { return header; }
    int HitCount() const override { return int(rows.size()); }
    // Hits are numbered from 1, so row 0 must not be asked for. A column past the end of the row
    // gives an empty string.
    QString Cell(int row, int column) const override { return rows[std::size_t(row - 1)].value(column); }
    bool SelectHit(int row) override {
        // Takes column 2 whatever its heading says, which lets a test rename the heading and still
        // have a document to classify. DocumentText returns the last selection, so SelectHit has
        // to come first.
        document = Cell(row, 2);
        return true;
    }
    QString DocumentText() override { return document; }
    bool CodeSelection(const QString& code) override {
        coded << code;
        return true;
    }
};

QStringList model(const QStringList& classifier) {
    // The classifier sections go between the shared categories and [End]. Their feature values
    // follow the category order, WEATHER before MOOD: "f 1 9" means 1 for WEATHER and 9 for MOOD.
    return QStringList{"x\t1\t\t\t\tFFFFFFFFFFFF\t\t\t\t\t7\t", "not read", "[Categorization list]", "STORM\tWEATHER\t1",
                       "CALM\tMOOD\t1", "[Rules]", "[Rule words]", "[Statistics]", "c\t1", "w\t1", "p\t1",
                       "[Categories]", "WEATHER\t1", "MOOD\t1"} +
           classifier + QStringList{"[End]"};
}

TEST(Classification, NaiveBayesRowsColumnsAndTheTextColumn) {
    LXClass::TLXObject m;
    // Weighted so that one storm word decides clearly and a storm with a calm not at all.
    m.LoadModelLines(model({"[Classifier settings]", "m\tN", "d\t1", "w\t1", "k\t3", "u\tF", "[Attributes]",
                            "WEATHER\t10", "MOOD\t10", "[Naive bayes]", "h\t1\tQuiet", "f\t1\t9", "h\t9\tStormy",
                            "f\t9\t1"}),
                     QStringLiteral("w.lclas"));
    Hits hits;
    // The first text has just the storm word, the second has one word of each category and the
    // third has none, which covers a clear decision, a tie and an empty feature vector.
    hits.rows = {{"k1", "Ann", "the <B>storm</B>"}, {"k2", "Ben", "storm and calm"}, {"k3", "Cy", "nothing"}};
    // The window says column 1, but a column headed "Text" wins.
    const Classification::Result r = Classification::ClassifyHits(m, hits, {0, 1, 0});
    EXPECT_EQ(r.textColumn, 2);
    EXPECT_FALSE(r.knn);
    // The first column takes over the heading of the text column; the label columns follow in
    // label order, not in the order of the model's classes, and an empty heading closes the row.
    EXPECT_EQ(r.header, (QStringList{"Text", "Predicted class", "Ratio", "Quiet", "Stormy", ""}));
    EXPECT_EQ(r.labels, (QStringList{"Quiet", "Stormy"}));
    ASSERT_EQ(r.rows.size(), 3u);
    // The markup is removed from the text that goes into the result.
    EXPECT_EQ(r.rows[0].text, QStringLiteral("the storm"));
    EXPECT_EQ(r.rows[0].predicted, QStringLiteral("Stormy"));
    EXPECT_EQ(r.rows[0].key, QStringLiteral("k1"));
    // Uniform priors: the tie of storm and calm goes to the first label, whatever the counts.
    EXPECT_EQ(r.rows[1].predicted, QStringLiteral("Quiet"));
    // The lead is the best share divided by the second, here 0.5 / 0.5.
    EXPECT_EQ(r.rows[1].lead, QStringLiteral("1.0"));
    EXPECT_EQ(r.rows[1].scores, (QStringList{"0.5000", "0.5000"}));
    EXPECT_EQ(Classification::Result::Cells(r.rows[1]).size(), 6);
    // Neither word: both classes alike, first label, ratio 1.
    EXPECT_EQ(r.rows[2].predicted, QStringLiteral("Quiet"));

    // Min Ratio: 2 hides the undecided rows, 1 shows them; column 2 sorts as a number.
    EXPECT_TRUE(Classification::PassesMinRatio(r.rows[0].lead, 2));
    EXPECT_FALSE(Classification::PassesMinRatio(r.rows[1].lead, 2));
    EXPECT_TRUE(Classification::PassesMinRatio(r.rows[1].lead, 1));
    EXPECT_TRUE(Classification::PassesMinRatio(QString(), 2)) << "a row without a class is not filtered";
    // Sorting works in place, so a copy keeps r.rows in hit order.
    std::vector<Classification::ResultRow> sorted = r.rows;
    Classification::SortByLead(sorted);
    // Just the front is checked, because the other two rows share the ratio 1 and their order is
    // not the point here.
    EXPECT_EQ(sorted.front().key, QStringLiteral("k1"));

    // Whole documents: the text is the document of the selected hit, column 0 the case.
    const Classification::Result d = Classification::ClassifyHits(m, hits, {0, Classification::kDocumentText, 1});
    EXPECT_EQ(d.textColumn, 2) << "a Text column still wins";
    // Without a "Text" heading the requested document mode takes effect.
    hits.header = {"", "Case", "Nb hits"};
    const Classification::Result docs = Classification::ClassifyHits(m, hits, {0, Classification::kDocumentText, 1});
    EXPECT_EQ(docs.header.first(), QStringLiteral("Case"));
    EXPECT_EQ(docs.rows[0].text, QStringLiteral("Ann"));
    // "Ann" has no dictionary word and would go to Quiet like the third row above, so Stormy
    // proves that the selected document was classified and not the displayed text.
    EXPECT_EQ(docs.rows[0].predicted, QStringLiteral("Stormy"));
}

TEST(Classification, NeighbourLeadsAreSignedAndSortAsNumbers) {
    // Cases 0 to 2 are Stormy and contain WEATHER, cases 3 and 4 are Quiet and contain MOOD. The
    // last field of a case is its vector length, with a comma as decimal mark; the labels section
    // turns the codes S and Q into names.
    LXClass::TLXObject m;
    m.LoadModelLines(model({"[Classifier settings]", "m\tK", "d\t0", "w\t0", "k\t3", "u\tF", "[Attributes]",
                            "WEATHER\t1", "MOOD\t1", "[Labels]", "S\tStormy", "Q\tQuiet", "[Database]", "db", "CLASS",
                            "[INVERTED INDEX]", "WEATHER", "\t0\t1", "\t1\t1", "\t2\t1", "MOOD", "\t3\t1", "\t4\t1",
                            "[KNN INDEX]", "a\tS\t1", "b\tS\t1", "c\tS\t1", "d\tQ\t0,9", "e\tQ\t0,9"}),
                     QStringLiteral("k.lclas"));
    Hits hits;
    hits.rows = {{"k1", "Ann", "storm"}, {"k2", "Ben", "storm calm"}, {"k3", "Cy", "nothing"}};
    const Classification::Result r = Classification::ClassifyHits(m, hits, {0, 2, 0});
    EXPECT_TRUE(r.knn);
    EXPECT_EQ(r.header.mid(1, 4), (QStringList{"Predicted class", "Change", "Quiet", "Stormy"}));
    EXPECT_EQ(r.rows[0].predicted, QStringLiteral("Stormy"));
    // Three votes for Stormy against none for Quiet.
    EXPECT_EQ(r.rows[0].lead, QStringLiteral("+3"));
    EXPECT_EQ(r.rows[0].scores, (QStringList{"0", "3"}));
    EXPECT_EQ(Classification::LeadValue(r.rows[0].lead), 3.0);
    // Storm and calm: the two shorter calm cases are nearest, then one storm case.
    EXPECT_EQ(r.rows[1].predicted, QStringLiteral("Quiet"));
    // For the vector (1, 1) a calm case has cosine 1 / (0.9 * 1.414) = 0.79 and a storm case 0.71.
    // With k = 3 that gives two Quiet votes and one Stormy vote.
    EXPECT_EQ(r.rows[1].lead, QStringLiteral("+1"));
    // A text that shares no feature with any case has no neighbours, so both class and lead stay
    // empty instead of falling back to the first label.
    EXPECT_TRUE(r.rows[2].predicted.isEmpty());
    EXPECT_TRUE(r.rows[2].lead.isEmpty());
    EXPECT_EQ(Classification::LeadValue(QStringLiteral("0")), 0.0);
    // The number is read up to the first character that does not belong to it.
    EXPECT_EQ(Classification::LeadValue(QStringLiteral("12.5x")), 12.5);
}

TEST(Classification, CodesQuestionsStampsAndVariables) {
    const Classification::AutoCodePlan both = Classification::PlanAutoCode({"Joy", "Stormy", "quiet"}, {"Emotions", "JOY", "Quiet"});
    // Existing codes are found without regard to case, and the plan keeps the spelling of the
    // request: "Joy", not "JOY".
    EXPECT_EQ(both.existing, (QStringList{"Joy", "quiet"}));
    EXPECT_EQ(both.created, QStringList{"Stormy"});
    EXPECT_EQ(both.question,
              QStringLiteral("Are you sure you want to autocode retrieved text segments using 2 existing codes and 1 new codes?"));
    // A part of the question whose count is zero is left out, as here and in the next check.
    EXPECT_EQ(Classification::PlanAutoCode({"A"}, {"a"}).question,
              QStringLiteral("Are you sure you want to autocode retrieved text segments using 1 existing codes?"));
    EXPECT_EQ(Classification::PlanAutoCode({"A", "B"}, {}).question,
              QStringLiteral("Are you sure you want to autocode retrieved text segments using 2 new codes?"));
    // Hour, minute and second are joined without padding: 9, 5 and 7 give 957.
    EXPECT_EQ(Classification::CreationStamp(QTime(9, 5, 7)), QStringLiteral("0-957"));
    EXPECT_EQ(Classification::CreationStamp(QTime(23, 59, 0)), QStringLiteral("0-23590"));
    EXPECT_EQ(Classification::CodeNameOf(QStringLiteral("a:b&c%d\u00A6e")), QStringLiteral("a_b_c_d_e"));

    codebook::CodeTreeModel tree;
    Classification::AddModelCategory(tree, QStringLiteral("Weather"), {"Stormy", "Quiet"}, QStringLiteral("0-957"));
    const codebook::CodeItem* category = tree.FindItem(QStringLiteral("Weather"));
    ASSERT_NE(category, nullptr);
    ASSERT_EQ(category->ChildCount(), 2);
    // The codes keep the order they were passed in; sorted, Quiet would come first.
    EXPECT_EQ(category->Child(1)->Name(), QStringLiteral("Quiet"));
    EXPECT_EQ(category->Child(1)->Columns(),
              (QStringList{"From automatic document classification model", "0-957", "", "", "", ""}));
    EXPECT_EQ(category->Child(1)->Color(), 255);

    Classification::StoreRequest request;
    request.varName = QStringLiteral("CLASS");
    request.saveScores = true;
    request.prefix = QStringLiteral("SCORE");
    request.model = QStringLiteral("Weather");
    request.labels = {"Quiet", "Stormy"};
    // The request asks for CLASS, SCORE1 and SCORE2. "class" matches without regard to case and
    // SCORE2 exists, so two are overwritten and just SCORE1 is a new field.
    const Classification::VariablePlan plan = Classification::PlanVariables(request, {"NAME", "class", "SCORE2"});
    EXPECT_EQ(plan.question, QStringLiteral("Overwrite 2 variables and create 1 variables"));
    ASSERT_EQ(plan.fields.size(), 1u);
    EXPECT_EQ(plan.fields[0].name, QStringLiteral("SCORE1"));
    EXPECT_EQ(plan.fields[0].type, QStringLiteral("B"));
    // The overwritten class variable still gets a description line, while the existing SCORE2 gets
    // none.
    EXPECT_EQ(plan.lines, (QStringList{"CLASS\tPredicted class of Weather", "SCORE1\tClassification score for Quiet"}));
    request.savePredicted = false;
    EXPECT_EQ(Classification::PlanVariables(request, {}).fields.size(), 2u) << "scores only: no class variable";

    // The stored value is the label's position counted from 1, found without regard to case; 0
    // stands for no class. The value label lines below use the same numbering.
    EXPECT_EQ(Classification::PredictedValue(QStringLiteral("stormy"), request.labels), 2);
    EXPECT_EQ(Classification::PredictedValue(QString(), request.labels), 0);
    EXPECT_EQ(Classification::ValueLabelLines({"A", "B"}), (QStringList{"1 = 'A'", "2 = 'B'"}));
}

}  // namespace

}  // namespace classification_test
