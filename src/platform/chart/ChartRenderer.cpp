/*
 * Draws a chart with QPainter and returns a layout that records where things landed, which HitTest
 * later searches for the item under a position. PaintChart fills the background, lets the title
 * and then the legend cut their room off a shared area rectangle, and hands the rest to the radar,
 * pie or cartesian painter. The cartesian path first measures label texts to fix the plot
 * rectangle and a frame that maps values and categories to pixels. The grid, labels and series
 * painters then all work from that one frame, so they agree on positions. RenderChart runs the
 * same painting into an image.
 */
#include "platform/chart/ChartRenderer.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>

#include <algorithm>
#include <cmath>

namespace kv::chart {

namespace {

constexpr double kPi = 3.14159265358979323846;

// Transparency is a percentage: 0 gives an opaque colour, 25 an alpha of 0.75, and 100 an
// invisible fill. The clamp keeps values outside 0 to 100 from passing an invalid alpha to Qt.
QColor seriesFill(const TChartSeries& s, TColor color) {
    QColor c = ToQColor(color);
    c.setAlphaF(std::clamp(1.0 - s.transparency / 100.0, 0.0, 1.0));
    return c;
}

// Style numbers outside 1 to 4 draw a solid line.
Qt::PenStyle gridPen(int style) {
    switch (style) {
        case 1: return Qt::DashLine;
        case 2: return Qt::DotLine;
        case 3: return Qt::DashDotLine;
        case 4: return Qt::DashDotDotLine;
        default: return Qt::SolidLine;
    }
}

// Applies the chart's font zoom in whole pixels: 11 px at 150 percent becomes 1650 / 100 = 16 px.
// Qt reports a pixel size of -1 for fonts sized in points, so the size test leaves those unscaled.
// Callers must measure and draw with the same result, or texts no longer fit their rectangles.
QFont scaled(const TChartFont& font, int fontZoom) {
    QFont f = font.toQFont();
    if (fontZoom != 100 && fontZoom > 0 && f.pixelSize() > 0)
        f.setPixelSize(std::max(1, f.pixelSize() * fontZoom / 100));
    return f;
}

// Draws one point symbol centred on c. The sizes are half extents, so a horizSize of 4 gives a
// symbol 9 pixels wide. The line-only styles replace the darker outline pen with a thicker one in
// the full colour, because they have no filled area to show it. Styles without a case of their own
// become rectangles.
void drawPointer(QPainter& p, const TSeriesPointer& ptr, const QPointF& c, const QColor& color) {
    const double w = ptr.horizSize + 0.5, h = ptr.vertSize + 0.5;
    p.setPen(QPen(color.darker(140), 1));
    p.setBrush(color);
    switch (ptr.style) {
        case PointerStyle::Circle: p.drawEllipse(c, w, h); break;
        case PointerStyle::Triangle: p.drawPolygon(QPolygonF({c + QPointF(0, -h), c + QPointF(w, h), c + QPointF(-w, h)})); break;
        case PointerStyle::DownTriangle: p.drawPolygon(QPolygonF({c + QPointF(0, h), c + QPointF(w, -h), c + QPointF(-w, -h)})); break;
        case PointerStyle::Cross:
            p.setPen(QPen(color, 2));
            p.drawLine(c + QPointF(-w, 0), c + QPointF(w, 0));
            p.drawLine(c + QPointF(0, -h), c + QPointF(0, h));
            break;
        case PointerStyle::DiagCross:
            p.setPen(QPen(color, 2));
            p.drawLine(c + QPointF(-w, -h), c + QPointF(w, h));
            p.drawLine(c + QPointF(-w, h), c + QPointF(w, -h));
            break;
        case PointerStyle::Star:
            p.setPen(QPen(color, 2));
            p.drawLine(c + QPointF(-w, 0), c + QPointF(w, 0));
            p.drawLine(c + QPointF(0, -h), c + QPointF(0, h));
            p.drawLine(c + QPointF(-w, -h), c + QPointF(w, h));
            p.drawLine(c + QPointF(-w, h), c + QPointF(w, -h));
            break;
        case PointerStyle::Nothing: break;
        default: p.drawRect(QRectF(c.x() - w, c.y() - h, 2 * w, 2 * h)); break;
    }
}

// A bar with its depth faces when the chart is 3D.
void drawBar(QPainter& p, const QRectF& r, const QColor& fill, const TChartSeries& s, const QPointF& depth) {
    const QPen outline = s.outlineVisible ? QPen(ToQColor(s.outlineColor), 1) : QPen(Qt::NoPen);
    // The top and right faces are the ones in view because the layout makes depth point right and
    // up. They are painted before the front, so the front rectangle covers the shared edges. A
    // null depth means a flat bar.
    if (!depth.isNull()) {
        QColor side = s.dark3D ? fill.darker(130) : fill;
        QColor top = s.dark3D ? fill.darker(115) : fill;
        p.setPen(outline);
        p.setBrush(top);
        p.drawPolygon(QPolygonF({r.topLeft(), r.topRight(), r.topRight() + depth, r.topLeft() + depth}));
        p.setBrush(side);
        p.drawPolygon(QPolygonF({r.topRight(), r.bottomRight(), r.bottomRight() + depth, r.topRight() + depth}));
    }
    p.setPen(outline);
    if (s.gradientVisible) {
        // An odd direction runs the gradient from left to right, an even one from top to bottom,
        // from a lighter tone to the full colour. The gradient takes precedence over brushSolid,
        // which is looked at only without it.
        QLinearGradient g(r.topLeft(), s.gradientDirection % 2 ? r.topRight() : r.bottomLeft());
        g.setColorAt(0, fill.lighter(160));
        g.setColorAt(1, fill);
        p.setBrush(g);
    } else {
        p.setBrush(s.brushSolid ? QBrush(fill) : QBrush(Qt::NoBrush));
    }
    p.drawRect(r);
}

}  // namespace

// Turns a number into label text using two things from the format: how many 0 or # places follow
// its first dot, and whether it ends in a percent sign. With "0.###", 2.5 is first written "2.500"
// and then trimmed to "2.5". The percent sign is only appended; the value is not multiplied by
// 100.
QString FormatAxisValue(double value, const QString& valueFormat) {
    int decimals = 0;
    const int dot = valueFormat.indexOf(QLatin1Char('.'));
    if (dot >= 0)
        for (int i = dot + 1; i < valueFormat.size() && (valueFormat[i] == QLatin1Char('0') || valueFormat[i] == QLatin1Char('#')); ++i)
            ++decimals;
    QString text = QString::number(value, 'f', decimals);
    // Trimming is limited to texts with a decimal point, otherwise 100 would lose its zeros and
    // become 1. Once the zeros are gone a bare point may be left, so it is removed after them.
    if (text.contains(QLatin1Char('.'))) {
        while (text.endsWith(QLatin1Char('0'))) text.chop(1);
        if (text.endsWith(QLatin1Char('.'))) text.chop(1);
    }
    // Small negative values can round to nothing: -0.0001 with three places becomes "-0.000", is
    // trimmed to "-0", and is shown here as "0".
    if (text == QLatin1String("-0")) text = QStringLiteral("0");
    if (valueFormat.endsWith(QLatin1Char('%'))) text += QLatin1Char('%');
    return text;
}

std::optional<TChartLayout::Bar> TChartLayout::HitTest(const QPointF& pos) const {
    // Bars are recorded in drawing order, so searching backwards finds the one painted last, which
    // is the one on top where they overlap. The two-pixel margin makes very flat bars reachable: a
    // rectangle of no height still answers within a band of 4 pixels.
    for (auto it = bars.rbegin(); it != bars.rend(); ++it)
        if (it->rect.adjusted(-2, -2, 2, 2).contains(pos)) return *it;
    return std::nullopt;
}

namespace {

// Title lines, centred at the top; the area shrinks below them.
void paintTitle(QPainter& p, const TChart& chart, QRectF& area, TChartLayout& out) {
    const int fontZoom = chart.view3D.fontZoom;
    const QFont f = scaled(chart.titleFont, fontZoom);
    // Metrics are taken for the painter's own device, so widths fit whether the target is a
    // screen, an image or another device with a different resolution.
    const QFontMetricsF fm(f, p.device());
    p.setFont(f);
    p.setPen(ToQColor(chart.titleFont.color));
    for (const QString& line : chart.title) {
        const double w = fm.horizontalAdvance(line), h = fm.height();
        QRectF r(area.center().x() - w / 2, area.top(), w, h);
        p.drawText(r, Qt::AlignCenter, line);
        out.titleLines.push_back({line, r, -1});
        // Moving the top edge of the caller's area places the next line below this one, and also
        // tells the legend and plot painters how much room is left.
        area.setTop(area.top() + h);
    }
    // A gap of 4 pixels separates the last title line from what follows; a chart without a title
    // loses no room.
    if (!chart.title.isEmpty()) area.setTop(area.top() + 4);
}

// The legend lists the series by title with their colours, on the side of the area it takes.
void paintLegend(QPainter& p, const TChart& chart, QRectF& area, TChartLayout& out) {
    const int fontZoom = chart.view3D.fontZoom;
    QFont f = scaled(TChartFont{}, fontZoom);
    const QFontMetricsF fm(f, p.device());
    p.setFont(f);
    // A line is at least as tall as the colour box, so small fonts do not make the boxes of
    // neighbouring rows overlap.
    const double box = 10, gap = 6, lineH = std::max(fm.height(), box) + 2;
    std::vector<double> widths;
    double widest = 0;
    for (int i = 0; i < chart.SeriesCount(); ++i) {
        // Each width covers the box, the 4 pixels after it and the title. The put lambda subtracts
        // the first two again to get the text rectangle, so both places must change together.
        widths.push_back(box + 4 + fm.horizontalAdvance(chart.Series(i).title));
        widest = std::max(widest, widths.back());
    }
    // Draws one entry with its top left corner at x and y, and records the text rectangle with the
    // series index, so a legend item can be traced back to its series.
    auto put = [&](int i, double x, double y) {
        const TChartSeries& s = chart.Series(i);
        p.setPen(QPen(Qt::black, 1));
        p.setBrush(ToQColor(s.color));
        p.drawRect(QRectF(x, y + (lineH - box) / 2, box, box));
        QRectF tr(x + box + 4, y, widths[static_cast<size_t>(i)] - box - 4, lineH);
        p.setPen(Qt::black);
        p.drawText(tr, Qt::AlignVCenter | Qt::AlignLeft, s.title);
        out.legendItems.push_back({s.title, tr, i});
    };
    const LegendAlignment a = chart.legend.alignment;
    if (a == LegendAlignment::Top || a == LegendAlignment::Bottom) {
        // Rows of items, centred, as many rows as the width needs.
        std::vector<std::vector<int>> rows(1);
        // Entries are packed greedily, and a row breaks when the next entry would pass the area's
        // width. With a width of 200 and entries of 80 including the gap, two fit (160) and the
        // third starts a new row. The test for a non-empty row lets an entry wider than the area
        // stand alone instead of leaving an empty row before it.
        double used = 0;
        for (int i = 0; i < chart.SeriesCount(); ++i) {
            const double w = widths[static_cast<size_t>(i)] + gap;
            if (used + w > area.width() && !rows.back().empty()) {
                rows.emplace_back();
                used = 0;
            }
            rows.back().push_back(i);
            used += w;
        }
        const double height = rows.size() * lineH;
        // Bottom rows start high enough for the last one to end at the area's lower edge, so the
        // row count has to be known before anything is drawn.
        double y = a == LegendAlignment::Top ? area.top() : area.bottom() - height;
        for (const auto& row : rows) {
            double rowW = 0;
            for (int i : row) rowW += widths[static_cast<size_t>(i)] + gap;
            double x = area.left() + std::max(0.0, (area.width() - rowW) / 2) + chart.legend.topPos;
            for (int i : row) {
                put(i, x, y);
                x += widths[static_cast<size_t>(i)] + gap;
            }
            y += lineH;
        }
        // The room taken, plus a gap of 4 pixels, is cut from the side the legend stands on. The
        // plot is laid out in what remains, so this must happen before the chart body is painted.
        if (a == LegendAlignment::Top)
            area.setTop(area.top() + height + 4);
        else
            area.setBottom(area.bottom() - height - 4);
    } else {
        // A side legend is one column as wide as its widest entry. It does not wrap, so a long
        // list may run past the bottom of the area.
        double x = a == LegendAlignment::Left ? area.left() : area.right() - widest;
        double y = area.top() + chart.legend.topPos;
        for (int i = 0; i < chart.SeriesCount(); ++i) {
            put(i, x, y);
            y += lineH;
        }
        if (a == LegendAlignment::Left)
            area.setLeft(area.left() + widest + 8);
        else
            area.setRight(area.right() - widest - 8);
    }
}

// The series whose point labels name the categories: the first one with points.
const TChartSeries* labelSourceOf(const TChart& chart) {
    // The result points into the chart, so it holds only while the chart and its series list stay
    // unchanged. It is null when no series has points.
    for (int i = 0; i < chart.SeriesCount(); ++i)
        if (chart.Series(i).Count() > 0) return &chart.Series(i);
    return nullptr;
}

// Gives an empty text when there is no label source or when the category lies past its last point.
// This matters because another series may have more points than the one that supplies the labels.
QString categoryLabelOf(const TChartSeries* labelSource, int c) {
    if (labelSource && c >= 0 && c < labelSource->Count()) return labelSource->points[static_cast<size_t>(c)].label;
    return {};
}

// Draws each series as a closed polygon around a common centre, with one spoke for each category.
// The scale starts at 0 in the centre and ends at the largest value rounded up to a whole step.
// The corners are recorded as small squares for hit testing.
void paintRadar(QPainter& p, const TChart& chart, const QRectF& area, const TChartSeries* labelSource,
                TChartLayout& out) {
    const int fontZoom = chart.view3D.fontZoom;
    auto categoryLabel = [&](int c) { return categoryLabelOf(labelSource, c); };
    // Spokes for the categories, rings for the value steps.
    const int n = chart.MaxPointCount();
    const QFont lf = scaled(chart.bottomAxis.labelFont, fontZoom);
    const QFontMetricsF fm(lf, p.device());
    // One label height plus 8 pixels is kept free outside the circle for the category names. The
    // lower limit of 10 keeps the radius positive when the area is tiny.
    const double radius = std::max(10.0, std::min(area.width(), area.height()) / 2 - fm.height() - 8);
    const QPointF centre = area.center();
    out.plot = QRectF(centre.x() - radius, centre.y() - radius, 2 * radius, 2 * radius);
    double hi = 0;
    for (int i = 0; i < chart.SeriesCount(); ++i)
        for (const TChartPoint& pt : chart.Series(i).points) hi = std::max(hi, pt.value);
    // With no positive value the scale would end at 0 and the later division by hi would fail, so
    // it falls back to 1.
    if (hi <= 0) hi = 1;
    const double step = NiceStep(hi);
    // Rounding up makes the outermost ring fall on a whole step: a maximum of 87 with a step of 20
    // gives ceil(4.35) * 20 = 100.
    hi = std::ceil(hi / step) * step;
    // Maps a category and a value to a point. The angle starts at -90 degrees, which is the top
    // because y grows downwards, and increases clockwise: with 4 categories, category 1 points
    // right. Negative values are held at the centre, and larger ones at the rim. The guard on n
    // avoids dividing by zero for a chart without points.
    auto at = [&](int c, double v) {
        const double angle = -kPi / 2 + 2 * kPi * c / std::max(1, n);
        const double r = radius * std::clamp(v / hi, 0.0, 1.0);
        return QPointF(centre.x() + r * std::cos(angle), centre.y() + r * std::sin(angle));
    };
    p.setPen(QPen(QColor(200, 200, 200), 1));
    p.setBrush(Qt::NoBrush);
    // Repeated addition of step gathers rounding errors, so the limit lies half a step beyond hi;
    // otherwise the outer ring might be missed. The rings are polygons with a corner on each
    // spoke, not circles.
    for (double v = step; v <= hi + step / 2 && n > 0; v += step) {
        QPolygonF ring;
        for (int c = 0; c < n; ++c) ring << at(c, v);
        p.drawPolygon(ring);
    }
    p.setFont(lf);
    for (int c = 0; c < n; ++c) {
        p.setPen(QPen(QColor(160, 160, 160), 1));
        p.drawLine(centre, at(c, hi));
        const QString text = categoryLabel(c);
        const QPointF tip = at(c, hi * 1.08);
        const double w = fm.horizontalAdvance(text), h = fm.height();
        QRectF r(tip.x() - w / 2, tip.y() - h / 2, w, h);
        p.setPen(Qt::black);
        p.drawText(r, Qt::AlignCenter, text);
        out.categoryLabels.push_back({text, r, c});
    }
    for (int i = 0; i < chart.SeriesCount(); ++i) {
        const TChartSeries& s = chart.Series(i);
        QPolygonF poly;
        // A series shorter than the longest one contributes only the points it has, and
        // drawPolygon closes the shape from its last point straight back to the first.
        for (int c = 0; c < s.Count(); ++c) poly << at(c, s.points[static_cast<size_t>(c)].value);
        p.setPen(QPen(ToQColor(s.color), s.penWidth));
        p.setBrush(s.brushSolid ? QBrush(seriesFill(s, s.color)) : QBrush(Qt::NoBrush));
        p.drawPolygon(poly);
        // Each corner gets a square of 6 by 6 pixels around it, since the polygon itself offers no
        // separate area for a point.
        for (int c = 0; c < poly.size(); ++c)
            out.bars.push_back({i, c, QRectF(poly[c] - QPointF(3, 3), QSizeF(6, 6))});
    }
}

// Draws the first series only, so the caller must make sure the chart has one. Negative values
// count as zero, both in the total and in their own slice. If nothing is positive, no slice is
// drawn, though the plot rectangle is still recorded.
void paintPie(QPainter& p, const TChart& chart, const QRectF& area, TChartLayout& out) {
    const int fontZoom = chart.view3D.fontZoom;
    // Slices of the first series, clockwise from the top, each with its label and share.
    const TChartSeries& s = chart.Series(0);
    double total = 0;
    for (const TChartPoint& pt : s.points) total += std::max(0.0, pt.value);
    const QFont mf = scaled(TChartFont{}, fontZoom);
    const QFontMetricsF fm(mf, p.device());
    // The 90 pixels on either side, and one text line plus 8 above and below, are left for the
    // slice labels outside the circle.
    const double radius = std::max(10.0, std::min(area.width() / 2 - 90, area.height() / 2 - fm.height() - 8));
    const QPointF centre = area.center();
    out.plot = QRectF(centre.x() - radius, centre.y() - radius, 2 * radius, 2 * radius);
    // Qt counts arc degrees counter-clockwise from three o'clock, so 90 is the top and the
    // negative sweep below runs clockwise. For the values 1 and 3 the spans are 90 and 270: the
    // first slice goes from 90 to 0, the second from 0 to -270.
    double start = 90;
    p.setFont(mf);
    for (int c = 0; c < s.Count() && total > 0; ++c) {
        const double v = std::max(0.0, s.points[static_cast<size_t>(c)].value);
        const double span = v / total * 360;
        p.setPen(QPen(Qt::black, 1));
        p.setBrush(seriesFill(s, s.colorEachPoint ? chart.PaletteColor(c) : s.PointColor(c)));
        QPainterPath slice(centre);
        slice.arcTo(out.plot, start, -span);
        slice.closeSubpath();
        p.drawPath(slice);
        // Slices of zero span are recorded too, so there is one entry for each point, with the
        // point's own index.
        out.bars.push_back({0, c, slice.boundingRect()});
        if (s.marks.visible && v > 0) {
            // The label sits on the slice's bisector, 12 pixels outside the circle. The sine is
            // subtracted because Qt's arc angles turn upwards while y grows downwards. A slice
            // from 90 to 0 has its middle at 45 degrees, so its label lands at the upper right.
            const double mid = (start - span / 2) * kPi / 180;
            const QPointF tip(centre.x() + (radius + 12) * std::cos(mid), centre.y() - (radius + 12) * std::sin(mid));
            const QString text = s.points[static_cast<size_t>(c)].label + QStringLiteral(" ") +
                                 QString::number(v / total * 100, 'f', 1) + QLatin1Char('%');
            const double w = fm.horizontalAdvance(text) + 4, h = fm.height();
            // Labels on the right half start at the tip and those on the left half end there, so
            // the text grows away from the pie.
            QRectF r(std::cos(mid) >= 0 ? tip.x() : tip.x() - w, tip.y() - h / 2, w, h);
            p.setPen(Qt::black);
            p.drawText(r, Qt::AlignCenter, text);
            out.categoryLabels.push_back({text, r, c});
        }
        start -= span;
    }
}

// Where a cartesian chart puts values and categories once its plot area is laid out. The
// vertical extent honours the axis's start and end positions.
struct TCartesianFrame {
    // When this is set the value axis runs left to right and the categories run up the page;
    // otherwise the two are swapped.
    bool horizontal = false;
    // Both axis pointers refer to axes inside the chart, so a frame must not outlive the chart it
    // was laid out for.
    const TChartAxis* valueAxis = nullptr;
    const TChartAxis* catAxis = nullptr;
    // The ranges of values and of categories shown. Each upper end must be greater than its lower
    // end, because the mappings below divide by the difference; layOutCartesian ensures it.
    double vmin = 0, vmax = 1, clo = 0, chi = 1;
    QRectF plot;
    QPointF depth;
    // Pixel positions of the ends of the vertical axis, which may cover just a part of the plot's
    // height. The horizontal direction uses the full plot width.
    double vTop = 0, vBottom = 0;

