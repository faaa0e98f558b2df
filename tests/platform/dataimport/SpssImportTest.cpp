// SPSS system files written by PSPP come into case tables with their values, labels,
// descriptions and declared missing values.

#include "core/KMiscFolders.h"
#include "core/KMiscVariables.h"
#include "core/ScriptedUi.h"
#include "platform/dataimport/DataFileImport.h"
#include "platform/dataimport/ForeignVariables.h"
#include "platform/dataimport/HV_Data_Interface.h"
#include "platform/dbf/DbfTable.h"
#include "support/TempDir.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>

namespace spss_import_test {

namespace {

// The variable list and the name of the open table are process-wide, so both are emptied before
// each test; otherwise a test could see what an earlier one registered.
class SpssImportTest : public kvtest::TempDirTest {
protected:
    void SetUp() override {
        kvtest::TempDirTest::SetUp();
        KMisc::ResetVariables();
        KMisc::DbfFile.clear();
    }

    // Runs the fixture syntax through PSPP; PSPP is in deps/debian-packages.txt, so its absence
    // is a failure and not a reason to skip.
    QString writeSav() {
        const QString pspp = QStandardPaths::findExecutable(QStringLiteral("pspp"));
        if (pspp.isEmpty()) {
            // ADD_FAILURE records the failure but does not leave the function, so the empty string
            // tells the caller to stop. The test asserts on it before importing.
            ADD_FAILURE() << "pspp is not installed (it is in deps/debian-packages.txt)";
            return {};
        }
        const QString sav = path("labelled.sav");
        QByteArray syntax = readFile(kvtest::fixturePath("dataimport/labelled.sps"));
        // The output path is known only at run time, so it replaces the marker here, as bytes in
        // the encoding the file system uses.
        syntax.replace("@OUTFILE@", QFile::encodeName(sav));
        const QString sps = writeFile("labelled.sps", syntax);
        QProcess p;
        p.start(pspp, {sps});
        // The order matters: the exit code means something only once the process has finished, and
        // a program that could not start fails the wait as well. The last check catches a run that
        // returns 0 without leaving a file.
        if (!p.waitForFinished(60000) || p.exitCode() != 0 || !QFile::exists(sav)) {
            ADD_FAILURE() << "pspp failed: " << p.readAllStandardOutput().toStdString()
                          << p.readAllStandardError().toStdString();
            return {};
        }
        return sav;
    }
};

TEST_F(SpssImportTest, ValuesLabelsAndMissingValuesArriveAsPsppWroteThem) {
    const QString sav = writeSav();
    ASSERT_FALSE(sav.isEmpty());
    // An open project's descriptors must come through untouched.
    KMisc::InitNewVar(QStringLiteral("OPENVAR"), ftInteger, 4, 0);
    KMisc::DbfFile = path("Open.dbf");

    ScriptedUi ui;
    const QString dbf = path("KVDProj.dbf");
    ASSERT_TRUE(hvData_ImportSPSSFile(sav, dbf)) << (ui.errors.empty() ? "" : ui.errors[0].toStdString());
    EXPECT_EQ(KMisc::NVar.size(), 1u);
    EXPECT_EQ(KMisc::NVar[0]->Name, QStringLiteral("OPENVAR"));
    EXPECT_EQ(KMisc::DbfFile, path("Open.dbf"));

    kv::dbf::DbfTable t;
    t.open(dbf, kv::dbf::OpenMode::ReadOnly);
    // One column stands ahead of the six variables, so ID is column 1 and REMARK is column 6 in
    // the reads below.
    const QStringList names = {"R3C_N0", "ID", "SEX", "SCORE", "BORN", "NAME", "REMARK"};
    ASSERT_EQ(t.fieldCount(), names.size());
    for (int i = 0; i < names.size(); ++i) EXPECT_EQ(t.fieldName(i), names[i]);
    using K = kv::dbf::FieldKind;
    const K kinds[] = {K::Char, K::Integer, K::Integer, K::Double, K::Date, K::WideChar, K::BinaryMemo};
    for (int i = 0; i < names.size(); ++i) EXPECT_EQ(t.field(i).kind, kinds[i]) << names[i].toStdString();
    ASSERT_EQ(t.recordCount(false), 4u);

    t.first();
    EXPECT_EQ(t.asInteger(1), 1);
    EXPECT_EQ(t.asInteger(2), 1);
    EXPECT_DOUBLE_EQ(t.asFloat(3), 12.5);
    EXPECT_EQ(t.asDate(4), QDate(1990, 1, 1));
    EXPECT_EQ(t.asString(5), QStringLiteral("Åsa"));
    // The text has 5 + 195 = 200 characters. The expected bytes come from the conversion function
    // itself, so this checks the text that was carried over and not the RTF around it.
    EXPECT_EQ(t.asBytes(6), kv::dataimport::PlainTextToRtf(QStringLiteral("start") + QString(195, u'x')));
    t.next();
    EXPECT_EQ(t.asDate(4), QDate(2001, 3, 15));
    EXPECT_EQ(t.asBytes(6), kv::dataimport::PlainTextToRtf(QStringLiteral("short")));
    t.next();
    EXPECT_EQ(t.asInteger(2), 9);  // declared missing: kept, and declared in the structure
    EXPECT_TRUE(t.isNull(3));      // system-missing
    EXPECT_EQ(t.asString(5), QStringLiteral("Chloé"));
    t.next();
    EXPECT_TRUE(t.isNull(2));
    EXPECT_TRUE(t.isNull(4));
    EXPECT_EQ(t.asString(5), QString());
    t.close();

    // With this object in scope KMisc::GetVar finds the variables of the imported table; after the
    // import alone the list still held just OPENVAR.
    kv::dataimport::ForeignVariables scope(dbf);
    const KMisc::VariableInfo* sex = KMisc::GetVar(QStringLiteral("SEX"));
    ASSERT_NE(sex, nullptr);
    EXPECT_EQ(sex->Description, QStringLiteral("Sex of respondent"));
    EXPECT_EQ(sex->Missing1, QStringLiteral("9"));
    EXPECT_EQ(sex->ValueLabel, QStringList({"1 = 'Yes'", "2 = 'No'", "9 = 'Refused'"}));
    const KMisc::VariableInfo* score = KMisc::GetVar(QStringLiteral("SCORE"));
    ASSERT_NE(score, nullptr);
    EXPECT_EQ(score->Description, QStringLiteral("Test score"));
    EXPECT_EQ(score->Decimal, 2);
    EXPECT_TRUE(score->ValueLabel.isEmpty());
    EXPECT_EQ(KMisc::GetVar(QStringLiteral("REMARK"))->Decimal, 1);  // a document variable
}

TEST_F(SpssImportTest, AFileThatIsNoSpssFileCreatesNothing) {
    ScriptedUi ui;
    // The text starts with $FL2, the signature of an SPSS system file, so looking at those four
    // characters alone is not enough to reject it.
    const QString bad = writeFile("bad.sav", "$FL2 this is not a system file");
    EXPECT_FALSE(hvData_ImportSPSSFile(bad, path("KVDProj.dbf")));
    ASSERT_EQ(ui.errors.size(), 1u);
    EXPECT_TRUE(ui.errors[0].contains(QStringLiteral("bad.sav"))) << ui.errors[0].toStdString();
    // Hidden entries are listed too, so a half-written table or a temporary file left by the
    // failed import would show up here.
    EXPECT_EQ(QDir(path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList{"bad.sav"});
}

}  // namespace

}  // namespace spss_import_test
