#include "ProjectTableMaker.h"
#include "VariableFixture.h"

namespace project_size_test {

namespace {

namespace project = kvtest::project;

// A table of project width (2,000 variables) with a few hundred cases, restructured as the
// variable commands do it. Each rewrite of so wide a table costs about a third of a second
// whatever the number of cases, so this run adds and renames two variables; the full size
// (50,000 cases, ten of each) runs in bench/core.
class ProjectSize : public kvtest::VariableTest {};

TEST_F(ProjectSize, RestructuringTwoThousandVariablesKeepsEveryValue) {
    constexpr int variables = 2000;
    constexpr quint32 cases = 200;
    project::makeTable(KMisc::DbfFile, variables, cases);
    host.table.DatabaseName = path();
    host.table.TableName = QStringLiteral("KVDProj.DBF");
    host.table.Open();
    KMisc::ReadStructure(host.table);
    // A borrowed-label link that has to survive the moves.
    KMisc::GetVar("V0100")->LinkToVar = KMisc::GetVarNo("V0200");
    KMisc::SaveStructure();

    const project::Plan plan = project::makePlan(variables, 2);
    project::restructure(host.table, plan, [](const char*) {});
    EXPECT_EQ(host.table.FieldCount(), variables - 10 + 2);
    host.table.Close();
    EXPECT_EQ(project::verify(KMisc::DbfFile, variables, cases, plan), QString());
    EXPECT_EQ(KMisc::GetVar("V0100")->LinkToVar, KMisc::GetVarNo("V0200"));
    EXPECT_EQ(KMisc::GetVarNo("V0200"), static_cast<int>(plan.order.indexOf("V0200")) + 1);
}

}  // namespace

}  // namespace project_size_test
