// A researcher reads all documents at once in the grid view: switch it on from the main window,
// filter by a word and by codes, code whole documents from the grid, sort by the number of codes,
// change the options, save, reopen and find the codings in the documents.

#include <QCheckBox>
#include <QDragEnterEvent>
#include <QFile>
#include <QHeaderView>
#include <QLineEdit>
#include <QMimeData>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>
#include <QComboBox>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QSplitter>
#include <QTableView>
#include <QToolButton>

#include "forms/codebook/EditCode.h"
#include "forms/core/Numedit.h"
#include "forms/document/CodingWindowFixture.h"
#include "forms/mainwindow/GridViewFrm.h"
#include "forms/retrieval/QueryByExampleFrm.h"
#include "forms/textmining/WordCloudView.h"
#include "forms/textmining/WordFreqFrm.h"
#include "mainwindow/GridIOUnit.h"
#include "document/Quotations.h"
#include "textmining/WordFreqFrm.h"
#include "platform/dbf/AdsTable.h"
#include "platform/richtext/FastBookmarks.h"
#include "platform/richtext/RichText.h"
#include "support/ModalSteps.h"

namespace grid_view_journey_test {

using codingtest::CodingWindow;

class GridViewJourney : public CodingWindow {
protected:
    TGridView& grid() { return main->gridView(); }
    QToolButton* gridButton() { return main->findChild<QToolButton*>(QStringLiteral("GridViewBtn")); }
    QStringList shownTexts() {
        QStringList out;
        for (int r = 0; r < grid().model().rowCount(); ++r)
            out << grid().model().index(r, 1).data().toString().left(5);
        return out;
    }
    QStringList options() {
        QStringList out;
        TDataSet* log = parts->dataModule().LogTable;
        for (log->First(); !log->Eof(); log->Next())
            out << log->FieldByName(QStringLiteral("Command"))->AsString().trimmed() + u'|' +
                       log->FieldByName(QStringLiteral("Options"))->AsString();
        return out;
    }
    void filterBy(const QString& expression) {
        grid().execDialog = [expression](QDialog* d) {
            auto* dlg = qobject_cast<TGridFilterDlg*>(d);
            if (!dlg) return int(QDialog::Rejected);
            dlg->isTextFilter->setChecked(!expression.isEmpty());
            dlg->isCodeFilter->setChecked(false);
            dlg->SearchExpression->setEditText(expression);
            QTest::mouseClick(dlg->OkBtn, Qt::LeftButton);
            return int(QDialog::Accepted);
        };
    }
    QByteArray documentOf(int record) {
        TAdsTable& t = parts->dataModule().Table1;
        t.AdsGotoRecord(record);
        return static_cast<TBlobField*>(t.FieldByName(QStringLiteral("TEXT")))->AsBytes();
    }
};

TEST_F(GridViewJourney, FilterCodeSortSaveAndReopen) {
    openWithCodes();
    ASSERT_TRUE(gridButton()->isEnabled());

    // The grid-view button docks the grid above the document view, one row per document.
    QTest::mouseClick(gridButton(), Qt::LeftButton);
    ASSERT_TRUE(grid().GridViewMode());
    EXPECT_TRUE(grid().isVisible());
    EXPECT_EQ(grid().parentWidget(), main->findChild<QSplitter*>(QStringLiteral("DocSplitter")));
    ASSERT_EQ(grid().model().rowCount(), 2);
    EXPECT_EQ(grid().model().headerData(1, Qt::Horizontal, Qt::DisplayRole).toString(), QStringLiteral("TEXT"));
    EXPECT_EQ(grid().model().index(1, 0).data().toString().trimmed(), QStringLiteral("Case #2"));

    // Clicking a row shows its case in the document view.
    QTableView* view = grid().DVGrid();
    QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier,
                      view->visualRect(grid().model().index(1, 1)).center());
    EXPECT_TRUE(doc().Text().startsWith(QStringLiteral("Bruno")));

