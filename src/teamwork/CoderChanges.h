#pragma once

// Renaming and removing coders in the codings, after the user table changed: every coding of a
// renamed coder carries the new name, and every coding of a removed coder goes (its text stays),
// in every document and picture of the project.

#include <QHash>
#include <QString>
#include <QStringList>

namespace codebook {
struct CodingsPassTarget;
struct CodingsPassHooks;
struct CodingsPassResult;
}  // namespace codebook

namespace teamwork {

// The changes of a user table ("old" TAB "new", "old" TAB for a removal), in the order made,
// as one map from each coder the codings may name to the name it ends with (empty: removed).
// Renamings are followed through, so that a coder renamed twice reaches the last name, and a
// coder renamed back to itself is left alone.
QHash<QString, QString> CoderChangeMap(const QStringList& changes);

// The coder of a coding name (between the "&" after the date and the next "%"); empty with a
// flag false when the name is no coding name.
QString CoderOfCodingName(const QString& name, bool* isCoding = nullptr);
// The coding name with another coder; the name itself when it is no coding name.
QString WithCoder(const QString& name, const QString& coder);

// Changes one picture's area lines (line 0 is the header); returns the number matched.
int ChangeCodersInAreaLines(QStringList& lines, const QHash<QString, QString>& map);

// Renames and removes the codings of every document and picture of the target, all or nothing.
// Each coding removed from a document counts once in actions (the changes since the last
// backup).
codebook::CodingsPassResult ChangeCoders(const codebook::CodingsPassTarget& target,
                                         const QStringList& changes, const codebook::CodingsPassHooks& hooks,
                                         int* actions = nullptr);

}  // namespace teamwork
