#pragma once

// The area text of an image document and the geometry of its area codings, without the viewer.
//
// Area text: lines separated by CR LF. Line 0 is the header "key<TAB>width<TAB>height"; every
// further line is one area coding "[" left "," top "," right "," bottom "]" " " coding name, in
// picture pixels.

#include <QRect>
#include <QString>
#include <QStringList>

namespace MMEdit {

// A rectangle as the area lines hold it: the right and bottom edges are coordinates, not sizes.
struct AreaRect {
    int left = 0, top = 0, right = 0, bottom = 0;
    bool operator==(const AreaRect&) const = default;
    qint64 area() const { return qint64(right - left) * qint64(bottom - top); }
};

// The area text split into its lines (CR LF, lone CR or LF).
QStringList AreaLines(const QString& text);
// Width times height of the header line in thousands of pixels; 0 when it cannot be read.
double ImageAreaK(const QStringList& lines);
// Turns the lines into the coding names of the image: lines that do not start with "[" go, the
// others keep their text after the first "] ".
void GBookmarkGetList(QStringList& lines);
// The rectangle of an area line; -1 for a field that is missing or no integer.
AreaRect GetRectangle(const QString& line);
// The rectangle of the first line from index 1 on that contains name; all 0 when none does.
AreaRect GetCodeRect(const QString& name, const QStringList& lines);
// The area of the union of the rectangles of every line containing text, in thousands of pixels.
double GetTotalArea(const QString& text, const QStringList& lines);
// A code (no ":"): the union area of its codings; a coding name: that coding's area. Thousands
// of pixels.
double GetCodePixels(const QString& codeOrName, const QStringList& lines);

// Corner test: a corner of either rectangle lies in the other, borders included.
bool IsRectOverlap(const AreaRect& r1, const AreaRect& r2);
// The corner test of r1 enlarged by margin on every side against r2.
bool IsRectNear(const AreaRect& r1, const AreaRect& r2, int margin);
// r1's top-left and bottom-right corners both lie in r2, borders included.
bool IsRectIncluded(const AreaRect& r1, const AreaRect& r2);
// The overlap as a share of the larger rectangle, in percent rounded half to even; 0 when the
// corner test fails.
int PctRectOverlap(const AreaRect& r1, const AreaRect& r2);

}  // namespace MMEdit
