#pragma once

#include <vector>

#include <QRect>
#include <QSize>

// The geometry of a splitter panel: an ordered list of panes sharing the panel's length, with
// bars between them that the user drags. Pure arithmetic, so that the window's splitter and the
// main window's pane rules are checked without a screen.
//
// Each pane's size is its share of the length, half of each neighbouring bar included; after
// every change the sizes add up to the length (the last pane takes any difference).
class TSplitterLayout {
public:
    enum TOrientation {
        swHorizontal,  // panes stacked top to bottom, sizes are heights
        swVertical,    // panes side by side, sizes are widths
    };

    struct TPaneGeometry {
        int id = 0;
        int size = 0;
        int minSize = 0;  // 0: the default minimum
    };

    // defaultMinimum: the least size of a pane without a minimum of its own (twice a scroll bar).
    explicit TSplitterLayout(int defaultMinimum = 32);

    TOrientation orientation() const { return orientation_; }
    int thickness() const { return thickness_; }
    void setThickness(int value);  // 0 is stored as 1
    bool proportionalResize = true;
    bool allowSizing = true;

    // The panel's extent: length along the orientation and the other dimension.
    int length() const;
    QSize panelSize() const { return size_; }
    // A resize of the panel; ignored when either dimension is 0.
    void resize(QSize size);
    void setOrientation(TOrientation value);

    int numPanes() const { return int(panes_.size()); }
    const TPaneGeometry& pane(int index) const { return panes_.at(index); }
    int indexOf(int id) const;  // -1 when the pane is not attached

    // Appends a pane (a size of 0 becomes 50, or 75 for side-by-side panes) and scales the
    // panes before it into the room the new one leaves. While loading, sizes stay as given.
    void insertPane(int id, int size, int minSize = 0, bool loading = false);
    void removePane(int id);
    void movePane(int from, int to);

    // Sets a pane's size: the pane after it gives or takes the difference, within both minima.
    // The last pane cannot be sized by itself; a single pane always fills the panel.
    void setPaneSize(int index, int size);
    void setMinPaneSize(int index, int minSize);
    void recalculatePaneSizes(bool includeLast);
    void adjustLastPaneSize();

    static int LeftBar(int thickness);
    static int RightBar(int thickness);
    int distance(int n) const;  // the position of the bar after pane n
    int minimumPaneSize(int index) const;
    QRect barRectAt(int position) const;
    std::vector<QRect> paneRects() const;

    // Dragging the bar after pane `bar`: the limits of the position along the panel, and the
    // sizes set when the bar is dropped at a position.
    void dragLimits(int bar, int& lower, int& upper) const;
    int clampDrag(int bar, int position) const;
    void dropBar(int bar, int position);
    // The bar under a position along the panel, -1 when none (a later match wins).
    int barAt(int position) const;

private:
    TOrientation orientation_ = swVertical;
    int thickness_ = 3;
    QSize size_{400, 200};
    int defaultMinimum_;
    std::vector<TPaneGeometry> panes_;
};
