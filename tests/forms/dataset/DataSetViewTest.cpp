/*
 * Checks that a real table view and a data set stay in step through DataSetModel, over a small
 * table created in a temporary folder. Edits go from the cell editor through the model into the
 * record, while appends and deletes made on the data set come back to the view. The tests let the
 * event loop run before reading the result of such a change.
 */
#include <QAbstractItemView>
#include <QApplication>
#include <QHeaderView>
#include <QLineEdit>
#include <QScrollBar>
#include <QTableView>
#include <QTest>

#include <gtest/gtest.h>

#include "platform/dataset/DataSetModel.h"
#include "platform/dbf/AdsTable.h"
#include "support/TempDir.h"

namespace data_set_view_test {

namespace {

// A real table view over the case table through the data sets' item model.
class DataSetViewTest : public kvtest::TempDirTest {
protected:
    // The base class goes first because the table is created under its temporary path. The table
    // is opened and filled before the model receives it, and First() leaves the cursor on "carl".
    void SetUp() override {
        kvtest::TempDirTest::SetUp();
        AdsResetSettings();
        AdsCreateTable(path(QStringLiteral("KVDProj.DBF")), QStringLiteral("NAME,NVARCHAR,20;AGE,Integer,4,NULL"));
        t.DatabaseName = path();
        t.TableName = QStringLiteral("KVDProj.DBF");
        t.Open();
        for (const char* name : {"carl", "anna", "bert", "dora"}) append(QString::fromLatin1(name));
        t.First();
        model.setDataSet(&t);
        view.setModel(&model);
        view.resize(400, 300);
        view.show();
        view.activateWindow();
        view.setFocus();
    }
    // The view lets go of the model before the table settings are reset.
    void TearDown() override {
        view.setModel(nullptr);
        AdsResetSettings();
    }
    void append(const QString& name) {
        t.Append();
        t.FieldByName(QStringLiteral("NAME"))->SetAsString(name);
        // The age is ten times the length of the name, so each of the four starting records gets
        // 40.
        t.FieldByName(QStringLiteral("AGE"))->SetAsInteger(static_cast<int>(name.size()) * 10);
        t.Post();
    }
    QString shown(int row, int column) const { return view.model()->index(row, column).data().toString(); }

    TAdsTable t;
    DataSetModel model;
    QTableView view;
};

TEST_F(DataSetViewTest, ShowsTheRecordsAndTakesAnEditTypedIntoACell) {
    EXPECT_EQ(view.horizontalHeader()->count(), 2);
    EXPECT_EQ(view.verticalHeader()->count(), 4);
    EXPECT_EQ(view.model()->headerData(0, Qt::Horizontal).toString(), QStringLiteral("NAME"));
    EXPECT_EQ(shown(2, 0), QStringLiteral("bert"));
    EXPECT_TRUE(view.visualRect(view.model()->index(3, 0)).isValid());

    const QModelIndex cell = view.model()->index(1, 0);
    view.setCurrentIndex(cell);
    QTest::keyClick(&view, Qt::Key_F2);
    // The view creates the cell's editor as a child of its viewport, and only while the cell is
    // being edited.
    auto* editor = view.viewport()->findChild<QLineEdit*>();
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->text(), QStringLiteral("anna"));
    editor->selectAll();
    QTest::keyClicks(editor, QStringLiteral("zoe"));
    QTest::keyClick(editor, Qt::Key_Return);
    // The view commits the editor's text once control returns to the event loop.
    QApplication::processEvents();

    EXPECT_EQ(shown(1, 0), QStringLiteral("zoe"));
    // Browse state shows that the edit was posted and not left pending in the record.
    EXPECT_EQ(t.State(), dsBrowse);
    // Records count from 1 and rows from 0, so record 2 is the row that was edited.
    t.AdsGotoRecord(2);
    EXPECT_EQ(t.FieldByName(QStringLiteral("NAME"))->AsString(), QStringLiteral("zoe"));
}

TEST_F(DataSetViewTest, FollowsRecordsAppendedAndDeletedThroughTheDataSet) {
    append(QStringLiteral("emil"));
    QApplication::processEvents();
    EXPECT_EQ(view.verticalHeader()->count(), 5);
    EXPECT_EQ(shown(4, 0), QStringLiteral("emil"));
    t.First();
    // The cursor is on "carl", so "anna" moves up into row 0.
    t.Delete();
    QApplication::processEvents();
    EXPECT_EQ(view.verticalHeader()->count(), 4);
    EXPECT_EQ(shown(0, 0), QStringLiteral("anna"));
}

TEST_F(DataSetViewTest, ScrollingToTheEndReadsMoreRows) {
    for (int i = 0; i < 600; ++i) append(QStringLiteral("n%1").arg(i));
    t.First();
    model.setFetchSize(50);
    // Setting the data set again makes the model start over with the new fetch size; the four
    // starting records and the 600 added make 604.
    model.setDataSet(&t);
    QApplication::processEvents();
    const int before = model.rowCount();
    EXPECT_LT(before, 604);
    view.scrollToBottom();
    QApplication::processEvents();
    EXPECT_GT(model.rowCount(), before);
    // At 50 rows a fetch, 604 rows take 13 fetches, so 100 rounds are ample, and the limit turns a
    // model that never finishes into a failed count instead of an endless loop.
    for (int i = 0; i < 100 && model.canFetchMore({}); ++i) {
        view.scrollToBottom();
        QApplication::processEvents();
    }
    EXPECT_EQ(model.rowCount(), 604);
}

}  // namespace

}  // namespace data_set_view_test
