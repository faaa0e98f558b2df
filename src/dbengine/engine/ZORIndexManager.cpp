/*
 * Keeps a table's indexes and constraints in step with its records. The index half holds a list of
 * definitions, which is what gets saved, and a list of open index objects built from them on
 * demand and found by object ID. An open index carries its own copy of its definition, so a root
 * page that moves has to be copied back. A record change runs over the definitions as one step on
 * the page stores, rolled back if an index throws, and then advances the table state in each
 * definition, by which stale temporary indexes are recognised. The constraint half first resolves
 * index and column names to object IDs, then checks new record buffers by those IDs, so linking
 * has to come before checking.
 */
#include "dbengine/engine/ZORIndexManager.h"

#include "dbengine/core/ZORConverts.h"
#include "dbengine/core/ZORException.h"
#include "dbengine/core/ZORScopeGuard.h"
#include "dbengine/core/ZORTypes.h"
#include "dbengine/core/ZORVariant.h"
#include "dbengine/engine/ZORBTreeRecordIndex.h"
#include "dbengine/engine/ZORBaseEngine.h"
#include "dbengine/engine/ZORCursor.h"
#include "dbengine/engine/ZORSession.h"
#include "dbengine/index/ZORBTreePageManagerStore.h"
#include "dbengine/storage/ZORPageManager.h"
#include "platform/runtime/SystemInfo.h"

#include <algorithm>

namespace {

// Work without a cursor, or with a cursor that has no session, is booked under
// ZORDatabaseSessionID.
qint32 SessionOf(TZORCursor* Cursor) {
    return Cursor && Cursor->Session() ? Cursor->Session()->SessionID() : ZORDatabaseSessionID;
}

// Comes to 4056 bytes, and serves only when the table has no page manager from which the in-memory
// store could take its page size.
constexpr qint32 DefaultTemporaryPageDataSize = 4096 - 40;

}  // namespace

// ---- TZORBaseIndexManager -----------------------------------------------------------------------

TZORBaseIndexManager::TZORBaseIndexManager(TZORTableData* aTableData, TZORPageManager* TempPageManager)
    : FTableData(aTableData), FPageManager(aTableData->PageManager()), FTemporaryPageManager(TempPageManager) {
    // Without a page manager FPageStore stays null, and GetPageManager then refuses every index
    // that is not temporary.
    if (FPageManager) FPageStore = std::make_unique<TZORBTreePageManagerStore>(FPageManager);
    // FTemporaryStepStore is a second, non-owning pointer to the store that FTemporaryPageStore
    // owns, kept under its concrete type for the step calls. The in-memory store of the other
    // branch is not entered there, so ForEachIndexAsOneStep makes no step on it.
    if (FTemporaryPageManager) {
        auto store = std::make_unique<TZORBTreePageManagerStore>(FTemporaryPageManager);
        FTemporaryStepStore = store.get();
        FTemporaryPageStore = std::move(store);
    } else
        FTemporaryPageStore = std::make_unique<TZORMemoryIndexPageStore>(
            FPageManager ? qint32(FPageManager->PageDataSize()) : DefaultTemporaryPageDataSize);
}

TZORBaseIndexManager::~TZORBaseIndexManager() {
    // The open indexes were given raw pointers to the page stores, so they are destroyed here,
    // while both stores still exist.
    FOpenIndexList.clear();
}

void TZORBaseIndexManager::LoadMetadata(TZORStream* Stream) {
    FIndexDefs.LoadFromStream(Stream);
}

void TZORBaseIndexManager::SaveMetadata(TZORStream* Stream) const {
    FIndexDefs.SaveToStream(Stream);
}

void TZORBaseIndexManager::CreateIndexDefs(const TZORIndexDefs* aIndexDefs) {
    // The open objects were built from the definitions about to be replaced. If one stayed,
    // OpenIndex could hand it out for an object ID that now belongs to another definition or to
    // none.
    FOpenIndexList.clear();
    FIndexDefs.Assign(aIndexDefs);
}

// The returned store stays owned by this manager; the index objects only borrow it.
TZORIndexPageStore* TZORBaseIndexManager::GetPageManager(const TZORIndexDef* IndexDef) const {
    if (IndexDef->Temporary()) return FTemporaryPageStore.get();
    if (!FPageStore) throw EZORException(20044, QStringLiteral("Pointer is nil"));
    return FPageStore.get();
}

