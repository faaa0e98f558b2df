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

int DendrogramRowAt(int y, int lineHeight) {
    if (lineHeight <= 0) return 0;
    const int v = y + 7;
    return v >= 0 ? v / lineHeight : -1;
}

QString ClusterHighlight(const QString& leafName, const QStringList& items, const std::vector<int>& colors) {
    const qsizetype item = items.indexOf(leafName);
    if (item < 0 || std::size_t(item + 1) >= colors.size()) return {};
    const int cluster = colors[std::size_t(item + 1)];
    QString out = QStringLiteral(";");
    for (qsizetype i = 0; i < items.size(); ++i)
        if (std::size_t(i + 1) < colors.size() && colors[std::size_t(i + 1)] == cluster) out += items[i] + u';';
    return out;
}

DendrogramPicture DrawDendrogram(const DendrogramInput& in) {
    DendrogramPicture out;
    const int n = std::max(in.leafFile.value(0).trimmed().toInt(), 0);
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
    while (n > 1 && qint64(n - 1) * h > kMaxDendrogramHeight && fontSize > 1) {
        font = dendrogramFont(--fontSize);
        h = lineHeightOf(font);
    }
    out.fontSize = fontSize;
    out.lineHeight = h;

    // 4. The bitmap.
    const int width = std::max(in.width, 50);
    out.image = QImage(width, std::max((n + 4) * h, 1), QImage::Format_RGB16);
    out.image.fill(Qt::white);
    QPainter p(&out.image);
    p.setFont(font);
    p.setPen(QPen(Qt::black, 1));
    const QFontMetrics fm(font);
    const int textHeight = fm.height();

    // 5. The bar margin.
    const int barMargin = in.bars ? 202 : 0;
    if (in.bars) p.drawLine(201, 10, 201, n * h + 20);

    // 6. The label column.
    int labelWidth = 0;
    for (const QString& name : leaves) labelWidth = std::max(labelWidth, fm.horizontalAdvance(name));
    int W = labelWidth + 5 + barMargin;

    // 7. The names and bars.
    QColor fontColor = Qt::black;
    for (int s = 1; s <= n; ++s) {
        const QString& name = leaves[s - 1];
        if (in.itemColors.contains(name)) fontColor = toQColor(TheColor(in.itemColors.value(name), in.palette));
        QFont f = font;
        const bool highlighted = !in.highlight.isEmpty() && in.highlight.contains(u';' + name + u';');
        f.setBold(highlighted);
        p.setFont(f);
        const QFontMetrics fmn(f);
        p.setPen(highlighted ? QColor(Qt::black) : fontColor);
        const int top = s * h - textHeight / 2;
        p.drawText(W - fmn.horizontalAdvance(name), top + fmn.ascent(), name);
        if (in.bars) {
            const int count = in.itemCounts.value(name, 0);
            const int length = largest > 0 ? int(std::lround(double(count) / largest * 200)) : 0;
            const int y1 = int(std::lround(s * h - textHeight / 2.0));
            const int y2 = int(std::lround(s * h + textHeight / 2.0));
            p.setPen(QPen(Qt::black, 1));
            p.setBrush(fontColor);
            p.drawRect(QRect(QPoint(202 - length, y1), QPoint(202, y2)));
            p.setBrush(Qt::NoBrush);
        }
    }
    p.setFont(font);

    // 8. Every leaf starts at its row, right of the names.
    W += 5;
    std::vector<int> ypos(std::size_t(n + 1)), xpos(std::size_t(n + 1), W);
    for (int s = 1; s <= n; ++s) ypos[std::size_t(s)] = s * h;

    // 9. The scale.
    const double maximum = 1.0, minimum = -1.0 / 50;
    const int R = width - (W + 25);

    // 10. The joins.
    const int k_c = in.numClusters;
    for (int k = 1; k <= n - 1; ++k) {
        const QString line = in.schedule.value(k - 1);
        const QString left = KMisc::GetToken(line, 1), right = KMisc::GetToken(line, 2);
        const int a = rowOf.value(left, 0), b = rowOf.value(right, 0);
        if (a == 0 || b == 0) {
            out.errors << (a == 0 ? left : right) << leaves.join(QStringLiteral("\r\n"));
            break;
        }
        const int lo = std::min(a, b), hi = std::max(a, b);
        const int y1 = ypos[std::size_t(a)], y2 = ypos[std::size_t(b)];
        const int mid = int(std::lround((y1 + y2) / 2.0));
        for (int r = lo; r <= hi; ++r) ypos[std::size_t(r)] = mid;
        int x;
        if (in.bySimilarity) {
            const double sim = similarityOf(KMisc::GetToken(line, 3));
            x = int(std::lround(W + R * (1 - (sim - minimum) / (maximum - minimum)) + 5));
        } else {
            x = int(std::lround(W + double(k) * R / (n - 1)));
        }
        if (k_c > 0 && k > n - k_c) {
            p.setPen(QPen(QColor(192, 192, 192), 1, Qt::DotLine));
        } else {
            const bool bold = !in.highlight.isEmpty() && in.highlight.contains(u';' + left + u';');
            p.setPen(QPen(Qt::black, bold ? 2 : 1));
        }
        const QPoint points[] = {{xpos[std::size_t(a)], y1}, {x, y1}, {x, y2}, {xpos[std::size_t(b)], y2}};
        p.drawPolyline(points, 4);
        for (int r = lo; r <= hi; ++r) xpos[std::size_t(r)] = x;
    }

    // 11. The title.
    QFont bold = font;
    bold.setBold(true);
    p.setFont(bold);
    p.setPen(Qt::black);
    const QFontMetrics fb(bold);
    const int titleY = (in.bySimilarity ? n + 3 : n + 1) * h;
    p.drawText(W + (R - fb.horizontalAdvance(in.title)) / 2, titleY + fb.ascent(), in.title);

    // 12. The axis.
    if (in.bySimilarity && out.errors.isEmpty()) {
        p.setFont(font);
        p.setPen(QPen(Qt::black, 1));
        const int y = (n + 1) * h;
        p.drawLine(W, y, W + R, y);
        for (int t = 0; t <= 5; ++t) {
            const int x = int(std::lround(W + R * t / 5.0));
            p.drawLine(x, y, x, y + h / 2);
            const QString label = QString::number((5 - t) / 5.0, 'f', 1);
            p.drawText(x - fm.horizontalAdvance(label) / 2, y + h / 2 + fm.ascent(), label);
        }
    }
    p.end();
    out.labelWidth = W - 5;
    return out;
}

}  // namespace KMisc
