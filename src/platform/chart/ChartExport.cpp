/*
 * Turns a chart into a tab-separated table, a picture, an SVG drawing or the program's own JSON
 * chart file, and reads that last form back. Each file is first built completely in memory and
 * then handed to writeAtomically, so a failed save does not leave a half-written file.
 * SaveChartToFile chooses the form from the file name's extension. ChartToStream and
 * ChartFromStream share their key names and the numeric values of the enums, so a change to one
 * needs the matching change in the other.
 */
#include "platform/chart/ChartExport.h"

#include "platform/chart/ChartPalettes.h"
#include "platform/chart/ChartRenderer.h"

#include <QBuffer>
#include <QPainter>
#include <QSaveFile>
#include <QSvgGenerator>

namespace kv::chart {

namespace {

// Fifteen significant digits keep 0.1 as "0.1" instead of showing binary rounding noise. The
// decimal separator is a point in every locale.
QString cell(double v) {
    return QString::number(v, 'g', 15);
}

// QSaveFile writes to a temporary file and puts it in place of the target only in commit(). Every
// earlier return therefore leaves an existing file as it was. A short write counts as a failure.
bool writeAtomically(const QString& fileName, const QByteArray& bytes) {
    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly)) return false;
    if (file.write(bytes) != bytes.size()) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

}  // namespace

// Writes one line per series, under a header line of point labels. The labels come from the first
// series alone, and values are matched to them by position. A chart without series gives just the
// title line, or an empty text when there is no title.
QString ChartDataToText(const TChart& chart, const QString& title) {
    QString text;
    if (!title.isEmpty()) text += title + QLatin1Char('\n');
    if (chart.SeriesCount() == 0) return text;
    const TChartSeries& first = chart.Series(0);
    // The empty first cell stands above the column of series titles, so each label lines up with
    // its values.
    QStringList header{QString()};
    for (const TChartPoint& p : first.points) header << p.label;
    text += header.join(QLatin1Char('\t')) + QLatin1Char('\n');
    for (int i = 0; i < chart.SeriesCount(); ++i) {
        const TChartSeries& s = chart.Series(i);
        QStringList row{s.title};
        for (const TChartPoint& p : s.points) row << cell(p.value);
        text += row.join(QLatin1Char('\t')) + QLatin1Char('\n');
    }
    return text;
}

bool SaveChartPng(const TChart& chart, const QString& fileName, const QSize& size) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // The picture is encoded into memory first, so a failure here returns before the target file
    // is touched.
    if (!RenderChart(chart, size).save(&buffer, "PNG")) return false;
    return writeAtomically(fileName, bytes);
}

QByteArray ChartSvg(const TChart& chart, const QSize& size) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QSvgGenerator svg;
    // The generator's device, size, resolution and view box must be set before the painter starts
    // on it; they cannot be changed while painting is under way.
    svg.setOutputDevice(&buffer);
    svg.setSize(size);
    svg.setResolution(96);
    // With the view box equal to the size, one drawing unit is one pixel, so PaintChart can work
    // in the same coordinates as for a picture.
    svg.setViewBox(QRect(QPoint(0, 0), size));
    svg.setTitle(chart.title.join(QLatin1Char(' ')));
    QPainter painter(&svg);
    PaintChart(painter, chart, QRectF(QPointF(0, 0), QSizeF(size)));
    // The generator completes the document when painting ends, so the bytes are not usable before
    // this call.
    painter.end();
    return bytes;
}

