#pragma once

// A table search prepared once and kept by its cursor between calls: the conditions taken from the
// search expression, the filters and the range, merged; the scan chosen among them by estimated
// cost; and the filters compiled to byte tests for that scan. Locate and every step of a filtered
// cursor would otherwise redo all of this for the same question.
//
// A prepared search is used again only when everything it was made from is as it was, checked
// value by value on each call: the table's record store (its epoch, change counter and record
// count, which also move when another session or process changed the table and this one read the
// change), its index definitions, the cursor's index, range, session and direction, and each
// expression's stamp and tree, node by node, constants included. While no expression tree of the
// process has changed since the search last ran (the tree epoch has not moved), every node it saw
// still stands where it stood with the same bindings, and only the constants' values are compared:
// those of an expression whose owner keeps them fixed (a statement's own filter) not even those,
// so a step of a statement's cursor costs nothing per term of its condition.
// A cursor with its own record
// callback, a DISTINCT view, a key search, or an expression reading anything but the record and
// its own constants (outer query fields, subqueries, system values, functions) is never kept.
// The choice between the chosen index scan and a walk over the whole table also depends on
// where the cursor stands; that comparison is made again on every call.

#include "dbengine/expr/ZORScanConditions.h"
#include "dbengine/expr/ZORCompiledFilter.h"
#include "dbengine/expr/ZORExprNodes.h"

#include <QtGlobal>

#include <typeinfo>
#include <utility>
#include <vector>

class TZORCursor;
class TZORExpression;
class TZORExprNode;
class TZORExprCursor;
class TZORIndexDef;
class TZORTableData;
class TZORVariant;

// The filters of a scan as byte tests, per condition number, made on first use.
struct TZORScanFilterCache {
    std::vector<signed char> EmptyExpressions;  // -1 not asked yet, 0 no, 1 yes
    std::vector<signed char> CompiledState;     // -1 not tried yet, 0 cannot be compiled, 1 compiled
    std::vector<TZORCompiledFilter> CompiledFilters;

    // The byte tests moved to where the record store keeps each range they read, for walks that
    // test records as stored. Made on the first such walk; used again while the store answers
    // every placement asked then as it did.
    struct TPlacement {
        qint32 Offset = 0;
        qint32 Size = 0;
        qint32 StoredAt = 0;
    };
    bool StoredMade = false;
    // The record store's name for the placements it gave; 0 when it gave none.
    quint64 StoredLayout = 0;
    std::vector<TZORCompiledFilter> Stored;
    qint32 StoredKnownToPass = 0;
    std::vector<TPlacement> StoredPlacements;
};

class TZORPreparedSearch {
public:
    TZORPreparedSearch();
    TZORPreparedSearch(const TZORPreparedSearch&) = delete;
    TZORPreparedSearch& operator=(const TZORPreparedSearch&) = delete;

    // A number no other preparation in the process had: tells a search used again from one made
    // anew.
    quint64 Serial() const { return FSerial; }

    // Whether a search of this cursor with this key condition may be kept at all.
    static bool MayKeep(const TZORCursor* Cursor, const TZORScanSearchCondition* KeyCondition);
    // Records what the search is about to be made from; false when some of it cannot be followed,
    // and then the search must not be kept.
    bool Capture(TZORTableData* Table, const TZORCursor* Cursor, TZORExpression* SearchExpression, bool GoForward);
    // Whether no constant of the captured expressions is a wide string: binding them to a record
    // buffer then patches nothing, as long as they match what was captured.
    bool NoWideConstants() const { return FNoWideConstants; }
    // Whether all that was captured is unchanged.
    bool Matches(TZORTableData* Table, const TZORCursor* Cursor, TZORExpression* SearchExpression,
                 bool GoForward) const;
    // The search ends, to be kept: Epoch is the expression tree epoch read before it was checked
    // (or captured). When no tree has changed since, the trees stand as captured, and until the
    // epoch moves again the next check compares only their constants, not node by node.
    void Settle(quint64 Epoch) { FSettledEpoch = Epoch == ZORExprTreeEpoch() ? Epoch : 0; }

    // The preparation made the choice by cost: keeps the conditions it costed, to repeat what
    // costing does to the expressions (each candidate's nodes are taken out and put back, which
    // moves them to the end of their AND) when the search is used again. Called only when the
    // choice is made by cost, before the costing.
    void KeepCostedConditions();
    void ReplayCosting();

