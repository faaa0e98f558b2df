#pragma once

// Turning a date or date-time variable into a period variable (decades, years, quarters of
// years, months of years, months, weekdays, days of the month, week starts or hours), in place
// or into a new variable, with value labels for the periods whose codes need them. Every value is
// computed first and written in one swap of the case table (CaseTableChange).

#include <QString>

#include <functional>

#include "platform/runtime/FormatSettings.h"

class TDM;

namespace CaseTableChange {
class TUndoSnapshot;
}

namespace TransformDateFrm {

// The period kind last chosen while the program runs; -1: none yet.
extern int ChosenKind;
void ResetTransformDate();

// Weekdays, months, months of years and quarters of years get value labels.
bool KindHasLabels(int kind);

struct TRequest {
    QString source;
    int kind = -1;  // a period kind of TDatePeriods
    bool overwrite = true;
    QString newName;
};

enum TResult {
    tdDone,
    tdDeclined,     // a question answered No: nothing changed, the dialog stays open
    tdConflict,     // "Conflict in variable names"
    tdInvalidName,  // "Invalid variable name"
    tdWrongSource,  // not a date variable, or hours of a date without time
    tdFailed,       // the table could not be rewritten (the user was told)
    tdStopped,
};

struct TOutcome {
    TResult result = tdDone;
    QString target;
};

// Every case is transformed, whatever the case filter.
TOutcome Run(TDM& dm, const TRequest& request, CaseTableChange::TUndoSnapshot* undo = nullptr,
             const kv::rt::TFormatSettings& fs = kv::rt::SystemFormatSettings(),
             const std::function<bool(int)>& progress = {});

}  // namespace TransformDateFrm
