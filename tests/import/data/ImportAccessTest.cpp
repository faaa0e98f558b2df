// No program on Debian writes Access databases, so these tests drive the type table with the
// column descriptions libmdb delivers (its stored type codes and sizes) instead of a file.

#include "core/VariableFixture.h"

#include "import/data/ImportAccess.h"
#include "platform/access/MdbDatabase.h"

#include <QFileInfo>

#include <gtest/gtest.h>

#include <mdbtools.h>

namespace import_access_test {

namespace {

// Each row gives a stored type and size and the field planned for it. When made is false there is
// no field, and unrecognized tells whether the user should hear of it: OLE and replication ID
// columns are dropped quietly, binary and complex ones are reported. Text of 250 stays NVARCHAR at
// its own length, but text of 255 becomes the memo type T.
TEST(ImportAccessTypes, EveryStoredColumnTypeMapsAsTheTypeTableSays) {
    KMisc::ResetVariables();
    const struct {
        int stored, size;
        bool made;
        const char* letter;
        int length, decimals;
        bool unrecognized;
    } cases[] = {
        {MDB_BOOL, 1, true, "L", 1, 0, false},
        {MDB_BYTE, 1, true, "I", 4, 0, false},
        {MDB_INT, 2, true, "I", 4, 0, false},
        {MDB_LONGINT, 4, true, "I", 4, 0, false},
        {MDB_MONEY, 8, true, "B", 10, 2, false},
        {MDB_FLOAT, 4, true, "B", 10, 2, false},
        {MDB_DOUBLE, 8, true, "B", 10, 2, false},
        {MDB_DATETIME, 8, true, "D", 10, 0, false},
        {MDB_BINARY, 255, false, "", 0, 0, true},
        {MDB_TEXT, 50, true, "NVARCHAR", 50, 0, false},
        {MDB_TEXT, 250, true, "NVARCHAR", 250, 0, false},
        {MDB_TEXT, 255, true, "T", 10, 0, false},
        {MDB_OLE, 0, false, "", 0, 0, false},
        {MDB_MEMO, 0, true, "T", 10, 0, false},
        {MDB_REPID, 16, false, "", 0, 0, false},
        {MDB_NUMERIC, 17, true, "B", 10, 2, false},
        {MDB_COMPLEX, 4, false, "", 0, 0, true},
    };
    for (const auto& c : cases) {
        const ImportAccess::FieldPlan p = ImportAccess::FieldForType(kv::access::MdbTypeCode(c.stored), c.size);
        EXPECT_EQ(p.made, c.made) << c.stored;
        EXPECT_EQ(p.unrecognized, c.unrecognized) << c.stored;
        // Letter, length and decimals are compared only for types that yield a field.
        if (c.made) {
            EXPECT_EQ(p.letter, QString(c.letter)) << c.stored;
            EXPECT_EQ(p.length, c.length) << c.stored;
            EXPECT_EQ(p.decimals, c.decimals) << c.stored;
        }
    }
    // FieldForType receives the code MdbTypeCode returns, not the stored one; a numeric column
    // arrives as 20.
    EXPECT_EQ(kv::access::MdbTypeCode(MDB_NUMERIC), 20);
    // Access 2000 and later store two bytes a character.
    EXPECT_EQ(kv::access::MdbTextSize(510, true), 255);
    // In the older format a character takes one byte, so the size is already the length.
    EXPECT_EQ(kv::access::MdbTextSize(50, false), 50);
}

// The MSys prefix is matched with its case, so a user's own "msys_own" is still offered, and the
// order of the tables is kept.
TEST(ImportAccessNames, SystemTablesAreNotOfferedAndNamesAreFixed) {
    EXPECT_EQ(ImportAccess::OfferedTables({"MSysObjects", "Customers", "MSysACEs", "msys_own", "Orders"}),
              QStringList({"Customers", "msys_own", "Orders"}));
    // Names are put in upper case, other characters become underscores, leading digits and
    // underscores go, and ten characters remain: "CUSTOMER_ID" is cut to "CUSTOMER_I". Upper case
    // must come before the replacement, or the ß of "Größe" would become an underscore instead of
    // SS. When nothing is left, as with "123", the position supplies FIELD4.
    const struct {
        const char* in;
        int position;
        const char* out;
    } names[] = {{"Customer ID", 1, "CUSTOMER_I"}, {"1st name", 2, "ST_NAME"}, {"e-mail", 3, "E_MAIL"},
                 {"123", 4, "FIELD4"},          {"Größe", 5, "GR_SSE"},     {"_x", 6, "X"}};
    for (const auto& n : names)
        EXPECT_EQ(ImportAccess::ProjectFieldName(QString::fromUtf8(n.in), n.position), QString(n.out)) << n.in;
}

class ImportAccessTable : public kvtest::VariableTest {};

// The numbers in each column are its translated type code and size. Photo (11) and Attach (18)
// both get no field, but only Attach causes a message.
TEST_F(ImportAccessTable, CreatefileDefinesTheFieldsAndReportsUnknownTypes) {
    const std::vector<kv::access::FieldInfo> fields = {
        {"ID", 4, 4},        {"Name", 10, 40},     {"Notes", 12, 0},  {"Joined", 8, 8},
        {"Active", 1, 1},    {"Score", 7, 8},      {"Photo", 11, 0},  {"Attach", 18, 4},
        {"Comment", 10, 255}};
    QStringList mapping;
    ASSERT_TRUE(ImportAccess::Createfile(fields, file(".DBF"), mapping));
    // Each entry pairs the new field name with the Access column name; columns that were dropped
    // have no entry.
    EXPECT_EQ(mapping, QStringList({"ID=ID", "NAME=Name", "NOTES=Notes", "JOINED=Joined", "ACTIVE=Active",
                                    "SCORE=Score", "COMMENT=Comment"}));
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_EQ(ui.messages[0].message, QStringLiteral("Attach  Data type unrecognized: 18"));
    host.table.DatabaseName = path();
    host.table.TableName = "KVDProj.DBF";
    host.table.Open();
    // R3C_N0 is added in front by Createfile itself. It has no source column, which is why the
    // mapping does not list it.
    EXPECT_EQ(fieldNames(), QStringList({"R3C_N0", "ID", "NAME", "NOTES", "JOINED", "ACTIVE", "SCORE", "COMMENT"}));
    EXPECT_EQ(host.table.FieldByName("ID")->DataType(), ftInteger);
    EXPECT_EQ(host.table.FieldByName("NAME")->DataType(), ftWideString);
    EXPECT_EQ(host.table.FieldByName("NAME")->Size(), 40);
    EXPECT_EQ(host.table.FieldByName("NOTES")->DataType(), ftBlob);
    // An Access date and time column becomes a date-only field.
    EXPECT_EQ(host.table.FieldByName("JOINED")->DataType(), ftDate);
    EXPECT_EQ(host.table.FieldByName("ACTIVE")->DataType(), ftBoolean);
    EXPECT_EQ(host.table.FieldByName("SCORE")->DataType(), ftFloat);
    EXPECT_EQ(host.table.FieldByName("COMMENT")->DataType(), ftBlob);
}

// The file is 4096 bytes of one letter, so it opens as a file but has no database header. The
// import must return false with a message and leave no table behind, whereas constructing
// MdbDatabase directly on a missing file throws.
TEST_F(ImportAccessTable, AFileThatIsNoAccessDatabaseLeavesNoTable) {
    const QString mdb = writeFile("bad.mdb", QByteArray(4096, 'x'));
    EXPECT_FALSE(ImportAccess::ImportAccessTable(mdb, "Customers", path("KVDProj")));
    EXPECT_FALSE(ui.messages.empty());
    EXPECT_FALSE(QFileInfo::exists(file(".DBF")));
    EXPECT_THROW(kv::access::MdbDatabase(path("missing.mdb")), kv::access::EAccessError);
}

}  // namespace

}  // namespace import_access_test
