// A researcher selects a sentence about the storm, opens Retrieve > Query by Example..., finds
// the paragraphs like it, marks Bruno's as relevant too, codes the selected hits with Fear, saves,
// reopens and finds both coded. Another codes two passages with Fear, opens Retrieve > Code
// Similarity..., finds the uncoded paragraph that resembles them under Fear, codes every hit,
// saves, reopens and finds it coded.

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QToolButton>
#include <QTreeWidget>

#include "CopyingCompanion.h"
#include "core/KMiscText.h"
#include "forms/document/CodingWindowFixture.h"
#include "forms/retrieval/HitListFrm.h"
#include "forms/retrieval/QueryByExampleFrm.h"
#include "forms/retrieval/SimilarRetrievalFrm.h"
#include "retrieval/coding/HitList.h"
#include "support/ModalSteps.h"

namespace similarity_journey_test {

namespace {

using codingtest::CodingWindow;

// The codings of a case, read as the program reads it after reopening.
QStringList codingsOfCase(TMain& main, quint32 record) {
    // The pane must first stand on the record and then read it, because the bookmark list is taken
    // from the memo the pane shows. The pane stays on that case afterwards; the caller's earlier
    // case is not restored.
    main.casesPane().MoveToRecord(record);
    main.casesPane().ReadRecord();
    return main.casesPane().memo()->Memo().BookmarkList();
}

// An entry counts when it begins with the code name and a colon. The colon is part of the prefix
// so that Fear does not match an entry of a longer name such as "Fearless:". The comparison is
// case-sensitive, and an empty list gives false.
bool hasCode(const QStringList& codings, const QString& code) {
    for (const QString& c : codings)
        if (c.startsWith(code + u':')) return true;
    return false;
}

TEST_F(CodingWindow, JourneyQueryByExampleGradeAndCodeTheSelectedHits) {
    HitList::ForgetDeletedRow();
    openWithCodes();
    // The selection has to exist before the menu item is triggered, since the dialog is expected
    // to open with it as its sample text.
    selectByText(QStringLiteral("Then the storm came."));
    {
        kvtest::ModalSteps steps;
        // The step is registered before the menu item is triggered, because the trigger opens the
        // dialog and the step drives it from inside. A failed ASSERT in the lambda leaves the
        // lambda, not the test.
        steps.then<TQueryByExampleDlg>([&](TQueryByExampleDlg* d) {
            EXPECT_EQ(d->SampleText->toPlainText(), QStringLiteral("Then the storm came."));
            d->StopListNames->setCurrentIndex(0);
            // Qt emits activated for a user's choice but not for setCurrentIndex, so the signal is
            // sent by hand to make the dialog take over the new stop list.
            emit d->StopListNames->activated(0);
            // The lowest threshold keeps weak matches in the list: Bruno's paragraph shares just
            // "the" and "storm" with the sample.
            d->MinCriteria->setValue(0.0);
            ASSERT_TRUE(d->RunBtn->isEnabled());
            QTest::mouseClick(d->RunBtn, Qt::LeftButton);
            ASSERT_EQ(d->OvcNotebook1->currentIndex(), 1);
            // The rows are found by their text, and -1 means not found. The grades are indexed by
            // the same row numbers as the grid.
            int bruno = -1, sample = -1;
            for (int r = 0; r < d->SGrid->rowCount(); ++r) {
                if (d->SGrid->item(r, 1)->text() == QStringLiteral("Bruno remembered the storm.")) bruno = r;
                if (d->SGrid->item(r, 1)->text() == QStringLiteral("Then the storm came.")) sample = r;
            }
            // This has to stop the step when Bruno's row is missing, because -1 converted to
            // size_t below would become a huge index into the grades.
            ASSERT_GE(bruno, 0);
            ASSERT_EQ(sample, 0) << "the sample itself is the best suggestion";
            EXPECT_EQ(d->search().grades[0], QueryByExampleFrm::GradeRelevant);
            EXPECT_EQ(d->search().grades[std::size_t(bruno)], QueryByExampleFrm::GradeUndefined);
            // A click on Bruno's question mark grades it relevant.
            const QRect cell = d->SGrid->visualItemRect(d->SGrid->item(bruno, 0));
            // Item views receive mouse events on their viewport, and visualItemRect gives viewport
            // coordinates, so the click is sent there and not to the grid itself.
            QTest::mouseClick(d->SGrid->viewport(), Qt::LeftButton, Qt::NoModifier, cell.center());
            EXPECT_EQ(d->search().grades[std::size_t(bruno)], QueryByExampleFrm::GradeRelevant);
            EXPECT_TRUE(d->RunAgainBtn->isEnabled());
            d->OvcNotebook1->setCurrentIndex(2);
            // The two hits are the sample, graded relevant from the start, and Bruno's paragraph,
            // graded by the click.
            EXPECT_EQ(d->windowTitle(), QStringLiteral("Query by example - 2 Hits"));
            // The selected hits go to the text-mining companion, their text as a memo field.
            {
                companiontest::CopyingCompanion companion(path(QStringLiteral("companion")));
                // Setting the index a tab widget already has emits no change signal. Going to page
                // 1 and back to 2 makes the hits page refresh now that the companion exists,
                // before the button's state is checked.
                d->OvcNotebook1->setCurrentIndex(1);
                d->OvcNotebook1->setCurrentIndex(2);
                auto* handOver = d->findChild<QToolButton*>(QStringLiteral("RunLexmetra"));
                ASSERT_NE(handOver, nullptr);
                ASSERT_TRUE(handOver->isEnabled());
                EXPECT_EQ(d->findChild<QToolButton*>(QStringLiteral("AIQueryBtn")), nullptr)
                    << "this window asks the AI nothing";
                QTest::mouseClick(handOver, Qt::LeftButton);
                QStringList texts = companiontest::CopyingCompanion::column(companion.handed(), QStringLiteral("TEXT"));
                // Sorting makes the comparison independent of the order in which the hits are
                // handed over.
                texts.sort();
                EXPECT_EQ(texts, (QStringList{QStringLiteral("Bruno remembered the storm."),
                                              QStringLiteral("Then the storm came.")}));
            }
            d->CodeList2->setCurrentText(QStringLiteral("Fear"));
            // The confirmation comes up during the click on Code All, so its answer must be queued
            // beforehand.
            ui.answers = {UiServices::mrYes};
            QTest::mouseClick(d->CodeAllBtn, Qt::LeftButton);
            EXPECT_EQ(ui.messages.back().message, QStringLiteral("Are you sure you want to code all 2 hits?"));
            d->accept();
        });
        item("QuerybyExample1")->trigger();
        // If the dialog never opened, none of the checks in the step would have run; this turns
        // that into a failure.
        ASSERT_TRUE(steps.done());
    }
    EXPECT_EQ(logged().count(QStringLiteral("AQE")), 1);
    // Both hits are coded in one command, so the log holds one KHA entry and not one per hit.
    EXPECT_EQ(logged().count(QStringLiteral("KHA")), 1);
    // The index was stored with the project's support data.
    EXPECT_TRUE(parts->dataModule().FindMiscData(QueryByExampleFrm::kExactIndexType).has_value());
    save();
    reopen();
    EXPECT_TRUE(hasCode(codingsOfCase(*main, 1), QStringLiteral("Fear")));
    EXPECT_TRUE(hasCode(codingsOfCase(*main, 2), QStringLiteral("Fear")));
}

TEST_F(CodingWindow, JourneyCodeSimilarityFindsAndCodesTheResemblingParagraph) {
    HitList::ForgetDeletedRow();
    openWithCodes();
    codeText(QStringLiteral("the storm"), QStringLiteral("Fear"));
    codeText(QStringLiteral("the harbour"), QStringLiteral("Fear"));
    {
        kvtest::ModalSteps steps;
        steps.then<TSimilarRetrievalDlg>([&](TSimilarRetrievalDlg* d) {
            d->StopListNames->setCurrentIndex(0);
            emit d->StopListNames->activated(0);
            // A low threshold lets Bruno's paragraph through, which has little more than "the
            // storm" in common with the coded examples.
            d->MinSimilarity->setValue(0.1);
            ASSERT_TRUE(d->RunBtn->isEnabled());
            QTest::mouseClick(d->RunBtn, Qt::LeftButton);
            ASSERT_EQ(d->Pages->currentIndex(), 1);
            // Fear is the one code with codings to serve as examples, so the tree has a single top
            // entry.
            ASSERT_EQ(d->CodeList->topLevelItemCount(), 1);
            EXPECT_EQ(d->CodeList->topLevelItem(0)->text(0), QStringLiteral("Fear"));
            // Alice's paragraphs are coded Fear already: only Bruno's is proposed.
            ASSERT_EQ(d->hitList().NbHits(), 1);
            // Highlight marks in the cell text are stripped first, so that the plain sentence is
            // compared.
            EXPECT_EQ(KMisc::NoHighlight(d->HitGrid->item(0, 2)->text()), QStringLiteral("Bruno remembered the storm."));
            EXPECT_EQ(d->CodeList2->currentText(), QStringLiteral("Fear"));
            ui.answers = {UiServices::mrYes};
            QTest::mouseClick(d->CodeAllBtn, Qt::LeftButton);
            EXPECT_EQ(d->hitList().NbHits(), 0) << "coded hits leave the code's list";
            // Asking for the code again rebuilds its list, which shows that the coded hit is
            // really out of the results and not just cleared from view.
            d->ShowCode(QStringLiteral("Fear"));
            EXPECT_EQ(d->hitList().NbHits(), 0);
            d->accept();
        });
        item("CodeSimilarity1")->trigger();
        ASSERT_TRUE(steps.done());
    }
    EXPECT_EQ(logged().count(QStringLiteral("KHA")), 1);
    save();
    reopen();
    EXPECT_TRUE(hasCode(codingsOfCase(*main, 2), QStringLiteral("Fear")));

    // Without any coding of the chosen codes the window says so.
    {
        kvtest::ModalSteps steps;
        steps.then<TSimilarRetrievalDlg>([&](TSimilarRetrievalDlg* d) {
            d->SelectedCodes->setChecked(true);
            // Joy has to be in the code list, as first() needs a match, but nothing is coded with
            // it. The run therefore has no example to start from and the results page stays
            // disabled.
            d->CodesList->findItems(QStringLiteral("Joy"), Qt::MatchExactly).first()->setCheckState(Qt::Checked);
            QTest::mouseClick(d->RunBtn, Qt::LeftButton);
            EXPECT_EQ(ui.messages.back().message, SimilarRetrievalFrm::kNoExample);
            EXPECT_FALSE(d->Pages->isTabEnabled(1));
            d->reject();
        });
        item("CodeSimilarity1")->trigger();
        ASSERT_TRUE(steps.done());
    }
}

}  // namespace

}  // namespace similarity_journey_test
