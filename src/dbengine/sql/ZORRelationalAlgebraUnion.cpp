/*
 * Builds one result from the rows of two operands, by merging them or reading one after the other.
 * The constructor pairs their fields in two parallel number lists and requests sort orders over
 * them; Execute runs both operands, turns suitable table leaves into sorted sides, and
 * materializes. InternalFirst and InternalNext choose the current row, and FShowLeft tells which
 * operand it comes from. The Side functions hide whether a side is a live operand, a list of
 * record positions or a block of sorted keys. After Execute the right operand is gone, and field
 * reads go to the base class.
 */
#include "dbengine/sql/ZORRelationalAlgebraUnion.h"

#include "dbengine/components/ZORTable.h"
#include "dbengine/core/ZORConverts.h"
#include "dbengine/core/ZORException.h"
#include "dbengine/core/ZORVariant.h"
#include "dbengine/sql/ZORRowWalk.h"

#include <QString>

#include <algorithm>
#include <limits>
#include <utility>

namespace {

bool Same(const QString& A, const QString& B) { return A.compare(B, Qt::CaseInsensitive) == 0; }

// Returns the first match, ignoring case, so of two columns with one name the earlier is paired;
// -1 means none.
qint32 IndexOf(const QStringList& Names, const QString& Name) {
    for (qint32 i = 0; i < Names.size(); ++i)
        if (Same(Names[i], Name)) return i;
    return -1;
}

}  // namespace

TZORAOUnion::TZORAOUnion(std::unique_ptr<TZORAOBase> Left, const QStringList* CorrespondingBy, bool Distinct,
                         bool Corresponding, TZORExprCursor* ParentCursor, TZORAO* ParentQueryAO,
                         TZORUnionType UnionType, std::unique_ptr<TZORAOBase> Right)
    : TZORAOBase(std::move(Left), QString(), QString(), QString()), FUnionType(UnionType), FRightAO(std::move(Right)) {
    FSessionName = FLeftAO->SessionName().isEmpty() ? FRightAO->SessionName() : FLeftAO->SessionName();
    FDisableTempFiles = FLeftAO->DisableTempFiles() || FRightAO->DisableTempFiles();
    FIsMaterialized = false;
    SetParents(ParentQueryAO, ParentCursor);
    FLeftValue = std::make_unique<TZORVariant>();
    FRightValue = std::make_unique<TZORVariant>();

    std::vector<qint32> leftNos, rightNos;
    QStringList leftNames, rightNames;
    Columns(FLeftAO.get(), leftNos, leftNames);
    Columns(FRightAO.get(), rightNos, rightNames);
    // FFields1[i] and FFields2[i] are the operand field numbers of pair i, so entries are pushed
    // together. Names missing from either operand are dropped. By position the shorter list sets
    // the count: 3 left and 2 right columns give 2 pairs.
    if (CorrespondingBy) {
        if (CorrespondingBy->isEmpty())
            throw EZORException(10337, QStringLiteral("Empty field list, item count = %d"), {0});
        for (const QString& name : *CorrespondingBy) {
            const qint32 l = IndexOf(leftNames, name), r = IndexOf(rightNames, name);
            if (l < 0 || r < 0) continue;
            FFields1.push_back(leftNos[size_t(l)]);
            FFields2.push_back(rightNos[size_t(r)]);
        }
    } else if (Corresponding) {
        for (qint32 i = 0; i < leftNames.size(); ++i) {
            const qint32 r = IndexOf(rightNames, leftNames[i]);
            if (r < 0) continue;
            FFields1.push_back(leftNos[size_t(i)]);
            FFields2.push_back(rightNos[size_t(r)]);
        }
    } else {
        for (size_t i = 0; i < leftNos.size() && i < rightNos.size(); ++i) {
            FFields1.push_back(leftNos[i]);
            FFields2.push_back(rightNos[i]);
        }
    }
    if (FFields1.size() != FFields2.size())
        throw EZORException(10338, QStringLiteral("Error - different list lengths. L1 = %d, L2 = %d"),
                            {qint32(FFields1.size()), qint32(FFields2.size())});
    if (FFields1.empty()) throw EZORException(10339, QStringLiteral("Empty field list, item count = %d"), {0});

    QStringList names;
    for (size_t i = 0; i < FFields1.size(); ++i) {
        // Name, type, precision and BLOB settings come from the left field. The size is the larger
        // of the two, so sizes 10 and 25 give 25.
        const TZORFieldLink& a = FLeftAO->Link(FFields1[i]);
        const TZORFieldLink& b = FRightAO->Link(FFields2[i]);
        auto l = std::make_unique<TZORFieldLink>();
        l->AO = FLeftAO.get();
        l->FieldNo = FFields1[i];
        l->FieldName = a.DisplayName.isEmpty() ? a.FieldName : a.DisplayName;
        l->DisplayName = l->FieldName;
        l->FieldType = a.FieldType;
        l->FieldSize = std::max(a.FieldSize, b.FieldSize);
        l->Precision = a.Precision;
        l->BLOBCompressionAlgorithm = a.BLOBCompressionAlgorithm;
        l->BLOBCompressionMode = a.BLOBCompressionMode;
        l->BLOBBlockSize = a.BLOBBlockSize;
        FFieldLinks.push_back(std::move(l));
    }
    SetFieldNames();
    for (const auto& l : FFieldLinks) names << l->FieldName;

    // Except for UNION ALL both operands are read in the order of their paired fields: the merges
    // of INTERSECT and EXCEPT need it, and so does DISTINCT, which then only compares a row with
    // the one produced before it instead of remembering every row.
    FDistinct = Distinct;
    if (FUnionType != autUnion || FDistinct) {
        QStringList leftOrder, rightOrder;
        // Both orders list the fields in pair order, as CompareRecords goes through them; another
        // order on either side would make the merges step past matches.
        for (size_t i = 0; i < FFields1.size(); ++i) {
            leftOrder << FLeftAO->Link(FFields1[i]).FieldName;
            rightOrder << FRightAO->Link(FFields2[i]).FieldName;
        }
        FLeftAO->SetIndex(leftOrder.join(QLatin1Char(';')), QString(), QString());
        FRightAO->SetIndex(rightOrder.join(QLatin1Char(';')), QString(), QString());
    }
    for (size_t i = 0; i < FFields1.size(); ++i) FLast.push_back(std::make_unique<TZORVariant>());
}

