/*
 * Carries one table from its properties to an engine cursor and back, and runs structural changes
 * on it. Opening goes through CreateHandle, which gets a cursor from GetHandle or takes the
 * external one, then selects the index. Operations such as CreateTable, DeleteTable and
 * RenameTable instead need the data set closed and work through a short-lived exclusive cursor
 * from StructureCursor. Definitions exist in plain, advanced and engine forms, converted from one
 * to the next, and FIndexDefs.Updated says whether the index lists still match the table. Work
 * that may run while the data set is closed is wrapped in WithFlag, which must be in force before
 * the database is used.
 */
#include "dbengine/components/ZORTable.h"

#include "dbengine/core/ZORScopeGuard.h"
#include "dbengine/core/ZORStreams.h"
#include "dbengine/components/ZORDatabase.h"
#include "dbengine/core/ZORConverts.h"
#include "dbengine/core/ZORException.h"
#include "dbengine/core/ZORMetadata.h"
#include "dbengine/core/ZORVariant.h"
#include "dbengine/engine/ZORLocalCursor.h"
#include "dbengine/engine/ZORLocalSession.h"
#include "platform/dataset/Fields.h"

#include <QIODevice>

#include <memory>
#include <vector>

namespace {

// Compares two field lists position by position, ignoring case. Order counts because it is part of
// an index: "Id;Name" matches "id;NAME" but not "Name;Id".
bool SameNames(const QString& A, const QString& B) {
    QStringList a, b;
    GetNamesList(a, A);
    GetNamesList(b, B);
    if (a.size() != b.size()) return false;
    for (qsizetype i = 0; i < a.size(); ++i)
        if (a[i].compare(b[i], Qt::CaseInsensitive) != 0) return false;
    return true;
}

}  // namespace

TZORTable::TZORTable() = default;

TZORTable::~TZORTable() {
    // An exception leaving a destructor would end the program. Closing has to happen here, while
    // this class's members and overrides still exist; in the base destructor they are already
    // gone.
    try {
        Close();
    } catch (...) {
        // The data set's own destructor releases what is left.
    }
}

// Nested uses on one table take different flags: UpdateIndexDefs holds dbfIndexList while
// InitFieldDefs sets and clears dbfFieldList, so the inner clean-up leaves the outer flag set.
template <class F>
void TZORTable::WithFlag(int Flag, F Work) {
    SetDBFlag(Flag, true);
    {
        const auto cleanUp = ZORFinally([&] { SetDBFlag(Flag, false); });
        Work();
    }
}

// ---- properties ---------------------------------------------------------------------------------

void TZORTable::SetTableName(const QString& Value) {
    CheckInactive();
    // Setting the same name again keeps the index definitions already read. The comparison is
    // case-sensitive, so a change of case alone counts as a new name.
    if (Value == FTableName) return;
    FTableName = Value;
    FIndexDefs.Updated = false;
    DataEvent(dePropertyChange);
}

void TZORTable::SetExclusive(bool Value) {
    CheckInactive();
    FExclusive = Value;
}

void TZORTable::SetTemporary(bool Value) {
    CheckInactive();
    FTemporary = Value;
    // Only switching the property on touches the database name; switching it off leaves "TEMP" in
    // place until the caller names another database.
    if (Value) SetDatabaseName(QStringLiteral("TEMP"));
}

void TZORTable::CheckBlankTableName() const {
    if (FTableName.trimmed().isEmpty()) DatabaseError(QStringLiteral("Missing TableName property"), Name());
}

// A data set without a database passes. Code is the engine error number of the calling operation,
// so each caller supplies its own.
void TZORTable::CheckNoTransaction(int Code, const char* Operation) const {
    if (Database() && Database()->InTransaction())
        throw EZORException(Code, QStringLiteral("Cannot perform '%s' operation on a database in a transaction"),
                            {QString::fromLatin1(Operation)});
}

