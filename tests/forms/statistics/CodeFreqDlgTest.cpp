// The coding-by-variable window over the study project: the table, the statistic columns, the
// tree page, the combination dialog and the deviation table, driven through their controls.

#include <QAction>
#include <QClipboard>
#include <QComboBox>
#include <QHeaderView>
#include <QMimeData>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableWidget>
#include <QToolButton>
#include <QTreeWidget>

#include "codebook/CodeTreeModel.h"
#include "core/KMiscFolders.h"
#include "core/KMiscMessages.h"
#include "core/ScriptedUi.h"
#include "core/DataM.h"
#include "core/KMiscText.h"
#include "mainwindow/MenuModes.h"
#include "forms/document/CodingWindowFixture.h"
#include "forms/statistics/CodeFreqFrm.h"
#include "forms/statistics/TopWordFrm.h"
#include "forms/statistics/TreeGridFrm.h"
#include "forms/charts/Opgraph.h"
#include "forms/retrieval/HitFrm.h"
#include "support/ModalSteps.h"
#include "forms/mainwindow/GridExport.h"
#include <QDir>
#include <QFile>

namespace code_freq_dlg_test {

namespace {

using codingtest::CodingWindow;

// The tests call codeTwoCases first and then open a TCodeFreqDlg on the fixture's main window. The
// storm and calm codings give Fear a count in both cases and Joy a count in one, which all
// expected tables below follow from.
class CodeFreqWindow : public CodingWindow {
protected:
    // Fear on "the storm" in both cases, Joy on "calm" in Alice's.
    void codeTwoCases() {
        // Options such as CellSelectMode and the inclusion list belong to CodeFreqFrm and not to a
        // dialog, so they would carry over from an earlier test.
        CodeFreqFrm::ResetCodeFreqFrm();
        codeFearInBothCasesAndJoyInAlices();
        // The new codings are saved before a dialog is opened to count them.
        main->casesPane().SaveModifications();
    }
    static QString cell(const TCodeFreqDlg& dlg, int row, int col) {
        // item() is null for a cell that was never filled, so an empty result means either no item
        // or an item without text.
        const QTableWidgetItem* i = dlg.CrossGrid->item(row, col);
        return i ? i->text() : QString();
    }
};

// One dialog is taken through successive changes, and later steps rest on earlier ones: the tree's
// percentages, for example, come from the change of display.
TEST_F(CodeFreqWindow, SearchTabulatesCodesByNameWithStatisticAndTree) {
    codeTwoCases();
    TCodeFreqDlg dlg(*main);
    dlg.FillLists();
    EXPECT_EQ(dlg.VarList->itemText(0), QStringLiteral("<cases>"));
    // Index 0 is taken by the cases entry, so a real variable is found at 1 or later.
    ASSERT_GE(dlg.VarList->findText(QStringLiteral("NAME")), 1);
    EXPECT_EQ(dlg.VarList->findText(QStringLiteral("<combine...>")), -1) << "one variable only";
    dlg.VarList->setCurrentIndex(dlg.VarList->findText(QStringLiteral("NAME")));
    ASSERT_TRUE(dlg.RunBtn->isEnabled());
    QTest::mouseClick(dlg.RunBtn, Qt::LeftButton);
    // The run button doubles as the sign of a stale table: it goes off after a run and comes back
    // when an option changes.
    EXPECT_FALSE(dlg.RunBtn->isEnabled());
    EXPECT_EQ(dlg.windowTitle(), QStringLiteral("Coding by Variable - NAME"));
    // The code names take column 0, followed by one column for each of the two names.
    ASSERT_EQ(dlg.CrossGrid->columnCount(), 3);
    // Text values all weigh the same in the column sort, which leaves these two exchanged.
    EXPECT_EQ(dlg.CrossGrid->horizontalHeaderItem(1)->text(), QStringLiteral("Bruno"));
    EXPECT_EQ(dlg.CrossGrid->horizontalHeaderItem(2)->text(), QStringLiteral("Alice"));
    ASSERT_EQ(dlg.CrossGrid->rowCount(), 2);
    EXPECT_EQ(cell(dlg, 0, 0), QStringLiteral("Joy"));
    EXPECT_EQ(cell(dlg, 0, 2), QStringLiteral("1"));
    // A count of zero is left blank: Joy does not occur in Bruno's case.
    EXPECT_EQ(cell(dlg, 0, 1), QString());
    EXPECT_EQ(cell(dlg, 1, 0), QStringLiteral("Fear"));
    EXPECT_EQ(cell(dlg, 1, 2), QStringLiteral("1"));
    // Each run writes one ACV entry, so counting these entries tells how often the table was
    // computed.
    EXPECT_EQ(logged().count(QStringLiteral("ACV")), 1);
    // Counts the value columns alone, so it is one less than the grid's three.
    EXPECT_EQ(CodeFreqFrm::NbCrossCols, 2);
    EXPECT_EQ(CodeFreqFrm::InclusionList, (QStringList{"Joy", "Fear"}));
    // The per-case data file is written in the working folder, not the shared temporary folder.
    ASSERT_FALSE(KMisc::TempPath.isEmpty());
    const QString dataFile = QDir(KMisc::TempPath).filePath(QStringLiteral("LXDATA.TAB"));
    EXPECT_EQ(CodeFreqFrm::DataFilePath(), dataFile);
    EXPECT_TRUE(QFile::exists(dataFile));

    // A change of display runs again and logs again.
    dlg.DisplayList->setCurrentIndex(dlg.DisplayList->findText(QStringLiteral("Row percent")));
    // Fear has one coding in each case, so Bruno holds 1 of the row's 2, which is 50.0%.
    EXPECT_EQ(cell(dlg, 1, 1), QStringLiteral("50.0%"));
    EXPECT_EQ(logged().count(QStringLiteral("ACV")), 2);

    // A statistic adds its two columns.
    ASSERT_TRUE(dlg.StatList->isEnabled());
    dlg.StatList->setCurrentIndex(dlg.StatList->findText(QStringLiteral("Pearson's R")));
    // Three columns plus the statistic and its P value; the new ones go after the value columns,
    // at 3 and 4.
    ASSERT_EQ(dlg.CrossGrid->columnCount(), 5);
    EXPECT_EQ(dlg.CrossGrid->horizontalHeaderItem(3)->text(), QStringLiteral("Pearson's R"));
    EXPECT_EQ(dlg.CrossGrid->horizontalHeaderItem(4)->text(), QStringLiteral("P value"));

    // The tree page holds Emotions with both codes and the table's columns.
    QTreeWidget* tree = dlg.treeGrid()->ElTree;
    // The category exists in the tree alone; the flat table has no row for it.
    ASSERT_EQ(tree->topLevelItemCount(), 1);
    EXPECT_EQ(tree->topLevelItem(0)->text(0), QStringLiteral("Emotions"));
    ASSERT_EQ(tree->topLevelItem(0)->childCount(), 2);
    EXPECT_EQ(tree->topLevelItem(0)->child(1)->text(0), QStringLiteral("Fear"));
    // Tree columns are numbered as in the table, so 2 is Alice, and the row percentage shows
    // again: 1 of 2.
    EXPECT_EQ(tree->topLevelItem(0)->child(1)->text(2), QStringLiteral("50.0%"));
    // Ticking the category ticks its codes, which select both rows.
    QTest::mouseClick(dlg.SelectItemsBtn, Qt::LeftButton);
    tree->topLevelItem(0)->setCheckState(0, Qt::Checked);
    EXPECT_EQ(tree->topLevelItem(0)->child(0)->checkState(0), Qt::Checked);
    // The first flag stands for the header row, so Joy and Fear are at 1 and 2.
    EXPECT_EQ(dlg.selectedRows(), (QVector<bool>{false, true, true}));
}

TEST_F(CodeFreqWindow, DeviationTableListsTheCodesOfEachGroup) {
    codeTwoCases();
    TCodeFreqDlg dlg(*main);
    dlg.FillLists();
    dlg.VarList->setCurrentIndex(dlg.VarList->findText(QStringLiteral("NAME")));
    QTest::mouseClick(dlg.RunBtn, Qt::LeftButton);
    ASSERT_TRUE(dlg.TopWordsBtn->isEnabled());
    // The grid carries its header row along with the two codes, which makes three rows.
    const QVector<QStringList> residuals = dlg.ResidualGrid();
    ASSERT_EQ(residuals.size(), 3);
    TTopWordsDlg top(dlg);
    top.Load(residuals, 2);
    // Joy lies only in Alice's column: it is characteristic of Alice at the most sensitive level.
    top.CriteriaLevel->setValue(200);
    top.SetDisplayKind(TopWords::dkMost);
    EXPECT_EQ(top.WGrid->item(0, 1)->text(), QStringLiteral("Alice"));
    bool joyForAlice = false;
    // The header rows are skipped and column 1 is Alice's, as just checked; Joy may stand at any
    // height below.
    for (int r = top.layout().fixedRows; r < top.layout().rows; ++r)
        joyForAlice = joyForAlice || top.WGrid->item(r, 1)->text() == QStringLiteral("Joy");
    EXPECT_TRUE(joyForAlice);
    // Flipping puts the groups in rows.
    QTest::mouseClick(top.FlipBtn, Qt::LeftButton);
    EXPECT_EQ(top.layout().fixedCols, 1);
    // Alice's label moves from row 0, column 1 to row 1, column 0.
    EXPECT_EQ(top.WGrid->item(1, 0)->text(), QStringLiteral("Alice"));
}

// Fear by NAME, in cells: Bruno's count alone is charted, retrieved and copied.
TEST_F(CodeFreqWindow, CellSelectModeWorksOnTheChosenCounts) {
    codeTwoCases();
    TCodeFreqDlg dlg(*main);
    dlg.FillLists();
    dlg.VarList->setCurrentIndex(dlg.VarList->findText(QStringLiteral("NAME")));
    QTest::mouseClick(dlg.RunBtn, Qt::LeftButton);
    // Page 1 holds the table; it has to be in front before cell rectangles are taken and clicked.
    dlg.OfficePager->setCurrentIndex(1);
    dlg.resize(900, 600);
    dlg.show();
    // Until the window is exposed the cells may not have their final places, and a click could
    // land elsewhere.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));
    ASSERT_EQ(cell(dlg, 1, 0), QStringLiteral("Fear"));
    ASSERT_EQ(dlg.CrossGrid->horizontalHeaderItem(1)->text(), QStringLiteral("Bruno"));

    // Whole rows: nothing chosen is no chart.
    ui.messages.clear();
    dlg.CrossGrid->clearSelection();
    dlg.ChartBtnClick();
    // A fatal check, because back() on an empty list is undefined.
    ASSERT_FALSE(ui.messages.empty());
    EXPECT_EQ(ui.messages.back().message, QStringLiteral("Please select rows to chart"));
    // The whole table copies without row numbers.
    dlg.CopyGrid(0);
    // The blank corner gives the leading tab, and Joy's blank count for Bruno gives two tabs in a
    // row. Lines end in CR LF, the last one included.
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("\tBruno\tAlice\r\nJoy\t\t1\r\nFear\t1\t1\r\n"));

