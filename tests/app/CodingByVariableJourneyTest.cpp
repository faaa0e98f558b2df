// A researcher compares codes across cases in the running program: codes passages in two cases,
// opens Analyze > Coding by Variables..., tabulates the codes by NAME, saves and appends the tree
// and the table to the report and prints the table, charts the selected rows and appends the chart,
// opens the deviation table and appends and prints it, saves the query, copies the tree, lists the
// segments behind one count in cell-select mode, reopens the project and loads the query back.

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QFileInfo>
#include <QImage>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTableWidget>

#include "forms/charts/Opgraph.h"
#include "forms/core/Reportd.h"
#include "forms/retrieval/HitFrm.h"
#include "forms/richtext/WPRichText.h"
#include "forms/mainwindow/CasesPane.h"
#include "forms/document/CodingWindowFixture.h"
#include "forms/retrieval/QueryFrm.h"
#include "forms/statistics/CodeFreqFrm.h"
#include "forms/statistics/TopWordFrm.h"
#include "forms/statistics/TreeGridFrm.h"
#include "forms/mainwindow/GridExport.h"
#include "support/ModalSteps.h"

namespace coding_by_variable_journey_test {

namespace {

class CodingByVariableJourney : public codingtest::CodingWindow {
protected:
    int pageCount() {
        TDataSet* out = parts->dataModule().OutTable;
        int n = 0;
        for (out->First(); !out->Eof(); out->Next()) ++n;
        return n;
    }
};

TEST_F(CodingByVariableJourney, TabulateCodesByAVariableChartThemAndKeepTheQuery) {
    QueryFrm::ResetQueryFrm();
    CodeFreqFrm::ResetCodeFreqFrm();
    openWithCodes();
    selectByText(QStringLiteral("the storm"));
    chooseCode(QStringLiteral("Fear"));
    QTest::mouseClick(coding().codeBtn(), Qt::LeftButton);
    selectByText(QStringLiteral("calm"));
    chooseCode(QStringLiteral("Joy"));
    QTest::mouseClick(coding().codeBtn(), Qt::LeftButton);
    main->casesPane().NextCaseBtnClick();
    selectByText(QStringLiteral("the storm"));
    chooseCode(QStringLiteral("Fear"));
    QTest::mouseClick(coding().codeBtn(), Qt::LeftButton);

    int seriesCharted = -1;
    QString hitCaption, hitTitle, shownText, reportText, barCase;
    int barHits = -1;
    QStringList hitRows;
    QString deviationHeader;
    // The table printed and saved, the table and the tree appended to the report.
    QString printedTitle, savedTitle;
    QStringList printedRows, printedTitles;
    main->askPrintTitle = [](QString&) { return true; };
    main->printGrid = [&](const GridIOUnit::TExportGrid& g, const QString& title) {
        printedTitles << title;
        if (!printedTitle.isEmpty()) return;
        printedTitle = title;
        for (const QStringList& row : g.cells) printedRows << row.join(u'|');
    };
    QSize copiedTree;
    int cellHits = -1;
    QString cellHitCase;
    const QString savedTable = path("bycase.csv");
    main->chooseTableFile = [&](const QString& title) {
        savedTitle = title;
        return std::pair{savedTable, int(GridIOUnit::teCsv)};
    };
    ui.answers = {UiServices::mrNo};  // "Do you want to open the file?"
    const QString treePicture = path("tree.png");
    const int pagesBefore = pageCount();
    {
        kvtest::ModalSteps steps;
        steps.then<TCodeFreqDlg>([&](TCodeFreqDlg* dlg) {
            dlg->VarList->setCurrentIndex(dlg->VarList->findText(QStringLiteral("NAME")));
            QTest::mouseClick(dlg->RunBtn, Qt::LeftButton);
            // The tree page's outputs are pictures of the tree.
            dlg->OfficePager->setCurrentIndex(0);
            dlg->treeGrid()->askPictureFile = [&] { return treePicture; };
            QTest::mouseClick(dlg->SaveBtn, Qt::LeftButton);
            EXPECT_TRUE(dlg->SaveToReport->isVisible());
            QTest::mouseClick(dlg->SaveToReport, Qt::LeftButton);
            dlg->OfficePager->setCurrentIndex(1);
            QTest::mouseClick(dlg->PrintBtn, Qt::LeftButton);
            QTest::mouseClick(dlg->SaveBtn, Qt::LeftButton);
            QTest::mouseClick(dlg->SaveToReport, Qt::LeftButton);
            // Both rows chosen on the table page go to the chart window.
            dlg->OfficePager->setCurrentIndex(1);
            dlg->CrossGrid->selectAll();
            QTest::mouseClick(dlg->ChartBtn, Qt::LeftButton);
            QTest::mouseClick(dlg->TopWordsBtn, Qt::LeftButton);
            QTest::mouseClick(dlg->SaveQueryBtn, Qt::LeftButton);
            // The segments behind the Fear row, in both cases.
            dlg->CrossGrid->clearSelection();
            dlg->CrossGrid->selectRow(1);
            dlg->RetrieveSegments1->trigger();
            // The tree's picture on the clipboard.
            dlg->OfficePager->setCurrentIndex(0);
            ASSERT_TRUE(dlg->CopyBtn->isEnabled());
            dlg->CopyAsBitmap1->trigger();
            copiedTree = QApplication::clipboard()->image().size();
            // Cells instead of rows: a double click on Bruno's Fear lists that one segment.
            dlg->OfficePager->setCurrentIndex(1);
            dlg->Rowselect1->trigger();
            ASSERT_TRUE(CodeFreqFrm::CellSelectMode);
            int bruno = -1;
            for (int c = 1; c < dlg->CrossGrid->columnCount(); ++c)
                if (dlg->CrossGrid->horizontalHeaderItem(c)->text() == QStringLiteral("Bruno")) bruno = c;
            ASSERT_GT(bruno, 0);
            // The count chosen alone, then double-clicked.
            const QRect fear = dlg->CrossGrid->visualItemRect(dlg->CrossGrid->item(1, bruno));
            QTest::mouseClick(dlg->CrossGrid->viewport(), Qt::LeftButton, {}, fear.center());
            ASSERT_EQ(dlg->CrossGrid->selectedItems().size(), 1);
            QTest::mouseDClick(dlg->CrossGrid->viewport(), Qt::LeftButton, {}, fear.center());
            dlg->accept();
        });
        steps.then<TGraphDlg>([&](TGraphDlg* g) {
            seriesCharted = g->BarChart().SeriesCount();
            EXPECT_TRUE(g->AppendChart2->isEnabled());
            QTest::mouseClick(g->AppendChart2, Qt::LeftButton);
            // "Retrieve segments" on Bruno's Fear bar.
            g->model.ClickedSeriesTitle = QStringLiteral("Fear");
            g->model.ClickedLabel = QStringLiteral("Bruno");
            g->Search1->trigger();
            g->accept();
        });
        steps.then<THitDlg>([&](THitDlg* h) {
            barHits = h->hitCount();
            barCase = h->HitGrid->item(0, h->GetColPos(QStringLiteral("NAME")))->text();
            h->accept();
        });
        steps.then<TTopWordsDlg>([&](TTopWordsDlg* t) {
            deviationHeader = t->WGrid->item(0, 0) ? t->WGrid->item(0, 0)->text() : QString();
            QTest::mouseClick(t->ReportBtn, Qt::LeftButton);
            QTest::mouseClick(t->PrintBtn, Qt::LeftButton);
            t->accept();
        });

        steps.then<TQueryDlg>([](TQueryDlg* q) {
            q->NameEdit->setText(QStringLiteral("By name"));
            QTest::mouseClick(q->SaveBtn, Qt::LeftButton);
        });
        steps.then<THitDlg>([&](THitDlg* h) {
            hitCaption = h->windowTitle();
            hitTitle = h->title();
            const int nameCol = h->GetColPos(QStringLiteral("NAME"));
            const int caseCol = h->GetColPos(QStringLiteral("Case"));
            for (int r = 0; r < h->HitGrid->rowCount(); ++r)
                hitRows << h->HitGrid->item(r, caseCol)->text() + u'/' + h->HitGrid->item(r, nameCol)->text() + u'/' +
                               h->HitGrid->item(r, h->GetColPos(QStringLiteral("Text")))->text();
            // A row shows its coding in the main window.
            h->HitGrid->setCurrentCell(1, caseCol);
            shownText = main->casesPane().memo()->Memo().SelText();
            ASSERT_TRUE(h->SaveToReport->isVisible());
            QTest::mouseClick(h->SaveToReport, Qt::LeftButton);
            QTest::mouseClick(h->ReportBtn, Qt::LeftButton);
            h->accept();
        });
        steps.then<TReportDlg>([&](TReportDlg* r) {
            reportText = r->Editor()->Memo().Text();
            r->accept();
        });
        steps.then<THitDlg>([&](THitDlg* h) {
            cellHits = h->hitCount();
            if (cellHits > 0) cellHitCase = h->HitGrid->item(0, h->GetColPos(QStringLiteral("NAME")))->text();
            h->accept();
        });
        main->menuItem(QStringLiteral("Codestatistics1"))->trigger();
        ASSERT_TRUE(steps.done());
    }
    EXPECT_EQ(barHits, 1);
    EXPECT_EQ(barCase, QStringLiteral("Bruno"));
    EXPECT_EQ(hitCaption, QStringLiteral("List of hits - 2 Hits"));
    EXPECT_EQ(hitTitle, QStringLiteral("Code in Fear \nfor NAME  in Alice, Bruno"));
    EXPECT_EQ(hitRows, (QStringList{" Case #1/Alice/the storm", " Case #2/Bruno/the storm"}));
    EXPECT_EQ(shownText, QStringLiteral("the storm"));
    EXPECT_TRUE(reportText.contains(QStringLiteral("the storm"))) << reportText.toStdString();
    EXPECT_EQ(seriesCharted, 2);
    EXPECT_EQ(deviationHeader, QStringLiteral("Bruno"));
    EXPECT_EQ(CodeFreqFrm::NbCrossCols, 2);
    EXPECT_EQ(CodeFreqFrm::InclusionList, (QStringList{"Joy", "Fear"}));
    EXPECT_GE(logged().count(QStringLiteral("ACV")), 1);
    EXPECT_EQ(printedTitle, QStringLiteral("Code Count for NAME"));
    EXPECT_EQ(savedTitle, printedTitle);
    ASSERT_GE(printedRows.size(), 3);
    EXPECT_TRUE(printedRows[0].contains(QStringLiteral("Bruno"))) << printedRows.join('/').toStdString();
    EXPECT_TRUE(QFileInfo(savedTable).size() > 0);
    EXPECT_FALSE(QImage(treePicture).isNull());
    EXPECT_EQ(printedTitles, (QStringList{"Code Count for NAME", "Deviation Table for NAME"}));
    EXPECT_FALSE(copiedTree.isEmpty());
    EXPECT_EQ(cellHits, 1);
    EXPECT_EQ(cellHitCase, QStringLiteral("Bruno"));
    EXPECT_EQ(pageCount(), pagesBefore + 5)
        << "the tree, the table, the chart, the deviation table and the list of hits";

    save();
    reopen();

    // The saved query comes back in a new window, without running.
    int rowsAfterLoad = -1;
    QString variable;
    {
        kvtest::ModalSteps steps;
        steps.then<TCodeFreqDlg>([&](TCodeFreqDlg* dlg) {
            dlg->VarList->setCurrentIndex(0);
            ASSERT_TRUE(dlg->LoadQueryBtn->isEnabled());
            QTest::mouseClick(dlg->LoadQueryBtn, Qt::LeftButton);
            variable = dlg->VarList->currentText();
            rowsAfterLoad = dlg->CrossGrid->rowCount();
            QTest::mouseClick(dlg->RunBtn, Qt::LeftButton);
            rowsAfterLoad = rowsAfterLoad * 100 + dlg->CrossGrid->rowCount();
            dlg->accept();
        });
        steps.then<TQueryDlg>([](TQueryDlg* q) {
            q->NameCombo->setEditText(QStringLiteral("By name"));
            QTest::mouseClick(q->OpenBtn, Qt::LeftButton);
        });
        main->menuItem(QStringLiteral("Codestatistics1"))->trigger();
        ASSERT_TRUE(steps.done());
    }
    EXPECT_EQ(variable, QStringLiteral("NAME"));
    EXPECT_EQ(rowsAfterLoad, 2) << "nothing run by loading; the search finds both codes again";
}

}  // namespace

}  // namespace coding_by_variable_journey_test
