/*
 * Presents a DBF table, kept in FCore, as a data set with buffers, bookmarks and a cursor. A
 * record buffer is a header of kHeader bytes, with the record number first and the bookmark flag
 * after it, followed by the raw record image; GetFieldData and SetFieldData work on that image,
 * and InternalPost hands it to FCore. The cursor is the pair FPos and FCrack, which GetRecord
 * moves. FCore has a position of its own, so the evaluation, key and locate calls run SyncCore
 * first, and jumps to an existing record go through Reposition.
 */
#include "platform/dbf/AdsTable.h"
#include "platform/dbf/MemoStamps.h"

#include "platform/dataset/DBConsts.h"
#include "platform/runtime/CodePage.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QtEndian>

using namespace kv::dbf;

void AdsSetExact(bool Exact) {
    settings::setExact(Exact);
}
bool AdsGetExact() {
    return settings::current().exact;
}
void AdsSetDateFormat(const QString& Format) {
    settings::setDateFormat(Format);
}
QString AdsGetDateFormat() {
    return settings::current().dateFormat;
}
void AdsResetSettings() {
    settings::reset();
}

namespace {

int ansiCodePageNumber() {
    // The table's code page mark follows the program's ANSI code page when it is a Windows one.
    const QString name = kv::rt::AnsiCodePage()->Name();
    // Takes the first run of three to five digits: "windows-1251" gives 1251. A name without one,
    // such as "UTF-8", falls back to 1252.
    static const QRegularExpression digits(QStringLiteral("(\\d{3,5})"));
    const auto m = digits.match(name);
    return m.hasMatch() ? m.captured(1).toInt() : 1252;
}

TFieldType fieldTypeOf(const DbfField& f) {
    switch (f.kind) {
        case FieldKind::Char:
        case FieldKind::Varchar:
            return ftString;
        case FieldKind::WideChar:
            return ftWideString;
        case FieldKind::Integer:
            return ftInteger;
        case FieldKind::AutoInc:
            return ftAutoInc;
        case FieldKind::Double:
        case FieldKind::Numeric:
        case FieldKind::Float:
            return ftFloat;
        case FieldKind::Currency:
            return ftCurrency;
        case FieldKind::Logical:
            return ftBoolean;
        case FieldKind::Date:
            return ftDate;
        case FieldKind::DateTime:
            return ftDateTime;
        case FieldKind::Memo:
            return ftMemo;
        case FieldKind::BinaryMemo:
        case FieldKind::Image:
        case FieldKind::Blob:
        case FieldKind::Picture:
        case FieldKind::Varbinary:
            return ftBlob;
        case FieldKind::NullFlags:
            return ftBytes;
    }
    return ftUnknown;
}

}  // namespace

void AdsCreateTable(const QString& FileName, const QString& FieldList) {
    DbfTable::createTable(FileName, FieldList, ansiCodePageNumber());
}

TAdsTable::TAdsTable() = default;

TAdsTable::~TAdsTable() {
    // An exception leaving a destructor ends the program, so errors of Close are dropped. Close
    // has to run here, while the object is still a TAdsTable: in the base destructor, virtual
    // calls no longer reach this class.
    try {
        Close();
    } catch (...) {
    }
}

QString TAdsTable::FileName() const {
    if (DatabaseName.isEmpty() || QFileInfo(TableName).isAbsolute()) return TableName;
    return QDir(DatabaseName).filePath(TableName);
}

// ---------------------------------------------------------------------------------------------
// Opening

void TAdsTable::InternalOpen() {
    // A writable table is always opened for this process alone: records are not locked one by
    // one, so a second writer could lose changes.
    FCore.open(FileName(), ReadOnly ? OpenMode::ReadOnly : OpenMode::Exclusive);
    try {
        // Filter text and flag may have been set while the table was closed, when SetFilterText
        // and SetFiltered pass them to the base class alone; the core learns of them here.
        if (!Filter().trimmed().isEmpty()) FCore.setFilter(Filter());
        FCore.setFiltered(Filtered());
        InternalInitFieldDefs();
        if (DefaultFields()) CreateFields();
        BindFields(true);
    } catch (...) {
        // Reached, for instance, when the core refuses the filter text; without the close the file
        // would stay open although opening the data set failed.
        FCore.close();
        throw;
    }
    FPos = 0;
    FCrack = Crack::Bof;
}

