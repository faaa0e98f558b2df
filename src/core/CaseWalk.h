#pragma once

// A pass over the records of the case table. The views that follow the table's current record
// (the grid view, the document pane) hold still while the pass moves, the data module browses
// fast, and afterwards the table is back on the record it was on, also when a step throws.

#include <QString>

#include <functional>

class TAdsTable;

namespace casewalk {

// What follows the current case and must not reload on every step of a pass.
class CaseWalkViews {
public:
    virtual ~CaseWalkViews();
    // Before the first step.
    virtual void PassStarts() = 0;
    // After the last step, before the table goes back to its record (which the views may show).
    virtual void StepsEnded() = 0;
    // After the table is back on its record.
    virtual void PassEnds() = 0;
};

// visit(record, index from 0, count of records in the pass); false ends the pass.
using Visit = std::function<bool(quint32 record, int index, int count)>;

struct WalkResult {
    int visited = 0;       // the records visit was called for
    bool complete = true;  // false when visit or Stop ended the pass early
};

// Visits every record in the table's order (its filter applies). views may be null.
WalkResult WalkCaseTable(TAdsTable& table, CaseWalkViews* views, const Visit& visit);

// The same under the progress window with its Stop button (message is its label): the gauge
// moves when its position changes, Stop ends the pass, and the window closes afterwards.
WalkResult WalkCasesWithProgress(TAdsTable& table, CaseWalkViews* views, const QString& message, const Visit& visit);

}  // namespace casewalk