    // Scales linearly without clamping, so a value outside the range lands outside the plot and is
    // cut off by the clip set in paintCartesian. For a range of 0 to 100 on a horizontal axis
    // starting at 50 and 400 wide, 25 maps to 50 + 0.25 * 400 = 150.
    double valuePos(double v) const {
        const double f = (v - vmin) / (vmax - vmin);
        if (horizontal) return valueAxis->inverted ? plot.right() - f * plot.width() : plot.left() + f * plot.width();
        return valueAxis->inverted ? vTop + f * (vBottom - vTop) : vBottom - f * (vBottom - vTop);
    }
    // Takes a fractional category, because bar edges lie between the whole numbers. In a
    // horizontal chart category 0 is the lowest one unless the axis is inverted.
    double catPos(double c) const {
        const double f = (c - clo) / (chi - clo);
        if (horizontal) return catAxis->inverted ? vTop + f * (vBottom - vTop) : vBottom - f * (vBottom - vTop);
        return catAxis->inverted ? plot.right() - f * plot.width() : plot.left() + f * plot.width();
    }
    // The corners may come out swapped, since y grows downwards and either axis can be inverted.
    // Normalising gives a rectangle of non-negative size, which the edge positions used by drawBar
    // and the marks depend on.
    QRectF barRect(double c0, double c1, double v0, double v1) const {
        if (horizontal) return QRectF(QPointF(valuePos(std::min(v0, v1)), catPos(c0)), QPointF(valuePos(std::max(v0, v1)), catPos(c1))).normalized();
        return QRectF(QPointF(catPos(c0), valuePos(std::max(v0, v1))), QPointF(catPos(c1), valuePos(std::min(v0, v1)))).normalized();
    }
};

// The axes' label texts and fonts, measured to lay out the plot area and drawn around it.
struct TAxisTexts {
    std::vector<std::pair<double, QString>> values;
    std::vector<std::pair<int, QString>> categories;
    QFont leftLabelFont, bottomLabelFont, leftTitleFont, bottomTitleFont;
    QStringList leftTitleLines, bottomTitleLines;
    int angle = 0;
    // Height reserved below the plot for the labels; the bottom title is placed by the same
    // figure, so it has to come from the layout.
    double bottomLabelH = 0;
};

// Fixes the plot rectangle by measuring first: it collects the label texts, takes their room and
// that of the titles off the area, then takes off the 3D depth. The results go three ways: the
// frame is returned, the texts and fonts are filled in for the later painters, and the plot
// rectangle is written to the layout. Nothing is drawn here; the painter serves to supply the
// device for the font metrics.
TCartesianFrame layOutCartesian(QPainter& p, const TChart& chart, const QRectF& area,
                                const TChartSeries* labelSource, TAxisTexts& texts, TChartLayout& out) {
    const int fontZoom = chart.view3D.fontZoom;
    auto categoryLabel = [&](int c) { return categoryLabelOf(labelSource, c); };
    // Cartesian views: one value axis and one category axis.
    const bool horizontal = chart.Horizontal();
    const AxisId valueId = horizontal ? AxisId::Bottom : AxisId::Left;
    const AxisId catId = horizontal ? AxisId::Left : AxisId::Bottom;
    const TChartAxis& valueAxis = chart.Axis(valueId);
    const TChartAxis& catAxis = chart.Axis(catId);
    double vmin = chart.AxisMinimum(valueId), vmax = chart.AxisMaximum(valueId);
    // An empty or reversed range is widened to 1, as the frame divides by it.
    if (!(vmax > vmin)) vmax = vmin + 1;
    double cmin = chart.AxisMinimum(catId), cmax = chart.AxisMaximum(catId);
    bool anyBar = false;
    for (int i = 0; i < chart.SeriesCount(); ++i)
        anyBar = anyBar || chart.Series(i).kind == SeriesKind::Bar || chart.Series(i).kind == SeriesKind::HorizBar ||
                 chart.Series(i).kind == SeriesKind::Box;
    // Bars sit in slots around their category; lines and areas run from edge to edge.
    const double cpad = anyBar ? 0.5 : 0.0;
    double clo = cmin - cpad, chi = cmax + cpad;
    if (!(chi > clo)) chi = clo + 1;

    const QFont leftLabelFont = scaled(chart.leftAxis.labelFont, fontZoom);
    const QFont bottomLabelFont = scaled(chart.bottomAxis.labelFont, fontZoom);
    const QFontMetricsF lfm(leftLabelFont, p.device()), bfm(bottomLabelFont, p.device());
    const QFont leftTitleFont = scaled(chart.leftAxis.titleFont, fontZoom);
    const QFont bottomTitleFont = scaled(chart.bottomAxis.titleFont, fontZoom);
    const QFontMetricsF ltm(leftTitleFont, p.device()), btm(bottomTitleFont, p.device());

    // Label texts of both axes, to reserve room for them.
    const double vstep = std::max(chart.AxisStep(valueId), (vmax - vmin) / 200);
    std::vector<std::pair<double, QString>> valueTexts;
    // Starts at the first multiple of the step inside the range: a minimum of 3 with a step of 5
    // gives 5. The small tolerances keep labels at both ends that rounding would push just
    // outside. A value that is nearly zero compared with the step is written as exactly 0.
    for (double v = std::ceil(vmin / vstep - 1e-9) * vstep; v <= vmax + vstep * 1e-6; v += vstep)
        valueTexts.push_back({v, FormatAxisValue(std::abs(v) < vstep * 1e-9 ? 0 : v, valueAxis.valueFormat)});
    std::vector<std::pair<int, QString>> catTexts;
    // Only whole categories inside the axis range get a label: a range of 0.3 to 3.7 yields 1, 2
    // and 3.
    for (int c = static_cast<int>(std::ceil(cmin)); c <= static_cast<int>(std::floor(cmax)); ++c)
        catTexts.push_back({c, categoryLabel(c)});

    const TChartAxis& left = chart.leftAxis;
    const TChartAxis& bottom = chart.bottomAxis;
    const QFontMetricsF& leftFm = lfm;
    double leftLabelW = 0;
    // The left side shows the categories in a horizontal chart and the values otherwise, so the
    // widest text is sought in the matching list.
    if (horizontal)
        for (const auto& [c, t] : catTexts) leftLabelW = std::max(leftLabelW, leftFm.horizontalAdvance(t));
    else
        for (const auto& [v, t] : valueTexts) leftLabelW = std::max(leftLabelW, leftFm.horizontalAdvance(t));
    const int angle = horizontal ? 0 : bottom.labelAngle;
    double bottomLabelH = bfm.height();
    if (!horizontal) {
        double longest = 0;
        for (const auto& [c, t] : catTexts) longest = std::max(longest, bfm.horizontalAdvance(t));
        // The height of a text box turned by the angle: a label 60 wide and 14 high needs 60 at 90
        // degrees, and about 42.4 + 9.9 = 52.3 at 45.
        if (angle >= 2) bottomLabelH = longest * std::sin(angle * kPi / 180) + bfm.height() * std::cos(angle * kPi / 180);
        if (bottom.labelsAlternate) bottomLabelH = 2 * bfm.height();
    }
    const QStringList leftTitleLines = left.title.split(QLatin1Char('\r'));
    const QStringList bottomTitleLines = bottom.title.split(QLatin1Char('\r'));
    // Splitting an empty title still yields one empty line, so emptiness is tested on the title
    // itself to avoid reserving room for nothing.
    const double leftTitleW = left.title.isEmpty() ? 0 : ltm.height() * leftTitleLines.size() + 4;
    const double bottomTitleH = bottom.title.isEmpty() ? 0 : btm.height() * bottomTitleLines.size() + 4;

    // 3D depth: an oblique offset turned by rotation and elevation.
    QPointF depth;
    // Besides the titles and labels, half a label height stays free at the top and a full one at
    // the right, because labels are centred on their positions and may stick out past the plot's
    // ends.
    QRectF plot = area.adjusted(leftTitleW + leftLabelW + 8, bfm.height() / 2, -bfm.height(), -(bottomLabelH + bottomTitleH + 8));
    if (chart.view3D.view3D) {
        // The depth is at most a fifth of the shorter plot side before the two percentages apply:
        // for 400 by 300 with chart3DPercent 50 and zoom 100, d is 300 * 0.2 * 0.5 = 30.
        const double d = std::min(plot.width(), plot.height()) * 0.2 * chart.view3D.chart3DPercent / 100.0 *
                         chart.view3D.zoom / 100.0;
        // A rotation and elevation of 360 give the basic angles of 45 and 30 degrees. With d = 30
        // the offset is then about 19.1 to the right and 15 up.
        const double rot = (360 - chart.view3D.rotation) * kPi / 180 + kPi / 4;
        const double elev = (360 - chart.view3D.elevation) * kPi / 180 + kPi / 6;
        depth = QPointF(d * std::cos(rot) * 0.9, -d * std::sin(elev));
        // Whatever the angles, the offset is turned to point right and up. The faces in drawBar,
        // the shrinking below and the clip in paintCartesian all rely on these signs.
        if (depth.x() < 0) depth.setX(-depth.x());
        if (depth.y() > 0) depth.setY(-depth.y());
        // The front plane gives up the depth at its top and right, so that the back wall, shifted
        // by the same amount, still fits the room the plot had.
        plot.adjust(0, -depth.y(), -depth.x(), 0);
    }
    // In a very small area the margins can use up everything; a minimum size keeps the plot from
    // having a zero or negative extent.
    if (plot.width() < 10) plot.setWidth(10);
    if (plot.height() < 10) plot.setHeight(10);
    out.plot = plot;

    TCartesianFrame g;
    g.horizontal = horizontal;
    g.valueAxis = &valueAxis;
    g.catAxis = &catAxis;
    g.vmin = vmin;
    g.vmax = vmax;
    g.clo = clo;
    g.chi = chi;
    g.plot = plot;
    g.depth = depth;
    // The start and end positions are percentages measured from the bottom, taken from whichever
    // axis is vertical. With a height of 300, 50 to 100 puts vBottom 150 pixels above the plot's
    // lower edge and vTop at its upper edge.
    const TChartAxis& vertAxis = horizontal ? catAxis : valueAxis;
    g.vTop = plot.bottom() - plot.height() * vertAxis.endPosition / 100;
    g.vBottom = plot.bottom() - plot.height() * vertAxis.startPosition / 100;
    // The lists are moved out, so they must not be read after this point.
    texts.values = std::move(valueTexts);
    texts.categories = std::move(catTexts);
    texts.leftLabelFont = leftLabelFont;
    texts.bottomLabelFont = bottomLabelFont;
    texts.leftTitleFont = leftTitleFont;
    texts.bottomTitleFont = bottomTitleFont;
    texts.leftTitleLines = leftTitleLines;
    texts.bottomTitleLines = bottomTitleLines;
    texts.angle = angle;
    texts.bottomLabelH = bottomLabelH;
    return g;
}

// Paints the background the series are drawn over, so it has to run before them. The wall and grid
// lie on the back plane, shifted by the depth, while the two black axis lines stay on the front
// plane where the labels are.
void paintGrid(QPainter& p, const TCartesianFrame& g, const TAxisTexts& texts) {
    const bool horizontal = g.horizontal;
    const QRectF& plot = g.plot;
    const QPointF& depth = g.depth;
    auto valuePos = [&](double v) { return g.valuePos(v); };
    auto catPos = [&](double c) { return g.catPos(c); };
    const TChartAxis& valueAxis = *g.valueAxis;
    const TChartAxis& catAxis = *g.catAxis;
    const auto& valueTexts = texts.values;
    const auto& catTexts = texts.categories;
    // Back wall, grid and axes.
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    p.drawRect(plot.translated(depth));
    // A grid line is vertical when the axis it belongs to runs across the page: the value axis in
    // a horizontal chart, the category axis in any other. Comparing the two flags covers both
    // cases.
    auto gridLine = [&](const TChartAxis& axis, double pos, bool alongValue) {
        p.setPen(QPen(QColor(190, 190, 190), 1, gridPen(axis.gridStyle)));
        if (horizontal == alongValue)
            p.drawLine(QPointF(pos, plot.top()) + depth, QPointF(pos, plot.bottom()) + depth);
        else
            p.drawLine(QPointF(plot.left(), pos) + depth, QPointF(plot.right(), pos) + depth);
    };
    if (valueAxis.gridVisible)
        for (const auto& [v, t] : valueTexts) gridLine(valueAxis, valuePos(v), true);
    if (catAxis.gridVisible)
        for (const auto& [c, t] : catTexts) gridLine(catAxis, catPos(c), false);
    p.setPen(QPen(Qt::black, 1));
    p.drawLine(plot.bottomLeft(), plot.bottomRight());
    p.drawLine(plot.bottomLeft(), plot.topLeft());
}

// Draws the texts collected by the layout at the positions the frame gives, and records a
// rectangle for each. Category labels carry their category index, while value labels carry -1
// because they belong to no category.
void paintAxisLabels(QPainter& p, const TChart& chart, const TCartesianFrame& g, const TAxisTexts& texts,
                     TChartLayout& out) {
    const bool horizontal = g.horizontal;
    const QRectF& plot = g.plot;
    auto valuePos = [&](double v) { return g.valuePos(v); };
    auto catPos = [&](double c) { return g.catPos(c); };
    const auto& valueTexts = texts.values;
    const auto& catTexts = texts.categories;
    const QFont& leftLabelFont = texts.leftLabelFont;
    const QFont& bottomLabelFont = texts.bottomLabelFont;
    const QFontMetricsF lfm(leftLabelFont, p.device());
    const int angle = texts.angle;
    const TChartAxis& bottom = chart.bottomAxis;
    // Axis labels.
    p.setFont(leftLabelFont);
    p.setPen(Qt::black);
    if (horizontal) {
        for (const auto& [c, t] : catTexts) {
            const double w = lfm.horizontalAdvance(t), h = lfm.height();
            // The text ends 6 pixels left of the plot and is centred on its category's height.
            QRectF r(plot.left() - 6 - w, catPos(c) - h / 2, w, h);
            p.drawText(r, Qt::AlignRight | Qt::AlignVCenter, t);
            out.categoryLabels.push_back({t, r, c});
        }
    } else {
        for (const auto& [v, t] : valueTexts) {
            const double w = lfm.horizontalAdvance(t), h = lfm.height();
            QRectF r(plot.left() - 6 - w, valuePos(v) - h / 2, w, h);
            p.drawText(r, Qt::AlignRight | Qt::AlignVCenter, t);
            out.valueLabels.push_back({t, r, -1});
        }
    }
    QFont bf = bottomLabelFont;
    if (!horizontal && (angle == 45 || angle == 90)) bf.setBold(bottom.labelFont.bold || true);
    p.setFont(horizontal ? bottomLabelFont : bf);
    const QFontMetricsF bfm2(horizontal ? bottomLabelFont : bf, p.device());
    if (horizontal) {
        for (const auto& [v, t] : valueTexts) {
            const double w = bfm2.horizontalAdvance(t), h = bfm2.height();
            QRectF r(valuePos(v) - w / 2, plot.bottom() + 4, w, h);
            p.drawText(r, Qt::AlignCenter, t);
            out.valueLabels.push_back({t, r, -1});
        }
    } else {
        int k = 0;
        for (const auto& [c, t] : catTexts) {
            const double w = bfm2.horizontalAdvance(t), h = bfm2.height();
            const double x = catPos(c);
            if (angle >= 2) {
                // Turned labels end below their category.
                p.save();
                // The origin moves to the point below the category before turning, and the text
                // rectangle ends at x = 0, so the end of the text stays at that point while the
                // rest falls away to the lower left. Saving and restoring keeps the rotation from
                // affecting the next label.
                p.translate(x, plot.bottom() + 4);
                p.rotate(-angle);
                p.drawText(QRectF(-w, -h / 2, w, h), Qt::AlignRight | Qt::AlignVCenter, t);
                p.restore();
                // The rectangle drawn above is in turned coordinates, so the recorded one is
                // computed as the upright box around the text. A label 40 wide and 10 high at 90
                // degrees gives a box 10 wide and 40 high.
                const double rad = angle * kPi / 180;
                const double bw = w * std::cos(rad) + h * std::sin(rad), bh = w * std::sin(rad) + h * std::cos(rad);
                out.categoryLabels.push_back({t, QRectF(x - bw, plot.bottom() + 4, bw, bh), c});
            } else {
                // With alternating labels every second one drops by a line. The choice follows k,
                // which counts the labels drawn, so the first is on the upper line even when the
                // axis starts at an odd category.
                const double y = plot.bottom() + 4 + (bottom.labelsAlternate && (k % 2 == 1) ? h : 0);
                QRectF r(x - w / 2, y, w, h);
                p.drawText(r, Qt::AlignCenter, t);
                out.categoryLabels.push_back({t, r, c});
            }
            ++k;
        }
    }
}

// Uses the titles split by the layout and the room it reserved. The left title is placed from the
// outer area, the bottom one from the plot, and both are centred on the plot. The recorded texts
// keep the original title, with its line separators.
void paintAxisTitles(QPainter& p, const TChart& chart, const QRectF& area, const TCartesianFrame& g,
                     const TAxisTexts& texts, TChartLayout& out) {
    const QRectF& plot = g.plot;
    const TChartAxis& left = chart.leftAxis;
    const TChartAxis& bottom = chart.bottomAxis;
    const QFont& leftTitleFont = texts.leftTitleFont;
    const QFont& bottomTitleFont = texts.bottomTitleFont;
    const QFontMetricsF ltm(leftTitleFont, p.device()), btm(bottomTitleFont, p.device());
    const QStringList& leftTitleLines = texts.leftTitleLines;
    const QStringList& bottomTitleLines = texts.bottomTitleLines;
    const double bottomLabelH = texts.bottomLabelH;
    // Axis titles: the left one turned upwards, the bottom one below the labels.
    if (!left.title.isEmpty()) {
        p.setFont(leftTitleFont);
        p.setPen(ToQColor(left.titleFont.color));
        // Width and height are in turned coordinates: after the rotation by -90 degrees, x runs up
        // the page and y to the right. The text's width is therefore the plot's height.
        const double w = plot.height(), h = ltm.height() * leftTitleLines.size();
        p.save();
        p.translate(area.left(), plot.center().y());
        p.rotate(-90);
        p.drawText(QRectF(-w / 2, 0, w, h), Qt::AlignCenter, leftTitleLines.join(QLatin1Char('\n')));
        p.restore();
        double tw = 0;
        for (const QString& l : leftTitleLines) tw = std::max(tw, ltm.horizontalAdvance(l));
        // The recorded rectangle is in page coordinates, so the extents change places: the height
        // of the lines is its width, and the longest line is its height.
        out.leftTitle = {left.title, QRectF(area.left(), plot.center().y() - tw / 2, h, tw), -1};
    }
    if (!bottom.title.isEmpty()) {
        p.setFont(bottomTitleFont);
        p.setPen(ToQColor(bottom.titleFont.color));
        double tw = 0;
        for (const QString& l : bottomTitleLines) tw = std::max(tw, btm.horizontalAdvance(l));
        const double h = btm.height() * bottomTitleLines.size();
        // The offset is the label height plus 8, made up of the 4 pixels between plot and labels
        // and another 4 before the title.
        QRectF r(plot.center().x() - tw / 2, plot.bottom() + bottomLabelH + 8, tw, h);
        p.drawText(r, Qt::AlignCenter, bottomTitleLines.join(QLatin1Char('\n')));
        out.bottomTitle = {bottom.title, r, -1};
    }
}

// Sums absolute values, so that shares of a column with mixed signs stay within 100: for 30 and
// -10 the total is 40 and the shares are 75 and -25. Series too short to have the point are
// skipped.
double columnTotalOf(const TChart& chart, const std::vector<int>& list, int p0) {
    double t = 0;
    for (int i : list)
        if (p0 < chart.Series(i).Count()) t += std::abs(chart.Series(i).points[static_cast<size_t>(p0)].value);
    return t;
}

// A value mark, drawn above everything once the series are drawn.
struct TValueMark {
    QPointF anchor;
    QString text;
    // Points to a series in the chart, so the marks must be drawn while the chart is unchanged.
    const TChartSeries* s;
};

// One box at the first category for each box series: hinges, median, whiskers and outliers.
void paintBoxes(QPainter& p, const TChart& chart, const std::vector<int>& boxSeries, const TCartesianFrame& g,
                TChartLayout& out) {
    auto valuePos = [&](double v) { return g.valuePos(v); };
    auto catPos = [&](double c) { return g.catPos(c); };
    auto barRect = [&](double c0, double c1, double v0, double v1) { return g.barRect(c0, c1, v0, v1); };
    for (int i : boxSeries) {
            // One box at the first category: hinges, median, whiskers and outliers.
            const TChartSeries& s = chart.Series(i);
            std::vector<double> values;
            for (const TChartPoint& pt : s.points) values.push_back(pt.value);
            // A series without points has no quartiles to draw, so it is left out before the
            // statistics are computed.
            if (values.empty()) continue;
            const TBoxStats st = BoxStatistics(values);
            // Half the box width in category units: a barWidthPercent of 70 gives 0.35 on either
            // side of category 0.
            const double half = s.barWidthPercent / 200.0;
            const QRectF box = barRect(-half, half, st.lowerQuartile, st.upperQuartile);
            const double x = catPos(0);
            p.setPen(QPen(Qt::black, 1));
            p.drawLine(QPointF(x, valuePos(st.lowerWhisker)), QPointF(x, valuePos(st.lowerQuartile)));
            p.drawLine(QPointF(x, valuePos(st.upperQuartile)), QPointF(x, valuePos(st.upperWhisker)));
            // A quarter of the box on either side makes the whisker's end lines half as wide as
            // the box.
            const double wx = box.width() / 4;
            p.drawLine(QPointF(x - wx, valuePos(st.lowerWhisker)), QPointF(x + wx, valuePos(st.lowerWhisker)));
            p.drawLine(QPointF(x - wx, valuePos(st.upperWhisker)), QPointF(x + wx, valuePos(st.upperWhisker)));
            p.setBrush(seriesFill(s, s.color));
            p.drawRect(box);
            // The median goes on after the filled box, which would otherwise hide it.
            p.drawLine(QPointF(box.left(), valuePos(st.median)), QPointF(box.right(), valuePos(st.median)));
            p.setBrush(Qt::NoBrush);
            for (double o : st.outliers) p.drawEllipse(QPointF(x, valuePos(o)), 3, 3);
            out.bars.push_back({i, 0, box});
    }
}

void paintBars(QPainter& p, const TChart& chart, const std::vector<int>& barSeries, const TCartesianFrame& g,
               TChartLayout& out, std::vector<TValueMark>& marks) {
    const bool horizontal = g.horizontal;
    const QPointF& depth = g.depth;
    auto barRect = [&](double c0, double c1, double v0, double v1) { return g.barRect(c0, c1, v0, v1); };
    auto columnTotal = [&](const std::vector<int>& list, int p0) { return columnTotalOf(chart, list, p0); };
    const int points = chart.MaxPointCount();
    // Bars grow from zero, or from the nearest end of the axis when zero is not shown: a range of
    // 10 to 50 gives a base of 10.
    const double base = std::clamp(0.0, g.vmin, g.vmax);
    if (!barSeries.empty()) {
        const int nb = static_cast<int>(barSeries.size());
        const MultiBar mb = chart.multiBar;
        // The first bar series sets the width for the whole group, so that all bars of a category
        // share one slot.
        const double widthPct = chart.Series(barSeries.front()).barWidthPercent / 100.0;
        for (int pt = 0; pt < points; ++pt) {
            // Stacks start anew for each category, with separate sums for the two signs. Shares of
            // 75 and -25 give one bar from 0 to 75 and one from 0 to -25, rather than one cutting
            // into the other.
            double pos = 0, neg = 0;
            const double total = columnTotal(barSeries, pt);
            // Series in their own depth rows are drawn from the back row forwards.
            // Horizontal bars side by side are drawn from the lowest up, so that a bar's depth
            // faces never cover the bar above it.
            for (int kk = 0; kk < nb; ++kk) {
                const int k = horizontal && mb == MultiBar::Side ? nb - 1 - kk : kk;
                // Without grouping the list is walked backwards, so the last series comes first
                // and stands at the back. With 3 series, k = 0 takes entry 2 and row 2, shifted by
                // two thirds of the depth, and the first series ends up in front without a shift.
                const int si = mb == MultiBar::None ? barSeries[static_cast<size_t>(nb - 1 - k)] : barSeries[static_cast<size_t>(k)];
                const TChartSeries& s = chart.Series(si);
                if (pt >= s.Count()) continue;
                double v = s.points[static_cast<size_t>(pt)].value;
                // Replaces the value by its share of the column; a column whose total is zero
                // gives flat bars instead of a division by zero.
                if (mb == MultiBar::Stacked100) v = total > 0 ? v / total * 100 : 0;
                double v0 = base, v1 = v;
                double c0 = pt - widthPct / 2, c1 = pt + widthPct / 2;
                QPointF shift;
                if (mb == MultiBar::Stacked || mb == MultiBar::Stacked100) {
                    double& acc = v >= 0 ? pos : neg;
                    v0 = acc;
                    v1 = acc + v;
                    acc = v1;
                } else if (mb == MultiBar::Side) {
                    // The slot is split evenly: a width of 0.9 with 3 series gives bars of 0.3,
                    // starting at -0.45, -0.15 and 0.15 from the category.
                    const double w = widthPct / nb;
                    c0 = pt - widthPct / 2 + k * w;
                    c1 = c0 + w;
                } else if (!depth.isNull()) {
                    const int row = nb - 1 - k;
                    shift = depth * (static_cast<double>(row) / nb);
                }
                QRectF r = barRect(c0, c1, v0, v1).translated(shift);
                // Many horizontal bars in little room can become thinner than a pixel; they are
                // kept at 1 so that they stay visible.
                if (horizontal && r.height() < 1) r.setHeight(1);
                const QColor fill = seriesFill(s, s.colorEachPoint ? chart.PaletteColor(pt) : s.PointColor(pt));
                // Bars in separate rows get just their row's share of the depth, so they do not
                // reach into the row behind. Grouped bars take the full depth.
                const QPointF d = mb == MultiBar::None && nb > 0 ? depth / nb : depth;
                drawBar(p, r, fill, s, d);
                out.bars.push_back({si, pt, r});
                if (s.marks.visible) {
                    const QPointF anchor = horizontal ? QPointF(r.right(), r.center().y()) : QPointF(r.center().x(), r.top());
                    // The text shows the point's own value, also in a 100 percent stack, where the
                    // bar's length is a share. The mark is only stored here, because paintMarks
                    // draws it after all series.
                    marks.push_back({anchor, FormatAxisValue(s.points[static_cast<size_t>(pt)].value, QStringLiteral("0.###")), &s});
                }
            }
        }
    }
}

// Draws each area as one closed polygon between its values and either the base line or the top of
// the areas before it. The order of the list is therefore the stacking order, from the bottom up.
void paintAreas(QPainter& p, const TChart& chart, const std::vector<int>& areaSeries, const TCartesianFrame& g,
                TChartLayout& out) {
    auto valuePos = [&](double v) { return g.valuePos(v); };
    auto catPos = [&](double c) { return g.catPos(c); };
    auto columnTotal = [&](const std::vector<int>& list, int p0) { return columnTotalOf(chart, list, p0); };
    const int points = chart.MaxPointCount();
    const double base = std::clamp(0.0, g.vmin, g.vmax);
    if (!areaSeries.empty()) {
        // Holds the height reached so far at each category. It is sized by the longest series, so
        // indexing by any series' points stays in range. Values 3 and then 5 give a second area
        // from 3 to 8.
        std::vector<double> lower(static_cast<size_t>(points), 0.0);
        for (int si : areaSeries) {
            const TChartSeries& s = chart.Series(si);
            QPolygonF top, bottomEdge;
            for (int pt = 0; pt < s.Count(); ++pt) {
                double v = s.points[static_cast<size_t>(pt)].value;
                if (chart.multiArea == MultiArea::Stacked100) {
                    const double total = columnTotal(areaSeries, pt);
                    v = total > 0 ? v / total * 100 : 0;
                }
                const double lo = chart.multiArea == MultiArea::None ? base : lower[static_cast<size_t>(pt)];
                const double hi = chart.multiArea == MultiArea::None ? v : lo + v;
                if (chart.multiArea != MultiArea::None) lower[static_cast<size_t>(pt)] = hi;
                top << QPointF(catPos(pt), valuePos(hi));
                // The lower edge is collected from right to left, so that appending it to the
                // upper edge walks round the outline without crossing itself.
                bottomEdge.prepend(QPointF(catPos(pt), valuePos(lo)));
                out.bars.push_back({si, pt, QRectF(QPointF(catPos(pt), valuePos(hi)) - QPointF(3, 3), QSizeF(6, 6))});
            }
            p.setPen(s.penVisible ? QPen(ToQColor(s.color).darker(130), 1) : QPen(Qt::NoPen));
            p.setBrush(seriesFill(s, s.color));
            p.drawPolygon(top + bottomEdge);
            // Symbols follow the polygon, which would otherwise cover them.
            if (s.pointer.visible)
                for (const QPointF& c : top) drawPointer(p, s.pointer, c, ToQColor(s.color));
        }
    }
}

void paintLines(QPainter& p, const TChart& chart, const std::vector<int>& lineSeries, const TCartesianFrame& g,
                TChartLayout& out, std::vector<TValueMark>& marks) {
    const QPointF& depth = g.depth;
    auto valuePos = [&](double v) { return g.valuePos(v); };
    auto catPos = [&](double c) { return g.catPos(c); };
    for (int si : lineSeries) {
        const TChartSeries& s = chart.Series(si);
        QPolygonF line;
        // Lines run at half the depth, in the middle between the front plane and the back wall; in
        // a flat chart the depth is null and the shift has no effect.
        for (int pt = 0; pt < s.Count(); ++pt) line << QPointF(catPos(pt), valuePos(s.points[static_cast<size_t>(pt)].value)) + depth / 2;
        const QColor c = ToQColor(s.color);
        if (s.penVisible) {
            p.setPen(QPen(c, s.penWidth, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            p.setBrush(Qt::NoBrush);
            p.drawPolyline(line);
        }
        for (int pt = 0; pt < line.size(); ++pt) {
            // The value clNone means the symbol has no colour of its own and takes that of the
            // series. Symbols, hit squares and marks do not depend on penVisible, so a series can
            // show points without a line.
            if (s.pointer.visible)
                drawPointer(p, s.pointer, line[pt], ToQColor(s.pointer.color == clNone ? s.color : s.pointer.color));
            out.bars.push_back({si, pt, QRectF(line[pt] - QPointF(4, 4), QSizeF(8, 8))});
            if (s.marks.visible)
                marks.push_back({line[pt], FormatAxisValue(s.points[static_cast<size_t>(pt)].value, QStringLiteral("0.###")), &s});
        }
    }
}

// Value marks above their bars, joined by a short anchor line.
void paintMarks(QPainter& p, const std::vector<TValueMark>& marks, bool horizontal, int fontZoom) {
    p.setFont(scaled(TChartFont{}, fontZoom));
    const QFontMetricsF mfm(p.font(), p.device());
    for (const TValueMark& m : marks) {
        const double len = m.s->marks.arrowLength;
        // The mark moves away from its anchor by the arrow length: to the right in horizontal
        // charts, upwards in others.
        const QPointF tip = horizontal ? m.anchor + QPointF(len, 0) : m.anchor - QPointF(0, len);
        if (m.s->marks.arrowVisible) {
            p.setPen(QPen(ToQColor(m.s->marks.arrowColor), 1));
            p.drawLine(m.anchor, tip);
        }
        const double w = mfm.horizontalAdvance(m.text) + 4, h = mfm.height();
        // The box touches the tip with its near edge, so the anchor line ends at the box and does
        // not run through the text. A transparent mark skips the background and frame but keeps
        // its text.
        QRectF r = horizontal ? QRectF(tip.x(), tip.y() - h / 2, w, h) : QRectF(tip.x() - w / 2, tip.y() - h, w, h);
        if (!m.s->marks.transparent) {
            p.setBrush(QColor(255, 255, 225));
            p.setPen(m.s->marks.frameVisible ? QPen(Qt::black, 1) : QPen(Qt::NoPen));
            p.drawRect(r);
        }
        p.setPen(Qt::black);
        p.drawText(r, Qt::AlignCenter, m.text);
    }
}

// Cartesian views: one value axis and one category axis. Series: bars first, grouped per the
// chart's grouping, then areas, then lines on top.
void paintCartesian(QPainter& p, const TChart& chart, const QRectF& area, const TChartSeries* labelSource,
                    TChartLayout& out) {
    TAxisTexts texts;
    // The layout has to come first, because it fills texts and the frame that all the following
    // painters read.
    const TCartesianFrame g = layOutCartesian(p, chart, area, labelSource, texts, out);
    paintGrid(p, g, texts);
    paintAxisLabels(p, chart, g, texts, out);
    paintAxisTitles(p, chart, area, g, texts, out);

    const QRectF& plot = g.plot;
    const QPointF& depth = g.depth;
    // The clip covers the front plane and, through the depth, the back wall up and to the right of
    // it, with a pixel to spare for outlines. It cuts off series drawn beyond the axis range.
    p.setClipRect(plot.adjusted(-1, -1 + depth.y(), 1 + depth.x(), 1));
    std::vector<int> barSeries, areaSeries, lineSeries, boxSeries;
    // Sorts the series by kind while keeping their order. Kinds other than box, bar and area are
    // drawn as lines, including any pie series that is not the first one.
    for (int i = 0; i < chart.SeriesCount(); ++i) {
        const SeriesKind k = chart.Series(i).kind;
        if (k == SeriesKind::Box) {
            boxSeries.push_back(i);
            continue;
        }
        (k == SeriesKind::Bar || k == SeriesKind::HorizBar ? barSeries : k == SeriesKind::Area ? areaSeries : lineSeries)
            .push_back(i);
    }
    paintBoxes(p, chart, boxSeries, g, out);
    std::vector<TValueMark> marks;
    paintBars(p, chart, barSeries, g, out, marks);
    paintAreas(p, chart, areaSeries, g, out);
    paintLines(p, chart, lineSeries, g, out, marks);
    // Marks may stand above the tallest bar or past the plot's edge, so the clip is lifted before
    // they are drawn.
    p.setClipping(false);
    paintMarks(p, marks, g.horizontal, chart.view3D.fontZoom);
}

}  // namespace

// Paints the whole chart into the given rectangle and returns what was drawn where, in the
// painter's coordinates. The painter's state is saved and restored, so pens, fonts, hints and
// clipping do not leak to the caller.
TChartLayout PaintChart(QPainter& p, const TChart& chart, const QRectF& rect) {
    TChartLayout out;
    p.save();
    p.setRenderHint(QPainter::Antialiasing, chart.antiAlias);
    p.setRenderHint(QPainter::TextAntialiasing, true);
    p.fillRect(rect, ToQColor(chart.backColor));
    if (chart.frameVisible) {
        p.setPen(QPen(Qt::black, 1));
        p.setBrush(Qt::NoBrush);
        // A one-pixel outline reaches past the right and bottom of its rectangle, so it is drawn
        // one smaller to stay inside.
        p.drawRect(rect.adjusted(0, 0, -1, -1));
    }
    QRectF area = rect.adjusted(8, 6, -8, -6);
    // The title comes before the legend because both shrink the same area: the legend starts where
    // the title ended, and the body gets what both leave.
    paintTitle(p, chart, area, out);
    if (chart.legend.visible && chart.SeriesCount() > 0) paintLegend(p, chart, area, out);
    const TChartSeries* labelSource = labelSourceOf(chart);
    // Radar is tested first. A pie is recognised by the first series alone, and a chart without
    // series takes the cartesian path, which then shows empty axes.
    if (chart.IsRadar())
        paintRadar(p, chart, area, labelSource, out);
    else if (chart.SeriesCount() > 0 && chart.Series(0).kind == SeriesKind::Pie)
        paintPie(p, chart, area, out);
    else
        paintCartesian(p, chart, area, labelSource, out);
    p.restore();
    return out;
}

QImage RenderChart(const TChart& chart, const QSize& size, TChartLayout* layout) {
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined pixels, so it is filled before painting; otherwise a
    // translucent background colour would blend with leftovers.
    image.fill(Qt::white);
    QPainter painter(&image);
    TChartLayout l = PaintChart(painter, chart, QRectF(QPointF(0, 0), QSizeF(size)));
    // Painting is ended before the image is returned, so that no active painter still refers to
    // it.
    painter.end();
    // The layout is optional, and its positions are pixels of the returned image, because painting
    // started at 0, 0.
    if (layout) *layout = std::move(l);
    return image;
}

}  // namespace kv::chart
