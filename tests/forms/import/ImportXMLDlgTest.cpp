/*
 * Drives the XML import dialog from loading a generated file to the tab-separated file it writes.
 * Loading fills a tree of levels with their row counts. Picking a level fills the preview grid and
 * the variable list, and the boxes ticked there decide which columns are shown and written. A test
 * therefore loads first, then picks a level, then touches the variables. Messages end up in the
 * scripted user interface, where a test counts them.
 */
#include "forms/import/ImportXMLFrm.h"

#include "core/ScriptedUi.h"
#include "support/TempDir.h"

#include <QFile>
#include <QListWidget>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <QTreeWidget>

#include <gtest/gtest.h>

namespace import_xml_dlg_test {

namespace {

class ImportXMLDlgTest : public kvtest::TempDirTest {
protected:
    // Ages follow 20 + i % 4, so person 1 and person 25 are both 21.
    QString people() {
        QByteArray xml = "<people>";
        for (int i = 1; i <= 25; ++i)
            xml += "<person id=\"" + QByteArray::number(i) + "\"><name>P" + QByteArray::number(i) + "</name><age>" +
                   QByteArray::number(20 + i % 4) + "</age></person>";
        return writeFile("people.xml", xml + "</people>");
    }
    // Matches by prefix because the labels end in a row count; gives null when nothing matches.
    QTreeWidgetItem* item(TImportXMLDlg& dlg, const QString& prefix) {
        const auto found = dlg.XMLTree->findItems(prefix, Qt::MatchStartsWith | Qt::MatchRecursive);
        return found.isEmpty() ? nullptr : found.front();
    }
    ScriptedUi ui;
};

TEST_F(ImportXMLDlgTest, ChoosingALevelAndVariablesWritesTheTabFile) {
    TImportXMLDlg dlg;
    dlg.tabFileName = path("KVDImport.tab");
    ASSERT_TRUE(dlg.prepare(people()));
    dlg.show();
    EXPECT_TRUE(dlg.windowTitle().endsWith(" - people.xml"));
    ASSERT_NE(item(dlg, "people [1 row]"), nullptr);
    QTreeWidgetItem* person = item(dlg, "person [25 rows]");
    ASSERT_NE(person, nullptr);
    EXPECT_FALSE(dlg.Okbtn->isEnabled());

    // The item's rectangle is in viewport coordinates, so the click must go to the viewport, not
    // to the tree.
    const QRect r = dlg.XMLTree->visualItemRect(person);
    QTest::mouseClick(dlg.XMLTree->viewport(), Qt::LeftButton, {}, r.center());
    EXPECT_EQ(dlg.AGrid->rowCount(), 25);
    EXPECT_EQ(dlg.AGrid->columnCount(), 3);
    EXPECT_EQ(dlg.AGrid->horizontalHeaderItem(0)->text(), "id");
    EXPECT_EQ(dlg.AGrid->item(24, 1)->text(), "P25");
    ASSERT_EQ(dlg.VarList->count(), 3);
    EXPECT_TRUE(dlg.Okbtn->isEnabled());

    dlg.VarList->item(1)->setCheckState(Qt::Unchecked);  // name
    EXPECT_TRUE(dlg.AGrid->isColumnHidden(1));
    QTest::mouseClick(dlg.Okbtn, Qt::LeftButton);
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
    const QByteArray tab = readFile(path("KVDImport.tab"));
    // The file opens with a UTF-8 byte order mark. The unticked name column is gone, and the first
    // row is id 1 with age 20 + 1 % 4 = 21.
    EXPECT_TRUE(tab.startsWith("\xEF\xBB\xBFid\tage\r\n1\t21\r\n")) << tab.left(40).toStdString();
}

TEST_F(ImportXMLDlgTest, TheLastCheckedVariableStaysChecked) {
    TImportXMLDlg dlg;
    ASSERT_TRUE(dlg.prepare(people()));
    dlg.XMLTree->setCurrentItem(item(dlg, "person"));
    dlg.XMLTreeClick();
    // Unticks from the top, so the third variable is the last one still ticked and refuses the
    // change.
    for (int i = 0; i < dlg.VarList->count(); ++i) dlg.VarList->item(i)->setCheckState(Qt::Unchecked);
    EXPECT_EQ(dlg.VarList->item(2)->checkState(), Qt::Checked);
    EXPECT_TRUE(dlg.Okbtn->isEnabled());
}

TEST_F(ImportXMLDlgTest, AMalformedFileIsReportedAndNothingShown) {
    TImportXMLDlg dlg;
    EXPECT_FALSE(dlg.loadXML(writeFile("bad.xml", "<a><b></a>")));
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_FALSE(dlg.isVisible());
}

}  // namespace

}  // namespace import_xml_dlg_test
