/*
 * Keeps recorded images compressed in one temporary file and works out the values that the dialog
 * and the video writers need. An image passes through write, which appends it to the file and
 * returns an Entry; frame follows that Entry back to the pixels. The entries in memory are the
 * sole index into the file, so the two are dropped together. The free functions further down keep
 * no state beyond constant tables that are matched by list position.
 */
#include "multivariate/video/VideoFrames.h"

#include <QDir>
#include <QFontMetrics>
#include <QPainter>
#include <QTemporaryFile>

#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace Video {

// Each stored frame is the ARGB32 pixels of the image, rows packed without padding, compressed
// with zlib at its fastest level: a map frame is mostly flat colour and shrinks to a few percent,
// and compressing it takes far less than the 100 ms between animation ticks.

TFrameStore::TFrameStore(const QString& folder, int maxFrames) : folder_(folder), maxFrames_(maxFrames) {}

// Defined here because unique_ptr needs the complete QTemporaryFile to delete it, and the header
// only declares that class.
TFrameStore::~TFrameStore() = default;

// Destroying the QTemporaryFile also removes it from disk; the next write creates a new one,
// starting at offset 0.
void TFrameStore::clear() {
    entries_.clear();
    file_.reset();
}

// Creates the file on first use. The entry is filled only after the whole block has been written,
// so a failure leaves the stored list as it was.
bool TFrameStore::write(const QImage& image, Entry& entry) {
    if (!file_) {
        const QString dir = folder_.isEmpty() ? QDir::tempPath() : folder_;
        file_ = std::make_unique<QTemporaryFile>(QDir(dir).filePath(QStringLiteral("kvframes_XXXXXX.bin")));
        if (!file_->open()) {
            file_.reset();
            return false;
        }
    }
    const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
    const int w = argb.width(), h = argb.height();
    const qsizetype rowBytes = qsizetype(w) * 4;
    QByteArray raw(rowBytes * h, Qt::Uninitialized);
    for (int y = 0; y < h; ++y) memcpy(raw.data() + rowBytes * y, argb.constScanLine(y), size_t(rowBytes));
    uLongf packedSize = compressBound(uLong(raw.size()));
    QByteArray packed(qsizetype(packedSize), Qt::Uninitialized);
    if (compress2(reinterpret_cast<Bytef*>(packed.data()), &packedSize, reinterpret_cast<const Bytef*>(raw.constData()),
                  uLong(raw.size()), 1) != Z_OK)
        return false;
    // frame() moves the position of this same file, so a write must seek to the end first or it
    // could land on stored frames.
    const qint64 offset = file_->size();
    if (!file_->seek(offset) || file_->write(packed.constData(), qint64(packedSize)) != qint64(packedSize)) return false;
    entry = {offset, qint64(packedSize), w, h};
    return true;
}

bool TFrameStore::add(const QImage& image) {
    if (image.isNull() || count() >= maxFrames_) return false;
    Entry e;
    if (!write(image, e)) return false;
    entries_.push_back(e);
    return true;
}

// The new block goes to the end of the file and the entry is switched to it, since its compressed
// length may differ. The old bytes stay in the file, unused, until clear().
bool TFrameStore::replace(int index, const QImage& image) {
    if (index < 0 || index >= count() || image.isNull()) return false;
    Entry e;
    if (!write(image, e)) return false;
    entries_[std::size_t(index)] = e;
    return true;
}

QSize TFrameStore::frameSize(int index) const {
    if (index < 0 || index >= count()) return {};
    return {entries_[std::size_t(index)].width, entries_[std::size_t(index)].height};
}

QImage TFrameStore::frame(int index) const {
    if (index < 0 || index >= count() || !file_) return {};
    const Entry& e = entries_[std::size_t(index)];
    if (!file_->seek(e.offset)) return {};
    const QByteArray packed = file_->read(e.length);
    if (packed.size() != e.length) return {};
    QImage out(e.width, e.height, QImage::Format_ARGB32);
    if (out.isNull()) return {};
    const qsizetype rowBytes = qsizetype(e.width) * 4;
    QByteArray raw(rowBytes * e.height, Qt::Uninitialized);
    // uncompress takes the buffer's capacity in rawSize and returns the real length there; a block
    // that does not unpack to exactly width x height x 4 bytes is rejected.
    uLongf rawSize = uLongf(raw.size());
    if (uncompress(reinterpret_cast<Bytef*>(raw.data()), &rawSize, reinterpret_cast<const Bytef*>(packed.constData()),
                   uLong(packed.size())) != Z_OK ||
        rawSize != uLongf(raw.size()))
        return {};
    for (int y = 0; y < e.height; ++y) memcpy(out.scanLine(y), raw.constData() + rowBytes * y, size_t(rowBytes));
    return out;
}

// DelaySeconds and AviTimingOf index their tables by an item's position here, so a change of order
// or number must be made in the three lists together.
const QStringList& DelayItems() {
    static const QStringList items{"1/20", "1/15", "1/10", "1/8", "1/6", "1/4", "1/3", "1/2", "1", "2", "3"};
    return items;
}

