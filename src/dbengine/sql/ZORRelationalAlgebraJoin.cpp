#include "dbengine/sql/ZORRelationalAlgebraJoin.h"

#include "dbengine/components/ZORTable.h"
#include "dbengine/core/ZORConverts.h"
#include "dbengine/core/ZORException.h"
#include "dbengine/core/ZORMetadata.h"
#include "dbengine/core/ZORRawValues.h"
#include "dbengine/core/ZORScopeGuard.h"
#include "dbengine/core/ZORTypes.h"
#include "dbengine/core/ZORVariant.h"
#include "dbengine/engine/ZORBaseEngine.h"
#include "dbengine/engine/ZORCursor.h"
#include "dbengine/engine/ZOREngine.h"
#include "dbengine/engine/ZORLocalCursor.h"
#include "dbengine/engine/ZORPreparedSearch.h"
#include "dbengine/expr/ZORCompiledFilter.h"
#include "dbengine/expr/ZORExprNodes.h"
#include "dbengine/sql/ZORRelationalAlgebraJoinOrder.h"
#include "dbengine/sql/ZORRowWalk.h"
#include "dbengine/sql/ZORSQLNames.h"
#include "dbengine/sql/ZORSQLSelectParts.h"

#include <QStringList>
#include <QVarLengthArray>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <optional>
#include <utility>

namespace {

bool Same(const QString& A, const QString& B) { return ZORSQLSameName(A, B); }

const QString ListLengths = QStringLiteral("Error - different list lengths. L1 = %d, L2 = %d");
const QString InvalidJoinField =
    QStringLiteral("Invalid field for join operation. Table name = '%s', FieldName = '%s', i = %d, FieldExists = %d");

// Whether Value, written into an index key of a field of FieldType, orders against the stored
// keys as the join compares it with them: a number, date or time of the field's own type (not a
// text, which the index orders by its collation, nor a NaN), or an integer that the field's
// integer or double type holds exactly.
bool SeekableKey(const TZORVariant& Value, TZORBaseFieldType FieldType) {
    if (Value.GetIsNull()) return false;
    const TZORBaseFieldType type = Value.DataType();
    if (IsIntegerFieldType(type)) {
        const qint64 v = ZORRaw::LoadInteger(Value.Data(), type);
        switch (FieldType) {
            case bftSignedInt8: return v >= -128 && v <= 127;
            case bftSignedInt16: return v >= -32768 && v <= 32767;
            case bftSignedInt32: return v >= -2147483648LL && v <= 2147483647LL;
            case bftSignedInt64: return true;
            case bftUnsignedInt8: return v >= 0 && v <= 255;
            case bftUnsignedInt16: return v >= 0 && v <= 65535;
            case bftUnsignedInt32: return v >= 0 && v <= 4294967295LL;
            case bftDouble: return v >= -(qint64(1) << 53) && v <= (qint64(1) << 53);
            default: return false;
        }
    }
    if (type != FieldType) return false;
    switch (type) {
        case bftDouble: return !std::isnan(Value.GetDataAsDouble());
        case bftDate:
        case bftTime:
        case bftDateTime: return true;
        default: return false;
    }
}

}  // namespace

bool TZORAOBase::SeekKey(const std::vector<qint32>&, const std::vector<std::unique_ptr<TZORVariant>>&) {
    return false;
}

qint64 TZORAOBase::CountRowsUpTo(qint64 Limit) { return std::min(GetRecordCount(), Limit); }

namespace {

// A table leaf's cursor, when the leaf reads it through the data set with a filter of its own:
// counting its rows would otherwise evaluate the filter on every record.
TZORCursor* FilteredCursor(TZORTable* Table, bool ReadOnce) {
    TZORCursor* cursor = Table && Table->Active() && !ReadOnce ? Table->Handle() : nullptr;
    if (!cursor || !dynamic_cast<TZORLocalCursor*>(cursor) || !cursor->IsViewRestricted() ||
        cursor->IsDistinctApplied())
        return nullptr;
    return cursor;
}

// Lets a cursor read into a buffer of its own and puts back, however the reading ends, where it
// stood, the buffer it read into and the buffer its filters read.
class TCursorProbe {
public:
    explicit TCursorProbe(TZORCursor* Cursor)
        : FCursor(Cursor),
          FSaved(Cursor->FCurrentRecordBuffer),
          FProbe(Cursor->AllocateRecordBuffer()),
          FPosition(Cursor->SavePosition()) {
        Cursor->FCurrentRecordBuffer = FProbe;
    }
    ~TCursorProbe() {
        FCursor->RestorePosition(FPosition);
        FCursor->FreePosition(FPosition);
        FCursor->FCurrentRecordBuffer = FSaved;
        for (TZORExpression* expression : {FCursor->FilterExpression(), FCursor->SQLFilterExpression()})
            if (expression) expression->AssignCursorBuffer(FSaved, false);
        FCursor->FreeRecordBuffer(FProbe);
    }
    TCursorProbe(const TCursorProbe&) = delete;
    TCursorProbe& operator=(const TCursorProbe&) = delete;

private:
    TZORCursor* FCursor;
    char* FSaved;
    char* FProbe;
    char* FPosition;
};

}  // namespace

