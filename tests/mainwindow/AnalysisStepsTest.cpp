// The analysis commands' steps: which failure is told, in which words, and whether the command
// goes on after it.

#include <gtest/gtest.h>

#include <stdexcept>

#include "core/ScriptedUi.h"
#include "mainwindow/AnalysisSteps.h"
#include "mainwindow/MainState.h"

namespace analysis_steps_test {

using MainUnit::TGuardedStep;

TEST(AnalysisSteps, AFailingStepIsToldAndEndsTheCommandOnlyWhenItSaysSo) {
    struct Case {
        const char* name;
        int failing;       // index of the step that throws; -1 none
        bool intThrown;    // throws something that is no std::exception
        bool result;
        const char* ran;   // the steps that finished
        std::vector<QString> told;
    };
    const Case cases[] = {
        {"nothing fails", -1, false, true, "012", {}},
        {"a step that goes on", 0, false, true, "12", {"first"}},
        {"a step that ends", 1, false, false, "0", {"second"}},
        {"the last step", 2, true, true, "01", {"third"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedUi ui;
        std::string ran;
        auto step = [&](int i) {
            return [&, i] {
                if (i == c.failing) {
                    if (c.intThrown) throw 7;
                    throw std::runtime_error("broken");
                }
                ran += char('0' + i);
            };
        };
        const bool result = MainUnit::RunGuardedSteps({
            {step(0), [] { return QStringLiteral("first"); }, false},
            {step(1), [] { return QStringLiteral("second"); }, true},
            {step(2), [] { return QStringLiteral("third"); }, false},
        });
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(ran, c.ran);
        std::vector<QString> told;
        for (const auto& m : ui.messages) told.push_back(m.message);
        EXPECT_EQ(told, c.told);
    }
}

TEST(AnalysisSteps, AnUnguardedStepsFailureReachesTheCaller) {
    ScriptedUi ui;
    EXPECT_THROW(MainUnit::RunGuardedSteps({{[] { throw std::runtime_error("x"); }, {}, false}}), std::runtime_error);
    EXPECT_TRUE(ui.messages.empty());
}

TEST(AnalysisSteps, TheMessagesNameTheStepAndHowFarTheWorkGot) {
    EXPECT_EQ(MainUnit::CooccurrenceWarning(2), QStringLiteral("Warning #2"));
    EXPECT_EQ(MainUnit::CooccurrenceWarning(4, 'c'), QStringLiteral("Warning #4c"));
    // The message is made when the step fails, with the stage reached then.
    ScriptedUi ui;
    MainUnit::AnalysisStage = 0;
    MainUnit::RunGuardedSteps({{[] {
                                    MainUnit::AnalysisStage = 42;
                                    throw std::runtime_error("x");
                                },
                                [] { return MainUnit::CodingByVariablesFailure(2); }, false}});
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_EQ(ui.messages[0].message, QStringLiteral("Can't run this command  2-42"));
    // Two blanks in the first two phases, one in the third.
    MainUnit::AnalysisStage = 101;
    EXPECT_EQ(MainUnit::CodingByVariablesFailure(1), QStringLiteral("Can't run this command  1-101"));
    EXPECT_EQ(MainUnit::CodingByVariablesFailure(3), QStringLiteral("Can't run this command 2-101"));
    MainUnit::ResetMainState();
    EXPECT_EQ(MainUnit::AnalysisStage, 0);
}

}  // namespace analysis_steps_test
