/*
 * Exercises TAdsTable against a real table file in a temporary folder, from field access, events
 * and navigation to filters, indexes, expressions, copying, restructuring and memo stamps. Each
 * test starts with t open on record 1 of four: carl, anna, bert and dora, numbered in that order.
 * Where a test must prove that data reached the file, it closes t and opens it again before
 * reading. Date format and exact comparison are settings outside the table object, so they are
 * reset before and after each test.
 */
#include "platform/dbf/AdsTable.h"
#include "platform/dbf/MemoStamps.h"
#include "support/TempDir.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace ads_table_test {

using namespace kv::dbf;

namespace {

class AdsTableTest : public kvtest::TempDirTest {
protected:
    void SetUp() override {
        kvtest::TempDirTest::SetUp();
        AdsResetSettings();
        // DOC is the seventh field, which is why a test can reach it as Fields()[6]. SCORE, OK,
        // BORN and NOTE get no value in the records below.
        AdsCreateTable(
            path("KVDProj.DBF"),
            QStringLiteral("R3C_N0,C,12;NAME,NVARCHAR,20;AGE,Integer,4,NULL;SCORE,double,10,2,NULL;"
                           "OK,LOGICAL,1,NULL;BORN,DATE,8,NULL;DOC,BINARY,10;NOTE,MEMO,10"));
        open(t);
        const struct {
            const char* name;
            int age;
        } rows[] = {{"carl", 30}, {"anna", 50}, {"bert", 20}, {"dora", 40}};
        int i = 0;
        for (const auto& r : rows) {
            t.Append();
            // The keys run from KEY1 to KEY4, so a filter for another key such as AAA matches
            // nothing.
            t.FieldByName("R3C_N0")->SetAsString(QStringLiteral("KEY%1").arg(++i));
            t.FieldByName("NAME")->SetAsString(QString::fromLatin1(r.name));
            t.FieldByName("AGE")->SetAsInteger(r.age);
            t.FieldByName("DOC")->SetAsString(QStringLiteral("{\\rtf1 %1}").arg(r.name));
            t.Post();
        }
        t.First();
    }
    void TearDown() override { AdsResetSettings(); }

    void open(TAdsTable& table, bool readOnly = false) {
        table.DatabaseName = path();
        table.TableName = QStringLiteral("KVDProj.DBF");
        // Set on every call, so a table object opened again doesn't keep the mode of its last use.
        table.ReadOnly = readOnly;
        table.Open();
    }

    // Walks the table itself, so the result follows the active filter and index. The cursor ends
    // at Eof, and a test that needs a certain record must go there again afterwards.
    QStringList names() {
        QStringList out;
        for (t.First(); !t.Eof(); t.Next()) out << t.FieldByName("NAME")->AsString();
        return out;
    }

