/*
 * Checks how the state of the main window follows from the project, the rights string and the kind
 * of document. Most tests start from the input of openProject(), change one thing, pass it to
 * ComputeViewState and look at the resulting flags and at the visible and enabled maps, which are
 * keyed by item name. A lookup with value() gives false for a name that isn't in the map, so item
 * names have to be spelt exactly as the map has them. The rights table compares whole states
 * through differences(), and so also catches items that change when they should not. The last test
 * covers the width calculations, which need no state.
 */
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "mainwindow/MainRights.h"
#include "mainwindow/ProjectFiles.h"

#include "mainwindow/ViewRules.h"

namespace view_rules_test {

using namespace MainUnit;

namespace {

// The common starting point: an open project with twenty rights granted and the text panel
// showing. Fields not set here keep the defaults of TViewInput, so a test sets only what it is
// about.
TViewInput openProject() {
    TViewInput in;
    in.projectOpen = true;
    in.rights = QString(20, QLatin1Char('1'));
    in.textPanelVisible = true;
    return in;
}

// The input is taken by value, so the caller's copy stays as it was and one base can serve a whole
// table of cases. Positions count from 1 and must lie within the rights string.
TViewInput withRight(TViewInput in, int position, char value) {
    in.rights[position - 1] = QLatin1Char(value);
    return in;
}

TEST(ViewRules, NoProjectShowsOnlyTheMenuAndStatusBar) {
    TViewInput in;
    // Every right is granted, so whatever is hidden or disabled below is due to the missing
    // project alone.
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
    // Position 0 means that no right is withdrawn. It can't be passed to withRight, which would
    // then index -1, so the loop handles it apart.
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
        // The item must show in the row with every right and disappear in each row that withdraws
        // one.
        EXPECT_EQ(v.visible.value(QString::fromLatin1(c.item)), c.position == 0) << c.position << c.item;
    }
}

// What the main window's view shows differently from an administrator's, as "visible:Item",
// "enabled:Item" and the names of the flags.
std::set<std::string> differences(const TViewState& admin, const TViewState& v) {
    std::set<std::string> out;
    // Goes through the administrator's keys only, so an item that occurs just in the other state
    // is not reported.
    for (auto it = admin.visible.begin(); it != admin.visible.end(); ++it)
        if (v.visible.value(it.key()) != it.value()) out.insert("visible:" + it.key().toStdString());
    for (auto it = admin.enabled.begin(); it != admin.enabled.end(); ++it)
        if (v.enabled.value(it.key()) != it.value()) out.insert("enabled:" + it.key().toStdString());
    // Pointers to members let one loop compare the flags by name. A flag added to TViewState is
    // compared only once it is listed here; menuMode is a number and is not part of the
    // comparison.
    const struct {
        const char* name;
        bool TViewState::*flag;
    } flags[] = {{"variablesPane", &TViewState::variablesPane}, {"codesPane", &TViewState::codesPane},
                 {"panels", &TViewState::panels},               {"gridEditing", &TViewState::gridEditing},
                 {"canCode", &TViewState::canCode},             {"canEditCodebook", &TViewState::canEditCodebook},
                 {"codingBar", &TViewState::codingBar},         {"codePanel", &TViewState::codePanel},
                 {"readOnly", &TViewState::readOnly}};
    for (const auto& f : flags)
        if (admin.*f.flag != v.*f.flag) out.insert(f.name);
    return out;
}

// Each right of the rights string withdrawn on its own takes exactly the commands and panes it
// guards, and nothing else; rights consulted by the commands themselves (9, 12, 13, 15, 16)
// leave the view as an administrator has it.
TEST(ViewRules, EachRightGuardsItsOwnCommandsOnly) {
    // Used as it stands for right 2 and as the base for right 14, which takes the same commands
    // and more.
    const std::set<std::string> addCases = {"visible:Add1", "visible:Deletemultiple1", "visible:Appenddocuments1",
                                            "visible:Appendfromadatafile1", "visible:N44", "visible:N55"};
    std::set<std::string> noVariables = addCases;
    // Losing right 14 also hides what rights 3, 10 and 11 guard singly: VariableMenu, RunLexmetra
    // and RunNumbrix.
    noVariables.insert({"variablesPane", "gridEditing", "visible:VariableMenu", "visible:RunLexmetra",
                        "visible:RunNumbrix", "visible:Codestatistics1", "visible:N58"});
    // Rights 5, 7 and 6 are nested: what 6 takes is part of what 7 takes, and that in turn is part
    // of what 5 takes. A command added to an inner set therefore belongs in the outer ones as
    // well, if the nesting is to hold.
    const struct {
        int position;
        std::set<std::string> taken;
    } cases[] = {
        {1, {"enabled:ProjectProperties"}},
        {2, addCases},
        {3, {"visible:VariableMenu"}},
        {4, {"readOnly"}},
        {5, {"codesPane", "canCode", "canEditCodebook", "codingBar", "codePanel", "visible:Viewcodebar1",
             "visible:Viewcodepanel1"}},
        {6, {"canEditCodebook"}},
        {7, {"canCode", "canEditCodebook", "codingBar", "visible:Viewcodebar1"}},
        {8, {"enabled:Bycoders1"}},
        {9, {}},
        {10, {"visible:RunLexmetra"}},
        {11, {"visible:RunNumbrix"}},
        {12, {}},
        {13, {}},
        {14, noVariables},
        {15, {}},
        {16, {}},
    };
    TViewInput admin = openProject();
    // Save1 is enabled only in a modified project. Setting this puts it in the enabled state, so
    // that a right which wrongly disabled it would show up as a difference.
    admin.modified = true;
    const TViewState full = ComputeViewState(admin);
    // The sets must be equal, so an extra change fails just as a missing one does.
    for (const auto& c : cases)
        EXPECT_EQ(differences(full, ComputeViewState(withRight(admin, c.position, '0'))), c.taken)
            << "position " << c.position;
}

// A project without users gives the rights of its first administrator: every right, the full
// menu.
TEST(ViewRules, WithoutUsersTheAdministratorsRightsApply) {
    const QString rights = DefaultUserRights();
    for (int position = 1; position <= 16; ++position) EXPECT_TRUE(HasRight(rights, position)) << position;
    EXPECT_EQ(MenuModeOfRights(rights), 1);
    TViewInput in = openProject();
    // The default string replaces the one from openProject(), so the view below rests on
    // DefaultUserRights alone.
    in.rights = rights;
    const TViewState v = ComputeViewState(in);
    EXPECT_TRUE(v.visible.value(QStringLiteral("VariableMenu")));
    EXPECT_TRUE(v.visible.value(QStringLiteral("Add1")));
    EXPECT_TRUE(v.enabled.value(QStringLiteral("ProjectProperties")));
    EXPECT_TRUE(v.canEditCodebook);
    EXPECT_FALSE(v.readOnly);
}

TEST(ViewRules, SaveAndOpeningAndDocumentKinds) {
    TViewInput in = openProject();
    EXPECT_FALSE(ComputeViewState(in).enabled.value(QStringLiteral("Save1")));
    in.modified = true;
    EXPECT_TRUE(ComputeViewState(in).enabled.value(QStringLiteral("Save1")));
    // The project is still modified here, so it is the opening in progress that disables Save1
    // again.
    in.openingInProgress = true;  // not yet counted as open
    EXPECT_FALSE(ComputeViewState(in).enabled.value(QStringLiteral("Save1")));
    EXPECT_FALSE(ComputeViewState(in).visible.value(QStringLiteral("RecordMenu")));

    in = openProject();
    // Each block starts again from openProject(), so that modified and openingInProgress from the
    // previous one don't carry over. A document that isn't RTF loses the coding bar and panel
    // although all rights are granted.
    in.rtfDocument = false;
    const TViewState plain = ComputeViewState(in);
    EXPECT_FALSE(plain.visible.value(QStringLiteral("Viewcodebar1")));
    EXPECT_FALSE(plain.visible.value(QStringLiteral("Viewcodepanel1")));
    EXPECT_FALSE(plain.codePanel);

    in = openProject();
    in.textPanelVisible = false;
    // The image menu takes the place of the edit menu when the image panel shows instead of the
    // text panel.
    in.imagePanelVisible = true;
    const TViewState image = ComputeViewState(in);
    EXPECT_TRUE(image.visible.value(QStringLiteral("ImageMenu")));
    EXPECT_FALSE(image.visible.value(QStringLiteral("EditMenu")));

    in = openProject();
    // Simple menu mode hides these items even from a user with every right.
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
        // Index 17 is position 18 counted from 1. It holds a level digit, not a yes or no: '0' and
        // '1' both give mode 1, '2' and '3' give their own number, and '9' gives 0.
        in.rights[17] = QLatin1Char(c.level);
        in.userLogon = true;
        EXPECT_EQ(ComputeViewState(in).menuMode, c.mode) << c.level;
        // Without a log-on the level is ignored, and the mode is 0 for every digit.
        in.userLogon = false;
        EXPECT_EQ(ComputeViewState(in).menuMode, 0) << c.level;
    }
}

TEST(ViewRules, StatusBarAndGridWidths) {
    // Both results fit the total less 320: 1000 - 320 = 680, and 320 leaves nothing.
    EXPECT_EQ(StatusMiddleWidth(1000), 680);
    EXPECT_EQ(StatusMiddleWidth(320), 0);
    EXPECT_EQ(ScrollBarWidth(10, 20, 202), 1);   // 202 pixels hold ten rows of 20
    // Ten rows of 20 take 200 pixels, but 201 is not enough: the height must exceed the rows by 2
    // before the width drops to 1.
    EXPECT_EQ(ScrollBarWidth(10, 20, 201), 16);
    // What the other two widths leave over: 200 - 80 - 16 = 104.
    EXPECT_EQ(ValueColumnWidth(200, 80, 16), 104);
}

}  // namespace

}  // namespace view_rules_test
