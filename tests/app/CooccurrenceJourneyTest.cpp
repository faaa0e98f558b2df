// A researcher asks which codes go together: codes passages in two cases, opens Analyze >
// Coding Co-occurrences..., chooses to count within documents, reads the co-occurrence,
// similarity and agglomeration tables, saves the options as a query, saves and reopens the
// project, opens Case Similarity..., loads the query back and re-runs the logged analysis.

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QToolButton>

#include "core/DataM.h"
#include "core/KMiscFolders.h"
#include "core/KMiscText.h"
#include "forms/core/CheckLists.h"
#include "forms/document/CodingWindowFixture.h"
#include "forms/multivariate/Dendrodfm.h"
#include "forms/retrieval/QueryFrm.h"
#include "support/ModalSteps.h"

namespace cooccurrence_journey_test {

namespace {

class CooccurrenceJourney : public codingtest::CodingWindow {
protected:
    void codeBothCases() {
        openWithCodes();
        codeText(QStringLiteral("the harbour"), QStringLiteral("Joy"));
        codeText(QStringLiteral("the storm"), QStringLiteral("Fear"));
        main->casesPane().NextCaseBtnClick();
        codeText(QStringLiteral("the storm"), QStringLiteral("Fear"));
        main->casesPane().FirstCaseBtnClick();
    }
    QString lastLogged(const QString& command) {
        TDataSet* log = parts->dataModule().LogTable;
        QString options;
        for (log->First(); !log->Eof(); log->Next())
            if (log->FieldByName(QStringLiteral("Command"))->AsString().trimmed() == command)
                options = log->FieldByName(QStringLiteral("Options"))->AsString();
        return options.section(u'\t', 2, 2);
    }
    static QString cell(QTableWidget* g, int row, int column) {
        return g->item(row, column) ? g->item(row, column)->text() : QString();
    }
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
        steps.then<TDendrogram>([&](TDendrogram* w) {
            EXPECT_EQ(w->windowTitle(), QStringLiteral("Coding Co-occurrences"));
            EXPECT_TRUE(w->ClusterWord->isChecked());
            EXPECT_EQ(w->OvcNotebook1->currentIndex(), int(TDendrogram::OptionsPage));
            EXPECT_EQ(CheckLists::checkedItems(w->CodeList1), QStringList({"Joy", "Fear"}));
            w->OccIndicator->setCurrentIndex(Cooccurrence::WithinDocument);
            w->Coefficient->setCurrentIndex(0);
            w->OvcNotebook1->setCurrentIndex(TDendrogram::TablePage);
            ASSERT_TRUE(w->similarityReady());
            // Alice's document holds Joy and Fear, Bruno's Fear alone.
            EXPECT_EQ(w->CoGrid->verticalHeaderItem(0)->text(), QStringLiteral("Fear"));
            EXPECT_EQ(cell(w->CoGrid, 0, 0), QStringLiteral("2"));
            EXPECT_EQ(cell(w->CoGrid, 1, 0), QStringLiteral("1"));
            EXPECT_EQ(cell(w->SGrid, 1, 0).replace(u',', u'.'), QStringLiteral("0.500"));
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
        item("Bycode1")->trigger();
        ASSERT_TRUE(steps.done());
    }
    const QString loggedRun = lastLogged(QStringLiteral("ACC"));
    EXPECT_TRUE(loggedRun.contains(QStringLiteral("within document"))) << loggedRun.toStdString();

    save();
    reopen();

    // Case Similarity... opens the same window for cases; the saved query turns it back.
    {
        kvtest::ModalSteps steps;
        steps.then<TDendrogram>([&](TDendrogram* w) {
            EXPECT_EQ(w->windowTitle(), QStringLiteral("Case Similarity"));
            EXPECT_TRUE(w->ClusterRecords->isChecked());
            EXPECT_FALSE(w->OccIndicator->isVisibleTo(w));
            ASSERT_TRUE(w->LoadQueryBtn->isEnabled());
            QTest::mouseClick(w->LoadQueryBtn, Qt::LeftButton);
            EXPECT_TRUE(w->ClusterWord->isChecked());
            EXPECT_EQ(w->OccIndicator->currentIndex(), int(Cooccurrence::WithinDocument));
            w->reject();
        });
        steps.then<TQueryDlg>([](TQueryDlg* q) {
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
        LogFrm::LogOptionList = KMisc::NoHighlight(loggedRun).split(QStringLiteral("\r\n"));
        TDendrogram again(*main);
        again.LoadLogOptions();
        LogFrm::LogOptionList.clear();
        ASSERT_TRUE(steps.done());
    }
}

TEST_F(CooccurrenceJourney, OptionRulesAndSettingsOfTheWindow) {
    codeBothCases();
    QTemporaryDir settings;
    const QString savedIni = KMisc::Inifilename;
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
            EXPECT_EQ(w->computations(), 1);
            w->OvcNotebook1->setCurrentIndex(TDendrogram::OptionsPage);
            w->Coefficient->setCurrentIndex(3);
            EXPECT_EQ(w->similarityKind(), 1) << "cosine computes Jaccard";
            EXPECT_FALSE(w->similarityReady());
            w->OvcNotebook1->setCurrentIndex(TDendrogram::TablePage);
            EXPECT_EQ(w->computations(), 2);
            w->FullMatrix->setChecked(true);
            EXPECT_FALSE(cell(w->SGrid, 0, 1).isEmpty()) << "full matrices fill the upper triangle";
            w->reject();
        });
        item("Bycode1")->trigger();
        ASSERT_TRUE(steps.done());
    }
    // A new window shows what the last one chose.
    {
        TDendrogram w(*main);
        EXPECT_EQ(w.Coefficient->currentIndex(), 3);
        EXPECT_EQ(w.OccIndicator->currentIndex(), int(Cooccurrence::InWindow));
        EXPECT_TRUE(w.FullMatrix->isChecked());
        EXPECT_EQ(w.similarityKind(), 1);
    }
    KMisc::Inifilename = savedIni;
}

}  // namespace
}  // namespace cooccurrence_journey_test
