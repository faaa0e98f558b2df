/*
 * Carries out a command-line jump by driving the abstract project interface: the arguments are
 * parsed first, then project, case, document variable and coding are tried in that order.
 */
#include "mainwindow/ProjectLifecycle.h"

#include <QFileInfo>

#include "core/KMiscMessages.h"
#include "mainwindow/CommandLine.h"

// The one virtual that is neither pure nor inline, so compilers with a key-function rule emit the
// vtable here.
ProjectLifecycle::~ProjectLifecycle() = default;

namespace MainUnit {

void MoveToParamLocation(ProjectLifecycle& project, const QString& projectFile, const QString& caseArg,
                         const QString& varArg, const QString& codeArg) {
    const TParamLocation place = ParseParamLocation(caseArg, varArg, codeArg);
    // With no project named, the place is sought in the project already open.
    if (!projectFile.isEmpty()) {
        if (!QFileInfo(projectFile).isFile()) {
            KMisc::hvShowMessage(QStringLiteral("File not found!"));
            return;
        }
        if (!project.openProject(projectFile)) return;
    }
    if (!place.caseKey.isEmpty() && !project.locateCase(place.caseKey)) {
        KMisc::hvShowMessage(QStringLiteral("Case not found!"));
        return;
    }
    // An unknown variable is passed over without a message, and the coding is still tried.
    if (!place.varName.isEmpty() && place.varName != project.currentDocumentVariable() &&
        project.documentVariables().contains(place.varName))
        project.selectDocumentVariable(place.varName);
    if (!place.codeKey.isEmpty() && !project.selectCoding(place.codeKey))
        KMisc::hvShowMessage(QStringLiteral("Coded segment not found!"));
}

}  // namespace MainUnit
