/*
 * Builds classification models as lists of text lines, loads them into TLXObject and checks what
 * coding a text yields. ModelText lays out the lines, and weatherModel supplies the words and
 * categories that the model tests start from and then alter. Loading comes first; CodeThisText
 * then leaves category totals, word counts, rule hits and the feature vector B on the object, and
 * a classifier is asked about B after that. ParseRule and RuleFires are also called directly,
 * without a model.
 */
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>
#include <vector>

#include "textmining/LXClass.h"

namespace lxclass_test {

namespace {

using LXClass::RuleHit;
using LXClass::RuleInfo;
using LXClass::TLXObject;

// A model of the oldest layout: settings, a line not read, exclusions, dictionary, rules, rule
// words, statistics, categories and then the classifier sections.
struct ModelText {
    // These are flags read by position. The tests switch on the third (a word counts in more than
    // one category), the seventh and eighth (skip braces, skip brackets) and the ninth (read
    // brackets only), so a shifted letter changes a different setting.
    QString options = QStringLiteral("FFFFFFFFFFFF");
    QString version = QStringLiteral("7");
    QString stemming;
    QString preprocessing;
    QStringList exclusions;
    QStringList dictionary;
    QStringList rules;
    QStringList ruleWords;
    QStringList categories;
    QStringList classifier;