    // A word filter from the Grid menu keeps the rows with the word, in bold.
    filterBy(QStringLiteral("harbour"));
    item("FilterOn")->trigger();
    ASSERT_EQ(shownTexts(), QStringList({"Alice"}));
    EXPECT_TRUE(grid().model().index(0, 1).data().toString().contains(QStringLiteral("<B>HARBOUR</B>")));
    EXPECT_TRUE(GridViewFrm::GridFilterForAll);
    EXPECT_TRUE(grid().IsInGrid(1));
    EXPECT_FALSE(grid().IsInGrid(2));
    EXPECT_EQ(main->statusPanel(0)->text(), QStringLiteral("  1 of 2 responses"));

    // A word in no document: "No hit!", every row back.
    ui.messages.clear();
    filterBy(QStringLiteral("volcano"));
    item("FilterOn")->trigger();
    ASSERT_FALSE(ui.messages.empty());
    EXPECT_EQ(ui.messages.back().message, QStringLiteral("No hit!"));
    EXPECT_FALSE(grid().FilterBtn->isChecked());
    EXPECT_EQ(grid().model().rowCount(), 2);

    // Code the storm documents with Fear from the grid's own code box.
    filterBy(QStringLiteral("storm"));
    item("FilterOn")->trigger();
    ASSERT_EQ(grid().model().rowCount(), 2);
    grid().CodeList2->setCurrentIndex(grid().CodeList2->findText(QStringLiteral("Fear")));
    view->selectAll();
    grid().UpdateButtons();
    ASSERT_TRUE(grid().CodeBtn->isEnabled());
    QTest::mouseClick(grid().CodeBtn, Qt::LeftButton);
    const QStringList log = options();
    const int kmc = int(std::count_if(log.begin(), log.end(), [](const QString& l) { return l.startsWith(QLatin1String("KMC|")); }));
    EXPECT_EQ(kmc, 2);
    const QString last = log.last();
    EXPECT_TRUE(last.contains(QStringLiteral("<B>Code: </B>Fear\r\n<B>Case: </B>"))) << last.toStdString();
    // The details: key, record number and variable (the log stores their tabs as zeros).
    EXPECT_TRUE(last.endsWith(QString(QChar(0)) + QStringLiteral("2") + QChar(0) + QStringLiteral("TEXT")))
        << last.toStdString();

    // Joy for all hits: one "KHA" entry with the number of codings.
    grid().CodeList2->setCurrentIndex(grid().CodeList2->findText(QStringLiteral("Joy")));
    grid().UpdateButtons();
    QTest::mouseClick(grid().codeallbtn, Qt::LeftButton);
    const QString kha = options().last();
    EXPECT_TRUE(kha.startsWith(QStringLiteral("KHA|"))) << kha.toStdString();
    EXPECT_TRUE(kha.contains(QStringLiteral("<B>Code: </B>Joy\r\n<B>Number: </B>2"))) << kha.toStdString();
    for (int r = 0; r < 2; ++r) {
        const QString marks = grid().model().index(r, 2).data().toString();
        EXPECT_TRUE(marks.contains(QStringLiteral(">Fear<")) && marks.contains(QStringLiteral(">Joy<"))) << marks.toStdString();
    }

