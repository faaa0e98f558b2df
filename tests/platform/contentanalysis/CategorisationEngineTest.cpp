/*
 * Feeds short texts to a categorisation engine and compares the categories it finds with compact
 * expected strings. One table of cases drives a parameterised test, which builds and configures a
 * fresh engine for each case before it categorises the text, so no case sees another's settings. A
 * separate test looks at the matched expressions, which the compact form leaves out.
 */
#include <gtest/gtest.h>

#include "platform/contentanalysis/CategorisationEngine.h"

namespace categorisation_engine_test {
namespace {

using hvCommon::CategorisationEngine;
using hvCommon::CategoryFound;
using hvCommon::WordCharacters;

// "CATEGORY=value/count" items, sorted by category, for compact expectations.
QStringList summary(const QVector<CategoryFound>& found) {
    // Nothing is sorted here, so a comparison also checks the order in which the engine returns
    // the categories.
    QStringList out;
    for (const CategoryFound& c : found)
        out << c.category + u'=' + QString::number(c.value) + u'/' + QString::number(c.count);
    return out;
}

struct MatchCase {
    const char* name;
    // An underscore in an entry stands for the blanks of a phrase. A?C finds abc but not ac, so
    // the question mark takes exactly one character.
    QStringList dictionary;  // category TAB entry TAB value
    QStringList exclusions;
    QString text;
    QStringList expected;
    // The first string holds the accepted characters, the second the embedded ones. Members with a
    // default can be left out of a case.
    WordCharacters chars = {};
    // The word of the text comes first, then the dictionary entry it counts for; CHILDREN with
    // child makes "children and a child" two matches of CHILD.
    QVector<std::pair<QString, QString>> aliases = {};
};

class MatchingRules : public ::testing::TestWithParam<MatchCase> {};

TEST_P(MatchingRules, FindsTheCategoriesOfTheText) {
    const MatchCase& c = GetParam();
    CategorisationEngine engine;
    engine.Configure(c.dictionary, c.exclusions, c.chars, c.aliases);
    // The name goes into the failure message because the generated test names carry only an index.
    EXPECT_EQ(summary(engine.Categorise(c.text)), c.expected) << c.name;
}

// GoogleTest allows no blanks or punctuation in test names, so the names come from the index. A
// case inserted in the middle renumbers those after it.
INSTANTIATE_TEST_SUITE_P(
    Rules, MatchingRules,
    ::testing::Values(
        MatchCase{"case does not matter, whole words only", {"FAMILY\tHOME\t1"}, {},
                  "Home is where the homework is; HOME again.", {"FAMILY=2/2"}},
        MatchCase{"a phrase spans blanks but not punctuation", {"FAMILY\tSOCIAL_WORKER\t1"}, {},
                  "the social   worker met a social,\nworker and another social\nworker", {"FAMILY=2/2"}},
        MatchCase{"star, question mark and digit wildcards", {"WORK\tWORK*\t1", "CODE\tA?C\t1", "NUM\tROOM_#\t1"}, {},
                  "workers work; abc and ac; room 7 and room x", {"CODE=1/1", "NUM=1/1", "WORK=2/2"}},
        MatchCase{"characters inside an entry must occur literally", {"HEALTH\tCOVID-19\t1"}, {},
                  "covid-19 or covid 19 or covid-191", {"HEALTH=1/1"}},
        MatchCase{"the longer phrase wins and matches never overlap",
                  {"ROLE\tSOCIAL\t1", "JOB\tSOCIAL_WORKER\t1", "JOB\tWORKER\t1"}, {}, "a social worker", {"JOB=1/1"}},
        MatchCase{"an excluded stretch does not count", {"FAMILY\tHOME*\t1"}, {"HOMELESS"},
                  "homeless at home, homes", {"FAMILY=2/2"}},
        MatchCase{"an entry of two categories counts for both", {"A\tHOME\t1", "B\tHOME\t1"}, {}, "home", {"A=1/1", "B=1/1"}},
        MatchCase{"values are summed; an unreadable value counts 1", {"A\tX\t0,5", "B\tY\t1.5", "C\tZ\tabc"}, {},
                  "x y z x", {"A=1/2", "B=1.5/1", "C=1/1"}},
        MatchCase{"no dictionary, no category", {}, {}, "anything", {}},
        MatchCase{"an excluded phrase hides the entries inside it", {"SMALL\tAT\t1"}, {"NOT_AT_ALL"},
                  "not at all, at", {"SMALL=1/1"}},
        MatchCase{"an accepted character joins words", {"A\tWELL\t1"}, {}, "well well_being well", {"A=2/2"},
                  WordCharacters{"_", ""}},
        MatchCase{"an embedded character joins words only between word characters", {"A\tWELL\t1"}, {},
                  "well-being, well- and -well", {"A=2/2"}, WordCharacters{"", "-"}},
        MatchCase{"an alias counts for the entry it stands for", {"FAMILY\tCHILD\t1", "X\tWORK*\t1"}, {},
                  "children and a child; works", {"FAMILY=2/2", "X=1/1"}, WordCharacters{},
                  {{"CHILDREN", "child"}, {"JOBS", "WORK*"}}}),
    [](const ::testing::TestParamInfo<MatchCase>& info) { return "Case" + std::to_string(info.index); });

TEST(CategorisationEngine, ExpressionsAreTheMatchedStretchesInUpperCase) {
    CategorisationEngine engine;
    engine.Configure({"FAMILY\tSOCIAL_WORKER\t1", "FAMILY\tHOME\t1"}, {});
    const QVector<CategoryFound> found = engine.Categorise("Home, the Social  Worker said, home.");
    // Stops here on an empty result, since the next lines index the first element.
    ASSERT_EQ(found.size(), 1);
    EXPECT_EQ(found[0].count, 3);
    // Home and home share one expression although the count is 3. The order is that of first
    // appearance, and the two blanks inside the phrase stay.
    EXPECT_EQ(found[0].expressions, (QStringList{"HOME", "SOCIAL  WORKER"}));
}

}  // namespace
}  // namespace categorisation_engine_test
