/*
 * Opens projects in older forms and checks that each becomes a current .hprj package with its data
 * intact. One form is a loose .lpj with its table beside it, the others are enciphered .kdp and
 * .klt packages. The input comes from outside tools, a Python script using the dbf module and the
 * zip program, so both must be installed. Each test prepares files in its own folder, opens them
 * through the session, and then inspects the recorded messages, the package and the extracted
 * working files.
 */
#include "mainwindow/ProjectConversion.h"

#include <zip.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <gtest/gtest.h>

#include "core/DataModuleLink.h"
#include "core/KMiscFolders.h"
#include "core/KMiscOptions.h"
#include "core/KMiscVariables.h"
#include "core/ScriptedUi.h"
#include "core/SettingsTest.h"
#include "mainwindow/MainState.h"
#include "mainwindow/ProjectFiles.h"
#include "platform/dbf/AdsTable.h"
#include "platform/dbf/DbfTestUtil.h"

namespace project_conversion_test {

using namespace MainUnit;

namespace {

// An old FoxPro table with its memo file: a text, a float (the first record holding the
// system-missing value), a number, a memo and a general field with picture references.
const char* const kOldTable = R"(
import dbf, struct, sys
path = sys.argv[1]
t = dbf.Table(path, 'NAME C(10); SCORE F(20,4); AGE N(3,0); NOTE M; PIC G', dbf_type='fp', codepage='cp1252')
t.open(dbf.READ_WRITE)
t.append(('Anna', 0, 33, 'a note', b'photo1.jpg'))
t.append(('Ben', 2.5, 40, 'caf\xe9', b'IMG=photo2.jpg'))
t.close()
data = bytearray(open(path, 'rb').read())
header = struct.unpack('<H', data[8:10])[0]
start = header + 1 + 10
data[start:start + 20] = b'-1.66e+308'.rjust(20)
open(path, 'wb').write(data)
)";

class ProjectConversionTest : public SettingsTest {
protected:
    void SetUp() override {
        SettingsTest::SetUp();
        ResetMainState();
        // Creates work/ as well, since mkpath makes the missing parents too.
        QDir().mkpath(path("work/KVD_Temp"));
        QDir().mkpath(path("old"));
        KMisc::TempPath = path("work/");
        KMisc::TempPath2 = path("work/KVD_Temp/");
        session.inUseWaitsMs = {0, 0};
    }
    void TearDown() override {
        ResetMainState();
        SettingsTest::TearDown();
    }
    // The script writes two records and then patches the first. SCORE starts after the header, one
    // deletion mark and the ten characters of NAME, so its 20 bytes lie at header + 11 and receive
    // the right-aligned text -1.66e+308. A failing ASSERT leaves only this helper, not the calling
    // test.
    void makeOldTable(const QString& file) {
        QString error;
        kvtest::dbf::runPython(QString::fromLatin1(kOldTable), {file}, &error);
        ASSERT_TRUE(error.isEmpty()) << error.toStdString();
        ASSERT_TRUE(QFileInfo::exists(file));
    }
    // Returns the names in the order they are stored, and an empty list if the package cannot be
    // opened.
    static QStringList entryNames(const QString& package) {
        QStringList names;
        int error = 0;
        zip_t* archive = zip_open(QFile::encodeName(package).constData(), ZIP_RDONLY, &error);
        if (!archive) return names;
        for (zip_int64_t i = 0; i < zip_get_num_entries(archive, 0); ++i)
            names << QString::fromUtf8(zip_get_name(archive, static_cast<zip_uint64_t>(i), 0));
        zip_discard(archive);
        return names;
    }
    // Searches the messages recorded so far for a part of their text, so a test need not know
    // their order or full wording.
    bool shown(const QString& text) const {
        for (const auto& m : ui.messages)
            if (m.message.contains(text)) return true;
        return false;
    }

