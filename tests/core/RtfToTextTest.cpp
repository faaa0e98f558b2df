/*
 * Feeds small RTF strings to the converter and compares the plain text that comes out. Most tests
 * go through convert() and hvRTFToText; others call KMisc::RTFtoText, which also takes text that
 * is no RTF, or build a ThvRTFToText to set its options. The big table fixes the conversion rules
 * case by case, and the later tests cover errors, nesting depth, memory use and the program's code
 * page. That code page is shared state, so the test that changes it also resets it.
 */
#include "core/KMiscRichText.h"
#include "core/hvRTFUtils2.h"
#include "platform/runtime/CodePage.h"
#include "platform/runtime/Exceptions.h"

#include "support/QtPrint.h"

#include <gtest/gtest.h>

#include <malloc.h>

namespace rtf_to_text_test {

namespace {

// A string literal passed here becomes a QByteArray that ends at its first zero byte, so input
// with an inner zero has to be built with an explicit length.
QString convert(const QByteArray& rtf) {
    QString out;
    hvRTFToText(rtf, out);
    return out;
}

TEST(RtfToText, Table) {
    struct Case {
        const char* name;
        const char* rtf;
        const char16_t* expected;
    } cases[] = {
        {"ignorable group and par", "{\\rtf1{\\*\\generator Writer;}Hello\\par World}", u"Hello\rWorld"},
        {"font table left out", "{\\rtf1{\\fonttbl{\\f0 Arial;}{\\f1 Courier;}}x}", u"x"},
        {"font table of one font left out", "{\\rtf1\\ansi{\\fonttbl\\f0\\fnil Sans Serif;}Park}", u"Park"},
        {"colours, styles and document facts left out",
         "{\\rtf1{\\colortbl;\\red0\\green0\\blue0;}{\\stylesheet{\\s0 Normal;}}{\\info{\\title T}{\\author A}}x}",
         u"x"},
        {"picture data left out", "{\\rtf1 a{\\nonshppict{\\pict\\wmetafile8 0100ff}}b}", u"ab"},
        {"separators", "{\\rtf1 one\\tab\\tab two\\line\\line three\\line}", u"one\ttwo\rthree"},
        {"line then tab gives the line", "{\\rtf1 a\\line\\tab b}", u"a\rb"},
        {"tab then line gives the line", "{\\rtf1 a\\tab\\line b}", u"a\rb"},
        {"repeated par", "{\\rtf1 a\\par\\par b\\par}", u"a\r\rb\r"},
        {"unicode with escape fallback", "{\\rtf1 \\u8220\\'93x}", u"\u201Cx"},
        {"unicode with plain fallback", "{\\rtf1 \\u8220?x}", u"\u201Cx"},
        {"negative unicode", "{\\rtf1 \\u-4064?}", u"\uF020"},
        {"unicode before brace keeps the brace", "{\\rtf1 {\\uc0\\u8364}b}", u"\u20ACb"},
        {"cp1252", "{\\rtf1\\ansi\\ansicpg1252 caf\\'e9}", u"caf\u00E9"},
        {"cp1251", "{\\rtf1\\ansi\\ansicpg1251 \\'e9}", u"\u0439"},
        {"cp1250", "{\\rtf1\\ansi\\ansicpg1250 \\'9e\\'e8}", u"\u017E\u010D"},
        {"fcharset follows the last font", "{\\rtf1{\\fonttbl{\\f0\\fcharset204 A;}}\\'c0}", u"\u0410"},
        {"unlisted charset is ANSI", "{\\rtf1\\ansicpg1251{\\fonttbl{\\f0\\fcharset99 A;}}\\'e9}",
         u"\u00E9"},
        {"table cells and rows", "{\\rtf1 \\trowd a\\cell b\\cell\\row c\\cell d\\cell\\row}", u"a\tb\rc\td"},
        {"header and footer skipped", "{\\rtf1{\\header top {\\b bold}}{\\footerr foot}body}", u"body"},
        {"field result kept", "{\\rtf1{\\field{\\*\\fldinst HYPERLINK \"x\"}{\\fldrslt link}} end}",
         u"link end"},
        {"hidden text", "{\\rtf1 {\\v1 secret\\v0 shown}}", u"shown"},
        {"v without parameter", "{\\rtf1 {\\v kept}}", u"kept"},
        {"named characters", "{\\rtf1 \\bullet\\emdash\\endash\\ldblquote\\rdblquote\\lquote\\rquote}",
         u"\u2022\u2014\u2013\u201C\u201D\u2018\u2019"},
        {"escapes", "{\\rtf1 \\{a\\}\\\\b\\~c\\-d\\_e}", u"{a}\\b\u00A0cde"},
        {"named spaces", "{\\rtf1 a\\emspace b\\enspace c\\qmspace d}", u"a\u2003b\u2002c\u2005d"},
        {"backslash digit dropped, other symbol is text", "{\\rtf1 a\\1b\\;c}", u"ab;c"},
        {"binary data skipped", "{\\rtf1 {\\*\\pict\\bin4 }{\\\\}x}", u"x"},
        {"binary data in plain group", "{\\rtf1 a\\bin3 {}\\b}", u"ab"},
        {"source line breaks dropped", "{\\rtf1 a\r\nb\tc}", u"abc"},
        {"text after outer group ignored", "junk{\\rtf1 in}out", u"in"},
        {"unbalanced braces keep what was written", "{\\rtf1 a{\\b b", u"ab"},
        {"backslash at the end", "{\\rtf1 a\\", u"a"},
    };
    for (const auto& c : cases) EXPECT_EQ(convert(c.rtf), QString::fromUtf16(c.expected)) << c.name;
}

TEST(RtfToText, EmptyAndPlainInput) {
    EXPECT_EQ(convert(QByteArray()), "");
    // The length of 11 counts the zero byte and the "b}" after it. Without it the array would stop
    // at the zero and the test would not show that the converter does.
    EXPECT_EQ(convert(QByteArray("{\\rtf1 a\0b}", 11)), "a");  // the input ends at a zero byte
    EXPECT_EQ(convert("no group at all"), "");
    EXPECT_EQ(KMisc::RTFtoText(QStringLiteral("plain text")), "plain text");
    // Each byte of a UTF-8 text with its byte order mark stands here as a character of its own,
    // U+00EF U+00BB U+00BF first. The result must be decoded once more and lose the mark. The
    // literal is split because "caf" would otherwise be read as more hex digits of \xBF.
    EXPECT_EQ(KMisc::RTFtoText(QString::fromUtf8("\xC3\xAF\xC2\xBB\xC2\xBF"
                                                 "caf\xC3\x83\xC2\xA9")),
              QString::fromUtf8("caf\xC3\xA9"));
    EXPECT_EQ(KMisc::RTFtoText(QStringLiteral("{\\rtf1 a\\par b}")), "a\rb");
}

TEST(RtfToText, MissingNumbersRaiseTheConversionError) {
    EXPECT_THROW(convert("{\\rtf1 \\u x}"), kv::rt::EConvertError);
    EXPECT_THROW(convert("{\\rtf1 \\bin x}"), kv::rt::EConvertError);
}

TEST(RtfToText, DeepNestingDoesNotExhaustTheStack) {
    // Enough levels that a converter calling itself once per group would run out of stack.
    const int depth = 200000;
    QByteArray rtf = "{\\rtf1 ";
    rtf += QByteArray(depth, '{') + "deep" + QByteArray(depth, '}') + "}";
    EXPECT_EQ(convert(rtf), "deep");
}

// Bytes of the program's heap in use, or 0 where the allocator does not tell.
size_t heapInUse() {
#if defined(__GLIBC__)
    return mallinfo2().uordblks;
#else
    // Zero means no figure, and the caller then skips its memory check.
    return 0;
#endif
}

// A document may name any number of code pages; what is kept for them must stay bounded.
TEST(RtfToText, ManyCodePagesDoNotGrowTheMemoryForEver) {
    // Each group names a different code page and holds one escaped byte, so the output has as many
    // characters as there are groups.
    auto manyPages = [](int first, int count) {
        QByteArray rtf = "{\\rtf1 ";
        for (int i = 0; i < count; ++i) rtf += "{\\ansicpg" + QByteArray::number(first + i) + " \\'e9}";
        return rtf + "}";
    };
    // This first, small run also gets one-time allocations out of the way before the heap is
    // measured.
    EXPECT_EQ(convert(manyPages(100000, 100)).size(), 100);  // every page read, unknown ones as ANSI
    const size_t before = heapInUse();
    EXPECT_EQ(convert(manyPages(200000, 20000)).size(), 20000);
    const size_t after = heapInUse();
    if (before == 0) GTEST_SKIP() << "the allocator reports no heap figures";
    // Over 20000 pages the limit of 4 MiB comes to about 209 bytes a page, so keeping even a small
    // table for each would fail.
    EXPECT_LT(after, before + 4 * 1024 * 1024) << "kept " << (after - before) << " bytes";
}

// The first two converters both ask for the result to be kept with the true argument; just the
// KeepResult option differs, and without it nothing is kept.
TEST(RtfToText, KeptResultOnlyWhenAskedAndSwitchedOn) {
    ThvRTFToText::Options keep;
    keep.KeepResult = true;
    ThvRTFToText converter(keep);
    QString out;
    converter.ExtractText("{\\rtf1 x}", true, out);
    ASSERT_NE(converter.KeptResult(), nullptr);
    EXPECT_EQ(*converter.KeptResult(), "x");
    converter.ClearDLLReturnObject();
    EXPECT_EQ(converter.KeptResult(), nullptr);

    ThvRTFToText defaults;
    defaults.ExtractText("{\\rtf1 x}", true, out);
    EXPECT_EQ(defaults.KeptResult(), nullptr);

    // With default options the same kind of header is left out, as the table above checks.
    ThvRTFToText::Options withHeaders;
    withHeaders.IncludeHeaders = true;
    ThvRTFToText headers(withHeaders);
    headers.ExtractText("{\\rtf1{\\header top}body}", false, out);
    EXPECT_EQ(out, "topbody");
}

// A symbol font's bytes keep their own letters whatever the program's code page, as the
// document reader shows them.
TEST(RtfToText, SymbolFontTextIgnoresTheProgramCodePage) {
    // In code page 1251 the byte E1 is a Cyrillic letter, so getting U+00E1 shows that the page
    // set here was not used.
    kv::rt::SetAnsiCodePage("1251");
    const QString text = convert("{\\rtf1{\\fonttbl{\\f0\\fcharset2 Symbol;}}\\f0 \\'61\\'e1}");
    kv::rt::ResetAnsiCodePage();
    EXPECT_EQ(text, QString::fromUtf8("a\u00e1"));
}

TEST(RtfToText, HexHelper) {
    EXPECT_EQ(ConvertHexToDec("e9"), 0xE9);
    EXPECT_EQ(ConvertHexToDec("FF"), 255);
    // One wrong digit makes the whole value 0; the valid "1" is not used.
    EXPECT_EQ(ConvertHexToDec("g1"), 0);
    EXPECT_EQ(hvRTFControlWords::CharsetToCodepage(238), 1250);
    // No code page is reported for an unlisted charset; the table's case with \fcharset99 shows
    // its text then read as ANSI.
    EXPECT_FALSE(hvRTFControlWords::CharsetToCodepage(99).has_value());
}

}  // namespace

}  // namespace rtf_to_text_test
