#include "platform/runtime/XmlLimits.h"

#include <QBuffer>
#include <QByteArray>
#include <QString>
#include <QStringEncoder>

#include <gtest/gtest.h>

namespace xml_limits_test {

namespace {

TEST(XmlLimits, CountsTheAttributesOfTheWidestStartTag) {
    const struct {
        const char* text;
        qsizetype most;
    } cases[] = {
        {"", 0},
        {"<a/>", 0},
        {"<a x='1' y=\"2\"><b z='3'/></a>", 2},
        {"<a x = '1'\n y\t=\t'2' z='3'/>", 3},
        {"<a x='=>=<=' y=\"a='b'\"/>", 2},                       // quoted values are not looked into
        {"<!-- <a x='1' y='2'/> --><b/>", 0},                    // nor comments
        {"<a><![CDATA[<b x='1' y='2' z='3'>]]></a>", 0},          // nor CDATA
        {"<?xml version='1.0' encoding='UTF-8'?><a/>", 0},       // nor processing instructions
        {"<!DOCTYPE a [<!ATTLIST a x CDATA '1'>]><a y='1'/>", 1},
        {"<a>x = y = z</a><b c='1'></b>", 1},                    // text and end tags carry none
        {"<a x='1' y='2' <b z='1'/>", 2},                        // a tag left open ends at the next one
        {"<a x='1 y='2' z='3'/>", 1},                             // a quote left open hides the rest
    };
    for (const auto& c : cases) {
        EXPECT_EQ(kv::rt::MostXmlAttributes(QByteArrayView(c.text)), c.most) << c.text;
        EXPECT_EQ(kv::rt::MostXmlAttributes(QStringView(QString::fromUtf8(c.text))), c.most) << c.text;
    }
}

TEST(XmlLimits, RefusesPastTheLimitInLinearTime) {
    auto element = [](qsizetype attributes) {
        QByteArray tag = "<r><e";
        for (qsizetype i = 0; i < attributes; ++i) tag += " a" + QByteArray::number(i) + "='v'";
        return tag + "/></r>";
    };
    EXPECT_TRUE(kv::rt::XmlAttributeLimitError(QByteArrayView(element(kv::rt::kMaxXmlAttributes))).isEmpty());
    const QString error = kv::rt::XmlAttributeLimitError(QByteArrayView(element(kv::rt::kMaxXmlAttributes + 1)));
    EXPECT_TRUE(error.contains("1001 attributes")) << error.toStdString();
    // 200,000 attributes in 3 MB: one pass, no time to speak of.
    const QByteArray huge = element(200000);
    EXPECT_EQ(kv::rt::MostXmlAttributes(QByteArrayView(huge)), 200000);
    EXPECT_EQ(kv::rt::MostXmlAttributes(QStringView(QString::fromLatin1(huge))), 200000);
}

// The attributes of an element are counted on the file before the reader sees it: what only
// looks like attributes (in values, text, comments, character data, instructions and the document
// type) does not count, an end tag has none, and the bound is per element. A file in a wide
// encoding is counted on its characters, whose bytes may look like quotes or equals signs.
TEST(XmlLimits, BoundsTheAttributesOfEachStartTagOfAFile) {
    auto attributes = [](int n, const char* name = "a") {
        QByteArray out;
        for (int i = 0; i < n; ++i) out += ' ' + QByteArray(name) + QByteArray::number(i) + "='v'";
        return out;
    };
    auto encoded = [](QStringConverter::Encoding e, const QString& text, bool mark) {
        QStringEncoder encoder(e, mark ? QStringConverter::Flag::WriteBom : QStringConverter::Flag::Default);
        return QByteArray(encoder.encode(text));
    };
    using E = QStringConverter;
    const QString u4E22 = QString(QChar(0x4E22)), u3D3D = QString(QChar(0x3D3D));
    const struct {
        const char* name;
        QByteArray xml;
        bool bounded;
        int line;  // of the refused element
    } cases[] = {
        {"at the bound", "<r" + attributes(10) + "/>", true, 0},
        {"one past the bound", "<r>\n<e" + attributes(11) + "/></r>", false, 2},
        {"many elements each under the bound", "<r>" + ("<e" + attributes(10) + "/>").repeated(50) + "</r>", true, 0},
        {"signs inside values", "<r a='" + QByteArray(50, '=') + "' b=\"" + QByteArray(50, '=') + "\"/>", true, 0},
        {"signs in text and end tags", "<r>" + QByteArray(50, '=') + "</r " + QByteArray(20, '=') + ">", true, 0},
        {"a comment and character data", "<r><!-- <e" + attributes(20) + "> --><![CDATA[<e" + attributes(20) + ">]]></r>",
         true, 0},
        {"an instruction and a document type",
         "<?pi" + attributes(20) + "?><!DOCTYPE r [<!ATTLIST r" + attributes(20) + ">]><r/>", true, 0},
        {"a tag after a comment with a dash", "<!-- a - b --><r" + attributes(11) + "/>", false, 1},
        {"UTF-8 with its mark", encoded(E::Utf8, "<r>\n<e" + u4E22 + attributes(11) + "/></r>", true), false, 2},
        // The bytes 22 4E of U+4E22 would open a quote that hides every sign after it.
        {"UTF-16 with its mark, a name whose bytes look like a quote",
         encoded(E::Utf16LE, "<r>\n<e" + u4E22 + attributes(11) + "/></r>", true), false, 2},
        {"UTF-16 without a mark, known by its first character",
         encoded(E::Utf16BE, "<r" + u4E22 + attributes(11) + "/>", false), false, 1},
        // The bytes 3D 3D of U+3D3D would count as forty equals signs.
        {"UTF-16, a name whose bytes look like equals signs",
         encoded(E::Utf16BE, "<r" + u3D3D.repeated(20) + attributes(1) + "/>", false), true, 0},
        {"UTF-32", encoded(E::Utf32LE, "<r>\n\n<e" + u4E22 + attributes(11) + "/></r>", true), false, 3},
        {"UTF-16 named by the declaration",
         "<?xml version=\"1.0\" encoding=\"UTF-16LE\"?>" +
             encoded(E::Utf16LE, "<r>\n<e" + u4E22 + attributes(11) + "/></r>", false),
         false, 2},
    };
    for (const auto& c : cases) {
        QBuffer buffer;
        buffer.setData(".." + c.xml);
        ASSERT_TRUE(buffer.open(QIODevice::ReadOnly));
        buffer.seek(2);
        QString error;
        EXPECT_EQ(kv::rt::XmlAttributesBounded(buffer, error, 10), c.bounded) << c.name;
        EXPECT_EQ(buffer.pos(), 2) << c.name << ": the reader starts where it stood";
        if (!c.bounded) {
            EXPECT_TRUE(error.contains(QStringLiteral("line %1 has more than 10 attributes").arg(c.line)))
                << c.name << ": " << error.toStdString();
        }
        EXPECT_EQ(kv::rt::MostXmlAttributes(QByteArrayView(c.xml)) <= 10, c.bounded) << c.name;
    }
}

}  // namespace

}  // namespace xml_limits_test
