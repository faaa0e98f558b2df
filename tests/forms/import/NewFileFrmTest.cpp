/*
 * Adds variables to a project that is already open, through the variable-definition window. Names
 * typed into the form collect in its grid, whose order can be changed, and Create then appends
 * them to the case table and logs the change. The test checks the refusal of an existing name, the
 * order of the new fields and their empty values in the old rows.
 */
#include "forms/import/NewFileFrm.h"

#include "core/VariableFixture.h"
#include "import/data/NewFile.h"
#include "import/data/NewProjectSupport.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>

#include <gtest/gtest.h>

namespace new_file_frm_test {

namespace {

using namespace kvtest;

// The variable-definition window adding to an open project's case table.
class NewFileFrmTest : public VariableTest {
protected:
    // Clears the name first because a refused name stays in the box and new keys would be added to
    // it.
    void add(TNewFileForm& form, const QString& name, const QString& type) {
        form.varName->clear();
        form.varName->setFocus();
        QTest::keyClicks(form.varName, name);
        form.DataType->setCurrentIndex(form.DataType->findText(type));
        QTest::mouseClick(form.AddVarBtn, Qt::LeftButton);
    }
};

TEST_F(NewFileFrmTest, AddingTwoVariablesToTheOpenProjectLogsThemAndLeavesThemEmpty) {
    makeTable(QStringLiteral("R3C_N0,C,12;CITY,NVARCHAR,10"), {{QStringLiteral("K1"), QStringLiteral("Oslo")},
                                                               {QStringLiteral("K2"), QStringLiteral("Rome")}});
    RecordingServices services;
    // With creation mode off, the form extends the open project's table instead of starting a new
    // project.
    NewFile::CreationMode = false;
    TNewFileForm form;
    form.show();
    add(form, "city", "Date");  // a field of the open project
    // "city" clashes with the field CITY, so the comparison does not depend on the case typed.
    ASSERT_FALSE(ui.messages.empty());
    EXPECT_EQ(ui.messages.back().message, "Variable name already exists");
    add(form, "age", "Numeric");
    add(form, "flag", "Boolean");
    ASSERT_EQ(form.VarGrid->rowCount(), 2);

    // The order of the list is the order of the new fields.
    form.VarGrid->setCurrentCell(1, 0);
    // Row 1 is the last of two, so it can only move up.
    EXPECT_FALSE(form.DownBtn->isEnabled());
    ASSERT_TRUE(form.UpBtn->isEnabled());
    QTest::mouseClick(form.UpBtn, Qt::LeftButton);
    EXPECT_EQ(form.VarGrid->item(0, 0)->text(), "FLAG");
    EXPECT_EQ(form.VarGrid->currentRow(), 0);

    QTest::mouseClick(form.CreateBtn, Qt::LeftButton);
    EXPECT_EQ(form.result(), QDialog::Accepted);
    // FLAG comes before AGE because it was moved up before Create.
    EXPECT_EQ(services.calls, QStringList{"log VAD FLAG AGE 3"});
    EXPECT_EQ(fieldNames(), QStringList({"R3C_N0", "CITY", "FLAG", "AGE"}));
    for (const Row& row : rows()) EXPECT_TRUE(row.at("AGE").isNull());
    EXPECT_EQ(form.VarGrid->rowCount(), 1);  // cleared for the next use
}

}  // namespace

}  // namespace new_file_frm_test
