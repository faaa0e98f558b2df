/*
 * Binds a DataSetModel to an open TAdsTable and checks that the rows, edits and signals seen
 * through the item model match the table behind it. SetUp writes four records, puts the cursor on
 * the first and only then attaches the model and a Qt model tester. Tests change the table
 * directly or through setData, then call settle() so that pending events run before they read the
 * model again. Record numbers follow the order of appending, while row numbers follow the active
 * index and filter.
 */
#include "platform/dataset/DataSetModel.h"
#include "platform/dbf/AdsTable.h"
#include "support/TempDir.h"

#include <QAbstractItemModelTester>
#include <QCoreApplication>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <memory>

namespace ads_table_model_test {

namespace {

// The case table shown through the item model: the model must follow the table's own order,
// filter and record numbers, and its edits must reach the file.
class AdsTableModelTest : public kvtest::TempDirTest {
protected:
    void SetUp() override {
        kvtest::TempDirTest::SetUp();
        AdsResetSettings();
        // The field order fixes the column numbers used below: NAME is column 1, AGE 2, DOC 3 and
        // NOTE 4.
        AdsCreateTable(path(QStringLiteral("KVDProj.DBF")),
                       QStringLiteral("R3C_N0,C,12;NAME,NVARCHAR,20;AGE,Integer,4,NULL;DOC,BINARY,10;NOTE,MEMO,10"));
        open(t);
        const struct {
            const char* name;
            int age;
        } rows[] = {{"carl", 30}, {"anna", 50}, {"bert", 20}, {"dora", 40}};
        for (const auto& r : rows) append(QString::fromLatin1(r.name), r.age);
        t.First();
        model = std::make_unique<DataSetModel>();
        model->setDataSet(&t);
        // In Fatal mode the first breach of the item model rules aborts the test program, so a
        // wrong row signal can't pass unnoticed.
        tester = std::make_unique<QAbstractItemModelTester>(model.get(),
                                                            QAbstractItemModelTester::FailureReportingMode::Fatal);
    }
    void TearDown() override {
        // The tester watches the model and the model works on t, so they are taken down in that
        // order while t still exists.
        tester.reset();
        model.reset();
        AdsResetSettings();
    }

    void open(TAdsTable& table) {
        table.DatabaseName = path();
        table.TableName = QStringLiteral("KVDProj.DBF");
        table.Open();
    }
    void append(const QString& name, int age) {
        t.Append();
        t.FieldByName(QStringLiteral("NAME"))->SetAsString(name);
        t.FieldByName(QStringLiteral("AGE"))->SetAsInteger(age);
        t.FieldByName(QStringLiteral("DOC"))->SetAsString(QStringLiteral("{\\rtf1 %1}").arg(name));
        t.Post();
    }
    // Sees just the rows loaded so far, since rowCount() leaves out those still to be fetched.
    QStringList names() const {
        QStringList out;
        for (int r = 0; r < model->rowCount(); ++r) out << model->index(r, 1).data().toString();
        return out;
    }
    static void settle() { QCoreApplication::processEvents(); }