    ASSERT_TRUE(dlg.Rowselect1->isChecked());
    // Kept from row mode, to be compared with the highlight after the switch to cells.
    const QColor rowColour = dlg.CrossGrid->palette().color(QPalette::Highlight);
    EXPECT_EQ(rowColour, dlg.CrossGrid->palette().color(QPalette::Dark)) << "rows in the button-shadow colour";
    // Triggering the action flips its check mark and the shared CellSelectMode together.
    dlg.Rowselect1->trigger();
    EXPECT_TRUE(CodeFreqFrm::CellSelectMode);
    EXPECT_FALSE(dlg.Rowselect1->isChecked());
    EXPECT_NE(dlg.CrossGrid->palette().color(QPalette::Highlight), rowColour);
    // Fear's count for Bruno. The rectangle is in viewport coordinates, which is why the clicks go
    // to viewport() and not to the grid itself.
    const QRect bruno = dlg.CrossGrid->visualItemRect(dlg.CrossGrid->item(1, 1));
    QTest::mouseClick(dlg.CrossGrid->viewport(), Qt::LeftButton, {}, bruno.center());
    ASSERT_EQ(dlg.CrossGrid->selectedItems().size(), 1) << "a click chooses one cell";

    QStringList codes, values;
    // The lists are drawn from the selection: the row of the chosen cell names the code and its
    // column names the value.
    ASSERT_TRUE(dlg.GetValueLists(codes, values));
    EXPECT_EQ(codes, QStringList{"Fear"});
    EXPECT_EQ(values, QStringList{"Bruno"}) << "only the chosen count's column";

