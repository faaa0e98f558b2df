// A researcher groups ages in the running program: Variables > Transform > Recode... turns AGE
// into a new labelled variable, the project is saved, the program restarts, the project is
// reopened, and Variables > Statistics... describes the new variable, charts it, saves it and
// appends it to the report, and crosstabs it with another and prints that.

#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QToolButton>

#include <QFile>

#include "core/DataM.h"
#include "core/KMiscValueLabels.h"
#include "core/KMiscVariables.h"
#include "forms/charts/ChartFreqFrm.h"
#include "forms/charts/Chartopt.h"
#include "forms/mainwindow/GridExport.h"
#include "forms/statistics/RecodeFrm.h"
#include "forms/statistics/StatisticsWindowFixture.h"
#include "forms/statistics/VarStatisticsFrm.h"
#include "support/ModalSteps.h"

namespace statistics_journey_test {

namespace {

using statisticstest::StatisticsWindow;

TEST_F(StatisticsWindow, JourneyRecodeAgesIntoGroupsSaveReopenAndDescribeThem) {
    open();
    selectVariable(QStringLiteral("AGE"));
    {
        kvtest::ModalSteps steps;
        steps.then<TRecodeDlg>([](TRecodeDlg* r) {
            EXPECT_EQ(r->windowTitle(), QStringLiteral("Recode AGE"));
            QTest::keyClicks(r->NewVarName, QStringLiteral("2agegrp"));
            EXPECT_EQ(r->NewVarName->text(), QStringLiteral("AGEGRP")) << "the leading digit goes";
            EXPECT_TRUE(r->isNew->isChecked());
            auto choose = [r](const QStringList& values, const QString& to) {
                r->VList->clearSelection();
                for (const QString& v : values)
                    r->VList->findItems(v, Qt::MatchExactly).first()->setSelected(true);
                r->VList2->setEditText(to);
                QTest::mouseClick(r->RecodeBtn, Qt::LeftButton);
            };
            choose({QStringLiteral("28"), QStringLiteral("34")}, QStringLiteral("young"));
            choose({QStringLiteral("51")}, QStringLiteral("old"));
            EXPECT_EQ(r->VList->count(), 1) << "only <missing> is left";
            ASSERT_TRUE(r->OKBtn->isEnabled());
            QTest::mouseClick(r->OKBtn, Qt::LeftButton);
        });
        item("Recode1")->trigger();
        ASSERT_TRUE(steps.done()) << steps.remaining() << " steps left";
    }
    EXPECT_EQ(column("AGEGRP"), (QStringList{"1", "2", "1", "", "1"}));
    item("Save1")->trigger();
    EXPECT_FALSE(parts->session().isModified());

    // The program ends and starts again; the project comes back with the new variable.
    ASSERT_TRUE(main->close());
    main.reset();
    endProcess();
    resetUnits();
    startProcess();
    start();
    open();
    ASSERT_NE(KMisc::GetVar(QStringLiteral("AGEGRP")), nullptr);
    EXPECT_EQ(KMisc::GetVar(QStringLiteral("AGEGRP"))->ValueLabel, (QStringList{"1 = 'young'", "2 = 'old'"}));
    EXPECT_EQ(column("AGEGRP"), (QStringList{"1", "2", "1", "", "1"}));
    EXPECT_EQ(column("AGE"), (QStringList{"34", "51", "28", "", "34"})) << "the source is kept";

    // Variables > Statistics... on the new variable, its chart, and a crosstab with GRADE; the
    // frequency table saved to disk and appended to the report, the crosstab printed.
    selectVariable(QStringLiteral("AGEGRP"));
    const QString saved = path("frequency.csv");
    ui.answers = {UiServices::mrNo};  // "Do you want to open the file?"
    main->chooseTableFile = [&](const QString& title) {
        EXPECT_EQ(title, QStringLiteral("Frequency of AGEGRP"));
        return std::pair{saved, int(GridIOUnit::teCsv)};
    };
    QString printedTitle;
    QStringList printedRows;
    main->askPrintTitle = [](QString&) { return true; };
    main->printGrid = [&](const GridIOUnit::TExportGrid& g, const QString& title) {
        printedTitle = title;
        for (const QStringList& row : g.cells) printedRows << row.join(u'|');
    };
    TDataSet* pages = parts->dataModule().OutTable;
    ASSERT_TRUE(pages);
    auto pageCount = [pages] {
        int n = 0;
        for (pages->First(); !pages->Eof(); pages->Next()) ++n;
        return n;
    };
    const int pagesBefore = pageCount();
    kvtest::ModalSteps steps;
    QStringList rows, cross;
    int bars = 0;
    QString optionsMax;
    steps.then<TVarStatisticsDlg>([&](TVarStatisticsDlg* d) {
        QTRY_VERIFY(d->FGrid->rowCount() > 1);
        for (int r = 0; r < d->FGrid->rowCount(); ++r)
            rows << StatisticsWindow::gridRow(d->FGrid, r).join(u'|');
        QTest::mouseClick(d->ChartFreqBtn, Qt::LeftButton);
        QTest::mouseClick(d->SaveFreqBtn, Qt::LeftButton);
        EXPECT_TRUE(d->SaveToReport->isVisible());
        QTest::mouseClick(d->SaveToReport, Qt::LeftButton);
        d->Pager->setCurrentIndex(1);
        d->VList1->setCurrentText(QStringLiteral("AGEGRP"));
        d->VList2->setCurrentText(QStringLiteral("GRADE"));
        QTest::mouseClick(d->RunBtn, Qt::LeftButton);
        for (int r = 0; r < d->CGrid->rowCount(); ++r)
            cross << StatisticsWindow::gridRow(d->CGrid, r).join(u'|');
        QTest::mouseClick(d->PrintCrossBtn, Qt::LeftButton);
        d->reject();
    });
    steps.then<TChartFreqDlg>([&](TChartFreqDlg* c) {
        bars = c->BarChart().Series(0).Count();
        QTest::mouseClick(c->AppendChartBtn, Qt::LeftButton);
        QTest::mouseClick(c->ChartOptionsBtn, Qt::LeftButton);
        c->reject();
    });
    steps.then<TChartOptions>([&](TChartOptions* o) {
        optionsMax = o->MaxEdit->text();
        o->accept();
    });
    item("Statistics1")->trigger();
    ASSERT_TRUE(steps.done()) << steps.remaining() << " steps left";
    EXPECT_EQ(rows, (QStringList{"young|3|60.0%|75.0%", "old|1|20.0%|25.0%"}));
    EXPECT_EQ(bars, 2);
    EXPECT_FALSE(optionsMax.isEmpty()) << "the options show the chart's value axis";
    EXPECT_EQ(cross, (QStringList{"|Low|Mid", "young|1|1", "old||1"}));
    QFile file(saved);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(file.readAll());
    EXPECT_TRUE(text.contains(QStringLiteral("young,3,60.0%,75.0%"))) << text.toStdString();
    EXPECT_EQ(printedTitle, QStringLiteral("Crosstab of AGEGRP and GRADE"));
    EXPECT_EQ(printedRows, (QStringList{"|Low|Mid", "young|1|1", "old||1"}));
    EXPECT_EQ(pageCount(), pagesBefore + 2) << "the crosstab and the chart";
    // The only question was whether to open the saved file.
    ASSERT_EQ(ui.messages.size(), 1u) << ui.messages.front().message.toStdString();
    EXPECT_EQ(ui.messages.front().message, QStringLiteral("Do you want to open the file?"));
}

}  // namespace

}  // namespace statistics_journey_test
