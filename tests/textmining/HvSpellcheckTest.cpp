/*
 * Runs THvSpeller on small word lists written to a temporary folder and checks its lookups,
 * pattern searches, suggestions and the screening of a frequency list. PlainDictionary writes a
 * list under an encoding line and returns its path for AddDictionary, while bare names such as
 * British depend on the DictionaryFolders global that the fixture sets and clears. One test also
 * takes words through the packed .hdct form and back. SuggestionTest builds on the same fixture,
 * loading one dictionary and then switching on phonetic suggestions before a test body runs.
 */
#include <QDir>
#include <QFile>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <stdexcept>

#include "core/FastStringList.h"
#include "textmining/HvSpellcheck.h"

namespace hv_spellcheck_test {

namespace {

QStringList Lines(const QString& text) {
    return text.split(u'\n', Qt::SkipEmptyParts);
}

// ASSERT_TRUE returns from the function it stands in, so this helper has to be void. A failed open
// marks the test as failed but does not stop the caller, which goes on without the file.
void WriteFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

class SpellerTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        // The trailing slash matters, since file names are appended to folder_ by plain
        // concatenation.
        folder_ = dir_.path() + u'/';
        DictionaryFolders = {folder_};
    }
    // DictionaryFolders outlives the test while the temporary folder does not, so it is emptied
    // here to keep a deleted path from reaching the next test.
    void TearDown() override { DictionaryFolders.clear(); }

    // A plain word list with its encoding header.
    QString PlainDictionary(const QString& name, const QStringList& words) {
        const QString path = folder_ + name;
        WriteFile(path, (QStringLiteral("UTF-8\n") + words.join(u'\n') + u'\n').toUtf8());
        return path;
    }

    QTemporaryDir dir_;
    QString folder_;
};

}  // namespace

TEST(PackStringTest, PrefixCodingRoundTrips) {
    // The first character holds the length of the shared prefix plus 40. ABSENCE and ABSENT share
    // the five letters ABSEN, and 45 is the code of "-", followed by the remaining T. AB and ABC
    // share two, which gives 42, "*".
    EXPECT_EQ(PackString(QStringLiteral("ABSENCE"), QStringLiteral("ABSENT")), QStringLiteral("-T"));
    EXPECT_EQ(UnpackString(QStringLiteral("ABSENCE"), QStringLiteral("-T")), QStringLiteral("ABSENT"));
    // A single shared letter is not coded: the word is stored whole.
    EXPECT_EQ(PackString(QStringLiteral("AXE"), QStringLiteral("APPLE")), QStringLiteral("APPLE"));
    EXPECT_EQ(PackString(QStringLiteral("AB"), QStringLiteral("ABC")), QStringLiteral("*C"));
    // At most 22 shared characters are coded.
    const QString longWord(30, u'x');
    // The code stops at 40 + 22 = 62, so of the 30 shared letters 8 are written out again before
    // the y. Unpacking must therefore take the count from the code and not compare the words anew.
    EXPECT_EQ(PackString(longWord, longWord + u'y'), QChar(char16_t(62)) + QString(8, u'x') + u'y');
    EXPECT_EQ(UnpackString(longWord, PackString(longWord, longWord + u'y')), longWord + u'y');
}