TZORAOUnion::~TZORAOUnion() {
    FFieldLinks.clear();
    FRightAO.reset();
}

void TZORAOUnion::Columns(TZORAOBase* Operand, std::vector<qint32>& Numbers, QStringList& Names) {
    // Explicit result columns win over the fields that are not hidden. Numbers holds field
    // numbers, not positions: with field 1 of 3 hidden it becomes 0, 2, so a position in Names has
    // to be translated through it.
    if (Operand->HasSetResultFields() && !Operand->ResultColumns().empty()) {
        Numbers = Operand->ResultColumns();
    } else {
        for (qint32 i = 0; i < Operand->FieldCount(); ++i)
            if (!Operand->Link(i).IsHidden) Numbers.push_back(i);
    }
    for (qint32 no : Numbers) {
        const TZORFieldLink& l = Operand->Link(no);
        Names << (l.DisplayName.isEmpty() ? l.FieldName : l.DisplayName);
    }
}

bool TZORAOUnion::OpenTables() {
    // The right operand is opened even when the left one fails; the results are combined only
    // afterwards.
    const bool left = FLeftAO ? FLeftAO->OpenTables() : true;
    const bool right = FRightAO ? FRightAO->OpenTables() : true;
    return left && right;
}

bool TZORAOUnion::LockTables() {
    if (FLeftAO && !FLeftAO->LockTables()) return false;
    return FRightAO ? FRightAO->LockTables() : true;
}

void TZORAOUnion::UnlockTables() {
    if (FLeftAO) FLeftAO->UnlockTables();
    if (FRightAO) FRightAO->UnlockTables();
}

