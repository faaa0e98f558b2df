#include <gtest/gtest.h>

#include <QStringEncoder>

#include "DocDump.h"
#include "platform/richtext/RichText.h"

namespace text_import_test {

using namespace richtext;

namespace {

struct DetectCase {
    const char* name;
    const char* bytes;
    LoadFormat expected;
};

class Detect : public ::testing::TestWithParam<DetectCase> {};

TEST_P(Detect, RecognisesTheStoredFormat) {
    EXPECT_EQ(detectFormat(QByteArray(GetParam().bytes)), GetParam().expected);
}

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
    ASSERT_TRUE(ansi.LoadFromBytes("caf\xe9\r\nline two\rthree\nfour"));
    EXPECT_EQ(ansi.Text(), QString::fromUtf8("café\r\nline two\r\nthree\r\nfour"));
    EXPECT_EQ(ansi.ParagraphCount(), 4);

    RichText utf8;
    ASSERT_TRUE(
        utf8.LoadFromBytes("\xEF\xBB\xBF"
                           "caf\xc3\xa9 \xe2\x80\xa0"));
    EXPECT_EQ(utf8.Text(), QString::fromUtf8("café †"));
}

TEST(TextImport, AnsiMemoTextRoundTrips) {
    const QByteArray memo = "caf\xe9 \x86\r\nsecond line\r\n\r\nafter an empty one";
    RichText rt;
    ASSERT_TRUE(rt.LoadFromBytes(memo, LoadFormat::Ansi));
    EXPECT_EQ(rt.SaveToAnsi(), memo);
}

TEST(TextImport, HtmlLinksBecomeHyperlinks) {
    RichText rt;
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
    utf8.LoadFromBytes("<p>caf\xc3\xa9</p>");
    ansi.LoadFromBytes("<p>caf\xe9</p>");
    EXPECT_EQ(utf8.Text(), QString::fromUtf8("café"));
    EXPECT_EQ(ansi.Text(), QString::fromUtf8("café"));
}

// A text file saved as UTF-16 carries its byte order in its first two bytes; it is read as
// such whichever way the caller asks, never as single bytes.
TEST(TextImport, PlainTextWithAUtf16ByteOrderMark) {
    const QString text = QString::fromUtf8("café †\r\nzweite Zeile");
    auto encoded = [&](QStringConverter::Encoding e) {
        QStringEncoder encode(e, QStringConverter::Flag::WriteBom);
        return QByteArray(encode(text));
    };
    const struct {
        const char* name;
        QByteArray bytes;
    } files[] = {{"little-endian", encoded(QStringConverter::Utf16LE)},
                 {"big-endian", encoded(QStringConverter::Utf16BE)}};
    for (const auto& f : files) {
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
    ASSERT_TRUE(rt.LoadFromBytes(wide, LoadFormat::Html));
    EXPECT_EQ(rt.Text(), QString::fromUtf8("Grüße"));
}

}  // namespace

}  // namespace text_import_test
