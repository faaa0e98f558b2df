// A researcher compares codes across cases in the running program: codes passages in two cases,
// opens Analyze > Coding by Variables..., tabulates the codes by NAME, saves and appends the tree
// and the table to the report and prints the table, charts the selected rows and appends the chart,
// opens the deviation table and appends and prints it, saves the query, copies the tree, lists the
// segments behind one count in cell-select mode, reopens the project and loads the query back.
// With four cases and four codes the correspondence plot has a 3D map: the researcher turns it,
// colours it by depth, sets its options and appends it to the report.

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QFileInfo>
#include <QHeaderView>
#include <QImage>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTableWidget>

#include "forms/charts/Opgraph.h"
#include "forms/core/CheckLists.h"
#include "forms/exchange/TableauExportFrm.h"
#include "forms/geo/GISMappingFrm.h"
#include "forms/geo/GISSelectVarFrm.h"
#include "core/KMiscOptions.h"
#include "core/KMiscFolders.h"
#include "import/data/NewFile.h"
#include "platform/office/OfficePackage.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QUrl>
#include <QXmlStreamReader>
#include "forms/core/Reportd.h"
#include "forms/document/CodingWindowFixture.h"
#include "forms/mainwindow/CasesPane.h"
#include "forms/mainwindow/GridExport.h"
#include "forms/multivariate/HeatMapFrm.h"
#include "forms/multivariate/PCOoptFrm.h"
#include "forms/multivariate/PcoFrm.h"
#include "forms/retrieval/HitFrm.h"
#include "forms/retrieval/QueryFrm.h"
#include "forms/richtext/WPRichText.h"
#include "forms/retrieval/CodeRetrievalFrm.h"
#include "forms/statistics/CodeFreqFrm.h"
#include "forms/statistics/CodeList2Frm.h"
#include "forms/statistics/TopWordFrm.h"
#include "forms/statistics/TreeGridFrm.h"
#include "mainwindow/MenuModes.h"
#include "platform/runtime/IniFiles.h"
#include "statistics/Pmat3.h"
#include "support/ModalSteps.h"

#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QMenu>
#include <QSlider>
#include <QSpinBox>

