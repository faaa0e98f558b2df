// Variable definition: names, the rows the form keeps, the fields they make, and the tables
// created from them.

#include "import/data/NewFile.h"
#include "import/data/NewProjectSupport.h"
#include "platform/dataimport/ForeignVariables.h"
#include "platform/dbf/DbfTable.h"

#include <QFile>

#include <gtest/gtest.h>

namespace kvtest::new_file_test {
namespace {

using NewFile::NewVariable;
using NewFile::VariableGrid;

using NewFileTest = NewProjectTest;

// Fills in just the name and the type. The tests set lengths, decimals, labels or links themselves
// where a type needs them.
NewVariable variable(const char* name, const char* type) {
    NewVariable v;
    v.name = QString::fromLatin1(name);
    v.dataType = QString::fromLatin1(type);
    return v;
}

TEST_F(NewFileTest, NamesAreRefusedWithTheFirstReasonThatApplies) {
    VariableGrid grid;
    ASSERT_TRUE(NewFile::AddVariable(grid, variable("AGE", "Date")));
    // An empty message means that the name is accepted. The underscore is allowed inside a name,
    // as in A_1, but not at its start, as in _X.
    struct Case {
        const char* name;
        const char* message;
    } const cases[] = {
        {"AGE", "Variable name already exists"},
        {"CITY", "Variable name already exists"},  // a field of the open project
        {"_X", "Variable name contains illegal characters"},
        {"1A", "Variable name contains illegal characters"},
        {"A-B", "Variable name contains illegal characters"},
        {"DATE", "DATE is a reserved word. Please use another name!"},
        {"INSERT", "INSERT is a reserved word. Please use another name!"},
        {"A_1", ""},
    };
    // Names are checked against the grid and against the list of existing fields passed in, so AGE
    // is refused because of the first and CITY because of the second.
    for (const Case& c : cases)
        EXPECT_EQ(NewFile::CheckVariableName(QString::fromLatin1(c.name), grid, {"R3C_N0", "CITY"}),
                  QString::fromLatin1(c.message))
            << c.name;

    // A refused name shows its message and adds nothing; a lower-case one is stored upper-cased.
    EXPECT_FALSE(NewFile::AddVariable(grid, variable("date", "Date")));
    // The count of one also shows that CheckVariableName only returns its text: the loop above had
    // seven refusals and showed none of them.
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_EQ(ui.messages[0].message, QStringLiteral("DATE is a reserved word. Please use another name!"));
    EXPECT_TRUE(NewFile::AddVariable(grid, variable("weight_kg1", "Boolean")));
    EXPECT_EQ(grid.names(), QStringList({"AGE", "WEIGHT_KG1"}));

    // With true a digit is refused and with false it is accepted, in line with 1A and A_1 above.
    // The underscore passes even with true although _X is refused as a name, so this key filter
    // does not replace CheckVariableName.
    EXPECT_TRUE(NewFile::NameKeyAccepted(u'_', true));
    EXPECT_FALSE(NewFile::NameKeyAccepted(u'7', true));
    EXPECT_TRUE(NewFile::NameKeyAccepted(u'7', false));
    EXPECT_FALSE(NewFile::NameKeyAccepted(u'-', false));
}

TEST_F(NewFileTest, RowsShowTheTypeAndKeepWhatTheFieldNeeds) {
    VariableGrid grid;
    NewVariable sex = variable("SEX", "Nominal/Ordinal");
    EXPECT_FALSE(NewFile::CanAdd(sex));  // a nominal variable needs labels
    sex.values = QStringList{"Yes", "No"};
    sex.description = QStringLiteral("Sex");
    EXPECT_TRUE(NewFile::CanAdd(sex));
    NewVariable score = variable("SCORE", "Numeric");
    score.isFloat = true;
    score.decimals = 2;
    NewVariable name = variable("NAME", "Short String");
    name.stringLength = 30;
    // This variable has no values of its own and borrows those of SEX. The blanks around the name
    // are there to be trimmed, as the stored form is @SEX.
    NewVariable borrowed = variable("SEX2", "Nominal/Ordinal");
    borrowed.linkToVar = QStringLiteral(" SEX ");
    for (const NewVariable& v : {sex, score, name, variable("COUNT_", "Numeric"), borrowed})
        ASSERT_TRUE(NewFile::AddVariable(grid, v));
    // A new grid starts with one empty row, which the first variable fills, so five additions give
    // five rows and not six.
    ASSERT_EQ(grid.rows.size(), 5u);  // the first went into the empty row 1
    // The extra column holds whatever the type needs: the labels one per line, the decimals, the
    // length, or @ and the name of the variable whose labels are borrowed. Numeric is shown as
    // Float or Integer depending on isFloat.
    const struct {
        const char* shown;
        const char* extra;
        int code;
    } expected[] = {{"Nominal/Ordinal", "Yes\r\nNo", 0}, {"Float (2)", "2", 11}, {"String (30)", "30", 12},
                    {"Integer", "", 10},                   {"Nominal/Ordinal", "@SEX", 0}};
    for (size_t i = 0; i < grid.rows.size(); ++i) {
        EXPECT_EQ(grid.rows[i].shownType, QString::fromLatin1(expected[i].shown)) << i;
        EXPECT_EQ(grid.rows[i].extra, QString::fromLatin1(expected[i].extra)) << i;
        // The code is worked out from the shown text, so the number in brackets must not disturb
        // it: Float (2) gives 11 and String (30) gives 12.
        EXPECT_EQ(NewFile::DataTypeof(grid.rows[i].shownType), expected[i].code) << i;
    }
    EXPECT_EQ(NewFile::DataTypeof(QStringLiteral("Image")), 7);
    // An unknown type gives -1, which cannot be confused with 0, the code of Nominal/Ordinal.
    EXPECT_EQ(NewFile::DataTypeof(QStringLiteral("Currency")), -1);

    // Moved down and up again, SEX is back in row 0, so the order below is the one in which the
    // variables were added.
    NewFile::MoveDown(grid, 0);
    EXPECT_EQ(grid.rows[1].name, QStringLiteral("SEX"));
    NewFile::MoveUp(grid, 1);
    EXPECT_EQ(grid.rows[0].name, QStringLiteral("SEX"));
    NewFile::MoveDown(grid, 4);  // the last row stays
    EXPECT_EQ(grid.rows[4].name, QStringLiteral("SEX2"));
    // Row 4 is the last of five: it can go up but not down.
    const auto b = NewFile::UpdateButton(grid, 4);
    EXPECT_TRUE(b.up && !b.down && b.remove && b.create);

    // Removing the only variable leaves no row; the next one is appended again.
    VariableGrid one;
    ASSERT_TRUE(NewFile::AddVariable(one, variable("A", "Date")));
    NewFile::Remove(one, 0);
    EXPECT_TRUE(one.rows.empty());
    // Asking for the buttons of an empty grid is allowed, and nothing can be created from it.
    EXPECT_FALSE(NewFile::UpdateButton(one, 0).create);
    ASSERT_TRUE(NewFile::AddVariable(one, variable("B", "Date")));
    EXPECT_EQ(one.names(), QStringList{"B"});
}

TEST_F(NewFileTest, LabelsAreNumberedLineByLine) {
    QStringList labels;
    NewFile::StringToValueList(QStringLiteral("Yes\r\nNo"), labels);
    EXPECT_EQ(labels, QStringList({"1 = 'Yes'", "2 = 'No'"}));
    // The second call replaces the list instead of adding to it, so numbering starts at 1 again.
    // The empty line keeps its number, which leaves c with 3.
    NewFile::StringToValueList(QStringLiteral("a\r\n\r\nc"), labels);
    EXPECT_EQ(labels, QStringList({"1 = 'a'", "2 = ''", "3 = 'c'"}));
    EXPECT_EQ(NewFile::SToLabel(QStringLiteral("12 = 'Twelve'")), QStringLiteral("Twelve"));
    // Lines are trimmed, empty ones dropped, and a repeated label is removed without regard to
    // case; the first spelling stays, so A and the second a disappear.
    EXPECT_EQ(NewFile::CleanValueLines({" a", "A", "", "b", "a "}), QStringList({"a", "b"}));
}

TEST_F(NewFileTest, ABlankTableHasTheCaseIdTheFieldsAndTheirStructure) {
    VariableGrid grid;
    NewVariable sex = variable("SEX", "Nominal/Ordinal");
    sex.values = QStringList{"Yes", "No"};
    sex.description = QStringLiteral("Sex of respondent");
    NewVariable score = variable("SCORE", "Numeric");
    score.isFloat = true;
    score.decimals = 2;
    NewVariable name = variable("NAME", "Short String");
    name.stringLength = 30;
    NewVariable same = variable("SEX2", "Nominal/Ordinal");
    same.linkToVar = QStringLiteral("SEX");
    // The fields are created in this order, which the table of expected fields below relies on.
    for (const NewVariable& v : {sex, score, name, variable("BORN", "Date"), variable("SEEN", "Date & Time"),
                                 variable("OK", "Boolean"), variable("STORY", "Document"), variable("PHOTO", "Image"),
                                 same})
        ASSERT_TRUE(NewFile::AddVariable(grid, v));
    const QString dbf = KMisc::TempPath + "KVDProj.dbf";
    ASSERT_TRUE(NewFile::CreateBlankTable(grid, dbf));

    // The result is read back with the table reader, independently of the grid it was made from.
    kv::dbf::DbfTable t;
    t.open(dbf, kv::dbf::OpenMode::ReadOnly);
    using K = kv::dbf::FieldKind;
    // The case id is put in front of the nine variables, which makes ten fields. NAME has room for
    // 30 characters of two bytes each, hence the length 60.
    const struct {
        const char* name;
        K kind;
        int length;
    } fields[] = {{"R3C_N0", K::Char, 12},   {"SEX", K::Integer, 4},      {"SCORE", K::Double, 8},
                  {"NAME", K::WideChar, 60}, {"BORN", K::Date, 8},         {"SEEN", K::DateTime, 8},
                  {"OK", K::Logical, 1},     {"STORY", K::BinaryMemo, 4}, {"PHOTO", K::BinaryMemo, 4},
                  {"SEX2", K::Integer, 4}};
    ASSERT_EQ(t.fieldCount(), 10);
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(t.fieldName(i), QString::fromLatin1(fields[i].name));
        EXPECT_EQ(t.field(i).kind, fields[i].kind) << fields[i].name;
        EXPECT_EQ(t.field(i).length, fields[i].length) << fields[i].name;
    }
    EXPECT_EQ(t.field(2).decimals, 2);
    EXPECT_EQ(t.recordCount(false), 0u);
    t.close();