qint32 TZORBaseIndexManager::FindIndex(const QStringList& FieldNames, const QStringList& AscDescList,
                                       const QStringList& CaseSensitivityList, qint32 SessionID,
                                       const TZORFieldDefs* FieldDefs) const {
    return FIndexDefs.FindIndex(&FieldNames, &AscDescList, &CaseSensitivityList, SessionID, FieldDefs);
}

bool TZORBaseIndexManager::IsIndexExists(const QStringList& FieldNames, const QStringList& AscDescList,
                                         const QStringList& CaseSensitivityList, qint32 SessionID,
                                         const TZORFieldDefs* FieldDefs) const {
    return FindIndex(FieldNames, AscDescList, CaseSensitivityList, SessionID, FieldDefs) != -1;
}

qint32 TZORBaseIndexManager::FindOrCreateIndex(TZORCursor* Cursor, const QStringList& FieldNamesList,
                                               const QStringList& AscDescList,
                                               const QStringList& CaseSensitivityList, bool& IsCreated) {
    // The result of FindIndex and that of CreateTemporaryIndex are returned interchangeably: both
    // are object IDs, and -1 from the search means no index fits the fields, directions and case
    // rules for this session.
    const qint32 id =
        FindIndex(FieldNamesList, AscDescList, CaseSensitivityList, SessionOf(Cursor), &Cursor->FieldDefs());
    IsCreated = id == -1;
    return IsCreated ? CreateTemporaryIndex(Cursor, FieldNamesList, AscDescList, CaseSensitivityList) : id;
}

qint32 TZORBaseIndexManager::CreateTemporaryIndex(TZORCursor* Cursor, const QStringList& FieldNamesList,
                                                  const QStringList& AscDescList,
                                                  const QStringList& CaseSensitivityList) {
    TZORIndexDef def;
    // The name is cut to ZORMaxNameLength before the lookup, so the form tested for duplicates is
    // the very one that will be stored.
    do {
        def.SetName(GetTemporaryName(QStringLiteral("TEMPORARY_INDEX_")).left(ZORMaxNameLength));
    } while (FIndexDefs.GetIndexDefByName(def.Name()));
    def.SetTemporary(true);
    def.SetIndexType(itBTree);
    def.SetUnique(false);
    def.SetPrimary(false);
    def.AssignByNames(FieldNamesList, AscDescList, CaseSensitivityList);
    def.SetSessionID(SessionOf(Cursor));
    // The new index is stamped with the state of the records it is built from. With an older value
    // SynchronizeTemporaryIndexes would take it for stale and rebuild it at once.
    def.SetTableState(FTableData->RecordManager() ? FTableData->RecordManager()->TableState() : 0);
    return CreateIndex(Cursor, &def);
}

// Adds the definition to the list first and builds the tree second, because InternalCreateIndex
// looks the entry up by object ID to complete it or, on failure, to remove it. The caller's
// IndexDef receives the new object ID as well.
qint32 TZORBaseIndexManager::CreateIndex(TZORCursor* Cursor, TZORIndexDef* IndexDef) {
    IndexDef->SetObjectID(FTableData->DatabaseData()->GetNewObjectId());
    auto* copy = FIndexDefs.AddCreated();
    copy->Assign(IndexDef);
    InternalCreateIndex(Cursor, IndexDef);
    return IndexDef->ObjectID();
}

// Builds the trees for definitions already in the list, keeping the object IDs they have. Each
// build works on a local copy, and the list entry is overwritten only once the build has
// succeeded.
void TZORBaseIndexManager::CreateIndexesByIndexDefs(TZORCursor* Cursor) {
    for (qint32 i = 0; i < FIndexDefs.GetCount(); ++i) {
        TZORIndexDef def;
        def.Assign(FIndexDefs.ReadIndexDef(i));
        InternalCreateIndex(Cursor, &def);
    }
}

std::unique_ptr<TZORIndex> TZORBaseIndexManager::NewIndexObject(const TZORIndexDef* IndexDef) {
    return std::make_unique<TZORBTreeRecordIndex>(this, FTableData, GetPageManager(IndexDef));
}

