// A researcher retrieves coded segments in the running program: codes passages in two cases,
// opens Retrieve > Coding Retrieval..., searches one code, saves the query, codes every hit with
// another code, saves the project, reopens it, loads the query back and finds the new codings.
// Another searches the text: opens Retrieve > Text Retrieval..., finds the paragraphs that speak
// of the storm but not of calm, codes them all, saves, reopens and finds them coded.
// A third stores keywords with two codes, opens Retrieve > Keyword Retrieval..., searches the
// paragraphs with weather words but no calm ones, saves the query, sends the hits to the report
// and to a file, codes them all, and after reopening finds the model chosen again and the query
// back. A fourth reports the retrieved segments and exports them as a new project, which opens
// with one case per coding. A fifth reports, quotes, prints and saves text hits and codes one
// with a code defined from the hits page. A sixth retrieves again after changing the codings.

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTextDocument>
#include <QTableWidget>
#include <QToolButton>
#include <QTreeWidget>

#include "codebook/Codebook.h"
#include "core/CaseTableHost.h"
#include "core/DataM.h"
#include "core/KMiscFolders.h"
#include "document/DocumentEditing.h"
#include "forms/codebook/CodebookDialogs.h"
#include "forms/codebook/EditCode.h"
#include "forms/core/Reportd.h"
#include "forms/document/commentfrm.h"
#include "forms/document/CodingWindowFixture.h"
#include "forms/mainwindow/MainUnit.h"
#include "forms/richtext/WPRichText.h"
#include "mainwindow/GridIOUnit.h"
#include "platform/dataset/Fields.h"
#include "platform/dbf/AdsTable.h"
#include "platform/richtext/FastBookmarks.h"
#include "platform/richtext/RichText.h"
#include "forms/retrieval/CodeRetrievalFrm.h"
#include "forms/textmining/WordFreqFrm.h"
#include "forms/retrieval/HitListFrm.h"
#include "forms/retrieval/KeywordRetrievalFrm.h"
#include "forms/retrieval/QueryFrm.h"
#include "forms/retrieval/TextRetrievalFrm.h"
#include "retrieval/coding/HitList.h"
#include "retrieval/coding/SavedQueries.h"
#include "support/ModalSteps.h"