void TAdsTable::InternalClose() {
    BindFields(false);
    if (DefaultFields()) DestroyFields();
    FCore.close();
    FPos = 0;
    FCrack = Crack::Bof;
}

void TAdsTable::InternalInitFieldDefs() {
    FieldDefs().Clear();
    // A closed table gives its definitions from a read-only look at the file.
    DbfTable probe;
    if (!FCore.isOpen()) probe.open(FileName(), OpenMode::ReadOnly);
    const DbfTable& table = FCore.isOpen() ? FCore : probe;
    for (int i = 0; i < table.fieldCount(); ++i) {
        const DbfField& f = table.field(i);
        const TFieldType type = fieldTypeOf(f);
        const bool sized = type == ftString || type == ftWideString;
        // A WideChar field takes two bytes per character, so a length of 20 becomes a size of 10.
        // Types other than the two string ones are given size 0 below.
        const int size = f.kind == FieldKind::WideChar ? f.length / 2 : f.length;
        TFieldDef* d = FieldDefs().Add(QString::fromLatin1(f.name), type, sized ? size : 0, false);
        d->Precision = f.decimals;
    }
}

// ---------------------------------------------------------------------------------------------
// Buffers and cursor

QByteArray TAdsTable::AllocRecordBuffer() {
    QByteArray b(GetRecordSize(), '\0');
    InternalInitRecord(b);
    return b;
}

int TAdsTable::GetRecordSize() {
    return kHeader + (FCore.isOpen() ? FCore.file()->recordLength() : 0);
}

void TAdsTable::InternalInitRecord(QByteArray& Buffer) {
    // The zeroed header carries record number 0, which stands for no record: GetRecNo turns it
    // into -1.
    Buffer = QByteArray(kHeader, '\0');
    if (FCore.isOpen()) Buffer += FCore.file()->blankRecord();
}

quint32 TAdsTable::RecOf(const QByteArray& Buffer) {
    return Buffer.size() >= 4 ? qFromLittleEndian<quint32>(Buffer.constData()) : 0;
}

void TAdsTable::Fill(QByteArray& Buffer, quint32 Recno) {
    const DbfFile& f = *FCore.file();
    Buffer.resize(kHeader + f.recordLength());
    qToLittleEndian<quint32>(Recno, Buffer.data());
    Buffer[4] = static_cast<char>(bfCurrent);
    std::memcpy(Buffer.data() + kHeader, f.record(Recno), f.recordLength());
}

void TAdsTable::InternalFirst() {
    FPos = 0;
    FCrack = Crack::Bof;
}

void TAdsTable::InternalLast() {
    FPos = 0;
    FCrack = Crack::Eof;
}

// gmCurrent rereads the record at FPos without moving. The other modes walk with FCore.step until
// a record passes InternalFilterRecord or the end is reached. Running off an end sets the crack on
// that side, so a following call in the other direction starts from that end.
TGetResult TAdsTable::GetRecord(QByteArray& Buffer, TGetMode GetMode, bool /*DoCheck*/) {
    const quint32 count = FCore.file()->recordCount();
    if (GetMode == gmCurrent) {
        if (FCrack != Crack::None || FPos < 1 || FPos > count) return grError;
        // Reposition sets FGotoHidden so that a record the filter hides can still be read as the
        // current one.
        if (!FGotoHidden && !FCore.isVisible(FPos)) return grError;
        Fill(Buffer, FPos);
        if (!FGotoHidden && !InternalFilterRecord(Buffer)) return grError;
        return grOK;
    }
    const int dir = GetMode == gmNext ? 1 : -1;
    quint32 from;
    // A start of 0 asks step for the first record in direction dir, and UINT32_MAX means nothing
    // lies further that way. At Bof, gmNext begins with step(0, 1), while gmPrior gives grBOF at
    // once; at Eof it is the reverse.
    if (FCrack == Crack::Bof)
        from = dir > 0 ? 0 : UINT32_MAX;
    else if (FCrack == Crack::Eof)
        from = dir > 0 ? UINT32_MAX : 0;
    else
        from = FPos;
    for (;;) {
        const quint32 r = from == UINT32_MAX ? 0 : FCore.step(from, dir);
        if (from == UINT32_MAX || r == 0) {
            FPos = 0;
            FCrack = dir > 0 ? Crack::Eof : Crack::Bof;
            return dir > 0 ? grEOF : grBOF;
        }
        FPos = r;
        FCrack = Crack::None;
        Fill(Buffer, r);
        if (InternalFilterRecord(Buffer)) return grOK;
        from = r;
    }
}

