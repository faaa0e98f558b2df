#pragma once

// The grouping operator: GROUP BY, the aggregates of the select list and HAVING. Its input is read
// in the order of the group fields, so consecutive rows with equal group values form a group and
// no group is ever held in memory; each group gives one row. Without GROUP BY the whole input is
// one group and exactly one row results.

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

    bool FAllFields = true;
    std::vector<qint32> FFields;  // the node's field numbers of the group fields
    QString FGroupByFields;
    QStringList FGroupFieldNames;  // as the select list may name them
    std::vector<std::unique_ptr<TZORVariant>> FGroupValues;
    std::unique_ptr<TZORVariant> FScratch;
    bool FEof = true;
};
