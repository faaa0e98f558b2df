/*
 * Checks how the support database's schema is turned into the engine's own field and index
 * definitions. Each table of Sup::Schema() is converted and compared by position with a list
 * written out here, then converted on to the platform's field types, which the in-memory database
 * must share. The real tables have no indexes, so a made-up table tests that conversion.
 */
#include "MemSupportDatabase.h"
#include "support/QtPrint.h"
#include "core/SupportSchemaZOR.h"
#include "dbengine/components/ZORDataSet.h"
#include "platform/dataset/FieldDefs.h"

#include <gtest/gtest.h>

namespace kvtest::support_schema_zor_test {
namespace {

// Has no name: the converted name is compared with the schema's own, and the rest with these
// values.
struct EngineField {
    TZORAdvancedFieldType type;
    qint32 size;
    TCompressionAlgorithm compression;
    quint8 level;
};

// What the engine is asked to create, table by table.
const std::map<QString, std::vector<EngineField>> kEngine{
    {"OUTPUT",
     {{aftAutoIncInteger, 0, caNone, 0},
      {aftDateTime, 0, caNone, 0},
      {aftWideMemo, 0, caZLIB, 2},
      {aftInteger, 0, caNone, 0},
      {aftBlob, 0, caZLIB, 2},
      {aftBlob, 0, caZLIB, 2},
      {aftInteger, 0, caZLIB, 2}}},
    {"LogT",
     {{aftInteger, 0, caNone, 0},
      {aftDateTime, 0, caNone, 0},
      {aftWideChar, 3, caNone, 0},
      {aftWideMemo, 0, caZLIB, 9},
      {aftWideMemo, 0, caZLIB, 9}}},
    {"MM",
     {{aftAutoIncInteger, 0, caNone, 0},
      {aftWideMemo, 0, caZLIB, 9},
      {aftInteger, 0, caNone, 0},
      {aftBlob, 0, caZLIB, 9},
      {aftInteger, 0, caNone, 0}}},
    {"Miscdata", {{aftInteger, 0, caNone, 0}, {aftWideMemo, 0, caNone, 0}, {aftWideMemo, 0, caZLIB, 9}}},
    {"Link", {{aftChar, 12, caNone, 0}, {aftChar, 12, caNone, 0}, {aftWideMemo, 0, caZLIB, 9}}},
};

TEST(SupportSchemaZOR, EveryTableBecomesTheEnginesAdvancedDefinitions) {
    for (const Sup::TableSchema& table : Sup::Schema()) {
        SCOPED_TRACE(table.name.toStdString());
        TZORAdvFieldDefs defs;
        // A definition left from earlier use. The count below is right only if the conversion
        // clears the list first.
        defs.Add(QStringLiteral("STALE"), aftInteger);
        Sup::ToAdvFieldDefs(table, defs);
        // A table without an entry here makes at() throw, so one added to the schema cannot go
        // unchecked.
        const auto& want = kEngine.at(table.name);
        ASSERT_EQ(defs.Count(), qint32(want.size()));
        for (qint32 i = 0; i < defs.Count(); ++i) {
            const TZORAdvFieldDef& d = *defs[i];
            SCOPED_TRACE(d.Name().toStdString());
            EXPECT_EQ(d.Name(), table.fields[size_t(i)].name);
            EXPECT_EQ(d.DataType(), want[size_t(i)].type);
            EXPECT_EQ(d.Size(), want[size_t(i)].size);
            EXPECT_FALSE(d.Required());
            // Compression is carried over for fields of any type: PageRandomKey is an integer and
            // still has ZLIB at level 2.
            EXPECT_EQ(d.BLOBCompressionAlgorithm(), want[size_t(i)].compression);
            EXPECT_EQ(d.BLOBCompressionMode(), want[size_t(i)].level);
        }
        // The in-memory stand-in of the tests gives its fields the types the engine's do.
        TFieldDefs platform;
        // If these types differed, tests run on the in-memory database would say little about the
        // real one.
        ConvertAdvFieldDefsToFieldDefs(defs, platform);
        ASSERT_EQ(platform.Count(), defs.Count());
        for (int i = 0; i < platform.Count(); ++i)
            EXPECT_EQ(platform[i]->DataType, MemSupportDatabase::typeOf(table.fields[size_t(i)].type))
                << platform[i]->Name.toStdString();

        TZORAdvIndexDefs indexes;
        Sup::ToAdvIndexDefs(table, indexes);
        EXPECT_EQ(indexes.Count(), 0);
    }
}

TEST(SupportSchemaZOR, IndexesBecomeAdvancedIndexDefinitions) {
    Sup::TableSchema table{QStringLiteral("T"), {}, {{QStringLiteral("ByKey"), {"A", "B"}, true}, {QStringLiteral("ByC"), {"C"}, false}}};
    TZORAdvIndexDefs defs;
    Sup::ToAdvIndexDefs(table, defs);
    ASSERT_EQ(defs.Count(), 2);
    EXPECT_EQ(defs[0]->Name(), QStringLiteral("ByKey"));
    // The engine takes the fields of an index as one text, joined by semicolons in key order.
    EXPECT_EQ(defs[0]->Fields(), QStringLiteral("A;B"));
    EXPECT_TRUE(defs[0]->Options().testFlag(ixUnique));
    // The second index has its flag off, which shows that unique is not simply set on each one.
    EXPECT_FALSE(defs[1]->Options().testFlag(ixUnique));
}

}  // namespace
}  // namespace kvtest::support_schema_zor_test
