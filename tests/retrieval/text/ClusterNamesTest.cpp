/*
 * Checks how a cluster gets a suggested name from its keywords and the texts of its items.
 * SuggestName is driven by a table of cases in which frequent phrases win over single keywords,
 * and single keywords are joined by commas and "and". The helper tests then look at the parts by
 * themselves: casing, counting keywords, collecting phrases, and taking a single item's own text
 * as its name. The stop word list is static and shared, so tests that change it put the old one
 * back.
 */
#include <gtest/gtest.h>

#include "core/FastStringList.h"
#include "retrieval/text/ClusterNames.h"
#include "textmining/StopWordsFrm.h"

namespace cluster_names_test {
namespace {

using namespace ClusterNames;

QStringList repeated(const QString& text, int times) {
    QStringList out;
    for (int i = 0; i < times; ++i) out << text;
    return out;
}

// The label becomes part of the test's name, so it must be unique and made of letters, digits or
// underscores. Keywords are in upper case and separated by bars.
struct NameCase {
    const char* label;
    QString keywords;
    QStringList texts;
    QString expected;
};

class ClusterNamesTest : public ::testing::TestWithParam<NameCase> {};

TEST_P(ClusterNamesTest, SuggestsTheExpectedName) {
    const NameCase& c = GetParam();
    EXPECT_EQ(SuggestName(c.keywords, c.texts), c.expected);
}

// Six one-letter words between two keywords put them further apart than a phrase can reach, so
// both occur in a text without forming a phrase. The blanks at both ends keep the words from
// running together.
const QString kFiller = QStringLiteral(" a b c d e f ");

// In KeywordsOrderedByPhrasePosition, CHANGE stands in six texts and CLIMATE in five, so counts
// alone would give "Change and Climate"; the place in the phrase turns them round. SingleKeyword
// needs no occurrence in the texts, and a keyword string of nothing but bars gives an empty name.
INSTANTIATE_TEST_SUITE_P(
    Names, ClusterNamesTest,
    ::testing::Values(
        // Climate Change 6, Change Policy 5, Climate Change Policy 5: the three-keyword phrase wins
        // at 5/6 of the first phrase's count.
        NameCase{"ThreeKeywordPhrase", QStringLiteral("CLIMATE|CHANGE|POLICY"),
                 repeated(QStringLiteral("Climate change policy."), 5) << QStringLiteral("climate, change"),
                 QStringLiteral("Climate Change Policy")},
        // At 4/6 it does not.
        NameCase{"ThreeKeywordPhraseTooRare", QStringLiteral("CLIMATE|CHANGE|POLICY"),
                 repeated(QStringLiteral("Climate change policy."), 4)
                     << QStringLiteral("climate, change") << QStringLiteral("climate   change"),
                 QStringLiteral("Climate Change")},
        // No phrase at all: SCHOOLS shares its first four letters with SCHOOL; equal scores keep
        // the text order.
        NameCase{"KeywordsWithoutPhrases", QStringLiteral("SCHOOL|SCHOOLS|TEACHER"),
                 repeated(QStringLiteral("school") + kFiller + QStringLiteral("schools") + kFiller +
                              QStringLiteral("teacher"),
                          7)
                     << QStringLiteral("school") + kFiller + QStringLiteral("schools") << QStringLiteral("school")
                     << QStringLiteral("nothing"),
                 QStringLiteral("School and Teacher")},
        // POLICY is too rare; the only phrase lacks CHANGE, and CLIMATE stands earlier in it.
        NameCase{"KeywordsOrderedByPhrasePosition", QStringLiteral("CLIMATE|CHANGE|POLICY"),
                 QStringList{QStringLiteral("climate policy"), QStringLiteral("climate") + kFiller + QStringLiteral("change")}
                     << repeated(QStringLiteral("climate"), 3) << repeated(QStringLiteral("change"), 5),
                 QStringLiteral("Climate and Change")},
        // A phrase found twice in one item of five reaches T = 2.
        NameCase{"TwiceInOneItemIsFrequent", QStringLiteral("RIVER|FLOOD"),
                 QStringList{QStringLiteral("river flood; the river flood"), QStringLiteral("x"), QStringLiteral("y"),
                             QStringLiteral("z"), QStringLiteral("w")},
                 QStringLiteral("River Flood")},
        NameCase{"SingleKeyword", QStringLiteral("CLIMATE"), {QStringLiteral("anything")}, QStringLiteral("Climate")},
        NameCase{"NoKeyword", QStringLiteral("||"), {QStringLiteral("anything")}, QString()},
        // Three keywords that never meet: the first three by count.
        NameCase{"ThreeKeywords", QStringLiteral("APPLE|BANANA|CHERRY"),
                 QStringList{QStringLiteral("apple"), QStringLiteral("banana"), QStringLiteral("cherry"),
                             QStringLiteral("apple"), QStringLiteral("banana"), QStringLiteral("cherry")},
                 QStringLiteral("Apple, Banana and Cherry")}),
    [](const ::testing::TestParamInfo<NameCase>& info) { return std::string(info.param.label); });

TEST(ClusterNamesHelpers, InitialCaseLowersStopWordsAndKeepsTheFirstLetterOfOthers) {
    // The checks below are EXPECT and not ASSERT, so a failed one still reaches the line that
    // restores the list.
    const QStringList saved = StopWordsFrm::CustomStopList;
    StopWordsFrm::CustomStopList = {QStringLiteral("the")};
    EXPECT_EQ(InitialCase(QStringLiteral("THE")), QStringLiteral("the"));
    EXPECT_EQ(InitialCase(QStringLiteral("CLIMATE")), QStringLiteral("Climate"));
    // The accented capital stays and the rest is lowered, so casing is not limited to ASCII here.
    EXPECT_EQ(InitialCase(QStringLiteral("ÉCOLE")), QStringLiteral("École"));
    EXPECT_EQ(SuggestName(QStringLiteral("THE"), {QStringLiteral("the")}), QStringLiteral("the"));
    StopWordsFrm::CustomStopList = saved;
}

TEST(ClusterNamesHelpers, NbKeywordsCountsExactCaseSubstringsOfTheUpperCasedText) {
    // CAR is found inside CAREER: no word boundary is asked for.
    EXPECT_EQ(NbKeywords(QStringLiteral("my career"), {QStringLiteral("CAR"), QStringLiteral("BUS")}), 1);
    // Only the text is put in upper case. The keyword "bus" stays as given and so cannot match
    // BUS.
    EXPECT_EQ(NbKeywords(QStringLiteral("Car bus"), {QStringLiteral("CAR"), QStringLiteral("bus")}), 1);
}

TEST(ClusterNamesHelpers, PhrasesSpanUpToSixWordsJoinedBySingleSpaces) {
    const QStringList saved = StopWordsFrm::CustomStopList;
    // With no stop words, "the" inside a phrase is capitalised like the other words, as the
    // expected phrases show.
    StopWordsFrm::CustomStopList.clear();
    FastStringList K, P;
    // Both lists are sorted before anything is added. The expected phrases below are therefore in
    // alphabetical order, not in the order they were found.
    K.SetSorted(true);
    P.SetSorted(true);
    K.AddTagged(QStringLiteral("RIVER"), 0);
    K.AddTagged(QStringLiteral("VALLEY"), 0);
    // The keywords start with a tag of 0, which FindPhrases uses as a counter; P receives each
    // phrase with its own count. Commas, dots, semicolons and repeated blanks all end up as one
    // blank.
    FindPhrases(QStringLiteral("River, the  green...valley; river a b c d e valley"), K, P);
    // Both rivers count, even though the second one begins no phrase.
    EXPECT_EQ(K.Tag(K.IndexOf(QStringLiteral("RIVER"))), 2);
    EXPECT_EQ(K.Tag(K.IndexOf(QStringLiteral("VALLEY"))), 2);
    QStringList phrases;
    for (int i = 0; i < P.Count(); ++i) phrases << P.Strings(i) + u'=' + QString::number(P.Tag(i));
    // The second river is six words from the last valley: too far.
    EXPECT_EQ(phrases, (QStringList{QStringLiteral("River The Green Valley=1"), QStringLiteral("River The Green Valley River=1"),
                                    QStringLiteral("Valley River=1")}));
    StopWordsFrm::CustomStopList = saved;
}

TEST(ClusterNamesHelpers, ASingleItemOffersItsOwnShortText) {
    // The tags are removed and the text is lowered, but the full stop stays.
    EXPECT_EQ(ItemName(QStringLiteral("The <B>STORM</B> came.")), QStringLiteral("the storm came."));
    EXPECT_EQ(ItemName(QStringLiteral("ÉTÉ Chaud")), QStringLiteral("ÉtÉ chaud"));  // only ASCII letters are lowered
    // 39 characters as stored pass; 40 do not, marks counted.
    EXPECT_EQ(ItemName(QString(39, u'A')), QString(39, u'a'));
    // 3 characters of opening tag, 33 letters and 4 of closing tag make 40, so the text is refused
    // although only 33 would be shown.
    EXPECT_EQ(ItemName(QStringLiteral("<B>") + QString(33, u'a') + QStringLiteral("</B>")), QString());
}

}  // namespace
}  // namespace cluster_names_test
