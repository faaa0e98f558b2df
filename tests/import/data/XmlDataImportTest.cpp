/*
 * Feeds small XML documents to TXmlDataImport and checks the tables it derives from them. A load
 * splits a document into levels, one per kind of element, and getCurrentData then fills titles and
 * rows for the level chosen; the checkbox flags and writeTab work on that current table. A level
 * must therefore be picked again after each load before its rows are read. The later tests feed
 * hostile or broken input, where either a refusal with a message or bounded, harmless content is
 * expected.
 */
#include "import/data/XmlDataImport.h"

#include "support/QtPrint.h"
#include "support/TempDir.h"

#include <QFile>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

namespace xml_data_import_test {

namespace {

// people/person with an id attribute and the text elements name and age.
QByteArray people(int count) {
    // Ages follow 20 + i % 3, so persons 1, 2 and 3 get 21, 22 and 20, and person 25 gets 21
    // again.
    QByteArray xml = "<?xml version=\"1.0\"?>\n<people>\n";
    for (int i = 1; i <= count; ++i)
        xml += "  <person id=\"" + QByteArray::number(i) + "\"><name>P" + QByteArray::number(i) + "</name><age>" +
               QByteArray::number(20 + i % 3) + "</age></person>\n";
    return xml + "</people>\n";
}

// A level with a parent is indented by two spaces whatever its depth; a level with a negative
// parentLevel stays flush left.
QStringList captions(const TXmlDataImport& x) {
    QStringList out;
    for (const auto& l : x.levels()) out << QString(l.parentLevel < 0 ? "" : "  ") + l.caption;
    return out;
}

// The " [" that precedes the row count is part of the match, so "i" cannot hit a level whose name
// merely starts with i. Returns -1 when there is no such level.
int levelOf(const TXmlDataImport& x, const QString& name) {
    for (size_t i = 0; i < x.levels().size(); ++i)
        if (x.levels()[i].caption.startsWith(name + " [")) return int(i);
    return -1;
}

class XmlDataImport : public kvtest::TempDirTest {
protected:
    // A failed ASSERT leaves this helper only, not the calling test, which runs on with whatever x
    // holds. The same goes for select.
    void load(const QByteArray& xml) {
        QString error;
        ASSERT_TRUE(x.load(xml, error)) << error.toStdString();
    }
    void select(const QString& name) {
        const int level = levelOf(x, name);
        ASSERT_GE(level, 0) << name.toStdString();
        x.getCurrentData(level);
    }
    // An unknown title gives a one-item marker list, so the comparison fails with a readable text
    // instead of indexing a row with -1.
    QStringList column(const QString& title) {
        QStringList out;
        const qsizetype c = x.titles().indexOf(title);
        if (c < 0) return {"<no column>"};
        for (const QStringList& r : x.rows()) out << r[c];
        return out;
    }
    TXmlDataImport x;
};

TEST_F(XmlDataImport, PeopleGiveTwentyFiveRowsWithIdNameAndAge) {
    load(people(25));
    EXPECT_EQ(captions(x), QStringList({"people [1 row]", "  person [25 rows]"}));
    select("person");
    EXPECT_EQ(x.titles(), QStringList({"id", "name", "age"}));
    // An ASSERT, because the next lines index rows 0 and 24.
    ASSERT_EQ(x.rows().size(), 25u);
    EXPECT_EQ(x.rows()[0], QStringList({"1", "P1", "21"}));
    EXPECT_EQ(x.rows()[24], QStringList({"25", "P25", "21"}));
    EXPECT_EQ(x.getCheckboxesColumns(), std::vector<bool>({true, true, true}));

    const QString tab = path("KVDImport.tab");
    QString error;
    // The flags go by column position: id and age are written, name is left out.
    ASSERT_TRUE(x.writeTab(tab, {true, false, true}, error));
    const QByteArray written = readFile(tab);
    // The file starts with the UTF-8 byte order mark and uses tabs and CR LF. The \xBF escape ends
    // at the i of id because i is no hex digit; a title starting with a to f would be swallowed by
    // it.
    EXPECT_TRUE(written.startsWith("\xEF\xBB\xBFid\tage\r\n1\t21\r\n2\t22\r\n"));
    // One header line plus 25 rows, each ended by a line feed, the last one too.
    EXPECT_EQ(written.count('\n'), 26);
}

TEST_F(XmlDataImport, MissingAndEmptyValuesAndNestedElements) {
    // Person 2 has no age element and person 3 an empty one; both must come out as an empty cell,
    // with the row kept in step with the others.
    load("<people>"
         "<person id=\"1\"><name>Ann</name><age>30</age><address><city>Oslo</city><zip>0150</zip></address></person>"
         "<person id=\"2\"><name>Bob</name><address><city>Rome</city><zip>00100</zip></address></person>"
         "<person id=\"3\"><name>Cy</name><age/><address><city>Lima</city><zip>15001</zip></address></person>"
         "</people>");
    select("person");
    EXPECT_EQ(x.titles(), QStringList({"id", "name", "age", "address"}));
    EXPECT_EQ(column("age"), QStringList({"30", "", ""}));
    // A nested element shows in its parent's row as a numbered name. The number restarts within
    // each person, hence address_1 three times.
    EXPECT_EQ(column("address"), QStringList({"address_1", "address_1", "address_1"}));

    select("address");
    EXPECT_EQ(x.titles(), QStringList({"id", "city", "zip"}));
    // These ids belong to the persons: a child level carries its parent's attribute along, so its
    // rows can be joined back.
    EXPECT_EQ(column("id"), QStringList({"1", "2", "3"}));
    EXPECT_EQ(column("city"), QStringList({"Oslo", "Rome", "Lima"}));
}

TEST_F(XmlDataImport, RepeatedParentsAreNumberedAndSharedAttributeNamesRenamed) {
    // With two people elements the rows need to tell them apart, so a no_people column comes
    // first; the single people element of the test above gives none. Both person and address have
    // an id, and the inner one is renamed id_address.
    load("<root>"
         "<people><person id=\"1\"><name>A</name><address id=\"a1\"><city>X</city><zip>1</zip></address></person>"
         "<person id=\"2\"><name>B</name><address id=\"a2\"><city>Y</city><zip>2</zip></address></person></people>"
         "<people><person id=\"3\"><name>C</name><address id=\"a3\"><city>Z</city><zip>3</zip></address></person></people>"
         "</root>");
    select("person");
    EXPECT_EQ(x.titles(), QStringList({"no_people", "id", "name", "address"}));
    EXPECT_EQ(column("no_people"), QStringList({"people_1", "people_1", "people_2"}));
    select("address");
    EXPECT_EQ(x.titles(), QStringList({"no_people", "id", "id_address", "city", "zip"}));
    EXPECT_EQ(column("id"), QStringList({"1", "2", "3"}));
    EXPECT_EQ(column("id_address"), QStringList({"a1", "a2", "a3"}));
}

TEST_F(XmlDataImport, CellsHoldNoTabsOrLineBreaks) {
    // The parser makes CR LF and CR line ends LF; character references keep them.
    load("<r><i><t>one\r\ntwo\nthree&#13;four&#9;five&#13;&#10;six</t><n>1</n></i><i><t>x</t><n>2</n></i></r>");
    select("i");
    // A line break of any form becomes one //p// and a tab becomes //t//. The CR LF pair written
    // as character references counts as one break, not two.
    EXPECT_EQ(column("t"), QStringList({"one//p//two//p//three//p//four//t//five//p//six", "x"}));
    EXPECT_EQ(TXmlDataImport::NoReturn("a\r\n\r\nb"), QStringLiteral("a//p////p//b"));
}

TEST_F(XmlDataImport, OneRowChecksNothingAndEqualColumnsStayUnchecked) {
    // Column a differs between the rows and is preselected; b holds the same value in both and is
    // not.
    load("<r><i><a>1</a><b>same</b></i><i><a>2</a><b>same</b></i></r>");
    select("i");
    EXPECT_EQ(x.getCheckboxesColumns(), std::vector<bool>({true, false}));
    // The level r has a single row, so no value can differ. The check accepts a table without
    // columns as well as one with each flag false.
    load("<r><i><a>1</a></i></r>");
    select("r");
    EXPECT_TRUE(x.titles().isEmpty() || x.getCheckboxesColumns() == std::vector<bool>(size_t(x.titles().size()), false));
}

TEST_F(XmlDataImport, ADtdOrAnExternalEntityIsNeverFetched) {
    writeFile("secret.txt", "TOPSECRET");
    const QByteArray secret = "file://" + path("secret.txt").toUtf8();
    // Four ways to point outside the document: an external DTD, an external general entity, an
    // external parameter entity and an entity behind an http address.
    const QByteArray docs[] = {
        "<?xml version=\"1.0\"?><!DOCTYPE r SYSTEM \"" + secret + "\"><r><i><a>1</a></i><i><a>2</a></i></r>",
        "<?xml version=\"1.0\"?><!DOCTYPE r [<!ENTITY e SYSTEM \"" + secret +
            "\">]><r><i><a>&e;</a></i><i><a>2</a></i></r>",
        "<?xml version=\"1.0\"?><!DOCTYPE r [<!ENTITY % p SYSTEM \"" + secret + "\"> %p;]><r><i><a>1</a></i></r>",
        "<?xml version=\"1.0\"?><!DOCTYPE r [<!ENTITY e SYSTEM \"http://127.0.0.1:9/x\">]><r><i><a>&e;</a></i></r>",
    };
    for (const QByteArray& doc : docs) {
        QString error;
        // Refusing the document is a valid outcome, as long as the message does not quote the
        // file's content.
        if (!x.load(doc, error)) {
            EXPECT_FALSE(error.contains("TOPSECRET"));
            continue;
        }
        const int level = levelOf(x, "i");
        if (level < 0) continue;
        x.getCurrentData(level);
        for (const QStringList& r : x.rows())
            for (const QString& cell : r) EXPECT_FALSE(cell.contains("TOPSECRET")) << doc.toStdString();
    }
}

TEST_F(XmlDataImport, NestedEntityExpansionIsBounded) {
    // a0 has 10 characters and each further entity repeats the one before ten times, so a9 would
    // expand to 10 to the power of 10 characters. The load may fail; if it succeeds, each cell
    // must stay below a million.
    QByteArray dtd = "<?xml version=\"1.0\"?><!DOCTYPE r [<!ENTITY a0 \"xxxxxxxxxx\">";
    for (int i = 1; i < 10; ++i)
        dtd += "<!ENTITY a" + QByteArray::number(i) + " \"" +
               QByteArray("&a" + QByteArray::number(i - 1) + ";").repeated(10) + "\">";
    QString error;
    const bool loaded = x.load(dtd + "]><r><i><a>&a9;</a></i><i><a>2</a></i></r>", error);
    if (loaded) {
        x.getCurrentData(levelOf(x, "i"));
        for (const QStringList& r : x.rows())
            for (const QString& cell : r) EXPECT_LT(cell.size(), 1000000);
    }
}

// The stream reader's cost grows with the square of one element's attributes: an element with
// more than any real file has is refused before it is parsed, one at the limit is read.
TEST_F(XmlDataImport, AnElementWithThousandsOfAttributesIsRefusedWithAMessage) {
    // The second person has just a0, so a successful load has two rows of very different width to
    // bring into one table.
    auto document = [](int attributes) {
        QByteArray element = "<person";
        for (int i = 0; i < attributes; ++i) element += " a" + QByteArray::number(i) + "=\"" + QByteArray::number(i) + "\"";
        return "<people>" + element + "/><person a0=\"x\"/></people>";
    };
    QString error;
    EXPECT_FALSE(x.load(document(5000), error));
    EXPECT_TRUE(error.contains("5000 attributes")) << error.toStdString();
    // A refused load leaves no levels behind, so a caller cannot show a half-read document.
    EXPECT_TRUE(x.levels().empty());
    ASSERT_TRUE(x.load(document(1000), error)) << error.toStdString();
    x.getCurrentData(levelOf(x, "person"));
    EXPECT_EQ(x.rows().size(), 2u);
}

TEST_F(XmlDataImport, MalformedAndDeepFilesAreRefusedWithAMessage) {
    QString error;
    EXPECT_FALSE(x.load("<a><b></a>", error));
    EXPECT_TRUE(error.contains("line 1")) << error.toStdString();
    EXPECT_FALSE(x.load("", error));
    // The 100000 open tags are never closed. The call has to come back with false rather than
    // exhaust the stack on the nesting.
    EXPECT_FALSE(x.load(QByteArray("<a>").repeated(100000), error));
    EXPECT_TRUE(x.levels().empty());
}

}  // namespace

}  // namespace xml_data_import_test
