/*
 * Runs the word cloud layout through its public calls and checks what comes out: placed boxes,
 * font sizes, colours, click results, and the saved XML, bitmap and SVG. Most tests follow one
 * path: makeCloud fixes font, seed and size, words go in with weights, GenerateCloud(true) sorts
 * and places them, and the results are read back by index in the sorted order. Settings such as
 * coverage, shape and margins have to be in place before GenerateCloud, while ColorWords comes
 * after it. The custom palette is static and so shared by the clouds in the process, which is why
 * the test that sets it also resets it. The XML and SVG tests hand their output to command line
 * tools when those are installed.
 */
#include "charts/hvWordCloud.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QXmlStreamReader>

#include <gtest/gtest.h>

#include <chrono>
#include <ctime>

namespace word_cloud_test {
namespace {

using namespace hvWordCloud;

// Liberation Sans is installed with the build's fonts, so measures agree between machines.
kv::chart::TChartFont liberation() {
    kv::chart::TChartFont f;
    f.name = QStringLiteral("Liberation Sans");
    f.size = 10;
    f.height = 0;
    return f;
}

// Two clouds made with the same size and the default seed must lay out the same words alike; the
// repeat layout in LayoutHasNoOverlapsStaysInsideAndOrdersBySize depends on it.
std::unique_ptr<ThvWordCloud> makeCloud(int w, int h, quint32 seed = 7) {
    auto c = std::make_unique<ThvWordCloud>();
    c->SetFont(liberation());
    c->SetRandomSeed(seed);
    c->SetSize(w, h);
    return c;
}

// Word i of n has weight n - i, so the heaviest comes first.
void addWords(ThvWordCloud& c, int n) {
    // With n = 3 the weights are 3, 2, 1. They stay positive, so no word is refused, and they are
    // distinct, so index i after sorting is still the word added as number i.
    for (int i = 0; i < n; ++i) c.AddWord(QStringLiteral("word%1").arg(i), n - i);
}

bool overlapOrTouch(const TRect& a, const TRect& b) {
    return !(a.Right < b.Left || a.Left > b.Right || a.Bottom < b.Top || a.Top > b.Bottom);
}

TEST(WordCloudRounding, HalfUpRoundUpAndEven) {
    EXPECT_EQ(HalfUp(-3), -1);
    EXPECT_EQ(HalfUp(-1), 0);
    EXPECT_EQ(HalfUp(3), 2);
    EXPECT_EQ(RoundUp(2.5), 3);
    EXPECT_EQ(RoundUp(-2.5), -2);
    EXPECT_EQ(RoundEven(2.5), 2);
    EXPECT_EQ(RoundEven(127.5), 128);
}

// A refused word returns -1 and leaves the list as it was, so the first accepted word still gets
// index 0.
TEST(WordCloud, RefusesEmptyTextAndNonPositiveWeight) {
    ThvWordCloud c;
    EXPECT_EQ(c.AddWord(QString(), 5), -1);
    EXPECT_EQ(c.AddWord(QStringLiteral("a"), 0), -1);
    EXPECT_EQ(c.AddWord(QStringLiteral("a"), -3), -1);
    EXPECT_EQ(c.Count(), 0);
    EXPECT_EQ(c.AddWord(QStringLiteral("a"), 1), 0);
}

TEST(WordCloud, NoLayoutWithoutWordsOrDrawingArea) {
    auto c = makeCloud(400, 300);
    // This call fails for want of words although the area is fine; the one below has a word but no
    // width left (400 - 200 - 200 = 0). Each refusal is thus tested on its own.
    EXPECT_FALSE(c->GenerateCloud(true));
    c->AddWord(QStringLiteral("alpha"), 3);
    c->SetMargins({200, 10, 200, 10});  // nothing left between the side margins
    EXPECT_FALSE(c->GenerateCloud(true));
}

TEST(WordCloud, CoverageClampsAndReadsBack) {
    const struct {
        int set;
        double fraction;
        int read;
    } cases[] = {{0, 0.01, 1}, {150, 1.0, 100}, {60, 0.6, 60}, {90, 0.9, 90}};
    for (const auto& t : cases) {
        ThvWordCloud c;
        // Starting from 33 makes a rejected or ignored second call visible, since it would read
        // back as 0.33. Out of range values are clamped instead: 0 becomes 1 percent and 150
        // becomes 100.
        c.SetCoverage(33);
        c.SetCoverage(t.set);
        EXPECT_DOUBLE_EQ(c.CoverageFraction(), t.fraction) << t.set;
        EXPECT_DOUBLE_EQ(c.CurrentCoverage(), t.fraction) << t.set;
        EXPECT_EQ(c.Coverage(), t.read) << t.set;
    }
}

TEST(WordCloud, HeavyWeightsScaleTo1024) {
    auto c = makeCloud(800, 600);
    c->AddWord(QStringLiteral("small"), 10);
    c->AddWord(QStringLiteral("big"), 2048);
    c->AddWord(QStringLiteral("mid"), 1000);
    // Generating also sorts by weight, so the indexes below are not those returned by AddWord.
    c->GenerateCloud(true);
    ASSERT_EQ(c->Count(), 3);
    EXPECT_EQ(c->Word(0).Text(), QStringLiteral("big"));
    // The heaviest weight exceeds 1024, so the weights shrink by 1024 / 2048: 2048 becomes 1024,
    // 1000 becomes 500 and 10 becomes 5.
    EXPECT_EQ(c->Word(0).Weight(), 1024);
    EXPECT_EQ(c->Word(1).Weight(), 500);
    EXPECT_EQ(c->Word(2).Weight(), 5);
    EXPECT_EQ(c->MaxWeight(), 1024);
    EXPECT_EQ(c->MinWeight(), 5);

    // A heaviest weight of exactly 1024 is within the limit, so the light word keeps its 3.
    auto d = makeCloud(800, 600);
    d->AddWord(QStringLiteral("x"), 1024);
    d->AddWord(QStringLiteral("y"), 3);
    d->GenerateCloud(true);
    EXPECT_EQ(d->Word(0).Weight(), 1024);
    EXPECT_EQ(d->Word(1).Weight(), 3);
}

// The layout's promises: every placed box lies inside the drawing rectangle (or ellipse), no
// two placed boxes meet, heavier words get font sizes at least as large, and one seed gives one
// layout.
TEST(WordCloud, LayoutHasNoOverlapsStaysInsideAndOrdersBySize) {
    for (ThvCloudShape shape : {ThvCloudShape::csRectangle, ThvCloudShape::csEllipse}) {
        auto c = makeCloud(900, 600);
        c->CloudShape = shape;
        addWords(*c, 80);
        EXPECT_TRUE(c->GenerateCloud(true));
        const TRect area = c->StartingCanvasRect();
        std::vector<TRect> boxes;
        for (int i = 0; i < c->Count(); ++i) {
            const ThvWord& w = c->Word(i);
            if (i > 0) {
                // Words stand heaviest first, so comparing neighbours is enough to show that sizes
                // never grow along the list.
                EXPECT_LE(w.FontSize(), c->Word(i - 1).FontSize());
            }
            // A word that found no place has no box to check, but its font size was still compared
            // above.
            if (!w.Visible()) continue;
            const TRect& b = w.StartingBoundsRect();
            if (shape == ThvCloudShape::csRectangle) {
                EXPECT_GE(b.Left, area.Left);
                EXPECT_GE(b.Top, area.Top);
                EXPECT_LE(b.Right, area.Right);
                EXPECT_LE(b.Bottom, area.Bottom);
            }
            // Each new box is held against the ones placed before it, so a pair is tested once: 80
            // boxes make 80 * 79 / 2 = 3160 comparisons.
            for (const TRect& o : boxes) EXPECT_FALSE(overlapOrTouch(b, o)) << w.Text().toStdString();
            boxes.push_back(b);
        }
        // The first check ties the boxes gathered here to the cloud's own count; the second
        // demands that none of the 80 words was dropped.
        EXPECT_EQ(int(boxes.size()), c->CountVisibleWords());
        EXPECT_EQ(c->CountVisibleWords(), 80);

        auto again = makeCloud(900, 600);
        again->CloudShape = shape;
        addWords(*again, 80);
        again->GenerateCloud(true);
        for (int i = 0; i < c->Count(); ++i)
            EXPECT_EQ(again->Word(i).StartingBoundsRect(), c->Word(i).StartingBoundsRect());
    }
}

TEST(WordCloud, AutoCoverageStepsDownByFiveHundredths) {
    auto c = makeCloud(160, 120);
    c->SetCoverage(60);
    addWords(*c, 150);
    std::vector<double> tried;
    // The callback runs while GenerateCloud works and notes the coverage only when it differs from
    // the last one noted, so the list ends up with one entry per attempted coverage however often
    // progress is reported.
    c->OnProgress = [&](int, bool&) {
        if (tried.empty() || std::abs(tried.back() - c->CurrentCoverage()) > 1e-9) tried.push_back(c->CurrentCoverage());
    };
    c->GenerateCloud(true);
    // The canvas is far too small for 150 words at 60 percent, so several attempts are expected.
    // With fewer than three entries the step check below would prove little.
    ASSERT_GE(tried.size(), 3u);
    // Attempt i must run at 0.60 - 0.05 * i, so the third one (i = 2) at 0.50. The tolerance
    // absorbs the error of repeated subtraction.
    for (size_t i = 0; i < tried.size(); ++i) EXPECT_NEAR(tried[i], 0.60 - 0.05 * double(i), 1e-9) << i;
    EXPECT_LT(c->CurrentCoverage(), 0.6);
    // A layout that resets positions starts again from the set coverage.
    c->AutoResizeCoverage = false;
    // The first run ended below 0.6, so reading 0.6 again shows that stepping down changed the
    // current coverage and not the one that was set.
    c->GenerateCloud(true);
    EXPECT_NEAR(c->CurrentCoverage(), 0.6, 1e-9);
}

// Both words weigh 50. The long one has to shrink to fit a canvas 200 wide, and the short one must
// take over that reduced size although it would fit at a larger one; otherwise equal weights would
// show at different sizes.
TEST(WordCloud, LongWordIsShrunkToFitAndOthersFollow) {
    auto c = makeCloud(200, 120);
    c->AddWord(QStringLiteral("Pneumonoultramicroscopicsilicovolcanoconiosis"), 50);
    c->AddWord(QStringLiteral("tiny"), 50);
    c->GenerateCloud(true);
    const ThvWord& first = c->Word(0);
    EXPECT_TRUE(first.Visible());
    // The box may be up to 4 wider than the canvas.
    EXPECT_LE(first.StartingBoundsRect().Width(), c->GetCanvasWidth() + 4);
    EXPECT_EQ(c->Word(1).FontSize(), first.FontSize());
}

TEST(WordCloud, ContinueModeStartsFreshSpiralsAsDocumented) {
    auto c = makeCloud(1600, 1200);
    addWords(*c, 100);
    // Coverage of 20 on a large canvas leaves ample room, and with automatic coverage off there is
    // no second attempt at a lower value, so the recorded list comes from a single pass.
    c->AutoResizeCoverage = false;
    c->SetCoverage(20);
    ASSERT_TRUE(c->GenerateCloud(true));
    const std::vector<int>& fresh = c->FreshSpiralWords();
    std::vector<int> expected;
    // Words 0 to 10 each start a new spiral, and after them every eighth index: 16, 24 and so on
    // up to 96, which makes 22 entries.
    for (int i = 0; i < 100; ++i)
        if (i <= 10 || i % 8 == 0) expected.push_back(i);
    EXPECT_EQ(fresh, expected);
}

TEST(WordCloud, PaletteCyclesInLayoutOrder) {
    auto c = makeCloud(600, 400);
    addWords(*c, 6);
    c->UsePalette = true;
    c->SetPalette(cpOnBlack);
    c->GenerateCloud(true);
    // Colours are handed out by position in the sorted list, so this has to follow GenerateCloud.
    c->ColorWords();
    const QVector<TColor> p = PaletteColors(cpOnBlack);
    ASSERT_EQ(p.size(), 4);
    EXPECT_EQ(p[0], kv::chart::RGBColor(0xC8, 0xE6, 0x5A));  // BBGGRR 5AE6C8
    // The palette has four colours and word i takes colour i modulo 4, so words 4 and 5 start over
    // with the first two.
    const int expected[] = {0, 1, 2, 3, 0, 1};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(c->Word(i).TextColor(), p[expected[i]]) << i;
    // Values beyond the list colour like the first palette; an unset custom palette too.
    EXPECT_EQ(PaletteColors(99), PaletteColors(cpExcel));
    // The custom palette belongs to the class and not to one cloud. Resetting it first removes
    // what an earlier test may have set; resetting it at the end keeps these two colours out of
    // later tests.
    ThvWordCloud::ResetCustomColors();
    EXPECT_EQ(PaletteColors(cpCustom), PaletteColors(cpExcel));
    ThvWordCloud::SetCustomColor({0x0000FF, 0x00FF00});
    EXPECT_EQ(PaletteColors(cpCustom).size(), 2);
    ThvWordCloud::ResetCustomColors();
}

TEST(WordCloud, GradientByWeight) {
    auto c = makeCloud(600, 400);
    c->AddWord(QStringLiteral("light"), 10);
    c->AddWord(QStringLiteral("middle"), 55);
    c->AddWord(QStringLiteral("heavy"), 100);
    ThvGradient g;
    g.StartColor = 0xFFFFFF;
    // clNone as middle colour gives a plain blend from start to end.
    g.MiddleColor = kv::chart::clNone;
    g.EndColor = 0;
    c->SetGradient(g);
    c->GenerateCloud(true);
    c->ColorWords();
    // The order is now heavy, middle, light. Weight 100 gets the end colour, and 55 lies halfway,
    // (55 - 10) / (100 - 10) = 0.5, which gives 127.5 and rounds to 0x80. The lightest word does
    // not get the start colour itself: 0xFC is 252, one hundredth of the way down from 255 (255 *
    // 0.99 = 252.45).
    EXPECT_EQ(c->Word(0).TextColor(), 0x000000);
    EXPECT_EQ(c->Word(1).TextColor(), 0x808080);
    EXPECT_EQ(c->Word(2).TextColor(), 0xFCFCFC);

    g.MiddleColor = 0x00FF00;
    // The colours were changed directly in the struct, so the entries are generated again before
    // being read. The middle colour must appear unmixed at entry 50 and the end colour at entry
    // 100.
    g.Generate();
    EXPECT_EQ(g.Entry(50), 0x00FF00);
    EXPECT_EQ(g.Entry(100), 0);

    // With equal weights the range between lightest and heaviest is zero and there is nothing to
    // blend by; both words take the end colour.
    auto same = makeCloud(600, 400);
    same->AddWord(QStringLiteral("a"), 4);
    same->AddWord(QStringLiteral("b"), 4);
    g.EndColor = 0x123456;
    same->SetGradient(g);
    same->GenerateCloud(true);
    same->ColorWords();
    EXPECT_EQ(same->Word(0).TextColor(), 0x123456);
    EXPECT_EQ(same->Word(1).TextColor(), 0x123456);
}

TEST(WordCloud, ShadowOffsetBySize) {
    const struct {
        // The rows sit on both sides of each limit: above 70 the offset is 3, from 25 to 70 it is
        // 2, from 8 to 24 it is 1, and below 8 there is none.
        int size, offset;
    } cases[] = {{71, 3}, {70, 2}, {25, 2}, {24, 1}, {8, 1}, {7, 0}, {1, 0}};
    for (const auto& t : cases) EXPECT_EQ(ShadowOffset(t.size), t.offset) << t.size;
}

TEST(WordCloud, ClickSelectsOnlyPlacedWords) {
    auto c = makeCloud(600, 400);
    addWords(*c, 5);
    c->GenerateCloud(true);
    const TRect b = c->Word(0).BoundsRect();
    EXPECT_EQ(c->ClickAt(b.Left, b.Top), 0);  // edges count
    EXPECT_EQ(c->SelectedWord(), c->Word(0).Text());
    EXPECT_TRUE(c->Word(0).Selected());
    // A click that hits nothing also clears the earlier selection, both the stored text and the
    // flag on the word.
    EXPECT_EQ(c->ClickAt(1, 1), -1);  // the margin holds no word
    EXPECT_TRUE(c->SelectedWord().isEmpty());
    EXPECT_FALSE(c->Word(0).Selected());
    // The point is inside the first word's box, so the -1 comes from the third argument alone.
    EXPECT_EQ(c->ClickAt(b.Left + 1, b.Top + 1, false), -1);
}

TEST(WordCloud, RemoveWordAndClear) {
    auto c = makeCloud(600, 400);
    addWords(*c, 3);
    c->GenerateCloud(true);
    // The word is selected before it is removed, so that the removal has a selection to clear.
    c->ClickAt(c->Word(0).BoundsRect().Left, c->Word(0).BoundsRect().Top);
    c->RemoveWord(QStringLiteral("word0"));
    EXPECT_EQ(c->Count(), 2);
    EXPECT_TRUE(c->SelectedWord().isEmpty());
    c->RemoveWord(QStringLiteral("WORD1"));  // exact comparison
    EXPECT_EQ(c->Count(), 2);
    c->RemoveWord(QStringLiteral("word1"));
    c->RemoveWord(QStringLiteral("word2"));
    EXPECT_EQ(c->Count(), 0);
    // With the last word gone the weight limit falls back to 0 and does not keep the value of a
    // removed word.
    EXPECT_EQ(c->MaxWeight(), 0);
}

TEST(WordCloud, ResizeScalesBoxesNotFonts) {
    auto c = makeCloud(400, 300);
    addWords(*c, 10);
    c->GenerateCloud(true);
    std::vector<int> sizes, widths;
    // No resize has happened yet, so these widths equal the starting widths; the last check in the
    // loop below relies on that.
    for (int i = 0; i < c->Count(); ++i) {
        sizes.push_back(c->Word(i).FontSize());
        widths.push_back(c->Word(i).BoundsRect().Width());
    }
    // Resizing scales BoundsRect to the new size, while StartingBoundsRect and the font sizes keep
    // the values of the layout.
    c->SetSize(820, 620);
    for (int i = 0; i < c->Count(); ++i) {
        EXPECT_EQ(c->Word(i).FontSize(), sizes[size_t(i)]);
        EXPECT_GT(c->Word(i).BoundsRect().Width(), widths[size_t(i)]);
        EXPECT_EQ(c->Word(i).StartingBoundsRect().Width(), widths[size_t(i)]);
    }
}

TEST(WordCloud, EllipseCountsOnlyTwoCorners) {
    auto c = makeCloud(220, 220);
    c->CloudShape = ThvCloudShape::csEllipse;
    c->SetMargins({10, 10, 10, 10});
    c->AddWord(QStringLiteral("w"), 10);
    c->GetCanvasDimension();
    // A layout of a single word from the centre finds the centre free.
    EXPECT_TRUE(c->GenerateCloud(true));
    // Margins of 10 on each side leave 200 by 200, so both half axes are 100 and the area is pi *
    // 100 * 100 = 31415.9, rounded to 31416.
    EXPECT_EQ(c->GetCanvasArea(), RoundEven(100 * M_PI * 100));
}

TEST(WordCloud, XmlDocumentHasTheElements) {
    auto c = makeCloud(600, 400);
    // The ampersand, quotes and less-than sign have to be escaped on writing; the reader must give
    // back the same text.
    c->AddWord(QStringLiteral("Tom & \"Jerry\" <3"), 20);
    c->AddWord(QStringLiteral("beta"), 10);
    c->GenerateCloud(true);
    const QByteArray xml = c->SaveToStream();
    QXmlStreamReader r(xml);
    QStringList names;
    QString coverage, font, firstText;
    while (!r.atEnd()) {
        if (r.readNext() == QXmlStreamReader::StartElement) {
            names << r.name().toString();
            if (r.name() == u"WordCloud") {
                EXPECT_EQ(r.attributes().value(QStringLiteral("version")).toString(), QStringLiteral("1.0"));
            }
            // readElementText reads on to the end tag and by default reports an error on a child
            // element, so it is used only for elements that hold plain text. Containers are just
            // noted by name.
            if (r.name() == u"Coverage") {
                coverage = r.readElementText();
            } else if (r.name() == u"Font") {
                font = r.readElementText();
            } else if (r.name() == u"Text" && firstText.isEmpty()) {
                // Only the first Text element is kept. Words are saved heaviest first, so it
                // belongs to the word of weight 20.
                firstText = r.readElementText();
            }
        }
    }
    // A parse error also ends the loop, with the collected values incomplete, so the checks below
    // make sense only without one.
    ASSERT_FALSE(r.hasError()) << r.errorString().toStdString();
    EXPECT_EQ(coverage, QStringLiteral("0.6"));
    EXPECT_EQ(font, QStringLiteral("Liberation Sans,1,0,10,0"));
    EXPECT_EQ(firstText, QStringLiteral("Tom & \"Jerry\" <3"));
    for (const char* n : {"BackgroundColor", "Shadow", "Gradient", "StartColor", "MiddleColor", "EndColor",
                          "StartingBounds", "Words", "Word", "TextColor", "Weight", "FontSize"})
        EXPECT_TRUE(names.contains(QString::fromLatin1(n))) << n;
    // The Palette element depends on UsePalette, which is off here; the empty cloud below turns it
    // on and gets the element.
    EXPECT_FALSE(names.contains(QStringLiteral("Palette")));
    EXPECT_TRUE(xml.contains("<MiddleColor>536870911</MiddleColor>"));

    // Saving needs neither words nor a layout. The Words element is still written, and either
    // spelling of an empty element is correct XML.
    ThvWordCloud empty;
    empty.UsePalette = true;
    const QByteArray e = empty.SaveToStream();
    EXPECT_TRUE(e.contains("<Words/>") || e.contains("<Words></Words>")) << e.toStdString();
    EXPECT_TRUE(e.contains("<Palette>0</Palette>"));

    const QString xmllint = QStandardPaths::findExecutable(QStringLiteral("xmllint"));
    // The skip leaves the test at this point; the checks above have already run and their failures
    // still count.
    if (xmllint.isEmpty()) GTEST_SKIP() << "xmllint (libxml2-utils) is not installed";
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("cloud.xml"));
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(xml);
    // Closing writes out the buffered bytes, which the other process could otherwise miss.
    f.close();
    QProcess p;
    p.start(xmllint, {QStringLiteral("--noout"), file});
    ASSERT_TRUE(p.waitForFinished(30000));
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
}

TEST(WordCloud, PictureShowsWordsAndSvgMatchesIt) {
    auto c = makeCloud(300, 200);
    c->UsePalette = true;
    c->SetPalette(cpSolid);
    c->SetShadow(false);
    c->AddWord(QStringLiteral("Hello"), 30);
    c->AddWord(QStringLiteral("World"), 20);
    c->GenerateCloud(true);
    // Format_RGB32 has no transparency, so a background pixel compares equal to qRgb(255, 255,
    // 255), which is opaque.
    const QImage png = c->SaveToBitmap().convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(png.size(), QSize(300, 200));
    // Counts the pixels that are not white; each comparison adds 0 or 1. A blank picture would
    // give 0.
    int ink = 0;
    for (int y = 0; y < png.height(); ++y)
        for (int x = 0; x < png.width(); ++x) ink += png.pixel(x, y) != qRgb(255, 255, 255);
    EXPECT_GT(ink, 50);

    const QString rsvg = QStandardPaths::findExecutable(QStringLiteral("rsvg-convert"));
    if (rsvg.isEmpty()) GTEST_SKIP() << "rsvg-convert (librsvg2-bin) is not installed";
    QTemporaryDir dir;
    const QString svgFile = dir.filePath(QStringLiteral("cloud.svg"));
    const QString outFile = dir.filePath(QStringLiteral("cloud.png"));
    QFile f(svgFile);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(c->SaveToMetafile());
    f.close();
    QProcess p;
    // The output size is forced to 300 by 200 so that each rendered pixel has its counterpart in
    // the bitmap.
    p.start(rsvg, {QStringLiteral("-w"), QStringLiteral("300"), QStringLiteral("-h"), QStringLiteral("200"),
                   QStringLiteral("-o"), outFile, svgFile});
    ASSERT_TRUE(p.waitForFinished(30000));
    ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    QImage rendered(outFile);
    ASSERT_FALSE(rendered.isNull());
    rendered = rendered.convertToFormat(QImage::Format_ARGB32);
    // The words are recorded as bitmaps: the rendering agrees with the picture pixel by pixel,
    // allowing for resampling at the edges of the word bitmaps.
    int differ = 0;
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 300; ++x) {
            const QRgb a = png.pixel(x, y);
            QRgb b = rendered.pixel(x, y);
            // Where the SVG drew nothing the pixel is transparent and its colour means nothing; it
            // is treated as the white of the bitmap.
            if (qAlpha(b) == 0) b = qRgb(255, 255, 255);
            // The three channel differences are added up, so being off by 20 in each (sum 60)
            // still counts as equal.
            if (std::abs(qRed(a) - qRed(b)) + std::abs(qGreen(a) - qGreen(b)) + std::abs(qBlue(a) - qBlue(b)) > 60)
                ++differ;
        }
    // Fewer than one pixel in a hundred may differ, which is at most 599 of 60000.
    EXPECT_LT(differ, 300 * 200 / 100) << differ;
}

TEST(WordCloud, TwoHundredWordsLayOutQuickly) {
    auto c = makeCloud(1920, 1080);
    // Weights run from 1401 down to 8. The heaviest is above 1024, so the timed run includes
    // scaling the weights.
    for (int i = 0; i < 200; ++i) c->AddWord(QStringLiteral("term%1").arg(i), 1 + (200 - i) * 7);
    // std::clock counts processor time, so time spent waiting for other processes is mostly left
    // out.
    const std::clock_t start = std::clock();
    c->GenerateCloud(true);
    const double cpu = double(std::clock() - start) / CLOCKS_PER_SEC;
    EXPECT_GT(c->CountVisibleWords(), 0);
    // Generous against a loaded machine; the goal is a fifth of a second.
    EXPECT_LT(cpu, 3.0) << cpu;
    // Stores the time in the test report, where a slowdown shows long before the limit above is
    // reached.
    RecordProperty("layout_cpu_ms", int(cpu * 1000));
}

}  // namespace
}  // namespace word_cloud_test