    // While this object lives, KMisc::GetVar answers for the new table, so labels and descriptions
    // are those stored beside it.
    kv::dataimport::ForeignVariables scope(dbf);
    EXPECT_EQ(KMisc::GetVar("SEX")->ValueLabel, QStringList({"1 = 'Yes'", "2 = 'No'"}));
    EXPECT_EQ(KMisc::GetVar("SEX")->Description, QStringLiteral("Sex of respondent"));
    // The link is stored as the position of SEX, which is 1 because R3C_N0 is 0.
    EXPECT_EQ(KMisc::GetVar("SEX2")->LinkToVar, 1);
    EXPECT_EQ(KMisc::GetVar("PHOTO")->Decimal, 10);
    EXPECT_EQ(KMisc::GetVar("SCORE")->Decimal, 2);
}

TEST_F(NewFileTest, MoreThan2030FieldsCreateNothing) {
    VariableGrid grid;
    // The empty row a new grid starts with has to go, or the number of rows would be one too high.
    grid.rows.clear();
    // The rows are pushed directly, without the checks of AddVariable. With the case id, 2030
    // variables make 2031 fields, one above the maximum.
    for (int i = 1; i <= 2030; ++i)
        grid.rows.push_back({QStringLiteral("V%1").arg(i), QStringLiteral("Integer"), {}, {}});
    const QString dbf = KMisc::TempPath + "KVDProj.dbf";
    EXPECT_FALSE(NewFile::CreateBlankTable(grid, dbf));
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_EQ(ui.messages[0].message, QStringLiteral("Too many variables - maximum 2030"));
    EXPECT_FALSE(QFile::exists(dbf));
    // The shared list of field definitions must be empty after a refusal, or the next table could
    // start with leftovers.
    EXPECT_TRUE(fastdb::DataFieldDefs.isEmpty());

    // One fewer fits.
    grid.rows.pop_back();
    // 2029 variables and the case id make exactly 2030 fields.
    EXPECT_TRUE(NewFile::CreateBlankTable(grid, dbf));
}

TEST_F(NewFileTest, ABlankProjectIsOpenedAndSavedUnderTheChosenName) {
    VariableGrid grid;
    ASSERT_TRUE(NewFile::AddVariable(grid, variable("AGE", "Numeric")));
    EXPECT_FALSE(NewFile::CreateBlankProject(grid, path("out/Study.lpj")));  // no project lifecycle yet
    // Creating this object is enough to make the project services available; the same call that
    // failed above now succeeds.
    RecordingServices services;
    ASSERT_TRUE(NewFile::CreateBlankProject(grid, path("out/Study.lpj")));
    // The project is first opened from the working folder and then saved under the chosen name,
    // where the .lpj extension becomes .hprj.
    EXPECT_EQ(services.calls, QStringList({"open " + KMisc::TempPath + "KVDProj.dbf",
                                           "save as " + path("out/Study.hprj")}));
}

TEST_F(NewFileTest, AddingToTheOpenProjectLogsAndLeavesTheNewFieldsEmpty) {
    makeTable(QStringLiteral("R3C_N0,C,12;CITY,NVARCHAR,10"),
              {{QStringLiteral("K1"), QStringLiteral("Oslo")}, {QStringLiteral("K2"), QStringLiteral("Rome")}});
    RecordingServices services;
    VariableGrid grid;
    // The fields of the open project are passed in, so that a name already used there is refused
    // as well.
    ASSERT_TRUE(NewFile::AddVariable(grid, variable("AGE", "Numeric"), fieldNames()));
    NewVariable sex = variable("SEX", "Nominal/Ordinal");
    sex.values = QStringList{"Yes", "No"};
    ASSERT_TRUE(NewFile::AddVariable(grid, sex, fieldNames()));
    // The name is put in upper case before it is compared, so city collides with CITY.
    EXPECT_FALSE(NewFile::AddVariable(grid, variable("city", "Date"), fieldNames()));
    ASSERT_TRUE(NewFile::AddVariablesToOpenProject(grid));
    // Both variables go into a single log entry.
    EXPECT_EQ(services.calls, QStringList{"log VAD AGE SEX 3"});
    EXPECT_EQ(fieldNames(), QStringList({"R3C_N0", "CITY", "AGE", "SEX"}));
    const auto r = rows();
    ASSERT_EQ(r.size(), 2u);
    // Existing cases get null in the new fields, not 0, which would look like a real answer.
    for (const Row& row : r) {
        EXPECT_TRUE(row.at("AGE").isNull());
        EXPECT_TRUE(row.at("SEX").isNull());
    }
    EXPECT_EQ(r[1].at("CITY").toString(), QStringLiteral("Rome"));
    EXPECT_EQ(KMisc::GetVar("SEX")->ValueLabel, QStringList({"1 = 'Yes'", "2 = 'No'"}));
    // Every disabling of the table's controls needs its enabling, or views of the table would stay
    // frozen.
    EXPECT_EQ(host.enables, host.disables);
}

}  // namespace
}  // namespace kvtest::new_file_test
