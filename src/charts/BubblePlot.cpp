/*
 * Turns a table of numbers into bubbles and paints them as an image. Loading normalises labels and
 * cell texts into a rectangular grid and finds the largest value, from which a table of thresholds
 * per diameter is built; drawing then parses each cell again and looks its diameter up there. The
 * thresholds depend on both the largest value and the bubble size, so a change to either must be
 * followed by SetCriteria. Chosen colours are keyed by trimmed labels rather than positions, so
 * they survive the removal of rows and columns, while flipping has to rewrite the keys.
 */
#include "charts/BubblePlot.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

#include "charts/GraphModel.h"

namespace BubblePlotDFM {

// Callers must test the result before using value: empty text leaves it untouched, but a failed
// parse overwrites it.
bool CellNumber(const QString& text, double& value) {
    QString t = text;
    t.remove(u'%');
    t = t.trimmed();
    if (t.isEmpty()) return false;
    bool ok = false;
    value = t.toDouble(&ok);
    // "12,5" fails at first and then reads as 12.5. "1.234,5" becomes "1.234.5" and is refused, as
    // grouping separators are not handled.
    if (!ok) {
        // The program's decimal comma reads as well.
        t.replace(u',', u'.');
        value = t.toDouble(&ok);
    }
    return ok && std::isfinite(value);
}

namespace {

QString cellText(const QString& text) {
    QString t = text;
    t.remove(u'%');
    return t.trimmed();
}

QString rowLabel(const QString& text) { return text.trimmed() + u' '; }
QString colLabel(const QString& text) { return u' ' + text.trimmed(); }

}  // namespace

// Source rows shorter than the header are padded with empty cells, which keeps the grid
// rectangular as Flip needs. Colours chosen earlier are not cleared and apply again wherever both
// labels match.
void TBubbleModel::LoadData(const QVector<QStringList>& source, int nbCols, const QString& text, bool crosstab) {
    grid.clear();
    title = text;
    fromCrosstab = crosstab;
    flipped = false;
    maxValue = 0;
    const int cols = std::max(0, nbCols) + 1;
    for (int r = 0; r < source.size(); ++r) {
        QStringList row(cols);
        for (int c = 0; c < cols; ++c) {
            const QString v = source[r].value(c);
            if (r == 0)
                row[c] = c == 0 ? QString() : colLabel(v);
            else if (c == 0)
                row[c] = rowLabel(v);
            else {
                row[c] = cellText(v);
                double x = 0;
                // The maximum starts at 0, so a table without positive values leaves it at 0 and
                // shows no bubbles.
                if (CellNumber(row[c], x)) maxValue = std::max(maxValue, x);
            }
        }
        grid.append(row);
    }
    SetCriteria();
}

void TBubbleModel::LoadCoocdata(const QVector<QStringList>& source, const QRect& block, const QString& text) {
    grid.clear();
    title = text;
    fromCrosstab = false;
    flipped = false;
    maxValue = 0;
    QVector<int> rows, cols;
    const int sourceCols = source.isEmpty() ? 0 : int(source[0].size());
    // Only a rectangle of zero width and height means the whole table. Otherwise right and bottom
    // are inclusive: a block at left 2, top 3, two wide and one high takes columns 2 and 3 of row
    // 3. Starting at 1 at the least keeps the label row and column out of the data.
    if (block.isNull()) {
        for (int r = 1; r < source.size(); ++r) rows << r;
        for (int c = 1; c < sourceCols; ++c) cols << c;
    } else {
        for (int r = std::max(1, block.top()); r <= block.bottom() && r < source.size(); ++r) rows << r;
        for (int c = std::max(1, block.left()); c <= block.right() && c < sourceCols; ++c) cols << c;
    }
    QStringList header{QString()};
    for (int c : cols) header << colLabel(source[0].value(c));
    grid.append(header);
    for (int r : rows) {
        QStringList row{rowLabel(source[r].value(0))};
        for (int c : cols) {
            row << cellText(source[r].value(c));
            double x = 0;
            if (CellNumber(row.last(), x)) maxValue = std::max(maxValue, x);
        }
        grid.append(row);
    }
    // Goes through the setter so that the size is clamped again before the thresholds are rebuilt.
    SetBubbleSize(bubbleSize);
}

void TBubbleModel::SetBubbleSize(int size) {
    bubbleSize = std::clamp(size, 20, 150);
    SetCriteria();
}

void TBubbleModel::SetCriteria() {
    const int span = bubbleSize - 2;
    // Old thresholds stay in this case. After a load that is harmless, since without a positive
    // maximum no cell gets as far as the table.
    if (maxValue <= 0 || span <= 0) return;
    // M x (i / (S - 2))², the area of a circle of diameter i against the largest one's; in whole
    // products first so that the largest value meets its own threshold exactly.
    for (int i = 1; i <= kMaxDiameter; ++i) thresholds[size_t(i)] = maxValue * double(i * i) / double(span * span);
}

// The thresholds rise with i, so the first match is the smallest circle that fits. With a maximum
// of 100 and size 40 the span is 38: t[19] is 100 x 361 / 1444 = 25, so 25 gets 19 and 100 gets
// 38, a quarter of the value having half the diameter. Above size 72 the largest value lies past
// the table and is held at 70.
int TBubbleModel::GetCirc(double value) const {
    if (value <= 0) return 0;
    for (int i = 1; i < kMaxDiameter; ++i)
        if (value <= thresholds[size_t(i)]) return i;
    return kMaxDiameter;
}

int TBubbleModel::CellDiameter(int c, int r) const {
    double v = 0;
    // Positions outside the grid read as empty text and so give 0 as well.
    if (r < 1 || c < 1 || !CellNumber(grid.value(r).value(c), v)) return 0;
    return GetCirc(v);
}

QRect TBubbleModel::BubbleRect(const QRect& cellRect, int diameter) const {
    // Expects a cell of side S. For S = 40, diameter 38 gives an inset of 2 and a square 36 wide;
    // diameters 1 and 2 give an inset of 20 and an empty square, which Picture skips.
    const int k = (bubbleSize + 2 - diameter) / 2;
    return cellRect.adjusted(k, k, -k, -k);
}

TColor TBubbleModel::CellColor(int c, int r, const std::function<bool(const QString&, TColor&)>& codeColor) const {
    const auto own = cellColors.constFind(CellKey(c, r));
    if (own != cellColors.constEnd()) return own.value();
    TColor color = kv::chart::RGBColor(255, 0, 0);
    TColor code = 0;
    // The lookup may be empty or find nothing; red then stays.
    if (codeColor && codeColor(flipped ? ColLabel(c) : RowLabel(r), code)) color = code;
    return color;
}

// Stores one entry per data cell, so the colour overrides the code colours until CodebookColors
// clears the map.
void TBubbleModel::SingleColor(TColor color) {
    cellColors.clear();
    for (int r = 1; r < rowCount(); ++r)
        for (int c = 1; c < colCount(); ++c) cellColors.insert(CellKey(c, r), color);
}

void TBubbleModel::SetColor(const QSet<Cell>& cells, TColor color) {
    for (const Cell& cell : cells)
        if (cell.c >= 1 && cell.r >= 1 && cell.r < rowCount() && cell.c < colCount())
            cellColors.insert(CellKey(cell.c, cell.r), color);
}

// Transposes the grid and moves the label padding to suit the new roles. The values don't change,
// so maximum and thresholds remain valid.
void TBubbleModel::Flip() {
    flipped = !flipped;
    const int rows = rowCount(), cols = colCount();
    QVector<QStringList> out(cols, QStringList(rows));
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c) {
            const QString v = grid[r][c].trimmed();
            if (r == 0 && c == 0)
                out[0][0] = QString();
            else if (r == 0)
                out[c][0] = v;  // old column labels: the new row labels
            else if (c == 0)
                out[0][r] = colLabel(v);  // old row labels: the new column labels
            else
                out[c][r] = v;
        }
    grid = out;
    QMap<QString, TColor> swapped;
    // A key "A<TAB>B" becomes "B<TAB>A", matching what CellKey builds from the transposed grid.
    for (auto it = cellColors.constBegin(); it != cellColors.constEnd(); ++it)
        swapped.insert(it.key().section(u'\t', 1) + u'\t' + it.key().section(u'\t', 0, 0), it.value());
    cellColors = swapped;
}