    // "Remove a code" on Alice's row takes Joy out of her document.
    QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier,
                      view->visualRect(grid().model().index(0, 1)).center());
    ASSERT_TRUE(doc().Text().startsWith(QStringLiteral("Alice")));
    ASSERT_TRUE(grid().RemoveCodeBtn->isEnabled());
    QMenu* removeMenu = grid().RemoveCodeBtn->menu();
    grid().PopulatePopupMenu(removeMenu, QStringLiteral("Remove "));
    QAction* removeJoy = removeMenu->findChild<QAction*>(QStringLiteral("Remove_Joy"));
    ASSERT_NE(removeJoy, nullptr);
    EXPECT_EQ(removeJoy->text(), QStringLiteral("Remove Joy"));
    removeJoy->trigger();
    EXPECT_FALSE(grid().model().index(0, 2).data().toString().contains(QStringLiteral(">Joy<")));
    EXPECT_TRUE(grid().model().index(0, 2).data().toString().contains(QStringLiteral(">Fear<")));

    // The code filter: documents that contain Joy and Fear.
    grid().execDialog = [](QDialog* d) {
        auto* dlg = qobject_cast<TGridFilterDlg*>(d);
        if (!dlg) return int(QDialog::Rejected);
        dlg->isTextFilter->setChecked(false);
        dlg->isCodeFilter->setChecked(true);
        dlg->CodeFilter->setCurrentIndex(GridViewFrm::ContainsAll);
        for (int i = 0; i < dlg->CodesList->count(); ++i) dlg->CodesList->item(i)->setCheckState(Qt::Checked);
        EXPECT_EQ(dlg->CodesList->count(), 2);  // the codes, not their category
        EXPECT_TRUE(dlg->CodesList->isVisibleTo(dlg));
        dlg->OkBtnClick();
        return int(QDialog::Accepted);
    };
    item("FilterOn")->trigger();
    ASSERT_EQ(shownTexts(), QStringList({"Bruno"}));
    item("FilterOff")->trigger();
    ASSERT_EQ(grid().model().rowCount(), 2);
    filterBy(QStringLiteral("storm"));
    item("FilterOn")->trigger();
    ASSERT_EQ(grid().model().rowCount(), 2);
    // "Delete hit from the list" takes a row out of view; retrievals still see it until the
    // filter runs again.
    view->clearSelection();
    view->selectRow(0);
    grid().UpdateButtons();
    ASSERT_TRUE(grid().DelBtn->isEnabled());
    QTest::mouseClick(grid().DelBtn, Qt::LeftButton);
    EXPECT_EQ(grid().model().rowCount(), 1);
    EXPECT_TRUE(grid().IsInGrid(1) && grid().IsInGrid(2));
    item("FilterOff")->trigger();
    EXPECT_EQ(grid().model().rowCount(), 2);
    EXPECT_FALSE(GridViewFrm::GridFilterForAll);

    // A code dragged from the code tree codes a row; a category is refused.
    EXPECT_FALSE(grid().DragOver(0, treeItem(QStringLiteral("Emotions"))->data(0, Qt::UserRole).toInt()));
    EXPECT_TRUE(grid().DragOver(0, treeItem(QStringLiteral("Joy"))->data(0, Qt::UserRole).toInt()));
    EXPECT_FALSE(grid().DragOver(5, treeItem(QStringLiteral("Joy"))->data(0, Qt::UserRole).toInt()));

    // Sorting by the number of codes twice reverses the order.
    item("Recordnumber1")->trigger();
    EXPECT_EQ(shownTexts(), QStringList({"Alice", "Bruno"}));
    item("Numberofcodes1")->trigger();
    item("Numberofcodes1")->trigger();
    EXPECT_EQ(shownTexts(), QStringList({"Bruno", "Alice"}));

    // A shorter maximum length reloads the grid with snipped texts.
    grid().execDialog = [](QDialog* d) {
        auto* dlg = qobject_cast<TGridOptionsDlg*>(d);
        if (!dlg) return int(QDialog::Rejected);
        dlg->MaxTextLength->clear();
        QTest::keyClicks(dlg->MaxTextLength, QStringLiteral("-1x00"));  // only digits are taken
        EXPECT_EQ(dlg->MaxTextLength->text(), QStringLiteral("100"));
        dlg->btnOkClick();
        return int(QDialog::Accepted);
    };
    item("Settings4")->trigger();
    EXPECT_EQ(grid().GridMaxTextLength(), 100);

    // Saved, the grid view switched off and the project reopened: the documents hold the codings.
    save();
    item("Off1")->trigger();
    EXPECT_FALSE(grid().GridViewMode());
    EXPECT_FALSE(grid().isVisible());
    EXPECT_FALSE(grid().IsInGrid(1));
    reopen();
    EXPECT_EQ(richtext::FastBookmarkList(documentOf(1)).size(), 1);
    EXPECT_EQ(richtext::FastBookmarkList(documentOf(2)).size(), 2);
    item("On1")->trigger();
    ASSERT_TRUE(grid().GridViewMode());
    EXPECT_EQ(grid().model().rowCount(), 2);
    EXPECT_TRUE(grid().model().index(1, 2).data().toString().contains(QStringLiteral(">Joy<")));
}

