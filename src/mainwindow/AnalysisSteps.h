#pragma once

#include <functional>
#include <vector>

#include <QString>

// The analysis commands of the main window run their windows in steps that report their own
// failure, so that a window that cannot be made or torn down costs the user a message, never the
// program.
namespace MainUnit {

struct TGuardedStep {
    std::function<void()> run;
    // The message shown when run throws, made at that moment (it may name how far the work
    // got). An empty function leaves the step unguarded.
    std::function<QString()> failure;
    // A failure of this step ends the command; otherwise the next step runs.
    bool endsCommand = false;
};

// Runs the steps in order; false when a failing step ended the command.
bool RunGuardedSteps(const std::vector<TGuardedStep>& steps);

// The messages of the co-occurrence command: "Warning #1" to "Warning #3", and "Warning #4"
// with the letter of the teardown step that failed.
QString CooccurrenceWarning(int number, char step = 0);
// The coding-by-variables command's messages, blanks as the program has always written them:
// phase 1 making the window, 2 showing it, 3 freeing it; each followed by AnalysisStage.
QString CodingByVariablesFailure(int phase);

}  // namespace MainUnit
