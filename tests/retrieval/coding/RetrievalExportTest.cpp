/*
 * Checks the steps that turn retrieval hits into the fields, values and value labels of a new
 * project. Hit rows are first reduced to lists of distinct records, cases, coders and categories;
 * a second retrieval over just those records then yields the codings to export. In the exported
 * values a category, code, case, coder or document variable is a number, its position in its list
 * counted from 1. The value labels number the same lists, so both must be made from lists in the
 * same order.
 */
#include <gtest/gtest.h>

#include <QDate>

#include "MemoryRetrievalSource.h"
#include "retrieval/coding/RetrievalExport.h"

namespace retrieval_export_test {

using namespace RetrievalExport;
using namespace CodeRetrievalFrm;
using retrievaltest::coding;
using retrievaltest::MemoryCase;
using retrievaltest::MemoryRetrievalSource;
using retrievaltest::rtfOf;

namespace {

// Joy encloses Fear once in Alice and once in Bruno, so the first query, with its condition, has
// two hits. The second query drops the condition but keeps to the cases with a hit: it brings in
// Alice's two Anger codings, and Carla's Anger stays out.
TEST(RetrievalExport, EveryCodingOfTheCheckedCodesInEachCaseWithAHitOnce) {
    const QHash<QChar, QString> names = {{u'a', coding("Anger", 1)}, {u'j', coding("Joy", 2)},
                                         {u'f', coding("Fear", 3)},  {u'b', coding("Anger", 4)},
                                         {u'k', coding("Joy", 5, "Bea")}, {u'g', coding("Fear", 6)},
                                         {u'c', coding("Anger", 7)}};
    MemoryRetrievalSource source;
    source.cases = {
        MemoryCase{"Alice", {{"TEXT", rtfOf("<aAngry>a. <jWe <ffeared>f>j.\n<bAngry again>b", names)}}, {}, {{"AGE", "34"}}},
        MemoryCase{"Bruno", {{"TEXT", rtfOf("<kGlad <gfear>g>k and more", names)}}, {}, {{"AGE", "51"}}},
        MemoryCase{"Carla", {{"TEXT", rtfOf("<cAngry>c", names)}}, {}, {{"AGE", "20"}}},
    };
    // The source looks categories up by the code in upper case; under "Anger" the entry would not
    // be found and the code itself would be returned as its category.
    source.categories.insert("ANGER", "Feelings");
    source.categories.insert("JOY", "Feelings");
    CodingQuery q;
    q.memoList = {"TEXT"};
    q.docVars = {"TEXT"};
    q.codes = {"Anger", "Joy"};
    q.isIf = true;
    q.criteria = Enclosing;
    q.codes2 = {"Fear"};
    q.addedVars = {"AGE"};
    const RetrievalResult hits = RetrieveCodings(q, source, {});
    ASSERT_EQ(hits.rows.size(), 2) << "Joy encloses Fear in Alice and in Bruno";

    QVector<QStringList> rows;
    for (const HitRow& r : hits.rows) rows.append(r.cells);
    rows.append(rows[0]);  // a case in several hit rows is exported once
    const HitLists lists = CollectHitLists(rows, hits.locatorColumn);
    // Record numbers are the positions of the cases counted from 1, as the source's walk passes
    // them.
    EXPECT_EQ(lists.records, QList<quint32>({1, 2}));
    EXPECT_EQ(lists.cases, QStringList({"Alice", "Bruno"}));
    EXPECT_EQ(lists.coders, QStringList({"Ann", "Bea"}));
    EXPECT_EQ(lists.categories, QStringList({"Feelings"}));

    CodingQuery all = q;
    all.isIf = false;
    // Without this narrowing the query, now free of its condition, would also return the coding in
    // Carla.
    const auto only = OnlyRecords(source, lists.records);
    const RetrievalResult exported = RetrieveCodings(all, *only, {});
    ASSERT_EQ(exported.rows.size(), 4) << "three codings in Alice, one of them a hit, and Bruno's hit";
    QStringList got;
    for (const HitRow& r : exported.rows) {
        const ExportCoding c = CodingOfHit(r, exported);
        // The key tells apart codings of the same code: from Joy:45000&Bea%K5-000¦ the part after
        // the percent sign is K5-000¦, and its first two characters are K5. This works for keys of
        // one digit.
        got.append(c.caseDesc + u' ' + c.code + u' ' + c.codingName.section(u'%', 1, 1).left(2) + u' ' +
                   c.addedValues.join(u','));
    }
    EXPECT_EQ(got, QStringList({"Alice Anger K1 34", "Alice Joy K2 34", "Alice Anger K4 34", "Bruno Joy K5 51"}));
}

TEST(RetrievalExport, FieldsInTheirOrder) {
    const QVector<AddedVar> added = {{"CITY", AddedVar::String, 30, {}}, {"AGE", AddedVar::Integer, 4, {}},
                                     {"SMOKER", AddedVar::Boolean, 1, {}}, {"BORN", AddedVar::Date, 8, {}},
                                     {"INCOME", AddedVar::Float, 8, {}}};
    auto names = [](const QVector<FieldDef>& f) {
        QStringList out;
        for (const FieldDef& d : f) out.append(d.name + u':' + d.type + u':' + QString::number(d.length) + u':' +
                                                QString::number(d.decimals));
        return out;
    };
    EXPECT_EQ(names(ExportFields(true, false, {})),
              QStringList({"R3C_N0:C:12:0", "CATEGORY:I:4:0", "CODE:I:4:0", "CASE:I:4:0", "CODER:I:4:0",
                           "CODEDATE:D:10:0", "CONTENTVAR:I:4:0", "NBWORDS:I:4:0", "PCTWORDS:B:10:1",
                           "SEGMENT:T:10:0", "MEMO:T:10:0"}));
    const QStringList both = names(ExportFields(true, true, added));
    // The first seven fields are the same for text and images, so the comparison starts at the
    // eighth. SEGMENT goes with the text fields and IMAGEAREA with the image fields, MEMO closes
    // the fixed ones, and the added variables follow. Of these only the string keeps its own
    // length, 30; the date declared with 8 becomes a field of 10.
    EXPECT_EQ(both.mid(7), QStringList({"NBWORDS:I:4:0", "PCTWORDS:B:10:1", "SEGMENT:T:10:0", "NOPIXELS:B:10:1",
                                        "PCTPIXELS:B:10:1", "IMAGEAREA:G:10:0", "MEMO:T:10:0", "CITY:NVARCHAR:30:0",
                                        "AGE:I:4:0", "SMOKER:L:10:1", "BORN:D:10:0", "INCOME:B:10:1"}));
    EXPECT_EQ(names(ExportFields(false, true, {})).mid(7),
              QStringList({"NOPIXELS:B:10:1", "PCTPIXELS:B:10:1", "IMAGEAREA:G:10:0", "MEMO:T:10:0"}));
}

// A block opens with the field name and the number of labels that follow, which tells a reader
// where the next block begins. The labels of an added variable arrive already numbered and are
// taken over as they are.
TEST(RetrievalExport, ValueLabelBlocks) {
    HitLists lists;
    lists.categories = {"Feelings"};
    lists.cases = {"Alice", "Bruno"};
    lists.coders = {"Ann"};
    const QStringList lines =
        ValueLabelLines(lists, {"Anger", "Joy", "Fear"}, {"TEXT"}, {{"SEX", AddedVar::Integer, 4, {"1 = 'Male'", "2 = 'Female'"}}});
    EXPECT_EQ(lines, QStringList({"CATEGORY\t1", "1 = 'Feelings'", "CODE\t3", "1 = 'Anger'", "2 = 'Joy'", "3 = 'Fear'",
                                  "CASE\t2", "1 = 'Alice'", "2 = 'Bruno'", "CODER\t1", "1 = 'Ann'", "CONTENTVAR\t1",
                                  "1 = 'TEXT'", "SEX\t2", "1 = 'Male'", "2 = 'Female'"}));
}

TEST(RetrievalExport, RefusalsAndNames) {
    EXPECT_TRUE(ReservedNameMessage({"AGE", "CITY"}).isEmpty());
    EXPECT_EQ(ReservedNameMessage({"AGE", "CODE"}),
              "Variable CODE conflicts with Korvadel variables.\r\nRemove this variable from the list or rename it.");
    // Reserved names are matched whole and by letter case, whereas project paths further down are
    // compared with letter case aside.
    EXPECT_TRUE(ReservedNameMessage({"Code"}).isEmpty()) << "names are compared with their case";
    EXPECT_TRUE(ReservedNameMessage({"COD"}).isEmpty());
    EXPECT_EQ(ProjectFileName("/p/out.hpj"), "/p/out.hprj");
    EXPECT_EQ(ProjectFileName("/p/out"), "/p/out.hprj");
    EXPECT_TRUE(IsCurrentProject("/p/Study.hprj", "/p/study.HPRJ"));
    EXPECT_FALSE(IsCurrentProject("/p/other.hprj", "/p/study.hprj"));
    EXPECT_FALSE(IsCurrentProject("/p/other.hprj", ""));
}

TEST(RetrievalExport, ValuesOfANewCase) {
    HitLists lists;
    lists.categories = {"Feelings", "Things"};
    lists.cases = {"Alice", "Bruno"};
    lists.coders = {"Ann", "Bea"};
    ExportCoding c;
    c.category = "Things";
    c.code = "joy";
    c.caseDesc = "Bruno";
    c.coder = "Zed";  // a coder of no hit row
    c.date = "3/4/2026";
    c.docVar = "NOTES";
    c.words = 3;
    c.docWords = 12;
    c.segmentRtf = "{\\rtf1 x}";
    c.addedValues = {"51"};
    // A fixed date format makes "3/4/2026" the fourth of March whatever the regional settings of
    // the machine.
    kv::rt::TFormatSettings fs = kv::rt::SystemFormatSettings();
    fs.ShortDateFormat = QStringLiteral("M/d/yyyy");
    fs.DateSeparator = u'/';
    const QVector<FieldValue> v = ExportValues(c, "KEY", lists, {"Anger", "Joy"}, {"TEXT", "NOTES"}, true, false,
                                               {{"AGE", AddedVar::Integer, 4, {}}}, fs);
    QHash<QString, QVariant> by;
    for (const FieldValue& f : v) by.insert(f.name, f.value);
    EXPECT_EQ(by["R3C_N0"].toString(), "KEY");
    EXPECT_EQ(by["CATEGORY"].toInt(), 2);
    // The code was given as "joy" and still finds "Joy", the second in the list. The coder Zed is
    // in no list and gets 0, a number that no label uses.
    EXPECT_EQ(by["CODE"].toInt(), 2);
    EXPECT_EQ(by["CASE"].toInt(), 2);
    EXPECT_EQ(by["CODER"].toInt(), 0);
    EXPECT_EQ(by["CODEDATE"].toDate(), QDate(2026, 3, 4));
    EXPECT_EQ(by["CONTENTVAR"].toInt(), 2);
    EXPECT_EQ(by["NBWORDS"].toInt(), 3);
    EXPECT_DOUBLE_EQ(by["PCTWORDS"].toDouble(), 25.0);
    EXPECT_EQ(by["AGE"].toString(), "51");
    EXPECT_FALSE(by.contains("NOPIXELS"));

    c.date = "not a date";
    c.image = true;
    c.pixelsK = 5;
    c.imageAreaK = 20;
    by.clear();
    // For an image coding the word fields are left out even though text fields are switched on,
    // and the share comes from the pixels: 5 of 20 is 25 percent. A date that cannot be read
    // becomes a null value.
    for (const FieldValue& f : ExportValues(c, "KEY", lists, {}, {}, true, true, {}, fs)) by.insert(f.name, f.value);
    EXPECT_TRUE(by["CODEDATE"].isNull());
    EXPECT_DOUBLE_EQ(by["PCTPIXELS"].toDouble(), 25.0);
    EXPECT_FALSE(by.contains("NBWORDS"));
}

}  // namespace

}  // namespace retrieval_export_test
