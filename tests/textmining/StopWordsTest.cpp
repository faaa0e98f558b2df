/*
 * Tests the path from plain text to a word list without stop words, and the guess of a text's
 * language from stop lists. Text is split into upper-cased tokens, the custom list is normalised
 * and its phrases registered, and matching words and phrases are then removed. Further tests cover
 * reading the list files and storing the custom list as delimited text. The custom list and its
 * phrase tables are globals, so the fixtures reset or restore what they change.
 */
#include <QDir>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <map>

#include "core/FastStringList.h"
#include "core/KMiscFolders.h"
#include "core/StopListStore.h"
#include "core/StopWordsFrm.h"
#include "platform/runtime/Exceptions.h"
#include "support/TempDir.h"

namespace stop_words_test {

using namespace StopWordsFrm;

namespace {

QStringList tokens(const FastStringList& list) {
    return list.ToStringList();
}

// Besides returning the tokens, this checks what must hold for any text: the returned number
// equals the list's size, and the list stays unsorted, since phrases can only be matched in text
// order.
QStringList tokenise(const QString& text, bool caseSensitive = false) {
    FastStringList list;
    const int n = StringToWordList(text, list, caseSensitive);
    EXPECT_EQ(n, list.Count());
    EXPECT_FALSE(list.Sorted());
    EXPECT_EQ(list.CaseSensitive(), caseSensitive);
    return tokens(list);
}

struct TokenCase {
    QString text;
    QStringList expected;
};

TEST(StopWordsTest, TokenisingSplitsOnNonLettersWithOneCommaPerRun) {
    // A gap of only spaces, hyphens or apostrophes splits words without leaving a token. A gap
    // with anything else in it, such as a digit, tab or newline, leaves a single ",", so " 3 4 "
    // in the last but one case gives one comma and not two.
    const TokenCase cases[] = {
        {"Hello, world!", {"HELLO", ",", "WORLD", ","}},
        {"rock-'n'-roll", {"ROCK", "N", "ROLL"}},
        {"DON\u2019T stop", {"DON", "T", "STOP"}},
        {"end.  Next", {"END", ",", "NEXT"}},
        {"A1B", {"A", ",", "B"}},
        {"...!?", {","}},
        {"", {}},
        {"\tstart", {",", "START"}},
        {"one\ntwo 3 4 three", {"ONE", ",", "TWO", ",", "THREE"}},
        {"stra\u00dfe caf\u00e9", {"STRA\u00dfE", "CAF\u00c9"}},  // one-to-one upper-casing
    };
    for (const TokenCase& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        EXPECT_EQ(tokenise(c.text), c.expected);
    }
    EXPECT_EQ(tokenise("Hello World", true), QStringList({"Hello", "World"}));
}

class CustomListTest : public ::testing::Test {
protected:
    void SetUp() override { ResetStopWords(); }
    void TearDown() override { ResetStopWords(); }