    TAdsTable t;
};

TEST_F(AdsTableTest, FieldsReadAndWriteThroughTheDataSet) {
    const struct {
        const char* name;
        TFieldType type;
    } types[] = {{"R3C_N0", ftString}, {"NAME", ftWideString}, {"AGE", ftInteger}, {"SCORE", ftFloat},
                 {"OK", ftBoolean},    {"BORN", ftDate},       {"DOC", ftBlob},    {"NOTE", ftMemo}};
    for (const auto& c : types) EXPECT_EQ(t.FieldByName(c.name)->DataType(), c.type) << c.name;
    EXPECT_EQ(t.FieldCount(), 8);
    EXPECT_EQ(t.FieldByName("NAME")->AsString(), "carl");
    EXPECT_EQ(t.FieldByName("AGE")->AsInteger(), 30);
    EXPECT_EQ(t.Fields()[6]->AsString(), "{\\rtf1 carl}");

    t.Edit();
    t.FieldByName("SCORE")->SetAsFloat(2.5);
    t.FieldByName("OK")->SetAsBoolean(true);
    t.FieldByName("BORN")->SetAsDateTime(QDateTime(QDate(2001, 2, 3), QTime(0, 0), Qt::UTC));
    t.FieldByName("NOTE")->SetAsString(QString::fromUtf8("Notiz äöü"));
    // Greek letters have no place in a Western 8-bit code page, so this value survives only if
    // NAME is stored as Unicode.
    t.FieldByName("NAME")->SetAsString(QString::fromUtf8("Σωκράτης"));
    t.Post();
    t.Close();
    open(t);
    EXPECT_DOUBLE_EQ(t.FieldByName("SCORE")->AsFloat(), 2.5);
    EXPECT_TRUE(t.FieldByName("OK")->AsBoolean());
    EXPECT_EQ(t.FieldByName("BORN")->AsDateTime().date(), QDate(2001, 2, 3));
    // After the reset in SetUp the month comes first: 3 February 2001 gives 02/03/2001. The format
    // changes this text only, not the stored date.
    EXPECT_EQ(t.AdsGetDate("BORN"), "02/03/2001");
    AdsSetDateFormat(QStringLiteral("DD.MM.YYYY"));
    EXPECT_EQ(t.AdsGetDate("BORN"), "03.02.2001");
    EXPECT_EQ(t.FieldByName("NOTE")->AsString(), QString::fromUtf8("Notiz äöü"));
    EXPECT_EQ(t.FieldByName("NAME")->AsString(), QString::fromUtf8("Σωκράτης"));
}

TEST_F(AdsTableTest, ClearingAnIntegerMakesItNull) {
    t.Edit();
    t.FieldByName("AGE")->Clear();
    t.Post();
    t.Close();
    open(t);
    EXPECT_TRUE(t.FieldByName("AGE")->IsNull());
    // NULL reads as an empty string, not as 0; the second half of the test checks the reverse,
    // that a stored 0 isn't taken for NULL.
    EXPECT_EQ(t.FieldByName("AGE")->AsString(), "");
    EXPECT_TRUE(t.AdsEvalLogicalExpr(QStringLiteral("ISNULL(AGE)")));
    t.Next();
    t.Edit();
    t.FieldByName("AGE")->SetAsInteger(0);
    t.Post();
    EXPECT_FALSE(t.FieldByName("AGE")->IsNull()) << "0 is a value";
}

TEST_F(AdsTableTest, EventsAsTheDataModuleHooksThem) {
    QStringList log;
    t.BeforePost = [&](TDataSet* d) {
        log << "BeforePost";
        // The hook runs while the record can still be changed, so a key set here is saved by the
        // same Post. The test on empty keeps an existing key from being overwritten.
        if (d->FieldByName("R3C_N0")->AsString().isEmpty()) d->FieldByName("R3C_N0")->SetAsString("NEWKEY");
    };
    t.AfterPost = [&](TDataSet*) { log << "AfterPost"; };
    t.AfterScroll = [&](TDataSet*) { log << "AfterScroll"; };
    t.BeforeDelete = [&](TDataSet*) { log << "BeforeDelete"; };
    t.BeforeClose = [&](TDataSet*) { log << "BeforeClose"; };
    t.Append();
    t.FieldByName("NAME")->SetAsString("emil");
    t.Post();
    EXPECT_EQ(t.FieldByName("R3C_N0")->AsString(), "NEWKEY");
    EXPECT_EQ(t.AdsGetRecordNum(), 5u);
    t.AdsGotoRecord(2);
    t.Delete();
    // The hooks hold a reference to the local log, while t outlives this function. Closing here
    // lets BeforeClose fire while log still exists.
    t.Close();
    EXPECT_EQ(log.filter("BeforePost").size(), 1);
    EXPECT_TRUE(log.contains("AfterPost"));
    EXPECT_TRUE(log.contains("AfterScroll"));
    EXPECT_TRUE(log.contains("BeforeDelete"));
    EXPECT_EQ(log.last(), "BeforeClose");
}

TEST_F(AdsTableTest, RecordNumbersCountsAndDeletedRecords) {
    t.AdsGotoRecord(3);
    EXPECT_EQ(t.FieldByName("NAME")->AsString(), "bert");
    EXPECT_EQ(t.RecNo(), 3);
    t.Delete();
    EXPECT_EQ(t.FieldByName("NAME")->AsString(), "dora") << "delete moves on";
    EXPECT_EQ(names(), (QStringList{"carl", "anna", "dora"}));
    // The deleted record is only marked: passing false counts it as well, so the count stays 4
    // although names() shows three.
    EXPECT_EQ(t.AdsGetRecordCount(false), 4u);
    t.AdsGotoRecord(3);  // hidden records stay reachable by number
    EXPECT_EQ(t.FieldByName("NAME")->AsString(), "bert");
    EXPECT_EQ(t.AdsGetRecordNum(), 3u);
    t.AdsGotoRecord(99);
    EXPECT_TRUE(t.Eof());
    // Packing drops the marked record for good, and the records after it move up: dora goes from
    // number 4 to 3.
    t.PackTable();
    EXPECT_EQ(t.AdsGetRecordCount(false), 3u);
    EXPECT_EQ(names(), (QStringList{"carl", "anna", "dora"}));
}

TEST_F(AdsTableTest, FilterAndCountingOption) {
    // The $ operator asks whether the left text occurs in the right one. Only bert fails, being 20
    // and having no letter a.
    t.SetFilter(QStringLiteral("AGE > 25 .AND. 'a' $ NAME"));
    t.SetFiltered(true);
    EXPECT_EQ(names(), (QStringList{"carl", "anna", "dora"}));
    EXPECT_EQ(t.RecordCount(), 4) << "counting ignores the filter unless told";
    t.RespectFiltersWhenCounting = true;
    EXPECT_EQ(t.RecordCount(), 3);
    EXPECT_EQ(t.AdsGetRecordCount(false), 4u);
    EXPECT_THROW(t.SetFilter(QStringLiteral("AGE >>")), EDatabaseError);
    // A filter that can't be parsed is refused before it replaces the old one, so the table keeps
    // working with the last good text.
    EXPECT_EQ(t.Filter(), QStringLiteral("AGE > 25 .AND. 'a' $ NAME"));
    EXPECT_TRUE(t.Locate("NAME", "dora", {}));
    EXPECT_FALSE(t.Locate("NAME", "bert", {})) << "locate sees the filtered records only";
    t.SetFiltered(false);
    EXPECT_EQ(names().size(), 4);
    // names() left the cursor at Eof, so finding record 3 shows that this search starts again from
    // the top.
    EXPECT_TRUE(t.AdsLocate(QStringLiteral("NAME = 'bert' .AND. AGE = 20"), true));
    EXPECT_EQ(t.AdsGetRecordNum(), 3u);
}

TEST_F(AdsTableTest, MainIndexAndCustomIndexAsTheCaseListUsesThem) {
    t.AdsCreateIndex(QStringLiteral("MAIN"), QStringLiteral("PADR(TRIM(NAME),100)"));
    // Index orders count from 1, so this selects MAIN, the only index there is.
    t.AdsSetIndexByOrder(1);
    EXPECT_EQ(t.IndexName(), "MAIN");
    EXPECT_EQ(names(), (QStringList{"anna", "bert", "carl", "dora"}));
    t.AdsGotoRecord(1);
    // The key number is the place in index order: record 1 is carl, third after anna and bert.
    EXPECT_EQ(t.AdsGetKeyNum(), 3u);
    t.AdsCloseAllIndexes();
    EXPECT_EQ(t.IndexName(), "");
    // The last argument makes a custom index, which holds only the records added to it by
    // AdsAddCustomKey.
    t.AdsCreateIndex(QStringLiteral("MAIN"), QStringLiteral("RECNO()"), true);
    for (t.First(); !t.Eof(); t.Next())
        if (t.AdsEvalLogicalExpr(QStringLiteral("AGE >= 30 AND TRUE"))) t.AdsAddCustomKey();
    // Selected only after the loop has filled it. Were it active earlier, the loop would walk the
    // index, which has no keys yet, instead of the table. Ages 30, 50 and 40 get in, 20 doesn't,
    // and RECNO() keeps them in record order.
    t.SetIndexName(QStringLiteral("MAIN"));
    EXPECT_EQ(names(), (QStringList{"carl", "anna", "dora"}));
}

TEST_F(AdsTableTest, ExpressionCallsOnTheCurrentRecord) {
    t.AdsGotoRecord(2);
    EXPECT_TRUE(t.AdsEvalLogicalExpr(QStringLiteral("RECNO() = 2 AND AGE = 50")));
    EXPECT_TRUE(t.AdsIsExprValid(QStringLiteral("(EMPTY(BORN) OR ISNULL(BORN))")));
    // An unknown field makes the check return false, while AdsEvalTestExpr below throws on an
    // expression it can't parse.
    EXPECT_FALSE(t.AdsIsExprValid(QStringLiteral("NOSUCH > 1")));
    EXPECT_EQ(t.AdsEvalTestExpr(QStringLiteral("AGE <= VAL('-1.6E308')")), adsExprLogical);
    EXPECT_EQ(t.AdsEvalTestExpr(QStringLiteral("AGE + 1")), adsExprNumeric);
    EXPECT_EQ(t.AdsEvalTestExpr(QStringLiteral("BORN")), adsExprDate);
    EXPECT_EQ(t.AdsEvalTestExpr(QStringLiteral("NAME")), adsExprString);
    EXPECT_THROW(t.AdsEvalTestExpr(QStringLiteral("AGE +")), EDatabaseError);
    AdsSetExact(true);
    EXPECT_FALSE(t.AdsEvalLogicalExpr(QStringLiteral("NAME = 'an'")));
    AdsSetExact(false);
    // With exact comparison off, the text matches when it begins with the right-hand side: anna
    // begins with an.
    EXPECT_TRUE(t.AdsEvalLogicalExpr(QStringLiteral("NAME = 'an'")));
}

TEST_F(AdsTableTest, CopyWithAnImpossibleFilterGivesAnEmptyTableOfTheSameShape) {
    t.SetFilter(QStringLiteral("R3C_N0 = \"AAA\""));
    t.SetFiltered(true);
    EXPECT_THROW(t.AdsCopyTable(path("missing/KVDProj.dbf")), EDatabaseError) << "no folder is made";
    QDir().mkpath(path("scratch"));
    // The copy takes only records that pass the active filter; here that is none, which leaves the
    // bare structure.
    t.AdsCopyTable(path("scratch/KVDProj.dbf"));
    t.SetFiltered(false);
    TAdsTable c;
    c.TableName = path("scratch/KVDProj.dbf");
    c.Open();
    EXPECT_EQ(c.AdsGetRecordCount(false), 0u);
    EXPECT_EQ(c.FieldCount(), 8);
    EXPECT_EQ(c.FieldByName("NAME")->DataType(), ftWideString);
}

TEST_F(AdsTableTest, RestructureOnTheClosedTableAndOpenModes) {
    EXPECT_THROW(t.Restructure(QStringLiteral("X,C,5"), {}, {}), EDatabaseError)
        << "the table must be closed";
    t.Close();
    int last = -1;
    // The arguments are the fields to add, to drop and to change, then a progress callback. The
    // change renames NAME to FIRST and widens it from 20 to 30, and its values must survive.
    t.Restructure(QStringLiteral("R3C_N1,Integer,4,NULL"), QStringLiteral("SCORE"),
                  QStringLiteral("NAME,FIRST,NVARCHAR,30"), [&](int p) { last = p; });
    EXPECT_EQ(last, 100);
    open(t);
    EXPECT_EQ(t.FieldByName("FIRST")->AsString(), "carl");
    EXPECT_EQ(t.FindField("SCORE"), nullptr);
    EXPECT_EQ(t.FieldByName("DOC")->AsString(), "{\\rtf1 carl}");

    TAdsTable other;
    other.TableName = path("KVDProj.DBF");
    EXPECT_THROW(other.Open(), EDatabaseError) << "the case table is opened exclusively";
    t.Close();
    TAdsTable reader1, reader2;
    open(reader1, true);
    open(reader2, true);
    EXPECT_EQ(reader2.FieldByName("FIRST")->AsString(), "carl");
    EXPECT_THROW(reader1.Edit(), EDatabaseError);
}

// A reader keeps what it learned from a memo value as long as its stamp holds, so the stamp must
// change with every change of the bytes, and only then.
TEST_F(AdsTableTest, MemoStampsChangeWithTheBytesOfTheValue) {
    using kv::dbf::MemoStamp;
    // The field object belongs to the open table, so it is fetched again after the reopening at
    // the end of the test.
    TField* doc = t.FieldByName("DOC");
    auto stampAt = [&](quint32 record) {
        t.AdsGotoRecord(record);
        MemoStamp s;
        EXPECT_TRUE(AdsMemoStamp(t, doc, s)) << record;
        return s;
    };
    // Leaves the record in edit state: the caller must Post, and can look at the stamp before
    // doing so.
    auto write = [&](quint32 record, const QString& value) {
        t.AdsGotoRecord(record);
        t.Edit();
        doc->SetAsString(value);
    };
    const MemoStamp carl = stampAt(1), anna = stampAt(2);
    EXPECT_EQ(stampAt(1), carl) << "reading changes nothing";
    EXPECT_FALSE(carl == anna);

    // A longer value takes new blocks, a shorter one is written over its old blocks: both change
    // the stamp, and the other records keep theirs.
    write(1, QString(300, u'x'));
    t.Post();
    const MemoStamp longer = stampAt(1);
    EXPECT_FALSE(longer == carl);
    write(1, QStringLiteral("{\\rtf1 short}"));
    t.Post();
    const MemoStamp shorter = stampAt(1);
    // The block number is the same for both values, so it can't tell them apart alone; the stamp
    // has to differ in something else.
    EXPECT_EQ(shorter.block, longer.block) << "written in place";
    EXPECT_FALSE(shorter == longer);
    EXPECT_EQ(stampAt(2), anna);

    // While a record is being edited its buffer may differ from the file: no stamp then.
    write(1, QStringLiteral("{\\rtf1 brief}"));
    MemoStamp during;
    EXPECT_FALSE(AdsMemoStamp(t, doc, during));
    t.Post();
    EXPECT_FALSE(stampAt(1) == shorter);

    // An emptied value, and a field that is no memo.
    write(3, QString());
    t.Post();
    // An emptied memo still yields a stamp, with block 0, whereas a field of another type yields
    // none.
    EXPECT_EQ(stampAt(3).block, 0u);
    MemoStamp none;
    EXPECT_FALSE(AdsMemoStamp(t, t.FieldByName("NAME"), none));

    // Opened again, the file may have been changed by anyone: no stamp from before holds.
    const MemoStamp beforeClose = stampAt(2);
    t.Close();
    open(t);
    doc = t.FieldByName("DOC");
    // The bytes of record 2 are the same as before, yet the stamp must differ, because a stamp is
    // good only within one opening of the table.
    EXPECT_FALSE(stampAt(2) == beforeClose);
}

}  // namespace

}  // namespace ads_table_test
