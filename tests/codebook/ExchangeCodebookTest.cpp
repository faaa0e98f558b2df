// The codebook of the exchange standard: written from codebook lines, read back into lines under
// an extra top category, and taken in by the codebook import.

#include "codebook/Codebook.h"
#include "codebook/CodeTreeModel.h"
#include "codebook/CodebookFiles.h"
#include "codebook/hvImportXML.h"
#include "core/ScriptedUi.h"
#include "support/SchemaCheck.h"
#include "support/TempDir.h"

#include <QElapsedTimer>
#include <QFile>
#include <QStringEncoder>
#include <QXmlStreamReader>

#include <gtest/gtest.h>

namespace exchange_codebook_test {

namespace {

using hvImportXML::ImportCodeBookToList;
using hvImportXML::SaveCodeBookToXMLFile;
using hvImportXML::SaveCodeBookToXMLString;

class ExchangeCodebook : public kvtest::TempDirTest {
protected:
    QString write(const QByteArray& xml) {
        const QString file = path("in.qdc");
        QFile f(file);
        f.open(QIODevice::WriteOnly);
        f.write(xml);
        return file;
    }
};

// One top category with two codes and a sub-category holding one code; a colon in a name.
const QStringList kBook = {"Top\t0", "\\Alpha: one\tfirst\tstamp\tkw\t255\t2", "\\Beta\tsays \u2020 two\t\t\t65280\t2",
                           "\tSub\t0", "\\\\Gamma\t\t\t\t16711680\t2"};

TEST_F(ExchangeCodebook, WrittenAsNestedCodesAndReadBackOneLevelDeeper) {
    QHash<QString, QString> map;
    const QString xml = SaveCodeBookToXMLString(kBook, false, &map);
    EXPECT_TRUE(map.contains("Alpha_ one")) << "a colon separates a coding's parts";
    EXPECT_EQ(map.size(), 5);

    // The shape: Codes > Top (not codable) > Alpha, Beta (codable), Sub (not codable) > Gamma.
    QXmlStreamReader reader(xml);
    QStringList seen;
    int depth = 0;
    while (!reader.atEnd()) {
        reader.readNext();
        if (reader.isStartElement()) {
            ++depth;
            if (reader.name() == QLatin1String("Code"))
                seen << QString::number(depth) + ' ' + reader.attributes().value("name").toString() + ' ' +
                            reader.attributes().value("isCodable").toString() + ' ' +
                            reader.attributes().value("color").toString();
        } else if (reader.isEndElement()) {
            --depth;
        }
    }
    ASSERT_FALSE(reader.hasError()) << reader.errorString().toStdString();
    EXPECT_EQ(seen, (QStringList{"3 Top false #FF0000", "4 Alpha_ one true #FF0000", "4 Beta true #00FF00",
                                 "4 Sub false #FF0000", "5 Gamma true #0000FF"}));
    EXPECT_TRUE(xml.contains("<Description>says \n two</Description>")) << xml.toStdString();
    EXPECT_TRUE(xml.contains("origin=\"Korvadel "));
    EXPECT_FALSE(SaveCodeBookToXMLString(kBook, true).contains("origin=")) << "the embedded form has a bare root";

    ASSERT_TRUE(SaveCodeBookToXMLFile(kBook, path("book.qdc")));
    QFile f(path("book.qdc"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    EXPECT_EQ(bytes.count("\r\n"), bytes.count('\n')) << "every line ends with CR LF";

    QStringList lines;
    ASSERT_TRUE(ImportCodeBookToList(path("book.qdc"), lines));
    EXPECT_EQ(lines, (QStringList{"Codebook\t0\t\t255", "\tTop\t0\t\t255", "\\\\Alpha_ one\tfirst\t\t\t255\t2\t\t",
                                  "\\\\Beta\tsays \u2020 two\t\t\t65280\t2\t\t", "\t\tSub\t0\t\t255",
                                  "\\\\\\Gamma\t\t\t\t16711680\t2\t\t"}));

    // Written again, the lone "Codebook" category the reading put on top is not: read back once
    // more, the codebook has the same levels and no second "Codebook" above them.
    ASSERT_TRUE(SaveCodeBookToXMLFile(lines, path("again.qdc")));
    QStringList again;
    ASSERT_TRUE(ImportCodeBookToList(path("again.qdc"), again));
    EXPECT_EQ(again, lines);
}

TEST_F(ExchangeCodebook, ACodeWithSubCodesBecomesACategoryAndMissingColoursCycle) {
    const QString file = write(
        "<?xml version=\"1.0\"?><CodeBook><Codes>"
        "<Code guid=\"{1}\" name=\"Parent\" isCodable=\"true\" color=\"#102030\"><Description>why</Description>"
        "<Code guid=\"{2}\" name=\"One\" isCodable=\"true\"/><Code guid=\"{3}\" name=\"Two\" isCodable=\"yes\" "
        "color=\"red\"/></Code></Codes></CodeBook>");
    QStringList lines;
    ASSERT_TRUE(ImportCodeBookToList(file, lines));
    ASSERT_EQ(lines.size(), 5);
    EXPECT_EQ(lines[1], "\tParent\t0\twhy\t" + QString::number(0x302010));
    EXPECT_EQ(lines[2], "\\\\_Parent\twhy\t\t\t" + QString::number(0x302010) + "\t2\t\t") << "the copy keeps colour";
    EXPECT_TRUE(lines[3].startsWith("\\\\One\t"));
    EXPECT_TRUE(lines[4].startsWith("\t\tTwo\t0\t")) << "isCodable other than \"true\" is a category";
    // Two codes without a usable colour take consecutive colours of the cycle.
    const qint32 one = lines[3].split('\t')[4].toInt();
    const qint32 two = lines[4].split('\t')[4].toInt();
    EXPECT_NE(one, two);
    EXPECT_NE(one, 255);
}

TEST_F(ExchangeCodebook, WhatCannotBeReadGivesNothing) {
    QStringList lines{"old"};
    EXPECT_FALSE(ImportCodeBookToList(path("missing.qdc"), lines));
    EXPECT_TRUE(lines.isEmpty());
    EXPECT_FALSE(ImportCodeBookToList(write("<CodeBook><Other/></CodeBook>"), lines));
    EXPECT_FALSE(ImportCodeBookToList(write("not xml at all"), lines));
    EXPECT_FALSE(ImportCodeBookToList(write("<CodeBook><Codes><Code name=\"a\" isCodable=\"true\">"), lines))
        << "a damaged file adds nothing";
    EXPECT_TRUE(lines.isEmpty());
    // An element past the bound of attributes is refused before it is parsed, in UTF-8 and in
    // UTF-16 alike (where the bytes of U+4E22 look like a quote that would hide the rest).
    QString crowded = QStringLiteral("<?xml version=\"1.0\"?><CodeBook><Codes><Code\u4E22 name=\"a\" isCodable=\"true\"");
    for (int i = 0; i < 1001; ++i) crowded += QStringLiteral(" a%1=\"1\"").arg(i);
    crowded += QStringLiteral("/></Codes></CodeBook>");
    QStringEncoder utf16(QStringConverter::Utf16LE, QStringConverter::Flag::WriteBom);
    for (const QByteArray& bytes : {crowded.toUtf8(), QByteArray(utf16.encode(crowded))}) {
        QString error;
        EXPECT_FALSE(ImportCodeBookToList(write(bytes), lines, &error));
        EXPECT_TRUE(error.contains(QStringLiteral("more than 1000 attributes"))) << error.toStdString();
        EXPECT_TRUE(lines.isEmpty());
    }
    // The codebook inside a project document is found too.
    ASSERT_TRUE(ImportCodeBookToList(
        write("<Project><Users/><CodeBook><Codes><Code guid=\"{1}\" name=\"In\" isCodable=\"true\" color=\"#000001\"/>"
              "</Codes></CodeBook></Project>"),
        lines));
    EXPECT_EQ(lines.value(1), "\\In\t\t\t\t" + QString::number(0x010000) + "\t2\t\t");
    // An empty codebook writes no file.
    EXPECT_FALSE(SaveCodeBookToXMLFile({}, path("empty.qdc")));
    EXPECT_FALSE(QFile::exists(path("empty.qdc")));
}

// The written file is a codebook of the standard: its schema accepts it.
TEST_F(ExchangeCodebook, TheWrittenFileValidatesAgainstTheStandardsSchema) {
    ASSERT_TRUE(SaveCodeBookToXMLFile(kBook, path("book.qdc")));
    KV_EXPECT_SCHEMA_VALID(path("book.qdc"), QStringLiteral("refi-qda/Codebook.xsd"));
}

// Hostile codebooks: each is refused whole, quickly, with a message that says why, and nothing
// of it is taken. Nesting past the limit would otherwise exhaust the stack or cost quadratic
// time; a huge name, time and memory; a guid given twice leaves codings without one code.
TEST_F(ExchangeCodebook, HostileCodebooksAreRefusedQuicklyWithAReason) {
    auto nested = [](int depth) {
        QByteArray xml = "<CodeBook><Codes>";
        for (int i = 0; i < depth; ++i) xml += "<Code guid=\"" + QByteArray::number(i) + "\" name=\"c\" isCodable=\"true\">";
        for (int i = 0; i < depth; ++i) xml += "</Code>";
        return xml + "</Codes></CodeBook>";
    };
    QByteArray sameGuid = "<CodeBook><Codes>";
    for (int i = 0; i < 10000; ++i) sameGuid += "<Code guid=\"{00000000-0000-0000-0000-000000000001}\" name=\"c\" isCodable=\"true\"/>";
    sameGuid += "</Codes></CodeBook>";
    const struct {
        const char* name;
        QByteArray xml;
        const char* reason;
    } cases[] = {
        {"50,000 levels", nested(50000), "deeper than 100 levels"},
        {"5,000 levels", nested(5000), "deeper than 100 levels"},
        {"a 50 MB name", "<CodeBook><Codes><Code guid=\"{1}\" isCodable=\"true\" name=\"" + QByteArray(50 << 20, 'n') +
                             "\"/></Codes></CodeBook>",
         "name is longer than 1000"},
        {"10,000 codes with one guid", sameGuid, "is given to more than one code"},
        {"one guid with and without braces",
         "<CodeBook><Codes><Code guid=\"{AB000000-0000-0000-0000-000000000001}\" name=\"a\" isCodable=\"true\"/>"
         "<Code guid=\"ab000000-0000-0000-0000-000000000001\" name=\"b\" isCodable=\"true\"/></Codes></CodeBook>",
         "is given to more than one code"},
    };
    for (const auto& c : cases) {
        QStringList lines{"old"};
        QString why;
        QElapsedTimer timer;
        timer.start();
        EXPECT_FALSE(ImportCodeBookToList(write(c.xml), lines, &why)) << c.name;
        EXPECT_LT(timer.elapsed(), 10000) << c.name;
        EXPECT_TRUE(lines.isEmpty()) << c.name;
        EXPECT_TRUE(why.contains(QLatin1String(c.reason))) << c.name << ": " << why.toStdString();
    }
    // At the limit the tree is taken whole: a hundred levels under the extra top category.
    QStringList lines;
    ASSERT_TRUE(ImportCodeBookToList(write(nested(100)), lines));
    // The extra top category, a category and its copy per code with a sub-code, the last code.
    ASSERT_EQ(lines.size(), 1 + 99 * 2 + 1);
    EXPECT_TRUE(lines.last().startsWith(QString(100, u'\\') + QStringLiteral("c\t")));
}

TEST_F(ExchangeCodebook, TheCodebookCommandsExportAndImportIt) {
    ScriptedUi ui;
    codebook::Codebook book;
    book.LoadCode(kBook, false);
    const QString written = codebook::ExportCodebookFile(book.Tree(), path("mine"), true);
    ASSERT_EQ(written, path("mine.qdc"));
    codebook::Codebook other;
    ASSERT_TRUE(codebook::ImportCodebookFile(other, path("mine.QDC").replace("QDC", "qdc"), {}));
    ASSERT_NE(other.Tree().FindItem("Codebook"), nullptr);
    const codebook::CodeItem* gamma = other.Tree().FindItem("Gamma");
    ASSERT_NE(gamma, nullptr);
    EXPECT_EQ(gamma->Level(), 3);
    EXPECT_EQ(gamma->Color(), 16711680);
    EXPECT_EQ(other.Tree().FindItem("Beta")->Column(0), "says \r\n two");
}

}  // namespace

}  // namespace exchange_codebook_test