bool TZORTable::Exists() {
    if (DatabaseName().isEmpty()) return false;
    try {
        if (Database()) return Database()->TableExists(FTableName);
        bool exists = false;
        // Database() was null just above, so it may be dereferenced only inside WithFlag, once the
        // flag has been set.
        WithFlag(dbfTable, [&] { exists = Database()->TableExists(FTableName); });
        return exists;
    } catch (const std::exception&) {
        return false;
    }
}

// ---- cursors ------------------------------------------------------------------------------------

std::unique_ptr<TZORLocalCursor> TZORTable::StructureCursor(bool Exclusive) {
    // Both the database and its engine session must exist, so callers on a closed data set enter
    // through WithFlag first.
    if (!Database() || !Database()->Handle()) throw EZORException(20151, QStringLiteral("Nil pointer occured"));
    auto cursor = std::make_unique<TZORLocalCursor>();
    cursor->SetSession(Database()->Handle());
    cursor->SetTableName(FTableName);
    cursor->SetInMemory(InMemory());
    cursor->SetTemporary(FTemporary);
    // An in-memory table never uses temporary files. Otherwise a temporary table follows its own
    // FDisableTempFiles and an ordinary table follows the database's setting.
    cursor->SetDisableTempFiles(InMemory() || (FTemporary ? FDisableTempFiles : Database()->DisableTempFiles()));
    cursor->SetReadOnly(false);
    cursor->SetExclusive(Exclusive);
    cursor->SetLockWaits(FLockWaits);
    return cursor;
}

std::unique_ptr<TZORLocalCursor> TZORTable::GetHandle() {
    std::unique_ptr<TZORLocalCursor> cursor = StructureCursor(FExclusive);
    // Replaces the writable default of StructureCursor: the cursor is read-only if either the data
    // set or the database is.
    cursor->SetReadOnly(ReadOnly() || Database()->GetReadOnly());
    cursor->SetIsRepairing(FIsRepairing);
    // Set only by CreateTableAndOpenCursorAhead. The table does not exist yet, so this cursor
    // creates it and stays open on it instead of opening it by name.
    if (FCreatingWithHandle) {
        CreateTableThrough(*cursor);
        cursor->InternalInitFieldDefs();
        // The engine may have opened the table read-only although writing was asked for. The data
        // set takes that over, and the property stays true after closing.
        if (cursor->ReadOnly() && !ReadOnly()) SetReadOnly(true);
        return cursor;
    }
    TZORFieldDefs fields;
    TZORIndexDefs indexes;
    TZORConstraintDefs constraints;
    // Only temporary and in-memory tables pass the definitions held by the data set; for other
    // tables the three lists go to the cursor empty.
    if (FTemporary || InMemory()) {
        // FieldDefs has to be filled before the index conversion below, which takes it as an
        // argument.
        if (FieldDefs().Count() == 0 && FAdvFieldDefs.Count() > 0) ConvertAdvFieldDefsToFieldDefs(FAdvFieldDefs, FieldDefs());
        if (FIndexDefs.Count() > 0) {
            ConvertIndexDefsToAdvIndexDefs(FIndexDefs, FAdvIndexDefs);
            ConvertAdvIndexDefsToZORIndexDefs(FAdvIndexDefs, indexes, FieldDefs());
        }
        ConvertFieldDefsToZORFieldDefs(FieldDefs(), fields);
    }
    cursor->OpenTableByFieldDefs(&fields, &indexes, &constraints);
    cursor->InternalInitFieldDefs();
    if (cursor->ReadOnly() && !ReadOnly()) SetReadOnly(true);
    return cursor;
}