namespace retrieval_journey_test {

namespace {

using codingtest::CodingWindow;

TEST_F(CodingWindow, JourneyRetrieveCodedSegmentsSaveTheQueryAndCodeEveryHit) {
    QueryFrm::ResetQueryFrm();
    HitList::ForgetDeletedRow();
    openWithCodes();
    selectByText(QStringLiteral("the storm"));
    chooseCode(QStringLiteral("Fear"));
    QTest::mouseClick(coding().codeBtn(), Qt::LeftButton);
    main->casesPane().NextCaseBtnClick();
    selectByText(QStringLiteral("the storm"));
    QTest::mouseClick(coding().codeBtn(), Qt::LeftButton);

    // Retrieve > Coding Retrieval..., Fear checked, Search.
    main->menuItem(QStringLiteral("CodeRetrieval"))->trigger();
    TCodeRetrieveDlg& dlg = main->codeRetrieveDlg();
    ASSERT_TRUE(dlg.isVisible());
    dlg.CodeList1->findItems(QStringLiteral("Fear"), Qt::MatchExactly).first()->setCheckState(Qt::Checked);
    QTest::mouseClick(dlg.SearchBtn, Qt::LeftButton);
    ASSERT_EQ(dlg.windowTitle(), QStringLiteral("Code retrieval - 2 Hits"));

    // The query is saved under a name of the user's choice.
    {
        kvtest::ModalSteps steps;
        steps.then<TQueryDlg>([](TQueryDlg* q) {
            q->NameEdit->setText(QStringLiteral("Storm passages"));
            QTest::mouseClick(q->SaveBtn, Qt::LeftButton);
        });
        QTest::mouseClick(dlg.SaveQueryBtn, Qt::LeftButton);
        ASSERT_TRUE(steps.done());
    }

    // Every hit is coded with Joy after the confirmation.
    dlg.CodeBox->setCurrentText(QStringLiteral("Joy"));
    ui.answers = {UiServices::mrYes};
    QTest::mouseClick(dlg.codeallbtn, Qt::LeftButton);
    EXPECT_EQ(ui.messages.back().message, QStringLiteral("Are you sure you want to code all 2 hits?"));
    EXPECT_EQ(logged().count(QStringLiteral("KHA")), 1);

    save();
    dlg.close();
    reopen();

    // After reopening, the saved query comes back and finds the coded storms; Joy has them too.
    main->menuItem(QStringLiteral("CodeRetrieval"))->trigger();
    dlg.SetQuery({});
    ASSERT_TRUE(dlg.LoadQueryBtn->isEnabled());
    {
        kvtest::ModalSteps steps;
        steps.then<TQueryDlg>([](TQueryDlg* q) {
            q->NameCombo->setEditText(QStringLiteral("storm passages"));
            QTest::mouseClick(q->OpenBtn, Qt::LeftButton);
        });
        QTest::mouseClick(dlg.LoadQueryBtn, Qt::LeftButton);
        ASSERT_TRUE(steps.done());
    }
    ASSERT_EQ(dlg.Query().codes, QStringList{"Fear"});
    dlg.isIf->setChecked(true);
    dlg.Criteria->setCurrentIndex(CodeRetrievalFrm::EqualTo);
    dlg.CodeList2->findItems(QStringLiteral("Joy"), Qt::MatchExactly).first()->setCheckState(Qt::Checked);
    QTest::mouseClick(dlg.SearchBtn, Qt::LeftButton);
    EXPECT_EQ(dlg.windowTitle(), QStringLiteral("Code retrieval - 2 Hits")) << "each storm is also coded Joy";
    EXPECT_EQ(dlg.HitGrid->horizontalHeaderItem(CodeRetrievalFrm::kConditionCol)->text(), QStringLiteral("Equal to"));
    EXPECT_EQ(dlg.HitGrid->item(0, CodeRetrievalFrm::kConditionCol)->text(), QStringLiteral("Joy"));
}

// A researcher works on the retrieved codings themselves: quotes the first hit, writes a memo on
// it and recodes it to Joy, removes the second coding, and after reopening finds the change.
TEST_F(CodingWindow, JourneyQuoteMemoRecodeAndRemoveRetrievedCodings) {
    HitList::ForgetDeletedRow();
    openWithCodes();
    codeText(QStringLiteral("the storm"), QStringLiteral("Fear"));
    main->casesPane().NextCaseBtnClick();
    codeText(QStringLiteral("the storm"), QStringLiteral("Fear"));

    main->menuItem(QStringLiteral("CodeRetrieval"))->trigger();
    TCodeRetrieveDlg& dlg = main->codeRetrieveDlg();
    dlg.CodeList1->findItems(QStringLiteral("Fear"), Qt::MatchExactly).first()->setCheckState(Qt::Checked);
    QTest::mouseClick(dlg.SearchBtn, Qt::LeftButton);
    ASSERT_EQ(dlg.windowTitle(), QStringLiteral("Code retrieval - 2 Hits"));

    TDataSet* pages = parts->dataModule().OutTable;
    auto pageCount = [&] {
        int n = 0;
        for (pages->First(); !pages->Eof(); pages->Next()) ++n;
        return n;
    };
    // The word cloud of the retrieved text: the window steps aside while the cloud shows.
    QStringList cloudWords;
    bool hiddenMeanwhile = false;
    dlg.show();
    main->wordFreqDlg().execDialog = [&](QDialog* d) {
        hiddenMeanwhile = !dlg.isVisible();
        auto* freq = qobject_cast<TWordFreqDlg*>(d);
        for (int r = 0; r < freq->WGrid->rowCount(); ++r) cloudWords << freq->WGrid->item(r, 0)->text();
        return int(QDialog::Accepted);
    };
    QTest::mouseClick(dlg.WordCloudBtn, Qt::LeftButton);
    main->wordFreqDlg().execDialog = nullptr;
    EXPECT_TRUE(cloudWords.contains(QStringLiteral("STORM"))) << cloudWords.join(u' ').toStdString();
    EXPECT_TRUE(hiddenMeanwhile);
    EXPECT_TRUE(dlg.isVisible());

    // Grouped by case: a bold row per case above its hits, the case column out of sight; a group
    // row is no hit, and a click on it folds its hits away.
    dlg.GroupBy->setCurrentIndex(dlg.GroupBy->findText(QStringLiteral("Case")));
    ASSERT_EQ(dlg.HitGrid->rowCount(), 4);
    EXPECT_TRUE(dlg.HitGrid->isColumnHidden(CodeRetrievalFrm::kCaseCol));
    EXPECT_EQ(dlg.hitList().HitAt(0), 0);
    EXPECT_EQ(dlg.HitGrid->item(2, 0)->text(), dlg.hitList().rows()[dlg.hitList().HitAt(3)][CodeRetrievalFrm::kCaseCol]);
    dlg.HitGrid->setCurrentCell(0, 0);
    EXPECT_FALSE(dlg.CodeBtn->isEnabled());
    EXPECT_EQ(dlg.windowTitle(), QStringLiteral("Code retrieval - 2 Hits"));
    QTest::mouseClick(dlg.HitGrid->viewport(), Qt::LeftButton, Qt::NoModifier,
                      dlg.HitGrid->visualRect(dlg.HitGrid->model()->index(0, 1)).center());
    EXPECT_TRUE(dlg.HitGrid->isRowHidden(1));
    dlg.hitList().SelectRow(1);
    EXPECT_FALSE(dlg.HitGrid->isRowHidden(1));
    EXPECT_TRUE(dlg.CodeBtn->isEnabled());
    dlg.GroupBy->setCurrentIndex(0);
    ASSERT_EQ(dlg.HitGrid->rowCount(), 2);
    EXPECT_FALSE(dlg.HitGrid->isColumnHidden(CodeRetrievalFrm::kCaseCol));

    const int before = pageCount();
    dlg.HitGrid->setCurrentCell(0, CodeRetrievalFrm::kCaseCol);
    QTest::mouseClick(dlg.QuoteBtn, Qt::LeftButton);
    EXPECT_EQ(pageCount(), before + 1) << "the quote is a report page";

    coding().execDialog = [](QDialog* d) {
        if (auto* memo = qobject_cast<TCommentDlg*>(d)) {
            memo->memoBox()->setPlainText(QStringLiteral("Loud thunder."));
            memo->accept();
            return int(QDialog::Accepted);
        }
        if (auto* pick = qobject_cast<TSelectTreeForm*>(d)) {
            const auto found = pick->tree()->findItems(QStringLiteral("Joy"), Qt::MatchExactly | Qt::MatchRecursive);
            if (found.isEmpty()) return int(QDialog::Rejected);
            pick->tree()->setCurrentItem(found.first());
            return int(QDialog::Accepted);
        }
        return int(QDialog::Rejected);
    };
    QTest::mouseClick(dlg.SpeedButton4, Qt::LeftButton);
    EXPECT_TRUE(dlg.HitGrid->item(0, CodeRetrievalFrm::kMemoCol)->text().endsWith(QStringLiteral("Loud thunder.")));
    QTest::mouseClick(dlg.ElGraphicButton1, Qt::LeftButton);
    coding().execDialog = nullptr;
    EXPECT_EQ(dlg.HitGrid->item(0, CodeRetrievalFrm::kCodeCol)->text(), QStringLiteral("Joy"));
    const QString locator = dlg.HitGrid->item(0, dlg.HitGrid->columnCount() - 1)->text();
    EXPECT_TRUE(locator.section(u'\t', 2).startsWith(QStringLiteral("Joy:"))) << locator.toStdString();

    dlg.HitGrid->setCurrentCell(1, CodeRetrievalFrm::kCaseCol);
    QTest::mouseClick(dlg.RemoveCodeBtn, Qt::LeftButton);
    EXPECT_EQ(dlg.windowTitle(), QStringLiteral("Code retrieval - 1 Hit"));

    save();
    dlg.close();
    reopen();
    main->menuItem(QStringLiteral("CodeRetrieval"))->trigger();
    for (const char* code : {"Fear", "Joy"})
        dlg.CodeList1->findItems(QString::fromLatin1(code), Qt::MatchExactly).first()->setCheckState(Qt::Checked);
    QTest::mouseClick(dlg.SearchBtn, Qt::LeftButton);
    ASSERT_EQ(dlg.windowTitle(), QStringLiteral("Code retrieval - 1 Hit")) << "Bruno's storm is no longer coded";
    EXPECT_EQ(dlg.HitGrid->item(0, CodeRetrievalFrm::kCodeCol)->text(), QStringLiteral("Joy"));
    EXPECT_TRUE(dlg.HitGrid->item(0, CodeRetrievalFrm::kMemoCol)->text().endsWith(QStringLiteral("Loud thunder.")));
}

// A researcher retrieves, changes the codings and retrieves again in the same session: the second
// search, which reads what the first kept of each document, finds a new coding, the new wording of
// a coded passage (typed inside it, moving what follows) and no longer the coding removed.
TEST_F(CodingWindow, JourneyRetrieveAgainAfterChangingTheCodings) {
    HitList::ForgetDeletedRow();
    openWithCodes();
    codeText(QStringLiteral("the storm"), QStringLiteral("Fear"));
    main->casesPane().NextCaseBtnClick();
    codeText(QStringLiteral("the storm"), QStringLiteral("Fear"));

    main->menuItem(QStringLiteral("CodeRetrieval"))->trigger();
    TCodeRetrieveDlg& dlg = main->codeRetrieveDlg();
    dlg.CodeList1->findItems(QStringLiteral("Fear"), Qt::MatchExactly).first()->setCheckState(Qt::Checked);
    auto texts = [&] {
        QStringList out;
        for (int r = 0; r < dlg.HitGrid->rowCount(); ++r) out << dlg.HitGrid->item(r, CodeRetrievalFrm::kTextCol)->text();
        return out.join(u'|');
    };
    QTest::mouseClick(dlg.SearchBtn, Qt::LeftButton);
    ASSERT_EQ(dlg.windowTitle(), QStringLiteral("Code retrieval - 2 Hits"));

    // Bruno's document gets a second Fear coding.
    auto showBruno = [&] {
        main->casesPane().MoveToRecord(2);
        main->casesPane().ReadRecord();
        ASSERT_TRUE(doc().Text().startsWith(QStringLiteral("Bruno")));
    };
    showBruno();
    codeText(QStringLiteral("Bruno remembered"), QStringLiteral("Fear"));
    QTest::mouseClick(dlg.SearchBtn, Qt::LeftButton);
    ASSERT_EQ(dlg.windowTitle(), QStringLiteral("Code retrieval - 3 Hits"));
    EXPECT_TRUE(texts().contains(QStringLiteral("Bruno remembered"))) << texts().toStdString();

    // A word typed inside Bruno's coded storm.
    showBruno();
    selectByText(QStringLiteral("storm"));
    const int at = doc().SelStart();
    doc().SetSelStart(at);
    QTest::keyClicks(memo(), QStringLiteral("great "));
    QTest::mouseClick(dlg.SearchBtn, Qt::LeftButton);
    ASSERT_EQ(dlg.windowTitle(), QStringLiteral("Code retrieval - 3 Hits"));
    EXPECT_TRUE(texts().contains(QStringLiteral("the great storm"))) << texts().toStdString();

    // The new coding removed from the hit list is gone from the next search.
    int row = 0;
    while (row < dlg.HitGrid->rowCount() &&
           !dlg.HitGrid->item(row, CodeRetrievalFrm::kTextCol)->text().contains(QStringLiteral("Bruno remembered")))
        ++row;
    ASSERT_LT(row, dlg.HitGrid->rowCount());
    dlg.HitGrid->setCurrentCell(row, CodeRetrievalFrm::kCaseCol);
    QTest::mouseClick(dlg.RemoveCodeBtn, Qt::LeftButton);
    QTest::mouseClick(dlg.SearchBtn, Qt::LeftButton);
    ASSERT_EQ(dlg.windowTitle(), QStringLiteral("Code retrieval - 2 Hits"));
    EXPECT_FALSE(texts().contains(QStringLiteral("Bruno remembered"))) << texts().toStdString();
    EXPECT_TRUE(texts().contains(QStringLiteral("the great storm"))) << texts().toStdString();
}

TEST_F(CodingWindow, JourneySearchTheTextCodeEveryHitAndFindTheCodingsAgain) {
    QueryFrm::ResetQueryFrm();
    HitList::ForgetDeletedRow();
    openWithCodes();

    // Retrieve > Text Retrieval..., paragraphs, storm without calm.
    main->menuItem(QStringLiteral("Textretrieval1"))->trigger();
    TSearchDlg& dlg = main->searchDlg();
    ASSERT_TRUE(dlg.isVisible());
    ASSERT_EQ(dlg.SearchUnit->currentText(), QStringLiteral("Paragraphs"));
    dlg.ExpressionStr->setEditText(QStringLiteral("storm NOT calm"));
    QTest::keyClick(dlg.ExpressionStr->lineEdit(), Qt::Key_Return);  // Enter runs the search
    ASSERT_EQ(dlg.windowTitle(), QStringLiteral("Text Retrieval - 2 Hits"));

    // Every hit is coded with Fear after the confirmation.
    dlg.CodeList2->setCurrentText(QStringLiteral("Fear"));
    ui.answers = {UiServices::mrYes};
    QTest::mouseClick(dlg.CodeAllBtn, Qt::LeftButton);
    EXPECT_EQ(ui.messages.back().message, QStringLiteral("Are you sure you want to code all 2 hits?"));
    EXPECT_EQ(logged().count(QStringLiteral("KHA")), 1);
    EXPECT_EQ(logged().count(QStringLiteral("ATR")), 1);

    save();
    dlg.close();
    reopen();

    // After reopening, coded segments of Fear are the two storm paragraphs.
    main->menuItem(QStringLiteral("Textretrieval1"))->trigger();
    ASSERT_TRUE(dlg.isVisible());
    EXPECT_FALSE(dlg.Notebook->isTabEnabled(1)) << "the hits of the other opening are gone";
    dlg.SearchUnit->setCurrentIndex(TextRetrievalFrm::UnitSegments);
    dlg.CodeSelected->setChecked(true);
    dlg.CodesList->findItems(QStringLiteral("Fear"), Qt::MatchExactly).first()->setCheckState(Qt::Checked);
    dlg.ExpressionStr->setEditText(QStringLiteral("storm"));
    QTest::mouseClick(dlg.RunBtn, Qt::LeftButton);
    ASSERT_EQ(dlg.windowTitle(), QStringLiteral("Text Retrieval - 2 Hits"));
    const HitList::Rows& rows = dlg.hitList().rows();
    const int text = int(rows[0].indexOf(QStringLiteral("Text")));
    EXPECT_EQ(rows[1][text], QStringLiteral("Then the <B>STORM</B> came."));
    EXPECT_EQ(rows[2][text], QStringLiteral("Bruno remembered the <B>STORM</B>."));
}

// The expression box starts empty and runs what was typed, even where an expression of its
// history begins with it; the hits show the words found in bold, in a Text column to read.
TEST_F(CodingWindow, JourneyTheTypedExpressionRunsAndItsHitsShowBold) {
    QueryFrm::ResetQueryFrm();
    HitList::ForgetDeletedRow();
    openWithCodes();
    main->menuItem(QStringLiteral("Textretrieval1"))->trigger();
    TSearchDlg& dlg = main->searchDlg();
    ASSERT_TRUE(dlg.isVisible());
    QLineEdit* edit = dlg.ExpressionStr->lineEdit();
    EXPECT_TRUE(edit->text().isEmpty());

    QTest::keyClicks(edit, QStringLiteral("storm AND came"));
    QTest::keyClick(edit, Qt::Key_Return);
    ASSERT_EQ(dlg.windowTitle(), QStringLiteral("Text Retrieval - 1 Hit"));
    dlg.Notebook->setCurrentIndex(0);
    edit->clear();
    QTest::keyClicks(edit, QStringLiteral("storm"));
    EXPECT_EQ(edit->text(), QStringLiteral("storm"));
    QTest::keyClick(edit, Qt::Key_Return);
    EXPECT_EQ(dlg.windowTitle(), QStringLiteral("Text Retrieval - 2 Hits"));
    EXPECT_EQ(dlg.ExpressionStr->currentText(), QStringLiteral("storm"));

    const HitList::Rows& rows = dlg.hitList().rows();
    const int text = int(rows[0].indexOf(QStringLiteral("Text")));
    ASSERT_GE(text, 0);
    EXPECT_EQ(dlg.HitGrid->columnWidth(text), 400);
    auto* shown = qobject_cast<THitTextDelegate*>(dlg.HitGrid->itemDelegateForColumn(text));
    ASSERT_NE(shown, nullptr);
    const QString rich = THitTextDelegate::CellRichText(rows[1][text]);
    EXPECT_TRUE(rich.contains(QStringLiteral("<B>STORM</B>"))) << rich.toStdString();
    EXPECT_FALSE(rich.contains(QStringLiteral("&lt;B&gt;"))) << rich.toStdString();
    // Drawn, the marked word is wider than the same word in plain type.
    QTextDocument bold, plain;
    bold.setHtml(THitTextDelegate::CellRichText(QStringLiteral("<B>STORM</B>")));
    plain.setHtml(THitTextDelegate::CellRichText(QStringLiteral("STORM")));
    EXPECT_GT(bold.idealWidth(), plain.idealWidth());
    EXPECT_EQ(bold.toPlainText(), QStringLiteral("STORM"));
}

// From the hits of a text search the researcher sends the list to the report pages, quotes the
// selected hit, prints and saves the list, defines a code on the spot and codes a hit with it;
// after reopening the code and its coding are there.
TEST_F(CodingWindow, JourneyReportQuotePrintSaveTextHitsAndDefineACode) {
    QueryFrm::ResetQueryFrm();
    HitList::ForgetDeletedRow();
    openWithCodes();
    main->menuItem(QStringLiteral("Textretrieval1"))->trigger();
    TSearchDlg& dlg = main->searchDlg();
    ASSERT_TRUE(dlg.isVisible());
    dlg.ExpressionStr->setEditText(QStringLiteral("storm"));
    QTest::mouseClick(dlg.RunBtn, Qt::LeftButton);
    ASSERT_EQ(dlg.windowTitle(), QStringLiteral("Text Retrieval - 2 Hits"));
    ASSERT_EQ(dlg.hitList().CurrentRow(), 1);
    ASSERT_TRUE(doc().Text().startsWith(QStringLiteral("Alice")));
    ASSERT_EQ(doc().SelText().trimmed(), QStringLiteral("Then the storm came."));

    // The list as a table page, described by the run.
    TDataSet* out = parts->dataModule().OutTable;
    ASSERT_NE(out, nullptr);
    ASSERT_TRUE(dlg.SaveToReport->isVisibleTo(&dlg));
    ASSERT_TRUE(dlg.SaveToReport->isEnabled());
    QTest::mouseClick(dlg.SaveToReport, Qt::LeftButton);
    out->Last();
    EXPECT_TRUE(out->FieldByName(QStringLiteral("PageInfo"))->AsString().endsWith(QStringLiteral("\tText retrieval listing")));
    EXPECT_EQ(out->FieldByName(QStringLiteral("PageType"))->AsInteger(), 1);
    const QString listing = out->FieldByName(QStringLiteral("PageComment"))->AsString();
    EXPECT_TRUE(listing.contains(QStringLiteral("storm")) && listing.contains(QStringLiteral("[TEXT]"))) << listing.toStdString();

    // The hit selected in the document view as a quote: the page names the case, the variable,
    // the unit and the expression.
    ASSERT_TRUE(dlg.QuoteBtn->isVisibleTo(&dlg));
    ASSERT_TRUE(dlg.QuoteBtn->isEnabled());
    QTest::mouseClick(dlg.QuoteBtn, Qt::LeftButton);
    out->Last();
    EXPECT_TRUE(out->FieldByName(QStringLiteral("PageInfo"))->AsString().endsWith(
        QStringLiteral("\tText Retrieval - Then the STORM came....")))
        << out->FieldByName(QStringLiteral("PageInfo"))->AsString().toStdString();
    EXPECT_EQ(out->FieldByName(QStringLiteral("PageType"))->AsInteger(), 7);
    const QString quoted = out->FieldByName(QStringLiteral("PageComment"))->AsString();
    for (const char* part : {"Variable: TEXT", "Search Unit: Paragraphs", "Search Expression: storm"})
        EXPECT_TRUE(quoted.contains(QString::fromLatin1(part))) << part << " in " << quoted.toStdString();
    richtext::RichText page;
    page.LoadFromBytes(dynamic_cast<TBlobField*>(out->FieldByName(QStringLiteral("PageContent")))->AsBytes());
    EXPECT_EQ(page.Text().trimmed(), QStringLiteral("Then the storm came."));
    // Nothing selected in the document view: nothing to quote.
    memo()->setFocus();
    QTest::keyClick(memo(), Qt::Key_Left);
    ASSERT_EQ(doc().SelLength(), 0);
    EXPECT_FALSE(dlg.QuoteBtn->isEnabled());

    // Printed and saved under the window's titles.
    QStringList printed;
    main->askPrintTitle = [](QString&) { return true; };
    main->printGrid = [&](const GridIOUnit::TExportGrid& g, const QString& title) {
        printed << title << QString::number(g.cells.size());
    };
    QTest::mouseClick(dlg.PrintBtn2, Qt::LeftButton);
    EXPECT_EQ(printed, QStringList({"List of retrieved text segments", "3"}));
    main->chooseTableFile = [&](const QString& title) {
        EXPECT_EQ(title, QStringLiteral("Text retrieval listing"));
        return std::pair{path("text hits.tsv"), int(GridIOUnit::teTab)};
    };
    QTest::mouseClick(dlg.SaveBtn2, Qt::LeftButton);
    QFile saved(path("text hits.tsv"));
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    const QString table = QString::fromUtf8(saved.readAll());
    EXPECT_TRUE(table.contains(QStringLiteral("Bruno remembered the"))) << table.toStdString();
    EXPECT_FALSE(table.contains(QStringLiteral("\t1\tTEXT\t"))) << "the locator stays out of the file";

    // "Define new code": the new code goes into the codebook and the code box, ready to code
    // the hit.
    {
        kvtest::ModalSteps steps;
        steps.then<TEditCodeDlg>([](TEditCodeDlg* d) {
            d->CodeName->setText(QStringLiteral("Weather"));
            d->CategoryName->setText(QStringLiteral("Emotions"));
            QTest::mouseClick(d->OKBtn, Qt::LeftButton);
        });
        ASSERT_TRUE(dlg.NewCodeBtn->isEnabled());
        QTest::mouseClick(dlg.NewCodeBtn, Qt::LeftButton);
        ASSERT_TRUE(steps.done());
    }
    EXPECT_EQ(dlg.CodeList2->currentText(), QStringLiteral("Weather"));
    EXPECT_NE(treeItem(QStringLiteral("Weather")), nullptr) << "the main window's code tree shows it";
    dlg.hitList().SelectRow(2);
    ASSERT_TRUE(doc().Text().startsWith(QStringLiteral("Bruno")));
    ASSERT_TRUE(dlg.CodeBtn->isEnabled());
    QTest::mouseClick(dlg.CodeBtn, Qt::LeftButton);

    save();
    dlg.close();
    reopen();
    ASSERT_NE(coding().codebook().Tree().FindItem(QStringLiteral("Weather")), nullptr);
    TAdsTable& t = parts->dataModule().Table1;
    t.AdsGotoRecord(2);
    const QStringList names =
        richtext::FastBookmarkList(static_cast<TBlobField*>(t.FieldByName(QStringLiteral("TEXT")))->AsBytes());
    EXPECT_TRUE(std::any_of(names.begin(), names.end(), [](const QString& n) { return n.startsWith(QStringLiteral("Weather:")); }))
        << names.join(u',').toStdString();
}

TEST_F(CodingWindow, JourneyFindCodebookKeywordsReportThemAndCodeEveryHit) {
    QueryFrm::ResetQueryFrm();
    HitList::ForgetDeletedRow();
    openWithCodes();
    codebook::Codebook& cb = coding().codebook();
    codebook::CodeItem* topics = cb.Tree().AddItem(cb.Tree().Root(), {QStringLiteral("Topics"), true, 0, 0, false, {}});
    cb.Tree().AddItem(topics, {QStringLiteral("Weather"), false, 0x0000FF, 2, false,
                                         {"", "", "storm\nharbour", "", "", ""}});
    cb.Tree().AddItem(topics, {QStringLiteral("Calmness"), false, 0x00FFFF, 2, false,
                                         {"", "", "calm", "", "", ""}});
    cb.SaveCodebook();

    // Retrieve > Keyword Retrieval..., the codebook's keywords, weather but not calm.
    main->menuItem(QStringLiteral("KeywordRetrieval1"))->trigger();
    TKeywordRetrievalDlg& dlg = main->keywordRetrievalDlg();
    ASSERT_TRUE(dlg.isVisible());
    const int entry = dlg.CategorizationModel->findText(KeywordRetrievalFrm::kCodebookModel);
    ASSERT_EQ(entry, 0);
    dlg.CategorizationModel->setCurrentIndex(entry);
    emit dlg.CategorizationModel->activated(entry);
    auto tick = [](QListWidget* list, const char* name) {
        list->findItems(QString::fromLatin1(name), Qt::MatchExactly).first()->setCheckState(Qt::Checked);
    };
    tick(dlg.KeywordList, "WEATHER");
    QTest::mouseClick(dlg.Button1, Qt::LeftButton);
    dlg.TheBoolean->setCurrentIndex(KeywordRetrievalFrm::OpNot);
    tick(dlg.KeywordList2, "CALMNESS");
    QTest::mouseClick(dlg.RunBtn, Qt::LeftButton);
    ASSERT_EQ(dlg.windowTitle(), QStringLiteral("Keyword Retrieval - 2 Hits"));

    // The query is saved under a name of the user's choice.
    {
        kvtest::ModalSteps steps;
        steps.then<TQueryDlg>([](TQueryDlg* q) {
            q->NameEdit->setText(QStringLiteral("Weather without calm"));
            QTest::mouseClick(q->SaveBtn, Qt::LeftButton);
        });
        QTest::mouseClick(dlg.SaveQueryBtn, Qt::LeftButton);
        ASSERT_TRUE(steps.done());
    }

    // The hits go to the report, with the run's description, and to a tab-separated file.
    TDataSet* out = parts->dataModule().OutTable;
    ASSERT_NE(out, nullptr);
    QTest::mouseClick(dlg.ReportBtn, Qt::LeftButton);
    out->Last();
    EXPECT_TRUE(out->FieldByName(QStringLiteral("PageInfo"))->AsString().endsWith(QStringLiteral("\tKeyword Retrieval list")));
    EXPECT_TRUE(out->FieldByName(QStringLiteral("PageComment"))->AsString().contains(QStringLiteral("[WEATHER]")));
    main->chooseTableFile = [&](const QString& title) {
        EXPECT_EQ(title, QStringLiteral("Keyword Retrieval list"));
        return std::pair{path("keywords.tsv"), int(GridIOUnit::teTab)};
    };
    QTest::mouseClick(dlg.SaveBtn, Qt::LeftButton);
    QFile saved(path("keywords.tsv"));
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_TRUE(QString::fromUtf8(saved.readAll()).contains(QStringLiteral("Bruno remembered the")));

    // Every hit is coded with Fear after the confirmation.
    dlg.CodeList2->setCurrentText(QStringLiteral("Fear"));
    ui.answers = {UiServices::mrYes};
    QTest::mouseClick(dlg.CodeAllBtn, Qt::LeftButton);
    EXPECT_EQ(ui.messages.back().message, QStringLiteral("Are you sure you want to code all 2 hits?"));
    EXPECT_EQ(logged().count(QStringLiteral("KHA")), 1);
    EXPECT_EQ(logged().count(QStringLiteral("AKR")), 1);

    save();
    dlg.close();
    reopen();

    // After reopening the codebook's keywords are the chosen model again; the saved query comes
    // back, and the coded segments of Fear hold the two storms.
    main->menuItem(QStringLiteral("KeywordRetrieval1"))->trigger();
    ASSERT_TRUE(dlg.isVisible());
    EXPECT_FALSE(dlg.OvcNotebook1->isTabEnabled(1)) << "the hits of the other opening are gone";
    EXPECT_EQ(dlg.CategorizationModel->currentText(), KeywordRetrievalFrm::kCodebookModel);
    ASSERT_TRUE(dlg.LoadQueryBtn->isEnabled());
    {
        kvtest::ModalSteps steps;
        steps.then<TQueryDlg>([](TQueryDlg* q) {
            q->NameCombo->setEditText(QStringLiteral("weather without calm"));
            QTest::mouseClick(q->OpenBtn, Qt::LeftButton);
        });
        QTest::mouseClick(dlg.LoadQueryBtn, Qt::LeftButton);
        ASSERT_TRUE(steps.done());
    }
    EXPECT_EQ(dlg.Query().keywords2, QStringList{"CALMNESS"});
    dlg.SearchUnit->setCurrentIndex(KeywordRetrievalFrm::UnitSegments);
    dlg.CodeSelected->setChecked(true);
    tick(dlg.CodesList, "Fear");
    QTest::mouseClick(dlg.RunBtn, Qt::LeftButton);
    ASSERT_EQ(dlg.windowTitle(), QStringLiteral("Keyword Retrieval - 2 Hits"));
    const HitList::Rows& rows = dlg.hitList().rows();
    const int text = int(rows[0].indexOf(QStringLiteral("Text")));
    EXPECT_EQ(rows[1][text], QStringLiteral("Then the <B>STORM</B> came."));
    EXPECT_EQ(rows[2][int(rows[0].indexOf(QStringLiteral("Segment")))], QStringLiteral("Fear"));
}

TEST_F(CodingWindow, JourneyReportRetrievedSegmentsAndExportThemAsANewProject) {
    QueryFrm::ResetQueryFrm();
    HitList::ForgetDeletedRow();
    openWithCodes();
    selectByText(QStringLiteral("the harbour"));
    chooseCode(QStringLiteral("Joy"));
    QTest::mouseClick(coding().codeBtn(), Qt::LeftButton);
    selectByText(QStringLiteral("the storm"));
    chooseCode(QStringLiteral("Fear"));
    QTest::mouseClick(coding().codeBtn(), Qt::LeftButton);
    main->casesPane().NextCaseBtnClick();
    selectByText(QStringLiteral("the storm"));
    QTest::mouseClick(coding().codeBtn(), Qt::LeftButton);

    main->menuItem(QStringLiteral("CodeRetrieval"))->trigger();
    TCodeRetrieveDlg& dlg = main->codeRetrieveDlg();
    dlg.CodeList1->findItems(QStringLiteral("Fear"), Qt::MatchExactly).first()->setCheckState(Qt::Checked);
    QTest::mouseClick(dlg.SearchBtn, Qt::LeftButton);
    ASSERT_EQ(dlg.windowTitle(), QStringLiteral("Code retrieval - 2 Hits"));

    // The report window opens with every segment under its case.
    QString report;
    dlg.execDialog = [&](QDialog*) {
        report = main->reportDlg().Editor()->Memo().Text();
        return int(QDialog::Accepted);
    };
    QTest::mouseClick(dlg.ReportBtn, Qt::LeftButton);
    EXPECT_EQ(report.count(QStringLiteral("the storm")), 2) << report.toStdString();
    EXPECT_EQ(report.count(QStringLiteral("CASE: ")), 2);

    // Exporting under the open project's name is refused.
    dlg.chooseProjectFile = [&] { return QFileInfo(study).absolutePath() + QStringLiteral("/STUDY.hpj"); };
    QTest::mouseClick(dlg.ExportBtn, Qt::LeftButton);
    EXPECT_EQ(ui.messages.back().message, QStringLiteral("Cannot create a project with the current project name."));

    const QString exported = path("projects/Storms.hprj");
    dlg.chooseProjectFile = [&] { return path("projects/Storms.hpj"); };
    ASSERT_TRUE(dlg.ExportBtnClick());
    ASSERT_TRUE(QFileInfo::exists(exported));
    dlg.execDialog = nullptr;
    dlg.close();

    // The new project holds one case per Fear coding, its segment a document.
    main->OpenTheFile(exported);
    TAdsTable* t = CaseHost().Table1();
    ASSERT_TRUE(t && t->Active());
    ASSERT_EQ(t->AdsGetRecordCount(false), 2u);
    QStringList names;
    for (int i = 0; i < t->FieldCount(); ++i) names.append(t->Fields()[i]->FieldName());
    EXPECT_EQ(names, QStringList({"R3C_N0", "CATEGORY", "CODE", "CASE", "CODER", "CODEDATE", "CONTENTVAR", "NBWORDS",
                                  "PCTWORDS", "SEGMENT", "MEMO"}));
    EXPECT_EQ(MainUnit::KindOfDocVar(*t, QStringLiteral("SEGMENT")), MainUnit::DocVarKind::Document);
    t->First();
    EXPECT_EQ(t->FindField(QStringLiteral("CODE"))->AsInteger(), 2) << "Fear is the second code of the list";
    EXPECT_EQ(t->FindField(QStringLiteral("CASE"))->AsInteger(), 1);
    EXPECT_EQ(t->FindField(QStringLiteral("NBWORDS"))->AsInteger(), 2);
    richtext::RichText segment;
    segment.LoadFromBytes(dynamic_cast<TBlobField*>(t->FindField(QStringLiteral("SEGMENT")))->AsBytes());
    EXPECT_EQ(segment.Text().trimmed(), QStringLiteral("the storm"));
    t->Next();
    EXPECT_EQ(t->FindField(QStringLiteral("CASE"))->AsInteger(), 2);
}

}  // namespace

}  // namespace retrieval_journey_test
