#include <gtest/gtest.h>

#include "mainwindow/ViewRules.h"

namespace view_rules_test {

using namespace MainUnit;

namespace {

TViewInput openProject() {
    TViewInput in;
    in.projectOpen = true;
    in.rights = QString(20, QLatin1Char('1'));
    in.textPanelVisible = true;
    return in;
}

TViewInput withRight(TViewInput in, int position, char value) {
    in.rights[position - 1] = QLatin1Char(value);
    return in;
}

TEST(ViewRules, NoProjectShowsOnlyTheMenuAndStatusBar) {
    TViewInput in;
    in.rights = QString(25, QLatin1Char('1'));
    const TViewState v = ComputeViewState(in);
    EXPECT_FALSE(v.panels);
    for (const char* menu : {"AnalyzeMenu", "RetrievalMenu", "RecordMenu", "CodeMenu", "VariableMenu", "EditMenu",
                             "GridMenu", "ImageMenu"})
        EXPECT_FALSE(v.visible.value(QString::fromLatin1(menu))) << menu;
    EXPECT_FALSE(v.enabled.value(QStringLiteral("Save1")));
    EXPECT_FALSE(v.enabled.value(QStringLiteral("Saveas1")));
    EXPECT_TRUE(v.enabled.value(QStringLiteral("Setting1")));
    EXPECT_FALSE(v.canCode);
}

TEST(ViewRules, RightsDecidePanesMenusAndEditing) {
    const struct {
        int position;
        const char* item;  // an item that follows the right
        bool variablesPane, codesPane, gridEditing, canCode;
    } cases[] = {
        {0, "VariableMenu", true, true, true, true},     // every right
        {14, "VariableMenu", false, true, false, true},  // no content of variables
        {3, "VariableMenu", true, true, true, true},     // variables pane stays, menu goes
        {5, "Viewcodepanel1", true, false, true, false},  // no coding features
        {7, "Viewcodebar1", true, true, true, false},
        {10, "RunLexmetra", true, true, true, true},
        {2, "Add1", true, true, true, true},
    };
    for (const auto& c : cases) {
        const TViewInput in = c.position ? withRight(openProject(), c.position, '0') : openProject();
        const TViewState v = ComputeViewState(in);
        EXPECT_EQ(v.variablesPane, c.variablesPane) << c.position;
        EXPECT_EQ(v.codesPane, c.codesPane) << c.position;
        EXPECT_EQ(v.gridEditing, c.gridEditing) << c.position;
        EXPECT_EQ(v.canCode, c.canCode) << c.position;
        EXPECT_EQ(v.visible.value(QString::fromLatin1(c.item)), c.position == 0) << c.position << c.item;
    }
}

TEST(ViewRules, SaveAndOpeningAndDocumentKinds) {
    TViewInput in = openProject();
    EXPECT_FALSE(ComputeViewState(in).enabled.value(QStringLiteral("Save1")));
    in.modified = true;
    EXPECT_TRUE(ComputeViewState(in).enabled.value(QStringLiteral("Save1")));
    in.openingInProgress = true;  // not yet counted as open
    EXPECT_FALSE(ComputeViewState(in).enabled.value(QStringLiteral("Save1")));
    EXPECT_FALSE(ComputeViewState(in).visible.value(QStringLiteral("RecordMenu")));

    in = openProject();
    in.rtfDocument = false;
    const TViewState plain = ComputeViewState(in);
    EXPECT_FALSE(plain.visible.value(QStringLiteral("Viewcodebar1")));
    EXPECT_FALSE(plain.visible.value(QStringLiteral("Viewcodepanel1")));
    EXPECT_FALSE(plain.codePanel);

    in = openProject();
    in.textPanelVisible = false;
    in.imagePanelVisible = true;
    const TViewState image = ComputeViewState(in);
    EXPECT_TRUE(image.visible.value(QStringLiteral("ImageMenu")));
    EXPECT_FALSE(image.visible.value(QStringLiteral("EditMenu")));

    in = openProject();
    in.simpleMenuMode = true;
    const TViewState simple = ComputeViewState(in);
    EXPECT_FALSE(simple.visible.value(QStringLiteral("Codesystem1")));
    EXPECT_FALSE(simple.visible.value(QStringLiteral("RunNumbrix")));
    EXPECT_FALSE(simple.visible.value(QStringLiteral("N58")));

    EXPECT_TRUE(ComputeViewState(withRight(openProject(), 4, '0')).readOnly);
    EXPECT_FALSE(ComputeViewState(openProject()).readOnly);
}

TEST(ViewRules, LogOnAppliesTheMenuLevelOfTheRights) {
    const struct {
        char level;
        int mode;
    } cases[] = {{'0', 1}, {'1', 1}, {'2', 2}, {'3', 3}, {'9', 0}};
    for (const auto& c : cases) {
        TViewInput in = openProject();
        in.rights += QStringLiteral("1");
        in.rights[17] = QLatin1Char(c.level);
        in.userLogon = true;
        EXPECT_EQ(ComputeViewState(in).menuMode, c.mode) << c.level;
        in.userLogon = false;
        EXPECT_EQ(ComputeViewState(in).menuMode, 0) << c.level;
    }
}

TEST(ViewRules, StatusBarAndGridWidths) {
    EXPECT_EQ(StatusMiddleWidth(1000), 680);
    EXPECT_EQ(StatusMiddleWidth(320), 0);
    EXPECT_EQ(ScrollBarWidth(10, 20, 202), 1);   // 202 pixels hold ten rows of 20
    EXPECT_EQ(ScrollBarWidth(10, 20, 201), 16);
    EXPECT_EQ(ValueColumnWidth(200, 80, 16), 104);
}

}  // namespace

}  // namespace view_rules_test