QString TZORTable::ResolveIndexName(TZORCursor* Cursor) const {
    // An empty result means physical order. A plain index name is returned unchecked; CreateHandle
    // finds out whether it exists.
    if (FIndexName.isEmpty()) return QString();
    if (!FFieldsIndex) return FIndexName;
    const TZORIndexDefs* defs = Cursor->GetIndexDefs();
    for (qint32 i = 0; i < defs->GetCount(); ++i) {
        const TZORIndexDef* def = defs->GetIndexDef(i);
        QStringList columns;
        for (qint32 c = 0; c < def->GetColumnCount(); ++c) columns << def->GetIndexColumn(c)->FieldName();
        // The first index whose whole column list matches wins. An index on "A;B" does not serve a
        // request for "A".
        if (SameNames(columns.join(QLatin1Char(';')), FIndexName)) return def->Name();
    }
    DatabaseError(QStringLiteral("No index for fields '%1'").arg(FIndexName), Name());
}

TZORCursor* TZORTable::CreateHandle() {
    CheckBlankTableName();
    FIndexDefs.Updated = false;
    TZORCursor* cursor = FExternalHandle;
    // Owns a newly made cursor until the end, so an error in choosing the index frees it. An
    // external cursor never enters this pointer and is left to its owner.
    std::unique_ptr<TZORLocalCursor> made;
    if (!cursor) {
        made = GetHandle();
        cursor = made.get();
    }
    const QString index = ResolveIndexName(cursor);
    if (!index.isEmpty()) {
        cursor->SetIndexName(index);
        // SetIndexName does not report an unknown name here; an IndexID of -1 afterwards shows it.
        if (cursor->IndexID() == -1) DatabaseError(QStringLiteral("Index '%1' not found").arg(index), Name());
    }
    // True only for a cursor opened in this call; an external cursor may have been open for some
    // time.
    FHandleDefsFresh = made != nullptr;
    // Nothing below can throw, so ownership can now pass to the caller through the plain pointer.
    made.release();
    return cursor;
}

void TZORTable::SetIndex(const QString& Value, bool FieldsIndex) {
    if (Active()) CheckBrowseMode();
    if (Value == FIndexName && FieldsIndex == FFieldsIndex) return;
    const QString oldName = FIndexName;
    const bool oldKind = FFieldsIndex;
    FIndexName = Value;
    FFieldsIndex = FieldsIndex;
    // While closed, the choice is only stored; CreateHandle resolves and checks it at the next
    // opening.
    if (!Active()) return;
    {
        // If any step of the switch throws, for instance because no index has the requested
        // fields, the properties go back to the previous choice.
        const auto cleanUp = ZOROnThrow([&] {
            FIndexName = oldName;
            FFieldsIndex = oldKind;
        });
        const QString index = ResolveIndexName(Handle());
        // The range was set for the old index, so it is dropped before the switch. The index
        // information is then reloaded before the master range is checked against the new index.
        ResetCursorRange();
        UpdateCursorPos();
        Handle()->SetIndexName(index);
        GetIndexInfo();
        CheckMasterRange();
    }
    // Runs outside the guard: by now the cursor uses the new index, so a failure while refilling
    // the buffers must not bring the old names back.
    Resync({});
}

// ---- definitions --------------------------------------------------------------------------------

void TZORTable::InitFieldDefs() {
    if (Handle()) {
        InternalInitFieldDefs();
        return;
    }
    WithFlag(dbfFieldList, [&] {
        CheckBlankTableName();
        std::unique_ptr<TZORLocalCursor> cursor = GetHandle();
        // Cleared only after GetHandle, which reads FieldDefs to open a temporary or in-memory
        // table.
        FieldDefs().Clear();
        FZORFieldDefs.Assign(&cursor->VisibleFieldDefs());
        FZORConstraintDefs.Assign(&cursor->ConstraintDefs());
        ConvertZORFieldDefsToFieldDefs(FZORFieldDefs, FZORConstraintDefs, FieldDefs());
        ConvertZORFieldDefsToAdvFieldDefs(FZORFieldDefs, cursor->FieldDefs(), FZORConstraintDefs, FAdvFieldDefs);
        // The restructure definitions start as a copy of the current structure, so a caller edits
        // only what should change.
        FRestructureFieldDefs.Assign(FAdvFieldDefs);
        cursor->CloseTable();
    });
}