void TZORAOUnion::Execute(bool IsRoot, TZORAO* ParentQueryAO, TZORExprCursor* ParentCursor) {
    FIsRootAO = IsRoot;
    if (FFilterExpr) FFilterExpr->AssignAO(this, ParentQueryAO, ParentCursor);
    if (FUnionType != autUnion || FDistinct) {
        ExecuteSorted(FLeftAO.get(), FFields1, FLeftSorted, ParentQueryAO, ParentCursor);
        ExecuteSorted(FRightAO.get(), FFields2, FRightSorted, ParentQueryAO, ParentCursor);
    } else {
        FLeftAO->Execute(false, ParentQueryAO, ParentCursor);
        FRightAO->Execute(false, ParentQueryAO, ParentCursor);
        // UNION ALL reads each operand from its first row to its last and nothing else of it.
        for (TZORAOBase* operand : {FLeftAO.get(), FRightAO.get()})
            if (operand->IsAOTable()) static_cast<TZORAOTable*>(operand)->SetReadInBatches();
    }
    // The merge goes through each operand once, from its first row to its last.
    FLeftAO->SetReadOnce();
    FRightAO->SetReadOnce();
    // All reading of the operands has to happen in this call, because the lines after it drop the
    // sides, the row copies and the right operand. FLastRow and FLastPlaces point into the sides,
    // so they are cleared with them.
    DoMaterialize();
    FLeftSorted = TSortedSide();
    FRightSorted = TSortedSide();
    FLeftCopy = TRowCopy();
    FRightCopy = TRowCopy();
    FLastRow = nullptr;
    FLastPlaces = nullptr;
    FRightAO.reset();
}

void TZORAOUnion::ExecuteSorted(TZORAOBase* Operand, const std::vector<qint32>& Fields, TSortedSide& Side,
                                TZORAO* ParentQueryAO, TZORExprCursor* ParentCursor) {
    Side = TSortedSide();
    // True means the operand has been executed, even if the side stayed inactive after a fallback;
    // false means it still has to run the ordinary way.
    if (SortStoredRecords(Operand, Fields, Side, ParentQueryAO, ParentCursor)) return;
    Operand->Execute(false, ParentQueryAO, ParentCursor);
}

bool TZORAOUnion::SortStoredRecords(TZORAOBase* Operand, const std::vector<qint32>& Fields, TSortedSide& Side,
                                    TZORAO* ParentQueryAO, TZORExprCursor* ParentCursor) {
    // A side is a plain list of the table's records in order, with no place for a filter, DISTINCT
    // or a row limit, so an operand with one of these is executed normally.
    if (!Operand->IsAOTable() || !Operand->HasSortOrder() || Operand->HasFilter() || Operand->DistinctApplied() ||
        Operand->HasTopRowCount())
        return false;
    auto* leaf = static_cast<TZORAOTable*>(Operand);
    TZORSortedStream stream;
    if (!leaf->ExecuteForSortedStream(ParentQueryAO, ParentCursor, stream)) return false;
    // The sort order's fields must lie whole in the record, or the walk cannot order by them.
    std::vector<TZORRowField> keys;
    bool sorted = leaf->SortedStreamKeys(stream, keys);
    if (sorted) {
        // The keys are the paired fields, one for one, when the order names each of them once.
        bool keysAreFields = stream.KeyLinks == Fields;
        for (size_t k = 0; keysAreFields && k < keys.size(); ++k)
            keysAreFields = !stream.CaseInsensitive[k] && keys[k].Size() > 0;
        const std::vector<TZORRowField> places = keys;
        // Every record is kept: the walk's order over all of them is the index's order.
        TZORTopRowsWalk walk(std::move(keys), stream.Descending, stream.CaseInsensitive,
                             std::numeric_limits<size_t>::max());
        sorted = leaf->WalkStoredRecords(walk);
        if (sorted && keysAreFields) {
            Side.FromKeys = true;
            Side.Width = walk.KeyWidth();
            for (size_t k = 0; k < places.size(); ++k) {
                // A key is a null byte of 0 or 1 followed by the value, hence mask 1 at the key's
                // offset and the data one byte later. Two keys of 4 bytes have offsets 0 and 5:
                // the second has its null byte at 5, its data at 6, and Width is 10.
                const qint32 at = walk.KeyOffset(k);
                Side.Places.emplace_back(at, quint8(1), at + 1, places[k].Size(), places[k].Type());
            }
            Side.Keys = walk.TakeKeys();
            Side.Count = Side.Keys.size() / size_t(Side.Width);
        } else if (sorted) {
            Side.Rows = walk.TakeRows();
            Side.Count = Side.Rows.size();
        }
    }
    if (!sorted) {
        // Executed without its order: executing it again makes the index after all.
        Side = TSortedSide();
        Operand->Execute(false, ParentQueryAO, ParentCursor);
        return true;
    }
    Side.Active = true;
    return true;
}

