// A researcher counts codings in the running program: codes passages in two cases, opens
// Analyze > Coding Frequency..., searches with coverage, appends the table to the report, charts
// the selected rows in the code bar chart (views, highlight, the bar menu's retrieval, the word
// cloud) and appends the chart; charts the shown document's codes from Document > Chart...;
// draws the coding-by-variable crosstab as a bubble chart and appends its picture; saves,
// reopens, and re-runs the logged coding frequency.

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QClipboard>
#include <QMimeData>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableWidget>
#include <QToolButton>

#include "charts/BarChartModel.h"
#include "core/DataM.h"
#include "forms/charts/BarChart.h"
#include "forms/charts/BubblePlotDFM.h"
#include "forms/charts/SortChartFrm.h"
#include "forms/codebook/CodeSelectionFrm.h"
#include "forms/core/GridSearchBar.h"
#include "forms/core/CheckLists.h"
#include "forms/document/CodingWindowFixture.h"
#include "forms/retrieval/CodeRetrievalFrm.h"
#include "forms/retrieval/HitFrm.h"
#include "forms/statistics/CodeFreqFrm.h"
#include "forms/statistics/CodeList2Frm.h"
#include "forms/textmining/WordCloudView.h"
#include "support/ModalSteps.h"
#include "core/KMiscFolders.h"
#include "core/KMiscOptions.h"
#include "forms/core/CheckLists.h"
#include "forms/exchange/TableauExportFrm.h"

#include <QUrl>

