/*
 * Numbers, draws, loads and saves the icons that mark places on a map. A mark is one integer:
 * below kFirstCustom it indexes the fixed name list and is painted on demand, from there on it
 * counts through the PNG files of the user's folder in name order. The sheet functions lay the
 * marks out fifteen to a row, and the hit tests turn a click on a sheet back into the same
 * numbers, so the layout arithmetic of each pair has to agree. LoadMark is where a number, or a
 * custom file name, becomes a picture; GetplaceMarkIcon parses a stored reference and ends there
 * too.
 */
#include "geo/PlaceMarks.h"

#include <QDir>
#include <QFileInfo>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>
#include <QRegularExpression>
#include <QSaveFile>

#include <cmath>

namespace ChoosePlaceMarks {

int SelectedMark = 0;
QString SelectedCustomName;

// Number 0 is the first built-in mark, the yellow pushpin.
void Reset() {
    SelectedMark = 0;
    SelectedCustomName.clear();
}

namespace {

// The position in this list is the mark's number, so entries must not be reordered, inserted or
// removed: references hold the number. The pushpins take 0 to 7, the letters 8 to 33, the numerals
// 34 to 43, the coloured paddles 44 to 80 and the shapes 81 to 166.
QStringList makeNames() {
    QStringList n;
    for (const char* c : {"ylw", "blue", "grn", "ltblu", "pink", "purple", "red", "wht"})
        n << QStringLiteral("pushpin/%1-pushpin").arg(QLatin1String(c));
    for (char c = 'A'; c <= 'Z'; ++c) n << QStringLiteral("paddle/") + QLatin1Char(c);
    for (int i = 1; i <= 10; ++i) n << QStringLiteral("paddle/%1").arg(i);
    const char* const symbols[] = {"blank", "diamond", "circle", "square", "stars"};
    for (const char* c : {"blu", "grn", "ltblu", "pink"})
        for (const char* s : symbols) n << QStringLiteral("paddle/%1-%2").arg(QLatin1String(c), QLatin1String(s));
    // Starting at 1 leaves out "blank", which yellow, red and purple do not have; this group
    // therefore adds four names where white adds five.
    for (int i = 1; i < 5; ++i) n << QStringLiteral("paddle/ylw-%1").arg(QLatin1String(symbols[i]));
    for (const char* s : symbols) n << QStringLiteral("paddle/wht-%1").arg(QLatin1String(s));
    for (const char* c : {"red", "purple"})
        for (int i = 1; i < 5; ++i) n << QStringLiteral("paddle/%1-%2").arg(QLatin1String(c), QLatin1String(symbols[i]));
    // "snack_bar" stands here twice, as numbers 100 and 101. Dropping one would shift the number
    // of every mark after it.
    for (const char* s :
         {"arrow-reverse", "arrow", "track", "donut", "forbidden", "info-i", "polygon", "open-diamond", "square", "star",
          "target", "triangle", "cross-hairs", "placemark_square", "placemark_circle", "shaded_dot", "dining", "coffee",
          "bars", "snack_bar", "snack_bar", "woman", "wheel_chair_accessible", "parking_lot", "cabs", "bus", "truck",
          "rail", "airports", "ferry", "heliport", "subway", "tram", "info", "info_circle", "flag", "rainy", "water",
          "snowflake_simple", "marina", "fishing", "sailing", "swimming", "ski", "parks", "campfire", "picnic",
          "campground", "ranger_station", "toilets", "poi", "hiker", "cycling", "motorcycling", "horsebackriding", "play",
          "golf", "trail", "shopping", "movies", "convenience", "grocery", "arts", "homegardenbusiness", "electronics",
          "mecanic", "gas_stations", "realestate", "salon", "dollar", "euro", "yen", "firedept", "hospitals", "lodging",
          "phone", "caution", "earthquake", "falling_rocks", "post_office", "police", "sunny", "partly_cloudy", "volcano",
          "camera", "webcam"})
        n << QStringLiteral("shapes/") + QLatin1String(s);
    return n;
}

// The dash ends the colour word, so "blu-circle" does not match "blue" and "blue-pushpin" does not
// match "blu". Names without a colour, such as the paddles "A" or "10", fall through to blue.
QColor colourOf(const QString& name) {
    static const std::pair<const char*, QRgb> colours[] = {
        {"ylw", 0xF2C80F}, {"blue", 0x2A5BD7}, {"blu", 0x2A5BD7}, {"grn", 0x22A045}, {"ltblu", 0x4DB3EE},
        {"pink", 0xEE82C0}, {"purple", 0x8A46C8}, {"red", 0xD7302A}, {"wht", 0xF4F4F4}};
    for (const auto& [key, rgb] : colours)
        if (name.startsWith(QLatin1String(key) + QLatin1Char('-'))) return QColor::fromRgb(rgb);
    return QColor::fromRgb(0x2A5BD7);
}

// Corners alternate between the outer and the inner radius, starting straight up because y grows
// downwards. Five points give ten corners 36 degrees apart; equal radii give a regular polygon
// with twice as many corners as points.
QPolygonF star(QPointF c, double outer, double inner, int points = 5) {
    QPolygonF p;
    for (int i = 0; i < 2 * points; ++i) {
        const double a = -M_PI / 2 + i * M_PI / points;
        const double r = i % 2 ? inner : outer;
        p << QPointF(c.x() + r * std::cos(a), c.y() + r * std::sin(a));
    }
    return p;
}

// A symbol not listed here draws nothing, which is how "blank" paddles get an empty head.
void drawSymbol(QPainter& p, const QString& symbol, QPointF c, double r, const QColor& colour) {
    p.setBrush(colour);
    p.setPen(Qt::NoPen);
    if (symbol == QLatin1String("diamond"))
        p.drawPolygon(QPolygonF({QPointF(c.x(), c.y() - r), QPointF(c.x() + r, c.y()), QPointF(c.x(), c.y() + r),
                                 QPointF(c.x() - r, c.y())}));
    else if (symbol == QLatin1String("circle"))
        p.drawEllipse(c, r * 0.8, r * 0.8);
    else if (symbol == QLatin1String("square"))
        p.drawRect(QRectF(c.x() - r * 0.7, c.y() - r * 0.7, r * 1.4, r * 1.4));
    else if (symbol == QLatin1String("stars"))
        p.drawPolygon(star(c, r, r * 0.45));
}

// A paddle: a round head over a point, the symbol or label inside the head.
void drawPaddle(QPainter& p, double s, const QString& shortName) {
    const QColor fill = colourOf(shortName);
    QPainterPath path;
    const QPointF head(s / 2, s * 0.36);
    const double r = s * 0.3;
    path.addEllipse(head, r, r);
    QPainterPath tip;
    tip.addPolygon(QPolygonF({QPointF(s / 2 - r * 0.75, s * 0.5), QPointF(s / 2 + r * 0.75, s * 0.5), QPointF(s / 2, s * 0.97)}));
    // Uniting the two shapes leaves one outline; drawn separately, their borders would cross where
    // the tip enters the head.
    path = path.united(tip);
    p.setPen(QPen(fill.darker(160), std::max(1.0, s / 32)));
    p.setBrush(fill);
    p.drawPath(path);
    // The part after the dash: "ltblu-circle" gives "circle", while "A" and "10" give nothing and
    // are written as a label instead.
    const QString symbol = shortName.section(QLatin1Char('-'), 1);
    // Of the colours above only white, with a lightness of 244, passes 200 and gets dark ink;
    // yellow is at 128 and pink at 184.
    const QColor ink = fill.lightness() > 200 ? QColor(60, 60, 60) : QColor(Qt::white);
    if (!symbol.isEmpty()) {
        drawSymbol(p, symbol, head, r * 0.55, ink);
        return;
    }
    QFont f = p.font();
    f.setBold(true);
    // Two characters need a smaller font to fit the head: at size 32 the radius is 9.6, so "A"
    // gets 12 pixels and "10" gets 9. The floor of 4 keeps the pixel size valid, as QFont rejects
    // zero.
    f.setPixelSize(std::max(4, int(r * (shortName.size() > 1 ? 0.95 : 1.3))));
    p.setFont(f);
    p.setPen(ink);
    p.drawText(QRectF(head.x() - r, head.y() - r, 2 * r, 2 * r), Qt::AlignCenter, shortName);
}

// The needle is drawn first so that the head covers its upper end.
void drawPushpin(QPainter& p, double s, const QString& shortName) {
    const QColor fill = colourOf(shortName);
    p.setPen(QPen(QColor(90, 90, 90), std::max(1.0, s / 16)));
    p.drawLine(QPointF(s * 0.45, s * 0.45), QPointF(s * 0.2, s * 0.95));
    p.setPen(QPen(fill.darker(170), std::max(1.0, s / 32)));
    p.setBrush(fill);
    p.drawEllipse(QPointF(s * 0.55, s * 0.3), s * 0.24, s * 0.24);
}

// The initials shown on a map symbol that is not a plain shape: one word gives its first three
// letters; a few that would read alike get their own.
QString abbreviation(const QString& shortName) {
    // Three letters would give "Cam" for both campfire and campground, "Rai" for rainy and rail,
    // and "Tra" for trail and tram.
    static const std::pair<const char*, const char*> own[] = {
        {"campfire", "Cf"}, {"campground", "Cg"}, {"rainy", "Rn"}, {"trail", "Trl"}};
    for (const auto& [name, text] : own)
        if (shortName == QLatin1String(name)) return QString::fromLatin1(text);
    const QStringList words = shortName.split(QRegularExpression(QStringLiteral("[_-]")), Qt::SkipEmptyParts);
    if (words.size() == 1) return shortName.left(1).toUpper() + shortName.mid(1, 2);
    QString a;
    // "gas_stations" becomes "GS" and "wheel_chair_accessible" becomes "WCA". Empty parts were
    // skipped in the split, so each word has a first letter.
    for (const QString& w : words) a += w.at(0).toUpper();
    return a.left(3);
}

// Names with a geometric form get their own branch and all others share the lettered tile at the
// end; n serves just to choose that tile's colour.
void drawShape(QPainter& p, double s, const QString& name, int n) {
    const QPointF c(s / 2, s / 2);
    const double r = s * 0.42;
    const QColor ink(40, 70, 160);
    p.setPen(QPen(ink, std::max(1.0, s / 16)));
    p.setBrush(Qt::NoBrush);
    if (name == QLatin1String("arrow") || name == QLatin1String("arrow-reverse")) {
        // The sign mirrors the arrow about the centre: 1 points right, -1 left.
        const double d = name == QLatin1String("arrow") ? 1 : -1;
        p.setBrush(ink);
        p.drawPolygon(QPolygonF({QPointF(c.x() + d * r, c.y()), QPointF(c.x() - d * r * 0.3, c.y() - r * 0.8),
                                 QPointF(c.x() - d * r * 0.3, c.y() + r * 0.8)}));
        p.drawLine(QPointF(c.x() - d * r, c.y()), c);
    } else if (name == QLatin1String("track")) {
        p.drawLine(QPointF(c.x() - r, c.y() + r), QPointF(c.x() + r, c.y() - r));
    } else if (name == QLatin1String("donut")) {
        p.setPen(QPen(ink, s * 0.14));
        p.drawEllipse(c, r * 0.7, r * 0.7);
    } else if (name == QLatin1String("forbidden")) {
        p.setPen(QPen(QColor(200, 30, 30), s * 0.1));
        p.drawEllipse(c, r * 0.85, r * 0.85);
        p.drawLine(QPointF(c.x() - r * 0.6, c.y() - r * 0.6), QPointF(c.x() + r * 0.6, c.y() + r * 0.6));
    } else if (name == QLatin1String("polygon")) {
        p.drawPolygon(star(c, r, r, 3));  // a hexagon
    } else if (name == QLatin1String("open-diamond")) {
        p.drawPolygon(QPolygonF({QPointF(c.x(), c.y() - r), QPointF(c.x() + r, c.y()), QPointF(c.x(), c.y() + r),
                                 QPointF(c.x() - r, c.y())}));
    } else if (name == QLatin1String("square") || name == QLatin1String("placemark_square")) {
        p.setBrush(name == QLatin1String("square") ? QBrush(ink) : QBrush(QColor(250, 210, 40)));
        p.drawRect(QRectF(c.x() - r * 0.7, c.y() - r * 0.7, r * 1.4, r * 1.4));
    } else if (name == QLatin1String("star")) {
        p.setBrush(QColor(250, 210, 40));
        p.drawPolygon(star(c, r, r * 0.45));
    } else if (name == QLatin1String("target") || name == QLatin1String("cross-hairs")) {
        p.drawEllipse(c, r * 0.8, r * 0.8);
        if (name == QLatin1String("target")) p.drawEllipse(c, r * 0.35, r * 0.35);
        p.drawLine(QPointF(c.x() - r, c.y()), QPointF(c.x() + r, c.y()));
        p.drawLine(QPointF(c.x(), c.y() - r), QPointF(c.x(), c.y() + r));
    } else if (name == QLatin1String("triangle") || name == QLatin1String("caution")) {
        p.setBrush(name == QLatin1String("caution") ? QBrush(QColor(250, 200, 0)) : QBrush(ink));
        p.drawPolygon(QPolygonF({QPointF(c.x(), c.y() - r), QPointF(c.x() + r, c.y() + r * 0.8),
                                 QPointF(c.x() - r, c.y() + r * 0.8)}));
    } else if (name == QLatin1String("placemark_circle") || name == QLatin1String("shaded_dot")) {
        p.setBrush(name == QLatin1String("shaded_dot") ? QBrush(QColor(120, 120, 120)) : QBrush(QColor(250, 210, 40)));
        p.drawEllipse(c, r * 0.6, r * 0.6);
    } else {
        // A map symbol: a rounded tile in a colour of its group with its initials.
        static const QRgb tiles[] = {0x2A5BD7, 0x22A045, 0xD7302A, 0x8A46C8, 0xE07B10, 0x2C8C9C};
        // The colour follows from the number alone: "dining" is 97, and 97 % 6 = 1 picks the
        // second tile colour. The remainder must not be negative, which DrawBuiltInMark ensures by
        // its range check.
        const QColor tile = QColor::fromRgb(tiles[n % 6]);
        p.setPen(QPen(tile.darker(150), std::max(1.0, s / 32)));
        p.setBrush(tile);
        p.drawRoundedRect(QRectF(s * 0.06, s * 0.06, s * 0.88, s * 0.88), s * 0.18, s * 0.18);
        QFont f = p.font();
        f.setBold(true);
        const QString a = abbreviation(name);
        f.setPixelSize(std::max(4, int(s * (a.size() > 2 ? 0.3 : 0.42))));
        p.setFont(f);
        p.setPen(Qt::white);
        p.drawText(QRectF(0, 0, s, s), Qt::AlignCenter, a);
    }
}

// The colour of the left corners is cleared wherever it occurs in the picture, not just around the
// edge. A picture whose top left corner is already partly transparent, or whose two corners
// differ, comes back with its pixels unchanged.
QImage transparentKeyed(QImage img) {
    // Pictures without their own transparency show through where their two left corners agree.
    img = img.convertToFormat(QImage::Format_ARGB32);
    // A file that could not be read arrives as a null image and must leave before pixel() is
    // called on it.
    if (img.isNull() || img.width() < 1 || img.height() < 1) return img;
    const QRgb top = img.pixel(0, 0), bottom = img.pixel(0, img.height() - 1);
    if (qAlpha(top) < 255 || top != bottom) return img;
    for (int y = 0; y < img.height(); ++y) {
        // The cast holds because the image was converted to ARGB32, where each pixel is one QRgb.
        auto* line = reinterpret_cast<QRgb*>(img.scanLine(y));
        for (int x = 0; x < img.width(); ++x)
            if (line[x] == top) line[x] = qRgba(0, 0, 0, 0);
    }
    return img;
}

}  // namespace

// Built on first use and kept for the life of the program, so the reference stays valid.
const QStringList& PlaceMarkNames() {
    static const QStringList names = makeNames();
    return names;
}

QString ShortName(int builtInNo) {
    const QStringList& names = PlaceMarkNames();
    if (builtInNo < 0 || builtInNo >= names.size()) return {};
    return names[builtInNo].section(QLatin1Char('/'), 1);
}

// Both corners of this QRect belong to it, hence the -1: each cell is 32 by 32. Mark 17 is in
// column 2 of row 1, with its top left corner at (79, 36).
QRect BuiltInCell(int n) {
    const int c = n % 15, r = n / 15;
    return QRect(QPoint(38 * c + 3, 35 * r + 1), QPoint(38 * c + 35 - 1, 35 * r + 33 - 1));
}

QImage BuiltInSheet() {
    QImage sheet(15 * 38, 12 * 35, QImage::Format_ARGB32);
    sheet.fill(Qt::white);
    QPainter p(&sheet);
    for (int n = 0; n < kBuiltInCount; ++n) p.drawImage(BuiltInCell(n).topLeft(), DrawBuiltInMark(n, 32));
    return sheet;
}

// The cell size comes from the sheet as displayed, so a scaled sheet works too. On the unscaled
// 570 by 420 sheet a click at (80, 40) gives row 1, column 2 and so mark 17. Gaps between the
// marks count as part of their cell.
int BuiltInAt(int x, int y, int sheetWidth, int sheetHeight) {
    const int rowHeight = sheetHeight / 12, columnWidth = sheetWidth / 15;
    if (x < 0 || y < 0 || rowHeight <= 0 || columnWidth <= 0) return -1;
    const int row = y / rowHeight, column = x / columnWidth;
    // The last row holds two marks, 165 and 166. The column is checked because the width is
    // divided with truncation: at 584 pixels a column is 38 wide and x = 575 would land in a
    // sixteenth one.
    if (row > 11 || column > 14 || (row == 11 && column > 1)) return -1;
    return 15 * row + column;
}

QImage DrawBuiltInMark(int n, int size) {
    if (n < 0 || n >= kBuiltInCount || size <= 0) return {};
    QImage img(size, size, QImage::Format_ARGB32);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    // The index is covered by the check above as long as kBuiltInCount does not exceed the 167
    // names of makeNames.
    const QString entry = PlaceMarkNames()[n];
    const QString folder = entry.section(QLatin1Char('/'), 0, 0), name = entry.section(QLatin1Char('/'), 1);
    if (folder == QLatin1String("pushpin"))
        drawPushpin(p, size, name);
    else if (folder == QLatin1String("paddle"))
        drawPaddle(p, size, name);
    else
        drawShape(p, size, name, n);
    return img;
}

// Name order decides the custom numbers, so adding or deleting a file shifts the numbers of those
// after it. That is why LoadMark trusts a file name before a number.
QStringList CustomMarkFiles(const QString& folder) {
    if (folder.isEmpty()) return {};
    return QDir(folder).entryList({QStringLiteral("*.png")}, QDir::Files, QDir::Name);
}

QImage CustomSheet(const QString& folder, int width, int height) {
    // The lower bound of one pixel keeps the image valid for painting.
    QImage sheet(std::max(1, width), std::max(1, height), QImage::Format_ARGB32);
    sheet.fill(Qt::white);
    QPainter p(&sheet);
    const QStringList files = CustomMarkFiles(folder);
    for (int i = 0; i < files.size(); ++i) {
        const QImage icon = transparentKeyed(QImage(QDir(folder).filePath(files[i])));
        // An unreadable file leaves its cell empty instead of moving the next one up, so that
        // CustomAt still finds the right file by position.
        if (icon.isNull()) continue;
        p.drawImage(QRect(38 * (i % 15) + 3, 38 * (i / 15) + 3, 33, 33), icon);
    }
    return sheet;
}

// Rows start 4 pixels down. On a sheet of 570 by 418 a click at (50, 45) is in row 41 / 38 = 1 and
// column 1, giving index 16, which counts if the folder has at least 17 files.
int CustomAt(int x, int y, int sheetWidth, int sheetHeight, const QString& folder) {
    const int rowHeight = sheetHeight / 11, columnWidth = sheetWidth / 15;
    if (x < 0 || y - 4 < 0 || rowHeight <= 0 || columnWidth <= 0) return -1;
    const int row = (y - 4) / rowHeight, column = x / columnWidth;
    if (column > 14) return -1;
    const int index = 15 * row + column;
    return index < CustomMarkFiles(folder).size() ? kFirstCustom + index : -1;
}

// A custom mark is looked up by name first and its number corrected to the file's present
// position; the given number serves when the name is empty or not in the folder.
MarkPicture LoadMark(int number, const QString& customName, const QString& folder, int size) {
    MarkPicture out;
    out.number = number;
    if (number < kFirstCustom) {
        out.image = DrawBuiltInMark(number, size);
        return out;
    }
    const QStringList files = CustomMarkFiles(folder);
    int index = customName.isEmpty() ? -1 : int(files.indexOf(customName));
    if (index >= 0)
        out.number = kFirstCustom + index;
    else
        index = number - kFirstCustom;
    // The number and name asked for are kept although there is no picture, so the caller can still
    // tell which mark was meant.
    if (index < 0 || index >= files.size()) {
        out.customName = customName;
        return out;
    }
    out.customName = files[index];
    const QImage picture = transparentKeyed(QImage(QDir(folder).filePath(files[index])));
    if (!picture.isNull())
        out.image = picture.scaled(size, size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    return out;
}

// A reference is one leading character, three digits and, for custom marks, the file name: "x012"
// is mark 12, the paddle "E". Text without a number there is taken as part of a built-in name.
MarkPicture GetplaceMarkIcon(const QString& reference, const QString& folder, int size) {
    bool ok = false;
    const int number = reference.mid(1, 3).toInt(&ok);
    if (!ok) {
        const QStringList& names = PlaceMarkNames();
        // The search runs from the end, so "arrow" finds "shapes/arrow" (82) before
        // "shapes/arrow-reverse" (81), which contains it as well. An empty reference would match
        // every name, hence the check.
        for (int i = int(names.size()) - 1; i >= 0; --i)
            if (!reference.isEmpty() && names[i].contains(reference)) return LoadMark(i, QString(), folder, size);
        return {};
    }
    return LoadMark(number, number >= kFirstCustom ? reference.mid(4) : QString(), folder, size);
}

// Gives the area of a 64 by 64 icon that a picture of this size fills. A square picture of up to
// 32 pixels is stretched over the whole icon.
QRect PlaceMarkRect(int w, int h) {
    int left = 0, top = 0, right = 63, bottom = 63;
    if (w > 32 || h > 32) {
        if (w < 64) {
            left = (64 - w) / 2;
            right = left + w;
        }
        if (h < 64) top = 64 - h;
    }
    // The shorter side is narrowed in proportion and centred: for 100 by 200, d = 64 - 32 = 32 and
    // e = 16, so left is 16 and right is 63 - 16 = 47.
    if (h > w && h > 0) {
        const int d = 64 - int(std::nearbyint(64.0 * w / h)), e = d / 2;
        left = e;
        right = right - (d - e);
    } else if (w > h && w > 0) {
        const int d = 64 - int(std::nearbyint(64.0 * h / w)), e = d / 2;
        top = e;
        bottom = right - (d - e);
    }
    return QRect(QPoint(left, top), QPoint(right, bottom));
}

// Returns the file name under which the icon was stored, or an empty text on failure. The
// extension is replaced, so "cafe.jpg" is saved as "cafe.png".
QString SavePlaceMark(const QImage& picture, const QString& name, const QString& folder) {
    if (picture.isNull() || folder.isEmpty()) return {};
    // Only the file's own name is used: an icon is never written outside the place-mark folder.
    const QString base = QFileInfo(name).completeBaseName();
    if (base.isEmpty()) return {};
    const QString fileName = base + QStringLiteral(".png");
    const QImage source = picture.convertToFormat(QImage::Format_ARGB32);
    const QRgb topLeft = source.pixel(0, 0), bottomLeft = source.pixel(0, source.height() - 1);
    // When the left corners agree, their colour also fills the margins, so picture background and
    // margins turn transparent together. Otherwise a fixed olive fills them.
    const QColor key = topLeft == bottomLeft ? QColor::fromRgba(topLeft) : QColor(0x80, 0x80, 0x00);
    QImage icon(64, 64, QImage::Format_ARGB32);
    icon.fill(key);
    {
        // The inner block ends the painter before the pixels are edited directly below.
        QPainter p(&icon);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        const QRect r = PlaceMarkRect(source.width(), source.height());
        p.drawImage(QRect(r.left(), r.top(), r.right() - r.left(), r.bottom() - r.top()), source);
    }
    // The background colour is the icon's transparent colour.
    const QRgb keyRgb = key.rgba();
    // An exact match is required, so pixels blended with the background by the smooth scaling keep
    // their colour.
    for (int y = 0; y < 64; ++y) {
        auto* line = reinterpret_cast<QRgb*>(icon.scanLine(y));
        for (int x = 0; x < 64; ++x)
            if (line[x] == keyRgb) line[x] = qRgba(0, 0, 0, 0);
    }
    QDir().mkpath(folder);
    // QSaveFile replaces the target at commit, so a failed write leaves an existing icon of that
    // name as it was.
    QSaveFile f(QDir(folder).filePath(fileName));
    if (!f.open(QIODevice::WriteOnly) || !icon.save(&f, "PNG") || !f.commit()) return {};
    return fileName;
}

// Any directory part is dropped, so the name refers to a file directly in the folder. The default
// custom icon is refused, and false is also the answer when the file does not exist.
bool DeletePlaceMark(const QString& name, const QString& folder) {
    const QString file = QFileInfo(name).fileName();
    if (file.isEmpty() || file == QLatin1String(kDefaultCustom)) return false;
    return QFile::remove(QDir(folder).filePath(file));
}

}  // namespace ChoosePlaceMarks
