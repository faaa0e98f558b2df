#pragma once

#include <array>

#include "mainwindow/SplitterLayout.h"

// The three panes of the main window's left panel (cases 1, variables 2, codes 3): which are
// shown, which are open or collapsed to their caption bar, and the sizes they get back.
namespace MainUnit {

constexpr int kCasesPane = 1, kVariablesPane = 2, kCodesPane = 3;
// A pane collapsed to its caption bar.
constexpr int kCollapsedPane = 23;

struct TPaneState {
    // The state items: a check mark means the pane is open (index 1 to 3).
    std::array<bool, 4> open{false, true, true, true};
    // Sizes the state items remember from before a collapse.
    std::array<int, 4> itemTag{0, 0, 0, 0};
    // Sizes the panes remember from before a collapse.
    std::array<int, 4> paneTag{0, 0, 0, 0};
    // Whether each pane is shown; a pane without its right is hidden and detached.
    std::array<bool, 4> visible{false, true, true, true};
    // The size a detached pane had, given back when it is attached again.
    std::array<int, 4> detachedSize{0, 0, 0, 0};
    bool casesEnabled = true;
};

struct TPaneInput {
    bool projectOpen = false;
    bool variablesRight = true;  // rights position 14
    bool codesRight = true;      // rights position 5
    bool gridView = false;
};

// The pane part of the main window's layout. Returns true when the codes pane was shown again,
// so that the code tree must be reloaded.
bool LayoutPanes(TSplitterLayout& panel, TPaneState& state, const TPaneInput& in);

// The state items follow the sizes: a pane is open when it exceeds 27 pixels.
void SyncPaneItems(const TSplitterLayout& panel, TPaneState& state);
// Whether the pane is the only open one (its maximise image then shows "restore").
bool IsOnlyOpenPane(const TPaneState& state, int pane);

// The pane commands of the caption bars; each is followed by LayoutPanes.
enum class TPaneCommand { ToggleCases, ToggleVariables, ToggleCodes, MaxCases, MaxVariables, MaxCodes,
                          HideCodes, HideVariables };
void PaneCommand(TSplitterLayout& panel, TPaneState& state, TPaneCommand command, bool gridView);

}  // namespace MainUnit
