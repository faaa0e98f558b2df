/*
 * Checks the tools around a coded picture: highlighting of areas, resizing, moving a frame's edges
 * step by step, and links that carry a place or a time. The link tests follow a GeoTimeLink into
 * one delimited string, back through SetLink or on into a KML file, and read KML or KMZ content
 * into a sorted list of placemarks. Three tests need an external program and are skipped without
 * it, though checks placed before the skip still run. Files go into temporary folders that vanish
 * with their QTemporaryDir.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include "document/AreaHighlight.h"
#include "document/GeoLinks.h"
#include "document/ImageResize.h"
#include "platform/runtime/DateTime.h"

namespace image_extras_test {

namespace {

using namespace GRHighlightFrm;

struct PixelCase {
    const char* what;
    Effect effect;
    bool darker;
    int level;
    QRgb in, out;
};

// Darkening scales towards black: 0 leaves the pixel alone and 100 makes it black. Lightening adds
// a share of the distance to 255, so black at 99 gets 252.45, rounded to 252, and at 50 gets
// 127.5, rounded to 128. Lightening at 100 is the exception and changes nothing.
TEST(AreaHighlight, PixelEffectsFollowTheFactor) {
    const PixelCase cases[] = {
        {"grey of pure red, lighter at 0", Effect::Grayscale, false, 0, qRgb(255, 0, 0), qRgb(76, 76, 76)},
        {"lighter at 100 is factor 1: unchanged", Effect::Brightness, false, 100, qRgb(10, 100, 200), qRgb(10, 100, 200)},
        {"lighter at 99 nearly white", Effect::Brightness, false, 99, qRgb(0, 0, 0), qRgb(252, 252, 252)},
        {"darker at 0 unchanged", Effect::Brightness, true, 0, qRgb(10, 100, 200), qRgb(10, 100, 200)},
        {"darker at 100 black", Effect::Brightness, true, 100, qRgb(10, 100, 200), qRgb(0, 0, 0)},
        {"lighter at 50: halfway, halves to even", Effect::Brightness, false, 50, qRgb(0, 1, 254), qRgb(128, 128, 254)},
        {"grey darker at 50", Effect::Grayscale, true, 50, qRgb(0, 255, 0), qRgb(76, 76, 76)},
    };
    for (const PixelCase& c : cases) {
        HighlightSettings s;
        s.effect = c.effect;
        s.darker = c.darker;
        s.level = c.level;
        s.framing = Framing::None;
        // Without areas the whole image is outside, so this lets the effect reach the single
        // pixel.
        s.outside = true;
        QImage img(1, 1, QImage::Format_RGB32);
        img.setPixel(0, 0, c.in);
        UpdateImage(img, s, AreaList());
        EXPECT_EQ(img.pixel(0, 0), c.out) << c.what;
    }
}

// Darkening by 100 paints black, so a black pixel is one the effect has touched. Without areas
// nothing is inside, and only the outside setting has an effect. The area from 1 to 3 includes
// both ends and is three pixels wide.
TEST(AreaHighlight, InsideOrOutsideChoosesThePixels) {
    HighlightSettings s;
    s.effect = Effect::Brightness;
    s.darker = true;
    s.level = 100;
    s.framing = Framing::None;
    const QRgb white = qRgb(255, 255, 255), black = qRgb(0, 0, 0);
    for (bool outside : {true, false}) {
        s.outside = outside;
        QImage none(4, 4, QImage::Format_RGB32);
        none.fill(white);
        UpdateImage(none, s, AreaList());
        EXPECT_EQ(none.pixel(2, 2), outside ? black : white) << "no areas, outside " << outside;

        AreaList areas;
        areas.AddArea(3, 3, 1, 1, 0, QStringLiteral("A"));  // given reversed: normalised
        QImage img(5, 5, QImage::Format_RGB32);
        img.fill(white);
        UpdateImage(img, s, areas);
        EXPECT_EQ(img.pixel(1, 1), outside ? white : black) << "border pixel counts as inside";
        EXPECT_EQ(img.pixel(3, 3), outside ? white : black);
        EXPECT_EQ(img.pixel(0, 0), outside ? black : white);
        EXPECT_EQ(img.pixel(4, 2), outside ? black : white);
    }
}

// With no effect set, only the lines around areas can change a pixel. They lie outside the area: A
// covers 5 to 10 inclusive, so its outline runs at 4 and 11.
TEST(AreaHighlight, FrameContourAndCodeContour) {
    const KMisc::TColor red = KMisc::RGBColor(255, 0, 0), blue = KMisc::RGBColor(0, 0, 255);
    const QRgb white = qRgb(255, 255, 255);
    AreaList areas;
    areas.AddArea(5, 5, 10, 10, red, QStringLiteral("A"));
    areas.AddArea(8, 8, 14, 14, blue, QStringLiteral("B"));
    HighlightSettings s;
    s.effect = Effect::None;
    s.penSize = 1;

    auto paint = [&](Framing f) {
        s.framing = f;
        QImage img(20, 20, QImage::Format_RGB32);
        img.fill(white);
        UpdateImage(img, s, areas);
        return img;
    };
    // A's contour crosses B only with code contours: (11, 9) lies inside B, one pixel right of A.
    const QImage contour = paint(Framing::Contour);
    EXPECT_EQ(contour.pixel(4, 5), qRgb(255, 0, 0));
    EXPECT_EQ(contour.pixel(11, 9), white) << "a contour outlines the union";
    EXPECT_EQ(contour.pixel(15, 14), qRgb(0, 0, 255));
    const QImage byCode = paint(Framing::CodeContour);
    EXPECT_EQ(byCode.pixel(11, 9), qRgb(255, 0, 0)) << "each code's union gets its own outline";
    EXPECT_EQ(byCode.pixel(7, 8), qRgb(0, 0, 255));

    // A frame of size 3 with a single colour: rings at 1, 2 and 3 outside, nothing at 4.
    AreaList one;
    one.AddArea(6, 6, 9, 9, red, QStringLiteral("A"));
    s.framing = Framing::Frame;
    s.penSize = 3;
    // penColor counts once codeColor is off; before that the areas' own colours were drawn.
    s.codeColor = false;
    s.penColor = KMisc::RGBColor(255, 255, 0);
    QImage img(20, 20, QImage::Format_RGB32);
    img.fill(white);
    UpdateImage(img, s, one);
    // The second check follows the diagonal, so the rings must have filled corners: (12, 12)
    // belongs to the third.
    for (int d = 1; d <= 3; ++d) {
        EXPECT_EQ(img.pixel(6 - d, 7), qRgb(255, 255, 0)) << d;
        EXPECT_EQ(img.pixel(9 + d, 9 + d), qRgb(255, 255, 0)) << d;
    }
    EXPECT_EQ(img.pixel(2, 7), white);
    EXPECT_EQ(img.pixel(7, 7), white) << "the area itself stays";
}

TEST(ImageResize, SizesAndRatio) {
    EXPECT_EQ(hvFrmResizeImage::PercentSize(50, 641, 480), QSize(320, 240)) << "320.5 rounds to 320";
    // The ratio is width divided by height: 100 / 1.333 = 75 high, and 100 * 1.333 = 133.3,
    // rounded to 133, wide.
    const double ratio = 640.0 / 480.0;
    EXPECT_EQ(hvFrmResizeImage::HeightForWidth(100, ratio), 75);
    EXPECT_EQ(hvFrmResizeImage::WidthForHeight(100, ratio), 133);
}

// A flat colour survives only if the filter weights behind an output pixel add up to one. The
// sizes shrink, stretch one way while squeezing the other, collapse to one pixel and leave the
// size alone.
TEST(ImageResize, LanczosGivesTheRequestedSizeAndKeepsFlatColours) {
    QImage src(64, 40, QImage::Format_RGB32);
    src.fill(qRgb(30, 120, 200));
    for (const QSize size : {QSize(32, 20), QSize(150, 7), QSize(1, 1), QSize(64, 40)}) {
        const QImage out = hvFrmResizeImage::LanczosResize(src, size.width(), size.height());
        ASSERT_EQ(out.size(), size);
        EXPECT_EQ(out.pixel(out.width() / 2, out.height() / 2), qRgb(30, 120, 200)) << size.width();
    }
    EXPECT_TRUE(hvFrmResizeImage::LanczosResize(src, 0, 5).isNull());
    EXPECT_TRUE(hvFrmResizeImage::LanczosResize(QImage(), 5, 5).isNull());
    // A sharp edge stays where it was when doubling.
    QImage edge(10, 1, QImage::Format_RGB32);
    for (int x = 0; x < 10; ++x) edge.setPixel(x, 0, x < 5 ? qRgb(0, 0, 0) : qRgb(255, 255, 255));
    // The edge moves from 5 to 10. Pixels 7 and 12 mirror each other about it, and the limits of
    // 40 and 215 leave room for the ripple a Lanczos filter makes beside a sharp step.
    const QImage twice = hvFrmResizeImage::LanczosResize(edge, 20, 1);
    EXPECT_LT(qRed(twice.pixel(7, 0)), 40);
    EXPECT_GT(qRed(twice.pixel(12, 0)), 215);
}

TEST(ImageResize, PeerResizesToTheSameColours) {
    const QString peer = QStandardPaths::findExecutable(QStringLiteral("convert"));
    if (peer.isEmpty()) GTEST_SKIP() << "imagemagick is not installed";
    QTemporaryDir dir;
    QImage src(40, 30, QImage::Format_RGB32);
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 40; ++x) src.setPixel(x, y, qRgb(x * 6, y * 8, 128));
    ASSERT_TRUE(src.save(dir.filePath("in.png")));
    QProcess p;
    // The exclamation mark asks for exactly 20 by 15 pixels, whatever the picture's proportions.
    p.start(peer, {dir.filePath("in.png"), "-filter", "Lanczos", "-resize", "20x15!", dir.filePath("out.png")});
    ASSERT_TRUE(p.waitForFinished(30000));
    const QImage theirs(dir.filePath("out.png"));
    ASSERT_EQ(theirs.size(), QSize(20, 15));
    const QImage ours = hvFrmResizeImage::LanczosResize(src, 20, 15);
    // Largest difference in one channel. The outermost rows and columns are left out, as two
    // filters may treat the border differently.
    int worst = 0;
    for (int y = 1; y < 14; ++y)
        for (int x = 1; x < 19; ++x)
            for (int ch = 0; ch < 3; ++ch) {
                const QRgb a = ours.pixel(x, y), b = theirs.pixel(x, y);
                const int da = ch == 0 ? qRed(a) - qRed(b) : ch == 1 ? qGreen(a) - qGreen(b) : qBlue(a) - qBlue(b);
                worst = std::max(worst, std::abs(da));
            }
    EXPECT_LE(worst, 6) << "inner pixels agree with the peer within a few levels";
}

// One step of a frame edge. The tag selects edge and direction: 1 and 2 move the left edge out and
// in, 3 and 4 the right edge in and out, 5 and 6 the top up and down, 7 and 8 the bottom down and
// up. ctrl takes ten steps in place of one.
struct EdgeCase {
    int tag;
    MMEdit::AreaRect before;
    bool ctrl;
    MMEdit::AreaRect after;
};

// Outward moves stop at 0 or at the picture's 100 by 50, inward moves one pixel short of the
// opposite edge, so the frame keeps some width and height: 18 + 10 stops at 19 when right is 20.
TEST(FrameNudge, EdgesStopAtTheirLimits) {
    const EdgeCase cases[] = {
        {1, {3, 5, 20, 30}, false, {2, 5, 20, 30}},
        {1, {3, 5, 20, 30}, true, {0, 5, 20, 30}},    // ten steps, three possible
        {1, {0, 5, 20, 30}, false, {0, 5, 20, 30}},
        {2, {18, 5, 20, 30}, true, {19, 5, 20, 30}},  // stops one before the right edge
        {3, {18, 5, 20, 30}, false, {18, 5, 19, 30}},
        {3, {18, 5, 19, 30}, false, {18, 5, 19, 30}},
        {4, {3, 5, 95, 30}, true, {3, 5, 100, 30}},   // up to the picture's width
        {5, {3, 5, 20, 30}, true, {3, 0, 20, 30}},
        {6, {3, 5, 20, 30}, true, {3, 15, 20, 30}},
        {7, {3, 5, 20, 48}, true, {3, 5, 20, 50}},
        {8, {3, 28, 20, 30}, true, {3, 28, 20, 29}},
    };
    for (const EdgeCase& c : cases) {
        MMEdit::AreaRect r = c.before;
        ResizeGFrm::MoveEdge(c.tag, r, 100, 50, c.ctrl);
        EXPECT_EQ(r, c.after) << "tag " << c.tag;
    }
}

TEST(FrameNudge, HoldingASecondRepeatsAfterTenTicks) {
    // 1000 ms / 30 ms = 33 ticks: ticks 11 to 33 move, and the release's click adds one.
    int moves = 0;
    // The first ten ticks give 0, a delay of 10 * 30 = 300 ms, so a short click moves the edge
    // just once.
    for (int tick = 1; tick <= 1000 / ResizeGFrm::kRepeatIntervalMs; ++tick) moves += ResizeGFrm::TickMoves(tick);
    EXPECT_EQ(moves + 1, 24);
}

using namespace HyperlinkFrm;

// A place link has three parts split by rs: the kind 2, the fields and the description. The
// fields, split by us, are label, longitude, latitude, start, end and icon; an empty one keeps its
// separator so that the positions hold. The tab in the label becomes a space.
TEST(GeoLinks, BuildAndReadBack) {
    GeoTimeLink g;
    g.label = QStringLiteral("Harbour\tNorth");
    g.longitude = QStringLiteral("-1.5");
    g.latitude = QStringLiteral("47.25");
    g.description = QStringLiteral("pier");
    const QChar rs(0x1E), us(0x1F);
    EXPECT_EQ(GetGEOLink(g), QStringLiteral("2") + rs + "Harbour North" + us + "-1.5" + us + "47.25" + us + us + us + "G0" + rs + "pier")
        << "no date: two empty date fields";
    g.isDate1 = true;
    g.date1 = 40544;
    EXPECT_EQ(GetGEOLink(g), QStringLiteral("2") + rs + "Harbour North" + us + "-1.5" + us + "47.25" + us + "40544" + us + us + "G0" + rs + "pier")
        << "start only: empty end";
    g.isDate2 = true;
    g.date2 = 40545.5;
    g.iconNo = 503;
    // The icon field is G, the number and the user's file name with nothing between them, and
    // reading has to part the two again.
    g.userIconName = QStringLiteral("boat.png");
    const QString geo = GetGEOLink(g);
    const GeoTimeLink back = SetLink(geo);
    EXPECT_EQ(back.label, QStringLiteral("Harbour North"));
    EXPECT_EQ(back.longitude, QStringLiteral("-1.5"));
    EXPECT_EQ(back.latitude, QStringLiteral("47.25"));
    EXPECT_TRUE(back.isDate1 && back.isDate2);
    EXPECT_EQ(back.date1, 40544);
    EXPECT_EQ(back.date2, 40545.5);
    EXPECT_EQ(back.iconNo, 503);
    EXPECT_EQ(back.userIconName, QStringLiteral("boat.png"));

    // A time link has the kind 3 and no coordinates, so start and end follow the label directly.
    const QString time = GetTimeLink(g);
    EXPECT_TRUE(time.startsWith(QStringLiteral("3") + rs + "Harbour North" + us + "40544" + us + "40545.5" + us + "G503boat.png"));
    const GeoTimeLink t = SetLink(time);
    EXPECT_EQ(t.iconNo, 503) << "a time link with a user icon keeps number and name";
    EXPECT_EQ(t.userIconName, QStringLiteral("boat.png"));
    // Without digits after G the number falls back to 0, and an empty start field reads as no
    // date, not as date 0.
    EXPECT_EQ(SetLink(QStringLiteral("3") + rs + "x" + us + us + us + "Gzz" + rs).iconNo, 0);
    EXPECT_FALSE(SetLink(QStringLiteral("3") + rs + "x" + us + us + us + "G7" + rs).isDate1);
}

// The first argument is the kind of link. Kind 0 wants a web scheme, in capitals or not, 2 refuses
// blanks, 4 is not content with text alone, and 5 accepts empty text.
TEST(GeoLinks, OkRuleAndWebAddress) {
    EXPECT_TRUE(LinkOkEnabled(0, QStringLiteral("HTTPs://a"), false));
    EXPECT_FALSE(LinkOkEnabled(0, QStringLiteral("www.a.org"), false));
    EXPECT_FALSE(LinkOkEnabled(2, QStringLiteral("  "), false));
    EXPECT_TRUE(LinkOkEnabled(3, QStringLiteral("x"), false));
    EXPECT_FALSE(LinkOkEnabled(4, QStringLiteral("Case#1"), false));
    EXPECT_TRUE(LinkOkEnabled(5, QString(), false));
    EXPECT_EQ(CompleteWebAddress(QStringLiteral("HTTPS://a.org")), QStringLiteral("HTTPS://a.org"));
    // Begins with the letters http but has no scheme, so a test for those letters alone would
    // leave it incomplete.
    EXPECT_EQ(CompleteWebAddress(QStringLiteral("httpbin.org")), QStringLiteral("http://httpbin.org"));
}

TEST(GeoLinks, PlacemarksOfKmlText) {
    // Positions come in three forms: a Point with altitude, separate longitude and latitude
    // elements, and a Point padded with spaces. KML puts longitude first, so 41.9 is Zeta's
    // latitude.
    const QString kml = QStringLiteral(
        "<?xml version=\"1.0\"?><kml><Document>"
        "<Placemark><name>Zeta &amp; Co</name><description><![CDATA[far]]></description>"
        "<Point><coordinates>12.5,41.9,0</coordinates></Point></Placemark>"
        "<Placemark><name>Alpha</name><longitude>2.35</longitude><latitude>48.85</latitude></Placemark>"
        "<Placemark><name>Mid</name><Point><coordinates> -0.1275,51.5072 </coordinates></Point></Placemark>"
        "</Document></kml>");
    const QList<Placemark> places = NewExtractGeoLocation(kml);
    ASSERT_EQ(places.size(), 3);
    // Sorted by name, where the text has Zeta, Alpha, Mid.
    EXPECT_EQ(places[0].name, QStringLiteral("Alpha"));
    EXPECT_EQ(places[0].longitude, QStringLiteral("2.35"));
    EXPECT_EQ(places[1].name, QStringLiteral("Mid"));
    EXPECT_EQ(places[1].latitude, QStringLiteral("51.5072"));
    EXPECT_EQ(places[2].name, QStringLiteral("Zeta & Co"));
    EXPECT_EQ(places[2].description, QStringLiteral("far"));
    EXPECT_EQ(places[2].longitude, QStringLiteral("12.5"));
    EXPECT_EQ(places[2].latitude, QStringLiteral("41.9"));
    EXPECT_TRUE(NewExtractGeoLocation(QStringLiteral("<kml>nothing</kml>")).isEmpty());
    EXPECT_TRUE(NewExtractGeoLocation(QStringLiteral("<Placemark><name>cut")).isEmpty()) << "unclosed";
}

TEST(GeoLinks, TempKmlIsReadByThePeer) {
    QTemporaryDir dir;
    GeoTimeLink g;
    // Values that break careless output: an accent for UTF-8, angle brackets that XML needs
    // escaped, and a decimal comma, which would read as the separator between coordinates and so
    // has to become a point.
    g.label = QStringLiteral("Café <Pier>");
    g.longitude = QStringLiteral("-1,5");
    g.latitude = QStringLiteral("47.25");
    g.isDate1 = g.isDate2 = true;
    g.date1 = kv::rt::EncodeDate(2011, 1, 1);
    g.date2 = kv::rt::EncodeDate(2011, 2, 3);
    g.iconNo = 503;
    g.userIconName = QStringLiteral("boat.png");
    const QString balloon = QStringLiteral("<![CDATA[<FONT face=\"Verdana\"><B>Case: </B>One</FONT>]]>");
    const QString file = CreateKML(GetGEOLink(g), balloon, dir.path(), IconSource{dir.path() + "/", {}, {}});
    ASSERT_FALSE(file.isEmpty());
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(f.readAll());
    EXPECT_TRUE(text.contains(QStringLiteral("<coordinates>-1.5,47.25</coordinates>"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("<TimeSpan><begin>2011-01-01</begin><end>2011-02-03</end></TimeSpan>")));
    EXPECT_TRUE(text.contains(QStringLiteral("<styleUrl>#msn_boat.png</styleUrl>")));

    const QString ogr = QStandardPaths::findExecutable(QStringLiteral("ogrinfo"));
    if (ogr.isEmpty()) GTEST_SKIP() << "gdal-bin is not installed";
    QProcess p;
    // The -al option prints the features themselves, which the checks below search; without it
    // ogrinfo would only list the layers.
    p.start(ogr, {QStringLiteral("-ro"), QStringLiteral("-al"), file});
    ASSERT_TRUE(p.waitForFinished(30000));
    const QString out = QString::fromUtf8(p.readAllStandardOutput());
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("POINT (-1.5 47.25"))) << out.toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("Café <Pier>"))) << out.toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("2011/01/01")) || out.contains(QStringLiteral("2011-01-01"))) << out.toStdString();
}

TEST(GeoLinks, TheBalloonShowsTheChosenSections) {
    BubbleParts b;
    b.description = QStringLiteral("pier & quay");
    b.start = QStringLiteral("2011-01-01");
    b.end = QStringLiteral("2011-02-03");
    b.caseDesc = QStringLiteral("Alice");
    b.document = QStringLiteral("PHOTO");
    b.code = QStringLiteral("Joy");
    b.category = QStringLiteral("Moods");
    b.text = QStringLiteral("calm");
    b.memo = QStringLiteral("noted");
    const QString nbsp(QChar(0xA0));
    // Without a choice of sections everything is shown. The ampersand comes out as an entity
    // although the balloon sits in CDATA, because the content is HTML.
    const QString all = GetBubble(b);
    EXPECT_EQ(all, QStringLiteral("<![CDATA[<FONT face=\"Verdana\"><B>Description: </B>pier &amp; quay<br/><br>"
                                  "<B>From") + nbsp + "</B>2011-01-01<B>" + nbsp + "to" + nbsp +
                       "</B>2011-02-03<br/><B>Case: </B>Alice<br/><B>Document: </B>PHOTO<br/><B>Code: </B>Joy"
                       "<br/><B>Category: </B>Moods<br/><br/><B>Text: </B>calm<br/><br/><B>Memo: </B>noted</FONT>]]>");
    BalloonSections off;
    off.description = off.time = off.caseDesc = off.document = off.code = off.category = false;
    EXPECT_EQ(GetBubble(b, off), QStringLiteral("<![CDATA[<FONT face=\"Verdana\"><br/><br/><B>Text: </B>calm"
                                                "<br/><br/><B>Memo: </B>noted</FONT>]]>"))
        << "the coding's text and memo are always there";
    BalloonSections noCase;
    noCase.caseDesc = false;
    const QString without = GetBubble(b, noCase);
    EXPECT_FALSE(without.contains(QStringLiteral("Case: ")));
    // Putting the case back in front of the document must give the full balloon again, so
    // switching off one section may touch nothing else.
    EXPECT_EQ(all, QString(without).replace(QStringLiteral("<br/><B>Document: "),
                                            QStringLiteral("<br/><B>Case: </B>Alice<br/><B>Document: ")));
}

// The smallest of 240 / w, 180 / h and 1 scales both sides: 100 by 360 gives 180 / 360 = 0.5, so
// 50 by 180, while 100 by 50 is not enlarged.
TEST(GeoLinks, APictureIsShownAtMost240By180) {
    struct Case {
        int w, h, shownW, shownH;
    };
    const Case cases[] = {{100, 50, 100, 50}, {480, 90, 240, 45}, {100, 360, 50, 180}, {600, 600, 180, 180}};
    for (const Case& c : cases)
        EXPECT_EQ(PictureFragment(QStringLiteral("/w/Temp.png"), c.w, c.h),
                  QStringLiteral("<br/><br/><a href='/w/Temp.png'><img src='/w/Temp.png' width='%1' height='%2'></a>")
                      .arg(c.shownW)
                      .arg(c.shownH))
            << c.w << "x" << c.h;
}

TEST(GeoLinks, KmzHoldsItsFirstKmlMember) {
    QTemporaryDir dir;
    QString error;
    // A file that is not there gives an empty text, with the reason in error.
    EXPECT_TRUE(ReadKmlFile(dir.filePath("missing.kml"), error).isEmpty());
    EXPECT_FALSE(error.isEmpty());
    QFile bad(dir.filePath("bad.kmz"));
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
    bad.write("not a zip");
    bad.close();
    EXPECT_TRUE(ReadKmlFile(bad.fileName(), error).isEmpty());
    EXPECT_FALSE(error.isEmpty()) << "a damaged archive is told";
    const QString zip = QStandardPaths::findExecutable(QStringLiteral("zip"));
    if (zip.isEmpty()) GTEST_SKIP() << "zip is not installed";
    QFile kml(dir.filePath("doc.kml"));
    ASSERT_TRUE(kml.open(QIODevice::WriteOnly));
    kml.write("<kml><Placemark><name>Only</name><Point><coordinates>1,2</coordinates></Point></Placemark></kml>");
    // Must be closed before zip starts, or the text could still sit in the buffer and be missing
    // from the archive.
    kml.close();
    QProcess p;
    p.setWorkingDirectory(dir.path());
    p.start(zip, {QStringLiteral("-q"), QStringLiteral("places.kmz"), QStringLiteral("doc.kml")});
    ASSERT_TRUE(p.waitForFinished(30000));
    const QList<Placemark> places = NewExtractGeoLocation(ReadKmlFile(dir.filePath("places.kmz"), error));
    ASSERT_EQ(places.size(), 1) << error.toStdString();
    EXPECT_EQ(places[0].latitude, QStringLiteral("2"));
}

// Finds a date inside running text. A year alone stands for its first of January, and text with no
// date gives an empty optional, so has_value is asserted before the value is read.
TEST(GeoLinks, DateProposal) {
    const auto full = AnyDate(QStringLiteral("met on March 3, 2015 at the pier"));
    ASSERT_TRUE(full.has_value());
    EXPECT_EQ(*full, kv::rt::EncodeDate(2015, 3, 3));
    const auto year = AnyDate(QStringLiteral("the winter of 1987"));
    ASSERT_TRUE(year.has_value());
    EXPECT_EQ(*year, kv::rt::EncodeDate(1987, 1, 1));
    EXPECT_FALSE(AnyDate(QStringLiteral("no date here")).has_value());
}

}  // namespace

}  // namespace image_extras_test
