/*
 * Turns the area lines of a picture into placed margin labels, draws them and finds the one under
 * a point. BuildLocationList filters the lines and computes margin coordinates; LayoutRightMargin
 * or LayoutBottomMargin then sorts that list and moves brackets and labels apart; the paint and
 * hit functions read the places and leave the list unchanged. Since a layout reorders its list, an
 * index from a hit function holds only for the order it was given. The zoom helpers are plain
 * arithmetic without state.
 */
#include "document/ImageViewer.h"

#include <QFontMetrics>
#include <QPainter>

#include <algorithm>
#include <cmath>

#include "document/CodingNames.h"
#include "document/ImageCoding.h"

namespace MMEditFrm {

using MMEdit::AreaRect;

namespace {

int roundEven(double v) {
    // nearbyint follows the current rounding mode, by default nearest with halves to even: 2.5
    // gives 2, 3.5 gives 4.
    return int(std::nearbyint(v));
}

QColor fromWindowsColor(qint32 c) {
    // Red sits in the lowest byte, so 255 is pure red and 0xFF0000 pure blue.
    return QColor(c & 0xff, (c >> 8) & 0xff, (c >> 16) & 0xff);
}

bool in(int px, int py, int l, int t, int r, int b) {
    return px >= l && px <= r && py >= t && py <= b;
}

int textWidth(const QString& text, bool bold = false) {
    QFont f = ImageMarginFont();
    f.setBold(bold);
    return QFontMetrics(f).horizontalAdvance(text);
}

// The first column (or row) of 31 that no mark holds, at most 30.
int firstFree(const bool (&marks)[kMarginColumnsImage]) {
    // The last column is not tested: with 0 to 29 taken the answer is 30, even if 30 is taken too,
    // so further codings share it.
    for (int c = 0; c < kMarginColumnsImage - 1; ++c)
        if (!marks[c]) return c;
    return kMarginColumnsImage - 1;
}

void mark(bool (&marks)[kMarginColumnsImage], int index) {
    // An index outside the array is dropped, as a place beyond the margin blocks no column.
    if (index >= 0 && index < kMarginColumnsImage) marks[index] = true;
}

}  // namespace

int ZoomInStep(int zoom) {
    // 95 gives 10.5, which rounds to 10 and so 100; 105 gives 11.5, which rounds to 12 and so 120.
    return roundEven((zoom + 10) / 10.0) * 10;
}

int ZoomOutStep(int zoom) {
    // Stopping here keeps the result at 10 or more: 21 gives 1.1 and so 10.
    if (zoom <= 20) return zoom;
    return roundEven((zoom - 10) / 10.0) * 10;
}

int FitZoom(int boxWidth, int boxHeight, int pictureWidth, int pictureHeight) {
    if (pictureWidth <= 0 || pictureHeight <= 0 || boxWidth <= 0 || boxHeight <= 0) return 100;
    // Truncating keeps the scaled picture inside the box. A box of 800 x 600 and a picture of 1600
    // x 1000 give 50 and 60, so 50.
    const int zx = int(std::trunc(double(boxWidth) / pictureWidth * 100));
    const int zy = int(std::trunc(double(boxHeight) / pictureHeight * 100));
    const int z = std::min(zx, zy);
    // A huge picture can truncate to 0, which Src2Pict would take as no zoom at all.
    return z > 0 ? z : 1;
}

int Src2Pict(int v, int zoom) {
    if (zoom <= 0) return v;
    return roundEven(double(v) * 100.0 / zoom);
}

int Pict2Margin(int v, int zoom, int scroll) {
    return roundEven(double(v) * zoom / 100.0) - scroll;
}

int ClampTo(int v, int limit) {
    // std::clamp needs its lower bound not above the upper one, so a negative limit counts as 0.
    return std::clamp(v, 0, std::max(limit, 0));
}

int FramePenWidth(int zoom) {
    if (zoom < 60) return 5;
    if (zoom < 100) return 3;
    if (zoom <= 150) return 2;
    return 1;
}

bool SelectionUsable(const AreaRect& r) {
    // The absolute values let a selection dragged leftwards or upwards count as well.
    return std::abs(r.right - r.left) > 0 && std::abs(r.bottom - r.top) > 0;
}

QFont ImageMarginFont() {
    return MainUnit::MarginFont();
}

int ImageLabelHeight() {
    return QFontMetrics(ImageMarginFont()).boundingRect(QStringLiteral("jlqo")).height();
}

QVector<MMLocationSet> BuildLocationList(const QStringList& lines, const LocationContext& ctx,
                                         const MainUnit::MarginLists& lists) {
    QVector<MMLocationSet> list;
    // Index 7 is the eighth character; a shorter rights string yields an empty text and thus no
    // right.
    const bool seeOthers = ctx.rights.mid(7, 1) == QLatin1String("1");
    // The enclosing "&" and "%" make the whole user name match, so ANN does not find the codings
    // of JOANN.
    const QString mine = u'&' + ctx.user.toUpper() + u'%';
    for (const QString& line : lines) {
        if (!line.startsWith(u'[')) continue;
        const qsizetype close = line.indexOf(u']');
        if (close < 0) continue;
        // Skips the "]" and the one character after it.
        const QString name = line.mid(close + 2);
        if (!seeOthers && !name.toUpper().contains(mine)) continue;
        const QString code = MainUnit::CodeOfName(name);
        if (lists.invisible.contains(code, Qt::CaseInsensitive)) continue;
        MMLocationSet e;
        e.code = code;
        e.name = name;
        const qsizetype bar = name.indexOf(MainUnit::kMemoSeparator);
        // A separator that ends the name has no memo behind it and does not count.
        e.hasMemo = bar >= 0 && bar + 1 < name.size();
        {
            const qsizetype pct = name.indexOf(u'%');
            const QString dashPart = pct < 0 ? QString() : name.mid(pct + 1);
            const qsizetype dash = dashPart.indexOf(u'-');
            // The type is the single digit right after the first "-" that follows the first "%";
            // anything else gives 0.
            e.memoType = dash >= 0 && dash + 1 < dashPart.size() && dashPart.at(dash + 1).isDigit()
                             ? dashPart.at(dash + 1).digitValue()
                             : 0;
        }
        if (const qsizetype pct = name.indexOf(u'%'); pct >= 0) {
            // At most ten characters after "%" identify the coding. The first link line starting
            // with them wins, and an empty key matches nothing.
            const QString key = name.mid(pct + 1, 10);
            for (const QString& link : lists.caseLinks)
                if (!key.isEmpty() && link.startsWith(key)) {
                    const qsizetype tab = link.indexOf(u'\t');
                    e.link = tab < 0 ? QString() : link.mid(tab + 1);
                    break;
                }
        }
        e.area = MMEdit::GetRectangle(line);
        e.left = Pict2Margin(e.area.left, ctx.zoom, ctx.scrollX);
        e.right = Pict2Margin(e.area.right, ctx.zoom, ctx.scrollX);
        e.top = Pict2Margin(e.area.top, ctx.zoom, ctx.scrollY);
        e.bottom = Pict2Margin(e.area.bottom, ctx.zoom, ctx.scrollY);
        // Reserves the label's width to the right of the bracket, so that the bottom layout
        // separates labels as well as brackets.
        e.bottomLabelEnd = e.right + textWidth(code) + 6;
        e.rightLabelY = (e.top + e.bottom) / 2;
        e.bottomLabelY = 5;
        e.bracketX = 5;
        QString colourKey = code;
        if (lists.byCoder) {
            const qsizetype amp = name.indexOf(u'&');
            const qsizetype pct = name.indexOf(u'%');
            // A name without "&" before "%" is looked up with an empty coder.
            colourKey = amp >= 0 && pct > amp ? name.mid(amp + 1, pct - amp - 1) : QString();
        }
        e.color = lists.colorOf ? lists.colorOf(colourKey) : 255;
        list.append(e);
    }
    return list;
}

void LayoutRightMargin(QVector<MMLocationSet>& list, int labelHeight) {
    // The layout loop relies on this order: each coding is compared only with those starting at or
    // above it. Equal tops keep their list order.
    std::stable_sort(list.begin(), list.end(), [](const MMLocationSet& a, const MMLocationSet& b) { return a.top < b.top; });
    for (int i = 1; i < list.size(); ++i) {
        bool marks[kMarginColumnsImage] = {};
        MMLocationSet& e = list[i];
        for (int j = 0; j < i; ++j) {
            const MMLocationSet& o = list[j];
            // With a label height of 14, a label at 105 meeting one at 100 moves to 119; the later
            // comparisons use the moved place.
            if (o.rightLabelY <= e.rightLabelY && e.rightLabelY <= o.rightLabelY + labelHeight) e.rightLabelY += labelHeight;
            // The earlier bracket starts no lower, so reaching this top is enough to overlap.
            // Dividing by 10 turns x 5, 15, 25 back into columns 0, 1, 2.
            if (o.bottom >= e.top) mark(marks, o.bracketX / 10);
        }
        e.bracketX = 10 * firstFree(marks) + 5;
    }
}

void LayoutBottomMargin(QVector<MMLocationSet>& list, int labelHeight) {
    std::stable_sort(list.begin(), list.end(), [](const MMLocationSet& a, const MMLocationSet& b) { return a.left < b.left; });
    // With a label height of 14 the step is 15 and the rows lie at 5, 20 and 35; dividing these by
    // the step gives back 0, 1 and 2.
    const int step = labelHeight + 1;
    for (int i = 1; i < list.size(); ++i) {
        bool marks[kMarginColumnsImage] = {};
        MMLocationSet& e = list[i];
        for (int j = 0; j < i; ++j)
            if (list[j].bottomLabelEnd >= e.left) mark(marks, list[j].bottomLabelY / step);
        e.bottomLabelY = step * firstFree(marks) + 5;
    }
}

void PaintRightMargin(QImage& picture, const QVector<MMLocationSet>& list, const QString& current) {
    picture.fill(Qt::white);
    QPainter p(&picture);
    QFont font = ImageMarginFont();
    for (const MMLocationSet& e : list) {
        const bool isCurrent = e.name == current;
        const QColor c = fromWindowsColor(e.color);
        p.setPen(QPen(c, isCurrent ? 3 : 2));
        p.setBrush(Qt::NoBrush);
        const int x = e.bracketX;
        p.drawPolyline(QPolygon({QPoint(x, e.top), QPoint(x + 4, e.top), QPoint(x + 4, e.bottom), QPoint(x, e.bottom)}));
        font.setBold(isCurrent);
        font.setUnderline(!e.link.isEmpty());
        p.setFont(font);
        p.setPen(c);
        // drawText expects the baseline, so the ascent is added to put the text's top at
        // rightLabelY.
        p.drawText(QPoint(x + 10, e.rightLabelY + QFontMetrics(font).ascent()), e.code);
        if (e.hasMemo) {
            p.setPen(QPen(Qt::black, 1));
            p.setBrush(fromWindowsColor(MainUnit::MemoBoxColor(e.memoType)));
            p.drawRect(QRect(QPoint(x + 1, e.rightLabelY - 1), QPoint(x + 6, e.rightLabelY + 12)));
            p.setBrush(Qt::white);
        }
    }
}

void PaintBottomMargin(QImage& picture, const QVector<MMLocationSet>& list, const QString& current) {
    picture.fill(Qt::white);
    QPainter p(&picture);
    QFont font = ImageMarginFont();
    const int h = ImageLabelHeight();
    for (const MMLocationSet& e : list) {
        const bool isCurrent = e.name == current;
        const QColor c = fromWindowsColor(e.color);
        p.setPen(QPen(c, isCurrent ? 3 : 2));
        p.setBrush(Qt::NoBrush);
        const int y = e.bottomLabelY;
        // The bracket opens upwards, with its long side six pixels below the row's start.
        p.drawPolyline(
            QPolygon({QPoint(e.left, y), QPoint(e.left, y + 6), QPoint(e.right, y + 6), QPoint(e.right, y)}));
        font.setBold(isCurrent);
        font.setUnderline(!e.link.isEmpty());
        p.setFont(font);
        p.setPen(c);
        p.drawText(QPoint(e.right + 4, y - h / 3 + QFontMetrics(font).ascent()), e.code);
        if (e.hasMemo) {
            const int m = (e.left + e.right) / 2;
            p.setPen(QPen(Qt::black, 1));
            p.setBrush(fromWindowsColor(MainUnit::MemoBoxColor(e.memoType)));
            p.drawRect(QRect(QPoint(m - 7, y + 3), QPoint(m + 6, y + 9)));
            p.setBrush(Qt::white);
        }
    }
}

int HitRightMargin(const QVector<MMLocationSet>& list, int x, int y, bool& overMemo) {
    overMemo = false;
    const QFontMetrics fm(ImageMarginFont());
    for (int i = 0; i < list.size(); ++i) {
        const MMLocationSet& e = list[i];
        const int bx = e.bracketX;
        const bool label = in(x, y, bx + 10, e.rightLabelY, bx + 10 + fm.horizontalAdvance(e.code), e.rightLabelY + fm.height());
        // The strip surrounds the bracket's vertical stroke at x + 4 by two pixels on either side,
        // which makes the thin line easier to hit.
        const bool strip = in(x, y, bx + 2, e.top, bx + 6, e.bottom);
        if (!label && !strip) continue;
        const int c = roundEven((e.top + e.bottom) / 2.0);
        overMemo = in(x, y, bx + 2, c - 6, bx + 6, c + 6);
        return i;
    }
    return -1;
}

int HitBottomMargin(const QVector<MMLocationSet>& list, int x, int y, bool& overMemo) {
    overMemo = false;
    const QFontMetrics fm(ImageMarginFont());
    for (int i = 0; i < list.size(); ++i) {
        const MMLocationSet& e = list[i];
        // The label follows the bracket in the same row, so one rectangle covers both.
        if (!in(x, y, e.left, e.bottomLabelY, e.right + 4 + fm.horizontalAdvance(e.code), e.bottomLabelY + 8)) continue;
        const int m = roundEven((e.left + e.right) / 2.0);
        overMemo = in(x, y, m - 6, e.bottomLabelY + 2, m + 6, e.bottomLabelY + 6);
        return i;
    }
    return -1;
}

}  // namespace MMEditFrm
