/*
 * Reads a table from two binary files: a definition giving the field names and types, and a data
 * file whose records may be split over linked blocks. Opening the definition fills FFields;
 * opening the data then only notes where each record starts. ReadRawValues joins a record's blocks
 * and cuts them into values by field type, and ReadRecord turns those into one separated text that
 * GetAllTokens can split again. The definition has to be opened first, since the layout of the
 * null flags depends on the number of fields. Damaged input ends in an exception that names the
 * file.
 */
#include "import/references/EndNoteTables.h"

#include "platform/runtime/Exceptions.h"

#include <QFileInfo>

#include <algorithm>
#include <unordered_set>

namespace hvEndNoteFrm {

// Control characters are used because ordinary field text hardly contains them. GetAllTokens must
// split with exactly the sequence ReadRecord writes.
const QString kSeparator = QStringLiteral("\x1D\x1E\x1F");
const QString kNullMarker = QStringLiteral("null");

namespace {

// Both offsets are counted from the start of the definition file. The field count takes two bytes,
// so a file shorter than 8452 bytes is refused.
constexpr qint64 kFieldCountAt = 8450;
constexpr qint64 kNamesAt = 8530;
// More fields than a table of the library can have means a damaged file.
constexpr int kMaxFields = 4096;

// Most significant byte first, as block headers store their numbers: 01 02 03 gives 66051. At most
// four bytes fit the result.
quint32 be(const uchar* p, int n) {
    quint32 v = 0;
    for (int i = 0; i < n; ++i) v = (v << 8) | p[i];
    return v;
}

// Least significant byte first, as the definition file and the values inside a record store their
// numbers: 2C 01 gives 300.
quint32 le(const uchar* p, int n) {
    quint32 v = 0;
    for (int i = n - 1; i >= 0; --i) v = (v << 8) | p[i];
    return v;
}

// One block of the data file: where its data lie and where the record goes on.
struct Block {
    int type = 0;
    qint64 size = 0;       // the whole block, header included
    qint64 dataAt = 0;     // offset of the data bytes
    qint64 dataLength = 0;
    qint64 next = -1;      // the next block of a linked record
    bool startsRecord = false;
    bool valid = false;    // the header lies inside the file
};

// The header of the block at pos, as the type byte says.
Block readBlock(const uchar* data, qint64 size, qint64 pos) {
    Block b;
    if (pos < 0 || pos >= size) return b;
    const uchar* p = data + pos;
    const qint64 room = size - pos;
    b.type = p[0];
    int lengthBytes = 0, dataBytes = 0, unusedBytes = 0, pointerBytes = 0, recordLengthBytes = 0;
    switch (b.type) {
        case 0: {
            if (room < 4) return b;
            b.size = be(p + 1, 3);
            // A length that would not move past its own header still moves on.
            if (b.size < 4) b.size = 4;
            b.valid = true;
            return b;
        }
        case 1: dataBytes = 2; break;
        case 2: dataBytes = 3; break;
        case 3: dataBytes = 2; unusedBytes = 1; break;
        case 4: dataBytes = 3; unusedBytes = 1; break;
        case 5: recordLengthBytes = 2; dataBytes = 2; pointerBytes = 8; break;
        case 6: recordLengthBytes = 3; dataBytes = 3; pointerBytes = 8; break;
        case 13: recordLengthBytes = 4; dataBytes = 3; pointerBytes = 8; break;
        case 7: dataBytes = 2; break;
        case 8: dataBytes = 3; break;
        case 9: dataBytes = 2; unusedBytes = 1; break;
        case 10: dataBytes = 3; unusedBytes = 1; break;
        case 11: dataBytes = 2; pointerBytes = 8; break;
        case 12: dataBytes = 3; pointerBytes = 8; break;
        default:
            // An unknown type byte is stepped over alone, so that the scan can go on at the next
            // byte.
            b.size = 1;
            b.valid = true;
            return b;
    }
    // For type 3 the header bytes 03 00 0A 02 mean 10 data bytes and 2 unused ones. The data start
    // 4 bytes into the block, and the block takes 1 + 3 + 10 + 2 = 16 bytes.
    lengthBytes = recordLengthBytes + dataBytes + unusedBytes + pointerBytes;
    if (room < 1 + lengthBytes) return b;
    // The total record length in front of types 5, 6 and 13 is skipped; recordData finds the end
    // of a record by its block types instead.
    const uchar* h = p + 1 + recordLengthBytes;
    b.dataLength = be(h, dataBytes);
    h += dataBytes;
    const qint64 unused = unusedBytes ? *h : 0;
    h += unusedBytes;
    if (pointerBytes) {
        const quint64 next = (quint64(be(h, 4)) << 32) | be(h + 4, 4);
        // A pointer beyond the file is cut to the file size, which keeps it from turning negative
        // as a signed number. readBlock finds no block there, so recordData reports the damage.
        b.next = next > quint64(size) ? size : qint64(next);
    }
    b.dataAt = pos + 1 + lengthBytes;
    b.size = 1 + lengthBytes + b.dataLength + unused;
    // Types 1 to 4 hold a whole record, and 5, 6 and 13 the first piece of a linked one. Type 0
    // has returned above and does not count.
    b.startsRecord = b.type <= 6 || b.type == 13;
    // Valid speaks for the header only. The data may still run past the end of the file, and
    // whoever reads them has to check.
    b.valid = true;
    return b;
}

}  // namespace

// The order is what counts: OpenFrmBytes gives the i-th field the i-th name here, whatever name
// the file holds. A name inserted or moved would shift the meaning of all fields after it.
const QStringList& ColumnNames() {
    static const QStringList names = {
        "id", "reference_type", "text_styles", "author", "year", "title", "pages", "secondary_title", "volume",
        "number", "number_of_volumes", "secondary_author", "place_published", "publisher", "subsidiary_author",
        "edition", "keywords", "type_of_work", "date", "abstract", "label", "url", "tertiary_title",
        "tertiary_author", "notes", "isbn", "custom_1", "custom_2", "custom_3", "custom_4", "alternate_title",
        "accession_number", "call_number", "short_title", "custom_5", "custom_6", "section", "original_publication",
        "reprint_edition", "reviewed_item", "author_address", "image", "caption", "custom_7",
        "electronic_resource_number", "link_to_pdf", "translated_author", "translated_title", "name_of_database",
        "database_provider", "research_notes", "language", "access_date", "last_modified_date"};
    return names;
}

// Built from ColumnNames in the same order, so one index serves both lists: "secondary_title"
// becomes "Secondary Title". Names must not contain two underscores in a row, since each word
// needs a first letter.
const QStringList& HV_FIELD_DESC() {
    static const QStringList descriptions = [] {
        QStringList out;
        for (const QString& name : ColumnNames()) {
            if (name == u"isbn") {
                out << QStringLiteral("ISBN");
                continue;
            }
            if (name == u"link_to_pdf") {
                out << QStringLiteral("Link To PDF");
                continue;
            }
            QStringList words = name.split(u'_');
            for (QString& w : words) w[0] = w[0].toUpper();
            out << words.join(u' ');
        }
        return out;
    }();
    return descriptions;
}

// Gives exactly count values, or none for a count below 1. A short text is filled up with empty
// ones, so "a" with a count of 3 gives "a", "" and "". The last value keeps whatever is left,
// further separators included.
QStringList GetAllTokens(const QString& text, int count) {
    QStringList tokens;
    if (count < 1) return tokens;
    QString rest = text;
    for (int i = 0; i < count - 1; ++i) {
        const qsizetype at = rest.indexOf(kSeparator);
        if (at < 0) {
            // A record cut short keeps the values it has.
            tokens << rest;
            rest.clear();
            continue;
        }
        tokens << rest.left(at);
        rest = rest.mid(at + kSeparator.size());
    }
    tokens << rest;
    return tokens;
}

QString ThvEndNote::GetStringFromBuffer(const char* bytes, int count) {
    return QString::fromUtf8(bytes, count);
}

// The lowest bit comes first, so 5 gives "10100000" and the index of a character is the number of
// its bit.
QString ThvEndNote::IntToBin(quint8 byte) {
    QString s;
    for (int i = 0; i < 8; ++i) s += (byte >> i) & 1 ? u'1' : u'0';
    return s;
}

// Makes a table field name of at most 10 characters, which is what a DBF table allows, distinct
// from the names in use. "secondary_title" is cut to "SECONDARY_" and becomes "SECONDARY";
// "secondary_author" would end the same and becomes "SECONDAR1".
QString ThvEndNote::FixFieldName(const QString& columnName, const QStringList& namesInUse) {
    QString name = columnName.toUpper();
    auto isLetter = [](QChar c) { return c >= u'A' && c <= u'Z'; };
    while (name.size() >= 2 && !isLetter(name.at(0))) name.remove(0, 1);
    for (qsizetype i = 1; i < name.size(); ++i) {
        const QChar c = name.at(i);
        if (!(isLetter(c) || (c >= u'0' && c <= u'9') || c == u'_')) name[i] = u'_';
    }
    // One pass halves a run of underscores, so two passes bring a run of up to four down to one.
    for (int pass = 0; pass < 2; ++pass) name.replace(QStringLiteral("__"), QStringLiteral("_"));
    name = name.left(10);
    if (name.endsWith(u'_')) name.chop(1);
    auto inUse = [&namesInUse](const QString& n) { return namesInUse.contains(n, Qt::CaseInsensitive); };
    if (!inUse(name)) return name;
    for (int i = 1;; ++i) {
        const QString digits = QString::number(i);
        // The number replaces the last characters instead of being added, so the name does not
        // grow past the limit.
        const QString candidate = name.left(std::max<qsizetype>(0, name.size() - digits.size())) + digits;
        if (!inUse(candidate)) return candidate;
    }
}

// The index into the list is the stored code, from 0 to 37. A code outside that range gets the
// label of code 0.
QString ThvEndNote::GetReferenceLabel(int code) {
    static const char* const labels[] = {
        "Journal article", "Book", "Thesis", "Conference proceeding", "Personal communication", "Newspaper article",
        "Computer program", "Book section", "Magazine article", "Edited book", "Report", "Map",
        "Audiovisual material", "Artwork", "Journal article", "Patent", "Webpage", "Bill", "Case", "Hearing",
        "Manuscript", "Film or broadcast", "Statute", "Journal article", "Journal article", "Figure", "Chart table",
        "Equation", "Electronic article", "Electronic book", "Online database", "Generic", "Government document",
        "Conference paper", "Online multimedia", "Classical work", "Legal rule or regulation", "Unpublished work"};
    return code >= 0 && code <= 37 ? QString::fromLatin1(labels[code]) : QStringLiteral("Journal article");
}

void ThvEndNote::OpenFrmFile(const QString& fileName) {
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        throw kv::rt::EInOutError(QStringLiteral("Cannot read the table definition ") + fileName + u'\n' + file.errorString());
    // A definition file is small; one far larger is not one.
    if (file.size() > 64 * 1024 * 1024) throw kv::rt::EInOutError(QStringLiteral("Not a table definition: ") + fileName);
    OpenFrmBytes(file.readAll(), fileName);
}

void ThvEndNote::OpenFrmBytes(const QByteArray& bytes, const QString& what) {
    // Cleared first and filled only at the very end, so a damaged definition leaves no fields
    // rather than some of them.
    FFields.clear();
    const auto* p = reinterpret_cast<const uchar*>(bytes.constData());
    const qint64 size = bytes.size();
    auto fail = [&what](const QString& why) {
        throw kv::rt::EInOutError(QStringLiteral("The table definition ") + what + QStringLiteral(" is damaged: ") + why);
    };
    if (size < kFieldCountAt + 2) fail(QStringLiteral("it is too short"));
    // Read as a signed number, so a stored count above 32767 comes out negative and is refused.
    const int count = qint16(le(p + kFieldCountAt, 2));
    if (count < 0 || count > kMaxFields) fail(QStringLiteral("its field count is ") + QString::number(count));
    qint64 at = kNamesAt;
    QStringList names;
    std::vector<ThvFieldInfo> fields;
    for (int i = 0; i < count; ++i) {
        // The names come in groups of 19 with 48 other bytes between the groups, so the gap is
        // skipped before the fields with index 19, 38 and so on.
        if (i > 0 && i % 19 == 0) at += 48;
        if (at >= size) fail(QStringLiteral("the name of field ") + QString::number(i + 1) + QStringLiteral(" is missing"));
        const int length = p[at];
        if (at + 1 + length + 2 > size) fail(QStringLiteral("the name of field ") + QString::number(i + 1) + QStringLiteral(" is cut"));
        ThvFieldInfo f;
        // The stored length counts one closing byte that is not part of the name. For "id" it is
        // 3, two characters are read, and the next entry starts 1 + 3 + 2 = 6 bytes further on.
        const QString name = GetStringFromBuffer(reinterpret_cast<const char*>(p + at + 1), std::max(0, length - 1));
        if (name == u"reference_type")
            for (int code = 0; code <= 37; ++code) f.FLabels << GetReferenceLabel(code);
        f.FName = FixFieldName(name, names);
        names << f.FName;
        if (i < ColumnNames().size()) {
            f.FOriginalName = ColumnNames()[i];
            f.FDescription = HV_FIELD_DESC()[i];
        }
        fields.push_back(std::move(f));
        at += 1 + length + 2;
    }
    // The type entries follow 11 bytes after the names, 17 bytes for each field in the same order,
    // with the type in the first byte.
    at += 11;
    if (at + qint64(count) * 17 > size) fail(QStringLiteral("the field types are cut"));
    for (ThvFieldInfo& f : fields) {
        f.FDataType = p[at];
        f.FNumeric = f.FDataType < 15;
        // No field is chosen at first; the caller sets FActive before the table is written.
        f.FActive = false;
        // Starts at 1, not 0, so that a field holding only nulls still gets a usable column width.
        f.FLength = 1;
        at += 17;
    }
    FFields = std::move(fields);
}

void ThvEndNote::OpenMydFile(const QString& fileName) {
    CloseMyd();
    auto file = std::make_unique<QFile>(fileName);
    if (!file->open(QIODevice::ReadOnly))
        throw kv::rt::EInOutError(QStringLiteral("Cannot read the data file ") + fileName + u'\n' + file->errorString());
    what_ = fileName;
    size_ = file->size();
    // Mapping saves reading a large library into memory. An empty file cannot be mapped; it keeps
    // a null pointer and a size of 0, and the scan then finds no records.
    data_ = size_ > 0 ? file->map(0, size_) : nullptr;
    if (size_ > 0 && !data_) {
        // Where the file cannot be mapped it is read whole.
        bytes_ = file->readAll();
        data_ = reinterpret_cast<const uchar*>(bytes_.constData());
        size_ = bytes_.size();
    }
    // The file object must live as long as data_ is used, because the mapping ends with it.
    file_ = std::move(file);
    scan();
}

void ThvEndNote::OpenMydBytes(const QByteArray& bytes, const QString& what) {
    CloseMyd();
    what_ = what;
    bytes_ = bytes;
    // Points into the object's own byte array, which must not be changed while the data are open.
    data_ = reinterpret_cast<const uchar*>(bytes_.constData());
    size_ = bytes_.size();
    scan();
}

// Leaves FFields alone, since the definition is opened before the data and OpenMydFile calls this
// first.
void ThvEndNote::CloseMyd() {
    file_.reset();
    bytes_.clear();
    data_ = nullptr;
    size_ = 0;
    FArrayRecordPos.clear();
}

void ThvEndNote::scan() {
    // The null flags take one bit more than there are fields, rounded up to whole bytes: 7 fields
    // need 1 byte, 8 fields need 2.
    FFlagBytes = (int(FFields.size()) + 1 + 7) / 8;
    FArrayRecordPos.clear();
    qint64 pos = 0;
    while (pos < size_) {
        const Block b = readBlock(data_, size_, pos);
        if (!b.valid) break;  // a header cut by the end of the file
        if (b.startsRecord) FArrayRecordPos.push_back(pos);
        // A block's size is at least 1, whatever its header says, so the loop always comes to an
        // end.
        pos += b.size;
    }
}

// Does not return; callers rely on that and read on without a further test.
void ThvEndNote::damaged(const QString& why) const {
    throw kv::rt::EInOutError(QStringLiteral("The data file ") + what_ + QStringLiteral(" is damaged: ") + why);
}

// Follows the links from the first block and joins the data. The index is not checked here, so
// callers must do it.
QByteArray ThvEndNote::recordData(int index) const {
    const qint64 start = FArrayRecordPos[size_t(index)];
    const QString which = QStringLiteral("record ") + QString::number(index + 1);
    QByteArray data;
    std::unordered_set<qint64> seen;
    qint64 pos = start;
    bool first = true;
    while (true) {
        // In a damaged file the links can form a ring, which would otherwise be followed forever
        // while the data grow.
        if (!seen.insert(pos).second) damaged(which + QStringLiteral(" links back to a block already read"));
        const Block b = readBlock(data_, size_, pos);
        if (!b.valid) damaged(which + QStringLiteral(" goes on past the end of the file"));
        // The first block must start a record, and each later one must be a continuation, types 7
        // to 12. A pointer into another record is caught this way.
        const bool fits = first ? b.startsRecord : (b.type >= 7 && b.type <= 12);
        if (!fits) damaged(which + QStringLiteral(" goes on in a block of type ") + QString::number(b.type));
        if (b.dataAt + b.dataLength > size_) damaged(which + QStringLiteral(" goes on past the end of the file"));
        data.append(reinterpret_cast<const char*>(data_ + b.dataAt), qsizetype(b.dataLength));
        first = false;
        // These types carry a pointer to the next block; the others end the record.
        const bool more = b.type == 5 || b.type == 6 || b.type == 13 || b.type == 11 || b.type == 12;
        if (!more) break;
        pos = b.next;
    }
    return data;
}

// Gives one value for each field in field order, or no values for an index out of range. Numbers
// come as decimal text.
std::vector<QByteArray> ThvEndNote::ReadRawValues(int index) {
    std::vector<QByteArray> values;
    if (index < 0 || index >= RecordCount()) return values;
    const QByteArray data = recordData(index);
    const auto* p = reinterpret_cast<const uchar*>(data.constData());
    const qint64 size = data.size();
    const QString which = QStringLiteral("record ") + QString::number(index + 1);
    if (size < FFlagBytes) damaged(which + QStringLiteral(" is shorter than its null flags"));
    qint64 at = FFlagBytes;
    // Must be called before each read and each step forward, as the lengths come from the file and
    // may point past the record.
    auto need = [&](qint64 n) {
        if (n < 0 || at + n > size) damaged(which + QStringLiteral(" ends inside a value"));
    };
    for (size_t i = 0; i < FFields.size(); ++i) {
        // The flags start at the lowest bit of the first byte, so the field with index 9 is bit 1
        // of byte 1. A flagged field takes no bytes in the record.
        const bool empty = (p[i / 8] >> (i % 8)) & 1;
        if (empty) {
            values.emplace_back();
            continue;
        }
        const quint8 type = FFields[i].FDataType;
        QByteArray value;
        switch (type) {
            case 1:
                need(1);
                value = QByteArray::number(p[at]);
                at += 1;
                break;
            case 2:
                need(2);
                // Types 2 and 3 are signed, so the bytes FF FF give -1, while type 1 above is read
                // as 0 to 255.
                value = QByteArray::number(qint16(le(p + at, 2)));
                at += 2;
                break;
            case 3:
                need(4);
                value = QByteArray::number(qint32(le(p + at, 4)));
                at += 4;
                break;
            case 249:
            case 250: {
                // The length in front of the bytes takes one byte for type 249 and three for type
                // 250.
                const int prefix = type == 249 ? 1 : 3;
                need(prefix);
                const qint64 n = le(p + at, prefix);
                at += prefix;
                need(n);
                value = QByteArray(reinterpret_cast<const char*>(p + at), qsizetype(n));
                at += n;
                break;
            }
            default:
                value = kNullMarker.toLatin1();  // types the reader does not decode
                break;
        }
        values.push_back(value);
    }
    return values;
}

// Besides giving the text, it raises each field's FLength to the longest value seen, so the
// lengths are complete only once every record has been read.
QString ThvEndNote::ReadRecord(int index) {
    if (index < 0 || index >= RecordCount()) return QString();
    const std::vector<QByteArray> values = ReadRawValues(index);
    QString text;
    for (size_t i = 0; i < values.size(); ++i) {
        QString value = GetStringFromBuffer(values[i].constData(), int(values[i].size()));
        // An empty text and a null value both become the marker, so the two can no longer be told
        // apart in the record text.
        if (value.isEmpty()) value = kNullMarker;
        if (i > 0) text += kSeparator;
        text += value;
        // Measured in QString characters after decoding, not in bytes, and the null marker does
        // not count.
        if (value != kNullMarker && value.size() > FFields[i].FLength) FFields[i].FLength = int(value.size());
    }
    return text;
}

}  // namespace hvEndNoteFrm
