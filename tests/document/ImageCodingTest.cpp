/*
 * Checks how area codings live as text lines behind a picture's header line, and how the viewer
 * turns those lines into positions, colours and margin drawings. The editing functions change the
 * string list in place and find a coding by its complete name, so after a rename or recoding the
 * new name must be used. For the viewer, a location list is built from such lines, laid out for a
 * margin, and then painted or tested against a point, in that order.
 */
#include <gtest/gtest.h>

#include <QColor>
#include <QImage>

#include "document/ImageCoding.h"
#include "document/ImageViewer.h"

namespace image_coding_test {

using namespace MMEditFrm;
using MMEdit::AreaRect;

namespace {

const QString kHeader = QStringLiteral("123\t640\t480");
// Closes the key and the digits of a coding name; whatever follows it is the memo.
const QChar kBar = QChar(0x00A6);

QStringList withLines(std::initializer_list<QString> areas) {
    QStringList lines{kHeader};
    for (const QString& a : areas) lines << a;
    return lines;
}

// The rectangle comes in with left > right and top > bottom and is stored in order. Of the code
// path only the part after the backslash enters the name, followed by number, coder and key behind
// ':', '&' and '%'.
TEST(ImageCoding, AddingWritesANormalisedLineWithAnAreaCodingName) {
    QStringList lines{kHeader};
    // Dragged from right to left and bottom to top.
    const QString name = AddAreaCoding(lines, {110, 70, 10, 20}, QStringLiteral("People\\Face"), QStringLiteral("46000"),
                                       QStringLiteral("Ann"), QStringLiteral("ABCDEFGHIJ"));
    EXPECT_EQ(name, QStringLiteral("Face:46000&Ann%ABCDEFGHIJ") + kBar);
    ASSERT_EQ(lines.size(), 2);
    EXPECT_EQ(lines[1], QStringLiteral("[10,20,110,70] Face:46000&Ann%ABCDEFGHIJ") + kBar);
    EXPECT_EQ(GetRKey(name), QStringLiteral("ABCDEFGHIJ"));
    EXPECT_EQ(GetLineNo(lines, name), 1);
    EXPECT_EQ(GetLineNo(lines, QStringLiteral("nothing")), -1);
}

TEST(ImageCoding, RemovingOneOrEveryCodingOfCodes) {
    const QString a = QStringLiteral("Face:1&Ann%K1") + kBar, b = QStringLiteral("Tree:1&Ann%K2") + kBar,
                  c = QStringLiteral("Face:1&Bob%K3") + kBar;
    QStringList lines = withLines({"[0,0,5,5] " + a, "[1,1,5,5] " + b, "[2,2,5,5] " + c});
    EXPECT_TRUE(RemoveAreaCoding(lines, b));
    EXPECT_FALSE(RemoveAreaCoding(lines, b)) << "gone already";
    EXPECT_EQ(lines.size(), 3);
    // Codes whose names share a beginning stay apart.
    lines << "[3,3,5,5] FaceX:1&Ann%K4" + QString(kBar);
    // Both Face lines go, whoever coded them. Matching by prefix would also take FaceX and return
    // 3.
    EXPECT_EQ(RemoveAreaCodesOf(lines, {QStringLiteral("Face")}), 2);
    EXPECT_EQ(lines, QStringList({kHeader, "[3,3,5,5] FaceX:1&Ann%K4" + QString(kBar)}));
}

// Only the code before the first colon may change. The memo repeats the word with a colon in two
// spellings, so a plain search and replace over the line would spoil it.
TEST(ImageCoding, RecodingChangesTheCodeButNotAMemoThatMentionsIt) {
    const QString name = QStringLiteral("Face:1&Ann%K1-200") + kBar + QStringLiteral("the face: smiling, FACE: again");
    QStringList lines = withLines({"[10,20,110,70] " + name});
    const QString recoded = RecodeAreaCoding(lines, name, QStringLiteral("Person"));
    EXPECT_EQ(recoded, QStringLiteral("Person:1&Ann%K1-200") + kBar + QStringLiteral("the face: smiling, FACE: again"));
    EXPECT_EQ(lines[1], "[10,20,110,70] " + recoded);
    EXPECT_TRUE(RecodeAreaCoding(lines, name, QStringLiteral("X")).isEmpty()) << "the old name is gone";
}

// The memo type is the first of three digits after the key: a plain name has none and reads as
// type 0, while type 2 is written as -200. A line break in the memo becomes U+2020, which keeps
// the coding on one line of the list, and AreaMemoOf turns it back.
TEST(ImageCoding, MemosSetTheFirstMemoDigit) {
    const QString plain = QStringLiteral("Face:46000&Ann%ABCDEFGHIJ") + kBar;
    EXPECT_EQ(AreaMemoOf(plain), QString());
    EXPECT_EQ(AreaMemoTypeOf(plain), 0);
    const QString first = AreaNameWithMemo(plain, QStringLiteral("line one\r\nline two"), 2);
    EXPECT_EQ(first, QStringLiteral("Face:46000&Ann%ABCDEFGHIJ-200") + kBar + QStringLiteral("line one\u2020line two"));
    EXPECT_EQ(AreaMemoOf(first), QStringLiteral("line one\r\nline two"));
    EXPECT_EQ(AreaMemoTypeOf(first), 2);
    const QString changed = AreaNameWithMemo(QStringLiteral("Face:46000&Ann%ABCDEFGHIJ-235") + kBar + "x", QStringLiteral("y"), 4);
    EXPECT_EQ(changed, QStringLiteral("Face:46000&Ann%ABCDEFGHIJ-435") + kBar + "y") << "only the first digit changes";

    // Renaming keeps the rectangle and reshaping keeps the name. The second call must ask for the
    // new name, since the old one is no longer in the list.
    QStringList lines = withLines({"[1,2,3,4] " + plain});
    EXPECT_TRUE(RenameAreaCoding(lines, plain, first));
    EXPECT_EQ(lines[1], "[1,2,3,4] " + first);
    EXPECT_TRUE(ReshapeAreaCoding(lines, first, {30, 40, 10, 20}));
    EXPECT_EQ(lines[1], "[10,20,30,40] " + first);
}

struct AdjustCase {
    AreaAdjust mode;
    int newW, newH;
    const char* expected;
};

class AdjustTest : public ::testing::TestWithParam<AdjustCase> {};

TEST_P(AdjustTest, TurnsAndResizesMapAreasExactly) {
    const AdjustCase& c = GetParam();
    QStringList lines = withLines({"[10,20,110,70] Face:1&Ann%K1" + QString(kBar), "no area line"});
    AdjustBookmarks(lines, c.mode, 640, 480, c.newW, c.newH);
    EXPECT_EQ(lines[1], QString::fromLatin1(c.expected) + " Face:1&Ann%K1" + QString(kBar));
    EXPECT_EQ(lines[0], kHeader) << "the header is the caller's";
    EXPECT_EQ(lines[2], QStringLiteral("no area line"));
}

// With W = 640 and H = 480, a half turn maps x to W - x and y to H - y and puts the edges back in
// order, so 640 - 110 = 530 becomes the left. TurnLeft takes H - y as the new x and the old x as
// y: 480 - 70 = 410. TurnRight takes y as x and W - x as y, so 530 is the top.
INSTANTIATE_TEST_SUITE_P(Modes, AdjustTest,
                         ::testing::Values(AdjustCase{AreaAdjust::HalfTurn, 640, 480, "[530,410,630,460]"},
                                           AdjustCase{AreaAdjust::TurnLeft, 480, 640, "[410,10,460,110]"},
                                           AdjustCase{AreaAdjust::TurnRight, 480, 640, "[20,530,70,630]"},
                                           AdjustCase{AreaAdjust::Resize, 320, 240, "[5,10,55,35]"},
                                           // 10 * 0.25 = 2.5 and 70 * 0.25 = 17.5: halves to even.
                                           AdjustCase{AreaAdjust::Resize, 160, 120, "[2,5,28,18]"}));

TEST(ImageCoding, TheTurnedPictureAndItsAreasAgree) {
    // A marked pixel inside an area is still inside the area after every turn.
    QImage picture(64, 48, QImage::Format_RGB888);
    picture.fill(Qt::white);
    picture.setPixelColor(12, 22, Qt::red);
    for (AreaAdjust mode : {AreaAdjust::TurnLeft, AreaAdjust::TurnRight, AreaAdjust::HalfTurn}) {
        QStringList lines{QStringLiteral("1\t64\t48"), QStringLiteral("[10,20,14,24] A:1&u%k")};
        AdjustBookmarks(lines, mode, 64, 48, 0, 0);
        const QImage turned = TurnPicture(picture, mode);
        const AreaRect r = MMEdit::GetRectangle(lines[1]);
        // One hit is expected because right and bottom are exclusive. Edges therefore turn with 48
        // - y but pixels with 48 - 1 - y: for TurnLeft the area becomes [24,10,28,14] and the
        // pixel (12, 22) lands on (25, 12).
        int reds = 0;
        for (int y = r.top; y < r.bottom; ++y)
            for (int x = r.left; x < r.right; ++x) reds += turned.pixelColor(x, y) == QColor(Qt::red);
        EXPECT_EQ(reds, 1) << int(mode);
    }
    // The count above would also pass if picture and areas both turned the wrong way; this pins
    // the direction.
    EXPECT_EQ(TurnPicture(picture, AreaAdjust::TurnLeft).pixelColor(48 - 1 - 22, 12), QColor(Qt::red))
        << "90 degrees left turns clockwise";
}

// The longer side is brought down to the limit, the other follows in proportion, and one pixel is
// added to both: 100 * 64 / 400 = 16 gives 17. A limit of 0 means no limit.
TEST(ImageCoding, PictureOfACodedArea) {
    EXPECT_EQ(AreaBitmapSize(400, 100, 64), QSize(65, 17));
    EXPECT_EQ(AreaBitmapSize(100, 400, 64), QSize(17, 65));
    EXPECT_EQ(AreaBitmapSize(30, 20, 64), QSize(31, 21)) << "small areas are not enlarged";
    EXPECT_EQ(AreaBitmapSize(30, 20, 0), QSize(31, 21));

    QImage picture(200, 100, QImage::Format_RGB888);
    picture.fill(Qt::blue);
    const QStringList lines = withLines({"[0,0,50,50] A:1&u%k1", "[180,80,260,140] B:1&u%k2"});
    const QImage a = GetBitmap(QStringLiteral("A:1&u%k1"), lines, picture, 0);
    EXPECT_EQ(a.size(), QSize(51, 51));
    EXPECT_EQ(a.pixelColor(25, 25), QColor(Qt::blue));
    // An area reaching beyond the picture: what lies outside stays white.
    const QImage b = GetBitmap(QStringLiteral("B:1&u%k2"), lines, picture, 0);
    EXPECT_EQ(b.size(), QSize(81, 61));
    // Only the first 20 by 20 pixels of this 80 by 60 area lie on the picture, so (5, 5) is copied
    // and (60, 50) is not.
    EXPECT_EQ(b.pixelColor(5, 5), QColor(Qt::blue));
    EXPECT_EQ(b.pixelColor(60, 50), QColor(Qt::white));
    EXPECT_EQ(GetBitmap(QStringLiteral("absent"), lines, picture, 64).size(), QSize(1, 1));
}

// --- The viewer's arithmetic -------------------------------------------------------------------

TEST(ImageViewer, ZoomStepsFitAndPointConversion) {
    // A step works on a tenth of the zoom, rounds halves to even and goes back to tens: 21 gives
    // 2.1 - 1 = 1.1, then 10.
    EXPECT_EQ(ZoomInStep(35), 40) << "4.5 rounds to 4";
    EXPECT_EQ(ZoomInStep(45), 60) << "5.5 rounds to 6";
    EXPECT_EQ(ZoomInStep(100), 110);
    EXPECT_EQ(ZoomOutStep(21), 10);
    EXPECT_EQ(ZoomOutStep(20), 20) << "not reduced at 20";
    EXPECT_EQ(FitZoom(600, 600, 1000, 500), 60);
    EXPECT_EQ(FitZoom(600, 600, 0, 0), 100) << "no picture";
    // Taking out the zoom also rounds halves to even: 150.5 gives 150 and 49.5 gives 50. The way
    // back multiplies and subtracts the scroll position, 150 * 2 - 40 = 260.
    EXPECT_EQ(Src2Pict(301, 200), 150);
    EXPECT_EQ(Src2Pict(99, 200), 50);
    EXPECT_EQ(Pict2Margin(150, 200, 40), 260);
    EXPECT_EQ(ClampTo(-4, 640), 0);
    EXPECT_EQ(ClampTo(700, 640), 640);
    EXPECT_EQ(FramePenWidth(50), 5);
    EXPECT_EQ(FramePenWidth(150), 2);
    EXPECT_EQ(FramePenWidth(151), 1);
    EXPECT_FALSE(SelectionUsable({5, 5, 5, 50}));
    EXPECT_TRUE(SelectionUsable({5, 50, 4, 5}));
}

// Colour lookup for the list tests, asked with a code name or, when byCoder is set, a coder's
// name. Red is the low byte, so 255 is red and 0xFF0000 is blue.
MainUnit::MarginLists colours() {
    MainUnit::MarginLists lists;
    lists.colorOf = [](const QString& key) -> qint32 {
        if (key == QLatin1String("Face")) return 0x00FF00;
        if (key == QLatin1String("Bob")) return 0xFF0000;
        return 255;
    };
    return lists;
}

TEST(ImageViewer, ListedCodingsFollowRightsHiddenCodesColoursAndLinks) {
    const QStringList lines = withLines({"[0,0,10,10] Face:1&Ann%K000000001" + QString(kBar),
                                         "[0,0,10,10] Face:1&Bob%K000000002-300" + QString(kBar) + "memo",
                                         "[0,0,10,10] Tree:1&Ann%K000000003" + QString(kBar), "not an area"});
    MainUnit::MarginLists lists = colours();
    lists.caseLinks = {QStringLiteral("K000000001\tG001\u001fsomewhere")};
    LocationContext ctx;
    ctx.rights = QStringLiteral("11111111");
    // In lower case while the codings say Ann: with the last right at 0 they must still count as
    // the user's own.
    ctx.user = QStringLiteral("ann");
    ctx.zoom = 200;
    ctx.scrollY = 5;
    QVector<MMLocationSet> all = BuildLocationList(lines, ctx, lists);
    ASSERT_EQ(all.size(), 3);
    EXPECT_EQ(all[0].link, QStringLiteral("G001\u001fsomewhere"));
    EXPECT_EQ(all[0].color, 0x00FF00);
    EXPECT_EQ(all[0].bottom, 15) << "10 pixels at 200 % less the scroll position";
    EXPECT_EQ(all[0].right, 20);
    EXPECT_TRUE(all[1].hasMemo);
    EXPECT_EQ(all[1].memoType, 3);
    EXPECT_EQ(all[2].color, 255) << "red when the code has no colour";

    ctx.rights = QStringLiteral("11111110");
    const QVector<MMLocationSet> own = BuildLocationList(lines, ctx, lists);
    ASSERT_EQ(own.size(), 2) << "another user's coding is skipped";
    EXPECT_EQ(own[1].code, QStringLiteral("Tree"));

    lists.invisible = {QStringLiteral("tree")};
    EXPECT_EQ(BuildLocationList(lines, ctx, lists).size(), 1) << "hidden codes are not drawn";

    // The rights are opened again so that Bob's coding returns at index 1; Ann has no colour and
    // falls back to 255.
    lists.invisible.clear();
    lists.byCoder = true;
    ctx.rights = QStringLiteral("11111111");
    const QVector<MMLocationSet> byCoder = BuildLocationList(lines, ctx, lists);
    EXPECT_EQ(byCoder[1].color, 0xFF0000) << "Bob's colour";
    EXPECT_EQ(byCoder[0].color, 255);
}

// Three labels wanting y = 60 are pushed down by one label height each, in list order. Brackets
// take columns 10 pixels apart from x = 5, chosen by vertical span and not by label: the fourth
// has its label far away at 200, but its span of 50 to 90 lies inside the others' 10 to 110, so it
// lands at 35.
TEST(ImageViewer, RightMarginStacksLabelsAndTakesFreeColumns) {
    const int h = 14;
    QVector<MMLocationSet> list(4);
    for (int i = 0; i < 3; ++i) {
        list[i].top = 10;
        list[i].bottom = 110;
        list[i].rightLabelY = 60;
        list[i].name = QString::number(i);
    }
    list[3].top = 50;
    list[3].bottom = 90;
    list[3].rightLabelY = 200;
    LayoutRightMargin(list, h);
    EXPECT_EQ(list[0].rightLabelY, 60);
    EXPECT_EQ(list[1].rightLabelY, 60 + h);
    EXPECT_EQ(list[2].rightLabelY, 60 + 2 * h);
    EXPECT_EQ(list[0].bracketX, 5);
    EXPECT_EQ(list[1].bracketX, 15);
    EXPECT_EQ(list[2].bracketX, 25);
    EXPECT_EQ(list[3].bracketX, 35);
}

TEST(ImageViewer, BottomMarginRowsAndHits) {
    const int h = 14;
    QVector<MMLocationSet> list(3);
    list[0] = {};
    list[0].left = 10, list[0].right = 100, list[0].bottomLabelEnd = 130, list[0].code = QStringLiteral("A");
    list[1].left = 50, list[1].right = 80, list[1].bottomLabelEnd = 110, list[1].code = QStringLiteral("B");
    list[2].left = 200, list[2].right = 260, list[2].bottomLabelEnd = 290, list[2].code = QStringLiteral("C");
    // B starts at 50, inside A's stretch of 10 to 130, and moves down a row of h + 1 pixels. C
    // starts at 200, past both, and returns to the first row.
    LayoutBottomMargin(list, h);
    EXPECT_EQ(list[0].bottomLabelY, 5);
    EXPECT_EQ(list[1].bottomLabelY, h + 1 + 5) << "overlaps A's label";
    EXPECT_EQ(list[2].bottomLabelY, 5) << "clear of both";
    bool memo = false;
    EXPECT_EQ(HitBottomMargin(list, 60, 8, memo), 0);
    EXPECT_EQ(HitBottomMargin(list, 70, list[1].bottomLabelY + 8, memo), 1) << "borders included";
    EXPECT_EQ(HitBottomMargin(list, 70, list[1].bottomLabelY + 9, memo), -1);
    EXPECT_EQ(HitBottomMargin(list, 150, 30, memo), -1);
    list[2].hasMemo = true;
    EXPECT_EQ(HitBottomMargin(list, 230, 9, memo), 2);
    EXPECT_TRUE(memo);
}

TEST(ImageViewer, MarginPicturesShowBracketsInTheirColours) {
    LocationContext ctx;
    ctx.rights = QStringLiteral("11111111");
    QVector<MMLocationSet> list =
        BuildLocationList(withLines({"[20,30,80,90] Face:1&Ann%K000000001" + QString(kBar)}), ctx, colours());
    // Gives the bracket its column, which painting and hit testing then rely on.
    LayoutRightMargin(list, ImageLabelHeight());
    QImage right(121, 200, QImage::Format_RGB32);
    PaintRightMargin(right, list, QString());
    EXPECT_EQ(right.pixelColor(9, 60), QColor(0, 255, 0)) << "the bracket's stem";
    QImage bottom(200, 121, QImage::Format_RGB32);
    PaintBottomMargin(bottom, list, QString());
    EXPECT_EQ(bottom.pixelColor(50, 11), QColor(0, 255, 0)) << "the bracket's floor";
    bool memo = false;
    EXPECT_EQ(HitRightMargin(list, 10, 60, memo), 0);
    EXPECT_EQ(HitRightMargin(list, 10, 95, memo), -1);
}

}  // namespace

}  // namespace image_coding_test
