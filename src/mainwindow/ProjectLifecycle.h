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
    // Closing when the program ends: the question about unsaved changes may also be called
    // off, and then the project stays open (false).
    virtual bool closeProjectOrCancel() { return closeProject(); }
    // Start-up: recovers the working files a crashed run left into a package of that name.
    virtual bool recoverLeftover(const QString& packageName) = 0;
    // File > New: runs the new-project dialog through showDialog, whose ways close the open
    // project before they make a new one; the project the dialog made, if any, is open
    // afterwards. A dialog closed without choosing leaves the open project as it was.
    virtual bool newProject(const std::function<void()>& showDialog) = 0;
    // "Save as...": asks for the name; false when nothing was written.
    virtual bool saveProjectAs() = 0;
    // Backup > Create...: the package as last saved into an archive the user names, proposed
    // with the date when addDate.
    virtual bool backupProject(bool addDate) = 0;
    // Backup > Restore...: an archive the user chooses, unpacked into a folder the user chooses
    // and opened.
    virtual bool restoreProject() = 0;
    // "Pack or Repair Datafile": the record-integrity pass over the case table, the word index
    // dropped and the support database compacted (repaired first when repairSupport, with its
    // report shown). The project counts as modified afterwards. False when there is no project
    // or its tables could not be opened again.
    virtual bool packAndRepair(bool repairSupport) {
        (void)repairSupport;
        return false;
    }

    // Project export: the working files of folder (a copy of the open project's) written into a
    // new package of the kind its name gives, or a light-edition package; the open project keeps
    // its kind. False when nothing was written (the user was told).
    virtual bool exportPackage(const QString& folder, const QString& packageFile, bool light) {
        (void)folder;
        (void)packageFile;
        (void)light;
        return false;
    }

    // Lends the working case table to an outside program: options saved, the table and the
    // support database closed while run(tablePath) runs, then the project taken back: opened
    // anew from its package when the program deleted the table or named another public file in
    // the options, else the table reopened with the modified flag the program left. False when
    // there is no project or it could not be taken back.
    virtual bool lendCaseTable(const std::function<void(const QString& tablePath)>& run) {
        (void)run;
        return false;
    }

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