TEST_F(SpellerTest, HdctWrittenAndReadBackByBareName) {
    THvSpeller writer(true);
    writer.AddDictionary(PlainDictionary(QStringLiteral("words.txt"),
                                         {QStringLiteral("absence"), QStringLiteral("absent"), QStringLiteral("Zebra"),
                                          QStringLiteral("apple"), QString::fromUtf8("café"), QStringLiteral("2nd")}));
    ASSERT_EQ(writer.WordCount(), 6);
    // The name is given with .txt, yet the packed file gets the extension .hdct in its place.
    ASSERT_TRUE(writer.SaveToFile(folder_ + QStringLiteral("British.txt")));
    ASSERT_TRUE(QFile::exists(folder_ + QStringLiteral("British.hdct")));

    THvSpeller reader(true);
    QStringList list;
    reader.DecompressToWordList(folder_ + QStringLiteral("British.hdct"), list);
    // Unpacking returns the encoding line as the first entry, while AddDictionary below counts six
    // words without it. The words come sorted without regard to case: by character code Zebra
    // would stand before absence.
    EXPECT_EQ(list, (QStringList{QStringLiteral("UTF-8"), QStringLiteral("2nd"), QStringLiteral("absence"),
                                 QStringLiteral("absent"), QStringLiteral("apple"), QString::fromUtf8("café"),
                                 QStringLiteral("Zebra")}));

    reader.AddDictionary(QStringLiteral("British"));
    EXPECT_EQ(reader.WordCount(), 6);
    EXPECT_EQ(reader.LanguageNo(), 1);
    EXPECT_TRUE(reader.WordExists(QStringLiteral("Zebra")));
    EXPECT_FALSE(reader.WordExists(QStringLiteral("zebra")));  // case-sensitive
    // A later French dictionary does not change the language.
    reader.AddDictionary(PlainDictionary(QStringLiteral("French.txt"), {QStringLiteral("maison")}));
    EXPECT_EQ(reader.LanguageNo(), 1);
    EXPECT_TRUE(reader.WordExists(QStringLiteral("maison")));
    EXPECT_EQ(reader.DictionaryFiles().size(), 2);
    // A missing dictionary is skipped.
    reader.AddDictionary(QStringLiteral("Missing"));
    EXPECT_EQ(reader.DictionaryFiles().size(), 2);
}

TEST_F(SpellerTest, LanguageComesFromTheFirstNamedDictionary) {
    const struct {
        const char* name;
        int language;
    } cases[] = {{"French.txt", 2}, {"Spanish.dic", 3}, {"italian.txt", 4}, {"Dutch.txt", 5},
                 {"Australian.txt", 1}, {"Klingon.txt", 0}};
    for (const auto& c : cases) {
        // The first dictionary settles the language of a speller, so each name needs a fresh one.
        // The cases also show that neither the extension nor the case of the name matters, and
        // that an unknown name gives 0.
        THvSpeller s(false);
        s.AddDictionary(PlainDictionary(QString::fromLatin1(c.name), {QStringLiteral("word")}));
        EXPECT_EQ(s.LanguageNo(), c.language) << c.name;
    }
}

TEST_F(SpellerTest, PlainListHeaderIsNeverAWordAndCaseFoldsWhenInsensitive) {
    THvSpeller s(false);
    // The file holds the header, a padded word and an empty line. Only hello is left to count,
    // because padding is trimmed and empty lines are dropped.
    s.AddDictionary(PlainDictionary(QStringLiteral("list.txt"), {QStringLiteral("  hello  "), QString()}));
    EXPECT_EQ(s.WordCount(), 1);
    EXPECT_FALSE(s.WordExists(QStringLiteral("UTF-8")));
    EXPECT_TRUE(s.WordExists(QStringLiteral("hello")));
    EXPECT_TRUE(s.WordExists(QStringLiteral("HELLO")));
    // HOLE is not in the list, but its letters all occur in hello, whereas X does not. A speller
    // without words has no letters to compare with and accepts any text.
    EXPECT_TRUE(s.OnlyValidChar(QStringLiteral("HOLE")));
    EXPECT_FALSE(s.OnlyValidChar(QStringLiteral("HOLX")));
    THvSpeller empty(false);
    EXPECT_TRUE(empty.OnlyValidChar(QStringLiteral("anything")));
}

TEST_F(SpellerTest, DamagedHdctIsReportedAndLoadsNothing) {
    WriteFile(folder_ + QStringLiteral("Bad.hdct"), QByteArray("not a gzip stream"));
    THvSpeller s(true);
    // A damaged file throws, unlike a missing one, which is passed over silently.
    EXPECT_THROW(s.AddDictionary(QStringLiteral("Bad")), std::runtime_error);
    EXPECT_EQ(s.WordCount(), 0);
}

