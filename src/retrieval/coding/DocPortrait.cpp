/*
 * Paints a picture with one horizontal band per code and one bar per coding, plus a matching
 * column of labels. The setters only store input and raise flags; Draw then rebuilds the bars and
 * sorts the codes where a flag asks for it, and paints both images with the same band height so
 * that labels and bands line up. Draw also writes each bar's rectangle, which BarAt reads, so a
 * hit test refers to the last drawing. SingleBitmap likewise joins the two images the last Draw
 * left.
 */
#include "retrieval/coding/DocPortrait.h"

#include <QFontMetrics>
#include <QMap>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace DocPortraitFrm {

namespace {

const QColor kSilver(192, 192, 192);
const QColor kBackground(243, 243, 243);
// Painted for a code the lookup has no colour for, and when no colour function is set.
const QColor kUnknown(255, 0, 0);

int round(double v) {
    return int(std::lround(v));
}

// Blue weighs most, then green, then red, so in ColorOrder pure red (255) comes before pure green
// (65280) and pure blue (16711680).
int colorNumber(const QColor& c) {
    return c.blue() * 65536 + c.green() * 256 + c.red();
}

}  // namespace

QColor AdjustBrightness(const QColor& c, double f) {
    // A channel of 100 becomes 100 + round(0.4 * 155) = 162 with f = 0.4, and 70 with f = 1.3. The
    // clamp matters for f above 2, where the product turns negative.
    auto adjust = [f](int x) { return std::clamp(f < 1 ? x + round(f * (255 - x)) : round(x * (2 - f)), 0, 255); };
    return QColor(adjust(c.red()), adjust(c.green()), adjust(c.blue()));
}

int ZoomIn(int zoom) {
    return zoom < kMaxZoom ? zoom * 2 : zoom;
}

// Anything below 2 gives 1, so halving cannot reach a zoom of 0.
int ZoomOut(int zoom) {
    return zoom >= 2 ? zoom / 2 : 1;
}

// Nothing is computed yet, because the colours need the lookup that only Draw receives.
void Portrait::SetEntries(QVector<MarginEntry> entries) {
    entries_ = std::move(entries);
    rebuild_ = true;
}

// Only the band order changes, so the bars are kept. A value without a case of its own in sort()
// falls to the alphabetical default.
void Portrait::SetSortOrder(int order) {
    order_ = order;
    resort_ = true;
}

// Only the bar added last is a candidate for merging. A 10-20 followed by A 15-30 gives one bar
// 10-30, but with an entry of B between them A keeps two bars.
void Portrait::computeBarList(const CodeLookup& lookup) {
    bars_.clear();
    codes_.clear();
    for (const MarginEntry& e : entries_) {
        if (!bars_.isEmpty()) {
            Bar& last = bars_.back();
            // Overlapping codings of one code that follow each other make one bar.
            if (last.code == e.code && last.end >= e.start) {
                last.start = std::min(last.start, e.start);
                last.end = std::max(last.end, e.end);
                continue;
            }
        }
        Bar b;
        b.code = e.code;
        b.start = e.start;
        b.end = e.end;
        const std::optional<QColor> c = lookup.colorOf ? lookup.colorOf(e.code) : std::nullopt;
        b.color = c ? *c : kUnknown;
        if (!codes_.contains(e.code)) codes_ << e.code;
        bars_.append(b);
    }
    // The bars are in entry order again, so the sort for stacking has to be repeated, and the
    // fresh code list needs sorting too.
    rebuild_ = false;
    stackedDone_ = false;
    resort_ = true;
}

// Gathers each code's smallest start, summed bar length and colour, then orders codes_ by a key
// built from them. The sort is stable, so codes with equal keys keep the order they had.
void Portrait::sort(const CodeLookup& lookup) {
    QMap<QString, qint64> first, total;
    QMap<QString, QColor> color;
    for (const Bar& b : bars_) {
        // The contains test tells a first value from the map's default 0, which would otherwise
        // win against any positive start.
        first[b.code] = first.contains(b.code) ? std::min<qint64>(first[b.code], b.start) : b.start;
        total[b.code] += b.end - b.start;
        if (!color.contains(b.code)) color[b.code] = b.color;
    }
    auto key = [&](const QString& code) -> std::pair<qint64, QString> {
        switch (order_) {
            case CodebookOrder:
                return {lookup.positionOf ? lookup.positionOf(code) : -1, QString()};
            case FirstAppearance:
                return {first.value(code), QString()};
            case Importance:
                // Negated so that the largest total comes first: bars 10-30 and 50-60 give 30,
                // hence the key -30.
                return {-total.value(code), QString()};
            case ColorOrder:
                return {colorNumber(color.value(code, kUnknown)), QString()};
            default:
                return {0, code.toLower()};
        }
    };
    std::stable_sort(codes_.begin(), codes_.end(), [&](const QString& a, const QString& b) { return key(a) < key(b); });
    resort_ = false;
}