void TZORTable::UpdateIndexDefs() {
    if (FIndexDefs.Updated) return;
    WithFlag(dbfIndexList, [&] {
        if (FieldDefs().Count() == 0) InitFieldDefs();
        std::unique_ptr<TZORLocalCursor> temporary;
        TZORCursor* cursor = Handle();
        // An open data set lends its own cursor. Otherwise one is opened just for this reading and
        // closed at the end.
        if (!cursor) {
            temporary = GetHandle();
            cursor = temporary.get();
        }
        ConvertZORIndexDefsToAdvIndexDefs(*cursor->GetIndexDefs(), FAdvIndexDefs);
        ConvertAdvIndexDefsToIndexDefs(FAdvIndexDefs, FIndexDefs);
        FRestructureIndexDefs.Assign(FAdvIndexDefs);
        // Set last, so that a failed reading is tried again at the next call.
        FIndexDefs.Updated = true;
        if (temporary) temporary->CloseTable();
    });
}

void TZORTable::AutoCorrectAdvFieldDefs() {
    for (qint32 i = 0; i < FAdvFieldDefs.Count(); ++i) FAdvFieldDefs[i]->AutoCorrect();
}

void TZORTable::AutoCorrectAdvIndexDefs() {
    for (qint32 i = 0; i < FAdvIndexDefs.Count(); ++i) {
        TZORAdvIndexDef* def = FAdvIndexDefs[i];
        QStringList fields, sizes;
        GetNamesList(fields, def->Fields());
        sizes = def->MaxIndexedSizes().split(QLatin1Char(';'));
        QStringList corrected;
        for (qsizetype c = 0; c < fields.size(); ++c) {
            // A missing entry or one that is not a number counts as 0 and so falls back to the
            // default below.
            const qint32 given = c < sizes.size() ? sizes[c].trimmed().toInt() : 0;
            const TZORAdvFieldDef* field = FAdvFieldDefs.Find(fields[c]);
            // A given size survives only for a sizable field type, or for a field not found in the
            // list. With fields "Name;Id;Note" and sizes "30;10", where Id is not sizable, Name
            // keeps 30 while Id and Note get ZORDefaultMaxIndexedSize.
            const bool keep = given > 0 && (!field || IsSizebleFieldType(field->DataType()));
            corrected << QString::number(keep ? given : ZORDefaultMaxIndexedSize);
        }
        def->SetMaxIndexedSizes(corrected.join(QLatin1Char(';')));
    }
}

// ---- structural operations ----------------------------------------------------------------------

void TZORTable::CreateTable() {
    CheckInactive();
    CheckBlankTableName();
    WithFlag(dbfTable, [&] {
        std::unique_ptr<TZORLocalCursor> cursor = StructureCursor(true);
        // The advanced list wins whenever it has entries. This branch fills it, so a later call
        // takes the other branch and overwrites FieldDefs from it.
        if (FAdvFieldDefs.Count() == 0) {
            // GUID fields get size 38 whatever was given, before the conversion carries the size
            // over.
            for (int i = 0; i < FieldDefs().Count(); ++i)
                if (FieldDefs()[i]->DataType == ftGuid) FieldDefs()[i]->Size = 38;
            ConvertFieldDefsToAdvFieldDefs(FieldDefs(), FAdvFieldDefs);
            AutoCorrectAdvFieldDefs();
            CheckAdvFieldDefs(FTableName, FAdvFieldDefs);
        } else {
            AutoCorrectAdvFieldDefs();
            CheckAdvFieldDefs(FTableName, FAdvFieldDefs);
            ConvertAdvFieldDefsToFieldDefs(FAdvFieldDefs, FieldDefs());
        }
        // Must follow the field definitions: correcting index sizes looks up each field's type in
        // FAdvFieldDefs.
        SettleIndexDefs();
        TZORIndexDefs indexes;
        ConvertAdvIndexDefsToZORIndexDefs(FAdvIndexDefs, indexes, FieldDefs());
        TZORFieldDefs fields;
        TZORConstraintDefs constraints;
        // Takes the converted indexes as well, so the index conversion has to come first.
        ConvertAdvFieldDefsToZORFieldDefs(FAdvFieldDefs, fields, indexes, FTemporary, constraints);
        CheckNoTransaction(20182, "CreateTable");
        cursor->CreateTable(&fields, &indexes, &constraints);
    });
}