int TAdsTable::GetRecordCount() {
    if (!FCore.isOpen()) return 0;
    return static_cast<int>(AdsGetRecordCount(RespectFiltersWhenCounting));
}

int TAdsTable::GetRecNo() {
    if (!FCore.isOpen() || State() == dsInsert) return -1;
    QByteArray* b = GetActiveRecordBuffer();
    if (!b) return -1;
    const quint32 r = RecOf(*b);
    return r ? static_cast<int>(r) : -1;
}

void TAdsTable::SetRecNo(int Value) {
    if (Value > 0) AdsGotoRecord(static_cast<quint32>(Value));
}

void TAdsTable::GetBookmarkData(const QByteArray& Buffer, TBookmark& Data) {
    // A bookmark is the four little-endian bytes of the record number at the start of the buffer.
    // It holds as long as records keep their numbers, which PackTable can change.
    Data = Buffer.left(4);
}

void TAdsTable::SetBookmarkData(QByteArray& Buffer, const TBookmark& Data) {
    if (Data.size() == 4 && Buffer.size() >= 4) std::memcpy(Buffer.data(), Data.constData(), 4);
}

TBookmarkFlag TAdsTable::GetBookmarkFlag(const QByteArray& Buffer) {
    return Buffer.size() > 4 ? static_cast<TBookmarkFlag>(static_cast<quint8>(Buffer.at(4))) : bfCurrent;
}

void TAdsTable::SetBookmarkFlag(QByteArray& Buffer, TBookmarkFlag Value) {
    if (Buffer.size() > 4) Buffer[4] = static_cast<char>(Value);
}

void TAdsTable::InternalGotoBookmark(const TBookmark& Bookmark) {
    // A bookmark of another size gives position 0, which GetRecord answers with grError for
    // gmCurrent.
    FPos = Bookmark.size() == 4 ? qFromLittleEndian<quint32>(Bookmark.constData()) : 0;
    FCrack = Crack::None;
}

void TAdsTable::InternalSetToRecord(QByteArray& Buffer) {
    InternalGotoBookmark(Buffer.left(4));
}

bool TAdsTable::BookmarkValid(const TBookmark& Bookmark) {
    if (!FCore.isOpen() || Bookmark.size() != 4) return false;
    const quint32 r = qFromLittleEndian<quint32>(Bookmark.constData());
    // The range test comes first, so isDeleted is asked just about numbers within the file. The
    // filter is not consulted: a record it hides still has a valid bookmark.
    return r >= 1 && r <= FCore.file()->recordCount() && !FCore.file()->isDeleted(r);
}

int TAdsTable::CompareBookmarks(const TBookmark& Bookmark1, const TBookmark& Bookmark2) {
    if (Bookmark1.size() != 4 || Bookmark2.size() != 4)
        return TDataSet::CompareBookmarks(Bookmark1, Bookmark2);
    // The order is that of record numbers, whatever index is active. The raw bytes would sort
    // wrongly: 256 is stored as 00 01 00 00 and 1 as 01 00 00 00, which would put 256 before 1.
    const quint32 a = qFromLittleEndian<quint32>(Bookmark1.constData());
    const quint32 b = qFromLittleEndian<quint32>(Bookmark2.constData());
    return a < b ? -1 : (a > b ? 1 : 0);
}

// ---------------------------------------------------------------------------------------------
// Writing

void TAdsTable::InternalPost() {
    TDataSet::InternalPost();
    QByteArray& buffer = ActiveBuffer();
    const QByteArray image = buffer.mid(kHeader);
    if (State() == dsInsert) {
        FPos = FCore.storeNew(image);
        // The number given by the core goes into the header, so that RecOf, bookmarks and GetRecNo
        // know the new record.
        qToLittleEndian<quint32>(FPos, buffer.data());
    } else {
        FPos = RecOf(buffer);
        FCore.storeAt(FPos, image);
    }
    FCrack = Crack::None;
}

// The memo values the edit held back are dropped with it.
void TAdsTable::InternalCancel() {
    const QByteArray* buffer = GetActiveRecordBuffer();
    if (buffer && FCore.isOpen() && buffer->size() >= kHeader + FCore.file()->recordLength())
        FCore.file()->discardPendingMemos(buffer->constData() + kHeader);
}

void TAdsTable::InternalAddRecord(QByteArray& Buffer, bool /*Append*/) {
    // Tables only append: a record's number is its place in the file.
    FPos = FCore.storeNew(Buffer.mid(kHeader));
    FCrack = Crack::None;
}