const char* TZORAOUnion::KeyRow(bool Left) const {
    const TSortedSide& side = Left ? FLeftSorted : FRightSorted;
    // With Width 10, row 3 starts at byte 30. The pointer holds until Execute replaces the side,
    // which RememberCurrent relies on.
    if (!side.FromKeys || side.Pos >= side.Count) return nullptr;
    return side.Keys.data() + side.Pos * size_t(side.Width);
}

const std::vector<TZORRowField>* TZORAOUnion::CurrentRowRecord(const char*& Record) {
    if (FIsMaterialized || !FRightAO) return nullptr;
    TRowCopy& copy = FShowLeft ? FLeftCopy : FRightCopy;
    if (!copy.Decided) ChooseRowCopy(FShowLeft, copy);
    if (!copy.Usable) return nullptr;
    // Key rows and scanned records have different layouts, so the record must come from the same
    // source for which ChooseRowCopy filled copy.From.
    if ((FShowLeft ? FLeftSorted : FRightSorted).FromKeys)
        Record = KeyRow(FShowLeft);
    else
        Record = static_cast<TZORAOTable*>(FShowLeft ? FLeftAO.get() : FRightAO.get())->ScanRecord();
    return Record ? &copy.From : nullptr;
}

void TZORAOUnion::ChooseRowCopy(bool Left, TRowCopy& Copy) {
    Copy = TRowCopy();
    // Set before the early return, so an unsuitable operand is not examined again for each row.
    // From gets one entry per stored field, a default-built one where the field goes by value, and
    // one copyable field is enough to make the copy usable.
    Copy.Decided = true;
    TZORAOBase* operand = Left ? FLeftAO.get() : FRightAO.get();
    const std::vector<TZORRowField>& to = AppendPlaces();
    if (!operand->IsAOTable() || to.size() != FStoredLinks.size()) return;
    const auto* leaf = static_cast<const TZORAOTable*>(operand);
    const std::vector<qint32>& fields = Left ? FFields1 : FFields2;
    for (size_t k = 0; k < FStoredLinks.size(); ++k) {
        const qint32 column = FStoredLinks[k];
        TZORRowField from;
        // A field of another type (an INTEGER column under a FLOAT one) or a wider one than the
        // result's is converted or refused as a value, field by field.
        if (column < 0 || size_t(column) >= fields.size() || !leaf->RowField(fields[size_t(column)], from) ||
            from.Type() != to[k].Type() || from.Size() > to[k].Size()) {
            from = TZORRowField();
        } else {
            Copy.Usable = true;
            // The same bytes where the side's keys hold them.
            const TSortedSide& side = Left ? FLeftSorted : FRightSorted;
            if (side.FromKeys) from = side.Places[size_t(column)];
        }
        Copy.From.push_back(from);
    }
}

