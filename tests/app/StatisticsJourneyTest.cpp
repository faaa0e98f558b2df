// A researcher groups ages in the running program: Variables > Transform > Recode... turns AGE
// into a new labelled variable, the project is saved, the program restarts, the project is
// reopened, and Variables > Statistics... describes the new variable, charts it, saves it and
// appends it to the report, and crosstabs it with another and prints that.

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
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
#include "forms/statistics/NumericTransformFrm.h"
#include "forms/statistics/RecodeFrm.h"
#include "forms/statistics/StatisticsWindowFixture.h"
#include "forms/statistics/VarStatisticsFrm.h"
#include "support/ModalSteps.h"

namespace statistics_journey_test {

namespace {

using statisticstest::StatisticsWindow;

// Variables > Transform > Numeric Compute... halves the ages above 30 and takes one from the
// others; a formula that names no variable is refused with the caret at the fault first. The
// new variable and the remembered formulas come back after the program restarts.
TEST_F(StatisticsWindow, JourneyComputeAVariableSaveReopenAndReadItBack) {
    // The expected values below rest on the fixture's five AGE values: 34, 51, 28, blank and 34.
    open();
    selectVariable(QStringLiteral("AGE"));
    ASSERT_TRUE(item("ComputeNumber2")->isEnabled());
    {
        // The step is registered before the command is triggered, because the modal dialog holds
        // up trigger() until it closes. An ASSERT that fails inside the lambda leaves just the
        // lambda, so steps.done() is checked afterwards in the test body.
        kvtest::ModalSteps steps;
        steps.then<TNumericTransformDlg>([this](TNumericTransformDlg* d) {
            EXPECT_EQ(d->windowTitle(), QStringLiteral("Numeric transformation"));
            auto* name = d->findChild<QLineEdit*>(QStringLiteral("NewVar"));
            auto* ifStr = d->findChild<QLineEdit*>(QStringLiteral("IfStr"));
            auto* thenStr = d->findChild<QLineEdit*>(QStringLiteral("ThenStr"));
            auto* elseStr = d->findChild<QLineEdit*>(QStringLiteral("ElseStr"));
            auto* fields = d->findChild<QListWidget*>(QStringLiteral("FieldList"));
            ASSERT_TRUE(name && ifStr && thenStr && elseStr && fields);
            EXPECT_FALSE(ifStr->isVisible()) << "no condition yet";
            // The name is typed key by key, not set, so that the box's handling of input is
            // exercised: lower case becomes upper case and the hyphen becomes an underscore.
            QTest::keyClicks(name, QStringLiteral("half-age"));
            EXPECT_EQ(name->text(), QStringLiteral("HALF_AGE"));
            QTest::mouseClick(d->findChild<QCheckBox*>(QStringLiteral("Conditional")), Qt::LeftButton);
            EXPECT_TRUE(ifStr->isVisible());
            QTest::keyClicks(ifStr, QStringLiteral("AGE > 30"));
            QTest::keyClicks(thenStr, QStringLiteral("AGE / TWO"));
            // The Else formula is built with the list and the buttons: AGE - 1.
            elseStr->setFocus();
            // The Else box must be the active one before the list and the buttons are used, since
            // they have to write into it and not into the Then box typed in just before.
            QTest::mouseClick(elseStr, Qt::LeftButton);
            QListWidgetItem* age = fields->findItems(QStringLiteral("AGE"), Qt::MatchExactly).value(0);
            ASSERT_TRUE(age);
            fields->setCurrentItem(age);
            // setCurrentItem() does not emit itemClicked, so the signal is emitted by hand to
            // stand for the user's click on the name.
            emit fields->itemClicked(age);
            // The two buttons add the minus sign and the 1, with the spaces round the operator put
            // in for the user.
            QTest::mouseClick(d->findChild<QToolButton*>(QStringLiteral("Num4")), Qt::LeftButton);
            QTest::mouseClick(d->findChild<QToolButton*>(QStringLiteral("Num5")), Qt::LeftButton);
            EXPECT_EQ(elseStr->text(), QStringLiteral("AGE - 1"));

            // The first OK must fail on "AGE / TWO": the dialog stays open with its entries, one
            // message is given, and the caret goes to offset 6, the length of "AGE / ".
            QTest::mouseClick(d->findChild<QPushButton*>(QStringLiteral("OKBtn")), Qt::LeftButton);
            EXPECT_TRUE(d->isVisible()) << "TWO is no variable";
            ASSERT_FALSE(ui.messages.empty());
            EXPECT_EQ(ui.messages.back().message, QStringLiteral("Variable name or value expected"));
            EXPECT_EQ(thenStr->cursorPosition(), 6) << "the caret stands before the unknown name";
            // A refused formula must not leave a half-made column behind, so the table is checked
            // before the formula is corrected.
            EXPECT_EQ(parts->dataModule().Table1.FindField(QStringLiteral("HALF_AGE")), nullptr);
            thenStr->setText(QStringLiteral("AGE / 2"));
            QTest::mouseClick(d->findChild<QPushButton*>(QStringLiteral("OKBtn")), Qt::LeftButton);
        });
        item("ComputeNumber2")->trigger();
        ASSERT_TRUE(steps.done()) << steps.remaining() << " steps left";
    }
    // Row by row: 34 > 30 gives 34 / 2 = 17, 51 gives 25.5, 28 fails the condition and gives 28 -
    // 1 = 27, a blank age stays blank instead of taking the Else branch, and the last 34 gives 17
    // again.
    const QStringList expected{"17", "25.5", "27", "", "17"};
    EXPECT_EQ(column("HALF_AGE"), expected);
    EXPECT_TRUE(item("Save1")->isEnabled());
    item("Save1")->trigger();
    EXPECT_FALSE(parts->session().isModified());

    // The restart keeps a strict order: the window is closed and destroyed while the process state
    // still exists, then that state is ended and the units reset, and only then is a new process
    // started. Pointers taken from main or parts before this point must not be used after it.
    ASSERT_TRUE(main->close());
    main.reset();
    endProcess();
    resetUnits();
    startProcess();
    start();
    open();
    // These values now come from the saved project, not from memory left over from the first run.
    EXPECT_EQ(column("HALF_AGE"), expected);
    EXPECT_EQ(column("AGE"), (QStringList{"34", "51", "28", "", "34"})) << "the source is kept";

    // The formulas are offered again; Cancel changes nothing.
    selectVariable(QStringLiteral("HALF_AGE"));
    {
        kvtest::ModalSteps steps;
        steps.then<TNumericTransformDlg>([](TNumericTransformDlg* d) {
            // Entry 0 is the formula that was accepted; the refused "AGE / TWO" must not have
            // taken its place at the top of the list.
            auto* recent = d->findChild<QComboBox*>(QStringLiteral("ThenStr2"));
            ASSERT_TRUE(recent);
            EXPECT_EQ(recent->itemText(0), QStringLiteral("AGE / 2"));
            EXPECT_EQ(d->findChild<QComboBox*>(QStringLiteral("ElseStr2"))->itemText(0), QStringLiteral("AGE - 1"));
            EXPECT_EQ(d->findChild<QComboBox*>(QStringLiteral("IfStr2"))->itemText(0), QStringLiteral("AGE > 30"));
            QTest::mouseClick(d->findChild<QPushButton*>(QStringLiteral("CancelBtn")), Qt::LeftButton);
        });
        item("ComputeNumber2")->trigger();
        ASSERT_TRUE(steps.done()) << steps.remaining() << " steps left";
    }
    EXPECT_EQ(column("HALF_AGE"), expected);

    // The variables grid's pop-up: Transform > "Numerical Compute..." runs the same command; a
    // formula with a missing operator is refused with its reason first.
    QMenu* transform = main->varPopup()->findChild<QMenu*>(QStringLiteral("TransformPopup"));
    ASSERT_TRUE(transform);
    // The pop-up is never shown on screen here, so aboutToShow is emitted by hand, for the parent
    // menu and then the submenu, before the item's text and visibility are read.
    emit main->varPopup()->aboutToShow();
    emit transform->aboutToShow();
    QAction* compute = transform->findChild<QAction*>(QStringLiteral("ComputeNumber1"));
    ASSERT_TRUE(compute);
    EXPECT_EQ(compute->text(), QStringLiteral("Numerical Compute..."));
    EXPECT_TRUE(compute->isVisible());
    {
        kvtest::ModalSteps steps;
        steps.then<TNumericTransformDlg>([this](TNumericTransformDlg* d) {
            auto* name = d->findChild<QLineEdit*>(QStringLiteral("NewVar"));
            auto* thenStr = d->findChild<QLineEdit*>(QStringLiteral("ThenStr"));
            ASSERT_TRUE(name && thenStr);
            QTest::keyClicks(name, QStringLiteral("TWICE"));
            thenStr->setText(QStringLiteral("HALF_AGE 2"));
            // Messages are cleared first so that back() can't be the refusal left by an earlier
            // dialog.
            ui.messages.clear();
            QTest::mouseClick(d->findChild<QPushButton*>(QStringLiteral("OKBtn")), Qt::LeftButton);
            EXPECT_TRUE(d->isVisible());
            ASSERT_FALSE(ui.messages.empty());
            EXPECT_EQ(ui.messages.back().message, QStringLiteral("Operator expected"));
            // "HALF_AGE " is nine characters long, so the caret stands right before the 2 that has
            // no operator in front of it.
            EXPECT_EQ(thenStr->cursorPosition(), 9);
            thenStr->setText(QStringLiteral("HALF_AGE * 2"));
            QTest::mouseClick(d->findChild<QPushButton*>(QStringLiteral("OKBtn")), Qt::LeftButton);
        });
        compute->trigger();
        ASSERT_TRUE(steps.done()) << steps.remaining() << " steps left";
    }
    // The new variable is computed from a computed one: 17 * 2 = 34, 25.5 * 2 = 51, 27 * 2 = 54.
    // The third row differs from its AGE of 28 because it came through the Else formula, and the
    // blank carries through.
    EXPECT_EQ(column("TWICE"), (QStringList{"34", "51", "54", "", "34"}));
    item("Save1")->trigger();
    // Opening the project again without a restart reads the column back from what was just saved.
    open();
    EXPECT_EQ(column("TWICE"), (QStringList{"34", "51", "54", "", "34"}));
}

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
            // Sends one group of values to a label. The old selection is cleared first so that
            // groups don't mix, and each value must still be in VList: recoded values leave it,
            // and first() on an empty result is not allowed.
            auto choose = [r](const QStringList& values, const QString& to) {
                r->VList->clearSelection();
                for (const QString& v : values)
                    r->VList->findItems(v, Qt::MatchExactly).first()->setSelected(true);
                r->VList2->setEditText(to);
                QTest::mouseClick(r->RecodeBtn, Qt::LeftButton);
            };
            choose({QStringLiteral("28"), QStringLiteral("34")}, QStringLiteral("young"));
            choose({QStringLiteral("51")}, QStringLiteral("old"));
            // The list holds each distinct value once, so it starts with 28, 34, 51 and <missing>;
            // taking out two and then one leaves a single entry. OK is available although
            // <missing> was given no group.
            EXPECT_EQ(r->VList->count(), 1) << "only <missing> is left";
            ASSERT_TRUE(r->OKBtn->isEnabled());
            QTest::mouseClick(r->OKBtn, Qt::LeftButton);
        });
        item("Recode1")->trigger();
        ASSERT_TRUE(steps.done()) << steps.remaining() << " steps left";
    }
    // The column stores codes, not labels: 34 and 28 become 1 (young), 51 becomes 2 (old), and the
    // blank age stays blank.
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
    // The labels must survive the restart along with the codes, since the frequency table and the
    // crosstab below show "young" and "old" instead of 1 and 2.
    EXPECT_EQ(KMisc::GetVar(QStringLiteral("AGEGRP"))->ValueLabel, (QStringList{"1 = 'young'", "2 = 'old'"}));
    EXPECT_EQ(column("AGEGRP"), (QStringList{"1", "2", "1", "", "1"}));
    EXPECT_EQ(column("AGE"), (QStringList{"34", "51", "28", "", "34"})) << "the source is kept";

    // Variables > Statistics... on the new variable, its chart, and a crosstab with GRADE; the
    // frequency table saved to disk and appended to the report, the crosstab printed.
    selectVariable(QStringLiteral("AGEGRP"));
    const QString saved = path("frequency.csv");
    ui.answers = {UiServices::mrNo};  // "Do you want to open the file?"
    // This hook and the two below replace the file, title and printer dialogs. They are set after
    // the restart because the earlier main window, with anything set on it, is gone.
    main->chooseTableFile = [&](const QString& title) {
        EXPECT_EQ(title, QStringLiteral("Frequency of AGEGRP"));
        return std::pair{saved, int(GridIOUnit::teCsv)};
    };
    QString printedTitle;
    QStringList printedRows;
    // Returning true accepts the title unchanged, so printedTitle later shows the program's own
    // default.
    main->askPrintTitle = [](QString&) { return true; };
    main->printGrid = [&](const GridIOUnit::TExportGrid& g, const QString& title) {
        printedTitle = title;
        for (const QStringList& row : g.cells) printedRows << row.join(u'|');
    };
    TDataSet* pages = parts->dataModule().OutTable;
    ASSERT_TRUE(pages);
    // Counts by walking the table, which moves its cursor and leaves it at the end; nothing below
    // relies on the current page.
    auto pageCount = [pages] {
        int n = 0;
        for (pages->First(); !pages->Eof(); pages->Next()) ++n;
        return n;
    };
    const int pagesBefore = pageCount();
    // The three steps are registered in the order their dialogs open, and they nest: the chart
    // opens from inside the statistics step, and the options from inside the chart step. The
    // variables captured by reference are declared out here so that they outlive the dialogs.
    kvtest::ModalSteps steps;
    QStringList rows, cross;
    int bars = 0;
    QString optionsMax;
    steps.then<TVarStatisticsDlg>([&](TVarStatisticsDlg* d) {
        // The grid may not be filled at the moment the dialog appears, so this keeps the event
        // loop running until the rows arrive or the wait times out.
        QTRY_VERIFY(d->FGrid->rowCount() > 1);
        for (int r = 0; r < d->FGrid->rowCount(); ++r)
            rows << StatisticsWindow::gridRow(d->FGrid, r).join(u'|');
        // This click returns only after the chart dialog, and the options dialog opened from it,
        // have been closed by their own steps.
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
        // The text is copied out while the dialog is open, to be checked once all the dialogs have
        // closed.
        optionsMax = o->MaxEdit->text();
        o->accept();
    });
    item("Statistics1")->trigger();
    ASSERT_TRUE(steps.done()) << steps.remaining() << " steps left";
    // The first percentage is of all five cases and the second of the four with a value: young is
    // 3/5 = 60% and 3/4 = 75%, old is 1/5 = 20% and 1/4 = 25%.
    EXPECT_EQ(rows, (QStringList{"young|3|60.0%|75.0%", "old|1|20.0%|25.0%"}));
    // One bar for each group; the missing case gets none.
    EXPECT_EQ(bars, 2);
    EXPECT_FALSE(optionsMax.isEmpty()) << "the options show the chart's value axis";
    // The first row is the header, with an empty corner cell. A combination with no cases is left
    // blank, not shown as 0, hence the two adjoining bars in "old||1".
    EXPECT_EQ(cross, (QStringList{"|Low|Mid", "young|1|1", "old||1"}));
    QFile file(saved);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(file.readAll());
    // The saved line must carry the same figures as the first grid row, with commas between the
    // cells.
    EXPECT_TRUE(text.contains(QStringLiteral("young,3,60.0%,75.0%"))) << text.toStdString();
    EXPECT_EQ(printedTitle, QStringLiteral("Crosstab of AGEGRP and GRADE"));
    // What reaches the printer must match the crosstab read from the screen, header row included.
    EXPECT_EQ(printedRows, (QStringList{"|Low|Mid", "young|1|1", "old||1"}));
    EXPECT_EQ(pageCount(), pagesBefore + 2) << "the crosstab and the chart";
    // The only question was whether to open the saved file.
    ASSERT_EQ(ui.messages.size(), 1u) << ui.messages.front().message.toStdString();
    EXPECT_EQ(ui.messages.front().message, QStringLiteral("Do you want to open the file?"));
}

}  // namespace

}  // namespace statistics_journey_test
