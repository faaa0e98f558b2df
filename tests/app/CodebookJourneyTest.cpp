// A researcher builds a codebook in the running main window: a new code from the Codes menu, its
// definition edited from the code tree's popup, the codebook exported, changed, re-imported over
// the changes, saved and found again after reopening. The dialogs run modally as in the program.

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>

#include "forms/codebook/CodebookCommands.h"
#include "forms/codebook/EditCode.h"
#include "forms/document/CodingWindowFixture.h"

namespace codebook_journey_test {
namespace {

using codingtest::CodingWindow;

// Runs fill on the modal dialog of type T once it is shown.
template <typename T>
void whenShown(std::function<void(T*)> fill) {
    QTimer::singleShot(0, [fill] {
        auto* dialog = qobject_cast<T*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        fill(dialog);
    });
}

TEST_F(CodingWindow, JourneyDefineEditExportAndReimportACodebook) {
    openWithCodes();
    TCodebookCommands& commands = main->codebookCommands();
    codebook::CodeTreeModel& tree = coding().codebook().Tree();

    // Codes > Add...: a code under a new category, then Close.
    whenShown<TEditCodeDlg>([](TEditCodeDlg* dlg) {
        dlg->CodeName->setText(QStringLiteral("Storm"));
        dlg->CategoryName->setText(QStringLiteral("Weather"));
        QTest::mouseClick(dlg->OKBtn, Qt::LeftButton);
        QTest::mouseClick(dlg->CancelBtn, Qt::LeftButton);
    });
    item("Add3")->trigger();
    ASSERT_NE(tree.FindItem(QStringLiteral("Storm")), nullptr);
    ASSERT_NE(treeItem(QStringLiteral("Storm")), nullptr);

    // Its definition edited from the tree's popup.
    commands.SelectItem(QStringLiteral("Storm"));
    whenShown<TEditCodeDlg>([](TEditCodeDlg* dlg) {
        EXPECT_EQ(dlg->CodeName->text(), QStringLiteral("Storm"));
        dlg->CodeDescription->setPlainText(QStringLiteral("Wind and rain"));
        QTest::mouseClick(dlg->OKBtn, Qt::LeftButton);
    });
    main->findChild<QAction*>(QStringLiteral("EditCode1"))->trigger();
    EXPECT_EQ(tree.FindItem(QStringLiteral("Storm"))->Column(0), QStringLiteral("Wind and rain"));

    // Exported, then lost, then imported again over the present codebook.
    const QString file = path("weather.kcb");
    commands.chooseSaveFile = [&](const QString&) { return file; };
    item("Export3")->trigger();
    ASSERT_TRUE(QFile::exists(file));
    tree.RemoveItem(tree.FindItem(QStringLiteral("Weather")));
    coding().codebook().SaveCodebook();
    ASSERT_EQ(treeItem(QStringLiteral("Storm")), nullptr);
    commands.chooseOpenFile = [&](const QString&) { return file; };
    ui.answers = {UiServices::mrNo, UiServices::mrYes};  // not merged: the file replaces the codebook
    item("Codesystem1")->trigger();
    ASSERT_NE(treeItem(QStringLiteral("Storm")), nullptr);
    EXPECT_EQ(tree.FindItem(QStringLiteral("Storm"))->Column(0), QStringLiteral("Wind and rain"));

    // Saved and reopened, the codebook is as imported.
    save();
    reopen();
    ASSERT_NE(tree.FindItem(QStringLiteral("Storm")), nullptr);
    EXPECT_EQ(tree.FindItem(QStringLiteral("Storm"))->Parent()->Name(), QStringLiteral("Weather"));
    EXPECT_EQ(tree.FindItem(QStringLiteral("Storm"))->Column(0), QStringLiteral("Wind and rain"));
    EXPECT_NE(tree.FindItem(QStringLiteral("Joy")), nullptr);
}

}  // namespace
}  // namespace codebook_journey_test
