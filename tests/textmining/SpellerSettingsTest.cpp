/*
 * Checks how the speller's dictionaries are chosen, saved, loaded and found across three folders:
 * the program's, the shared one and the user's. The fixture builds these folders in a temporary
 * directory and points the KMisc globals at them. Tests install small dictionaries there, then
 * load a choice or hand one to the speller and look at the words it knows. Since the KMisc state
 * is global, it is reset both before and after a test.
 */
#include <QDir>
#include <QFile>
#include <QString>

#include <gtest/gtest.h>

#include "core/KMiscFolders.h"
#include "core/KMiscOptions.h"
#include "support/TempDir.h"
#include "textmining/HvSpellcheck.h"
#include "textmining/SpellerSettings.h"

namespace speller_settings_test {

namespace {

class SpellerSettingsTest : public kvtest::TempDirTest {
protected:
    void SetUp() override {
        // The base class comes first because path() needs its directory, and the resets come
        // before the assignments so that they do not undo them.
        TempDirTest::SetUp();
        KMisc::ResetFolders();
        KMisc::ResetOptions();
        KMisc::ResetSpellerSettings();
        for (const char* folder : {"program/proof", "shared/proof", "user/Dictionaries", "work"})
            QDir().mkpath(path(QString::fromLatin1(folder)));
        // The closing slash matters, since file names are appended to these folders without a
        // separator.
        KMisc::ProofPath = path("program/proof/");
        KMisc::CommonProofPath = path("shared/proof/");
        KMisc::DictPath = path("user/Dictionaries/");
        KMisc::TempPath = path("work/");
        KMisc::Inifilename = path("korvadel.ini");
        KMisc::LpjFile = path("work/KVDPROJ.LPJ");
    }
    void TearDown() override {
        KMisc::ResetSpellerSettings();
        KMisc::ResetFolders();
        KMisc::ResetOptions();
        DictionaryFolders.clear();
    }
    // An installed ".hdct" dictionary holding the given words.
    void Install(const QString& folder, const QString& name, const QString& words) {
        THvSpeller s(true);
        s.AddWords(words, true);
        // A failed ASSERT in a helper returns only from the helper. The calling test is marked as
        // failed but runs on.
        ASSERT_TRUE(s.SaveToFile(folder + name + QStringLiteral(".hdct")));
    }
    static QStringList Ticked(const KMisc::TSpellerChoice& c) {
        QStringList out;
        // The two lists run in parallel: ticked[i] belongs to names[i], so both must have the same
        // length.
        for (qsizetype i = 0; i < c.names.size(); ++i)
            if (c.ticked[i]) out.append(c.names[i]);
        return out;
    }
};

}  // namespace

TEST_F(SpellerSettingsTest, FreshInstallationTicksAmericanAndBritish) {
    Install(KMisc::ProofPath, QStringLiteral("American"), QStringLiteral("color"));
    Install(KMisc::ProofPath, QStringLiteral("British"), QStringLiteral("colour"));
    Install(KMisc::ProofPath, QStringLiteral("French"), QStringLiteral("couleur"));
    // This name differs from the program's "British" only in case. It is listed as an entry of its
    // own but is not ticked by default.
    Install(KMisc::CommonProofPath, QStringLiteral("british"), QStringLiteral("colour"));
    const KMisc::TSpellerChoice c = KMisc::LoadSpellerChoice();
    EXPECT_EQ(c.names, (QStringList{"American", "British", "british", "French"}));
    EXPECT_EQ(Ticked(c), (QStringList{"American", "British"}));
    EXPECT_TRUE(c.ignoreNumbers);
    EXPECT_FALSE(c.ignoreUppercase);
}

TEST_F(SpellerSettingsTest, ChoiceIsSavedAndReadAsASubstringOfTheProjectValue) {
    for (const char* n : {"American", "Eng", "English", "French"})
        Install(KMisc::ProofPath, QString::fromLatin1(n), QStringLiteral("word"));
    KMisc::TSpellerChoice c = KMisc::LoadSpellerChoice();
    // The flags follow the order of the loaded names, which is American, Eng, English, French, so
    // the third one is English.
    c.ticked = {false, false, true, false};  // English only
    c.ignoreUppercase = true;
    c.ignoreNumbers = false;
    KMisc::SaveSpellerChoice(c);
    // The settings files trim the tab that ends each name when they are read back.
    EXPECT_EQ(KMisc::GetLpjOption("Spelling", "Dictionaries", ""), QStringLiteral("English"));
    EXPECT_EQ(KMisc::GetProgramOption("Spelling", "Dictionaries", ""), QStringLiteral("English"));
    EXPECT_EQ(KMisc::GetLpjOption("Spelling", "Ignore Words in Uppercase", ""), QStringLiteral("yes"));
    const KMisc::TSpellerChoice again = KMisc::LoadSpellerChoice();
    EXPECT_EQ(Ticked(again), (QStringList{"Eng", "English"}));  // the saved text holds "Eng" too
    EXPECT_TRUE(again.ignoreUppercase);
    EXPECT_FALSE(again.ignoreNumbers);
    // The project's value overrides the program's.
    KMisc::SetLpjOption("Spelling", "Dictionaries", "French\t");
    // The program's settings still hold "English" from the save above. Getting French alone shows
    // that the project's value replaces that one and is not added to it.
    EXPECT_EQ(Ticked(KMisc::LoadSpellerChoice()), QStringList{"French"});
}

TEST_F(SpellerSettingsTest, SpellerLoadsTheSharedCopyAndFallsBackToAmerican) {
    // The two British dictionaries hold different words, so the word that is found later tells
    // which file was loaded.
    Install(KMisc::ProofPath, QStringLiteral("British"), QStringLiteral("program"));
    Install(KMisc::CommonProofPath, QStringLiteral("British"), QStringLiteral("shared"));
    Install(KMisc::ProofPath, QStringLiteral("American"), QStringLiteral("color"));
    QFile custom(KMisc::CommonProofPath + QStringLiteral("custom.dic"));
    ASSERT_TRUE(custom.open(QIODevice::WriteOnly));
    custom.write("Korvadel\n");
    // Closing writes the buffered line to disk before the speller reads the file.
    custom.close();

    KMisc::TSpellerChoice c;
    c.names = {QStringLiteral("British")};
    c.ticked = {true};
    // Set on purpose, so that the check after the call proves that loading clears the flag.
    KMisc::DictionariesChanged = true;
    ASSERT_TRUE(KMisc::SetHvDictionaryOptions(KMisc::ASpeller, KMisc::SpellerLoaded, c));
    EXPECT_TRUE(KMisc::SpellerLoaded);
    EXPECT_FALSE(KMisc::DictionariesChanged);
    EXPECT_TRUE(KMisc::ASpeller->WordExists(QStringLiteral("shared")));
    EXPECT_FALSE(KMisc::ASpeller->WordExists(QStringLiteral("program")));
    EXPECT_TRUE(KMisc::ASpeller->WordExists(QStringLiteral("Korvadel")));
    EXPECT_FALSE(KMisc::ASpeller->WordExists(QStringLiteral("korvadel")));  // case-sensitive

    // No folder holds a dictionary of this name. The call still succeeds, and the American word
    // "color" shows what was loaded in its place.
    c.names = {QStringLiteral("Missing")};
    ASSERT_TRUE(KMisc::SetHvDictionaryOptions(KMisc::ASpeller, KMisc::SpellerLoaded, c));
    EXPECT_TRUE(KMisc::ASpeller->WordExists(QStringLiteral("color")));
    EXPECT_EQ(KMisc::ASpeller->LanguageNo(), 1);
}

TEST_F(SpellerSettingsTest, ProofFilesAreFoundUserFirstAndListedOnce) {
    // The same file name goes into the program's and the user's folder, which tests both the
    // search order and the removal of duplicates.
    for (const QString& folder : {KMisc::ProofPath, KMisc::DictPath}) {
        QFile f(folder + QStringLiteral("english.stop"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    // Opening for writing creates an empty file, and the temporary QFile closes it at the end of
    // the statement.
    QFile(KMisc::CommonProofPath + QStringLiteral("Zulu.stop")).open(QIODevice::WriteOnly);
    QFile(KMisc::CommonProofPath + QStringLiteral("alpha.stop")).open(QIODevice::WriteOnly);
    QFile(KMisc::CommonProofPath + QStringLiteral("other.txt")).open(QIODevice::WriteOnly);
    EXPECT_EQ(KMisc::FindProofFile(QStringLiteral("english.stop")), KMisc::DictPath + QStringLiteral("english.stop"));
    EXPECT_EQ(KMisc::FindProofFile(QStringLiteral("Zulu.stop")), KMisc::CommonProofPath + QStringLiteral("Zulu.stop"));
    EXPECT_EQ(KMisc::FindProofFile(QStringLiteral("none.stop")), QString());
    // The order ignores case, as an ordinal sort would put "Zulu" first. Extensions are cut off,
    // other.txt does not match, and each name ends in a newline.
    EXPECT_EQ(KMisc::GetProofFiles(QStringLiteral("*.stop")), QStringLiteral("alpha\nenglish\nZulu\n"));
}

}  // namespace speller_settings_test
