#pragma once

// Combining the values of chosen variables of each case, documents included, into one rich-text
// document per case, stored in a document variable (in one swap of the case table, so a stopped
// or failed run changes nothing) or written as one file per case into a folder.

#include <QByteArray>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>

class TAdsTable;
class TDM;

namespace CaseTableChange {
class TUndoSnapshot;
}

namespace CombineDocFrm {

// The dialog's choices, kept in the program settings, section "COMBINE".
struct TCombineOptions {
    bool allVariables = true;
    QString variableList = QStringLiteral("[]");  // "[A;B]": the checked variables
    bool useName = true;                          // false: the short description
    int color = 13238272;                         // 0x00BBGGRR
    bool sameLine = true;
    bool newDocVar = true;  // false: one file per case in a folder
    QString docVarName = QStringLiteral("SUMMARY");
    bool keepFormat = false;
    bool keepCoding = false;
};

TCombineOptions LoadCombineOptions();
void SaveCombineOptions(const TCombineOptions& options);

// The variables offered: every case-table field but the record id, in field order.
QStringList CombineVariables(TAdsTable& table);
// The list text of checked names, and back: whether a name is checked in a list text.
QString ListText(const QStringList& checked);
bool IsListed(const QString& listText, const QString& name);
// OK is possible with "All", or with "Selected" and at least one variable checked.
bool CanRun(bool allVariables, const QString& listText);

// The non-empty lines of a document, one empty line between each two, as one text.
QString FixLines(const QStringList& lines);

// The current case's document as rich text: the case description as its title, then each chosen
// variable (all but the record id and the target variable; only the listed ones unless "All")
// with its caption and its value, label or document.
QByteArray RecordToDocument(TAdsTable& table, const TCombineOptions& options, const QString& description,
                            const QString& target);

// The file of the n-th case of a pass: "Rec #" n, a blank, the description and ".doc" in the
// folder, the characters a file name cannot hold (and leading dots) made "_" so that a
// description never names a file elsewhere.
QString ReportFileName(const QString& folder, int n, const QString& description);

enum TResult {
    cdDone,
    cdDeclined,     // overwriting the target was declined: nothing written
    cdInvalidName,  // "Invalid variable name"
    cdFailed,       // the table or a file could not be written (the user was told)
    cdStopped,      // the user stopped; no variable changed (files already written stay)
};

struct TOutcome {
    TResult result = cdDone;
    QString target;     // the document variable written
    int documents = 0;  // cases given a document
};

// Every case that passes the case filter gets a document. describe gives the current case's
// description. The options are saved at the end, whatever the outcome.
TOutcome Run(TDM& dm, const TCombineOptions& options, const QString& folder,
             const std::function<QString()>& describe, CaseTableChange::TUndoSnapshot* undo = nullptr,
             const std::function<bool(int)>& progress = {});

}  // namespace CombineDocFrm
