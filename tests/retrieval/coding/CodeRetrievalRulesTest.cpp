/*
 * Checks the rules a CodingQuery has to meet before a search and the way back from a logged run to
 * a query. The first tests change single fields and watch the operators, units and search state
 * that follow. The last writes a query out as log text and reads it in again through
 * LogFrm::LogOptionList, a shared list that has to be filled before QueryFromLogOptions is called.
 */
#include <gtest/gtest.h>

#include "core/DataM.h"
#include "retrieval/coding/CodeRetrievalRules.h"

namespace code_retrieval_rules_test {

using namespace CodeRetrievalFrm;

namespace {

TEST(CodeRetrievalRules, ImagesRefuseOrderAndMixedNear) {
    struct Case {
        const char* name;
        bool isIf, isAnd;
        int criteria, criteria2;
        bool hasText, hasImage;
        QStringList messages;
        int wantCriteria, wantCriteria2;
    };
    const QString near = QStringLiteral("The NEAR operator is not supported for analyzing both text and graphic data");
    // With an image present, an ordering operator in a condition that is switched on gives a
    // message and becomes Overlapping. NEAR is refused only when text and images are mixed, and
    // then both criteria become Overlapping, even with the second condition off. Without an image,
    // or with the condition off, nothing changes.
    const QVector<Case> cases = {
        {"followed by with an image", true, false, FollowedBy, EqualTo, false, true,
         {"The FOLLOWED BY operator is not supported with graphic types!"}, Overlapping, EqualTo},
        {"preceded by in the second condition", true, true, EqualTo, PrecededBy, true, true,
         {"The PRECEDED BY operator is not supported with graphic types!"}, EqualTo, Overlapping},
        {"only text", true, true, FollowedBy, Near, true, false, {}, FollowedBy, Near},
        {"condition off", false, false, FollowedBy, EqualTo, false, true, {}, FollowedBy, EqualTo},
        {"near across text and images", true, false, Near, EqualTo, true, true, {near}, Overlapping, Overlapping},
        {"near on images alone", true, false, Near, EqualTo, false, true, {}, Near, EqualTo},
    };
    for (const Case& c : cases) {
        CodingQuery q;
        q.isIf = c.isIf;
        q.isAnd = c.isAnd;
        q.criteria = c.criteria;
        q.criteria2 = c.criteria2;
        EXPECT_EQ(FixGraphicCriteria(q, c.hasText, c.hasImage), c.messages) << c.name;
        EXPECT_EQ(q.criteria, c.wantCriteria) << c.name;
        EXPECT_EQ(q.criteria2, c.wantCriteria2) << c.name;
    }
    EXPECT_EQ(DistanceUnit(false, true), "pixels");
    // Images alone are measured in pixels; as soon as text is included the unit is paragraphs.
    EXPECT_EQ(DistanceUnit(true, true), "paragraphs");
    // One criterion being Near is enough to show the distance parameter.
    EXPECT_TRUE(ParameterVisible(EqualTo, Near));
    EXPECT_FALSE(ParameterVisible(Overlapping, IncludedIn));
}

TEST(CodeRetrievalRules, SearchNeedsCodesInEveryConditionInForce) {
    CodingQuery q;
    q.docVars = {"TEXT"};
    q.codes = {"Fear"};
    EXPECT_TRUE(SearchEnabled(q));
    // Switching a condition on blocks the search until its own codes are given: codes2 for isIf,
    // codes22 for isAnd. Document variables are needed in any case, as the last step shows.
    q.isIf = true;
    EXPECT_FALSE(SearchEnabled(q));
    q.codes2 = {"Joy"};
    EXPECT_TRUE(SearchEnabled(q));
    q.isAnd = true;
    EXPECT_FALSE(SearchEnabled(q));
    q.codes22 = {"Joy"};
    EXPECT_TRUE(SearchEnabled(q));
    q.docVars.clear();
    EXPECT_FALSE(SearchEnabled(q));
}

TEST(CodeRetrievalRules, ALoggedRunReadsBack) {
    // Starts with values that differ from the logged ones, so that a field the reading leaves
    // alone would be noticed: distance has to go from 3 to 9 and AGE has to disappear.
    CodingQuery q;
    q.docVars = {"NOTES"};
    q.distance = 3;
    q.addedVars = {"AGE"};
    q.isAnd = true;
    // The option string the pass logs, as the log viewer hands it over.
    CodingQuery logged;
    logged.docVars = {"TEXT", "NOTES"};
    logged.codes = {"Fear", "Joy"};
    logged.isIf = true;
    logged.isBool = 1;
    logged.criteria = IncludedIn;
    logged.codes2 = {"Anger"};
    logged.isAnd = true;
    logged.isAndOr = 1;
    logged.criteria2 = Near;
    logged.codes22 = {"Calm", "Joy"};
    logged.distance = 9;
    // The logged markup is turned into plain text and cut at its line ends, giving one option per
    // entry.
    LogFrm::LogOptionList = DataM::HTMLToRtf(CRInfo(logged)).split(QStringLiteral("\r\n"));
    QueryFromLogOptions(q);
    EXPECT_EQ(q.docVars, logged.docVars);
    EXPECT_EQ(q.codes, logged.codes);
    EXPECT_TRUE(q.isIf);
    EXPECT_EQ(q.isBool, 1);
    EXPECT_EQ(q.criteria, int(IncludedIn));
    EXPECT_EQ(q.codes2, QStringList{"Anger"});
    EXPECT_TRUE(q.isAnd);
    EXPECT_EQ(q.isAndOr, 1);
    // Only the first condition was logged with isBool = 1, so a 0 here shows that its flag does
    // not spill over into the second.
    EXPECT_EQ(q.isBool2, 0);
    EXPECT_EQ(q.criteria2, int(Near));
    EXPECT_EQ(q.codes22, QStringList({"Calm", "Joy"}));
    EXPECT_EQ(q.distance, 9);
    EXPECT_TRUE(q.addedVars.isEmpty());

    // Without conditions or parameter: the conditions are cleared and the distance stays.
    LogFrm::LogOptionList = {"Search in: TEXT", "Codes: Fear"};
    QueryFromLogOptions(q);
    EXPECT_FALSE(q.isIf);
    EXPECT_FALSE(q.isAnd);
    EXPECT_EQ(q.distance, 9);
    // The list outlives this test, so it is emptied to keep later readers from finding these
    // options.
    LogFrm::LogOptionList.clear();
}

}  // namespace

}  // namespace code_retrieval_rules_test
