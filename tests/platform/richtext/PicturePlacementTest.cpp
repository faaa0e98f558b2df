// Pictures placed beside the text: kept in the model, written as picture shapes and read back,
// outside shape groups read without losing a picture, and never a position moved.

#include <QBuffer>
#include <QImage>
#include <QAbstractTextDocumentLayout>
#include <QFile>
#include <QHash>
#include <QProcess>
#include <QStandardPaths>
#include <QXmlStreamReader>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextLayout>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "platform/richtext/FastBookmarks.h"
#include "platform/richtext/RichText.h"
#include "support/TempDir.h"

namespace picture_placement_test {

using namespace richtext;

namespace {

QByteArray pngBytes(int w, int h) {
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(Qt::darkMagenta);
    QByteArray out;
    QBuffer buf(&out);
    buf.open(QIODevice::WriteOnly);
    img.save(&buf, "PNG");
    return out;
}

QString flat(const RichText& rt) {
    return rt.TextRange(0, rt.CharCount() - 1);
}

QByteArray pictureData(const RichText& rt, int pos) {
    QTextCursor c(rt.document());
    c.setPosition(pos + 1);
    return c.charFormat().property(kPictureDataProperty).toByteArray();
}

// What a pass over many documents reads without loading them must be what the loaded document
// says, or the pass must be told to load it.
void expectFastLayoutAgrees(const QByteArray& rtf, const RichText& loaded) {
    DocLayout fast;
    if (!FastDocumentLayout(rtf, fast)) return;
    const DocLayout full = DocumentLayout(loaded);
    EXPECT_EQ(fast.chars, full.chars);
    EXPECT_EQ(fast.paragraphStarts, full.paragraphStarts);
    EXPECT_EQ(fast.objects, full.objects);
}

// "Before " [A] picture "after" [/A] CR "Next paragraph.": the picture at position 8, inside a
// coding.
void buildCodedPicture(RichText& rt, const QByteArray& png) {
    rt.InsertText(QStringLiteral("Before after\r\nNext paragraph."));
    rt.SetSelStart(7);
    ASSERT_TRUE(rt.InsertPicture({PictureKind::Png, png, 750, 600}));
    rt.SetSelection(7, 6);
    ASSERT_TRUE(rt.BookmarkInput(QStringLiteral("Joy:45000&Ann%ABCDEFGHIJ")));
    ASSERT_TRUE(rt.IsPicture(8));
}

}  // namespace

// --- The model and its RTF -------------------------------------------------------------------

struct PlacementCase {
    const char* name;
    PicturePosition position;
    PictureWrap wrap;
    const char* keywords;  // what the saved RTF holds for it; empty: the picture stays in the line
};

class PicturePlacementRoundTrip : public ::testing::TestWithParam<PlacementCase> {};

TEST_P(PicturePlacementRoundTrip, SavedAndLoadedWithEveryPositionKept) {
    const PlacementCase& c = GetParam();
    const QByteArray png = pngBytes(5, 4);
    RichText rt;
    buildCodedPicture(rt, png);
    const QString before = flat(rt);
    const int count = rt.CharCount();
    rt.SetModified(false);
    ASSERT_TRUE(rt.SetPicturePlacement(8, c.position, c.wrap));
    EXPECT_TRUE(rt.Modified());
    EXPECT_EQ(flat(rt), before) << "placing a picture moves no position";

    const QByteArray saved = rt.SaveToRtf();
    if (*c.keywords) {
        EXPECT_TRUE(saved.contains("{\\shp{\\*\\shpinst")) << saved.constData();
        EXPECT_TRUE(saved.contains(c.keywords)) << saved.constData();
        EXPECT_TRUE(saved.contains("{\\sp{\\sn pib}{\\sv {\\pict\\pngblip")) << saved.constData();
        EXPECT_FALSE(saved.contains("shppict")) << "the picture is written once, as the shape's";
    } else {
        EXPECT_FALSE(saved.contains("\\shp{")) << saved.constData();
    }

    RichText back;
    ASSERT_TRUE(back.LoadFromBytes(saved));
    EXPECT_EQ(back.CharCount(), count);
    EXPECT_EQ(flat(back), before);
    EXPECT_EQ(back.BookmarkList(), rt.BookmarkList());
    EXPECT_EQ(back.Bookmarks()[0].startMarker, 7);
    EXPECT_EQ(back.Bookmarks()[0].endMarker, 14);
    ASSERT_TRUE(back.IsPicture(8));
    EXPECT_EQ(pictureData(back, 8), png);
    PicturePosition position;
    PictureWrap wrap;
    ASSERT_TRUE(back.PicturePlacementAt(8, position, wrap));
    EXPECT_EQ(position, c.position);
    if (c.position != PicturePosition::Inline) {
        EXPECT_EQ(wrap, c.wrap);
    }
    EXPECT_EQ(back.SaveToRtf(), saved) << "a second save writes the same bytes";
    EXPECT_EQ(FastBookmarkList(saved), back.BookmarkList());
    expectFastLayoutAgrees(saved, back);
}

INSTANTIATE_TEST_SUITE_P(
    Placements, PicturePlacementRoundTrip,
    ::testing::Values(
        PlacementCase{"AsCharacter", PicturePosition::Inline, PictureWrap::Both, ""},
        PlacementCase{"ParagraphWrapLeftOrRight", PicturePosition::Paragraph, PictureWrap::Automatic,
                      "\\shpbxcolumn\\shpbxignore\\shpbypara\\shpbyignore\\shpwr2\\shpwrk3"},
        PlacementCase{"ParagraphWrapLeftAndRight", PicturePosition::Paragraph, PictureWrap::Both,
                      "\\shpbxcolumn\\shpbxignore\\shpbypara\\shpbyignore\\shpwr2\\shpwrk0"},
        PlacementCase{"PageNoWrap", PicturePosition::Page, PictureWrap::None,
                      "\\shpbxpage\\shpbxignore\\shpbypage\\shpbyignore\\shpwr1"},
        PlacementCase{"PageWrapLeftAndRight", PicturePosition::Page, PictureWrap::Both,
                      "\\shpbxpage\\shpbxignore\\shpbypage\\shpbyignore\\shpwr2\\shpwrk0"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PicturePlacement, InLinePictureIsWrittenAsBeforeAndAnOldDocumentSavesByteForByte) {
    const QByteArray png = pngBytes(5, 4);
    RichText rt;
    buildCodedPicture(rt, png);
    const QByteArray saved = rt.SaveToRtf();
    EXPECT_TRUE(saved.contains("{\\*\\shppict{\\pict\\pngblip\\picw50\\pich40\\picwgoal750\\pichgoal600\n" +
                               png.left(32).toHex()))
        << saved.constData();
    EXPECT_FALSE(saved.contains("\\shp{"));
    // An old document: loading and saving it again gives the very same bytes.
    RichText old;
    ASSERT_TRUE(old.LoadFromBytes(saved));
    EXPECT_EQ(old.SaveToRtf(), saved);
    // Back in the line after floating, the picture is written as any in-line picture.
    ASSERT_TRUE(rt.SetPicturePlacement(8, PicturePosition::Paragraph, PictureWrap::Both));
    ASSERT_TRUE(rt.SetPicturePlacement(8, PicturePosition::Inline, PictureWrap::Both));
    EXPECT_EQ(rt.SaveToRtf(), saved);
}

TEST(PicturePlacement, UndoPutsThePlacementBackAndOnlyPicturesArePlaced) {
    RichText rt;
    buildCodedPicture(rt, pngBytes(3, 3));
    rt.SaveChanging();
    ASSERT_TRUE(rt.SetPicturePlacement(8, PicturePosition::Page, PictureWrap::Both));
    rt.SaveChanging();
    PicturePosition position;
    PictureWrap wrap;
    ASSERT_TRUE(rt.PicturePlacementAt(8, position, wrap));
    EXPECT_EQ(position, PicturePosition::Page);
    ASSERT_TRUE(rt.CanUndo());
    rt.Undo();
    ASSERT_TRUE(rt.PicturePlacementAt(8, position, wrap));
    EXPECT_EQ(position, PicturePosition::Inline);
    EXPECT_TRUE(rt.IsPicture(8));
    // Text, markers and positions past the end are no pictures.
    EXPECT_FALSE(rt.SetPicturePlacement(0, PicturePosition::Page, PictureWrap::Both));
    EXPECT_FALSE(rt.SetPicturePlacement(7, PicturePosition::Page, PictureWrap::Both));
    EXPECT_FALSE(rt.SetPicturePlacement(rt.CharCount(), PicturePosition::Page, PictureWrap::Both));
    EXPECT_FALSE(rt.PicturePlacementAt(-1, position, wrap));
    // A read-only document keeps its placement.
    rt.SetReadOnly(true);
    EXPECT_FALSE(rt.SetPicturePlacement(8, PicturePosition::Page, PictureWrap::Both));
}

// --- Another word processor reads the placements ---------------------------------------------

class PicturePlacementLibreOffice : public kvtest::TempDirTest {};

// LibreOffice is one of the Debian packages ./dev.sh installs; it reads our picture shapes as
// frames anchored to their paragraph or page with the text wrapping as placed, and an in-line
// picture as a character.
TEST_F(PicturePlacementLibreOffice, ReadsEachPlacementAsPlaced) {
    const QString soffice = QStandardPaths::findExecutable("soffice");
    if (soffice.isEmpty())
        GTEST_SKIP() << "LibreOffice (soffice) is not installed; ./dev.sh test installs libreoffice-writer-nogui";
    struct Placed {
        PicturePosition position;
        PictureWrap wrap;
        const char *anchor, *wrapping, *relativeTo;
    };
    const Placed placed[] = {{PicturePosition::Paragraph, PictureWrap::Both, "char", "parallel", "paragraph"},
                             {PicturePosition::Paragraph, PictureWrap::Automatic, "char", "dynamic", "paragraph"},
                             {PicturePosition::Page, PictureWrap::Both, "char", "parallel", "page"},
                             {PicturePosition::Page, PictureWrap::None, "char", "none", "page"},
                             {PicturePosition::Inline, PictureWrap::Both, "as-char", "", ""}};
    RichText rt;
    for (const Placed& p : placed) {
        rt.SetSelStart(rt.CharCount() - 1);
        rt.InsertText(QStringLiteral("Some words before "));
        ASSERT_TRUE(rt.InsertPicture({PictureKind::Png, pngBytes(4, 4), 300, 300}));
        ASSERT_TRUE(rt.SetPicturePlacement(rt.SelStart() - 1, p.position, p.wrap));
        rt.SetSelStart(rt.CharCount() - 1);
        rt.InsertText(QStringLiteral(" and some after.\r\n"));
    }
    QFile rtf(path("placed.rtf"));
    ASSERT_TRUE(rtf.open(QIODevice::WriteOnly));
    rtf.write(rt.SaveToRtf());
    rtf.close();

    QProcess p;
    p.setWorkingDirectory(path());
    p.start(soffice, {"-env:UserInstallation=file://" + path("profile"), "--headless", "--convert-to", "fodt",
                      "--outdir", path(), path("placed.rtf")});
    ASSERT_TRUE(p.waitForFinished(180000)) << "LibreOffice did not finish the conversion";
    QFile fodt(path("placed.fodt"));
    ASSERT_TRUE(fodt.open(QIODevice::ReadOnly))
        << "LibreOffice wrote no document (exit code " << p.exitCode() << "): " << p.readAllStandardError().constData();
    // Frames in document order with their anchor and style; each style's wrapping and reference.
    QXmlStreamReader xml(&fodt);
    QHash<QString, std::pair<QString, QString>> styles;
    QVector<std::pair<QString, QString>> frames;
    QString style;
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement) continue;
        const QXmlStreamAttributes a = xml.attributes();
        if (xml.qualifiedName() == QLatin1String("style:style"))
            style = a.value("style:name").toString();
        else if (xml.qualifiedName() == QLatin1String("style:graphic-properties"))
            styles[style] = {a.value("style:wrap").toString(), a.value("style:vertical-rel").toString()};
        else if (xml.qualifiedName() == QLatin1String("draw:frame"))
            frames.append({a.value("text:anchor-type").toString(), a.value("draw:style-name").toString()});
    }
    ASSERT_FALSE(xml.hasError()) << xml.errorString().toStdString();
    ASSERT_EQ(frames.size(), qsizetype(std::size(placed)));
    for (qsizetype i = 0; i < frames.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(frames[i].first, QLatin1String(placed[i].anchor));
        if (*placed[i].wrapping) {
            EXPECT_EQ(styles.value(frames[i].second).first, QLatin1String(placed[i].wrapping));
            EXPECT_EQ(styles.value(frames[i].second).second, QLatin1String(placed[i].relativeTo));
        }
    }
}

// --- Layout -----------------------------------------------------------------------------------

// Left edges of the first paragraph's lines, in layout pixels.
QVector<double> lineLefts(const RichText& rt) {
    QVector<double> out;
    const QTextBlock b = rt.document()->begin();
    rt.document()->documentLayout()->blockBoundingRect(b);  // lays the block out
    for (int i = 0; i < b.layout()->lineCount(); ++i) out.append(b.layout()->lineAt(i).x());
    return out;
}

// A picture 100 x 80 pixels at the start of a paragraph long enough for many lines.
void buildLongParagraphWithPicture(RichText& rt) {
    QString words;
    for (int i = 0; i < 60; ++i) words += QStringLiteral("word%1 ").arg(i);
    rt.InsertText(words + QStringLiteral("\r\nSecond paragraph."));
    rt.SetSelStart(0);
    ASSERT_TRUE(rt.InsertPicture({PictureKind::Png, pngBytes(10, 8), 1500, 1200}));
    rt.SetPageWidth(400);
}

TEST(PicturePlacementLayout, TextRunsBesideAFloatingPictureAndBackWhenItIsGone) {
    RichText rt;
    buildLongParagraphWithPicture(rt);
    const int count = rt.CharCount();
    auto besideLines = [&] {
        const QVector<double> lefts = lineLefts(rt);
        return int(std::count_if(lefts.begin(), lefts.end(), [](double x) { return x >= 100; }));
    };
    auto wrapsBeside = [&] {
        // Some lines start right of the picture, the later ones below it at the left edge again.
        const QVector<double> lefts = lineLefts(rt);
        return besideLines() >= 2 && lefts.size() > besideLines() && lefts.last() < 1;
    };
    EXPECT_EQ(besideLines(), 0) << "in the line, nothing runs beside the picture";

    rt.SaveChanging();
    ASSERT_TRUE(rt.SetPicturePlacement(0, PicturePosition::Paragraph, PictureWrap::Both));
    rt.SaveChanging();
    EXPECT_TRUE(wrapsBeside());
    EXPECT_EQ(rt.CharCount(), count);

    // Back in the line, no room is kept for it beside the text.
    ASSERT_TRUE(rt.SetPicturePlacement(0, PicturePosition::Inline, PictureWrap::Both));
    rt.SaveChanging();
    EXPECT_EQ(besideLines(), 0);
    rt.Undo();
    EXPECT_TRUE(wrapsBeside()) << "undone, the picture floats again";

    // Deleted, it leaves no room behind; undone, it floats again.
    ASSERT_TRUE(rt.ReplaceText(0, 1, QString()));
    rt.SaveChanging();
    EXPECT_EQ(rt.PictureCount(), 0);
    EXPECT_EQ(besideLines(), 0);
    rt.Undo();
    EXPECT_EQ(rt.PictureCount(), 1);
    EXPECT_TRUE(wrapsBeside());

    // Saved and loaded, it floats as before; on the page with no text beside it, it is in the line.
    RichText back;
    ASSERT_TRUE(back.LoadFromBytes(rt.SaveToRtf()));
    back.SetPageWidth(400);
    const QVector<double> lefts = lineLefts(back);
    EXPECT_GE(std::count_if(lefts.begin(), lefts.end(), [](double x) { return x >= 100; }), 2);
    ASSERT_TRUE(back.SetPicturePlacement(0, PicturePosition::Page, PictureWrap::None));
    const QVector<double> inLine = lineLefts(back);
    EXPECT_EQ(std::count_if(inLine.begin(), inLine.end(), [](double x) { return x >= 100; }), 0);
    // A copy for printing floats it too.
    ASSERT_TRUE(back.SetPicturePlacement(0, PicturePosition::Page, PictureWrap::Both));
    const std::unique_ptr<QTextDocument> copy = back.CloneDocument();
    copy->setTextWidth(400);
    const QTextBlock b = copy->begin();
    copy->documentLayout()->blockBoundingRect(b);
    ASSERT_GT(b.layout()->lineCount(), 0);
    EXPECT_GE(b.layout()->lineAt(0).x(), 100);
}

// --- Shape groups from other writers ------------------------------------------------------------

struct ShapeCase {
    const char* name;
    QByteArray rtf;  // %PNG% stands for a picture's hex data
    const char* text;  // \x01 for a picture
    int pictures;
    PicturePosition position;  // of the first picture
    PictureWrap wrap;
    int left = 0, top = 0;
};

class PictureShapeRead : public ::testing::TestWithParam<ShapeCase> {};

TEST_P(PictureShapeRead, KeepsThePictureAndEveryPosition) {
    const ShapeCase& c = GetParam();
    const QByteArray png = pngBytes(6, 2);
    QByteArray rtf = c.rtf;
    rtf.replace("%PNG%", png.toHex());
    RichText rt;
    ASSERT_TRUE(rt.LoadFromBytes(rtf, LoadFormat::Rtf));
    EXPECT_EQ(flat(rt), QString::fromLatin1(c.text));
    EXPECT_EQ(rt.PictureCount(), c.pictures);
    EXPECT_EQ(FastBookmarkList(rtf), rt.BookmarkList());
    expectFastLayoutAgrees(rtf, rt);
    const int at = int(flat(rt).indexOf(QChar(1)));
    if (c.pictures > 0) {
        ASSERT_GE(at, 0);
        EXPECT_EQ(pictureData(rt, at), png);
        PicturePosition position;
        PictureWrap wrap;
        ASSERT_TRUE(rt.PicturePlacementAt(at, position, wrap));
        EXPECT_EQ(position, c.position);
        if (c.position != PicturePosition::Inline) {
        EXPECT_EQ(wrap, c.wrap);
    }
        QTextCursor cur(rt.document());
        cur.setPosition(at + 1);
        EXPECT_EQ(cur.charFormat().intProperty(kPictureLeftProperty), c.left);
        EXPECT_EQ(cur.charFormat().intProperty(kPictureTopProperty), c.top);
    }
    // Saved and loaded again, nothing moves and the placement stays.
    RichText again;
    ASSERT_TRUE(again.LoadFromBytes(rt.SaveToRtf()));
    EXPECT_EQ(flat(again), flat(rt));
    EXPECT_EQ(again.BookmarkList(), rt.BookmarkList());
    EXPECT_EQ(again.SaveToRtf(), rt.SaveToRtf());
}

#define PIB(words) "{\\sp{\\sn pib}{\\sv {\\pict" words " %PNG%}}}"

INSTANTIATE_TEST_SUITE_P(
    Cases, PictureShapeRead,
    ::testing::Values(
        // As a word processor writes a floating picture: the shape with its picture, then a
        // stand-in of paragraph marks and a metafile for readers without shapes.
        ShapeCase{"wordProcessorShape",
                  "{\\rtf1 A{\\*\\bkmkstart K}b{\\shp{\\*\\shpinst\\shpleft120\\shptop-40\\shpright1020\\shpbottom560"
                  "\\shpfhdr0\\shpbxcolumn\\shpbxignore\\shpbypara\\shpbyignore\\shpwr2\\shpwrk0\\shpfblwtxt0\\shpz0"
                  "\\shplid1026{\\sp{\\sn shapeType}{\\sv 75}}" PIB("\\pngblip\\picw6\\pich2\\picwgoal90\\pichgoal30")
                  "{\\sp{\\sn posrelh}{\\sv 0}}{\\sp{\\sn posrelv}{\\sv 2}}{\\sp{\\sn fLayoutInCell}{\\sv 1}}}"
                  "{\\shprslt\\par\\pard\\posxc {\\pict\\wmetafile8 0102}\\par}}c{\\*\\bkmkend K}d\\par e}",
                  "A\x02"
                  "b\x01"
                  "c\x03"
                  "d\re",
                  1, PicturePosition::Paragraph, PictureWrap::Both, 120, -40},
        ShapeCase{"pageAnchoredRunningThroughText",
                  "{\\rtf1 x{\\shp{\\*\\shpinst\\shpbxpage\\shpbxignore\\shpbypage\\shpbyignore\\shpwr3"
                  "{\\sp{\\sn posrelv}{\\sv 1}}" PIB("\\pngblip") "}}y}",
                  "x\x01y", 1, PicturePosition::Page, PictureWrap::None},
        ShapeCase{"marginAnchoredWrappingOneSide",
                  "{\\rtf1 x{\\shp{\\*\\shpinst\\shpbymargin\\shpwr2\\shpwrk1" PIB("\\pngblip") "}}y}", "x\x01y",
                  1, PicturePosition::Page, PictureWrap::Automatic},
        ShapeCase{"noPlacementWordsIsBesideItsParagraph", "{\\rtf1 x{\\shp{\\*\\shpinst" PIB("\\pngblip") "}}y}",
                  "x\x01y", 1, PicturePosition::Paragraph, PictureWrap::Both},
        // Damaged or partial shapes: the picture is kept.
        ShapeCase{"shapeCutOffByTheEnd", "{\\rtf1 x{\\shp{\\*\\shpinst\\shpwr2{\\sp{\\sn pib}{\\sv {\\pict\\pngblip %PNG%}",
                  "x\x01", 1, PicturePosition::Paragraph, PictureWrap::Both},
        ShapeCase{"brokenPictureFallsBackToTheStandIn",
                  "{\\rtf1 x{\\shp{\\*\\shpinst{\\sp{\\sn pib}{\\sv {\\pict\\pngblip}}}}"
                  "{\\shprslt{\\*\\shppict{\\pict\\pngblip %PNG%}}{\\nonshppict{\\pict\\wmetafile8 01}}}}y}",
                  "x\x01y", 1, PicturePosition::Inline, PictureWrap::None},
        ShapeCase{"standInOnly", "{\\rtf1 x{\\shp{\\shprslt text\\par{\\pict\\jpegblip %PNG%}}}y}", "x\x01y", 1,
                  PicturePosition::Inline, PictureWrap::None},
        ShapeCase{"propertyWithoutName", "{\\rtf1 x{\\shp{\\*\\shpinst{\\sp{\\sv {\\pict\\pngblip %PNG%}}}}}y}", "xy",
                  0, PicturePosition::Inline, PictureWrap::None},
        // Shapes that are no pictures stay unread, as they always were: text boxes (with a
        // bookmark inside), fill pictures, metafile pictures, shapes in a group of shapes.
        ShapeCase{"textBox",
                  "{\\rtf1 x{\\shp{\\*\\shpinst{\\sp{\\sn shapeType}{\\sv 202}}{\\shptxt in {\\*\\bkmkstart B}box"
                  "{\\*\\bkmkend B}\\par}}{\\shprslt stand-in\\par}}y}",
                  "xy", 0, PicturePosition::Inline, PictureWrap::None},
        ShapeCase{"fillPicture", "{\\rtf1 x{\\shp{\\*\\shpinst{\\sp{\\sn fillBlip}{\\sv {\\pict\\pngblip %PNG%}}}}}y}",
                  "xy", 0, PicturePosition::Inline, PictureWrap::None},
        ShapeCase{"metafilePicture", "{\\rtf1 x{\\shp{\\*\\shpinst{\\sp{\\sn pib}{\\sv {\\pict\\emfblip 0102}}}}}y}",
                  "xy", 0, PicturePosition::Inline, PictureWrap::None},
        ShapeCase{"shapeInAGroupOfShapes",
                  "{\\rtf1 x{\\shpgrp{\\*\\shpinst}{\\shp{\\*\\shpinst" PIB("\\pngblip") "}}{\\shprslt g}}y}", "xgy", 0,
                  PicturePosition::Inline, PictureWrap::None},
        ShapeCase{"twoShapes",
                  "{\\rtf1 {\\shp{\\*\\shpinst\\shpwr1" PIB("\\pngblip") "}}x{\\shp{\\*\\shpinst" PIB("\\pngblip")
                  "}}}",
                  "\x01x\x01", 2, PicturePosition::Paragraph, PictureWrap::None}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace picture_placement_test
