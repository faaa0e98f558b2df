/*
 * Checks the fastdb functions that compose field definitions, make field names, create case tables
 * and restructure them, together with the KMisc variable list that must stay in step. CreateField
 * collects definitions in the shared text DataFieldDefs, and CreateExec turns that text into a
 * table. Most restructuring tests start from a table of three records with a value-label file, run
 * an operation, and compare the outcome with what was read before. Variable links are field
 * positions, so an operation that moves fields has to renumber them. Failure tests compare whole
 * files, because a failed rewrite must change none of them.
 */
#include "VariableFixture.h"

#include "platform/dbf/DbfFormat.h"

#include <QDate>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <algorithm>
#include <functional>
#include <memory>

namespace fastdb_test {

using kvtest::ExpectSameValues;

namespace {

// --- Field-definition texts ----------------------------------------------------------------

TEST(FastdbCreateField, ComposesTheDefinitionOfEachType) {
    const struct {
        const char* name;
        const char* type;
        int length, decimals;
        const char* def;
    } cases[] = {
        {"NAME", "T", 10, 0, "NAME,BINARY,10,0;"},
        {"NAME", "I", 0, 0, "NAME,I,1,0,NULL;"},
        {"PIC", "G", 10, 0, "PIC,BINARY,10,0;"},
        {"WHEN", "Z", 8, 0, "WHEN,TIMESTAMP,8,0,NULL;"},
        {"SCORE", "B", 10, 2, "SCORE,DOUBLE,10,2,NULL;"},
        {"TITLE", "NVARCHAR", 40, 0, "TITLE,NVARCHAR,40,0,NULL;"},
        {"RAW", "BINARY", 10, 0, "RAW,BINARY,10,0;"},
        {"OK", "LOGICAL", 1, 0, "OK,LOGICAL,1,0,NULL;"},
    };
    for (const auto& c : cases) {
        // DataFieldDefs is shared and CreateField appends to it, so each case empties it first.
        // After the loop the last definition, OK, is still there, which is why SECOND is appended
        // to it.
        fastdb::CreateNewTable(0);
        fastdb::CreateField(c.name, c.type, c.length, c.decimals);
        EXPECT_EQ(fastdb::DataFieldDefs, QString::fromLatin1(c.def)) << c.type;
    }
    fastdb::CreateField("SECOND", "C", 5, 0);
    EXPECT_EQ(fastdb::DataFieldDefs, QStringLiteral("OK,LOGICAL,1,0,NULL;SECOND,C,5,0,NULL;"));
    EXPECT_TRUE(fastdb::CreateNewTable(7));
    EXPECT_TRUE(fastdb::DataFieldDefs.isEmpty());
}

TEST(FastdbFieldTypeToStr, DefinesFieldsByTypeLetter) {
    // The string type used for C and K comes from the global KMisc::StringFieldType. It is reset
    // before the cases and again after the change to CHAR, or later tests would define 8-bit
    // strings.
    KMisc::ResetVariables();
    const struct {
        const char* letter;
        int width, decimals;
        const char* def;
    } cases[] = {
        {"C", 30, 0, "V,NVARCHAR,30"},   {"K", 12, 0, "V,NVARCHAR,12"},   {"D", 8, 0, "V,DATE,1,NULL"},
        {"I", 4, 0, "V,INTEGER,4,NULL"}, {"L", 1, 0, "V,LOGICAL,1,NULL"}, {"M", 10, 0, "V,MEMO,10"},
        {"T", 10, 0, "V,BINARY,4"},      {"Z", 8, 0, "V,TIMESTAMP,1,NULL"}, {"B", 10, 3, "V,DOUBLE,10,3,NULL"},
        {"F", 10, 2, "V,DOUBLE,10,2,NULL"}, {"N", 5, 0, "V,DOUBLE,10,0,NULL"}, {"X", 5, 1, "V,DOUBLE,10,1,NULL"},
    };
    // The letters B, F and N keep their decimals but get width 10 even when 5 is asked: N with 5,0
    // gives DOUBLE,10,0. A letter without a type of its own, such as X, is treated the same way.
    for (const auto& c : cases)
        EXPECT_EQ(fastdb::FieldTypeToStr("V", c.letter, c.width, c.decimals), QString::fromLatin1(c.def)) << c.letter;
    // Older projects keep 8-bit strings.
    KMisc::StringFieldType = QStringLiteral("CHAR");
    EXPECT_EQ(fastdb::FieldTypeToStr("V", "C", 30, 0), QStringLiteral("V,CHAR,30"));
    EXPECT_EQ(KMisc::DefaultStringType(), ftString);
    KMisc::ResetVariables();
    EXPECT_EQ(KMisc::DefaultStringType(), ftWideString);
}

// --- Names ---------------------------------------------------------------------------------

TEST(FastdbFixFieldName, MakesAValidFieldNameOfAnyText) {
    const struct {
        const char16_t* text;
        const char* name;
    } cases[] = {
        {u"first name", "FIRST_NAME"}, {u"% of total", "OF_TOTAL"}, {u"123", "3"},
        {u"", "1"},                    {u"a__b", "A_B"},            {u"a___b", "A_B"},
        {u"trailing_", "TRAILING"},    {u"Année", "ANN_E"},         {u"x very long name", "X_VERY_LON"},
        {u"Q1: age?", "Q1_AGE"},
    };
    // Characters that a name cannot hold become underscores, runs of underscores shrink to one,
    // and none stays at either end: "Q1: age?" gives Q1_AGE. The result is cut to ten characters,
    // as in X_VERY_LON, and empty text gives 1.
    for (const auto& c : cases)
        EXPECT_EQ(fastdb::FixFieldName(QString::fromUtf16(c.text)), QString::fromLatin1(c.name)) << c.name;
}

class FastdbNames : public kvtest::VariableTest {};

TEST_F(FastdbNames, ValidFieldNameChecksAndMakesUnique) {
    // The taken names are chosen so that each way of numbering is reached. A suffix replaces the
    // end of a full ten-character name: ABCDEFGHI2 to ABCDEFGHI9 are occupied, so the base shrinks
    // to eight characters for ABCDEFGH10.
    for (const char* taken : {"AGE", "AGE2", "ABCDEFGHIJ", "ABCDEFGHI2", "ABCDEFGHI3", "ABCDEFGHI4", "ABCDEFGHI5",
                              "ABCDEFGHI6", "ABCDEFGHI7", "ABCDEFGHI8", "ABCDEFGHI9"})
        KMisc::InitNewVar(taken, ftInteger, 0, 0);
    const struct {
        const char16_t* name;
        bool valid;
        const char16_t* result;
    } cases[] = {
        {u"AGE", true, u"AGE3"},                // AGE and AGE2 are taken
        {u"INCOME", true, u"INCOME"},           // free
        {u"Age", true, u"Age"},                 // lower case after the first letter is allowed
        {u"ABCDEFGHIJ", true, u"ABCDEFGH10"},   // 2 to 9 taken: two digits on eight characters
        {u"age", false, u"age"},                // must begin with an upper-case letter
        {u"1AGE", false, u"1AGE"},
        {u"_AGE", false, u"_AGE"},
        {u"ELEVENCHARS", false, u"ELEVENCHARS"},
        {u"ÉTÉ", false, u"ÉTÉ"},
        {u"A-B", false, u"A-B"},
        {u"", false, u""},
    };
    // ValidFieldName changes its argument in place when the name is taken, and leaves a refused
    // name as it was, so both the answer and the text are compared.
    for (const auto& c : cases) {
        QString name = QString::fromUtf16(c.name);
        EXPECT_EQ(fastdb::ValidFieldName(name), c.valid) << name.toStdString();
        EXPECT_EQ(name, QString::fromUtf16(c.result));
    }
}

// --- Creating tables -----------------------------------------------------------------------

class FastdbCreate : public kvtest::VariableTest {
protected:
    void definitions(int count) {
        fastdb::CreateNewTable(0);
        fastdb::CreateField("R3C_N0", "C", 12, 0);
        for (int i = 1; i < count; ++i) fastdb::CreateField(QStringLiteral("V%1").arg(i), "I", 4, 0);
    }
};

TEST_F(FastdbCreate, CreatesUpTo2030FieldsAndRefusesMore) {
    TAdsTable t;
    definitions(2030);
    ASSERT_TRUE(fastdb::CreateExec(t, file(".DBF"), false));
    EXPECT_TRUE(fastdb::DataFieldDefs.isEmpty());
    t.DatabaseName = path();
    t.TableName = "KVDProj.DBF";
    t.Open();
    EXPECT_EQ(t.FieldCount(), 2030);
    EXPECT_EQ(t.Fields()[0]->FieldName(), QStringLiteral("R3C_N0"));
    t.Close();

    const QByteArray table = readFile(file(".DBF"));
    // Written only now, because the successful CreateExec above deletes companion files. It must
    // survive the refusal, which comes as a message and a false result, with the collected
    // definitions kept.
    writeText(".STR", "header\r\n");
    definitions(2031);
    const QString before = fastdb::DataFieldDefs;
    EXPECT_FALSE(fastdb::CreateExec(t, file(".DBF"), false));
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_EQ(ui.messages[0].message, QStringLiteral("Too many variables - maximum 2030"));
    EXPECT_EQ(fastdb::DataFieldDefs, before);
    EXPECT_EQ(readFile(file(".DBF")), table);
    EXPECT_TRUE(QFileInfo::exists(file(".STR")));
}

TEST_F(FastdbCreate, ARecordTooLongIsRefusedBeforeAnyFileChanges) {
    makeTable("R3C_N0,C,12;AGE,INTEGER,4,NULL", {{"K1", 40}});
    host.table.Close();
    const QByteArray table = readFile(file(".DBF"));
    writeText(".STR", "header\r\n");
    writeText(".VLB", "AGE\t1\r\n1 = 'One'\r\n\r\n");
    fastdb::CreateNewTable(0);
    // 300 fields pass the limit of 2030, but their 76,200 bytes exceed the 65,535 that the 16-bit
    // record length in a DBF header can express. This case is refused by an exception instead of a
    // message.
    for (int i = 0; i < 300; ++i) fastdb::CreateField(QStringLiteral("T%1").arg(i), "C", 254, 0);
    const QString before = fastdb::DataFieldDefs;
    try {
        fastdb::CreateExec(host.table, file(".DBF"), false);
        FAIL() << "a record of 76,000 bytes was accepted";
    } catch (const kv::dbf::EDbfError& e) {
        EXPECT_TRUE(e.message().contains("Record length")) << e.message().toStdString();
    }
    EXPECT_EQ(readFile(file(".DBF")), table);
    EXPECT_TRUE(QFileInfo::exists(file(".STR")));
    EXPECT_TRUE(QFileInfo::exists(file(".VLB")));
    EXPECT_EQ(fastdb::DataFieldDefs, before);
}

TEST_F(FastdbCreate, DeletesTheCompanionFilesKeepingTheOptionsWhenAsked) {
    const QStringList companions = {".STR", ".VLB", ".NTX", ".SET", ".SMT", ".OPT", ".FPT",
                                    ".FPT.BAK", ".DBF.BAK", ".IDX", ".QRY", ".NOTE"};
    auto writeAll = [&] {
        writeText(".DBF", "x");
        for (const QString& ext : companions) writeText(ext, "x");
        writeText(".LPJ", "[OPTIONS]\r\n");
        writeFile("Other.STR", "x");
    };
    writeAll();
    definitions(3);
    TAdsTable t;
    // True keeps the .LPJ options file while the other old companions go. Other.STR stays because
    // its base name is not the table's. The same flag as false, in DeleteAllDataFiles further
    // down, removes the options too.
    ASSERT_TRUE(fastdb::CreateExec(t, file(".DBF"), true));
    for (const QString& ext : companions) {
        if (ext != ".FPT") {
            EXPECT_FALSE(QFileInfo::exists(file(ext))) << ext.toStdString();
        }
    }
    EXPECT_TRUE(QFileInfo::exists(file(".LPJ")));
    EXPECT_TRUE(QFileInfo::exists(path("Other.STR")));
    EXPECT_TRUE(KMisc::IsVisualFoxPro(file(".DBF")));

    writeAll();
    fastdb::DeleteAllDataFiles(file(".DBF"), false);
    EXPECT_FALSE(QFileInfo::exists(file(".DBF")));
    EXPECT_FALSE(QFileInfo::exists(file(".LPJ")));
    EXPECT_FALSE(QFileInfo::exists(file(".FPT")));
    EXPECT_TRUE(QFileInfo::exists(path("Other.STR")));
}

TEST_F(FastdbCreate, TellsVisualFoxProTablesFromOlderOnes) {
    makeTable("R3C_N0,C,12");
    EXPECT_TRUE(KMisc::IsVisualFoxPro(file(".DBF")));
    EXPECT_TRUE(KMisc::IsVisualFoxPro(file(".FPT")));  // the extension is replaced by .dbf
    writeFile("old.dbf", QByteArray("\x03\x7c\x0c\x0d", 4));
    EXPECT_FALSE(KMisc::IsVisualFoxPro(path("old.dbf")));
    EXPECT_FALSE(KMisc::IsVisualFoxPro(path("missing.dbf")));
}

// --- Restructuring the case table ------------------------------------------------------------

const char* const kCaseFields =
    "R3C_N0,C,12;NAME,NVARCHAR,20;AGE,INTEGER,4,NULL;SCORE,DOUBLE,10,2,NULL;SEX,INTEGER,4,NULL;"
    "SEXTYPE,INTEGER,4,NULL;DOC,BINARY,10;PIC,BINARY,10;BORN,DATE,8,NULL;OK,LOGICAL,1,NULL;NOTE,MEMO,10";

class FastdbCaseTable : public kvtest::VariableTest {
protected:
    void SetUp() override {
        VariableTest::SetUp();
        // UTC keeps the birth date independent of the machine's time zone. The rows below mix
        // values, nulls and a real zero: AGE is null in the second and 0 in the third, so a
        // rewrite that confuses the two is noticed.
        const QDateTime born(QDate(1990, 5, 17), QTime(0, 0), Qt::UTC);
        makeTable(kCaseFields,
                  {
                      {"KEYAAAAAA1", "Anna", 34, 12.5, 2, 1, QByteArray("{\\rtf1 first}"), QByteArray("IMG=17\tx"),
                       born, true, "a note"},
                      {"KEYAAAAAA2", "Bert", QVariant(), -3.25, 1, 2, QByteArray("{\\rtf1 second}"),
                       QByteArray("IMG=18"), QVariant(), false, QVariant()},
                      {"KEYAAAAAA3", QString::fromUtf8("Zoë"), 0, QVariant(), QVariant(), 3, QVariant(), QVariant(),
                       born.addDays(400), QVariant(), "last"},
                  });
        // SEXTYPE begins with SEX, so code that rewrites labels has to match whole names. The
        // labels are held in memory, hence the read after the file is written.
        writeText(".VLB", "SEX\t2\r\n1 = 'Male'\r\n2 = 'Female'\r\nSEXTYPE\t1\r\n1 = 'Binary'\r\n\r\n");
        KMisc::ReadValueLabels();
    }
};

TEST_F(FastdbCaseTable, GetFieldStrDescribesEachFieldType) {
    KMisc::SetVarDecimal("PIC", 10);
    const struct {
        const char* field;
        const char* def;
    } cases[] = {
        {"R3C_N0", "CHAR,12"},       {"NAME", "NVARCHAR,20"},   {"AGE", "INTEGER,4,NULL"},
        {"SCORE", "DOUBLE,10,0,NULL"}, {"BORN", "DATE,8,NULL"},  {"OK", "LOGICAL,1,NULL"},
        {"DOC", "BINARY,10,NULL"},   {"PIC", "IMAGE,10"},       {"NOTE", "MEMO,10"},
    };
    for (const auto& c : cases) EXPECT_EQ(fastdb::GetFieldStr(c.field), QString::fromLatin1(c.def)) << c.field;
}

TEST_F(FastdbCaseTable, RenameFieldRenamesItsLabelsAndKeepsEveryValue) {
    const auto before = rows();
    // Passing the field's own definition makes this a rename without a change of type. SEX keeps
    // position 4, so links by number stay valid, and in the label file only the heading SEX
    // changes, not SEXTYPE.
    fastdb::RenameField(file(".DBF"), "SEX", "GENDER", fastdb::GetFieldStr("SEX"));
    EXPECT_TRUE(host.table.Active());
    EXPECT_EQ(fieldNames().indexOf("GENDER"), 4);
    EXPECT_EQ(fieldNames().indexOf("SEX"), -1);
    ExpectSameValues(before, rows(), {{"SEX", "GENDER"}});
    EXPECT_EQ(readFile(file(".VLB")).mid(3),  // after the byte-order mark
              "GENDER\t2\r\n1 = 'Male'\r\n2 = 'Female'\r\nSEXTYPE\t1\r\n1 = 'Binary'\r\n\r\n");
}

TEST_F(FastdbCaseTable, ReorderKeepsTheRecordIdFirstAndEveryValue) {
    const auto before = rows();
    // The record id is left out of the requested order; ReorderDbaseFields puts it first itself.
    QStringList order = fieldNames().mid(1);
    std::reverse(order.begin(), order.end());
    fastdb::ReorderDbaseFields(order);
    EXPECT_EQ(fieldNames(), QStringList{"R3C_N0"} + order);
    ExpectSameValues(before, rows());
    EXPECT_EQ(rows()[0].at("PIC").toByteArray(), QByteArray("IMG=17\tx"));
}

TEST_F(FastdbCaseTable, ReorderOfAClosedTableLeavesItClosed) {
    host.table.Close();
    // Fields not named keep their old order after the named ones, so SCORE comes next.
    fastdb::ReorderDbaseFields({"AGE", "NAME"});
    EXPECT_FALSE(host.table.Active());
    host.table.Open();
    EXPECT_EQ(fieldNames().mid(0, 4), (QStringList{"R3C_N0", "AGE", "NAME", "SCORE"}));
}

TEST_F(FastdbCaseTable, BorrowedLabelsFollowTheirVariableThroughAReorder) {
    // LinkToVar holds a zero-based field position, so moving SEX makes it stale. GetLinkedVar runs
    // before the reorder, while the old numbers hold, and ResetLinkedVar after structure and
    // labels have been read again. The label Male shows that SEXTYPE uses the labels of SEX and
    // not its own Binary.
    KMisc::GetVar("SEXTYPE")->LinkToVar = KMisc::GetVarNo("SEX");
    KMisc::SaveStructure();
    KMisc::GetLinkedVar();
    fastdb::ReorderDbaseFields({"SEXTYPE", "NOTE", "SEX", "NAME"});
    KMisc::ReadStructure(host.table);
    KMisc::ReadValueLabels();
    KMisc::ResetLinkedVar();
    EXPECT_EQ(KMisc::GetVar("SEXTYPE")->LinkToVar, 3);  // SEX moved from 4 to 3
    EXPECT_EQ(KMisc::SortLabel(1, KMisc::GetVarNo("SEXTYPE")), QStringLiteral("Male"));
    // The structure file was saved with the new number.
    KMisc::ReadStructure(host.table);
    EXPECT_EQ(KMisc::GetVar("SEXTYPE")->LinkToVar, 3);
}

TEST_F(FastdbCaseTable, RestructuringTheCaseTableKeepsBorrowedLabels) {
    KMisc::GetVar("SEXTYPE")->LinkToVar = KMisc::GetVarNo("SEX");
    KMisc::SaveStructure();
    const auto before = rows();
    // RestructureCaseTable carries the links across by itself, without the calls used above. The
    // second argument is the definition to add, empty here, and the third the field to drop;
    // removing AGE at 2 moves SEX down one.
    KMisc::RestructureCaseTable(host.table, QString(), QStringLiteral("AGE"));
    EXPECT_TRUE(host.table.Active());
    EXPECT_EQ(fieldNames().indexOf("AGE"), -1);
    EXPECT_EQ(KMisc::GetVar("SEXTYPE")->LinkToVar, 3);  // SEX moved from 4 to 3
    EXPECT_EQ(KMisc::SortLabel(1, KMisc::GetVarNo("SEXTYPE")), QStringLiteral("Male"));
    for (const auto& r : rows()) EXPECT_EQ(r.count("AGE"), 0u);
    EXPECT_EQ(rows().size(), before.size());
}

TEST_F(FastdbCaseTable, AddDbaseFieldAddsAnEmptyField) {
    const auto before = rows();
    // The new fields come after the 11 existing ones, at 11 and 12, and INCOME is null in the old
    // records. The first argument does not show in the result, whether it is a name or empty.
    fastdb::AddDbaseField("ignored", "INCOME", "B", 10, 2);
    fastdb::AddDbaseField("", "CITY", "C", 30, 0);
    EXPECT_EQ(fieldNames().mid(11), (QStringList{"INCOME", "CITY"}));
    EXPECT_EQ(host.table.FieldByName("CITY")->DataType(), ftWideString);
    ExpectSameValues(before, rows());
    for (const auto& r : rows()) EXPECT_TRUE(r.at("INCOME").isNull());
}

TEST_F(FastdbCaseTable, AddRecordIdGivesEveryCaseAKeyAndKeepsLinks) {
    // A table of an older project: no record id.
    host.table.Close();
    host.table.Restructure({}, "R3C_N0", {});
    host.table.Open();
    // The variables in memory still describe the table with the record id, so they are read again
    // before links are set. SEX is now at 3.
    KMisc::ReadStructure(host.table);
    KMisc::ReadValueLabels();
    KMisc::GetVar("SEXTYPE")->LinkToVar = KMisc::GetVarNo("SEX");
    KMisc::GetVar("AGE")->Description = "Age in years";
    KMisc::SaveStructure();
    const auto before = rows();

    fastdb::AddRecordIDField();
    EXPECT_TRUE(host.table.Active());
    EXPECT_EQ(fieldNames().first(), QStringLiteral("R3C_N0"));
    ExpectSameValues(before, rows());
    QSet<QString> keys;
    for (const auto& r : rows()) {
        const QString key = r.at("R3C_N0").toString();
        EXPECT_EQ(key.size(), 10);
        keys.insert(key);
    }
    EXPECT_EQ(keys.size(), 3);
    // The new id takes position 0 and pushes the others up by one: SEX goes from 3 to 4, and the
    // saved link with it.
    EXPECT_EQ(KMisc::GetVarNo("SEX"), 4);
    EXPECT_EQ(KMisc::GetVar("SEXTYPE")->LinkToVar, 4);
    EXPECT_EQ(KMisc::GetVarDesc("AGE"), QStringLiteral("Age in years"));
    EXPECT_EQ(KMisc::SortLabel(2, 4), QStringLiteral("Female"));  // labels read again
    EXPECT_EQ(host.fastOn, 1);
    EXPECT_EQ(host.fastOff, 1);
    EXPECT_FALSE(host.fast);
    EXPECT_EQ(host.disables, host.enables);
}

TEST_F(FastdbCaseTable, InitializeDataEmptiesTheListedNumericFields) {
    const auto before = rows();
    // Entries are name, type and sometimes width, separated by tabs. NAME is listed but keeps its
    // text, because C is not numeric, and a name missing from the table is passed over.
    fastdb::InitializeData(host.table, {"AGE\tI\t4", "SCORE\tB", "NAME\tC", "MISSING\tI"});
    for (const auto& r : rows()) {
        EXPECT_TRUE(r.at("AGE").isNull());
        EXPECT_TRUE(r.at("SCORE").isNull());
    }
    auto after = rows();
    for (size_t i = 0; i < before.size(); ++i) {
        after[i].erase("AGE");
        after[i].erase("SCORE");
    }
    ExpectSameValues(before, after);
    EXPECT_FALSE(host.fast);
    EXPECT_FALSE(host.silent);
    EXPECT_FALSE(host.table.ControlsDisabled());

    makeTable("R3C_N0,C,12;A,INTEGER,4,NULL;B,DOUBLE,10,2,NULL;C,INTEGER,4,NULL", {{"K", 0, 0.0, 5}});
    // ClearNewVar takes the same kind of list as one text, with semicolons between fields and
    // commas inside them. The zeros become null, and the unlisted field keeps its 5.
    fastdb::ClearNewVar("A,I,4;B,B,10");
    EXPECT_TRUE(rows()[0].at("A").isNull());
    EXPECT_TRUE(rows()[0].at("B").isNull());
    EXPECT_EQ(rows()[0].at("C").toInt(), 5);
}

TEST_F(FastdbCaseTable, ImageOrDocumentIsDecidedOnceFromTheValue) {
    // IsImageVar has a side effect: it writes its verdict into Decimal, 10 for an image and 1 for
    // a document. The first record decides, with IMG= in PIC and RTF text in DOC; the later checks
    // on the last record, where both are null, rely on that stored verdict.
    TAdsTable& t = host.table;
    // Undecided variables are decided by the current record's value, and remember it.
    EXPECT_TRUE(fastdb::IsImageVar(t, "PIC"));
    EXPECT_EQ(KMisc::GetVar("PIC")->Decimal, 10);
    EXPECT_FALSE(fastdb::IsImageVar(t, "DOC"));
    EXPECT_EQ(KMisc::GetVar("DOC")->Decimal, 1);
    t.Last();  // empty values: the kinds already known do not change
    EXPECT_TRUE(fastdb::IsImageVar(t, "PIC"));
    EXPECT_TRUE(fastdb::IsDocVar(t, "DOC"));
    // Kind 2 is undecided too; any other kind answers whether the field is a BLOB.
    KMisc::SetVarDecimal("DOC", 2);
    t.First();
    EXPECT_FALSE(fastdb::IsImageVar(t, "DOC"));
    KMisc::SetVarDecimal("DOC", 5);
    EXPECT_TRUE(fastdb::IsImageVar(t, "DOC"));
    KMisc::SetVarDecimal("AGE", 5);
    EXPECT_FALSE(fastdb::IsImageVar(t, "AGE"));
    // Errors answer false, and the document test true.
    EXPECT_FALSE(fastdb::IsImageVar(t, "NOSUCH"));
    EXPECT_TRUE(fastdb::IsDocVar(t, "NOSUCH"));
    KMisc::ClearNVar();
    EXPECT_FALSE(fastdb::IsImageVar(t, "PIC"));
}

TEST_F(FastdbCaseTable, OldImageFieldsAreGeneralFields) {
    makeTable("R3C_N0,C,12;OLDPIC,G,10;DOC,BINARY,10;AGE,INTEGER,4");
    EXPECT_TRUE(fastdb::IsOldImageVar(host.table, "OLDPIC"));
    EXPECT_FALSE(fastdb::IsOldImageVar(host.table, "DOC"));
    EXPECT_FALSE(fastdb::IsOldImageVar(host.table, "AGE"));
    EXPECT_FALSE(fastdb::IsOldImageVar(host.table, "NOSUCH"));
}

// Every restructure works on a copy: a rewrite that fails half-way (here at a damaged memo of
// the last record) leaves the table, the structure file and the value-label file as they were.
TEST_F(FastdbCaseTable, AFailedRestructureLeavesTableStructureAndLabelsAsTheyWere) {
    // A table of an older project, so that the record id can be added too.
    host.table.Close();
    host.table.Restructure({}, "R3C_N0", {});
    {
        // Cut the memo file inside the last record's note.
        std::unique_ptr<kv::dbf::DbfFile> f = kv::dbf::DbfFile::open(file(".DBF"), true);
        const kv::dbf::DbfField& note = f->fields()[f->fieldIndex("NOTE")];
        // Records are numbered from 1, so 3 is the last one. Damage there lets a rewrite copy two
        // records before it fails. Block 0 would mean that no memo is stored, hence the check.
        const quint32 block = f->memoBlock(f->record(3), note);
        ASSERT_GT(block, 0u);
        f.reset();
        QFile memo(file(".FPT"));
        ASSERT_TRUE(memo.open(QIODevice::ReadWrite));
        // Four bytes of the block remain, less than the eight-byte header of a memo block, so the
        // note cannot be read.
        ASSERT_TRUE(memo.resize(qint64(block) * kv::dbf::kMemoBlockSize + 4));
    }
    host.table.Open();
    KMisc::ReadStructure(host.table);
    KMisc::ReadValueLabels();
    KMisc::GetVar("SEXTYPE")->LinkToVar = KMisc::GetVarNo("SEX");
    KMisc::SaveStructure();
    const QByteArray dbf = readFile(file(".DBF")), fpt = readFile(file(".FPT"));
    const QByteArray str = readFile(file(".STR")), vlb = readFile(file(".VLB"));

    const struct {
        const char* what;
        std::function<void()> run;
    } operations[] = {
        // A rename that keeps the type is made in the header and never reads the memo file.
        {"rename and retype", [] { fastdb::RenameField(KMisc::DbfFile, "SEX", "GENDER", "DOUBLE,10,2,NULL"); }},
        {"reorder", [] { fastdb::ReorderDbaseFields({"NOTE", "NAME"}); }},
        {"add", [] { fastdb::AddDbaseField("", "INCOME", "I", 4, 0); }},
        {"record id", [] { fastdb::AddRecordIDField(); }},
        {"restructure keeping links",
         [this] { KMisc::RestructureCaseTable(host.table, fastdb::FieldTypeToStr("INCOME", "I", 4, 0), QString()); }},
    };
    // The operations run one after another on the same files, so each must leave them intact for
    // the next. The temporary label file must also be gone.
    for (const auto& op : operations) {
        EXPECT_THROW(op.run(), kv::dbf::EDbfError) << op.what;
        EXPECT_TRUE(host.table.Active()) << op.what;
        EXPECT_EQ(readFile(file(".DBF")), dbf) << op.what;
        EXPECT_EQ(readFile(file(".FPT")), fpt) << op.what;
        EXPECT_EQ(readFile(file(".STR")), str) << op.what;
        EXPECT_EQ(readFile(file(".VLB")), vlb) << op.what;
        EXPECT_FALSE(QFileInfo::exists(file(".VLB.~new"))) << op.what;
    }
    EXPECT_EQ(fieldNames().first(), QStringLiteral("NAME"));

    // The rename alone needs no record, so the damage does not stop it, and it changes nothing else.
    fastdb::RenameField(KMisc::DbfFile, "SEX", "GENDER", fastdb::GetFieldStr("SEX"));
    // The variable in memory is still called SEX, so it is renamed and saved here. The structure
    // journal is removed only after that save.
    KMisc::GetVar("SEX")->Name = "GENDER";
    KMisc::SaveStructure();
    QFile::remove(fastdb::StructureJournalPath(file(".DBF")));
    EXPECT_TRUE(host.table.Active());
    EXPECT_EQ(fieldNames().indexOf("GENDER"), 3);
    host.table.Close();
    const QByteArray renamed = readFile(file(".DBF"));
    // Bytes 8 and 9 of a DBF header give its length, low byte first: 0xC8 and 0x01 make 200 + 256
    // = 456. The casts stop a byte above 127 from being extended as a negative number. Comparing
    // from there skips the renamed field.
    const int header = static_cast<quint8>(dbf[8]) | static_cast<quint8>(dbf[9]) << 8;
    EXPECT_TRUE(renamed.mid(header) == dbf.mid(header)) << "the records are as they were";
    EXPECT_EQ(readFile(file(".FPT")), fpt);
    EXPECT_TRUE(readFile(file(".VLB")).contains("GENDER\t2"));
    EXPECT_FALSE(QFileInfo::exists(fastdb::LabelJournalPath(file(".DBF"))));
}

TEST_F(FastdbCaseTable, AFailedRenameKeepsTheLabelFile) {
    const QByteArray vlb = readFile(file(".VLB"));
    host.table.Close();
    const QByteArray dbf = readFile(file(".DBF"));
    host.table.Open();
    // AGE already exists, so the rename is refused. Had the labels been renamed ahead of the
    // table, those of SEX would now stand under AGE.
    EXPECT_THROW(fastdb::RenameField(file(".DBF"), "SEX", "AGE", fastdb::GetFieldStr("SEX")), kv::dbf::EDbfError);
    EXPECT_TRUE(host.table.Active());
    EXPECT_EQ(readFile(file(".VLB")), vlb);
    EXPECT_EQ(readFile(file(".DBF")), dbf);
}

}  // namespace

}  // namespace fastdb_test