// Builds the tree through a short-lived index object that is not added to the open list; the first
// later use opens the index again from its definition. A position of -1 means the definition is
// not listed, and then there is nothing to remove or to write back.
void TZORBaseIndexManager::InternalCreateIndex(TZORCursor* Cursor, TZORIndexDef* IndexDef) {
    std::unique_ptr<TZORIndex> index = NewIndexObject(IndexDef);
    const qint32 at = FIndexDefs.GetDefNumberByObjectId(IndexDef->ObjectID());
    {
        // When the build throws, the entry is deleted, so the list does not keep a definition that
        // has no tree behind it.
        const auto cleanUp = ZOROnThrow([&] { if (at >= 0) FIndexDefs.Delete(at); });
        index->CreateIndex(Cursor, IndexDef);
    }
    // Whatever the build filled in on IndexDef goes into the listed definition, from which the
    // index is opened later.
    if (at >= 0) FIndexDefs.EditIndexDef(at)->Assign(IndexDef);
}

// Searches open objects only, so null means "not open at the moment" and not "no such index".
TZORIndex* TZORBaseIndexManager::FindOpenIndex(qint32 IndexID) const {
    for (const auto& index : FOpenIndexList)
        if (index->IndexDef() && index->IndexDef()->ObjectID() == IndexID) return index.get();
    return nullptr;
}

// The object joins the open list only after its OpenIndex has succeeded; if that throws, the
// unique_ptr destroys it and the list is unchanged. The returned pointer survives later growth of
// the list, since the list holds owning pointers, but it dies with CloseIndex or a clearing of the
// list.
TZORIndex* TZORBaseIndexManager::InternalOpenIndex(qint32 IndexID) {
    const qint32 at = FIndexDefs.GetDefNumberByObjectId(IndexID);
    if (at < 0) throw EZORException(20018, QStringLiteral("Index not found"));
    const TZORIndexDef* def = FIndexDefs.ReadIndexDef(at);
    std::unique_ptr<TZORIndex> index = NewIndexObject(def);
    index->OpenIndex(def);
    FOpenIndexList.push_back(std::move(index));
    return FOpenIndexList.back().get();
}

TZORIndex* TZORBaseIndexManager::OpenIndex(qint32 IndexID) {
    TZORIndex* open = FindOpenIndex(IndexID);
    return open ? open : InternalOpenIndex(IndexID);
}

// Destroys the open object, so pointers obtained earlier from OpenIndex for this ID must not be
// used afterwards. An index that is not open is left alone.
void TZORBaseIndexManager::CloseIndex(qint32 IndexID) {
    auto it = std::find_if(FOpenIndexList.begin(), FOpenIndexList.end(), [IndexID](const auto& index) {
        return index->IndexDef() && index->IndexDef()->ObjectID() == IndexID;
    });
    if (it != FOpenIndexList.end()) FOpenIndexList.erase(it);
}

// The order matters: opening needs the definition, and dropping needs the open object, so the
// definition is deleted last. An unknown ID throws in OpenIndex before anything is changed.
void TZORBaseIndexManager::DropIndex(qint32 SessionID, qint32 IndexID) {
    OpenIndex(IndexID)->DropIndex(SessionID);
    CloseIndex(IndexID);
    const qint32 at = FIndexDefs.GetDefNumberByObjectId(IndexID);
    if (at >= 0) FIndexDefs.Delete(at);
}

void TZORBaseIndexManager::EmptyIndex(qint32 SessionID, qint32 IndexID) {
    OpenIndex(IndexID)->EmptyIndex(SessionID);
    // The object that did the emptying is discarded, and the next use builds a new one from the
    // listed definition.
    CloseIndex(IndexID);
}

void TZORBaseIndexManager::EmptyAllIndexes(qint32 SessionID) {
    for (qint32 i = 0; i < FIndexDefs.GetCount(); ++i) EmptyIndex(SessionID, FIndexDefs.ReadIndexDef(i)->ObjectID());
}