    // With the same single cell chosen, 1 copies the bare count and 2 adds its column header and
    // code name; 0, used above, takes the whole table whatever is selected.
    dlg.CopyGrid(1);
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("1\r\n"));
    dlg.CopyGrid(2);
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("\tBruno\r\nFear\t1\r\n"));

    // Starting values that no dialog would report, so a step that did not run fails the checks
    // below.
    int series = -1, points = -1;
    QString label;
    int hits = -1;
    {
        // The steps are queued before anything opens, since a modal dialog holds up the calling
        // line until it closes. They are listed in the order in which the dialogs appear: first
        // the chart, then the hits.
        kvtest::ModalSteps steps;
        steps.then<TGraphDlg>([&](TGraphDlg* g) {
            series = g->BarChart().SeriesCount();
            // An empty chart must not be indexed; the counts are carried out and judged after the
            // dialogs have closed.
            if (series > 0) {
                points = g->BarChart().Series(0).Count();
                if (points > 0) label = g->BarChart().Series(0).points[0].label;
            }
            // Ends the modal loop; without it the trigger below would not return.
            g->accept();
        });
        steps.then<THitDlg>([&](THitDlg* h) {
            hits = h->hitCount();
            h->accept();
        });
        ASSERT_TRUE(dlg.Chart1->isEnabled());
        dlg.Chart1->trigger();
        // A double click on a count lists its segments.
        QTest::mouseDClick(dlg.CrossGrid->viewport(), Qt::LeftButton, {}, bruno.center());
        // Checked while steps is still in scope, to prove that both dialogs really came up.
        ASSERT_TRUE(steps.done());
    }
    EXPECT_EQ(series, 1);
    EXPECT_EQ(points, 1) << "only the column of the chosen cell";
    EXPECT_EQ(label, QStringLiteral("Bruno"));
    EXPECT_EQ(hits, 1);
    EXPECT_TRUE(CodeFreqFrm::CellSelectMode) << "the chart leaves the mode as it found it";

    // In row mode a double click lists nothing.
    dlg.Rowselect1->trigger();
    // The second trigger undoes the first, for the shared flag and for the grid's selection
    // behaviour alike.
    EXPECT_FALSE(CodeFreqFrm::CellSelectMode);
    EXPECT_EQ(dlg.CrossGrid->selectionBehavior(), QAbstractItemView::SelectRows);
}

