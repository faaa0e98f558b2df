// A researcher asks which codes go together: codes passages in two cases, opens Analyze >
// Coding Co-occurrences..., chooses to count within documents, reads the co-occurrence,
// similarity and agglomeration tables, saves the options as a query, saves and reopens the
// project, opens Case Similarity..., loads the query back and re-runs the logged analysis.

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QClipboard>
#include <QGuiApplication>
#include <QHeaderView>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QSpinBox>
#include <QSlider>
#include <QTabWidget>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QMenu>
#include <QAction>
#include <QApplication>
#include <QToolButton>

#include "platform/dbf/DbfTestUtil.h"
#include "codebook/Codebook.h"
#include "codebook/CodeTreeModel.h"
#include "core/DataM.h"
#include "core/KMiscFolders.h"
#include "core/KMiscText.h"
#include "forms/codebook/CodeSelectionFrm.h"
#include "forms/codebook/CodebookDialogs.h"
#include "forms/core/CheckLists.h"
#include "forms/charts/BubblePlotDFM.h"
#include "forms/document/CodingWindowFixture.h"
#include "forms/multivariate/CoocHitFrm.h"
#include "forms/multivariate/Dendrodfm.h"
#include "forms/multivariate/SelectMatrixFrm.h"
#include "forms/retrieval/QueryFrm.h"
#include "support/ModalSteps.h"