    ScriptedUi ui;
    DataModuleLinkStandIn dm;
    ProjectSession session{dm};
};

TEST_F(ProjectConversionTest, OldestProjectBecomesAPackageWithItsValuesCarried) {
    makeOldTable(path("old/Study.dbf"));
    writeFile("old/Study.lpj", "[OPTIONS]\r\nDescription=Case #{CASENUM}\r\n");
    writeFile("old/Study.str", "structure\r\n");
    // The project is opened by its .lpj file; the table and structure file belong to it through
    // the common name Study.
    ASSERT_TRUE(session.openTheFile(path("old/Study.lpj")));
    EXPECT_TRUE(shown("Project Study.lpj has been converted successfully"));
    EXPECT_EQ(KMisc::ProjectFile, path("old/Study.hprj"));
    // The extra parentheses keep the commas inside the braces from splitting the macro's
    // arguments. The order of the entries is part of the check.
    EXPECT_EQ(entryNames(path("old/Study.hprj")),
              (QStringList{"KVDProj.FPT", "KVDProj.DBF", "KVDProj.LPJ", "KVDProj.STR"}));
    // The steps showed in the progress window, which is closed at the end.
    QStringList steps;
    // The same step can be recorded many times while its progress moves, so only its first
    // appearance is kept.
    for (const auto& g : ui.gauges)
        if (g.visible && g.message.startsWith("Converting project") && !steps.contains(g.message)) steps << g.message;
    EXPECT_EQ(steps, QStringList({"Converting project - Step #1", "Converting project - Step #2",
                                  "Converting project - Step #3"}));
    EXPECT_FALSE(ui.gauges.back().visible);
    // The answer was no: the old files stay.
    EXPECT_TRUE(QFileInfo::exists(path("old/Study.dbf")));
    EXPECT_TRUE(QFileInfo::exists(path("old/Study.lpj")));

    // The old table was plain FoxPro, so this shows that it was rebuilt and not just copied.
    ASSERT_TRUE(KMisc::IsVisualFoxPro(KMisc::DbfFile));
    TAdsTable table;
    table.DatabaseName = KMisc::TempPath;
    table.TableName = QFileInfo(KMisc::DbfFile).fileName();
    // The session still has the project open, so the working table is opened read-only and shared.
    table.ReadOnly = true;
    table.Exclusive = false;
    table.Open();
    ASSERT_EQ(table.AdsGetRecordCount(false), 2u);
    table.First();
    EXPECT_EQ(table.FieldByName("NAME")->AsString(), "Anna");
    // The patched system-missing number must arrive as an empty field and not as a huge negative
    // value.
    EXPECT_TRUE(table.FieldByName("SCORE")->IsNull());
    EXPECT_EQ(table.FieldByName("AGE")->AsString(), "33");
    EXPECT_EQ(table.FieldByName("NOTE")->AsString(), "a note");
    // The bare file name gets the "IMG=" prefix, while the second record, which already has it,
    // must not get it twice.
    EXPECT_EQ(table.FieldByName("PIC")->AsString(), "IMG=photo1.jpg");
    table.Next();
    EXPECT_DOUBLE_EQ(table.FieldByName("SCORE")->AsFloat(), 2.5);
    // The memo held the accented letter as one byte of code page 1252; it must read back as the
    // same character.
    EXPECT_EQ(table.FieldByName("NOTE")->AsString(), QString::fromUtf8("café"));
    EXPECT_EQ(table.FieldByName("PIC")->AsString(), "IMG=photo2.jpg");
    table.Close();
}

TEST_F(ProjectConversionTest, RemovingTheOldVersionDeletesItsFiles) {
    makeOldTable(path("old/Study.dbf"));
    writeFile("old/Study.lpj", "[OPTIONS]\r\n");
    // Shares the folder but not the name Study, so it must survive the cleanup.
    writeFile("old/Other.lpj", "[OPTIONS]\r\n");
    ui.answers = {UiServices::mrYes};
    ASSERT_TRUE(session.openTheFile(path("old/Study.lpj")));
    // Listing the whole folder also proves that the table and its memo file are gone. The list
    // comes sorted by name, so the order is fixed.
    EXPECT_EQ(QDir(path("old")).entryList(QDir::Files), (QStringList{"Other.lpj", "Study.hprj"}));
}

TEST_F(ProjectConversionTest, KeepingAnExistingPackageStopsTheOpen) {
    makeOldTable(path("old/Study.dbf"));
    writeFile("old/Study.lpj", "[OPTIONS]\r\n");
    // The content is no valid package, so any attempt to replace it would show in the comparison
    // below. No answer is queued, which means the file is to be kept.
    writeFile("old/Study.hprj", "existing");
    EXPECT_FALSE(session.openTheFile(path("old/Study.lpj")));
    EXPECT_TRUE(shown("Project Study.hprj already exists!"));
    EXPECT_EQ(readFile(path("old/Study.hprj")), "existing");
    EXPECT_FALSE(session.isOpen());
}

// The parameter pairs a package extension with whether its text files are expected to be
// re-encoded as UTF-8.
class LitePackageTest : public ProjectConversionTest,
                        public ::testing::WithParamInterface<std::pair<const char*, bool>> {};

TEST_P(LitePackageTest, ConvertedToACurrentPackage) {
    const auto [extension, reencoded] = GetParam();
    QDir().mkpath(path("lite"));
    AdsCreateTable(path("lite/KVDProj.dbf"), "R3C_N0,CHAR,12;NAME,CHAR,10;");
    // The bytes are kept before packing, so that the table can be compared exactly after the open.
    const QByteArray table = readFile(path("lite/KVDProj.dbf"));
    writeFile("lite/KVDProj.lpj", "[OPTIONS]\r\n");
    writeFile("lite/KVDProj.str", "Caf\xe9\r\n");
    // Light-edition packages are enciphered with the classic scheme.
    const QString package = path(QStringLiteral("Lite") + QString::fromLatin1(extension));
    QProcess zip;
    zip.setWorkingDirectory(path("lite"));
    // The names are relative to the working directory set above, and -j stores them without a
    // folder, as entries directly in the package.
    zip.start("zip", {"-q", "-j", "-P", "pQrStU", package, "KVDProj.dbf", "KVDProj.lpj", "KVDProj.str"});
    ASSERT_TRUE(zip.waitForFinished(30000));
    ASSERT_EQ(zip.exitCode(), 0);

    ASSERT_TRUE(session.openTheFile(package));
    EXPECT_TRUE(shown("Conversion successful!"));
    EXPECT_EQ(KMisc::ProjectFile, path("Lite.hprj"));
    EXPECT_EQ(session.packageExt(), ".hprj");
    // A table that is already a Visual FoxPro table is taken without a rebuild.
    EXPECT_EQ(readFile(KMisc::DbfFile), table);
    // The lookup ignores case because the name may be extracted with a different spelling than it
    // was packed with.
    const QStringList found = KMisc::FindFilesNoCase(KMisc::TempPath, "KVDProj.str");
    ASSERT_EQ(found.size(), 1);
    const QByteArray structure = readFile(found.first());
    // The letter was packed as the single byte E9. From a .kdp it must arrive as the UTF-8 pair C3
    // A9, from a .klt unchanged.
    EXPECT_EQ(structure, reencoded ? QByteArray("Caf\xc3\xa9\r\n") : QByteArray("Caf\xe9\r\n"));
}

INSTANTIATE_TEST_SUITE_P(Kinds, LitePackageTest,
                         ::testing::Values(std::pair{".kdp", true}, std::pair{".klt", false}));

}  // namespace

}  // namespace project_conversion_test
