#pragma once

// The thesaurus: named categories of words that a search expression names with "@". One line
// per category: the name, a tab, then every word followed by "|". The list is read from the
// user's "KORVADEL.THS" at start-up (or from the copy installed with the program) and written
// back when the program closes; the editor dialogs change only the list in memory.

#include <QString>
#include <QStringList>

namespace KMisc {

// The thesaurus lines, in file order; duplicates and unsorted lines are kept as they are.
extern QStringList Thesaurus;

// Reads a thesaurus file: UTF-8 with or without a byte-order mark, one line per entry, empty
// lines dropped. False when the file cannot be read (the list is then left empty).
bool LoadThesaurusFile(const QString& fileName, QStringList& lines);
// Writes the lines as UTF-8 with a byte-order mark, each ended by CR LF, replacing the file at
// once; false when it cannot be written.
bool SaveThesaurusFile(const QString& fileName, const QStringList& lines);
// Start-up: the user's file when there is one, else the program's copy (then written at once
// to the user's folder), else an empty thesaurus.
void LoadThesaurus(const QString& userFolder, const QString& programFolder);
// Close: writes the thesaurus to the user's folder; a failure is ignored.
void SaveThesaurus(const QString& userFolder);
// Empties the thesaurus and the editor's last result, as at program start.
void ResetThesaurus();

}  // namespace KMisc

namespace ThesaurusFrm {

inline constexpr char kThesaurusFileName[] = "KORVADEL.THS";

// Set by the editor's Insert button: "@" and the chosen category's name.
extern QString ResultStr;
// Set by GetThesaurusExpression when the category was not found.
extern bool LastError;

// The word field stored for text typed in the category editor: words cut at blanks and line
// breaks, sorted ignoring letter case, each kept once ignoring case (the first spelling wins),
// each followed by "|".
QString NoSpace(const QString& text);
// The word field with its bars turned into blanks, as the category editor shows it.
QString WithSpace(const QString& field);
// The words of a field, one per item.
QStringList ToList(const QString& field);
// Field n (from 1) of a tab-separated line; empty when the line has fewer fields.
QString Field(const QString& line, int n);
// The first line of the list whose name equals name exactly; -1 when none.
int GetThesaurusEntry(const QStringList& thesaurus, const QString& name);
// The words of a category as a search group, " ( w1 OR w2 ) ", with the words not, and and or
// quoted so that they are searched as words. The name may start with "@". A missing category
// sets missing (and LastError) and gives the empty text; the message is the caller's.
QString ThesaurusExpression(const QStringList& thesaurus, const QString& name, bool& missing);
// ThesaurusExpression over KMisc::Thesaurus, telling the user when the category is missing.
QString GetThesaurusExpression(const QString& name);

// What adding or changing a category did.
enum class TEditResult { Done, NameTaken };
// Appends a new category at the end; refused when the name is taken.
TEditResult AddCategory(QStringList& thesaurus, const QString& name, const QString& content);
// Replaces line index (keeping its place) by the new name and content; refused when another
// line carries the new name.
TEditResult ChangeCategory(QStringList& thesaurus, int index, const QString& name, const QString& content);
// The characters a category name may not hold.
bool NameCharAllowed(QChar c);
// The characters the category content may not hold.
bool ContentCharAllowed(QChar c);

}  // namespace ThesaurusFrm