void TZORTable::SettleIndexDefs() {
    // If both lists are filled, the advanced one wins and the plain one is rewritten from it.
    if (FAdvIndexDefs.Count() == 0)
        ConvertIndexDefsToAdvIndexDefs(FIndexDefs, FAdvIndexDefs);
    else
        ConvertAdvIndexDefsToIndexDefs(FAdvIndexDefs, FIndexDefs);
    // Corrects the advanced list, since that is the one later turned into engine definitions.
    AutoCorrectAdvIndexDefs();
}

TZORCursor* TZORTable::CreateTableAndOpenCursorAhead() {
    CheckInactive();
    CheckBlankTableName();
    // The single pass needs a temporary table, advanced definitions and no cursor yet. In any
    // other case the table is created first and then opened as a separate step.
    if (!FTemporary || FAdvFieldDefs.Count() == 0 || Handle()) {
        CreateTable();
        return OpenCursorAhead();
    }
    FCreatingWithHandle = true;
    // Cleared even when opening fails; otherwise the next ordinary opening would try to create the
    // table again.
    const auto cleanUp = ZORFinally([&] { FCreatingWithHandle = false; });
    return OpenCursorAhead();
}

void TZORTable::CreateTableThrough(TZORLocalCursor& Cursor) {
    AutoCorrectAdvFieldDefs();
    CheckAdvFieldDefs(FTableName, FAdvFieldDefs);
    SettleIndexDefs();
    TZORIndexDefs indexes;
    // Index definitions name their fields through FieldDefs; without indexes the data set's
    // FieldDefs wait for its opening, which makes them from the cursor anyway.
    if (FAdvIndexDefs.Count() > 0) {
        ConvertAdvFieldDefsToFieldDefs(FAdvFieldDefs, FieldDefs());
        ConvertAdvIndexDefsToZORIndexDefs(FAdvIndexDefs, indexes, FieldDefs());
    }
    TZORFieldDefs fields;
    TZORConstraintDefs constraints;
    ConvertAdvFieldDefsToZORFieldDefs(FAdvFieldDefs, fields, indexes, FTemporary, constraints);
    CheckNoTransaction(20182, "CreateTable");
    // The table is made as a structure cursor makes it, writable; the cursor then reads as the
    // data set's cursor does.
    const bool readOnly = Cursor.ReadOnly();
    Cursor.SetReadOnly(false);
    Cursor.CreateAndOpenTable(&fields, &indexes, &constraints);
    // Needs no guard: if creation throws, GetHandle discards the cursor along with its changed
    // setting.
    Cursor.SetReadOnly(readOnly);
}

void TZORTable::CloseAndDeleteTable() {
    // The session keeps the last automatic value of a field, which DeleteTable has it forget: a
    // table with such fields goes that way.
    const auto automatic = [](const TZORFieldDefs& Defs) {
        for (qint32 i = 0; i < Defs.GetCount(); ++i)
            if (IsAutoincFieldType(Defs.GetDef(i)->AdvancedFieldType())) return true;
        return false;
    };
    // An external cursor is excluded because it belongs to someone else, and closing the data set
    // must not delete the table under it.
    if (FTemporary && Handle() && Handle() != FExternalHandle && !automatic(Handle()->FieldDefs())) {
        if (auto* cursor = dynamic_cast<TZORLocalCursor*>(Handle())) {
            cursor->SetDeleteTableOnClose(true);
            Close();
            // No handle means the cursor was released by closing, so the pointer must not be
            // touched any more. If a handle remains, the request is withdrawn and the ordinary
            // route below deletes the table.
            if (!Handle()) return;
            cursor->SetDeleteTableOnClose(false);
        }
    }
    Close();
    DeleteTable();
}

