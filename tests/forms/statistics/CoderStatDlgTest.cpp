// The inter-coder agreement window driven from the main window over a real project coded by two
// coders: the lists it fills, the tables of each criterion, the segment list's view filter, the
// move to a coding, the log entry, saved queries and the re-run from a logged entry.

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableWidget>
#include <QToolButton>

#include "core/Encryp.h"
#include "forms/document/CodingWindowFixture.h"
#include "forms/retrieval/QueryFrm.h"
#include "forms/statistics/CoderStatFrm.h"
#include "platform/runtime/IniFiles.h"
#include "retrieval/coding/SavedQueries.h"
#include "support/ModalSteps.h"

namespace coder_stat_dlg_test {

namespace {

using codingtest::CodingWindow;

// Returns one entry for each column, hidden ones included, with a missing item as an empty string,
// so that a whole row can be compared at once.
QStringList row(const QTableWidget* grid, int r) {
    QStringList cells;
    for (int c = 0; c < grid->columnCount(); ++c) cells << (grid->item(r, c) ? grid->item(r, c)->text() : QString());
    return cells;
}

// The view filter hides rows without removing them, so rowCount alone would not show its effect.
int visibleRows(const QTableWidget* grid) {
    int n = 0;
    for (int r = 0; r < grid->rowCount(); ++r) n += grid->isRowHidden(r) ? 0 : 1;
    return n;
}

// Sets up two coders whose codings partly agree and opens the agreement window through the menu,
// so that the tests see it as the main window runs it.
class AgreementWindow : public CodingWindow {
protected:
    void SetUp() override {
        CodingWindow::SetUp();
        // The state of the query window outlives a single test and has to start afresh.
        QueryFrm::ResetQueryFrm();
    }
    void TearDown() override {
        // codeAs leaves the last coder as the current user, which is a global, so it is put back
        // before the base class closes up.
        MainUnit::CurrentUser = QStringLiteral("Admin");
        LogFrm::LogOptionList.clear();
        CodingWindow::TearDown();
    }
    // The project's users, as the user administration stores them.
    void addUsers(const QStringList& names) {
        kv::rt::TIniFile ini(KMisc::LpjFile);
        // The number of users is kept apart from the users themselves, whose keys count from 1:
        // two names give 2, Colour #1 and Colour #2. The number and the entries have to agree.
        ini.WriteString(QStringLiteral("COLORS"), QStringLiteral("Foreground"), QString::number(names.size()));
        for (int i = 0; i < names.size(); ++i)
            ini.WriteString(QStringLiteral("COLORS"), QStringLiteral("Colour #%1").arg(i + 1),
                            Encryp::EncryptW(names[i] + QStringLiteral("/secret/111/255/"), Encryp::CoderListKey()));
    }
    void codeAs(const QString& coder, const QString& text, const QString& code) {
        // The coder is set before the click, since the coding is made in the name of the current
        // user. The text and the code must also be chosen by then.
        MainUnit::CurrentUser = coder;
        selectByText(text);
        chooseCode(code);
        QTest::mouseClick(coding().codeBtn(), Qt::LeftButton);
    }
    // Alice: Ann codes the harbour Joy, both code the storm Fear. Bruno: Ann codes the storm Fear,
    // Bob codes it Joy.
    void codeTwoCoders() {
        // The project is opened first because addUsers writes to the file named in LpjFile.
        openWithCodes();
        addUsers({QStringLiteral("Ann"), QStringLiteral("Bob")});
        codeAs(QStringLiteral("Ann"), QStringLiteral("the harbour"), QStringLiteral("Joy"));
        codeAs(QStringLiteral("Ann"), QStringLiteral("the storm"), QStringLiteral("Fear"));
        codeAs(QStringLiteral("Bob"), QStringLiteral("the storm"), QStringLiteral("Fear"));
        main->casesPane().NextCaseBtnClick();
        codeAs(QStringLiteral("Ann"), QStringLiteral("the storm"), QStringLiteral("Fear"));
        codeAs(QStringLiteral("Bob"), QStringLiteral("the storm"), QStringLiteral("Joy"));
        main->casesPane().FirstCaseBtnClick();
        // Back on Alice, so that the later jump to Bruno's document is a real change.
        ASSERT_TRUE(doc().Text().startsWith(QStringLiteral("Alice")));
    }
    // Runs Analyze > Coding Agreement... and acts in the window it shows.
    void inAgreementWindow(const std::function<void(TCoderStat*)>& act) {
        // Queued before the menu item is triggered, because the modal window holds up trigger()
        // until it closes.
        kvtest::ModalSteps steps;
        steps.then<TCoderStat>([&](TCoderStat* dlg) {
            act(dlg);
            // Closes the window after every visit, so that act need not do so and trigger() can
            // return.
            dlg->reject();
        });
        main->menuItem(QStringLiteral("Bycoders1"))->trigger();
        ASSERT_TRUE(steps.done());
    }
};

TEST_F(AgreementWindow, SearchFromTheMenuFillsEachCriterionsTables) {
    codeTwoCoders();
    ASSERT_TRUE(main->menuItem(QStringLiteral("Bycoders1"))->isEnabled());
    inAgreementWindow([&](TCoderStat* dlg) {
        EXPECT_EQ(dlg->windowTitle(), QStringLiteral("Inter-coders agreement"));
        ASSERT_EQ(dlg->CodersList->count(), 2);
        EXPECT_EQ(dlg->CodersList->item(0)->text(), QStringLiteral("Ann"));
        EXPECT_EQ(dlg->CodersList->item(1)->checkState(), Qt::Checked);
        ASSERT_EQ(dlg->MemoList->count(), 1);
        EXPECT_EQ(dlg->MemoList->item(0)->checkState(), Qt::Checked) << "the main window's document variable";
        EXPECT_EQ(dlg->CodeList1->count(), 2) << "codes, not categories";
        EXPECT_FALSE(dlg->Overlap->isVisible()) << "only with overlapping segments";

        // One coder ticked: no search.
        dlg->CodersList->item(1)->setCheckState(Qt::Unchecked);
        // Agreement needs at least two coders, so one tick is not enough for a search.
        EXPECT_FALSE(dlg->RunBtn->isEnabled());
        dlg->CodersList->item(1)->setCheckState(Qt::Checked);
        ASSERT_TRUE(dlg->RunBtn->isEnabled());

        dlg->AgreeType->setCurrentIndex(CoderStatFrm::SegmentsOverlap);
        EXPECT_TRUE(dlg->Overlap->isVisible());
        // The starting percentage, which appears together with its criterion.
        EXPECT_EQ(dlg->Overlap->value(), 90);
        QTest::mouseClick(dlg->RunBtn, Qt::LeftButton);
        ASSERT_EQ(dlg->CrossGrid->rowCount(), 3);
        EXPECT_EQ(dlg->CrossGrid->horizontalHeaderItem(5)->text(), QStringLiteral("FREE MARGINAL"));
        // Three places: Fear shared in Alice and alone in Bruno; Joy alone twice.
        EXPECT_EQ(row(dlg->CrossGrid, 0), QStringList({"Fear", "1", "1", "1", "50.0%", "0.000"}));
        EXPECT_EQ(row(dlg->CrossGrid, 1), QStringList({"Joy", "1", "0", "2", "0.0%", "-1.000"}));
        // The totals add up the codes: 1 agreement against 3 disagreements is 25.0%, and 2 x 0.25
        // - 1 = -0.5.
        EXPECT_EQ(row(dlg->CrossGrid, 2), QStringList({"TOTAL", "2", "1", "3", "25.0%", "-0.500"}));
        QTest::mouseClick(dlg->IsCommon, Qt::LeftButton);
        // The two agreed absences now join the one agreed presence: 3 of 6 is 50.0%.
        EXPECT_EQ(row(dlg->CrossGrid, 2), QStringList({"TOTAL", "2", "1", "3", "50.0%", "0.000"}))
            << "common absences count as agreements";

        // The segment list: five codings, three that somebody did not share.
        dlg->PageControl->setCurrentIndex(1);
        EXPECT_TRUE(dlg->ListGrid->isVisibleTo(dlg));
        EXPECT_FALSE(dlg->ListGrid2->isVisibleTo(dlg));
        // One row for each coding: three from Alice's document and two from Bruno's.
        ASSERT_EQ(dlg->ListGrid->rowCount(), 5);
        // The key identifies the coding for the move to it; it is kept in the grid but not shown.
        EXPECT_TRUE(dlg->ListGrid->isColumnHidden(CoderStatFrm::kSegKey));
        // The filter starts on the codings that were not shared: Ann's Joy, Ann's Fear in Bruno
        // and Bob's Joy. Entry 1 shows the two shared ones and entry 2 shows all.
        EXPECT_EQ(visibleRows(dlg->ListGrid), 3);
        dlg->ViewWhat->setCurrentIndex(1);
        EXPECT_EQ(visibleRows(dlg->ListGrid), 2);
        dlg->ViewWhat->setCurrentIndex(2);
        EXPECT_EQ(visibleRows(dlg->ListGrid), 5);

        // A row of Bruno's takes the main window to his document with the coding selected.
        const int last = dlg->ListGrid->rowCount() - 1;
        // The key begins with the record, the variable and the code, separated by tabs: Bob's Joy
        // in the second case.
        EXPECT_TRUE(dlg->ListGrid->item(last, CoderStatFrm::kSegKey)->text().startsWith(QStringLiteral("2\tTEXT\tJoy:")));
        // The other coder is given in a short form of three letters.
        EXPECT_EQ(dlg->ListGrid->item(last, CoderStatFrm::kSegDisagreeWith)->text().trimmed().size(), 3);
        // Selecting the row is all it takes; the main window follows while the dialog is still
        // open.
        dlg->ListGrid->selectRow(last);
        EXPECT_TRUE(doc().Text().startsWith(QStringLiteral("Bruno")));
        EXPECT_EQ(doc().SelText(), QStringLiteral("the storm"));

        // Another criterion recomputes from the same search.
        dlg->AgreeType->setCurrentIndex(CoderStatFrm::PresenceInCase);
        // Counted by case now: both coders used Fear in Alice and one of them in Bruno, hence 1
        // agreement and 1 disagreement. Joy was used by a different coder in each case, hence 2
        // disagreements.
        EXPECT_EQ(row(dlg->CrossGrid, 0), QStringList({"Fear", "0", "1", "1", "50.0%", "0.000"}));
        EXPECT_EQ(row(dlg->CrossGrid, 1), QStringList({"Joy", "0", "0", "2", "0.0%", "-1.000"}));
        EXPECT_TRUE(dlg->ListGrid2->isVisibleTo(dlg));
        // Two codes in each of two cases make four rows.
        ASSERT_EQ(dlg->ListGrid2->rowCount(), 4);
        EXPECT_EQ(dlg->ListGrid2->horizontalHeaderItem(2)->text(), QStringLiteral("ANN"));
        // mid(1, 5) leaves out the first column and takes the code, both coders' answers, the
        // agreement and the column after it.
        EXPECT_EQ(row(dlg->ListGrid2, 0).mid(1, 5), QStringList({"Fear", "Yes", "Yes", "100.0%", "1"}));
        EXPECT_EQ(row(dlg->ListGrid2, 1).mid(1, 5), QStringList({"Joy", "Yes", "No", "0.0%", "1"}));
        dlg->StatList->setCurrentIndex(CoderStatFrm::ScottsPi);
        EXPECT_EQ(dlg->CrossGrid->horizontalHeaderItem(5)->text(), QStringLiteral("SCOTT'S PI"));
        // Total: A0 0, A1 1, D 3; Po 0.25, pooled proportions 0.375 and 0.625.
        EXPECT_EQ(dlg->CrossGrid->item(2, 5)->text(), QStringLiteral("-0.600"));
    });
    EXPECT_TRUE(logged().contains(QStringLiteral("AAG")));
}

TEST_F(AgreementWindow, TooManyCodersAreRefusedWithAMessage) {
    openWithCodes();
    QStringList users;
    // Eleven coders, one more than the limit.
    for (int i = 1; i <= 11; ++i) users << QStringLiteral("Coder%1").arg(i);
    addUsers(users);
    inAgreementWindow([&](TCoderStat* dlg) {
        ASSERT_EQ(dlg->CodersList->count(), 11);
        // The button stays live with too many coders ticked; the refusal comes on the run and
        // leaves no results behind.
        QTest::mouseClick(dlg->RunBtn, Qt::LeftButton);
        ASSERT_FALSE(ui.messages.empty());
        EXPECT_TRUE(ui.messages.back().message.startsWith(QStringLiteral("Cannot analyze more than 10 coders at a time.")));
        EXPECT_FALSE(dlg->results().Searched());
    });
}

TEST_F(AgreementWindow, SavedQueryAndLoggedOptionsComeBack) {
    codeTwoCoders();
    inAgreementWindow([&](TCoderStat* dlg) {
        EXPECT_FALSE(dlg->LoadQueryBtn->isEnabled()) << "no agreement query yet";
        // Set while the overlap criterion is not the chosen one, to show that the value is kept
        // all the same.
        dlg->Overlap->setValue(70);
        dlg->StatList->setCurrentIndex(CoderStatFrm::KrippendorffsAlpha);
        // Item 1 is Joy, so Fear alone stays ticked.
        dlg->CodeList1->item(1)->setCheckState(Qt::Unchecked);
        TQueryDlg& q = main->queryDlg();
        // Runs in place of the modal loop of the query window: it types the name, saves and
        // returns the result that the dialog has set.
        q.execDialog = [&](QDialog*) {
            q.NameEdit->setText(QStringLiteral("Fear only"));
            q.SaveBtnClick();
            return q.result();
        };
        QTest::mouseClick(dlg->SaveQueryBtn, Qt::LeftButton);
        EXPECT_TRUE(dlg->LoadQueryBtn->isEnabled());
        QTest::mouseClick(dlg->RunBtn, Qt::LeftButton);
    });
    // The window keeps its criterion, statistic and overlap between openings; the saved query
    // brings back the codes too, and its overlap although the criterion is not the overlap one.
    inAgreementWindow([&](TCoderStat* dlg) {
        EXPECT_EQ(dlg->StatList->currentIndex(), int(CoderStatFrm::KrippendorffsAlpha));
        EXPECT_EQ(dlg->Overlap->value(), 70);
        // Moved away from 70, so that 70 can only come back out of the query.
        dlg->Overlap->setValue(10);
        EXPECT_EQ(dlg->CodeList1->item(1)->checkState(), Qt::Checked) << "every code ticked at opening";
        TQueryDlg& q = main->queryDlg();
        q.execDialog = [&](QDialog*) {
            // Written in lower case on purpose: the saved name is found whatever its case.
            q.NameCombo->setEditText(QStringLiteral("fear only"));
            q.accept();
            return q.result();
        };
        QTest::mouseClick(dlg->LoadQueryBtn, Qt::LeftButton);
        EXPECT_EQ(dlg->Overlap->value(), 70);
        EXPECT_EQ(dlg->CodeList1->item(1)->checkState(), Qt::Unchecked);
        EXPECT_EQ(dlg->AgreeType->currentIndex(), int(CoderStatFrm::PresenceInCase));
    });

    // The logged entry's options, as the command log hands them over, open the window set up.
    TCoderStat rerun(*main);
    // Called by hand because this window is not shown; the lists need their entries before codes
    // can be unticked.
    rerun.FormActivate();
    rerun.AgreeType->setCurrentIndex(CoderStatFrm::SegmentsOverlap);
    rerun.Overlap->setValue(55);
    // Fear is unticked this time, the opposite of the saved query, so neither the defaults nor the
    // query could pass for the logged choice.
    rerun.CodeList1->item(0)->setCheckState(Qt::Unchecked);
    QString logged = rerun.AGInfo();
    EXPECT_TRUE(logged.contains(QStringLiteral("<B>Overlap:</B> 55"))) << logged.toStdString();
    // The tags come off so that each line is plain text, and the CR LF split then gives one option
    // per entry.
    logged.remove(QStringLiteral("<B>"));
    logged.remove(QStringLiteral("</B>"));
    LogFrm::LogOptionList = logged.split(QStringLiteral("\r\n"));
    TCoderStat again(*main);
    // LoadLogOptions opens the window itself, so the checks stand in the hook, at the point where
    // the user would first see it. Returning Rejected closes it without a search.
    again.execDialog = [&](QDialog* d) {
        EXPECT_EQ(d, &again);
        EXPECT_EQ(again.AgreeType->currentIndex(), int(CoderStatFrm::SegmentsOverlap));
        EXPECT_EQ(again.Overlap->value(), 55);
        EXPECT_EQ(again.CodeList1->item(0)->checkState(), Qt::Unchecked);
        EXPECT_EQ(again.CodeList1->item(1)->checkState(), Qt::Checked);
        EXPECT_FALSE(again.results().Searched()) << "the re-run only sets the window up";
        return int(QDialog::Rejected);
    };
    again.LoadLogOptions();
}

}  // namespace

}  // namespace coder_stat_dlg_test