namespace {

// The filter asked of a record's stored bytes, before the record is converted: most records of
// a filtered walk fail it, and a record that fails costs the walk no conversion then. Made once a
// walk says where the fields lie in its stored records; a field not stored as it is leaves the
// filter to the converted record.
class TStoredFilter {
public:
    explicit TStoredFilter(const TZORCompiledFilter& Filter) : FFilter(Filter) {}
    bool Prepare(const std::function<qint32(qint32, qint32)>& Offsets) {
        FStored = FFilter;
        FReady = FStored.Relocate(Offsets);
        return FReady;
    }
    bool Ready() const { return FReady; }
    bool TestStored(const char* StoredRecord) const { return FStored.Test(StoredRecord); }
    // Asked of every converted record all the same: few records come this far, and a walk that
    // shows one without its stored test is answered as well.
    bool Test(const char* RecordBuffer) const { return FFilter.Test(RecordBuffer); }

private:
    const TZORCompiledFilter& FFilter;
    TZORCompiledFilter FStored;
    bool FReady = false;
};

// The records of a walk that pass a filter asked from their bytes, handed on to Order. Such a
// filter cannot fail on a record, so which records a walk shows it, and in what order, changes
// no outcome but the rows chosen.
class TFilteredWalk : public TZORRecordWalkTest {
public:
    TFilteredWalk(const TZORCompiledFilter& Filter, TZORRecordWalkTest& Order) : FFilter(Filter), FOrder(Order) {}
    bool PrepareStoredTest(const std::function<qint32(qint32, qint32)>& Offsets, quint64 Layout) override {
        FOrderStored = FOrder.PrepareStoredTest(Offsets, Layout);
        return FFilter.Prepare(Offsets) || FOrderStored;
    }
    bool TestStored(const char* StoredRecord) override {
        if (FFilter.Ready() && !FFilter.TestStored(StoredRecord)) return false;
        return !FOrderStored || FOrder.TestStored(StoredRecord);
    }
    bool Accept(char* RecordBuffer, const TZORPageItemID& RecordID) override {
        return FFilter.Test(RecordBuffer) && FOrder.Accept(RecordBuffer, RecordID);
    }

private:
    TStoredFilter FFilter;
    TZORRecordWalkTest& FOrder;
    bool FOrderStored = false;
};

// Counts the records of a walk that pass a filter asked from their bytes, up to Limit (more
// than none).
class TCountingWalk : public TZORRecordWalkTest {
public:
    TCountingWalk(const TZORCompiledFilter& Filter, qint64 Limit) : FFilter(Filter), FLimit(Limit) {}
    bool PrepareStoredTest(const std::function<qint32(qint32, qint32)>& Offsets, quint64) override {
        return FFilter.Prepare(Offsets);
    }
    bool TestStored(const char* StoredRecord) override { return FFilter.TestStored(StoredRecord); }
    bool Accept(char* RecordBuffer, const TZORPageItemID&) override {
        if (FFilter.Test(RecordBuffer)) ++FCount;
        return FCount >= FLimit;
    }
    qint64 Count() const { return FCount; }

private:
    TStoredFilter FFilter;
    qint64 FLimit;
    qint64 FCount = 0;
};

// The leaf's own filter when its cursor's search checks it on every record of the cursor's index
// (no index answers it) and it can be checked on a record read without it just as well: it names
// only fields the record holds whole, and no subquery. Nil otherwise.
TZORExpression* FilterOfEveryRecord(TZORCursor* Cursor, TZORExpression* Own) {
    auto* local = dynamic_cast<TZORLocalCursor*>(Cursor);
    TZORExpression* filter = Cursor ? Cursor->SQLFilterExpression() : nullptr;
    if (!local || !local->TableData() || !filter || filter != Own || filter->IsEmpty() ||
        Cursor->FilterExpression() || Cursor->FilterRecord() || Cursor->IsRangeApplied() ||
        Cursor->IsDistinctApplied())
        return nullptr;
    // A join's input that left its first read to the join has made no search yet: it is made,
    // not run.
    if (!Cursor->PreparedSearch(false, true)) local->PrepareSearch();
    const std::unique_ptr<TZORPreparedSearch>& search = Cursor->PreparedSearch(false, true);
    if (!search || search->NothingMatches() || search->Start() != -1) return nullptr;
    if (zorsqlselect::HasSubquery(filter->Root())) return nullptr;
    const TZORFieldDefs& defs = Cursor->FieldDefs();
    bool plain = true;
    zorsqlselect::ForEachField(filter->Root(), [&](TZORExprNodeField* f) {
        const qint32 no = f->GetFromParent() ? -1 : defs.GetDefNumberByName(f->FieldName());
        if (no < 0 || IsBLOBFieldType(defs.GetDef(no)->AdvancedFieldType()) ||
            IsBLOBFieldType(defs.GetDef(no)->BaseFieldType()))
            plain = false;
    });
    return plain ? filter : nullptr;
}

}  // namespace

qint64 TZORAOTable::CountRowsUpTo(qint64 Limit) {
    TZORCursor* cursor = FScanBuffer ? nullptr : FilteredCursor(FResultDataset.get(), FReadOnce);
    if (!cursor) return TZORAOBase::CountRowsUpTo(Limit);
    if (Limit <= 0) return 0;
    TCursorProbe probe(cursor);
    // The count does not depend on the order: a filter that the search would check on every
    // record, and that can be asked from a record's bytes, is checked on the stored records as
    // they lie, which costs no index steps.
    if (TZORExpression* filter = TZORAOJoin::JoinWaysOf(FSessionName).ReadTablesDirectly
                                     ? FilterOfEveryRecord(cursor, FFilterExpr.get())
                                     : nullptr) {
        TZORCompiledFilter compiled;
        TCountingWalk walk(compiled, Limit);
        char* buffer = cursor->FCurrentRecordBuffer;
        if (compiled.Compile(*filter) &&
            static_cast<TZORLocalCursor*>(cursor)->TableData()->WalkStoredRecords(cursor, buffer, walk))
            return walk.Count();
    }
    qint64 n = 0;
    cursor->InternalFirst();
    while (n < Limit && cursor->GetRecordBuffer(grmNext) == grrOK) ++n;
    return n;
}

qint64 TZORAOTable::RowCountBound() {
    TZORCursor* cursor = FScanBuffer ? nullptr : FilteredCursor(FResultDataset.get(), FReadOnce);
    if (!cursor) return GetRecordCount();
    return static_cast<TZORLocalCursor*>(cursor)->TableData()->InternalGetRecordCount(cursor);
}