const char* TZORTable::CurrentRecordBytes() {
    if (!Active() || !Handle() || IsEmpty()) return nullptr;
    // The returned pointer leads into the data set's own buffer: the caller must not free it, nor
    // keep it once the data set moves, edits or closes.
    const QByteArray* buffer = GetActiveRecordBuffer();
    return buffer && !buffer->isEmpty() ? buffer->constData() : nullptr;
}

void TZORTable::DeleteTable() {
    // Closes an open data set itself, where CreateTable, EmptyTable and RenameTable refuse one.
    if (Active()) Close();
    CheckBlankTableName();
    WithFlag(dbfTable, [&] {
        std::unique_ptr<TZORLocalCursor> cursor = StructureCursor(true);
        CheckNoTransaction(20183, "DeleteTable");
        cursor->DeleteTable();
    });
}

void TZORTable::EmptyTable() {
    CheckInactive();
    WithFlag(dbfTable, [&] {
        std::unique_ptr<TZORLocalCursor> cursor = StructureCursor(true);
        cursor->EmptyTable();
    });
}

void TZORTable::RenameTable(const QString& NewTableName) {
    CheckInactive();
    CheckBlankTableName();
    WithFlag(dbfTable, [&] {
        std::unique_ptr<TZORLocalCursor> cursor = StructureCursor(true);
        CheckNoTransaction(20181, "RenameTable");
        cursor->RenameTable(NewTableName);
    });
    // Reached only when the engine has renamed the table, so a failure keeps the old name.
    // Assigned directly, it raises no property-change event and leaves the index definitions
    // marked as read.
    FTableName = NewTableName;
}

void TZORTable::TakeOverName(TZORTable& Replaced, const QString& AsideName) {
    CheckInactive();
    Replaced.CheckInactive();
    CheckBlankTableName();
    Replaced.CheckBlankTableName();
    // Kept before the swap. If this table is "T_new", Replaced is "T" and AsideName is "T_old",
    // this one ends as "T" and Replaced as "T_old".
    const QString name = Replaced.FTableName;
    WithFlag(dbfTable, [&] {
        // Each table needs its own flag, since a cursor is made from each one's database.
        Replaced.WithFlag(dbfTable, [&] {
            std::unique_ptr<TZORLocalCursor> cursor = StructureCursor(true);
            std::unique_ptr<TZORLocalCursor> replaced = Replaced.StructureCursor(true);
            CheckNoTransaction(20181, "RenameTable");
            cursor->ReplaceTable(*replaced, AsideName);
        });
    });
    // Both names change only after ReplaceTable succeeds; if it throws, the two objects still name
    // the tables as before.
    Replaced.FTableName = AsideName;
    FTableName = name;
}

void TZORTable::RenameField(const QString& FieldName, const QString& NewFieldName) {
    CheckInactive();
    const bool exclusive = FExclusive;
    // Renaming a field works through the data set's own cursor, so the table is opened exclusively
    // for it and the caller's setting is put back afterwards.
    FExclusive = true;
    {
        // On an error, the table is closed before the exclusive setting is restored, so the caller
        // gets back a closed data set with its former properties.
        const auto cleanUp = ZOROnThrow([&] {
            try {
                Close();
            } catch (const std::exception&) {
                // Clean-up only: it must not hide the outcome already on its way to the caller.
            }
            FExclusive = exclusive;
        });
        Open();
        CheckNoTransaction(20179, "RenameField");
        Handle()->RenameField(FieldName, NewFieldName);
    }
    Close();
    FExclusive = exclusive;
}

