#pragma once

// What building a new project needs of the project lifecycle: closing and opening packages,
// creating the options file, packing a work folder into a package, saving, and the command
// log. The project lifecycle installs the real services when it exists; until then, and in
// tests that install none, the steps that need them report that projects cannot be created.

#include <QString>

class NewProjectServices {
public:
    virtual ~NewProjectServices();

    virtual void CloseTheFile() = 0;
    // Creates the options file beside the table when none exists; endNote chooses the
    // case-descriptor template of reference imports.
    virtual void CreateLPJIfNotExists(const QString& tableFile, bool endNote) = 0;
    // Packs the folder into the package (mode 0: every file), replacing an older package of that
    // name whole; false (the user told) when it could not be written, the older one kept.
    virtual bool SaveNewKDPFile(const QString& folder, const QString& packageFile, int mode) = 0;
    virtual bool OpenTheFile(const QString& packageFile) = 0;
    // Saves the open project (File > Save).
    virtual void Save() = 0;
    // Saves the open project under this package name, which becomes its package; every member
    // is written. False when nothing was written.
    virtual bool SaveKDPFile(const QString& packageFile) = 0;
    virtual void KeepLog(const QString& code, const QString& text, int category) = 0;
    virtual void ClearModified() = 0;
    virtual void Table1EnableControls() = 0;
    // Makes the case descriptor (template, grouping text, tree or grid) the open project's, as
    // the case list shows it next and the options file keeps it.
    virtual void SetCaseDescriptor(const QString& templateText, const QString& grouping, bool tree) = 0;
    // Drops the stored word index, which no longer covers every document once cases are added.
    virtual void ClearWordIndex() = 0;
};

// The installed services; nullptr while none is installed.
NewProjectServices* ProjectServices();
// Installs services (not owned); nullptr removes them. Process-wide on purpose: a new project
// replaces the program's one open project, so the import routines close, open and save that
// one project, from whichever window the user started them.
void InstallNewProjectServices(NewProjectServices* services);
