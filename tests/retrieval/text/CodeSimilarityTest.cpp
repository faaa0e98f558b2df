/*
 * Exercises the search for text units that resemble already coded examples, and the steps that
 * turn its result into what the user sees. The fixture builds one RTF document with known codings
 * and hands the same source to FindSimilar as both example and search text. The result holds one
 * shared list of hits, and each code's lines point into it by number, so a line means nothing
 * without that list. The display tests skip the search and feed hand-written results to the
 * ordering, removal and message functions. The remaining tests check word highlighting and the
 * precision counts on plain strings.
 */
#include <gtest/gtest.h>

#include "core/KMiscText.h"
#include "document/DocNotation.h"
#include "retrieval/text/CodeSimilarity.h"
#include "retrieval/text/MemoryTextSource.h"

namespace code_similarity_test {
namespace {

using namespace SimilarRetrievalFrm;
using texttest::MemorySource;

// Key 1 with Storm gives "Storm:45000&Ann%K1-000" plus a broken bar. The key keeps two codings of
// the same code apart.
QString coding(const QString& code, int key) {
    return code + QStringLiteral(":45000&Ann%K") + QString::number(key) + QStringLiteral("-000") + QChar(0x00A6);
}

// Each letter in the notation is looked up in names for its full coding text. The result is RTF
// bytes because that is the form in which the source holds its documents.
QByteArray rtfOf(const QString& notation, const QHash<QChar, QString>& names = {}) {
    richtext::RichText rt;
    doctest::build(rt, notation, names);
    return rt.SaveToRtf();
}

// Examples: Storm twice on "storm", Calm on "calm" and "storm again"; paragraphs 4 and 5 are
// not coded.
class CodeSimilarityTest : public ::testing::Test {
protected:
    void SetUp() override {
        names = {{u'A', coding(QStringLiteral("Storm"), 1)},
                 {u'B', coding(QStringLiteral("Storm"), 2)},
                 {u'C', coding(QStringLiteral("Calm"), 3)},
                 {u'D', coding(QStringLiteral("Calm"), 4)}};
        // Paragraphs count from 1: storm, storm, calm, storm, bread, storm again. The tests below
        // rely on these numbers in their locators.
        src.cases = {
            {QStringLiteral("first"),
             {{QStringLiteral("DOC"), rtfOf(QStringLiteral("<Astorm>A\n<Bstorm>B\n<Ccalm>C\nstorm\nbread\n<Dstorm again>D"), names)}},
             {}},
        };
        q.exampleDocVars = {QStringLiteral("DOC")};
        q.searchDocVars = {QStringLiteral("DOC")};
    }
    // Reads q and src afresh on each call, so a test can change either one and run again.
    SimilarityResult run() { return FindSimilar(q, src, src); }
    // A code's line is a score, a tab and a hit number. That number indexes r.hits, where the text
    // follows the locator after a tab. An index outside the list yields an empty string through
    // value(), which then shows up as a mismatch rather than a crash.
    static QStringList hitTexts(const SimilarityResult& r, const QString& code) {
        QStringList out;
        for (const CodeHits& c : r.codes)
            if (c.code == code)
                for (const QString& line : c.lines) out << r.hits.value(line.section(u'\t', 1).toInt()).section(u'\t', 1);
        return out;
    }
    QHash<QChar, QString> names;
    MemorySource src;
    SimilarityQuery q;
};

TEST_F(CodeSimilarityTest, CodesTouchingAUnitAreLeftOutForThatUnitOnly) {
    q.minSimilarity = 0.5;
    const SimilarityResult r = run();
    // Examples are counted by coding, not by code: two for Storm and two for Calm.
    EXPECT_EQ(r.examples, 4);
    ASSERT_EQ(r.codes.size(), 1u) << "Calm has no hit above 0.5";
    EXPECT_EQ(r.codes[0].code, QStringLiteral("Storm"));
    // Paragraphs 1 and 2 are coded Storm themselves; "storm again" is coded Calm only.
    EXPECT_EQ(hitTexts(r, QStringLiteral("Storm")), (QStringList{"storm", "storm again"}));
    // A locator is built from the case, the document variable and the paragraph, so paragraph 4 of
    // DOC in the only case is 1|DOC|4.
    EXPECT_EQ(r.hits, (QStringList{"1|DOC|4\tstorm", "1|DOC|6\tstorm again"}));
}

TEST_F(CodeSimilarityTest, TheMinimumIsExclusive) {
    // At 0 every unit sharing a term is a hit of some code; "bread", scoring exactly 0, is not.
    q.minSimilarity = 0.0;
    const SimilarityResult r = run();
    EXPECT_EQ(r.hits, (QStringList{"1|DOC|1\tstorm", "1|DOC|2\tstorm", "1|DOC|4\tstorm",
                                   "1|DOC|6\tstorm again"}));
    // Calm gets its storm hits from its second example, "storm again". Paragraphs 1, 2 and 4
    // qualify, while 3 and 6 are coded Calm and drop out for this code. Storm itself hits 4 and 6,
    // so the shared list above is the union of both sets, with paragraph 4 entered once.
    EXPECT_EQ(hitTexts(r, QStringLiteral("Calm")), (QStringList{"storm", "storm", "storm"}));
}

TEST_F(CodeSimilarityTest, UncodedOnlyAndTheEdgeCasesOfExamples) {
    // A unit touching any coding is not scored at all.
    q.minSimilarity = 0.0;
    q.uncodedOnly = true;
    SimilarityResult r = run();
    // Only paragraphs 4 and 5 carry no coding, and "bread" shares no term with an example.
    EXPECT_EQ(r.hits, (QStringList{"1|DOC|4\tstorm"}));
    // A single example weighs log10 1 = 0: nothing is a hit.
    q.uncodedOnly = false;
    // Only the notation letter C is used here, so the other entries in names produce no coding.
    src.cases[0].documents[QStringLiteral("DOC")] = rtfOf(QStringLiteral("<Ccalm>C\ncalm\nstorm"), names);
    r = run();
    // The example is still counted even though its terms weigh nothing, which keeps this case
    // distinct from noExamples below.
    EXPECT_EQ(r.examples, 1);
    EXPECT_TRUE(r.codes.empty());
    EXPECT_TRUE(r.hits.isEmpty());
    // Only the chosen codes give examples; none at all is told.
    q.allCodes = false;
    q.codes = {QStringLiteral("Nothing")};
    EXPECT_TRUE(run().noExamples);
    // Switching back to all codes makes the missing document variable the only reason left for
    // finding no examples.
    q.allCodes = true;
    q.exampleDocVars = {QStringLiteral("OTHER")};
    EXPECT_TRUE(run().noExamples);
}

TEST_F(CodeSimilarityTest, SentencesAreLocatedInTheirParagraph) {
    src.cases[0].documents[QStringLiteral("DOC")] =
        rtfOf(QStringLiteral("<Astorm>A\n<Bstorm>B\n<Ccalm>C\nOk. Bread is good. The storm.\nstorm"), names);
    q.unit = UnitSentences;
    q.minSimilarity = 0.3;
    const SimilarityResult r = run();
    // Paragraphs 1 and 2 are coded Storm and stay out here too; the last paragraph is a single
    // sentence and forms one unit.
    EXPECT_EQ(hitTexts(r, QStringLiteral("Storm")), (QStringList{"The storm.", "storm"}));
    // With sentences as units the locator gains two numbers after the paragraph. "Ok. Bread is
    // good." takes 18 characters, and "The storm." is 10 long.
    EXPECT_TRUE(r.hits.contains(QStringLiteral("1|DOC|4|18|10\tThe storm.")));
}

TEST_F(CodeSimilarityTest, ShownHitsAreOrderedAndRemovable) {
    SimilarityResult r;
    r.hits = {QStringLiteral("1|DOC|1\tbeta"), QStringLiteral("2|DOC|3\talpha"), QStringLiteral("3|DOC|2\tgamma")};
    // The lines are deliberately not in score order, and two scores are equal, so both the sort
    // and its tie rule are tested.
    CodeHits c{QStringLiteral("Weather"), {QStringLiteral("0.400\t0"), QStringLiteral("0.900\t1"), QStringLiteral("0.400\t2")}};
    r.codes.push_back(c);
    const QVector<ShownHit> shown = HitsOfCode(r, c, 0.5, {}, {});
    ASSERT_EQ(shown.size(), 3);
    EXPECT_EQ(shown[0].hitNumber, 1);
    // The bars of the stored locator come back as tabs.
    EXPECT_EQ(shown[0].locator, QStringLiteral("2\tDOC\t3"));
    EXPECT_EQ(shown[1].plainText, QStringLiteral("gamma"));  // equal scores: the later text first
    EXPECT_EQ(shown[2].plainText, QStringLiteral("beta"));
    // Beta scored 0.400 but the minimum passed is 0.5, so 500 is shown; alpha at 0.900 keeps its
    // own score. Only the last three digits are compared, which leaves whatever precedes them
    // unchecked.
    EXPECT_EQ(shown[2].scoreText.right(3), QStringLiteral("500")) << "the minimum shows when it is larger";
    EXPECT_EQ(shown[0].scoreText.right(3), QStringLiteral("900"));
    // Hits are removed by hit number, not by position in the list. No line has number 7, so it has
    // no effect. The other lines keep their numbers, which must go on matching r.hits.
    RemoveHits(c, {1, 7});
    EXPECT_EQ(c.lines, (QStringList{"0.400\t0", "0.400\t2"}));
}

TEST(CodeSimilarityShown, HitsThatCannotBeShownAreLeftOutAndTheFirstIsNamed) {
    SimilarityResult r;
    r.hits = {QStringLiteral("1|DOC|1\tbeta"), QStringLiteral("no locator")};
    // The message names the hit number of the first line that cannot be shown, then the count of
    // the code's own lines. In the second row that is 5 of 3, although r.hits has only two
    // entries. When every line can be shown the message is empty.
    const struct {
        const char* name;
        QStringList lines;
        int shown;
        QString message;
    } rows[] = {
        {"every hit can be shown", {"0.400\t0"}, 1, {}},
        {"a hit number beyond the hits", {"0.400\t0", "0.900\t5", "0.300\t9"}, 1, "Too big? 5 of 3"},
        {"a hit without its locator", {"0.400\t1", "0.900\t0"}, 1, "Too big? 1 of 2"},
        {"a line without a hit number", {"0.400"}, 0, "Too big?  of 1"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const CodeHits c{QStringLiteral("Weather"), row.lines};
        EXPECT_EQ(HitsOfCode(r, c, 0.1, {}, {}).size(), row.shown);
        EXPECT_EQ(TooBigMessage(r, c), row.message);
    }
}

TEST(CodeSimilarityHighlight, WordsAndStems) {
    // Seven letters keep four, eight keep five and ten keep seven, but fourteen keep only eight; a
    // three-letter word stays whole.
    const struct {
        const char* word;
        const char* root;
    } roots[] = {{"CAT", "CAT"}, {"WEATHER", "WEAT"}, {"STORMING", "STORM"}, {"HURRICANES", "HURRICA"},
                 {"CONSTITUTIONAL", "CONSTITU"}};
    for (const auto& r : roots) EXPECT_EQ(Root(QString::fromLatin1(r.word)), QString::fromLatin1(r.root));
    // Words come back in upper case, in order of first appearance, without the listed stop words
    // and without the second "Weather".
    EXPECT_EQ(HighlightWords(QStringLiteral("Bad weather and the Weather"), {QStringLiteral("AND"), QStringLiteral("THE")}),
              (QStringList{"BAD", "WEATHER"}));
    // An exact word is only set in bold, while a word that merely shares the stem also turns dark
    // red: "weathering" begins with WEAT, the root of WEATHER.
    const struct {
        const char* text;
        const char* shown;
    } cases[] = {
        {"Bad weather today", "<B>Bad</B> <B>weather</B> today"},
        {"The weathering of badlands",
         "The <B><FONT color=\"#9d0000\">weathering</FONT></B> of <B><FONT color=\"#9d0000\">badlands</FONT></B>"},
        {"Nothing here", "Nothing here"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(HighlightSimilar(QString::fromLatin1(c.text), {QStringLiteral("BAD"), QStringLiteral("WEATHER")}, {}),
                  QString::fromLatin1(c.shown))
            << c.text;
}

TEST(CodeSimilarityHighlight, StemWordsAreDarkRedAndMarksComeOffForPlainText) {
    // The lowest byte is red and the third is blue, the reverse of HTML order. 157 is hexadecimal
    // 9d, hence a pure red.
    EXPECT_EQ(ColorToHtml(157), QStringLiteral("#9d0000"));
    EXPECT_EQ(ColorToHtml(0x00FF8040), QStringLiteral("#4080ff"));
    // STORMS does not occur in the text, so "Stormy" can be marked only through the common stem,
    // and both the bold and the colour marks must come off again.
    const QString shown = HighlightSimilar(QStringLiteral("Stormy nights"), {QStringLiteral("STORMS")}, {});
    EXPECT_EQ(KMisc::NoHighlight(shown), QStringLiteral("Stormy nights"));
    // The title drops the marks before it shortens the text; here 30 characters remain, up to and
    // including the blank after "tail".
    EXPECT_EQ(TextRetrievalFrm::QuoteTitle(shown + QStringLiteral(" and a long tail of words")),
              QStringLiteral("Text Retrieval - Stormy nights and a long tail ..."));
}

// A test collection: each row names its true code; "Weather storm" is the item, STORM its word.
TEST(CodeSimilarityPrecision, CountsCorrectRowsAndReportsTotals) {
    QStringList rows;
    // Every fifth row is wrong, which leaves 20 correct of 25, 8 in the first ten and 16 in the
    // first twenty. The word stands between bold marks, so these must not hide it from the match.
    for (int r = 1; r <= 25; ++r) rows << (r % 5 == 0 ? QStringLiteral("a calm day") : QStringLiteral("the <B>storm</B> came"));
    const PrecisionCount storm = CountPrecision(QStringLiteral("Weather storm"), rows);
    EXPECT_EQ(storm.rows, 25);
    EXPECT_EQ(storm.correct, 20);
    EXPECT_EQ(storm.in10, 8);
    EXPECT_EQ(storm.in20, 16);
    // With fewer than 30 rows the last figure covers all 25.
    EXPECT_EQ(storm.in30, 20);
    // A word inside another is no match: the row is split at blanks.
    EXPECT_FALSE(HasCodeWord(QStringLiteral("stormy weather"), QStringLiteral("storm")));
    const PrecisionCount none = CountPrecision(QStringLiteral("Calm"), {});
    const QStringList report = PrecisionReport({storm, none}, QStringLiteral("0.2"), 6, 12);
    ASSERT_EQ(report.size(), 5);
    EXPECT_EQ(report[0], QStringLiteral("Weather storm   20 of 25    80.00%  8-16-20"));
    // A code without hits counts 0 % rather than failing.
    EXPECT_EQ(report[1], QStringLiteral("Calm   0 of 0    0.00%  0-0-0"));
    // The first percentage pools the rows, 20 of 25. The second is the mean of the two codes'
    // percentages, (80 + 0) / 2, so a code without hits pulls it down.
    EXPECT_EQ(report[2], QStringLiteral("TOTAL   20 of 25    80.00%  40.0%   8-16-20"));
    EXPECT_EQ(report[3], QStringLiteral("Similarity: 0.2    Nb Best:6"));
    EXPECT_EQ(report[4], QStringLiteral("Coded: 12"));
}

TEST(CodeSimilarityPrecision, TenBadRowsInARowEndTheRowsToCode) {
    // The lone bad row at index 1 matters: the run of bad rows starts again after the good row at
    // index 2. If bad rows were simply added up, the nine left in the second check would make ten
    // with it and the last good row would be lost.
    QStringList rows{QStringLiteral("storm"), QStringLiteral("calm"), QStringLiteral("storm")};
    for (int i = 0; i < 10; ++i) rows << QStringLiteral("calm");
    rows << QStringLiteral("storm");
    EXPECT_EQ(GoodRowsToCode(rows, QStringLiteral("STORM")), (QList<int>{0, 2}));
    // Nine bad rows do not cut: the good row after them is coded.
    rows.removeAt(3);
    EXPECT_EQ(GoodRowsToCode(rows, QStringLiteral("STORM")), (QList<int>{0, 2, 12}));
}

}  // namespace
}  // namespace code_similarity_test
