#pragma once

// The coding preview without its window: the code tree of themes, categories and codes, one row
// per classified answer with its codes, and the classification store that "Apply" reads. Every
// edit changes the rows and the store together. Applying copies the tree into the codebook and
// turns each store entry into whole-document codings; the record it returns undoes exactly that.
//
// Tree items: categories (themes and the root) are codebook categories, codes are codebook codes
// with their definition as description. Counts and percentages are kept beside the tree.

#include <QByteArray>
#include <QHash>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QVector>

#include <functional>
#include <memory>

class TAdsTable;

namespace codebook {
class CodeItem;
class CodeTreeModel;
class Codebook;
}  // namespace codebook

namespace AIOpenEnded {

class TCodingPreview {
public:
    struct Row {
        qint64 number = 0;  // the case's record number
        QString text;
        QStringList codes;
    };
    struct Stat {
        int count = 0;
        double percent = 0;
        bool set = false;
    };

    TCodingPreview();
    ~TCodingPreview();
    TCodingPreview(const TCodingPreview&) = delete;
    TCodingPreview& operator=(const TCodingPreview&) = delete;

    codebook::CodeTreeModel& Tree() { return *tree_; }
    const codebook::CodeTreeModel& Tree() const { return *tree_; }
    const QVector<Row>& Rows() const { return rows_; }
    // CodedResponseDict: answer number to its codes.
    const QMap<qint64, QStringList>& Store() const { return store_; }
    void SetContent(QVector<Row> rows, QMap<qint64, QStringList> store);

    // The divisor of every percentage; 0: the number of rows.
    int NResponses = 0;
    // Codes made by the model may be edited; picked existing codes may not.
    bool EditableCodes = true;

    static bool IsACode(const codebook::CodeItem* item);
    // Counts every code over the rows (a code twice in a row counts twice) and every category
    // but the root over the rows holding at least one of its direct children.
    void StatClick();
    Stat StatOf(const codebook::CodeItem* item) const { return stats_.value(item); }
    // A percentage as shown: one decimal and "%".
    static QString PercentText(double percent);

    // --- Edits (rows and store together) --------------------------------------------------
    // Adds a code to a row when absent (no regard to case); the store entry, when there is one,
    // gets it too.
    bool AddCoding(int row, const QString& code);
    bool RemoveCoding(int row, const QString& code);
    // A new code at the selected code's place or as first child of the selected category; the
    // message to show, empty when added.
    QString NewCode(const QString& name, codebook::CodeItem* selected);
    // Renames an item and, for a code, every row and store entry where it stands; the message to
    // show, empty when renamed (or when nothing was to do).
    QString RenameCode(codebook::CodeItem* item, const QString& newName);
    void RenameCodeInGrid(const QString& oldName, const QString& newName);
    // Deletes a code everywhere; its category goes too when left empty.
    bool DeleteCode(codebook::CodeItem* item);
    // Merges a code into another: rows and store holding it get the target once.
    bool MergeCode(codebook::CodeItem* item, codebook::CodeItem* target);
    // Turns a category into a code holding every code below it.
    bool MergeCategory(codebook::CodeItem* category);
    // Drag and drop inside the tree: dropped on a code, the item goes before it; dropped on a
    // category, a code becomes its last child and a category goes before it. False when the drop
    // is refused (on the item itself or below it) or changes nothing.
    bool MoveItem(codebook::CodeItem* dragged, codebook::CodeItem* target);
    // The rows shown by the filter on an item: a code's rows, a category's rows holding any
    // item below it; every row for the root or none.
    QVector<int> FilterRows(const codebook::CodeItem* item) const;

private:
    void replaceCodes(const QStringList& from, const QString& to);

    std::unique_ptr<codebook::CodeTreeModel> tree_;
    QVector<Row> rows_;
    QMap<qint64, QStringList> store_;
    QHash<const codebook::CodeItem*, Stat> stats_;
};

// --- Applying -------------------------------------------------------------------------------

struct ApplyRequest {
    QString variable;  // the document variable the answers came from
    QString coder;     // the current coder, written into every coding's name
    int* hue = nullptr;  // the program's hue of new categories, advanced by each one
    // The day number and a fresh ten-character key of a new coding (the program's own when unset).
    std::function<QString()> day, newKey;
    std::function<bool(double)> progress;
};

// What an apply did, enough to undo it.
struct ApplyRecord {
    struct Document {
        quint32 record = 0;
        QString variable;
        QByteArray before, after;  // the stored value around the apply
        QStringList names;         // the codings it added
    };
    QStringList createdItems;  // codebook items added, in the order added
    QStringList renamed;       // "old TAB new" for every preview item renamed on a clash
    QVector<Document> documents;
    QStringList keys;          // the keys of every coding added
    int codings = 0;
    bool stopped = false;
};

// "Apply": copies the preview tree into the codebook (saved) and writes each store entry's codes
// as whole-document codings into the variable of its case. Only answers with a store entry are
// coded. Raises kv::rt::EInOutError when the codebook cannot be saved; no document is coded then.
ApplyRecord ApplyPreview(TCodingPreview& preview, TAdsTable& table, codebook::Codebook& book,
                         const ApplyRequest& request);

// Writes each entry of a store (record number to codes) as whole-document codings into the
// request's variable, adding to the record.
void ApplyStoreCodings(const QMap<qint64, QStringList>& store, TAdsTable& table, const ApplyRequest& request,
                       ApplyRecord& out);

// Undoes an apply: documents still as the apply left them get their former value back exactly;
// documents changed since lose only the codings the apply added. The items it created leave the
// codebook (a category only when nothing else stands under it), which is saved. Returns the
// number of codings removed.
int UndoApply(const ApplyRecord& record, TAdsTable& table, codebook::Codebook& book);

// Lines sorted without regard to case, each once (letter case counting for "once").
QStringList WithoutDuplicate(const QStringList& a, const QStringList& b);

}  // namespace AIOpenEnded
