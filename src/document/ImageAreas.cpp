/*
 * Reads the area text of an image and measures the rectangles in it. Lines are found by plain
 * substring search, so the text a caller passes decides how exact the match is. GetTotalArea does
 * the measuring for both the code sizes and the overlap percentage, and counts pixels covered
 * twice only once. Edges are coordinates: width is right minus left.
 */
#include "document/ImageAreas.h"

#include <QRegion>

#include <algorithm>
#include <cmath>

#include "core/KMiscText.h"

namespace MMEdit {

QStringList AreaLines(const QString& text) {
    QString t = text;
    // CR LF has to go first; otherwise the next replacement would turn each pair into two line
    // breaks. Empty text ends as an empty list, which callers take to mean that there is no area
    // text.
    t.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    t.replace(u'\r', u'\n');
    QStringList lines = t.split(u'\n');
    if (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
    return lines;
}

double ImageAreaK(const QStringList& lines) {
    if (lines.isEmpty()) return 0;
    bool okW = false, okH = false;
    const double w = KMisc::GetToken(lines.first(), 2).trimmed().toDouble(&okW);
    const double h = KMisc::GetToken(lines.first(), 3).trimmed().toDouble(&okH);
    if (!okW || !okH || w <= 0 || h <= 0) return 0;
    return w * h / 1000.0;
}

void GBookmarkGetList(QStringList& lines) {
    QStringList names;
    for (const QString& line : lines) {
        if (!line.startsWith(u'[')) continue;
        // A bracketed line without "] " still adds an entry, an empty name.
        const qsizetype close = line.indexOf(QStringLiteral("] "));
        names.append(close < 0 ? QString() : line.mid(close + 2));
    }
    lines = names;
}

AreaRect GetRectangle(const QString& line) {
    const qsizetype close = line.indexOf(u']');
    QString coords = line.mid(1, close < 0 ? -1 : close - 1);
    coords.replace(u',', u'\t');
    return {KMisc::GetTokenI(coords, 1, -1), KMisc::GetTokenI(coords, 2, -1), KMisc::GetTokenI(coords, 3, -1),
            KMisc::GetTokenI(coords, 4, -1)};
}

AreaRect GetCodeRect(const QString& name, const QStringList& lines) {
    // Index 0 is the header and holds no rectangle.
    for (qsizetype i = 1; i < lines.size(); ++i)
        if (lines[i].contains(name)) return GetRectangle(lines[i]);
    return {};
}

double GetTotalArea(const QString& text, const QStringList& lines) {
    QRegion region;
    for (const QString& line : lines) {
        if (!line.contains(text)) continue;
        const AreaRect r = GetRectangle(line);
        if (r.right <= r.left || r.bottom <= r.top) continue;
        // QRect built from two points includes its last pixel, hence the -1: [0,0,100,50] covers 0
        // to 99 by 0 to 49, 5000 pixels, and adds 5.0 to the result.
        region += QRect(QPoint(r.left, r.top), QPoint(r.right - 1, r.bottom - 1));
    }
    qint64 sum = 0;
    for (const QRect& r : region) sum += qint64(r.width()) * r.height();
    return sum * 0.001;
}

double GetCodePixels(const QString& codeOrName, const QStringList& lines) {
    // The bracket before and the colon after make the code match whole, so "Tree" does not also
    // count "Appletree".
    if (!codeOrName.contains(u':')) return GetTotalArea(QStringLiteral("] ") + codeOrName + u':', lines);
    return GetTotalArea(codeOrName, lines);
}

namespace {
bool inside(int x, int y, const AreaRect& r) {
    return x >= r.left && x <= r.right && y >= r.top && y <= r.bottom;
}
bool cornerIn(const AreaRect& a, const AreaRect& b) {
    return inside(a.left, a.top, b) || inside(a.left, a.bottom, b) || inside(a.right, a.top, b) ||
           inside(a.right, a.bottom, b);
}
}  // namespace

bool IsRectOverlap(const AreaRect& r1, const AreaRect& r2) {
    // Both directions are needed: a rectangle that encloses the other has no corner inside it.
    return cornerIn(r1, r2) || cornerIn(r2, r1);
}

bool IsRectNear(const AreaRect& r1, const AreaRect& r2, int margin) {
    const AreaRect big{r1.left - margin, r1.top - margin, r1.right + margin, r1.bottom + margin};
    return IsRectOverlap(big, r2);
}

bool IsRectIncluded(const AreaRect& r1, const AreaRect& r2) {
    return inside(r1.left, r1.top, r2) && inside(r1.right, r1.bottom, r2);
}

int PctRectOverlap(const AreaRect& r1, const AreaRect& r2) {
    if (!IsRectOverlap(r1, r2)) return 0;
    const double a1 = r1.area() * 0.001, a2 = r2.area() * 0.001;
    if (a1 <= 0 || a2 <= 0) return 0;
    auto line = [](const AreaRect& r) {
        return QStringLiteral("[%1,%2,%3,%4] ").arg(r.left).arg(r.top).arg(r.right).arg(r.bottom);
    };
    const double u = GetTotalArea(QStringLiteral("]"), {line(r1), line(r2)});
    // The two areas less their union leave the shared part. [0,0,100,100] and [50,0,150,100] give
    // 10 + 10 - 15 = 5, which is 50 percent of either.
    const double o = a1 + a2 - u;
    const double p = std::min(o / a1 * 100.0, o / a2 * 100.0);
    return int(std::nearbyint(p));  // the default rounding mode takes halves to even
}

}  // namespace MMEdit