bool TZORAOTable::GatherRowsInKeyOrder(const std::vector<qint32>& KeyLinks) {
    DropGatheredRows();
    if (FReadOnce || FScanBuffer || !FResultDataset || !FResultDataset->Active() || KeyLinks.empty())
        return false;
    TZORCursor* cursor = FResultDataset->Handle();
    // Only a search that goes through the whole index is replaced; one that an index answers
    // reads fewer records than a walk over all of them.
    TZORExpression* filter = FilterOfEveryRecord(cursor, FFilterExpr.get());
    TZORCompiledFilter compiled;
    if (!filter || !compiled.Compile(*filter)) return false;
    auto* local = static_cast<TZORLocalCursor*>(cursor);
    const TZORFieldDefs& defs = cursor->FieldDefs();
    const TZORIndexDef* index = std::as_const(*cursor->GetIndexDefs()).GetIndexDefByName(cursor->IndexName());
    if (!index || index->ObjectID() != cursor->IndexID() ||
        index->GetColumnCount() != qint32(KeyLinks.size()))
        return false;
    std::vector<TZORRowField> keys;
    std::vector<bool> descending, caseInsensitive;
    for (size_t k = 0; k < KeyLinks.size(); ++k) {
        TZORRowField field;
        const TZORIndexColumn* column = index->GetIndexColumn(qint32(k));
        if (!column || !RowField(KeyLinks[k], field) ||
            !Same(column->FieldName(), defs.GetDef(Link(KeyLinks[k]).FieldNo)->Name()))
            return false;
        keys.push_back(field);
        descending.push_back(column->Descending());
        caseInsensitive.push_back(column->CaseInsensitive());
    }
    // The index orders equal keys by the record's position, as the walk's sort does.
    TZORTopRowsWalk order(std::move(keys), std::move(descending), std::move(caseInsensitive),
                          std::numeric_limits<size_t>::max());
    TFilteredWalk walk(compiled, order);
    {
        TCursorProbe probe(cursor);
        if (!local->TableData()->WalkStoredRecords(cursor, cursor->FCurrentRecordBuffer, walk)) return false;
    }
    FGathered = order.TakeRows();
    FGatheredAt = 0;
    FGathering = true;
    return true;
}

bool TZORAOTable::StepThroughCursor() {
    if (FReadOnce || FGathering || FScanBuffer || !FResultDataset || !FResultDataset->Active()) return false;
    TZORCursor* cursor = FResultDataset->Handle();
    if (!dynamic_cast<TZORLocalCursor*>(cursor) || cursor->IsDistinctApplied() || FDistinctApplied ||
        HasTopRowCount())
        return false;
    FCursorSteps = true;
    // A filter the cursor's search would check on every record it passes is checked here on the
    // rows the steps reach, which spares each step the search's preparation.
    FOwnFilter = FilterOfEveryRecord(cursor, FFilterExpr.get());
    if (FOwnFilter) {
        FScanBuffer = cursor->AllocateRecordBuffer();
        FSavedBuffer = cursor->FCurrentRecordBuffer;
        FScanEof = true;
        FOwnFilter->AssignCursorBuffer(FScanBuffer, false);
        FOwnCompiled = std::make_unique<TZORCompiledFilter>();
        if (!FOwnCompiled->Compile(*FOwnFilter)) FOwnCompiled.reset();
        cursor->SetSQLFilterExpression(nullptr);
    }
    return true;
}

void TZORAOTable::SkipRejectedRows() {
    if (!FOwnFilter) return;
    TZORCursor* cursor = FResultDataset->Handle();
    while (!FScanEof && !(FOwnCompiled ? FOwnCompiled->Test(FScanBuffer) : FOwnFilter->GetResult()))
        FScanEof = cursor->GetRecordBuffer(grmNext) != grrOK;
}

void TZORAOTable::DropGatheredRows() {
    if (!FGathering) return;
    FGathering = false;
    FGathered.clear();
    FGathered.shrink_to_fit();
    EndScan();
}

void TZORAOTable::MakeSeekPlan(const std::vector<qint32>& KeyLinks) {
    TZORCursor* cursor = FResultDataset->Handle();
    FSeekPlan = TSeekPlan();
    FSeekPlan.Made = true;
    FSeekPlan.IndexID = cursor->IndexID();
    FSeekPlan.KeyLinks = KeyLinks;
    const TZORIndexDef* index = std::as_const(*cursor->GetIndexDefs()).GetIndexDefByName(cursor->IndexName());
    if (!index || index->ObjectID() != cursor->IndexID()) return;
    const TZORFieldDefs& defs = cursor->FieldDefs();
    // The key is the longest leading part of the fields that can be written as it is: a search
    // on fewer fields lands on the same row or before it, and the steps after it go on from there.
    // A field paired twice (with two outer fields) takes part once.
    for (size_t k = 0; k < KeyLinks.size(); ++k) {
        if (qint32(k) >= index->GetColumnCount() || KeyLinks[k] < 0 || KeyLinks[k] >= FieldCount()) break;
        const TZORFieldLink& l = Link(KeyLinks[k]);
        if (l.Dataset != FResultDataset.get() || l.AO || l.Expr || l.FieldNo < 0 || l.FieldNo >= defs.GetCount())
            break;
        if (std::find(FSeekPlan.FieldNos.begin(), FSeekPlan.FieldNos.end(), l.FieldNo) != FSeekPlan.FieldNos.end())
            break;
        const TZORFieldDef* def = defs.GetDef(l.FieldNo);
        const TZORIndexColumn* column = index->GetIndexColumn(qint32(k));
        if (!column || !Same(column->FieldName(), def->Name()) || column->Descending() || column->CaseInsensitive())
            break;
        FSeekPlan.FieldNos.push_back(l.FieldNo);
        FSeekPlan.Types.push_back(def->BaseFieldType());
    }
    FSeekPlan.Key.resize(size_t(std::max(0, cursor->KeyBufferSize())));
}