TEST_F(CodeFreqWindow, VerticalHeadersTurnTheValueColumnsOnly) {
    codeTwoCases();
    TCodeFreqDlg dlg(*main);
    dlg.FillLists();
    dlg.VarList->setCurrentIndex(dlg.VarList->findText(QStringLiteral("NAME")));
    QTest::mouseClick(dlg.RunBtn, Qt::LeftButton);
    // With the statistic the columns are code, Bruno, Alice, Pearson's R and P value, so column 3
    // is the first that must stay flat.
    dlg.StatList->setCurrentIndex(dlg.StatList->findText(QStringLiteral("Pearson's R")));
    dlg.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));
    dlg.OfficePager->setCurrentIndex(0);
    // Page 0 is the tree, where the table's header toggle has no use and the copy button is live;
    // page 1 reverses both.
    EXPECT_FALSE(dlg.isVertical->isVisible()) << "a toggle of the table page";
    EXPECT_TRUE(dlg.CopyBtn->isEnabled());
    dlg.OfficePager->setCurrentIndex(1);
    ASSERT_TRUE(dlg.isVertical->isVisible());
    EXPECT_FALSE(dlg.CopyBtn->isEnabled()) << "the tree page's copy";
    QHeaderView* header = dlg.CrossGrid->horizontalHeader();
    // Sizes depend on the font and the platform, so the flat ones are measured first and later
    // ones are only compared with them.
    const int flatHeight = header->sizeHint().height();
    const int aliceWidth = dlg.CrossGrid->columnWidth(2), statWidth = dlg.CrossGrid->columnWidth(3);
    QTest::mouseClick(dlg.isVertical, Qt::LeftButton);
    EXPECT_GT(header->sizeHint().height(), flatHeight);
    EXPECT_LT(dlg.CrossGrid->columnWidth(2), aliceWidth) << "a turned header takes its height, not its width";
    EXPECT_EQ(dlg.CrossGrid->columnWidth(3), statWidth) << "the statistic keeps its flat header";
    // The mask drops the vertical part of the alignment. Under turned headers the statistic's
    // values are centred; under flat ones they stand at the right.
    EXPECT_EQ(dlg.CrossGrid->item(0, 3)->textAlignment() & Qt::AlignHorizontal_Mask, Qt::AlignHCenter);
    // A new run keeps the headers turned.
    dlg.DisplayList->setCurrentIndex(dlg.DisplayList->findText(QStringLiteral("Row percent")));
    // The run fills the table again, so the turned state has to be applied anew to the fresh
    // headers.
    EXPECT_GT(header->sizeHint().height(), flatHeight);
    QTest::mouseClick(dlg.isVertical, Qt::LeftButton);
    // Exact equality this time: turning back must leave no extra height behind.
    EXPECT_EQ(header->sizeHint().height(), flatHeight);
    EXPECT_EQ(dlg.CrossGrid->item(0, 3)->textAlignment() & Qt::AlignHorizontal_Mask, Qt::AlignRight);
}