TEST_F(SpellerTest, CustomDictionaryIsSavedAndReloaded) {
    const QString custom = folder_ + QStringLiteral("custom.dic");
    {
        // The inner scope destroys this speller before the file is read, so the check holds
        // whether saving happens on each addition or at destruction.
        THvSpeller s(true);
        s.SetCustomDictionaryFile(custom);
        s.AddToCustomDictionary(QStringLiteral("Korvadel"));
        s.AddToCustomDictionary(QStringLiteral("abacus"));
        s.AddToCustomDictionary(QStringLiteral("KORVADEL"));  // already there, case-insensitive
        EXPECT_TRUE(s.WordExists(QStringLiteral("abacus")));
    }
    QFile f(custom);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // The list is sorted without regard to case and keeps the first spelling, even though the
    // speller itself is case-sensitive.
    EXPECT_EQ(QString::fromUtf8(f.readAll()), QStringLiteral("abacus\nKorvadel\n"));
    THvSpeller again(true);
    again.SetCustomDictionaryFile(custom);
    EXPECT_TRUE(again.WordExists(QStringLiteral("Korvadel")));
}

TEST_F(SpellerTest, PatternSearch) {
    THvSpeller s(true);
    s.AddWords(QStringLiteral("cat\ncar\ncart\ndog\n71\n"), true);
    // The star also stands for nothing, so car* finds car itself. A question mark takes exactly
    // one character, which keeps cart out of ?a?, and # takes a digit, so #1 finds 71.
    EXPECT_EQ(s.FindMatch(QStringLiteral("ca*")), QStringLiteral("car\ncart\ncat\n"));
    EXPECT_EQ(s.FastFindMatch(QStringLiteral("car*")), QStringLiteral("car\ncart\n"));
    EXPECT_EQ(s.FastFindMatch(QStringLiteral("?a?")), QStringLiteral("car\ncat\n"));  // tests every word
    EXPECT_EQ(s.FastFindMatch(QStringLiteral("#1")), QStringLiteral("71\n"));
    EXPECT_EQ(s.FastFindMatch(QString()), QString());
}

TEST_F(SpellerTest, PhoneticIndexOfAnEmptySpellerStaysEmpty) {
    THvSpeller s(true);
    s.SetPhonetic(true);
    EXPECT_TRUE(s.PhoneticSuggestions());
    EXPECT_EQ(s.Suggestions(QStringLiteral("word"), 0.66), QString());
}

class SuggestionTest : public SpellerTest {
protected:
    void SetUp() override {
        // The base SetUp has to run first: PlainDictionary writes into folder_, which is empty
        // until then.
        SpellerTest::SetUp();
        speller_.AddDictionary(PlainDictionary(
            QStringLiteral("American.txt"),
            {QStringLiteral("HELLO"), QStringLiteral("HELP"), QStringLiteral("THE"), QStringLiteral("CAT"),
             QStringLiteral("DOG"), QStringLiteral("HOUSE"), QStringLiteral("HORSE"), QStringLiteral("WORD"),
             QStringLiteral("WORLD"), QStringLiteral("SPELLING")}));
        speller_.SetPhonetic(true);
    }
    THvSpeller speller_{false};
};

TEST_F(SuggestionTest, RanksTheNearestWordsFirst) {
    EXPECT_EQ(speller_.Suggestions(QStringLiteral("ab"), 0.66), QString());
    // value(0) yields an empty string when there are no suggestions, so a failure shows up as a
    // mismatch and not as an access past the end.
    EXPECT_EQ(Lines(speller_.Suggestions(QStringLiteral("HELLLO"), 0.66)).value(0), QStringLiteral("HELLO"));
    EXPECT_EQ(Lines(speller_.Suggestions(QStringLiteral("helo"), 0.66)).value(0), QStringLiteral("HELLO"));
    EXPECT_EQ(Lines(speller_.Suggestions(QStringLiteral("SPELING"), 0.66)).value(0), QStringLiteral("SPELLING"));
    EXPECT_TRUE(Lines(speller_.Suggestions(QStringLiteral("THECAT"), 0.66)).contains(QStringLiteral("THE CAT")));
    // HOURSE is one deletion away from both words: without the R it is HOUSE, without the U it is
    // HORSE.
    const QStringList hourse = Lines(speller_.Suggestions(QStringLiteral("HOURSE"), 0.66));
    EXPECT_TRUE(hourse.contains(QStringLiteral("HOUSE")) && hourse.contains(QStringLiteral("HORSE")));
}

