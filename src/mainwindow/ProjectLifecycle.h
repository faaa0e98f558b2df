#pragma once

#include <functional>

#include <QString>
#include <QStringList>

// What the main window asks of the project's life cycle: opening, saving and closing a project
// and moving to a place in it. The main window and its tests reach the project only through
// this; the project package code implements it.
class ProjectLifecycle {
public:
    virtual ~ProjectLifecycle();

    // Opens a project package (or an older project kind), closing the open one first. Reports
    // its own failures to the user; false when no project is open afterwards.
    virtual bool openProject(const QString& fileName) = 0;
    // Saves the open project under its name; false when nothing was written.
    virtual bool saveProject() = 0;
    // Closes the open project. When it has unsaved changes the user is asked
    // "Do you want to save changes to %s?" first and a Yes saves it. False when the project
    // stays open (the save failed).
    virtual bool closeProject() = 0;
    // Start-up: recovers the working files a crashed run left into a package of that name.
    virtual bool recoverLeftover(const QString& packageName) = 0;
    // File > New: closes the open project (false when it stays open), then runs the new-project
    // dialog through showDialog; the project the dialog made, if any, is open afterwards.
    virtual bool newProject(const std::function<void()>& showDialog) = 0;
    // "Save as...": asks for the name; false when nothing was written.
    virtual bool saveProjectAs() = 0;
    // Backup > Create...: the package as last saved into an archive the user names, proposed
    // with the date when addDate.
    virtual bool backupProject(bool addDate) = 0;
    // Backup > Restore...: an archive the user chooses, unpacked into a folder the user chooses
    // and opened.
    virtual bool restoreProject() = 0;

    virtual bool isOpen() const = 0;
    virtual bool isModified() const = 0;
    virtual QString projectFile() const = 0;

    // Moving to a place given on the command line: a case by its record key, a document
    // variable by name, a coding by its key. Each is false when there is no such thing.
    virtual bool locateCase(const QString& recordKey) = 0;
    virtual QStringList documentVariables() const = 0;
    virtual QString currentDocumentVariable() const = 0;
    virtual void selectDocumentVariable(const QString& name) = 0;
    virtual bool selectCoding(const QString& codingKey) = 0;
};

namespace MainUnit {

// Moves to the place the command line names (see ParseParamLocation): opens the project when
// one is named, then the case, the document variable and the coding. Messages: "File not
// found!", "Case not found!" (the variable and the coding are then skipped) and
// "Coded segment not found!".
void MoveToParamLocation(ProjectLifecycle& project, const QString& projectFile, const QString& caseArg,
                         const QString& varArg, const QString& codeArg);

}  // namespace MainUnit