    TAdsTable t;
    std::unique_ptr<DataSetModel> model;
    std::unique_ptr<QAbstractItemModelTester> tester;
};

TEST_F(AdsTableModelTest, ShowsTheCaseTableInItsOrder) {
    EXPECT_EQ(model->columnCount(), 5);
    EXPECT_EQ(model->headerData(0, Qt::Horizontal).toString(), QStringLiteral("R3C_N0"));
    EXPECT_EQ(names(), (QStringList{"carl", "anna", "bert", "dora"}));
    EXPECT_EQ(model->index(1, 2).data(Qt::EditRole), QVariant(50));
    EXPECT_EQ(model->index(1, 3).data().toString(), QStringLiteral("(binary)"));
    EXPECT_EQ(model->index(1, 4).data().toString(), QStringLiteral("(memo)"));

    // An index and a filter of the table give the model their order and rows.
    t.AdsCreateIndex(QStringLiteral("BYNAME"), QStringLiteral("NAME"));
    t.SetIndexName(QStringLiteral("BYNAME"));
    settle();
    EXPECT_EQ(names(), (QStringList{"anna", "bert", "carl", "dora"}));
    t.SetFilter(QStringLiteral("AGE > 25"));
    t.SetFiltered(true);
    settle();
    EXPECT_EQ(names(), (QStringList{"anna", "carl", "dora"}));
}

TEST_F(AdsTableModelTest, EditsReachTheFileAndMoveTheRowInIndexOrder) {
    t.AdsCreateIndex(QStringLiteral("BYNAME"), QStringLiteral("NAME"));
    t.SetIndexName(QStringLiteral("BYNAME"));
    settle();
    QSignalSpy resets(model.get(), &QAbstractItemModel::modelReset);
    // Row 3 is dora, record 4. The new name sorts first, but the row stays put until settle(), so
    // row 0 in the next line is still anna.
    ASSERT_TRUE(model->setData(model->index(3, 1), QStringLiteral("aaron")));
    EXPECT_TRUE(model->setData(model->index(0, 2), QStringLiteral("51")));
    settle();
    EXPECT_EQ(names(), (QStringList{"aaron", "anna", "bert", "carl"}));
    EXPECT_EQ(model->index(1, 2).data(Qt::EditRole), QVariant(51));
    // A reset would cost a view its selection, so the changed row has to move without one.
    EXPECT_EQ(resets.count(), 0);

    t.Close();
    TAdsTable again;
    open(again);
    again.AdsGotoRecord(4);
    EXPECT_EQ(again.FieldByName(QStringLiteral("NAME"))->AsString(), QStringLiteral("aaron"));
    again.AdsGotoRecord(2);
    EXPECT_EQ(again.FieldByName(QStringLiteral("AGE"))->AsInteger(), 51);
}

TEST_F(AdsTableModelTest, FollowsRecordsAppendedAndDeleted) {
    QSignalSpy inserts(model.get(), &QAbstractItemModel::rowsInserted);
    QSignalSpy removes(model.get(), &QAbstractItemModel::rowsRemoved);
    append(QStringLiteral("emil"), 60);
    settle();
    EXPECT_EQ(names(), (QStringList{"carl", "anna", "bert", "dora", "emil"}));
    EXPECT_EQ(model->currentRow(), 4);
    t.AdsGotoRecord(2);
    t.Delete();
    settle();
    EXPECT_EQ(names(), (QStringList{"carl", "bert", "dora", "emil"}));
    ASSERT_EQ(inserts.count(), 1);
    ASSERT_EQ(removes.count(), 1);
    // The arguments of rowsRemoved are parent, first and last; first is 1, the row anna had.
    EXPECT_EQ(removes[0][1].toInt(), 1);
}

TEST_F(AdsTableModelTest, ALargeTableIsReadAsTheViewScrolls) {
    // The tester walks the model on its signals and may fetch rows itself, which would spoil the
    // count of 200 below.
    tester.reset();
    for (int i = 0; i < 1500; ++i) append(QStringLiteral("n%1").arg(i, 4, 10, QLatin1Char('0')), i);
    t.First();
    model->setFetchSize(200);
    model->setDataSet(&t);
    EXPECT_EQ(model->rowCount(), 200);
    EXPECT_TRUE(model->canFetchMore({}));
    while (model->canFetchMore({})) model->fetchMore({});
    EXPECT_EQ(model->rowCount(), 1504);
    EXPECT_EQ(model->index(1503, 1).data().toString(), QStringLiteral("n1499"));
    // Loading all 1504 rows must leave the table's own cursor where First() put it.
    EXPECT_EQ(t.AdsGetRecordNum(), 1u);
}

}  // namespace

}  // namespace ads_table_model_test
