// The hit lists of the retrieval windows, as a researcher works them from the main window:
// query by example graded by a selection, quoted, handed to the coding table and coded with a
// code defined on the spot; query by example and code similarity fed with the codings of
// another project; code similarity quoting, defining a code, opening the code filter and
// reviewing its precision; and the text retrieval list searched from its footer, copied, coded
// with a shortcut key and shown in the column order the user left it in after a restart.

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QToolButton>
#include <QTreeWidget>

#include "app/StudyProject.h"
#include "core/KMiscFolders.h"
#include "core/KMiscText.h"
#include "forms/codebook/EditCode.h"
#include "forms/document/CodingWindowFixture.h"
#include "forms/document/DragDropFrm.h"
#include "forms/retrieval/CodeFilteringFrm.h"
#include "forms/retrieval/HitListFrm.h"
#include "forms/retrieval/QueryByExampleFrm.h"
#include "forms/retrieval/SimilarRetrievalFrm.h"
#include "forms/retrieval/TextRetrievalFrm.h"
#include "retrieval/coding/HitList.h"
#include "support/ModalSteps.h"

namespace hit_list_journey_test {

namespace {

using codingtest::CodingWindow;

// Closes a dialog when a step ends early on a failed assertion, so that the command returns.
struct CloseOnExit {
    QDialog* dialog;
    ~CloseOnExit() {
        if (dialog->isVisible()) dialog->reject();
    }
};

QStringList codingsOfCase(TMain& main, quint32 record) {
    main.casesPane().MoveToRecord(record);
    main.casesPane().ReadRecord();
    return main.casesPane().memo()->Memo().BookmarkList();
}

bool hasCode(const QStringList& codings, const QString& code) {
    for (const QString& c : codings)
        if (c.startsWith(code + u':')) return true;
    return false;
}

// Picks a menu item by its name wherever it sits in the menu (submenus too).
std::function<void(QMenu*, const QPoint&)> pick(const char* name) {
    return [name](QMenu* menu, const QPoint&) {
        auto* a = menu->findChild<QAction*>(QString::fromLatin1(name));
        ASSERT_NE(a, nullptr) << name;
        a->trigger();
    };
}

int pageCount(TDataSet* pages) {
    int n = 0;
    for (pages->First(); !pages->Eof(); pages->Next()) ++n;
    return n;
}

// The code definition dialog filled as a user fills it.
void defineCode(TEditCodeDlg* dlg, const QString& code, const QString& category) {
    dlg->CodeName->clear();
    QTest::keyClicks(dlg->CodeName, code);
    dlg->CategoryName->clear();
    QTest::keyClicks(dlg->CategoryName, category);
    QTest::mouseClick(dlg->OKBtn, Qt::LeftButton);
}

int rowOfText(QTableWidget* grid, int column, const QString& text) {
    for (int r = 0; r < grid->rowCount(); ++r)
        if (grid->item(r, column) && KMisc::NoHighlight(grid->item(r, column)->text()) == text) return r;
    return -1;
}

TEST_F(CodingWindow, JourneyQueryByExampleGradesBySelectionQuotesAndCodesWithANewCode) {
    HitList::ForgetDeletedRow();
    openWithCodes();
    selectByText(QStringLiteral("Then the storm came."));
    TDataSet* pages = parts->dataModule().OutTable;
    ASSERT_NE(pages, nullptr);
    const int pagesBefore = pageCount(pages);
    int tableRows = -1;
    bool shownAgain = false;
    {
        kvtest::ModalSteps steps;
        steps.then<TQueryByExampleDlg>([&](TQueryByExampleDlg* d) {
            const CloseOnExit guard{d};
            d->StopListNames->setCurrentIndex(0);
            emit d->StopListNames->activated(0);
            // Words found nowhere: the window says so and keeps its result pages closed.
            const QString sample = d->SampleText->toPlainText();
            d->SampleText->setPlainText(QStringLiteral("xyzzy plugh"));
            QTest::mouseClick(d->RunBtn, Qt::LeftButton);
            EXPECT_EQ(ui.messages.back().message, QStringLiteral("No hit!"));
            EXPECT_FALSE(d->OvcNotebook1->isTabEnabled(1));
            d->SampleText->setPlainText(sample);
            d->MinCriteria->setValue(0.0);
            QTest::mouseClick(d->RunBtn, Qt::LeftButton);
            ASSERT_EQ(d->OvcNotebook1->currentIndex(), 1);
            const int bruno = rowOfText(d->SGrid, 1, QStringLiteral("Bruno remembered the storm."));
            ASSERT_GE(bruno, 0);

            // Multi-line rows, and the suggestions' search footer finds Bruno's row.
            QTest::mouseClick(d->isMultilines1, Qt::LeftButton);
            EXPECT_TRUE(d->SGrid->wordWrap());
            QTest::mouseClick(d->SearchTable, Qt::LeftButton);
            ASSERT_TRUE(d->SearchEdit->isVisible());
            QTest::keyClicks(d->SearchEdit, QStringLiteral("bruno"));
            QTest::keyClick(d->SearchEdit, Qt::Key_Return);
            EXPECT_EQ(d->SGrid->currentRow(), bruno);

            // A right click on Bruno's row: "Set selection as" > "Relevant".
            d->popupMenu = pick("Relevant1");
            const QRect cell = d->SGrid->visualItemRect(d->SGrid->item(bruno, 1));
            d->SGrid->clearSelection();
            emit d->SGrid->customContextMenuRequested(cell.center());
            EXPECT_EQ(d->search().grades[std::size_t(bruno)], QueryByExampleFrm::GradeRelevant);
            EXPECT_TRUE(d->RunAgainBtn->isEnabled());

            d->OvcNotebook1->setCurrentIndex(2);
            ASSERT_EQ(d->windowTitle(), QStringLiteral("Query by example - 2 Hits"));
            QTest::mouseClick(d->isMultilines, Qt::LeftButton);
            EXPECT_TRUE(d->HitGrid->wordWrap());

            // The hit shown in the document view as a quote on the report pages.
            d->hitList().SelectRow(1);
            ASSERT_TRUE(d->QuoteBtn->isEnabled());
            QTest::mouseClick(d->QuoteBtn, Qt::LeftButton);

            // The coding table takes the two hits; the window, shown modally, stays under it.
            ASSERT_TRUE(d->DragBtn->isEnabled());
            {
                kvtest::ModalSteps table;
                table.then<TDragDropDlg>([&](TDragDropDlg* t) {
                    tableRows = t->HitGrid->model()->rowCount();
                    static_cast<QDialog*>(t)->reject();
                });
                QTest::mouseClick(d->DragBtn, Qt::LeftButton);
                EXPECT_TRUE(table.done());
            }
            shownAgain = d->isVisible();

            // A code defined on the spot codes every hit.
            {
                kvtest::ModalSteps define;
                define.then<TEditCodeDlg>([](TEditCodeDlg* e) { defineCode(e, QStringLiteral("Storm"), QStringLiteral("Weather")); });
                QTest::mouseClick(d->NewCodeBtn, Qt::LeftButton);
                EXPECT_TRUE(define.done());
            }
            ASSERT_EQ(d->CodeList2->currentText(), QStringLiteral("Storm"));
            ui.answers = {UiServices::mrYes};
            QTest::mouseClick(d->CodeAllBtn, Qt::LeftButton);
            d->accept();
        });
        item("QuerybyExample1")->trigger();
        ASSERT_TRUE(steps.done());
    }
    EXPECT_EQ(tableRows, 2);
    EXPECT_TRUE(shownAgain);
    ASSERT_EQ(pageCount(pages), pagesBefore + 1);
    pages->Last();
    EXPECT_TRUE(pages->FieldByName(QStringLiteral("PageInfo"))->AsString().contains(QStringLiteral("Query by example - ")));
    EXPECT_EQ(logged().count(QStringLiteral("KHA")), 1);
    save();
    reopen();
    EXPECT_TRUE(coding().codebook().Tree().FindItem(QStringLiteral("Storm")));
    EXPECT_TRUE(hasCode(codingsOfCase(*main, 1), QStringLiteral("Storm")));
    EXPECT_TRUE(hasCode(codingsOfCase(*main, 2), QStringLiteral("Storm")));
}

TEST_F(CodingWindow, JourneyExamplesComeFromAnotherProject) {
    HitList::ForgetDeletedRow();
    // The other project: the storm coded Fear in both cases.
    openWithCodes();
    codeText(QStringLiteral("the storm"), QStringLiteral("Fear"));
    main->casesPane().NextCaseBtnClick();
    codeText(QStringLiteral("the storm"), QStringLiteral("Fear"));
    save();
    const QString other = path("projects/Other.hprj");
    ASSERT_TRUE(QFile::copy(study, other));
    parts->session().closeTheFile();
    // This project: the same texts, nothing coded.
    study = path("projects/Fresh.hprj");
    ASSERT_TRUE(kvtest::MakeStudyProject(
        parts->session(), parts->dataModule(), study,
        {{QStringLiteral("Alice"), QStringLiteral("Alice talked about the harbour. It was calm.\r\nThen the storm came.")},
         {QStringLiteral("Bruno"), QStringLiteral("Bruno remembered the storm.")}}));
    openWithCodes();
    ASSERT_TRUE(codings().isEmpty());

    int asked = 0;
    {
        kvtest::ModalSteps steps;
        steps.then<TQueryByExampleDlg>([&](TQueryByExampleDlg* d) {
            const CloseOnExit guard{d};
            // Cancelling the browse dialog goes back to coded segments; a second click right
            // after does not ask again.
            d->chooseProjectFile = [&] {
                ++asked;
                return QString();
            };
            QTest::mouseClick(d->OtherBtn, Qt::LeftButton);
            EXPECT_TRUE(d->CodedBtn->isChecked());
            QTest::mouseClick(d->OtherBtn, Qt::LeftButton);
            EXPECT_TRUE(d->CodedBtn->isChecked());
            EXPECT_EQ(asked, 1);
            QTest::qWait(300);
            d->chooseProjectFile = [&] {
                ++asked;
                return other;
            };
            QTest::mouseClick(d->OtherBtn, Qt::LeftButton);
            ASSERT_TRUE(d->OtherBtn->isChecked());
            EXPECT_EQ(d->OtherProjectName->text(), other);
            d->ExamplesList->findItems(QStringLiteral("Fear"), Qt::MatchExactly).first()->setCheckState(Qt::Checked);
            d->SampleText->clear();
            d->StopListNames->setCurrentIndex(0);
            emit d->StopListNames->activated(0);
            d->MinCriteria->setValue(0.0);
            ASSERT_TRUE(d->RunBtn->isEnabled());
            QTest::mouseClick(d->RunBtn, Qt::LeftButton);
            ASSERT_EQ(d->OvcNotebook1->currentIndex(), 1)
                << "the other project's storm finds this one's: " << ui.messages.back().message.toStdString();
            const int bruno = rowOfText(d->SGrid, 1, QStringLiteral("Bruno remembered the storm."));
            ASSERT_GE(bruno, 0);
            const QRect cell = d->SGrid->visualItemRect(d->SGrid->item(bruno, 0));
            QTest::mouseClick(d->SGrid->viewport(), Qt::LeftButton, Qt::NoModifier, cell.center());
            d->OvcNotebook1->setCurrentIndex(2);
            ASSERT_GE(d->hitList().NbHits(), 1);
            d->CodeList2->setCurrentText(QStringLiteral("Joy"));
            ui.answers = {UiServices::mrYes};
            QTest::mouseClick(d->CodeAllBtn, Qt::LeftButton);
            d->accept();
        });
        item("QuerybyExample1")->trigger();
        ASSERT_TRUE(steps.done());
    }
    EXPECT_EQ(asked, 2);
    // The extracted project went with the window.
    EXPECT_FALSE(QFile::exists(KMisc::TempPath2 + QStringLiteral("KVDProj.lpj")));

    {
        kvtest::ModalSteps steps;
        steps.then<TSimilarRetrievalDlg>([&](TSimilarRetrievalDlg* d) {
            const CloseOnExit guard{d};
            d->chooseProjectFile = [&] { return other; };
            QTest::mouseClick(d->isOtherProject, Qt::LeftButton);
            ASSERT_TRUE(d->isOtherProject->isChecked());
            // The other project's only document variable is checked, its codes offered.
            ASSERT_EQ(d->MemoList2->count(), 1);
            EXPECT_EQ(d->MemoList2->item(0)->checkState(), Qt::Checked);
            EXPECT_FALSE(d->CodesList->findItems(QStringLiteral("Fear"), Qt::MatchExactly).isEmpty());
            d->StopListNames->setCurrentIndex(0);
            emit d->StopListNames->activated(0);
            d->MinSimilarity->setValue(0.1);
            ASSERT_TRUE(d->RunBtn->isEnabled());
            QTest::mouseClick(d->RunBtn, Qt::LeftButton);
            ASSERT_EQ(d->Pages->currentIndex(), 1);
            ASSERT_EQ(d->CodeList->topLevelItemCount(), 1);
            EXPECT_EQ(d->CodeList->topLevelItem(0)->text(0), QStringLiteral("Fear"));
            ASSERT_GE(d->hitList().NbHits(), 1);
            ui.answers = {UiServices::mrYes};
            QTest::mouseClick(d->CodeAllBtn, Qt::LeftButton);
            d->accept();
        });
        item("CodeSimilarity1")->trigger();
        ASSERT_TRUE(steps.done());
    }
    save();
    reopen();
    EXPECT_TRUE(hasCode(codingsOfCase(*main, 2), QStringLiteral("Joy")));
    const bool fearCoded =
        hasCode(codingsOfCase(*main, 1), QStringLiteral("Fear")) || hasCode(codingsOfCase(*main, 2), QStringLiteral("Fear"));
    EXPECT_TRUE(fearCoded) << "code similarity coded this project's storm by the other's examples";
}

// A test collection for the precision review: each unit names its true code.
class StormCollection : public CodingWindow {
protected:
    void makeProject() override {
        study = path("projects/Storms.hprj");
        ASSERT_TRUE(kvtest::MakeStudyProject(
            parts->session(), parts->dataModule(), study,
            {{QStringLiteral("Alice"), QStringLiteral("The storm came at night.\r\nThe harbour was calm.")},
             {QStringLiteral("Dora"), QStringLiteral("A storm hit the coast.")},
             {QStringLiteral("Bruno"), QStringLiteral("Bruno remembered the stormy sea.")},
             {QStringLiteral("Carla"), QStringLiteral("The storm is back.")}}));
    }
    void addStormCode() {
        codebook::Codebook& cb = coding().codebook();
        codebook::CodeItem* emotions = cb.Tree().FindItem(QStringLiteral("Emotions"));
        ASSERT_NE(emotions, nullptr);
        cb.Tree().AddItem(emotions, {QStringLiteral("Storm"), false, 0x0000FF, 2, false, {"", "", "", "", "", ""}});
        cb.SaveCodebook();
        coding().FillCodeTrees();
    }
};

TEST_F(StormCollection, JourneyCodeSimilarityQuotesHighlightsAndReviewsItsPrecision) {
    HitList::ForgetDeletedRow();
    openWithCodes();
    addStormCode();
    // Two examples of Storm: Alice's first paragraph and Dora's.
    codeText(QStringLiteral("The storm came at night."), QStringLiteral("Storm"));
    main->casesPane().NextCaseBtnClick();
    codeText(QStringLiteral("A storm hit the coast."), QStringLiteral("Storm"));
    TDataSet* pages = parts->dataModule().OutTable;
    ASSERT_NE(pages, nullptr);
    const int pagesBefore = pageCount(pages);
    const bool developer = KMisc::DeveloperMode;
    KMisc::DeveloperMode = true;
    QStringList report;
    bool filterShown = false;
    {
        kvtest::ModalSteps steps;
        steps.then<TSimilarRetrievalDlg>([&](TSimilarRetrievalDlg* d) {
            const CloseOnExit guard{d};
            // "click here." runs the code filter of the Cases menu.
            {
                kvtest::ModalSteps filter;
                filter.then<TCodeFilteringDlg>([&](TCodeFilteringDlg* f) {
                    filterShown = true;
                    f->reject();
                });
                emit d->Label10->linkActivated(QStringLiteral("codefilter"));
                EXPECT_TRUE(filter.done());
            }
            d->StopListNames->setCurrentIndex(0);
            emit d->StopListNames->activated(0);
            d->MinSimilarity->setValue(0.1);
            d->SelectedCodes->setChecked(true);
            d->CodesList->findItems(QStringLiteral("Storm"), Qt::MatchExactly).first()->setCheckState(Qt::Checked);
            QTest::mouseClick(d->RunBtn, Qt::LeftButton);
            ASSERT_EQ(d->Pages->currentIndex(), 1);
            ASSERT_EQ(d->CodeList->topLevelItemCount(), 1);
            const int carla = rowOfText(d->HitGrid, 2, QStringLiteral("The storm is back."));
            const int bruno = rowOfText(d->HitGrid, 2, QStringLiteral("Bruno remembered the stormy sea."));
            ASSERT_GE(carla, 0);
            ASSERT_GE(bruno, 0);
            // The code's name bold; a word sharing its stem bold and dark red.
            EXPECT_TRUE(d->HitGrid->item(carla, 2)->text().contains(QStringLiteral("<B>storm</B>")));
            EXPECT_TRUE(d->HitGrid->item(bruno, 2)->text().contains(QStringLiteral("<B><FONT color=\"#9d0000\">stormy</FONT></B>")));
            QTest::mouseClick(d->isMultilines, Qt::LeftButton);
            EXPECT_TRUE(d->HitGrid->wordWrap());

            // The hit selected in the document view, quoted.
            d->hitList().SelectRow(carla + 1);
            ASSERT_TRUE(d->QuoteBtn->isEnabled());
            QTest::mouseClick(d->QuoteBtn, Qt::LeftButton);

            // A new code becomes the coding bar's code.
            {
                kvtest::ModalSteps define;
                define.then<TEditCodeDlg>([](TEditCodeDlg* e) { defineCode(e, QStringLiteral("Weather"), QStringLiteral("Topics")); });
                QTest::mouseClick(d->SpeedButton4, Qt::LeftButton);
                EXPECT_TRUE(define.done());
            }
            EXPECT_EQ(d->CodeList2->currentText(), QStringLiteral("Weather"));

            // The precision review, coding the good hits.
            d->isCoded->setChecked(true);
            QTest::mouseDClick(d->Panel2, Qt::LeftButton);
            report = d->reports();
            d->accept();
        });
        item("CodeSimilarity1")->trigger();
        ASSERT_TRUE(steps.done());
    }
    KMisc::DeveloperMode = developer;
    EXPECT_TRUE(filterShown);
    EXPECT_EQ(pageCount(pages), pagesBefore + 1);
    ASSERT_GE(report.size(), 4);
    EXPECT_TRUE(report[0].startsWith(QStringLiteral("Storm   1 of "))) << report.join(u'\n').toStdString();
    EXPECT_TRUE(report[1].startsWith(QStringLiteral("TOTAL   1 of ")));
    EXPECT_EQ(report[3], QStringLiteral("Coded: 1"));
    save();
    reopen();
    EXPECT_TRUE(coding().codebook().Tree().FindItem(QStringLiteral("Weather")));
    EXPECT_TRUE(hasCode(codingsOfCase(*main, 4), QStringLiteral("Storm")));
    EXPECT_FALSE(hasCode(codingsOfCase(*main, 3), QStringLiteral("Storm")));
}

TEST_F(CodingWindow, JourneyTextRetrievalListIsSearchedCopiedCodedByShortcutAndKeepsItsColumns) {
    HitList::ForgetDeletedRow();
    openWithCodes();
    auto search = [&] {
        main->menuItem(QStringLiteral("Textretrieval1"))->trigger();
        TSearchDlg& dlg = main->searchDlg();
        dlg.ExpressionStr->setEditText(QStringLiteral("storm"));
        QTest::mouseClick(dlg.RunBtn, Qt::LeftButton);
        return &dlg;
    };
    TSearchDlg* dlg = search();
    ASSERT_EQ(dlg->windowTitle(), QStringLiteral("Text Retrieval - 2 Hits"));

    // The footer finds Bruno's hit and the document view shows it.
    QTest::mouseClick(dlg->SearchTable, Qt::LeftButton);
    QLineEdit* footer = dlg->hitList().searchFooter();
    ASSERT_NE(footer, nullptr);
    ASSERT_TRUE(footer->isVisible());
    QTest::keyClicks(footer, QStringLiteral("bruno"));
    QTest::keyClick(footer, Qt::Key_Return);
    ASSERT_EQ(dlg->hitList().CurrentRow(), 2);
    EXPECT_EQ(doc().SelText().trimmed(), QStringLiteral("Bruno remembered the storm."));

    QTest::mouseClick(dlg->isMultilines, Qt::LeftButton);
    EXPECT_TRUE(dlg->HitGrid->wordWrap());

    // A right click on the first hit selects it and copies the list.
    QApplication::clipboard()->clear();
    dlg->hitList().popupMenu = pick("Copytoclipboard1");
    const QRect first = dlg->HitGrid->visualRect(dlg->HitGrid->model()->index(0, 2));
    emit dlg->HitGrid->customContextMenuRequested(first.center());
    EXPECT_EQ(dlg->hitList().CurrentRow(), 1);
    const QString copied = QApplication::clipboard()->text();
    EXPECT_TRUE(copied.contains(QStringLiteral("Bruno remembered"))) << copied.toStdString();

    // Ctrl+Shift+J in the list codes Bruno's hit with Joy, whose shortcut it is.
    dlg->hitList().SelectRow(2);
    dlg->HitGrid->setFocus();
    QTest::keyClick(dlg->HitGrid, Qt::Key_J, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_TRUE(hasCode(codings(), QStringLiteral("Joy")));

    // "Text" dragged before "Case #".
    QHeaderView* header = dlg->HitGrid->horizontalHeader();
    const QStringList titles = dlg->hitList().rows()[0];
    const int text = int(titles.indexOf(QStringLiteral("Text"))), caseNo = int(titles.indexOf(QStringLiteral("Case #")));
    ASSERT_GE(text, 0);
    ASSERT_GE(caseNo, 0);
    header->moveSection(header->visualIndex(text), header->visualIndex(caseNo));
    ASSERT_LT(header->visualIndex(text), header->visualIndex(caseNo));
    save();
    dlg->close();

    // The program closed and started again: the list shows the columns as they were left.
    ASSERT_TRUE(main->close());
    main.reset();
    endProcess();
    startProcess();
    resetCodingUnits();
    main = std::make_unique<TMain>(parts->session());
    parts->attach(*main);
    main->resize(1100, 750);
    main->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(main.get()));
    main->FormActivate();
    openWithCodes();
    EXPECT_TRUE(hasCode(codingsOfCase(*main, 2), QStringLiteral("Joy")));
    dlg = search();
    ASSERT_EQ(dlg->windowTitle(), QStringLiteral("Text Retrieval - 2 Hits"));
    header = dlg->HitGrid->horizontalHeader();
    const QStringList again = dlg->hitList().rows()[0];
    EXPECT_LT(header->visualIndex(int(again.indexOf(QStringLiteral("Text")))),
              header->visualIndex(int(again.indexOf(QStringLiteral("Case #")))));
    dlg->close();
}

}  // namespace

}  // namespace hit_list_journey_test
