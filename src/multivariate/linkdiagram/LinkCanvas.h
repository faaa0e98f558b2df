#pragma once

// The link-analysis drawing as data: blocks (the nodes) and lines (the links) with everything
// the page sets on them, the view's zoom, and the snapshot stream that the undo ring and the
// report pages keep. The window draws this model on a graphics scene; every computation
// (generation, layouts, editing) works here, without a window.
//
// Snapshot stream, little-endian, written by Save and checked by Load before anything is kept:
//   magic "KVLD" (4 bytes), version quint16 (1), block count quint32, line count quint32,
//   then each block, then each line, as QDataStream (Qt 6.2 format) writes their fields in
//   the order of writeBlock / writeLine in LinkCanvas.cpp. A line names its two blocks by
//   their position in the block list; positions outside it, counts beyond kMaxObjects and
//   short or trailing data make the stream damaged.

#include <QByteArray>
#include <QColor>
#include <QRectF>
#include <QString>
#include <QtGlobal>

#include <stdexcept>
#include <vector>

namespace LinkCanvas {

// The shapes a block can take; None draws a plain rectangle.
enum class Shape : quint8 { None = 0, Rectangle, Ellipse, Diamond, RoundRect, RoundSquare };

// Font styles as bits: 1 bold, 2 italic, 4 underline, 8 strike-out.
struct Font {
    QString name = QStringLiteral("Tahoma");
    int style = 0;
    int size = 8;
    QRgb color = 0xFF000000;
    bool operator==(const Font&) const = default;
};

struct TextCell {
    QString text;
    Font font;
    bool visible = true;
    bool frame = false;  // a dotted frame in the canvas colour around the text
    bool operator==(const TextCell&) const = default;
};

struct Block {
    QString name;
    int tag = 0;
    double left = 0, top = 0, width = 30, height = 30;
    QRgb border = qRgb(192, 192, 192);
    QRgb gradientStart = qRgb(255, 255, 255);
    QRgb gradientEnd = qRgb(255, 255, 255);
    bool gradientVisible = true;
    Shape shape = Shape::Ellipse;
    TextCell text;
    bool visible = true;
    bool selected = false;
    QRectF bounds() const { return {left, top, width, height}; }
    double centreX() const { return left + width / 2; }
    double centreY() const { return top + height / 2; }
    bool operator==(const Block&) const = default;
};

// Pen styles 0 to 4: solid, dash, dot, dash dot, dash dot dot.
struct Line {
    QString name;
    int tag = 0;
    int source = -1, target = -1;  // block positions; both ends sit on the blocks' centres
    QRgb pen = qRgb(128, 128, 128);
    int penWidth = 1;
    int penStyle = 0;
    TextCell text;
    bool visible = true;
    bool selected = false;
    bool operator==(const Line&) const = default;
};

class EDamagedSnapshot : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class TCanvas {
public:
    static constexpr quint32 kMaxObjects = 1'000'000;

    const std::vector<Block>& blocks() const { return blocks_; }
    const std::vector<Line>& lines() const { return lines_; }
    Block& block(int i) { return blocks_[std::size_t(i)]; }
    const Block& block(int i) const { return blocks_[std::size_t(i)]; }
    Line& line(int i) { return lines_[std::size_t(i)]; }
    const Line& line(int i) const { return lines_[std::size_t(i)]; }
    int blockCount() const { return int(blocks_.size()); }
    int lineCount() const { return int(lines_.size()); }

    int addBlock(const Block& b);
    // A line whose ends are not two existing blocks is refused (-1).
    int addLine(const Line& l);
    // The block goes with every line that ends on it (lines require their connections).
    void deleteBlock(int i);
    void deleteLine(int i);
    void clear();
    // Whether a line (shown or hidden) joins the two blocks, in either direction.
    bool linked(int a, int b) const;
    void unselectAll();

    // Zoom in percent, as the view shows the drawing.
    double zoom() const { return zoom_; }
    void setZoom(double percent);

    // The smallest rectangle holding every visible block (empty without blocks).
    QRectF extent() const;
    // Zooms so that the drawing and a margin on each side fill a view of the given size.
    void zoomToFit(double viewWidth, double viewHeight, double margin);
    // The page's "fit and centre": zoom to fit with margin 20, then shift the blocks right so
    // that the drawing stands in the middle of the view's width. Nothing changes without blocks.
    void fitToCenter(double viewWidth, double viewHeight);

    QByteArray save() const;
    // Replaces the content with a snapshot; raises EDamagedSnapshot and keeps the content as it
    // was when the stream is damaged.
    void load(const QByteArray& stream);

private:
    std::vector<Block> blocks_;
    std::vector<Line> lines_;
    double zoom_ = 100;
};

}  // namespace LinkCanvas