namespace coding_frequency_journey_test {

namespace {

class CodingFrequencyJourney : public codingtest::CodingWindow {
protected:
    QStringList pageInfos() {
        QStringList infos;
        TDataSet* out = parts->dataModule().OutTable;
        for (out->First(); !out->Eof(); out->Next()) infos << out->FieldByName(QStringLiteral("PageInfo"))->AsString();
        return infos;
    }
    QString loggedOptions(const QString& command) {
        TDataSet* log = parts->dataModule().LogTable;
        QString options;
        for (log->First(); !log->Eof(); log->Next())
            if (log->FieldByName(QStringLiteral("Command"))->AsString().trimmed() == command)
                options = log->FieldByName(QStringLiteral("Options"))->AsString();
        return options;
    }
    std::vector<std::pair<QString, double>> bars(TBarChartDlg* g) {
        std::vector<std::pair<QString, double>> out;
        for (const auto& p : g->model.chart.Series(0).points) out.emplace_back(p.label, p.value);
        return out;
    }
};

// Looking at the coding frequency of a saved project changes nothing in it: opened and closed,
// or run with the logging of analyses switched off or on, it leaves nothing to save; run with
// logging on, its entry is written to the command log, to be saved with the next save.
TEST_F(CodingFrequencyJourney, ClosingTheAnalysisLeavesTheProjectUnchanged) {
    CodeList2Frm::ResetCodeList2Frm();
    openWithCodes();
    codeText(QStringLiteral("the storm"), QStringLiteral("Fear"));
    save();
    ASSERT_FALSE(parts->session().isModified());
    const bool logged = DataM::LogString[6];
    const struct {
        bool search, logAnalyses, modified;
        bool entry;
    } cases[] = {{false, true, false, false}, {true, false, false, false}, {true, true, false, true}};
    for (const auto& c : cases) {
        DataM::LogString[6] = c.logAnalyses;
        const int before = int(loggedOptions(QStringLiteral("ACF")).isEmpty() ? 0 : 1);
        kvtest::ModalSteps steps;
        steps.then<TCodeListDlg>([&](TCodeListDlg* dlg) {
            if (c.search) QTest::mouseClick(dlg->SearchBtn, Qt::LeftButton);
            dlg->reject();
        });
        item("List1")->trigger();
        EXPECT_TRUE(steps.done());
        emit main->menu(QStringLiteral("File1"))->aboutToShow();
        EXPECT_EQ(parts->session().isModified(), c.modified) << c.search << c.logAnalyses;
        EXPECT_EQ(item("Save1")->isEnabled(), c.modified) << c.search << c.logAnalyses;
        if (c.entry) {
            EXPECT_EQ(before, 0) << "the first logged run";
            EXPECT_FALSE(loggedOptions(QStringLiteral("ACF")).isEmpty());
        }
    }
    DataM::LogString[6] = logged;
}

TEST_F(CodingFrequencyJourney, CountChartAndDrawCodingsThenFindThemAgain) {
    CodeList2Frm::ResetCodeList2Frm();
    CodeFreqFrm::ResetCodeFreqFrm();
    openWithCodes();
    codeText(QStringLiteral("the storm"), QStringLiteral("Fear"));
    codeText(QStringLiteral("calm"), QStringLiteral("Joy"));
    main->casesPane().NextCaseBtnClick();
    codeText(QStringLiteral("Bruno remembered the storm"), QStringLiteral("Fear"));
    codeText(QStringLiteral("the storm"), QStringLiteral("Joy"));
    const int pagesBefore = int(pageInfos().size());

    QVector<QStringList> grid;
    std::vector<std::pair<QString, double>> charted, cloudBars;
    QString menuCaption, retrievedCodes;
    int cloudWords = -1;
    bool pendingWhileHeld = false, pendingAfterRelease = true;
    QStringList measures;
    QByteArray treeDrawing;
    {
        kvtest::ModalSteps steps;
        steps.then<TCodeListDlg>([&](TCodeListDlg* dlg) {
            EXPECT_EQ(CodeList2Frm::OldCodeS, QString());
            dlg->isWordCount->setChecked(true);
            ASSERT_TRUE(dlg->SearchBtn->isEnabled());
            QTest::mouseClick(dlg->SearchBtn, Qt::LeftButton);
            grid = dlg->grid();
            // The tree page copies its picture, also as a scalable drawing.
            dlg->Pages->setCurrentIndex(0);
            dlg->CopyAsMetafile1->trigger();
            treeDrawing = QApplication::clipboard()->mimeData()->data(QStringLiteral("image/svg+xml"));
            dlg->Pages->setCurrentIndex(1);
            QTest::mouseClick(dlg->SaveToReport, Qt::LeftButton);
            // Nothing selected: nothing to chart.
            dlg->VCodeList->clearSelection();
            QTest::mouseClick(dlg->ChartFrequency, Qt::LeftButton);
            for (int r = 0; r < dlg->VCodeList->rowCount(); ++r)
                if (dlg->VCodeList->item(r, 1)->text() == QStringLiteral("Fear")) dlg->VCodeList->selectRow(r);
            QTest::mouseClick(dlg->ChartFrequency, Qt::LeftButton);
            dlg->accept();
        });
        steps.then<TBarChartDlg>([&](TBarChartDlg* g) {
            for (int i = 0; i < g->TheLeftAxis->count(); ++i) measures << g->TheLeftAxis->itemText(i);
            g->isOthers->click();
            charted = bars(g);
            QTest::mouseClick(g->AppendChart, Qt::LeftButton);
            // A right click on the Fear bar opens the bar menu; its retrieval shows the segments.
            g->popupMenu = [&](QMenu* menu, QPoint) -> QAction* {
                if (menu == g->BarMenu) {
                    menuCaption = g->Search1->text();
                    g->Search1->trigger();
                }
                return nullptr;
            };
            g->BarChartClickSeries(0, QPoint(10, 10), true);
            g->popupMenu = nullptr;
            QTest::mouseClick(g->isWordCloud2, Qt::LeftButton);
            cloudWords = g->hvWordCloud1->cloud().Count();
            // Resizing while the button is held lays the cloud out again only after release.
            bool held = true;
            g->leftButtonHeld = [&] { return held; };
            g->resize(g->width() + 40, g->height() + 30);
            QApplication::processEvents();
            g->CloudTimerTick();
            pendingWhileHeld = g->cloudPending();
            held = false;
            g->CloudTimerTick();
            pendingAfterRelease = g->cloudPending();
            QTest::mouseClick(g->AsBarChart, Qt::LeftButton);
            cloudBars = bars(g);
            g->accept();
        });
        main->menuItem(QStringLiteral("List1"))->trigger();
        ASSERT_TRUE(steps.done());
    }
    EXPECT_TRUE(treeDrawing.contains("<svg")) << "the tree page's copy as a drawing";
    EXPECT_TRUE(treeDrawing.contains(">Fear<")) << "with the code names as text";
    ASSERT_GE(grid.size(), 3);
    const QStringList headers = grid[0];
    EXPECT_EQ(headers.size(), 9) << "coverage over a document variable";
    auto rowOf = [&](const QString& code) {
        for (const QStringList& row : grid)
            if (row.value(1) == code) return row;
        return QStringList();
    };
    EXPECT_EQ(rowOf("Fear").mid(0, 7), (QStringList{"Emotions", "Fear", "", "2", "50.0%", "2", "100.0%"}));
    EXPECT_EQ(rowOf("Joy").mid(3, 4), (QStringList{"2", "50.0%", "2", "100.0%"}));
    EXPECT_EQ(rowOf("Fear").value(7), "6") << "the storm, and Bruno remembered the storm";
    QStringList shown;
    for (const auto& m : ui.messages) shown << m.message;
    EXPECT_TRUE(shown.contains(QStringLiteral("Please select rows to chart"))) << shown.join('/').toStdString();
    EXPECT_EQ(measures, (QStringList{"Frequency", "No of Cases", "No of words", "% of codes", "% of cases", "% of words"}));
    EXPECT_EQ(charted, (std::vector<std::pair<QString, double>>{{"Fear", 2}, {"Others", 2}}));
    EXPECT_EQ(menuCaption, QStringLiteral("Retrieve FEAR segments..."));
    EXPECT_EQ(main->codeRetrieveDlg().HitGrid->rowCount(), 2) << "Fear's two segments";
    main->codeRetrieveDlg().hide();
    EXPECT_EQ(cloudWords, 2);
    EXPECT_TRUE(pendingWhileHeld);
    EXPECT_FALSE(pendingAfterRelease);
    EXPECT_EQ(cloudBars.size(), 2u) << "switching views keeps the values";
    EXPECT_GE(logged().count(QStringLiteral("ACF")), 1);

    // Document > Chart...: the shown document's codes, in words.
    std::vector<std::pair<QString, double>> docBars, allCodes;
    bool docPanel = false;
    {
        kvtest::ModalSteps steps;
        steps.then<TBarChartDlg>([&](TBarChartDlg* g) {
            docPanel = g->DocPanel->isVisibleTo(g) && !g->DescPanel->isVisibleTo(g);
            docBars = bars(g);
            g->chkViewUncoded->click();
            g->isAllCodes->click();
            allCodes = bars(g);
            QTest::mouseClick(g->AppendChart, Qt::LeftButton);
            g->accept();
        });
        main->menuItem(QStringLiteral("ChartDoc1"))->trigger();
        ASSERT_TRUE(steps.done());
    }
    EXPECT_TRUE(docPanel);
    // The retrieval from the bar menu left the main window on Alice's case, at the first hit:
    // the chart counts her document's words (12, of which "the storm" and "calm" are coded).
    EXPECT_EQ(docBars, (std::vector<std::pair<QString, double>>{{"Fear", 2}, {"Joy", 1}}));
    EXPECT_EQ(allCodes, (std::vector<std::pair<QString, double>>{{"Joy", 1}, {"Fear", 2}, {"Uncoded", 9}}));

    // The crosstab by NAME drawn as bubbles; Joy by Bruno's segments retrieved.
    int bubbleRows = -1, bubbleHits = -1, bubbleDiameter = -1;
    {
        kvtest::ModalSteps steps;
        steps.then<TCodeFreqDlg>([&](TCodeFreqDlg* dlg) {
            dlg->VarList->setCurrentIndex(dlg->VarList->findText(QStringLiteral("NAME")));
            QTest::mouseClick(dlg->RunBtn, Qt::LeftButton);
            ASSERT_TRUE(dlg->BubbleBtn->isEnabled());
            QTest::mouseClick(dlg->BubbleBtn, Qt::LeftButton);
            dlg->accept();
        });
        steps.then<TBubblePlotDlg>([&](TBubblePlotDlg* b) {
            bubbleRows = b->BGrid->rowCount();
            bubbleDiameter = b->model.CellDiameter(1, 1);
            QTest::mouseClick(b->AppendBtn, Qt::LeftButton);
            for (int r = 0; r < b->BGrid->rowCount(); ++r)
                if (b->BGrid->verticalHeaderItem(r)->text().trimmed() == QStringLiteral("Joy"))
                    b->BGrid->setCurrentCell(r, 1);
            b->RetrieveSegments1->trigger();
            b->accept();
        });
        steps.then<THitDlg>([&](THitDlg* h) {
            bubbleHits = h->hitCount();
            h->accept();
        });
        main->menuItem(QStringLiteral("Codestatistics1"))->trigger();
        ASSERT_TRUE(steps.done());
    }
    EXPECT_EQ(bubbleRows, 2);
    EXPECT_EQ(bubbleDiameter, 38) << "every cell holds the largest value";
    EXPECT_EQ(bubbleHits, 1);

    QStringList added = pageInfos().mid(pagesBefore);
    EXPECT_EQ(added.size(), 4) << added.join('/').toStdString();

    save();
    reopen();
    EXPECT_EQ(pageInfos().mid(pagesBefore), added) << "the pages are kept with the project";
    const QString options = loggedOptions(QStringLiteral("ACF"));
    EXPECT_TRUE(options.contains(QStringLiteral("<B>Coverage</B>L YES"))) << options.toStdString();

    // The logged run comes back with its document variables, nothing searched.
    LogFrm::LogOptionList = options.split(QStringLiteral("\r\n"));
    QString memo;
    int rows = -1;
    {
        TCodeListDlg dlg(*main, main.get());
        dlg.execDialog = [&](QDialog* d) {
            auto* w = static_cast<TCodeListDlg*>(d);
            memo = CheckLists::checkedItems(w->MemoList).join(u';');
            rows = int(w->grid().size());
            return int(QDialog::Rejected);
        };
        dlg.LoadLogOptions();
    }
    EXPECT_EQ(memo, QStringLiteral("TEXT"));
    EXPECT_EQ(rows, 0);
    EXPECT_TRUE(CodeList2Frm::OldCodeS.isEmpty() || CodeList2Frm::OldCodeS == QStringLiteral(";;"));
}

// The codes are chosen by how often they were applied, the table is searched from its search
// bar, and the chart of the chosen codes is sorted; the search is logged with the codes chosen.
TEST_F(CodingFrequencyJourney, CodesChosenOnFrequencySearchedInTheTableAndSortedInTheChart) {
    CodeList2Frm::ResetCodeList2Frm();
    openWithCodes();
    // Fear: three codings in two cases; Joy: one coding in one case.
    codeText(QStringLiteral("the storm"), QStringLiteral("Fear"));
    codeText(QStringLiteral("harbour"), QStringLiteral("Fear"));
    codeText(QStringLiteral("calm"), QStringLiteral("Joy"));
    main->casesPane().NextCaseBtnClick();
    codeText(QStringLiteral("the storm"), QStringLiteral("Fear"));

    QStringList byCases, byCodings, gridCodes, ticksAfterCancel;
    bool selectedChosen = false, barShown = false, barColours = false, releasedOnClose = false;
    bool searchOnTreePage = true;
    QString foundCell, rowsSearched;
    std::vector<std::pair<QString, double>> before, descending, byLabelsDown, byLabelsUp;
    bool sortInCloud = true;
    {
        kvtest::ModalSteps steps;
        steps.then<TCodeListDlg>([&](TCodeListDlg* dlg) {
            // On frequency: codes in at least two cases.
            QTest::mouseClick(dlg->ShowFreq2btn, Qt::LeftButton);
            byCases = CheckLists::checkedItems(dlg->CodesList);
            selectedChosen = dlg->CodeSelected->isChecked();
            // Cancelled: the ticks stay as they were.
            QTest::mouseClick(dlg->ShowFreq2btn, Qt::LeftButton);
            ticksAfterCancel = CheckLists::checkedItems(dlg->CodesList);
            // Then codes applied at least once.
            QTest::mouseClick(dlg->ShowFreq2btn, Qt::LeftButton);
            byCodings = CheckLists::checkedItems(dlg->CodesList);
            QTest::mouseClick(dlg->SearchBtn, Qt::LeftButton);
            for (int r = 1; r < dlg->grid().size(); ++r) gridCodes << dlg->grid()[r].value(1);

            searchOnTreePage = dlg->SearchTableBtn->isVisibleTo(dlg);
            dlg->Pages->setCurrentIndex(1);
            ASSERT_TRUE(dlg->SearchTableBtn->isVisibleTo(dlg) && dlg->SearchTableBtn->isEnabled());
            QTest::mouseClick(dlg->SearchTableBtn, Qt::LeftButton);
            barShown = dlg->SearchBar->isVisibleTo(dlg);
            barColours = dlg->SearchBar->palette().color(QPalette::Window) == main->palette().color(QPalette::Window);
            QTest::keyClicks(dlg->SearchBar->edit(), QStringLiteral("fea"));
            QTest::keyClick(dlg->SearchBar->edit(), Qt::Key_Return);
            if (QTableWidgetItem* at = dlg->VCodeList->currentItem()) foundCell = at->text();
            QTest::mouseClick(dlg->SearchBar->closeBtn(), Qt::LeftButton);
            releasedOnClose = !dlg->SearchTableBtn->isChecked() && dlg->SearchBar->isHidden();

            dlg->VCodeList->selectAll();
            QTest::mouseClick(dlg->ChartFrequency, Qt::LeftButton);
            dlg->accept();
        });
        steps.then<TCodeSelectionDlg>([&](TCodeSelectionDlg* pick) {
            EXPECT_EQ(pick->FreqType->currentText(), QStringLiteral("Frequency")) << "the first choice shown";
            pick->FreqType->setCurrentIndex(0);
            pick->MinFreq->setValue(2);
            pick->accept();
        });
        steps.then<TCodeSelectionDlg>([&](TCodeSelectionDlg* pick) {
            EXPECT_EQ(pick->FreqType->currentIndex(), 0) << "the picker keeps its last choice";
            pick->MinFreq->setValue(1);
            pick->reject();
        });
        steps.then<TCodeSelectionDlg>([&](TCodeSelectionDlg* pick) {
            pick->FreqType->setCurrentIndex(1);
            pick->MinFreq->setValue(1);
            pick->accept();
        });
        steps.then<TBarChartDlg>([&](TBarChartDlg* g) {
            if (g->isOthers->isChecked()) g->isOthers->click();
            before = bars(g);
            QTest::mouseClick(g->SortChart, Qt::LeftButton);
            QTest::mouseClick(g->isWordCloud2, Qt::LeftButton);
            // The tool bar lays itself out again later; what it shows then is what the user sees.
            QApplication::processEvents();
            sortInCloud = g->SortChart->isVisibleTo(g);
            QTest::mouseClick(g->AsBarChart, Qt::LeftButton);
            g->accept();
        });
        steps.then<TSortChartDlg>([&](TSortChartDlg* d) {
            QTest::mouseClick(d->Descending, Qt::LeftButton);
            descending = bars(&main->barChartDlg());
            QTest::mouseClick(d->Labels, Qt::LeftButton);
            byLabelsDown = bars(&main->barChartDlg());
            QTest::mouseClick(d->Ascending, Qt::LeftButton);
            byLabelsUp = bars(&main->barChartDlg());
            d->accept();
        });
        main->menuItem(QStringLiteral("List1"))->trigger();
        ASSERT_TRUE(steps.done()) << steps.remaining();
    }
    EXPECT_EQ(byCases, QStringList({"Fear"})) << "Joy is in one case only";
    EXPECT_TRUE(selectedChosen);
    EXPECT_EQ(ticksAfterCancel, byCases);
    EXPECT_EQ(byCodings, QStringList({"Joy", "Fear"}));
    EXPECT_EQ(gridCodes, QStringList({"Joy", "Fear"}));
    EXPECT_FALSE(searchOnTreePage) << "the search bar belongs to the table page";
    EXPECT_TRUE(barShown);
    EXPECT_TRUE(barColours);
    EXPECT_EQ(foundCell, QStringLiteral("Fear"));
    EXPECT_TRUE(releasedOnClose);
    using Bars = std::vector<std::pair<QString, double>>;
    EXPECT_EQ(before, (Bars{{"Joy", 1}, {"Fear", 3}}));
    EXPECT_EQ(descending, (Bars{{"Fear", 3}, {"Joy", 1}}));
    EXPECT_EQ(byLabelsDown, (Bars{{"Joy", 1}, {"Fear", 3}}));
    EXPECT_EQ(byLabelsUp, (Bars{{"Fear", 3}, {"Joy", 1}}));
    EXPECT_FALSE(sortInCloud) << "a word cloud has no order to sort";

    // The search is logged with the codes the frequency chose, and kept with the project.
    save();
    reopen();
    EXPECT_TRUE(loggedOptions(QStringLiteral("ACF")).contains(QStringLiteral("<B>Codes:</B> [Joy;Fear]")))
        << loggedOptions(QStringLiteral("ACF")).toStdString();
}

// The frequency window's codes and documents go to Power BI: "Run" writes the description and
// its CSV into the work folder and has the desktop open it; the words each code covers per case.
TEST_F(CodingFrequencyJourney, CodesOfTheFrequencyTableRunInPowerBI) {
    CodeList2Frm::ResetCodeList2Frm();
    CodeFreqFrm::ResetCodeFreqFrm();
    openWithCodes();
    codeText(QStringLiteral("the storm"), QStringLiteral("Fear"));
    main->casesPane().NextCaseBtnClick();
    codeText(QStringLiteral("Bruno remembered the storm"), QStringLiteral("Fear"));

    QStringList opened;
    main->openUrl = [&](const QUrl& url) { opened << url.toLocalFile(); };
    QStringList codes, docs, checkedVars;
    bool disabledBeforeSearch = false, closedOnCancel = false;
    {
        kvtest::ModalSteps steps;
        steps.then<TCodeListDlg>([&](TCodeListDlg* dlg) {
            disabledBeforeSearch = !dlg->PowerBIBtn->isEnabled();
            QTest::mouseClick(dlg->SearchBtn, Qt::LeftButton);
            ASSERT_TRUE(dlg->PowerBIBtn->isEnabled());
            QTest::mouseClick(dlg->PowerBIBtn, Qt::LeftButton);
            QTest::mouseClick(dlg->TableauBtn, Qt::LeftButton);
            dlg->accept();
        });
        steps.then<TTableauExportDlg>([&](TTableauExportDlg* e) {
            codes = e->codes();
            docs = e->docVars();
            checkedVars = CheckLists::checkedItems(e->VarList);
            e->TypeList->setCurrentIndex(2);  // "Number of words"
            CheckLists::checkItems(e->VarList, {QStringLiteral("NAME")});
            QTest::mouseClick(e->RunBtn, Qt::LeftButton);
        });
        // "Save" with the file dialog cancelled: the dialog closes and nothing is written.
        steps.then<TTableauExportDlg>([&](TTableauExportDlg* e) {
            e->chooseSaveFile = [](const QString&) { return QString(); };
            QTest::mouseClick(e->SaveBtn, Qt::LeftButton);
            closedOnCancel = !e->isVisible();
        });
        main->menuItem(QStringLiteral("List1"))->trigger();
        ASSERT_TRUE(steps.done());
    }
    EXPECT_TRUE(disabledBeforeSearch);
    EXPECT_EQ(codes, (QStringList{"Joy", "Fear"})) << "all codes of the window";
    EXPECT_EQ(docs, QStringList{QStringLiteral("TEXT")});
    EXPECT_TRUE(checkedVars.isEmpty()) << "no crosstab variable from this window";
    ASSERT_EQ(opened, QStringList{KMisc::TempPath + QStringLiteral("temp.pbids")});
    EXPECT_TRUE(closedOnCancel);
    EXPECT_FALSE(QFile::exists(KMisc::TempPath + QStringLiteral("temp.tdsx")));
    const QString csv = QString::fromUtf8(kvtest::TempDirTest::readFile(KMisc::TempPath + QStringLiteral("temp.csv")));
    EXPECT_EQ(csv, QStringLiteral("CASE#,NAME,Joy,Fear\r\n1,Alice,0,2\r\n2,Bruno,0,4\r\n"));
    // The options are the project's: the next export starts from them.
    EXPECT_EQ(KMisc::GetLpjOption(QStringLiteral("TABLEAU"), QStringLiteral("Type"), -1), 2);
    EXPECT_EQ(KMisc::GetLpjOption(QStringLiteral("TABLEAU"), QStringLiteral("Additional variables"), QString()),
              QStringLiteral("[NAME]"));
}

}  // namespace

}  // namespace coding_frequency_journey_test