void TZORTable::AddIndex(const QString& Name, const QString& Fields, TIndexOptions Options, const QString& DescFields,
                         const QString& CaseInsFields) {
    // FillZORIndexDef takes the data set's FieldDefs, so they are read first if the list is empty.
    if (FieldDefs().Count() == 0) InitFieldDefs();
    WithFlag(dbfIndexList, [&] {
        std::unique_ptr<TZORLocalCursor> temporary;
        TZORCursor* cursor = Handle();
        if (Active()) {
            CheckBrowseMode();
            // The open data set's cursor is about to be used directly, so its remembered position
            // is marked as no longer valid.
            CursorPosChanged();
        } else {
            temporary = GetHandle();
            cursor = temporary.get();
        }
        if (Name.isEmpty()) throw EZORException(20046, QStringLiteral("Invalid index name '%s'"), {Name});
        if (Fields.isEmpty()) throw EZORException(20047, QStringLiteral("Cannot find index field '%s'"), {Fields});
        CheckNoTransaction(20175, "AddIndex");
        TZORIndexDefs defs;
        TZORIndexDef* def = defs.AddCreated();
        FillZORIndexDef(*def, Name, Fields, FieldDefs(), QString(), CaseInsFields, DescFields, false, Options);
        cursor->GetIndexDefs();
        // With the defaults of 50 tries 100 ms apart, this waits about 5 seconds for other users
        // before giving up.
        if (!cursor->LockTable(ltX, ExclusiveLockTries, ExclusiveLockDelayMS, true))
            throw EZORException(20228,
                                QStringLiteral("Cannot access table '%s' in exclusive mode. Table is open by another user"),
                                {FTableName});
        {
            // Created only once the lock is held, so a failed LockTable is never followed by an
            // unlock, while a failing AddIndex still releases it.
            const auto cleanUp = ZORFinally([&] { cursor->UnlockTable(ltX, true); });
            cursor->AddIndex(def);
        }
        if (temporary) temporary->CloseTable();
        FIndexDefs.Updated = false;
    });
}

void TZORTable::DeleteIndex(const QString& Name) {
    WithFlag(dbfIndexList, [&] {
        std::unique_ptr<TZORLocalCursor> temporary;
        TZORCursor* cursor = Handle();
        if (Active()) {
            CheckBrowseMode();
        } else {
            temporary = GetHandle();
            cursor = temporary.get();
        }
        CheckNoTransaction(20177, "DeleteIndex");
        cursor->GetIndexDefs();
        cursor->DeleteIndex(Name);
        if (temporary) temporary->CloseTable();
        // Makes the next UpdateIndexDefs read the list again, without the deleted index.
        FIndexDefs.Updated = false;
    });
}

qint64 TZORTable::LastAutoincValue(const QString& FieldName) {
    CheckActive();
    const qint32 no = Handle()->VisibleFieldDefs().GetDefNumberByName(FieldName);
    if (no < 0) DatabaseError(QStringLiteral("Field '%1' not found").arg(FieldName), Name());
    // The name is found among the visible fields, but the cursor is asked by the field's
    // FieldNoReference, not by its position in the visible list.
    return Handle()->LastAutoincValue(Handle()->VisibleFieldDefs().GetDef(no)->FieldNoReference());
}

// ---- what the SQL layer uses -------------------------------------------------------------------

QString TZORTable::FindOrCreateIndex(const QStringList& FieldNamesList, const QStringList& AscDescList,
                                     const QStringList& CaseSensitivityList, bool& IsCreated) {
    CheckActive();
    const QString name = Handle()->FindOrCreateIndex(FieldNamesList, AscDescList, CaseSensitivityList, IsCreated);
    // Finding an existing index leaves the definitions valid; only a new one makes them out of
    // date.
    if (IsCreated) FIndexDefs.Updated = false;
    return name;
}

