/*
 * Keeps a diagram as a list of blocks and a list of lines joining them, and converts both to and
 * from a binary snapshot. A line names its ends by position in the block list, so adding, deleting
 * and loading all have to keep those positions valid. The view methods derive the zoom, a
 * percentage, from the bounds of the visible blocks. Neither zoom nor selection is written to the
 * snapshot.
 */
#include "multivariate/linkdiagram/LinkCanvas.h"

#include <QDataStream>
#include <QIODevice>

#include <algorithm>
#include <cmath>
#include <limits>

namespace LinkCanvas {

namespace {

constexpr char kMagic[4] = {'K', 'V', 'L', 'D'};
// load accepts this number only, so any change to the fields or their order below needs a new one.
constexpr quint16 kVersion = 1;

// The fields must keep the order and widths that readText expects. The casts fix each width
// whatever the size of the member's own type.
void writeText(QDataStream& s, const TextCell& t) {
    s << t.text << t.font.name << qint32(t.font.style) << qint32(t.font.size) << quint32(t.font.color) << t.visible
      << t.frame;
}

void readText(QDataStream& s, TextCell& t) {
    qint32 style = 0, size = 0;
    quint32 color = 0;
    s >> t.text >> t.font.name >> style >> size >> color >> t.visible >> t.frame;
    t.font.style = style;
    t.font.size = size;
    t.font.color = color;
}

void writeBlock(QDataStream& s, const Block& b) {
    s << b.name << qint32(b.tag) << b.left << b.top << b.width << b.height << quint32(b.border)
      << quint32(b.gradientStart) << quint32(b.gradientEnd) << b.gradientVisible << quint8(b.shape) << b.visible;
    writeText(s, b.text);
}

// Values are read into locals of the stored width and checked before they are converted. The shape
// needs only an upper limit, being unsigned, and must pass it before the cast to the enum. A
// stream that ends early is noticed in load, through the stream's status.
void readBlock(QDataStream& s, Block& b) {
    qint32 tag = 0;
    quint32 border = 0, start = 0, end = 0;
    quint8 shape = 0;
    s >> b.name >> tag >> b.left >> b.top >> b.width >> b.height >> border >> start >> end >> b.gradientVisible >>
        shape >> b.visible;
    readText(s, b.text);
    if (shape > quint8(Shape::RoundSquare)) throw EDamagedSnapshot("unknown block shape");
    for (double v : {b.left, b.top, b.width, b.height})
        if (!std::isfinite(v)) throw EDamagedSnapshot("block position is not a number");
    b.tag = tag;
    b.border = border;
    b.gradientStart = start;
    b.gradientEnd = end;
    b.shape = Shape(shape);
}

void writeLine(QDataStream& s, const Line& l) {
    s << l.name << qint32(l.tag) << qint32(l.source) << qint32(l.target) << quint32(l.pen) << qint32(l.penWidth)
      << qint32(l.penStyle) << l.visible;
    writeText(s, l.text);
}

// blockCount is the number of blocks in the snapshot being read, not in the current diagram, which
// load has not replaced yet.
void readLine(QDataStream& s, Line& l, int blockCount) {
    qint32 tag = 0, source = 0, target = 0, width = 0, style = 0;
    quint32 pen = 0;
    s >> l.name >> tag >> source >> target >> pen >> width >> style >> l.visible;
    readText(s, l.text);
    if (source < 0 || source >= blockCount || target < 0 || target >= blockCount)
        throw EDamagedSnapshot("a link ends outside the nodes");
    l.tag = tag;
    l.source = source;
    l.target = target;
    l.pen = pen;
    l.penWidth = width;
    l.penStyle = style;
}

}  // namespace

// The returned position is what a line uses as source or target. It holds until a block before it
// is deleted.
int TCanvas::addBlock(const Block& b) {
    blocks_.push_back(b);
    return int(blocks_.size()) - 1;
}

// Both blocks must be added before the line. A line with an end outside the list is refused with
// -1 and nothing is stored.
int TCanvas::addLine(const Line& l) {
    if (l.source < 0 || l.source >= blockCount() || l.target < 0 || l.target >= blockCount()) return -1;
    lines_.push_back(l);
    return int(lines_.size()) - 1;
}

// The block's own lines go first, while i still names it, and then the ends behind it move down by
// one. Deleting block 2 turns a line from 1 to 4 into one from 1 to 3. Without that step the
// remaining lines would point at the wrong blocks.
void TCanvas::deleteBlock(int i) {
    if (i < 0 || i >= blockCount()) return;
    std::erase_if(lines_, [i](const Line& l) { return l.source == i || l.target == i; });
    for (Line& l : lines_) {
        if (l.source > i) --l.source;
        if (l.target > i) --l.target;
    }
    blocks_.erase(blocks_.begin() + i);
}

void TCanvas::deleteLine(int i) {
    if (i < 0 || i >= lineCount()) return;
    lines_.erase(lines_.begin() + i);
}

void TCanvas::clear() {
    blocks_.clear();
    lines_.clear();
}

// Direction does not matter: a line from b to a counts as well.
bool TCanvas::linked(int a, int b) const {
    return std::any_of(lines_.begin(), lines_.end(), [a, b](const Line& l) {
        return (l.source == a && l.target == b) || (l.source == b && l.target == a);
    });
}

void TCanvas::unselectAll() {
    for (Block& b : blocks_) b.selected = false;
    for (Line& l : lines_) l.selected = false;
}

void TCanvas::setZoom(double percent) {
    // A zoom of nothing or of everything would lose the drawing from the view.
    zoom_ = std::clamp(percent, 1.0, 10000.0);
}

// A null rectangle stands for no visible block so far, so the first one sets the bounds instead of
// being joined with the origin. Callers get a null rectangle when nothing is visible.
QRectF TCanvas::extent() const {
    QRectF r;
    for (const Block& b : blocks_)
        if (b.visible) r = r.isNull() ? b.bounds() : r.united(b.bounds());
    return r;
}

void TCanvas::zoomToFit(double viewWidth, double viewHeight, double margin) {
    const QRectF e = extent();
    if (e.isNull() || viewWidth <= 0 || viewHeight <= 0) return;
    const double w = e.width() + 2 * margin, h = e.height() + 2 * margin;
    // The tighter direction decides. An extent of 360 x 160 with margin 20 needs 400 x 200, so a
    // view of 800 x 300 allows factors 2 and 1.5 and the zoom becomes 150.
    setZoom(std::min(viewWidth / w, viewHeight / h) * 100);
}

// The zoom has to be set first, because the view's width in drawing units depends on it. Only
// horizontal positions change.
void TCanvas::fitToCenter(double viewWidth, double viewHeight) {
    if (blocks_.empty()) return;
    zoomToFit(viewWidth, viewHeight, 20);
    double minL = std::numeric_limits<double>::max(), maxL = std::numeric_limits<double>::lowest();
    for (const Block& b : blocks_) {
        minL = std::min(minL, b.left);
        maxL = std::max(maxL, b.left);
    }
    // Centres the span of left edges, then corrects by half the first block's width. With 400
    // units in view, left edges 20 and 120 and width 40, c = (400 - 140) / 2 - 20 = 110. A
    // negative shift is not applied.
    const double c = ((viewWidth / zoom_ * 100) - (minL + maxL)) / 2 - blocks_.front().width / 2;
    if (c > 0)
        for (Block& b : blocks_) b.left += c;
}

QByteArray TCanvas::save() const {
    QByteArray bytes;
    QDataStream s(&bytes, QIODevice::WriteOnly);
    // The stream version and byte order are pinned, and load sets the same two, so a snapshot
    // reads alike on another machine or with a later Qt.
    s.setVersion(QDataStream::Qt_6_2);
    s.setByteOrder(QDataStream::LittleEndian);
    s.writeRawData(kMagic, 4);
    s << kVersion << quint32(blocks_.size()) << quint32(lines_.size());
    // Blocks come before lines because readLine checks each line's ends against the block count.
    for (const Block& b : blocks_) writeBlock(s, b);
    for (const Line& l : lines_) writeLine(s, l);
    return bytes;
}

void TCanvas::load(const QByteArray& stream) {
    QDataStream s(stream);
    s.setVersion(QDataStream::Qt_6_2);
    s.setByteOrder(QDataStream::LittleEndian);
    char magic[4] = {};
    if (s.readRawData(magic, 4) != 4 || !std::equal(magic, magic + 4, kMagic))
        throw EDamagedSnapshot("not a diagram snapshot");
    quint16 version = 0;
    quint32 nb = 0, nl = 0;
    s >> version >> nb >> nl;
    if (s.status() != QDataStream::Ok || version != kVersion) throw EDamagedSnapshot("unknown diagram snapshot version");
    // Each object takes well over 8 bytes, so counts the stream cannot hold are refused before
    // anything is allocated for them.
    if (nb > kMaxObjects || nl > kMaxObjects || quint64(nb + nl) * 8 > quint64(stream.size()))
        throw EDamagedSnapshot("diagram snapshot counts exceed its size");
    // Everything is read into local lists and moved into the diagram only after the last check, so
    // an exception leaves the current drawing untouched.
    std::vector<Block> blocks(nb);
    std::vector<Line> lines(nl);
    for (Block& b : blocks) readBlock(s, b);
    for (Line& l : lines) readLine(s, l, int(nb));
    if (s.status() != QDataStream::Ok) throw EDamagedSnapshot("diagram snapshot is cut short");
    if (!s.atEnd()) throw EDamagedSnapshot("diagram snapshot has trailing data");
    blocks_ = std::move(blocks);
    lines_ = std::move(lines);
}

}  // namespace LinkCanvas
