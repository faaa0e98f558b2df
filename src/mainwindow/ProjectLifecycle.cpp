#include "mainwindow/ProjectLifecycle.h"

#include <QFileInfo>

#include "core/KMiscFolders.h"
#include "core/KMiscMessages.h"
#include "mainwindow/CommandLine.h"

ProjectLifecycle::~ProjectLifecycle() = default;

bool ProjectLifecycleStandIn::openProject(const QString& fileName) {
    if (isOpen() && !closeProject()) return false;
    if (!QFileInfo(fileName).isFile()) {
        KMisc::hvShowMessage(QStringLiteral("File not found!"));
        return false;
    }
    file_ = QFileInfo(fileName).absoluteFilePath();
    modified_ = false;
    KMisc::ProjectFile = file_;
    return true;
}

bool ProjectLifecycleStandIn::saveProject() {
    ++saves;
    if (!saveSucceeds) {
        KMisc::ErrorMessage(QStringLiteral("This version cannot save projects yet; nothing was written."));
        return false;
    }
    modified_ = false;
    return true;
}

bool ProjectLifecycleStandIn::closeProject() {
    if (!isOpen()) return true;
    if (modified_ &&
        KMisc::Confirmer(QStringLiteral("Do you want to save changes to %1?").arg(QFileInfo(file_).fileName())) &&
        !saveProject())
        return false;
    file_.clear();
    modified_ = false;
    currentCase.clear();
    currentCoding.clear();
    KMisc::ProjectFile.clear();
    return true;
}

bool ProjectLifecycleStandIn::recoverLeftover(const QString&) {
    return false;
}

bool ProjectLifecycleStandIn::locateCase(const QString& recordKey) {
    if (!caseKeys.contains(recordKey)) return false;
    currentCase = recordKey;
    return true;
}

bool ProjectLifecycleStandIn::selectCoding(const QString& codingKey) {
    if (!codingKeys.contains(codingKey)) return false;
    currentCoding = codingKey;
    return true;
}

namespace MainUnit {

void MoveToParamLocation(ProjectLifecycle& project, const QString& projectFile, const QString& caseArg,
                         const QString& varArg, const QString& codeArg) {
    const TParamLocation place = ParseParamLocation(caseArg, varArg, codeArg);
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
    if (!place.varName.isEmpty() && place.varName != project.currentDocumentVariable() &&
        project.documentVariables().contains(place.varName))
        project.selectDocumentVariable(place.varName);
    if (!place.codeKey.isEmpty() && !project.selectCoding(place.codeKey))
        KMisc::hvShowMessage(QStringLiteral("Coded segment not found!"));
}

}  // namespace MainUnit
