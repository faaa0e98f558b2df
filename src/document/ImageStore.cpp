/*
 * Keeps pictures and their area text as records of a table, each found by a random numeric key.
 * Importing decodes the picture, chooses the bytes to store, appends a record and returns a
 * reference made of "IMG=" and the header line. Later work starts with LocateImage, which parses
 * the key from that reference and puts the cursor on the record. Loading and writing back then act
 * on whatever record is current, so they must follow a successful locate. A write that throws is
 * cancelled before the exception is passed on, so the table doesn't stay in edit state.
 */
#include "document/ImageStore.h"

#include "core/KMiscMessages.h"
#include "core/KMiscNumbers.h"
#include "core/KMiscText.h"
#include "platform/dataset/DataSet.h"
#include "platform/dataset/Fields.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QImageWriter>

namespace MMEditFrm {

// Set only by AppendMMFile: cleared on entry and true once the record is posted. AppendPicture
// leaves it as it was.
bool ImageAppended = false;

namespace {

const QString kInfo = QStringLiteral("MMInfo");
const QString kType = QStringLiteral("MMType");
const QString kContent = QStringLiteral("MMContent");
const QString kKey = QStringLiteral("MMRandomKey");

// A blob field hands over its bytes directly; any other field type goes through a variant.
QByteArray contentOf(TDataSet& t) {
    TField* f = t.FieldByName(kContent);
    if (auto* blob = dynamic_cast<TBlobField*>(f)) return blob->AsBytes();
    return f->AsVariant().toByteArray();
}

void setContent(TDataSet& t, const QByteArray& bytes) {
    TField* f = t.FieldByName(kContent);
    if (auto* blob = dynamic_cast<TBlobField*>(f))
        blob->SetAsBytes(bytes);
    else
        f->SetAsVariant(bytes);
}

QByteArray bitmapStream(const QImage& image) {
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "BMP");
    return out;
}

// A hit also moves the cursor, so the record that was current before can't be relied on
// afterwards.
bool keyInUse(TDataSet& t, qint64 key) {
    return t.Locate(kKey, key, {});
}

QString header(qint64 key, const QImage& image) {
    return QString::number(key) + u'\t' + QString::number(image.width()) + u'\t' + QString::number(image.height());
}

QString appendRecord(TDataSet& t, const QImage& image, int kind, const QByteArray& content) {
    if (!t.Active()) t.Open();
    qint64 key = KMisc::Random(2147483647);
    // A key drawn twice would make two cases share one picture and deleting one case's image
    // delete the other's, so a key in use is drawn again.
    for (int tries = 0; tries < 100 && keyInUse(t, key); ++tries) key = KMisc::Random(2147483647);
    // The same text goes into the record and into the returned reference, so the reference holds
    // the size at import while the record's header changes with later resizing.
    const QString info = header(key, image);
    t.Append();
    try {
        t.FieldByName(kInfo)->SetAsString(info);
        t.FieldByName(kType)->SetAsInteger(kind);
        setContent(t, content);
        t.FieldByName(kKey)->SetAsLargeInt(key);
        t.Post();
    } catch (...) {
        t.Cancel();
        throw;
    }
    return QStringLiteral("IMG=") + info;
}

// The kind is only passed through to the result; the reader recognises the format from the data
// itself.
DecodedPicture decode(QIODevice& device, int kind) {
    DecodedPicture result;
    result.kind = kind;
    QImageReader reader(&device);
    reader.setAllocationLimit(kPictureAllocationLimitMB);
    const QSize declared = reader.size();
    // Refuses an oversized picture from its declared size, before any pixels are decoded, at 4
    // bytes per pixel: 10000 x 10000 counts as 400,000,000 bytes. The product is taken in 64 bits
    // because it can exceed an int. When the format declares no size, only the reader's own limit
    // applies.
    if (declared.isValid() &&
        qint64(declared.width()) * declared.height() * 4 > qint64(kPictureAllocationLimitMB) * 1024 * 1024) {
        result.error = QStringLiteral("The picture is too large (%1 x %2 pixels).").arg(declared.width()).arg(declared.height());
        return result;
    }
    QImage image = reader.read();
    if (image.isNull()) {
        result.error = reader.errorString();
        if (result.error.isEmpty()) result.error = QStringLiteral("The picture cannot be read.");
        return result;
    }
    // Gives every decoded picture one pixel format, without an alpha channel.
    result.image = image.convertToFormat(QImage::Format_RGB888);
    return result;
}

}  // namespace

// The prefix is optional, so a reference and a bare header line both yield the key.
QString ImageKeyText(const QString& reference) {
    QString key = KMisc::GetToken(reference, 1);
    if (key.startsWith(QStringLiteral("IMG="))) key = key.mid(4);
    return key;
}

// On text that isn't a number the result is false and key is set to 0.
bool ImageKey(const QString& reference, qint64& key) {
    bool ok = false;
    key = ImageKeyText(reference).trimmed().toLongLong(&ok);
    return ok;
}

// The folder plays no part, and the extension may stand anywhere in the name. The order of the
// tests decides: "scan.jpg.png" gives 1.
int StorageKindOf(const QString& fileName) {
    const QString upper = QFileInfo(fileName).fileName().toUpper();
    if (upper.contains(QLatin1String(".JP"))) return 1;
    if (upper.contains(QLatin1String(".GIF"))) return 2;
    if (upper.contains(QLatin1String(".PNG"))) return 3;
    return 0;
}

