// A researcher reads all documents at once in the grid view: switch it on from the main window,
// filter by a word and by codes, code whole documents from the grid, sort by the number of codes,
// change the options, save, reopen and find the codings in the documents.

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QSplitter>
#include <QTableView>
#include <QToolButton>

#include "forms/core/Numedit.h"
#include "forms/document/CodingWindowFixture.h"
#include "forms/mainwindow/GridViewFrm.h"
#include "forms/textmining/WordCloudView.h"
#include "forms/textmining/WordFreqFrm.h"
#include "textmining/WordFreqFrm.h"
#include "platform/dbf/AdsTable.h"
#include "platform/richtext/FastBookmarks.h"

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

}  // namespace grid_view_journey_test