void TZORAOUnion::SideFirst(bool Left) {
    TSortedSide& side = Left ? FLeftSorted : FRightSorted;
    TZORAOBase* operand = Left ? FLeftAO.get() : FRightAO.get();
    // An inactive side is the operand itself. An active one keeps its own position and tells the
    // table leaf which record to read, unless the values are in Keys. An empty side has Pos 0 and
    // Count 0, which SideEof reports as the end.
    if (!side.Active) {
        operand->First();
        return;
    }
    side.Pos = 0;
    if (!side.FromKeys && !side.Rows.empty())
        static_cast<TZORAOTable*>(operand)->ReadStoredRecord(side.Rows.front());
}

void TZORAOUnion::SideNext(bool Left) {
    TSortedSide& side = Left ? FLeftSorted : FRightSorted;
    TZORAOBase* operand = Left ? FLeftAO.get() : FRightAO.get();
    if (!side.Active) {
        operand->Next();
        return;
    }
    // Pos stops at Count, so stepping a finished side changes nothing.
    if (side.Pos >= side.Count) return;
    if (++side.Pos < side.Count && !side.FromKeys)
        static_cast<TZORAOTable*>(operand)->ReadStoredRecord(side.Rows[side.Pos]);
}

bool TZORAOUnion::SideEof(bool Left) {
    const TSortedSide& side = Left ? FLeftSorted : FRightSorted;
    if (!side.Active) return (Left ? FLeftAO : FRightAO)->GetEof();
    return side.Pos >= side.Count;
}

void TZORAOUnion::SideValue(bool Left, size_t Field, TZORVariant* Scratch, const void*& Data,
                            TZORBaseFieldType& Type, bool& IsNull) {
    // Data will point into the side's keys or into Scratch, so it holds until that variant is read
    // into again. CompareRecords therefore passes a separate variant for each side.
    const TSortedSide& side = Left ? FLeftSorted : FRightSorted;
    if (side.FromKeys) {
        const TZORRowField& f = side.Places[Field];
        const char* row = KeyRow(Left);
        IsNull = !row || f.IsNull(row);
        Data = row ? f.Data(row) : nullptr;
        Type = f.Type();
        return;
    }
    if (Left)
        FLeftAO->GetFieldValue(Scratch, FFields1[Field], true, true);
    else
        FRightAO->GetFieldValue(Scratch, FFields2[Field], true, true);
    IsNull = Scratch->GetIsNull();
    Data = Scratch->Data();
    Type = Scratch->DataType();
}

void TZORAOUnion::GetFieldValue(TZORVariant* Value, qint32 ColumnNo, bool AllowHidden, bool Unused) {
    if (FIsMaterialized || !FRightAO) {
        TZORAOBase::GetFieldValue(Value, ColumnNo, AllowHidden, Unused);
        return;
    }
    // ColumnNo is a pair number, as the constructor makes one link per pair, so after this check
    // it indexes Places, FFields1 and FFields2 alike.
    CheckFieldNo(ColumnNo, 10307);
    if ((FShowLeft ? FLeftSorted : FRightSorted).FromKeys) {
        // As the table leaf reads the field from the record: the same bytes, type and size.
        const TZORRowField& f = (FShowLeft ? FLeftSorted : FRightSorted).Places[size_t(ColumnNo)];
        const char* row = KeyRow(FShowLeft);
        if (!row || f.IsNull(row))
            Value->SetNull();
        else
            Value->SetData(f.Data(row), f.Size(), f.Type(), true);
        return;
    }
    if (FShowLeft)
        FLeftAO->GetFieldValue(Value, FFields1[size_t(ColumnNo)], true, true);
    else
        FRightAO->GetFieldValue(Value, FFields2[size_t(ColumnNo)], true, true);
}

namespace {

// Two values as TZORVariant::Compare compares them without null logic: nulls first, two nulls equal.
TZORCompareResult CompareValues(const void* A, TZORBaseFieldType TypeA, bool NullA, const void* B,
                                TZORBaseFieldType TypeB, bool NullB) {
    // The usual paired fields are of one type: compared as an index over them orders them.
    if (A && B && TypeA == TypeB) {
        const int r = ZORCompareKeyValues(static_cast<const char*>(A), NullA, static_cast<const char*>(B),
                                          NullB, TypeA, false);
        return r < 0 ? cmprLower : (r > 0 ? cmprGreater : cmprEqual);
    }
    return NullsFirst(CompareValueBuffers(A, B, TypeA, TypeB, NullA, NullB, -1, false));
}

}  // namespace

