#include <gtest/gtest.h>

#include "mainwindow/SplitterLayout.h"

namespace splitter_layout_test {

namespace {

// The main window's left panel as designed: three stacked panes in an 813-pixel panel.
TSplitterLayout leftPanel(int height = 813) {
    TSplitterLayout panel(34);
    panel.setOrientation(TSplitterLayout::swHorizontal);
    panel.resize(QSize(250, height));
    panel.insertPane(1, 91, 0, true);
    panel.insertPane(2, 91, 23, true);
    panel.insertPane(3, 631, 21, true);
    return panel;
}

std::vector<int> sizes(const TSplitterLayout& p) {
    std::vector<int> s;
    for (int i = 0; i < p.numPanes(); ++i) s.push_back(p.pane(i).size);
    return s;
}

TEST(SplitterLayout, PlacesPanesBetweenBars) {
    const TSplitterLayout panel = leftPanel();
    const auto rects = panel.paneRects();
    ASSERT_EQ(rects.size(), 3u);
    EXPECT_EQ(rects[0], QRect(0, 0, 250, 90));
    EXPECT_EQ(rects[1], QRect(0, 93, 250, 88));
    EXPECT_EQ(rects[2], QRect(0, 184, 250, 629));
    EXPECT_EQ(panel.distance(0), 91);
    EXPECT_EQ(panel.barRectAt(91), QRect(0, 90, 250, 4));
    EXPECT_EQ(TSplitterLayout::LeftBar(3), 1);
    EXPECT_EQ(TSplitterLayout::RightBar(3), 2);
    EXPECT_EQ(TSplitterLayout::RightBar(5), 2);  // ties to even
    EXPECT_EQ(TSplitterLayout::RightBar(4), 2);
}

TEST(SplitterLayout, ResizesProportionallyOrIntoTheLastPane) {
    TSplitterLayout panel = leftPanel();
    panel.resize(QSize(250, 1000));
    EXPECT_EQ(sizes(panel), (std::vector<int>{112, 112, 776}));

    TSplitterLayout fixed = leftPanel();
    fixed.proportionalResize = false;
    fixed.resize(QSize(250, 1000));
    EXPECT_EQ(sizes(fixed), (std::vector<int>{91, 91, 818}));

    // A collapsed panel keeps its sizes.
    panel.resize(QSize(0, 500));
    EXPECT_EQ(panel.length(), 1000);
}

TEST(SplitterLayout, SettingASizeTradesWithTheNextPaneWithinMinima) {
    TSplitterLayout panel = leftPanel();
    panel.setPaneSize(0, 170);  // the pair holds 182: at most 182 - 3 - 23
    EXPECT_EQ(sizes(panel), (std::vector<int>{156, 26, 631}));
    panel.setPaneSize(0, 5);  // below the default minimum
    EXPECT_EQ(sizes(panel), (std::vector<int>{34, 148, 631}));
    panel.setPaneSize(1, 760);  // the codes pane keeps its 21 and the bar
    EXPECT_EQ(sizes(panel), (std::vector<int>{34, 755, 24}));
    panel.setPaneSize(2, 400);  // the last pane is not sized by itself
    EXPECT_EQ(sizes(panel), (std::vector<int>{34, 755, 24}));

    TSplitterLayout single(34);
    single.resize(QSize(100, 300));
    single.insertPane(7, 10);
    single.setPaneSize(0, 10);
    EXPECT_EQ(sizes(single), (std::vector<int>{100}));  // side by side: the width
    EXPECT_EQ(single.paneRects().front(), QRect(0, 0, 100, 300));
}

TEST(SplitterLayout, DragStopsAtTheMinima) {
    TSplitterLayout panel = leftPanel();
    int lower, upper;
    panel.dragLimits(0, lower, upper);
    EXPECT_EQ(lower, 34);        // the cases pane's default minimum
    EXPECT_EQ(upper, 182 - 23);  // the variables pane's own minimum
    EXPECT_EQ(panel.clampDrag(0, 500), 159);
    EXPECT_EQ(panel.clampDrag(0, 2), 34);
    panel.dropBar(0, panel.clampDrag(0, 500));
    EXPECT_EQ(sizes(panel), (std::vector<int>{156, 26, 631}));

    EXPECT_EQ(panel.barAt(156), 0);
    EXPECT_EQ(panel.barAt(120), -1);
    panel.allowSizing = false;
    EXPECT_EQ(panel.barAt(156), -1);
}

TEST(SplitterLayout, InsertRemoveThicknessAndOrientation) {
    TSplitterLayout panel(34);
    panel.setOrientation(TSplitterLayout::swHorizontal);
    panel.resize(QSize(200, 400));
    panel.insertPane(1, 300);
    panel.insertPane(2, 0);  // an unsized pane gets 50 and the first makes room
    EXPECT_EQ(sizes(panel), (std::vector<int>{350, 50}));
    panel.setThickness(0);
    EXPECT_EQ(panel.thickness(), 1);
    panel.removePane(1);
    EXPECT_EQ(sizes(panel), (std::vector<int>{400}));
    EXPECT_EQ(panel.indexOf(1), -1);

    TSplitterLayout wide(34);
    wide.resize(QSize(400, 200));
    wide.insertPane(1, 0, 0, true);
    wide.insertPane(2, 0, 0, true);
    EXPECT_EQ(sizes(wide), (std::vector<int>{75, 75}));
    wide.adjustLastPaneSize();
    EXPECT_EQ(sizes(wide), (std::vector<int>{75, 325}));
    wide.setOrientation(TSplitterLayout::swHorizontal);
    EXPECT_EQ(sizes(wide), (std::vector<int>{38, 162}));  // 37.5 to even, the rest to the last
    wide.movePane(1, 0);
    EXPECT_EQ(wide.pane(0).id, 2);
}

}  // namespace

}  // namespace splitter_layout_test