    // ---- the prepared search ----
    // The conditions as the scan uses them.
    TZORScanSearchConditionArray& Conditions() { return FConditions; }
    // The chosen scan: start and end condition numbers, -1 for none.
    qint32 Start() const { return FStart; }
    qint32 End() const { return FEnd; }
    void SetScan(qint32 Start, qint32 End) {
        FStart = Start;
        FEnd = End;
    }
    bool NothingMatches() const { return FNothingMatches; }
    void MarkNothingMatches() { FNothingMatches = true; }
    // What the scan found when it last started from the end it walks from (the start, forwards):
    // while the search is used again nothing it was made from has changed, so a cursor that goes
    // back to that end, as a statement's result does when it is opened and then read from its
    // first row, is given the same record without the walk to it. Kept only for scans that leave
    // the cursor's bitmap as they found it.
    enum TFromEnd : quint8 { feUnknown, feFound, feNone };
    TFromEnd FromEnd() const { return FFromEnd; }
    const TZORPageItemID& FromEndRecordID() const { return FFromEndRecordID; }
    void NoteFromEnd(bool Found, const TZORPageItemID& RecordID) {
        FFromEnd = Found ? feFound : feNone;
        FFromEndRecordID = RecordID;
    }
    // Whether the cost choice weighed an index scan against a walk over the table, the index
    // scan's cost then, and which of the two it chose.
    bool WeighedAgainstFullScan() const { return FWeighedAgainstFullScan; }
    double BestIndexScanCost() const { return FBestIndexScanCost; }
    bool FullScanChosen() const { return FFullScanChosen; }
    void NoteFullScanWeighed(double BestIndexScanCost, bool FullScanChosen) {
        FWeighedAgainstFullScan = true;
        FBestIndexScanCost = BestIndexScanCost;
        FFullScanChosen = FullScanChosen;
    }
    void NoteCostedCandidate(qint32 Start, qint32 End) { FCostedCandidates.emplace_back(Start, End); }
    TZORScanFilterCache& Filters() { return FFilters; }
    // The record buffer of its scans, cleared for each one.
    std::vector<char>& ScanBuffer() { return FScanBuffer; }

private:
    TZORScanSearchConditionArray FConditions;  // as the scan uses them
    qint32 FStart = -1;
    qint32 FEnd = -1;
    bool FNothingMatches = false;
    TFromEnd FFromEnd = feUnknown;
    TZORPageItemID FFromEndRecordID;
    // Set by the cost choice when an index scan was weighed against a walk over the table.
    bool FWeighedAgainstFullScan = false;
    double FBestIndexScanCost = 0;
    bool FFullScanChosen = false;
    // The candidates (start and end condition numbers) in the order the costing visited them.
    std::vector<std::pair<qint32, qint32>> FCostedCandidates;
    TZORScanFilterCache FFilters;
    // The record buffer of its scans, cleared for each one.
    std::vector<char> FScanBuffer;

    struct TExpressionState {
        TZORExpression* Expression = nullptr;
        quint64 Stamp = 0;
        const void* Cursor = nullptr;
        bool CaseInsensitive = false;
        bool PartialKey = false;
        bool ThreeValueLogic = false;
        bool ConstantsFixed = false;
        qint32 FirstNode = 0;  // into FNodes
        qint32 NodeCount = 0;
    };
    // Which of DescribeNode's kinds a node was, so that a check asks only what matters for it.
    enum TNodeKind : quint8 { nkField, nkConstant, nkComparison, nkOther };
    struct TNodeState {
        const TZORExprNode* Node = nullptr;
        const std::type_info* Type = nullptr;
        TNodeKind Kind = nkOther;
        qint32 Operator = 0;
        qint32 ChildCount = 0;
        bool CaseInsensitive = false;
        bool PartialKey = false;
        // A comparison's logic and quantifier; a field's binding; a constant's value.
        qint32 Extra1 = 0;
        qint32 Extra2 = 0;
        qint32 Extra3 = 0;
        qint32 Extra4 = 0;
        const void* Binding = nullptr;
        qint32 ValueType = 0;
        qint32 ValueOffset = 0;  // into FValueBytes; -1 for a null value
        qint32 ValueSize = 0;
        // The node and all below it, in the order they were kept: the node's first child follows
        // it, each further child follows the subtree of the one before.
        qint32 SubtreeSize = 1;
    };

    bool CaptureExpression(TZORExpression* Expression, TExpressionState& State);
    // OnlyCursor: when set, every field must read that cursor's record. CheckConstants: the
    // constants' values are compared on every use, not only when some tree changed.
    bool CaptureNode(const TZORExprNode* Node, const TZORExprCursor* OnlyCursor, bool CheckConstants);
    // Settled: the trees are known to stand as captured but for their constants' values.
    bool ExpressionMatches(const TZORExpression* Expression, const TExpressionState& State, bool Settled) const {
        if (Expression != State.Expression) return false;
        return !Expression || TreeMatches(Expression, State, Settled);
    }
    bool TreeMatches(const TZORExpression* Expression, const TExpressionState& State, bool Settled) const;
    // Whether the node is as captured; its children are compared by the caller.
    static bool NodeMatches(const TZORExprNode* Node, const TNodeState& Kept, const char* ValueBytes);
    // Whether a constant's value is the one captured.
    static bool ValueMatches(const TZORVariant& Value, const TNodeState& Kept, const char* ValueBytes);
    bool DescribeNode(const TZORExprNode* Node, TNodeState& State, const char*& Value) const;

    quint64 FSerial = 0;
    bool FNoWideConstants = false;
    TZORTableData* FTable = nullptr;
    const void* FRecordManager = nullptr;
    quint64 FTableStateEpoch = 0;
    qint32 FTableState = 0;
    qint64 FRecordCount = 0;
    const void* FIndexManager = nullptr;
    std::vector<std::pair<const TZORIndexDef*, qint32>> FIndexDefs;
    qint32 FFieldCount = 0;
    const void* FPageManager = nullptr;
    qint32 FPageDataSize = 0;

    qint32 FSession = 0;
    qint32 FIndexID = -1;
    bool FGoForward = true;
    qint32 FKeyBufferSize = 0;
    const char* FRangeStart = nullptr;
    const char* FRangeEnd = nullptr;
    std::vector<char> FRangeStartBytes;
    std::vector<char> FRangeEndBytes;
    qint32 FRangeStartKeyFieldCount = 0;
    qint32 FRangeEndKeyFieldCount = 0;
    bool FRangeStartExclusive = false;
    bool FRangeEndExclusive = false;

    TExpressionState FExpressions[3];  // the search expression, the filter, the SQL filter
    std::vector<TNodeState> FNodes;
    std::vector<char> FValueBytes;
    // The constants among FNodes whose values may change with nothing else changing: all but
    // those of an expression whose owner keeps its constants fixed.
    std::vector<qint32> FConstants;
    // The tree epoch at which the trees were last known to stand as captured; 0 when not known.
    quint64 FSettledEpoch = 0;

    TZORScanSearchConditionArray FCosted;
};