// A statistic must not be computed on a table that no longer matches the options. The count of ACV
// entries shows whether the choice of a statistic caused a run.
TEST_F(CodeFreqWindow, AStatisticChosenAfterAChangeOfOptionsRunsTheTableFirst) {
    codeTwoCases();
    TCodeFreqDlg dlg(*main);
    dlg.FillLists();
    dlg.VarList->setCurrentIndex(dlg.VarList->findText(QStringLiteral("NAME")));
    QTest::mouseClick(dlg.RunBtn, Qt::LeftButton);
    ASSERT_EQ(logged().count(QStringLiteral("ACV")), 1);
    // Only Fear now: the table still shows Joy until a run.
    dlg.CodesList->findItems(QStringLiteral("Fear"), Qt::MatchExactly).value(0)->setCheckState(Qt::Checked);
    // Ticking one code is enough to switch the choice of codes to the selected ones.
    ASSERT_TRUE(dlg.CodeSelected->isChecked());
    ASSERT_TRUE(dlg.RunBtn->isEnabled());
    // The tick alone leaves both rows standing; the enabled run button is what marks them as out
    // of date.
    ASSERT_EQ(dlg.CrossGrid->rowCount(), 2);
    dlg.StatList->setCurrentIndex(dlg.StatList->findText(QStringLiteral("Pearson's R")));
    EXPECT_EQ(logged().count(QStringLiteral("ACV")), 2) << "the run came first";
    EXPECT_FALSE(dlg.RunBtn->isEnabled());
    // Joy is gone, which proves that the run took in the new selection before the statistic was
    // added.
    ASSERT_EQ(dlg.CrossGrid->rowCount(), 1);
    EXPECT_EQ(cell(dlg, 0, 0), QStringLiteral("Fear"));
    // Dropping a code removes a row and no column, so the statistic still follows Bruno and Alice
    // at index 3.
    EXPECT_EQ(dlg.CrossGrid->horizontalHeaderItem(3)->text(), QStringLiteral("Pearson's R"));
    // Without a change the statistic is computed on the table as it is.
    dlg.StatList->setCurrentIndex(dlg.StatList->findText(QStringLiteral("Spearman's Rho")));
    // The count stays at 2 because the run button was off, meaning that the table was up to date.
    EXPECT_EQ(logged().count(QStringLiteral("ACV")), 2);
    EXPECT_EQ(dlg.CrossGrid->horizontalHeaderItem(3)->text(), QStringLiteral("Spearman's Rho"));
}