bool TZORTable::IndexExists(const QStringList& FieldNamesList, const QStringList& AscDescList,
                            const QStringList& CaseSensitivityList) {
    CheckActive();
    return Handle()->IndexExists(FieldNamesList, AscDescList, CaseSensitivityList);
}

void TZORTable::ApplyDistinct(const QStringList& FieldNamesList, const QStringList& AscDescList,
                              const QStringList& CaseSensitivityList) {
    CheckActive();
    CheckBrowseMode();
    Handle()->ApplyDistinct(FieldNamesList, AscDescList, CaseSensitivityList);
    // The cursor chooses the index itself, so its name is adopted. It is a real index name, not a
    // field list, hence FFieldsIndex is cleared.
    FIndexName = Handle()->IndexName();
    FFieldsIndex = false;
    // The cursor may have made an index for this view, so the list is read again when next needed.
    FIndexDefs.Updated = false;
    GetIndexInfo();
    First();
}

void TZORTable::ApplyDistinct(TZORDataSet* Source) {
    CheckActive();
    if (!Source || !Source->Handle()) throw EZORException(20151, QStringLiteral("Nil pointer occured"));
    CheckBrowseMode();
    // The index and the distinct field count are taken together from the source's cursor, so that
    // both describe the same view. No index is made here, so the index definitions stay valid.
    Handle()->SetIndexName(Source->Handle()->IndexName());
    Handle()->SetDistinctFieldCount(Source->Handle()->DistinctFieldCount());
    Handle()->DisableRecordBitmap();
    FIndexName = Handle()->IndexName();
    FFieldsIndex = false;
    GetIndexInfo();
    // The earlier position belonged to another order and another set of records, so reading starts
    // again at the first one.
    First();
}

void TZORTable::DataEvent(TDataEvent Event, qintptr Info) {
    // The mark is cleared before the base class passes the event on, so whoever reacts to it reads
    // the index definitions afresh.
    if (Event == dePropertyChange) FIndexDefs.Updated = false;
    TZORDataSet::DataEvent(Event, Info);
}

// ---- new records --------------------------------------------------------------------------------

void TZORTable::DoOnNewRecord() {
    if (FMasterLink && FMasterLink->Active()) {
        const std::vector<TField*>& master = FMasterLink->Fields();
        // Pairs master fields with index fields by position and stops at the shorter list: three
        // master fields over a two-field index set two values.
        for (size_t i = 0; i < master.size() && qint32(i) < IndexFieldCount(); ++i)
            SetIndexFields(qint32(i), master[i]);
    }
    // Runs after the link fields are filled, so the base class's step already finds the master's
    // values in the new record.
    TZORDataSet::DoOnNewRecord();
    SetDefaultBlobFieldsValues();
}

void TZORTable::SetDefaultBlobFieldsValues() {
    TZORCursor* cursor = Handle();
    if (!cursor) return;
    for (qint32 i = 0; i < cursor->VisibleFieldDefs().GetCount(); ++i) {
        const TZORFieldDef* def = cursor->VisibleFieldDefs().GetDef(i);
        const TZORBaseFieldType base = def->BaseFieldType();
        // Only BLOB and CLOB fields are handled here, because their content is written through a
        // stream.
        if (base != bftBlob && base != bftClob) continue;
        // A null default writes nothing, leaving the field as the new record has it.
        if (def->DefaultValue().GetIsNull()) continue;
        const QByteArray text = def->DefaultValue().GetDataAsAnsiString();
        TField* field = FindField(def->Name());
        // The data set may have no field object for a table column; such a column is skipped.
        if (!field) continue;
        std::unique_ptr<QIODevice> stream = CreateBlobStream(field, bmWrite);
        stream->write(text);
        stream->close();
    }
}
