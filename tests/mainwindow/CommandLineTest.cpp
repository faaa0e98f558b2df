/*
 * Checks how command-line arguments become a place in a project, and how a project is opened,
 * moved in and closed. ParseCommandLine sorts the arguments into a project path with its kind and
 * three raw selectors, and ParseParamLocation cuts the keys out of those. MoveToParamLocation then
 * works in a fixed order of file, case, variable and coding, where a missing file or case ends the
 * move. The later tests run it on a scripted project and read the outcome from that project's
 * state and the recorded messages.
 */
#include <QDir>

#include <gtest/gtest.h>

#include "core/ScriptedUi.h"
#include "mainwindow/CommandLine.h"
#include "mainwindow/ProjectLifecycle.h"
#include "mainwindow/ProjectLifecycleStandIn.h"
#include "support/TempDir.h"

namespace command_line_test {

using namespace MainUnit;

namespace {

TEST(CommandLine, FirstArgumentIsAProjectOnly) {
    // The prefix and the extension match in either case, and ".." is resolved in the path. A file
    // of another type still returns its path, so callers must look at kind and not just at whether
    // project is empty. A bare "kvd:" counts as no argument.
    const struct {
        const char* arg;
        const char* project;
        TProjectArgKind kind;
    } cases[] = {
        {"kvd:/data/Study.hprj", "/data/Study.hprj", TProjectArgKind::Project},
        {"KVD:/data/Study.hprj", "/data/Study.hprj", TProjectArgKind::Project},
        {"/data/old.HPJ", "/data/old.HPJ", TProjectArgKind::Project},
        {"/data/x/../Study.lpj", "/data/Study.lpj", TProjectArgKind::Project},
        {"kvd:/data/Team.hpjs", "/data/Team.hpjs", TProjectArgKind::ExchangePackage},
        {"/data/run.sh", "/data/run.sh", TProjectArgKind::NotAProject},
        {"kvd:", "", TProjectArgKind::None},
    };
    for (const auto& c : cases) {
        const TCommandLine line = ParseCommandLine({QString::fromLatin1(c.arg)});
        EXPECT_EQ(line.project, QString::fromLatin1(c.project)) << c.arg;
        EXPECT_EQ(line.kind, c.kind) << c.arg;
    }
    EXPECT_EQ(ParseCommandLine({}).kind, TProjectArgKind::None);
    // A relative name is taken from the current folder.
    EXPECT_EQ(ParseCommandLine({QStringLiteral("kvd:Study.hprj")}).project, QDir::current().filePath("Study.hprj"));
}

TEST(CommandLine, SelectorsTakeTenCharactersAfterTheirMarker) {
    // The code selector is longer than its key: only "0123456789" is kept and "XYZ" is dropped.
    // INTERVIEW has nine characters and comes through whole.
    const TCommandLine line = ParseCommandLine(
        {"p.hprj", "Case=AbCdEfGhIj", "Var=INTERVIEW", "Code=0123456789XYZ"});
    EXPECT_EQ(line.caseArg, QStringLiteral("Case=AbCdEfGhIj"));
    const TParamLocation place = ParseParamLocation(line.caseArg, line.varArg, line.codeArg);
    EXPECT_EQ(place.caseKey, QStringLiteral("AbCdEfGhIj"));
    EXPECT_EQ(place.varName, QStringLiteral("INTERVIEW"));
    EXPECT_EQ(place.codeKey, QStringLiteral("0123456789"));
    // Text without its marker gives an empty key, and so does a marker in lower case.
    const TParamLocation none = ParseParamLocation(QStringLiteral("AbCdEfGhIj"), QString(), QStringLiteral("code=x"));
    EXPECT_TRUE(none.caseKey.isEmpty());
    EXPECT_TRUE(none.codeKey.isEmpty());
}

class MoveToPlace : public kvtest::TempDirTest {
protected:
    void SetUp() override {
        // The base set-up comes first because writeFile below needs the temporary folder.
        TempDirTest::SetUp();
        // The keys have ten characters, the length that a selector takes after its marker.
        project.caseKeys = {QStringLiteral("CASE000001")};
        project.codingKeys = {QStringLiteral("CODE000001")};
        project.variables_ = {QStringLiteral("TEXT"), QStringLiteral("NOTES")};
        // TEXT is selected at the start, so a move that must not reach the variable can be
        // recognised by TEXT still being current.
        project.selectDocumentVariable(QStringLiteral("TEXT"));
        file = writeFile("Study.hprj", "PK");
    }
    QStringList shown() const {
        QStringList texts;
        for (const auto& m : ui.messages) texts << m.message;
        return texts;
    }
    ScriptedUi ui;
    ProjectLifecycleStandIn project;
    QString file;
};

TEST_F(MoveToPlace, OpensAndMovesToCaseVariableAndCoding) {
    MoveToParamLocation(project, file, "Case=CASE000001", "Var=NOTES", "Code=CODE000001");
    EXPECT_TRUE(shown().isEmpty());
    EXPECT_EQ(project.projectFile(), file);
    EXPECT_EQ(project.currentCase, QStringLiteral("CASE000001"));
    EXPECT_EQ(project.currentDocumentVariable(), QStringLiteral("NOTES"));
    EXPECT_EQ(project.currentCoding, QStringLiteral("CODE000001"));
}

TEST_F(MoveToPlace, UnknownCaseSkipsVariableAndCoding) {
    MoveToParamLocation(project, file, "Case=NOSUCHCASE", "Var=NOTES", "Code=CODE000001");
    // Exactly one message: the variable and the coding exist, but they are not tried once the case
    // has failed.
    EXPECT_EQ(shown(), QStringList({"Case not found!"}));
    EXPECT_EQ(project.currentDocumentVariable(), QStringLiteral("TEXT"));
    EXPECT_TRUE(project.currentCoding.isEmpty());
}

TEST_F(MoveToPlace, UnknownCodingAndMissingFile) {
    // An empty file name raises no message and the move goes on in the project as it is. The
    // unknown variable is passed over silently, while the unknown coding is reported.
    MoveToParamLocation(project, QString(), "Case=CASE000001", "Var=NOVARIABLE", "Code=NOSUCHCODE");
    EXPECT_EQ(shown(), QStringList({"Coded segment not found!"}));
    EXPECT_EQ(project.currentDocumentVariable(), QStringLiteral("TEXT"));

    ui.messages.clear();
    MoveToParamLocation(project, path("gone.hprj"), "Case=CASE000001", QString(), QString());
    EXPECT_EQ(shown(), QStringList({"File not found!"}));
    EXPECT_TRUE(project.currentCase == QStringLiteral("CASE000001"));  // from the earlier move only
}

TEST_F(MoveToPlace, ClosingWithUnsavedChangesAsksFirst) {
    ASSERT_TRUE(project.openProject(file));
    project.setModified(true);
    // The answer has to be in place before closeProject asks its question. "No" closes the project
    // without a save.
    ui.answers = {UiServices::mrNo};
    EXPECT_TRUE(project.closeProject());
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_EQ(ui.messages[0].message, QStringLiteral("Do you want to save changes to Study.hprj?"));
    EXPECT_EQ(project.saves, 0);

    ASSERT_TRUE(project.openProject(file));
    project.setModified(true);
    ui.answers = {UiServices::mrYes};
    EXPECT_FALSE(project.closeProject());  // the save failed: the project stays open
    EXPECT_TRUE(project.isOpen());
    // The attempt is counted although it failed.
    EXPECT_EQ(project.saves, 1);
    project.saveSucceeds = true;
    ui.answers = {UiServices::mrYes};
    EXPECT_TRUE(project.closeProject());
    EXPECT_FALSE(project.isOpen());

    ASSERT_TRUE(project.openProject(file));
    ui.messages.clear();
    // No answer is prepared here, since an unmodified project must close without a question.
    EXPECT_TRUE(project.closeProject());  // unchanged: nothing asked
    EXPECT_TRUE(ui.messages.empty());
}

}  // namespace

}  // namespace command_line_test