    QStringList lines() const {
        QStringList l;
        // The settings are found by their place between tabs, so the empty fields must stay. The
        // four values go in with a single arg call, which leaves a percent sign inside a value
        // alone. The apostrophe is the extra character accepted inside words.
        l << QStringLiteral("x\t1\t\t%1\t\t%2\t\t\t'\t\t%3\t%4").arg(preprocessing, options, version, stemming);
        l << QStringLiteral("not read");
        // The exclusions have no heading of their own and end where [Categorization list] begins.
        // The other headings are written even when their section is empty, as a model without
        // [Rules] is refused.
        l << exclusions << QStringLiteral("[Categorization list]") << dictionary << QStringLiteral("[Rules]") << rules
          << QStringLiteral("[Rule words]") << ruleWords << QStringLiteral("[Statistics]") << QStringLiteral("c\t10")
          << QStringLiteral("w\t100") << QStringLiteral("p\t90") << QStringLiteral("[Categories]") << categories
          << classifier << QStringLiteral("[End]");
        return l;
    }
};

ModelText weatherModel() {
    ModelText m;
    // The entries are chosen to compete. RAIN is excluded but also fits RAIN*, YORK is part of
    // NEW_YORK, and AT is part of the excluded NOT_AT_ALL. Underscores stand for the spaces of an
    // expression, and EXTRA is a category without a dictionary entry.
    m.exclusions = {"RAIN", "THE", "NOT_AT_ALL"};
    m.dictionary = {"STORM\tWEATHER\t1", "RAIN*\tWEATHER\t2", "NEW_YORK\tPLACE\t1", "YORK\tPLACE2\t1", "CALM\tMOOD\t1",
                    "AT\tSMALL\t1"};
    m.categories = {"WEATHER\t1", "PLACE\t1", "PLACE2\t1", "MOOD\t1", "SMALL\t1", "EXTRA\t1"};
    return m;
}

TEST(TLXObject, CategorisesWordsPatternsExpressionsAndExclusions) {
    TLXObject model;
    model.LoadModelLines(weatherModel().lines(), QStringLiteral("/models/weather.lclas"));
    EXPECT_TRUE(model.ModelLoaded);
    EXPECT_TRUE(model.InfoStr.startsWith(QStringLiteral("Filename:\tweather.lclas\r\n\r\n"))) << model.InfoStr.toStdString();
    EXPECT_TRUE(model.InfoStr.contains(QStringLiteral("Excluded words:\t3\r\n")));
    EXPECT_TRUE(model.InfoStr.contains(QStringLiteral("Dictionary items:\t6\r\n\r\nClassifier:\t<none>\r\n")));
    EXPECT_EQ(model.Categories(), (QStringList{"EXTRA", "MOOD", "PLACE", "PLACE2", "SMALL", "WEATHER"}));

    // WEATHER gets 1 from storm and 2 from rainfall, the weight of RAIN*. With 1 each for PLACE,
    // MOOD, SMALL and EXTRA, TotalCats is 7. The text has 15 words, but an expression counts as
    // one: New York saves one and not at all saves two, leaving 12.
    model.CodeThisText(QStringLiteral("The storm. Rain and rainfall in New York; not at all calm, extra at sea."), true);
    // RAIN is excluded although RAIN* would match it; NEW YORK takes YORK with it; the excluded
    // expression NOT AT ALL takes AT with it; EXTRA stands for itself.
    EXPECT_EQ(model.CategoryTotal(QStringLiteral("WEATHER")), 3.0);
    EXPECT_EQ(model.CategoryTotal(QStringLiteral("PLACE")), 1.0);
    EXPECT_EQ(model.CategoryTotal(QStringLiteral("PLACE2")), 0.0);
    EXPECT_EQ(model.CategoryTotal(QStringLiteral("MOOD")), 1.0);
    EXPECT_EQ(model.CategoryTotal(QStringLiteral("SMALL")), 1.0) << "only the AT outside the expression";
    EXPECT_EQ(model.CategoryTotal(QStringLiteral("EXTRA")), 1.0);
    // THE STORM RAIN AND RAINFALL IN NEW NOT CALM EXTRA AT SEA
    EXPECT_EQ(model.TotalWords, 12);
    EXPECT_EQ(model.TotalCats, 7.0);

    // A new text starts from nothing.
    model.CodeThisText(QStringLiteral("calm"), false);
    EXPECT_EQ(model.CategoryTotal(QStringLiteral("WEATHER")), 0.0);
    EXPECT_EQ(model.TotalWords, 1);
}

TEST(TLXObject, OverlapsLongTextsAndCharacters) {
    ModelText m = weatherModel();
    m.options = QStringLiteral("FFTFFFFFFFFF");
    // The comma is a decimal sign here, so the weight reads as 0.5. STORM now stands under two
    // categories, and the third option lets it count in both.
    m.dictionary << QStringLiteral("STORM\tDANGER\t0,5");
    m.categories << QStringLiteral("DANGER\t1");
    TLXObject model;
    model.LoadModelLines(m.lines(), QStringLiteral("m.lclas"));
    model.CodeThisText(QStringLiteral("storm"), true);
    EXPECT_EQ(model.CategoryTotal(QStringLiteral("WEATHER")), 1.0);
    EXPECT_EQ(model.CategoryTotal(QStringLiteral("DANGER")), 0.5);

    // 5,000 characters are read through the blocks to the end, no word cut at a block's edge.
    QString text;
    while (text.size() < 4990) text += QStringLiteral("storm ");
    // The loop stops at 4992 characters, which is 832 times the six of "storm ". WEATHER must
    // reach 832 and the word count 833 with the final calm, so a word cut or read twice at a
    // block's edge would show.
    const int storms = int(text.size() / 6);
    text += QStringLiteral("calm");
    model.CodeThisText(text, false);
    EXPECT_EQ(model.CategoryTotal(QStringLiteral("WEATHER")), double(storms));
    EXPECT_EQ(model.CategoryTotal(QStringLiteral("MOOD")), 1.0);
    EXPECT_EQ(model.TotalWords, storms + 1);

    // A character above U+00FF ends a word; the apostrophe (an accepted character) does not.
    model.CodeThisText(QStringLiteral("calm\u0416storm o'clock"), false);
    EXPECT_EQ(model.CategoryTotal(QStringLiteral("MOOD")), 1.0);
    EXPECT_EQ(model.CategoryTotal(QStringLiteral("WEATHER")), 1.0);
    // The three words are calm, storm and o'clock. Splitting at the apostrophe would give four.
    EXPECT_EQ(model.TotalWords, 3);
}

TEST(TLXObject, BracketsBracesAndStemming) {
    ModelText m = weatherModel();
    m.options = QStringLiteral("FFFFFFTTFFFF");  // skip braces, skip brackets
    TLXObject skip;
    skip.LoadModelLines(m.lines(), QStringLiteral("m.lclas"));
    skip.CodeThisText(QStringLiteral("storm {storm storm} [storm] calm"), true);
    EXPECT_EQ(skip.CategoryTotal(QStringLiteral("WEATHER")), 1.0);
    EXPECT_EQ(skip.CategoryTotal(QStringLiteral("MOOD")), 1.0);

    m.options = QStringLiteral("FFFFFFFFTFFF");  // brackets only
    TLXObject only;
    only.LoadModelLines(m.lines(), QStringLiteral("m.lclas"));
    only.CodeThisText(QStringLiteral("storm [storm calm] storm [{storm} calm] storm"), true);
    // Only the storm of the first bracket counts. The ones outside are not read, and the one in
    // braces inside the second bracket is left out although the option to skip braces is off.
    EXPECT_EQ(only.CategoryTotal(QStringLiteral("WEATHER")), 1.0);
    EXPECT_EQ(only.CategoryTotal(QStringLiteral("MOOD")), 2.0);

    m.options = QStringLiteral("FFFFFFFFFFFF");
    m.stemming = QStringLiteral("English (Porter)");
    TLXObject stem;
    stem.LoadModelLines(m.lines(), QStringLiteral("m.lclas"));
    stem.CodeThisText(QStringLiteral("Storms storming calmly"), true);
    // Storms and storming both reduce to storm, so they match the entry STORM without being
    // listed.
    EXPECT_EQ(stem.CategoryTotal(QStringLiteral("WEATHER")), 2.0);
}

TEST(TLXObject, NaiveBayesAndNeighbourModelsClassifyTheFeatureVector) {
    ModelText m = weatherModel();
    m.classifier = {"[Classifier settings]", "m\tNaive", "d\t1", "w\t1", "k\t3", "u\tT",
                    "[Attributes]", "WEATHER\t2", "MOOD\t0,5", "broken line\tweight",
                    "[Labels]", "1\tStormy", "2\tQuiet",
                    "[Naive bayes]", "h\t3\t1", "f\t9\t1\t0", "h\t2\t2", "f\t1\t6\t0"};
    TLXObject nb;
    nb.LoadModelLines(m.lines(), QStringLiteral("nb.lclas"));
    EXPECT_TRUE(nb.InfoStr.contains(QStringLiteral("Classifier:\tNaive\r\nData:\tFrequency x IDF\r\nAttributes:\t3\r\nNumber of classes:\t2\r\n")))
        << nb.InfoStr.toStdString();
    nb.CodeThisText(QStringLiteral("storm rainfall calm"), true);
    ASSERT_EQ(nb.B.size(), 3u);
    // Storm adds 1 and rainfall 2, so WEATHER totals 3 and enters the vector as log10(1 + 3) times
    // the attribute weight 2. MOOD totals 1 and gives log10(1 + 1) times 0.5.
    EXPECT_NEAR(nb.B[0], std::log10(4.0) * 2, 1e-12);
    EXPECT_NEAR(nb.B[1], std::log10(2.0) * 0.5, 1e-12);
    EXPECT_EQ(nb.B[2], 0.0) << "an attribute line without a weight names no category";
    // The vector is about 1.20 for WEATHER and 0.15 for MOOD. That suits the first class, whose
    // counts are 9 and 1, better than the second with 1 and 6.
    EXPECT_EQ(nb.NaiveBayes.Classify(nb.B), QStringLiteral("1"));
    EXPECT_EQ(nb.GetLabel(QStringLiteral("1")), QStringLiteral("Stormy"));
    // A class without a label is returned as it came.
    EXPECT_EQ(nb.GetLabel(QStringLiteral("9")), QStringLiteral("9"));

    m.classifier = {"[Classifier settings]", "m\tKNN", "d\t0", "w\t0", "k\t1", "u\tF",
                    "[Attributes]", "WEATHER\t1", "MOOD\t1",
                    "[Labels]", "A\tWindy", "B\tStill",
                    "[Database]", "train.db", "CLASS",
                    "[INVERTED INDEX]", "WEATHER", "\t0\t1", "MOOD", "\t1\t1",
                    "[KNN INDEX]", "one\tA\t1", "two\tB\t1"};
    TLXObject knn;
    knn.LoadModelLines(m.lines(), QStringLiteral("knn.lclas"));
    EXPECT_TRUE(knn.InfoStr.contains(QStringLiteral("Number of neighbors:\t1\r\nIndexed documents:\t2\r\n Number of classes:\t2\r\n")))
        << knn.InfoStr.toStdString();
    knn.CodeThisText(QStringLiteral("calm calm"), true);
    // Two calms give 1 and not 2, so with these settings the vector records presence. It equals
    // the second indexed document, which has MOOD alone and belongs to class B, and with one
    // neighbour that document decides.
    EXPECT_EQ(knn.B, (std::vector<double>{0.0, 1.0}));
    EXPECT_EQ(knn.GetLabel(knn.Knn.Classify(knn.B)), QStringLiteral("Still"));
}

TEST(TLXObject, RefusesModelsItCannotReadOrMustNotRun) {
    ModelText m = weatherModel();
    m.preprocessing = QStringLiteral("clean.exp");
    TLXObject model;
    try {
        model.LoadModelLines(m.lines(), QStringLiteral("m.lclas"));
        // FAIL returns from the test, so it is reached only when loading did not throw. The
        // message must name the routine so that the user learns what stopped the model.
        FAIL() << "a model with a preprocessing routine was read";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("clean.exp"), std::string::npos) << e.what();
    }
    EXPECT_FALSE(model.ModelLoaded);
    QStringList noRules = weatherModel().lines();
    noRules.removeAll(QStringLiteral("[Rules]"));
    EXPECT_THROW(model.LoadModelLines(noRules, QStringLiteral("m.lclas")), std::runtime_error);
    ModelText few = weatherModel();
    // The settings section ends after two lines, where the complete models above have five.
    few.classifier = {"[Classifier settings]", "m\tN", "d\t1"};
    EXPECT_THROW(model.LoadModelLines(few.lines(), QStringLiteral("m.lclas")), std::runtime_error);
    EXPECT_THROW(model.LoadModel(QStringLiteral("/nonexistent/folder/m.lclass")), std::runtime_error);
}

// Rules: a target hit T at paragraph 1, sentence 1, word 5 and the candidates given.
struct RuleCase {
    int op;
    int unit;
    std::vector<RuleHit> others;
    bool fires;
};

TEST(LegacyRules, OperatorsAndUnits) {
    // The last number is the word position. With the target at word 5, before and near are each
    // two words away on either side, after is 15 words on in another paragraph, and other has a
    // category the rule does not ask for.
    const RuleHit before{"C", 1, 1, 1, 3}, after{"C", 1, 2, 3, 20}, near{"C", 1, 1, 1, 7}, other{"D", 1, 1, 1, 4};
    const std::vector<RuleCase> cases = {
        {0, 1, {before}, true},   {0, 1, {other}, false},         {1, 1, {}, true},         {2, 1, {before}, false},
        {2, 1, {other}, true},    {3, 1, {before}, true},         {3, 1, {after}, false},   {4, 1, {after}, true},
        {4, 1, {before}, false},  {5, 1, {before, after}, false}, {5, 1, {near}, true},     {6, 1, {before}, true},
        {6, 1, {near}, false},    {7, 1, {before}, true},         {7, 1, {near}, false},    {8, 1, {near}, true},
        {8, 1, {before}, false},  {0, 2, {after}, false},         {0, 2, {before}, true},   {2, 3, {after}, true},
        {2, 3, {before}, false},  {0, 4, {before, after}, false}, {0, 4, {{"C", 1, 9, 9, 5}}, true},
        {0, 0, {before}, false},  {9, 1, {}, true},
    };
    // With a single condition, all and any mean the same, so the expected result may not depend on
    // this setting.
    for (bool matchAll : {true, false})
        for (const RuleCase& c : cases) {
            SCOPED_TRACE(testing::Message() << "operator " << c.op << " unit " << c.unit << " match all " << matchAll);
            RuleInfo rule;
            rule.TargetItem = QStringLiteral("T");
            rule.Items[0] = QStringLiteral("C");
            rule.Operators[0] = c.op;
            rule.DistanceUnit[0] = c.unit;
            rule.Distance[0] = 4;
            rule.MatchAll = matchAll;
            std::vector<RuleHit> hits = {{"T", 1, 1, 1, 5}};
            hits.insert(hits.end(), c.others.begin(), c.others.end());
            // The last argument is the index of the hit tested as target, so T has to be the first
            // element of hits.
            EXPECT_EQ(LXClass::RuleFires(rule, hits, 0), c.fires);
        }
}

TEST(LegacyRules, ParsedFromBothLayoutsAndAppliedToTheText) {
    // After the path, each condition takes four fields: operator, item, unit and distance. Here
    // they are 3, A, 2, 4 and 8, B, 3, 6.
    const RuleInfo current = LXClass::ParseRule("R\tT\t2\t1\tpath\t3\tA\t2\t4\t8\tB\t3\t6", 7);
    EXPECT_EQ(current.NbConditions, 2);
    EXPECT_TRUE(current.MatchAll);
    EXPECT_EQ(current.Operators[0], 3);
    EXPECT_EQ(current.Items[1], QStringLiteral("B"));
    EXPECT_EQ(current.DistanceUnit[1], 3);
    EXPECT_EQ(current.Distance[1], 6);
    // The older layout puts the all-or-any flag between two operator and item pairs and ends with
    // one unit and one distance that serve both conditions. That is why unit 3 also appears for
    // the first and distance 9 for the second.
    const RuleInfo older = LXClass::ParseRule("R\tT\t0\tA\t0\t2\tB\t3\t9", 6);
    EXPECT_EQ(older.NbConditions, 2);
    EXPECT_FALSE(older.MatchAll);
    EXPECT_EQ(older.Operators[1], 2);
    EXPECT_EQ(older.DistanceUnit[0], 3);
    EXPECT_EQ(older.Distance[1], 9);
    // An empty second operator and item leave one condition.
    EXPECT_EQ(LXClass::ParseRule("R\tT\t0\tA\t1\t\t\t1\t0", 6).NbConditions, 1);

    ModelText m = weatherModel();
    m.dictionary << QStringLiteral("FEAR\tFEELING\t1") << QStringLiteral("ALARM\tDANGER\t4");
    m.categories << QStringLiteral("FEELING\t1") << QStringLiteral("DANGER\t1");
    // Storm near fear in one sentence adds DANGER; a second rule then builds on that hit.
    m.rules = {"ALARM\tWEATHER\t1\t1\tpath\t3\tFEELING\t3\t5", "CALM\t#DANGER\t1\t1\tpath\t0\tWEATHER\t1\t0",
               "NOTHING\tWEATHER\t1\t1\tpath\t1\t\t1\t0"};
    m.ruleWords = {"STORM\tWEATHER", "FEAR\tFEELING"};
    TLXObject model;
    model.LoadModelLines(m.lines(), QStringLiteral("rules.lclas"));
    EXPECT_TRUE(model.InfoStr.contains(QStringLiteral("Rules:\t3\r\n")));
    model.CodeThisText(QStringLiteral("The storm brought fear. Calm."), true);
    EXPECT_EQ(model.CategoryTotal(QStringLiteral("DANGER")), 4.0);
    EXPECT_EQ(model.CategoryTotal(QStringLiteral("MOOD")), 2.0) << "one calm word and one from the rule";
    // Storm and fear are rule words and give the first two hits, the two rules the others. The
    // word calm counts in MOOD but is no rule word, so it leaves no hit.
    ASSERT_EQ(model.LastHits().size(), 4u);
    EXPECT_EQ(model.LastHits()[2].Category, QStringLiteral("#DANGER"));
    // The added hit takes the position of its target, storm, the second word.
    EXPECT_EQ(model.LastHits()[2].Word, 2);
    EXPECT_EQ(model.LastHits()[3].Category, QStringLiteral("#MOOD"));

    // Storm and fear are again two words apart, inside the rule's distance of 5, so it is the
    // sentence break alone that stops the rule.
    model.CodeThisText(QStringLiteral("A storm. Then fear."), false);
    EXPECT_EQ(model.CategoryTotal(QStringLiteral("DANGER")), 0.0) << "fear is in another sentence";
    EXPECT_EQ(model.LastHits().size(), 2u) << "a rule named after no dictionary entry adds nothing";
}

}  // namespace

}  // namespace lxclass_test
