// The shared grid and control helpers on real widgets: the numeric edit box, sorting a grid with
// hidden columns, hit counts in captions, the widened text column, and the grid view's dialogs
// and HTML cells.

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QToolButton>
#include <QComboBox>
#include <QLocale>
#include <QListWidget>
#include <QSpinBox>
#include <QTableWidget>
#include <QTest>
#include <QTextDocument>

#include <gtest/gtest.h>

#include "forms/core/GridSearchBar.h"
#include "forms/core/KMiscGrids.h"
#include "forms/core/Numedit.h"
#include "forms/mainwindow/GridViewFrm.h"
#include "platform/runtime/FormatSettings.h"

namespace grid_helpers_test {

// French writes a decimal comma, which makes it visible when a typed point is converted.
kv::rt::TFormatSettings french() {
    return kv::rt::TFormatSettings::FromLocale(QLocale(QLocale::French, QLocale::France));
}

TEST(NumEdit, TypingRules) {
    const struct {
        bool integerOnly, positiveOnly;
        const char* typed;
        const char* text;
    } cases[] = {
        {false, false, "-12.5", "-12,5"},  // "." becomes the French separator
        {false, false, "1,2,3", "1,23"},   // a second separator is ignored
        {false, false, "1-2-", "1-2"},     // one minus sign
        {false, true, "-42", "42"},
        {true, false, "3.7", "37"},
        {false, false, "a1b2 ", "12"},
    };
    for (const auto& c : cases) {
        TNumEdit edit(nullptr, french());
        edit.IntegerOnly = c.integerOnly;
        edit.PositiveOnly = c.positiveOnly;
        // Each key is filtered as it arrives, so a refused character is simply left out and the
        // following ones still count: "3.7" in an integer box gives 37.
        QTest::keyClicks(&edit, QString::fromLatin1(c.typed));
        EXPECT_EQ(edit.text(), QString::fromLatin1(c.text)) << c.typed;
    }
    // Clipboard shortcuts are ignored too.
    TNumEdit edit(nullptr, french());
    QTest::keyClick(&edit, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(edit.text(), QString());
}

TEST(NumEdit, ValueAndRange) {
    TNumEdit edit(nullptr, french());
    edit.SetValue(2.5);
    EXPECT_EQ(edit.text(), QStringLiteral("2,5"));
    // Value also reads a point as the decimal separator when the text was set by code and so went
    // past the key filter.
    edit.setText(QStringLiteral("3.25"));
    EXPECT_DOUBLE_EQ(edit.Value(), 3.25);
    edit.setText(QString());
    // An empty box counts as 0 while no range has been set.
    EXPECT_DOUBLE_EQ(edit.Value(), 0);
    edit.RangeMinimum = 1;
    edit.RangeMaximum = 10;
    edit.setText(QStringLiteral("-"));
    EXPECT_DOUBLE_EQ(edit.Value(), 1);  // no number: the minimum
    edit.SetDesignText(QStringLiteral("1.5"));
    EXPECT_EQ(edit.text(), QStringLiteral("1,5"));

    QWidget window;
    auto* box = new TNumEdit(&window, french());
    // A second field is needed to take the focus away from the box, because the range is applied
    // on leaving it.
    auto* other = new QLineEdit(&window);
    box->RangeCheck = true;
    box->RangeMinimum = 1;
    box->RangeMaximum = 10;
    window.show();
    // Focus changes reach the widgets reliably only once the window is really on screen.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // The range is 1 to 10: 25 is lowered to 10, 0,5 is raised to 1, and 7 stays as typed.
    for (const auto& [typed, after] : {std::pair{"25", "10"}, std::pair{"0,5", "1"}, std::pair{"7", "7"}}) {
        box->setFocus();
        box->setText(QString::fromLatin1(typed));
        other->setFocus();
        QApplication::processEvents();
        EXPECT_EQ(box->text(), QString::fromLatin1(after)) << typed;
    }
}

TEST(GridHelpersWidgets, SortKeepsHiddenColumnsAndRows) {
    QTableWidget grid(4, 3);
    // Two rows share the key "a" but differ in the other columns, so the result shows whether
    // equal rows keep their order: x1 stands before x0 and must stay there.
    const char* cells[4][3] = {{"b", "x2", "2"}, {"a", "x1", "1"}, {"c", "x3", "3"}, {"a", "x0", "0"}};
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 3; ++c) grid.setItem(r, c, new QTableWidgetItem(QString::fromLatin1(cells[r][c])));
    grid.setColumnHidden(1, true);
    KMisc::FastGridSort(&grid, 0);
    EXPECT_TRUE(grid.isColumnHidden(1));
    QStringList hidden, last;
    for (int r = 0; r < 4; ++r) {
        hidden << grid.item(r, 1)->text();
        last << grid.item(r, 2)->text();
    }
    EXPECT_EQ(hidden, QStringList({"x1", "x0", "x2", "x3"}));  // equal keys keep their order
    // The last column must move along with the key column, or rows would be mixed up.
    EXPECT_EQ(last, QStringList({"1", "0", "2", "3"}));
}

TEST(GridHelpersWidgets, HitsCaptionAndExpandedColumn) {
    QWidget window;
    QTableWidget grid(12, 2);
    for (int r = 0; r < 12; ++r) grid.setItem(r, 1, new QTableWidgetItem(QStringLiteral("hit")));
    // Hides rows 5 to 11, which leaves 5 of the 12 rows to be counted as hits.
    for (int r = 5; r < 12; ++r) grid.setRowHidden(r, true);
    int count = 0;
    KMisc::ShowGridHits(&window, &grid, QStringLiteral("Retrieval: "), count);
    EXPECT_EQ(window.windowTitle(), QStringLiteral("Retrieval: 5 of 12 Hits"));
    EXPECT_EQ(count, 5);
    // A grid with one row but no cell items counts as having no hits, and the caption then leaves
    // out the total.
    QTableWidget empty(1, 2);
    KMisc::ShowGridHits(&window, &empty, QStringLiteral("Retrieval: "), count);
    EXPECT_EQ(window.windowTitle(), QStringLiteral("Retrieval: 0 Hits"));

    QTableWidget narrow(2, 3);
    // The outer columns already take 2000 pixels, so no space is left over and the text column
    // gets its lower limit of 400.
    narrow.setColumnWidth(0, 1000);
    narrow.setColumnWidth(2, 1000);
    KMisc::ExpandTextColumn(&narrow, 1, -1);
    EXPECT_EQ(narrow.columnWidth(1), 400);
}

TEST(GridViewDialogs, FilterControlsFollowTheConditions) {
    TGridFilterDlg dlg;
    EXPECT_FALSE(dlg.SearchExpression->isEnabled());
    dlg.isTextFilter->setChecked(true);
    EXPECT_TRUE(dlg.SearchExpression->isEnabled());
    EXPECT_TRUE(dlg.isCaseSensitive->isEnabled());
    // The dialog is never shown, so isVisible would be false for every control; isVisibleTo tells
    // whether it would appear along with the dialog.
    EXPECT_FALSE(dlg.CodesList->isVisibleTo(&dlg));
    dlg.isCodeFilter->setChecked(true);
    EXPECT_TRUE(dlg.CodesList->isVisibleTo(&dlg));  // "Contains either" by default
    EXPECT_FALSE(dlg.NbCodes->isVisibleTo(&dlg));
    // Comparing the number of codes needs a number instead of a list, so the two controls change
    // places.
    dlg.CodeFilter->setCurrentIndex(GridViewFrm::MoreThan);
    EXPECT_FALSE(dlg.CodesList->isVisibleTo(&dlg));
    EXPECT_TRUE(dlg.NbCodes->isVisibleTo(&dlg));

    // Check marks survive a refill by name; the expression joins the history once.
    dlg.Prepare({"Joy", "Fear"});
    // Marks Fear. After the refill the list also has a new first entry, and the mark must be on
    // Fear and not on Joy.
    dlg.CodesList->item(1)->setCheckState(Qt::Checked);
    dlg.Prepare({"Anger", "Fear", "Joy"});
    EXPECT_EQ(dlg.CodesList->item(1)->checkState(), Qt::Checked);
    EXPECT_EQ(dlg.CodesList->item(2)->checkState(), Qt::Unchecked);
    dlg.SearchExpression->setEditText(QStringLiteral("storm AND calm"));
    dlg.OkBtnClick();
    // A second OK with the same expression must not add it to the history again.
    dlg.OkBtnClick();
    EXPECT_EQ(dlg.SearchExpression->count(), 1);
    const GridViewFrm::GridFilter f = dlg.Filter();
    EXPECT_EQ(f.codeFilterType, GridViewFrm::MoreThan);
    // The ticked codes are still reported although the chosen condition hides their list.
    EXPECT_EQ(f.codes, QStringList({"Fear"}));
    EXPECT_TRUE(f.textOn());
}

TEST(GridViewDialogs, CellsRenderBoldAndLineBreaks) {
    QTextDocument doc;
    doc.setHtml(THtmlDelegate::CellHtml(QStringLiteral("<B>Joy</B>\r\n<B>Fear</B>")));
    const QString plain = doc.toPlainText();
    // Three letters, one line break and four letters make 8: the carriage return and line feed
    // together count as a single break.
    EXPECT_EQ(plain.size(), 8) << plain.toStdString();  // the tags go, the line break stays
    EXPECT_TRUE(plain.startsWith(QLatin1String("Joy")) && plain.endsWith(QLatin1String("Fear")));
}

TEST(GridSearchBar, FindsOnwardsBackwardsAndWrapsAround) {
    // 3 rows of 2 cells, row by row.
    const QStringList cells = {"Joy", "calm", "Fear", "JOYFUL", "Hope", "x"};
    // Turns row and column into a place in the flat list: row 1, column 1 is index 1 * 2 + 1 = 3,
    // "JOYFUL".
    const auto text = [&](int r, int c) { return cells[r * 2 + c]; };
    struct Case {
        int row, col;
        bool forward;
        Qt::CaseSensitivity cs;
        bool found;
        int toRow, toCol;
    };
    // Searching for "joy" hits cells (0, 0) and (1, 1) when case is ignored, and none when it
    // counts. A start of -1, -1 means that there is no current cell.
    const Case cases[] = {
        {-1, -1, true, Qt::CaseInsensitive, true, 0, 0},   // from nowhere: the first cell
        {0, 0, true, Qt::CaseInsensitive, true, 1, 1},     // the next hit after the current cell
        {1, 1, true, Qt::CaseInsensitive, true, 0, 0},     // past the last hit: from the top again
        {0, 0, false, Qt::CaseInsensitive, true, 1, 1},    // backwards wraps to the bottom
        {0, 0, true, Qt::CaseSensitive, false, 0, 0},      // letter case counts: no hit, no move
        {-1, -1, false, Qt::CaseInsensitive, true, 1, 1},  // from nowhere backwards: the last hit
    };
    for (const Case& c : cases) {
        // The position goes in as the start and comes out as the hit, so each case works on its
        // own copies.
        int row = c.row, col = c.col;
        EXPECT_EQ(TGridSearchBar::FindCell(3, 2, text, QStringLiteral("joy"), c.forward, c.cs, row, col), c.found);
        EXPECT_EQ(std::make_pair(row, col), std::make_pair(c.toRow, c.toCol)) << c.row << "," << c.col << " " << c.forward;
    }
    int row = 0, col = 0;
    EXPECT_FALSE(TGridSearchBar::FindCell(3, 2, text, QStringLiteral("anger"), true, Qt::CaseInsensitive, row, col));
    // An empty search text finds nothing, instead of matching every cell.
    EXPECT_FALSE(TGridSearchBar::FindCell(3, 2, text, QString(), true, Qt::CaseInsensitive, row, col));
    EXPECT_EQ(std::make_pair(row, col), std::make_pair(0, 0)) << "nothing found: the place stays";
}

TEST(GridSearchBar, MovesTheCurrentCellSkipsZeroWidthColumnsAndCloses) {
    QTableWidget grid(3, 3);
    const QStringList cells = {"a", "Fear", "hidden fear", "b", "joy", "", "c", "fearless", ""};
    for (int i = 0; i < cells.size(); ++i) grid.setItem(i / 3, i % 3, new QTableWidgetItem(cells[i]));
    // A width of 0 without hiding the column: "hidden fear" in row 0 would otherwise be the next
    // hit after "Fear".
    grid.setColumnWidth(2, 0);
    TGridSearchBar bar(&grid);
    bool closed = false;
    QObject::connect(&bar, &TGridSearchBar::closed, [&] { closed = true; });
    bar.show();
    grid.setCurrentCell(0, 0);
    QTest::keyClicks(bar.edit(), QStringLiteral("fear"));
    QTest::mouseClick(bar.nextBtn(), Qt::LeftButton);
    EXPECT_EQ(std::make_pair(grid.currentRow(), grid.currentColumn()), std::make_pair(0, 1));
    QTest::mouseClick(bar.nextBtn(), Qt::LeftButton);
    EXPECT_EQ(std::make_pair(grid.currentRow(), grid.currentColumn()), std::make_pair(2, 1))
        << "the zero-width column is passed over";
    // Going back from row 2 passes over the zero-width column once more and returns to "Fear" in
    // row 0.
    QTest::mouseClick(bar.previousBtn(), Qt::LeftButton);
    EXPECT_EQ(grid.currentRow(), 0);
    bar.edit()->setText(QStringLiteral("anger"));
    EXPECT_FALSE(bar.FindNext());
    EXPECT_FALSE(bar.edit()->styleSheet().isEmpty()) << "a text that matches nothing turns red";
    // The button hides the bar and also sends the closed signal, so the owner of the bar can
    // react.
    QTest::mouseClick(bar.closeBtn(), Qt::LeftButton);
    EXPECT_TRUE(closed);
    EXPECT_TRUE(bar.isHidden());
}

}  // namespace grid_helpers_test
