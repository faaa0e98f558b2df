#pragma once

#include <QHash>
#include <QString>

// Which panes, menus and controls the main window shows for the open project, the current
// user's rights and the current document, as one pure function the window applies.
namespace MainUnit {

struct TViewInput {
    bool projectOpen = false;        // a case table is open
    bool openingInProgress = false;  // the open command is still running
    bool modified = false;           // the project has unsaved changes
    bool userLogon = false;          // the project asks users to log on
    QString rights;                  // the current user's rights string
    bool textPanelVisible = false;   // the current document is a text document
    bool imagePanelVisible = false;  // the current document is an image
    bool simpleMenuMode = false;
    bool rtfDocument = true;          // the document view saves its text as RTF
    bool viewCodingBarChecked = true;
    bool viewCodePanelChecked = true;
    bool documentReadOnly = false;    // the current document variable is read-only
};

struct TViewState {
    // By item name as the menu tree spells it; items not named are left as they are.
    QHash<QString, bool> visible, enabled;
    int menuMode = 0;            // the mode to apply first (0: leave the menu alone)
    bool variablesPane = false;  // the variables pane is shown
    bool codesPane = false;      // the codes pane is shown
    bool panels = false;         // toolbar, left and right panels are shown (a project is open)
    bool gridEditing = false;    // the variables grid can be edited
    bool canCode = false, canEditCodebook = false;
    bool codingBar = false, codePanel = false;  // the coding bar and the coding margin
    bool readOnly = false;                      // Document ▸ Read Only checked
};

TViewState ComputeViewState(const TViewInput& in);

// The room the variables grid leaves for its vertical scroll bar: 16 when its rows do not fit
// its height, otherwise 1.
inline int ScrollBarWidth(int rowCount, int defaultRowHeight, int gridHeight) {
    return rowCount * defaultRowHeight + 2 > gridHeight ? 16 : 1;
}
// The width of the variables grid's value column.
inline int ValueColumnWidth(int gridWidth, int nameColumnWidth, int scrollBarWidth) {
    return gridWidth - nameColumnWidth - scrollBarWidth;
}

// The status bar's middle panel: the bar's width less the two side panels.
inline int StatusMiddleWidth(int statusBarWidth) {
    return statusBarWidth - 320;
}

}  // namespace MainUnit