DecodedPicture DecodePicture(const QByteArray& content, int kind) {
    if (content.isEmpty()) {
        DecodedPicture none;
        none.kind = kind;
        none.error = QStringLiteral("The picture is empty.");
        return none;
    }
    QByteArray bytes = content;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    return decode(buffer, kind);
}

DecodedPicture ReadPictureFile(const QString& fileName) {
    QFile file(fileName);
    DecodedPicture result;
    result.kind = StorageKindOf(fileName);
    if (!file.open(QIODevice::ReadOnly)) {
        result.error = QStringLiteral("%1 cannot be imported!").arg(QFileInfo(fileName).fileName());
        return result;
    }
    result = decode(file, result.kind);
    // The reader's own message is replaced by one that names the file.
    if (result.image.isNull())
        result.error = QStringLiteral("%1 cannot be imported!").arg(QFileInfo(fileName).fileName());
    return result;
}

// kind is both input and output: afterwards it holds the value to store with the returned bytes.
// GIF falls back to a bitmap of kind 0, and so does a JPEG that couldn't be written. Kind 3 keeps
// its number although its bytes are a bitmap too, which loading accepts because decoding doesn't
// depend on the kind.
QByteArray EncodePicture(const QImage& image, int& kind, int quality) {
    if (kind == 1) {
        QByteArray out;
        QBuffer buffer(&out);
        buffer.open(QIODevice::WriteOnly);
        QImageWriter writer(&buffer, "JPEG");
        writer.setQuality(quality);
        writer.setProgressiveScanWrite(true);
        if (writer.write(image)) return out;
    }
    if (kind == 2 || kind == 1) kind = 0;
    return bitmapStream(image);
}

// An empty result means nothing was appended: silently when the path is no file, after a message
// when the picture can't be decoded. Errors from the table are thrown.
QString AppendMMFile(TDataSet& imageTable, const QString& fileName) {
    ImageAppended = false;
    if (!QFileInfo(fileName).isFile()) return {};
    const DecodedPicture picture = ReadPictureFile(fileName);
    if (picture.image.isNull()) {
        KMisc::hvShowMessage(picture.error);
        return {};
    }
    QByteArray content;
    if (picture.kind == 1 || picture.kind == 2) {
        // JPEG and GIF streams are kept as the file has them: decoding them again gives the same
        // picture without a second loss.
        QFile file(fileName);
        if (file.open(QIODevice::ReadOnly)) content = file.readAll();
    } else {
        // Kinds 0 and 3 are stored as an uncompressed bitmap of the decoded picture, not as the
        // file's bytes.
        content = bitmapStream(picture.image);
    }
    const QString reference = appendRecord(imageTable, picture.image, picture.kind, content);
    ImageAppended = true;
    return reference;
}

QString AppendPicture(TDataSet& imageTable, const QImage& picture) {
    const QImage image = picture.convertToFormat(QImage::Format_RGB888);
    return appendRecord(imageTable, image, 0, bitmapStream(image));
}

// A reference without a numeric key fails before the table is opened. On success the cursor stays
// on the record for the calls that follow.
bool LocateImage(TDataSet& imageTable, const QString& reference) {
    qint64 key = 0;
    if (!ImageKey(reference, key)) return false;
    if (!imageTable.Active()) imageTable.Open();
    return imageTable.Locate(kKey, key, {});
}

QString ReadAreas(TDataSet& imageTable, const QString& reference) {
    try {
        if (LocateImage(imageTable, reference)) return imageTable.FieldByName(kInfo)->AsString();
    } catch (const std::exception&) {
        // An image record that cannot be read has no areas.
    }
    return {};
}

void WriteAreas(TDataSet& imageTable, const QString& areaText) {
    imageTable.Edit();
    try {
        imageTable.FieldByName(kInfo)->SetAsString(areaText);
        imageTable.Post();
    } catch (...) {
        imageTable.Cancel();
        throw;
    }
}

QByteArray CurrentContent(TDataSet& imageTable) {
    return contentOf(imageTable);
}

DecodedPicture LoadCurrentPicture(TDataSet& imageTable) {
    const int kind = imageTable.FieldByName(kType)->AsInteger();
    // The kind is checked before the content is fetched, so a record with a foreign value gives an
    // error text instead of a decoding attempt.
    if (kind < 0 || kind > 3) {
        DecodedPicture none;
        none.kind = kind;
        none.error = QStringLiteral("The picture has an unknown storage kind (%1).").arg(kind);
        return none;
    }
    return DecodePicture(contentOf(imageTable), kind);
}

void SaveBackToBlob(TDataSet& imageTable, const QImage& image, int kind, int quality, const QString& areaText) {
    QStringList lines = areaText.split(QStringLiteral("\r\n"));
    const QString key = lines.isEmpty() ? QString() : KMisc::GetToken(lines.first(), 1);
    const QString head = key + u'\t' + QString::number(image.width()) + u'\t' + QString::number(image.height());
    if (lines.isEmpty())
        lines << head;
    else
        lines[0] = head;
    // Must run before the kind is stored, since encoding may change it.
    const QByteArray content = EncodePicture(image, kind, quality);
    imageTable.Edit();
    // Picture, kind and area text go out in one post, so a failure can't leave new areas beside
    // the old picture.
    try {
        setContent(imageTable, content);
        imageTable.FieldByName(kType)->SetAsInteger(kind);
        imageTable.FieldByName(kInfo)->SetAsString(lines.join(QStringLiteral("\r\n")));
        imageTable.Post();
    } catch (...) {
        imageTable.Cancel();
        throw;
    }
}

}  // namespace MMEditFrm