// Moves from the record in NavigationInfo to another one in index order. The starting record is
// first read again to learn whether it still exists; if it has vanished, the index looks for the
// closest place instead of stepping from it. From the first or last position there is no starting
// record, so that read is left out.
void TZORBaseIndexManager::GetRecordBuffer(qint32 SessionID, TZORNavigationInfo& NavigationInfo,
                                           TZORIndexPositionCache* IndexPositionCache, qint32 TableState) {
    TZORIndex* index = OpenIndex(NavigationInfo.IndexID);
    TZORBaseRecordManager* records = FTableData->RecordManager();
    // Whether the cache holds the place of NavigationInfo's record as a step of this index left it,
    // with the table still under the epoch and state of that step's read.
    const auto cacheStands = [&](const TZORIndexPositionCache* Cache, quint64 Epoch) {
        // Epoch 0 marks a cache whose position may not be relied on, so it fails the test before
        // anything else is compared.
        return Epoch != 0 && Cache->IndexID == NavigationInfo.IndexID &&
               Cache->RecordID.PageNo == NavigationInfo.RecordID.PageNo &&
               Cache->RecordID.PageItemNo == NavigationInfo.RecordID.PageItemNo && Cache->TableState == TableState &&
               records->TableState() == TableState && records->TableStateEpoch() == Epoch;
    };
    bool vanished = false;
    bool readAtEnd = false;
    // The check works on a copy because the read sets a result and needs mode grmCurrent, while
    // the caller's mode and position flags must reach the index step unchanged.
    TZORNavigationInfo current = NavigationInfo;
    current.GetRecordMode = grmCurrent;
    current.FirstPosition = false;
    current.LastPosition = false;
    if (!NavigationInfo.FirstPosition && !NavigationInfo.LastPosition) {
        // One epoch and state never name two contents of the table: the record the last step read
        // under them is still there, and its read is needed only to leave the buffer as a step
        // that finds no further record leaves it. Every step of a walk through an index would
        // otherwise read each record twice.
        if (IndexPositionCache && cacheStands(IndexPositionCache, IndexPositionCache->TableStateEpoch)) {
            readAtEnd = true;
        } else {
            records->GetRecordBuffer(SessionID, current);
            vanished = current.GetRecordResult == grrError;
        }
    }
    // Taken before the step so that a change of the table during the step shows up afterwards. If
    // the epoch is 7 here and still 7 after a successful step, with index, record and state
    // matching too, the cache is stamped 7 and the next step can skip its read. If it has become
    // 8, the cache gets 0 and the next step reads the record again.
    const quint64 epoch = records->TableStateEpoch();
    if (vanished) {
        index->GetClosestRecordBuffer(SessionID, NavigationInfo, IndexPositionCache, TableState);
    } else {
        index->GetRecordBuffer(SessionID, NavigationInfo, IndexPositionCache, TableState);
        if (readAtEnd && (NavigationInfo.GetRecordResult == grrEOF || NavigationInfo.GetRecordResult == grrBOF))
            records->GetRecordBuffer(SessionID, current);
    }
    if (IndexPositionCache)
        IndexPositionCache->TableStateEpoch =
            NavigationInfo.GetRecordResult == grrOK && cacheStands(IndexPositionCache, epoch) ? epoch : 0;
}

// Calls Change for each definition in list order, between BeginStep and EndStep on the stores that
// support steps. Change must not add or remove definitions, because the count is read once before
// the loop. LastIsOneInsert may be true only if Change makes a single tree insert per index.
template <class F>
void TZORBaseIndexManager::ForEachIndexAsOneStep(qint32 SessionID, F Change, bool LastIsOneInsert) {
    // A table without indexes, as a statement's result table mostly is, has no step to make.
    if (FIndexDefs.GetCount() == 0) return;
    TZORBTreePageManagerStore* temporary = FTemporaryStepStore;
    if (FPageStore) FPageStore->BeginStep(SessionID);
    if (temporary) temporary->BeginStep(SessionID);
    {
        const auto cleanUp = ZOROnThrow([&] {
            // Every index of the record goes back to where it was, so that the indexes agree with the
            // record store, and no half-done split stays among the session's changes.
            try {
                if (FPageStore) FPageStore->RollbackStep();
                if (temporary) temporary->RollbackStep();
            } catch (const std::exception&) {
                // Clean-up only: it must not hide the outcome already on its way to the caller.
            }
        });
        const qint32 count = FIndexDefs.GetCount();
        for (qint32 i = 0; i < count; ++i) {
            // The stores are told just before the last index is changed. With three indexes that
            // is at i = 2, after indexes 0 and 1 are done; with a single index it is right after
            // BeginStep.
            if (LastIsOneInsert && i == count - 1) {
                if (FPageStore) FPageStore->BeginLastInsertOfStep();
                if (temporary) temporary->BeginLastInsertOfStep();
            }
            Change(FIndexDefs.ReadIndexDef(i));
        }
    }
    // Reached only when every Change has returned; after a throw the step is rolled back and these
    // calls are skipped.
    if (FPageStore) FPageStore->EndStep();
    if (temporary) temporary->EndStep();
}