TEST_F(SpellerTest, ASharedDoubleMetaphoneKeyOutranksASharedSoundexKey) {
    // Both are one replacement away from CEAL (score 75). COAL shares CEAL's Soundex key (+1),
    // SEAL its Double Metaphone key SL (+2), so SEAL comes first.
    THvSpeller s(false);
    s.AddWords(QStringLiteral("SEAL\nCOAL\n"), true);
    // CEAL begins with the sound of S and COAL with that of K, hence the different Double
    // Metaphone keys. Alphabetical order would put COAL first.
    EXPECT_EQ(Lines(s.Suggestions(QStringLiteral("CEAL"), 0.66)), QStringList({QStringLiteral("SEAL"), QStringLiteral("COAL")}));
    // With one candidate no bonus is given and nothing is reordered.
    THvSpeller one(false);
    one.AddWords(QStringLiteral("COAL\n"), true);
    EXPECT_EQ(Lines(one.Suggestions(QStringLiteral("CEAL"), 0.66)), QStringList({QStringLiteral("COAL")}));
}

TEST_F(SuggestionTest, QuotesAroundAWordAreStripped) {
    EXPECT_EQ(Lines(speller_.Suggestions(QStringLiteral("\"HELLO"), 0.66)).value(0), QStringLiteral("HELLO"));
    EXPECT_EQ(Lines(speller_.Suggestions(QStringLiteral("\"SPELING\""), 0.66)).value(0), QStringLiteral("SPELLING"));
}

TEST_F(SuggestionTest, NoCaseMergesTheLowerCaseSuggestions) {
    QStringList merged = Lines(speller_.SuggestionsNoCase(QStringLiteral("Helo"), 0.66));
    EXPECT_TRUE(merged.contains(QStringLiteral("HELLO")));
    // removeDuplicates returns how many entries it removed, so 0 means that the merged list held
    // no repeats.
    EXPECT_EQ(merged.removeDuplicates(), 0);
}

TEST_F(SuggestionTest, ScreeningReportsRareMisspellingsButNeverFrequentFourLetterWords) {
    FastStringList words;
    words.AddTagged(QStringLiteral("HELLO"), 100);
    words.AddTagged(QStringLiteral("WORDZ"), 60);  // frequent but unknown
    words.AddTagged(QStringLiteral("WORX"), 50);   // frequent, four letters
    words.AddTagged(QStringLiteral("HELLLO"), 2);  // rare misspelling
    words.AddTagged(QStringLiteral("QQQQQQQ"), 1);  // nothing like it
    THvSpeller empty(false);
    EXPECT_EQ(empty.FindUnknownValidWords(words, 2), QString());
    speller_.IndexWordFreqList(words);
    EXPECT_EQ(speller_.GetWordFreq(QStringLiteral("HELLO")), 100);
    const QStringList report = Lines(speller_.FindUnknownValidWords(words, 2));
    EXPECT_EQ(speller_.Progress(), 100);
    // Without this check an empty report would pass the loop below, as no line in it could start
    // with WORX.
    ASSERT_FALSE(report.isEmpty());
    for (const QString& line : report) EXPECT_FALSE(line.startsWith(QStringLiteral("WORX")));
    bool hello = false;
    for (const QString& line : report) {
        // Fields are separated by character 30. The first is the unknown word, the second the word
        // suggested for it and the third the count of the unknown word, here the 2 given to
        // HELLLO.
        const QStringList f = line.split(QChar(30));
        ASSERT_EQ(f.size(), 4);
        if (f[0] == QStringLiteral("HELLLO")) {
            hello = true;
            EXPECT_EQ(f[1], QStringLiteral("HELLO"));
            EXPECT_EQ(f[2], QStringLiteral("2"));
        }
    }
    // The comparisons in the loop run only if a HELLLO line turns up, so the flag makes its
    // absence a failure.
    EXPECT_TRUE(hello);
}

}  // namespace hv_spellcheck_test
