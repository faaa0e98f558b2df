// The Code Sequences Finder and the quotation matrix, driven from the main window over a real
// project: sequences found, their statistics, the coloured matrix and a cell's summary, the
// sequences of a pair shown and coded; the matrix built from the menu and from the crosstab,
// transposed, resized, edited and exported.

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableWidget>
#include <QTextEdit>
#include <QToolButton>

#include "core/DataM.h"
#include "core/KMiscOptions.h"
#include "core/KMiscText.h"
#include "forms/core/CheckLists.h"
#include "forms/document/CodingWindowFixture.h"
#include "forms/mainwindow/GridExport.h"
#include "forms/retrieval/CodeSequence.h"
#include "forms/retrieval/FrameworkEditor.h"
#include "forms/retrieval/FrameworkFrm.h"
#include "forms/retrieval/FrameworkSettingsFrm.h"
#include "forms/retrieval/HitListFrm.h"
#include "forms/retrieval/MyInputQueryFrm.h"
#include "forms/retrieval/QueryFrm.h"
#include "forms/statistics/CodeFreqFrm.h"
#include "retrieval/coding/HitList.h"
#include "statistics/SequenceStats.h"
#include "support/ModalSteps.h"

namespace code_sequence_form_test {

namespace {

using codingtest::CodingWindow;

// Fixture for both groups of tests: it codes a small two-case project through the main window and
// offers helpers that read grids and the command log. Everything goes through the window that
// CodingWindow opens, so a test must call codeBothCases first.
class SequenceWindow : public CodingWindow {
protected:
    void SetUp() override {
        CodingWindow::SetUp();
        // Neither call names a window: both act on state kept outside the fixture, which an
        // earlier test in the same process could have changed.
        QueryFrm::ResetQueryFrm();
        HitList::ForgetDeletedRow();
    }
    // Joy on "the harbour" then Fear on "the storm" in Alice's document; Fear in Bruno's.
    void codeBothCases() {
        // The project and its codes must be open before codeText has anything to work on. Joy ends
        // up used once and Fear twice, but only Alice's document holds both, so exactly one
        // Joy-to-Fear pair exists.
        openWithCodes();
        codeText(QStringLiteral("the harbour"), QStringLiteral("Joy"));
        codeText(QStringLiteral("the storm"), QStringLiteral("Fear"));
        main->casesPane().NextCaseBtnClick();
        codeText(QStringLiteral("the storm"), QStringLiteral("Fear"));
        // Goes back to Alice, so that a test starts on the document that holds the pair.
        main->casesPane().FirstCaseBtnClick();
    }
    TCodeSequenceForm& form() { return main->codeSequenceForm(); }
    // A missing item reads as an empty string, so a check for blank text passes for an absent cell
    // as well as for an empty one.
    QString text(QTableWidget* g, int row, int col) {
        QTableWidgetItem* it = g->item(row, col);
        return it ? it->text() : QString();
    }
    // The option text of the last logged entry of a command.
    QString lastLogged(const QString& command) {
        TDataSet* log = parts->dataModule().LogTable;
        QString options;
        // The loop has no early exit: each match overwrites the one before, so the latest entry
        // wins. It leaves the log table's cursor at the end.
        for (log->First(); !log->Eof(); log->Next())
            if (log->FieldByName(QStringLiteral("Command"))->AsString().trimmed() == command)
                options = log->FieldByName(QStringLiteral("Options"))->AsString();
        // Takes the third tab-separated field, counting from 0: "a\tb\tc" gives "c", and an entry
        // with fewer tabs gives an empty string.
        return options.section(u'\t', 2, 2);
    }
};

TEST_F(SequenceWindow, SearchFromTheMenuMatrixSummaryAndSequences) {
    codeBothCases();
    main->menuItem(QStringLiteral("Sequence1"))->trigger();
    ASSERT_TRUE(form().isVisible());
    ASSERT_TRUE(form().RunBtn->isEnabled());
    // The matrix page is shut until a search has found something; the run below opens it and moves
    // to it.
    EXPECT_FALSE(form().Notebook->isTabEnabled(TCodeSequenceForm::MatrixPage));
    QTest::mouseClick(form().RunBtn, Qt::LeftButton);
    EXPECT_TRUE(logged().contains(QStringLiteral("ACS")));
    EXPECT_EQ(form().Notebook->currentIndex(), int(TCodeSequenceForm::MatrixPage));
    // A pair is stored as its two code names, first code first, with a tab between. Bruno's lone
    // Fear has no partner and adds none.
    EXPECT_EQ(form().tables().pairs, QStringList{"Joy\tFear"});

    // The list: Joy once, Fear twice, one Joy followed by Fear.
    QTableWidget* list = form().ListGrid;
    ASSERT_EQ(list->rowCount(), 1);
    EXPECT_EQ(text(list, 0, 0), QStringLiteral("Joy"));
    EXPECT_EQ(text(list, 0, 2), QStringLiteral("1"));
    // The 2 includes Bruno's Fear, which belongs to no pair: this column counts the uses of the
    // second code, not the sequences.
    EXPECT_EQ(text(list, 0, 3), QStringLiteral("2"));
    EXPECT_EQ(text(list, 0, 4), QStringLiteral("1"));
    EXPECT_EQ(text(list, 0, 6), QStringLiteral("1"));

    // The matrix of counts at contrast 99: the one non-empty cell takes the strongest colour.
    form().MatrixType->setCurrentIndex(CodeSequence::FreqAB);
    form().ElTrackbar1->setValue(99);
    QTableWidget* m = form().FMatrix;
    // The cell is looked up by its header texts, so the test does not depend on the order of the
    // codes. An index still at -1 stops the test at the asserts below, before item() could return
    // null and be dereferenced.
    int joyRow = -1, fearCol = -1;
    for (int r = 0; r < m->rowCount(); ++r)
        if (m->verticalHeaderItem(r)->text() == QLatin1String("Joy")) joyRow = r;
    for (int c = 0; c < m->columnCount(); ++c)
        if (m->horizontalHeaderItem(c)->text().trimmed() == QLatin1String("Fear")) fearCol = c;
    ASSERT_GE(joyRow, 0);
    ASSERT_GE(fearCol, 0);
    EXPECT_EQ(text(m, joyRow, fearCol), QStringLiteral("1"));
    EXPECT_EQ(m->item(joyRow, fearCol)->background().color(), QColor(255, 255, 0));

    // A cell without a sequence: only A and B, and nothing to list.
    m->setCurrentCell(1 - joyRow, 1 - fearCol);
    // The cell just chosen is the opposite one: 1 - x swaps indices 0 and 1, so (0, 1) becomes (1,
    // 0). This works only while both indices are 0 or 1. One line break in the summary means two
    // lines.
    EXPECT_EQ(form().CellSummary->property("summary").toString().count(QStringLiteral("\r\n")), 1);
    EXPECT_FALSE(form().FindBtn->isEnabled());
    m->setCurrentCell(joyRow, fearCol);
    EXPECT_TRUE(form().CellSummary->property("summary").toString().contains(QStringLiteral("<B>B follows A = </B>1")));
    // An assert, because a click on a disabled button would do nothing and the checks on the hits
    // page would then fail for a misleading reason.
    ASSERT_TRUE(form().FindBtn->isEnabled());
    QTest::mouseClick(form().FindBtn, Qt::LeftButton);

    // The pair's sequence: both texts, and the main window selects from the first to the second.
    EXPECT_EQ(form().Notebook->currentIndex(), int(TCodeSequenceForm::HitsPage));
    EXPECT_EQ(form().windowTitle(), QStringLiteral("Code Sequences Finder: 1 hits"));
    QTableWidget* hits = form().HitGrid;
    EXPECT_EQ(text(hits, 0, 1), QStringLiteral("the harbour"));
    EXPECT_EQ(text(hits, 0, 2), QStringLiteral("the storm"));
    // The single hit is row 0 in the grid but row 1 for SelectRow, which counts the header row.
    form().hitList().SelectRow(1);
    // Checking only the two ends leaves the text between them free, while still proving that one
    // selection spans both segments.
    const QString shown = doc().SelText();
    EXPECT_TRUE(shown.startsWith(QStringLiteral("the harbour"))) << shown.toStdString();
    EXPECT_TRUE(shown.endsWith(QStringLiteral("the storm"))) << shown.toStdString();

    // Coding the hit codes both segments and what lies between.
    form().CodeList2->setCurrentIndex(form().CodeList2->findText(QStringLiteral("Joy")));
    ASSERT_TRUE(form().CodeBtn->isEnabled());
    QTest::mouseClick(form().CodeBtn, Qt::LeftButton);
    EXPECT_EQ(codings().size(), 3);
    EXPECT_TRUE(logged().contains(QStringLiteral("KHM")));
}

TEST_F(SequenceWindow, NothingFoundKeepsThePagesShutAndTheLogRerunsTheSearch) {
    codeBothCases();
    main->menuItem(QStringLiteral("Sequence1"))->trigger();
    // With Fear as the only allowed first code nothing can match: Alice's Fear comes after her
    // Joy, and Bruno has a single coding.
    form().SelectedCode1->setChecked(true);
    form().xCodeList1->findItems(QStringLiteral("Fear"), Qt::MatchExactly).first()->setCheckState(Qt::Checked);
    form().NbSeparators->setValue(4);
    form().SeparatorType->setCurrentIndex(CodeSequence::Paragraphs);
    QTest::mouseClick(form().RunBtn, Qt::LeftButton);
    EXPECT_FALSE(form().Notebook->isTabEnabled(TCodeSequenceForm::MatrixPage));
    EXPECT_FALSE(form().Notebook->isTabEnabled(TCodeSequenceForm::HitsPage));
    // An empty result still leaves one row in the list, with a blank first cell.
    EXPECT_EQ(form().ListGrid->rowCount(), 1);
    EXPECT_TRUE(text(form().ListGrid, 0, 0).isEmpty());

    // Back to defaults, then the logged run's options come back: the ticked first code too.
    const QString logged = lastLogged(QStringLiteral("ACS"));
    ASSERT_TRUE(logged.contains(QStringLiteral("First code:</B> [Fear]"))) << logged.toStdString();
    // These choices are moved away from what the search used, so the checks on them below pass
    // only if LoadLogOptions really puts them back.
    form().AnyCode1->setChecked(true);
    form().NbSeparators->setValue(0);
    form().Maximum->setChecked(false);
    // LoadLogOptions takes no argument and reads this shared list, which must be filled first. The
    // logged text loses its highlighting tags and is cut into one option per line. The list is
    // emptied afterwards so that no later load sees it.
    LogFrm::LogOptionList = KMisc::NoHighlight(logged).split(QStringLiteral("\r\n"));
    form().LoadLogOptions();
    LogFrm::LogOptionList.clear();
    EXPECT_TRUE(form().SelectedCode1->isChecked());
    EXPECT_EQ(CheckLists::checkedItems(form().xCodeList1), QStringList{"Fear"});
    EXPECT_TRUE(form().AnyCode2->isChecked());
    EXPECT_TRUE(form().Maximum->isChecked());
    EXPECT_EQ(form().NbSeparators->value(), 4);
    EXPECT_EQ(form().SeparatorType->currentIndex(), int(CodeSequence::Paragraphs));
}

// Adds nothing to its base; it gives the quotation matrix tests a suite name of their own.
class QuotationWindow : public SequenceWindow {};

TEST_F(QuotationWindow, MatrixFromTheMenuEditedResizedAndExported) {
    codeBothCases();
    // Filled while the dialogs run and checked after the menu command returns, when the dialogs
    // can no longer be relied on.
    QStringList headers, cells;
    QString rangeMessage, editedCell, printedTitle;
    int widthAfter = 0;
    bool transposedBack = false;
    // Accepts without touching the title passed in, so the title that reaches printGrid is the one
    // the program proposed.
    main->askPrintTitle = [](QString&) { return true; };
    main->printGrid = [&](const GridIOUnit::TExportGrid& g, const QString& title) {
        printedTitle = title;
        (void)g;
    };
    main->quotationDlgPrepared = [&](TFrameworkSettingsDlg& settings) {
        // One function answers for every dialog of the command and tells them apart by type. It is
        // re-entered: the settings come first, then the matrix, whose width and edit buttons bring
        // up the input box and the editor while the matrix branch is still running.
        settings.execDialog = [&](QDialog* d) -> int {
            if (auto* s = qobject_cast<TFrameworkSettingsDlg*>(d)) {
                // A project without the section starts from the defaults.
                EXPECT_TRUE(s->CodeAll->isChecked());
                EXPECT_EQ(s->MaxQuotes->value(), 20);
                EXPECT_EQ(s->StringSeparator->text(), QStringLiteral("[...]"));
                EXPECT_FALSE(s->CommentType->isEnabled());  // "Coded text" needs no memo type
                s->CellContent->setCurrentIndex(FrameworkFrm::CommentsOnly);
                EXPECT_TRUE(s->CommentType->isEnabled());
                EXPECT_FALSE(s->isQuotes->isEnabled());
                s->CellContent->setCurrentIndex(FrameworkFrm::CodedText);
                // Differs from the default of 20, so finding 7 in the project at the end shows
                // that the choice was stored.
                s->MaxQuotes->setValue(7);
                QTest::mouseClick(s->RunBtn, Qt::LeftButton);
                // Passes on what the click on the run button left as result, so refused settings
                // would not count as accepted.
                return s->result();
            }
            if (auto* f = qobject_cast<TFrameworkDlg*>(d)) {
                QTableWidget* g = f->FGrid;
                for (int c = 0; c < g->columnCount(); ++c) headers << g->horizontalHeaderItem(c)->text();
                // Each entry is the row's code, a slash and the cell text, such as "Fear/the
                // storm\n", read row by row. Two codes by two cases give four entries.
                for (int r = 0; r < g->rowCount(); ++r)
                    for (int c = 0; c < g->columnCount(); ++c)
                        cells << g->verticalHeaderItem(r)->text() + u'/' + (g->item(r, c) ? g->item(r, c)->text() : QString());
                const QStringList before = cells;
                // Turning the matrix twice must restore it. The row names are part of the
                // comparison, so a matrix left on its side would be noticed.
                QTest::mouseClick(f->TransposeBtn, Qt::LeftButton);
                QTest::mouseClick(f->TransposeBtn, Qt::LeftButton);
                QStringList again;
                for (int r = 0; r < g->rowCount(); ++r)
                    for (int c = 0; c < g->columnCount(); ++c)
                        again << g->verticalHeaderItem(r)->text() + u'/' + (g->item(r, c) ? g->item(r, c)->text() : QString());
                transposedBack = again == before;
                // The click returns only after the input box branch below has answered, so the new
                // width can be read at once.
                QTest::mouseClick(f->WidthBtn, Qt::LeftButton);
                widthAfter = g->columnWidth(0);
                // The editor works on the current cell, so the cell is chosen before the click.
                g->setCurrentCell(0, 0);
                QTest::mouseClick(f->EditBtn, Qt::LeftButton);
                editedCell = g->item(0, 0)->text();
                QTest::mouseClick(f->PrintBtn, Qt::LeftButton);
                return QDialog::Accepted;
            }
            if (auto* box = qobject_cast<TMyInputQueryDlg*>(d)) {
                // 50 lies under the lower limit of 100, so the box must refuse it and stay
                // unaccepted. The message is read before the second click, while it is still the
                // last one; 450 is then accepted.
                box->Edit->setText(QStringLiteral("50"));
                QTest::mouseClick(box->OkBtn, Qt::LeftButton);
                EXPECT_TRUE(box->result() != QDialog::Accepted);
                if (!ui.messages.empty()) rangeMessage = ui.messages.back().message;
                box->Edit->setText(QStringLiteral("450"));
                QTest::mouseClick(box->OkBtn, Qt::LeftButton);
                return box->result();
            }
            if (auto* e = qobject_cast<TFrameEditorDlg*>(d)) {
                e->Memo->setPlainText(QStringLiteral("rewritten"));
                return QDialog::Accepted;
            }
            // A dialog of any other type counts as cancelled instead of waiting for a user.
            return QDialog::Rejected;
        };
    };
    main->menuItem(QStringLiteral("QuotationMatrix1"))->trigger();
    // The hook refers to local variables of this test, while the main window belongs to the
    // fixture and outlives them.
    main->quotationDlgPrepared = nullptr;
    ASSERT_EQ(headers.size(), 2);
    // Codes down, one column per case, each cell the case's excerpts of its code.
    EXPECT_EQ(cells, (QStringList{"Joy/the harbour\n", "Joy/", "Fear/the storm\n", "Fear/the storm\n"}))
        << cells.join(u'|').toStdString();
    EXPECT_TRUE(transposedBack);
    EXPECT_EQ(rangeMessage, QStringLiteral("Value must be between 100 and 1000"));
    EXPECT_EQ(widthAfter, 450);
    EXPECT_EQ(editedCell, QStringLiteral("rewritten"));
    EXPECT_EQ(printedTitle, QStringLiteral("Quotation matrix"));
    // The choices stay in the project; the codes stay "All".
    EXPECT_EQ(KMisc::GetLpjOption("QUOTATION", "Maximum", 0), 7);
    // The fallback "unset" would come back for a missing key, so any other answer shows that the
    // key was written.
    EXPECT_EQ(KMisc::GetLpjOption("QUOTATION", "Codes", QStringLiteral("unset")), QString());
}

}  // namespace
}  // namespace code_sequence_form_test