// A word picked in the word cloud of the grid's documents becomes the grid's text filter, and a
// second word joins the first.
// The buttons that change the grid's font: the cells are measured again in the new font, as a
// delegate that has never measured them would measure them.
TEST_F(GridViewJourney, FontButtonsMeasureTheCellsAgain) {
    openWithCodes();
    QTest::mouseClick(gridButton(), Qt::LeftButton);
    ASSERT_EQ(grid().model().rowCount(), 2);
    QTableView* view = grid().DVGrid();
    auto measured = [&](QAbstractItemDelegate* delegate, int column) {
        QStyleOptionViewItem opt;
        opt.font = view->font();
        opt.widget = view;
        return delegate->sizeHint(opt, grid().model().index(0, column));
    };
    const QSize before = measured(view->itemDelegate(), 2);
    const int rowBefore = view->rowHeight(0);
    for (int i = 0; i < 6; ++i) QTest::mouseClick(grid().Zoom3DBtn, Qt::LeftButton);
    THtmlDelegate fresh;
    for (int column : {1, 2}) EXPECT_EQ(measured(view->itemDelegate(), column), measured(&fresh, column)) << column;
    EXPECT_GT(measured(view->itemDelegate(), 2).height(), before.height());
    EXPECT_GT(view->rowHeight(0), rowBefore);
    for (int i = 0; i < 6; ++i) QTest::mouseClick(grid().ElGraphicButton1, Qt::LeftButton);
    EXPECT_EQ(measured(view->itemDelegate(), 2), before);
    EXPECT_EQ(view->rowHeight(0), rowBefore);
}

TEST_F(GridViewJourney, CloudWordsFilterTheGrid) {
    openWithCodes();
    QTest::mouseClick(gridButton(), Qt::LeftButton);
    ASSERT_EQ(grid().model().rowCount(), 2);
    auto pick = [this](const QString& word) {
        main->wordFreqDlg().execDialog = [word](QDialog* d) {
            auto* freq = qobject_cast<TWordFreqDlg*>(d);
            hvWordCloud::ThvWordCloud& cloud = freq->WCloud->cloud();
            for (int i = 0; i < cloud.Count(); ++i)
                if (cloud.Word(i).Text() == word && cloud.Word(i).Visible()) {
                    const auto& b = cloud.Word(i).BoundsRect();
                    cloud.ClickAt((b.Left + b.Right) / 2, (b.Top + b.Bottom) / 2, true);
                }
            EXPECT_EQ(cloud.SelectedWord(), word);
            EXPECT_TRUE(WordFreqFrm::FromGridView) << "the cloud offers Add to Filter Grid";
            freq->AddToFilterGrid->trigger();
            return int(QDialog::Accepted);
        };
        QTest::mouseClick(grid().CloudBtn, Qt::LeftButton);
        main->wordFreqDlg().execDialog = nullptr;
    };
    pick(QStringLiteral("STORM"));
    EXPECT_TRUE(grid().FilterBtn->isChecked());
    EXPECT_EQ(grid().filterDlg().SearchExpression->currentText(), QStringLiteral("STORM"));
    EXPECT_TRUE(GridViewFrm::GridFilterForAll);
    EXPECT_EQ(grid().model().rowCount(), 2);
    pick(QStringLiteral("HARBOUR"));
    EXPECT_EQ(grid().filterDlg().SearchExpression->currentText(), QStringLiteral("STORM AND HARBOUR"));
    EXPECT_EQ(shownTexts(), QStringList({"Alice"}));
}

