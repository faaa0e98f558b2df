/*
 * Runs a command's steps in order, turning what a guarded step throws into a message, and builds
 * message texts for two commands.
 */
#include "mainwindow/AnalysisSteps.h"

#include <exception>

#include "core/KMiscMessages.h"
#include "mainwindow/MainState.h"

namespace MainUnit {

bool RunGuardedSteps(const std::vector<TGuardedStep>& steps) {
    for (const TGuardedStep& step : steps) {
        // With no message to show, an exception from run leaves this function and the later steps
        // do not run.
        if (!step.failure) {
            step.run();
            continue;
        }
        try {
            step.run();
        } catch (...) {
            // Whatever a step throws, even what is no std::exception, is told to the user: not swallowed.
            KMisc::hvShowMessage(step.failure());
            if (step.endsCommand) return false;
        }
    }
    return true;
}

QString CooccurrenceWarning(int number, char step) {
    QString text = QStringLiteral("Warning #%1").arg(number);
    // 4 with 'b' gives "Warning #4b".
    if (step) text += QLatin1Char(step);
    return text;
}

QString CodingByVariablesFailure(int phase) {
    const QString head = phase == 1   ? QStringLiteral("Can't run this command  1-")
                         : phase == 2 ? QStringLiteral("Can't run this command  2-")
                                      : QStringLiteral("Can't run this command 2-");
    // AnalysisStage is read at the call, so build this text when the failure happens, not
    // beforehand.
    return head + QString::number(AnalysisStage);
}

}  // namespace MainUnit