void TZORBaseIndexManager::InsertRecord(TZORCursor* Cursor) {
    // An index's InsertRecord is one tree insert.
    ForEachIndexAsOneStep(
        SessionOf(Cursor), [&](const TZORIndexDef* Def) { OpenIndex(Def->ObjectID())->InsertRecord(Cursor); }, true);
    // The states move on only after all trees have taken the record, so a failed insert leaves
    // them as they were. A temporary index whose definition still said 12 while the record manager
    // stood at 13 would be rebuilt in full by SynchronizeTemporaryIndexes.
    for (qint32 i = 0; i < FIndexDefs.GetCount(); ++i) {
        TZORIndexDef* def = FIndexDefs.EditIndexDef(i);
        def->IncrementTableState();
        // An insert can give the tree a new root, which the open object notes in its own copy of
        // the definition. Without copying it back, a later open would start from the old root page
        // and miss part of the tree.
        if (TZORIndex* index = FindOpenIndex(def->ObjectID()))
            if (index->IndexDef()->RootPageNo() != def->RootPageNo()) def->SetRootPageNo(index->IndexDef()->RootPageNo());
    }
}

// Serves both phases of an update, before and after the new record is stored, and hands the phase
// on to each index. Each call is a step of its own, so a throw in the later phase does not roll
// back the index changes of the earlier one.
void TZORBaseIndexManager::UpdateRecord(TZORCursor* Cursor, bool BeforeNewRecordIsStored) {
    ForEachIndexAsOneStep(SessionOf(Cursor), [&](const TZORIndexDef* Def) {
        OpenIndex(Def->ObjectID())->UpdateRecord(Cursor, BeforeNewRecordIsStored);
    });
    // Only the later phase advances the states, so that an update made of two calls counts as one
    // change.
    if (!BeforeNewRecordIsStored)
        for (qint32 i = 0; i < FIndexDefs.GetCount(); ++i) FIndexDefs.EditIndexDef(i)->IncrementTableState();
}

void TZORBaseIndexManager::DeleteRecord(TZORCursor* Cursor) {
    const qint32 session = SessionOf(Cursor);
    // Every index removes the key of the stored version, whatever the cursor's buffer holds.
    TZORNavigationInfo stored;
    // The stored version is read into the cursor's own current record buffer, because each index's
    // DeleteRecord is given only the cursor. Whatever that buffer held before is overwritten.
    stored.GetRecordMode = grmCurrent;
    stored.RecordID = Cursor->CurrentRecordID;
    stored.RecordBuffer = Cursor->FCurrentRecordBuffer;
    FTableData->RecordManager()->GetRecordBuffer(session, stored);
    // If the record can no longer be read there is no key to remove, so trees and states both stay
    // untouched.
    if (stored.GetRecordResult == grrError) return;
    ForEachIndexAsOneStep(session, [&](const TZORIndexDef* Def) { OpenIndex(Def->ObjectID())->DeleteRecord(Cursor); });
    for (qint32 i = 0; i < FIndexDefs.GetCount(); ++i) FIndexDefs.EditIndexDef(i)->IncrementTableState();
}

// Rebuilds each temporary index whose recorded state differs from that of the record manager.
// IsChanged reports whether at least one was rebuilt, which replaces the tree that positions in it
// referred to.
void TZORBaseIndexManager::SynchronizeTemporaryIndexes(TZORCursor* Cursor, bool& IsChanged) {
    IsChanged = false;
    // A call that arrives while a rebuild is running returns at once with IsChanged false, so a
    // rebuild cannot start another one inside itself.
    if (FSynchronizingTemporaryIndexes) return;
    const qint32 state = FTableData->RecordManager()->TableState();
    for (qint32 i = 0; i < FIndexDefs.GetCount(); ++i) {
        const TZORIndexDef* read = FIndexDefs.ReadIndexDef(i);
        // Other indexes are passed over whatever their state says; only temporary ones are rebuilt
        // here.
        if (!read->Temporary() || read->TableState() == state) continue;
        const qint32 id = read->ObjectID();
        FSynchronizingTemporaryIndexes = true;
        {
            // Resets the flag on a throw as well; otherwise one failed rebuild would switch off
            // synchronising for the rest of this manager's life.
            const auto cleanUp = ZORFinally([&] { FSynchronizingTemporaryIndexes = false; });
            OpenIndex(id)->RebuildTemporaryIndex(Cursor);
        }
        // The definition is fetched afresh by position after the rebuild, and takes the new root
        // page before the state that declares the index current.
        TZORIndexDef* def = FIndexDefs.EditIndexDef(i);
        if (TZORIndex* index = FindOpenIndex(id)) def->SetRootPageNo(index->IndexDef()->RootPageNo());
        def->SetTableState(state);
        IsChanged = true;
    }
}

