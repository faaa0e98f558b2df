#include "platform/runtime/XmlLimits.h"

#include <QByteArray>
#include <QString>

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

}  // namespace

}  // namespace xml_limits_test