TZORCompareResult TZORAOUnion::CompareRecords() {
    // The first pair that differs decides: (3, 'a') against (3, 'b') is lower. Two nulls count as
    // equal, so rows with nulls can match across the operands.
    for (size_t i = 0; i < FFields1.size(); ++i) {
        const void* a = nullptr;
        const void* b = nullptr;
        TZORBaseFieldType typeA = bftUnknown, typeB = bftUnknown;
        bool nullA = true, nullB = true;
        SideValue(true, i, FLeftValue.get(), a, typeA, nullA);
        SideValue(false, i, FRightValue.get(), b, typeB, nullB);
        TZORCompareResult r;
        try {
            r = CompareValues(a, typeA, nullA, b, typeB, nullB);
        } catch (const EZORException& e) {
            throw EZORException(10335, QStringLiteral("Cannot compare values for fields: %s, %s. Error: %s"),
                                {FLeftAO->Link(FFields1[i]).FieldName, FRightAO->Link(FFields2[i]).FieldName,
                                 e.Message()});
        }
        if (r != cmprEqual) return r;
    }
    return cmprEqual;
}

// Moves to the next row INTERSECT or EXCEPT produces: always a row of the left operand.
void TZORAOUnion::FindNext() {
    for (;;) {
        if (SideEof(true)) {
            FEof = true;
            return;
        }
        // With no right rows left INTERSECT can match nothing more, while EXCEPT produces the
        // current left row and all after it.
        if (SideEof(false)) {
            if (FUnionType == autIntersect) FEof = true;
            return;
        }
        const TZORCompareResult r = CompareRecords();
        // The side with the lower row moves, since that row can match nothing further on in the
        // other. INTERSECT ALL of left 5, 5, 5 and right 5, 5 gives two rows: a match later moves
        // both sides, and the third 5 meets the end of the right side.
        if (FUnionType == autIntersect) {
            if (r == cmprEqual) {
                // With ALL a right row answers one equal left row only.
                FAdvanceBoth = !FDistinct;
                return;
            }
            if (r == cmprLower)
                SideNext(true);
            else
                SideNext(false);
        } else {
            // A left row lower than the right one has no partner and is produced. With ALL one
            // right row cancels one left row, so left 5, 5, 5 and right 5 leave two rows; without
            // ALL the right row stays and removes all three.
            if (r == cmprLower) return;
            if (r == cmprEqual && !FDistinct) {
                SideNext(true);
                SideNext(false);
            } else if (r == cmprEqual) {
                SideNext(true);
            } else
                SideNext(false);
        }
    }
}

bool TZORAOUnion::SameAsLast() {
    if (!FHaveLast) return false;
    for (size_t i = 0; i < FFields1.size(); ++i) {
        const void* a = nullptr;
        TZORBaseFieldType typeA = bftUnknown;
        bool nullA = true;
        SideValue(FShowLeft, i, FLeftValue.get(), a, typeA, nullA);
        const void* b = FLast[i]->Data();
        TZORBaseFieldType typeB = FLast[i]->DataType();
        bool nullB = FLast[i]->GetIsNull();
        // For a last row lying in a side's keys RememberCurrent leaves FLast unfilled, so the
        // values are taken from that row instead.
        if (FLastRow) {
            const TZORRowField& f = (*FLastPlaces)[i];
            b = f.Data(FLastRow);
            typeB = f.Type();
            nullB = f.IsNull(FLastRow);
        }
        TZORCompareResult r;
        try {
            r = CompareValues(a, typeA, nullA, b, typeB, nullB);
        } catch (const EZORException& e) {
            throw EZORException(10335, QStringLiteral("Cannot compare values for fields: %s, %s. Error: %s"),
                                {Link(qint32(i)).FieldName, Link(qint32(i)).FieldName, e.Message()});
        }
        if (r != cmprEqual) return false;
    }
    return true;
}

