/*
 * Serves TDataSet's storage calls from a shared in-memory table, so the framework can be tested
 * without an engine. Each record buffer carries a row id, a bookmark flag and a serialized copy of
 * the values; edits change only that copy until a post writes it back to the table. The cursor is
 * an index into the row list, while buffers and bookmarks identify rows by id, which is looked up
 * again whenever a position is needed. Reading, counting and numbering all pass through one
 * acceptance test, so they agree on which rows are visible.
 */
#include "MemDataSet.h"

#include "platform/dataset/DBConsts.h"

#include <QDataStream>
#include <QIODevice>

int MemTable::IndexOfId(qint32 Id) const {
    for (size_t i = 0; i < Rows.size(); ++i)
        if (Rows[i].Id == Id) return static_cast<int>(i);
    return -1;
}

TMemDataSet::TMemDataSet(std::shared_ptr<MemTable> Table) : FTable(std::move(Table)) {}

// Closing has to happen here: once the base destructor runs, virtual calls no longer reach this
// class's InternalClose.
TMemDataSet::~TMemDataSet() {
    Close();
}

// Buffer layout: id (int32), bookmark flag (byte), then the values in a QDataStream.
qint32 TMemDataSet::IdOf(const QByteArray& Buffer) {
    qint32 id = 0;
    memcpy(&id, Buffer.constData(), sizeof id);
    return id;
}

QVariantList TMemDataSet::ValuesOf(const QByteArray& Buffer) {
    QVariantList values;
    // Skips the four id bytes and the flag byte.
    QDataStream in(Buffer.mid(5));
    in >> values;
    return values;
}

void TMemDataSet::SetValues(QByteArray& Buffer, const QVariantList& Values) {
    QByteArray tail;
    QDataStream out(&tail, QIODevice::WriteOnly);
    out << Values;
    Buffer = Buffer.left(5) + tail;
}

QByteArray TMemDataSet::AllocRecordBuffer() {
    QByteArray buffer(5, '\0');
    InternalInitRecord(buffer);
    return buffer;
}

// Leaves one null value per field definition, because SetFieldData assigns by index and needs a
// list that is already full length.
void TMemDataSet::InternalInitRecord(QByteArray& Buffer) {
    Buffer = QByteArray(5, '\0');
    QVariantList values;
    for (size_t i = 0; i < FTable->Defs.size(); ++i) values.append(QVariant());
    SetValues(Buffer, values);
}

void TMemDataSet::InternalInitFieldDefs() {
    FieldDefs().Clear();
    for (const TFieldDef& def : FTable->Defs) {
        TFieldDef* added = FieldDefs().Add(def.Name, def.DataType, def.Size, def.Required());
        added->Attributes = def.Attributes;
    }
}

// The order matters: field definitions come first, since default fields are created from them, and
// binding needs the fields to exist. The cursor starts before the first row.
void TMemDataSet::InternalOpen() {
    Note("InternalOpen");
    InternalInitFieldDefs();
    if (DefaultFields()) CreateFields();
    BindFields(true);
    FPos = -1;
    FOpen = true;
}

void TMemDataSet::InternalClose() {
    Note("InternalClose");
    BindFields(false);
    if (DefaultFields()) DestroyFields();
    FOpen = false;
}

void TMemDataSet::Fill(QByteArray& Buffer, int Index) {
    const MemTable::Row& row = FTable->Rows[static_cast<size_t>(Index)];
    // FScratch starts out empty, and the copies below need the five header bytes to exist.
    if (Buffer.size() < 5) Buffer.resize(5);
    memcpy(Buffer.data(), &row.Id, sizeof row.Id);
    Buffer[4] = static_cast<char>(bfCurrent);
    SetValues(Buffer, row.Values);
}

// Splits the text at the first equals sign and picks the comparison by the key's opening quote. An
// empty text, or one without an equals sign, accepts every row; an unknown field name raises an
// error.
bool TMemDataSet::TextFilterAccepts(const QVariantList& Values) const {
    const QString text = Filter().trimmed();
    if (text.isEmpty()) return true;
    const qsizetype eq = text.indexOf(QLatin1Char('='));
    if (eq < 0) return true;
    const QString name = text.left(eq).trimmed();
    QString key = text.mid(eq + 1).trimmed();
    int column = -1;
    for (size_t i = 0; i < FTable->Defs.size(); ++i)
        if (FTable->Defs[i].Name.compare(name, Qt::CaseInsensitive) == 0) column = static_cast<int>(i);
    if (column < 0) DatabaseError(QString::fromLatin1(DBConsts::SFieldNotFound).arg(name), Name());
    const QVariant value = Values.value(column);
    if (key.startsWith(QLatin1Char('"'))) {
        // A double-quoted text, a double quote inside it doubled.
        key = key.mid(1, key.size() - 2).replace(QStringLiteral("\"\""), QStringLiteral("\""));
        const Qt::CaseSensitivity cs =
            FilterOptions().testFlag(foCaseInsensitive) ? Qt::CaseInsensitive : Qt::CaseSensitive;
        return value.toString().compare(key, cs) == 0;
    }
    if (key.startsWith(QLatin1Char('\''))) {
        key = key.mid(1, key.size() - 2);
        const Qt::CaseSensitivity cs =
            FilterOptions().testFlag(foCaseInsensitive) ? Qt::CaseInsensitive : Qt::CaseSensitive;
        // With partial comparison allowed, 'Sm*' accepts Smith; with foNoPartialCompare the
        // asterisk is an ordinary character.
        if (!FilterOptions().testFlag(foNoPartialCompare) && key.endsWith(QLatin1Char('*')))
            return value.toString().startsWith(key.chopped(1), cs);
        return value.toString().compare(key, cs) == 0;
    }
    // An unquoted key is compared as a number, so 5 matches a stored 5.0.
    return value.toDouble() == key.toDouble();
}

