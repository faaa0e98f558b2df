#pragma once

// The join operator. Every join with equality fields is a merge of its two inputs, each read in
// the order of its join fields through an index; the searched input goes back to the start of a
// run of equal keys (a bookmark) when the next row of the other input has the same key, so a join
// reads each input in order once per run instead of once per row. Without equality fields the
// join is nested loops over the residual condition.

#include "dbengine/core/ZORTypes.h"
#include "dbengine/core/ZORVariant.h"
#include "dbengine/engine/ZOREnvironment.h"
#include "dbengine/expr/ZORExprServices.h"
#include "dbengine/expr/ZORExpression.h"
#include "dbengine/sql/ZORRelationalAlgebra.h"
#include "dbengine/sql/ZORRowWalk.h"

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <memory>
#include <vector>

enum TZORJoinType : quint8 { ajtCross, ajtInner, ajtLeftOuter, ajtRightOuter, ajtFullOuter };

class EZORException;
class TZORJoinOrderPlan;

class TZORAOJoin : public TZORAOBase {
public:
    // The field lists hold (table name, field name) pairs; their i-th entries form a pair. A natural
    // join pairs the fields of equal names instead. The residual condition is checked on every pair
    // whose join fields are equal (every pair without join fields).
    TZORAOJoin(std::unique_ptr<TZORAOBase> Left, std::unique_ptr<TZORExpression> JoinCondition,
               const TZORFields& RightFields, const TZORFields& LeftFields, bool Natural, TZORJoinType JoinType,
               std::unique_ptr<TZORAOBase> Right);
    ~TZORAOJoin() override;

    void InternalFirst() override;
    void InternalNext() override;
    bool InternalGetEof() override { return FEof; }
    qint64 InternalGetRecordCount() override;
    void Execute(bool IsRoot, TZORAO* ParentQueryAO, TZORExprCursor* ParentCursor) override;

    qint32 FieldExists(const QString& FieldName, const QString& TableName, bool SkipHidden,
                       std::vector<qint32>* ColumnNumbers, bool DoNotReveal, bool Reveal) override;
    void GetFieldValue(TZORVariant* Value, qint32 ColumnNo, bool AllowHidden, bool Unused) override;
    bool OpenTables() override;
    bool LockTables() override;
    void UnlockTables() override;

    TZORJoinType JoinType() const { return FJoinType; }
    qint32 JoinFieldCount() const { return qint32(FFields1.size()); }
    TZORAOBase* Right() const { return FRightAO.get(); }
    bool HasResidual() const { return FJoinCondition != nullptr; }
    const std::vector<qint32>& LeftKeys() const { return FLeftKeys; }
    const std::vector<qint32>& RightKeys() const { return FRightKeys; }
    // Marks the top join of a FROM list whose written order crosses tables that later items link:
    // it then joins the list's tables in the order their conditions link them and hands its rows
    // on in the order the written order would have given.
    void SetChoosesOrder(bool Value) { FChoosesOrder = Value; }
    // The ways the joins of a session may take (the default session's for an empty name; all on
    // where no session is).
    static const TZORJoinWays& JoinWaysOf(const QString& SessionName);
    // Raises the error of a join whose key values, of the fields named, cannot be compared.
    [[noreturn]] static void RaiseIncomparableKeys(const QString& FieldName1, const QString& FieldName2,
                                                   const EZORException& Error);

protected:
    bool AppendCurrentRowFromRecords(const std::vector<std::unique_ptr<TZORVariant>>& Values) override;

private:
    enum TState : quint8 { sNewOuter, sScan, sScanNext, sAfterOuter, sUnmatchedInner, sUnmatchedNext, sDone };

    // Field numbers of the join for one list entry; Side is 0 (left) or 1 (right).
    qint32 FindJoinField(const TZORSQLSelectItem& Item, qint32 ListNo, int Code);
    bool Step();
    bool OuterKeyHasNull();
    // How the inner row's key compares with the outer row's (a null inner key counts as lower).
    TZORCompareResult CompareInnerWithOuter();
    bool SameAsRunKey();
    // Moves the inner input to its first row whose key is not below the outer row's.
    void SkipInnerBelowOuterKey();
    bool ResidualHolds();
    // Whether the left input has no more rows than the right.
    bool LeftHasNoMoreRows();
    void InnerFirst();
    void InnerNext();
    void SetPadding(bool OuterRowAlone);

    TZORJoinType FJoinType;
    bool FDekart = false;
    bool FInnerJoin = false;
    bool FOuterJoin = false;
    std::unique_ptr<TZORAOBase> FRightAO;
    std::vector<qint32> FFields1, FFields2;  // the join's field numbers
    std::vector<qint32> FLeftKeys, FRightKeys;  // the same as field numbers of the inputs
    std::unique_ptr<TZORExpression> FJoinCondition;
    bool FLeftAONull = false;
    bool FRightAONull = false;

    // Iteration: the outer input's rows each meet the inner input's rows of the same key.
    TZORAOBase* FOuter = nullptr;
    TZORAOBase* FInner = nullptr;
    const std::vector<qint32>* FOuterKeys = nullptr;
    const std::vector<qint32>* FInnerKeys = nullptr;
    bool FOuterIsLeft = true;
    bool FPadOuter = false;      // an outer row without partner is produced
    bool FPadInner = false;      // an inner row without partner is produced (full join)
    TState FState = sDone;
    bool FEof = true;
    qint64 FLinkCount = 0;
    std::vector<std::unique_ptr<TZORVariant>> FOuterKey, FInnerKey, FRunKey;
    bool FRunValid = false;
    bool FSeekInner = true;
    bool FSeekAtOnce = false;  // the inner input is searched at once for each outer key
    // The inner table has not been read yet: its first search reads it (see InternalFirst).
    bool FInnerUnread = false;
    // The outer table's rows when its count is known to be the number its reads give, -1 when
    // not; and those still to come after the current one.
    qint64 FOuterRows = -1;
    qint64 FOuterRowsLeft = -1;
    bool FOuterDone = false;
    // The inner table's key fields where its record holds them as integers, compared there with
    // an outer key of the same types (FOuterKeyInRecordTypes) instead of as values.
    std::vector<TZORRowField> FInnerKeyFields;
    bool FOuterKeyInRecordTypes = false;
    // Inner rows to an outer row from which the inner input is searched without steps first.
    static constexpr qint64 InnerRowsToSeekAtOnce = 8;
    // The input counted whole while the driving input was chosen, and its rows.
    TZORAOBase* FCountedSide = nullptr;
    qint64 FCountedRows = 0;
    QByteArray FRightBeginBookmark;
    TZORAOTable* FInnerLeaf = nullptr;  // the inner table when read from its cursor
    TZORPageItemID FRunStartID;
    qint64 FRunStartPos = 0;
    qint64 FInnerPos = 0;
    std::vector<bool> FInnerMatched;
    bool FChoosesOrder = false;
    std::unique_ptr<TZORJoinOrderPlan> FPlan;
    // Where the constructor put the right input's links, and the end of the inputs' links.
    qint32 FRightLinksAt = 0;
    qint32 FChildLinksEnd = 0;
    // Rows written to the result from the inputs' records: for each stored field, the input it
    // comes from (0 left, 1 right, -1 read as a value) and its place in that input's record.
    void ChooseRowCopy();
    bool FRowCopyDecided = false;
    bool FRowCopyUsable = false;
    std::vector<qint8> FRowSide;
    std::vector<TZORRowField> FRowFrom;
    std::vector<const char*> FRowRecords;
};
