/*
 * Computes from the project's state, the user's rights and the current document which menu items
 * and panes are shown or enabled. ComputeViewState fills a fresh TViewState and touches nothing
 * else, so equal input gives equal output. Items are keyed by name in two separate maps, one for
 * visible and one for enabled, and an item can stand in both under different conditions.
 */
#include "mainwindow/ViewRules.h"

#include "mainwindow/MainRights.h"

namespace MainUnit {

TViewState ComputeViewState(const TViewInput& in) {
    TViewState v;
    const QString& r = in.rights;
    auto R = [&](int n) { return HasRight(r, n); };
    // False while the open command still runs, so items tied to it wait until the project has been
    // loaded.
    const bool open = in.projectOpen && !in.openingInProgress;
    auto show = [&](const char* name, bool on) { v.visible[QString::fromLatin1(name)] = on; };
    auto enable = [&](const char* name, bool on) { v.enabled[QString::fromLatin1(name)] = on; };

    if (in.userLogon) v.menuMode = MenuModeOfRights(r);

    for (const char* menu : {"AnalyzeMenu", "RetrievalMenu", "RecordMenu", "CodeMenu"}) show(menu, open);
    show("EditMenu", in.projectOpen && in.textPanelVisible);
    show("GridMenu", in.projectOpen && in.textPanelVisible);
    show("ImageMenu", in.projectOpen && in.imagePanelVisible);
    enable("ProjectProperties", in.projectOpen && R(1));
    enable("Setting1", true);
    for (const char* item : {"ExportMenu", "Duplicate1", "TeamWork", "Send1", "Outputmanager1", "Packfile1",
                             "Clearcodings1", "Findlostcodings1", "Notepad1", "Appenddocuments1", "Saveas1",
                             "Backup3", "Merge2", "Log1", "Codesystem1"})
        enable(item, open);
    enable("Save1", open && in.modified);
    enable("Bycoders1", R(8));
    const bool addCases = R(2) && R(14);
    // Appenddocuments1 is shown by these rights but enabled by the open project above; both must
    // hold before it can be used.
    for (const char* item : {"Add1", "Deletemultiple1", "Appenddocuments1", "Appendfromadatafile1", "N44", "N55"})
        show(item, addCases);

    // Variables pane and menu: the content of variables is a right of its own.
    v.variablesPane = R(14);
    show("VariableMenu", open && R(3) && R(14));
    v.gridEditing = R(14);
    v.canCode = in.projectOpen && R(7) && R(5);
    // Includes canCode, so editing the codebook needs rights 5, 6 and 7 together.
    v.canEditCodebook = in.projectOpen && R(6) && R(5) && v.canCode;
    show("Codesystem1", open && !in.simpleMenuMode);
    const bool codingBarItem = R(5) && R(7) && in.rtfDocument;
    show("Viewcodebar1", codingBarItem);
    // The item's visibility and the user's check mark are kept apart: the item stays visible when
    // the bar is switched off.
    v.codingBar = codingBarItem && in.viewCodingBarChecked;
    const bool codePanelItem = R(5) && in.rtfDocument;
    show("Viewcodepanel1", codePanelItem);
    v.codePanel = codePanelItem && in.viewCodePanelChecked;
    const bool content = R(10) && R(14) && !in.simpleMenuMode;
    const bool statistics = R(11) && R(14) && !in.simpleMenuMode;
    show("RunLexmetra", content);
    show("RunNumbrix", statistics);
    show("Codestatistics1", R(14) && !in.simpleMenuMode);
    show("N58", content || statistics);

    v.readOnly = !R(4) || in.documentReadOnly;
    v.codesPane = R(5);
    v.panels = in.projectOpen;
    return v;
}

}  // namespace MainUnit
