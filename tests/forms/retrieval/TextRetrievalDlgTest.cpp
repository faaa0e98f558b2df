// The Text Retrieval window driven from the main window over a real project: searching
// paragraphs and sentences, showing and coding hits, faulty expressions, the uncoded-only rule,
// saved queries and a logged run opened again.

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QToolButton>

#include "core/DataM.h"
#include "core/KMiscText.h"
#include "forms/document/CodingWindowFixture.h"
#include "forms/retrieval/HitListFrm.h"
#include "forms/retrieval/QueryFrm.h"
#include "forms/retrieval/TextRetrievalFrm.h"
#include "retrieval/coding/HitList.h"
#include "support/ModalSteps.h"

namespace text_retrieval_dlg_test {

namespace {

using codingtest::CodingWindow;
using namespace TextRetrievalFrm;

// Base for the tests below, which all work on the project's small texts: a first paragraph with
// the harbour and "It was calm.", then "Then the storm came.", and Bruno's paragraph in a second
// document.
class TextRetrievalWindow : public CodingWindow {
protected:
    void SetUp() override {
        // The base goes first; the two resets then clear state that is kept outside this object
        // and would survive from an earlier test.
        CodingWindow::SetUp();
        QueryFrm::ResetQueryFrm();
        HitList::ForgetDeletedRow();
    }
    TSearchDlg& dlg() { return main->searchDlg(); }
    void open() {
        main->menuItem(QStringLiteral("Textretrieval1"))->trigger();
        ASSERT_TRUE(dlg().isVisible());
    }
    // Works only for an expression that enables the Run button. A blank one fails the assertion,
    // which leaves this helper but not the calling test.
    void search(const QString& expression) {
        dlg().ExpressionStr->setEditText(expression);
        ASSERT_TRUE(dlg().RunBtn->isEnabled());
        QTest::mouseClick(dlg().RunBtn, Qt::LeftButton);
    }
    // Row 0 holds the column titles, so the first hit is row 1. An unknown title or row gives an
    // empty string, which then fails the comparison instead of crashing.
    QString cell(int row, const QString& title) {
        const HitList::Rows& rows = dlg().hitList().rows();
        return rows.value(row).value(int(rows.value(0).indexOf(title)));
    }
};

// One pass through the life of a hit: found, shown, coded, then left out because it is coded.
// Later steps rely on row 1 still being the selected hit.
TEST_F(TextRetrievalWindow, ParagraphHitsAreShownHighlightedAndCoded) {
    openWithCodes();
    open();
    EXPECT_EQ(dlg().Query().docVars.size(), 1) << "the current document variable is ticked";
    EXPECT_TRUE(dlg().ExpressionStr->currentText().isEmpty()) << "no example expression to run by mistake";
    search(QStringLiteral("storm"));
    EXPECT_EQ(dlg().windowTitle(), QStringLiteral("Text Retrieval - 2 Hits"));
    EXPECT_EQ(dlg().Notebook->currentIndex(), 1);
    EXPECT_EQ(cell(1, QStringLiteral("Text")), QStringLiteral("Then the <B>STORM</B> came."));
    // Paragraphs are numbered from 1: the storm comes in the second one.
    EXPECT_EQ(cell(1, QStringLiteral("Paragraph")), QStringLiteral("2"));
    EXPECT_EQ(cell(2, QStringLiteral("Nb hits")), QStringLiteral("1"));
    EXPECT_TRUE(dlg().HitGrid->isColumnHidden(0)) << "the locator";
    EXPECT_EQ(logged().count(QStringLiteral("ATR")), 1);

    // Selecting a hit shows its paragraph in the main window.
    dlg().hitList().SelectRow(2);
    EXPECT_TRUE(doc().Text().startsWith(QStringLiteral("Bruno")));
    EXPECT_EQ(doc().SelText(), QStringLiteral("Bruno remembered the storm."));
    dlg().hitList().SelectRow(1);
    EXPECT_EQ(doc().SelText(), QStringLiteral("Then the storm came."));

    // Coding the selected hit codes its paragraph.
    dlg().CodeList2->setCurrentText(QStringLiteral("Fear"));
    ASSERT_TRUE(dlg().CodeBtn->isEnabled());
    QTest::mouseClick(dlg().CodeBtn, Qt::LeftButton);
    ASSERT_EQ(codings().size(), 1);
    EXPECT_TRUE(codings().first().startsWith(QStringLiteral("Fear:")));
    EXPECT_EQ(logged().count(QStringLiteral("KHM")), 1);

    // The coded paragraph now stays out of an uncoded-only listing of every paragraph.
    dlg().Notebook->setCurrentIndex(0);
    dlg().isRetrieveAll->setChecked(true);
    dlg().UncodedBtn->setChecked(true);
    QTest::mouseClick(dlg().RunBtn, Qt::LeftButton);
    EXPECT_EQ(dlg().windowTitle(), QStringLiteral("Text Retrieval - 2 Hits"));
    EXPECT_EQ(cell(1, QStringLiteral("Nb hits")), QStringLiteral("0"));
    EXPECT_TRUE(cell(1, QStringLiteral("Text")).startsWith(QStringLiteral("Alice talked")));
}

// A search without a result and a search that cannot be run end alike: the title says 0 hits, and
// after the empty search the first page stays in front with the hits page disabled.
TEST_F(TextRetrievalWindow, NoHitAndFaultyExpressions) {
    openWithCodes();
    open();
    search(QStringLiteral("volcano"));
    EXPECT_EQ(dlg().windowTitle(), QStringLiteral("Text Retrieval - 0 Hits"));
    EXPECT_EQ(dlg().Notebook->currentIndex(), 0);
    EXPECT_FALSE(dlg().Notebook->isTabEnabled(1));

    ui.messages.clear();
    search(QStringLiteral("(storm OR calm"));
    ASSERT_FALSE(ui.messages.empty());
    EXPECT_EQ(ui.messages.back().message, QStringLiteral("Missing closing parenthesis"));
    EXPECT_EQ(dlg().windowTitle(), QStringLiteral("Text Retrieval - 0 Hits"));
    // The messages are not cleared here, so the check reads the last one, which must be the new
    // one and not the missing parenthesis.
    search(QStringLiteral("@weather"));
    EXPECT_EQ(ui.messages.back().message, QStringLiteral("Thesaurus entry @weather not found!"));
    EXPECT_EQ(logged().count(QStringLiteral("ATR")), 3) << "every run is logged, also a faulty one";

    // An empty expression leaves nothing to search for.
    dlg().ExpressionStr->setEditText(QStringLiteral("  "));
    EXPECT_FALSE(dlg().RunBtn->isEnabled());
    dlg().isRetrieveAll->setChecked(true);
    EXPECT_TRUE(dlg().RunBtn->isEnabled());
}

// The three sentences are "It was calm.", "Then the storm came." and Bruno's. The first hit is
// sentence 2 of its paragraph, and selecting it must leave the harbour sentence before it
// unselected.
TEST_F(TextRetrievalWindow, SentenceHitsSelectTheirSentence) {
    openWithCodes();
    open();
    dlg().SearchUnit->setCurrentIndex(UnitSentences);
    search(QStringLiteral("calm OR storm"));
    EXPECT_EQ(dlg().windowTitle(), QStringLiteral("Text Retrieval - 3 Hits"));
    EXPECT_EQ(cell(1, QStringLiteral("Text")), QStringLiteral("It was <B>CALM</B>."));
    EXPECT_EQ(cell(1, QStringLiteral("Sentence")), QStringLiteral("2"));
    dlg().hitList().SelectRow(1);
    EXPECT_EQ(doc().SelText(), QStringLiteral("It was calm."));
}

// Takes one set of options through two ways back, a saved query and the lines of a log entry. The
// window is reset with a default query before each, so what is read afterwards comes from the
// store and not from leftovers. No search is run at any point.
TEST_F(TextRetrievalWindow, SavedQueryAndLoggedRunComeBack) {
    openWithCodes();
    open();
    dlg().SearchUnit->setCurrentIndex(UnitSentences);
    dlg().ExpressionStr->setEditText(QStringLiteral("harbour NOT storm"));
    dlg().WholeWord->setChecked(false);
    dlg().CaseSensitive->setChecked(true);
    {
        // The step is queued before the click, because the click opens a modal dialog and does not
        // return until that has closed. done() then confirms that the dialog really came up.
        kvtest::ModalSteps steps;
        steps.then<TQueryDlg>([](TQueryDlg* q) {
            EXPECT_EQ(q->NameEdit->text(), QStringLiteral("Text Retrieval #1"));
            QTest::mouseClick(q->SaveBtn, Qt::LeftButton);
        });
        QTest::mouseClick(dlg().SaveQueryBtn, Qt::LeftButton);
        ASSERT_TRUE(steps.done());
    }
    const TextQuery saved = dlg().Query();
    dlg().SetQuery(TextQuery{});
    // Ticked after the reset and before loading, so that a load which touched this choice would
    // show.
    dlg().isRetrieveAll->setChecked(true);
    ASSERT_TRUE(dlg().LoadQueryBtn->isEnabled());
    {
        kvtest::ModalSteps steps;
        steps.then<TQueryDlg>([](TQueryDlg* q) {
            q->NameCombo->setEditText(QStringLiteral("Text Retrieval #1"));
            QTest::mouseClick(q->OpenBtn, Qt::LeftButton);
        });
        QTest::mouseClick(dlg().LoadQueryBtn, Qt::LeftButton);
        ASSERT_TRUE(steps.done());
    }
    const TextQuery back = dlg().Query();
    EXPECT_EQ(back.unit, UnitSentences);
    EXPECT_EQ(back.expression, saved.expression);
    EXPECT_FALSE(back.wholeWords);
    EXPECT_TRUE(back.caseSensitive);
    EXPECT_EQ(back.docVars, saved.docVars);
    EXPECT_TRUE(back.retrieveAll) << "the retrieve-all choice is not part of a saved query";

    // A logged run opens the window with its options; the search waits for the user.
    LogFrm::LogOptionList = KMisc::NoHighlight(TRInfo(saved)).split(QStringLiteral("\r\n"));
    dlg().SetQuery(TextQuery{});
    dlg().LoadLogOptions();
    const TextQuery rerun = dlg().Query();
    EXPECT_EQ(rerun.unit, UnitSentences);
    EXPECT_EQ(rerun.expression, saved.expression);
    EXPECT_FALSE(rerun.wholeWords);
    EXPECT_TRUE(rerun.caseSensitive);
    EXPECT_FALSE(rerun.retrieveAll);
    EXPECT_EQ(rerun.docVars, saved.docVars);
    // Neither saving, loading nor reopening counts as a run, so the log has no search entry.
    EXPECT_EQ(logged().count(QStringLiteral("ATR")), 0);
    // Emptied because the list outlives the test.
    LogFrm::LogOptionList.clear();
}

}  // namespace

}  // namespace text_retrieval_dlg_test