bool SaveChartSvg(const TChart& chart, const QString& fileName, const QSize& size) {
    return writeAtomically(fileName, ChartSvg(chart, size));
}

}  // namespace kv::chart

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace kv::chart {

namespace {

// ChartFromStream accepts exactly this number, so raising it makes the program refuse files saved
// before.
constexpr int kStreamVersion = 1;
constexpr int kMaxStreamSeries = 100000;
// Counted over all series together, not for each one.
constexpr int kMaxStreamPoints = 1000000;

QJsonObject fontJson(const TChartFont& f) {
    return {{"color", f.color},   {"height", f.height},       {"name", f.name},       {"pitch", f.pitch},
            {"ppi", f.pixelsPerInch}, {"size", f.size},        {"bold", f.bold},       {"italic", f.italic},
            {"underline", f.underline}, {"strikeOut", f.strikeOut}};
}

// A key that is missing or holds the wrong type keeps the value from def, so a partial or empty
// object still gives a complete font. The keys must match those of fontJson.
TChartFont fontOf(const QJsonObject& o, const TChartFont& def) {
    TChartFont f = def;
    f.color = o.value("color").toInt(f.color);
    f.height = o.value("height").toInt(f.height);
    f.name = o.value("name").toString(f.name);
    f.pitch = o.value("pitch").toInt(f.pitch);
    f.pixelsPerInch = o.value("ppi").toInt(f.pixelsPerInch);
    f.size = o.value("size").toInt(f.size);
    f.bold = o.value("bold").toBool(f.bold);
    f.italic = o.value("italic").toBool(f.italic);
    f.underline = o.value("underline").toBool(f.underline);
    f.strikeOut = o.value("strikeOut").toBool(f.strikeOut);
    return f;
}

QJsonObject axisJson(const TChartAxis& a) {
    return {{"visible", a.visible},          {"autoMax", a.automaticMaximum}, {"autoMin", a.automaticMinimum},
            {"min", a.minimum},              {"max", a.maximum},              {"increment", a.increment},
            {"inverted", a.inverted},        {"start", a.startPosition},      {"end", a.endPosition},
            {"title", a.title},              {"titleFont", fontJson(a.titleFont)}, {"grid", a.gridVisible},
            {"gridStyle", a.gridStyle},      {"labelAngle", a.labelAngle},    {"alternate", a.labelsAlternate},
            {"separation", a.labelSeparation}, {"labelFont", fontJson(a.labelFont)}, {"minorTicks", a.minorTicksVisible},
            {"format", a.valueFormat}};
}

// Changes the axis in place and keeps its present value for every key it cannot read. Called on a
// new chart's axes, this preserves the defaults that differ between them, such as the left axis's
// label separation of 40.
void readAxis(const QJsonObject& o, TChartAxis& a) {
    a.visible = o.value("visible").toBool(a.visible);
    a.automaticMaximum = o.value("autoMax").toBool(a.automaticMaximum);
    a.automaticMinimum = o.value("autoMin").toBool(a.automaticMinimum);
    a.minimum = o.value("min").toDouble(a.minimum);
    a.maximum = o.value("max").toDouble(a.maximum);
    a.increment = o.value("increment").toDouble(a.increment);
    a.inverted = o.value("inverted").toBool(a.inverted);
    a.startPosition = o.value("start").toDouble(a.startPosition);
    a.endPosition = o.value("end").toDouble(a.endPosition);
    a.title = o.value("title").toString(a.title);
    a.titleFont = fontOf(o.value("titleFont").toObject(), a.titleFont);
    a.gridVisible = o.value("grid").toBool(a.gridVisible);
    // Grid styles are numbered 0 to 4; a stored 9 becomes 4.
    a.gridStyle = std::clamp(o.value("gridStyle").toInt(a.gridStyle), 0, 4);
    a.labelAngle = o.value("labelAngle").toInt(a.labelAngle);
    a.labelsAlternate = o.value("alternate").toBool(a.labelsAlternate);
    a.labelSeparation = o.value("separation").toInt(a.labelSeparation);
    a.labelFont = fontOf(o.value("labelFont").toObject(), a.labelFont);
    a.minorTicksVisible = o.value("minorTicks").toBool(a.minorTicksVisible);
    a.valueFormat = o.value("format").toString(a.valueFormat);
}

// Turns a stored number into an enum value, or gives def when it is no whole number or out of
// range. The enumerators must run from 0 without gaps, and count is how many there are: with a
// count of 4, 3 is accepted and 4 gives def. A new enumerator belongs at the end, with count
// raised at the call, because inserting one earlier would change the meaning of files already
// saved.
template <typename E>
E enumOf(const QJsonValue& v, E def, int count) {
    const int i = v.toInt(static_cast<int>(def));
    return i >= 0 && i < count ? static_cast<E>(i) : def;
}

}  // namespace

// Enums are stored as their numbers, and palette colours as the actual colour of each series
// beside the palette index, so a series recoloured by hand keeps its colour.
QByteArray ChartToStream(const TChart& c) {
    QJsonArray series;
    for (int i = 0; i < c.SeriesCount(); ++i) {
        const TChartSeries& s = c.Series(i);
        QJsonArray points;
        // A point is a bare array of value, label and colour, which the reader takes by position,
        // so this order is part of the format. A point without its own colour stores clNone.
        for (const TChartPoint& p : s.points) points.append(QJsonArray{p.value, p.label, p.color});
        series.append(QJsonObject{{"title", s.title},
                                  {"kind", static_cast<int>(s.kind)},
                                  {"color", s.color},
                                  {"colorEach", s.colorEachPoint},
                                  {"penWidth", s.penWidth},
                                  {"penVisible", s.penVisible},
                                  {"outline", s.outlineVisible},
                                  {"outlineColor", s.outlineColor},
                                  {"solid", s.brushSolid},
                                  {"transparency", s.transparency},
                                  {"marks", s.marks.visible},
                                  {"arrows", s.marks.arrowVisible},
                                  {"pointer", s.pointer.visible},
                                  {"pointerStyle", static_cast<int>(s.pointer.style)},
                                  {"barWidth", s.barWidthPercent},
                                  {"depth", s.depth},
                                  {"dark3D", s.dark3D},
                                  {"barStyle", s.barStyle},
                                  {"points", points}});
    }
    const QJsonObject root{
        {"format", "korvadel-chart"},
        {"version", kStreamVersion},
        {"title", QJsonArray::fromStringList(c.title)},
        {"titleFont", fontJson(c.titleFont)},
        {"left", axisJson(c.leftAxis)},
        {"bottom", axisJson(c.bottomAxis)},
        {"right", axisJson(c.rightAxis)},
        {"legend", QJsonObject{{"visible", c.legend.visible}, {"alignment", static_cast<int>(c.legend.alignment)}, {"topPos", c.legend.topPos}}},
        {"view3D", QJsonObject{{"on", c.view3D.view3D}, {"elevation", c.view3D.elevation}, {"rotation", c.view3D.rotation},
                               {"perspective", c.view3D.perspective}, {"zoom", c.view3D.zoom}, {"orthogonal", c.view3D.orthogonal},
                               {"percent", c.view3D.chart3DPercent}}},
        {"palette", c.PaletteIndex()},
        {"multiBar", static_cast<int>(c.multiBar)},
        {"multiArea", static_cast<int>(c.multiArea)},
        {"series", series},
    };
    return QJsonDocument(root).toJson(QJsonDocument::Indented);
}

// The caller's chart is replaced only after everything has been read; on failure it stays
// unchanged and the reason goes to error, which may be null.
bool ChartFromStream(const QByteArray& bytes, TChart& chart, QString* error) {
    auto fail = [&](const QString& why) {
        if (error) *error = why;
        return false;
    };
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &parseError);
    if (doc.isNull() || !doc.isObject()) return fail(QStringLiteral("The file is no chart file"));
    const QJsonObject root = doc.object();
    if (root.value("format").toString() != QLatin1String("korvadel-chart"))
        return fail(QStringLiteral("The file is no chart file"));
    // A missing version reads as 0 and is refused here too.
    if (root.value("version").toInt() != kStreamVersion)
        return fail(QStringLiteral("The chart file was written by another version of the program"));
    // A missing list reads as empty, so the file loads as a chart without series.
    const QJsonArray series = root.value("series").toArray();
    if (series.size() > kMaxStreamSeries) return fail(QStringLiteral("The chart file is damaged"));
    // The points are totalled before any series is built, so an oversized file is refused before
    // the chart's own copies take up memory.
    qsizetype totalPoints = 0;
    for (const QJsonValue& s : series) {
        if (!s.isObject()) return fail(QStringLiteral("The chart file is damaged"));
        totalPoints += s.toObject().value("points").toArray().size();
    }
    if (totalPoints > kMaxStreamPoints) return fail(QStringLiteral("The chart file is damaged"));

    // Starts from the constructor's defaults, which stand for whatever the file leaves out.
    TChart c;
    for (const QJsonValue& t : root.value("title").toArray()) c.title << t.toString();
    c.titleFont = fontOf(root.value("titleFont").toObject(), c.titleFont);
    readAxis(root.value("left").toObject(), c.leftAxis);
    readAxis(root.value("bottom").toObject(), c.bottomAxis);
    readAxis(root.value("right").toObject(), c.rightAxis);
    const QJsonObject legend = root.value("legend").toObject();
    c.legend.visible = legend.value("visible").toBool(true);
    c.legend.alignment = enumOf(legend.value("alignment"), LegendAlignment::Bottom, 4);
    c.legend.topPos = legend.value("topPos").toInt(0);
    const QJsonObject v = root.value("view3D").toObject();
    c.view3D.view3D = v.value("on").toBool(false);
    c.view3D.elevation = v.value("elevation").toInt(c.view3D.elevation);
    c.view3D.rotation = v.value("rotation").toInt(c.view3D.rotation);
    c.view3D.perspective = v.value("perspective").toInt(c.view3D.perspective);
    // Out-of-range numbers are pulled to the nearest limit instead of failing the load: a zoom of
    // 0 becomes 1.
    c.view3D.zoom = std::clamp(v.value("zoom").toInt(c.view3D.zoom), 1, 1000);
    c.view3D.orthogonal = v.value("orthogonal").toBool(false);
    c.view3D.chart3DPercent = std::clamp(v.value("percent").toInt(c.view3D.chart3DPercent), 1, 100);
    c.multiBar = enumOf(root.value("multiBar"), MultiBar::Side, 4);
    c.multiArea = enumOf(root.value("multiArea"), MultiArea::None, 3);
    // Must come before the series are added, because SetPaletteIndex recolours every series
    // already in the chart and would overwrite the stored colours.
    c.SetPaletteIndex(std::clamp(root.value("palette").toInt(2), 0, kNamedPaletteCount));
    for (const QJsonValue& sv : series) {
        const QJsonObject so = sv.toObject();
        auto s = std::make_unique<TChartSeries>();
        s->title = so.value("title").toString();
        s->kind = enumOf(so.value("kind"), SeriesKind::Bar, 7);
        // A missing colour becomes silver, which AddSeries leaves alone; only a stored clNone
        // makes AddSeries take a palette colour.
        s->color = so.value("color").toInt(clSilver);
        s->colorEachPoint = so.value("colorEach").toBool(false);
        s->penWidth = std::clamp(so.value("penWidth").toInt(1), 0, 20);
        s->penVisible = so.value("penVisible").toBool(true);
        s->outlineVisible = so.value("outline").toBool(false);
        s->outlineColor = so.value("outlineColor").toInt(clBlack);
        s->brushSolid = so.value("solid").toBool(true);
        s->transparency = std::clamp(so.value("transparency").toInt(0), 0, 100);
        s->marks.visible = so.value("marks").toBool(false);
        s->marks.arrowVisible = so.value("arrows").toBool(true);
        s->pointer.visible = so.value("pointer").toBool(false);
        s->pointer.style = enumOf(so.value("pointerStyle"), PointerStyle::Rectangle, 8);
        s->barWidthPercent = std::clamp(so.value("barWidth").toInt(70), 1, 100);
        s->depth = std::clamp(so.value("depth").toInt(50), 1, 200);
        s->dark3D = so.value("dark3D").toBool(true);
        s->barStyle = so.value("barStyle").toInt(0);
        for (const QJsonValue& pv : so.value("points").toArray()) {
            // Reading past the end of a JSON array gives an undefined value, so a short entry
            // falls back to value 0, an empty label and clNone: [4.5] becomes 4.5 without a label,
            // in the series colour.
            const QJsonArray pa = pv.toArray();
            s->Add(pa.at(0).toDouble(), pa.at(1).toString(), pa.at(2).toInt(clNone));
        }
        c.AddSeries(std::move(s));
    }
    // Series colours as stored, not as the palette would give them.
    chart = std::move(c);
    return true;
}