void Portrait::Draw(const DrawSettings& s, const CodeLookup& lookup) {
    // Must come before the sort, since a rebuild replaces codes_ and sets resort_.
    if (rebuild_) computeBarList(lookup);
    if (resort_) sort(lookup);
    // At least one pixel each way, because an image of zero size is null and cannot be painted on.
    const int width = std::max(1, s.size.width());
    const int height = std::max(1, s.size.height());
    const int n = int(codes_.size());
    // Whole-number division: 7 codes in 100 pixels get 14 each, and the last 2 rows stay
    // background.
    band_ = n > 0 ? height / n : height;
    pen_ = band_ >= 6 ? 3 : 0;
    const int b = pen_ % 2;

    // The label column.
    QFont font = s.font;
    // Measured in the caller's font before the point size is changed below, so the column's width
    // does not depend on the band height. The extra 20 pixels are 10 on each side.
    const QFontMetrics measure(font);
    int widest = 0;
    for (const QString& code : codes_) widest = std::max(widest, measure.horizontalAdvance(code));
    labels_ = QImage(widest + 20, height, QImage::Format_RGB32);
    labels_.fill(Qt::white);
    fontSize_ = 8;
    font.setPointSize(fontSize_);
    while (QFontMetrics(font).height() > band_ && fontSize_ > 3) font.setPointSize(--fontSize_);
    {
        QPainter p(&labels_);
        p.setPen(kSilver);
        p.drawRect(0, 0, labels_.width() - 1, labels_.height() - 1);
        p.setFont(font);
        p.setPen(Qt::black);
        const QFontMetrics fm(font);
        for (int i = 0; i < n; ++i) {
            const int x = widest - fm.horizontalAdvance(codes_[i]) + 10;
            // drawText takes the baseline, hence the ascent on top of the centring: band 20, font
            // height 14 and ascent 11 give 3 + 11 = 14 in the first band.
            const int y = band_ * i + (band_ - fm.height()) / 2 + fm.ascent();
            p.drawText(x, y, codes_[i]);
        }
        p.setPen(kSilver);
        p.drawLine(0, 0, labels_.width() - 1, 0);
    }

    // The portrait.
    picture_ = QImage(width, height, QImage::Format_RGB32);
    picture_.fill(kBackground);
    const double scale = s.textLength > 0 ? double(width) / s.textLength : 1.0;
    // Stacking lays bars end to end, so they must stand by code and start. The new order stays
    // after stacking is switched off, until the next rebuild.
    if (s.stacked && !stackedDone_) {
        std::stable_sort(bars_.begin(), bars_.end(), [](const Bar& a, const Bar& c) {
            return a.code != c.code ? a.code < c.code : a.start < c.start;
        });
        stackedDone_ = true;
    }
    QPainter p(&picture_);
    p.setPen(kSilver);
    p.drawRect(0, 0, width - 1, height - 1);
    QMap<QString, int> stackedRight;
    for (Bar& bar : bars_) {
        const int band = int(codes_.indexOf(bar.code));
        if (band < 0) continue;
        const int top = band_ * band + b;
        const int bottom = band_ * (band + 1) - b;
        int left = 0, right = 0;
        // At scale 0.2, lengths 100 and 50 become 20 and 10 pixels: the first bar spans 0 to 19,
        // the second 18 to 28, overlapping slightly so that no gap shows.
        if (s.stacked) {
            const int w = round(scale * (bar.end - bar.start));
            if (!stackedRight.contains(bar.code)) {
                left = 0;
                right = w - 1;
            } else {
                left = stackedRight.value(bar.code) - 1;
                right = left + w;
            }
            stackedRight[bar.code] = right;
        } else {
            left = 1 + round(scale * bar.start);
            right = round(scale * bar.end) - 1;
        }
        // A very short coding can end left of its start after rounding; the max keeps it one pixel
        // wide, so it is still drawn and can be hit.
        bar.rect = QRect(QPoint(left, top), QPoint(std::max(left, right), std::max(top, bottom)));
        p.setBrush(bar.color);
        if (pen_ > 0) {
            QPen pen(s.flat ? bar.color : AdjustBrightness(bar.color, 0.4));
            pen.setWidth(pen_);
            pen.setJoinStyle(Qt::MiterJoin);
            p.setPen(pen);
        } else {
            p.setPen(Qt::NoPen);
        }
        p.drawRect(bar.rect);
        if (!s.flat) {
            // The darker right and bottom lines against the lighter outline make the bar look
            // raised. A bar too narrow for both gets a single vertical line.
            p.setPen(AdjustBrightness(bar.color, 1.3));
            if (right - left > 2) {
                p.drawLine(left + 1, bottom - 1, right - 1, bottom - 1);
                p.drawLine(right - 1, bottom - 1, right - 1, top + 1);
            } else {
                p.drawLine(left, bottom - 1, left, top + 1);
            }
        }
    }
}

QImage Portrait::SingleBitmap() const {
    QImage out(labels_.width() + picture_.width(), std::max(labels_.height(), picture_.height()), QImage::Format_RGB32);
    out.fill(Qt::white);
    QPainter p(&out);
    p.drawImage(0, 0, labels_);
    p.drawImage(labels_.width(), 0, picture_);
    return out;
}

int Portrait::BarAt(const QPoint& pt) const {
    int found = -1;
    // The loop runs to the end because later bars are painted over earlier ones, so the last match
    // is the one seen.
    for (int i = 0; i < bars_.size(); ++i)
        if (bars_[i].rect.contains(pt)) found = i;
    return found;
}

}  // namespace DocPortraitFrm
