/*
 * Checks how codings of a document become bars, bands and pixels in a portrait. Each test that
 * paints hands its entries to a Portrait, calls Draw with a size and a lookup, and then reads the
 * computed bars and codes or samples the images. A fixed lookup supplies colours and codebook
 * positions, so no project is needed. Expected coordinates follow from picture width divided by
 * text length, and band positions from the height shared among the codes.
 */
#include <gtest/gtest.h>

#include <QGuiApplication>

#include "retrieval/coding/DocPortrait.h"

namespace doc_portrait_test {
namespace {

using namespace DocPortraitFrm;

const QColor kRed(200, 30, 30), kGreen(30, 160, 60), kBlue(40, 60, 200);

// Both callbacks compare codes exactly, so "anger" gets no colour and no position. For such a code
// indexOf gives -1, which sorts ahead of Joy at 0.
CodeLookup lookup() {
    CodeLookup l;
    l.colorOf = [](const QString& code) -> std::optional<QColor> {
        if (code == QLatin1String("Anger")) return kRed;
        if (code == QLatin1String("Joy")) return kGreen;
        if (code == QLatin1String("Fear")) return kBlue;
        return std::nullopt;
    };
    l.positionOf = [](const QString& code) {
        const QStringList order{"Joy", "Fear", "Anger"};
        return int(order.indexOf(code));
    };
    return l;
}

DrawSettings settings(int width = 200, int height = 90, int textLength = 100) {
    DrawSettings s;
    s.size = QSize(width, height);
    s.textLength = textLength;
    s.flat = true;
    return s;
}

// A QColor built from a pixel value ignores alpha, so it compares equal to the opaque colours
// above. The point must lie inside the image, because QImage::pixel has no defined result outside
// it.
QColor at(const QImage& image, int x, int y) {
    return QColor(image.pixel(x, y));
}

TEST(DocPortrait, AnEmptyDocumentDrawsAnEmptyGreyPicture) {
    Portrait p;
    p.Draw(settings(), lookup());
    EXPECT_TRUE(p.Codes().isEmpty());
    EXPECT_EQ(p.Picture().size(), QSize(200, 90));
    EXPECT_EQ(at(p.Picture(), 100, 45), QColor(243, 243, 243));
    EXPECT_EQ(at(p.Picture(), 0, 45), QColor(192, 192, 192)) << "silver frame";
    EXPECT_EQ(p.Labels().width(), 20);
    EXPECT_EQ(at(p.Labels(), 10, 45), QColor(Qt::white));
}

TEST(DocPortrait, OverlappingCodingsOfOneCodeFollowingEachOtherMakeOneBar) {
    Portrait p;
    // The first Joy entries fold together: 0-10 and 5-20 give 0-20, and 2-5 already lies inside
    // that. Fear breaks the run, so Joy 35-50 starts a bar of its own.
    p.SetEntries({{"Joy", 0, 10}, {"Joy", 5, 20}, {"Joy", 2, 5}, {"Fear", 30, 40}, {"Joy", 35, 50}});
    p.Draw(settings(), lookup());
    ASSERT_EQ(p.Bars().size(), 3);
    EXPECT_EQ(p.Bars()[0].start, 0);
    EXPECT_EQ(p.Bars()[0].end, 20) << "an inner coding leaves the outer width";
    EXPECT_EQ(p.Bars()[2].start, 35) << "not merged across another code";
    EXPECT_EQ(p.Codes(), (QStringList{"Fear", "Joy"}));
}

TEST(DocPortrait, SampledPixelsShowEachBarInItsBand) {
    Portrait p;
    p.SetEntries({{"Joy", 10, 40}, {"Anger", 60, 90}, {"Unknown", 0, 5}});
    // One character takes two pixels, and 90 pixels over three codes give bands of 30, so y values
    // 15, 45 and 75 are band centres.
    p.Draw(settings(200, 90, 100), lookup());
    ASSERT_EQ(p.Codes(), (QStringList{"Anger", "Joy", "Unknown"}));
    ASSERT_EQ(p.BandHeight(), 30);
    EXPECT_EQ(p.PenWidth(), 3);
    const QImage& img = p.Picture();
    EXPECT_EQ(at(img, 150, 15), kRed) << "Anger, band 0, x from 121 to 179";
    EXPECT_EQ(at(img, 50, 45), kGreen) << "Joy, band 1, x from 21 to 79";
    EXPECT_EQ(at(img, 5, 75), QColor(255, 0, 0)) << "a code without a colour is red";
    EXPECT_EQ(at(img, 50, 15), QColor(243, 243, 243)) << "no Anger there";
    EXPECT_EQ(at(img, 150, 45), QColor(243, 243, 243));
    // The result is a bar index, not a band number: Joy is the first entry but is drawn in band 1.
    // A point on bare background gives -1.
    EXPECT_EQ(p.BarAt(QPoint(50, 45)), 0);
    EXPECT_EQ(p.BarAt(QPoint(100, 45)), -1);
    const QImage single = p.SingleBitmap();
    EXPECT_EQ(single.width(), p.Labels().width() + 200);
    EXPECT_EQ(at(single, p.Labels().width() + 50, 45), kGreen);
}

TEST(DocPortrait, ShadowAndLightenedFrameWhenNotFlat) {
    Portrait p;
    p.SetEntries({{"Fear", 10, 90}});
    DrawSettings s = settings(200, 60, 100);
    s.flat = false;
    p.Draw(s, lookup());
    const QRect r = p.Bars()[0].rect;
    EXPECT_EQ(at(p.Picture(), r.center().x(), r.center().y()), kBlue);
    EXPECT_EQ(at(p.Picture(), r.center().x(), r.top()), AdjustBrightness(kBlue, 0.4)) << "lightened frame";
    // A factor of 0.4 moves each channel that share of the way to 255: 100 + 155 * 0.4 = 162. A
    // factor of 1.3 takes off the excess: 100 * 0.7 = 70, and 178.5 rounds to 179.
    EXPECT_EQ(AdjustBrightness(QColor(100, 0, 255), 0.4), QColor(162, 102, 255));
    EXPECT_EQ(AdjustBrightness(QColor(100, 0, 255), 1.3), QColor(70, 0, 179));
}

TEST(DocPortrait, ManyCodesOnALowPanelLoseTheirFrameAndTheLabelFontStopsAtThree) {
    Portrait p;
    QVector<MarginEntry> entries;
    for (int i = 0; i < 40; ++i) entries.append({QStringLiteral("Code%1").arg(i, 2, 10, QChar(u'0')), i * 2, i * 2 + 1});
    p.SetEntries(entries);
    p.Draw(settings(200, 100, 80), lookup());
    EXPECT_EQ(p.Codes().size(), 40);
    EXPECT_LT(p.BandHeight(), 6);
    EXPECT_EQ(p.PenWidth(), 0);
    EXPECT_EQ(p.LabelFontSize(), 3);
}

TEST(DocPortrait, SortOrders) {
    // Joy is listed first but starts last, so order of first appearance must come from the start
    // positions 0, 10 and 50, not from this list.
    const QVector<MarginEntry> entries{{"Joy", 50, 60}, {"anger", 0, 5}, {"Fear", 10, 45}, {"Joy", 70, 80}};
    const struct {
        int order;
        QStringList codes;
    } cases[] = {
        {Alphabetical, {"anger", "Fear", "Joy"}},
        {CodebookOrder, {"anger", "Joy", "Fear"}},  // anger is not in the codebook: -1
        {FirstAppearance, {"anger", "Fear", "Joy"}},
        {Importance, {"Fear", "Joy", "anger"}},  // 35, 20, 5 characters
        {ColorOrder, {"anger", "Joy", "Fear"}},  // red 0x0000FF, green 0x3CA01E, blue 0xC83C28
    };
    for (const auto& c : cases) {
        Portrait p;
        p.SetEntries(entries);
        p.SetSortOrder(c.order);
        p.Draw(settings(), lookup());
        EXPECT_EQ(p.Codes(), c.codes) << c.order;
    }
}

TEST(DocPortrait, StackedBandsShowEachCodesTotalFromTheLeft) {
    Portrait p;
    p.SetEntries({{"Joy", 60, 70}, {"Fear", 0, 50}, {"Joy", 10, 30}});
    DrawSettings s = settings(200, 60, 100);
    s.stacked = true;
    p.Draw(s, lookup());
    QVector<QRect> joy;
    for (const Bar& b : p.Bars())
        if (b.code == QLatin1String("Joy")) joy << b.rect;
    // Joy 10-30 covers 20 characters, hence 40 pixels, and QRect::right is inclusive, which gives
    // 0 to 39. The next bar starts at 38 and shares two pixel columns with it.
    ASSERT_EQ(joy.size(), 2);
    EXPECT_EQ(joy[0].left(), 0) << "sorted by start: the coding at 10 comes first";
    EXPECT_EQ(joy[0].right(), 39);
    EXPECT_EQ(joy[1].left(), 38);
    EXPECT_EQ(joy[1].right(), 58);
}

TEST(DocPortrait, ZoomStopsAtSixteenAndReturnsToOne) {
    int z = 1;
    for (int i = 0; i < 6; ++i) z = ZoomIn(z);
    EXPECT_EQ(z, kMaxZoom);
    EXPECT_EQ(ZoomOut(2), 1);
    // The factor has a floor of 1, so zooming out repeatedly cannot bring it to 0.
    EXPECT_EQ(ZoomOut(1), 1);
}

}  // namespace
}  // namespace doc_portrait_test
