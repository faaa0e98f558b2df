#pragma once

// The case list without its widgets: how a case is described, how the case table is sorted and
// filtered for the list, the nodes of the case tree (or the flat list) in display order, and
// stepping between case nodes. The window only shows what these compute.

#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

#include "platform/dataset/DBTypes.h"

class TAdsTable;

namespace MainUnit {

// The background of filtered case lists, RGB (166, 202, 240), as 0xAARRGGBB.
inline constexpr unsigned int CaseFilterColor = 0xFFA6CAF0u;
// The placeholder list item of the grouping choices.
inline const QString kNone = QStringLiteral("<none>");

// A description from a template: "{CASENUM}" (looked for as written, replaced in any spelling)
// gives the record number, "{NAME}" the display text of each variable of descVars (replaced in
// any spelling). Placeholders of other variables stay as typed.
QString CaseDescription(const QString& descriptionTemplate, quint32 recordNumber, const QStringList& descVars,
                        const std::function<QString(const QString& variable)>& displayText);
// The description of the table's current record: values turned into display texts (value
// labels, numbers with their decimals, empty for missing).
QString CurrentCaseDescription(TAdsTable& table, const QString& descriptionTemplate, const QStringList& descVars);

// Whether a variable's placeholder occurs, exactly as written, in a description template; an
// empty name never does.
bool VarInDescription(const QString& variable, const QString& descriptionTemplate);

// The description of any record of the table without moving its cursor: the fields are read
// from the file (memo and document fields as their stored text).
QString RecordDescription(TAdsTable& table, quint32 record, const QString& descriptionTemplate,
                          const QStringList& descVars);

// The sort key term of a grouping variable by its field type.
QString GroupKeyTerm(const QString& name, TFieldType type);
// The sort index of the case list: "RECNO()" without a primary grouping variable, else the
// primary term, "+" and the secondary term when there is one.
QString CaseIndexExpression(TAdsTable& table, const QString& primary, const QString& secondary);

// " CASES:" or " CASES: (Filtered: listed/total)".
QString CasesCaption(bool filtered, int listed, int total);

// One line of the case tree or flat list, in display order. Group nodes carry no record.
struct CaseNode {
    QString text;
    int level = 0;       // 0 top level, 1 under a primary group, 2 under a secondary group
    bool isCase = true;  // image index 3 for a case node, 1 for a group node
    quint32 record = 0;
};

// How the list reads the case table: in one pass over the file where it can (falling back to
// the data set when it cannot), or through the data set record by record.
enum class CaseListRead { OnePass, DataSet };

struct CaseListRequest {
    QString descriptionTemplate;  // the descriptor's text; a blank is put before it
    QStringList descVars;
    QString primary, secondary;  // grouping variables, kNone or empty for none
    bool tree = true;
    QString filterExpression;
    // The coded-document conditions of projects saved by earlier versions: tab-separated
    // document variables, "#" before one that must be uncoded (see ApplyCustomFilter).
    QString filterCondition;
    bool rebuildIndex = true;
    CaseListRead read = CaseListRead::OnePass;
};

struct CaseListResult {
    std::vector<CaseNode> nodes;
    int listed = 0;
    int total = 0;
    bool filtered = false;       // a filter expression is in effect
    bool filterInvalid = false;  // the expression was refused; the table is unfiltered
    bool onePass = false;        // read in one pass over the file, not through the data set
    QString indexExpression;
    QString caption;
};

// Sorts and filters the case table and walks it to build the list. Failures to build the index
// ("Cannot create index: ") or to apply the filter ("Current filter condition is not valid!")
// are told through the message service; the list is then built on the table as it is. The
// table's current record afterwards is its first in the new order. progress gets percentages
// at most every half second.
CaseListResult LoadCaseList(TAdsTable& table, const CaseListRequest& request,
                            const std::function<void(double)>& progress = {});

// Lists the cases that meet the filter expression with its placeholders "@1" to "@4" decided by
// the condition's first four document variables ("@n" is TRUE when the n-th document is coded,
// or uncoded when its name is written with a leading "#"): a custom index "MAIN" on the sort
// expression holds them and becomes the table's order. Returns the number of records, all
// counted. Throws when the expression cannot be evaluated; the table is then in natural order.
int ApplyCustomFilter(TAdsTable& table, const QString& indexExpression, const QString& expression,
                      const QString& condition);

// Index of the next (or prior) case node after (before) node index from; -1 when none.
int NextCaseNode(const std::vector<CaseNode>& nodes, int from);
int PriorCaseNode(const std::vector<CaseNode>& nodes, int from);
// The first node listing a record; -1 when the list does not hold it.
int NodeOfRecord(const std::vector<CaseNode>& nodes, quint32 record);

// Steps (next or prior) until a case with a non-empty document is current or an end is
// reached: step moves once, position tells the key position, nonEmpty tests the current case.
void StepToNonEmpty(const std::function<void()>& step, const std::function<quint32()>& position,
                    const std::function<bool()>& nonEmpty);

}  // namespace MainUnit
