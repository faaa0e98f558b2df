/*
 * Tests reading and writing of options in ini files: program settings, shared settings and the
 * options of a project. The option functions find their files through KMisc globals, which the
 * fixture points into a test folder, so the tests check both the returned values and the bytes on
 * disk. Reads fall back to the caller's default, while writes also mark the project as modified.
 * The last two tests touch no files and run without the fixture.
 */
#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include "SettingsTest.h"
#include "core/KMiscEncoding.h"

namespace k_misc_options_test {

namespace {

// Redirects the shared settings file and the work folder into the test's own folder. Inifilename
// is not set here, yet tests that write korvadel.ini rely on it naming that file.
class OptionsTest : public SettingsTest {
protected:
    void SetUp() override {
        SettingsTest::SetUp();
        KMisc::HalvernIni = path("Halvern.ini");
        KMisc::TempPath = path("work/");
        // The folder must exist, because a write without a project creates its options file there.
        QDir().mkpath(KMisc::TempPath);
    }
};

TEST_F(OptionsTest, UnicodeValuesRoundTripAndAreStoredAsUtf8) {
    const QString values[] = {QStringLiteral("Zażółć gęślą jaźń"), QStringLiteral("Ελληνικά"),
                              QStringLiteral("中文测试"), QStringLiteral("plain")};
    int i = 0;
    for (const QString& value : values) {
        const QString key = QStringLiteral("Key%1").arg(i++);
        KMisc::SetProgramOption("OPTIONS", key, value);
        EXPECT_EQ(KMisc::GetProgramOption("OPTIONS", key, QString()), value);
        // Looks at the bytes on disk, since a round trip alone would also pass with another
        // encoding used in both directions.
        EXPECT_TRUE(readFile(KMisc::Inifilename).contains(value.toUtf8()));
    }
}

TEST_F(OptionsTest, SharedSettingsGoToTheirOwnFile) {
    KMisc::SetProgramOption("AI", "Timeout", 120, true);
    EXPECT_EQ(KMisc::GetProgramOption("AI", "Timeout", 90, true), 120);
    // Without the last argument set to true the program's own file is read, which has no such key,
    // so the default 90 comes back and not 120.
    EXPECT_EQ(KMisc::GetProgramOption("AI", "Timeout", 90, false), 90);
    EXPECT_TRUE(readFile(KMisc::HalvernIni).contains("Timeout=120"));
}

TEST_F(OptionsTest, MissingKeysFilesAndMalformedValuesGiveTheDefault) {
    EXPECT_EQ(KMisc::GetProgramOption("OPTIONS", "Nothing", "dflt"), QStringLiteral("dflt"));
    EXPECT_EQ(KMisc::GetProgramOption("OPTIONS", "Nothing", 42), 42);
    EXPECT_TRUE(KMisc::GetProgramOption("OPTIONS", "Nothing", true));
    // An unreadable number counts as absent and gives the default, but an empty string value is a
    // real value and replaces it. Section and key names match in any case.
    writeFile("korvadel.ini", "[OPTIONS]\nNumber=abc\nEmpty=\n");
    EXPECT_EQ(KMisc::GetProgramOption("OPTIONS", "Number", 7), 7);
    EXPECT_EQ(KMisc::GetProgramOption("options", "EMPTY", "dflt"), QString());  // present but empty
    // With no file name at all, a read must still give the default.
    KMisc::Inifilename.clear();
    EXPECT_EQ(KMisc::GetProgramOption("OPTIONS", "Number", 7), 7);
}

TEST_F(OptionsTest, IntegersAndBooleansUseTheTypedForms) {
    KMisc::SetProgramOption("GRID", "Rows", -12);
    KMisc::SetProgramOption("GRID", "Lines", true);
    const QByteArray file = readFile(KMisc::Inifilename);
    EXPECT_TRUE(file.contains("Rows=-12"));
    EXPECT_TRUE(file.contains("Lines=1"));
    // Any nonzero number, here 5, reads as true. The defaults below are the opposite of the
    // expected results, so a silent fallback would fail the test.
    writeFile("korvadel.ini", "[GRID]\nLines=5\nOff=0\n");
    EXPECT_TRUE(KMisc::GetProgramOption("GRID", "Lines", false));
    EXPECT_FALSE(KMisc::GetProgramOption("GRID", "Off", true));
}

TEST_F(OptionsTest, EveryWriteMarksTheProjectModified) {
    const std::function<void()> writes[] = {
        [] { KMisc::SetProgramOption("A", "s", "x"); },  [] { KMisc::SetProgramOption("A", "i", 1); },
        [] { KMisc::SetProgramOption("A", "b", true); }, [] { KMisc::SetProgramOption("A", "s", "x", true); },
        [] { KMisc::SetLpjOption("A", "s", "x"); },      [] { KMisc::SetLpjOption("A", "i", 1); },
        [] { KMisc::SetLpjOption("A", "b", false); }};
    int i = 0;
    for (const auto& write : writes) {
        // Cleared before each write; otherwise the first write would leave it true and hide a
        // later one that does not set it.
        KMisc::ProjectModified = false;
        write();
        EXPECT_TRUE(KMisc::ProjectModified) << "write " << i++;
    }
}

TEST_F(OptionsTest, ValuesWrittenByOlderVersionsAreDecoded) {
    // A file in the single-byte code page (not UTF-8) and a value stored as UTF-8 bytes one per
    // character, as older versions wrote them.
    writeFile("korvadel.ini", QByteArray("[OPTIONS]\nAnsi=Caf\xE9 cr\xE8me\n"));
    // The byte E9 followed by a blank is not valid UTF-8, so the file has to be read in the code
    // page.
    EXPECT_EQ(KMisc::GetProgramOption("OPTIONS", "Ansi", QString()), QStringLiteral("Café crème"));
    // In UTF-8 é is the bytes C3 A9, which read one by one give Ã©. Plain été is E9 74 E9, and Ã(
    // is C3 28; neither is valid UTF-8, so both must come back unchanged.
    const QStringList cases[] = {
        {QString::fromUtf8("Ã©tÃ©"), QStringLiteral("été")},       // UTF-8 bytes read as single bytes
        {QStringLiteral("été"), QStringLiteral("été")},            // already text
        {QStringLiteral("Ελληνικά"), QStringLiteral("Ελληνικά")},  // outside the code page
        {QString::fromUtf8("Ã("), QString::fromUtf8("Ã(")},        // not UTF-8 when read as bytes
    };
    for (const QStringList& c : cases) EXPECT_EQ(KMisc::ForceUTF8ToAnsi(c[0]), c[1]) << c[0].toStdString();
}

TEST_F(OptionsTest, ALegacyProjectKeepsOnlyWhatTheCodePageHolds) {
    KMisc::LegacyAnsiProject = true;
    KMisc::SetLpjOption("OPTIONS", "Title", QStringLiteral("Łódź café"));
    // Ł and ź are outside the code page and become question marks; ó and é survive.
    EXPECT_EQ(KMisc::GetLpjOption("OPTIONS", "Title", QString()), QStringLiteral("?ód? café"));
}

TEST_F(OptionsTest, ProjectOptionsWithoutAProjectGiveDefaultsAndAWriteCreatesTheFile) {
    EXPECT_EQ(KMisc::GetLpjOption("OPTIONS", "Public File Name", "none"), QStringLiteral("none"));
    EXPECT_EQ(KMisc::GetLpjOption("OPTIONS", "Count", 3), 3);
    KMisc::SetLpjOption("OPTIONS", "Count", 5);
    // The write also stores the new path in LpjFile, which is how the next read finds 5 instead of
    // its default 3.
    EXPECT_EQ(KMisc::LpjFile, path("work/KVDPROJ.LPJ"));
    EXPECT_TRUE(QFile::exists(path("work/KVDPROJ.LPJ")));
    EXPECT_EQ(KMisc::GetLpjOption("OPTIONS", "Count", 3), 5);
}

TEST_F(OptionsTest, AWriteWithoutAProjectUsesTheExtractedOptionsFileWhateverItsCase) {
    // The name differs in case from the KVDPROJ.LPJ created in the previous test. On a
    // case-sensitive file system a fixed name would start a second file and lose sight of A=1.
    writeFile("work/KVDProj.lpj", "[OPTIONS]\nA=1\n");
    KMisc::SetLpjOption("OPTIONS", "B", 2);
    EXPECT_EQ(KMisc::LpjFile, path("work/KVDProj.lpj"));
    EXPECT_EQ(KMisc::GetLpjOption("OPTIONS", "A", 0), 1);
}

TEST_F(OptionsTest, RemoveFilterSectionErasesOnlyThatSection) {
    const QString file = writeFile("p.lpj", "[OPTIONS]\nA=1\n[FILTER]\nExpr=x\n[CODES]\nC=2\n");
    KMisc::RemoveFilterSection(file);
    // A file that does not exist must be neither an error nor created by the call.
    KMisc::RemoveFilterSection(path("missing.lpj"));
    const QByteArray text = readFile(file);
    EXPECT_FALSE(text.contains("FILTER"));
    EXPECT_TRUE(text.contains("A=1"));
    EXPECT_TRUE(text.contains("C=2"));
    EXPECT_FALSE(QFile::exists(path("missing.lpj")));
}

TEST_F(OptionsTest, ColumnOrderFollowsTheLanguageAndPutsNewColumnsFirst) {
    KMisc::CurrentLocale = 12;  // French
    KMisc::SaveColPos("TRetrieveDlg", {"Code", "Case name", "Text"});
    // The key begins with the language code, so each language keeps its own order. Names are
    // separated by tabs, and one containing a blank is quoted.
    EXPECT_TRUE(readFile(KMisc::Inifilename).contains("FRColumns=Code\t\"Case name\"\tText"));

    QStringList columns{"Text", "Weight", "Code", "Case name", "Begin"};
    KMisc::LoadColPos("TRetrieveDlg", columns);
    // Weight and Begin are not in the saved order and go to the front, the later one first, as if
    // each were moved there in turn. The saved columns follow in their saved order.
    EXPECT_EQ(columns, (QStringList{"Begin", "Weight", "Code", "Case name", "Text"}));

    KMisc::CurrentLocale = 9;  // English: the French order does not apply
    QStringList english{"Text", "Code"};
    KMisc::LoadColPos("TRetrieveDlg", english);
    EXPECT_EQ(english, (QStringList{"Text", "Code"}));
}

// A locale outside the four, here 1031, gives an empty code.
TEST(LanguageCodes, MapTheFourLocales) {
    const struct {
        int locale;
        const char* code;
    } cases[] = {{9, "EN"}, {12, "FR"}, {1045, "PL"}, {3082, "ES"}, {1031, ""}};
    for (const auto& c : cases) {
        KMisc::CurrentLocale = c.locale;
        EXPECT_EQ(KMisc::CurrentLanguage(), QString(c.code));
    }
    // The loop leaves the global CurrentLocale at 1031, and there is no fixture here to clean up
    // after it.
    KMisc::ResetOptions();
}

// The stored text is a bracketed list separated by semicolons, and the result has one flag per
// item in the order of items. Whole names are compared: AB checks neither A nor B.
TEST(CheckListText, ChecksExactlyTheStoredItems) {
    const QStringList items{"A", "B", "C", "AB"};
    EXPECT_EQ(KMisc::CheckedItemsFromText("[A;B]", items), (QList<bool>{true, true, false, false}));
    EXPECT_EQ(KMisc::CheckedItemsFromText("[AB]", items), (QList<bool>{false, false, false, true}));
    EXPECT_EQ(KMisc::CheckedItemsFromText("", items), (QList<bool>{false, false, false, false}));
}

}  // namespace

}  // namespace k_misc_options_test
