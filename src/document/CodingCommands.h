#pragma once

// The coding commands without the window: applying a code to the selection, removing one
// coding or every coding of chosen codes, recoding, giving a coding a new memo, and renaming a
// coding in any editor while it keeps its extent. Each command makes a read-only editor
// writable for its change and restores the state afterwards, counts toward the backup reminder
// and writes its command-log entry. The windows (main window, memo list, coding retrieval,
// coding table) call these.

#include <QString>
#include <QStringList>

#include <functional>

namespace richtext {
class RichText;
}

namespace MainUnit {

// The default administrator's name: the current coder's until a user logs on.
inline QString DefaultAdministratorName() { return QStringLiteral("Admin"); }
// The current coder, written into every new coding's name; the administrator's name until a
// user logs on.
extern QString CurrentUser;
// The current coding: index of its margin entry (-1 for none) and its full name.
extern int CurrentCodeNo;
extern QString CurrentGCodeS;
// Memo type and texts of a memo as the memo list last chose them (-1: none).
void ResetCodingCommands();

// Log entry: code, text, details, category.
using CodingLog = std::function<void(const QString& code, const QString& text, const QString& details, int category)>;

// Where a coding command acts and what it reports.
struct CodingTarget {
    richtext::RichText* editor = nullptr;
    QString caseDesc;    // the case description of the log entries
    quint32 record = 0;  // record number of the case
    QString variable;    // the document variable shown
    CodingLog keepLog;
    // Consolidates a code's codings in an editor after a coding was added or renamed; unset
    // when the project's automatic consolidation is off.
    std::function<void(richtext::RichText& editor, const QString& code)> autoConsolidate;
};

// The read-only state of an editor, lifted for the life of this object.
class WritableScope {
public:
    explicit WritableScope(richtext::RichText& editor);
    ~WritableScope();
    WritableScope(const WritableScope&) = delete;
    WritableScope& operator=(const WritableScope&) = delete;

private:
    richtext::RichText& editor_;
    bool readOnly_;
};

// Whether a selection can be coded: its text, trimmed, is not empty.
bool SelectionCodable(const richtext::RichText& editor);

// The digit or letter of a code shortcut pressed with Ctrl+Shift, or a NUL character. Shift
// turns a digit key into its symbol on most layouts ("!" for 1 on X11), so a digit is taken
// from the key's place on the keyboard (scanCode: 10 to 19 are the top row's 1 to 9 and 0 on
// X11 and Wayland) and, without one (0), from the symbol Shift gives it on a US keyboard.
QChar ShortcutKeyChar(int key, quint32 scanCode);

// Codes the editor's selection with a code (a category path before the last "\" is dropped):
// writes "KMC", inserts the bookmark named code:day&user%key-000¦, collapses the selection, or
// selects the new coding with selectAfter, and marks the document modified. Returns the name,
// empty when nothing was coded (no code, blank selection, the editor refused).
QString CodeSelection(const CodingTarget& target, const QString& code, bool selectAfter);
// Codes the editor's selection with a coding of a given name (the coding table forms its own
// names): writes "KMC", inserts the bookmark, collapses the selection and marks the document
// modified. Returns the name as inserted, empty when nothing was coded.
QString CodeSelectionAs(const CodingTarget& target, const QString& name);

// Renames one coding, keeping exactly the characters it covers; the new name loses every "{".
// False when there is no bookmark of the old name or the new name is taken.
bool ReplaceCodeName(richtext::RichText& editor, const QString& oldName, const QString& newName,
                     const std::function<void(richtext::RichText&, const QString&)>& autoConsolidate = {});

// Removes one coding (its text stays) and writes "KRM". removeLink, when set, is told the key
// of a coding that carries a hyperlink so that its link row goes too.
bool RemoveCoding(const CodingTarget& target, const QString& name, bool hasHyperlink = false,
                  const std::function<void(const QString& key)>& removeLink = {});

// "code (count)" for every code of the names, in alphabetical order.
QStringList CodeCounts(const QStringList& names);
// Removes every coding among names whose code is ticked, last to first, and writes "KDM" with
// the number removed. Returns that number.
int RemoveCodingsOfCodes(const CodingTarget& target, const QStringList& codes, const QStringList& names);

// Moves a coding to another code (its date, coder, key and memo stay), writes "KRC" and selects
// it. Returns the new name, empty when nothing changed.
QString RecodeCoding(const CodingTarget& target, const QString& oldName, const QString& newCode);

// The memo of a coding as the memo dialog shows it: line breaks and TABs back, no final U+00A0.
QString MemoOfName(const QString& name);
// The memo type the memo dialog opens on: the digit after the first "-" of the part between
// "%" and "¦" when it is 1 to 5, else 0.
int MemoTypeOfName(const QString& name);
// Gives a coding a new memo: newMemo is the memo dialog's memo string, digits its memo digits.
// Writes "KAC", "KEC" or "KDC" and renames the coding. Returns the new name; empty when memo
// and type are as they were (nothing is written).
QString ApplyCodingMemo(const CodingTarget& target, const QString& oldName, const QString& newMemo,
                        const QString& digits, int typeBefore, int typeAfter);

// Appends U+00A0 (adding) unless the text ends with it, or removes one final U+00A0. An empty
// text stays empty.
QString FixComment(const QString& text, bool adding);

}  // namespace MainUnit
