#pragma once

// The document portrait without its window: one horizontal band per code, and in each band one
// bar per coding placed and sized in proportion to where it lies in the document, drawn from the
// coding margin's entries of the shown document.

#include <QColor>
#include <QFont>
#include <QImage>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QVector>

#include <functional>
#include <optional>

namespace DocPortraitFrm {

enum SortOrder { Alphabetical = 1, CodebookOrder = 2, FirstAppearance = 3, Importance = 4, ColorOrder = 5 };
inline constexpr int kMaxZoom = 16;

// A coding of the margin: its code and its first and end positions.
struct MarginEntry {
    QString code;
    int start = 0;
    int end = 0;
};

struct Bar {
    QString code;
    QColor color;
    int start = 0;
    int end = 0;
    QRect rect;  // where it was drawn last, in picture coordinates
};

// What the codebook tells: a code's colour (none when the code is unknown) and its place among
// the tree's items (-1 when absent).
struct CodeLookup {
    std::function<std::optional<QColor>(const QString& code)> colorOf;
    std::function<int(const QString& code)> positionOf;
};

// Lightened toward white (f < 1: by f of the distance) or darkened (f >= 1: to 2 - f).
QColor AdjustBrightness(const QColor& c, double f);
// The next zoom factor in or out (1, 2, 4, 8, 16).
int ZoomIn(int zoom);
int ZoomOut(int zoom);

struct DrawSettings {
    QSize size;  // the picture: the control's width times the zoom, its height less any scroll bar
    bool flat = false;
    bool stacked = false;
    int textLength = 0;
    QFont font;  // the form's font: the label column's width and the labels' face
};

class Portrait {
public:
    // New margin entries: the bars are rebuilt at the next drawing.
    void SetEntries(QVector<MarginEntry> entries);
    void RequestRebuild() { rebuild_ = true; }
    void SetSortOrder(int order);
    int SortOrder() const { return order_; }

    // Draws the label column and the portrait; the bars keep the rectangles they were drawn in.
    void Draw(const DrawSettings& s, const CodeLookup& lookup);
    const QImage& Labels() const { return labels_; }
    const QImage& Picture() const { return picture_; }
    // The label column and the portrait side by side, as copied, saved and reported.
    QImage SingleBitmap() const;

    const QVector<Bar>& Bars() const { return bars_; }
    // The band order, top to bottom.
    const QStringList& Codes() const { return codes_; }
    // The bar under a picture point (the last one in bar order when they overlap), -1 for none.
    int BarAt(const QPoint& p) const;
    // The label font size drawn last.
    int LabelFontSize() const { return fontSize_; }
    int BandHeight() const { return band_; }
    int PenWidth() const { return pen_; }

private:
    void computeBarList(const CodeLookup& lookup);
    void sort(const CodeLookup& lookup);

    QVector<MarginEntry> entries_;
    QVector<Bar> bars_;
    QStringList codes_;
    int order_ = Alphabetical;
    bool rebuild_ = true;
    bool resort_ = true;
    bool stackedDone_ = false;
    QImage labels_, picture_;
    int fontSize_ = 8;
    int band_ = 0;
    int pen_ = 0;
};

}  // namespace DocPortraitFrm
