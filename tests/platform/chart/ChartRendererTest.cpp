/*
 * Draws a small sample chart and checks the picture at the places the renderer reports.
 * RenderChart returns an image and fills a TChartLayout with the rectangles of legend, labels,
 * titles and bars; the tests then look for ink or series colours inside those rectangles. The
 * later tests write the chart out as text, as pictures and as a stream, and read the results back.
 * The default palette is set outside any chart, so a test that changes it must clear it again.
 */
#include "platform/chart/Chart.h"
#include "platform/chart/ChartExport.h"
#include "platform/chart/ChartPalettes.h"
#include "platform/chart/ChartRenderer.h"

#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace chart_renderer_test {
namespace {

using namespace kv::chart;

// Three series over four categories, as the chart window shows a crosstab.
TChart sample() {
    TChart c;
    c.title = {QStringLiteral("Counts by region")};
    c.leftAxis.title = QStringLiteral("Count");
    c.bottomAxis.title = QStringLiteral("Region");
    const char* labels[] = {"North", "South", "East", "West"};
    for (int s = 0; s < 3; ++s) {
        TChartSeries& series = c.AddSeries(QStringLiteral("Series%1").arg(s + 1));
        // Values are (s + 1) * (p + 2): 2 3 4 5 for the first series, and twice and three times
        // that for the others. The checks on bar heights and on the text table depend on these
        // numbers.
        for (int p = 0; p < 4; ++p) series.Add((s + 1) * (p + 2), QString::fromLatin1(labels[p]));
    }
    c.AdjustAxes();
    return c;
}

// Whether a rectangle of the image holds ink (anything clearly darker than the background).
bool hasInk(const QImage& image, const QRectF& rect) {
    // The rectangle is widened to whole pixels and cut to the image, so no pixel outside is read.
    // An empty rectangle has no pixels to visit and gives false, so an item without a place fails
    // the check.
    const QRect r = rect.toAlignedRect().intersected(image.rect());
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            if (qGray(image.pixel(x, y)) < 140) return true;
    return false;
}

// The tolerance of 7 steps per channel allows for small colour differences, also in the picture
// drawn back from SVG.
bool closeTo(QRgb pixel, TColor color) {
    const QColor c = ToQColor(color);
    return std::abs(qRed(pixel) - c.red()) < 8 && std::abs(qGreen(pixel) - c.green()) < 8 &&
           std::abs(qBlue(pixel) - c.blue()) < 8;
}

// Kinds 0, 3 and 4 are all vertical bars and differ only in how the series are combined; 6 and 7
// do the same for areas. The pointer is shown for the line kind only.
void applyKind(TChart& c, int kind) {
    for (int i = 0; i < c.SeriesCount(); ++i) {
        TChartSeries& s = c.Series(i);
        s.kind = kind == 1 ? SeriesKind::HorizBar
                 : kind == 2 ? SeriesKind::Line
                 : kind == 5 ? SeriesKind::Radar
                 : kind >= 6 ? SeriesKind::Area
                             : SeriesKind::Bar;
        s.pointer.visible = kind == 2;
    }
    c.multiBar = kind == 3 ? MultiBar::Stacked : kind == 4 ? MultiBar::Stacked100 : MultiBar::Side;
    c.multiArea = kind == 6 ? MultiArea::Stacked : kind == 7 ? MultiArea::Stacked100 : MultiArea::None;
    if (kind == 1) c.leftAxis.inverted = true;
    // The ranges are made automatic again before adjusting, because stacking changes what must
    // fit: the last category reaches 5 + 10 + 15 = 30, where the tallest single value is 15.
    c.leftAxis.SetAutomatic(true);
    c.bottomAxis.SetAutomatic(true);
    c.AdjustAxes();
}

TEST(ChartRenderer, EveryKindDrawsItsLegendLabelsAndSeries) {
    // Vertical, horizontal, line, stacked, 100% stacked, radar, stacked area, 100% area.
    for (int kind = 0; kind < 8; ++kind) {
        for (bool view3D : {false, true}) {
            TChart c = sample();
            applyKind(c, kind);
            c.view3D.view3D = view3D;
            TChartLayout layout;
            const QImage image = RenderChart(c, QSize(640, 420), &layout);
            // The sizes are asserted, not just expected, because the lines below index into these
            // lists.
            ASSERT_EQ(layout.legendItems.size(), 3u) << kind;
            for (int i = 0; i < 3; ++i) {
                EXPECT_EQ(layout.legendItems[static_cast<size_t>(i)].text, c.Series(i).title);
                EXPECT_TRUE(hasInk(image, layout.legendItems[static_cast<size_t>(i)].rect)) << kind << " legend " << i;
                // The legend stands at the bottom, below the plot.
                EXPECT_GT(layout.legendItems[static_cast<size_t>(i)].rect.top(), layout.plot.bottom()) << kind;
            }
            ASSERT_EQ(layout.categoryLabels.size(), 4u) << kind;
            EXPECT_EQ(layout.categoryLabels[1].text, QStringLiteral("South"));
            for (const auto& label : layout.categoryLabels) EXPECT_TRUE(hasInk(image, label.rect)) << kind;
            ASSERT_FALSE(layout.titleLines.empty());
            EXPECT_TRUE(hasInk(image, layout.titleLines[0].rect));
            // Three series of four points. The layout has an entry for each point in lines, radars
            // and areas as well, not only in bar charts.
            EXPECT_EQ(layout.bars.size(), 12u) << kind;
            // The radar kind is left out of the axis title checks.
            if (kind != 5) {
                EXPECT_TRUE(hasInk(image, layout.bottomTitle.rect)) << kind;
                EXPECT_TRUE(hasInk(image, layout.leftTitle.rect)) << kind;
            }
            // Bars show their series colour in their middle.
            if (kind == 0 || kind == 1 || kind == 3 || kind == 4) {
                for (const auto& bar : layout.bars)
                    EXPECT_TRUE(closeTo(image.pixel(bar.rect.center().toPoint()), c.Series(bar.series).color))
                        << kind << " " << bar.series << "/" << bar.point;
            }
        }
    }
}

TEST(ChartRenderer, BarsStandWhereTheAxesPutThem) {
    TChart c = sample();
    TChartLayout layout;
    RenderChart(c, QSize(600, 400), &layout);
    // Side by side: within a category the series follow from left to right, and taller values
    // make taller bars.
    auto bar = [&](int s, int p) {
        // A missing bar gives an empty rectangle. The layout is captured by reference, so the
        // lookup sees its current content.
        for (const auto& b : layout.bars)
            if (b.series == s && b.point == p) return b.rect;
        return QRectF();
    };
    EXPECT_LT(bar(0, 1).left(), bar(1, 1).left());
    // The second series of one category still ends before the next category begins, so groups do
    // not overlap.
    EXPECT_LT(bar(1, 1).right(), bar(0, 2).left());
    // The values are 15 and 5. The heights have the ratio 3 only if the axis starts at zero; 2
    // pixels are allowed for rounding.
    EXPECT_NEAR(bar(2, 3).height(), 3 * bar(0, 3).height(), 2);
    EXPECT_NEAR(bar(0, 0).bottom(), layout.plot.bottom(), 1);
    // A click finds the bar under it.
    const auto hit = layout.HitTest(bar(1, 2).center());
    ASSERT_TRUE(hit.has_value());
    EXPECT_EQ(hit->series, 1);
    EXPECT_EQ(hit->point, 2);
    // The corner of the image lies outside every bar, so nothing is hit.
    EXPECT_FALSE(layout.HitTest(QPointF(1, 1)).has_value());
}

TEST(ChartRenderer, LegendAlignmentsAndTurnedLabels) {
    TChart c = sample();
    c.legend.alignment = LegendAlignment::Right;
    TChartLayout layout;
    RenderChart(c, QSize(600, 400), &layout);
    EXPECT_GT(layout.legendItems[0].rect.left(), layout.plot.right());
    // At the side the legend entries stand one below the other.
    EXPECT_LT(layout.legendItems[0].rect.top(), layout.legendItems[1].rect.top());
    c.legend.alignment = LegendAlignment::Left;
    RenderChart(c, QSize(600, 400), &layout);
    EXPECT_LT(layout.legendItems[0].rect.right(), layout.plot.left());
    c.legend.visible = false;
    c.bottomAxis.labelsAlternate = true;
    RenderChart(c, QSize(600, 400), &layout);
    // The layout object is reused from the earlier drawings, so a hidden legend must also remove
    // the entries left from them.
    EXPECT_TRUE(layout.legendItems.empty());
    // Alternating puts every second label on a lower row: label 1 stands below label 0, and label
    // 2 is level with label 0 again.
    EXPECT_GT(layout.categoryLabels[1].rect.top(), layout.categoryLabels[0].rect.top());
    EXPECT_DOUBLE_EQ(layout.categoryLabels[2].rect.top(), layout.categoryLabels[0].rect.top());
}

TEST(ChartPalettes, NamedPalettesAndTheDefault) {
    EXPECT_EQ(PaletteName(2), QStringLiteral("Victorian"));
    EXPECT_EQ(PaletteColors(16).size(), 4u);
    EXPECT_EQ(PaletteColors(8).size(), 25u);
    SetDefaultPalette({RGBColor(1, 2, 3), RGBColor(4, 5, 6)});
    TChart c = sample();
    // Index 0 selects the default palette, here with two colours, so the third series takes colour
    // 2 % 2 = 0, the first one.
    c.SetPaletteIndex(0);
    EXPECT_EQ(c.Series(0).color, RGBColor(1, 2, 3));
    EXPECT_EQ(c.Series(2).color, RGBColor(1, 2, 3));  // the palette repeats
    // The test colours are withdrawn here so that they do not reach charts made by later tests.
    SetDefaultPalette({});
    c.SetPaletteIndex(4);
    EXPECT_EQ(c.Series(1).color, PaletteColors(4)[1]);
}

TEST(ChartExport, TextTableIsTabSeparated) {
    TChart c = sample();
    // This replaces the value 8. It shows that fractions are written with a point while whole
    // numbers get no decimals.
    c.Series(1).points[2].value = 2.5;
    EXPECT_EQ(ChartDataToText(c, QStringLiteral("Counts")),
              QStringLiteral("Counts\n\tNorth\tSouth\tEast\tWest\n"
                             "Series1\t2\t3\t4\t5\nSeries2\t4\t6\t2.5\t10\nSeries3\t6\t9\t12\t15\n"));
    // A chart without series gives no text at all, not even a header row.
    EXPECT_EQ(ChartDataToText(TChart(), QString()), QString());
}

TEST(ChartExport, PngAndSvgFilesShowTheChart) {
    QTemporaryDir dir;
    TChart c = sample();
    const QString png = dir.filePath(QStringLiteral("c.png"));
    ASSERT_TRUE(SaveChartPng(c, png, QSize(400, 300)));
    QImage image(png);
    ASSERT_EQ(image.size(), QSize(400, 300));
    const QString svg = dir.filePath(QStringLiteral("c.svg"));
    ASSERT_TRUE(SaveChartSvg(c, svg, QSize(400, 300)));
    QFile f(svg);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    EXPECT_TRUE(bytes.contains("<svg"));
    // The legend text is present as readable characters in the SVG, not only as drawn outlines.
    EXPECT_TRUE(bytes.contains("Series2"));
    // A folder that does not exist makes saving return false.
    EXPECT_FALSE(SaveChartPng(c, dir.filePath(QStringLiteral("no/such/folder/c.png")), QSize(10, 10)));

    // An independent SVG renderer draws the same bars.
    const QString rsvg = QStandardPaths::findExecutable(QStringLiteral("rsvg-convert"));
    ASSERT_FALSE(rsvg.isEmpty()) << "rsvg-convert (librsvg2-bin) is needed";
    const QString back = dir.filePath(QStringLiteral("back.png"));
    QProcess p;
    p.start(rsvg, {QStringLiteral("-o"), back, svg});
    ASSERT_TRUE(p.waitForFinished(30000));
    ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    QImage drawn(back);
    ASSERT_EQ(drawn.size(), QSize(400, 300));
    TChartLayout layout;
    // The layout of a drawing of the same size gives the bar places for the SVG too, so both
    // outputs must use the same coordinates.
    RenderChart(c, QSize(400, 300), &layout);
    for (const auto& bar : layout.bars)
        EXPECT_TRUE(closeTo(drawn.pixel(bar.rect.center().toPoint()), c.Series(bar.series).color))
            << bar.series << "/" << bar.point;
    EXPECT_TRUE(hasInk(drawn, layout.legendItems[0].rect));
}

}  // namespace
}  // namespace chart_renderer_test