// The leaf's part of a join's search for the first inner row of a key: a key search of the
// table's cursor through its current index, which leaves out what the cursor's filter rejects.
bool TZORAOTable::SeekKey(const std::vector<qint32>& KeyLinks, const std::vector<std::unique_ptr<TZORVariant>>& Key) {
    if (FReadOnce || (FScanBuffer && !FCursorSteps) || !FResultDataset || !FResultDataset->Active() ||
        KeyLinks.empty() || KeyLinks.size() != Key.size())
        return false;
    TZORCursor* cursor = FResultDataset->Handle();
    if (!dynamic_cast<TZORLocalCursor*>(cursor) || cursor->IndexID() == -1 || cursor->IsDistinctApplied() ||
        cursor->IsRangeApplied() || cursor->FilterRecord())
        return false;
    if (!FSeekPlan.Made || FSeekPlan.IndexID != cursor->IndexID() || FSeekPlan.KeyLinks != KeyLinks)
        MakeSeekPlan(KeyLinks);
    std::vector<char>& key = FSeekPlan.Key;
    if (FSeekPlan.FieldNos.empty() || key.empty()) return false;
    std::fill(key.begin(), key.end(), '\0');
    cursor->InternalInitKeyBuffer(key.data());
    qint32 keyFields = 0;
    for (size_t k = 0; k < FSeekPlan.FieldNos.size(); ++k) {
        if (!Key[k] || !SeekableKey(*Key[k], FSeekPlan.Types[k])) break;
        TZORVariant value;
        value.Assign(Key[k].get(), true);
        cursor->SetFieldValue(&value, FSeekPlan.FieldNos[k], true, key.data());
        ++keyFields;
    }
    if (keyFields == 0) return false;
    // The search runs in a buffer of its own and leaves the cursor where the data set has it; the
    // data set then goes to the record found as to a bookmark. A leaf stepped through its cursor
    // reads the record found into its own buffer straight after, and a key search moves the
    // cursor only to that record: only the key buffer is put back.
    char* savedKey = cursor->KeyBuffer();
    const qint32 savedKeyFields = cursor->KeyFieldCount();
    bool found = false;
    TZORPageItemID target;
    {
        std::optional<TCursorProbe> probe;
        if (!FCursorSteps) probe.emplace(cursor);
        const auto cleanUp = ZORFinally([&] {
            cursor->SetKeyBuffer(savedKey);
            cursor->SetKeyFieldCount(savedKeyFields);
        });
        cursor->SetKeyBuffer(key.data());
        cursor->SetKeyFieldCount(keyFields);
        found = cursor->FindKey(scGreaterEqual);
        if (found) target = cursor->CurrentRecordID;
    }
    if (FCursorSteps) {
        if (found) {
            ReadStoredRecord(target);
            SkipRejectedRows();
        } else {
            FScanEof = true;
        }
        return true;
    }
    if (!found) {
        FResultDataset->Last();
        FResultDataset->Next();
        return true;
    }
    QByteArray bookmark(6, '\0');
    std::memcpy(bookmark.data(), &target.PageNo, sizeof target.PageNo);
    std::memcpy(bookmark.data() + 4, &target.PageItemNo, sizeof target.PageItemNo);
    FResultDataset->GotoBookmark(bookmark);
    return true;
}

TZORAOJoin::TZORAOJoin(std::unique_ptr<TZORAOBase> Left, std::unique_ptr<TZORExpression> JoinCondition,
                       const TZORFields& RightFields, const TZORFields& LeftFields, bool Natural,
                       TZORJoinType JoinType, std::unique_ptr<TZORAOBase> Right)
    : TZORAOBase(std::move(Left), QString(), QString(), QString()),
      FJoinType(JoinType),
      FRightAO(std::move(Right)),
      FJoinCondition(std::move(JoinCondition)) {
    FSessionName = FLeftAO->SessionName().isEmpty() ? FRightAO->SessionName() : FLeftAO->SessionName();
    FDisableTempFiles = FLeftAO->DisableTempFiles() || FRightAO->DisableTempFiles();
    FIsMaterialized = false;
    if (FJoinCondition && FJoinCondition->IsEmpty()) FJoinCondition.reset();
    if (FJoinType == ajtInner && !FJoinCondition && LeftFields.ItemCount() == 0 && RightFields.ItemCount() == 0 &&
        !Natural)
        FJoinType = ajtCross;
    FDekart = FJoinType == ajtCross;
    FInnerJoin = FJoinType == ajtInner;
    FOuterJoin = FJoinType == ajtLeftOuter || FJoinType == ajtRightOuter || FJoinType == ajtFullOuter;
    if (!FDekart && !Natural && LeftFields.ItemCount() != RightFields.ItemCount())
        throw EZORException(10330, ListLengths, {LeftFields.ItemCount(), RightFields.ItemCount()});

    // The left input's fields, then the right input's.
    const qint32 leftCount = FLeftAO->FieldCount();
    for (qint32 i = 0; i < leftCount; ++i) AddFieldLink(i, false);
    for (qint32 i = 0; i < FRightAO->FieldCount(); ++i) AddFieldLink(i, false, FRightAO.get());
    FRightLinksAt = leftCount;
    FChildLinksEnd = FieldCount();

    if (Natural && !FDekart) {
        for (qint32 i = 0; i < leftCount; ++i)
            for (qint32 j = leftCount; j < FieldCount(); ++j)
                if (Same(Link(i).FieldName, Link(j).FieldName)) {
                    FFields1.push_back(i);
                    FFields2.push_back(j);
                    FFieldLinks[size_t(i)]->IsHidden = false;
                    FFieldLinks[size_t(j)]->IsHidden = false;
                    break;
                }
    } else if (!FDekart) {
        for (qint32 i = 0; i < LeftFields.ItemCount(); ++i) {
            qint32 a = FindJoinField(LeftFields.Items()[size_t(i)], 0, 10331);
            qint32 b = FindJoinField(RightFields.Items()[size_t(i)], 1, 10332);
            if ((a < leftCount) == (b < leftCount))
                throw EZORException(
                    10334,
                    QStringLiteral("Both join fields are from the same table. Field1 = '%s', Field2 = '%s', No1 = %d, "
                                   "No2 = %d."),
                    {LeftFields.Items()[size_t(i)].FieldName, RightFields.Items()[size_t(i)].FieldName, a, b});
            if (a >= leftCount) std::swap(a, b);
            FFields1.push_back(a);
            FFields2.push_back(b);
        }
        if (FFields1.size() != FFields2.size())
            throw EZORException(10332, ListLengths, {qint32(FFields1.size()), qint32(FFields2.size())});
    }
    QStringList leftNames, rightNames;
    for (size_t i = 0; i < FFields1.size(); ++i) {
        FLeftKeys.push_back(Link(FFields1[i]).FieldNo);
        FRightKeys.push_back(Link(FFields2[i]).FieldNo);
        leftNames << FLeftAO->Link(FLeftKeys.back()).FieldName;
        rightNames << FRightAO->Link(FRightKeys.back()).FieldName;
    }
    if (!FFields1.empty()) {
        FLeftAO->SetIndex(leftNames.join(QLatin1Char(';')), QString(), QString());
        FRightAO->SetIndex(rightNames.join(QLatin1Char(';')), QString(), QString());
    }
    SetFieldNames();
}

