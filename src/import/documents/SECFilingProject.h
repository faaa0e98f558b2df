#pragma once

// A new project made of filings: which items the user's ticks select, the case table's
// variables, and how each processed filing becomes one case or one case per item.
//
// The ticks are kept by the names of the import window's check boxes ("isItem7A", "QPart1", ...):
// the stored options are keyed by them and the item boxes' names give the section keys.

#include "import/documents/SECFilings.h"
#include "platform/dbf/AdsTable.h"

#include <QSet>
#include <QString>
#include <QStringList>

#include <vector>

namespace SECFilingProject {

struct TPart {
    QString box;       // "isPart1"
    int tag = 0;       // the ITEM value of the grouped part
    int first = 0;     // key positions first..last
    int last = 0;
    QString variable;  // "PART_I"
    QStringList items; // the item boxes, in order
};
const std::vector<TPart>& TenKParts();
const std::vector<TPart>& TenQParts();

// Every check box in the window's order, with its caption.
struct TBox {
    QString name;
    QString caption;
    bool tenQ = false;  // on the 10-Q page
    int indent = 0;     // 0 a part or "all" box, 1 an item box under its part
};
const std::vector<TBox>& CheckBoxes();

// The section key an item box selects ("isItem1A" gives "ITEM 1A", "Q2Item1A" "II_ITEM 1A");
// empty for a box that is not an item box.
QString KeyOfBox(const QString& name);

struct TChoice {
    QSet<QString> ticked;  // names of ticked boxes (LongLabels among them)
    bool separateCases = false;
    bool has(const QString& box) const { return ticked.contains(box); }
};

// Ticking "all" ticks the parts, a ticked part ticks its items; unticking ticks nothing off.
void CheckChildren(TChoice& choice);
// The number of texts each form gives (k for 10-K, q for 10-Q).
void Counts(const TChoice& choice, int& k, int& q);
QString CountCaption(int count, const QString& form, bool separateCases);
// The document variables "In separate variables" makes, in table order.
QStringList GetDocList(const TChoice& choice);
void SelectedKeys(const TChoice& choice, QStringList& tenK, QStringList& tenQ);

// ITEM value labels 0..39.
QStringList ShortItemLabels();
QStringList LongItemLabels();

// The grouped text of key positions first..last: for each located text, a line of hyphens, the
// key, a line holding one blank, the text's lines and an empty line.
QString GroupedText(const SECFilings::TFiling& filing, int first, int last);

// The case table of a new project, being filled.
class TSECTable {
public:
    // Creates tableFile (its descriptors beside it) for these filings; false, with the reason,
    // when the table cannot be made.
    bool Create(const QString& tableFile, const QStringList& files, const TChoice& choice, QString* error);
    // Stores one processed filing (nothing when no section was located).
    void Store(const SECFilings::TFiling& filing, const QString& fileName);
    void Close();
    TAdsTable& Table() { return table_; }
    int CasesAdded() const { return cases_; }

private:
    void storeMetadata(const SECFilings::TFiling& filing);
    void setText(const QString& variable, const QString& text);
    void setInt(const QString& variable, int value);
    void post();
    void storeSections(const SECFilings::TFiling& filing, const TPart& part);
    void storeSectionsAsVar(const SECFilings::TFiling& filing, const TPart& part);
    void storeRemainingCase(const SECFilings::TFiling& filing);

    TAdsTable table_;
    TChoice choice_;
    QString file_;
    int cases_ = 0;
};

// The value labels of QUARTER, FORM and (separate cases) ITEM, given to the open project's
// variables 4, 5 and 6, then saved with the structure. False when they could not be saved.
bool AddLabels(bool separateCases, bool longLabels);

}  // namespace SECFilingProject
