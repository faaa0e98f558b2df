// A researcher groups ages in the running program: Variables > Transform > Recode... turns AGE
// into a new labelled variable, the project is saved, the program restarts, the project is
// reopened, and Variables > Statistics... describes the new variable, charts it and crosstabs
// it with another.

#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QToolButton>

#include "core/KMiscValueLabels.h"
#include "core/KMiscVariables.h"
#include "forms/charts/ChartFreqFrm.h"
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

    // Variables > Statistics... on the new variable, its chart, and a crosstab with GRADE.
    selectVariable(QStringLiteral("AGEGRP"));
    kvtest::ModalSteps steps;
    QStringList rows, cross;
    int bars = 0;
    steps.then<TVarStatisticsDlg>([&](TVarStatisticsDlg* d) {
        QTRY_VERIFY(d->FGrid->rowCount() > 1);
        for (int r = 0; r < d->FGrid->rowCount(); ++r)
            rows << StatisticsWindow::gridRow(d->FGrid, r).join(u'|');
        QTest::mouseClick(d->ChartFreqBtn, Qt::LeftButton);
        d->Pager->setCurrentIndex(1);
        d->VList1->setCurrentText(QStringLiteral("AGEGRP"));
        d->VList2->setCurrentText(QStringLiteral("GRADE"));
        QTest::mouseClick(d->RunBtn, Qt::LeftButton);
        for (int r = 0; r < d->CGrid->rowCount(); ++r)
            cross << StatisticsWindow::gridRow(d->CGrid, r).join(u'|');
        d->reject();
    });
    steps.then<TChartFreqDlg>([&](TChartFreqDlg* c) {
        bars = c->BarChart().Series(0).Count();
        c->reject();
    });
    item("Statistics1")->trigger();
    ASSERT_TRUE(steps.done()) << steps.remaining() << " steps left";
    EXPECT_EQ(rows, (QStringList{"young|3|60.0%|75.0%", "old|1|20.0%|25.0%"}));
    EXPECT_EQ(bars, 2);
    EXPECT_EQ(cross, (QStringList{"|Low|Mid", "young|1|1", "old||1"}));
    EXPECT_TRUE(ui.messages.empty()) << ui.messages.front().message.toStdString();
}

}  // namespace

}  // namespace statistics_journey_test