    // Normalising has to come before the removal, because it registers the phrases that the
    // removal looks for. The tags record each token's position before anything is removed.
    QStringList reduce(const QStringList& custom, const QString& text) {
        CustomStopList = custom;
        FixStopWords(CustomStopList);
        FastStringList list;
        StringToWordList(text, list, false);
        for (int i = 0; i < list.Count(); ++i) list.SetTag(i, i);
        RemoveCustomStopWords(list);
        // Every kept token keeps the tag of the position it came from.
        FastStringList again;
        StringToWordList(text, again, false);
        // The text is tokenised afresh because removal has shortened the first list. In "the
        // United States of America" the kept OF and AMERICA must still carry the tags 3 and 4.
        for (int i = 0; i < list.Count(); ++i) EXPECT_EQ(again.Strings(int(list.Tag(i))), list.Strings(i));
        return tokens(list);
    }
};

TEST_F(CustomListTest, StopWordsAndPhrasesAreRemoved) {
    // In "United, States" the comma token stands between the words, so the phrase does not match.
    // In "A B C D E" the phrases overlap: C belongs to both A_B_C and C_D, so D goes as well. In
    // "New York is New" the last NEW stays because it is only part of a phrase.
    const struct {
        QStringList custom;
        QString text;
        QStringList expected;
    } cases[] = {
        {{"UNITED_STATES", "THE"}, "the United States of America", {"OF", "AMERICA"}},
        {{"UNITED_STATES", "THE"}, "United, States", {"UNITED", "STATES"}},
        {{"A_B_C", "C_D"}, "A B C D E", {"E"}},
        {{}, "a b c", {"A", "C"}},                     // "B" always goes
        {{"new york"}, "New York is New", {"IS", "NEW"}},  // typed phrases match after normalising
        {{"of"}, "Of course", {"COURSE"}},             // case does not matter
        {{"A_B"}, "A", {"A"}},                         // a phrase longer than the rest of the list
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        EXPECT_EQ(reduce(c.custom, c.text), c.expected);
    }
}

TEST_F(CustomListTest, NormalisingKeepsCaseAndDropsEntriesWithoutLetters) {
    // Runs of non-letters inside an entry become one underscore and those at its ends vanish, so
    // "a-b--c" gives "a_b_c" and "U.S." gives "U_S". The result is sorted without regard to case.
    QStringList list = {"  new   york ", "--", "123", "U.S.", "THE", "", "a-b--c"};
    FixStopWords(list);
    // An empty entry has nothing to replace, so it stays, as the untouched words do.
    EXPECT_EQ(list, QStringList({"", "a_b_c", "new_york", "THE", "U_S"}));
    // Only the custom list registers phrases.
    EXPECT_EQ(StopPhraseMaxWords, 0);
    EXPECT_TRUE(CustomStopPhrases.isEmpty());

    // The longest entry has three words, which sets the maximum to 3. "THE" is a single word, so
    // it adds neither a phrase nor a first word.
    CustomStopList = {"United States", "Of The Day", "THE"};
    FixStopWords(CustomStopList);
    EXPECT_EQ(StopPhraseMaxWords, 3);
    EXPECT_EQ(tokens(FirstWords), QStringList({"Of", "United"}));
    EXPECT_EQ(CustomStopPhrases, QStringList({"Of_The_Day", "United_States"}));
    EXPECT_EQ(CustomStopList, QStringList({"Of_The_Day", "THE", "United_States"}));

    // A second normalisation of a normalised list registers the same phrases.
    FixStopWords(CustomStopList);
    EXPECT_EQ(StopPhraseMaxWords, 3);
    EXPECT_EQ(CustomStopPhrases.size(), 2);

    // Normalising a new list drops the phrases of the previous one. A list of single words gives a
    // maximum of 1, while 0 means that nothing was registered.
    CustomStopList = {"THE"};
    FixStopWords(CustomStopList);
    EXPECT_EQ(StopPhraseMaxWords, 1);
    EXPECT_TRUE(CustomStopPhrases.isEmpty());
    EXPECT_EQ(FirstWords.Count(), 0);
}

// Points DictPath at an empty temporary folder, with the closing slash that file names rely on,
// and restores the old value so that other tests do not look into a deleted folder.
class GuessLanguageTest : public kvtest::TempDirTest {
protected:
    void SetUp() override {
        kvtest::TempDirTest::SetUp();
        saved_ = KMisc::DictPath;
        KMisc::DictPath = path() + "/";
    }
    void TearDown() override { KMisc::DictPath = saved_; }
    QString saved_;
};

// A fresh install, whose dictionary folder has no list yet, reads the lists shipped inside the
// program: "the" is a stop word from the first run on.
TEST_F(GuessLanguageTest, WithoutListsOfItsOwnTheShippedListsAnswer) {
    EXPECT_EQ(StopListFolder(), QStringLiteral(":/stoplists/"));
    const struct {
        const char16_t* text;
        const char* language;
        const char* stopWord;
    } cases[] = {
        {u"The children played in the park with their friends", "English", "the"},
        {u"Les enfants jouaient dans le parc avec leurs amis", "French", "les"},
        {u"Die Kinder spielten mit ihren Freunden in dem Park", "German", "die"},
        {u"Los niños jugaban en el parque con sus amigos", "Spanish", "los"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(GuessLanguage(c.text), QString::fromLatin1(c.language)) << c.language;
        const QStringList words = LoadStopFile(StopListFolder() + QString::fromLatin1(c.language) + ".stop");
        EXPECT_GT(words.size(), 100) << c.language;
        EXPECT_TRUE(words.contains(QString::fromLatin1(c.stopWord))) << c.language;
        // The word occurs in sample texts above but carries meaning, so it must not be in a stop
        // list.
        EXPECT_FALSE(words.contains(QStringLiteral("park"))) << c.language;
    }
}

TEST_F(GuessLanguageTest, TheListWithMostHitsWinsAndTiesGoByName) {

    writeFile("French.stop", "le\nla\nles\net\n");
    writeFile("English.stop", "\xEF\xBB\xBFthe\r\nand\r\nof\r\n");
    writeFile("German.stop", "der\ndie\nund\n");
    writeFile("notes.txt", "the the the\n");
    // Repeated words count each time: "The cat and the dog" scores 3 for English. "nothing here"
    // scores 0 everywhere, which is a tie as well and goes to English, although French.stop was
    // written first.
    const struct {
        QString text;
        QString language;
    } cases[] = {
        {"The cat and the dog", "English"},  // the BOM does not hide the first word
        {"le chat et la souris et le chien", "French"},
        {"der Hund und die Katze", "German"},
        {"the le", "English"},  // a tie goes to the first name in ordinal order
        {"nothing here", "English"},
        {"", "English"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        EXPECT_EQ(GuessLanguage(c.text), c.language);
    }
    EXPECT_EQ(StopListFolder(), KMisc::DictPath) << "the folder's own lists come first";
    const QStringList loaded = LoadStopFile(path("English.stop"));
    // The words come back in file order, without the byte order mark or the carriage returns.
    EXPECT_EQ(loaded, QStringList({"the", "and", "of"}));
}

TEST_F(GuessLanguageTest, AnUnreadableListFailsWithAFileError) {
    writeFile("English.stop", "the\n");
    // A directory matches the list pattern by name but cannot be opened as a file. The readable
    // English list beside it does not prevent the error.
    ASSERT_TRUE(QDir(path()).mkdir("Broken.stop"));
    EXPECT_THROW(GuessLanguage(u"the"), kv::rt::EInOutError);
}

}  // namespace

namespace {

// Stands in for the project's storage. An unknown type gives a null string, and the count() check
// keeps a mere read from adding an entry to the map.
class MemoryStore : public StopWordsFrm::MiscDataStore {
public:
    std::map<int, QString> data;
    QString GetMiscData(int type) override { return data.count(type) ? data[type] : QString(); }
    void StoreMiscData(int type, const QString& text) override { data[type] = text; }
};

TEST_F(CustomListTest, TheCustomListRoundTripsThroughTheProjectStore) {
    const QStringList entries = {"THE", "new_york", "a b", "say \"hi\"", "x,y", ""};
    const QString text = StopListDelimitedText(entries);
    // Entries with a blank, a quote or a comma are put in quotes, and inner quotes are doubled.
    // The comma at the end stands for the last, empty entry.
    EXPECT_EQ(text, "THE,new_york,\"a b\",\"say \"\"hi\"\"\",\"x,y\",");
    EXPECT_EQ(ParseStopListDelimitedText(text), entries);
    EXPECT_TRUE(ParseStopListDelimitedText(QString()).isEmpty());
    // Outside quotes a blank separates entries just as a comma does, which is why "a b" had to be
    // quoted above.
    EXPECT_EQ(ParseStopListDelimitedText("A B,C"), QStringList({"A", "B", "C"}));

    MemoryStore store;
    CustomStopList = {"United States", "THE"};
    FixStopWords(CustomStopList);
    StoreCustomStopList(store);
    EXPECT_EQ(store.data[12], "THE,United_States");
    // Clearing the globals first makes sure that the list and phrases checked below come from the
    // store.
    ResetStopWords();
    LoadCustomStopList(store);
    EXPECT_EQ(CustomStopList, QStringList({"THE", "United_States"}));
    EXPECT_EQ(StopPhraseMaxWords, 2);
    EXPECT_EQ(CustomStopPhrases, QStringList({"United_States"}));

    MemoryStore empty;
    // The list still holds two entries here, so this shows that loading from an empty store clears
    // it.
    LoadCustomStopList(empty);
    EXPECT_TRUE(CustomStopList.isEmpty());
}

}  // namespace

}  // namespace stop_words_test