// Only the last suffix counts, and its case does not matter: "a.b.PNG" is saved as PNG. An unknown
// suffix returns before anything is drawn or written.
bool SaveChartToFile(const TChart& chart, const QString& fileName, const QSize& size, QString* error) {
    const QString ext = QFileInfo(fileName).suffix().toLower();
    bool ok = false;
    if (ext == QLatin1String("lxx")) {
        ok = writeAtomically(fileName, ChartToStream(chart));
    } else if (ext == QLatin1String("svg")) {
        ok = SaveChartSvg(chart, fileName, size);
    } else if (ext == QLatin1String("png") || ext == QLatin1String("jpg") || ext == QLatin1String("jpeg") ||
               ext == QLatin1String("bmp")) {
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        // The upper-cased suffix serves as the name of the image format; only "jpeg" needs
        // translating, to JPG.
        const QByteArray format = ext == QLatin1String("jpeg") ? QByteArray("JPG") : ext.toUpper().toLatin1();
        // The conversion drops the alpha channel, so all these formats are saved opaque. The file
        // is written only when encoding has succeeded.
        ok = RenderChart(chart, size).convertToFormat(QImage::Format_RGB32).save(&buffer, format.constData()) &&
             writeAtomically(fileName, bytes);
    } else {
        if (error) *error = QStringLiteral("Unknown file type: ") + fileName;
        return false;
    }
    // Drawing, encoding and writing failures all end in this one message.
    if (!ok && error) *error = QStringLiteral("Could not write ") + fileName;
    return ok;
}

}  // namespace kv::chart
