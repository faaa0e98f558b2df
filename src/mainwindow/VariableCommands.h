#pragma once

// The work of the main window's variable and case commands without their windows: adding a
// case from typed texts, deleting cases and variables, putting variables in a new order,
// turning file names into documents, the rules of the Transform submenu, the label list and
// missing values of the variable editor, reordering value labels with the recoding of the cases,
// and the keys of the duplicate finder.
//
// Every change of the case table's structure goes through the table layer's restructure, which
// writes a complete copy before it replaces the old files, so an interrupted command leaves the
// old structure with every value, or the new one.

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <array>
#include <functional>
#include <map>
#include <set>
#include <vector>

#include "platform/dataset/DBTypes.h"

class TAdsTable;
class TDataSet;
class TField;

namespace MainUnit {

// The command log as the commands write to it: code, option text, details, category.
using LogCommand = std::function<void(const QString& code, const QString& options, const QString& details,
                                      int category)>;

// Stores a text into a field of the record in edit state, by the field's type: labels turn into
// their codes, an empty number or date clears the field, a boolean is true only for "True".
// False when the text is no value of that type (the field is left as it was).
bool WriteTypedValue(TField& field, int varNo, const QString& text);

// ---- Adding a case -------------------------------------------------------------------------
struct NewCaseEntry {
    QString variable;
    QString text;
};
struct NewCaseResult {
    quint32 record = 0;
    bool documentFailed = false;  // a document or memo could not be read back ("Cannot retrieve memo")
};
// Appends a case: each entry's text stored by its field's type; a document or memo variable takes
// the file "<name>.rtf" of tempFolder (deleted once stored); an image variable takes the reference
// that storeImage returns for the picture file that images names for it. A field that cannot take
// its text stays empty. Logs "RAD".
NewCaseResult AddCase(TAdsTable& table, const std::vector<NewCaseEntry>& entries, const QString& tempFolder,
                      const std::map<QString, QString>& images,
                      const std::function<QString(const QString& file)>& storeImage, const LogCommand& log);
// The temporary text file of a document or memo variable of the add-case dialog.
QString NewCaseTextFile(const QString& tempFolder, const QString& variable);

// ---- Deleting cases -----------------------------------------------------------------------
// Deletes the cases of those record numbers, logs "RDE" with "<n> cases deleted" and packs the
// table. Returns the number deleted.
int DeleteCases(TAdsTable& table, const std::vector<quint32>& records, const LogCommand& log);

// ---- Deleting and reordering variables --------------------------------------------------------
// The variables a user may delete or reorder: every field but the record key.
QStringList EditableVariableNames(TAdsTable& table);
struct DeletedVariables {
    bool image = false;
    bool document = false;
};
// Drops the variables from the case table (open in the case-table host), keeps the borrowed-label
// links of the others, and reads the structure and labels again. Logs "VDE".
DeletedVariables DeleteVariables(const QStringList& names, const LogCommand& log);
// Drops the pictures of the image store (MMRandomKey) that no image variable of any case refers
// to any more. Returns the number dropped.
int PackImageStore(TAdsTable& cases, TDataSet& images);
// Rebuilds the case table with its fields in that order ("R3C_N0" stays first), keeping the
// borrowed-label links, and reads the structure and labels again. Logs "VRE".
void ReorderVariables(const QStringList& order, const LogCommand& log);
// Moves the item at a position one place up or down; false when it cannot move.
bool MoveListItem(QStringList& items, int from, int to);

// ---- Filename -> Document -------------------------------------------------------------------
// Whether a file name names a document that exists, as it stands or in the project's folder.
bool DocumentFound(const QString& fileName, const QString& projectFolder);
enum class DocVarName { Ok, Invalid, Overwrite, WrongType };
// The check of the new document variable's name (normalised in place).
DocVarName CheckDocVarName(TAdsTable& table, QString& name);
// For every case whose source names a found document: convert reads it as rich text, which is
// stored in target. The target is added as a document field when missing. Returns the number of
// documents stored.
int FilenameToDocument(const QString& source, const QString& target, const QString& projectFolder,
                       const std::function<QByteArray(const QString& file)>& convert);

// ---- The Transform submenu ---------------------------------------------------------------------
struct TransformMenu {
    bool enabled = false;
    QString caption;
    std::set<QString> shown;  // the item names shown (of the Variables menu's or the pop-up's items)
    bool recodeEnabled = false;
};
struct TransformInput {
    TFieldType type = ftUnknown;
    bool documentVariable = false;  // a BLOB holding documents
    bool hasLabels = false;
    bool readOnly = false;
    bool mayModifyVariables = true;
    bool documentFound = false;  // the current case's value names a document
    bool popup = false;
    QString name;
};
TransformMenu TransformMenuFor(const TransformInput& in);
// Every conversion item of the Transform submenu, of the Variables menu or of the pop-up.
QStringList TransformItemNames(bool popup);

// ---- The variable editor ------------------------------------------------------------------------
// The labels the editor lists for a label list: deleted ones (beginning "*") left out.
QStringList ShownLabels(const QStringList& labelLines);
// Writes the editor's label list back: lines whose label is no longer listed are marked deleted
// ("*" after the first quote), labels the variable does not know are added with the next free
// code. labelVarNo is the variable whose label list is edited.
void SaveLabelList(int labelVarNo, const QStringList& listed);
// Rewrites every line of the label owner with that label to the new one, keeping its value.
void EditLabel(int labelVarNo, const QString& oldLabel, const QString& newLabel);
// One pass of moving missing values (edit texts and list choices) towards the first slot.
void FixMissing(std::array<QString, 3>& edits, std::array<int, 3>& listChoices);
// The key filter of the missing-value boxes: whether a typed character is taken.
bool MissingKeyAccepted(const QString& typeText, QChar key, int caret, QChar decimalSeparator);
// The type text of a variable as the editor shows it ("String (20)", "Nominal/Ordinal"...).
QString VariableTypeText(TAdsTable& table, const QString& name);
// Renames a variable: the field (and its label header), the descriptor, "{OLD}" in the
// description template (any letter case), the rename in [OPERATIONS] of the project options, and
// "VRN" in the command log. False with "Variable name already exists!" when the name is taken.
bool RenameVariable(const QString& oldName, const QString& newName, QString& descriptionTemplate,
                    const LogCommand& log);

// Gives a string variable another width (the project's string type kept); values longer than the
// new width are cut. False when the width is the same.
bool ResizeStringVariable(const QString& name, int size);
// Turns a plain-text memo variable into a document variable, after copying the case table and
// its memo file to ".~DBF" and ".~FPT" beside them (no change without both copies).
void MemoToDocument(const QString& name);

// ---- Reordering value labels ----------------------------------------------------------------
// The variables sharing the label owner's list: the owner and every variable borrowing from it.
std::vector<int> LabelSharers(int ownerNo);
enum class LabelOrderMode { Renumber, KeepCodes };
// Puts the owner's (not deleted) labels in the new order and recodes every case in the sharing
// variables: renumbered 1..n when every value held is one of the old codes or missing, else
// each code takes the code that stood at its label's new place.
// The cases are recoded in a copy of the case table that replaces it whole, and the label file
// follows through a journal beside the table, so a process killed at any moment leaves the old
// codes with the old labels or the new codes with the new labels.
LabelOrderMode ReorderLabels(TAdsTable& table, int ownerNo, const QStringList& newOrder);
// The journal of an interrupted recode beside the case table.
QString LabelRecodeJournalPath(TAdsTable& table);
// Finishes a recode a killed process left behind: when the recoded table was swapped in, the
// label file is written as the journal holds it; otherwise the journal is dropped. Run on the
// open case table before its labels are read. True when labels were written.
bool RecoverLabelRecode(TAdsTable& table);

// ---- Duplicates ---------------------------------------------------------------------------------
// The part of a case's key for a document or memo: the first 10 characters of its plain text,
// "-", and a digest of the whole text with blanks and control characters left out. The digest
// reads whole characters, so texts in any script are told apart.
QString DocumentKeyPart(const QString& plainText);
// The key of the current case over the chosen variables; plainText gives a BLOB or memo field's
// plain text.
QString DuplicateKey(TAdsTable& table, const QStringList& variables,
                     const std::function<QString(TField&)>& plainText);
struct DuplicateSearch {
    std::vector<std::pair<QString, quint32>> keys;  // sorted by key, then record number
    std::set<quint32> duplicates, primaries;
    std::map<QString, quint32> duplicateKeys;
    // 1 unique, 2 primary, 3 duplicate.
    int Indicator(quint32 record) const;
    // The group number of a key: one number per distinct key.
    int GroupOf(const QString& key) const;
    // Takes a group out of the deletion (the review's "Keep").
    void Keep(const QString& key);
};
// Reads every case (in the table's order and filter) and finds the groups of equal keys; the
// lowest record number of a group is its primary.
DuplicateSearch FindDuplicates(TAdsTable& table, const QStringList& variables,
                               const std::function<QString(TField&)>& plainText);
// Adds the indicator (and index) variables when missing, gives the indicator its labels, and
// stores the values in every case under the filter.
void WriteDuplicateIndicator(const DuplicateSearch& search, const QStringList& variables,
                             const QString& indicator, const QString& index,
                             const std::function<QString(TField&)>& plainText);
// Deletes the duplicate cases whose key is still a duplicate key (from the highest record down),
// and packs; notIdentical is told of each case that is kept. Returns the number deleted.
int DeleteDuplicates(TAdsTable& table, const DuplicateSearch& search, const QStringList& variables,
                     const std::function<QString(TField&)>& plainText, const std::function<void(quint32)>& notIdentical);
// The case filter of the indicator choice: 0 primary & duplicate, 1 duplicate only, 2 unique and primary.
QString DuplicateFilter(const QString& indicator, int choice);

}  // namespace MainUnit