TEST_F(CodeFreqWindow, DeviationTableCopiesSavesPrintsAndForgetsItsHighlight) {
    codeTwoCases();
    TCodeFreqDlg dlg(*main);
    dlg.FillLists();
    dlg.VarList->setCurrentIndex(dlg.VarList->findText(QStringLiteral("NAME")));
    QTest::mouseClick(dlg.RunBtn, Qt::LeftButton);
    TTopWordsDlg top(dlg);
    top.Load(dlg.ResidualGrid(), 2);
    top.CriteriaLevel->setValue(200);
    // Both kinds side by side give each group two columns, which the header rows and the merged
    // labels below depend on.
    top.SetDisplayKind(TopWords::dkBoth);
    top.resize(700, 500);
    top.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&top));
    const TopWords::Layout& layout = top.layout();
    // One header row for the group names and one beneath it for the two columns of each group.
    ASSERT_EQ(layout.fixedRows, 2);
    // Grey rules on the sides of the groups' cells, none between the header cells.
    EXPECT_FALSE(top.WGrid->showGrid());
    {
        const QImage shot = top.WGrid->viewport()->grab().toImage();
        // The first cell below the headers: its left edge must carry the grey rule, halfway down,
        // where no corner can interfere.
        const QRect data = top.WGrid->visualItemRect(top.WGrid->item(layout.fixedRows, 0));
        EXPECT_EQ(QColor(shot.pixel(data.left(), data.center().y())), QColor(128, 128, 128));
        // A cell of the second header row, whose right edge must not show that grey.
        const QRect head = top.WGrid->visualItemRect(top.WGrid->item(1, 1));
        EXPECT_NE(QColor(shot.pixel(head.right(), head.center().y())), QColor(128, 128, 128));
    }

    // Joy, most characteristic of Alice, highlighted; the menu offers to remove it.
    int joyRow = -1, joyCol = -1;
    // Finds the first Joy in reading order; once joyRow is set, later matches do not replace it.
    for (int r = layout.fixedRows; r < layout.rows; ++r)
        for (int c = 0; c < layout.cols; ++c)
            if (layout.cells[r][c] == QStringLiteral("Joy") && joyRow < 0) joyRow = r, joyCol = c;
    // Without a match the indices stay at -1 and item() below would return null.
    ASSERT_GE(joyRow, 0);
    QTest::mouseClick(top.WGrid->viewport(), Qt::LeftButton, {},
                      top.WGrid->visualItemRect(top.WGrid->item(joyRow, joyCol)).center());
    EXPECT_EQ(top.selectedText(), QStringLiteral("Joy"));
    // The menu entry takes its caption and state from the highlight at this moment, so the call is
    // repeated after each change of highlight.
    top.PopupMenuPopup();
    EXPECT_TRUE(top.Remove1->isEnabled());
    EXPECT_EQ(top.Remove1->text(), QStringLiteral("Remove Joy"));
    // A click beside every cell forgets it.
    QTest::mouseClick(top.WGrid->viewport(), Qt::LeftButton, {},
                      QPoint(top.WGrid->viewport()->width() - 2, top.WGrid->viewport()->height() - 2));
    // The value that selectedText gives when nothing is highlighted; the menu then has nothing to
    // remove.
    EXPECT_EQ(top.selectedText(), QStringLiteral("ABCXYZ"));
    top.PopupMenuPopup();
    EXPECT_FALSE(top.Remove1->isEnabled());

    // Tab-delimited: every cell of the shown grid; HTML keeps the merged group labels.
    QString expected;
    for (const QStringList& row : layout.cells) expected += row.join(u'\t') + QStringLiteral("\r\n");
    top.CopyAsText();
    EXPECT_EQ(QApplication::clipboard()->text(), expected);
    top.CopyAsHtml();
    const QString html = QApplication::clipboard()->mimeData()->html();
    // Two groups of two columns each make two merged labels, one for Alice and one for Bruno.
    EXPECT_EQ(html.count(QStringLiteral("colspan=\"2\"")), 2) << html.toStdString();
    EXPECT_TRUE(html.contains(QStringLiteral("Alice")));

    // Saved and printed under the variable's name.
    QString savedTitle, printedTitle;
    QStringList printed;
    // Takes the place of the file dialog: it notes the proposed title and returns a path with the
    // CSV format.
    main->chooseTableFile = [&](const QString& title) {
        savedTitle = title;
        return std::pair{path("deviation.csv"), int(GridIOUnit::teCsv)};
    };
    ui.answers = {UiServices::mrNo};
    // Accepts without touching the title, so the printed title is the one that the window
    // proposed.
    main->askPrintTitle = [](QString&) { return true; };
    // Catches the grid on its way to the printer, with the cells of a row joined by a bar.
    main->printGrid = [&](const GridIOUnit::TExportGrid& g, const QString& title) {
        printedTitle = title;
        for (const QStringList& row : g.cells) printed << row.join(u'|');
    };
    QTest::mouseClick(top.SaveBtn, Qt::LeftButton);
    QTest::mouseClick(top.PrintBtn, Qt::LeftButton);
    // The two titles differ in the capital of Table, so they are checked separately.
    EXPECT_EQ(savedTitle, QStringLiteral("Deviation table for NAME"));
    EXPECT_EQ(printedTitle, QStringLiteral("Deviation Table for NAME"));
    ASSERT_FALSE(printed.isEmpty());
    EXPECT_TRUE(printed.join(u'/').contains(QStringLiteral("Joy")));
    QFile csv(path("deviation.csv"));
    ASSERT_TRUE(csv.open(QIODevice::ReadOnly));
    EXPECT_TRUE(csv.readAll().contains("Joy"));

    // A new font: the grid's and, in bold, its headers'.
    top.chooseFont = [](QFont& f) {
        f.setPointSize(14);
        return true;
    };
    QTest::mouseClick(top.FontBtn, Qt::LeftButton);
    EXPECT_EQ(top.WGrid->font().pointSize(), 14);
    EXPECT_TRUE(top.WGrid->item(0, 0)->font().bold());
    EXPECT_EQ(top.WGrid->item(0, 0)->font().pointSize(), 14);
}

