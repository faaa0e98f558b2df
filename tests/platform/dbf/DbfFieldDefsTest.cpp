/*
 * Checks how the text forms of field definitions are turned into FieldDefinition values. One
 * definition is name, type, width, then optional decimals, NULL and a position in brackets; lists
 * join such items with semicolons, and change items put the old field name in front. Text that
 * doesn't fit the form must throw EDbfError instead of giving a half-filled definition.
 */
#include "platform/dbf/DbfFieldDefs.h"

#include <gtest/gtest.h>

namespace dbf_field_defs_test {

using namespace kv::dbf;

namespace {

// The definition texts the program composes (field creation, type conversion, record id,
// reordering) and what each must mean.
TEST(DbfFieldDefsTest, DefinitionTextsTheProgramComposes) {
    // Type names and one-letter codes work in either case. The letters can mislead: B is a double
    // and T a binary memo, while Z is a date with time. Widths are kept as written, so DATE,1
    // stays 1 and isn't raised to 8. Position 0 means that none was given.
    const struct {
        const char* text;
        const char* name;
        FieldKind kind;
        int width;
        int decimals;
        bool nullable;
        int position;
    } cases[] = {
        {"R3C_N0,C,12,(1)", "R3C_N0", FieldKind::Char, 12, 0, false, 1},
        {"R3C_N0,Char,12,(1)", "R3C_N0", FieldKind::Char, 12, 0, false, 1},
        {"NAME,NVARCHAR,40", "NAME", FieldKind::WideChar, 40, 0, false, 0},
        {"NAME,CHAR,40", "NAME", FieldKind::Char, 40, 0, false, 0},
        {"AGE,Integer,4,NULL", "AGE", FieldKind::Integer, 4, 0, true, 0},
        {"AGE,I,1,0,NULL", "AGE", FieldKind::Integer, 1, 0, true, 0},
        {"X,double,10,2,NULL", "X", FieldKind::Double, 10, 2, true, 0},
        {"X,B,10,3,NULL", "X", FieldKind::Double, 10, 3, true, 0},
        {"D1,DATE,1,NULL", "D1", FieldKind::Date, 1, 0, true, 0},
        {"D1,d,8,0,NULL", "D1", FieldKind::Date, 8, 0, true, 0},
        {"T1,TIMESTAMP,1,NULL", "T1", FieldKind::DateTime, 1, 0, true, 0},
        {"T1,Z,1,0,NULL", "T1", FieldKind::DateTime, 1, 0, true, 0},
        {"L1,LOGICAL,1,NULL", "L1", FieldKind::Logical, 1, 0, true, 0},
        {"L1,l,1,0,NULL", "L1", FieldKind::Logical, 1, 0, true, 0},
        {"M1,MEMO,10", "M1", FieldKind::Memo, 10, 0, false, 0},
        {"DOC,BINARY,10", "DOC", FieldKind::BinaryMemo, 10, 0, false, 0},
        {"DOC,binary,10,2", "DOC", FieldKind::BinaryMemo, 10, 2, false, 0},
        {"DOC,T,10,0", "DOC", FieldKind::BinaryMemo, 10, 0, false, 0},
        {"PIC,IMAGE,10", "PIC", FieldKind::Image, 10, 0, false, 0},
        {"PIC,G,10,0", "PIC", FieldKind::Image, 10, 0, false, 0},
        {" spaced , char , 5 , NULL , (3) ", "spaced", FieldKind::Char, 5, 0, true, 3},
    };
    for (const auto& c : cases) {
        // Puts the definition text into each failure message, as the checks below look alike for
        // all cases.
        SCOPED_TRACE(c.text);
        const FieldDefinition d = parseFieldDefinition(QString::fromLatin1(c.text));
        EXPECT_EQ(d.spec.name, QString::fromLatin1(c.name));
        EXPECT_EQ(d.spec.kind, c.kind);
        EXPECT_EQ(d.spec.width, c.width);
        EXPECT_EQ(d.spec.decimals, c.decimals);
        EXPECT_EQ(d.spec.nullable, c.nullable);
        EXPECT_EQ(d.position, c.position);
    }
}

TEST(DbfFieldDefsTest, BadDefinitionsAreRefused) {
    // Among the refused forms are a missing name, type or width, an unknown type, a number too
    // many and a width that isn't a number. Positions count from 1, so (0) is an error too.
    for (const char* text :
         {"", ",C,5", "A", "A,", "A,NOPE,5", "A,C", "A,C,5,2,7", "A,C,x", "A,C,5,(0)", "A,C,5,(x)"}) {
        EXPECT_THROW(parseFieldDefinition(QString::fromLatin1(text)), EDbfError) << text;
    }
}

TEST(DbfFieldDefsTest, ListsSplitAtSemicolonsAndSkipEmptyItems) {
    // The doubled and the trailing semicolon each leave an empty item, so five pieces give three
    // definitions.
    const auto defs = parseFieldList(QStringLiteral("A,C,5;B,I,4,NULL;;C,MEMO,10;"));
    // Stops the test here on a wrong size, since the next line reads the third element.
    ASSERT_EQ(defs.size(), 3u);
    EXPECT_EQ(defs[2].spec.kind, FieldKind::Memo);
    EXPECT_EQ(parseDropList(QStringLiteral("A; B ;")), (QStringList{"A", "B"}));
}

TEST(DbfFieldDefsTest, ChangeItemsRenameRetypeAndMove) {
    const auto changes = parseChangeList(
        QStringLiteral("OLD,NEW,CHAR,30;AGE,AGE,DOUBLE,10,0,NULL,(2);X,Y;Z,Z,(5);DOC,DOC,binary,10,2"));
    ASSERT_EQ(changes.size(), 5u);
    EXPECT_EQ(changes[0].oldName, "OLD");
    EXPECT_EQ(changes[0].def.spec.name, "NEW");
    EXPECT_TRUE(changes[0].def.typeGiven);
    EXPECT_EQ(changes[0].def.spec.width, 30);
    EXPECT_EQ(changes[1].def.spec.kind, FieldKind::Double);
    EXPECT_EQ(changes[1].def.position, 2);
    // With only two names the item is a plain rename; typeGiven tells the caller that kind and
    // width were not stated and must not be applied.
    EXPECT_FALSE(changes[2].def.typeGiven);
    EXPECT_EQ(changes[2].def.spec.name, "Y");
    EXPECT_FALSE(changes[3].def.typeGiven);
    // A position may follow the names directly, which moves the field and leaves its type alone.
    EXPECT_EQ(changes[3].def.position, 5);
    EXPECT_EQ(changes[4].def.spec.kind, FieldKind::BinaryMemo);
    EXPECT_THROW(parseChangeList(QStringLiteral("ONLYONE")), EDbfError);
}

}  // namespace

}  // namespace dbf_field_defs_test