void TZORAOUnion::RememberCurrent() {
    FHaveLast = true;
    // A row of a side's keys stays where it is until the operation ends.
    FLastRow = KeyRow(FShowLeft);
    FLastPlaces = FLastRow ? &(FShowLeft ? FLeftSorted : FRightSorted).Places : nullptr;
    if (FLastRow) return;
    // There is no key row to point at, and the operand's next step replaces the current row, so
    // its values are read into FLast now.
    for (size_t i = 0; i < FFields1.size(); ++i) {
        if (FShowLeft)
            FLeftAO->GetFieldValue(FLast[i].get(), FFields1[i], true, true);
        else
            FRightAO->GetFieldValue(FLast[i].get(), FFields2[i], true, true);
    }
    FHaveLast = true;
}

// A distinct UNION: the lower of the two current rows (the left one of two equal rows), skipping
// rows equal to the one produced before.
void TZORAOUnion::ChooseUnionRow() {
    for (;;) {
        const bool leftEnd = SideEof(true), rightEnd = SideEof(false);
        if (leftEnd && rightEnd) {
            FEof = true;
            return;
        }
        // The ends are tested first because CompareRecords needs a row on both sides. Left 1, 3, 3
        // and right 2, 3 give 1 from the left, 2 from the right and 3 from the left; the other two
        // 3s equal the last row and are stepped over.
        FShowLeft = rightEnd || (!leftEnd && CompareRecords() != cmprGreater);
        if (!SameAsLast()) break;
        if (FShowLeft)
            SideNext(true);
        else
            SideNext(false);
    }
    RememberCurrent();
}

// INTERSECT and EXCEPT without ALL: rows equal to the one produced before are skipped.
void TZORAOUnion::FindDistinct() {
    FindNext();
    if (!FDistinct) return;
    // The left side must step before FindNext, which would otherwise stop at the same row again.
    while (!FEof && SameAsLast()) {
        SideNext(true);
        FindNext();
    }
    if (!FEof) RememberCurrent();
}

void TZORAOUnion::InternalFirst() {
    FEof = false;
    FShowLeft = true;
    FAdvanceBoth = false;
    // Without this, a restart could skip its first row for being equal to the last one produced by
    // the run before.
    FHaveLast = false;
    FLastRow = nullptr;
    FLastPlaces = nullptr;
    SideFirst(true);
    SideFirst(false);
    if (FUnionType == autUnion && FDistinct) {
        ChooseUnionRow();
        return;
    }
    if (FUnionType == autUnion) {
        // An empty left operand hands over to the right one at once; the node is at its end only
        // if that is empty too.
        if (SideEof(true)) {
            FShowLeft = false;
            FEof = SideEof(false);
        }
        return;
    }
    // Checked at every start, so FindNext can treat whatever is not INTERSECT as EXCEPT.
    if (FUnionType != autIntersect && FUnionType != autExcept)
        throw EZORException(10336, QStringLiteral("Invalid union type = %d"), {int(FUnionType)});
    FindDistinct();
}

void TZORAOUnion::InternalNext() {
    if (FEof) return;
    if (FUnionType == autUnion && FDistinct) {
        if (FShowLeft)
            SideNext(true);
        else
            SideNext(false);
        ChooseUnionRow();
        return;
    }
    if (FUnionType == autUnion) {
        if (FShowLeft) {
            SideNext(true);
            // The right side has stood on its first row since InternalFirst, so the switch must
            // not step it or that row would be lost.
            if (SideEof(true)) FShowLeft = false;
        } else {
            SideNext(false);
        }
        FEof = !FShowLeft && SideEof(false);
        return;
    }
    // The row just produced is a left one, so the left side moves. FAdvanceBoth says that an
    // INTERSECT ALL match used up its right row as well; it is cleared before the search, which
    // sets it again on a new match.
    SideNext(true);
    if (FAdvanceBoth) SideNext(false);
    FAdvanceBoth = false;
    FindDistinct();
}
