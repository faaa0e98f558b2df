#pragma once

// The grouping operator: GROUP BY, the aggregates of the select list and HAVING. Its input is read
// in the order of the group fields, so consecutive rows with equal group values form a group and
// no group is ever held in memory; each group gives one row. Without GROUP BY the whole input is
// one group and exactly one row results. A table leaf's input is put in that order by sorting the
// positions of its records in one walk, and then read once, record by record, in that order.

#include "dbengine/core/ZORBaseTypes.h"
#include "dbengine/core/ZORVariant.h"
#include "dbengine/expr/ZORExprServices.h"
#include "dbengine/sql/ZORRelationalAlgebra.h"

#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <memory>
#include <vector>

class TZORAOGroupBy : public TZORAOBase {
public:
    // GroupBy nil or empty: one group over all rows. Select-list aliases may stand for group fields.
    TZORAOGroupBy(std::unique_ptr<TZORAOBase> Input, const TZORSelectList& SelectList, const TZORFields* GroupBy);

    void Execute(bool IsRoot, TZORAO* ParentQueryAO, TZORExprCursor* ParentCursor) override;
    void GetFieldValue(TZORVariant* Value, qint32 ColumnNo, bool AllowHidden, bool Unused) override;
    void InternalFirst() override;
    void InternalNext() override;
    bool InternalGetEof() override { return FEof; }
    qint64 InternalGetRecordCount() override { return FLeftAO ? FLeftAO->GetRecordCount() : 0; }
    void SetResultFields(TZORSelectList& SelectList, bool Distinct) override;
    qint32 FieldExists(const QString& FieldName, const QString& TableName, bool SkipHidden,
                       std::vector<qint32>* ColumnNumbers, bool DoNotReveal, bool Reveal) override;

    const QString& GroupByFields() const { return FGroupByFields; }

private:
    void InitAggregates();
    void AccumulateRow();
    // Whether the input's current row has other group values than those kept of the group's
    // first row.
    bool GroupChanged();
    void ReadGroup();
    bool IsCountAll() const;
    qint64 CountInputRows();

    // The input: through the child's own iteration, or by the sorted positions of a leaf's records.
    // A group ends on the first row of the next group; stepping back to the group's last row only
    // moves the position, and the record there is read again only if something other than a group
    // field whose saved value is the same as the row's is asked of it.
    bool SortInputRecords(TZORAO* ParentQueryAO, TZORExprCursor* ParentCursor);
    void InputFirst();
    void InputNext();
    bool InputEof();
    void InputPrior();
    void LoadInputRow();
    struct TSortedInput {
        bool Active = false;
        std::vector<TZORPageItemID> Rows;
        size_t Pos = 0;      // the input's current row
        size_t Loaded = 0;   // the row whose record the leaf holds (Rows.size(): none)
    };
    TSortedInput FSorted;
    // For each link, the group field whose saved value stands for it (-1: none): only for group
    // fields whose equal values are always the same bytes, so the group's first row gives what
    // its last row would.
    std::vector<qint32> FSavedGroupValue;

    bool FAllFields = true;
    std::vector<qint32> FFields;  // the node's field numbers of the group fields
    QString FGroupByFields;
    QStringList FGroupFieldNames;  // as the select list may name them
    std::vector<std::unique_ptr<TZORVariant>> FGroupValues;
    std::unique_ptr<TZORVariant> FScratch;
    bool FEof = true;
};