double DelaySeconds(const QString& item) {
    static const double seconds[] = {0.05, 1.0 / 15, 0.1, 0.125, 1.0 / 6, 0.25, 1.0 / 3, 0.5, 1, 2, 3};
    const qsizetype i = DelayItems().indexOf(item);
    return i < 0 ? 0.1 : seconds[i];
}

AviTiming AviTimingOf(const QString& item) {
    // "1/6" plays at 5 frames a second, as the recordings made so far do.
    static const AviTiming timings[] = {{20, 1}, {15, 1}, {10, 1}, {8, 1}, {5, 1}, {4, 1},
                                        {3, 1},  {2, 1},  {1, 1},  {1, 2}, {1, 3}};
    const qsizetype i = DelayItems().indexOf(item);
    return i < 0 ? AviTiming{} : timings[i];
}

// Rounds to whole milliseconds, then cuts to hundredths: 1/15 s is 67 ms and gives 6, 0.125 s
// gives 12.
int GifDelay(double seconds) { return int(std::lround(seconds * 1000)) / 10; }

int SlideAdvanceSeconds(double seconds) { return seconds < 1 ? 1 : int(std::lround(seconds)); }

std::vector<int> PlayingOrder(int n, bool returnToStart) {
    std::vector<int> out;
    for (int i = 0; i < n; ++i) out.push_back(i);
    // The last frame is not repeated at the turn: n = 3 gives 0 1 2 1 0, and n = 1 gives just 0.
    if (returnToStart)
        for (int i = n - 2; i >= 0; --i) out.push_back(i);
    return out;
}

const QStringList& CaptionPositions() {
    static const QStringList items{"Top Left",    "Top Center",    "Top Right",    "Middle Left", "Middle Center",
                                   "Middle Right", "Bottom Left", "Bottom Center", "Bottom Right"};
    return items;
}

namespace {
int roundEven(double v) { return int(std::nearbyint(v)); }
}  // namespace

QPoint CaptionPoint(int position, int w, int h, int tw, int th) {
    const int x0 = roundEven(0.025 * w), y0 = roundEven(0.025 * h), yb = roundEven(0.05 * h);
    // The positions run row by row, so 5 is column 2, row 1, "Middle Right"; values outside 0 to 8
    // go to the nearest end. On an 800 x 600 frame a 200 x 20 text at position 8 lands at x = 800
    // - 200 - 20 = 580, y = 600 - 20 - 30 = 550.
    const int column = std::clamp(position, 0, 8) % 3, row = std::clamp(position, 0, 8) / 3;
    const int x = column == 0 ? x0 : column == 1 ? roundEven((w - tw) / 2.0) : w - tw - x0;
    const int y = row == 0 ? y0 : row == 1 ? roundEven((h - th) / 2.0) : h - th - yb;
    return {x, y};
}

void DrawCaption(QImage& image, const QString& caption, const CaptionStyle& style) {
    if (image.isNull()) return;
    const QString text = u' ' + caption + u' ';
    const QFontMetrics fm(style.font);
    const int tw = fm.horizontalAdvance(text), th = fm.height();
    const QPoint at = CaptionPoint(style.position, image.width(), image.height(), tw, th);
    QPainter p(&image);
    p.setFont(style.font);
    if (style.background) p.fillRect(QRect(at, QSize(tw, th)), style.backgroundColor);
    p.setPen(style.textColor);
    p.drawText(QPoint(at.x(), at.y() + fm.ascent()), text);
}

QString FontText(const QFont& font) {
    QStringList styles;
    if (font.bold()) styles << QStringLiteral("Bold");
    if (font.italic()) styles << QStringLiteral("Italic");
    if (font.underline()) styles << QStringLiteral("Underline");
    if (font.strikeOut()) styles << QStringLiteral("Strikeout");
    return QStringLiteral("%1 %2 %3").arg(font.family()).arg(font.pointSize()).arg(styles.join(u'|'));
}

// The low byte comes first: 0x44495658 reads as "XVID".
QString FourCCText(std::uint32_t code) {
    QString out;
    for (int i = 0; i < 4; ++i) out += QChar(char16_t((code >> (8 * i)) & 0xFF));
    return out;
}

std::uint32_t FourCCCode(const QString& text) {
    std::uint32_t code = 0;
    for (int i = 0; i < 4 && i < text.size(); ++i) code |= std::uint32_t(text[i].unicode() & 0xFF) << (8 * i);
    return code;
}

// "xvid" becomes "XVID", while "Xvid" already holds a capital and is returned by the first loop
// unchanged.
std::uint32_t UpperCasedFourCC(std::uint32_t code) {
    for (int i = 0; i < 4; ++i) {
        const auto c = char((code >> (8 * i)) & 0xFF);
        if (c >= 'A' && c <= 'Z') return code;
    }
    std::uint32_t out = 0;
    for (int i = 0; i < 4; ++i) {
        auto c = std::uint32_t((code >> (8 * i)) & 0xFF);
        if (c >= 'a' && c <= 'z') c -= 'a' - 'A';
        out |= c << (8 * i);
    }
    return out;
}

}  // namespace Video
