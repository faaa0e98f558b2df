#pragma once

// The dendrogram of a clustering drawn as a picture: one row per item in leaf order with its
// name right-aligned on the left (optional frequency bars further left), the joins as brackets
// growing to the right, equally spaced or on a similarity scale. Shared by the co-occurrence
// window and the heat map, hence kept apart from any window.

#include <QColor>
#include <QHash>
#include <QImage>
#include <QPoint>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QVector>

namespace KMisc {

struct DendrogramInput {
    QStringList leafFile;  // the lines of DATA.CLU: n, the n names in leaf order, the n - 1 joins
    QStringList schedule;  // the lines of KORVADEL.CL3: left name, right name, similarity
    bool bars = false;
    QString highlight;     // ";name;name;..." or empty
    QString title;
    bool bySimilarity = false;
    int fontSize = 9;
    int numClusters = 0;
    int width = 600;       // the picture control's width
    int palette = 0;
    // Each item's cluster number (matrix order does not matter here, names do).
    QHash<QString, int> itemColors;
    // Each item's count for the bars (codings of a code).
    QHash<QString, int> itemCounts;
};

struct DendrogramPicture {
    QImage image;          // 16 bits per pixel, (n + 4) line heights high
    int labelWidth = 0;    // the width of the label column
    int lineHeight = 0;
    int fontSize = 0;      // after shrinking to keep the picture under 55000 pixels
    QStringList errors;    // a join naming no leaf: the name, then the leaf names; drawing stopped
};

// Pictures are kept under this height by shrinking the font.
constexpr int kMaxDendrogramHeight = 55000;

// Where everything of a dendrogram goes, computed before anything is painted, so that the
// geometry can be checked without looking at pixels.
struct DendrogramLayout {
    struct Name {
        QString text;
        int row = 0;          // leaf row, from 1
        int left = 0;         // the name starts here (in its font, bold or not)
        int right = 0;        // and ends here
        int top = 0;          // top of the text
        QColor color;
        bool bold = false;    // highlighted: bold and black
    };
    struct Bar {
        int row = 0;
        int length = 0;       // pixels: count / largest count * 200
        QRect rect;           // outlined black, filled with the name's colour
        QColor fill;
    };
    struct Join {
        int step = 0;         // schedule line, from 1
        QString left, right;
        int rowA = 0, rowB = 0;      // the leaf rows of the left and right names
        double similarity = 0;       // the schedule's third field
        QPoint points[4];            // the bracket: (xa, y1), (x, y1), (x, y2), (xb, y2)
        bool dotted = false;         // above the number of clusters: dotted light grey
        int penWidth = 1;            // 2 when its left name is highlighted
        QColor color;
        int x() const { return points[1].x(); }
    };
    struct Tick {
        int x = 0;
        QString label;        // "1.0" at the left to "0.0" at the right
    };

    int n = 0;
    int width = 0, height = 0;   // of the picture
    int fontSize = 0;            // after shrinking
    int lineHeight = 0;
    int textHeight = 0;
    bool bars = false;
    int barLineX = 201;          // the vertical line left of the names, with bars
    int labelWidth = 0;          // the label column (W before the gap to the tree)
    int treeLeft = 0;            // W: where every leaf's bracket starts
    int treeWidth = 0;           // R
    QVector<Name> names;
    QVector<Bar> barRects;
    QVector<Join> joins;
    QString title;
    QPoint titlePos;             // top-left of the title
    bool axis = false;
    int axisY = 0;
    QVector<Tick> ticks;
    QStringList errors;          // a join naming no leaf: the name, then the leaf names; joins stop there
};

DendrogramLayout LayoutDendrogram(const DendrogramInput& in);
// Paints a layout into a white 16-bit picture of its size.
QImage PaintDendrogramLayout(const DendrogramLayout& layout);
// Layout and picture together.
DendrogramPicture DrawDendrogram(const DendrogramInput& in);

// The leaf row (1-based) under a vertical position of the picture, 0 or more than n outside.
int DendrogramRowAt(int y, int lineHeight);

// The highlight of the cluster of a leaf: ";" and then every item (in matrix order) with the
// same cluster number, each followed by ";". Empty when the name is no item. colors holds the
// cluster number of item i at entry i (entry 0 unused).
QString ClusterHighlight(const QString& leafName, const QStringList& items, const std::vector<int>& colors);

}  // namespace KMisc
