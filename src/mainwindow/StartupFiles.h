#pragma once

#include <QString>
#include <QStringList>

// Files the main window looks after when it is created, when a project opens and when it ends.
namespace MainUnit {

// When the window is created: fills the projects folder from the installation's sample data on
// the first run, copies the text-mining settings into the user's folder, brings the language
// models up to date and chooses the models folder. Raises what the archive code raises; what was
// done before stays.
void SeedProjectsFolder(bool firstRun);

// The folder of the open project becomes the default projects folder.
void SetFolders(const QString& projectFile);

// The analyses' work files in the working folder, removed when the program ends.
QStringList RunWorkFileNames();
// Removes them, unless another instance owns the working folder.
void DeleteRunWorkFiles();

}  // namespace MainUnit
