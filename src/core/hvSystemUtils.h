#pragma once

#include <QString>

// The program's temporary folder, chosen once per process before anything else needs it.
namespace hvSystemUtils {

// The chosen folder, with a trailing slash; empty until InitializeSystemVariables ran.
extern QString gvTempDir;

// Chooses gvTempDir: "Halvern/work/" in the per-user cache folder, created private (0700) and
// probed for writing; when that fails, "Halvern-<uid>/work/" under the system's temporary folder
// if both are real folders of this user that were private already, else a fresh private folder
// made there by mkdtemp. Empty when none of them can be had.
void InitializeSystemVariables();
QString hvGetTempDir();

// Creates the folder (with its parents) when missing and makes it readable by its owner alone.
// Refuses a symbolic link or a folder of another user, checked on the opened folder itself.
// True when the folder is usable.
bool MakePrivateFolder(const QString& folder);

void ResetSystemVariables();

}  // namespace hvSystemUtils
