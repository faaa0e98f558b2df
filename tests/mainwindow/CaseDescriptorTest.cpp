// The case descriptor's rules: the variables it offers, the template made current, grouping
// repaired after variables were deleted, and which edits change the list.

#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include "core/VariableFixture.h"
#include "mainwindow/CaseDescriptor.h"

namespace case_descriptor_test {

using namespace MainUnit;

namespace {

// Adds nothing of its own: makeTable, host and path are inherited.
class CaseDescriptorTest : public kvtest::VariableTest {};

TEST_F(CaseDescriptorTest, OffersEveryVariableButDocumentsMemosAndTheKey) {
    // Three of the six columns drop out: the key R3C_N0, the BINARY column and the MEMO column.
    // The rest keep their table order.
    makeTable("R3C_N0,C,10;NAME,NVARCHAR,20;AGE,INTEGER,4;DOC,BINARY,10;NOTE,MEMO,10;BORN,DATE,8");
    EXPECT_EQ(DescriptorVariables(host.table), (QStringList{"NAME", "AGE", "BORN"}));
    EXPECT_EQ(SecondaryItems({"NAME", "AGE", "BORN"}, "AGE"), (QStringList{"<none>", "NAME", "BORN"}));
}

TEST_F(CaseDescriptorTest, ActivatingCollectsTheVariablesNamedAsWritten) {
    CaseDescriptor d;
    d.templateText = QStringLiteral("{NAME} {age} {NOTE} {CASENUM}");
    // A name is collected when it is in this list and in braces in the template. {CASENUM} is not
    // in the list and R3C_N0 is not in the template, so neither gets into descVars.
    ActivateDesc(d, {"R3C_N0", "NAME", "AGE", "NOTE"});
    EXPECT_EQ(d.descriptionTemplate, d.templateText);
    // A memo named by hand counts; the lower-case spelling is not a placeholder of AGE.
    EXPECT_EQ(d.descVars, (QStringList{"NAME", "NOTE"}));
}

TEST_F(CaseDescriptorTest, GroupingIsRepairedAfterVariablesWereDeleted) {
    struct Case {
        const char* name;
        QString primary, secondary;
        QString wantPrimary, wantSecondary;
    };
    const QStringList fields{"NAME", "AGE", "CITY"};
    const Case cases[] = {
        {"BothExist", "AGE", "CITY", "AGE", "CITY"},
        {"PrimaryDeletedSecondaryPromoted", "GONE", "CITY", "CITY", "<none>"},
        {"BothDeleted", "GONE", "LOST", "<none>", "<none>"},
        {"SecondaryDeleted", "AGE", "LOST", "AGE", "<none>"},
        {"NoneStaysNone", "<none>", "CITY", "<none>", "<none>"},
    };
    for (const Case& c : cases) {
        CaseDescriptor d;
        d.primary = c.primary;
        d.secondary = c.secondary;
        FixGrouping(d, fields);
        EXPECT_EQ(d.primary, c.wantPrimary) << c.name;
        EXPECT_EQ(d.secondary, c.wantSecondary) << c.name;
    }
}

TEST_F(CaseDescriptorTest, ABlankTemplateLocksApply) {
    CaseDescriptor d;
    // A fresh descriptor already holds a usable template. Blanks alone count as no template.
    EXPECT_TRUE(d.canApply());
    d.templateText = QStringLiteral("   ");
    EXPECT_FALSE(d.canApply());
}

TEST_F(CaseDescriptorTest, AnEditChangesTheListWhenItsNameOccursInTheChoices) {
    CaseDescriptor d;
    // AGE occurs only inside AGEGROUP and NAME only in the template, so the two true answers need
    // both places to be searched.
    d.primary = QStringLiteral("AGEGROUP");
    d.templateText = QStringLiteral("{NAME}");
    EXPECT_TRUE(VariableAffectsList(d, "AGE"));  // a plain text search, as the name is inside
    EXPECT_TRUE(VariableAffectsList(d, "NAME"));
    EXPECT_FALSE(VariableAffectsList(d, "CITY"));
}

TEST_F(CaseDescriptorTest, ApplyWritesTemplateAndGroupingToTheOptions) {
    // The options file is named by a global, so it is set before writing and cleared at the end to
    // keep later tests off this folder.
    KMisc::LpjFile = path("KVDProj.LPJ");
    CaseDescriptor d;
    d.templateText = QStringLiteral("{NAME} #{CASENUM}");
    d.primary = QStringLiteral("AGE");
    WriteDescriptorOptions(d);
    const CaseDescriptor back = ReadDescriptorOptions();
    EXPECT_EQ(back.templateText, d.templateText);
    EXPECT_EQ(back.primary, QStringLiteral("AGE"));
    EXPECT_EQ(back.secondary, QStringLiteral("<none>"));
    KMisc::LpjFile.clear();
}

}  // namespace

}  // namespace case_descriptor_test