TZORAOJoin::~TZORAOJoin() {
    FPlan.reset();
    FFieldLinks.clear();
    FRightAO.reset();
}

const TZORJoinWays& TZORAOJoin::JoinWaysOf(const QString& SessionName) {
    static const TZORJoinWays all;
    const TZORSession* session = Sessions().FindSession(SessionName);
    return session ? session->Environment().JoinWays : all;
}

void TZORAOJoin::RaiseIncomparableKeys(const QString& FieldName1, const QString& FieldName2,
                                       const EZORException& Error) {
    throw EZORException(10328, QStringLiteral("Cannot compare values for fields: %s, %s. Error: %s"),
                        {FieldName1, FieldName2, Error.Message()});
}

qint32 TZORAOJoin::FindJoinField(const TZORSQLSelectItem& Item, qint32 ListNo, int Code) {
    std::vector<qint32> found;
    const qint32 n = FieldExists(Item.FieldName, Item.TableName, false, &found, false, true);
    if (n == 1) return found.front();
    // A column named without its table (USING over a nested join) belongs to this list's side.
    if (Item.TableName.isEmpty() && n > 1) {
        const qint32 leftCount = FLeftAO->FieldCount();
        std::vector<qint32> side;
        for (qint32 no : found)
            if ((no < leftCount) == (ListNo == 0)) side.push_back(no);
        if (side.size() == 1) return side.front();
    }
    throw EZORException(Code, InvalidJoinField, {Item.TableName, Item.FieldName, ListNo, n});
}

// ---- fields -----------------------------------------------------------------------------------------

qint32 TZORAOJoin::FieldExists(const QString& FieldName, const QString& TableName, bool SkipHidden,
                               std::vector<qint32>* ColumnNumbers, bool DoNotReveal, bool Reveal) {
    if (!FLeftAO || !FRightAO)  // materialised: its own links only
        return TZORAOBase::FieldExists(FieldName, TableName, SkipHidden, ColumnNumbers, DoNotReveal, Reveal);
    // Asked for every name of a statement at every join: what is found is gathered in place, and
    // one list serves both children.
    QVarLengthArray<qint32, 16> found;
    const auto add = [&](qint32 No) {
        if (std::find(found.begin(), found.end(), No) == found.end()) found.push_back(No);
    };
    // The links of a child's field: the constructor linked each field of the left input, then of
    // the right one, once and in order, so the field's own place is tried first; only links added
    // since then are searched besides. A link that is not where it was put (a materialised node's)
    // sends the search through every link.
    const auto addLinksOf = [&](TZORAOBase* Child, qint32 ChildNo, qint32 Placed) {
        qint32 from = 0;
        if (Placed >= 0 && Placed < FChildLinksEnd && Placed < FieldCount()) {
            const TZORFieldLink& l = Link(Placed);
            if (l.AO == Child && l.FieldNo == ChildNo) {
                if (!(SkipHidden && l.IsHidden)) add(Placed);
                from = FChildLinksEnd;
            }
        }
        for (qint32 i = from; i < FieldCount(); ++i) {
            const TZORFieldLink& l = Link(i);
            if (l.AO == Child && l.FieldNo == ChildNo && !(SkipHidden && l.IsHidden)) add(i);
        }
    };
    std::vector<qint32> numbers;
    for (TZORAOBase* child : {FLeftAO.get(), FRightAO.get()}) {
        numbers.clear();
        child->FieldExists(FieldName, TableName, false, &numbers, DoNotReveal, Reveal);
        const qint32 offset = child == FLeftAO.get() ? 0 : FRightLinksAt;
        for (qint32 c : numbers) addLinksOf(child, c, c < 0 ? -1 : offset + c);
    }
    // A name this join gave a field to keep names unique (X_1) is one of its own.
    if (found.empty() && !ZORSQLIsAllFields(FieldName) && TableName.isEmpty())
        for (qint32 i = 0; i < FieldCount(); ++i) {
            const TZORFieldLink& l = Link(i);
            if (SkipHidden && l.IsHidden) continue;
            if (Same(l.FieldName, FieldName) || Same(l.DisplayName, FieldName)) {
                add(i);
                break;
            }
        }
    if (Reveal && !DoNotReveal)
        for (qint32 i : found) FFieldLinks[size_t(i)]->IsHidden = false;
    if (ColumnNumbers) ColumnNumbers->insert(ColumnNumbers->end(), found.begin(), found.end());
    return qint32(found.size());
}

void TZORAOJoin::GetFieldValue(TZORVariant* Value, qint32 ColumnNo, bool AllowHidden, bool Unused) {
    CheckFieldNo(ColumnNo, 10307);
    const TZORFieldLink& l = Link(ColumnNo);
    if (l.AO && ((FLeftAONull && l.AO == FLeftAO.get()) || (FRightAONull && l.AO == FRightAO.get()))) {
        Value->SetNull();
        return;
    }
    TZORAOBase::GetFieldValue(Value, ColumnNo, AllowHidden, Unused);
}

qint64 TZORAOJoin::InternalGetRecordCount() {
    if (FDekart && FLeftAO && FRightAO) return FLeftAO->GetRecordCount() * FRightAO->GetRecordCount();
    return 0;
}

// ---- tables -----------------------------------------------------------------------------------------

