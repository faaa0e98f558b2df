#pragma once

#include <QString>

// The system's well-known folders, in the roles the program gives them. Each result has no
// trailing slash and is empty when the system cannot give the folder.
namespace GetFolders {

QString GetAppdataFolder();        // per-user settings: $XDG_CONFIG_HOME
QString GetCommonAppdataFolder();  // no former shared location exists here: always empty
QString GetMyDocumentsFolder();
QString GetMyDesktopFolder();
QString GetCommonFolder();        // shared settings and data: $XDG_DATA_HOME
QString GetLocalAppdataFolder();  // per-user cache, home of the working folder: $XDG_CACHE_HOME

}  // namespace GetFolders