void TZORBaseIndexManager::RenameField(const QString& FieldName, const QString& NewFieldName) {
    // Both names are lowered before comparing, so a column spelled CITY in an index follows a
    // rename of City.
    const QString wanted = WideLowerCase(FieldName);
    for (qint32 i = 0; i < FIndexDefs.GetCount(); ++i) {
        TZORIndexDef* def = FIndexDefs.EditIndexDef(i);
        for (qint32 c = 0; c < def->GetColumnCount(); ++c)
            if (WideLowerCase(def->GetIndexColumn(c)->FieldName()) == wanted)
                def->GetIndexColumn(c)->SetFieldName(NewFieldName);
    }
    // Open indexes keep copies of their definitions; they take the new names when reopened.
    FOpenIndexList.clear();
}

// ---- TZORBaseConstraintManager ------------------------------------------------------------------

TZORBaseConstraintManager::TZORBaseConstraintManager(TZORTableData* aTableData) : FTableData(aTableData) {}

void TZORBaseConstraintManager::LoadMetadata(TZORStream* Stream) {
    FConstraintDefs.LoadFromStream(Stream);
}

void TZORBaseConstraintManager::SaveMetadata(TZORStream* Stream) const {
    FConstraintDefs.SaveToStream(Stream);
}

const TZORFieldDefs& TZORBaseConstraintManager::Fields() const {
    return FTableData->FieldDefs();
}

// Prefers the table name held in the constraint and falls back to the table's own. Check
// constraints are covered by the first cast, since their class derives from the not-null one.
QString TZORBaseConstraintManager::TableNameOf(const TZORConstraintDef* Def) const {
    if (const auto* c = dynamic_cast<const TZORConstraintDefNotNull*>(Def); c && !c->TableName().isEmpty())
        return c->TableName();
    if (const auto* u = dynamic_cast<const TZORConstraintDefUnique*>(Def); u && !u->TableName().isEmpty())
        return u->TableName();
    return FTableData->TableName();
}

// Looks up the names in a constraint and stores the object IDs that CheckConstraints and
// DeleteConstraintForIndexID go by. The fields, and for a primary key or unique constraint the
// index, must therefore be defined beforehand; a name that is not found throws.
void TZORBaseConstraintManager::LinkObjectId(TZORConstraintDef* ConstraintDef) {
    switch (ConstraintDef->ConstraintType()) {
        case ctPK:
        case ctUnique: {
            auto* def = static_cast<TZORConstraintDefUnique*>(ConstraintDef);
            const bool pk = def->ConstraintType() == ctPK;
            // A table without an index manager ends in the same "not found" error as a wrong index
            // name.
            const TZORIndexDef* index = FTableData->IndexManager()
                                            ? FTableData->IndexManager()->IndexDefs().GetIndexDefByName(def->IndexName())
                                            : nullptr;
            if (!index) throw EZORException(pk ? 30325 : 30326, QStringLiteral("Index '%s' not found"), {def->IndexName()});
            def->SetIndexObjectID(index->ObjectID());
            for (qint32 c = 0; c < qint32(def->Columns().size()); ++c) {
                const QString& name = def->Columns()[size_t(c)].ColumnName;
                const TZORFieldDef* field = Fields().ReadDefByName(name);
                if (!field)
                    throw EZORException(pk ? 30331 : 30332, QStringLiteral("Field '%s' not found"), {name});
                def->SetColumnObjectID(c, field->ObjectID());
            }
            break;
        }
        case ctNotNull:
        case ctCheck: {
            auto* def = static_cast<TZORConstraintDefNotNull*>(ConstraintDef);
            const TZORFieldDef* field = Fields().ReadDefByName(def->ColumnName());
            if (!field) throw EZORException(30027, QStringLiteral("Field '%s' not found"), {def->ColumnName()});
            def->SetColumnObjectID(field->ObjectID());
            break;
        }
        default:
            throw EZORException(30037, QStringLiteral("Not implemented yet"));
    }
}

