/*
 * Checks how stored bytes become a RichText document and what survives the way back out. Samples
 * enter through LoadFromBytes, with or without a stated format, or through LoadHtml with a folder
 * for the page's pictures; format detection and table flattening are also called directly. Results
 * are read from the plain text, from link and picture queries, or from the QTextDocument
 * underneath, and some documents are saved and loaded again to show that nothing was lost. The
 * tests share no state: each builds its own documents, and the picture tests write their files
 * into temporary folders.
 */
#include <QBuffer>
#include <QUrl>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QImage>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextTable>

#include <gtest/gtest.h>

#include <functional>
#include <QStringEncoder>

#include "DocDump.h"
#include "platform/richtext/RichText.h"
#include "platform/richtext/TextImport.h"

namespace text_import_test {

using namespace richtext;

namespace {

struct DetectCase {
    const char* name;
    // Turned into a QByteArray up to the first zero byte, so a sample holding zero bytes, such as
    // UTF-16 text, would be cut short here.
    const char* bytes;
    LoadFormat expected;
};

class Detect : public ::testing::TestWithParam<DetectCase> {};

TEST_P(Detect, RecognisesTheStoredFormat) {
    EXPECT_EQ(detectFormat(QByteArray(GetParam().bytes)), GetParam().expected);
}

// The names become part of the test names, so googletest needs them unique and made of letters,
// digits and underscores. The last two cases are near misses: a '<' not followed by a tag name and
// a '{' without the backslash both stay plain text.
INSTANTIATE_TEST_SUITE_P(
    Formats, Detect,
    ::testing::Values(DetectCase{"rtf", "{\\rtf1 x}", LoadFormat::Rtf},
                      DetectCase{"rtfAfterBlanks", "\r\n  {\\rtf1 x}", LoadFormat::Rtf},
                      DetectCase{"rtfAfterBom", "\xEF\xBB\xBF{\\rtf1 x}", LoadFormat::Rtf},
                      DetectCase{"html", "<!DOCTYPE html><html><body>x</body></html>", LoadFormat::Html},
                      DetectCase{"htmlFragment", "<p>x</p>", LoadFormat::Html},
                      DetectCase{"utf8Bom", "\xEF\xBB\xBFplain", LoadFormat::Utf8},
                      DetectCase{"ansi", "plain caf\xe9", LoadFormat::Ansi},
                      DetectCase{"lessThanIsNoHtml", "<5 apples", LoadFormat::Ansi},
                      DetectCase{"braceIsNoRtf", "{rtf", LoadFormat::Ansi}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(TextImport, PlainTextAnsiAndUtf8) {
    RichText ansi;
    // Mixes all three line endings. "\r\n" has to count as one break, not two, which gives four
    // paragraphs, and Text() joins them with "\r\n" whatever the input used.
    ASSERT_TRUE(ansi.LoadFromBytes("caf\xe9\r\nline two\rthree\nfour"));
    EXPECT_EQ(ansi.Text(), QString::fromUtf8("café\r\nline two\r\nthree\r\nfour"));
    EXPECT_EQ(ansi.ParagraphCount(), 4);

    RichText utf8;
    // The literal is split after the byte-order mark because a hex escape takes every hex digit
    // that follows: "\xBFcaf" would read c, a and f as part of the number.
    ASSERT_TRUE(
        utf8.LoadFromBytes("\xEF\xBB\xBF"
                           "caf\xc3\xa9 \xe2\x80\xa0"));
    EXPECT_EQ(utf8.Text(), QString::fromUtf8("café †"));
}

TEST(TextImport, AnsiMemoTextRoundTrips) {
    // 0x86 is the dagger in Windows-1252 but a control character in Latin-1, so it shows a mix-up
    // of the two. The empty line checks that an empty paragraph is written back as its own line
    // break.
    const QByteArray memo = "caf\xe9 \x86\r\nsecond line\r\n\r\nafter an empty one";
    RichText rt;
    ASSERT_TRUE(rt.LoadFromBytes(memo, LoadFormat::Ansi));
    EXPECT_EQ(rt.SaveToAnsi(), memo);
}

TEST(TextImport, HtmlLinksBecomeHyperlinks) {
    RichText rt;
    // The link text changes to bold halfway, so it is stored in two differently formatted runs,
    // "the " and "site"; they must still come back as one span.
    ASSERT_TRUE(rt.LoadFromBytes(
        "<html><head><meta charset=\"windows-1252\"></head><body><p>See <a href=\"http://x.org/\">the "
        "<b>site</b></a> caf\xe9.</p><p>Second</p></body></html>"));
    EXPECT_EQ(rt.Text(), QString::fromUtf8("See the site café.\r\nSecond"));
    const QVector<HyperlinkSpan> links = rt.Hyperlinks();
    ASSERT_EQ(links.size(), 1);
    EXPECT_EQ(links[0].target, "http://x.org/");
    EXPECT_EQ(links[0].text, "the site");

    RichText back;
    ASSERT_TRUE(back.LoadFromBytes(rt.SaveToRtf()));
    ASSERT_EQ(back.Hyperlinks().size(), 1) << "links survive saving as RTF";
    EXPECT_EQ(back.Hyperlinks()[0].target, "http://x.org/");
}

TEST(TextImport, HtmlWithoutCharsetReadsUtf8ElseAnsi) {
    RichText utf8, ansi;
    // C3 A9 is valid UTF-8 for é. In the next sample E9 would start a three-byte sequence, but '<'
    // follows it, so the bytes are not valid UTF-8 and are read as ANSI.
    utf8.LoadFromBytes("<p>caf\xc3\xa9</p>");
    ansi.LoadFromBytes("<p>caf\xe9</p>");
    EXPECT_EQ(utf8.Text(), QString::fromUtf8("café"));
    EXPECT_EQ(ansi.Text(), QString::fromUtf8("café"));
}

// Counts the tables nested below a frame, not the frame itself; child frames that are no tables
// add nothing but are still searched. For a table inside a table, the inner one returns 0, the
// outer 0 + 1 = 1 and the root frame 1 + 1 = 2.
int tableNesting(const QTextFrame* frame) {
    int deepest = 0;
    for (const QTextFrame* child : frame->childFrames())
        deepest = std::max(deepest, tableNesting(child) + (qobject_cast<const QTextTable*>(child) ? 1 : 0));
    return deepest;
}

// Each level of nested tables doubled the time to lay a document out: a few hundred bytes of them
// (one e-mail) held an import for minutes (16 levels took 14 s). The levels kept as tables are
// bounded, whatever the input's depth, so the layout's work is too.
TEST(TextImport, DeeplyNestedTablesLoadAndShowAtOnceWithTheirText) {
    QByteArray html;
    // No tag is closed, so each table opens inside the cell before it and the input is 16 levels
    // deep.
    for (int i = 0; i < 16; ++i) html += "<table><tr><td>cell" + QByteArray::number(i);
    html += " core";
    RichText rt;
    ASSERT_TRUE(rt.LoadFromBytes(html, LoadFormat::Html));
    rt.SetPageWidth(600);
    // Asking for the size makes Qt lay the document out, which is the costly step this test is
    // about.
    EXPECT_GT(rt.document()->size().height(), 0);
    EXPECT_EQ(tableNesting(rt.document()->rootFrame()), kMaxTableNesting);
    EXPECT_EQ(rt.document()->findChildren<QTextTable*>().size(), kMaxTableNesting)
        << "one table a kept level, not one a level of the input";
    QString expected;
    for (int i = 0; i < 16; ++i) expected += QStringLiteral("cell%1").arg(i);
    expected += QStringLiteral(" core");
    QString text = rt.Text();
    // Where paragraphs break depends on which levels stay tables, so the breaks are removed before
    // comparing. remove() changes the string in place, hence the copy in a variable.
    EXPECT_EQ(text.remove(QStringLiteral("\r\n")), expected) << "every cell's text is kept, in order";
}

// Pictures of a page became Qt's named images, which saving drops: they are picture objects.
TEST(TextImport, HtmlPicturesInThePageAndBesideItBecomePictures) {
    QImage image(6, 2, QImage::Format_RGB32);
    image.fill(Qt::green);
    QByteArray gif;  // a format the document holds as PNG
    QBuffer buffer(&gif);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "BMP");
    QTemporaryDir dir;
    ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("pics")));
    for (const char* name : {"pics/p.bmp", "pics/with space.bmp"}) {
        QFile f(dir.filePath(QString::fromLatin1(name)));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(gif);
    }
    // Four sources: embedded data, a plain relative path, a path whose %20 must be decoded to find
    // the file, and embedded data that is not valid base64 and must not count as a picture.
    const QByteArray html = "<p>a<img src=\"data:image/bmp;base64," + gif.toBase64() +
                            "\" width=\"12\" height=\"4\">b<img src=\"pics/p.bmp\">c<img src=\"pics/with%20space.bmp\">"
                            "d<img src=\"data:image/png;base64,@@@\">e</p>";
    // Without a folder only the embedded picture can load, giving 1; with it the two files join
    // in, giving 3.
    struct Case {
        const char* name;
        QString folder;
        int pictures;
    } cases[] = {{"noFolder", QString(), 1}, {"folder", dir.path(), 3}};
    for (const Case& c : cases) {
        RichText rt;
        rt.LoadHtml(html, c.folder);
        int pictures = 0;
        for (int i = 0; i < rt.CharCount(); ++i) pictures += rt.IsPicture(i) ? 1 : 0;
        EXPECT_EQ(pictures, c.pictures) << c.name;
        ASSERT_TRUE(rt.IsPicture(1)) << c.name;
        QTextCursor at(rt.document());
        // A cursor reports the format of the character before it, so position 2 gives the picture
        // at index 1, right after the "a".
        at.setPosition(2);
        // The width attribute sets the shown size, stored as 12 * 15 = 180, while the picture
        // itself keeps its own 6 by 2 pixels.
        EXPECT_EQ(at.charFormat().intProperty(kPictureWidthProperty), 180) << c.name;
        EXPECT_EQ(PictureImage(at.charFormat()).size(), QSize(6, 2)) << c.name;
        RichText back;
        ASSERT_TRUE(back.LoadFromBytes(rt.SaveToRtf()));
        EXPECT_EQ(back.PictureCount(), c.pictures) << c.name << ": saving keeps them";
    }
}

// Pictures the page names outside its folder are not read; the import says which were left out
// and why, instead of leaving them out unseen.
TEST(TextImport, HtmlPicturesLeftOutAreNamedWithWhy) {
    QImage image(4, 4, QImage::Format_RGB32);
    image.fill(Qt::red);
    QTemporaryDir dir;
    // The page gets a subfolder, so that "outside.png" can lie above it and still be inside the
    // temporary folder.
    const QString page = dir.filePath(QStringLiteral("page"));
    ASSERT_TRUE(QDir().mkpath(page));
    ASSERT_TRUE(image.save(dir.filePath(QStringLiteral("outside.png"))));
    ASSERT_TRUE(image.save(QDir(page).filePath(QStringLiteral("inside.png"))));
    ASSERT_TRUE(QFile::link(dir.filePath(QStringLiteral("outside.png")), QDir(page).filePath(QStringLiteral("link.png"))));
    {
        // The block ends the file's life, which closes it and puts its bytes on disk before the
        // import reads them.
        QFile text(QDir(page).filePath(QStringLiteral("notes.png")));
        ASSERT_TRUE(text.open(QIODevice::WriteOnly));
        text.write("not a picture");
    }
    const QString outsideFile = dir.filePath(QStringLiteral("outside.png"));
    struct Case {
        QString src;
        QString why;  // empty: read
    } cases[] = {
        {QStringLiteral("inside.png"), QString()},
        {QStringLiteral("../outside.png"), QStringLiteral("it lies outside the page's folder")},
        {outsideFile, QStringLiteral("it lies outside the page's folder")},
        {QUrl::fromLocalFile(outsideFile).toString(), QStringLiteral("it lies outside the page's folder")},
        {QStringLiteral("link.png"), QStringLiteral("it lies outside the page's folder")},
        {QStringLiteral("missing.png"), QStringLiteral("the file is missing")},
        {QStringLiteral("notes.png"), QStringLiteral("it is not a picture")},
    };
    QByteArray html = "<p>";
    QStringList expected;
    for (const Case& c : cases) {
        html += "<img src=\"" + c.src.toUtf8() + "\">";
        if (!c.why.isEmpty()) expected << c.src + QStringLiteral(": ") + c.why;
    }
    html += "</p>";
    RichText rt;
    // Lists compare in order, so the messages must follow the order of the pictures in the page,
    // each starting with the source exactly as the page wrote it.
    EXPECT_EQ(rt.LoadHtml(html, page), expected);
    int pictures = 0;
    for (int i = 0; i < rt.CharCount(); ++i) pictures += rt.IsPicture(i) ? 1 : 0;
    EXPECT_EQ(pictures, 1);
    // Without a folder no picture file is asked for, so none is said to be left out.
    RichText without;
    EXPECT_EQ(without.LoadHtml("<p><img src=\"../outside.png\"></p>", QString()), QStringList());
}

TEST(TextImport, FlattenDeepTablesTurnsOnlyTheDeepLevelsIntoBlocks) {
    struct Case {
        const char* name;
        const char* html;
        // Number of outer table levels kept; 0 turns every table into blocks. In a flattened level
        // the table and its cells become div tags without attributes, row and body tags vanish,
        // and tags left open stay open.
        int maxDepth;
        const char* expected;
    } cases[] = {
        {"shallowUntouched", "<table><tr><td>a</td></tr></table>", 1, "<table><tr><td>a</td></tr></table>"},
        {"noTables", "<p>a<b>b</b></p>", 0, "<p>a<b>b</b></p>"},
        {"cellsBecomeBlocks", "<TABLE border=1><TR><TD>a</TD><th>b</th></TR></TABLE>", 0,
         "<div><div>a</div><div>b</div></div>"},
        {"innerLevelOnly", "<table><tr><td>a<table><tbody><tr><td>b</td></tr></tbody></table>c</td></tr></table>", 1,
         "<table><tr><td>a<div><div>b</div></div>c</td></tr></table>"},
        {"unclosedCells", "<table><tr><td>a<td>b<table><tr><td>c", 1, "<table><tr><td>a<td>b<div><div>c"},
        {"commentKept", "<!-- <table> --><table><tr><td>a", 0, "<!-- <table> --><div><div>a"},
        {"textAfterTheLastTag", "<table><tr><td>a</td></tr></table> tail", 0, "<div><div>a</div></div> tail"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(flattenDeepTables(QString::fromLatin1(c.html), c.maxDepth), QString::fromLatin1(c.expected)) << c.name;
}

// A text file saved as UTF-16 carries its byte order in its first two bytes; it is read as
// such whichever way the caller asks, never as single bytes.
TEST(TextImport, PlainTextWithAUtf16ByteOrderMark) {
    const QString text = QString::fromUtf8("café †\r\nzweite Zeile");
    auto encoded = [&](QStringConverter::Encoding e) {
        QStringEncoder encode(e, QStringConverter::Flag::WriteBom);
        // The encoder returns a lazy result that refers to the encoder, so it is turned into bytes
        // before the encoder goes out of scope.
        return QByteArray(encode(text));
    };
    const struct {
        const char* name;
        QByteArray bytes;
    } files[] = {{"little-endian", encoded(QStringConverter::Utf16LE)},
                 {"big-endian", encoded(QStringConverter::Utf16BE)}};
    for (const auto& f : files) {
        // Makes sure the sample really starts with a mark; without one the loop below would test
        // something else.
        ASSERT_TRUE(f.bytes.startsWith("\xFF\xFE") || f.bytes.startsWith("\xFE\xFF")) << f.name;
        for (LoadFormat format : {LoadFormat::Auto, LoadFormat::Ansi, LoadFormat::Utf8}) {
            RichText rt;
            ASSERT_TRUE(rt.LoadFromBytes(f.bytes, format)) << f.name;
            EXPECT_EQ(rt.Text(), text) << f.name << " as format " << int(format);
            EXPECT_EQ(rt.ParagraphCount(), 2) << f.name;
        }
    }
}

// A page that declares UTF-16 but whose bytes are 8-bit (its declaration could be read as
// such) is read as UTF-8, as browsers do; a page that is UTF-16 says so by its byte-order mark.
TEST(TextImport, HtmlDeclaringUtf16WithoutByteOrderMark) {
    for (const char* declaration : {"<meta charset=\"utf-16\">", "<meta charset=UTF-16LE>",
                                    "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=UTF-16\">"}) {
        RichText rt;
        ASSERT_TRUE(rt.LoadFromBytes(QByteArray("<html><head>") + declaration +
                                     "</head><body><p>Hello caf\xc3\xa9</p></body></html>"));
        EXPECT_EQ(rt.Text(), QString::fromUtf8("Hello café")) << declaration;
    }
    QStringEncoder encode(QStringConverter::Utf16LE, QStringConverter::Flag::WriteBom);
    const QByteArray wide =
        encode(QString::fromUtf8("<html><head><meta charset=\"utf-16\"></head><body><p>Grüße</p></body></html>"));
    RichText rt;
    // Here the mark is present, so the same declaration goes with real two-byte text, and the
    // bytes must be decoded as UTF-16 before the tags can be read.
    ASSERT_TRUE(rt.LoadFromBytes(wide, LoadFormat::Html));
    EXPECT_EQ(rt.Text(), QString::fromUtf8("Grüße"));
}

}  // namespace

}  // namespace text_import_test
