/*
 * Checks the grid, the bubble sizes, the colours and the picture of a bubble plot made from a
 * crosstab or a co-occurrence table. Loading copies the labels and values into the model's grid
 * and finds the largest value, against which each bubble is scaled. Flip, the removals and the
 * colour calls then change that grid in place, and Picture draws the result. Grid cells are read
 * as grid[row][column], but the methods that take a cell or a selection expect the column first.
 */
#include "charts/BubblePlot.h"

#include <QFont>
#include <QFontMetrics>
#include <QImage>

#include <gtest/gtest.h>

#include <cmath>

namespace bubble_plot_test {

using namespace BubblePlotDFM;

namespace {

// A crosstab as the coding-by-variable window shows it: codes by NAME, a statistic column after
// the value columns.
QVector<QStringList> Crosstab() {
    // The cells cover the kinds of value a bubble can meet: plain numbers, a percentage, a zero
    // and a text that is no number.
    return {{"", "Alice", "Bruno", "Chi-square"},
            {"Joy", "100", "25", "1.2"},
            {"Fear", "1", "12.5%", "0.3"},
            {"Hope", "0", "n/a", ""}};
}

TBubbleModel Loaded() {
    TBubbleModel m;
    // The 2 is the number of value columns to take, which keeps the Chi-square column out.
    m.LoadData(Crosstab(), 2, "Code frequency for NAME", true);
    return m;
}

// Returns false and leaves the colour untouched for a code without one; the model then falls back
// to red.
const std::function<bool(const QString&, TColor&)> kCodeColors = [](const QString& code, TColor& c) {
    if (code == "Joy") {
        c = kv::chart::RGBColor(0, 0, 255);
        return true;
    }
    return false;
};

}  // namespace

TEST(BubblePlot, LoadsLabelsValuesAndTheLargestValue) {
    const TBubbleModel m = Loaded();
    ASSERT_EQ(m.rowCount(), 4);
    ASSERT_EQ(m.colCount(), 3) << "the statistic column is left out";
    // Column labels get a blank in front and row labels one behind, so comparisons with the raw
    // names need RowLabel or a trim.
    EXPECT_EQ(m.grid[0][1], " Alice");
    EXPECT_EQ(m.grid[1][0], "Joy ");
    EXPECT_EQ(m.grid[2][2], "12.5") << "a percent cell loses its sign";
    EXPECT_EQ(m.grid[3][2], "n/a") << "text stays and gets no bubble";
    EXPECT_DOUBLE_EQ(m.maxValue, 100);
    EXPECT_TRUE(m.fromCrosstab);
}

// The largest bubble is 2 less than the cell size, and a diameter grows with the square root of
// the value's share. At size 40 the value 100 gives 38, 25 gives half of that, 19, and 1 gives
// 3.8, rounded to 4. Zero and negative values get no bubble.
TEST(BubblePlot, DiametersGrowWithTheAreaOfTheValue) {
    TBubbleModel m = Loaded();
    m.SetBubbleSize(40);
    struct Case {
        double value;
        int diameter;
    };
    for (const Case& c : {Case{100, 38}, Case{25, 19}, Case{1, 4}, Case{0, 0}, Case{-3, 0}})
        EXPECT_EQ(m.GetCirc(c.value), c.diameter) << c.value;
    EXPECT_EQ(m.CellDiameter(2, 3), 0) << "no number, no bubble";
    // Past t[69] (possible when S - 2 > 70) the diameter stays 70.
    m.SetBubbleSize(150);
    EXPECT_EQ(m.GetCirc(100), 70);
    // With no positive number the thresholds stay as they were.
    TBubbleModel z;
    z.LoadData({{"", "a"}, {"X", "0"}}, 1, "t", false);
    EXPECT_EQ(z.thresholds[1], 0);
    // The square of a bubble sits in the middle of its cell.
    m.SetBubbleSize(40);
    // The square is a little smaller than the diameter and has an even side, so that it can be
    // centred: (40 - 36) / 2 = 2 and (40 - 18) / 2 = 11.
    EXPECT_EQ(m.BubbleRect(QRect(0, 0, 40, 40), 38), QRect(2, 2, 36, 36));
    EXPECT_EQ(m.BubbleRect(QRect(0, 0, 40, 40), 19), QRect(11, 11, 18, 18));
}

TEST(BubblePlot, ABlockOfACooccurrenceTable) {
    QVector<QStringList> table = {{"", "A", "B", "C", "D", "E"}};
    for (const char* row : {"A", "B", "C", "D", "E"}) {
        QStringList r{QString::fromLatin1(row)};
        for (int c = 1; c <= 5; ++c) r << QString::number(c * 2);
        table << r;
    }
    TBubbleModel m;
    // The rectangle runs from column 2, row 1 to column 5, row 3 with both corners included, so 4
    // columns and 3 rows are taken, plus one for the labels each way. The largest value is that of
    // column 5, 5 * 2 = 10. An empty rectangle takes the whole table.
    m.LoadCoocdata(table, QRect(QPoint(2, 1), QPoint(5, 3)), "Cooccurrences within document");
    EXPECT_EQ(m.rowCount(), 4);
    EXPECT_EQ(m.colCount(), 5);
    EXPECT_EQ(m.grid[0][1], " B");
    EXPECT_EQ(m.grid[3][0], "C ");
    EXPECT_DOUBLE_EQ(m.maxValue, 10);
    EXPECT_FALSE(m.fromCrosstab);
    m.LoadCoocdata(table, QRect(), "whole");
    EXPECT_EQ(m.rowCount(), 6);
    EXPECT_EQ(m.colCount(), 6);
}

TEST(BubblePlot, FlippingTwiceGivesTheChartBack) {
    TBubbleModel m = Loaded();
    // The chosen cell is column 1, row 2, Fear by Alice. After the flip the same value sits at
    // column 2, row 1, and its green has to move there.
    m.SetColor({{1, 2}}, kv::chart::RGBColor(0, 255, 0));
    const TColor fearAlice = m.CellColor(1, 2, kCodeColors);
    m.Flip();
    EXPECT_TRUE(m.flipped);
    EXPECT_EQ(m.rowCount(), 3);
    EXPECT_EQ(m.colCount(), 4);
    EXPECT_EQ(m.RowLabel(1), "Alice");
    EXPECT_EQ(m.grid[0][2], " Fear");
    EXPECT_EQ(m.CellColor(2, 1, kCodeColors), fearAlice) << "the cell's colour follows it";
    EXPECT_EQ(m.CellColor(1, 2, kCodeColors), kv::chart::RGBColor(0, 0, 255)) << "by the column label when flipped";
    m.Flip();
    EXPECT_FALSE(m.flipped);
    for (int r = 0; r < m.rowCount(); ++r)
        for (int c = 0; c < m.colCount(); ++c) EXPECT_EQ(m.grid[r][c].trimmed(), Loaded().grid[r][c].trimmed());
    EXPECT_EQ(m.CellColor(1, 2, kCodeColors), fearAlice);
}

TEST(BubblePlot, ColouringByCodebookSingleColourAndChosenCells) {
    TBubbleModel m = Loaded();
    EXPECT_EQ(m.CellColor(1, 1, kCodeColors), kv::chart::RGBColor(0, 0, 255));
    EXPECT_EQ(m.CellColor(1, 2, kCodeColors), kv::chart::RGBColor(255, 0, 0)) << "a code without colour is red";
    // One colour for the whole chart goes before the codebook's, also for Joy, which has a colour
    // of its own.
    m.SingleColor(kv::chart::RGBColor(9, 9, 9));
    EXPECT_EQ(m.CellColor(1, 1, kCodeColors), kv::chart::RGBColor(9, 9, 9));
    m.CodebookColors();
    EXPECT_EQ(m.CellColor(1, 1, kCodeColors), kv::chart::RGBColor(0, 0, 255)) << "the single colour is forgotten";
}

TEST(BubblePlot, RemovingRowsAndColumns) {
    TBubbleModel m = Loaded();
    // Only the row of each selected cell matters. Rows 1 and 3 go, the header row 0 is skipped,
    // and Fear between them stays, unlike columns, where the whole span from the first to the last
    // goes.
    m.RemoveRows({{1, 1}, {2, 3}, {0, 0}});
    ASSERT_EQ(m.rowCount(), 2);
    EXPECT_EQ(m.RowLabel(1), "Fear");
    m = Loaded();
    m.RemoveColumns({{0, 2}});
    EXPECT_EQ(m.colCount(), 3) << "no data column holds a selected cell";
    TBubbleModel wide;
    wide.LoadData({{"", "a", "b", "c", "d"}, {"X", "1", "2", "3", "4"}}, 4, "t", true);
    wide.RemoveColumns({{1, 1}, {3, 1}});
    EXPECT_EQ(wide.grid[0], (QStringList{"", " d"})) << "the columns between go too";
}

TEST(BubblePlot, SegmentsBehindSelectedBubbles) {
    TBubbleModel m = Loaded();
    auto expand = [](const QString& code) { return code == "Joy" ? QStringLiteral("Glad;Happy;") : code; };
    const QStringList labels = {"1 = 'Alice'", "2 = 'Bruno'"};
    QStringList codes, values;
    // Joy expands to two codes, and although it is selected twice they are listed once, in
    // alphabetical order with Fear. The cell in label column 0 adds no value. Of a label such as
    // "1 = 'Alice'" only the part before the equals sign is returned.
    m.RetrievalLists({{1, 1}, {2, 2}, {2, 1}, {0, 1}}, expand, labels, codes, values);
    EXPECT_EQ(codes, (QStringList{"Fear", "Glad", "Happy"}));
    EXPECT_EQ(values, (QStringList{"1", "2"}));
    m.Flip();
    // Flipped, column 2 is Fear and row 1 is Alice. The lists still hold the earlier result, so
    // the call has to replace it and not add to it.
    m.RetrievalLists({{2, 1}}, expand, labels, codes, values);
    EXPECT_EQ(codes, QStringList{"Fear"});
    EXPECT_EQ(values, QStringList{"1"});
}

TEST(BubblePlot, PictureHasTheSizeOfTheGridAndTheColoursOfTheCodes) {
    TBubbleModel m = Loaded();
    QFont title(QStringLiteral("DejaVu Sans"), 12);
    QFont labels(QStringLiteral("DejaVu Sans"), 9);
    const QImage image = m.Picture(title, labels, 60, 80, kCodeColors);
    // The title band is worked out here as the picture does it, from the font's own metrics,
    // because the line height can differ between machines.
    const int lineHeight = QFontMetrics(title).boundingRect(QStringLiteral("Bq")).height();
    const int titleHeight = int(std::nearbyint(1.6 * lineHeight));
    // 80 is the width of the row labels and 60 the height of the column labels; the cells have the
    // default size of 40, for 2 columns and 3 rows.
    EXPECT_EQ(image.width(), 80 + 40 * 2);
    EXPECT_EQ(image.height(), 60 + titleHeight + 40 * 3);
    // Joy by Alice (100): a blue bubble in the middle of its cell; Hope by Alice (0): nothing.
    const QPoint joyAlice(80 + 20, 60 + titleHeight + 20);
    EXPECT_EQ(image.pixelColor(joyAlice), QColor(0, 0, 255));
    const QPoint hopeAlice(80 + 20, 60 + titleHeight + 80 + 20);
    EXPECT_EQ(image.pixelColor(hopeAlice), QColor(Qt::white));
    // Joy by Alice is the first cell in both directions, so the same point is checked again, now
    // with the code as the column label.
    m.Flip();
    const QImage flipped = m.Picture(title, labels, 60, 80, kCodeColors);
    EXPECT_EQ(flipped.pixelColor(QPoint(80 + 20, 60 + titleHeight + 20)), QColor(0, 0, 255))
        << "the copied picture colours by the column label when flipped";
    EXPECT_EQ(FontString(labels).left(12), " DejaVu Sans");
}

}  // namespace bubble_plot_test
