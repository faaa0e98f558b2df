/*
 * Decides how large the cases, variables and codes panes are and which of them are shown. The
 * splitter layout holds the sizes, while TPaneState holds the open flags and the sizes to give
 * back. PaneCommand mainly changes the flags, which are then requests; LayoutPanes turns them into
 * sizes and finally reads them back from the sizes through SyncPaneItems, so a flag is a fact only
 * after that call. Pane ids index the state arrays directly, so slot 0 is unused.
 */
#include "mainwindow/PaneRules.h"

namespace MainUnit {

namespace {

// A pane counts as open above this size.
constexpr int kOpenPane = 27;

// A detached pane counts as size 0, so every threshold test treats it as closed.
int sizeOf(const TSplitterLayout& panel, int id) {
    const int index = panel.indexOf(id);
    return index < 0 ? 0 : panel.pane(index).size;
}

// Does nothing for a detached pane, so callers need no check of their own.
void setSize(TSplitterLayout& panel, int id, int size) {
    const int index = panel.indexOf(id);
    if (index >= 0) panel.setPaneSize(index, size);
}

int minimumOf(int id) {
    return id == kVariablesPane ? 23 : id == kCodesPane ? 21 : kCollapsedPane;
}

void detach(TSplitterLayout& panel, TPaneState& state, int id) {
    // LayoutPanes detaches on every pass while the right is missing; without this test the second
    // pass would overwrite the remembered size with 0.
    if (panel.indexOf(id) >= 0) state.detachedSize[id] = sizeOf(panel, id);
    panel.removePane(id);
    state.visible[id] = false;
}

void attach(TSplitterLayout& panel, TPaneState& state, int id) {
    panel.insertPane(id, state.detachedSize[id], minimumOf(id));
    state.visible[id] = true;
}

// Makes the sizes follow the open flags, pane by pane. An open pane is enlarged only when it is
// nearly collapsed, so a size the user chose is not reset on each pass. In grid view the cases
// pane is left to gridViewPanes, except when it is the only open one.
void paneSizes(TSplitterLayout& panel, TPaneState& state, bool grid) {
    const int height = panel.length();
    if (state.open[kCasesPane]) {
        if (sizeOf(panel, kCasesPane) <= kOpenPane && !grid) {
            int size = state.paneTag[kCasesPane];
            // A tag below a caption bar's height, such as the initial 0, is no usable size, so 200
            // is taken.
            if (size < kCollapsedPane) size = 200;
            // The variables pane is first asked to grow by the amount the cases pane needs, then
            // gives it up again. With variables at 300 and a size of 150, the first request is
            // 450.
            setSize(panel, kVariablesPane, sizeOf(panel, kVariablesPane) + size);
            setSize(panel, kCasesPane, size);
            setSize(panel, kVariablesPane, sizeOf(panel, kVariablesPane) - size);
        }
    } else if (sizeOf(panel, kCasesPane) > kCollapsedPane && !grid) {
        setSize(panel, kCasesPane, kCollapsedPane);
    }

    if (state.open[kVariablesPane]) {
        if (sizeOf(panel, kVariablesPane) <= 31) {
            setSize(panel, kVariablesPane, state.paneTag[kVariablesPane]);
            setSize(panel, kCodesPane, state.paneTag[kCodesPane]);
            setSize(panel, kVariablesPane, 200);
            // Halving only above 69 keeps the cases pane open: 70 becomes 35, still over the 27
            // that SyncPaneItems requires.
            if (sizeOf(panel, kCasesPane) > 69 && !grid)
                setSize(panel, kCasesPane, sizeOf(panel, kCasesPane) / 2);
        }
    } else if (sizeOf(panel, kVariablesPane) > kCollapsedPane) {
        setSize(panel, kVariablesPane, kCollapsedPane);
    }

    if (state.open[kCodesPane]) {
        if (sizeOf(panel, kCodesPane) <= 31) {
            // The codes pane gets no size of its own here; a neighbour gives up half instead.
            // Above 92 the half is at least 46, so the neighbour stays open.
            if (sizeOf(panel, kVariablesPane) > 92) {
                setSize(panel, kVariablesPane, sizeOf(panel, kVariablesPane) / 2);
            } else if (state.open[kCasesPane] && sizeOf(panel, kCasesPane) > 92 && !grid) {
                setSize(panel, kCasesPane, sizeOf(panel, kCasesPane) / 2);
                if (sizeOf(panel, kVariablesPane) > kCollapsedPane)
                    setSize(panel, kVariablesPane, kCollapsedPane);
            }
        }
    } else {
        setSize(panel, kCodesPane, kCollapsedPane);
        if (state.open[kVariablesPane]) {
            setSize(panel, kVariablesPane, height);
        } else if (state.open[kCasesPane]) {
            setSize(panel, kVariablesPane, height);
            setSize(panel, kCasesPane, height);
        } else {
            // With all three flags off, the codes pane takes the size noted when another pane was
            // last toggled shut.
            setSize(panel, kCodesPane, state.itemTag[kCodesPane]);
            if (sizeOf(panel, kCasesPane) > kCollapsedPane && !grid) setSize(panel, kCasesPane, kCollapsedPane);
            if (sizeOf(panel, kVariablesPane) > kCollapsedPane) setSize(panel, kVariablesPane, kCollapsedPane);
        }
    }
}

void gridViewPanes(TSplitterLayout& panel, TPaneState& state, bool grid) {
    const int cases = panel.indexOf(kCasesPane);
    if (cases < 0) return;
    // The visible flag remembers that grid view is already in force, so the change is made once
    // and not on every pass.
    if (grid && state.visible[kCasesPane]) {
        const int keep = sizeOf(panel, kVariablesPane);
        if (sizeOf(panel, kCasesPane) > 1) state.paneTag[kCasesPane] = sizeOf(panel, kCasesPane);
        // The minimum is lowered before a size of 1 is requested, and raised again before the pane
        // gets its size back.
        panel.setMinPaneSize(cases, 1);
        setSize(panel, kCasesPane, 1);
        setSize(panel, kVariablesPane, keep);
        state.casesEnabled = false;
        state.visible[kCasesPane] = false;
    } else if (!grid && !state.visible[kCasesPane]) {
        const int keep = sizeOf(panel, kVariablesPane);
        panel.setMinPaneSize(cases, kCollapsedPane);
        state.casesEnabled = true;
        // The cases pane returns with a quarter of the panel, for instance 200 of 800, and not
        // with its earlier size.
        setSize(panel, kCasesPane, panel.length() / 4);
        setSize(panel, kVariablesPane, keep);
        state.visible[kCasesPane] = true;
        state.open[kCasesPane] = true;
    }
}

}  // namespace

bool LayoutPanes(TSplitterLayout& panel, TPaneState& state, const TPaneInput& in) {
    bool reloadCodes = false;
    // Sizes of panes that were just collapsed are remembered for their reopening.
    for (int id = kCasesPane; id <= kCodesPane; ++id)
        if (state.visible[id] && sizeOf(panel, id) > 30 && !state.open[id]) state.paneTag[id] = sizeOf(panel, id);

    if (!in.variablesRight) {
        state.open[kVariablesPane] = false;
        detach(panel, state, kVariablesPane);
    } else if (!state.visible[kVariablesPane]) {
        const bool codesShown = state.visible[kCodesPane];
        // The codes pane is taken out and put back so that the variables pane is inserted first.
        // Its visible flag is true again afterwards, so this detour asks for no reload of the
        // codes.
        if (codesShown) detach(panel, state, kCodesPane);
        attach(panel, state, kVariablesPane);
        setSize(panel, kVariablesPane, panel.length() / 3);
        if (codesShown) attach(panel, state, kCodesPane);
    }

    if (!in.codesRight) {
        detach(panel, state, kCodesPane);
    } else if (!state.visible[kCodesPane]) {
        attach(panel, state, kCodesPane);
        setSize(panel, kCodesPane, panel.length() / 3);
        reloadCodes = true;
    }

    if (in.projectOpen) paneSizes(panel, state, in.gridView);
    gridViewPanes(panel, state, in.gridView);
    // Reading the flags back matters when a pane got too little room: it then shows as closed,
    // whatever was requested.
    SyncPaneItems(panel, state);
    return reloadCodes;
}

void SyncPaneItems(const TSplitterLayout& panel, TPaneState& state) {
    for (int id = kCasesPane; id <= kCodesPane; ++id) state.open[id] = sizeOf(panel, id) > kOpenPane;
}

bool IsOnlyOpenPane(const TPaneState& state, int pane) {
    for (int id = kCasesPane; id <= kCodesPane; ++id)
        if ((id == pane) != state.open[id]) return false;
    return true;
}

void PaneCommand(TSplitterLayout& panel, TPaneState& s, TPaneCommand command, bool gridView) {
    auto& open = s.open;
    switch (command) {
    case TPaneCommand::ToggleCases:
        open[kCasesPane] = !open[kCasesPane];
        if (open[kCasesPane]) {
            if (s.itemTag[kCasesPane] > kCollapsedPane && !gridView)
                setSize(panel, kCasesPane, s.itemTag[kCasesPane]);
            if (s.itemTag[kCodesPane] > kCollapsedPane) setSize(panel, kCodesPane, s.itemTag[kCodesPane]);
        } else {
            // The flag has changed but the layout has not, so these are still the sizes from
            // before the collapse.
            s.itemTag[kCasesPane] = sizeOf(panel, kCasesPane);
            s.itemTag[kCodesPane] = sizeOf(panel, kCodesPane);
        }
        break;
    case TPaneCommand::ToggleVariables:
        open[kVariablesPane] = !open[kVariablesPane];
        if (open[kVariablesPane]) {
            if (s.itemTag[kVariablesPane] > kCollapsedPane)
                setSize(panel, kVariablesPane, s.itemTag[kVariablesPane]);
            if (s.itemTag[kCodesPane] > kCollapsedPane) setSize(panel, kCodesPane, s.itemTag[kCodesPane]);
        } else {
            s.itemTag[kVariablesPane] = sizeOf(panel, kVariablesPane);
            s.itemTag[kCodesPane] = sizeOf(panel, kCodesPane);
        }
        break;
    case TPaneCommand::ToggleCodes:
        open[kCodesPane] = !open[kCodesPane];
        // Closing the last open pane opens the variables pane in its place.
        if (!open[kCasesPane] && !open[kVariablesPane] && !open[kCodesPane]) open[kVariablesPane] = true;
        break;
    case TPaneCommand::MaxCodes:
        // Acts as a switch: while another pane is open, the codes pane becomes the only one;
        // otherwise the other two come back beside it. The other two maximise commands work alike.
        if (open[kVariablesPane] || open[kCasesPane]) {
            open[kCodesPane] = true;
            open[kVariablesPane] = open[kCasesPane] = false;
        } else {
            open[kVariablesPane] = open[kCasesPane] = true;
        }
        break;
    case TPaneCommand::MaxVariables:
        if (open[kCodesPane] || open[kCasesPane]) {
            open[kCodesPane] = false;
            open[kVariablesPane] = true;
            open[kCasesPane] = false;
        } else {
            open[kCodesPane] = open[kCasesPane] = true;
        }
        break;
    case TPaneCommand::MaxCases:
        if (open[kCodesPane] || open[kVariablesPane]) {
            open[kCodesPane] = open[kVariablesPane] = false;
            open[kCasesPane] = true;
        } else {
            open[kCodesPane] = open[kVariablesPane] = true;
        }
        break;
    case TPaneCommand::HideCodes: open[kCodesPane] = false; break;
    case TPaneCommand::HideVariables: open[kVariablesPane] = false; break;
    }
}

}  // namespace MainUnit
