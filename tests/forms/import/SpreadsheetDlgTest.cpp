/*
 * Drives the spreadsheet import dialogs through their real widgets and checks what the user is
 * told and what reaches the disk. A Python script writes a small workbook into the test's
 * temporary directory; the dialog loads it, previews a sheet and, when Next is clicked with a
 * usable range, writes that block to TabFileName. LoadSpreadsheet() has to run first because it
 * fills the sheet list, and the preview grid is read after Preview was clicked. Messages are
 * collected in the ScriptedUi member, so a refused range or workbook can be checked by count and
 * text.
 */
#include "forms/import/Excel3Frm.h"

#include "core/ScriptedUi.h"
#include "support/ReferenceScript.h"
#include "support/TempDir.h"

#include <QComboBox>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>
#include <QTest>

#include <gtest/gtest.h>

namespace spreadsheet_dlg_test {

namespace {

// A two-sheet workbook written with Python's zipfile: the second sheet holds a 3 x 3 block.
const char* kMakeXlsx = R"(
import sys, zipfile
z = zipfile.ZipFile(sys.argv[1], 'w')
z.writestr('xl/workbook.xml', '<workbook xmlns:r="r"><sheets><sheet name="First" r:id="a"/><sheet name="Data" r:id="b"/></sheets></workbook>')
z.writestr('xl/_rels/workbook.xml.rels', '<Relationships><Relationship Id="a" Target="worksheets/s1.xml"/><Relationship Id="b" Target="worksheets/s2.xml"/></Relationships>')
z.writestr('xl/worksheets/s1.xml', '<worksheet><sheetData><row r="1"><c r="A1" t="inlineStr"><is><t>x</t></is></c></row></sheetData></worksheet>')
rows = ''.join('<row r="%d">%s</row>' % (r, ''.join('<c r="%s%d"><v>%d</v></c>' % (c, r, r * 10 + i) for i, c in enumerate('ABC'))) for r in (1, 2, 3))
z.writestr('xl/worksheets/s2.xml', '<worksheet><sheetData>%s</sheetData></worksheet>' % rows)
z.close()
)";

class SpreadsheetDlgTest : public kvtest::TempDirTest {
protected:
    QString workbook() {
        const QString script = writeFile("make.py", kMakeXlsx);
        QProcess p;
        p.start(kvtest::SystemPython(), {script, path("book.xlsx")});
        // A gtest ASSERT cannot be used in a function that returns a QString. The path is returned
        // even if Python fails, so the caller has to check the load.
        EXPECT_TRUE(p.waitForFinished(60000) && p.exitCode() == 0) << p.readAllStandardError().toStdString();
        return path("book.xlsx");
    }
    ScriptedUi ui;
};

TEST_F(SpreadsheetDlgTest, ASheetOrARangeBecomesTheTabFile) {
    TImportSpreadsheetDlg dlg;
    dlg.TabFileName = path("KVDProj.TAB");
    ASSERT_TRUE(dlg.LoadSpreadsheet(workbook()));
    dlg.show();
    EXPECT_EQ(dlg.SheetList->count(), 2);
    EXPECT_EQ(dlg.SheetList->currentText(), "First");
    dlg.SheetList->setCurrentIndex(1);
    QTest::mouseClick(dlg.PreviewBtn, Qt::LeftButton);
    EXPECT_EQ(dlg.Preview->rowCount(), 3);
    EXPECT_EQ(dlg.Preview->horizontalHeaderItem(2)->text(), "C");
    // Indexes start at zero, so this is cell C2, which the script wrote as 2 * 10 + 2.
    EXPECT_EQ(dlg.Preview->item(1, 2)->text(), "22");

    // An invalid range keeps the dialog open.
    QTest::mouseClick(dlg.RangeBtn, Qt::LeftButton);
    EXPECT_TRUE(dlg.RangeEdit->isVisible());
    QTest::keyClicks(dlg.RangeEdit, "2A:B");
    QTest::mouseClick(dlg.NextBtn, Qt::LeftButton);
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_EQ(ui.messages[0].message, "Not a valid range");
    EXPECT_TRUE(dlg.isVisible());

    dlg.RangeEdit->clear();
    QTest::keyClicks(dlg.RangeEdit, "B2:c3");  // lower case cannot be typed
    EXPECT_EQ(dlg.RangeEdit->text(), "B2:3");
    dlg.RangeEdit->setText("B2:C3");
    QTest::mouseClick(dlg.NextBtn, Qt::LeftButton);
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
    // B2:C3 leaves out row 1 and column A. The literal is split after the byte order mark because
    // the hex escape would otherwise take in the digits of 21.
    EXPECT_EQ(readFile(path("KVDProj.TAB")), QByteArray("\xEF\xBB\xBF" "21\t22\r\n31\t32\r\n"));
}

TEST_F(SpreadsheetDlgTest, AnUnreadableWorkbookIsReported) {
    TImportOpenForm dlg;
    EXPECT_FALSE(dlg.LoadOO(writeFile("bad.ods", "not a workbook")));
    EXPECT_EQ(ui.messages.size(), 1u);
    EXPECT_EQ(dlg.NextBtn->text(), "Import");
}

}  // namespace

}  // namespace spreadsheet_dlg_test
