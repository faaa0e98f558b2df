#pragma once

// The clustering of the co-occurrence window drawn around a circle: the names on the rim in leaf
// order, coloured by cluster, optional bars outside the ring, and each cluster's own tree inside
// it, joined by arcs and radial segments (straight) or by curves toward the middle of the cluster
// (curved). Everything is laid out before it is painted, so that the geometry can be checked
// without looking at pixels; a click is turned into the cluster under it.
//
// Angles are in degrees, counter-clockwise from the positive x axis, y growing downward: the
// point at radius r and angle a is (cx + round(r cos a), cy - round(r sin a)).

#include "core/KMiscColors.h"

#include <QColor>
#include <QImage>
#include <QPoint>
#include <QString>
#include <QStringList>
#include <QVector>

#include <functional>
#include <vector>

namespace CircularDendrogram {

// The separator of the highlighted-cluster text: the text starts with it and every name is
// followed by it. Nothing is selected when the text is this character alone.
constexpr char16_t kHighlightSeparator = 31;
QString NoHighlight();
// The highlighted-cluster text of a list of names, and the names of such a text.
QString HighlightOf(const QStringList& names);
QStringList HighlightedNames(const QString& highlight);

// A loaded clustering.
struct Clustering {
    QStringList items;         // the names in leaf order
    std::vector<int> cluster;  // each item's cluster: runs along the leaf order numbered 1, 2, ...
    QStringList agglomeration; // "first<TAB>second<TAB>level" per merge step
    QString highlight = NoHighlight();
    int n() const { return int(items.size()); }
    bool highlighted(int leaf) const;
};

// Loads a clustering: mapList is the leaf-order file (n, then the n names in leaf order; further
// lines ignored), order the agglomeration lines. The first n - c lines are replayed to form c
// clusters; runs shorter than minItems are dropped. messages receives what the user is told: the
// whole map list when its first line is no whole number (nothing is loaded then), and each
// replayed line naming an item that is not in the list.
Clustering Load(const QStringList& mapList, int minItems, int numClusters, const QStringList& order,
                QStringList* messages = nullptr);

struct Options {
    int linkStyle = 1;    // 1 straight, 2 curved
    int margin = 50;      // "Length of tree:" m, 0 to 100
    bool curved = false;  // set with the link style
    bool toCenter = true; // "Curved to center"
    bool bars = false;    // the co-occurrence window's frequency-bar toggle
    int fontAdjust = 0;   // "Font size adjustment:", -10 to 10
};

// Text measures: the line height of "Hg" and a text's width at a font size (points in the search
// for the size; the label itself is written in a cell of that many pixels plus the adjustment).
struct Measure {
    std::function<int(int size)> lineHeight;
    std::function<int(const QString& text, int size, bool bold)> textWidth;
    // A label's width in its own font: a cell of that many pixels.
    std::function<int(const QString& text, int pixels, bool bold)> labelWidth;
};
// Measures with the "Arial" face (or the system's stand-in for it).
Measure FontMeasure();

// The deeper colour of cluster k the circle uses: the cluster palette's colour with its
// saturation raised by 40 (at most 240) and its luminance times 0.8, on the 0 to 240 scale.
QColor DeepColor(KMisc::TColor color);

struct Layout {
    struct Label {
        int leaf = 0;
        QString text;
        QPoint pos;           // the top-left corner of the text before it is turned
        double angle = 0;     // the leaf's angle
        int escapement = 0;   // tenths of a degree the text is turned counter-clockwise
        int pixelSize = 0;    // the font's cell height
        bool bold = false;    // highlighted: bold and black
        QColor color;
    };
    struct BarQuad {
        int leaf = 0;
        int length = 0;
        QPoint corners[4];
        QColor fill, outline;
    };
    struct Line {
        QPoint from, to;
        QColor color;
        int width = 1;
    };
    struct Arc {
        int radius = 0;
        double start = 0;  // degrees
        double span = 0;   // counter-clockwise
        QColor color;
        int width = 1;
    };
    struct Curve {
        int leaf = 0;
        bool drawn = false;      // a Bezier curve from p[0] through p[1], p[2] to p[3]
        QPoint p[4];
        QPoint end;              // where the pen ends: p[3], or the point at 0.98 R
        bool toCenter = false;   // a line from end to the centre
        QColor color;
        int width = 1;
    };
    int n = 0;
    int width = 0, height = 0;
    int D = 0, cx = 0, cy = 0, R0 = 0, L = 0;
    int fontSize = 0;     // s
    int lineHeight = 0;   // h
    int labelWidth = 0;   // w, with the bar space when bars are on
    int R = 0;
    int barMax = 0, barGap = 0;
    double labelOffset = 0;  // 360 h / L
    double joinOffset = 0;   // 360 h / (1.4 L)
    Options options;
    QVector<Label> labels;
    QVector<BarQuad> bars;
    QVector<Line> lines;    // radial segments of the straight style
    QVector<Arc> arcs;
    QVector<Curve> curves;
    int joinsDrawn = 0;
    QString error;          // set when the drawing failed ("DrawCircular"); what came before stays
};

// The colour of cluster k before it is deepened (the plain palette colour the bars are filled with).
using ClusterColor = std::function<KMisc::TColor(int cluster)>;

Layout LayoutCircle(const Clustering& c, const Options& o, int width, int height, const Measure& m,
                    const ClusterColor& color);
// Paints a layout into a white picture of its size.
QImage PaintCircle(const Layout& layout);

// The point at radius r and angle a around (cx, cy).
QPoint PointAt(int cx, int cy, double r, double angle);

// The highlighted-cluster text after a click at (x, y): cleared inside the inner circle of radius
// m R / 100 or outside the diameter, else every item of the cluster of the leaf under the click.
QString SelectCluster(const Clustering& c, const Layout& layout, int x, int y);
// The angle of a click as the selection reads it, and the leaf index it picks.
double ClickAngle(int dx, int dy, bool above, bool left);
int LeafAtAngle(double angle, const Layout& layout);

}  // namespace CircularDendrogram