namespace chart_renderer_test {
namespace {

TEST(ChartStream, RoundTripsAndRefusesDamage) {
    TChart c = sample();
    c.SetPaletteIndex(5);
    // The single colour is set after the palette, because choosing a palette recolours the series.
    // Reading back must keep both, so restoring the palette index may not overwrite the colour.
    c.Series(1).color = RGBColor(1, 2, 3);
    c.leftAxis.SetMinMax(0, 40);
    c.leftAxis.increment = 5;
    c.legend.alignment = LegendAlignment::Left;
    c.view3D.view3D = true;
    c.multiBar = MultiBar::Stacked;
    const QByteArray bytes = ChartToStream(c);
    TChart back;
    ASSERT_TRUE(ChartFromStream(bytes, back));
    // Writing the restored chart again and comparing the bytes covers each setting the stream
    // holds, without naming them one by one.
    EXPECT_EQ(ChartToStream(back), bytes);
    EXPECT_EQ(back.Series(1).color, RGBColor(1, 2, 3));
    EXPECT_EQ(back.PaletteIndex(), 5);

    // The later-version case edits the stream as text, so it depends on the writer putting one
    // space after the colon in "version": 1. With other spacing nothing would be replaced and the
    // chart would load.
    const struct {
        const char* what;
        QByteArray bytes;
    } damaged[] = {
        {"empty", QByteArray()},
        {"cut short", bytes.left(bytes.size() / 2)},
        {"not a chart", QByteArray(R"({"format":"other","version":1})")},
        {"later version", QByteArray(bytes).replace("\"version\": 1", "\"version\": 9")},
        {"series not objects", QByteArray(R"({"format":"korvadel-chart","version":1,"series":[1,2]})")},
    };
    for (const auto& d : damaged) {
        // The target already holds three series, and a refused stream must leave them there and
        // give a reason.
        TChart kept = sample();
        QString error;
        EXPECT_FALSE(ChartFromStream(d.bytes, kept, &error)) << d.what;
        EXPECT_FALSE(error.isEmpty()) << d.what;
        EXPECT_EQ(kept.SeriesCount(), 3) << d.what;
    }
    // Out-of-range settings are brought into range rather than trusted.
    TChart odd;
    ASSERT_TRUE(ChartFromStream(R"({"format":"korvadel-chart","version":1,"palette":99,"multiBar":7,
        "series":[{"title":"A","kind":42,"transparency":500,"points":[[1,"x"],["bad"]]}]})", odd));
    // Numbers go to the nearest limit, 99 to the last palette and a transparency of 500 to 100,
    // while unknown kinds fall back to plain bars side by side.
    EXPECT_EQ(odd.PaletteIndex(), kNamedPaletteCount);
    EXPECT_EQ(odd.multiBar, MultiBar::Side);
    EXPECT_EQ(odd.Series(0).kind, SeriesKind::Bar);
    EXPECT_EQ(odd.Series(0).transparency, 100);
    // The point without a usable number is still counted, so the points after it would keep their
    // positions.
    EXPECT_EQ(odd.Series(0).Count(), 2);
}

TEST(ChartExport, SaveByExtension) {
    QTemporaryDir dir;
    const TChart c = sample();
    // The upper-case JPG checks that the case of the extension does not matter.
    for (const char* name : {"a.png", "a.JPG", "a.bmp", "a.svg", "a.lxx"}) {
        QString error;
        EXPECT_TRUE(SaveChartToFile(c, dir.filePath(QString::fromLatin1(name)), QSize(300, 200), &error)) << name;
        // The size limit only rules out empty or barely started files; the content is not examined
        // here.
        EXPECT_GT(QFileInfo(dir.filePath(QString::fromLatin1(name))).size(), 100) << name;
    }
    QString error;
    EXPECT_FALSE(SaveChartToFile(c, dir.filePath(QStringLiteral("a.emf")), QSize(300, 200), &error));
    EXPECT_TRUE(error.startsWith(QStringLiteral("Unknown file type")));
    // An unknown extension must be refused before a file is left on disk.
    EXPECT_FALSE(QFileInfo::exists(dir.filePath(QStringLiteral("a.emf"))));
}

}  // namespace
}  // namespace chart_renderer_test
