/*
 * Pins the string measures, the phonetic keys and the wildcard matcher to fixed expected results,
 * so it runs without any outside program. The table-driven tests feed rows to one function under a
 * SCOPED_TRACE naming the row, and since the checks are EXPECT, a failing row does not hide the
 * ones after it. Plain words are built from Latin-1 literals, accented ones from UTF-8. The tests
 * do not rely on each other; the one order that matters is inside LanguageKeys, where LastKey is
 * read after the Dutch key.
 */
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include "textmining/WideMatch.h"
#include "textmining/WordSimilarity.h"

namespace word_similarity_test {

using namespace WordSimilarity;

struct MeasureCase {
    const char* a;
    const char* b;
    // The meaning depends on the test: the bonus per shared leading letter for Jaro-Winkler, the
    // lowest accepted similarity for Damerau-Levenshtein.
    double arg;
    double expected;
};

TEST(WordSimilarityTest, JaroWinklerGivesTheTextbookValuesButNeverOne) {
    // MARTHA/MARHTA: six matches and one transposition give a Jaro value of (1 + 1 + 5/6) / 3 =
    // 0.9444; the shared prefix MAR then adds 3 * 0.1 * (1 - 0.9444), which makes 0.9611.
    const MeasureCase cases[] = {
        {"MARTHA", "MARHTA", 0.1, 0.9611}, {"DWAYNE", "DUANE", 0.1, 0.84},   {"DIXON", "DICKSONX", 0.1, 0.8133},
        {"ABC", "ABC", 0.1, 0.999},        {"", "ABC", 0.1, 0},             {"ABC", "XYZ", 0.1, 0},
        {"A", "A", 0.1, 0},  // a match range of -1 leaves a one-letter word without matches
    };
    for (const MeasureCase& c : cases) {
        SCOPED_TRACE(std::string(c.a) + "/" + c.b);
        // The table is rounded to four decimals, hence the tolerance; it is still tight enough to
        // tell 0.999 from 1.
        EXPECT_NEAR(GetJaroWinkler(QString::fromLatin1(c.a), QString::fromLatin1(c.b), c.arg), c.expected, 0.0005);
    }
    // The flag makes the comparison ignore case. Without it the lower-case and upper-case words
    // share no character and the result is 0.
    EXPECT_NEAR(JaroWinkler(QStringLiteral("martha"), QStringLiteral("MARHTA"), true), 0.9611, 0.0005);
    EXPECT_NEAR(JaroWinkler(QStringLiteral("martha"), QStringLiteral("MARHTA"), false), 0, 1e-9);
}

TEST(WordSimilarityTest, DamerauLevenshteinStopsEarlyOnceTheMinimumIsOutOfReach) {
    // The result is (longer length - distance) / longer length, or 0 when that is below the
    // minimum. kitten/sitting needs three edits over seven letters, so 4/7; abcd/xbcz needs two
    // over four, so 0.5 passes a minimum of 0.1 but becomes 0 under 0.7.
    const MeasureCase cases[] = {
        {"same", "same", 0.5, 1},
        {"ab", "ba", 0.1, 0.5},                 // a swap is one edit
        {"abcdefghij", "abcdefghijkl", 0.9, 0},  // length gap 2 > largest distance 1
        {"abcd", "xbcz", 0.7, 0},                // four left after stripping, one edit allowed
        {"abcd", "xbcz", 0.1, 0.5},
        {"hello", "helo", 0.5, 0.8},
        {"kitten", "sitting", 0.1, 4.0 / 7},
        {"", "", 0.5, 1},
        {"abc", "", 0.1, 0},
        // The best alignment runs beside the diagonal (three edits of twelve): the minimum is
        // reached, so no early exit may give up; allowed two edits it does.
        {"qddbrnifmksb", "qdbrifmkxsb", 0.75, 0.75},
        {"qddbrnifmksb", "qdbrifmkxsb", 0.84, 0},
        {"abcdefghij", "jihgfedcba", 0.5, 0},
    };
    for (const MeasureCase& c : cases) {
        SCOPED_TRACE(std::string(c.a) + "/" + c.b);
        EXPECT_NEAR(DamerauLevenshteinMin(QString::fromLatin1(c.a), QString::fromLatin1(c.b), c.arg), c.expected,
                    1e-9);
    }
}

TEST(WordSimilarityTest, PackedSoundexFollowsTheAmericanCode) {
    // R163: ((17 * 26 + 1) * 7 + 6) * 7 + 3 = 21752, * 9 + 4.
    EXPECT_EQ(SoundexInt(QStringLiteral("ROBERT"), 4), 21752 * 9 + 4);
    // P and B share the digit 1, so both words code to R163.
    EXPECT_EQ(SoundexInt(QStringLiteral("RUPERT"), 4), SoundexInt(QStringLiteral("ROBERT"), 4));
    // H and W do not separate equal codes; vowels do.
    EXPECT_EQ(SoundexInt(QStringLiteral("ASHCRAFT"), 4), SoundexInt(QStringLiteral("ASCRAFT"), 4));
    // The U lets the second T count, giving T300, while in TT it merges with the first letter and
    // leaves T000.
    EXPECT_NE(SoundexInt(QStringLiteral("TUT"), 4), SoundexInt(QStringLiteral("TT"), 4));
    // The first letter is raised to upper case, but the lower-case letters after it add no digits,
    // so only R000 remains.
    EXPECT_EQ(SoundexInt(QStringLiteral("robert"), 4), SoundexInt(QStringLiteral("R"), 4));
    // Zero is free to mean "no code", because packing always ends by adding 4: even A000 gives 4.
    EXPECT_EQ(SoundexInt(QString(), 4), 0);
}

TEST(WordSimilarityTest, LanguageKeys) {
    // The French key is text padded with spaces to four characters, and an empty word still yields
    // four spaces.
    EXPECT_EQ(SoundexFr(QStringLiteral("B")), QStringLiteral("B   "));
    EXPECT_EQ(SoundexFr(QString()), QStringLiteral("    "));
    EXPECT_FALSE(SoundexFr(QStringLiteral("YVES")).startsWith(u'Y'));
    EXPECT_EQ(SoundexFr(QStringLiteral("PHILIPPE")), SoundexFr(QStringLiteral("FILIPE")));
    EXPECT_EQ(SoundexFr(QString::fromUtf8("ÉCOLE")), SoundexFr(QStringLiteral("ECOLE")));
    EXPECT_EQ(SpanishSoundex(QString()), 0);
    // H alone leaves nothing to code, so it gives the same 0 as an empty word.
    EXPECT_EQ(SpanishSoundex(QStringLiteral("H")), 0);
    EXPECT_EQ(SpanishSoundex(QStringLiteral("VACA")), SpanishSoundex(QStringLiteral("BACA")));
    EXPECT_EQ(ItalianSoundex(QStringLiteral("H")), 0);
    // X is rewritten to SS before the packed Soundex is taken, so the key starts with S rather
    // than X.
    EXPECT_EQ(ItalianSoundex(QStringLiteral("XILO")), SoundexInt(QStringLiteral("SSILO"), 4));
    EXPECT_EQ(DutchSoundex(QStringLiteral("SCHOOL")), SoundexInt(QStringLiteral("SEEOOL"), 4));
    // SCHOOL and SEEOOL both code to S400, so the packed value alone cannot show that SCH became
    // SEE; the rewritten word can. Keep this line directly after the Dutch call whose result it
    // reads.
    EXPECT_EQ(LastKey(), QStringLiteral("SEEOOL"));
    EXPECT_EQ(phonex(QStringLiteral("--- !")), 0);
    EXPECT_EQ(phonex(QString()), 0);
    EXPECT_GT(phonex(QStringLiteral("MARTIN")), 0);
    EXPECT_TRUE(PhonexCompare(QStringLiteral("Martin"), QStringLiteral("MARTIN")));
    EXPECT_FALSE(PhonexCompare(QStringLiteral("martin"), QStringLiteral("robert")));
}

TEST(WordSimilarityTest, DoubleMetaphoneKeysFollowThePublishedRules) {
    struct Case {
        const char* word;
        const char* primary;
        const char* alternate;
    };
    // Published codes of short keys, then long words that show the longer loop: the primary key
    // runs on to 5 characters, or 6 when the last rule adds two, and is never cut.
    const Case cases[] = {
        {"SMITH", "SM0", "XMT"},       {"SCHMIDT", "XMT", "SMT"},     {"XAVIER", "SF", "SFR"},
        {"JOSE", "HS", "HS"},          {"MICHAEL", "MKL", "MXL"},     {"CAESAR", "SSR", "SSR"},
        {"KNIGHT", "NT", "NT"},        {"GNOME", "NM", "NM"},         {"EDGE", "AJ", "AJ"},
        {"DUMB", "TM", "TM"},          {"TOUGH", "TF", "TF"},         {"HUGH", "H", "H"},
        {"ARNOW", "ARN", "ARNF"},      {"CABRILLO", "KPRL", "KPR"},   {"GALLEGOS", "KLKS", "KKS"},
        {"SUGAR", "XKR", "SKR"},       {"SCHOOL", "SKL", "SKL"},      {"BACHER", "PKR", "PKR"},
        {"GHISLANE", "JLN", "JLN"},    {"DANGER", "TNJR", "TNKR"},
        {"ORCHESTRA", "ARKST", "ARKST"}, {"ACCIDENT", "AKSTN", "AKSTN"},
        {"WASSERMAN", "ASRMN", "FSRMN"}, {"FILIPOWICZ", "FLPTS", "FLPFX"},
        {"SAN JACINTO", "SNHSN", "SNHSN"}, {"BIRDBOX", "PRTPKS", "PRTPKS"},
        // Trimmed first; lower-case letters are no rule's business and add nothing.
        {"  EDGE ", "AJ", "AJ"},       {"Smith", "S", "S"},           {"hello", "", ""},
        {"", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.word);
        const TDoubleMetaphoneAnswer keys = FasterDoubleMetaPhoneKeys(QString::fromLatin1(c.word));
        EXPECT_EQ(keys.Primary, QString::fromLatin1(c.primary));
        EXPECT_EQ(keys.Alternate, QString::fromLatin1(c.alternate));
    }
    // Ç gives the S of the key, and the final S after OI is silent in the primary. The word needs
    // fromUtf8, since the table's fromLatin1 would read Ç as two characters.
    EXPECT_EQ(FasterDoubleMetaPhoneKeys(QString::fromUtf8("FRANÇOIS")).Primary, QStringLiteral("FRNS"));
}

TEST(WordSimilarityTest, DoubleMetaphoneComparisonMatchesAnyKeyWithAnyKey) {
    EXPECT_TRUE(FasterDoubleMetaphone(QStringLiteral("SMITH"), QStringLiteral("SCHMIDT")));  // alternate = primary
    EXPECT_TRUE(FasterDoubleMetaphone(QStringLiteral("CEAL"), QStringLiteral("SEAL")));
    EXPECT_FALSE(FasterDoubleMetaphone(QStringLiteral("CEAL"), QStringLiteral("COAL")));
    // C and T against D and G use the same two codes in reverse, KT and TK, so the order within a
    // key counts.
    EXPECT_FALSE(FasterDoubleMetaphone(QStringLiteral("CAT"), QStringLiteral("DOG")));
    // A word without an alternate pronunciation does not match every other such word.
    EXPECT_FALSE(FasterDoubleMetaphone(QStringLiteral("TABLE"), QStringLiteral("CHAIR")));
    // Two all-lower-case words both have empty keys.
    EXPECT_TRUE(FasterDoubleMetaphone(QStringLiteral("table"), QStringLiteral("chair")));
}

TEST(WordSimilarityTest, SearchReplaceRestartsFromTheStart) {
    EXPECT_EQ(SearchReplace(QStringLiteral("CCC"), QStringLiteral("CC"), QStringLiteral("K")), QStringLiteral("KC"));
    // Replacing the first match gives "ab", which the restarted search finds again and turns into
    // "b"; a scan that only moved forward would stop at "ab".
    EXPECT_EQ(SearchReplace(QStringLiteral("aab"), QStringLiteral("ab"), QStringLiteral("b")), QStringLiteral("b"));
    // The replacement contains the searched text, so restarting must not go on forever here.
    EXPECT_EQ(SearchReplace(QStringLiteral("x"), QStringLiteral("x"), QStringLiteral("x")), QStringLiteral("x"));
    EXPECT_TRUE(StringInStrings(QStringLiteral("A"), {QStringLiteral("A")}));
    EXPECT_FALSE(StringInStrings(QStringLiteral("a"), {QStringLiteral("A")}));
}

TEST(WideMatchTest, PatternsMatchTheWholeText) {
    struct Case {
        const char* pattern;
        const char* text;
        bool match;
    };
    // A star takes any run of characters, even an empty one, and a question mark exactly one. A
    // hash takes a digit, as in 71, and also matches itself. Letters are compared with case, and
    // text left over after the pattern is a mismatch, as with ab against abc.
    const Case cases[] = {
        {"a*", "a", true},    {"a*", "abc", true},  {"a?c", "ac", false}, {"a?c", "abc", true},
        {"#1", "71", true},   {"#1", "#1", true},   {"#1", "x1", false},  {"*", "", true},
        {"*c", "abc", true},  {"*b*", "abc", true}, {"*x", "abc", false}, {"abc", "ABC", false},
        {"ab", "abc", false}, {"", "", true},       {"?", "", false},     {"a*c*e", "abcde", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.pattern) + " ~ " + c.text);
        EXPECT_EQ(WideMatch::isWideMatch(QString::fromLatin1(c.pattern), QString::fromLatin1(c.text)), c.match);
    }
}

}  // namespace word_similarity_test