namespace coding_by_variable_journey_test {

namespace {

// Drives the running program through the crosstab of codes by a variable and what can be reached
// from it: charts, hit lists, the deviation table, the heat map, correspondence plots, exports and
// maps. The tests queue handlers for the modal dialogs in the order the clicks will open them,
// then trigger a menu action that returns once the dialogs have closed. The handlers copy what
// they see into locals of the test, and the bulk of the expectations is checked after that.
// Settings of the dialogs live in namespaces such as CodeFreqFrm and outlast a window, so the
// tests reset them first. Derived fixtures override makeProject to supply other cases or
// variables.
class CodingByVariableJourney : public codingtest::CodingWindow {
protected:
    // Walks OutTable from its first record to the end and counts the steps, so an empty table
    // gives 0. The walk leaves the table's cursor at the end. Tests take one count before the
    // dialogs run and compare it with a later one, so pages already in the report do not matter.
    int pageCount() {
        TDataSet* out = parts->dataModule().OutTable;
        int n = 0;
        for (out->First(); !out->Eof(); out->Next()) ++n;
        return n;
    }
};

// Makes two passes over the crosstab dialog. The first runs the search and sends its results to
// the outputs, saving the query on the way. The second starts after the project was saved and
// reopened, loads that query and checks that loading alone fills in the variable without producing
// rows.
TEST_F(CodingByVariableJourney, TabulateCodesByAVariableChartThemAndKeepTheQuery) {
    // CodeFreqFrm keeps CellSelectMode, InclusionList and NbCrossCols outside the dialog. Without
    // the reset, a value left by an earlier test in the same process could decide what the window
    // shows here; this test itself switches the cell-select mode on.
    QueryFrm::ResetQueryFrm();
    CodeFreqFrm::ResetCodeFreqFrm();
    codeFearInBothCasesAndJoyInAlices();

    // The counts start at -1, which tells a handler that never ran from a dialog that opened and
    // really showed nothing.
    int seriesCharted = -1;
    QString hitCaption, hitTitle, shownText, reportText, barCase;
    int barHits = -1;
    QStringList hitRows;
    QString deviationHeader;
    // The table printed and saved, the table and the tree appended to the report.
    QString printedTitle, savedTitle;
    QStringList printedRows, printedTitles;
    // Returns true and leaves the title it was handed unchanged, so the title that reaches
    // printGrid is the one the program proposed, such as "Code Count for NAME".
    main->askPrintTitle = [](QString&) { return true; };
    main->printGrid = [&](const GridIOUnit::TExportGrid& g, const QString& title) {
        printedTitles << title;
        // Two grids are printed, the crosstab first and the deviation table later. Both titles are
        // collected, but the early return keeps printedTitle and printedRows at the first grid, so
        // the later checks on the rows concern the crosstab.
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
    // The baseline for the page count. Five clicks inside the dialogs add to it: two on the
    // crosstab's SaveToReport, one each on the chart's AppendChart2, the deviation table's
    // ReportBtn and the hit list's SaveToReport.
    const int pagesBefore = pageCount();
    {
        // The whole queue must be filled before the menu action at the end of the block. The order
        // is that of opening: crosstab, chart, hits of a bar, deviation table, query name, hits of
        // the Fear row, report, hits of one cell. The first handler is also the last to finish,
        // since the others run inside its clicks.
        kvtest::ModalSteps steps;
        steps.then<TCodeFreqDlg>([&](TCodeFreqDlg* dlg) {
            // The variable is looked up by its text, so the test does not depend on where NAME
            // stands in the list. The run has to follow the choice, because the outputs below are
            // made from its result.
            dlg->VarList->setCurrentIndex(dlg->VarList->findText(QStringLiteral("NAME")));
            QTest::mouseClick(dlg->RunBtn, Qt::LeftButton);
            // The tree page's outputs are pictures of the tree.
            dlg->OfficePager->setCurrentIndex(0);
            // The hook is set before the click on Save, which needs the file name while it runs.
            // The file is read back as an image after the dialog has closed.
            dlg->treeGrid()->askPictureFile = [&] { return treePicture; };
            QTest::mouseClick(dlg->SaveBtn, Qt::LeftButton);
            EXPECT_TRUE(dlg->SaveToReport->isVisible());
            QTest::mouseClick(dlg->SaveToReport, Qt::LeftButton);
            // The same Save and report buttons serve both pages and act on the current one: index
            // 0 is the tree, index 1 the table. Without this switch the tree would go out a second
            // time instead of the table.
            dlg->OfficePager->setCurrentIndex(1);
            QTest::mouseClick(dlg->PrintBtn, Qt::LeftButton);
            QTest::mouseClick(dlg->SaveBtn, Qt::LeftButton);
            QTest::mouseClick(dlg->SaveToReport, Qt::LeftButton);
            // Both rows chosen on the table page go to the chart window.
            dlg->OfficePager->setCurrentIndex(1);
            dlg->CrossGrid->selectAll();
            // This click comes back only after the chart window and the hit list opened from its
            // bar have closed. That is why their two handlers stand directly behind this one in
            // the queue.
            QTest::mouseClick(dlg->ChartBtn, Qt::LeftButton);
            QTest::mouseClick(dlg->TopWordsBtn, Qt::LeftButton);
            QTest::mouseClick(dlg->SaveQueryBtn, Qt::LeftButton);
            // The segments behind the Fear row, in both cases.
            dlg->CrossGrid->clearSelection();
            // Row 1 is Fear, since the codes are listed as Joy, Fear. The selection of all rows
            // was cleared just before, so the list holds the two codings of Fear and not Joy's as
            // well, which would make three.
            dlg->CrossGrid->selectRow(1);
            dlg->RetrieveSegments1->trigger();
            // The tree's picture on the clipboard.
            dlg->OfficePager->setCurrentIndex(0);
            ASSERT_TRUE(dlg->CopyBtn->isEnabled());
            dlg->CopyAsBitmap1->trigger();
            // The size is taken at once, before later steps can touch the clipboard. Without an
            // image on the clipboard the size is empty, and the check after the dialog fails.
            copiedTree = QApplication::clipboard()->image().size();
            // Cells instead of rows: a double click on Bruno's Fear lists that one segment.
            dlg->OfficePager->setCurrentIndex(1);
            dlg->Rowselect1->trigger();
            ASSERT_TRUE(CodeFreqFrm::CellSelectMode);
            int bruno = -1;
            // Column 0 is left out because it does not hold a case. The index stays at -1 when no
            // header reads "Bruno", and the assertion below stops the handler before that index is
            // used to fetch an item.
            for (int c = 1; c < dlg->CrossGrid->columnCount(); ++c)
                if (dlg->CrossGrid->horizontalHeaderItem(c)->text() == QStringLiteral("Bruno")) bruno = c;
            ASSERT_GT(bruno, 0);
            // The count chosen alone, then double-clicked.
            const QRect fear = dlg->CrossGrid->visualItemRect(dlg->CrossGrid->item(1, bruno));
            // The rectangle is in viewport coordinates, so the events go to the viewport and not
            // to the table widget. The single click comes first to show that cell mode works: it
            // must leave exactly one item selected, where a selection by rows would hold the rest
            // of the row too.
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
            // Series title and label together name one bar. They are set on the model directly
            // instead of clicking on the drawing, and Search1 then lists the segments behind that
            // pair: Fear crossed with Bruno gives one hit, while Fear alone would give two.
            g->model.ClickedLabel = QStringLiteral("Bruno");
            g->Search1->trigger();
            g->accept();
        });
        // Three handlers in this queue are for THitDlg, and their place in the queue is what tells
        // them apart. This one belongs to the chart's bar, so it has to stay directly behind the
        // chart's handler.
        steps.then<THitDlg>([&](THitDlg* h) {
            barHits = h->hitCount();
            barCase = h->HitGrid->item(0, h->GetColPos(QStringLiteral("NAME")))->text();
            h->accept();
        });
        steps.then<TTopWordsDlg>([&](TTopWordsDlg* t) {
            // The cell is tested first because item() returns null for a cell without an item. An
            // empty table then leaves an empty text, which fails the comparison with "Bruno"
            // instead of crashing here.
            deviationHeader = t->WGrid->item(0, 0) ? t->WGrid->item(0, 0)->text() : QString();
            QTest::mouseClick(t->ReportBtn, Qt::LeftButton);
            QTest::mouseClick(t->PrintBtn, Qt::LeftButton);
            t->accept();
        });

        steps.then<TQueryDlg>([](TQueryDlg* q) {
            q->NameEdit->setText(QStringLiteral("By name"));
            // There is no accept() in this handler: the click on Save is what finishes the dialog.
            // The name typed here is the one the second pass uses to find the query again.
            QTest::mouseClick(q->SaveBtn, Qt::LeftButton);
        });
        steps.then<THitDlg>([&](THitDlg* h) {
            hitCaption = h->windowTitle();
            hitTitle = h->title();
            const int nameCol = h->GetColPos(QStringLiteral("NAME"));
            const int caseCol = h->GetColPos(QStringLiteral("Case"));
            // Folds a row into case, NAME and text, for example " Case #1/Alice/the storm". The
            // leading space belongs to the case cell and is part of the expected text. The columns
            // are found by their field names, so their order in the grid does not matter.
            for (int r = 0; r < h->HitGrid->rowCount(); ++r)
                hitRows << h->HitGrid->item(r, caseCol)->text() + u'/' + h->HitGrid->item(r, nameCol)->text() + u'/' +
                               h->HitGrid->item(r, h->GetColPos(QStringLiteral("Text")))->text();
            // A row shows its coding in the main window.
            h->HitGrid->setCurrentCell(1, caseCol);
            // Read while the list is still open, right after its second row became the current
            // one. The selection in the main window's document must by then be that row's coding,
            // "the storm".
            shownText = main->casesPane().memo()->Memo().SelText();
            ASSERT_TRUE(h->SaveToReport->isVisible());
            QTest::mouseClick(h->SaveToReport, Qt::LeftButton);
            // The two buttons differ: SaveToReport adds a page to the project's report, while
            // ReportBtn opens a report window of its own. The next handler in the queue is for
            // that window.
            QTest::mouseClick(h->ReportBtn, Qt::LeftButton);
            h->accept();
        });
        steps.then<TReportDlg>([&](TReportDlg* r) {
            reportText = r->Editor()->Memo().Text();
            r->accept();
        });
        steps.then<THitDlg>([&](THitDlg* h) {
            // Opened by the double click on a single count. The hit count is checked before the
            // first row is read, because an empty grid has no item to ask for its text.
            cellHits = h->hitCount();
            if (cellHits > 0) cellHitCase = h->HitGrid->item(0, h->GetColPos(QStringLiteral("NAME")))->text();
            h->accept();
        });
        main->menuItem(QStringLiteral("Codestatistics1"))->trigger();
        // Fails when a queued handler was not used, so a button that silently opened nothing is
        // caught here and not just through values left at their defaults.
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
    // The order counts as well as the names: it is what makes Joy row 0 and Fear row 1 in the
    // table, which the handler above relies on when it selects row 1.
    EXPECT_EQ(CodeFreqFrm::InclusionList, (QStringList{"Joy", "Fear"}));
    EXPECT_GE(logged().count(QStringLiteral("ACV")), 1);
    EXPECT_EQ(printedTitle, QStringLiteral("Code Count for NAME"));
    EXPECT_EQ(savedTitle, printedTitle);
    // At least three rows are needed: the header with the cases' names, then one for each of the
    // two codes.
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
            // Packs two row counts into one number: the count after loading times 100, plus the
            // count after the run. Loading gives 0 rows and the run 2, so the result is 0 * 100 +
            // 2 = 2. Had loading already run the search, it would be 2 * 100 + 2 = 202.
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

// Codes by case as a heat map: the table switches to column percentages, both axes are clustered,
// the cells are coloured by the scale and bordered by cluster, the limits dialog moves the scale,
// the segments behind a cell are listed, the picture and a table are saved and reported. Then
// the same table as a correspondence plot: a code charted and another removed from the map.
TEST_F(CodingByVariableJourney, HeatMapAndCorrespondencePlotOfTheCrosstab) {
    QueryFrm::ResetQueryFrm();
    CodeFreqFrm::ResetCodeFreqFrm();
    // The scale's limits are kept in HeatMap and not in the window. This test raises MinHeat to
    // 50, so it starts from the defaults and puts them back at its end; otherwise a later heat map
    // would be coloured over 50 to 100.
    HeatMap::ResetHeatMap();
    // The menu level and the hide switches decide whether HeatBtn and PCOBtn appear at all. This
    // test clicks both, so it needs their default settings.
    MenuEditFrm::ResetMenuModes();
    codeFearInBothCasesAndJoyInAlices();

    const QString picture = path("heat.PNG");
    main->choosePictureFile = [&] { return std::pair<QString, int>(picture, 1); };
    QString savedTitle;
    const QString savedTable = path("groups.csv");
    main->chooseTableFile = [&](const QString& title) {
        savedTitle = title;
        return std::pair{savedTable, int(GridIOUnit::teCsv)};
    };
    ui.answers = {UiServices::mrNo, UiServices::mrNo};  // "Do you want to open the file?"
    const int pagesBefore = pageCount();

    QString heatCaption, display;
    QStringList rowsShown, columnsShown, legendEnds, statTitles;
    QColor fearBruno, joyBruno, fearAlice, fearAliceLimited;
    // Each flag starts at the opposite of what is expected: bordersWithOne at true and checked to
    // be false, the others at false and checked to be true. A handler that stops early therefore
    // cannot pass by accident.
    bool bordersWithOne = true, rowBorderWithTwo = false, columnBorderWithTwo = false, treeJoined = false;
    QSize pcoSize, pcoMinimum;
    int heatHits = -1, chartSeries = -1, pcoAxes = -1, axesAfterRemoval = -1;
    QString heatHitCase, pcoCaption, eigenTitle;
    QStringList removed;
    // Sums the crosstab's matrix after the heat map has closed. The counts are Joy 1 and 0, Fear 1
    // and 1, so the sum is 3. Had the column percentages been written over them, it would be 50 +
    // 0 + 50 + 100 = 200.
    double countsAfterHeat = 0;
    {
        kvtest::ModalSteps steps;
        steps.then<TCodeFreqDlg>([&](TCodeFreqDlg* dlg) {
            dlg->VarList->setCurrentIndex(dlg->VarList->findText(QStringLiteral("NAME")));
            QTest::mouseClick(dlg->RunBtn, Qt::LeftButton);
            ASSERT_TRUE(dlg->HeatBtn->isVisible());
            ASSERT_TRUE(dlg->HeatBtn->isEnabled());
            QTest::mouseClick(dlg->HeatBtn, Qt::LeftButton);
            // Read after the click on HeatBtn has returned, so it shows what opening the heat map
            // did to the crosstab's own display: it now stands at column percentages.
            display = dlg->DisplayList->currentText();
            // The counts the clustering read are still the counts.
            if (const VMatrix* m = CodeFreqFrm::CrossMatrix.get())
                for (int r = 1; r <= m->RowCount(); ++r)
                    for (int c = 1; c <= m->NbCols(); ++c) countsAfterHeat += m->Recall(r, c);
            ASSERT_TRUE(dlg->PCOBtn->isEnabled());
            QTest::mouseClick(dlg->PCOBtn, Qt::LeftButton);
            dlg->accept();
        });
        steps.then<THeatMapDlg>([&](THeatMapDlg* h) {
            heatCaption = h->windowTitle();
            // Finds a cell's colour by its row number and the case's name. The headers carry
            // trailing spaces, so they are trimmed before the comparison, and column 0 is skipped
            // because it holds the codes. Without a match the colour returned is invalid, which
            // differs from the colours expected.
            auto find = [&](int row, const QString& group) -> QColor {
                for (int c = 1; c < h->HeatGrid->columnCount(); ++c)
                    if (h->HeatGrid->horizontalHeaderItem(c)->text().trimmed() == group)
                        return h->HeatGrid->item(row, c)->background().color();
                return {};
            };
            // The rows are found by their text and not by number, because clustering may put the
            // codes in another order than the crosstab has.
            int fear = -1, joy = -1;
            for (int r = 0; r < h->HeatGrid->rowCount(); ++r) {
                rowsShown << h->HeatGrid->item(r, 0)->text();
                if (rowsShown.last() == QStringLiteral("Fear")) fear = r;
                if (rowsShown.last() == QStringLiteral("Joy")) joy = r;
            }
            for (int c = 1; c < h->HeatGrid->columnCount(); ++c)
                columnsShown << h->HeatGrid->horizontalHeaderItem(c)->text();
            ASSERT_GE(fear, 0);
            ASSERT_GE(joy, 0);
            // These colours are taken before the limits dialog changes the scale. In percent of
            // the case, Bruno has Fear 100 and Joy 0, and Alice has Fear 50, so the three samples
            // cover the top, the bottom and the middle of the scale.
            fearBruno = find(fear, QStringLiteral("Bruno"));
            joyBruno = find(joy, QStringLiteral("Bruno"));
            fearAlice = find(fear, QStringLiteral("Alice"));
            legendEnds = {h->R[0]->text(), h->R[10]->text()};
            // The codes' dendrogram beside the grid: the two codes' branches are joined by a line
            // from one row to the other, however narrow the panel is.
            if (!h->ClusterRow->isChecked()) h->ClusterRow->click();
            // Pending layout events are handled first, so the tree is drawn for the panel as it
            // now stands. The explicit redraw then makes sure that the pixmap read next is a
            // current one.
            QApplication::processEvents();
            h->DrawLeftTree();
            {
                const QImage tree = h->LeftTree->pixmap().toImage();
                const int rowH = h->HeatGrid->rowHeight(0);
                const int top = h->HeatGrid->horizontalHeader()->height() + 2 + h->HeatGrid->rowViewportPosition(0);
                // The span runs from just below the middle of row 0 to just above the middle of
                // row 1. With a row height of 20 and top at 30 it is 42 to 58. The margin of 2
                // keeps the ends of the horizontal branches out of the test.
                const int y1 = top + rowH / 2 + 2, y2 = top + rowH + rowH / 2 - 2;
                for (int x = 0; x < tree.width() && !treeJoined; ++x) {
                    // A pixel column counts as the joining line when it is dark over the whole
                    // span. The starting value guards two edge cases: a span of no height, which
                    // would pass without a pixel being looked at, and one reaching below the
                    // image, where pixel() must not be called.
                    bool inked = y2 > y1 && y2 < tree.height();
                    for (int y = y1; inked && y <= y2; ++y) inked = qGray(tree.pixel(x, y)) < 200;
                    treeJoined = inked;
                }
            }
            // Asks for the line between rows 0 and 1 and the one between columns 0 and 1. While
            // both neighbours belong to the same cluster, neither border may be there.
            bordersWithOne = h->topBorder(1, 0) || h->leftBorder(0, 1);
            // Two clusters on each axis: every neighbour pair is split.
            h->NbW->setValue(2);
            h->NbG->setValue(2);
            // Checks two things at once: that the border has appeared, and that WNbCluster, the
            // second control for the same number, has followed NbW to 2. The next line does the
            // same for the columns with NbG and GNbCluster.
            rowBorderWithTwo = h->topBorder(1, 0) && h->WNbCluster->value() == 2;
            columnBorderWithTwo = h->leftBorder(0, 1) && h->GNbCluster->value() == 2;
            // The scale from 50 up: a half-percent cell drops to the bottom colour.
            QTest::mouseClick(h->ElPopupButton1, Qt::LeftButton);
            // The click before this line returns after the scale dialog has closed with 50 as its
            // minimum. Alice's share of Fear is 50 percent, now exactly the lower end of the
            // range, so (50 - 50) / (100 - 50) = 0 and the cell turns from half colour to black.
            fearAliceLimited = find(fear, QStringLiteral("Alice"));
            // The segments of Fear among Bruno's cases.
            h->HeatGrid->clearSelection();
            int bruno = 1;
            while (h->HeatGrid->horizontalHeaderItem(bruno)->text().trimmed() != QStringLiteral("Bruno")) ++bruno;
            // The hits are those of the current cell. The selection was cleared first, so nothing
            // chosen earlier takes part, and the list should hold Bruno's single coding of Fear.
            h->HeatGrid->setCurrentCell(fear, bruno);
            QTest::mouseClick(h->HitsBtn, Qt::LeftButton);
            QTest::mouseClick(h->SaveBtn, Qt::LeftButton);
            QTest::mouseClick(h->ReportBtn, Qt::LeftButton);
            h->Notebook->setCurrentIndex(3);
            // The statistics grid mixes titles with rows of figures. Those whose first cell begins
            // with "C" are kept, and these must be exactly the two titles on clustering progress.
            // Cells without an item are skipped before their text is read.
            for (int r = 0; r < h->StatGrid->rowCount(); ++r)
                if (h->StatGrid->item(r, 0) && h->StatGrid->item(r, 0)->text().startsWith(u'C'))
                    statTitles << h->StatGrid->item(r, 0)->text();
            // The page has to be chosen before saving, because the table written is that of the
            // page shown; the title handed to chooseTableFile, "Group by Group matrix", confirms
            // which one it was.
            h->Notebook2->setCurrentIndex(1);
            QTest::mouseClick(h->SaveTableBtn, Qt::LeftButton);
            h->accept();
        });
        steps.then<THeatmapScaleDlg>([&](THeatmapScaleDlg* d) {
            // A minimum above the maximum is refused and the dialog stays.
            d->FromXEdit->setValue(150);
            // With 150 against a maximum of 100 the dialog must stay open, so the same handler can
            // go on and enter 50. The refusal is told through ui.messages, not in a further modal
            // dialog, so the queue needs no handler for it.
            QTest::mouseClick(d->OkBtn, Qt::LeftButton);
            EXPECT_TRUE(d->isVisible());
            d->FromXEdit->setValue(50);
            QTest::mouseClick(d->OkBtn, Qt::LeftButton);
        });
        steps.then<THitDlg>([&](THitDlg* hits) {
            heatHits = hits->hitCount();
            if (heatHits > 0) heatHitCase = hits->HitGrid->item(0, hits->GetColPos(QStringLiteral("NAME")))->text();
            hits->accept();
        });
        steps.then<TPcoDLG>([&](TPcoDLG* p) {
            pcoCaption = p->windowTitle();
            pcoSize = p->size();
            // Either the layout's hint or a minimum set on the window can keep it from shrinking.
            // expandedTo takes the larger of the two in each direction, which is the smallest size
            // a user can really reach.
            pcoMinimum = p->minimumSizeHint().expandedTo(p->minimumSize());
            pcoAxes = p->analysis().axes;
            eigenTitle = p->MGrid->item(1, 0) ? p->MGrid->item(1, 0)->text() : QString();
            QMenu* shown = nullptr;
            // Records the menu instead of showing it. A popup that ran its own event loop would
            // stop this handler until somebody closed it.
            p->popupMenu = [&](QMenu* m, const QPoint&) { shown = m; };
            auto rightClick = [&](const QString& label) {
                // Cleared for each call, so a label that is not on the map yields null and not the
                // menu of the previous click. Codes and cases share the list of points, and the
                // group flag keeps a case with the same label from being clicked.
                shown = nullptr;
                for (const TPcoDLG::MapPoint& m : p->points())
                    if (m.label == label && !m.group)
                        QTest::mouseClick(p->Chart1, Qt::RightButton, {}, p->pixelOf(m));
                return shown;
            };
            // The return type has to be written out, because the lambda returns a QAction* in one
            // place and nullptr in the other, from which no common type can be deduced.
            auto action = [](QMenu* menu, const QString& text) -> QAction* {
                for (QAction* a : menu->actions())
                    if (a->text() == text) return a;
                return nullptr;
            };
            ASSERT_TRUE(rightClick(QStringLiteral("Fear")));
            QAction* plot = action(p->PlotMenu, QStringLiteral("Fear"));
            ASSERT_TRUE(plot);
            plot->trigger();
            ASSERT_TRUE(rightClick(QStringLiteral("Joy")));
            QAction* remove = action(p->RemoveMenu, QStringLiteral("Joy"));
            ASSERT_TRUE(remove);
            remove->trigger();
            removed = p->removedCodes();
            // Read again after the removal, which changes the analysis. The number of axes is the
            // smaller side of the table less one: two codes by two cases gave 1 before, and one
            // code by two cases gives 0 now. Fear is therefore charted first, while both codes are
            // still there.
            axesAfterRemoval = p->analysis().axes;
            QTest::mouseClick(p->ElGraphicButton1, Qt::LeftButton);
            p->accept();
        });
        steps.then<TGraphDlg>([&](TGraphDlg* g) {
            chartSeries = g->BarChart().SeriesCount();
            g->accept();
        });
        main->menuItem(QStringLiteral("Codestatistics1"))->trigger();
        ASSERT_TRUE(steps.done());
    }
    EXPECT_EQ(display, QStringLiteral("Column percent")) << "the heat map of code frequencies compares shares of each case";
    EXPECT_EQ(heatCaption, QStringLiteral("Heatmap: % of codes"));
    EXPECT_TRUE(treeJoined) << "the codes' dendrogram is drawn joined, not as stubs";
    // The correspondence window opens, and can be made, as small as a 1366x768 screen.
    EXPECT_LE(pcoSize.width(), 1366);
    EXPECT_LE(pcoSize.height(), 768);
    EXPECT_LE(pcoMinimum.width(), 1366);
    EXPECT_LE(pcoMinimum.height(), 768);
    EXPECT_EQ(rowsShown.size(), 2);
    EXPECT_EQ(columnsShown.size(), 2);
    for (const QString& c : columnsShown) EXPECT_TRUE(c.endsWith(QStringLiteral("  "))) << c.toStdString();
    // Bruno's only coding is Fear: 100 % is the top of Monochrome #1, nothing is black.
    EXPECT_EQ(fearBruno, QColor(255, 255, 0));
    EXPECT_EQ(joyBruno, QColor(0, 0, 0));
    // Alice has one coding of Fear and one of Joy, so Fear's share is 50 percent, and half of 255
    // in red and green is rounded to 128.
    EXPECT_EQ(fearAlice, QColor(128, 128, 0));
    EXPECT_EQ(legendEnds, (QStringList{"0.0%", "100.0%"}));
    EXPECT_FALSE(bordersWithOne);
    EXPECT_TRUE(rowBorderWithTwo);
    EXPECT_TRUE(columnBorderWithTwo);
    EXPECT_DOUBLE_EQ(HeatMap::MinHeat, 50);
    EXPECT_EQ(fearAliceLimited, QColor(0, 0, 0));
    // The list of messages holds other texts as well, so the refusal is searched for and not
    // expected at a fixed place.
    EXPECT_TRUE(std::any_of(ui.messages.begin(), ui.messages.end(), [](const auto& m) {
        return m.message == QStringLiteral("The minimum value must be lower than the maximum value");
    }));
    EXPECT_EQ(heatHits, 1);
    EXPECT_EQ(heatHitCase, QStringLiteral("Bruno"));
    // The saved picture carries the cells in their colours.
    const QImage saved(picture);
    ASSERT_FALSE(saved.isNull());
    bool fullCell = false;
    // Scans the saved picture for one pixel in the colour of 100 percent. The flag stands in both
    // loop conditions, so the first find ends the scan as a whole and not just the current line.
    for (int y = 0; y < saved.height() && !fullCell; ++y)
        for (int x = 0; x < saved.width() && !fullCell; ++x) fullCell = saved.pixelColor(x, y) == QColor(255, 255, 0);
    EXPECT_TRUE(fullCell) << "Fear among Bruno's codings, in the colour of 100 %";
    EXPECT_EQ(statTitles, (QStringList{"Clustering progress of rows", "Clustering progress of columns"}));
    EXPECT_EQ(savedTitle, QStringLiteral("Group by Group matrix"));
    EXPECT_GT(QFileInfo(savedTable).size(), 0);
    EXPECT_EQ(countsAfterHeat, 3) << "two codings of Fear and one of Joy";
    EXPECT_EQ(pcoCaption, QStringLiteral("CORRESPONDENCE ANALYSIS: Column percent"));
    EXPECT_EQ(pcoAxes, 1);
    EXPECT_EQ(eigenTitle, QStringLiteral("EIGENVALUES"));
    EXPECT_EQ(chartSeries, 1) << "Fear's row charted";
    EXPECT_EQ(removed, QStringList{"Joy"});
    EXPECT_EQ(axesAfterRemoval, 0) << "one code left: no axis";
    EXPECT_EQ(pageCount(), pagesBefore + 2) << "the heat map picture and the statistics table";
    HeatMap::ResetHeatMap();
}

// Four cases and four codes: a crosstab with three axes.
class CorrespondenceMapJourney : public CodingByVariableJourney {
protected:
    // Replaces the two-case study with four short cases. The words alpha, beta, gamma and delta
    // are placed so that the plan in the test finds its text in the case it names, for example
    // beta in Bruno's and Chen's; a changed sentence needs a matching change in the plan.
    void makeProject() override {
        study = path("projects/Study.hprj");
        ASSERT_TRUE(
            kvtest::MakeStudyProject(parts->session(), parts->dataModule(), study,
                                     {{QStringLiteral("Alice"), QStringLiteral("alpha words here."), {}},
                                      {QStringLiteral("Bruno"), QStringLiteral("alpha beta words."), {}},
                                      {QStringLiteral("Chen"), QStringLiteral("beta gamma delta."), {}},
                                      {QStringLiteral("Dana"), QStringLiteral("delta at the end."), {}}}));
    }
};

TEST_F(CorrespondenceMapJourney, TurnColourStyleAndAppendTheThreeDMap) {
    CodeFreqFrm::ResetCodeFreqFrm();
    openWithCodes();
    codebook::CodeTreeModel& tree = coding().codebook().Tree();
    codebook::CodeItem* emotions = tree.FindItem(QStringLiteral("Emotions"));
    ASSERT_TRUE(emotions);
    tree.AddItem(emotions, {QStringLiteral("Hope"), false, 0x00FFFF, 2, false, {"", "", "", "", "", ""}});
    tree.AddItem(emotions, {QStringLiteral("Calm"), false, 0xFF00FF, 2, false, {"", "", "", "", "", ""}});
    // Saved once after both new codes are in the tree, and before any text is coded with them.
    // Together with Joy and Fear they make the four codes the crosstab needs.
    coding().codebook().SaveCodebook();
    // One list per case, in the order of the project. By case the codes read Joy 1 1 0 0, Fear 0 1
    // 1 0, Hope 0 0 1 0 and Calm 0 0 1 1. No row is a combination of the others, so the table
    // gives the full 4 - 1 = 3 axes; two codes with the same pattern would cost one of them.
    const std::vector<std::vector<std::pair<const char*, const char*>>> plan = {
        {{"alpha", "Joy"}},
        {{"alpha", "Joy"}, {"beta", "Fear"}},
        {{"beta", "Fear"}, {"gamma", "Hope"}, {"delta", "Calm"}},
        {{"delta", "Calm"}}};
    for (std::size_t c = 0; c < plan.size(); ++c) {
        // The first case is already shown when the project opens, so the step to the next one is
        // left out for c = 0. Otherwise Alice's codings would be looked for in Bruno's text.
        if (c > 0) main->casesPane().NextCaseBtnClick();
        for (const auto& [text, code] : plan[c])
            codeText(QString::fromLatin1(text), QString::fromLatin1(code));
    }
    const int pagesBefore = pageCount();

    bool tabShown = false, turned = false, coloured = false, wallsAfter = true, gradientSwitch = false;
    int axes = -1;
    {
        kvtest::ModalSteps steps;
        steps.then<TCodeFreqDlg>([&](TCodeFreqDlg* dlg) {
            dlg->VarList->setCurrentIndex(dlg->VarList->findText(QStringLiteral("NAME")));
            QTest::mouseClick(dlg->RunBtn, Qt::LeftButton);
            QTest::mouseClick(dlg->PCOBtn, Qt::LeftButton);
            dlg->accept();
        });
        steps.then<TPcoDLG>([&](TPcoDLG* p) {
            axes = p->analysis().axes;
            const int tab = p->Notebook->indexOf(p->Map3DPage);
            // Noted before the tab is clicked. The index comes from the page itself, so the test
            // keeps working when tabs are added or moved. The click then goes to the tab's
            // rectangle, as a user's would.
            tabShown = p->Notebook->isTabVisible(tab);
            QTabBar* bar = p->Notebook->tabBar();
            QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(tab).center());
            ASSERT_EQ(p->Notebook->currentWidget(), p->Map3DPage);
            // Turned by the mouse in rotate mode.
            QTest::mouseClick(p->RotateBtn, Qt::LeftButton);
            // The drag goes 60 to the right and 40 up, because the check wants both rotation and
            // elevation changed from 336 and 343; a purely horizontal or vertical drag could leave
            // one of them as it was. Rotate mode must be on before the button is pressed.
            const QPoint from = p->Chart2->rect().center(), to = from + QPoint(60, -40);
            QTest::mousePress(p->Chart2, Qt::LeftButton, {}, from);
            QTest::mouseMove(p->Chart2, to);
            QTest::mouseRelease(p->Chart2, Qt::LeftButton, {}, to);
            turned = p->view3D().rotation != 336 && p->view3D().elevation != 343;
            QTest::mouseClick(p->Gradient3D, Qt::LeftButton);
            // The list is tested for being empty first, since all_of is true for an empty range
            // and would report a coloured map that has no points.
            coloured =
                !p->points3D().isEmpty() && std::all_of(p->points3D().begin(), p->points3D().end(),
                                                        [](const auto& m) { return m.color.has_value(); });
            QTest::mouseClick(p->EditChartBtn2, Qt::LeftButton);
            // The click on EditChartBtn2 returns after the options window has closed, so the look
            // read here already carries what was switched there.
            wallsAfter = p->look3D.wallsVisible;
            QTest::mouseClick(p->AppendChartBtn, Qt::LeftButton);
            p->accept();
        });
        steps.then<TPcoChartOpt>([&](TPcoChartOpt* o) {
            // The gradient was turned on in the map window before this one opened. The box being
            // checked shows that the options start from the map's present state and not from their
            // defaults.
            gradientSwitch = o->Gradient->isChecked();
            // The box for the walls is on this page, and it must be the page shown before the
            // mouse can reach the box.
            o->Pages->setCurrentIndex(2);
            // On the box itself: the check box is wider than its box and caption.
            QTest::mouseClick(o->WallVisible, Qt::LeftButton, {}, QPoint(6, o->WallVisible->height() / 2));
            QTest::mouseClick(o->CloseBtn, Qt::LeftButton);
        });
        main->menuItem(QStringLiteral("Codestatistics1"))->trigger();
        ASSERT_TRUE(steps.done());
    }
    EXPECT_EQ(axes, 3);
    EXPECT_TRUE(tabShown);
    EXPECT_TRUE(turned);
    EXPECT_TRUE(coloured);
    EXPECT_TRUE(gradientSwitch) << "the options show the map's gradient as enabled";
    EXPECT_FALSE(wallsAfter);
    EXPECT_EQ(pageCount(), pagesBefore + 1) << "the 3D map appended to the report";
    kv::rt::TIniFile ini(KMisc::Inifilename);
    // The default passed in is true, so false can only come from a value that was really written
    // to the settings file when the options were changed.
    EXPECT_FALSE(ini.ReadBool(QStringLiteral("PCOChart2"), QStringLiteral("Wall visible"), true));
    // The options' colours are kept outside the window, so they are put back here for whichever
    // test runs next in this process.
    PCOopt::FourColors() = Pco::FourColors();
    CodeFreqFrm::ResetCodeFreqFrm();
}

// Opens the crosstab once for each row of the table, sets the menu level and the two switches
// before that, and notes which of the buttons are visible. The settings are read when the window
// opens, so they have to be in place before the menu action.
TEST_F(CodingByVariableJourney, HiddenFeaturesHideTheirButtons) {
    CodeFreqFrm::ResetCodeFreqFrm();
    MenuEditFrm::ResetMenuModes();
    openWithCodes();
    // The level outranks the switches. At level 1 both buttons are shown although both are to be
    // hidden, at level 2 neither is shown although nothing is hidden, and at level 3 the switches
    // decide for each button on its own.
    struct Case {
        int level;
        bool hideHeat, hideCA;
        bool heatShown, caShown;
    } cases[] = {{1, true, true, true, true}, {2, false, false, false, false}, {3, true, false, false, true},
                 {3, false, true, true, false}};
    for (const Case& c : cases) {
        MenuEditFrm::MenuLevel = c.level;
        MenuEditFrm::HideHeatmap = c.hideHeat;
        MenuEditFrm::HideCA = c.hideCA;
        // Both start at the opposite of the expected value, so a window that never opened fails
        // the comparison whichever way the row goes.
        bool heat = !c.heatShown, ca = !c.caShown;
        kvtest::ModalSteps steps;
        steps.then<TCodeFreqDlg>([&](TCodeFreqDlg* dlg) {
            heat = dlg->HeatBtn->isVisible();
            ca = dlg->PCOBtn->isVisible();
            dlg->accept();
        });
        main->menuItem(QStringLiteral("Codestatistics1"))->trigger();
        ASSERT_TRUE(steps.done());
        EXPECT_EQ(heat, c.heatShown) << c.level;
        EXPECT_EQ(ca, c.caShown) << c.level;
    }
    // The level and the switches are shared with the other tests, and the last row leaves the
    // correspondence plot hidden, so they are set back here.
    MenuEditFrm::ResetMenuModes();
}

// The study with coordinates: Alice at 1° N 1° E, Bruno at 2° N 2° E.
class MappedStudyJourney : public CodingByVariableJourney {
protected:
    // Fills extraVariables before makeProject passes it on. LATITUDE and LONGITUDE are
    // floating-point numbers with one decimal, and the numbers given with each case there, such as
    // {2, 2} for Bruno, belong to them.
    MappedStudyJourney() {
        for (const char* name : {"LATITUDE", "LONGITUDE"}) {
            NewFile::NewVariable v;
            v.name = QString::fromLatin1(name);
            v.dataType = QStringLiteral("Numeric");
            v.isFloat = true;
            v.decimals = 1;
            extraVariables.push_back(v);
        }
    }
    void makeProject() override {
        study = path("projects/Study.hprj");
        ASSERT_TRUE(kvtest::MakeStudyProject(
            parts->session(), parts->dataModule(), study,
            {{QStringLiteral("Alice"), QStringLiteral("Alice talked about the harbour. It was calm.\r\nThen the storm came."),
              {1, 1}},
             {QStringLiteral("Bruno"), QStringLiteral("Bruno remembered the storm."), {2, 2}}},
            extraVariables));
    }
};

// The crosstab's codes handed on: saved as a Tableau package and as a Power BI description over
// a CSV file, run into the work folder and opened, and both rows put on a map whose KML the
// desktop is asked to open. Each file is read back as the program it is meant for would.
TEST_F(MappedStudyJourney, CrosstabToTableauPowerBIAndTheMap) {
    QueryFrm::ResetQueryFrm();
    CodeFreqFrm::ResetCodeFreqFrm();
    GISMappingFrm::ResetGISMappingFrm();
    codeFearInBothCasesAndJoyInAlices();

    QStringList opened;
    // Records the files the desktop would have been asked to open, in the order of asking, instead
    // of starting a program. The order is checked later: the Power BI description, the map, then
    // the package made by Run.
    main->openUrl = [&](const QUrl& url) { opened << url.toLocalFile(); };
    // The first answer belongs to the Tableau package and the second to the Power BI description.
    // That is why the description is the first file in opened, while codes.tdsx is not in it.
    ui.answers = {UiServices::mrNo, UiServices::mrYes};  // "Do you want to open the file?"
    const QString tdsx = path("export/codes.tdsx");
    const QString pbids = path("export/codes");  // the extension is forced
    ASSERT_TRUE(QDir().mkpath(path("export")));
    QString tableauTitle, powerTitle, filterAsked;
    QStringList exportVars, exportCodes, topics, topicsChecked, coordinateKinds;
    int typeFromCrosstab = -1;
    QString chosenLatitude, refusedTwice;
    bool layoutOffered = false;
    bool refusedWithoutPrefix = false, mappingEnabled = false;
    {
        // TTableauExportDlg serves both programs and comes up three times: to save for Tableau, to
        // save for Power BI, and to run for Tableau. The windows are told apart by their place in
        // the queue, and the first two also by title. The click on MappingBtn without a selection
        // opens no dialog and so has no handler.
        kvtest::ModalSteps steps;
        steps.then<TCodeFreqDlg>([&](TCodeFreqDlg* dlg) {
            EXPECT_FALSE(dlg->TableauBtn->isEnabled()) << "nothing to export before a run";
            dlg->VarList->setCurrentIndex(dlg->VarList->findText(QStringLiteral("NAME")));
            dlg->CountList->setCurrentIndex(1);  // "Code frequency"
            QTest::mouseClick(dlg->RunBtn, Qt::LeftButton);
            dlg->OfficePager->setCurrentIndex(1);
            // No row chosen: nothing to map.
            dlg->CrossGrid->clearSelection();
            // Answered with the message "Please select rows to chart" and nothing else. All rows
            // are selected right after, so the later click on the same button opens the mapping
            // dialog.
            QTest::mouseClick(dlg->MappingBtn, Qt::LeftButton);
            dlg->CrossGrid->selectAll();
            ASSERT_TRUE(dlg->TableauBtn->isEnabled());
            QTest::mouseClick(dlg->TableauBtn, Qt::LeftButton);
            QTest::mouseClick(dlg->PowerBIBtn, Qt::LeftButton);
            mappingEnabled = dlg->MappingBtn->isEnabled();
            QTest::mouseClick(dlg->MappingBtn, Qt::LeftButton);
            QTest::mouseClick(dlg->TableauBtn, Qt::LeftButton);
            dlg->accept();
        });
        steps.then<TTableauExportDlg>([&](TTableauExportDlg* e) {
            tableauTitle = e->windowTitle();
            exportVars = CheckLists::checkedItems(e->VarList);
            exportCodes = e->codes();
            typeFromCrosstab = e->TypeList->currentIndex();
            // The multinomial layout only for code occurrence, its settings shown only then; it
            // needs its prefix.
            layoutOffered = e->isMultinomial->isEnabled() || e->Prefix->isVisibleTo(e);
            e->TypeList->setCurrentIndex(0);
            e->isMultinomial->setChecked(true);
            // The flag is used twice. Before this line it is true if the layout was already open
            // for the crosstab's count, which would be wrong. Here it becomes true only if that
            // was not so and the layout with its settings is available now that the first type is
            // chosen.
            layoutOffered = !layoutOffered && e->isMultinomial->isEnabled() && e->Prefix->isVisibleTo(e) &&
                            e->NbVariables->isVisibleTo(e) && e->SortBy->isVisibleTo(e);
            e->Prefix->clear();
            refusedWithoutPrefix = !e->SaveBtn->isEnabled() && !e->RunBtn->isEnabled();
            // The prefix, the plain layout and the crosstab's count are put back after the trial,
            // so the file saved next has one column per code with its frequency, as the reading
            // below expects.
            e->Prefix->setText(QStringLiteral("CODE"));
            e->isMultinomial->setChecked(false);
            e->TypeList->setCurrentIndex(1);
            e->chooseSaveFile = [&](const QString& filter) {
                filterAsked = filter;
                return tdsx;
            };
            QTest::mouseClick(e->SaveBtn, Qt::LeftButton);
        });
        steps.then<TTableauExportDlg>([&](TTableauExportDlg* e) {
            powerTitle = e->windowTitle();
            e->chooseSaveFile = [&](const QString&) { return pbids; };
            QTest::mouseClick(e->SaveBtn, Qt::LeftButton);
        });
        steps.then<TGISMappingDlg>([&](TGISMappingDlg* m) {
            for (int i = 0; i < m->KeywordList->count(); ++i) topics << m->KeywordList->item(i)->text();
            topicsChecked = CheckLists::checkedItems(m->KeywordList);
            // The coordinate variables are looked at, and kept.
            QTest::mouseClick(m->SetupBtn, Qt::LeftButton);
            // Read after the click on the setup button has returned, that is, after the variables
            // were confirmed in their own dialog. The latitude and longitude entry then has to be
            // chosen, or no coordinates would go with the map.
            for (int i = 0; i < m->CoordinateList->count(); ++i) coordinateKinds << m->CoordinateList->itemText(i);
            m->CoordinateList->setCurrentIndex(m->CoordinateList->findText(QStringLiteral("Latitude & longitude")));
            ASSERT_TRUE(m->OkBtn->isEnabled());
            QTest::mouseClick(m->OkBtn, Qt::LeftButton);
        });
        steps.then<TGISSelectVarDlg>([&](TGISSelectVarDlg* v) {
            // Noted before anything is touched, so it shows that the variable called LATITUDE was
            // already put in its role without the user's help.
            chosenLatitude = v->LatitudeVar->currentText();
            // A variable already chosen for another role is refused.
            v->LatitudeVar->setCurrentIndex(v->LatitudeVar->findText(QStringLiteral("LONGITUDE")));
            refusedTwice = v->LatitudeVar->currentText();
            v->LatitudeVar->setCurrentIndex(v->LatitudeVar->findText(QStringLiteral("LATITUDE")));
            QTest::mouseClick(v->OkBtn, Qt::LeftButton);
        });
        steps.then<TTableauExportDlg>([&](TTableauExportDlg* e) { QTest::mouseClick(e->RunBtn, Qt::LeftButton); });
        main->menuItem(QStringLiteral("Codestatistics1"))->trigger();
        ASSERT_TRUE(steps.done());
    }
    EXPECT_EQ(tableauTitle, QStringLiteral("Export to Tableau"));
    EXPECT_EQ(powerTitle, QStringLiteral("Export to Power BI"));
    EXPECT_EQ(filterAsked, QStringLiteral("Tableau connection file (*.tdsx)"));
    EXPECT_EQ(exportVars, QStringList{QStringLiteral("NAME")}) << "the crosstab's variable";
    EXPECT_EQ(typeFromCrosstab, 1) << "the crosstab's count";
    EXPECT_TRUE(refusedWithoutPrefix);
    EXPECT_TRUE(layoutOffered);
    EXPECT_TRUE(exportCodes.contains(QStringLiteral("Fear")) && exportCodes.contains(QStringLiteral("Joy")));
    EXPECT_TRUE(mappingEnabled);
    EXPECT_EQ(topics, (QStringList{"Joy", "Fear"}));
    EXPECT_EQ(topicsChecked, topics) << "the rows selected in the table";
    EXPECT_EQ(coordinateKinds, (QStringList{"None", "Latitude & longitude"}));
    EXPECT_EQ(chosenLatitude, QStringLiteral("LATITUDE"));
    EXPECT_EQ(refusedTwice, QStringLiteral("<none>"));
    QStringList shown;
    for (const auto& m : ui.messages) shown << m.message;
    EXPECT_TRUE(shown.contains(QStringLiteral("Please select rows to chart"))) << shown.join(u'|').toStdString();
    EXPECT_TRUE(shown.contains(QStringLiteral("Variable already used!")));
    EXPECT_EQ(KMisc::GetLpjOption(QStringLiteral("MAPPING"), QStringLiteral("LATITUDE"), QString()), QStringLiteral("LATITUDE"));

    // Tableau: a package whose data source declares the rows it carries.
    {
        const auto zip = kv::office::OfficePackage::open(tdsx);
        const QString data = QString::fromUtf8(zip->read(QStringLiteral("Data/codes.tab"), 1 << 20));
        const QString tds = QString::fromLatin1(zip->read(QStringLiteral("codes.tds"), 1 << 20));
        // Lines end in CR LF, so splitting leaves an empty piece after the last one, which is
        // dropped. What remains is the header and one line for each of the two cases.
        QStringList lines = data.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
        ASSERT_EQ(lines.size(), 3) << data.toStdString();
        const QStringList header = lines[0].split(u'\t');
        EXPECT_EQ(header.mid(0, 2), (QStringList{"CASE#", "NAME"}));
        const int fear = int(header.indexOf(QStringLiteral("Fear")));
        // Covers two failures: a missing column gives -1, and a position of 0 or 1 would clash
        // with CASE# and NAME.
        ASSERT_GT(fear, 1);
        EXPECT_EQ(lines[1].split(u'\t').value(1), QStringLiteral("Alice"));
        EXPECT_EQ(lines[1].split(u'\t').value(fear), QStringLiteral("1"));
        EXPECT_EQ(lines[2].split(u'\t').value(fear), QStringLiteral("1"));
        QXmlStreamReader xml(tds);
        QStringList columns;
        while (!xml.atEnd())
            if (xml.readNext() == QXmlStreamReader::StartElement && xml.name() == u"column")
                columns << xml.attributes().value(QStringLiteral("name")).toString() + u':' +
                               xml.attributes().value(QStringLiteral("datatype")).toString();
        // Needed beside the loop, because atEnd() is also true after a parse error. A broken
        // document would otherwise look like one that merely ends early.
        EXPECT_FALSE(xml.hasError());
        EXPECT_TRUE(columns.contains(QStringLiteral("NAME:string")) && columns.contains(QStringLiteral("Fear:integer")))
            << columns.join(u' ').toStdString();
    }
    // Power BI: the description names the CSV written beside it, which was then opened.
    {
        QFile description(pbids + QStringLiteral(".pbids"));
        ASSERT_TRUE(description.open(QIODevice::ReadOnly));
        const QJsonDocument doc = QJsonDocument::fromJson(description.readAll());
        const QString csv = doc.object()["connections"].toArray()[0].toObject()["details"].toObject()["address"]
                                .toObject()["path"].toString();
        EXPECT_EQ(csv, QFileInfo(pbids + QStringLiteral(".csv")).absoluteFilePath());
        QFile data(csv);
        ASSERT_TRUE(data.open(QIODevice::ReadOnly));
        const QStringList lines = QString::fromUtf8(data.readAll()).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
        ASSERT_EQ(lines.size(), 3);
        EXPECT_TRUE(lines[0].startsWith(QStringLiteral("CASE#,NAME,")));
        EXPECT_TRUE(lines[2].startsWith(QStringLiteral("2,Bruno,")));
    }
    // The map: both codes' segments at their cases' places.
    const QString ini = QString::fromLatin1(kvtest::TempDirTest::readFile(KMisc::TempPath + QStringLiteral("GISTemp.ini")));
    // The literal is split after \x1f on purpose. A hexadecimal escape takes all the hex digits
    // that follow, and F, e and a are such digits, so "\x1fFear" written in one piece would be
    // read as another character. In front of LONGITUDE no split is needed, since L is not a hex
    // digit.
    EXPECT_TRUE(ini.contains(QStringLiteral("TOPICS=Joy\x1f" "Fear\r\n"))) << ini.toStdString();
    EXPECT_TRUE(ini.contains(QStringLiteral("COORDINATES=1\r\nCOORDINATE FIELDS=LATITUDE\x1fLONGITUDE\r\n")));
    const QString tab = QString::fromLatin1(kvtest::TempDirTest::readFile(KMisc::TempPath + QStringLiteral("GISTemp.tab")));
    const QStringList tabLines = tab.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    ASSERT_EQ(tabLines.size(), 4) << tab.toStdString();  // header, Joy in Alice's, Fear in both
    EXPECT_TRUE(tabLines[0].startsWith(QStringLiteral("CASE_\t"))) << tabLines[0].toStdString();
    EXPECT_TRUE(tabLines[0].contains(QStringLiteral("\tLATITUDE\tLONGITUDE"))) << tabLines[0].toStdString();
    ASSERT_EQ(opened.size(), 3) << opened.join(u' ').toStdString();
    EXPECT_EQ(opened[0], pbids + QStringLiteral(".pbids"));
    EXPECT_TRUE(opened[1].endsWith(QStringLiteral("GISTemp.kml")));
    EXPECT_EQ(opened[2], KMisc::TempPath + QStringLiteral("temp.tdsx"));
    EXPECT_TRUE(QFileInfo(opened[2]).size() > 0);
    const QString ogr = QStandardPaths::findExecutable(QStringLiteral("ogrinfo"));
    // This check by an independent reader runs where ogrinfo is installed and is left out
    // elsewhere. The three points are Joy at Alice's place and Fear at Alice's and Bruno's.
    if (!ogr.isEmpty()) {
        QProcess peer;
        peer.start(ogr, {QStringLiteral("-ro"), QStringLiteral("-al"), opened[1]});
        ASSERT_TRUE(peer.waitForFinished(30000));
        const QString out = QString::fromUtf8(peer.readAllStandardOutput());
        EXPECT_EQ(peer.exitCode(), 0) << peer.readAllStandardError().toStdString();
        EXPECT_TRUE(out.contains(QStringLiteral("Layer name: Joy"))) << out.toStdString();
        EXPECT_TRUE(out.contains(QStringLiteral("Layer name: Fear"))) << out.toStdString();
        EXPECT_TRUE(out.contains(QStringLiteral("POINT (2 2"))) << out.toStdString();
        EXPECT_EQ(out.count(QStringLiteral("POINT (")), 3)
            << tab.toStdString() << kvtest::TempDirTest::readFile(opened[1]).toStdString();
    }
}

// Coding Frequency and Coding Retrieval hand their segments to the mapping dialog too: each
// writes the viewer's settings and table with the cases' coordinates, and the desktop is asked to
// open the map.
TEST_F(MappedStudyJourney, CodingFrequencyAndRetrievalPutTheirSegmentsOnTheMap) {
    QueryFrm::ResetQueryFrm();
    CodeList2Frm::ResetCodeList2Frm();
    GISMappingFrm::ResetGISMappingFrm();
    codeFearInBothCasesAndJoyInAlices();
    QStringList opened;
    main->openUrl = [&](const QUrl& url) { opened << url.toLocalFile(); };
    const QString u(QChar(0x1F));
    // Both routes to the map write files of the same names into the temporary folder. What the
    // first one wrote must therefore be read and checked before the second one starts.
    auto readTemp = [](const char* name) {
        return QString::fromLatin1(kvtest::TempDirTest::readFile(KMisc::TempPath + QString::fromLatin1(name)));
    };
    // The cell of a table line under a field name of its header line.
    auto cell = [](const QStringList& lines, int line, const QString& field) {
        return lines.value(line).split(u'\t').value(int(lines.value(0).split(u'\t').indexOf(field)));
    };

    // Analyze > Coding Frequency..., Fear's row selected, "Map selected items".
    QStringList topics, checked;
    bool mapEnabled = false;
    {
        kvtest::ModalSteps steps;
        steps.then<TCodeListDlg>([&](TCodeListDlg* dlg) {
            QTest::mouseClick(dlg->SearchBtn, Qt::LeftButton);
            dlg->Pages->setCurrentIndex(1);
            dlg->VCodeList->clearSelection();
            QTest::mouseClick(dlg->MappingBtn, Qt::LeftButton);  // nothing selected: refused
            // The row is found by the code's name in column 1. The selection was cleared before,
            // so Fear alone is handed to the dialog, which still lists Joy as a topic but leaves
            // it unticked.
            for (int r = 0; r < dlg->VCodeList->rowCount(); ++r)
                if (dlg->VCodeList->item(r, 1)->text() == QStringLiteral("Fear")) dlg->VCodeList->selectRow(r);
            mapEnabled = dlg->MappingBtn->isEnabled();
            QTest::mouseClick(dlg->MappingBtn, Qt::LeftButton);
            dlg->accept();
        });
        steps.then<TGISMappingDlg>([&](TGISMappingDlg* m) {
            for (int i = 0; i < m->KeywordList->count(); ++i) topics << m->KeywordList->item(i)->text();
            checked = CheckLists::checkedItems(m->KeywordList);
            m->CoordinateList->setCurrentIndex(m->CoordinateList->findText(QStringLiteral("Latitude & longitude")));
            QTest::mouseClick(m->OkBtn, Qt::LeftButton);
        });
        main->menuItem(QStringLiteral("List1"))->trigger();
        ASSERT_TRUE(steps.done());
    }
    EXPECT_TRUE(mapEnabled);
    EXPECT_TRUE(topics.contains(QStringLiteral("Joy")) && topics.contains(QStringLiteral("Fear"))) << topics.join(u' ').toStdString();
    EXPECT_EQ(checked, QStringList{QStringLiteral("Fear")}) << "the selected row";
    EXPECT_TRUE(std::any_of(ui.messages.begin(), ui.messages.end(),
                            [](const auto& m) { return m.message == QStringLiteral("Please select rows to chart"); }));
    QString ini = readTemp("GISTemp.ini");
    // The lines are compared as one run of text, so their order and the separators between the
    // field names count as well as the values.
    EXPECT_TRUE(ini.contains("TOPICS=Fear\r\nCOORDINATES=1\r\nCOORDINATE FIELDS=LATITUDE" + u + "LONGITUDE\r\nCASE FIELD=CASE_\r\n"
                             "TOPIC FIELD=CODE\r\nFIELD NAMES=CASE_" + u + "VARIABLE" + u + "CODE" + u + "TEXT\r\n"))
        << ini.toStdString();
    QStringList tab = readTemp("GISTemp.tab").split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    ASSERT_EQ(tab.size(), 3) << tab.join(u'|').toStdString();  // header, Fear in both cases
    EXPECT_TRUE(tab[0].startsWith(QStringLiteral("CASE_\tVARIABLE\tCASENO\tCODE\tTEXT\t"))) << tab[0].toStdString();
    EXPECT_FALSE(tab[0].contains(QStringLiteral("CODER"))) << "the coder's column only when asked for";
    EXPECT_EQ(cell(tab, 1, QStringLiteral("TEXT")), QStringLiteral("\"the storm\""));
    EXPECT_EQ(cell(tab, 1, QStringLiteral("LATITUDE")), QStringLiteral("1"));
    EXPECT_EQ(cell(tab, 2, QStringLiteral("LONGITUDE")), QStringLiteral("2"));
    ASSERT_EQ(opened.size(), 1);
    EXPECT_TRUE(opened[0].endsWith(QStringLiteral("GISTemp.kml")));

    // Retrieve > Coding Retrieval..., both codes, Search, then "Map retrieved segments".
    main->menuItem(QStringLiteral("CodeRetrieval"))->trigger();
    // This window stays open beside the main window, so the test works on it directly without a
    // queue. Dialogs it opens in turn pass through its execDialog hook.
    TCodeRetrieveDlg& retrieval = main->codeRetrieveDlg();
    for (const char* code : {"Joy", "Fear"})
        retrieval.CodeList1->findItems(QString::fromLatin1(code), Qt::MatchExactly).first()->setCheckState(Qt::Checked);
    EXPECT_FALSE(retrieval.MapBtn->isEnabled()) << "nothing to map before a search";
    QTest::mouseClick(retrieval.SearchBtn, Qt::LeftButton);
    ASSERT_TRUE(retrieval.MapBtn->isEnabled());
    // Takes the place of running the dialog: the choices are made on a dialog that is not
    // executed, and the click on OK sets the result that is returned. Any dialog of another type
    // is answered with Rejected. Both returns must have type int for the lambda's return type to
    // be deduced.
    retrieval.execDialog = [&](QDialog* d) {
        auto* m = qobject_cast<TGISMappingDlg*>(d);
        if (!m) return int(QDialog::Rejected);
        topics.clear();
        for (int i = 0; i < m->KeywordList->count(); ++i) topics << m->KeywordList->item(i)->text();
        checked = CheckLists::checkedItems(m->KeywordList);
        // Turned off here and not touched again, so the value found after reopening the project
        // must come from this change. The coding date switched on next is what adds the DATE
        // column to the table.
        m->isAggregateCase->setChecked(false);
        m->isCodingDate->setChecked(true);
        m->CoordinateList->setCurrentIndex(m->CoordinateList->findText(QStringLiteral("Latitude & longitude")));
        QTest::mouseClick(m->OkBtn, Qt::LeftButton);
        return m->result();
    };
    QTest::mouseClick(retrieval.MapBtn, Qt::LeftButton);
    // The hook holds references to locals of this test, so it is removed as soon as the click has
    // returned and does not stay on the window.
    retrieval.execDialog = nullptr;
    EXPECT_EQ(topics.size(), 2);
    EXPECT_EQ(checked, topics) << "every code the retrieval looked for";
    EXPECT_EQ(CheckLists::checkedItems(retrieval.VarList), (QStringList{"LATITUDE", "LONGITUDE"}))
        << "the retrieval ran again with the coordinates";
    ini = readTemp("GISTemp.ini");
    EXPECT_TRUE(ini.contains("COORDINATE FIELDS=LATITUDE" + u + "LONGITUDE\r\nCASE FIELD=Case\r\nTOPIC FIELD=Code\r\nPLOT POINT="))
        << ini.toStdString();
    tab = readTemp("GISTemp.tab").split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    ASSERT_EQ(tab.size(), 4) << tab.join(u'|').toStdString();  // header, Joy in Alice's, Fear in both
    EXPECT_TRUE(tab[0].startsWith(QStringLiteral("CATEGORY\tCODE\t"))) << tab[0].toStdString();
    EXPECT_TRUE(tab[0].contains(QStringLiteral("\tDATE\t")) && !tab[0].contains(QStringLiteral("CODER")))
        << tab[0].toStdString();
    QStringList latitudes;
    for (int line = 1; line < tab.size(); ++line) latitudes << cell(tab, line, QStringLiteral("LATITUDE"));
    // Sorted because the order of the segments is not what is tested. Alice's place appears twice,
    // for Joy and for Fear, and Bruno's once.
    latitudes.sort();
    EXPECT_EQ(latitudes, (QStringList{"1", "1", "2"}));
    ASSERT_EQ(opened.size(), 2);
    const QString map = QString::fromUtf8(kvtest::TempDirTest::readFile(opened[1]));
    EXPECT_EQ(map.count(QStringLiteral("<Placemark>")), 3) << map.toStdString();
    // One folder per ticked topic, and places named by their case without padding.
    EXPECT_EQ(map.count(QStringLiteral("<Folder>")), topics.size()) << map.toStdString();
    for (const QString& topic : topics)
        EXPECT_TRUE(map.contains(QStringLiteral("<name>") + topic + QStringLiteral("</name>")))
            << topic.toStdString() << map.toStdString();
    // In the hit list the case's name begins with a space, as in " Case #1". A space straight
    // after the tag would mean that this padding had been carried into the map.
    EXPECT_FALSE(map.contains(QStringLiteral("<name> "))) << map.toStdString();

    // A desktop without a program for maps: OK says where the map was saved.
    ui.messages.clear();
    retrieval.execDialog = [&](QDialog* d) {
        auto* m = qobject_cast<TGISMappingDlg*>(d);
        if (!m) return int(QDialog::Rejected);
        m->CoordinateList->setCurrentIndex(m->CoordinateList->findText(QStringLiteral("Latitude & longitude")));
        // Returning false reports that nothing could be opened. This hook of the dialog is then
        // used instead of main's openUrl, so the list of opened files stays at two, and the
        // program has to tell the user where the file is.
        m->openFile = [](const QString&) { return false; };
        QTest::mouseClick(m->OkBtn, Qt::LeftButton);
        return m->result();
    };
    QTest::mouseClick(retrieval.MapBtn, Qt::LeftButton);
    retrieval.execDialog = nullptr;
    EXPECT_EQ(opened.size(), 2) << "the desktop's opener was not asked";
    EXPECT_TRUE(std::any_of(ui.messages.begin(), ui.messages.end(), [](const auto& m) {
        return m.message.startsWith(QStringLiteral("No program of this desktop opens maps")) &&
               m.message.endsWith(QDir::toNativeSeparators(KMisc::TempPath + QStringLiteral("GISTemp.kml")));
    })) << "no message naming the map's file";
    retrieval.hide();

    // The mapping options are the project's: saved and read back.
    save();
    reopen();
    // The default given is the opposite of what is expected, so false proves that the option was
    // stored with the project. The next check works the same way with an empty text as its
    // default.
    EXPECT_EQ(KMisc::GetLpjOption(QStringLiteral("MAPPING"), QStringLiteral("AGGREGATE"), true), false);
    EXPECT_EQ(KMisc::GetLpjOption(QStringLiteral("MAPPING"), QStringLiteral("COORDINATE LIST"), QString()),
              QStringLiteral("Latitude & longitude"));
}

}  // namespace

}  // namespace coding_by_variable_journey_test
