#pragma once

// Classifying the hits of a retrieval window with an older classifier model, and turning the
// result into project data: codes named after the predicted classes, and case variables with the
// predicted class and the class scores. The panel that shows the result is a thin window over
// these routines.

#include <QString>
#include <QStringList>
#include <QTime>

#include <functional>
#include <vector>

namespace LXClass {
class TLXObject;
}
namespace codebook {
class CodeTreeModel;
}

namespace Classification {

// What the panel needs of the retrieval window it is attached to.
class HitSource {
public:
    virtual ~HitSource() = default;
    virtual QStringList Header() const = 0;
    virtual int HitCount() const = 0;
    // A cell of hit row (from 1).
    virtual QString Cell(int row, int column) const = 0;
    // Selects hit row (from 1): the window shows the hit and the main window its case (and, for
    // a text passage, selects it). False when the row cannot be shown.
    virtual bool SelectHit(int row) = 0;
    // The main window's current document as plain text.
    virtual QString DocumentText() = 0;
    // Codes the main window's current selection with a new coding of the code; false when
    // nothing was coded.
    virtual bool CodeSelection(const QString& code) = 0;
    // Bulk mode around a pass over every hit.
    virtual void BeginBulk() {}
    virtual void EndBulk() {}
};

// The hit-grid columns a window hands over: the key of each hit, where its text is (-1: the
// document of its case; 102: columns 1 and 2 joined) and what stands for a whole document.
struct Columns {
    int hidden = 0;
    int text = -1;
    int alternate = 0;
};

inline constexpr int kDocumentText = -1;
inline constexpr int kSequenceText = 102;

struct ResultRow {
    QString text;       // column 0
    QString predicted;  // column 1
    QString lead;       // column 2: the ratio or the neighbours' lead
    QStringList scores; // one per class
    QString key;        // the hidden column
};

struct Result {
    QStringList header;  // n + 4 titles
    QStringList labels;  // the class labels, in the order of the score columns
    bool knn = false;
    int textColumn = kDocumentText;
    std::vector<ResultRow> rows;
    // A row's cells in column order.
    static QStringList Cells(const ResultRow& row);
};

// The hit-grid column whose header is "Text" (the last one), else textColumn.
int TextColumnOf(const QStringList& hitHeader, int textColumn);

// Classifies every hit; progress gets the percentage done. The rows come in hit order.
Result ClassifyHits(LXClass::TLXObject& model, HitSource& hits, Columns columns,
                    const std::function<void(int percent)>& progress = {});

// Column 2 as a number: a leading "+" and a trailing "x" dropped; 0 for an empty text.
double LeadValue(const QString& text);
// Whether the Min Ratio filter shows a row: its column-2 value is at least minRatio. A row
// without a prediction has nothing to compare and stays shown.
bool PassesMinRatio(const QString& lead, double minRatio);
// The rows sorted by column 2, highest first (stable).
void SortByLead(std::vector<ResultRow>& rows);

// The ".lclas" models of a folder: their names without extension, sorted without regard to case.
QStringList ModelNames(const QString& folder);

// --- Code all hits --------------------------------------------------------------------------

struct AutoCodePlan {
    QStringList existing;  // labels that name an item of the code tree (without regard to case)
    QStringList created;   // the others, in class order
    QString question;
};
AutoCodePlan PlanAutoCode(const QStringList& labels, const QStringList& treeItems);
// "0-" and the hour, minute and second without leading zeros: 9:05:07 gives "0-957".
QString CreationStamp(const QTime& time);
// A top-level category named after the model holding one new code per label.
void AddModelCategory(codebook::CodeTreeModel& tree, const QString& model, const QStringList& codes,
                      const QString& stamp);
// A class label as a code name: a coding name keeps its parts apart with ":", "&", "%" and
// "\u00A6", so a label holding one of them would be read back as another coding; they become "_".
QString CodeNameOf(const QString& label);

// --- Store result(s) as variable(s) ---------------------------------------------------------

struct StoreRequest {
    bool savePredicted = true;
    QString varName;
    bool saveScores = false;
    QString prefix;
    QString model;
    QStringList labels;
};

struct FieldToCreate {
    QString name, type;
    int length = 0, decimals = 0;
};

struct VariablePlan {
    std::vector<FieldToCreate> fields;  // the variables to create
    QStringList lines;                  // name TAB description
    int overwritten = 0;
    int created = 0;
    QString question;
};
VariablePlan PlanVariables(const StoreRequest& request, const QStringList& existingFields);
// The fields of the open project's case table; empty without one.
QStringList CaseFieldNames();

// 1 + the position of the predicted class among the labels (without regard to case); 0 when the
// row has none.
int PredictedValue(const QString& predicted, const QStringList& labels);
// "1 = 'A'", "2 = 'B'" ...
QStringList ValueLabelLines(const QStringList& labels);

// Adds the planned fields to the open project's case table (emptying them in every case),
// then writes the descriptions, decimals and value labels. Returns an error text, empty on
// success; on failure the table is as it was.
QString PrepareVariables(const StoreRequest& request, const VariablePlan& plan);
// Writes the row's values into the current case.
void WriteCaseValues(const StoreRequest& request, const ResultRow& row);

}  // namespace Classification
