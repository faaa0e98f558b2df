#pragma once

// Reading the first number of a text, and converting a string variable into an integer or
// floating-point one, into a new variable or in place. The conversion computes every value
// first and writes them in one swap of the table files (CaseTableChange), so a stopped or
// failed run changes nothing.

#include <QString>

#include <functional>

#include "platform/runtime/FormatSettings.h"

class TDM;

namespace CaseTableChange {
class TUndoSnapshot;
}

namespace StringToNumericFrm {

// Takes the next blank-separated token off the text (the text trimmed first).
bool GetNextToken(QString& text, QString& token);
// The first token of the text that reads as a number once currency and percent signs are
// stripped from its ends; a token that fails in the settings' format is tried again with its
// first "," made "." (decimal point settings) or its first "." made "," (other settings).
// KMisc::SysMiss when no token reads.
double ExtractNumber(const QString& text, const kv::rt::TFormatSettings& fs = kv::rt::SystemFormatSettings());

// The name typed for a new variable with its leading digits taken away.
QString DropLeadingDigits(const QString& name);
// Whether OK may be pressed.
bool CanRun(bool overwrite, const QString& newName, const QString& source);

struct TRequest {
    QString source;       // the string variable
    bool overwrite = false;
    QString newName;      // with overwrite false
    bool integer = true;  // false: floating point
};

enum TResult {
    srDone,
    srInvalidName,  // "Invalid variable name": the dialog stays open
    srDeclined,     // an overwrite or the count confirmation was declined
    srNotString,    // the source is no string variable
    srFailed,       // the table could not be rewritten (the user was told); nothing changed
    srStopped,      // the user stopped the run; nothing changed
};

struct TOutcome {
    TResult result = srDone;
    QString target;  // the variable written (MainUnit.ChangedVarName)
    int found = 0, failed = 0;
};

// The field definition of the target: a new variable, or the one replacing the variable at
// position (from 1) when position > 0.
QString TargetDefinition(const QString& name, bool integer, int position = 0);

// Converts every case (the variable's type changes for all of them, so the case filter does not
// limit the run; it is the same before and after). In place, the user confirms when at most 90 %
// of the cases hold a number, and also whenever a text that is not empty holds none, since that
// text is lost. undo, when given, receives the files as they were before the change.
TOutcome Run(TDM& dm, const TRequest& request, CaseTableChange::TUndoSnapshot* undo = nullptr,
             const kv::rt::TFormatSettings& fs = kv::rt::SystemFormatSettings(),
             const std::function<bool(int)>& progress = {});

}  // namespace StringToNumericFrm