bool TZORAOJoin::OpenTables() {
    const bool left = FLeftAO ? FLeftAO->OpenTables() : true;
    const bool right = FRightAO ? FRightAO->OpenTables() : true;
    return left && right;
}

bool TZORAOJoin::LockTables() {
    if (FLeftAO && !FLeftAO->LockTables()) return false;
    return FRightAO ? FRightAO->LockTables() : true;
}

void TZORAOJoin::UnlockTables() {
    if (FLeftAO) FLeftAO->UnlockTables();
    if (FRightAO) FRightAO->UnlockTables();
}

// ---- execution --------------------------------------------------------------------------------------

void TZORAOJoin::Execute(bool IsRoot, TZORAO* ParentQueryAO, TZORExprCursor* ParentCursor) {
    FIsRootAO = IsRoot;
    // A parent reads whatever field its expressions name, so a join below the root keeps them all.
    if (!IsRoot) RevealAll();
    if (FFilterExpr) FFilterExpr->AssignAO(this, ParentQueryAO, ParentCursor);
    if (FJoinCondition) FJoinCondition->AssignAO(this, ParentQueryAO, ParentCursor);
    if (FChoosesOrder && JoinWaysOf(FSessionName).ChooseOrderOfFromLists)
        FPlan = TZORJoinOrderPlan::Prepare(this);
    if (FPlan) {
        // The joins below are never run: the plan reads their tables and fills this node.
        FPlan->Run(ParentQueryAO, ParentCursor);
        DoMaterialize();
        FPlan.reset();
        FRightAO.reset();
        return;
    }
    for (TZORAOBase* side : {FLeftAO.get(), FRightAO.get()})
        if (side->IsAOTable()) static_cast<TZORAOTable*>(side)->LeaveFirstReadToParent();
    FLeftAO->Execute(false, ParentQueryAO, ParentCursor);
    FRightAO->Execute(false, ParentQueryAO, ParentCursor);

    // Which input drives the merge: the preserved side of a one-sided outer join; otherwise the
    // smaller input, so that the larger one is the searched one.
    switch (FJoinType) {
        case ajtRightOuter: FOuterIsLeft = false; break;
        case ajtInner:
        case ajtFullOuter: FOuterIsLeft = LeftHasNoMoreRows(); break;
        default: FOuterIsLeft = true; break;
    }
    FOuter = FOuterIsLeft ? FLeftAO.get() : FRightAO.get();
    FInner = FOuterIsLeft ? FRightAO.get() : FLeftAO.get();
    // With many inner rows to each outer row, the keys of one outer row and the next lie far
    // apart in the inner input as a rule: the steps a search is otherwise tried after would
    // mostly be lost. The outer rows are counted when that side was counted whole, bounded
    // above otherwise, so that the steps stay where the count is unknown. Only an inner join has
    // had its inputs' sizes asked for while its driving input was chosen.
    FSeekAtOnce = false;
    if (FJoinType == ajtInner) {
        const qint64 outerRows = FCountedSide == FOuter ? FCountedRows : FOuter->RowCountBound();
        FSeekAtOnce = FInner->RowCountBound() >= InnerRowsToSeekAtOnce * std::max<qint64>(outerRows, 1);
    }
    // An outer table counted whole through a filter asked from the record's bytes gives as many
    // rows as were counted: the step after its last row, which would search the table again
    // only to find its end, is left out.
    FOuterRows = -1;
    if (auto* leaf = dynamic_cast<TZORAOTable*>(FOuter); JoinWaysOf(FSessionName).ReadTablesDirectly &&
                                                         leaf && FCountedSide == FOuter &&
                                                         leaf->FilterCannotFail() && !leaf->HasGatheredRows())
        FOuterRows = FCountedRows;
    FCountedSide = nullptr;
    // The inner input is searched through its index: rows gathered while it was counted go. A
    // table read from its cursor goes back to the start of a run by the record's position.
    FInnerLeaf = nullptr;
    if (auto* leaf = dynamic_cast<TZORAOTable*>(FInner)) {
        leaf->DropGatheredRows();
        if (JoinWaysOf(FSessionName).ReadTablesDirectly && leaf->StepThroughCursor()) FInnerLeaf = leaf;
    }
    FInnerKeyFields.clear();
    if (FInnerLeaf) {
        for (qint32 link : FOuterIsLeft ? FRightKeys : FLeftKeys) {
            TZORRowField field;
            if (!FInnerLeaf->RowField(link, field) || !IsIntegerFieldType(field.Type())) {
                FInnerKeyFields.clear();
                break;
            }
            FInnerKeyFields.push_back(field);
        }
    }
    FOuterKeys = FOuterIsLeft ? &FLeftKeys : &FRightKeys;
    FInnerKeys = FOuterIsLeft ? &FRightKeys : &FLeftKeys;
    FPadOuter = FOuterJoin;
    FPadInner = FJoinType == ajtFullOuter;
    FRowCopyDecided = false;
    FOuterKey.clear();
    FInnerKey.clear();
    FRunKey.clear();
    for (size_t i = 0; i < FLeftKeys.size(); ++i) {
        FOuterKey.push_back(std::make_unique<TZORVariant>());
        FInnerKey.push_back(std::make_unique<TZORVariant>());
        FRunKey.push_back(std::make_unique<TZORVariant>());
    }

    DoMaterialize();
    FRightAO.reset();
    FRightBeginBookmark.clear();
    FInnerMatched.clear();
    FOuter = FInner = nullptr;
    FInnerLeaf = nullptr;
}