void TZORBaseConstraintManager::LinkObjectIds() {
    for (qint32 i = 0; i < FConstraintDefs.GetCount(); ++i) LinkObjectId(FConstraintDefs.EditDef(i));
}

// Names only the constraints that have none. An unnamed not-null or check constraint gets a
// generated name; an unnamed one of another kind throws.
void TZORBaseConstraintManager::FillConstraintAutoNames() {
    for (qint32 i = 0; i < FConstraintDefs.GetCount(); ++i) {
        if (!FConstraintDefs.ReadDef(i)->Name().isEmpty()) continue;
        TZORConstraintDef* def = FConstraintDefs.EditDef(i);
        QString kind;
        if (def->ConstraintType() == ctNotNull)
            kind = QStringLiteral("C_NotNull");
        else if (def->ConstraintType() == ctCheck)
            kind = QStringLiteral("C_Check");
        else
            throw EZORException(30038, QStringLiteral("Not implemented yet"));
        // A not-null constraint on column City of table Orders becomes $C_NotNull$Orders$City.
        const QString base = QStringLiteral("$") + kind + QStringLiteral("$") + TableNameOf(def) + QStringLiteral("$") +
                             static_cast<TZORConstraintDefNotNull*>(def)->ColumnName();
        QString candidate = base;
        // The random number is always put after the base, not after the previous attempt, so the
        // name does not grow with each clash: a taken $C_NotNull$Orders$City may become
        // $C_NotNull$Orders$City512.
        while (FConstraintDefs.GetDefNumberByName(candidate) >= 0)
            candidate = base + QString::number(kv::rt::Random(65535));
        def->SetName(candidate.left(ZORMaxNameLength));
    }
}

// Derives a constraint of the same name from a primary or unique index and ignores other indexes.
// An index that is both yields a primary key only.
void TZORBaseConstraintManager::AddConstraintFromIndex(const TZORIndexDef* IndexDef) {
    if (!IndexDef->Primary() && !IndexDef->Unique()) return;
    TZORConstraintDefUnique* def = IndexDef->Primary() ? FConstraintDefs.AddPK() : FConstraintDefs.AddUnique();
    def->SetName(IndexDef->Name());
    def->SetTableName(FTableData->TableName());
    def->SetIndexName(IndexDef->Name());
    def->SetIndexObjectID(IndexDef->ObjectID());
    for (qint32 c = 0; c < IndexDef->GetColumnCount(); ++c)
        def->AddColumn({IndexDef->GetIndexColumn(c)->FieldName(), -1});
    def->SetObjectID(FTableData->DatabaseData()->GetNewObjectId());
    // Linking finds the index by its name, so the index must already be in the index manager's
    // list when this method is called.
    LinkObjectId(def);
}

void TZORBaseConstraintManager::DeleteConstraintForIndexID(qint32 IndexObjectID) {
    for (qint32 i = 0; i < FConstraintDefs.GetCount(); ++i) {
        const TZORConstraintDef* def = FConstraintDefs.ReadDef(i);
        if ((def->ConstraintType() == ctPK || def->ConstraintType() == ctUnique) &&
            static_cast<const TZORConstraintDefUnique*>(def)->IndexObjectID() == IndexObjectID) {
            // Leaves right after the deletion, as the entries behind it have moved up; at most one
            // constraint is removed per call.
            FConstraintDefs.Delete(i);
            return;
        }
    }
}

