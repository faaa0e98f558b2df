// A researcher looks at the order of codes in the running program: codes passages in two cases,
// opens Analyze > Coding Sequences..., searches, reads the matrix and the list, lists the
// sequences of a pair and codes them all, saves the query, saves and reopens the project, loads
// the query back and re-runs the logged search. Another builds a quotation matrix from the
// Coding by Variable window's crosstab, appends it to the report, and after reopening finds the
// matrix settings kept in the project.

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableWidget>
#include <QToolButton>

#include "CopyingCompanion.h"
#include "core/DataM.h"
#include "core/KMiscOptions.h"
#include "core/KMiscText.h"
#include "forms/document/CodingWindowFixture.h"
#include "forms/retrieval/CodeSequence.h"
#include "forms/retrieval/FrameworkFrm.h"
#include "forms/retrieval/FrameworkSettingsFrm.h"
#include "forms/retrieval/HitListFrm.h"
#include "forms/retrieval/QueryFrm.h"
#include "forms/statistics/CodeFreqFrm.h"
#include "retrieval/coding/HitList.h"
#include "support/ModalSteps.h"

namespace sequences_journey_test {

namespace {

class SequencesJourney : public codingtest::CodingWindow {
protected:
    void codeBothCases() {
        openWithCodes();
        codeText(QStringLiteral("the harbour"), QStringLiteral("Joy"));
        codeText(QStringLiteral("the storm"), QStringLiteral("Fear"));
        main->casesPane().NextCaseBtnClick();
        codeText(QStringLiteral("the storm"), QStringLiteral("Fear"));
        main->casesPane().FirstCaseBtnClick();
    }
    int pageCount() {
        TDataSet* out = parts->dataModule().OutTable;
        int n = 0;
        for (out->First(); !out->Eof(); out->Next()) ++n;
        return n;
    }
    QString lastLogged(const QString& command) {
        TDataSet* log = parts->dataModule().LogTable;
        QString options;
        for (log->First(); !log->Eof(); log->Next())
            if (log->FieldByName(QStringLiteral("Command"))->AsString().trimmed() == command)
                options = log->FieldByName(QStringLiteral("Options"))->AsString();
        return options.section(u'\t', 2, 2);
    }
};

TEST_F(SequencesJourney, FindSequencesCodeThemSaveTheQueryAndRerunTheLoggedSearch) {
    QueryFrm::ResetQueryFrm();
    HitList::ForgetDeletedRow();
    codeBothCases();

    main->menuItem(QStringLiteral("Sequence1"))->trigger();
    TCodeSequenceForm& form = main->codeSequenceForm();
    ASSERT_TRUE(form.isVisible());
    form.Maximum->setChecked(false);
    QTest::mouseClick(form.RunBtn, Qt::LeftButton);
    ASSERT_EQ(form.Notebook->currentIndex(), int(TCodeSequenceForm::MatrixPage));
    // Over the matrix the caption counts no hits, and "Show:" offers the seven statistics.
    EXPECT_EQ(form.windowTitle(), QStringLiteral("Code Sequences Finder"));
    EXPECT_EQ(form.MatrixType->count(), 7);
    EXPECT_EQ(form.MatrixType->currentText(), QStringLiteral("Z value"));
    EXPECT_EQ(form.MatrixType->itemText(6), QStringLiteral("Probability"));
    const int pagesBefore = pageCount();
    QTest::mouseClick(form.ListReportBtn, Qt::LeftButton);
    EXPECT_EQ(pageCount(), pagesBefore + 1);

    // The query is saved under a name.
    {
        kvtest::ModalSteps steps;
        steps.then<TQueryDlg>([](TQueryDlg* q) {
            q->NameEdit->setText(QStringLiteral("Joy then fear"));
            QTest::mouseClick(q->SaveBtn, Qt::LeftButton);
        });
        QTest::mouseClick(form.SaveQueryBtn, Qt::LeftButton);
        ASSERT_TRUE(steps.done());
    }

    // The sequences of Joy -> Fear, all coded with Joy after the confirmation.
    form.SeqList->setCurrentIndex(form.SeqList->findText(QStringLiteral("Joy -> Fear")));
    form.SeqListChange();
    ASSERT_EQ(form.hitList().NbHits(), 1);
    // The sequence goes to the text-mining companion: both codes' segments as its text.
    {
        companiontest::CopyingCompanion companion(path(QStringLiteral("companion")));
        form.SeqListChange();
        auto* handOver = form.findChild<QToolButton*>(QStringLiteral("RunLexmetra"));
        ASSERT_NE(handOver, nullptr);
        ASSERT_TRUE(handOver->isEnabled());
        QTest::mouseClick(handOver, Qt::LeftButton);
        const QJsonArray handed = companion.handed();
        ASSERT_EQ(handed.size(), 1);
        EXPECT_EQ(companiontest::CopyingCompanion::column(handed, QStringLiteral("JOY")),
                  QStringList{QStringLiteral("the harbour")});
        EXPECT_EQ(companiontest::CopyingCompanion::column(handed, QStringLiteral("FEAR")),
                  QStringList{QStringLiteral("the storm")});
    }
    form.CodeList2->setCurrentIndex(form.CodeList2->findText(QStringLiteral("Joy")));
    form.hitList().SelectRow(1);
    ui.answers = {UiServices::mrYes};
    QTest::mouseClick(form.CodeAllBtn, Qt::LeftButton);
    EXPECT_EQ(logged().count(QStringLiteral("KHA")), 1);
    const QString loggedRun = lastLogged(QStringLiteral("ACS"));

    save();
    form.close();
    reopen();

    // After reopening: the query loads back; the logged run comes back too, and a new search
    // counts the new Joy coding.
    main->menuItem(QStringLiteral("Sequence1"))->trigger();
    EXPECT_FALSE(form.Notebook->isTabEnabled(TCodeSequenceForm::MatrixPage)) << "the old results are gone";
    form.Maximum->setChecked(true);
    ASSERT_TRUE(form.LoadQueryBtn->isEnabled());
    {
        kvtest::ModalSteps steps;
        steps.then<TQueryDlg>([](TQueryDlg* q) {
            q->NameCombo->setEditText(QStringLiteral("joy then fear"));
            QTest::mouseClick(q->OpenBtn, Qt::LeftButton);
        });
        QTest::mouseClick(form.LoadQueryBtn, Qt::LeftButton);
        ASSERT_TRUE(steps.done());
    }
    EXPECT_FALSE(form.Maximum->isChecked());
    form.Maximum->setChecked(true);
    LogFrm::LogOptionList = KMisc::NoHighlight(loggedRun).split(QStringLiteral("\r\n"));
    form.LoadLogOptions();
    LogFrm::LogOptionList.clear();
    EXPECT_FALSE(form.Maximum->isChecked());
    QTest::mouseClick(form.RunBtn, Qt::LeftButton);
    EXPECT_EQ(form.tables().frequency(QStringLiteral("Joy")), 2);
}

TEST_F(SequencesJourney, QuotationMatrixFromTheCrosstabKeptInTheProject) {
    CodeFreqFrm::ResetCodeFreqFrm();
    codeBothCases();
    QStringList headers, cells;
    const int pagesBefore = pageCount();
    {
        kvtest::ModalSteps steps;
        steps.then<TCodeFreqDlg>([&](TCodeFreqDlg* dlg) {
            dlg->VarList->setCurrentIndex(dlg->VarList->findText(QStringLiteral("NAME")));
            QTest::mouseClick(dlg->RunBtn, Qt::LeftButton);
            ASSERT_TRUE(dlg->FrameworkBtn->isEnabled());
            QTest::mouseClick(dlg->FrameworkBtn, Qt::LeftButton);
            dlg->accept();
        });
        steps.then<TFrameworkSettingsDlg>([](TFrameworkSettingsDlg* s) {
            EXPECT_FALSE(s->MemoList->isVisible()) << "the crosstab's documents are read";
            EXPECT_TRUE(s->isCaseDescriptor->isVisible());
            s->MaxQuotes->setValue(9);
            QTest::mouseClick(s->RunBtn, Qt::LeftButton);
        });
        steps.then<TFrameworkDlg>([&](TFrameworkDlg* f) {
            for (int c = 0; c < f->FGrid->columnCount(); ++c) headers << f->FGrid->horizontalHeaderItem(c)->text();
            for (int r = 0; r < f->FGrid->rowCount(); ++r)
                for (int c = 0; c < f->FGrid->columnCount(); ++c)
                    cells << (f->FGrid->item(r, c) ? f->FGrid->item(r, c)->text() : QString());
            ASSERT_TRUE(f->ReportBtn->isVisible());
            QTest::mouseClick(f->ReportBtn, Qt::LeftButton);
            f->accept();
        });
        main->menuItem(QStringLiteral("Codestatistics1"))->trigger();
        ASSERT_TRUE(steps.done());
    }
    // A column per value of NAME; the case descriptor closes each case's excerpts.
    EXPECT_EQ(headers.size(), 2);
    EXPECT_TRUE(std::any_of(cells.begin(), cells.end(),
                            [](const QString& c) { return c.startsWith(QStringLiteral("the harbour\n")); }))
        << cells.join(u'|').toStdString();
    EXPECT_EQ(pageCount(), pagesBefore + 1);

    save();
    reopen();
    EXPECT_EQ(KMisc::GetLpjOption("QUOTATION", "Maximum", 0), 9);
    // From the menu the stored settings come back.
    int shownMaximum = 0;
    main->quotationDlgPrepared = [&](TFrameworkSettingsDlg& s) {
        s.execDialog = [&](QDialog* d) {
            if (auto* settings = qobject_cast<TFrameworkSettingsDlg*>(d)) shownMaximum = settings->MaxQuotes->value();
            return int(QDialog::Rejected);
        };
    };
    main->menuItem(QStringLiteral("QuotationMatrix1"))->trigger();
    main->quotationDlgPrepared = nullptr;
    EXPECT_EQ(shownMaximum, 9);
}

}  // namespace
}  // namespace sequences_journey_test
