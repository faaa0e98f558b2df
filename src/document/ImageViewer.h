#pragma once

// The image viewer without its window: zoom steps and fitting, the conversion between the
// picture control's points and picture pixels, the list of area codings the user may see, the
// layouts and pictures of the right and bottom margins, and which coding a margin point hits.
//
// Margin coordinates are picture pixels times zoom / 100, rounded (halves to even), minus the
// scroll position, so that the margins line up with the visible part of the picture.

#include <QFont>
#include <QImage>
#include <QString>
#include <QStringList>
#include <QVector>

#include <functional>

#include "document/CodingMargin.h"
#include "document/ImageAreas.h"

namespace MMEditFrm {

inline constexpr int kMarginColumnsImage = 31;

// Zoom in and out by ten percent, to a multiple of ten (halves to even); out only above 20.
int ZoomInStep(int zoom);
int ZoomOutStep(int zoom);
// The zoom that fits a picture into a box: the smaller of the two ratios, truncated; 100 when
// there is no picture.
int FitZoom(int boxWidth, int boxHeight, int pictureWidth, int pictureHeight);
// A picture-control coordinate in picture pixels: round(v * 100 / zoom), halves to even.
int Src2Pict(int v, int zoom);
// A picture pixel in margin coordinates.
int Pict2Margin(int v, int zoom, int scroll);
// A point clamped to 0 .. limit.
int ClampTo(int v, int limit);
// The width of the selection frame's pen at a zoom.
int FramePenWidth(int zoom);
// A selection that can be coded: at least one pixel wide and high.
bool SelectionUsable(const MMEdit::AreaRect& r);

// One visible area coding.
struct MMLocationSet {
    QString code;
    QString name;
    bool hasMemo = false;
    int memoType = 0;
    QString link;   // context of the coding's link, empty when none
    int left = 0, right = 0, top = 0, bottom = 0;  // margin coordinates
    int bottomLabelEnd = 0;
    int rightLabelY = 0;
    int bottomLabelY = 5;
    int bracketX = 5;
    qint32 color = 255;  // Windows colour value ($BBGGRR)
    MMEdit::AreaRect area;  // in picture pixels
};

// What decides which codings are listed and where.
struct LocationContext {
    QString rights;  // the current user's rights: position 8 "1" shows other users' codings
    QString user;
    int zoom = 100;
    int scrollX = 0, scrollY = 0;
};

// The coding names of the area lines the user may see: without "View other users' codings" only
// names holding "&" user "%" (no regard to case), and never codes hidden in the code tree.
// Margin places, colours and links come from the context and lists.
QVector<MMLocationSet> BuildLocationList(const QStringList& lines, const LocationContext& ctx,
                                         const MainUnit::MarginLists& lists);
// Sorts by top and gives each its bracket column and label place in the right margin.
void LayoutRightMargin(QVector<MMLocationSet>& list, int labelHeight);
// Sorts by left and gives each its row in the bottom margin.
void LayoutBottomMargin(QVector<MMLocationSet>& list, int labelHeight);

// The margins' font and the height of its "jlqo".
QFont ImageMarginFont();
int ImageLabelHeight();

// Draws the brackets, labels and memo boxes; the coding named current is drawn bold and wider.
void PaintRightMargin(QImage& picture, const QVector<MMLocationSet>& list, const QString& current);
void PaintBottomMargin(QImage& picture, const QVector<MMLocationSet>& list, const QString& current);

// Index of the first coding whose label or bracket holds the point (borders included), -1 when
// none; overMemo tells whether the point is on its memo spot.
int HitRightMargin(const QVector<MMLocationSet>& list, int x, int y, bool& overMemo);
int HitBottomMargin(const QVector<MMLocationSet>& list, int x, int y, bool& overMemo);

}  // namespace MMEditFrm
