// The AI sentiment analysis without windows: the request lines, the normalisation of the model's
// replies ("none" fields), the score and the pros and cons stored into the case table, and the
// preview's crosstab with its display texts and chart axis.

#include "ai/AISentiment.h"

#include "core/DataModuleFixture.h"
#include "document/DocumentEditing.h"
#include "platform/richtext/RichText.h"

#include <gtest/gtest.h>

using namespace AISentiment;

TEST(SentimentReplies, NormalisationEmptiesNoneFieldsOnlyWhenOneIsLowerCase)
{
    // A normalised line holds the number, the label, the pros and the cons, each followed by a
    // tab. An emptied field keeps its tab, so the later fields do not move: <1> ends in two tabs
    // because its cons are gone. The markers are found in either case and the label keeps its own
    // spelling. Where PROS: and CONS: are absent, as in <5>, the line simply ends after the label.
    const struct {
        const char* reply;
        const char* normalised;
    } cases[] = {
        {"<1> SENTIMENT: Positive PROS: good food CONS: none", "<1>\tPositive\tgood food\t\t"},
        {"  <2> sentiment:negative  pros: none  cons:  slow service ", "<2>\tnegative\t\tslow service\t"},
        // "None" alone stays: no field reads "none" in lower case.
        {"<3> SENTIMENT: Neutral PROS: None CONS: cold", "<3>\tNeutral\tNone\tcold\t"},
        // Once a lower-case "none" is there, every "none" field goes, whatever its case.
        {"<4> SENTIMENT: Neutral PROS: NONE CONS: none", "<4>\tNeutral\t\t\t"},
        {"<5> SENTIMENT: Positive", "<5>\tPositive\t"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(NormaliseReplyLine(QString::fromUtf8(c.reply)), QString::fromUtf8(c.normalised)) << c.reply;
}

TEST(SentimentReplies, EntriesScoresAndRequestLines)
{
    // The map is keyed by the number in angle brackets. Zero is a valid key, while a line without
    // a tab is passed over.
    const QMap<qint64, Entry> e = ParseNormalisedLines(
        {"<1>\tPositive\tgood\t\t", "no tab here", "text <7>\tNegative\t\t\t", "<0>\tNeutral\ta\tb\t", "<-2>\tx\t\t\t"});
    ASSERT_EQ(e.size(), 2) << "line 3's number begins after the fifth character; -2 is below 0";
    EXPECT_EQ(e.value(1).pros, "good");
    EXPECT_EQ(e.value(0).cons, "b");

    // A score is the label's position on the scale, counted from 1, with blanks and case ignored.
    // Zero means that the label is not on this scale: "Very positive" exists only on the one with
    // five labels.
    const QStringList three = ScaleLabels(1);
    EXPECT_EQ(ScoreOf(three, "Negative"), 1);
    EXPECT_EQ(ScoreOf(three, " neutral "), 2);
    EXPECT_EQ(ScoreOf(three, "Positive"), 3);
    EXPECT_EQ(ScoreOf(three, "Very positive"), 0);
    EXPECT_EQ(ScaleLabels(2).size(), 5);

    // The scale number picks the wording: 0 offers two options, 1 three and 2 five, the same
    // numbers ScaleLabels takes.
    const QStringList five = RequestLines(2, false);
    EXPECT_TRUE(five[0].endsWith("five options: \"Very negative\", \"Negative\", \"Neutral\", \"Positive\", \"Very positive\"."));
    EXPECT_TRUE(RequestLines(0, false)[0].endsWith("two options:  \"Negative\", \"Positive\"."));
    EXPECT_EQ(RequestLines(1, true).size(), 6);
    // English needs no extra request lines, whatever text is passed with it.
    EXPECT_TRUE(LanguageLines("English", "x").isEmpty());
    EXPECT_EQ(LanguageLines("French", "Answer in French").size(), 2);
}

TEST(SentimentCrosstab, CountsIndicatorsAndTheTabFile)
{
    // The order matters: a class's number is its position here from 1, so Positive is 3, and 0 is
    // left for rows without a label.
    const QStringList classes{"Negative", "Neutral", "Positive"};
    const QStringList codes{"Food", "Service"};
    // "service" in lower case still counts for Service, and "Unknown" has no column and is
    // ignored.
    const QVector<PreviewRow> rows{
        {1, "Positive", {"Food", "service"}},
        {2, "Negative", {"Service"}},
        {3, "", {}},                 // no label: class 0
        {4, "Positive", {"Food", "Unknown"}},
    };
    const Crosstab t = BuildCrosstab(classes, codes, rows, true, 4);
    // Each row gives its class number and then 1 or 0 for each code. Row 2 is Negative with
    // Service only, hence 1, 0, 1.
    EXPECT_EQ(t.tabLines, (QStringList{"3\t1\t1", "1\t0\t1", "0\t0\t0", "3\t1\t0"}));
    // Row 0 and column 0 hold totals, the classes and codes start at 1, and the column after the
    // last code holds the responses of the class. With two codes that is column 3.
    EXPECT_EQ(t.counts[0][0], 4);
    EXPECT_EQ(t.counts[0][1], 2);   // Food
    EXPECT_EQ(t.counts[3][1], 2);   // Food under Positive
    EXPECT_EQ(t.counts[1][2], 1);   // Service under Negative
    EXPECT_EQ(t.counts[3][3], 2);   // Positive responses
    EXPECT_EQ(t.counts[2][3], 0);   // no Neutral response

    // "Category percent" of an empty column reads 0.0%; the other displays.
    EXPECT_EQ(CellText(t.counts, 4, 2, 1), "0.0%");
    EXPECT_EQ(CellText(t.counts, 2, 2, 1), "0.0%");
    EXPECT_EQ(CellText(t.counts, 0, 3, 1), "2");
    EXPECT_EQ(CellText(t.counts, 1, 3, 1), "100.0%");
    // Display 3 measures against all responses: Service under Negative is 1 of 4.
    EXPECT_EQ(CellText(t.counts, 3, 1, 2), "25.0%");
    // Display 4 measures against the responses of the class: 1 of the 2 Positive ones has Service.
    // Neutral has no responses, which is the zero divisor behind the 0.0% above.
    EXPECT_EQ(CellText(t.counts, 4, 3, 2), "50.0%");

    // Pros and cons: one case in two rows keeps its indicators on its first row.
    const Crosstab pc = BuildCrosstab({"Cons", "Pros"}, codes, {{5, "Pros", {"Food"}}, {5, "Cons", {"Service"}}}, false, 10);
    EXPECT_EQ(pc.tabLines, (QStringList{"1\t1\t1", "0\t0\t0"}));
    // In this mode the response column is the case count passed in, not a count of the rows, so
    // both classes show 10.
    EXPECT_EQ(pc.counts[1][3], 10);
    EXPECT_EQ(pc.counts[2][3], 10);
}

TEST(SentimentCrosstab, ChartAxis)
{
    // The axis ends a tenth above the largest bar, so 40 gives 44. The increment is near a tenth
    // of that maximum, and with nothing to draw it is still 0.2, not zero.
    const struct {
        double largest, maximum, increment;
    } cases[] = {{4.2, 4.62, 0.5}, {40, 44, 4}, {1.5, 1.65, 0.2}, {0, 0, 0.2}, {25, 27.5, 3}};
    for (const auto& c : cases) {
        const Axis a = ChartAxis(c.largest);
        EXPECT_NEAR(a.maximum, c.maximum, 1e-12) << c.largest;
        EXPECT_DOUBLE_EQ(a.increment, c.increment) << c.largest;
    }
    // The bars as the table shows them: percentages, counts, empty cells, either decimal mark.
    const struct {
        std::vector<QStringList> cells;
        double largest;
    } bars[] = {{{{"12.5%", "4.2%"}, {"", "40.0%"}}, 40},
                {{{"3", "0"}, {"7", ""}}, 7},
                {{{"4,2%"}}, 4.2},
                {{{"", " "}}, 0},
                {{}, 0}};
    for (const auto& b : bars) EXPECT_DOUBLE_EQ(LargestBar(b.cells), b.largest);
}

namespace {

class SentimentStoreTest : public kvtest::DataModuleTest {
protected:
    void SetUp() override
    {
        DataModuleTest::SetUp();
        // A failure here ends SetUp, and the test body is then not run on a half-built table.
        ASSERT_TRUE(dm->OpenSupDB());
        makeCases(QStringLiteral("R3C_N0,CHAR,10;REVIEW,NVARCHAR,60;MOOD,NVARCHAR,8"),
                  {{"K1", "Great food", "x"}, {"K2", "Slow", "y"}, {"K3", "Fine", "z"}});
    }
    // Moves Table1 to the record and leaves it there, so code that reads fields afterwards has to
    // position the table itself. Trimming keeps a closing line break out of the comparison.
    QString text(quint32 record, const QString& variable)
    {
        dm->Table1.AdsGotoRecord(record);
        richtext::RichText editor;
        MainUnit::LoadDocument(dm->Table1, variable, editor);
        return editor.Text().trimmed();
    }
};

}  // namespace

TEST_F(SentimentStoreTest, ScoresProsAndConsAreStoredAfterConfirmation)
{
    QMap<qint64, Entry> entries = ParseNormalisedLines({NormaliseReplyLine("<1> SENTIMENT: Positive PROS: good food CONS: none"),
                                                        NormaliseReplyLine("<2> SENTIMENT: awful PROS: None CONS: slow"),
                                                        NormaliseReplyLine("<9> SENTIMENT: Positive PROS: a CONS: b")});
    StoreRequest r;
    r.scoreVariable = "MOOD";  // exists as text: replaced
    // The prefix yields REV_PRO and REV_CON. These are the 2 variables to create in the question
    // below; MOOD is the 1 to replace.
    r.prefix = "REV";
    r.scale = ScaleLabels(1);
    QStringList asked;
    // Keeps each question and refuses, so the wording can be checked along with the fact that a
    // refusal leaves the table alone.
    r.confirm = [&](const QString& q) {
        asked << q;
        return false;
    };
    StoreOutcome o = StoreData(*dm, r, entries);
    EXPECT_FALSE(o.stored);
    EXPECT_EQ(asked, QStringList{"Do you want to create 2, and replace 1 variable(s)?"});
    EXPECT_FALSE(dm->Table1.FindField("REV_PRO")) << "no: nothing is created";

    r.confirm = [](const QString&) { return true; };
    o = StoreData(*dm, r, entries);
    ASSERT_TRUE(o.stored);
    EXPECT_EQ(o.cases, 2) << "record 9 does not exist";
    dm->Table1.AdsGotoRecord(1);
    // Positive is third on the scale of three. The field was text before, so reading 3 also shows
    // that it was replaced.
    EXPECT_EQ(dm->Table1.FieldByName("MOOD")->AsInteger(), 3);
    dm->Table1.AdsGotoRecord(2);
    EXPECT_TRUE(dm->Table1.FieldByName("MOOD")->IsNull()) << "a label off the scale stores no score";
    EXPECT_EQ(text(1, "REV_PRO"), "good food");
    EXPECT_EQ(text(1, "REV_CON"), "") << "a lower-case none reaches storing as an empty field";
    EXPECT_EQ(text(2, "REV_PRO"), "") << "\"None\" leaves the document as it was";
    EXPECT_EQ(text(2, "REV_CON"), "slow");
    // The scale's labels are stored with the variable itself: Neutral has its value although no
    // entry used it.
    EXPECT_EQ(KMisc::LabelToValue(KMisc::GetVarNo("MOOD"), "Neutral"), "2");

    // The fields now fit: no question the second time.
    asked.clear();
    // This callback would agree, so storing succeeds either way; only the empty list proves that
    // no question came up.
    r.confirm = [&](const QString& q) {
        asked << q;
        return true;
    };
    EXPECT_TRUE(StoreData(*dm, r, entries).stored);
    EXPECT_TRUE(asked.isEmpty());
}
