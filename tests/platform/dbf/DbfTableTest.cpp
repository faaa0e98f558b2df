/*
 * Exercises DbfTable on real files in a temporary directory: navigation, filters, indexes, hooks,
 * edits, copies, packs, value rewrites and restructures. The fixture writes one small table, and
 * most tests open it, change it and compare a walk over the NAME column with the expected order.
 * Operations that replace the files are checked through record numbers, memo texts, raw bytes and
 * the absence of the work file. Restructure and renameInPlace are static and take a path, so the
 * tests open a table object afterwards to see the new field list.
 */
#include "platform/dbf/DbfTable.h"
#include "support/TempDir.h"

#include <QFile>

#include <gtest/gtest.h>

#include <algorithm>

namespace dbf_table_test {

using namespace kv::dbf;

namespace {

// Each test gets its own table of five records whose physical order, name order and age order all
// differ, so an expected list shows which order was in force. Field numbers used throughout are 0
// R3C_N0, 1 NAME, 2 AGE and 3 DOC.
class DbfTableTest : public kvtest::TempDirTest {
protected:
    void SetUp() override {
        kvtest::TempDirTest::SetUp();
        settings::reset();
        file = path("KVDProj.DBF");
        DbfTable::createTable(file,
                              QStringLiteral("R3C_N0,C,12;NAME,C,10,0,NULL;AGE,I,4,NULL;DOC,BINARY,10"));
        DbfTable t;
        t.open(file);
        const struct {
            const char* name;
            int age;
        } rows[] = {{"carl", 30}, {"anna", 50}, {"bert", 20}, {"dora", 40}, {"emil", 10}};
        int i = 0;
        for (const auto& r : rows) {
            t.append();
            // The counter is raised before use, so record n holds KEYn: carl is record 1 with
            // KEY1, emil record 5 with KEY5.
            t.setString(0, QStringLiteral("KEY%1").arg(++i));
            t.setString(1, r.name);
            t.setInteger(2, r.age);
            t.setString(3, QStringLiteral("{\\rtf1 document of %1}").arg(r.name));
            t.post();
        }
    }

    // Walks with first and next, so the result follows the index, filter and deleted flags in
    // force at the time. It leaves the table at the end, so a test must position it again before
    // reading a record.
    static QStringList names(DbfTable& t) {
        QStringList out;
        for (t.first(); !t.eof(); t.next()) out << t.asString(1);
        return out;
    }