// Fills the buffer before testing because InternalFilterRecord works on it, so after a rejection
// the buffer still holds the rejected row.
bool TMemDataSet::Accepts(QByteArray& Buffer, int Index) {
    Fill(Buffer, Index);
    const bool filtering = Filtered() || FForceFilter;
    if (!filtering) return true;
    if (!TextFilterAccepts(FTable->Rows[static_cast<size_t>(Index)].Values)) return false;
    return InternalFilterRecord(Buffer, FForceFilter);
}

// FPos ranges from -1 (before the first row) to the row count (after the last). Moving skips
// rejected rows: with three rows, FPos -1 and row 0 rejected, gmNext stops at 1. Running out parks
// FPos at the end reached, so the opposite direction can start from there.
TGetResult TMemDataSet::GetRecord(QByteArray& Buffer, TGetMode GetMode, bool /*DoCheck*/) {
    const int n = static_cast<int>(FTable->Rows.size());
    switch (GetMode) {
        case gmNext:
            for (int p = std::max(FPos + 1, 0); p < n; ++p)
                if (Accepts(Buffer, p)) {
                    FPos = p;
                    return grOK;
                }
            FPos = n;
            return grEOF;
        case gmPrior:
            // The upper bound matters when another data set sharing the table has removed rows and
            // FPos now lies beyond the end.
            for (int p = std::min(FPos - 1, n - 1); p >= 0; --p)
                if (Accepts(Buffer, p)) {
                    FPos = p;
                    return grOK;
                }
            FPos = -1;
            return grBOF;
        case gmCurrent:
            if (FPos >= 0 && FPos < n && Accepts(Buffer, FPos)) return grOK;
            return grError;
    }
    return grError;
}

int TMemDataSet::GetRecordCount() {
    if (!FOpen) return 0;
    int count = 0;
    for (int p = 0; p < static_cast<int>(FTable->Rows.size()); ++p)
        if (Accepts(FScratch, p)) ++count;
    return count;
}

// Numbers count from 1 over accepted rows only: with ids 7, 9, 4 and 9 filtered out, the row with
// id 4 is number 2. An inserted record has no row yet, hence -1.
int TMemDataSet::GetRecNo() {
    if (!FOpen || State() == dsInsert) return -1;
    QByteArray* buffer = GetActiveRecordBuffer();
    if (!buffer) return -1;
    const qint32 id = IdOf(*buffer);
    int number = 0;
    for (int p = 0; p < static_cast<int>(FTable->Rows.size()); ++p) {
        // Testing into FScratch keeps the active record's buffer intact.
        if (!Accepts(FScratch, p)) continue;
        ++number;
        if (FTable->Rows[static_cast<size_t>(p)].Id == id) return number;
    }
    return -1;
}

void TMemDataSet::SetRecNo(int Value) {
    CheckBrowseMode();
    int number = 0;
    for (int p = 0; p < static_cast<int>(FTable->Rows.size()); ++p) {
        // The number advances only for accepted rows, since the second condition is not evaluated
        // after a rejection. A Value out of range leaves the cursor alone.
        if (!Accepts(FScratch, p) || ++number != Value) continue;
        DoBeforeScroll();
        FPos = p;
        Resync(TResyncMode(rmExact) | rmCenter);
        DoAfterScroll();
        return;
    }
}

void TMemDataSet::GetBookmarkData(const QByteArray& Buffer, TBookmark& Data) {
    // A bookmark is just the row id, so it stays good when other rows are inserted or deleted.
    Data = Buffer.left(4);
}

void TMemDataSet::SetBookmarkData(QByteArray& Buffer, const TBookmark& Data) {
    if (Data.size() == 4) memcpy(Buffer.data(), Data.constData(), 4);
}

TBookmarkFlag TMemDataSet::GetBookmarkFlag(const QByteArray& Buffer) {
    return static_cast<TBookmarkFlag>(static_cast<quint8>(Buffer.at(4)));
}

void TMemDataSet::SetBookmarkFlag(QByteArray& Buffer, TBookmarkFlag Value) {
    Buffer[4] = static_cast<char>(Value);
}