// The options go from one dialog through the text of the log into a fresh dialog, once for each
// menu mode.
TEST_F(CodeFreqWindow, ALoggedRunRestoresItsOptionsAndFollowsTheMenuMode) {
    codeTwoCases();
    {
        // The inner scope destroys the first dialog before any other is built.
        TCodeFreqDlg first(*main);
        first.FillLists();
        first.VarList->setCurrentIndex(first.VarList->findText(QStringLiteral("NAME")));
        first.StatList->setCurrentIndex(first.StatList->findText(QStringLiteral("Pearson's R")));
        first.TwoTails->setChecked(true);
        // The option text carries highlighting that has to come off first; after that each CR LF
        // separated line is one entry of the list.
        LogFrm::LogOptionList = KMisc::NoHighlight(first.CVInfo()).split(QStringLiteral("\r\n"));
    }
    struct Case {
        int level;
        bool hideQueries;
        bool queriesShown;
    };
    // The full menu shows the query buttons even with hideQueries set, the simple one hides them
    // even without it, and only the custom one follows the flag, so it is tried both ways.
    for (const Case& c : {Case{MainUnit::mmFull, true, true}, Case{MainUnit::mmSimple, false, false},
                          Case{MainUnit::mmCustom, true, false}, Case{MainUnit::mmCustom, false, true}}) {
        MenuEditFrm::MenuLevel = c.level;
        MenuEditFrm::HideQueries = c.hideQueries;
        // Built after the menu mode is set, and anew for each case, so no state of an earlier
        // window can help it.
        TCodeFreqDlg dlg(*main);
        dlg.LoadLogOptions();
        // The dialog is not shown here, so isVisible would be false in any case; isVisibleTo tells
        // whether the button would appear with its dialog.
        EXPECT_EQ(dlg.SaveQueryBtn->isVisibleTo(&dlg), c.queriesShown) << c.level << c.hideQueries;
        EXPECT_EQ(dlg.LoadQueryBtn->isVisibleTo(&dlg), c.queriesShown) << c.level << c.hideQueries;
        EXPECT_EQ(dlg.VarList->currentText(), QStringLiteral("NAME"));
        EXPECT_EQ(dlg.StatList->currentText(), QStringLiteral("Pearson's R"));
        EXPECT_TRUE(dlg.TwoTails->isChecked()) << "the logged tails come back";
    }
    // The menu mode and the logged options are shared by all windows and would otherwise reach the
    // tests that follow.
    MenuEditFrm::ResetMenuModes();
    LogFrm::LogOptionList.clear();
}

TEST(CombineVarDialog, RefusesTheSameVariableTwice) {
    CodeFreqFrm::ResetCodeFreqFrm();
    TCombineVarDlg dlg({"AGE", "CITY", "NAME"});
    QStringList messages;
    // Collects the message in place of a box that would wait for a click.
    dlg.showMessage = [&](const QString& m) { messages << m; };
    dlg.Var1->setCurrentIndex(0);
    // Index 0 is AGE in both lists, which is the refused choice.
    dlg.Var2->setCurrentIndex(0);
    // Exactly one message: setting the second list back to no choice must not raise another.
    EXPECT_EQ(messages, QStringList{"The two variables should be different!"});
    EXPECT_EQ(dlg.Var2->currentIndex(), -1);
    EXPECT_FALSE(dlg.OkBtn->isEnabled());
    dlg.Var2->setCurrentIndex(2);
    ASSERT_TRUE(dlg.OkBtn->isEnabled());
    QTest::mouseClick(dlg.OkBtn, Qt::LeftButton);
    // OK hands the pair over through CodeFreqFrm, where it can still be read after the dialog has
    // gone.
    EXPECT_EQ(CodeFreqFrm::CombineVar1, QStringLiteral("AGE"));
    EXPECT_EQ(CodeFreqFrm::CombineVar2, QStringLiteral("NAME"));
}

TEST(TreeGridView, RefusesWideTablesAndSelectsNothingWithoutACurrentItem) {
    codebook::CodeTreeModel model;
    codebook::CodeItem* cat = model.AddItem(model.Root(), {QStringLiteral("Cat"), true, 0, 0, false, {}});
    model.AddItem(cat, {QStringLiteral("A"), false, 0, 2, false, {}});
    TTreeGridDlg tree;
    // Row 0 holds the headers and column 0 the code names. Values reach the tree by name, so A's 1
    // lands in tree column 1.
    QVector<QStringList> grid{{"", "x"}, {"A", "1"}};
    ASSERT_TRUE(tree.CreateTreeGrid(model.Root(), grid, 1, 0));
    EXPECT_EQ(tree.ElTree->topLevelItem(0)->child(0)->text(1), QStringLiteral("1"));
    // A header row of 1001 empty strings, far wider than the two columns shown so far.
    QVector<QStringList> wide{QStringList(1001), {"A"}};
    EXPECT_FALSE(tree.CreateTreeGrid(model.Root(), wide, 1, 0));
    EXPECT_EQ(tree.ElTree->columnCount(), 2) << "the tree keeps its previous state";
    // One flag for each grid row, header included; without a current item none is set.
    EXPECT_EQ(tree.SelectLines(grid, 0), (QVector<bool>{false, false}));
}

