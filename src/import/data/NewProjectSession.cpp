#include "import/data/NewProjectSession.h"

#include "core/CaseTableHost.h"
#include "core/DataModuleLink.h"
#include "core/KMiscOptions.h"
#include "mainwindow/ProjectFiles.h"

void NewProjectSession::CloseTheFile() {
    session_.closeTheFile();
}

void NewProjectSession::CreateLPJIfNotExists(const QString& tableFile, bool) {
    // The reference importer's own description template comes with that importer; until then
    // its projects get the default one.
    MainUnit::CreateLPJIfNotExists(tableFile);
}

bool NewProjectSession::SaveNewKDPFile(const QString& folder, const QString& packageFile, int) {
    return session_.saveNewKDPFile(folder, packageFile);
}

bool NewProjectSession::OpenTheFile(const QString& packageFile) {
    return session_.openTheFile(packageFile, true);
}

void NewProjectSession::Save() {
    session_.saveProject();
}

bool NewProjectSession::SaveKDPFile(const QString& packageFile) {
    return session_.saveAs(packageFile);
}

void NewProjectSession::KeepLog(const QString& code, const QString& text, int category) {
    session_.dataModule().keepLog(code, text, QString(), category);
}

void NewProjectSession::SetCaseDescriptor(const QString& templateText, const QString& grouping, bool tree) {
    // The open session keeps the options it read on opening and writes them back on saving.
    session_.options.description = templateText;
    session_.options.group = grouping;
    session_.options.caseTree = tree;
}

void NewProjectSession::ClearWordIndex() {
    session_.dataModule().clearWordIndex();
}

void NewProjectSession::ClearModified() {
    KMisc::ProjectModified = false;
}

void NewProjectSession::Table1EnableControls() {
    CaseHost().Table1EnableControls();
}