void TMemDataSet::InternalGotoBookmark(const TBookmark& Bookmark) {
    qint32 id = 0;
    if (Bookmark.size() == 4) memcpy(&id, Bookmark.constData(), 4);
    // An id no longer in the table gives -1, the same as before the first row.
    FPos = FTable->IndexOfId(id);
}

void TMemDataSet::InternalSetToRecord(QByteArray& Buffer) {
    InternalGotoBookmark(Buffer.left(4));
}

bool TMemDataSet::BookmarkValid(const TBookmark& Bookmark) {
    if (Bookmark.size() != 4) return false;
    qint32 id = 0;
    memcpy(&id, Bookmark.constData(), 4);
    return FTable->IndexOfId(id) >= 0;
}

int TMemDataSet::CompareBookmarks(const TBookmark& Bookmark1, const TBookmark& Bookmark2) {
    if (Bookmark1.isEmpty() || Bookmark2.isEmpty()) return TDataSet::CompareBookmarks(Bookmark1, Bookmark2);
    qint32 a = 0, b = 0;
    memcpy(&a, Bookmark1.constData(), 4);
    memcpy(&b, Bookmark2.constData(), 4);
    // Order follows row position, not id, because inserted rows get higher ids than the rows after
    // them.
    const int ia = FTable->IndexOfId(a), ib = FTable->IndexOfId(b);
    return ia < ib ? -1 : (ia > ib ? 1 : 0);
}

// The id in the buffer names the row to insert before, not the new one. With rows 1, 2, 3, NextId
// 4 and buffer id 2, the order becomes 1, 4, 2, 3. Append, bfEOF or an unknown id puts the row
// last.
void TMemDataSet::StoreNew(const QByteArray& Buffer, bool Append) {
    MemTable::Row row{FTable->NextId++, ValuesOf(Buffer)};
    int at = static_cast<int>(FTable->Rows.size());
    if (!Append && GetBookmarkFlag(Buffer) != bfEOF) {
        const int before = FTable->IndexOfId(IdOf(Buffer));
        if (GetBookmarkFlag(Buffer) == bfBOF)
            at = 0;
        else if (before >= 0)
            at = before;
    }
    FTable->Rows.insert(FTable->Rows.begin() + at, row);
    FPos = at;
}

void TMemDataSet::InternalPost() {
    Note("InternalPost");
    // Runs before anything is stored, so an exception here leaves the table unchanged.
    TDataSet::InternalPost();
    QByteArray& buffer = ActiveBuffer();
    if (State() == dsInsert) {
        StoreNew(buffer, false);
        return;
    }
    // Looked up by id, as another data set may have shifted the rows since the buffer was filled.
    const int index = FTable->IndexOfId(IdOf(buffer));
    if (index < 0) DatabaseError(DBConsts::SRecordNotFound, Name());
    FTable->Rows[static_cast<size_t>(index)].Values = ValuesOf(buffer);
    FPos = index;
}

void TMemDataSet::InternalAddRecord(QByteArray& Buffer, bool Append) {
    Note("InternalAddRecord");
    StoreNew(Buffer, Append);
}

void TMemDataSet::InternalDelete() {
    Note("InternalDelete");
    const int index = FTable->IndexOfId(IdOf(ActiveBuffer()));
    if (index < 0) DatabaseError(DBConsts::SRecordNotFound, Name());
    FTable->Rows.erase(FTable->Rows.begin() + index);
    // The row after the deleted one has moved into this index; if the last row went, FPos equals
    // the row count.
    FPos = index;
}

bool TMemDataSet::GetFieldData(TField* Field, QVariant& Value) {
    // FieldNo counts from 1. A row with fewer values than fields reads as null for the rest.
    Value = ValuesOf(*GetActiveRecordBuffer()).value(Field->FieldNo() - 1);
    return !Value.isNull();
}

void TMemDataSet::SetFieldData(TField* Field, const QVariant& Value) {
    QByteArray& buffer = *GetActiveRecordBuffer();
    QVariantList values = ValuesOf(buffer);
    values[Field->FieldNo() - 1] = Value;
    SetValues(buffer, values);
}

// Searches by the filter even when filtering is off: FForceFilter makes Accepts apply it for this
// one fetch. Restart begins from either end, otherwise the search continues from the cursor.
bool TMemDataSet::FindRecord(bool Restart, bool GoForward) {
    CheckBrowseMode();
    DoBeforeScroll();
    UpdateCursorPos();
    CursorPosChanged();
    FForceFilter = !Filtered();
    QByteArray& buffer = TempBuffer();
    bool found = false;
    try {
        if (GoForward) {
            if (Restart) InternalFirst();
            found = GetRecord(buffer, gmNext, true) == grOK;
        } else {
            if (Restart) InternalLast();
            found = GetRecord(buffer, gmPrior, true) == grOK;
        }
    } catch (...) {
        // Must be cleared on failure too, or later reads and counts would stay filtered.
        FForceFilter = false;
        throw;
    }
    FForceFilter = false;
    if (found) {
        Resync(TResyncMode(rmExact) | rmCenter);
        DoAfterScroll();
    }
    return found;
}
