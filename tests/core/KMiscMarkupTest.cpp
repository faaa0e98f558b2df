/*
 * Pins down the exact text the markup helpers produce when they encode and decode HTML, strip tags
 * and take pieces out of XML. The stripping and extraction helpers edit the string they are given,
 * so in those tests a call works on what the previous one left, and reordering the lines changes
 * the results. The encoding and decoding cases are independent table rows.
 */
#include "core/KMiscMarkup.h"
#include "platform/runtime/Exceptions.h"

#include "support/QtPrint.h"

#include <gtest/gtest.h>

namespace k_misc_markup_test {

using namespace KMisc;

namespace {

// A CR LF pair becomes a br tag that is itself escaped, while a lone LF stays. U+0080 passes
// unchanged although its neighbour U+0081 becomes a reference.
TEST(Markup, EncodeTable) {
    struct Case {
        const char16_t* text;
        const char* expected;
    } cases[] = {
        {u"a & b\r\nc", "a &amp; b&lt;br/&gt;c"},
        {u"<i>'x'</i> \"q\"", "&lt;i&gt;&apos;x&apos;&lt;/i&gt; &quot;q&quot;"},
        {u"caf\u00E9 \u0080\u0081", "caf&#233; \u0080&#129;"},
        {u"\u20AC \U0001F600", "&#8364; &#128512;"},  // one reference per character
        {u"lone\nfeed", "lone\nfeed"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(HtmlEncode(QString::fromUtf16(c.text)), QString::fromUtf8(c.expected));
}

TEST(Markup, DecodeTable) {
    struct Case {
        const char* text;
        const char16_t* expected;
    } cases[] = {
        {"&#233;&#xE9;", u"\u00E9\u00E9"},
        {"&#8364;", u"\u20AC"},
        {"&#128512;", u"\U0001F600"},
        {"&#55357;", u"?"},    // a lone surrogate cannot stand in text
        {"&#1114112;", u"?"},  // beyond the last code point
        {"&amp;lt; &lt;&gt;&quot;&apos;", u"&lt; <>\"'"},
        {"a<br/>b", u"a\r\nb"},
        {"&#233 no end", u"&#233 no end"},  // must end: nothing closes the reference
        {"&#65;&#66 then", u"A&#66 then"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(HtmlDecode(QString::fromUtf8(c.text)), QString::fromUtf16(c.expected)) << c.text;
    // The semicolon completes the reference, so bad or absent digits throw; without it the table
    // above expects the text back unchanged.
    EXPECT_THROW(HtmlDecode("&#12a;"), kv::rt::EConvertError);
    EXPECT_THROW(HtmlDecode("&#;"), kv::rt::EConvertError);
}

TEST(Markup, EncodeDecodeRoundTrip) {
    // The second text guards against decoding twice: it is encoded as &amp;#38; and must come back
    // as &#38;, not as a bare ampersand.
    const QString texts[] = {
        QString::fromUtf16(u"R&D \"quoted\" <tag> it's\r\nnext line caf\u00E9 \u0416 \u20AC \U0001F600"),
        QStringLiteral("&#38; literally"),
        QString(),
    };
    for (const QString& t : texts) EXPECT_EQ(HtmlDecode(HtmlEncode(t)), t);
}

TEST(Markup, RemoveTags) {
    QString s = "<p>Hello <b>world</b></p> 1 < 2";
    RemoveHTMLTags(s);
    EXPECT_EQ(s, "Hello world 1 < 2");
    // The stray > and the final < stay, because neither is part of a closed pair.
    QByteArray b = "a<x>b>c<";
    RemoveHTMLTags(b);
    EXPECT_EQ(b, QByteArray("ab>c<"));
}

TEST(Markup, XmlSectionsTagsAndValues) {
    QString xml = "<a>1</a><S>one</S><S>two</S>";
    EXPECT_EQ(ExtractXMLSection(xml, "<S>", "</S>"), "<S>one</S>");
    EXPECT_EQ(xml, "<a>1</a><S>two</S>");
    EXPECT_EQ(ExtractXMLSection(xml, "<T>", "</T>"), "");
    EXPECT_EQ(ExtractXMLTag(xml, "a"), "1");
    EXPECT_EQ(xml, "<S>two</S>");
    QString enc = "<n>R&amp;D</n>";
    EXPECT_EQ(ExtractXMLTag(enc, "n"), "R&D");
    // Without a closing tag the result is empty and the source keeps its text.
    QString open = "<n>no end";
    EXPECT_EQ(ExtractXMLTag(open, "n"), "");
    EXPECT_EQ(open, "<n>no end");
}

TEST(Markup, SectionOrTagWalksElementsOfOneName) {
    QString xml =
        "<Codes><Code guid=\"1\" name=\"A&amp;B\"><Description>first</Description></Code>"
        "<Code guid=\"2\" name=\"C\" /><Code>bare</Code></Codes>";
    QString first = ExtractXMLSectionOrTag(xml, "Code");
    // The result starts right after the element name, lacks the closing tag and is already
    // decoded. The enclosing Codes element must not match, though its name begins with Code.
    EXPECT_EQ(first, " guid=\"1\" name=\"A&B\"><Description>first</Description>");
    EXPECT_EQ(ExtractXMLValue(first, "guid"), "1");
    EXPECT_EQ(ExtractXMLTag(first, "Description"), "first");

    QString second = ExtractXMLSectionOrTag(xml, "Code");
    EXPECT_EQ(second, " guid=\"2\" name=\"C\"");
    EXPECT_EQ(ExtractXMLSectionOrTag(xml, "Code"), " bare");
    EXPECT_EQ(xml, "<Codes></Codes>");
    EXPECT_EQ(ExtractXMLSectionOrTag(xml, "Code"), "");
}

TEST(Markup, SelfClosedChildDoesNotEndItsParent) {
    QString xml = "<Set id=\"s\"><Member ref=\"1\" /><Member ref=\"2\" /></Set><Set id=\"t\" />";
    QString set = ExtractXMLSectionOrTag(xml, "Set");
    // The /> of a Member must not be taken for the end of Set.
    EXPECT_EQ(set, " id=\"s\"><Member ref=\"1\" /><Member ref=\"2\" />");
    EXPECT_EQ(ExtractXMLSectionOrTag(set, "Member"), " ref=\"1\"");
    EXPECT_EQ(xml, "<Set id=\"t\" />");
}

TEST(Markup, ValueTakesAttributesInTurn) {
    QString element = " key=\"a\" other=\"x\" key=\"b\"";
    EXPECT_EQ(ExtractXMLValue(element, "key"), "a");
    // Just the attribute is cut out; the blanks on both sides of it remain, hence two.
    EXPECT_EQ(element, "  other=\"x\" key=\"b\"");
    EXPECT_EQ(ExtractXMLValue(element, "key"), "b");
    EXPECT_EQ(ExtractXMLValue(element, "key"), "");
    EXPECT_EQ(ExtractXMLValue(element, "other"), "x");
}

}  // namespace

}  // namespace k_misc_markup_test