void TZORAOJoin::ChooseRowCopy() {
    FRowCopyDecided = true;
    FRowCopyUsable = false;
    FRowSide.assign(FStoredLinks.size(), -1);
    FRowFrom.assign(FStoredLinks.size(), TZORRowField());
    FRowRecords.assign(FStoredLinks.size(), nullptr);
    const std::vector<TZORRowField>& to = AppendPlaces();
    if (FPlan || !FLeftAO || !FRightAO || to.size() != FStoredLinks.size()) return;
    for (size_t k = 0; k < FStoredLinks.size(); ++k) {
        const TZORFieldLink& l = Link(FStoredLinks[k]);
        if (l.Expr || !l.AO || !l.AO->IsAOTable() || (l.AO != FLeftAO.get() && l.AO != FRightAO.get())) continue;
        TZORRowField from;
        // A field of another type or a wider one than the result's is read as a value.
        if (!static_cast<const TZORAOTable*>(l.AO)->RowField(l.FieldNo, from) || from.Type() != to[k].Type() ||
            from.Size() > to[k].Size())
            continue;
        FRowSide[k] = l.AO == FLeftAO.get() ? 0 : 1;
        FRowFrom[k] = from;
        FRowCopyUsable = true;
    }
}

// A table input shows its current row as a record, in a buffer of its own (stepped through its
// cursor, gathered) or as its data set's current record: the row's fields are copied from it as
// reading each as a value and storing it would set them. An input padded with nulls gives its
// fields as values.
bool TZORAOJoin::AppendCurrentRowFromRecords(const std::vector<std::unique_ptr<TZORVariant>>& Values) {
    if (FIsMaterialized || FPlan || !FLeftAO || !FRightAO) return false;
    if (!FRowCopyDecided) ChooseRowCopy();
    if (!FRowCopyUsable) return false;
    const auto recordOf = [](TZORAOBase* Side, bool Padded) -> const char* {
        return Padded || !Side->IsAOTable() ? nullptr : static_cast<TZORAOTable*>(Side)->CurrentRecord();
    };
    const char* left = recordOf(FLeftAO.get(), FLeftAONull);
    const char* right = recordOf(FRightAO.get(), FRightAONull);
    if (!left && !right) return false;
    for (size_t k = 0; k < FRowSide.size(); ++k)
        FRowRecords[k] = FRowSide[k] == 0 ? left : FRowSide[k] == 1 ? right : nullptr;
    AppendCopiedFields(FRowRecords, FRowFrom, Values);
    return true;
}

bool TZORAOJoin::LeftHasNoMoreRows() {
    // The input that may have fewer rows is counted; the other only as far as the comparison
    // needs, which spares a filtered table a walk over all its records.
    // A filtered table whose count would walk its whole index gathers its rows in that walk's
    // order instead, by one walk over its records; when it then drives the join, those rows are
    // the ones it reads.
    const auto countWhole = [this](TZORAOBase* Side, const std::vector<qint32>& Keys) {
        auto* leaf = dynamic_cast<TZORAOTable*>(Side);
        FCountedSide = Side;
        if (leaf && JoinWaysOf(FSessionName).ReadTablesDirectly && leaf->GatherRowsInKeyOrder(Keys))
            FCountedRows = leaf->GatheredRowCount();
        else
            FCountedRows = Side->GetRecordCount();
        return FCountedRows;
    };
    TZORAOBase* left = FLeftAO.get();
    TZORAOBase* right = FRightAO.get();
    if (right->RowCountBound() < left->RowCountBound()) {
        const qint64 rightCount = countWhole(right, FRightKeys);
        return left->CountRowsUpTo(rightCount + 1) <= rightCount;
    }
    const qint64 leftCount = countWhole(left, FLeftKeys);
    return right->CountRowsUpTo(leftCount) >= leftCount;
}

void TZORAOJoin::InnerFirst() {
    FInner->First();
    FInnerPos = 0;
}

void TZORAOJoin::InnerNext() {
    FInner->Next();
    ++FInnerPos;
}

void TZORAOJoin::InternalFirst() {
    FLeftAONull = FRightAONull = false;
    if (FPlan) {
        FPlan->First();
        FEof = FPlan->Eof();
        return;
    }
    FRunValid = false;
    FOuterRowsLeft = FOuterRows;
    FOuterDone = false;
    FSeekInner = JoinWaysOf(FSessionName).SeekInnerKeys;
    // Only a full join marks the inner rows it meets (the marks grow as rows are met).
    FInnerMatched.assign(FPadInner ? size_t(std::max<qint64>(0, FInner->GetRecordCount())) : 0, false);
    FOuter->First();
    // An inner table searched at once for every outer key is not read from its first row: the
    // first search puts it on the row the steps from there would reach. Only where no read of a
    // row can fail, as the first row would otherwise have been read and its filter asked.
    FInnerPos = 0;
    FInnerUnread = FSeekAtOnce && FSeekInner && !FPadInner && !FOuterKey.empty() && FInnerLeaf &&
                   FInnerLeaf->ReadsWithoutFailing();
    if (!FInnerUnread) InnerFirst();
    FState = sNewOuter;
    FEof = !Step();
}

void TZORAOJoin::InternalNext() {
    if (FEof) return;
    if (FPlan) {
        FPlan->Next();
        FEof = FPlan->Eof();
        return;
    }
    FEof = !Step();
}

bool TZORAOJoin::OuterKeyHasNull() {
    for (size_t i = 0; i < FOuterKey.size(); ++i)
        if (FOuterKey[i]->GetIsNull()) return true;
    return false;
}

TZORCompareResult TZORAOJoin::CompareInnerWithOuter() {
    // Integers of the same type compare as numbers, as their values would.
    if (FOuterKeyInRecordTypes)
        if (const char* record = FInnerLeaf->ScanRecord()) {
            for (size_t i = 0; i < FInnerKeyFields.size(); ++i) {
                const TZORRowField& field = FInnerKeyFields[i];
                if (field.IsNull(record)) return cmprLower;
                const qint64 inner = ZORRaw::LoadInteger(field.Data(record), field.Type());
                const qint64 outer = ZORRaw::LoadInteger(FOuterKey[i]->Data(), field.Type());
                if (inner != outer) return inner < outer ? cmprLower : cmprGreater;
            }
            return cmprEqual;
        }
    for (size_t i = 0; i < FInnerKeys->size(); ++i) {
        TZORVariant* inner = FInnerKey[i].get();
        FInner->GetFieldValue(inner, (*FInnerKeys)[i], true, true);
        TZORCompareResult r;
        try {
            r = inner->Compare(FOuterKey[i].get(), true, false, false);
        } catch (const EZORException& e) {
            RaiseIncomparableKeys(FInner->Link((*FInnerKeys)[i]).FieldName,
                                  FOuter->Link((*FOuterKeys)[i]).FieldName, e);
        }
        if (r == cmprLeftNull || r == cmprBothNull) return cmprLower;
        if (r != cmprEqual) return r;
    }
    return cmprEqual;
}

