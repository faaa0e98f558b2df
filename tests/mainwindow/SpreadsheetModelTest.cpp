// The spreadsheet editor's table over a real case table: labels shown and stored as codes,
// changes kept through a sort, repeated pastes, emptied cells, read-only columns, and the
// values read back after the table is opened again.

#include <vector>

#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include "core/VariableFixture.h"
#include "mainwindow/SpreadsheetModel.h"

namespace spreadsheet_model_test {

using namespace MainUnit;

namespace {

class SpreadsheetModelTest : public kvtest::VariableTest {
protected:
    void SetUp() override {
        VariableTest::SetUp();
        std::vector<QVariantList> data;
        const char* names[] = {"dora", "anna", "carl", "bert"};
        for (int i = 0; i < 12; ++i)
            data.push_back({QStringLiteral("K%1").arg(i + 1), names[i % 4], i % 2 + 1, 10 + i, 1.5, QVariant(),
                            QByteArray("{\\rtf1 d}"), "fixed"});
        makeTable("R3C_N0,C,10;NAME,C,6;SEX,INTEGER,4,NULL;AGE,INTEGER,4,NULL;SCORE,DOUBLE,10,2,NULL;"
                  "OK,LOGICAL,1,NULL;DOC,BINARY,10;LOCKED,C,10",
                  data);
        KMisc::GetVar("SEX")->ValueLabel = {"1 = 'Male'", "2 = 'Female'", "3 = '*Gone'"};
        KMisc::SetAsDocument("DOC", QString());
        KMisc::GetVar("LOCKED")->ReadOnly = true;
        model = std::make_unique<SpreadsheetModel>(host.table);
        model->Load();
    }
    int col(const char* name) {
        for (int c = 1; c < model->columnCount(); ++c)
            if (model->variableOf(c) == QLatin1String(name)) return c;
        return -1;
    }
    QString cell(int row, const char* name) { return model->data(model->index(row, col(name))).toString(); }
    void reopen() {
        host.table.Close();
        host.table.Open();
        KMisc::ReadStructure(host.table);
        KMisc::GetVar("SEX")->ValueLabel = {"1 = 'Male'", "2 = 'Female'", "3 = '*Gone'"};
    }
    std::unique_ptr<SpreadsheetModel> model;
};

TEST_F(SpreadsheetModelTest, ColumnsLabelsAndLists) {
    EXPECT_EQ(model->rowCount(), 12);
    EXPECT_EQ(model->columnCount(), 7);  // no record key, no document
    EXPECT_EQ(model->headerData(0, Qt::Horizontal).toString(), "CASE");
    EXPECT_EQ(col("DOC"), -1);
    EXPECT_EQ(cell(0, "SEX"), "Male");
    EXPECT_EQ(model->listItems(col("SEX")), (QStringList{"Male", "Female", "<new value>"}));
    EXPECT_EQ(model->listItems(col("OK")), (QStringList{"True", "False"}));
    EXPECT_TRUE(model->readOnly(col("LOCKED")));
    EXPECT_FALSE(model->setData(model->index(0, col("LOCKED")), "changed"));
    EXPECT_EQ(model->pendingChanges(), 0);
}

TEST_F(SpreadsheetModelTest, EditsSurviveASortAndReachTheirCases) {
    ASSERT_TRUE(model->setData(model->index(0, col("SEX")), "Female"));  // record 1
    ASSERT_TRUE(model->setData(model->index(1, col("AGE")), "77"));       // record 2
    ASSERT_TRUE(model->setData(model->index(2, col("SEX")), "9"));        // a number that is no label
    ASSERT_TRUE(model->setData(model->index(3, col("NAME")), "toolongname"));
    EXPECT_FALSE(model->setData(model->index(4, col("AGE")), cell(4, "AGE")));  // unchanged: no mark
    EXPECT_EQ(model->pendingChanges(), 4);
    ASSERT_TRUE(model->setData(model->index(5, col("SCORE")), "not a number"));
    model->sort(col("NAME"));
    EXPECT_EQ(cell(0, "NAME"), "anna");
    EXPECT_EQ(model->Apply(), 4);
    EXPECT_EQ(model->pendingChanges(), 0);
    // The cell that could not be written keeps its mark.
    int marked = 0;
    for (int r = 0; r < model->rowCount(); ++r)
        if (model->modified(r, col("SCORE"))) ++marked;
    EXPECT_EQ(marked, 1);
    reopen();
    const auto all = rows();
    EXPECT_EQ(all[0].at("SEX").toInt(), 2);
    EXPECT_EQ(all[1].at("AGE").toInt(), 77);
    EXPECT_EQ(all[2].at("SEX").toInt(), 9);
    EXPECT_EQ(all[3].at("NAME").toString().trimmed(), "toolon");
    EXPECT_DOUBLE_EQ(all[5].at("SCORE").toDouble(), 1.5);
}

TEST_F(SpreadsheetModelTest, RepeatedPasteAndEmptiedCells) {
    std::vector<int> ten;
    for (int r = 2; r < 12; ++r) ten.push_back(r);
    EXPECT_EQ(model->PasteRepeated("zed\tMale\t42", ten, col("NAME")), 30);
    // Emptied cells: a string becomes empty, numbers become null.
    model->markCell(0, col("NAME"), QString());
    model->markCell(0, col("AGE"), QString());
    model->markCell(0, col("SCORE"), QString());
    // A read-only column inside a pasted block is left alone.
    EXPECT_EQ(model->PasteRepeated("a\tb", {1}, col("OK")), 1);
    model->Apply();
    reopen();
    const auto all = rows();
    for (int r = 2; r < 12; ++r) {
        EXPECT_EQ(all[size_t(r)].at("NAME").toString().trimmed(), "zed");
        EXPECT_EQ(all[size_t(r)].at("SEX").toInt(), 1);
        EXPECT_EQ(all[size_t(r)].at("AGE").toInt(), 42);
    }
    EXPECT_TRUE(all[0].at("NAME").toString().trimmed().isEmpty());
    EXPECT_TRUE(all[0].at("AGE").isNull());
    EXPECT_TRUE(all[0].at("SCORE").isNull());
    EXPECT_EQ(all[1].at("LOCKED").toString().trimmed(), "fixed");
    EXPECT_FALSE(all[1].at("OK").toBool());  // any text other than "True" is false
}

TEST_F(SpreadsheetModelTest, CopiedBlockCutAndPasteChecksEachCell) {
    // Rows 0 and 1 of NAME..AGE as the clipboard takes them.
    EXPECT_EQ(model->BlockText(0, col("NAME"), 1, col("AGE")), "dora\tMale\t10\r\nanna\tFemale\t11");
    // Cut empties the writable cells only, each marked.
    EXPECT_EQ(model->Cut(2, col("SCORE"), 3, col("LOCKED")), 4);  // SCORE and OK, not LOCKED
    EXPECT_EQ(cell(2, "SCORE"), "");
    EXPECT_FALSE(model->modified(2, col("LOCKED")));

    // Pasted cells are checked one by one.
    struct Case {
        const char* column;
        QString text;
        bool accepted;
        QString stored;
    };
    const std::vector<Case> cases = {
        {"NAME", "abcdefgh", true, "abcdef"},  // cut to the width
        {"SEX", "Female", true, "Female"},
        {"AGE", "12", true, "12"},
        {"AGE", "twelve", false, ""},
        {"AGE", "2147483647", false, ""},
        {"SCORE", "2.75", true, "2.75"},
        {"SCORE", "much", false, ""},
        {"LOCKED", "x", false, ""},
    };
    for (const Case& c : cases) {
        QString text = c.text;
        EXPECT_EQ(model->PasteCellAccepted(col(c.column), text), c.accepted) << c.column << ' ' << c.text.toStdString();
        if (c.accepted) {
            EXPECT_EQ(text, c.stored);
        }
    }

    // A block pasted at row 4 sets what it may and leaves the refused cells as they were.
    const int pending = model->pendingChanges();
    EXPECT_EQ(model->PasteBlock("zoe\tFemale\told\r\nyan\tMale\t30\r\n", 4, col("NAME")), 5);
    EXPECT_EQ(model->pendingChanges(), pending + 5);
    EXPECT_EQ(cell(4, "AGE"), "14");
    model->Apply();
    reopen();
    const auto all = rows();
    EXPECT_EQ(all[4].at("NAME").toString().trimmed(), "zoe");
    EXPECT_EQ(all[4].at("SEX").toInt(), 2);
    EXPECT_EQ(all[4].at("AGE").toInt(), 14);
    EXPECT_EQ(all[5].at("AGE").toInt(), 30);
    EXPECT_TRUE(all[2].at("SCORE").isNull());
    EXPECT_EQ(all[2].at("LOCKED").toString().trimmed(), "fixed");
}

TEST_F(SpreadsheetModelTest, ColumnsAlignByTypeUntilChosen) {
    auto align = [&](const char* name) {
        return Qt::Alignment(model->data(model->index(0, col(name)), Qt::TextAlignmentRole).toInt()) & Qt::AlignHorizontal_Mask;
    };
    EXPECT_EQ(align("NAME"), Qt::AlignLeft);
    EXPECT_EQ(align("SEX"), Qt::AlignLeft);  // labels
    EXPECT_EQ(align("AGE"), Qt::AlignRight);
    EXPECT_EQ(align("OK"), Qt::AlignHCenter);
    model->setAlignment(col("NAME"), Qt::AlignRight);
    EXPECT_EQ(align("NAME"), Qt::AlignRight);
}

}  // namespace
}  // namespace spreadsheet_model_test