// Maximum and thresholds are kept, so the remaining bubbles don't change size.
void TBubbleModel::RemoveRows(const QSet<Cell>& selected) {
    QVector<int> rows;
    for (const Cell& cell : selected)
        if (cell.r >= 1 && cell.r < rowCount() && !rows.contains(cell.r)) rows << cell.r;
    // Removing from the bottom up keeps the smaller row numbers valid.
    std::sort(rows.begin(), rows.end(), std::greater<int>());
    for (int r : rows) grid.removeAt(r);
}

// Takes out the whole span between the outermost selected columns: cells in columns 2 and 5 remove
// 2 to 5.
void TBubbleModel::RemoveColumns(const QSet<Cell>& selected) {
    int first = -1, last = -1;
    for (const Cell& cell : selected)
        if (cell.c >= 1 && cell.c < colCount()) {
            first = first < 0 ? cell.c : std::min(first, cell.c);
            last = std::max(last, cell.c);
        }
    if (first < 0) return;
    for (QStringList& row : grid) row.remove(first, last - first + 1);
}

void TBubbleModel::RetrievalLists(const QSet<Cell>& selected, const std::function<QString(const QString&)>& expand,
                                  const QStringList& labelLines, QStringList& codes, QStringList& values) const {
    QStringList c, v;
    for (const Cell& cell : selected) {
        if (cell.c < 1 || cell.r < 1 || cell.r >= rowCount() || cell.c >= colCount()) continue;
        const QString code = flipped ? ColLabel(cell.c) : RowLabel(cell.r);
        const QString label = flipped ? RowLabel(cell.r) : ColLabel(cell.c);
        Opgraph::AddToCodeList(code, expand ? expand(code) : code, c);
        v << Opgraph::LabelToValue(label, labelLines);
    }
    // The set is walked in no fixed order, so sorting makes the result repeatable. The output
    // lists are replaced, not added to.
    c.sort();
    c.removeDuplicates();
    v.sort();
    v.removeDuplicates();
    codes = c;
    values = v;
}

