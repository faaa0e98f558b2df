/*
 * Checks query by example from single numbers up to a search over 20,000 texts. A text becomes
 * counted terms, an index gives each term a weight by how rare it is, a prepared query combines
 * both, and units are scored against it while a collector keeps the best. Grades given to the hits
 * feed the next query as examples and non-examples. The scan tests run these steps over two cases
 * in memory, and the last large test compares ranking and scores with a NumPy reference. Index,
 * query and units must be made with the same stop words and fuzzy setting, or their terms do not
 * meet.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <iostream>
#include <random>

#include "core/KMiscText.h"
#include "document/DocNotation.h"
#include "retrieval/text/MemoryTextSource.h"
#include "retrieval/text/QueryByExample.h"
#include "support/CpuTime.h"
#include "support/ReferenceScript.h"
#include "support/Sanitizers.h"

namespace query_by_example_test {
namespace {

using namespace QueryByExampleFrm;
using texttest::MemorySource;

// Stored form of one coding; the key keeps two codings distinct.
QString coding(const QString& code, int key) {
    return code + QStringLiteral(":45000&Ann%K") + QString::number(key) + QStringLiteral("-000") + QChar(0x00A6);
}

// Writes the notation as RTF, the form in which a case holds its documents. <A and >A enclose a
// coding that is looked up in names.
QByteArray rtfOf(const QString& notation, const QHash<QChar, QString>& names = {}) {
    richtext::RichText rt;
    doctest::build(rt, notation, names);
    return rt.SaveToRtf();
}

// Copies the terms into an ordered map, so that a comparison does not depend on the order in which
// Terms is walked and a failure prints them sorted.
std::map<QString, int> sorted(const Terms& t) {
    std::map<QString, int> m;
    for (auto it = t.cbegin(); it != t.cend(); ++it) m[it.key()] = it.value();
    return m;
}

TEST(QueryByExampleNumbers, IdfMinimumAndRounding) {
    // The expected values fit log10(1.2 × documents / documents with the term) × 10000. For 10 of
    // 10 that is log10(1.2) = 0.0792, so a word found in every document still keeps a small
    // positive weight.
    EXPECT_EQ(IdfInteger(10, 10), 792);
    EXPECT_EQ(IdfInteger(10, 1), 10792);
    EXPECT_EQ(IdfInteger(12, 10), 1584);  // log10(1.44): 0.15836 x 10000
    const struct {
        double m;
        int t;
    } minima[] = {{0.001, 9}, {0.0, -1}, {0.1, 999}, {0.00125, 11}, {0.00135, 13}};
    for (const auto& c : minima) EXPECT_EQ(MinimumScore(c.m), c.t) << c.m;
    const struct {
        double v;
        qint64 r;
    } halves[] = {{0.5, 0}, {1.5, 2}, {2.5, 2}, {-0.5, 0}, {-1.5, -2}, {2.4999, 2}, {7.5000001, 8}};
    for (const auto& c : halves) EXPECT_EQ(RoundHalfEven(c.v), c.r) << c.v;
}

TEST(QueryByExampleTerms, ExactAndFuzzyTerms) {
    const QSet<QString> none, stops{QStringLiteral("THE")};
    const struct {
        const char* text;
        bool fuzzy;
        const QSet<QString>* stops;
        // Fuzzy terms are the word itself plus each run of four characters of the word set between
        // underscores. _CATS_ gives _CAT, CATS and ATS_, so CATS counts twice. _A_ is shorter than
        // four and adds nothing. Digits split words and form no terms, and a stop word loses its
        // fragments too.
        std::map<QString, int> terms;
    } cases[] = {
        {"CAT", true, &none, {{"CAT", 1}, {"_CAT", 1}, {"CAT_", 1}}},
        {"cats", true, &none, {{"CATS", 2}, {"_CAT", 1}, {"ATS_", 1}}},
        {"a", true, &none, {{"A", 1}}},
        {"ab", true, &none, {{"AB", 1}, {"_AB_", 1}}},
        {"The cat, the CAT2dog.", false, &none, {{"THE", 2}, {"CAT", 2}, {"DOG", 1}}},
        {"The cat, the CAT2dog.", false, &stops, {{"CAT", 2}, {"DOG", 1}}},
        {"the", true, &stops, {}},
        {"été 12 Ärger", false, &none, {{"ÉTÉ", 1}, {"ÄRGER", 1}}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(sorted(TextToTerms(QString::fromUtf8(c.text), *c.stops, c.fuzzy)), c.terms) << c.text;
    // The fuzzy query word CAT and the unit word CATS share _CAT.
    const Terms q = TextToTerms(QStringLiteral("cat"), none, true), u = TextToTerms(QStringLiteral("cats"), none, true);
    QStringList shared;
    for (auto it = q.cbegin(); it != q.cend(); ++it)
        if (u.contains(it.key())) shared << it.key();
    EXPECT_EQ(shared, QStringList{"_CAT"});
}

TEST(QueryByExampleIndex, StoredFormRoundTripsInSortedOrder) {
    WordIndexBuilder b({}, false);
    b.addDocument(QStringLiteral("zebra apple"));
    b.addDocument(QStringLiteral("apple"));
    // An empty document has no words but still counts in the total, which makes the other words
    // rarer: APPLE is in 2 of 3 documents, not 2 of 2.
    b.addEmptyDocument();
    const WordIndex index = b.finish();
    EXPECT_EQ(b.documents(), 3);
    EXPECT_EQ(index.value(QStringLiteral("APPLE")), IdfInteger(3, 2));
    EXPECT_EQ(index.value(QStringLiteral("ZEBRA")), IdfInteger(3, 1));
    // A missing word gives -1, which cannot be mistaken for a weight of 0.
    EXPECT_EQ(index.value(QStringLiteral("PEAR")), -1);
    const QString content = index.ToContent();
    // One word, a tab and its weight per line, sorted by word, so the same index gives the same
    // text each time.
    EXPECT_EQ(content, QStringLiteral("APPLE\t2553\r\nZEBRA\t5563\r\n"));
    // A line without a tab or with an unreadable number is skipped, and the good lines around it
    // are kept.
    const WordIndex back = WordIndex::FromContent(content + QStringLiteral("broken line\r\nX\tnotanumber\r\n"));
    EXPECT_EQ(back.values(), index.values());
}

TEST(QueryByExampleScore, FormulaAndItsZeroCases) {
    WordIndex index;
    index.set(QStringLiteral("CAT"), 10000);
    index.set(QStringLiteral("DOG"), 5000);
    const QSet<QString> stops;
    const PreparedQuery q = PrepareQuery(QStringLiteral("cat dog bird"), {}, false, index, stops, false);
    // Weights are divided by 10000 here: CAT gives 1 × 1.0 and DOG 1 × 0.5.
    EXPECT_DOUBLE_EQ(q.D, 1.5);  // BIRD is not indexed and adds nothing
    auto score = [&](const char* unit, const PreparedQuery& query) {
        return ComputeSimilarity(TextToTerms(QString::fromLatin1(unit), stops, false), index, query);
    };
    // The second "cat" lifts the score above that of "cat dog" and past 10000, so a score is not a
    // share of a fixed maximum.
    EXPECT_EQ(score("cat cat dog", q), 14038);
    EXPECT_EQ(score("cat dog", q), 9000);  // the unit is the query: (1 + 0.125) / 1.25
    EXPECT_EQ(score("bird fish", q), 0);
    EXPECT_EQ(score("", q), 0);
    const PreparedQuery none = PrepareQuery(QStringLiteral("bird"), {}, false, index, stops, false);
    // No query word is in the index, so D is 0 and a unit must get 0 instead of a division by it.
    EXPECT_EQ(none.D, 0);
    EXPECT_EQ(score("cat dog", none), 0);
    // Weighted: q(t) is the weight / 100 for terms with a weight, the count for the others.
    const PreparedQuery w = PrepareQuery(QStringLiteral("cat cat dog"), {{QStringLiteral("CAT"), 300}}, true, index,
                                         stops, false);
    // CAT occurs twice in the text, but its weight of 300 decides and gives 3.0. DOG has no weight
    // and keeps its count.
    EXPECT_DOUBLE_EQ(w.terms.value(QStringLiteral("CAT")).q, 3.0);
    EXPECT_DOUBLE_EQ(w.terms.value(QStringLiteral("DOG")).q, 1.0);
    // 3.0 × 1.0 for CAT and 1.0 × 0.5 for DOG.
    EXPECT_DOUBLE_EQ(w.D, 3.5);
}

TEST(QueryByExampleHits, TheListIsCutToTheBestAndTheMinimumRises) {
    // Keeps 10 hits and starts with a minimum of 9. Scores 10 to 30 pass, which makes the 21
    // entries that lead to the cut.
    HitCollector c(10, 9);
    for (int s = 9; s <= 30; ++s) {  // 9 is not above the minimum
        Hit h;
        h.score = s;
        h.text = QString::number(s);
        c.offer(std::move(h));
    }
    // 21 entries held after 30 was offered: cut to 10, the minimum the tenth score.
    EXPECT_EQ(c.held(), 10);
    EXPECT_EQ(c.minimum(), 21);
    // A score equal to the minimum is refused, so once the list has been cut a tie with the tenth
    // hit does not get in.
    EXPECT_FALSE(c.accepts(21));
    EXPECT_TRUE(c.accepts(22));
    Hit equal;
    equal.score = 21;
    // Offering without asking accepts first must be harmless: the refused hit leaves the count at
    // 10.
    c.offer(std::move(equal));
    EXPECT_EQ(c.held(), 10);
    // Finish returns the hits from best to worst, so front and back are the ends of the kept range
    // 21 to 30.
    const std::vector<Hit> best = c.finish();
    ASSERT_EQ(best.size(), 10u);
    EXPECT_EQ(best.front().score, 30);
    EXPECT_EQ(best.back().score, 21);
    // Equal scores are ordered by text.
    HitCollector t(5, -1);
    for (const char* s : {"b", "a", "c"}) {
        Hit h;
        h.score = 7;
        h.text = QString::fromLatin1(s);
        t.offer(std::move(h));
    }
    const std::vector<Hit> ordered = t.finish();
    EXPECT_EQ(ordered[0].text, QStringLiteral("a"));
    EXPECT_EQ(ordered[2].text, QStringLiteral("c"));
}

TEST(QueryByExampleFeedback, WeightsOfTheRebuiltQuery) {
    const QSet<QString> stops;
    // A term 3 times in the base, twice in the examples, 4 times in 2 non-examples: 3 + 2 - 4/2.
    const Augmented a =
        BuildAugmented(QStringLiteral("storm storm storm"), {QStringLiteral("storm"), QStringLiteral("storm rain")},
                       {QStringLiteral("storm storm calm"), QStringLiteral("storm storm")}, stops, false);
    EXPECT_EQ(a.weights.value(QStringLiteral("STORM")), 300);
    // RAIN occurs once, in the examples only: 0 + 1 - 0, times 100.
    EXPECT_EQ(a.weights.value(QStringLiteral("RAIN")), 100);
    EXPECT_FALSE(a.weights.contains(QStringLiteral("CALM"))) << "terms only in non-examples are not queried";
    // Each term stands once, in sorted order and followed by a blank. How often it counts is
    // carried by the weights alone, so the text must be used together with them.
    EXPECT_EQ(a.queryText, QStringLiteral("RAIN STORM "));
    // Weights can be negative and go by halves to even.
    const Augmented b = BuildAugmented(QString(), {QStringLiteral("wind")},
                                       {QStringLiteral("wind wind wind"), QStringLiteral("x"), QStringLiteral("y"),
                                        QStringLiteral("wind wind wind wind wind")},
                                       stops, false);
    // 0 in the base and 1 in the examples, minus 8 occurrences spread over all 4 non-examples: 1 -
    // 2 = -1, times 100. The two non-examples without the word lower the average too.
    EXPECT_EQ(b.weights.value(QStringLiteral("WIND")), -100);
    const Augmented c = BuildAugmented(QString(), {QStringLiteral("sun")}, {}, stops, false);
    // Without non-examples nothing is subtracted, and the division by their number must not
    // happen.
    EXPECT_EQ(c.weights.value(QStringLiteral("SUN")), 100);
}

TEST(QueryByExampleGrades, ReducedTextsAndPropagation) {
    const struct {
        const char* in;
        // The results fit this reading: blanks, commas and exclamation marks go, each digit
        // becomes #, and one pass then turns every pair of # into one. So 12 gives #, 123 gives ##
        // and #99# goes through #### to ##. Numbers of one and two digits therefore compare equal.
        const char* out;
    } reduced[] = {{"Hello, world 12!", "HELLOWORLD#"}, {"a1b", "A#B"},   {"123", "##"},
                   {"@me & 5%", "@ME&#%"},              {"7", "#"},       {"#99#", "##"}};
    for (const auto& r : reduced) EXPECT_EQ(UpperLetterOnly(QString::fromLatin1(r.in)), QString::fromLatin1(r.out)) << r.in;
    // Stronger than the form above: digits vanish as well, together with the apostrophes and
    // blanks.
    EXPECT_EQ(SimplifyText(QStringLiteral("It's 3 o'clock!")), QStringLiteral("ITSOCLOCK"));

    // Three steps lead back to the start, so repeated changes of one row go round undefined,
    // relevant and irrelevant.
    EXPECT_EQ(NextGrade(GradeUndefined), GradeRelevant);
    EXPECT_EQ(NextGrade(GradeRelevant), GradeIrrelevant);
    EXPECT_EQ(NextGrade(GradeIrrelevant), GradeUndefined);

    const QStringList texts{QStringLiteral("The storm, 12 hours."), QStringLiteral("the STORM 7 hours"),
                            QStringLiteral("After the storm 5 hours ended."), QStringLiteral("Calm.")};
    std::vector<int> grades(4, GradeUndefined);
    grades[0] = GradeRelevant;
    PropagateGrade(grades, texts, 0, false);
    // Rows 0 and 1 both reduce to THESTORM#HOURS, since 12 and 7 each become one #. Row 2 has more
    // words and stays undefined.
    EXPECT_EQ(grades, (std::vector<int>{GradeRelevant, GradeRelevant, GradeUndefined, GradeUndefined}));
    grades = {GradeIrrelevant, GradeUndefined, GradeUndefined, GradeUndefined};
    // With the last argument true it is enough that another text contains the graded one. "storm #
    // hours" lies inside rows 1 and 2 once both are reduced, and "Calm." does not contain it.
    PropagateGrade(grades, {QStringLiteral("storm # hours"), texts[1], QStringLiteral("the storm 5 hours ended"), texts[3]}, 0,
                   true);
    EXPECT_EQ(grades, (std::vector<int>{GradeIrrelevant, GradeIrrelevant, GradeIrrelevant, GradeUndefined}));
}

TEST(QueryByExampleOptions, OptionStringAndReRun) {
    QbeOptions o;
    o.unit = UnitSentences;
    o.docVars = {QStringLiteral("TEXT")};
    o.sampleText = QStringLiteral("The storm\r\nat night");
    o.maxSuggestions = 250;
    o.fuzzy = true;
    o.addedVars = {QStringLiteral("AGE")};
    const QString info = QRInfo(o);
    // The line break in the sample text is written as a dagger, because the log is split into
    // lines at CR LF; a real break would cut the text in two. Reading turns it back.
    EXPECT_EQ(info, QStringLiteral("<B>Unit:</B> Sentences\r\n<B>In:</B> [TEXT]\r\n<B>Starting Example:</B> Sample text\r\n"
                                   "<B>Text: </B>The storm\u2020at night\r\n<B>Fuzzy string matching</B>: YES\r\n"
                                   "<B>Maximum suggestions:</B>250\r\n"
                                   "<B>Do not retrieve already tagged segments</B>: NO\r\n<B>Add variables:</B>[AGE]"));
    // Gives the option lines as the reader expects them, without the bold marks.
    auto lines = [](const QString& text) { return KMisc::NoHighlight(text).split(QStringLiteral("\r\n")); };
    QbeOptions back;
    OptionsFromLog(lines(info), back);
    EXPECT_EQ(back.unit, UnitSentences);
    EXPECT_EQ(back.docVars, o.docVars);
    EXPECT_EQ(back.source, SourceSampleText);
    EXPECT_EQ(back.sampleText, o.sampleText);
    EXPECT_TRUE(back.fuzzy);
    EXPECT_FALSE(back.untagged);
    EXPECT_EQ(back.maxSuggestions, 250);
    EXPECT_EQ(back.addedVars, o.addedVars);

    // Examples of another project come back as this project's coded segments.
    QbeOptions coded;
    coded.source = SourceOtherProject;
    coded.exampleCodes = {QStringLiteral("Fear"), QStringLiteral("Joy")};
    coded.nonExampleCodes = {QStringLiteral("Calm")};
    coded.untagged = true;
    const QString codedInfo = QRInfo(coded);
    EXPECT_TRUE(codedInfo.contains(QStringLiteral("<B>Starting Example:</B> Coded segments\r\n<B>Examples:</B> [Fear;Joy]\r\n"
                                                  "<B>Non examples:</B> [Calm]")));
    // The line for added variables is written only when there are some.
    EXPECT_FALSE(codedInfo.contains(QStringLiteral("Add variables")));
    QbeOptions codedBack;
    OptionsFromLog(lines(codedInfo), codedBack);
    EXPECT_EQ(codedBack.source, SourceCodedSegments);
    EXPECT_EQ(codedBack.exampleCodes, coded.exampleCodes);
    EXPECT_EQ(codedBack.nonExampleCodes, coded.nonExampleCodes);
    EXPECT_TRUE(codedBack.untagged);
    // The unit was not set before writing, so this is the default carried through the log.
    EXPECT_EQ(codedBack.unit, UnitParagraphs);
    // Missing lines keep the defaults.
    QbeOptions empty;
    OptionsFromLog({}, empty);
    EXPECT_EQ(empty.maxSuggestions, 200);
    EXPECT_EQ(empty.source, SourceSampleText);
}

// Two cases; the first has a Fear coding inside its second paragraph.
class QueryByExampleScan : public ::testing::Test {
protected:
    // Only the storm paragraphs share words with the query "storm harbour": paragraph 1 of the
    // first case is uncoded, paragraph 2 carries Fear, and the first paragraph of the second case
    // carries Joy. The remaining paragraphs are there to be left out.
    void SetUp() override {
        const QHash<QChar, QString> names{{u'A', coding(QStringLiteral("Fear"), 1)},
                                          {u'B', coding(QStringLiteral("Joy"), 2)}};
        src.cases = {
            {QStringLiteral("first"),
             {{QStringLiteral("DOC"), rtfOf(QStringLiteral("The storm hit the harbour.\nLater the <Astorm>A hit the harbour "
                                                           "again. Calm came.\nNo.\nBread and butter."),
                                            names)}},
             {{QStringLiteral("AGE"), QStringLiteral("41")}}},
            {QStringLiteral("second"),
             {{QStringLiteral("DOC"), rtfOf(QStringLiteral("A <Bstorm over the harbour>B today.\nCats sleep."), names)}},
             {{QStringLiteral("AGE"), QStringLiteral("29")}}},
        };
        o.docVars = {QStringLiteral("DOC")};
        o.minimum = 0.001;
    }
    // Does the steps of a search by hand with a fixed query, so that the tests see the scan alone,
    // without examples, grades or a stored index. The index is rebuilt on every call because
    // o.fuzzy may have changed.
    std::vector<Hit> run() {
        const WordIndex index = CreateGlobalIndex(src, {QStringLiteral("DOC")}, stops, o.fuzzy);
        const PreparedQuery q = PrepareQuery(QStringLiteral("storm harbour"), {}, false, index, stops, o.fuzzy);
        return ScanProject(o, src, index, q, stops).hits;
    }
    static QStringList texts(const std::vector<Hit>& hits) {
        QStringList t;
        for (const Hit& h : hits) t << h.text;
        return t;
    }
    MemorySource src;
    QbeOptions o;
    QSet<QString> stops;
};

TEST_F(QueryByExampleScan, ExclusionModesSkipCodedParagraphsButNeverDocuments) {
    std::vector<Hit> hits = run();
    // With the default source and untagged off, codings exclude nothing, so the coded paragraphs
    // are listed too.
    EXPECT_EQ(texts(hits), (QStringList{"The storm hit the harbour.", "A storm over the harbour today.",
                                        "Later the storm hit the harbour again. Calm came."}));
    // Record number, case name, variable and paragraph, with both numbers counted from 1.
    EXPECT_EQ(hits[0].Locator(u'\t'), QStringLiteral("1\tfirst\tDOC\t1"));
    // Example-codes mode: only the excluded codes' paragraphs are skipped.
    o.source = SourceCodedSegments;
    // Written in lower case on purpose: the code in the document is Fear, so names must match
    // regardless of case.
    o.exampleCodes = {QStringLiteral("fear")};
    EXPECT_EQ(texts(run()), (QStringList{"The storm hit the harbour.", "A storm over the harbour today."}));
    // Untagged mode: every coded paragraph is skipped.
    o.untagged = true;
    // Untagged is wider than the example codes, so the Joy paragraph goes as well although Joy is
    // not an example.
    EXPECT_EQ(texts(run()), (QStringList{"The storm hit the harbour."}));
    // Documents are never skipped, and are listed by case.
    o.unit = UnitDocuments;
    o.addedVars = {QStringLiteral("AGE")};
    hits = run();
    // Untagged is still on and both documents contain codings, yet both are returned.
    ASSERT_EQ(hits.size(), 2u);
    EXPECT_TRUE(hits[0].text.startsWith(QStringLiteral("[Case #"))) << hits[0].text.toStdString();
    EXPECT_TRUE(hits[0].text.endsWith(QStringLiteral("...")));
    // A paragraph number of 0 means that the hit is a whole document. Its text is only a shortened
    // line for the list, and fullText holds the content.
    EXPECT_EQ(hits[0].paragraph, 0);
    EXPECT_FALSE(hits[0].fullText.isEmpty());
    for (const Hit& h : hits) EXPECT_EQ(h.added, QStringList{h.record == 1 ? "41" : "29"});
}

TEST_F(QueryByExampleScan, SentencesCarryTheirOffsetInTheParagraph) {
    o.unit = UnitSentences;
    const std::vector<Hit> hits = run();
    // "Calm came." is a unit of its own here and shares no word with the query, so the second
    // paragraph gives one hit, not two.
    ASSERT_EQ(hits.size(), 3u);
    // Looked up by its beginning, because the hits are ordered by score and not by place.
    const Hit* later = nullptr;
    for (const Hit& h : hits)
        if (h.text.startsWith(QStringLiteral("Later"))) later = &h;
    ASSERT_NE(later, nullptr);
    EXPECT_EQ(later->paragraph, 2);
    EXPECT_EQ(later->offset, 0);
    EXPECT_EQ(later->length, int(later->text.size()));
    // For sentences the locator gets two more parts, the offset and the length within the
    // paragraph.
    EXPECT_EQ(later->Locator(u'\t'), QStringLiteral("1\tfirst\tDOC\t2\t0\t%1").arg(later->length));
}

TEST_F(QueryByExampleScan, TheIndexIsStoredPerModeAndReadBack) {
    // Storage is left to callbacks: loadIndex is asked first, and only when it returns nothing is
    // the index built, which calls indexing, and handed to storeIndex.
    QbeSearch s;
    // Keyed by index type, so the exact and the fuzzy index cannot overwrite each other.
    std::map<int, QString> stored;
    int built = 0;
    s.loadIndex = [&](int type) -> std::optional<QString> {
        if (!stored.count(type)) return std::nullopt;
        return stored[type];
    };
    s.storeIndex = [&](int type, const QString& content) { stored[type] = content; };
    s.indexing = [&] { ++built; };
    o.sampleText = QStringLiteral("The storm hit the harbour.");
    // The example source may be null here, because the example is the sample text and no codings
    // have to be read.
    ASSERT_TRUE(s.Run(o, src, src, nullptr, {QStringLiteral("DOC")}));
    EXPECT_EQ(built, 1);
    ASSERT_TRUE(stored.count(kExactIndexType));
    EXPECT_TRUE(stored[kExactIndexType].contains(QStringLiteral("HARBOUR\t")));
    // The suggestion equal to the sample comes back graded relevant.
    EXPECT_EQ(s.hits[0].text, o.sampleText);
    // Grades run parallel to hits: entry r of one belongs to entry r of the other.
    EXPECT_EQ(s.grades[0], GradeRelevant);
    EXPECT_EQ(s.grades[1], GradeUndefined);
    s.Run(o, src, src, nullptr, {QStringLiteral("DOC")});
    EXPECT_EQ(built, 1) << "the stored index is read, not built again";
    // Fuzzy terms are different keys, so the stored exact index cannot serve; the second type is
    // missing and has to be built.
    o.fuzzy = true;
    s.Run(o, src, src, nullptr, {QStringLiteral("DOC")});
    EXPECT_EQ(built, 2);
    // One of the four-character pieces of _STORM_, which an exact index would not contain.
    EXPECT_TRUE(stored[kFuzzyIndexType].contains(QStringLiteral("_STO\t")));
    EXPECT_TRUE(stored.count(kExactIndexType)) << "both indexes are kept";
}

TEST_F(QueryByExampleScan, CodedExamplesAndSearchAgain) {
    QbeSearch s;
    o.source = SourceCodedSegments;
    o.exampleCodes = {QStringLiteral("Joy")};
    // The fourth argument is the source from which the coded example texts are read; here it is
    // the searched project itself.
    ASSERT_TRUE(s.Run(o, src, src, &src, {QStringLiteral("DOC")}));
    // Just the coded words are taken as the example, not the paragraph around them.
    EXPECT_EQ(s.examples, QStringList{"storm over the harbour"});
    // The example text serves both as the base and as an example, so STORM counts 1 + 1, times
    // 100.
    EXPECT_EQ(s.weights.value(QStringLiteral("STORM")), 200) << "the examples count twice";
    // The Joy paragraph itself is excluded; the others are suggested.
    for (const Hit& h : s.hits) EXPECT_FALSE(h.text.contains(QStringLiteral("today")));
    // The user grades the first suggestion irrelevant; the search again keeps it out of the
    // examples and weighs its words down.
    s.grades[0] = GradeIrrelevant;
    // Copied before the search runs again, because that replaces the list of hits.
    const QString rejected = s.hits[0].text;
    s.RunAgain(o, src, src, {QStringLiteral("DOC")});
    EXPECT_EQ(s.nonExamples, QStringList{rejected});
    EXPECT_TRUE(s.baseQuery.isEmpty());
    // The rejected text may have dropped out or moved to another row, so it is looked for by its
    // text; if it is still listed, its grade must have been kept.
    for (std::size_t r = 0; r < s.hits.size(); ++r)
        if (s.hits[r].text == rejected) {
            EXPECT_EQ(s.grades[r], GradeIrrelevant);
        }
}

// --- Speed and the NumPy reference -----------------------------------------------------------

TEST(QueryByExampleSpeed, FiveExamplesOverTwentyThousandUnitsMatchNumpy) {
    // A fixed seed repeats the data from run to run. The distributions may differ between standard
    // libraries, which does no harm because the reference reads the units written by this same
    // run.
    std::mt19937 random(20261215);
    QStringList vocabulary;
    for (int i = 0; i < 3000; ++i) {
        QString w;
        int n = i + 1;
        // Spells i + 1 in base 26 with letters, lowest digit first: 1 gives "b" and 26 gives "ab".
        // Different numbers give different words, and the added x makes each word at least two
        // letters long.
        while (n > 0) {
            w += QChar(u'a' + n % 26);
            n /= 26;
        }
        vocabulary << w + QStringLiteral("x");
    }
    // Zipf-like word choice: a few common words, many rare ones.
    std::vector<double> weights;
    // Word i is drawn with a weight of 1 / (i + 1), so the first is twice as likely as the second
    // and 3000 times as likely as the last.
    for (int i = 0; i < 3000; ++i) weights.push_back(1.0 / (i + 1));
    std::discrete_distribution<int> word(weights.begin(), weights.end());
    std::uniform_int_distribution<int> length(5, 40);
    QStringList units;
    for (int u = 0; u < 20000; ++u) {
        QStringList words;
        const int n = length(random);
        for (int k = 0; k < n; ++k) words << vocabulary[word(random)];
        // The leading number makes every text unique but adds no term, since digits are not words.
        units << QString::number(u) + QStringLiteral(" ") + words.join(u' ') + u'.';
    }
    QStringList examples;
    // Takes units 0, 997, 1994, 2991 and 3988 without their leading number.
    for (int e = 0; e < 5; ++e) examples << units[e * 997].section(u' ', 1);
    const QSet<QString> stops;
    // The index is built once outside the timed part; the limit below covers query building,
    // scoring and collecting.
    WordIndexBuilder builder(stops, false);
    for (const QString& u : units) builder.addDocument(u);
    const WordIndex index = builder.finish();

    std::vector<Hit> best;
    qint64 fastest = -1;
    // The fastest of three attempts in CPU time counts, which keeps other load on the machine from
    // failing the test.
    for (int attempt = 0; attempt < 3; ++attempt) {
        kvtest::ThreadCpuTimer clock;
        // The examples are passed both as the base text and as examples, so their words count
        // twice, as in a search from coded segments.
        const Augmented a = BuildAugmented(examples.join(QStringLiteral("\r\n")), examples, {}, stops, false);
        const PreparedQuery q = PrepareQuery(a.queryText, a.weights, true, index, stops, false);
        HitCollector hits(50, MinimumScore(0.001));
        for (int u = 0; u < units.size(); ++u) {
            const int s = ComputeSimilarity(TextToTerms(units[u], stops, false), index, q);
            // Asked before the hit is made, so the text is not taken over for the many units that
            // cannot enter the list.
            if (!hits.accepts(s)) continue;
            Hit h;
            h.score = s;
            h.text = units[u];
            h.record = quint32(u);
            hits.offer(std::move(h));
        }
        best = hits.finish();
        const qint64 ms = clock.elapsedMs();
        if (fastest < 0 || ms < fastest) fastest = ms;
    }
    std::cout << "query by example, 5 examples over 20,000 units: " << fastest << " ms of CPU" << std::endl;
    // Programs run much slower under sanitizers, so they get twenty times the limit.
    EXPECT_LT(fastest, kSanitized ? 6000 : 300);

    QTemporaryDir dir;
    QFile f(dir.filePath(QStringLiteral("input.tsv")));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // One row per text, marked E for an example or U for a unit. The order of the U rows matters,
    // because a unit is identified by its position.
    for (const QString& e : examples) f.write(("E\t" + e + "\n").toUtf8());
    for (const QString& u : units) f.write(("U\t" + u + "\n").toUtf8());
    // Closing writes out what is still buffered; the script would otherwise read an incomplete
    // file.
    f.close();
    std::vector<QStringList> ref = kvtest::RunFolderReferenceScript(
        QStringLiteral("retrieval/text"), QStringLiteral("reference_qbe.py"), {f.fileName(), QStringLiteral("50")});
    ASSERT_FALSE(ref.empty());
    // The first row holds the mark T and the time of the script. It is printed and then removed,
    // so that the remaining rows line up with the hits.
    ASSERT_EQ(ref.front().value(0), QStringLiteral("T"));
    std::cout << "the NumPy reference over the same units: " << ref.front().value(1).toStdString() << " ms"
              << std::endl;
    ref.erase(ref.begin());
    ASSERT_EQ(ref.size(), best.size());
    // Position, unit and score must all agree, so the script has to break ties in the same way as
    // the collector, which orders equal scores by text.
    for (std::size_t i = 0; i < best.size(); ++i) {
        EXPECT_EQ(ref[i].value(0).toInt(), int(best[i].record)) << i;
        EXPECT_EQ(ref[i].value(1).toInt(), best[i].score) << i;
    }
}

TEST(QueryByExampleQuote, TitleAndHeaderNameTheExamples) {
    QbeOptions o;
    o.unit = UnitSentences;
    o.sampleText = QStringLiteral("the storm");
    // The bold marks are removed before the text is cut to 30 characters, so they neither use up
    // the length nor get cut in half.
    EXPECT_EQ(QuoteTitle(QStringLiteral("Then the <B>storm</B> came over the harbour at night")),
              QStringLiteral("Query by example - Then the storm came over the h..."));
    // The case name is trimmed, and the search type is not mentioned for an exact search.
    EXPECT_EQ(QuoteHeader(QStringLiteral(" Alice "), QStringLiteral("TEXT"), o),
              QStringLiteral("Case: Alice\r\nVariable: TEXT\r\nSearch Unit: Sentences\r\nStarting Example: the storm"));
    o.source = SourceOtherProject;
    o.exampleCodes = {QStringLiteral("Fear"), QStringLiteral("Joy")};
    o.fuzzy = true;
    // With codes as the source, two lists replace the starting example. The one for non-examples
    // is written even when it is empty, and fuzzy matching adds the last line.
    EXPECT_EQ(QuoteHeader(QStringLiteral("Alice"), QStringLiteral("TEXT"), o),
              QStringLiteral("Case: Alice\r\nVariable: TEXT\r\nSearch Unit: Sentences\r\nSimilar to: \"[Fear;Joy]\"\r\n"
                             "Different from: []\r\nSearch type: Fuzzy"));
}

TEST(QueryByExampleGrades, SetSelectionAsGradesTheListedRowsOnly) {
    std::vector<int> grades{GradeUndefined, GradeRelevant, GradeUndefined, GradeIrrelevant};
    // There are four rows, so 7 and -1 point outside and must be ignored. Row 3 shows that an
    // existing grade is overwritten, and row 2 that an unlisted row is left alone.
    SetGrades(grades, {0, 3, 7, -1}, GradeRelevant);
    EXPECT_EQ(grades, (std::vector<int>{GradeRelevant, GradeRelevant, GradeUndefined, GradeRelevant}));
    SetGrades(grades, {1}, GradeUndefined);
    EXPECT_EQ(grades[1], GradeUndefined);
}

}  // namespace
}  // namespace query_by_example_test
