// The system's spelling dictionaries read into a plain word list: affixes by their conditions,
// prefixes with suffixes where both allow it, the entries that stand for no word of their own,
// and the order the dictionaries of a folder are offered in.

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include "core/KMiscFolders.h"
#include "support/TempDir.h"
#include "textmining/HunspellDictionary.h"
#include "textmining/HvSpellcheck.h"
#include "textmining/SpellerSettings.h"

namespace hunspell_dictionary_test {

namespace {

using namespace KMisc;

const char kAffixes[] =
    "SET UTF-8\n"
    "# a comment\n"
    "NEEDAFFIX X\n"
    "ONLYINCOMPOUND c\n"
    "PFX U Y 1\n"
    "PFX U   0     un         .\n"
    "SFX S Y 3\n"
    "SFX S   y     ies        [^aeiou]y\n"
    "SFX S   0     s          [aeiou]y\n"
    "SFX S   0     s          [^y]\n"
    "SFX D N 2\n"
    "SFX D   0     d          e\n"
    "SFX D   0     ed         [^e]\n";

const char kWords[] =
    "7\n"
    "city/S\n"
    "day/S\n"
    "tie/UD\n"
    "lock/UDS\n"
    "happy/U\tpo:adj\n"
    "1th/c\n"
    "naïv/X\n";

class HunspellDictionaryTest : public kvtest::TempDirTest {};

TEST_F(HunspellDictionaryTest, AffixesFollowTheirConditionsAndCrossProducts) {
    writeFile("dict/xx_XX.aff", kAffixes);
    writeFile("dict/xx_XX.dic", kWords);
    const QStringList words = ExpandHunspellDictionary(path("dict/xx_XX.dic"), path("dict/xx_XX.aff"));
    const struct {
        const char* word;
        bool listed;
    } cases[] = {
        {"city", true},     {"cities", true},   {"citys", false},   // y after a consonant
        {"day", true},      {"days", true},     {"daies", false},   // y after a vowel
        {"tie", true},      {"tied", true},     {"tieed", false},   // by the final e
        {"untie", true},    {"untied", false},  // D allows no cross product
        {"lock", true},     {"locked", true},   {"unlocks", true},  {"unlocked", false},
        {"happy", true},    {"unhappy", true},  {"po:adj", false},  // morphological fields are no words
        {"1th", false},     // only inside compounds
        {"naïv", false},    // stands for no word without an affix
    };
    for (const auto& c : cases)
        EXPECT_EQ(words.contains(QString::fromUtf8(c.word)), c.listed) << c.word;
    EXPECT_TRUE(ExpandHunspellDictionary(path("dict/missing.dic"), path("dict/xx_XX.aff")).isEmpty());
    // Without its affix file the words are taken as listed.
    EXPECT_TRUE(ExpandHunspellDictionary(path("dict/xx_XX.dic"), path("dict/missing.aff")).contains(QStringLiteral("lock")));
}

TEST_F(HunspellDictionaryTest, TheUsersLanguageComesFirstAndAWordListNeedsItsAffixes) {
    for (const char* name : {"de_DE", "en_GB", "en_US", "fr_FR"}) {
        writeFile(QStringLiteral("dict/%1.dic").arg(QLatin1String(name)), "1\nword\n");
        writeFile(QStringLiteral("dict/%1.aff").arg(QLatin1String(name)), "SET UTF-8\n");
    }
    writeFile("dict/alone.dic", "1\nword\n");  // no affix file: not offered
    auto names = [&](const QString& language) {
        QStringList out;
        for (const QString& f : HunspellDictionaries(path("dict"), language)) out << QFileInfo(f).completeBaseName();
        return out;
    };
    EXPECT_EQ(names("en_US"), (QStringList{"en_US", "en_GB", "de_DE", "fr_FR"}));
    EXPECT_EQ(names("fr_CA"), (QStringList{"fr_FR", "de_DE", "en_GB", "en_US"}));
    EXPECT_EQ(names(QString()), (QStringList{"de_DE", "en_GB", "en_US", "fr_FR"}));
    EXPECT_TRUE(HunspellDictionaries(path("none"), "en_US").isEmpty());
}

// Without a dictionary of the program's own the speller takes the system's.
TEST_F(HunspellDictionaryTest, TheSpellerFallsBackOnTheSystemDictionary) {
    writeFile("system/en_US.aff", kAffixes);
    writeFile("system/en_US.dic", kWords);
    QDir().mkpath(path("proof"));
    const QString savedFolder = SystemDictionaryFolder, savedProof = ProofPath, savedCommon = CommonProofPath;
    SystemDictionaryFolder = path("system");
    ProofPath = CommonProofPath = path("proof/");
    std::unique_ptr<THvSpeller> speller;
    bool loaded = false;
    EXPECT_TRUE(SetHvDictionaryOptions(speller, loaded, TSpellerChoice{}));
    SystemDictionaryFolder = savedFolder;
    ProofPath = savedProof;
    CommonProofPath = savedCommon;
    ASSERT_TRUE(speller);
    EXPECT_TRUE(speller->WordExists(QStringLiteral("cities")));
    EXPECT_TRUE(speller->WordExists(QStringLiteral("unlocks")));
    EXPECT_FALSE(speller->WordExists(QStringLiteral("citys")));
}

}  // namespace

}  // namespace hunspell_dictionary_test