void TAdsTable::InternalDelete() {
    const quint32 r = RecOf(ActiveBuffer());
    FCore.markDeleted(r);
    FPos = r;
    FCrack = Crack::None;
}

const DbfField& TAdsTable::RawField(const TField* Field) const {
    // Field numbers of the data set begin at 1, those of the core at 0: FieldNo 3 is core field 2.
    return FCore.field(Field->FieldNo() - 1);
}

bool TAdsTable::FieldIsBlank(TField* Field) {
    QByteArray* buffer = GetActiveRecordBuffer();
    if (!buffer || buffer->size() < kHeader + FCore.file()->recordLength()) return true;
    try {
        return FCore.file()->isBlank(buffer->constData() + kHeader, RawField(Field));
    } catch (const kv::dbf::EDbfError&) {
        return false;
    }
}

// False means null, damaged or no record. When the buffer holds no full record Value is left
// untouched; a null or damaged cell sets it to an invalid variant.
bool TAdsTable::GetFieldData(TField* Field, QVariant& Value) {
    QByteArray* buffer = GetActiveRecordBuffer();
    if (!buffer || buffer->size() < kHeader + FCore.file()->recordLength()) return false;
    const char* rec = buffer->constData() + kHeader;
    const DbfField& f = RawField(Field);
    const DbfFile& file = *FCore.file();
    try {
        return ReadField(file, rec, f, Value);
    } catch (const kv::dbf::EDbfError& e) {
        // A damaged cell of a table written elsewhere must not stop a scan of the others.
        file.reportDamage(RecOf(*buffer), f, e.message());
        Value = QVariant();
        return false;
    }
}

// A break leads to the common null result at the end, so blank numbers, invalid dates and empty
// texts or byte values read as null. Integer, AutoInc, Double and Currency have isNull as their
// sole test.
bool TAdsTable::ReadField(const DbfFile& file, const char* rec, const DbfField& f, QVariant& Value) {
    if (file.isNull(rec, f)) {
        Value = QVariant();
        return false;
    }
    switch (f.kind) {
        case FieldKind::Integer:
        case FieldKind::AutoInc:
            Value = static_cast<int>(file.integer(rec, f));
            return true;
        case FieldKind::Double:
        case FieldKind::Currency:
            Value = file.number(rec, f);
            return true;
        case FieldKind::Numeric:
        case FieldKind::Float:
            if (file.isBlank(rec, f)) break;
            Value = file.number(rec, f);
            return true;
        case FieldKind::Logical:
            if (file.isBlank(rec, f)) break;
            Value = file.logical(rec, f);
            return true;
        case FieldKind::Date: {
            const QDate d = file.date(rec, f);
            if (!d.isValid()) break;
            // UTC has no clock changes, so midnight exists on every date; in local time it can be
            // missing on the day the clock moves.
            Value = QDateTime(d, QTime(0, 0), Qt::UTC);
            return true;
        }
        case FieldKind::DateTime: {
            const QDateTime t = file.dateTime(rec, f);
            if (!t.isValid()) break;
            // The clock reading is relabelled, not converted: 14:30 from the file stays 14:30 and
            // becomes a UTC value.
            Value = QDateTime(t.date(), t.time(), Qt::UTC);
            return true;
        }
        case FieldKind::BinaryMemo:
        case FieldKind::Image:
        case FieldKind::Blob:
        case FieldKind::Picture:
        case FieldKind::Varbinary: {
            const QByteArray b = file.bytes(rec, f);
            if (b.isEmpty()) break;
            Value = b;
            return true;
        }
        default: {
            const QString s = file.text(rec, f);
            if (s.isEmpty()) break;
            Value = s;
            return true;
        }
    }
    Value = QVariant();
    return false;
}

