#pragma once

// Location lists: named sets of places in the user's place-mark folder, one place a line (name
// TAB latitude TAB longitude [TAB associated terms]), the program's own offline source of
// coordinates. The link dialog looks places up in them and adds the places of its links to the
// list "User defined".

#include <QString>
#include <QStringList>

namespace SearchGISFrm {

// The list that receives the places of the link dialog.
QString UserDefinedName();

// Reads a list file, plain (".loc") or zipped (".locx"); the list is emptied first. When the file
// is missing but the same name with "x" appended exists, that one is read; loadedFrom receives
// the name actually used, so that writing back keeps a zipped list zipped. A missing, damaged or
// unreadable file, or one of another extension, leaves the list empty.
void LoadLocationFile(const QString& fileName, QStringList& list, QString* loadedFrom = nullptr);
// Writes a ".loc" list as text or a ".locx" list as a zip archive with the single member "Data"
// (any other extension writes nothing); false when it could not be written.
bool SaveLocationFile(const QString& fileName, const QStringList& list);
// The names of the lists in the folder, in name order.
QStringList LocationListNames(const QString& folder);

// Sorted without regard to case, each line once: the order the search dialog keeps its list in.
void SortUnique(QStringList& list);
// The first line that begins with name followed by a TAB; empty when none.
QString LineOfPlace(const QStringList& list, const QString& name);
// Field n (1-based) of a TAB-separated line.
QString FieldOf(const QString& line, int n);
// The names (field 1) of the lines that contain the search text, upper-cased comparison; every
// line's name for an empty search text.
QStringList FilterNames(const QStringList& list, const QString& search);
// Latitude and longitude of the first line of that name, each through the number reading and
// back to text; both empty when there is none.
bool GetLatitudeLongitude(const QStringList& list, const QString& name, QString& latitude, QString& longitude);

// Whether a line of that name has both coordinates exactly "0": an entry saying the name is not
// meant as a place.
bool IsConflict(const QStringList& list, const QString& name);
// Field 4 (the associated terms) of the first line that begins with the name; empty when none.
QString GetContext(const QStringList& list, const QString& name);
// The ";"-separated terms that show the short name (up to its first comma) of the place is not
// meant as one: the terms of every conflict entry containing it, and the phrases that contain it.
QString GetConflict(const QStringList& list, const QString& name);

// Adds or replaces a named point in "User defined.loc" of the folder: the first line with that
// name, or without associated terms and with exactly these coordinates, is replaced, else the
// line is appended; the list is written back sorted. Nothing for a blank name. False when the
// file could not be written.
bool AddUserLocation(const QString& folder, const QString& name, double latitude, double longitude);

// In every list of the folder, each line whose name is exactly name gets the associated terms
// (its name and coordinates kept), or is removed. A changed list is written back to the file it
// was read from, so that a zipped list stays zipped. False when a changed list could not be
// written.
bool SetContext(const QString& folder, const QString& name, const QString& terms);
bool DeleteLocation(const QString& folder, const QString& name);
// Stores a place (name, coordinates, associated terms): in the named list, or, without one, in
// every list holding a line that begins with the place's short name (the name up to its first
// comma). Lines of exactly that name are replaced; a list without one gets the place appended.
// False when a changed list could not be written.
bool AddOrChangeLocation(const QString& folder, const QString& name, double latitude, double longitude,
                         const QString& terms, const QString& listName = QString());

}  // namespace SearchGISFrm