    QString file;
};

TEST_F(DbfTableTest, NavigationInNaturalOrderHidesDeletedRecords) {
    DbfTable t;
    t.open(file);
    EXPECT_EQ(names(t), (QStringList{"carl", "anna", "bert", "dora", "emil"}));
    t.gotoRecord(3);
    t.deleteRecord();
    EXPECT_EQ(t.recNo(), 4u) << "delete moves on to the next record";
    EXPECT_EQ(names(t), (QStringList{"carl", "anna", "dora", "emil"}));
    EXPECT_EQ(t.recordCount(true), 4u);
    EXPECT_EQ(t.recordCount(false), 5u) << "the physical count keeps deleted records until a pack";
    t.last();
    EXPECT_EQ(t.asString(1), "emil");
    t.prior();
    EXPECT_EQ(t.asString(1), "dora");
    // From dora, record 4, this step passes over deleted record 3 and lands on anna; the next one
    // reaches carl.
    t.prior();
    t.prior();
    EXPECT_EQ(t.asString(1), "carl");
    // Stepping back from the first record raises bof but stays on that record, so its fields
    // remain readable.
    t.prior();
    EXPECT_TRUE(t.bof());
    EXPECT_EQ(t.asString(1), "carl");
    // The physical record can still be reached, as the integrity pass does.
    t.gotoRecord(3);
    EXPECT_TRUE(t.deleted());
    EXPECT_EQ(t.asString(1), "bert");
    // A record number beyond the last one gives eof rather than an exception.
    t.gotoRecord(99);
    EXPECT_TRUE(t.eof());
}

TEST_F(DbfTableTest, FilterCountsAndLocate) {
    DbfTable t;
    t.open(file);
    // AGE >= 30 leaves carl, anna and dora. The $ operator tests for a substring, so the second
    // half removes carl, whose name contains an l.
    t.setFilter(QStringLiteral("AGE >= 30 .AND. NOT ('l' $ NAME)"));
    EXPECT_EQ(t.recordCount(true), 5u) << "a filter counts only once it is switched on";
    t.setFiltered(true);
    EXPECT_EQ(names(t), (QStringList{"anna", "dora"}));
    EXPECT_EQ(t.recordCount(true), 2u);
    EXPECT_EQ(t.recordCount(false), 5u);
    EXPECT_TRUE(t.locate("NAME", "dora"));
    EXPECT_EQ(t.recNo(), 4u);
    EXPECT_FALSE(t.locate("NAME", "carl")) << "locate sees only filtered records";
    // The failed locate left the cursor on dora. She is physical record 4 but second among the
    // filtered records, so recNo and keyNo differ here.
    EXPECT_EQ(t.keyNo(), 2u);
    t.setFiltered(false);
    EXPECT_TRUE(t.locate("R3C_N0", "KEY1"));
    EXPECT_FALSE(t.locate("NAME", "car")) << "locate compares exactly";
    EXPECT_TRUE(t.locateExpr(QStringLiteral("AGE = 20"), true));
    EXPECT_EQ(t.asString(1), "bert");
    EXPECT_THROW(t.setFilter(QStringLiteral("AGE >")), EDbfError);
    EXPECT_EQ(t.filter(), QStringLiteral("AGE >= 30 .AND. NOT ('l' $ NAME)"))
        << "a bad filter keeps the old one";
}

TEST_F(DbfTableTest, MainIndexOrdersAndFollowsEdits) {
    DbfTable t;
    t.open(file);
    // TRIM with PADR gives every key the same length, whatever the length of the name.
    t.createIndex(QStringLiteral("MAIN"), QStringLiteral("PADR(TRIM(NAME),100)"));
    t.setIndexByOrder(1);
    EXPECT_EQ(names(t), (QStringList{"anna", "bert", "carl", "dora", "emil"}));
    t.gotoRecord(1);  // carl
    // carl is physical record 1 but third in the index, after anna and bert.
    EXPECT_EQ(t.keyNo(), 3u);
    // The edit and the append are made while the index is active, so post has to move one key and
    // add another without a rebuild by the caller.
    t.edit();
    t.setString(1, "aaron");
    t.post();
    t.append();
    t.setString(1, "cleo");
    t.post();
    EXPECT_EQ(names(t), (QStringList{"aaron", "anna", "bert", "cleo", "dora", "emil"}));
    // Creating MAIN again replaces its expression. cleo was appended without an age, which makes
    // her key NULL.
    t.createIndex(QStringLiteral("MAIN"), QStringLiteral("STR(AGE)"));
    // Index names are matched without regard to case.
    t.setIndexByName(QStringLiteral("main"));
    EXPECT_EQ(names(t).first(), "cleo") << "NULL age sorts first";
    // DESCEND reverses the ages, so anna with 50 leads the real values. The active index takes the
    // new expression without being selected again.
    t.createIndex(QStringLiteral("MAIN"), QStringLiteral("DESCEND(STR(AGE))"));
    EXPECT_EQ(names(t).mid(0, 2), (QStringList{"cleo", "anna"})) << "a NULL key still sorts first";
    // Order 0 returns to physical order, where record 1 is the former carl, now aaron.
    t.setIndexByOrder(0);
    EXPECT_EQ(names(t).first(), "aaron");
    t.closeAllIndexes();
    EXPECT_THROW(t.setIndexByName(QStringLiteral("MAIN")), EDbfError);
    // An expression naming an unknown field is refused when the index is created, not when it is
    // first used.
    EXPECT_THROW(t.createIndex(QStringLiteral("MAIN"), QStringLiteral("NOSUCH")), EDbfError);
}

// A walk in index order goes on from the record it stands on, also when an edit in the middle of
// the walk moved records in the index (backwards and forwards alike).
TEST_F(DbfTableTest, IndexWalkContinuesFromTheCurrentRecordAfterEditsMidWalk) {
    DbfTable t;
    t.open(file);
    t.createIndex(QStringLiteral("MAIN"), QStringLiteral("PADR(TRIM(NAME),100)"));
    t.setIndexByOrder(1);
    QStringList seen;
    t.first();  // anna
    seen << t.asString(1);
    t.next();  // bert
    seen << t.asString(1);
    // Moving bert behind every other record: the next step starts from bert's new place.
    t.edit();
    t.setString(1, "zeno");
    t.post();
    EXPECT_EQ(t.asString(1), "zeno");
    t.next();
    EXPECT_TRUE(t.eof()) << "zeno is last";
    // With bert renamed to zeno the index reads anna, carl, dora, emil, zeno, so one step from
    // anna reaches carl.
    t.first();
    t.next();  // carl, now second
    EXPECT_EQ(t.asString(1), "carl");
    // A record put before the current one shifts every entry: the step still goes to dora.
    t.append();
    t.setString(1, "abel");
    t.post();
    // With abel in front, carl has moved from second to third place. A step that relied on the old
    // place would land on the wrong record.
    t.gotoRecord(1);  // carl
    t.next();
    EXPECT_EQ(t.asString(1), "dora");
    t.prior();
    EXPECT_EQ(t.asString(1), "carl");
    t.prior();
    EXPECT_EQ(t.asString(1), "anna");
    EXPECT_EQ(names(t), (QStringList{"abel", "anna", "carl", "dora", "emil", "zeno"}));
    EXPECT_EQ(seen, (QStringList{"anna", "bert"}));
}

// Keys that share their first characters or repeat are ordered by the whole key, then by record.
TEST_F(DbfTableTest, IndexOrdersSharedPrefixesAndRepeatedKeys) {
    DbfTable t;
    t.open(file);
    // These become records 6 to 10 in this order, and with record 2 they make three records named
    // anna.
    for (const char* name : {"annabel", "ann", "anna", "annb", "anna"}) {
        t.append();
        t.setString(1, QString::fromLatin1(name));
        t.post();
    }
    // Padding with blanks settles the shared prefixes: a blank sorts before a letter, so ann comes
    // before anna and anna before annabel.
    t.createIndex(QStringLiteral("MAIN"), QStringLiteral("PADR(TRIM(NAME),100)"));
    t.setIndexByOrder(1);
    EXPECT_EQ(names(t), (QStringList{"ann", "anna", "anna", "anna", "annabel", "annb", "bert", "carl", "dora",
                                     "emil"}));
    // The names alone can't tell the three annas apart, so their record numbers are collected;
    // they should come out as 2, 8 and 10.
    QList<quint32> annaRecords;
    for (t.first(); !t.eof(); t.next())
        if (t.asString(1).trimmed() == "anna") annaRecords << t.recNo();
    EXPECT_TRUE(std::is_sorted(annaRecords.begin(), annaRecords.end())) << "equal keys follow record order";
}

TEST_F(DbfTableTest, CustomIndexShowsOnlyAddedRecords) {
    DbfTable t;
    t.open(file);
    // The last argument makes the index custom: it holds only the records that addCustomKey puts
    // in, not one key for every record.
    t.createIndex(QStringLiteral("MAIN"), QStringLiteral("RECNO()"), true);
    // This walk has to visit all five records, so it runs before MAIN is selected. Ages 30, 50 and
    // 40 pass the test, and addCustomKey adds the record the cursor stands on.
    for (t.first(); !t.eof(); t.next())
        if (t.evalLogical(QStringLiteral("AGE > 25 AND .T."))) t.addCustomKey();
    t.setIndexByName(QStringLiteral("MAIN"));
    EXPECT_EQ(names(t), (QStringList{"carl", "anna", "dora"}));
    // The visible count follows the selected index, so the two records without a key are not
    // counted.
    EXPECT_EQ(t.recordCount(true), 3u);
}

TEST_F(DbfTableTest, EventsFireAroundPostScrollDeleteAndClose) {
    DbfTable t;
    t.open(file);
    QStringList log;
    // The hook runs while the appended record can still be changed, and what it sets is stored by
    // the same post.
    t.beforePost = [&] {
        log << "beforePost";
        // The record-id hook writes into the record being posted.
        if (t.asString(0).isEmpty()) t.setString(0, "NEWKEY");
    };
    t.afterPost = [&] { log << "afterPost"; };
    t.beforeScroll = [&] { log << "beforeScroll"; };
    t.afterScroll = [&] { log << "afterScroll"; };
    t.beforeDelete = [&] { log << "beforeDelete"; };
    t.beforeClose = [&] { log << "beforeClose"; };
    t.append();
    t.post();
    EXPECT_EQ(t.asString(0), "NEWKEY");
    t.next();
    t.deleteRecord();
    t.close();
    // append logs nothing of its own. next gives the first scroll pair, and deleteRecord gives the
    // second after beforeDelete because it moves on to another record.
    EXPECT_EQ(log, (QStringList{"beforePost", "afterPost", "beforeScroll", "afterScroll", "beforeDelete",
                                "beforeScroll", "afterScroll", "beforeClose"}));
}

TEST_F(DbfTableTest, CancelDropsTheEditAndReadOnlyRefusesWrites) {
    DbfTable t;
    t.open(file);
    t.edit();
    t.setString(1, "changed");
    EXPECT_EQ(t.asString(1), "changed") << "reads see the edit buffer";
    t.cancel();
    EXPECT_EQ(t.asString(1), "carl");
    t.close();
    t.open(file, OpenMode::ReadOnly);
    // Read-only mode refuses at edit and append already, before any value can be set.
    EXPECT_THROW(t.edit(), EDbfError);
    EXPECT_THROW(t.append(), EDbfError);
    EXPECT_THROW(t.pack(), EDbfError);
}

TEST_F(DbfTableTest, CopyRespectsTheFilterAndKeepsMemos) {
    DbfTable t;
    t.open(file);
    t.gotoRecord(2);
    t.deleteRecord();
    // Ages 30, 20 and 10 pass, so the copy should hold carl, bert and emil. dora with 40 stays
    // out.
    t.setFilter(QStringLiteral("AGE < 35"));
    t.setFiltered(true);
    t.copyTable(path("copy.dbf"));
    // Filtering is still switched on, so the new expression applies at once. No key matches it,
    // and the copy must still be a table with all four fields.
    t.setFilter(QStringLiteral("R3C_N0 = \"AAA\""));
    t.copyTable(path("empty.dbf"));
    DbfTable c;
    c.open(path("copy.dbf"));
    EXPECT_EQ(names(c), (QStringList{"carl", "bert", "emil"}));
    c.first();
    EXPECT_EQ(c.asString(3), "{\\rtf1 document of carl}");
    c.open(path("empty.dbf"));
    EXPECT_EQ(c.recordCount(false), 0u);
    EXPECT_EQ(c.fieldCount(), 4);
    // The target is the source's own file, which has to be refused because the copy would
    // overwrite what it reads.
    EXPECT_THROW(t.copyTable(file), EDbfError);
}

TEST_F(DbfTableTest, PackRemovesDeletedRecordsAndUnusedMemoBlocks) {
    DbfTable t;
    t.open(file);
    for (int i = 0; i < 20; ++i) {  // rewrites that grow leave old memo blocks behind
        t.gotoRecord(1);
        t.edit();
        // The text grows from 200 to 200 + 19 * 64 = 1416 characters, which is the length checked
        // after the pack.
        t.setString(3, QString(200 + i * 64, u'x'));
        t.post();
    }
    t.gotoRecord(2);
    t.deleteRecord();
    const qint64 before = QFile(path("KVDProj.FPT")).size();
    t.pack();
    EXPECT_LT(QFile(path("KVDProj.FPT")).size(), before);
    EXPECT_EQ(t.recordCount(false), 4u);
    EXPECT_EQ(names(t), (QStringList{"carl", "bert", "dora", "emil"}));
    t.gotoRecord(1);
    EXPECT_EQ(t.asString(3), QString(200 + 19 * 64, u'x'));
    // Dropping record 2 closes the gap, so bert moves from record 3 to record 2 and must bring his
    // own memo along.
    t.gotoRecord(2);
    EXPECT_EQ(t.asString(3), "{\\rtf1 document of bert}");
    EXPECT_FALSE(QFile::exists(path("KVDProj~rw.DBF")));
}

TEST_F(DbfTableTest, RewriteWithValuesKeepsRecordNumbersAndDeletedRecords) {
    DbfTable t;
    t.open(file);
    t.gotoRecord(2);
    t.deleteRecord();
    t.gotoRecord(4);
    const QByteArray changed("{\\rtf1 new text of emil}");
    // The callback is asked by record and field number; a pointer supplies the new bytes and
    // nullptr keeps the stored value. The pointer refers to a local that outlives the call. Here
    // only DOC of record 5 changes.
    t.rewriteWithValues([&](quint32 record, int field) -> const QByteArray* {
        return record == 5 && field == 3 ? &changed : nullptr;
    });
    EXPECT_EQ(t.recNo(), 4u) << "the cursor stays";
    EXPECT_EQ(t.recordCount(false), 5u);
    // Unlike a pack, the rewrite keeps the deleted record in its place, so the numbers after it
    // don't shift.
    t.gotoRecord(2);
    EXPECT_TRUE(t.deleted());
    EXPECT_EQ(t.asString(1), "anna");
    t.gotoRecord(5);
    EXPECT_EQ(t.asString(3), "{\\rtf1 new text of emil}");
    t.gotoRecord(1);
    EXPECT_EQ(t.asString(3), "{\\rtf1 document of carl}");
    // What beforeSwap throws leaves the old table.
    EXPECT_THROW(t.rewriteWithValues([&](quint32, int) { return &changed; }, [] { throw EDbfError("stop"); }),
                 EDbfError);
    EXPECT_EQ(t.asString(3), "{\\rtf1 document of carl}");
    EXPECT_FALSE(QFile::exists(path("KVDProj~rw.DBF")));
}

TEST_F(DbfTableTest, RewriteWithValuesChangesOnlyTheListedFields) {
    DbfTable t;
    t.open(file);
    const QByteArray age("77"), name("zeno");
    // Asked about AGE only: the NAME it offers for every record is never taken, nor a document.
    t.rewriteWithValues(
        [&](quint32 record, int field) -> const QByteArray* {
            // The new value is given as text and converted to the field's type: "77" becomes the
            // integer 77 in bert's record.
            if (field == 2) return record == 3 ? &age : nullptr;
            return &name;
        },
        {}, {2});
    t.gotoRecord(3);
    EXPECT_EQ(t.asInteger(2), 77);
    EXPECT_EQ(t.asString(1), "bert");
    EXPECT_EQ(t.asString(3), "{\\rtf1 document of bert}");
    t.gotoRecord(1);
    EXPECT_EQ(t.asInteger(2), 30);
    EXPECT_EQ(t.asString(1), "carl");
    // A text that is no number for a number field discards the whole rewrite.
    const QByteArray bad("many");
    // Only record 4 gets a bad value, yet nothing of the rewrite may remain. The 77 checked next
    // comes from the earlier, successful one.
    EXPECT_THROW(t.rewriteWithValues([&](quint32 record, int) { return record == 4 ? &bad : nullptr; }, {}, {2}),
                 EDbfError);
    t.gotoRecord(3);
    EXPECT_EQ(t.asInteger(2), 77);
    EXPECT_FALSE(QFile::exists(path("KVDProj~rw.DBF")));
}

TEST_F(DbfTableTest, RestructureKeepsDataAndMemos) {
    int lastPercent = -1;
    // The arguments are the fields to add, to drop and to change, then a progress callback. A
    // number in parentheses is the field's place in the new table, counted from 1, so AGE with (2)
    // ends up at index 1.
    DbfTable::restructure(file,
                          QStringLiteral("R3C_N1,C,12,(1);SCORE,Integer,4,NULL"),  // add at 1 and at the end
                          QStringLiteral("R3C_N0"),                                // drop
                          QStringLiteral("NAME,FIRST,CHAR,3;"                      // rename and shrink
                                         "AGE,AGE,CHAR,5,(2);"                     // retype and move
                                         "DOC,DOC,binary,10,2"),                   // unchanged memo type
                          [&](int p) { lastPercent = p; });
    EXPECT_EQ(lastPercent, 100);
    DbfTable t;
    t.open(file);
    QStringList order;
    for (int i = 0; i < t.fieldCount(); ++i) order << t.fieldName(i);
    EXPECT_EQ(order, (QStringList{"R3C_N1", "AGE", "FIRST", "DOC", "SCORE"}));
    EXPECT_EQ(t.dataType(1), 1);
    t.first();
    EXPECT_EQ(t.asString(1), "30");
    // Shrinking to three characters cuts carl to car. Widening the field again further down can't
    // bring the lost letter back.
    EXPECT_EQ(t.asString(2), "car");
    EXPECT_EQ(t.asString(3), "{\\rtf1 document of carl}");
    // In existing records an added field that allows NULL starts as NULL, while R3C_N1, declared
    // without it, starts empty.
    EXPECT_TRUE(t.isNull(4));
    EXPECT_TRUE(t.asString(0).isEmpty());

    // And back: text to integer, widen, memo to text memo.
    t.close();
    // Dropping R3C_N1 moves AGE to index 0, NAME to 1 and DOC to 2, which are the indexes read
    // below.
    DbfTable::restructure(file, {}, QStringLiteral("R3C_N1"),
                          QStringLiteral("AGE,AGE,INTEGER,4,NULL;FIRST,NAME,NVARCHAR,20;DOC,DOC,MEMO,10"));
    t.open(file);
    QStringList rows;
    for (t.first(); !t.eof(); t.next())
        rows << QStringLiteral("%1|%2|%3").arg(t.asInteger(0)).arg(t.asString(1), t.asString(2));
    EXPECT_EQ(rows, (QStringList{"30|car|{\\rtf1 document of carl}", "50|ann|{\\rtf1 document of anna}",
                                 "20|ber|{\\rtf1 document of bert}", "40|dor|{\\rtf1 document of dora}",
                                 "10|emi|{\\rtf1 document of emil}"}));
    EXPECT_EQ(t.dataType(1), 24);
    EXPECT_EQ(t.dataType(2), 16);
}

TEST_F(DbfTableTest, RestructureReordersEveryFieldAndKeepsDeletedFlags) {
    {
        // The inner block ends this object's life before restructure replaces the file it has
        // open.
        DbfTable t;
        t.open(file);
        t.gotoRecord(2);
        t.deleteRecord();
    }
    // The places are listed in descending order, so they can't simply be applied in the order
    // given. R3C_N0 is not listed and keeps the first place.
    DbfTable::restructure(
        file, {}, {},
        QStringLiteral("NAME,NAME,CHAR,10,NULL,(4);AGE,AGE,INTEGER,4,NULL,(3);DOC,DOC,BINARY,10,(2)"));
    DbfTable t;
    t.open(file);
    QStringList order;
    for (int i = 0; i < t.fieldCount(); ++i) order << t.fieldName(i);
    EXPECT_EQ(order, (QStringList{"R3C_N0", "DOC", "AGE", "NAME"}));
    EXPECT_EQ(t.recordCount(false), 5u);
    t.gotoRecord(2);
    EXPECT_TRUE(t.deleted());
    EXPECT_EQ(t.asString(3), "anna");
}

// Values that keep their type move as bytes, in blocks over many records; each kind's NULL, the
// numbers spelled as missing and the deleted flags must come through that as they would one by one.
TEST_F(DbfTableTest, RestructureOfAWideTableKeepsEveryValueAndEveryNull) {
    const QString wide = path("WIDE.DBF");
    // X is there only to be dropped later. N1 is declared without NULL, unlike the other fields
    // from I1 to L1, yet it is set to null below as well.
    DbfTable::createTable(wide, QStringLiteral("K,C,8;I1,I,4,NULL;B1,DOUBLE,10,2,NULL;N1,N,10,2;"
                                               "D1,DATE,8,NULL;T1,TIMESTAMP,8,NULL;L1,LOGICAL,1,NULL;X,I,4"));
    const quint32 records = 30000;  // more than one batch of records goes out
    {
        DbfTable t;
        t.open(wide);
        for (quint32 r = 1; r <= records; ++r) {
            t.append();
            t.setString(0, QString::number(r));
            if (r % 7 == 0) {
                for (int i = 1; i <= 6; ++i) t.setNull(i);
            } else {
                // Runs from -39997 to about 50000, so both signs occur; the change comes between
                // records 13333 and 13334.
                t.setInteger(1, static_cast<qint64>(r) * 3 - 40000);
                t.setFloat(2, r / 4.0);
                // A real zero on every eleventh record must stay distinct from a missing number.
                t.setFloat(3, r % 11 == 0 ? 0.0 : r / 8.0);
                t.setDate(4, QDate(2000, 1, 1).addDays(r % 5000));
                t.setDateTime(5, QDateTime(QDate(2020, 2, 29), QTime(r % 24, r % 60, 0)));
                t.setBoolean(6, r % 2 == 0);
            }
            t.setInteger(7, r);
            t.post();
            if (r % 13 == 0) t.deleteRecord();
        }
    }
    // Reads by physical number so that deleted records are included, marked with an asterisk. NULL
    // is spelled out to keep it apart from an empty or zero value. A skipField of -1 leaves no
    // column out.
    auto rows = [](const QString& f, int skipField) {
        DbfTable t;
        t.open(f);
        QStringList out;
        for (quint32 r = 1; r <= t.recordCount(false); ++r) {
            t.gotoRecord(r);
            QString row = t.deleted() ? QStringLiteral("*") : QStringLiteral(" ");
            for (int i = 0, k = 0; k < t.fieldCount(); ++k) {
                if (k == skipField) continue;
                row += u'|' + (t.isNull(k) ? QStringLiteral("<null>") : t.asString(k));
                ++i;
            }
            out << row;
        }
        return out;
    };
    // Column 7, X, is left out so that the same list can be compared after X is dropped.
    const QStringList before = rows(wide, 7);
    const QByteArray bytesBefore = readFile(wide);
    // Bytes 8 and 9 of a DBF file hold the header length, low byte first: 0x68 and 0x02 give
    // 0x0268, or 616. The casts to quint8 stop a byte above 127 from being extended as a negative
    // number. Record data starts at this offset.
    const int header = static_cast<quint8>(bytesBefore[8]) | static_cast<quint8>(bytesBefore[9]) << 8;

    DbfTable::restructure(wide, {}, {}, QStringLiteral("I1,SCORE;N1,NUM"));
    const QByteArray renamed = readFile(wide);
    ASSERT_EQ(renamed.size(), bytesBefore.size());
    EXPECT_TRUE(renamed.mid(header) == bytesBefore.mid(header)) << "a rename leaves every record's bytes";
    EXPECT_EQ(rows(wide, 7), before);

    DbfTable::restructure(wide, {}, QStringLiteral("X"), {});
    EXPECT_EQ(rows(wide, -1), before);
    {
        DbfTable t;
        t.open(wide);
        EXPECT_EQ(t.fieldName(1), QStringLiteral("SCORE"));
        EXPECT_EQ(t.fieldCount(), 7);
    }

    // A rename alone is made in the header: refused changes leave every byte, the others only
    // the names.
    const QByteArray dropped = readFile(wide);
    // Renamed means the call returns true after changing the header, Rewrite that it returns false
    // because the change needs a full restructure, and Refused that it throws.
    enum Outcome { Renamed, Rewrite, Refused };
    const struct {
        const char* change;
        Outcome outcome;
    } cases[] = {
        {"SCORE,SCORE,DOUBLE,10,2,NULL", Rewrite},  // a retype
        {"SCORE,SCORE,I,4,NULL,(2)", Rewrite},       // a move
        {"NOSUCH,X", Refused},
        {"SCORE,NUM", Refused},  // onto a field that exists
        {"SCORE,TOOLONGNAME1", Refused},
        {"SCORE,POINTS;D1,DAY,DATE,8,NULL", Renamed},
    };
    // The cases share one file and the successful rename comes last: after it SCORE no longer
    // exists and the bytes no longer equal the saved ones. Its D1 entry repeats the type and width
    // unchanged, so it still counts as a mere rename.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.change);
        QStringList names;
        bool renamed = false;
        if (c.outcome == Refused) {
            EXPECT_THROW(DbfTable::renameInPlace(wide, QString::fromLatin1(c.change)), EDbfError);
        } else {
            renamed = DbfTable::renameInPlace(wide, QString::fromLatin1(c.change),
                                              [&](const QStringList& n) { names = n; });
            EXPECT_EQ(renamed, c.outcome == Renamed);
        }
        const QByteArray now = readFile(wide);
        if (!renamed) {
            EXPECT_TRUE(now == dropped);
            continue;
        }
        EXPECT_TRUE(now.mid(header - 1) == dropped.mid(header - 1));
        EXPECT_EQ(names, (QStringList{"K", "POINTS", "B1", "NUM", "DAY", "T1", "L1"}));
        EXPECT_EQ(rows(wide, -1), before);
        DbfTable t;
        t.open(wide);
        EXPECT_EQ(t.fieldName(4), QStringLiteral("DAY"));
    }
}

TEST_F(DbfTableTest, FailedRestructureLeavesTheTableAsItWas) {
    const QByteArray before = readFile(file);
    const struct {
        const char* add;
        const char* drop;
        const char* change;
    } cases[] = {
        {"NAME,C,5", "", ""},          // exists
        {"", "NOSUCH", ""},            // unknown drop
        {"", "", "NOSUCH,X,C,5"},      // unknown change
        {"", "", "AGE,NAME"},          // rename onto an existing name
        {"TOOLONGNAME1,C,5", "", ""},  // name limit
        {"BAD,C,0", "", ""},           // width
    };
    // All cases run on the same file, and comparing bytes after each one ties any damage to the
    // case that caused it.
    for (const auto& c : cases) {
        EXPECT_THROW(DbfTable::restructure(file, QString::fromLatin1(c.add), QString::fromLatin1(c.drop),
                                           QString::fromLatin1(c.change)),
                     EDbfError)
            << c.add << c.drop << c.change;
        EXPECT_EQ(readFile(file), before);
    }
    EXPECT_FALSE(QFile::exists(path("KVDProj~rw.DBF")));
}

}  // namespace

}  // namespace dbf_table_test