void TAdsTable::SetFieldData(TField* Field, const QVariant& Value) {
    QByteArray* buffer = GetActiveRecordBuffer();
    if (!buffer) return;
    // The setters change a copy, which goes back into the buffer at the end; if one of them
    // throws, the record being edited keeps its old bytes.
    QByteArray image = buffer->mid(kHeader);
    const DbfField& f = RawField(Field);
    const DbfFile& file = *FCore.file();
    if (Value.isNull() || !Value.isValid()) {
        // Clearing makes a nullable field NULL (so an integer reads empty, not 0).
        file.clear(image, f);
    } else {
        switch (Value.typeId()) {
            case QMetaType::Bool:
                file.setLogical(image, f, Value.toBool());
                break;
            case QMetaType::Int:
            case QMetaType::LongLong:
            case QMetaType::UInt:
            case QMetaType::ULongLong:
                file.setInteger(image, f, Value.toLongLong());
                break;
            case QMetaType::Double:
            case QMetaType::Float:
                file.setNumber(image, f, Value.toDouble());
                break;
            case QMetaType::QDate:
                file.setDate(image, f, Value.toDate());
                break;
            case QMetaType::QDateTime: {
                const QDateTime t = Value.toDateTime();
                // Passes on the clock reading without its zone, which undoes the UTC label given
                // by ReadField: 14:30 UTC goes to the file as plain 14:30.
                file.setDateTime(image, f, QDateTime(t.date(), t.time()));
                break;
            }
            case QMetaType::QByteArray:
                file.setBytes(image, f, Value.toByteArray());
                break;
            default:
                file.setText(image, f, Value.toString());
        }
    }
    buffer->replace(kHeader, image.size(), image);
}

// ---------------------------------------------------------------------------------------------
// Filters

void TAdsTable::SetFilterText(const QString& Value) {
    if (FCore.isOpen()) {
        CheckBrowseMode();
        FCore.setFilter(Value);  // an invalid text throws and keeps the old filter
    }
    // Reached only once an open core has accepted the text, so core and base class keep the same
    // filter.
    TDataSet::SetFilterText(Value);
}

void TAdsTable::SetFiltered(bool Value) {
    if (FCore.isOpen()) {
        CheckBrowseMode();
        FCore.setFiltered(Value);
    }
    TDataSet::SetFiltered(Value);
}

// ---------------------------------------------------------------------------------------------
// Calls of the table client

void TAdsTable::SyncCore() {
    CheckActive();
    QByteArray* b = GetActiveRecordBuffer();
    // Position 0 tells the core that there is no current record, as in an empty set or during an
    // insert, when the buffer has no stored number to give.
    FCore.setPosition(b && !IsEmpty() && State() != dsInsert ? RecOf(*b) : 0);
}

void TAdsTable::Reposition(quint32 Recno) {
    FPos = Recno;
    FCrack = Crack::None;
    // While set, GetRecord accepts Recno even if the filter hides it. The flag has to be dropped
    // on both ways out, or later rereads would let hidden records through as well.
    FGotoHidden = true;
    try {
        Resync(TResyncMode(rmExact) | rmCenter);
    } catch (...) {
        FGotoHidden = false;
        throw;
    }
    FGotoHidden = false;
}

quint32 TAdsTable::AdsGetRecordNum() {
    CheckActive();
    if (State() == dsInsert || IsEmpty()) return 0;
    QByteArray* b = GetActiveRecordBuffer();
    return b ? RecOf(*b) : 0;
}

void TAdsTable::AdsGotoRecord(quint32 RecordNumber) {
    CheckBrowseMode();
    DoBeforeScroll();
    // 0 is treated like a number past the end: with 10 records, 0 and 11 both leave the cursor
    // after the last one.
    if (RecordNumber < 1 || RecordNumber > FCore.file()->recordCount()) {
        // Past the end: the cursor stands after the last record.
        Last();
        Next();
        DoAfterScroll();
        return;
    }
    Reposition(RecordNumber);
    DoAfterScroll();
}

quint32 TAdsTable::AdsGetRecordCount(bool RespectFilters) {
    CheckActive();
    return FCore.recordCount(RespectFilters && Filtered());
}

quint32 TAdsTable::AdsGetKeyNum() {
    SyncCore();
    return FCore.keyNo();
}

bool TAdsTable::AdsIsExprValid(const QString& Expression) {
    CheckActive();
    return FCore.isExprValid(Expression);
}

TAdsExprType TAdsTable::AdsEvalTestExpr(const QString& Expression) {
    CheckActive();
    switch (FCore.exprType(Expression)) {
        case XType::Logical:
            return adsExprLogical;
        case XType::Numeric:
            return adsExprNumeric;
        case XType::Date:
            return adsExprDate;
        case XType::DateTime:
            return adsExprDateTime;
        case XType::String:
            return adsExprString;
    }
    return adsExprString;
}

bool TAdsTable::AdsEvalLogicalExpr(const QString& Expression) {
    SyncCore();
    return FCore.evalLogical(Expression);
}

