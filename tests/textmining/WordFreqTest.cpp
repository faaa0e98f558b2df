/*
 * Checks word counting from plain text up to the list of repeated phrases. A text is split into
 * upper-case words that are tallied in a tagged list; a run does this unit by unit and also writes
 * the tokens to a file, from which the extractor builds the phrase file that is read back at the
 * end. The counts, the stop list, the folders and the hook that starts the extractor are global,
 * so the fixture resets or redirects them around each test. A run must be finished before its
 * files are read.
 */
#include <QDir>
#include <QFile>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <map>
#include <random>

#include "core/FastStringList.h"
#include "core/KMiscFolders.h"
#include "core/StopWordsFrm.h"
#include "support/Sanitizers.h"
#include "support/TempDir.h"
#include "textmining/WordFreqFrm.h"

namespace word_freq_test {

using namespace WordFreqFrm;

namespace {

// Drops the order of the list, so tests that care about sorting compare the strings themselves. If
// a word stood in the list twice, the later count would win.
std::map<QString, qint64> asMap(const FastStringList& list) {
    std::map<QString, qint64> m;
    for (int i = 0; i < list.Count(); ++i) m[list.Strings(i)] = list.Tag(i);
    return m;
}

// Points the temporary and dictionary folders at a scratch folder and replaces the extractor hook
// by one that only records the folder it is given. No test here therefore starts the real
// extractor through a run.
class WordFreqTest : public kvtest::TempDirTest {
protected:
    void SetUp() override {
        kvtest::TempDirTest::SetUp();
        ResetWordFreq();
        StopWordsFrm::ResetStopWords();
        savedTemp_ = KMisc::TempPath;
        savedDict_ = KMisc::DictPath;
        KMisc::TempPath = path();
        QDir().mkpath(path("dict"));
        KMisc::DictPath = path("dict") + u'/';
        // The hook set next captures this fixture, so the old one must be kept and restored in
        // TearDown; a later call would otherwise reach a destroyed object.
        savedStart_ = StartExtractor;
        StartExtractor = [this](const QString& folder) { started_ << folder; };
    }
    void TearDown() override {
        ResetWordFreq();
        StopWordsFrm::ResetStopWords();
        KMisc::TempPath = savedTemp_;
        KMisc::DictPath = savedDict_;
        StartExtractor = savedStart_;
    }
    // Skipping empty parts drops the piece after the final line end, so the size equals the number
    // of units written.
    QStringList sentenceLines() const {
        return QString::fromUtf8(readFile(path("sentences.txt"))).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    }
    QString savedTemp_, savedDict_;
    std::function<void(const QString&)> savedStart_;
    QStringList started_;
};

TEST_F(WordFreqTest, CountsLetterRunsUpperCasedAndTotalsExcludedWords) {
    FastStringList list, exclusion;
    WFTextToWordFreqList(u"It's a well-known fact", list, nullptr, true);
    // The apostrophe and the hyphen split words: IT, S, A, WELL, KNOWN, FACT.
    EXPECT_EQ(TotalWordCount, 6);
    EXPECT_TRUE(list.Sorted());
    EXPECT_EQ(asMap(list), (std::map<QString, qint64>{{"IT", 1}, {"S", 1}, {"A", 1}, {"WELL", 1}, {"KNOWN", 1}, {"FACT", 1}}));

    exclusion.Add(QStringLiteral("A"));
    WFTextToWordFreqList(u"a fact, a FACT", list, &exclusion, true);
    // Clearing empties the list but not the total: 6 from the first text plus 4 here. The excluded
    // A is missing from the list yet still counts in the total, so rates refer to the whole text.
    EXPECT_EQ(TotalWordCount, 10);
    EXPECT_EQ(asMap(list), (std::map<QString, qint64>{{"FACT", 2}}));
    // Without clear the counts add up.
    WFTextToWordFreqList(u"fact zebra", list, nullptr, false);
    EXPECT_EQ(asMap(list), (std::map<QString, qint64>{{"FACT", 3}, {"ZEBRA", 1}}));
}

// The word is framed by underscores and cut into pieces of four: "_CAT_" gives _CAT and CAT_.
// "_A_" is too short for a piece, so A is counted alone. For DATA the word itself and the middle
// piece are the same string, so it appears twice.
TEST_F(WordFreqTest, FourGramModeCountsTheWordAndItsPieces) {
    NGramMode = 4;
    FastStringList list;
    WFTextToWordFreqList(u"cat a", list, nullptr, true);
    EXPECT_EQ(asMap(list), (std::map<QString, qint64>{{"CAT", 1}, {"_CAT", 1}, {"CAT_", 1}, {"A", 1}}));
    All4GramsPlusWords(QStringLiteral("DATA"));
    EXPECT_EQ(NGramList.ToStringList(), QStringList({"DATA", "_DAT", "DATA", "ATA_"}));
}

TEST_F(WordFreqTest, TokenListCountingSkipsCommas) {
    FastStringList tokens, list;
    for (const char* t : {"NEW", ",", "YORK", "NEW"}) tokens.Add(QString::fromLatin1(t));
    WordListToFreqList(tokens, list, true);
    EXPECT_EQ(asMap(list), (std::map<QString, qint64>{{"NEW", 2}, {"YORK", 1}}));
}

TEST_F(WordFreqTest, SortByCountThenText) {
    FastStringList list;
    list.AddTagged(QStringLiteral("B"), 2);
    list.AddTagged(QStringLiteral("C"), 5);
    list.AddTagged(QStringLiteral("A"), 2);
    SortByCount(list);
    EXPECT_EQ(list.ToStringList(), QStringList({"C", "A", "B"}));
    // 7 of 1000 words is 70 per 10,000. A total of 0 gives 0 instead of a division by zero.
    EXPECT_DOUBLE_EQ(RatePer10K(7, 1000), 70.0);
    EXPECT_DOUBLE_EQ(RatePer10K(7, 0), 0.0);
}

TEST_F(WordFreqTest, ShortTextNeverGuessesALanguage) {
    writeFile("dict/English.stop", "\xEF\xBB\xBFthe\r\nof\r\n");
    const QString shortText = QString(QStringLiteral("the of the cat ")).repeated(20);  // 300 characters
    ASSERT_EQ(shortText.size(), 300);
    // 15 characters times 20 is exactly 300, which is still too short for a guess; the one letter
    // added below crosses the limit. Without a stop list THE leads with 40 occurrences.
    CountOneText(shortText);
    EXPECT_TRUE(StopWordsFrm::CustomStopList.isEmpty());
    EXPECT_EQ(WordFreqList.Strings(0), QStringLiteral("THE"));
    CountOneText(shortText + u'x');
    // The guessed language fills the stop list in sorted order, not in the order of its file. THE
    // and OF then vanish from the counts.
    EXPECT_EQ(StopWordsFrm::CustomStopList, QStringList({"of", "the"}));
    EXPECT_EQ(asMap(WordFreqList), (std::map<QString, qint64>{{"CAT", 20}, {"X", 1}}));
    // 20 times 4 words plus the X. Each call starts the total afresh, otherwise the first text's
    // 80 would be included.
    EXPECT_EQ(TotalWordCount, 81);
}

TEST_F(WordFreqTest, RunWritesOneNumberedLinePerUnit) {
    StopWordsFrm::CustomStopList = {QStringLiteral("the")};
    // The list is set directly, so this call is needed to bring the stop words into the form the
    // counting uses.
    StopWordsFrm::FixStopWords(StopWordsFrm::CustomStopList);
    TWordFreqRun run(true);
    // Three cases with two document variables each.
    for (int c = 1; c <= 3; ++c) {
        run.AddUnit(u"Hello, world!", c);
        run.AddUnit(u"the world", c);
    }
    EXPECT_TRUE(TextFileOpen());
    run.Finish();
    EXPECT_FALSE(TextFileOpen());
    const QStringList lines = sentenceLines();
    ASSERT_EQ(lines.size(), 6);
    const char* numbers[] = {"1", "1", "2", "2", "3", "3"};
    for (int i = 0; i < 6; ++i) EXPECT_TRUE(lines[i].startsWith(QString::fromLatin1(numbers[i]) + u'\t')) << i;
    // Each punctuation mark becomes a comma token of its own, which later keeps phrases from
    // running across it. Stop words stay in the line too, as phrases may contain them.
    EXPECT_EQ(lines[0], QStringLiteral("1\tHELLO , WORLD ,"));
    EXPECT_EQ(lines[1], QStringLiteral("1\tTHE WORLD"));
    // Per case, 4 tokens from "Hello, world!" and 2 from "the world": the total includes the
    // commas and the stop word, 18 in all, though the list holds only 9 occurrences.
    EXPECT_EQ(TotalWordCount, 3 * (4 + 2));
    EXPECT_EQ(asMap(WordFreqList), (std::map<QString, qint64>{{"HELLO", 3}, {"WORLD", 6}}));
    EXPECT_EQ(readFile(path("stop.txt")), QByteArray("\xEF\xBB\xBFthe\r\n"));
    // The cut for this file lies above a single occurrence: HELLO is listed with 3, WORLD with 6
    // is not.
    EXPECT_EQ(readFile(path("hapax.txt")), QByteArray("\xEF\xBB\xBFHELLO\r\n"));
    EXPECT_EQ(started_, QStringList({KMisc::TempPath}));
}

// The file is not created by the constructor, and Finish starts the extractor only if there was
// something to extract.
TEST_F(WordFreqTest, RunWithoutUnitsStartsNothing) {
    TWordFreqRun run(true);
    run.Finish();
    EXPECT_TRUE(started_.isEmpty());
    EXPECT_FALSE(QFile::exists(path("sentences.txt")));
}

TEST_F(WordFreqTest, OpeningTheInputDeletesAnOldResult) {
    // The literal is split because 3 is a hexadecimal digit and would otherwise be read as part of
    // the escape.
    writeFile("phrases.lst", "OLD\x1f" "3\r\n");
    FastStringList tokens;
    tokens.Add(QStringLiteral("A"));
    // An old result left in place could be taken for the outcome of the new extraction.
    ExtractPhrases(tokens, 1);
    EXPECT_FALSE(QFile::exists(path("phrases.lst")));
    // There is no run here whose Finish would close the file.
    CloseTextFile();
}

TEST_F(WordFreqTest, ReadsPhraseFileInItsEncodingAndSkipsBadLines) {
    QByteArray utf8 = "\xEF\xBB\xBF";
    for (int i = 0; i < 1500; ++i) utf8 += QStringLiteral("caf\u00e9 %1\x1f%2\r\n").arg(i).arg(1500 - i).toUtf8();
    // The file holds 1500 valid lines; reading stops at the limit and keeps the file's order, so
    // the first phrase has frequency 1500.
    const auto phrases = ReadPhraseFile(writeFile("a.lst", utf8), 1000);
    ASSERT_EQ(phrases.size(), 1000u);
    EXPECT_EQ(phrases[0].text, QStringLiteral("caf\u00e9 0"));
    EXPECT_EQ(phrases[0].frequency, 1500);

    // No byte-order mark: the ANSI code page.
    const auto ansi = ReadPhraseFile(writeFile("b.lst", "caf\xe9 noir\x1f" "4\r\nbroken\x1fmany\r\nno separator\r\nend\x1f" "1\r\n"), 1000);
    ASSERT_EQ(ansi.size(), 2u);
    EXPECT_EQ(ansi[0].text, QStringLiteral("caf\u00e9 noir"));
    EXPECT_EQ(ansi[1].text, QStringLiteral("end"));
    EXPECT_TRUE(ReadPhraseFile(path("missing.lst"), 10).empty());
}

TEST_F(WordFreqTest, ExtractorFindsRepeatedPhrasesWithinPunctuation) {
    StopWordsFrm::CustomStopList = {QStringLiteral("of"), QStringLiteral("the")};
    StopWordsFrm::FixStopWords(StopWordsFrm::CustomStopList);
    TWordFreqRun run(true);
    const char16_t* units[] = {
        u"The bill of rights protects the people.",
        u"A bill of rights, the people said.",
        u"The bill of rights and the people.",
        u"The BILL of rights; people again.",
        u"Rights bill people bill rights",
        u"rare words appear once only here, people",
        u"rare words again",
    };
    int n = 0;
    for (const char16_t* u : units) run.AddUnit(QStringView(u), ++n);
    run.Finish();
    // Called directly, since the fixture's hook only records the folder. The result is negative
    // when the folder has no input, as the last check shows.
    ASSERT_GE(ExtractPhraseFiles(path()), 1);
    const auto phrases = ReadPhraseFile(path("phrases.lst"), 1000);
    ASSERT_FALSE(phrases.empty());
    // Units 1 to 4 contain the phrase, whatever its capitals. Unit 5 has the same words in another
    // order and adds nothing.
    EXPECT_EQ(phrases[0].text, QStringLiteral("BILL OF RIGHTS"));
    EXPECT_EQ(phrases[0].frequency, 4);
    for (const TPhrase& p : phrases) {
        EXPECT_FALSE(p.text.startsWith(QStringLiteral("THE "))) << p.text.toStdString();
        EXPECT_FALSE(p.text.endsWith(QStringLiteral(" OF"))) << p.text.toStdString();
        EXPECT_FALSE(p.text.contains(QStringLiteral("RIGHTS THE"))) << p.text.toStdString();  // crosses ","
        EXPECT_NE(p.text, QStringLiteral("BILL OF"));  // only ever part of the longer phrase
        EXPECT_GE(p.frequency, 2);

    }
    const auto rare = std::find_if(phrases.begin(), phrases.end(), [](const TPhrase& p) { return p.text == u"RARE WORDS"; });
    ASSERT_NE(rare, phrases.end());
    EXPECT_EQ(rare->frequency, 2);
    EXPECT_EQ(ExtractPhraseFiles(path("nowhere")), -1);
}

// Counting a large text stays linear. The bound is generous for a loaded machine.
TEST_F(WordFreqTest, LargeRunIsFast) {
    // A fixed seed gives the same texts in each run. The numbers are taken from the engine with a
    // remainder because the standard distributions may differ between libraries.
    std::mt19937 rng(5);
    QStringList vocabulary;
    for (int i = 0; i < 20000; ++i) {
        QString w;
        for (int k = 0, len = 3 + int(rng() % 8); k < len; ++k) w += QChar(u'a' + int(rng() % 26));
        vocabulary << w;
    }
    std::vector<QString> docs;
    for (int d = 0; d < 400; ++d) {
        QString doc;
        while (doc.size() < 10000) {
            // Mostly the 500 common words, now and then any word of the vocabulary.
            const bool rare = rng() % 4 == 0;
            // One draw in four takes from all 20,000 words, the others from the first 500, so the
            // list grows long while a few words repeat often.
            const int at = rare ? int(rng() % 20000) : int(rng() % 500);
            doc += vocabulary[at];
            doc += (rng() % 12 == 0) ? QStringLiteral(". ") : QStringLiteral(" ");
        }
        docs.push_back(doc);
    }
    // The clock starts only now, so building the texts is not measured.
    const std::clock_t start = std::clock();
    TWordFreqRun run(false);
    for (size_t d = 0; d < docs.size(); ++d) run.AddUnit(docs[d], int(d) + 1);
    run.Finish();
    const double cpu = double(std::clock() - start) / CLOCKS_PER_SEC;
    EXPECT_GT(WordFreqList.Count(), 500);
    qint64 sum = 0;
    for (int i = 0; i < WordFreqList.Count(); ++i) sum += WordFreqList.Tag(i);
    // Words average 6.5 letters plus a separator, so 400 texts of 10,000 characters hold roughly
    // 520,000 words. The bound leaves room for chance but would catch lost units.
    EXPECT_GT(sum, 400 * 1000);
    // 4 MB of text; the goal scales to 200 MB in 2 s, so 0.04 s here.
    EXPECT_LT(cpu, kSanitized ? 20.0 : 2.0) << cpu;
}

}  // namespace
}  // namespace word_freq_test
