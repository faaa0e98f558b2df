/*
 * Turns a clustering's leaf order and join schedule into a dendrogram image, in two stages.
 * LayoutDendrogram does the arithmetic, giving each name, bar, join, tick and title a pixel
 * position. PaintDendrogramLayout then draws those positions, rebuilding the font from the stored
 * size so that its text matches the widths measured before. DrawDendrogram runs both and passes on
 * the layout's errors. Rows count from 1 and row s is centred at s times the line height, which
 * DendrogramRowAt relies on to turn a y position back into a row.
 */
#include "multivariate/cooccurrence/KMiscDendrogram.h"

#include <QFont>
#include <QFontMetrics>
#include <QMap>
#include <QPainter>
#include <QPen>

#include <algorithm>
#include <cmath>

#include "core/KMiscColors.h"
#include "core/KMiscText.h"

namespace KMisc {

namespace {

QColor toQColor(TColor c) {
    return QColor(RedOf(c), GreenOf(c), BlueOf(c));
}

// A similarity as the schedule file writes it, with either decimal mark.
double similarityOf(const QString& field) {
    QString t = field.trimmed();
    t.replace(u',', u'.');
    bool ok = false;
    const double v = t.toDouble(&ok);
    return ok ? v : 0.0;
}

QFont dendrogramFont(int size) {
    QFont f(QStringLiteral("Arial"));
    f.setPointSize(std::max(size, 1));
    return f;
}

int lineHeightOf(const QFont& f) {
    return int(std::lround(QFontMetrics(f).height() * 1.2));
}

}  // namespace

// The 7 pixels move the boundary above a row's centre: with a line height of 20, y from 13 to 32
// gives row 1. Negative sums return -1 explicitly because integer division would round them to 0.
// The result has no upper bound, so the caller must compare it with the number of leaves.
int DendrogramRowAt(int y, int lineHeight) {
    if (lineHeight <= 0) return 0;
    const int v = y + 7;
    return v >= 0 ? v / lineHeight : -1;
}

// Collects every item with the leaf's cluster number; colors is read from entry 1, one ahead of
// items. Items A, B, C with clusters 1, 2, 1 give ";A;C;" for leaf A. The semicolons at both ends
// let a search for ";name;" match whole names only. An unknown leaf gives an empty string, which
// means no highlight.
QString ClusterHighlight(const QString& leafName, const QStringList& items, const std::vector<int>& colors) {
    const qsizetype item = items.indexOf(leafName);
    if (item < 0 || std::size_t(item + 1) >= colors.size()) return {};
    const int cluster = colors[std::size_t(item + 1)];
    QString out = QStringLiteral(";");
    for (qsizetype i = 0; i < items.size(); ++i)
        if (std::size_t(i + 1) < colors.size() && colors[std::size_t(i + 1)] == cluster) out += items[i] + u';';
    return out;
}

DendrogramLayout LayoutDendrogram(const DendrogramInput& in) {
    DendrogramLayout out;
    const int n = std::max(in.leafFile.value(0).trimmed().toInt(), 0);
    out.n = n;
    // A list shorter than its announced count is padded with empty names, so that every row up to
    // n can be indexed.
    QStringList leaves = in.leafFile.mid(1, n);
    while (leaves.size() < n) leaves << QString();

    // 1. The largest count, for the bars.
    int largest = 0;
    if (in.bars)
        for (auto it = in.itemCounts.cbegin(); it != in.itemCounts.cend(); ++it) largest = std::max(largest, it.value());
    // 2. Leaf name to row.
    QMap<QString, int> rowOf;
    for (int s = 1; s <= n; ++s) rowOf.insert(leaves[s - 1], s);

    // 3. The font shrinks until the picture stays under the height limit.
    int fontSize = std::max(in.fontSize, 1);
    QFont font = dendrogramFont(fontSize);
    int h = lineHeightOf(font);
    // The product is taken in 64 bits so that a large n cannot overflow; the loop gives up at 1
    // point even if the tree is still too high.
    while (n > 1 && qint64(n - 1) * h > kMaxDendrogramHeight && fontSize > 1) {
        font = dendrogramFont(--fontSize);
        h = lineHeightOf(font);
    }
    out.fontSize = fontSize;
    out.lineHeight = h;

    // 4. The picture's size.
    out.width = std::max(in.width, 50);
    out.height = std::max((n + 4) * h, 1);
    const QFontMetrics fm(font);
    const int textHeight = fm.height();
    out.textHeight = textHeight;

    // 5. The bar margin.
    out.bars = in.bars;
    const int barMargin = in.bars ? 202 : 0;

    // 6. The label column.
    int labelWidth = 0;
    for (const QString& name : leaves) labelWidth = std::max(labelWidth, fm.horizontalAdvance(name));
    int W = labelWidth + 5 + barMargin;

    // 7. The names and bars.
    QColor fontColor = Qt::black;
    QFont boldFont = font;
    boldFont.setBold(true);
    const QFontMetrics fmBold(boldFont);
    for (int s = 1; s <= n; ++s) {
        const QString& name = leaves[s - 1];
        if (in.itemColors.contains(name)) fontColor = toQColor(TheColor(in.itemColors.value(name), in.palette));
        DendrogramLayout::Name entry;
        entry.text = name;
        entry.row = s;
        entry.bold = !in.highlight.isEmpty() && in.highlight.contains(u';' + name + u';');
        entry.color = entry.bold ? QColor(Qt::black) : fontColor;
        entry.right = W;
        entry.left = W - (entry.bold ? fmBold : fm).horizontalAdvance(name);
        entry.top = s * h - textHeight / 2;
        out.names << entry;
        if (in.bars) {
            DendrogramLayout::Bar bar;
            bar.row = s;
            const int count = in.itemCounts.value(name, 0);
            // The largest count gets 200 pixels: 10 out of 40 gives 50, a bar from x = 152 to its
            // fixed right edge at 202.
            bar.length = largest > 0 ? int(std::lround(double(count) / largest * 200)) : 0;
            const int y1 = int(std::lround(s * h - textHeight / 2.0));
            const int y2 = int(std::lround(s * h + textHeight / 2.0));
            bar.rect = QRect(QPoint(202 - bar.length, y1), QPoint(202, y2));
            bar.fill = fontColor;
            out.barRects << bar;
        }
    }
    out.labelWidth = W;

    // 8. Every leaf starts at its row, right of the names.
    W += 5;
    out.treeLeft = W;
    // Both arrays are indexed by row and hold the current end of the stem of the cluster that row
    // belongs to.
    std::vector<int> ypos(std::size_t(n + 1)), xpos(std::size_t(n + 1), W);
    for (int s = 1; s <= n; ++s) ypos[std::size_t(s)] = s * h;

    // 9. The scale.
    const double maximum = 1.0, minimum = -1.0 / 50;
    const int R = out.width - (W + 25);
    out.treeWidth = R;

    // 10. The joins.
    const int k_c = in.numClusters;
    for (int k = 1; k <= n - 1; ++k) {
        const QString line = in.schedule.value(k - 1);
        DendrogramLayout::Join join;
        join.step = k;
        join.left = KMisc::GetToken(line, 1);
        join.right = KMisc::GetToken(line, 2);
        const int a = rowOf.value(join.left, 0), b = rowOf.value(join.right, 0);
        // Row 0 means the name is no leaf. Later joins build on this one's position, so the layout
        // stops here and reports the name with the leaf list.
        if (a == 0 || b == 0) {
            out.errors << (a == 0 ? join.left : join.right) << leaves.join(QStringLiteral("\r\n"));
            break;
        }
        join.rowA = a;
        join.rowB = b;
        join.similarity = similarityOf(KMisc::GetToken(line, 3));
        const int lo = std::min(a, b), hi = std::max(a, b);
        const int y1 = ypos[std::size_t(a)], y2 = ypos[std::size_t(b)];
        const int mid = int(std::lround((y1 + y2) / 2.0));
        // The whole span takes the new midpoint, so a later join may name the cluster by any leaf
        // within it. With a line height of 20, rows 1 and 2 meet at 30; joining row 3 at 60 then
        // gives 45.
        for (int r = lo; r <= hi; ++r) ypos[std::size_t(r)] = mid;
        // By similarity, higher values lie further left: with R = 510, similarity 1 falls at W +
        // 5, 0.5 at W + 255 and 0 at W + 505. Otherwise the steps are evenly spaced and the last
        // join reaches W + R.
        const int x = in.bySimilarity
                          ? int(std::lround(W + R * (1 - (join.similarity - minimum) / (maximum - minimum)) + 5))
                          : int(std::lround(W + double(k) * R / (n - 1)));
        // The last k_c - 1 joins are dotted: with n = 10 and 3 clusters these are steps 8 and 9,
        // and the seven solid joins before them leave the 3 clusters.
        join.dotted = k_c > 0 && k > n - k_c;
        if (join.dotted) {
            join.color = QColor(192, 192, 192);
        } else {
            join.color = Qt::black;
            join.penWidth = !in.highlight.isEmpty() && in.highlight.contains(u';' + join.left + u';') ? 2 : 1;
        }
        join.points[0] = {xpos[std::size_t(a)], y1};
        join.points[1] = {x, y1};
        join.points[2] = {x, y2};
        join.points[3] = {xpos[std::size_t(b)], y2};
        // Done only after the points are stored, since they need the old stem ends of both
        // clusters.
        for (int r = lo; r <= hi; ++r) xpos[std::size_t(r)] = x;
        out.joins << join;
    }

    // 11. The title.
    out.title = in.title;
    // Centred on the tree; with an axis the title moves two rows down to clear the ticks and their
    // labels.
    out.titlePos = {W + (R - fmBold.horizontalAdvance(in.title)) / 2, (in.bySimilarity ? n + 3 : n + 1) * h};

    // 12. The axis.
    if (in.bySimilarity && out.errors.isEmpty()) {
        out.axis = true;
        out.axisY = (n + 1) * h;
        for (int t = 0; t <= 5; ++t)
            out.ticks << DendrogramLayout::Tick{int(std::lround(W + R * t / 5.0)), QString::number((5 - t) / 5.0, 'f', 1)};
    }
    return out;
}

QImage PaintDendrogramLayout(const DendrogramLayout& layout) {
    QImage image(layout.width, layout.height, QImage::Format_RGB16);
    image.fill(Qt::white);
    QPainter p(&image);
    const QFont font = dendrogramFont(layout.fontSize);
    QFont boldFont = font;
    boldFont.setBold(true);
    const QFontMetrics fm(font), fb(boldFont);
    p.setPen(QPen(Qt::black, 1));
    const int h = layout.lineHeight;
    if (layout.bars) p.drawLine(layout.barLineX, 10, layout.barLineX, layout.n * h + 20);
    for (const DendrogramLayout::Name& name : layout.names) {
        p.setFont(name.bold ? boldFont : font);
        p.setPen(name.color);
        // drawText expects the baseline, hence the ascent added to the stored top edge.
        p.drawText(name.left, name.top + (name.bold ? fb : fm).ascent(), name.text);
    }
    for (const DendrogramLayout::Bar& bar : layout.barRects) {
        p.setPen(QPen(Qt::black, 1));
        p.setBrush(bar.fill);
        p.drawRect(bar.rect);
    }
    p.setBrush(Qt::NoBrush);
    for (const DendrogramLayout::Join& join : layout.joins) {
        p.setPen(join.dotted ? QPen(join.color, 1, Qt::DotLine) : QPen(join.color, join.penWidth));
        p.drawPolyline(join.points, 4);
    }
    p.setFont(boldFont);
    p.setPen(Qt::black);
    p.drawText(layout.titlePos.x(), layout.titlePos.y() + fb.ascent(), layout.title);
    if (layout.axis) {
        p.setFont(font);
        p.setPen(QPen(Qt::black, 1));
        p.drawLine(layout.treeLeft, layout.axisY, layout.treeLeft + layout.treeWidth, layout.axisY);
        for (const DendrogramLayout::Tick& tick : layout.ticks) {
            p.drawLine(tick.x, layout.axisY, tick.x, layout.axisY + h / 2);
            p.drawText(tick.x - fm.horizontalAdvance(tick.label) / 2, layout.axisY + h / 2 + fm.ascent(), tick.label);
        }
    }
    // The painter must let go of the image before it is returned.
    p.end();
    return image;
}

// After a schedule error the picture still shows the joins placed before it, so callers have to
// look at errors as well as the image.
DendrogramPicture DrawDendrogram(const DendrogramInput& in) {
    const DendrogramLayout layout = LayoutDendrogram(in);
    DendrogramPicture out;
    out.image = PaintDendrogramLayout(layout);
    out.labelWidth = layout.labelWidth;
    out.lineHeight = layout.lineHeight;
    out.fontSize = layout.fontSize;
    out.errors = layout.errors;
    return out;
}

}  // namespace KMisc