bool TAdsTable::AdsLocate(const QString& Expression, bool FromFirst) {
    CheckBrowseMode();
    SyncCore();
    // The search runs before the scroll events, so a miss returns false without Reposition and
    // without announcing a move.
    if (!FCore.locateExpr(Expression, FromFirst)) return false;
    DoBeforeScroll();
    Reposition(FCore.recNo());
    DoAfterScroll();
    return true;
}

QString TAdsTable::AdsGetDate(const QString& FieldName) {
    TField* f = FieldByName(FieldName);
    const QVariant v = f->AsVariant();
    if (v.isNull()) return formatClientDate(QDate(), settings::current().dateFormat);
    return formatClientDate(v.toDateTime().date(), settings::current().dateFormat);
}

void TAdsTable::AdsCreateIndex(const QString& Tag, const QString& Expression, bool Custom) {
    CheckBrowseMode();
    FCore.createIndex(Tag, Expression, Custom);
}

void TAdsTable::AdsSetIndexByOrder(int Order) {
    CheckBrowseMode();
    FCore.setIndexByOrder(Order);
    // A new order changes which records are neighbours, so the buffered rows are read again from
    // the first one.
    First();
}

QString TAdsTable::IndexName() const {
    return FCore.indexTag();
}

void TAdsTable::SetIndexName(const QString& Tag) {
    CheckBrowseMode();
    FCore.setIndexByName(Tag);
    if (Active()) First();
}

void TAdsTable::AdsAddCustomKey() {
    SyncCore();
    FCore.addCustomKey();
}

void TAdsTable::AdsCloseAllIndexes() {
    if (!FCore.isOpen()) return;
    CheckBrowseMode();
    FCore.closeAllIndexes();
    // Resync instead of First: the rows around the active record are reread in the order now
    // valid, without a jump to the top.
    if (Active()) Resync({});
}

void TAdsTable::AdsCopyTable(const QString& Destination) {
    CheckBrowseMode();
    FCore.copyTable(Destination);
}

void TAdsTable::PackTable() {
    CheckBrowseMode();
    FCore.pack();
    // Packing drops deleted records and renumbers those behind them, so old positions and
    // bookmarks no longer fit: with record 2 gone, the former record 3 is number 2.
    First();
}

void TAdsTable::ReplaceFieldValues(const kv::dbf::DbfTable::ValueReplacement& Replaced,
                                   const std::function<void()>& BeforeSwap, const std::vector<int>& Fields) {
    CheckBrowseMode();
    // The number is read before the rewrite, to return to it afterwards. 0 marks an empty set,
    // which needs First, as AdsGotoRecord(0) would go past the end.
    const quint32 record = IsEmpty() ? 0 : AdsGetRecordNum();
    FCore.rewriteWithValues(Replaced, BeforeSwap, Fields);
    if (record > 0)
        AdsGotoRecord(record);
    else
        First();
}

void TAdsTable::Restructure(const QString& AddFields, const QString& DeleteFields,
                            const QString& ChangeFields, const std::function<void(int)>& Progress,
                            const std::function<void()>& BeforeSwap) {
    // The work is done on the file by name, not through FCore. A writable open table holds that
    // file exclusively, so it has to be closed first.
    CheckInactive();
    DbfTable::restructure(FileName(), AddFields, DeleteFields, ChangeFields, Progress, BeforeSwap);
}

bool TAdsTable::RenameInPlace(const QString& ChangeFields,
                              const std::function<void(const QStringList& NewNames)>& BeforePatch) {
    CheckInactive();
    return DbfTable::renameInPlace(FileName(), ChangeFields, BeforePatch);
}

bool AdsMemoStamp(TAdsTable& table, TField* field, kv::dbf::MemoStamp& stamp) {
    // The record is read from the file below, not from the buffer, so only dsBrowse is accepted:
    // during an edit the two could differ. The field must belong to this table because its number
    // picks one of the core's fields.
    if (!field || field->DataSet() != &table || table.State() != dsBrowse || !table.Core().isOpen()) return false;
    const quint32 recno = table.AdsGetRecordNum();
    const kv::dbf::DbfFile* file = table.Core().file();
    if (recno == 0 || recno > file->recordCount()) return false;
    try {
        return kv::dbf::memoStampOf(*file, file->record(recno), table.Core().field(field->FieldNo() - 1), stamp);
    } catch (const kv::dbf::EDbfError&) {
        // After false the content of stamp is not to be relied on.
        return false;
    }
}