// The grid's table goes to the report pages, a file and the printer; a document is quoted and
// sent to Query by Example; a code defined from the grid codes rows dragged onto it in the code
// tree; the current row scrolls into view after a click; an edit in the document view shows in
// its row. Saved and reopened, the codings and the edit are in the documents.
TEST_F(GridViewJourney, ReportQuoteFindSimilarDefineDragAndEdit) {
    openWithCodes();
    QTest::mouseClick(gridButton(), Qt::LeftButton);
    ASSERT_EQ(grid().model().rowCount(), 2);
    QTableView* view = grid().DVGrid();
    auto clickRow = [&](int row) {
        QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier,
                          view->visualRect(grid().model().index(row, 1)).center());
    };

    // "Append table to report": the three shown columns as a table page.
    TDataSet* out = parts->dataModule().OutTable;
    ASSERT_NE(out, nullptr);
    QTest::mouseClick(grid().SaveToReport, Qt::LeftButton);
    out->Last();
    EXPECT_EQ(out->FieldByName(QStringLiteral("PageType"))->AsInteger(), 1);
    EXPECT_TRUE(out->FieldByName(QStringLiteral("PageInfo"))->AsString().endsWith(QStringLiteral("\tGrid view")));

    // Saved to a tab-separated file and printed: the rows, not the hidden columns.
    main->chooseTableFile = [&](const QString&) { return std::pair{path("grid.tsv"), int(GridIOUnit::teTab)}; };
    QTest::mouseClick(grid().SaveBtn2, Qt::LeftButton);
    QFile saved(path("grid.tsv"));
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    const QString file = QString::fromUtf8(saved.readAll());
    EXPECT_EQ(file.section(u'\n', 0, 0).trimmed(), QStringLiteral("CASE\tTEXT\tCodes")) << file.toStdString();
    EXPECT_TRUE(file.contains(QStringLiteral("Bruno remembered the storm.")));
    QStringList printed;
    main->askPrintTitle = [](QString&) { return true; };
    main->printGrid = [&](const GridIOUnit::TExportGrid& g, const QString&) {
        for (const QStringList& row : g.cells) printed << row.value(1).left(5);
    };
    QTest::mouseClick(grid().PrintBtn2, Qt::LeftButton);
    EXPECT_EQ(printed, QStringList({"TEXT", "Alice", "Bruno"}));

    // One whole document quoted; with two rows selected the button waits.
    clickRow(1);
    grid().UpdateButtons();
    ASSERT_TRUE(grid().QuoteBtn->isEnabled());
    QTest::mouseClick(grid().QuoteBtn, Qt::LeftButton);
    out->Last();
    EXPECT_EQ(out->FieldByName(QStringLiteral("PageType"))->AsInteger(), MainUnit::kTextQuotePage);
    richtext::RichText page;
    page.LoadFromBytes(dynamic_cast<TBlobField*>(out->FieldByName(QStringLiteral("PageContent")))->AsBytes());
    EXPECT_EQ(page.Text().trimmed(), QStringLiteral("Bruno remembered the storm."));
    view->selectAll();
    grid().UpdateButtons();
    EXPECT_FALSE(grid().QuoteBtn->isEnabled());

    // The popup's "Find similar" > "Paragraphs" runs Query by Example on the selected document;
    // the Remove and Memo submenus are there only for one coded row.
    clickRow(0);
    grid().popupMenu = [](QMenu* menu, const QPoint&) {
        EXPECT_FALSE(menu->findChild<QMenu*>(QStringLiteral("RemovePopup"))->menuAction()->isVisible());
        QAction* paragraphs = menu->findChild<QAction*>(QStringLiteral("Paragraphs1"));
        ASSERT_NE(paragraphs, nullptr);
        ASSERT_TRUE(menu->findChild<QMenu*>(QStringLiteral("FindSimilar"))->isEnabled());
        paragraphs->trigger();
    };
    emit view->customContextMenuRequested(view->visualRect(grid().model().index(0, 1)).center());
    TQueryByExampleDlg& qbe = main->queryByExampleDlg();
    EXPECT_TRUE(qbe.isVisible());
    EXPECT_EQ(qbe.SearchUnit->currentIndex(), 1);
    EXPECT_TRUE(qbe.SampleText->toPlainText().startsWith(QStringLiteral("Alice talked about the harbour.")))
        << qbe.SampleText->toPlainText().toStdString();
    EXPECT_FALSE(qbe.SampleText->toPlainText().contains(QStringLiteral("</P>")));
    // The search ran: the caption counts what it suggests.
    EXPECT_TRUE(qbe.windowTitle().endsWith(QStringLiteral(" suggestions"))) << qbe.windowTitle().toStdString();
    qbe.close();
    // "Custom..." shows the dialog for the user to run.
    bool shownModally = false;
    main->execDialog = [&](QDialog* d) {
        shownModally = d == &qbe;
        return int(QDialog::Rejected);
    };
    grid().popupMenu = [](QMenu* menu, const QPoint&) { menu->findChild<QAction*>(QStringLiteral("Custom1"))->trigger(); };
    emit view->customContextMenuRequested(view->visualRect(grid().model().index(0, 1)).center());
    EXPECT_TRUE(shownModally);
    main->execDialog = nullptr;
    grid().popupMenu = nullptr;

    // "Define new code" puts the new code into the grid's code box.
    grid().execDialog = nullptr;
    {
        kvtest::ModalSteps steps;
        steps.then<TEditCodeDlg>([](TEditCodeDlg* d) {
            d->CodeName->setText(QStringLiteral("Weather"));
            d->CategoryName->setText(QStringLiteral("Emotions"));
            QTest::mouseClick(d->OKBtn, Qt::LeftButton);
        });
        ASSERT_TRUE(grid().SpeedButton4->isEnabled());
        QTest::mouseClick(grid().SpeedButton4, Qt::LeftButton);
        ASSERT_TRUE(steps.done());
    }
    EXPECT_EQ(grid().CodeList2->currentText(), QStringLiteral("Weather"));
    ASSERT_NE(treeItem(QStringLiteral("Weather")), nullptr);

    // Both rows dragged out of the grid to the left: dropped on the category nothing happens,
    // dropped on Weather both documents are coded with it.
    QTreeWidget* tree = coding().codeList();
    auto dropOn = [&](const QString& name) {
        grid().runRowsDrag = [&, name](const QMimeData& data) {
            EXPECT_TRUE(grid().GridRowsDragging());
            const QPoint at = tree->visualItemRect(treeItem(name)).center();
            QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(tree->viewport(), &enter);
            QDropEvent drop(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(tree->viewport(), &drop);
        };
        view->selectAll();
        const QPoint inside(5, view->visualRect(grid().model().index(0, 1)).center().y());
        QMouseEvent move(QEvent::MouseMove, QPointF(-8, inside.y()), view->viewport()->mapToGlobal(QPointF(-8, inside.y())),
                         Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(view->viewport(), &move);
        EXPECT_FALSE(grid().GridRowsDragging());
        grid().runRowsDrag = nullptr;
    };
    dropOn(QStringLiteral("Emotions"));
    EXPECT_FALSE(grid().model().index(0, 2).data().toString().contains(QStringLiteral(">Weather<")));
    dropOn(QStringLiteral("Weather"));
    for (int r = 0; r < 2; ++r)
        EXPECT_TRUE(grid().model().index(r, 2).data().toString().contains(QStringLiteral(">Weather<")))
            << grid().model().index(r, 2).data().toString().toStdString();

    // A current row cut off at the bottom scrolls into view after the mouse button is released.
    const int height = view->viewport()->height();
    view->setAutoScroll(false);
    view->setRowHeight(0, height - 10);
    view->setRowHeight(1, height / 3);
    view->scrollToTop();
    view->selectionModel()->setCurrentIndex(grid().model().index(1, 0), QItemSelectionModel::NoUpdate);
    ASSERT_GT(view->visualRect(grid().model().index(1, 0)).bottom(), height);
    QTest::mouseRelease(view->viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
    EXPECT_TRUE(grid().ScrollTimer->isActive());
    QTRY_VERIFY(view->visualRect(grid().model().index(1, 0)).bottom() < height);
    QTRY_VERIFY(!grid().ScrollTimer->isActive());
    view->setAutoScroll(true);

    // An edit of Alice's document shows in her row once it is stored (here by going to Bruno).
    view->scrollToTop();
    clickRow(0);
    ASSERT_TRUE(doc().Text().startsWith(QStringLiteral("Alice")));
    memo()->setFocus();
    doc().SetSelStart(0);
    QTest::keyClicks(memo(), QStringLiteral("Dear "));
    clickRow(1);
    EXPECT_TRUE(grid().model().index(0, 1).data().toString().startsWith(QStringLiteral("Dear Alice talked")))
        << grid().model().index(0, 1).data().toString().toStdString();

    save();
    reopen();
    EXPECT_TRUE(richtext::FastBookmarkList(documentOf(1)).join(u',').contains(QStringLiteral("Weather:")));
    EXPECT_TRUE(richtext::FastBookmarkList(documentOf(2)).join(u',').contains(QStringLiteral("Weather:")));
    EXPECT_NE(coding().codebook().Tree().FindItem(QStringLiteral("Weather")), nullptr);
    item("On1")->trigger();
    ASSERT_TRUE(grid().GridViewMode());
    EXPECT_TRUE(grid().model().index(0, 1).data().toString().startsWith(QStringLiteral("Dear Alice talked")));
}

}  // namespace grid_view_journey_test

namespace grid_view_journey_test {

// A project larger than what the grid reads at opening: the rest is read while the program is
// idle, and the rows without text leave the grid.
class LargeGridJourney : public GridViewJourney {
protected:
    static constexpr int kCases = 60;
    void makeProject() override {
        study = path("projects/Study.hprj");
        std::vector<kvtest::StudyCase> cases;
        for (int i = 1; i <= kCases; ++i) {
            QString document = QStringLiteral("Case %1 talked about the harbour.").arg(i);
            if (i % 10 == 7) document = QStringLiteral("   \r\n ");  // blank, though stored
            if (i % 10 == 3) document.clear();                     // never written
            cases.push_back({QStringLiteral("P%1").arg(i), document});
        }
        ASSERT_TRUE(kvtest::MakeStudyProject(parts->session(), parts->dataModule(), study, cases, extraVariables));
    }
};

TEST_F(LargeGridJourney, RowsAreReadAsTheyAreNeededAndBlankDocumentsLeave) {
    openWithCodes();
    TAdsTable& table = parts->dataModule().Table1;
    table.AdsGotoRecord(5);
    main->casesPane().ReadRecord(false, false, true);
    // Only a few rows at opening: those the first screen and the column widths look at.
    grid().FirstRowsRead = 3;
    grid().DVGrid()->verticalHeader()->setResizeContentsPrecision(3);
    grid().DVGrid()->horizontalHeader()->setResizeContentsPrecision(3);
    QTest::mouseClick(gridButton(), Qt::LeftButton);
    ASSERT_TRUE(grid().GridViewMode()) << (ui.messages.empty() ? std::string() : ui.messages.back().message.toStdString());

    // Every case with something stored has a row for now; nothing is counted yet.
    EXPECT_FALSE(grid().rows().Complete());
    const int withText = kCases - 2 * (kCases / 10);
    EXPECT_GT(grid().model().rowCount(), withText);
    EXPECT_LE(grid().model().rowCount(), kCases - kCases / 10);
    EXPECT_EQ(main->statusPanel(1)->text(), QString());
    EXPECT_EQ(table.AdsGetRecordNum(), 5u);

    // Left idle, the grid reads the rest: the blank documents leave, the counts appear, and the
    // case of the document view is still current.
    QTRY_VERIFY(grid().rows().Complete());
    QTRY_COMPARE(grid().model().rowCount(), withText);
    EXPECT_EQ(table.AdsGetRecordNum(), 5u);
    EXPECT_TRUE(doc().Text().startsWith(QStringLiteral("Case 5 ")));
    QStringList names;
    for (int r = 0; r < grid().model().rowCount(); ++r) {
        const QString text = grid().model().index(r, 1).data().toString();
        EXPECT_FALSE(text.trimmed().isEmpty()) << r;
        names << text.section(u' ', 0, 1);
    }
    EXPECT_EQ(names.first(), QStringLiteral("Case 1"));
    EXPECT_EQ(names.at(2), QStringLiteral("Case 4"));
    EXPECT_FALSE(names.contains(QStringLiteral("Case 7")));
    EXPECT_FALSE(names.contains(QStringLiteral("Case 3")));

    // Opened again and filtered at once: the filter reads what was not read, and a blank
    // document is never in the grid.
    QTest::mouseClick(gridButton(), Qt::LeftButton);
    ASSERT_FALSE(grid().GridViewMode());
    QTest::mouseClick(gridButton(), Qt::LeftButton);
    ASSERT_TRUE(grid().GridViewMode());
    ASSERT_FALSE(grid().rows().Complete());
    filterBy(QStringLiteral("harbour"));
    item("FilterOn")->trigger();
    EXPECT_TRUE(grid().rows().Complete());
    EXPECT_EQ(grid().model().rowCount(), withText);
    EXPECT_EQ(main->statusPanel(0)->text(), QStringLiteral("  %1 of %1 responses").arg(withText));
    EXPECT_TRUE(GridViewFrm::GridFilterForAll);
    EXPECT_TRUE(grid().IsInGrid(1));
    EXPECT_FALSE(grid().IsInGrid(7));
    EXPECT_FALSE(grid().IsInGrid(3));
}

// The status bar's coded share belongs to the project it was counted in: another project
// opened does not show it.
TEST_F(LargeGridJourney, TheCodedShareLeavesWithItsProject) {
    const QString other = path("projects/Other.hprj");
    ASSERT_TRUE(kvtest::MakeStudyProject(parts->session(), parts->dataModule(), other,
                                         {{QStringLiteral("Solo"), QStringLiteral("A single uncoded case.")}}));
    openWithCodes();
    codeText(QStringLiteral("the harbour"), QStringLiteral("Joy"));
    QTest::mouseClick(gridButton(), Qt::LeftButton);
    ASSERT_TRUE(grid().GridViewMode());
    QTRY_VERIFY(grid().rows().Complete());
    const QString counted = main->statusPanel(1)->text();
    ASSERT_TRUE(counted.startsWith(QStringLiteral("  1 coded ("))) << counted.toStdString();

    main->OpenTheFile(other);
    ASSERT_TRUE(parts->session().isOpen());
    QApplication::processEvents();
    const QString shown = main->statusPanel(1)->text();
    EXPECT_NE(shown, counted);
    EXPECT_TRUE(shown.isEmpty() || shown == QStringLiteral("  0 coded (0.0%)")) << shown.toStdString();
}

}  // namespace grid_view_journey_test
