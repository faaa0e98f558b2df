#pragma once

#include <functional>

#include <QString>
#include <QStringList>

class TAdsTable;

// Turning older kinds of project into current packages: the oldest kind (loose files beside an
// ".lpj"), light-edition packages (".kdp", ".klt") and case tables that are not yet Visual
// FoxPro tables. Intermediate files go to the second work folder.
namespace MainUnit {

// The field list of a Visual FoxPro table taking the old table's fields, in order. Fields of a
// kind that has no counterpart are left out and named in skipped.
QString ConvertedFieldList(TAdsTable& oldTable, QStringList* skipped);

// Rebuilds folder + table (".dbf" added when missing) as a Visual FoxPro table and writes it
// with its companion files into a new package. False when the old table could not be read or
// the package not written (the user was told).
bool ConvertToVFP2(const QString& folder, const QString& table, const QString& packageFile);

// Converts an oldest-kind project; fileName becomes the new package. False when the user keeps
// an existing package of that name.
bool ConvertTo61(QString& fileName);

// Converts a light-edition package into a current one beside it, saved through save (the working
// files into the named package); fileName becomes the new package. Left as it is when the user
// keeps an existing package of that name.
void ConvertLite(QString& fileName, const std::function<bool(const QString&)>& save);

// Converts the string storage of a table between Unicode and 8-bit: toAnsi turns Unicode string
// fields into fixed-length ones of the same width, after passing the text of every string and
// memo field through the ANSI code page (characters it lacks become its substitute); otherwise
// fixed-length string fields become Unicode ones. Memo fields keep their kind; the record key
// "R3C_N0" is left alone. The table is left closed (the caller reopens it). For the case table
// the structure and value-label files are written again.
void ConvertDBFFormat(TAdsTable& table, bool toAnsi);

// Gives every case of the case table a new record key (adding the key field first when the
// table lacks it), after asking "Updating". False when declined or no case table is open.
bool UpgradeProject();

}  // namespace MainUnit
