#pragma once

// Reading a date, or a date and time, out of each case's text in a string variable, or out of
// the value labels of a labelled nominal variable, into a new date (or date-time) variable or in
// place of the source. Every value is computed first and written in one swap of the case table
// (CaseTableChange), so a stopped or failed run changes nothing.

#include <QString>

#include <functional>

#include "core/ExtractDates.h"
#include "platform/runtime/FormatSettings.h"

class TDM;

namespace CaseTableChange {
class TUndoSnapshot;
}

namespace Stringtodate {

// Set by the menu command before the dialog is made: a date-and-time target, and reading the
// labels of a nominal variable instead of its text.
extern bool isStringToDateTime;
extern bool IsFromNominal;
// The switches of a menu item's tag: 0 "String -> Date", 1 "String -> Date && Time",
// 100 "Nominal -> Date", 101 "Nominal -> Date && Time".
void SetSwitchesFromTag(int tag);

// The field definition of the target: a new variable, or the one replacing the variable at
// position (from 1) when position > 0.
QString TargetDefinition(const QString& name, bool dateTime, int position = 0);

struct TRequest {
    QString source;
    bool overwrite = false;
    QString newName;  // with overwrite false
    ExtractDates::dFormat order = ExtractDates::MDY;
    bool dateTime = false;
    bool fromNominal = false;
};

enum TResult {
    sdDone,
    sdInvalidName,  // "Invalid variable name": the dialog stays open
    sdDeclined,     // an overwrite or the count confirmation was declined
    sdWrongSource,  // no string variable (or, from labels, no numeric variable)
    sdFailed,       // the table could not be rewritten (the user was told); nothing changed
    sdStopped,      // the user stopped the run; nothing changed
};

struct TOutcome {
    TResult result = sdDone;
    QString target;  // the variable written (MainUnit.ChangedVarName)
    int found = 0, failed = 0;  // empty texts count as neither
};

// Converts every case, whatever the case filter. In place, the user confirms when at most 90 %
// of the texts that are not empty hold a date, and also whenever one of them holds none, since
// that text is lost.
TOutcome Run(TDM& dm, const TRequest& request, CaseTableChange::TUndoSnapshot* undo = nullptr,
             const kv::rt::TFormatSettings& fs = kv::rt::SystemFormatSettings(),
             const std::function<bool(int)>& progress = {});

}  // namespace Stringtodate
