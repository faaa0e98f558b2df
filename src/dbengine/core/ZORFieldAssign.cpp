/*
 * Copies one field's value into another, choosing the route by the types of both. Source types
 * with a rule of their own are settled first, then pairs with a BLOB on either side, then
 * large-integer destinations, and what remains goes through a variant. The order matters, because
 * later branches rely on earlier ones having returned.
 */
#include "dbengine/core/ZORFieldAssign.h"

#include <QIODevice>
#include <QtEndian>

#include "platform/dataset/DataSet.h"
#include "platform/dataset/Fields.h"

namespace {

// Pictures stored by older programs carry an 8-byte header (count 1, type 256, size of the
// rest); it is dropped so the destination holds the picture's own bytes.
bool HasGraphicHeader(const QByteArray& head, qint64 total) {
    // Shorter data cannot hold the three numbers read below. A 108-byte picture matches when its
    // size number is 100.
    if (head.size() < 8) return false;
    const auto* p = reinterpret_cast<const uchar*>(head.constData());
    return qFromLittleEndian<quint16>(p) == 1 && qFromLittleEndian<quint16>(p + 2) == 256 &&
           qint64(qFromLittleEndian<quint32>(p + 4)) == total - 8;
}

void CopyBlobBytes(TField* Source, TField* Dest) {
    auto in = Source->DataSet()->CreateBlobStream(Source, bmRead);
    auto out = Dest->DataSet()->CreateBlobStream(Dest, bmWrite);
    const qint64 total = in->size();
    if (total >= 8) {
        const QByteArray head = in->read(8);
        // After a match the stream stays at position 8, so the copy starts behind the header.
        // Otherwise the 8 bytes read for the test belong to the data, and reading starts over.
        if (!HasGraphicHeader(head, total)) in->seek(0);
    }
    char buffer[65536];
    for (;;) {
        const qint64 n = in->read(buffer, sizeof buffer);
        if (n < 0)
            throw EDatabaseError(QStringLiteral("Error reading BLOB field '%1'").arg(Source->FieldName()));
        if (n == 0) break;
        // A short write counts as a failure too, so a cut-off value does not pass unnoticed.
        if (out->write(buffer, n) != n)
            throw EDatabaseError(QStringLiteral("Error writing BLOB field '%1'").arg(Dest->FieldName()));
    }
}

}  // namespace

void AssignField(TField* Source, TField* Dest) {
    switch (Source->DataType()) {
        case ftVarBytes: {
            const QVariant value = Source->AsVariant();
            // Writes only when the values differ, so an equal destination is not assigned again.
            if (Dest->AsVariant() != value) Dest->SetAsVariant(value);
            return;
        }
        case ftLargeint:
            if (Source->IsNull())
                Dest->Clear();
            else if (Dest->DataType() == ftLargeint)
                Dest->SetAsLargeInt(Source->AsLargeInt());
            else
                Dest->SetAsVariant(Source->AsVariant());
            return;
        case ftWideMemo:
            Dest->SetAsVariant(QVariant(Source->AsString()));
            return;
        default:
            break;
    }

    if (Source->IsBlob() && Dest->IsBlob()) {
        // A wide memo receives text, not raw bytes, so the value goes through AsString instead of
        // the stream copy.
        if (Dest->DataType() == ftWideMemo) {
            if (Source->IsNull())
                Dest->Clear();
            else
                Dest->SetAsString(Source->AsString());
            return;
        }
        CopyBlobBytes(Source, Dest);
        return;
    }
    if (Source->DataType() == ftWideString && Dest->IsBlob()) {
        const QString text = Source->AsString();
        auto out = Dest->DataSet()->CreateBlobStream(Dest, bmWrite);
        // Two bytes for each UTF-16 unit, low byte first and with no terminator: "AB" is stored as
        // 4 bytes.
        const qint64 bytes = qint64(text.size()) * 2;
        QByteArray utf16(bytes, Qt::Uninitialized);
        qToLittleEndian<quint16>(text.utf16(), text.size(), utf16.data());
        if (out->write(utf16) != bytes)
            throw EDatabaseError(QStringLiteral("Error writing BLOB field '%1'").arg(Dest->FieldName()));
        return;
    }
    if (Source->IsBlob() && Dest->DataType() == ftWideString) {
        auto in = Source->DataSet()->CreateBlobStream(Source, bmRead);
        const QByteArray bytes = in->readAll();
        // The reverse of the branch above. Whole units only: 5 bytes give 2 characters and the
        // last byte is left out.
        QString text(bytes.size() / 2, Qt::Uninitialized);
        qFromLittleEndian<quint16>(bytes.constData(), text.size(), text.data());
        Dest->SetAsVariant(QVariant(text));
        return;
    }
    // Large-integer sources have already returned, so the source here is of another type and is
    // read with AsInteger.
    if (Dest->DataType() == ftLargeint) {
        // A null source stays null: reading it as an integer would store a 0 that was never there.
        if (Source->IsNull())
            Dest->Clear();
        else
            Dest->SetAsLargeInt(Source->AsInteger());
        return;
    }
    Dest->SetAsVariant(Source->AsVariant());
}