// Checks the constraints in list order and stops at the first violation, which either throws or
// returns false, depending on RaiseException. A constraint whose field cannot be found by object
// ID throws in both cases, since that is a broken definition and not a bad record.
bool TZORBaseConstraintManager::CheckConstraints(qint32 SessionID, const char* NewRecordBuffer,
                                                 const char* OldRecordBuffer, bool ToInsert,
                                                 const TZORPageItemID& CurrentRecordID, bool RaiseException,
                                                 bool CheckUniqueIndexes) {
    const TZORFieldDefs& fields = Fields();
    auto fail = [&](int Code, const QString& Message, std::initializer_list<kv::rt::TVarRec> Args) {
        if (RaiseException) throw EZORException(Code, Message, Args);
        return false;
    };
    auto fieldOf = [&](qint32 ObjectID, int Code, qint32& FieldNo) -> const TZORFieldDef* {
        FieldNo = fields.GetDefNumberByObjectId(ObjectID);
        if (FieldNo < 0) throw EZORException(Code, QStringLiteral("Field #%d not found"), {ObjectID});
        return fields.GetDef(FieldNo);
    };
    for (qint32 i = 0; i < FConstraintDefs.GetCount(); ++i) {
        const TZORConstraintDef* constraint = FConstraintDefs.ReadDef(i);
        switch (constraint->ConstraintType()) {
            case ctPK:
            case ctUnique: {
                // Switching off the unique checks also leaves out the null test of the primary key
                // below.
                if (!CheckUniqueIndexes) break;
                const auto* def = static_cast<const TZORConstraintDefUnique*>(constraint);
                if (def->ConstraintType() == ctPK) {
                    // A primary key is refused as null only when all its columns are null. With
                    // two columns, (null, 5) goes on to the duplicate search, while (null, null)
                    // fails with 30330 and both column names in the message.
                    bool allNull = true;
                    QStringList names;
                    for (const TZORConstraintColumn& column : def->Columns()) {
                        qint32 fieldNo = -1;
                        const TZORFieldDef* field = fieldOf(column.ColumnObjectID, 30329, fieldNo);
                        names << field->Name();
                        if (!CheckNullFlag(fieldNo, NewRecordBuffer)) allNull = false;
                    }
                    if (allNull)
                        return fail(30330, QStringLiteral("Constraint '%s' violated. Value in field '%s' cannot be null"),
                                    {def->Name(), names.join(QLatin1Char(','))});
                }
                if (FTableData->IsUniqueConstraintFailed(SessionID, def->IndexObjectID(), NewRecordBuffer,
                                                         OldRecordBuffer, ToInsert, CurrentRecordID)) {
                    if (def->ConstraintType() == ctPK)
                        return fail(30319, QStringLiteral("Primary Key constraint '%s' violated. Duplicate found."),
                                    {def->Name()});
                    return fail(30320, QStringLiteral("Constraint unique '%s' violated. Duplicate found."),
                                {def->Name()});
                }
                break;
            }
            case ctNotNull: {
                const auto* def = static_cast<const TZORConstraintDefNotNull*>(constraint);
                qint32 fieldNo = -1;
                const TZORFieldDef* field = fieldOf(def->ColumnObjectID(), 30024, fieldNo);
                if (CheckNullFlag(fieldNo, NewRecordBuffer))
                    return fail(30026, QStringLiteral("Constraint '%s' violated. Value in field '%s' cannot be null"),
                                {def->Name(), field->Name()});
                break;
            }
            case ctCheck: {
                const auto* def = static_cast<const TZORConstraintDefCheck*>(constraint);
                qint32 fieldNo = -1;
                const TZORFieldDef* field = fieldOf(def->ColumnObjectID(), 30028, fieldNo);
                // A null value passes a check constraint whatever its bounds; refusing null is
                // left to a not-null constraint.
                if (CheckNullFlag(fieldNo, NewRecordBuffer)) break;
                TZORVariant value;
                value.SetData(NewRecordBuffer + field->MemoryOffset(), field->MemoryDataSize(), field->BaseFieldType(),
                              true);
                auto asText = [](const TZORVariant& v) {
                    TZORVariant copy;
                    copy.Assign(&v, true);
                    return copy.GetDataAsWideString();
                };
                // A null bound means no limit on that side, and the bounds themselves are allowed.
                // With a minimum of 10 and a maximum of 20, the values 10 and 20 pass, 9 fails
                // with 30029 and 21 fails with 30030.
                if (!def->MinValue().GetIsNull() && def->MinValue().Compare(&value, false, false, false) == cmprGreater)
                    return fail(30029, QStringLiteral("Constraint '%s' violated. Value in field '%s' cannot be lower than '%s'"),
                                {def->Name(), field->Name(), asText(def->MinValue())});
                if (!def->MaxValue().GetIsNull() && def->MaxValue().Compare(&value, false, false, false) == cmprLower)
                    return fail(30030,
                                QStringLiteral("Constraint '%s' violated. Value in field '%s' cannot be greater than '%s'"),
                                {def->Name(), field->Name(), asText(def->MaxValue())});
                break;
            }
            default:
                throw EZORException(30036, QStringLiteral("Not implemented yet"));
        }
    }
    return true;
}