namespace cooccurrence_journey_test {

namespace {

// Drives the co-occurrence and case similarity windows through the application's main window and
// checks numbers that can be worked out by hand from a few coded passages. The tests code text
// through the base fixture, queue one step per expected modal window, then trigger a menu item.
// Each step runs while its window is open, so a click inside one step may open the window that the
// next step handles. Steps must therefore be queued in the order the windows appear, and before
// the trigger. The helpers read back the log table, the report table, grid cells and collected
// messages, so results can still be checked after the windows have closed.
class CooccurrenceJourney : public codingtest::CodingWindow {
protected:
    // Most expected figures rest on this coding: Fear occurs in two documents, Joy in one, and the
    // two meet only in the first case. The last step goes back to the first case, so every caller
    // starts from there. Changing a passage or a code here shifts the counts, the similarity and
    // the list of hits.
    void codeBothCases() {
        openWithCodes();
        codeText(QStringLiteral("the harbour"), QStringLiteral("Joy"));
        codeText(QStringLiteral("the storm"), QStringLiteral("Fear"));
        main->casesPane().NextCaseBtnClick();
        codeText(QStringLiteral("the storm"), QStringLiteral("Fear"));
        main->casesPane().FirstCaseBtnClick();
    }
    // Walks the whole log without stopping at a match, so the latest entry for the command wins.
    // The logged text is split on tabs and its third field returned; the result is empty if the
    // command was not logged or has fewer fields. The table's cursor is left at the end.
    QString lastLogged(const QString& command) {
        TDataSet* log = parts->dataModule().LogTable;
        QString options;
        for (log->First(); !log->Eof(); log->Next())
            if (log->FieldByName(QStringLiteral("Command"))->AsString().trimmed() == command)
                options = log->FieldByName(QStringLiteral("Options"))->AsString();
        return options.section(u'\t', 2, 2);
    }
    // A table widget returns null for a cell that was never filled, so such a cell reads as an
    // empty string instead of crashing the test.
    static QString cell(QTableWidget* g, int row, int column) {
        return g->item(row, column) ? g->item(row, column)->text() : QString();
    }
    // Lists the report pages in table order. Callers take the page count first and later use mid()
    // from that count, which leaves just the pages added since.
    QStringList pageInfos() {
        QStringList infos;
        TDataSet* out = parts->dataModule().OutTable;
        for (out->First(); !out->Eof(); out->Next()) infos << out->FieldByName(QStringLiteral("PageInfo"))->AsString();
        return infos;
    }
    // Copies the text of the messages collected so far, oldest first, so back() is the latest. A
    // test that expects the same text twice has to clear ui.messages in between, or the old
    // message would satisfy the second check.
    std::vector<QString> shown() {
        std::vector<QString> out;
        for (const auto& m : ui.messages) out.push_back(m.message);
        return out;
    }
};

TEST_F(CooccurrenceJourney, CountTablesSaveTheQueryAndRerunTheLoggedAnalysis) {
    QueryFrm::ResetQueryFrm();
    codeBothCases();
    ASSERT_TRUE(item("Bycode1")->isEnabled());
    {
        kvtest::ModalSteps steps;
        // This step is still running when its click on SaveQueryBtn opens the query dialog. The
        // TQueryDlg step below therefore runs nested inside it, and reject() follows once the
        // query is saved.
        steps.then<TDendrogram>([&](TDendrogram* w) {
            EXPECT_EQ(w->windowTitle(), QStringLiteral("Coding Co-occurrences"));
            // The "&" of the tab's caption is shown, not taken as an access key.
            EXPECT_EQ(w->OvcNotebook1->tabText(TDendrogram::TablePage), QStringLiteral("Tables && Statistics"));
            EXPECT_TRUE(w->ClusterWord->isChecked());
            EXPECT_EQ(w->OvcNotebook1->currentIndex(), int(TDendrogram::OptionsPage));
            // The check list gives Joy before Fear, while the grids below put Fear in row 0. Row
            // numbers in the grids must not be taken from positions in this list.
            EXPECT_EQ(CheckLists::checkedItems(w->CodeList1), QStringList({"Joy", "Fear"}));
            w->OccIndicator->setCurrentIndex(Cooccurrence::WithinDocument);
            w->Coefficient->setCurrentIndex(0);
            // Switching to the table page is what starts the computation, so the options have to
            // be set before this line.
            w->OvcNotebook1->setCurrentIndex(TDendrogram::TablePage);
            ASSERT_TRUE(w->similarityReady());
            // Alice's document holds Joy and Fear, Bruno's Fear alone.
            EXPECT_EQ(w->CoGrid->verticalHeaderItem(0)->text(), QStringLiteral("Fear"));
            // The diagonal holds a code's own count: Fear is in both documents, hence 2. Row 1,
            // column 0 is the pair Joy and Fear, which share Alice's document only, hence 1.
            EXPECT_EQ(cell(w->CoGrid, 0, 0), QStringLiteral("2"));
            EXPECT_EQ(cell(w->CoGrid, 1, 0), QStringLiteral("1"));
            // One shared document out of the two that hold either code: 1 / (2 + 1 - 1) = 0.5. The
            // decimal sign follows the locale, so a comma is turned into a point before comparing.
            EXPECT_EQ(cell(w->SGrid, 1, 0).replace(u',', u'.'), QStringLiteral("0.500"));
            // Two codes can be merged only once, so the agglomeration table has a single row. The
            // names in it carry a leading space, which the comparisons below include.
            ASSERT_EQ(w->NCGrid->rowCount(), 1);
            EXPECT_EQ(cell(w->NCGrid, 0, 1), QStringLiteral(" Fear"));
            EXPECT_EQ(cell(w->NCGrid, 0, 2), QStringLiteral(" Joy"));
            QTest::mouseClick(w->SaveQueryBtn, Qt::LeftButton);
            w->reject();
        });
        steps.then<TQueryDlg>([](TQueryDlg* q) {
            q->NameEdit->setText(QStringLiteral("Together in documents"));
            QTest::mouseClick(q->SaveBtn, Qt::LeftButton);
        });
        // The call returns only after the window has been closed by its step, so the checks inside
        // the steps have already run when the next line is reached.
        item("Bycode1")->trigger();
        ASSERT_TRUE(steps.done());
    }
    // Copied into a string before the project is saved and reopened, because the last part of the
    // test feeds this text back to the window.
    const QString loggedRun = lastLogged(QStringLiteral("ACC"));
    EXPECT_TRUE(loggedRun.contains(QStringLiteral("within document"))) << loggedRun.toStdString();

    // Reopening between saving and loading the query shows that the query is stored with the
    // project and not just held in memory.
    save();
    reopen();

    // Case Similarity... opens the same window for cases; the saved query turns it back.
    {
        kvtest::ModalSteps steps;
        steps.then<TDendrogram>([&](TDendrogram* w) {
            EXPECT_EQ(w->windowTitle(), QStringLiteral("Case Similarity"));
            EXPECT_TRUE(w->ClusterRecords->isChecked());
            // The rule for counting co-occurrences has no place when cases are compared, so its
            // box is hidden here. Loading the query must switch the window back to codes as well
            // as set the box.
            EXPECT_FALSE(w->OccIndicator->isVisibleTo(w));
            ASSERT_TRUE(w->LoadQueryBtn->isEnabled());
            QTest::mouseClick(w->LoadQueryBtn, Qt::LeftButton);
            EXPECT_TRUE(w->ClusterWord->isChecked());
            EXPECT_EQ(w->OccIndicator->currentIndex(), int(Cooccurrence::WithinDocument));
            w->reject();
        });
        steps.then<TQueryDlg>([](TQueryDlg* q) {
            // The query was saved as "Together in documents". Typing it with a small "t" checks
            // that the lookup ignores case.
            q->NameCombo->setEditText(QStringLiteral("together in documents"));
            QTest::mouseClick(q->OpenBtn, Qt::LeftButton);
        });
        item("CaseSimilarity1")->trigger();
        ASSERT_TRUE(steps.done());
    }

    // The logged analysis runs again with its options.
    {
        kvtest::ModalSteps steps;
        steps.then<TDendrogram>([&](TDendrogram* w) {
            EXPECT_TRUE(w->ClusterWord->isChecked());
            EXPECT_EQ(w->OccIndicator->currentIndex(), int(Cooccurrence::WithinDocument));
            w->OvcNotebook1->setCurrentIndex(TDendrogram::TablePage);
            EXPECT_TRUE(w->similarityReady());
            EXPECT_EQ(cell(w->CoGrid, 0, 0), QStringLiteral("2"));
            w->reject();
        });
        // The options are handed over through a static list, one option per line, so it must be
        // filled before LoadLogOptions() and is emptied afterwards to keep it from reaching a
        // later window.
        LogFrm::LogOptionList = KMisc::NoHighlight(loggedRun).split(QStringLiteral("\r\n"));
        TDendrogram again(*main);
        // No menu item is triggered here: this call opens the window itself, and the step queued
        // above answers it before the call returns.
        again.LoadLogOptions();
        LogFrm::LogOptionList.clear();
        ASSERT_TRUE(steps.done());
    }
}

TEST_F(CooccurrenceJourney, OptionRulesAndSettingsOfTheWindow) {
    codeBothCases();
    QTemporaryDir settings;
    const QString savedIni = KMisc::Inifilename;
    // Points the settings at a file in an empty temporary folder, so the window starts from its
    // defaults whatever earlier runs have stored. The old name is put back at the end of the test,
    // as it is shared by the whole program.
    KMisc::Inifilename = settings.filePath(QStringLiteral("korvadel.ini"));
    {
        kvtest::ModalSteps steps;
        steps.then<TDendrogram>([&](TDendrogram* w) {
            // Defaults of a first opening.
            EXPECT_EQ(w->WindowWord->value(), 5);
            EXPECT_EQ(w->ToleranceValue->value(), 6);
            EXPECT_EQ(w->MaxIterations->value(), 500);
            EXPECT_FALSE(w->WindowWord->isVisibleTo(w));
            w->OccIndicator->setCurrentIndex(Cooccurrence::InWindow);
            EXPECT_TRUE(w->WindowWord->isVisibleTo(w)) << "the window size shows for the window rule only";

            // One code checked: no computation.
            w->CodeList1->item(1)->setCheckState(Qt::Unchecked);
            w->OvcNotebook1->setCurrentIndex(TDendrogram::TablePage);
            EXPECT_EQ(w->OvcNotebook1->currentIndex(), int(TDendrogram::OptionsPage));
            ASSERT_FALSE(shown().empty());
            EXPECT_EQ(shown().back(), QStringLiteral("Cannot compute similarity on less than two codes!"));
            EXPECT_EQ(w->computations(), 0);
            w->CodeList1->item(1)->setCheckState(Qt::Checked);

            // Pages switched back and forth compute once; an option change computes again.
            w->Coefficient->setCurrentIndex(1);
            EXPECT_EQ(w->similarityKind(), 2);
            w->OvcNotebook1->setCurrentIndex(TDendrogram::TablePage);
            w->OvcNotebook1->setCurrentIndex(TDendrogram::OptionsPage);
            w->OvcNotebook1->setCurrentIndex(TDendrogram::TablePage);
            // The first switch to the table computes, the way back and the second switch do not,
            // so the counter stands at 1. This guards against recomputing an unchanged analysis,
            // which would be slow on a large project.
            EXPECT_EQ(w->computations(), 1);
            w->OvcNotebook1->setCurrentIndex(TDendrogram::OptionsPage);
            w->Coefficient->setCurrentIndex(3);
            EXPECT_EQ(w->similarityKind(), 1) << "cosine computes Jaccard";
            // Changing the coefficient marks the result as out of date at once, but the new
            // computation waits for the table page to be opened, which brings the counter to 2.
            EXPECT_FALSE(w->similarityReady());
            w->OvcNotebook1->setCurrentIndex(TDendrogram::TablePage);
            EXPECT_EQ(w->computations(), 2);
            w->FullMatrix->setChecked(true);
            // Row 0, column 1 lies above the diagonal, where the value only mirrors the one in row
            // 1, column 0.
            EXPECT_FALSE(cell(w->SGrid, 0, 1).isEmpty()) << "full matrices fill the upper triangle";
            w->reject();
        });
        item("Bycode1")->trigger();
        ASSERT_TRUE(steps.done());
    }
    // A new window shows what the last one chose.
    {
        // The previous window was closed with reject(), yet its choices are kept: cancelling does
        // not undo the options. This window has to be built before the settings file name is
        // restored below.
        TDendrogram w(*main);
        EXPECT_EQ(w.Coefficient->currentIndex(), 3);
        EXPECT_EQ(w.OccIndicator->currentIndex(), int(Cooccurrence::InWindow));
        EXPECT_TRUE(w.FullMatrix->isChecked());
        EXPECT_EQ(w.similarityKind(), 1);
    }
    KMisc::Inifilename = savedIni;
}

// The codes of the analysis picked in the code-selection tree, with the frequency selection over
// the ticked documents: Fear is coded twice, Joy once.
TEST_F(CooccurrenceJourney, CodesPickedInTheTreeByTheirFrequency) {
    codeBothCases();
    kvtest::ModalSteps steps;
    // The two clicks on SpeedButton4 each open the tree, so two TSelectTreeForm steps are queued,
    // with the frequency picker's step between them because it opens from within the first tree.
    steps.then<TDendrogram>([&](TDendrogram* w) {
        ASSERT_EQ(CheckLists::checkedItems(w->CodeList1), QStringList({"Joy", "Fear"}));
        QTest::mouseClick(w->SpeedButton4, Qt::LeftButton);
        EXPECT_EQ(CheckLists::checkedItems(w->CodeList1), QStringList({"Fear"}));
        // The code-selection tree without documents ticked offers no frequency selection.
        CheckLists::checkItems(w->MemoList, {});
        QTest::mouseClick(w->SpeedButton4, Qt::LeftButton);
        w->reject();
    });
    steps.then<TSelectTreeForm>([](TSelectTreeForm* form) {
        EXPECT_EQ(form->windowTitle(), QStringLiteral("Code selection"));
        ASSERT_TRUE(form->FreqBtn()->isVisibleTo(form));
        QTest::mouseClick(form->FreqBtn(), Qt::LeftButton);
        EXPECT_EQ(form->CheckedCodes(), QStringList({"Fear"}));
        QTest::mouseClick(form->OkBtn(), Qt::LeftButton);
    });
    steps.then<TCodeSelectionDlg>([](TCodeSelectionDlg* picker) {
        picker->FreqType->setCurrentIndex(1);
        // With a minimum of 2, Fear passes with one coding in each of the two cases, and Joy,
        // coded once, drops out.
        picker->MinFreq->setValue(2);
        picker->accept();
    });
    steps.then<TSelectTreeForm>([](TSelectTreeForm* form) {
        EXPECT_FALSE(form->FreqBtn()->isVisibleTo(form));
        form->reject();
    });
    item("Bycode1")->trigger();
    ASSERT_TRUE(steps.done());
}

// The researcher looks at the tree, highlights a cluster, reads the pairs of codings behind a
// count, sees the heat map and appends the table and the tree to the report.
TEST_F(CooccurrenceJourney, DendrogramHitsBehindACountHeatMapAndReport) {
    codeBothCases();
    const int pagesBefore = int(pageInfos().size());
    // A text-mining companion that keeps a copy of the table it is given.
    const QString savedIni = KMisc::Inifilename;
    KMisc::Inifilename = path(QStringLiteral("companion-settings/korvadel.ini"));
    QDir().mkpath(path(QStringLiteral("companion-settings")));
    const QString program = path(QStringLiteral("companions/Lexmetra.sh"));
    // The script copies the table it receives and also looks for the memo file next to it.
    // "${1%.*}" strips the extension, so hits.dbf leads to hits.fpt or hits.FPT; both spellings
    // are tried because file names may be case-sensitive. Long texts are kept in the memo file, so
    // the table could not be read in full without it.
    writeFile(QStringLiteral("companions/Lexmetra.sh"),
              "#!/bin/sh\ncp \"$1\" \"" + path(QStringLiteral("seen.dbf")).toUtf8() + "\"\nb=\"${1%.*}\"\n" +
                  "for m in \"$b.fpt\" \"$b.FPT\"; do [ -f \"$m\" ] && cp \"$m\" \"" +
                  path(QStringLiteral("seen.fpt")).toUtf8() + "\"; done\n");
    // Adds the right to execute to the permissions the file already has; a Unix system would
    // otherwise refuse to start the script.
    QFile::setPermissions(program, QFile::permissions(program) | QFileDevice::ExeOwner);
    KMisc::SetProgramOption(QStringLiteral("COMPANIONS"), QStringLiteral("Lexmetra"), program);
    // Filled inside the hit list's step and compared after the windows have closed, so they are
    // declared outside the block.
    QStringList handedFirst, handedSecond;
    {
        kvtest::ModalSteps steps;
        steps.then<TDendrogram>([&](TDendrogram* w) {
            w->OccIndicator->setCurrentIndex(Cooccurrence::WithinDocument);
            ASSERT_TRUE(w->OvcNotebook1->isTabEnabled(TDendrogram::DendrogramPage));
            w->OvcNotebook1->setCurrentIndex(TDendrogram::DendrogramPage);
            ASSERT_TRUE(w->similarityReady());
            ASSERT_FALSE(w->dendrogramPicture().isNull());
            EXPECT_EQ(w->dendrogramPicture().height(), 6 * w->dendrogramLineHeight()) << "two items and four lines";
            EXPECT_TRUE(w->DendroBar->isChecked()) << "code co-occurrence shows the bars";
            const int before = w->dendrogramPicture().width();
            w->resize(w->width() + 120, w->height());
            // Lets the resize and the new layout be delivered first; otherwise the width read next
            // could still be that of the old picture.
            QApplication::processEvents();
            EXPECT_EQ(w->dendrogramPicture().width(), w->TreeScroll->viewport()->width());
            EXPECT_GT(w->dendrogramPicture().width(), before) << "the tree is redrawn to the new width";
            EXPECT_FALSE(w->SearchBtn2->isEnabled()) << "nothing highlighted yet";

            // One cluster: a click highlights nothing.
            w->NbCluster3->setValue(1);
            const int h = w->dendrogramLineHeight();
            QTest::mouseClick(w->Wtree, Qt::LeftButton, {}, QPoint(20, h));
            EXPECT_TRUE(w->HighLightedCluster().isEmpty());
            // Two clusters: the first leaf, Fear, is a cluster of its own.
            w->NbCluster3->setValue(2);
            QTest::mouseClick(w->Wtree, Qt::LeftButton, {}, QPoint(20, h));
            // The names in a cluster are wrapped in semicolons at both ends as well as between
            // them, so a name can be searched for as ";Fear;" without matching part of a longer
            // one.
            EXPECT_EQ(w->HighLightedCluster(), QStringLiteral(";Fear;"));
            EXPECT_TRUE(w->SearchBtn2->isEnabled());
            // Clicking below the rows keeps the highlight.
            QTest::mouseClick(w->Wtree, Qt::LeftButton, {}, QPoint(20, 5 * h));
            EXPECT_EQ(w->HighLightedCluster(), QStringLiteral(";Fear;"));
            // Opens the first hit list. The highlighted cluster holds Fear alone, so there is no
            // pair to find and the list must show 0 hits.
            QTest::mouseClick(w->SearchBtn2, Qt::LeftButton);
            EXPECT_EQ(w->OvcNotebook1->currentIndex(), int(TDendrogram::DendrogramPage));
            // The tree goes to the report before the table does, which fixes the order of the two
            // pages checked at the end.
            w->SaveToReport1->click();

            // The table: the count of Fear and Joy leads to the pair of codings behind it.
            w->OvcNotebook1->setCurrentIndex(TDendrogram::TablePage);
            ASSERT_EQ(w->Notebook3->currentIndex(), int(TDendrogram::CoTab));
            EXPECT_TRUE(w->isHeatmap->isChecked());
            EXPECT_TRUE(w->HeatmapLevel->isVisibleTo(w));
            // Row 1, column 0 holds the count of 1 for Joy and Fear. It is the only pair, so it is
            // also the largest and gets the strongest shade: red 208 at contrast 0, rising to 255
            // at 99.
            const QColor shaded = w->CoGrid->item(1, 0)->background().color();
            EXPECT_EQ(shaded.blue(), 0);
            EXPECT_EQ(shaded.red(), 208) << "the largest off-diagonal count at contrast 0";
            EXPECT_EQ(w->CoGrid->item(0, 0)->background().style(), Qt::NoBrush) << "the diagonal is not shaded";
            w->HeatmapLevel->setValue(99);
            EXPECT_EQ(w->CoGrid->item(1, 0)->background().color().red(), 255);
            w->isHeatmap->setChecked(false);
            EXPECT_EQ(w->CoGrid->item(1, 0)->background().style(), Qt::NoBrush);
            EXPECT_FALSE(w->HeatmapLevel->isVisibleTo(w));

            EXPECT_FALSE(w->SearchBtn->isEnabled());
            w->CoGrid->setCurrentCell(0, 0);
            EXPECT_FALSE(w->SearchBtn->isEnabled()) << "the diagonal counts no pair";
            w->CoGrid->setCurrentCell(1, 0);
            ASSERT_TRUE(w->SearchBtn->isEnabled());
            // Opens the second hit list, the one with a single hit. Both lists are the same type,
            // so their steps are told apart only by the order in which they were queued.
            QTest::mouseClick(w->SearchBtn, Qt::LeftButton);
            EXPECT_EQ(w->OvcNotebook1->currentIndex(), int(TDendrogram::TablePage));
            w->SaveToReport4->click();

            // The pairs as a network file; the NetMiner entry writes its text form.
            ASSERT_TRUE(w->SaveNetworkBtn->isVisibleTo(w));
            // Replaces the file dialog with a fixed answer: a path and the number of the chosen
            // file type. The path ends in .snf, but the text form is read from the same name with
            // .ntf.
            w->chooseNetworkFile = [&] { return std::make_pair(path(QStringLiteral("network.snf")), 4); };
            QTest::mouseClick(w->SaveNetworkBtn, Qt::LeftButton);
            const QStringList network = Cooccurrence::ReadWorkFile(path(QStringLiteral("network.ntf")));
            EXPECT_EQ(network.value(1), QStringLiteral("TITLE=Study"));
            EXPECT_EQ(network.value(3), QStringLiteral("NODELIST=Fear,Joy"));
            // The numbers point into the node list, counted from 1: node 1 (Fear) and node 2 (Joy)
            // occur together once.
            EXPECT_EQ(network.value(13), QStringLiteral("1,2,1"));
            w->Notebook3->setCurrentIndex(TDendrogram::AgglomerationTab);
            EXPECT_FALSE(w->SaveNetworkBtn->isVisibleTo(w));

            // The custom matrix: Fear in the rows, Joy in the columns.
            w->Notebook3->setCurrentIndex(TDendrogram::CustomTab);
            EXPECT_FALSE(w->StatList->isEnabled());
            QTest::mouseClick(w->ChooseBtn, Qt::LeftButton);
            ASSERT_EQ(w->CGrid->rowCount(), 1);
            ASSERT_EQ(w->CGrid->columnCount(), 1);
            EXPECT_EQ(w->CGrid->horizontalHeaderItem(0)->text(), QStringLiteral(" Joy"));
            EXPECT_EQ(cell(w->CGrid, 0, 0), QStringLiteral("1"));
            EXPECT_TRUE(w->StatList->isEnabled());
            // The pair count of 1 is divided by the count of the column item, Joy: 1 / 1 = 100%.
            // With StatPctLeft below it is divided by the row item, Fear: 1 / 2 = 50%. That second
            // choice stays in force for the copies and for the bubble chart's title.
            w->StatList->setCurrentIndex(Cooccurrence::StatPctTop);
            EXPECT_EQ(cell(w->CGrid, 0, 0).replace(u',', u'.'), QStringLiteral("100.0%")) << "Joy occurs once";
            w->StatList->setCurrentIndex(Cooccurrence::StatPctLeft);
            EXPECT_EQ(cell(w->CGrid, 0, 0).replace(u',', u'.'), QStringLiteral("50.0%")) << "Fear occurs twice";
            EXPECT_EQ(w->CGrid->item(0, 0)->background().style(), Qt::NoBrush) << "no heat map here";
            ui.messages.clear();
            QTest::mouseClick(w->ChartBtn, Qt::LeftButton);
            ASSERT_FALSE(shown().empty());
            EXPECT_EQ(shown().back(), QStringLiteral("Please select rows to chart")) << "one cell is no chart";
            // The custom matrix's pop-up: the same chart command, and copies of the grid.
            QMenu* popup = w->CustomPopup();
            ASSERT_TRUE(popup);
            // The menu is never really popped up, so the signal is sent by hand to run whatever
            // the window prepares just before showing it.
            emit popup->aboutToShow();
            ui.messages.clear();
            popup->findChild<QAction*>(QStringLiteral("ChartSelected1"))->trigger();
            ASSERT_FALSE(shown().empty());
            EXPECT_EQ(shown().back(), QStringLiteral("Please select rows to chart"));
            popup->findChild<QAction*>(QStringLiteral("CopyKind1"))->trigger();
            // The copy is tab-separated with an empty corner cell, then the column name, then one
            // line with the row name and its value. Lines are parted by CR LF and the last one has
            // no line end.
            EXPECT_EQ(QGuiApplication::clipboard()->text(),
                      QStringLiteral("\t") + w->CGrid->horizontalHeaderItem(0)->text() + QStringLiteral("\r\n") +
                          w->CGrid->verticalHeaderItem(0)->text() + u'\t' + cell(w->CGrid, 0, 0));
            w->CGrid->setCurrentCell(0, 0);
            popup->findChild<QAction*>(QStringLiteral("CopyKind2"))->trigger();
            // The second kind of copy takes the selected cell alone, without headers, which is why
            // a cell is made current first.
            EXPECT_EQ(QGuiApplication::clipboard()->text(), cell(w->CGrid, 0, 0));
            ASSERT_TRUE(w->BubbleBtn->isEnabled());
            // With a single cell selected the chart opens directly. A selection of several cells
            // brings up a menu first, as the last test shows.
            QTest::mouseClick(w->BubbleBtn, Qt::LeftButton);
            w->reject();
        });
        steps.then<TCoocHitDlg>([&](TCoocHitDlg* list) {
            EXPECT_EQ(list->windowTitle(), QStringLiteral("List of Hits - 0 Hits"));
            list->reject();
        });
        steps.then<TCoocHitDlg>([&](TCoocHitDlg* list) {
            EXPECT_EQ(list->windowTitle(), QStringLiteral("List of Hits - 1 Hits"));
            ASSERT_EQ(list->HitGrid->rowCount(), 1);
            // Finds the column by its header, so these checks hold even if columns are moved or
            // added.
            auto at = [&](const char* header) {
                return cell(list->HitGrid, 0, list->GetColPos(QString::fromLatin1(header)));
            };
            EXPECT_TRUE(list->HitGrid->isColumnHidden(list->GetColPos(QStringLiteral("a a a"))));
            EXPECT_EQ(at("Case").trimmed(), QStringLiteral("Case #1"));
            EXPECT_EQ(at("Codes"), QStringLiteral("Fear - Joy"));
            // First and Second follow the order of the codes in the pair, not the order in the
            // text: Fear's passage comes first here although "the harbour" stands before "the
            // storm" in the document.
            EXPECT_EQ(at("First"), QStringLiteral("the storm"));
            EXPECT_EQ(at("Second"), QStringLiteral("the harbour"));
            // Both segments of the hit go to the text-mining companion as its text.
            auto* handOver = list->findChild<QToolButton*>(QStringLiteral("RunLexmetra"));
            ASSERT_NE(handOver, nullptr);
            ASSERT_TRUE(handOver->isEnabled());
            QTest::mouseClick(handOver, Qt::LeftButton);
            ASSERT_TRUE(kvtest::dbf::pythonHasModule(QStringLiteral("dbfread")));
            QString error;
            // Prints the records as JSON, one pair of FIRST and SECOND for each. Fields that
            // arrive as raw bytes are decoded as UTF-8, while ordinary text is read as cp1252. A
            // missing field becomes null and would turn up as an empty string in the comparison.
            const QString out = kvtest::dbf::runPython(
                QStringLiteral("import sys, json, dbfread\n"
                               "t = dbfread.DBF(sys.argv[1], load=True, encoding='cp1252')\n"
                               "d = lambda v: v.decode('utf-8') if isinstance(v, (bytes, bytearray)) else v\n"
                               "print(json.dumps([[d(r.get('FIRST')), d(r.get('SECOND'))] for r in t.records]))\n"),
                {path(QStringLiteral("seen.dbf"))}, &error);
            ASSERT_TRUE(error.isEmpty()) << error.toStdString();
            const QJsonArray handed = QJsonDocument::fromJson(out.toUtf8()).array();
            ASSERT_EQ(handed.size(), 1);
            handedFirst << handed.at(0).toArray().at(0).toString();
            handedSecond << handed.at(0).toArray().at(1).toString();
            // A case variable as a column after "Second", remembered for the next list.
            ASSERT_FALSE(list->VarMenu->actions().isEmpty());
            QAction* variable = list->VarMenu->actions().first();
            variable->setChecked(true);
            // Ticking a variable does not change the grid by itself; the choice is applied when
            // the list closes, so that step is called directly. The six columns become seven, and
            // the new one has index 6.
            list->VarListClose();
            ASSERT_EQ(list->HitGrid->columnCount(), 7);
            EXPECT_EQ(list->HitGrid->horizontalHeaderItem(6)->text(), variable->text());
            EXPECT_EQ(Coochitfrm::OldHitVarList, variable->text() + u';');
            {
                // Never shown, only built and given an empty list of hits: the remembered variable
                // must already have its column. The block ends its life before the choice is taken
                // back below.
                TCoocHitDlg next(*main, main->windowServices(), list);
                next.setHits({});
                EXPECT_EQ(next.GetColPos(variable->text()), 6);
            }
            variable->setChecked(false);
            list->VarListClose();
            EXPECT_TRUE(list->isMultilines->isChecked()) << "down at start";
            list->isMultilines->setChecked(false);
            EXPECT_FALSE(list->HitGrid->wordWrap());
            {
                TCoocHitDlg next(*main, main->windowServices(), list);
                EXPECT_FALSE(next.isMultilines->isChecked()) << "as the last list left it";
            }
            // The setting is carried over to later lists, so it is put back to its starting state.
            list->isMultilines->setChecked(true);
            EXPECT_EQ(list->HitGrid->columnCount(), 6);
            // Bruno is shown; selecting the hit goes back to Alice with both codings selected.
            main->casesPane().NextCaseBtnClick();
            // The rectangle is in the coordinates of the viewport, not of the grid with its
            // headers, so the click below is sent to the viewport.
            const QRect first = list->HitGrid->visualItemRect(list->HitGrid->item(0, list->GetColPos(QStringLiteral("First"))));
            QTest::mouseClick(list->HitGrid->viewport(), Qt::LeftButton, {}, first.center());
            EXPECT_EQ(main->casesPane().GetDesc().trimmed(), QStringLiteral("Case #1"));
            // The selection is one stretch of text from the start of the earlier coding to the end
            // of the later one, so the two passages are checked at its ends and the words between
            // them are left open.
            const QString selected = memo()->Memo().SelText();
            EXPECT_TRUE(selected.startsWith(QStringLiteral("the harbour"))) << selected.toStdString();
            EXPECT_TRUE(selected.endsWith(QStringLiteral("the storm"))) << selected.toStdString();
            list->reject();
        });
        steps.then<TSelectMatrixDlg>([&](TSelectMatrixDlg* d) {
            ASSERT_EQ(d->CList->count(), 2);
            EXPECT_FALSE(d->OkBtn->isEnabled());
            d->CList->findItems(QStringLiteral("Fear"), Qt::MatchExactly).value(0)->setSelected(true);
            QTest::mouseClick(d->IncludeBtn, Qt::LeftButton);
            // The item is hidden but stays in the list, which is why it can still be found by
            // name.
            EXPECT_TRUE(d->CList->findItems(QStringLiteral("Fear"), Qt::MatchExactly).value(0)->isHidden())
                << "a row item cannot also be a column";
            d->CList->findItems(QStringLiteral("Joy"), Qt::MatchExactly).value(0)->setSelected(true);
            QTest::mouseClick(d->Include2Btn, Qt::LeftButton);
            // OK becomes available only once both sides have an item; with rows alone there would
            // be no cell to fill.
            ASSERT_TRUE(d->OkBtn->isEnabled());
            QTest::mouseClick(d->OkBtn, Qt::LeftButton);
        });
        steps.then<TBubblePlotDlg>([&](TBubblePlotDlg* b) {
            // The title names the statistic last chosen in the custom matrix, the share of the
            // left item. The model counts its label row and label column, so one cell gives 2 by
            // 2.
            EXPECT_EQ(b->model.title, QStringLiteral("Cooccurrences within document (% of left item)"));
            EXPECT_EQ(b->model.rowCount(), 2);
            EXPECT_EQ(b->model.colCount(), 2);
            b->reject();
        });
        item("Bycode1")->trigger();
        ASSERT_TRUE(steps.done());
    }
    KMisc::Inifilename = savedIni;
    EXPECT_EQ(handedFirst, QStringList{QStringLiteral("the storm")});
    EXPECT_EQ(handedSecond, QStringList{QStringLiteral("the harbour")});
    QStringList added = pageInfos().mid(pagesBefore);
    // Two pages for the two report buttons pressed. The network file, the clipboard copies and the
    // charts add none.
    ASSERT_EQ(added.size(), 2) << added.join('/').toStdString();
    EXPECT_TRUE(added[1].endsWith(QStringLiteral("Co-occurrence matrix"))) << added[1].toStdString();
    save();
    reopen();
    EXPECT_EQ(pageInfos().mid(pagesBefore), added) << "the pages are kept with the project";
}

// The custom matrix's chosen block, not the whole matrix, goes to the bubble chart.
TEST_F(CooccurrenceJourney, ChosenCellsOfTheCustomMatrixBecomeABubbleChart) {
    openWithCodes();
    codebook::Codebook& cb = coding().codebook();
    codebook::CodeItem* emotions = cb.Tree().FindItem(QStringLiteral("Emotions"));
    cb.Tree().AddItem(emotions, {QStringLiteral("Calm"), false, 0x0000FF, 2, false, {"", "", "", "", "", ""}});
    cb.Tree().AddItem(emotions, {QStringLiteral("Talk"), false, 0x00FFFF, 2, false, {"", "", "", "", "", ""}});
    // The new codes are saved to the codebook before any passage is coded with them.
    cb.SaveCodebook();
    // All four passages lie in the same document, so each pair occurs together within a document
    // and the 2 by 2 matrix has no empty cell.
    codeText(QStringLiteral("the harbour"), QStringLiteral("Joy"));
    codeText(QStringLiteral("the storm"), QStringLiteral("Fear"));
    codeText(QStringLiteral("calm"), QStringLiteral("Calm"));
    codeText(QStringLiteral("talked"), QStringLiteral("Talk"));
    // The bubble button's menu, answered as a person would: "Selected cells..." and Enter.
    QTimer menuAnswer;
    menuAnswer.setInterval(10);
    QStringList offered;
    // The menu holds up the click that opened it until it is closed, so it has to be answered from
    // a timer. The timer keeps firing until a popup menu is there. It is stopped before the key is
    // sent, since choosing the entry opens another window in which it would otherwise go on
    // firing.
    QObject::connect(&menuAnswer, &QTimer::timeout, [&] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!menu) return;
        menuAnswer.stop();
        for (QAction* a : menu->actions()) {
            offered << a->text();
            if (a->text() == QStringLiteral("Selected cells...")) menu->setActiveAction(a);
        }
        QTest::keyClick(menu, Qt::Key_Return);
    });
    // The starting value of -1 cannot come from a real chart, so a step that never ran would show
    // up in the checks below.
    int rows = -1, columns = -1;
    QString column, title;
    {
        kvtest::ModalSteps steps;
        steps.then<TDendrogram>([&](TDendrogram* w) {
            w->OccIndicator->setCurrentIndex(Cooccurrence::WithinDocument);
            w->OvcNotebook1->setCurrentIndex(TDendrogram::TablePage);
            ASSERT_TRUE(w->similarityReady());
            w->Notebook3->setCurrentIndex(TDendrogram::CustomTab);
            QTest::mouseClick(w->ChooseBtn, Qt::LeftButton);
            ASSERT_EQ(w->CGrid->rowCount(), 2);
            ASSERT_EQ(w->CGrid->columnCount(), 2);
            // Calm's column, both rows.
            int calm = -1;
            // Looks the column up instead of assuming its place. The header text has a leading
            // space, hence the trimming; if Calm is missing, the value stays -1 and the next line
            // stops the step.
            for (int c = 0; c < 2; ++c)
                if (w->CGrid->horizontalHeaderItem(c)->text().trimmed() == QStringLiteral("Calm")) calm = c;
            ASSERT_GE(calm, 0);
            // Removes any selection the grid already has, so that exactly the two cells of Calm's
            // column are passed on.
            w->CGrid->clearSelection();
            w->CGrid->setRangeSelected(QTableWidgetSelectionRange(0, calm, 1, calm), true);
            ASSERT_EQ(w->CGrid->selectedItems().size(), 2);
            // Started only now, so the timer cannot answer some other popup that opens earlier.
            menuAnswer.start();
            QTest::mouseClick(w->BubbleBtn, Qt::LeftButton);
            w->reject();
        });
        steps.then<TSelectMatrixDlg>([&](TSelectMatrixDlg* d) {
            auto choose = [&](const char* name) {
                d->CList->findItems(QString::fromLatin1(name), Qt::MatchExactly).value(0)->setSelected(true);
            };
            choose("Fear");
            choose("Joy");
            QTest::mouseClick(d->IncludeBtn, Qt::LeftButton);
            // Fear and Joy have gone to the rows; without this they could still be selected and be
            // included a second time along with the columns.
            d->CList->clearSelection();
            choose("Calm");
            choose("Talk");
            QTest::mouseClick(d->Include2Btn, Qt::LeftButton);
            ASSERT_TRUE(d->OkBtn->isEnabled());
            QTest::mouseClick(d->OkBtn, Qt::LeftButton);
        });
        steps.then<TBubblePlotDlg>([&](TBubblePlotDlg* b) {
            // The values are copied out because the chart window and its model may not be used
            // once it has closed. Column 0 holds the row labels, so the first data column is
            // number 1.
            rows = b->model.rowCount();
            columns = b->model.colCount();
            column = b->model.ColLabel(1);
            title = b->model.title;
            b->reject();
        });
        item("Bycode1")->trigger();
        ASSERT_TRUE(steps.done());
    }
    EXPECT_EQ(offered, (QStringList{"Entire grid...", "Selected cells..."}));
    EXPECT_EQ(rows, 3) << "the header row and both rows";
    // The whole matrix would have given three columns, with Talk as the third, so this is the
    // check that tells the chosen block from the entire grid.
    EXPECT_EQ(columns, 2) << "the label column and Calm's only";
    EXPECT_EQ(column, QStringLiteral("Calm"));
    // No statistic was picked in this test, so plain counts are charted and the title has no
    // percentage note.
    EXPECT_EQ(title, QStringLiteral("Cooccurrences within document"));
}

}  // namespace
}  // namespace cooccurrence_journey_test