void TZORAOJoin::SkipInnerBelowOuterKey() {
    // A few steps find a key that lies close; a key further on is searched for through the inner
    // input's index. The search lands on the first row whose key is not below the outer key in
    // the index's order, which for the keys it is made for is the row the steps would reach.
    // A full join counts the inner rows it passes, so it steps over all of them.
    // A join of a few outer rows over a large inner input searches at once (see Execute).
    constexpr int StepsBeforeSeek = 2;
    const int before = FSeekAtOnce ? 0 : StepsBeforeSeek;
    int steps = 0;
    if (FInnerUnread) {
        FInnerUnread = false;
        // Searched already: rows below the key that a search on part of it lands on are stepped.
        if (FInner->SeekKey(*FInnerKeys, FOuterKey))
            steps = 1;
        else
            InnerFirst();
    }
    for (; !FInner->GetEof() && CompareInnerWithOuter() == cmprLower; ++steps) {
        if (steps == before && !FPadInner && FSeekInner && FInner->SeekKey(*FInnerKeys, FOuterKey)) continue;
        InnerNext();
    }
}

bool TZORAOJoin::SameAsRunKey() {
    for (size_t i = 0; i < FOuterKey.size(); ++i)
        if (FOuterKey[i]->Compare(FRunKey[i].get(), true, false, false) != cmprEqual) return false;
    return true;
}

bool TZORAOJoin::ResidualHolds() {
    if (!FJoinCondition || FDekart) return true;
    FLeftAONull = FRightAONull = false;
    return FJoinCondition->GetResult();
}

void TZORAOJoin::SetPadding(bool OuterRowAlone) {
    const bool leftNull = OuterRowAlone ? !FOuterIsLeft : FOuterIsLeft;
    FLeftAONull = leftNull;
    FRightAONull = !leftNull;
}

// Finds the next row of the join; false at its end. Pairs come in the order of the outer input
// and, per outer row, of the inner input; a full join then adds the inner rows nobody met.
bool TZORAOJoin::Step() {
    const bool keys = !FOuterKey.empty();
    for (;;) {
        switch (FState) {
            case sNewOuter: {
                if (FOuterDone || FOuter->GetEof()) {
                    if (FPadInner) {
                        InnerFirst();
                        FState = sUnmatchedInner;
                        continue;
                    }
                    FState = sDone;
                    return false;
                }
                FLinkCount = 0;
                if (!keys) {
                    InnerFirst();
                    FState = sScan;
                    continue;
                }
                for (size_t i = 0; i < FOuterKey.size(); ++i)
                    FOuter->GetFieldValue(FOuterKey[i].get(), (*FOuterKeys)[i], true, true);
                FOuterKeyInRecordTypes = !FInnerKeyFields.empty();
                for (size_t i = 0; i < FInnerKeyFields.size(); ++i)
                    if (FOuterKey[i]->GetIsNull() || FOuterKey[i]->DataType() != FInnerKeyFields[i].Type())
                        FOuterKeyInRecordTypes = false;
                if (OuterKeyHasNull()) {  // a null key meets no row
                    FState = sAfterOuter;
                    if (FPadOuter) {
                        SetPadding(true);
                        return true;
                    }
                    continue;
                }
                if (FRunValid && SameAsRunKey()) {
                    if (FInnerLeaf)
                        FInnerLeaf->ReadStoredRecord(FRunStartID);
                    else
                        FInner->ResultDataset()->GotoBookmark(FRightBeginBookmark);
                    FInnerPos = FRunStartPos;
                } else {
                    SkipInnerBelowOuterKey();
                    FRunValid = !FInner->GetEof();
                    if (FRunValid) {
                        if (!FInnerLeaf)
                            FRightBeginBookmark = FInner->ResultDataset()->GetBookmark();
                        else if (!FInnerLeaf->CurrentRecordID(FRunStartID))
                            throw EZORException(20170, QStringLiteral("Cannot retrieve record for index"));
                        FRunStartPos = FInnerPos;
                        for (size_t i = 0; i < FOuterKey.size(); ++i) FRunKey[i]->Assign(FOuterKey[i].get(), true);
                    }
                }
                FState = sScan;
                continue;
            }
            case sScan:
                while (!FInner->GetEof()) {
                    if (keys && CompareInnerWithOuter() != cmprEqual) break;
                    if (ResidualHolds()) {
                        ++FLinkCount;
                        if (FPadInner) {
                            if (size_t(FInnerPos) >= FInnerMatched.size()) FInnerMatched.resize(size_t(FInnerPos) + 1);
                            FInnerMatched[size_t(FInnerPos)] = true;
                        }
                        FLeftAONull = FRightAONull = false;
                        FState = sScanNext;
                        return true;
                    }
                    InnerNext();
                }
                FState = sAfterOuter;
                if (FLinkCount == 0 && FPadOuter) {
                    SetPadding(true);
                    return true;
                }
                continue;
            case sScanNext:
                InnerNext();
                FState = sScan;
                continue;
            case sAfterOuter:
                if (FOuterRowsLeft >= 0 && --FOuterRowsLeft <= 0)
                    FOuterDone = true;
                else
                    FOuter->Next();
                FState = sNewOuter;
                continue;
            case sUnmatchedInner:
                while (!FInner->GetEof()) {
                    const bool met = size_t(FInnerPos) < FInnerMatched.size() && FInnerMatched[size_t(FInnerPos)];
                    if (!met) {
                        SetPadding(false);
                        FState = sUnmatchedNext;
                        return true;
                    }
                    InnerNext();
                }
                FState = sDone;
                return false;
            case sUnmatchedNext:
                InnerNext();
                FState = sUnmatchedInner;
                continue;
            case sDone:
                return false;
        }
    }
}
