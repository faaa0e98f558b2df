/*
 * Checks the SPSS export at two levels. The first tests call the naming and column-type rules
 * directly on small inputs. The later ones write a .sav file and let PSPP, a separate reader of
 * that format, show its dictionary and translate its values to CSV, which is compared with the
 * source grid. A grid has its titles in row 0 and is rewritten in place by typing and export, so
 * expected values come from literals or from a copy taken beforehand.
 */
#include "import/data/SPSSFiles.h"

#include "core/KMiscSheets.h"
#include "support/QtPrint.h"
#include "core/ScriptedUi.h"
#include "support/TempDir.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

namespace spss_files_test {

namespace {

TEST(SPSSFilesNames, FixVarNameAsTheFileNeedsThem) {
    // Names already taken are carried from case to case, so the order of the table matters:
    // "Score" takes SCORE, and the later "score" and "SCORE" have to become SCORE_1 and SCORE_2.
    QStringList used;
    const struct {
        const char* title;
        const char* name;
    } cases[] = {
        {"1st answer", "ST_ANSW"}, {"Score", "SCORE"},    {"score", "SCORE_1"}, {"SCORE", "SCORE_2"},
        {"a  b", "A_B"},           {"#$x", "#$X"},        {"12", "VAR7"},         {"", "VAR8"},
        {"été", "T_"},             {"VERYLONGNAME", "VERYLONG"}, {"verylongnamex", "VERYL_1"},
    };
    // Zero-based column number. A title that leaves no usable name falls back to VAR and this
    // number plus one: "12" at index 6 gives VAR7, the empty title at index 7 gives VAR8.
    int column = 0;
    for (const auto& c : cases) {
        // "#$X" begins with no letter: the leading characters go.
        const QString got = SPSSFiles::FixVarName(QString::fromUtf8(c.title), column++, used);
        if (QString(c.title) == "#$x") {
            EXPECT_EQ(got, QStringLiteral("X"));
        } else {
            EXPECT_EQ(got, QString(c.name)) << c.title;
        }
    }
}

TEST(SPSSFilesTypes, ColumnsAreNumbersStringsOrRecodedStrings) {
    SPSSFiles::Grid grid = {{"yesno", "pct", "mixed", "long", "kept"}};
    for (int i = 0; i < 300; ++i)
        grid.push_back({i % 3 ? "yes" : "no", i == 0 ? "12.5%" : i == 1 ? "3%" : "", i == 0 ? "123456" : i == 1 ? "ab" : "",
                        i == 0 ? QString(300, 'x') : QString(), i % 2 ? "yes" : "no"});
    // Entries are zero-based column numbers as text, so "4" keeps "kept" a string column although
    // it holds the same yes and no that are recoded in column 0. The list is global, hence the
    // clearing at the end.
    KMisc::SPSSDontRecodeList = QStringList{"4"};
    const SPSSFiles::ColumnType yesno = SPSSFiles::GetDataType(grid, 0);
    EXPECT_TRUE(yesno.numeric);
    EXPECT_EQ(yesno.labels, QStringList({"no", "yes"}));
    // Recoding overwrites the cells with the one-based position of their label. The labels are
    // sorted, so "no" in the first data row becomes 1 and "yes" in the second becomes 2.
    EXPECT_EQ(grid[1][0], "1");
    EXPECT_EQ(grid[2][0], "2");
    const SPSSFiles::ColumnType pct = SPSSFiles::GetDataType(grid, 1);
    EXPECT_TRUE(pct.numeric);
    EXPECT_EQ(pct.decimals, 1);
    const SPSSFiles::ColumnType mixed = SPSSFiles::GetDataType(grid, 2);
    EXPECT_FALSE(mixed.numeric);
    EXPECT_EQ(mixed.width, 6);
    // The text has 300 characters; the width of a string column stops at 250.
    EXPECT_EQ(SPSSFiles::GetDataType(grid, 3).width, 250);
    const SPSSFiles::ColumnType kept = SPSSFiles::GetDataType(grid, 4);
    EXPECT_FALSE(kept.numeric);
    EXPECT_EQ(kept.width, 3);
    KMisc::SPSSDontRecodeList.clear();
}

// PSPP reads what we wrote: dictionary, labels, formats, and the values through its own export.
class SPSSFilesPspp : public kvtest::TempDirTest {
protected:
    QString pspp() {
        // A missing PSPP counts as a failure, not as a skipped test. The empty path lets the
        // caller stop before it tries to run anything.
        const QString exe = QStandardPaths::findExecutable("pspp");
        if (exe.isEmpty()) ADD_FAILURE() << "pspp is not installed: it is in deps/debian-packages.txt";
        return exe;
    }
    // Runs a syntax file and returns its output as text.
    QString run(const QString& syntax) {
        const QString sps = writeFile("check.sps", syntax.toUtf8());
        QProcess p;
        // The syntax names its files without a folder, so PSPP has to run in the temporary folder
        // to find result.sav and to leave result.csv there.
        p.setWorkingDirectory(path());
        p.start(pspp(), {"-o", path("out.csv"), sps});
        EXPECT_TRUE(p.waitForFinished(120000));
        EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString() << p.readAllStandardOutput().toStdString();
        return QString::fromUtf8(readFile(path("out.csv")));
    }
    ScriptedUi ui;
};

TEST_F(SPSSFilesPspp, AGridOpensInPsppWithItsNamesLabelsFormatsAndValues) {
    if (pspp().isEmpty()) return;
    SPSSFiles::Grid grid = {{"1st answer", "Score", "score", "yesno", "pct", "mixed", "long", "two"}};
    const QString longText = QString(260, 'z');
    for (int i = 0; i < 300; ++i)
        grid.push_back({QString::number(i), QString::number(i * 1.5), QString::fromUtf8("Élan %1").arg(i), i % 3 ? "yes" : "no",
                        i == 0 ? "12.5%" : i == 1 ? "3%" : "", i == 0 ? "123456" : i == 1 ? "ab" : "",
                        i == 0 ? longText : QStringLiteral("t%1").arg(i), QStringLiteral("%1.25").arg(i)});
    // The conversion replaces titles and recoded cells in the grid, so the comparison below needs
    // the texts as they were.
    const SPSSFiles::Grid original = grid;
    ASSERT_TRUE(SPSSFiles::ConvertGridToSPSS(grid, path("result.txt")));
    ASSERT_TRUE(QFileInfo::exists(path("result.sav")));
    EXPECT_EQ(grid[0], QStringList({"ST_ANSW", "SCORE", "SCORE_1", "YESNO", "PCT", "MIXED", "LONG", "TWO"}));
    EXPECT_TRUE(ui.messages.empty());

    const QString dict = run("GET FILE='result.sav'.\nDISPLAY DICTIONARY.\n"
                             "SAVE TRANSLATE /OUTFILE='result.csv' /TYPE=CSV /FIELDNAMES /REPLACE /CELLS=VALUES.\n");
    for (const char* want : {"ST_ANSW", "1st answer", "SCORE_1", "F4.1", "F4.0", "A6", "A250", "F8.2"})
        EXPECT_TRUE(dict.contains(want)) << want << "\n" << dict.toStdString();
    EXPECT_TRUE(dict.contains("yesno,1,no")) << dict.toStdString();
    EXPECT_TRUE(dict.contains(",2,yes")) << dict.toStdString();

    QFile csv(path("result.csv"));
    ASSERT_TRUE(csv.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(csv.readAll()).split(QRegularExpression("\r?\n"), Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 301);
    EXPECT_EQ(lines[0], "ST_ANSW,SCORE,SCORE_1,YESNO,PCT,MIXED,LONG,TWO");
    // Numbers may be padded to their column format in the CSV, so they are trimmed and compared as
    // values, not as text.
    const auto num = [](const QString& s) { return s.trimmed().toDouble(); };
    for (int i = 1; i <= 300; ++i) {
        const QStringList f = lines[i].split(',');
        ASSERT_EQ(f.size(), 8) << lines[i].toStdString();
        EXPECT_EQ(num(f[0]), i - 1);
        EXPECT_DOUBLE_EQ(num(f[1]), (i - 1) * 1.5);
        EXPECT_EQ(f[2].trimmed(), QString::fromUtf8("Élan %1").arg(i - 1));
        // The file stores label positions: "no" is 1 and "yes" is 2.
        EXPECT_EQ(num(f[3]), original[size_t(i)][3] == "yes" ? 2 : 1);
        if (i == 1) {
            EXPECT_DOUBLE_EQ(num(f[4]), 12.5);
        } else if (i == 2) {
            EXPECT_DOUBLE_EQ(num(f[4]), 3);
        } else {
            EXPECT_TRUE(f[4].trimmed().isEmpty()) << f[4].toStdString();
        }
        EXPECT_EQ(f[5].trimmed(), original[size_t(i)][5]);
        EXPECT_EQ(f[6].trimmed(), original[size_t(i)][6].left(250));
        EXPECT_DOUBLE_EQ(num(f[7]), original[size_t(i)][7].toDouble());
    }
}

TEST_F(SPSSFilesPspp, AFileThatCannotBeWrittenIsReported) {
    SPSSFiles::Grid grid = {{"a"}, {"1"}};
    EXPECT_FALSE(SPSSFiles::ConvertGridToSPSS(grid, path("no/such/folder/x.sav")));
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_EQ(ui.messages[0].message, QStringLiteral("Error exporting file"));
}

}  // namespace

}  // namespace spss_files_test
