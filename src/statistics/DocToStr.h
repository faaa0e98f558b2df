#pragma once

// Copying the plain text of a document variable into a string variable, a new one or the
// document variable itself, at the longest text's width (at most 1000) or a width the user
// gives. Every value is computed first and written in one swap of the case table
// (CaseTableChange), so a stopped or failed run changes nothing.

#include <QByteArray>
#include <QString>

#include <functional>

class TDM;

namespace CaseTableChange {
class TUndoSnapshot;
}

namespace Doctostr {

// The widest text the automatic width takes, and the widest a user may ask for.
inline constexpr int kAutoSizeLimit = 1000;
inline constexpr int kMaxLength = 5000;

// A document's plain text as one line: link marks with their keys and coding marks removed,
// paragraph ends and other control characters made blanks, trimmed, then cut to width.
QString PlainText(const QByteArray& stored, int width);

// The automatic width: the longest plain text over all cases (1 when all are empty), the scan
// ending as soon as it reaches kAutoSizeLimit. progress gets the number of cases read.
int FindMaxSize(TDM& dm, const QString& variable, const std::function<void(int)>& progress = {});

// The field definition of the target: a string of the project's string type when the width fits
// in it, else a memo (a plain-text variable) that holds the texts cut to the width; placed at
// position (from 1) when position > 0.
QString TargetDefinition(const QString& name, int width, int position = 0);

struct TRequest {
    QString source;  // the document variable
    bool overwrite = false;
    QString newName;         // with overwrite false
    bool autoSize = true;    // false: maxLength
    int maxLength = 10;      // 1 to kMaxLength
};

enum TResult {
    dsDone,
    dsInvalidName,  // "Invalid variable name": the dialog stays open
    dsDeclined,     // the overwrite question was declined
    dsNotDocument,  // the source is no document variable
    dsFailed,       // the table could not be rewritten (the user was told); nothing changed
    dsStopped,      // the user stopped the run; nothing changed
};

struct TOutcome {
    TResult result = dsDone;
    QString target;  // the variable written (MainUnit.ChangedVarName)
    int width = 0;
};

// Every case is converted whatever the case filter, which is the same before and after.
TOutcome Run(TDM& dm, const TRequest& request, CaseTableChange::TUndoSnapshot* undo = nullptr,
             const std::function<bool(int)>& progress = {});

}  // namespace Doctostr