QImage TBubbleModel::Picture(const QFont& titleFont, const QFont& labelFont, int row0Height, int col0Width,
                             const std::function<bool(const QString&, TColor&)>& codeColor) const {
    const QFontMetrics tm(titleFont), lm(labelFont);
    const QStringList lines = title.split(u'\n');
    const int lineHeight = tm.boundingRect(QStringLiteral("Bq")).height();
    // Two lines of height 20 reserve (2.2 + 0.5) x 20 = 54 pixels.
    const int titleHeight = int(std::nearbyint((lines.size() * 1.1 + 0.5) * lineHeight));
    const int cell = bubbleSize;
    const int width = col0Width + cell * std::max(0, colCount() - 1);
    const int height = row0Height + titleHeight + cell * std::max(0, rowCount() - 1);
    // At least one pixel each way, because a painter can't work on a null image; the fill is
    // needed as a new image's pixels are uninitialised.
    QImage image(std::max(1, width), std::max(1, height), QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    for (int r = 1; r < rowCount(); ++r)
        for (int c = 1; c < colCount(); ++c) {
            const int d = CellDiameter(c, r);
            if (d <= 0) continue;
            const QRect cellRect(col0Width + cell * (c - 1), row0Height + titleHeight + cell * (r - 1), cell, cell);
            const QRect square = BubbleRect(cellRect, d);
            if (square.isEmpty()) continue;
            const TColor color = CellColor(c, r, codeColor);
            p.setPen(Qt::NoPen);
            // TColor holds red in its lowest byte, then green, then blue.
            p.setBrush(QColor(int(color & 0xFF), int((color >> 8) & 0xFF), int((color >> 16) & 0xFF)));
            p.drawEllipse(square);
        }
    p.setPen(Qt::black);
    p.setFont(labelFont);
    const int textHeight = lm.boundingRect(QStringLiteral("TqW")).height();
    for (int r = 1; r < rowCount(); ++r) {
        const QString label = grid[r][0].trimmed();
        const int top = row0Height + titleHeight + cell * (r - 1) + (cell - textHeight) / 2;
        p.drawText(QRect(0, top, col0Width - 2, textHeight), Qt::AlignRight | Qt::AlignVCenter, label);
    }
    for (int c = 1; c < colCount(); ++c) {
        const QString label = grid[0][c];
        const int x = col0Width + cell * (c - 1) + (cell - lm.height()) / 2;
        p.save();
        // The origin moves to the foot of the label row, and after the turn text runs upwards from
        // there. The label is drawn untrimmed so that its leading blank keeps it off the line
        // below. Save and restore stop the turns from adding up from column to column.
        p.translate(x, row0Height + titleHeight);
        p.rotate(-90);
        p.drawText(QPoint(0, lm.ascent()), label);
        p.restore();
    }
    p.setFont(titleFont);
    for (int k = 0; k < lines.size(); ++k)
        p.drawText(QRect(0, k * lineHeight, width, lineHeight), Qt::AlignHCenter | Qt::AlignVCenter, lines[k]);
    p.drawLine(0, titleHeight, width, titleHeight);
    p.drawLine(0, height - 1, width, height - 1);
    p.drawLine(0, row0Height + titleHeight, width, row0Height + titleHeight);
    p.drawLine(col0Width, titleHeight, col0Width, height);
    p.end();
    return image;
}

QString FontString(const QFont& font) {
    QString s = u' ' + font.family() + u' ';
    if (font.bold()) s += QStringLiteral("Bold ");
    if (font.italic()) s += QStringLiteral("Italic ");
    if (font.underline()) s += QStringLiteral("Underline ");
    // A font sized in pixels reports a point size of -1, which would be shown as such.
    return s + QString::number(font.pointSize());
}

}  // namespace BubblePlotDFM
