#pragma once

// Converting one case variable into another kind: real to integer, integer to real, any value to
// a coded nominal variable with value labels, a labelled integer to its labels' texts, numbers
// and dates to text, and text to a document. The result replaces the variable or goes into a new
// one. Every value is computed first and the table is rewritten in one swap
// (CaseTableChange), so a stopped or failed run changes nothing.

#include <QString>
#include <QStringList>

#include <functional>

class TDM;

namespace CaseTableChange {
class TUndoSnapshot;
}

namespace TransformVarFrm {

enum TKind {
    tkInteger = 1,      // real -> integer
    tkFloat = 2,        // integer -> real
    tkNominal = 3,      // string, real, integer or date -> coded with labels
    tkLabelString = 4,  // labelled integer -> the texts of its labels
    tkDocument = 5,     // string -> document
    tkRealString = 6,
    tkIntegerString = 7,
    tkDateString = 8,
};

// The kind of a Transform menu caption ("Real -> Integer"...); 0 for an unknown caption.
int KindOfCaption(const QString& caption);
// The name of the target kind shown in the caption of the dialog.
QString KindName(int kind);
// Kinds 6 to 8 always make a new variable.
inline bool MayOverwrite(int kind) { return kind < tkRealString; }
// The field definition of the target (without its name). labelWidth > 0: the source is a labelled
// integer whose longest label line is that long.
QString FieldDefinition(int kind, const QString& stringType, int labelWidth = 0);
// The label of a code among label lines "value = 'label'"; the text itself when it is no number
// or has no label; empty for a missing number.
QString ValueToString(const QStringList& labelLines, const QString& text);

struct TRequest {
    QString source;
    int kind = tkInteger;
    QString caption;  // the menu item's, logged as the type
    bool overwrite = true;
    QString newName;
    bool truncate = false;  // kind 1: toward zero instead of rounding half to even
    // Kind 3 of a string source with "Order string values": receives the distinct texts in
    // alphabetical order and may reorder them; false cancels the conversion.
    std::function<bool(QStringList&)> reorder;
};

enum TResult {
    trDone,
    trInvalidName,  // "Invalid variable name": the dialog stays open
    trDeclined,     // an overwrite was declined; nothing changed
    trWrongSource,  // the variable does not fit the kind
    trFailed,       // the table could not be rewritten (the user was told); nothing changed
    trStopped,      // the user stopped; nothing changed
};

struct TOutcome {
    TResult result = trDone;
    QString target;  // the variable written (MainUnit.ChangedVarName)
};

// In place every case is converted (the field changes for all of them); into a new variable only
// the cases that pass the case filter are filled.
TOutcome Run(TDM& dm, const TRequest& request, CaseTableChange::TUndoSnapshot* undo = nullptr,
             const std::function<bool(int)>& progress = {});

}  // namespace TransformVarFrm
