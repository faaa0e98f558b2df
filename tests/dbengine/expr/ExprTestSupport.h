#pragma once

// What the expression tests share: a cursor over one record buffer laid out as the engine lays
// out records (null flags first, fields at their memory offsets), and a compact text form of a
// tree, so a test states the shape it expects in one line.

#include "dbengine/core/ZORMetadata.h"
#include "dbengine/core/ZORTypes.h"
#include "dbengine/core/ZORVariant.h"
#include "dbengine/expr/ZORExprNodes.h"
#include "dbengine/expr/ZORExprServices.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <algorithm>
#include <map>
#include <vector>

namespace exprtest {

class TRecordCursor : public TZORExprCursor {
public:
    void AddField(const QString& Name, TZORAdvancedFieldType Type, qint32 Size = 0) {
        TZORFieldDef* d = FDefs.AddCreated();
        d->SetName(Name);
        d->SetFieldDefDataType(Type, Size);
        FDefs.RecalcFieldOffsets();
        FBuffer.assign(size_t(FDefs.GetMemoryRecordBufferSize()), 0);
        for (qint32 i = 0; i < FDefs.GetCount(); ++i) SetNullFlag(true, i, FBuffer.data());
    }
    // Every field null.
    void ClearRecord() {
        std::fill(FBuffer.begin(), FBuffer.end(), char(0));
        for (qint32 i = 0; i < FDefs.GetCount(); ++i) SetNullFlag(true, i, FBuffer.data());
        FBlobs.clear();
    }
    // Shows Field under the name Alias, as a projection does.
    void AddVisible(const QString& Alias, const QString& Field) {
        TZORFieldDef* d = FVisible.AddCreated();
        d->SetName(Alias);
        d->SetFieldNoReference(FDefs.GetDefNumberByName(Field));
    }
    // Stores a value (cast to the field's type) or, for an invalid QVariant, null.
    void Set(const QString& Field, const QVariant& Value) {
        const qint32 no = FDefs.GetDefNumberByName(Field);
        const TZORFieldDef* d = FDefs.GetDef(no);
        if (!Value.isValid() || Value.isNull()) {
            SetNullFlag(true, no, FBuffer.data());
            return;
        }
        TZORVariant v;
        v.SetDataAsVariant(Value);
        v.Cast(d->BaseFieldType());
        std::fill_n(FBuffer.data() + d->MemoryOffset(), d->MemoryDataSize(), char(0));
        v.CopyDataToAddress(FBuffer.data() + d->MemoryOffset(), d->MemoryDataSize());
        SetNullFlag(false, no, FBuffer.data());
    }
    void SetBlob(const QString& Field, const QByteArray& Bytes) {
        const qint32 no = FDefs.GetDefNumberByName(Field);
        FBlobs[no] = Bytes;
        SetNullFlag(false, no, FBuffer.data());
    }

    const TZORFieldDefs& ExprFieldDefs() const override { return FDefs; }
    const TZORFieldDefs& ExprVisibleFieldDefs() const override { return FVisible; }
    char* ExprCurrentRecordBuffer() const override { return const_cast<char*>(FBuffer.data()); }
    QByteArray ReadWholeBlob(qint32 FieldNo, char*) override {
        ++BlobReads;
        return FBlobs[FieldNo];
    }

    std::vector<char>& Buffer() { return FBuffer; }
    int BlobReads = 0;

private:
    TZORFieldDefs FDefs;
    TZORFieldDefs FVisible;
    std::vector<char> FBuffer;
    std::map<qint32, QByteArray> FBlobs;
};

inline QString OperatorText(TZORDataOperator Op) {
    switch (Op) {
        case doIN: return QStringLiteral("IN");
        case doNOTIN: return QStringLiteral("NOT IN");
        case doBETWEEN: return QStringLiteral("BETWEEN");
        case doNOTBETWEEN: return QStringLiteral("NOT BETWEEN");
        case doEXISTS: return QStringLiteral("EXISTS");
        default: return GetOperatorName(Op);
    }
}

// Fields as their names (table-qualified when given), constants as their text ('x' for strings,
// NULL), operators as NAME(children); a partial-key comparison is marked with "~".
inline QString Describe(const TZORExprNode* N) {
    if (!N) return QStringLiteral("<nil>");
    if (auto* f = dynamic_cast<const TZORExprNodeField*>(N))
        return f->TableName().isEmpty() ? f->FieldName() : f->TableName() + u'.' + f->FieldName();
    if (auto* c = dynamic_cast<const TZORExprNodeConst*>(N)) {
        if (c->Value.GetIsNull()) return QStringLiteral("NULL");
        if (c->Value.IsStringDataType()) return u'\'' + c->Value.GetDataAsWideString() + u'\'';
        return c->Value.GetDataAsWideString();
    }
    QStringList parts;
    for (const auto& ch : N->Children) parts << Describe(ch.get());
    QString name = OperatorText(N->Operator);
    if (N->PartialKey() && dynamic_cast<const TZORExprNodeComparison*>(N)) name += u'~';
    return name + u'(' + parts.join(u',') + u')';
}

}  // namespace exprtest
