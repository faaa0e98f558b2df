#pragma once

// Reversing a logged command from what its log entry stored, long after it ran and in any
// order: a coding made by hand or from a hit list (KMC, KHM), the codings of an autocoding
// (KHA), a recoding (KRC), created variables (VAD), a variable's or a code's renaming (VRN,
// CRE), a code's move (CMV) and a search and replace of codes (KSR).
//
// What each entry holds, in TAB tokens after its code (LogEntry::codeAndDetails):
//   KMC, KHM  key of the coding, record number, document variable
//   KHA       keys of the codings (one per line), the variables as "[A];[B]"
//   KRC       key, record number, document variable, the code the coding had before
//   VRN, CRE  former name, new name
//   CMV       code, the path of the category it came from ("\A\B", or "ROOT")
//   KSR       one line per coding: key "/" former code "/" new code (more fields may follow)
//   VAD       nothing: the entry's text lists the new variables, separated by blanks
// A coding's key, in its name, is the text between the first "%" and the first "¦", cut at its
// first "-".
//
// Every change to documents and pictures runs as one all-or-nothing pass over the case table
// (codebook::ChangeCodingsEverywhere). A routine that cannot find what it must change says so
// and changes nothing. Each refuses, with a message, when the user lacks the right its command
// needs.

#include <QString>
#include <QStringList>

#include <functional>

class TDM;

namespace codebook {
class Codebook;
}
namespace richtext {
class RichText;
}

namespace teamwork {

struct LogEntry;

// What the window around the project does before and after an undo.
struct UndoHost {
    // Writes the document view's pending edits into the case table.
    std::function<void()> saveDocument;
    // The case table is walked in bulk: the document view is not reloaded on every case.
    std::function<void(bool on)> bulk;
    // Documents or pictures changed: the view shows the current case again.
    std::function<void()> documentsChanged;
    // The document view lets go of variables that are about to be dropped or renamed.
    std::function<void(const QStringList& names)> leaveVariables;
    // Variables were dropped or renamed: the views read the structure again.
    std::function<void()> structureChanged;
    // The code tree changed and was saved.
    std::function<void()> codebookChanged;
    // The project's description template, whose "{NAME}" follows a variable's renaming.
    QString* descriptionTemplate = nullptr;
};

class TCommandUndo {
public:
    TCommandUndo(TDM& dm, codebook::Codebook& codebook, QString rights, UndoHost host = {});

    // Reverses the command of an entry. False, with the reason told, when it was not reversed.
    bool Undo(const LogEntry& entry);

    // The right (position in the rights string) a code's undo needs; 0 for a code with no undo.
    static int RightFor(const QString& code);
    // The key of a coding name.
    static QString KeyOfName(const QString& name);

    // The routines.
    bool DeleteCodeByKey(const QString& key, const QString& record, const QString& variable);
    bool UndoAutocode(const QString& keys, const QString& variables);
    bool UndoRecode(const QString& key, const QString& formerCode, const QString& record, const QString& variable);
    bool UndoCreateVar(const QString& text);
    bool UndoRenameVar(const QString& formerName, const QString& newName);
    bool UndoRenameCode(const QString& formerName, const QString& newName);
    bool UndoMoveCode(const QString& code, const QString& path);
    bool UndoSeachAndReplace(const QString& lines);

private:
    // Runs a change of documents (and pictures) over the case table; false, after telling the
    // user, when it failed (then nothing changed).
    bool pass(const std::function<bool()>& run);
    // Finds the coding of key in the document of that record and variable and changes it;
    // false, after "Code not found!" (or that the variable is missing), when it is not there.
    bool changeOneCoding(const QString& key, const QString& record, const QString& variable,
                         const std::function<bool(richtext::RichText& editor, const QString& name)>& change);

    TDM& dm_;
    codebook::Codebook& codebook_;
    QString rights_;
    UndoHost host_;
};

}  // namespace teamwork
