/*
 * Drives the rules for the stacked cases, variables and codes panes without a window. A test
 * changes the input or sends a command, the layout runs, and the sizes in the splitter model are
 * compared with the flags in the pane state. Panel, state and input live in the fixture, which is
 * built anew for each test. Several tests also check that the sizes still add up to the panel
 * height, so space one pane gives up must go to another.
 */
#include <gtest/gtest.h>

#include "mainwindow/PaneRules.h"

namespace pane_rules_test {

using namespace MainUnit;

namespace {

class PaneRulesTest : public ::testing::Test {
protected:
    // The sizes fill the height exactly: 91 + 91 + 631 = 813. The closing layout() brings the
    // state in line with them before a test starts.
    void SetUp() override {
        panel.setOrientation(TSplitterLayout::swHorizontal);
        panel.resize(QSize(250, 813));
        panel.insertPane(kCasesPane, 91, kCollapsedPane, true);
        panel.insertPane(kVariablesPane, 91, 23, true);
        panel.insertPane(kCodesPane, 631, 21, true);
        in.projectOpen = true;
        layout();
    }
    // Looks the pane up by id, because indexes shift when a pane is detached. The pane must be in
    // the panel, as indexOf returns -1 otherwise.
    int size(int id) const { return panel.pane(panel.indexOf(id)).size; }
    void layout() { LayoutPanes(panel, state, in); }
    // A command is followed by a layout, so tests see the settled result.
    void command(TPaneCommand c) {
        PaneCommand(panel, state, c, in.gridView);
        layout();
    }
    int total() const {
        int sum = 0;
        for (int i = 0; i < panel.numPanes(); ++i) sum += panel.pane(i).size;
        return sum;
    }

    TSplitterLayout panel{34};
    TPaneState state;
    TPaneInput in;
};

TEST_F(PaneRulesTest, CollapsingAndReopeningTheCasesPaneRestoresItsSize) {
    ASSERT_TRUE(state.open[kCasesPane]);
    command(TPaneCommand::ToggleCases);
    EXPECT_EQ(size(kCasesPane), kCollapsedPane);
    EXPECT_FALSE(state.open[kCasesPane]);
    EXPECT_EQ(total(), 813);
    command(TPaneCommand::ToggleCases);
    EXPECT_EQ(size(kCasesPane), 91);
    EXPECT_TRUE(state.open[kCasesPane]);

    // A remembered size of 23 or less opens it with 200 pixels (taken through the variables pane).
    panel.setPaneSize(1, 400);
    command(TPaneCommand::ToggleCases);
    // Both remembered sizes are overwritten while the pane is closed, so that reopening finds 20.
    state.itemTag[kCasesPane] = 20;
    state.paneTag[kCasesPane] = 20;
    command(TPaneCommand::ToggleCases);
    EXPECT_EQ(size(kCasesPane), 200);
}

// The same command works as a switch: the second call reopens the panes that the first one
// collapsed.
TEST_F(PaneRulesTest, MaximisingTheCodesPaneCollapsesTheOthersAndRestores) {
    command(TPaneCommand::MaxCodes);
    EXPECT_FALSE(state.open[kCasesPane]);
    EXPECT_FALSE(state.open[kVariablesPane]);
    EXPECT_TRUE(state.open[kCodesPane]);
    EXPECT_EQ(size(kCasesPane), kCollapsedPane);
    EXPECT_EQ(size(kVariablesPane), kCollapsedPane);
    EXPECT_TRUE(IsOnlyOpenPane(state, kCodesPane));
    command(TPaneCommand::MaxCodes);
    EXPECT_TRUE(state.open[kCasesPane]);
    EXPECT_TRUE(state.open[kVariablesPane]);
    EXPECT_TRUE(state.open[kCodesPane]);
    EXPECT_FALSE(IsOnlyOpenPane(state, kCodesPane));
    EXPECT_EQ(total(), 813);
}

TEST_F(PaneRulesTest, ClosingTheLastOpenPaneOpensTheVariables) {
    command(TPaneCommand::MaxCodes);
    command(TPaneCommand::ToggleCodes);
    EXPECT_TRUE(state.open[kVariablesPane]);
    // 27 is the largest size that still counts as closed, so anything above it is really open.
    EXPECT_GT(size(kVariablesPane), 27);
}

// A pane without its right leaves the panel altogether, and the remaining panes take over its
// space.
TEST_F(PaneRulesTest, RightsDetachPanesAndGiveThemBack) {
    in.variablesRight = false;
    layout();
    EXPECT_EQ(panel.indexOf(kVariablesPane), -1);
    EXPECT_FALSE(state.visible[kVariablesPane]);
    EXPECT_EQ(total(), 813);
    in.variablesRight = true;
    layout();
    ASSERT_EQ(panel.numPanes(), 3);
    EXPECT_EQ(panel.pane(1).id, kVariablesPane);  // back between cases and codes
    EXPECT_EQ(panel.pane(2).id, kCodesPane);

    in.codesRight = false;
    layout();
    EXPECT_EQ(panel.indexOf(kCodesPane), -1);
    in.codesRight = true;
    // Called directly because layout() drops the return value.
    EXPECT_TRUE(LayoutPanes(panel, state, in));  // the code tree is to be reloaded
    EXPECT_EQ(panel.numPanes(), 3);
}

TEST_F(PaneRulesTest, GridViewHidesTheCasesPane) {
    in.gridView = true;
    layout();
    EXPECT_FALSE(state.visible[kCasesPane]);
    EXPECT_FALSE(state.casesEnabled);
    // Unlike a pane without its right, the hidden cases pane stays in the panel, one pixel high.
    EXPECT_EQ(size(kCasesPane), 1);
    in.gridView = false;
    layout();
    EXPECT_TRUE(state.visible[kCasesPane]);
    EXPECT_TRUE(state.open[kCasesPane]);
    // A quarter of the panel, as far as the variables pane beside it can give.
    EXPECT_EQ(size(kCasesPane), 1 + 91 - 3 - 23);
    EXPECT_EQ(total(), 813);
}

// Here the size is set first and the open flag follows, with the limit between 27 and 28.
TEST_F(PaneRulesTest, ItemsFollowSizes) {
    panel.setPaneSize(0, 27);
    SyncPaneItems(panel, state);
    EXPECT_FALSE(state.open[kCasesPane]);
    panel.setPaneSize(0, 28);
    SyncPaneItems(panel, state);
    EXPECT_TRUE(state.open[kCasesPane]);
}

}  // namespace

}  // namespace pane_rules_test
