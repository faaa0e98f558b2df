#pragma once

// The set operations UNION, INTERSECT and EXCEPT over the results of two query operands. Fields
// are paired by position or, with CORRESPONDING, by name; each field of the node reads the
// current operand's field of its pair. INTERSECT and EXCEPT merge the operands read in the order
// of their paired fields, and so does a UNION without ALL, which merges them; UNION ALL reads the
// left operand, then the right one. Without ALL each row is produced once: the merged rows come in
// order, so a row is only compared with the one before it.

#include "dbengine/core/ZORTypes.h"
#include "dbengine/core/ZORVariant.h"
#include "dbengine/expr/ZORExprServices.h"
#include "dbengine/sql/ZORRelationalAlgebra.h"

#include <QStringList>
#include <QtGlobal>

#include <memory>
#include <vector>

enum TZORUnionType : quint8 { autUnion, autIntersect, autExcept };

class TZORAOUnion : public TZORAOBase {
public:
    // CorrespondingBy: the names of CORRESPONDING BY, or nil.
    TZORAOUnion(std::unique_ptr<TZORAOBase> Left, const QStringList* CorrespondingBy, bool Distinct,
                bool Corresponding, TZORExprCursor* ParentCursor, TZORAO* ParentQueryAO, TZORUnionType UnionType,
                std::unique_ptr<TZORAOBase> Right);
    ~TZORAOUnion() override;

    void InternalFirst() override;
    void InternalNext() override;
    bool InternalGetEof() override { return FEof; }
    void Execute(bool IsRoot, TZORAO* ParentQueryAO, TZORExprCursor* ParentCursor) override;
    void GetFieldValue(TZORVariant* Value, qint32 ColumnNo, bool AllowHidden, bool Unused) override;
    bool OpenTables() override;
    bool LockTables() override;
    void UnlockTables() override;

private:
    // The visible result columns of an operand: its field numbers and names.
    static void Columns(TZORAOBase* Operand, std::vector<qint32>& Numbers, QStringList& Names);
    // The left row against the right row over the paired fields, nulls first.
    TZORCompareResult CompareRecords();
    void FindNext();
    void FindDistinct();
    void ChooseUnionRow();
    // Whether the current row equals the row produced before; RememberCurrent keeps it.
    bool SameAsLast();
    void RememberCurrent();

    // An operand read in the order of its paired fields from the positions of its stored
    // records, sorted once, instead of through an index made for the statement. When the walk
    // ordered by the paired fields themselves, its sorted keys hold every value the operation
    // reads: the rows are then read from Keys, and no record is read again.
    struct TSortedSide {
        bool Active = false;
        std::vector<TZORPageItemID> Rows;
        size_t Pos = 0;
        bool FromKeys = false;
        std::vector<char> Keys;
        qint32 Width = 0;
        size_t Count = 0;
        std::vector<TZORRowField> Places;  // where a row of Keys holds each paired field
    };
    // Executes Operand for reading in its sort order; Side is active when the order was taken
    // from one walk over a table leaf's records. Fields: the operand's paired fields.
    static void ExecuteSorted(TZORAOBase* Operand, const std::vector<qint32>& Fields, TSortedSide& Side,
                              TZORAO* ParentQueryAO, TZORExprCursor* ParentCursor);
    static bool SortStoredRecords(TZORAOBase* Operand, const std::vector<qint32>& Fields, TSortedSide& Side,
                                  TZORAO* ParentQueryAO, TZORExprCursor* ParentCursor);
    // The current row of a side read from its keys; nil otherwise or past its last row.
    const char* KeyRow(bool Left) const;
    // Paired field Field of a side's current row as the comparisons see it: from the keys, or
    // read into Scratch.
    void SideValue(bool Left, size_t Field, TZORVariant* Scratch, const void*& Data, TZORBaseFieldType& Type,
                   bool& IsNull);
    // The operand's rows stored by copying the fields its table's records hold as the result
    // stores them: decided once per operand, when the first of its rows is stored.
    struct TRowCopy {
        bool Decided = false;
        bool Usable = false;
        std::vector<TZORRowField> From;
    };
    const std::vector<TZORRowField>* CurrentRowRecord(const char*& Record) override;
    void ChooseRowCopy(bool Left, TRowCopy& Copy);
    void SideFirst(bool Left);
    void SideNext(bool Left);
    bool SideEof(bool Left);

    TZORUnionType FUnionType;
    std::unique_ptr<TZORAOBase> FRightAO;
    std::vector<qint32> FFields1, FFields2;
    bool FEof = true;
    bool FShowLeft = true;
    bool FAdvanceBoth = false;
    bool FDistinct = false;
    bool FHaveLast = false;
    std::vector<std::unique_ptr<TZORVariant>> FLast;  // INTERSECT ALL produced a left row: its right partner is used up
    // The row produced before, when it was read from a side's keys: its row there and places.
    const char* FLastRow = nullptr;
    const std::vector<TZORRowField>* FLastPlaces = nullptr;
    std::unique_ptr<TZORVariant> FLeftValue, FRightValue;
    TSortedSide FLeftSorted, FRightSorted;
    TRowCopy FLeftCopy, FRightCopy;
};