TEST(TreeGridView, StopInTheProgressWindowLeavesTheTreeEmpty) {
    ScriptedUi ui;
    codebook::CodeTreeModel model;
    codebook::CodeItem* cat = model.AddItem(model.Root(), {QStringLiteral("Cat"), true, 0, 0, false, {}});
    model.AddItem(cat, {QStringLiteral("A"), false, 0, 2, false, {}});
    TTreeGridDlg tree;
    QVector<QStringList> grid{{"", "x", "y"}, {"A", "1", "2"}};
    // A complete run first, so that the stopped one has a filled tree to clear.
    ASSERT_TRUE(tree.CreateTreeGrid(model.Root(), grid, 1, 0));
    // front() and back() below need at least one recorded progress window.
    ASSERT_FALSE(ui.gauges.empty());
    EXPECT_EQ(ui.gauges.front().message, QStringLiteral("Displaying tree view 1"));
    EXPECT_FALSE(ui.gauges.back().visible) << "the progress window closes";
    EXPECT_EQ(tree.ElTree->topLevelItem(0)->child(0)->text(2), QStringLiteral("2"));

    // Sets the stop flag while events are processed, which is when a click on Stop would arrive.
    ui.onProcessEvents = [] { KMisc::StopRequested = true; };
    EXPECT_FALSE(tree.CreateTreeGrid(model.Root(), grid, 1, 0));
    // A stop differs from the refusal of a wide table: the earlier content is gone and one bare
    // column is left.
    EXPECT_EQ(tree.ElTree->topLevelItemCount(), 0);
    EXPECT_EQ(tree.ElTree->columnCount(), 1);
    EXPECT_FALSE(ui.gauges.back().visible);
    // The flag is global and would stop the work of later tests.
    KMisc::StopRequested = false;
}

TEST(TreeGridView, PictureHoldsCollapsedCategoriesAndGoesToTheClipboard) {
    codebook::CodeTreeModel model;
    codebook::CodeItem* cat = model.AddItem(model.Root(), {QStringLiteral("Cat"), true, 0, 0, false, {}});
    model.AddItem(cat, {QStringLiteral("A"), false, 0, 2, false, {}});
    model.AddItem(cat, {QStringLiteral("B"), false, 0, 2, false, {}});
    codebook::CodeItem* other = model.AddItem(model.Root(), {QStringLiteral("Other"), true, 0, 0, false, {}});
    model.AddItem(other, {QStringLiteral("C"), false, 0, 2, false, {}});
    TTreeGridDlg tree;
    tree.resize(300, 40);  // far too low for the five rows
    QVector<QStringList> grid{{"", "x", "y"}, {"A", "1", "2"}, {"B", "3", "4"}, {"C", "5", "6"}};
    ASSERT_TRUE(tree.CreateTreeGrid(model.Root(), grid, 1, 0));
    // The picture must not depend on what is expanded or scrolled into view on the screen.
    tree.ElTree->collapseAll();
    const QImage image = tree.CreateImage();
    // Five rows: Cat, A, B, Other and C, with the header above them.
    EXPECT_EQ(image.height(), 5 * TTreeGridDlg::kRowHeight + TTreeGridDlg::kHeaderHeight);
    // The picture is as wide as all columns together plus 10 pixels.
    int width = 10;
    for (int c = 0; c < tree.ElTree->columnCount(); ++c) width += tree.ElTree->header()->sectionSize(c);
    EXPECT_EQ(image.width(), width);
    // B's row, inside the collapsed category, is drawn: its value column holds ink.
    auto inked = [&](int row, int column) {
        int x = 0;
        for (int c = 0; c < column; ++c) x += tree.ElTree->header()->sectionSize(c);
        const int y = TTreeGridDlg::kHeaderHeight + row * TTreeGridDlg::kRowHeight;
        for (int yy = y; yy < y + TTreeGridDlg::kRowHeight && yy < image.height(); ++yy)
            for (int xx = x; xx < x + tree.ElTree->header()->sectionSize(column); ++xx)
                if (qGray(image.pixel(xx, yy)) < 128) return true;
        return false;
    };
    // Cell (2, 1) holds B's 3 and cell (4, 2) holds C's 6.
    EXPECT_TRUE(inked(2, 1)) << "B's value";
    EXPECT_TRUE(inked(4, 2)) << "C's second value";
    // The empty cells matter as much: they show that the lines and background stay lighter than
    // the threshold and do not count as ink.
    EXPECT_FALSE(inked(0, 1)) << "the category has no values";
    EXPECT_FALSE(inked(3, 2));

    tree.SaveToBitmap();
    EXPECT_EQ(QApplication::clipboard()->image().size(), image.size());
    tree.SaveToMetafile();
    // The object belongs to the clipboard and must not be deleted here.
    const QMimeData* data = QApplication::clipboard()->mimeData();
    ASSERT_NE(data, nullptr);
    const QByteArray svg = data->data(QStringLiteral("image/svg+xml"));
    EXPECT_TRUE(svg.contains("<svg")) << svg.left(200).toStdString();
    // Two spellings are accepted because the drawing may put a space before the closing tag.
    EXPECT_TRUE(svg.contains(">B<") || svg.contains(">B </")) << "the names are text in the drawing";
}

}  // namespace

}  // namespace code_freq_dlg_test
