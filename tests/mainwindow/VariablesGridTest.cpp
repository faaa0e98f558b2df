// The variables grid's rules over a real case table: value texts, edit rights and editors,
// storing and pasting values.

#include <vector>

#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include "core/VariableFixture.h"
#include "mainwindow/VariablesGrid.h"

namespace variables_grid_test {

using namespace MainUnit;

namespace {

const QString kAll = QStringLiteral("11111111111111111111");

// Positions count from 1, as the rights are numbered, so position 15 clears index 14. The string
// is a copy, so kAll keeps its ones for the next call. The position must lie between 1 and the
// length of kAll.
QString rightsWithout(int position) {
    QString r = kAll;
    r[position - 1] = u'0';
    return r;
}

// gtest builds a new fixture for each test, so labels, flags and values changed in one test don't
// reach the next.
class VariablesGridTest : public kvtest::VariableTest {
protected:
    // This override replaces the base SetUp, which therefore has to be called explicitly.
    void SetUp() override {
        VariableTest::SetUp();
        // K1 has a value in every field but PIC, while K2 has only its key and name and serves as
        // the empty case. Tests start on K1 and reach K2 with Next().
        makeTable("R3C_N0,C,10;NAME,NVARCHAR,20;SEX,INTEGER,4,NULL;AGE,INTEGER,4,NULL;SCORE,DOUBLE,10,2,NULL;"
                  "OK,LOGICAL,1,NULL;BORN,DATE,8,NULL;DOC,BINARY,10,NULL;PIC,BINARY,10,NULL;NOTE,MEMO,10,NULL",
                  {{"K1", "Alice", 2, 41, 3.5, true, QDate(2001, 2, 3), QByteArray("{\\rtf1 x}"), QVariant(), "memo"},
                   {"K2", "Bruno", QVariant(), QVariant(), QVariant(), QVariant(), QVariant(), QVariant(), QVariant(),
                    QVariant()}});
        // A label reads "value = 'text'". K1 holds 2 and so shows Female; the third label starts
        // with an asterisk to test that the editor's list leaves it out.
        KMisc::GetVar("SEX")->ValueLabel = {"1 = 'Male'", "2 = 'Female'", "3 = '*Retired'"};
        // PIC and DOC are both BINARY fields with the same definition, so these two calls are what
        // lets the grid tell an image from a document.
        KMisc::SetAsImage("PIC", QString());
        KMisc::SetAsDocument("DOC", QString());
    }
    // Reads the current record, so the same call gives another text after the table moves. The
    // field must exist, because its pointer is dereferenced at once.
    QString text(const char* field) { return GridValueText(host.table, *host.table.FieldByName(field)); }
    TField* field(const char* name) { return host.table.FieldByName(name); }
};

TEST_F(VariablesGridTest, ValueTextsFollowTheFieldTypes) {
    EXPECT_EQ(GridVariableNames(host.table).first(), QStringLiteral("NAME"));
    EXPECT_FALSE(GridVariableNames(host.table).contains("R3C_N0"));
    EXPECT_EQ(text("NAME"), QStringLiteral("Alice"));
    EXPECT_EQ(text("SEX"), QStringLiteral("Female"));
    EXPECT_EQ(text("AGE"), QStringLiteral("41"));
    EXPECT_EQ(text("SCORE"), QStringLiteral("3.5"));
    EXPECT_EQ(text("OK"), QStringLiteral("True"));
    // Capitals mark a filled field and small letters an empty one: DOC holds data in K1 and gives
    // [DOCUMENT], PIC is null and gives [image].
    EXPECT_EQ(text("DOC"), QStringLiteral("[DOCUMENT]"));
    EXPECT_EQ(text("PIC"), QStringLiteral("[image]"));
    EXPECT_EQ(text("NOTE"), QStringLiteral("[MEMO]"));
    host.table.Next();
    // Nulls give an empty text, not "0" or "False", so a missing value can't be mistaken for a
    // real one.
    for (const char* empty : {"SEX", "AGE", "SCORE", "OK"}) EXPECT_EQ(text(empty), QString()) << empty;
    EXPECT_EQ(text("DOC"), QStringLiteral("[document]"));
    EXPECT_EQ(text("NOTE"), QStringLiteral("[memo]"));
}

TEST_F(VariablesGridTest, ALongLabelIsCutTo250Characters) {
    // The label belongs to 41, the age in K1, so the text comes from the label and not from the
    // number; 300 characters go in and 250 come out.
    KMisc::GetVar("AGE")->ValueLabel = {"41 = '" + QString(300, u'x') + "'"};
    EXPECT_EQ(text("AGE"), QString(250, u'x'));
}

TEST_F(VariablesGridTest, EditRightsFollowRightsAndVariables) {
    KMisc::GetVar("AGE")->ReadOnly = true;
    struct Case {
        const char* variable;
        QString rights;
        bool editable;
    };
    // Each refusal has one cause: the second row lacks right 15, AGE is read-only, and the last
    // three are refused for their field type although every right is granted.
    const Case cases[] = {{"NAME", kAll, true},
                          {"NAME", rightsWithout(15), false},
                          {"NAME", rightsWithout(4), true},  // cell selection asks only for right 15
                          {"AGE", kAll, false},
                          {"DOC", kAll, false},
                          {"PIC", kAll, false},
                          {"NOTE", kAll, false}};
    for (const Case& c : cases)
        EXPECT_EQ(CellEditable(c.rights, host.table, c.variable), c.editable)
            << c.variable << " " << c.rights.toStdString();
    // Starting the editor needs right 4 as well.
    EXPECT_EQ(ChooseEditor(rightsWithout(4), host.table, "NAME").kind, EditorKind::None);
    // Here every right is granted, so the ReadOnly flag set above is what denies the editor.
    EXPECT_EQ(ChooseEditor(kAll, host.table, "AGE").kind, EditorKind::None);
}

TEST_F(VariablesGridTest, EditorsByLabelsAndTypes) {
    // SEX is an INTEGER field, but its value labels take precedence over the type and lead to a
    // list.
    const EditorChoice labels = ChooseEditor(kAll, host.table, "SEX");
    EXPECT_EQ(labels.kind, EditorKind::LabelList);
    EXPECT_EQ(labels.items, (QStringList{"Male", "Female", "<new value>"}));  // "*" labels hidden
    // The last two arguments are the texts shown for true and false, and the list offers them in
    // that order.
    const EditorChoice flag = ChooseEditor(kAll, host.table, "OK", "Vrai", "Faux");
    EXPECT_EQ(flag.kind, EditorKind::BoolList);
    EXPECT_EQ(flag.items, (QStringList{"Vrai", "Faux"}));
    EXPECT_EQ(ChooseEditor(kAll, host.table, "BORN").kind, EditorKind::Date);
    EXPECT_EQ(ChooseEditor(kAll, host.table, "NAME").kind, EditorKind::Text);
}

TEST_F(VariablesGridTest, StoringValues) {
    EXPECT_EQ(StoreGridValue(host.table, "SEX", "male"), StoreResult::Stored);  // a label, any case
    EXPECT_EQ(field("SEX")->AsInteger(), 1);
    // The spaces around the variable name are ignored, and a value of blanks counts as empty.
    EXPECT_EQ(StoreGridValue(host.table, " AGE ", "  "), StoreResult::Stored);
    EXPECT_TRUE(field("AGE")->IsNull());  // cleared, not 0
    EXPECT_EQ(StoreGridValue(host.table, "SCORE", ""), StoreResult::Stored);
    EXPECT_TRUE(field("SCORE")->IsNull());
    EXPECT_EQ(StoreGridValue(host.table, "SCORE", "7.25"), StoreResult::Stored);
    EXPECT_DOUBLE_EQ(field("SCORE")->AsFloat(), 7.25);
    EXPECT_EQ(StoreGridValue(host.table, "NAME", "Alicia"), StoreResult::Stored);
    EXPECT_EQ(field("NAME")->AsString(), QStringLiteral("Alicia"));
    EXPECT_TRUE(ui.messages.empty());

    EXPECT_EQ(StoreGridValue(host.table, "AGE", "forty"), StoreResult::Invalid);
    // AGE was cleared above, so still being null shows that the refused text wrote nothing.
    EXPECT_TRUE(field("AGE")->IsNull());
    EXPECT_EQ(StoreGridValue(host.table, "BORN", "not a date"), StoreResult::InvalidDate);
    EXPECT_EQ(field("BORN")->AsDateTime().date(), QDate(2001, 2, 3));
    // Only the two refusals gave a message, one each. ASSERT stops here on another count, since
    // the next line reads the second entry.
    ASSERT_EQ(ui.messages.size(), 2u);
    EXPECT_EQ(ui.messages[1].message, QStringLiteral("Invalid value"));
    // Refused values must not leave the table in edit state either.
    EXPECT_EQ(host.table.State(), dsBrowse);
}

TEST_F(VariablesGridTest, StoringKeepsTheCaseCurrentInAFilteredSortedTable) {
    // K1 and K2 are records 1 and 2, so each new name carries its own record number: N5 is record
    // 5.
    for (int i = 3; i <= 12; ++i) {
        host.table.Append();
        host.table.FieldByName("NAME")->SetAsString(QStringLiteral("N%1").arg(i));
        host.table.Post();
    }
    host.table.AdsCreateIndex("MAIN", "RECNO()");
    host.table.AdsSetIndexByOrder(1);
    host.table.SetFilter("'N' $ TRIM(NAME)");
    host.table.SetFiltered(true);
    host.table.AdsGotoRecord(5);
    // "Other" has no capital N, so the stored record no longer meets the filter. It must stay
    // current all the same, or the next value would go to another case.
    EXPECT_EQ(StoreGridValue(host.table, "NAME", "Other"), StoreResult::Stored);  // leaves the filter
    EXPECT_EQ(host.table.AdsGetRecordNum(), 5u);
    EXPECT_EQ(field("NAME")->AsString(), QStringLiteral("Other"));
}

TEST_F(VariablesGridTest, ABooleanIsTrueOnlyForTheShownTrueLabel) {
    EXPECT_EQ(StoreGridValue(host.table, "OK", "Vrai", "Vrai"), StoreResult::Stored);
    EXPECT_TRUE(field("OK")->AsBoolean());
    // "True" is not the label shown here, so it stores false and still reports Stored, not
    // Invalid.
    EXPECT_EQ(StoreGridValue(host.table, "OK", "True", "Vrai"), StoreResult::Stored);
    EXPECT_FALSE(field("OK")->AsBoolean());
    EXPECT_EQ(StoreGridValue(host.table, "OK", "True"), StoreResult::Stored);
    EXPECT_TRUE(field("OK")->AsBoolean());
}

TEST_F(VariablesGridTest, PastingChecksNumbers) {
    QString cell;
    EXPECT_TRUE(PasteGridValue(host.table, "NAME", "Zoe", cell));
    EXPECT_EQ(cell, QStringLiteral("Zoe"));
    EXPECT_TRUE(PasteGridValue(host.table, "AGE", "52", cell));
    EXPECT_EQ(cell, QStringLiteral("52"));
    // A decimal comma is accepted, and the cell receives the text as pasted, without conversion to
    // a point.
    EXPECT_TRUE(PasteGridValue(host.table, "SCORE", "2,5", cell));
    EXPECT_EQ(cell, QStringLiteral("2,5"));
    EXPECT_TRUE(ui.messages.empty());
    EXPECT_FALSE(PasteGridValue(host.table, "AGE", "12a", cell));
    EXPECT_FALSE(PasteGridValue(host.table, "SEX", "2", cell));  // labelled: nothing
    EXPECT_FALSE(PasteGridValue(host.table, "BORN", "2001-01-01", cell));
    // Three pastes were refused but only "12a" gave a message; the labelled SEX and the date BORN
    // are refused silently, even though 2 is a valid SEX value.
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_EQ(ui.messages[0].message, QStringLiteral("Not a valid number"));
}

}  // namespace

}  // namespace variables_grid_test
