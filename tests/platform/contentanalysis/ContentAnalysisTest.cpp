/*
 * Checks the content analysis library, which keeps settings and results under an instance number.
 * A test sets lists and switches for an instance, processes a text and then asks for category
 * lines, expressions or token counts. Settings stay in force from one text to the next, so a test
 * can change a single switch and process again. The last test works on the library shared by the
 * process and resets it before and after; the others create their own.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include "platform/contentanalysis/ContentAnalysis.h"

namespace content_analysis_test {
namespace {

using hvCommon::ContentAnalysisLibrary;

// An instance with a small dictionary, as the models configure it.
void configure(ContentAnalysisLibrary& lib, quint32 instance) {
    lib.SetExclusionList("HOMELESS\r\n", instance);
    // Lines are separated by CR LF and their parts by tabs: category, entry, value. The values
    // differ so that a sum can be told from a count.
    lib.DictionaryCustom("FAMILY\tHOME\t1\r\nFAMILY\tMOTHER\t2\r\nWORK\tJOB*\t0.5", instance);
    lib.SetAcceptedCharacters("", instance);
    lib.SetAcceptNumericalCharacters(true, instance);
    // The apostrophe keeps "mother's" together as one word.
    lib.SetEmbeddedCharacters("'", instance);
    // Setting a list is not enough: it is applied only while its switch is on.
    lib.SetDictionaryIsActive(true, instance);
    lib.SetExclusionIsActive(true, instance);
}

TEST(ContentAnalysis, AnswersWithCategoryLinesExpressionsAndTokens) {
    ContentAnalysisLibrary lib;
    configure(lib, 0);
    lib.BeginUpdate(0);
    lib.ProcessTextString("Home, mother's jobs and a homeless job at home", 1, 1, false, 0);
    lib.EndUpdate(0);
    EXPECT_TRUE(lib.DbIndexingIsFinished(0)) << "the results are ready at once";
    // JOBS and JOB bring 0.5 each, so WORK sums to 1 here and counts 2 in the next check.
    // "homeless" adds nothing to either.
    EXPECT_EQ(lib.CategoriesAndFrequencies(1, 1, 0, 0, 0), QString("FAMILY=2\r\nWORK=1"))
        << "with b = 1 the values are summed (HOME twice; MOTHER'S is one word, so MOTHER does not match)";
    EXPECT_EQ(lib.CategoriesAndFrequencies(1, 0, 0, 0, 0), QString("FAMILY=2\r\nWORK=2")) << "with b = 0 matches are counted";
    // Expressions come in text order, not sorted: "jobs" stands before "job" in the text.
    EXPECT_EQ(lib.CategoryListOfExpressions("WORK", 0), QString("JOBS\r\nJOB"));
    EXPECT_EQ(lib.CategoryListOfExpressions("NOTHING", 0), QString());
    // The excluded word still counts as a token: home, mother's, jobs, and, a, homeless, job, at,
    // home.
    EXPECT_EQ(lib.NumberOfTokensInDocument(0), 9u);
    lib.ClearDLLReturnObject(0);
    lib.ClearResults(0);
    EXPECT_EQ(lib.CategoriesAndFrequencies(1, 1, 0, 0, 0), QString());
    EXPECT_EQ(lib.NumberOfTokensInDocument(0), 0u);
}

TEST(ContentAnalysis, NumbersCountAsTokensOnlyWhenAccepted) {
    ContentAnalysisLibrary lib;
    configure(lib, 0);
    lib.ProcessTextString("room 12 and 3,5 rooms", 1, 0, false, 0);
    // The comma splits "3,5" into two tokens: room, 12, and, 3, 5, rooms. Without numbers only
    // room, and, rooms remain.
    EXPECT_EQ(lib.NumberOfTokensInDocument(0), 6u);
    lib.SetAcceptNumericalCharacters(false, 0);
    lib.ProcessTextString("room 12 and 3,5 rooms", 1, 0, false, 0);
    EXPECT_EQ(lib.NumberOfTokensInDocument(0), 3u);
}

TEST(ContentAnalysis, InstancesAreApartAndDestroyForgetsTheSettings) {
    ContentAnalysisLibrary lib;
    configure(lib, 0);
    lib.ProcessTextString("home", 1, 0, false, 1);
    EXPECT_EQ(lib.CategoriesAndFrequencies(1, 0, 0, 0, 1), QString()) << "instance 1 has no dictionary";
    lib.ProcessTextString("home", 1, 0, false, 0);
    EXPECT_EQ(lib.CategoriesAndFrequencies(1, 0, 0, 0, 0), QString("FAMILY=1"));
    lib.Destroy(0);
    EXPECT_FALSE(lib.HasInstance(0));
    // Processing under a destroyed number is allowed, but the dictionary is gone, so no category
    // is found.
    lib.ProcessTextString("home", 1, 0, false, 0);
    EXPECT_EQ(lib.CategoriesAndFrequencies(1, 0, 0, 0, 0), QString());
}

TEST(ContentAnalysis, InactiveListsAreNotApplied) {
    ContentAnalysisLibrary lib;
    configure(lib, 0);
    lib.SetExclusionIsActive(false, 0);
    // The wildcard makes "homeless" a match, which the exclusion list would hide if it were still
    // active.
    lib.DictionaryCustom("FAMILY\tHOME*\t1", 0);
    lib.ProcessTextString("homeless", 1, 0, false, 0);
    EXPECT_EQ(lib.CategoriesAndFrequencies(1, 0, 0, 0, 0), QString("FAMILY=1"));
    lib.SetDictionaryIsActive(false, 0);
    lib.ProcessTextString("homeless", 1, 0, false, 0);
    EXPECT_EQ(lib.CategoriesAndFrequencies(1, 0, 0, 0, 0), QString());
}

TEST(ContentAnalysis, SubstitutionsAndTheLemmatiserAddWordsForEntries) {
    QTemporaryDir dir;
    const QString lemmas = dir.filePath("english.lem");
    {
        // The enclosing block closes the file, so its content is written out before the library
        // reads it.
        QFile f(lemmas);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // A line holds the word form, a tab and the base form. The byte order mark and the line
        // without a tab must neither spoil the other lines nor raise an error message.
        f.write("\xEF\xBB\xBFmothers\tmother\r\nhomes\thome\r\nbroken line\r\n");
    }
    ContentAnalysisLibrary lib;
    configure(lib, 0);
    // Each line maps a word of the text to a dictionary entry, so "children" counts for KID even
    // while the lemmatiser is off.
    lib.SetSubstitutionList("CHILDREN\tKID\r\nJOBS\tJOB*", 0);
    lib.DictionaryCustom("FAMILY\tHOME\t1\r\nFAMILY\tMOTHER\t1\r\nKIDS\tKID\t1\r\nWORK\tJOB*\t1", 0);
    lib.ProcessTextString("children, mothers, homes", 1, 0, false, 0);
    EXPECT_EQ(lib.CategoriesAndFrequencies(1, 0, 0, 0, 0), QString("KIDS=1")) << "the lemmatiser is not active yet";
    lib.SetLemmatizerFileName(lemmas, 0);
    lib.SetLemmatizerIsActive(true, 0);
    lib.ProcessTextString("children, mothers, homes", 1, 0, false, 0);
    EXPECT_EQ(lib.CategoriesAndFrequencies(1, 0, 0, 0, 0), QString("FAMILY=2\r\nKIDS=1"));
    // The expressions show the words as they stand in the text, not the base forms they were
    // matched through.
    EXPECT_EQ(lib.CategoryListOfExpressions("FAMILY", 0), QString("MOTHERS\r\nHOMES"));
    EXPECT_TRUE(lib.ErrorMessage().isEmpty());

    lib.SetLemmatizerFileName(dir.filePath("missing.lem"), 0);
    lib.ProcessTextString("mothers", 1, 0, false, 0);
    EXPECT_EQ(lib.CategoriesAndFrequencies(1, 0, 0, 0, 0), QString()) << "without its file the lemmatiser is off";
    EXPECT_TRUE(lib.ErrorMessage().contains("missing.lem")) << lib.ErrorMessage().toStdString();
}

TEST(ContentAnalysis, BracketSwitchesLeaveTextOut) {
    ContentAnalysisLibrary lib;
    configure(lib, 0);
    // One home stands outside, two in brackets and one in braces, so the count tells which parts
    // were read: leaving out brackets gives 1 + 1 = 2, leaving out both gives 1.
    const QString text = "home [home home] {home}";
    struct Case {
        bool inOnly, notBraces, notBrackets;
        const char* expected;
    };
    for (const Case& c : {Case{false, false, false, "FAMILY=4"}, Case{true, false, false, "FAMILY=2"},
                          Case{false, true, false, "FAMILY=3"}, Case{false, false, true, "FAMILY=2"},
                          Case{false, true, true, "FAMILY=1"}}) {
        // All three switches are set in each round because the instance keeps those of the round
        // before.
        lib.SetTextInBracketsOnly(c.inOnly, 0);
        lib.SetTextNotInBracesOnly(c.notBraces, 0);
        lib.SetTextNotInBracketsOnly(c.notBrackets, 0);
        lib.ProcessTextString(text, 1, 0, false, 0);
        EXPECT_EQ(lib.CategoriesAndFrequencies(1, 0, 0, 0, 0), QString(c.expected))
            << c.inOnly << c.notBraces << c.notBrackets;
    }
}

TEST(ContentAnalysis, TheProcessLibraryCanBeMadeUnavailable) {
    QString why;
    hvCommon::ResetContentAnalysisLibrary();
    ContentAnalysisLibrary* lib = hvCommon::LoadContentAnalysisLibrary(&why);
    ASSERT_NE(lib, nullptr);
    EXPECT_EQ(hvCommon::LoadContentAnalysisLibrary(&why), lib) << "one library for the process";
    // This takes effect even though the library has already been loaded.
    hvCommon::SetContentAnalysisUnavailableForTests(true);
    EXPECT_EQ(hvCommon::LoadContentAnalysisLibrary(&why), nullptr);
    EXPECT_FALSE(why.isEmpty());
    // The reset also lifts the unavailable state, so the next load succeeds again.
    hvCommon::ResetContentAnalysisLibrary();
    EXPECT_NE(hvCommon::LoadContentAnalysisLibrary(&why), nullptr);
}

}  // namespace
}  // namespace content_analysis_test
