/*
 * Checks the engine's field-type table, and the lookups and predicates that go with it, against
 * expectations written out by hand. ParseTable turns the documented text table into rows,
 * translating type names to numbers through two name arrays, and the first test compares those
 * rows with the engine's own in order. Row order matters beyond that test: the conversion tests
 * expect the topmost matching row to decide, so moving a row can change what a conversion returns.
 * The last tests cover the type predicates and memory sizes, and reuse the name arrays to label
 * failures by enum value.
 */
#include "dbengine/core/ZORConverts.h"
#include "dbengine/core/ZORException.h"

#include <gtest/gtest.h>

#include <QStringList>

#include <map>

namespace types_test {

namespace {

// The type table as the engine documents it, row by row (name, advanced, base, data-set type).
const char* const TypeTableText = R"(
| 1 | "CHAR" | `aftChar` | `bftChar` | `ftFixedChar` |
| 2 | "FIXEDCHAR" | `aftChar` | `bftChar` | `ftFixedChar` |
| 3 | "STRING" | `aftString` | `bftVarchar` | `ftString` |
| 4 | "VARCHAR" | `aftString` | `bftVarchar` | `ftString` |
| 5 | "VARCHAR2" | `aftString` | `bftVarchar` | `ftString` |
| 6 | "WIDECHAR" | `aftWideChar` | `bftWideChar` | `ftWideString` |
| 7 | "FIXEDWIDECHAR" | `aftWideChar` | `bftWideChar` | `ftWideString` |
| 8 | "WIDESTRING" | `aftWideString` | `bftWideVarchar` | `ftWideString` |
| 9 | "WIDEVARCHAR" | `aftWideString` | `bftWideVarchar` | `ftWideString` |
| 10 | "SMALLINT" | `aftSmallint` | `bftSignedInt16` | `ftSmallint` |
| 11 | "SIGNEDINT16" | `aftSmallint` | `bftSignedInt16` | `ftSmallint` |
| 12 | "SHORTINT" | `aftShortint` | `bftSignedInt8` | `ftSmallint` |
| 13 | "SIGNEDINT8" | `aftShortint` | `bftSignedInt8` | `ftSmallint` |
| 14 | "INTEGER" | `aftInteger` | `bftSignedInt32` | `ftInteger` |
| 15 | "SIGNEDINT32" | `aftInteger` | `bftSignedInt32` | `ftInteger` |
| 16 | "LARGEINT" | `aftLargeint` | `bftSignedInt64` | `ftLargeint` |
| 17 | "INT64" | `aftLargeint` | `bftSignedInt64` | `ftLargeint` |
| 18 | "SIGNEDINT64" | `aftLargeint` | `bftSignedInt64` | `ftLargeint` |
| 19 | "WORD" | `aftWord` | `bftUnsignedInt16` | `ftWord` |
| 20 | "UNSIGNEDINT16" | `aftWord` | `bftUnsignedInt16` | `ftWord` |
| 21 | "BYTE" | `aftByte` | `bftUnsignedInt8` | `ftWord` |
| 22 | "UNSIGNEDINT8" | `aftByte` | `bftUnsignedInt8` | `ftWord` |
| 23 | "CARDINAL" | `aftCardinal` | `bftUnsignedInt32` | `ftLargeint` |
| 24 | "UNSIGNEDINT32" | `aftCardinal` | `bftUnsignedInt32` | `ftLargeint` |
| 25 | "AUTOINC" | `aftAutoInc` | `bftSignedInt32` | `ftAutoInc` |
| 26 | "AUTOINCSHORTINT" | `aftAutoIncShortint` | `bftSignedInt8` | `ftAutoInc` |
| 27 | "AUTOINCSMALLINT" | `aftAutoIncSmallint` | `bftSignedInt16` | `ftAutoInc` |
| 28 | "AUTOINCINTEGER" | `aftAutoIncInteger` | `bftSignedInt32` | `ftAutoInc` |
| 29 | "AUTOINCLARGEINT" | `aftAutoIncLargeint` | `bftSignedInt64` | `ftLargeint` |
| 30 | "AUTOINCBYTE" | `aftAutoIncByte` | `bftUnsignedInt8` | `ftAutoInc` |
| 31 | "AUTOINCWORD" | `aftAutoIncWord` | `bftUnsignedInt16` | `ftAutoInc` |
| 32 | "AUTOINCCARDINAL" | `aftAutoIncCardinal` | `bftUnsignedInt32` | `ftAutoInc` |
| 33 | "FLOAT" | `aftDouble` | `bftDouble` | `ftFloat` |
| 34 | "FLOAT" | `aftDouble` | `bftDouble` | `ftBCD` |
| 35 | "SINGLE" | `aftSingle` | `bftSingle` | `ftFloat` |
| 36 | "DOUBLE" | `aftDouble` | `bftDouble` | `ftFloat` |
| 37 | "EXTENDED" | `aftExtended` | `bftExtended` | `ftFloat` |
| 38 | "LOGICAL" | `aftBoolean` | `bftLogical` | `ftBoolean` |
| 39 | "BOOLEAN" | `aftBoolean` | `bftLogical` | `ftBoolean` |
| 40 | "BOOL" | `aftBoolean` | `bftLogical` | `ftBoolean` |
| 41 | "BIT" | `aftBoolean` | `bftLogical` | `ftBoolean` |
| 42 | "CURRENCY" | `aftCurrency` | `bftCurrency` | `ftCurrency` |
| 43 | "MONEY" | `aftCurrency` | `bftCurrency` | `ftCurrency` |
| 44 | "DATE" | `aftDate` | `bftDate` | `ftDate` |
| 45 | "TIME" | `aftTime` | `bftTime` | `ftTime` |
| 46 | "DATETIME" | `aftDateTime` | `bftDateTime` | `ftDateTime` |
| 47 | "TIMESTAMP" | `aftTimeStamp` | `bftDateTime` | `ftTimeStamp` |
| 48 | "BYTES" | `aftBytes` | `bftBytes` | `ftBytes` |
| 49 | "VARBYTES" | `aftVarBytes` | `bftVarBytes` | `ftVarBytes` |
| 50 | "BLOB" | `aftBlob` | `bftBlob` | `ftBlob` |
| 51 | "BLOB" | `aftBlob` | `bftBlob` | `ftParadoxOle` |
| 52 | "BLOB" | `aftBlob` | `bftBlob` | `ftTypedBinary` |
| 53 | "BLOB" | `aftBlob` | `bftBlob` | `ftDBaseOle` |
| 54 | "BLOB" | `aftBlob` | `bftBlob` | `ftOraBlob` |
| 55 | "BLOB" | `aftBlob` | `bftBlob` | `ftOraClob` |
| 56 | "GRAPHIC" | `aftGraphic` | `bftBlob` | `ftGraphic` |
| 57 | "MEMO" | `aftMemo` | `bftClob` | `ftMemo` |
| 58 | "CLOB" | `aftMemo` | `bftClob` | `ftMemo` |
| 59 | "FORMATTEDMEMO" | `aftFormattedMemo` | `bftClob` | `ftFmtMemo` |
| 60 | "WIDEMEMO" | `aftWideMemo` | `bftWideClob` | `ftWideMemo` |
| 61 | "WIDECLOB" | `aftWideMemo` | `bftWideClob` | `ftWideMemo` |
| 62 | "GUID" | `aftGuid` | `bftChar` | `ftGuid` |
)";

// The position of a name must equal the numeric value of its enumerator: IndexOf returns the
// position, and RowsInOrder compares it with the engine's enum cast to int. "aftUnknown" is 0,
// "aftChar" is 1 and "aftGuid" is 36. A new advanced type therefore has to be inserted here at its
// enum position, and the literal 37 used in ParseTable and Predicates has to grow with it.
const char* const AdvancedNames[] = {"aftUnknown",
                                     "aftChar",
                                     "aftString",
                                     "aftWideChar",
                                     "aftWideString",
                                     "aftShortint",
                                     "aftSmallint",
                                     "aftInteger",
                                     "aftLargeint",
                                     "aftByte",
                                     "aftWord",
                                     "aftCardinal",
                                     "aftAutoInc",
                                     "aftAutoIncShortint",
                                     "aftAutoIncSmallint",
                                     "aftAutoIncInteger",
                                     "aftAutoIncLargeint",
                                     "aftAutoIncByte",
                                     "aftAutoIncWord",
                                     "aftAutoIncCardinal",
                                     "aftSingle",
                                     "aftDouble",
                                     "aftExtended",
                                     "aftBoolean",
                                     "aftCurrency",
                                     "aftDate",
                                     "aftTime",
                                     "aftDateTime",
                                     "aftTimeStamp",
                                     "aftBytes",
                                     "aftVarBytes",
                                     "aftBlob",
                                     "aftGraphic",
                                     "aftMemo",
                                     "aftFormattedMemo",
                                     "aftWideMemo",
                                     "aftGuid"};
// Follows the same rule for base types: position equals enum value, from 0 for "bftUnknown" to 25
// for "bftBFile". MemorySizes also indexes this array directly with an enumerator to print a name,
// so a wrong order would mislabel its failures. The count of 26 is repeated as a literal in
// ParseTable and Predicates.
const char* const BaseNames[] = {"bftUnknown",     "bftChar",         "bftWideChar",      "bftVarchar",
                                 "bftWideVarchar", "bftSignedInt8",   "bftSignedInt16",   "bftSignedInt32",
                                 "bftSignedInt64", "bftUnsignedInt8", "bftUnsignedInt16", "bftUnsignedInt32",
                                 "bftSingle",      "bftDouble",       "bftExtended",      "bftDate",
                                 "bftTime",        "bftDateTime",     "bftBlob",          "bftClob",
                                 "bftWideClob",    "bftLogical",      "bftCurrency",      "bftBytes",
                                 "bftVarBytes",    "bftBFile"};

// Searches linearly and returns the position, which stands for the enum value. A name that is not
// in the list gives -1, which is no position in either array, so a misspelled cell in the text
// table shows up as a mismatch in RowsInOrder and not as type 0, the unknown type.
int IndexOf(const char* const* names, int count, const QString& name) {
    for (int i = 0; i < count; ++i)
        if (name == QLatin1String(names[i])) return i;
    return -1;
}

// Translates a data-set type by name and not by position, because the expected values here are the
// enumerators themselves. This leaves the test independent of how TFieldType is numbered.
TFieldType DataSetType(const QString& name) {
    // Holds the names that occur in the last column of the text table, and is built once, on the
    // first call. A new data-set type in that column needs an entry here as well.
    static const std::map<QString, TFieldType> names = {{"ftFixedChar", ftFixedChar},
                                                        {"ftString", ftString},
                                                        {"ftWideString", ftWideString},
                                                        {"ftSmallint", ftSmallint},
                                                        {"ftInteger", ftInteger},
                                                        {"ftLargeint", ftLargeint},
                                                        {"ftWord", ftWord},
                                                        {"ftAutoInc", ftAutoInc},
                                                        {"ftFloat", ftFloat},
                                                        {"ftBCD", ftBCD},
                                                        {"ftBoolean", ftBoolean},
                                                        {"ftCurrency", ftCurrency},
                                                        {"ftDate", ftDate},
                                                        {"ftTime", ftTime},
                                                        {"ftDateTime", ftDateTime},
                                                        {"ftTimeStamp", ftTimeStamp},
                                                        {"ftBytes", ftBytes},
                                                        {"ftVarBytes", ftVarBytes},
                                                        {"ftBlob", ftBlob},
                                                        {"ftParadoxOle", ftParadoxOle},
                                                        {"ftTypedBinary", ftTypedBinary},
                                                        {"ftDBaseOle", ftDBaseOle},
                                                        {"ftOraBlob", ftOraBlob},
                                                        {"ftOraClob", ftOraClob},
                                                        {"ftGraphic", ftGraphic},
                                                        {"ftMemo", ftMemo},
                                                        {"ftFmtMemo", ftFmtMemo},
                                                        {"ftWideMemo", ftWideMemo},
                                                        {"ftGuid", ftGuid}};
    // Uses at() and not operator[], so an unlisted name throws std::out_of_range and fails the
    // test. Since the map is const, operator[] would not compile anyway.
    return names.at(name);
}

// One parsed line of the text table. The data-set type stays a name until DataSetType resolves it
// during the comparison.
struct Row {
    QString name;
    // Plain int and not the enum types, so that the -1 of an unresolved name can be stored and
    // compared without being forced into an enumerator.
    int adv, base;
    QString dataset;
};

// Splits the text into lines and each line into cells, then looks up the two type columns. Row 1
// becomes name "CHAR", adv 1, base 1 and dataset "ftFixedChar". The leading row number is not
// checked; the order of the lines alone gives each row its index.
std::vector<Row> ParseTable() {
    std::vector<Row> rows;
    // The raw string begins and ends with a line break, so skipping empty parts is what prevents
    // blank rows at both ends of the result.
    for (const QString& line : QString::fromLatin1(TypeTableText).split(u'\n', Qt::SkipEmptyParts)) {
        // Every line begins and ends with a bar. Without SkipEmptyParts an empty cell would come
        // first and shift the columns by one; with it, cells[0] is the row number, cells[1] the
        // name, cells[2] the advanced type, cells[3] the base type and cells[4] the data-set type.
        QStringList cells = line.split(u'|', Qt::SkipEmptyParts);
        // Trimming has to reach the spaces around the bars, and the backquotes and double quotes
        // have to go too, since IndexOf and DataSetType compare whole names exactly.
        for (QString& c : cells) c = c.trimmed().remove(u'`').remove(u'"');
        rows.push_back(
            {cells[1], IndexOf(AdvancedNames, 37, cells[2]), IndexOf(BaseNames, 26, cells[3]), cells[4]});
    }
    return rows;
}

// Pins the complete table: number of rows, order, and all four columns. Rows that look alike still
// matter. Rows 33 and 34 are both "FLOAT" with aftDouble and bftDouble, and differ only in ftFloat
// against ftBCD, which is what lets a lookup by either data-set type find aftDouble.
TEST(TypeTableTest, RowsInOrder) {
    const auto rows = ParseTable();
    // Has to be the fatal ASSERT form: the loop below indexes rows by the engine's count, so
    // carrying on with fewer parsed rows would read past the end of the vector.
    ASSERT_EQ(rows.size(), size_t(ZORFieldTypeRowCount));
    for (int i = 0; i < ZORFieldTypeRowCount; ++i) {
        const TZORFieldTypeRow& r = ZORFieldTypeRow(i);
        // Failures print i + 1, which matches the row numbers written in the text table.
        EXPECT_EQ(QString::fromLatin1(r.Name), rows[size_t(i)].name) << "row " << i + 1;
        EXPECT_EQ(int(r.AdvancedType), rows[size_t(i)].adv) << "row " << i + 1;
        EXPECT_EQ(int(r.BaseType), rows[size_t(i)].base) << "row " << i + 1;
        EXPECT_EQ(r.DataSetType, DataSetType(rows[size_t(i)].dataset)) << "row " << i + 1;
    }
}

// Where several rows match, the first wins.
TEST(TypeTableTest, FirstMatchByAdvancedType) {
    // Lists the 37 advanced types with the base type and name that their topmost row supplies. The
    // name is where order shows: aftDouble gives "FLOAT" from row 33 although row 36 is called
    // "DOUBLE", and aftBoolean gives "LOGICAL" although three more names follow it. aftUnknown has
    // no row, and falls back to bftUnknown and the name "Unknown".
    struct {
        TZORAdvancedFieldType adv;
        TZORBaseFieldType base;
        const char* name;
    } cases[] = {
        {aftUnknown, bftUnknown, "Unknown"},
        {aftChar, bftChar, "CHAR"},
        {aftString, bftVarchar, "STRING"},
        {aftWideChar, bftWideChar, "WIDECHAR"},
        {aftWideString, bftWideVarchar, "WIDESTRING"},
        {aftShortint, bftSignedInt8, "SHORTINT"},
        {aftSmallint, bftSignedInt16, "SMALLINT"},
        {aftInteger, bftSignedInt32, "INTEGER"},
        {aftLargeint, bftSignedInt64, "LARGEINT"},
        {aftByte, bftUnsignedInt8, "BYTE"},
        {aftWord, bftUnsignedInt16, "WORD"},
        {aftCardinal, bftUnsignedInt32, "CARDINAL"},
        {aftAutoInc, bftSignedInt32, "AUTOINC"},
        {aftAutoIncShortint, bftSignedInt8, "AUTOINCSHORTINT"},
        {aftAutoIncSmallint, bftSignedInt16, "AUTOINCSMALLINT"},
        {aftAutoIncInteger, bftSignedInt32, "AUTOINCINTEGER"},
        {aftAutoIncLargeint, bftSignedInt64, "AUTOINCLARGEINT"},
        {aftAutoIncByte, bftUnsignedInt8, "AUTOINCBYTE"},
        {aftAutoIncWord, bftUnsignedInt16, "AUTOINCWORD"},
        {aftAutoIncCardinal, bftUnsignedInt32, "AUTOINCCARDINAL"},
        {aftSingle, bftSingle, "SINGLE"},
        {aftDouble, bftDouble, "FLOAT"},
        {aftExtended, bftExtended, "EXTENDED"},
        {aftBoolean, bftLogical, "LOGICAL"},
        {aftCurrency, bftCurrency, "CURRENCY"},
        {aftDate, bftDate, "DATE"},
        {aftTime, bftTime, "TIME"},
        {aftDateTime, bftDateTime, "DATETIME"},
        {aftTimeStamp, bftDateTime, "TIMESTAMP"},
        {aftBytes, bftBytes, "BYTES"},
        {aftVarBytes, bftVarBytes, "VARBYTES"},
        {aftBlob, bftBlob, "BLOB"},
        {aftGraphic, bftBlob, "GRAPHIC"},
        {aftMemo, bftClob, "MEMO"},
        {aftFormattedMemo, bftClob, "FORMATTEDMEMO"},
        {aftWideMemo, bftWideClob, "WIDEMEMO"},
        {aftGuid, bftChar, "GUID"},
    };
    // Both conversions are checked from the same case because they should agree on the row: a base
    // type taken from one row and a name from another would fail here.
    for (const auto& c : cases) {
        EXPECT_EQ(AdvancedFieldTypeToBaseFieldType(c.adv), c.base) << c.name;
        EXPECT_EQ(AftToStr(c.adv), QLatin1String(c.name));
    }
}

// Every value an advanced type can hold, listed or not, finds the first row of its type from the
// top of the table, or none: the base type and the data set's type both come from that row.
TEST(TypeTableTest, EveryAdvancedTypeValueFindsItsFirstRowOrNone) {
    // Runs over all 256 values of one byte and not just the 37 named types, so values from 37
    // upwards must come back as unknown instead of reading outside the table.
    for (int value = 0; value < 256; ++value) {
        SCOPED_TRACE(value);
        const auto type = TZORAdvancedFieldType(value);
        const TZORFieldTypeRow* first = nullptr;
        // Finds the expected row with a scan of its own. The "!first" condition ends the loop at
        // the first hit; without it a later row would replace the right one. For aftBlob, rows 50
        // to 55 match, and stopping at row 50 gives ftBlob where running on would give ftOraClob.
        for (int i = 0; i < ZORFieldTypeRowCount && !first; ++i)
            if (ZORFieldTypeRow(i).AdvancedType == type) first = &ZORFieldTypeRow(i);
        // A null pointer means that no row has this type, and the unknown enumerators are then
        // expected, without an error.
        EXPECT_EQ(AdvancedFieldTypeToBaseFieldType(type), first ? first->BaseType : bftUnknown);
        EXPECT_EQ(ZORAdvFieldTypeToFieldType(type), first ? first->DataSetType : ftUnknown);
    }
}

TEST(TypeTableTest, FirstMatchByBaseType) {
    // Several advanced types share one base type, so the lookup in this direction loses detail and
    // row order decides the answer. bftSignedInt32 occurs in row 14 (INTEGER) and again in the
    // AUTOINC rows, and must give aftInteger. bftChar also belongs to GUID in row 62 but must give
    // aftChar, and bftDateTime gives aftDateTime ahead of aftTimeStamp. bftBFile is a valid base
    // type without a row, so it is expected to behave like bftUnknown.
    struct {
        TZORBaseFieldType base;
        TZORAdvancedFieldType adv;
        const char* name;
    } cases[] = {
        {bftUnknown, aftUnknown, "Unknown"},
        {bftChar, aftChar, "CHAR"},
        {bftWideChar, aftWideChar, "WIDECHAR"},
        {bftVarchar, aftString, "STRING"},
        {bftWideVarchar, aftWideString, "WIDESTRING"},
        {bftSignedInt8, aftShortint, "SHORTINT"},
        {bftSignedInt16, aftSmallint, "SMALLINT"},
        {bftSignedInt32, aftInteger, "INTEGER"},
        {bftSignedInt64, aftLargeint, "LARGEINT"},
        {bftUnsignedInt8, aftByte, "BYTE"},
        {bftUnsignedInt16, aftWord, "WORD"},
        {bftUnsignedInt32, aftCardinal, "CARDINAL"},
        {bftSingle, aftSingle, "SINGLE"},
        {bftDouble, aftDouble, "FLOAT"},
        {bftExtended, aftExtended, "EXTENDED"},
        {bftDate, aftDate, "DATE"},
        {bftTime, aftTime, "TIME"},
        {bftDateTime, aftDateTime, "DATETIME"},
        {bftBlob, aftBlob, "BLOB"},
        {bftClob, aftMemo, "MEMO"},
        {bftWideClob, aftWideMemo, "WIDEMEMO"},
        {bftLogical, aftBoolean, "LOGICAL"},
        {bftCurrency, aftCurrency, "CURRENCY"},
        {bftBytes, aftBytes, "BYTES"},
        {bftVarBytes, aftVarBytes, "VARBYTES"},
        {bftBFile, aftUnknown, "Unknown"},
    };
    // The name comes from the same topmost row as the advanced type, so bftClob reads as "MEMO"
    // and bftVarchar as "STRING". Error messages that name a base type depend on this choice;
    // VariantTest expects "STRING" and "MEMO" in two of them.
    for (const auto& c : cases) {
        EXPECT_EQ(BaseFieldTypeToAdvancedFieldType(c.base), c.adv) << c.name;
        EXPECT_EQ(BftToStr(c.base), QLatin1String(c.name));
    }
}

TEST(TypeTableTest, DataSetTypes) {
    // From a data-set type to an advanced type the topmost row decides again. ftWideString first
    // occurs in row 6, so it gives aftWideChar and not aftWideString. ftLargeint first occurs in
    // row 16, ahead of the CARDINAL rows, and gives aftLargeint.
    EXPECT_EQ(FieldTypeToZORAdvFieldType(ftWideString), aftWideChar);
    EXPECT_EQ(FieldTypeToZORAdvFieldType(ftBCD), aftDouble);
    EXPECT_EQ(FieldTypeToZORAdvFieldType(ftFloat), aftDouble);
    EXPECT_EQ(FieldTypeToZORAdvFieldType(ftAutoInc), aftAutoInc);
    EXPECT_EQ(FieldTypeToZORAdvFieldType(ftLargeint), aftLargeint);
    EXPECT_EQ(FieldTypeToZORAdvFieldType(ftWord), aftWord);
    EXPECT_EQ(FieldTypeToZORAdvFieldType(ftSmallint), aftSmallint);
    EXPECT_EQ(FieldTypeToZORAdvFieldType(ftOraClob), aftBlob);
    // The opposite direction does not undo the one above. aftCardinal becomes ftLargeint, which
    // converts back to aftLargeint, and aftByte becomes ftWord, which converts back to aftWord.
    // Code that needs the exact advanced type cannot recover it from the data-set type.
    EXPECT_EQ(ZORAdvFieldTypeToFieldType(aftCardinal), ftLargeint);
    EXPECT_EQ(ZORAdvFieldTypeToFieldType(aftByte), ftWord);
    // The exception among the auto-increment types: the others map to ftAutoInc, while the 64-bit
    // one maps to ftLargeint.
    EXPECT_EQ(ZORAdvFieldTypeToFieldType(aftAutoIncLargeint), ftLargeint);
    EXPECT_EQ(ZORAdvFieldTypeToFieldType(aftGuid), ftGuid);
    EXPECT_EQ(ZORAdvFieldTypeToFieldType(aftUnknown), ftUnknown);
    // None of these occurs in the last column of the table, even where an advanced type of similar
    // name exists: aftShortint is stored as ftSmallint, for example. ftUnknown is refused here
    // too, although the opposite conversion returns it quietly for aftUnknown.
    for (TFieldType t : {ftFixedWideChar, ftShortint, ftByte, ftLongWord, ftExtended, ftSingle,
                         ftTimeStampOffset, ftUnknown, ftVariant}) {
        // ADD_FAILURE records a failure without throwing, so reaching it cannot be mistaken for
        // the expected exception, and the loop still goes on to the remaining types.
        try {
            FieldTypeToZORAdvFieldType(t);
            ADD_FAILURE() << "no error for " << int(t);
        } catch (const EZORException& e) {
            // The code and the whole text are both compared. The message carries the numeric value
            // of the rejected type, which the test builds from the same enumerator.
            EXPECT_EQ(e.NativeError, 30289);
            EXPECT_EQ(e.Message(),
                      QStringLiteral("Unknown DataType: '%1' - Native error: 30289").arg(int(t)));
        }
    }
}

TEST(TypeTableTest, Predicates) {
    // Each predicate with the exact set of types it accepts.
    struct {
        // The name of the predicate, with "base" or "adv" added where the function is overloaded
        // for both kinds of type.
        const char* what;
        // A plain function pointer, which the lambdas below convert to because they capture
        // nothing. Each lambda casts the int to the enum its predicate takes, and that cast is
        // what selects the overload.
        bool (*test)(int);
        // The complete set of accepted types; a type left out is expected to be refused. Two
        // entries are easy to get wrong: aftGuid counts as a string, in line with its base type
        // bftChar, but is not sizeable, and bftCurrency is numeric but not an integer.
        std::vector<int> members;
        // The number of values to try: 26 for a predicate on base types, 37 for one on advanced
        // types. The two enums number their types differently. The value 13 is bftDouble in one
        // and aftAutoIncShortint in the other, so a count paired with the wrong enum would test
        // the wrong range.
        int count;
    } cases[] = {
        {"IsStringFieldType(base)",
         [](int t) { return IsStringFieldType(TZORBaseFieldType(t)); },
         {bftChar, bftWideChar, bftVarchar, bftWideVarchar},
         26},
        {"IsStringFieldType(adv)",
         [](int t) { return IsStringFieldType(TZORAdvancedFieldType(t)); },
         {aftChar, aftString, aftWideChar, aftWideString, aftGuid},
         37},
        {"IsWideStringFieldType(base)",
         [](int t) { return IsWideStringFieldType(TZORBaseFieldType(t)); },
         {bftWideChar, bftWideVarchar},
         26},
        {"IsWideStringFieldType(adv)",
         [](int t) { return IsWideStringFieldType(TZORAdvancedFieldType(t)); },
         {aftWideChar, aftWideString},
         37},
        {"IsBLOBFieldType(base)",
         [](int t) { return IsBLOBFieldType(TZORBaseFieldType(t)); },
         {bftBlob, bftClob, bftWideClob},
         26},
        {"IsBLOBFieldType(adv)",
         [](int t) { return IsBLOBFieldType(TZORAdvancedFieldType(t)); },
         {aftBlob, aftGraphic, aftMemo, aftFormattedMemo, aftWideMemo},
         37},
        {"IsBytesFieldType",
         [](int t) { return IsBytesFieldType(TZORAdvancedFieldType(t)); },
         {aftBytes, aftVarBytes},
         37},
        {"IsAutoincFieldType",
         [](int t) { return IsAutoincFieldType(TZORAdvancedFieldType(t)); },
         {aftAutoInc, aftAutoIncShortint, aftAutoIncSmallint, aftAutoIncInteger, aftAutoIncLargeint,
          aftAutoIncByte, aftAutoIncWord, aftAutoIncCardinal},
         37},
        {"IsNumericFieldType",
         [](int t) { return IsNumericFieldType(TZORBaseFieldType(t)); },
         {bftSignedInt8, bftSignedInt16, bftSignedInt32, bftSignedInt64, bftUnsignedInt8, bftUnsignedInt16,
          bftUnsignedInt32, bftSingle, bftDouble, bftExtended, bftCurrency},
         26},
        {"IsIntegerFieldType",
         [](int t) { return IsIntegerFieldType(TZORBaseFieldType(t)); },
         {bftSignedInt8, bftSignedInt16, bftSignedInt32, bftSignedInt64, bftUnsignedInt8, bftUnsignedInt16,
          bftUnsignedInt32},
         26},
        {"IsDateTimeFieldType",
         [](int t) { return IsDateTimeFieldType(TZORBaseFieldType(t)); },
         {bftDate, bftTime, bftDateTime},
         26},
        {"IsSizebleFieldType",
         [](int t) { return IsSizebleFieldType(TZORAdvancedFieldType(t)); },
         {aftChar, aftString, aftWideChar, aftWideString, aftBytes, aftVarBytes},
         37},
    };
    // Tries each value of the enum and not only the members, so that a predicate which accepts too
    // much fails just like one which accepts too little.
    for (const auto& c : cases)
        for (int t = 0; t < c.count; ++t) {
            const bool member = std::find(c.members.begin(), c.members.end(), t) != c.members.end();
            EXPECT_EQ(c.test(t), member) << c.what << " of " << t;
        }
    // Lists the types that are refused instead of those accepted, because they are fewer. A new
    // advanced type is therefore expected to be convertible unless it is added here.
    const std::vector<int> notConvertable = {aftUnknown, aftBytes, aftVarBytes, aftBlob, aftGraphic, aftGuid};
    for (int t = 0; t < 37; ++t)
        EXPECT_EQ(IsConvertableFieldType(TZORAdvancedFieldType(t)),
                  std::find(notConvertable.begin(), notConvertable.end(), t) == notConvertable.end())
            << AdvancedNames[t];
}

TEST(TypeTableTest, MemorySizes) {
    // Sizes in bytes for a declared length. Text counts its terminator: bftVarchar of 20 needs 20
    // + 1 = 21, and bftWideVarchar of 20 needs (20 + 1) * 2 = 42. bftBytes and bftVarBytes take
    // one extra byte as well, so 16 gives 17. For the remaining types the declared length is
    // ignored: bftSignedInt8 with 99 is still 1 byte, and bftClob with 5 is still 10, the same as
    // bftBlob with 0.
    struct {
        TZORBaseFieldType type;
        qint32 size, expected;
    } cases[] = {
        {bftVarchar, 20, 21},   {bftChar, 0, 1},        {bftWideVarchar, 20, 42}, {bftWideChar, 1, 4},
        {bftBytes, 16, 17},     {bftVarBytes, 3, 4},    {bftSignedInt8, 99, 1},   {bftUnsignedInt16, 0, 2},
        {bftSignedInt32, 0, 4}, {bftSignedInt64, 0, 8}, {bftSingle, 0, 4},        {bftDouble, 0, 8},
        {bftExtended, 0, 10},   {bftDate, 0, 4},        {bftTime, 0, 4},          {bftDateTime, 0, 8},
        {bftBlob, 0, 10},       {bftClob, 5, 10},       {bftWideClob, 0, 10},     {bftLogical, 0, 2},
        {bftCurrency, 0, 8},
    };
    // Strings, Extended values and BLOB fields are read some other way than by a size their type
    // fixes; every other type's fixed size is its memory size.
    const std::vector<TZORBaseFieldType> unfixed = {bftVarchar, bftChar,  bftWideVarchar, bftWideChar,
                                                    bftBytes,   bftVarBytes, bftExtended, bftBlob,
                                                    bftClob,    bftWideClob, bftUnknown,  bftBFile};
    // Derives the second expectation from the first: a type outside the unfixed list must report
    // the same number from both functions, and a type inside it must report 0. bftExtended shows
    // the difference, with 10 bytes in memory but a fixed size of 0.
    for (const auto& c : cases) {
        EXPECT_EQ(GetDataSizeInMemory(c.type, c.size), c.expected) << BaseNames[c.type];
        const bool fixed = std::find(unfixed.begin(), unfixed.end(), c.type) == unfixed.end();
        EXPECT_EQ(GetFixedDataSize(c.type), fixed ? c.expected : 0) << BaseNames[c.type];
    }
    // Covers bftUnknown and bftBFile as well, which have no entry among the cases. For them
    // GetFixedDataSize answers 0 and raises nothing.
    for (TZORBaseFieldType t : unfixed) EXPECT_EQ(GetFixedDataSize(t), 0) << BaseNames[t];
    // The same two types are an error for GetDataSizeInMemory, so a caller may ask for the fixed
    // size of such a type but not for its memory size.
    for (TZORBaseFieldType t : {bftUnknown, bftBFile}) {
        try {
            GetDataSizeInMemory(t, 0);
            ADD_FAILURE() << "no error for " << BaseNames[t];
        } catch (const EZORException& e) {
            EXPECT_EQ(e.NativeError, 30050);
            // Both types must be reported as 'Unknown', bftBFile included, since it has no row in
            // the type table to take a name from. Only the start of the message is compared.
            EXPECT_TRUE(e.Message().startsWith("Unknown DataType: 'Unknown'"));
        }
    }
}

}  // namespace

}  // namespace types_test
