// No program on Debian writes Access databases: the window is driven here up to the database it
// cannot read; the type table and the table building are tested in the import library's tests.

#include "forms/import/ImportAccess.h"

#include "core/ScriptedUi.h"
#include "support/TempDir.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>

#include <gtest/gtest.h>

namespace import_access_dlg_test {

namespace {

class ImportAccessDlgTest : public kvtest::TempDirTest {
protected:
    ScriptedUi ui;
};

TEST_F(ImportAccessDlgTest, AFileThatIsNoDatabaseIsReportedAndNothingCanBeImported) {
    TImportAccessDlg dlg;
    int asked = 0;
    dlg.AskProjectName = [&] {
        ++asked;
        return QString();
    };
    dlg.FileNameEdit->setText(writeFile("bad.mdb", QByteArray(8192, 'x')));
    EXPECT_FALSE(dlg.OpenMDB());
    EXPECT_EQ(ui.messages.size(), 1u);
    EXPECT_EQ(dlg.TableNames->count(), 0);
    EXPECT_FALSE(dlg.CreateBtn->isEnabled());
    dlg.CreateBtnClick();
    EXPECT_EQ(asked, 0);
    EXPECT_EQ(dlg.result(), 0);
}

}  // namespace

}  // namespace import_access_dlg_test
