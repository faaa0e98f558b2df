/*
 * Keeps a BLOB value in a byte array behind a QBuffer, so that callers read and write it like any
 * Qt device. The constructor checks field, data set and mode before it loads the value. Writing
 * and truncating change just the array and mark it; close() puts it into the field, informs the
 * data set and then shuts the buffer.
 */
#include "platform/dataset/BlobStream.h"

#include "platform/dataset/DBConsts.h"
#include "platform/dataset/DataSet.h"

TBlobFieldStream::TBlobFieldStream(TField* Field, TBlobStreamMode Mode)
    : FField(dynamic_cast<TBlobField*>(Field)), FDataSet(Field ? Field->DataSet() : nullptr), FMode(Mode) {
    if (!Field) DatabaseError(QString::fromLatin1(DBConsts::SFieldNotFound).arg(QString()));
    if (!FField) DatabaseError(QString::fromLatin1(DBConsts::SNotABlobField).arg(Field->DisplayName()));
    if (!FDataSet) DatabaseError(DBConsts::SDataSetClosed);
    FDataSet->CheckActive();
    if (Mode != bmRead) {
        if (FDataSet->State() != dsEdit && FDataSet->State() != dsInsert)
            DatabaseError(DBConsts::SNotEditing, FDataSet->Name());
        if (FField->ReadOnly())
            DatabaseError(QString::fromLatin1(DBConsts::SFieldReadOnly).arg(FField->DisplayName()),
                          FDataSet->Name());
    }
    FEditSession = FDataSet->FEditSession;
    if (Mode != bmWrite) FData = FField->AsBytes();
    // The array has to be attached before opening, as QBuffer ignores a new buffer while it is
    // open.
    setBuffer(&FData);
    QIODevice::OpenMode openMode = Mode == bmRead ? QIODevice::ReadOnly : QIODevice::ReadWrite;
    QBuffer::open(openMode);
    // Writing replaces the value: an untouched write stream still stores the empty value.
    if (Mode == bmWrite) FModified = true;
}

TBlobFieldStream::~TBlobFieldStream() {
    if (!isOpen()) return;
    try {
        close();
    } catch (...) {
        // A destructor cannot report; the data set's exception handler hears of it.
        if (FDataSet) FDataSet->InternalHandleException(std::current_exception());
        // The failed close() left the buffer open, so it is shut here without another attempt to
        // store.
        QBuffer::close();
    }
}

qint64 TBlobFieldStream::writeData(const char* Data, qint64 Length) {
    const qint64 written = QBuffer::writeData(Data, Length);
    if (written > 0) FModified = true;
    return written;
}

void TBlobFieldStream::Truncate() {
    // Cuts at the current position: at 4 in a value of 10 bytes, the first 4 remain.
    FData.truncate(pos());
    FModified = true;
}

void TBlobFieldStream::Store() {
    if (!FModified || FMode == bmRead) return;
    // The state alone would not do, since a later edit of another record shows dsEdit again; the
    // session number tells them apart.
    if (FDataSet->FEditSession != FEditSession ||
        (FDataSet->State() != dsEdit && FDataSet->State() != dsInsert))
        DatabaseError(DBConsts::SNotEditing, FDataSet->Name());
    FField->SetData(FField->BytesToValue(FData));
    FField->Modified = true;
    // Cleared last, so that a store that raised leaves the value marked as changed.
    FModified = false;
}

void TBlobFieldStream::close() {
    if (!isOpen()) return;
    Store();
    FDataSet->CloseBlob(FField);
    QBuffer::close();
}
