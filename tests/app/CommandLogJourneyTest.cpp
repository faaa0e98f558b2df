// A coder undoes a coding from the command log in the running program: a passage is coded,
// File > Command Log... lists the coding, Undo removes it from the document and marks the entry
// as reverted, and after saving and reopening the project the coding is still gone and the log
// still says it was reverted.

#include <QAbstractItemModel>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QSpinBox>
#include <QTableView>
#include <QToolButton>

#include "codebook/ConsolidateFrm.h"
#include "forms/codebook/CodebookDialogs.h"
#include "forms/document/CodingWindowFixture.h"
#include "forms/retrieval/QueryFrm.h"
#include "forms/retrieval/TextRetrievalFrm.h"
#include "retrieval/coding/HitList.h"
#include "forms/teamwork/LogFrm.h"
#include "support/ModalSteps.h"

namespace command_log_journey_test {

namespace {

using codingtest::CodingWindow;

// The grid row whose COMMAND cell reads the text, the last one first; -1 when none.
int rowOfCommand(QTableView* grid, const QString& command) {
    for (int r = grid->model()->rowCount() - 1; r >= 0; --r)
        if (grid->model()->index(r, 3).data().toString() == command) return r;
    return -1;
}

TEST_F(CodingWindow, JourneyACodingIsUndoneFromTheCommandLogAndStaysUndoneAfterReopening) {
    openWithCodes();
    codeText(QStringLiteral("the storm"), QStringLiteral("Fear"));
    codeText(QStringLiteral("calm"), QStringLiteral("Joy"));
    ASSERT_EQ(codings().size(), 2);
    ASSERT_TRUE(item("Log1")->isEnabled());

    QStringList fearLeft;
    kvtest::ModalSteps steps;
    steps.then<TLogDlg>([&](TLogDlg* dlg) {
        auto* grid = dlg->findChild<QTableView*>(QStringLiteral("LGrid"));
        auto* undo = dlg->findChild<QToolButton*>(QStringLiteral("UndoBtn"));
        auto* filter = dlg->findChild<QToolButton*>(QStringLiteral("FilterBtn"));
        auto* category = dlg->findChild<QComboBox*>(QStringLiteral("LF2"));
        ASSERT_TRUE(grid && undo && filter && category);
        // The filter narrows the grid to the coding entries.
        QTest::mouseClick(filter, Qt::LeftButton);
        category->setCurrentIndex(category->findText(QStringLiteral("Coding")));
        ASSERT_EQ(grid->model()->rowCount(), 2);
        // The Fear coding came first: its entry is the first of the two.
        const int row = rowOfCommand(grid, QStringLiteral("Manual coding")) - 1;
        ASSERT_EQ(row, 0);
        ASSERT_TRUE(grid->model()->index(row, 4).data().toString().contains(QStringLiteral("Fear")));
        grid->setCurrentIndex(grid->model()->index(row, 0));
        ASSERT_TRUE(undo->isEnabled());
        QTest::mouseClick(undo, Qt::LeftButton);
        EXPECT_EQ(grid->model()->index(row, 3).data().toString(), QStringLiteral("(Manual coding)"));
        EXPECT_EQ(grid->model()->index(row, 2).data().toString(), QStringLiteral("Reverted"));
        EXPECT_FALSE(undo->isEnabled());
        fearLeft = codings().filter(QStringLiteral("Fear:"));
        dlg->reject();
    });
    item("Log1")->trigger();
    ASSERT_TRUE(steps.done());
    EXPECT_TRUE(fearLeft.isEmpty());
    // The document view shows the change at once; Joy stays.
    ASSERT_EQ(codings().size(), 1);
    EXPECT_TRUE(codings().first().startsWith(QStringLiteral("Joy:")));

    save();
    reopen();
    ASSERT_EQ(codings().size(), 1);
    EXPECT_TRUE(codings().first().startsWith(QStringLiteral("Joy:")));
    const QStringList codes = logged();
    EXPECT_EQ(codes.count(QStringLiteral("UMC")), 1) << codes.join(',').toStdString();
    EXPECT_EQ(codes.count(QStringLiteral("KMC")), 1) << codes.join(',').toStdString();
}

TEST_F(CodingWindow, JourneyALoggedSearchRunsAgainAndItsAutocodingIsUndone) {
    QueryFrm::ResetQueryFrm();
    HitList::ForgetDeletedRow();
    openWithCodes();
    // Retrieve > Text Retrieval...: storm without calm, every hit coded Fear.
    item("Textretrieval1")->trigger();
    TSearchDlg& search = main->searchDlg();
    search.ExpressionStr->setEditText(QStringLiteral("storm NOT calm"));
    QTest::keyClick(search.ExpressionStr->lineEdit(), Qt::Key_Return);
    ASSERT_EQ(search.windowTitle(), QStringLiteral("Text Retrieval - 2 Hits"));
    search.CodeList2->setCurrentText(QStringLiteral("Fear"));
    ui.answers = {UiServices::mrYes};
    QTest::mouseClick(search.CodeAllBtn, Qt::LeftButton);
    search.close();
    search.ExpressionStr->setEditText(QString());
    ASSERT_EQ(codings().filter(QStringLiteral("Fear:")).size(), 1);

    kvtest::ModalSteps steps;
    steps.then<TLogDlg>([&](TLogDlg* dlg) {
        auto* grid = dlg->findChild<QTableView*>(QStringLiteral("LGrid"));
        auto* undo = dlg->findChild<QToolButton*>(QStringLiteral("UndoBtn"));
        auto* rerun = dlg->findChild<QToolButton*>(QStringLiteral("RerunBtn"));
        ASSERT_TRUE(grid && undo && rerun);
        // Repeat opens the search again with the options it ran with.
        const int searched = rowOfCommand(grid, QStringLiteral("Text Retrieval"));
        ASSERT_GE(searched, 0);
        grid->setCurrentIndex(grid->model()->index(searched, 0));
        ASSERT_TRUE(rerun->isEnabled());
        EXPECT_FALSE(undo->isEnabled());
        QTest::mouseClick(rerun, Qt::LeftButton);
        EXPECT_TRUE(search.isVisible());
        EXPECT_EQ(search.ExpressionStr->currentText(), QStringLiteral("storm NOT calm"));
        search.close();
        // Undo removes every coding of the autocoding.
        const int coded = rowOfCommand(grid, QStringLiteral("Autocoding from hit list"));
        ASSERT_GE(coded, 0);
        grid->setCurrentIndex(grid->model()->index(coded, 0));
        EXPECT_FALSE(rerun->isEnabled());
        ui.answers = {UiServices::mrYes};
        QTest::mouseClick(undo, Qt::LeftButton);
        EXPECT_EQ(ui.messages.back().message, QStringLiteral("Are you sure you want to remove those 2 codes?"));
        EXPECT_EQ(grid->model()->index(coded, 3).data().toString(), QStringLiteral("(Autocoding)"));
        dlg->reject();
    });
    item("Log1")->trigger();
    ASSERT_TRUE(steps.done());
    EXPECT_TRUE(codings().filter(QStringLiteral("Fear:")).isEmpty());

    save();
    reopen();
    EXPECT_TRUE(codings().filter(QStringLiteral("Fear:")).isEmpty());
    main->casesPane().NextCaseBtnClick();
    EXPECT_TRUE(codings().filter(QStringLiteral("Fear:")).isEmpty());
    EXPECT_EQ(logged().count(QStringLiteral("UHA")), 1);
}

// A search changes no data: it is logged, but the project has nothing to save and closing it
// asks nothing. The entry goes into the project file with the next save.
TEST_F(CodingWindow, JourneyASearchLeavesNothingToSaveAndItsEntryGoesWithTheNextSave) {
    QueryFrm::ResetQueryFrm();
    HitList::ForgetDeletedRow();
    openWithCodes();
    main->ResetView();
    save();
    ASSERT_FALSE(parts->session().isModified());
    auto search = [&] {
        item("Textretrieval1")->trigger();
        TSearchDlg& dlg = main->searchDlg();
        dlg.ExpressionStr->setEditText(QStringLiteral("storm"));
        QTest::keyClick(dlg.ExpressionStr->lineEdit(), Qt::Key_Return);
        dlg.close();
        dlg.ExpressionStr->setEditText(QString());
    };
    const qsizetype before = logged().count(QStringLiteral("ATR"));
    search();
    EXPECT_EQ(logged().count(QStringLiteral("ATR")), before + 1);
    EXPECT_FALSE(parts->session().isModified());
    main->ResetView();
    EXPECT_FALSE(item("Save1")->isEnabled()) << "the File menu offers nothing to save";
    ui.messages.clear();
    ASSERT_TRUE(parts->session().closeTheFile(true));
    for (const auto& m : ui.messages) EXPECT_FALSE(m.message.startsWith(QStringLiteral("Do you want to save"))) << m.message.toStdString();

    // The next session searches, then codes a passage and saves: both entries are kept.
    reopen();
    search();
    EXPECT_FALSE(parts->session().isModified());
    codeText(QStringLiteral("the storm"), QStringLiteral("Fear"));
    EXPECT_TRUE(parts->session().isModified());
    save();
    reopen();
    const QStringList codes = logged();
    EXPECT_EQ(codes.count(QStringLiteral("ATR")), before + 1) << codes.join(',').toStdString();
    EXPECT_TRUE(codes.contains(QStringLiteral("KMC"))) << codes.join(',').toStdString();
}

// Codes > Consolidate > Manual... merges two overlapping Fear codings; the command log's Repeat
// opens the consolidation again with the documents and the word gap it ran with (not the choices
// the dialog kept from its last use).
TEST_F(CodingWindow, JourneyALoggedConsolidationOpensAgainWithItsOptions) {
    openWithCodes();
    codeText(QStringLiteral("the storm"), QStringLiteral("Fear"));
    codeText(QStringLiteral("storm came"), QStringLiteral("Fear"));
    ASSERT_EQ(codings().filter(QStringLiteral("Fear:")).size(), 2);
    {
        kvtest::ModalSteps steps;
        steps.then<TConsolidateDlg>([](TConsolidateDlg* dlg) {
            for (int i = 0; i < dlg->MemoList()->count(); ++i)
                dlg->MemoList()->item(i)->setCheckState(dlg->MemoList()->item(i)->text() == QStringLiteral("TEXT")
                                                            ? Qt::Checked
                                                            : Qt::Unchecked);
            dlg->gapBox()->setChecked(true);
            dlg->words()->setValue(3);
            dlg->accept();
        });
        ui.answers.clear();
        item("Consolidate1")->trigger();
        ASSERT_TRUE(steps.done());
    }
    EXPECT_EQ(codings().filter(QStringLiteral("Fear:")).size(), 1);
    ASSERT_TRUE(logged().contains(QStringLiteral("CCO")));
    // The dialog's own memory says otherwise now: the log's options must win.
    ConsolidateFrm::KeptDocuments.clear();
    ConsolidateFrm::KeptWordGap = 9;

    bool reopened = false;
    kvtest::ModalSteps steps;
    steps.then<TLogDlg>([&](TLogDlg* dlg) {
             auto* grid = dlg->findChild<QTableView*>(QStringLiteral("LGrid"));
             auto* rerun = dlg->findChild<QToolButton*>(QStringLiteral("RerunBtn"));
             ASSERT_TRUE(grid && rerun);
             const int row = rowOfCommand(grid, QStringLiteral("Consolidate code"));
             ASSERT_GE(row, 0);
             grid->setCurrentIndex(grid->model()->index(row, 0));
             ASSERT_TRUE(rerun->isEnabled());
             QTest::mouseClick(rerun, Qt::LeftButton);
             dlg->reject();
         })
        .then<TConsolidateDlg>([&](TConsolidateDlg* dlg) {
            reopened = true;
            EXPECT_EQ(dlg->TickedDocuments(), QStringList{QStringLiteral("TEXT")});
            EXPECT_TRUE(dlg->gapBox()->isChecked());
            EXPECT_EQ(dlg->words()->value(), 3);
            dlg->reject();
        });
    item("Log1")->trigger();
    ASSERT_TRUE(steps.done()) << steps.remaining() << " steps left";
    EXPECT_TRUE(reopened);
    save();
    reopen();
    EXPECT_EQ(logged().count(QStringLiteral("CCO")), 1) << "a cancelled repeat logs nothing";
    EXPECT_EQ(codings().filter(QStringLiteral("Fear:")).size(), 1);
}

TEST_F(CodingWindow, JourneyTheCommandLogRefusesAnUndoTheUserHasNoRightTo) {
    openWithCodes();
    codeText(QStringLiteral("the storm"), QStringLiteral("Fear"));
    // A coder who may see the log but not assign or remove codings.
    const QString rights = KMisc::UserRights;
    KMisc::UserRights = QStringLiteral("01111101111111111111");
    kvtest::ModalSteps steps;
    steps.then<TLogDlg>([&](TLogDlg* dlg) {
        auto* grid = dlg->findChild<QTableView*>(QStringLiteral("LGrid"));
        auto* undo = dlg->findChild<QToolButton*>(QStringLiteral("UndoBtn"));
        ASSERT_TRUE(grid && undo);
        const int row = rowOfCommand(grid, QStringLiteral("Manual coding"));
        ASSERT_GE(row, 0);
        grid->setCurrentIndex(grid->model()->index(row, 0));
        QTest::mouseClick(undo, Qt::LeftButton);
        EXPECT_EQ(grid->model()->index(row, 3).data().toString(), QStringLiteral("Manual coding"));
        dlg->reject();
    });
    item("Log1")->trigger();
    KMisc::UserRights = rights;
    ASSERT_TRUE(steps.done());
    ASSERT_FALSE(ui.messages.empty());
    EXPECT_EQ(ui.messages.back().message, QStringLiteral("You are not allowed to assign or remove codings."));
    EXPECT_EQ(codings().filter(QStringLiteral("Fear:")).size(), 1);
}

}  // namespace

}  // namespace command_log_journey_test
